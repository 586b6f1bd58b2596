/*
 * Exercises the JSON reader from its character readers up to the entry points for wide text, UTF-8
 * text and files. Several table tests go through Parse, which turns a read into one string, either
 * the canonical tree or ERR with the message, so success and failure compare alike. Other tests
 * have no fixed answers and set two routes against each other: in-place against interface reading,
 * direct UTF-8 parsing against converting first, and this parser against Python's json module. The
 * file tests work in a temporary directory that the fixture makes before the test and removes
 * after it.
 */
#include "zot-json.h"

#include <gtest/gtest.h>

#include "support/FifoGuard.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-json_test.h"
#include "zot-path.h"
#include "zot-utf.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ZOT::CZotAutoPtr;
using CValue = CJSONDocument::CValue;

// The returned string is built while the converted temporary still exists, so it owns its bytes
// and can be kept or streamed after the call.
std::string Utf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

/** The readable canonical line of the parsed text, or "ERR " + message. */
std::string Parse(const CStringW& text)
{
    CZotAutoPtr<CValue> root;
    ZotTermErr err;
    CStringW message;
    if (!JSONParse(text, root, err, message)) {
        // Only the EXPECT macros can be used in this helper: the ASSERT ones return without a
        // value, which does not compile in a function that returns a string.
        EXPECT_EQ(err.m_kind, ZotErrGeneral);
        return "ERR " + Utf8(message);
    }
    return kvtest::JsonCanonical(root, true);
}

std::string Repeat(const std::string& part, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += part;
    return out;
}

// Meant for plain ASCII, such as the texts that Repeat builds, where each char becomes one UTF-16
// unit and positions stay the same.
CStringW Wide(const std::string& ascii)
{
    return CStringW(ascii.c_str());
}

// The text holds six units but delivers five: the pair \r\n arrives as a single \n, while the lone
// \r passes through unchanged and counts as no line. The read position still counts the source
// units, hence 6 at the end with a line count of 1.
TEST(ZotJsonMemoryReader, FoldsCrLfCountsLinesAndStepsBack)
{
    const CStringW text(u"a\r\nb\rc");
    CZotReaderFromCString reader(text);
    CStringW err;
    char16_t c = 0;
    std::u16string got;
    while (reader.ReadChar(c, err)) {
        got += c;
        // The size check limits this to the first line end, when got holds "a\n". The character
        // read again inside the block is not appended, so the final text also shows that stepping
        // back neither loses nor doubles anything.
        if (c == u'\n' && reader.GetLineCount() == 1 && got.size() == 2) {
            // Stepping back over a folded line end delivers the line feed
            // again and counts it once.
            reader.UnreadChar();
            EXPECT_EQ(reader.GetLineCount(), 0);
            ASSERT_TRUE(reader.ReadChar(c, err));
            EXPECT_EQ(c, u'\n');
        }
    }
    EXPECT_EQ(got, std::u16string(u"a\nb\rc"));
    EXPECT_EQ(reader.GetLineCount(), 1);
    EXPECT_EQ(reader.GetReadPos(), 6);
    EXPECT_EQ(err, u"Premature end of data");
    EXPECT_TRUE(reader.GetFilePath().IsEmpty());

    // A negative length runs to the terminating zero; bytes read as Latin-1.
    CZotStringReaderFromCharArrayT<char> bytes("x\xE9", -1);
    // The second byte, 0xE9, must arrive as the unit U+00E9 and not be taken for the start of a
    // UTF-8 sequence. The third read finds the terminating zero and fails, which shows that the
    // zero itself is not delivered.
    ASSERT_TRUE(bytes.ReadChar(c, err));
    ASSERT_TRUE(bytes.ReadChar(c, err));
    EXPECT_EQ(c, u'\u00E9');
    EXPECT_FALSE(bytes.ReadChar(c, err));

    CZotStringReaderFromCharArrayT<char16_t> empty(u"", -1);
    empty.UnreadChar(); // only reports the misuse
    EXPECT_EQ(empty.GetReadPos(), 0);
}

