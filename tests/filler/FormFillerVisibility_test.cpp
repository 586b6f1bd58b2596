// Element positions and visibility on pages written with the builder: the
// position routines' arithmetic, and the cases where the visibility test
// decides on purpose (types, flags, styles, empty and off-page boxes,
// failures of the document interface).
#include <gtest/gtest.h>

#include "FormFiller.h"
#include "support/AssertCapture.h"
#include "MiniTrace.h"
#include "support/InMemoryPage.h"
#include "zot-utf.h"

namespace {

using kvtest::InMemoryPage;
using kvtest::PageBuilder;
using kvtest::PageFault;

QvPosition Box(int64_t left, int64_t top, int64_t width, int64_t height)
{
    QvPosition pos;
    pos.m_nLeft = left;
    pos.m_nTop = top;
    pos.m_nWidth = width;
    pos.m_nHeight = height;
    return pos;
}

TEST(QvIsOnNextLine, OneBoxStartsWithin15PixelsOfTheOthersBottom)
{
    struct Case
    {
        int64_t aTop, aHeight, bTop, bHeight;
        bool want;
    };
    const Case cases[] = {
        {100, 20, 130, 20, true},  // B starts 10 below A's bottom
        {100, 20, 140, 20, false}, // 20 below, and B's bottom far from A's top
        {100, 20, 134, 20, true},  // 14
        {100, 20, 135, 20, false}, // 15 is not below 15
        {100, 20, 80, 25, true},   // the other way: B's bottom 105 near A's top
        {100, 20, 106, -1, true},  // B's negative height counts as 10: bottom 116... A's bottom 120 is 14 off
        {100, -1, 120, 20, true},  // A's negative height counts as 10: bottom 110
        {100, -1, 125, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.aTop << "/" << c.aHeight << " " << c.bTop << "/" << c.bHeight);
        EXPECT_EQ(QvIsOnNextLine(Box(10, c.aTop, 50, c.aHeight), Box(10, c.bTop, 50, c.bHeight)), c.want);
    }
}

/** An outer box, an inner one inside it, a field in each. */
class PositionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PageBuilder b;
        b.Open(u"div", {{u"id", u"o"}})
            .Box(10, 20, 300, 200)
            .Open(u"div", {{u"id", u"i"}})
            .Box(5, 5, 100, 100, u"o")
            .Add(u"input", {{u"id", u"a"}})
            .Box(3, 4, 50, 20, u"i")
            .Close()
            .Add(u"input", {{u"id", u"b"}})
            .Box(30, 40, 60, 10, u"o");
        ASSERT_EQ(m_page.AddFrame(u"https://a.example/", b.Root()), 0);
    }
    QvPosition Of(const char16_t* id)
    {
        QvPosition pos;
        EXPECT_TRUE(QvGetNodePosn(m_page.ElementById(id), pos));
        return pos;
    }
    InMemoryPage m_page;
};

TEST_F(PositionTest, NormalizeLiftsTheDeeperChainToTheOther)
{
    QvPosition a = Of(u"a"), b = Of(u"b"), o = Of(u"o");
    ASSERT_GT(a.m_nRefIndex, b.m_nRefIndex);
    ASSERT_TRUE(QvNormalizePosns(a, b));
    EXPECT_EQ((std::vector<int64_t>{a.m_nRefIndex, a.m_nLeft, a.m_nTop, a.m_nWidth, a.m_nHeight}),
              (std::vector<int64_t>{b.m_nRefIndex, 8, 9, 50, 20}));
    EXPECT_EQ((std::vector<int64_t>{b.m_nLeft, b.m_nTop}), (std::vector<int64_t>{30, 40}));

    // Equal references: nothing changes. A chain that runs out at the top
    // lifts the other one to the top as well.
    QvPosition a2 = a, b2 = b;
    ASSERT_TRUE(QvNormalizePosns(a2, b2));
    EXPECT_EQ((std::vector<int64_t>{a2.m_nLeft, a2.m_nTop, b2.m_nLeft, b2.m_nTop}),
              (std::vector<int64_t>{8, 9, 30, 40}));
    QvPosition field = Of(u"b");
    ASSERT_TRUE(QvNormalizePosns(o, field));
    EXPECT_EQ((std::vector<int64_t>{field.m_nRefIndex, field.m_nLeft, field.m_nTop}),
              (std::vector<int64_t>{-1, 40, 60}));
    EXPECT_FALSE(field.m_pRefElement);

    // A reference whose own position cannot be taken fails the normalisation.
    m_page.Fail(u"#i", "GetOffsetBox", PageFault::kFail);
    QvPosition a3 = Of(u"a"), b3 = Of(u"b");
    EXPECT_FALSE(QvNormalizePosns(a3, b3));
}

