// The HTTP client against a scripted python3 server on 127.0.0.1
// (tests/data/http/scripted_server.py): exact request bytes against golden
// files, response limits, statuses, authentication rounds, redirects,
// proxies and tunnels.

#include "zot-http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-http_test.h"
#include "zot-ssl.h"

extern char** environ;

using namespace kvhttp;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/** A request with its varying parts (date, system version) replaced. */
std::string Normalised(std::string request)
{
    request = std::regex_replace(request, std::regex("\r\nDate: [^\r]*GMT\r\n"), "\r\nDate: <date>\r\n");
    request = std::regex_replace(request, std::regex("User-Agent: ZotSocket/9\\.9\\.16\\.0 \\([^\r]*\\)\r\n"),
                                 "User-Agent: ZotSocket/9.9.16.0 (<os>)\r\n");
    return request;
}

/** The scripted server, with a TLS port when certificates could be made. */
class ScriptedServer
{
public:
    ScriptedServer(const std::string& python, const std::string& certDir)
    {
        int inPipe[2], outPipe[2];
        if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0)
            return;
        const std::string script = kvtest::DataDir() + "/http/scripted_server.py";
        const std::string cert = certDir + "/leaf.pem", key = certDir + "/leaf.key";
        std::vector<char*> args = {const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str())};
        if (!certDir.empty()) {
            args.push_back(const_cast<char*>(cert.c_str()));
            args.push_back(const_cast<char*>(key.c_str()));
        }
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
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
        std::istringstream in(line);
        in >> m_port >> m_tlsPort;
    }
    ~ScriptedServer()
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
    int m_port = 0;
    int m_tlsPort = 0;

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
};

class ZotHttpPeer : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string python = kvtest::FindPeer("python3");
        if (python.empty())
            return;
        std::string certDir;
        const std::string openssl = kvtest::FindPeer("openssl");
        char pattern[] = "/tmp/kv-http-XXXXXX";
        if (!openssl.empty() && mkdtemp(pattern)) {
            s_certDir = pattern;
            std::string out;
            if (kvtest::RunPeer({"/bin/sh", "-c", kPkiScript, "sh", s_certDir, openssl}, "", out) == 0) {
                certDir = s_certDir;
                ZotTermErr err;
                CStringW text;
                OpenSSL_AddTestRootCertificates(Wide(s_certDir + "/ca.pem"), err, text);
            }
        }
        s_server = new ScriptedServer(python, certDir);
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        if (!s_certDir.empty())
            std::filesystem::remove_all(s_certDir);
    }
    void SetUp() override
    {
        KV_REQUIRE_PEER(python, "python3");
        ASSERT_NE(s_server, nullptr);
        ASSERT_NE(s_server->m_port, 0) << "the scripted server did not start";
    }

    static std::string Url(const std::string& path, const char* host = "127.0.0.1")
    {
        return "http://" + std::string(host) + ":" + std::to_string(s_server->m_port) + path;
    }
    static std::string TlsUrl(const std::string& path)
    {
        return "https://127.0.0.1:" + std::to_string(s_server->m_tlsPort) + path;
    }

    /** Opens conn on the server's address of path and runs a GET. */
    bool Get(ZotHttpConnection& conn, ZotHttpTxn& txn, const std::string& url, ZotTermErr& err, CStringW& text,
             ICopyProgress* progress = nullptr)
    {
        ZotHttpConnectoid record;
        record.m_sUrl = Wide(url);
        record.m_sUser = u"joe";
        record.m_sPassword = u"secret";
        record.m_bCookies = true;
        if (txn.m_sMethodA.IsEmpty())
            txn.m_sMethodA = "GET";
        if (!ZotHttpOpenConn(record, conn, txn, progress, err, text))
            return false;
        return txn.SendReceiveTxn(conn, err, text);
    }
    /** A further GET of path on an open connection. */
    static bool Again(ZotHttpConnection& conn, ZotHttpTxn& txn, const char* path, ZotTermErr& err, CStringW& text)
    {
        txn.m_sPathA = path;
        return txn.SendReceiveTxn(conn, err, text);
    }
    static std::string Events()
    {
        ZotHttpTxn txn;
        txn.m_sMethodA = "GET";
        ZotHttpConnectoid record;
        record.m_sUrl = Wide(Url("/_events"));
        ZotTermErr err;
        CStringW text;
        DoZotHttpTxnAndClose(txn, record, nullptr, err, text);
        return Bytes(txn.m_sRecvBodyA);
    }
    static int Count(const std::string& path)
    {
        ZotHttpTxn txn;
        txn.m_sMethodA = "GET";
        ZotHttpConnectoid record;
        record.m_sUrl = Wide(Url("/_count" + path));
        ZotTermErr err;
        CStringW text;
        DoZotHttpTxnAndClose(txn, record, nullptr, err, text);
        return std::atoi(txn.m_sRecvBodyA.GetString());
    }

    static ScriptedServer* s_server;
    static std::string s_certDir;
};
ScriptedServer* ZotHttpPeer::s_server = nullptr;
std::string ZotHttpPeer::s_certDir;

} // namespace

// ---- records and pure helpers ----------------------------------------------------------

TEST(ZotHttpRecords, Defaults)
{
    ZotHttpConnectoid record;
    EXPECT_EQ(record.m_nSslMode, 48u);
    EXPECT_TRUE(record.m_bUseProxy);
    EXPECT_EQ(record.m_nSendTimeout, 90);
    EXPECT_EQ(record.m_nRecvTimeout, 90);
    EXPECT_EQ(record.m_nConnectTimeout, 0);
    EXPECT_FALSE(record.m_bTunnelAlways || record.m_bUseWinInet || record.m_bCookies);

    ZotHttpTxn txn;
    EXPECT_TRUE(txn.m_bStdHeaders && txn.m_bCheckStatus && txn.m_bFollow && txn.m_bReadToEnd);
    EXPECT_EQ(txn.m_nBodyType, 0);
    EXPECT_TRUE(txn.m_sBodyA.IsEmpty());

    CZotProxyInfo proxy;
    EXPECT_TRUE(proxy.m_bSystem);
    EXPECT_FALSE(proxy.m_bManual);
    EXPECT_TRUE(proxy.m_sHostA.IsEmpty() && proxy.m_sUserA.IsEmpty());
    EXPECT_TRUE(g_sCookieStorageFolder.IsEmpty());

    ZotAddHeaderValue("Server", "kv", txn.m_headers);
    EXPECT_EQ(txn.GetRecvHeader("server"), "kv");
    EXPECT_EQ(txn.GetRecvHeader("Server"), "");
}