TEST(ZotJsonReader, ReadsTheDialect)
{
    struct Case {
        const char16_t* text;
        const char* tree;
    };
    const Case cases[] = {
        // Objects: bare, single- and double-quoted names; commas optional,
        // repeated or trailing; duplicates kept in order.
        {u"{a:1 'b':2,,}", R"({"a":i1,"b":i2})"},
        {u"{,\"a\" : 1 , a:2}", R"({"a":i1,"a":i2})"},
        {u" \t\r\n{ }", "{}"},
        {u"{a:{b:[1,{c:null}]}}", R"({"a":{"b":[i1,{"c":n}]}})"},
        // Arrays with elided elements.
        {u"[1,2]", "[i1,i2]"},
        {u"[1,,2]", "[i1,n,i2]"},
        {u"[,1]", "[n,i1]"},
        {u"[1,]", "[i1]"},
        {u"[1 2]", "[i1,i2]"},
        {u"[,,]", "[n]"},
        {u"[\"a\"b]", R"(["a","b"])"},
        // Text after the first value is not examined.
        {u"{\"a\":1} trailing ][", R"({"a":i1})"},
        // A document that is a bare literal or number.
        {u"42", "i42"},
        {u"42 ", "i42"},
        {u"true", "t"},
        {u"false\n", "f"},
        {u"null", "n"},
        {u"-1.5e3", "d-1500"},
        // Numbers.
        {u"1.5e2", "d150"},
        {u"1.5E+2", "d150"},
        {u"-.5", "d-0.5"},
        {u"007", "i7"},
        {u"-0", "i0"},
        {u"+5", "i5"},
        {u"-e5", "d-0"},
        {u"0.1234567890123456789", "d0.12345678901234568"},
        {u"1e400", "dinf"},
        {u"-1e400", "d-inf"},
        {u"1e-400", "d0"},
        // Integers beyond 32 bits are exact; beyond 64 bits they are floats.
        {u"4294967296", "i4294967296"},
        {u"-4294967297", "i-4294967297"},
        {u"9223372036854775807", "i9223372036854775807"},
        {u"-9223372036854775808", "i-9223372036854775808"},
        {u"9223372036854775808", "d9.2233720368547758e+18"},
        {u"-9223372036854775809", "d-9.2233720368547758e+18"},
        {u"18446744073709551616", "d1.8446744073709552e+19"},
        {u"123456789012345678901234567890", "d1.2345678901234568e+29"},
        // Strings and their escapes.
        {u"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", R"("\u0022/\u005C\u0008\u000C\u000A\u000D\u0009")"},
        {u"'\\u0041\\u00e9\\U00E9'", R"("A\u00E9\u00E9")"},
        {u"\"\\u41 \"", R"("A ")"},
        {u"\"\\u7z\"", R"("\u0007z")"},
        {u"'say \"hi\"'", R"("say \u0022hi\u0022")"},
        {u"\"it's\"", R"("it's")"},
        {u"\"raw\nline\u0001\"", R"("raw\u000Aline\u0001")"},
        {u"\"\\uD83D\\uDE00\"", R"("\uD83D\uDE00")"},
        // Escaped surrogates are kept as they are, paired or not.
        {u"\"\\uD800x\"", R"("\uD800x")"},
        {u"\"\\uDC00\"", R"("\uDC00")"},
        {u"\"\\uD800\\n\"", R"("\uD800\u000A")"},
        {u"\"\xD800\xDC00\"", R"("\uD800\uDC00")"},
        // Bare words.
        {u"_x1", R"("_x1")"},
        {u"[True, nul, \u00E9t\u00E9]", R"(["True","nul","\u00E9t\u00E9"])"},
        // Parentheses and constructor-style values.
        {u"(5)", "Bi5"},
        {u"[(\"a\"), (true)]", R"([B"a",Bt])"},
        {u"new Date(1, 'a')", R"(N"Date"(i1,"a"))"},
        {u"{d: new  \"Date\" ( ) }", R"({"d":N"Date"()})"},
        {u"[new, 1]", R"(["new",i1])"},
        {u"new", R"("new")"},
        {u"{a:new}", R"({"a":"new"})"},
    };
    for (const auto& c : cases) {
        // The trace names the input when a row fails, since every row reports from the same line.
        SCOPED_TRACE(Utf8(c.text));
        EXPECT_EQ(Parse(c.text), c.tree);
    }
}

TEST(ZotJsonReader, ReportsPlacedErrors)
{
    struct Case {
        const char16_t* text;
        const char* error;
    };
    // Positions count from 0, but what they point at depends on the error. An unexpected value is
    // placed at the character itself, as in "[1, ?]" with 4. A wrong escape or a missing colon is
    // placed just after the character that was read: in "{a 1}" the 1 stands at 3 and the message
    // says 4. Text that ends inside a number or before ')' gets the specific message, not the one
    // about a premature end.
    const Case cases[] = {
        {u"", "Premature end of data"},
        {u" \r\n ", "Premature end of data"},
        {u"\"abc", "Premature end of data"},
        {u"[1,2", "Premature end of data"},
        {u"{a:1", "Premature end of data"},
        {u"{a", "Premature end of data"},
        {u"?", "at pos 0: wrong format: expected value"},
        {u"[1, ?]", "at pos 4: wrong format: expected value"},
        {u"{1:2}", "at pos 1: wrong format: expected property name"},
        {u"{a 1}", "at pos 4: wrong format: expected ':' got '1'"},
        {u"\"\\q\"", "at pos 3: wrong format: wrong escape sequence"},
        {u"'\\''", "at pos 3: wrong format: wrong escape sequence"},
        {u"\"\\uZ\"", "at pos 3: wrong format: expected hex char code"},
        {u"1.", "at pos 2: wrong format: expected fraction part of a floating point number"},
        {u"1.x", "at pos 2: wrong format: expected fraction part of a floating point number"},
        {u"1e", "at pos 2: wrong format: expected exponent"},
        {u"1e+]", "at pos 3: wrong format: expected exponent"},
        {u"-", "at pos 1: wrong format: expected number"},
        {u"- 1", "at pos 1: wrong format: expected number"},
        {u"\u0663", "at pos 0: wrong format: expected number"},
        {u".5", "at pos 0: wrong format: expected value"},
        {u"( 5)", "at pos 1: wrong format: expected value"},
        {u"((5))", "at pos 1: wrong format: expected value"},
        {u"(5 )", "at pos 3: wrong format: expected ')'"},
        {u"(5", "at pos 2: wrong format: expected ')'"},
        {u"\n\n  ?", "at pos 4: wrong format: expected value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        EXPECT_EQ(Parse(c.text), std::string("ERR ") + c.error);
    }
}

// Counting the outermost value as depth 0, the deepest one allowed is 1024. The innermost of 1025
// arrays sits at 1024 and passes, and one more array fails. With objects each step costs two, so
// the number inside 512 of them is at 1024 and passes, while inside 513 it would be at 1026.
TEST(ZotJsonReader, BoundsTheNestingDepth)
{
    struct Case {
        std::string text;
        bool ok;
    };
    // A container's contents are one level deeper, a property's value two.
    const Case cases[] = {
        {Repeat("[", 1025) + Repeat("]", 1025), true},
        {Repeat("[", 1026) + Repeat("]", 1026), false},
        {Repeat("{a:", 512) + "1" + Repeat("}", 512), true},
        {Repeat("{a:", 513) + "1" + Repeat("}", 513), false},
        // Far beyond any stack: fails at the bound, without recursing further.
        {Repeat("[", 200000), false},
        {Repeat("{a:(", 100000), false},
    };
    for (const auto& c : cases) {
        // The trace shows the first eight characters and the length only, because the longest
        // inputs here run to hundreds of thousands of characters.
        SCOPED_TRACE(c.text.substr(0, 8) + "... of " + std::to_string(c.text.size()));
        const std::string got = Parse(Wide(c.text));
        if (c.ok) {
            // Searching backwards from position 0 can match only at the very start, so this tests
            // for the ERR prefix and ignores the letters elsewhere.
            EXPECT_EQ(got.rfind("ERR", 0), std::string::npos) << got;
        } else {
            // The unclosed inputs must fail with this message and not with the one about a
            // premature end, which shows that the parser stopped at the bound and did not run on
            // to the end of the text.
            EXPECT_NE(got.find("wrong format: nesting too deep"), std::string::npos) << got;
        }
    }
}

TEST(ZotJsonReader, KeepsBothIntegerWidths)
{
    struct Case {
        const char16_t* text;
        // The value expected from the 64-bit getter, which must succeed for every row. The n32
        // field counts only where fits32 is true; the zeros in the other rows are never compared.
        long long n64;
        bool fits32;
        int n32;
    };
    const Case cases[] = {
        {u"42 ", 42, true, 42},
        {u"-2147483648 ", -2147483648LL, true, INT32_MIN},
        {u"2147483648 ", 2147483648LL, false, 0},
        {u"4294967296 ", 4294967296LL, false, 0},
        {u"-9223372036854775808 ", INT64_MIN, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        CZotAutoPtr<CValue> root;
        ZotTermErr err;
        CStringW message;
        ASSERT_TRUE(JSONParse(c.text, root, err, message)) << Utf8(message);
        long long n64 = 0;
        // The 7 is a marker. When a number does not fit, as with 2147483648, the 32-bit getter
        // must return false and leave its output alone, so the 7 has to be there still.
        int n32 = 7;
        double d = 0;
        EXPECT_TRUE(root->GetInt(n64));
        EXPECT_EQ(n64, c.n64);
        EXPECT_EQ(root->GetInt(n32), c.fits32);
        EXPECT_EQ(n32, c.fits32 ? c.n32 : 7);
        // An integer is not offered as a float either: the type test and the float getter must
        // both say no, even for 42, which a double could hold exactly.
        EXPECT_FALSE(root->IsFloat());
        EXPECT_FALSE(root->GetFloat(d));
    }
}

TEST(ZotJsonReader, StoreFlagChecksWithoutKeeping)
{
    const CStringW text(u"{a:[1,2,{b:3}], c:new X(4)} ");
    CZotReaderFromCString reader(text);
    CJSONDocument::CObj object;
    CStringW err;
    // With the second argument false the object is parsed in full, nested values and constructor
    // included, but nothing is added to it, so it prints as empty afterwards.
    ASSERT_TRUE(object.Read(reader, false, 0, err)) << Utf8(err);
    EXPECT_EQ(kvtest::JsonCanonical(&object, true), "{}");

    const CStringW bad(u"{a:[1,?]}");
    CZotReaderFromCString badReader(bad);
    CJSONDocument::CObj other;
    // Checking without storing must find the same errors as a normal read. Here the ? is at index
    // 6 of the text, inside an array that would not have been kept anyway.
    EXPECT_FALSE(other.Read(badReader, false, 0, err));
    EXPECT_EQ(err, u"at pos 6: wrong format: expected value");
}

TEST(ZotJsonReader, EntryPointsReplaceTheRootAndReportKind6)
{
    CZotAutoPtr<CValue> root;
    ZotTermErr err;
    CStringW message;
    ASSERT_TRUE(JSONParse(u"[1]", root, err, message));
    // A new parse replaces (and deletes) the old root.
    ASSERT_TRUE(JSONParseUtf8("{\"\xC3\xA9\":2}", root, err, message)) << Utf8(message);
    EXPECT_EQ(kvtest::JsonCanonical(root, true), R"({"\u00E9":i2})");

    // A failed parse leaves root as it was.
    EXPECT_FALSE(JSONParseUtf8("[\"\xC3\"]", root, err, message));
    EXPECT_EQ(err.m_kind, ZotErrGeneral);
    EXPECT_EQ(message.Find(u"bad UTF-8 sequence at pos 2"), 0) << Utf8(message);
    EXPECT_EQ(kvtest::JsonCanonical(root, true), R"({"\u00E9":i2})");

    // Clearing the error first makes the next check meaningful; otherwise the kind left by the
    // previous failure would satisfy it.
    err = ZotErrNone;
    EXPECT_FALSE(JSONParse(u"[1,", root, err, message));
    EXPECT_EQ(err.m_kind, ZotErrGeneral);
    EXPECT_EQ(message, u"Premature end of data");

    // A document whose read fails keeps no root.
    CJSONDocument document;
    CZotReaderFromCString good(CStringW(u"[1] "));
    ASSERT_TRUE(document.Read(good, message));
    const CStringW badText(u"(5 ");
    CZotReaderFromCString bad(badText);
    // The text fails because a space stands where ')' has to follow at once. The document already
    // holds [1] from the good read, so the null root shows that a failed read drops the earlier
    // tree too, unlike JSONParse above, which leaves the caller's root alone.
    EXPECT_FALSE(document.Read(bad, message));
    EXPECT_EQ(static_cast<CValue*>(document.m_pRoot), nullptr);
}

class ZotJsonReaderFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X characters, so this must be a writable
        // array and m_root can be set only after the call.
        char pattern[] = "/tmp/kv-json-read-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override
    {
        // Passing an error code selects the overload that reports instead of throwing, so trouble
        // while cleaning up does not fail a test.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    CStringW Put(const std::string& name, const std::string& bytes) const
    {
        const std::string path = m_root + "/" + name;
        // The stream is a temporary that ends with this statement, so the file is flushed and
        // closed before its path is returned and read. Binary mode keeps \r\n and damaged UTF-8
        // exactly as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return XwPathUtf8ToUnicode(path.c_str());
    }

    std::string m_root;
};

TEST_F(ZotJsonReaderFile, ReadsUtf8FilesAndPlacesErrorsByLine)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* tree; // null: an error ending in message
        const char* message;
    };
    const Case cases[] = {
        {"bom.json", "\xEF\xBB\xBF{\r\n   \"\xC3\xA9\": [ 1, 2 ]\r\n}\r\n", R"({"\u00E9":[i1,i2]})", nullptr},
        {"bare.json", "42", "i42", nullptr},
        {"bare-line.json", "true\n", "t", nullptr},
        {"empty.json", "", nullptr, "Premature end of data"},
        {"cut.json", "{\n a: [1,\n", nullptr, "Premature end of data"},
        {"line3.json", "{\n  a: 1,\n  b: ?\n}\n", nullptr, "(3): wrong format: expected value"},
        // A damaged line is a failure, not something to skip.
        {"bad-first.json", "\xFF\xFE[1]\n[2]\n", nullptr, "bad"},
        {"bad-later.json", "[1,\n\xC3(\n2]\n", nullptr, "bad"},
    };
    // The settings files' bounded form reads every file the same way.
    for (const bool bounded : {false, true}) {
        SCOPED_TRACE(bounded ? "bounded" : "plain");
        // Both overloads are wrapped in one signature so that the whole table runs through each.
        // The limit of 1 << 20 bytes is far above any file in the table, so the flag for files
        // that are too large is of no interest here.
        auto read = [bounded](CJSONDocument& document, const CStringW& path, CStringW& err) {
            bool tooLarge = false;
            return bounded ? document.ReadFromFile(path, 1 << 20, tooLarge, err) : document.ReadFromFile(path, err);
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const CStringW path = Put(c.name, c.bytes);
            CJSONDocument document;
            CStringW err;
            const bool ok = read(document, path, err);
            if (c.tree) {
                ASSERT_TRUE(ok) << Utf8(err);
                EXPECT_EQ(kvtest::JsonCanonical(document.m_pRoot, true), c.tree);
            } else {
                EXPECT_FALSE(ok);
                EXPECT_NE(Utf8(err).find(c.message), std::string::npos) << Utf8(err);
                EXPECT_EQ(static_cast<CValue*>(document.m_pRoot), nullptr);
            }
        }
        // The ? is on the third line, yet the expected number is 2. This last line has no line end
        // after it; in line3.json the failing line does have one, and there the message says 3.
        // The full text is compared, so the path must come first, directly followed by the number.
        const CStringW placed = Put("place.json", "[\n1,\n?]");
        CJSONDocument document;
        CStringW err;
        EXPECT_FALSE(read(document, placed, err));
        EXPECT_EQ(err, placed + u"(2): wrong format: expected value");

        EXPECT_FALSE(read(document, XwPathUtf8ToUnicode((m_root + "/missing.json").c_str()), err));
        EXPECT_FALSE(err.IsEmpty());
    }

    // Only the bounded form refuses a pipe at once and a file past its cap unread.
    const std::string fifo = m_root + "/fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Four bytes of brackets and quotes surround 1048577 letters, so the file is 1048581 bytes
    // long and over the limit of 1048576.
    const CStringW large = Put("large.json", "[\"" + std::string((1 << 20) + 1, 'x') + "\"]");
    struct Refused {
        CStringW path;
        bool tooLarge;
        const char* message;
    };
    const Refused refused[] = {
        {XwPathUtf8ToUnicode(fifo.c_str()), false, "not a regular file"},
        {large, true, "holds more than 1048576 bytes"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(Utf8(r.path));
        CJSONDocument document;
        CStringW err;
        // The flag starts as the opposite of what is expected, so the check below passes only if
        // the call really sets it, to false for the pipe as well as to true for the large file.
        bool tooLarge = !r.tooLarge;
        // Opening a pipe for reading normally blocks until something opens it for writing, and
        // nothing does here. The read therefore goes through the helper, so that a regression
        // shows up as a failure and not as a test that hangs.
        EXPECT_FALSE(kvtest::ReadWithoutWaitingOnFifo(fifo, [&] {
            return document.ReadFromFile(r.path, 1 << 20, tooLarge, err);
        }));
        EXPECT_EQ(tooLarge, r.tooLarge);
        EXPECT_NE(Utf8(err).find(r.message), std::string::npos) << Utf8(err);
    }
}

// Documents made by python3's json module (escapes, surrogate pairs, lone
// surrogates, deep nesting, large integers, floats of every magnitude) read
// to the tree python itself sees.
TEST(ZotJsonReaderPeer, ReadsPythonDocumentsToTheSameTree)
{
    KV_REQUIRE_PEER(python, "python3");
    const std::string generator = R"PY(
import json, random, struct, sys
r = random.Random(20240501)

def text(lone):
    pool = ['a', 'Z', ' ', '"', '\\', '/', '<', '>', "'", '\n', '\t', '\x00', '\x01', '\x7f',
            '\u00e9', '\u20ac', '\ud7ff', '\ue000', '\uffff', '\U0001F600', '\U0010FFFF']
    if lone: pool += ['\ud800', '\udfff']
    return ''.join(r.choice(pool) for _ in range(r.randint(0, 12)))

def number():
    k = r.randint(0, 7)
    if k == 0: return r.randint(-2**31, 2**31)
    if k == 1: return r.randint(-2**63, 2**63 - 1)
    if k == 2: return r.choice([2**63, -2**63 - 1, 2**64, 10**30, -10**25])
    if k == 3:
        while True:
            f = struct.unpack('<d', r.getrandbits(64).to_bytes(8, 'little'))[0]
            if f == f and abs(f) != float('inf'): return f
    if k == 4: return r.choice([0.0, -0.0, 0.1, 1e-7, 5e-324, 2.2250738585072014e-308,
                                1.7976931348623157e308, 1e22, 123456.789])
    return r.uniform(-1e6, 1e6)

def value(depth, lone):
    k = r.randint(0, 9 if depth < 6 else 4)
    if k == 0: return None
    if k == 1: return r.choice([True, False])
    if k in (2, 3): return number()
    if k == 4: return text(lone)
    if k in (5, 6, 7): return [value(depth + 1, lone) for _ in range(r.randint(0, 4))]
    return {text(lone): value(depth + 1, lone) for _ in range(r.randint(0, 4))}

docs = []
for i in range(60):
    # Lone surrogates only where they are escaped: raw they are no UTF-8.
    ascii = i % 2 == 0
    docs.append(json.dumps(value(0, ascii), ensure_ascii=ascii, indent=(None if i % 3 else 1)))
deep = 'x'
for i in range(400):
    deep = [deep] if i % 2 else {'k' + str(i): deep, 'n': i}
docs.append(json.dumps(deep))
docs.append(json.dumps({'pair': '\U0001F600', 'big': 2**70, 'neg': -2**64, 'exp': [1e300, 1e-300]}))
sys.stdout.buffer.write('\x00'.join(docs).encode('utf-8'))
)PY";
    std::string documents;
    ASSERT_EQ(kvtest::RunPython(generator, "", documents), 0);
    std::string expected;
    ASSERT_EQ(kvtest::RunPython(kvtest::JsonPythonCanonicalScript(), documents, expected), 0);

    std::string ours;
    int count = 0;
    // The comparison is <= because the last document has no zero byte after it: end then becomes
    // the size, start moves one past it and the loop stops.
    for (size_t start = 0; start <= documents.size();) {
        size_t end = documents.find('\0', start);
        if (end == std::string::npos)
            end = documents.size();
        const CStringA doc(documents.data() + start, int(end - start));
        CZotAutoPtr<CValue> root;
        ZotTermErr err;
        CStringW message;
        EXPECT_TRUE(JSONParseUtf8(doc, root, err, message)) << Utf8(message);
        ours += kvtest::JsonCanonical(root) + "\n";
        ++count;
        start = end + 1;
    }
    // The generator makes 60 random documents, one deeply nested and one with large numbers.
    // Checking the count catches a wrong split separately from a wrong tree.
    EXPECT_EQ(count, 62);
    EXPECT_EQ(ours, expected);
}


/** A memory reader of a type the parser does not know, so the parser reads
 *  it through the reader interface one character at a time. */
template <typename T>
class CInterfaceReader : public CZotStringReaderFromCharArrayT<T>
{
public:
    using CZotStringReaderFromCharArrayT<T>::CZotStringReaderFromCharArrayT;
};

/** The tree (canonical and as written) or the error, and where the reader stopped. */
template <class Reader, typename T>
std::string ReadWith(const std::basic_string<T>& text)
{
    // The length is passed explicitly, so a zero unit in the text would not end it.
    Reader reader(text.data(), int(text.size()));
    CJSONDocument document;
    CStringW err;
    std::string out;
    if (document.Read(reader, err)) {
        std::string written;
        EXPECT_TRUE(kvtest::JsonWriteUtf8(document.m_pRoot, written, err, "\n"));
        out = kvtest::JsonCanonical(document.m_pRoot) + " " + written;
    } else {
        out = "ERR " + Utf8(err);
    }
    // The stopping point is part of the result. A parser working directly on the buffer must hand
    // back the same position and line count as one that took each character through the interface,
    // for errors too, or a later read would start in the wrong place.
    return out + " @" + std::to_string(reader.GetReadPos()) + "/" + std::to_string(reader.GetLineCount());
}

TEST(ZotJsonReader, InPlaceReadingMatchesReadingThroughTheInterface)
{
    const std::u16string cases[] = {
        u"{a:1,\r\n b:'x\r\ny', c:\"q\\\"\\u00e9\\ud800\", d:[1,,2,], e:new Date(1, 'a')}\r\n rest",
        u"\r\n\r\n[\r\n1\r]",
        u"\"a\rb\r\n\\r\\n\"",
        u"'single \\' quote' ",
        u"(1)",
        u"(1",
        u"(1 2",
        u"new",
        u"new ",
        u"new X",
        u"new X(1",
        u"tru",
        u"true",
        u"_id9",
        u"-",
        u"1.",
        u"1e",
        u"1e+5x",
        u"-0.5e-3",
        u"12345678901234567890123",
        u"-9223372036854775808",
        u"\u0661",
        u"'abc",
        u"\"a\\q\"",
        u"\"\\u12g\"",
        u"\"\\u\"",
        u"{a 1}",
        u"{1:2}",
        u"[1 2 3]",
        u"   ",
        u"",
        u"?",
        u"{\"k\":\"0123456789012345678901234567890123456789\", \"k\":\"0123456789012345678901234567890123456789\"}",
        u"[\"\u00e9\u2603\", \u00e9t\u00e9]",
        std::u16string(1030, u'[') + std::u16string(1030, u']'),
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(Utf8(CStringW(text.data(), int(text.size()))));
        const std::string inPlace = ReadWith<CZotStringReaderFromCharArrayT<char16_t>>(text);
        EXPECT_EQ(inPlace, ReadWith<CInterfaceReader<char16_t>>(text));
        // A second read with a fresh reader of the same type must give the same string, so nothing
        // left over from earlier parses may affect the result.
        EXPECT_EQ(inPlace, ReadWith<CZotStringReaderFromCharArrayT<char16_t>>(text));

        // The same text as Latin-1 bytes, where it has such a form.
        if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 256; })) {
            // Each unit is cut down to one byte, which loses nothing because the condition above
            // admits only values below 256. Texts with characters such as U+2603 skip this part.
            const std::string bytes(text.begin(), text.end());
            EXPECT_EQ(ReadWith<CZotStringReaderFromCharArrayT<char>>(bytes), ReadWith<CInterfaceReader<char>>(bytes));
        }
    }

    // A reader that has delivered part of its text goes on from there, its
    // line count carried on.
    const std::u16string text = u"1\n2 \n[3,\n4]";
    CZotStringReaderFromCharArrayT<char16_t> reader(text.data(), int(text.size()));
    CInterfaceReader<char16_t> other(text.data(), int(text.size()));
    // Two rounds read only the numbers 1 and 2; the array after them is never reached. The line
    // feed after the 1 is passed on the way to the 2, and the one after the 2 is still ahead,
    // since the space already ends that number. That leaves a line count of 1.
    for (int i = 0; i < 2; ++i) {
        CJSONDocument a;
        CJSONDocument b;
        CStringW errA;
        CStringW errB;
        ASSERT_TRUE(a.Read(reader, errA));
        ASSERT_TRUE(b.Read(other, errB));
        EXPECT_EQ(kvtest::JsonCanonical(a.m_pRoot), kvtest::JsonCanonical(b.m_pRoot));
        EXPECT_EQ(reader.GetReadPos(), other.GetReadPos());
        EXPECT_EQ(reader.GetLineCount(), other.GetLineCount());
    }
    EXPECT_EQ(reader.GetLineCount(), 1);
}

