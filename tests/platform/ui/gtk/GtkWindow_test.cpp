// Windows on a real X server: where the model puts them, what a window
// manager is told about them, and how they follow the model.

#include <gmock/gmock.h>

#include <algorithm>

#include "GtkFixture.h"
#include "support/Peer.h"
#include "ui/Application.h"
#include "ui/Menu.h"
#include "ui/Toolbar.h"
#include "ui/Window.h"

using namespace platform::ui;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class GtkWindowTest : public kvtest::GtkTest
{
};

std::string HexId(const std::string& decimal)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", std::stoull(decimal));
    return buf;
}

TEST_F(GtkWindowTest, ScreensComeFromTheMonitors)
{
    ASSERT_FALSE(app().Screens().empty());
    const Screen& main = app().Screens().front();
    EXPECT_EQ(main.frame, Rect(0, 0, 1280, 1024));
    EXPECT_TRUE(main.frame.Contains(main.visibleFrame));
}

TEST_F(GtkWindowTest, WindowSitsWhereTheModelFrameSays)
{
    // The model's y grows upwards from the bottom of the screen (1024 high);
    // the X server's from the top. The title bar belongs to the window manager.
    struct Case { unsigned style; Rect content; Point moveTo; };
    const Case cases[] = {
        {kWindowTitled | kWindowClosable, Rect(100, 200, 300, 150), Point{40, 60}},
        {kWindowBorderless, Rect(0, 0, 200, 100), Point{1000, 900}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.style);
        Window w(c.content, c.style);
        ShowAndWait(w);
        const std::string id = Xid(w);
        auto info = XWinInfo(id);
        EXPECT_EQ(info.x, c.content.MinX());
        EXPECT_EQ(info.y, 1024 - c.content.MaxY());
        EXPECT_EQ(info.width, c.content.Width());
        EXPECT_EQ(info.height, c.content.Height());
        EXPECT_EQ(info.mapState, "IsViewable");

        // Moving and resizing in the model moves the X window.
        w.SetFrame(Window::FrameRectForContentRect(Rect(c.moveTo, Size{120, 80}), c.style));
        realiser().Sync();
        RunUntil([&] {
            info = XWinInfo(id);
            return info.width == 120 && info.height == 80;
        });
        EXPECT_EQ(info.x, c.moveTo.x);
        EXPECT_EQ(info.y, 1024 - (c.moveTo.y + 80));

        w.OrderOut();
        realiser().Sync();
        EXPECT_EQ(XWinInfo(id).mapState, "IsUnMapped");
    }
}

