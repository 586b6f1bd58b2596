/*
 * Checks DES encryption of text and of raw buffers, the key derivation behind it and a separate
 * scramble that needs no key. Expected ciphertext is rebuilt here: one helper pads the text,
 * OpenSSL runs the cipher and another helper turns the bytes into six-bit text, so an error shared
 * by the two directions under test can't hide in a round trip. Keys are the exception, since they
 * come from QvGenerateKey itself, which the first test pins to fixed hex values. Tests that need
 * the OpenSSL peer are skipped where its DES ciphers can't be fetched; the others run regardless.
 * Random input comes from fixed seeds, so a failure can be repeated.
 */
#include "EncryptionDes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <random>
#include <string>
#include <vector>

#include "support/HexText.h"
#include "support/ZotPrint.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string ToHex(const Bytes& b)
{
    return kvtest::HexText(std::string(b.begin(), b.end()));
}

Bytes Key(const CStringW& text)
{
    Bytes key(kQvDesKeySize);
    QvGenerateKey(text, key.data());
    return key;
}

// The byte form built independently: UTF-16LE units and 1 to 4 zero units.
Bytes ByteForm(const CStringW& text)
{
    Bytes out;
    for (int i = 0; i < text.GetLength(); ++i) {
        out.push_back(static_cast<unsigned char>(text[i] & 0xFF));
        out.push_back(static_cast<unsigned char>(text[i] >> 8));
    }
    // A full group still gets four zero units, so the text always has an end mark and the result
    // is a whole number of 8-byte blocks. Three units get one zero unit (8 bytes), four units get
    // four (16 bytes) and empty text becomes one block of zeros.
    const int zeros = 4 - text.GetLength() % 4;
    out.insert(out.end(), 2 * zeros, 0);
    return out;
}

// The six-bit text encoding, written independently: character i is bits 6i
// to 6i + 5 of the bytes read as one little-endian number, plus U+0020.
CStringW SixBit(const Bytes& bytes)
{
    CStringW out;
    const size_t bits = 8 * bytes.size();
    // The last character may reach past the final byte; those bits count as zero. One block of 64
    // bits thus gives 11 characters, the last holding only 4 data bits, while 24 bytes fill
    // exactly 32 characters.
    for (size_t bit = 0; bit < bits; bit += 6) {
        unsigned v = 0;
        for (int k = 0; k < 6; ++k) {
            const size_t b = bit + k;
            if (b < bits && (bytes[b / 8] >> (b % 8)) & 1)
                v |= 1u << k;
        }
        out += static_cast<char16_t>(0x20 + v);
    }
    return out;
}

Bytes Random(std::mt19937& rng, size_t n)
{
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<unsigned char>(rng());
    return b;
}

CStringW RandomText(std::mt19937& rng, int units)
{
    CStringW s;
    // The highest unit drawn is 0x20 + 0xCFFF = 0xD01F, below the surrogates at 0xD800. A zero
    // unit would end the text early when it is decrypted.
    for (int i = 0; i < units; ++i)
        s += static_cast<char16_t>(0x20 + rng() % 0xD000);  // no zero units, no surrogates
    return s;
}

// Single and two-key triple DES from OpenSSL (legacy provider for single
// DES), in a library context of this test's own.
class OpenSslDes
{
public:
    OpenSslDes()
    {
        m_lib = OSSL_LIB_CTX_new();
        m_legacy = OSSL_PROVIDER_load(m_lib, "legacy");
        // Loading a provider explicitly stops OpenSSL from loading the default one by itself, so
        // both are loaded here. A provider that fails to load isn't reported at this point; the
        // fetches below then return null, and Available() tells.
        m_default = OSSL_PROVIDER_load(m_lib, "default");
        m_des = EVP_CIPHER_fetch(m_lib, "DES-ECB", nullptr);
        m_ede = EVP_CIPHER_fetch(m_lib, "DES-EDE-ECB", nullptr);
    }
    ~OpenSslDes()
    {
        // Ciphers go before the providers that implement them, and the context that holds
        // everything goes last.
        EVP_CIPHER_free(m_ede);
        EVP_CIPHER_free(m_des);
        OSSL_PROVIDER_unload(m_default);
        OSSL_PROVIDER_unload(m_legacy);
        OSSL_LIB_CTX_free(m_lib);
    }
    bool Available() const { return m_des != nullptr && m_ede != nullptr; }

