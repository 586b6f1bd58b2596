/*
 * Draws the notification panel and turns pointer input into calls on its controller. Two flags,
 * pointer inside and keyboard focus, decide both the white border and whether the close button
 * shows. Their setters request a redraw and update the button, while a click on the panel or the
 * close button goes to the controller, if one is set.
 */
#include "TrayNotificationController.h"

#include "ui/Event.h"
#include "ui/Graphics.h"

using namespace platform::ui;

namespace {

constexpr const char* kWholeView = "WholeView";

} // namespace

TrayNotificationView::TrayNotificationView(Rect frame) : View(frame)
{
    SetClassName("TrayNotificationView");
    UpdateTrackingAreas();
}

void TrayNotificationView::setMouseOverView(bool over)
{
    m_mouseOverView = over;
    SetNeedsDisplay(true);
    showCloseButton();
}

void TrayNotificationView::setHasKeyboard(bool has)
{
    m_hasKeyboard = has;
    SetNeedsDisplay(true);
    showCloseButton();
}

void TrayNotificationView::showCloseButton()
{
    // Hidden only when both flags are off: with the pointer inside and no keyboard, !true &&
    // !false is false, so the button shows.
    if (m_closeButton)
        m_closeButton->SetHidden(!mouseOverView() && !hasKeyboard());
}

void TrayNotificationView::setCloseButton(std::shared_ptr<Button> b)
{
    m_closeButton = std::move(b);
    if (!m_closeButton)
        return;
    m_closeButton->SetAlphaValue(0.8);
    // "\x1b" is the Escape character, so that key triggers the button.
    m_closeButton->SetKeyEquivalent("\x1b");
    showCloseButton();
    m_closeButton->SetAction("onCloseButton:", [this](Responder*) { onCloseButton(); });
    // The button is its own target, because the action was registered on it and not on the view.
    m_closeButton->SetTargetAction(m_closeButton.get(), "onCloseButton:");
}

void TrayNotificationView::UpdateTrackingAreas()
{
    // One area that follows the view's visible rectangle: replacing it on
    // each change of size would lose that the pointer is inside (the panel
    // is resized while hovered, when the desktop gives it the keyboard too).
    if (!m_areaWholeView)
    {
        m_areaWholeView = std::make_shared<TrackingArea>(
            Frame(), kTrackingMouseEnteredAndExited | kTrackingActiveAlways | kTrackingInVisibleRect, this,
            kWholeView);
        AddTrackingArea(m_areaWholeView);
    }
    View::UpdateTrackingAreas();
}

void TrayNotificationView::MouseEntered(const Event& e)
{
    // The last test skips a redraw when the flag is already set.
    if (e.trackingArea != nullptr && e.trackingArea->UserInfo() == kWholeView && !mouseOverView())
        setMouseOverView(true);
}

void TrayNotificationView::MouseExited(const Event& e)
{
    if (e.trackingArea != nullptr && e.trackingArea->UserInfo() == kWholeView && mouseOverView())
        setMouseOverView(false);
}

void TrayNotificationView::MouseUp(const Event&)
{
    if (m_controller != nullptr)
        m_controller->notificationWasClicked({});
}

void TrayNotificationView::onCloseButton()
{
    // No redraw here: the view redraws at the loop's next turn.
    m_mouseOverView = false;
    // Both flags are written directly, since their setters would request a redraw at once.
    m_hasKeyboard = false;
    if (m_controller != nullptr)
        m_controller->closeWindow();
    if (platform::RunLoop* main = platform::RunLoop::Main())
    {
        // A weak reference lets the posted task do nothing if the view is gone by then.
        std::weak_ptr<View> weak = weak_from_this();
        main->Post([weak] {
            if (auto v = weak.lock())
                v->SetNeedsDisplay(true);
        });
    }
}

void TrayNotificationView::DrawRect(const Rect& dirtyRect)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    ctx->SaveState();
    // Copy mode replaces the old pixels with transparent ones; painting a clear colour over them
    // in the normal mode would change nothing. RestoreState ends the mode before the panel is
    // drawn.
    ctx->SetCompositeOperation(kCompositeCopy);
    ctx->SetFillColor(Color::Clear());
    BezierPath::FillRect(dirtyRect);
    ctx->RestoreState();

    // The stroke is centred on the path, so a width of 2 reaches 1 outwards. In a view 100 wide
    // the path runs from 1 to 99 and the border just touches 0 and 100.
    BezierPath shape = BezierPath::WithRoundedRect(Bounds().Inset(1, 1), 5, 5);
    shape.SetLineWidth(2);
    ctx->SetFillColor(Color::Rgba(0.1, 0.1, 0.1, 0.8));
    shape.Fill();
    if (mouseOverView() || hasKeyboard())
    {
        ctx->SetStrokeColor(Color::Rgba(1, 1, 1, 0.8));
        shape.Stroke();
    }
}
