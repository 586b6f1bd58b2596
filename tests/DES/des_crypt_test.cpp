/*
 * Tests ecb_crypt and des_setparity with fixed vectors, random buffers checked against OpenSSL,
 * bad parameters and parity tables. Crypt wraps ecb_crypt, which transforms the caller's buffer in
 * place and reports through a status, so tests keep a copy of the input when they need it later.
 * OpenSslDes serves as the peer and is asked first whether the cipher could be had, because the
 * legacy provider may not be installed.
 */
#include "des_crypt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <random>
#include <string>
#include <vector>

#include "support/HexText.h"

namespace {

using Bytes = std::vector<unsigned char>;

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

int Crypt(const Bytes& key, Bytes& buf, unsigned mode)
{
    // The length is taken from the buffer; the key goes in as a bare pointer, so it must hold 8
    // bytes.
    return ecb_crypt(reinterpret_cast<const char*>(key.data()), reinterpret_cast<char*>(buf.data()),
                     static_cast<unsigned>(buf.size()), mode);
}

// Single DES lives in OpenSSL's legacy provider, loaded into a library
// context of this test's own.
class OpenSslDes
{
public:
    OpenSslDes()
    {
        m_lib = OSSL_LIB_CTX_new();
        m_legacy = OSSL_PROVIDER_load(m_lib, "legacy");
        // Once a provider is loaded by name, OpenSSL no longer loads the default one into that
        // context by itself, so it is named too.
        m_default = OSSL_PROVIDER_load(m_lib, "default");
        m_cipher = EVP_CIPHER_fetch(m_lib, "DES-ECB", nullptr);
    }
    ~OpenSslDes()
    {
        // Released in reverse: the cipher belongs to a provider, and the providers belong to the
        // context.
        EVP_CIPHER_free(m_cipher);
        OSSL_PROVIDER_unload(m_default);
        OSSL_PROVIDER_unload(m_legacy);
        OSSL_LIB_CTX_free(m_lib);
    }
    bool Available() const { return m_cipher != nullptr; }

    Bytes Run(const Bytes& key, const Bytes& data, bool encrypt) const
    {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        // EVP may write up to one block beyond the input length, so there is spare room; the
        // resize below trims it to the bytes produced.
        Bytes out(data.size() + 16);
        int n = 0;
        int tail = 0;
        const bool ok = ctx && EVP_CipherInit_ex2(ctx, m_cipher, key.data(), nullptr, encrypt ? 1 : 0, nullptr) &&
                        EVP_CIPHER_CTX_set_padding(ctx, 0) &&
                        EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())) &&
                        EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
        EVP_CIPHER_CTX_free(ctx);
        // An empty result differs from the nonempty buffers the tests compare it with, so a peer
        // failure shows up as a mismatch.
        if (!ok)
            return {};
        out.resize(n + tail);
        return out;
    }

private:
    OSSL_LIB_CTX* m_lib = nullptr;
    OSSL_PROVIDER* m_legacy = nullptr;
    OSSL_PROVIDER* m_default = nullptr;
    EVP_CIPHER* m_cipher = nullptr;
};

} // namespace

