// The go-fill engine of the synchronous (Firefox) road over a recorded page
// script: its result codes, the one-second start window, the twelve-second
// wait for a stable tree, and a multistep login carried over three pages.
#include "FrameManager.h"

#include <gtest/gtest.h>

#include "GoFillWorld_fixture.h"
#include "QvGoFill.h"
#include "support/AssertCapture.h"

namespace {

using namespace std::chrono_literals;
using kvtest::AssertCapture;
using kvtest::RecordingLater;

// Drives CFrameData::FindFillSubmit directly on a simulated page and checks its result code
// together with the script calls it made. A test writes logins, arms a request or sets the
// multistep state, opens the page and lets the first second pass, then calls Run. The engine's
// script calls land in Answer, which replies from the fixture's fields and logs each FillDocument
// call in m_fills. That log and Sent keep collecting from the moment the page opens, so both are
// emptied before a run whose calls are to be compared exactly.
class GoFillEngineTest : public kvtest::GoFillWorldTest
{
protected:
    void SetUp() override
    {
        GoFillWorldTest::SetUp();
        QvSetConnectorKind(QV_CONNECTOR_FIREFOX);
        // The handler captures this and reads the answer fields at call time, so a test can change
        // the page's behaviour between two runs without installing a new handler. A call without
        // arguments is passed on as an empty string.
        m_js->SetHandler([this](const CStringW& method, const std::vector<QvScriptValue>& args) {
            return Answer(method, args.empty() ? CStringW() : args[0].text);
        });
    }

    /** The page script of the test page. */
    QvScriptValue Answer(const CStringW& method, const CStringW& arg)
    {
        if (method == u"HaveForms")
            return QvScriptValue::Text(m_sHaveForms);
        if (method == u"FindSubmitButton")
            return QvScriptValue::Text(m_bSubmitFound ? u"{\"m_nSubmitButtonsFound\":1,\"m_enResult\":0}"
                                                      : u"{\"m_nSubmitButtonsFound\":0,\"m_enResult\":1}");
        // Other methods, ClickSubmitButton among them, get an empty value. They still show up in
        // Sent, which is how the tests see a click.
        if (method != u"FillDocument")
            return QvScriptValue();
        // FillDocument serves three purposes, told apart by the argument's text alone: without a
        // passcard it counts fields, with one it is a dry run unless bActuallyFill is true. The
        // search strings must match the engine's JSON exactly, spacing included; otherwise a real
        // fill would be logged as "dry".
        const bool counting = arg.Find(u"m_pPasscard") == -1;
        const bool actual = arg.Find(u"\"bActuallyFill\":true") != -1;
        m_fills.push_back(counting ? "count" : actual ? "fill" : "dry");
        CStringW report;
        // A count reports result 0, a dry run m_nDryFrc and a fill m_nFillFrc, so a test can
        // weaken the dry run alone. m_nFields goes into both the fillable and the visible count;
        // with the default of 2, that is the 2 expected later in m_nIndex1.
        report.Format(u"{\"m_frc\":%d,\"m_nFieldsCounted_fillable\":%d,\"m_nFieldsCounted_visible_fillable\":%d,"
                      u"\"m_nFieldsCounted_text\":1,\"m_nFieldsCounted_textarea\":0,\"m_nFieldsCounted_passwords\":1,"
                      u"\"m_nFieldsFilled_namenotvalue\":0}",
                      counting ? 0 : actual ? m_nFillFrc : m_nDryFrc, m_nFields, m_nFields);
        return QvScriptValue::Text(report);
    }