TEST_F(GtkWindowTest, LevelsAndStylesReachTheWindowManager)
{
    struct Case { int level; bool panel; unsigned style; const char* type; bool above; bool decorated; };
    const Case cases[] = {
        {kNormalWindowLevel, false, kWindowTitled, "_NET_WM_WINDOW_TYPE_NORMAL", false, true},
        {kFloatingWindowLevel, true, kWindowTitled | kWindowUtility, "_NET_WM_WINDOW_TYPE_UTILITY", true, true},
        {kStatusWindowLevel, true, kWindowBorderless, "_NET_WM_WINDOW_TYPE_DOCK", true, false},
        {kPopUpMenuWindowLevel, true, kWindowBorderless, "_NET_WM_WINDOW_TYPE_POPUP_MENU", true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        Window w(Rect(50, 50, 120, 40), c.style, c.panel);
        w.SetLevel(c.level);
        ShowAndWait(w);
        const std::string id = Xid(w);
        EXPECT_THAT(XProp(id, "_NET_WM_WINDOW_TYPE"), HasSubstr(c.type));
        if (c.above)
            EXPECT_THAT(XProp(id, "_NET_WM_STATE"), HasSubstr("_NET_WM_STATE_ABOVE"));
        else
            EXPECT_THAT(XProp(id, "_NET_WM_STATE"), Not(HasSubstr("_NET_WM_STATE_ABOVE")));
        // GTK tells a window manager "no decorations" through the Motif hints.
        const std::string motif = XProp(id, "_MOTIF_WM_HINTS");
        if (c.decorated)
            EXPECT_THAT(motif, Not(HasSubstr("0x2, 0x0, 0x0")));
        else
            EXPECT_THAT(motif, HasSubstr("0x2, 0x0, 0x0"));
    }
}

TEST_F(GtkWindowTest, ChangingTheLevelOfAShownWindowReachesTheWindowManager)
{
    Window w(Rect(50, 50, 120, 40), kWindowBorderless, true);
    ShowAndWait(w);
    w.SetLevel(kStatusWindowLevel);
    realiser().Sync();
    const std::string id = Xid(w);
    EXPECT_THAT(XProp(id, "_NET_WM_WINDOW_TYPE"), HasSubstr("_NET_WM_WINDOW_TYPE_DOCK"));
    EXPECT_EQ(XWinInfo(id).mapState, "IsViewable");
}

TEST_F(GtkWindowTest, SheetsChildrenAndBrowserPanelsAreTransientForTheirParent)
{
    Window parent(Rect(100, 100, 400, 300), kWindowTitled);
    ShowAndWait(parent);
    const std::string parentId = Xid(parent);

    Window sheet(Rect(0, 0, 200, 100), kWindowTitled | kWindowDocModal, true);
    bool ended = false;
    app().BeginSheet(sheet, parent, [&](long) { ended = true; });
    realiser().Sync();
    const std::string sheetId = Xid(sheet);
    EXPECT_THAT(XProp(sheetId, "WM_TRANSIENT_FOR"), HasSubstr(HexId(parentId)));
    EXPECT_THAT(XProp(sheetId, "_NET_WM_STATE"), HasSubstr("_NET_WM_STATE_MODAL"));
    EXPECT_THAT(XProp(sheetId, "_NET_WM_WINDOW_TYPE"), HasSubstr("_NET_WM_WINDOW_TYPE_DIALOG"));
    app().EndSheet(sheet);
    EXPECT_TRUE(ended);

    Window child(Rect(120, 120, 100, 50), kWindowBorderless, true);
    parent.AddChildWindow(&child, WindowOrdering::Above);
    child.OrderFront();
    realiser().Sync();
    EXPECT_THAT(XProp(Xid(child), "WM_TRANSIENT_FOR"), HasSubstr(HexId(parentId)));

    // A panel over another program's window names that window.
    Window panel(Rect(130, 130, 100, 30), kWindowBorderless, true);
    panel.SetForeignParent(std::stoull(parentId));
    panel.OrderFront();
    realiser().Sync();
    EXPECT_THAT(XProp(Xid(panel), "WM_TRANSIENT_FOR"), HasSubstr(HexId(parentId)));
}

class Notices : public WindowDelegate
{
public:
    void WindowNotification(const std::string& name, Window&) override { heard.push_back(name); }
    std::size_t Count(const std::string& name) const { return std::count(heard.begin(), heard.end(), name); }
    std::vector<std::string> heard;
};

TEST_F(GtkWindowTest, WindowMovedOrResizedByTheUserTellsTheModel)
{
    Window w(Rect(100, 200, 300, 150), kWindowTitled | kWindowResizable);
    Notices notices;
    w.SetDelegate(&notices);
    ShowAndWait(w);
    const std::string id = Xid(w);

    // Moved on the server: the content's top-left is at X (400, 300), so
    // its bottom edge is 1024 - 450 up from the screen's bottom.
    Xdotool({"windowmove", "--sync", id, "400", "300"});
    RunUntil([&] { return w.ContentRect() == Rect(400, 1024 - 450, 300, 150); });
    EXPECT_EQ(notices.Count(kWindowDidMoveNotification), 1u);
    EXPECT_EQ(notices.Count(kWindowDidResizeNotification), 0u);

    // Resized: the top edge stays, the model's origin (the bottom) moves up.
    notices.heard.clear();
    Xdotool({"windowsize", "--sync", id, "200", "100"});
    RunUntil([&] { return w.ContentRect() == Rect(400, 1024 - 400, 200, 100); });
    EXPECT_EQ(notices.Count(kWindowDidResizeNotification), 1u);
    auto info = XWinInfo(id);
    EXPECT_EQ(info.x, 400);
    EXPECT_EQ(info.y, 300);
    EXPECT_EQ(info.width, 200);
    EXPECT_EQ(info.height, 100);

    // The user resizes it, and the model resizes it before the loop has
    // seen the server's notice of the user's change: that notice is older
    // than the model's request and is not written back; the model wins.
    Xdotool({"windowsize", "--sync", id, "250", "120"});
    w.SetFrame(Window::FrameRectForContentRect(Rect(70, 80, 180, 90), w.StyleMask()));
    realiser().Sync();
    // The user's older notice is seen and passed over; the server ends at the model's frame.
    RunUntil("the server to show the model's frame", [&] {
        const auto now = XWinInfo(id);
        return now.x == 70 && now.y == 1024 - (80 + 90) && now.width == 180 && now.height == 90;
    });
    RunFor(std::chrono::milliseconds(300)); // the stale notice, if it were written back, would show now
    EXPECT_EQ(w.ContentRect(), Rect(70, 80, 180, 90));
    info = XWinInfo(id);
    EXPECT_EQ(info.x, 70);
    EXPECT_EQ(info.y, 1024 - (80 + 90));
    EXPECT_EQ(info.width, 180);
    EXPECT_EQ(info.height, 90);
    w.SetDelegate(nullptr);
}

// Asks a window to close as a window manager's close box does: a
// WM_DELETE_WINDOW message from another client.
const char* const kCloseBox = R"(
import ctypes, sys
x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5), ('pad', ctypes.c_long * 24)]
d = x.XOpenDisplay(None)
w = int(sys.argv[1])
e = ClientMessage(type=33, window=w, message_type=x.XInternAtom(d, b'WM_PROTOCOLS', 0), format=32)
e.data[0] = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
x.XSendEvent(d, w, 0, 0, ctypes.byref(e))
x.XFlush(d)
x.XCloseDisplay(d)
)";

