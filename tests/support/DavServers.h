#pragma once
// Real WebDAV servers for tests, each started in a scratch folder on
// 127.0.0.1 on ports the OS picked, over HTTP and HTTPS (a test CA made by
// openssl), and killed by its test:
// - apache2 with mod_dav, mod_dav_fs, mod_ssl and auth_basic; its access log
//   keeps each request line with the device and one-time-code headers;
// - nginx with its dav module and the dav-ext module (PROPFIND, OPTIONS);
// - rclone serve webdav.
// Each serves the folder "www" of the scratch folder, with the WebDAV tree at
// "/dav/" (and, on apache and nginx, "/plain/" without WebDAV, and
// "/private/" behind Basic authentication for the user "joe", password
// "secret").
// The cutting proxy (cutting_proxy.py beside this file) stands between a
// client and a server to cut or stall exchanges.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "portable/zot-http_test.h"
#include "support/Daemon.h"
#include "support/Peer.h"

namespace kvtest {

enum class DavServerKind { Apache, Nginx, Rclone };

/** The python3 that runs the helper scripts here (standard library only):
 *  Debian's own, which starts at once, else any. */
inline std::string ScriptPython()
{
    return access("/usr/bin/python3", X_OK) == 0 ? std::string("/usr/bin/python3") : FindPeer("python3");
}

inline const char* DavServerName(DavServerKind kind)
{
    switch (kind) {
    case DavServerKind::Apache: return "apache2";
    case DavServerKind::Nginx: return "nginx";
    default: return "rclone";
    }
}

/** Makes ca.pem and leaf.pem / leaf.key (for 127.0.0.1 and localhost) in
 *  "$1"; "$2" is the openssl program. A second CA, other-ca.pem, signs
 *  other.pem / other.key for the name "elsewhere.test" only. */
inline const char kDavPkiScript[] = R"sh(
set -e
cd "$1"
O="$2"
exec 2>pki.log
mk() { # name subject san
  "$O" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key"
  printf 'basicConstraints=CA:FALSE\nsubjectAltName=%s\n' "$3" >"$1.ext"
  "$O" req -new -key "$1.key" -subj "$2" -out "$1.csr"
  "$O" x509 -req -in "$1.csr" -CA "$4.pem" -CAkey "$4.key" \
      -set_serial "0x$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')" -days 30 -extfile "$1.ext" -out "$1.pem"
}
for ca in ca other-ca; do
  "$O" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out $ca.key
  "$O" req -x509 -new -key $ca.key -subj "/CN=Kelvanor DAV Test $ca" -days 3650 -out $ca.pem \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
done
mk leaf /CN=127.0.0.1 IP:127.0.0.1,DNS:localhost ca
mk wrongname /CN=elsewhere.test DNS:elsewhere.test ca
mk unknown /CN=127.0.0.1 IP:127.0.0.1,DNS:localhost other-ca
)sh";

/** One running WebDAV server. */
class DavServer
{
public:
    DavServer(DavServerKind kind, std::string root) : m_kind(kind), m_root(std::move(root)) {}

