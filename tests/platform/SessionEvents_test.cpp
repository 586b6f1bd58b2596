#include "session/SessionEvents.h"

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "process/Spawn.h"
#include "runloop/RunLoop.h"
#include "support/ScopedEnv.h"

namespace {

using platform::SessionEvent;
using namespace std::chrono_literals;

// A private message bus, ended with the object.
class PrivateBus
{
public:
    PrivateBus()
    {
        platform::SpawnOptions options;
        options.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"};
        options.stdoutMode = platform::StreamMode::Pipe;
        std::string error;
        if (!platform::Spawn(options, m_daemon, error)) {
            ADD_FAILURE() << "dbus-daemon: " << error;
            return;
        }
        char c;
        while (::read(m_daemon.StdoutFd(), &c, 1) == 1 && c != '\n')
            m_address.push_back(c);
    }
    const std::string& Address() const { return m_address; }

private:
    platform::ChildProcess m_daemon; // killed when the object ends
    std::string m_address;
};

// A peer of a bus that may own a name and emits signals.
class Emitter
{
public:
    explicit Emitter(const std::string& address)
    {
        GError* error = nullptr;
        m_connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        EXPECT_NE(m_connection, nullptr) << (error ? error->message : "");
        g_clear_error(&error);
    }
    ~Emitter()
    {
        if (m_connection != nullptr) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
    }
    void Own(const char* name)
    {
        GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        ASSERT_NE(reply, nullptr);
        g_variant_unref(reply);
    }
    void Emit(const char* path, const char* interfaceName, const char* member, GVariant* parameters)
    {
        ASSERT_TRUE(g_dbus_connection_emit_signal(m_connection, nullptr, path, interfaceName, member, parameters,
                                                  nullptr));
        g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
    }

private:
    GDBusConnection* m_connection = nullptr;
};

class SessionEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_session.Address().empty());
        ASSERT_FALSE(m_system.Address().empty());
        m_env.Set("DBUS_SESSION_BUS_ADDRESS", m_session.Address().c_str());
        m_env.Set("DBUS_SYSTEM_BUS_ADDRESS", m_system.Address().c_str());
    }
    /** Runs the loop until n events arrived (or for a moment when none are
     *  expected), then a little longer for stray ones. */
    void Collect(std::size_t n)
    {
        const auto end = std::chrono::steady_clock::now() + (n == 0 ? 300ms : 5s);
        while (events.size() < n && std::chrono::steady_clock::now() < end)
            m_loop.RunInMode(platform::kDefaultMode, m_loop.GetClock().Now() + 20ms);
        m_loop.RunInMode(platform::kDefaultMode, m_loop.GetClock().Now() + 200ms);
    }

    PrivateBus m_session;
    PrivateBus m_system;
    kvtest::ScopedEnv m_env;
    platform::RunLoop m_loop;
    std::vector<SessionEvent> events;
};

TEST_F(SessionEventsTest, ScreenSaverLockSwitchAndWakeArriveOnTheLoop)
{
    platform::SessionMonitor monitor;
    ASSERT_EQ(monitor.Start(m_loop, [this](SessionEvent e) { events.push_back(e); }), 2);

    Emitter saver(m_session.Address());
    saver.Own("org.freedesktop.ScreenSaver");
    saver.Emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
               g_variant_new("(b)", FALSE));
    saver.Emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
               g_variant_new("(b)", TRUE));
    Emitter gnome(m_session.Address());
    gnome.Own("org.gnome.ScreenSaver");
    gnome.Emit("/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", g_variant_new("(b)", TRUE));
    Collect(2);
    EXPECT_EQ(events, (std::vector<SessionEvent>{SessionEvent::ScreenSaverStarted, SessionEvent::ScreenSaverStarted}));

    events.clear();
    Emitter logind(m_system.Address());
    logind.Own("org.freedesktop.login1");
    logind.Emit("/org/freedesktop/login1/session/c1", "org.freedesktop.login1.Session", "Lock", nullptr);
    GVariantBuilder active;
    g_variant_builder_init(&active, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&active, "{sv}", "Active", g_variant_new_boolean(TRUE));
    logind.Emit("/org/freedesktop/login1/session/c1", "org.freedesktop.DBus.Properties", "PropertiesChanged",
                g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &active, nullptr));
    GVariantBuilder inactive;
    g_variant_builder_init(&inactive, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&inactive, "{sv}", "Active", g_variant_new_boolean(FALSE));
    logind.Emit("/org/freedesktop/login1/session/c1", "org.freedesktop.DBus.Properties", "PropertiesChanged",
                g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &inactive, nullptr));
    logind.Emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                g_variant_new("(b)", TRUE));
    logind.Emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                g_variant_new("(b)", FALSE));
    Collect(3);
    EXPECT_EQ(events, (std::vector<SessionEvent>{SessionEvent::SessionLocked, SessionEvent::UserSwitchedAway,
                                                 SessionEvent::SystemWoke}));
}

TEST_F(SessionEventsTest, SignalsFromPeersThatDoNotOwnTheNamesAreIgnored)
{
    platform::SessionMonitor monitor;
    ASSERT_EQ(monitor.Start(m_loop, [this](SessionEvent e) { events.push_back(e); }), 2);
    Emitter forger(m_session.Address());
    forger.Emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
                g_variant_new("(b)", TRUE));
    Emitter systemForger(m_system.Address());
    systemForger.Emit("/org/freedesktop/login1/session/c1", "org.freedesktop.login1.Session", "Lock", nullptr);
    Collect(0);
    EXPECT_TRUE(events.empty());

    // After Stop nothing more is delivered.
    Emitter saver(m_session.Address());
    saver.Own("org.freedesktop.ScreenSaver");
    monitor.Stop();
    saver.Emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
               g_variant_new("(b)", TRUE));
    Collect(0);
    EXPECT_TRUE(events.empty());
}

TEST(SessionEvents, WithoutABusThereAreNoEvents)
{
    kvtest::ScopedEnv env;
    env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kv-bus");
    env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kv-bus");
    platform::RunLoop loop;
    platform::SessionMonitor monitor;
    EXPECT_EQ(monitor.Start(loop, [](SessionEvent) { ADD_FAILURE(); }), 0);
    monitor.Stop();
}

} // namespace
