#include "QvChromeNativeMessagingPort.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "ui/Application.h"
#include "zot-trace.h"

namespace {

std::atomic<CQvChromeNativeMessagingPort*> g_port{nullptr};

/** The first read of a text allocates at most this much; the buffer grows as bytes arrive. */
constexpr uint32_t kFirstReadCapacity = 64 * 1024;

void ReportAssert(const char16_t* expression)
{
    ZotAssertFailedLine(__FILE__, __LINE__, 0, expression, 0);
}

} // namespace

QvChromeMessage::QvChromeMessage(const CStringA& message, CQvChromeNativeMessagingPort::ICallback* receiver)
    : _message(message), _receiver(receiver)
{
    if (receiver == nullptr)
        ReportAssert(u"receiver");
}

void QvChromeMessage::send() const
{
    if (_receiver == nullptr) {
        ReportAssert(u"_receiver");
        return;
    }
    _receiver->OnMessage(_message);
}

CQvChromeNativeMessagingPort::CQvChromeNativeMessagingPort()
    : CQvChromeNativeMessagingPort(STDIN_FILENO, STDOUT_FILENO, nullptr)
{
}

CQvChromeNativeMessagingPort::CQvChromeNativeMessagingPort(int inFd, int outFd, platform::RunLoop& loop)
    : CQvChromeNativeMessagingPort(inFd, outFd, &loop)
{
}

CQvChromeNativeMessagingPort::CQvChromeNativeMessagingPort(int inFd, int outFd, platform::RunLoop* loop)
    : m_inFd(inFd), m_outFd(outFd), m_pLoop(loop)
{
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        m_wake[0] = m_wake[1] = -1;
        ReportAssert(u"pipe2(m_wake)");
    }
}

CQvChromeNativeMessagingPort::~CQvChromeNativeMessagingPort()
{
    Close();
    m_thread.ReleaseThread();
    CQvChromeNativeMessagingPort* self = this;
    g_port.compare_exchange_strong(self, nullptr);
    for (int fd : m_wake)
        if (fd >= 0)
            ::close(fd);
}

CQvChromeNativeMessagingPort* CQvChromeNativeMessagingPort::GetPort()
{
    return g_port.load();
}

bool CQvChromeNativeMessagingPort::Connect()
{
    if (g_port.exchange(this) != nullptr)
        ReportAssert(u"g_port==NULL");
    CStringW msg;
    if (m_wake[0] < 0 || !m_thread.CreateThread(&_ReceiveThreadProc, this, 0, msg)) {
        ReportAssert(u"FALSE");
        return false;
    }
    return true;
}

void CQvChromeNativeMessagingPort::SetCallback(ICallback* receiver)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pReceiver.store(receiver);
    }
    m_receiverSet.notify_all();
}

bool CQvChromeNativeMessagingPort::WriteAll(const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t done = ::write(m_outFd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        p += done;
        n -= size_t(done);
    }
    return true;
}

bool CQvChromeNativeMessagingPort::PostMessageToJS(const CStringA& message)
{
    const int length = message.GetLength();
    if (length >= kMaxOutgoingLength)
        ReportAssert(u"message.GetLength() < 1024*1024");
    if (length > kMaxOutgoingLength)
        return false;
    const uint32_t word = uint32_t(length);
    const unsigned char header[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
    // One write for short messages keeps the length word and its text together.
    if (length <= 4096) {
        char buffer[4 + 4096];
        std::memcpy(buffer, header, 4);
        std::memcpy(buffer + 4, message.GetString(), size_t(length));
        return WriteAll(buffer, size_t(length) + 4);
    }
    return WriteAll(header, 4) && WriteAll(message.GetString(), size_t(length));
}

void CQvChromeNativeMessagingPort::Close()
{
    if (!m_bEndWritten) {
        m_bEndWritten = true;
        const uint32_t marker = kEndMarker;
        WriteAll(&marker, 4);
    }
    if (!m_bClosing.exchange(true)) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
        }
        m_receiverSet.notify_all();
        if (m_wake[1] >= 0) {
            const char byte = 1;
            while (::write(m_wake[1], &byte, 1) < 0 && errno == EINTR) {
            }
        }
    }
    m_thread.WaitForThread(10000);
}

uint32_t CQvChromeNativeMessagingPort::_ReceiveThreadProc(void* port)
{
    static_cast<CQvChromeNativeMessagingPort*>(port)->ReceiveThreadProc();
    return 0;
}

bool CQvChromeNativeMessagingPort::WaitForReceiver()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_pReceiver.load() == nullptr && !m_bClosing.load())
        m_receiverSet.wait_for(lock, std::chrono::seconds(1));
    return !m_bClosing.load();
}

bool CQvChromeNativeMessagingPort::ReadExactly(char* buffer, size_t n)
{
    while (n > 0) {
        pollfd fds[2] = {{m_inFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (fds[1].revents != 0 || m_bClosing.load())
            return false;
        if (fds[0].revents == 0)
            continue;
        const ssize_t got = ::read(m_inFd, buffer, n);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return false;
        buffer += got;
        n -= size_t(got);
    }
    return true;
}

bool CQvChromeNativeMessagingPort::ReadText(uint32_t length, CStringA& text)
{
    // The buffer grows with what has arrived, so a false length word costs
    // no more memory than the bytes that really came.
    uint32_t have = 0;
    uint32_t capacity = length < kFirstReadCapacity ? length : kFirstReadCapacity;
    char* buffer = text.GetBuffer(int(capacity));
    while (have < length) {
        if (have == capacity) {
            capacity = capacity > length / 2 ? length : capacity * 2;
            text.ReleaseBufferSetLength(int(have)); // what has arrived survives the growth
            buffer = text.GetBuffer(int(capacity));
        }
        if (!ReadExactly(buffer + have, capacity - have)) {
            text.ReleaseBufferSetLength(0);
            return false;
        }
        have = capacity;
    }
    text.ReleaseBufferSetLength(int(length));
    return true;
}

void CQvChromeNativeMessagingPort::ReceiveThreadProc()
{
    platform::RunLoop* loop = m_pLoop != nullptr ? m_pLoop : platform::RunLoop::Main();
    const platform::ModeSet& modes = platform::ui::CommonModes();
    if (WaitForReceiver()) {
        for (;;) {
            unsigned char word[4];
            if (!ReadExactly(reinterpret_cast<char*>(word), 4))
                break;
            const uint32_t length = uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 |
                                    uint32_t(word[3]) << 24;
            if (length == kEndMarker || length > kMaxIncomingLength)
                break;
            CStringA text;
            if (!ReadText(length, text))
                break;
            auto message = std::make_shared<QvChromeMessage>(text, m_pReceiver.load());
            if (loop != nullptr)
                loop->Post([message] { message->send(); }, modes);
        }
    }
    // A port being closed is already on its way out; anything else ending
    // the input ends the host, after the messages posted before.
    if (!m_bClosing.load() && loop != nullptr && m_onEnd)
        loop->Post(m_onEnd, modes);
}
