/*
 * Exercises a printf-style formatter that comes in an 8-bit and a UTF-16 form, together with a
 * measuring pass that returns a length without a buffer. The variadic helpers pack their arguments
 * into a va_list and hand it to the formatter; the formatting ones run it over a guarded buffer
 * and return an Outcome to compare. Table-driven tests write the pattern once in 8-bit form and
 * widen it, so that one row sets the expectation for both widths. The last three tests take the
 * expected text from snprintf instead of a table. The tests share only constants, so they can run
 * in any order, but the arguments in a call must match its pattern in type, because the variadic
 * calls check nothing.
 */
#include "zot-format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Guard values are non-zero, so a terminator written past the size changes a guard unit and is
// noticed. A stray write of the guard value itself would go unnoticed, so patterns checked for
// overruns should not produce it.
constexpr char kGuard8 = '\x7f';
constexpr char16_t kGuard16 = 0xBEEF;
// Number of units watched behind the stated size. They are real elements of the vector, so a short
// overrun lands in owned memory and can be reported.
constexpr int kGuardLen = 8;
// Real stop positions are offsets from the start of the pattern, so they are zero or more and
// cannot be mistaken for this value.
constexpr long kNoStop = -1;

// Maps each byte to the UTF-16 unit of the same value. That is enough to turn a pattern or an
// expected text from the tables into its UTF-16 twin.
std::u16string Widen(const std::string& ascii)
{
    std::u16string out;
    // Reading through unsigned char matters for bytes above 0x7F: with a signed char, 0xE9 would
    // be extended to 0xFFE9 instead of becoming 0x00E9.
    for (unsigned char c : ascii)
        out += char16_t(c);
    return out;
}

// What one formatting call left behind: result, stored text (up to the
// terminator), where it stopped (kNoStop when the position stayed null) and
// whether anything was written past the buffer's size.
template <typename S>
struct Outcome
{
    int ret = 0;
    S text;
    long stopAt = kNoStop;
    bool wroteBeyond = false;
};

// Runs one 8-bit formatting call on a fresh guarded buffer. The raw size goes to the formatter
// even when it is zero or negative; only the allocation and the scans clamp it to zero. The call
// consumes args, so the caller may only end the list afterwards.
Outcome<std::string> VFormat8(int size, const char* pattern, va_list args)
{
    // The clamp has to come before the cast: -1 turned straight into size_t would ask for an
    // enormous buffer. With size 0 the vector holds guard units only, so any write into it counts
    // as beyond.
    std::vector<char> buf(size_t(size > 0 ? size : 0) + kGuardLen, kGuard8);
    const char* stop = pattern + 1; // must be reset by the call
    Outcome<std::string> o;
    o.ret = ZotFormatStringAV(buf.data(), size, pattern, args, &stop);
    // The bounded scan keeps a buffer without a terminator from being read past its size. Such a
    // buffer would give a text that runs on into guard characters, which then fails the
    // comparison.
    o.text = std::string(buf.data(), strnlen(buf.data(), size_t(size > 0 ? size : 0)));
    o.stopAt = stop ? long(stop - pattern) : kNoStop;
    o.wroteBeyond = false;
    // Scans from the first unit the formatter does not own. For size 3 these are indexes 3 to 10
    // of an 11-unit buffer.
    for (size_t i = size_t(size > 0 ? size : 0); i < buf.size(); ++i)
        o.wroteBeyond |= buf[i] != kGuard8;
    return o;
}

// The UTF-16 twin of VFormat8. Size, result and stop offset count char16_t units, not bytes, which
// lets both widths share the same expected numbers.
Outcome<std::u16string> VFormat16(int size, const char16_t* pattern, va_list args)
{
    std::vector<char16_t> buf(size_t(size > 0 ? size : 0) + kGuardLen, kGuard16);
    // Starts non-null so that a call that leaves the position alone gives stopAt 1 and not
    // kNoStop. A successful call therefore has to store null itself.
    const char16_t* stop = pattern + 1;
    Outcome<std::u16string> o;
    o.ret = ZotFormatStringWV(buf.data(), size, pattern, args, &stop);
    size_t n = 0;
    // The index is tested before the unit is read, so the scan ends at the size when no terminator
    // was stored.
    while (n < size_t(size > 0 ? size : 0) && buf[n])
        ++n;
    o.text = std::u16string(buf.data(), n);
    o.stopAt = stop ? long(stop - pattern) : kNoStop;
    o.wroteBeyond = false;
    for (size_t i = size_t(size > 0 ? size : 0); i < buf.size(); ++i)
        o.wroteBeyond |= buf[i] != kGuard16;
    return o;
}

// Variadic front end for VFormat8. Default promotions apply, so a char or short arrives as int.
// The outcome is kept in a local because va_end must run before the function returns.
Outcome<std::string> Format8(int size, const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    auto o = VFormat8(size, pattern, args);
    va_end(args);
    return o;
}

// With a UTF-16 pattern a plain %s reads a char16_t pointer, so callers pass u"" text here where
// Format8 gets an ordinary literal.
Outcome<std::u16string> Format16(int size, const char16_t* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    auto o = VFormat16(size, pattern, args);
    va_end(args);
    return o;
}

// Returns the measured length without storing anything. The count leaves out the terminator: "%s"
// with "ab" measures 2, so a buffer for it needs 3 units.
int Measure8(const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    const int n = ZotGetFormattedLengthAV(pattern, args);
    va_end(args);
    return n;
}

int Measure16(const char16_t* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    const int n = ZotGetFormattedLengthWV(pattern, args);
    va_end(args);
    return n;
}

// A UTF-16 text argument that stays alive for the call, or null.
struct Text16
{
    // Null is remembered separately because an empty string is a different argument: a null
    // pointer formats as "(null)", an empty text as nothing.
    explicit Text16(const char* ascii) : isNull(!ascii), text(ascii ? Widen(ascii) : std::u16string()) {}
    // The pointer belongs to this object, so the object has to be a named local that outlives the
    // calls using it.
    const char16_t* get() const { return isNull ? nullptr : text.c_str(); }
    bool isNull;
    std::u16string text;
};

} // namespace

