#include "QvTimer.h"

#include <chrono>

#include "QvAfx.h"
#include "QvPrompts.h"

std::atomic<int32_t> g_nBlockTimers{0};

CQvTimer::CQvTimer() : m_pHandler(std::make_shared<Handler>())
{
}

CQvTimer::~CQvTimer()
{
    Stop();
    m_pHandler->target = nullptr;
}

bool CQvTimer::Start(CQvTimerObject* target, uint64_t tickId, uint32_t intervalMs)
{
    Stop();
    m_pHandler->target = target;
    m_nTickId = tickId;
    m_nInterval = intervalMs;
    return Start();
}

bool CQvTimer::Start()
{
    Stop();
    m_bStarted = true;
    return Arm(m_nInterval);
}

bool CQvTimer::Arm(uint32_t delayMs)
{
    Stop();
    platform::RunLoop& loop = platform::RunLoop::Current();
    std::shared_ptr<Handler> handler = m_pHandler;
    const uint64_t tickId = m_nTickId;
    m_timerId = loop.AddTimer(std::chrono::milliseconds(delayMs), [handler, tickId] {
        handler->pending = false;
        if (handler->target)
            handler->target->OnTimer(tickId);
    });
    if (m_timerId == 0)
        return false;
    m_pLoop = &loop;
    handler->pending = true;
    return true;
}

bool CQvTimer::Stop()
{
    if (m_timerId != 0 && m_pLoop)
        m_pLoop->CancelTimer(m_timerId);
    m_timerId = 0;
    m_pLoop = nullptr;
    m_pHandler->pending = false;
    return true;
}

bool CQvTimer::IsRunning() const
{
    return m_timerId != 0 && m_pHandler->pending;
}

bool CQvTimer::OnTimerEx(uint64_t tickId, CQvTimerRestart& restart, bool& fire, bool /*unused*/)
{
    fire = false;
    if (tickId != m_nTickId)
        return false;
    if (!m_bStarted)
        return true;
    if (g_nBlockTimers.load() != 0 || qvtls.GetValue(QVTIX_BLOCKTIMERS) != 0) {
        // Work that falls due during a blocked stretch (a fill, a call into
        // a page's script) is postponed, not lost: the tick comes back.
        Arm(m_nInterval ? m_nInterval : kBlockedRetryMs);
        return true;
    }
    if (m_nInterval > 0) {
        const int64_t second = QvClock().Now();
        if (second == m_nLastSecond) {
            const uint32_t before = m_nTicksInSecond++;
            if (before >= 1000 / m_nInterval + 2)
                return true;
        } else {
            m_nLastSecond = second;
            m_nTicksInSecond = 1;
        }
        Stop();
        restart.SetTimer(this);
    } else {
        Stop();
    }
    fire = true;
    return true;
}

CQvTimerRestart::~CQvTimerRestart()
{
    if (m_pTimer)
        m_pTimer->Start();
}

CQvBlockThreadTimers::CQvBlockThreadTimers(bool block) : m_bBlock(block)
{
    if (m_bBlock)
        qvtls.IncrementValue(QVTIX_BLOCKTIMERS);
}

CQvBlockThreadTimers::~CQvBlockThreadTimers()
{
    if (m_bBlock)
        qvtls.DecrementValue(QVTIX_BLOCKTIMERS);
}
