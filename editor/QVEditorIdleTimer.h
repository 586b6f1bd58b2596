#pragma once
// The main window's idle processing every half second on the main thread's
// run loop (and so on the loop's clock, which tests move by hand).

#include "runloop/RunLoop.h"

class CEditor;

class QVEditorIdleTimer
{
public:
    static constexpr std::chrono::milliseconds kInterval{500};

    explicit QVEditorIdleTimer(CEditor* editor) : m_pEditor(editor) {}
    ~QVEditorIdleTimer() { stopIdleTimer(); }
    QVEditorIdleTimer(const QVEditorIdleTimer&) = delete;
    QVEditorIdleTimer& operator=(const QVEditorIdleTimer&) = delete;

    /** Starts the ticks (once); the argument is not used. */
    void startIdleTimer(void* unused);
    void stopIdleTimer();
    bool IsRunning() const { return m_nTimer != 0; }

private:
    CEditor* m_pEditor;
    platform::RunLoop* m_pLoop = nullptr;
    platform::TimerId m_nTimer = 0;
};
