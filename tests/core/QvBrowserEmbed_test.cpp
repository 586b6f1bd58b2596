// The browser-embedding protocol's common bodies over a recording connector:
// which browser a request acts in, what each run leaves in the tab's script,
// the go-fill request and the shared block, and what needs a browser.
#include "QvBrowserEmbed.h"

#include <gtest/gtest.h>

#include "GoFillWorld_fixture.h"
#include "QvPageScriptJSON.h"
#include "support/AssertCapture.h"
#include "support/RecordingEmbed.h"

namespace {

using kvtest::AssertCapture;
using kvtest::RecordingLater;

using kvtest::RecordingEmbed;

class BrowserEmbedTest : public kvtest::GoFillWorldTest
{
protected:
    void SetUp() override
    {
        GoFillWorldTest::SetUp();
        m_windows.m_windows = {&m_window, &m_empty};
        m_prevEmbed = QvSetBrowserEmbed(&m_windows);
        m_window.className = u"W";
        m_empty.className = u"E";
    }
    void TearDown() override
    {
        QvSetBrowserEmbed(m_prevEmbed);
        GoFillWorldTest::TearDown();
    }

    /** Opens the tab "b1", active in m_window; m_empty has no browser. */
    void OpenActiveTab(const CStringW& url)
    {
        OpenTab(url);
        m_controller.setActiveBrowserIdForWindow(u"b1", &m_window);
        Sent();
    }
    static QvEmbedRequest RunRequest(const CQvObjectName& item, bool fill, bool submit)
    {
        return {{kQvEmbedObjectType, int64_t(item.m_Type)},
                {kQvEmbedObjectFullName, item.m_sName},
                {kQvEmbedObjectMode, int64_t(item.m_Mode)},
                {kQvEmbedGoFill, fill},
                {kQvEmbedSubmit, submit}};
    }
    CSearchEngineDescr Engine() const
    {
        return CSearchEngineDescr(QV_SEARCH_ENGINE_FIRST_WEB + 7, 0, u"Find", 0, u"https://find.example/s?q=%query%",
                                  true);
    }

