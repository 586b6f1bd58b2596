#pragma once
// The native-messaging port of the Chrome connector: messages framed by a
// 32-bit little-endian length on standard input and standard output. A
// reader thread collects each message from the browser and hands it to the
// main run loop in the common modes, where the receiver (the command
// dispatcher) handles it; every message of the host leaves through
// PostMessageToJS.
//
// The reader waits with poll on its input and a wake pipe, so Close never
// waits for the browser; a stated length above kMaxIncomingLength ends the
// reader as the end of input does, so no length word makes it allocate
// more than the bytes that arrive.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <condition_variable>

#include "runloop/RunLoop.h"
#include "zot-string.h"
#include "zot-thread.h"

class CQvChromeNativeMessagingPort
{
public:
    /** Receives the UTF-8 JSON text of each message, on the main thread. */
    class ICallback
    {
    public:
        virtual ~ICallback() = default;
        virtual bool OnMessage(const CStringA& message) = 0;
    };

    /** The length word that ends the stream. */
    static constexpr uint32_t kEndMarker = 0xFFFFFFFFu;
    /** Incoming texts longer than this end the reader (far above what the extension sends). */
    static constexpr uint32_t kMaxIncomingLength = 64u * 1024 * 1024;
    /** The longest text the browser takes from a host; longer ones are refused. */
    static constexpr int kMaxOutgoingLength = 1024 * 1024;

    /** Over standard input and output, handing messages to the main run loop. */
    CQvChromeNativeMessagingPort();
    /** Over the given descriptors (not owned), handing messages to loop. */
    CQvChromeNativeMessagingPort(int inFd, int outFd, platform::RunLoop& loop);
    /** Closes as Close does. */
    virtual ~CQvChromeNativeMessagingPort();
    CQvChromeNativeMessagingPort(const CQvChromeNativeMessagingPort&) = delete;
    CQvChromeNativeMessagingPort& operator=(const CQvChromeNativeMessagingPort&) = delete;

    /**
     * Makes this the process's port and starts the reader thread.
     * @return false (reported) when the thread cannot be started
     */
    bool Connect();
    /** Sets the receiver; the reader reads nothing before one is set. */
    void SetCallback(ICallback* receiver);
    /** What the main loop runs once the reader has ended (the host terminates); set before Connect. */
    void SetOnEnd(std::function<void()> onEnd) { m_onEnd = std::move(onEnd); }

    /**
     * Writes one message: the length word, then the text.
     * @return true when everything was written; false at once on a failed
     *         or short write, and for a text longer than kMaxOutgoingLength
     *         (reported, nothing written: the browser would drop the port)
     */
    bool PostMessageToJS(const CStringA& message);
    /** Writes the end marker, wakes the reader and waits for it to end. */
    void Close();

    /** The process's port (the last one connected), or null. */
    static CQvChromeNativeMessagingPort* GetPort();

private:
    CQvChromeNativeMessagingPort(int inFd, int outFd, platform::RunLoop* loop);
    static uint32_t _ReceiveThreadProc(void* port);
    void ReceiveThreadProc();
    /** Waits until a receiver is set; false when the port is closing. */
    bool WaitForReceiver();
    /** Reads exactly n bytes; false at the end of input, on an error or when woken. */
    bool ReadExactly(char* buffer, size_t n);
    bool ReadText(uint32_t length, CStringA& text);
    bool WriteAll(const void* data, size_t n);

    int m_inFd;
    int m_outFd;
    platform::RunLoop* m_pLoop; // null: the main loop at hand-over time
    int m_wake[2] = {-1, -1};
    std::atomic<ICallback*> m_pReceiver{nullptr};
    std::atomic<bool> m_bClosing{false};
    std::mutex m_mutex;
    std::condition_variable m_receiverSet;
    std::function<void()> m_onEnd;
    bool m_bEndWritten = false;
    ZotThread m_thread;
};

/** One received message on its way to the main thread. */
struct QvChromeMessage
{
    QvChromeMessage(const CStringA& message, CQvChromeNativeMessagingPort::ICallback* receiver);
    /** Calls the receiver with the message. */
    void send() const;

    CStringA _message;
    CQvChromeNativeMessagingPort::ICallback* _receiver;
};
