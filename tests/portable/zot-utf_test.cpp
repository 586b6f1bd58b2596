/*
 * Checks the text converters between UTF-8, UTF-16 and UTF-32 in two ways: against hand-written
 * tables, and against Python's codecs on seeded random input. Nearly all of these calls go through
 * one wrapper, which surrounds the output with canary units and repeats the call without a buffer,
 * so the buffer rules are tested along with the text. A converter is strict when it is given a
 * place for the error position and otherwise replaces bad input with U+FFFD. The random tests
 * first generate all inputs, then send them to Python in one batch, and then compare answer by
 * answer, so requests and answers must stay in the same order.
 */
#include "zot-utf.h"

#include "support/HexText.h"
#include "support/Peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kvtest::Hex;
using kvtest::Units;

// Gives two lowercase hex digits per byte in memory order, so a multi-byte unit shows the byte
// order it is stored in.
std::string ToHex(const void* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(data);
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[p[i] >> 4];
        text += digits[p[i] & 15];
    }
    return text;
}

// The size is scaled by the unit width: two char16_t units give eight hex digits. Byte strings and
// unit strings can then be compared in the same form.
template <typename T>
std::string ToHex(const std::basic_string<T>& s)
{
    return ToHex(s.data(), s.size() * sizeof(T));
}

// Produces the notation the tables use, four uppercase digits per unit with single spaces, so a
// result can be compared with a table's text directly. Expected unit strings in the tables must
// therefore keep exactly this form.
std::string UnitsText(const std::u16string& units)
{
    std::string text;
    // The longest item is a space, four digits and the terminator, six characters in all.
    char item[8];
    for (char16_t u : units) {
        snprintf(item, sizeof item, "%s%04X", text.empty() ? "" : " ", static_cast<unsigned>(u));
        text += item;
    }
    return text;
}

// The common shape of the converters: source, source length, output, capacity, result, error
// position. Lengths and capacities count units of In and Out, not bytes, so a UTF-16BE source
// passed as unsigned char is the exception: its length counts two-byte units.
template <typename In, typename Out>
using Converter = int (*)(const In*, int, Out*, int, EnZotUtfConversionResult*, int*);

// What one call produced. With a capacity <= 0 the text stays empty and the count alone carries
// the answer.
template <typename Out>
struct Outcome {
    std::basic_string<Out> out; // the units written, without the terminator
    int count = 0;
    EnZotUtfConversionResult result = UtfOk;
    int pos = -1; // -1 also when no error position was asked for
};

// A nonzero fill, so that a stray terminator written into the spare area shows up as a change just
// as text would.
constexpr unsigned char kCanary = 0x5A;

// Compares whole units from the given index to the end of the buffer, so the index is in units
// too.
template <typename Out>
bool Untouched(const std::vector<Out>& buffer, size_t from)
{
    for (size_t i = from; i < buffer.size(); ++i) {
        // Built with memset so that every byte of the unit is the canary byte, whatever the width
        // of Out: a char16_t canary is 0x5A5A. This matches how the buffer was filled.
        Out canary;
        memset(&canary, kCanary, sizeof canary);
        if (buffer[i] != canary)
            return false;
    }
    return true;
}

// Runs a converter into a buffer with spare canary units behind the capacity
// and checks what every call must keep: with a positive capacity the count
// stays below it, the terminator follows the count, nothing behind the
// capacity is touched, and measuring without a buffer stops at the same
// place; with a capacity <= 0 nothing at all is written.
template <typename In, typename Out>
Outcome<Out> Convert(Converter<In, Out> fn, const In* in, int len, int cap, bool strict)
{
    // Eight spare units lie behind the capacity, and they exist even for a capacity of zero or
    // less, so there is always something to inspect for stray writes.
    std::vector<Out> buffer(static_cast<size_t>(cap > 0 ? cap : 0) + 8);
    memset(buffer.data(), kCanary, buffer.size() * sizeof(Out));
    Outcome<Out> o;
    // Result and position start at a value the tests never expect. A converter that forgets to
    // store either one leaves 99 behind and fails the comparison, instead of passing on a lucky
    // default.
    o.result = static_cast<EnZotUtfConversionResult>(99);
    o.pos = 99;
    // Passing a null error position is what selects the replacing mode; there is no separate flag
    // for it.
    o.count = fn(in, len, buffer.data(), cap, &o.result, strict ? &o.pos : nullptr);
    if (!strict) {
        EXPECT_EQ(o.pos, 99) << "error position written although not given";
        o.pos = -1;
    }
    if (cap <= 0) {
        EXPECT_TRUE(Untouched(buffer, 0)) << "a measuring call wrote output";
        return o;
    }
    EXPECT_LT(o.count, cap);
    // The checks above do not stop the function when they fail, so the count is tested again here
    // before it is used as an index and a length.
    if (o.count >= 0 && o.count < cap) {
        EXPECT_EQ(buffer[o.count], Out(0)) << "no terminator after the output";
        o.out.assign(buffer.data(), o.count);
    }
    EXPECT_TRUE(Untouched(buffer, cap)) << "wrote past the capacity";

    // Second run with the same capacity but no buffer. A positive capacity still limits the count
    // here, so it must agree with the first run even when the output was cut short.
    EnZotUtfConversionResult fitResult = UtfOk;
    int fitPos = -1;
    const int fitCount = fn(in, len, nullptr, cap, &fitResult, strict ? &fitPos : nullptr);
    EXPECT_EQ(fitCount, o.count) << "measuring what fits differs from writing";
    EXPECT_EQ(fitResult, o.result);
    if (strict) {
        EXPECT_EQ(fitPos, o.pos);
    }
    return o;
}

// Kept apart from -1, which the tables pass on to the converter to mean that the source runs to
// its first NUL.
constexpr int kWhole = -2; // in tables: the source length is the input's size

