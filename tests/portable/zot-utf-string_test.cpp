/*
 * Checks the string conversions between UTF-8, UTF-16, code pages and one-byte forms, and the
 * cutting of text by its UTF-8 length. Most tests walk a table written in hex: Hex and Units turn
 * a row into input, A and W wrap it in a string object with its full length, and BytesOf and
 * UnitsOf turn the result back into hex for the comparison. Three tests bring in python's codecs
 * as a second source. The strict decoders are also held to a rule about their outputs: a failure
 * leaves the text as it was, and a success leaves the error as it was.
 */
#include "zot-utf.h"

#include "codepages/CodePages.h"
#include "support/HexText.h"
#include "support/Peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kvtest::Hex;
using kvtest::Units;
using kvtest::HexText;
using kvtest::Lines;

// The groups have the same form as the unit columns of the tables, so a result can be compared
// with a row as plain text. A lower-case digit or a doubled space in a row would fail.
std::string UnitsText(const std::u16string& units)
{
    std::string text;
    char item[8];
    for (char16_t u : units) {
        snprintf(item, sizeof item, "%s%04X", text.empty() ? "" : " ", static_cast<unsigned>(u));
        text += item;
    }
    return text;
}

// The length is passed along so that zero bytes inside the text reach the code under test. With a
// pointer alone, "41 00 42" would already be cut here, and no test could tell whether the
// converter itself stops at the zero.
CStringA A(const std::string& bytes)
{
    return CStringA(bytes.data(), static_cast<int>(bytes.size()));
}

CStringW W(const std::u16string& units)
{
    return CStringW(units.data(), static_cast<int>(units.size()));
}

// Whole strings, embedded zeros included, in the readable forms above.
std::string BytesOf(const CStringA& s)
{
    return HexText(std::string(s.GetString(), static_cast<size_t>(s.GetLength())));
}

std::string UnitsOf(const CStringW& s)
{
    return UnitsText(std::u16string(s.GetString(), static_cast<size_t>(s.GetLength())));
}

std::u16string ToU16(const CStringW& s)
{
    return std::u16string(s.GetString(), static_cast<size_t>(s.GetLength()));
}

// UTF-8 text (as python prints it) to UTF-16 units, through the buffer layer.
std::u16string FromUtf8(const std::string& utf8)
{
    // UTF-8 never turns into more UTF-16 units than it has bytes: the worst case is one unit per
    // byte, and a four-byte sequence gives two. The extra unit leaves room for a terminator and
    // keeps the buffer non-empty for empty text.
    std::u16string units(utf8.size() + 1, u'\0');
    const int n = ZotUtf8ToWChar(utf8.data(), static_cast<int>(utf8.size()), units.data(),
                                 static_cast<int>(units.size()), nullptr, nullptr);
    units.resize(static_cast<size_t>(n));
    return units;
}

// Splits at whitespace, so the "-" that marks an undefined byte stays a word of its own and later
// words keep their positions.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

} // namespace

// ---- UTF-8 -----------------------------------------------------------------------

