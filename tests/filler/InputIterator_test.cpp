// The input iterator on small pages: the merge of the three collections by
// source index, forms, rebuilding and resetting, and pages that fail.
#include <gtest/gtest.h>

#include "InputIterator.h"
#include "MiniTrace.h"
#include "support/AssertCapture.h"
#include "support/InMemoryPage.h"
#include "zot-utf.h"

namespace {

using kvtest::InMemoryPage;
using kvtest::PageFault;

// Inputs at source indexes 5 and 9, a select at 6, a text area at 7.
const char* const kPage = "<html><body><div><p><b>x</b><input id=\"in1\"/><select id=\"sel\"/>"
                          "<textarea id=\"ta\"/><span/><input id=\"in2\"/></p></div>"
                          "<form id=\"empty\"/></body></html>";

/** What the iterator returns: source indexes, -1 for an empty element. */
std::vector<int64_t> Walk(CQvHtmlInputIterator& iterator)
{
    std::vector<int64_t> out;
    CQvComQIPtr<IHTMLElement> element;
    while (iterator.GetNext(element)) {
        int64_t index = -1;
        if (element)
            element->get_sourceIndex(&index);
        out.push_back(index);
        element.Release();
    }
    return out;
}

std::vector<std::string> WalkTags(CQvHtmlInputIterator& iterator)
{
    std::vector<std::string> out;
    CQvComQIPtr<IHTMLElement> element;
    while (iterator.GetNext(element)) {
        CStringW tag;
        if (element)
            element->get_tagName(&tag);
        out.push_back(QvUnicodeToUtf8(tag).GetString());
        element.Release();
    }
    return out;
}

class InputIteratorTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_page.AddFrame(u"https://a.example/", kPage), 0); }
    InMemoryPage m_page;
};

TEST_F(InputIteratorTest, MergesTheThreeKindsInSourceOrderAndStartsOverOnReset)
{
    CQvHtmlInputIterator iterator;
    EXPECT_FALSE(iterator.IsBuilt());
    ASSERT_TRUE(iterator.Build(m_page.Document()));
    EXPECT_EQ(Walk(iterator), (std::vector<int64_t>{5, 6, 7, 9}));
    CQvComQIPtr<IHTMLElement> element;
    EXPECT_FALSE(iterator.GetNext(element)) << "stays at the end";
    iterator.Reset();
    EXPECT_EQ(Walk(iterator), (std::vector<int64_t>{5, 6, 7, 9}));
}

TEST_F(InputIteratorTest, AnElementThatCannotBeFetchedComesBackEmptyRightAfterTheOneBefore)
{
    m_page.Fail(u"#in2", "QueryInterface", PageFault::kFail, IID_IHTMLElement);
    CQvHtmlInputIterator iterator;
    ASSERT_TRUE(iterator.Build(m_page.Document()));
    EXPECT_EQ(Walk(iterator), (std::vector<int64_t>{5, -1, 6, 7}));
}

TEST_F(InputIteratorTest, TiesGoToInputsThenSelectsThenTextAreas)
{
    struct Case
    {
        std::vector<const char16_t*> unreadable; // tags whose source index cannot be read
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {{u"select", u"textarea"}, {"SELECT", "TEXTAREA", "INPUT", "INPUT"}},
        {{u"input", u"select", u"textarea"}, {"INPUT", "INPUT", "SELECT", "TEXTAREA"}},
        {{u"textarea"}, {"TEXTAREA", "INPUT", "SELECT", "INPUT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want[0]);
        m_page.ClearFailures();
        for (const char16_t* tag : c.unreadable)
            m_page.Fail(tag, "get_sourceIndex", PageFault::kFail);
        CQvHtmlInputIterator iterator;
        ASSERT_TRUE(iterator.Build(m_page.Document()));
        EXPECT_EQ(WalkTags(iterator), c.want);
    }
}

TEST_F(InputIteratorTest, FormsIterateTheirOwnElements)
{
    CQvHtmlInputIterator empty;
    ASSERT_TRUE(empty.Build(CQvComQIPtr<IHTMLFormElement>(m_page.ElementById(u"empty"))));
    EXPECT_TRUE(empty.IsBuilt());
    EXPECT_TRUE(Walk(empty).empty());

    m_page.Fail(u"#empty", "get_length", PageFault::kFail);
    CQvHtmlInputIterator failing;
    EXPECT_FALSE(failing.Build(CQvComQIPtr<IHTMLFormElement>(m_page.ElementById(u"empty"))));
    EXPECT_FALSE(failing.IsBuilt());
}

TEST(InputIterator, PagesWithoutFieldsOrCollectionsDoNotBuild)
{
    struct Case
    {
        const char* page;
        const char16_t* target;
        const char* operation;
        PageFault fault;
        const char16_t* trace;
    };
    const Case cases[] = {
        {"<html><body><p>no fields</p></body></html>", nullptr, nullptr, PageFault::kFail, nullptr},
        {kPage, u"document", "get_all", PageFault::kFail, nullptr},
        {kPage, u"document", "get_all", PageFault::kNothing, nullptr},
        {kPage, u"document", "get_all", PageFault::kThrow, u"!EX Bld get\n"},
        {kPage, u"collection", "tags", PageFault::kThrow, u"!EX Bld tg in\n"},
        {kPage, u"collection", "get_length", PageFault::kFail, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation ? c.operation : "no fields");
        InMemoryPage page;
        ASSERT_EQ(page.AddFrame(u"https://a.example/", c.page), 0);
        if (c.target)
            page.Fail(c.target, c.operation, c.fault);
        kvtest::MiniTraceMark mark;
        CQvHtmlInputIterator iterator;
        EXPECT_FALSE(iterator.Build(page.Document()));
        EXPECT_FALSE(iterator.IsBuilt());
        if (c.trace) {
            EXPECT_NE(mark.Since().find(c.trace), std::u16string::npos);
        }
    }
}

TEST_F(InputIteratorTest, MisuseIsReportedAndCarriedOn)
{
    kvtest::AssertCapture capture;
    CQvHtmlInputIterator iterator;
    CQvComQIPtr<IHTMLElement> element;
    EXPECT_FALSE(iterator.GetNext(element));
    iterator.Reset();
    EXPECT_EQ(capture.Count(u"IsBuilt()"), 2);

    ASSERT_TRUE(iterator.Build(m_page.Document()));
    EXPECT_TRUE(iterator.Build(m_page.Document()));
    EXPECT_EQ(capture.Count(u"!IsBuilt()"), 1);
    ASSERT_TRUE(iterator.GetNext(element));
    EXPECT_TRUE(iterator.GetNext(element)) << "a filled reference is reported and replaced";
    EXPECT_EQ(capture.Count(u"!pElement"), 1);
    int64_t index = -1;
    element->get_sourceIndex(&index);
    EXPECT_EQ(index, 6);
}

} // namespace
