/*
 * Null widgets, widgets without a window and windows of another backend all give "0".
 */
#include "WidgetXid.h"

#include <gdk/gdkx.h>

namespace kvtest {

std::string WidgetXid(GtkWidget* widget)
{
    GdkWindow* gw = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
    return gw != nullptr && GDK_IS_X11_WINDOW(gw) ? std::to_string(GDK_WINDOW_XID(gw)) : std::string("0");
}

} // namespace kvtest