TEST(ZotJsonReader, Utf8InputDecodesAsTheLibraryConverterDoes)
{
    // The table covers overlong forms, an encoded surrogate, values above U+10FFFF, stray and
    // cut-off sequences, and zero bytes inside the text. Inputs with a zero byte give their length
    // explicitly, for example 5 + 1 + 7 = 13, because they would otherwise be cut at the zero.
    const std::string cases[] = {
        "\"abcdefgh\xC3\xA9ijklmnopqrstuvw\xC3\"",
        "[\"\xE2\x98\x83\", \"\xF0\x9F\x98\x80\", \"\xEF\xBF\xBF\", \"\xF4\x8F\xBF\xBF\"]",
        "\"\xC0\xAF\"",
        "\"\xC1\xBF\"",
        "\"\xE0\x80\xAF\"",
        "\"\xED\xA0\x80\"",
        "\"\xF0\x80\x80\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xF5\x80\x80\x80\"",
        "\"\x80\"",
        "\"\xFF\"",
        "\"abc\xE2\x98",
        "\"abc\xE2\x98\"",
        "\"abc\xF0\x9F\x98",
        std::string("[1,2]\0garbage", 13),
        std::string("\"12345678\0\"", 11),
        std::string("\0", 1),
        "",
        "{\"n\xC3\xA4me\": 12345678901234567}",
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        const CStringA utf8(bytes.data(), int(bytes.size()));
        std::string expected;
        CStringW text;
        CStringW message;
        // The converter alone decides what is expected, so no row states a result. It sees the
        // whole text before any parsing, which means that where an input has both an encoding
        // error and a syntax error, JSONParseUtf8 must report the encoding error, in the same
        // words.
        if (!QvUtf8ToUnicode(utf8, text, message))
            expected = "ERR " + Utf8(message);
        else
            expected = Parse(text);

        CZotAutoPtr<CValue> root;
        ZotTermErr err;
        std::string got;
        if (JSONParseUtf8(utf8, root, err, message))
            got = kvtest::JsonCanonical(root, true);
        else
            got = "ERR " + Utf8(message);
        EXPECT_EQ(got, expected);
    }
}

