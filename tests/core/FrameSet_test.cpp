// The frame set and its frames driven through the connector's registry:
// which frames the events keep, the navigate update's schedule on the
// manual clock, the tab's top address with its site changes, the login tip
// and the multistep login, and the page status of a document.
#include "FrameManager.h"

#include <gtest/gtest.h>

#include "PageModelLater_fixture.h"
#include "PageModel_fixture.h"
#include "QVSettings.h"
#include "QvPrompts.h"
#include "QvPasscardMatch.h"
#include "notify/LocalNotifications.h"
#include "support/AssertCapture.h"
#include "support/InMemoryPage.h"

namespace {

using namespace std::chrono_literals;
using kvtest::AssertCapture;
using kvtest::PageModelTest;
using kvtest::RecordingLater;
using kvtest::RecordingScript;

class FrameSetTest : public PageModelTest
{
protected:
    FrameSetTest() { m_pBeforeClock = QvSetClock(&m_qvClock); }
    ~FrameSetTest() override
    {
        g_Settings.ClearGoFillGlobal();
        QvSetClock(m_pBeforeClock);
    }
    /** Moves both clocks: the run loop's and the one whose seconds bound the timers' ticks. */
    void Advance(std::chrono::milliseconds by)
    {
        m_qvClock.SleepMs(uint32_t(by.count()));
        PageModelTest::Advance(by);
    }

    CRefCountingPtr<BrowserFrameObject> OpenTab(const char16_t* url, const char16_t* status = u"complete")
    {
        CRefCountingPtr<BrowserFrameObject> tab =
            m_controller.addBrowser(u"b1", BrowserController::windowIdForWindow(&m_windowA), m_js);
        EXPECT_TRUE(m_controller.addFrame(u"b1", u"b1", true, CStringW(url), CStringW(status), m_js));
        return tab;
    }
    /** The top frame's page reports a new address, loading and then the status. */
    void Load(const char16_t* url, const char16_t* status = u"complete")
    {
        m_controller.updateFrame(u"b1", u"b1", CStringW(url), CStringW(u"loading"));
        m_controller.updateFrame(u"b1", u"b1", CStringW(url), CStringW(status));
    }

    RecordingLater m_later;
    CQvManualClock m_qvClock;
    IQvClock* m_pBeforeClock = nullptr;
};

TEST_F(FrameSetTest, EventsKeepAttachedFramesAndIgnoreUnknownSubFrames)
{
    CRefCountingPtr<BrowserFrameObject> tab = OpenTab(u"https://a.example/");
    CRefCountingPtr<CFrameSet> set = FrameSetOf(tab);
    ASSERT_TRUE(set);
    CFrameData* top = EntryOf(set, tab);
    ASSERT_TRUE(top);
    EXPECT_TRUE(top->m_bTopFrame);
    EXPECT_EQ(top->m_sUrl, u"https://a.example/");
    // The navigate-complete refreshed the logins of the match bar; the
    // document-complete asked the start page, which this page is not.
    EXPECT_EQ(m_sink.Lines("match bar").size(), 1u);
    for (const auto& call : m_js->Calls())
        EXPECT_NE(call.method, CStringW(u"CallStartPage"));

    // A sub-frame the frame set does not know: its document-complete does nothing.
    CRefCountingPtr<BrowserFrameObject> child(new BrowserFrameObject);
    child->initFrame(u"c", false, QvReportedText(u"https://w.example/"), QvReportedText(u"complete"), m_js);
    CQvComQIPtr<QVMacWebBrowserApp> childApp = QVMacWebBrowserApp::getInstance(child);
    CQvComQIPtr<IDispEventSource> sink(QVMacWebBrowserApp::getInstance(tab)->eventSink());
    m_later.m_log.clear();
    CComVariant url(u"https://w.example/");
    sink->DocumentComplete(static_cast<IWebBrowserApp*>(childApp), &url);
    EXPECT_EQ(set->Frames().size(), 1u);
    EXPECT_EQ(m_sink.Lines("match bar").size(), 1u);
    // An address that is no text is not acted on.
    CComVariant number(7);
    sink->NavigateComplete(static_cast<IWebBrowserApp*>(childApp), &number);
    EXPECT_EQ(set->Frames().size(), 1u);

    // A detached frame leaves the map at the next navigate-complete.
    sink->NavigateComplete(static_cast<IWebBrowserApp*>(childApp), &url);
    ASSERT_EQ(set->Frames().size(), 2u);
    CRefCountingPtr<CFrameData> sub = EntryOf(set, child);
    ASSERT_TRUE(sub);
    sub->m_bDetached = true;
    CPasscardMatchList matches;
    top->m_bDetached = true;
    set->GetMatchingPasscards(matches, false); // every frame detached: nothing is asked
    EXPECT_EQ(matches.GetCount(), 0u);
    top->m_bDetached = false;
    CComVariant topUrl(u"https://a.example/next");
    sink->NavigateComplete(static_cast<IWebBrowserApp*>(QVMacWebBrowserApp::getInstance(tab)), &topUrl);
    EXPECT_EQ(set->Frames().size(), 1u);
    EXPECT_EQ(EntryOf(set, child), nullptr);

    // A second attach of the same frame set is reported.
    AssertCapture asserts;
    set->SetWB(CQvComQIPtr<IWebBrowserApp>(QVMacWebBrowserApp::getInstance(tab)));
    EXPECT_TRUE(asserts.Mentions(u"!m_xWebBrowserHolder.GetWBUnknown()"));
}

TEST_F(FrameSetTest, NavigateUpdateBacksOffWhileThePageKeepsAsking)
{
    // The synchronous road: an interactive page without forms asks to be
    // looked at again, with the delay doubling up to 32 seconds.
    QvSetConnectorKind(QV_CONNECTOR_FIREFOX);
    m_js->SetHandler([](const CStringW& method, const std::vector<QvScriptValue>&) {
        return method == u"HaveForms" ? QvScriptValue::Text(u"false") : QvScriptValue();
    });
    std::vector<std::string> notes;
    platform::NotificationCenter& center = platform::NotificationCenter::Default();
    auto token = center.AddObserver("", platform::kAnyObject, [&](const platform::Notification& n) {
        if (n.name == "BeforeNavigateUpdate" || n.name == "AfterNavigateUpdate")
            notes.push_back(n.name);
    });
    CRefCountingPtr<BrowserFrameObject> tab = OpenTab(u"https://a.example/");
    CRefCountingPtr<CFrameSet> set = FrameSetOf(tab);
    CFrameData* top = EntryOf(set, tab);
    ASSERT_TRUE(top);
    // A complete page without forms is looked at once.
    Advance(50ms);
    EXPECT_EQ(top->m_nNavigateUpdates, 1);
    Advance(64000ms);
    EXPECT_EQ(top->m_nNavigateUpdates, 1);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "BeforeNavigateUpdate");
    EXPECT_EQ(notes[1], "AfterNavigateUpdate");
    center.RemoveObserver(token);

