// Tracked menus and alerts shown by GTK. Both are prompts the model waits
// for: the realisation shows the GTK widget and turns the model's loop (in
// the tracking or the modal-panel mode) until the user answers, so the
// model's timers and the display go on meanwhile.

#include <chrono>
#include <cmath>

#include "ui/Alert.h"
#include "ui/gtk/GtkRealiserImpl.h"

// Last: X11's macros clash with the model's names.
#include <gdk/gdkx.h>

namespace platform::ui::gtk {

namespace {

constexpr auto kPromptTurn = std::chrono::milliseconds(100);

struct MenuRun
{
    MenuItem* chosen = nullptr;
    bool closed = false;
};

void ItemActivated(GtkMenuItem* widget, gpointer run)
{
    static_cast<MenuRun*>(run)->chosen = static_cast<MenuItem*>(g_object_get_data(G_OBJECT(widget), "kv-item"));
}

void MenuClosed(GtkMenuShell*, gpointer run)
{
    // A picked item's activation follows its menu's closing within the same
    // dispatch, so the loop sees both before it looks at the flag.
    static_cast<MenuRun*>(run)->closed = true;
}

GtkWidget* BuildMenu(const Menu& menu, MenuRun& run, std::map<const MenuItem*, GtkWidget*>& widgets)
{
    GtkWidget* shell = gtk_menu_new();
    for (const auto& item : menu.Items())
    {
        if (item->IsHidden())
            continue;
        GtkWidget* widget = nullptr;
        if (item->IsSeparatorItem())
            widget = gtk_separator_menu_item_new();
        else if (item->State() != kOffState)
        {
            widget = gtk_check_menu_item_new_with_label(item->Title().c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item->State() == kOnState);
            gtk_check_menu_item_set_inconsistent(GTK_CHECK_MENU_ITEM(widget), item->State() == kMixedState);
        }
        else
            widget = gtk_menu_item_new_with_label(item->Title().c_str());
        if (!item->IsSeparatorItem())
        {
            gtk_widget_set_sensitive(widget, item->IsEnabled() ? TRUE : FALSE);
            g_object_set_data(G_OBJECT(widget), "kv-item", item.get());
            if (item->HasSubmenu())
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), BuildMenu(*item->Submenu(), run, widgets));
            else
                g_signal_connect(widget, "activate", G_CALLBACK(ItemActivated), &run);
        }
        widgets[item.get()] = widget;
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
    }
    gtk_widget_show_all(shell);
    return shell;
}

struct MenuPlace
{
    gint x, y;
};

void PlaceMenu(GtkMenu*, gint* x, gint* y, gboolean* pushIn, gpointer place)
{
    *x = static_cast<MenuPlace*>(place)->x;
    *y = static_cast<MenuPlace*>(place)->y;
    *pushIn = TRUE;
}

struct AlertRun
{
    int pressed = -1;
    int cancelIndex = -1;
};

void AlertResponse(GtkDialog*, gint response, gpointer run)
{
    auto* r = static_cast<AlertRun*>(run);
    if (response >= 0)
        r->pressed = response;
    else if (r->cancelIndex >= 0) // Escape or the close button
        r->pressed = r->cancelIndex;
}

gboolean KeepOpen(GtkWidget*, GdkEvent*, gpointer)
{
    return TRUE; // the dialog stays until a button answers it
}

std::uint64_t XidOf(GtkWidget* widget)
{
    if (widget == nullptr)
        return 0;
    GdkWindow* gw = gtk_widget_get_window(widget);
    return gw != nullptr && gdk_window_is_visible(gw) ? GDK_WINDOW_XID(gw) : 0;
}

} // namespace

