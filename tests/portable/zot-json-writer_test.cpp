#include "zot-json.h"

#include <gtest/gtest.h>

#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-json_test.h"
#include "zot-path.h"
#include "zot-stream.h"
#include "zot-utf.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale.h>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ZOT::CZotAutoPtr;
using CValue = CJSONDocument::CValue;

std::string Utf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

CZotAutoPtr<CValue> Read(const CStringW& text)
{
    CZotAutoPtr<CValue> root;
    ZotTermErr err;
    CStringW message;
    EXPECT_TRUE(JSONParse(text, root, err, message)) << Utf8(message);
    return root;
}

/** The tree's text with "\n" line ends. */
std::string Text(const CValue* root)
{
    std::string bytes;
    CStringW err;
    EXPECT_TRUE(kvtest::JsonWriteUtf8(root, bytes, err, "\n")) << Utf8(err);
    return bytes;
}

/** Reads the writer's output back (with CRLF line ends, as in files). */
std::string ReadBack(const CValue* root)
{
    std::string bytes;
    CStringW err;
    EXPECT_TRUE(kvtest::JsonWriteUtf8(root, bytes, err)) << Utf8(err);
    CZotAutoPtr<CValue> back;
    ZotTermErr kind;
    EXPECT_TRUE(JSONParseUtf8(CStringA(bytes.data(), int(bytes.size())), back, kind, err))
        << Utf8(err) << "\n" << bytes;
    return kvtest::JsonCanonical(back, true);
}