TEST(ZotHttpRecords, HeaderValuesJoinUnderTheFirstName)
{
    CZotHttpHeaders headers;
    ZotAddHeaderValue("X-Dup", "one", headers);
    ZotAddHeaderValue("x-DUP", "two", headers);
    const auto* pair = headers.Lookup(CStringA("x-dup"));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->m_value.m_sNameA, "X-Dup");
    EXPECT_EQ(pair->m_value.m_sValueA, "one; two");
}

TEST(ZotHttpSend, LengthTextsAndReplacement)
{
    EXPECT_EQ(ZotHttpLengthStr(-1), "[unknown]");
    EXPECT_EQ(ZotHttpLengthStr(-2), "[chunked]");
    EXPECT_EQ(ZotHttpLengthStr(0), "0");
    EXPECT_EQ(ZotHttpLengthStr(5000000000LL), "5000000000");

    struct Case
    {
        const char* text;
        const char* from;
        const char* to;
        bool ok;
        const char* result;
    };
    const Case cases[] = {
        {"a: 1\r\nkey: s\r\nb", "key: ", "\r\n", true, "a: 1\r\nX\r\nb"},
        {"key: s", "key: ", "\r\n", false, "key: s"},
        {"a\r\nkey: s", "key: ", "\r\n", false, "a\r\nkey: s"},
        {"none", "key: ", "\r\n", false, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CStringA text(c.text);
        EXPECT_EQ(StrReplaceFromToA(text, c.from, c.to, "X"), c.ok);
        EXPECT_EQ(text, c.result);
    }

    CStringA block;
    ZotHttpAddHeaderStr(block, "X-A", "1");
    ZotHttpAddHeaderStr(block, "X-B", "");
    ZotHttpAddHeaderStr(block, "", "2");
    EXPECT_EQ(block, "X-A: 1\r\n");
}

TEST(ZotHttpSend, LogFormMasksSecrets)
{
    CStringA logText, lengthText;
    ZotFormatOutHttpHeadersForLogging("Authorization: Basic c2VjcmV0\r\nTicket: t-secret\r\nX-Ok: Yes\r\n", -2,
                                      logText, lengthText);
    EXPECT_EQ(logText, "auth: ...|ticket: ...|x-ok: yes|");
    EXPECT_EQ(lengthText, "[chunked]");

    CZotHttpHeaders headers;
    ZotAddHeaderValue("Authorization", "Basic c2VjcmV0", headers);
    ZotAddHeaderValue("WWW-Authenticate", "Digest nonce=\"n-secret\"", headers);
    ZotAddHeaderValue("Date", "today", headers);
    ZotAddHeaderValue("X-Ok", "yes", headers);
    CStringA in;
    ZotFormatInHttpHeadersForLogging(headers, in);
    const std::string text = Bytes(in);
    EXPECT_NE(text.find("auth=...|"), std::string::npos);
    EXPECT_NE(text.find("x-ok=yes|"), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.find("today"), std::string::npos);
}

TEST(ZotHttpRecv, ChunkSizeLines)
{
    struct Case
    {
        const char* line;
        bool ok;
        int64_t length;
    };
    const Case cases[] = {
        {"1a", true, 26},          {"1A", true, 26},   {"1A ", true, 26},     {"1a\t", true, 26},
        {"", true, 0},             {"0", true, 0},     {"5;ext=1", true, 5},  {"5 ;a=\"b\"", true, 5},
        {"0;last", true, 0},       {"5x", false, 0},   {";5", false, 0},
        {"7fffffffffffffff", true, INT64_MAX},         {"8000000000000000", false, 0},
        {"10000000000000000", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        int64_t length = -1;
        ZotTermErr err;
        CStringW text;
        EXPECT_EQ(XwGetChunkLength(c.line, length, err, text), c.ok);
        if (c.ok) {
            EXPECT_EQ(length, c.length);
        } else {
            EXPECT_EQ(err, ZotErrProtocol);
            EXPECT_EQ(U8(text), std::string("bad chunk length: ") + c.line);
        }
    }
}

// ---- exact request bytes -------------------------------------------------------------------

TEST_F(ZotHttpPeer, StandardRequestMatchesGolden)
{
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    txn.m_sHeadersA = "X-Kv: 1\r\n";
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Get(conn, txn, Url("/echo/std"), err, text)) << U8(text);
    EXPECT_EQ(Normalised(Bytes(txn.m_sRecvBodyA)), ReadFile(kvtest::DataDir() + "/http/get-std.req"));
    EXPECT_EQ(txn.m_sServerA, "ZotSocket/1.2.3.4 test");
    EXPECT_EQ(txn.m_serverVer.a, 1);
    EXPECT_EQ(txn.m_serverVer.d, 4);

    // The caller's own Host (by a name ending in Host), User-Agent and Date
    // lines stand instead of the defaults.
    txn.m_sHeadersA = "X-Forwarded-Host: front.example\r\nUser-Agent: Kv-Test/1\r\n"
                      "Date: Mon, 01 Jan 2024 00:00:00 GMT\r\n";
    ASSERT_TRUE(Again(conn, txn, "/echo/own", err, text)) << U8(text);
    EXPECT_EQ(Bytes(txn.m_sRecvBodyA), ReadFile(kvtest::DataDir() + "/http/own-host-agent.req"));
}

TEST_F(ZotHttpPeer, HeaderOrderWithAuthorizationAndCookie)
{
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Get(conn, txn, Url("/setcookie"), err, text)) << U8(text);
    ASSERT_TRUE(Again(conn, txn, "/basic", err, text)) << U8(text);
    ASSERT_EQ(conn.m_nAuthState, 1);
    txn.m_sMethodA = "PUT";
    txn.m_sHeadersA = "X-First: 1\r\nX-Second: 2\r\n";
    txn.m_sBodyA = "body";
    ASSERT_TRUE(Again(conn, txn, "/echo/order", err, text)) << U8(text);
    EXPECT_EQ(Normalised(Bytes(txn.m_sRecvBodyA)), ReadFile(kvtest::DataDir() + "/http/order.req"));
}

