#pragma once
// The maker's web site for the services' tests: tests/services/services_peer.py
// on 127.0.0.1 over https, with a certificate of the update tests' test CA
// (added to the trusted roots), started once for the test program.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "portable/zot-autoupdate_test.h"
#include "support/Peer.h"
#include "zot-http.h"
#include "zot-ssl.h"
#include "zot-utf.h"

namespace kvtest {

class SitePeer
{
public:
    /** The site, started on first use; null when a peer is missing. */
    static SitePeer* Shared()
    {
        static std::unique_ptr<SitePeer> site = [] {
            auto made = std::make_unique<SitePeer>();
            return made->m_port != 0 ? std::move(made) : nullptr;
        }();
        return site.get();
    }

    SitePeer()
    {
        if (!m_pki.Ok() || FindPeer("python3").empty())
            return;
        ZotTermErr err;
        CStringW text;
        OpenSSL_AddTestRootCertificates(QvUtf8ToUnicode(m_pki.Path("ca.pem").c_str()), err, text);
        platform::SpawnOptions options;
        options.argv = {FindPeer("python3"), std::string(KV_SERVICES_TEST_DIR) + "/services_peer.py",
                        m_pki.Path("leaf.pem"), m_pki.Path("leaf.key"), m_pki.Path("")};
        options.stdinMode = platform::StreamMode::Pipe;
        options.stdoutMode = platform::StreamMode::Pipe;
        std::string error;
        if (!platform::Spawn(options, m_child, error))
            return;
        std::string line;
        pollfd pd{m_child.StdoutFd(), POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&pd, 1, 30000) > 0) {
            char buffer[64];
            const ssize_t n = read(m_child.StdoutFd(), buffer, sizeof buffer);
            if (n <= 0)
                break;
            line.append(buffer, size_t(n));
        }
        m_port = std::atoi(line.c_str());
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string Url(const std::string& path) const { return "https://" + Host() + path; }
    /** A file of the site's folder. */
    std::string File(const std::string& name) const { return m_pki.Path(name); }
    void Write(const std::string& name, const std::string& data) const { kvupdate::WriteAll(File(name), data); }

    std::string Get(const std::string& path) const
    {
        ZotHttpConnectoid record;
        record.m_sUrl = QvUtf8ToUnicode(Url(path).c_str());
        ZotHttpTxn txn;
        txn.m_sMethodA = "GET";
        ZotTermErr err;
        CStringW text;
        DoZotHttpTxnAndClose(txn, record, nullptr, err, text);
        return txn.m_sRecvBodyA.GetString();
    }
    /** The requests since the last Reset, one JSON object each. */
    std::vector<std::string> Log() const
    {
        std::vector<std::string> lines;
        std::istringstream in(Get("/_log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    void Reset() const { Get("/_reset"); }

private:
    kvupdate::TestPki m_pki;
    platform::ChildProcess m_child;
    int m_port = 0;
};

} // namespace kvtest
