#include "zot-string-num.h"

#include "support/HexText.h"
#include "support/Peer.h"

#include <gtest/gtest.h>

#include "support/ZotPrint.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kvtest::Lines;

std::string Text(const CStringW& s)
{
    return kvtest::Printable(s);
}

std::string Text(const char16_t* s)
{
    return Text(CStringW(s));
}

std::string Text(const CStringA& s)
{
    return std::string(s.GetString(), size_t(s.GetLength()));
}

} // namespace

// ---- integers and floats to text ------------------------------------------------

TEST(ZotStringNum, IntegerTextsArePlainDecimal)
{
    struct Case { int value; const char* text; };
    const Case ints[] = {{0, "0"}, {-1, "-1"}, {42, "42"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const auto& c : ints) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text(QvIntToString(c.value)), c.text);
        EXPECT_EQ(Text(ZotIntToStringA(c.value)), c.text);
    }

    struct Case64 { int64_t value; const char* text; };
    const Case64 counts[] = {{1234567, "1234567"}, {0, "0"}, {-5, "-5"}, {INT64_MAX, "9223372036854775807"},
                             {INT64_MIN, "-9223372036854775808"}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text(Count64ToStringThou3(c.value)), c.text);
    }
    EXPECT_EQ(Text(Count32ToStringThou3(1234567)), "1234567");
    EXPECT_EQ(Text(Count32ToStringThou3(UINT32_MAX)), "4294967295");

    struct CaseF { float value; const char* text; };
    const CaseF floats[] = {{0.0f, "0.0"}, {2.5f, "2.5"}, {1023.0f, "1023.0"}, {-5.0f, "-5.0"}, {0.06f, "0.1"}};
    for (const auto& c : floats) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text(CountFloatToStringThou3(c.value)), c.text);
    }
}