TEST_F(ZotHttpPeer, ChunkedUploadMatchesGoldenAndKeepsTheConnectionInStep)
{
    ZotHttpConnectoid record;
    record.m_sUrl = Wide(Url("/echo/up"));
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(ZotHttpOpenConn(record, conn, txn, nullptr, err, text)) << U8(text);
    txn.m_sMethodA = "POST";
    txn.m_sHeadersA = "X-Kind: upload\r\n";
    txn.m_bStdHeaders = false;
    txn.m_nBodyType = 2;
    txn.m_nBodyLen = -2;
    ZotHttpRequest req;
    ASSERT_TRUE(ZotHttpSendReceive(conn, req, txn, err, text)) << U8(text);
    ASSERT_TRUE(ZotHttpSendBodyStr(conn, req, txn, "hello", err, text)) << U8(text);
    ASSERT_TRUE(ZotHttpSendBodyStr(conn, req, txn, "abc", err, text)) << U8(text);
    EXPECT_EQ(txn.m_nBodySent, 8);
    ASSERT_TRUE(ZotHttpRecvHeaderSmallBody(conn, req, txn, err, text)) << U8(text);
    EXPECT_EQ(Bytes(txn.m_sRecvBodyA), ReadFile(kvtest::DataDir() + "/http/post-chunked.req"));

    // The next request on the same connection is read as a request, with no
    // stray line before it.
    txn.m_sMethodA = "GET";
    txn.m_nBodyType = 0;
    ASSERT_TRUE(Again(conn, txn, "/echo/next", err, text)) << U8(text);
    EXPECT_EQ(Events(), "");

    // A reused transaction counts the next streamed body from zero.
    txn.m_sMethodA = "POST";
    txn.m_nBodyType = 2;
    txn.m_nBodyLen = -2;
    txn.m_sPathA = "/echo/up";
    ASSERT_TRUE(ZotHttpSendReceive(conn, req, txn, err, text)) << U8(text);
    ASSERT_TRUE(ZotHttpSendBodyStr(conn, req, txn, "xy", err, text)) << U8(text);
    EXPECT_EQ(txn.m_nBodySent, 2);
    ASSERT_TRUE(ZotHttpRecvHeaderSmallBody(conn, req, txn, err, text)) << U8(text);
}

TEST_F(ZotHttpPeer, FileBodyAndBadBodies)
{
    char pattern[] = "/tmp/kv-http-body-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    struct Remove
    {
        const char* dir;
        ~Remove() { std::filesystem::remove_all(dir); }
    } remove{pattern};
    const std::string path = std::string(pattern) + "/body.bin";
    std::string content(70000, 'x');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char('a' + i % 26);
    std::ofstream(path, std::ios::binary) << content;

    ZotHttpConnectoid record;
    record.m_sUrl = Wide(Url("/echo/file"));
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(ZotHttpOpenConn(record, conn, txn, nullptr, err, text)) << U8(text);
    txn.m_sMethodA = "PUT";
    txn.m_bStdHeaders = false;
    txn.m_nBodyType = 2;
    txn.m_nBodyLen = int64_t(content.size());
    ZotHttpRequest req;
    ASSERT_TRUE(ZotHttpSendReceive(conn, req, txn, err, text)) << U8(text);
    ASSERT_TRUE(ZotHttpSendBodyFile(conn, req, txn, Wide(path), err, text)) << U8(text);
    ASSERT_TRUE(ZotHttpRecvHeaderSmallBody(conn, req, txn, err, text)) << U8(text);
    const std::string echoed = Bytes(txn.m_sRecvBodyA);
    ASSERT_GE(echoed.size(), content.size());
    EXPECT_EQ(echoed.substr(echoed.size() - content.size()), content);

    struct Case
    {
        int32_t type;
        int64_t length;
        const char* message;
    };
    const Case cases[] = {{3, 0, "bad type of body upload"},
                          {1, -2, "bad send body length"},
                          {1, 5000000000LL, "bad send body length"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ZotHttpTxn bad;
        bad.m_sMethodA = "PUT";
        bad.m_nBodyType = c.type;
        bad.m_nBodyLen = c.length;
        bad.m_pBody = reinterpret_cast<const uint8_t*>("x");
        EXPECT_FALSE(Again(conn, bad, "/echo/bad", err, text));
        EXPECT_EQ(err, ZotErrGeneral);
        EXPECT_EQ(U8(text), c.message);
    }
}

TEST_F(ZotHttpPeer, ProxyAbsoluteFormWithBasicProxyAuthentication)
{
    ProxyScope proxy;
    proxy.Manual("127.0.0.1", s_server->m_port, "pxuser", "pxpass");
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    txn.m_bStdHeaders = false;
    ZotTermErr err;
    CStringW text;
    LogProgress log;
    ASSERT_TRUE(Get(conn, txn, "http://example.invalid:81/proxied?q=1", err, text, &log)) << U8(text);
    EXPECT_EQ(Bytes(txn.m_sRecvBodyA), ReadFile(kvtest::DataDir() + "/http/proxy-absolute.req"));
    EXPECT_EQ(conn.m_nProxyAuthState, 1);
    EXPECT_TRUE(log.Has(2, "Using proxy 127.0.0.1:"));
    for (const auto& line : log.m_lines)
        EXPECT_EQ(line.second.find("cHh1c2VyOnB4cGFzcw"), std::string::npos) << line.second;
}

// ---- responses -------------------------------------------------------------------------------

TEST_F(ZotHttpPeer, ResponsesThatRead)
{
    struct Case
    {
        const char* path;
        uint32_t status;
        const char* body;
        int64_t recvLen;
    };
    const Case cases[] = {
        {"/continue", 200, "done", 4},
        {"/chunked", 200, "abcdefghijklmnopqrstuvwxyz0123456789", 36},
        {"/clchunked", 200, "ok", 2},
        {"/chunkext", 200, "hello", 5},
        {"/chunktrailer", 200, "hello", 5},
        {"/lfonly", 200, "ok", 2},
        {"/toend", 200, "until the end", 13},
        {"/nolength204", 204, "", 0},
        {"/headers/99", 200, "ok", 2},
        {"/longline/8190", 200, "ok", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ZotHttpConnection conn;
        ZotHttpTxn txn;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(Get(conn, txn, Url(c.path), err, text)) << U8(text);
        EXPECT_EQ(txn.m_nStatus, c.status);
        EXPECT_EQ(Bytes(txn.m_sRecvBodyA), c.body);
        EXPECT_EQ(txn.m_nRecvLen, c.recvLen);
        EXPECT_TRUE(txn.m_bBodyDone);
    }
}

TEST_F(ZotHttpPeer, RepeatedHeadersAndCookieLines)
{
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Get(conn, txn, Url("/twice"), err, text)) << U8(text);
    EXPECT_EQ(txn.GetRecvHeader("x-dup"), "one; two");
    EXPECT_EQ(txn.m_cookies.m_lines.GetCount(), 2u);
    EXPECT_EQ(txn.GetRecvHeader("set-cookie"), "");
}

TEST_F(ZotHttpPeer, FailuresByStatusAndMalformedResponses)
{
    struct Case
    {
        const char* path;
        ZotErrType kind;
        const char* message; // a prefix of the message
    };
    const Case cases[] = {
        {"/status/507", ZotErrStorageFull, "Server says: Reason 507 (status code 507)"},
        {"/status/404", ZotErrNotFound, "Not Found by server"},
        {"/status/500", ZotErrProtocol, "Server says: Reason 500 (status code 500)"},
        {"/status/300", ZotErrProtocol, "Server says: Reason 300 (status code 300)"},
        {"/zoterr/17/502", ZotErrNotFound, "Server says: Broken (status code 502)"},
        {"/zoterr/5/502", ZotErrProtocol, "Server says"},
        {"/zoterr/abc/502", ZotErrProtocol, "Server says"},
        {"/zoterr/17/519", ZotErrProtocol, "Server says"},
        {"/reason", ZotErrProtocol, "server said: caf\\u00E9 is closed"},
        {"/noauthheader", ZotErrProtocol, "Server says: Unauthorized (status code 401)"},
        {"/otp", ZotErrSecondFactor, "Server says: Unauthorized (status code 401)"},
        {"/zotmd5", ZotErrAuth, "Auth method not supported: zotmd5 realm=\"kv\", Error: Server says"},
        {"/noloc", ZotErrProtocol, "Cannot get redirect location"},
        {"/redirect/not a url", ZotErrProtocol, "Cannot parse redirect URL"},
        {"/chunkbig", ZotErrProtocol, "Receiving body: bad chunk length: 10000000000000000"},
        {"/dupcl", ZotErrProtocol, "Duplicate Content-Length line in HTTP header"},
        {"/bigcl", ZotErrProtocol, "Bad Content-Length HTTP header: 99999999999999999999"},
        {"/headers/100", ZotErrProtocol, "More than 100 HTTP headers"},
        {"/longline/8191", ZotErrProtocol, "line too long"},
        {"/big500", ZotErrProtocol, "Server says: Huge (status code 500)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ZotHttpConnection conn;
        ZotHttpTxn txn;
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(Get(conn, txn, Url(c.path), err, text));
        EXPECT_EQ(err, c.kind);
        EXPECT_EQ(U8(text).substr(0, strlen(c.message)), c.message) << U8(text);
    }
}

TEST_F(ZotHttpPeer, RedirectNotFollowedIsTheResult)
{
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    txn.m_bFollow = false;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Get(conn, txn, Url("/redirect/http://elsewhere.invalid/x"), err, text)) << U8(text);
    EXPECT_EQ(txn.m_nStatus, 302u);
    EXPECT_EQ(txn.GetRecvHeader("location"), "http://elsewhere.invalid/x");
}

TEST_F(ZotHttpPeer, RetryAfter503ThenSuccess)
{
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Get(conn, txn, Url("/retry"), err, text)) << U8(text);
    EXPECT_EQ(Bytes(txn.m_sRecvBodyA), "after retry");
    EXPECT_EQ(Count("/retry"), 2);
}

