// The status bar's items as StatusNotifier items on the session bus: the
// icon is the item's image (or its view's drawing) rendered to a PNG in a
// private folder, the title is the item's title, the menu is the item's
// menu, and an activation through the bus is the item's click, placed at
// the point the host gives.

#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/gtk/CairoReplay.h"
#include "ui/gtk/GtkRealiserImpl.h"

namespace platform::ui::gtk {

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Where the indicator library puts an item: this prefix and its id with
// every character other than a letter or digit turned into '_'.
constexpr const char* kItemPathPrefix = "/org/ayatana/NotificationItem/";

std::string CleanId(const std::string& id)
{
    std::string out = id;
    for (char& c : out)
        if (!g_ascii_isalnum(c))
            c = '_';
    return out;
}

std::string MenuSignature(const Menu* menu)
{
    if (menu == nullptr)
        return "-";
    std::string sig = "{";
    for (const auto& item : menu->Items())
    {
        sig += item->Title();
        sig += '|';
        sig += std::to_string(item->IsEnabled()) + std::to_string(item->State()) + std::to_string(item->IsHidden()) +
               std::to_string(item->IsSeparatorItem());
        if (item->HasSubmenu())
            sig += MenuSignature(item->Submenu().get());
        sig += ';';
    }
    return sig + "}";
}

void ClearDirt(View& v)
{
    v.SetNeedsDisplay(false);
    for (const auto& sub : v.Subviews())
        ClearDirt(*sub);
}

struct MenuAction
{
    Realiser* realiser;
    std::weak_ptr<MenuItem> item;
};

void OnMenuItemActivate(GtkMenuItem*, gpointer data)
{
    auto* action = static_cast<MenuAction*>(data);
    std::weak_ptr<MenuItem> weak = action->item;
    Realiser* realiser = action->realiser;
    realiser->Later([realiser, weak] {
        if (auto item = weak.lock(); item && item->IsEnabled())
            realiser->App().SendAction(item->Action(), item->Target(), item.get());
    });
}

/** The entries that run an action, in the order BuildMenu binds them: shown, no separator, no sub-menu. */
void ActionEntries(const Menu* menu, std::vector<std::shared_ptr<MenuItem>>& out)
{
    if (menu == nullptr)
        return;
    for (const auto& item : menu->Items())
    {
        if (item->IsHidden() || item->IsSeparatorItem())
            continue;
        if (item->HasSubmenu())
            ActionEntries(item->Submenu().get(), out);
        else
            out.push_back(item);
    }
}

/** The GTK menu of a model menu; actions receives each entry's binding, in the order of ActionEntries. */
GtkWidget* BuildMenu(Realiser& realiser, const Menu* menu, std::vector<MenuAction*>& actions)
{
    GtkWidget* out = gtk_menu_new();
    if (menu == nullptr)
        return out;
    for (const auto& item : menu->Items())
    {
        if (item->IsHidden())
            continue;
        GtkWidget* w;
        if (item->IsSeparatorItem())
            w = gtk_separator_menu_item_new();
        else
        {
            if (item->State() != kOffState)
            {
                w = gtk_check_menu_item_new_with_label(item->Title().c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), TRUE);
                gtk_check_menu_item_set_inconsistent(GTK_CHECK_MENU_ITEM(w), item->State() == kMixedState);
            }
            else
                w = gtk_menu_item_new_with_label(item->Title().c_str());
            gtk_widget_set_sensitive(w, item->IsEnabled());
            if (item->HasSubmenu())
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), BuildMenu(realiser, item->Submenu().get(), actions));
            else
            {
                actions.push_back(new MenuAction{&realiser, item});
                g_signal_connect_data(w, "activate", G_CALLBACK(OnMenuItemActivate), actions.back(),
                                      [](gpointer data, GClosure*) { delete static_cast<MenuAction*>(data); },
                                      GConnectFlags(0));
            }
        }
        gtk_widget_show(w);
        gtk_menu_shell_append(GTK_MENU_SHELL(out), w);
    }
    return out;
}

} // namespace

