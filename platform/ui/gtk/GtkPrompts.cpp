// Tracked menus and alerts shown by GTK. Both are prompts the model waits
// for: the realisation shows the GTK widget and turns the model's loop (in
// the tracking or the modal-panel mode) until the user answers, so the
// model's timers and the display go on meanwhile.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

#include "ui/Alert.h"
#include "ui/gtk/CairoReplay.h"
#include "ui/gtk/GtkRealiserImpl.h"

// Last: X11's macros clash with the model's names.
#include <gdk/gdkx.h>

namespace platform::ui::gtk {

namespace {

/**
 * Shows the item's key equivalent at the right of its row, as GTK shows an
 * accelerator. The key itself is the model's to perform (its main menu
 * looks for the equivalent of each key press), so no accelerator group is
 * bound: the label only shows the key.
 */
void ShowKeyEquivalent(GtkWidget* widget, const MenuItem& item)
{
    const std::string& key = item.KeyEquivalent();
    if (key.size() != 1 || static_cast<unsigned char>(key[0]) < 0x20 || static_cast<unsigned char>(key[0]) > 0x7e)
        return;
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
    if (label == nullptr || !GTK_IS_ACCEL_LABEL(label))
        return;
    const ModifierFlags mask = item.KeyEquivalentModifierMask();
    unsigned mods = 0;
    if (mask & kCommandKeyMask)
        mods |= GDK_CONTROL_MASK;
    if (mask & kAlternateKeyMask)
        mods |= GDK_MOD1_MASK;
    if (mask & kControlKeyMask)
        mods |= GDK_SUPER_MASK;
    // An upper-case equivalent stands for the key with Shift.
    char c = key[0];
    if (std::isupper(static_cast<unsigned char>(c)) || (mask & kShiftKeyMask))
        mods |= GDK_SHIFT_MASK;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), gdk_unicode_to_keyval(static_cast<guint32>(c)),
                              static_cast<GdkModifierType>(mods));
}

} // namespace

GtkWidget* NewMenuItemWidget(const MenuItem& item)
{
    if (item.IsSeparatorItem())
        return gtk_separator_menu_item_new();
    GtkWidget* widget = nullptr;
    if (item.State() == kOffState)
        widget = gtk_menu_item_new_with_label(item.Title().c_str());
    else
    {
        widget = gtk_check_menu_item_new_with_label(item.Title().c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.State() == kOnState);
        gtk_check_menu_item_set_inconsistent(GTK_CHECK_MENU_ITEM(widget), item.State() == kMixedState);
    }
    ShowKeyEquivalent(widget, item);
    return widget;
}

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

GtkWidget* BuildMenu(Realiser& realiser, const Menu& menu, MenuRun& run,
                     std::map<const MenuItem*, GtkWidget*>& widgets)
{
    GtkWidget* shell = gtk_menu_new();
    for (const auto& item : menu.Items())
    {
        if (item->IsHidden())
            continue;
        GtkWidget* widget = item->GetView() ? realiser.NewMenuItemViewRow(*item, shell) : nullptr;
        if (widget != nullptr)
        {
            // The view takes its own clicks and keys; the row itself is never chosen.
            widgets[item.get()] = widget;
            gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
            continue;
        }
        widget = NewMenuItemWidget(*item);
        if (!item->IsSeparatorItem())
        {
            gtk_widget_set_sensitive(widget, item->IsEnabled() ? TRUE : FALSE);
            g_object_set_data(G_OBJECT(widget), "kv-item", item.get());
            if (item->HasSubmenu())
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget),
                                          BuildMenu(realiser, *item->Submenu(), run, widgets));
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

void AlertResponse(GtkDialog*, gint response, gpointer data)
{
    auto* a = static_cast<ShownAlert*>(data);
    if (a->pressed >= 0)
        return; // answered already; the sheet's end is on its way
    if (response >= 0)
        a->pressed = response;
    else if (a->cancelIndex >= 0) // Escape or the close button
        a->pressed = a->cancelIndex;
    else
        return;
    if (a->suppression != nullptr)
        a->suppressed = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(a->suppression));
    if (a->panel != 0)
        a->owner->AlertSheetAnswered(*a);
}

