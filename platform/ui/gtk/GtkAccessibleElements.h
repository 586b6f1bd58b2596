#pragma once
// The drawing areas that show views' own drawing, with accessible objects
// that show what such a view says of its parts (View::AccessibleContent):
// each part is an accessible object of its own under the area's, with the
// part's role, name, state and place, and its press as a "click" action
// that runs on the model's loop, as the user's click does.

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "ui/Accessibility.h"

namespace platform::ui::gtk {

/** A new drawing area whose accessible object shows the content it is given. */
GtkWidget* NewViewArea();

/**
 * A new label whose accessible object takes its role, name and press from
 * the content it is given (a link; SetViewAreaContent gives it anew), and
 * reads as a plain label without.
 */
GtkWidget* NewContentLabel(std::optional<AccessibleElement> content,
                           const std::function<void(std::function<void()>)>& later);

/**
 * Gives the area (or a content label) what its view says of itself
 * (null: nothing, a plain drawing area), the frames in the area's pixels
 * with y downwards. later runs a press on the model's loop. Assistive
 * technology hears of what changed: names and states in place, or the
 * children anew when the parts are others.
 */
void SetViewAreaContent(GtkWidget* area, std::optional<AccessibleElement> content,
                        const std::function<void(std::function<void()>)>& later);

/**
 * Makes the accessible objects of GTK's widgets answer a defunct state set
 * once their widget is gone, where some classes (labels, entries) answer
 * none and the accessibility bridge, asked of them from its cache, logs
 * criticals. The set is transient too, so the bridge never takes a gone
 * object into its cache (it would list it after it is freed). Guards the
 * classes made so far: called after GTK starts and before widgets of a
 * window or the window itself go.
 */
void GuardGoneWidgetsAccessibles();
} // namespace platform::ui::gtk