// Replaces just the kWhole marker; -1 and explicit counts pass through unchanged.
int LengthOf(int len, size_t size)
{
    return len == kWhole ? static_cast<int>(size) : len;
}

} // namespace

// Each row is written as hex text and turned into units before the call. The expected count is
// derived from the expected bytes, so a row need not state it.
TEST(ZotUtf, WCharToUtf8Cases)
{
    struct Case {
        const char* in; // UTF-16 units
        int len;
        int cap;
        bool strict;
        const char* out; // UTF-8 bytes
        EnZotUtfConversionResult result;
        int pos;
    };
    // The room rows count bytes: E9 and 20AC need 2 + 3 and a terminator, so capacity 6 fits both,
    // while capacity 3 keeps C3 A9 and stops at unit 1. A replacement needs room like any other
    // character: 0041 DC00 takes 1 + 3 + 1 = 5, so capacity 4 keeps just the 41. The position is
    // an index into the source, and it names the start of the character that stopped the
    // conversion.
    const Case cases[] = {
        {"", kWhole, 16, true, "", UtfOk, -1},
        {"0041", kWhole, 16, true, "41", UtfOk, -1},
        {"00E9", kWhole, 16, true, "C3 A9", UtfOk, -1},
        {"20AC", kWhole, 16, true, "E2 82 AC", UtfOk, -1},
        {"D83D DE00", kWhole, 16, true, "F0 9F 98 80", UtfOk, -1},
        {"007F 0080 07FF 0800 FFFF", kWhole, 16, true, "7F C2 80 DF BF E0 A0 80 EF BF BF", UtfOk, -1},
        {"D800 DC00 DBFF DFFF", kWhole, 16, true, "F0 90 80 80 F4 8F BF BF", UtfOk, -1},
        // lone and misplaced surrogates
        {"DC00", kWhole, 16, false, "EF BF BD", UtfOk, -1},
        {"DC00", kWhole, 16, true, "", UtfInvalidSequence, 0},
        {"0041 DC00 0042", kWhole, 16, true, "41", UtfInvalidSequence, 1},
        {"D800", kWhole, 16, true, "", UtfIncompleteSequence, 0},
        {"0041 D800", kWhole, 16, false, "41 EF BF BD", UtfOk, -1},
        {"D800 0041", kWhole, 16, false, "EF BF BD 41", UtfOk, -1},
        {"D800 0041", kWhole, 16, true, "", UtfInvalidSequence, 0},
        {"D800 D800 DC00", kWhole, 16, false, "EF BF BD F0 90 80 80", UtfOk, -1},
        {"DC00 D800 DC00", kWhole, 16, false, "EF BF BD F0 90 80 80", UtfOk, -1},
        {"DC00 D800", kWhole, 16, false, "EF BF BD EF BF BD", UtfOk, -1},
        // the source ends at its count or its first NUL
        {"0041 0000 0042", kWhole, 16, true, "41", UtfOk, -1},
        {"0041 0042 0000 0043", -1, 16, true, "41 42", UtfOk, -1},
        {"0041 0042 0043", 2, 16, true, "41 42", UtfOk, -1},
        {"D83D DE00", 1, 16, true, "", UtfIncompleteSequence, 0},
        {"D83D 0000 DE00", kWhole, 16, true, "", UtfIncompleteSequence, 0},
        {"D83D 0000 DE00", kWhole, 16, false, "EF BF BD", UtfOk, -1},
        // room: each character needs its bytes plus the terminator
        {"00E9 20AC", kWhole, 3, true, "C3 A9", UtfOutputTooSmall, 1},
        {"00E9 20AC", kWhole, 3, false, "C3 A9", UtfOutputTooSmall, -1},
        {"00E9 20AC", kWhole, 6, true, "C3 A9 E2 82 AC", UtfOk, -1},
        {"0041", kWhole, 1, true, "", UtfOutputTooSmall, 0},
        {"0041", kWhole, 2, true, "41", UtfOk, -1},
        {"0041 D83D DE00", kWhole, 5, true, "41", UtfOutputTooSmall, 1},
        {"0041 D83D DE00", kWhole, 6, true, "41 F0 9F 98 80", UtfOk, -1},
        {"0041 DC00", kWhole, 4, false, "41", UtfOutputTooSmall, -1},
        {"0041 DC00", kWhole, 4, true, "41", UtfInvalidSequence, 1}, // the error comes before room
    };
    for (const auto& c : cases) {
        // The rows run in one loop, so the trace is what tells which row a failure belongs to.
        SCOPED_TRACE(testing::Message() << c.in << " len " << c.len << " cap " << c.cap << " strict " << c.strict);
        const std::u16string in = Units(c.in);
        const auto o = Convert<char16_t, char>(ZotWCharToUtf8, in.c_str(), LengthOf(c.len, in.size()), c.cap,
                                               c.strict);
        EXPECT_EQ(ToHex(o.out), ToHex(Hex(c.out)));
        EXPECT_EQ(o.count, static_cast<int>(Hex(c.out).size()));
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.pos, c.pos);
    }
}

