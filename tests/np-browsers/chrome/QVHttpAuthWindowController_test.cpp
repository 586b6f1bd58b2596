// The Chrome host's HTTP-authentication window, headless, over a real data
// folder: which requests get a window, what it lists and fills, what it
// answers and what it offers for saving. A scripted user stands in front of
// the window; the item-password prompt and the save bar are stand-ins that
// record what they were asked.
#include "QVHttpAuthWindowController.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "FrameManager.h"
#include "QVChromeEmbed.h"
#include "QvAutoSave.h"
#include "QvStringTable.h"
#include "SNBAutosave.h"
#include "SafariNotificationBar.h"
#include "runloop/RunLoop.h"
#include "support/RecordingScript.h"
#include "support/SettingsHub.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "zot-json.h"
#include "zot-utf.h"

namespace {

using namespace platform::ui;

// The port and the path are both there on purpose: the message must show this address in full,
// while an offered login is expected to carry it cut down to kSite, without /reports/q1.
const char* const kUrl = "https://intranet.example:8443/reports/q1";
const CStringW kSite = u"https://intranet.example:8443";

// Comparisons go through UTF-8 so that a failed expectation prints readable text and the answers
// can be written as plain literals.
std::string Utf8(const CStringW& s)
{
    return QvUnicodeToUtf8(s).GetString();
}

// The arguments are pasted into the JSON unescaped. The caller therefore picks the type of the tab
// id: Details("7") gives the number 7 and Details("\"7\"") the text "7". The argument more has to
// start with its own comma, as in ",\"isProxy\":true".
CStringW Details(const std::string& tab, const std::string& more = "", const std::string& url = kUrl)
{
    return QvUtf8ToUnicode(("{\"tabId\":" + tab + ",\"type\":\"main_frame\",\"url\":\"" + url +
                            "\",\"realm\":\"Reports\"" + more + "}")
                               .c_str());
}

/** The window's controls as the user finds them. */
struct AuthWindow
{
    // Sorts the direct subviews of the content view by kind, and the order of the tests matters.
    // The secure field is asked for before the plain text field, so that it is not taken for the
    // user name. An editable text field is the user name, and one that is not editable counts as
    // the message only when taller than 40 points, which passes over lower labels. The login
    // button is known by its Return key equivalent, not by its title. A control that is not found
    // stays null, and a later match replaces an earlier one.
    explicit AuthWindow(Window& w) : window(&w)
    {
        for (const auto& v : w.ContentView()->Subviews()) {
            if (auto* p = dynamic_cast<PopUpButton*>(v.get()))
                logins = p;
            else if (auto* s = dynamic_cast<SecureTextField*>(v.get()))
                password = s;
            else if (auto* f = dynamic_cast<TextField*>(v.get()); f && f->IsEditable())
                user = f;
            else if (auto* f = dynamic_cast<TextField*>(v.get()); f && f->Frame().Height() > 40)
                message = f;
            else if (auto* b = dynamic_cast<Button*>(v.get()); b && b->Title() == "Cancel")
                cancel = b;
            else if (auto* b = dynamic_cast<Button*>(v.get()); b && b->KeyEquivalent() == "\r")
                login = b;
        }
    }
    Window* window;
    PopUpButton* logins = nullptr;
    TextField* user = nullptr;
    SecureTextField* password = nullptr;
    TextField* message = nullptr;
    Button* cancel = nullptr;
    Button* login = nullptr;
};

/** The user in front of the window: acts once it is up, then lets the loop run. */
struct User : ScriptedResponder
{
    // Left empty by a test that expects no window. It runs inside the host's call, while the modal
    // window is up, so whatever it captures by reference must outlive that call.
    std::function<void(AuthWindow&)> act;
    // Counts across requests; tests that loop over cases set it back to 0 for each case.
    int windows = 0;
    std::optional<long> ModalWindow(Window& w) override
    {
        ++windows;
        if (!act)
            return kModalResponseCancel; // a window nobody expected: counted, and ended at once
        AuthWindow controls(w);
        EXPECT_NE(controls.logins, nullptr);
        EXPECT_NE(controls.user, nullptr);
        EXPECT_NE(controls.password, nullptr);
        EXPECT_NE(controls.cancel, nullptr);
        EXPECT_NE(controls.login, nullptr);
        // The expectations above only record a failure and go on, so this test keeps act from
        // being called with a null control.
        if (controls.logins && controls.user && controls.password && controls.cancel && controls.login)
            act(controls);
        // No response code is given here, so the run goes on until the click or close made in act
        // ends it. The answer a test sees thus comes from the window's own handling.
        return std::nullopt;
    }
};

// A typical test adds logins, sets m_user->act and calls Ask. The host's code opens the window
// within that call, act works its controls, and the JSON answer comes back once the modal run is
// over. What was asked on the way is left in m_prompts and m_offers.
class HttpAuthWindowTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        // The manual clock goes in before the base set-up, and the steady one comes back as the
        // last step of TearDown, so that both run on it and the loop is not left with a clock that
        // goes away with the fixture.
        platform::RunLoop::Current().SetClock(m_clock);
        ASSERT_NO_FATAL_FAILURE(SettingsHubTest::SetUp());
        Application::ResetShared();
        App().SetScreens({{Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 878), 1}});
        App().SetScript(m_user);
        QvInitStringTable();
        QvSetConnectorKind(QV_CONNECTOR_CHROME);
        // Stands in for the item-password prompt. It notes the login's name and answers with
        // m_itemPassword; an empty m_itemPassword makes it return false, which plays a user who
        // cancels the prompt.
        QvHttpAuthServices().askItemPassword = [this](const CQvObjectName& name, CStringW& typed) {
            m_prompts.push_back(name.m_sName);
            typed = m_itemPassword;
            return !m_itemPassword.IsEmpty();
        };
        QvHttpAuthServices().showAutosave = [this](const CSavePassDlgData& data) { m_offers.push_back(data); };
        m_embed = std::make_unique<QVChromeEmbed>();
        // Both tabs belong to window 1 but just tab 7 is made active below, so a request from tab
        // 8 is one from a known tab that is not in front.
        for (const char16_t* tab : {u"7", u"8"})
            ASSERT_TRUE(m_embed->addBrowser(tab, u"1", m_js));
        m_embed->setActiveBrowserId(u"7");
        m_embed->setActiveBrowserId(u"7", u"1");
    }
    void TearDown() override
    {
        // Closes bars a test has left open, for instance after a failed assertion, while the embed
        // and its tabs still exist.
        for (auto& [key, bar] : SafariNotificationBar::Registry(SafariNotificationBar::viewsWithNotifications()))
            bar->getWindow()->close();
        // The proxy is a bare pointer to m_embed in the test that sets it, so it is taken back
        // before the embed is destroyed.
        QvSetBrowserEmbedProxy(nullptr);
        m_embed.reset();
        QvRemoveThreadFrameSets();
        QvHttpAuthServices() = QVHttpAuthServices();
        QvSetConnectorKind(QV_CONNECTOR_NONE);
        Application::ResetShared();
        SettingsHubTest::TearDown();
        platform::RunLoop::Current().SetClock(platform::SteadyClock::Instance());
    }

    // The basicAuth flag decides whether the window may list the login, and a non-empty
    // itemPassword protects it with a password of its own. A failed ASSERT leaves just this
    // helper: the refresh is skipped and the calling test carries on.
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
    /** The answer to a request, as the extension receives it. */
    std::string Ask(const CStringW& details)
    {
        CStringW response;
        // True says that the details could be read, not that credentials were given: "{}" and a
        // cancel come with true as well. Tests of details that are refused call the function
        // directly.
        EXPECT_TRUE(QvChromeOnAuthRequired(details, response));
        return Utf8(response);
    }
    platform::ManualClock m_clock;
    std::shared_ptr<User> m_user = std::make_shared<User>();
    std::unique_ptr<QVChromeEmbed> m_embed;
    CRefCountingPtr<kvtest::RecordingScript> m_js{new kvtest::RecordingScript};
    CStringW m_itemPassword;
    std::vector<CStringW> m_prompts;
    std::vector<CSavePassDlgData> m_offers;
};

