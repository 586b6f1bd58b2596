// The bar under Firefox's authentication prompt as a user of assistive
// technology meets it: a python3 AT-SPI client (tests/support/atspi_user.py)
// finds the bar's window, reads its label and its pop-up of logins, each
// with a name, and chooses a login through the pop-up's selection, which
// fills the stand-in prompt's fields as a choice with the mouse does.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GtkFixture.h"
#include "QVBasicPromptBar.h"
#include "QvStringTable.h"
#include "SafariBasicAuth.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "support/SettingsHub.h"
#include "ui/Control.h"
#include "zot-utf.h"

using namespace platform;
using namespace platform::ui;

namespace {

using Found = kvtest::AtspiFound;

struct GtkHarness : kvtest::GtkTest
{
    using GtkTest::realiser;
    using GtkTest::RunFor;
    using GtkTest::RunUntil;
    using GtkTest::SetUp;
    using GtkTest::ShowAndWait;
    using GtkTest::TearDown;
    void TestBody() override {}
};

std::string Utf8(const CStringW& s)
{
    return QvUnicodeToUtf8(s).GetString();
}

/** The prompt's script over the stand-in prompt's fields. */
class PromptScript : public CZotReferenceCountingT<PromptScript, IQvScriptObject>
{
public:
    QvScriptValue CallWebScriptMethod(const CStringW& method, const std::vector<QvScriptValue>& args) override
    {
        if (method == u"GetUrl")
            return QvScriptValue::Text(u"https://intranet.example:8443 is requesting your username and password.");
        auto it = args.empty() ? fields.end() : fields.find(Utf8(args[0].text));
        if (it == fields.end())
            return QvScriptValue();
        if (method == u"GetField")
            return QvScriptValue::Text(QvUtf8ToUnicode(it->second->StringValue().c_str()));
        if (method == u"PutField" && args.size() == 2)
            it->second->SetStringValue(Utf8(args[1].text));
        return QvScriptValue();
    }
    std::map<std::string, TextField*> fields;
};

class PromptBarAccessibilityTest : public kvtest::SettingsHubTest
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
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        for (const auto& [name, user, password] : {std::tuple{u"Reports", u"carol", u"c-pass"},
                                                    std::tuple{u"Admin", u"root", u"r-pass"}}) {
            CStringW err;
            ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), m_folder,
                                                     u"https://intranet.example:8443/", user, password, CStringW(),
                                                     false, true, CStringW(), err))
                << Utf8(err);
        }
        Refresh();

        m_prompt = std::make_unique<Window>(Rect(300, 420, 460, 120), kWindowTitled);
        m_prompt->SetTitle("Authentication Required");
        m_prompt->SetClassName("BaseWindow");
        auto child = std::make_shared<View>(m_prompt->ContentView()->Frame());
        child->SetClassName("ChildView");
        m_prompt->ContentView()->AddSubview(child);
        m_login = std::make_shared<TextField>(Rect(20, 70, 420, 24));
        m_password = std::make_shared<SecureTextField>(Rect(20, 30, 420, 24));
        child->AddSubview(m_login);
        child->AddSubview(m_password);
        m_script = new PromptScript;
        m_script->fields = {{"login", m_login.get()}, {"password1", m_password.get()}, {"password2", m_password.get()}};
        m_gtk.ShowAndWait(*m_prompt);

        m_bar = QVBasicPromptBar::create(m_prompt.get(), m_script);
        ASSERT_TRUE(m_bar);
        Window* w = m_bar->barWindow();
        ASSERT_TRUE(m_gtk.RunUntil([&] { return w->IsVisible() && m_gtk.realiser().PaintCount(*w) > 0; }))
            << "the prompt bar was not shown and painted";
    }
    void TearDown() override
    {
        m_bar.reset();
        m_script.Release();
        m_prompt.reset();
        m_gtk.TearDown();
        SettingsHubTest::TearDown();
    }

    std::vector<Found> ReadWith(const std::string& steps)
    {
        ChildProcess user;
        std::string error;
        EXPECT_TRUE(kvtest::StartAtspiUser(m_python, R"("window", "frame")", steps, user, error, "Kelvanor logins"))
            << error;
        bool ended = true;
        const std::string out =
            kvtest::FinishAtspiUser(user, [this] { m_gtk.RunFor(std::chrono::milliseconds(20)); }, ended);
        EXPECT_TRUE(ended) << "the AT-SPI client did not end";
        m_gtk.RunFor(std::chrono::milliseconds(100));
        std::vector<Found> report = kvtest::ParseAtspiReport(out);
        for (const Found& f : report)
            EXPECT_NE(f.kind, "error") << f.text;
        return report;
    }

    GtkHarness m_gtk;
    std::string m_python;
    std::unique_ptr<Window> m_prompt;
    std::shared_ptr<TextField> m_login;
    std::shared_ptr<SecureTextField> m_password;
    CRefCountingPtr<PromptScript> m_script;
    std::shared_ptr<QVBasicPromptBar> m_bar;
};

TEST_F(PromptBarAccessibilityTest, TheLabelAndLoginsAreNamedAndAChoiceFillsThePrompt)
{
    ASSERT_EQ(m_bar->matchingPasscards().GetCount(), 2u);
    const std::string second = Utf8(m_bar->matchingPasscards()[1].GetItemName());
    const std::vector<Found> report = ReadWith(R"({"do": "select", "role": "combo box", "child": 1})");
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.front().kind, "window");

    const Found* label = kvtest::FindAtspiNode(report, "node", "label", "Kelvanor:");
    ASSERT_NE(label, nullptr) << "the bar's label is read";
    EXPECT_TRUE(label->Has("showing"));
    const Found* logins = kvtest::FindAtspiNode(report, "node", "combo box", "Logins for this site");
    ASSERT_NE(logins, nullptr) << "the pop-up is named";
    EXPECT_TRUE(logins->Has("showing"));
    EXPECT_TRUE(logins->Has("enabled"));
    // (GTK's combo box reports no focusable state of its own: the keyboard's
    // reach is tested with real keys in the display tests.)
    EXPECT_TRUE(logins->CanDo("press")) << logins->actions;

    // The logins are read under the pop-up in their order, after them the prompt to choose.
    std::vector<std::string> choices;
    for (const Found& f : report)
        if (f.kind == "node" && f.role == "menu item")
            choices.push_back(f.name);
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[1], second);
    EXPECT_EQ(choices[2], "Matching Passcards");

    // The choice through AT-SPI filled the prompt with that login.
    std::vector<const Found*> steps;
    for (const Found& f : report)
        if (f.kind == "step")
            steps.push_back(&f);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0]->states, "ok");
    EXPECT_TRUE(m_gtk.RunUntil([&] { return m_bar->qvLogins()->IndexOfSelectedItem() == 1; }))
        << "the login chosen through AT-SPI was not selected";
    EXPECT_TRUE(m_bar->qvLogins()->StandaloneTitle().empty());
    EXPECT_EQ(m_login->StringValue(), second == "Reports" ? "carol" : "root");
    EXPECT_EQ(m_password->StringValue(), second == "Reports" ? "c-pass" : "r-pass");
}

} // namespace
