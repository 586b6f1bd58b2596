/*
 * Checks the zot-base string, character-table, parsing, number-writing and time functions in three
 * ways: fixed tables of cases, sweeps over the 65536 UTF-16 units, and comparison with glibc or
 * Python. Much of the input is written as plain char text and passed through Widen, so that one
 * input can feed both the reference and the char16_t function. Destination buffers are often
 * larger than the size given to the function and filled with '#', so a write past the stated size
 * shows up as a failed comparison. Parsing goes through ParseOurs and ParseGlibc, which return the
 * same ParseResult and clear errno first. Random inputs come from fixed seeds, so a failure can be
 * repeated.
 */
#include "zot-base.h"

#include "support/Peer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns each char into one unit by plain conversion, so the text must be ASCII: where char is
// signed, a byte such as 0xE9 would become 0xFFE9.
std::u16string Widen(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// Writes units as hexadecimal for failure traces, which keeps controls and look-alike letters
// apart: "a" followed by U+3000 gives "0061 3000 ".
std::string Hex(const std::u16string& text)
{
    std::string out;
    // Four digits, a space and the terminator take 6 of the 8 bytes.
    char buf[8];
    for (char16_t c : text) {
        std::snprintf(buf, sizeof buf, "%04X ", unsigned(c));
        out += buf;
    }
    return out;
}

// Reduces a comparison result to -1, 0 or 1, for tests that fix the order but not the exact
// difference; -7 gives 0 - 1 = -1.
int Sign(int v)
{
    return (v > 0) - (v < 0);
}

// ---- comparison, search and length ---------------------------------------

TEST(ZotBaseCompare, ComparesUnitsAsUnsignedAndBytesAsSigned)
{
    // The exact difference of the first unequal units is expected here, 233 - 101 = 132, and not
    // just its sign.
    EXPECT_EQ(zot_wcscmp(u"\u00E9", u"e"), 0xE9 - 0x65);
    // Read as a signed 16-bit number, 0xFFFF would be -1 and the order would turn round.
    EXPECT_GT(zot_wcscmp(u"\uFFFF", u"\u0001"), 0);
    EXPECT_LT(zot_wcscmp(u"ab", u"abc"), 0);
    EXPECT_EQ(zot_wcscmp(u"abc", u"abc"), 0);
    EXPECT_EQ(zot_wcsncmp(u"abcd", u"abcx", 3), 0);
    EXPECT_LT(zot_wcsncmp(u"abcd", u"abcx", 4), 0);
    EXPECT_EQ(zot_wcsncmp(u"ab\0x", u"ab\0y", 10), 0); // stops after the terminator

    // As a signed byte 0xE9 is -23, below 'A' at 65; read as unsigned it would be 233 and sort
    // above it.
    const char e9[] = "\xE9";
    EXPECT_LT(zot_strncmp(e9, "A", 1), 0);
    EXPECT_EQ(zot_strncmp(e9, "A", 0), 0);
    EXPECT_EQ(zot_strncmp("abc", "abd", 2), 0);
    // The argument type decides the reading: units give 65535 - 1, while the byte 0x80 counts as
    // -128 and gives -193.
    EXPECT_EQ(zot_cmpchr(u'\uFFFF', u'\u0001'), 0xFFFE);
    EXPECT_EQ(zot_cmpchr('\x80', 'A'), -128 - 65);
}

TEST(ZotBaseCompare, IgnoresCaseThroughTheLibraryTables)
{
    struct Case { const char16_t* a; const char16_t* b; int sign; };
    // The "ab_" row shows that folding goes to lower case: '_' is 0x5F, below 'c' at 0x63 but
    // above 'C' at 0x43, so folding to upper case would give the opposite sign.
    const Case cases[] = {
        {u"ABC", u"abc", 0},
        {u"\u00C9t\u00C9", u"\u00E9T\u00E9", 0},
        {u"\u0178", u"\u00FF", 0},
        {u"\u10A0", u"\u10D0", 0},       // Georgian capitals pair with the small letters
        {u"\u0130", u"i", 1},            // dotted capital I has no pair
        {u"\u00DF", u"SS", 1},           // no one-to-many mappings
        {u"abc", u"ABD", -1},
        {u"abc", u"ab", 1},
        {u"ab_", u"abC", -1},            // the folded units decide, not the units as written
        {u"xÉ", u"xéy", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.a) + "/ " + Hex(c.b));
        EXPECT_EQ(Sign(zot_wcsicmp(c.a, c.b)), c.sign);
        // The limit of 10 is longer than the strings in the table, so the bounded form has to
        // agree with the unbounded one.
        EXPECT_EQ(Sign(zot_wcsnicmp(c.a, c.b, 10)), c.sign);
    }
    // The limit ends the comparison just before x and y, which would differ.
    EXPECT_EQ(zot_wcsnicmp(u"ABCx", u"abcy", 3), 0);
}

