#pragma once
// A server program run in the foreground by a test on 127.0.0.1: started
// with an argv (never a shell), waited for until its ports listen, and
// killed by its own pid (then reaped) when the test ends.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kvtest {

/** Whether something accepts connections on 127.0.0.1:port. */
inline bool Listening(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

/** A server program in the foreground, in its own process group; killed
 *  (and reaped) on destruction. */
class Daemon
{
public:
    Daemon() = default;
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;
    ~Daemon() { Stop(); }

    /** Starts argv (stdout and stderr appended to logPath) and waits (at
     *  most 15 seconds) until every port listens. */
    ::testing::AssertionResult Start(const std::vector<std::string>& argv, const std::vector<int>& ports,
                                     const std::string& logPath)
    {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // A process group of its own: a server that signals its whole group
        // when it stops (apache's prefork) must not reach the test.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        const int rc = posix_spawn(&m_pid, args[0], &actions, &attr, args.data(), environ);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            m_pid = -1;
            return ::testing::AssertionFailure() << "cannot start " << argv[0];
        }
        for (int i = 0; i < 300; ++i) {
            bool all = true;
            for (int port : ports)
                all = all && Listening(port);
            if (all)
                return ::testing::AssertionSuccess();
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                std::ifstream log(logPath);
                std::stringstream text;
                text << log.rdbuf();
                return ::testing::AssertionFailure() << argv[0] << " ended: " << text.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ::testing::AssertionFailure() << argv[0] << " does not listen";
    }

    /** Kills the program (SIGKILL, or first the given signal for a server
     *  that must stop its own children) and reaps it. */
    void Stop()
    {
        if (m_pid <= 0)
            return;
        int status = 0;
        if (m_stopSignal != SIGKILL) {
            kill(m_pid, m_stopSignal);
            for (int i = 0; i < 100; ++i) {
                if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    m_pid = -1;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        kill(m_pid, SIGKILL);
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }

    /** The signal Stop sends first (SIGKILL unless set). */
    void SetStopSignal(int signal) { m_stopSignal = signal; }

    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_stopSignal = SIGKILL;
};

} // namespace kvtest
