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
#include "QVDomainEquivalenceTable.h"
#include "QVMacSettings.h"
#include "QVSettings.h"
#include "QvStringTable.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/ShortcutRecorder.h"
#include "ui/TableView.h"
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

    /** A view's rectangle in the screenshot's pixels (from the top). */
    struct Box
    {
        int x0, y0, x1, y1;
    };
    static Box OnShot(const kvtest::Screenshot& shot, const View& v, const Rect& inView)
    {
        const Rect r = v.ConvertRectToView(inView, nullptr);
        return {int(r.MinX()), shot.height - int(r.MaxY()), int(r.MaxX()), shot.height - int(r.MinY())};
    }
    kvtest::Screenshot Shoot(Window& w, const char* name)
    {
        realiser().Sync();
        RunFor(std::chrono::milliseconds(200), kModalPanelRunLoopMode);
        return TakeScreenshot(w, name);
    }
    /** Each row of the pane list shows its icon in the row's square and its description under the label. */
    void ExpectListRows(Window& w, QVMacOptions& options)
    {
        const kvtest::Screenshot shot = Shoot(w, "options-list");
        TableView& list = *options.tableView;
        ASSERT_EQ(list.NumberOfRows(), 5);
        for (long row = 0; row < list.NumberOfRows(); ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            ASSERT_TRUE(options.tabsParameters[std::size_t(row)].tabIcon) << "the theme has the pane's icon";
            const Box b = OnShot(shot, list, list.RectOfRow(row));
            const int h = b.y1 - b.y0;
            const std::uint32_t ground = shot.At(b.x0 + 2, b.y0 + 2);
            // The icon fills the square inset by 8 at the left and 4 above and below.
            EXPECT_GT(shot.CountUnlike(ground, b.x0 + 8, b.y0 + 4, b.x0 + h, b.y1 - 4, 40), std::size_t(h * h / 6))
                << "no icon in the row's square";
            EXPECT_EQ(shot.CountUnlike(ground, b.x0, b.y0 + 4, b.x0 + 6, b.y1 - 4, 40), 0u) << "left of the icon";
            // The description: the lower half right of the square, below the label.
            EXPECT_GT(shot.CountUnlike(ground, b.x0 + h + 10, b.y0 + h / 2 + 3, b.x1, b.y1 - 1, 40), 10u)
                << "no description under the label";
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
        ExpectListRows(w, *options);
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
        // The domain table's titled columns sit above its rows, which start where the model's do.
        {
            options->tabView->SelectTabViewItemAtIndex(QVMacOptions_Advanced);
            QVDomainEquivalenceDataSource& source = *options->tabViewAdvanced->domainsDataSource();
            QVDomainEquivalenceTable& table = *options->tabViewAdvanced->tableDomainsEquiv();
            source.addRowAtIndex(0);
            source.SetObjectValue(table, std::string("example.com"), table.TableColumnWithIdentifier("left"), 0);
            source.SetObjectValue(table, std::string("example.org"), table.TableColumnWithIdentifier("right"), 0);
            table.ReloadData();
            w.Display();
            EXPECT_TRUE(table.HasHeader());
            EXPECT_EQ(table.TableColumnWithIdentifier("right")->Title(), "Same site as");
            const kvtest::Screenshot shot = Shoot(w, "options-domains");
            const View& clip = *table.Superview();
            const Box rows = OnShot(shot, clip, clip.Bounds());
            const Box strip{rows.x0, rows.y0 - int(QVDomainEquivalenceTable::kHeaderHeight), rows.x1, rows.y0};
            const Box row0 = OnShot(shot, table, table.RectOfRow(0));
            const Box row1 = OnShot(shot, table, table.RectOfRow(1));
            // Each column's title in the strip, unlike the strip's own ground past the columns.
            const std::uint32_t stripGround = shot.At(strip.x1 - 20, (strip.y0 + strip.y1) / 2);
            for (long column = 0; column < 2; ++column) {
                SCOPED_TRACE("title " + std::to_string(column));
                const Box c = OnShot(shot, table, table.RectOfColumn(column));
                EXPECT_GT(shot.CountUnlike(stripGround, c.x0 + 4, strip.y0 + 3, c.x0 + 70, strip.y1 - 3, 60), 20u);
            }
            EXPECT_GT(shot.CountDark(row0.x0 + 2, row0.y0, row0.x0 + 90, row0.y1), 20u) << "the row's text is elsewhere";
            EXPECT_EQ(shot.CountDark(row1.x0 + 2, row1.y0 + 1, row1.x1 - 2, row1.y1), 0u) << "text in the empty row";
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