struct StatusItems::Shown
{
    StatusItem* item = nullptr;
    AppIndicator* indicator = nullptr;
    std::string id;
    std::string path;
    GtkWidget* menu = nullptr;
    std::string title;
    const void* image = nullptr;
    const void* view = nullptr;
    std::string iconFile;
    int iconGeneration = 0;
    std::string menuSignature;
    /** The bindings of the shown menu's entries (owned by their signal handlers, which go with the menu). */
    std::vector<MenuAction*> menuActions;

    ~Shown()
    {
        if (indicator != nullptr)
            g_object_unref(indicator);
        if (menu != nullptr)
        {
            gtk_widget_destroy(menu);
            g_object_unref(menu);
        }
        if (!iconFile.empty())
            std::remove(iconFile.c_str());
    }
};

StatusItems::StatusItems(Realiser& owner) : owner_(owner)
{
    // Activations are taken from the bus as they arrive (see BusFilter).
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus_ != nullptr)
        filter_ = g_dbus_connection_add_filter(bus_, BusFilter, this, nullptr);
}

StatusItems::~StatusItems()
{
    shown_.clear();
    if (bus_ != nullptr)
    {
        g_dbus_connection_remove_filter(bus_, filter_);
        g_object_unref(bus_);
    }
    if (!iconFolder_.empty())
        rmdir(iconFolder_.c_str());
}

GDBusMessage* StatusItems::BusFilter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                     gpointer self)
{
    // Runs on GDBus's own thread, before the call reaches the library, which
    // answers neither activation with the point: both are taken here, answered,
    // and handed to the main thread.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    const char* member = g_dbus_message_get_member(message);
    const char* iface = g_dbus_message_get_interface(message);
    const char* path = g_dbus_message_get_path(message);
    GVariant* body = g_dbus_message_get_body(message);
    if (member == nullptr || path == nullptr || body == nullptr || g_strcmp0(iface, kItemInterface) != 0 ||
        (g_strcmp0(member, "Activate") != 0 && g_strcmp0(member, "SecondaryActivate") != 0) ||
        !g_str_has_prefix(path, kItemPathPrefix) || !g_variant_is_of_type(body, G_VARIANT_TYPE("(ii)")))
        return message;
    gint32 x = 0, y = 0;
    g_variant_get(body, "(ii)", &x, &y);
    GDBusMessage* reply = g_dbus_message_new_method_reply(message);
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    auto* items = static_cast<StatusItems*>(self);
    items->owner_.Later([items, where = std::string(path), x, y] {
        for (auto& [item, shown] : items->shown_)
            if (shown->path == where)
            {
                items->Activated(shown->item, Point{double(x), double(y)});
                break;
            }
    });
    g_object_unref(message);
    return nullptr;
}

std::string StatusItems::PathOf(const StatusItem& item) const
{
    auto it = shown_.find(&item);
    return it != shown_.end() ? it->second->path : std::string();
}

std::string StatusItems::IconFileOf(const StatusItem& item) const
{
    auto it = shown_.find(&item);
    return it != shown_.end() ? it->second->iconFile : std::string();
}