TEST(ZotFormat, WalksLiteralsInBothWidths)
{
    // The size includes room for the terminator, so "abc" needs 4. In {"abcd", 3} two characters
    // are stored, then 'c' finds no room: it is still counted, giving 3, and its offset 2 becomes
    // the stop position.
    struct Case
    {
        const char* pattern;
        int size;
        const char* out;
        int ret;
        long stopAt;
    };
    const Case cases[] = {
        {"", 8, "", 0, kNoStop},
        {"abc%", 8, "abc", 3, kNoStop}, // a lone trailing '%' produces nothing
        {"%", 8, "", 0, kNoStop},
        {"%%", 8, "%", 1, kNoStop},
        {"a%%b%", 8, "a%b", 3, kNoStop},
        {"abc", 4, "abc", 3, kNoStop},
        {"abcd", 3, "ab", 3, 2}, // the literal that no longer fits is counted
        {"ab%%", 3, "ab", 3, 2},
        {"x", 1, "", 1, 0},
        {"", 1, "", 0, kNoStop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " size " << c.size);
        auto o8 = Format8(c.size, c.pattern);
        EXPECT_EQ(o8.text, c.out);
        EXPECT_EQ(o8.ret, c.ret);
        EXPECT_EQ(o8.stopAt, c.stopAt);
        EXPECT_FALSE(o8.wroteBeyond);

        // Kept in a named string so that the pattern pointer stays valid through the call and
        // while the stop offset is worked out from it.
        const std::u16string p16 = Widen(c.pattern);
        auto o16 = Format16(c.size, p16.c_str());
        EXPECT_EQ(o16.text, Widen(c.out));
        EXPECT_EQ(o16.ret, c.ret);
        EXPECT_EQ(o16.stopAt, c.stopAt);
        EXPECT_FALSE(o16.wroteBeyond);
    }
}