TEST(ZotJsonWriter, LaysOutObjectsArraysAndScalars)
{
    struct Case {
        const char16_t* text;
        const char* written;
    };
    const Case cases[] = {
        {u"{}", "{\n}"},
        {u"[]", "[  ]"},
        {u"[1, 2,3]", "[ 1, 2, 3 ]"},
        {u"{a:{b:1},c:2}", "{\n   a: {\n      b: 1\n   },\n   c: 2\n}"},
        {u"{a:{}}", "{\n   a: {\n   }\n}"},
        {u"[{a:1},{b:[{c:2}]}]", "[ {\n   a: 1\n}, {\n   b: [ {\n      c: 2\n   } ]\n} ]"},
        {u"{\"x y\":'v', \"\":\"\"}", "{\n   \"x y\": 'v',\n   \"\": \"\"\n}"},
        {u"[true, false, null, \"true\"]", "[ true, false, null, \"true\" ]"},
        {u"\"\u00E9<\t>/\\\\\\\"\"", "\"\\u00E9\\u003C\\t\\u003E\\/\\\\\\\"\""},
        {u"\"\\uD83D\\uDE00\\uD800\"", "\"\\uD83D\\uDE00\\uD800\""},
        {u"(5)", "(5)"},
        {u"[(a), (\"b\")]", "[ (a), (\"b\") ]"},
        {u"new Date(1, 'a')", "new Date( 1, 'a' )"},
        {u"new \"x y\"()", "new \"x y\"(  )"},
        // The undefined value is written as null, so it reads back.
        {u"[,1]", "[ null, 1 ]"},
        {u"[1,,]", "[ 1, null ]"},
        // Numbers: floats keep a point and every digit that tells them apart,
        // integers are written whole.
        {u"1.5e2", "150.0"},
        {u"-7 ", "-7"},
        {u"0.5", "0.5"},
        {u"1e20", "1.0e+20"},
        {u"1e-7", "1.0e-07"},
        {u"-0.0", "-0.0"},
        {u"0.30000000000000004", "0.30000000000000004"},
        {u"123456789.12345678", "123456789.12345678"},
        {u"0.0001", "0.0001"},
        {u"1e-5", "1.0e-05"},
        {u"5e-324", "5.0e-324"},
        {u"1e16", "1.0e+16"},
        {u"1234567890123456.0", "1234567890123456.0"},
        {u"1.7976931348623157e308", "1.7976931348623157e+308"},
        {u"4294967296 ", "4294967296"},
        {u"-9223372036854775808 ", "-9223372036854775808"},
        {u"18446744073709551616", "1.8446744073709552e+19"},
        {u"1e999", "1.0e+999"},
        {u"-1e999", "-1.0e+999"},
        // A single quote inside single quotes takes the escape the reader knows.
        {u"'it\\u0027s \"x\"'", "'it\\u0027s \\\"x\\\"'"},
        {u"\"it's\"", "\"it's\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        CZotAutoPtr<CValue> root = Read(c.text);
        EXPECT_EQ(Text(root), c.written);
        // Everything written reads back to the same tree.
        EXPECT_EQ(ReadBack(root), kvtest::JsonCanonical(root, true));
    }
}

TEST(ZotJsonWriter, QuotesStoredTextsOnlyWhereABareWordWouldDiffer)
{
    struct Case {
        const char16_t* text;
        bool quoted;
        char16_t quote;
        const char* written;
        const char* readBack;
    };
    const Case cases[] = {
        {u"abc", false, u'"', "abc", "\"abc\""},
        {u"Abc9", false, u'"', "Abc9", "\"Abc9\""},
        {u"a b", false, u'"', "\"a b\"", "\"a b\""},
        {u"1abc", false, u'"', "\"1abc\"", "\"1abc\""},
        {u"a_b", false, u'"', "\"a_b\"", "\"a_b\""},
        {u"x/", false, u'"', "\"x\\/\"", "\"x/\""},
        {u"", false, u'"', "\"\"", "\"\""},
        {u"\u00E9t\u00E9", false, u'\'', "'\\u00E9t\\u00E9'", "\"\\u00E9t\\u00E9\""},
        {u"abc", true, u'\'', "'abc'", "\"abc\""},
        {u"o'k", true, u'\'', "'o\\u0027k'", "\"o'k\""},
        {u"o'k", true, u'x', "\"o'k\"", "\"o'k\""},
        // The texts of the literals stored unquoted come back as literals.
        {u"true", false, u'"', "true", "t"},
        {u"false", false, u'"', "false", "f"},
        {u"null", false, u'"', "null", "n"},
        {u"true", true, u'"', "\"true\"", "\"true\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        CJSONDocument::CStr value(c.text, false, c.quoted, c.quote);
        EXPECT_EQ(Text(&value), c.written);
        EXPECT_EQ(ReadBack(&value), c.readBack);
    }
}

TEST(ZotJsonWriter, WritesTreesBuiltByTheSetters)
{
    CJSONDocument::CObj root;
    EXPECT_TRUE(root.SetInt(u"a.b", 5));
    EXPECT_TRUE(root.SetString(u"a.s", u"x\\.y", true, u'"'));
    EXPECT_TRUE(root.SetValue(u"list[2]", new CJSONDocument::CNum(-1)));
    EXPECT_TRUE(root.SetValue(u"none", nullptr));
    root.SetProp(u"bare", new CJSONDocument::CStr());
    EXPECT_EQ(Text(&root), "{\n"
                           "   \"a\": {\n"
                           "      \"b\": 5,\n"
                           "      \"s\": \"x\\\\.y\"\n"
                           "   },\n"
                           "   \"list\": [ null, null, -1 ],\n"
                           "   \"none\": null,\n"
                           "   \"bare\": null\n"
                           "}");
    EXPECT_EQ(ReadBack(&root), R"({"a":{"b":i5,"s":"x\u005C.y"},"list":[n,n,i-1],"none":n,"bare":n})");

    CJSONDocument empty;
    CStringW err;
    CZotMemoryStream stream;
    stream.OpenMemToWrite(64);
    CZotStringWriterEncoder writer(&stream, ZotTextEncodings::enUtf8);
    EXPECT_FALSE(empty.Write(writer, err));
    EXPECT_EQ(err, u"empty root");
    EXPECT_EQ(stream.GetLength(), 0);
}

TEST(ZotJsonWriter, EscapesToPlainAscii)
{
    struct Case {
        const char16_t* text;
        const char16_t* escaped;
        bool needsQuotes;
    };
    const Case cases[] = {
        {u"abc", u"abc", false},
        {u"a1B2", u"a1B2", false},
        {u"", u"", true},
        {u"1a", u"1a", true},
        {u"a b", u"a b", true},
        {u"it's ~\x7F", u"it's ~\x7F", true},
        {u"\"/\\", u"\\\"\\/\\\\", true},
        {u"\b\f\n\r\t", u"\\b\\f\\n\\r\\t", true},
        {u"<a>\x01\x1F", u"\\u003Ca\\u003E\\u0001\\u001F", true},
        {u"\u0080\u00FF\uFFFF", u"\\u0080\\u00FF\\uFFFF", true},
        {u"x\U0001F600", u"x\\uD83D\\uDE00", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        const CStringW text(c.text);
        CStringW out;
        bool needsQuotes = !c.needsQuotes;
        JSONEscapeStr(text, out, needsQuotes);
        EXPECT_EQ(out, c.escaped);
        EXPECT_EQ(needsQuotes, c.needsQuotes);
        EXPECT_EQ(JSONEscapeStr(text), c.escaped);
    }
    // A text without escapes is handed back as it is.
    const CStringW plain(u"no escapes here");
    CStringW out;
    bool needsQuotes = false;
    JSONEscapeStr(plain, out, needsQuotes);
    EXPECT_EQ(out.GetString(), plain.GetString());
    // A zero unit is escaped, not taken for the end of the text.
    const char16_t withZero[] = u"a\0b";
    EXPECT_EQ(JSONEscapeStr(CStringW(withZero, 3)), CStringW(u"a\\u0000b"));
}

/** Fails the write that comes after `allowed` successful ones. */
class CFailingWriter : public CZotStringWriter
{
public:
    explicit CFailingWriter(int allowed) : m_allowed(allowed) {}
    bool WriteString(const CStringW& text, CStringW& error) override { return Take(text, error); }
    bool WriteLine(const CStringW& text, CStringW& error) override { return Take(text + u"\n", error); }
    CStringW GetFilePath() const override { return u"<failing>"; }
    int Calls() const { return m_calls; }
    std::u16string m_text;

private:
    bool Take(const CStringW& text, CStringW& error)
    {
        if (m_calls++ >= m_allowed) {
            error = u"No space left on device";
            return false;
        }
        m_text.append(text.GetString(), size_t(text.GetLength()));
        return true;
    }
    int m_allowed;
    int m_calls = 0;
};

TEST(ZotJsonWriter, StopsAtTheFirstFailedWrite)
{
    CJSONDocument document;
    ZotTermErr kind;
    CStringW err;
    ASSERT_TRUE(JSONParse(u"{a:[1,{b:(2)}], c:new X('y'), d:\"e\"}", document.m_pRoot, kind, err));
    CFailingWriter all(1000);
    ASSERT_TRUE(document.Write(all, err));
    const int calls = all.Calls();
    for (int allowed = 0; allowed < calls; ++allowed) {
        SCOPED_TRACE(allowed);
        CFailingWriter writer(allowed);
        err.Empty();
        EXPECT_FALSE(document.Write(writer, err));
        EXPECT_EQ(err, u"No space left on device");
        // Nothing is written after the failure.
        EXPECT_EQ(writer.Calls(), allowed + 1);
        EXPECT_EQ(all.m_text.compare(0, writer.m_text.size(), writer.m_text), 0);
    }
}

/** The library's encoder by another type, so the writer hands it UTF-16
 *  text through WriteString and WriteLine only. */
class CDerivedEncoder : public CZotStringWriterEncoder
{
public:
    using CZotStringWriterEncoder::CZotStringWriterEncoder;
};

template <class Encoder>
std::string Encoded(const CValue* root, ZotTextEncodings::Encoding encoding, bool bom, const char* newLine)
{
    CZotMemoryStream stream;
    stream.OpenMemToWrite(4096);
    Encoder writer(&stream, encoding);
    writer.UseByteOrderMarker(bom);
    writer.SetNewLineSequence(newLine);
    CStringW err;
    EXPECT_TRUE(root->Write(writer, 0, err)) << Utf8(err);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetLength()));
}

// The encoder gets the text by its byte-per-unit path where that gives the
// same bytes; every encoding, mark and line end comes out as through the
// general path, also for lines longer than the pieces handed over.
TEST(ZotJsonWriter, EncodersWriteTheSameBytesWhateverPathTheTextTakes)
{
    std::u16string longLine = u"{a:[";
    for (int i = 0; i < 30000; ++i)
        longLine += u"1.5, 'x\u00e9', ";
    longLine += u"], b:{c:new D('\u2603'), d:(null)}}";
    const CZotAutoPtr<CValue> roots[] = {
        Read(u"{a:{b:'c'}, \"d e\":[1, 2.5, true], f:\"\u00e9\\n<>\"}"),
        Read(CStringW(longLine.data(), int(longLine.size()))),
        Read(u"[1, 2]"),
    };
    const ZotTextEncodings::Encoding encodings[] = {ZotTextEncodings::enUtf8, ZotTextEncodings::enAscii,
                                                    ZotTextEncodings::enMBCS, ZotTextEncodings::enUtf16LE};
    for (const auto& owned : roots) {
        const CValue* root = owned;
        for (const auto encoding : encodings) {
            for (const bool bom : {false, true}) {
                for (const char* newLine : {"\r\n", "\n", "\r"}) {
                    SCOPED_TRACE(std::to_string(int(encoding)) + (bom ? " bom " : " ") +
                                 testing::PrintToString(std::string(newLine)));
                    EXPECT_EQ(Encoded<CZotStringWriterEncoder>(root, encoding, bom, newLine),
                              Encoded<CDerivedEncoder>(root, encoding, bom, newLine));
                }
            }
        }
    }
}

/** levels containers, each the only content of the one before: arrays, or
 *  objects holding the next under "a"; the innermost holds the number 1. */
CValue* Nested(bool objects, int levels)
{
    CValue* root = nullptr;
    CValue* inner = new CJSONDocument::CNum(1);
    for (int i = 0; i < levels; ++i) {
        CValue* outer = objects ? static_cast<CValue*>(new CJSONDocument::CObj())
                                : static_cast<CValue*>(new CJSONDocument::CArr(false));
        if (objects)
            outer->SetProp(u"a", inner);
        else
            outer->SetAt(0, inner);
        inner = outer;
        root = outer;
    }
    return root;
}

// What the writer writes, the reader reads: a tree nested deeper than the
// reader accepts is refused with a message instead, and a far deeper one
// does not crash the writer.
TEST(ZotJsonWriter, RefusesTreesNestedDeeperThanTheReaderAccepts)
{
    struct Case {
        bool objects;
        int levels;
        bool ok;
    };
    // Array elements are one level deeper than their array, property values
    // two deeper than their object; the reader's bound is 1024.
    const Case cases[] = {
        {false, 1024, true}, {false, 1025, false}, {true, 512, true},
        {true, 513, false},  {false, 100000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.objects ? "objects " : "arrays ") + std::to_string(c.levels));
        CJSONDocument document;
        document.m_pRoot = CZotAutoPtr<CValue>(Nested(c.objects, c.levels));
        std::string bytes;
        CStringW err;
        ASSERT_EQ(kvtest::JsonWriteUtf8(document.m_pRoot, bytes, err), c.ok) << Utf8(err);
        if (c.ok) {
            CZotAutoPtr<CValue> back;
            ZotTermErr kind;
            EXPECT_TRUE(JSONParseUtf8(CStringA(bytes.data(), int(bytes.size())), back, kind, err)) << Utf8(err);
        } else {
            EXPECT_EQ(Utf8(err), "cannot write JSON: values nested deeper than 1024 levels");
        }
    }
}

