// Authentication rounds of the HTTP client that need more than one server:
// the Passport 1.4 sign-in against a scripted nexus and login server, and
// NTLM towards a scripted proxy that checks the negotiate and authenticate
// messages against responses computed with the openssl program
// (tests/data/http/passport_servers.py, tests/data/http/ntlm_proxy.py).

#include "zot-http.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-http_test.h"
#include "zot-ssl.h"

extern char** environ;

using namespace kvhttp;

namespace {

/** A python3 script from tests/data/http that prints its ports on its first
 *  line and runs until its standard input closes; killed on destruction. */
class ScriptPeer
{
public:
    ScriptPeer(const std::string& python, const std::string& script, const std::vector<std::string>& extra)
    {
        int inPipe[2], outPipe[2];
        if (pipe2(inPipe, O_CLOEXEC) != 0)
            return;
        if (pipe2(outPipe, O_CLOEXEC) != 0) {
            close(inPipe[0]);
            close(inPipe[1]);
            return;
        }
        std::vector<std::string> argv = {python, kvtest::DataDir() + "/http/" + script};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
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
        for (int port = 0; in >> port;)
            m_ports.push_back(port);
    }
    ~ScriptPeer()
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
    ScriptPeer(const ScriptPeer&) = delete;
    ScriptPeer& operator=(const ScriptPeer&) = delete;

    /** The n-th printed port, 0 when the script did not start. */
    int Port(size_t n) const { return n < m_ports.size() ? m_ports[n] : 0; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::vector<int> m_ports;
};

/** A GET of url on a connection of its own, never through a proxy. */
std::string FetchDirect(const std::string& url)
{
    ZotHttpConnectoid record;
    record.m_sUrl = Wide(url);
    record.m_bUseProxy = false;
    ZotHttpTxn txn;
    txn.m_sMethodA = "GET";
    ZotTermErr err;
    CStringW text;
    DoZotHttpTxnAndClose(txn, record, nullptr, err, text);
    return Bytes(txn.m_sRecvBodyA);
}

bool LogHas(const LogProgress& log, const std::string& part)
{
    for (const auto& line : log.m_lines)
        if (line.second.find(part) != std::string::npos)
            return true;
    return false;
}

// ---- Passport 1.4 ---------------------------------------------------------------------------

/** A test authority (its own subject, so that it never stands in for another
 *  suite's) and a server certificate for 127.0.0.1. */
const char kPassportPkiScript[] = R"sh(
set -e
cd "$1"
O="$2"
exec 2>pki.log
"$O" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ca.key
"$O" req -x509 -new -key ca.key -subj "/CN=Kelvanor Passport Test CA" -days 3650 -out ca.pem \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
"$O" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out leaf.key
printf 'basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n' >leaf.ext
"$O" req -new -key leaf.key -subj "/CN=127.0.0.1" -out leaf.csr
"$O" x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')" \
    -days 30 -extfile leaf.ext -out leaf.pem
)sh";

class ZotHttpPassportRound : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string python = kvtest::FindPeer("python3");
        const std::string openssl = kvtest::FindPeer("openssl");
        char pattern[] = "/tmp/kv-passport-XXXXXX";
        if (python.empty() || openssl.empty() || !mkdtemp(pattern))
            return;
        s_dir = pattern;
        std::string out;
        if (kvtest::RunPeer({"/bin/sh", "-c", kPassportPkiScript, "sh", s_dir, openssl}, "", out) != 0)
            return;
        ZotTermErr err;
        CStringW text;
        if (!OpenSSL_AddTestRootCertificates(Wide(s_dir + "/ca.pem"), err, text))
            return;
        s_servers = new ScriptPeer(python, "passport_servers.py", {s_dir + "/leaf.pem", s_dir + "/leaf.key"});
    }
    static void TearDownTestSuite()
    {
        delete s_servers;
        s_servers = nullptr;
        if (!s_dir.empty())
            std::filesystem::remove_all(s_dir);
        s_dir.clear();
    }
    void SetUp() override
    {
        KV_REQUIRE_PEER(python, "python3");
        KV_REQUIRE_PEER(openssl, "openssl");
        ASSERT_NE(s_servers, nullptr) << "the test certificates could not be made";
        ASSERT_NE(s_servers->Port(2), 0) << "the scripted servers did not start";
        // The scripted TLS server plays the nexus. The system proxy source
        // sends every request to the scripted proxy, which records each
        // tunnel it opens: the sign-in requests follow the proxy settings.
        g_passportNexus.m_sHost = u"127.0.0.1";
        g_passportNexus.m_nPort = s_servers->Port(1);
        m_proxy.emplace();
        g_proxy.m_bSystem = true;
        g_proxy.m_bManual = false;
        ZotSetSystemProxySource(&ProxyToScript);
        Events();
    }
    void TearDown() override
    {
        s_directOrigin = false;
        g_passportNexus = CZotPassportNexusInfo();
        ZotSetSystemProxySource(nullptr);
        m_proxy.reset();
        if (s_servers && s_servers->Port(0))
            FetchDirect(OriginUrl("/_nexus/ok"));
    }

    static bool ProxyToScript(CStringA host, int port, const CStringA&, CStringA& proxyHost, int& proxyPort,
                              CStringA&, CStringA&, ICopyProgress*, ZotTermErr&, CStringW&)
    {
        if (s_directOrigin && host == "127.0.0.1" && port == s_servers->Port(0))
            return true;
        proxyHost = "127.0.0.1";
        proxyPort = s_servers->Port(2);
        return true;
    }

    static std::string OriginUrl(const std::string& path)
    {
        return "http://127.0.0.1:" + std::to_string(s_servers->Port(0)) + path;
    }
    static std::string Events() { return FetchDirect(OriginUrl("/_events")); }

    /** A GET of path on the origin with the given credentials. */
    static bool Get(ZotHttpConnection& conn, ZotHttpTxn& txn, const std::string& path, const CStringW& user,
                    const CStringW& password, ZotTermErr& err, CStringW& text, ICopyProgress* progress = nullptr)
    {
        ZotHttpConnectoid record;
        record.m_sUrl = Wide(OriginUrl(path));
        record.m_sUser = user;
        record.m_sPassword = password;
        txn.m_sMethodA = "GET";
        return ZotHttpOpenConn(record, conn, txn, progress, err, text) && txn.SendReceiveTxn(conn, err, text);
    }

    static ScriptPeer* s_servers;
    static std::string s_dir;
    /** The proxy source answers "direct" for the origin. */
    static bool s_directOrigin;
    std::optional<ProxyScope> m_proxy;
};
ScriptPeer* ZotHttpPassportRound::s_servers = nullptr;
std::string ZotHttpPassportRound::s_dir;
bool ZotHttpPassportRound::s_directOrigin = false;

} // namespace