TEST(ZotStringNum, ByteSizesUse1024AndOneDecimal)
{
    struct Case { int64_t value; const char* text; };
    const Case cases[] = {
        {0, "0.0"},
        {-5, "-5.0"},
        {1023, "1023.0"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"},
        {5 * 1073741824LL, "5.0 GB"},
        {-1073741824LL * 3, "-3221225472.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Text(Count64ToStringKMG(c.value)), c.text);
        EXPECT_EQ(Text(XwFormatByteSize(c.value)), c.text);
    }
}

TEST(ZotStringNum, CountsShortenBy1000)
{
    struct Case { uint32_t value; const char* text; };
    const Case cases[] = {{0, "0"},           {9999, "9999"},       {10000, "10K"},  {10999, "10K"},
                          {9999999, "9999K"}, {10000000, "10M"},    {12345678, "12M"}, {UINT32_MAX, "4294M"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Text(Count32ToStringKM(c.value)), c.text);
    }
}

TEST(ZotStringNum, FloatTextCutsTheFraction)
{
    struct Case { double value; unsigned digits; const char* text; };
    const Case cases[] = {
        {0.1, 14, "0.1"},
        {100, 14, "100.0"},
        {1.0 / 3, 14, "0.33333333333333"}, // cut, not rounded
        {2.0 / 3, 14, "0.66666666666666"},
        {1e20, 14, "1.0e+20"},
        {1.5, 14, "1.5"},
        {2, 14, "2.0"},
        {0, 14, "0.0"},
        {-0.0, 14, "-0.0"},
        {-2.25, 14, "-2.25"},
        {1e-5, 14, "1.0e-05"},
        {1.25e-7, 14, "1.25e-07"},
        {123456789012345678.0, 14, "1.23456789012345e+17"},
        {1.75, 0, "1.0"},
        {3.14159, 2, "3.14"},
        {3.10159, 2, "3.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text(ZotFloatToString(c.value, c.digits)), c.text);
    }
}

TEST(ZotStringNum, FloatTextMatchesPython)
{
    KV_REQUIRE_PEER(python, "python3");
    const double values[] = {0.1,      0.5,          1.0 / 3,         2.0 / 3,       100,         1e15,
                             1e16,     1e17,         123.456,         -987654.321,   6.02214076e23, 1.602e-19,
                             5e-324,   1.7976931348623157e308, 0.000123, 9.999999999999999e22, 4503599627370496.5,
                             -1e-300,  299792458,    3.141592653589793, 2.718281828459045, 0.30000000000000004};
    const unsigned digitCounts[] = {14, 3, 0, 20};
    std::string input;
    for (double v : values) {
        char line[64];
        snprintf(line, sizeof line, "%a\n", v);
        input += line;
    }
    // The same steps in Python over Python's own "%#.16g" rendering.
    const std::string script = R"PY(
import sys, re
for line in sys.stdin.read().split():
    s = '%#.16g' % float.fromhex(line)
    out = []
    for digits in (14, 3, 0, 20):
        m = re.match(r'^(.*\.)(\d*)(.*)$', s)
        frac = m.group(2)[:digits].rstrip('0') or '0'
        out.append(m.group(1) + frac + m.group(3))
    print('|'.join(out))
)PY";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, input, output), 0);
    const auto lines = Lines(output);
    ASSERT_EQ(lines.size(), std::size(values));
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> expected;
        std::istringstream in(lines[i]);
        std::string item;
        while (std::getline(in, item, '|'))
            expected.push_back(item);
        ASSERT_EQ(expected.size(), std::size(digitCounts));
        for (size_t d = 0; d < expected.size(); ++d) {
            SCOPED_TRACE(lines[i] + " digits " + std::to_string(digitCounts[d]));
            EXPECT_EQ(Text(ZotFloatToString(values[i], digitCounts[d])), expected[d]);
        }
    }
}

// ---- size texts -------------------------------------------------------------------

TEST(ZotStringNum, SizeTextsReadWithKAndM)
{
    constexpr int64_t kBad = INT64_MAX;
    struct Case { const char16_t* text; int64_t value; };
    const Case cases[] = {
        {u"", 0},
        {u"0", 0},
        {u"12", 12},
        {u"10K", 10240},
        {u"10k", 10240},
        {u"2m", 2097152},
        {u"2M", 2097152},
        {u"K", 0},
        {u"1K0", kBad},
        {u"1 0", kBad},
        {u" 1", kBad},
        {u"-1", kBad},
        {u"+1", kBad},
        {u"1G", kBad},
        {u"1KK", kBad},
        {u"1.5K", kBad},
        // Values that do not fit read as malformed instead of wrapping.
        {u"9223372036854775806", 9223372036854775806LL},
        {u"9223372036854775808", kBad},
        {u"18446744073709551626", kBad},
        {u"9007199254740991K", 9223372036854774784LL},
        {u"9007199254740992K", kBad},
        {u"8796093022207M", 9223372036853727232LL},
        {u"8796093022208M", kBad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Text(c.text));
        EXPECT_EQ(StringKMtoCount64(c.text), c.value);
    }
}

TEST(ZotStringNum, SizeRangesNeedOneComma)
{
    struct Case {
        const char16_t* text;
        bool ok;
        int64_t low, high; // -1: not written
        const char* errText;
    };
    const Case cases[] = {
        {u",100K", true, 0, 102400, ""},
        {u"1K,", true, 1024, 0, ""},
        {u"5,7m", true, 5, 7340032, ""},
        {u",", true, 0, 0, ""},
        {u"100", false, -1, -1, "no comma in size range: 100"},
        {u"1,2,3", false, -1, -1, "more than one comma in size range: 1,2,3"},
        {u"x,5", false, INT64_MAX, -1, "first size bad in range: x"},
        {u"5,1 0", false, 5, INT64_MAX, "second size bad in range: 1 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Text(c.text));
        int64_t low = -1, high = -1;
        CStringW errText;
        EXPECT_EQ(StringToCountRange64(c.text, low, high, errText), c.ok);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(Text(errText), c.errText);
    }
}

// ---- strict parsers ---------------------------------------------------------------

TEST(ZotStringNum, ParseInt32IsStrict)
{
    struct Case { const char* text; bool ok; int value; };
    const Case cases[] = {
        {"-42", true, -42},
        {"12 abc", true, 12},
        {"12\nrest", true, 12},
        {"", true, 0},
        {"-", true, 0},
        {" 5", true, 0},
        {"0", true, 0},
        {"-0", true, 0},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"12a", false, 0},
        {"12\t", false, 0},
        {"+1", false, 0},
        {"--1", false, 0},
        {"1-", false, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"4294967296", false, 0}, // would wrap to 0
        {"99999999999999999999 ", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int out = 77;
        ZotTermErr err;
        CStringW errText;
        EXPECT_EQ(XwParseInt32(c.text, "count", out, err, errText), c.ok);
        EXPECT_EQ(out, c.value);
        if (c.ok) {
            EXPECT_TRUE(err == ZotErrNone);
            EXPECT_TRUE(errText.IsEmpty());
        } else {
            EXPECT_TRUE(err == ZotErrGeneral);
            EXPECT_EQ(Text(errText), std::string("bad Int32(A) number in count: ") + c.text);
        }
    }
}

TEST(ZotStringNum, Parse64BitIsStrict)
{
    struct Case { const char* text; bool ok; int64_t value; };
    const Case signedCases[] = {
        {"-9000000000", true, -9000000000LL},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"18446744073709551616", false, 0}, // would wrap to 0
        {"7 x", true, 7},
        {"7x", false, 0},
        {"-", true, 0},
    };
    for (const auto& c : signedCases) {
        SCOPED_TRACE(c.text);
        int64_t out = 77;
        ZotTermErr err;
        CStringW errText;
        EXPECT_EQ(XwParseInt64(c.text, "size", out, err, errText), c.ok);
        EXPECT_EQ(out, c.value);
        EXPECT_EQ(err == ZotErrGeneral, !c.ok);
        EXPECT_EQ(Text(errText), c.ok ? "" : std::string("bad Int64(A) number in size: ") + c.text);
    }

    struct UCase { const char* text; bool ok; uint64_t value; };
    const UCase unsignedCases[] = {
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"36893488147419103232", false, 0}, // 2^65, would wrap to 0
        {"0", true, 0},
        {"", true, 0},
        {"-1", false, 0},
        {"-", false, 0},
        {"42\n", true, 42},
    };
    for (const auto& c : unsignedCases) {
        SCOPED_TRACE(c.text);
        uint64_t out = 77;
        ZotTermErr err;
        CStringW errText;
        EXPECT_EQ(XwParseUInt64(c.text, "getcontentlength", out, err, errText), c.ok);
        EXPECT_EQ(out, c.value);
        EXPECT_EQ(err == ZotErrGeneral, !c.ok);
        EXPECT_EQ(Text(errText), c.ok ? "" : std::string("bad UInt64(A) number in getcontentlength: ") + c.text);
    }
}

