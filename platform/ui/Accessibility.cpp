#include "ui/Accessibility.h"

#include <algorithm>

namespace platform::ui {

bool AccessibleElement::SameAs(const AccessibleElement& other) const
{
    return role == other.role && name == other.name && frame == other.frame && enabled == other.enabled &&
           selected == other.selected && hasSubmenu == other.hasSubmenu && expanded == other.expanded &&
           focusable == other.focusable && focused == other.focused &&
           static_cast<bool>(press) == static_cast<bool>(other.press) && children.size() == other.children.size() &&
           std::equal(children.begin(), children.end(), other.children.begin(),
                      [](const AccessibleElement& a, const AccessibleElement& b) { return a.SameAs(b); });
}

} // namespace platform::ui
