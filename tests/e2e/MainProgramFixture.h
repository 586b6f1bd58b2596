#pragma once
// The main program `kelvanor` as its users meet it: a real process on the
// test's X server, over a home folder and XDG folders of the test's own
// (filled by kelvanor-demo-data when a case asks), found and driven with
// xdotool, photographed with import and stopped by its pid when the case
// ends. Every wait has a time limit.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MacUserDefaults.h"
#include "QVNotification.h"
#include "bus/DistributedBus.h"
#include "runloop/RunLoop.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "zot-utf.h"

extern char** environ;

namespace kvtest::e2e {

using Clock = std::chrono::steady_clock;

/** Polls until done answers true or the time is up; whether it did. */
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

/** A rectangle of a picture, in pixels. */
struct Area
{
    int x = 0, y = 0, width = 0, height = 0;
};

/** A window's pixels as import gives them (8-bit RGB). */
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    std::uint32_t At(int x, int y) const
    {
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return (std::uint32_t(rgb[i]) << 16) | (std::uint32_t(rgb[i + 1]) << 8) | rgb[i + 2];
    }
    /** The part of area that lies in the picture. */
    Area Clip(Area a) const
    {
        a.width = std::max(0, std::min(a.x + a.width, width) - std::max(a.x, 0));
        a.height = std::max(0, std::min(a.y + a.height, height) - std::max(a.y, 0));
        a.x = std::max(a.x, 0);
        a.y = std::max(a.y, 0);
        return a;
    }
    /** How many different colours the area shows: 1 for a plain ground, many for text and pictures. */
    std::size_t Colours(Area a) const
    {
        if (rgb.empty())
            return 0;
        a = Clip(a);
        std::set<std::uint32_t> seen;
        for (int y = a.y; y < a.y + a.height; ++y)
            for (int x = a.x; x < a.x + a.width; ++x)
                seen.insert(At(x, y));
        return seen.size();
    }
    /** The share of the area's pixels that differ from other's (same size assumed). */
    double Differs(const Picture& other, Area a) const
    {
        a = Clip(a);
        if (other.width != width || other.height != height || a.width == 0 || a.height == 0)
            return 1.0;
        std::size_t changed = 0;
        for (int y = a.y; y < a.y + a.height; ++y)
            for (int x = a.x; x < a.x + a.width; ++x)
                changed += At(x, y) != other.At(x, y);
        return double(changed) / double(std::size_t(a.width) * std::size_t(a.height));
    }
    /** Left part and right part of the window below its toolbar, split at fraction of the width. */
    Area Left(double fraction) const
    {
        return {4, height / 5, int(width * fraction) - 8, height * 3 / 5};
    }
    Area Right(double fraction) const
    {
        const int x = int(width * fraction) + 4;
        return {x, height / 5, width - x - 4, height * 3 / 5};
    }
};

/** Reads a binary PPM (P6, maximum 255). */
inline bool ParsePpm(const std::string& bytes, Picture& out)
{
    std::istringstream in(bytes);
    std::string magic;
    int max = 0;
    in >> magic >> out.width >> out.height >> max;
    if (magic != "P6" || out.width <= 0 || out.height <= 0 || max != 255)
        return false;
    in.get();
    const std::size_t size = std::size_t(out.width) * std::size_t(out.height) * 3;
    const std::size_t at = std::size_t(in.tellg());
    if (bytes.size() < at + size)
        return false;
    out.rgb.assign(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + size));
    return true;
}

/** A program of the test, started with an argv and its output in a log; stopped by its pid. */
class Process
{
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { Stop(); }

