/*
 * Checks RC6 key setup, encryption and decryption against fixed vectors and, where libtomcrypt is
 * built in, against that library on random input. Hex text becomes bytes, rc6_set_key expands them
 * into a round key array, and the block calls then work from that array, so key setup has to come
 * first. Most results are compared as hex text, which makes a mismatch readable in the test
 * output.
 */
#include "rc6.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/HexText.h"

#ifdef KV_HAVE_TOMCRYPT
#include <tomcrypt.h>
#endif

namespace {

using Bytes = std::vector<unsigned char>;

Bytes FromHex(const std::string& hex)
{
    Bytes out;
    // Two digits make one byte, and a last digit without a partner is dropped: "abc" gives the
    // single byte 0xab.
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

} // namespace

TEST(Rc6, GivesTheDesignersVectorsBothWays)
{
    struct Case { const char* key; const char* plain; const char* cipher; };
    const Case cases[] = {
        {"00000000000000000000000000000000", "00000000000000000000000000000000",
         "8fc3a53656b1f778c129df4e9848a41e"},
        {"0123456789abcdef0112233445566778", "02132435465768798a9bacbdcedfe0f1",
         "524e192f4715c6231f51f6367ea43f18"},
        {"000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
         "6cd61bcb190b30384e8a3f168690ae82"},
        {"0123456789abcdef0112233445566778899aabbccddeeff0", "02132435465768798a9bacbdcedfe0f1",
         "688329d019e505041e52e92af95291d4"},
        {"0000000000000000000000000000000000000000000000000000000000000000",
         "00000000000000000000000000000000", "8f5fbd0510d15fa893fa3fda6e857ec2"},
        {"0123456789abcdef0112233445566778899aabbccddeeff01032547698badcfe",
         "02132435465768798a9bacbdcedfe0f1", "c8241816f0d7e48920ad16a1674e5d48"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Bytes key = FromHex(c.key);
        uint32_t rk[kRc6RoundKeyWords];
        // Key setup counts in 32-bit words, so the 16, 24 and 32-byte keys go in as 4, 6 and 8.
        ASSERT_EQ(rc6_set_key(key.data(), static_cast<int>(key.size() / 4), rk), 1);
        Bytes block = FromHex(c.plain);
        // Input and output are the same buffer, so this also covers work in place.
        rc6_encrypt(block.data(), block.data(), rk);
        EXPECT_EQ(ToHex(block), ToHex(FromHex(c.cipher)));
        rc6_decrypt(block.data(), block.data(), rk);
        EXPECT_EQ(ToHex(block), ToHex(FromHex(c.plain)));
    }
}

TEST(Rc6, RefusesKeysLongerThanTheCipherDefines)
{
    // One word more than the limit, so the refused length still has real bytes behind it.
    const Bytes key(4 * (kRc6MaxKeyWords + 1), 0x33);
    uint32_t rk[kRc6RoundKeyWords];
    for (int words : {-1, kRc6MaxKeyWords + 1}) {
        SCOPED_TRACE(words);
        // Seeded with a nonzero value, so the zero found afterwards must come from the refusing
        // call.
        rk[0] = 1;
        EXPECT_EQ(rc6_set_key(key.data(), words, rk), 0);
        EXPECT_EQ(rk[0], 0u);
    }
    EXPECT_EQ(rc6_set_key(key.data(), kRc6MaxKeyWords, rk), 1);
}

#ifdef KV_HAVE_TOMCRYPT
TEST(Rc6, MatchesLibtomcryptOnRandomKeysAndBlocks)
{
    std::mt19937 rng(612);
    // The library takes keys of 8 to 128 bytes.
    for (int words = 2; words <= 32; ++words) {
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE("words " + std::to_string(words) + " round " + std::to_string(round));
            const Bytes key = Random(rng, 4 * words);
            const Bytes plain = Random(rng, kRc6BlockSize);
            symmetric_key peer;
            ASSERT_EQ(rc6_setup(key.data(), 4 * words, 20, &peer), CRYPT_OK);
            Bytes expected(kRc6BlockSize);
            ASSERT_EQ(rc6_ecb_encrypt(plain.data(), expected.data(), &peer), CRYPT_OK);

            uint32_t rk[kRc6RoundKeyWords];
            ASSERT_EQ(rc6_set_key(key.data(), words, rk), 1);
            Bytes ours(kRc6BlockSize);
            // Separate buffers here, where the vector test works in place.
            rc6_encrypt(plain.data(), ours.data(), rk);
            EXPECT_EQ(ToHex(ours), ToHex(expected));
            Bytes back(kRc6BlockSize);
            rc6_decrypt(ours.data(), back.data(), rk);
            EXPECT_EQ(back, plain);
        }
    }
}
#endif
