/*
 * Checks the exact bytes of two stored formats, the tagged TIC records and the line-based TIX
 * text, in both directions and on damaged input. Most tests hand a small lambda to Written, which
 * collects what it puts into a memory stream, or to Read, which runs it over given bytes and folds
 * the outcome into one string. Tables of inputs and expected strings then cover values, limits and
 * error positions. Two sample records, one per format, show how the single calls combine into a
 * whole writer and reader, and between them they carry the round-trip, unknown-field, cut-input
 * and write-failure tests. The last test sends both through one real file.
 */
#include "zot-tic.h"
#include "zot-utf.h"

#include "support/ZotPrint.h"
#include "zot-zstream_test.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

using kvfiletest::Failure;
using kvfiletest::ScratchDir;
using kvfiletest::U8;
using kvzstream::MemoryStream;

using Op = std::function<bool(ZotStream&, ZotTermErr&, CStringW&)>;

// The bytes that op writes.
std::string Written(const Op& op)
{
    MemoryStream stream;
    ZotTermErr err;
    CStringW text;
    // A failed op is reported with its kind and message, yet the bytes put so far are still
    // returned, because EXPECT_TRUE does not leave the function. The stream is not closed first,
    // so the result holds what op itself wrote.
    EXPECT_TRUE(stream.Open(false, err, text));
    EXPECT_TRUE(op(stream, err, text)) << Failure(err, text);
    return stream.m_data;
}

// Runs op over input: "" on success, else "kind|message". rest receives the
// bytes op left unread.
std::string Read(const std::string& input, const Op& op, std::string* rest = nullptr)
{
    MemoryStream stream(input);
    ZotTermErr err;
    CStringW text;
    EXPECT_TRUE(stream.Open(true, err, text));
    // The outcome is kept before the remaining bytes are drained, since the drain moves the same
    // stream on to its end.
    const bool ok = op(stream, err, text);
    if (rest) {
        rest->clear();
        uint8_t byte = 0;
        // The drain loop ends by a failing GetChar at the end of the data, so it needs an error
        // and a text of its own. Sharing err and text would overwrite the failure that the return
        // below reports.
        ZotTermErr e;
        CStringW t;
        while (stream.GetChar(byte, e, t))
            *rest += char(byte);
    }
    // Folding success and failure into one string lets a single comparison check kind, position
    // and wording together, for example "6|Posn 3: ..." for kind 6 raised after three bytes were
    // read.
    return ok ? "" : Failure(err, text);
}

std::string Str(const CStringA& s)
{
    // The length is passed along because test values hold zero bytes; a copy from the pointer
    // alone would end at the first one.
    return std::string(s.GetString(), size_t(s.GetLength()));
}

// The reverse of Str, again by length, so "a|\0:" arrives as four bytes and not as two.
CStringA A(const std::string& s)
{
    return CStringA(s.data(), int(s.size()));
}

// ---- a small owner of each format, as the subsystems write theirs ---------

struct Sample
{
    // The defaults are part of the reading rules: a tag that is absent from the input leaves its
    // member untouched, so a caller that passes a fresh Sample sees these values.
    uint32_t id = 0;
    bool active = false;
    int64_t offset = 0;
    CStringW name;
    // Holds arbitrary bytes that pass through unchanged, while name is stored as UTF-8 and must
    // decode when read.
    CStringA raw;
};

// The number and bool writers emit their own tag, but the string writers do not, so 'n' and 'r'
// are put by hand first. A default Sample comes out as "[i=0|a=0|o=0|n:0:|r:0:|]". The && chain
// stops at the first failing call, which leaves that call's error in err and text.
bool PutTicSample(ZotStream& s, const Sample& v, ZotTermErr& err, CStringW& text)
{
    return PutTicChar(s, '[', err, text) && PutTicUInt32No(s, 'i', v.id, err, text) &&
           PutTicBool(s, 'a', v.active, err, text) && PutTicInt64No(s, 'o', v.offset, err, text) &&
           PutTicChar(s, 'n', err, text) && PutTicCString(s, v.name, err, text) && PutTicChar(s, 'r', err, text) &&
           PutTicCStringA(s, v.raw, err, text) && PutTicChar(s, ']', err, text);
}

// Accepts fields in whatever order they come, and a repeated tag overwrites the earlier value. On
// failure the members read so far keep their new values, so v is not to be used unless the result
// is true.
bool GetTicSample(ZotStream& s, Sample& v, ZotTermErr& err, CStringW& text)
{
    if (!GetTicObjPrefix(s, '[', err, text))
        return false;
    for (;;) {
        char tag = 0;
        if (!GetTicFieldTag(s, tag, err, text))
            return false;
        bool ok = true;
        switch (tag) {
        // The closing bracket arrives through the tag reader like a field name. Returning here
        // leaves the stream right behind the record, so a following record can be read from the
        // same stream.
        case ']':
            return true;
        case 'i':
            ok = GetTicUInt32No(s, tag, v.id, err, text);
            break;
        case 'a':
            ok = GetTicBool(s, tag, v.active, err, text);
            break;
        case 'o':
            ok = GetTicInt64No(s, tag, v.offset, err, text);
            break;
        case 'n':
            ok = GetTicCString(s, tag, v.name, err, text);
            break;
        case 'r':
            ok = GetTicCStringA(s, tag, v.raw, err, text);
            break;
        default:
            // A tag this reader does not know is stepped over by the type character that follows
            // it, which lets older code read records with added fields. The skip must consume the
            // whole value, or the next tag would be taken from the middle of it.
            ok = GetTicSkip(s, tag, err, text);
        }
        if (!ok)
            return false;
    }
}

struct Connect
{
    // As with Sample, a name missing from the input leaves the member at the value it had before
    // the read.
    CStringW url;
    CStringA user;
    bool active = false;
    uint32_t perms = 0;
};

// PutTixBool ends without a line feed, unlike the named string and number writers, so the "\n"
// after ActiveMode is written separately. Without it NewFilePerms would land on the same line. The
// indent argument 1 gives two spaces.
bool PutTixConnect(ZotStream& s, const Connect& c, ZotTermErr& err, CStringW& text)
{
    return s.PutStr("<Connect>\n", err, text) && PutTixCString(s, "Url", 1, c.url, err, text) &&
           PutTixCStringA(s, "UserID", 1, c.user, err, text) && PutTixBool(s, "ActiveMode", 1, c.active, err, text) &&
           s.PutStr("\n", err, text) && PutTixUInt32No(s, "NewFilePerms", 1, c.perms, err, text) &&
           s.PutStr("</Connect>\n", err, text);
}

