/*
 * Exercises SMTP sending over loopback at four levels: string helpers with no traffic, reply
 * parsing against a thread that sends fixed bytes, a whole dialogue with the scripted
 * FakeSmtpServer, and delivery to a Python peer with real TLS and login. A test on the fake server
 * sets its replies, starts its thread, calls Send and then stops it. No lock guards the recorded
 * commands and data, so they are read only after Stop has joined the thread. Tests on the Python
 * peer create certificates first if TLS is involved, start the process, send, and then judge the
 * files it wrote under "mail".
 */
#include "zot-smtp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process/Spawn.h"
#include "support/Daemon.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-hash.h"
#include "zot-ssl.h"
#include "zot-utf.h"

namespace {

std::string U8(const CStringW& text) { return kvtest::Printable(text); }
// Passing the length explicitly keeps zero bytes inside the text; building the string from the
// pointer alone would stop at the first one. A() below does the same in the other direction.
std::string Bytes(const CStringA& text) { return std::string(text.GetString(), size_t(text.GetLength())); }
CStringA A(const std::string& s) { return CStringA(s.data(), int(s.size())); }

// Returns a listening socket and stores its port in port, or returns -1 and leaves port alone. The
// caller owns the descriptor. Once listen has succeeded the kernel queues connections, so a client
// may connect before any thread has reached accept.
int ListenLoopback(int& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves sin_port at 0, which asks the kernel for an unused port;
    // getsockname below finds out which one it chose.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The short circuit matters: bind and listen run only on a valid socket, and the branch closes
    // the descriptor only if socket itself had succeeded.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

int FreePort()
{
    return kvtest::FreeLoopbackPort();
}

using kvtest::Listening;

// True means that the next recv or accept on fd will not block, which includes a connection that
// was closed or failed, not just waiting bytes. A timeout of 0 merely looks at the present state;
// a failed poll counts as not readable.
bool WaitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

// Repeats send until everything is handed over, since one call may take only part of the bytes. An
// empty string succeeds without a call, so callers that treat "" as "close the connection" must
// test for it themselves.
bool SendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a connection the client has closed into an error return.
        // Without it SIGPIPE would end the whole test program.
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

/**
 * A scripted SMTP server on a thread of its own: one connection, a reply per
 * command verb (defaults for a normal exchange), every command line and the
 * raw message data recorded. A reply "" closes the connection instead. Every
 * wait is bounded, so a client that stops early never hangs the test.
 */
class FakeSmtpServer
{
public:
    // The socket listens from construction on, so Port() and Settings() are valid before Start and
    // an early connection simply waits in the queue.
    FakeSmtpServer()
    {
        m_listen = ListenLoopback(m_port);
        // Not all keys are verbs from the wire: GREETING is sent on connection, USER and PASS
        // answer the two lines that follow AUTH, and BODY answers the end of the message data. The
        // default for STARTTLS is a refusal, because this server has no TLS.
        replies = {{"GREETING", "220 fake ready\r\n"},
                   {"EHLO", "250-fake greets you\r\n250-8BITMIME\r\n250 AUTH LOGIN\r\n"},
                   {"STARTTLS", "454 not now\r\n"},
                   {"VRFY", "502 VRFY not implemented\r\n"},
                   {"AUTH", "334 VXNlcm5hbWU6\r\n"},
                   {"USER", "334 UGFzc3dvcmQ6\r\n"},
                   {"PASS", "235 welcome\r\n"},
                   {"MAIL", "250 sender ok\r\n"},
                   {"RCPT", "250 recipient ok\r\n"},
                   {"DATA", "354 go ahead\r\n"},
                   {"BODY", "250 queued as 42\r\n"},
                   {"QUIT", "221 bye\r\n"}};
    }
    ~FakeSmtpServer()
    {
        // The thread polls m_listen, so it has to be joined before the descriptor is closed. Stop
        // may have run already; joinable() makes the second call harmless.
        Stop();
        if (m_listen >= 0)
            close(m_listen);
    }
    int Port() const { return m_port; }
    // Call it after the last change to replies, since the thread reads that map without a lock.
    void Start()
    {
        m_thread = std::thread([this] { Run(); });
    }
    /** Joins the server thread; the recordings may be read afterwards. */
    void Stop()
    {
        // Both polling loops look at this flag between slices of 100 ms, so the join returns soon
        // even if no client ever connected.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Settings for this server with no encryption and no user name, so the client skips the login.
    // A test that sets a user must also set m_bAllowPlainTextAuth, or the client refuses before it
    // connects.
    CZotSmtpServer Settings() const
    {
        CZotSmtpServer s;
        s.m_sHost = u"127.0.0.1";
        s.m_nPort = m_port;
        s.m_sSender = u"Job Runner <runner@example.org>";
        return s;
    }

    // Keyed by verb or stage; an entry replaced by "" makes the server hang up at that point.
    // Change it only before Start.
    std::map<std::string, std::string> replies;
    // Command lines in order of arrival without CR LF, including the two base64 lines of a login
    // but not the message text. The server thread appends to it, so read it after Stop.
    std::vector<std::string> commands;
    std::string data; // from after the 354 reply up to the end-of-data line, inclusive

private:
    // One line without its CR LF; false on close, error or a long silence.
    bool ReadLine(int fd, std::string& line)
    {
        line.clear();
        for (;;) {
            // The buffer is searched before the socket is read, because one recv may bring several
            // lines. What follows the first CR LF stays in m_buffer for the next call or for the
            // message data.
            const size_t end = m_buffer.find("\r\n");
            if (end != std::string::npos) {
                line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                return true;
            }
            if (!Fill(fd))
                return false;
        }
    }
    // Appends the bytes of one recv to m_buffer. It waits at most 100 slices of 100 ms, about 10
    // seconds, and gives up earlier when Stop is called; false also covers a closed connection,
    // for which recv returns 0.
    bool Fill(int fd)
    {
        for (int waited = 0; waited < 10000 && !m_stop; waited += 100) {
            if (!WaitReadable(fd, 100))
                continue;
            char chunk[4096];
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            m_buffer.append(chunk, size_t(n));
            return true;
        }
        return false;
    }
    // Body of the server thread. It serves a single connection: a second client would be queued by
    // the kernel but never answered. Waiting in slices instead of blocking in accept lets Stop end
    // the thread when the client refuses to connect.
    void Run()
    {
        int fd = -1;
        for (int waited = 0; waited < 10000 && !m_stop && fd < 0; waited += 100)
            if (WaitReadable(m_listen, 100))
                fd = accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        Converse(fd);
        close(fd);
    }
    // Runs the dialogue until QUIT, a hang-up or a failed read or write. Returning is the way to
    // close the connection, as Run closes fd straight afterwards.
    void Converse(int fd)
    {
        if (replies["GREETING"].empty() || !SendAll(fd, replies["GREETING"]))
            return;
        // Says how to read the next line: 0 as a command, 1 as the user name, 2 as the password.
        // Those two lines are bare base64 without a verb, so the stage has to supply one.
        int authStage = 0;
        std::string line;
        while (ReadLine(fd, line)) {
            // Recorded before the reply is looked up, so a command that is answered by hanging up
            // still shows as the last one received.
            commands.push_back(line);
            // Without a space find gives npos and substr then yields the whole line, which is how
            // "DATA" and "QUIT" become verbs.
            std::string verb = line.substr(0, line.find(' '));
            if (authStage == 1)
                verb = "USER";
            else if (authStage == 2)
                verb = "PASS";
            // Advances the login: the line "AUTH LOGIN" sets 1, the next line is then taken as
            // USER and sets 2, the one after as PASS and sets 0. Any other verb also leaves it at
            // 0.
            authStage = verb == "AUTH" ? 1 : verb == "USER" ? 2 : 0;
            // count is asked first because operator[] would insert an empty entry for an unknown
            // verb, and an empty reply means hanging up instead of the 500 answer.
            const std::string reply = replies.count(verb) ? replies[verb] : "500 unknown\r\n";
            if (reply.empty() || !SendAll(fd, reply))
                return;
            if (verb == "QUIT")
                return;
            // rfind with position 0 tests for a prefix. Only a 354 reply switches to reading
            // message data; after a refusal such as "503 need RCPT" the next bytes are still taken
            // as commands.
            if (verb == "DATA" && reply.rfind("354", 0) == 0) {
                // The data ends at a line holding a single dot. If the client stops before that,
                // the function returns here and data stays empty, which tests use as proof that no
                // message was completed.
                while (m_buffer.find("\r\n.\r\n") == std::string::npos)
                    if (!Fill(fd))
                        return;
                // The 5 covers CR LF, dot, CR LF, so the end-of-data line is part of the recording
                // and a following QUIT stays in the buffer for ReadLine.
                const size_t end = m_buffer.find("\r\n.\r\n") + 5;
                data = m_buffer.substr(0, end);
                m_buffer.erase(0, end);
                if (replies["BODY"].empty() || !SendAll(fd, replies["BODY"]))
                    return;
            }
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // Bytes received but not yet consumed, shared by ReadLine and the message data loop. Only the
    // server thread touches it.
    std::string m_buffer;
};

/** Header lines of the recorded data, up to the empty line, without CR LF. */
std::vector<std::string> HeaderLines(const std::string& data)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    for (;;) {
        const size_t end = data.find("\r\n", pos);
        // Stops at the empty line, where the next CR LF is found right at pos, or when no CR LF is
        // left; an unterminated last piece is dropped. "A: 1\r\nB: 2\r\n\r\nx" gives "A: 1" and
        // "B: 2".
        if (end == std::string::npos || end == pos)
            return lines;
        lines.push_back(data.substr(pos, end - pos));
        pos = end + 2;
    }
}

// Takes everything behind the first empty line, so the result still contains the doubled dots and
// the closing ".\r\n". Without an empty line the result is an empty string.
std::string AfterHeader(const std::string& data)
{
    const size_t end = data.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : data.substr(end + 4);
}

std::string HeaderValue(const std::vector<std::string>& lines, const std::string& name)
{
    for (const auto& line : lines)
        if (line.rfind(name + ": ", 0) == 0)
            return line.substr(name.size() + 2);
    return "<none>";
}

// Lets tests pass recipients, body and subject as raw byte strings, so that UTF-8 sequences and
// line breaks reach the client exactly as written in the test.
bool Send(const CZotSmtpServer& server, const std::string& recipients, const std::string& body,
          const std::string& subject, const ZOT::CZotArray<CStringW>& attachments, ZotTermErr& err,
          CStringW& text)
{
    return ZotSendEmailViaSmtp(server, A(recipients), A(body), A(subject), attachments, nullptr, err, text);
}

} // namespace

// ---- addresses and MIME pieces ----------------------------------------------------

TEST(ZotSmtpSender, SplitsSenderIntoNameAndAddress)
{
    struct Case { const char16_t* sender; const char16_t* name; const char16_t* address; };
    // The first "<" splits name from address, then blanks and closing brackets are trimmed at the
    // ends only. So "A <b> <c>" yields the address "b> <c", where the inner brackets survive,
    // while ">> " at the end of the second row disappears completely.
    const Case cases[] = {
        {u"Job Runner <runner@example.org>", u"Job Runner", u"runner@example.org"},
        {u"  Job Runner\t<  runner@example.org>> ", u"Job Runner", u"runner@example.org"},
        {u"runner@example.org", u"", u"runner@example.org"},
        {u" runner@example.org ", u"", u" runner@example.org "}, // without "<" the text is kept whole
        {u"<runner@example.org>", u"", u"runner@example.org"},
        {u"A <b> <c>", u"A", u"b> <c"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.sender));
        // Both outputs start with junk so that the rows expecting "" prove that the function
        // clears them instead of leaving them untouched.
        CStringW name = u"junk", address = u"junk";
        ZotGetNameEmailFromSender(c.sender, name, address);
        EXPECT_EQ(name, CStringW(c.name));
        EXPECT_EQ(address, CStringW(c.address));
    }
}

TEST(ZotSmtpMime, ComposesTextPartInItsLayout)
{
    struct Case { const char* disposition; const char* expected; };
    const Case cases[] = {
        {"", "--B0\r\nContent-Type: text/plain\r\n\r\nhi\r\n"},
        {"form-data; name=\"x\"",
         "--B0\r\ncontent-disposition: form-data; name=\"x\"\r\nContent-Type: text/plain\r\n\r\nhi\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disposition);
        // The old content must be gone afterwards: the function replaces the string and does not
        // append to it.
        CStringA out = "old";
        const unsigned length = ZotComposeMIMEpartString("B0", "text/plain", c.disposition, "hi", out);
        EXPECT_EQ(Bytes(out), c.expected);
        EXPECT_EQ(length, unsigned(out.GetLength()));
        // With a disposition, the fixed text of a part is 47 bytes: 2 for "--", 21 for
        // "content-disposition: ", 14 for "Content-Type: " and 10 for line ends. The 10 and 2
        // added below are "text/plain" and "hi". For form-data; name="x", 19 bytes long, the sum
        // is 47 + 2 + 19 + 10 + 2 = 80.
        if (*c.disposition) {
            EXPECT_EQ(length, 47 + std::strlen("B0") + std::strlen(c.disposition) + 10 + 2);
        }
    }
}

// Two calls must give different boundaries, and each must consist of 2 to 16 upper-case hex
// digits. On success the error text stays as the caller left it.
TEST(ZotSmtpMime, BoundaryIsFreshUpperCaseHex)
{
    CStringW text = u"untouched";
    CStringA first, second;
    ASSERT_TRUE(ZotMIMEgenBoundary(first, text));
    ASSERT_TRUE(ZotMIMEgenBoundary(second, text));
    EXPECT_EQ(text, CStringW(u"untouched"));
    EXPECT_NE(first, second);
    for (const CStringA& b : {first, second}) {
        SCOPED_TRACE(Bytes(b));
        EXPECT_GE(b.GetLength(), 2);
        EXPECT_LE(b.GetLength(), 16);
        EXPECT_EQ(Bytes(b).find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
}

TEST(ZotSmtpMime, PartsCountedWithoutSending)
{
    // With false as the first argument the function only counts, so a socket that was never
    // connected is enough.
    vSocket unconnected;
    ZotTermErr err;
    CStringW text;
    // Starting from 5 shows that the length is added to and not overwritten. The part itself has
    // 40 bytes and the doubled dot adds one, so the result is 5 + 40 + 1 = 46.
    unsigned length = 5;
    ASSERT_TRUE(ZotSendMIMEpartString(false, unconnected, length, "B", "text/plain", "", "a\r\n.b", err, text));
    // The part, plus the dot that doubles the line beginning with ".".
    EXPECT_EQ(length, 5u + std::strlen("--B\r\nContent-Type: text/plain\r\n\r\na\r\n.b\r\n") + 1);

    // Counting is not available for quoted-printable files: the call must fail with its own
    // message and leave the running length as it was.
    length = 5;
    EXPECT_FALSE(ZotSendMIMEpartQuotedPrintableFile(false, unconnected, length, "B", "text/plain", "",
                                                    u"/etc/hostname", err, text));
    EXPECT_EQ(U8(text), "quoted printable: length not implemented");
    EXPECT_EQ(length, 5u);
}

// ---- replies ------------------------------------------------------------------------

TEST(ZotSmtpReply, CollectsRepliesAsServersSendThem)
{
    // One scripted byte stream and what ZotReadReplyLine must make of it. closed and code are
    // compared only when ok is true, kind only when it is false.
    struct Case {
        const char* what;
        const char* bytes;  // sent by the server, which then closes
        bool ok;
        bool closed;
        int code;
        const char* text;   // reply text, or the error text on failure
        ZotErrType kind;
    };
    // A line with a code and a space ends the reply; one with a code and a dash continues it, and
    // the last line's code counts. 421 fails on its first appearance, even in a continuation:
    // "250-fine", "421-going" stops there, so "gone" is missing from the expected text. A
    // connection closed halfway is still a success here, reported through closed together with the
    // text collected so far.
    const Case cases[] = {
        {"one line", "220 mail.example.org ready\r\n", true, false, 220, "mail.example.org ready", ZotErrNone},
        {"multi-line EHLO", "250-first\r\n250-SIZE 100\r\n250 HELP\r\n", true, false, 250, "first\nSIZE 100\nHELP",
         ZotErrNone},
        {"code alone is dropped", "250\r\n220 late\r\n", true, false, 220, "late", ZotErrNone},
        {"code of last line", "250-a\r\n354 b\r\n", true, false, 354, "a\nb", ZotErrNone},
        {"other lines kept whole", "hello there\r\n250 ok\r\n", true, false, 250, "hello there\nok", ZotErrNone},
        {"only the first reply", "250 one\r\n251 two\r\n", true, false, 250, "one", ZotErrNone},
        {"bare LF ends lines", "250-x\n250 y\n", true, false, 250, "x\ny", ZotErrNone},
        {"421 fails at once", "421 shutting down\r\n250 never\r\n", false, false, 0,
         "Server Timeout: shutting down", ZotErrNetwork},
        {"421 in a continuation", "250-fine\r\n421-going\r\n421 gone\r\n", false, false, 0,
         "Server Timeout: fine\ngoing", ZotErrNetwork},
        {"421 text from UTF-8", "421 Schlie\xC3\x9F" "t\r\n", false, false, 0, "Server Timeout: Schlie\xC3\x9Ft",
         ZotErrNetwork},
        {"closed inside a reply", "250-partial\r\n", true, true, 250, "partial", ZotErrNone},
        {"closed before any byte", "", true, true, 0, "", ZotErrNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int port = 0;
        const int listenFd = ListenLoopback(port);
        ASSERT_GE(listenFd, 0);
        std::thread server([&] {
            if (!WaitReadable(listenFd, 10000))
                return;
            const int fd = accept(listenFd, nullptr, nullptr);
            SendAll(fd, c.bytes);
            // Ending only the sending direction gives the client an end of stream after the last
            // byte, while the socket itself stays open until the client has finished.
            shutdown(fd, SHUT_WR);
            WaitReadable(fd, 10000); // until the client closes
            close(fd);
        });
        vSocket sock;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(sock.ConnectSock("127.0.0.1", port, false, false, nullptr, err, text)) << U8(text);
        // The start values differ from what the row "closed before any byte" expects, code 0,
        // empty text and closed set, so that row shows that all three are written even when
        // nothing arrives.
        int code = -1;
        CStringA reply = "old";
        bool closed = false;
        const bool ok = ZotReadReplyLine(sock, code, reply, closed, err, text);
        // The client has to disconnect before the join, since the server thread waits up to 10
        // seconds for exactly that.
        sock.DisconnectSilent();
        server.join();
        close(listenFd);
        ASSERT_EQ(ok, c.ok) << U8(text);
        if (ok) {
            EXPECT_EQ(closed, c.closed);
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(Bytes(reply), c.text);
        } else {
            // The expected text takes the same route through Unicode and the printable form as the
            // actual one, so text outside ASCII compares equal.
            EXPECT_EQ(U8(text), U8(QvUtf8ToUnicode(c.text)));
            EXPECT_EQ(err, c.kind);
        }
    }
}

// Covers ZotReadRespLine, which is stricter than ZotReadReplyLine: the stream "250-partial"
// followed by a close, a success with closed set in the test above, is an error here. Both endless
// streams check that the collected text has an upper limit.
TEST(ZotSmtpReply, ReplyFailsWhenClosedOrEndless)
{
    struct Case { const char* what; std::string bytes; const char* error; ZotErrType kind; };
    // The continuation lines are 4 + 100 + 2 = 106 bytes each and are added until the stream
    // exceeds twice kZotSmtpMaxReplyText. The last row consists of line feeds alone, so empty
    // lines without a code must run into the limit too.
    const Case cases[] = {
        {"closed inside a reply", "250-partial\r\n", "socket closed while reading reply", ZotErrNetwork},
        {"endless continuation", [] {
             std::string s;
             while (s.size() <= 2 * size_t(kZotSmtpMaxReplyText))
                 s += "250-" + std::string(100, 'x') + "\r\n";
             return s;
         }(),
         "server reply too long", ZotErrProtocol},
        {"endless short lines", std::string(size_t(kZotSmtpMaxReplyText) * 2, '\n'), "server reply too long",
         ZotErrProtocol},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int port = 0;
        const int listenFd = ListenLoopback(port);
        ASSERT_GE(listenFd, 0);
        std::thread server([&] {
            if (!WaitReadable(listenFd, 10000))
                return;
            const int fd = accept(listenFd, nullptr, nullptr);
            // The result is ignored on purpose of the case: a client that gives up on an endless
            // reply may disconnect while bytes are still being sent.
            SendAll(fd, c.bytes);
            shutdown(fd, SHUT_WR);
            WaitReadable(fd, 10000);
            close(fd);
        });
        vSocket sock;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(sock.ConnectSock("127.0.0.1", port, false, false, nullptr, err, text)) << U8(text);
        int code = -1;
        CStringA reply;
        EXPECT_FALSE(ZotReadRespLine(sock, code, reply, err, text));
        sock.DisconnectSilent();
        server.join();
        close(listenFd);
        EXPECT_EQ(U8(text), c.error);
        EXPECT_EQ(err, c.kind);
    }
}

// ---- the exchange with a scripted server ------------------------------------------

TEST(ZotSmtpSender, RefusesUnusableSettingsBeforeConnecting)
{
    // The listener never accepts; it is there so that a connection attempt would leave a trace
    // that can be looked for after each row.
    int port = 0;
    const int listenFd = ListenLoopback(port);
    ASSERT_GE(listenFd, 0);
    const char* notSpecified = "SMTP server is not specified, set it up in Tools -> Program Options -> Connect";
    struct Case {
        const char* what;
        const char16_t* host;
        int32_t port;
        const char16_t* user;
        bool startTls;
        bool allowPlain;
        const char16_t* sender;
        const char* recipients;
        const char* error;
    };
    // Each row breaks one rule in otherwise usable settings. The line break rows matter because
    // addresses are copied into command and header lines: "x@y\r\nDATA" would put a command of its
    // own on the wire, and "\nBcc: z@z" an extra header into the message.
    const Case cases[] = {
        {"empty host", u"", port, u"", false, false, u"a@b", "x@y", notSpecified},
        {"port 0", u"127.0.0.1", 0, u"", false, false, u"a@b", "x@y", notSpecified},
        {"port 65536", u"127.0.0.1", 65536, u"", false, false, u"a@b", "x@y", notSpecified},
        {"login without TLS", u"127.0.0.1", port, u"me", false, false, u"a@b", "x@y",
         "SMTP login needs an encrypted connection: turn on TLS or STARTTLS for the SMTP server"},
        {"line break in recipients", u"127.0.0.1", port, u"", false, false, u"a@b", "x@y\r\nDATA",
         "mail address contains a line break"},
        {"line break in sender", u"127.0.0.1", port, u"", false, false, u"A <a@b>\nBcc: z@z", "x@y",
         "mail address contains a line break"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CZotSmtpServer server;
        server.m_sHost = c.host;
        server.m_nPort = c.port;
        server.m_sUser = c.user;
        server.m_bStartTls = c.startTls;
        server.m_bAllowPlainTextAuth = c.allowPlain;
        server.m_sSender = c.sender;
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(Send(server, c.recipients, "body", "subject", {}, err, text));
        EXPECT_EQ(U8(text), c.error);
        EXPECT_EQ(err, ZotErrGeneral);
        // A queued connection makes a listening socket readable, so a look with timeout 0 is
        // enough to show that the settings were refused before any connect.
        EXPECT_FALSE(WaitReadable(listenFd, 0)) << "nothing may connect";
    }
    close(listenFd);
}

// Pins the defaults that the other tests build on. With both TLS flags and m_bAllowPlainTextAuth
// off, filling in nothing but a user name leads to the refusal shown in the row "login without
// TLS", not to a password sent in clear text.
TEST(ZotSmtpSender, DefaultSettingsRecord)
{
    const CZotSmtpServer s;
    EXPECT_TRUE(s.m_sHost.IsEmpty());
    EXPECT_EQ(s.m_nPort, 587);
    EXPECT_FALSE(s.m_bImplicitTls);
    EXPECT_FALSE(s.m_bStartTls);
    EXPECT_TRUE(s.m_sUser.IsEmpty() && s.m_sPassword.IsEmpty());
    EXPECT_TRUE(s.m_sSender.IsEmpty() && s.m_sEnvelopeSender.IsEmpty());
    EXPECT_FALSE(s.m_bAllowPlainTextAuth);
}

// The body mixes CR LF, a lone CR and a lone LF, each of which must arrive as one CR LF. The dots
// test the doubling: "." becomes ".." and "..four" becomes "...four". "last" has no line end and
// gets one, so that the closing dot stands on a line of its own.
TEST(ZotSmtpSender, RunsTheDialogueAndComposesTheMessage)
{
    FakeSmtpServer fake;
    fake.Start();
    ZotTermErr err;
    CStringW text;
    const bool ok = Send(fake.Settings(), "a@x.org; b@y.org ,c@z.org", "line one\r\n.\rthird\n..four\nlast",
                         "Run \r\nreport \xC3\xA9", {}, err, text);
    fake.Stop();
    ASSERT_TRUE(ok) << U8(text);

    ASSERT_GE(fake.commands.size(), 1u);
    // The name after EHLO is not fixed by the test, so only its presence is checked: "EHLO " alone
    // has 5 characters and the line must be longer.
    EXPECT_EQ(fake.commands[0].rfind("EHLO ", 0), 0u);
    EXPECT_GT(fake.commands[0].size(), 5u);
    // Without a login VRFY follows EHLO and carries the recipient list untouched, while the RCPT
    // commands use it split at ";" and "," with the blanks removed.
    const std::vector<std::string> rest(fake.commands.begin() + 1, fake.commands.end());
    // The VRFY answer 502 does not stop the exchange.
    const std::vector<std::string> expected = {"VRFY a@x.org; b@y.org ,c@z.org", "MAIL FROM: <runner@example.org>",
                                               "RCPT TO: <a@x.org>", "RCPT TO: <b@y.org>", "RCPT TO: <c@z.org>",
                                               "DATA", "QUIT"};
    EXPECT_EQ(rest, expected);

    const auto headers = HeaderLines(fake.data);
    ASSERT_EQ(headers.size(), 7u) << fake.data;
    EXPECT_EQ(headers[0].rfind("Message-ID: <", 0), 0u);
    EXPECT_EQ(headers[1], "From: \"Job Runner\" <runner@example.org>");
    EXPECT_EQ(headers[2], "To: <a@x.org>, <b@y.org>, <c@z.org>");
    EXPECT_EQ(headers[3].rfind("Date: ", 0), 0u);
    EXPECT_EQ(headers[3].substr(headers[3].size() - 6), " +0000");
    EXPECT_EQ(headers[4], "MIME-Version: 1.0");
    // The line break is taken out of the subject, so it cannot start a new header line; the blank
    // in front of it remains. The two UTF-8 bytes of the accented letter pass unchanged.
    EXPECT_EQ(headers[5], "Subject: Run report \xC3\xA9");
    EXPECT_EQ(headers[6], "Content-type: text/plain; charset=UTF-8");
    // Every line end became CR LF; lines beginning with "." got a second one.
    EXPECT_EQ(AfterHeader(fake.data), "line one\r\n..\r\nthird\r\n...four\r\nlast\r\n.\r\n");
}

TEST(ZotSmtpSender, FromLineAndEnvelopeFollowTheSenderFields)
{
    struct Case { const char16_t* sender; const char16_t* envelope; const char* from; const char* mailFrom; };
    // The envelope sender, with or without a name part, changes only MAIL FROM and never the From
    // header. A sender without a name uses its address as the name. In the row with two accented
    // letters the second becomes the single byte 0xE9, and the first, which has no such form,
    // becomes "?".
    const Case cases[] = {
        {u"Job Runner <runner@example.org>", u"", "\"Job Runner\" <runner@example.org>",
         "MAIL FROM: <runner@example.org>"},
        {u"runner@example.org", u"", "\"runner@example.org\" <runner@example.org>", "MAIL FROM: <runner@example.org>"},
        {u"<runner@example.org>", u"", "\"runner@example.org\" <runner@example.org>",
         "MAIL FROM: <runner@example.org>"},
        {u"Runner <r@example.org>", u"Bounces <bounce@example.org>", "\"Runner\" <r@example.org>",
         "MAIL FROM: <bounce@example.org>"},
        {u"Runner <r@example.org>", u"bounce@example.org", "\"Runner\" <r@example.org>",
         "MAIL FROM: <bounce@example.org>"},
        {u"\u0158\u00E9 <r@example.org>", u"", "\"?\xE9\" <r@example.org>", "MAIL FROM: <r@example.org>"},
        {u"", u"", "Haldro <>", "MAIL FROM: <>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.sender));
        FakeSmtpServer fake;
        fake.Start();
        CZotSmtpServer settings = fake.Settings();
        settings.m_sSender = c.sender;
        settings.m_sEnvelopeSender = c.envelope;
        ZotTermErr err;
        CStringW text;
        const bool ok = Send(settings, "to@example.org", "", "s", {}, err, text);
        fake.Stop();
        ASSERT_TRUE(ok) << U8(text);
        EXPECT_EQ(HeaderValue(HeaderLines(fake.data), "From"), c.from);
        // With no login the order is EHLO, VRFY, MAIL FROM, so index 2 holds the envelope address.
        ASSERT_GE(fake.commands.size(), 3u);
        EXPECT_EQ(fake.commands[2], c.mailFrom);
    }
}

// With neither body nor attachments the two MIME headers are left out, which makes 5 headers
// instead of 7. The recorded rest is just the CR LF and the dot line that end the data.
TEST(ZotSmtpSender, EmptyBodyIsTheHeaderBlockAlone)
{
    FakeSmtpServer fake;
    fake.Start();
    ZotTermErr err;
    CStringW text;
    const bool ok = Send(fake.Settings(), "to@example.org", "", "nothing", {}, err, text);
    fake.Stop();
    ASSERT_TRUE(ok) << U8(text);
    const auto headers = HeaderLines(fake.data);
    EXPECT_EQ(headers.size(), 5u) << fake.data;
    EXPECT_EQ(HeaderValue(headers, "Content-type"), "<none>");
    EXPECT_EQ(HeaderValue(headers, "MIME-Version"), "<none>");
    EXPECT_EQ(AfterHeader(fake.data), "\r\n.\r\n");
}

TEST(ZotSmtpSender, LogsInWithBase64Names)
{
    FakeSmtpServer fake;
    fake.Start();
    CZotSmtpServer settings = fake.Settings();
    settings.m_sUser = u"runner\u00E9";
    settings.m_sPassword = u"pa:ss word";
    // Needed because the fake server offers no encryption; with the flag off, Send would fail
    // before connecting.
    settings.m_bAllowPlainTextAuth = true;
    ZotTermErr err;
    CStringW text;
    const bool ok = Send(settings, "to@example.org", "b", "s", {}, err, text);
    fake.Stop();
    ASSERT_TRUE(ok) << U8(text);
    // Five lines are EHLO, AUTH LOGIN, the two base64 lines and MAIL FROM. VRFY does not appear
    // when the client logs in.
    ASSERT_GE(fake.commands.size(), 5u);
    EXPECT_EQ(fake.commands[1], "AUTH LOGIN");
    // The accented letter must be encoded from its UTF-8 bytes C3 A9. The password on the next
    // line is compared with a literal, so that check does not depend on the encoder under test.
    EXPECT_EQ(fake.commands[2], Bytes(ZotBase64Encode("runner\xC3\xA9", false)));
    EXPECT_EQ(fake.commands[3], "cGE6c3Mgd29yZA==");
    EXPECT_EQ(fake.commands[4], "MAIL FROM: <runner@example.org>");
}

TEST(ZotSmtpSender, StopsAtTheFirstRejectedStepWithoutQuit)
{
    // One broken step: the reply to replace, the settings needed to get that far, and the error
    // that Send must report. lastCommand shows where the client stopped.
    struct Case {
        const char* verb;   // the reply replaced
        const char* reply;  // "" closes the connection
        bool login;
        bool startTls;
        const char* error;
        ZotErrType kind;
        const char* lastCommand; // "" when none was sent
    };
    // The rows follow the order of the dialogue. BODY expects DATA as the last command, as message
    // text is not recorded as one. In the QUIT row the message was already accepted with 250, yet
    // a connection closed instead of the final reply still makes Send return false.
    const Case cases[] = {
        {"GREETING", "554 go away\r\n", false, false, "not welcome: go away", ZotErrAuth, ""},
        {"GREETING", "421 too busy\r\n", false, false, "Server Timeout: too busy", ZotErrNetwork, ""},
        {"GREETING", "", false, false, "socket closed while reading reply", ZotErrNetwork, ""},
        {"EHLO", "500-no\r\n500 really\r\n", false, false, "EHLO rejected: no\nreally", ZotErrProtocol, "EHLO"},
        {"EHLO", "", false, false, "recv EHLO: socket closed while reading reply", ZotErrNetwork, "EHLO"},
        {"STARTTLS", "454 TLS unavailable\r\n", false, true, "STARTTLS rejected: TLS unavailable", ZotErrProtocol,
         "STARTTLS"},
        {"STARTTLS", "", false, true, "recv STARTTLS: socket closed while reading reply", ZotErrNetwork,
         "STARTTLS"},
        {"VRFY", "421 closing\r\n", false, false, "Server Timeout: closing", ZotErrNetwork, "VRFY"},
        {"AUTH", "504 no LOGIN\r\n", true, false, "AUTH LOGIN rejected: no LOGIN", ZotErrAuth, "AUTH"},
        {"USER", "535 who?\r\n", true, false, "AUTH LOGIN rejected: who?", ZotErrAuth, "USER"},
        {"PASS", "535 bad credentials\r\n", true, false, "not authenticated: bad credentials", ZotErrAuth, "PASS"},
        {"MAIL", "550 not you\r\n", false, false, "sender rejected: not you", ZotErrProtocol, "MAIL"},
        {"RCPT", "550 no such user\r\n", false, false, "bad recipient: no such user", ZotErrProtocol, "RCPT"},
        {"DATA", "503 need RCPT\r\n", false, false, "bad data reply: need RCPT", ZotErrProtocol, "DATA"},
        {"BODY", "554 spam\r\n", false, false, "bad body submit: spam", ZotErrProtocol, "DATA"},
        {"QUIT", "", false, false, "socket closed while reading reply", ZotErrNetwork, "QUIT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " " + c.reply);
        FakeSmtpServer fake;
        // Has to come before Start, because the server thread reads the map from then on.
        fake.replies[c.verb] = c.reply;
        fake.Start();
        CZotSmtpServer settings = fake.Settings();
        if (c.login) {
            settings.m_sUser = u"me";
            settings.m_sPassword = u"secret";
            settings.m_bAllowPlainTextAuth = true;
        }
        settings.m_bStartTls = c.startTls;
        ZotTermErr err;
        CStringW text;
        const bool ok = Send(settings, "to@example.org", "body", "s", {}, err, text);
        fake.Stop();
        EXPECT_FALSE(ok);
        EXPECT_EQ(U8(text), c.error);
        EXPECT_EQ(err, c.kind);
        // Reduced to the verb, since the arguments vary from row to row. The list is empty in the
        // GREETING rows, where the client must leave without sending anything.
        std::string last = fake.commands.empty() ? "" : fake.commands.back();
        last = last.substr(0, last.find(' '));
        if (std::string(c.verb) == "USER" || std::string(c.verb) == "PASS")
            last = c.verb; // the name and password lines are base64 text
        EXPECT_EQ(last, c.lastCommand);
        // The QUIT row is left out because there QUIT itself is the failing step; in the other
        // rows the client must drop the connection without it.
        if (std::string(c.verb) != "QUIT") {
            EXPECT_TRUE(fake.commands.empty() || fake.commands.back() != "QUIT");
        }
    }
}

class ZotSmtpAttachments : public kvtest::ScratchDirTest
{
};

TEST_F(ZotSmtpAttachments, SendsPartsWithQuotedPrintableFiles)
{
    // Holds what quoted-printable has to treat specially: "=", a tab, a byte that is not valid
    // UTF-8, each kind of line end, a leading dot, a line over the length limit and a blank before
    // a line end.
    WriteFile("run.log", std::string("a=b\tc\xE9\r\nline\nlone\rcr\n.dot\n") + std::string(100, 'x') + " \n");
    WriteFile("empty.txt", "");
    WriteFile("end blank", "tail \r\nmore ");
    ZOT::CZotArray<CStringW> files;
    files.Add(WPath("run.log"));
    files.Add(WPath("empty.txt"));
    files.Add(WPath("end blank"));

    FakeSmtpServer fake;
    fake.Start();
    ZotTermErr err;
    CStringW text;
    const bool ok = Send(fake.Settings(), "to@example.org", "See attached.\n.\n", "logs", files, err, text);
    fake.Stop();
    ASSERT_TRUE(ok) << U8(text);

    const auto headers = HeaderLines(fake.data);
    const std::string type = HeaderValue(headers, "Content-type");
    ASSERT_EQ(type.rfind("multipart/mixed; boundary=\"", 0), 0u) << type;
    // The prefix up to and including the opening quote has 27 characters, and the closing quote
    // makes 28 to take off the size. What remains is the boundary, which is new for every message
    // and therefore has to be read back.
    const std::string b = type.substr(27, type.size() - 28);
    EXPECT_EQ(HeaderValue(headers, "MIME-Version"), "1.0");

    const std::string part = "content-disposition: attachment; filename=";
    const std::string qp = "Content-Type: text/plain; charset=UTF-8\r\n"
                           "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    // The body keeps its own final line end and the part adds another, hence the empty line before
    // the next boundary. The 100 letters split into 75 plus a soft break "=", which fills a line
    // of 76, and the remaining 25. An empty file contributes only the line end that closes its
    // part.
    const std::string expected =
        "--" + b + "\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nSee attached.\r\n..\r\n\r\n" +
        // "=", tab and 0xE9 encoded; the CR LF pair stays a line break; a lone
        // LF or CR is encoded, an encoded LF ends the line; long lines get
        // soft breaks; the line beginning with "." is doubled on the wire.
        "--" + b + "\r\n" + part + "\"run.log\"\r\n" + qp + "a=3Db=09c=E9\r\nline=0A=\r\nlone=0Dcr=0A=\r\n..dot=0A=\r\n" +
        std::string(75, 'x') + "=\r\n" + std::string(25, 'x') + " =0A=\r\n\r\n" +
        "--" + b + "\r\n" + part + "\"empty.txt\"\r\n" + qp + "\r\n" +
        // A blank at the very end is encoded.
        "--" + b + "\r\n" + part + "\"end blank\"\r\n" + qp + "tail=20\r\nmore=20\r\n" +
        "--" + b + "--\r\n.\r\n";
    EXPECT_EQ(AfterHeader(fake.data), expected);
}

// The server stores data only once the closing dot line has arrived. An empty recording therefore
// shows that a missing file does not lead to a shortened message being delivered.
TEST_F(ZotSmtpAttachments, UnreadableAttachmentFailsWithTheFileError)
{
    ZOT::CZotArray<CStringW> files;
    files.Add(WPath("missing.log"));
    FakeSmtpServer fake;
    fake.Start();
    ZotTermErr err;
    CStringW text;
    const bool ok = Send(fake.Settings(), "to@example.org", "b", "s", files, err, text);
    fake.Stop();
    EXPECT_FALSE(ok);
    EXPECT_EQ(U8(text).rfind("Cannot open file '" + Path("missing.log") + "' for read: ", 0), 0u) << U8(text);
    EXPECT_EQ(err, ZotErrNotFound);
    EXPECT_TRUE(fake.data.empty()) << "the message must not be completed";
    EXPECT_NE(fake.commands.back(), "QUIT");
}

// A quote in the name would end the quoted value early and a line feed would begin a new header
// line. Both are replaced by "_", so a"b, line feed, c.txt arrives as a_b_c.txt.
TEST_F(ZotSmtpAttachments, FileNameCannotBreakTheHeaderLine)
{
    WriteFile("a\"b\nc.txt", "x");
    ZOT::CZotArray<CStringW> files;
    files.Add(WPath("a\"b\nc.txt"));
    FakeSmtpServer fake;
    fake.Start();
    ZotTermErr err;
    CStringW text;
    const bool ok = Send(fake.Settings(), "to@example.org", "b", "s", files, err, text);
    fake.Stop();
    ASSERT_TRUE(ok) << U8(text);
    EXPECT_NE(fake.data.find("content-disposition: attachment; filename=\"a_b_c.txt\"\r\n"), std::string::npos);
}

// ---- a real SMTP server --------------------------------------------------------------

namespace {

// A test CA and a certificate for 127.0.0.1 in "$1"; a second, untrusted CA
// signs "rogue.pem" for the same address. "$2" is openssl.
const char kPkiScript[] = R"sh(
set -e
cd "$1"
O="$2"
exec 2>pki.log
for ca in ca rogueca; do
  "$O" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out $ca.key
  "$O" req -x509 -new -key $ca.key -subj "/CN=Kelvanor SMTP Test $ca" -days 3650 -out $ca.pem \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
done
printf 'basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n' >leaf.ext
for leaf in leaf:ca rogue:rogueca; do
  name=${leaf%%:*}; ca=${leaf##*:}
  "$O" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out $name.key
  "$O" req -new -key $name.key -subj "/CN=127.0.0.1" -out $name.csr
  "$O" x509 -req -in $name.csr -CA $ca.pem -CAkey $ca.key -set_serial 2525 -days 30 -extfile leaf.ext \
      -out $name.pem
done
)sh";

// An absolute path, so that the interpreter SetUp checks for aiosmtpd is the same one that later
// runs the peer scripts.
const char kSystemPython[] = "/usr/bin/python3";

// Facts of a received message as python's email package reads them.
const char kParseScript[] = R"py(
import base64, email, sys
msg = email.message_from_bytes(sys.stdin.buffer.read())
out = sys.stdout.buffer
raw = dict(msg.raw_items())  # 8-bit header bytes come back as they were sent
for name in ("From", "To", "Subject", "MIME-Version"):
    out.write(b"H %s=%s\n" % (name.encode(), str(raw.get(name)).encode("utf-8", "surrogateescape")))
out.flush()
print("multipart=%d" % msg.is_multipart())
for part in msg.walk():
    if part.is_multipart():
        continue
    data = part.get_payload(decode=True)
    print("P %s|%s|%s|%s" % (part.get_content_type(), part.get_filename(),
                             part.get("Content-Transfer-Encoding"), base64.b64encode(data).decode()))
)py";

} // namespace

// Fixture for delivery to a server in a process of its own. The TLS modes need MakePki before
// StartServer, as that creates the certificate files named on the command line. The relay needs
// StartServer first, because it is given m_port. Results come back as files in the scratch
// directory.
class ZotSmtpRealServer : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        kvtest::ScratchDirTest::SetUp();
        std::string out;
        // Importing the module is the test for its presence. GTEST_SKIP returns from SetUp and
        // keeps the test body from running, so a machine without the package reports a skip and
        // not a failure.
        if (kvtest::RunPeer({kSystemPython, "-c", "import aiosmtpd"}, "", out) != 0)
            GTEST_SKIP() << "peer 'python3-aiosmtpd' is not installed for " << kSystemPython;
        std::filesystem::create_directory(Path("mail"));
    }

    ::testing::AssertionResult MakePki()
    {
        const std::string openssl = kvtest::FindPeer("openssl");
        if (openssl.empty())
            return ::testing::AssertionFailure() << "openssl is not installed";
        std::string out;
        // The word "sh" after the script becomes $0, which makes m_root $1 and the openssl path
        // $2. The script sends its error output to pki.log, hence the file quoted on failure.
        if (kvtest::RunPeer({"/bin/sh", "-c", kPkiScript, "sh", m_root, openssl}, "", out) != 0)
            return ::testing::AssertionFailure() << "cannot make the test certificates: " << ReadFile("pki.log");
        ZotTermErr err;
        CStringW text;
        // Only ca.pem becomes a trusted root. The other CA is left out, and that is what makes
        // "rogue" certificates fail in ServerCertificateIsChecked.
        if (!OpenSSL_AddTestRootCertificates(WPath("ca.pem"), err, text))
            return ::testing::AssertionFailure() << U8(text);
        return ::testing::AssertionSuccess();
    }

    /** Starts the server; it is killed when the test ends. */
    ::testing::AssertionResult StartServer(const std::string& mode, const std::string& cert = "leaf")
    {
        return LaunchOnFreePort(
            [&](int port) {
                return std::vector<std::string>{kSystemPython,   kvtest::DataDir() + "/smtp/smtp_peer.py",
                                                "--port",        std::to_string(port),
                                                "--mode",        mode,
                                                "--cert",        Path(cert + ".pem"),
                                                "--key",         Path(cert + ".key"),
                                                "--user",        "runner",
                                                "--password",    "s3cret \xC3\xA9",
                                                "--out",         Path("mail"),
                                                "--log",         Path("server.log")};
            },
            m_port, "server.log", m_server);
    }

    /** Starts tests/data/smtp/starttls_inject.py in front of the server;
     *  it is killed when the test ends. */
    ::testing::AssertionResult StartInjectingRelay(int& relayPort)
    {
        return LaunchOnFreePort(
            [&](int port) {
                return std::vector<std::string>{kSystemPython, kvtest::DataDir() + "/smtp/starttls_inject.py",
                                                std::to_string(port), std::to_string(m_port), Path("relay.log")};
            },
            relayPort, "relay.log", m_relay);
    }

    /** Launches the peer on a port that was free a moment ago; another test
     *  may take that port before the peer binds it, so a peer that ends for
     *  that reason is started again on another. */
    ::testing::AssertionResult LaunchOnFreePort(const std::function<std::vector<std::string>(int)>& argv, int& port,
                                                const std::string& log, platform::ChildProcess& child)
    {
        ::testing::AssertionResult result = ::testing::AssertionFailure();
        // Tries at most five ports. Success or a failure for another reason ends the loop at once;
        // after the fifth collision the last failure is returned with its log.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = FreePort();
            // Launch judges the peer by this log, so a "listening" or "address already in use"
            // left by an earlier start must not be there.
            std::filesystem::remove(Path(log));
            result = Launch(argv(port), port, log, child);
            if (result || ReadFile(log).find("address already in use") == std::string::npos)
                break;
        }
        return result;
    }

    /** Runs argv as child and waits until it wrote "listening" to log and
     *  port accepts connections. */
    ::testing::AssertionResult Launch(std::vector<std::string> argv, int port, const std::string& log,
                                      platform::ChildProcess& child)
    {
        platform::SpawnOptions options;
        options.argv = std::move(argv);
        options.stdoutMode = platform::StreamMode::Null;
        options.stderrMode = platform::StreamMode::Null;
        std::string error;
        if (!platform::Spawn(options, child, error))
            return ::testing::AssertionFailure() << error;
        // Up to 300 rounds of 50 ms, so a peer gets about 15 seconds to come up.
        for (int i = 0; i < 300; ++i) {
            // Both signs are required. The port alone could be answered by another process that
            // took it in the meantime; the log line comes from this peer.
            if (ReadFile(log).find("listening") != std::string::npos && Listening(port))
                return ::testing::AssertionSuccess();
            platform::ExitStatus status;
            // Serves as the pause between rounds and as a check on the child: timedOut means it is
            // still running, while any other result means it has ended and waiting longer is
            // pointless.
            if (!child.WaitFor(std::chrono::milliseconds(50), false, status, error) || !status.timedOut)
                return ::testing::AssertionFailure() << options.argv[1] << " ended: " << ReadFile(log);
        }
        return ::testing::AssertionFailure() << options.argv[1] << " does not listen: " << ReadFile(log);
    }

    // Always fills in the login, so a test on an unencrypted connection has to clear m_sUser, or
    // the client refuses to send.
    CZotSmtpServer Settings(bool implicitTls, bool startTls) const
    {
        CZotSmtpServer s;
        s.m_sHost = u"127.0.0.1";
        s.m_nPort = m_port;
        s.m_bImplicitTls = implicitTls;
        s.m_bStartTls = startTls;
        s.m_sUser = u"runner";
        s.m_sPassword = u"s3cret \u00E9"; // the server compares the UTF-8 form
        s.m_sSender = u"Job Runner <runner@example.org>";
        return s;
    }

    /** The python email package's reading of the received message N. */
    std::vector<std::string> Parsed(int n)
    {
        std::string out;
        // The message goes to the script on standard input. EXPECT is used because ASSERT needs a
        // function returning void; after a failure the lines simply will not match.
        EXPECT_EQ(kvtest::RunPython(kParseScript, ReadFile("mail/msg" + std::to_string(n) + ".eml"), out), 0);
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // What the peer noted about delivery number n: addresses, login and TLS state. Tests also
    // check that msg1.json does not exist to show that nothing was accepted.
    std::string Envelope(int n) { return ReadFile("mail/msg" + std::to_string(n) + ".json"); }

    // The same encoding that the parse script prints, so content with line breaks or arbitrary
    // bytes compares as a single line.
    static std::string B64(const std::string& bytes) { return Bytes(ZotBase64Encode(A(bytes), false)); }

    int m_port = 0;
    platform::ChildProcess m_server; // killed and reaped with the fixture
    platform::ChildProcess m_relay;  // likewise
};

TEST_F(ZotSmtpRealServer, DeliversPlainMailWithAttachments)
{
    ASSERT_TRUE(StartServer("plain"));
    // Mixes a dot line, text that already looks encoded ("=3D"), blanks, a control byte, a lone
    // CR, a line of 300 characters and a final blank. The attachment must come back byte for byte.
    const std::string log = "started\n.\n=3D \t tab\xE9\x01\rlone CR\n" + std::string(300, 'y') + "\nend ";
    WriteFile("job.log", log);
    ZOT::CZotArray<CStringW> files;
    files.Add(WPath("job.log"));
    CZotSmtpServer settings = Settings(false, false);
    settings.m_sUser.Empty(); // no login on a plain connection

    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Send(settings, "ops@example.org; audit@example.org", "Run finished.\n.\nBye\n",
                     "Job \xC3\xA9 report", files, err, text))
        << U8(text) << ReadFile("server.log");

    const std::string envelope = Envelope(1);
    EXPECT_NE(envelope.find("\"mail_from\": \"runner@example.org\""), std::string::npos) << envelope;
    EXPECT_NE(envelope.find("[\"ops@example.org\", \"audit@example.org\"]"), std::string::npos) << envelope;
    // The body arrives with CR LF line ends and its dot line single again, since the server
    // removes the doubling. The attachment is compared with the original log: its line feeds were
    // encoded and thus escape the conversion.
    const std::vector<std::string> expected = {
        "H From=\"Job Runner\" <runner@example.org>",
        "H To=<ops@example.org>, <audit@example.org>",
        "H Subject=Job \xC3\xA9 report",
        "H MIME-Version=1.0",
        "multipart=1",
        "P text/plain|None|None|" + B64("Run finished.\r\n.\r\nBye\r\n"),
        "P text/plain|job.log|quoted-printable|" + B64(log),
    };
    EXPECT_EQ(Parsed(1), expected);
}

// The peer's own record must show both TLS and the login name, so a mail that slipped through
// before the upgrade would not pass. The CR LF in the expected body is the line end that the
// client adds.
TEST_F(ZotSmtpRealServer, LogsInAfterStartTls)
{
    ASSERT_TRUE(MakePki());
    ASSERT_TRUE(StartServer("starttls"));
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Send(Settings(false, true), "ops@example.org", "over STARTTLS", "tls", {}, err, text))
        << U8(text) << ReadFile("server.log");
    const std::string envelope = Envelope(1);
    EXPECT_NE(envelope.find("\"tls\": true"), std::string::npos) << envelope;
    EXPECT_NE(envelope.find("\"login\": \"runner\""), std::string::npos) << envelope;
    const std::vector<std::string> expected = {
        "H From=\"Job Runner\" <runner@example.org>", "H To=<ops@example.org>", "H Subject=tls",
        "H MIME-Version=1.0", "multipart=0", "P text/plain|None|None|" + B64("over STARTTLS\r\n"),
    };
    EXPECT_EQ(Parsed(1), expected);
}

TEST_F(ZotSmtpRealServer, RepliesInjectedBeforeStartTlsAreNotTakenForTheServers)
{
    // On the path to the real server, replies are appended in clear text to
    // its 220 answer to STARTTLS: read after the handshake, they would log in
    // and "deliver" a mail that the server refused (the password is wrong).
    ASSERT_TRUE(MakePki());
    ASSERT_TRUE(StartServer("starttls"));
    int relayPort = 0;
    ASSERT_TRUE(StartInjectingRelay(relayPort));
    CZotSmtpServer settings = Settings(false, true);
    settings.m_nPort = relayPort;
    settings.m_sPassword = u"wrong";
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(Send(settings, "ops@example.org", "b", "s", {}, err, text));
    // The error kind tells the two possible endings apart: a wrong password alone would give
    // ZotErrAuth, as in WrongPasswordIsRefused, so ZotErrGeneral shows that the exchange stopped
    // before the login.
    EXPECT_EQ(err, ZotErrGeneral) << U8(text);
    EXPECT_NE(U8(text).find("received in the clear before the handshake"), std::string::npos) << U8(text);
    EXPECT_FALSE(std::filesystem::exists(Path("mail/msg1.json")));

    // Through the same relay the right password still cannot pass: the
    // forged replies come whatever the client sends.
    settings.m_sPassword = u"s3cret \u00E9";
    EXPECT_FALSE(Send(settings, "ops@example.org", "b", "s", {}, err, text));
    EXPECT_EQ(err, ZotErrGeneral) << U8(text);
}

// Here TLS starts with the connection itself and no STARTTLS command is involved. The envelope
// must show the same two facts as after STARTTLS.
TEST_F(ZotSmtpRealServer, LogsInOverImplicitTls)
{
    ASSERT_TRUE(MakePki());
    ASSERT_TRUE(StartServer("tls"));
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Send(Settings(true, false), "ops@example.org", "over TLS", "tls", {}, err, text))
        << U8(text) << ReadFile("server.log");
    const std::string envelope = Envelope(1);
    EXPECT_NE(envelope.find("\"tls\": true"), std::string::npos) << envelope;
    EXPECT_NE(envelope.find("\"login\": \"runner\""), std::string::npos) << envelope;
}

TEST_F(ZotSmtpRealServer, WrongPasswordIsRefused)
{
    ASSERT_TRUE(MakePki());
    ASSERT_TRUE(StartServer("tls"));
    CZotSmtpServer settings = Settings(true, false);
    settings.m_sPassword = u"wrong";
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(Send(settings, "ops@example.org", "b", "s", {}, err, text));
    // Only the prefix is the client's own; the text behind it comes from the server and is not
    // compared.
    EXPECT_EQ(U8(text).rfind("not authenticated: ", 0), 0u) << U8(text);
    EXPECT_EQ(err, ZotErrAuth);
    EXPECT_FALSE(std::filesystem::exists(Path("mail/msg1.json")));
}

TEST_F(ZotSmtpRealServer, ServerCertificateIsChecked)
{
    ASSERT_TRUE(MakePki());
    struct Case { const char* what; const char* mode; const char* cert; const char16_t* host; };
    // The first two rows present a certificate signed by the CA that was not added as a root, once
    // for each way of starting TLS. The third uses the trusted one but connects by the name
    // localhost, while the certificate lists only the address 127.0.0.1.
    const Case cases[] = {
        {"untrusted CA, implicit TLS", "tls", "rogue", u"127.0.0.1"},
        {"untrusted CA, STARTTLS", "starttls", "rogue", u"127.0.0.1"},
        {"name not in certificate", "tls", "leaf", u"localhost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each row an empty process object, as StartServer launches a new peer into m_server
        // with the mode and certificate of that row.
        m_server = platform::ChildProcess();
        ASSERT_TRUE(StartServer(c.mode, c.cert));
        CZotSmtpServer settings = Settings(std::string(c.mode) == "tls", std::string(c.mode) == "starttls");
        settings.m_sHost = c.host;
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(Send(settings, "ops@example.org", "b", "s", {}, err, text));
        EXPECT_EQ(err, ZotErrAuth) << U8(text);
        // The reason must be reported in some form, but its wording is left open; the kind
        // ZotErrAuth above is what callers can rely on.
        EXPECT_FALSE(text.IsEmpty());
        EXPECT_FALSE(std::filesystem::exists(Path("mail/msg1.json")));
    }
}