TEST(ZotJsonReader, RepeatedAndLongTextsReadBackExactly)
{
    // Texts at and around the length up to which repeated texts share one
    // buffer, each several times, as names and as values; and more distinct
    // short names than are ever shared.
    std::string text = "{";
    for (const int length : {0, 1, 31, 32, 33, 100}) {
        for (int copy = 0; copy < 3; ++copy) {
            // Copies 0 and 2 have the same text and copy 1 a different one, so equal and unequal
            // texts of the same length are both present. The length and copy number in front keep
            // the names distinct even at length 0.
            const std::string s(size_t(length), char('a' + copy % 2));
            text += "\"" + std::to_string(length) + "_" + std::to_string(copy) + s + "\": \"" + s + "\", ";
        }
    }
    for (int i = 0; i < 20000; ++i)
        text += "k" + std::to_string(i) + ": v" + std::to_string(i % 7) + ", ";
    text += "}";

    CZotAutoPtr<CValue> root;
    ZotTermErr err;
    CStringW message;
    ASSERT_TRUE(JSONParseUtf8(CStringA(text.c_str()), root, err, message)) << Utf8(message);
    for (const int length : {0, 1, 31, 32, 33, 100}) {
        for (int copy = 0; copy < 3; ++copy) {
            const std::string s(size_t(length), char('a' + copy % 2));
            CStringW value;
            ASSERT_TRUE(root->GetStr(Wide(std::to_string(length) + "_" + std::to_string(copy) + s), value));
            EXPECT_EQ(value, Wide(s));
        }
    }
    const ZOT::CAutoPtrList<CJSONDocument::CObjProp>* props = nullptr;
    ASSERT_TRUE(root->GetPropList(props));
    // Six lengths with three copies each give 18 properties, and the loop adds 20000 more. An
    // exact count shows that none was merged or lost.
    EXPECT_EQ(props->GetCount(), size_t(18 + 20000));
    for (const int i : {0, 1, 4095, 16383, 16384, 19999}) {
        CStringW value;
        ASSERT_TRUE(root->GetStr(Wide("k" + std::to_string(i)), value));
        EXPECT_EQ(value, Wide("v" + std::to_string(i % 7)));
    }
    // A text shared with others changes alone.
    ASSERT_TRUE(root->SetString(u"k1", u"changed", true, u'"'));
    CStringW value;
    // Both k1 and k8 were read with the text v1, since 1 % 7 and 8 % 7 are both 1. After k1 has
    // been changed, k8 must still say v1.
    ASSERT_TRUE(root->GetStr(u"k8", value));
    EXPECT_EQ(value, u"v1");
}

