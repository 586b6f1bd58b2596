// The processor-instruction paths and the portable paths of AES and SHA-1
// must give the same bytes; both are also held against OpenSSL.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "aes.h"
#include "cpu-features.h"
#include "hmac.h"
#include "pwd2key.h"
#include "sha1.h"
#include "support/HexText.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string Hex(const Bytes& b)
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

// Runs f once on the processor's instructions (where present) and once on
// the portable path, and returns both results.
template <typename F>
std::pair<Bytes, Bytes> BothPaths(F f)
{
    // The switch takes no context and stays in force until changed, so it is set before each run
    // and put back to false at the end for the tests that follow. Because f runs twice, it must
    // work on copies of its inputs; otherwise the second run would start from the first one's
    // output.
    crypt_force_portable(false);
    Bytes fast = f();
    crypt_force_portable(true);
    Bytes portable = f();
    crypt_force_portable(false);
    return {fast, portable};
}

// Picks the AES variant by key length, with any size other than 16 or 24 treated as AES-256. With
// padding off and whole blocks as input, the update call already delivers all output, so no final
// call is made. A failure gives an empty result.
Bytes EvpEcb(const Bytes& key, const Bytes& data)
{
    const char* name = key.size() == 16 ? "AES-128-ECB" : key.size() == 24 ? "AES-192-ECB" : "AES-256-ECB";
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(data.size() + 32);
    int n = 0;
    const bool ok = cipher && ctx && EVP_EncryptInit_ex2(ctx, cipher, key.data(), nullptr, nullptr) &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) &&
                    EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size()));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    out.resize(ok ? static_cast<size_t>(n) : 0);
    return out;
}

// The counter mode read independently: bytes 0 to 7 counted as a
// little-endian number before each block, bytes 8 to 15 left alone.
Bytes ReferenceCtr(const Bytes& key, Bytes counter, const Bytes& data)
{
    Bytes counters;
    for (size_t at = 0; at < data.size(); at += kAesBlockSize) {
        // Adds one with carry from byte 0 upwards: a byte that turns to 0 passes the carry on, any
        // other ends the loop. FF 00 becomes 00 01. The limit of 8 drops a carry out of byte 7.
        // The step comes before the block is stored, so the first block already uses the counter
        // plus one.
        for (int i = 0; i < 8 && ++counter[i] == 0; ++i) {
        }
        counters.insert(counters.end(), counter.begin(), counter.end());
    }
    Bytes out = EvpEcb(key, counters);
    for (size_t i = 0; i < data.size(); ++i)
        out[i] ^= data[i];
    return out;
}

} // namespace

TEST(CryptPaths, AesCounterModeAgreesOnRandomInputs)
{
    std::mt19937 rng(20261217);
    const size_t blockCounts[] = {1, 3, 7, 8, 9, 16, 17, 64, 100};
    for (int keyBytes : {16, 24, 32}) {
        for (size_t blocks : blockCounts) {
            SCOPED_TRACE(std::to_string(keyBytes) + " byte key, " + std::to_string(blocks) + " blocks");
            const Bytes key = Random(rng, keyBytes);
            Bytes counter = Random(rng, kAesBlockSize);
            // The start is chosen so that the wrap falls in the middle of the run. With 17 blocks,
            // byte 0 starts at 0xFF - 8 = 0xF7, and the ninth increment turns bytes 0 to 7 to
            // zero.
            if (blocks % 2)  // a counter about to wrap, which must not carry into byte 8
                for (int i = 0; i < 8; ++i)
                    counter[i] = static_cast<unsigned char>(i == 0 ? 0xFF - blocks / 2 : 0xFF);
            const Bytes data = Random(rng, blocks * kAesBlockSize);
            aes_encrypt_ctx ctx;
            // The key schedule is built once, outside BothPaths, so both paths must be able to
            // work from the same schedule.
            ASSERT_EQ(aes_set_encrypt_key(key.data(), keyBytes, &ctx), 1);

            Bytes counterAfter;
            const auto [fast, portable] = BothPaths([&] {
                // Data and counter are both changed in place, so each run gets fresh copies. The
                // final counter is appended to the output so that one comparison covers both.
                Bytes out = data;
                Bytes c = counter;
                aes_ctr_le64_blocks(out.data(), blocks, c.data(), &ctx);
                counterAfter = c;
                out.insert(out.end(), c.begin(), c.end());
                return out;
            });
            EXPECT_EQ(Hex(fast), Hex(portable));
            Bytes expected = ReferenceCtr(key, counter, data);
            // ReferenceCtr took the counter by value, so it still has its starting value here.
            // Stepping it once per block gives the value the tested function must leave behind.
            Bytes lastCounter = counter;
            for (size_t b = 0; b < blocks; ++b)
                for (int i = 0; i < 8 && ++lastCounter[i] == 0; ++i) {
                }
            expected.insert(expected.end(), lastCounter.begin(), lastCounter.end());
            EXPECT_EQ(Hex(fast), Hex(expected));
        }
    }
}