TEST(ZotBaseSearch, FindsUnitsAndParts)
{
    const char16_t* text = u"hello, world";
    // An empty part is found at the very start.
    EXPECT_EQ(zot_wcsstr(text, u""), text);
    EXPECT_EQ(zot_wcsstr(text, u"o, w"), text + 4);
    EXPECT_EQ(zot_wcsstr(text, u"worlds"), nullptr);
    const char16_t* aab = u"aaab";
    // The match at index 0 fails on its third unit, and the search must then resume at index 1,
    // not after the units already matched.
    EXPECT_EQ(zot_wcsstr(aab, u"aab"), aab + 1);

    EXPECT_EQ(zot_wcschr(text, u'o'), text + 4);
    // Searching forward for 0 finds the terminator at index 12, but the backward search below
    // returns null for it, unlike the standard wcsrchr.
    EXPECT_EQ(zot_wcschr(text, 0), text + 12);
    EXPECT_EQ(zot_wcschr(text, u'z'), nullptr);
    EXPECT_EQ(zot_wcsrchr(text, u'o'), text + 8);
    EXPECT_EQ(zot_wcsrchr(text, 0), nullptr);
    EXPECT_EQ(zot_wcsrchr(text, u'z'), nullptr);

    EXPECT_EQ(zot_wcspbrk(text, u" ,"), text + 5);
    EXPECT_EQ(zot_wcspbrk(text, u"xyz"), nullptr);
    // An empty set contains no unit: nothing is found here, the matching span below is 0, and the
    // non-matching span runs over the whole 12 units.
    EXPECT_EQ(zot_wcspbrk(text, u""), nullptr);
    EXPECT_EQ(zot_wcsspn(text, u"ehl"), 4u);
    EXPECT_EQ(zot_wcsspn(text, u""), 0u);
    EXPECT_EQ(zot_wcsspn(u"abc", u"cba"), 3u);
    EXPECT_EQ(zot_wcscspn(text, u",w"), 5u);
    EXPECT_EQ(zot_wcscspn(text, u""), 12u);
}

TEST(ZotBaseSearch, MeasuresAndComparesPrefixes)
{
    // A null pointer counts as an empty string; the casts select the char16_t or the char
    // overload.
    EXPECT_EQ(zot_strnlen(static_cast<const char16_t*>(nullptr), 5), 0u);
    EXPECT_EQ(zot_strnlen(static_cast<const char*>(nullptr), 5), 0u);
    EXPECT_EQ(zot_strnlen(u"abcdef", 4), 4u);
    EXPECT_EQ(zot_strnlen(u"ab", 4), 2u);
    EXPECT_EQ(zot_strnlen("abcdef", 0), 0u);
    EXPECT_EQ(zot_strnlen("ab", 100), 2u);

    // The functions return a pointer into b at the place where the comparison stopped, and stop is
    // its index. If it points at b's terminator, b is a prefix of a: "abcdef" and "abc" stop at 3,
    // while "ab" and "abc" stop at 2, on the 'c'. SIZE_MAX in n marks rows that also run the form
    // without a limit.
    struct Case { const char* a; const char* b; size_t n; size_t stop; };
    const Case cases[] = {
        {"abcdef", "abc", SIZE_MAX, 3},  // prefix: stops on b's terminator
        {"abcdef", "abx", SIZE_MAX, 2},
        {"ab", "abc", SIZE_MAX, 2},      // a ends first
        {"abc", "", SIZE_MAX, 0},
        {"abcdef", "abcd", 2, 2},        // n reached before b's end
        {"abcdef", "ab", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const std::u16string a = Widen(c.a), b = Widen(c.b);
        if (c.n == SIZE_MAX) {
            EXPECT_EQ(zot_str_left_cmp(c.a, c.b) - c.b, ptrdiff_t(c.stop));
            EXPECT_EQ(zot_str_left_cmp(a.c_str(), b.c_str()) - b.c_str(), ptrdiff_t(c.stop));
        }
        // For the marked rows 100 lies beyond both strings, so the end of the text or a mismatch
        // has to stop the bounded form.
        const size_t n = c.n == SIZE_MAX ? 100 : c.n;
        EXPECT_EQ(zot_str_left_cmpn(c.a, c.b, n) - c.b, ptrdiff_t(c.stop));
        EXPECT_EQ(zot_str_left_cmpn(a.c_str(), b.c_str(), n) - b.c_str(), ptrdiff_t(c.stop));
    }
}

// ---- copy and fill --------------------------------------------------------

TEST(ZotBaseCopy, BoundedCopyTerminatesAndNeverOverruns)
{
    // size is the room in the destination, terminator included, and count limits the units taken
    // from the source. The smaller limit wins: size 4 with count 10 stores 3 units and a
    // terminator, size 10 with count 2 stores 2 and a terminator. The explicit length in stored is
    // needed because the text has a 0 inside.
    struct Case { size_t size; size_t count; const char16_t* source; std::u16string stored; };
    // stored: the units written, terminator included; '#' marks untouched units.
    const Case cases[] = {
        {4, 10, u"abcdef", std::u16string(u"abc\0######", 10)},
        {10, 2, u"abcdef", std::u16string(u"ab\0#######", 10)},
        {10, 10, u"ab", std::u16string(u"ab\0#######", 10)},  // stops after the copied terminator
        {3, 10, u"ab", std::u16string(u"ab\0#######", 10)},
        {1, 10, u"abc", std::u16string(u"\0#########", 10)},
        {10, 0, u"abc", std::u16string(u"\0#########", 10)},
        {0, 10, u"abc", std::u16string(u"##########", 10)},    // no room for anything
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " count " << c.count);
        // The real buffer has 10 units whatever size the row states, so a write past the stated
        // size replaces a '#' and fails the comparison instead of damaging other memory.
        std::u16string dest(10, u'#');
        EXPECT_EQ(zot_wcsncpy_s(dest.data(), c.size, c.source, c.count), dest.data());
        EXPECT_EQ(dest, c.stored) << Hex(dest);
    }
}

TEST(ZotBaseCopy, CopiesAndFills)
{
    char16_t wide[8];
    EXPECT_EQ(zot_strcpyt(wide, u"xyz"), wide);
    EXPECT_EQ(std::u16string(wide), u"xyz");
    char narrow[8];
    EXPECT_EQ(zot_strcpyt(narrow, "xyz"), narrow);
    EXPECT_STREQ(narrow, "xyz");

    std::u16string w(5, u'.');
    // Exactly three units are written and no terminator is added, so the two dots after them must
    // survive.
    zot_strset(w.data(), u'\u00E9', 3);
    EXPECT_EQ(w, u"\u00E9\u00E9\u00E9..");
    char n[6] = ".....";
    zot_strset(n, 'x', 2);
    EXPECT_STREQ(n, "xx...");
}

