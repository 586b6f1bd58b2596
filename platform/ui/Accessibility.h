#pragma once
// What a view that draws its own parts (a hand-drawn menu's items, say)
// gives assistive technology: a tree of elements, each with a role, a
// name, its state and an optional press that reaches the model as the
// user's click on it would. A realisation shows the tree under the view's
// own accessible object; headless processes can read it in tests.

#include <functional>
#include <string>
#include <vector>

#include "ui/Geometry.h"

namespace platform::ui {

enum class AccessibleRole
{
    Panel,
    Menu,
    MenuItem,
    Separator,
    List,
    ListItem,
    /** A view drawn as one push button (its press is the click). */
    Button,
    /** A text that opens something when pressed (its press is the click). */
    Link,
};

struct AccessibleElement
{
    AccessibleRole role = AccessibleRole::Panel;
    std::string name;
    /** Where the element is drawn, in the view's own coordinates (empty: not drawn now). */
    Rect frame;
    bool enabled = true;
    bool selected = false;
    /** A menu item that opens a menu of its own (its children). */
    bool hasSubmenu = false;
    /** Whether that menu is shown now. */
    bool expanded = false;
    /** Takes the keyboard (a drawn button), and has it now. */
    bool focusable = false;
    bool focused = false;
    /** Runs on the model's loop when the element is pressed; empty: no action. */
    std::function<void()> press;
    std::vector<AccessibleElement> children;

    /** Equal in all but the press. */
    bool SameAs(const AccessibleElement& other) const;
};

} // namespace platform::ui
