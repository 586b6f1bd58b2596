// The options window as a user of assistive technology meets it: a python3
// AT-SPI client (tests/support/atspi_user.py) reads every control of the
// master-password pane by its role and name, types the master password and
// unlocks, reads the General pane the same way, unticks a box and saves; the
// option it changed is then read back from the options file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "GtkFixture.h"
#include "FFSettings.h"
#include "QVMacOptions.h"
#include "QVMacOptionsPanes.h"
#include "QVMacSettings.h"
#include "QVSettings.h"
#include "QvOptions.h"
#include "qv-options.h"
#include "QvSharedData.h"
#include "QvStringTable.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/gtk/GtkControls.h"
#include "zot-path.h"
#include "zot-utf.h"

namespace {

using namespace platform;
using namespace platform::ui;
using Found = kvtest::AtspiFound;

constexpr const char* kOptionsMaster = "Options-master-7";

struct OptionsAtspiHook : ScriptedResponder
{
    std::function<void(Window&)> fn;
    std::optional<long> ModalWindow(Window& w) override
    {
        if (fn)
            fn(w);
        return std::nullopt;
    }
};

/** The role a control's accessible object has: the one of its model class. */
std::string OptionsRoleOf(const View& v)
{
    if (dynamic_cast<const SecureTextField*>(&v) != nullptr)
        return "password text";
    if (auto* f = dynamic_cast<const TextField*>(&v))
        return !f->IsEditable() && !f->IsBezeled() && !f->IsBordered() ? "label" : "text";
    if (auto* p = dynamic_cast<const PopUpButton*>(&v))
        return p->PullsDown() ? "push button" : "combo box";
    if (auto* b = dynamic_cast<const Button*>(&v))
        return b->GetButtonType() == ButtonType::Switch ? "check box" : "push button";
    if (dynamic_cast<const TableView*>(&v) != nullptr)
        return "table";
    return "";
}

struct OptionsControl
{
    std::string id, role, name;
    bool enabled = true;
    bool checked = false;
    bool editable = false;
};

/** The controls a view shows, as the model has them now. */
void OptionsCollect(View& v, std::vector<OptionsControl>& into)
{
    if (v.IsHidden())
        return;
    auto* c = dynamic_cast<Control*>(&v);
    if (c != nullptr && gtk::ControlWidgets::ShowsAsWidget(v) && !OptionsRoleOf(v).empty()) {
        auto* b = dynamic_cast<Button*>(&v);
        auto* f = dynamic_cast<TextField*>(&v);
        into.push_back({v.Identifier(), OptionsRoleOf(v), c->AccessibleName(), c->IsEnabled(),
                        b != nullptr && b->State() == kOnState, f != nullptr && f->IsEditable()});
    }
    for (const auto& sub : v.Subviews())
        OptionsCollect(*sub, into);
}

class MacOptionsAccessibilityTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        QvInitStringTable();
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        char pattern[] = "/tmp/kv-options-atspi-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_env.Set("HOME", m_root.c_str());
        m_env.Set("XDG_DATA_HOME", (m_root + "/xdg").c_str());
        m_env.Set("XDG_CONFIG_HOME", (m_root + "/config").c_str());
        const std::string data = m_root + "/data";
        ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
        m_data = QvUtf8ToUnicode(data.c_str());
        CStringW err;
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(m_data, err)) << QvUnicodeToUtf8(err).GetString();
        // A protected login, so that the master password can be checked.
        CPasscard pc;
        pc.m_sMatchURL = pc.m_sGotoURL = u"https://example.com/";
        pc.AddField(u"user", u"alice", QvFieldText, 0);
        pc.SetEncrypted(1);
        pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
        pc.SetPassword(QvUtf8ToUnicode(kOptionsMaster));
        ASSERT_TRUE(pc.StorePasscard(ZotConcatFilePath(m_data, u"Protected.qvp"), 0, err))
            << QvUnicodeToUtf8(err).GetString();
        g_Settings.Logoff(1, 1);
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
        app().SetScript(m_hook);
    }
    void TearDown() override
    {
        app().Loop().CancelTimer(m_watchdog);
        app().SetScript(nullptr);
        g_Settings.Logoff(1, 1);
        GtkTest::TearDown();
        std::filesystem::remove_all(m_root);
    }

    /** Every control is a node of its role and name, shown and in its state; kind "node" or "again". */
    static void ExpectControls(const std::vector<OptionsControl>& want, const std::vector<Found>& report,
                               const std::string& kind)
    {
        for (const OptionsControl& c : want) {
            SCOPED_TRACE(c.id + ": " + c.role + " \"" + c.name + "\"");
            EXPECT_FALSE(c.name.empty()) << "the control has no name";
            auto it = std::find_if(report.begin(), report.end(), [&](const Found& f) {
                return f.kind == kind && f.role == c.role && f.name == c.name;
            });
            ASSERT_NE(it, report.end()) << "no such node";
            EXPECT_TRUE(it->Has("showing"));
            EXPECT_EQ(it->Has("enabled"), c.enabled);
            if (c.role == "check box") {
                EXPECT_EQ(it->Has("checked"), c.checked);
            }
            if (c.role == "push button" || c.role == "check box") {
                EXPECT_TRUE(it->CanDo("click")) << it->actions;
            }
            // A field takes text; the shortcut recorder takes key presses only.
            if (c.role == "text" || c.role == "password text") {
                EXPECT_EQ(it->Has("editable"), c.editable);
            }
        }
    }

    std::shared_ptr<OptionsAtspiHook> m_hook = std::make_shared<OptionsAtspiHook>();
    std::string m_python;
    std::string m_root;
    CStringW m_data;
    kvtest::ScopedEnv m_env;
    ChildProcess m_user;
    TimerId m_watchdog = 0;
};

