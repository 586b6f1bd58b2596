// The pending go-fill is bound to the frame and document its dry run went
// to: answers of other tabs, of foreign sub-frames, of a later document or
// of a frame that has left the login's site are ignored and leave the
// request pending, traced without any value; the dry run carries no value.
#include "FrameManager.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "GoFillWorld_fixture.h"
#include "MacSharedMemory.h"
#include "QvSharedData.h"
#include "support/AssertCapture.h"

namespace {

using namespace std::chrono_literals;
using kvtest::AssertCapture;
using kvtest::RecordingLater;
using kvtest::RecordingScript;

const char16_t kStrongDryRun[] = u"{\"m_frc\":7,\"m_nFieldsFilled_namenotvalue\":0,\"m_nFieldsFilled_passwords\":1,"
                                 u"\"m_nFieldsFilled_unused\":0}";

class GoFillBindingTest : public kvtest::GoFillWorldTest
{
protected:
    void SetUp() override
    {
        GoFillWorldTest::SetUp();
        CPasscard login = Login(u"https://login.example/");
        m_name = Write(u"site", login);
        Refresh();
        g_Settings.SetCurrentName(m_name);
        g_Settings.SetGoFillGlobal(1, 1, 0, login.m_sMatchURL);
    }
    /** A tab "b2" of another site with a script of its own. */
    void OpenForeignTab(const CStringW& url = u"https://other.test/")
    {
        m_foreignTab = m_controller.addBrowser(u"b2", CStringW(), m_foreign);
        ASSERT_TRUE(m_foreignTab);
        ASSERT_TRUE(m_controller.addFrame(u"b2", u"b2", true, url, CStringW(u"complete"), m_foreign));
    }
    void Deliver(const char16_t* browser, const char16_t* frame, const char16_t* name, const char16_t* data)
    {
        const CStringW n(name), d(data ? data : u"");
        m_controller.onMessage(browser, frame, &n, data ? &d : nullptr);
    }
    /** Every argument any script received, joined. */
    static std::u16string Received(const RecordingScript& script)
    {
        std::u16string all;
        for (const auto& call : script.Calls())
            for (const auto& arg : call.args)
                all += std::u16string(arg.text.GetString()) + u"\n";
        return all;
    }
    static bool Carries(const std::u16string& text) { return text.find(u"alice") != std::u16string::npos ||
                                                             text.find(u"secret") != std::u16string::npos; }
    /** Opens the login's tab and runs it up to the dry run. */
    void DryRunInLoginTab()
    {
        OpenTab(u"https://login.example/signin");
        Advance(1000ms);
        Sent();
        Message(u"GoFill0", u"{\"tree_size\":3}");
        ASSERT_EQ(Sent(), std::vector<std::string>{"GoFill1"});
    }
    /** The login's tab answers the dry run and is filled, which ends the request. */
    void ExpectLoginTabFilled()
    {
        Message(u"GoFill1", kStrongDryRun);
        ASSERT_EQ(Sent(), std::vector<std::string>{"GoFill2"});
        EXPECT_NE(LastArgument(u"GoFill2").Find(u"secret"), -1);
        Message(u"GoFill2", u"{\"m_frc\":7,\"submitted\":true}");
        EXPECT_FALSE(GoFillRequest().fill);
    }