TEST_F(PositionTest, CoverAndAbsolutePositions)
{
    QvPosition a = Of(u"a"), b = Of(u"b"), r;
    QvCoverPosns(a, b, r);
    EXPECT_EQ((std::vector<int64_t>{r.m_nLeft, r.m_nTop, r.m_nWidth, r.m_nHeight, r.m_nRefIndex}),
              (std::vector<int64_t>{8, 9, 82, 41, -1}));
    EXPECT_FALSE(r.m_pRefElement);
    // The result may be one of the two (a caption's box grows that way).
    QvPosition a2 = Of(u"a"), b2 = Of(u"b");
    QvCoverPosns(a2, b2, b2);
    EXPECT_EQ((std::vector<int64_t>{b2.m_nLeft, b2.m_nTop, b2.m_nWidth, b2.m_nHeight}),
              (std::vector<int64_t>{8, 9, 82, 41}));

    // Absolute: measured from the outermost element of the chain, whose own
    // offsets stay out of the sum.
    QvPosition abs;
    ASSERT_TRUE(QvComputeNodePosition(abs, m_page.ElementById(u"a")));
    EXPECT_EQ((std::vector<int64_t>{abs.m_nLeft, abs.m_nTop, abs.m_nWidth, abs.m_nHeight, abs.m_nRefIndex}),
              (std::vector<int64_t>{8, 9, 50, 20, Of(u"b").m_nRefIndex}));
    m_page.Fail(u"#o", "GetOffsetBox", PageFault::kFail);
    EXPECT_FALSE(QvComputeNodePosition(abs, m_page.ElementById(u"a")));
}

/** Fields and boxes for the visibility cases; every element is laid out in
 *  a visible form unless the case says otherwise. */
class VisibilityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PageBuilder b;
        b.Open(u"form", {{u"id", u"f"}})
            .Box(8, 8, 600, 400)
            .Add(u"input", {{u"id", u"mail"}, {u"name", u"EMail"}, {u"type", u"email"}, {u"readonly", u""}})
            .Box(0, 0, 100, 20, u"f")
            .Add(u"input", {{u"id", u"blank"}, {u"name", u"   "}})
            .Box(0, 30, 100, 20, u"f")
            .Add(u"input", {{u"id", u"ro"}, {u"name", u"ro"}, {u"readonly", u""}})
            .Box(0, 60, 100, 20, u"f")
            .Add(u"input", {{u"id", u"range"}, {u"name", u"r"}, {u"type", u"range"}})
            .Box(0, 90, 100, 20, u"f")
            .Add(u"input", {{u"id", u"file"}, {u"name", u"up"}, {u"type", u"FILE"}})
            .Box(0, 120, 100, 20, u"f")
            .Open(u"select", {{u"id", u"off"}, {u"name", u"Off"}, {u"disabled", u""}})
            .Box(0, 150, 100, 20, u"f")
            .Close()
            .Open(u"textarea", {{u"id", u"ta"}, {u"name", u"Notes"}})
            .Box(0, 180, 100, 40, u"f")
            .Close()
            .Open(u"div", {{u"id", u"veil"}})
            .Box(200, 0, 200, 100, u"f")
            .Style(u"block", u"hidden")
            .Add(u"input", {{u"id", u"veiled"}, {u"name", u"v"}})
            .Box(0, 0, 100, 20, u"veil")
            .Add(u"input", {{u"id", u"shown"}, {u"name", u"s"}})
            .Box(0, 30, 100, 20, u"veil")
            .Style(u"inline-block", u"visible")
            .Close()
            .Open(u"div", {{u"id", u"gone"}})
            .Box(0, 0, 0, 0)
            .Style(u"none")
            .Add(u"input", {{u"id", u"none"}, {u"name", u"n"}})
            .Box(0, 0, 0, 0)
            .Close()
            .Add(u"iframe", {{u"id", u"frame"}})
            .Box(0, 0, 0, 0, u"f")
            .Add(u"div", {{u"id", u"empty"}})
            .Box(5, 5, 0, 0, u"f")
            .Add(u"input", {{u"id", u"up"}, {u"name", u"up"}})
            .Box(10, -13, 100, 20, u"f")
            .Add(u"input", {{u"id", u"tok"}, {u"name", u"tok"}, {u"type", u"hidden"}})
            .Box(0, 0, 0, 0, u"f");
        ASSERT_EQ(m_page.AddFrame(u"https://a.example/", b.Root()), 0);
    }
    InMemoryPage m_page;
};

