// Every test program runs in a session of its own, so that nothing it starts
// or claims meets a Kelvanor that the user runs beside the tests (the
// named services, the programs' bus and the shared-memory segment are all
// found from the runtime folder), nor the user's desktop.
//
// It also runs under the tests' own OpenSSL configuration
// (data/ssl/openssl-test.cnf), never under the machine's: a system policy
// may take cipher suites, groups or signature algorithms away, and what a
// test sees of the library must not depend on it. The variable is set
// before main, ahead of the first OpenSSL call that could read a
// configuration, and so passes on to every peer a test starts (openssl,
// python3, nginx, apache). A test that wants a client under another policy
// starts it with OPENSSL_CONF of its own (portable/peer/TlsClientPeer.cpp).
// The library itself may still lack suites or groups (a machine may ship it
// rebuilt without them): tests pick what they need from what the library
// has, at run time.
//
// Display tests already run in one (support/private-session, which marks
// it with KV_TEST_SESSION). Any other test program makes its own before
// main: a private runtime folder, removed again when the program ends, and
// no display or session bus of the user's. Test processes started from it
// inherit the session, as the programs of one desktop session do.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateTestSession
{
public:
    PrivateTestSession()
    {
        ::setenv("OPENSSL_CONF", KV_TEST_DATA_DIR "/ssl/openssl-test.cnf", 1);
        if (std::getenv("KV_TEST_SESSION"))
            return;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/kv-test-run.XXXXXX";
        if (!::mkdtemp(pattern.data()) || ::chmod(pattern.c_str(), 0700) != 0) {
            std::perror("cannot make the tests' private runtime folder");
            std::_Exit(2);
        }
        m_folder = pattern;
        m_owner = ::getpid();
        ::setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
        ::setenv("KV_TEST_SESSION", m_folder.c_str(), 1);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            ::unsetenv(name);
    }

    ~PrivateTestSession()
    {
        // A forked child that exits normally must not take the folder from
        // its parent.
        if (m_folder.empty() || ::getpid() != m_owner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    PrivateTestSession(const PrivateTestSession&) = delete;
    PrivateTestSession& operator=(const PrivateTestSession&) = delete;

private:
    std::string m_folder;
    pid_t m_owner = 0;
};

// Made before any other static object of the program that could ask for
// the runtime folder.
__attribute__((init_priority(101))) PrivateTestSession g_privateTestSession;

} // namespace
