/*
 * Checks Blowfish key setup, block encryption and counter mode against published vectors and
 * against OpenSSL. OpenSSL supplies only ECB here, so the expected counter-mode output is built by
 * encrypting counter blocks and XORing them onto the data. The context carries the counter from
 * call to call, which is why tests copy a context before use when they need the same starting
 * point again. Tests that need OpenSSL's Blowfish are skipped where it cannot be fetched.
 */
#include "blowfish.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/HexText.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Takes the digits in pairs by position, so the text must contain no spaces. A last single digit
// is ignored.
Bytes FromHex(const std::string& hex)
{
    Bytes out;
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

// Each byte is widened to uint32_t before its shift. Without the cast, a first byte of 0x80 or
// more would be shifted into the sign bit of an int.
uint32_t Be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Fills from the last byte back, taking the low eight bits each time: 0x01020304 stores 04 in p[3]
// first and 01 in p[0] last.
void PutBe32(unsigned char* p, uint32_t v)
{
    for (int i = 3; i >= 0; --i, v >>= 8)
        p[i] = static_cast<unsigned char>(v);
}

// Encrypts each 8-byte block on its own, which is ECB, so the result can be held directly against
// OpenSSL's BF-ECB. Data should be whole blocks: bytes of a shorter tail are not encrypted and
// stay zero in the output.
Bytes EncryptBlocks(const blowfish_ctx& ctx, const Bytes& data)
{
    Bytes out(data.size());
    for (size_t pos = 0; pos + 8 <= data.size(); pos += 8) {
        uint32_t l = 0;
        uint32_t r = 0;
        blowfish_encrypt(Be32(&data[pos]), Be32(&data[pos + 4]), &l, &r, &ctx);
        PutBe32(&out[pos], l);
        PutBe32(&out[pos + 4], r);
    }
    return out;
}

// Blowfish lives in OpenSSL's legacy provider, loaded into a library context
// of this test's own so that nothing else in the process sees it.
class OpenSslBlowfish
{
public:
    // The default provider is loaded explicitly because OpenSSL no longer loads it by itself once
    // another provider has been loaded into a context. If the legacy provider is missing, the
    // fetch gives null and Available() reports it.
    OpenSslBlowfish()
    {
        m_lib = OSSL_LIB_CTX_new();
        m_legacy = OSSL_PROVIDER_load(m_lib, "legacy");
        m_default = OSSL_PROVIDER_load(m_lib, "default");
        m_cipher = EVP_CIPHER_fetch(m_lib, "BF-ECB", nullptr);
    }
    // Goes from the inside out: the cipher comes from a provider and the providers live in the
    // library context, so the context is freed last.
    ~OpenSslBlowfish()
    {
        EVP_CIPHER_free(m_cipher);
        OSSL_PROVIDER_unload(m_default);
        OSSL_PROVIDER_unload(m_legacy);
        OSSL_LIB_CTX_free(m_lib);
    }
    bool Available() const { return m_cipher != nullptr; }

    // Encrypts whole 8-byte blocks in ECB mode and returns an empty result if any OpenSSL step
    // fails. Callers compare sizes to notice that.
    Bytes Encrypt(const Bytes& key, const Bytes& data) const
    {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        Bytes out(data.size() + 16);
        int n = 0;
        int tail = 0;
        // The order matters. The first init selects the cipher, then the key length is set, and
        // only the second init passes the key. Given in one step, the key would be read at the
        // cipher's default length of 16 bytes. Padding is off because it would add a further block
        // to data that is already whole blocks.
        const bool ok = ctx && EVP_EncryptInit_ex2(ctx, m_cipher, nullptr, nullptr, nullptr) &&
                        EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) &&
                        EVP_EncryptInit_ex2(ctx, nullptr, key.data(), nullptr, nullptr) &&
                        EVP_CIPHER_CTX_set_padding(ctx, 0) &&
                        EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())) &&
                        EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
        EVP_CIPHER_CTX_free(ctx);
        if (!ok)
            return {};
        out.resize(n + tail);
        return out;
    }

    // The counter mode rebuilt from ECB: the key stream is the encryption of
    // the big-endian 64-bit counter blocks.
    Bytes Ctr(const Bytes& key, uint64_t counter, const Bytes& data) const
    {
        // Rounds up to whole blocks, so 13 bytes need (13 + 7) / 8 * 8 = 16 bytes of key stream
        // and 0 bytes need none.
        Bytes blocks((data.size() + 7) / 8 * 8);
        // The counter is an unsigned 64-bit number, so after all ones it continues at zero, as the
        // wrap-around case below expects.
        for (size_t pos = 0; pos < blocks.size(); pos += 8, ++counter) {
            PutBe32(&blocks[pos], static_cast<uint32_t>(counter >> 32));
            PutBe32(&blocks[pos + 4], static_cast<uint32_t>(counter));
        }
        Bytes stream = Encrypt(key, blocks);
        if (stream.size() != blocks.size())
            return {};
        // The loop runs over the data's length, so surplus key stream from a short last block is
        // dropped.
        Bytes out = data;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] ^= stream[i];
        return out;
    }