TEST(ZotUtfString, UnicodeToUtf8)
{
    struct Case {
        const char* units;
        const char* utf8;
    };
    // A lone surrogate becomes EF BF BD, the UTF-8 form of U+FFFD, and the unit after it is still
    // converted: D83D 0041 gives the replacement and then 41.
    const Case cases[] = {
        {"", ""},
        {"0041", "41"},
        {"00E9", "C3 A9"},
        {"20AC", "E2 82 AC"},
        {"D83D DE00", "F0 9F 98 80"},
        {"0041 00E9 20AC D83D DE00", "41 C3 A9 E2 82 AC F0 9F 98 80"},
        {"DC00", "EF BF BD"},              // lone low surrogate
        {"0061 D83D", "61 EF BF BD"},      // high surrogate at the end
        {"D83D 0041", "EF BF BD 41"},      // high surrogate without its low one
        {"DE00 D83D", "EF BF BD EF BF BD"}, // a pair in the wrong order
        {"0041 0000 0042", "41"},          // an embedded zero unit ends the text
        {"0000 0042", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        const std::u16string units = Units(c.units);
        EXPECT_EQ(BytesOf(QvUnicodeToUtf8(W(units))), c.utf8);
        EXPECT_EQ(BytesOf(QvUnicodeToUtf8(units.c_str())), c.utf8);
    }
    EXPECT_TRUE(QvUnicodeToUtf8(static_cast<const char16_t*>(nullptr)).IsEmpty());
}

TEST(ZotUtfString, Utf8ToUnicodeReplacesBadSequences)
{
    struct Case {
        const char* utf8;
        const char* units;
    };
    // One U+FFFD stands for the longest start of a sequence that was still valid. E2 82 could have
    // gone on, so both bytes share one before the 41. A0 cannot follow ED, so ED, A0 and 80 get
    // one each. F5 and C0 cannot begin a sequence at all.
    const Case cases[] = {
        {"", ""},
        {"41 C3 A9 E2 82 AC", "0041 00E9 20AC"},
        {"F0 9F 98 80", "D83D DE00"},
        {"C3 41", "FFFD 0041"},
        {"E2 82 41", "FFFD 0041"},
        {"ED A0 80", "FFFD FFFD FFFD"}, // an encoded surrogate
        {"F5 80", "FFFD FFFD"},
        {"C0 AF", "FFFD FFFD"},         // overlong
        {"41 E2 82", "0041 FFFD"},      // cut short at the end
        {"41 00 42", "0041"},           // an embedded zero byte ends the text
        {"00 42", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        const std::string bytes = Hex(c.utf8);
        EXPECT_EQ(UnitsOf(QvUtf8ToUnicode(A(bytes))), c.units);
        EXPECT_EQ(UnitsOf(QvUtf8ToUnicode(bytes.c_str())), c.units);
    }
    EXPECT_TRUE(QvUtf8ToUnicode(static_cast<const char*>(nullptr)).IsEmpty());
}

TEST(ZotUtfString, StrictUtf8DecodingReportsThePosition)
{
    // The bad byte lies past the 4096 bytes that the message quotes, so the quote ends in "..."
    // without showing it, while the position still says 4100.
    const std::string longBad = std::string(4100, 'a') + "\xFF";
    struct Case {
        std::string bytes;
        int n; // -1: NUL-terminated; -2: the whole string through the narrow form
        bool ok;
        const char* units;   // the output on success
        std::string message; // the error text on failure
    };
    // A position is the zero-based byte offset where the bad sequence starts: 2 for 61 62 E2 82,
    // although what is missing is the byte after 82. The message writes non-ASCII bytes in
    // decimal, FF as &#255;, and a tab as \t. The last row gives a count of 5 for empty text, so
    // reading has to stop at the terminator.
    const Case cases[] = {
        {Hex("61 FF"), -2, false, "", "bad UTF-8 sequence at pos 1 in string a&#255;"},
        {Hex("61 FF"), -1, false, "", "bad UTF-8 sequence at pos 1 in string a&#255;"},
        {Hex("61 FF"), 2, false, "", "bad UTF-8 sequence at pos 1 in string a&#255;"},
        {Hex("61 62 E2 82"), -2, false, "", "bad UTF-8 sequence at pos 2 in string ab&#226;&#130;"},
        {Hex("09 C0 AF"), -2, false, "", "bad UTF-8 sequence at pos 1 in string \\t&#192;&#175;"},
        {longBad, -2, false, "", "bad UTF-8 sequence at pos 4100 in string " + std::string(4096, 'a') + "..."},
        {Hex("C3 A9 F0 9F 98 80"), -2, true, "00E9 D83D DE00", ""},
        {Hex("41 42 FF"), 2, true, "0041 0042", ""},  // the count ends the text before the bad byte
        {Hex("41 00 FF"), 3, true, "0041", ""},       // so does a zero byte
        {Hex("41 00 FF"), -2, true, "0041", ""},
        {"", -2, true, "", ""},
        {"", 5, true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(HexText(c.bytes.substr(0, 16)) + " n=" + std::to_string(c.n));
        // Both outputs start with a marker value, so a write to the wrong one shows up: success
        // may not touch err, and failure may not touch out.
        CStringW out = u"unchanged";
        CStringW err = u"no error";
        const bool ok = c.n == -2 ? QvUtf8ToUnicode(A(c.bytes), out, err)
                                  : QvUtf8ToUnicode(c.bytes.c_str(), c.n, out, err);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(UnitsOf(out), c.units);
            EXPECT_TRUE(err == u"no error");
        } else {
            EXPECT_TRUE(out == u"unchanged") << "a failed decoding changed the output";
            EXPECT_EQ(BytesOf(QvUnicodeToUtf8(err)), HexText(c.message));
        }
    }
    CStringW out = u"x";
    CStringW err;
    // A null pointer counts as empty text even with a count of 3: the call succeeds and clears the
    // old "x".
    EXPECT_TRUE(QvUtf8ToUnicode(nullptr, 3, out, err));
    EXPECT_TRUE(out.IsEmpty());
}

// The choice between UTF-8 and Latin-1 is made for the text as a whole, so no row expects U+FFFD.
// QvUtf8ToUnicode differs here: it replaces just the bad part and keeps the rest as UTF-8.
TEST(ZotUtfString, XwUtf8ToUnicodeFallsBackToLatin1)
{
    struct Case {
        const char* bytes;
        const char* units;
    };
    const Case cases[] = {
        {"", ""},
        {"41 E9 42", "0041 00E9 0042"},           // not UTF-8: taken byte by byte
        {"41 C3 A9 42", "0041 00E9 0042"},        // UTF-8
        {"F0 9F 98 80", "D83D DE00"},
        {"C3 A9 FF", "00C3 00A9 00FF"},           // one bad byte sends the whole text to Latin-1
        {"E9 00 42", "00E9"},                     // up to the first zero either way
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(UnitsOf(XwUtf8ToUnicode(A(Hex(c.bytes)))), c.units);
    }
}

// ---- byte per unit, UTF-16 byte orders ---------------------------------------------

TEST(ZotUtfString, BytePerUnitConversions)
{
    // Units up to 00FF keep their value as a byte and larger ones become 3F, a question mark. 0100
    // is therefore not cut down to its low byte 00.
    EXPECT_EQ(BytesOf(QvTruncateUnicodeToChar(W(Units("0041 00E9 00FF 0100 20AC D83D")))), "41 E9 FF 3F 3F 3F");
    EXPECT_EQ(BytesOf(QvTruncateUnicodeToChar(W(Units("0041 0000 0042")))), "41 00 42");

    struct Case {
        const char* bytes;
        int n;
        const char* units;
    };
    const Case cases[] = {
        {"41 E9 80 FF", 4, "0041 00E9 0080 00FF"},
        {"41 00 E9", 3, "0041 0000 00E9"}, // a count takes every byte
        {"41 00 E9", -1, "0041"},
        {"41 E9", 1, "0041"},
        {"41", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bytes) + " n=" + std::to_string(c.n));
        const std::string bytes = Hex(c.bytes);
        // A count of zero or more is taken literally, past zero bytes, and -1 means up to the
        // first zero byte: 41 00 E9 gives three units with 3 but one with -1.
        EXPECT_EQ(UnitsOf(QvExpandCharToUnicode(bytes.c_str(), c.n)), c.units);
    }
    EXPECT_EQ(UnitsOf(QvExpandCharToUnicode(A(Hex("E9 00 FF")))), "00E9 0000 00FF");
    EXPECT_TRUE(QvExpandCharToUnicode(nullptr, 5).IsEmpty());
}

TEST(ZotUtfString, Utf16CopiesStopAtCountOrZero)
{
    struct Case {
        const char* units;
        int n;
        const char* copy;
    };
    // For these copies the count is only an upper limit: with 4, the text still ends at the zero
    // unit after two units. In QvExpandCharToUnicode a count covers zero bytes as well.
    const Case cases[] = {
        {"0041 0042 0000 0043", -1, "0041 0042"},
        {"0041 0042 0000 0043", 4, "0041 0042"},
        {"0041 0042 0000 0043", 1, "0041"},
        {"0041 0042", 0, ""},
        {"DC00 D83D", 2, "DC00 D83D"}, // units are copied, not checked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.units) + " n=" + std::to_string(c.n));
        const std::u16string units = Units(c.units);
        EXPECT_EQ(UnitsOf(ZotUtf16ToUnicode(units.c_str(), c.n)), c.copy);
        EXPECT_EQ(UnitsOf(ZotUtf16LEToUnicode(units.c_str(), c.n)), c.copy);
    }
    EXPECT_TRUE(ZotUtf16ToUnicode(nullptr, 3).IsEmpty());

    const CStringW s = W(Units("0041 DC00 0000 0042"));
    // The string forms copy by length, so the zero unit and the lone surrogate both survive.
    for (const CStringW& copy : {ZotUtf16ToUnicode(s), ZotUnicodeToUtf16(s), ZotUnicodeToUtf16LE(s)})
        EXPECT_EQ(UnitsOf(copy), "0041 DC00 0000 0042");
}

TEST(ZotUtfString, Utf16BEToUnicode)
{
    struct Case {
        const char* bytes; // followed by a zero unit
        int n;             // units
        const char* units;
    };
    // The count is in units, so six bytes go with 3. Surrogates are checked here, unlike in the
    // copies above: a lone one becomes FFFD and the next unit is read as usual.
    const Case cases[] = {
        {"00 41 D8 3D DE 00", 3, "0041 D83D DE00"},
        {"00 41 D8 3D DE 00", -1, "0041 D83D DE00"},
        {"00 41 00 E9", 1, "0041"},
        {"00 41 00 00 00 42", 3, "0041"},  // a zero unit ends the text; a zero byte does not
        {"DC 00 00 41", 2, "FFFD 0041"},
        {"00 41 D8 3D", 2, "0041 FFFD"},
        {"D8 3D 00 41", 2, "FFFD 0041"},
        {"00 41", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bytes) + " n=" + std::to_string(c.n));
        std::string bytes = Hex(c.bytes);
        // Makes a full zero unit for the row with -1. A std::string has just one zero byte after
        // its data, which is half a unit.
        bytes.append(2, '\0');
        EXPECT_EQ(UnitsOf(ZotUtf16BEToUnicode(reinterpret_cast<const unsigned char*>(bytes.data()), c.n)),
                  c.units);
    }
    EXPECT_TRUE(ZotUtf16BEToUnicode(nullptr, 2).IsEmpty());
}

