// The session's events reaching a running program's settings object: a
// second program logs on and listens on private D-Bus daemons; a real D-Bus
// peer (python3 with GLib) owns the screen saver's or logind's name and sends
// the signal; this test watches the shared segment as a third program would.

#include "QVMacSettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "MacSharedMemory.h"
#include "QvSharedData.h"
#include "bus/DistributedBus.h"
#include "process/Spawn.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"

namespace {

using namespace std::chrono_literals;

// A message bus of the test's own, ended with the object.
struct TestBusDaemon
{
    platform::ChildProcess process;
    std::string address;

    void Start()
    {
        platform::SpawnOptions options;
        options.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"};
        options.stdoutMode = platform::StreamMode::Pipe;
        std::string error;
        ASSERT_TRUE(platform::Spawn(options, process, error)) << "dbus-daemon: " << error;
        for (char c = 0; ::read(process.StdoutFd(), &c, 1) == 1 && c != '\n';)
            address += c;
        ASSERT_FALSE(address.empty());
    }
};

// Owns the name on the bus and sends the signal from it (GLib text form of
// the parameters; empty for none).
constexpr const char* kEmitScript = R"(import sys
from gi.repository import Gio, GLib
address, name, path, interface, member, parameters = sys.argv[1:]
flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'RequestName',
              GLib.Variant('(su)', (name, 4)), GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE, 5000, None)
bus.emit_signal(None, path, interface, member, GLib.Variant.parse(None, parameters, None, None) if parameters else None)
bus.flush_sync(None)
)";

class MacSettingsSessionTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        ASSERT_EQ(::chmod(m_root.c_str(), 0700), 0);
        platform::SetRuntimeFolderForTest(m_root);
        m_session.Start();
        m_system.Start();
    }
    void TearDown() override
    {
        platform::SetRuntimeFolderForTest("");
        ScratchDirTest::TearDown();
    }

    /** Starts the logged-on program; it stays until logged off or told to stop. */
    void StartProgram(const std::string& options)
    {
        std::filesystem::remove(Path("stop"));
        std::filesystem::create_directories(Path("xdg/kelvanor"));
        platform::SpawnOptions spawn;
        spawn.argv = {KV_HUB_PEER};
        spawn.extraEnvironment = {"KV_HUB_PEER_FOLDER=" + m_root,
                                  "KV_HUB_PEER_OUT=" + Path("out"),
                                  "KV_HUB_PEER_ROLE=logon",
                                  "KV_HUB_PEER_OPTIONS=" + options,
                                  "KV_HUB_PEER_STOP=" + Path("stop"),
                                  "HOME=" + m_root,
                                  "XDG_DATA_HOME=" + Path("xdg"),
                                  "XDG_CONFIG_HOME=" + Path("config"),
                                  "DBUS_SESSION_BUS_ADDRESS=" + m_session.address,
                                  "DBUS_SYSTEM_BUS_ADDRESS=" + m_system.address};
        std::string error;
        ASSERT_TRUE(platform::Spawn(spawn, m_program, error)) << error;
        for (int i = 0; i < 1000 && ReadFile("out").empty(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(ReadFile("out"), "ready\n");
    }
    std::string EndOfProgram()
    {
        platform::ExitStatus status;
        std::string error;
        EXPECT_TRUE(m_program.WaitFor(30s, true, status, error)) << error;
        EXPECT_TRUE(status.Succeeded());
        return ReadFile("out");
    }
    void Emit(bool systemBus, const char* name, const char* path, const char* interfaceName, const char* member,
              const char* parameters)
    {
        // Looking for the interpreter takes longer than the signal itself.
        static const std::string python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(python.empty()) << "no python3 can import gi (scripts/setup installs python3-gi)";
        std::string output;
        ASSERT_EQ(kvtest::RunPeer({python, "-c", kEmitScript, systemBus ? m_system.address : m_session.address,
                                   name, path, interfaceName, member, parameters},
                                  "", output),
                  0);
    }

    TestBusDaemon m_session;
    TestBusDaemon m_system;
    platform::ChildProcess m_program;
};

TEST_F(MacSettingsSessionTest, ScreenSaverLockAndSwitchLogOffAtOnceUnlessKeptOrSwitchedOff)
{
    struct Case
    {
        const char* what;
        const char* options;
        bool systemBus;
        const char* name;
        const char* path;
        const char* interfaceName;
        const char* member;
        const char* parameters;
        bool logsOff;
    };
    constexpr const char* kSaver = "org.freedesktop.ScreenSaver";
    constexpr const char* kSaverPath = "/org/freedesktop/ScreenSaver";
    constexpr const char* kLogind = "org.freedesktop.login1";
    constexpr const char* kSessionPath = "/org/freedesktop/login1/session/c1";
    constexpr const char* kSession = "org.freedesktop.login1.Session";
    constexpr const char* kInactive = "('org.freedesktop.login1.Session', {'Active': <false>}, @as [])";
    const Case cases[] = {
        {"screen saver", "", false, kSaver, kSaverPath, kSaver, "ActiveChanged", "(true,)", true},
        {"session locked", "", true, kLogind, kSessionPath, kSession, "Lock", "", true},
        {"switched away", "", true, kLogind, kSessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
         kInactive, true},
        {"kept in the keychain", "keychain", false, kSaver, kSaverPath, kSaver, "ActiveChanged", "(true,)", false},
        {"screen saver option off", "no-saver", false, kSaver, kSaverPath, kSaver, "ActiveChanged", "(true,)", false},
        {"switch option off", "no-switch", true, kLogind, kSessionPath, kSession, "Lock", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(Path("out"));
        // This process sees the shared segment as any other program of the user.
        MacSharedMemory watcher(kSharedMemoryVersion);
        StartProgram(c.options);
        ASSERT_EQ(g_pSharedData->GetMasterPassword(), CStringW(u"Alpha-pass-1"));

        Emit(c.systemBus, c.name, c.path, c.interfaceName, c.member, c.parameters);
        if (c.logsOff) {
            for (int i = 0; i < 1000 && !g_pSharedData->GetMasterPassword().IsEmpty(); ++i)
                std::this_thread::sleep_for(10ms);
            EXPECT_EQ(g_pSharedData->GetMasterPassword(), CStringW());
            EXPECT_EQ(EndOfProgram(), "ready\nlogged off\n");
        } else {
            // The signal is at the daemon: give the program time to take it in.
            std::this_thread::sleep_for(500ms);
            WriteFile("stop", "");
            EXPECT_EQ(EndOfProgram(), "ready\nstill on\n");
            EXPECT_EQ(g_pSharedData->GetMasterPassword(), CStringW(u"Alpha-pass-1"));
        }
    }
}

} // namespace
