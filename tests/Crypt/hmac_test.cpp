/*
 * Checks HMAC-SHA1 against the RFC 2202 codes and against OpenSSL, including truncated codes, keys
 * given in pieces and a message without data. The Hmac helper shows the order of calls: begin,
 * then key, then data, then end. Once data has begun, further key bytes are refused.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

#include "hmac.h"
#include "support/HexText.h"

namespace {

std::string Bytes(const unsigned char* p, size_t n)
{
    return std::string(reinterpret_cast<const char*>(p), n);
}

// The pointer refers to the string's own bytes, so it is valid only while that string lives.
const unsigned char* U(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string OpenSslHmac(const std::string& key, const std::string& data)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), U(data), data.size(), mac, &len);
    return Bytes(mac, len);
}

// macLen must not exceed 20 here, because the result is read back from a 20-byte buffer.
std::string Hmac(const std::string& key, const std::string& data, unsigned long macLen = 20)
{
    hmac_ctx cx;
    hmac_sha1_begin(&cx);
    EXPECT_EQ(hmac_sha1_key(U(key), key.size(), &cx), 0);
    hmac_sha1_data(U(data), data.size(), &cx);
    unsigned char mac[20] = {};
    hmac_sha1_end(mac, macLen, &cx);
    return Bytes(mac, macLen);
}

} // namespace

TEST(HmacSha1, GivesRfc2202Codes)
{
    std::string key4;
    for (int i = 1; i <= 25; ++i)
        key4 += static_cast<char>(i);
    struct Case { std::string key, data; const char* mac; };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "B6 17 31 86 55 05 72 64 E2 8B C0 B6 FB 37 8C 8E F1 46 BE 00"},
        {"Jefe", "what do ya want for nothing?", "EF FC DF 6A E5 EB 2F A2 D2 74 16 D5 F1 84 DF 9C 25 9A 7C 79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "12 5D 73 42 B9 AC 11 CD 91 A3 9A F4 8A A1 7B 4F 63 F1 75 D3"},
        {key4, std::string(50, '\xcd'), "4C 90 07 F4 02 62 50 C6 BC 84 14 F9 BF 50 C8 6C 2D 72 35 DA"},
        {std::string(20, '\x0c'), "Test With Truncation", nullptr},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "AA 4A E5 E1 52 72 D0 0E 95 70 56 37 CE 8A 3B 55 ED 40 21 12"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "E8 E9 9D 0F 45 23 7D 78 6D 6B BA A7 96 5C 78 08 BB FF 1A 91"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const std::string mac = Hmac(c.key, c.data);
        // A case without a listed code is checked against OpenSSL alone.
        if (c.mac) {
            EXPECT_EQ(kvtest::HexText(mac), c.mac);
        }
        EXPECT_EQ(kvtest::HexText(mac), kvtest::HexText(OpenSslHmac(c.key, c.data)));
    }
}

TEST(HmacSha1, TruncatesAndTakesKeyInPieces)
{
    const std::string data = "Test With Truncation";
    // Key lengths on both sides of the 64-byte block, given in pieces that
    // cross the block boundary.
    for (size_t keyLen : {0u, 1u, 20u, 63u, 64u, 65u, 80u, 200u}) {
        SCOPED_TRACE(keyLen);
        std::string key(keyLen, '\0');
        for (size_t i = 0; i < keyLen; ++i)
            key[i] = static_cast<char>(i * 7 + 3);
        const std::string full = OpenSslHmac(key, data);

        EXPECT_EQ(kvtest::HexText(Hmac(key, data, 10)), kvtest::HexText(full.substr(0, 10)));

        hmac_ctx cx;
        hmac_sha1_begin(&cx);
        // An 80-byte key arrives as 30, 30 and 20 bytes, and the third piece covers bytes 60 to
        // 79, crossing byte 64. An empty key makes no key call at all.
        for (size_t at = 0; at < keyLen; at += 30)
            EXPECT_EQ(hmac_sha1_key(U(key) + at, std::min<size_t>(30, keyLen - at), &cx), 0);
        hmac_sha1_data(U(data), 5, &cx);
        // The refused call must also leave the state untouched, because the finished code is still
        // compared with the full one below. For an empty key the byte offered is the string's
        // terminator.
        EXPECT_EQ(hmac_sha1_key(U(key), 1, &cx), -1); // too late: data has begun
        hmac_sha1_data(U(data) + 5, data.size() - 5, &cx);
        unsigned char mac[20];
        hmac_sha1_end(mac, 40, &cx); // more than 20 asked: 20 given
        EXPECT_EQ(kvtest::HexText(Bytes(mac, 20)), kvtest::HexText(full));
    }
}

TEST(HmacSha1, EndsWithoutDataLikeEmptyMessage)
{
    hmac_ctx cx;
    hmac_sha1_begin(&cx);
    // The temporary string lives until the end of this statement, so its bytes must be taken in
    // during the call.
    hmac_sha1_key(U(std::string("key")), 3, &cx);
    unsigned char mac[20];
    // The key must enter the code even though no data call was made, giving the same result as an
    // empty message.
    hmac_sha1_end(mac, 20, &cx);
    EXPECT_EQ(kvtest::HexText(Bytes(mac, 20)), kvtest::HexText(OpenSslHmac("key", "")));
}
