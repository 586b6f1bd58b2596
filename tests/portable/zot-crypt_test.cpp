/*
 * Checks password-based string encryption from three sides: its own output, deliberately damaged
 * input, and the openssl program. XwEncryptString and XwDecryptString are run against each other
 * first, which proves that they agree but not which format they use. The format is pinned down by
 * EncryptRaw and CrcHex, which build the plaintext layout, text followed by eight checksum digits,
 * outside the tested functions. The interoperation test then derives key and IV in Python and lets
 * openssl read and write the same messages. Small converters at the top move text between the
 * library's string classes and std::string, so that failures print readably.
 */
#include "zot-crypt.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-hash.h"
#include "zot-utf.h"
#include "zot-zstream_test.h"

using kvzstream::Hex;

namespace {

// Passes the length explicitly, so a zero byte inside the text would not cut the copy short.
std::string S(const CStringA& s)
{
    return std::string(s.GetString(), size_t(s.GetLength()));
}

std::string U8(const CStringW& s)
{
    return S(QvUnicodeToUtf8(s));
}

CStringW W(const std::string& utf8)
{
    return QvUtf8ToUnicode(CStringA(utf8.data(), int(utf8.size())));
}

// Encrypts raw bytes under the password's key as the string encryption
// does, without its checksum, so tests can build damaged messages.
std::string EncryptRaw(const CStringW& password, const std::string& message)
{
    // The context is set up by the library's own InitEnc, so key and IV match what XwDecryptString
    // derives for this password; only the message layout is left to the caller.
    CCryptContext ctx;
    EXPECT_TRUE(ctx.InitEnc(password));
    // Padding adds between 1 and 16 bytes, so 32 spare bytes are more than the final block can
    // need.
    std::vector<unsigned char> out(message.size() + 32);
    int n = 0, last = 0;
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(message.data()),
                                int(message.size())),
              1);
    // Update writes the n bytes of the complete blocks, and Final appends the padded last block
    // right behind them. For "secret" plus eight digits, 14 bytes, Update gives 0 and Final gives
    // 16.
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + n, &last), 1);
    return S(ZotBase64EncodeBinary(out.data(), n + last, false));
}

std::string CrcHex(const std::string& s)
{
    // Eight digits and the terminating zero. The %08x format keeps leading zeros, without which
    // the checksum would not have a fixed width at the end of the message.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", ZotCrc32(reinterpret_cast<const unsigned char*>(s.data()), s.size()));
    return digits;
}

} // namespace

