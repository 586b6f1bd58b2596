// The first-run screen's own views.

#include "QVInitialScreenViews.h"

#include "InitialScreenControls.h"
#include "ui/Application.h"
#include "ui/Interface.h"
#include "ui/Window.h"

using namespace platform::ui;

// ---- background ----

QVInitialScreenBackgroundView::QVInitialScreenBackgroundView(Rect frame) : View(frame)
{
    SetClassName("QVInitialScreenBackgroundView");
}

// The three parts are 62/256, 65/256 and 67/256. The method is static, so other code can take the
// colour without having a view.
Color QVInitialScreenBackgroundView::GroundColor()
{
    return Color::Rgba(0.2421875, 0.25390625, 0.26171875, 1);
}

// Fills just the part that needs repainting. The colour is set on the current context first,
// because FillRect is given no colour of its own.
void QVInitialScreenBackgroundView::DrawRect(const Rect& dirtyRect)
{
    if (GraphicsContext* ctx = GraphicsContext::Current())
        ctx->SetFillColor(GroundColor());
    BezierPath::FillRect(dirtyRect);
}

// ---- container button ----

QVInitialScreenContainerButton::QVInitialScreenContainerButton(Rect frame) : View(frame)
{
    SetClassName("QVInitialScreenContainerButton");
}

// The array order is the state number: slot 0 normal, 1 hovered, 2 pressed, and DrawRect indexes
// by it. Folder "img" with normal "back" loads "img/back.png" into slot 0.
bool QVInitialScreenContainerButton::setStateImageNames(const std::string& folder, const std::string& normal,
                                                        const std::string& hovered, const std::string& pressed)
{
    bool all = true;
    const std::string names[3] = {normal, hovered, pressed};
    for (int i = 0; i < 3; ++i) {
        std::string error;
        m_images[i] = Image::FromFile(folder + "/" + names[i] + ".png", error);
        // A failed load does not stop the loop, so the remaining pictures are still loaded. The
        // failed slot stays null and DrawRect draws no picture for that state.
        all = all && m_images[i] != nullptr;
    }
    SetNeedsDisplay(true);
    return all;
}

// The state is used as an index into the three pictures, so callers must pass 0, 1 or 2.
void QVInitialScreenContainerButton::setState(int state)
{
    if (state == m_state)
        return;
    m_state = state;
    SetNeedsDisplay(true);
}

// Mouse, keyboard and assistive presses all end here, so the test for a hidden button or an empty
// action holds for each of them.
void QVInitialScreenContainerButton::PerformClick()
{
    if (IsHiddenOrHasHiddenAncestor() || m_action.empty())
        return;
    // Only a target that answers the action gets it.
    if (m_target != nullptr && m_target->RespondsTo(m_action))
        m_target->Perform(m_action, {static_cast<Responder*>(this)});
}

void QVInitialScreenContainerButton::DrawRect(const Rect&)
{
    if (const std::shared_ptr<Image>& image = m_images[static_cast<std::size_t>(m_state)])
        image->DrawInRect(Bounds(), Rect{}, kCompositeSourceOver, 1.0);
    if (m_focused) {
        // The keyboard's place: a light ring inside the edge.
        if (GraphicsContext* ctx = GraphicsContext::Current())
            ctx->SetStrokeColor(Color::Rgba(0.55, 0.75, 1.0, 1));
        BezierPath::StrokeRect(Bounds().Inset(1.5, 1.5));
    }
}

View* QVInitialScreenContainerButton::HitTest(Point pInSuperview)
{
    // The pictures and labels on the button are part of it.
    View* hit = View::HitTest(pInSuperview);
    // The base class still decides whether the point hits at all; a null result passes through
    // unchanged, so clicks beside the button are not taken.
    return hit != nullptr ? this : nullptr;
}

// The old area is removed before the new one is added; otherwise both would stay registered and
// entry and exit would be reported twice.
void QVInitialScreenContainerButton::UpdateTrackingAreas()
{
    if (m_area)
        RemoveTrackingArea(m_area.get());
    m_area = std::make_shared<TrackingArea>(VisibleRect(),
                                            kTrackingMouseEnteredAndExited | kTrackingActiveInKeyWindow |
                                                kTrackingInVisibleRect,
                                            this);
    AddTrackingArea(m_area);
}

void QVInitialScreenContainerButton::ViewDidMoveToWindow()
{
    UpdateTrackingAreas();
}

