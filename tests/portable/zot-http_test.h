#pragma once
// What the HTTP client's test programs share: text helpers, a free local
// port, the process-wide proxy choice restored after a test, a progress
// object that keeps the log, and the script that makes a test CA with a
// server certificate for 127.0.0.1 and localhost.

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-http.h"

namespace kvhttp {

inline std::string U8(const CStringW& text) { return kvtest::Printable(text); }
inline std::string Bytes(const CStringA& text) { return std::string(text.GetString(), size_t(text.GetLength())); }
inline CStringW Wide(const std::string& s) { return CStringW(s.c_str()); }

/** A local port on which nothing listens (bound, then released). */
inline int FreePort()
{
    return kvtest::FreeLoopbackPort();
}

/** Restores the process-wide proxy choice at the end of a test. */
class ProxyScope
{
public:
    ProxyScope() : m_saved(g_proxy) {}
    ~ProxyScope() { g_proxy = m_saved; }
    ProxyScope(const ProxyScope&) = delete;
    ProxyScope& operator=(const ProxyScope&) = delete;
    void Manual(const char* host, int port, const char* user = "", const char* password = "")
    {
        g_proxy.m_bSystem = false;
        g_proxy.m_bManual = true;
        g_proxy.m_sHostA = host;
        g_proxy.m_nPort = port;
        g_proxy.m_sUserA = user;
        g_proxy.m_sPasswordA = password;
    }

private:
    CZotProxyInfo m_saved;
};

/** Keeps the log lines of an exchange. */
class LogProgress : public ICopyProgress
{
public:
    bool cbCopyProgress(bool, int64_t, ZotTermErr&, CStringW&) override { return true; }
    void cbFsLog(int level, const CStringW& text) override { m_lines.push_back({level, U8(text)}); }
    bool Has(int level, const std::string& part) const
    {
        for (const auto& line : m_lines)
            if (line.first == level && line.second.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::pair<int, std::string>> m_lines;
};

/** Makes ca.pem and leaf.pem / leaf.key (for 127.0.0.1 and localhost) in
 *  "$1"; "$2" is the openssl program. */
inline const char kPkiScript[] = R"sh(
set -e
cd "$1"
O="$2"
exec 2>pki.log
"$O" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ca.key
"$O" req -x509 -new -key ca.key -subj "/CN=Kelvanor HTTP Test CA" -days 3650 -out ca.pem \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
"$O" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out leaf.key
printf 'basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n' >leaf.ext
"$O" req -new -key leaf.key -subj "/CN=127.0.0.1" -out leaf.csr
"$O" x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')" \
    -days 30 -extfile leaf.ext -out leaf.pem
)sh";

} // namespace kvhttp
