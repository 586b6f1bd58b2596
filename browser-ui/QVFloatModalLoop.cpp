#include "QVFloatModalLoop.h"

#include <unistd.h>

#include <chrono>

#include "ui/ActiveApplication.h"
#include "ui/Application.h"

using namespace platform;
using namespace platform::ui;

namespace {

RunLoop::Duration Seconds(double s)
{
    return std::chrono::duration_cast<RunLoop::Duration>(std::chrono::duration<double>(s));
}

/** The event's place in screen coordinates (its window's base coordinates, or the screen's without one). */
Point EventScreenPoint(const Event& e)
{
    return e.window != nullptr ? e.window->ConvertPointToScreen(e.locationInWindow) : e.locationInWindow;
}

bool InsideWindow(const Window& w, Point screen)
{
    const Point p = w.ConvertPointFromScreen(screen);
    return Rect(0, 0, w.Frame().Width(), w.Frame().Height()).Contains(p);
}

bool InsideView(const View& v, Point screen)
{
    const Window* w = v.GetWindow();
    if (w == nullptr)
        return false;
    const Point p = v.ConvertPointFromView(w->ConvertPointFromScreen(screen), nullptr);
    return v.Bounds().Contains(p);
}

} // namespace

std::optional<Event> QVFloatModalLoop::nextEvent(Window*)
{
    return App().NextEvent(kAnyEventMask, RunLoop::TimePoint::max(), kModalPanelRunLoopMode, true);
}

void QVFloatModalLoop::track(Window& popup, View& anchor, Responder* closeTarget, const Selector& closeSelector,
                             bool* keepOn, Responder* firstResponder, QVFloatModalLoopDelegate& delegate)
{
    Application& app = App();
    RunLoop& loop = app.Loop();
    popup.SetAcceptsMouseMovedEvents(true);
    popup.MakeFirstResponder(firstResponder);
    *keepOn = true;

    // Coming back to the program that was active (the browser the pop-up
    // belongs to) keeps the pop-up; any third program closes it.
    const int activeAtStart = ActiveApplicationProcessId();
    const int ownPid = static_cast<int>(getpid());
    TimerId closeTimer = 0;

    // Takes the event that was looked at and dispatches it.
    auto dispatch = [&] {
        if (std::optional<Event> taken = nextEvent(&popup))
        {
            app.SendEvent(*taken);
            app.UpdateWindows();
        }
    };

    while (*keepOn && !app.IsEnding())
    {
        const std::optional<Event> e = app.NextEvent(kAnyEventMask, loop.GetClock().Now() + Seconds(kIdleCheck),
                                                     kModalPanelRunLoopMode, false);
        if (!e)
        {
            const int active = ActiveApplicationProcessId();
            if (active != activeAtStart && active != ownPid)
                *keepOn = false;
            continue;
        }
        switch (e->type)
        {
        case EventType::LeftMouseDown:
        case EventType::LeftMouseUp:
        case EventType::RightMouseDown:
        case EventType::RightMouseUp:
            if (InsideWindow(popup, EventScreenPoint(*e)))
                dispatch();
            else
                *keepOn = false; // the click stays queued for its target once the pop-up has gone
            break;
        case EventType::MouseMoved:
        case EventType::MouseEntered:
        case EventType::MouseExited:
        {
            const Point screen = EventScreenPoint(*e);
            if (InsideWindow(popup, screen) || InsideView(anchor, screen))
            {
                if (closeTimer != 0)
                    loop.CancelTimer(closeTimer);
                closeTimer = 0;
            }
            else if (closeTimer == 0)
            {
                // A timer that has fired still counts until the pointer comes back.
                closeTimer = loop.AddTimer(
                    Seconds(kCloseDelay), [closeTarget, closeSelector] { Send(closeTarget, closeSelector); },
                    RunLoop::Duration::zero(), {kModalPanelRunLoopMode});
            }
            dispatch();
            break;
        }
        case EventType::KeyDown:
            if (std::optional<Event> taken = nextEvent(&popup))
                if (!delegate.onKeyDown(*taken))
                {
                    app.SendEvent(*taken);
                    app.UpdateWindows();
                }
            break;
        case EventType::AppKitDefined:
            if (e->subtype == kAppKitApplicationDeactivated)
                *keepOn = false; // left queued for the application's own handling
            else
                dispatch();
            break;
        default:
            dispatch();
            break;
        }
    }
    if (closeTimer != 0)
        loop.CancelTimer(closeTimer);
    *keepOn = false;
}