TEST(ZotUtfString, Utf16LEIntoBuffer)
{
    struct Case {
        const char* units;
        int capacity;
        int written;
        const char* bytes; // the buffer up to the terminator, as little-endian bytes
    };
    // The capacity counts units and includes the terminator, while the returned number leaves it
    // out. With capacity 3, "A" and the terminator take two, so the pair has one unit left and is
    // dropped whole, not split.
    const Case cases[] = {
        {"00E9 20AC", 10, 2, "E9 00 AC 20 00 00"},
        {"00E9 20AC", 2, 1, "E9 00 00 00"},
        {"0041 D83D DE00", 3, 1, "41 00 00 00"}, // the pair does not fit after "A"
        {"0041 DC00", 10, 2, "41 00 FD FF 00 00"},
        {"", 4, 0, "00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.units) + " cap=" + std::to_string(c.capacity));
        // Filling with 5A5A makes a missing terminator visible; a zeroed buffer would hide it.
        std::vector<char16_t> buffer(static_cast<size_t>(c.capacity), u'\x5A5A');
        const int n = ZotUnicodeToUtf16LE(W(Units(c.units)), buffer.data(), c.capacity);
        EXPECT_EQ(n, c.written);
        std::string bytes(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n + 1) * 2);
        EXPECT_EQ(HexText(bytes), c.bytes);
    }
}