    /**
     * Starts the server with the certificate pair cert.pem / cert.key of the
     * scratch folder for HTTPS (made by kDavPkiScript).
     */
    ::testing::AssertionResult Start(const std::string& cert = "leaf")
    {
        const std::string program = FindPeer(m_kind == DavServerKind::Apache  ? "apache2"
                                             : m_kind == DavServerKind::Nginx ? "nginx"
                                                                              : "rclone");
        if (program.empty())
            return ::testing::AssertionFailure() << DavServerName(m_kind) << " is not installed";
        m_port = kvhttp::FreePort();
        m_tlsPort = kvhttp::FreePort();
        const std::string www = Path("www");
        for (const char* d : {"www", "www/dav", "www/plain", "www/private", "lock"}) {
            mkdir(Path(d).c_str(), 0777);
            chmod(Path(d).c_str(), 0777);
        }
        chmod(m_root.c_str(), 0755);
        const std::string pem = Path(cert + ".pem");
        const std::string key = Path(cert + ".key");
        chmod(key.c_str(), 0644);
        if (m_kind == DavServerKind::Apache) {
            std::string conf = "ServerRoot \"" + m_root + "\"\nDefaultRuntimeDir \"" + m_root +
                               "\"\nListen 127.0.0.1:" + std::to_string(m_port) + "\nListen 127.0.0.1:" +
                               std::to_string(m_tlsPort) + "\nPidFile \"" + Path("httpd.pid") +
                               "\"\nErrorLog \"" + Path("apache-error.log") +
                               "\"\nServerName 127.0.0.1\nUser nobody\nGroup nogroup\n"
                               "StartServers 2\nMinSpareServers 1\nMaxSpareServers 4\nMaxRequestWorkers 16\n"
                               "Timeout 20\n";
            for (const char* m : {"mpm_prefork", "authn_core", "authz_core", "auth_basic", "authn_file", "authz_user",
                                  "dav", "dav_fs", "ssl", "socache_shmcb", "alias"})
                conf += std::string("LoadModule ") + m + "_module /usr/lib/apache2/modules/mod_" + m + ".so\n";
            conf += "DAVLockDB \"" + Path("lock/davlock") + "\"\n"
                    "LogFormat \"%r|%{x-zot-auth-deviceid}i|%{x-zot-auth-devicedescr}i|%{x-zot-auth-alt-otp}i|"
                    "%{x-zot-auth-alt-memorize}i|%>s\" kv\nCustomLog \"" + AccessLog() + "\" kv\n"
                    "DocumentRoot \"" + www + "\"\n<Directory \"" + www + "\">\n  Require all granted\n</Directory>\n"
                    "<Location \"/dav\">\n  Dav On\n</Location>\n"
                    "<Location \"/private\">\n  Dav On\n  AuthType Basic\n  AuthName \"kv\"\n"
                    "  AuthBasicProvider file\n  AuthUserFile \"" + Path("htpasswd") + "\"\n"
                    "  Require valid-user\n</Location>\n"
                    "SSLSessionCache none\n<VirtualHost 127.0.0.1:" + std::to_string(m_tlsPort) +
                    ">\n  SSLEngine on\n  SSLCertificateFile \"" + pem + "\"\n  SSLCertificateKeyFile \"" + key +
                    "\"\n</VirtualHost>\n";
            WriteText("apache.conf", conf);
            WriteText("htpasswd", "joe:{SHA}5en6G6MezRroT3XKqkdPOmY/BfQ=\n"); // "secret"
            m_daemon.SetStopSignal(SIGTERM);
            return m_daemon.Start({program, "-DFOREGROUND", "-f", Path("apache.conf")}, {m_port, m_tlsPort},
                                  Path("apache.out"));
        }
        if (m_kind == DavServerKind::Nginx) {
            const std::string dav = "dav_methods PUT DELETE MKCOL COPY MOVE; dav_ext_methods PROPFIND OPTIONS; "
                                    "create_full_put_path on; dav_access user:rw group:rw all:r; "
                                    "client_max_body_size 0; client_body_temp_path " +
                                    Path("body") + ";";
            const std::string locations =
                "    root " + www + ";\n    location /dav/ { " + dav + " }\n    location /private/ { " + dav +
                " auth_basic \"kv\"; auth_basic_user_file " + Path("htpasswd") + "; }\n";
            const std::string conf =
                "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;\n"
                "worker_processes 1;\nerror_log " + Path("nginx-error.log") + ";\npid " + Path("nginx.pid") +
                ";\nevents { worker_connections 256; }\nhttp {\n  access_log " + AccessLog() + ";\n" +
                "  client_body_temp_path " + Path("body") + ";\n  proxy_temp_path " + Path("proxy") + ";\n" +
                "  fastcgi_temp_path " + Path("fcgi") + ";\n  uwsgi_temp_path " + Path("uwsgi") + ";\n" +
                "  scgi_temp_path " + Path("scgi") + ";\n" +
                "  server {\n    listen 127.0.0.1:" + std::to_string(m_port) + ";\n" + locations + "  }\n" +
                "  server {\n    listen 127.0.0.1:" + std::to_string(m_tlsPort) + " ssl;\n    ssl_certificate " +
                pem + ";\n    ssl_certificate_key " + key + ";\n" + locations + "  }\n}\n";
            WriteText("nginx.conf", conf);
            WriteText("htpasswd", "joe:{SHA}5en6G6MezRroT3XKqkdPOmY/BfQ=\n");
            return m_daemon.Start({program, "-p", m_root, "-c", Path("nginx.conf"), "-g",
                                   "daemon off; master_process off;"},
                                  {m_port, m_tlsPort}, Path("nginx.out"));
        }
        // rclone serves one address per process: a second one takes HTTPS.
        // Its listings are read from the disk each time: tests change the
        // served folder behind its back.
        WriteText("rclone.conf", "");
        const std::vector<std::string> common = {"serve", "webdav", www, "--config", Path("rclone.conf"),
                                                 "--cache-dir", Path("rclone-cache"), "--dir-cache-time", "0s",
                                                 "-v"};
        std::vector<std::string> plain = {program};
        plain.insert(plain.end(), common.begin(), common.end());
        plain.insert(plain.end(), {"--addr", "127.0.0.1:" + std::to_string(m_port)});
        std::vector<std::string> tls = {program};
        tls.insert(tls.end(), common.begin(), common.end());
        tls.insert(tls.end(), {"--addr", "127.0.0.1:" + std::to_string(m_tlsPort), "--cert", pem, "--key", key,
                               "--user", "joe", "--pass", "secret"});
        const auto started = m_daemon.Start(plain, {m_port}, Path("rclone.out"));
        if (!started)
            return started;
        return m_tlsDaemon.Start(tls, {m_tlsPort}, Path("rclone-tls.out"));
    }