// The TIX counterpart of GetTicSample: names replace tags and the closing token replaces the
// bracket. Each value reader takes the "=" itself, so the loop reads just the name before choosing
// one.
bool GetTixConnect(ZotStream& s, Connect& c, ZotTermErr& err, CStringW& text)
{
    if (!GetTixObjPrefix(s, "Connect", err, text))
        return false;
    for (;;) {
        CStringA name;
        // Set by GetTixFieldName when it meets the closing token of the object named in the call.
        // It has to be tested before name is used, because there is no field to read then.
        bool end = false;
        if (!GetTixFieldName(s, "Connect", name, end, err, text))
            return false;
        if (end)
            return true;
        // Left without a value here because each branch below, including the final else for
        // unknown names, assigns it.
        bool ok;
        if (name == "Url")
            ok = GetTixCString(s, c.url, err, text);
        else if (name == "UserID")
            ok = GetTixCStringA(s, c.user, err, text);
        else if (name == "ActiveMode")
            ok = GetTixBool(s, name.GetString(), c.active, err, text);
        else if (name == "NewFilePerms")
            ok = GetTixUInt32No(s, c.perms, err, text);
        else
            ok = GetTixSkip(s, name.GetString(), err, text);
        if (!ok)
            return false;
    }
}

} // namespace

// ============================================================================
// TIC
// ============================================================================

TEST(ZotTicWrite, EncodesEachType)
{
    struct Case { const char* what; Op op; std::string bytes; };
    // The two highest 32-bit values are written as -1 and -2, while 4294967293 stays in plain
    // decimal; for 16 bits just the highest value gets the short form, and 64-bit values do not
    // use it at all. String lengths count bytes: U+00E9 takes two in UTF-8 and U+1D11E four, which
    // gives ":6:". Literals with a zero byte carry an explicit size, as they would otherwise be
    // cut there.
    const Case cases[] = {
        {"u32 0", [](auto& s, auto& e, auto& t) { return PutTicUInt32No(s, 't', 0, e, t); }, "t=0|"},
        {"u32 7", [](auto& s, auto& e, auto& t) { return PutTicUInt32No(s, 't', 7, e, t); }, "t=7|"},
        {"u32 max", [](auto& s, auto& e, auto& t) { return PutTicUInt32No(s, 't', 0xFFFFFFFF, e, t); }, "t=-1|"},
        {"u32 max-1", [](auto& s, auto& e, auto& t) { return PutTicUInt32No(s, 't', 0xFFFFFFFE, e, t); }, "t=-2|"},
        {"u32 max-2", [](auto& s, auto& e, auto& t) { return PutTicUInt32No(s, 't', 0xFFFFFFFD, e, t); },
         "t=4294967293|"},
        {"u16 65535", [](auto& s, auto& e, auto& t) { return PutTicUInt16No(s, 'w', 65535, e, t); }, "w=-1|"},
        {"u16 65534", [](auto& s, auto& e, auto& t) { return PutTicUInt16No(s, 'w', 65534, e, t); }, "w=65534|"},
        {"u64 max", [](auto& s, auto& e, auto& t) { return PutTicUInt64No(s, 'q', UINT64_MAX, e, t); },
         "q=18446744073709551615|"},
        {"i64 min", [](auto& s, auto& e, auto& t) { return PutTicInt64No(s, 'q', INT64_MIN, e, t); },
         "q=-9223372036854775808|"},
        {"bool", [](auto& s, auto& e, auto& t) { return PutTicBool(s, 'b', true, e, t) && PutTicBool(s, 'c', false, e, t); },
         "b=1|c=0|"},
        {"empty string", [](auto& s, auto& e, auto& t) { return PutTicCStringA(s, CStringA(), e, t); }, ":0:|"},
        {"bytes", [](auto& s, auto& e, auto& t) { return PutTicCStringA(s, A(std::string("a|\0:", 4)), e, t); },
         std::string(":4:a|\0:|", 8)},
        {"text as UTF-8", [](auto& s, auto& e, auto& t) { return PutTicCString(s, u"\u00E9\U0001D11E", e, t); },
         ":6:\xC3\xA9\xF0\x9D\x84\x9E|"},
        {"char and str", [](auto& s, auto& e, auto& t) { return PutTicChar(s, '[', e, t) && PutTicStr(s, "ab", e, t); },
         "[ab"},
    };
    for (const auto& c : cases) {
        // Names the table row in a failure report, since every row fails at the same source line.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Written(c.op), c.bytes);
    }
}

