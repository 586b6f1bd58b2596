#pragma once
// The event loop that runs while a floating pop-up (the password generator,
// the matching-logins pop-up) is open next to the control that opened it,
// and decides when the pop-up must close: the pointer stays outside the
// pop-up and the control for 0.75 s, a click lands outside the pop-up (the
// click then still reaches its target), this program is deactivated, or a
// third program (neither the one active when the loop began nor this one)
// becomes active. Main thread only.

#include <optional>

#include "ui/Event.h"
#include "ui/Responder.h"
#include "ui/View.h"
#include "ui/Window.h"

/** What the pop-up's owner answers while the loop runs. */
class QVFloatModalLoopDelegate
{
public:
    virtual ~QVFloatModalLoopDelegate() = default;
    /** A key went down; true when the delegate handled it (it is then not dispatched). */
    virtual bool onKeyDown(const platform::ui::Event& e) = 0;
};

class QVFloatModalLoop
{
public:
    /** How long the pointer may stay outside the pop-up and its control. */
    static constexpr double kCloseDelay = 0.75;
    /** How long the loop waits for an event before it looks at the active program again. */
    static constexpr double kIdleCheck = 0.1;

    /**
     * Takes the next event of any type from the queue, waiting without
     * limit in the modal-panel mode. nullopt when a stop of the application
     * woke the wait first.
     */
    static std::optional<platform::ui::Event> nextEvent(platform::ui::Window* window);

    /**
     * Runs until *keepOn is false, then returns with it false. The pop-up
     * takes mouse-moved events and makes firstResponder its first responder.
     * When the pointer has stayed outside the pop-up and anchor for
     * kCloseDelay, closeSelector is sent to closeTarget, which is expected
     * to close the pop-up and clear *keepOn. Keys go to the delegate first.
     */
    static void track(platform::ui::Window& popup, platform::ui::View& anchor, platform::ui::Responder* closeTarget,
                      const platform::ui::Selector& closeSelector, bool* keepOn,
                      platform::ui::Responder* firstResponder, QVFloatModalLoopDelegate& delegate);
};
