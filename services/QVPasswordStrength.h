#pragma once
// The strength meter of a password: a level indicator (0 to 4) and a text
// under it that reads "Weak" up to the indicator's critical value, "Good"
// up to its warning value and "Excellent" above. Interface files name it
// with the class "QVPasswordStrength" (properties "critical", "warning" and
// "value" as for a level indicator); it makes its two parts itself.

#include <memory>

#include "ui/Controls.h"

class QVPasswordStrength : public platform::ui::View
{
public:
    explicit QVPasswordStrength(platform::ui::Rect frame = {});

    /** Registers the interface-file class (once; later calls do nothing). */
    static void registerInterfaceClass();

    /** Shows a level (clamped to 0..4) and its text. */
    void setStrength(int level);
    int strength() const { return static_cast<int>(levelIndicator->DoubleValue()); }
    /** Applies the level the indicator was loaded with. */
    void awakeFromInterface() { setStrength(strength()); }

    std::shared_ptr<platform::ui::LevelIndicator> levelIndicator;
    std::shared_ptr<platform::ui::TextField> levelDescription;
};
