/*
 * Compares the project's SHA-1, HMAC-SHA1 and key derivation with published digests, with OpenSSL,
 * and between the two code paths that BothPaths runs. A digest goes through begin, zero or more
 * hash calls and end on one context, and the tests vary how the message is cut between those
 * calls. Raw digests are turned into hex text before comparison, so a failure prints readable
 * values.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "crypt-paths.h"
#include "hmac.h"
#include "pwd2key.h"
#include "sha1.h"
#include "support/HexText.h"

namespace {

std::string Sha1(const std::string& data)
{
    sha1_ctx ctx;
    sha1_begin(&ctx);
    sha1_hash(reinterpret_cast<const unsigned char*>(data.data()), data.size(), &ctx);
    unsigned char digest[SHA1_DIGEST_SIZE];
    sha1_end(digest, &ctx);
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

std::string OpenSslSha1(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha1(), nullptr), 1);
    return std::string(reinterpret_cast<char*>(digest), len);
}

using Bytes = std::vector<unsigned char>;

std::string Hex(const Bytes& b)
{
    return kvtest::HexText(std::string(b.begin(), b.end()));
}

} // namespace

TEST(Sha1, GivesPublishedDigests)
{
    struct Case { std::string message; const char* digest; };
    const Case cases[] = {
        {"abc", "A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84 98 3E 44 1C 3B D2 6E BA AE 4A A1 F9 51 29 E5 E5 46 70 F1"},
        {std::string(1000000, 'a'), "34 AA 97 3C D4 C4 DA A4 F6 1E EB 2B DB AD 27 31 65 34 01 6F"},
        {"", "DA 39 A3 EE 5E 6B 4B 0D 32 55 BF EF 95 60 18 90 AF D8 07 09"},
    };
    for (const auto& c : cases) {
        // Cut to 60 characters, or the message of a million letters would fill the trace.
        SCOPED_TRACE(c.message.substr(0, 60));
        EXPECT_EQ(kvtest::HexText(Sha1(c.message)), c.digest);
    }
}

TEST(Sha1, PiecesAndPaddingBoundariesMatchOpenSsl)
{
    // Lengths around the 55/56/64-byte padding boundaries, fed in uneven
    // pieces so that blocks fill across calls.
    std::mt19937 rng(7);
    for (size_t len = 0; len <= 200; ++len) {
        std::string data(len, '\0');
        for (auto& ch : data)
            ch = static_cast<char>(rng());
        SCOPED_TRACE(len);
        sha1_ctx ctx;
        sha1_begin(&ctx);
        // For length 0 the loop makes no call, so end follows begin directly.
        for (size_t at = 0; at < len;) {
            // Pieces run from 1 to 70 bytes, so a single call may stay inside a 64-byte block or
            // pass its end.
            const size_t piece = std::min<size_t>(len - at, 1 + rng() % 70);
            sha1_hash(reinterpret_cast<const unsigned char*>(data.data()) + at, piece, &ctx);
            at += piece;
        }
        unsigned char digest[SHA1_DIGEST_SIZE];
        sha1_end(digest, &ctx);
        EXPECT_EQ(kvtest::HexText(std::string(reinterpret_cast<char*>(digest), sizeof digest)),
                  kvtest::HexText(OpenSslSha1(data)));
    }
}

TEST(Sha1, HmacAndKeyDerivationAgreeOnBothPathsAndWithOpenSsl)
{
    std::mt19937 rng(5);
    const size_t lengths[] = {0, 1, 55, 56, 63, 64, 65, 127, 128, 129, 1000, 4096 + 17};
    for (size_t len : lengths) {
        SCOPED_TRACE(len);
        // Key lengths follow from the data length: 63 gives 64 bytes, exactly one SHA-1 block, and
        // 64 gives 65, which HMAC must first hash down.
        Bytes data(len), key(1 + len % 90);
        for (auto& b : data)
            b = static_cast<unsigned char>(rng());
        for (auto& b : key)
            b = static_cast<unsigned char>(rng());
        const auto [fast, portable] = BothPaths([&] {
            // Three results share the buffer: the digest at 0, the HMAC at 20 and 41 derived bytes
            // from 40, which is 81 in all.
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
            // The salt is the first len % 20 bytes of the data and the count is 3 + len % 50:
            // length 4113 gives 13 salt bytes and 16 iterations. The 41 bytes need three 20-byte
            // blocks, with one byte used from the last.
            derive_key(key.data(), static_cast<unsigned>(key.size()), data.data(),
                       static_cast<unsigned>(len % 20), 3 + static_cast<unsigned>(len % 50),
                       out.data() + 2 * SHA1_DIGEST_SIZE, 41);
            return out;
        });
        EXPECT_EQ(Hex(fast), Hex(portable));

        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned digestLen = 0;
        ASSERT_EQ(EVP_Digest(data.data(), len, digest, &digestLen, EVP_sha1(), nullptr), 1);
        // OpenSSL is compared with the fast path's output; the equality above carries the result
        // over to the portable one.
        EXPECT_EQ(Hex(Bytes(fast.begin(), fast.begin() + SHA1_DIGEST_SIZE)), Hex(Bytes(digest, digest + digestLen)));
        unsigned char derived[41];
        ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(key.data()), static_cast<int>(key.size()),
                                         data.data(), static_cast<int>(len % 20), 3 + static_cast<int>(len % 50),
                                         sizeof derived, derived),
                  1);
        EXPECT_EQ(Hex(Bytes(fast.begin() + 2 * SHA1_DIGEST_SIZE, fast.end())), Hex(Bytes(derived, derived + 41)));
    }
}
