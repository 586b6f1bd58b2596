#pragma once
// The GTK 3 realisation of the UI model on X11. The model stays the truth:
// before each sleep of the run loop the realisation brings the display in
// line with it (windows, views, drawing, status items, cursor), and the
// display's input comes back as the model's events, queued for the model's
// own loops to dispatch. GLib's main context is polled together with the
// run loop's sources, in every mode.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ui/Application.h"

namespace platform::ui {

class Alert;
class Menu;
class MenuItem;
class StatusItem;

namespace gtk {

/** What tests and the browser-side windows may ask of the realisation. */
class GtkRealiser : public DisplayRealiser
{
public:
    /** The X window showing the model window; 0 while it was never shown. */
    virtual std::uint64_t XWindowOf(const Window& w) const = 0;
    /** Brings the display in line with the model now (the loop does it before
     *  each sleep) and waits until the X server has handled it. */
    virtual void Sync() = 0;
    /** How many times the window's picture was painted on the display. */
    virtual int PaintCount(const Window& w) const = 0;
    /** The D-Bus object path of the status item's StatusNotifier item; empty when not shown. */
    virtual std::string StatusItemPath(const StatusItem& item) const = 0;
    /** The PNG file the status item's icon was rendered into; empty when it has none. */
    virtual std::string StatusItemIconFile(const StatusItem& item) const = 0;

    /**
     * Shows the menu as a GTK menu with its top-left corner at the model
     * screen point and turns the loop in the tracking mode until the user
     * picks an item or dismisses the menu, or cancelled() holds.
     * @return the item picked, null when dismissed
     */
    virtual MenuItem* TrackMenu(Menu& menu, Point screen, const std::function<bool()>& cancelled) = 0;
    /** The open tracked menu's X window; 0 when none is open. */
    virtual std::uint64_t TrackedMenuXWindow() const = 0;
    /** An item's row of the open tracked menu (or an open submenu) in X root
     *  coordinates (top-left origin); nullopt when it is not on screen. */
    virtual std::optional<Rect> TrackedMenuItemFrame(const MenuItem& item) const = 0;
    /**
     * Shows the alert as a modal GTK message dialog and turns the loop in
     * the modal-panel mode until a button is pressed. Escape or closing
     * the dialog presses the button whose key equivalent is Escape; without
     * one the dialog stays.
     * The suppression checkbox's state is written back into the alert.
     * @return the index of the button pressed
     */
    virtual int RunAlert(Alert& alert) = 0;
    /**
     * Shows the alert, whose panel the model attached (or will attach) to a
     * window as a sheet, as a GTK message dialog transient for that window
     * while the panel is its sheet. A button ends the sheet through the
     * model (Application::EndSheet with the button's return code); the
     * parent's input is kept from it by the model, not by the dialog.
     */
    virtual void ShowAlertSheet(Alert& alert, Window& panel) = 0;
    /**
     * A main-menu item's row in the main window's menu bar, or in one of the
     * bar's open menus, in X root coordinates; nullopt when it is not on screen.
     */
    virtual std::optional<Rect> MenuBarItemFrame(const MenuItem& item) const = 0;
    /** The newest open alert dialog's X window; 0 when none is open. */
    virtual std::uint64_t AlertXWindow() const = 0;
    /** That alert's button in X root coordinates; nullopt when not on screen. */
    virtual std::optional<Rect> AlertButtonFrame(std::size_t index) const = 0;
    /** That alert's suppression checkbox in X root coordinates; nullopt when it has none. */
    virtual std::optional<Rect> AlertSuppressionFrame() const = 0;
    /** The window that alert's accessory view is realised in; null when it has none. */
    virtual const Window* AlertAccessoryWindow() const = 0;

    /** How many prompts (file choosers, alerts run modally, tracked menus) turn their own loops now, each
     *  inside the one opened before it. */
    virtual std::size_t OpenPrompts() const = 0;
    /**
     * Ends the prompts opened after the first keep, as their user would cancel
     * them: a file chooser answers Cancel, an alert presses the button Escape
     * presses (its last button when none does), a menu closes with nothing
     * picked. Each loop returns at its next turn, innermost first; a program
     * that must leave (its session ends) and a test whose wait ran out use it.
     */
    virtual void CancelPrompts(std::size_t keep = 0) = 0;
};

/**
 * Opens the display named by DISPLAY and attaches the realisation to the
 * application. @return null when no display can be opened
 */
std::unique_ptr<DisplayRealiser> MakeRealiser(Application& app);

/** The application's GTK realisation, or null when it has none. */
GtkRealiser* RealiserOf(Application& app);

} // namespace gtk
} // namespace platform::ui
