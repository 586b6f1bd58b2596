// Automatic filling over an in-memory page whose synchronous host says the
// tab is active: the decision between the page's logins and the identity,
// the blocking bits, the policies' forced fills, the dry-run scores and the
// maker's own pages.
#include "QvAutoFill.h"

#include <gtest/gtest.h>

#include <map>

#include "FrameManager.h"
#include "PageModelLater_fixture.h"
#include "QVSettingsMatch_fixture.h"
#include "QvPasscardMatch.h"
#include "qv-options.h"
#include "support/InMemoryPage.h"
#include "support/RecordingScript.h"
#include "zot-path.h"

namespace {

using kvtest::RecordingLater;

/** What a dry run of an item places on the page. */
struct DryRun
{
    int frc = 7;
    int name = 2;
    int passwords = 1;
};

/** The form filler's own fill over the page's elements, scripted per item. */
class ScriptedFiller : public IQvFormFillerService
{
public:
    void FindSubmitButton(IHTMLDocument2*, IWebBrowserApp*, QvBrowserWindow*, const CSubmitFormInfo&,
                          const CFilledFormList&, bool, CQvClickButtonCoords& coords) override
    {
        coords.m_nSubmitButtonsFound = m_bSubmitFound ? 1 : 0;
        coords.m_enResult = m_bSubmitFound ? 0 : 1;
    }
    void ClickSubmitButton(CQvClickButtonCoords&) override {}
    void FillDocument(CFormFillerData& filler, IHTMLDocument2*, bool actuallyFill, bool, bool) override
    {
        std::string who = "identity";
        if (filler.m_pPasscard) {
            CStringW user;
            filler.m_pPasscard->Filling(u"user", 0, QvFieldText, user);
            who = RecordingLater::U8(user);
        }
        m_log.push_back((actuallyFill ? "fill " : "dry ") + who);
        const DryRun run = m_runs.count(who) ? m_runs[who] : DryRun{2, 0, 0};
        filler.m_frc = run.frc;
        filler.m_nFieldsFilled_name = run.name;
        filler.m_nFieldsFilled_namenotvalue = run.name;
        filler.m_nFieldsFilled_passwords = run.passwords;
        m_stopAfter = filler.m_nStopAfterMatchingFields;
    }
    int CanFillAllIn(const CPasscard&, const CPasscard&, int&, int&, int&, int&, int&) override { return 0; }

    std::map<std::string, DryRun> m_runs;
    std::vector<std::string> m_log;
    bool m_bSubmitFound = true;
    int m_stopAfter = -1;
};

class AutoFillTest : public kvtest::QVSettingsMatchTest
{
protected:
    void SetUp() override
    {
        QVSettingsMatchTest::SetUp();
        QvSetConnectorKind(QV_CONNECTOR_FIREFOX);
        m_before = QvSetFormFillerService(&m_filler);
        // The synchronous script searches the stored submit control.
        m_js->SetHandler([this](const CStringW& method, const std::vector<QvScriptValue>&) {
            if (method == u"FindSubmitButton")
                return QvScriptValue::Text(m_filler.m_bSubmitFound ? u"{\"m_nSubmitButtonsFound\":1,\"m_enResult\":0}"
                                                                   : u"{\"m_nSubmitButtonsFound\":0,\"m_enResult\":1}");
            return QvScriptValue();
        });
    }
    void TearDown() override
    {
        m_set.Release();
        QvRemoveThreadFrameSets();
        QvSetFormFillerService(m_before);
        QvSetConnectorKind(QV_CONNECTOR_NONE);
        QVSettingsMatchTest::TearDown();
    }

    void SetOptions(const std::vector<std::pair<const char*, int>>& values)
    {
        CQvDataOptions options;
        options.SetValue("[OPTIONS]", "AutoFillEnable", 1);
        for (const auto& [key, value] : values)
            options.SetValue("[OPTIONS]", key, value);
        CStringW err;
        ASSERT_TRUE(QvStoreOptionsToFile(ZotConcatFilePath(m_folder, u"options.qvo"), options, err));
        Refresh();
    }
    static CPasscard User(const CStringW& address, const CStringW& user)
    {
        CPasscard pc;
        pc.m_sMatchURL = pc.m_sGotoURL = address;
        pc.AddField(u"user", user, QvFieldText, 0);
        pc.AddField(u"pass", u"secret", QvFieldPassword, 0);
        return pc;
    }
    void WriteIdentity()
    {
        CStringW err;
        ASSERT_TRUE(CIdentity::InitIntellect(err));
        CQVSettings::CQVIdentity id;
        id.SetName(CQvObjectName(u"Me", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF), m_folder);
        id.SetCountry(u"United States");
        ASSERT_TRUE(id.LoadIntellectFromResources(true, err));
        ASSERT_TRUE(id.StoreIdentity(false, err));
        Refresh();
    }
    /** Opens the page in a tab of its own; returns its top frame. */
    CFrameData* Open(const CStringW& url, bool active = true)
    {
        m_set.Release();
        QvRemoveThreadFrameSets();
        m_page = std::make_unique<kvtest::InMemoryPage>();
        EXPECT_EQ(m_page->AddFrame(url, "<html><body><form><input name='user'/></form></body></html>"), 0);
        m_page->SetPageScript(m_js, kvtest::PageScriptHost::kSynchronous);
        if (active)
            m_page->SetActiveTab(true);
        if (!QvFindCreateFrameSet(m_page->Browser(), m_set))
            return nullptr;
        m_set->UpdateFramesTree();
        CFrameData* top = m_set->FirstTopFrame();
        if (top)
            top->m_NavigateUpdateTimer.Stop();
        return top;
    }
    int Run(CFrameData* frame, bool withoutAsking, int visible = 3, int passwords = 1, bool interactive = false)
    {
        m_filler.m_log.clear();
        m_later.m_log.clear();
        return frame->AutoFill(true, true, withoutAsking, false, false, m_page->Document(), interactive, visible, 0,
                               passwords, frame->m_sUrl);
    }