TEST_F(ZotHttpPassportRound, SignsInThroughNexusAndLoginServerThenSendsTheTicket)
{
    const int origin = s_servers->Port(0), secure = s_servers->Port(1);
    const char16_t password[] = u"p@ss w\u00f6rd,=&%";
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    LogProgress log;
    ASSERT_TRUE(Get(conn, txn, "/pp/ok", u"joe@example.com", password, err, text, &log)) << U8(text);
    const std::string ticket = "Passport1.4 from-PP='t=T0k3n-for-joe&p=pr0file'";
    EXPECT_EQ(Bytes(txn.m_sRecvBodyA), ticket);
    EXPECT_EQ(conn.m_nAuthState, 6);

    const std::string ru = "http://127.0.0.1:" + std::to_string(origin) + "/pp/ok";
    const std::string want =
        "origin /pp/ok -\n"
        "proxy CONNECT 127.0.0.1:" + std::to_string(secure) + "\n"
        "nexus GET ok host=127.0.0.1\n"
        "proxy CONNECT 127.0.0.1:" + std::to_string(secure) + "\n"
        // The Host line and the challenged address name the host alone.
        "login GET host=127.0.0.1"
        " raw-pwd=p%40ss%20w%C3%B6rd%2C%3D%26%25 sign-in=joe@example.com pwd=p@ss w\xc3\xb6rd,=&% OrgVerb=GET"
        " OrgUrl=http://127.0.0.1/pp/ok ct=1700000000 rver=5.5.4177.0 wp=FS_40SEC_0_COMPACT id=ok ru=" +
        ru + " lc=1033\n"
        "origin /pp/ok " + ticket;
    EXPECT_EQ(Events(), want);

    // The ticket goes with every later request of the connection; no new
    // sign-in.
    txn.m_sPathA = "/pp/ok";
    ASSERT_TRUE(txn.SendReceiveTxn(conn, err, text)) << U8(text);
    EXPECT_EQ(Events(), "origin /pp/ok " + ticket);

    // Neither the password nor the ticket reaches the log.
    for (const auto& line : log.m_lines) {
        EXPECT_EQ(line.second.find("T0k3n"), std::string::npos) << line.second;
        EXPECT_EQ(line.second.find("p%40ss"), std::string::npos) << line.second;
        EXPECT_EQ(line.second.find("p@ss"), std::string::npos) << line.second;
    }
}

