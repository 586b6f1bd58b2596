// The application's main menu as a GTK menu bar at the top of the main
// window: Linux desktops have no global menu bar. The bar shows the main
// menu's items; each sub-menu is built from the model when it opens, after
// the model menu was updated (its delegate may fill it then, and its items
// are validated), so what opens is what the model holds at that moment. A
// chosen item performs its action through its model menu. An item's view
// is shown in its row and takes the clicks and keys there.

#include <cmath>

#include "ui/Application.h"
#include "ui/gtk/GtkRealiserImpl.h"

namespace platform::ui::gtk {

namespace {

/** What a bar shows of the main menu's own items: rebuilt when it changes. */
std::string BarKey(const Menu& menu)
{
    std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(&menu)) + "/";
    for (const auto& item : menu.Items())
        key += item->Title() + "\x1f" + (item->IsHidden() ? "h" : "") + (item->IsEnabled() ? "e" : "") +
               std::to_string(reinterpret_cast<std::uintptr_t>(item->Submenu().get())) + "\x1e";
    return key;
}

void ReleaseViewsOfClosedMenu(Realiser& owner, GtkWidget* shell)
{
    // A closed menu gives its views back, as a tracked menu does: its rows go
    // once the closing (and a choice's activation) is over, and the next
    // opening builds them again.
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    bool views = false;
    for (GList* l = children; l != nullptr && !views; l = l->next)
        views = g_object_get_data(G_OBJECT(l->data), "kv-view-row") != nullptr;
    g_list_free(children);
    if (!views)
        return;
    g_object_ref(shell);
    owner.Later([shell] {
        if (!gtk_widget_get_mapped(shell) && gtk_widget_get_parent(shell) != nullptr)
        {
            GList* rows = gtk_container_get_children(GTK_CONTAINER(shell));
            for (GList* l = rows; l != nullptr; l = l->next)
                gtk_widget_destroy(GTK_WIDGET(l->data));
            g_list_free(rows);
        }
        g_object_unref(shell);
    });
}

/**
 * What a row stands for. The row keeps its model item alive: the model may
 * fill the menu afresh while the row is still there (a command that changes
 * the menu's entries), and a row left over from before then leads nowhere
 * instead of to an item that is gone.
 */
struct ItemLink
{
    MenuBars* bars;
    std::shared_ptr<const MenuItem> item;
};

/** Whether a built menu's rows still stand for items of its model menu (none was filled afresh since). */
bool RowsAreCurrent(GtkWidget* shell, const Menu& menu)
{
    bool current = true;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = children; l != nullptr && current; l = l->next)
        if (auto* link = static_cast<ItemLink*>(g_object_get_data(G_OBJECT(l->data), "kv-link")))
            current = link->item->GetMenu() == &menu;
    g_list_free(children);
    return current;
}

/**
 * Gives built rows their items' enabled and checked states when the rows
 * stand for exactly the menu's shown items, in order. @return false when
 * they do not (the menu is then built again)
 */
bool RefreshRows(GtkWidget* shell, const Menu& menu)
{
    std::vector<const MenuItem*> shown;
    for (const auto& item : menu.Items())
        if (!item->IsHidden())
            shown.push_back(item.get());
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    std::vector<GtkWidget*> rows;
    for (GList* l = children; l != nullptr; l = l->next)
        rows.push_back(GTK_WIDGET(l->data));
    g_list_free(children);
    if (rows.size() != shown.size())
        return false;
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        if (shown[i]->IsSeparatorItem() != (GTK_IS_SEPARATOR_MENU_ITEM(rows[i]) != FALSE))
            return false;
        auto* link = static_cast<ItemLink*>(g_object_get_data(G_OBJECT(rows[i]), "kv-link"));
        const bool plain = !shown[i]->IsSeparatorItem() && g_object_get_data(G_OBJECT(rows[i]), "kv-view-row") == nullptr;
        if (plain && (link == nullptr || link->item.get() != shown[i]))
            return false;
        const gchar* label = plain ? gtk_menu_item_get_label(GTK_MENU_ITEM(rows[i])) : nullptr;
        if (plain && (label == nullptr || shown[i]->Title() != label))
            return false;
        // A check mark is never set on a row in place (GTK activates the row when it changes): a row whose
        // mark differs is made again.
        if (plain && GTK_IS_CHECK_MENU_ITEM(rows[i]))
        {
            GtkCheckMenuItem* check = GTK_CHECK_MENU_ITEM(rows[i]);
            if ((gtk_check_menu_item_get_active(check) != FALSE) != (shown[i]->State() == kOnState) ||
                (gtk_check_menu_item_get_inconsistent(check) != FALSE) != (shown[i]->State() == kMixedState))
                return false;
        }
        else if (plain && shown[i]->State() != kOffState)
            return false;
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (g_object_get_data(G_OBJECT(rows[i]), "kv-link") != nullptr)
            gtk_widget_set_sensitive(rows[i], shown[i]->IsEnabled() || shown[i]->HasSubmenu() ? TRUE : FALSE);
    return true;
}

} // namespace

