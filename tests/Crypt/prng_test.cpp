#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "prng.h"
#include "support/HexText.h"

namespace {

// A predictable entropy source: a byte counter, delivered at most g_chunk
// bytes per call.
unsigned g_next = 0;
unsigned g_chunk = 1000;
int g_calls = 0;
int CountingSource(unsigned char buf[], unsigned int len)
{
    ++g_calls;
    const unsigned n = len < g_chunk ? len : g_chunk;
    for (unsigned i = 0; i < n; ++i)
        buf[i] = static_cast<unsigned char>(g_next++ * 37 + 5);
    return static_cast<int>(n);
}

int FailingSource(unsigned char[], unsigned int)
{
    return 0;
}

// Delivers 300 bytes in all, then fails.
unsigned g_budget = 0;
int RunningDrySource(unsigned char buf[], unsigned int len)
{
    const unsigned n = len < g_budget ? len : g_budget;
    std::memset(buf, 0x5a, n);
    g_budget -= n;
    return static_cast<int>(n);
}

std::vector<unsigned char> Generate(unsigned chunk, const std::vector<unsigned>& pieces)
{
    g_next = 0;
    g_chunk = chunk;
    prng_ctx ctx;
    EXPECT_TRUE(prng_init(&CountingSource, &ctx));
    std::vector<unsigned char> out;
    for (unsigned n : pieces) {
        std::vector<unsigned char> part(n);
        EXPECT_TRUE(prng_rand(part.data(), n, &ctx));
        out.insert(out.end(), part.begin(), part.end());
    }
    prng_end(&ctx);
    return out;
}

} // namespace

TEST(Prng, MixCompressesEachSliceChainedFromTheOneBefore)
{
    // With the standard SHA-1 start value in the 20 bytes before slice 0 and a
    // padded one-block message at slice 0, the first slice becomes that
    // message's SHA-1 digest.
    const std::string message = "a message of exactly fifty-five bytes for one SHA block";
    ASSERT_EQ(message.size(), 55u);
    unsigned char buf[PRNG_POOL_LEN] = {};
    std::memcpy(buf, message.data(), 55);
    buf[55] = 0x80;
    buf[62] = (55 * 8) >> 8;
    buf[63] = (55 * 8) & 0xff;
    const unsigned char iv[20] = {0x67, 0x45, 0x23, 0x01, 0xef, 0xcd, 0xab, 0x89, 0x98, 0xba,
                                  0xdc, 0xfe, 0x10, 0x32, 0x54, 0x76, 0xc3, 0xd2, 0xe1, 0xf0};
    std::memcpy(buf + PRNG_POOL_LEN - 20, iv, 20);

    unsigned char before[PRNG_POOL_LEN];
    std::memcpy(before, buf, sizeof before);

    prng_mix(buf);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    ASSERT_EQ(EVP_Digest(message.data(), 55, digest, &len, EVP_sha1(), nullptr), 1);
    EXPECT_EQ(kvtest::HexText(std::string(reinterpret_cast<char*>(buf), 20)),
              kvtest::HexText(std::string(reinterpret_cast<char*>(digest), 20)));
    for (unsigned s = 1; s < PRNG_POOL_LEN / 20; ++s) {
        SCOPED_TRACE(s);
        EXPECT_NE(std::memcmp(buf + 20 * s, before + 20 * s, 20), 0);
    }
}

TEST(Prng, OutputDependsOnlyOnTheEntropyStream)
{
    // The same entropy bytes give the same output however the source hands
    // them out and however the caller takes them, across several refills.
    const std::vector<unsigned char> reference = Generate(1000, {1000});
    const std::vector<unsigned char> again = Generate(7, {1, 259, 1, 260, 479});
    EXPECT_EQ(reference, again);
    // The output buffer's 260 bytes do not repeat after a refill.
    EXPECT_NE(std::vector<unsigned char>(reference.begin(), reference.begin() + 260),
              std::vector<unsigned char>(reference.begin() + 260, reference.begin() + 520));
}

TEST(Prng, AsksTheSourceUntilThePoolIsFull)
{
    g_calls = 0;
    Generate(100, {10});
    // Two pool fills of 260 bytes at 100 bytes a call.
    EXPECT_EQ(g_calls, 6);
}

TEST(Prng, FailingSourceGivesNoOutput)
{
    prng_ctx ctx;
    EXPECT_FALSE(prng_init(&FailingSource, &ctx));
    unsigned char out[16];
    std::memset(out, 0xee, sizeof out);
    EXPECT_FALSE(prng_rand(out, sizeof out, &ctx));
    EXPECT_EQ(kvtest::HexText(std::string(reinterpret_cast<char*>(out), 16)), kvtest::HexText(std::string(16, '\0')));
    prng_end(&ctx);

    // A source that runs dry at a later refill stops the output there.
    g_budget = 520 + 100;
    EXPECT_TRUE(prng_init(&RunningDrySource, &ctx));
    std::vector<unsigned char> big(600);
    EXPECT_FALSE(prng_rand(big.data(), static_cast<unsigned>(big.size()), &ctx));
    EXPECT_FALSE(prng_rand(out, 1, &ctx));
    prng_end(&ctx);
}
