// The HTTP client against real servers on 127.0.0.1, each started with its
// own configuration in a scratch folder and killed at the end of its test:
// nginx (streamed download beyond the in-memory cap, auth_basic, chunked
// upload), apache2 with mod_auth_digest (qop=auth, a nonce lifetime short
// enough to see stale=true) and tinyproxy (absolute-form requests and a
// CONNECT tunnel to TLS, both with Basic proxy authentication).

#include "zot-http.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Daemon.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-hash.h"
#include "zot-http_test.h"
#include "zot-ssl.h"

using namespace kvhttp;

namespace {

using kvtest::Daemon;

// Fixture for tests that talk to real server processes. SetUp prepares the folder the servers read
// from, and StartNginx and MakePki fill in what a test asks for. Only nginx is a member, because
// two tests share its setup; the other daemons are locals of the test that starts them.
class ZotHttpRealPeer : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        kvtest::ScratchDirTest::SetUp();
        // The servers may drop privileges to nobody: let them read the folder.
        chmod(m_root.c_str(), 0755);
        mkdir(Path("www").c_str(), 0777);
        chmod(Path("www").c_str(), 0777);
    }

    void TearDown() override
    {
        // nginx goes first: its document root, logs, pid file and temporary paths all lie in the
        // scratch folder that the base class deals with next.
        m_nginx.Stop();
        kvtest::ScratchDirTest::TearDown();
    }

    /** Starts nginx on a plain and a TLS port (TLS only when withTls). */
    ::testing::AssertionResult StartNginx(const std::string& nginx, bool withTls = false)
    {
        m_nginxPort = FreePort();
        // Stays empty without withTls, so the configuration then holds the plain server alone.
        // With withTls, MakePki must have run before, since nginx does not start when the
        // certificate or key file cannot be read.
        std::string tls;
        if (withTls) {
            m_nginxTlsPort = FreePort();
            tls = "  server {\n    listen 127.0.0.1:" + std::to_string(m_nginxTlsPort) + " ssl;\n" +
                  "    ssl_certificate " + Path("leaf.pem") + ";\n    ssl_certificate_key " + Path("leaf.key") +
                  ";\n    root " + Path("www") + ";\n  }\n";
        }
        // The temporary paths are moved into the scratch folder because the built-in ones may not
        // be writable for the user running the tests. create_full_put_path lets a PUT create
        // www/dav, which nothing here makes beforehand.
        const std::string conf =
            "worker_processes 1;\nerror_log " + Path("nginx-error.log") + ";\npid " + Path("nginx.pid") +
            ";\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n" +
            "  client_body_temp_path " + Path("body") + ";\n  proxy_temp_path " + Path("proxy") + ";\n" +
            "  fastcgi_temp_path " + Path("fcgi") + ";\n  uwsgi_temp_path " + Path("uwsgi") + ";\n" +
            "  scgi_temp_path " + Path("scgi") + ";\n  client_max_body_size 100m;\n" +
            "  server {\n    listen 127.0.0.1:" + std::to_string(m_nginxPort) + ";\n    root " + Path("www") +
            ";\n    location /dav/ { dav_methods PUT DELETE; create_full_put_path on; }\n" +
            "    location /private/ { auth_basic \"kv\"; auth_basic_user_file " + Path("htpasswd") + "; }\n" +
            "  }\n" + tls + "}\n";
        WriteFile("nginx.conf", conf);
        std::vector<int> ports = {m_nginxPort};
        if (withTls)
            ports.push_back(m_nginxTlsPort);
        // Both settings keep nginx in the one foreground process that Daemon started. With its
        // defaults it would fork into the background, and stopping the started process would not
        // stop the server.
        return m_nginx.Start({nginx, "-p", m_root, "-c", Path("nginx.conf"), "-g", "daemon off; master_process off;"},
                             ports, Path("nginx.out"));
    }

    /** Makes the test PKI in the scratch folder and trusts its CA. */
    ::testing::AssertionResult MakePki(const std::string& openssl)
    {
        std::string out;
        // The word "sh" after the script becomes $0, so the script sees the scratch folder as $1
        // and the openssl program as $2.
        if (kvtest::RunPeer({"/bin/sh", "-c", kPkiScript, "sh", m_root, openssl}, "", out) != 0)
            return ::testing::AssertionFailure() << "cannot make the test certificates";
        ZotTermErr err;
        CStringW text;
        if (!OpenSSL_AddTestRootCertificates(WPath("ca.pem"), err, text))
            return ::testing::AssertionFailure() << U8(text);
        return ::testing::AssertionSuccess();
    }

    std::string NginxUrl(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_nginxPort) + path;
    }

    Daemon m_nginx;
    // Both ports are 0 until StartNginx sets them; the TLS port stays 0 when it runs without
    // withTls.
    int m_nginxPort = 0;
    int m_nginxTlsPort = 0;
};

} // namespace