TEST(DesCrypt, GivesValidationVectorsBothWays)
{
    struct Case { const char* key; const char* plain; const char* cipher; };
    const Case cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
        // Variable plaintext and variable key tests under the weak-parity key.
        {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
        {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
        {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Bytes key = FromHex(c.key);
        Bytes buf = FromHex(c.plain);
        ASSERT_EQ(Crypt(key, buf, kDesSwEncrypt), kDesErrNone);
        EXPECT_EQ(ToHex(buf), ToHex(FromHex(c.cipher)));
        ASSERT_EQ(Crypt(key, buf, kDesSwDecrypt), kDesErrNone);
        EXPECT_EQ(ToHex(buf), ToHex(FromHex(c.plain)));
    }
}

TEST(DesCrypt, MatchesOpenSslOnRandomKeysAndBuffers)
{
    OpenSslDes peer;
    if (!peer.Available())
        GTEST_SKIP() << "OpenSSL's legacy provider (DES) is not installed on this machine";
    std::mt19937 rng(1977);
    // One block, several blocks, and 8192 bytes, the longest buffer ecb_crypt takes.
    for (size_t len : {size_t(8), size_t(64), size_t(8192)}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE("length " + std::to_string(len) + " round " + std::to_string(round));
            const Bytes key = Random(rng, 8);
            const Bytes data = Random(rng, len);
            Bytes buf = data;
            ASSERT_EQ(Crypt(key, buf, kDesSwEncrypt), kDesErrNone);
            EXPECT_EQ(buf, peer.Run(key, data, true));
            // Random data is decrypted as it stands, not the cipher text made above, so an error
            // common to both directions cannot cancel out.
            Bytes dec = data;
            ASSERT_EQ(Crypt(key, dec, kDesSwDecrypt), kDesErrNone);
            EXPECT_EQ(dec, peer.Run(key, data, false));
        }
    }
}

TEST(DesCrypt, RefusesBadParametersAndLeavesTheBufferUnchanged)
{
    const Bytes key = FromHex("0123456789ABCDEF");
    struct Case { size_t len; unsigned mode; int status; const char* what; };
    // 8200 is a multiple of 8, so it can be refused for its size alone; 7 and 12 are short enough
    // and fail on the block size.
    const Case cases[] = {
        {8200, kDesSwEncrypt, kDesErrBadParam, "more than 8192 bytes"},
        {8200, kDesSwDecrypt, kDesErrBadParam, "more than 8192 bytes, decrypting"},
        {7, kDesSwEncrypt, kDesErrBadParam, "not a multiple of 8"},
        {12, kDesSwDecrypt, kDesErrBadParam, "not a multiple of 8, decrypting"},
        {0, kDesSwEncrypt, kDesErrNone, "an empty buffer is done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes data(c.len, 0xA5);
        Bytes buf = data;
        EXPECT_EQ(Crypt(key, buf, c.mode), c.status);
        EXPECT_EQ(buf, data);
    }
    char block[8] = {};
    EXPECT_EQ(ecb_crypt(nullptr, block, 8, kDesSwEncrypt), kDesErrBadParam);
    EXPECT_EQ(ecb_crypt(reinterpret_cast<const char*>(key.data()), nullptr, 8, kDesSwEncrypt),
              kDesErrBadParam);
}

TEST(DesCrypt, WithoutTheSoftwareBitStillWorksButSaysSo)
{
    const Bytes key = FromHex("133457799BBCDFF1");
    Bytes buf = FromHex("0123456789ABCDEF");
    // Mode 0 asks for encryption without the software bit. The status names a missing device, yet
    // the buffer is transformed, so this status does not mean an untouched buffer.
    EXPECT_EQ(Crypt(key, buf, 0), kDesErrNoHwDevice);
    EXPECT_EQ(ToHex(buf), ToHex(FromHex("85E813540F0AB405")));
    EXPECT_EQ(Crypt(key, buf, kDesModeDecrypt), kDesErrNoHwDevice);
    EXPECT_EQ(ToHex(buf), ToHex(FromHex("0123456789ABCDEF")));
}

TEST(DesCrypt, SetParityClearsBitSevenAndMakesParityOdd)
{
    struct Case { unsigned char in; unsigned char out; };
    // Worked through: 0x86 loses bit 7 and becomes 0x06, which has two ones, so bit 0 is set and
    // gives 0x07. 0x03 also has two ones, and there bit 0 is cleared to give 0x02.
    const Case cases[] = {
        {0x00, 0x01}, {0xFF, 0x7F}, {0x80, 0x01}, {0x81, 0x01}, {0x7E, 0x7F},
        {0x02, 0x02}, {0x03, 0x02}, {0x86, 0x07}, {0x61, 0x61}, {0xE0, 0x61},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.in));
        char key[8];
        for (char& k : key)
            k = static_cast<char>(c.in);
        des_setparity(key);
        for (char k : key)
            EXPECT_EQ(static_cast<unsigned char>(k), c.out);
    }
    // Every byte: bits 1 to 6 kept, bit 7 cleared, odd parity.
    for (int b = 0; b < 256; b += 8) {
        char key[8];
        for (int i = 0; i < 8; ++i)
            key[i] = static_cast<char>(b + i);
        des_setparity(key);
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(b + i);
            const unsigned out = static_cast<unsigned char>(key[i]);
            EXPECT_LT(out, 0x80u);
            // Mask 0x7E leaves out bit 7, which is cleared, and bit 0, which parity decides.
            EXPECT_EQ(out & 0x7E, unsigned(b + i) & 0x7E);
            EXPECT_EQ(__builtin_popcount(out) % 2, 1);
        }
    }
}
