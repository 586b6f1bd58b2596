/*
 * Exercises the six-bit text encoding, the password-encrypted value block and the ciphers beneath
 * it. Blocks made by QvEncryptAndEncode are read a second time: PythonDecodeAndDerive turns the
 * text into bytes and key material, then OpenIndependently checks the verifier, decrypts the area
 * and recomputes its code. Other tests go through Decrypt with changed or cut blocks, or with
 * blocks from HandMadeBlock that carry a correct code around chosen content. The byte order is
 * salt, 2-byte verifier, 10-byte code, encrypted area and, for some sizes, an ignored tail. The
 * code covers the plaintext of the area, so a reader has to decrypt before it can authenticate.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Encryption.h"
#include "rc6.h"
#include "support/AssertCapture.h"
#include "support/HexText.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

std::string Bytes(const unsigned char* p, size_t n)
{
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Converts the result to UTF-8 so that expected texts can be plain literals; the encoder's
// characters run from 0x20 to 0x5F and stay one byte each.
std::string Encode(const std::string& bytes)
{
    CStringW text;
    QvEncodeString(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), text);
    return std::string(QvUnicodeToUtf8(text).GetString());
}

CStringW W(const char* utf8)
{
    return QvUtf8ToUnicode(utf8);
}

std::string Utf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

// Fixes the separator to a backslash and drops the read-only result, so a test that cares about
// read-only access has to call QvDecodeAndDecrypt itself.
bool Decrypt(const CStringW& block, const CStringW& password, EnCipherType type, CStringW& out,
             EnCipherKeyScheme scheme = enCipherKeyScheme_Single)
{
    bool readOnly = true;
    return QvDecodeAndDecrypt(block, out, password, type, scheme, u'\\', readOnly);
}

// ---- the independent reading of a block ----------------------------------------------
//
// Python decodes the text (character i is bits 6i..6i+5 of one little-endian
// number) and derives the key material with hashlib's PBKDF2; the key stream
// comes from OpenSSL's ECB ciphers (RC6, which OpenSSL lacks, from the
// separately tested block function); the code is OpenSSL's HMAC-SHA1.

struct GlueRequest
{
    CStringW block;
    // The part of the password that goes into the key derivation: all of it under the single
    // scheme, but just the part before the separator under the dual one.
    std::string keyPassword; // UTF-8
    EnCipherType type;
};

struct GlueResult
{
    std::string bytes;    // the decoded block
    // Holds 2k + 2 bytes for a cipher key of k bytes, in the order k, k, 2. AES with the password
    // "pw" has k = 16 and so 34 bytes.
    std::string material; // cipher key, HMAC key, verifier
};

// One Python process serves all requests and answers with one line each, in request order. Fields
// are joined with '|', which lies outside the block's character range, and the password travels as
// hex because it may hold bytes that would break the line format.
std::vector<GlueResult> PythonDecodeAndDerive(const std::vector<GlueRequest>& requests)
{
    std::string input;
    for (const auto& r : requests) {
        // The length counts UTF-8 bytes, not characters. For AES, 31 bytes give a 16-byte key, 32
        // give 24 and 48 give 32; the other ciphers use 32 bytes throughout. The salt length
        // changes at the same two limits, both in the script and in OpenIndependently, so the
        // three places must stay in step.
        const int keyLen = r.type == enCipherType_AES
                               ? (r.keyPassword.size() < 32 ? 16 : r.keyPassword.size() < 48 ? 24 : 32)
                               : 32;
        input += Utf8(r.block) + "|" + kvtest::HexText(r.keyPassword) + "|" + std::to_string(keyLen) + "\n";
    }
    // Only the newline is stripped, since a trailing space is a digit of value zero. The bits need
    // not fill whole bytes: 3 characters carry 18 bits, so n is 2, the number is written into 3
    // bytes and the last one, with its 2 spare bits, is cut off.
    const std::string script = R"(
import hashlib, sys
for line in sys.stdin:
    text, pwd, k = line.rstrip('\n').split('|')
    pwd = bytes.fromhex(pwd)
    k = int(k)
    salt_len = 8 if len(pwd) < 32 else 12 if len(pwd) < 48 else 16
    num = 0
    for i, c in enumerate(text):
        num |= (ord(c) - 32) << (6 * i)
    n = 6 * len(text) // 8
    block = num.to_bytes(n + 1, 'little')[:n]
    dk = hashlib.pbkdf2_hmac('sha1', pwd, block[:salt_len], 1000, 2 * k + 2)
    print(block.hex() + ' ' + dk.hex())
)";
    std::string output;
    // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
    // returns a value. Callers therefore check the number of results before they index them.
    EXPECT_EQ(kvtest::RunPython(script, input, output), 0);
    std::vector<GlueResult> results;
    for (const auto& line : kvtest::Lines(output)) {
        const size_t space = line.find(' ');
        auto unhex = [](const std::string& h) {
            std::string b;
            for (size_t i = 0; i + 1 < h.size(); i += 2)
                b += static_cast<char>(std::stoul(h.substr(i, 2), nullptr, 16));
            return b;
        };
        results.push_back({unhex(line.substr(0, space)), unhex(line.substr(space + 1))});
    }
    EXPECT_EQ(results.size(), requests.size());
    return results;
}

// Encrypts whole blocks without chaining. Fed with a run of counter values it returns the key
// stream of a counter mode, which is how the AES and Blowfish readings use it.
std::string EcbEncrypt(const char* name, const std::string& key, const std::string& data)
{
    // Blowfish lives in OpenSSL's legacy provider. Loading any provider explicitly turns off the
    // automatic loading of the default one, which AES needs, so both are loaded here. The statics
    // make this happen once per process.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)base;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EXPECT_NE(cipher, nullptr) << name;
    if (!cipher)
        return "";
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The cipher is set first without a key, because the key length has to be changed before the
    // key is handed over: Blowfish would otherwise take its default of 16 bytes instead of the 32
    // used here.
    EVP_EncryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size()));
    EVP_EncryptInit_ex2(ctx, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr, nullptr);
    // Without this, OpenSSL would append a block of padding to the output. In return, the data
    // must be a multiple of the cipher's block size.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::string out(data.size() + 32, '\0');
    int n = 0, m = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    out.resize(n + m);
    return out;
}

// What the independent reading finds in a block.
struct Opened
{
    bool verifierOk = false;
    bool macOk = false;
    int saltLength = 0;
    int area = 0;        // U
    // Becomes -1 when the area has no zero byte.
    int filler = 0;      // G, its zero byte included
    // Set when a zero byte was found in the area, which means that filler and rest hold real
    // results.
    bool fillerHasNoZero = false;
    std::string rest;    // the plaintext behind the filler
};

Opened OpenIndependently(const GlueRequest& request, const GlueResult& glue)
{
    Opened o;
    const std::string& b = glue.bytes;
    // Inverts the 2k + 2 of the derivation: 34 bytes give k = 16, 66 bytes give k = 32.
    const int k = static_cast<int>((glue.material.size() - 2) / 2);
    const int p = static_cast<int>(request.keyPassword.size());
    const int l = p < 32 ? 8 : p < 48 ? 12 : 16;
    // The unit in which the area is counted. The AES counter mode can end at any byte, while
    // Blowfish and RC6 work in whole blocks of 8 and 16 bytes.
    const int h = request.type == enCipherType_AES ? 1 : request.type == enCipherType_Blowfish ? 8 : 16;
    o.saltLength = l;
    // The verifier is the last two bytes of the key material, stored in clear behind the salt. It
    // rejects most wrong passwords before anything is decrypted, but two bytes can match by
    // chance, so the code below remains the real test.
    o.verifierOk = b.substr(l, 2) == glue.material.substr(2 * k, 2);
    // Rounds down to whole units; what is left over is the tail. An RC6 block of 1050 bytes with a
    // 12-byte salt leaves 1026, which makes an area of 1024 and a tail of 2.
    const int u = (static_cast<int>(b.size()) - l - 12) / h * h;
    o.area = u;
    const std::string key = glue.material.substr(0, k);
    std::string area = b.substr(l + 12, u);

    if (request.type == enCipherType_AES) {
        // The counter starts as the salt, with zeros behind it when the salt is shorter than 16
        // bytes.
        std::string counter(16, '\0');
        std::memcpy(counter.data(), b.data(), l < 16 ? l : 16);
        std::string counters;
        for (int j = 0; j < (u + 15) / 16; ++j) {
            // Adds one to the first 8 bytes as a little-endian number; the loop goes on to the
            // next byte only while the current one wraps to zero. The step comes before the
            // counter is used, so the first block is encrypted with salt + 1: a salt of 40 41 42
            // and so on starts at 41 41 42.
            for (int i = 0; i < 8 && ++reinterpret_cast<unsigned char&>(counter[i]) == 0; ++i) {
            }
            counters += counter;
        }
        const std::string stream = EcbEncrypt(k == 16 ? "AES-128-ECB" : k == 24 ? "AES-192-ECB" : "AES-256-ECB", key, counters);
        for (int i = 0; i < u; ++i)
            area[i] ^= stream[i];
    } else if (request.type == enCipherType_Blowfish) {
        auto le32 = [&](int at) {
            return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
                   uint32_t(uint8_t(b[at + 3])) << 24;
        };
        // Unlike AES, the first block uses the salt itself and the step follows. The two salt
        // halves are read as little-endian words, the first being the high one, but the 64-bit
        // counter is written out with its highest byte first.
        uint64_t counter = uint64_t(le32(0)) << 32 | le32(4);
        std::string counters;
        for (int j = 0; j < u / 8; ++j, ++counter)
            for (int i = 7; i >= 0; --i)
                counters += static_cast<char>(counter >> (8 * i));
        const std::string stream = EcbEncrypt("BF-ECB", key, counters);
        for (int i = 0; i < u; ++i)
            area[i] ^= stream[i];
    } else {
        uint32_t roundKeys[kRc6RoundKeyWords];
        rc6_set_key(reinterpret_cast<const unsigned char*>(key.data()), 8, roundKeys);
        // RC6 blocks are decrypted one by one in place, with nothing carried from one to the next.
        for (int i = 0; i + 16 <= u; i += 16) {
            auto* blk = reinterpret_cast<unsigned char*>(area.data() + i);
            rc6_decrypt(blk, blk, roundKeys);
        }
    }

    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned macLen = 0;
    // Runs over the area after decryption, with the second k bytes of the material as key. The
    // first 10 of the 20 SHA-1 bytes are what the block stores. Salt, verifier and tail are not
    // part of the input.
    HMAC(EVP_sha1(), glue.material.data() + k, k, reinterpret_cast<const unsigned char*>(area.data()), area.size(), mac,
         &macLen);
    o.macOk = Bytes(mac, 10) == b.substr(l + 2, 10);
    // The filler ends at the first zero byte, so it cannot contain a zero itself. Any further
    // structure, such as the second password of the dual scheme, stays in rest.
    const size_t zero = area.find('\0');
    o.filler = zero == std::string::npos ? -1 : static_cast<int>(zero) + 1;
    o.fillerHasNoZero = zero != std::string::npos;
    o.rest = zero == std::string::npos ? "" : area.substr(zero + 1);
    return o;
}

} // namespace

// ---- text encoding ----------------------------------------------------------------

TEST(QvEncodeString, SixBitGroupsLeastSignificantFirst)
{
    struct Case { const char* bytes; const char* text; };
    const Case cases[] = {
        {"00 FF 10", " \\/$"},
        {"", ""},
        {"00", "  "},
        {"FF", "_#"},
        {"01 02", "!( "},
        {"FF FF FF FF", "_____#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Encode(kvtest::Hex(c.bytes)), c.text);
    }
}

TEST(QvEncodeString, MatchesLittleEndianNumberReading)
{
    KV_REQUIRE_PEER(python, "python3");
    std::mt19937 rng(5);
    std::string input, ours;
    // The lengths cover each remainder modulo 3, thus full groups of four characters as well as
    // both short forms. The fixed seed gives the same bytes in each run.
    for (int len = 0; len < 40; ++len) {
        std::string bytes(len, '\0');
        for (auto& ch : bytes)
            ch = static_cast<char>(rng());
        input += kvtest::HexText(bytes) + "\n";
        ours += Encode(bytes) + "\n";
    }
    const std::string script = R"(
import sys
for line in sys.stdin:
    b = bytes.fromhex(line)
    num = int.from_bytes(b, 'little')
    print(''.join(chr(32 + ((num >> (6 * i)) & 63)) for i in range((8 * len(b) + 5) // 6)))
)";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, input, output), 0);
    EXPECT_EQ(ours, output);
}

TEST(QvDecodeString, RoundTripsShortGroupsAndZeroFills)
{
    std::mt19937 rng(9);
    for (int len = 0; len < 20; ++len) {
        SCOPED_TRACE(len);
        std::string bytes(len, '\0');
        for (auto& ch : bytes)
            ch = static_cast<char>(rng());
        CStringW text;
        QvEncodeString(reinterpret_cast<const unsigned char*>(bytes.data()), len, text);
        // Three bytes for each started group of four characters, plus two more so that the zero
        // fill behind the decoded bytes can be seen. One byte encodes to 2 characters, which gives
        // a room of 5.
        const int room = 3 * ((text.GetLength() + 3) / 4) + 2;
        std::vector<unsigned char> dest(room, 0xEE);
        // The count may exceed len, because a short group can decode to more bytes than went in;
        // callers cannot take it as the original length.
        const int written = QvDecodeString(text, dest.data(), room);
        EXPECT_GE(written, len);
        EXPECT_EQ(Bytes(dest.data(), len), bytes);
        for (int i = len; i < room; ++i)
            EXPECT_EQ(dest[i], 0) << i; // short-group bits past the data are zero, then the fill
    }
}

TEST(QvDecodeString, StopsAtTheEndOfTheDestination)
{
    kvtest::AssertCapture asserts;
    unsigned char dest[4];
    std::memset(dest, 0xEE, sizeof dest);
    // 8 characters carry 6 bytes; only 3 fit (the fourth byte stays as is).
    EXPECT_EQ(QvDecodeString(W("!!!!!!!!"), dest, 3), 3);
    // The cut is also reported as an assertion, looked up here by its source text, so rewording
    // that condition in the decoder breaks this test.
    EXPECT_TRUE(asserts.Mentions(u"j<nDestLen"));
    EXPECT_EQ(dest[3], 0xEE);
}

// ---- the block -------------------------------------------------------------------

TEST(QvEncryptAndEncode, IndependentReadingFindsTheDocumentedLayout)
{
    KV_REQUIRE_PEER(python, "python3");
    // Known block sizes, salt and key lengths, and the edges of the 1024-byte step.
    struct Case { EnCipherType type; const char* password; size_t values; int chars, filler, padding, tail; };
    const std::string pwd31(31, 'p'), pwd32(32, 'p'), pwd48(48, 'p');
    // In the first row 1392 characters hold 1044 bytes: 8 of salt, 12 of verifier and code, 1024
    // of area. 100 values and their closing zero leave 923 for the filler. 1021 values leave 2,
    // the smallest filler here; 1022 would leave 1, so the area moves on to the next step. Block
    // sizes are multiples of 3, which explains areas such as 2050 instead of 2048. A filler of 0
    // means that filler, padding and tail are not compared.
    const Case cases[] = {
        {enCipherType_AES, "pw", 100, 1392, 923, 0, 0},
        {enCipherType_AES, "pw", 0, 1392, 1023, 0, 0},
        {enCipherType_AES, "pw", 1021, 1392, 2, 0, 0},
        {enCipherType_AES, "pw", 1022, 2760, 1027, 0, 0},
        {enCipherType_AES, pwd31.c_str(), 5, 1392, 1018, 0, 0},
        {enCipherType_AES, pwd32.c_str(), 5, 1400, 1020, 0, 0},
        {enCipherType_AES, pwd48.c_str(), 5, 1404, 1019, 0, 0},
        {enCipherType_Blowfish, "pw", 100, 1392, 920, 3, 0},
        {enCipherType_RC6, pwd32.c_str(), 100, 1400, 912, 11, 2},
        {enCipherType_RC6, "\xC3\xA9t\xC3\xA9", 3000, 4124, 0, 0, 0},
    };
    // All blocks are made first so that Python has to be started only once; requests, values and
    // cases share their index.
    std::vector<GlueRequest> requests;
    std::vector<std::string> values;
    for (const auto& c : cases) {
        std::string v(c.values, '\0');
        for (size_t i = 0; i < c.values; ++i)
            v[i] = static_cast<char>('a' + i % 26);
        values.push_back(v);
        CStringW block;
        ASSERT_TRUE(QvEncryptAndEncode(W(v.c_str()), block, W(c.password), c.type, enCipherKeyScheme_Single, u'\\'));
        requests.push_back({block, c.password, c.type});
    }
    const auto glue = PythonDecodeAndDerive(requests);
    ASSERT_EQ(glue.size(), requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(i) + ": " + std::to_string(c.values) + " bytes, type " + std::to_string(c.type));
        EXPECT_EQ(requests[i].block.GetLength(), c.chars);
        const Opened o = OpenIndependently(requests[i], glue[i]);
        EXPECT_TRUE(o.verifierOk);
        EXPECT_TRUE(o.macOk);
        ASSERT_TRUE(o.fillerHasNoZero);
        // The closing zero is compared too, since it separates the values from the padding that
        // may follow.
        EXPECT_EQ(o.rest.substr(0, c.values + 1), values[i] + std::string(1, '\0'));
        if (c.filler) {
            EXPECT_EQ(o.filler, c.filler);
            EXPECT_EQ(o.area - o.filler - static_cast<int>(c.values) - 1, c.padding);
            EXPECT_EQ(static_cast<int>(glue[i].bytes.size()) - o.saltLength - 12 - o.area, c.tail);
        }
        CStringW back;
        EXPECT_TRUE(Decrypt(requests[i].block, W(c.password), c.type, back));
        EXPECT_EQ(Utf8(back), values[i]);
    }
}

// Only "employee" goes into the key. "boss" is stored inside the encrypted area, ahead of the
// values and closed by its own zero, so the first part alone is enough to read, while full access
// means matching the stored second part.
TEST(QvEncryptAndEncode, DualPasswordOpensReadOnlyOrFully)
{
    KV_REQUIRE_PEER(python, "python3");
    CStringW block;
    ASSERT_TRUE(QvEncryptAndEncode(W("secret values"), block, W("employee\\boss"), enCipherType_AES,
                                   enCipherKeyScheme_Dual, u'\\'));
    const auto glue = PythonDecodeAndDerive({{block, "employee", enCipherType_AES}});
    ASSERT_EQ(glue.size(), 1u);
    const Opened o = OpenIndependently({block, "employee", enCipherType_AES}, glue[0]);
    EXPECT_TRUE(o.macOk);
    // The explicit length of 19 is needed because the literal contains zeros: 4 + 1 for the second
    // password and 13 + 1 for the values.
    EXPECT_EQ(o.rest.substr(0, 19), std::string("boss\0secret values\0", 19));

    struct Case { const char* password; bool opens; bool readOnly; };
    const Case cases[] = {
        {"employee", true, true},
        {"employee\\boss", true, false},
        {"employee\\bos", false, false},
        {"employee\\", false, false},
        {"employe\\boss", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        CStringW out;
        // Starts as true, so the false expected in the failing rows has to come from the call.
        bool readOnly = true;
        EXPECT_EQ(QvDecodeAndDecrypt(block, out, W(c.password), enCipherType_AES, enCipherKeyScheme_Dual, u'\\', readOnly),
                  c.opens);
        EXPECT_EQ(readOnly, c.readOnly);
        if (c.opens) {
            EXPECT_EQ(out, u"secret values");
        }
    }
    // Without separator there is nothing to encrypt under the dual scheme.
    EXPECT_FALSE(QvEncryptAndEncode(W("v"), block, W("employee"), enCipherType_AES, enCipherKeyScheme_Dual, u'\\'));
}

TEST(QvEncryptAndEncode, RoundTripsAndRefusesWrongInput)
{
    const std::string pwd128(128, 'x'), pwd129(129, 'x');
    struct Case { EnCipherType type; std::string password; const char* values; };
    const Case cases[] = {
        {enCipherType_AES, "", ""},
        {enCipherType_AES, pwd128, "long password"},
        {enCipherType_Blowfish, "p\xC3\xA4ss \xF0\x9F\x94\x91", "User ID$\n\xE2\x82\xAC 100"},
        {enCipherType_RC6, "pw", "line 1\r\nline 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password + " / " + std::to_string(c.type));
        CStringW block, out;
        ASSERT_TRUE(QvEncryptAndEncode(W(c.values), block, W(c.password.c_str()), c.type, enCipherKeyScheme_Single, u'\\'));
        EXPECT_TRUE(Decrypt(block, W(c.password.c_str()), c.type, out));
        EXPECT_EQ(Utf8(out), c.values);

        // A failed decryption must leave the caller's text as it was.
        CStringW untouched = u"keep";
        EXPECT_FALSE(Decrypt(block, W((c.password + "!").c_str()), c.type, untouched));
        EXPECT_EQ(untouched, u"keep");
        const EnCipherType other = c.type == enCipherType_AES ? enCipherType_RC6 : enCipherType_AES;
        // For the 128-byte password AES and RC6 both use a 32-byte key and hence the same key
        // material, so the verifier matches and the mismatch has to show in the code over the
        // area. With short passwords the key lengths differ and the verifier is taken from another
        // place.
        EXPECT_FALSE(Decrypt(block, W(c.password.c_str()), other, untouched));
        // Cut blocks fail.
        EXPECT_FALSE(Decrypt(block.Left(block.GetLength() - 40), W(c.password.c_str()), c.type, untouched));
        // Sixteen characters decode to 12 bytes, fewer than the 20 that the shortest salt, the
        // verifier and the code take together.
        EXPECT_FALSE(Decrypt(block.Left(16), W(c.password.c_str()), c.type, untouched));
        EXPECT_FALSE(Decrypt(CStringW(), W(c.password.c_str()), c.type, untouched));
    }

    CStringW block;
    EXPECT_FALSE(QvEncryptAndEncode(W("v"), block, W(pwd129.c_str()), enCipherType_AES, enCipherKeyScheme_Single, u'\\'));

    // DES types are not this envelope's: refused with an assertion report.
    kvtest::AssertCapture asserts;
    EXPECT_FALSE(QvEncryptAndEncode(W("v"), block, W("pw"), enCipherType_3DES, enCipherKeyScheme_Single, u'\\'));
    CStringW out;
    EXPECT_FALSE(Decrypt(W("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!"), W("pw"), enCipherType_DES, out));
    // One report from each direction; the capture was set up after the refused 129-byte password,
    // so that call is not counted.
    EXPECT_EQ(asserts.Count(), 2);
}

TEST(QvEncryptAndEncode, EveryChangedCharacterIsDetected)
{
    for (EnCipherType type : {enCipherType_AES, enCipherType_Blowfish, enCipherType_RC6}) {
        // The 32-byte password gives RC6 a 12-byte salt and with it a tail of 2 bytes; with "pw"
        // the block would have 1044 bytes and no tail.
        const char* password = type == enCipherType_RC6 ? "a password of thirty-two bytes!!" : "pw";
        CStringW block;
        ASSERT_TRUE(QvEncryptAndEncode(W("the values"), block, W(password), type, enCipherKeyScheme_Single, u'\\'));
        const int t = block.GetLength();
        // Salt, verifier, code and the start of the area in full, then a
        // stride through the area and the last characters.
        std::vector<int> positions;
        for (int i = 0; i < 48; ++i)
            positions.push_back(i);
        for (int i = 48; i < t - 8; i += 53)
            positions.push_back(i);
        for (int i = t - 8; i < t; ++i)
            positions.push_back(i);
        for (int i : positions) {
            SCOPED_TRACE(std::to_string(type) + " at " + std::to_string(i));
            CStringW changed = block;
            // Moves to the next of the 64 characters, with '_' wrapping to a space. The lowest bit
            // of the group flips each time, so the decoded bytes really change.
            changed.SetAt(i, static_cast<char16_t>(0x20 + ((changed[i] - 0x20 + 1) & 0x3f)));
            CStringW out;
            if (Decrypt(changed, W(password), type, out)) {
                // Only the ignored tail behind the area may change unnoticed.
                EXPECT_EQ(out, u"the values");
                // In the RC6 block the tail starts at bit 8384 of 8400. Character 1397 of 1400
                // begins at bit 8382 and still reaches into the area, so a change there is caught;
                // the last two characters lie wholly in the tail.
                EXPECT_GE(i, t - 2);
            }
        }
    }
}

namespace {
// Stands in for the entropy source and reports that no bytes were delivered.
int NoEntropy(unsigned char[], unsigned int)
{
    return 0;
}
} // namespace

TEST(QvEncryptAndEncode, FailsWithoutEntropy)
{
    QvSetEncryptionEntropyForTest(&NoEntropy);
    CStringW block = u"before";
    const bool ok = QvEncryptAndEncode(W("v"), block, W("pw"), enCipherType_AES, enCipherKeyScheme_Single, u'\\');
    // The replacement is global state, so it is taken back before any check. The call to
    // entropy_fun at the end confirms that the regular source delivers again.
    QvSetEncryptionEntropyForTest(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(block, u"before");

    unsigned char buf[32];
    EXPECT_EQ(entropy_fun(buf, sizeof buf), 32);
}

TEST(CBlockCipher, ModeStateCarriesOverBetweenCalls)
{
    CCipherFactory factory;
    // A second factory, so that whole and parts do not work on one cipher object and share its
    // mode state.
    CCipherFactory second;
    struct Case { EnCipherType type; int keyLength; std::vector<int> pieces; };
    // The pieces add up to 96 in each row. AES may be cut at any byte, so its pieces stop in the
    // middle of key stream blocks; the Blowfish and RC6 pieces are multiples of 8 and 16.
    const Case cases[] = {
        {enCipherType_AES, 16, {1, 15, 3, 29, 16, 32}},
        {enCipherType_Blowfish, 32, {8, 24, 16, 8, 40}},
        {enCipherType_RC6, 32, {16, 48, 32}},
    };
    // The first AES step turns seven ff bytes and fe into seven zeros and ff, a carry through
    // seven bytes.
    const unsigned char salt[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe}; // counters near a carry
    unsigned char key[32];
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<unsigned char>(i * 5 + 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        CBlockCipher* whole = factory.Get(c.type);
        CBlockCipher* parts = second.Get(c.type);
        ASSERT_NE(whole, nullptr);
        for (CBlockCipher* cipher : {whole, parts}) {
            cipher->Init(5);
            cipher->SetIV(salt, sizeof salt);
            cipher->SetKey(key);
        }
        EXPECT_EQ(whole->GetKeyLength(), c.keyLength);
        std::string plain(96, '\0');
        for (int i = 0; i < 96; ++i)
            plain[i] = static_cast<char>(i);
        std::string a = plain, b = plain;
        whole->Encrypt(reinterpret_cast<unsigned char*>(a.data()), 96);
        int at = 0;
        for (int n : c.pieces) {
            parts->Encrypt(reinterpret_cast<unsigned char*>(b.data()) + at, n);
            at += n;
        }
        ASSERT_EQ(at, 96);
        EXPECT_EQ(kvtest::HexText(a), kvtest::HexText(b));
        EXPECT_NE(a, plain);

        // Encrypting has moved the counter on, so the cipher is set up again; otherwise decryption
        // would continue the key stream instead of starting at its beginning.
        whole->Init(5);
        whole->SetIV(salt, sizeof salt);
        whole->SetKey(key);
        whole->Decrypt(reinterpret_cast<unsigned char*>(a.data()), 96);
        EXPECT_EQ(kvtest::HexText(a), kvtest::HexText(plain));
    }
    EXPECT_EQ(factory.Get(enCipherType_3DES), nullptr);
}

namespace {

// A block built by hand around the given plaintext area (AES, password "pw",
// 8-byte salt), authenticated correctly.
CStringW HandMadeBlock(const std::string& area)
{
    std::string bytes(20 + area.size(), '\0');
    auto* b = reinterpret_cast<unsigned char*>(bytes.data());
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<unsigned char>(0x40 + i);
    CCipherFactory factory;
    CEncryptionContext context;
    EXPECT_TRUE(context.Init(factory.Get(enCipherType_AES), reinterpret_cast<const unsigned char*>("pw"), 2, b, 8, b + 8, 2));
    std::memcpy(b + 20, area.data(), area.size());
    context.Encrypt(b + 20, static_cast<int>(area.size()));
    // The code can be written only after the whole area has passed through Encrypt, which takes in
    // the plaintext as it encrypts.
    context.Done(b + 10, 10);
    CStringW text;
    QvEncodeString(b, static_cast<int>(bytes.size()), text);
    return text;
}

} // namespace

TEST(QvDecodeAndDecrypt, AuthenticBlocksWithBadContentFail)
{
    using std::string_literals::operator""s;
    // Areas of 16 bytes keep the block a multiple of 3 bytes long.
    struct Case { std::string area; bool opens; const char* values; int asserts; };
    // The s suffix keeps the zeros inside the literals. In the first row 01 02 is the filler up to
    // its zero. In the second, C3 needs a continuation byte and 28 is none, so the text is refused
    // without an assertion. The third has no end of filler and is the one that asserts.
    const Case cases[] = {
        {"\x01\x02\0values ok\0\0\0\0"s, true, "values ok", 0},
        {"\x07\0\xC3\x28 bad UTF-8\0\0"s, false, nullptr, 0},
        {"no zero byte at all!"s.substr(0, 16), false, nullptr, 1},
        {"\x01\0values fill up"s, true, "values fill up", 0}, // no zero behind the values
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area);
        ASSERT_EQ(c.area.size(), 16u);
        kvtest::AssertCapture asserts;
        CStringW out = u"keep";
        EXPECT_EQ(Decrypt(HandMadeBlock(c.area), W("pw"), enCipherType_AES, out), c.opens);
        EXPECT_EQ(Utf8(out), c.values ? c.values : "keep");
        EXPECT_EQ(asserts.Count(), c.asserts);
    }
}
