/*
 * Turns D-Bus signals about the desktop session into SessionEvent calls on a run loop. Start opens
 * its own bus connections, subscribes under a fresh GLib context and hands that context to a
 * separate thread. There OnSignal sorts the incoming signals, and Deliver posts the matching ones
 * to the run loop, where the handler is called. Both threads meet in Target, whose mutex guards
 * the loop and the handler. Stop empties Target first, then joins the thread, and after that
 * releases the GLib objects.
 */
#include "session/SessionEvents.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runloop/RunLoop.h"
#include "session/MainLoopThread.h"

namespace platform {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";

/** Shared with the loop's queued deliveries, which may outlive the monitor. */
struct Target
{
    std::mutex mutex;
    // Null while not listening; Deliver and the tasks it has queued then drop their event.
    RunLoop* loop = nullptr;
    SessionMonitor::Handler handler;
};

// Called on the GLib thread. The mutex stays held across Post, so Stop cannot clear the loop
// between the check and its use.
void Deliver(const std::shared_ptr<Target>& target, SessionEvent event)
{
    std::lock_guard<std::mutex> lock(target->mutex);
    if (target->loop == nullptr)
        return;
    // A weak reference lets a task still queued after the monitor is gone find nothing and return.
    // Post gets no mode here, so the event waits while the loop runs in a mode other than the
    // default one.
    std::weak_ptr<Target> weak = target;
    target->loop->Post([weak, event] {
        auto t = weak.lock();
        if (!t)
            return;
        SessionMonitor::Handler handler;
        {
            std::lock_guard<std::mutex> lock(t->mutex);
            if (t->loop == nullptr)
                return;
            // Copied so that the handler runs with the mutex free; it may call Stop, which locks
            // the same mutex.
            handler = t->handler;
        }
        if (handler)
            handler(event);
    });
}

// An id has meaning only on the connection that issued it. The pointer is borrowed: the reference
// belongs to Impl::connections.
struct Subscription
{
    GDBusConnection* connection;
    guint id;
};

} // namespace

struct SessionMonitor::Impl
{
    std::shared_ptr<Target> target = std::make_shared<Target>();
    GMainContext* context = nullptr;
    GMainLoop* mainLoop = nullptr;
    std::thread thread;
    // Holds one reference per connection, closed and released in Stop.
    std::vector<GDBusConnection*> connections;
    std::vector<Subscription> subscriptions;
    /** Kept alive by the subscriptions' user data until they are removed. */
    std::shared_ptr<Target>* targetRef = nullptr;

    // Runs on the GLib thread. Argument types are checked before unpacking, because g_variant_get
    // needs a format that matches the value.
    static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar* interfaceName,
                         const gchar* signalName, GVariant* parameters, gpointer data)
    {
        auto& target = *static_cast<std::shared_ptr<Target>*>(data);
        const std::string iface = interfaceName != nullptr ? interfaceName : "";
        const std::string name = signalName != nullptr ? signalName : "";
        if (name == "ActiveChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
            gboolean active = FALSE;
            g_variant_get(parameters, "(b)", &active);
            if (active)
                Deliver(target, SessionEvent::ScreenSaverStarted);
        } else if (name == "Lock" && iface == "org.freedesktop.login1.Session") {
            Deliver(target, SessionEvent::SessionLocked);
        } else if (name == "PrepareForSleep" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
            // The signal carries true before the sleep and false after it, so just the second one
            // counts as waking.
            gboolean starting = TRUE;
            g_variant_get(parameters, "(b)", &starting);
            if (!starting)
                Deliver(target, SessionEvent::SystemWoke);
        } else if (name == "PropertiesChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
            const gchar* changedInterface = nullptr;
            GVariant* changed = nullptr;
            // "&s" borrows the string from the message, "@a{sv}" returns a new reference that must
            // be released below, and the null skips the list of invalidated names.
            g_variant_get(parameters, "(&s@a{sv}@as)", &changedInterface, &changed, nullptr);
            gboolean active = TRUE;
            // The lookup fails when Active is not among the changes, so a message that changes
            // just IdleHint, say, raises no event.
            if (changedInterface != nullptr && std::string(changedInterface) == "org.freedesktop.login1.Session" &&
                g_variant_lookup(changed, "Active", "b", &active) && !active)
                Deliver(target, SessionEvent::UserSwitchedAway);
            if (changed != nullptr)
                g_variant_unref(changed);
        }
    }

    // GLib binds a subscription to the caller's thread-default context, so the monitor's context
    // must be pushed at this point. The user data has no destroy function; Stop deletes it.
    void Subscribe(GDBusConnection* connection, const char* sender, const char* interfaceName, const char* member,
                   const char* path)
    {
        const guint id = g_dbus_connection_signal_subscribe(connection, sender, interfaceName, member, path, nullptr,
                                                            G_DBUS_SIGNAL_FLAGS_NONE, &Impl::OnSignal, targetRef,
                                                            nullptr);
        subscriptions.push_back({connection, id});
    }

    /** The object path of this process's logind session; empty when logind cannot tell. */
    static std::string OwnSessionPath(GDBusConnection* system)
    {
        GError* error = nullptr;
        // Blocks the caller of Start for up to 1000 ms. An error, such as a process that belongs
        // to no session, gives an empty path.
        GVariant* reply = g_dbus_connection_call_sync(
            system, kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetSessionByPID",
            g_variant_new("(u)", static_cast<guint32>(::getpid())), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
            1000, nullptr, &error);
        if (reply == nullptr) {
            g_clear_error(&error);
            return {};
        }
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        std::string result = path != nullptr ? path : "";
        g_variant_unref(reply);
        return result;
    }
};