TEST(ZotBaseCopy, MemcpySReportsAndClearsOnFailure)
{
    const char source[] = "abcdef";
    // The length is given explicitly, since a plain literal would end at its first zero byte.
    const std::string cleared4("\0\0\0\0####", 8);
    struct Case { bool nullDest; bool nullSource; size_t size; size_t count; int result; std::string stored; };
    // A count of 0 succeeds even with null pointers and writes nothing. A null pointer gives 22
    // (EINVAL on Linux) and a destination that is too small gives 34 (ERANGE). The row with a null
    // source and 6 bytes for a size of 4 has both problems and expects 22, so the pointer check
    // comes first. On failure the stated size is zeroed, not the count.
    const Case cases[] = {
        {false, false, 8, 6, 0, "abcdef##"},
        {false, false, 8, 0, 0, "########"},
        {true, false, 8, 6, 22, ""},
        {true, true, 8, 0, 0, ""},
        {false, true, 4, 6, 22, cleared4},   // the stated size is cleared
        {false, false, 4, 6, 34, cleared4},
        {false, true, 8, 2, 22, std::string(8, '\0')},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        std::string dest(8, '#');
        EXPECT_EQ(memcpy_s(c.nullDest ? nullptr : dest.data(), c.size, c.nullSource ? nullptr : source, c.count),
                  c.result);
        // Rows with a null destination have no buffer to compare; the return code is the whole
        // result.
        if (!c.nullDest) {
            EXPECT_EQ(dest, c.stored);
        }
    }
}

TEST(ZotBaseCopy, MemmoveSLeavesDestinationOnFailureAndHandlesOverlap)
{
    std::string dest(8, '#');
    EXPECT_EQ(memmove_s(dest.data(), 8, "abc", 0), 0);
    EXPECT_EQ(memmove_s(nullptr, 8, "abc", 3), 22);
    EXPECT_EQ(memmove_s(dest.data(), 8, nullptr, 3), 22);
    EXPECT_EQ(memmove_s(dest.data(), 2, "abc", 3), 34);
    // Checked once after the four calls: unlike memcpy_s, a failing memmove_s must not clear the
    // destination.
    EXPECT_EQ(dest, "########");

    std::string overlap = "abcdefgh";
    // The destination starts inside the source, so a simple copy from the front would reread bytes
    // it had just written and give "abababab".
    EXPECT_EQ(memmove_s(overlap.data() + 2, 6, overlap.data(), 6), 0);
    EXPECT_EQ(overlap, "ababcdef");
    overlap = "abcdefgh";
    // memcpy_s is expected to cope with overlapping ranges too, which the standard memcpy does not
    // promise.
    EXPECT_EQ(memcpy_s(overlap.data(), 8, overlap.data() + 2, 6), 0);
    EXPECT_EQ(overlap, "cdefghgh");
}

TEST(ZotBaseCopy, AlignsPointersUp)
{
    // The fixed alignment makes the expected results plain offsets from block; offset 17 rounded
    // up to a multiple of 8 is 24.
    alignas(16) char block[64];
    EXPECT_EQ(zot_align_ptr_up(block, 16), block);
    EXPECT_EQ(zot_align_ptr_up(block + 1, 16), block + 16);
    EXPECT_EQ(zot_align_ptr_up(block + 16, 16), block + 16);
    EXPECT_EQ(zot_align_ptr_up(block + 17, 8), block + 24);
}

// ---- one unit per byte ----------------------------------------------------

TEST(ZotBaseWidth, ConvertsOneUnitPerByte)
{
    const char bytes[] = "A\xE9\xFF\x80z";
    char16_t wide[8] = {};
    // A length of -1 means up to the terminator, which is not counted in the result. Bytes widen
    // as unsigned values, so 0xE9 becomes U+00E9 and not 0xFFE9.
    EXPECT_EQ(ZotCharToWChar(bytes, -1, wide, 8), 5);
    EXPECT_EQ(std::u16string(wide, 5), u"A\u00E9\u00FF\u0080z");
    // The room is stated as 3 although there are 4 units; the surviving '#' shows that a full
    // destination gets no terminator.
    std::u16string cut(4, u'#');
    EXPECT_EQ(ZotCharToWChar(bytes, -1, cut.data(), 3), 3); // cut to the destination
    EXPECT_EQ(cut, u"A\u00E9\u00FF#");
    EXPECT_EQ(ZotCharToWChar(bytes, 2, cut.data(), 4), 2);

    // Narrowing keeps the low byte of each unit and does no code page conversion: U+0141 becomes
    // 0x41 and U+20AC becomes 0xAC.
    const char16_t units[] = u"A\u00E9\u0141\u20ACz";
    char narrow[8] = {};
    EXPECT_EQ(ZotWCharToChar(units, -1, narrow, 8), 5);
    EXPECT_EQ(std::string(narrow, 5), std::string("A\xE9\x41\xACz"));
    std::string shortOut(3, '#');
    EXPECT_EQ(ZotWCharToChar(units, 5, shortOut.data(), 2), 2);
    EXPECT_EQ(shortOut, "A\xE9#");
}

// ---- case and classification ----------------------------------------------