// Inputs begin at the "=" or ":" because the field tag has already been taken by the time a number
// reader runs; the tag is passed in and shows up in messages as "@t".
TEST(ZotTicRead, Numbers)
{
    // I32Bar and I32Colon call the same function with different delimiters: "=" and "|" enclose a
    // field value, ":" and ":" enclose the length in front of a string.
    enum Kind { U16, U32, U64, I64, I32Bar, I32Colon };
    struct Case { Kind kind; std::string in; const char* result; };
    // Posn counts the bytes consumed, including the offending one: "=5x" fails at 3. The unsigned
    // readers accept the writer's short negative forms and refuse others, so -2 is valid for 32
    // bits but not for 16. For "=-65537|" the message names 1, which is 65537 - 65536, yet the
    // input is refused although "=-1|" is accepted. The 64-bit unsigned reader takes no minus sign
    // and stops at that byte, position 2.
    const Case cases[] = {
        {U32, "=0|", "0"},
        {U32, "=7|", "7"},
        {U32, "=|", "0"},   // no digits at all read as 0
        {U32, "=-1|", "4294967295"},
        {U32, "=-2|", "4294967294"},
        {U32, "=-3|", "4294967293"},
        {U32, "=-4|", "6|Posn 4: @t: negative number 4 where unsigned expected"},
        {U32, "=-0|", "6|Posn 4: @t: negative number 0 where unsigned expected"},
        {U32, "=4294967296|", "0"},   // wraps in its width, like every TIC number
        {U32, "x5|", "6|Posn 1: @t: UInt prefix wrong: x"},
        {U32, "=5x", "6|Posn 3: @t: bad char x after Int number. '|' expected."},
        {U16, "=65535|", "65535"},
        {U16, "=-1|", "65535"},
        {U16, "=|", "0"},
        {U16, "=-2|", "6|Posn 4: @t: negative number 2 where unsigned expected."},
        {U16, "=-65537|", "6|Posn 8: @t: negative number 1 where unsigned expected."},
        {U16, "=5x", "6|Posn 3: @t: bad char x after Int number. '|' expected."},
        {U64, "=18446744073709551615|", "18446744073709551615"},
        {U64, "=|", "0"},
        {U64, "=-5|", "6|Posn 2: @t: bad char 2D after UInt64 number. '|' expected"},
        {U64, ":5|", "6|Posn 1: @t: UInt prefix wrong: :"},
        {I64, "=-9223372036854775808|", "-9223372036854775808"},
        {I64, "=9223372036854775807|", "9223372036854775807"},
        {I64, "=-|", "0"},
        {I64, "=5x", "6|Posn 3: @t: bad char 78 after UInt64 number. '|' expected"},
        {I32Bar, "=-2147483648|", "-2147483648"},
        {I32Bar, "=12|", "12"},
        {I32Bar, "=5:", "6|GetTicInt32No: posn 3: bad char 3A after Int number, '|' expected"},
        {I32Colon, ":12:", "12"},
        {I32Colon, "=12:", "6|Posn 1: @t: Int prefix wrong '=', expected ':'"},
        {I32Colon, ":12|", "6|GetTicInt32No: posn 4: bad char 7C after Int number, '|' expected"},
        // The end of the data inside a number is a cut input, not a clean end.
        {U32, "", "6|Posn 0: @t: unexpected end of data: End of file at pos 0"},
        {U32, "=12", "6|Posn 3: @t: unexpected end of data: End of file at pos 3"},
        {U64, "=", "6|Posn 1: @t: unexpected end of data: End of file at pos 1"},
        {I32Colon, ":", "6|Posn 1: @t: unexpected end of data: End of file at pos 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.in);
        // Filled inside the lambda whether or not the read succeeds, so the comparison below looks
        // at failure first and uses value only when that is empty.
        std::string value;
        const std::string failure = Read(c.in, [&](ZotStream& s, ZotTermErr& e, CStringW& t) {
            bool ok = false;
            // Each case has its own braces because v has a different type in each, matching the
            // width of the reader it calls.
            switch (c.kind) {
            case U16: { uint16_t v = 0; ok = GetTicUInt16No(s, 't', v, e, t); value = std::to_string(v); break; }
            case U32: { uint32_t v = 0; ok = GetTicUInt32No(s, 't', v, e, t); value = std::to_string(v); break; }
            case U64: { uint64_t v = 0; ok = GetTicUInt64No(s, 't', v, e, t); value = std::to_string(v); break; }
            case I64: { int64_t v = 0; ok = GetTicInt64No(s, 't', v, e, t); value = std::to_string(v); break; }
            case I32Bar: { int32_t v = 0; ok = GetTicInt32No(s, 't', '=', '|', v, e, t); value = std::to_string(v); break; }
            case I32Colon: { int32_t v = 0; ok = GetTicInt32No(s, 't', ':', ':', v, e, t); value = std::to_string(v); break; }
            }
            return ok;
        });
        EXPECT_EQ(failure.empty() ? value : failure, c.result);
    }
}

TEST(ZotTicRead, NumbersRoundTrip)
{
    // The values sit on both sides of the points where the written form changes: 0xFFFFFFFD is the
    // highest one written in plain decimal, 0xFFFFFFFE and 0xFFFFFFFF become -2 and -1.
    const uint32_t u32s[] = {0, 1, 7, 10, 65535, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFF};
    for (uint32_t v : u32s) {
        SCOPED_TRACE(v);
        const std::string bytes = Written([&](auto& s, auto& e, auto& t) { return PutTicUInt32No(s, 'x', v, e, t); });
        // Starts at 1 so that the row for 0 shows the reader really stored something; with 0 here
        // an untouched variable would pass.
        uint32_t back = 1;
        // substr(1) drops the tag "x", which the writer emits but the reader expects to be gone.
        EXPECT_EQ(Read(bytes.substr(1), [&](auto& s, auto& e, auto& t) { return GetTicUInt32No(s, 'x', back, e, t); }), "");
        EXPECT_EQ(back, v);
    }
    // 0xFFFE is written as 65534, since the form -2 is not accepted back at this width.
    const uint16_t u16s[] = {0, 1, 0x7FFF, 0xFFFE, 0xFFFF};
    for (uint16_t v : u16s) {
        SCOPED_TRACE(v);
        const std::string bytes = Written([&](auto& s, auto& e, auto& t) { return PutTicUInt16No(s, 'x', v, e, t); });
        uint16_t back = 1;
        EXPECT_EQ(Read(bytes.substr(1), [&](auto& s, auto& e, auto& t) { return GetTicUInt16No(s, 'x', back, e, t); }), "");
        EXPECT_EQ(back, v);
    }
    const int64_t i64s[] = {0, -1, INT64_MIN, INT64_MAX, 1234567890123LL};
    for (int64_t v : i64s) {
        SCOPED_TRACE(v);
        const std::string bytes = Written([&](auto& s, auto& e, auto& t) { return PutTicInt64No(s, 'x', v, e, t); });
        int64_t back = 1;
        EXPECT_EQ(Read(bytes.substr(1), [&](auto& s, auto& e, auto& t) { return GetTicInt64No(s, 'x', back, e, t); }), "");
        EXPECT_EQ(back, v);
        // The same 64 bits are also sent through the unsigned pair. For v = -1 the signed text is
        // "=-1|" and the unsigned one "=18446744073709551615|", so the two readers cannot be
        // swapped even though the bits are equal.
        uint64_t ubackValue = 1;
        const std::string ubytes =
            Written([&](auto& s, auto& e, auto& t) { return PutTicUInt64No(s, 'x', uint64_t(v), e, t); });
        EXPECT_EQ(Read(ubytes.substr(1), [&](auto& s, auto& e, auto& t) { return GetTicUInt64No(s, 'x', ubackValue, e, t); }),
                  "");
        EXPECT_EQ(ubackValue, uint64_t(v));
    }
}

TEST(ZotTicRead, BoolsAndPrefix)
{
    struct Case { std::string in; const char* result; };
    // A 2 is accepted and reads as false, whereas 3 is refused at position 2, before the bar is
    // looked at. The closing bar is required as for numbers.
    const Case bools[] = {
        {"=1|", "true"},
        {"=0|", "false"},
        {"=2|", "false"},
        {"=3|", "6|Posn 2: @b: bad char 3, '0/1' expected"},
        {"x1|", "6|Posn 1: @b: Bool prefix wrong: x"},
        {"=1x", "6|Posn 3: @b: bad char x after Int number, '|' expected"},
        {"=1", "6|Posn 2: @b: unexpected end of data: End of file at pos 2"},
    };
    for (const auto& c : bools) {
        SCOPED_TRACE(c.in);
        bool v = false;
        const std::string failure = Read(c.in, [&](auto& s, auto& e, auto& t) { return GetTicBool(s, 'b', v, e, t); });
        EXPECT_EQ(failure.empty() ? (v ? "true" : "false") : failure, c.result);
    }
    // The prefix check takes exactly one byte and compares it with the expected type; the message
    // gives the byte both as a character and in hex, here '{' and 7B.
    EXPECT_EQ(Read("[", [](auto& s, auto& e, auto& t) { return GetTicObjPrefix(s, '[', e, t); }), "");
    EXPECT_EQ(Read("{", [](auto& s, auto& e, auto& t) { return GetTicObjPrefix(s, '[', e, t); }),
              "6|GetTicPrefix: Posn 1: bad type '{' (7B), '[' expected");
    // Even the first byte of a record: a stream that ends where a record was
    // expected is reported as a cut input; owners find the clean end by Peek.
    EXPECT_EQ(Read("", [](auto& s, auto& e, auto& t) { return GetTicObjPrefix(s, '[', e, t); }),
              "6|Posn 0: @[: unexpected end of data: End of file at pos 0");
}

TEST(ZotTicRead, Strings)
{
    // Contents that look like syntax, such as ":5:|", must come back unchanged, because the length
    // in front decides where a string ends. The 5000-byte value shows that the limit on quoted TIX
    // strings does not apply here.
    const std::string values[] = {"", "a", "a|b", ":5:|", "line\nfeed\r\n", std::string("nul\0byte", 8),
                                  std::string("\xFF\xFE\x80", 3), std::string(5000, 'x')};
    for (const auto& v : values) {
        SCOPED_TRACE(v.substr(0, 20));
        const std::string bytes = Written([&](auto& s, auto& e, auto& t) { return PutTicCStringA(s, A(v), e, t); });
        // Begins with other text so that the empty string has to replace it to pass.
        CStringA back("old");
        std::string rest;
        // The added "]" stands for whatever follows in a record; finding it in rest shows that the
        // reader stopped right behind the closing bar.
        EXPECT_EQ(Read(bytes + "]", [&](auto& s, auto& e, auto& t) { return GetTicCStringA(s, 's', back, e, t); }, &rest),
                  "");
        EXPECT_EQ(Str(back), v);
        EXPECT_EQ(rest, "]");   // only the length counts: nothing after the bar is taken
    }
    // The bar and colon behind U+1D11E check that the length is counted in UTF-8 bytes and not in
    // UTF-16 units: that text has 5 units but takes 9 bytes.
    const char16_t* texts[] = {u"", u"plain", u"\u00E9t\u00E9", u"\u4E2D\U0001D11E|:", u"a\nb"};
    for (const char16_t* v : texts) {
        SCOPED_TRACE(U8(v));
        const std::string bytes = Written([&](auto& s, auto& e, auto& t) { return PutTicCString(s, v, e, t); });
        CStringW back;
        EXPECT_EQ(Read(bytes, [&](auto& s, auto& e, auto& t) { return GetTicCString(s, 's', back, e, t); }), "");
        EXPECT_EQ(back, CStringW(v));
    }
}

TEST(ZotTicRead, BadStrings)
{
    struct Case { std::string in; const char* result; };
    // In ":1:ab" one byte is taken as content, so the b stands where the bar should be, at
    // position 5. 2147483648 is one more than a signed 32-bit length can hold and is refused
    // before content is read; the 23-digit length gets a message of its own.
    const Case cases[] = {
        {":1:ab", "6|Posn 5: @s: string delimiter wrong: b"},
        {":-1:|", "6|Posn 4: @s: bad string length -1"},
        {":2147483648:", "6|Posn 12: @s: bad string length 2147483648"},
        {":99999999999999999999999:", "6|Posn 25: @s: bad string length of more than 64 bits"},
        {"=1:a|", "6|Posn 1: @s: Int prefix wrong '=', expected ':'"},
        {":3|abc|", "6|GetTicInt32No: posn 3: bad char 7C after Int number, '|' expected"},
        // A length far beyond the data fails at the data's end; the reader
        // holds no more than the bytes that arrived.
        {":2147483647:abc", "6|Posn 15: @s: unexpected end of data: End of file at pos 15"},
        {":3:abc", "6|Posn 6: @s: unexpected end of data: End of file at pos 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        CStringA v;
        EXPECT_EQ(Read(c.in, [&](auto& s, auto& e, auto& t) { return GetTicCStringA(s, 's', v, e, t); }), c.result);
    }
    // Text that is not UTF-8 fails with the decoder's own message alone...
    CStringW w, decoderText;
    // The decoder is run directly on the same bytes to obtain its message, so the check below does
    // not depend on the wording. 0xC3 opens a two-byte sequence and "(" cannot continue it.
    ASSERT_FALSE(QvUtf8ToUnicode(CStringA("\xC3("), w, decoderText));
    const std::string failure =
        Read(":2:\xC3(|", [&](auto& s, auto& e, auto& t) { return GetTicCString(s, 'n', w, e, t); });
    EXPECT_EQ(failure, "6|" + kvfiletest::U8(decoderText));
    // ...but an unknown field holding such bytes is still skipped.
    std::string rest;
    // Skipping goes by the length alone and does not decode, so the two bad bytes are passed over
    // and the stream ends up in front of "]".
    EXPECT_EQ(Read(":2:\xC3(|]", [](auto& s, auto& e, auto& t) { return GetTicSkip(s, 'n', e, t); }, &rest), "");
    EXPECT_EQ(rest, "]");
}

TEST(ZotTicSkip, StepsOverEveryValueAndStopsAfterIt)
{
    struct Case { std::string in; const char* result; std::string rest; };
    // An array gives its count first and a bar after each element: "{=2|=1||:1:x||}" holds "=1|"
    // and ":1:x|". An unknown type is left unread, so "Az" comes back whole in rest, whereas a
    // wrong byte after an element has been consumed. Messages give type and name in hex, 74 being
    // the 't' passed in; inside a block the name is 3F, a question mark. A count of -1 does not
    // mean empty: the skip reads "=1|" and goes on to the end of the data.
    const Case cases[] = {
        {"=12|z", "", "z"},
        {"=-12|z", "", "z"},
        {"=18446744073709551615|z", "", "z"},   // a 64-bit field skips too
        {":3:a]b|z", "", "z"},
        {"[]z", "", "z"},
        {"[a=1|b:2:xy|c[d=0|]]z", "", "z"},
        {"{=0|}z", "", "z"},
        {"{=2|=1||:1:x||}z", "", "z"},
        // A record holding an array of records and a block of records
        // separated by line feeds.
        {"[l{=2|[a=1|]|[a=2|b:1:]|]|}k<[a=1|]\n[a=2|]\n[]>]z", "", "z"},
        {"<>z", "", "z"},
        {"<=1|:1:x|>z", "", "z"},
        // A line feed must introduce a value.
        {"<=1|\n>z", "6|Cannot skip: Posn 5: type='3E' name='3F'", ">z"},
        {"Az", "6|Cannot skip: Posn 0: type='41' name='74'", "Az"},
        {"{=1|=5|x}", "6|Posn 8: bad char after array element: x", "}"},
        {"{=0|x", "6|Posn 5: bad char after array: x", ""},
        {"{=-1|=1|", "6|Posn 8: @t: unexpected end of data: End of file at pos 8", ""},
        {"[a=1|", "6|Posn 5: @t: unexpected end of data: End of file at pos 5", ""},
        {"", "6|Posn 0: @t: unexpected end of data: End of file at pos 0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string rest;
        EXPECT_EQ(Read(c.in, [](auto& s, auto& e, auto& t) { return GetTicSkip(s, 't', e, t); }, &rest), c.result);
        // Checked for failures too, since it shows how far the stream had moved when the skip gave
        // up.
        EXPECT_EQ(rest, c.rest);
    }
}

TEST(ZotTicSkip, BoundsNesting)
{
    struct Case { std::string open, close; };
    // One pair for each kind of value that can hold others. The record form carries a field tag,
    // so two levels give "[a[a=1|]]"; the array form closes with a bar first, giving
    // "{=1|{=1|=1||}|}".
    const Case shapes[] = {{"<", ">"}, {"[a", "]"}, {"{=1|", "|}"}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.open);
        auto nested = [&](int depth) {
            std::string s;
            for (int i = 0; i < depth; ++i)
                s += shape.open;
            s += "=1|";
            for (int i = 0; i < depth; ++i)
                s += shape.close;
            return s;
        };
        // The plain number in the middle does not use up a level: kTicMaxDepth containers around
        // it still pass and one more fails.
        EXPECT_EQ(Read(nested(kTicMaxDepth), [](auto& s, auto& e, auto& t) { return GetTicSkip(s, 't', e, t); }), "");
        const std::string deeper =
            Read(nested(kTicMaxDepth + 1), [](auto& s, auto& e, auto& t) { return GetTicSkip(s, 't', e, t); });
        EXPECT_NE(deeper.find("values nested deeper than 128"), std::string::npos) << deeper;
        EXPECT_EQ(deeper.substr(0, 7), "6|Posn ");
        // Far deeper input fails the same way instead of exhausting the stack.
        std::string flood;
        // These inputs are never closed. The skip is expected to return a positioned error after
        // the depth limit instead of recursing 200000 levels.
        for (int i = 0; i < 200000; ++i)
            flood += shape.open;
        EXPECT_EQ(Read(flood, [](auto& s, auto& e, auto& t) { return GetTicSkip(s, 't', e, t); }).substr(0, 7), "6|Posn ");
    }
}

TEST(ZotTicRecord, RoundTripSkipsUnknownTagsAndFailsOnEveryCut)
{
    // The values are chosen for their awkward forms: 0xFFFFFFFE is written as -2, the name needs
    // multi-byte UTF-8, and raw contains both a bar and a zero byte.
    Sample in;
    in.id = 0xFFFFFFFE;
    in.active = true;
    in.offset = -42;
    in.name = u"caf\u00E9 \u4E2D";
    in.raw = A(std::string("x|\0y", 4));
    const std::string bytes = Written([&](auto& s, auto& e, auto& t) { return PutTicSample(s, in, e, t); });

    // Read into a fresh object whose defaults differ from in for every member, so a field that was
    // lost on the way would show.
    Sample out;
    EXPECT_EQ(Read(bytes, [&](auto& s, auto& e, auto& t) { return GetTicSample(s, out, e, t); }), "");
    EXPECT_EQ(out.id, in.id);
    EXPECT_EQ(out.active, in.active);
    EXPECT_EQ(out.offset, in.offset);
    EXPECT_EQ(out.name, in.name);
    EXPECT_EQ(Str(out.raw), Str(in.raw));

    // A newer writer's fields of every type, before and between known ones.
    const std::string newer = "[z[q=1|]i=5|y{=1|<:1:x|\n=2|>|}x:3:\xFF\xFE\xFD|a=1|w=-7|]";
    // The input has no 'n', 'o' or 'r', so those members simply stay at their defaults; id and
    // active must be found between the skipped values. The field y nests a block with a line feed
    // inside an array, and x holds bytes that are not UTF-8.
    Sample fromNewer;
    EXPECT_EQ(Read(newer, [&](auto& s, auto& e, auto& t) { return GetTicSample(s, fromNewer, e, t); }), "");
    EXPECT_EQ(fromNewer.id, 5u);
    EXPECT_TRUE(fromNewer.active);

    // Cut at every byte: always a kind 6 failure, never success, never the
    // end of the data; the same for the generic skip.
    for (size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        // A new object for each cut, because a failed read may already have filled some members.
        Sample partial;
        const std::string typed =
            Read(bytes.substr(0, n), [&](auto& s, auto& e, auto& t) { return GetTicSample(s, partial, e, t); });
        EXPECT_EQ(typed.substr(0, 7), "6|Posn ") << typed;
        // The untyped skip walks the same cut bytes as one unknown value. Just the kind is
        // compared here, not the position text.
        const std::string skipped =
            Read(bytes.substr(0, n), [](auto& s, auto& e, auto& t) { return GetTicSkip(s, 'r', e, t); });
        EXPECT_EQ(skipped.substr(0, 2), "6|") << skipped;
    }
}

TEST(ZotTicRecord, WriteFailureOfTheStreamStands)
{
    Sample in;
    in.name = u"name";
    // The full length bounds the loop: the default record takes 24 bytes and "name" adds 4, so the
    // limits 0 to 27 all fall inside the record and a limit of 28 would let the write succeed.
    const size_t full = Written([&](auto& s, auto& e, auto& t) { return PutTicSample(s, in, e, t); }).size();
    for (size_t n = 0; n < full; ++n) {
        SCOPED_TRACE(n);
        // The second argument makes the stream fail once n bytes are stored. As n grows, the
        // failure moves through each of the put calls in turn, including the middle of a number or
        // a string.
        MemoryStream stream({}, long(n));
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(stream.Open(false, err, text));
        EXPECT_FALSE(PutTicSample(stream, in, err, text));
        // The stream's own message must come through without a TIC position or tag added to it.
        EXPECT_EQ(Failure(err, text), "6|device failed");
        // Exactly n bytes are stored, so everything before the failure was written and nothing was
        // tried after it.
        EXPECT_EQ(stream.m_data.size(), n);
    }
}

// ============================================================================
// TIX
// ============================================================================

TEST(ZotTixWrite, EncodesEachType)
{
    struct Case { const char* what; Op op; std::string bytes; };
    // Numbers are octal behind a leading zero: 420 is 6*64 + 4*8 + 4, hence 0644, and zero itself
    // becomes "00". Each indent level adds two spaces. In strings the quote, the backslash and the
    // line feed have short escapes; other control bytes and those from 128 up are written in
    // decimal with a closing semicolon, so U+00E9 becomes \195;\169;.
    const Case cases[] = {
        {"octal", [](auto& s, auto& e, auto& t) { return PutTixUInt32No(s, "Perms", 1, 420, e, t); },
         "  Perms = 0644\n"},
        {"zero", [](auto& s, auto& e, auto& t) { return PutTixUInt32No(s, "N", 0, 0, e, t); }, "N = 00\n"},
        {"max", [](auto& s, auto& e, auto& t) { return PutTixUInt32No(s, "N", 2, 0xFFFFFFFF, e, t); },
         "    N = 037777777777\n"},
        {"unnamed", [](auto& s, auto& e, auto& t) {
             // With a null name the number has no indent, no "=" and no line feed, just a trailing
             // space, so several calls build a list on one line. An unnamed string does keep its
             // indent and line feed.
             return PutTixUInt32No(s, nullptr, 3, 8, e, t) && PutTixUInt32No(s, nullptr, 3, 1, e, t); },
         "010 01 "},
        {"yes", [](auto& s, auto& e, auto& t) { return PutTixBool(s, "Utf8", 0, true, e, t); }, "Utf8 = Yes"},
        {"no", [](auto& s, auto& e, auto& t) { return PutTixBool(s, "Utf8", 1, false, e, t); }, "  Utf8 = No"},
        {"escapes", [](auto& s, auto& e, auto& t) { return PutTixCString(s, "S", 1, u"a\\b\"c\nd\te\u00E9", e, t); },
         "  S = \"a\\\\b\\\"c\\nd\\9;e\\195;\\169;\"\n"},
        {"control and high bytes", [](auto& s, auto& e, auto& t) {
             // 0x7F goes out unescaped while its neighbours 0x1F and 0x80 do not, and "#" needs no
             // escape inside quotes.
             return PutTixCStringA(s, "B", 0, A(std::string("\0\r\x1F\x7F\x80 #", 7)), e, t); },
         "B = \"\\0;\\13;\\31;\x7F\\128; #\"\n"},
        {"unnamed string", [](auto& s, auto& e, auto& t) { return PutTixCStringA(s, nullptr, 2, "x", e, t); },
         "    \"x\"\n"},
        {"empty string", [](auto& s, auto& e, auto& t) { return PutTixCStringA(s, "E", 0, "", e, t); }, "E = \"\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Written(c.op), c.bytes);
    }
}

TEST(ZotTixRead, Tokens)
{
    struct Case { std::string in; const char* result; };
    // The result states whether the token was quoted, as callers treat "x" and x differently.
    // Errors inside a quoted string quote the bytes collected so far, without the faulty escape:
    // "ab\x fails at position 5 and shows ab. Data that ends inside the quotes is kind 6, unlike
    // the end between tokens. A comment is recognised only where a token could begin.
    const Case cases[] = {
        {"abc def", "bare:abc"},
        {"  \r\n\r\nabc", "bare:abc"},
        {"a\r\rb\r\n", "bare:ab"},             // carriage returns inside are dropped
        {"a\tb c", "bare:a\tb"},               // a tab is not a separator
        {"# note\n  # more\nx", "bare:x"},
        {"a#b", "bare:a#b"},                   // "#" inside a token is ordinary
        {"a\"b", "bare:a\"b"},
        {"\"\"", "quoted:"},
        {"\"a b\\\\c\\\"d\\ne\"", "quoted:a b\\c\"d\ne"},
        {"\"\\9;\\195;\\169;\\300;\"", "quoted:\t\xC3\xA9,"},   // 300 mod 256 = 44
        {"\"a\rb\"", "quoted:a\rb"},
        {"\"#x\"", "quoted:#x"},
        {"\"ab\\x\"", "6|Posn 5: bad seq after backslash: ab"},
        {"\"ab\\12x;\"", "6|Posn 7: bad num seq after backslash: ab"},
        {"\"ab\ncd\"", "6|Posn 4: string terminated by newline: ab"},
        {"\"ab", "6|Posn 3: string terminated by end of data: ab"},
        {"\"ab\\", "6|Posn 4: string terminated by end of data: ab"},
        {"\"ab\\12", "6|Posn 6: string terminated by end of data: ab"},
        // Between tokens the end of the data is the clean end: kind 19.
        {"", "19|End of file at pos 0"},
        {"   \n", "19|End of file at pos 4"},
        {"# only a comment", "19|End of file at pos 16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        CStringA token;
        bool quoted = false;
        const std::string failure =
            Read(c.in, [&](auto& s, auto& e, auto& t) { return XwGetTixToken(s, token, quoted, e, t); });
        EXPECT_EQ(failure.empty() ? (quoted ? "quoted:" : "bare:") + Str(token) : failure, c.result);
    }
}

TEST(ZotTixRead, TokenLengthLimits)
{
    struct Case { std::string in; std::string result; };
    // The last accepted and first refused lengths: 4094 and 4095 bytes inside quotes, 128 and 129
    // for a bare token.
    const std::string q4094(4094, 'q'), q4095(4095, 'q'), b128(128, 'b'), b129(129, 'b');
    // A quoted string fails at position 4096, the opening quote plus 4095 bytes, before its
    // closing quote is seen. A bare token fails on its 129th byte, so 1000 more bytes change
    // neither position nor message, and the reader does not collect them. Raw control bytes count
    // like letters: 4000 + 95 is again 4095.
    const Case cases[] = {
        {"\"" + q4094 + "\"", "quoted:" + q4094},
        {"\"" + q4095 + "\"", "6|Posn 4096: string too long: " + q4095},
        {"\"" + std::string(4000, 'q') + std::string(95, '\x01') + "\"", "6|Posn 4096: string too long: " + std::string(4000, 'q') + std::string(95, '\x01')},
        {b128 + " x", "bare:" + b128},
        {b128, "bare:" + b128},
        {b129, "6|Posn 129: token too long: " + b129},
        {b129 + std::string(1000, 'b'), "6|Posn 129: token too long: " + b129},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.size());
        CStringA token;
        bool quoted = false;
        const std::string failure =
            Read(c.in, [&](auto& s, auto& e, auto& t) { return XwGetTixToken(s, token, quoted, e, t); });
        EXPECT_EQ(failure.empty() ? (quoted ? "quoted:" : "bare:") + Str(token) : failure, c.result);
    }
    // Escaped bytes count once each.
    std::string escaped = "\"";
    // Each escape takes five bytes of input and yields one, so the quoted part is five times as
    // long as the limit and must still be accepted.
    for (int i = 0; i < kTixMaxQuoted; ++i)
        escaped += "\\200;";
    escaped += "\"";
    CStringA token;
    bool quoted = false;
    EXPECT_EQ(Read(escaped, [&](auto& s, auto& e, auto& t) { return XwGetTixToken(s, token, quoted, e, t); }), "");
    EXPECT_EQ(token.GetLength(), kTixMaxQuoted);
}

TEST(ZotTixRead, Fields)
{
    enum Kind { Num, Flag, Text, Prefix };
    struct Case { Kind kind; std::string in; const char* result; };
    // Inputs start behind the field name. Names, "=" and values are separate tokens, so a line
    // feed may stand between them. The "=" must be bare here, and numbers and bools must be bare
    // too, while text must be quoted. In 0648 the 8 is not an octal digit. Once a value is due,
    // the clean end of the data turns into a kind 6 failure. A prefix may follow an "=", which is
    // how a nested object begins, but a quoted one is refused even when its text matches.
    const Case cases[] = {
        {Num, " = 0644\n", "420"},
        {Num, "=\n0644", "420"},
        {Num, " = 00", "0"},
        {Num, " = 037777777777", "4294967295"},
        {Num, " = 0648", "6|Posn 7: bad Tix UInt32 octal number: 0648"},
        {Num, " = \"0644\"", "6|Posn 9: string where number expected: 0644"},
        {Num, " x 0644", "6|Posn 3: expecting '=', getting: x"},
        {Num, " \"=\" 0644", "6|Posn 4: expecting '=', getting: ="},
        {Num, " = ", "6|Posn 3: unexpected end of data: End of file at pos 3"},
        {Flag, " = Yes\n", "true"},
        {Flag, " = T", "true"},
        {Flag, " = No", "false"},
        {Flag, " = F", "false"},
        {Flag, " = yes\n", "6|Posn 7: Name Utf8 = Bool: bad value yes"},
        {Flag, " = \"Yes\"", "6|Posn 8: string where bool expected: Yes"},
        {Text, " = \"a b\"", "a b"},
        {Text, " = \"\"", ""},
        {Text, " = abc", "6|Posn 6: got non-string token where string expected: abc"},
        {Text, " = \"\\237;\"", "6|Posn 10: bad UTF-8 sequence at pos 0 in string "},
        {Text, " = \"abc", "6|Posn 7: string terminated by end of data: abc"},
        {Prefix, "<Connect>\n", ""},
        {Prefix, "= <Connect>", ""},
        {Prefix, "# head\n<Connect>", ""},
        {Prefix, "<Other>\n", "6|Posn 8: Bad object prefix '<Other>', '<Connect>' expected"},
        {Prefix, "\"<Connect>\"", "6|Posn 11: Bad object prefix '<Connect>', '<Connect>' expected"},
        {Prefix, "", "6|Posn 0: unexpected end of data: End of file at pos 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string value;
        const std::string failure = Read(c.in, [&](ZotStream& s, ZotTermErr& e, CStringW& t) {
            bool ok = false;
            switch (c.kind) {
            case Num: { uint32_t v = 0; ok = GetTixUInt32No(s, v, e, t); value = std::to_string(v); break; }
            case Flag: { bool v = false; ok = GetTixBool(s, "Utf8", v, e, t); value = v ? "true" : "false"; break; }
            case Text: { CStringW v; ok = GetTixCString(s, v, e, t); value = U8(v); break; }
            case Prefix: ok = GetTixObjPrefix(s, "Connect", e, t); break;
            }
            return ok;
        });
        // This message continues with wording from the decoder, so only as many characters as the
        // table gives are compared. The byte 237 is 0xED, which opens a three-byte sequence that
        // never comes.
        if (c.kind == Text && failure.find("UTF-8") != std::string::npos)
            EXPECT_EQ(failure.substr(0, std::string(c.result).size()), c.result);
        else
            EXPECT_EQ(failure.empty() ? value : failure, c.result);
    }
}

TEST(ZotTixRead, StringsRoundTrip)
{
    // Every byte value once, including zero, the quote and the backslash, so that each escape of
    // the writer meets the reader's decoding.
    std::string allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes += char(i);
    // The last value is the longest string the reader accepts, made of bytes that are each written
    // as \128;.
    const std::string values[] = {"", "plain", "\\\"\n\t", allBytes, std::string(kTixMaxQuoted, '\x80')};
    for (const auto& v : values) {
        SCOPED_TRACE(v.size());
        const std::string bytes =
            Written([&](auto& s, auto& e, auto& t) { return PutTixCStringA(s, "V", 0, A(v), e, t); });
        CStringA name, back;
        // Starts as true so that the check for a bare name below can fail if the reader leaves it
        // alone.
        bool quoted = true;
        EXPECT_EQ(Read(bytes,
                      [&](auto& s, auto& e, auto& t) {
                          // The name has to be read as a token first, since GetTixCStringA begins
                          // at the "=".
                          return XwGetTixToken(s, name, quoted, e, t) && GetTixCStringA(s, back, e, t);
                      }),
                  "");
        EXPECT_EQ(Str(name), "V");
        EXPECT_FALSE(quoted);
        EXPECT_EQ(Str(back), v);
    }
    const char16_t* texts[] = {u"a\\b\"c\nd\te\u00E9", u"\u4E2D\U0001D11E", u"<Connect>"};
    for (const char16_t* v : texts) {
        SCOPED_TRACE(U8(v));
        const std::string bytes = Written([&](auto& s, auto& e, auto& t) { return PutTixCString(s, "V", 0, v, e, t); });
        CStringW back;
        // Here the one-letter name is cut off by hand; that works because indent level 0 puts no
        // spaces in front of it.
        EXPECT_EQ(Read(bytes.substr(1), [&](auto& s, auto& e, auto& t) { return GetTixCString(s, back, e, t); }), "");
        EXPECT_EQ(back, CStringW(v));
    }
}

TEST(ZotTixSkip, StepsOverValuesAndObjects)
{
    struct Case { std::string in; const char* result; std::string rest; };
    // The rest column shows a difference in the tokens: a bare one consumes the separator behind
    // it, so "Next" is left, while a quoted one ends at its closing quote and leaves "\nNext". In
    // the first object the quoted "</Inner>" does not end the skip; the bare one does. An object
    // that is never closed fails at the end of the data, position 20.
    const Case cases[] = {
        {" = 0644\nNext", "", "Next"},
        {" = \"a b\"\nNext", "", "\nNext"},
        {" = <Inner>\n  A = 01\n  B = \"</Inner>\"\n</Inner>\nNext", "", "Next"},
        // Nested objects of the same name are not counted: the first closing
        // token ends the skip.
        {" = <In>\n<In>\n</In>\n</In>\n", "", "</In>\n"},
        // A quoted value beginning with "<" is a plain value.
        {" = \"<Inner>\"\nNext", "", "\nNext"},
        {" x 1", "6|Posn 3: expected '=' when skipping, got x", "1"},
        {" \"=\" 1\nNext", "", "Next"},   // the "=" is compared by text alone
        {" = <Inner>\n  A = 01\n", "6|Posn 20: unexpected end of data: End of file at pos 20", ""},
        {" = ", "6|Posn 3: unexpected end of data: End of file at pos 3", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string rest;
        EXPECT_EQ(Read(c.in, [](auto& s, auto& e, auto& t) { return GetTixSkip(s, "Unknown", e, t); }, &rest),
                  c.result);
        EXPECT_EQ(rest, c.rest);
    }
}

TEST(ZotTixRecord, RoundTripSkipsUnknownNamesAndFailsOnEveryCut)
{
    // The values force escapes in the output: an accented letter and quotes in the URL, a
    // backslash in the user. The perms literal is octal in C++ as well, so it reads the same in
    // the file.
    Connect in;
    in.url = u"https://h\u00E9.example/dav \"x\"";
    in.user = "me\\you";
    in.active = true;
    in.perms = 0644;
    const std::string bytes = Written([&](auto& s, auto& e, auto& t) { return PutTixConnect(s, in, e, t); });
    // Compared as literal text, because a round trip alone would also pass if writer and reader
    // changed together and stopped reading stored files.
    EXPECT_EQ(bytes, "<Connect>\n"
                     "  Url = \"https://h\\195;\\169;.example/dav \\\"x\\\"\"\n"
                     "  UserID = \"me\\\\you\"\n"
                     "  ActiveMode = Yes\n"
                     "  NewFilePerms = 0644\n"
                     "</Connect>\n");

    Connect out;
    EXPECT_EQ(Read(bytes, [&](auto& s, auto& e, auto& t) { return GetTixConnect(s, out, e, t); }), "");
    EXPECT_EQ(out.url, in.url);
    EXPECT_EQ(Str(out.user), Str(in.user));
    EXPECT_TRUE(out.active);
    EXPECT_EQ(out.perms, 0644u);

    // Unknown fields of three kinds: a nested object, a number, and a quoted string that merely
    // looks like an opening token. UserID and NewFilePerms are absent and keep their defaults.
    const std::string newer = "# written by a newer version\n"
                              "<Connect>\n"
                              "  Proxy = <Proxy>\n    Host = \"p\"\n    Port = 0120\n  </Proxy>\n"
                              "  Url = \"u\"\n"
                              "  Mode = 03\n"
                              "  Note = \"<b>\"\n"
                              "  ActiveMode = T\n"
                              "</Connect>\n";
    Connect fromNewer;
    std::string rest;
    EXPECT_EQ(Read(newer, [&](auto& s, auto& e, auto& t) { return GetTixConnect(s, fromNewer, e, t); }, &rest), "");
    EXPECT_EQ(fromNewer.url, CStringW(u"u"));
    EXPECT_TRUE(fromNewer.active);
    // Empty because the closing token, being bare, also takes the line feed behind it.
    EXPECT_EQ(rest, "");

    // Cut at every byte short of the closing token's end: always kind 6.
    const size_t closingEnd = bytes.size() - 1;   // the final line feed is not needed
    for (size_t n = 0; n < closingEnd; ++n) {
        SCOPED_TRACE(n);
        Connect partial;
        // The longest cut leaves "</Connect" without its ">", which must not pass for the closing
        // token.
        const std::string failure =
            Read(bytes.substr(0, n), [&](auto& s, auto& e, auto& t) { return GetTixConnect(s, partial, e, t); });
        EXPECT_EQ(failure.substr(0, 7), "6|Posn ") << failure;
    }
    Connect whole;
    // With the final line feed gone the closing token is ended by the end of the data, which still
    // counts as a complete token.
    EXPECT_EQ(Read(bytes.substr(0, closingEnd), [&](auto& s, auto& e, auto& t) { return GetTixConnect(s, whole, e, t); }),
              "");
}

// Both formats through a real compressed and encrypted file.
TEST(ZotTicRecord, ThroughTheFileChain)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const CStringW path = dir.WP("state.dat");
    Sample in;
    in.id = 77;
    in.name = u"\u00E9t\u00E9";
    Connect conn;
    conn.url = u"https://example/";
    conn.perms = 0600;
    {
        // The inner scope destroys the writer before the same path is opened for reading.
        ZOT::CZotAutoPtr<ZotStream> stream;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(XwOpenFileWrite(path, true, "secret", stream, err, text)) << Failure(err, text);
        ASSERT_TRUE(PutTicSample(*stream, in, err, text)) << Failure(err, text);
        // Both records go into one stream with nothing between them. This works because the TIC
        // reader stops right behind its "]", so the next byte is the "<" that opens the TIX
        // object.
        ASSERT_TRUE(PutTixConnect(*stream, conn, err, text)) << Failure(err, text);
        // Checked like the writes, since a stream that buffers, compresses or encrypts may not
        // meet an error until it finishes its output.
        ASSERT_TRUE(stream->Close(err, text)) << Failure(err, text);
    }
    ZOT::CZotAutoPtr<ZotStream> stream;
    ZotTermErr err;
    CStringW text;
    // Opened with the same flag and password as the writer, so the reader goes through the
    // matching chain.
    ASSERT_TRUE(XwOpenFileRead(path, true, "secret", stream, err, text)) << Failure(err, text);
    Sample out;
    Connect connOut;
    ASSERT_TRUE(GetTicSample(*stream, out, err, text)) << Failure(err, text);
    ASSERT_TRUE(GetTixConnect(*stream, connOut, err, text)) << Failure(err, text);
    EXPECT_EQ(out.id, 77u);
    EXPECT_EQ(out.name, in.name);
    EXPECT_EQ(connOut.url, conn.url);
    EXPECT_EQ(connOut.perms, 0600u);
    CStringA token;
    bool quoted = false;
    // One more token is asked for to show that nothing follows the second record and that the file
    // chain reports the clean end of the data, not a cut input.
    EXPECT_FALSE(XwGetTixToken(*stream, token, quoted, err, text));
    EXPECT_EQ(err.m_kind, ZotErrEndOfStream) << Failure(err, text);
}