gboolean AlertKey(GtkWidget*, GdkEventKey* e, gpointer data)
{
    auto* a = static_cast<ShownAlert*>(data);
    return a->owner->AlertKeyEvent(*a, e) ? TRUE : FALSE;
}

/** The first view of the tree, depth first, that takes typing. */
View* FirstKeyView(View& v)
{
    if (v.AcceptsFirstResponder())
        return &v;
    for (const auto& sub : v.Subviews())
        if (View* found = FirstKeyView(*sub))
            return found;
    return nullptr;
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
    // A menu made of views (a chooser in a pop-up) is shown by the window the
    // model opened for them: a GTK menu of its titles would hide the views
    // and take the keyboard and pointer from them.
    Window* viewsWindow = nullptr;
    bool allViews = false;
    for (const auto& item : menu.Items())
    {
        if (item->IsHidden() || item->IsSeparatorItem())
            continue;
        Window* w = item->GetView() ? item->GetView()->GetWindow() : nullptr;
        allViews = w != nullptr && (viewsWindow == nullptr || viewsWindow == w);
        if (!allViews)
            break;
        viewsWindow = w;
    }
    if (allViews)
        return TrackViewMenu(*viewsWindow, cancelled);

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
    GtkWidget* shell = BuildMenu(*this, menu, run, trackedItems_);
    // A view in a row takes clicks and keys as model events, which must be
    // dispatched while the menu is open.
    const bool views = !menuViews_.empty();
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
    bool cancelledByProgram = false;
    PromptRun prompt(*this, [&cancelledByProgram] { cancelledByProgram = true; });
    while (!run.closed)
    {
        if (cancelled() || cancelledByProgram)
        {
            gtk_menu_shell_cancel(GTK_MENU_SHELL(shell));
            run.chosen = nullptr;
            break;
        }
        if (!views)
        {
            loop_.RunInMode(kEventTrackingRunLoopMode, loop_.GetClock().Now() + kPromptTurn, true);
            continue;
        }
        if (std::optional<Event> e =
                app_.NextEvent(kAnyEventMask, loop_.GetClock().Now() + kPromptTurn, kEventTrackingRunLoopMode, true))
            app_.SendEvent(*e);
        app_.UpdateWindows();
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

MenuItem* Realiser::TrackViewMenu(Window& shown, const std::function<bool()>& cancelled)
{
    // The views work as in any window: the keys the user types go to the
    // menu's window (the key window keeps the keyboard on the server, as it
    // does under an open menu), Tab walks its views and its buttons end the
    // menu. A click in another window, or another window taking the key,
    // ends it as it would end a menu; that click is the menu's own.
    const int number = shown.WindowNumber();
    Window* const keyBefore = app_.KeyWindow();
    if (shown.FirstResponder() == &shown)
        if (View* first = FirstKeyView(*shown.ContentView()))
            shown.MakeFirstResponder(first);
    if (grabbed_ != nullptr)
    {
        gdk_seat_ungrab(gdk_display_get_default_seat(display_));
        grabbed_ = nullptr;
    }
    promptOpen_ = true;
    keysToMenuWindow_ = number;
    app_.UpdateWindows();
    SyncModel();
    bool cancelledByProgram = false;
    PromptRun prompt(*this, [&cancelledByProgram] { cancelledByProgram = true; });
    for (;;)
    {
        Window* w = app_.WindowWithNumber(number);
        if (cancelled() || cancelledByProgram || w == nullptr || !w->IsVisible() || app_.KeyWindow() != keyBefore)
            break;
        std::optional<Event> e =
            app_.NextEvent(kAnyEventMask, loop_.GetClock().Now() + kPromptTurn, kEventTrackingRunLoopMode, true);
        if (e && e->IsMouseDown() && e->window != w)
            break;
        if (e)
            app_.SendEvent(*e);
        app_.UpdateWindows();
    }
    keysToMenuWindow_ = 0;
    promptOpen_ = false;
    return nullptr;
}

GtkWidget* Realiser::NewMenuItemViewRow(const MenuItem& item, GtkWidget* menu)
{
    std::shared_ptr<View> view = item.GetView();
    if (!view || view->GetWindow() != nullptr || menu == nullptr)
        return nullptr;
    auto host = std::make_unique<MenuViewHost>();
    host->view = view;
    host->menu = menu;
    host->window = std::make_unique<Window>(Rect(Point{}, view->Frame().size), kWindowBorderless, true);
    host->window->SetHidesOnDeactivate(false);
    host->window->SetReleasedWhenClosed(false);
    view->SetFrameOrigin({0, 0});
    host->window->ContentView()->AddSubview(view);
    GtkWidget* row = gtk_menu_item_new();
    GtkWidget* holder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(row), holder);
    const int number = host->window->WindowNumber();
    embedIn_[number] = holder;
    host->window->OrderFront();
    SyncWindow(*host->window);
    // The new window changes the model's order: restacked now, before the
    // menu is mapped, the model's windows do not come up over it later.
    SyncStacking();
    // Typing goes to the view's first part that takes it, unless the view chose one when it moved in.
    if (host->window->FirstResponder() == host->window.get())
        if (View* first = FirstKeyView(*view))
            host->window->MakeFirstResponder(first);
    menuViews_[row] = std::move(host);
    struct RowLink
    {
        Realiser* self;
        std::weak_ptr<int> alive;
    };
    g_signal_connect_data(row, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                              const auto* link = static_cast<RowLink*>(data);
                              if (!link->alive.expired())
                                  link->self->DropMenuViewRow(w);
                          }),
                          new RowLink{this, alive_}, [](gpointer d, GClosure*) { delete static_cast<RowLink*>(d); },
                          GConnectFlags(0));
    if (g_object_get_data(G_OBJECT(menu), "kv-view-keys") == nullptr)
    {
        g_object_set_data(G_OBJECT(menu), "kv-view-keys", this);
        auto* key = +[](GtkWidget* m, GdkEventKey* e, gpointer data) -> gboolean {
            const auto* link = static_cast<RowLink*>(data);
            return !link->alive.expired() && link->self->MenuViewKey(m, e) ? TRUE : FALSE;
        };
        for (const char* signal : {"key-press-event", "key-release-event"})
            g_signal_connect_data(menu, signal, G_CALLBACK(key), new RowLink{this, alive_},
                                  [](gpointer d, GClosure*) { delete static_cast<RowLink*>(d); }, GConnectFlags(0));
    }
    return row;
}

