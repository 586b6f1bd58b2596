// The active program as the desktop reports it. The record of the active
// window is kept by a window manager, and the display tests' X server runs
// none (their windows are placed and focused exactly as the program asks):
// this program starts one of its own, jwm, which keeps _NET_ACTIVE_WINDOW
// and activates windows on request as any EWMH window manager does.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "GtkFixture.h"
#include "support/Peer.h"
#include "ui/ActiveApplication.h"
#include "ui/Window.h"

using namespace platform;
using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

class GtkActiveApplicationTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        ASSERT_FALSE(kvtest::FindPeer("jwm").empty()) << "jwm is not installed; scripts/setup installs it";
        config_ = ::testing::TempDir() + "kv-jwmrc";
        std::ofstream(config_) << "<?xml version=\"1.0\"?>\n<JWM><FocusModel>click</FocusModel></JWM>\n";
        wm_ = Start({"jwm", "-f", config_});
        // jwm announces itself by naming what it supports on the root window.
        ASSERT_TRUE(RunUntil([&] { return RootProperty("_NET_SUPPORTED").find("_NET_ACTIVE_WINDOW") != std::string::npos; },
                             20s))
            << "the window manager did not start";
    }
    void TearDown() override
    {
        std::string error;
        ExitStatus status;
        for (ChildProcess* c : {&peer_, &wm_})
            if (c->Running() && c->Kill(SIGTERM, error))
                c->WaitFor(5000ms, true, status, error);
        GtkTest::TearDown();
        if (!config_.empty())
            std::remove(config_.c_str());
    }

    ChildProcess Start(const std::vector<std::string>& argv)
    {
        SpawnOptions options;
        options.argv = argv;
        options.stdoutMode = StreamMode::Null;
        ChildProcess child;
        std::string error;
        EXPECT_TRUE(Spawn(options, child, error)) << argv[0] << ": " << error;
        return child;
    }
    std::string RootProperty(const std::string& name)
    {
        SpawnOptions options;
        options.argv = {"xprop", "-root", name};
        CaptureResult result;
        std::string error;
        EXPECT_TRUE(RunAndCapture(options, "", 1 << 16, std::chrono::seconds(20), result, error)) << error;
        return result.output;
    }

    std::string config_;
    ChildProcess wm_;
    ChildProcess peer_;
};

} // namespace

TEST_F(GtkActiveApplicationTest, ActivatingAnotherClientReportsItsProcess)
{
    KV_REQUIRE_PYTHON_MODULE(python, "gi");
    // A second X client: a GTK window of another process, which names its
    // process in _NET_WM_PID as every GTK window does.
    peer_ = Start({python, "-c",
                   "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk\n"
                   "w = Gtk.Window(title='kv-active-peer'); w.connect('destroy', Gtk.main_quit)\n"
                   "w.show_all(); Gtk.main()\n"});
    SpawnOptions search;
    search.argv = {"xdotool", "search", "--sync", "--name", "^kv-active-peer$"};
    CaptureResult found;
    std::string error;
    ASSERT_TRUE(RunAndCapture(search, "", 1 << 16, std::chrono::seconds(20), found, error)) << error;
    const std::string peerWindow = found.output.substr(0, found.output.find('\n'));
    ASSERT_FALSE(peerWindow.empty());

    Window own(Rect(100, 300, 240, 120), kWindowTitled);
    own.SetTitle("own");
    ShowAndWait(own);

    // The window manager may have made either window active as it was mapped:
    // start from ours, then each step is a change.
    Xdotool({"windowactivate", "--sync", Xid(own)});
    EXPECT_TRUE(RunUntil([] { return ActiveApplicationProcessId() == getpid(); }, 10s));
    std::vector<int> heard;
    const ObserverToken token = NotificationCenter::Default().AddObserver(
        kActiveApplicationDidChangeNotification, kAnyObject,
        [&](const Notification& n) { heard.push_back(std::stoi(n.userInfo.at(kApplicationProcessIdentifierKey))); });
    const struct
    {
        std::string window;
        int pid;
    } steps[] = {{peerWindow, int(peer_.Pid())}, {Xid(own), int(getpid())}, {peerWindow, int(peer_.Pid())}};
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.window);
        Xdotool({"windowactivate", "--sync", s.window});
        EXPECT_TRUE(RunUntil([&] { return !heard.empty() && heard.back() == s.pid; }, 10s));
        EXPECT_EQ(ActiveApplicationProcessId(), s.pid);
    }
    NotificationCenter::Default().RemoveObserver(token);
}
