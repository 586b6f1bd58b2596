#include "QVRoundedRectView.h"

using namespace platform::ui;

QVRoundedRectView::QVRoundedRectView(Rect frame) : View(frame)
{
    SetClassName("QVRoundedRectView");
}

void QVRoundedRectView::DrawRect(const Rect& dirtyRect)
{
    // The view's own rectangle: its frame would be its place in the
    // superview, which the view's own coordinates do not share.
    if (GraphicsContext* ctx = GraphicsContext::Current())
        ctx->SetFillColor(Color::White());
    BezierPath::WithRoundedRect(Bounds(), kCornerRadius, kCornerRadius).Fill();
    View::DrawRect(dirtyRect);
}
