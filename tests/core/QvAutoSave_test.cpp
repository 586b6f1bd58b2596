// The capture of submitted logins (offers, new accounts, password changes,
// blocking logins), the save driver's runs over the page script, and the
// browser-window functions.
#include "QvAutoSave.h"

#include <gtest/gtest.h>

#include <functional>

#include "GoFillWorld_fixture.h"
#include "QvBrowserWindow.h"
#include "QvPasscardMatch.h"
#include "QvSaveDriver.h"
#include "qv-options.h"
#include "support/AssertCapture.h"
#include "support/InMemoryPage.h"
#include "zot-path.h"

namespace {

using kvtest::RecordingLater;

std::string Utf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

// The comparison of a capture with a stored login, by field name and value
// (the stored "User ID$" and "Password$" stand for the first text and password).
class ComparingFiller : public IQvFormFillerService
{
public:
    void FindSubmitButton(IHTMLDocument2*, IWebBrowserApp*, QvBrowserWindow*, const CSubmitFormInfo&,
                          const CFilledFormList&, bool, CQvClickButtonCoords&) override
    {
    }
    void ClickSubmitButton(CQvClickButtonCoords&) override {}
    void FillDocument(CFormFillerData&, IHTMLDocument2*, bool, bool, bool) override {}
    int CanFillAllIn(const CPasscard& stored, const CPasscard& captured, int& changed, int& matched,
                     int& matchedPasswords, int& changedPasswords, int& unmatched) override
    {
        changed = matched = matchedPasswords = changedPasswords = unmatched = 0;
        for (POSITION pos = captured.m_lFields.GetHeadPosition(); pos;) {
            const CPasscard::CField& field = captured.m_lFields.GetNext(pos);
            const bool password = field.m_field_type == QvFieldPassword;
            CStringW value;
            if (!stored.Filling(field.m_sName, 0, QvFieldType(field.m_field_type), value)) {
                ++unmatched;
                continue;
            }
            ++matched;
            matchedPasswords += password;
            if (value != field.m_sValue) {
                ++changed;
                changedPasswords += password;
            }
        }
        if (matched == 0)
            return 0;
        return unmatched ? 1 : changed ? 2 : 3;
    }
};

class AutoSaveTest : public kvtest::GoFillWorldTest
{
protected:
    void SetUp() override
    {
        GoFillWorldTest::SetUp();
        m_before = QvSetFormFillerService(&m_filler);
    }
    void TearDown() override
    {
        QvSetFormFillerService(m_before);
        GoFillWorldTest::TearDown();
    }
    void SetOptions(const std::vector<std::pair<const char*, int>>& values)
    {
        CQvDataOptions options;
        for (const auto& [key, value] : values)
            options.SetValue("[OPTIONS]", key, value);
        CStringW err;
        ASSERT_TRUE(QvStoreOptionsToFile(ZotConcatFilePath(m_folder, u"options.qvo"), options, err));
        Refresh();
    }
    /** A submitted form: (name, value, type) fields with the script's counters. */
    static CPasscard Captured(std::initializer_list<std::tuple<const char16_t*, const char16_t*, QvFieldType>> fields)
    {
        CPasscard pc;
        pc.m_sMatchURL = pc.m_sGotoURL = u"https://login.example/";
        for (const auto& [name, value, type] : fields) {
            pc.AddField(name, value, type, 0);
            if (type == QvFieldPassword) {
                ++pc.m_nPasswordFields;
                pc.m_nNonemptyPasswordFields += CStringW(value).IsEmpty() ? 0 : 1;
            } else {
                ++pc.m_nNonemptyTextFields;
                ++pc.m_nChangedTextFields;
            }
        }
        return pc;
    }
    /** Leaves the capture pending on the tab and runs the offer; the bars shown. */
    std::vector<CSavePassDlgData> Offer(const CPasscard& captured, bool forced = false)
    {
        CRefCountingPtr<CFrameSet> set = FrameSet();
        set->m_CapturedPasscard = captured;
        set->m_bCapturePending = true;
        set->m_bForcedSave = forced;
        set->m_sCapturedTitle = u"Sign in";
        m_sink.m_saved.clear();
        QvAutoSave(set);
        EXPECT_FALSE(set->m_bCapturePending);
        EXPECT_FALSE(set->m_bForcedSave);
        return m_sink.m_saved;
    }