// Covers the decoder's choice between one replacement and several, and between invalid and
// incomplete input. An error position names the first byte of the broken sequence, not the byte
// that broke it: E2 82 41 reports 0.
TEST(ZotUtf, Utf8ToWCharCases)
{
    struct Case {
        const char* in; // UTF-8 bytes
        int len;
        int cap;
        bool strict;
        const char* out; // UTF-16 units
        EnZotUtfConversionResult result;
        int pos;
    };
    // How many U+FFFD appear depends on how far a sequence could still have been correct. In F0 9F
    // 98 41 the first three bytes are a good prefix and become one U+FFFD. In ED A0 80 the lead ED
    // allows 80 to 9F next, so A0 cannot follow it, and each of the three bytes is replaced alone.
    // A NUL counts as the end of the source, which makes C3 00 41 incomplete rather than invalid.
    const Case cases[] = {
        {"", kWhole, 16, true, "", UtfOk, -1},
        {"41 C3 A9 E2 82 AC", kWhole, 16, true, "0041 00E9 20AC", UtfOk, -1},
        {"F0 9F 98 80", kWhole, 16, true, "D83D DE00", UtfOk, -1},
        {"7F C2 80 DF BF E0 A0 80 ED 9F BF EE 80 80 EF BF BF", kWhole, 16, true,
         "007F 0080 07FF 0800 D7FF E000 FFFF", UtfOk, -1},
        {"F0 90 80 80 F4 8F BF BF", kWhole, 16, true, "D800 DC00 DBFF DFFF", UtfOk, -1},
        // one U+FFFD per maximal bad subpart; the wrong byte starts anew
        {"C3 41", kWhole, 16, false, "FFFD 0041", UtfOk, -1},
        {"E2 82 41", kWhole, 16, false, "FFFD 0041", UtfOk, -1},
        {"F0 9F 98 41", kWhole, 16, false, "FFFD 0041", UtfOk, -1},
        {"F0 9F E2 82 AC", kWhole, 16, false, "FFFD 20AC", UtfOk, -1},
        {"ED A0 80", kWhole, 16, false, "FFFD FFFD FFFD", UtfOk, -1},
        {"F5 80", kWhole, 16, false, "FFFD FFFD", UtfOk, -1},
        {"C0 AF", kWhole, 16, false, "FFFD FFFD", UtfOk, -1},
        {"C1 BF", kWhole, 16, false, "FFFD FFFD", UtfOk, -1},
        {"E0 9F BF", kWhole, 16, false, "FFFD FFFD FFFD", UtfOk, -1},
        {"F0 8F BF BF", kWhole, 16, false, "FFFD FFFD FFFD FFFD", UtfOk, -1},
        {"F4 90 80 80", kWhole, 16, false, "FFFD FFFD FFFD FFFD", UtfOk, -1},
        {"80 BF FE FF", kWhole, 16, false, "FFFD FFFD FFFD FFFD", UtfOk, -1},
        // a correct prefix cut by the end: one U+FFFD, then the end
        {"F0 9F 98", kWhole, 16, false, "FFFD", UtfOk, -1},
        {"41 E2 82", kWhole, 16, false, "0041 FFFD", UtfOk, -1},
        {"41 F0 9F 98", kWhole, 16, true, "0041", UtfIncompleteSequence, 1},
        {"E2 82", kWhole, 16, true, "", UtfIncompleteSequence, 0},
        {"C3 A9", 1, 16, true, "", UtfIncompleteSequence, 0},
        {"C3 00 41", kWhole, 16, true, "", UtfIncompleteSequence, 0},
        {"C3 00 41", kWhole, 16, false, "FFFD", UtfOk, -1},
        {"C3", -1, 16, true, "", UtfIncompleteSequence, 0},
        // a sequence broken by a wrong byte is invalid even at the end
        {"E2 41", kWhole, 16, true, "", UtfInvalidSequence, 0},
        {"E2 82 41", kWhole, 16, true, "", UtfInvalidSequence, 0},
        {"61 FF", kWhole, 16, true, "0061", UtfInvalidSequence, 1},
        {"61 ED A0 80", kWhole, 16, true, "0061", UtfInvalidSequence, 1},
        // the source ends at its count or its first NUL
        {"41 00 42", kWhole, 16, true, "0041", UtfOk, -1},
        {"41 42 00 43", -1, 16, true, "0041 0042", UtfOk, -1},
        {"41 42 43", 2, 16, true, "0041 0042", UtfOk, -1},
        // room: a unit needs 2 free, a surrogate pair 3, a U+FFFD 2
        {"F0 9F 98 80", kWhole, 3, true, "D83D DE00", UtfOk, -1},
        {"F0 9F 98 80", kWhole, 2, true, "", UtfOutputTooSmall, 0},
        {"41 F0 9F 98 80", kWhole, 3, true, "0041", UtfOutputTooSmall, 1},
        {"41 42", kWhole, 2, true, "0041", UtfOutputTooSmall, 1},
        {"41 FF", kWhole, 2, false, "0041", UtfOutputTooSmall, -1},
        {"41", kWhole, 1, true, "", UtfOutputTooSmall, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " len " << c.len << " cap " << c.cap << " strict " << c.strict);
        const std::string in = Hex(c.in);
        const auto o = Convert<char, char16_t>(ZotUtf8ToWChar, in.c_str(), LengthOf(c.len, in.size()), c.cap,
                                               c.strict);
        EXPECT_EQ(UnitsText(o.out), c.out);
        // The count is in UTF-16 units, so an emoji counts as 2.
        EXPECT_EQ(o.count, static_cast<int>(Units(c.out).size()));
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.pos, c.pos);
    }
}

