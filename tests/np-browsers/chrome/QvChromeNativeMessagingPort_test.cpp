#include "QvChromeNativeMessagingPort.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NativeMessagingPipes.h"
#include "runloop/RunLoop.h"
#include "support/AssertCapture.h"

namespace {

using namespace std::chrono_literals;
using kvtest::Frame;
using kvtest::LengthWord;

// The browser's side: a pipe into the port's input and one from its output.
class PortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(::pipe2(m_in, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(m_out, O_CLOEXEC), 0);
        m_port = std::make_unique<CQvChromeNativeMessagingPort>(m_in[0], m_out[1], m_loop);
        m_port->SetOnEnd([this] { m_ended = true; });
    }
    void TearDown() override
    {
        m_port.reset();
        for (int fd : {m_in[0], m_in[1], m_out[0], m_out[1]})
            if (fd >= 0)
                ::close(fd);
    }
    void CloseInput()
    {
        ::close(m_in[1]);
        m_in[1] = -1;
    }
    /** Runs the loop until the reader's end has been handled. */
    bool RunUntilEnded(std::chrono::milliseconds timeout = 10s)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!m_ended && std::chrono::steady_clock::now() < until)
            m_loop.RunInMode(platform::kDefaultMode, m_loop.GetClock().Now() + 10ms);
        return m_ended;
    }

    int m_in[2] = {-1, -1};
    int m_out[2] = {-1, -1};
    platform::RunLoop m_loop;
    std::unique_ptr<CQvChromeNativeMessagingPort> m_port;
    kvtest::MessageRecorder m_recorder;
    bool m_ended = false;
};

TEST_F(PortTest, FramingDeliversCompleteMessagesInOrderThenEnds)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::vector<std::string> delivered;
    };
    const Case cases[] = {
        {"empty input", "", {}},
        {"length 0", Frame(""), {""}},
        {"end marker after messages", Frame("{\"a\":1}") + Frame("[2]") + LengthWord(0xFFFFFFFFu) + Frame("[3]"),
         {"{\"a\":1}", "[2]"}},
        {"three stray bytes", Frame("x") + std::string("\x05\x00\x00", 3), {"x"}},
        {"text cut short", Frame("ok") + LengthWord(10) + "short", {"ok"}},
        {"length 0xFFFFFFFE", LengthWord(0xFFFFFFFEu) + "abc", {}},
        {"length above the cap", LengthWord(CQvChromeNativeMessagingPort::kMaxIncomingLength + 1) + "abc", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        m_ended = false;
        m_recorder.texts.clear();
        SetUp();
        m_port->SetCallback(&m_recorder);
        ASSERT_TRUE(m_port->Connect());
        ASSERT_TRUE(kvtest::WriteAllTo(m_in[1], c.input));
        CloseInput();
        ASSERT_TRUE(RunUntilEnded());
        m_loop.RunInMode(platform::kDefaultMode, m_loop.GetClock().Now());
        EXPECT_EQ(m_recorder.texts, c.delivered);
    }
}

TEST_F(PortTest, TextArrivingInPiecesIsDeliveredWhole)
{
    // Longer than the reader's first allocation, so the buffer grows while
    // the text arrives one byte, then a few hundred bytes, per write.
    std::string text(150000, 'q');
    for (size_t i = 0; i < text.size(); i += 997)
        text[i] = char('a' + i % 26);
    const std::string framed = Frame(text);
    m_port->SetCallback(&m_recorder);
    ASSERT_TRUE(m_port->Connect());
    std::thread writer([&] {
        size_t pos = 0;
        for (; pos < 40; ++pos) {
            kvtest::WriteAllTo(m_in[1], framed.substr(pos, 1));
            std::this_thread::sleep_for(1ms);
        }
        for (; pos < framed.size(); pos += 333)
            kvtest::WriteAllTo(m_in[1], framed.substr(pos, 333));
        CloseInput();
    });
    EXPECT_TRUE(RunUntilEnded());
    writer.join();
    m_loop.RunInMode(platform::kDefaultMode, m_loop.GetClock().Now());
    ASSERT_EQ(m_recorder.texts.size(), 1u);
    EXPECT_TRUE(m_recorder.texts[0] == text);
}

TEST_F(PortTest, ReceiverSetLateLosesNothing)
{
    ASSERT_TRUE(kvtest::WriteAllTo(m_in[1], Frame("one") + Frame("two")));
    ASSERT_TRUE(m_port->Connect());
    std::this_thread::sleep_for(300ms);
    m_loop.RunInMode(platform::kDefaultMode, m_loop.GetClock().Now());
    EXPECT_TRUE(m_recorder.texts.empty());
    m_port->SetCallback(&m_recorder);
    ASSERT_TRUE(kvtest::WriteAllTo(m_in[1], Frame("three")));
    CloseInput();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(m_recorder.texts, (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(PortTest, CloseReturnsAtOnceAndEndsTheOutputWithTheMarker)
{
    m_port->SetCallback(&m_recorder);
    ASSERT_TRUE(m_port->Connect());
    ASSERT_TRUE(m_port->PostMessageToJS("{\"last\":true}"));
    // The browser keeps its end open: the reader is waiting for input.
    const auto start = std::chrono::steady_clock::now();
    m_port->Close();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 2s) << "Close waited for the browser";
    ::close(m_out[1]);
    m_out[1] = -1;
    std::string bytes;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(m_out[0], buffer, sizeof buffer)) > 0)
        bytes.append(buffer, size_t(n));
    m_port.reset(); // the destructor does not write a second marker
    EXPECT_EQ(bytes, Frame("{\"last\":true}") + LengthWord(0xFFFFFFFFu));
    EXPECT_FALSE(m_ended) << "a closing port does not ask the host to end again";
}

TEST_F(PortTest, WritesUpToTheBrowsersLimitAndRefusesMore)
{
    kvtest::FrameCollector collector(m_out[0]);
    struct Case
    {
        int length;
        bool written;
        int reports;
    };
    const Case cases[] = {{1048575, true, 0}, {1048576, true, 1}, {1048577, false, 1}, {4 << 20, false, 1}};
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        kvtest::AssertCapture asserts;
        CStringA text;
        char* p = text.GetBuffer(c.length);
        std::memset(p, 'm', size_t(c.length));
        text.ReleaseBufferSetLength(c.length);
        EXPECT_EQ(m_port->PostMessageToJS(text), c.written);
        EXPECT_EQ(asserts.Count(u"message.GetLength() < 1024*1024"), c.reports);
        expected += c.written;
    }
    ASSERT_TRUE(collector.WaitFor(expected));
    m_port.reset();
    ::close(m_out[1]);
    m_out[1] = -1;
    collector.Join();
    const auto messages = collector.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].size(), 1048575u);
    EXPECT_EQ(messages[1].size(), 1048576u);
    EXPECT_EQ(collector.Rest(), LengthWord(0xFFFFFFFFu));
}

TEST_F(PortTest, WriteToAClosedPipeAnswersFalse)
{
    ::close(m_out[0]);
    m_out[0] = -1;
    EXPECT_FALSE(m_port->PostMessageToJS("{\"a\":1}"));
    std::string big(100000, 'b');
    EXPECT_FALSE(m_port->PostMessageToJS(CStringA(big.c_str())));
}

} // namespace
