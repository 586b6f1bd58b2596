#pragma once
// Framing helpers for the port's tests: pipes standing for the browser's
// side, a writer of framed messages and a reader that collects what the
// host wrote.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QvChromeNativeMessagingPort.h"

namespace kvtest {

/** A receiver that keeps every text delivered, in order. */
class MessageRecorder : public CQvChromeNativeMessagingPort::ICallback
{
public:
    bool OnMessage(const CStringA& message) override
    {
        texts.emplace_back(message.GetString(), size_t(message.GetLength()));
        return true;
    }
    std::vector<std::string> texts;
};

/** The length word (little-endian) and the text. */
inline std::string Frame(const std::string& text)
{
    const uint32_t n = uint32_t(text.size());
    std::string out{char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char((n >> 24) & 0xFF)};
    return out + text;
}

inline std::string LengthWord(uint32_t n)
{
    return std::string{char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char((n >> 24) & 0xFF)};
}

inline bool WriteAllTo(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

/**
 * Reads everything from fd on a thread until end of file and splits it into
 * framed messages; a trailing end marker is kept apart.
 */
class FrameCollector
{
public:
    explicit FrameCollector(int fd) : m_fd(fd), m_thread([this] { Run(); }) {}
    ~FrameCollector() { Join(); }

    /** Waits for end of file. */
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    /** Waits until count messages have come (or the timeout passes). */
    bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            if (Messages().size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Split();
        return m_messages;
    }
    /** The bytes after the last complete message. */
    std::string Rest()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Split();
        return m_bytes.substr(m_pos);
    }

private:
    void Run()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bytes.append(buffer, size_t(n));
        }
    }
    void Split()
    {
        while (m_bytes.size() - m_pos >= 4) {
            const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.data() + m_pos);
            const uint32_t n = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            if (n == 0xFFFFFFFFu || m_bytes.size() - m_pos - 4 < n)
                return;
            m_messages.push_back(m_bytes.substr(m_pos + 4, n));
            m_pos += 4 + size_t(n);
        }
    }

    int m_fd;
    std::mutex m_mutex;
    std::string m_bytes;
    size_t m_pos = 0;
    std::vector<std::string> m_messages;
    std::thread m_thread;
};

} // namespace kvtest
