#pragma once
// The upload server of the multipart and support-ticket tests
// (tests/data/ticket/upload_server.py), started with a test CA when openssl
// is present, and python3's view of a multipart/form-data body.

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "process/Spawn.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "zot-http_test.h"
#include "zot-ssl.h"

namespace kvupload {

/** The server process; killed and reaped when the object ends. */
class UploadServer
{
public:
    UploadServer()
    {
        const std::string python = kvtest::FindPeer("python3");
        if (python.empty())
            return;
        std::vector<std::string> argv = {python, kvtest::DataDir() + "/ticket/upload_server.py"};
        const std::string openssl = kvtest::FindPeer("openssl");
        char pattern[] = "/tmp/kv-upload-XXXXXX";
        if (!openssl.empty() && mkdtemp(pattern)) {
            m_certDir = pattern;
            std::string out;
            if (kvtest::RunPeer({"/bin/sh", "-c", kvhttp::kPkiScript, "sh", m_certDir, openssl}, "", out) == 0) {
                ZotTermErr err;
                CStringW text;
                OpenSSL_AddTestRootCertificates(kvhttp::Wide(m_certDir + "/ca.pem"), err, text);
                argv.push_back(m_certDir + "/leaf.pem");
                argv.push_back(m_certDir + "/leaf.key");
            }
        }
        platform::SpawnOptions options;
        options.argv = argv;
        options.stdinMode = platform::StreamMode::Pipe;
        options.stdoutMode = platform::StreamMode::Pipe;
        std::string error;
        if (!platform::Spawn(options, m_child, error))
            return;
        std::string line;
        pollfd pd{m_child.StdoutFd(), POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&pd, 1, 30000) > 0) {
            char buf[64];
            const ssize_t n = read(m_child.StdoutFd(), buf, sizeof buf);
            if (n <= 0)
                break;
            line.append(buf, size_t(n));
        }
        std::istringstream in(line);
        in >> m_port >> m_tlsPort;
    }
    ~UploadServer()
    {
        std::string error;
        if (m_child.Running())
            m_child.Kill(9, error);
        platform::ExitStatus status;
        m_child.Wait(status, error);
        if (!m_certDir.empty())
            std::filesystem::remove_all(m_certDir);
    }
    UploadServer(const UploadServer&) = delete;
    UploadServer& operator=(const UploadServer&) = delete;

    /** Requests that path had. */
    int Count(const std::string& path) const
    {
        ZotHttpTxn txn;
        txn.m_sMethodA = "GET";
        ZotHttpConnectoid record;
        record.m_sUrl = kvhttp::Wide("http://127.0.0.1:" + std::to_string(m_port) + "/_count" + path);
        ZotTermErr err;
        CStringW text;
        if (!DoZotHttpTxnAndClose(txn, record, nullptr, err, text))
            return -1;
        return std::stoi(kvhttp::Bytes(txn.m_sRecvBodyA));
    }

    int m_port = 0;
    int m_tlsPort = 0;

private:
    platform::ChildProcess m_child;
    std::string m_certDir;
};

/**
 * python3's reading of an echoed request (header and body): the request's
 * Content-Type with ", boundary=" made "; boundary=" so that the email
 * parser takes it, then one line per part: the part's headers as
 * "name=value" joined by "|", a tab, and the part's payload as
 * kvtest::HexText writes it.
 * The first line is "length <Content-Length> <body bytes>".
 */
inline const char kParseScript[] = R"py(
import email, email.policy, sys
raw = sys.stdin.buffer.read()
head, _, body = raw.partition(b'\r\n\r\n')
lines = head.decode('latin-1').split('\r\n')
headers = dict((l.split(':', 1)[0].lower(), l.split(':', 1)[1].strip()) for l in lines[1:])
ctype = headers['content-type'].replace(', boundary=', '; boundary=')
print('length', headers['content-length'], len(body))
msg = email.message_from_bytes(b'Content-Type: ' + ctype.encode() + b'\r\n\r\n' + body)
for part in msg.get_payload():
    names = '|'.join('%s=%s' % (k, v) for k, v in part.items())
    print(names + '\t' + ' '.join('%02X' % b for b in part.get_payload(decode=True)))
)py";

/** A scratch folder per case and one server for the suite. */
class UploadPeerTest : public kvtest::ScratchDirTest
{
protected:
    static void SetUpTestSuite() { s_server = new UploadServer; }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        kvtest::ScratchDirTest::SetUp();
        KV_REQUIRE_PEER(python, "python3");
        ASSERT_NE(s_server->m_port, 0) << "the upload server did not start";
    }

    static inline UploadServer* s_server = nullptr;
};

} // namespace kvupload
