// The import sheet as a real GTK sheet on a test window: the keyboard ticks
// the provider and opens the file chooser from the outline, xdotool types
// the export's path into GTK's file chooser, and the sheet shows the file.

#include <gtest/gtest.h>

#include <filesystem>

#include "GtkFixture.h"
#include "QVImportController.h"
#include "QVSettings.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedWindows.h"
#include "ui/gtk/GtkFileChooser.h"
#include "zot-utf.h"

namespace {

using kvtest::FindView;

using namespace platform;
using namespace platform::ui;

class ImportSheetGtkTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        // The folders are set before the toolkit starts: its font loading reads
        // the environment from a thread of its own, which a later change would race.
        char pattern[] = "/tmp/kv-import-gtk-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_env.Set("XDG_DATA_HOME", m_folder.c_str());
        m_env.Set("XDG_CONFIG_HOME", m_folder.c_str());
        GtkTest::SetUp();
        std::filesystem::create_directories(m_folder + "/data");
        std::filesystem::copy_file(std::string(KV_TEST_DATA_DIR) + "/services/1password-export.txt",
                                   m_folder + "/vault export.txt");
        CStringW err;
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(QvUtf8ToUnicode(CStringA((m_folder + "/data").c_str())), err));
    }
    void TearDown() override
    {
        GtkTest::TearDown();
        std::filesystem::remove_all(m_folder);
    }
    Window* Sheet() const
    {
        for (Window* w : platform::ui::App().Windows())
            if (w->IsSheet() && w->IsVisible())
                return w;
        return nullptr;
    }
    std::string m_folder;
    kvtest::ScopedEnv m_env;
};

TEST_F(ImportSheetGtkTest, TheExportIsChosenInTheFileChooserFromTheKeyboard)
{
    Window parent(Rect(150, 150, 700, 420), kWindowTitled);
    parent.SetTitle("Import test");
    ShowAndWait(parent);
    ASSERT_TRUE(QVImportController::doModalForWindow(&parent)) << "a sheet answers at once";
    ASSERT_TRUE(RunUntil([&] { return Sheet() != nullptr && realiser().PaintCount(*Sheet()) > 0; }));
    Window& sheet = *Sheet();
    auto& outline = dynamic_cast<OutlineView&>(*FindView(*sheet.ContentView(), "parameters"));
    auto& import = dynamic_cast<Button&>(*FindView(*sheet.ContentView(), "import"));
    EXPECT_EQ(sheet.FirstResponder(), &outline) << "the outline has the keyboard when the sheet opens";
    EXPECT_FALSE(import.IsEnabled());

    // The chooser is driven once it is up, each key once the chooser has taken
    // the one before: the location entry takes the typed path.
    const std::string file = m_folder + "/vault export.txt";
    bool typed = false;
    const auto driver = WhenFileChooserOpens([&] { typed = ChooseInFileChooser(file); });
    ASSERT_TRUE(FocusAndWait(sheet));
    Xdotool({"key", "--delay", "80", "Down", "space", "Return"});
    const bool chosen = RunUntil("the chooser to close and the sheet to show the file", [&] {
        return typed && gtk::FileChooserXWindow() == 0 &&
               outline.PreparedCell(outline.ColumnWithIdentifier("parameterValue"), 0).StringValue() ==
                   "vault export.txt";
    }, std::chrono::seconds(60));
    EXPECT_TRUE(chosen) << "the chosen file shows in the provider's row";
    EXPECT_TRUE(import.IsEnabled()) << "the provider is ticked";

    // The outline's rows are inked (titles, the file's name, the destination).
    const Rect rows = outline.ConvertRectToView(outline.Bounds(), nullptr);
    const auto rowInk = [&](const kvtest::Screenshot& shot) {
        return shot.CountDark(int(rows.MinX()), shot.height - int(rows.MaxY()), int(rows.MaxX()),
                              shot.height - int(rows.MinY()));
    };
    const kvtest::Screenshot shot =
        ScreenshotWhen(Xid(sheet), "sheet", [&](const kvtest::Screenshot& s) { return rowInk(s) > 200; });
    EXPECT_EQ(shot.width, int(sheet.ContentRect().Width()));
    EXPECT_EQ(shot.height, int(sheet.ContentRect().Height()));
    EXPECT_GT(rowInk(shot), 200u);

    dynamic_cast<Button&>(*FindView(*sheet.ContentView(), "cancel")).PerformClick();
    EXPECT_TRUE(RunUntil([&] { return Sheet() == nullptr; })) << "Cancel ends the sheet";
    // The controller goes in a task it posted as the sheet ended; a task
    // posted after it runs after it, so once this one has run the
    // controller is gone while the application it reaches still exists.
    bool drained = false;
    app().Loop().Post([&] { drained = true; });
    EXPECT_TRUE(RunUntil("the tasks the ended sheet posted to run", [&] { return drained; }));
}

} // namespace