void Realiser::DropMenuViewRow(GtkWidget* row)
{
    auto it = menuViews_.find(row);
    if (it == menuViews_.end())
        return;
    // The view goes back to its owner as it came; its host window and widgets go.
    std::unique_ptr<MenuViewHost> host = std::move(it->second);
    menuViews_.erase(it);
    const int number = host->window->WindowNumber();
    Unshow(number);
    embedIn_.erase(number);
    host->view->RemoveFromSuperview();
    host->window->OrderOut();
}

bool Realiser::MenuViewKey(GtkWidget* menu, GdkEventKey* e)
{
    if (e->keyval == GDK_KEY_Escape)
        return false; // the menu's own: it closes
    // The row under the pointer or keys first, else the first row whose view takes keys.
    GtkWidget* selected = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu));
    MenuViewHost* chosen = nullptr;
    for (const auto& [row, host] : menuViews_)
    {
        if (host->menu != menu || dynamic_cast<View*>(host->window->FirstResponder()) == nullptr)
            continue;
        if (chosen == nullptr || row == selected)
            chosen = host.get();
    }
    if (chosen == nullptr)
        return false;
    auto shown = shown_.find(chosen->window->WindowNumber());
    if (shown == shown_.end())
        return false;
    KeyEvent(*shown->second, e);
    return true;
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