void StatusItems::Sync()
{
    const std::vector<StatusItem*>& items = StatusBar::System().Items();
    for (auto it = shown_.begin(); it != shown_.end();)
        if (std::find(items.begin(), items.end(), it->first) == items.end())
            it = shown_.erase(it);
        else
            ++it;
    // The last item gone (the program ends), its pictures' folder goes too.
    if (items.empty() && !iconFolder_.empty())
    {
        rmdir(iconFolder_.c_str());
        iconFolder_.clear();
    }
    for (StatusItem* item : items)
    {
        auto& shown = shown_[item];
        if (!shown)
        {
            shown = std::make_unique<Shown>();
            shown->item = item;
            shown->id = "kelvanor-" + std::to_string(getpid()) + "-" + std::to_string(nextId_++);
            shown->path = kItemPathPrefix + CleanId(shown->id);
            shown->indicator =
                app_indicator_new(shown->id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        }
        SyncItem(*item, *shown);
    }
}

void StatusItems::SyncItem(StatusItem& item, Shown& shown)
{
    if (shown.title != item.Title() || shown.menu == nullptr)
    {
        shown.title = item.Title();
        app_indicator_set_title(shown.indicator, shown.title.c_str());
        app_indicator_set_label(shown.indicator, shown.title.c_str(), shown.title.c_str());
    }
    SyncIcon(item, shown);
    SyncMenu(item, shown);
    if (app_indicator_get_status(shown.indicator) != APP_INDICATOR_STATUS_ACTIVE)
        app_indicator_set_status(shown.indicator, APP_INDICATOR_STATUS_ACTIVE);
}

void StatusItems::SyncIcon(StatusItem& item, Shown& shown)
{
    std::shared_ptr<View> view = item.GetView();
    std::shared_ptr<Image> image = item.GetImage();
    const bool redraw = view && view->NeedsDisplayDeep();
    if (!redraw && shown.view == view.get() && shown.image == image.get())
        return;
    shown.view = view.get();
    shown.image = image.get();

    cairo_surface_t* surface = nullptr;
    if (view)
    {
        const Rect bounds = view->Bounds();
        std::shared_ptr<Image> picture = view->CacheDisplayInRect(bounds);
        if (picture && picture->Picture())
            surface = RenderPicture(*picture->Picture(), bounds.size);
        ClearDirt(*view);
    }
    else if (image)
        surface = RenderImage(*image);

    if (!shown.iconFile.empty())
    {
        std::remove(shown.iconFile.c_str());
        shown.iconFile.clear();
    }
    if (surface == nullptr)
    {
        app_indicator_set_icon_full(shown.indicator, "", shown.title.c_str());
        return;
    }
    if (iconFolder_.empty())
    {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string base = runtime != nullptr && *runtime == '/' && access(runtime, W_OK) == 0 ? runtime
                                                                                                : g_get_tmp_dir();
        std::string pattern = base + "/kelvanor-status-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            iconFolder_ = pattern;
    }
    if (!iconFolder_.empty())
    {
        // A new name for each picture: hosts cache icons by name.
        const std::string name = CleanId(shown.id) + "-" + std::to_string(++shown.iconGeneration);
        const std::string file = iconFolder_ + "/" + name + ".png";
        if (cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS)
        {
            shown.iconFile = file;
            app_indicator_set_icon_theme_path(shown.indicator, iconFolder_.c_str());
            app_indicator_set_icon_full(shown.indicator, name.c_str(), shown.title.c_str());
        }
    }
    cairo_surface_destroy(surface);
}

void StatusItems::SyncMenu(StatusItem& item, Shown& shown)
{
    std::shared_ptr<Menu> menu = item.GetMenu();
    const std::string signature = MenuSignature(menu.get());
    if (shown.menu != nullptr && signature == shown.menuSignature)
    {
        // The same entries, perhaps made anew: the shown menu stays (one the user holds open stays open) and its
        // entries are bound to the model's entries of now, else they would reach entries that are gone.
        std::vector<std::shared_ptr<MenuItem>> entries;
        ActionEntries(menu.get(), entries);
        for (std::size_t i = 0; i < entries.size() && i < shown.menuActions.size(); ++i)
            shown.menuActions[i]->item = entries[i];
        return;
    }
    shown.menuSignature = signature;
    shown.menuActions.clear();
    GtkWidget* built = BuildMenu(owner_, menu.get(), shown.menuActions);
    g_object_ref_sink(built);
    app_indicator_set_menu(shown.indicator, GTK_MENU(built));
    if (shown.menu != nullptr)
    {
        gtk_widget_destroy(shown.menu);
        g_object_unref(shown.menu);
    }
    shown.menu = built;
}

void StatusItems::Activated(StatusItem* item, Point xPoint)
{
    // The model may have dropped the item since the last pass.
    const auto& items = StatusBar::System().Items();
    if (std::find(items.begin(), items.end(), item) == items.end())
        return;
    // The item is taken to be as wide as it is, centred on the point, and as tall as the bar.
    const Point p = owner_.ModelPoint(xPoint.x, xPoint.y);
    const double w = item->Width(), h = StatusBar::System().Thickness();
    item->SetDisplayFrame(Rect(p.x - w / 2, p.y - h / 2, w, h));
    item->Click();
}

} // namespace platform::ui::gtk
