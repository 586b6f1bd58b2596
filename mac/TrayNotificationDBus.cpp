/*
 * Sends tray notifications to the D-Bus notification server and brings clicks on them back to the
 * caller's run loop. The constructor opens a private connection, subscribes to "ActionInvoked" and
 * starts a thread that runs a GLib main loop. Deliver and RemoveAllDelivered call the server
 * synchronously on the caller's thread; OnSignal runs on the bus thread and posts the handler to
 * the RunLoop. Both sides share lastId, which ties a click to the newest notification, and the
 * mutex-guarded loop and handler.
 */
#include "TrayNotificationDBus.h"

#include <gio/gio.h>

#include <mutex>
#include <thread>

#include "runloop/RunLoop.h"
#include "session/MainLoopThread.h"
#include "ui/Graphics.h"
#include "zot-trace.h"

using namespace platform;

namespace {

constexpr const char* kServer = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

/** The icon as the server's "image-data" hint, or null when it does not decode. */
GVariant* ImageData(const std::vector<std::uint8_t>& png)
{
    std::string error;
    const std::shared_ptr<ui::Image> image = ui::Image::FromData(png.data(), png.size(), error);
    if (!image || !image->HasPixels())
        return nullptr;
    const int w = image->PixelWidth();
    const int h = image->PixelHeight();
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image->Rgba().data(), image->Rgba().size(), 1);
    // The fields are width, height, row stride in bytes, alpha flag, bits per sample, channels and
    // pixels. A 16 by 16 icon has a stride of 64 and 1024 bytes of data. "@ay" takes over the
    // floating bytes variant, so no unref is needed.
    return g_variant_new("(iiibii@ay)", w, h, w * 4, TRUE, 8, 4, bytes);
}

} // namespace

struct DesktopNotificationCenter::Impl
{
    std::string applicationName;
    GMainContext* context = nullptr;
    GMainLoop* mainLoop = nullptr;
    GDBusConnection* connection = nullptr;
    guint subscription = 0;
    std::thread thread;

    // Reached from the bus thread; the loop is the caller's, alive while this object is.
    std::mutex mutex;
    RunLoop* loop = nullptr;
    std::function<void()> onActivated;
    // Written on the caller's thread and read on the bus thread, hence atomic; 0 means there is
    // nothing to match or close.
    std::atomic<std::uint32_t> lastId{0};

    static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                         GVariant* parameters, gpointer data)
    {
        auto* self = static_cast<std::weak_ptr<Impl>*>(data);
        const std::shared_ptr<Impl> impl = self->lock();
        if (!impl || g_strcmp0(signal, "ActionInvoked") != 0)
            return;
        guint32 id = 0;
        const gchar* action = nullptr;
        // "&s" borrows the string from parameters, so action must not be freed.
        g_variant_get(parameters, "(u&s)", &id, &action);
        // Only a click on our latest notification counts; other programs' ids are not ours.
        if (id == 0 || id != impl->lastId.load())
            return;
        // Held across Post, so the destructor, which clears loop under the same mutex, cannot get
        // past that step during a post.
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (impl->loop == nullptr)
            return;
        std::weak_ptr<Impl> weak = impl;
        impl->loop->Post([weak] {
            const std::shared_ptr<Impl> i = weak.lock();
            if (!i)
                return;
            // Copied under the lock but called after its release, so the handler may itself call
            // SetActivationHandler without a deadlock.
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> lock(i->mutex);
                fn = i->onActivated;
            }
            if (fn)
                fn();
        });
    }
};

DesktopNotificationCenter::DesktopNotificationCenter(std::string applicationName, RunLoop& loop)
    : m_impl(std::make_shared<Impl>())
{
    m_impl->applicationName = std::move(applicationName);
    m_impl->loop = &loop;
    m_impl->context = g_main_context_new();
    // GDBus delivers signals to the context that is thread default when subscribing. Pushing the
    // private one routes OnSignal to the bus thread instead of the caller's context.
    g_main_context_push_thread_default(m_impl->context);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address != nullptr)
    {
        m_impl->connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    // Without a connection the loop and thread are still created, so the destructor can quit and
    // join in the same way.
    if (m_impl->connection == nullptr)
        ZotTraceW(u"TrayNotification: no session bus, notifications are not shown\n");
    g_clear_error(&error);
    if (m_impl->connection != nullptr)
    {
        g_dbus_connection_set_exit_on_close(m_impl->connection, FALSE);
        // The user data is a heap-allocated weak_ptr, so the subscription does not keep Impl
        // alive; the last argument frees it when GDBus drops the subscription.
        m_impl->subscription = g_dbus_connection_signal_subscribe(
            m_impl->connection, kServer, kInterface, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            &Impl::OnSignal, new std::weak_ptr<Impl>(m_impl),
            [](gpointer data) { delete static_cast<std::weak_ptr<Impl>*>(data); });
    }
    g_main_context_pop_thread_default(m_impl->context);
    m_impl->mainLoop = g_main_loop_new(m_impl->context, FALSE);
    m_impl->thread = StartMainLoopThread(m_impl->context, m_impl->mainLoop);
}