void QVInitialScreenContainerButton::MouseEntered(const Event&)
{
    // While the button is held down the pressed picture stays, whether the pointer leaves or
    // returns; MouseUp then settles the state.
    if (m_state != 2)
        setState(1);
}

void QVInitialScreenContainerButton::MouseExited(const Event&)
{
    if (m_state != 2)
        setState(0);
}

void QVInitialScreenContainerButton::MouseDown(const Event&)
{
    setState(2);
}

// The release point decides: inside goes to hovered and sends the action, outside goes back to
// normal and sends nothing. The state is set before the action runs, since the action may change
// the screen.
void QVInitialScreenContainerButton::MouseUp(const Event& e)
{
    const Point p = ConvertPointFromView(e.locationInWindow, nullptr);
    if (Bounds().Contains(p)) {
        setState(1);
        PerformClick();
    } else {
        setState(0);
    }
}

void QVInitialScreenContainerButton::KeyDown(const Event& e)
{
    if (e.characters == " " || e.characters == "\r" || e.keyCode == kKeyCodeSpace || e.keyCode == kKeyCodeReturn ||
        e.keyCode == kKeyCodeEnter) {
        PerformClick();
        return;
    }
    // Keys other than Space, Return and Enter go on to the base class, so they are not swallowed
    // here.
    View::KeyDown(e);
}

// The flag feeds both the ring in DrawRect and the focused mark in AccessibleContent, so it must
// change together with the focus.
bool QVInitialScreenContainerButton::BecomeFirstResponder()
{
    m_focused = true;
    SetNeedsDisplay(true);
    return true;
}

bool QVInitialScreenContainerButton::ResignFirstResponder()
{
    m_focused = false;
    SetNeedsDisplay(true);
    return true;
}

std::optional<AccessibleElement> QVInitialScreenContainerButton::AccessibleContent() const
{
    AccessibleElement e;
    e.role = AccessibleRole::Button;
    e.name = m_accessibleName;
    e.frame = Bounds();
    e.focusable = true;
    e.focused = m_focused;
    // The press reaches the button on the model's loop, as a click would.
    auto* self = const_cast<QVInitialScreenContainerButton*>(this);
    // The press may run after the button is gone, so the raw pointer is used only while the weak
    // one is alive. A button not owned by a shared_ptr has an expired weak pointer, and its press
    // does nothing.
    std::weak_ptr<View> alive = self->weak_from_this();
    e.press = [self, alive] {
        if (!alive.expired())
            self->PerformClick();
    };
    return e;
}

// ---- clickable image ----

QVInitialScreenClickableImage::QVInitialScreenClickableImage(Rect frame) : Control(frame)
{
    SetClassName("QVInitialScreenClickableImage");
}

// A null image clears the picture, as DrawRect then draws nothing.
void QVInitialScreenClickableImage::setImage(std::shared_ptr<Image> image)
{
    m_image = std::move(image);
    SetNeedsDisplay(true);
}

void QVInitialScreenClickableImage::DrawRect(const Rect&)
{
    if (m_image)
        m_image->DrawInRect(Bounds(), Rect{}, kCompositeSourceOver, 1.0);
}

void QvRegisterInitialScreenViewClasses()
{
    // One name stands for all four classes, since they are registered together; a second call
    // stops here.
    if (IsInterfaceViewClassRegistered("QVInitialScreenContainerButton"))
        return;
    RegisterInterfaceViewClass("QVInitialScreenBackgroundView",
                               [](const InterfaceView&) { return std::make_shared<QVInitialScreenBackgroundView>(); });
    RegisterInterfaceViewClass("QVInitialScreenContainerButton",
                               [](const InterfaceView&) { return std::make_shared<QVInitialScreenContainerButton>(); });
    RegisterInterfaceViewClass("QVInitialScreenClickableImage",
                               [](const InterfaceView&) { return std::make_shared<QVInitialScreenClickableImage>(); });
    RegisterInterfaceViewClass("QVInitialScreenClickableLabel", [](const InterfaceView& d) {
        auto label = std::make_shared<QVInitialScreenClickableLabel>();
        // The size arrives as text, so "13.5" becomes 13.5; it must start with a number, or
        // std::stod throws. Without the property the label keeps the font it was made with.
        if (auto it = d.properties.find("fontSize"); it != d.properties.end())
            label->SetFont(Font::LabelFont(std::stod(it->second)));
        return label;
    });
}
