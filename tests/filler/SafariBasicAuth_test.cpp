// The HTTP-authentication sheet's helper on a headless sheet built like the
// browser's, over a real data folder; the password prompt and the save bar
// are stand-ins that record what they were asked.

#include "SafariBasicAuth.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "MacResources.h"
#include "QvAutoSave.h"
#include "QvStringTable.h"
#include "core/QVSettingsFolder_fixture.h"
#include "filler/BasicAuthSheet.h"
#include "runloop/RunLoop.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

using namespace platform::ui;
using kvtest::BasicAuthSheet;

const CStringW kRequest = u"https://intranet.example:8443/reports/q1?x=1";
const CStringW kSite = u"https://intranet.example:8443";

struct RecordingServices : ISafariBasicAuthServices
{
    bool masterPasswordEntered = true;
    /** What the prompt answers, in order; cancelled once they run out. */
    std::vector<CStringW> answers;
    std::vector<Window*> promptParents;
    std::vector<CStringW> promptNames;
    std::vector<CSavePassDlgData> offers;
    std::vector<Window*> offerWindows;

    bool IsMasterPasswordEntered() override { return masterPasswordEntered; }
    bool AskItemPassword(Window* parent, const CQvObjectName& name, CStringW& typed) override
    {
        promptParents.push_back(parent);
        promptNames.push_back(name.m_sName);
        if (answers.empty())
            return false;
        typed = answers.front();
        answers.erase(answers.begin());
        return true;
    }
    void ShowAutosave(const CSavePassDlgData& data, Window& window) override
    {
        offers.push_back(data);
        offerWindows.push_back(&window);
    }
};

/** The modal delegate of a sheet: records each didEnd it gets. */
struct DelegateRecorder : Responder
{
    struct End
    {
        Window* sheet;
        long code;
        void* context;
    };
    std::vector<End> ends;
    DelegateRecorder()
    {
        SetHandler("authDidEnd:returnCode:contextInfo:", [this](const Args& a) {
            ends.push_back({Arg<Window*>(a, 0), Arg<long>(a, 1), Arg<void*>(a, 2)});
            return std::intptr_t(0);
        });
    }
};

std::string Utf8(const CStringW& s)
{
    return QvUnicodeToUtf8(s).GetString();
}

CStringW Field(const CPasscard& login, const char16_t* name, QvFieldType type)
{
    CStringW value;
    EXPECT_TRUE(login.Filling(name, 0, type, value)) << Utf8(name);
    return value;
}

class SafariBasicAuthTest : public kvtest::QVSettingsFolderTest
{
protected:
    void SetUp() override
    {
        QVSettingsFolderTest::SetUp();
        platform::RunLoop::Current().SetClock(m_uiClock);
        Application::ResetShared();
        QvInitStringTable();
        MacSetResourcesFolder(XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources"));
        m_before = QvSetBasicAuthServices(&m_services);
        m_doc = std::make_unique<Window>(Rect(100, 100, 800, 600), kWindowTitled);
        m_doc->MakeKeyAndOrderFront();
    }
    void TearDown() override
    {
        QvSetBasicAuthServices(m_before);
        MacSetResourcesFolder(CStringW());
        m_doc.reset();
        Application::ResetShared();
        platform::RunLoop::Current().SetClock(platform::SteadyClock::Instance());
        QVSettingsFolderTest::TearDown();
    }

    void AddLogin(const CStringW& name, const CStringW& address, const CStringW& user, const CStringW& password,
                  bool basicAuth, const CStringW& itemPassword = {})
    {
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), m_folder,
                                                 address, user, password, CStringW(), false, basicAuth, itemPassword,
                                                 err))
            << Utf8(err);
        Refresh();
    }
    /** The usual site: two basic-authentication logins and a form login. */
    void AddIntranetLogins()
    {
        AddLogin(u"Reports", u"https://intranet.example:8443/", u"carol", u"c-pass", true);
        AddLogin(u"Admin", u"https://intranet.example:8443/", u"root", u"r-pass", true);
        AddLogin(u"Form login", u"https://intranet.example:8443/", u"formuser", u"f-pass", false);
    }
    void RunReady() { platform::RunLoop::Current().RunInMode(platform::kDefaultMode, m_uiClock.Now()); }
    static long IndexOf(const SafariBasicAuth& helper, const char* title)
    {
        return helper.qvLogins()->IndexOfItemWithTitle(title);
    }

    platform::ManualClock m_uiClock;
    RecordingServices m_services;
    ISafariBasicAuthServices* m_before = nullptr;
    std::unique_ptr<Window> m_doc;
};

