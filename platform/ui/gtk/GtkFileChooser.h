#pragma once
// The open panel shown as GTK's file chooser dialog.

#include <cstdint>
#include <optional>
#include <string>

namespace platform::ui {
class OpenPanel;
class Window;
namespace gtk {

class GtkRealiser;

/**
 * Shows a GtkFileChooserDialog for the panel (its title, folder and a
 * filter of its allowed types), transient for parent when parent is shown,
 * and turns the model's loop in the modal-panel mode until the user
 * answers. @return the chosen file's path, nullopt when cancelled
 */
std::optional<std::string> RunFileChooserDialog(GtkRealiser& realiser, const OpenPanel& panel, Window* parent);

/** The open file chooser dialog's X window; 0 when none is open. */
std::uint64_t FileChooserXWindow();

} // namespace gtk
} // namespace platform::ui