    Bytes Des(const Bytes& key, const Bytes& data, bool encrypt) const { return Run(m_des, key, data, encrypt); }
    // EDE with K1 || K2: E_K1, D_K2, E_K1.
    Bytes Ede(const Bytes& key1, const Bytes& key2, const Bytes& data) const
    {
        Bytes key = key1;
        key.insert(key.end(), key2.begin(), key2.end());
        return Run(m_ede, key, data, true);
    }

private:
    // Runs one whole buffer through ECB. Any failing step gives an empty result, which can't match
    // the expected output of non-empty data.
    static Bytes Run(EVP_CIPHER* cipher, const Bytes& key, const Bytes& data, bool encrypt)
    {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        Bytes out(data.size() + 16);
        int n = 0;
        int tail = 0;
        // With padding off, the output is as long as the input, and the final call fails unless
        // the data is a multiple of 8 bytes. ByteForm already supplies the padding, so a second
        // one would break the comparison.
        const bool ok = ctx && EVP_CipherInit_ex2(ctx, cipher, key.data(), nullptr, encrypt ? 1 : 0, nullptr) &&
                        EVP_CIPHER_CTX_set_padding(ctx, 0) &&
                        EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())) &&
                        EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
        EVP_CIPHER_CTX_free(ctx);
        if (!ok)
            return {};
        out.resize(n + tail);
        return out;
    }

    OSSL_LIB_CTX* m_lib = nullptr;
    OSSL_PROVIDER* m_legacy = nullptr;
    OSSL_PROVIDER* m_default = nullptr;
    EVP_CIPHER* m_des = nullptr;
    EVP_CIPHER* m_ede = nullptr;
};

// Declares the peer in the test's own scope, so it stays usable after the check. GTEST_SKIP
// returns from the enclosing function, so this belongs directly in a test body and not in a
// helper.
#define KV_REQUIRE_OPENSSL_DES(var)                                                        \
    OpenSslDes var;                                                                         \
    if (!var.Available())                                                                   \
    GTEST_SKIP() << "OpenSSL's legacy provider (DES) is not installed on this machine"

} // namespace

TEST(EncryptionDesKey, SumsTheBytesOfTheFirstEightUnitsWithParity)
{
    struct Case { CStringW text; const char* key; };
    // Each key byte is the sum of a unit's two bytes with the carry dropped and bit 7 cleared; bit
    // 0 is then flipped if the count of set bits is even. For example, 'c' is 0x63 with four bits
    // set, so it becomes 0x62, while 0xD8 + 0x3D = 0x115 leaves 0x15, which is odd already.
    const Case cases[] = {
        {u"", "01 01 01 01 01 01 01 01"},
        // Units past the end count as zero, which parity turns into 0x01.
        {u"abc", "61 62 62 01 01 01 01 01"},
        // U+20AC: 0x20 + 0xAC = 0xCC, bit 7 cleared, odd already.
        {u"\u20AC", "4C 01 01 01 01 01 01 01"},
        // A surrogate pair is two units: D8 + 3D and DE + 00.
        {u"\U0001F600", "15 5E 01 01 01 01 01 01"},
        {u"password", "70 61 73 73 76 6E 73 64"},
        {u"passwordXYZ", "70 61 73 73 76 6E 73 64"},
        {u"\u00FF\u0101", "7F 02 01 01 01 01 01 01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ToHex(Key(c.text)), c.key);
    }
}

TEST(EncryptionDes, SingleAndTripleDesMatchOpenSslOverTheByteForm)
{
    KV_REQUIRE_OPENSSL_DES(peer);
    std::mt19937 rng(5103);
    // A negative chars skips the fixed length check; the comparison with the peer still covers
    // that text.
    struct Case { CStringW text; int chars; const char* what; };
    const Case cases[] = {
        {u"", 11, "empty: one block of zero units"},
        {u"abc", 11, "three units and one zero unit"},
        {u"abcd", 22, "four units get four zero units"},
        {u"Gr\u00FC\u00DFe \u20AC \U0001F600", 32, "non-ASCII units: ten units, two zero units"},
        {RandomText(rng, 4200), -1, "longer than one DES slice of 8192 bytes"},
    };
    const Bytes k1 = Key(u"built-in header key");
    const Bytes k2 = Key(u"item password");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes form = ByteForm(c.text);

        CStringW single;
        ASSERT_TRUE(QvEncryptAndEncode_1DES(c.text, single, k2.data()));
        EXPECT_EQ(single, SixBit(peer.Des(k2, form, true)));
        if (c.chars >= 0) {
            EXPECT_EQ(single.GetLength(), c.chars);
        }

        CStringW triple;
        ASSERT_TRUE(QvEncryptAndEncode_3DES(c.text, triple, k1.data(), k2.data()));
        EXPECT_EQ(triple, SixBit(peer.Ede(k1, k2, form)));

        CStringW back;
        ASSERT_TRUE(QvDecodeAndDecrypt_1DES(single, back, k2.data()));
        EXPECT_EQ(back, c.text);
        // Without this, text left by the single DES call could satisfy the next comparison.
        back.Empty();
        // The last argument, false, selects plain two-key EDE, the counterpart of the encryption
        // above. True selects the layered form, tested separately below.
        ASSERT_TRUE(QvDecodeAndDecrypt_3DES(triple, back, k1.data(), k2.data(), false));
        EXPECT_EQ(back, c.text);
    }
}

