#include "zot-socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/Peer.h"
#include "support/ZotPrint.h"

extern char** environ;

namespace {

// A python3 TCP server on 127.0.0.1. Each connection sends one command line:
//   send <hex>      the server sends those bytes and closes
//   sendhold <hex>  the server sends those bytes and waits for the client to close
//   big <n>         the server sends n pattern bytes (i % 251) and closes
//   echo <n>        the server reads n bytes, sends them back and closes
//   silent          the server sends nothing and waits for the client to close
// The server ends when its standard input closes (the test process ended).
const char* const kServerScript = R"PY(
import os, socketserver, sys, threading

BLOCK = bytes(i % 251 for i in range(251 * 256))

class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        f = self.request.makefile('rb')
        words = f.readline().split()
        if not words:
            return
        op = words[0]
        try:
            if op == b'send':
                self.request.sendall(bytes.fromhex(words[1].decode()) if len(words) > 1 else b'')
            elif op == b'sendhold':
                self.request.sendall(bytes.fromhex(words[1].decode()))
                while f.read1(65536):
                    pass
            elif op == b'big':
                left = int(words[1])
                while left > 0:
                    piece = BLOCK[:min(left, len(BLOCK))]
                    self.request.sendall(piece)
                    left -= len(piece)
            elif op == b'echo':
                self.request.sendall(f.read(int(words[1])))
            elif op == b'silent':
                while f.read1(65536):
                    pass
        except OSError:
            pass

class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

server = Server(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.buffer.read()
os._exit(0)
)PY";

class PyServer
{
public:
    /** Starts the server; port() is 0 when it could not be started. */
    explicit PyServer(const std::string& python)
    {
        int inPipe[2], outPipe[2];
        if (pipe2(inPipe, O_CLOEXEC) != 0)
            return;
        if (pipe2(outPipe, O_CLOEXEC) != 0) {
            close(inPipe[0]);
            close(inPipe[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        std::vector<char*> args = {const_cast<char*>(python.c_str()), const_cast<char*>("-c"),
                                   const_cast<char*>(kServerScript), nullptr};
        const int rc = posix_spawn(&m_pid, python.c_str(), &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(inPipe[0]);
        close(outPipe[1]);
        m_stdin = inPipe[1];
        if (rc != 0) {
            m_pid = -1;
            close(outPipe[0]);
            return;
        }
        // The port line, waiting at most 30 seconds for the interpreter.
        std::string line;
        pollfd pd{outPipe[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&pd, 1, 30000) > 0) {
            char buf[64];
            const ssize_t n = read(outPipe[0], buf, sizeof buf);
            if (n <= 0)
                break;
            line.append(buf, size_t(n));
        }
        close(outPipe[0]);
        m_port = std::atoi(line.c_str());
    }
    ~PyServer()
    {
        if (m_stdin != -1)
            close(m_stdin);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status = 0;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_port = 0;
};

std::string U8(const CStringW& text)
{
    return kvtest::Printable(text);
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Counts the reports of the socket layer; refuses from the given call on.
class CountingProgress : public ICopyProgress
{
public:
    bool cbCopyProgress(bool final, int64_t bytes, ZotTermErr& err, CStringW& errText) override
    {
        m_reports.push_back({final, bytes});
        if (m_refuseAt && int(m_reports.size()) >= m_refuseAt) {
            err = ZotErrJobStop14;
            errText = u"refused by the test";
            return false;
        }
        return true;
    }
    struct Report
    {
        bool sent;
        int64_t bytes;
        bool operator==(const Report& o) const { return sent == o.sent && bytes == o.bytes; }
    };
    std::vector<Report> m_reports;
    int m_refuseAt = 0;
};

/** A local port on which nothing listens (bound, then released). */
int FreePort()
{
    return kvtest::FreeLoopbackPort();
}

/** Waits (bounded) until the socket's owner is blocked in a call. */
bool WaitBusy(const vSocket& sock)
{
    for (int i = 0; i < 3000 && !sock.m_bBusy.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return sock.m_bBusy.load();
}

class ZotSocketPeer : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string python = kvtest::FindPeer("python3");
        if (!python.empty())
            s_server = new PyServer(python);
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        KV_REQUIRE_PEER(python, "python3");
        ASSERT_NE(s_server, nullptr);
        ASSERT_NE(s_server->port(), 0) << "the python3 server did not start";
    }

    /** Connects and sends the command line. */
    void Open(vSocket& sock, const std::string& command, ICopyProgress* progress = nullptr)
    {
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(sock.ConnectSock("127.0.0.1", s_server->port(), false, false, progress, err, text)) << U8(text);
        ASSERT_TRUE(sock.SendLine(command.c_str(), err, text)) << U8(text);
    }
    void OpenSending(vSocket& sock, const std::string& bytes, bool hold = false)
    {
        Open(sock, (hold ? "sendhold " : "send ") + Hex(bytes));
    }

    static PyServer* s_server;
};
PyServer* ZotSocketPeer::s_server = nullptr;

} // namespace

// ---- lines ------------------------------------------------------------------

TEST_F(ZotSocketPeer, RecvLineEndsAndRefusesLines)
{
    const std::string maxLine(vSocket::kBufSize, 'a');
    struct Case
    {
        const char* name;
        std::string sent;
        bool ok;
        std::string line;
        bool endOfData;
        const char16_t* error; // the message when ok is false
    };
    const Case cases[] = {
        {"CR LF", "abc\r\nrest", true, "abc", false, nullptr},
        {"LF", "abc\nrest", true, "abc", false, nullptr},
        {"CR CR LF", "abc\r\r\nrest", true, "abc", false, nullptr},
        {"empty line", "\r\n", true, "", false, nullptr},
        {"close mid-line", "abc", true, "abc", true, nullptr},
        {"close at once", "", true, "", true, nullptr},
        {"close after CR", "abc\r", true, "abc", true, nullptr},
        {"CR inside", "ab\rc\r\n", false, "ab", false, u"No LF after CR at the end of line"},
        {"NUL cuts", std::string("ab\0cd\r\n", 7), true, "ab", false, nullptr},
        {"32 KiB line", maxLine + "\r\n", true, maxLine, false, nullptr},
        {"32 KiB + 1", maxLine + "b\r\n", false, maxLine, false, u"line too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vSocket sock;
        ASSERT_NO_FATAL_FAILURE(OpenSending(sock, c.sent));
        CStringA line("stale");
        bool endOfData = true;
        ZotTermErr err;
        CStringW text;
        const bool ok = sock.RecvLine(line, endOfData, err, text);
        EXPECT_EQ(ok, c.ok) << U8(text);
        EXPECT_EQ(std::string(line.GetString(), size_t(line.GetLength())), c.line);
        EXPECT_EQ(endOfData, c.endOfData);
        if (!c.ok) {
            EXPECT_EQ(text, CStringW(c.error));
            EXPECT_EQ(err, ZotErrProtocol);
            EXPECT_TRUE(sock.IsConnected()); // the caller decides whether to close
        }
    }
}

TEST_F(ZotSocketPeer, RecvLineReadsLinesInSequence)
{
    vSocket sock;
    ASSERT_NO_FATAL_FAILURE(OpenSending(sock, "one\r\ntwo\nthree\r\r\n\r\nlast"));
    const struct
    {
        const char* line;
        bool endOfData;
    } expected[] = {{"one", false}, {"two", false}, {"three", false}, {"", false}, {"last", true}, {"", true}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.line);
        CStringA line;
        bool endOfData = false;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(sock.RecvLine(line, endOfData, err, text)) << U8(text);
        EXPECT_EQ(line, CStringA(e.line));
        EXPECT_EQ(endOfData, e.endOfData);
    }
}

// ---- sending ----------------------------------------------------------------

TEST_F(ZotSocketPeer, SendBuffersUntilFullOrFlushed)
{
    // 70,000 bytes through the send buffer come back unchanged: two full
    // buffers go out on the byte after each, the rest on Flush.
    std::string payload;
    for (int i = 0; i < 70000; ++i)
        payload += char('A' + i % 26);
    vSocket sock;
    ASSERT_NO_FATAL_FAILURE(Open(sock, "echo " + std::to_string(payload.size())));
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(sock.SendBuf(payload.data(), vSocket::kBufSize, err, text));
    EXPECT_EQ(sock.m_nSendCount, vSocket::kBufSize); // full, not yet written
    ASSERT_TRUE(sock.SendByte(uint8_t(payload[vSocket::kBufSize]), err, text));
    EXPECT_EQ(sock.m_nSendCount, 1u);
    ASSERT_TRUE(sock.SendBuf(payload.data() + vSocket::kBufSize + 1, unsigned(payload.size()) - vSocket::kBufSize - 1,
                             err, text));
    ASSERT_TRUE(sock.Flush(err, text)) << U8(text);
    EXPECT_EQ(sock.m_nSendCount, 0u);
    ASSERT_TRUE(sock.Flush(err, text)); // nothing left: true at once

    CStringA back("prefix:");
    ASSERT_TRUE(sock.RecvBufTillTheEnd(back, err, text)) << U8(text);
    EXPECT_EQ(std::string(back.GetString(), size_t(back.GetLength())), "prefix:" + payload);
    EXPECT_EQ(sock.m_nBytesReceived, int64_t(payload.size()));
}

TEST_F(ZotSocketPeer, ProgressCountsSentAndReceivedBytes)
{
    std::string payload(100000, 'x');
    CountingProgress progress;
    progress.m_bCountBytes = true;
    vSocket sock;
    ASSERT_NO_FATAL_FAILURE(Open(sock, "echo " + std::to_string(payload.size()), &progress));
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(sock.SendString(CStringA(payload.data(), int(payload.size())), err, text));
    ASSERT_TRUE(sock.Flush(err, text)) << U8(text);
    using R = CountingProgress::Report;
    EXPECT_EQ(progress.m_reports, (std::vector<R>{{true, 32768}, {true, 65536}, {true, 98304}}));
    EXPECT_EQ(progress.m_nBytesDone, 98304); // Flush reports nothing

    progress.m_reports.clear();
    progress.m_nBytesDone = 0;
    CStringA back;
    ASSERT_TRUE(sock.RecvBufTillTheEnd(back, err, text)) << U8(text);
    EXPECT_EQ(back.GetLength(), 100000);
    EXPECT_EQ(progress.m_reports, (std::vector<R>{{false, 32768}, {false, 65536}, {false, 98304}, {false, 100000}}));
}

TEST_F(ZotSocketPeer, RefusedProgressClosesWithItsError)
{
    CountingProgress progress;
    progress.m_bCountBytes = true;
    progress.m_refuseAt = 1;
    vSocket sock;
    ASSERT_NO_FATAL_FAILURE(Open(sock, "big 100000", &progress));
    CStringA back;
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(sock.RecvBufTillTheEnd(back, err, text));
    EXPECT_EQ(text, CStringW(u"getting tail: refused by the test"));
    EXPECT_EQ(err, ZotErrJobStop14);
    // The bytes gathered before the refusal are kept; the byte whose count
    // was refused is not.
    EXPECT_EQ(back.GetLength(), 32767);
    EXPECT_FALSE(sock.IsConnected());
}

// ---- bulk receiving and sending ---------------------------------------------

TEST_F(ZotSocketPeer, RecvBufGivesTheStreamInAnyPieces)
{
    // Reads of every size, mixed with single bytes and lines: the bytes of
    // the stream in order, and progress reports exactly where byte-wise
    // reading makes them (each multiple of 32,768, then the end).
    constexpr int64_t kTotal = 600000;
    struct Case
    {
        const char* name;
        std::vector<uint32_t> sizes; // repeated until the end; 0 reads one byte with RecvByte
    };
    const Case cases[] = {
        {"large only", {1 << 20}},
        {"buffer-sized", {vSocket::kBufSize}},
        {"small only", {1000}},
        {"mixed", {1, 0, 100, vSocket::kBufSize - 1, 70000, 0, 5, vSocket::kBufSize + 1, 300000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingProgress progress;
        progress.m_bCountBytes = true;
        vSocket sock;
        ASSERT_NO_FATAL_FAILURE(Open(sock, "big " + std::to_string(kTotal), &progress));
        std::vector<uint8_t> buffer(1 << 20);
        int64_t at = 0;
        bool endOfData = false, inOrder = true;
        ZotTermErr err;
        CStringW text;
        for (size_t step = 0; !endOfData && step < 100000; ++step) {
            const uint32_t size = c.sizes[step % c.sizes.size()];
            uint32_t got = 0;
            if (size == 0) {
                ASSERT_TRUE(sock.RecvByte(buffer[0], endOfData, err, text)) << U8(text);
                got = endOfData ? 0 : 1;
            } else {
                ASSERT_TRUE(sock.RecvBuf(buffer.data(), size, got, endOfData, err, text)) << U8(text);
                EXPECT_LE(got, size);
                EXPECT_EQ(got == 0, endOfData);
            }
            for (uint32_t i = 0; i < got && inOrder; ++i)
                inOrder = buffer[i] == (at + i) % 251;
            at += got;
        }
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(at, kTotal);
        EXPECT_EQ(sock.m_nBytesReceived, kTotal);
        std::vector<CountingProgress::Report> wanted;
        for (int64_t n = vSocket::kBufSize; n <= kTotal; n += vSocket::kBufSize)
            wanted.push_back({false, n});
        wanted.push_back({false, kTotal});
        EXPECT_EQ(progress.m_reports, wanted);
        EXPECT_EQ(progress.m_nBytesDone, kTotal);
    }
}

TEST_F(ZotSocketPeer, SendBufMatchesByteWiseSending)
{
    // What SendByte would do for each byte: the same bytes on the wire, a
    // report per full buffer written, and the last block kept buffered.
    constexpr unsigned K = vSocket::kBufSize;
    struct Case
    {
        unsigned before; // bytes given to SendByte first
        unsigned count;  // then one SendBuf
    };
    const Case cases[] = {
        {0, 1},         {0, K},         {0, K + 1},       {0, 2 * K},     {0, 9 * K + 5},
        {0, 20 * K},    {100, K},       {K - 1, 3 * K + 7}, {K, 1},        {K, 2 * K},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " + " + std::to_string(c.count));
        const unsigned total = c.before + c.count;
        std::string payload(total, '\0');
        for (unsigned i = 0; i < total; ++i)
            payload[i] = char('a' + i * 7 % 26);
        CountingProgress progress;
        progress.m_bCountBytes = true;
        vSocket sock;
        ASSERT_NO_FATAL_FAILURE(Open(sock, "echo " + std::to_string(total)));
        sock.m_pProgress = &progress;
        ZotTermErr err;
        CStringW text;
        for (unsigned i = 0; i < c.before; ++i)
            ASSERT_TRUE(sock.SendByte(uint8_t(payload[i]), err, text)) << U8(text);
        ASSERT_TRUE(sock.SendBuf(payload.data() + c.before, c.count, err, text)) << U8(text);
        const unsigned written = (total - 1) / K;
        EXPECT_EQ(sock.m_nSendCount, total - written * K);
        std::vector<CountingProgress::Report> wanted;
        for (unsigned n = 1; n <= written; ++n)
            wanted.push_back({true, int64_t(n) * K});
        EXPECT_EQ(progress.m_reports, wanted);

        sock.m_pProgress = nullptr;
        ASSERT_TRUE(sock.Flush(err, text)) << U8(text);
        CStringA back;
        ASSERT_TRUE(sock.RecvBufTillTheEnd(back, err, text)) << U8(text);
        EXPECT_TRUE(std::string(back.GetString(), size_t(back.GetLength())) == payload);
    }
}

// ---- reading to the end -----------------------------------------------------

TEST_F(ZotSocketPeer, RecvBufTillTheEndStopsAt64MiB)
{
    vSocket sock;
    ASSERT_NO_FATAL_FAILURE(Open(sock, "big " + std::to_string(vSocket::kTillTheEndLimit + 100000)));
    CStringA text("abc"); // what the string held counts towards the limit
    ZotTermErr err;
    CStringW message;
    EXPECT_FALSE(sock.RecvBufTillTheEnd(text, err, message));
    // The check runs after each full chunk: the first one that brings the
    // string to the limit or past it.
    const int expected = 3 + vSocket::kTillTheEndLimit;
    CStringW wanted;
    wanted.Format(u"TillTheEnd too long: %d", expected);
    EXPECT_EQ(message, wanted);
    EXPECT_EQ(err, ZotErrGeneral);
    EXPECT_EQ(text.GetLength(), expected);
    EXPECT_EQ(std::string(text.GetString(), 5), std::string("abc\0\1", 5));
}

// ---- stop requests ----------------------------------------------------------

TEST_F(ZotSocketPeer, StopRequestEndsReadsAndWrites)
{
    enum Op { kRecvLine, kSendLine, kRecvBuf, kSendBuf };
    struct Case
    {
        const char* name;
        Op op;
        const char16_t* message;
    };
    const Case cases[] = {
        {"receive", kRecvLine, u"receiving line: stopped by J\u00fcrgen ?"},
        {"send", kSendLine, u"stopped by J\u00fcrgen ?"},
        {"bulk receive", kRecvBuf, u"stopped by J\u00fcrgen ?"},
        {"bulk send", kSendBuf, u"stopped by J\u00fcrgen ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingProgress progress;
        vSocket sock;
        ASSERT_NO_FATAL_FAILURE(Open(sock, "sendhold " + Hex("line\r\n"), &progress));
        progress.cbSetStop(u"J\u00fcrgen \u20ac");
        ZotTermErr err;
        CStringW text;
        bool ok = false;
        CStringA line;
        bool endOfData = false;
        std::vector<uint8_t> bytes(200000, 'x');
        uint32_t got = 0;
        switch (c.op) {
        case kRecvLine: ok = sock.RecvLine(line, endOfData, err, text); break;
        case kSendLine: ok = sock.SendLine("more", err, text); break;
        case kRecvBuf: ok = sock.RecvBuf(bytes.data(), uint32_t(bytes.size()), got, endOfData, err, text); break;
        case kSendBuf: ok = sock.SendBuf(bytes.data(), unsigned(bytes.size()), err, text); break;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, ZotErrStopped);
        EXPECT_EQ(text, CStringW(c.message));
        EXPECT_FALSE(sock.IsConnected());
        EXPECT_EQ(sock.m_nRecvTimeout, 90); // closed means reset
    }
}

TEST_F(ZotSocketPeer, IgnoredStopShortensTheTimeouts)
{
    CountingProgress progress;
    progress.cbSetStop(u"user");
    progress.cbIgnoreStop();
    vSocket sock;
    ASSERT_NO_FATAL_FAILURE(Open(sock, "send " + Hex("ok\r\n"), &progress));
    EXPECT_EQ(sock.m_nConnectTimeout, 10);
    EXPECT_EQ(sock.m_nSendTimeout, 10);
    EXPECT_EQ(sock.m_nRecvTimeout, 10);
    CStringA line;
    bool endOfData = false;
    ZotTermErr err;
    CStringW text;
    EXPECT_TRUE(sock.RecvLine(line, endOfData, err, text)) << U8(text); // the stop stays ignored
    EXPECT_EQ(line, CStringA("ok"));
}

// ---- time-outs and abort ----------------------------------------------------

TEST_F(ZotSocketPeer, ReceiveTimeoutClosesWithKind4)
{
    vSocket sock;
    ASSERT_NO_FATAL_FAILURE(Open(sock, "silent"));
    sock.SetRecvTimeout(1);
    CStringA line;
    bool endOfData = false;
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(sock.RecvLine(line, endOfData, err, text));
    CStringW wanted;
    wanted.Format(u"receiving line: [receiving data 127.0.0.1:%d]: Requested operation would block on non-blocking "
                  u"socket",
                  s_server->port());
    EXPECT_EQ(text, wanted);
    EXPECT_EQ(err, ZotErrNetwork);
    EXPECT_FALSE(sock.IsConnected());
}

TEST_F(ZotSocketPeer, LaterReceiveTimeoutAppliesAfterTheFirstBytes)
{
    vSocket sock;
    sock.m_nRecvTimeoutAfterData = 20;
    ASSERT_NO_FATAL_FAILURE(Open(sock, "send " + Hex("a\n")));
    EXPECT_EQ(sock.m_nRecvTimeout, 90);
    CStringA line;
    bool endOfData = false;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(sock.RecvLine(line, endOfData, err, text));
    EXPECT_EQ(sock.m_nRecvTimeout, 20);
}

TEST_F(ZotSocketPeer, FailedTlsSwitchCloses)
{
    // A peer that does not speak TLS: the handshake fails and the
    // connection is not left open for use in the clear.
    vSocket sock;
    ASSERT_NO_FATAL_FAILURE(OpenSending(sock, "HTTP/1.0 400 not TLS\r\n\r\n"));
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(sock.SwitchToSecure("127.0.0.1", CStringW(), err, text));
    EXPECT_EQ(err, ZotErrNetwork);
    EXPECT_TRUE(text.Find(u"cannot switch to SSL mode: rc=") == 0) << U8(text);
    EXPECT_FALSE(sock.IsConnected());
    EXPECT_EQ(sock.GetSSLMode(), CStringA("plaintext"));
}

TEST_F(ZotSocketPeer, AbortFromAnotherThreadEndsABlockedRead)
{
    for (const bool bulk : {false, true}) {
        SCOPED_TRACE(bulk ? "RecvBuf straight into the caller's buffer" : "RecvLine");
        vSocket sock;
        ASSERT_NO_FATAL_FAILURE(Open(sock, "silent"));
        sock.DisconnectAbort(); // nothing in progress: does nothing
        EXPECT_TRUE(sock.IsConnected());

        std::thread aborter([&] {
            if (WaitBusy(sock))
                sock.DisconnectAbort();
        });
        CStringA line;
        std::vector<uint8_t> bytes(1 << 20);
        uint32_t got = 1;
        bool endOfData = false;
        ZotTermErr err;
        CStringW text;
        const bool ok = bulk ? sock.RecvBuf(bytes.data(), uint32_t(bytes.size()), got, endOfData, err, text)
                             : sock.RecvLine(line, endOfData, err, text);
        aborter.join();
        // The shut-down descriptor reads as the end of the data; the owner
        // closes.
        EXPECT_TRUE(ok) << U8(text);
        EXPECT_TRUE(endOfData);
        EXPECT_TRUE(line.IsEmpty());
        EXPECT_EQ(got, bulk ? 0u : 1u);
        sock.DisconnectSilent();
        EXPECT_FALSE(sock.IsConnected());
    }
}

TEST(ZotSocket, ConnectFailures)
{
    // Refused: nothing listens on the port.
    {
        const int port = FreePort();
        vSocket sock;
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(sock.ConnectSock("127.0.0.1", port, false, false, nullptr, err, text));
        EXPECT_EQ(err, ZotErrNetwork);
        CStringW tail;
        tail.Format(u" 127.0.0.1:%d]: Connection refused", port);
        EXPECT_TRUE(text.GetLength() > tail.GetLength() && text.Right(tail.GetLength()) == tail) << U8(text);
        EXPECT_FALSE(sock.IsConnected());
    }
    // Time-out: a listener whose queue is full drops further connection
    // requests, so the connect waits until its own time-out.
    {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(listen(listener, 0), 0);
        socklen_t len = sizeof addr;
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        std::vector<int> fillers;
        for (int i = 0; i < 8; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            fillers.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        vSocket sock;
        sock.m_nConnectTimeout = 1;
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(sock.ConnectSock("127.0.0.1", ntohs(addr.sin_port), false, false, nullptr, err, text));
        EXPECT_EQ(text, CStringW(u"Connection timeout"));
        EXPECT_EQ(err, ZotErrNetwork);
        EXPECT_FALSE(sock.IsConnected());
        EXPECT_EQ(sock.m_nConnectTimeout, 0); // closed means reset

        // The same wait ends at once when another thread aborts it.
        sock.m_nConnectTimeout = 60;
        std::thread aborter([&] {
            if (WaitBusy(sock))
                sock.DisconnectAbort();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(sock.ConnectSock("127.0.0.1", ntohs(addr.sin_port), false, false, nullptr, err, text));
        aborter.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << U8(text);
        EXPECT_EQ(err, ZotErrNetwork) << U8(text);
        EXPECT_FALSE(sock.IsConnected());
        for (int fd : fillers)
            close(fd);
        close(listener);
    }
}

TEST(ZotSocket, ClosedObjectRefusesIO)
{
    vSocket sock;
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(sock.PhysSendBuf("x", 1, err, text));
    EXPECT_EQ(text, CStringW(u"[sending data :0]: Bad socket descriptor: send-len=1"));
    EXPECT_EQ(err, ZotErrGeneral);

    uint8_t byte = 0;
    bool endOfData = false;
    EXPECT_FALSE(sock.RecvByte(byte, endOfData, err, text));
    EXPECT_EQ(text, CStringW(u"socket has closed, please retry"));
    EXPECT_EQ(err, ZotErrConnectionLost);
    EXPECT_EQ(sock.GetSSLMode(), CStringA("plaintext"));
}

// ---- names, addresses and error texts ---------------------------------------

TEST(ZotSocket, ResolvesNamesAndAddresses)
{
    struct Case
    {
        const char* host;
        bool ok;
        const char* dotted;
        ZotErrType kind;
        const char16_t* message;
    };
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1", ZotErrNone, u""},
        {"localhost", true, "127.0.0.1", ZotErrNone, u""}, // known from the hosts file only
        {"", false, "", ZotErrGeneral, u"empty IP name"},
        {"no-such-host.invalid", false, "", ZotErrNetwork,
         u"Host not found: Server name is incorrect or No connection to Internet; name=no-such-host.invalid; "
         u"port=8080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        CStringA dotted;
        ZotTermErr err;
        CStringW text;
        EXPECT_EQ(XwResolveIPname(c.host, 8080, addr, dotted, err, text), c.ok);
        EXPECT_EQ(dotted, CStringA(c.dotted));
        EXPECT_EQ(err, c.kind);
        EXPECT_EQ(text, CStringW(c.message));
    }
}

TEST(ZotSocket, PrivateHostsGoWithoutProxy)
{
    struct Case
    {
        const char* host;
        bool direct;
    };
    const Case cases[] = {{"localhost", true}, {"LocalHost", true},  {"10.1.2.3", true},     {"172.200.1.1", true},
                          {"192.168.0.5", true}, {"10.example", true}, {"10.x.example", true}, {"127.0.0.1", false},
                          {"192.169.1.1", false}, {"", false},          {"localhost.", false},
                          {"100.1.1.1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(XwIsIpAddrPrivate(c.host), c.direct);
    }
}

TEST(ZotSocket, CanonicalDottedAddresses)
{
    struct Case
    {
        const char16_t* text;
        bool ok;
        const char16_t* canonical;
    };
    const Case cases[] = {
        {u"1.2.3.4", true, u"1.2.3.4"},         {u"1.2.3.4.5", true, u"1.2.3.4"},
        {u"010.1.2.3x", true, u"10.1.2.3"},     {u"0.0.0.0", true, u"0.0.0.0"},
        {u"255.255.255.255", true, u"255.255.255.255"},
        {u"1.2.3", false, u""},                 {u"1.2.3.256", false, u""},
        {u"-1.2.3.4", false, u""},              {u"abc", false, u""},
        {u"", false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.text));
        CStringW canonical;
        EXPECT_EQ(getRealStringIpAddress(c.text, canonical), c.ok);
        EXPECT_EQ(canonical, CStringW(c.canonical));
        EXPECT_EQ(isIpAddress(c.text), c.ok);
    }
}

TEST(ZotSocket, SystemErrorTextsAndKinds)
{
    struct Case
    {
        int code;
        ZotErrType kind;
        const char16_t* message;
    };
    const Case cases[] = {
        {ECONNREFUSED, ZotErrNetwork, u"[connecting h:1]: Connection refused"},
        {EMFILE, ZotErrStorageFull, u"[connecting h:1]: No more file descriptors are available"},
        {EBADF, ZotErrGeneral, u"[connecting h:1]: Bad socket descriptor"},
        {EINVAL, ZotErrGeneral, u"[connecting h:1]: Invalid argument"},
        {EAGAIN, ZotErrNetwork, u"[connecting h:1]: Requested operation would block on non-blocking socket"},
        {EPIPE, ZotErrNetwork, u"[connecting h:1]: Broken pipe (upload/download dropped by other party)"},
        {0, ZotErrNetwork, u"[connecting h:1]: Socket Error 0"},
        {ENOENT, ZotErrNetwork, u"[connecting h:1]: Socket Error 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(ZotSockSetError(c.code, "connecting", u"h:1", err, text));
        EXPECT_EQ(err, c.kind);
        EXPECT_EQ(text, CStringW(c.message));
    }
    EXPECT_STREQ(ZotGetAddrInfoErrorText(EAI_AGAIN), "Name Server failed (Try Again)");
    EXPECT_EQ(ZotGetAddrInfoErrorText(12345), nullptr);
}

TEST(ZotSocket, StartUpIgnoresSigpipe)
{
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(ZotSocketStartUp(err, text));
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_NE(current.sa_handler, SIG_DFL); // ignored, or a handler the program installed
    EXPECT_TRUE(g_bZotSocketStarted);

    // A write to a pipe whose reader is gone fails instead of ending the process.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    EXPECT_EQ(write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
}
