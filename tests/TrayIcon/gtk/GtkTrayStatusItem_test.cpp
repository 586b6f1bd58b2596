// The menu-bar program's status item on the session bus (dbus-run-session
// under Xvfb): a StatusNotifier watcher written with python3-gi sees it
// register; its icon is the view's drawing, its menu the program's commands,
// and while the status asks for action an activation leads to the action.

#include <gmock/gmock.h>
#include <fcntl.h>
#include <unistd.h>

#include <regex>

#include "GtkFixture.h"
#include "QVTrayView.h"
#include "QvStringTable.h"
#include "support/Peer.h"
#include "ui/Menu.h"
#include "zot-localize.h"

using namespace platform;
using namespace platform::ui;
using ::testing::HasSubstr;

namespace {

// Checks the tray item from outside, over D-Bus, while the item itself lives in the test process.
// The sync context is inert, so the status changes only where the test sets it or the view's own
// action does. A child process reports the registration on its stdout, which yields the bus name
// and object path that the later gdbus calls address. Those calls read properties and the menu
// layout and send activations, while a counter and the recorded menu titles show which route each
// activation took.
class IdleContext final : public QVSyncContext
{
public:
    void SetDelegate(SyncTimerController*) override {}
    void SetOneTimeCode(const CStringW&) override {}
    void Run(EnSyncCommand, const CStringW&, const CStringW&, bool) override {}
    void ResolveConflicts(int) override {}
    void StartSync() override {}
    bool WorkerAlive() override { return false; }
    SyncOutcome Outcome() override { return {}; }
};

/** The user picks the menu's first entry. */
class ChooseFirst : public ScriptedResponder
{
public:
    // Stands in for the user when a menu opens: it keeps the titles of the latest menu only and
    // answers with the first item, or null for an empty menu. Titles that are still empty tell the
    // test that no menu has been shown.
    MenuItem* MenuChoice(Menu& m) override
    {
        titles.clear();
        for (const auto& item : m.Items())
            titles.push_back(item->Title());
        return m.Items().empty() ? nullptr : m.Items()[0].get();
    }
    std::vector<std::string> titles;
};

class GtkTrayStatusItemTest : public kvtest::GtkTest
{
protected:
    void TearDown() override
    {
        if (watcher_.Running()) {
            // The child's input is closed before the wait, so that a child reading it sees the end
            // of input.
            watcher_.CloseStdin();
            ExitStatus status;
            std::string error;
            watcher_.WaitFor(std::chrono::seconds(10), true, status, error);
        }
        GtkTest::TearDown();
    }

    // Drains what the child has written so far and searches everything received since the start,
    // so a word split between two reads is still found. The descriptor must be non-blocking: the
    // loop ends when read returns -1 for an empty pipe, or 0 at its end.
    bool WatcherSaid(const std::string& what)
    {
        char buf[1024];
        ssize_t n;
        while ((n = read(watcher_.StdoutFd(), buf, sizeof buf)) > 0)
            watcherOut_.append(buf, static_cast<std::size_t>(n));
        return watcherOut_.find(what) != std::string::npos;
    }

    // Calls one D-Bus method and returns gdbus's printed reply; the first element is the method's
    // name, the rest are its arguments. The loop is pumped meanwhile because this same process has
    // to answer the call.
    std::string Gdbus(const std::string& dest, const std::string& path, const std::vector<std::string>& method)
    {
        std::vector<std::string> argv{"gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method"};
        argv.push_back(method[0]);
        // Ends the options, so that an argument such as -1 is not taken for one.
        argv.push_back("--");
        argv.insert(argv.end(), method.begin() + 1, method.end());
        int code = -1;
        std::string out = RunPumping(argv, {}, &code);
        EXPECT_EQ(code, 0) << method[0];
        return out;
    }

