// The options window and the shortcut recorder on the X server: the
// recorder takes a key combination typed with xdotool, the password pane
// and each of the five panes are drawn where their controls are, and Tab
// walks every control of a pane.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <stdlib.h>

#include "GtkFixture.h"
#include "QVMacOptions.h"
#include "QVMacOptionsPanes.h"
#include "QVMacSettings.h"
#include "QVSettings.h"
#include "QvStringTable.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/ShortcutRecorder.h"
#include "ui/Window.h"
#include "support/ScopedEnv.h"

namespace {

using namespace platform::ui;

struct OptionsHook : ScriptedResponder
{
    std::function<std::optional<long>(Window&)> fn;
    std::optional<long> ModalWindow(Window& w) override { return fn(w); }
};

View* OptionsGtkFind(View& root, const std::string& id)
{
    if (root.Identifier() == id)
        return &root;
    for (const auto& sub : root.Subviews())
        if (View* found = OptionsGtkFind(*sub, id))
            return found;
    return nullptr;
}

class MacOptionsGtkTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        QvInitStringTable();
        app().SetScript(m_hook);
    }
    bool Modal(const std::function<bool()>& pred)
    {
        return RunUntil(pred, std::chrono::seconds(20), kModalPanelRunLoopMode);
    }
    /** Counts the pixels unlike the window's ground where each control of the pane is. */
    void ExpectDrawn(Window& w, const char* name, const std::vector<std::string>& ids)
    {
        realiser().Sync();
        RunFor(std::chrono::milliseconds(200), kModalPanelRunLoopMode);
        const kvtest::Screenshot shot = TakeScreenshot(w, name);
        EXPECT_EQ(shot.width, int(w.ContentRect().Width()));
        EXPECT_EQ(shot.height, int(w.ContentRect().Height()));
        const std::uint32_t ground = shot.At(2, 2);
        for (const std::string& id : ids) {
            SCOPED_TRACE(std::string(name) + ": " + id);
            View* v = OptionsGtkFind(*w.ContentView(), id);
            if (v == nullptr) {
                ADD_FAILURE() << "no view";
                continue;
            }
            const Rect r = v->ConvertRectToView(v->Bounds(), nullptr);
            const int x0 = int(r.MinX()), x1 = int(r.MaxX());
            const int y0 = shot.height - int(r.MaxY()), y1 = shot.height - int(r.MinY());
            EXPECT_GT(shot.CountUnlike(ground, x0, y0, x1, y1, 40), 20u) << "nothing drawn where the control is";
        }
    }

    std::shared_ptr<OptionsHook> m_hook = std::make_shared<OptionsHook>();
};

TEST_F(MacOptionsGtkTest, TheRecorderTakesAKeyCombinationFromTheKeyboard)
{
    Window w(Rect(200, 200, 300, 80), kWindowTitled);
    auto recorder = std::make_shared<ShortcutRecorder>(Rect(20, 28, 240, 24));
    w.ContentView()->AddSubview(recorder);
    int actions = 0;
    Responder target;
    target.SetAction("changed:", [&](Responder*) { ++actions; });
    recorder->SetTargetAction(&target, "changed:");
    ShowAndWait(w);
    w.MakeFirstResponder(recorder.get());
    EXPECT_TRUE(recorder->IsRecording());
    EXPECT_EQ(recorder->PlaceholderString(), "Type shortcut");
    Xdotool({"key", "ctrl+alt+k"});
    RunUntil([&] { return recorder->KeyCode() != -1; }, std::chrono::seconds(10));
    EXPECT_EQ(recorder->KeyCode(), 40);
    EXPECT_EQ(recorder->Flags(), kCommandKeyMask | kAlternateKeyMask);
    EXPECT_EQ(recorder->StringValue(), "Ctrl+Alt+K");
    EXPECT_EQ(actions, 1);
    // A plain letter is no shortcut; Backspace empties the recorder.
    Xdotool({"key", "q"});
    RunFor(std::chrono::milliseconds(300));
    EXPECT_EQ(recorder->KeyCode(), 40);
    Xdotool({"key", "BackSpace"});
    RunUntil([&] { return recorder->KeyCode() == -1; }, std::chrono::seconds(10));
    EXPECT_EQ(recorder->KeyCode(), -1);
    w.OrderOut();
}

TEST_F(MacOptionsGtkTest, DrawsThePasswordPaneAndEveryPaneAndTabWalksTheControls)
{
    // The user's own settings stay out of it: the window reads a scratch home.
    char scratch[] = "/tmp/kv-options-gtk-XXXXXX";
    ASSERT_NE(::mkdtemp(scratch), nullptr);
    kvtest::ScopedEnv env;
    env.Set("HOME", scratch);
    env.Set("XDG_DATA_HOME", (std::string(scratch) + "/data").c_str());
    env.Set("XDG_CONFIG_HOME", (std::string(scratch) + "/config").c_str());
    QVMacSettings::sharedInstance();
    std::vector<std::string> walked;
    m_hook->fn = [&](Window& w) -> std::optional<long> {
        Modal([&] { return realiser().PaintCount(w) > 0; });
        QVMacOptions* options = QVMacOptions::running();
        EXPECT_NE(options, nullptr);
        if (options == nullptr)
            return kModalResponseCancel;
        if (!QVMacSettings::sharedInstance().isMasterPasswordEntered())
            ExpectDrawn(w, "options-password", {"tableView", "passwordText", "unlock", "save", "cancel"});
        // The panes themselves, as the session would show them once the password is in.
        const std::vector<std::pair<const char*, std::vector<std::string>>> panes = {
            {"options-general", {"selectQvBrowser", "makeStartPage", "checkAutoStart", "srShortcut"}},
            {"options-security", {"checkStoreKeychain", "checkAutoLogoff", "textAutoLogoff", "checkDualPassword"}},
            {"options-sync", {"checkSync", "textQVOLogin", "textQVOPassword", "createNewAccount"}},
            {"options-update", {"checkAutoUpdate", "textInterval", "checkNow", "updatePlugins"}},
            {"options-advanced", {"domainsScroll", "plusMinus"}},
        };
        for (std::size_t i = 0; i < panes.size(); ++i) {
            options->tabView->SelectTabViewItemAtIndex(static_cast<long>(i));
            ExpectDrawn(w, panes[i].first, panes[i].second);
        }
        // Tab from the list through the General pane and the buttons.
        options->tabView->SelectTabViewItemAtIndex(0);
        w.MakeFirstResponder(options->tableView.get());
        for (int i = 0; i < 14; ++i) {
            View* before = dynamic_cast<View*>(w.FirstResponder());
            Xdotool({"key", "Tab"});
            Modal([&] { return dynamic_cast<View*>(w.FirstResponder()) != before; });
            View* now = dynamic_cast<View*>(w.FirstResponder());
            walked.push_back(now != nullptr ? now->Identifier() : "");
        }
        Xdotool({"key", "Escape"});
        return std::nullopt;
    };
    EXPECT_EQ(QVMacOptions::showModal(QVMacOptions_General, false), 0);
    std::filesystem::remove_all(scratch);
    // Save is disabled while the password is asked, so Tab passes it by.
    const std::set<std::string> reached(walked.begin(), walked.end());
    for (const char* id : {"selectQvBrowser", "makeStartPage", "checkOpenInSameWindow", "checkAutoSaveEnabled",
                           "checkBookmarksAndLoginsTogether", "checkAutoStart", "checkUseShortcut", "cancel",
                           "tableView"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(reached.count(id), 1u);
    }
}

} // namespace