// ---- code pages --------------------------------------------------------------------

TEST(ZotUtfString, UnicodeToCodePage)
{
    const CStringW s = W(Units("0041 00E9 20AC"));
    EXPECT_EQ(BytesOf(QvUnicodeToCodePage(s, 0)), "41 C3 A9 E2 82 AC");
    EXPECT_EQ(BytesOf(QvUnicodeToCodePage(s, 65001)), "41 C3 A9 E2 82 AC");
    // The result is the same as from QvTruncateUnicodeToChar: the euro sign becomes 3F, not the
    // byte 80 that page 1252 has for it.
    EXPECT_EQ(BytesOf(QvUnicodeToCodePage(s, 1252)), "41 E9 3F"); // not supported: narrowed
}

TEST(ZotUtfString, CodePageToUnicode)
{
    struct Case {
        const char* bytes;
        int n; // -2: the whole narrow string
        int codePage;
        bool ok;
        const char* units;
        const char* message;
    };
    // Empty text succeeds whatever the page number, so "" and 00 41 pass with 12345 while 41 fails
    // with it. Pages 0 and 65001 both mean UTF-8 and give its error text. The other decoding
    // errors name the page and the offset and quote only bytes within the count: 41 81 42 with
    // count 2 ends at &#129;.
    const Case cases[] = {
        {"CF F0 E8 E2 E5 F2", -2, 1251, true, "041F 0440 0438 0432 0435 0442", ""},
        {"80 E9 9F", -2, 1252, true, "20AC 00E9 0178", ""},
        {"41 00 C0", 3, 1251, true, "0041", ""},       // decoded up to the first zero byte
        {"41 C0", 1, 1251, true, "0041", ""},
        {"82 A0 93 FA", -2, 932, true, "3042 65E5", ""},
        {"C3 A9", -2, 0, true, "00E9", ""},
        {"C3 A9", -2, 65001, true, "00E9", ""},
        {"61 FF", -2, 65001, false, "", "bad UTF-8 sequence at pos 1 in string a&#255;"},
        {"61 FF", -2, 0, false, "", "bad UTF-8 sequence at pos 1 in string a&#255;"},
        {"41", -2, 12345, false, "", "Unknown or unsupported ANSI code page: 12345"},
        {"41", -2, 1200, false, "", "Unknown or unsupported ANSI code page: 1200"},
        {"41", -2, -1, false, "", "Unknown or unsupported ANSI code page: -1"},
        {"", -2, 12345, true, "", ""},                  // empty text: nothing to decode
        {"00 41", 2, 12345, true, "", ""},
        // bytes the page cannot decode fail, naming the page and the position
        {"41 81 20", -2, 932, false, "", "bad sequence for code page 932 at pos 1 in string A&#129; "},
        {"41 42 82", -2, 932, false, "", "bad sequence for code page 932 at pos 2 in string AB&#130;"},
        {"41 81", -2, 1252, false, "", "bad sequence for code page 1252 at pos 1 in string A&#129;"},
        {"41 81 42", 2, 1252, false, "", "bad sequence for code page 1252 at pos 1 in string A&#129;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bytes) + " n=" + std::to_string(c.n) + " cp=" + std::to_string(c.codePage));
        const std::string bytes = Hex(c.bytes);
        CStringW out = u"unchanged";
        CStringW err = u"no error";
        const bool ok = c.n == -2 ? QvCodePageToUnicode(A(bytes), c.codePage, out, err)
                                  : QvCodePageToUnicode(bytes.c_str(), c.n, c.codePage, out, err);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(UnitsOf(out), c.units);
            EXPECT_TRUE(err == u"no error");
        } else {
            EXPECT_TRUE(out == u"unchanged") << "a failed decoding changed the output";
            EXPECT_EQ(BytesOf(QvUnicodeToUtf8(err)), HexText(c.message));
        }
    }

    // bytes held one per unit
    CStringW out, err;
    // Each unit carries one byte of page text: 00CF stands for byte CF, which page 1251 maps to
    // 041F.
    EXPECT_TRUE(QvCodePageWToUnicode(W(Units("00CF 00F0 00E8")), 1251, out, err));
    EXPECT_EQ(UnitsOf(out), "041F 0440 0438");
    EXPECT_FALSE(QvCodePageWToUnicode(W(Units("0041 0081")), 1252, out, err));
}

