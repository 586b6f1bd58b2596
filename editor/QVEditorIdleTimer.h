#pragma once
// The main window's idle processing every half second on the main thread's
// run loop (and so on the loop's clock, which tests move by hand). Each tick
// runs the processing and then asks for the next one, in the default mode
// only: a modal loop (a question the processing itself may ask) holds the
// ticks back instead of running them inside it.

#include "runloop/RunLoop.h"

class CEditor;

class QVEditorIdleTimer
{
public:
    static constexpr std::chrono::milliseconds kInterval{500};

    explicit QVEditorIdleTimer(CEditor* editor) : m_pEditor(editor) {}
    /** Cancels the pending tick before the timer goes. */
    ~QVEditorIdleTimer() { stopIdleTimer(); }
    QVEditorIdleTimer(const QVEditorIdleTimer&) = delete;
    QVEditorIdleTimer& operator=(const QVEditorIdleTimer&) = delete;

    /** Cancels a pending tick, runs the idle processing now and asks for
     *  the next tick after the interval; the argument is not used. */
    void startIdleTimer(void* unused);
    void stopIdleTimer();
    bool IsRunning() const { return m_nTimer != 0; }

private:
    CEditor* m_pEditor;
    platform::RunLoop* m_pLoop = nullptr;
    platform::TimerId m_nTimer = 0;
};