MenuItem* Realiser::TrackMenu(Menu& menu, Point screen, const std::function<bool()>& cancelled)
{
    SyncModel();
    // The menu takes the pointer and keyboard itself; a tracking grab of
    // ours would keep its clicks from it.
    if (grabbed_ != nullptr)
    {
        gdk_seat_ungrab(gdk_display_get_default_seat(display_));
        grabbed_ = nullptr;
    }
    MenuRun run;
    trackedItems_.clear();
    GtkWidget* shell = BuildMenu(menu, run, trackedItems_);
    g_object_ref_sink(shell);
    g_signal_connect(shell, "deactivate", G_CALLBACK(MenuClosed), &run);
    const Point at = XTopLeft(Rect(screen.x, screen.y, 0, 0));
    MenuPlace place{static_cast<gint>(std::lround(at.x)), static_cast<gint>(std::lround(at.y))};
    promptOpen_ = true;
    trackedMenu_ = shell;
    // Placing at a root-window point: the positioning call for that is
    // deprecated but is the one that needs no parent widget on X11.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // The press that opened it (a pop-up button's) is the menu's start: its
    // release, still to come, must not close the menu at once.
    const guint32 since = pressed_ != nullptr ? lastPressTime_ : gtk_get_current_event_time();
    gtk_menu_popup(GTK_MENU(shell), nullptr, nullptr, PlaceMenu, &place, 0, since);
    G_GNUC_END_IGNORE_DEPRECATIONS
    // A menu that could not take the pointer is not shown: nothing is picked.
    if (!gtk_widget_get_visible(shell))
        run.closed = true;
    while (!run.closed)
    {
        if (cancelled())
        {
            gtk_menu_shell_cancel(GTK_MENU_SHELL(shell));
            run.chosen = nullptr;
            break;
        }
        loop_.RunInMode(kEventTrackingRunLoopMode, loop_.GetClock().Now() + kPromptTurn, true);
    }
    if (gtk_widget_get_visible(shell))
        gtk_menu_popdown(GTK_MENU(shell));
    trackedMenu_ = nullptr;
    trackedItems_.clear();
    promptOpen_ = false;
    gtk_widget_destroy(shell);
    g_object_unref(shell);
    gdk_display_sync(display_);
    return run.chosen;
}

std::uint64_t Realiser::TrackedMenuXWindow() const
{
    return trackedMenu_ != nullptr ? XidOf(gtk_widget_get_toplevel(trackedMenu_)) : 0;
}

namespace {

/** A widget's rectangle in X root coordinates (top-left origin). */
std::optional<Rect> RootFrame(GtkWidget* widget)
{
    if (widget == nullptr || !gtk_widget_get_mapped(widget))
        return std::nullopt;
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GdkWindow* gw = gtk_widget_get_window(top);
    if (gw == nullptr)
        return std::nullopt;
    gint originX = 0, originY = 0, x = 0, y = 0;
    gdk_window_get_origin(gw, &originX, &originY);
    if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y))
        return std::nullopt;
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    return Rect(originX + x, originY + y, a.width, a.height);
}

} // namespace

std::optional<Rect> Realiser::TrackedMenuItemFrame(const MenuItem& item) const
{
    auto it = trackedItems_.find(&item);
    return it != trackedItems_.end() ? RootFrame(it->second) : std::nullopt;
}

int Realiser::RunAlert(const Alert& alert)
{
    SyncModel();
    const AlertStyle style = alert.Style();
    const GtkMessageType type = style == AlertStyle::Critical        ? GTK_MESSAGE_ERROR
                                : style == AlertStyle::Informational ? GTK_MESSAGE_INFO
                                                                     : GTK_MESSAGE_WARNING;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                               alert.MessageText().c_str());
    g_object_ref_sink(dialog);
    if (!alert.InformativeText().empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", alert.InformativeText().c_str());
    AlertRun run;
    alertButtons_.clear();
    const std::vector<std::string>& buttons = alert.Buttons();
    for (std::size_t i = 0; i < buttons.size(); ++i)
    {
        alertButtons_.push_back(gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<gint>(i)));
        if (buttons[i] == "Cancel" && run.cancelIndex < 0)
            run.cancelIndex = static_cast<int>(i);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(AlertResponse), &run);
    if (run.cancelIndex < 0)
        g_signal_connect(dialog, "delete-event", G_CALLBACK(KeepOpen), nullptr);
    alertDialog_ = dialog;
    gtk_window_present(GTK_WINDOW(dialog));
    while (run.pressed < 0)
        loop_.RunInMode(kModalPanelRunLoopMode, loop_.GetClock().Now() + kPromptTurn, true);
    alertDialog_ = nullptr;
    alertButtons_.clear();
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    gdk_display_sync(display_);
    return run.pressed;
}

std::uint64_t Realiser::AlertXWindow() const
{
    return XidOf(alertDialog_);
}

std::optional<Rect> Realiser::AlertButtonFrame(std::size_t index) const
{
    return index < alertButtons_.size() ? RootFrame(alertButtons_[index]) : std::nullopt;
}

} // namespace platform::ui::gtk