    // The same page while still interactive keeps asking.
    tab->setStatus(u"interactive");
    top->ScheduleNavigateUpdate(true);
    Advance(50ms);
    const int first = top->m_nNavigateUpdates;
    EXPECT_EQ(first, 2);
    const int64_t gaps[] = {1000, 2000, 4000, 8000, 16000, 32000, 32000};
    for (int64_t gap : gaps) {
        Advance(std::chrono::milliseconds(gap - 1));
        const int before = top->m_nNavigateUpdates;
        Advance(1ms);
        EXPECT_EQ(top->m_nNavigateUpdates, before + 1) << "after a gap of " << gap;
    }
    EXPECT_EQ(top->m_nNavigateUpdates, first + 7);
    // Without the force flag a schedule needs the status to advance.
    tab->setStatus(u"complete");
    m_controller.updateFrame(u"b1", u"b1", CStringW(u"https://a.example/"), CStringW(u"complete"));

    // A page that is loading again is not looked at; its completion schedules anew, 50 ms later.
    m_controller.updateFrame(u"b1", u"b1", CStringW(u"https://a.example/2"), CStringW(u"loading"));
    const int whileLoading = top->m_nNavigateUpdates;
    Advance(64000ms);
    EXPECT_EQ(top->m_nNavigateUpdates, whileLoading);
    m_controller.updateFrame(u"b1", u"b1", CStringW(u"https://a.example/2"), CStringW(u"complete"));
    Advance(49ms);
    EXPECT_EQ(top->m_nNavigateUpdates, whileLoading);
    Advance(1ms);
    EXPECT_EQ(top->m_nNavigateUpdates, whileLoading + 1);
}

TEST_F(FrameSetTest, ChromePagesAreHandedToTheScriptWithGoFill0)
{
    CRefCountingPtr<BrowserFrameObject> tab = OpenTab(u"https://a.example/");
    m_js->ClearCalls();
    Advance(50ms);
    ASSERT_EQ(m_js->Calls().size(), 1u);
    EXPECT_EQ(m_js->Calls()[0].method, u"GoFill0");
    // The script drives the fill from there: no further look is scheduled.
    Advance(40000ms);
    EXPECT_EQ(m_js->Calls().size(), 1u);
}