TEST(ZotBaseCase, MapsOneUnitToOneUnit)
{
    struct Case { char16_t c; char16_t upper; char16_t lower; };
    // A row with three equal values is a unit that must stay as it is in both directions. Several
    // of these do have a case mapping in Unicode, such as U+00B5, U+017F and the titlecase U+01C5,
    // so replacing the tables with a general Unicode mapping would fail here.
    const Case cases[] = {
        {u'a', u'A', u'a'},         {u'Z', u'Z', u'z'},          {u'@', u'@', u'@'},
        {0x00E9, 0x00C9, 0x00E9},   {0x00C9, 0x00C9, 0x00E9},    {0x00FF, 0x0178, 0x00FF},
        {0x0178, 0x0178, 0x00FF},   {0x00DF, 0x00DF, 0x00DF},    {0x00B5, 0x00B5, 0x00B5},
        {0x00D7, 0x00D7, 0x00D7},   {0x00F7, 0x00F7, 0x00F7},    {0x0130, 0x0130, 0x0130},
        {0x0131, 0x0131, 0x0131},   {0x017F, 0x017F, 0x017F},    {0x01C5, 0x01C5, 0x01C5},
        {0x01C8, 0x01C8, 0x01C8},   {0x01CB, 0x01CB, 0x01CB},    {0x01F2, 0x01F2, 0x01F2},
        {0x01C4, 0x01C4, 0x01C6},   {0x01C6, 0x01C4, 0x01C6},    {0x01A6, 0x01A6, 0x01A6},
        {0x0280, 0x0280, 0x0280},   {0x0220, 0x0220, 0x0220},    {0x023A, 0x023A, 0x023A},
        {0x0370, 0x0370, 0x0370},   {0x0386, 0x0386, 0x03AC},    {0x03C2, 0x03C2, 0x03C2},
        {0x0401, 0x0401, 0x0451},   {0x10A0, 0x10A0, 0x10D0},    {0x10D0, 0x10A0, 0x10D0},
        {0x10C5, 0x10C5, 0x10F5},   {0x10F6, 0x10F6, 0x10F6},    {0x1E9B, 0x1E9B, 0x1E9B},
        {0x1FF8, 0x1FF8, 0x1F78},   {0x2126, 0x2126, 0x2126},    {0x2160, 0x2160, 0x2170},
        {0x24D0, 0x24B6, 0x24D0},   {0xFF41, 0xFF21, 0xFF41},    {0xFFFF, 0xFFFF, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(std::u16string(1, c.c)));
        EXPECT_EQ(unsigned(WCharToUpper(c.c)), unsigned(c.upper));
        EXPECT_EQ(unsigned(WCharToLower(c.c)), unsigned(c.lower));
    }

    // The narrow function changes ASCII letters in place and leaves the byte 0xC9 alone, although
    // WCharToLower maps the unit 0x00C9 to 0x00E9.
    char text[] = "Hello WORLD \xC9 09";
    EXPECT_EQ(_strlwr(text), text);
    EXPECT_STREQ(text, "hello world \xC9 09");
}

TEST(ZotBaseCase, ClassifiesFromTheTables)
{
    struct Case { char16_t c; bool alpha; bool numeric; bool space; };
    // The expected classes are those of the library's own tables and do not always follow Unicode:
    // U+0085 is not white space but U+200B is, and U+0E01 counts as both letter and number.
    // Because the classes may overlap, do not assume that a letter is never numeric.
    const Case cases[] = {
        {u'A', true, false, false},      {u'5', false, true, false},     {u' ', false, false, true},
        {0x0009, false, false, true},    {0x000D, false, false, true},   {0x000E, false, false, false},
        {0x0085, false, false, false},   {0x00A0, false, false, true},   {0x00AA, false, false, false},
        {0x00B0, false, true, false},    {0x00B2, false, true, false},   {0x00BC, false, false, false},
        {0x00B5, false, false, false},   {0x00C0, true, false, false},   {0x00D7, false, false, false},
        {0x0E01, true, true, false},     {0x0E4E, false, true, false},   {0x200B, false, false, true},
        {0x200C, false, false, false},   {0x249C, true, true, false},    {0x2564, false, true, false},
        {0x3000, false, false, true},    {0x3005, true, false, false},   {0x3006, false, false, false},
        {0x4E00, true, false, false},    {0xFE6B, false, true, false},   {0xFEFF, false, false, true},
        {0xFF20, true, false, false},    {0xFFA0, false, false, false},  {0xFFFD, true, false, false},
        {0xFFFF, false, false, false},   {0x0000, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(std::u16string(1, c.c)));
        EXPECT_EQ(IsWCharAlpha(c.c), c.alpha);
        EXPECT_EQ(IsWCharNumeric(c.c), c.numeric);
        EXPECT_EQ(IsWCharSpace(c.c), c.space);
        EXPECT_EQ(IsWCharAlphaNumeric(c.c), c.alpha || c.numeric);
    }
}

TEST(ZotBaseCase, NormalisesFullwidthForms)
{
    struct Case { char16_t in; char16_t out; };
    // Units from 0xFF01 to 0xFF5E move down by 0xFEE0, so 0xFF21 becomes 0x41, 'A'. 0xFF00 and
    // 0xFF5F lie just outside that range and stay. The small forms around 0xFE60 are mapped one by
    // one, which is why 0xFE61 between them is unchanged.
    const Case cases[] = {
        {0xFF21, u'A'}, {0xFF01, u'!'}, {0xFF5E, u'~'}, {0xFF00, 0xFF00}, {0xFF5F, 0xFF5F},
        {0xFE5F, u'#'}, {0xFE60, u'&'}, {0xFE6B, u'@'}, {0x2564, 0x3012}, {0x3012, 0x3012},
        {u'a', u'a'},   {0xFE61, 0xFE61},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(std::u16string(1, c.in)));
        EXPECT_EQ(unsigned(WCharToNormalWidth(c.in)), unsigned(c.out));
    }
}

// ---- interval tables ------------------------------------------------------

bool LinearFind(const ZotCharIntervalTable& t, char16_t c)
{
    // Looks at the rows one by one with both ends included and assumes no order, so it remains a
    // valid reference for the binary search even if a table is badly sorted.
    for (size_t i = 0; i < t.count; ++i)
        if (c >= t.rows[i].first && c <= t.rows[i].last)
            return true;
    return false;
}

