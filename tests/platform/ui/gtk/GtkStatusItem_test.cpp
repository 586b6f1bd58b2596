// The status item as a StatusNotifier item on the session bus the test
// program runs in (dbus-run-session): a small watcher written with
// python3-gi sees it register, and gdbus reads and drives it as a panel
// would.

#include <gmock/gmock.h>
#include <fcntl.h>
#include <unistd.h>

#include <regex>

#include "GtkFixture.h"
#include "support/Peer.h"
#include "ui/Menu.h"

using namespace platform;
using namespace platform::ui;
using ::testing::HasSubstr;

namespace {

// Publishes a status item with a title, a drawn icon and a menu, then checks it from outside over
// the session bus. A watcher process reports the item's bus name and object path, and the later
// gdbus calls are addressed with these. Menu events sent over the bus run an item's action
// directly, while activating the status item pops the menu up and lets the scripted responder
// choose. Both ways end in the same list of actions, which the test reads to see what ran.
class Blue : public View
{
public:
    using View::View;
    void DrawRect(const Rect&) override
    {
        GraphicsContext::Current()->SetFillColor(Color::FromRgb(0x0000FF));
        BezierPath::FillRect(Bounds());
    }
};

// Answers a popped-up menu with "Open", so an "open" action is told apart from the "quit" that the
// test sends over the bus.
class ChooseOpen : public ScriptedResponder
{
public:
    MenuItem* MenuChoice(Menu& m) override { return m.ItemWithTitle("Open"); }
};

class GtkStatusItemTest : public kvtest::GtkTest
{
protected:
    // Closing stdin comes before the wait because it is the only sign to finish that the watcher
    // gets here. The check on Running covers a test that ended before the watcher was started.
    void TearDown() override
    {
        if (watcher_.Running())
        {
            watcher_.CloseStdin();
            ExitStatus status;
            std::string error;
            watcher_.WaitFor(std::chrono::seconds(10), true, status, error);
        }
        GtkTest::TearDown();
    }

    // Returns only once the watcher has said "ready", so an item made afterwards finds it
    // listening.
    void StartWatcher()
    {
        KV_REQUIRE_PYTHON_MODULE(python, "gi");
        SpawnOptions options;
        options.argv = {python, kvtest::DataDir() + "/platform/sni-watcher.py"};
        options.stdinMode = StreamMode::Pipe;
        options.stdoutMode = StreamMode::Pipe;
        std::string error;
        ASSERT_TRUE(Spawn(options, watcher_, error)) << error;
        // WatcherSaid reads until nothing is left; on a blocking pipe that last read would hang
        // and stop the event loop with it.
        fcntl(watcher_.StdoutFd(), F_SETFL, fcntl(watcher_.StdoutFd(), F_GETFL) | O_NONBLOCK);
        ASSERT_TRUE(RunUntil([&] { return WatcherSaid("ready"); }));
    }

    // Searches everything received so far, so a phrase split over two reads is still found, and an
    // answer once true stays true.
    bool WatcherSaid(const std::string& what)
    {
        char buf[1024];
        ssize_t n;
        while ((n = read(watcher_.StdoutFd(), buf, sizeof buf)) > 0)
            watcherOut_.append(buf, static_cast<std::size_t>(n));
        return watcherOut_.find(what) != std::string::npos;
    }

    // The first element of method is the method's name and must be present; the rest are its
    // arguments. The object called lives in this process, so events have to be handled while gdbus
    // waits for its reply.
    std::string Gdbus(const std::string& dest, const std::string& path, const std::vector<std::string>& method)
    {
        std::vector<std::string> argv{"gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method"};
        // After "--" arguments such as -1 are values, not options.
        argv.push_back(method[0]);
        argv.push_back("--");
        argv.insert(argv.end(), method.begin() + 1, method.end());
        int code = -1;
        std::string out = RunPumping(argv, {}, &code);
        EXPECT_EQ(code, 0) << method[0];
        return out;
    }