TEST(ZotJsonReader, ReadContainersTakeMoreValues)
{
    CZotAutoPtr<CValue> root;
    ZotTermErr err;
    CStringW message;
    ASSERT_TRUE(JSONParse(u"{a:1, b:[2], c:{}, d:[]}", root, err, message));
    for (const char16_t* name : {u"e", u"f", u"g", u"h", u"i", u"j", u"k", u"l", u"m", u"n", u"o", u"p"})
        ASSERT_TRUE(root->SetInt(name, 0));
    // Names work as paths: an index past the end fills the gap with nulls. The array b holds only
    // index 0, so setting index 3 gives [2, null, null, 5], and the empty d becomes [null, 7].
    ASSERT_TRUE(root->SetInt(u"b[3]", 5));
    ASSERT_TRUE(root->SetInt(u"c.x", 6));
    ASSERT_TRUE(root->SetInt(u"d[1]", 7));
    ASSERT_TRUE(root->RemoveValue(u"a"));
    EXPECT_EQ(kvtest::JsonCanonical(root, true),
              "{\"b\":[i2,n,n,i5],\"c\":{\"x\":i6},\"d\":[n,i7],\"e\":i0,\"f\":i0,\"g\":i0,\"h\":i0,\"i\":i0,"
              "\"j\":i0,\"k\":i0,\"l\":i0,\"m\":i0,\"n\":i0,\"o\":i0,\"p\":i0}");
}