// The source is a byte array, while its length and the error position count two-byte units: in 00
// 41 D8 00 the lone surrogate is at position 1, not 2.
TEST(ZotUtf, Utf16BEToWCharCases)
{
    struct Case {
        const char* in; // big-endian bytes
        int len;        // in units
        int cap;
        bool strict;
        const char* out; // native units
        EnZotUtfConversionResult result;
        int pos;
    };
    // Rows with length -1 spell out their 00 00 end, because a std::string guarantees just one
    // zero byte after its data and a two-byte unit needs two.
    const Case cases[] = {
        {"00 41 01 00 20 AC", kWhole, 16, true, "0041 0100 20AC", UtfOk, -1},
        {"D8 3D DE 00", kWhole, 16, true, "D83D DE00", UtfOk, -1},
        {"DC 00 00 41", kWhole, 16, false, "FFFD 0041", UtfOk, -1},
        {"DC 00 00 41", kWhole, 16, true, "", UtfInvalidSequence, 0},
        {"D8 00 00 41", kWhole, 16, false, "FFFD 0041", UtfOk, -1},
        {"D8 00 D8 00 DC 00", kWhole, 16, false, "FFFD D800 DC00", UtfOk, -1},
        {"00 41 D8 00", kWhole, 16, true, "0041", UtfIncompleteSequence, 1},
        {"00 41 D8 00", kWhole, 16, false, "0041 FFFD", UtfOk, -1},
        {"00 41 00 00 00 42", kWhole, 16, true, "0041", UtfOk, -1},
        {"00 41 00 42 00 00 00 43", -1, 16, true, "0041 0042", UtfOk, -1},
        {"00 41 00 42", 1, 16, true, "0041", UtfOk, -1},
        {"00 41 00 00", -1, 16, true, "0041", UtfOk, -1},
        {"D8 3D DE 00", kWhole, 2, true, "", UtfOutputTooSmall, 0},
        {"00 41 D8 3D DE 00", kWhole, 3, true, "0041", UtfOutputTooSmall, 1},
        {"00 41 DC 00", kWhole, 2, false, "0041", UtfOutputTooSmall, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " len " << c.len << " cap " << c.cap << " strict " << c.strict);
        const std::string in = Hex(c.in);
        // Halves the byte count to get units. LengthOf would return the byte count and let the
        // converter read twice too far.
        const int len = c.len == kWhole ? static_cast<int>(in.size() / 2) : c.len;
        const auto o = Convert<unsigned char, char16_t>(
            ZotUtf16BEToWChar, reinterpret_cast<const unsigned char*>(in.data()), len, c.cap, c.strict);
        EXPECT_EQ(UnitsText(o.out), c.out);
        EXPECT_EQ(o.count, static_cast<int>(Units(c.out).size()));
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.pos, c.pos);
    }
}

// Each UTF-32 unit is a whole code point, so there is no incomplete case: a surrogate value or
// anything above 10FFFF is invalid in itself.
TEST(ZotUtf, Utf32ToWCharCases)
{
    struct Case {
        std::u32string in;
        int len;
        int cap;
        bool strict;
        const char* out; // native units
        EnZotUtfConversionResult result;
        int pos;
    };
    // The values D800 and 110000 are given as numbers because neither can be written as a
    // character in a literal. The last row needs 1 + 2 + 1 = 4 units, so with capacity 3 the pair
    // is left out whole instead of being split.
    const Case cases[] = {
        {U"A\u00E9\u20AC", kWhole, 16, true, "0041 00E9 20AC", UtfOk, -1},
        {U"\U0001F600!", kWhole, 16, true, "D83D DE00 0021", UtfOk, -1},
        {U"\U0010FFFF", kWhole, 16, true, "DBFF DFFF", UtfOk, -1},
        {std::u32string{0x41, 0xD800, 0x42}, kWhole, 16, true, "0041", UtfInvalidSequence, 1},
        {std::u32string{0x41, 0xD800, 0x42}, kWhole, 16, false, "0041 FFFD 0042", UtfOk, -1},
        {std::u32string{0x110000, 0x42}, kWhole, 16, true, "", UtfInvalidSequence, 0},
        {std::u32string{0x110000, 0x42}, kWhole, 16, false, "FFFD 0042", UtfOk, -1},
        {std::u32string{0x41, 0, 0x42}, kWhole, 16, true, "0041", UtfOk, -1},
        {U"AB", 1, 16, true, "0041", UtfOk, -1},
        {U"AB", -1, 16, true, "0041 0042", UtfOk, -1},
        {U"A\U0001F600", kWhole, 3, true, "0041", UtfOutputTooSmall, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "len " << c.len << " cap " << c.cap << " strict " << c.strict << " out "
                                        << c.out);
        const int len = c.len == kWhole ? static_cast<int>(c.in.size()) : c.len;
        const auto o = Convert<char32_t, char16_t>(ZotUtf32ToWChar, c.in.c_str(), len, c.cap, c.strict);
        EXPECT_EQ(UnitsText(o.out), c.out);
        EXPECT_EQ(o.count, static_cast<int>(Units(c.out).size()));
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.pos, c.pos);
    }
}

// The output is compared as bytes in memory rather than as unit values, so the check concerns the
// stored order and not how the host reads the units.
TEST(ZotUtf, WCharToUtf16LECases)
{
    struct Case {
        const char* in; // native units
        int len;
        int cap;
        bool strict;
        const char* out; // output bytes as they lie in memory
        EnZotUtfConversionResult result;
        int pos;
    };
    const Case cases[] = {
        {"0041 20AC", kWhole, 16, true, "41 00 AC 20", UtfOk, -1},
        {"D83D DE00", kWhole, 16, true, "3D D8 00 DE", UtfOk, -1},
        {"DC00 0041", kWhole, 16, false, "FD FF 41 00", UtfOk, -1},
        {"0041 DC00", kWhole, 16, true, "41 00", UtfInvalidSequence, 1},
        {"D800", kWhole, 16, true, "", UtfIncompleteSequence, 0},
        {"D800 0041", kWhole, 16, true, "", UtfInvalidSequence, 0},
        {"0041 0000 0042", kWhole, 16, true, "41 00", UtfOk, -1},
        {"D83D DE00", kWhole, 2, true, "", UtfOutputTooSmall, 0},
        {"D83D DE00", kWhole, 3, true, "3D D8 00 DE", UtfOk, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " len " << c.len << " cap " << c.cap << " strict " << c.strict);
        const std::u16string in = Units(c.in);
        const auto o = Convert<char16_t, char16_t>(ZotWCharToUtf16LE, in.c_str(), LengthOf(c.len, in.size()),
                                                   c.cap, c.strict);
        EXPECT_EQ(ToHex(o.out), ToHex(Hex(c.out)));
        // Two expected bytes make one unit, and count and capacity are in units: D83D DE00 needs
        // capacity 3 with the terminator.
        EXPECT_EQ(o.count, static_cast<int>(Hex(c.out).size() / 2));
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.pos, c.pos);
    }
}