TEST(EncryptionDes, AWrongKeyDecryptsToOtherTextAndStillSucceeds)
{
    const Bytes right = Key(u"right password");
    const Bytes wrong = Key(u"wrong password");
    CStringW block;
    ASSERT_TRUE(QvEncryptAndEncode_1DES(u"secret values", block, right.data()));
    CStringW out;
    // Nothing in the block tells whether the key was right, so a caller can't use the return value
    // to detect a wrong password.
    EXPECT_TRUE(QvDecodeAndDecrypt_1DES(block, out, wrong.data()));
    EXPECT_NE(out, u"secret values");

    // Keys that agree in their first eight units are the same key.
    const Bytes alike = Key(u"right paXXXXXX");
    out.Empty();
    EXPECT_TRUE(QvDecodeAndDecrypt_1DES(block, out, alike.data()));
    EXPECT_EQ(out, u"secret values");
}

TEST(EncryptionDes, LayeredTripleDesIsThreeSingleDesRoundsThroughTheText)
{
    KV_REQUIRE_OPENSSL_DES(peer);
    const Bytes k1 = Key(u"header");
    const Bytes k2 = Key(u"password");

    // Independent glue: decode, DES, take the text up to its zero unit.
    auto decrypt = [&](const CStringW& block, const Bytes& key) {
        CStringW text;
        Bytes bytes;
        const int t = block.GetLength();
        // Rounds up twice: to 3 bytes per group of 4 characters, then to whole blocks. The 11
        // characters of a single block give 9 and then 16 bytes, so a second block of zeros is
        // decrypted too. With the right key the text ends before it, but in a layer using another
        // key its output can become part of the text, so this size affects the expected value.
        size_t n = 3 * ((t + 3) / 4);
        n = (n + 7) / 8 * 8;
        Bytes raw(n + 2, 0);
        for (int i = 0; i < t; ++i) {
            const unsigned v = (block[i] - 0x20) & 0x3F;
            for (int k = 0; k < 6; ++k) {
                const size_t bit = 6 * size_t(i) + k;
                if ((v >> k) & 1 && bit / 8 < raw.size())
                    raw[bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
            }
        }
        raw.resize(n);
        bytes = peer.Des(key, raw, false);
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const char16_t u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
            if (u == 0)
                break;
            text += u;
        }
        return text;
    };
    auto encrypt = [&](const CStringW& text, const Bytes& key) { return SixBit(peer.Des(key, ByteForm(text), true)); };

    struct Case { CStringW text; const Bytes* key1; const char* what; };
    const Case cases[] = {
        {u"stored long ago", &k1, "two keys"},
        {u"", &k1, "empty text"},
        {u"same key both ways", &k2, "one key: every layer undoes the one before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CStringW block = encrypt(c.text, *c.key1);
        // Each layer passes on text, not blocks: it is cut at the first zero unit and padded
        // afresh before the next round. The result therefore differs in general from EDE over the
        // same blocks.
        const CStringW expected = decrypt(encrypt(decrypt(block, *c.key1), k2), *c.key1);
        CStringW out;
        ASSERT_TRUE(QvDecodeAndDecrypt_3DES(block, out, c.key1->data(), k2.data(), true));
        EXPECT_EQ(out, expected);
        // With one key the layers cancel out, so the result can also be checked against the plain
        // text, without relying on the glue above.
        if (c.key1 == &k2) {
            EXPECT_EQ(out, c.text);
        }
    }
}

TEST(EncryptionDes, BinaryFormsSliceLongBuffersAndRefuseBadLengths)
{
    KV_REQUIRE_OPENSSL_DES(peer);
    std::mt19937 rng(8192);
    const Bytes key = Key(u"bin key");
    // The lengths sit around the slice size: none, one block, exactly one slice, one slice plus a
    // block, and two slices plus 3616 bytes. ECB blocks are independent, so slicing must give the
    // same bytes as the peer's single pass.
    for (size_t len : {size_t(0), size_t(8), size_t(8192), size_t(8200), size_t(20000)}) {
        SCOPED_TRACE(len);
        const Bytes data = Random(rng, len);
        Bytes buf = data;
        ASSERT_TRUE(QvEncryptBin(buf.data(), static_cast<int>(len), key.data()));
        EXPECT_EQ(buf, peer.Des(key, data, true));
        ASSERT_TRUE(QvDecryptBin(buf.data(), static_cast<int>(len), key.data()));
        EXPECT_EQ(buf, data);
    }

    struct Bad { int len; bool nullKey; const char* what; };
    // The 8196 case has a valid first slice, so an unchanged buffer shows that the length is
    // checked before any slice is processed. -8 is a multiple of 8 and needs a check of its own.
    const Bad bad[] = {
        {12, false, "not a multiple of 8"},
        {8196, false, "a long buffer whose last slice is short"},
        {-8, false, "a negative length"},
        {16, true, "no key"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        const Bytes data(8200, 0x5C);
        Bytes buf = data;
        const unsigned char* k = b.nullKey ? nullptr : key.data();
        EXPECT_FALSE(QvEncryptBin(buf.data(), b.len, k));
        EXPECT_FALSE(QvDecryptBin(buf.data(), b.len, k));
        EXPECT_EQ(buf, data);
    }
    CStringW out = u"kept";
    EXPECT_FALSE(QvEncryptAndEncode_1DES(u"x", out, nullptr));
    EXPECT_FALSE(QvDecodeAndDecrypt_3DES(u"xxxxxxxxxxx", out, key.data(), nullptr, false));
    EXPECT_EQ(out, u"kept");
}

TEST(EncryptionDesScramble, RoundTripsEveryUnitInThreeCharactersOfAt)
{
    CStringW all;
    // Steps of 97 sample 676 units from 1 to 65476, surrogates included; the top value 0xFFFF is
    // covered by edges.
    for (unsigned u = 1; u <= 0xFFFF; u += 97)
        all += static_cast<char16_t>(u);
    CStringW edges;
    edges += char16_t(0xFFFF);
    edges += char16_t(0xD800);  // a lone surrogate is just a unit here
    // The explicit length keeps the zero unit inside the string. Unlike the DES text form, the
    // scramble must not stop at it.
    const CStringW texts[] = {u"", u"https://example.com/login", u"Gr\u00FC\u00DFe \U0001F600",
                              CStringW(u"a\0b", 3), edges, all};
    for (const auto& text : texts) {
        SCOPED_TRACE(text.GetLength());
        const CStringW scrambled = QvSimpleProtectString(text);
        // Characters from 0x40 to 0x7F carry six bits each, so three of them hold 18 bits, enough
        // for one 16-bit unit.
        ASSERT_EQ(scrambled.GetLength(), 3 * text.GetLength());
        for (int i = 0; i < scrambled.GetLength(); ++i) {
            ASSERT_GE(scrambled[i], 0x40);
            ASSERT_LE(scrambled[i], 0x7F);
        }
        if (!text.IsEmpty()) {
            EXPECT_NE(scrambled, text);
        }
        // Starts non-empty so that the empty text case proves the output is really overwritten.
        CStringW back = u"not yet";
        ASSERT_TRUE(QvSimpleUnprotectString(scrambled, back));
        EXPECT_EQ(back, text);
    }
}

TEST(EncryptionDesScramble, RefusesMalformedTextAndKeepsTheOutput)
{
    const CStringW good = QvSimpleProtectString(u"ab");
    struct Case { CStringW in; const char* what; };
    // The last three inputs have a valid length, so only the character check can refuse them.
    // U+0140 has the low byte 0x40, which would pass if the unit were narrowed before its range is
    // tested.
    const Case cases[] = {
        {u"@@@@", "length not a multiple of 3"},
        {good.Left(5), "a cut group"},
        {u"@@?", "a character below U+0040"},
        {CStringW(u"@@\u0080"), "a character above U+007F"},
        {CStringW(u"\u0140@@"), "a wide character whose low bits look right"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CStringW out = u"kept";
        EXPECT_FALSE(QvSimpleUnprotectString(c.in, out));
        EXPECT_EQ(out, u"kept");
    }
}
