// The open panel as GTK's file chooser dialog under the test's X server: a
// path control on a real window opens it, xdotool types the file's name into
// its location entry as a user does, and the control takes the file.
//
// The chooser opens in the test's own folder, where each name typed is the
// only one that starts as it does: a path typed from /tmp grows through the
// names other programs keep there (the session folder of each display test
// running at once), GTK pops up its list of completions as the keys come, and
// under load it drops the keys that arrive while that list appears.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>

#include "GtkFixture.h"
#include "ui/FileChooser.h"
#include "ui/Window.h"
#include "ui/gtk/GtkFileChooser.h"

namespace {

using namespace platform;
using namespace platform::ui;

class GtkFileChooserTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        char pattern[] = "/tmp/kv-chooser-gtk-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        std::ofstream(folder_ + "/vault export.txt") << "Title\tURL\n";
        std::ofstream(folder_ + "/other.csv") << "a,b\n";
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        GtkTest::TearDown();
    }
    /**
     * Presses the control; once the chooser is up, its screenshot is taken
     * and each xdotool command line of steps drives it in turn (one command
     * each: xdotool's "type" takes every argument after it as text). A
     * chooser still open well after its last step ran is cancelled and
     * reported, so a lost key fails the test instead of holding it forever.
     * @return the dialog's screenshot
     */
    kvtest::Screenshot PressAndDrive(PathControl& control, std::vector<std::vector<std::string>> steps)
    {
        kvtest::Screenshot shot;
        int seen = 0;
        std::size_t next = 0;
        int afterLast = 0;
        ChildProcess driver;
        const auto timer = app().Loop().AddTimer(
            std::chrono::milliseconds(100),
            [&] {
                const std::uint64_t xid = gtk::FileChooserXWindow();
                // The dialog draws its folder view over a few turns after it maps.
                if (xid == 0 || !ChooserMapped() || ++seen < 10)
                    return;
                if (driver.Running()) {
                    ExitStatus status;
                    std::string error;
                    if (!driver.WaitFor(std::chrono::milliseconds(0), false, status, error) || status.timedOut)
                        return;
                }
                if (next == steps.size()) {
                    if (++afterLast == 300)
                        CancelChooser();
                    return;
                }
                if (next == 0) {
                    realiser().Sync();
                    shot = TakeScreenshot(std::to_string(xid), "chooser");
                    Xdotool({"windowfocus", "--sync", std::to_string(xid)});
                }
                driver = StartXdotool(steps[next++]);
            },
            std::chrono::milliseconds(100), {kModalPanelRunLoopMode});
        control.PerformClick();
        app().Loop().CancelTimer(timer);
        if (driver.Running()) {
            ExitStatus status;
            std::string error;
            EXPECT_TRUE(driver.WaitFor(std::chrono::seconds(20), true, status, error)) << error;
        }
        EXPECT_EQ(next, steps.size()) << "the chooser ended before it was driven";
        return shot;
    }
    /** Whether the server has mapped the chooser, so that it can take the keyboard. */
    static bool ChooserMapped()
    {
        bool mapped = false;
        GList* tops = gtk_window_list_toplevels();
        for (GList* l = tops; l != nullptr; l = l->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_window(GTK_WIDGET(l->data)) != nullptr &&
                (gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(l->data))) & GDK_WINDOW_STATE_WITHDRAWN) == 0)
                mapped = true;
        g_list_free(tops);
        return mapped;
    }
    static void CancelChooser()
    {
        ADD_FAILURE() << "the chooser did not answer the keys typed";
        GList* tops = gtk_window_list_toplevels();
        for (GList* l = tops; l != nullptr; l = l->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
                gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
        g_list_free(tops);
    }
    std::vector<std::vector<std::string>> TypeName(const std::string& name)
    {
        return {{"key", "ctrl+l"}, {"type", "--delay", "20", name}, {"sleep", "0.3", "key", "Return"}};
    }
    std::string folder_;
};

TEST_F(GtkFileChooserTest, ATypedPathIsChosenAndEscapeCancels)
{
    Window w(Rect(200, 300, 360, 80), kWindowTitled);
    auto control = std::make_shared<PathControl>(Rect(20, 28, 320, 24));
    control->Cell().SetAllowedTypes({"txt"});
    control->SetPlaceholder("Choose a file...");
    control->SetPath(folder_ + "/none.txt");
    w.ContentView()->AddSubview(control);
    ShowAndWait(w);

    const std::string file = folder_ + "/vault export.txt";
    const kvtest::Screenshot shot = PressAndDrive(*control, TypeName("vault export.txt"));
    EXPECT_EQ(control->Path(), file);
    EXPECT_EQ(control->Title(), "vault export.txt");
    EXPECT_GT(shot.width, 200);
    EXPECT_GT(shot.height, 150);
    EXPECT_GT(shot.Colours(), 8u) << "the dialog is drawn";

    // Escape leaves the control as it was; a file of another type is refused.
    PressAndDrive(*control, {{"sleep", "0.3", "key", "Escape"}});
    EXPECT_EQ(control->Path(), file);
    PressAndDrive(*control, TypeName("other.csv"));
    EXPECT_EQ(control->Path(), file);
    w.OrderOut();
}

} // namespace