TEST(ZotBaseTables, AreSortedDisjointAndOfTheirSize)
{
    struct Case { const char* name; const ZotCharIntervalTable& table; size_t rows; bool (*lookup)(char16_t); };
    const Case cases[] = {
        {"letters", g_zotLetterTable, 185, IsWCharAlpha},
        {"letters and digits", g_zotLetterDigitTable, 206, IsWCharAlphaNumeric},
        {"digits", g_zotDigitTable, 28, IsWCharNumeric},
        {"white space", g_zotSpaceTable, 6, IsWCharSpace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.table.count, c.rows);
        for (size_t i = 0; i < c.table.count; ++i) {
            EXPECT_LE(c.table.rows[i].first, c.table.rows[i].last) << i;
            // Each row must begin after the previous one ends; a binary search could miss units if
            // rows overlapped or were out of order.
            if (i > 0) {
                EXPECT_GT(c.table.rows[i].first, c.table.rows[i - 1].last) << i;
            }
        }
        // The binary search agrees with a plain scan for every unit.
        for (unsigned u = 0; u <= 0xFFFF; ++u)
            ASSERT_EQ(c.lookup(char16_t(u)), LinearFind(c.table, char16_t(u))) << std::hex << u;
    }
    // The union is a table of its own and not computed from the other two, so a change to the
    // letters or digits alone fails here. The counter is wider than 16 bits because a char16_t
    // would wrap from 0xFFFF to 0 and the loop would not end.
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const char16_t c = char16_t(u);
        ASSERT_EQ(IsWCharAlphaNumeric(c), IsWCharAlpha(c) || IsWCharNumeric(c)) << std::hex << u;
    }
    // Rows of the union are maximal: no two touch.
    for (size_t i = 1; i < g_zotLetterDigitTable.count; ++i)
        EXPECT_GT(g_zotLetterDigitTable.rows[i].first, g_zotLetterDigitTable.rows[i - 1].last + 1) << i;
}

TEST(ZotBaseTables, CaseTablesAreExactInverses)
{
    struct Side { const char* name; const ZotCaseIntervalTable& table; };
    const Side sides[] = {{"upper", g_zotUpperCaseTable}, {"lower", g_zotLowerCaseTable}};
    for (const auto& s : sides) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(s.table.count, 360u);
        size_t units = 0;
        for (size_t i = 0; i < s.table.count; ++i) {
            const ZotCaseInterval& r = s.table.rows[i];
            EXPECT_LE(r.first, r.last) << i;
            // An offset of 0 would map the row's units to themselves, and they would be counted in
            // the sum below without being case pairs.
            EXPECT_NE(r.offset, 0) << i;
            if (i > 0) {
                EXPECT_GT(r.first, s.table.rows[i - 1].last) << i;
            }
            // Both ends belong to the row, so a row with first equal to last adds 1.
            units += r.last - r.first + 1u;
        }
        EXPECT_EQ(units, 673u);
    }

    // Every unit: a mapping in one direction is undone by the other, and no
    // unit is both upper and lower case.
    size_t lowered = 0, uppered = 0;
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const char16_t c = char16_t(u);
        const char16_t lower = WCharToLower(c);
        const char16_t upper = WCharToUpper(c);
        if (lower != c) {
            ++lowered;
            // For example, U+0178 lowers to U+00FF, which must give U+0178 again in upper case.
            // The next check makes sure that lowering twice changes nothing more.
            ASSERT_EQ(unsigned(WCharToUpper(lower)), u) << std::hex << u;
            ASSERT_EQ(unsigned(WCharToLower(lower)), unsigned(lower)) << std::hex << u;
        }
        if (upper != c) {
            ++uppered;
            ASSERT_EQ(unsigned(WCharToLower(upper)), u) << std::hex << u;
        }
        ASSERT_FALSE(lower != c && upper != c) << std::hex << u;
    }
    // These counts come from the lookups, while the sums above come from the rows; equal totals
    // show that the search reaches all units the rows cover.
    EXPECT_EQ(lowered, 673u);
    EXPECT_EQ(uppered, 673u);
}

TEST(ZotBaseTables, CasePairsAreUnicodeSimpleCasePairs)
{
    KV_REQUIRE_PEER(python, "python3");
    // Holds lines such as "0041 0061" for the script's standard input. Pairs found through
    // WCharToLower are enough, because the test above proves the upper case table to be its
    // inverse.
    std::string pairs;
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const char16_t lower = WCharToLower(char16_t(u));
        if (lower != u) {
            char line[16];
            // Two groups of four digits, the space, the line end and the terminator need 11 of the
            // 16 bytes.
            std::snprintf(line, sizeof line, "%04X %04X\n", u, unsigned(lower));
            pairs += line;
        }
    }
    // Georgian capitals pair with the ordinary small letters here, which
    // Unicode has not done since 3.0.
    const std::string script = R"(
import sys
bad = []
for line in sys.stdin:
    u, l = (int(x, 16) for x in line.split())
    if 0x10A0 <= u <= 0x10C5:
        ok = l == u + 48
    else:
        ok = chr(u).lower() == chr(l) and chr(l).upper() == chr(u) \
            and chr(u).isupper() and chr(l).islower()
    if not ok:
        bad.append('%04X' % u)
print(' '.join(bad))
)";
    std::string out;
    ASSERT_EQ(kvtest::RunPython(script, pairs, out), 0);
    // The script prints the units it rejects; with none, joining the empty list leaves just the
    // line end.
    EXPECT_EQ(out, "\n");
}