MenuBars::MenuBars(Realiser& owner) : owner_(owner) {}

MenuBars::~MenuBars() = default;

bool MenuBars::Reachable(const MenuItem* item) const
{
    // An item the model dropped since its widget was made is not followed.
    const Menu* main = owner_.App().MainMenu();
    for (const Menu* m = item != nullptr ? item->GetMenu() : nullptr; m != nullptr; m = m->Supermenu())
        if (m == main)
            return true;
    return false;
}

GtkWidget* MenuBars::Sync(Window& w, GtkWidget* box, GtkWidget* shown)
{
    Application& app = owner_.App();
    Menu* main = app.MainMenu();
    const bool wanted = main != nullptr && app.MainWindow() == &w && box != nullptr;
    if (!wanted)
    {
        if (shown != nullptr)
            gtk_widget_destroy(shown);
        return nullptr;
    }
    if (shown == nullptr)
    {
        shown = gtk_menu_bar_new();
        g_signal_connect(shown, "destroy", G_CALLBACK(+[](GtkWidget* bar, gpointer self) {
                             static_cast<MenuBars*>(self)->keys_.erase(bar);
                         }),
                         this);
        gtk_box_pack_start(GTK_BOX(box), shown, FALSE, FALSE, 0);
    }
    // Above the toolbar, whichever came first.
    gtk_box_reorder_child(GTK_BOX(box), shown, 0);
    const std::string key = BarKey(*main);
    if (keys_[shown] == key)
        return shown;
    keys_[shown] = key;
    Fill(GTK_MENU_SHELL(shown), *main, false);
    gtk_widget_show_all(shown);
    return shown;
}

double MenuBars::HeightOf(GtkWidget* bar)
{
    if (bar == nullptr)
        return 0;
    gint minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(bar, &minimum, &natural);
    return std::max(minimum, natural);
}

void MenuBars::Fill(GtkMenuShell* shell, const Menu& menu, bool showAll)
{
    GList* old = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = old; l != nullptr; l = l->next)
        gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(old);
    for (const auto& item : menu.Items())
    {
        if (item->IsHidden())
            continue;
        // A view shown in the row takes its own clicks and keys; the row is never chosen.
        GtkWidget* widget = item->GetView() && !GTK_IS_MENU_BAR(shell)
                                ? owner_.NewMenuItemViewRow(*item, GTK_WIDGET(shell))
                                : nullptr;
        const bool viewRow = widget != nullptr;
        if (viewRow)
            g_object_set_data(G_OBJECT(widget), "kv-view-row", widget);
        else
            widget = NewMenuItemWidget(*item);
        if (!item->IsSeparatorItem() && !viewRow)
        {
            gtk_widget_set_sensitive(widget, item->IsEnabled() || item->HasSubmenu() ? TRUE : FALSE);
            auto* link = new ItemLink{this, item};
            g_object_set_data_full(G_OBJECT(widget), "kv-link", link,
                                   +[](gpointer data) { delete static_cast<ItemLink*>(data); });
            if (item->HasSubmenu())
            {
                // Built from the model before GTK opens it: the pointer's
                // arrival and a press reach the item before the selection
                // that pops the menu up. The selection itself only builds
                // a menu that is still empty (reached from the keyboard).
                GtkWidget* submenu = gtk_menu_new();
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
                // From the keyboard the selection pops the menu up before
                // its handlers run; showing it comes before GTK sizes it.
                g_signal_connect(submenu, "show", G_CALLBACK(+[](GtkWidget* menu, gpointer data) {
                                     auto* l = static_cast<ItemLink*>(data);
                                     if (GtkWidget* row = gtk_menu_get_attach_widget(GTK_MENU(menu)))
                                         l->bars->Opening(GTK_MENU_ITEM(row), l->item.get(), true);
                                 }),
                                 link);
                g_signal_connect(submenu, "hide", G_CALLBACK(+[](GtkWidget* menu, gpointer owner) {
                                     ReleaseViewsOfClosedMenu(*static_cast<Realiser*>(owner), menu);
                                 }),
                                 &owner_);
                auto* before = +[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
                    auto* l = static_cast<ItemLink*>(data);
                    l->bars->Opening(GTK_MENU_ITEM(w), l->item.get(), false);
                    return FALSE;
                };
                g_signal_connect(widget, "enter-notify-event", G_CALLBACK(before), link);
                g_signal_connect(widget, "button-press-event", G_CALLBACK(before), link);
                g_signal_connect(widget, "select", G_CALLBACK(+[](GtkMenuItem* w, gpointer data) {
                                     auto* l = static_cast<ItemLink*>(data);
                                     l->bars->Opening(w, l->item.get(), true);
                                 }),
                                 link);
            }
            else
                g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                                     auto* l = static_cast<ItemLink*>(data);
                                     l->bars->Chosen(l->item);
                                 }),
                                 link);
        }
        Note(item.get(), widget);
        gtk_menu_shell_append(shell, widget);
    }
    if (showAll)
        gtk_widget_show_all(GTK_WIDGET(shell));
}