// A capacity <= 0 writes nothing, checks no room and returns the whole
// length; with an error position it still stops at the first bad sequence.
TEST(ZotUtf, CapacityZeroOrLessMeasuresEverything)
{
    // The same text in three encodings: A, E9, an emoji, one bad element and the euro sign. The
    // bad element is the lone DC00, at unit 4 in both UTF-16 forms, and the byte FF, at byte 7 (1
    // + 2 + 4) in UTF-8.
    const std::u16string wide = Units("0041 00E9 D83D DE00 DC00 20AC");
    const std::string utf8 = Hex("41 C3 A9 F0 9F 98 80 FF E2 82 AC");
    const std::string be = Hex("00 41 00 E9 D8 3D DE 00 DC 00 20 AC");
    for (int cap : {0, -1, -100}) {
        SCOPED_TRACE(cap);
        const auto a = Convert<char16_t, char>(ZotWCharToUtf8, wide.c_str(), -1, cap, false);
        // The terms are the UTF-8 lengths of the five elements; the first 3 is the U+FFFD that
        // stands for DC00. The strict call below stops before that term, leaving 7.
        EXPECT_EQ(a.count, 1 + 2 + 4 + 3 + 3);
        EXPECT_EQ(a.result, UtfOk);
        const auto as = Convert<char16_t, char>(ZotWCharToUtf8, wide.c_str(), -1, cap, true);
        EXPECT_EQ(as.count, 1 + 2 + 4);
        EXPECT_EQ(as.result, UtfInvalidSequence);
        EXPECT_EQ(as.pos, 4);

        const auto b = Convert<char, char16_t>(ZotUtf8ToWChar, utf8.c_str(), -1, cap, false);
        // Units this time: 1 + 1 + 2 + 1 + 1, where the emoji takes two and the replaced FF one.
        // The strict count of 4 is what lies before the FF.
        EXPECT_EQ(b.count, 6);
        const auto bs = Convert<char, char16_t>(ZotUtf8ToWChar, utf8.c_str(), -1, cap, true);
        EXPECT_EQ(bs.count, 4);
        EXPECT_EQ(bs.result, UtfInvalidSequence);
        EXPECT_EQ(bs.pos, 7);

        // This source has no two-byte zero at its end, so its length is given as 6 units instead
        // of -1.
        const auto c = Convert<unsigned char, char16_t>(
            ZotUtf16BEToWChar, reinterpret_cast<const unsigned char*>(be.data()), 6, cap, false);
        EXPECT_EQ(c.count, 6);
        const auto d = Convert<char16_t, char16_t>(ZotWCharToUtf16LE, wide.c_str(), 6, cap, true);
        EXPECT_EQ(d.count, 4);
        EXPECT_EQ(d.pos, 4);
    }
}

