// The accessibility bridge's cache while windows come and go: what a new
// AT-SPI client is given whole when it starts (the cache's GetItems) must
// hold no object that has gone. A gone object listed there is one the
// bridge no longer watches: once freed, the next client's GetItems reads
// freed memory and the program crashes under the screen reader.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atk/atk.h>
#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "GtkFixture.h"
#include "ui/Menu.h"

using namespace platform::ui;

namespace {

/** A menu whose opening the program takes back at once, as a window that goes under its menu does. */
class ClosesAsItOpens : public MenuDelegate
{
public:
    void MenuWillOpen(Menu& menu) override { menu.CancelTracking(); }
};

struct ObjectUnref
{
    void operator()(gpointer o) const { g_object_unref(o); }
};
using Held = std::unique_ptr<void, ObjectUnref>;

class AccessibleCacheTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        if (HasFatalFailure())
            return;
        GError* error = nullptr;
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        ASSERT_NE(session, nullptr) << error->message;
        Held sessionHeld(session);
        GVariant* address = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                        "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        ASSERT_NE(address, nullptr) << error->message;
        const gchar* where = nullptr;
        g_variant_get(address, "(&s)", &where);
        bus_.reset(g_dbus_connection_new_for_address_sync(
            where,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        g_variant_unref(address);
        ASSERT_TRUE(bus_) << error->message;
        // A screen reader listens for events: the bridge, hearing of a
        // listener, starts its cache.
        GVariant* registered = g_dbus_connection_call_sync(
            Bus(), "org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "RegisterEvent",
            g_variant_new("(s@ass)", "object:children-changed", g_variant_new_strv(nullptr, 0), ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        ASSERT_NE(registered, nullptr) << error->message;
        g_variant_unref(registered);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string tried;
        while (bridge_.empty() && std::chrono::steady_clock::now() < deadline)
        {
            tried.clear();
            for (const std::string& name : OwnNames())
            {
                std::string why;
                if (bridge_.empty() && Call(name, "GetItems", nullptr, &why))
                    bridge_ = name;
                tried += " " + name + ": " + why;
            }
            if (bridge_.empty())
                RunFor(std::chrono::milliseconds(100));
        }
        ASSERT_FALSE(bridge_.empty()) << "within 20 s no connection of this program on the accessibility bus "
                                         "answered for a cache:"
                                      << tried;
    }
    void TearDown() override
    {
        bus_.reset();
        GtkTest::TearDown();
    }

    GDBusConnection* Bus() { return static_cast<GDBusConnection*>(bus_.get()); }

    /** The names of this program's connections to the accessibility bus, but the test's own. */
    std::vector<std::string> OwnNames()
    {
        GVariant* names =
            g_dbus_connection_call_sync(Bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "ListNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 10000,
                                        nullptr, nullptr);
        std::vector<std::string> found;
        if (names == nullptr)
            return found;
        GVariantIter* it = nullptr;
        const gchar* name = nullptr;
        g_variant_get(names, "(as)", &it);
        while (g_variant_iter_next(it, "&s", &name))
        {
            if (name[0] != ':' || std::string(name) == g_dbus_connection_get_unique_name(Bus()))
                continue;
            GVariant* pid = g_dbus_connection_call_sync(
                Bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
            guint32 p = 0;
            if (pid != nullptr)
            {
                g_variant_get(pid, "(u)", &p);
                g_variant_unref(pid);
            }
            if (p == static_cast<guint32>(::getpid()))
                found.emplace_back(name);
        }
        g_variant_iter_free(it);
        g_variant_unref(names);
        return found;
    }

    /**
     * Calls a method of the cache under name as a client does, the loop
     * turning while the bridge answers. The reply, when asked for, is the
     * caller's to unref.
     */
    bool Call(const std::string& name, const char* method, GVariant** reply, std::string* error = nullptr)
    {
        struct Pending
        {
            bool done = false;
            GVariant* reply = nullptr;
            std::string error;
        } call;
        g_dbus_connection_call(
            Bus(), name.c_str(), "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", method, nullptr, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 20000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* c = static_cast<Pending*>(data);
                GError* e = nullptr;
                c->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e);
                if (e != nullptr)
                {
                    c->error = e->message;
                    g_error_free(e);
                }
                c->done = true;
            },
            &call);
        if (!RunUntil("the answer of " + name + " to " + method, [&] { return call.done; }, std::chrono::seconds(30)))
            return false;
        if (error != nullptr)
            *error = call.error;
        if (call.reply != nullptr && reply != nullptr)
            *reply = call.reply;
        else if (call.reply != nullptr)
            g_variant_unref(call.reply);
        return call.reply != nullptr;
    }

    /** What a new client is given of the cache, read as one is (the loop turns while the bridge answers). */
    struct Listed
    {
        std::size_t items = 0;
        std::vector<std::string> gone; // the paths of the items that say they are defunct
    };
    Listed GetItems()
    {
        Listed listed;
        GVariant* reply = nullptr;
        std::string error;
        if (!Call(bridge_, "GetItems", &reply, &error))
        {
            ADD_FAILURE() << "GetItems failed: " << error;
            return listed;
        }
        GVariant* items = g_variant_get_child_value(reply, 0);
        listed.items = g_variant_n_children(items);
        for (std::size_t i = 0; i < listed.items; ++i)
        {
            GVariant* item = g_variant_get_child_value(items, i);
            // The item's own reference comes first, its state bits last.
            GVariant* self = g_variant_get_child_value(item, 0);
            GVariant* states = g_variant_get_child_value(item, g_variant_n_children(item) - 1);
            gsize words = 0;
            const guint32* bits = static_cast<const guint32*>(g_variant_get_fixed_array(states, &words, sizeof(guint32)));
            const unsigned defunct = ATSPI_STATE_DEFUNCT;
            if (defunct / 32 < words && (bits[defunct / 32] & (1u << (defunct % 32))) != 0)
            {
                const gchar* path = nullptr;
                g_variant_get_child(self, 1, "&o", &path);
                listed.gone.push_back(path);
            }
            g_variant_unref(states);
            g_variant_unref(self);
            g_variant_unref(item);
        }
        g_variant_unref(items);
        g_variant_unref(reply);
        return listed;
    }

    Held bus_;
    std::string bridge_;
};

TEST_F(AccessibleCacheTest, AMenuClosedAsItOpensLeavesNothingGoneInTheCache)
{
    // The bridge hears of the menu's window as a new child of the
    // application and takes it in on a later turn. The window is kept alive
    // here past its close (as a client's lease keeps it), so that a listing
    // of it shows it, rather than freed memory.
    std::vector<Held> windows;
    AtkObject* root = atk_get_root();
    ASSERT_NE(root, nullptr) << "the accessibility bridge is not running";
    const gulong added = g_signal_connect(root, "children-changed::add",
                                          G_CALLBACK(+[](AtkObject*, guint, gpointer child, gpointer data) {
                                              if (ATK_IS_OBJECT(child))
                                                  static_cast<std::vector<Held>*>(data)->emplace_back(
                                                      g_object_ref(child));
                                          }),
                                          &windows);
    const Listed before = GetItems();
    ASSERT_GT(before.items, 0u) << "the cache lists nothing, not even the application";
    EXPECT_TRUE(before.gone.empty());

    ClosesAsItOpens closes;
    Menu menu("Actions");
    menu.SetAutoenablesItems(false);
    menu.AddItem("Copy", {});
    menu.AddItem("Paste", {});
    menu.SetDelegate(&closes);
    EXPECT_FALSE(menu.PopUpMenuPositioningItem(nullptr, {200, 400}, nullptr)) << "an item was chosen";
    g_signal_handler_disconnect(root, added);
    EXPECT_FALSE(windows.empty()) << "the menu's window never showed";
    // The bridge's turn to take in what it heard of.
    RunFor(std::chrono::milliseconds(300));

    const Listed after = GetItems();
    EXPECT_TRUE(after.gone.empty()) << "the cache keeps " << after.gone.size() << " gone object(s), the first "
                                    << (after.gone.empty() ? "" : after.gone.front());
}

} // namespace
