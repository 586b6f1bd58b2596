#include "ui/gtk/GtkActiveApplication.h"

#include "ui/gtk/GtkRealiserImpl.h"

// Last: X11's macros clash with the model's names.
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform::ui::gtk {

namespace {

/** The first 32-bit item of a window's property of the type; 0 when it has none. */
unsigned long FirstItem(::Display* x, ::Window w, Atom property, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    if (XGetWindowProperty(x, w, property, 0, 1, False, type, &actualType, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && actualType == type && format == 32 && count == 1)
        value = *reinterpret_cast<unsigned long*>(data); // 32-bit items come as longs
    if (data != nullptr)
        XFree(data);
    return value;
}

} // namespace

ActiveApplicationWatch::ActiveApplicationWatch(Realiser& owner) : owner_(owner)
{
    GdkDisplay* display = owner_.Display();
    if (!GDK_IS_X11_DISPLAY(display))
        return;
    ::Display* x = GDK_DISPLAY_XDISPLAY(display);
    activeAtom_ = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    pidAtom_ = XInternAtom(x, "_NET_WM_PID", False);
    root_ = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    // Added to what the process already hears of the root window, which GDK
    // selected for its own purposes.
    XWindowAttributes attrs;
    if (XGetWindowAttributes(x, GDK_WINDOW_XID(root_), &attrs) != 0)
        XSelectInput(x, GDK_WINDOW_XID(root_), attrs.your_event_mask | PropertyChangeMask);
    gdk_window_add_filter(root_, Filter, this);
    SetActiveApplicationSource(this);
    ReportActiveApplication(ActiveProcessId());
}

ActiveApplicationWatch::~ActiveApplicationWatch()
{
    if (root_ != nullptr)
        gdk_window_remove_filter(root_, Filter, this);
    if (GetActiveApplicationSource() == this)
        SetActiveApplicationSource(nullptr);
}

int ActiveApplicationWatch::ActiveProcessId()
{
    if (root_ == nullptr)
        return 0;
    GdkDisplay* display = owner_.Display();
    ::Display* x = GDK_DISPLAY_XDISPLAY(display);
    // The active window may be gone by the time it is asked for its process.
    gdk_x11_display_error_trap_push(display);
    const unsigned long active = FirstItem(x, GDK_WINDOW_XID(root_), activeAtom_, XA_WINDOW);
    const unsigned long pid = active != 0 ? FirstItem(x, active, pidAtom_, XA_CARDINAL) : 0;
    gdk_x11_display_error_trap_pop_ignored(display);
    return static_cast<int>(pid);
}

GdkFilterReturn ActiveApplicationWatch::Filter(GdkXEvent* xevent, GdkEvent*, gpointer data)
{
    const auto* xe = static_cast<const XEvent*>(xevent);
    auto* self = static_cast<ActiveApplicationWatch*>(data);
    if (xe->type == PropertyNotify && xe->xproperty.atom == self->activeAtom_)
        // Observers act on the model (a pop-up closes): they hear it from
        // the model's loop, not from inside GDK's event dispatch.
        self->owner_.Later([self] { ReportActiveApplication(self->ActiveProcessId()); });
    return GDK_FILTER_CONTINUE;
}

} // namespace platform::ui::gtk