TEST(ZotStringNum, ParsersAcceptExactlyTheRangesPythonGives)
{
    KV_REQUIRE_PEER(python, "python3");
    // Each line: the text, then whether it fits int32, int64 and uint64.
    const std::string script = R"PY(
ranges = [(-2**31, 2**31 - 1), (-2**63, 2**63 - 1), (0, 2**64 - 1)]
edges = set()
for lo, hi in ranges:
    for v in (lo, hi):
        edges.update((v - 1, v, v + 1))
edges.update((2**64, 10**19, 10**20, 2**32))
for v in sorted(edges):
    print(v, *(int(lo <= v <= hi) for lo, hi in ranges))
)PY";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, "", output), 0);
    const auto lines = Lines(output);
    ASSERT_GT(lines.size(), 15u);
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        std::istringstream in(line);
        std::string text;
        int fits32, fits64, fitsU64;
        ASSERT_TRUE(in >> text >> fits32 >> fits64 >> fitsU64);
        ZotTermErr err;
        CStringW errText;
        int v32;
        int64_t v64;
        uint64_t vu64;
        ASSERT_EQ(XwParseInt32(text.c_str(), "v", v32, err, errText), fits32 == 1);
        ASSERT_EQ(XwParseInt64(text.c_str(), "v", v64, err, errText), fits64 == 1);
        ASSERT_EQ(XwParseUInt64(text.c_str(), "v", vu64, err, errText), fitsU64 == 1);
        if (fits32) {
            EXPECT_EQ(std::to_string(v32), text);
        }
        if (fits64) {
            EXPECT_EQ(std::to_string(v64), text);
        }
        if (fitsU64) {
            EXPECT_EQ(std::to_string(vu64), text);
        }
    }
}

