// The bar under Firefox's authentication prompt as real windows on the X
// server, over a scratch data folder: a stand-in prompt of the UI layer
// ("BaseWindow" whose "ChildView" holds the user and password fields and
// the OK and Cancel buttons) plays the add-on's prompt script with its own
// fields, and its buttons report "dialogaccept" and "dialogcancel" as the
// add-on does. The bar is measured on the screen directly under the prompt;
// the keyboard alone (xdotool keys) picks a login in the bar, which fills
// the prompt's real fields, walks the prompt with Tab, types another login
// name and accepts with Return, which offers the new values for saving.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GtkFixture.h"
#include "QVBasicPromptBar.h"
#include "QVFirefoxEmbed.h"
#include "QvAutoSave.h"
#include "QvStringTable.h"
#include "SafariBasicAuth.h"
#include "support/SettingsHub.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/gtk/GtkControls.h"
#include "zot-utf.h"

using namespace platform;
using namespace platform::ui;

namespace {

struct GtkHarness : kvtest::GtkTest
{
    using GtkTest::realiser;
    using GtkTest::RunFor;
    using GtkTest::RunUntil;
    using GtkTest::SetUp;
    using GtkTest::ShowAndWait;
    using GtkTest::TakeScreenArea;
    using GtkTest::TearDown;
    using GtkTest::Xdotool;
    using GtkTest::XPoint;
    using GtkTest::Xid;
    using GtkTest::XWinInfo;
    void TestBody() override {}
};

std::string Utf8(const CStringW& s)
{
    return QvUnicodeToUtf8(s).GetString();
}

CStringW Wide(const std::string& s)
{
    return QvUtf8ToUnicode(s.c_str());
}

/** Records the save offers instead of showing the save bar. */
struct SaveRecorder : ISafariBasicAuthServices
{
    bool IsMasterPasswordEntered() override { return true; }
    bool AskItemPassword(Window*, const CQvObjectName&, CStringW&) override { return false; }
    void ShowAutosave(const CSavePassDlgData&, Window&) override {}
    void ShowAutosaveInBrowserWindow(const CSavePassDlgData& data, QvBrowserWindow*) override { offers.push_back(data); }
    std::vector<CSavePassDlgData> offers;
};

/** The prompt's script over the stand-in prompt's own fields. */
class PromptScript : public CZotReferenceCountingT<PromptScript, IQvScriptObject>
{
public:
    QvScriptValue CallWebScriptMethod(const CStringW& method, const std::vector<QvScriptValue>& args) override
    {
        calls.push_back(Utf8(method));
        if (method == u"GetUrl")
            return QvScriptValue::Text(message);
        TextField* field = nullptr;
        if (!args.empty()) {
            auto it = fields.find(Utf8(args[0].text));
            field = it != fields.end() ? it->second : nullptr;
        }
        if (method == u"GetField" && field != nullptr)
            return QvScriptValue::Text(Wide(field->StringValue()));
        if (method == u"PutField" && field != nullptr && args.size() == 2)
            field->SetStringValue(Utf8(args[1].text));
        return QvScriptValue();
    }
    CStringW message;
    std::map<std::string, TextField*> fields;
    std::vector<std::string> calls;
};

class PromptBarGtkTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        SettingsHubTest::SetUp();
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        m_gtk.SetUp();
        if (HasFatalFailure())
            return;
        m_before = QvSetBasicAuthServices(&m_services);
        AddLogin(u"Reports", u"carol", u"c-pass");
        AddLogin(u"Admin", u"root", u"r-pass");