TEST(ZotBaseTables, GeneratorRewritesTheCheckedInFile)
{
    KV_REQUIRE_PEER(python, "python3");
    const std::string root = kvtest::SourceDir();
    // Opened as binary so that the comparison sees the exact bytes, line ends included.
    std::ifstream in(root + "/portable/zot-chartables.cpp", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream checkedIn;
    checkedIn << in.rdbuf();
    // The arguments must be set before the generator runs, since it reads them from sys.argv, and
    // the run name makes it behave as if started from the command line.
    const std::string script = "import runpy, sys\n"
                               "sys.argv = ['gen-chartables.py', '--stdout']\n"
                               "runpy.run_path('" + root + "/data/gen-chartables.py', run_name='__main__')\n";
    std::string generated;
    ASSERT_EQ(kvtest::RunPython(script, "", generated), 0);
    // Comparing inside EXPECT_TRUE keeps a failure message to the hint, where EXPECT_EQ would
    // print both complete files.
    EXPECT_TRUE(generated == checkedIn.str()) << "run python3 data/gen-chartables.py";
}

// ---- parsing --------------------------------------------------------------

struct ParseResult {
    long long value;
    int err;
    // Offset from the start of the text at which parsing stopped; 0 when no number was found, even
    // if spaces or a sign were passed.
    ptrdiff_t end;
};

ParseResult ParseOurs(const std::u16string& text, int base, bool asInt)
{
    const char16_t* end = nullptr;
    // A successful parse does not set errno to 0, so a value left by an earlier call would look
    // like an error of this one.
    errno = 0;
    const long long v = asInt ? zot_wcstoi(text.c_str(), &end, base) : zot_wcstol(text.c_str(), &end, base);
    return {v, errno, end - text.c_str()};
}

// glibc's answer, in the form the library gives it: a 32-bit parse clamps
// like a 64-bit one, and "0x" without a hexadecimal digit is no number at
// all (glibc takes the "0" as the number and stops before the x).
ParseResult ParseGlibc(const std::string& text, int base, bool asInt)
{
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, base);
    int err = errno;
    ptrdiff_t endPos = end - text.c_str();
    // strtoll works in 64 bits, so the int limits are applied afterwards: 2147483648 becomes
    // INT_MAX with ERANGE. A 64-bit overflow has already been clamped to LLONG_MAX or LLONG_MIN
    // and lands on the int limit of the same sign.
    if (asInt && (v > INT_MAX || v < INT_MIN)) {
        v = v > 0 ? INT_MAX : INT_MIN;
        err = ERANGE;
    }
    // Finds a parse that ended on a '0' right before an x, in the two bases that accept the 0x
    // prefix. Testing endPos first keeps the index from going below 0.
    if ((base == 0 || base == 16) && endPos > 0 && text[endPos - 1] == '0' &&
        (text[endPos] == 'x' || text[endPos] == 'X')) {
        size_t p = 0;
        // strchr also finds the terminator of its own string, so the last test stops a zero
        // character from counting as white space.
        while (p < text.size() && std::strchr(" \t\n\v\f\r", text[p]) && text[p])
            ++p;
        if (p < text.size() && (text[p] == '+' || text[p] == '-'))
            ++p;
        // The '0' belongs to a bare prefix only if it is the first digit. For " -0x" p is 2 and
        // endPos is 3, so the end goes back to 0; for "00x1" p is 0 and endPos is 2, and glibc's
        // end stays.
        if (ptrdiff_t(p) == endPos - 1)
            endPos = 0;
    }
    return {v, err, endPos};
}

TEST(ZotBaseParse, HandlesTheEdgeCases)
{
    struct Case { std::u16string text; int base; bool asInt; long long value; int err; ptrdiff_t end; };
    // In " -0x1A" the space, sign and prefix are passed, 0x1A is 26, and all 6 units are used.
    // After an overflow the remaining digits are still consumed, so "-99999999999x" ends at 12, on
    // the x. In base 2, "101021" stops at the 2 with 1010, which is 10.
    const Case cases[] = {
        {u" -0x1A", 0, false, -26, 0, 6},
        {u"0x", 0, false, 0, 0, 0},
        {u"0x", 16, false, 0, 0, 0},
        {u"-0Xg", 0, false, 0, 0, 0},
        {u"077", 0, false, 63, 0, 3},
        {u"099", 0, false, 0, 0, 1},           // octal: the 9 ends the number
        {u"99999999999", 10, true, INT_MAX, ERANGE, 11},
        {u"-99999999999x", 10, true, INT_MIN, ERANGE, 12},
        {u"-2147483648", 10, true, INT_MIN, 0, 11},
        {u"2147483648", 10, true, INT_MAX, ERANGE, 10},
        {u"9223372036854775807", 10, false, LLONG_MAX, 0, 19},
        {u"-9223372036854775808", 10, false, LLONG_MIN, 0, 20},
        {u"9223372036854775808", 10, false, LLONG_MAX, ERANGE, 19},
        {u"-9223372036854775809", 10, false, LLONG_MIN, ERANGE, 20},
        {u"\u3000\u00A0\uFEFF 42", 10, false, 42, 0, 6},   // the library's white space
        {u"\u0085" u"42", 10, false, 0, 0, 0},
        {u"\uFF11", 10, false, 0, 0, 0},        // fullwidth digits are not digits here
        {u"+zZ", 36, false, 35 * 36 + 35, 0, 3},
        {u"101021", 2, false, 10, 0, 4},
        {u"", 10, false, 0, 0, 0},
        {u"  -", 10, false, 0, 0, 0},
        {u"- 5", 10, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.text) + (c.asInt ? "int" : "long"));
        const ParseResult r = ParseOurs(c.text, c.base, c.asInt);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.end, c.end);
    }

    for (int base : {1, 37, -1}) {
        SCOPED_TRACE(base);
        const char16_t* text = u"123";
        // Starts in the middle of the text, a value the parser would not set by itself, so that an
        // untouched pointer can be told from one set to the start, the end or null.
        const char16_t* end = text + 2;
        errno = 0;
        EXPECT_EQ(zot_wcstol(text, &end, base), 0);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(end, text + 2); // untouched
        errno = 0;
        EXPECT_EQ(zot_wcstoi(text, nullptr, base), 0);
        EXPECT_EQ(errno, EINVAL);
    }

    EXPECT_EQ(zot_wcstoi64(u"-0x8000000000000000", nullptr, 16), LLONG_MIN);
    EXPECT_EQ(_wtoi(u" -12abc"), -12);
    EXPECT_EQ(zot_wtoi(u"0x10"), 0);
    EXPECT_EQ(zot_wtoi(u"010"), 10);      // always decimal
    EXPECT_EQ(zot_wtoi(u"99999999999"), INT_MAX);
}