TEST(ZotUtfString, EveryKnownCodePageDecodes)
{
    const std::vector<int>& pages = platform::KnownCodePages();
    EXPECT_TRUE(std::is_sorted(pages.begin(), pages.end()));
    EXPECT_EQ(std::count(pages.begin(), pages.end(), 65001), 0);
    for (int page : {437, 850, 852, 866, 874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256,
                     1257, 1258, 10000, 20866, 21866, 28591, 28595, 28605, 54936})
        EXPECT_EQ(std::count(pages.begin(), pages.end(), page), 1) << page;
    for (int page : pages) {
        SCOPED_TRACE(page);
        CStringW out, err;
        // Letters, a digit and a space have to keep their ASCII bytes in every listed page. A page
        // that lays them out otherwise could not join the list without a change here.
        EXPECT_TRUE(QvCodePageToUnicode("Ab1 ", page, out, err)) << BytesOf(QvUnicodeToUtf8(err));
        EXPECT_TRUE(out == u"Ab1 ");
    }
}

// Every byte of the single-byte pages, against python's tables. A byte the
// page leaves undefined must fail, also inside a longer text.
TEST(ZotUtfString, SingleBytePagesMatchPython)
{
    KV_REQUIRE_PEER(python, "python3");
    struct Page {
        int codePage;
        const char* codec;
    };
    // Row order matters: the codec names go to python one per line, and reply line i is read as
    // belonging to pages[i].
    const Page pages[] = {
        {1250, "cp1250"}, {1251, "cp1251"}, {1252, "cp1252"}, {1253, "cp1253"},
        {1254, "cp1254"}, {1256, "cp1256"}, {1257, "cp1257"}, {874, "cp874"},
        {437, "cp437"}, {850, "cp850"}, {852, "cp852"}, {866, "cp866"},
        {28591, "latin_1"}, {28592, "iso8859_2"}, {28595, "iso8859_5"}, {28597, "iso8859_7"},
        {28605, "iso8859_15"}, {20866, "koi8_r"}, {21866, "koi8_u"},
        {10000, "mac_roman"}, {10007, "mac_cyrillic"}, {10029, "mac_latin2"},
    };
    std::string request;
    for (const auto& p : pages)
        request += std::string(p.codec) + "\n";
    // Bytes start at 1 because the decoder ends the text at a zero byte. ord() takes exactly one
    // character, so the script suits single-byte codecs; "-" marks a byte the codec does not
    // define.
    const std::string script = "import sys\n"
                               "for codec in sys.stdin.read().split():\n"
                               "    out = []\n"
                               "    for b in range(1, 256):\n"
                               "        try:\n"
                               "            out.append('%04X' % ord(bytes([b]).decode(codec)))\n"
                               "        except UnicodeDecodeError:\n"
                               "            out.append('-')\n"
                               "    print(' '.join(out))\n";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, request, output), 0);
    const auto lines = Lines(output);
    ASSERT_EQ(lines.size(), std::size(pages));

    for (size_t i = 0; i < std::size(pages); ++i) {
        const Page& p = pages[i];
        SCOPED_TRACE(p.codec);
        const auto expected = Words(lines[i]);
        // The list has no entry for byte 0, so byte b is found at index b - 1. This check keeps
        // that index in range.
        ASSERT_EQ(expected.size(), 255u);
        std::string all;
        std::u16string allUnits;
        // Position of the first undefined byte within all, not its value. For page 1252 that is
        // byte 81, decimal 129, at position 128, because all starts with byte 01.
        int firstUndefined = -1;
        for (int b = 1; b < 256; ++b) {
            SCOPED_TRACE(b);
            const std::string& want = expected[static_cast<size_t>(b - 1)];
            const char byte[2] = {static_cast<char>(b), 0};
            CStringW out, err;
            const bool ok = QvCodePageToUnicode(byte, 1, p.codePage, out, err);
            if (want == "-") {
                EXPECT_FALSE(ok) << "decoded to " << UnitsOf(out);
                if (firstUndefined < 0)
                    firstUndefined = b - 1;
            } else {
                EXPECT_TRUE(ok);
                EXPECT_EQ(UnitsOf(out), want);
                allUnits += static_cast<char16_t>(std::stoul(want, nullptr, 16));
            }
            all += static_cast<char>(b);
        }
        // Second pass, with the 255 bytes as one text: a single undefined byte has to fail the
        // whole of it, and the position reported has to be that of the first.
        CStringW out = u"unchanged", err;
        const bool ok = QvCodePageToUnicode(A(all), p.codePage, out, err);
        if (firstUndefined < 0) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(UnitsOf(out), UnitsText(allUnits));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(out == u"unchanged");
            const std::string prefix = "bad sequence for code page " + std::to_string(p.codePage) + " at pos " +
                                       std::to_string(firstUndefined) + " in string ";
            EXPECT_EQ(std::string(QvUnicodeToUtf8(err)).substr(0, prefix.size()), prefix);
        }
    }
}

