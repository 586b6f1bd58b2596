#include "zot-string-util.h"

#include <gtest/gtest.h>

#include <random>

#include "support/Peer.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::u16string U(const CStringW& s)
{
    return std::u16string(s.GetString(), size_t(s.GetLength()));
}

std::string B(const CStringA& s)
{
    return std::string(s.GetString(), size_t(s.GetLength()));
}

CStringA Bytes(const std::string& s)
{
    return CStringA(s.data(), int(s.size()));
}

bool IsPrintableText(const std::string& s)
{
    return IsPrintable(reinterpret_cast<const unsigned char*>(s.data()), int(s.size()));
}

} // namespace

// ---- tests and comparison ------------------------------------------------

TEST(ZotStringUtil, PrefixAndSuffixTests)
{
    enum Fn { RightEq, LeftNoCase, RightNoCase };
    struct Case {
        Fn fn;
        const char16_t* s;
        const char16_t* other;
        bool expected;
    };
    const Case cases[] = {
        {RightEq, u"report.qvp", u".qvp", true},
        {RightEq, u"report.qvp", u".QVP", false},
        {RightEq, u"qvp", u"report.qvp", false},
        {RightEq, u"abc", u"", true},
        {RightEq, u"abc", nullptr, true},
        {RightEq, u"", u"", true},
        {RightEq, u"", u"a", false},
        {LeftNoCase, u"Hello", u"hE", true},
        {LeftNoCase, u"Hello", u"hex", false},
        {LeftNoCase, u"He", u"Hello", false},
        {LeftNoCase, u"x", u"", true},
        {LeftNoCase, u"x", nullptr, true},
        {LeftNoCase, u"\u00C4rger", u"\u00E4R", true},
        {RightNoCase, u"report.QVP", u".qvp", true},
        {RightNoCase, u"a", u"ba", false},
        {RightNoCase, u"abc", u"", true},
        {RightNoCase, u"Stra\u00DFE", u"\u00DFe", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        const CStringW s(c.s);
        bool got = false;
        switch (c.fn) {
        case RightEq: got = StrRightEq(s, c.other); break;
        case LeftNoCase: got = StrLeftEqNoCase(s, c.other); break;
        case RightNoCase: got = StrRightEqNoCase(s, c.other); break;
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(ZotStringUtil, ByteStringsHaveNoUnitAbove255)
{
    EXPECT_TRUE(ZotIsByteStringW(CStringW()));
    EXPECT_TRUE(ZotIsByteStringW(u"plain ascii"));
    EXPECT_TRUE(ZotIsByteStringW(u"caf\u00E9 \u00FF"));
    EXPECT_FALSE(ZotIsByteStringW(u"\u0100"));
    EXPECT_FALSE(ZotIsByteStringW(u"euro \u20AC"));
    EXPECT_FALSE(ZotIsByteStringW(u"\U0001F600"));
}

// The one-character form keeps the whole unit, not just its low byte.
TEST(ZotStringUtil, CharacterBeforeAText)
{
    EXPECT_EQ(u'\u0416' + CStringW(u"bc"), CStringW(u"\u0416bc"));
    EXPECT_EQ(u'a' + CStringW(), CStringW(u"a"));
}

TEST(ZotStringUtil, NarrowTestsIgnoreOnlyAsciiCase)
{
    struct Case {
        bool left; // StrLeftEqNoCase, else StrEqNoCase
        const char* s;
        const char* other;
        bool expected;
    };
    const Case cases[] = {
        {true, "Hello", "hE", true},    {true, "Hello", "hex", false}, {true, "He", "Hello", false},
        {true, "x", "", true},          {true, "x", nullptr, true},    {true, "\xC4x", "\xE4", false},
        {false, "ABC", "abc", true},    {false, "abc", "abcd", false}, {false, "", "", true},
        {false, "\xC4", "\xE4", false}, {false, "", nullptr, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        const CStringA s(c.s);
        EXPECT_EQ(c.left ? StrLeftEqNoCase(s, c.other) : StrEqNoCase(s, c.other), c.expected);
    }
}

TEST(ZotStringUtil, LeftEqNoCaseRemGivesTheRestOnlyOnSuccess)
{
    struct Case {
        const char16_t* text;
        const char16_t* prefix;
        bool expected;
        const char16_t* rest; // after the call, which starts with "keep"
    };
    const Case cases[] = {
        {u"Kelvanor-AB123.dmg", u"kelvanor", true, u"-AB123.dmg"},
        {u"abc", u"ABC", true, u""},
        {u"abc", u"", true, u"abc"},
        {u"Kel", u"Kelvanor", false, u"keep"},
        {u"Kelvin", u"Kelvanor", false, u"keep"},
        {u"", u"a", false, u"keep"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        CStringW rest(u"keep");
        EXPECT_EQ(StrLeftEqNoCaseRem(CStringW(c.text), CStringW(c.prefix), rest), c.expected);
        EXPECT_EQ(U(rest), c.rest);
    }
}

TEST(ZotStringUtil, WordCompareNoCaseSortsWithQsort)
{
    CStringW items[] = {CStringW(u"banana"), CStringW(u"Apple"), CStringW(u"cherry"), CStringW(u"apple2"),
                        CStringW(u"BANANA")};
    std::qsort(items, std::size(items), sizeof(CStringW), [](const void* a, const void* b) {
        return QvCompareFunc_WordCompareNoCase(static_cast<const CStringW*>(a), static_cast<const CStringW*>(b));
    });
    EXPECT_EQ(U(items[0]), u"Apple");
    EXPECT_EQ(U(items[1]), u"apple2");
    EXPECT_EQ(QvCompareFunc_WordCompareNoCase(&items[2], &items[3]), 0); // banana / BANANA
    EXPECT_EQ(U(items[4]), u"cherry");

    // A null pointer is reported and then compares as the empty string.
    const CStringW empty, some(u"x");
    EXPECT_EQ(QvCompareFunc_WordCompareNoCase(nullptr, &empty), 0);
    EXPECT_LT(QvCompareFunc_WordCompareNoCase(nullptr, &some), 0);
    EXPECT_GT(QvCompareFunc_WordCompareNoCase(&some, nullptr), 0);
}

TEST(ZotStringUtil, CharForDomainIsAsciiLetterDigitHyphenOrDot)
{
    const char16_t yes[] = {u'a', u'z', u'A', u'Z', u'0', u'9', u'-', u'.'};
    const char16_t no[] = {u'/', u':', u'@', u'[', u'`', u'{', u'_', u' ', 0, u'\u00E9', u'\uFF41'};
    for (char16_t ch : yes) {
        SCOPED_TRACE(int(ch));
        EXPECT_TRUE(IsCharForDomain(ch));
    }
    for (char16_t ch : no) {
        SCOPED_TRACE(int(ch));
        EXPECT_FALSE(IsCharForDomain(ch));
    }
}

// ---- search and replace ----------------------------------------------------

TEST(ZotStringUtil, FindSubStringByCaseAndDirection)
{
    struct Case {
        const char16_t* s;
        const char16_t* pattern;
        int start;
        bool caseSensitive;
        bool backwards;
        int expected;
    };
    const Case cases[] = {
        {u"abcabc", u"BC", 5, false, true, 4},
        {u"abcabc", u"BC", 0, true, false, -1},
        {u"abcabc", u"bc", 0, true, false, 1},
        {u"abcabc", u"bc", 2, true, false, 4},
        {u"abcabc", u"bc", 3, true, true, 1},
        {u"abcabc", u"bc", 100, true, true, 4}, // backwards start moved down
        {u"abcabc", u"bc", 5, true, false, -1}, // past the last match position
        {u"abcabc", u"bc", -1, true, false, -1},
        {u"abcabc", u"bc", -1, true, true, -1},
        {u"abc", u"abcd", 0, true, false, -1},
        {u"abc", u"abcd", 10, true, true, -1},
        {u"abc", u"", 3, true, false, 3},
        {u"abc", u"", 4, true, false, -1},
        {u"abc", u"", 9, true, true, 3},
        {u"abc", u"", -1, true, false, -1},
        {u"abc", nullptr, 1, true, false, 1},
        {u"", u"", 0, true, false, 0},
        {u"", u"a", 0, false, true, -1},
        {u"x\u00C4y\u00E4", u"\u00E4", 0, false, false, 1},
        {u"x\u00C4y\u00E4", u"\u00E4", 0, true, false, 3},
        {u"x\u00C4y\u00E4", u"\u00C4", 9, false, true, 3},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        const CStringW s(c.s);
        EXPECT_EQ(QvFindSubString(s, c.pattern, c.start, c.caseSensitive, c.backwards), c.expected);
        if (!c.caseSensitive) {
            EXPECT_EQ(QvFindNoCase(s, c.pattern, c.start, c.backwards), c.expected);
        }
    }
}

TEST(ZotStringUtil, FindCharNoCase)
{
    struct Case {
        const char16_t* s;
        char16_t ch;
        int start;
        bool backwards;
        int expected;
    };
    const Case cases[] = {
        {u"Hello", u'L', 0, false, 2},  {u"Hello", u'L', 3, false, 3},  {u"Hello", u'L', 100, true, 3},
        {u"Hello", u'h', 4, true, 0},   {u"Hello", u'L', 1, true, -1},  {u"Hello", u'o', 5, false, -1},
        {u"Hello", u'H', -1, false, -1}, {u"", u'a', 0, true, -1},      {u"\u00C4", u'\u00E4', 0, false, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(QvFindNoCase(CStringW(c.s), c.ch, c.start, c.backwards), c.expected);
    }
}

TEST(ZotStringUtil, FindOneOfStaysInsideTheString)
{
    struct Case {
        const char16_t* s;
        const char16_t* set;
        int start;
        bool backwards;
        int expected;
    };
    const Case cases[] = {
        {u"a,b;c", u",;", 0, false, 1},
        {u"a,b;c", u",;", 2, false, 3},
        {u"a,b;c", u",;", 4, false, -1},
        {u"a,b;c", u",;", 4, true, 3},
        {u"a,b;c", u",;", 2, true, 1},
        {u"a,b;c", u",;", 0, true, -1},
        {u"a,b;c", u",;", 5, true, 3}, // the length: from the last unit down
        {u"a,b;c", u",;", 5, false, -1},
        {u"a,b;c", u",;", 6, true, -1}, // outside: nothing is read
        {u"a,b;c", u",;", 1000000, false, -1},
        {u"a,b;c", u",;", -1, false, -1},
        {u"a,b;c", u",;", -1, true, -1},
        {u"a,b;c", u"", 0, false, -1},
        {u"a,b;c", nullptr, 0, false, -1},
        {u"", u",", 0, false, -1},
        {u"", u",", 0, true, -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(QvFindOneOf(CStringW(c.s), c.set, c.start, c.backwards), c.expected);
    }
}

TEST(ZotStringUtil, ReplaceStrByCaseAndDirection)
{
    struct Case {
        const char16_t* s;
        const char16_t* find;
        const char16_t* with;
        int start;
        bool caseSensitive;
        bool backwards;
        const char16_t* expected;
        int count;
    };
    const Case cases[] = {
        // forwards, inserted text is not searched again
        {u"a///b", u"//", u"/", 0, true, false, u"a//b", 1},
        {u"aaa", u"a", u"aa", 0, true, false, u"aaaaaa", 3},
        {u"Foo foo FOO", u"foo", u"bar", 0, false, false, u"bar bar bar", 3},
        {u"Foo foo FOO", u"foo", u"bar", 0, true, false, u"Foo bar FOO", 1},
        {u"Foo foo FOO", u"FOO", u"Baz", 0, false, false, u"Baz Baz Baz", 3}, // replacement as given
        {u"x.x.x", u".", u"-", 2, true, false, u"x.x-x", 1},
        {u"a-b-c", u"-", nullptr, 0, true, false, u"abc", 2},
        {u"a-b-c", u"-", u"", 0, true, false, u"abc", 2},
        {u"abc", u"bc", u"X", -1, true, false, u"abc", 0},
        {u"abc", u"zz", u"X", 0, true, false, u"abc", 0},
        // backwards, the search goes on just before each match
        {u"a///b", u"//", u"/", 99, true, true, u"a/b", 2},
        {u"aaa", u"a", u"aa", 2, true, true, u"aaaaaa", 3},
        {u"x.x.x", u".", u"-", 2, true, true, u"x-x.x", 1},
        {u"Foo foo FOO", u"foo", u"bar", 100, false, true, u"bar bar bar", 3},
        // an empty search text ends at once and changes nothing
        {u"abc", u"", u"X", 0, true, false, u"abc", 0},
        {u"abc", nullptr, u"X", 0, true, true, u"abc", 0},
        {u"", u"", u"X", 0, false, false, u"", 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        CStringW s(c.s);
        const int result = QvReplaceStr(s, c.find, c.with, c.start, c.caseSensitive, c.backwards);
        EXPECT_EQ(U(s), c.expected);
        // Callers only test for zero; the count is what this implementation gives.
        EXPECT_EQ(result, c.count);
    }
}

TEST(ZotStringUtil, ReplaceStrRepeatedUntilNothingChanges)
{
    CStringW s(u"a///b");
    EXPECT_GT(QvReplaceStr(s, u"//", u"/", 0, true, false), 0);
    EXPECT_EQ(U(s), u"a//b");
    int rounds = 1;
    while (QvReplaceStr(s, u"//", u"/", 0, true, false) != 0)
        ++rounds;
    EXPECT_EQ(U(s), u"a/b");
    EXPECT_EQ(rounds, 2);
}

TEST(ZotStringUtil, ReplaceStrWithTextsFromTheStringItself)
{
    for (bool backwards : {false, true}) {
        SCOPED_TRACE(backwards);
        CStringW s(u"abcd");
        CStringW shared = s; // the buffer is shared; the copy must not change
        EXPECT_EQ(QvReplaceStr(s, s.GetString() + 1, s.GetString() + 3, backwards ? 99 : 0, true, backwards), 1);
        EXPECT_EQ(U(s), u"ad");
        EXPECT_EQ(U(shared), u"abcd");
    }
}

TEST(ZotStringUtil, QuoteStringEscapesNothing)
{
    EXPECT_EQ(U(XwQuoteString(CStringW(u"a\"b"), u'"')), u"\"a\"b\"");
    EXPECT_EQ(U(XwQuoteString(CStringW(), u'\'')), u"''");
}

// ---- renderings --------------------------------------------------------------

TEST(ZotStringUtil, PrintableRendersBytes)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {std::string("A\x0D\x0A\x09\x80", 5), "A\\r\n\\t&#128;"},
        {std::string("\x00\x1F\x20\x7E\x7F\xFF", 6), "&#0;&#31; ~\x7F&#255;"},
        {"", ""},
        {std::string(4096, 'x'), std::string(4096, 'x')},
        {std::string(5000, 'x'), std::string(4096, 'x') + "..."},
        {std::string(4097, '\x01'), [] {
             std::string s;
             for (int i = 0; i < 4096; ++i)
                 s += "&#1;";
             return s + "...";
         }()},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(B(QvPrintableA(Bytes(c.in))), c.out);
        const std::u16string wide(c.out.begin(), c.out.end());
        EXPECT_EQ(U(QvPrintableW(Bytes(c.in))), wide);
    }
}

TEST(ZotStringUtil, PrintableRendersEveryWideUnit)
{
    struct Case {
        std::u16string in;
        std::u16string out;
    };
    const Case cases[] = {
        {u"\u0410", u"&#1040;"},
        {u"\r", u"\\r"},
        {u"a\tb\n", u"a\\tb\n"},
        {std::u16string(u"\0\u0080\uFFFF\u007F", 4), u"&#0;&#128;&#65535;\u007F"},
        {std::u16string(6000, u'y'), std::u16string(6000, u'y')}, // no limit
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(U(QvPrintable(CStringW(c.in.data(), int(c.in.size())))), c.out);
    }
}

TEST(ZotStringUtil, IsPrintableCountsBadBytes)
{
    const std::string letters19(19, 'a');
    struct Case {
        std::string data;
        bool expected;
    };
    const Case cases[] = {
        {letters19 + '\x01', false}, // 1 * 20 is not below 20
        {std::string(21, 'a') + '\x01', true},
        {std::string(20, 'a') + '\x01', true},
        {"", false},
        // boundaries of the bad range, one byte in twenty
        {letters19 + std::string(1, '\x00'), false},
        {letters19 + '\x1F', false},
        {letters19 + '\x20', true},
        {letters19 + '\x7F', true},
        {letters19 + '\x80', false},
        {letters19 + '\xC1', false},
        {letters19 + '\xE0', false},
        {letters19 + '\xFF', false},
        {letters19 + '\x09', true},
        {letters19 + '\x0A', true},
        {letters19 + '\x0D', true},
        // C2..DF lead a two-byte sequence; the next byte is not counted
        {std::string(18, 'a') + "\xC2\x01", true},
        {std::string(18, 'a') + "\xDF\x80", true},
        {std::string(18, 'a') + "\xE0\x01", false},
        {letters19 + '\xC2', true}, // lead at the very end
        {std::string(10, '\xC3'), true},
        // only what precedes the first blank line is examined
        {"Header: x\r\n\r\n" + std::string(40, '\x01'), true},
        {"Header: x\r\n" + std::string(40, '\x01'), false},
        {std::string(40, '\x01') + "\r\n\r\n", false},
        {"\r\n\r", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(IsPrintableText(c.data), c.expected);
    }
    EXPECT_FALSE(IsPrintable(nullptr, 10));
}

// ---- HTML to text ------------------------------------------------------------

TEST(ZotStringUtil, HtmlToTextTakesTheTextBeforeEachTag)
{
    struct Case {
        const char* html;
        bool expected;
        const char* text; // appended to an empty text
    };
    const Case cases[] = {
        {"<html><body>Hi <b>there</b></body></html>", true, " Hi there"},
        {"<HTML><body>Hi</body>", false, ""},
        {"<body>Hi</body>", false, ""},
        {"<html>text after the last tag", true, ""},
        {"<html>x<b unclosed", true, " x"},
        {"x<html><b>", true, " x"},
        {"<html>  \n \t <b>", true, ""},
        {"<html>a<style>p{}</style>b<i>", true, " a b"},
        {"<html>a<STYLE type=\"t\">p{}</STYLE>b<i>", true, " a b"},
        {"<html>a<script>if (a<b) x();</script>b<i>", true, " a b"},
        {"<html>a<Script>x</sCRIPT>b<i>", true, " a b"},
        {"<html>a<script>never closed<b>c<i>", true, " a"},
        // a script tag with attributes is an ordinary tag
        {"<html><script type=\"t\">code</script>", true, " code"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.html);
        CStringA text;
        EXPECT_EQ(ZotHtmlToText(CStringA(c.html), text, true), c.expected);
        EXPECT_EQ(B(text), c.text);
    }

    CStringA kept("Error:");
    EXPECT_FALSE(ZotHtmlToText(CStringA("plain text"), kept, false));
    EXPECT_EQ(B(kept), "Error:");
    EXPECT_TRUE(ZotHtmlToText(CStringA("<html><p>Bad gateway</p>"), kept, false));
    EXPECT_EQ(B(kept), "Error: Bad gateway");
}

TEST(ZotStringUtil, HtmlToTextOfAPage)
{
    const char* page = R"(<html>
<head><title>Sign in</title>
<style type="text/css">p { color: red; }</style>
</head>
<body>
Before<script>var a = "<b>";</script>After
<SCRIPT>x < y</SCRIPT>
<p>Two
lines</p>
<!-- note -->
tail without a tag
)";
    struct Case {
        bool lineBreaksToSpaces;
        const char* text;
    };
    const Case cases[] = {
        {false, " Sign in Before After Two\nlines"},
        {true, " Sign in Before After Two lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lineBreaksToSpaces);
        CStringA text;
        EXPECT_TRUE(ZotHtmlToText(CStringA(page), text, c.lineBreaksToSpaces));
        EXPECT_EQ(B(text), c.text);
    }
}

// ---- scramble ----------------------------------------------------------------

TEST(ZotStringUtil, GarbleIsAFixedInvolutionOfEachByte)
{
    int changed = 0;
    for (int v = 0; v < 256; ++v) {
        unsigned char b = static_cast<unsigned char>(v);
        QvSimpleGarble(&b, 1);
        if (b != v)
            ++changed;
        EXPECT_EQ(__builtin_popcount(b), __builtin_popcount(unsigned(v))) << v;
        QvSimpleGarble(&b, 1);
        EXPECT_EQ(b, v);
    }
    EXPECT_EQ(changed, 240); // only the 16 bit-palindromes stay

    // Values shared between programs and kept in files: these must never change.
    struct Case {
        unsigned char in, out;
    };
    const Case pinned[] = {{0x00, 0x00}, {0x01, 0x80}, {0x0F, 0xF0}, {0x61, 0x86}, {0x12, 0x48}, {0xFF, 0xFF}};
    for (const Case& c : pinned) {
        SCOPED_TRACE(int(c.in));
        unsigned char b = c.in;
        QvSimpleGarble(&b, 1);
        EXPECT_EQ(b, c.out);
    }

    unsigned char data[] = "p4ssw0rd";
    QvSimpleGarble(data, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 8), "\x0E\x2C\xCE\xCE\xEE\x0C\x4E\x26");
    QvSimpleGarble(data, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data)), "p4ssw0rd");
    QvSimpleGarble(nullptr, 5);
    QvSimpleGarble(data, 0);
    QvSimpleGarble(data, -1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data)), "p4ssw0rd");
}

TEST(ZotStringUtil, GarbleWIsAFixedInvolutionThatKeepsUtf16Valid)
{
    auto kind = [](char16_t u) { return (u >= 0xD800 && u <= 0xDBFF) ? 1 : (u >= 0xDC00 && u <= 0xDFFF) ? 2 : 0; };
    CStringW all;
    char16_t* p = all.GetBufferSetLength(65535);
    for (int v = 1; v <= 65535; ++v)
        p[v - 1] = char16_t(v);
    CStringW scrambled = all;
    QvSimpleGarbleW(scrambled);
    ASSERT_EQ(scrambled.GetLength(), 65535);
    int changed = 0;
    for (int i = 0; i < 65535; ++i) {
        const char16_t before = all.GetString()[i], after = scrambled.GetString()[i];
        if (before != after)
            ++changed;
        ASSERT_NE(after, 0) << i;
        ASSERT_EQ(kind(after), kind(before)) << i;
    }
    EXPECT_EQ(changed, 65535 - (2048 - 1)); // 32 palindromes of ten bits per value of the six high bits
    QvSimpleGarbleW(scrambled);
    EXPECT_TRUE(U(scrambled) == U(all));

    struct Case {
        char16_t in, out;
    };
    const Case pinned[] = {{0x0061, 0x0218}, {0x0001, 0x0200}, {0x0410, 0x0420}, {0xD83D, 0xDAF0}, {0xDE00, 0xDC01}};
    for (const Case& c : pinned) {
        SCOPED_TRACE(int(c.in));
        CStringW s(&c.in, 1);
        QvSimpleGarbleW(s);
        EXPECT_EQ(int(s.GetString()[0]), int(c.out));
    }

    // A copy that shares the buffer keeps the clear text.
    CStringW secret(u"p4ssw0rd");
    CStringW copy = secret;
    QvSimpleGarbleW(copy);
    EXPECT_EQ(U(secret), u"p4ssw0rd");
    EXPECT_NE(U(copy), u"p4ssw0rd");
    CStringW empty;
    QvSimpleGarbleW(empty);
    EXPECT_TRUE(empty.IsEmpty());
}

// ---- splitting, joining and hex ------------------------------------------------

namespace {

std::vector<std::u16string> Parts(const ZOT::CZotArray<CStringW>& parts)
{
    std::vector<std::u16string> out;
    for (size_t i = 0; i < parts.GetCount(); ++i)
        out.push_back(U(parts[i]));
    return out;
}

} // namespace

TEST(ZotStringUtil, SplitStringIntoArrayAndList)
{
    struct Case
    {
        const char16_t* text;
        int start;
        bool trim;
        std::vector<std::u16string> parts;
    };
    const Case cases[] = {
        {u"a,b,", 0, false, {u"a", u"b", u""}},
        {u"", 0, false, {u""}},
        {u",x, y", 0, true, {u"", u"x", u"y"}},
        {u",x, y", 0, false, {u"", u"x", u" y"}},
        {u" a \t, ,b", 0, true, {u"a", u"", u"b"}},
        {u"a,b,c", 2, false, {u"b", u"c"}},
        {u"a,b,c", 1, false, {u"", u"b", u"c"}},
        {u"a,b", 3, false, {u""}},  // start at the length: one empty part
        {u"a,b", 4, false, {}},     // beyond the length: none
        {u"a,b", -3, false, {u"a", u"b"}},
        {u",,", 0, false, {u"", u"", u""}},
        {u"no separator", 0, false, {u"no separator"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text))
                                        << " from " << c.start);
        // Parts are appended to what the container holds.
        ZOT::CZotArray<CStringW> array;
        array.Add(u"kept");
        EXPECT_EQ(QvSplitString(c.text, c.start, array, u',', c.trim), int(c.parts.size()));
        std::vector<std::u16string> expected{u"kept"};
        expected.insert(expected.end(), c.parts.begin(), c.parts.end());
        EXPECT_EQ(Parts(array), expected);

        ZOT::CZotList<CStringW> list;
        EXPECT_EQ(QvSplitString(c.text, c.start, list, u',', c.trim), int(c.parts.size()));
        std::vector<std::u16string> fromList;
        for (POSITION pos = list.GetHeadPosition(); pos;)
            fromList.push_back(U(list.GetNext(pos)));
        EXPECT_EQ(fromList, c.parts);
    }
}

// Without trimming, splitting from 0 is Python's str.split with a separator.
TEST(ZotStringUtil, SplitStringAgreesWithPythonSplit)
{
    std::mt19937 rng(5);
    std::string input, expected;
    std::vector<CStringW> texts;
    for (int i = 0; i < 300; ++i) {
        std::u16string text;
        const size_t len = rng() % 12;
        for (size_t j = 0; j < len; ++j)
            text += u";ab \u00E9"[rng() % 5];
        texts.emplace_back(text.c_str(), int(text.size()));
        std::string hex;
        for (char16_t c : text) {
            char item[6];
            std::snprintf(item, sizeof item, "%04x", unsigned(c));
            hex += item;
        }
        input += (hex.empty() ? "-" : hex) + "\n";
    }
    const std::string script = R"(
import sys
for line in sys.stdin:
    h = line.strip()
    text = '' if h == '-' else ''.join(chr(int(h[i:i+4], 16)) for i in range(0, len(h), 4))
    print('|'.join(p.encode('utf-16-be').hex() for p in text.split(';')))
)";
    KV_REQUIRE_PEER(python, "python3");
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, input, output), 0);
    std::string ours;
    for (const CStringW& text : texts) {
        ZOT::CZotArray<CStringW> parts;
        QvSplitString(text, 0, parts, u';', false);
        for (size_t i = 0; i < parts.GetCount(); ++i) {
            if (i)
                ours += '|';
            for (int j = 0; j < parts[i].GetLength(); ++j) {
                char item[6];
                std::snprintf(item, sizeof item, "%04x", unsigned(parts[i][j]));
                ours += item;
            }
        }
        ours += '\n';
    }
    EXPECT_EQ(ours, output);
}