        // The prompt: its content view holds one "ChildView" as large as itself.
        m_prompt = std::make_unique<Window>(Rect(300, 420, 460, 180), kWindowTitled);
        m_prompt->SetTitle("Authentication Required");
        m_prompt->SetClassName("BaseWindow");
        auto child = std::make_shared<View>(m_prompt->ContentView()->Frame());
        child->SetClassName("ChildView");
        m_prompt->ContentView()->AddSubview(child);
        m_login = std::make_shared<TextField>(Rect(20, 120, 420, 24));
        m_login->SetIdentifier("login");
        m_login->SetAccessibilityLabel("User Name");
        m_password = std::make_shared<SecureTextField>(Rect(20, 84, 420, 24));
        m_password->SetIdentifier("password");
        m_password->SetAccessibilityLabel("Password");
        m_ok = std::make_shared<Button>(Rect(340, 20, 100, 32));
        m_ok->SetTitle("OK");
        m_ok->SetKeyEquivalent("\r");
        m_cancel = std::make_shared<Button>(Rect(230, 20, 100, 32));
        m_cancel->SetTitle("Cancel");
        for (const std::shared_ptr<View>& v : std::vector<std::shared_ptr<View>>{m_login, m_password, m_cancel, m_ok})
            child->AddSubview(v);
        m_prompt->SetInitialFirstResponder(m_login.get());

        m_script = new PromptScript;
        m_script->message = u"https://intranet.example:8443 is requesting your username and password.";
        m_script->fields = {{"login", m_login.get()}, {"password1", m_password.get()}, {"password2", m_password.get()}};

        // Its buttons end the prompt as the add-on reports it.
        ASSERT_TRUE(initQvFirefoxEmbed());
        m_embed = getQvFirefoxEmbed();
        m_embed->addBrowser(u"7", u"w1", nullptr);
        m_buttons.SetAction("ok:", [this](Responder*) { Report(u"dialogaccept"); });
        m_buttons.SetAction("cancel:", [this](Responder*) { Report(u"dialogcancel"); });
        m_ok->SetTargetAction(&m_buttons, "ok:");
        m_cancel->SetTargetAction(&m_buttons, "cancel:");

        m_gtk.ShowAndWait(*m_prompt);
        m_prompt->MakeKeyAndOrderFront();
    }
    void TearDown() override
    {
        if (m_embed != nullptr)
            m_embed->removeBrowser(u"7");
        releaseQvFirefoxEmbed();
        QvSetBasicAuthServices(m_before);
        m_script.Release();
        m_prompt.reset();
        m_gtk.TearDown();
        SettingsHubTest::TearDown();
    }
    void AddLogin(const CStringW& name, const CStringW& user, const CStringW& password)
    {
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), m_folder,
                                                 u"https://intranet.example:8443/", user, password, CStringW(), false,
                                                 true, CStringW(), err))
            << Utf8(err);
        Refresh();
    }
    void Report(const char16_t* message)
    {
        const CStringW text = message;
        m_embed->onMessage(u"7", u"7", &text, nullptr);
    }
    QVBasicPromptBar* Bar()
    {
        FirefoxBrowserFrameObject* tab = m_embed->firefoxBrowserWithId(u"7");
        return tab != nullptr ? tab->promptBar().get() : nullptr;
    }
    /** Opens the bar as the add-on's "OnPromptOpened" does and waits until it is painted. */
    QVBasicPromptBar* OpenBar()
    {
        m_embed->OnPromptOpened(u"7", m_script);
        QVBasicPromptBar* bar = Bar();
        if (bar == nullptr || bar->barWindow() == nullptr) {
            ADD_FAILURE() << "no bar under the prompt";
            return nullptr;
        }
        Window* w = bar->barWindow();
        EXPECT_TRUE(m_gtk.RunUntil([&] { return w->IsVisible() && m_gtk.realiser().PaintCount(*w) > 0; }));
        m_gtk.realiser().Sync();
        return bar;
    }
    void Keys(std::vector<std::string> keys)
    {
        keys.insert(keys.begin(), {"key", "--delay", "60"});
        m_gtk.Xdotool(keys);
    }
    bool Until(const std::function<bool()>& pred) { return m_gtk.RunUntil(pred, std::chrono::seconds(20)); }
    /** What the prompt's field shows on the screen (the GTK entry's text). */
    std::string Shown(TextField& field)
    {
        m_gtk.realiser().Sync();
        GtkWidget* widget = platform::ui::gtk::ControlWidget(m_gtk.realiser(), field);
        return widget != nullptr && GTK_IS_ENTRY(widget) ? gtk_entry_get_text(GTK_ENTRY(widget)) : "?";
    }

    GtkHarness m_gtk;
    SaveRecorder m_services;
    ISafariBasicAuthServices* m_before = nullptr;
    std::unique_ptr<Window> m_prompt;
    std::shared_ptr<TextField> m_login;
    std::shared_ptr<SecureTextField> m_password;
    std::shared_ptr<Button> m_ok, m_cancel;
    Responder m_buttons;
    CRefCountingPtr<PromptScript> m_script;
    QVFirefoxEmbed* m_embed = nullptr;
};