TEST_F(VisibilityTest, DecidesByTagTypeFlagsStylesAndBox)
{
    struct Case
    {
        const char16_t* id;
        bool visible;
        int hidden;
        const char16_t* name;
        const char16_t* type; // "(as passed)" when the test leaves it
    };
    const Case cases[] = {
        {u"mail", true, 0, u"email", u"text"},       // read-only not consulted for email
        {u"blank", true, 0, u"-no-name-", u"text"},  // blanks only
        {u"ro", false, 0, u"ro", u"text"},           // read-only text field
        {u"range", false, 0, u"r", u"range"},        // a type the filler does not take
        {u"file", true, 0, u"up", u"file"},          // types compared in lower case
        {u"off", false, 0, u"", u"(as passed)"},     // disabled select: refused, not hidden
        {u"ta", true, 0, u"notes", u"(as passed)"},  // type left as passed
        {u"veiled", false, 1, u"v", u"text"},        // inherits visibility hidden
        {u"shown", true, 0, u"s", u"text"},          // visible inside a hidden block
        {u"none", false, 1, u"n", u"text"},          // inside display none
        {u"frame", true, 0, u"", u"(as passed)"},    // an iframe may have an empty box
        {u"empty", false, 1, u"", u"(as passed)"},   // any other empty box is hidden
        {u"up", false, 1, u"up", u"text"},           // above the page: top -5
        {u"tok", false, 0, u"", u"(as passed)"},     // hidden input
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUnicodeToUtf8(c.id).GetString());
        CStringW tag, name, type = u"(as passed)";
        int8_t hidden = 5;
        EXPECT_EQ(QvIsElemVisible(m_page.ElementById(c.id), tag, name, type, hidden), c.visible);
        EXPECT_EQ(hidden, c.hidden);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(type, c.type);
    }
    CStringW tag, name, type;
    int8_t hidden = 1;
    EXPECT_FALSE(QvIsElemVisible(nullptr, tag, name, type, hidden));
    EXPECT_EQ(hidden, 0);
    CQvComQIPtr<IHTMLElement> body;
    m_page.Document()->get_body(&body);
    EXPECT_TRUE(QvIsElemVisible(body, tag, name, type, hidden)) << "the body needs no box";
    EXPECT_EQ(tag, u"body");
}

TEST_F(VisibilityTest, FailuresOfThePageAnswerNotVisibleAndThrownOnesAreTraced)
{
    struct Case
    {
        const char* operation;
        PageFault fault;
        int iid;
        const char16_t* trace; // the terse trace line, for thrown failures
    };
    const Case cases[] = {
        {"get_tagName", PageFault::kFail, 0, nullptr},
        {"get_tagName", PageFault::kNothing, 0, nullptr}, // an empty tag
        {"get_tagName", PageFault::kThrow, 0, u"!EX IsElVis\n"},
        {"get_sourceIndex", PageFault::kFail, 0, nullptr},
        {"get_sourceIndex", PageFault::kThrow, 0, u"!EX getSrcIx\n"},
        {"get_disabled", PageFault::kFail, 0, nullptr},
        {"get_readOnly", PageFault::kFail, 0, nullptr},
        {"QueryInterface", PageFault::kFail, IID_IHTMLInputElement, nullptr},
        {"GetOffsetBox", PageFault::kFail, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        m_page.ClearFailures();
        m_page.Fail(u"#blank", c.operation, c.fault, c.iid);
        kvtest::MiniTraceMark mark;
        CStringW tag, name, type;
        int8_t hidden = 0;
        EXPECT_FALSE(QvIsElemVisible(m_page.ElementById(u"blank"), tag, name, type, hidden));
        const std::u16string traced = mark.Since();
        if (c.trace) {
            EXPECT_NE(traced.find(c.trace), std::u16string::npos);
        } else {
            EXPECT_EQ(traced.find(u"!EX"), std::u16string::npos);
        }
    }
}

TEST_F(VisibilityTest, StyleWalkWithoutComputedStyles)
{
    // Without computed styles only the inline display speaks, and only the
    // marker "show_moz-auth" lets the element pass.
    m_page.Fail(u"*", "get_currentStyle", PageFault::kFail);
    int8_t hidden = 0;
    EXPECT_FALSE(QvIsElemVisibleInStyleSheets(m_page.ElementById(u"blank"), hidden));
    EXPECT_EQ(hidden, 1);
    m_page.Fail(u"*", "get_style", PageFault::kNothing);
    hidden = 0;
    EXPECT_TRUE(QvIsElemVisibleInStyleSheets(m_page.ElementById(u"blank"), hidden)) << "no style anywhere";
    EXPECT_EQ(hidden, 0);

    PageBuilder b;
    b.Add(u"input", {{u"id", u"x"}, {u"style", u"display: show_moz-auth"}}).Box(0, 0, 10, 10);
    InMemoryPage page;
    page.AddFrame(u"https://b.example/", b.Root());
    page.Fail(u"*", "get_currentStyle", PageFault::kFail);
    EXPECT_TRUE(QvIsElemVisibleInStyleSheets(page.ElementById(u"x"), hidden));

    // An element that is no element of the second kind is reported and passes.
    m_page.ClearFailures();
    m_page.Fail(u"#blank", "QueryInterface", PageFault::kFail, IID_IHTMLElement2);
    kvtest::AssertCapture capture;
    EXPECT_TRUE(QvIsElemVisibleInStyleSheets(m_page.ElementById(u"blank"), hidden));
    EXPECT_EQ(capture.Count(u"pParent2"), 1);
}

} // namespace