void MenuBars::Note(const MenuItem* item, GtkWidget* widget)
{
    widgets_[item] = widget;
    g_object_set_data(G_OBJECT(widget), "kv-bars", this);
    g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer item) {
                         auto* self = static_cast<MenuBars*>(g_object_get_data(G_OBJECT(w), "kv-bars"));
                         auto it = self->widgets_.find(static_cast<const MenuItem*>(item));
                         if (it != self->widgets_.end() && it->second == w)
                             self->widgets_.erase(it);
                     }),
                     const_cast<MenuItem*>(item));
}

void MenuBars::Opening(GtkMenuItem* widget, const MenuItem* item, bool selected)
{
    if (!Reachable(item) || !item->HasSubmenu())
        return;
    GtkWidget* shell = gtk_menu_item_get_submenu(widget);
    // A menu found empty the last time is kept aside (see below); it is built again now.
    GtkWidget* parked = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(widget), "kv-parked-menu"));
    if (shell == nullptr && parked != nullptr)
    {
        shell = parked;
        selected = false;
    }
    if (shell == nullptr)
        return;
    const std::shared_ptr<Menu> submenu = item->Submenu();
    if (!selected && gtk_widget_get_mapped(shell))
        return; // open already: its rows stay as they are while the user is in it
    // The delegate fills the menu now, and its items are validated.
    submenu->Update();
    if (selected)
    {
        // Rows built before (at the pointer's arrival, or at an earlier
        // opening when the menu is reached again from the keyboard or an
        // assistive tool) that still stand for the same items only take
        // their states.
        GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
        const bool built = children != nullptr;
        g_list_free(children);
        if (built && RowsAreCurrent(shell, *submenu) && RefreshRows(shell, *submenu))
            return;
    }
    Fill(GTK_MENU_SHELL(shell), *submenu, true);
    // A menu with no entry to show does not open as an empty box: it is kept
    // aside while it has none, so its title opens nothing, and taken back
    // once an opening finds entries in it.
    GList* rows = gtk_container_get_children(GTK_CONTAINER(shell));
    const bool empty = rows == nullptr;
    g_list_free(rows);
    const bool attached = gtk_menu_item_get_submenu(widget) == shell;
    if (empty && attached && !gtk_widget_get_mapped(shell))
    {
        g_object_set_data_full(G_OBJECT(widget), "kv-parked-menu", g_object_ref(shell), g_object_unref);
        gtk_menu_item_set_submenu(widget, nullptr);
        return;
    }
    if (!empty && !attached)
    {
        gtk_menu_item_set_submenu(widget, shell);
        g_object_set_data(G_OBJECT(widget), "kv-parked-menu", nullptr);
    }
    if (empty && gtk_widget_get_mapped(shell))
    {
        // Opened from the keyboard before its handlers ran: closed at once.
        g_object_ref(shell);
        owner_.Later([shell] {
            gtk_menu_popdown(GTK_MENU(shell));
            g_object_unref(shell);
        });
        return;
    }
    if (gtk_widget_get_mapped(shell))
    {
        gtk_menu_reposition(GTK_MENU(shell));
        // A view's window, ordered in just now, brought the model's windows
        // up in the stack: the open menu stays above them.
        if (GdkWindow* top = gtk_widget_get_window(gtk_widget_get_toplevel(shell)))
            gdk_window_raise(top);
    }
}

void MenuBars::Chosen(std::shared_ptr<const MenuItem> item)
{
    // Performed once the GTK signal is over, through the model menu (which validates again).
    owner_.Later([this, item = std::move(item)] {
        if (!Reachable(item.get()))
            return;
        Menu* menu = item->GetMenu();
        const long index = menu->IndexOfItem(item.get());
        if (index >= 0)
            menu->PerformActionForItemAt(static_cast<std::size_t>(index));
    });
}

std::optional<Rect> MenuBars::ItemFrame(const MenuItem& item) const
{
    auto it = widgets_.find(&item);
    if (it == widgets_.end() || !gtk_widget_get_mapped(it->second))
        return std::nullopt;
    GtkWidget* widget = it->second;
    GdkWindow* top = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    if (top == nullptr)
        return std::nullopt;
    gint ox = 0, oy = 0, wx = 0, wy = 0;
    gdk_window_get_origin(top, &ox, &oy);
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &wx, &wy);
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    return Rect(ox + wx, oy + wy, a.width, a.height);
}

} // namespace platform::ui::gtk