private:
    OSSL_LIB_CTX* m_lib = nullptr;
    OSSL_PROVIDER* m_legacy = nullptr;
    OSSL_PROVIDER* m_default = nullptr;
    EVP_CIPHER* m_cipher = nullptr;
};

} // namespace

TEST(Blowfish, GivesTheDesignersVectors)
{
    struct Case { std::string key; const char* plain; const char* cipher; };
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        // The text key of the designer's description.
        {ToHex(Bytes{'W', 'h', 'o', ' ', 'i', 's', ' ', 'J', 'o', 'h', 'n', ' ', 'G', 'a', 'l', 't', '?'}),
         "FEDCBA9876543210", "CC91732B8022F684"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        std::string keyHex = c.key;
        // The text key was written by ToHex, which puts spaces between bytes, while FromHex reads
        // pairs by position. The spaces have to go first.
        keyHex.erase(std::remove(keyHex.begin(), keyHex.end(), ' '), keyHex.end());
        const Bytes key = FromHex(keyHex);
        blowfish_ctx ctx;
        blowfish_setkey(&ctx, key.data(), static_cast<int>(key.size()));
        EXPECT_EQ(ToHex(EncryptBlocks(ctx, FromHex(c.plain))), ToHex(FromHex(c.cipher)));
    }
}

TEST(Blowfish, MatchesOpenSslOnRandomKeysAndBlocks)
{
    OpenSslBlowfish peer;
    if (!peer.Available())
        GTEST_SKIP() << "OpenSSL's legacy provider (Blowfish) is not installed on this machine";
    std::mt19937 rng(4242);
    // Short keys cycle over the P-array; 32 bytes is what the envelope uses;
    // 56 is the longest the designer names.
    for (int keyLen : {1, 4, 5, 8, 16, 26, 31, 32, 56}) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE("key length " + std::to_string(keyLen) + " round " + std::to_string(round));
            const Bytes key = Random(rng, keyLen);
            const Bytes data = Random(rng, 64);
            blowfish_ctx ctx;
            blowfish_setkey(&ctx, key.data(), keyLen);
            const Bytes expected = peer.Encrypt(key, data);
            // Stops here if OpenSSL failed and returned nothing, so that this does not show up as
            // a cipher mismatch.
            ASSERT_EQ(expected.size(), data.size());
            EXPECT_EQ(ToHex(EncryptBlocks(ctx, data)), ToHex(expected));
        }
    }
}