// A null source counts as empty text, whatever length comes with it: the count is 0 and an output
// with room still gets its terminator.
TEST(ZotUtf, NullSourceAndPointersAreSafe)
{
    char bytes[4] = {'x', 'x', 'x', 'x'};
    char16_t units[4] = {u'x', u'x', u'x', u'x'};
    // Result and position start with values that differ from the expected ones, so the checks
    // below prove that both were written.
    EnZotUtfConversionResult result = UtfOutputTooSmall;
    int pos = 7;
    EXPECT_EQ(ZotWCharToUtf8(nullptr, 5, bytes, 4, &result, &pos), 0);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(result, UtfOk);
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(ZotUtf8ToWChar(nullptr, -1, units, 4, nullptr, nullptr), 0);
    EXPECT_EQ(units[0], 0);
    // No source, no output, no result and no position at once: the call must still return 0.
    EXPECT_EQ(ZotUtf16BEToWChar(nullptr, 3, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(ZotWCharToUtf16LE(nullptr, 3, units, 4, &result, nullptr), 0);

    // result pointer absent, error position given: still strict
    pos = 7;
    // In replacing mode the FF would become U+FFFD and the count would be 2. The count of 1 shows
    // that the position pointer alone decides on strictness.
    EXPECT_EQ(ZotUtf8ToWChar("a\xFF", -1, units, 4, nullptr, &pos), 1);
    EXPECT_EQ(pos, 1);
}

// Counts units before the first zero: the bytes of C3 A9 count separately, and the 42 behind the
// zero is not seen. Null and a pointer to the zero itself both give 0.
TEST(ZotUtf, StrlenOfBytes)
{
    const unsigned char text[] = {0x41, 0xC3, 0xA9, 0x00, 0x42};
    EXPECT_EQ(zot_strlen<unsigned char>(text), 3u);
    EXPECT_EQ(zot_strlen<unsigned char>(nullptr), 0u);
    EXPECT_EQ(zot_strlen<unsigned char>(text + 3), 0u);
}

namespace {

// Random inputs close to valid text: mostly well-formed pieces with bad and
// truncated ones mixed in, so most cases exercise the boundaries.
class NearValid {
public:
    // The state is the engine alone, so a fixed seed repeats the same run with the same library.
    // Every draw advances it: adding, removing or reordering draws changes all inputs and
    // capacities that follow.
    explicit NearValid(unsigned seed) : m_rng(seed) {}

    // Gives 0 to n - 1, so n must be at least 1. Range below includes both of its ends.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    int Range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

    // Plain bit packing by size class, without looking for surrogates or values that are too
    // large. For example 20AC gives E0 | 2 = E2, then 80 | 02 = 82, then 80 | 2C = AC. It is
    // written separately from the tested converters so that it cannot share their mistakes.
    static std::string Encode(char32_t cp)
    {
        std::string s;
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
        return s;
    }

    // Returns a valid, nonzero code point. The four equally likely branches keep the short forms
    // and the class borders frequent; a uniform draw over the whole range would almost always land
    // in the four-byte class.
    char32_t CodePoint()
    {
        static const char32_t edges[] = {0x1,    0x7F,   0x80,    0x7FF,   0x800,    0xD7FF,  0xE000,
                                         0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF, 0xFEFF};
        switch (Pick(4)) {
        case 0: return edges[Pick(sizeof edges / sizeof edges[0])];
        case 1: return static_cast<char32_t>(Range(0x80, 0x7FF));
        case 2: {
            char32_t c = static_cast<char32_t>(Range(0x800, 0xFFFF));
            // Moves a surrogate up past the gap, so D800 to DFFF become E000 to E7FF and the
            // result stays encodable.
            return c >= 0xD800 && c <= 0xDFFF ? c + 0x800 : c;
        }
        default: return static_cast<char32_t>(Range(0x10000, 0x10FFFF));
        }
    }

    // The ranges split at 90 and A0 because some lead bytes narrow what may follow: E0 needs A0 or
    // more, ED at most 9F, F0 at least 90 and F4 at most 8F. Both sides of each border thus come
    // up often. Zero is never returned, as it would end the source early.
    unsigned char ContinuationIsh()
    {
        switch (Pick(6)) {
        case 0: return static_cast<unsigned char>(Range(1, 255));
        case 1: return static_cast<unsigned char>(Range(0x80, 0x8F));
        case 2: return static_cast<unsigned char>(Range(0x90, 0x9F));
        case 3: return static_cast<unsigned char>(Range(0xA0, 0xBF));
        case 4: return static_cast<unsigned char>(Range(0x20, 0x7F));
        default: return static_cast<unsigned char>(Range(0x80, 0xBF));
        }
    }

    // Joins up to ten pieces, and may return an empty string. Pieces are not separated, so a
    // truncated one can meet a wrong byte, be continued by its neighbour, or end the text as an
    // incomplete sequence.
    std::string Utf8()
    {
        std::string s;
        const int pieces = Range(0, 10);
        for (int p = 0; p < pieces; ++p) {
            switch (Pick(10)) {
            case 0: s += static_cast<char>(Range(1, 0x7F)); break;
            case 1:
            case 2: s += Encode(CodePoint()); break;
            case 3: { // truncated well-formed sequence
                const std::string e = Encode(static_cast<char32_t>(Range(0x80, 0x10FFFF)) | 0x80);
                // The cut keeps at least one byte and may keep them all, so an uncut sequence also
                // comes out of this branch now and then.
                s += e.substr(0, static_cast<size_t>(Range(1, static_cast<int>(e.size()))));
                break;
            }
            case 4: { // any lead byte with continuation-ish bytes
                s += static_cast<char>(Range(0x80, 0xFF));
                for (int k = Range(0, 3); k > 0; --k)
                    s += static_cast<char>(ContinuationIsh());
                break;
            }
            case 5: // encoded surrogate
                // ED followed by A0 or more would decode to D800 to DFFF, which UTF-8 does not
                // allow.
                s += "\xED";
                s += static_cast<char>(Range(0xA0, 0xBF));
                s += static_cast<char>(ContinuationIsh());
                break;
            case 6: { // overlongs and values above U+10FFFF
                // C0, C1 and F5 upwards are bad with any follower. E0, F0 and F4 depend on the
                // second byte, so this branch also yields some correct sequences.
                static const unsigned char leads[] = {0xC0, 0xC1, 0xE0, 0xF0, 0xF4, 0xF5, 0xF7, 0xF8, 0xFC};
                s += static_cast<char>(leads[Pick(sizeof leads)]);
                for (int k = Range(1, 3); k > 0; --k)
                    s += static_cast<char>(ContinuationIsh());
                break;
            }
            case 7: // a zero byte now and then
                // The sole source of zero bytes in this generator, and a rare one, because
                // everything behind the first zero is ignored and would test nothing.
                s += Pick(4) == 0 ? '\0' : 'z';
                break;
            default: s += Encode(static_cast<char32_t>(Range(0x80, 0x7FF))); break;
            }
        }
        return s;
    }

    // Lone halves are drawn as pieces of their own, so a high one may also meet a low one by
    // chance and form a pair. The order of neighbouring pieces thus produces high-high, low-high
    // and cut-off cases without extra branches.
    std::u16string Utf16()
    {
        std::u16string s;
        const int pieces = Range(0, 10);
        for (int p = 0; p < pieces; ++p) {
            switch (Pick(8)) {
            case 0: s += static_cast<char16_t>(Range(1, 0x7FF)); break;
            case 1: s += static_cast<char16_t>(Range(0x800, 0xFFFF)); break;
            case 2: s += static_cast<char16_t>(Range(0xD800, 0xDBFF)); break;
            case 3: s += static_cast<char16_t>(Range(0xDC00, 0xDFFF)); break;
            case 4:
            case 5:
                s += static_cast<char16_t>(Range(0xD800, 0xDBFF));
                s += static_cast<char16_t>(Range(0xDC00, 0xDFFF));
                break;
            case 6: {
                static const char16_t edges[] = {0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF,
                                                 0xDBFF, 0xDFFF, 0xD800, 0xDC00};
                s += edges[Pick(sizeof edges / sizeof edges[0])];
                break;
            }
            // Zero is rare here for the same reason as in Utf8: it ends the text for the
            // converters.
            default: s += Pick(4) == 0 ? u'\0' : u'a'; break;
            }
        }
        return s;
    }

private:
    std::mt19937 m_rng;
};

// For each input line "codec hex" python answers with the replacing decode
// re-encoded as UTF-8 and as UTF-16LE, the strict decode's failure (kind 0,
// 1 invalid or 2 incomplete, and the start in source units) and the length of
// the valid prefix before it in both encodings.
const char* const kDecodeScript = R"PY(
import sys
for line in sys.stdin:
    codec, text = line.split()
    data = bytes.fromhex(text[1:])
    width = 1 if codec == 'utf-8' else 2
    kind, start = 0, -1
    try:
        data.decode(codec)
    except UnicodeDecodeError as e:
        kind = 2 if e.reason == 'unexpected end of data' else 1
        start = e.start // width
    good = data.decode(codec, 'replace')
    prefix = data[:start * width].decode(codec) if start >= 0 else good
    print('=' + good.encode('utf-8').hex(), '=' + good.encode('utf-16-le').hex(), kind, start,
          len(prefix.encode('utf-8')), len(prefix.encode('utf-16-le')) // 2)
)PY";

// One reply line. On valid input kind is 0, start is -1 and both prefix lengths cover the whole
// output. prefix8 counts bytes and prefix16 counts UTF-16 units, matching the counts the
// converters return.
struct PeerAnswer {
    std::string utf8Hex;
    std::string utf16Hex;
    int kind = 0;
    int start = -1;
    int prefix8 = 0;
    int prefix16 = 0;
};

// Asks python about all inputs in one run. Each input is given as the bytes
// the codec reads, already cut where our converters stop (the first zero).
bool AskPython(const std::vector<std::pair<std::string, std::string>>& inputs, std::vector<PeerAnswer>& answers)
{
    std::string request;
    // The = in front keeps the field present when the bytes are empty; otherwise the line would
    // split into one word instead of two. Python's hex fields carry the same mark in the reply.
    for (const auto& [codec, bytes] : inputs)
        request += codec + " =" + ToHex(bytes.data(), bytes.size()) + "\n";
    std::string reply;
    if (kvtest::RunPython(kDecodeScript, request, reply) != 0)
        return false;
    std::istringstream lines(reply);
    PeerAnswer a;
    // Reading stops at the first line that does not fit the six fields, which leaves fewer answers
    // than inputs and makes the final size check fail.
    while (lines >> a.utf8Hex >> a.utf16Hex >> a.kind >> a.start >> a.prefix8 >> a.prefix16) {
        // Drops the = mark, so an empty result becomes an empty string again.
        a.utf8Hex.erase(0, 1);
        a.utf16Hex.erase(0, 1);
        answers.push_back(a);
    }
    // The callers index the answers by input, so a short or long reply must count as failure. The
    // vector is appended to and has to be empty on entry.
    return answers.size() == inputs.size();
}

// Python decodes a zero like any other character while the converters stop at it, so the text sent
// to Python has to end there. Without a zero, find returns npos and the whole string is kept.
template <typename T>
std::basic_string<T> UpToNul(const std::basic_string<T>& s)
{
    return s.substr(0, s.find(T(0)));
}

// Shifts instead of copying memory, so the bytes are the same on every host: 20AC gives AC 20.
std::string LittleEndianBytes(const std::u16string& units)
{
    std::string bytes;
    for (char16_t u : units) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

std::string BigEndianBytes(const std::u16string& units)
{
    std::string bytes;
    for (char16_t u : units) {
        bytes += static_cast<char>(u >> 8);
        bytes += static_cast<char>(u & 0xFF);
    }
    return bytes;
}

// Where a capacity must stop a correct output: after the last whole
// character whose units, with the terminator, fit.
template <typename Out>
int FitCount(const std::basic_string<Out>& full, int cap)
{
    // Keeps one unit for the terminator, so the capacity must be at least 1.
    int n = std::min(static_cast<int>(full.size()), cap - 1);
    auto continues = [](Out u) {
        if constexpr (sizeof(Out) == 1)
            return (static_cast<unsigned char>(u) & 0xC0) == 0x80;
        else
            return u >= 0xDC00 && u <= 0xDFFF;
    };
    // Looks at the first unit left out: if it continues a character, the cut lies inside that
    // character and moves back. For 41 F0 9F 98 80 with capacity 4, n starts at 3, passes over 98
    // and 9F, and stops at 1 in front of F0. When everything fits there is no unit at n to look
    // at, hence the size test.
    while (n > 0 && n < static_cast<int>(full.size()) && continues(full[n]))
        --n;
    return n;
}

// Checks one converter on one input against python: the replacing output and
// its length when measured, the strict stop, and a random capacity cutting
// the output at a character boundary.
template <typename In, typename Out>
void CheckAgainstPeer(Converter<In, Out> fn, const In* in, int len, const std::basic_string<Out>& expected,
                      const PeerAnswer& peer, int strictCount, int cap)
{
    // The capacity is exactly the output and its terminator, so a converter that asks for one unit
    // too many fails here.
    const auto full = Convert<In, Out>(fn, in, len, static_cast<int>(expected.size()) + 1, false);
    EXPECT_EQ(full.out, expected);
    EXPECT_EQ(full.result, UtfOk);
    const auto measured = Convert<In, Out>(fn, in, len, 0, false);
    EXPECT_EQ(measured.count, static_cast<int>(expected.size()));

    const auto strict = Convert<In, Out>(fn, in, len, static_cast<int>(expected.size()) + 1, true);
    // Compares enum values with Python's kind by number, so UtfOk, UtfInvalidSequence and
    // UtfIncompleteSequence have to be 0, 1 and 2.
    EXPECT_EQ(static_cast<int>(strict.result), peer.kind);
    EXPECT_EQ(strict.pos, peer.start);
    EXPECT_EQ(strict.count, strictCount);
    // Up to the first bad sequence both modes write the same text, so the strict output must be a
    // prefix of the replacing one.
    EXPECT_EQ(strict.out, expected.substr(0, strict.out.size()));

    const auto cut = Convert<In, Out>(fn, in, len, cap, false);
    const int fit = FitCount(expected, cap);
    EXPECT_EQ(cut.count, fit);
    EXPECT_EQ(cut.out, expected.substr(0, static_cast<size_t>(fit)));
    // This call replaces bad input, so lack of room is the one reason it may stop early.
    EXPECT_EQ(cut.result, fit < static_cast<int>(expected.size()) ? UtfOutputTooSmall : UtfOk);
}

// "c3a9" -> the bytes C3 A9.
std::string FromHex(const std::string& hex)
{
    std::string bytes;
    // Takes whole pairs of digits; an empty string gives no bytes.
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        bytes += static_cast<char>(std::stoul(hex.substr(k, 2), nullptr, 16));
    return bytes;
}

// Rebuilds unit values from Python's little-endian bytes, the reverse of LittleEndianBytes.
std::u16string UnitsFromLittleEndian(const std::string& bytes)
{
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return units;
}

} // namespace

TEST(ZotUtf, Utf8DecodingMatchesPython)
{
    KV_REQUIRE_PEER(python, "python3");
    NearValid gen(20240611);
    std::vector<std::string> inputs;
    std::vector<std::pair<std::string, std::string>> request;
    for (int i = 0; i < 4000; ++i) {
        inputs.push_back(gen.Utf8());
        // Python gets the text up to the first zero, while the converter later gets the full input
        // and has to find that end itself.
        request.emplace_back("utf-8", UpToNul(inputs.back()));
    }
    std::vector<PeerAnswer> answers;
    // Ends the test on a failed or incomplete reply, before answers[i] could be read out of range.
    ASSERT_TRUE(AskPython(request, answers));
    // Stops at the first failing input, since its trace already shows the bytes and thousands of
    // further reports would bury it.
    for (size_t i = 0; i < inputs.size() && !testing::Test::HasFailure(); ++i) {
        SCOPED_TRACE(ToHex(inputs[i].data(), inputs[i].size()));
        const std::u16string expected = UnitsFromLittleEndian(FromHex(answers[i].utf16Hex));
        // Runs from 1, room for the terminator alone, through size + 1, the exact fit, to size +
        // 2, one unit to spare.
        const int cap = gen.Range(1, static_cast<int>(expected.size()) + 2);
        // Both lengths must give the same answer, because an explicit count still ends at the
        // first zero and c_str() supplies one at the end for -1.
        const int len = gen.Pick(2) == 0 ? static_cast<int>(inputs[i].size()) : -1;
        CheckAgainstPeer<char, char16_t>(ZotUtf8ToWChar, inputs[i].c_str(), len, expected, answers[i],
                                         answers[i].prefix16, cap);
    }
}

// Lone surrogates become U+FFFD, one per unit; a high surrogate followed by
// anything but a low one is replaced alone.
TEST(ZotUtf, Utf16ConversionsMatchPython)
{
    KV_REQUIRE_PEER(python, "python3");
    NearValid gen(77031);
    std::vector<std::u16string> inputs;
    std::vector<std::pair<std::string, std::string>> request;
    for (int i = 0; i < 3000; ++i) {
        inputs.push_back(gen.Utf16());
        // Two requests per input, little-endian first; the reading loop relies on this when it
        // takes answers 2 * i and 2 * i + 1.
        request.emplace_back("utf-16-le", LittleEndianBytes(UpToNul(inputs.back())));
        request.emplace_back("utf-16-be", BigEndianBytes(UpToNul(inputs.back())));
    }
    std::vector<PeerAnswer> answers;
    ASSERT_TRUE(AskPython(request, answers));
    for (size_t i = 0; i < inputs.size() && !testing::Test::HasFailure(); ++i) {
        const std::u16string& in = inputs[i];
        SCOPED_TRACE(UnitsText(in));
        const PeerAnswer& le = answers[2 * i];
        const PeerAnswer& be = answers[2 * i + 1];
        const int len = gen.Pick(2) == 0 ? static_cast<int>(in.size()) : -1;

        // The little-endian answer serves both the UTF-8 and the UTF-16LE check, because the error
        // kind and start are in source units and do not depend on the target encoding.
        const std::string utf8 = FromHex(le.utf8Hex);
        CheckAgainstPeer<char16_t, char>(ZotWCharToUtf8, in.c_str(), len, utf8, le, le.prefix8,
                                         gen.Range(1, static_cast<int>(utf8.size()) + 2));

        const std::u16string units = UnitsFromLittleEndian(FromHex(le.utf16Hex));
        CheckAgainstPeer<char16_t, char16_t>(ZotWCharToUtf16LE, in.c_str(), len, units, le, le.prefix16,
                                             gen.Range(1, static_cast<int>(units.size()) + 2));

        // the big-endian source is the same text, so python's answer matches
        std::string bytes = BigEndianBytes(in);
        // Adds a full two-byte zero so that length -1 finds its end; the string's own terminator
        // is a single byte. An explicit len still comes from the unit count of the input and
        // leaves this zero out.
        bytes.append(2, '\0');
        CheckAgainstPeer<unsigned char, char16_t>(ZotUtf16BEToWChar,
                                                  reinterpret_cast<const unsigned char*>(bytes.data()), len,
                                                  UnitsFromLittleEndian(FromHex(be.utf16Hex)), be, be.prefix16,
                                                  gen.Range(1, static_cast<int>(units.size()) + 2));
    }
}
