#pragma once
// What the update tests share: a scratch folder with test keys, a signed
// image and TLS certificates made by the openssl program
// (tests/data/update/make-test-pki.sh), and the https file server of
// tests/data/update/update_server.py on 127.0.0.1, killed at the end.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "process/Spawn.h"
#include "support/Peer.h"

namespace kvupdate {

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteAll(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

/** The test keys and files, in a folder removed with the object. */
class TestPki
{
public:
    TestPki()
    {
        const std::string openssl = kvtest::FindPeer("openssl");
        char pattern[] = "/tmp/kv-update-XXXXXX";
        if (openssl.empty() || !mkdtemp(pattern))
            return;
        m_dir = pattern;
        std::string out;
        const std::string script = kvtest::DataDir() + "/update/make-test-pki.sh";
        m_ok = kvtest::RunPeer({"/bin/sh", script, m_dir, openssl}, "", out) == 0;
    }
    ~TestPki()
    {
        if (!m_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
        }
    }
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    bool Ok() const { return m_ok; }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    std::string Read(const std::string& name) const { return ReadAll(Path(name)); }

private:
    std::string m_dir;
    bool m_ok = false;
};

/** The https file server; serves docRoot with a certificate of pki (with
 *  the key leaf.key). */
class UpdateServer
{
public:
    UpdateServer(const TestPki& pki, const std::string& docRoot, const std::string& cert = "leaf.pem")
    {
        const std::string python = kvtest::FindPeer("python3");
        if (python.empty() || !pki.Ok())
            return;
        platform::SpawnOptions options;
        options.argv = {python, kvtest::DataDir() + "/update/update_server.py", pki.Path(cert), pki.Path("leaf.key"),
                        docRoot};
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
    // The child is killed and reaped by its owner object.

    int Port() const { return m_port; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string Url(const std::string& path) const { return "https://" + Host() + path; }

private:
    platform::ChildProcess m_child;
    int m_port = 0;
};

} // namespace kvupdate