TEST(Blowfish, CounterModeMatchesEcbOfBigEndianCounterBlocks)
{
    OpenSslBlowfish peer;
    if (!peer.Available())
        GTEST_SKIP() << "OpenSSL's legacy provider (Blowfish) is not installed on this machine";
    struct Case { uint32_t high; uint32_t low; size_t len; const char* what; };
    const Case cases[] = {
        {0x00000000, 0x00000000, 8, "one block from zero"},
        {0x01020304, 0x05060708, 1024, "a filler-sized area"},
        {0x00000000, 0xFFFFFFFE, 40, "the low word wraps into the high word"},
        {0xFFFFFFFF, 0xFFFFFFFF, 24, "the whole counter wraps to zero"},
        {0x12345678, 0x9ABCDEF0, 0, "nothing to do"},
    };
    std::mt19937 rng(88);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes key = Random(rng, 32);
        const Bytes data = Random(rng, c.len);
        blowfish_ctx ctx;
        ctx.ctrHigh = c.high;
        ctx.ctrLow = c.low;
        // Setting the key keeps a counter seeded before it.
        blowfish_setkey(&ctx, key.data(), 32);
        Bytes ours = data;
        blowfish_msb_sdctr(ours.data(), static_cast<int>(ours.size()), &ctx);
        const uint64_t start = (uint64_t(c.high) << 32) | c.low;
        EXPECT_EQ(ToHex(ours), ToHex(peer.Ctr(key, start, data)));
        // The counter ends one past the last block used. In the case that starts at low word
        // 0xFFFFFFFE, 40 bytes are 5 blocks, so it ends with high word 1 and low word 3. From all
        // ones, 3 blocks end at 2.
        const uint64_t end = start + c.len / 8;
        EXPECT_EQ(ctx.ctrHigh, static_cast<uint32_t>(end >> 32));
        EXPECT_EQ(ctx.ctrLow, static_cast<uint32_t>(end));
    }
}

TEST(Blowfish, CounterCarriesOverBetweenCallsAndUndoesItself)
{
    std::mt19937 rng(7);
    const Bytes key = Random(rng, 32);
    const Bytes data = Random(rng, 96);

    blowfish_ctx whole;
    blowfish_setkey(&whole, key.data(), 32);
    whole.ctrHigh = 0xA1B2C3D4;
    whole.ctrLow = 0xFFFFFFFC;
    // Both copies are taken before any data is processed, so all three contexts hold the same key
    // schedule and the same starting counter.
    blowfish_ctx pieces = whole;
    blowfish_ctx back = whole;

    Bytes once = data;
    blowfish_msb_sdctr(once.data(), 96, &whole);
    Bytes split = data;
    // The pieces are 2, 1 and 9 whole blocks, since a call that ends inside a block would use up
    // that counter value. The low word starts at 0xFFFFFFFC and reaches 0xFFFFFFFF after three
    // blocks, so the carry into the high word happens inside the third call.
    blowfish_msb_sdctr(split.data(), 16, &pieces);
    blowfish_msb_sdctr(split.data() + 16, 8, &pieces);
    blowfish_msb_sdctr(split.data() + 24, 72, &pieces);
    EXPECT_EQ(ToHex(split), ToHex(once));
    EXPECT_NE(once, data);

    // Applying the same key stream a second time cancels the XOR, so encryption and decryption are
    // one operation, given the same starting counter.
    blowfish_msb_sdctr(once.data(), 96, &back);
    EXPECT_EQ(once, data);
}

TEST(Blowfish, CounterModeNeverLeavesAShortLastBlockInPlainText)
{
    std::mt19937 rng(9);
    const Bytes key = Random(rng, 32);
    const Bytes data = Random(rng, 16);
    blowfish_ctx full;
    blowfish_setkey(&full, key.data(), 32);
    full.ctrHigh = 0;
    full.ctrLow = 5;
    blowfish_ctx partial = full;

    Bytes expected = data;
    blowfish_msb_sdctr(expected.data(), 16, &full);
    // 13 bytes are one whole block and 5 bytes of the next. They must equal the first 13 bytes of
    // the 16-byte result, and the partial block still uses up a full counter value, taking the
    // counter from 5 to 7.
    Bytes ours(data.begin(), data.begin() + 13);
    blowfish_msb_sdctr(ours.data(), 13, &partial);
    EXPECT_EQ(ToHex(ours), ToHex(Bytes(expected.begin(), expected.begin() + 13)));
    EXPECT_EQ(partial.ctrLow, 7u);
}

TEST(Blowfish, EmptyKeyActsAsNoKeyBytes)
{
    // Only the pi tables shape the schedule, so both forms agree and no key
    // byte is ever read.
    blowfish_ctx a;
    blowfish_ctx b;
    blowfish_setkey(&a, nullptr, 0);
    const unsigned char unused[1] = {0xFF};
    blowfish_setkey(&b, unused, 0);
    // Only the P and S arrays are compared. Setting the key leaves the counter words as they were,
    // and this test never gives them a value.
    EXPECT_EQ(std::memcmp(a.P, b.P, sizeof(a.P)), 0);
    EXPECT_EQ(std::memcmp(a.S, b.S, sizeof(a.S)), 0);
}
