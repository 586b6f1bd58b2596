#pragma once
// The GTK 3 realisation of the UI model on X11. The model stays the truth:
// before each sleep of the run loop the realisation brings the display in
// line with it (windows, views, drawing, status items, cursor), and the
// display's input comes back as the model's events, queued for the model's
// own loops to dispatch. GLib's main context is polled together with the
// run loop's sources, in every mode.

#include <cstdint>
#include <memory>

#include "ui/Application.h"

namespace platform::ui {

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
