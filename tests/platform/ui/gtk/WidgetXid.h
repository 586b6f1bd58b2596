#pragma once
// The X window of a widget, kept apart: the X headers' macros clash with the model's names.

#include <gtk/gtk.h>

#include <string>

namespace kvtest {

/** The X window id of a realised widget's window, in decimal; "0" when it has none. */
std::string WidgetXid(GtkWidget* widget);

} // namespace kvtest