    ComparingFiller m_filler;

private:
    IQvFormFillerService* m_before = nullptr;
};

TEST_F(AutoSaveTest, OffersNewLoginsAndNotWhatIsAlreadyStored)
{
    CPasscard blocked;
    blocked.m_sMatchURL = blocked.m_sGotoURL = u"https://blocked.example/";
    blocked.SetBlocking(4);
    Write(u"site", Login(u"https://login.example/"));
    Write(u"blocked", blocked);
    Refresh();
    OpenTab(u"https://login.example/");
    struct Case
    {
        const char* what;
        CPasscard captured;
        bool forced;
        bool offered;
        bool complete;
    };
    CPasscard atBlocked = Captured({{u"user", u"zed", QvFieldText}, {u"pass", u"pw", QvFieldPassword}});
    atBlocked.m_sMatchURL = u"https://blocked.example/";
    const Case cases[] = {
        {"a new user", Captured({{u"user", u"bob", QvFieldText}, {u"pass", u"pw", QvFieldPassword}}), false, true,
         false},
        {"no password typed", Captured({{u"user", u"bob", QvFieldText}, {u"pass", u"", QvFieldPassword}}), false,
         false, false},
        {"the stored login's values", Captured({{u"user", u"alice", QvFieldText}, {u"pass", u"secret", QvFieldPassword}}),
         false, false, true},
        {"the stored login's values, forced",
         Captured({{u"user", u"alice", QvFieldText}, {u"pass", u"secret", QvFieldPassword}}), true, true, true},
        {"a site blocked for saving", atBlocked, false, false, false},
        {"a site blocked for saving, forced", atBlocked, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<CSavePassDlgData> bars = Offer(c.captured, c.forced);
        ASSERT_EQ(bars.size(), c.offered ? 1u : 0u);
        if (!c.offered)
            continue;
        EXPECT_EQ(bars[0].m_nKind, c.forced ? 2 : 0);
        EXPECT_EQ(bars[0].m_sItemName, u"Sign in");
        EXPECT_EQ(bars[0].m_bCompleteMatchFound != 0, c.complete);
        if (c.complete) {
            EXPECT_EQ(bars[0].m_sCompleteMatchName, u"site");
        }
    }
    // "-NoAutoSave-" in the blocked login is what stops it.
    EXPECT_EQ(blocked.GetBlocking() & 4, 4);
}

TEST_F(AutoSaveTest, RecognisesSignUpFormsAndPasswordChanges)
{
    Write(u"site", Login(u"https://login.example/"));
    Refresh();
    OpenTab(u"https://login.example/");
    // A sign-up form with the new password typed twice.
    std::vector<CSavePassDlgData> bars = Offer(Captured({{u"email", u"bob@mail.example", QvFieldText},
                                                         {u"city", u"", QvFieldText},
                                                         {u"user", u"bob", QvFieldText},
                                                         {u"pass", u"n3w", QvFieldPassword},
                                                         {u"pass2", u"n3w", QvFieldPassword}}));
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_TRUE(bars[0].m_bNewAccount);
    CStringW note;
    ASSERT_TRUE(bars[0].m_NewAccountPasscard.GetNoteText(note));
    EXPECT_EQ(Utf8(note), "Account Creation Data:\nemail = bob@mail.example\n");
    EXPECT_TRUE(bars[0].m_NewAccountPasscard.IsNewAccount());
    EXPECT_TRUE(QvHasFieldNamed(bars[0].m_Passcard, u"LoginTip$"));

    // A change-password form: old (the stored one), new and confirmation.
    bars = Offer(Captured({{u"user", u"alice", QvFieldText},
                           {u"old", u"secret", QvFieldPassword},
                           {u"new", u"b3tter", QvFieldPassword},
                           {u"again", u"b3tter", QvFieldPassword}}));
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].m_sChangedPasscardName, u"site");
    EXPECT_TRUE(bars[0].m_bPasswordChanged);

