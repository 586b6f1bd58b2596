#pragma once
// Turning one window into another: the window shown now gives way to the
// target window, centred where it was.
//
// No frames are drawn: with no compositor to count on (and no layer
// transforms in the toolkit underneath), the flip is its end state. The
// target is centred on the window shown now at once; that window stays on
// screen for the flip's duration, then a run-loop timer takes it off screen
// and brings the target to the front, opaque and key. Windows do not turn
// over visibly.
//
// Main thread only.

#include <memory>

#include "ui/Event.h"
#include "ui/Geometry.h"

namespace platform::ui {
class Window;
}

/** What a flip needs besides the window shown now. */
class FlipArguments
{
public:
    FlipArguments(platform::ui::Window* toWindow, double duration, bool shadowed)
        : m_toWindow(toWindow), m_duration(duration), m_shadowed(shadowed)
    {
    }
    platform::ui::Window* toWindow() const { return m_toWindow; }
    double duration() const { return m_duration; }
    bool shadowed() const { return m_shadowed; }

private:
    platform::ui::Window* m_toWindow;
    double m_duration;
    bool m_shadowed;
};

/** Ends one flip: the window shown before leaves the screen, the target comes forward as key. */
class NSWindowFlipperDelegate
{
public:
    NSWindowFlipperDelegate(platform::ui::Window* fromWindow, platform::ui::Window* toWindow)
        : m_fromWindow(fromWindow), m_toWindow(toWindow)
    {
    }
    /** Called once the flip's time is over, whether it ran to its end or not. A window gone meanwhile is left alone. */
    void animationDidStop(bool finished);

private:
    platform::ui::Window* m_fromWindow;
    platform::ui::Window* m_toWindow;
};

/**
 * The flip's duration: the given one, twice that with Shift held, eight
 * times with Shift and Control (Control alone changes nothing).
 */
double NSWindowFlipDuration(double duration, platform::ui::ModifierFlags modifiers);

/** Flips from the window shown now to toWindow; the modifier keys are read now. */
void NSWindowFlipToWindow(platform::ui::Window& from, platform::ui::Window& toWindow, double duration, bool shadowed);
void NSWindowFlipWithArguments(platform::ui::Window& from, const FlipArguments& arguments);

/** The centre of the window's frame. */
platform::ui::Point NSWindowMidpoint(const platform::ui::Window& window);
/** Moves the window, keeping its size, so that its frame's centre is the point, and redisplays it. */
void NSWindowSetMidpoint(platform::ui::Window& window, platform::ui::Point midpoint);