// ---- digit runs --------------------------------------------------------------------

TEST(ZotStringNum, DecimalDigitRuns)
{
    struct IsCase { const char16_t* text; int n; bool result; };
    const IsCase isCases[] = {{u"123", 3, true}, {u"12a", 3, false}, {u"12a", 2, true}, {u"1", 2, false},
                              {u"x", 0, true},   {u"x", -1, true},   {u"\u0661", 1, false}};
    for (const auto& c : isCases) {
        SCOPED_TRACE(Text(c.text) + " n=" + std::to_string(c.n));
        EXPECT_EQ(IsDecNumber(c.text, c.n), c.result);
    }

    struct GetCase { const char* text; int n; bool ok; unsigned value; int end; };
    const GetCase getCases[] = {
        {"123x", -1, true, 123, 3},
        {"12345", 3, true, 123, 3},
        {"x1", -1, false, 0, 0},
        {"12", 0, false, 0, 0},
        {"", -1, false, 0, 0},
        {"4294967295", -1, true, 4294967295u, 10},
        {"4294967296", -1, true, 0, 10}, // modulo 2^32
        {"12\xB3", -1, true, 12, 2},     // bytes 80 to FF are no digits
    };
    for (const auto& c : getCases) {
        SCOPED_TRACE(std::string(c.text) + " n=" + std::to_string(c.n));
        unsigned value = 77;
        const char* endA = nullptr;
        EXPECT_EQ(GetDecNumberA(c.text, c.n, value, &endA), c.ok);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(endA - c.text, c.end);

        const CStringW wide(c.text);
        const char16_t* endW = nullptr;
        value = 77;
        EXPECT_EQ(GetDecNumber(wide, c.n, value, &endW), c.ok);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(endW - wide.GetString(), c.end);
        EXPECT_EQ(GetDecNumber(wide, c.n, value, nullptr), c.ok);
    }
}

TEST(ZotStringNum, HexDigitRuns)
{
    struct IsCase { const char16_t* text; int n; bool result; };
    const IsCase isCases[] = {{u"09afAF", 6, true}, {u"1fg", 3, false}, {u"1fg", 2, true},
                              {u"1", 2, false},     {u"g", 0, true},    {u"\uFF21", 1, false}};
    for (const auto& c : isCases) {
        SCOPED_TRACE(Text(c.text) + " n=" + std::to_string(c.n));
        EXPECT_EQ(IsHexNumber(c.text, c.n), c.result);
        std::u16string writable(c.text);
        EXPECT_EQ(IsHexNumber(writable.data(), c.n), c.result);
    }

    struct GetCase { const char16_t* text; int index; int n; bool ok; unsigned value; int end; };
    const GetCase getCases[] = {
        {u"1fZ", 0, -1, true, 0x1F, 2},
        {u"ffffffff", 0, -1, true, 0xFFFFFFFFu, 8},
        {u"123456789", 0, -1, true, 0x23456789u, 9}, // modulo 2^32
        {u"abc", 1, 1, true, 0xB, 2},
        {u"abc", 1, 0, false, 0, 1},
        {u"x1", 0, -1, false, 0, 0},
        {u"x1", 1, -1, true, 1, 2},
        {u"ab", 2, -1, false, 0, 2}, // the terminator stops it
        {u"ab", 3, -1, false, 0, 3}, // outside the text
        {u"ab", -1, -1, false, 0, -1},
    };
    for (const auto& c : getCases) {
        SCOPED_TRACE(Text(c.text) + " from " + std::to_string(c.index));
        unsigned value = 77;
        int end = 77;
        EXPECT_EQ(GetHexNumber(c.text, c.index, c.n, value, &end), c.ok);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(GetHexNumber(c.text, c.index, c.n, value, nullptr), c.ok);
    }
}

// ---- bytes and identifiers ----------------------------------------------------------

