/*
 * Checks the AES block cipher, its key set-up and its counter mode against fixed FIPS 197 answers
 * and against OpenSSL. Helpers turn hex into bytes and back, draw repeatable random input, and
 * compute the expected output through OpenSSL's ECB mode, from which the counter-mode reference is
 * also built. Each test sets a key in a context first and then passes that context to the
 * encryption calls. Where BothPaths is used, its two results are compared with each other and one
 * of them with OpenSSL, so an error common to both still shows.
 */
#include "aes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypt-paths.h"
#include "support/HexText.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes FromHex(const std::string& hex)
{
    Bytes out;
    // A trailing odd digit is dropped, and a pair that does not begin with a number makes
    // std::stoul throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const Bytes& b)
{
    return kvtest::HexText(std::string(b.begin(), b.end()));
}

Bytes Random(std::mt19937& rng, size_t n)
{
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<unsigned char>(rng());
    return b;
}

// ECB encryption of whole blocks by OpenSSL, the independent peer.
Bytes EvpEcbEncrypt(const char* name, const Bytes& key, const Bytes& data)
{
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(data.size() + 32);
    int n = 0;
    int tail = 0;
    // The chain stops at the first failing step. With padding off, whole blocks come out at their
    // input length, where padding would add a 16-byte block and break the size comparison.
    const bool ok = cipher && ctx && EVP_EncryptInit_ex2(ctx, cipher, key.data(), nullptr, nullptr) &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) &&
                    EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())) &&
                    EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    // An empty result signals failure; the free calls above accept null, so they also run after a
    // failed fetch or allocation.
    if (!ok)
        return {};
    out.resize(n + tail);
    return out;
}

Bytes Encrypt(const aes_encrypt_ctx& ctx, const Bytes& data)
{
    Bytes out(data.size());
    // Only whole blocks are encrypted; a shorter remainder would stay zero in the output.
    for (size_t pos = 0; pos + kAesBlockSize <= data.size(); pos += kAesBlockSize)
        aes_encrypt_block(data.data() + pos, out.data() + pos, &ctx);
    return out;
}

const char* EcbName(const Bytes& key)
{
    // Any size other than 16 or 24 selects AES-256, so callers must pass a 32-byte key in that
    // case.
    return key.size() == 16 ? "AES-128-ECB" : key.size() == 24 ? "AES-192-ECB" : "AES-256-ECB";
}

// The counter mode read independently: bytes 0 to 7 counted as a
// little-endian number before each block, bytes 8 to 15 left alone.
Bytes ReferenceCtr(const Bytes& key, Bytes counter, const Bytes& data)
{
    Bytes counters;
    for (size_t at = 0; at < data.size(); at += kAesBlockSize) {
        // The carry moves on only while a byte wraps to zero, so FF 00 becomes 00 01. Counting
        // comes before use: the first block is masked with the encrypted counter plus one.
        for (int i = 0; i < 8 && ++counter[i] == 0; ++i) {
        }
        counters.insert(counters.end(), counter.begin(), counter.end());
    }
    Bytes out = EvpEcbEncrypt(EcbName(key), key, counters);
    for (size_t i = 0; i < data.size(); ++i)
        out[i] ^= data[i];
    return out;
}

} // namespace

TEST(Aes, GivesFips197AppendixCVectors)
{
    // keyLen is given in bytes or in bits, so 16 and 128 must produce the same ciphertext from the
    // same key.
    struct Case { const char* key; int keyLen; const char* cipher; };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", 16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f", 128, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", 24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", 192, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 32,
         "8ea2b7ca516745bfeafc49904b496089"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 256,
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + std::to_string(c.keyLen));
        aes_encrypt_ctx ctx;
        ASSERT_EQ(aes_set_encrypt_key(FromHex(c.key).data(), c.keyLen, &ctx), 1);
        EXPECT_EQ(ToHex(Encrypt(ctx, plain)), ToHex(FromHex(c.cipher)));

        // In place gives the same.
        Bytes inPlace = plain;
        aes_encrypt_block(inPlace.data(), inPlace.data(), &ctx);
        EXPECT_EQ(ToHex(inPlace), ToHex(FromHex(c.cipher)));
    }
}

TEST(Aes, MatchesOpenSslOnRandomKeysAndBlocks)
{
    struct Case { const char* evpName; int keyBytes; };
    const Case cases[] = {{"AES-128-ECB", 16}, {"AES-192-ECB", 24}, {"AES-256-ECB", 32}};
    // A fixed seed repeats the same keys and data on every run, so a failing round can be
    // reproduced.
    std::mt19937 rng(20261216);
    for (const auto& c : cases) {
        for (int round = 0; round < 50; ++round) {
            SCOPED_TRACE(std::string(c.evpName) + " round " + std::to_string(round));
            const Bytes key = Random(rng, c.keyBytes);
            const Bytes data = Random(rng, 4 * kAesBlockSize);
            aes_encrypt_ctx ctx;
            ASSERT_EQ(aes_set_encrypt_key(key.data(), c.keyBytes, &ctx), 1);
            const Bytes expected = EvpEcbEncrypt(c.evpName, key, data);
            // Stops here if OpenSSL failed and returned nothing, rather than reporting a cipher
            // mismatch.
            ASSERT_EQ(expected.size(), data.size());
            EXPECT_EQ(ToHex(Encrypt(ctx, data)), ToHex(expected));
        }
    }
}