TEST_F(ZotHttpPassportRound, SignInFailures)
{
    struct Case
    {
        const char* nexusMode;
        const char* path;
        bool ok;
        ZotErrType kind;
        const char* message;
    };
    const Case cases[] = {
        // A from-PP text of exactly 20 characters is a ticket, 19 is not.
        {"ok", "/pp/ok20", true, ZotErrNone, ""},
        {"ok", "/pp/short19", false, ZotErrProtocol, "Passport auth bad: from-PP='t=abcdefg'"},
        {"ok", "/pp/nofrompp", false, ZotErrProtocol, "Bad from-PP: Passport1.4 da-status=failed"},
        {"ok", "/pp/fail", false, ZotErrProtocol, "Passport auth error: Server says: Login Broken (status code 500)"},
        // Without DALogin the sign-in goes to "https://", which fails.
        {"nodalogin", "/pp/ok", false, ZotErrProtocol, "Passport auth error: cannot connect to host with empty name"},
        // A failed server-list request keeps its own error.
        {"404", "/pp/ok", false, ZotErrNotFound, "Not Found by server"},
        // A ticket that the origin answers with another challenge signs in
        // once more; the third challenge is a refusal.
        {"ok", "/pp-again/ok", false, ZotErrAuth, "Incorrect Windows Live/MS Passport UserID or Password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.nexusMode) + " " + c.path);
        FetchDirect(OriginUrl(std::string("/_nexus/") + c.nexusMode));
        Events();
        ZotHttpConnection conn;
        ZotHttpTxn txn;
        ZotTermErr err;
        CStringW text;
        EXPECT_EQ(Get(conn, txn, c.path, u"joe", u"secret", err, text), c.ok) << U8(text);
        if (c.ok) {
            EXPECT_EQ(conn.m_nAuthState, 6);
            continue;
        }
        EXPECT_EQ(err, c.kind) << U8(text);
        EXPECT_EQ(U8(text), c.message);
    }
    // The second challenge signed in again: two sign-ins, three requests.
    const std::string events = Events();
    size_t logins = 0;
    for (size_t at = events.find("login GET"); at != std::string::npos; at = events.find("login GET", at + 1))
        ++logins;
    EXPECT_EQ(logins, 2u) << events;
}

// An origin that the proxy settings reach directly (no_proxy) still lets the
// nexus and login requests ask the settings for their own hosts: on a
// network that needs a proxy for outside hosts the sign-in works.
TEST_F(ZotHttpPassportRound, SignInAsksTheProxySettingsWhenTheOriginIsDirect)
{
    s_directOrigin = true;
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Get(conn, txn, "/pp/ok", u"joe", u"secret", err, text)) << U8(text);
    EXPECT_FALSE(conn.m_bUseProxy);
    EXPECT_EQ(conn.m_nAuthState, 6);
    // Who saw what, by the first word of each event: the nexus and the login
    // server were each reached through a tunnel of the proxy.
    const std::string events = Events();
    std::istringstream lines(events);
    std::string kinds;
    for (std::string line; std::getline(lines, line);)
        kinds += line.substr(0, line.find(' ')) + " ";
    EXPECT_EQ(kinds, "origin proxy nexus proxy login origin ") << events;
    EXPECT_NE(events.find("proxy CONNECT 127.0.0.1:" + std::to_string(s_servers->Port(1)) + "\nnexus"),
              std::string::npos)
        << events;
}

// ---- NTLM towards a proxy -----------------------------------------------------------------------

namespace {

class ZotHttpProxyNtlmRound : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string python = kvtest::FindPeer("python3");
        const std::string openssl = kvtest::FindPeer("openssl");
        if (python.empty() || openssl.empty())
            return;
        s_proxy = new ScriptPeer(python, "ntlm_proxy.py",
                                 {openssl, "pxuser=Secret01", "pxuser@corp.example=Secret01",
                                  "longpass=Fifteen-chars!!"});
    }
    static void TearDownTestSuite()
    {
        delete s_proxy;
        s_proxy = nullptr;
    }
    void SetUp() override
    {
        KV_REQUIRE_PEER(python, "python3");
        KV_REQUIRE_PEER(openssl, "openssl");
        ASSERT_NE(s_proxy, nullptr);
        ASSERT_NE(s_proxy->Port(0), 0) << "the NTLM proxy did not start (or its self-check failed)";
        Events();
    }

    /** The proxy also answers origin-form requests ("direct"), so that a
     *  client that gives it up still reaches the same target. */
    static std::string Url(const std::string& path)
    {
        return "http://127.0.0.1:" + std::to_string(s_proxy->Port(0)) + path;
    }
    static std::string Events() { return FetchDirect(Url("/_events")); }

    static ScriptPeer* s_proxy;
};
ScriptPeer* ZotHttpProxyNtlmRound::s_proxy = nullptr;

} // namespace