namespace {

constexpr int kAlertIconSize = 64;

/** The alert's own icon, scaled down to the size of a dialog's icon when larger. */
GtkWidget* AlertIcon(const Image& image)
{
    cairo_surface_t* surface = RenderImage(image);
    if (surface == nullptr)
        return nullptr;
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    if (width > kAlertIconSize || height > kAlertIconSize)
    {
        const double scale = double(kAlertIconSize) / std::max(width, height);
        cairo_surface_t* scaled = cairo_image_surface_create(
            CAIRO_FORMAT_ARGB32, std::max(1, static_cast<int>(std::lround(width * scale))),
            std::max(1, static_cast<int>(std::lround(height * scale))));
        cairo_t* cr = cairo_create(scaled);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        surface = scaled;
    }
    GtkWidget* icon = gtk_image_new_from_surface(surface);
    cairo_surface_destroy(surface);
    return icon;
}

} // namespace

void Realiser::OpenAlert(ShownAlert& a, GtkWindow* parent, bool modal)
{
    const Alert& alert = *a.alert;
    const AlertStyle style = alert.Style();
    const GtkMessageType type = style == AlertStyle::Critical        ? GTK_MESSAGE_ERROR
                                : style == AlertStyle::Informational ? GTK_MESSAGE_INFO
                                                                     : GTK_MESSAGE_WARNING;
    // A sheet is not a GTK modal dialog: that would keep input from every
    // window, where the model keeps it only from the sheet's parent.
    GtkWidget* dialog = gtk_message_dialog_new(parent, modal ? GTK_DIALOG_MODAL : GtkDialogFlags(0), type,
                                               GTK_BUTTONS_NONE, "%s", alert.MessageText().c_str());
    g_object_ref_sink(dialog);
    a.dialog = dialog;
    // The window list and the screen reader name the dialog: by its panel's
    // title when the alert gives one, else by its message.
    const std::string& title = a.alert->GetWindow().Title();
    gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? alert.MessageText().c_str() : title.c_str());
    if (!alert.InformativeText().empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", alert.InformativeText().c_str());
    if (alert.Icon())
        if (GtkWidget* icon = AlertIcon(*alert.Icon()))
        {
            // The only way a message dialog shows an image beside its texts.
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
            G_GNUC_END_IGNORE_DEPRECATIONS
            gtk_widget_show(icon);
        }
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    if (std::shared_ptr<View> accessory = alert.AccessoryView())
    {
        // The view stays the model's: it is realised in a window of its own
        // size that lives inside the dialog, under the texts.
        const Size size = accessory->Frame().size;
        a.accessory = accessory;
        a.accessoryHost = std::make_unique<Window>(Rect(Point{}, size), kWindowBorderless, true);
        a.accessoryHost->SetHidesOnDeactivate(false);
        accessory->SetFrameOrigin({0, 0});
        a.accessoryHost->ContentView()->AddSubview(accessory);
        GtkWidget* holder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_start(GTK_BOX(area), holder, FALSE, FALSE, 0);
        embedIn_[a.accessoryHost->WindowNumber()] = holder;
        a.accessoryHost->OrderFront();
        SyncWindow(*a.accessoryHost);
        // Typing goes to the accessory's first view that takes it (a field asking for a name).
        if (View* field = FirstKeyView(*accessory))
            a.accessoryHost->MakeFirstResponder(field);
        g_signal_connect(dialog, "key-press-event", G_CALLBACK(AlertKey), &a);
        g_signal_connect(dialog, "key-release-event", G_CALLBACK(AlertKey), &a);
    }
    if (alert.ShowsSuppressionButton())
    {
        a.suppression = gtk_check_button_new_with_label("Do not show this message again");
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(a.suppression), alert.SuppressionState());
        gtk_box_pack_start(GTK_BOX(area), a.suppression, FALSE, FALSE, 0);
    }
    gtk_widget_show_all(area);
    // The desktop's order: the default button at the right end, highlighted
    // as the suggested action, the others leftwards in the alert's order.
    // Escape presses the button the alert gives it, whatever its title.
    const std::vector<std::string>& buttons = alert.Buttons();
    a.buttons.assign(buttons.size(), nullptr);
    for (std::size_t i = buttons.size(); i-- > 0;)
        a.buttons[i] = gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<gint>(i));
    a.cancelIndex = static_cast<int>(alert.CancelButtonIndex());
    // A lone button is the only answer there is: Escape and the close button give it too.
    if (a.cancelIndex < 0 && a.buttons.size() == 1)
        a.cancelIndex = 0;
    if (!a.buttons.empty())
        gtk_style_context_add_class(gtk_widget_get_style_context(a.buttons[0]), GTK_STYLE_CLASS_SUGGESTED_ACTION);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    // The default button has the keyboard, drawn as such, unless an
    // accessory's field takes the typing; else GTK would give it to the
    // message's selectable text, and no button would show the focus.
    if (!a.buttons.empty() && !(a.accessoryHost && dynamic_cast<View*>(a.accessoryHost->FirstResponder()) != nullptr))
    {
        gtk_widget_grab_focus(a.buttons[0]);
        // GTK hides the focus of a window it maps until a key is pressed: shown from the start.
        g_signal_connect_after(dialog, "map", G_CALLBACK(+[](GtkWidget* d, gpointer) {
                                   gtk_window_set_focus_visible(GTK_WINDOW(d), TRUE);
                               }),
                               nullptr);
    }
    g_signal_connect(dialog, "response", G_CALLBACK(AlertResponse), &a);
    if (a.cancelIndex < 0)
        g_signal_connect(dialog, "delete-event", G_CALLBACK(KeepOpen), nullptr);
    if (modal)
    {
        // A modal alert has no parent to stand over: it takes the middle of the screen.
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    }
    else
    {
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
        gtk_widget_realize(dialog);
        gdk_window_set_modal_hint(gtk_widget_get_window(dialog), TRUE);
    }
    gtk_window_present(GTK_WINDOW(dialog));
}