TEST_F(FrameSetTest, SiteChangesCloseTheTipAndKeepTheMultistepLoginOnlyOnItsSites)
{
    QvSetConnectorKind(QV_CONNECTOR_FIREFOX);
    m_js->SetHandler([](const CStringW& method, const std::vector<QvScriptValue>&) {
        return method == u"HaveForms" ? QvScriptValue::Text(u"false") : QvScriptValue();
    });
    CRefCountingPtr<BrowserFrameObject> tab = OpenTab(u"https://login.alpha.example/");
    CRefCountingPtr<CFrameSet> set = FrameSetOf(tab);
    Advance(50ms);
    EXPECT_EQ(set->m_sTopUrl, u"https://login.alpha.example/");

    CQvObjectNameArray candidates;
    candidates.Add(CQvObjectName(u"step2", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    set->SetMultistepExecutionState(true, CQvObjectName(u"step1", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), candidates);
    // No data folder here: the candidate's addresses as its login would give them.
    ASSERT_EQ(set->m_aMultistepUrls1.GetCount(), 1u);
    set->m_aMultistepUrls1[0] = u"https://beta.example/";
    set->m_aMultistepUrls2[0] = u"https://beta.example/start";
    EXPECT_TRUE(set->m_bMultistepActive);
    EXPECT_TRUE(set->m_bMultistepFill && set->m_bMultistepSubmit);
    EXPECT_TRUE(set->ShowPasscardTip(CQvObjectName(u"step1", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)));

    struct Step
    {
        const char16_t* url;
        bool tipClosed;
        bool multistepKept;
    };
    const Step steps[] = {
        {u"https://www.alpha.example/account", false, true}, // same site
        {u"https://www.beta.example/two", true, true},       // a candidate's site
        {u"https://gamma.example/", true, false},            // elsewhere: cancelled
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(RecordingLater::U8(s.url));
        m_later.m_log.clear();
        Load(s.url);
        Advance(50ms);
        EXPECT_EQ(!m_later.Lines("cancel tip").empty(), s.tipClosed);
        EXPECT_EQ(set->m_bMultistepActive, s.multistepKept);
        EXPECT_EQ(set->m_sTopUrl, s.url);
    }
    EXPECT_TRUE(set->m_aMultistepCandidates.IsEmpty());
    EXPECT_TRUE(set->m_MultistepName.m_sName.IsEmpty());
    EXPECT_EQ(set->m_MultistepName.m_Mode, QV_OBJ_MODE_DEF);

    // No candidates cancel a multistep login in progress.
    set->SetMultistepExecutionState(false, CQvObjectName(u"step1", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), candidates);
    EXPECT_TRUE(set->m_bMultistepActive);
    EXPECT_FALSE(set->m_bMultistepFill);
    set->SetMultistepExecutionState(true, CQvObjectName(u"step1", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF),
                                    CQvObjectNameArray());
    EXPECT_FALSE(set->m_bMultistepActive);
}

TEST_F(FrameSetTest, RecurrenceDelayDoublesWithBackOffUpTo32Seconds)
{
    CRefCountingPtr<BrowserFrameObject> tab = OpenTab(u"https://a.example/");
    CRefCountingPtr<CFrameSet> set = FrameSetOf(tab);
    CFrameData* top = EntryOf(set, tab);
    ASSERT_TRUE(top);
    struct Case
    {
        uint32_t lastInterval;
        bool backOff;
        uint32_t next;
    };
    const Case cases[] = {{0, true, 1000},      {50, false, 1000},     {999, true, 1000},
                          {1000, true, 2000},   {1000, false, 1000},   {16000, true, 32000},
                          {16000, false, 16000}, {29999, true, 59998}, {32000, true, 32000}};
    for (const Case& c : cases) {
        top->m_NavigateUpdateTimer.SetInterval(c.lastInterval);
        top->ScheduleRecurrentNavigateUpdate(c.backOff);
        EXPECT_EQ(top->m_NavigateUpdateTimer.GetInterval(), c.next) << c.lastInterval << " " << c.backOff;
        EXPECT_TRUE(top->m_bRecurrent);
    }
}

TEST(QvGetPageStatus, ReadsTheReadyStateWithoutCase)
{
    kvtest::InMemoryPage page;
    ASSERT_EQ(page.AddFrame(u"https://a.example/", "<html><body/></html>"), 0);
    struct Case
    {
        const char16_t* state;
        QvPageStatus status;
    };
    const Case cases[] = {{u"loading", QV_PAGE_LOADING},     {u"interactive", QV_PAGE_INTERACTIVE},
                          {u"complete", QV_PAGE_COMPLETE},   {u"Complete", QV_PAGE_COMPLETE},
                          {u"INTERACTIVE", QV_PAGE_INTERACTIVE}, {u"", QV_PAGE_UNKNOWN},
                          {u"uninitialized", QV_PAGE_UNKNOWN}};
    for (const Case& c : cases) {
        page.SetReadyState(0, c.state);
        EXPECT_EQ(QvGetPageStatus(page.Document()), c.status) << RecordingLater::U8(c.state);
    }
    EXPECT_EQ(QvGetPageStatus(nullptr), QV_PAGE_UNKNOWN);
}

} // namespace