DesktopNotificationCenter::~DesktopNotificationCenter()
{
    {
        // From here a late signal finds no loop, and a task already posted finds no handler.
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->loop = nullptr;
        m_impl->onActivated = nullptr;
    }
    // Quit from inside the loop's own context, so it cannot be missed.
    g_main_context_invoke(
        m_impl->context,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        m_impl->mainLoop);
    m_impl->thread.join();
    // The bus thread has ended, so this thread can take over the context and run what is left in
    // it.
    g_main_context_push_thread_default(m_impl->context);
    if (m_impl->connection != nullptr)
    {
        g_dbus_connection_signal_unsubscribe(m_impl->connection, m_impl->subscription);
        g_dbus_connection_close_sync(m_impl->connection, nullptr, nullptr);
        g_object_unref(m_impl->connection);
    }
    // Let the unsubscription's pending callbacks finish before the data goes.
    while (g_main_context_iteration(m_impl->context, FALSE))
    {
    }
    g_main_context_pop_thread_default(m_impl->context);
    g_main_loop_unref(m_impl->mainLoop);
    g_main_context_unref(m_impl->context);
}

bool DesktopNotificationCenter::Connected() const
{
    return m_impl->connection != nullptr;
}

std::uint32_t DesktopNotificationCenter::LastId() const
{
    return m_impl->lastId.load();
}

void DesktopNotificationCenter::SetActivationHandler(std::function<void()> onActivated)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->onActivated = std::move(onActivated);
}

void DesktopNotificationCenter::RemoveAllDelivered()
{
    // Taking and zeroing the id in one step makes a second call do nothing and keeps a later click
    // on that notification from matching in OnSignal.
    const std::uint32_t id = m_impl->lastId.exchange(0);
    if (id == 0 || m_impl->connection == nullptr)
        return;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(m_impl->connection, kServer, kPath, kInterface,
                                                  "CloseNotification", g_variant_new("(u)", id), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply != nullptr)
        g_variant_unref(reply);
    g_clear_error(&error);
}

// Only the newest id is kept: after two deliveries a click on the first is ignored, and
// RemoveAllDelivered closes the second.
void DesktopNotificationCenter::Deliver(const TrayUserNotification& n)
{
    if (m_impl->connection == nullptr)
    {
        ZotTraceW(u"TrayNotification: no session bus, the notification is not shown\n");
        return;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (n.hasActionButton)
    {
        // Actions are a flat list of key and label pairs; "default" is the protocol's key for a
        // click on the notification itself.
        g_variant_builder_add(&actions, "s", "default");
        g_variant_builder_add(&actions, "s", n.actionButtonTitle.value_or(std::string()).c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!n.iconPng.empty())
        if (GVariant* image = ImageData(n.iconPng))
            g_variant_builder_add(&hints, "{sv}", "image-data", image);
    if (n.soundName)
        g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(n.soundName->c_str()));

    // 0 replaces no earlier notification, and -1 leaves the display time to the server.
    GVariant* args = g_variant_new("(susss@as@a{sv}i)", m_impl->applicationName.c_str(), 0u, "",
                                   n.title.value_or(std::string()).c_str(), n.informativeText.c_str(),
                                   g_variant_builder_end(&actions), g_variant_builder_end(&hints), -1);
    GError* error = nullptr;
    // Blocks for up to 5000 ms. The flag keeps the bus from launching a server that is not
    // running, and a reply of a type other than "(u)" counts as an error.
    GVariant* reply = g_dbus_connection_call_sync(m_impl->connection, kServer, kPath, kInterface, "Notify", args,
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
                                                  nullptr, &error);
    // lastId keeps its earlier value here, so a notification delivered before can still be clicked
    // or closed.
    if (reply == nullptr)
    {
        ZotTraceW(u"TrayNotification: the desktop's notification server did not answer, nothing is shown\n");
        g_clear_error(&error);
        return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    m_impl->lastId = id;
}