TEST_F(MacOptionsAccessibilityTest, EveryControlIsNamedAndTheClientUnlocksChangesAndSaves)
{
    ASSERT_TRUE(g_Settings.GetAutoSaveEnable());
    const std::string autoSave = "Offer to save submitted logins";
    // The first reading waits for the pane's controls to show: the window may show before they do on a
    // loaded machine.
    const std::string steps = std::string(R"({"do": "walk", "wait": 0, "until": {"role": "push button", )") +
                              R"("name": "Unlock", "state": "showing"}}, )" +
                              R"({"do": "set", "role": "password text", "index": 0, "text": ")" +
                              kOptionsMaster + R"("}, {"do": "click", "name": "Unlock"},)" +
                              R"( {"do": "walk", "until": {"role": "check box", "name": ")" + autoSave +
                              R"(", "state": "showing"}},)" +
                              R"( {"do": "click", "role": "check box", "name": ")" + autoSave + R"("},)" +
                              R"( {"do": "walk", "wait": 0.5}, {"do": "click", "name": "Save"})";
    std::vector<OptionsControl> passwordPane, generalPane;
    m_hook->fn = [&](Window& w) {
        QVMacOptions* options = QVMacOptions::running();
        ASSERT_NE(options, nullptr);
        OptionsCollect(*w.ContentView(), passwordPane);
        // The General pane as it will show once unlocked (the list and the buttons are read above).
        OptionsCollect(*options->tabViewGeneral, generalPane);
        std::string error;
        ASSERT_TRUE(kvtest::StartAtspiUser(m_python, R"("dialog", "frame")", steps, m_user, error)) << error;
        // A window the client could not finish is cancelled, so the test goes on.
        m_watchdog = app().Loop().PostDelayed(
            [] {
                if (Window* modal = App().ModalWindow()) {
                    ADD_FAILURE() << "the options window was still open 60 s after the AT-SPI client started; "
                                     "the test cancels it";
                    App().PostEvent(Event::Key(EventType::KeyDown, modal, "\x1b", kKeyCodeEscape, 0));
                }
            },
            std::chrono::seconds(60), CommonModes());
    };
    const long result = QVMacOptions::showModal(QVMacOptions_General, false);
    app().Loop().CancelTimer(m_watchdog);
    bool ended = true;
    const std::string out = kvtest::FinishAtspiUser(m_user, [this] { RunFor(std::chrono::milliseconds(20)); }, ended);
    EXPECT_TRUE(ended) << "the AT-SPI client did not end";
    const std::vector<Found> report = kvtest::ParseAtspiReport(out);
    for (const Found& f : report)
        EXPECT_NE(f.kind, "error") << f.text;

    // The password pane, the list and the buttons, each named.
    ASSERT_FALSE(passwordPane.empty());
    std::set<std::string> ids;
    for (const OptionsControl& c : passwordPane)
        ids.insert(c.id);
    for (const char* id : {"tableView", "passwordText", "unlock", "save", "cancel"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ids.count(id), 1u);
    }
    // The readings of the walks, by the number of steps done before each.
    const auto walkReading = [&](int stepsBefore) {
        std::vector<Found> reading;
        int done = 0;
        for (const Found& f : report) {
            done += f.kind == "step";
            if (f.kind == "again" && done == stepsBefore)
                reading.push_back(f);
        }
        return reading;
    };
    const std::vector<Found> shown = walkReading(0);
    ASSERT_FALSE(shown.empty());
    ExpectControls(passwordPane, shown, "again");
    // The list's rows are read by their panes' labels.
    for (const char* label : {"General", "Security", "Synchronization", "Updates", "Advanced"}) {
        SCOPED_TRACE(label);
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const Found& f) {
            return f.role == "table cell" && f.name == label;
        }));
    }

    // The General pane after the unlock, read at the walk that follows it.
    const std::vector<Found> firstWalk = walkReading(3);
    ASSERT_FALSE(firstWalk.empty());
    ExpectControls(generalPane, firstWalk, "again");
    EXPECT_TRUE(std::any_of(generalPane.begin(), generalPane.end(),
                            [](const OptionsControl& c) { return c.id == "srShortcut"; }));

    // Every step worked, and what the client did reached the model.
    std::vector<std::string> results;
    for (const Found& f : report)
        if (f.kind == "step")
            results.push_back(f.states);
    EXPECT_EQ(results, (std::vector<std::string>{"ok", "ok", "ok", "ok", "ok", "ok", "ok"}));
    EXPECT_EQ(result, 1) << "closed by Save";
    EXPECT_TRUE(QVMacSettings::sharedInstance().isMasterPasswordEntered());
    EXPECT_FALSE(g_Settings.GetAutoSaveEnable());
    CQvDataOptions stored;
    CStringW err;
    ASSERT_TRUE(QvLoadOptionFromFile(ZotConcatFilePath(m_data, u"options.qvo"), stored, err))
        << QvUnicodeToUtf8(err).GetString();
    CStringA value;
    EXPECT_TRUE(stored.GetValue("[OPTIONS]", "AutoSaveEnable", value));
    EXPECT_STREQ(value.GetString(), "0");
    // The box reads unticked at the second walk.
    bool seen = false;
    int stepCount = 0;
    for (const Found& f : report) {
        stepCount += f.kind == "step";
        if (f.kind == "again" && stepCount == 5 && f.role == "check box" && f.name == autoSave) {
            seen = true;
            EXPECT_FALSE(f.Has("checked"));
        }
    }
    EXPECT_TRUE(seen);
}

} // namespace