TEST(ZotUtfString, MultiBytePagesMatchPython)
{
    KV_REQUIRE_PEER(python, "python3");
    struct Sample {
        int codePage;
        const char* codec;
        const char* text; // UTF-8
    };
    // Python only encodes. The expected text is the sample itself, so each row goes from text to
    // page bytes and back. The 54936 row has a character outside the BMP, which returns as two
    // units, and the UTF-7 row has a plus sign, which that encoding also uses to open its shifted
    // parts.
    const Sample samples[] = {
        {932, "cp932", "日本語のテキスト、ｶﾀｶﾅ①"},
        {936, "gbk", "简体中文文本"},
        {949, "cp949", "한국어 텍스트 똠방각하"},
        {950, "cp950", "繁體中文文本"},
        {54936, "gb18030", "中文 𠀀 €"},
        {1361, "johab", "한국어"},
        {20932, "euc_jp", "日本語"},
        {51949, "euc_kr", "한국어"},
        {50220, "iso2022_jp", "ASCII と 日本語"},
        {65000, "utf_7", "A+B ä€😀"},
    };
    std::string request;
    for (const auto& s : samples)
        request += std::string(s.codec) + " " + s.text + "\n";
    // split(' ', 1) cuts at the first space only, since some samples contain spaces themselves.
    // The bytes come back as hex digits because they need not be valid text in the output's own
    // encoding.
    const std::string script = "import sys\n"
                               "for line in sys.stdin.read().splitlines():\n"
                               "    codec, text = line.split(' ', 1)\n"
                               "    print(text.encode(codec).hex())\n";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, request, output), 0);
    const auto lines = Lines(output);
    ASSERT_EQ(lines.size(), std::size(samples));
    for (size_t i = 0; i < std::size(samples); ++i) {
        SCOPED_TRACE(samples[i].codec);
        std::string bytes;
        for (size_t k = 0; k + 1 < lines[i].size(); k += 2)
            bytes += static_cast<char>(std::stoul(lines[i].substr(k, 2), nullptr, 16));
        CStringW out, err;
        EXPECT_TRUE(QvCodePageToUnicode(A(bytes), samples[i].codePage, out, err))
            << BytesOf(QvUnicodeToUtf8(err));
        EXPECT_EQ(UnitsOf(out), UnitsText(FromUtf8(samples[i].text)));
    }
}

