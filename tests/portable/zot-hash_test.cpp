#include "zot-hash.h"

#include "support/HexText.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kvtest::Lines;

std::string RandomBytes(std::mt19937& rng, size_t n)
{
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng() & 0xFF);
    return s;
}

const unsigned char* Bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string ToHex(const std::string& s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Hex text of a list of byte strings, one per line, for feeding python.
std::string HexLines(const std::vector<std::string>& items)
{
    std::string out;
    for (const auto& item : items)
        out += ToHex(item) + "\n";
    return out;
}

std::string Str(const CStringA& s)
{
    return std::string(s.GetString(), size_t(s.GetLength()));
}

// Sizes around the MD5 block (64) and padding (56) limits and the base64
// group (3) and line (57 bytes) limits.
const size_t kSizes[] = {0, 1, 2, 3, 4, 55, 56, 57, 58, 63, 64, 65, 113, 114, 1000, 4099, 70001};

} // namespace

// ---- MD5 ----------------------------------------------------------------------

TEST(ZotMd5, MatchesRfc1321Suite)
{
    struct Case { const char* in; const char* md5; };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const unsigned n = unsigned(std::strlen(c.in));
        EXPECT_EQ(XwMd5HashAsHexStr(CStringA(c.in)), CStringA(c.md5));
        EXPECT_EQ(XwMd5HashAsHexStr2(reinterpret_cast<const unsigned char*>(c.in), n), CStringA(c.md5));
        EXPECT_EQ(QvGetMD5Hash(reinterpret_cast<const unsigned char*>(c.in), int(n)), CStringW(c.md5));

        unsigned char digest[kZotMd5Size];
        CStringW errText;
        ASSERT_TRUE(XwMd5HashAsBin(reinterpret_cast<const unsigned char*>(c.in), n, digest, errText));
        EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(digest), sizeof digest)), c.md5);
    }
}

TEST(ZotMd5, NullDataOfNoBytesIsTheEmptyDigestAndNegativeCountIsEmpty)
{
    EXPECT_EQ(XwMd5HashAsHexStr2(nullptr, 0), CStringA("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(QvGetMD5Hash(reinterpret_cast<const unsigned char*>("abc"), -1), CStringW());
    // Zero bytes inside the data are hashed like any other.
    EXPECT_EQ(XwMd5HashAsHexStr(CStringA("a\0b", 3)), CStringA("70350f6027bce3713f6b76473084309b"));
}

TEST(ZotMd5, MatchesMd5sumOnRandomFiles)
{
    KV_REQUIRE_PEER(md5sum, "md5sum");
    std::mt19937 rng(1321);
    for (size_t n : kSizes) {
        SCOPED_TRACE(n);
        const std::string data = RandomBytes(rng, n);
        std::string out;
        ASSERT_EQ(kvtest::RunPeer({md5sum, "-"}, data, out), 0);
        EXPECT_EQ(Str(XwMd5HashAsHexStr2(Bytes(data), unsigned(n))), out.substr(0, 32));
    }
}

// ---- base64 -------------------------------------------------------------------

TEST(ZotBase64, EncodesRfc4648VectorsInBothAlphabets)
{
    struct Case { const char* in; const char* standard; const char* urlSafe; };
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8=", "-_8"},
        {"\xFB\xEF\xBE", "++++", "----"},
        {"\xFF\xFF\xFF", "////", "____"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ZotBase64Encode(CStringA(c.in), false), CStringA(c.standard));
        EXPECT_EQ(ZotBase64Encode(CStringA(c.in), true), CStringA(c.urlSafe));
        EXPECT_EQ(ZotBase64Decode8(CStringA(c.standard)), CStringA(c.in));
        EXPECT_EQ(ZotBase64Decode8(CStringA(c.urlSafe)), CStringA(c.in));
    }
}

TEST(ZotBase64, MatchesPythonBase64OnRandomData)
{
    KV_REQUIRE_PEER(python, "python3");
    std::mt19937 rng(4648);
    std::vector<std::string> inputs;
    for (size_t n : kSizes)
        if (n <= 4099)
            inputs.push_back(RandomBytes(rng, n));
    const std::string script =
        "import base64, sys\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    b = bytes.fromhex(line)\n"
        "    print(base64.b64encode(b).decode())\n"
        "    print(base64.urlsafe_b64encode(b).decode().rstrip('='))\n"
        "    print(base64.encodebytes(b).decode().rstrip('\\n').replace('\\n', '|'))\n";
    std::string out;
    ASSERT_EQ(kvtest::RunPython(script, HexLines(inputs), out), 0);
    const auto lines = Lines(out);
    ASSERT_EQ(lines.size(), inputs.size() * 3);
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& in = inputs[i];
        SCOPED_TRACE(in.size());
        const CStringA standard = ZotBase64EncodeBinary(Bytes(in), int(in.size()), false);
        const CStringA urlSafe = ZotBase64EncodeBinary(Bytes(in), int(in.size()), true);
        EXPECT_EQ(Str(standard), lines[3 * i]);
        EXPECT_EQ(Str(urlSafe), lines[3 * i + 1]);

        // The line-broken form: python ends lines with LF and after the last
        // one too; ours ends them with CR LF and not after the last.
        std::vector<char> broken(size_t(Base64EncodeGetRequiredLength(int(in.size()), 0)) + 1);
        int length = int(broken.size()) - 1;
        ASSERT_TRUE(Base64Encode(Bytes(in), int(in.size()), broken.data(), &length, 0));
        std::string multiLine(broken.data(), size_t(length));
        for (size_t at; (at = multiLine.find("\r\n")) != std::string::npos;)
            multiLine.replace(at, 2, "|");
        EXPECT_EQ(multiLine, lines[3 * i + 2]);

        // Every form decodes back to the bytes.
        for (const CStringA& text : {standard, urlSafe, CStringA(broken.data(), length)}) {
            ZOT::CZotArray<unsigned char> decoded;
            ASSERT_TRUE(ZotBase64DecodeBinary(text, decoded));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.GetData()), decoded.GetSize()), in);
        }
    }
}