TEST(ZotBaseParse, AgreesWithGlibc)
{
    // Many entries sit on either side of a limit: 1y2p0ij32e8e7 is LLONG_MAX in base 36 and the
    // next entry is one more. White space is limited to the kinds C knows, since the library also
    // skips units such as U+3000 and would rightly differ from glibc.
    std::vector<std::string> inputs = {
        "0", "-0", "+0", "1", "-1", "  42", "\t\n\v\f\r 7", "12abc", "abc", "0x1f", "0X1F", "0x", "0xg",
        "-0x", "0777", "08", "0b101", "zz", "ZZZZZZZZZZZZZZ", "7fffffff", "80000000", "-80000000",
        "-80000001", "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967296",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "18446744073709551616", "7fffffffffffffff", "8000000000000000", "-8000000000000000",
        "1y2p0ij32e8e7", "1y2p0ij32e8e8", "-1y2p0ij32e8e8", "-1y2p0ij32e8e9", "777777777777777777777",
        "1000000000000000000000", "11111111111111111111111111111111111111111111111111111111111111111",
        "+-1", "--1", " + 1", "0x0x1", "00x1", "1e5", "   ", "",
    };
    std::mt19937 rng(20240229);
    const std::string alphabet = " \t+-0123456789abcdefxzABXZ";
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        // Lengths run from 0 to 23, enough to exceed the 19 digits of LLONG_MAX.
        const int len = int(rng() % 24);
        for (int j = 0; j < len; ++j) {
            // Mostly digits, so that long numbers and overflow come up often.
            s += (rng() % 3) ? char('0' + rng() % 10) : alphabet[rng() % alphabet.size()];
        }
        inputs.push_back(s);
    }
    for (const std::string& s : inputs) {
        for (int base : {0, 2, 8, 10, 16, 36}) {
            for (bool asInt : {false, true}) {
                SCOPED_TRACE(testing::Message() << "'" << s << "' base " << base << (asInt ? " int" : " long"));
                const ParseResult want = ParseGlibc(s, base, asInt);
                const ParseResult got = ParseOurs(Widen(s), base, asInt);
                ASSERT_EQ(got.value, want.value);
                ASSERT_EQ(got.err, want.err);
                ASSERT_EQ(got.end, want.end);
            }
        }
    }
}

// ---- writing numbers ------------------------------------------------------

TEST(ZotBaseWrite, WritesLikeSnprintf)
{
    std::vector<long long> values = {0, 1, -1, 9, 10, -10, 99, 100, INT_MAX, INT_MIN, 123456789, -987654321,
                                     LLONG_MAX, LLONG_MIN, 4294967296LL, -4294967296LL};
    std::mt19937_64 rng(7);
    // The shift by 0 to 62 bits spreads the values over many lengths and keeps their sign;
    // unshifted random numbers would nearly all have 18 or 19 digits.
    for (int i = 0; i < 500; ++i)
        values.push_back(static_cast<long long>(rng()) >> (rng() % 63));
    for (long long v : values) {
        SCOPED_TRACE(v);
        char want[80];
        char16_t wide[80];
        std::snprintf(want, sizeof want, "%lld", v);
        EXPECT_EQ(std::u16string(zot_ltow(v, wide, 31, 10)), Widen(want));
        // A radix of 0 is taken as decimal.
        EXPECT_EQ(std::u16string(zot_ltow(v, wide, 31, 0)), Widen(want));
        if (v >= INT_MIN && v <= INT_MAX) {
            const int i32 = int(v);
            EXPECT_EQ(std::u16string(zot_itow(i32, wide, 31, 10)), Widen(want));
            char narrow[40];
            EXPECT_STREQ(zot_itoa(i32, narrow, 31, 10), want);
        }
        // Negative values are left out because %llo and %llx print the two's complement bits,
        // while the library writes a minus sign and the magnitude, as the -5 case below shows.
        if (v >= 0) {
            struct Radix { int radix; const char* format; };
            for (const Radix r : {Radix{8, "%llo"}, Radix{16, "%llx"}}) {
                std::snprintf(want, sizeof want, r.format, v);
                EXPECT_EQ(std::u16string(zot_ltow(v, wide, 80, r.radix)), Widen(want)) << r.radix;
            }
        }
    }
    char16_t wide[80];
    EXPECT_EQ(std::u16string(zot_ltow(-5, wide, 80, 2)), u"-101");
    // The magnitude is 2 to the power of 63, a 1 and 63 zeros, which a long long cannot hold; with
    // the sign and the terminator the text takes 66 units.
    EXPECT_EQ(std::u16string(zot_ltow(LLONG_MIN, wide, 80, 2)), u"-1" + std::u16string(63, u'0'));
    EXPECT_EQ(std::u16string(zot_ltow(35, wide, 80, 36)), u"z");
}

