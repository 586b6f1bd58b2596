#pragma once
// The desktop's active program on X11: the window manager names the active
// window in the root window's _NET_ACTIVE_WINDOW, and each client names its
// process in its window's _NET_WM_PID. Without a window manager that keeps
// the record the active program is unknown (0).

#include <gdk/gdk.h>

#include "ui/ActiveApplication.h"

namespace platform::ui::gtk {

class Realiser;

class ActiveApplicationWatch final : public ActiveApplicationSource
{
public:
    /** Installs itself as the layer's source and reports the active program now. */
    explicit ActiveApplicationWatch(Realiser& owner);
    ~ActiveApplicationWatch() override;
    ActiveApplicationWatch(const ActiveApplicationWatch&) = delete;
    ActiveApplicationWatch& operator=(const ActiveApplicationWatch&) = delete;

    /** Reads both properties from the server now. */
    int ActiveProcessId() override;

private:
    static GdkFilterReturn Filter(GdkXEvent* xevent, GdkEvent*, gpointer self);

    Realiser& owner_;
    GdkWindow* root_ = nullptr;
    unsigned long activeAtom_ = 0;
    unsigned long pidAtom_ = 0;
};

} // namespace platform::ui::gtk