TEST(ZotStringNum, ByteArraysToHex)
{
    const unsigned char bytes[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x00, 0xFF};
    const int n = int(sizeof bytes);
    EXPECT_EQ(Text(ZotByteArrayToHexStr(bytes, n, false)), "0123456789ABCDEF00FF");
    EXPECT_EQ(Text(ZotByteArrayToHexStr(bytes, n, true)), "0123456789abcdef00ff");
    EXPECT_EQ(Text(ZotByteArrayToHexStrA(bytes, n, false)), "0123456789ABCDEF00FF");
    EXPECT_EQ(Text(ZotByteArrayToHexStrA(bytes, n, true)), "0123456789abcdef00ff");
    EXPECT_EQ(Text(ZotByteArrayToHexStrLowerA(bytes, n)), "0123456789abcdef00ff");
    EXPECT_EQ(Text(ZotByteArrayToHexStrLowerA(bytes, 1)), "01");
    EXPECT_TRUE(ZotByteArrayToHexStr(bytes, 0, false).IsEmpty());
    EXPECT_TRUE(ZotByteArrayToHexStrA(nullptr, 4, false).IsEmpty());
    EXPECT_TRUE(ZotByteArrayToHexStrLowerA(bytes, -1).IsEmpty());
}

TEST(ZotStringNum, GuidText)
{
    struct Case { _GUID guid; const char* text; };
    const Case cases[] = {
        {{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}}, "{12345678-9ABC-DEF0-0102-030405060708}"},
        {{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, "{00000000-0000-0000-0000-000000000000}"},
        {{0xFFFFFFFF, 0xabcd, 0x000a, {0xFF, 0xfe, 0x10, 0, 0, 0, 0, 0xA0}}, "{FFFFFFFF-ABCD-000A-FFFE-1000000000A0}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text(XwGUIDtoString(c.guid)), c.text);
    }
}

TEST(ZotStringNum, RandomStringsAreUpperHexAndDiffer)
{
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string s = Text(XwGenerateRandomString());
        SCOPED_TRACE(s);
        EXPECT_GE(s.size(), 2u);
        EXPECT_LE(s.size(), 16u);
        EXPECT_EQ(s.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        seen.insert(s);
    }
    // 64 random bits each: a repeat among 20 would mean the values are not random.
    EXPECT_EQ(seen.size(), 20u);
}

// ---- system errors --------------------------------------------------------------------

TEST(ZotStringNum, SystemErrorKinds)
{
    struct Case { unsigned error; ZotErrType kind; };
    const Case cases[] = {
        {EPERM, ZotErrAccessDenied}, {EACCES, ZotErrAccessDenied}, {ENOENT, ZotErrNotFound},
        {ENOTDIR, ZotErrNotFound},   {ENOSPC, ZotErrStorageFull},  {EIO, ZotErrGeneral},
        {EBADF, ZotErrGeneral},      {EEXIST, ZotErrGeneral},      {0, ZotErrGeneral},
        {99999, ZotErrGeneral},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ZotTermErr err;
        GetSysErr(c.error, err);
        EXPECT_TRUE(err == c.kind) << int(err.m_kind);
    }
}

TEST(ZotStringNum, SystemErrorTextsMatchPython)
{
    KV_REQUIRE_PEER(python, "python3");
    const unsigned errors[] = {EPERM, ENOENT, EIO, EBADF, EACCES, EEXIST, ENOTDIR, EINVAL, EMFILE, ENOSPC, EPIPE,
                               ECONNRESET, 0, 4000};
    std::string input;
    for (unsigned e : errors)
        input += std::to_string(e) + "\n";
    std::string output;
    ASSERT_EQ(kvtest::RunPython("import os, sys\nfor n in sys.stdin.read().split(): print(os.strerror(int(n)))\n",
                                input, output),
              0);
    const auto lines = Lines(output);
    ASSERT_EQ(lines.size(), std::size(errors));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(errors[i]);
        const std::string expected = lines[i] + " (error " + std::to_string(errors[i]) + ")";
        ZotTermErr err;
        EXPECT_EQ(Text(GetSysErr(errors[i], err)), expected);
        EXPECT_EQ(Text(GetSystemErrorMessage(errors[i])), expected);
    }
}