TEST_F(GtkWindowTest, SheetFollowsItsParentAndItsCloseBoxGoesThroughTheModel)
{
    // Escape ends the sheet, as a cancel button's key equivalent does.
    class CancelKey : public View
    {
    public:
        using View::View;
        std::function<void()> cancel;
        bool PerformKeyEquivalent(const Event& e) override
        {
            if (e.characters != "\x1b" || !cancel)
                return false;
            cancel();
            return true;
        }
    };
    KV_REQUIRE_PYTHON_MODULE(python, "ctypes");
    Window parent(Rect(100, 200, 500, 300), kWindowTitled);
    ShowAndWait(parent);
    Window sheet(Rect(0, 0, 200, 100), kWindowTitled | kWindowDocModal, true);
    auto key = std::make_shared<CancelKey>(Rect(0, 0, 200, 100));
    sheet.ContentView()->AddSubview(key);
    std::vector<long> codes;
    app().BeginSheet(sheet, parent, [&](long code) { codes.push_back(code); });
    realiser().Sync();
    const std::string sheetId = Xid(sheet);
    const Point sheetAt = sheet.ContentRect().origin;

    // The user moves the parent: the model moves its sheet with it, and so does the server.
    Xdotool({"windowmove", "--sync", Xid(parent), "300", "100"});
    const Point by{300 - 100, (1024 - 100) - parent.ContentRect().MaxY()};
    RunUntil([&] { return sheet.ContentRect().origin == Point(sheetAt.x + by.x, sheetAt.y + by.y); });
    RunUntil([&] { return XWinInfo(sheetId).x == static_cast<int>(sheetAt.x + by.x); });
    EXPECT_EQ(XWinInfo(sheetId).y, static_cast<int>(1024 - sheet.ContentRect().MaxY()));

    // Its close box without a cancel answer leaves it up; with one, the model ends it.
    RunPumping({python, "-c", kCloseBox, sheetId});
    RunFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(parent.AttachedSheet(), &sheet);
    key->cancel = [&] { app().EndSheet(sheet, kModalResponseCancel); };
    RunPumping({python, "-c", kCloseBox, sheetId});
    RunUntil([&] { return !codes.empty(); });
    EXPECT_EQ(codes, std::vector<long>{kModalResponseCancel});
    EXPECT_EQ(parent.AttachedSheet(), nullptr);
    realiser().Sync();
    EXPECT_EQ(XWinInfo(sheetId).mapState, "IsUnMapped");
}

