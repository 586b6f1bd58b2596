// Running a login: the request it leaves, the address it opens and where,
// its refusals, and the address helpers (decoding, a document's address,
// the options window).
#include "QvGoFill.h"

#include <gtest/gtest.h>

#include "GoFillWorld_fixture.h"
#include "qv-options.h"
#include "support/AssertCapture.h"
#include "support/InMemoryPage.h"

namespace {

using kvtest::AssertCapture;
using kvtest::RecordingLater;

TEST(QvDecodeUrl, DecodesEachEscapeToOneUnit)
{
    struct Case
    {
        const char16_t* in;
        const char16_t* out;
    };
    const Case cases[] = {
        {u"", u""},
        {u"file:///a%20b", u"file:///a b"},
        {u"%e9t%C3%A9", u"\u00e9t\u00c3\u00a9"}, // bytes, not UTF-8
        {u"100%", u"100%"},
        {u"a%2", u"a%2"},
        {u"%zz%4", u"%zz%4"},
        {u"%%41", u"%A"},
        {u"%2541", u"%41"}, // one pass: a decoded "%" is not read again
    };
    for (const Case& c : cases) {
        CStringW url(c.in);
        QvDecodeUrl(url);
        EXPECT_EQ(url, CStringW(c.out)) << RecordingLater::U8(c.in);
    }
    CStringW nul(u"%00x");
    QvDecodeUrl(nul);
    ASSERT_EQ(nul.GetLength(), 2);
    EXPECT_EQ(nul[0], u'\0');
    EXPECT_EQ(nul[1], u'x');
}

TEST(QvGetUrlFromDoc, DecodesFileAndDriveAddressesOnly)
{
    struct Case
    {
        const char16_t* url;
        const char16_t* read;
    };
    const Case cases[] = {
        {u"file:///tmp/a%20b.html", u"file:///tmp/a b.html"},
        {u"C:%5Cdocs%5Cpage.html", u"C:\\docs\\page.html"},
        {u"https://a.example/x%20y", u"https://a.example/x%20y"},
        {u"FILE:///tmp/a%20b", u"FILE:///tmp/a%20b"}, // the scheme is compared exactly
    };
    for (const Case& c : cases) {
        kvtest::InMemoryPage page;
        ASSERT_EQ(page.AddFrame(c.url, "<html><body/></html>"), 0);
        CStringW url;
        EXPECT_TRUE(QvGetUrlFromDoc(page.Document(), url));
        EXPECT_EQ(url, c.read);
    }
    AssertCapture asserts;
    CStringW url;
    EXPECT_FALSE(QvGetUrlFromDoc(nullptr, url));
    EXPECT_TRUE(asserts.Mentions(u"pDoc"));
}

TEST(QvRunOptions, SendsThePageToTheInstalledHook)
{
    std::vector<int> pages;
    QvSetShowPreferencesHook([&](int page) { pages.push_back(page); });
    QvRunOptions(nullptr, nullptr, 3);
    QvRunOptions(nullptr, nullptr, 0);
    QvSetShowPreferencesHook(nullptr);
    QvRunOptions(nullptr, nullptr, 5); // nobody listens: nothing happens
    EXPECT_EQ(pages, (std::vector<int>{3, 0}));
}

class GoFillTest : public kvtest::GoFillWorldTest
{
protected:
    bool Run(const CQvObjectName& name, bool fill, bool submit, int target, const CStringW& url = CStringW(),
             bool withTab = true)
    {
        CStringW temp;
        m_js->ClearCalls();
        return QvGoFill(withTab ? Tab() : nullptr, fill, submit, target, nullptr, name, url, true, temp);
    }
    void SetOptions(bool toolbarNewWindow, bool searchNewWindow)
    {
        CQvDataOptions options;
        options.SetValue("[OPTIONS]", "ToolbarOpensNewWindow", toolbarNewWindow ? 1 : 0);
        options.SetValue("[OPTIONS]", "ShowSearchResultsInNewWindow", searchNewWindow ? 1 : 0);
        CStringW err;
        ASSERT_TRUE(QvStoreOptionsToFile(ZotConcatFilePath(m_folder, u"options.qvo"), options, err));
        Refresh();
    }

};

TEST_F(GoFillTest, StoresTheRequestAndOpensTheLoginInTheTab)
{
    const CQvObjectName login = Write(u"site", Login(u"https://login.example/start"));
    Refresh();
    OpenTab(u"https://other.example/");
    ASSERT_TRUE(Run(login, true, true, QV_LOGIN_TARGET_CURRENT));
    EXPECT_EQ(Navigation(), (std::pair<CStringW, CStringW>{u"https://login.example/start", u""}));
    const Request r = GoFillRequest();
    EXPECT_TRUE(r.fill && r.submit && !r.pending);
    EXPECT_EQ(r.url, u"https://login.example/start");
    EXPECT_EQ(g_Settings.GetCurrentName(QVTYPE_PASSCARD, false).m_sName, u"site");

    // Another address opens instead; the match address stays the login's.
    ASSERT_TRUE(Run(login, true, false, QV_LOGIN_TARGET_CURRENT, u"https://login.example/other"));
    EXPECT_EQ(Navigation().first, u"https://login.example/other");
    EXPECT_EQ(GoFillRequest().url, u"https://login.example/start");
    EXPECT_FALSE(GoFillRequest().submit);

    // A bookmark is opened, never filled.
    CPasscard bookmark = Bookmark(u"https://news.example/");
    const CQvObjectName mark = Write(u"news", bookmark);
    Refresh();
    bool fill = true;
    CStringW go, match;
    ASSERT_TRUE(QvCheckPasscardForGoFill(mark, nullptr, fill, go, match));
    EXPECT_FALSE(fill);
    EXPECT_EQ(go, u"https://news.example/");
    EXPECT_EQ(match, u"{Bookmark}");
    ASSERT_TRUE(Run(mark, true, true, QV_LOGIN_TARGET_CURRENT));
    EXPECT_EQ(Navigation().first, u"https://news.example/");
    EXPECT_FALSE(GoFillRequest().fill);
    EXPECT_TRUE(GoFillRequest().submit);
}

TEST_F(GoFillTest, TargetsFollowTheTwoOptions)
{
    const CQvObjectName login = Write(u"site", Login(u"https://login.example/"));
    Refresh();
    OpenTab(u"https://other.example/");
    struct Case
    {
        int target;
        bool toolbarOption, searchOption;
        bool newWindow;
    };
    const Case cases[] = {
        {QV_LOGIN_TARGET_OPTIONS, false, false, false}, {QV_LOGIN_TARGET_OPTIONS, false, true, false},
        {QV_LOGIN_TARGET_OPTIONS, true, false, true},   {QV_LOGIN_TARGET_NEW, false, false, true},
        {QV_LOGIN_TARGET_CURRENT, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + " " + std::to_string(c.toolbarOption) +
                     std::to_string(c.searchOption));
        SetOptions(c.toolbarOption, c.searchOption);
        ASSERT_TRUE(Run(login, false, false, c.target));
        EXPECT_EQ(Navigation().second, c.newWindow ? u"new" : u"");
    }
    // The address targets: 1 also follows the search option; an unknown target opens nothing.
    struct OpenCase
    {
        int target;
        bool toolbarOption, searchOption;
        bool newWindow;
    };
    const OpenCase opens[] = {{QV_OPEN_TARGET_SEARCH, false, true, true}, {QV_OPEN_TARGET_SEARCH, false, false, false},
                              {QV_OPEN_TARGET_SAME, true, true, false},  {QV_OPEN_TARGET_NEW, false, false, true}};
    for (const OpenCase& c : opens) {
        SetOptions(c.toolbarOption, c.searchOption);
        m_js->ClearCalls();
        EXPECT_TRUE(QvOpenUrlForPasscard(u"https://a.example/", c.target, Tab()));
        EXPECT_EQ(Navigation().second, c.newWindow ? u"new" : u"") << c.target;
    }
    AssertCapture asserts;
    m_js->ClearCalls();
    EXPECT_FALSE(QvOpenUrlForPasscard(u"https://a.example/", 4, Tab()));
    EXPECT_TRUE(m_js->Calls().empty());
    EXPECT_TRUE(asserts.Mentions(u"FALSE"));
    // An unknown login target is reported and opens a new window.
    ASSERT_TRUE(Run(login, false, false, 9));
    EXPECT_EQ(Navigation().second, u"new");
}

TEST_F(GoFillTest, RefusalsAndFailedOpensLeaveNoRequest)
{
    // No name and no login used yet: the load fails in a level-4 box.
    g_Settings.ClearGoFillGlobal();
    EXPECT_FALSE(Run(CQvObjectName(CStringW(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), true, true, 1, CStringW(), false));
    ASSERT_FALSE(m_prompts.m_calls.empty());
    EXPECT_EQ(m_prompts.m_calls.back().kind, CQvScriptedPrompts::Call::kBox);
    EXPECT_EQ(m_prompts.m_calls.back().level, 4);
    EXPECT_NE(m_prompts.m_calls.back().text.Find(u"empty"), -1) << RecordingLater::U8(m_prompts.m_calls.back().text);
    EXPECT_FALSE(GoFillRequest().fill);

    // An address the browser cannot be asked to open: the request goes with it.
    const CQvObjectName login = Write(u"site", Login(u"-not-an-address"));
    Refresh();
    EXPECT_FALSE(Run(login, true, true, 1, CStringW(), false));
    EXPECT_FALSE(GoFillRequest().fill);
    EXPECT_TRUE(GoFillRequest().url.IsEmpty());
}

} // namespace
