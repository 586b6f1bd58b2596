// The bar under Firefox's authentication prompt, with a script object that
// plays the add-on's prompt script ("GetUrl", "PutField", "GetField",
// "Accept"), over a real data folder; and the embed's own behaviour.

#include "QVBasicPromptBar.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "QVFirefoxEmbed.h"
#include "QVMacDocument.h"
#include "QvAutoSave.h"
#include "QvStringTable.h"
#include "SafariBasicAuth.h"
#include "support/SettingsHub.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "zot-utf.h"

namespace {

using namespace platform::ui;

// Drives the prompt bar and the Firefox embed against a script object that records calls and
// stores the prompt's fields. PutField and GetField share one map, so what the bar fills is what
// it reads back on accept, and a test plays the user by changing the map in between. Offers to
// save a login land in SaveRecorder instead of a dialog. Work that the bar or the embed postpones
// runs when a test calls RunReady, which makes "not yet" and "now" separately checkable.
class PromptScript : public CZotReferenceCountingT<PromptScript, IQvScriptObject>
{
public:
    QvScriptValue CallWebScriptMethod(const CStringW& method, const std::vector<QvScriptValue>& args) override
    {
        std::vector<CStringW> texts;
        // Only the text of each argument is kept, so a test can compare texts but not the kinds of
        // the values.
        for (const QvScriptValue& a : args)
            texts.push_back(a.text);
        calls.push_back({method, texts});
        if (method == u"GetUrl")
            return QvScriptValue::Text(message);
        // A field that was never put is answered with empty text, because the map's operator[]
        // creates the entry.
        if (method == u"GetField" && !texts.empty())
            return QvScriptValue::Text(fields[texts[0]]);
        if (method == u"PutField" && texts.size() == 2)
            fields[texts[0]] = texts[1];
        return QvScriptValue();
    }
    int Count(const char16_t* method) const
    {
        int n = 0;
        for (const auto& c : calls)
            n += c.first == method ? 1 : 0;
        return n;
    }
    CStringW message;
    std::map<CStringW, CStringW, QvIdLess> fields;
    std::vector<std::pair<CStringW, std::vector<CStringW>>> calls;
};

// Answers in place of the password dialogs: the master password counts as entered and an item
// password is refused. Offers made for a browser window are kept as copies, and those for a plain
// window are dropped.
struct SaveRecorder : ISafariBasicAuthServices
{
    bool IsMasterPasswordEntered() override { return true; }
    bool AskItemPassword(Window*, const CQvObjectName&, CStringW&) override { return false; }
    void ShowAutosave(const CSavePassDlgData&, Window&) override {}
    void ShowAutosaveInBrowserWindow(const CSavePassDlgData& data, QvBrowserWindow*) override { offers.push_back(data); }
    std::vector<CSavePassDlgData> offers;
};

std::string Utf8(const CStringW& s)
{
    return QvUnicodeToUtf8(s).GetString();
}

TEST(QVBasicPromptBarSite, IsTheOneHostThePromptNames)
{
    struct Case { const char16_t* text; const char16_t* site; };
    const Case cases[] = {
        {u"www.example.com. is requesting your username and password.", u"http://www.example.com"},
        {u"https://intranet.example:8443 is requesting your username and password. The site says: \u201Creports\u201D",
         u"https://intranet.example:8443"},
        {u"https://intranet.example says: \u201Chttps://intranet.example/reports\u201D", u"https://intranet.example"},
        {u"Enter your password for \u201CStaff\u201D", nullptr},
        // The realm the server chose names another site.
        {u"https://evil.example is requesting. The site says: \u201Chttps://bank.example\u201D", nullptr},
        {u"The proxy moz-proxy://proxy.example:3128 is requesting a username and password.", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        // A marker value: on failure the function must leave its output argument as it was.
        CStringW site = u"unchanged";
        EXPECT_EQ(QVBasicPromptBar::siteOfPromptText(c.text, site), c.site != nullptr);
        EXPECT_EQ(site, CStringW(c.site ? c.site : u"unchanged"));
    }
}

class QVBasicPromptBarTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        // The manual clock is in place before the base set-up and is replaced by the steady clock
        // at the end of TearDown, so the whole test runs on m_clock's time.
        platform::RunLoop::Current().SetClock(m_clock);
        kvtest::SettingsHubTest::SetUp();
        // A fatal assertion in the base returns from the base function alone, so without this
        // check the set-up would carry on after the failure.
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        Application::ResetShared();
        App().SetScreens({{Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 878), 1}});
        // The former services are kept and put back in TearDown, because m_services dies with the
        // fixture.
        m_before = QvSetBasicAuthServices(&m_services);
        prompt = std::make_unique<Window>(Rect(300, 400, 460, 200), kWindowTitled);
        // Some tests name no window and rely on QvFirefoxPromptWindow or OnPromptOpened to find
        // this one, so it carries these class names and stands in front.
        prompt->SetClassName("BaseWindow");
        auto child = std::make_shared<View>(prompt->ContentView()->Frame());
        child->SetClassName("ChildView");
        prompt->ContentView()->AddSubview(child);
        prompt->OrderFront();
        script = new PromptScript;
        // The same scheme, host and port as AddLogin's default address, so a basic-auth login
        // added without a URL matches this prompt.
        script->message = u"https://intranet.example:8443 is requesting your username and password.";
    }
    void TearDown() override
    {
        QvSetBasicAuthServices(m_before);
        // The embed can hold a tab whose bar is a child of the prompt window, so it goes before
        // the prompt is destroyed.
        releaseQvFirefoxEmbed();
        script.Release();
        prompt.reset();
        Application::ResetShared();
        kvtest::SettingsHubTest::TearDown();
        platform::RunLoop::Current().SetClock(platform::SteadyClock::Instance());
    }
    void AddLogin(const CStringW& name, const CStringW& user, const CStringW& password, bool basicAuth,
                  const CStringW& url = u"https://intranet.example:8443/")
    {
        CStringW err;
        // A failed assertion leaves this helper only, and the calling test goes on without the
        // login.
        ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), m_folder,
                                                 url, user, password, CStringW(), false,
                                                 basicAuth, CStringW(), err))
            << Utf8(err);
        Refresh();
    }
    // Runs what is due at the current manual time without moving the clock, which amounts to one
    // turn of the loop for calls posted without delay.
    void RunReady() { platform::RunLoop::Current().RunInMode(platform::kDefaultMode, m_clock.Now()); }

    platform::ManualClock m_clock;
    SaveRecorder m_services;
    ISafariBasicAuthServices* m_before = nullptr;
    std::unique_ptr<Window> prompt;
    CRefCountingPtr<PromptScript> script;
};