TEST_F(GtkWindowTest, DestroyedWindowLeavesTheServer)
{
    std::string id;
    {
        Window w(Rect(10, 10, 50, 50), kWindowBorderless);
        w.SetTitle("going");
        ShowAndWait(w);
        id = Xid(w);
        EXPECT_THAT(XProp(id, "_NET_WM_NAME"), HasSubstr("\"going\""));
    }
    realiser().Sync();
    SCOPED_TRACE("xwininfo reports a bad window");
    EXPECT_EQ(XWinInfo(id).width, -1);
}

// An empty toolbar: the bar alone is shown.
class NoItems : public ToolbarDelegate
{
public:
    std::vector<std::string> AllowedItemIdentifiers(Toolbar&) override { return {}; }
    std::vector<std::string> DefaultItemIdentifiers(Toolbar&) override { return {}; }
    std::shared_ptr<ToolbarItem> ItemForIdentifier(Toolbar&, const std::string&, bool) override { return nullptr; }
};

TEST_F(GtkWindowTest, ContentBelowAToolbarOrMenuBarReachesTheWindowsBottom)
{
    // The content's background, in a colour no theme paints, must fill every
    // row under the bars down to the window's last one.
    constexpr std::uint32_t kBackground = 0x3060C0;
    enum class Bars { Toolbar, MenuBar, Both };
    for (Bars bars : {Bars::Toolbar, Bars::MenuBar, Bars::Both})
    {
        SCOPED_TRACE(static_cast<int>(bars));
        Window w(Rect(150, 200, 360, 140), kWindowTitled);
        w.SetBackgroundColor(Color::FromRgb(kBackground));
        NoItems items;
        if (bars != Bars::MenuBar)
        {
            auto toolbar = std::make_shared<Toolbar>("bar");
            toolbar->SetDelegate(&items);
            w.SetToolbar(toolbar);
        }
        if (bars != Bars::Toolbar)
        {
            auto main = std::make_shared<Menu>("main");
            auto file = std::make_shared<Menu>("File");
            file->AddItem("Close", "performClose:");
            main->AddItem("File", "")->SetSubmenu(file);
            app().SetMainMenu(main);
        }
        ShowAndWait(w);
        ASSERT_EQ(app().MainWindow(), &w);
        const int bar = XWinInfo(Xid(w)).height - 140;
        ASSERT_GE(bar, bars == Bars::MenuBar ? 10 : static_cast<int>(kToolbarHeight));
        const kvtest::Screenshot shot = TakeScreenshot(w, "bars-" + std::to_string(static_cast<int>(bars)));
        ASSERT_EQ(shot.height, 140 + bar);
        EXPECT_EQ(shot.CountUnlike(kBackground, 0, bar, shot.width, bar + 2), 0u) << "the rows just under the bars";
        EXPECT_EQ(shot.CountUnlike(kBackground, 0, shot.height - bar, shot.width, shot.height), 0u)
            << "a strip of the bars' height at the bottom";
        EXPECT_EQ(shot.CountUnlike(kBackground, 0, 0, shot.width, bar), static_cast<std::size_t>(shot.width * bar))
            << "the bars are drawn by GTK, not by the content";
        app().SetMainMenu(nullptr);
    }
}

} // namespace