TEST_F(HttpAuthWindowTest, RequestsThatGetNoWindow)
{
    struct Case
    {
        const char* why;
        CStringW details;
        bool result;
        const char* response;
    };
    // Two outcomes are told apart. Details that can be read but call for no window give true and
    // "{}", even with the address missing or the realm a number. Details that are no object, do
    // not parse or carry a tab id of the wrong type give false and an empty response. The tab 8
    // and proxy rows differ from the request that does open a window, Details("7"), in one point
    // each.
    const Case cases[] = {
        {"a tab that is not the active one", Details("8"), true, "{}"},
        {"a tab that is not registered", Details("99"), true, "{}"},
        {"the type other", uR"({"tabId":7,"type":"other","url":"https://intranet.example:8443/","realm":"R"})", true, "{}"},
        {"no type", uR"({"tabId":7,"url":"https://intranet.example:8443/","realm":"R"})", true, "{}"},
        {"a proxy's challenge", Details("7", ",\"isProxy\":true"), true, "{}"},
        {"the outside proxy extension's realm",
         uR"({"tabId":"7","type":"xmlhttprequest","url":"https://intranet.example:8443/","realm":"Hola Unblocker"})", true, "{}"},
        {"a realm that is no text", uR"({"tabId":7,"type":"image","url":"https://intranet.example:8443/","realm":5})", true, "{}"},
        {"an address that is no text", uR"({"tabId":7,"type":"image","url":true,"realm":"R"})", true, "{}"},
        {"no address", uR"({"tabId":7,"type":"main_frame","realm":"R"})", true, "{}"},
        {"details that are no object", u"[7]", false, ""},
        {"unreadable details", u"{\"tabId\":", false, ""},
        {"a tab id that is neither text nor number", uR"({"tabId":true,"type":"main_frame","url":"https://a/"})", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Starting from a leftover value shows that the response is overwritten in every case,
        // also where the function returns false and it has to end up empty.
        CStringW response(u"stale");
        EXPECT_EQ(QvChromeOnAuthRequired(c.details, response), c.result);
        EXPECT_EQ(Utf8(response), c.response);
    }
    // No act is set in this test, so a window that did open would be counted and cancelled instead
    // of hanging the run.
    EXPECT_EQ(m_user->windows, 0);
}

TEST_F(HttpAuthWindowTest, WithoutAMatchingLoginTypedCredentialsAreSentAndOfferedForSaving)
{
    // The address fits the request; the false for basic authentication is all that keeps this
    // login out of the list, which is why the list is expected to be disabled.
    AddLogin(u"Form login", u"https://intranet.example:8443/", u"formuser", u"f-pass", false);
    m_user->act = [](AuthWindow& w) {
        EXPECT_EQ(w.message->StringValue(),
                  std::string("The server ") + kUrl + " requires a username and password. The server says: Reports");
        EXPECT_EQ(w.logins->DisplayedTitle(), "(logins)");
        EXPECT_FALSE(w.logins->IsEnabled());
        // A field being edited may hand the keyboard to a shared field editor, so either the field
        // itself or an editor as first responder is accepted.
        EXPECT_EQ(w.window->FirstResponder() == w.user ||
                      dynamic_cast<FieldEditor*>(w.window->FirstResponder()) != nullptr,
                  true)
            << "the user name takes the keyboard";
        w.user->SetStringValue("joe");
        // The typed password is p"w\1. Its quote and backslash must be escaped in the JSON answer,
        // giving p\"w\\1, yet reach the offered login unescaped, as checked at the end.
        w.password->SetStringValue("p\"w\\1");
        w.login->PerformClick();
    };
    EXPECT_EQ(Ask(Details("7")), R"({"authCredentials":{"username":"joe","password":"p\"w\\1"}})");
    EXPECT_EQ(m_user->windows, 1);
    ASSERT_EQ(m_offers.size(), 1u);
    const CPasscard& offered = m_offers[0].m_Passcard;
    EXPECT_TRUE(offered.IsBasicAuth());
    // Both addresses stop after the port, so the saved login will fit other pages of the server
    // and not just /reports/q1.
    EXPECT_EQ(offered.m_sGotoURL, kSite);
    EXPECT_EQ(offered.m_sMatchURL, kSite);
    CStringW user, password;
    EXPECT_TRUE(offered.Filling(u"User ID$", 0, QvFieldText, user));
    EXPECT_TRUE(offered.Filling(u"Password$", 0, QvFieldPassword, password));
    EXPECT_EQ(user, CStringW(u"joe"));
    EXPECT_EQ(password, CStringW(u"p\"w\\1"));
}

TEST_F(HttpAuthWindowTest, TheRealmIsShownAsTheServerWroteIt)
{
    // The server chooses the realm: format directives in it are text, and
    // a placeholder in it is not filled again.
    const char* const realms[] = {"%@", "Reports %s %@ %d%n %%", "100% %", "%"};
    // Taken as a printf format, %s and %n would reach for arguments that are not there, %% would
    // shrink to one sign, and a lone % at the end would be an incomplete directive. Each realm
    // must come out character for character. None of them holds a quote or a backslash, so they
    // can be pasted into the JSON as they are.
    for (const char* realm : realms) {
        SCOPED_TRACE(realm);
        std::string shown;
        m_user->act = [&shown](AuthWindow& w) {
            // Copied out while the window is up; the comparison waits until Ask has returned and
            // the window has been answered.
            shown = w.message->StringValue();
            w.cancel->PerformClick();
        };
        const std::string details = std::string(R"({"tabId":7,"type":"main_frame","url":")") + kUrl +
                                    R"(","realm":")" + realm + R"("})";
        EXPECT_EQ(Ask(QvUtf8ToUnicode(details.c_str())), R"({"cancel":true})");
        EXPECT_EQ(shown, std::string("The server ") + kUrl + " requires a username and password. The server says: " +
                             realm);
    }
}

TEST_F(HttpAuthWindowTest, TypedCredentialsReachTheSaveBarOverTheRequestsTab)
{
    // The program's own save bar, not the recording stand-in, finding the
    // tabs through the embed as the host's bars do.
    QvHttpAuthServices().showAutosave = nullptr;
    // The real bar looks up tab 7 through this global, which the fixture otherwise leaves unset;
    // TearDown clears it again.
    QvSetBrowserEmbedProxy(m_embed.get());
    AddLogin(u"Form login", u"https://intranet.example:8443/", u"formuser", u"f-pass", false);
    m_user->act = [](AuthWindow& w) {
        w.user->SetStringValue("joe");
        w.password->SetStringValue("s3cret");
        w.login->PerformClick();
    };
    EXPECT_EQ(Ask(Details("7")), R"({"authCredentials":{"username":"joe","password":"s3cret"}})");
    std::shared_ptr<SafariNotificationBar> bar = SafariNotificationBar::barForBrowserId(u"7");
    ASSERT_NE(bar, nullptr) << "the offer is shown over the tab that asked";
    EXPECT_EQ(bar->barType(), kBarSaveOffered);
    auto* delegate = dynamic_cast<SNBAutosave*>(bar->getWindow()->viewDelegate().get());
    ASSERT_NE(delegate, nullptr);
    const CPasscard& offered = delegate->dlgData()->m_Passcard;
    EXPECT_TRUE(offered.IsBasicAuth());
    EXPECT_EQ(offered.m_sGotoURL, kSite);
    CStringW user;
    EXPECT_TRUE(offered.Filling(u"User ID$", 0, QvFieldText, user));
    EXPECT_EQ(user, CStringW(u"joe"));
    bar->getWindow()->close();
    // The test still holds the bar through its shared pointer, so a null here shows that closing
    // the window took it out of the registry, not merely that it was destroyed.
    EXPECT_EQ(SafariNotificationBar::barForBrowserId(u"7"), nullptr);
}

TEST_F(HttpAuthWindowTest, TheChosenLoginFillsAndItsUnchangedCredentialsOfferNothing)
{
    AddLogin(u"Reports", u"https://intranet.example:8443/", u"carol", u"c-pass", true);
    AddLogin(u"Admin", u"https://intranet.example:8443/", u"root", u"r-pass", true);
    AddLogin(u"Elsewhere", u"https://other.example/", u"eve", u"e-pass", true);
    // Admin was added second, so finding it chosen shows that the current login decides and not
    // the order of the list.
    g_Settings.SetCurrentName(CQvObjectName(u"Admin", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    m_user->act = [](AuthWindow& w) {
        EXPECT_TRUE(w.logins->IsEnabled());
        EXPECT_EQ(w.logins->NumberOfItems(), 2u) << "the site's basic-authentication logins only";
        EXPECT_EQ(w.logins->DisplayedTitle(), "Admin");
        EXPECT_EQ(w.user->StringValue(), "root");
        EXPECT_EQ(w.password->StringValue(), "r-pass");
        // The user picks the other one.
        w.logins->SelectItemWithTitle("Reports");
        // Selecting the item in code is followed by the action a click on the list would send,
        // since it is the action that tells the window to fill the fields anew.
        w.logins->SendAction();
        EXPECT_EQ(w.user->StringValue(), "carol");
        w.login->PerformClick();
    };
    // The tab id is text here and a number in the other requests; both name tab 7. The password
    // c-pass was not checked in the window, so the answer is what shows that it changed along with
    // the user name. Values equal to the chosen login's own are nothing new to save.
    EXPECT_EQ(Ask(Details("\"7\"")), R"({"authCredentials":{"username":"carol","password":"c-pass"}})");
    EXPECT_TRUE(m_offers.empty());

    // Without a current login nothing is chosen: the title stands and the fields stay empty.
    m_user->act = [](AuthWindow& w) {
        // The test does not clear the current login itself, yet it no longer counts for this
        // second request. A test that needs one for several requests has to set it again before
        // each. This title stands for matches with none chosen, whereas "(logins)" stands for no
        // match at all.
        EXPECT_EQ(w.logins->DisplayedTitle(), "Matching Passcards");
        EXPECT_EQ(w.user->StringValue(), "");
        w.cancel->PerformClick();
    };
    EXPECT_EQ(Ask(Details("7")), R"({"cancel":true})");
}

TEST_F(HttpAuthWindowTest, APendingFillAndSubmitLogsInByItselfOnlyOnItsOwnHost)
{
    AddLogin(u"Reports", u"https://intranet.example:8443/", u"carol", u"c-pass", true);
    struct Case
    {
        const char16_t* pendingUrl;
        const char* response;
        int userSawTheWindow;
    };
    // The first address differs from the request in letter case and path but names the same host
    // and port, so the window logs in unaided and the user never sees it. The second has the
    // host's name in its path only; the host is evil.example, so the window stays open for the
    // user.
    const Case cases[] = {
        {u"https://INTRANET.example:8443/reports/", R"({"authCredentials":{"username":"carol","password":"c-pass"}})", 0},
        {u"https://evil.example/intranet.example", R"({"cancel":true})", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.pendingUrl));
        g_Settings.SetCurrentName(CQvObjectName(u"Reports", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
        g_Settings.SetGoFillGlobal(1, 1, 0, c.pendingUrl);
        m_user->windows = 0;
        // The window's own login, queued as it opened, comes before the
        // user; a window still open when the user gets to it is cancelled.
        m_user->act = [](AuthWindow& w) {
            // The fields are filled even on the foreign host because the current login, set for
            // each case, matches the request; just the automatic submit is held back.
            EXPECT_EQ(w.user->StringValue(), "carol") << "filled, for the user to decide";
            w.cancel->PerformClick();
        };
        EXPECT_EQ(Ask(Details("7")), c.response);
        EXPECT_EQ(m_user->windows, c.userSawTheWindow);
        EXPECT_TRUE(m_offers.empty());
        EXPECT_EQ(App().ModalWindow(), nullptr);
        // The pending fill is global state and would otherwise carry over into the next case or
        // test.
        g_Settings.ClearGoFillGlobal();
    }
}

TEST_F(HttpAuthWindowTest, AnAnswerGivenBeforeTheModalRunStands)
{
    AddLogin(u"Reports", u"https://intranet.example:8443/", u"carol", u"c-pass", true);
    const char* const credentials = R"({"authCredentials":{"username":"carol","password":"c-pass"}})";
    struct Case
    {
        const char* why;
        bool pendingFill;
        std::function<void(QVHttpAuthWindowController&)> before;
        const char* response;
    };
    // Each action runs after the controller is built and before runModal. Carol's login is current
    // and fills the window as it is built, so login() already has credentials to send.
    const Case cases[] = {
        {"Cancel", false, [](QVHttpAuthWindowController& c) { c.cancel(); }, R"({"cancel":true})"},
        {"Log In", false, [](QVHttpAuthWindowController& c) { c.login(); }, credentials},
        {"the window closed", false, [](QVHttpAuthWindowController& c) { c.window()->PerformClose(); }, "{}"},
        // The window's own login, queued as it opened, run by a loop that
        // turns before the window's run (another prompt's, say).
        {"the automatic login", true,
         [this](QVHttpAuthWindowController&) {
             // With the present moment as its limit, the loop runs what is already due and does
             // not wait, which is enough for the queued login.
             App().Loop().RunInMode(platform::kDefaultMode, m_clock.Now());
         },
         credentials},
    };
    ZOT::CZotAutoPtr<CJSONDocument::CValue> details;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(JSONParse(Details("7"), details, err, errText));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        g_Settings.SetCurrentName(CQvObjectName(u"Reports", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
        if (c.pendingFill)
            g_Settings.SetGoFillGlobal(1, 1, 0, u"https://intranet.example:8443/");
        m_user->windows = 0;
        // Reaching this is the failure itself; the cancel that follows merely ends the run so that
        // the remaining cases can go on.
        m_user->act = [](AuthWindow& w) { ADD_FAILURE() << "the window ran after it was answered"; w.cancel->PerformClick(); };
        std::unique_ptr<QVHttpAuthWindowController> controller =
            QVHttpAuthWindowController::controllerWithDetails(*details);
        ASSERT_NE(controller, nullptr);
        EXPECT_FALSE(controller->isAnswered());
        c.before(*controller);
        EXPECT_TRUE(controller->isAnswered());
        // Must return at once and keep the answer already given. A modal run started here would
        // have nothing left to end it but the scripted user above.
        controller->runModal();
        EXPECT_EQ(Utf8(controller->response()), c.response);
        EXPECT_EQ(m_user->windows, 0);
        EXPECT_FALSE(controller->window()->IsVisible());
        g_Settings.ClearGoFillGlobal();
    }
    EXPECT_TRUE(m_offers.empty());
}

TEST_F(HttpAuthWindowTest, ClosingTheWindowLeavesTheRequestToTheBrowser)
{
    m_user->act = [](AuthWindow& w) {
        w.user->SetStringValue("typed");
        w.window->PerformClose();
    };
    // Closing is not the same as Cancel: Cancel answers {"cancel":true}, while closing answers an
    // empty object and drops the typed name.
    EXPECT_EQ(Ask(Details("7")), "{}");
    EXPECT_TRUE(m_offers.empty());
    EXPECT_EQ(App().ModalWindow(), nullptr);
}

TEST_F(HttpAuthWindowTest, ARealmNamingAnotherSiteListsNoLoginsOfThatSite)
{
    // A basic-authentication login, so nothing but its address can keep it out of the list.
    AddLogin(u"Bank", u"https://bank.example/", u"victim", u"v-pass", true);
    m_user->act = [](AuthWindow& w) {
        EXPECT_EQ(w.logins->DisplayedTitle(), "(logins)");
        EXPECT_EQ(w.user->StringValue(), "");
        w.cancel->PerformClick();
    };
    const CStringW details =
        uR"({"tabId":7,"type":"main_frame","url":"http://127.0.0.1:8080/private/","realm":"https://bank.example/"})";
    EXPECT_EQ(Ask(details), R"({"cancel":true})");
}

TEST_F(HttpAuthWindowTest, AProtectedLoginAsksForItsPasswordBeforeFilling)
{
    AddLogin(u"Vault", u"https://intranet.example:8443/", u"vaultuser", u"v-pass", true, u"item-pw");

    // The prompt cancelled: nothing is filled, and nothing of the login is sent.
    g_Settings.SetCurrentName(CQvObjectName(u"Vault", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    m_user->act = [](AuthWindow& w) {
        // The login stays chosen in the list although its password was refused. The empty fields
        // show that choosing and filling are separate steps.
        EXPECT_EQ(w.logins->DisplayedTitle(), "Vault");
        EXPECT_EQ(w.user->StringValue(), "");
        EXPECT_EQ(w.password->StringValue(), "");
        w.login->PerformClick();
    };
    // Log In sends the fields as they stand, here both empty, and empty credentials are not
    // offered for saving.
    EXPECT_EQ(Ask(Details("7")), R"({"authCredentials":{"username":"","password":""}})");
    EXPECT_EQ(m_prompts, std::vector<CStringW>{u"Vault"});
    EXPECT_TRUE(m_offers.empty());

    // Confirmed: the login fills, and its unchanged values offer nothing.
    g_Settings.SetCurrentName(CQvObjectName(u"Vault", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    m_itemPassword = u"item-pw";
    m_prompts.clear();
    m_user->act = [](AuthWindow& w) {
        EXPECT_EQ(w.user->StringValue(), "vaultuser");
        EXPECT_EQ(w.password->StringValue(), "v-pass");
        w.login->PerformClick();
    };
    EXPECT_EQ(Ask(Details("7")), R"({"authCredentials":{"username":"vaultuser","password":"v-pass"}})");
    // One entry again after the list was cleared: the prompt came once for this request, so
    // neither the fill nor Log In asked a second time.
    EXPECT_EQ(m_prompts, std::vector<CStringW>{u"Vault"});
    EXPECT_TRUE(m_offers.empty()) << "the login's own values";
}

} // namespace