    void Stop()
    {
        m_daemon.Stop();
        m_tlsDaemon.Stop();
    }

    /** "http://127.0.0.1:port" (or https with the TLS port). */
    std::string Base(bool tls) const
    {
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(tls ? m_tlsPort : m_port);
    }
    std::string Path(const std::string& name) const { return m_root + "/" + name; }
    /** The folder behind "/dav/". */
    std::string DavDir() const { return Path("www/dav"); }
    std::string AccessLog() const { return Path("access.log"); }
    int Port() const { return m_port; }
    int TlsPort() const { return m_tlsPort; }
    DavServerKind Kind() const { return m_kind; }
    /** rclone's HTTPS address asks for Basic authentication everywhere. */
    bool TlsNeedsLogin() const { return m_kind == DavServerKind::Rclone; }

private:
    void WriteText(const std::string& name, const std::string& text) const
    {
        std::ofstream out(Path(name), std::ios::binary);
        out << text;
    }

    DavServerKind m_kind;
    std::string m_root;
    Daemon m_daemon;
    Daemon m_tlsDaemon;
    int m_port = 0;
    int m_tlsPort = 0;
};

/** The cutting proxy in front of 127.0.0.1:target; rules as the script
 *  says. The request lines it saw are in LogPath(). */
class CuttingProxy
{
public:
    explicit CuttingProxy(std::string root) : m_root(std::move(root)) {}
    ::testing::AssertionResult Start(int target, const std::vector<std::string>& rules, int port)
    {
        const std::string python = ScriptPython();
        if (python.empty())
            return ::testing::AssertionFailure() << "python3 is not installed";
        m_port = port;
        std::vector<std::string> argv = {python, SourceDir() + "/tests/support/cutting_proxy.py",
                                         std::to_string(port), std::to_string(target), LogPath()};
        argv.insert(argv.end(), rules.begin(), rules.end());
        return m_daemon.Start(argv, {port}, m_root + "/proxy.out");
    }
    void Stop() { m_daemon.Stop(); }
    std::string LogPath() const { return m_root + "/proxy.log"; }
    /** The request lines seen so far that begin with method. */
    int Count(const std::string& method) const
    {
        std::ifstream in(LogPath());
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.rfind(method + " ", 0) == 0;
        return n;
    }
    int Port() const { return m_port; }

private:
    std::string m_root;
    Daemon m_daemon;
    int m_port = 0;
};

} // namespace kvtest