bool Realiser::AlertKeyEvent(ShownAlert& a, GdkEventKey* e)
{
    if (!a.accessoryHost || dynamic_cast<View*>(a.accessoryHost->FirstResponder()) == nullptr)
        return false;
    switch (e->keyval)
    {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_Escape:
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return false; // the dialog's own: answer, cancel, move the focus
    default: break;
    }
    auto it = shown_.find(a.accessoryHost->WindowNumber());
    if (it == shown_.end())
        return false;
    KeyEvent(*it->second, e);
    return true;
}

void Realiser::CloseAlert(ShownAlert& a)
{
    if (a.accessoryHost)
    {
        // The accessory goes back to its owner as it came; its host window and widgets go.
        const int number = a.accessoryHost->WindowNumber();
        Unshow(number);
        embedIn_.erase(number);
        a.accessory->RemoveFromSuperview();
        a.accessoryHost.reset();
    }
    if (a.dialog != nullptr)
    {
        gtk_widget_destroy(a.dialog);
        g_object_unref(a.dialog);
        a.dialog = nullptr;
    }
    a.buttons.clear();
    a.suppression = nullptr;
}

Realiser::PromptRun::PromptRun(Realiser& owner, std::function<void()> cancel)
    : owner_(owner), id_(owner.nextPromptId_++)
{
    owner_.prompts_.push_back({id_, std::move(cancel)});
    // A prompt opened while the program ends is cancelled before its first turn.
    if (owner_.app_.IsEnding())
        owner_.prompts_.back().cancel();
}

Realiser::PromptRun::~PromptRun()
{
    std::erase_if(owner_.prompts_, [&](const OpenPrompt& p) { return p.id == id_; });
}

void Realiser::CancelPrompts(std::size_t keep)
{
    // Each cancel only marks its prompt answered, so the list stays as it is
    // while it is walked; the loops unwind on their next turns.
    for (std::size_t i = prompts_.size(); i > keep; --i)
        prompts_[i - 1].cancel();
    app_.InterruptWait();
}