TEST(ZotBase64, BreaksLinesAfter76CharactersButNotAtTheEnd)
{
    struct Case { int n; const char* shape; };
    // "76" a full line, "|" a CR LF, "4" the last group.
    const Case cases[] = {{57, "76"}, {58, "76|4"}, {114, "76|76"}, {115, "76|76|4"}, {3, "4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const std::string data(size_t(c.n), 'x');
        std::vector<char> out(size_t(Base64EncodeGetRequiredLength(c.n, 0)));
        int length = int(out.size());
        ASSERT_TRUE(Base64Encode(Bytes(data), c.n, out.data(), &length, 0));
        std::string shape;
        int run = 0;
        for (int i = 0; i < length; ++i) {
            if (out[size_t(i)] == '\r') {
                ASSERT_EQ(out[size_t(i) + 1], '\n');
                shape += std::to_string(run) + "|";
                run = 0;
                ++i;
            } else {
                ++run;
            }
        }
        shape += std::to_string(run);
        EXPECT_EQ(shape, c.shape);
    }
}

TEST(ZotBase64, RequiredLengthIsEnoughForEveryFlagCombination)
{
    std::string data(400, '\xA5');
    for (unsigned flags = 0; flags < 8; ++flags) {
        for (int n = 0; n <= 400; ++n) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << " n " << n);
            const int required = Base64EncodeGetRequiredLength(n, flags);
            std::vector<char> out(size_t(required) + 8, '#');
            int length = required;
            ASSERT_TRUE(Base64Encode(Bytes(data), n, out.data(), &length, flags));
            ASSERT_LE(length, required);
            EXPECT_EQ(out[size_t(required)], '#');
            const int groups = n / 3, rest = n % 3;
            int chars = groups * 4 + (rest ? ((flags & kZotBase64NoPad) ? rest + 1 : 4) : 0);
            if (!(flags & kZotBase64NoCrLf) && chars > 76)
                chars += (chars - 1) / 76 * 2;
            EXPECT_EQ(length, chars);
        }
    }
}

TEST(ZotBase64, EncoderRefusesNullArgumentsAndSmallBuffers)
{
    char out[16];
    int length = sizeof out;
    const unsigned char data[3] = {1, 2, 3};
    EXPECT_FALSE(Base64Encode(nullptr, 3, out, &length, 0));
    EXPECT_FALSE(Base64Encode(data, 3, nullptr, &length, 0));
    EXPECT_FALSE(Base64Encode(data, 3, out, nullptr, 0));
    length = Base64EncodeGetRequiredLength(3, kZotBase64NoCrLf) - 1;
    EXPECT_FALSE(Base64Encode(data, 3, out, &length, kZotBase64NoCrLf));
    // A length whose encoding cannot be counted in an int is refused.
    EXPECT_EQ(Base64EncodeGetRequiredLength(0x7FFFFFFF, 0), 0x7FFFFFFF);
}

TEST(ZotBase64, DecoderIsLenient)
{
    struct Case { const char* text; const char* hex; };
    const Case cases[] = {
        {"QQ==", "41"},
        {"QQ =QQ", "4141"},        // "=" ends a group, so pieces may follow
        {"QQ==QQ==", "4141"},
        {"Q", ""},                 // one character gives no byte
        {"QUJD\r\nREVG", "414243444546"},
        {" Q U\tJ D ", "414243"},
        {"+/8=", "fbff"},
        {"-_8", "fbff"},
        {"+_-/", "fbffbf"},        // the alphabets mix freely
        {"==QUJD", "414243"},
        {"!!!", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char out[32];
        int length = sizeof out;
        const bool ok = Base64Decode(c.text, int(std::strlen(c.text)), out, &length);
        EXPECT_TRUE(ok);
        EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(out), size_t(length))), c.hex);
    }
}