class ZotJsonWriterFile : public kvtest::ScratchDirTest
{
};

// A value in brackets is no deeper, and the refusal reaches WriteToFile: the
// old file stays.
TEST_F(ZotJsonWriterFile, TooDeepATreeLeavesTheOldFile)
{
    WriteFile("deep.json", "old");
    CJSONDocument document;
    document.m_pRoot = CZotAutoPtr<CValue>(Nested(false, 1025));
    document.m_pRoot->SetValueInBrackets(true);
    CStringW err;
    EXPECT_FALSE(document.WriteToFile(WPath("deep.json"), err));
    EXPECT_EQ(Utf8(err), "cannot write JSON: values nested deeper than 1024 levels");
    EXPECT_EQ(ReadFile("deep.json"), "old");
}

TEST_F(ZotJsonWriterFile, WritesUtf8WithCrLfAndReadsBack)
{
    CJSONDocument document;
    ZotTermErr kind;
    CStringW err;
    ASSERT_TRUE(JSONParse(u"{\"n\u00E4me\":[1,2.5,\"\U0001F600\"],o:{}}", document.m_pRoot, kind, err));
    ASSERT_TRUE(document.WriteToFile(WPath("prefs.json"), err)) << Utf8(err);
    EXPECT_EQ(ReadFile("prefs.json"), "{\r\n"
                                   "   \"n\\u00E4me\": [ 1, 2.5, \"\\uD83D\\uDE00\" ],\r\n"
                                   "   o: {\r\n"
                                   "   }\r\n"
                                   "}\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(Path("prefs.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CJSONDocument back;
    ASSERT_TRUE(back.ReadFromFile(WPath("prefs.json"), err)) << Utf8(err);
    EXPECT_EQ(kvtest::JsonCanonical(back.m_pRoot, true), kvtest::JsonCanonical(document.m_pRoot, true));

    // A bare number as the whole document reads back too.
    CJSONDocument number;
    ASSERT_TRUE(JSONParse(u"-12", number.m_pRoot, kind, err));
    ASSERT_TRUE(number.WriteToFile(WPath("n.json"), err));
    EXPECT_EQ(ReadFile("n.json"), "-12\r\n");
    ASSERT_TRUE(back.ReadFromFile(WPath("n.json"), err));
    EXPECT_EQ(kvtest::JsonCanonical(back.m_pRoot, true), "i-12");
}

TEST_F(ZotJsonWriterFile, FailedWritesLeaveTheOldFile)
{
    std::ofstream(Path("keep.json"), std::ios::binary) << "{\"old\":1}\n";
    CJSONDocument empty;
    CStringW err;
    EXPECT_FALSE(empty.WriteToFile(WPath("keep.json"), err));
    EXPECT_EQ(err, u"empty root");
    EXPECT_EQ(ReadFile("keep.json"), "{\"old\":1}\n");

    CJSONDocument document;
    ZotTermErr kind;
    ASSERT_TRUE(JSONParse(u"[1]", document.m_pRoot, kind, err));
    EXPECT_FALSE(document.WriteToFile(WPath("missing/x.json"), err));
    EXPECT_FALSE(err.IsEmpty());

    // A write that the file system refuses half-way (the file-size limit, which
    // binds root too): the old file stays as it was.
    std::ofstream(Path("big.json"), std::ios::binary) << "{\"old\":2}\n";
    CJSONDocument big;
    big.m_pRoot.Attach(new CJSONDocument::CArr(false));
    for (int i = 0; i < 4000; ++i)
        big.m_pRoot->SetAt(i, new CJSONDocument::CStr(u"some text to make the file big", false, true, u'"'));
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 16384;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = big.WriteToFile(WPath("big.json"), err);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_FALSE(err.IsEmpty());
    EXPECT_EQ(ReadFile("big.json"), "{\"old\":2}\n");
}

// Under a locale whose decimal mark is a comma, numbers are still written and
// read with a point. The locale is built with localedef into a test folder
// and used by one thread of a child process (glibc keeps memory of a locale
// found through LOCPATH for good, which the leak checker would report).
TEST_F(ZotJsonWriterFile, NumbersIgnoreTheLocale)
{
    KV_REQUIRE_PEER(localedef, "localedef");
    if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE"))
        GTEST_SKIP() << "the locale sources (Debian package locales) are not installed";
    const std::string localeDir = Path("locales");
    std::filesystem::create_directory(localeDir);
    std::string ignored;
    ASSERT_EQ(kvtest::RunPeer({localedef, "-i", "de_DE", "-f", "UTF-8", localeDir + "/de_DE.UTF-8"}, "", ignored),
              0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("LOCPATH", localeDir.c_str(), 1);
        const locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(0));
        if (!german)
            ::_exit(2);
        uselocale(german);
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        if (std::string(probe) != "1,5")
            ::_exit(3); // the locale is not in effect
        CZotAutoPtr<CValue> root;
        ZotTermErr kind;
        CStringW err;
        if (!JSONParse(u"[2.25, 1e20, 0.30000000000000004, 2.7]", root, kind, err))
            ::_exit(4);
        double first = 0;
        if (!root->GetAt(0)->GetFloat(first) || first != 2.25)
            ::_exit(5);
        std::string bytes;
        if (!kvtest::JsonWriteUtf8(root, bytes, err, "\n") ||
            bytes != "[ 2.25, 1.0e+20, 0.30000000000000004, 2.7 ]") {
            std::fprintf(stderr, "written: %s\n", bytes.c_str());
            ::_exit(6);
        }
        CStringW asText;
        if (!root->GetValue(u"[3]", asText) || asText != u"2.700000")
            ::_exit(7);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "step that failed in the child (2: no locale, 3: not in effect, 4-7: "
                                         "parse, read, write, convert)";
}

// Every document the writer produces loads in python3's json module to the
// tree it was written from.
TEST(ZotJsonWriterPeer, PythonReadsWhatWeWrite)
{
    KV_REQUIRE_PEER(python, "python3");
    std::vector<CZotAutoPtr<CValue>> trees;
    const char16_t* texts[] = {
        u"{\"a\":1,\"b\":[true,false,null],\"c\":{\"d\":\"e\"}}",
        u"[\"\\u0000\\u0001\\u001F\\u007F\", \"<>&'\\\"/\\\\\", \"\u00E9\u20AC\uFFFF\", \"\\uD83D\\uDE00\"]",
        u"[\"\\uD800\", \"\\uDFFF\", \"a\\uD800b\", \"\\uDC00\\uD800\"]",
        u"[0, -0, 2147483647, -2147483648, 4294967296, 9223372036854775807, -9223372036854775808]",
        u"[9223372036854775808, 18446744073709551616, 1e300, -1e-300, 5e-324, 1.7976931348623157e308]",
        u"[0.1, 0.30000000000000004, -0.0, 1e22, 1e21, 123456789012345678, 2.5e-7, 1e999, -1e999]",
        u"[{}, [], [[]], {\"\":{}}, [,], [1,,2]]",
        u"{\"dup\":1,\"dup\":2,\"\u00FCber\":{\"x\":[{\"y\":null}]}}",
        u"\"just a string\"",
        u"3.25",
        u"true",
    };
    for (const char16_t* text : texts)
        trees.push_back(Read(text));
    // Trees made by the setters, with an empty slot and an undefined value.
    CZotAutoPtr<CValue> built(new CJSONDocument::CObj());
    built->SetInt(u"settings.count", 3);
    built->SetString(u"settings.name", u"A \"quoted\" name", true, u'"');
    built->SetValue(u"list[3]", new CJSONDocument::CNum(7));
    built->SetValue(u"undefined", nullptr);
    built->SetString(u"weird\\.key", u"v", true, u'"');
    trees.push_back(std::move(built));

    std::string documents;
    std::string ours;
    for (const auto& tree : trees) {
        std::string bytes;
        CStringW err;
        ASSERT_TRUE(kvtest::JsonWriteUtf8(tree, bytes, err)) << Utf8(err);
        if (!documents.empty())
            documents += '\0';
        documents += bytes;
        ours += kvtest::JsonCanonical(tree) + "\n";
    }
    std::string theirs;
    ASSERT_EQ(kvtest::RunPython(kvtest::JsonPythonCanonicalScript(), documents, theirs), 0);
    EXPECT_EQ(theirs, ours);
}

} // namespace