    kvtest::WindowsEmbed m_windows;
    QvBrowserWindow m_window, m_empty;
    RecordingEmbed m_embed{m_controller};
    QVBrowserEmbedBasicImpl m_basic{m_embed};

private:
    IQvBrowserEmbed* m_prevEmbed = nullptr;
};

TEST(QvEmbedRequest, ReadsEachKindAndTellsNullFromAWindow)
{
    QvBrowserWindow window;
    const QvEmbedRequest r = {{"null", QvNull()},      {"win", &window},   {"int", int64_t(5)},  {"dbl", 2.0},
                              {"yes", true},           {"text", CStringW(u"t")}, {"dict", QvDictionary{{"a", true}}}};
    struct Case
    {
        const char* key;
        int64_t i;
        bool b;
        const char16_t* s;
        bool window;
    };
    const Case cases[] = {{"null", 0, false, u"", false}, {"win", 0, false, u"", true},
                          {"int", 5, true, u"", false},   {"dbl", 2, true, u"", false},
                          {"yes", 1, true, u"", false},   {"text", 0, false, u"t", false},
                          {"dict", 0, false, u"", false}, {"absent", 0, false, u"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(QvEmbedInt(r, c.key), c.i);
        EXPECT_EQ(QvEmbedBool(r, c.key), c.b);
        EXPECT_EQ(QvEmbedString(r, c.key), CStringW(c.s));
        EXPECT_EQ(QvEmbedWindow(r, c.key), c.window ? &window : nullptr);
    }
    EXPECT_EQ(QvEmbedDictionary(r, "dict").size(), 1u);
    EXPECT_TRUE(QvEmbedDictionary(r, "text").empty());
}

TEST_F(BrowserEmbedTest, RunPasscardFindsTheBrowserByWindowOrId)
{
    const CQvObjectName login = Write(u"site", Login(u"https://login.example/start"));
    Refresh();
    OpenActiveTab(u"https://other.example/");
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, QvEmbedValue>> where;
        bool scheduled;
        bool result;
        const char16_t* target; // null: nothing opened in the tab
    };
    const Case cases[] = {
        {"window", {{kQvEmbedBrowserWindow, &m_window}}, true, true, u""},
        {"null window, id", {{kQvEmbedBrowserWindow, QvNull()}, {kQvEmbedBrowserId, CStringW(u"b1")}}, true, true, u""},
        {"id, new window", {{kQvEmbedBrowserId, CStringW(u"b1")}, {kQvEmbedOpenNewWindow, int64_t(1)}}, true, true,
         u"new"},
        {"window wins over id", {{kQvEmbedBrowserWindow, &m_window}, {kQvEmbedBrowserId, CStringW(u"zz")}}, true, true,
         u""},
        {"unknown id, scheduled", {{kQvEmbedBrowserId, CStringW(u"zz")}}, true, false, nullptr},
        {"window without browser, scheduled", {{kQvEmbedBrowserWindow, &m_empty}}, true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_Settings.ClearGoFillGlobal();
        m_js->ClearCalls();
        QvEmbedRequest request = RunRequest(login, true, true);
        for (const auto& [key, value] : c.where)
            request[key] = value;
        EXPECT_EQ(m_embed.runPasscard(request, c.scheduled), c.result);
        const auto navigations = m_js->Navigations();
        if (!c.target) {
            EXPECT_TRUE(navigations.empty());
            EXPECT_FALSE(GoFillRequest().fill);
            continue;
        }
        ASSERT_EQ(navigations.size(), 1u);
        EXPECT_EQ(navigations[0].first, u"https://login.example/start");
        EXPECT_EQ(navigations[0].second, CStringW(c.target));
        const Request r = GoFillRequest();
        EXPECT_TRUE(r.fill && r.submit);
        EXPECT_EQ(r.url, u"https://login.example/start");
    }
}

TEST_F(BrowserEmbedTest, ABlockedLoginIsOnlyOpened)
{
    CPasscard emptySaveBlock = Login(u"https://a.example/");
    emptySaveBlock.AddField(u"-NoAutoSave-", u"", QvFieldText, 0);
    CPasscard fillBlock = Login(u"https://b.example/");
    fillBlock.AddField(u"-NoAutoFill-", u"1", QvFieldText, 0);
    struct Case
    {
        const char16_t* name;
        CPasscard login;
        bool keepsFlags;
    };
    const Case cases[] = {{u"plain", Login(u"https://c.example/"), true},
                          {u"no-save", emptySaveBlock, false},
                          {u"no-fill", fillBlock, false}};
    OpenActiveTab(u"https://other.example/");
    for (const Case& c : cases) {
        SCOPED_TRACE(RecordingLater::U8(c.name));
        const CQvObjectName name = Write(c.name, c.login);
        Refresh();
        g_Settings.ClearGoFillGlobal();
        m_js->ClearCalls();
        QvEmbedRequest request = RunRequest(name, true, true);
        request[kQvEmbedBrowserWindow] = &m_window;
        ASSERT_TRUE(m_embed.runPasscard(request, false));
        ASSERT_EQ(m_js->Navigations().size(), 1u);
        EXPECT_EQ(m_js->Navigations()[0].first, c.login.m_sGotoURL);
        EXPECT_EQ(GoFillRequest().fill, c.keepsFlags);
        EXPECT_EQ(GoFillRequest().submit, c.keepsFlags);
    }
}

TEST_F(BrowserEmbedTest, AnUnscheduledRunWithoutABrowserOpensThroughThePlatform)
{
    kvtest::ScopedEnv env;
    RecordingBrowser(env);
    const CQvObjectName login = Write(u"site", Login(u"https://login.example/start"));
    Refresh();
    QvEmbedRequest request = RunRequest(login, true, false);
    request[kQvEmbedBrowserWindow] = QvNull();
    request[kQvEmbedBrowserId] = CStringW(u"nobody");
    ASSERT_TRUE(m_embed.runPasscard(request, false));
    EXPECT_EQ(Opened(), (std::vector<std::string>{"1", "https://login.example/start"}));
    const Request r = GoFillRequest();
    EXPECT_TRUE(r.fill);
    EXPECT_FALSE(r.submit);
}

TEST_F(BrowserEmbedTest, FormAndIdentityFillsGoToTheTabsScript)
{
    const CQvObjectName login = Write(u"site", Login(u"https://login.example/"));
    Refresh();
    OpenActiveTab(u"https://login.example/");

    QvEmbedRequest request = RunRequest(login, false, true);
    request[kQvEmbedBrowserId] = CStringW(u"b1");
    request[kQvEmbedFillNonEmptyFields] = true;
    m_embed.runForm(request);
    EXPECT_EQ(Sent(), std::vector<std::string>{"FillFormsInWindow"});
    CStringW record = LastArgument(u"FillFormsInWindow");
    EXPECT_NE(record.Find(u"\"m_bFillNonemptyFields\":1"), -1) << RecordingLater::U8(record);
    EXPECT_NE(record.Find(u"\"m_bSubmit\":1"), -1) << RecordingLater::U8(record);
    // The script gets the login's field names; its values stay here until the checks.
    EXPECT_NE(record.Find(u"\"m_sName\":\"pass\""), -1) << RecordingLater::U8(record);
    EXPECT_EQ(record.Find(u"secret"), -1) << RecordingLater::U8(record);

    // No browser for the request: nothing is filled, nothing is asked.
    request[kQvEmbedBrowserId] = CStringW(u"zz");
    m_embed.runForm(request);
    m_embed.runIdentity(request);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(m_prompts.m_calls.empty());

    // An identity is never submitted; its group instances reach the fill.
    CStringW err;
    ASSERT_TRUE(CIdentity::InitIntellect(err));
    CQVSettings::CQVIdentity id;
    const CQvObjectName me(u"Me", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    id.SetName(me, m_folder);
    id.SetCountry(u"United States");
    ASSERT_TRUE(id.LoadIntellectFromResources(true, err));
    ASSERT_TRUE(id.StoreIdentity(false, err));
    Refresh();
    QvEmbedRequest identity = RunRequest(me, false, true);
    identity[kQvEmbedBrowserWindow] = &m_window;
    m_embed.runIdentity(identity);
    EXPECT_EQ(Sent(), std::vector<std::string>{"FillFormsInWindow"});
    record = LastArgument(u"FillFormsInWindow");
    EXPECT_NE(record.Find(u"\"m_bSubmit\":0"), -1) << RecordingLater::U8(record);
    {
        AssertCapture asserts;
        m_embed.runIdentity(identity); // no instances: nothing to set
        EXPECT_FALSE(asserts.Mentions(u"FALSE"));
        identity[kQvEmbedFillingInstances] = QvDictionary{{"No such group", CStringW(u"Work")}};
        m_embed.runIdentity(identity);
        EXPECT_TRUE(asserts.Mentions(u"FALSE")); // the fill was asked to choose an instance of the group
    }
}

TEST_F(BrowserEmbedTest, RunUrlOpensInTheActiveBrowserOrAsksTheScriptForOne)
{
    OpenActiveTab(u"https://other.example/");
    m_js->ClearCalls();
    m_embed.runUrl(u"https://a.example/", &m_window, true);
    m_embed.runUrl(u"https://b.example/", &m_window, false);
    EXPECT_EQ(m_js->Navigations(), (std::vector<std::pair<CStringW, CStringW>>{{u"https://a.example/", u"new"},
                                                                         {u"https://b.example/", u""}}));
    EXPECT_TRUE(m_embed.m_js->Calls().empty());

    m_js->ClearCalls();
    m_embed.runUrl(u"https://c.example/", &m_empty, false);
    EXPECT_TRUE(m_js->Navigations().empty());
    ASSERT_EQ(m_embed.m_js->Calls().size(), 1u);
    EXPECT_EQ(m_embed.m_js->Calls()[0].method, u"makeWebBrowser");
    ASSERT_EQ(m_embed.m_js->Calls()[0].args.size(), 1u);
    EXPECT_EQ(m_embed.m_js->Calls()[0].args[0].text, u"https://c.example/");
}

TEST_F(BrowserEmbedTest, RunSearchOpensTheEnginesAddressOrLeavesItWithTheFlagsCleared)
{
    QvEmbedRequest request = {{kQvEmbedSearchEngine, SerializeSearchEngineDescr(Engine())},
                              {kQvEmbedSearchQuery, CStringW(u"kelvanor")}};
    // Without a browser: the address waits in the shared block, and a fill
    // request that was pending does not apply to the search page.
    g_Settings.SetGoFillGlobal(1, 1, 1, u"https://bank.example/");
    request[kQvEmbedBrowserWindow] = QvNull();
    m_embed.runSearch(request, true); // scheduled: needs a browser, does nothing
    EXPECT_EQ(GoFillRequest().url, u"https://bank.example/");
    m_embed.runSearch(request, false);
    const Request r = GoFillRequest();
    EXPECT_EQ(r.url, u"https://find.example/s?q=kelvanor");
    EXPECT_FALSE(r.fill || r.submit || r.pending);

    // With the window's browser: the tab opens it, in place.
    OpenActiveTab(u"https://other.example/");
    m_js->ClearCalls();
    request[kQvEmbedBrowserWindow] = &m_window;
    m_embed.runSearch(request, true);
    EXPECT_EQ(m_js->Navigations(),
              (std::vector<std::pair<CStringW, CStringW>>{{u"https://find.example/s?q=kelvanor", u""}}));
}

TEST_F(BrowserEmbedTest, SaveAndToolbarActOnTheWindowsActiveBrowserOnly)
{
    OpenActiveTab(u"https://login.example/");
    m_embed.savePasscardInWindow(&m_empty);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(m_prompts.m_calls.empty()); // no "no browser" box either
    m_embed.savePasscardInWindow(&m_window);
    EXPECT_EQ(Sent(), std::vector<std::string>{"SaveFormsInWindow"});

    m_sink.m_calls.clear();
    m_embed.updateToolbar(&m_window);
    m_embed.updateToolbar(&m_empty);
    ASSERT_EQ(m_sink.m_calls.size(), 2u);
    EXPECT_EQ(m_sink.m_calls[0].rfind("match bar", 0), 0u) << m_sink.m_calls[0];
    EXPECT_EQ(m_sink.m_calls[1], "no matches E");
}

TEST_F(BrowserEmbedTest, GetPropHandsOutTheTwoFillerRecordsOnly)
{
    struct Case
    {
        const char16_t* name;
        CStringW expected; // empty: no property
    };
    const Case cases[] = {{u"filler-rules", QvGetFillerRulesJS()},
                          {u"filler-localization", QvGetFillerLocalizationJS()},
                          {u"filler-rule", {}},
                          {u"Filler-Rules", {}},
                          {u"", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(RecordingLater::U8(c.name));
        CStringW value = u"unchanged";
        EXPECT_EQ(m_embed.getProp(c.name, value), !c.expected.IsEmpty());
        EXPECT_EQ(value, c.expected.IsEmpty() ? CStringW(u"unchanged") : c.expected);
    }
}

} // namespace