// ---- the site and the controls ------------------------------------------------------------------

TEST(SafariBasicAuthSite, IsTheRequestsSchemeHostAndPort)
{
    struct Case
    {
        const char16_t* request;
        const char16_t* site; // null: no site
    };
    const Case cases[] = {
        {u"https://intranet.example:8443/reports/q1?x=1", u"https://intranet.example:8443"},
        {u"HTTP://Intranet.Example/", u"http://intranet.example"},
        {u"http://user:secret@files.example/a", u"http://files.example"},
        {u"ftp://files.example/", nullptr},
        {u"intranet.example", nullptr},
        {u"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.request));
        CStringW site = u"unchanged";
        EXPECT_EQ(QvBasicAuthSiteOfRequest(c.request, site), c.site != nullptr);
        EXPECT_EQ(site, CStringW(c.site ? c.site : u"unchanged"));
    }
}

TEST_F(SafariBasicAuthTest, ASheetWithoutAControlItNeedsIsLeftUntouched)
{
    const BasicAuthSheet::Omit omissions[] = {BasicAuthSheet::kImage, BasicAuthSheet::kNameField,
                                              BasicAuthSheet::kPasswordField, BasicAuthSheet::kDefaultButton,
                                              BasicAuthSheet::kNameFieldDisabled};
    for (BasicAuthSheet::Omit omit : omissions) {
        SCOPED_TRACE(int(omit));
        BasicAuthSheet sheet("Log in", "Your login information will be sent securely.", omit);
        const Rect frame = sheet.window->Frame();
        const std::size_t views = sheet.window->ContentView()->Subviews().size();
        EXPECT_EQ(SafariBasicAuth::createWithSheet(*sheet.window, *m_doc, kRequest), nullptr);
        EXPECT_EQ(sheet.window->Frame(), frame);
        EXPECT_EQ(sheet.window->ContentView()->Subviews().size(), views);
        EXPECT_EQ(SafariBasicAuth::liveInstances(), 0u);
    }
    // A complete sheet for a request that names no web site is not touched either.
    BasicAuthSheet sheet("Log in", "");
    EXPECT_EQ(SafariBasicAuth::createWithSheet(*sheet.window, *m_doc, u"ftp://files.example/"), nullptr);
    EXPECT_EQ(sheet.window->Frame().Height(), BasicAuthSheet::kHeight);
}

TEST_F(SafariBasicAuthTest, OtherSheetsPassThroughWithTheCallersArguments)
{
    // Another class of sheet, and an authentication sheet without a default
    // button: both begin and end exactly as without the helper.
    BasicAuthSheet other("Save changes?", "", BasicAuthSheet::kNothing, "NSPanel");
    BasicAuthSheet noDefault("Log in", "", BasicAuthSheet::kDefaultButton);
    int context = 0;
    for (BasicAuthSheet* sheet : {&other, &noDefault}) {
        DelegateRecorder delegate;
        SafariBasicAuth::QVbeginSheet(*sheet->window, *m_doc, kRequest, &delegate, "authDidEnd:returnCode:contextInfo:",
                                      &context);
        EXPECT_EQ(sheet->window->Frame().Height(), BasicAuthSheet::kHeight);
        EXPECT_EQ(SafariBasicAuth::liveInstances(), 0u);
        sheet->cancel->PerformClick();
        ASSERT_EQ(delegate.ends.size(), 1u);
        EXPECT_EQ(delegate.ends[0].sheet, sheet->window.get());
        EXPECT_EQ(delegate.ends[0].code, 1);
        EXPECT_EQ(delegate.ends[0].context, &context);
    }
    std::vector<long> codes;
    SafariBasicAuth::QVbeginSheet(*other.window, *m_doc, kRequest, [&](long code) { codes.push_back(code); });
    other.logIn->PerformClick();
    EXPECT_EQ(codes, std::vector<long>{0});
    EXPECT_TRUE(m_services.offers.empty());
    // Installing and removing the interception changes nothing here.
    SafariBasicAuth::installBasicAuthHandler();
    SafariBasicAuth::removeBasicAuthHandler();
}

TEST_F(SafariBasicAuthTest, TheSheetGrowsAndTakesTheIconHintAndPopUp)
{
    BasicAuthSheet sheet("Log in to intranet.example", "Your login information will be sent securely.");
    const Rect before = sheet.window->Frame();
    SafariBasicAuth* helper = SafariBasicAuth::createWithSheet(*sheet.window, *m_doc, kRequest);
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(sheet.window->Frame(),
              Rect(before.origin.x, before.origin.y - 110, before.Width(), before.Height() + 110));
    // The image kept its distance from the top edge; the fields from the bottom.
    EXPECT_EQ(sheet.image->Frame(), Rect(20, 266, 64, 64));
    EXPECT_EQ(sheet.nameField->Frame(), Rect(175, 114, 255, 22));
    // The icon under the image, the hint beside it, the pop-up under the hint's right end.
    EXPECT_EQ(helper->qvIcon()->Frame(), Rect(20, 186, 64, 64));
    EXPECT_EQ(helper->qvLabel()->Frame(), Rect(100, 230, 330, 20));
    EXPECT_EQ(helper->qvLogins()->Frame(), Rect(200, 198, 230, 22));
    EXPECT_FALSE(helper->qvLogins()->PullsDown());
    for (View* added : {static_cast<View*>(helper->qvIcon()), static_cast<View*>(helper->qvLabel()),
                        static_cast<View*>(helper->qvLogins())})
        EXPECT_EQ(added->Superview(), sheet.window->ContentView());
    // The product icon from the resources folder.
    ASSERT_NE(helper->qvIcon()->GetImage(), nullptr);
    EXPECT_TRUE(helper->qvIcon()->GetImage()->HasPixels());
    EXPECT_EQ(helper->qvIcon()->GetImage()->PixelWidth(), 64);
    const TextField& hint = *helper->qvLabel();
    EXPECT_EQ(hint.StringValue(), "To fill form select matching login from list below");
    EXPECT_FALSE(hint.IsEditable());
    EXPECT_FALSE(hint.IsSelectable());
    EXPECT_FALSE(hint.IsBezeled());
    EXPECT_FALSE(hint.IsBordered());
    EXPECT_FALSE(hint.DrawsBackground());
    EXPECT_EQ(SafariBasicAuth::liveInstances(), 1u);
    helper->sheetDidEnd(sheet.window.get(), 1, nullptr);
    EXPECT_EQ(SafariBasicAuth::liveInstances(), 0u);
}

// ---- listing and filling ---------------------------------------------------------------------------

TEST_F(SafariBasicAuthTest, TheSiteComesFromTheRequestNotFromTheMessage)
{
    AddIntranetLogins();
    AddLogin(u"Evil", u"http://evil.example:8080/", u"victim", u"v-pass", true);
    // The realm the server chose names another site, as the message's last word.
    BasicAuthSheet sheet("Log in to intranet.example",
                         "The server says: please log in at http://evil.example:8080/ or evil.example:");
    SafariBasicAuth* helper = SafariBasicAuth::createWithSheet(*sheet.window, *m_doc, kRequest);
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->matchingURL(), kSite);
    // Only the site's basic-authentication logins, index for index with their names.
    const PopUpButton& popup = *helper->qvLogins();
    ASSERT_EQ(popup.NumberOfItems(), 2u);
    ASSERT_EQ(helper->matchingPasscards().GetCount(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(popup.ItemAtIndex(i)->Title(), Utf8(helper->matchingPasscards()[i].GetItemName()));
    EXPECT_EQ(IndexOf(*helper, "Evil"), -1);
    EXPECT_EQ(IndexOf(*helper, "Form login"), -1);
    EXPECT_TRUE(popup.IsEnabled());
    // Nothing chosen by another program: no login filled, the stand-alone item shows.
    EXPECT_EQ(popup.IndexOfSelectedItem(), -1);
    EXPECT_EQ(popup.DisplayedTitle(), "Matching Passcards");
    EXPECT_EQ(sheet.nameField->StringValue(), "");
    helper->sheetDidEnd(sheet.window.get(), 1, nullptr);
}

TEST_F(SafariBasicAuthTest, WithoutBasicAuthenticationLoginsThePopUpIsDisabled)
{
    AddLogin(u"Form login", u"https://intranet.example:8443/", u"formuser", u"f-pass", false);
    BasicAuthSheet sheet("Log in", "");
    SafariBasicAuth* helper = SafariBasicAuth::createWithSheet(*sheet.window, *m_doc, kRequest);
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->qvLogins()->ItemTitles(), std::vector<std::string>{"(logins)"});
    EXPECT_EQ(helper->qvLogins()->DisplayedTitle(), "(logins)");
    EXPECT_FALSE(helper->qvLogins()->IsEnabled());
    EXPECT_EQ(helper->matchingPasscards().GetCount(), 0u);
    helper->sheetDidEnd(sheet.window.get(), 1, nullptr);
}

TEST_F(SafariBasicAuthTest, TheLoginChosenElsewhereFillsWhenTheMasterPasswordIsEntered)
{
    AddIntranetLogins();
    for (bool entered : {true, false}) {
        SCOPED_TRACE(entered);
        m_services.masterPasswordEntered = entered;
        g_Settings.SetCurrentName(CQvObjectName(u"Admin", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
        BasicAuthSheet sheet("Log in", "");
        SafariBasicAuth* helper = SafariBasicAuth::createWithSheet(*sheet.window, *m_doc, kRequest);
        ASSERT_NE(helper, nullptr);
        const PopUpButton& popup = *helper->qvLogins();
        EXPECT_EQ(popup.IndexOfSelectedItem(), IndexOf(*helper, "Admin"));
        EXPECT_EQ(popup.DisplayedTitle(), entered ? "Admin" : "Matching Passcards");
        EXPECT_EQ(sheet.nameField->StringValue(), entered ? "root" : "");
        EXPECT_EQ(sheet.passField->StringValue(), entered ? "r-pass" : "");
        // The choice was taken: the next sheet chooses nothing.
        EXPECT_TRUE(g_Settings.GetCurrentName(QVTYPE_PASSCARD, false).m_sName.IsEmpty());
        helper->sheetDidEnd(sheet.window.get(), 1, nullptr);
    }
    // Picking a login fills the fields; picking another replaces them.
    BasicAuthSheet sheet("Log in", "");
    SafariBasicAuth* helper = SafariBasicAuth::createWithSheet(*sheet.window, *m_doc, kRequest);
    ASSERT_NE(helper, nullptr);
    for (const char* pick : {"Reports", "Admin"}) {
        helper->qvLogins()->SelectItemAtIndex(IndexOf(*helper, pick));
        helper->qvLogins()->SendAction();
        EXPECT_EQ(helper->qvLogins()->DisplayedTitle(), pick);
    }
    EXPECT_EQ(sheet.nameField->StringValue(), "root");
    EXPECT_EQ(sheet.passField->StringValue(), "r-pass");
    EXPECT_TRUE(m_services.promptNames.empty());
    helper->sheetDidEnd(sheet.window.get(), 1, nullptr);
}

TEST_F(SafariBasicAuthTest, FillAndSubmitSubmitsOnlyToTheRequestedHost)
{
    AddIntranetLogins();
    struct Case
    {
        const char16_t* pendingUrl;
        bool submits;
    };
    const Case cases[] = {
        {u"https://INTRANET.example:8443/reports/", true},
        {u"http://intranet.example/", true},
        {u"https://evil.example/intranet.example", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.pendingUrl));
        g_Settings.SetCurrentName(CQvObjectName(u"Reports", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
        g_Settings.SetGoFillGlobal(1, 1, 0, c.pendingUrl);
        BasicAuthSheet sheet("Log in", "");
        DelegateRecorder delegate;
        int context = 0;
        SafariBasicAuth::QVbeginSheet(*sheet.window, *m_doc, kRequest, &delegate,
                                      "authDidEnd:returnCode:contextInfo:", &context);
        ASSERT_EQ(SafariBasicAuth::liveInstances(), 1u);
        EXPECT_EQ(sheet.nameField->StringValue(), "carol");
        EXPECT_TRUE(delegate.ends.empty()) << "submitted before the sheet was up";
        RunReady();
        if (c.submits) {
            ASSERT_EQ(delegate.ends.size(), 1u);
            EXPECT_EQ(delegate.ends[0].code, 0);
            EXPECT_EQ(delegate.ends[0].context, &context);
            EXPECT_FALSE(sheet.window->IsVisible());
            EXPECT_EQ(SafariBasicAuth::liveInstances(), 0u);
        } else {
            EXPECT_TRUE(delegate.ends.empty());
            EXPECT_TRUE(sheet.window->IsVisible());
            sheet.cancel->PerformClick();
            EXPECT_EQ(delegate.ends.size(), 1u);
        }
        // The user's own values were the login's: nothing to save.
        EXPECT_TRUE(m_services.offers.empty());
        g_Settings.ClearGoFillGlobal();
    }
}

TEST_F(SafariBasicAuthTest, AProtectedLoginAsksForItsPassword)
{
    AddIntranetLogins();
    AddLogin(u"Vault", u"https://intranet.example:8443/", u"vaultuser", u"v-pass", true, u"item-pw");
    BasicAuthSheet sheet("Log in", "");
    SafariBasicAuth::QVbeginSheet(*sheet.window, *m_doc, kRequest, [](long) {});
    ASSERT_EQ(SafariBasicAuth::liveInstances(), 1u);
    // The helper is reached through the pop-up's target.
    PopUpButton* popup = nullptr;
    for (const auto& v : sheet.window->ContentView()->Subviews())
        if (auto* p = dynamic_cast<PopUpButton*>(v.get()))
            popup = p;
    ASSERT_NE(popup, nullptr);
    const long vault = popup->IndexOfItemWithTitle("Vault");
    ASSERT_GE(vault, 0) << "a protected basic-authentication login is listed";

    // Cancelled: nothing filled (the earlier values are cleared).
    sheet.nameField->SetStringValue("typed");
    popup->SelectItemAtIndex(vault);
    popup->SendAction();
    ASSERT_EQ(m_services.promptNames.size(), 1u);
    EXPECT_EQ(m_services.promptNames[0], CStringW(u"Vault"));
    EXPECT_EQ(m_services.promptParents[0], sheet.window.get()); // the sheet is up
    EXPECT_EQ(sheet.nameField->StringValue(), "");
    EXPECT_EQ(sheet.passField->StringValue(), "");

    // A wrong password asks again; the right one fills.
    m_services.answers = {u"wrong", u"item-pw"};
    popup->SelectItemAtIndex(vault);
    popup->SendAction();
    EXPECT_EQ(m_services.promptNames.size(), 3u);
    EXPECT_EQ(sheet.nameField->StringValue(), "vaultuser");
    EXPECT_EQ(sheet.passField->StringValue(), "v-pass");
    sheet.cancel->PerformClick();
}

// ---- the end of the sheet -----------------------------------------------------------------------------

TEST_F(SafariBasicAuthTest, LoggingInWithNewValuesOffersABasicAuthenticationLogin)
{
    AddIntranetLogins();
    AddLogin(u"Vault", u"https://intranet.example:8443/", u"vaultuser", u"v-pass", true, u"item-pw");
    struct Case
    {
        const char* chosen; // null: none
        const char* user;
        const char* password;
        bool offered;
    };
    const Case cases[] = {
        {"Reports", "carol", "c-pass", false}, // the login's own values
        {"Reports", "carol", "changed", true}, // another password
        {"Reports", "dave", "c-pass", true},   // another user
        {nullptr, "erin", "e-pass", true},      // nothing chosen
        {"Vault", "vaultuser", "v-pass", false}, // a protected login's own values, opened when chosen
        {"Vault", "vaultuser", "changed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        m_services.offers.clear();
        m_services.offerWindows.clear();
        m_services.answers = {u"item-pw"};
        BasicAuthSheet sheet("Log in", "");
        DelegateRecorder delegate;
        std::vector<long> handled;
        SafariBasicAuth* helper = SafariBasicAuth::createWithSheet(*sheet.window, *m_doc, kRequest, &delegate,
                                                                   "authDidEnd:returnCode:contextInfo:");
        ASSERT_NE(helper, nullptr);
        if (c.chosen) {
            helper->qvLogins()->SelectItemAtIndex(IndexOf(*helper, c.chosen));
            helper->qvLogins()->SendAction();
        }
        App().BeginSheet(*sheet.window, *m_doc, helper, "sheetDidEnd:returnCode:contextInfo:", nullptr);
        sheet.nameField->SetStringValue(c.user);
        sheet.passField->SetStringValue(c.password);
        sheet.logIn->PerformClick();
        EXPECT_EQ(delegate.ends.size(), 1u);
        EXPECT_EQ(SafariBasicAuth::liveInstances(), 0u);
        ASSERT_EQ(m_services.offers.size(), c.offered ? 1u : 0u);
        if (!c.offered)
            continue;
        EXPECT_EQ(m_services.offerWindows[0], m_doc.get());
        const CPasscard& login = m_services.offers[0].m_Passcard;
        EXPECT_TRUE(login.IsBasicAuth());
        EXPECT_EQ(Field(login, u"User ID$", QvFieldText), QvUtf8ToUnicode(c.user));
        EXPECT_EQ(Field(login, u"Password$", QvFieldPassword), QvUtf8ToUnicode(c.password));
        EXPECT_EQ(login.m_sMatchURL, kSite);
        EXPECT_EQ(login.m_sGotoURL, kSite);
    }
}

TEST_F(SafariBasicAuthTest, TheDelegateAndTheHandlerAreEachToldOnce)
{
    // Cancelled sheets offer nothing whatever the fields hold.
    BasicAuthSheet withDelegate("Log in", "");
    BasicAuthSheet withHandler("Log in", "");
    BasicAuthSheet withNoHandler("Log in", "");
    DelegateRecorder delegate;
    int context = 0;
    std::vector<long> handled;
    SafariBasicAuth::QVbeginSheet(*withDelegate.window, *m_doc, kRequest, &delegate,
                                  "authDidEnd:returnCode:contextInfo:", &context);
    withDelegate.nameField->SetStringValue("someone");
    withDelegate.cancel->PerformClick();
    ASSERT_EQ(delegate.ends.size(), 1u);
    EXPECT_EQ(delegate.ends[0].sheet, withDelegate.window.get());
    EXPECT_EQ(delegate.ends[0].code, 1);
    EXPECT_EQ(delegate.ends[0].context, &context);

    SafariBasicAuth::QVbeginSheet(*withHandler.window, *m_doc, kRequest, [&](long code) { handled.push_back(code); });
    withHandler.cancel->PerformClick();
    EXPECT_EQ(handled, std::vector<long>{1});

    // Begun with no handler: it still ends and the helper's end handling runs (it offers the new values).
    SafariBasicAuth::QVbeginSheet(*withNoHandler.window, *m_doc, kRequest, std::function<void(long)>());
    ASSERT_EQ(SafariBasicAuth::liveInstances(), 1u);
    withNoHandler.nameField->SetStringValue("frank");
    withNoHandler.logIn->PerformClick();
    EXPECT_EQ(SafariBasicAuth::liveInstances(), 0u);
    EXPECT_EQ(m_services.offers.size(), 1u);

    // A handler recorded by the helper itself, with the sheet's parent as document window.
    BasicAuthSheet recorded("Log in", "");
    App().BeginSheet(*recorded.window, *m_doc, nullptr);
    SafariBasicAuth* helper =
        SafariBasicAuth::createWithSheet(*recorded.window, kRequest, [&](long code) { handled.push_back(code); });
    ASSERT_NE(helper, nullptr);
    helper->sheetDidEnd(recorded.window.get(), 0, nullptr);
    EXPECT_EQ(handled, (std::vector<long>{1, 0}));
    ASSERT_EQ(m_services.offerWindows.size(), 1u);
    EXPECT_EQ(delegate.ends.size(), 1u);
}

TEST(PasscardBasicAuth, AddsTheThreeSpecialFieldsInOrder)
{
    CPasscard login;
    login.SetBasicAuth(u"alice", u"secret");
    EXPECT_TRUE(login.IsBasicAuth());
    struct Expected
    {
        const char16_t* name;
        const char16_t* value;
        int type;
    };
    const Expected expected[] = {{u"User ID$", u"alice", QvFieldText},
                                 {u"Password$", u"secret", QvFieldPassword},
                                 {u"Basic Auth$", u"*", QvFieldUnknown}};
    ASSERT_EQ(login.m_lFields.GetCount(), 3u);
    POSITION pos = login.m_lFields.GetHeadPosition();
    for (const Expected& e : expected) {
        const CPasscard::CField& f = login.m_lFields.GetNext(pos);
        EXPECT_EQ(f.m_sName, CStringW(e.name));
        EXPECT_EQ(f.m_sValue, CStringW(e.value));
        EXPECT_EQ(f.m_field_type, e.type);
        EXPECT_EQ(f.m_nOrderIndex, 0);
    }
}

} // namespace