TEST_F(ZotHttpProxyNtlmRound, NegotiatesAndAuthenticatesTheConnection)
{
    struct Case
    {
        const char* user;
        const char* password;
        const char* type3; // the proxy's verdict on the authenticate message
    };
    const Case cases[] = {
        // The domain comes from the challenge's target name, upper-cased ...
        {"pxuser", "Secret01", "type3 PXDOM\\pxuser ok"},
        // ... or from the user id; a user id with "@" has none.
        {"corp\\pxuser", "Secret01", "type3 CORP\\pxuser ok"},
        {"pxuser@corp.example", "Secret01", "type3 \\pxuser@corp.example ok"},
        // Fifteen characters: no LM response, the NT response follows the
        // names directly (the proxy checks both).
        {"longpass", "Fifteen-chars!!", "type3 PXDOM\\longpass ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        ProxyScope proxy;
        proxy.Manual("127.0.0.1", s_proxy->Port(0), c.user, c.password);
        ZotHttpConnectoid record;
        record.m_sUrl = Wide(Url("/page"));
        ZotHttpConnection conn;
        ZotHttpTxn txn;
        txn.m_sMethodA = "GET";
        ZotTermErr err;
        CStringW text;
        LogProgress log;
        ASSERT_TRUE(ZotHttpOpenConn(record, conn, txn, &log, err, text)) << U8(text);
        ASSERT_TRUE(txn.SendReceiveTxn(conn, err, text)) << U8(text);
        const std::string body = Bytes(txn.m_sRecvBodyA);
        EXPECT_EQ(body.substr(0, 14), "proxied /page\n") << body;
        EXPECT_NE(body.find("\r\nProxy-Authorization: NTLM "), std::string::npos) << body;
        EXPECT_EQ(conn.m_nProxyAuthState, 5);
        EXPECT_EQ(Events(), std::string("type1 ok\n") + c.type3);
        EXPECT_TRUE(log.Has(2, "Proxy NTLM auth negotiation started by "));
        EXPECT_TRUE(log.Has(2, "Proxy NTLM auth domain: pxdom"));
        EXPECT_FALSE(LogHas(log, "TlRMTVNTUA")) << "an NTLM message reached the log";

        // The connection stays authenticated: no proxy line, no new round.
        txn.m_sPathA = "/second";
        ASSERT_TRUE(txn.SendReceiveTxn(conn, err, text)) << U8(text);
        EXPECT_EQ(Bytes(txn.m_sRecvBodyA).substr(0, 16), "proxied /second\n");
        EXPECT_EQ(Bytes(txn.m_sRecvBodyA).find("Proxy-Authorization"), std::string::npos);
        EXPECT_EQ(Events(), "");
    }
}

TEST_F(ZotHttpProxyNtlmRound, RefusedCredentialsDropTheProxy)
{
    ProxyScope proxy;
    proxy.Manual("127.0.0.1", s_proxy->Port(0), "pxuser", "wrong");
    ZotHttpConnectoid record;
    record.m_sUrl = Wide(Url("/page"));
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    txn.m_sMethodA = "GET";
    ZotTermErr err;
    CStringW text;
    LogProgress log;
    ASSERT_TRUE(ZotHttpOpenConn(record, conn, txn, &log, err, text)) << U8(text);
    ASSERT_TRUE(txn.SendReceiveTxn(conn, err, text)) << U8(text);
    EXPECT_EQ(Bytes(txn.m_sRecvBodyA), "direct /page");
    EXPECT_FALSE(conn.m_bUseProxy);
    EXPECT_TRUE(
        log.Has(1, "Proxy error, try direct connection: Incorrect NTLM Proxy Authentication Credentials (NTLM-2)"));
    EXPECT_EQ(Events(), "type1 ok\ntype3 PXDOM\\pxuser lm,nt");
}

TEST_F(ZotHttpProxyNtlmRound, TunnelIsAuthenticatedOnTheConnectRequest)
{
    ProxyScope proxy;
    proxy.Manual("127.0.0.1", s_proxy->Port(0), "pxuser", "Secret01");
    ZotHttpConnectoid record;
    record.m_sUrl = Wide(Url("/tunneled"));
    record.m_bTunnelAlways = true;
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    txn.m_sMethodA = "GET";
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(ZotHttpOpenConn(record, conn, txn, nullptr, err, text)) << U8(text);
    EXPECT_TRUE(conn.m_bUseProxy);
    EXPECT_EQ(conn.m_nProxyAuthState, 5);
    ASSERT_TRUE(txn.SendReceiveTxn(conn, err, text)) << U8(text);
    const std::string body = Bytes(txn.m_sRecvBodyA);
    // Inside the tunnel: origin form, no proxy line.
    EXPECT_EQ(body.substr(0, 35), "tunnel /tunneled\nGET /tunneled HTTP") << body;
    EXPECT_EQ(body.find("Proxy-Authorization"), std::string::npos) << body;
    EXPECT_EQ(Events(), "type1 ok\ntype3 PXDOM\\pxuser ok");
}