TEST(CryptPaths, AesBlockAndKeyScheduleAgreeOnRandomInputs)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 60; ++round) {
        // Cycles through 16, 24 and 32 byte keys, 20 rounds each.
        const int keyBytes = 16 + 8 * (round % 3);
        SCOPED_TRACE(round);
        const Bytes key = Random(rng, keyBytes);
        const Bytes block = Random(rng, kAesBlockSize);
        // The key is set inside the lambda, so the schedule is also built anew on each path,
        // unlike in the counter-mode test.
        const auto [fast, portable] = BothPaths([&] {
            aes_encrypt_ctx ctx;
            aes_set_encrypt_key(key.data(), keyBytes, &ctx);
            Bytes out(kAesBlockSize);
            aes_encrypt_block(block.data(), out.data(), &ctx);
            return out;
        });
        EXPECT_EQ(Hex(fast), Hex(portable));
        EXPECT_EQ(Hex(fast), Hex(EvpEcb(key, block)));
    }
}

TEST(CryptPaths, Sha1HmacAndPbkdf2AgreeOnRandomInputs)
{
    std::mt19937 rng(5);
    // SHA-1 padding needs 9 bytes, so 55 bytes still fit one 64-byte block and 56 spill into a
    // second. The other lengths sit around one and two blocks or run over many.
    const size_t lengths[] = {0, 1, 55, 56, 63, 64, 65, 127, 128, 129, 1000, 4096 + 17};
    for (size_t len : lengths) {
        SCOPED_TRACE(len);
        const Bytes data = Random(rng, len);
        // Key lengths run from 1 to 90. Data of 64 bytes gives a 65-byte key, just past the block
        // size, which HMAC hashes first.
        const Bytes key = Random(rng, 1 + len % 90);
        const auto [fast, portable] = BothPaths([&] {
            // Holds the digest in bytes 0 to 19, the HMAC in 20 to 39 and a 41-byte derived key
            // after them. 41 bytes take three SHA-1 outputs, the last one cut to a single byte.
            Bytes out(SHA1_DIGEST_SIZE * 2 + 41);
            sha1_ctx ctx;
            sha1_begin(&ctx);
            sha1_hash(data.data(), len / 3, &ctx);  // uneven pieces: buffered and direct blocks
            sha1_hash(data.data() + len / 3, len - len / 3, &ctx);
            sha1_end(out.data(), &ctx);
            hmac_ctx mac;
            hmac_sha1_begin(&mac);
            hmac_sha1_key(key.data(), key.size(), &mac);
            hmac_sha1_data(data.data(), len, &mac);
            hmac_sha1_end(out.data() + SHA1_DIGEST_SIZE, SHA1_DIGEST_SIZE, &mac);
            derive_key(key.data(), static_cast<unsigned>(key.size()), data.data(),
                       static_cast<unsigned>(len % 20), 3 + static_cast<unsigned>(len % 50),
                       out.data() + 2 * SHA1_DIGEST_SIZE, 41);
            return out;
        });
        EXPECT_EQ(Hex(fast), Hex(portable));

        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned digestLen = 0;
        ASSERT_EQ(EVP_Digest(data.data(), len, digest, &digestLen, EVP_sha1(), nullptr), 1);
        EXPECT_EQ(Hex(Bytes(fast.begin(), fast.begin() + SHA1_DIGEST_SIZE)), Hex(Bytes(digest, digest + digestLen)));
        unsigned char derived[41];
        // The salt is the first len % 20 bytes of the data, never more than there are, and the
        // rounds run from 3 to 52. Both must match the derive_key call above.
        ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(key.data()), static_cast<int>(key.size()),
                                         data.data(), static_cast<int>(len % 20), 3 + static_cast<int>(len % 50),
                                         sizeof derived, derived),
                  1);
        EXPECT_EQ(Hex(Bytes(fast.begin() + 2 * SHA1_DIGEST_SIZE, fast.end())), Hex(Bytes(derived, derived + 41)));
    }
}

TEST(CryptPaths, ForcingThePortablePathIsVisible)
{
    // Only the forced state is checked, since what is in use without it depends on the processor.
    // The expectations do not end the test on failure, so the switch is still put back.
    crypt_force_portable(true);
    EXPECT_FALSE(crypt_uses_aes_instructions());
    EXPECT_FALSE(crypt_uses_sha_instructions());
    crypt_force_portable(false);
}
