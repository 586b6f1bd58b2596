// The open panel as GTK's file chooser dialog under the test's X server: a
// path control on a real window opens it, xdotool types the file's name into
// its location entry as a user does, and the control takes the file.
//
// The chooser opens in the test's own folder, where each name typed is the
// only one that starts as it does: a path typed from /tmp grows through the
// names other programs keep there (the session folder of each display test
// running at once), GTK pops up its list of completions as the keys come, and
// under load it drops the keys that arrive while that list appears.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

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
     * Presses the control; once the chooser is up and drawn, its screenshot is
     * taken and drive() answers it with the keyboard (each key once the chooser
     * took the one before). A chooser that does not take its keys is cancelled
     * and reported, so a lost key fails the test instead of holding it forever.
     * @return the dialog's screenshot
     */
    kvtest::Screenshot PressAndDrive(PathControl& control, const std::function<bool()>& drive)
    {
        kvtest::Screenshot shot;
        bool driven = false;
        const auto watch = WhenFileChooserOpens([&] {
            const std::string xid = std::to_string(gtk::FileChooserXWindow());
            // The dialog draws its folder view over a few turns after it maps.
            if (!FocusAndWait(xid, std::chrono::seconds(20), kModalPanelRunLoopMode))
                return;
            RunUntil("the chooser to be drawn", [&] {
                shot = TakeScreenshot(xid, "chooser");
                return shot.Colours() > 8;
            }, std::chrono::seconds(20), kModalPanelRunLoopMode);
            driven = drive();
        });
        kvtest::GtkTest::Waiting wait(*this, "the chooser to be answered from the keyboard", std::chrono::seconds(90));
        control.PerformClick();
        EXPECT_TRUE(driven) << "the chooser took the keys";
        EXPECT_EQ(wait.Cancelled(), "") << "the chooser ended by itself";
        return shot;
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
    const kvtest::Screenshot shot = PressAndDrive(*control, [&] { return ChooseInFileChooser("vault export.txt"); });
    EXPECT_EQ(control->Path(), file);
    EXPECT_EQ(control->Title(), "vault export.txt");
    EXPECT_GT(shot.width, 200);
    EXPECT_GT(shot.height, 150);
    EXPECT_GT(shot.Colours(), 8u) << "the dialog is drawn";

    // Escape leaves the control as it was; a file of another type is refused.
    PressAndDrive(*control, [&] { return EscapeFileChooser(); });
    EXPECT_EQ(control->Path(), file);
    PressAndDrive(*control, [&] { return ChooseInFileChooser("other.csv"); });
    EXPECT_EQ(control->Path(), file);
    w.OrderOut();
}

} // namespace

namespace {

// A wait that runs out while a chooser its events opened is still up cancels
// the chooser and fails with what it waited for, instead of holding the
// program in the chooser's loop.
TEST_F(GtkFileChooserTest, AChooserLeftOpenWhenAWaitRunsOutIsCancelled)
{
    Window w(Rect(200, 300, 360, 80), kWindowTitled);
    auto control = std::make_shared<PathControl>(Rect(20, 28, 320, 24));
    control->SetPath(folder_ + "/none.txt");
    w.ContentView()->AddSubview(control);
    ShowAndWait(w);
    bool returned = false;
    app().PerformAfterDelay([&] {
        control->PerformClick();
        returned = true;
    }, std::chrono::milliseconds(0));
    EXPECT_NONFATAL_FAILURE(RunUntil("a file no one picks", [] { return false; }, std::chrono::seconds(2)),
                            "waited 2000 ms for a file no one picks in vain; meanwhile 1 prompt(s)");
    EXPECT_TRUE(returned) << "the chooser's loop ended";
    EXPECT_EQ(gtk::FileChooserXWindow(), 0u);
    EXPECT_EQ(control->Path(), folder_ + "/none.txt");
    w.OrderOut();
}

} // namespace