    ChildProcess watcher_;
    std::string watcherOut_;
};

TEST_F(GtkTrayStatusItemTest, RegistersShowsTheIconAndExportsTheMenu)
{
    CLocalizedString::InitLocalization(g_aQvStringTable, g_nQvStringTableCount);
    KV_REQUIRE_PYTHON_MODULE(python, "gi");
    SpawnOptions options;
    options.argv = {python, kvtest::DataDir() + "/platform/sni-watcher.py"};
    options.stdinMode = StreamMode::Pipe;
    options.stdoutMode = StreamMode::Pipe;
    std::string error;
    ASSERT_TRUE(Spawn(options, watcher_, error)) << error;
    // Without this, the first poll on an empty pipe would block the loop that the test is waiting
    // on.
    fcntl(watcher_.StdoutFd(), F_SETFL, fcntl(watcher_.StdoutFd(), F_GETFL) | O_NONBLOCK);
    ASSERT_TRUE(RunUntil([&] { return WatcherSaid("ready"); }));

    auto script = std::make_shared<ChooseFirst>();
    app().SetScript(script);
    SyncControllerServices cs;
    cs.masterPassword = [] { return CStringW(u"master"); };
    QVSyncTimerController controller(std::make_unique<IdleContext>(), cs, &app().Loop());
    int conflictDialogs = 0;
    TrayViewServices vs;
    vs.syncSettings = [] { return true; };
    vs.passwordHeld = [] { return true; };
    vs.masterPassword = [] { return CStringW(u"master"); };
    // Counts the requests and reports the conflicts as not solved.
    vs.solveConflicts = [&](int&) {
        ++conflictDialogs;
        return false;
    };
    const double thickness = StatusBar::System().Thickness();
    std::shared_ptr<StatusItem> item = StatusBar::System().StatusItemWithLength(thickness);
    QVTrayView view(Rect(0, 0, thickness, thickness), controller, vs);
    view.attach(item);

    ASSERT_TRUE(RunUntil([&] { return WatcherSaid("registered "); }));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(watcherOut_, m, std::regex(R"(registered (\S+) (\S+))")));
    const std::string sender = m[1], path = m[2];
    EXPECT_EQ(path, realiser().StatusItemPath(*item));
    const auto prop = [&](const std::string& name) {
        return Gdbus(sender, path, {"org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name});
    };
    EXPECT_THAT(prop("Title"), HasSubstr("'Kelvanor'"));

    // The icon: the view's disc, dark in the middle, clear in the corners.
    std::string iconFile;
    ASSERT_TRUE(RunUntil([&] { return !(iconFile = realiser().StatusItemIconFile(*item)).empty(); }));
    auto png = Image::FromFile(iconFile, error);
    ASSERT_TRUE(png) << error;
    const int w = png->PixelWidth();
    // Four bytes a pixel, row by row, with alpha at index 3: in an image 22 wide, pixel (11, 11)
    // starts at byte 4 * (11 * 22 + 11) = 1012.
    const auto pixel = [&](int x, int y) { return &png->Rgba()[4 * (y * w + x)]; };
    EXPECT_GT(pixel(w / 2, w / 2)[3], 200);
    EXPECT_LT(pixel(w / 2, w / 2)[0], 0x60);
    EXPECT_EQ(pixel(0, 0)[3], 0);
    // Cuts the directory and a four-character extension: for /tmp/a/icon1.png the slash is at 6
    // and the length is 16, so 16 - 6 - 5 = 5 characters remain, icon1.
    const std::string iconName = iconFile.substr(iconFile.rfind('/') + 1, iconFile.size() - iconFile.rfind('/') - 5);
    EXPECT_THAT(prop("IconName"), HasSubstr("'" + iconName + "'"));

    // The menu a panel reads: the commands.
    const std::string menuProperty = prop("Menu");
    ASSERT_TRUE(std::regex_search(menuProperty, m, std::regex(R"(objectpath '([^']+)')")));
    const std::string menuPath = m[1];
    // Parent 0 is the menu's root, depth -1 asks for all levels and the empty list for all
    // properties.
    std::string layout = Gdbus(sender, menuPath, {"com.canonical.dbusmenu.GetLayout", "0", "-1", "[]"});
    for (const char* title : {"Editor", "Sync", "Logoff", "Kelvanor Start Page", "Preferences...", "About...",
                              "Hide from menu bar"})
        EXPECT_THAT(layout, HasSubstr(std::string("'") + title + "'"));

    // Conflicts: the badge joins the icon, the menu starts with the action,
    // and an activation leads to the conflict dialog.
    controller.setSyncStatus(kSyncStatusStopped | kSyncStatusConflicts);
    // The view is handed the new status explicitly after the controller has been set; the exported
    // menu and icon are then polled until they follow.
    view.updateSyncStatus(controller.syncStatus());
    ASSERT_TRUE(RunUntil([&] {
        layout = Gdbus(sender, menuPath, {"com.canonical.dbusmenu.GetLayout", "0", "-1", "[]"});
        return layout.find("Resolve synchronization conflicts...") != std::string::npos;
    }));
    std::string badged;
    // The badged icon is recognised by its file name, which has to differ from the first one.
    ASSERT_TRUE(RunUntil([&] { return (badged = realiser().StatusItemIconFile(*item)) != iconFile; }));
    png = Image::FromFile(badged, error);
    ASSERT_TRUE(png) << error;
    // Samples six pixels right of and below the centre, inside the badge: (17, 17) when the icon
    // is 22 wide.
    const std::uint8_t* corner = &png->Rgba()[4 * ((w / 2 + 6) * w + (w / 2 + 6))];
    EXPECT_GT(corner[0], 0xC0); // the warning badge's orange
    EXPECT_GT(corner[1], 0x80);
    EXPECT_LT(corner[2], 0x40);

    // An activation goes to the action itself; no menu is shown.
    Gdbus(sender, path, {"org.kde.StatusNotifierItem.Activate", "640", "10"});
    ASSERT_TRUE(RunUntil([&] { return conflictDialogs == 1; }));
    EXPECT_TRUE(script->titles.empty());
    // The conflicts bit is gone once the action has run, even though the callback returned false.
    EXPECT_EQ(controller.syncStatus(), kSyncStatusStopped);

    // Where the panel opens the menu itself, its first entry does the same.
    controller.setSyncStatus(kSyncStatusStopped | kSyncStatusConflicts);
    view.updateSyncStatus(controller.syncStatus());
    ASSERT_TRUE(RunUntil([&] {
        layout = Gdbus(sender, menuPath, {"com.canonical.dbusmenu.GetLayout", "0", "-1", "[]"});
        return layout.find("Resolve synchronization conflicts...") != std::string::npos;
    }));
    // Captures the entry's numeric id, which the click event needs. Excluding the closing brace
    // keeps the match within one entry's properties, so the id belongs to this label.
    ASSERT_TRUE(std::regex_search(layout, m, std::regex(R"(\((\d+), \{[^}]*'label': <'Resolve synchronization conflicts...'>)")));
    Gdbus(sender, menuPath, {"com.canonical.dbusmenu.Event", m[1], "clicked", "<0>", "0"});
    ASSERT_TRUE(RunUntil([&] { return conflictDialogs == 2; }));

    // Nothing to act on: an activation opens the menu.
    controller.setSyncStatus(kSyncStatusStopped);
    view.updateSyncStatus(controller.syncStatus());
    Gdbus(sender, path, {"org.kde.StatusNotifierItem.Activate", "640", "10"});
    // The titles were empty until now, so their arrival shows that this activation opened a menu
    // instead of running the action.
    ASSERT_TRUE(RunUntil([&] { return !script->titles.empty(); }));
    EXPECT_EQ(script->titles[0], "Editor");
}

} // namespace