// Under the address sanitizer these also show that nothing read before a
// failure is leaked.
TEST(ZotJsonReader, FailingAnywhereKeepsNothingBehind)
{
    const std::u16string text =
        u"{\"a\":[1,{\"b\":'x'},new F(2,[3]),,],\"c\":{\"d\":\"a text longer than any that is shared\"},"
        u"e:(true), f:-1.5e3}";
    // Every proper prefix is tried, from the empty text up to all but the last character. None can
    // succeed, because the brace that closes the outer object is the final character.
    for (size_t n = 0; n < text.size(); ++n) {
        SCOPED_TRACE(n);
        // The root begins with a value of its own, so each failure happens while an older tree is
        // also held and has to be freed in the end.
        CZotAutoPtr<CValue> root(new CJSONDocument::CNum(1));
        ZotTermErr err;
        CStringW message;
        EXPECT_FALSE(JSONParse(CStringW(text.data(), int(n)), root, err, message));
        EXPECT_FALSE(message.IsEmpty());
    }

    // A caller's object keeps the properties read before the failure.
    const CStringW bad(u"{a:1, b:[2, ?], c:3}");
    CZotReaderFromCString reader(bad);
    CJSONDocument::CObj object;
    CStringW err;
    EXPECT_FALSE(object.Read(reader, true, 0, err));
    EXPECT_EQ(err, u"at pos 12: wrong format: expected value");
    // The property b is missing altogether, not present with the 2 that was read before the error:
    // a property is added only once its value is complete. This differs from a failed document
    // read, which keeps nothing.
    EXPECT_EQ(kvtest::JsonCanonical(&object, true), "{\"a\":i1}");
}

} // namespace