TEST_F(ZotHttpPeer, Upgrade426SwitchesToTlsOnTheSamePort)
{
    Events();
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(Get(conn, txn, Url("/426"), err, text));
    EXPECT_TRUE(conn.m_bHttps);
    EXPECT_NE(err, ZotErrProtocol) << U8(text);
    EXPECT_NE(Events().find("tls hello on plain port"), std::string::npos);
}

TEST_F(ZotHttpPeer, NetworkFailuresAreRepeatedOnce)
{
    struct Case
    {
        bool follow;
        int hits;
    };
    for (const Case& c : {Case{true, 2}, Case{false, 1}}) {
        SCOPED_TRACE(c.follow);
        const int before = Count("/noreply");
        ZotHttpConnection conn;
        ZotHttpTxn txn;
        txn.m_bFollow = c.follow;
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(Get(conn, txn, Url("/noreply"), err, text));
        EXPECT_EQ(err, ZotErrConnectionLost) << U8(text);
        EXPECT_EQ(Count("/noreply") - before, c.hits);
    }

    // A server that closes a kept-alive connection: the next request is
    // repeated on a fresh one.
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Get(conn, txn, Url("/keepclose"), err, text)) << U8(text);
    ASSERT_TRUE(Again(conn, txn, "/echo/after-close", err, text)) << U8(text);
    EXPECT_EQ(txn.m_nStatus, 200u);
}

TEST_F(ZotHttpPeer, StreamedDownloads)
{
    struct Case
    {
        const char* path;
        int32_t mode;
        const char* body;
    };
    const Case cases[] = {{"/chunked", 1, "abcdefghijklmnopqrstuvwxyz0123456789"},
                          {"/toend", 2, "until the end"},
                          {"/echo/stream", 1, "GET /echo/stream HTTP/1.1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ZotHttpConnection conn;
        ZotHttpTxn txn;
        txn.m_nRecvMode = c.mode;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(Get(conn, txn, Url(c.path), err, text)) << U8(text);
        EXPECT_FALSE(txn.m_bBodyDone);
        ZotHttpRequest req;
        std::string got;
        char buffer[7];
        for (int i = 0; i < 1000 && !txn.m_bBodyDone; ++i) {
            uint32_t n = 0;
            ASSERT_TRUE(ZotHttpRecvBodyBuf(conn, req, txn, buffer, sizeof buffer, n, err, text)) << U8(text);
            got.append(buffer, n);
        }
        EXPECT_TRUE(txn.m_bBodyDone);
        EXPECT_EQ(got.substr(0, strlen(c.body)), c.body);
        if (c.mode == 2) {
            EXPECT_TRUE(conn.m_socket.IsConnected());
            ZotHttpRecvBodyClose(conn, req, txn, err, text);
            EXPECT_FALSE(conn.m_socket.IsConnected());
        }
    }

    // A body nobody read is consumed before the next transaction.
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    txn.m_nRecvMode = 1;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Get(conn, txn, Url("/chunked"), err, text)) << U8(text);
    txn.m_nRecvMode = 0;
    ASSERT_TRUE(Again(conn, txn, "/echo/after-skip", err, text)) << U8(text);
    EXPECT_EQ(Bytes(txn.m_sRecvBodyA).substr(0, 25), "GET /echo/after-skip HTTP");
}

