// Captions of page fields: the text routines (against python3's difflib for
// the longest shared run), the sharing of captions between fields, and the
// walks on builder pages where a case needs boxes Chromium does not give
// (line breaks), scripted failures or pages too large for a fixture.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "FormFiller.h"
#include "support/AssertCapture.h"
#include "support/InMemoryPage.h"
#include "support/Peer.h"
#include "zot-utf.h"

namespace {

using kvtest::InMemoryPage;
using kvtest::PageBuilder;
using kvtest::PageFault;

std::string Narrow(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

TEST(QvMaxIntersect, EqualsDifflibsLongestMatchFrom3Up)
{
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        int want;
    };
    const Case cases[] = {{u"First Name", u"firstname", 9}, {u"abc", u"xyz", 0}, {u"ab", u"ab", 0},
                          {u"abc", u"ABC", 3},             {u"e mail", u"Email address", 5}, {u"", u"abcd", 0},
                          {u"abxcd", u"abycd", 0},         {u"zip code", u"postal code", 4}};
    for (const Case& c : cases)
        EXPECT_EQ(QvMaxIntersect(c.a, c.b), c.want) << Narrow(c.a) << " / " << Narrow(c.b);

    // A few thousand generated pairs over a small alphabet, so that runs of
    // every length are shared, compared blank-free and lower-cased with
    // difflib.
    std::mt19937 random(43);
    std::vector<std::pair<std::string, std::string>> pairs;
    auto make = [&](int max) {
        std::string s(size_t(random() % unsigned(max + 1)), 'a');
        for (char& ch : s)
            ch = "abcd"[random() % 4];
        return s;
    };
    for (int i = 0; i < 3000; ++i)
        pairs.emplace_back(make(i % 3 ? 8 : 20), make(i % 2 ? 8 : 20));
    std::string input;
    for (const auto& [a, b] : pairs)
        input += a + "\t" + b + "\n";
    std::string output;
    ASSERT_EQ(kvtest::RunPython("import sys, difflib\n"
                                "for line in sys.stdin:\n"
                                "    a, b = line.rstrip('\\n').split('\\t')\n"
                                "    m = difflib.SequenceMatcher(None, a, b, autojunk=False)\n"
                                "    print(m.find_longest_match(0, len(a), 0, len(b)).size)\n",
                                input, output),
              0);
    std::istringstream sizes(output);
    int mismatches = 0;
    for (const auto& [a, b] : pairs) {
        int size = -1;
        ASSERT_TRUE(sizes >> size);
        const int want = size >= 3 ? size : 0;
        const int got = QvMaxIntersect(QvUtf8ToUnicode(a.c_str()), QvUtf8ToUnicode(b.c_str()));
        if (got != want && ++mismatches <= 5)
            ADD_FAILURE() << a << " / " << b << ": " << got << ", difflib " << want;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(CaptionText, LastWordGenericWordsEmptinessAndTrimming)
{
    struct LastWord
    {
        const char16_t* text;
        const char16_t* word;
        const char16_t* rest;
    };
    for (const LastWord& c : {LastWord{u"Home phone  ", u"phone", u"Home"}, LastWord{u"phone", u"phone", u""},
                              LastWord{u"a \t b", u"b", u"a"}, LastWord{u"   ", u"", u""}, LastWord{u"", u"", u""}}) {
        CStringW text = c.text;
        EXPECT_EQ(QvLastWord(text), c.word) << Narrow(c.text);
        EXPECT_EQ(text, c.rest) << Narrow(c.text);
    }

    for (const char16_t* word : {u"mm", u"yyyy", u"line 1", u"jour", u"miesiac", u"day"})
        EXPECT_TRUE(QvIsGenericCaption(word)) << Narrow(word);
    for (const char16_t* word : {u"MM", u"mm ", u"line 3", u"date", u""})
        EXPECT_FALSE(QvIsGenericCaption(word)) << Narrow(word);

    struct Text
    {
        const char16_t* text;
        bool empty;
        const char16_t* trimmed;
    };
    const Text texts[] = {
        {u"", true, u""},           {u" : ", true, u""},        {u"*", true, u""},
        {u"#", false, u"#"},        {u"x", false, u"x"},        {u"Last name:", false, u"last name"},
        {u"###", false, u""},       {u"####", false, u""},      {u"Street (optional)", false, u"street"},
        {u"(Street)", false, u""},  {u"E-Mail", false, u"e mail"},
    };
    for (const Text& c : texts) {
        SCOPED_TRACE(Narrow(c.text));
        EXPECT_EQ(QvIsCaptionEmpty(c.text), c.empty);
        CStringW text = c.text;
        QvTrimCaption(text);
        EXPECT_EQ(Narrow(text), Narrow(c.trimmed));
    }
}

QvFieldCaption Caption(const char16_t* text, int64_t node)
{
    QvFieldCaption caption;
    caption.m_sText = text;
    caption.m_nNodeSI = node;
    return caption;
}

TEST(CaptionSharing, CountsDistinctNodesAndGivesEachNodeToOneField)
{
    struct Case
    {
        const char16_t* text;
        QvFieldType type;
        bool skipParenthesised;
        bool counted;
        const char16_t* after;
    };
    const Case cases[] = {
        {u"(optional)", QvFieldText, true, false, u"(optional)"}, // right captions skip remarks
        {u"(Street)", QvFieldText, false, true, u"Street"},       // other sides count the words
        {u"( Street )", QvFieldText, false, true, u"Street"},
        {u"Name", QvFieldCheckbox, false, false, u"Name"},
        {u"Name", QvFieldRadio, false, false, u"Name"},
        {u"", QvFieldText, false, false, u""},
        {u"()", QvFieldText, false, true, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        CQvCaptionNodeList list;
        QvFieldCaption caption = Caption(c.text, 7);
        QvCountCaption(caption, c.type, c.skipParenthesised, 0, list);
        EXPECT_EQ(list.GetCount(), c.counted ? 1u : 0u);
        EXPECT_EQ(caption.m_sText, c.after);
    }
    // One node counts once.
    CQvCaptionNodeList list;
    QvFieldCaption a = Caption(u"Name", 7), b = Caption(u"Name again", 7), c = Caption(u"Other", 9);
    for (QvFieldCaption* caption : {&a, &b, &c})
        QvCountCaption(*caption, QvFieldText, false, 0, list);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list[1], 9);

    // The second caption of a node is cleared.
    CQvCaptionUsedMap used;
    QvFieldCaption first = Caption(u"Name", 12), second = Caption(u"Name", 12), empty;
    second.m_Position.m_nLeft = 4;
    EXPECT_TRUE(QvMakeCaptionUsed(first, used));
    EXPECT_FALSE(QvMakeCaptionUsed(second, used));
    EXPECT_EQ((std::vector<int64_t>{second.m_nNodeSI, second.m_Position.m_nLeft}), (std::vector<int64_t>{-1, -1}));
    EXPECT_TRUE(second.m_sText.IsEmpty());
    EXPECT_EQ(first.m_sText, u"Name");
    EXPECT_FALSE(QvMakeCaptionUsed(empty, used));
    kvtest::AssertCapture capture;
    QvFieldCaption orphan = Caption(u"Orphan", -1);
    EXPECT_TRUE(QvMakeCaptionUsed(orphan, used));
    EXPECT_EQ(capture.Count(u"caption.m_nNodeSI>=0"), 1);
}

struct Captions
{
    bool found = false;
    CStringW diagnostic;
    QvFieldCaption side[4]; // left, upper, right, lower
    std::vector<std::string> Texts() const
    {
        return {Narrow(side[0].m_sText), Narrow(side[1].m_sText), Narrow(side[2].m_sText), Narrow(side[3].m_sText)};
    }
};

Captions Find(InMemoryPage& page, const char16_t* id, QvFieldType type = QvFieldText)
{
    Captions out;
    QvPosition pos;
    out.found = QvFindElemCaptions(page.ElementById(id), type, CStringW(), page.Document(), out.side[0], out.side[1],
                                   out.side[2], out.side[3], pos, false, false, out.diagnostic);
    return out;
}

TEST(CaptionWalk, TwoLineBreaksEndTheLeftCaptionOneDoesNot)
{
    // Chromium gives a line break no box, so the walk passes it over there;
    // a document that measures line breaks gets this rule.
    for (const int breaks : {1, 2}) {
        SCOPED_TRACE(breaks);
        PageBuilder b;
        b.Open(u"div", {{u"id", u"d"}}).Box(8, 8, 400, 70).Text(u"Town").Box(0, 0, 40, 18);
        b.Add(u"br").Box(40, 0, 0, 18, u"d");
        if (breaks == 2)
            b.Add(u"br").Box(0, 20, 0, 18, u"d");
        b.Text(u"Name ").Box(0, 42, 40, 18).Add(u"input", {{u"id", u"f"}}).Box(45, 40, 150, 22, u"d");
        InMemoryPage page;
        ASSERT_EQ(page.AddFrame(u"https://a.example/", b.Root()), 0);
        const Captions got = Find(page, u"f");
        ASSERT_TRUE(got.found);
        EXPECT_EQ(got.Texts(), (std::vector<std::string>{breaks == 2 ? "name" : "town name", "", "", ""}));
        EXPECT_GE(got.side[0].m_nNodeSI, 0);
    }
}

/** Caption text on both sides of a field, with an element between on each
 *  side whose source index cannot be read, so that each walk falls out of
 *  step with document order and resynchronises through the document. */
PageBuilder StepPage()
{
    PageBuilder b;
    b.Open(u"div", {{u"id", u"d"}})
        .Box(0, 0, 500, 30)
        .Open(u"span", {{u"id", u"cap"}})
        .Box(0, 5, 40, 18, u"d")
        .Text(u"Name")
        .Box(0, 0, 40, 18)
        .Close()
        .Add(u"span", {{u"id", u"mid"}})
        .Box(42, 5, 2, 18, u"d")
        .Add(u"input", {{u"id", u"f"}})
        .Box(50, 4, 150, 22, u"d")
        .Add(u"span", {{u"id", u"mid2"}})
        .Box(202, 5, 2, 18, u"d")
        .Open(u"span", {{u"id", u"after"}})
        .Box(206, 5, 50, 18, u"d")
        .Text(u"Phone")
        .Box(0, 0, 50, 18);
    return b;
}

TEST(CaptionWalk, AWalkOutOfStepResynchronisesOrEndsWhenTheDocumentGivesNoElements)
{
    InMemoryPage page;
    ASSERT_EQ(page.AddFrame(u"https://a.example/", StepPage().Root()), 0);
    page.Fail(u"#mid", "get_sourceIndex", PageFault::kFail);
    page.Fail(u"#mid2", "get_sourceIndex", PageFault::kFail);
    {
        kvtest::AssertCapture capture;
        const Captions got = Find(page, u"f");
        ASSERT_TRUE(got.found);
        EXPECT_EQ(got.Texts(), (std::vector<std::string>{"name", "", "phone", ""}));
        EXPECT_EQ(capture.Count(u"pAll"), 0);
    }
    // Without the document's elements each walk ends where it fell out of
    // step, with what it found so far.
    page.Fail(u"document", "get_all", PageFault::kFail);
    kvtest::AssertCapture capture;
    const Captions got = Find(page, u"f");
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.Texts(), (std::vector<std::string>{"", "", "", ""}));
    EXPECT_EQ(capture.Count(u"((HRESULT)(pDoc->get_all(&pAll)) >= 0)"), 2);
    EXPECT_EQ(capture.Count(u"pAll"), 2);
}

TEST(CaptionWalk, AFieldThatIsNoNodeOrHasNoPositionGetsNoCaptions)
{
    InMemoryPage page;
    ASSERT_EQ(page.AddFrame(u"https://a.example/", StepPage().Root()), 0);
    {
        page.Fail(u"#f", "QueryInterface", PageFault::kFail, IID_IHTMLDOMNode);
        kvtest::AssertCapture capture;
        const Captions got = Find(page, u"f");
        EXPECT_TRUE(got.found);
        EXPECT_EQ(got.Texts(), (std::vector<std::string>{"", "", "", ""}));
        EXPECT_EQ(capture.Count(u"pCurNode"), 2);
    }
    page.ClearFailures();
    page.Fail(u"#f", "GetOffsetBox", PageFault::kFail);
    QvFieldCaption keep[4];
    for (QvFieldCaption& k : keep)
        k = Caption(u"keep", 3);
    QvPosition pos;
    CStringW diagnostic;
    EXPECT_FALSE(QvFindElemCaptions(page.ElementById(u"f"), QvFieldText, CStringW(), page.Document(), keep[0],
                                    keep[1], keep[2], keep[3], pos, false, false, diagnostic));
    EXPECT_EQ(diagnostic, u"bad QvGetNodePosn");
    for (const QvFieldCaption& k : keep)
        EXPECT_EQ(k.m_sText, u"keep");
}

TEST(CaptionWalk, TheBackwardDescentStops50LevelsBelowItsStart)
{
    struct Case
    {
        int levels;
        const char* want;
    };
    for (const Case& c : {Case{49, "deep"}, Case{50, ""}, Case{200, ""}}) {
        SCOPED_TRACE(c.levels);
        PageBuilder b;
        b.Open(u"div", {{u"id", u"w"}}).Box(0, 0, 600, 40);
        CStringW parent = u"w";
        std::vector<CStringW> ids;
        for (int i = 0; i < c.levels; ++i)
            ids.push_back(CStringW(QvUtf8ToUnicode(("n" + std::to_string(i)).c_str())));
        for (int i = 0; i < c.levels; ++i) {
            b.Open(u"div", {{u"id", ids[size_t(i)].GetString()}}).Box(0, 0, 100, 18, parent);
            parent = ids[size_t(i)];
        }
        b.Text(u"Deep").Box(0, 0, 30, 18);
        for (int i = 0; i < c.levels; ++i)
            b.Close();
        b.Add(u"input", {{u"id", u"f"}}).Box(110, 0, 150, 22, u"w");
        InMemoryPage page;
        ASSERT_EQ(page.AddFrame(u"https://a.example/", b.Root()), 0);
        const Captions got = Find(page, u"f");
        ASSERT_TRUE(got.found);
        EXPECT_EQ(Narrow(got.side[0].m_sText), c.want);
    }
}

TEST(CaptionWalk, EachWalkAcceptsAtMost30ElementsOnAPageOf5000)
{
    // The caption texts lie behind a run of empty boxes on the field's line:
    // 29 of them leave room for the caption's own element, 30 do not.
    for (const int run : {29, 30}) {
        SCOPED_TRACE(run);
        PageBuilder b;
        b.Open(u"div", {{u"id", u"w"}}).Box(0, 0, 5000, 40);
        const int before = 2500 - run - 1;
        for (int i = 0; i < before; ++i)
            b.Add(u"div").Box(0, 5, 1, 18, u"w");
        b.Open(u"div").Box(2, 5, 40, 18, u"w").Text(u"Label").Box(0, 0, 40, 18).Close();
        for (int i = 0; i < run; ++i)
            b.Add(u"div").Box(44, 5, 1, 18, u"w");
        b.Add(u"input", {{u"id", u"f"}}).Box(50, 4, 150, 22, u"w");
        for (int i = 0; i < run; ++i)
            b.Add(u"div").Box(202, 5, 1, 18, u"w");
        b.Open(u"div").Box(204, 5, 40, 18, u"w").Text(u"After").Box(0, 0, 40, 18).Close();
        for (int i = 0; i < 5000 - before - 2 * run - 3; ++i)
            b.Add(u"div").Box(250, 5, 1, 18, u"w");
        InMemoryPage page;
        ASSERT_EQ(page.AddFrame(u"https://a.example/", b.Root()), 0);
        const Captions got = Find(page, u"f");
        ASSERT_TRUE(got.found);
        EXPECT_EQ(got.Texts(), run == 29 ? (std::vector<std::string>{"label", "", "after", ""})
                                         : (std::vector<std::string>{"", "", "", ""}));
    }
}

} // namespace