    // Without the new-account feature a sign-up form is not offered.
    SetOptions({{"AutoSaveUseNewAccountFeature", 0}});
    bars = Offer(Captured({{u"user", u"bob", QvFieldText},
                           {u"pass", u"n3w", QvFieldPassword},
                           {u"pass2", u"n3w", QvFieldPassword}}));
    EXPECT_TRUE(bars.empty());
}

TEST_F(AutoSaveTest, ForcedSavesFollowTheirOptionsAndTheModalOption)
{
    OpenTab(u"https://login.example/");
    CRefCountingPtr<CFrameSet> set = FrameSet();
    CFrameData* top = TopFrame();
    ASSERT_TRUE(top);
    // A submit without any typed field: offered only when forced.
    struct Case
    {
        const char* what;
        int shiftEnter, altClick;
        bool pressKey;
        size_t bars;
    };
    const Case cases[] = {
        {"Shift+Enter with its option on", 1, 0, true, 1},
        {"Shift+Enter with its option off: an ordinary submit", 0, 1, true, 0},
        {"Alt+click with its option on", 0, 1, false, 1},
        {"Alt+click with its option off", 1, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetOptions({{"AutoSaveShiftEnterEnable", c.shiftEnter}, {"AutoSaveAltClickEnable", c.altClick}});
        m_sink.m_saved.clear();
        CStringW record = u"{\"m_sGotoURL\":\"https://login.example/\",\"m_sMatchURL\":\"https://login.example/\","
                          u"\"title\":\"T\",\"navigatedUrl\":\"\",\"favIconUrl\":\"\",\"m_bForcedSave\":1,"
                          u"\"m_bPressKey\":" +
                          CStringW(c.pressKey ? u"1" : u"0") + u",\"m_lFields\":[]}";
        Message(u"AutoSave", record);
        EXPECT_EQ(m_sink.m_saved.size(), c.bars);
    }
    // The modal option: a capture without a typed password is not offered.
    SetOptions({{"AutoSaveModal", 1}});
    EXPECT_TRUE(Offer(Captured({{u"user", u"bob", QvFieldText}, {u"pass", u"", QvFieldPassword}})).empty());
    EXPECT_EQ(Offer(Captured({{u"user", u"bob", QvFieldText}, {u"pass", u"pw", QvFieldPassword}})).size(), 1u);
}

TEST_F(AutoSaveTest, BlockingLoginsAreOnePerSite)
{
    auto blockingOf = [](const CStringW& name) {
        CLockingPtr<CQVSettings::CQVPasscard> item("test");
        CStringW err;
        if (!g_Settings.GetPasscard(item, err, CQvObjectName(name, QVTYPE_PASSCARD, 0x601), false, CStringW(), true) ||
            item.IsNull())
            return -1;
        return item->GetBlocking() & 7;
    };
    // Made twice for one site, once for filling and once for saving: flags 7.
    ASSERT_TRUE(QvCreateBlockingPasscard(u"https://www.example.com/login", true, false, nullptr));
    ASSERT_TRUE(QvCreateBlockingPasscard(u"https://shop.example.com/", false, true, nullptr));
    EXPECT_EQ(QvBlockingPasscardName(u"https://www.example.com/"), u"Example.com -Blocked-");
    EXPECT_EQ(blockingOf(u"Example.com -Blocked-"), 7);
    // Sites that share their name before the suffix each keep their own item.
    ASSERT_TRUE(QvCreateBlockingPasscard(u"https://example.org/", false, true, nullptr));
    ASSERT_TRUE(QvCreateBlockingPasscard(u"https://example.co.uk/", true, false, nullptr));
    EXPECT_EQ(blockingOf(u"Example.com -Blocked-"), 7);
    EXPECT_EQ(blockingOf(u"Example.org -Blocked-"), 4);
    EXPECT_EQ(blockingOf(u"Example.co.uk -Blocked-"), 3);
    CPasscardMatchList list;
    g_Settings.GetMatchingPasscards(u"https://www.example.com/", list, true, false, true, false, nullptr, false);
    EXPECT_EQ(list.GetCount(), 1u);

    // An item of the older name is extended only for its own site.
    CPasscard legacy;
    legacy.m_sMatchURL = legacy.m_sGotoURL = u"http://Sample.net";
    legacy.SetBlocking(4);
    Write(u"Sample -Blocked-", legacy, 0x601);
    Refresh();
    ASSERT_TRUE(QvCreateBlockingPasscard(u"https://sample.net/", true, false, nullptr));
    ASSERT_TRUE(QvCreateBlockingPasscard(u"https://sample.org/", true, false, nullptr));
    EXPECT_EQ(blockingOf(u"Sample -Blocked-"), 7);
    EXPECT_EQ(blockingOf(u"Sample.org -Blocked-"), 3);
    EXPECT_EQ(blockingOf(u"Sample.net -Blocked-"), -1);

    // Deleting reports its failure to the caller, after the error box.
    m_prompts.m_calls.clear();
    EXPECT_EQ(QvDeleteBlockingPasscard(CQvObjectName(u"Example.org -Blocked-", QVTYPE_PASSCARD, 0x601), CStringW(),
                                       nullptr),
              1);
    EXPECT_EQ(blockingOf(u"Example.org -Blocked-"), -1);
    EXPECT_TRUE(m_prompts.m_calls.empty());
    EXPECT_EQ(QvDeleteBlockingPasscard(CQvObjectName(u"../Nothing -Blocked-", QVTYPE_PASSCARD, 0x601), CStringW(),
                                       nullptr),
              0);
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(Utf8(m_prompts.m_calls[0].box.text).rfind("Error deleting Passcard '", 0), 0u);
}

// Creating and deleting a blocking login are one change each: the change
// scope around them is open while they run (the failure box of a delete is
// shown inside it) and its end takes the data's change mark, so that one
// synchronisation follows.
TEST_F(AutoSaveTest, BlockingLoginsChangeTheDataInsideOneChangeScope)
{
    struct BoxScope : CQvScriptedPrompts
    {
        int ErrorBox(const CQvBox& box, void* window) override
        {
            depths.push_back(g_Settings.GetSyncState().m_nLockCount);
            return CQvScriptedPrompts::ErrorBox(box, window);
        }
        std::vector<int32_t> depths;
    } prompts;
    IQvPromptService* const before = QvSetPromptService(&prompts);
    struct Case
    {
        const char* what;
        std::function<void()> run;
        std::vector<int32_t> boxDepths;
    };
    const Case cases[] = {
        {"create", [] { EXPECT_TRUE(QvCreateBlockingPasscard(u"https://www.example.com/", true, false, nullptr)); },
         {}},
        {"delete",
         [] {
             QvDeleteBlockingPasscard(CQvObjectName(u"Example.com -Blocked-", QVTYPE_PASSCARD, 0x601), CStringW(),
                                      nullptr);
         },
         {}},
        {"failed delete",
         [] {
             QvDeleteBlockingPasscard(CQvObjectName(u"../Nothing -Blocked-", QVTYPE_PASSCARD, 0x601), CStringW(),
                                      nullptr);
         },
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQvSyncState& state = g_Settings.GetSyncState();
        state.m_bSyncNeeded = false;
        state.m_eSyncLevel = QV_SYNC_LEVEL_2;
        prompts.depths.clear();
        c.run();
        EXPECT_EQ(prompts.depths, c.boxDepths);
        EXPECT_EQ(state.m_nLockCount, 0);
        EXPECT_FALSE(state.m_bSyncNeeded) << "the change mark was left outside any scope";
        EXPECT_EQ(state.m_eSyncLevel, QV_SYNC_LEVEL_0);
    }
    QvSetPromptService(before);
}

TEST_F(AutoSaveTest, TheSaveDriverShowsOneBarPerFrameWithValues)
{
    OpenTab(u"https://login.example/");
    ASSERT_TRUE(m_controller.addFrame(u"b1", u"f2", false, CStringW(u"https://login.example/frame"),
                                      CStringW(u"complete"), m_js));
    CRefCountingPtr<CFrameSet> set = FrameSet();
    auto frameMessage = [this](const char16_t* frame, const char16_t* name, const CStringW& data) {
        const CStringW n(name);
        m_controller.onMessage(u"b1", CStringW(frame), &n, data.IsEmpty() ? nullptr : &data);
    };
    auto form = [](const char16_t* title, const char16_t* value) {
        return CStringW(u"{\"m_sGotoURL\":\"https://login.example/\",\"m_sMatchURL\":\"https://login.example/\","
                        u"\"title\":\"") +
               title + u"\",\"m_lFields\":[{\"m_sName\":\"user\",\"m_sValue\":\"" + value +
               u"\",\"m_nOrderIndex\":0,\"m_field_type\":1,\"m_bDefaultValue\":0}]}";
    };
    // Two frames with entered values: the frames warning with "2", then two
    // bars in the order the frames were reported.
    Sent();
    ASSERT_TRUE(QvSavePasscardsInWindow(CQvComQIPtr<IWebBrowserApp>(QVMacWebBrowserApp::getInstance(m_tab)), false));
    EXPECT_EQ(Sent(), std::vector<std::string>{"SaveFormsInWindow"});
    QvSavePassArgs* run = set->m_pSaveArgs.get();
    ASSERT_TRUE(run);
    // A second request during the run starts no second run.
    ASSERT_TRUE(QvSavePasscardsInWindow(CQvComQIPtr<IWebBrowserApp>(QVMacWebBrowserApp::getInstance(m_tab)), false));
    EXPECT_EQ(set->m_pSaveArgs.get(), run);
    frameMessage(u"b1", u"SaveForms", form(u"Top", u"alice"));
    frameMessage(u"f2", u"SaveForms", form(u"Inner", u"bob"));
    EXPECT_EQ(run->m_saved.size(), 2u);
    EXPECT_EQ(run->m_aDocsEntered.size(), 2u);
    EXPECT_EQ(run->m_aDocsValues.size(), 2u);
    m_prompts.m_calls.clear();
    m_sink.m_saved.clear();
    frameMessage(u"b1", u"EndSaveForms", CStringW());
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(Utf8(m_prompts.m_calls[0].box.text),
              "There are 2 frames with filled forms on this web page. Forms from each frame will be saved to a "
              "separate Passcard");
    EXPECT_EQ(m_prompts.m_calls[0].level, 3);
    ASSERT_EQ(m_sink.m_saved.size(), 2u);
    EXPECT_EQ(m_sink.m_saved[0].m_sItemName, u"Top");
    EXPECT_EQ(m_sink.m_saved[1].m_sItemName, u"Inner");
    EXPECT_EQ(m_sink.m_saved[0].m_nKind, 1);
    EXPECT_FALSE(set->m_pSaveArgs);

    // No frame with a value: one bar for the top document, named by its address.
    ASSERT_TRUE(QvSavePasscardsInWindow(CQvComQIPtr<IWebBrowserApp>(QVMacWebBrowserApp::getInstance(m_tab)), false));
    frameMessage(u"b1", u"SaveForms", form(u"Top", u""));
    m_prompts.m_calls.clear();
    m_sink.m_saved.clear();
    frameMessage(u"b1", u"EndSaveForms", CStringW());
    EXPECT_TRUE(m_prompts.m_calls.empty());
    ASSERT_EQ(m_sink.m_saved.size(), 1u);
    EXPECT_EQ(m_sink.m_saved[0].m_Passcard.m_sMatchURL, u"https://login.example/");

    // Saving disabled by the administrator, or no browser: no run.
    m_prompts.m_calls.clear();
    EXPECT_FALSE(QvSavePasscardsInWindow(nullptr, false));
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(Utf8(m_prompts.m_calls[0].box.text), "No Web Browser found");
}

TEST_F(AutoSaveTest, BrowserWindowFunctions)
{
    QvBrowserWindow toolbar, child, plain;
    toolbar.className = u"ToolbarWindow";
    child.className = u"NSWindow";
    child.parent = &toolbar;
    plain.className = u"NSWindow";
    kvtest::WindowsEmbed embed;
    embed.m_windows = {&toolbar, &child};
    IQvBrowserEmbed* before = QvSetBrowserEmbed(&embed);
    // The live-window test answers from the connector's windows and never reads the pointer.
    bool large = true;
    EXPECT_TRUE(IsPointerAnObject(&child, &large));
    EXPECT_TRUE(large);
    EXPECT_FALSE(IsPointerAnObject(&plain, &large));
    EXPECT_FALSE(large);
    EXPECT_FALSE(IsPointerAnObject(reinterpret_cast<const void*>(uintptr_t(0x10)), &large));
    // Firefox: the toolbar window of a child window; Chrome: never a view.
    QvSetConnectorKind(QV_CONNECTOR_FIREFOX);
    EXPECT_EQ(GetBrowserWebView(&child, 0), &toolbar);
    EXPECT_EQ(GetBrowserWebView(&plain, 0), nullptr);
    EXPECT_EQ(GetBrowserWebView(nullptr, 0), nullptr);
    QvSetConnectorKind(QV_CONNECTOR_CHROME);
    EXPECT_EQ(GetBrowserWebView(&child, 0), nullptr);
    QvSetBrowserEmbed(before);
    // The stand-ins: nothing is exchanged, and Enter needs an element.
    kvtest::AssertCapture asserts;
    QVMacPressEnter(nullptr);
    EXPECT_TRUE(asserts.Mentions(u"FALSE"));
    swizzle("NSWindow", "close", "noSuchSelector");
    EXPECT_EQ(ProcessMessages(u"x"), 1);
    EXPECT_EQ(QvGetWndFromWB(nullptr), nullptr);
    // A removed tab has no top browser object.
    OpenTab(u"https://login.example/");
    CQvComQIPtr<IDispatch> document;
    ASSERT_TRUE(QvSucceeded(QVMacWebBrowserApp::getInstance(m_tab)->get_Document(&document)));
    CQvComQIPtr<IWebBrowserApp> wb;
    QvGetTopLevelWB(document, wb);
    EXPECT_EQ(static_cast<IWebBrowserApp*>(wb),
              static_cast<IWebBrowserApp*>(CQvComQIPtr<IWebBrowserApp>(QVMacWebBrowserApp::getInstance(m_tab))));
}

} // namespace

TEST(BrowserWindowPressEnter, PressesEnterThroughTheElementsDocument)
{
    kvtest::InMemoryPage page;
    ASSERT_EQ(page.AddFrame(u"https://login.example/",
                            "<html><body><form id='f'><input id='user' type='text'/></form></body></html>"),
              0);
    CQvClickButtonCoords found;
    found.m_bToEnter = true;
    found.m_pElement = page.ElementById(u"user");
    QVMacPressEnter(&found);
    std::vector<std::string> seen;
    for (const kvtest::PageEvent& e : page.Events())
        if (e.kind == kvtest::PageEvent::kEvent)
            seen.push_back(std::string(QvUnicodeToUtf8(e.name).GetString()) + ":" + std::to_string(e.keyCode) + "@" + e.element);
        else if (e.kind == kvtest::PageEvent::kEnter)
            seen.push_back("Enter@" + e.element);
    EXPECT_EQ(seen, (std::vector<std::string>{"onkeydown:13@#user", "Enter@#user", "onkeypress:13@#user",
                                              "onkeyup:13@#user"}));
    // A document that offers no event objects gets nothing, and that is reported.
    page.ClearEvents();
    page.Fail(u"document", "QueryInterface", kvtest::PageFault::kFail, IID_IHTMLDocument4);
    kvtest::AssertCapture asserts;
    QVMacPressEnter(&found);
    EXPECT_TRUE(asserts.Mentions(u"FALSE"));
    EXPECT_TRUE(page.Events().empty());
}
