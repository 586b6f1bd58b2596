// Placeholders of parametric logins and search addresses: the grammar,
// counting, expansion with its encodings (checked against python3), the
// detection on logins and the domain-completion addresses.

#include "QvParametric.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/AssertCapture.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

CStringW W(const char* utf8)
{
    return QvUtf8ToUnicode(CStringA(utf8));
}

ZOT::CZotArray<CStringW> Values(std::initializer_list<const char*> values)
{
    ZOT::CZotArray<CStringW> out;
    for (const char* v : values)
        out.Add(W(v));
    return out;
}

TEST(QvParametric, ParsesThePlaceholderGrammar)
{
    struct Case {
        const char* text;
        const char16_t* mark;
        bool bare;
        int start;
        bool found;
        int from, to;
        const char* index;
        const char* encoding;
    };
    const Case cases[] = {
        {"x%arg%y", u"%arg", true, 0, true, 1, 6, "", ""},
        {"%ARG2%", u"%arg", true, 0, true, 0, 6, "2", ""},
        {"a%arg1:utf8%b", u"%arg", true, 0, true, 1, 12, "1", "utf8"},
        {"%arg1:ansi-x%", u"%arg", false, 0, true, 0, 13, "1", "ansi"},
        {"%arg1:a:b%", u"%arg", false, 0, true, 0, 10, "1:a", "b"},
        {"%arg 3 %", u"%arg", false, 0, true, 0, 8, " 3 ", ""},
        {"%arg1:%", u"%arg", false, 0, true, 0, 7, "1", ""},
        {"x:%arg1%", u"%arg", false, 0, true, 2, 8, "1", ""},  // a ":" before the mark is not an encoding
        {"%arg1%%arg2%", u"%arg", false, 1, true, 6, 12, "2", ""},
        {"%arg2", u"%arg", true, 0, false, 0, 0, "", ""},  // no closing "%"
        {"%qvarg1%", u"%arg", false, 0, false, 0, 0, "", ""},
        {"%QVARG1%", u"%qvarg", false, 0, true, 0, 8, "1", ""},
        // The bare form: the whole value, only from the start.
        {"arg2", u"%arg", true, 0, true, 0, 4, "2", ""},
        {"ARG1:utf8", u"%arg", true, 0, true, 0, 9, "1", "utf8"},
        {"query:x-y", u"%query", true, 0, true, 0, 9, "", "x"},
        {"qvarg", u"%qvarg", true, 0, true, 0, 5, "", ""},
        {"arg2", u"%arg", false, 0, false, 0, 0, "", ""},
        {"arg2", u"%arg", true, 1, false, 0, 0, "", ""},
        {"", u"%arg", true, 0, false, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int from = -1, to = -1;
        CStringW index, encoding;
        ASSERT_EQ(QvParseNextQvArg(W(c.text), c.mark, c.bare, c.start, from, to, index, encoding), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(from, c.from);
        EXPECT_EQ(to, c.to);
        EXPECT_EQ(index, W(c.index));
        EXPECT_EQ(encoding, W(c.encoding));
    }
}

TEST(QvParametric, CountsTheHighestIndex)
{
    struct Case {
        const char* text;
        int highest;
    };
    const Case cases[] = {
        {"", 0},
        {"plain text", 0},
        {"%arg%", 1},
        {"%arg0%", 1},
        {"%arg2% %qvarg5% %query%", 5},
        {"%argx% %arg3%", 3},  // a non-numeric index is skipped
        {"arg7", 7},           // bare form
        {"%arg1002%", 1001},   // selects value 1001
        {"%arg99999999999%", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QvGetMaxArgIndex(W(c.text)), c.highest);
    }
    int highest = 4;
    QvCountIndexedQvArgs(u"%arg2%", u"%arg", highest);
    EXPECT_EQ(highest, 4);  // only raised, never lowered
}

TEST(QvParametric, ExpandsPlaceholders)
{
    struct Case {
        const char* text;
        std::initializer_list<const char*> values;
        bool encodeByDefault;
        const char* result;
        int count;
    };
    const Case cases[] = {
        {"s?q=%arg1%&p=%arg2%", {"a", "b"}, false, "s?q=a&p=b", 2},
        {"s?q=%arg1%&p=%arg2%", {"a"}, false, "s?q=a&p=%arg2%", 1},
        {"%arg%-%arg1%-%arg0%", {"x"}, false, "x-x-x", 3},
        {"%arg1%", {}, true, "%arg1%", 0},
        {"%arg99999999999%", {"x"}, false, "%arg99999999999%", 0},  // more digits than 32 bits
        {"%argx% %arg1%", {"x"}, false, "%argx% %arg1%", 0},       // non-numeric ends the mark
        {"%arg-1%", {"x"}, false, "%arg-1%", 0},
        {"%arg1% %qvarg1%", {"v"}, false, "v v", 2},               // each mark goes on by itself
        // Inserted values are never expanded again.
        {"%arg1% %arg2%", {"%arg2%", "b"}, false, "%arg2% b", 2},
        {"%arg1%", {"arg1"}, false, "arg1", 1},
        // After a replacement, text at position 0 is not a bare placeholder.
        {"%arg1%arg", {""}, false, "arg", 1},
        // Bare form.
        {"arg2", {"a", "b"}, false, "b", 1},
        {"Arg1:utf8", {"a b"}, false, "a%20b", 1},
        {"query", {"x"}, false, "query", 0},  // %query has no bare form
        {"%query1% %qvarg1% %arg1%", {"v"}, false, "v v v", 3},
        // Encodings.
        {"%arg1%", {"a b"}, true, "a%20b", 1},
        {"%arg1%", {"a b"}, false, "a b", 1},
        {"%arg1:%", {"a b"}, true, "a%20b", 1},
        {"%arg1:UTF8%", {"\xC3\xA9"}, false, "%C3%A9", 1},
        {"%arg1:ansi%", {"\xC3\xA9"}, false, "%E9", 1},
        {"%arg1:raw%", {"a b"}, true, "a b", 1},
        {"%arg1:utf8-latin%", {"a b"}, false, "a%20b", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CStringW text = W(c.text);
        EXPECT_EQ(QvExpandParametricValue(text, Values(c.values), c.encodeByDefault), c.count);
        EXPECT_EQ(text, W(c.result));
    }
}

TEST(QvParametric, IndexAbove1001SelectsValue1001)
{
    ZOT::CZotArray<CStringW> values;
    for (int i = 1; i <= 1001; ++i)
        values.Add(CStringW(u"v") + QvUtf8ToUnicode(CStringA(std::to_string(i).c_str())));
    struct Case {
        const char* text;
        const char* result;
    };
    const Case cases[] = {{"%arg1000%", "v1000"}, {"%arg1001%", "v1001"}, {"%arg1002%", "v1001"},
                          {"%arg4294967295%", "v1001"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CStringW text = W(c.text);
        EXPECT_EQ(QvExpandIndexedParameters(text, u"%arg", true, values, false), 1);
        EXPECT_EQ(text, W(c.result));
    }
    // With fewer values the placeholder stays.
    CStringW text = u"%arg1002%";
    EXPECT_EQ(QvExpandIndexedParameters(text, u"%arg", true, Values({"a"}), false), 0);
    EXPECT_EQ(text, CStringW(u"%arg1002%"));
}

TEST(QvParametric, EncodingsMatchPythonPercentEncoding)
{
    KV_REQUIRE_PEER(python, "python3");
    // Every byte outside ASCII letters and digits escaped, upper-case hex.
    const std::vector<std::string> samples = {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "a b&c=d/\xC3\xA9?#%+",
                                              "na\xC3\xAFve \xE2\x80\x93 \xE2\x80\x98q\xE2\x80\x99 \xE2\x80\xA6",
                                              "~._-:;", "Zz09"};
    std::vector<std::pair<std::string, std::string>> encoded;
    ASSERT_TRUE(kvtest::PercentEncodeWithPython(samples, encoded));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const char* s = samples[i].c_str();
        const auto& [utf8, cp1252] = encoded[i];
        SCOPED_TRACE(s);
        EXPECT_EQ(QvApplyParameterEncoding(W(s), u"utf8", false), W(utf8.c_str()));
        EXPECT_EQ(QvApplyParameterEncoding(W(s), u"", true), W(utf8.c_str()));
        EXPECT_EQ(QvApplyParameterEncoding(W(s), u"ANSI", false), W(cp1252.c_str()));
        EXPECT_EQ(QvApplyParameterEncoding(W(s), u"", false), W(s));
    }
}

TEST(QvParametric, DetectsParametricLogins)
{
    CPasscard plain;
    plain.m_sMatchURL = u"https://bank.example/login";
    plain.m_sGotoURL = plain.m_sMatchURL;
    EXPECT_FALSE(QvIsParametricPasscard(plain, true, true));
    EXPECT_FALSE(QvIsParametricWithFormFilling(plain, true));

    CPasscard note = plain;
    note.AddField(u"Note$", u"%qvarg1% arg2", QvFieldText, 0);
    note.AddField(u"$Note$", u"%arg1%", QvFieldText, 0);
    EXPECT_FALSE(QvHasParametricFields(note, true));
    // Two note fields with values: only one is discounted.
    EXPECT_TRUE(QvIsParametricWithFormFilling(note, true));
    CPasscard oneNote = plain;
    oneNote.AddField(u"Note$", u"text", QvFieldText, 0);
    EXPECT_FALSE(QvIsParametricWithFormFilling(oneNote, true));
    oneNote.AddField(u"user", u"alice", QvFieldText, 0);
    EXPECT_TRUE(QvIsParametricWithFormFilling(oneNote, true));

    CPasscard bare = plain;
    bare.AddField(u"user", u"arg1", QvFieldText, 0);
    EXPECT_TRUE(QvHasParametricFields(bare, true));
    EXPECT_FALSE(QvHasParametricFields(bare, false));
    CPasscard qv = plain;
    qv.AddField(u"pin", u"%QVARG2:utf8%", QvFieldPassword, 0);
    EXPECT_TRUE(QvHasParametricFields(qv, false));

    CPasscard search = plain;
    search.m_sGotoURL = u"https://search.example/?q=%query%";
    EXPECT_TRUE(QvIsParametricURL(search, false));
    EXPECT_FALSE(QvIsParametricPasscard(search, false, true));
    EXPECT_TRUE(QvIsParametricPasscard(search, true, false));
    CPasscard arg = plain;
    arg.m_sMatchURL = u"https://%arg%.example/";
    EXPECT_FALSE(QvIsParametricURL(arg, false));
    EXPECT_TRUE(QvIsParametricURL(arg, true));
}

TEST(QvParametric, DomainCompletionAddresses)
{
    EXPECT_TRUE(QvIsDomainAutocompleteURL(u".com"));
    EXPECT_FALSE(QvIsDomainAutocompleteURL(u""));
    EXPECT_FALSE(QvIsDomainAutocompleteURL(u"www.com"));

    struct Case {
        const char16_t* address;
        bool completion;
    };
    const Case cases[] = {
        {u"http://www.%arg%.com", true},
        {u"www.%arg%.com", true},
        {u"https://WWW.%qvarg1%.co.uk", true},
        {u"http://www.%query%.org/", true},  // a bare "/" is no path
        {u"ftp://www.%arg%.com", false},
        {u"http://www.%arg%.com/path", false},
        {u"http://www.%arg%.com?q", false},
        {u"http://www.%arg%.com#top", false},
        {u"http://mail.%arg%.com", false},
        {u"http://www.example.com", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.address)));
        EXPECT_EQ(QvIsDomainAutocompleteWithArg(c.address), c.completion);
    }

    struct Prompt {
        const char16_t* prompt;
        const char16_t* suffix;
        const char16_t* result;
    };
    const Prompt prompts[] = {
        {u"Go to www.%arg%.com", u".com", u"Go to %arg%"},
        {u"WWW.%arg1%.co.uk now", u".co.uk", u"%arg1% now"},
        {u"www.%arg%.COM", u".com", u"www.%arg%.COM"},  // the suffix is matched with case
        {u"www.%arg%.com", u"com", u"www.%arg%.com"},
        {u"%arg%.com www.", u".com", u"%arg%.com www."},
    };
    for (const Prompt& p : prompts) {
        CStringW text = p.prompt;
        QvDomainAutocompletePromptAdjust(text, p.suffix);
        EXPECT_EQ(text, CStringW(p.result));
    }
}

TEST(QvParametric, AskForParametersGoesOnWithoutADialog)
{
    kvtest::AssertCapture capture;
    CPasscard login;
    EXPECT_EQ(QvAskForParameters(nullptr, u"Search", login), 1);
    EXPECT_TRUE(capture.Mentions(u"FALSE"));
}

} // namespace
