#include "QVEditorIdleTimer.h"

#include "EditorFrame.h"

void QVEditorIdleTimer::startIdleTimer(void*)
{
    stopIdleTimer();
    m_pLoop = &platform::RunLoop::Current();
    m_pEditor->OnIdle();
    m_nTimer = m_pLoop->PostDelayed(
        [this] {
            m_nTimer = 0;
            startIdleTimer(nullptr);
        },
        kInterval);
}

void QVEditorIdleTimer::stopIdleTimer()
{
    if (m_nTimer && m_pLoop)
        m_pLoop->CancelTimer(m_nTimer);
    m_nTimer = 0;
}
