#pragma once
// A timer that reports the progress of a short effect sixty times a second
// and then its end. The delegate may answer to any of three messages, each
// optional: "oneShotHasReached:" (the progress, a float from 0 to 1),
// "oneShotHasReachedInverse:" (1 - progress, a float) and
// "oneShotComplete". The timer ticks on the run loop it was made on, in the
// default mode only; freeing the object stops it.

#include <memory>

#include "runloop/RunLoop.h"
#include "ui/Responder.h"

class OneShotEffectTimer
{
public:
    /** The tick interval: a sixtieth of a second, as a 32-bit float. */
    static constexpr float kTickInterval = 1.0f / 60.0f;

    /** A started timer of the given length in seconds. */
    static std::unique_ptr<OneShotEffectTimer> oneShotWithTime(double seconds,
                                                               std::shared_ptr<platform::ui::Responder> delegate);
    /** Starts ticking on the current run loop; the effect's time starts now. */
    OneShotEffectTimer(double seconds, std::shared_ptr<platform::ui::Responder> delegate);
    ~OneShotEffectTimer();
    OneShotEffectTimer(const OneShotEffectTimer&) = delete;
    OneShotEffectTimer& operator=(const OneShotEffectTimer&) = delete;

    const std::shared_ptr<platform::ui::Responder>& delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<platform::ui::Responder> d) { m_delegate = std::move(d); }
    /** Whether the effect still runs (its end was not reported yet). */
    bool isRunning() const { return m_timer != 0; }

    /** One tick: progress while the length has not passed, else the end. */
    void osfx_callback();

private:
    platform::RunLoop& m_loop;
    platform::TimerId m_timer = 0;
    platform::RunLoop::TimePoint m_start;
    double m_total;
    std::shared_ptr<platform::ui::Responder> m_delegate;
};