// Pins how width, precision and flags combine for text. Precision caps the padded field and not
// just the text, unlike standard printf: "%5.3s" with "ab" narrows the field from 5 to 3, leaving
// one space and "ab". The '0' flag pads text with zeros unless '-' is also given.
TEST(ZotFormat, TextFieldRulesInBothWidths)
{
    struct Case
    {
        const char* pattern;
        const char* arg; // null is passed as a null pointer
        const char* out;
    };
    const Case cases[] = {
        {"%s", "ab", "ab"},
        {"%5s", "ab", "   ab"},
        {"%-5s", "ab", "ab   "},
        {"%05s", "ab", "000ab"},
        {"%-05s", "ab", "ab   "},
        {"%.1s", "ab", "a"},
        {"%3.1s", "abc", "a"},            // the precision limits the whole field
        {"%10.3s", "a long text", "a l"}, // not seven spaces and three characters
        {"%5.3s", "ab", " ab"},
        {"%.0s", "abc", ""},
        {"%.5s", "abc", "abc"},
        {"%s", nullptr, "(null)"},
        {"%8s", nullptr, "  (null)"},
        {"%.3s", nullptr, "(nu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::u16string p16 = Widen(c.pattern);
        Text16 arg16(c.arg);
        auto o8 = Format8(64, c.pattern, c.arg);
        EXPECT_EQ(o8.text, c.out);
        // In a buffer with room to spare, the result equals the stored length, so the expected
        // text serves for the returned count and the measured length as well.
        EXPECT_EQ(o8.ret, int(strlen(c.out)));
        EXPECT_EQ(o8.stopAt, kNoStop);
        auto o16 = Format16(64, p16.c_str(), arg16.get());
        EXPECT_EQ(o16.text, Widen(c.out));
        EXPECT_EQ(o16.ret, int(strlen(c.out)));
        // Text is measured exactly.
        EXPECT_EQ(Measure8(c.pattern, c.arg), int(strlen(c.out)));
        EXPECT_EQ(Measure16(p16.c_str(), arg16.get()), int(strlen(c.out)));
    }
    // Brackets and a bar around the fields make padding visible on both sides, and the second
    // field shows that the walk resumes correctly after the first.
    EXPECT_EQ(Format8(64, "[%-3s|%3s]", "a", "b").text, "[a  |  b]");
    EXPECT_EQ(Format16(64, u"[%-3s|%3s]", u"a", u"b").text, u"[a  |  b]");
}

// A '*' takes an int from the argument list ahead of the text. Each one consumes its argument even
// when a later one replaces its value: "%**s" with 1 and 5 reads both and pads to 5.
TEST(ZotFormat, StarReadsWidthAndPrecisionForText)
{
    struct Case
    {
        const char* pattern;
        int stars;
        // With one star only the first value is passed, and the second is a filler zero in the
        // table.
        int a, b;
        const char* out;
    };
    const Case cases[] = {
        {"%*s", 1, -4, 0, "ab  "}, // negative width: left-justified
        {"%*s", 1, 4, 0, "  ab"},
        {"%-*s", 1, 3, 0, "ab "},
        {"%.*s", 1, 1, 0, "a"},
        {"%*.*s", 2, 6, 5, "   ab"},
        {"%*.*s", 2, 6, 1, "a"}, // the precision limits the field
        {"%**s", 2, 1, 5, "   ab"}, // the last '*' wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::u16string p16 = Widen(c.pattern);
        Outcome<std::string> o8;
        Outcome<std::u16string> o16;
        int m8;
        // The number of variadic arguments is fixed where the call is written, so each star count
        // needs its own call. Passing the second int to a one-star pattern would make %s read it
        // as a pointer.
        if (c.stars == 1) {
            o8 = Format8(64, c.pattern, c.a, "ab");
            o16 = Format16(64, p16.c_str(), c.a, u"ab");
            m8 = Measure8(c.pattern, c.a, "ab");
        }
        else {
            o8 = Format8(64, c.pattern, c.a, c.b, "ab");
            o16 = Format16(64, p16.c_str(), c.a, c.b, u"ab");
            m8 = Measure8(c.pattern, c.a, c.b, "ab");
        }
        EXPECT_EQ(o8.text, c.out);
        EXPECT_EQ(o16.text, Widen(c.out));
        EXPECT_EQ(m8, int(strlen(c.out)));
    }
    // The %s after the character shows that the star took exactly one argument: 3 is the width,
    // 'a' the character, and "b" is still next in line.
    EXPECT_EQ(Format8(64, "%*c%s", 3, 'a', "b").text, "  ab");
    EXPECT_EQ(Format16(64, u"%-*c%s", 3, 'a', u"b").text, u"a  b");
}

// A character argument arrives as an int and is cut to the width the conversion selects, then to
// the width of the output. For 0x4E2D, "%C" in an 8-bit pattern selects UTF-16 and narrows the
// unit to 0x2D on output; in a UTF-16 pattern it selects 8-bit, so 0x2D is all that remains.
TEST(ZotFormat, CharactersKeepTheBitsOfTheirWidth)
{
    struct Case
    {
        const char* pattern;
        int value;
        std::string out8;     // 8-bit pattern
        std::u16string out16; // the same pattern in UTF-16
    };
    const Case cases[] = {
        {"%c", 'x', "x", u"x"},
        {"%3c", 'x', "  x", u"  x"},
        {"%-3c|", 'x', "x  |", u"x  |"},
        {"%03c", 'x', "00x", u"00x"},
        {"%.0c", 'x', "", u""},
        {"%c", 0x14E2D, "\x2D", u"\u4E2D"},   // the pattern's width
        {"%hc", 0x1E9, "\xE9", u"\u00E9"},    // 8-bit: low 8 bits, unsigned
        {"%lc", 0x4E2D, "\x2D", u"\u4E2D"},   // UTF-16, then narrowed for 8-bit output
        {"%wc", 0x4E2D, "\x2D", u"\u4E2D"},
        {"%C", 0x4E2D, "\x2D", u"\x2D"},      // the other width
        {"%hC", 0x1E9, "\xE9", u"\u00E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::u16string p16 = Widen(c.pattern);
        auto o8 = Format8(16, c.pattern, c.value);
        EXPECT_EQ(o8.text, c.out8);
        EXPECT_EQ(o8.ret, int(c.out8.size()));
        auto o16 = Format16(16, p16.c_str(), c.value);
        EXPECT_EQ(o16.text, c.out16);
        EXPECT_EQ(o16.ret, int(c.out16.size()));
        // Characters are measured exactly, like text: "%3c" gives 3 and "%.0c" gives 0, not an
        // upper bound.
        EXPECT_EQ(Measure16(p16.c_str(), c.value), int(c.out16.size()));
    }
}

// Conversion between widths goes by unit value, with no decoding of multi-byte sequences, so the
// number of units does not change on the way.
TEST(ZotFormat, TextOfTheOtherWidthChangesUnitByUnit)
{
    // UTF-16 pattern, 8-bit text: each byte widens to the unit of its value.
    EXPECT_EQ(Format16(16, u"%S", "\xE9t\xE9").text, u"\u00E9t\u00E9");
    // The highest byte value shows that widening is unsigned: the result is 0x00FF, where sign
    // extension would give 0xFFFF.
    EXPECT_EQ(Format16(16, u"%hs", "\xFF").text, u"\u00FF");
    EXPECT_EQ(Format16(16, u"%-4S|", "ab").text, u"ab  |");
    EXPECT_EQ(Format16(16, u"%S", static_cast<const char*>(nullptr)).text, u"(null)");
    // 8-bit pattern, UTF-16 text: each unit keeps its low byte.
    EXPECT_EQ(Format8(16, "%S", u"\u4E2Dx").text, "\x2Dx");
    EXPECT_EQ(Format8(16, "%ls", u"\u00E9").text, "\xE9");
    EXPECT_EQ(Format8(16, "%ws", u"ab").text, "ab");
    // The field cap applies in the other width too: width 4 shrinks to precision 1, so one unit is
    // taken and no padding appears.
    EXPECT_EQ(Format8(16, "%4.1S", u"\u4E2D\u4E2D").text, "\x2D");
    EXPECT_EQ(Format8(16, "%S", static_cast<const char16_t*>(nullptr)).text, "(null)");
    // 'h' and 'l' override the conversion letter.
    EXPECT_EQ(Format8(16, "%hS", "ab").text, "ab");
    EXPECT_EQ(Format16(16, u"%ls", u"\u4E2D").text, u"\u4E2D");
    // A cut in the other width still stops within the buffer.
    auto o = Format8(3, "%S", u"abcd");
    // Size 3 leaves room for two narrowed units and the terminator. The result is 2 because a cut
    // text counts only what was stored.
    EXPECT_EQ(o.text, "ab");
    EXPECT_EQ(o.ret, 2);
    EXPECT_FALSE(o.wroteBeyond);
}

// A bad pattern gives -1, and the stop position names the character that was refused. In "ab%.*f"
// that is the 'f' at offset 5, after the star has been accepted; for a number too large for an int
// it is the first digit. Literals in front of the conversion stay in the buffer, terminated.
TEST(ZotFormat, RejectsPatternsInBothWidths)
{
    struct Case
    {
        const char* pattern;
        long stopAt;
        const char* out; // what was stored before the rejection
    };
    const Case cases[] = {
        {"%*d", 2, ""},            // '*' is for text only
        {"ab%.*f", 5, "ab"},
        {"%*p", 2, ""},
        {"ab%n", 3, "ab"},
        {"%hn", 2, ""},
        {"%z", 1, ""},
        {"%q", 1, ""},
        {"%a", 1, ""},
        {"%'d", 1, ""},
        {"%I6d", 1, ""},           // 'I' not followed by 64 or 32 is a conversion letter
        {"x%5", 3, "x"},           // the terminator inside a conversion
        {"%.", 2, ""},
        {"%-", 2, ""},
        {"%l", 2, ""},
        {"%2147483648s", 1, ""},   // a width that cannot be an int
        {"%.99999999999s", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::u16string p16 = Widen(c.pattern);
        // The same three arguments serve the whole table: two ints for stars and one text.
        // Arguments a pattern does not reach are ignored.
        auto o8 = Format8(16, c.pattern, 7, 7, "t");
        EXPECT_EQ(o8.ret, -1);
        EXPECT_EQ(o8.stopAt, c.stopAt);
        EXPECT_EQ(o8.text, c.out);
        auto o16 = Format16(16, p16.c_str(), 7, 7, u"t");
        EXPECT_EQ(o16.ret, -1);
        EXPECT_EQ(o16.stopAt, c.stopAt);
        EXPECT_EQ(o16.text, Widen(c.out));
        EXPECT_EQ(Measure8(c.pattern, 7, 7, "t"), -1);
        EXPECT_EQ(Measure16(p16.c_str(), 7, 7, u"t"), -1);
    }
    // A negative precision from '*' is refused at the '*'; a negative width
    // only left-justifies.
    EXPECT_EQ(Format8(16, "%.*s", -1, "t").stopAt, 2);
    EXPECT_EQ(Format16(16, u"%.*s", -1, u"t").ret, -1);
    EXPECT_EQ(Measure8("%.*s", -1, "t"), -1);
}

// %n is refused and not carried out. The pattern "%d%n" shows that a valid conversion in front
// does not help: the whole call still answers -1, and the target keeps its value.
TEST(ZotFormat, NeverWritesThroughAnArgument)
{
    int target = 12345;
    EXPECT_EQ(Format8(16, "ab%n", &target).ret, -1);
    EXPECT_EQ(Format16(16, u"ab%n", &target).ret, -1);
    EXPECT_EQ(Format8(16, "%d%n", 1, &target).ret, -1);
    EXPECT_EQ(Measure8("%n", &target), -1);
    EXPECT_EQ(target, 12345);
}

TEST(ZotFormat, RefusesAConversionTextOf1023OrMore)
{
    // Flags fill the conversion text without changing the argument read.
    for (int len : {1022, 1023}) {
        SCOPED_TRACE(len);
        // The '%', len - 2 plus signs and the 'd' add up to len characters. For 1022 that is 1020
        // signs and the pattern is accepted; one sign more makes it 1023 and it is refused.
        const std::string pattern = "ab%" + std::string(size_t(len - 2), '+') + "d";
        const std::u16string p16 = Widen(pattern);
        auto o8 = Format8(64, pattern.c_str(), 5);
        auto o16 = Format16(64, p16.c_str(), 5);
        if (len < 1023) {
            EXPECT_EQ(o8.text, "ab+5");
            EXPECT_EQ(o16.text, u"ab+5");
        }
        else {
            EXPECT_EQ(o8.ret, -1);
            EXPECT_EQ(o8.stopAt, 2); // the conversion's '%'
            EXPECT_EQ(o8.text, "ab");
            EXPECT_EQ(o16.ret, -1);
            EXPECT_EQ(o16.stopAt, 2);
            // Measuring refuses it too, so it never promises a length the
            // output pass then rejects.
            EXPECT_EQ(Measure8(pattern.c_str(), 5), -1);
            EXPECT_EQ(Measure16(p16.c_str(), 5), -1);
        }
    }
}

// Numbers are measured from type, width and precision and not from the value, so the counts exceed
// the real output. Width and precision can raise the bound: "%80d" gives 80, "%.100d" gives 100 +
// 3, and "%400.2f" gives 400 + 2. A caller can size a buffer from the result but must not take it
// as the final length.
TEST(ZotFormat, MeasuresNumbersByAnUpperBound)
{
    // Names the C type to pass. The measuring call reads its arguments by the pattern's size
    // prefix, so a wrong type in the call would be undefined behaviour, not just a wrong count.
    enum Kind { I, L, LL, D, P };
    struct Case
    {
        const char* pattern;
        Kind kind;
        int count;
    };
    const Case cases[] = {
        {"%d", I, 65},        {"%hd", I, 65},       {"%20d", I, 65},     {"%80d", I, 80},
        {"%lld", LL, 129},    {"%I64d", LL, 129},   {"%ld", L, 129},     {"%wd", L, 129},
        {"%f", D, 318},       {"%.2f", D, 320},     {"%10.2f", D, 320},  {"%400.2f", D, 402},
        {"%p", P, 32},        {"%40p", P, 40},
        // A large precision still leaves room for a sign or "0x".
        {"%.100d", I, 103},   {"%#.200llx", LL, 203}, {"%.40p", P, 43},
        {"ab%d", I, 67},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::u16string p16 = Widen(c.pattern);
        int m8 = 0, m16 = 0;
        switch (c.kind) {
        case I:
            m8 = Measure8(c.pattern, -5);
            m16 = Measure16(p16.c_str(), -5);
            break;
        case L:
            m8 = Measure8(c.pattern, -5L);
            m16 = Measure16(p16.c_str(), -5L);
            break;
        case LL:
            m8 = Measure8(c.pattern, -5LL);
            m16 = Measure16(p16.c_str(), -5LL);
            break;
        case D:
            m8 = Measure8(c.pattern, -1.5);
            m16 = Measure16(p16.c_str(), -1.5);
            break;
        case P:
            m8 = Measure8(c.pattern, static_cast<const void*>(&c));
            m16 = Measure16(p16.c_str(), static_cast<const void*>(&c));
            break;
        }
        EXPECT_EQ(m8, c.count);
        EXPECT_EQ(m16, c.count);
    }
}

// Although a number's value does not affect its bound, the argument still has to be taken from the
// list. If measuring skipped the 7 or the 2.5, the later %s would read the wrong argument as its
// pointer.
TEST(ZotFormat, MeasuringReadsArgumentsLikeFormatting)
{
    // Each conversion takes its own arguments in order, so the text
    // conversions after numbers and stars see the right pointers.
    EXPECT_EQ(Measure8("%d|%*s|%f|%s", 7, -6, "ab", 2.5, "xyz"), 65 + 1 + 6 + 1 + 318 + 1 + 3);
    // The star gives precision 2, so "long" counts as 2, while %lld adds its full bound of 129 for
    // the one-digit value.
    EXPECT_EQ(Measure16(u"%lld%s%c%.*s", 1LL, u"abc", 'x', 2, u"long"), 129 + 3 + 1 + 2);
    EXPECT_EQ(Format8(64, "%d|%*s|%f|%s", 7, -6, "ab", 2.5, "xyz").text, "7|ab    |2.500000|xyz");
    EXPECT_EQ(Format16(64, u"%lld%s%c%.*s", 1LL, u"abc", 'x', 2, u"long").text, u"1abcxlo");
    // A count that cannot be an int is refused rather than wrapped.
    EXPECT_EQ(Measure8("%2147483647s", ""), 2147483647);
    EXPECT_EQ(Measure8("a%2147483647s", ""), -1);
    EXPECT_EQ(Measure16(u"%2000000000s%2000000000s", u"", u""), -1);
}

// A text that is cut stops the walk at its conversion letter and counts only what was stored,
// while a literal without room is counted and named as the stop. So "%s" with "abcd" in size 3
// gives 2 and offset 1, but "%s!" with "ab" gives 3 and offset 2, because the text fits and the
// '!' does not.
TEST(ZotFormat, StopsWithinAFullBuffer)
{
    struct Case
    {
        const char* pattern;
        const char* arg;
        int size;
        const char* out;
        int ret;
        long stopAt;
    };
    const Case cases[] = {
        {"%s", "abcd", 3, "ab", 2, 1}, // a cut text is not counted
        {"%s", "ab", 3, "ab", 2, kNoStop},
        {"%s!", "ab", 3, "ab", 3, 2},
        {"%5s", "ab", 3, "  ", 2, 2},
        {"%-5s", "ab", 4, "ab ", 3, 3},
        {"x%s", "", 1, "", 1, 0},
        {"%s", "", 1, "", 0, kNoStop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " size " << c.size);
        const std::u16string p16 = Widen(c.pattern);
        const std::u16string a16 = Widen(c.arg);
        auto o8 = Format8(c.size, c.pattern, c.arg);
        EXPECT_EQ(o8.text, c.out);
        EXPECT_EQ(o8.ret, c.ret);
        EXPECT_EQ(o8.stopAt, c.stopAt);
        EXPECT_FALSE(o8.wroteBeyond);
        auto o16 = Format16(c.size, p16.c_str(), a16.c_str());
        EXPECT_EQ(o16.text, Widen(c.out));
        EXPECT_EQ(o16.ret, c.ret);
        EXPECT_EQ(o16.stopAt, c.stopAt);
        EXPECT_FALSE(o16.wroteBeyond);
    }
}

// Characters and numbers run out of room differently. "%3c" in size 3 stores two spaces, counts
// the character that found no room and stops at the 'c', offset 2. A cut number counts only its
// stored part, and the walk goes on: "%d!" with 12345 in size 4 stores "123", then the '!' raises
// the count to 4 and moves the stop to offset 2.
TEST(ZotFormat, StopsWithinAFullBufferForCharactersAndNumbers)
{
    struct Case
    {
        const char* pattern;
        int value;
        int size;
        const char* out;
        int ret;
        long stopAt;
    };
    const Case cases[] = {
        {"%cz", 'y', 2, "y", 2, 2},    // a character is stored like a literal
        {"%c", 'y', 1, "", 1, 1},
        {"%3c", 'y', 3, "  ", 3, 2},
        {"%dab", 1, 4, "1ab", 3, kNoStop},
        {"%d!", 12345, 4, "123", 4, 2}, // the cut number lets the walk go on
        {"%5d", 42, 4, "   ", 3, 0},     // cut at the end: the position shows it
        {"%d", 12345, 3, "12", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " size " << c.size);
        const std::u16string p16 = Widen(c.pattern);
        auto o8 = Format8(c.size, c.pattern, c.value);
        EXPECT_EQ(o8.text, c.out);
        EXPECT_EQ(o8.ret, c.ret);
        EXPECT_EQ(o8.stopAt, c.stopAt);
        EXPECT_FALSE(o8.wroteBeyond);
        auto o16 = Format16(c.size, p16.c_str(), c.value);
        EXPECT_EQ(o16.text, Widen(c.out));
        EXPECT_EQ(o16.ret, c.ret);
        EXPECT_EQ(o16.stopAt, c.stopAt);
        EXPECT_FALSE(o16.wroteBeyond);
    }
}

// With a size of zero or less there is no place even for a terminator, so the call fails before
// storing anything. That holds for an empty pattern too, which would succeed with size 1.
TEST(ZotFormat, BufferWithoutRoomIsNeverWritten)
{
    for (int size : {0, -1}) {
        SCOPED_TRACE(size);
        auto o8 = Format8(size, "abc%d", 1);
        EXPECT_EQ(o8.ret, -1);
        EXPECT_FALSE(o8.wroteBeyond);
        EXPECT_EQ(o8.stopAt, 0);
        auto o16 = Format16(size, u"", 1);
        EXPECT_EQ(o16.ret, -1);
        EXPECT_FALSE(o16.wroteBeyond);
    }
    // A filled buffer shows that the sprintf-style wrapper also leaves memory alone when it is
    // given no room.
    char buf[4] = {'q', 'q', 'q', 'q'};
    EXPECT_EQ(zot_sprintf(buf, 0, "x"), -1);
    EXPECT_EQ(zot_sprintf(buf, -5, "x"), -1);
    EXPECT_EQ(buf[0], 'q');
}

// The prefix decides which type is read from the list and how the value is then narrowed. "%hd"
// reads an int and prints it as short: 70000 - 65536 = 4464. Of 'h' and 'l' the later one counts,
// so "%lhd" reads an int again while "%hld" reads a long. The expected values for 'l' need a
// 64-bit long.
TEST(ZotFormat, SizePrefixesReadTheArgumentTheyName)
{
    enum Kind { I, L, LL, D };
    struct Case
    {
        const char* pattern;
        Kind kind;
        // Unused for kind D, where the calls pass 1.5 directly.
        long long value;
        const char* out;
    };
    const Case cases[] = {
        {"%ld", L, 1LL << 40, "1099511627776"},
        {"%wd", L, 1LL << 40, "1099511627776"},
        {"%lu", L, -1, "18446744073709551615"},
        {"%lld", LL, -(1LL << 40), "-1099511627776"},
        {"%I64d", LL, -(1LL << 40), "-1099511627776"},
        {"%I64X", LL, 0x123456789ABLL, "123456789AB"},
        {"%llI64x", LL, 255, "ff"},
        {"%hd", I, 70000, "4464"}, // read as int, printed as short
        {"%hu", I, -1, "65535"},
        {"%I32d", I, -5, "-5"},
        {"%Fd|%Nd", I, 7, "7|7"},
        {"%Ld", I, 7, "7"},
        {"%hld", L, 1LL << 33, "8589934592"}, // the last of h and l wins
        {"%lhd", I, 70000, "4464"},
        {"%Lf", D, 0, "1.500000"},             // a double is read, never a long double
        {"%lf", D, 0, "1.500000"},
        {"%NFf", D, 0, "1.500000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::u16string p16 = Widen(c.pattern);
        Outcome<std::string> o8;
        Outcome<std::u16string> o16;
        switch (c.kind) {
        case I:
            // The value is passed twice because "%Fd|%Nd" has two conversions; patterns with one
            // conversion ignore the second copy.
            o8 = Format8(32, c.pattern, int(c.value), int(c.value));
            o16 = Format16(32, p16.c_str(), int(c.value), int(c.value));
            break;
        case L:
            o8 = Format8(32, c.pattern, long(c.value));
            o16 = Format16(32, p16.c_str(), long(c.value));
            break;
        case LL:
            o8 = Format8(32, c.pattern, c.value);
            o16 = Format16(32, p16.c_str(), c.value);
            break;
        case D:
            o8 = Format8(32, c.pattern, 1.5);
            o16 = Format16(32, p16.c_str(), 1.5);
            break;
        }
        EXPECT_EQ(o8.text, c.out);
        EXPECT_EQ(o16.text, Widen(c.out));
    }
}

// A single number in UTF-16 output is cut at 1023 units even when the buffer has room. The '7' at
// the far end of the 2000-wide field is therefore lost, and the following '|' brings the count to
// 1024. Measuring still reports 2000, so the measured length can exceed what is stored.
TEST(ZotFormat, Utf16NumberIsCappedAt1023Units)
{
    // Far larger than the field, so the cut can only come from the cap and not from the buffer
    // size.
    std::vector<char16_t> buf(4096, kGuard16);
    EXPECT_EQ(zot_swprintf(buf.data(), 4096, u"%2000d|", 7), 1024);
    EXPECT_EQ(std::u16string(buf.data()), std::u16string(1023, u' ') + u"|");
    EXPECT_EQ(Measure16(u"%2000d", 7), 2000);
    // 8-bit output has no such cap.
    std::vector<char> buf8(4096);
    EXPECT_EQ(zot_sprintf(buf8.data(), 4096, "%2000d", 7), 2000);
    EXPECT_EQ(std::string(buf8.data()), std::string(1999, ' ') + "7");
}

TEST(ZotFormat, WrappersFormatWithoutErrorPosition)
{
    char buf[16];
    EXPECT_EQ(zot_sprintf(buf, sizeof buf, "%s-%d-%c", "a", 5, 'z'), 5);
    EXPECT_STREQ(buf, "a-5-z");
    char16_t wbuf[16];
    // The size is given in units: 16 for this array, where sizeof would give 32 bytes.
    EXPECT_EQ(zot_swprintf(wbuf, 16, u"%s-%x-%S", u"\u00E9", 255, "b"), 6);
    EXPECT_EQ(std::u16string(wbuf), u"\u00E9-ff-b");
    EXPECT_EQ(zot_swprintf(wbuf, 16, nullptr), -1);
}

TEST(ZotFormat, FormatArgPassesOnlyOneConversionOfItsType)
{
    struct Case
    {
        const char* conv;
        bool accepted;
    };
    // Conversions offered to the int variant.
    const Case cases[] = {
        {"%d", true},     {"%-+08.3x", true}, {"%hd", true},  {"%hhu", true}, {"%#o", true},
        {"%ld", false},   {"%lld", false},    {"%f", false},  {"%s", false},  {"%n", false},
        {"%d%n", false},  {"%d%s", false},    {"%*d", false}, {"%I64d", false}, {"%Ld", false},
        {"d", false},     {"%", false},       {"%5", false},  {"%.-1d", false}, {"%%d", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conv);
        char out[64];
        // The conversion's length is passed explicitly. The size limit leaves out the terminator,
        // so 63 is the most a 64-unit array can take.
        const int r8 = format_arg(c.conv, int(strlen(c.conv)), 42, out, 63);
        EXPECT_EQ(r8 >= 0, c.accepted);
        char16_t out16[64];
        const std::u16string c16 = Widen(c.conv);
        const int r16 = format_arg(c16.c_str(), int(c16.size()), 42, out16, 63);
        EXPECT_EQ(r16 >= 0, c.accepted);
    }
    char out[64];
    // Long and long long are told apart even where both have 64 bits: "%ld" is accepted for 7L and
    // refused for 7LL.
    EXPECT_EQ(format_arg("%ld", 3, 7L, out, 63), 1);
    EXPECT_EQ(format_arg("%d", 2, 7L, out, 63), -1);
    EXPECT_EQ(format_arg("%lld", 4, 7LL, out, 63), 1);
    EXPECT_EQ(format_arg("%ld", 3, 7LL, out, 63), -1);
    EXPECT_EQ(format_arg("%.2e", 4, 1.0, out, 63), 8);
    EXPECT_EQ(format_arg("%Lf", 3, 1.0, out, 63), -1);
    EXPECT_GT(format_arg("%p", 2, static_cast<const void*>(out), out, 63), 0);
    EXPECT_EQ(format_arg("%x", 2, static_cast<const void*>(out), out, 63), -1);
    // 8-bit answers the full length and stores what fits; UTF-16 answers
    // what it stored.
    EXPECT_EQ(format_arg("%d", 2, 12345, out, 2), 5);
    EXPECT_STREQ(out, "12");
    char16_t out16[8];
    EXPECT_EQ(format_arg(u"%d", 2, 12345, out16, 2), 2);
    EXPECT_EQ(std::u16string(out16), u"12");
    // A limit of 0 still writes the terminator, so even here the array needs one element.
    EXPECT_EQ(format_arg(u"%d", 2, 12345, out16, 0), 0);
    EXPECT_EQ(out16[0], 0);
}

// The numbers are glibc's own: both widths must give exactly what snprintf
// gives for the same conversion, and the measurement must never be below it.
TEST(ZotFormat, NumbersMatchSnprintf)
{
    const char* flags[] = {"", "-", "+", " ", "#", "0", "-0", "+0", "# ", "-+#0 "};
    const char* widths[] = {"", "1", "8", "25"};
    const char* precisions[] = {"", ".", ".0", ".3", ".12", ".70"};
    const int ints[] = {0, 1, -1, 42, 255, INT32_MAX, INT32_MIN};
    const long longs[] = {0, -1, 0x123456789L, INT64_MAX, INT64_MIN};
    const double doubles[] = {0.0, -0.0, 1.5, -123.456, 1e300, 1e-300, 0.000123456, 9.9999999,
                              1.7976931348623157e308, INFINITY, -NAN};
    const void* pointers[] = {nullptr, reinterpret_cast<const void*>(0x1234),
                              reinterpret_cast<const void*>(uintptr_t(0xDEADBEEFCAFEULL))};

    int checked = 0;
    // The value keeps its own type through the generic parameter, so snprintf and the formatter
    // receive the same variadic argument. The ASSERT lines leave only this lambda, and the outer
    // loops carry on with the next pattern.
    auto check = [&](const std::string& pattern, auto value) {
        // Large enough for the longest result: the largest double with "%.70f" takes 309 digits, a
        // point and 70 decimals, plus a possible sign.
        char ref[4096];
        const int refLen = snprintf(ref, sizeof ref, pattern.c_str(), value);
        ASSERT_GE(refLen, 0) << pattern;
        ASSERT_LT(refLen, int(sizeof ref)) << pattern;
        const std::u16string p16 = Widen(pattern);

        auto o8 = Format8(4096, pattern.c_str(), value);
        EXPECT_EQ(o8.text, ref) << pattern;
        EXPECT_EQ(o8.ret, refLen) << pattern;
        auto o16 = Format16(4096, p16.c_str(), value);
        EXPECT_EQ(o16.text, Widen(std::string(ref, size_t(refLen < 1023 ? refLen : 1023)))) << pattern;
        EXPECT_EQ(o16.ret, refLen < 1023 ? refLen : 1023) << pattern;

        EXPECT_GE(Measure8(pattern.c_str(), value), refLen) << pattern;
        EXPECT_GE(Measure16(p16.c_str(), value), refLen) << pattern;

        // Cut short: the stored part is the front of snprintf's text.
        const int size = refLen / 2 + 1;
        auto cut8 = Format8(size, pattern.c_str(), value);
        EXPECT_EQ(cut8.text, std::string(ref, size_t(size - 1))) << pattern;
        EXPECT_FALSE(cut8.wroteBeyond) << pattern;
        auto cut16 = Format16(size, p16.c_str(), value);
        EXPECT_EQ(cut16.text, Widen(std::string(ref, size_t(size - 1)))) << pattern;
        EXPECT_FALSE(cut16.wroteBeyond) << pattern;
        ++checked;
    };

    for (const char* f : flags)
        for (const char* w : widths)
            for (const char* p : precisions) {
                const std::string head = std::string("%") + f + w + p;
                for (const char* conv : {"d", "i", "o", "u", "x", "X"}) {
                    for (int v : ints) {
                        check(head + conv, v);
                        check(head + "h" + conv, v);
                    }
                    for (long v : longs) {
                        check(head + "l" + conv, v);
                        check(head + "ll" + conv, static_cast<long long>(v));
                    }
                }
                for (const char* conv : {"e", "E", "f", "g", "G"})
                    for (double v : doubles)
                        check(head + conv, v);
            }
    // Pointers are combined only with '-' and a width. The null pointer is included because glibc
    // prints it as "(nil)", and both widths have to do the same.
    for (const char* f : {"", "-"})
        for (const char* w : widths)
            for (const void* v : pointers)
                check(std::string("%") + f + w + "p", v);
    // Guards against loops that quietly stop covering anything. The tables give 240 * 199 + 24 =
    // 47784 comparisons when none leaves the lambda early.
    EXPECT_GT(checked, 30000);
}

// Every digit count in every base, at the edges where a digit is added, and
// fields at the length where the conversion changes hands.
TEST(ZotFormat, IntegersOfEveryLengthMatchSnprintf)
{
    std::vector<long long> values = {LLONG_MIN, LLONG_MIN + 1, LLONG_MAX, INT_MIN, INT_MAX, UINT_MAX};
    for (unsigned base : {8u, 10u, 16u}) {
        // The bound keeps p * base within 64 bits, so neither the step nor p * base - 1 wraps. For
        // base 10 and p = 10 the values are 9, 10, 11 and 99, each with both signs, which covers
        // the shortest and longest numbers of a digit count.
        for (unsigned long long p = 1; p <= ULLONG_MAX / base; p *= base)
            for (unsigned long long v : {p - 1, p, p + 1, p * base - 1})
                for (long long sign : {1LL, -1LL})
                    values.push_back(sign * (long long)v);
    }
    const char* heads[] = {"%", "%+", "% ", "%-8", "%08", "%+08", "%.5", "%012.3", "%-+20.15", "%64", "%65",
                           "%.64", "%.65", "%064"};
    for (const char* head : heads)
        for (const char* conv : {"d", "i", "u", "o", "x", "X"})
            for (long long v : values) {
                for (const char* size : {"", "l", "ll"}) {
                    // The brackets put a literal on both sides, so a field that ends in the wrong
                    // place or a walk that fails to resume shows up in the text.
                    const std::string pattern = std::string("[") + head + size + conv + "]";
                    char ref[256];
                    // Without a prefix the value is cut to int before the call, and the same cut
                    // value goes to snprintf and the formatter. Both 'l' and "ll" receive a long
                    // long, which relies on long having the same size.
                    if (*size)
                        snprintf(ref, sizeof ref, pattern.c_str(), v);
                    else
                        snprintf(ref, sizeof ref, pattern.c_str(), int(v));
                    const std::u16string p16 = Widen(pattern);
                    auto o8 = *size ? Format8(256, pattern.c_str(), v) : Format8(256, pattern.c_str(), int(v));
                    auto o16 = *size ? Format16(256, p16.c_str(), v) : Format16(256, p16.c_str(), int(v));
                    // ASSERT ends the test at the first mismatch; with this many combinations a
                    // single fault would otherwise flood the log.
                    ASSERT_EQ(o8.text, ref) << pattern << " " << v;
                    ASSERT_EQ(o8.ret, int(strlen(ref))) << pattern << " " << v;
                    ASSERT_EQ(o16.text, Widen(ref)) << pattern << " " << v;
                    ASSERT_EQ(o16.ret, int(strlen(ref))) << pattern << " " << v;
                }
            }
}

// Doubles are converted without snprintf on the common path: the digits must
// still be snprintf's for the values where rounding is hard (decimal ties,
// halfway cases of long expansions, the edges of the %g switch to exponents,
// subnormals) and for random bit patterns, in every field shape.
TEST(ZotFormat, DoublesMatchSnprintf)
{
    // Ties such as 2.5 and 3.5 round to the even digit with "%.0f", giving 2 and 4. Others only
    // look like ties: 1.005 is stored slightly below its decimal form, so "%.2f" gives 1.00.
    std::vector<double> values = {0.125, 0.375, 2.5, 3.5, -0.5, 0.05, 0.15, 0.25, 1.005, 2.675, 1e15 + 0.5, 9.5,
                                  99.95, 999999.5, 9999995.0, 0.00001, 0.0001, 0.000099999995, 123456.0,
                                  1234567.0, 1e21, 1e22, 1e23, 5e-324, 2.2250738585072014e-308, 4503599627370497.5,
                                  -0.0, 0.0, 1.0 / 3.0, 2.0 / 3.0, 56.789, 1e-7, 123.456e100};
    // A fixed seed makes each run test the same values, so a failure can be repeated. It must not
    // be zero, because the shift and xor steps would then yield zero forever.
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 400; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        double d;
        // Copies the bits into a double, which reaches exponents and digit patterns that
        // arithmetic on small numbers would not. Bit patterns for infinity and NaN are dropped;
        // NumbersMatchSnprintf covers those two.
        std::memcpy(&d, &x, sizeof d);
        if (std::isfinite(d))
            values.push_back(d);
        // The remainder lies between 0 and 2000000, so the value runs from -1000 to 1000 in steps
        // of 0.001. A remainder of 1000125 gives 0.125, an exact tie for "%.2f".
        values.push_back(double(int64_t(x % 2000001) - 1000000) / 1000.0); // short decimals, many ties
    }
    const char* heads[] = {"%", "%.0", "%.1", "%.2", "%.3", "%.17", "%.40", "%.64", "%5.2", "%-12.4", "%+012.3",
                           "% 30", "%064.1", "%+-20", "%08", "%64"};
    for (const char* head : heads)
        for (const char* conv : {"f", "e", "E", "g", "G"})
            for (double v : values) {
                const std::string pattern = std::string("<") + head + conv + ">";
                char ref[1024];
                snprintf(ref, sizeof ref, pattern.c_str(), v);
                const std::u16string p16 = Widen(pattern);
                auto o8 = Format8(1024, pattern.c_str(), v);
                auto o16 = Format16(1024, p16.c_str(), v);
                ASSERT_EQ(o8.text, ref) << pattern << " " << v;
                ASSERT_EQ(o8.ret, int(strlen(ref))) << pattern << " " << v;
                ASSERT_EQ(o16.text, Widen(ref)) << pattern << " " << v;
                // Cut short: the front of the same text, the cut reported.
                const int size = int(strlen(ref)) / 2 + 1;
                auto cut8 = Format8(size, pattern.c_str(), v);
                ASSERT_EQ(cut8.text, std::string(ref, size_t(size - 1))) << pattern << " " << v;
                ASSERT_NE(cut8.stopAt, kNoStop) << pattern << " " << v;
            }
}