TEST_F(ZotHttpPeer, LargeBodiesArriveWholeAndLeaveTheConnectionInStep)
{
    // Bodies larger than the socket's buffer, read into buffers larger and
    // smaller than it, streamed and into memory, plain and TLS: every byte
    // in order, and the next response on the same connection read from its
    // first byte (nothing of it taken as body).
    constexpr int kBody = 300000;
    struct Case
    {
        const char* kind;
        bool tls;
        int32_t mode;
        uint32_t buffer; // the streamed reader's buffer
    };
    const Case cases[] = {
        {"cl", false, 1, 1 << 20}, {"cl", false, 1, 40000},     {"cl", false, 1, 1000},
        {"chunked", false, 1, 1 << 20}, {"chunked", false, 1, 40000}, {"chunked", false, 1, 1000},
        {"cl", true, 1, 1 << 20}, {"chunked", true, 1, 50000}, {"cl", false, 0, 0},
        {"chunked", false, 0, 0}, {"cl", true, 0, 0},          {"chunked", true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.tls ? " tls" : " plain") + " mode " + std::to_string(c.mode) +
                     " buffer " + std::to_string(c.buffer));
        if (c.tls && s_server->m_tlsPort == 0)
            continue;
        const std::string path = "/pattern/" + std::string(c.kind) + "/" + std::to_string(kBody);
        ZotHttpConnection conn;
        ZotHttpTxn txn;
        txn.m_nRecvMode = c.mode;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(Get(conn, txn, c.tls ? TlsUrl(path) : Url(path), err, text)) << U8(text);
        std::string body;
        if (c.mode == 0) {
            body = Bytes(txn.m_sRecvBodyA);
        } else {
            ZotHttpRequest req;
            std::vector<char> buffer(c.buffer);
            for (int i = 0; i < 10000 && !txn.m_bBodyDone; ++i) {
                uint32_t n = 0;
                ASSERT_TRUE(ZotHttpRecvBodyBuf(conn, req, txn, buffer.data(), c.buffer, n, err, text)) << U8(text);
                EXPECT_LE(n, c.buffer);
                body.append(buffer.data(), n);
            }
            EXPECT_TRUE(txn.m_bBodyDone);
            EXPECT_EQ(txn.m_nRecvGot, kBody);
            ZotHttpRecvBodyClose(conn, req, txn, err, text);
        }
        ASSERT_EQ(body.size(), size_t(kBody));
        size_t firstWrong = body.size();
        for (size_t i = 0; i < body.size() && firstWrong == body.size(); ++i)
            if (uint8_t(body[i]) != i % 251)
                firstWrong = i;
        EXPECT_EQ(firstWrong, body.size());

        EXPECT_TRUE(conn.m_socket.IsConnected());
        txn.m_nRecvMode = 0;
        ASSERT_TRUE(Again(conn, txn, "/echo/next", err, text)) << U8(text);
        EXPECT_EQ(Bytes(txn.m_sRecvBodyA).substr(0, 19), "GET /echo/next HTTP");
    }
}

// ---- authentication -----------------------------------------------------------------------------

TEST_F(ZotHttpPeer, BasicRounds)
{
    struct Case
    {
        const char16_t* user;
        const char16_t* password;
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {u"joe", u"secret", true, ""},
        {u"joe", u"wrong", false, "Incorrect Basic auth UserID or Password: Server says: Unauthorized (status code 401)"},
        {u"", u"", false, "Server requests authentication 1, but you have not provided even UserID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ZotHttpConnectoid record;
        record.m_sUrl = Wide(Url("/basic"));
        record.m_sUser = c.user;
        record.m_sPassword = c.password;
        ZotHttpTxn txn;
        txn.m_sMethodA = "GET";
        ZotTermErr err;
        CStringW text;
        LogProgress log;
        EXPECT_EQ(DoZotHttpTxnAndClose(txn, record, &log, err, text), c.ok) << U8(text);
        if (c.ok) {
            EXPECT_EQ(Bytes(txn.m_sRecvBodyA), "welcome");
            EXPECT_TRUE(log.Has(3, "Basic authentication requested by server 127.0.0.1"));
        } else {
            EXPECT_EQ(err, ZotErrAuth);
            EXPECT_EQ(U8(text), c.message);
        }
        for (const auto& line : log.m_lines)
            EXPECT_EQ(line.second.find("am9lOnNlY3JldA"), std::string::npos) << line.second;
    }
}

TEST_F(ZotHttpPeer, DigestRound)
{
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Get(conn, txn, Url("/digest"), err, text)) << U8(text);
    EXPECT_EQ(Bytes(txn.m_sRecvBodyA), "digest welcome");
    EXPECT_EQ(conn.m_nAuthState, 2);
    // The next request of the connection answers with the next nonce count.
    ASSERT_TRUE(Again(conn, txn, "/digest", err, text)) << U8(text);
    EXPECT_EQ(conn.m_digest.m_nNonceCount, 2u);
}

// ---- redirects ----------------------------------------------------------------------------------

TEST_F(ZotHttpPeer, RedirectsKeepCredentialsWithTheirOrigin)
{
    struct Case
    {
        const char* host;
        bool sameOrigin;
    };
    for (const Case& c : {Case{"127.0.0.1", true}, Case{"localhost", false}}) {
        SCOPED_TRACE(c.host);
        ZotHttpConnection conn;
        ZotHttpTxn txn;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(Get(conn, txn, Url("/setcookie"), err, text)) << U8(text);
        ASSERT_TRUE(Again(conn, txn, "/basic", err, text)) << U8(text);
        txn.m_sHeadersA = "Ticket: t-secret\r\nX-Plain: kept\r\n";
        const std::string target = "/redirect/" + Url("/echo/target", c.host);
        ASSERT_TRUE(Again(conn, txn, target.c_str(), err, text)) << U8(text);
        const std::string request = Bytes(txn.m_sRecvBodyA);
        EXPECT_EQ(request.substr(0, 22), "GET /echo/target HTTP/");
        EXPECT_NE(request.find("X-Plain: kept\r\n"), std::string::npos);
        EXPECT_EQ(request.find("Authorization:") != std::string::npos, c.sameOrigin) << request;
        EXPECT_EQ(request.find("Ticket:") != std::string::npos, c.sameOrigin) << request;
        EXPECT_EQ(request.find("Cookie:") != std::string::npos, c.sameOrigin) << request;
        EXPECT_NE(request.find(std::string("Host: ") + c.host + "\r\n"), std::string::npos);

        // The next call goes back to the configured target.
        txn.m_sHeadersA.Empty();
        ASSERT_TRUE(Again(conn, txn, "/echo/back", err, text)) << U8(text);
        EXPECT_NE(Bytes(txn.m_sRecvBodyA).find("Host: 127.0.0.1\r\n"), std::string::npos);
    }
}