    /** Opens the page with the engine's own timers out of the way. */
    CFrameData* Open(const CStringW& url, const char16_t* status = u"complete")
    {
        OpenTab(url, status);
        // The navigate timer is stopped so that Advance moves the clock without starting a run of
        // the engine that the test did not ask for. The result is null when the tab has no top
        // frame, hence the ASSERT_TRUE after each call.
        CFrameData* frame = TopFrame();
        if (frame)
            frame->m_NavigateUpdateTimer.Stop();
        return frame;
    }
    CQvObjectName Arm(const CQvObjectName& name, const CStringW& url, bool submit = true, bool multiStep = false)
    {
        // The request consists of two settings, the login's name and the flags with the address.
        // Both are set here so that no test arms an address with the name left from an earlier
        // case.
        g_Settings.SetCurrentName(name);
        g_Settings.SetGoFillGlobal(1, submit ? 1 : 0, multiStep ? 1 : 0, url);
        return name;
    }
    int Run(CFrameData* frame) { return frame->FindFillSubmit(true, true, false, false); }

    // The script's reply to HaveForms: "true", "false" or a number as text. The engine takes a
    // number as "has forms" too, and on an interactive page as the tree size that must stop
    // changing.
    CStringW m_sHaveForms = u"true";
    bool m_bSubmitFound = true;
    int m_nDryFrc = 7, m_nFillFrc = 7, m_nFields = 2;
    // One entry for each FillDocument call, in call order: "count", "dry" or "fill".
    std::vector<std::string> m_fills;
};

TEST_F(GoFillEngineTest, ResultCodesOfTheGoFillPath)
{
    const CQvObjectName login = Write(u"site", Login(u"https://login.example/"));
    Refresh();
    struct Case
    {
        const char* what;
        bool armed;
        const char16_t* haveForms;
        int dryFrc;
        bool submitFound;
        int result;
        bool requestLeft;
        // The exact sequence of FillDocument calls, which shows how far the run got. It also
        // separates meanings of one result code: 1 stands here for a page filled but not
        // submitted, while a run within the first second answers 1 as well, with nothing filled.
        std::vector<std::string> fills;
    };
    // With a request armed, a strong dry run is followed by the fill, and the request is used up
    // even if no submit control is found. With a dry result of 3 the run stops after "dry",
    // answers 4 and leaves the request pending.
    const Case cases[] = {
        {"no request, no forms", false, u"false", 7, true, 2, false, {}},
        {"no request: automatic filling, which is off", false, u"true", 7, true, 4, false, {"count"}},
        {"filled and submitted", true, u"true", 7, true, 7, false, {"count", "dry", "fill"}},
        {"filled, no control to submit with", true, u"12", 7, false, 1, false, {"count", "dry", "fill"}},
        {"dry run too weak on a complete page", true, u"true", 3, true, 4, true, {"count", "dry"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one controller and the global settings, so tabs and request are dropped
        // first. Otherwise an unarmed case would inherit a request left pending by the one before
        // it.
        m_controller.removeAllBrowsers();
        g_Settings.ClearGoFillGlobal();
        if (c.armed)
            Arm(login, u"https://login.example/");
        m_sHaveForms = c.haveForms;
        m_nDryFrc = c.dryFrc;
        m_bSubmitFound = c.submitFound;
        CFrameData* frame = Open(u"https://login.example/signin");
        ASSERT_TRUE(frame);
        // Passes the start window exactly: at 999 ms the engine still answers 1, at 1000 ms it
        // examines the page.
        Advance(1000ms);
        m_fills.clear();
        Sent();
        EXPECT_EQ(Run(frame), c.result);
        EXPECT_EQ(GoFillRequest().fill, c.requestLeft);
        EXPECT_EQ(m_fills, c.fills);
        const std::vector<std::string> sent = Sent();
        const bool clicked = std::find(sent.begin(), sent.end(), "ClickSubmitButton") != sent.end();
        EXPECT_EQ(clicked, c.result == 7);
        // The frame is marked busy only when a submit was clicked; after a fill without a submit
        // control it stays free.
        EXPECT_EQ(frame->m_bFillBusy, c.result == 7);
    }
    // Without a frame set there is nothing to do.
    AssertCapture asserts;
    // Constructed without a frame set, the frame makes the engine raise an assertion and return 0
    // before any page work.
    CRefCountingPtr<CFrameData> lone(new CFrameData(nullptr, nullptr, false));
    EXPECT_EQ(Run(lone), 0);
    EXPECT_TRUE(asserts.Mentions(u"pFrameSet!=NULL"));
}

// What the requested login holds, and whether it is there at all, decides
// between filling, submitting, waiting and handing the page on to the
// automatic filling (which is off here and answers 4).
TEST_F(GoFillEngineTest, TheRequestedLoginDecidesHowThePageEnds)
{
    const CStringW site = u"https://login.example/";
    CPasscard tip = Login(site);
    tip.AddSpecialField(u"LoginTip$", u"Use the company account", QvFieldUnknown, 0);
    CPasscard anyValue = Login(site);
    anyValue.AddField(u"code", u"$AnyValueHere$", QvFieldText, 0);
    // This login holds no values, only a submit entry, so its match and goto addresses are set by
    // hand instead of by Login.
    CPasscard submitOnly;
    submitOnly.m_sMatchURL = submitOnly.m_sGotoURL = site;
    submitOnly.AddSpecialField(u"Submit$", u"Sign in", QvFieldUnknown, 0);
    CPasscard basic = Login(site);
    basic.AddSpecialField(u"Basic Auth$", u"*", QvFieldUnknown, 0);
    const CQvObjectName names[] = {Write(u"plain", Login(site)), Write(u"tip", tip), Write(u"any", anyValue),
                                   Write(u"submitonly", submitOnly), Write(u"basic", basic)};
    // This name is deliberately never written, so the request points to a login that cannot be
    // found.
    const CQvObjectName missing(u"missing", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    Refresh();
    struct Case
    {
        const char* what;
        // A reference into names or to missing; both are declared before the table and outlive it.
        const CQvObjectName& login;
        const char16_t* haveForms;
        bool interactive;
        int dryFrc;
        int result;
        bool clicked;
        bool tip;
        bool requestLeft;
        int index1; // the remembered visible field count after the run
        std::vector<std::string> fills;
    };
    // Result 7 covers different endings, so the other columns matter. A tip or a field for any
    // value is filled but not clicked, while the login that only submits is clicked after "count"
    // and "dry" with no "fill". Where automatic filling is reached on a complete page, the visible
    // count 2 is remembered; the missing login on an interactive page leaves it at -1, so the page
    // is not yet settled.
    const Case cases[] = {
        {"a tip fills without submitting", names[1], u"true", false, 7, 7, false, true, false, -1,
         {"count", "dry", "fill"}},
        {"a field for any value fills without submitting", names[2], u"true", false, 7, 7, false, false, false, -1,
         {"count", "dry", "fill"}},
        {"a login that only submits, on a page without forms", names[3], u"false", false, 7, 7, true, false, false,
         -1, {"count", "dry"}},
        {"a login with values, on a page without forms", names[0], u"false", false, 7, 2, false, false, true, -1,
         {}},
        {"basic authentication is not for the page", names[4], u"true", false, 7, 4, false, false, true, 2,
         {"count"}},
        {"a missing login on a complete page", missing, u"true", false, 7, 4, false, false, true, 2, {"count"}},
        {"a missing login on an interactive page waits", missing, u"40", true, 7, 4, false, false, true, -1,
         {"count"}},
        {"a weak dry run on an interactive page", names[0], u"40", true, 1, 4, false, false, true, 2,
         {"count", "dry"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_controller.removeAllBrowsers();
        g_Settings.ClearGoFillGlobal();
        Arm(c.login, site);
        m_sHaveForms = c.haveForms;
        m_nDryFrc = c.dryFrc;
        CFrameData* frame = Open(u"https://login.example/signin", c.interactive ? u"interactive" : u"complete");
        ASSERT_TRUE(frame);
        Advance(1000ms);
        // The first run notes the tree size and starts the wait, which is over after 12000 ms. It
        // may also store a field count, so m_nIndex1 is put back to -1 and the index1 column shows
        // only what the measured run stored.
        if (c.interactive) {
            // The tree must rest twelve seconds first.
            Run(frame);
            Advance(12000ms);
            frame->m_nIndex1 = -1;
        }
        m_fills.clear();
        // Tips are read from this log, so lines from opening the page or from the warm-up run must
        // not be counted.
        m_later.m_log.clear();
        Sent();
        EXPECT_EQ(Run(frame), c.result);
        EXPECT_EQ(m_fills, c.fills);
        const std::vector<std::string> sent = Sent();
        EXPECT_EQ(std::find(sent.begin(), sent.end(), "ClickSubmitButton") != sent.end(), c.clicked);
        EXPECT_EQ(m_later.Lines("tip ").size(), c.tip ? 1u : 0u);
        EXPECT_EQ(GoFillRequest().fill, c.requestLeft);
        EXPECT_EQ(frame->m_nIndex1, c.index1);
    }
}

TEST_F(GoFillEngineTest, TheFirstSecondIsTooEarlyAndAnInteractiveTreeMustRestTwelveSeconds)
{
    Arm(Write(u"site", Login(u"https://login.example/")), u"https://login.example/");
    Refresh();
    // The page opens as complete, and its status is changed to interactive only after the start
    // window has been checked, so each wait is tested on its own.
    CFrameData* frame = Open(u"https://login.example/");
    ASSERT_TRUE(frame);
    Advance(999ms);
    EXPECT_EQ(Run(frame), 1);
    EXPECT_EQ(frame->m_nIndex1, -1);
    Advance(1ms);

    // Interactive: the tree size (the script's form count) must stay put for 12 s.
    m_tab->setStatus(u"interactive");
    // The number stays 40 through all the following runs. The rest period starts with the first
    // run that sees it, at 1000 ms, so 11999 ms later the request is still waiting and one more
    // millisecond lets it fill.
    m_sHaveForms = u"40";
    m_fills.clear();
    EXPECT_EQ(Run(frame), 4); // goes on to automatic filling (off) meanwhile
    EXPECT_EQ(m_fills, std::vector<std::string>{"count"});
    Advance(11999ms);
    // Clears the remembered field count, so this run begins from the same state as the one before
    // it and differs only in the time passed.
    frame->m_nIndex1 = -1;
    EXPECT_EQ(Run(frame), 4);
    EXPECT_TRUE(GoFillRequest().fill);
    Advance(1ms);
    EXPECT_EQ(Run(frame), 7);
    EXPECT_FALSE(GoFillRequest().fill);
}

TEST_F(GoFillEngineTest, AMultistepLoginIsCarriedOverItsPages)
{
    auto step = [this](const char16_t* name, const char16_t* id, const char16_t* before, const char16_t* after) {
        CPasscard pc = Login(CStringW(u"https://www.bank.example/") + name);
        pc.m_sPasscardID = id;
        if (before)
            pc.AddPasscardBefore(before);
        if (after)
            pc.AddPasscardAfter(after);
        return Write(name, pc);
    };
    const CQvObjectName one = step(u"one", u"id-1", nullptr, u"id-2");
    step(u"two", u"id-2", u"id-1", u"id-3");
    step(u"three", u"id-3", u"id-2", nullptr);
    Refresh();

    // QvGoFill marks the request as the start of a multistep login.
    Arm(one, u"https://www.bank.example/one", true, true);
    CFrameData* frame = Open(u"https://www.bank.example/one");
    ASSERT_TRUE(frame);
    Advance(1000ms);
    EXPECT_EQ(Run(frame), 7);
    CRefCountingPtr<CFrameSet> set = FrameSet();
    EXPECT_TRUE(set->m_bMultistepActive);
    EXPECT_TRUE(set->m_bMultistepFill);
    // Filling page one has looked up its "after" link id-2 and left login "two" as the only
    // candidate for the next page.
    ASSERT_EQ(set->m_aMultistepCandidates.GetCount(), 1u);
    EXPECT_EQ(set->m_aMultistepCandidates[0].m_sName, u"two");

    const char16_t* pages[] = {u"https://www.bank.example/two", u"https://www.bank.example/three"};
    for (const char16_t* page : pages) {
        SCOPED_TRACE(RecordingLater::U8(page));
        // Going through loading to complete makes this a new document in the same tab. The frame
        // is then fetched again, its timer stopped and its start window passed once more, as Open
        // and the first Advance did for page one.
        m_controller.updateFrame(u"b1", u"b1", CStringW(page), CStringW(u"loading"));
        m_controller.updateFrame(u"b1", u"b1", CStringW(page), CStringW(u"complete"));
        frame = TopFrame();
        frame->m_NavigateUpdateTimer.Stop();
        frame->Initialize();
        Advance(1000ms);
        m_fills.clear();
        EXPECT_EQ(Run(frame), 7);
        // No request is armed for these pages; the candidates kept in the frame set drive them.
        // That costs one more dry run than a requested login: one to choose among the candidates,
        // one before the actual fill.
        EXPECT_EQ(m_fills, (std::vector<std::string>{"count", "dry", "dry", "fill"}));
    }
    // After the last step nothing is left to run.
    EXPECT_FALSE(set->m_bMultistepActive);
}

TEST_F(GoFillEngineTest, AMultistepStepReachesNoFrameOfAnotherSite)
{
    CPasscard first = Login(u"https://www.bank.example/one");
    first.m_sPasscardID = u"id-1";
    first.AddPasscardAfter(u"id-2");
    CPasscard second = Login(u"https://www.bank.example/two");
    second.m_sPasscardID = u"id-2";
    second.AddPasscardBefore(u"id-1");
    const CQvObjectName one = Write(u"one", first);
    Write(u"two", second);
    Refresh();
    Arm(one, u"https://www.bank.example/one", true, true);
    CFrameData* frame = Open(u"https://www.bank.example/one");
    ASSERT_TRUE(frame);
    Advance(1000ms);
    ASSERT_EQ(Run(frame), 7);
    CRefCountingPtr<CFrameSet> set = FrameSet();
    ASSERT_TRUE(set->m_bMultistepActive);

    // The next step's page holds a frame of another site, looked at first.
    m_controller.updateFrame(u"b1", u"b1", CStringW(u"https://www.bank.example/two"), CStringW(u"loading"));
    m_controller.updateFrame(u"b1", u"b1", CStringW(u"https://www.bank.example/two"), CStringW(u"complete"));
    // The foreign frame uses the same Answer, so it reports fillable fields and a strong dry run.
    // If the engine keeps the login from it, the form's quality cannot be the reason.
    CRefCountingPtr<kvtest::RecordingScript> foreign(new kvtest::RecordingScript(
        [this](const CStringW& method, const std::vector<QvScriptValue>& args) {
            return Answer(method, args.empty() ? CStringW() : args[0].text);
        }));
    BrowserFrameObject* object = m_controller.addFrame(u"b1", u"f1", false, CStringW(u"https://other.test/frame"),
                                                       CStringW(u"complete"), foreign);
    ASSERT_TRUE(object);
    CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(object);
    CFrameData* sub = set->FindFrame(static_cast<IWebBrowserApp*>(app));
    ASSERT_TRUE(sub);
    // Both frames are made ready before the clock moves, so both are past the start window and the
    // foreign one can be run first.
    for (CFrameData* f : {sub, TopFrame()}) {
        f->m_NavigateUpdateTimer.Stop();
        f->Initialize();
    }
    Advance(1000ms);
    m_fills.clear();
    // The result does not matter here. What counts is that no argument sent to the foreign script
    // since the frame was added holds the password, and that the step is still active for the top
    // frame.
    Run(sub);
    for (const auto& call : foreign->Calls())
        for (const auto& arg : call.args)
            EXPECT_EQ(arg.text.Find(u"secret"), -1) << RecordingLater::U8(call.method);
    EXPECT_TRUE(set->m_bMultistepActive);
    m_fills.clear();
    EXPECT_EQ(Run(TopFrame()), 7);
    EXPECT_EQ(m_fills.back(), "fill");
    // The counterpart to the check on the foreign frame: the same search does find the password in
    // the top frame's fill, so its absence there means something.
    EXPECT_NE(LastArgument(u"FillDocument").Find(u"secret"), -1);
}

TEST_F(GoFillEngineTest, TwoEqualCandidatesAreLeftToTheUser)
{
    // Both on the page's own address, both filling well.
    const CQvObjectName a = Write(u"a", Login(u"https://www.bank.example/login"));
    const CQvObjectName b = Write(u"b", Login(u"https://www.bank.example/login"));
    Refresh();
    CFrameData* frame = Open(u"https://www.bank.example/login");
    ASSERT_TRUE(frame);
    CQvObjectNameArray candidates;
    candidates.Add(a);
    candidates.Add(b);
    // Puts the frame set in the middle of a multistep login without running a first page. The name
    // "first" was never written; only the candidates have to exist.
    FrameSet()->SetMultistepExecutionState(true, CQvObjectName(u"first", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF),
                                           candidates);
    Advance(1000ms);
    m_fills.clear();
    // 7 does not mean filled here: the run ends without a single "fill", and the multistep state
    // stays so that the user can still choose.
    EXPECT_EQ(Run(frame), 7);
    EXPECT_EQ(std::count(m_fills.begin(), m_fills.end(), "fill"), 0);
    EXPECT_TRUE(FrameSet()->m_bMultistepActive);
}

// A multistep login whose next steps none fill on the page ends there, and
// the page goes on to the automatic filling.
TEST_F(GoFillEngineTest, AMultistepLoginWithoutACandidateOnThePageEnds)
{
    const CQvObjectName next = Write(u"next", Login(u"https://www.bank.example/next"));
    Refresh();
    CFrameData* frame = Open(u"https://www.bank.example/login");
    ASSERT_TRUE(frame);
    CQvObjectNameArray candidates;
    candidates.Add(next);
    FrameSet()->SetMultistepExecutionState(true, CQvObjectName(u"first", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF),
                                           candidates);
    Advance(1000ms);
    // A dry result of 0 rules out the only candidate. Unlike a tie, this clears the multistep
    // state, and the 4 comes from the automatic filling, which is off.
    m_nDryFrc = 0;
    m_fills.clear();
    EXPECT_EQ(Run(frame), 4);
    EXPECT_EQ(m_fills, (std::vector<std::string>{"count", "dry"}));
    EXPECT_FALSE(FrameSet()->m_bMultistepActive);
}

// A login opened from the menu while the tab still runs another multistep
// login ends that one: its remaining steps are dropped before the page is
// examined, whether or not the page is the new login's site.
TEST_F(GoFillEngineTest, ANewGoFillRequestEndsTheMultistepLoginInProgress)
{
    const CQvObjectName next = Write(u"next", Login(u"https://www.bank.example/next"));
    const CQvObjectName other = Write(u"other", Login(u"https://other.example/"));
    Refresh();
    // The page is the old step's own address and the dry run would be strong, so "next" would be
    // filled if the earlier multistep login were still in progress.
    CFrameData* frame = Open(u"https://www.bank.example/next");
    ASSERT_TRUE(frame);
    CQvObjectNameArray candidates;
    candidates.Add(next);
    FrameSet()->SetMultistepExecutionState(true, CQvObjectName(u"first", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF),
                                           candidates);
    ASSERT_TRUE(FrameSet()->m_bMultistepActive);
    // Armed after the multistep state is set, and for a site other than the open page, so the old
    // steps must go even though the new login cannot be filled here.
    Arm(other, u"https://other.example/", true, true);
    Advance(1000ms);
    m_fills.clear();
    Run(frame);
    EXPECT_FALSE(FrameSet()->m_bMultistepActive);
    EXPECT_EQ(FrameSet()->m_aMultistepCandidates.GetCount(), 0u);
    EXPECT_EQ(std::count(m_fills.begin(), m_fills.end(), "fill"), 0) << "the old step is not filled";
}

} // namespace
