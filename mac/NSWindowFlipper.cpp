#include "NSWindowFlipper.h"

#include <algorithm>
#include <chrono>

#include "ui/Application.h"
#include "ui/Window.h"

using platform::ui::Application;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Window;

namespace {

bool StillExists(const Window* window)
{
    if (!window)
        return false;
    const std::vector<Window*> windows = platform::ui::App().Windows();
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

} // namespace

void NSWindowFlipperDelegate::animationDidStop(bool)
{
    Application& app = platform::ui::App();
    app.DisableScreenUpdates();
    if (StillExists(m_fromWindow))
        m_fromWindow->OrderOut();
    if (StillExists(m_toWindow)) {
        m_toWindow->SetAlphaValue(1);
        m_toWindow->MakeKeyAndOrderFront();
    }
    app.EnableScreenUpdates();
    m_fromWindow = nullptr;
    m_toWindow = nullptr;
}

double NSWindowFlipDuration(double duration, platform::ui::ModifierFlags modifiers)
{
    const bool shift = (modifiers & platform::ui::kShiftKeyMask) != 0;
    const bool control = (modifiers & platform::ui::kControlKeyMask) != 0;
    if (shift && control)
        return duration * 8;
    if (shift)
        return duration * 2;
    return duration;
}

Point NSWindowMidpoint(const Window& window)
{
    const Rect frame = window.Frame();
    return Point{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
}

void NSWindowSetMidpoint(Window& window, Point midpoint)
{
    const Rect frame = window.Frame();
    window.SetFrame(Rect(midpoint.x - frame.size.width / 2, midpoint.y - frame.size.height / 2, frame.size.width,
                         frame.size.height),
                    true);
}

void NSWindowFlipToWindow(Window& from, Window& toWindow, double duration, bool shadowed)
{
    NSWindowFlipWithArguments(from, FlipArguments(&toWindow, duration, shadowed));
}

void NSWindowFlipWithArguments(Window& from, const FlipArguments& arguments)
{
    Window* to = arguments.toWindow();
    if (!to)
        return;
    NSWindowSetMidpoint(*to, NSWindowMidpoint(from));
    to->Display();

    const double seconds =
        NSWindowFlipDuration(arguments.duration(), platform::ui::Event::CurrentModifierFlags());
    auto delegate = std::make_shared<NSWindowFlipperDelegate>(&from, to);
    const auto delay = std::chrono::duration_cast<platform::RunLoop::Duration>(
        std::chrono::duration<double>(std::max(seconds, 0.0)));
    platform::ui::App().Loop().AddTimer(delay, [delegate] { delegate->animationDidStop(true); },
                                        platform::RunLoop::Duration::zero(), platform::ui::CommonModes());
}