TEST_F(ZotHttpPeer, ChallengesOfAnotherOriginGetNoCredentials)
{
    // An open redirect on the configured server must not collect the
    // caller's user and password: only the configured origin is answered.
    struct Case
    {
        const char* path;
        const char* host;
        bool ok;
        const char* message; // a prefix of the message, or the body
    };
    const Case cases[] = {
        {"/basic/same-origin", "127.0.0.1", true, "welcome"},
        {"/basic/other-origin", "localhost", false, "Incorrect Basic auth UserID or Password: Server says: "},
        {"/digest", "localhost", false, "Incorrect Digest auth UserID or Password: Server says: "},
        {"/ntlm", "localhost", false, "Incorrect NTLM Auth UserID or Password: Server says: "},
        {"/passport302", "localhost", false, "Incorrect Windows Live/MS Passport UserID or Password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const int before = Count(c.path);
        ZotHttpConnection conn;
        ZotHttpTxn txn;
        ZotTermErr err;
        CStringW text;
        const std::string target = "/redirect/" + Url(c.path, c.host);
        EXPECT_EQ(Get(conn, txn, Url(target), err, text), c.ok) << U8(text);
        if (c.ok) {
            EXPECT_EQ(Bytes(txn.m_sRecvBodyA), c.message);
            continue;
        }
        EXPECT_EQ(err, ZotErrAuth);
        EXPECT_EQ(U8(text).substr(0, strlen(c.message)), c.message) << U8(text);
        EXPECT_NE(U8(text).find("credentials are only sent to the server they were configured for"),
                  std::string::npos)
            << U8(text);
        // The challenge came once and was not answered.
        EXPECT_EQ(Count(c.path) - before, 1);
        EXPECT_EQ(conn.m_nAuthState, 0);
    }
}

TEST_F(ZotHttpPeer, RedirectsOnlyToHttpAndHttps)
{
    // Other schemes were fetched as plain http from the host and port they
    // name; none may reach the server.
    const std::string port = std::to_string(s_server->m_port);
    const std::string targets[] = {
        "ftp://127.0.0.1:" + port + "/echo/ftp",
        "gopher://127.0.0.1:" + port + "/echo/gopher",
        "file://127.0.0.1:" + port + "/echo/file",
        "webdav://127.0.0.1:" + port + "/echo/webdav",
        "javascript:alert(1)",
    };
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const size_t slash = target.rfind('/');
        const std::string path = slash == std::string::npos ? "/echo/none" : target.substr(slash);
        ZotHttpConnection conn;
        ZotHttpTxn txn;
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(Get(conn, txn, Url("/redirect/" + target), err, text));
        EXPECT_EQ(err, ZotErrProtocol);
        EXPECT_EQ(U8(text).rfind("Cannot parse redirect URL", 0), 0u) << U8(text);
        EXPECT_EQ(Count(path), 0);
    }

    // A target that cannot be reached is not retried as the configured
    // host with the target's path.
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    const std::string down = "http://127.0.0.1:" + std::to_string(FreePort()) + "/echo/retried";
    EXPECT_FALSE(Get(conn, txn, Url("/redirect/" + down), err, text));
    EXPECT_TRUE(ZotIsNetworkErr(err)) << U8(text);
    EXPECT_EQ(Count("/echo/retried"), 0);
}

TEST_F(ZotHttpPeer, ConfiguredHostWithControlCharactersIsRefused)
{
    // Through a plain proxy the host goes into the request line and the Host
    // line; without one a resolver may still read the address before it.
    ProxyScope proxy;
    for (const bool viaProxy : {false, true}) {
        if (viaProxy)
            proxy.Manual("127.0.0.1", s_server->m_port);
        for (const char* bad : {"\r\nX-Injected: 1\r\n", "\n", "\t", " ", "\r"}) {
            SCOPED_TRACE(kvtest::Printable(CStringW(Wide(bad))) + (viaProxy ? " via proxy" : " direct"));
            const int before = Count("/echo/injected");
            ZotHttpConnectoid record;
            record.m_sUrl = Wide("http://127.0.0.1" + std::string(bad) + "x:" + std::to_string(s_server->m_port) +
                                 "/echo/injected");
            ZotHttpTxn txn;
            txn.m_sMethodA = "GET";
            ZotTermErr err;
            CStringW text;
            EXPECT_FALSE(DoZotHttpTxnAndClose(txn, record, nullptr, err, text));
            EXPECT_EQ(err, ZotErrGeneral) << U8(text);
            EXPECT_EQ(Count("/echo/injected"), before);
        }
    }
    // A host set directly, with a NUL inside, is refused alike.
    ZotHttpConnectoid record;
    record.m_sHostA = CStringA("127.0.0.1\0evil", 14);
    record.m_nPort = s_server->m_port;
    ZotHttpConnection conn;
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(conn.ConnectHttp(record, nullptr, err, text));
    EXPECT_EQ(err, ZotErrGeneral);
    EXPECT_NE(U8(text).find("control character or blank"), std::string::npos) << U8(text);
}

TEST_F(ZotHttpPeer, DoubtfulFramingNeverFeedsTheNextResponse)
{
    // What follows a response on the same connection must be the answer to
    // the next request, never bytes the server sent unasked.
    struct Case
    {
        const char* path;
        const char* body;
        bool keptOpen;
    };
    const Case cases[] = {
        {"/extra", "ok", false},          // bytes beyond Content-Length
        {"/tegzipchunked", "ok", false},  // chunked last: it frames the body; Content-Length beside it
        {"/tesplitchunked", "ok", false}, // the same list over two lines
        {"/teidentity", "ok", false},     // another coding beside Content-Length
        {"/clchunked", "ok", true},       // plain "chunked" beside Content-Length
        {"/chunktrailer", "hello", true}, // extensions and trailer fields are read and ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ZotHttpConnection conn;
        ZotHttpTxn txn;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(Get(conn, txn, Url(c.path), err, text)) << U8(text);
        EXPECT_EQ(Bytes(txn.m_sRecvBodyA), c.body);
        EXPECT_EQ(conn.m_socket.IsConnected(), c.keptOpen);
        ASSERT_TRUE(Again(conn, txn, "/echo/next", err, text)) << U8(text);
        EXPECT_EQ(Bytes(txn.m_sRecvBodyA).substr(0, 19), "GET /echo/next HTTP");
    }

    // The same for a body read piece by piece.
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    txn.m_nRecvMode = 1;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Get(conn, txn, Url("/extra"), err, text)) << U8(text);
    char buffer[16];
    uint32_t got = 0;
    ZotHttpRequest req;
    ASSERT_TRUE(ZotHttpRecvBodyBuf(conn, req, txn, buffer, sizeof buffer, got, err, text)) << U8(text);
    EXPECT_EQ(std::string(buffer, got), "ok");
    ASSERT_TRUE(ZotHttpRecvBodyBuf(conn, req, txn, buffer, sizeof buffer, got, err, text)) << U8(text);
    EXPECT_TRUE(txn.m_bBodyDone);
    EXPECT_FALSE(conn.m_socket.IsConnected());
    txn.m_nRecvMode = 0;
    ASSERT_TRUE(Again(conn, txn, "/echo/next", err, text)) << U8(text);
    EXPECT_EQ(Bytes(txn.m_sRecvBodyA).substr(0, 19), "GET /echo/next HTTP");
}