    ScriptedFiller m_filler;
    RecordingLater m_later;
    CRefCountingPtr<kvtest::RecordingScript> m_js{new kvtest::RecordingScript};
    std::unique_ptr<kvtest::InMemoryPage> m_page;
    CRefCountingPtr<CFrameSet> m_set;

private:
    IQvFormFillerService* m_before = nullptr;
};

TEST_F(AutoFillTest, ChoosesBetweenThePagesLoginsAndTheIdentity)
{
    WriteIdentity();
    Write(u"bank", User(u"https://login.example/", u"alice"));
    struct Case
    {
        const char* what;
        DryRun login, identity;
        bool withoutAsking;
        int passwords;
        std::vector<std::pair<const char*, int>> options;
        int result;
        std::vector<std::string> fills;
        const char* dialogue; // expected dialogue line, or null
    };
    const Case cases[] = {
        {"the identity places more named fields and the login no password: identity",
         {7, 2, 0}, {7, 5, 0}, true, 1, {}, 7, {"fill identity"}, nullptr},
        {"a login that places a password wins", {7, 2, 1}, {5, 5, 0}, true, 1, {}, 7, {"fill alice"}, nullptr},
        {"asking: the dialogue is offered", {7, 2, 1}, {5, 5, 0}, false, 1, {}, 7, {},
         "autofill dialogue 011 https://login.example/"},
        {"an identity placing 3 of threshold 4 does not fit", {2, 0, 0}, {5, 3, 0}, true, 1, {}, 4, {}, nullptr},
        {"passwords only: a page without one is not filled with a login", {7, 2, 1}, {2, 0, 0}, true, 0, {}, 4, {},
         nullptr},
        {"passwords only off: it is", {7, 2, 1}, {2, 0, 0}, true, 0, {{"AutoFillOnlyIfPasswords", 0}}, 7,
         {"fill alice"}, nullptr},
        {"logins held back by the sources option", {7, 2, 1}, {2, 0, 0}, true, 1, {{"AutoFillFromIdentityOrPasscard", 2}},
         4, {}, nullptr},
        {"identities not tried by the sources option", {7, 2, 0}, {5, 5, 0}, true, 1,
         {{"AutoFillFromIdentityOrPasscard", 1}}, 7, {"fill alice"}, nullptr},
        {"automatic filling off", {7, 2, 1}, {5, 5, 0}, true, 1, {{"AutoFillEnable", 0}}, 4, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetOptions(c.options);
        m_filler.m_runs = {{"alice", c.login}, {"identity", c.identity}};
        CFrameData* frame = Open(u"https://login.example/");
        ASSERT_TRUE(frame);
        EXPECT_EQ(Run(frame, c.withoutAsking, 6, c.passwords), c.result);
        std::vector<std::string> fills;
        for (const std::string& line : m_filler.m_log)
            if (line.rfind("fill ", 0) == 0)
                fills.push_back(line);
        EXPECT_EQ(fills, c.fills);
        EXPECT_EQ(m_later.Lines("autofill"),
                  c.dialogue ? std::vector<std::string>{c.dialogue} : std::vector<std::string>{});
    }
}

TEST_F(AutoFillTest, EarlyAnswersComeBeforeAnyDryRun)
{
    Write(u"bank", User(u"https://login.example/", u"alice"));
    CPasscard blocked = User(u"https://login.example/", u"bob");
    blocked.AddSpecialField(u"-NoAutoFill-", u"1", QvFieldText, 0);
    SetOptions({});
    m_filler.m_runs = {{"alice", {7, 2, 1}}};
    CFrameData* frame = Open(u"https://login.example/");
    ASSERT_TRUE(frame);
    // Filling without asking waits until the page is complete.
    EXPECT_EQ(Run(frame, true, 3, 1, true), 1);
    EXPECT_TRUE(m_filler.m_log.empty());
    // A tab that does not say it is active is never filled.
    frame = Open(u"https://login.example/", false);
    EXPECT_EQ(Run(frame, true), 0);
    EXPECT_TRUE(m_filler.m_log.empty());
    // A login that forbids automatic filling here gives 3, however well the others fit.
    Write(u"blocked", blocked);
    Refresh();
    frame = Open(u"https://login.example/");
    EXPECT_EQ(Run(frame, true), 3);
    EXPECT_EQ(std::count(m_filler.m_log.begin(), m_filler.m_log.end(), "fill alice"), 0);
}

TEST_F(AutoFillTest, AnIdentityIsTriedOnlyOnPagesOfASensibleSize)
{
    WriteIdentity();
    SetOptions({});
    m_filler.m_runs = {{"identity", {5, 5, 0}}};
    struct Case
    {
        int visible;
        bool tried;
    };
    for (const Case c : {Case{0, false}, Case{3, false}, Case{4, true}, Case{499, true}, Case{500, false}}) {
        SCOPED_TRACE(c.visible);
        CFrameData* frame = Open(u"https://shop.example/");
        ASSERT_TRUE(frame);
        Run(frame, false, c.visible);
        EXPECT_EQ(std::count(m_filler.m_log.begin(), m_filler.m_log.end(), "dry identity"), c.tried ? 1 : 0);
        if (c.tried) {
            EXPECT_EQ(m_filler.m_stopAfter, 4); // the threshold is the dry run's stop-after count
        }
    }
}

TEST_F(AutoFillTest, DryRunScoresAndTheirCap)
{
    Write(u"bank", User(u"https://login.example/", u"alice"));
    CPasscard withControl = User(u"https://login.example/", u"carol");
    CSubmitFormInfo control;
    control.m_sButtonKey = u"sign in";
    withControl.SetButtonToClick(control);
    Refresh();
    CFrameData* frame = Open(u"https://login.example/");
    ASSERT_TRUE(frame);
    struct Case
    {
        const char* what;
        CPasscard login;
        int frc;
        bool checkSubmit, found;
        int score;
    };
    const Case cases[] = {
        {"below 5 does not fit", User(u"https://login.example/", u"alice"), 4, false, true, 0},
        {"exactly 5 fits partly", User(u"https://login.example/", u"alice"), 5, false, true, 3},
        {"complete", User(u"https://login.example/", u"alice"), 7, false, true, 2},
        {"stored control found", withControl, 6, true, true, 2},
        {"stored control missing", withControl, 7, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPasscard login = c.login;
        login.m_bLoaded = login.m_bValuesLoaded = 1;
        m_filler.m_runs = {{RecordingLater::U8(c.what), {}}};
        CStringW user;
        login.Filling(u"user", 0, QvFieldText, user);
        m_filler.m_runs = {{RecordingLater::U8(user), {c.frc, 1, 1}}};
        m_filler.m_bSubmitFound = c.found;
        int nameNotValue = 0, name = 0, passwords = 0, unfilled = 0;
        EXPECT_EQ(QvTryFillFromPasscard(m_page->Document(), login, false, true, c.checkSubmit, true, nameNotValue,
                                        name, passwords, unfilled),
                  c.score);
    }
    // The ranking caps 3 at 2 unless it ranks candidates only.
    m_filler.m_runs = {{"alice", {5, 1, 1}}};
    for (bool candidatesOnly : {false, true}) {
        CPasscardMatchList list;
        int a = 0, b = 0, c = 0, blocking = 0, also = 0;
        bool locked = false;
        CQvObjectNameArray candidates;
        candidates.Add(CQvObjectName(u"bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
        EXPECT_EQ(QvFindPasscardToFill(m_page->Document(), list, false, false, false, true, true, candidatesOnly,
                                       &candidates, a, b, c, blocking, also, locked),
                  candidatesOnly ? 3 : 2);
        ASSERT_EQ(list.GetCount(), 1u);
        EXPECT_EQ(list.GetHead().m_nRank, candidatesOnly ? 3 : 2);
        EXPECT_EQ(also, 1);
        EXPECT_EQ(b, 1);
    }
}

TEST_F(AutoFillTest, TheMakersOwnPagesKeepAutomaticFunctionsOnlyOnLoginPages)
{
    struct Case
    {
        const char16_t* url;
        bool disabled;
    };
    const Case cases[] = {
        {u"https://www.kelvanor.example/account/login", false},
        {u"https://www.kelvanor.example/account/login/?next=%2F", false},
        {u"https://www.kelvanor.example/account/login#top", false},
        {u"https://www.kelvanor.example/account/LOGIN", true},
        {u"https://www.kelvanor.example/account/settings", true},
        {u"https://www.kelvanor.example/account/settings?to=/x", true},
        {u"https://other.example/settings", false},
    };
    SetOptions({});
    for (const Case& c : cases) {
        SCOPED_TRACE(RecordingLater::U8(c.url));
        CFrameData* frame = Open(c.url);
        ASSERT_TRUE(frame);
        frame->m_sUrl = c.url;
        EXPECT_EQ(frame->AreAutoFunctionsDisabled(), c.disabled);
    }
    CRefCountingPtr<CFrameData> lone(new CFrameData(nullptr, nullptr, false));
    lone->m_sUrl = u"https://www.kelvanor.example/account/settings";
    EXPECT_FALSE(lone->AreAutoFunctionsDisabled());
}

} // namespace