TEST_F(PromptBarGtkTest, TheBarStandsUnderThePromptWithItsLabelAndLogins)
{
    QVBasicPromptBar* bar = OpenBar();
    ASSERT_NE(bar, nullptr);
    Window* w = bar->barWindow();
    EXPECT_EQ(bar->qvLogins()->StandaloneTitle(), "Matching Passcards");

    // On the X server: directly under the prompt and as wide as it.
    const Rect prompt = m_prompt->Frame();
    const auto info = m_gtk.XWinInfo(m_gtk.Xid(*w));
    const std::vector<std::string> under = m_gtk.XPoint(Point{prompt.MinX(), prompt.MinY()});
    EXPECT_EQ(info.mapState, "IsViewable");
    EXPECT_EQ(info.x, std::stoi(under[0]));
    EXPECT_EQ(info.y, std::stoi(under[1]));
    EXPECT_EQ(info.width, int(prompt.Width()));
    EXPECT_EQ(info.height, int(w->Frame().Height()));

    // What the screen shows there: the label's text at the left, the pop-up after it.
    const kvtest::Screenshot shot = m_gtk.TakeScreenArea(info.x, info.y, info.width, info.height, "bar");
    ASSERT_EQ(shot.width, info.width) << shot.path;
    ASSERT_EQ(shot.height, info.height) << shot.path;
    for (const char* id : {"label", "logins"}) {
        SCOPED_TRACE(id);
        View* v = nullptr;
        for (const auto& sub : w->ContentView()->Subviews())
            if (sub->Identifier() == id)
                v = sub.get();
        ASSERT_NE(v, nullptr);
        const Rect r = v->ConvertRectToView(v->Bounds(), nullptr);
        const int y0 = shot.height - int(r.MaxY()), y1 = shot.height - int(r.MinY());
        EXPECT_GT(shot.CountDark(int(r.MinX()), std::max(0, y0), int(r.MaxX()), std::min(shot.height, y1)), 20u)
            << shot.path;
    }
    // Nothing of the bar to the right of the pop-up: the window's own ground.
    const Rect popup = bar->qvLogins()->Frame();
    if (popup.MaxX() + 4 < shot.width) {
        EXPECT_EQ(shot.CountDark(int(popup.MaxX()) + 2, 0, shot.width, shot.height), 0u) << shot.path;
    }

    // Cancel closes it and drops its window.
    const int number = w->WindowNumber();
    Report(u"dialogcancel");
    EXPECT_EQ(Bar(), nullptr);
    EXPECT_EQ(App().WindowWithNumber(number), nullptr);
    EXPECT_TRUE(m_prompt->ChildWindows().empty());
}