TEST_F(ZotHttpPeer, HttpsToHttpRedirectCarriesNoCredentials)
{
    if (s_server->m_tlsPort == 0)
        GTEST_SKIP() << "no TLS port: the test certificates could not be made";
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Get(conn, txn, TlsUrl("/setcookie"), err, text)) << U8(text);
    ASSERT_TRUE(Again(conn, txn, "/basic", err, text)) << U8(text);
    const int before = Count("/basic/plain");

    // The plain target asks for Basic: the client does not answer it.
    const std::string target = "/redirect/" + Url("/basic/plain");
    EXPECT_FALSE(Again(conn, txn, target.c_str(), err, text));
    EXPECT_EQ(err, ZotErrAuth);
    EXPECT_NE(U8(text).find("not sent over plain http"), std::string::npos) << U8(text);
    EXPECT_EQ(Count("/basic/plain") - before, 1);

    // Nor does the plain echo see the cookie or the Authorization line.
    const std::string echo = "/redirect/" + Url("/echo/plain");
    ASSERT_TRUE(Again(conn, txn, "/basic", err, text)) << U8(text);
    ASSERT_TRUE(Again(conn, txn, echo.c_str(), err, text)) << U8(text);
    const std::string request = Bytes(txn.m_sRecvBodyA);
    EXPECT_EQ(request.find("Authorization:"), std::string::npos) << request;
    EXPECT_EQ(request.find("Cookie:"), std::string::npos) << request;
}

// ---- proxies and tunnels --------------------------------------------------------------------------

TEST_F(ZotHttpPeer, RefusingProxyIsDroppedForADirectConnection)
{
    ProxyScope proxy;
    proxy.Manual("127.0.0.1", FreePort());
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    LogProgress log;
    ASSERT_TRUE(Get(conn, txn, Url("/echo/direct"), err, text, &log)) << U8(text);
    EXPECT_TRUE(log.Has(1, "Proxy error, try direct connection: "));
    EXPECT_FALSE(conn.m_bUseProxy);
    EXPECT_EQ(Bytes(txn.m_sRecvBodyA).substr(0, 22), "GET /echo/direct HTTP/");
}

TEST_F(ZotHttpPeer, ConnectTunnelWithBasicProxyAuthentication)
{
    ProxyScope proxy;
    proxy.Manual("127.0.0.1", s_server->m_port, "pxuser", "pxpass");
    ZotHttpConnectoid record;
    record.m_sUrl = Wide(Url("/echo/tunnel"));
    record.m_bTunnelAlways = true;
    record.m_sUser = u"joe";
    record.m_sPassword = u"secret";
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    txn.m_sMethodA = "GET";
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(ZotHttpOpenConn(record, conn, txn, nullptr, err, text)) << U8(text);
    EXPECT_TRUE(conn.m_bUseProxy);
    EXPECT_EQ(conn.m_nProxyAuthState, 1);
    ASSERT_TRUE(txn.SendReceiveTxn(conn, err, text)) << U8(text);
    const std::string request = Bytes(txn.m_sRecvBodyA);
    // Through the tunnel the request has the origin form and no proxy line.
    EXPECT_EQ(request.substr(0, 23), "GET /echo/tunnel HTTP/1");
    EXPECT_EQ(request.find("Proxy-Authorization"), std::string::npos);
}

// ---- file addresses ---------------------------------------------------------------------------------

class ZotHttpFileUrl : public kvtest::ScratchDirTest
{
};