int Realiser::RunAlert(Alert& alert)
{
    SyncModel();
    auto shown = std::make_unique<ShownAlert>();
    ShownAlert& a = *shown;
    a.owner = this;
    a.alert = &alert;
    alerts_.push_back(std::move(shown));
    OpenAlert(a, nullptr, true);
    // The model's events (the accessory's clicks) are dispatched meanwhile;
    // the dialog's grab keeps the other windows' input from arriving.
    {
        PromptRun prompt(*this, [&a] {
            if (a.pressed < 0)
                a.pressed = a.cancelIndex >= 0 ? a.cancelIndex : std::max(0, static_cast<int>(a.buttons.size()) - 1);
        });
        while (a.pressed < 0)
            if (std::optional<Event> e = app_.NextEvent(kAnyEventMask, loop_.GetClock().Now() + kPromptTurn,
                                                        kModalPanelRunLoopMode))
                app_.SendEvent(*e);
    }
    if (a.suppression != nullptr)
        alert.SetSuppressionState(a.suppressed);
    const int pressed = a.pressed;
    CloseAlert(a);
    std::erase_if(alerts_, [&](const auto& p) { return p.get() == &a; });
    gdk_display_sync(display_);
    return pressed;
}

void Realiser::ShowAlertSheet(Alert& alert, Window& panel)
{
    // A panel shown again replaces what it showed before.
    for (auto& a : alerts_)
        if (a->panel == panel.WindowNumber())
            CloseAlert(*a);
    std::erase_if(alerts_, [&](const auto& a) { return a->panel == panel.WindowNumber(); });
    auto shown = std::make_unique<ShownAlert>();
    shown->owner = this;
    shown->alert = &alert;
    shown->panel = panel.WindowNumber();
    alerts_.push_back(std::move(shown));
    SyncModel();
}

bool Realiser::IsAlertPanel(int number) const
{
    return std::any_of(alerts_.begin(), alerts_.end(), [&](const auto& a) { return a->panel == number; });
}

void Realiser::SyncAlertSheets()
{
    // Each sheet's dialog is up while its panel is the sheet: one waiting
    // behind an earlier sheet of the same window opens when the model begins it.
    for (auto it = alerts_.begin(); it != alerts_.end();)
    {
        ShownAlert& a = **it;
        Window* panel = a.panel != 0 ? app_.WindowWithNumber(a.panel) : nullptr;
        if (a.panel == 0)
        {
            ++it;
            continue;
        }
        const bool up = panel != nullptr && panel->IsSheet();
        if (up && a.dialog == nullptr)
        {
            OpenAlert(a, ToplevelOf(*panel->SheetParent()), false);
        }
        if (!up && (a.dialog != nullptr || panel == nullptr))
        {
            CloseAlert(a);
            it = alerts_.erase(it);
            continue;
        }
        ++it;
    }
}

void Realiser::AlertSheetAnswered(ShownAlert& a)
{
    const int number = a.panel;
    const ShownAlert* which = &a;
    Later([this, number, which] {
        auto it = std::find_if(alerts_.begin(), alerts_.end(),
                               [&](const auto& p) { return p.get() == which && p->panel == number; });
        Window* panel = app_.WindowWithNumber(number);
        // The panel lives as long as its alert: while it is here, so is the alert.
        if (it == alerts_.end() || panel == nullptr || !panel->IsSheet())
            return;
        if ((*it)->suppression != nullptr)
            (*it)->alert->SetSuppressionState((*it)->suppressed);
        app_.EndSheet(*panel, kAlertFirstButtonReturn + (*it)->pressed);
    });
}

std::uint64_t Realiser::AlertXWindow() const
{
    return alerts_.empty() ? 0 : XidOf(alerts_.back()->dialog);
}

std::optional<Rect> Realiser::AlertButtonFrame(std::size_t index) const
{
    if (alerts_.empty() || index >= alerts_.back()->buttons.size())
        return std::nullopt;
    return RootFrame(alerts_.back()->buttons[index]);
}

std::optional<Rect> Realiser::AlertSuppressionFrame() const
{
    return alerts_.empty() ? std::nullopt : RootFrame(alerts_.back()->suppression);
}

const Window* Realiser::AlertAccessoryWindow() const
{
    return alerts_.empty() ? nullptr : alerts_.back()->accessoryHost.get();
}

} // namespace platform::ui::gtk