TEST_F(PromptBarGtkTest, TheKeyboardPicksALoginFillsThePromptAndAcceptsAnotherName)
{
    QVBasicPromptBar* bar = OpenBar();
    ASSERT_NE(bar, nullptr);
    // Without a current login the prompt's fields were emptied.
    EXPECT_EQ(Shown(*m_login), "");
    const std::size_t count = bar->matchingPasscards().GetCount();
    ASSERT_EQ(count, 2u);

    // The bar takes the keyboard with its pop-up focused; Tab stays on its only control.
    Window* w = bar->barWindow();
    w->MakeKeyAndOrderFront();
    ASSERT_TRUE(Until([&] { return w->IsKeyWindow(); }));
    EXPECT_EQ(w->FirstResponder(), bar->qvLogins());
    Keys({"Tab"});
    m_gtk.RunFor(std::chrono::milliseconds(100));
    EXPECT_EQ(w->FirstResponder(), bar->qvLogins());

    // Space opens the logins; in the open menu Down and Return choose one.
    // The menu runs its own loop: the keys are sent from inside it.
    PopUpButton* logins = bar->qvLogins();
    bool sent = false;
    const TimerId chooser = App().Loop().AddTimer(
        std::chrono::milliseconds(50),
        [&] {
            if (sent || !logins->IsOpen() || !m_gtk.realiser().TrackedMenuItemFrame(*logins->ItemAtIndex(0)))
                return;
            sent = true;
            Keys({"Down", "Return"});
        },
        std::chrono::milliseconds(50), CommonModes());
    Keys({"space"});
    ASSERT_TRUE(Until([&] { return sent && !logins->IsOpen() && logins->IndexOfSelectedItem() >= 0; }))
        << "a login was chosen from the keyboard";
    App().Loop().CancelTimer(chooser);
    EXPECT_TRUE(logins->StandaloneTitle().empty());
    const CStringW chosen = bar->matchingPasscards()[size_t(logins->IndexOfSelectedItem())].GetItemName();
    const std::string user = chosen == u"Reports" ? "carol" : "root";
    const std::string password = chosen == u"Reports" ? "c-pass" : "r-pass";
    EXPECT_TRUE(Until([&] { return Shown(*m_login) == user; })) << Shown(*m_login);
    // The password field shows a bullet per character and holds the password.
    std::string bullets;
    for (std::size_t i = 0; i < password.size(); ++i)
        bullets += "\u2022";
    EXPECT_EQ(Shown(*m_password), bullets);
    EXPECT_EQ(m_password->StringValue(), password);

    // The prompt again: Tab walks its user field, password field and both buttons.
    m_prompt->MakeKeyAndOrderFront();
    ASSERT_TRUE(Until([&] { return m_prompt->IsKeyWindow(); }));
    m_prompt->MakeFirstResponder(m_login.get());
    const std::vector<View*> loop = m_prompt->KeyViewLoop();
    ASSERT_EQ(loop.size(), 4u);
    std::size_t at = std::find(loop.begin(), loop.end(), m_login.get()) - loop.begin();
    ASSERT_LT(at, loop.size());
    auto focused = [&](View* v) {
        Responder* r = m_prompt->FirstResponder();
        // An editing field answers through its field editor.
        auto* editor = dynamic_cast<FieldEditor*>(r);
        return r == v || (editor != nullptr && editor->Client() == v);
    };
    for (std::size_t i = 1; i <= loop.size(); ++i) {
        Keys({"Tab"});
        View* next = loop[(at + i) % loop.size()];
        EXPECT_TRUE(Until([&] { return focused(next); })) << "tab " << i << " should reach " << next->Identifier();
    }
    ASSERT_TRUE(focused(m_login.get()));

    // Another login name typed over the filled one; Return accepts the prompt.
    Keys({"ctrl+a"});
    m_gtk.Xdotool({"type", "--delay", "40", "dave"});
    ASSERT_TRUE(Until([&] { return Shown(*m_login) == "dave"; })) << Shown(*m_login);
    Keys({"Return"});
    ASSERT_TRUE(Until([&] { return Bar() == nullptr; })) << "Return accepts the prompt and the bar goes";
    ASSERT_EQ(m_services.offers.size(), 1u) << "the changed name is offered for saving";
    const CPasscard& login = m_services.offers[0].m_Passcard;
    EXPECT_TRUE(login.IsBasicAuth());
    CStringW value;
    EXPECT_TRUE(login.Filling(u"User ID$", 0, QvFieldText, value));
    EXPECT_EQ(value, u"dave");
    EXPECT_TRUE(login.Filling(u"Password$", 0, QvFieldPassword, value));
    EXPECT_EQ(Utf8(value), password);
    EXPECT_EQ(login.m_sGotoURL, u"https://intranet.example:8443");
}

} // namespace