// ---- Windows-1252 ------------------------------------------------------------------

TEST(ZotUtfString, CA2CTMapsWindows1252)
{
    struct Case {
        const char* bytes;
        const char* units;
    };
    // The bytes 81, 8D, 8F, 90 and 9D have no character in the page and become units of the same
    // value, whereas QvCodePageToUnicode fails on byte 81 with page 1252. Zero bytes stay in the
    // text.
    const Case cases[] = {
        {"80", "20AC"}, {"81", "0081"}, {"E9", "00E9"}, {"8D 8F 90 9D", "008D 008F 0090 009D"},
        {"9F 41 FF", "0178 0041 00FF"}, {"41 00 80", "0041 0000 20AC"}, {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(UnitsOf(CA2CT(A(Hex(c.bytes)))), c.units);
    }
}

TEST(ZotUtfString, CA2CTMatchesPythonForAllBytes)
{
    KV_REQUIRE_PEER(python, "python3");
    // python leaves five positions undefined; the library keeps their value.
    const std::string script = "out = []\n"
                               "for b in range(256):\n"
                               "    try:\n"
                               "        out.append('%04X' % ord(bytes([b]).decode('cp1252')))\n"
                               "    except UnicodeDecodeError:\n"
                               "        out.append('%04X' % b)\n"
                               "print(' '.join(out))\n";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, "", output), 0);
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(UnitsOf(CA2CT(A(all))) + "\n", output);
}

TEST(ZotUtfString, CT2CAInvertsCA2CT)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    // The round trip depends on all 256 bytes becoming different units: the five without a
    // character keep values that no other byte maps to.
    const CStringA back = CT2CA(CA2CT(A(all)));
    EXPECT_EQ(std::string(back.GetString(), size_t(back.GetLength())), all);
    // Units outside the page: a Cyrillic letter, a CJK character, half a surrogate pair.
    const char16_t foreign[] = {u'a', 0x0416, 0x4E2D, 0xD83D, u'z', 0};
    EXPECT_EQ(std::string(CT2CA(CStringW(foreign)).GetString()), "a???z");
}