TEST_F(QVBasicPromptBarTest, WithoutMatchesShowsLoginsDisabledAndLeavesTheFields)
{
    // Its address fits the prompt, but it is not marked as a basic-auth login, and that alone
    // keeps it off the list.
    AddLogin(u"Form login", u"formuser", u"f-pass", false);
    std::shared_ptr<QVBasicPromptBar> bar = QVBasicPromptBar::create(QvFirefoxPromptWindow(), script);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->matchingURL(), u"https://intranet.example:8443");
    EXPECT_EQ(bar->qvLogins()->TitleOfSelectedItem(), "(logins)");
    EXPECT_FALSE(bar->qvLogins()->IsEnabled());
    EXPECT_EQ(script->Count(u"PutField"), 0);
    // Under the prompt, as wide as it.
    EXPECT_EQ(bar->barWindow()->ParentWindow(), prompt.get());
    // Screen y grows upwards, so the bar's top edge meeting the prompt's origin.y means that it
    // hangs directly below.
    EXPECT_EQ(bar->barWindow()->Frame().MaxY(), prompt->Frame().origin.y);
    EXPECT_EQ(bar->barWindow()->Frame().Width(), prompt->Frame().Width());
    // Accepting empty fields with nothing listed offers nothing.
    bar->onDialogAccept(nullptr, nullptr);
    EXPECT_TRUE(m_services.offers.empty());
    // Accepting closes the bar's window even though nothing was offered.
    EXPECT_EQ(bar->barWindow(), nullptr);
}