    CQvObjectName m_name{CStringW(), 0, QV_OBJ_MODE_DEF};
    CRefCountingPtr<RecordingScript> m_foreign{new RecordingScript};
    CRefCountingPtr<RecordingScript> m_subframe{new RecordingScript};
    CRefCountingPtr<BrowserFrameObject> m_foreignTab;
};

TEST_F(GoFillBindingTest, TheDryRunCarriesFieldNamesAndKindsButNoValue)
{
    DryRunInLoginTab();
    const CStringW dryRun = LastArgument(u"GoFill1");
    EXPECT_FALSE(Carries(dryRun.GetString())) << RecordingLater::U8(dryRun);
    for (const char16_t* kept : {u"\"m_sName\":\"user\"", u"\"m_sName\":\"pass\"", u"\"bActuallyFill\":false"})
        EXPECT_NE(dryRun.Find(kept), -1) << RecordingLater::U8(kept);
    ExpectLoginTabFilled();
}

TEST_F(GoFillBindingTest, AForeignTabsReportsAreIgnoredAndTheLoginTabIsStillFilled)
{
    OpenForeignTab();
    Advance(1000ms);
    Sent();
    m_foreign->ClearCalls();
    AssertCapture traces;
    struct Step
    {
        const char16_t* name;
        const char16_t* data;
    };
    // Unasked, then after its own "GoFill0" (of its own address), then the
    // fill and submit reports, then a malformed report.
    const Step steps[] = {{u"GoFill1", kStrongDryRun},
                          {u"GoFill0", u"{\"tree_size\":3}"},
                          {u"GoFill1", kStrongDryRun},
                          {u"GoFill2", u"{\"m_frc\":7,\"submitted\":true}"},
                          {u"FillFormsInFrame", u"{\"m_frc\":7,\"submitted\":true}"},
                          {u"GoFill1", u"{\"m_frc\":"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(RecordingLater::U8(s.name));
        Deliver(u"b2", u"b2", s.name, s.data);
        EXPECT_TRUE(m_foreign->Calls().empty());
        EXPECT_TRUE(GoFillRequest().fill);
    }
    EXPECT_TRUE(traces.Seen().find(u"GoFill: GoFill1 ignored") != std::u16string::npos);
    EXPECT_FALSE(Carries(traces.Seen()));
    EXPECT_EQ(traces.Seen().find(u"other.test"), std::u16string::npos);

    DryRunInLoginTab();
    // Once the login's tab has the dry run, the foreign tab still cannot answer it.
    Deliver(u"b2", u"b2", u"GoFill1", kStrongDryRun);
    EXPECT_TRUE(m_foreign->Calls().empty());
    EXPECT_TRUE(Sent().empty());
    ExpectLoginTabFilled();
    EXPECT_FALSE(Carries(Received(*m_foreign)));
}

TEST_F(GoFillBindingTest, AForeignSubframeOfTheLoginTabGetsNothing)
{
    DryRunInLoginTab();
    ASSERT_TRUE(m_controller.addFrame(u"b1", u"f1", false, CStringW(u"https://other.test/frame"),
                                      CStringW(u"complete"), m_subframe));
    Advance(1000ms);
    Sent();
    m_subframe->ClearCalls();
    Deliver(u"b1", u"f1", u"GoFill0", u"{\"tree_size\":3}");
    Deliver(u"b1", u"f1", u"GoFill1", kStrongDryRun);
    Deliver(u"b1", u"f1", u"GoFill2", u"{\"m_frc\":7,\"submitted\":true}");
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(Carries(Received(*m_subframe)));
    EXPECT_TRUE(GoFillRequest().fill);
    ExpectLoginTabFilled();
    EXPECT_FALSE(Carries(Received(*m_subframe)));
}

TEST_F(GoFillBindingTest, AFrameNeverRegisteredCannotAnswerForTheTopFrame)
{
    // The top frame has the dry run; an iframe the connector never
    // registered reports as if it were its answer, then its fill report.
    DryRunInLoginTab();
    AssertCapture traces;
    Deliver(u"b1", u"f9", u"GoFill1", kStrongDryRun);
    EXPECT_TRUE(Sent().empty());
    Deliver(u"b1", u"f9", u"GoFill2", u"{\"m_frc\":7,\"submitted\":true}");
    EXPECT_TRUE(GoFillRequest().fill);
    EXPECT_NE(traces.Seen().find(u"GoFill2 of an unknown frame dropped"), std::u16string::npos);
    EXPECT_FALSE(Carries(traces.Seen()));
    EXPECT_EQ(traces.Seen().find(u"m_frc"), std::u16string::npos);
    ExpectLoginTabFilled();
}

TEST_F(GoFillBindingTest, AnAnswerOfALaterDocumentOrAnotherSiteIsIgnored)
{
    struct Case
    {
        const char16_t* moveTo;
        const char16_t* what;
    };
    // A reload of the same page is a new document; the site it moved to
    // must be the request's.
    const Case cases[] = {{u"https://login.example/signin", u"a later document of the same page"},
                          {u"https://other.test/", u"a document of another site"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(RecordingLater::U8(c.what));
        m_controller.removeAllBrowsers();
        g_Settings.SetGoFillGlobal(1, 1, 0, u"https://login.example/");
        DryRunInLoginTab();
        m_controller.updateFrame(u"b1", u"b1", CStringW(c.moveTo), CStringW(u"loading"));
        m_controller.updateFrame(u"b1", u"b1", CStringW(c.moveTo), CStringW(u"complete"));
        Advance(1000ms);
        Sent();
        Message(u"GoFill1", kStrongDryRun);
        const std::vector<std::string> after = Sent();
        EXPECT_TRUE(after.empty()) << (after.empty() ? "" : after[0]);
        EXPECT_TRUE(GoFillRequest().fill);
    }
    // The page of the later document binds the fill anew with its own "GoFill0".
    m_controller.updateFrame(u"b1", u"b1", CStringW(u"https://login.example/signin"), CStringW(u"loading"));
    m_controller.updateFrame(u"b1", u"b1", CStringW(u"https://login.example/signin"), CStringW(u"complete"));
    Advance(1000ms);
    Sent();
    Message(u"GoFill0", u"{\"tree_size\":3}");
    ASSERT_EQ(Sent(), std::vector<std::string>{"GoFill1"});
    ExpectLoginTabFilled();
}

TEST_F(GoFillBindingTest, ARequestReplacedSinceTheDryRunIsNotAnswered)
{
    DryRunInLoginTab();
    // Another program runs another login of the same site.
    const CQvObjectName other = Write(u"second", Login(u"https://login.example/"));
    Refresh();
    g_Settings.SetCurrentName(other);
    g_Settings.SetGoFillGlobal(1, 1, 0, u"https://login.example/");
    Message(u"GoFill1", kStrongDryRun);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(GoFillRequest().fill);
    // The bound frame's own malformed report still ends its request.
    Message(u"GoFill0", u"{\"tree_size\":3}");
    ASSERT_EQ(Sent(), std::vector<std::string>{"GoFill1"});
    Message(u"GoFill1", u"{\"m_frc\":");
    EXPECT_FALSE(GoFillRequest().fill);
}

TEST_F(GoFillBindingTest, ALoginRunAgainIsNotAnsweredByTheDryRunOfItsEarlierRun)
{
    // The user runs the same login of the same site again before the page
    // answered: the answer to the earlier run's dry run is not the new
    // request's, though login and address are the same.
    DryRunInLoginTab();
    AssertCapture traces;
    g_Settings.SetCurrentName(m_name);
    g_Settings.SetGoFillGlobal(1, 1, 0, u"https://login.example/");
    Message(u"GoFill1", kStrongDryRun);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(GoFillRequest().fill);
    EXPECT_NE(traces.Seen().find(u"GoFill1 ignored (another request)"), std::u16string::npos);
    // The page's next "GoFill0" binds the new request, which is then filled.
    Message(u"GoFill0", u"{\"tree_size\":3}");
    ASSERT_EQ(Sent(), std::vector<std::string>{"GoFill1"});
    ExpectLoginTabFilled();
}

TEST_F(GoFillBindingTest, ALoginRunAgainByAnotherProgramIsNotAnsweredByTheEarlierDryRun)
{
    // The menu-bar program makes the same request again (same login, same
    // address) through the shared block: a process of its own, with no
    // count of this one's requests. The segment is the case's own.
    MacSharedMemory::sharedInstance().connectSharedData();
    struct Disconnect
    {
        ~Disconnect() { MacSharedMemory::sharedInstance().disconnectSharedData(); }
    } disconnect;
    ASSERT_TRUE(QvIsSharedDataAttached());
    g_Settings.SetCurrentName(m_name);
    g_Settings.SetGoFillGlobal(1, 1, 0, u"https://login.example/");
    DryRunInLoginTab();
    AssertCapture traces;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QvSetGoFillGlobal(1, 1, 0, u"https://login.example/", true);
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Message(u"GoFill1", kStrongDryRun);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(GoFillRequest().fill);
    EXPECT_NE(traces.Seen().find(u"GoFill1 ignored (another request)"), std::u16string::npos);
    Message(u"GoFill0", u"{\"tree_size\":3}");
    ASSERT_EQ(Sent(), std::vector<std::string>{"GoFill1"});
    ExpectLoginTabFilled();
}

TEST_F(GoFillBindingTest, OnlyTheBoundFrameEndsTheRequestEarly)
{
    // Once the dry run went to the login's tab, a click or an error of any
    // other frame (a foreign sub-frame, a second frame of the same site,
    // another tab) leaves the request to that tab.
    DryRunInLoginTab();
    ASSERT_TRUE(m_controller.addFrame(u"b1", u"f1", false, CStringW(u"https://other.test/frame"),
                                      CStringW(u"complete"), m_subframe));
    ASSERT_TRUE(m_controller.addFrame(u"b1", u"f2", false, CStringW(u"https://login.example/inner"),
                                      CStringW(u"complete"), m_subframe));
    OpenForeignTab();
    struct Case
    {
        const char16_t* browser;
        const char16_t* frame;
        const char16_t* name;
        const char16_t* data;
    };
    const Case cases[] = {
        {u"b1", u"f1", u"Clicked", nullptr},          {u"b1", u"f1", u"Pressed", u"{}"},
        {u"b1", u"f1", u"PickupObject", nullptr},     {u"b1", u"f1", u"GoFill0", u"[1,"},
        {u"b1", u"f1", u"AutoSave", u"{"},            {u"b1", u"f2", u"Clicked", nullptr},
        {u"b1", u"f2", u"GoFill0", u"[1,"}, {u"b2", u"b2", u"GetValueByID", u"{\"value\":"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(RecordingLater::U8(c.frame) + " " + RecordingLater::U8(c.name));
        AssertCapture traces;
        Deliver(c.browser, c.frame, c.name, c.data);
        EXPECT_TRUE(GoFillRequest().fill);
        EXPECT_NE(traces.Seen().find(u"does not end the request"), std::u16string::npos);
    }
    Sent();
    ExpectLoginTabFilled();

    // The bound frame's own click does end it.
    g_Settings.SetGoFillGlobal(1, 1, 0, u"https://login.example/");
    m_controller.removeAllBrowsers();
    DryRunInLoginTab();
    Message(u"Clicked");
    EXPECT_FALSE(GoFillRequest().fill);
}

TEST_F(GoFillBindingTest, AForeignReportShowsNoLoginTip)
{
    CPasscard login = Login(u"https://login.example/");
    login.AddField(u"LoginTip$", u"Use the blue button", QvFieldText, 0);
    g_Settings.SetCurrentName(Write(u"tipped", login));
    Refresh();
    OpenForeignTab();
    Advance(1000ms);
    Deliver(u"b2", u"b2", u"GoFill1", kStrongDryRun);
    EXPECT_TRUE(m_later.Lines("tip").empty());
    EXPECT_FALSE(Carries(Received(*m_foreign)));
    EXPECT_EQ(Received(*m_foreign).find(u"blue button"), std::u16string::npos);
    // The login's own page gets its tip after its dry run.
    DryRunInLoginTab();
    Message(u"GoFill1", kStrongDryRun);
    EXPECT_EQ(m_later.Lines("tip"), std::vector<std::string>{"tip tipped"});
}

TEST_F(GoFillBindingTest, ReportsOfTheBoundFrameAndOfTheFillDriverOnTheSiteEndTheRequest)
{
    struct Case
    {
        const char16_t* name;
        const char16_t* data;
        bool dryRunFirst;
        const char16_t* reported;
    };
    const Case cases[] = {
        {u"GoFill1", u"{\"m_frc\":5}", true, nullptr},
        {u"GoFill2", u"{\"m_frc\":5}", true, u"bHaveAll"},
        {u"GoFill2", nullptr, true, u"FALSE"},
        // The fill driver's report of a page of the request's site, with no dry run sent.
        {u"FillFormsInFrame", u"{\"m_frc\":3}", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(RecordingLater::U8(c.name));
        m_controller.removeAllBrowsers();
        g_Settings.SetGoFillGlobal(1, 1, 0, u"https://login.example/");
        if (c.dryRunFirst) {
            DryRunInLoginTab();
        } else {
            OpenTab(u"https://login.example/signin");
            Advance(1000ms);
        }
        AssertCapture asserts;
        Message(c.name, c.data);
        EXPECT_FALSE(GoFillRequest().fill);
        if (c.reported)
            EXPECT_TRUE(asserts.Mentions(c.reported));
        else
            EXPECT_EQ(asserts.Count(), 0);
    }
}

} // namespace