TEST_F(ZotHttpRealPeer, NginxStreamsBeyondTheMemoryCapAndTakesChunkedUploads)
{
    KV_REQUIRE_PEER(nginx, "nginx");
    KV_REQUIRE_PEER(htpasswd, "htpasswd");
    std::string out;
    ASSERT_EQ(kvtest::RunPeer({htpasswd, "-b", "-c", Path("htpasswd"), "joe", "secret"}, "", out), 0);
    // 4096 bytes more than the client takes into memory, so the same file has to fail in one
    // receive mode and pass in the other.
    constexpr int64_t kBig = kZotHttpMaxMemoryBody + 4096;
    {
        // The inner block closes the stream, and thereby flushes it, before nginx can be asked for
        // the file.
        std::ofstream big(Path("www/big.bin"), std::ios::binary);
        std::string block(65536, '\0');
        // The pattern restarts with every block. 65536 is 261 * 251 + 25, so the last byte of a
        // block is 24 and the next one is 0, not 25. A reader must therefore reduce the file
        // offset by 65536 first and by 251 second.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = char(i % 251);
        // The last write is cut to what is left: with 4096 bytes to go, min picks 4096 rather than
        // a full block, and the file ends at exactly kBig bytes.
        for (int64_t done = 0; done < kBig; done += int64_t(block.size()))
            big.write(block.data(), std::streamsize(std::min<int64_t>(int64_t(block.size()), kBig - done)));
    }
    mkdir(Path("www/private").c_str(), 0755);
    WriteFile("www/private/note.txt", "private note");
    ASSERT_TRUE(StartNginx(nginx));

    ZotHttpConnectoid record;
    record.m_sUrl = Wide(NginxUrl("/big.bin"));
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    txn.m_sMethodA = "GET";
    ZotTermErr err;
    CStringW text;
    // Into memory it is refused ...
    EXPECT_FALSE(DoZotHttpTxnAndClose(txn, record, conn, nullptr, err, text));
    EXPECT_EQ(err, ZotErrGeneral) << U8(text);

    // ... streamed it arrives whole.
    txn.m_nRecvMode = 2;
    // SendReceiveTxn gets no record and thus no URL, so the path has to be in the transaction
    // itself.
    txn.m_sPathA = "/big.bin";
    ASSERT_TRUE(txn.SendReceiveTxn(conn, err, text)) << U8(text);
    // The length is already known here, before any of the body has been fetched by the loop below.
    ASSERT_EQ(txn.m_nRecvLen, kBig);
    std::vector<char> buffer(1 << 20);
    int64_t total = 0;
    bool pattern = true;
    ZotHttpRequest req;
    // The end is told by m_bBodyDone, not by a call that delivers zero bytes; a call may also fill
    // less than the buffer.
    while (!txn.m_bBodyDone) {
        uint32_t got = 0;
        ASSERT_TRUE(ZotHttpRecvBodyBuf(conn, req, txn, buffer.data(), uint32_t(buffer.size()), got, err, text))
            << U8(text);
        // Samples every 4093rd byte at its offset in the whole file. For total = 1048576 and i =
        // 4093 the offset is 1052669, which is 4093 within its block and gives 4093 % 251 = 77.
        // Steps of 77 modulo 251 keep the samples from hitting one value over and over. Once
        // false, pattern stays false.
        for (uint32_t i = 0; i < got && pattern; i += 4093)
            pattern = buffer[i] == char(((total + i) % 65536) % 251);
        total += got;
    }
    ZotHttpRecvBodyClose(conn, req, txn, err, text);
    EXPECT_EQ(total, kBig);
    EXPECT_TRUE(pattern);

    // Basic authentication.
    ZotHttpConnectoid privateRecord;
    privateRecord.m_sUrl = Wide(NginxUrl("/private/note.txt"));
    privateRecord.m_sUser = u"joe";
    privateRecord.m_sPassword = u"secret";
    ZotHttpTxn privateTxn;
    privateTxn.m_sMethodA = "GET";
    // This overload takes no connection from the caller, so the later attempt with the wrong
    // password cannot lean on a connection that the right one opened.
    ASSERT_TRUE(DoZotHttpTxnAndClose(privateTxn, privateRecord, nullptr, err, text)) << U8(text);
    EXPECT_EQ(Bytes(privateTxn.m_sRecvBodyA), "private note");
    privateRecord.m_sPassword = u"wrong";
    EXPECT_FALSE(DoZotHttpTxnAndClose(privateTxn, privateRecord, nullptr, err, text));
    EXPECT_EQ(err, ZotErrAuth);

    // A chunked upload, read back.
    ZotHttpConnectoid davRecord;
    davRecord.m_sUrl = Wide(NginxUrl("/dav/up.txt"));
    ZotHttpConnection dav;
    ZotHttpTxn put;
    // An upload in pieces needs the single steps in this order: open, send the request header,
    // send the pieces, then receive the answer.
    ASSERT_TRUE(ZotHttpOpenConn(davRecord, dav, put, nullptr, err, text)) << U8(text);
    put.m_sMethodA = "PUT";
    put.m_nBodyType = 2;
    // No total is announced; the size follows from the pieces sent below, 8 + 7 + 13 = 28 bytes.
    put.m_nBodyLen = -2;
    ZotHttpRequest putReq;
    ASSERT_TRUE(ZotHttpSendReceive(dav, putReq, put, err, text)) << U8(text);
    for (const char* piece : {"chunked ", "upload ", "through nginx"})
        ASSERT_TRUE(ZotHttpSendBodyStr(dav, putReq, put, piece, err, text)) << U8(text);
    // Nothing else in this test ends the request body, so this call has to do it before the server
    // can answer. nginx gives 201 for a PUT that creates a file and 204 for one that replaces it;
    // the scratch folder is new, hence 201.
    ASSERT_TRUE(ZotHttpRecvHeaderSmallBody(dav, putReq, put, err, text)) << U8(text);
    EXPECT_EQ(put.m_nStatus, 201u);
    // The same kept-alive connection takes the next request.
    put.m_sMethodA = "GET";
    // The transaction is reused, so the body setting of the PUT must be taken back or the GET
    // would still be marked as carrying one. The path stays that of the upload.
    put.m_nBodyType = 0;
    ASSERT_TRUE(put.SendReceiveTxn(dav, err, text)) << U8(text);
    EXPECT_EQ(Bytes(put.m_sRecvBodyA), "chunked upload through nginx");
}