    // Returns gdbus's printed form, such as (<'Kelvanor'>,), so callers look for a substring.
    std::string Property(const std::string& dest, const std::string& path, const std::string& name)
    {
        return Gdbus(dest, path, {"org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name});
    }

    ChildProcess watcher_;
    std::string watcherOut_;
};

TEST_F(GtkStatusItemTest, RegistersAndIsReadAndDrivenThroughTheBus)
{
    // A failed ASSERT inside the helper leaves only the helper; this wrapper ends the test too.
    ASSERT_NO_FATAL_FAILURE(StartWatcher());
    app().SetScript(std::make_shared<ChooseOpen>());

    std::vector<std::string> actions;
    // Declared before the menu and the item, and so destroyed after them, because the menu items
    // are given its address.
    Responder target;
    target.SetAction("openItem:", [&](Responder*) { actions.push_back("open"); });
    target.SetAction("quitApp:", [&](Responder*) { actions.push_back("quit"); });
    auto menu = std::make_shared<Menu>();
    menu->AddItem("Open", "openItem:")->SetTarget(&target);
    menu->AddItem(MenuItem::Separator());
    menu->AddItem("Quit", "quitApp:")->SetTarget(&target);

    // The icon is a view's drawing turned into an image.
    Blue icon(Rect(0, 0, 22, 22));
    std::shared_ptr<StatusItem> item = StatusBar::System().StatusItemWithLength(kVariableStatusItemLength);
    item->SetTitle("Kelvanor");
    item->SetImage(icon.CacheDisplayInRect(icon.Bounds()));
    item->SetMenu(menu);

    ASSERT_TRUE(RunUntil([&] { return WatcherSaid("registered "); }));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(watcherOut_, m, std::regex(R"(registered (\S+) (\S+))")));
    // Copied out because a match only points into the searched string, and m is used again below.
    const std::string sender = m[1], path = m[2];
    EXPECT_EQ(path, realiser().StatusItemPath(*item));

    EXPECT_THAT(Property(sender, path, "Title"), HasSubstr("'Kelvanor'"));
    const std::string iconFile = realiser().StatusItemIconFile(*item);
    ASSERT_FALSE(iconFile.empty());
    // The 5 drops the slash and a four-character extension: "/tmp/a/icon.png" has 15 characters
    // and its last slash at 6, so 15 - 6 - 5 = 4 characters remain, "icon".
    const std::string iconName = iconFile.substr(iconFile.rfind('/') + 1, iconFile.size() - iconFile.rfind('/') - 5);
    EXPECT_THAT(Property(sender, path, "IconName"), HasSubstr("'" + iconName + "'"));
    EXPECT_THAT(Property(sender, path, "IconThemePath"), HasSubstr(iconFile.substr(0, iconFile.rfind('/'))));
    std::string error;
    auto png = Image::FromFile(iconFile, error);
    ASSERT_TRUE(png) << error;
    EXPECT_EQ(png->PixelWidth(), 22);
    // The pixel in row 11, column 11 of a 22 wide image, four bytes each: bytes 1012 to 1015.
    EXPECT_EQ(std::vector<std::uint8_t>(png->Rgba().begin() + 4 * (11 * 22 + 11), png->Rgba().begin() + 4 * (11 * 22 + 11) + 4),
              (std::vector<std::uint8_t>{0, 0, 255, 255}));

    // The menu as a panel reads it, and a click on one of its items.
    const std::string menuProperty = Property(sender, path, "Menu");
    ASSERT_TRUE(std::regex_search(menuProperty, m, std::regex(R"(objectpath '([^']+)')")));
    const std::string menuPath = m[1];
    // Asks for the whole tree from the root: parent 0, depth -1 for no limit, and an empty list
    // for all properties.
    const std::string layout = Gdbus(sender, menuPath, {"com.canonical.dbusmenu.GetLayout", "0", "-1", "[]"});
    EXPECT_THAT(layout, HasSubstr("'Open'"));
    // Excluding } keeps the match inside one item's properties, so the number captured is the id
    // of "Quit" and not of an earlier item.
    ASSERT_TRUE(std::regex_search(layout, m, std::regex(R"(\((\d+), \{[^}]*'label': <'Quit'>)")));
    Gdbus(sender, menuPath, {"com.canonical.dbusmenu.Event", m[1], "clicked", "<0>", "0"});
    ASSERT_TRUE(RunUntil([&] { return !actions.empty(); }));
    EXPECT_EQ(actions, std::vector<std::string>{"quit"});

    // Activating the item is its click: its menu pops up under the point the
    // panel gives, and the scripted user picks "Open".
    struct Case { const char* method; int x, y; };
    for (const Case& c : {Case{"Activate", 640, 10}, Case{"SecondaryActivate", 1200, 5}})
    {
        SCOPED_TRACE(c.method);
        const std::size_t before = actions.size();
        Gdbus(sender, path, {std::string("org.kde.StatusNotifierItem.") + c.method, std::to_string(c.x),
                             std::to_string(c.y)});
        ASSERT_TRUE(RunUntil([&] { return actions.size() == before + 1; }));
        EXPECT_EQ(actions.back(), "open");
        // The panel counts y downwards and the model upwards, so 10 becomes 1014 and 5 becomes
        // 1019.
        EXPECT_TRUE(item->ScreenFrame().Contains(Point{double(c.x), 1024.0 - c.y}));
    }
}

} // namespace