TEST(ZotBaseWrite, NeverWritesPastTheBuffer)
{
    struct Case { int value; int size; const char* text; };
    // size must cover sign, digits and terminator, so -12345 needs 7. With one less the result is
    // an empty string, not a shortened number that could be mistaken for a real value.
    const Case cases[] = {
        {12345, 6, "12345"},   {12345, 5, ""},       {-12345, 7, "-12345"}, {-12345, 6, ""},
        {0, 2, "0"},           {0, 1, ""},           {INT_MIN, 12, "-2147483648"}, {INT_MIN, 11, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in " << c.size);
        std::string narrow(16, '#');
        zot_itoa(c.value, narrow.data(), c.size, 10);
        EXPECT_STREQ(narrow.c_str(), c.text);
        EXPECT_EQ(narrow.substr(c.size), std::string(16 - c.size, '#'));
        std::u16string wide(16, u'#');
        zot_itow(c.value, wide.data(), c.size, 10);
        EXPECT_EQ(std::u16string(wide.c_str()), Widen(c.text));
        EXPECT_EQ(wide.substr(c.size), std::u16string(16 - c.size, u'#'));
    }
    std::string untouched(4, '#');
    // With size 0 there is no room even for the terminator, so nothing may be written.
    zot_itoa(5, untouched.data(), 0, 10);
    EXPECT_EQ(untouched, "####");
    zot_itoa(5, untouched.data(), 4, 1); // no such radix
    EXPECT_EQ(untouched[0], '\0');
}

// ---- time and scanning ----------------------------------------------------

struct tm LeapDay()
{
    // Converted with gmtime_r, so the fields do not depend on the machine's time zone.
    const time_t t = 1709211909; // 2024-02-29 13:05:09 UTC, a Thursday
    struct tm tm {};
    gmtime_r(&t, &tm);
    return tm;
}

TEST(ZotBaseTime, FormatsLikeStrftime)
{
    const struct tm tm = LeapDay();
    const char* const patterns[] = {
        "%Y-%m-%d %H:%M:%S", "%a %A %b %B %e", "%j %U %W %u %w %%", "%y%m%d-%I%p", "%c", "%x %X", "plain",
    };
    for (const char* p : patterns) {
        SCOPED_TRACE(p);
        char want[256];
        const size_t n = std::strftime(want, sizeof want, p, &tm);
        ASSERT_GT(n, 0u);
        char16_t got[256];
        // strftime counts bytes and zot_wcsftime counts units; the two are equal here as long as
        // the formatted text is ASCII.
        EXPECT_EQ(zot_wcsftime(got, 256, Widen(p).c_str(), &tm), n);
        EXPECT_EQ(std::u16string(got), Widen(want));
    }

    // Text beyond ASCII passes through UTF-8 and back.
    char16_t got[64];
    // The result counts UTF-16 units: the accented letter, the space, two digits, the euro sign
    // and a surrogate pair make 7, although the UTF-8 form has 12 bytes.
    EXPECT_EQ(zot_wcsftime(got, 64, u"\u00C0 %H\u20AC\U0001F600", &tm), 7u);
    EXPECT_EQ(std::u16string(got), u"\u00C0 13\u20AC\U0001F600");
}

TEST(ZotBaseTime, ReportsOutputThatDoesNotFit)
{
    const struct tm tm = LeapDay();
    struct Case { size_t maxUnits; size_t result; const char16_t* text; };
    // maxUnits includes the terminator, so the 10 units of the date need 11. If they do not fit,
    // the result is 0 and the destination holds an empty string instead of part of the date.
    const Case cases[] = {
        {11, 10, u"2024-02-29"},
        {10, 0, u""},           // one unit short of the terminator
        {1, 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxUnits);
        std::u16string dest(16, u'#');
        EXPECT_EQ(zot_wcsftime(dest.data(), c.maxUnits, u"%Y-%m-%d", &tm), c.result);
        EXPECT_EQ(std::u16string(dest.c_str()), c.text);
        EXPECT_EQ(dest.substr(c.maxUnits), std::u16string(16 - c.maxUnits, u'#'));
    }
    char16_t dest[4] = {u'#', u'#', u'#', u'#'};
    // An empty pattern also returns 0, so a result of 0 does not by itself mean that the room was
    // too small.
    EXPECT_EQ(zot_wcsftime(dest, 4, u"", &tm), 0u);
    EXPECT_EQ(dest[0], 0);
    EXPECT_EQ(zot_wcsftime(dest, 0, u"%Y", &tm), 0u);
}

TEST(ZotBaseScan, ScansTheUtf8FormOfTheText)
{
    int n = 0;
    unsigned x = 0;
    char word[32] = {};
    // %s stores UTF-8 bytes in a char array, not units: the three letters become 5 bytes, and the
    // width of 31 counts bytes and leaves one for the terminator.
    EXPECT_EQ(zot_swscanf(u"  -42 \u00E9t\u00E9 ff", u"%d %31s %x", &n, word, &x), 3);
    EXPECT_EQ(n, -42);
    EXPECT_STREQ(word, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(x, 0xFFu);

    EXPECT_EQ(zot_swscanf(u"12 trailing", u"%d", &n), 1);
    EXPECT_EQ(n, 12);
    // Text that does not match gives 0 conversions, while text that ends before the first
    // conversion gives EOF, so callers must tell the two apart.
    EXPECT_EQ(zot_swscanf(u"abc", u"%d", &n), 0);
    EXPECT_EQ(zot_swscanf(u"", u"%d", &n), EOF);
    // The pattern is converted to UTF-8 like the text, so literal characters beyond ASCII match.
    EXPECT_EQ(zot_swscanf(u"\u20AC5", u"\u20AC%d", &n), 1);
    EXPECT_EQ(n, 5);

    // A text longer than the stack scratch buffer.
    std::u16string longText(3000, u' ');
    // The digits come after 3000 spaces, which %d skips; if the text were cut to a fixed buffer,
    // they would be lost and the scan would return EOF.
    longText += u"77";
    EXPECT_EQ(zot_swscanf(longText.c_str(), u"%d", &n), 1);
    EXPECT_EQ(n, 77);
}

} // namespace