    bool Start(const std::vector<std::string>& argv, const std::string& logPath)
    {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // As from a desktop: every signal at its default and none blocked,
        // whatever the test's own start left ignored (a background job's SIGINT).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const int rc = posix_spawn(&m_pid, args[0], &actions, &attributes, args.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            m_pid = -1;
        m_log = logPath;
        return rc == 0;
    }
    pid_t Pid() const { return m_pid; }
    /** Whether it still runs; reaps it (keeping its status) once it ended. */
    bool Running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            m_pid = -1;
            return false;
        }
        return true;
    }
    /** Waits at most limit for the end; its exit status, or -1 while it still runs. */
    int WaitExit(std::chrono::milliseconds limit)
    {
        WaitFor([&] { return !Running(); }, limit);
        return Running() ? -1 : m_status;
    }
    /** SIGTERM, at most five seconds, then SIGKILL. */
    void Stop()
    {
        if (!Running())
            return;
        kill(m_pid, SIGTERM);
        if (WaitExit(std::chrono::seconds(5)) >= 0)
            return;
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    std::string Log() const
    {
        std::ifstream in(m_log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    pid_t m_pid = -1;
    int m_status = -1;
    std::string m_log;
};

// Asks a window to close as a window manager's close box does: a
// WM_DELETE_WINDOW message from another client (the test's X server runs no
// window manager).
inline const char* const kCloseBox = R"(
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

class MainProgramTest : public ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"})
            ASSERT_EQ(::mkdir(Path(sub).c_str(), 0700), 0) << sub;
        m_env.Set("HOME", Path("home").c_str());
        m_env.Set("XDG_CONFIG_HOME", Path("config").c_str());
        m_env.Set("XDG_DATA_HOME", Path("data").c_str());
        m_env.Set("XDG_CACHE_HOME", Path("cache").c_str());
        m_env.Set("XDG_STATE_HOME", Path("state").c_str());
        m_env.Set("XDG_RUNTIME_DIR", Path("runtime").c_str());
        m_env.Set("GDK_BACKEND", "x11");
        m_env.Set("KELVANOR_UI", "gtk");
        // Whatever the program opens in a browser is written down, never shown.
        WriteFile("browser.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + Path("opened") + "\"\n");
        ASSERT_EQ(::chmod(Path("browser.sh").c_str(), 0755), 0);
        m_env.Set("BROWSER", Path("browser.sh").c_str());
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "XDG_SESSION_DESKTOP", "WAYLAND_DISPLAY"})
            m_env.Set(name, nullptr);
        m_xdotool = FindPeer("xdotool");
        m_import = FindPeer("import");
        m_timeout = FindPeer("timeout");
        ASSERT_FALSE(m_xdotool.empty()) << "xdotool (scripts/setup installs it)";
        ASSERT_FALSE(m_import.empty()) << "import (scripts/setup installs imagemagick)";
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the test runs on its own X server";
    }
    void TearDown() override
    {
        m_program.Stop();
        StopStartedFromHome();
        ScratchDirTest::TearDown();
    }

    /** Fills the home with kelvanor-demo-data prepared for the program under test. */
    ::testing::AssertionResult DemoData(std::vector<std::string> extra = {}, const std::string& input = "")
    {
        std::vector<std::string> argv = {FindPeer("timeout"), "60",        KV_DEMO_DATA, "--program", KV_KELVANOR,
                                         "--tray",            KV_TRAY_PROGRAM};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::string out;
        const int rc = RunPeer(argv, input, out);
        if (rc != 0)
            return ::testing::AssertionFailure() << "kelvanor-demo-data ended with " << rc << ": " << out;
        return ::testing::AssertionSuccess();
    }

    /** Starts kelvanor with args; its output goes to kelvanor.log in the scratch folder. */
    ::testing::AssertionResult Launch(const std::vector<std::string>& args = {})
    {
        std::vector<std::string> argv = {KV_KELVANOR};
        argv.insert(argv.end(), args.begin(), args.end());
        if (!m_program.Start(argv, Path("kelvanor.log")))
            return ::testing::AssertionFailure() << "cannot start " << KV_KELVANOR;
        return ::testing::AssertionSuccess();
    }

    /** Runs xdotool with args; its output. */
    std::string Xdotool(const std::vector<std::string>& args, int* status = nullptr)
    {
        std::vector<std::string> argv = {m_timeout, "20", m_xdotool};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        const int rc = RunPeer(argv, "", out);
        if (status)
            *status = rc;
        return out;
    }

    /** The first visible window of the program whose title matches the pattern, waited for; empty when none came. */
    std::string FindWindow(const std::string& titlePattern, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        std::string found;
        WaitFor(
            [&] {
                if (!m_program.Running())
                    return true;
                const std::string out = Xdotool(
                    {"search", "--all", "--onlyvisible", "--pid", std::to_string(m_program.Pid()), "--name", titlePattern});
                found = out.substr(0, out.find('\n'));
                return !found.empty();
            },
            limit);
        return found;
    }
    /** The main window, titled "Kelvanor", and the program's log when it did not come. */
    std::string MainWindow()
    {
        const std::string window = FindWindow("^Kelvanor$");
        EXPECT_FALSE(window.empty()) << "no main window; the program " << (m_program.Running() ? "runs" : "ended")
                                     << "; its log:\n"
                                     << m_program.Log();
        return window;
    }
    /**
     * Gives the window the keyboard before keys are typed into it: waits
     * until it is viewable (mapped and its parents too), focuses it with
     * xdotool and waits until the X server reports the focus on it, so no
     * key goes to a window that is not yet there. @return failure saying
     * which of those did not come within the limit
     */
    ::testing::AssertionResult FocusWindow(const std::string& window,
                                           std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        std::string state = "unknown", focus;
        const bool viewable = WaitFor(
            [&] {
                if (!m_program.Running())
                    return true;
                std::string out;
                if (RunPeer({m_timeout, "20", FindPeer("xwininfo"), "-id", window}, "", out) == 0) {
                    const std::size_t at = out.find("Map State: ");
                    if (at != std::string::npos)
                        state = out.substr(at + 11, out.find('\n', at) - at - 11);
                }
                return state == "IsViewable";
            },
            limit);
        if (!m_program.Running())
            return ::testing::AssertionFailure() << "kelvanor ended before window " << window
                                                 << " got the keyboard; its log:\n"
                                                 << m_program.Log();
        if (!viewable)
            return ::testing::AssertionFailure() << "window " << window << " was not viewable within "
                                                 << limit.count() / 1000 << " s (map state " << state << ")";
        const bool focused = WaitFor(
            [&] {
                // --sync waits until the focus is there (bounded by timeout, like every xdotool run here).
                int status = 0;
                Xdotool({"windowfocus", "--sync", window}, &status);
                focus = Xdotool({"getwindowfocus"});
                while (!focus.empty() && focus.back() == '\n')
                    focus.pop_back();
                return status == 0 && focus == window;
            },
            limit);
        if (!focused)
            return ::testing::AssertionFailure() << "window " << window << " did not get the keyboard focus within "
                                                 << limit.count() / 1000 << " s (the focus is on " << focus << ")";
        return ::testing::AssertionSuccess();
    }
    /** The window's title, or empty. */
    std::string Title(const std::string& window)
    {
        std::string title = Xdotool({"getwindowname", window});
        while (!title.empty() && title.back() == '\n')
            title.pop_back();
        return title;
    }

    /** The window's pixels, also saved as build/screenshots/e2e-<name>.png for a reader. */
    Picture Shot(const std::string& window, const std::string& name)
    {
        Picture picture;
        if (!m_program.Running()) {
            if (!m_endReported)
                ADD_FAILURE() << "kelvanor ended before the picture " << name << "; its log:\n" << m_program.Log();
            m_endReported = true;
            return picture;
        }
        std::string ppm;
        // import waits for ever on a window that has gone.
        EXPECT_EQ(RunPeer({m_timeout, "20", m_import, "-window", window, "-depth", "8", "ppm:-"}, "", ppm), 0)
            << "import of window " << window;
        EXPECT_TRUE(ParsePpm(ppm, picture)) << "import gave no picture of window " << window;
        std::filesystem::create_directories(KV_SCREENSHOT_DIR);
        std::string ignored;
        RunPeer({m_timeout, "20", m_import, "-window", window, std::string(KV_SCREENSHOT_DIR) + "/e2e-" + name + ".png"},
                "", ignored);
        return picture;
    }
    /**
     * A picture of the window taken once it has stopped changing, or the
     * last one after ten seconds: a caret that blinks keeps a window from
     * ever settling, and the callers check what the picture must show.
     */
    Picture SettledShot(const std::string& window, const std::string& name)
    {
        Picture last = Shot(window, name);
        WaitFor(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                Picture now = Shot(window, name);
                const bool same = now.width == last.width && now.height == last.height && now.rgb == last.rgb;
                last = std::move(now);
                return same;
            },
            std::chrono::seconds(10));
        return last;
    }

    /** Asks the main program to select an item, as the other programs of the user do. */
    void PostSelectObject(const std::string& fullName, std::int32_t type, std::int32_t mode)
    {
        platform::RunLoop loop;
        auto bus = std::make_shared<platform::DistributedBus>();
        int errorNumber = 0;
        ASSERT_TRUE(bus->Open(errorNumber)) << errorNumber;
        QVNotification hub(bus, loop);
        QVDistributedNotification n;
        n.name = kQVSelectObject;
        n.object = kQVObjectName;
        n.userInfo[kQVObjectFullNameKey] = fullName;
        n.userInfo[kQVObjectTypeKey] = static_cast<std::uint64_t>(type);
        n.userInfo[kQVObjectModeKey] = static_cast<std::uint64_t>(mode);
        n.userInfo[kQVObjectCreateKey] = false;
        n.userInfo[kQVBrowserPluginKey] = std::string(kQVEditor);
        ASSERT_TRUE(hub.Post(n));
        loop.RunInMode(platform::kDefaultMode, loop.GetClock().Now() + std::chrono::milliseconds(300));
    }

    /** Clicks a window's close box. */
    void CloseBox(const std::string& window)
    {
        std::string out;
        ASSERT_EQ(RunPeer({m_timeout, "20", FindPeer("python3"), "-c", kCloseBox, window}, "", out), 0)
            << "the close-box message to window " << window << ": " << out;
    }

    /** The main program's user defaults as it stored them. */
    std::unique_ptr<CMacUserDefaults> StoredDefaults()
    {
        auto defaults = std::make_unique<CMacUserDefaults>(u"com.tandrel.kelvanor");
        ZotTermErr err;
        CStringW errText;
        defaults->Load(err, errText);
        return defaults;
    }

    /**
     * Whether a process runs with the test's home: the installation links
     * the menu-bar program to the build's own, so a program the main
     * application started does not run from the scratch folder.
     */
    bool RunsInThisHome(const std::filesystem::path& environ) const
    {
        std::ifstream in(environ, std::ios::binary);
        const std::string home = "HOME=" + m_root + "/home";
        std::string entry;
        while (std::getline(in, entry, '\0'))
            if (entry == home)
                return true;
        return false;
    }
    /** Every process whose program lies in the scratch folder or that runs with its home (the menu-bar program). */
    void StopStartedFromHome()
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string pid = entry.path().filename();
            if (pid.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
            if ((!ec && exe.string().rfind(m_root + "/", 0) == 0) || RunsInThisHome(entry.path() / "environ"))
                kill(std::stoi(pid), SIGKILL);
        }
    }

    /** The files below a folder of the scratch folder, as relative paths. */
    std::set<std::string> FilesBelow(const std::string& sub) const
    {
        std::set<std::string> files;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(Path(sub), ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            files.insert(it->path().lexically_relative(Path(sub)).string());
        return files;
    }

    ScopedEnv m_env;
    Process m_program;
    std::string m_xdotool;
    std::string m_import;
    std::string m_timeout;
    bool m_endReported = false;
};

} // namespace kvtest::e2e