TEST_F(ZotHttpRealPeer, ApacheDigestWithStaleNonce)
{
    KV_REQUIRE_PEER(apache, "apache2");
    const std::string modules = "/usr/lib/apache2/modules/";
    const int port = FreePort();
    WriteFile("www/secret.txt", "digest content");
    mkdir(Path("www/private").c_str(), 0755);
    WriteFile("www/private/a.txt", "digest content");
    // user:realm:MD5(user:realm:password)
    const unsigned char* ha1Input = reinterpret_cast<const unsigned char*>("joe:kv:secret");
    // 13 is the length of "joe:kv:secret" without the terminating zero. The realm is part of the
    // hash, so "kv" here, in the hashed text and in AuthName below must change together, or even
    // the right password is refused.
    WriteFile("htdigest", "joe:kv:" + kvtest::Printable(QvGetMD5Hash(ha1Input, 13)) + "\n");
    std::string conf = "ServerRoot \"" + m_root + "\"\nListen 127.0.0.1:" + std::to_string(port) +
                       "\nPidFile \"" + Path("httpd.pid") + "\"\nErrorLog \"" + Path("apache-error.log") +
                       "\"\nServerName 127.0.0.1\nUser nobody\nGroup nogroup\n";
    // For "auth_digest" this yields "LoadModule auth_digest_module
    // /usr/lib/apache2/modules/mod_auth_digest.so". Besides the process model, the list covers
    // what the directives below use: Require, Digest, the file provider and valid-user.
    for (const char* m : {"mpm_prefork", "authn_core", "authz_core", "auth_digest", "authn_file", "authz_user"})
        conf += std::string("LoadModule ") + m + "_module " + modules + "mod_" + m + ".so\n";
    // The nonce lifetime is in seconds; the 2500 ms sleep further down must stay longer than it,
    // or no stale answer comes.
    conf += "DocumentRoot \"" + Path("www") + "\"\n<Directory \"" + Path("www") +
            "\">\n  Require all granted\n</Directory>\n<Location \"/private\">\n  AuthType Digest\n"
            "  AuthName \"kv\"\n  AuthDigestProvider file\n  AuthUserFile \"" +
            Path("htdigest") + "\"\n  AuthDigestNonceLifetime 1\n  Require valid-user\n</Location>\n";
    WriteFile("apache.conf", conf);
    Daemon apache2;
    // With -X apache stays in the foreground as one process and forks no workers.
    ASSERT_TRUE(apache2.Start({apache, "-X", "-f", Path("apache.conf")}, {port}, Path("apache.out")));

    ZotHttpConnectoid record;
    record.m_sUrl = Wide("http://127.0.0.1:" + std::to_string(port) + "/private/a.txt");
    record.m_sUser = u"joe";
    record.m_sPassword = u"secret";
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    txn.m_sMethodA = "GET";
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(DoZotHttpTxnAndClose(txn, record, conn, nullptr, err, text)) << U8(text);
    EXPECT_EQ(Bytes(txn.m_sRecvBodyA), "digest content");
    EXPECT_EQ(conn.m_nAuthState, 2);

    // Once the nonce has expired the server answers stale=true, and the
    // client answers the fresh nonce without asking anyone.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ASSERT_TRUE(txn.SendReceiveTxn(conn, err, text)) << U8(text);
    EXPECT_EQ(Bytes(txn.m_sRecvBodyA), "digest content");
    // Exactly one: the first sign-in does not count as stale, and the expired nonce is replaced in
    // a single round.
    EXPECT_EQ(conn.m_nStaleCount, 1);

    // A single-process server serves one connection at a time.
    conn.DisconnectSilent();
    record.m_sPassword = u"wrong";
    ZotHttpTxn bad;
    bad.m_sMethodA = "GET";
    EXPECT_FALSE(DoZotHttpTxnAndClose(bad, record, nullptr, err, text));
    EXPECT_EQ(err, ZotErrAuth);
    // The 42 characters are the fixed part of the message, up to and including the space after the
    // colon; what follows is not compared.
    EXPECT_EQ(U8(text).substr(0, 42), "Incorrect Digest auth UserID or Password: ");
}

