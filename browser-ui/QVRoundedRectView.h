#pragma once
// A view painted as a white rectangle with 4-point rounded corners, under
// whatever its subviews draw: the ground of the floating pop-ups.

#include "ui/View.h"

class QVRoundedRectView : public platform::ui::View
{
public:
    static constexpr double kCornerRadius = 4;

    explicit QVRoundedRectView(platform::ui::Rect frame = {});
    void DrawRect(const platform::ui::Rect& dirtyRect) override;
};