TEST_F(ZotHttpFileUrl, ReadsTheFirstBytesAndRefusesOtherSchemes)
{
    std::string content(40000, 'q');
    content[0] = 'Q';
    WriteFile("page.txt", content);
    struct Case
    {
        std::string url;
        bool ok;
        ZotErrType kind;
        std::string message;
    };
    const Case cases[] = {
        {"file://" + Path("page.txt"), true, ZotErrNone, ""},
        {"FILE://" + Path("page.txt"), true, ZotErrNone, ""},
        {"ftp://example.test/x", false, ZotErrGeneral, "bad URL: ftp://example.test/x"},
        {"no scheme at all", false, ZotErrGeneral, "cannot crack URL no scheme at all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ZotHttpConnectoid record;
        record.m_sUrl = Wide(c.url);
        ZotHttpTxn txn;
        ZotTermErr err;
        CStringW text;
        EXPECT_EQ(DoZotHttpTxnAndClose(txn, record, nullptr, err, text), c.ok) << U8(text);
        if (c.ok) {
            EXPECT_EQ(Bytes(txn.m_sRecvBodyA), content.substr(0, 32768));
            EXPECT_EQ(txn.m_nStatus, 0u);
        } else {
            EXPECT_EQ(err, c.kind);
            EXPECT_EQ(U8(text), c.message);
        }
    }
    ZotHttpConnectoid record;
    record.m_sUrl = Wide("file://" + Path("missing"));
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(DoZotHttpTxnAndClose(txn, record, nullptr, err, text));
    EXPECT_EQ(U8(text).substr(0, 18), "reading file://: C");
}

// ---- more rounds ------------------------------------------------------------------------------------

TEST_F(ZotHttpPeer, NtlmTakesThreeAttemptsAndAuthenticatesTheConnection)
{
    ZotHttpConnectoid record;
    record.m_sUrl = Wide(Url("/ntlm"));
    record.m_sUser = u"joe";
    record.m_sPassword = u"secret";
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    txn.m_sMethodA = "GET";
    ZotTermErr err;
    CStringW text;
    LogProgress log;
    ASSERT_TRUE(DoZotHttpTxnAndClose(txn, record, conn, &log, err, text)) << U8(text);
    EXPECT_EQ(Bytes(txn.m_sRecvBodyA), "ntlm KVDOM\\joe");
    EXPECT_EQ(conn.m_nAuthState, 5);
    EXPECT_TRUE(log.Has(3, "NTLM auth: kvdom"));
    ASSERT_TRUE(Again(conn, txn, "/echo/after-ntlm", err, text)) << U8(text);
    EXPECT_EQ(Bytes(txn.m_sRecvBodyA).find("Authorization"), std::string::npos);
}

TEST_F(ZotHttpPeer, AttemptsEndAfterFive)
{
    struct Case
    {
        const char* path;
        ZotErrType kind;
        const char* message;
    };
    const Case cases[] = {
        {"/loop", ZotErrTryAgain, "]Redirecting]; ZotHttpSendReceive: Too many attempts"},
        {"/digest-stale", ZotErrTryAgain, "[Digest auth stale nonce]: ; ZotHttpSendReceive: Too many attempts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int before = Count(c.path);
        ZotHttpConnection conn;
        ZotHttpTxn txn;
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(Get(conn, txn, Url(c.path), err, text));
        EXPECT_EQ(err, c.kind);
        EXPECT_EQ(U8(text), c.message);
        EXPECT_EQ(Count(c.path) - before, 5);
        if (std::string(c.path) == "/digest-stale") {
            // Four stale nonces were answered; the fifth ends the exchange.
            EXPECT_EQ(conn.m_nStaleCount, 4);
            EXPECT_FALSE(Again(conn, txn, c.path, err, text));
            EXPECT_EQ(err, ZotErrAuth);
            EXPECT_EQ(U8(text), "Digest authentication failed due to everlasting nonce expiration");
        }
    }
}

TEST_F(ZotHttpPeer, BodiesBeyondTheMemoryCap)
{
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(Get(conn, txn, Url("/big200"), err, text));
    EXPECT_EQ(err, ZotErrGeneral);
    EXPECT_EQ(U8(text), "Response body is too long for memory, 67108864 bytes");
    EXPECT_FALSE(conn.m_socket.IsConnected());

    // A download of that size is for the streaming reader.
    ZotHttpTxn stream;
    stream.m_nRecvMode = 2;
    ASSERT_TRUE(Get(conn, stream, Url("/big200"), err, text)) << U8(text);
    EXPECT_EQ(stream.m_nRecvLen, 67108864);
    EXPECT_FALSE(stream.m_bBodyDone);
    conn.DisconnectSilent();
}

TEST_F(ZotHttpPeer, ProxyWithAnUnservedSchemeIsDropped)
{
    ProxyScope proxy;
    proxy.Manual("127.0.0.1", s_server->m_port, "pxuser", "pxpass");
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    LogProgress log;
    ASSERT_TRUE(Get(conn, txn, Url("/proxydigest"), err, text, &log)) << U8(text);
    EXPECT_EQ(Bytes(txn.m_sRecvBodyA), "direct");
    EXPECT_FALSE(conn.m_bUseProxy);
    EXPECT_TRUE(log.Has(1, "Proxy error, try direct connection: Proxy Auth method not supported: "));
}

TEST_F(ZotHttpPeer, StopRequestEndsTheExchange)
{
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    LogProgress log;
    ASSERT_TRUE(Get(conn, txn, Url("/echo/first"), err, text, &log)) << U8(text);
    log.cbSetStop(u"the test");
    EXPECT_FALSE(Again(conn, txn, "/echo/second", err, text));
    EXPECT_EQ(err, ZotErrStopped);
    EXPECT_EQ(U8(text), "stopped by the test");
}

TEST_F(ZotHttpPeer, PassportRefusals)
{
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(Get(conn, txn, Url("/passport401"), err, text));
    EXPECT_EQ(err, ZotErrAuth);
    EXPECT_EQ(U8(text), "Incorrect Windows Live/MS Passport UserID or Password");

    // A ticket was sent and the server asked again: the sign-in is refused
    // without another round.
    conn.m_nAuthState = 7;
    EXPECT_FALSE(Again(conn, txn, "/passport302", err, text));
    EXPECT_EQ(err, ZotErrAuth);
    EXPECT_EQ(U8(text), "Incorrect Windows Live/MS Passport UserID or Password");
}

TEST_F(ZotHttpPeer, ChunkedBodyReachingTheCapFails)
{
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(Get(conn, txn, Url("/chunk64"), err, text));
    EXPECT_EQ(err, ZotErrGeneral);
    EXPECT_EQ(U8(text), "Receiving body: chunked body too long: 67108864");
    EXPECT_FALSE(conn.m_socket.IsConnected());
}

namespace {

int g_proxyAsked = 0;
int g_proxyPort = 0;

bool ScriptProxy(CStringA, int, const CStringA& url, CStringA& host, int& port, CStringA& user, CStringA& password,
                 ICopyProgress*, ZotTermErr& err, CStringW& errText)
{
    ++g_proxyAsked;
    if (url.Find("fail") >= 0) {
        err = ZotErrGeneral;
        errText = u"cannot get proxy settings";
        return false;
    }
    host = "127.0.0.1";
    port = g_proxyPort;
    user = "pxuser";
    password = "pxpass";
    return true;
}

} // namespace

TEST_F(ZotHttpPeer, SystemProxySourceDecides)
{
    ZotSetSystemProxySource(&ScriptProxy);
    g_proxyPort = s_server->m_port;
    struct Case
    {
        std::string url;
        int asked;
        bool proxied;
        const char* bodyStart;
    };
    const Case cases[] = {
        {"http://example.invalid:81/proxied?q=1", 1, true, "GET http://example.invalid:81/proxied?q=1 HTTP/1.1"},
        {Url("/echo/fail"), 1, false, "GET /echo/fail HTTP/1.1"},
        {Url("/echo/private", "localhost"), 0, false, "GET /echo/private HTTP/1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        g_proxyAsked = 0;
        ZotHttpConnection conn;
        ZotHttpTxn txn;
        ZotTermErr err;
        CStringW text;
        LogProgress log;
        ASSERT_TRUE(Get(conn, txn, c.url, err, text, &log)) << U8(text);
        EXPECT_EQ(g_proxyAsked, c.asked);
        EXPECT_EQ(conn.m_bUseProxy, c.proxied);
        EXPECT_EQ(Bytes(txn.m_sRecvBodyA).substr(0, strlen(c.bodyStart)), c.bodyStart);
        EXPECT_EQ(log.Has(1, "Proxy error, try direct connection: cannot get proxy settings"),
                  c.url.find("fail") != std::string::npos);
    }
    ZotSetSystemProxySource(nullptr);
}

TEST(ZotHttpDriver, RefusedConnections)
{
    struct Case
    {
        const char* url;
        bool winInet;
        const char* message;
    };
    const Case cases[] = {
        {"http://127.0.0.1:9/x", true, "WinInet is not present on UNIX"},
        {"http://:80/x", false, "cannot connect to host with empty name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ZotHttpConnectoid record;
        record.m_sUrl = CStringW(c.url);
        record.m_bUseWinInet = c.winInet;
        ZotHttpTxn txn;
        txn.m_sMethodA = "GET";
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(DoZotHttpTxnAndClose(txn, record, nullptr, err, text));
        EXPECT_EQ(err, ZotErrGeneral);
        EXPECT_EQ(U8(text), c.message);
    }
}