// ---- cutting by UTF-8 length -------------------------------------------------------

TEST(ZotUtfString, TruncateByUtf8Length)
{
    struct Case {
        const char* units;
        unsigned maxBytes;
        const char* kept;
        bool cut;
    };
    // The limit counts UTF-8 bytes, while the text is cut in units. The letters a and é and the
    // euro sign take 1, 2 and 3 bytes, so limits 3 to 5 keep two units and 6 keeps all three. The
    // row with 0xFFFFFFFF would fail if the limit were taken as -1. An invalid surrogate ends the
    // text whatever the limit.
    const Case cases[] = {
        {"0061 00E9 20AC", 3, "0061 00E9", true},
        {"0061 00E9 20AC", 2, "0061", true},
        {"0061 00E9 20AC", 5, "0061 00E9", true},
        {"0061 00E9 20AC", 6, "0061 00E9 20AC", false},
        {"0061 00E9 20AC", 0xFFFFFFFFu, "0061 00E9 20AC", false},
        {"0061 00E9 20AC", 0, "", true},
        {"0061 D83D DE00", 4, "0061", true},            // the pair needs four bytes
        {"0061 D83D DE00", 5, "0061 D83D DE00", false},
        {"D83D DE00 D83D DE00", 7, "D83D DE00", true},
        {"0061 DC00 0062", 100, "0061", true},          // cut before an invalid surrogate
        {"0061 D83D", 100, "0061", true},               // and before a final high surrogate
        {"", 0, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.units) + " max=" + std::to_string(c.maxBytes));
        CStringW s = W(Units(c.units));
        // Has to run before the truncation, which changes s in place.
        EXPECT_EQ(StrGetLengthForUtf8(s, c.maxBytes), static_cast<int>(Units(c.kept).size()));
        EXPECT_EQ(StrTruncateByUtf8Length(s, c.maxBytes), c.cut);
        EXPECT_EQ(UnitsOf(s), c.kept);
    }
}

// For every limit the result is the longest prefix of whole characters whose
// UTF-8 form fits: it never ends inside a surrogate pair.
TEST(ZotUtfString, TruncateNeverSplitsACharacter)
{
    // The characters take 1, 4, 2, 3, 4, 4, 1, 3 and 4 bytes, 26 in all. No lone surrogate may be
    // added: the cut would stop there for every larger limit, and the check for the longest prefix
    // would fail.
    const std::u16string text = Units("0041 D83D DE00 00E9 20AC D83D DE00 D83D DE00 0042 10FF D800 DC00");
    const CStringW full = W(text);
    const int fullBytes = QvUnicodeToUtf8(full).GetLength();
    for (int maxBytes = 0; maxBytes <= fullBytes + 1; ++maxBytes) {
        SCOPED_TRACE(maxBytes);
        CStringW s = full;
        const bool cut = StrTruncateByUtf8Length(s, static_cast<unsigned>(maxBytes));
        const std::u16string kept = ToU16(s);
        // The indexing into text below relies on kept being a prefix of it, so the test stops here
        // if it is not.
        ASSERT_EQ(text.compare(0, kept.size(), kept), 0);
        EXPECT_EQ(cut, kept.size() < text.size());
        EXPECT_LE(QvUnicodeToUtf8(s).GetLength(), maxBytes);
        if (!kept.empty()) {
            EXPECT_FALSE(kept.back() >= 0xD800 && kept.back() <= 0xDBFF) << "ends with a high surrogate";
        }
        if (kept.size() < text.size()) {
            // the next whole character would not have fitted
            const size_t next = kept.size() + ((text[kept.size()] >= 0xD800 && text[kept.size()] <= 0xDBFF) ? 2 : 1);
            // With limit 6, "A" and the first pair take 5 bytes and are kept; adding 00E9 gives 7,
            // which is over the limit.
            EXPECT_GT(QvUnicodeToUtf8(W(text.substr(0, next))).GetLength(), maxBytes);
        }
    }
}
