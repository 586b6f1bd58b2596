/*
 * Turns a repeating run-loop timer into progress messages for a delegate: each tick measures the
 * clock time since construction, so late ticks make the messages coarser without stretching the
 * effect.
 */
#include "OneShotEffectTimer.h"

#include <chrono>

using namespace platform;
using namespace platform::ui;

std::unique_ptr<OneShotEffectTimer> OneShotEffectTimer::oneShotWithTime(double seconds,
                                                                        std::shared_ptr<Responder> delegate)
{
    return std::make_unique<OneShotEffectTimer>(seconds, std::move(delegate));
}

OneShotEffectTimer::OneShotEffectTimer(double seconds, std::shared_ptr<Responder> delegate)
    : m_loop(RunLoop::Current()), m_total(seconds), m_delegate(std::move(delegate))
{
    const auto interval =
        std::chrono::duration_cast<RunLoop::Duration>(std::chrono::duration<double>(double(kTickInterval)));
    m_timer = m_loop.AddTimer(interval, [this] { osfx_callback(); }, interval, {kDefaultMode});
    m_start = m_loop.GetClock().Now();
}

OneShotEffectTimer::~OneShotEffectTimer()
{
    if (m_timer != 0)
        m_loop.CancelTimer(m_timer);
}

void OneShotEffectTimer::osfx_callback()
{
    const double elapsed = std::chrono::duration<double>(m_loop.GetClock().Now() - m_start).count();
    // The delegate may free this timer from any of its calls: nothing of it
    // is touched after the first call.
    const std::shared_ptr<Responder> d = m_delegate;
    // Strictly greater, so a tick exactly at the length still reports 1.0. A 0.25 s effect ticked
    // at 0.1 s reports 0.4, and 0.6 as the inverse.
    if (elapsed > m_total)
    {
        // Cancelled and zeroed before the call, so isRunning() is already false inside the
        // delegate and the destructor has nothing left to cancel.
        m_loop.CancelTimer(m_timer);
        m_timer = 0;
        if (d && d->RespondsTo("oneShotComplete"))
            d->Perform("oneShotComplete");
        return;
    }
    const float progress = static_cast<float>(elapsed / m_total);
    if (d && d->RespondsTo("oneShotHasReached:"))
        d->Perform("oneShotHasReached:", {progress});
    if (d && d->RespondsTo("oneShotHasReachedInverse:"))
        d->Perform("oneShotHasReachedInverse:", {1.0f - progress});
}