TEST(XwEncryptString, SizesAndDeterminism)
{
    struct Case {
        const char* plain; // UTF-8
        // Padding is added even to a message that already fills its blocks: "1234567" makes 7 + 8
        // = 15 bytes and fits in 16, while "12345678" makes exactly 16 and grows to 32.
        size_t cipherBytes;
    };
    // M = text + 8 checksum digits, padded to whole 16-byte blocks.
    const Case cases[] = {{"abc", 16}, {"1234567", 16}, {"12345678", 32}, {"a somewhat longer secret", 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        CStringA out1, out2;
        CStringW errText;
        ASSERT_TRUE(XwEncryptString(W(c.plain), u"pw", out1, errText)) << U8(errText);
        // Encrypting the same text twice must give identical output; adding a random salt would
        // change the stored format and fail here.
        ASSERT_TRUE(XwEncryptString(W(c.plain), u"pw", out2, errText));
        EXPECT_EQ(S(out1), S(out2)) << "no random salt or IV";
        // Base64 turns each started group of three bytes into four characters: 16 bytes give 24,
        // 32 give 44 and 48 give 64.
        EXPECT_EQ(size_t(out1.GetLength()), (c.cipherBytes + 2) / 3 * 4);
        EXPECT_EQ(S(out1).find_first_of("\r\n-_"), std::string::npos) << "one line, standard alphabet";
        CStringA other;
        ASSERT_TRUE(XwEncryptString(W(c.plain), u"pw2", other, errText));
        EXPECT_NE(S(other), S(out1));
    }
}

TEST(XwEncryptString, RoundTrips)
{
    // The texts cover one byte, multi-byte UTF-8, a character that needs a surrogate pair in
    // UTF-16, and 80 bytes that span several cipher blocks.
    const char* plains[] = {
        "x", "password with spaces", "caf\xC3\xA9 \xE2\x82\xAC", "\xF0\x9F\x94\x91 key outside the BMP",
        "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
    };
    // The empty password is a valid one and must work in both directions.
    const char16_t* passwords[] = {u"", u"p", u"p\u00E4ss", u"\U0001F512"};
    for (const char* plain : plains) {
        for (const char16_t* password : passwords) {
            SCOPED_TRACE(testing::Message() << plain << " / " << U8(password));
            CStringA enc;
            CStringW dec, errText;
            ASSERT_TRUE(XwEncryptString(W(plain), password, enc, errText)) << U8(errText);
            ASSERT_TRUE(XwDecryptString(enc, password, dec, errText)) << U8(errText);
            EXPECT_EQ(U8(dec), plain);
        }
    }
}

TEST(XwEncryptString, EmptyTextsAndFailures)
{
    // The outputs start with other text, so an empty result proves that the call cleared them.
    // Empty text encrypts to an empty string, with no checksum or padding block, and an empty
    // string decrypts back without an error.
    CStringA enc = "untouched";
    CStringW dec = u"untouched", errText;
    EXPECT_TRUE(XwEncryptString(u"", u"pw", enc, errText));
    EXPECT_EQ(S(enc), "");
    EXPECT_TRUE(XwDecryptString("", u"pw", dec, errText));
    EXPECT_EQ(U8(dec), "");

    CStringA good;
    ASSERT_TRUE(XwEncryptString(u"secret", u"pw", good, errText));
    struct Case {
        const char* name;
        std::string input;
        const char16_t* password;
        std::string error;
    };
    // The cases fail at successive stages. One byte and eight bytes are refused as too short. The
    // first 16 characters of a good text decode to 12 bytes, which pass that check but are no
    // whole block, so decryption fails. The EncryptRaw messages decrypt properly and reach the
    // checksum test, where "abc" is shorter than the eight digits and "+1234567" starts with a
    // sign that a parser like strtoul would accept.
    const Case cases[] = {
        {"wrong-password", S(good), u"wrong", "XwDecryptString: Failed to complete decryption"},
        {"only-one-byte", "AA==", u"pw", "XwDecryptString: input too short"},
        {"eight-bytes", S(ZotBase64EncodeBinary(reinterpret_cast<const unsigned char*>("12345678"), 8, false)), u"pw",
         "XwDecryptString: input too short"},
        {"nothing-decodable", "!!!!", u"pw", "XwDecryptString: input too short"},
        {"not-whole-blocks", S(good).substr(0, 16), u"pw", "XwDecryptString: Failed to complete decryption"},
        {"wrong-checksum", EncryptRaw(u"pw", "secret" + std::string("00000000")), u"pw", "XwDecryptString: Bad CRC"},
        {"checksum-not-hex", EncryptRaw(u"pw", "secret" + std::string("+1234567")), u"pw", "XwDecryptString: Bad CRC"},
        {"shorter-than-checksum", EncryptRaw(u"pw", "abc"), u"pw", "XwDecryptString: Bad CRC"},
        {"nothing-but-padding", EncryptRaw(u"pw", ""), u"pw", "XwDecryptString: Bad CRC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStringW out = u"untouched";
        CStringW text;
        EXPECT_FALSE(XwDecryptString(CStringA(c.input.data(), int(c.input.size())), c.password, out, text));
        EXPECT_EQ(U8(text), c.error);
        // A failed decryption must leave the caller's output as it was, so partly decrypted text
        // never shows up there.
        EXPECT_EQ(U8(out), "untouched");
    }

    // A message with the right checksum reads even when the checksum digits
    // are upper case.
    CStringW out;
    const std::string upper = EncryptRaw(u"pw", "secret" + CrcHex("secret"));
    ASSERT_TRUE(XwDecryptString(CStringA(upper.c_str()), u"pw", out, errText)) << U8(errText);
    EXPECT_EQ(U8(out), "secret");
}

TEST(XwEncryptString, EveryDamagedCipherByteFails)
{
    CStringA good;
    CStringW errText;
    ASSERT_TRUE(XwEncryptString(u"a secret of some length", u"pw", good, errText));
    ZOT::CZotArray<unsigned char> bytes;
    ASSERT_TRUE(ZotBase64DecodeBinary(good, bytes));
    // The 23 characters and eight digits make 31 bytes, hence two blocks. Each of the 32 bytes is
    // damaged twice, in its lowest and in its highest bit.
    for (size_t i = 0; i < bytes.GetSize(); ++i) {
        for (unsigned char mask : {0x01, 0x80}) {
            SCOPED_TRACE(testing::Message() << "byte " << i << " mask " << int(mask));
            // A fresh copy for each round keeps the damage to a single bit.
            std::vector<unsigned char> damaged(bytes.GetData(), bytes.GetData() + bytes.GetSize());
            damaged[i] ^= mask;
            CStringW out;
            // Only the failure is checked, not its text, because damage can surface either as bad
            // padding or as a wrong checksum, depending on the byte.
            EXPECT_FALSE(XwDecryptString(ZotBase64EncodeBinary(damaged.data(), int(damaged.size()), false), u"pw", out,
                                         errText));
        }
    }
}

TEST(XwEncryptString, InteroperatesWithOpenssl)
{
    KV_REQUIRE_PEER(openssl, "openssl");
    KV_REQUIRE_PEER(python, "python3");
    struct Case {
        const char* plain;
        const char* password;
    };
    const Case cases[] = {{"hunter2", "master"}, {"caf\xC3\xA9", "p\xC3\xA4ss"}, {"x", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        // Key and IV come from a separate derivation in Python, so an error in the library's own
        // derivation cannot cancel itself out. An empty result means that the derivation failed.
        const std::string keyIv = kvzstream::DeriveKeyIvInPython("Rk8wHn2Z", c.password, 10);
        ASSERT_FALSE(keyIv.empty());
        // The checksum covers the UTF-8 bytes, not the UTF-16 units: the accented case is
        // checksummed over five bytes.
        const std::string message = std::string(c.plain) + CrcHex(c.plain);

        // Ours -> openssl.
        CStringA enc;
        CStringW errText;
        ASSERT_TRUE(XwEncryptString(W(c.plain), W(c.password), enc, errText));
        ZOT::CZotArray<unsigned char> cipher;
        ASSERT_TRUE(ZotBase64DecodeBinary(enc, cipher));
        std::string plain;
        // The flag true decrypts and false encrypts. openssl returns the checksum digits along
        // with the text, so the comparison below is with the whole message.
        ASSERT_EQ(kvzstream::OpensslAes(openssl, true, keyIv,
                                        std::string(reinterpret_cast<const char*>(cipher.GetData()), cipher.GetSize()),
                                        plain),
                  0);
        EXPECT_EQ(plain, message);

        // openssl -> ours.
        std::string cipher2;
        ASSERT_EQ(kvzstream::OpensslAes(openssl, false, keyIv, message, cipher2), 0);
        CStringW dec;
        ASSERT_TRUE(XwDecryptString(
            ZotBase64EncodeBinary(reinterpret_cast<const unsigned char*>(cipher2.data()), int(cipher2.size()), false),
            W(c.password), dec, errText))
            << U8(errText);
        EXPECT_EQ(U8(dec), c.plain);
    }
}