TEST_F(QVBasicPromptBarTest, MatchesWithoutACurrentLoginFillEmptyValues)
{
    AddLogin(u"Reports", u"carol", u"c-pass", true);
    AddLogin(u"Admin", u"root", u"r-pass", true);
    std::shared_ptr<QVBasicPromptBar> bar = QVBasicPromptBar::create(prompt.get(), script);
    ASSERT_TRUE(bar);
    // Two logins match and none is current, so the bar picks neither: the list shows its general
    // title and the fields are emptied.
    EXPECT_EQ(bar->matchingPasscards().GetCount(), 2u);
    EXPECT_TRUE(bar->qvLogins()->IsEnabled());
    EXPECT_EQ(bar->qvLogins()->StandaloneTitle(), "Matching Passcards");
    // The count is what proves the writes. Reading a missing entry through fields[] in the loop
    // below would also give an empty string.
    ASSERT_EQ(script->Count(u"PutField"), 3);
    for (const char16_t* field : {u"login", u"password1", u"password2"})
        EXPECT_EQ(script->fields[field], CStringW());
}

TEST_F(QVBasicPromptBarTest, GoFillAcceptsByItselfOnlyOnTheSameHostAfterTheCall)
{
    AddLogin(u"Reports", u"carol", u"c-pass", true);
    struct Case { const char16_t* pending; int accepts; };
    // The first address differs from the prompt's site just in its path, so the fill is followed
    // by one Accept. The second names another host: the fields are still filled, but Accept is
    // left to the user.
    for (const Case& c : {Case{u"https://intranet.example:8443/x", 1}, Case{u"https://other.example/", 0}}) {
        SCOPED_TRACE(Utf8(c.pending));
        // The script serves both rounds, so the Accept of the first must not be counted in the
        // second.
        script->calls.clear();
        g_Settings.SetCurrentName(CQvObjectName(u"Reports", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
        g_Settings.SetGoFillGlobal(1, 1, 0, c.pending);
        std::shared_ptr<QVBasicPromptBar> bar = QVBasicPromptBar::create(prompt.get(), script);
        ASSERT_TRUE(bar);
        EXPECT_EQ(script->fields[u"login"], u"carol");
        EXPECT_EQ(script->fields[u"password2"], u"c-pass");
        // Accept is not called from inside create. It waits for the next turn, when create has
        // returned.
        EXPECT_EQ(script->Count(u"Accept"), 0);
        RunReady();
        EXPECT_EQ(script->Count(u"Accept"), c.accepts);
    }
}

TEST_F(QVBasicPromptBarTest, AcceptingChangedValuesOffersABasicAuthLogin)
{
    AddLogin(u"Reports", u"carol", u"c-pass", true);
    g_Settings.SetCurrentName(CQvObjectName(u"Reports", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    std::shared_ptr<QVBasicPromptBar> bar = QVBasicPromptBar::create(prompt.get(), script);
    ASSERT_TRUE(bar);
    // The fields still hold what the bar filled in, so there is nothing new to save.
    bar->onDialogAccept(nullptr, nullptr);
    EXPECT_TRUE(m_services.offers.empty());

    // The first accept ended that bar, so the changed-password case names the current login again
    // and opens a new one.
    g_Settings.SetCurrentName(CQvObjectName(u"Reports", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    bar = QVBasicPromptBar::create(prompt.get(), script);
    ASSERT_TRUE(bar);
    // Only the first password field changes and password2 keeps "c-pass". The offer must carry the
    // value of password1.
    script->fields[u"password1"] = u"new-pass";
    bar->onDialogAccept(nullptr, nullptr);
    ASSERT_EQ(m_services.offers.size(), 1u);
    const CPasscard& login = m_services.offers[0].m_Passcard;
    EXPECT_TRUE(login.IsBasicAuth());
    CStringW value;
    EXPECT_TRUE(login.Filling(u"Password$", 0, QvFieldPassword, value));
    EXPECT_EQ(value, u"new-pass");
    // The offered address is the site read from the prompt, without the closing slash of the saved
    // login's URL.
    EXPECT_EQ(login.m_sGotoURL, u"https://intranet.example:8443");
}

TEST_F(QVBasicPromptBarTest, TheTabCarriesItsBarFromOpeningToAccept)
{
    AddLogin(u"Reports", u"carol", u"c-pass", true);
    ASSERT_TRUE(initQvFirefoxEmbed());
    QVFirefoxEmbed* embed = getQvFirefoxEmbed();
    embed->addBrowser(u"7", u"w1", nullptr);
    const CStringW accept = u"dialogaccept";
    // Without a bar the message is taken and nothing else happens.
    EXPECT_TRUE(embed->onMessage(u"7", u"7", &accept, nullptr));
    embed->OnPromptOpened(u"7", script);
    // The embed owns the tab object, and the same pointer is used for the rest of the test while
    // tab 7 stays added.
    FirefoxBrowserFrameObject* tab = embed->firefoxBrowserWithId(u"7");
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->promptBar());
    // Read before the cancel below, which drops the bar; the pointer is not used after that.
    Window* barWindow = tab->promptBar()->barWindow();
    EXPECT_EQ(barWindow->ParentWindow(), prompt.get());
    const CStringW cancel = u"dialogcancel";
    // In this test dialogcancel is what ends the bar, since dialogaccept was sent while there was
    // none. The prompt must be left without child windows.
    EXPECT_TRUE(embed->onMessage(u"7", u"7", &cancel, nullptr));
    EXPECT_FALSE(tab->promptBar());
    EXPECT_TRUE(prompt->ChildWindows().empty());
    // A prompt whose text names no site gets no bar.
    script->message = u"Enter your password";
    embed->OnPromptOpened(u"7", script);
    EXPECT_FALSE(tab->promptBar());
}

TEST_F(QVBasicPromptBarTest, TheEmbedRunsTheNewestCallAndHidesTheActiveTabsCaret)
{
    ASSERT_TRUE(initQvFirefoxEmbed());
    QVFirefoxEmbed* embed = getQvFirefoxEmbed();
    CRefCountingPtr<PromptScript> tab = new PromptScript;
    embed->addBrowser(u"7", u"w1", tab);
    embed->hideCaret();
    RunReady();
    EXPECT_EQ(tab->Count(u"HideCaret"), 0); // no active browser
    embed->setActiveBrowserId(u"7");
    embed->hideCaret();
    // Two requests within one turn end in a single script call.
    embed->hideCaret();
    EXPECT_EQ(tab->Count(u"HideCaret"), 0);
    RunReady();
    EXPECT_EQ(tab->Count(u"HideCaret"), 1);

    std::vector<int> ran;
    // The second call under the same key replaces the first, which is dropped and does not run
    // later, so ran is {2} and not {1, 2}.
    embed->scheduleCallWithKey("runPasscard", [&] { ran.push_back(1); });
    embed->scheduleCallWithKey("runPasscard", [&] { ran.push_back(2); });
    RunReady();
    EXPECT_EQ(ran, std::vector<int>{2});

    // A tab gets its web-browser object when it is added; one with no frame
    // yet, and a tab nobody added, get nothing filled and no script call.
    embed->fillPassword(u"secret", u"7");
    embed->fillPassword(u"secret", u"9");
    // The one call is the HideCaret from above, so neither fillPassword reached the script.
    EXPECT_TRUE(tab->calls.size() == 1);
    // A window of no toolbar has no name.
    EXPECT_EQ(embed->windowIdForUIWindow(prompt.get()), CStringW());
    embed->removeBrowser(u"7");
}

TEST_F(QVBasicPromptBarTest, TwoLoginsRunInOneTurnOpenOnlyTheNewerInTheTab)
{
    AddLogin(u"Mail", u"ann", u"m-pass", false, u"https://mail.example/login");
    AddLogin(u"Shop", u"ann", u"s-pass", false, u"https://shop.example/login");
    ASSERT_TRUE(initQvFirefoxEmbed());
    QVFirefoxEmbed* embed = getQvFirefoxEmbed();
    CRefCountingPtr<PromptScript> tab = new PromptScript;
    embed->addBrowser(u"7", u"w1", tab);
    // Both runs answer true, because the answer comes before any page opens. The opening waits for
    // the next turn, and by then the request for "Shop" has taken the place of "Mail".
    auto run = [&](const char16_t* login) {
        QvEmbedRequest request{{kQvEmbedBrowserId, CStringW(u"7")},
                               {kQvEmbedObjectFullName, CStringW(login)},
                               {kQvEmbedObjectType, int64_t(QVTYPE_PASSCARD)},
                               {kQvEmbedObjectMode, int64_t(QV_OBJ_MODE_DEF)},
                               {kQvEmbedGoFill, true},
                               {kQvEmbedSubmit, false}};
        return embed->runPasscard(request, true);
    };
    // Adding the tab gave it its web-browser object, which opens the pages.
    CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstanceIfExists(embed->browserWithId(u"7"));
    ASSERT_TRUE(app);
    EXPECT_TRUE(run(u"Mail"));
    EXPECT_TRUE(run(u"Shop"));
    EXPECT_EQ(tab->Count(u"Navigate"), 0); // not before the next turn
    RunReady();
    ASSERT_EQ(tab->Count(u"Navigate"), 1);
    for (const auto& [method, args] : tab->calls) {
        if (method == u"Navigate") {
            EXPECT_EQ(args.at(0), u"https://shop.example/login");
        }
    }
    // The superseded login must not stay current either, or the page of one would open with the
    // other chosen.
    EXPECT_EQ(g_Settings.GetCurrentName(QVTYPE_PASSCARD, false).m_sName, u"Shop");
    // Gives up the test's own reference before the tab is removed.
    app.Release();
    embed->removeBrowser(u"7");
}

TEST_F(QVBasicPromptBarTest, ApplicationDefinedEventsWaitForAnOpenComboList)
{
    ASSERT_TRUE(initQvFirefoxEmbed());
    Event custom;
    custom.type = EventType::ApplicationDefined;
    Event key;
    key.type = EventType::KeyDown;
    // The queue may already hold events, so the checks count from here.
    const std::size_t before = App().QueuedEvents();
    platform::NotificationCenter::Default().Post(kComboBoxWillPopUpNotification, this);
    App().PostEvent(custom);
    App().PostEvent(key);
    // With a list open the custom event is kept out of the queue and the key event goes in, so the
    // count grows by one.
    EXPECT_EQ(App().QueuedEvents(), before + 1);
    platform::NotificationCenter::Default().Post(kComboBoxWillDismissNotification, this);
    App().PostEvent(custom);
    // The key event and the new custom event make two. The one held back earlier is not queued
    // when the list closes, or this would be three.
    EXPECT_EQ(App().QueuedEvents(), before + 2);
    // Without the embed the filter goes too.
    platform::NotificationCenter::Default().Post(kComboBoxWillPopUpNotification, this);
    releaseQvFirefoxEmbed();
    App().PostEvent(custom);
    EXPECT_EQ(App().QueuedEvents(), before + 3);
}

} // namespace