TEST(Aes, RefusesOtherKeyLengthsAndClearsTheContext)
{
    const int lengths[] = {0, -16, 8, 15, 17, 20, 31, 33, 64, 127, 129, 255, 512};
    // 64 bytes cover even the longest length in the list when it is read as bits: 512 / 8 = 64.
    const Bytes key(64, 0x5A);
    for (int len : lengths) {
        SCOPED_TRACE(len);
        aes_encrypt_ctx ctx;
        // A valid key goes in first, so the refused call below has an earlier schedule to clear.
        ASSERT_EQ(aes_set_encrypt_key(key.data(), 16, &ctx), 1);
        EXPECT_EQ(aes_set_encrypt_key(key.data(), len, &ctx), 0);
        EXPECT_EQ(ctx.rounds, 0);
        // A context left without a key never yields the plaintext or a
        // stale key's output.
        Bytes block(kAesBlockSize, 0x11);
        aes_encrypt_block(block.data(), block.data(), &ctx);
        EXPECT_EQ(block, Bytes(kAesBlockSize, 0));
    }
}

TEST(Aes, CounterModeAgreesOnBothPathsAndWithOpenSsl)
{
    std::mt19937 rng(20261217);
    const size_t blockCounts[] = {1, 3, 7, 8, 9, 16, 17, 64, 100};
    for (int keyBytes : {16, 24, 32}) {
        for (size_t blocks : blockCounts) {
            SCOPED_TRACE(std::to_string(keyBytes) + " byte key, " + std::to_string(blocks) + " blocks");
            const Bytes key = Random(rng, keyBytes);
            Bytes counter = Random(rng, kAesBlockSize);
            // The wrap falls on the middle block: with 3 blocks byte 0 starts at FE, and the
            // counters used end in FF, 00 and 01. Even block counts keep the random counter.
            if (blocks % 2)  // a counter about to wrap, which must not carry into byte 8
                for (int i = 0; i < 8; ++i)
                    counter[i] = static_cast<unsigned char>(i == 0 ? 0xFF - blocks / 2 : 0xFF);
            const Bytes data = Random(rng, blocks * kAesBlockSize);
            aes_encrypt_ctx ctx;
            ASSERT_EQ(aes_set_encrypt_key(key.data(), keyBytes, &ctx), 1);

            Bytes counterAfter;
            const auto [fast, portable] = BothPaths([&] {
                // The call works in place and advances the counter, so each run needs its own
                // copies to start from the same input.
                Bytes out = data;
                Bytes c = counter;
                aes_ctr_le64_blocks(out.data(), blocks, c.data(), &ctx);
                counterAfter = c;
                // Appending the counter makes the comparisons cover its final value as well as the
                // data.
                out.insert(out.end(), c.begin(), c.end());
                return out;
            });
            EXPECT_EQ(ToHex(fast), ToHex(portable));
            Bytes expected = ReferenceCtr(key, counter, data);
            Bytes lastCounter = counter;
            // One step per block gives the counter of the last block processed, not of the next
            // one, which is what the call must leave behind.
            for (size_t b = 0; b < blocks; ++b)
                for (int i = 0; i < 8 && ++lastCounter[i] == 0; ++i) {
                }
            expected.insert(expected.end(), lastCounter.begin(), lastCounter.end());
            EXPECT_EQ(ToHex(fast), ToHex(expected));
        }
    }
}

TEST(Aes, BlockAndKeyScheduleAgreeOnBothPaths)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 60; ++round) {
        // Cycles through 16, 24 and 32 bytes, giving each key size 20 of the 60 rounds.
        const int keyBytes = 16 + 8 * (round % 3);
        SCOPED_TRACE(round);
        const Bytes key = Random(rng, keyBytes);
        const Bytes block = Random(rng, kAesBlockSize);
        const auto [fast, portable] = BothPaths([&] {
            aes_encrypt_ctx ctx;
            // The key is set inside the lambda so that the schedule, too, is built anew in each
            // run.
            aes_set_encrypt_key(key.data(), keyBytes, &ctx);
            Bytes out(kAesBlockSize);
            aes_encrypt_block(block.data(), out.data(), &ctx);
            return out;
        });
        EXPECT_EQ(ToHex(fast), ToHex(portable));
        EXPECT_EQ(ToHex(fast), ToHex(EvpEcbEncrypt(EcbName(key), key, block)));
    }
}