TEST(ZotStringUtil, CombineIntoStringSkipsOnlyLeadingEmptyElements)
{
    struct Case
    {
        std::vector<const char16_t*> elements;
        const char16_t* joined;
    };
    const Case cases[] = {
        {{u"", u"a", u"", u"b"}, u"a,,b"},
        {{}, u""},
        {{u"", u""}, u""},
        {{u"a"}, u"a"},
        {{u"a", u"b", u""}, u"a,b,"},
        {{u"a b", u"c"}, u"a b,c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U(c.joined).size());
        ZOT::CZotList<CStringW> list;
        for (const char16_t* e : c.elements)
            list.AddTail(e);
        EXPECT_EQ(U(QvCombineIntoString(list, u',')), c.joined);
    }
}

TEST(ZotStringUtil, HexToByteArray)
{
    struct Case
    {
        const char16_t* text;
        bool ok;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {u"0aFf", true, {0x0A, 0xFF}},
        {u"0g", false, {}},
        {u"abc", true, {0xAB}}, // the odd c is ignored
        {u"", true, {}},
        {u"7", true, {}},
        {u"00ffx1", false, {0x00, 0xFF}}, // the pairs before the bad digit stay
        {u"12 4", false, {0x12}},
        {u"\uFF10\uFF10", false, {}}, // full-width digits are no digits
        {u"DEADbeef", true, {0xDE, 0xAD, 0xBE, 0xEF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U(c.text).size());
        ZOT::CZotArray<unsigned char> bytes;
        bytes.Add(0x55); // replaced, not appended to
        EXPECT_EQ(QvHexToByteArray(c.text, bytes), c.ok);
        EXPECT_EQ(std::vector<unsigned char>(bytes.GetData(), bytes.GetData() + bytes.GetCount()), c.bytes);
    }
}