// zot_wcstoul against the C library's wcstoull, case by case: value, errno
// and end pointer agree except where a row names the difference.
TEST(ZotWcstoul, AgreesWithGlibcWcstoullExceptTheListedCases)
{
    enum Diff { Same, EndAtStart, EndSetForBadBase };
    struct Case
    {
        const char* text;
        int base;
        Diff diff;
    };
    const Case cases[] = {
        {"0", 0, Same}, {"  0x1F", 0, Same}, {"0X1f", 16, Same}, {"1F", 16, Same}, {"017", 0, Same},
        {"017", 10, Same}, {"089", 0, Same}, {"19", 8, Same}, {"101012", 2, Same}, {"777", 8, Same},
        {"12345678901234567890", 10, Same}, {"zZ", 36, Same}, {"0x10", 36, Same}, {"\t\n\v\f\r 42", 10, Same},
        {"+42", 10, Same}, {"-1", 10, Same}, {"-0x10", 0, Same}, {"- 5", 10, Same}, {"+-5", 10, Same},
        {"", 10, Same}, {"   ", 0, Same}, {"abc", 10, Same}, {"12abc", 10, Same},
        {"18446744073709551615", 10, Same},
        {"18446744073709551616", 10, Same}, {"184467440737095516160000x", 10, Same},
        {"-18446744073709551616", 10, Same}, {"0xFFFFFFFFFFFFFFFF", 0, Same},
        {"0x10000000000000000", 16, Same}, {"1111111111111111111111111111111111111111111111111111111111111111", 2, Same},
        {"11111111111111111111111111111111111111111111111111111111111111111", 2, Same},
        {"3w5e11264sgsf", 36, Same}, {"3w5e11264sgsg", 36, Same},
        // "0x" that no hexadecimal digit follows: the library reads the "0"
        // and points at the "x"; the prefix is consumed here, no digit
        // follows, so nothing was read.
        {"0x", 0, EndAtStart}, {"0xg", 16, EndAtStart}, {" 0X", 0, EndAtStart}, {"-0x", 16, EndAtStart},
        // A base outside 0 and 2 to 36: the library leaves the end pointer
        // as it was; here it points at the text, so a caller never reads an
        // unset pointer.
        {"1", 1, EndSetForBadBase}, {"1", 37, EndSetForBadBase}, {"5", -1, EndSetForBadBase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" base " + std::to_string(c.base));
        std::u16string ours(c.text, c.text + strlen(c.text));
        std::wstring theirs(c.text, c.text + strlen(c.text));
        char16_t* ourEnd = nullptr;
        wchar_t untouched = 0;
        wchar_t* theirEnd = &untouched;
        errno = 0;
        const uint64_t ourValue = zot_wcstoul(ours.c_str(), &ourEnd, c.base);
        const int ourErrno = errno;
        errno = 0;
        const uint64_t theirValue = wcstoull(theirs.c_str(), &theirEnd, c.base);
        const int theirErrno = errno;
        EXPECT_EQ(ourValue, theirValue);
        EXPECT_EQ(ourErrno, theirErrno);
        const long theirOffset = c.diff == EndSetForBadBase ? 0 : theirEnd - theirs.c_str();
        if (c.diff == EndAtStart) {
            EXPECT_EQ(ourEnd, ours.c_str());
            EXPECT_NE(theirOffset, 0);
        } else if (c.diff == EndSetForBadBase) {
            EXPECT_EQ(ourEnd, ours.c_str());
            EXPECT_EQ(theirEnd, &untouched);
        } else {
            EXPECT_EQ(ourEnd - ours.c_str(), theirOffset);
        }
    }
    // The named errors themselves, not only agreement.
    errno = 0;
    EXPECT_EQ(zot_wcstoul(u"1", nullptr, 1), 0u);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(zot_wcstoul(u"1", nullptr, 37), 0u);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(zot_wcstoul(u"18446744073709551616", nullptr, 10), UINT64_MAX);
    EXPECT_EQ(errno, ERANGE);
    errno = 0;
    EXPECT_EQ(zot_wcstoul(u"  0x1F", nullptr, 0), 31u);
    EXPECT_EQ(errno, 0);
}