TEST_F(ZotHttpRealPeer, TinyproxyAbsoluteFormAndTunnelWithBasicAuthentication)
{
    KV_REQUIRE_PEER(tinyproxy, "tinyproxy");
    KV_REQUIRE_PEER(nginx, "nginx");
    KV_REQUIRE_PEER(openssl, "openssl");
    // Has to come before StartNginx, whose TLS server loads leaf.pem and leaf.key at startup.
    ASSERT_TRUE(MakePki(openssl));
    WriteFile("www/page.txt", "through the proxy");
    ASSERT_TRUE(StartNginx(nginx, true));
    const int proxyPort = FreePort();
    WriteFile("tinyproxy.conf", "User nobody\nGroup nogroup\nPort " + std::to_string(proxyPort) +
                                    "\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\nAllow 127.0.0.1\n"
                                    "BasicAuth pxuser pxpass\nLogLevel Info\n");
    Daemon proxyDaemon;
    ASSERT_TRUE(proxyDaemon.Start({tinyproxy, "-d", "-c", Path("tinyproxy.conf")}, {proxyPort}, Path("proxy.out")));

    // The requests below do not name the proxy; the client takes it from the global g_proxy
    // settings. That is why changing just the password there, near the end of the test, is enough
    // for the last request.
    ProxyScope scope;
    scope.Manual("127.0.0.1", proxyPort, "pxuser", "pxpass");

    struct Case
    {
        std::string url;
        // Also the expected m_bSecure of the socket: an https target is reached by CONNECT
        // followed by TLS, an http target by an absolute-form request over a plain socket.
        bool tunnel;
    };
    const Case cases[] = {
        {NginxUrl("/page.txt"), false},
        {"https://127.0.0.1:" + std::to_string(m_nginxTlsPort) + "/page.txt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ZotHttpConnectoid record;
        record.m_sUrl = Wide(c.url);
        // A new connection per case, so that proxy authentication starts afresh and is proven for
        // both request forms.
        ZotHttpConnection conn;
        ZotHttpTxn txn;
        txn.m_sMethodA = "GET";
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(DoZotHttpTxnAndClose(txn, record, conn, nullptr, err, text)) << U8(text);
        EXPECT_EQ(Bytes(txn.m_sRecvBodyA), "through the proxy");
        EXPECT_TRUE(conn.m_bUseProxy);
        EXPECT_EQ(conn.m_nProxyAuthState, 1);
        EXPECT_EQ(conn.m_socket.m_bSecure, c.tunnel);
    }

    // Wrong proxy credentials: this proxy answers them with a 401 and a
    // server challenge, which the client takes for the target's and cannot
    // answer without a user id.
    g_proxy.m_sPasswordA = "wrong";
    ZotHttpConnectoid record;
    record.m_sUrl = Wide(NginxUrl("/page.txt"));
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    txn.m_sMethodA = "GET";
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(DoZotHttpTxnAndClose(txn, record, conn, nullptr, err, text));
    EXPECT_EQ(err, ZotErrAuth);
    EXPECT_EQ(U8(text), "Server requests authentication 1, but you have not provided even UserID");
}

// Checks one rule at two levels, first on the bare socket and then through the HTTP client: bytes
// that arrive before the tunnel is in use belong to the proxy, and must end the connection instead
// of being read as the server's answer.
TEST_F(ZotHttpRealPeer, NothingAProxySendsBeforeTheHandshakePassesForTheServer)
{
    // The proxy (tests/data/http/forging_proxy.py) puts a response of its own
    // in the same write as its "200 Connection established"; behind it
    // openssl s_server holds a certificate of the test CA.
    KV_REQUIRE_PEER(openssl, "openssl");
    KV_REQUIRE_PEER(python, "python3");
    ASSERT_TRUE(MakePki(openssl));
    const int tlsPort = FreePort();
    Daemon origin;
    ASSERT_TRUE(origin.Start({openssl, "s_server", "-accept", "127.0.0.1:" + std::to_string(tlsPort), "-cert",
                              Path("leaf.pem"), "-key", Path("leaf.key"), "-www", "-quiet"},
                             {tlsPort}, Path("s_server.out")));
    const int proxyPort = FreePort();
    Daemon proxy;
    ASSERT_TRUE(proxy.Start({python, kvtest::DataDir() + "/http/forging_proxy.py", std::to_string(proxyPort)},
                            {proxyPort}, Path("proxy.out")));
    ZotTermErr err;
    CStringW text;

    // The socket: straight to the server the switch succeeds; through the
    // tunnel the bytes that came with the 200 line refuse it.
    {
        // The control: it shows that certificate and trust are in order, so the refusal further
        // down must come from the extra bytes. The block ends this connection before the tunnel
        // needs the same server, as s_server handles one client at a time.
        vSocket direct;
        ASSERT_TRUE(direct.ConnectSock("127.0.0.1", tlsPort, false, false, nullptr, err, text)) << U8(text);
        EXPECT_TRUE(direct.SwitchToSecure("127.0.0.1", CStringW(), err, text)) << U8(text);
    }
    vSocket sock;
    ASSERT_TRUE(sock.ConnectSock("127.0.0.1", proxyPort, false, false, nullptr, err, text)) << U8(text);
    CStringA request;
    // The text ends after the Host line. The line end that SendLine adds makes the empty line that
    // closes the request header.
    request.Format("CONNECT 127.0.0.1:%d HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n", tlsPort, tlsPort);
    ASSERT_TRUE(sock.SendLine(request, err, text)) << U8(text);
    CStringA line;
    bool end = false;
    ASSERT_TRUE(sock.RecvLine(line, end, err, text)) << U8(text);
    EXPECT_EQ(Bytes(line), "HTTP/1.1 200 Connection established");
    // The empty line ends the proxy's header. Whatever it sent beyond that is still unread when
    // the switch to TLS is tried.
    ASSERT_TRUE(sock.RecvLine(line, end, err, text)) << U8(text);
    EXPECT_TRUE(line.IsEmpty());
    EXPECT_FALSE(sock.SwitchToSecure("127.0.0.1", CStringW(), err, text));
    EXPECT_EQ(err, ZotErrGeneral);
    EXPECT_NE(U8(text).find("received in the clear before the handshake"), std::string::npos) << U8(text);
    // A refused switch also drops the connection, so the caller cannot carry on in the clear.
    EXPECT_FALSE(sock.IsConnected());

    // The HTTP client's tunnel: to TLS, and a plain one.
    ProxyScope scope;
    scope.Manual("127.0.0.1", proxyPort);
    struct Case
    {
        const char* scheme;
        // Forces CONNECT for an http target, which would otherwise go to the proxy as an
        // absolute-form request without any tunnel.
        bool tunnelAlways;
        const char* message;
    };
    // With https the switch to TLS refuses, with the same text as on the bare socket. A plain
    // tunnel has no handshake to do so, so the client has to notice data that comes before it has
    // sent a request.
    const Case cases[] = {
        {"https", false, "received in the clear before the handshake"},
        {"http", true, "sent data after CONNECT before any request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        ZotHttpConnectoid record;
        record.m_sUrl = Wide(std::string(c.scheme) + "://127.0.0.1:" + std::to_string(tlsPort) + "/");
        record.m_bTunnelAlways = c.tunnelAlways;
        ZotHttpTxn txn;
        txn.m_sMethodA = "GET";
        EXPECT_FALSE(DoZotHttpTxnAndClose(txn, record, nullptr, err, text));
        EXPECT_EQ(err, ZotErrGeneral);
        EXPECT_NE(U8(text).find(c.message), std::string::npos) << U8(text);
        // Checked although the call failed: the proxy's own response must not be left in the
        // transaction as a body either.
        EXPECT_NE(Bytes(txn.m_sRecvBodyA), "forged");
    }
}