SessionMonitor::SessionMonitor() : m_impl(std::make_unique<Impl>()) {}

SessionMonitor::~SessionMonitor()
{
    Stop();
}

int SessionMonitor::Start(RunLoop& loop, Handler handler)
{
    Stop();
    {
        std::lock_guard<std::mutex> lock(m_impl->target->mutex);
        m_impl->target->loop = &loop;
        m_impl->target->handler = std::move(handler);
    }
    m_impl->context = g_main_context_new();
    g_main_context_push_thread_default(m_impl->context);
    // A heap copy gives the C callback a fixed address and a reference of its own to Target.
    m_impl->targetRef = new std::shared_ptr<Target>(m_impl->target);

    int buses = 0;
    for (const GBusType type : {G_BUS_TYPE_SESSION, G_BUS_TYPE_SYSTEM}) {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(type, nullptr, &error);
        GDBusConnection* connection = nullptr;
        if (address != nullptr) {
            // A connection of our own rather than GLib's shared one, so Stop can close it without
            // cutting off other users in the process.
            connection = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        // Covers a failure of either call above, and does nothing when both succeeded.
        g_clear_error(&error);
        if (connection == nullptr)
            continue;
        // Losing the bus must not end the process.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        m_impl->connections.push_back(connection);
        ++buses;
        if (type == G_BUS_TYPE_SESSION) {
            m_impl->Subscribe(connection, "org.freedesktop.ScreenSaver", "org.freedesktop.ScreenSaver",
                              "ActiveChanged", nullptr);
            m_impl->Subscribe(connection, "org.gnome.ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged",
                              nullptr);
        } else {
            // Only this session's events; any session's when logind cannot say which is ours.
            const std::string session = Impl::OwnSessionPath(connection);
            // A null path matches every object; OnSignal still ignores property changes of
            // interfaces other than Session.
            const char* path = session.empty() ? nullptr : session.c_str();
            m_impl->Subscribe(connection, kLogind, "org.freedesktop.login1.Session", "Lock", path);
            m_impl->Subscribe(connection, kLogind, "org.freedesktop.DBus.Properties", "PropertiesChanged", path);
            m_impl->Subscribe(connection, kLogind, "org.freedesktop.login1.Manager", "PrepareForSleep",
                              "/org/freedesktop/login1");
        }
    }
    // Pushing also takes ownership of the context, which one thread can hold at a time, so it is
    // given up before the new thread pushes it.
    g_main_context_pop_thread_default(m_impl->context);

    m_impl->mainLoop = g_main_loop_new(m_impl->context, FALSE);
    // Started even with no bus reached. Signals that came in since subscribing wait in the context
    // and are dispatched now.
    m_impl->thread = StartMainLoopThread(m_impl->context, m_impl->mainLoop);
    return buses;
}

// May be called repeatedly or before any Start: each step copes with null or empty members.
void SessionMonitor::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_impl->target->mutex);
        m_impl->target->loop = nullptr;
        m_impl->target->handler = nullptr;
    }
    if (m_impl->mainLoop != nullptr) {
        // Quit from inside the loop's own context, so it cannot be missed.
        GMainLoop* mainLoop = m_impl->mainLoop;
        g_main_context_invoke(
            m_impl->context,
            [](gpointer data) -> gboolean {
                // g_main_loop_run marks the loop as running when it begins, so a direct quit
                // before that would be lost and the join would never return.
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            mainLoop);
    }
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    if (m_impl->context != nullptr)
        g_main_context_push_thread_default(m_impl->context);
    // Needs the connections alive, so it comes before they are closed and released.
    for (const auto& s : m_impl->subscriptions)
        g_dbus_connection_signal_unsubscribe(s.connection, s.id);
    m_impl->subscriptions.clear();
    for (GDBusConnection* connection : m_impl->connections) {
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    m_impl->connections.clear();
    if (m_impl->context != nullptr) {
        // Let the unsubscriptions' pending callbacks finish before the data goes.
        while (g_main_context_iteration(m_impl->context, FALSE)) {
        }
        g_main_context_pop_thread_default(m_impl->context);
    }
    if (m_impl->mainLoop != nullptr)
        g_main_loop_unref(m_impl->mainLoop);
    m_impl->mainLoop = nullptr;
    if (m_impl->context != nullptr)
        g_main_context_unref(m_impl->context);
    m_impl->context = nullptr;
    // Callbacks drained above may still read this, so it goes after them; they find a null loop
    // and deliver nothing.
    delete m_impl->targetRef;
    m_impl->targetRef = nullptr;
}

} // namespace platform