TEST(ZotBase64, DecoderMeasuresAndStopsAtCapacityAndCount)
{
    const char* text = "Zm9vYmFy"; // foobar
    int length = 0;
    EXPECT_FALSE(Base64Decode(text, 8, nullptr, &length));
    EXPECT_EQ(length, 6);

    // Too small: what fits is written, the full length is still reported.
    unsigned char out[8] = {};
    length = 4;
    EXPECT_FALSE(Base64Decode(text, 8, out, &length));
    EXPECT_EQ(length, 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), std::string("foob\0", 5));

    // The count ends the text, as does a NUL.
    length = sizeof out;
    EXPECT_TRUE(Base64Decode(text, 4, out, &length));
    EXPECT_EQ(length, 3);
    length = sizeof out;
    EXPECT_TRUE(Base64Decode("Zm9v\0YmFy", 9, out, &length));
    EXPECT_EQ(length, 3);

    EXPECT_FALSE(Base64Decode(nullptr, 4, out, &length));
    EXPECT_FALSE(Base64Decode(text, 8, out, nullptr));
}

TEST(ZotBase64, WholeStringDecodersKeepZeroBytesAndAcceptEmptyText)
{
    ZOT::CZotArray<unsigned char> bytes;
    bytes.SetSize(3);
    EXPECT_TRUE(ZotBase64DecodeBinary(CStringA(), bytes));
    EXPECT_EQ(bytes.GetSize(), 0u);
    EXPECT_TRUE(ZotBase64DecodeBinary(CStringA("AAEA"), bytes));
    ASSERT_EQ(bytes.GetSize(), 3u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[2], 0);

    EXPECT_EQ(ZotBase64Decode8(CStringA("AAEA")), CStringA("\0\1\0", 3));
    EXPECT_EQ(ZotBase64Decode8(CStringA("")), CStringA());
}

TEST(ZotBase64, CharacterValuesAndTables)
{
    struct Case { unsigned ch; int value; };
    const Case cases[] = {{'A', 0}, {'Z', 25}, {'a', 26}, {'z', 51}, {'0', 52}, {'9', 61}, {'+', 62}, {'-', 62},
                          {'/', 63},  {'_', 63},  {'=', -1}, {' ', -1}, {0, -1},   {0xC1, -1}, {0x141, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ch);
        EXPECT_EQ(DecodeBase64Char(c.ch), c.value);
    }
    for (unsigned flags : {0u, kZotBase64UrlSafe}) {
        const char* table = GetBase64EncodingTable(flags);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(DecodeBase64Char(static_cast<unsigned char>(table[i])), i);
    }
    EXPECT_EQ(std::string(GetBase64EncodingTable(0) + 62, 2), "+/");
    EXPECT_EQ(std::string(GetBase64EncodingTable(kZotBase64UrlSafe) + 62, 2), "-_");
}

// ---- checksums ----------------------------------------------------------------

TEST(ZotCrc, CheckValues)
{
    const auto* digits = reinterpret_cast<const unsigned char*>("123456789");
    EXPECT_EQ(ZotCrc32(digits, 9), 0xCBF43926u);
    EXPECT_EQ(ZotCrc32(digits, 0), 0u);
    EXPECT_EQ(ZotCrc32(ZotCrc32(digits, 4), digits + 4, 5), 0xCBF43926u);

    EXPECT_EQ(crc16_update_block(digits, 9, 0), 0xBB3D);
    EXPECT_EQ(crc16_update_block("A", 1, 0), 0x30C0);
    EXPECT_EQ(crc16_update_block(digits, 0, 0x1234), 0x1234);
    EXPECT_EQ(crc16_update_block(digits + 3, 6, crc16_update_block(digits, 3, 0)), 0xBB3D);
}

TEST(ZotCrc, Crc32MatchesPythonZlib)
{
    KV_REQUIRE_PEER(python, "python3");
    std::mt19937 rng(32);
    std::vector<std::string> inputs;
    for (size_t n : kSizes)
        inputs.push_back(RandomBytes(rng, n));
    const std::string script =
        "import sys, zlib\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    b = bytes.fromhex(line)\n"
        "    print(zlib.crc32(b), zlib.crc32(b[len(b)//2:], 0x12345678))\n";
    std::string out;
    ASSERT_EQ(kvtest::RunPython(script, HexLines(inputs), out), 0);
    const auto lines = Lines(out);
    ASSERT_EQ(lines.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& in = inputs[i];
        SCOPED_TRACE(in.size());
        const size_t half = in.size() / 2;
        std::ostringstream ours;
        ours << ZotCrc32(Bytes(in), in.size()) << ' ' << ZotCrc32(0x12345678u, Bytes(in) + half, in.size() - half);
        EXPECT_EQ(ours.str(), lines[i]);
    }
}

TEST(ZotSalt, FillsEightFreshBytes)
{
    unsigned char a[8] = {}, b[8] = {};
    ZotGenSalt8(a);
    ZotGenSalt8(b);
    // 2^-64 chance of a false failure.
    EXPECT_NE(std::memcmp(a, b, 8), 0);
}
