/*
 * Encrypts with rsa_public_encrypt_pkcs1 and lets the openssl program decrypt the result, so
 * padding and arithmetic are judged by an independent peer. The fixture makes a scratch folder,
 * MakeKey writes a private key there and loads its modulus into m_key, Encrypt uses m_key, and
 * Decrypt hands the cipher text to openssl with the same key file. MakeKey therefore has to run
 * before the other two.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rsa.h"
#include "support/HexText.h"
#include "support/Peer.h"

namespace {

class RsaPublicEncrypt : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this array, so it has to be writable.
        char pattern[] = "/tmp/kv-rsa-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        rsa_free(&m_key);
    }

    // Generates a 2048-bit key with openssl and loads its public half.
    void MakeKey(const std::string& openssl)
    {
        std::string out;
        ASSERT_EQ(kvtest::RunPeer({openssl, "genrsa", "-out", KeyFile(), "2048"}, "", out), 0);
        ASSERT_EQ(kvtest::RunPeer({openssl, "rsa", "-in", KeyFile(), "-noout", "-modulus"}, "", out), 0);
        // rfind from position 0 matches at the start of the text and nowhere else; the prefix is 8
        // characters long.
        ASSERT_EQ(out.rfind("Modulus=", 0), 0u) << out;
        std::string hex = out.substr(8);
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
            hex.pop_back();
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
        m_key.modulus = bignum_from_bytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                                          static_cast<int>(bytes.size()));
        // Big-endian 0x010001, that is 65537, the public exponent openssl genrsa uses by default.
        const unsigned char e[] = {0x01, 0x00, 0x01};
        m_key.exponent = bignum_from_bytes(e, 3);
        m_key.bits = 2048;
        m_key.bytes = 256;
    }

    // Encrypts with the system's code and returns the k-byte cipher text.
    std::string Encrypt(const std::string& message)
    {
        Bignum c = rsa_public_encrypt_pkcs1(reinterpret_cast<const unsigned char*>(message.data()),
                                            static_cast<int>(message.size()), &m_key);
        if (!c)
            return "";
        // The length comes from the key and not from the number's value, so a result always has
        // 256 bytes here; an empty string means refusal.
        std::string out(m_key.bytes, '\0');
        bignum_to_bytes(c, reinterpret_cast<unsigned char*>(out.data()), m_key.bytes);
        freebn(c);
        return out;
    }

    int Decrypt(const std::string& openssl, const std::string& cipher, const char* mode, std::string& plain)
    {
        {
            // The inner block closes the file, which flushes it before openssl reads it.
            std::ofstream f(m_dir + "/ct", std::ios::binary);
            f << cipher;
        }
        return kvtest::RunPeer({openssl, "pkeyutl", "-decrypt", "-inkey", KeyFile(), "-in", m_dir + "/ct",
                                "-pkeyopt", std::string("rsa_padding_mode:") + mode},
                               "", plain);
    }

    std::string KeyFile() const { return m_dir + "/key.pem"; }

    std::string m_dir;
    RSAKey m_key{};
};

} // namespace

TEST_F(RsaPublicEncrypt, OpenSslDecryptsWhatFits)
{
    KV_REQUIRE_PEER(openssl, "openssl");
    MakeKey(openssl);
    // A fatal assertion inside MakeKey returns from MakeKey alone, so the test checks for a key
    // itself.
    ASSERT_NE(m_key.modulus, nullptr);

    // PKCS #1 v1.5 padding takes at least 11 bytes, so a 256-byte key carries at most 245.
    for (size_t len : {0u, 1u, 32u, 245u}) {
        SCOPED_TRACE(len);
        std::string message(len, '\0');
        for (size_t i = 0; i < len; ++i)
            message[i] = static_cast<char>(i * 13 + 1);
        const std::string cipher = Encrypt(message);
        ASSERT_EQ(cipher.size(), 256u);
        std::string plain;
        ASSERT_EQ(Decrypt(openssl, cipher, "pkcs1", plain), 0);
        EXPECT_EQ(kvtest::HexText(plain), kvtest::HexText(message));

        // The raw block: 00 02, nonzero padding, 00, the message.
        std::string raw;
        ASSERT_EQ(Decrypt(openssl, cipher, "none", raw), 0);
        ASSERT_EQ(raw.size(), 256u);
        EXPECT_EQ(raw.substr(0, 2), std::string("\x00\x02", 2));
        // For 245 bytes the separator is at 2 + 8 = 10, for an empty message at 255, the last
        // byte.
        const size_t padEnd = 2 + (256 - 3 - len);
        // The search starts at 2 because the block's first byte is zero too.
        EXPECT_EQ(raw.find('\0', 2), padEnd);
        EXPECT_EQ(raw.substr(padEnd + 1), message);
    }
    // Two encryptions of one message differ by their random padding.
    EXPECT_NE(Encrypt("same"), Encrypt("same"));
}

TEST_F(RsaPublicEncrypt, RefusesWhatDoesNotFit)
{
    KV_REQUIRE_PEER(openssl, "openssl");
    MakeKey(openssl);
    const std::string tooLong(246, 'x');
    EXPECT_EQ(rsa_public_encrypt_pkcs1(reinterpret_cast<const unsigned char*>(tooLong.data()), 246, &m_key), nullptr);

    RSAKey empty{};
    EXPECT_EQ(rsa_public_encrypt_pkcs1(reinterpret_cast<const unsigned char*>("x"), 1, &empty), nullptr);
    rsa_free(&empty);

    // A byte length that claims more than the modulus holds.
    RSAKey wide{};
    // Copies, because rsa_free is called on both keys and each must have its own numbers.
    wide.modulus = copybn(m_key.modulus);
    wide.exponent = copybn(m_key.exponent);
    wide.bytes = 257;
    EXPECT_EQ(rsa_public_encrypt_pkcs1(reinterpret_cast<const unsigned char*>("x"), 1, &wide), nullptr);
    rsa_free(&wide);
    EXPECT_EQ(wide.modulus, nullptr);
}
