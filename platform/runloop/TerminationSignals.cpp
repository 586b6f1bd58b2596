#include "runloop/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// Written by the handler, so plain lock-free atomics only.
std::atomic<int> g_writeFd{-1};
int g_readFd = -1;
std::atomic<int> g_firstSignal{0};
std::mutex g_catchMutex;
int g_depth = 0;
struct sigaction g_oldTerm = {};
struct sigaction g_oldInt = {};

static_assert(std::atomic<int>::is_always_lock_free);

void OnTerminationSignal(int signal)
{
    const int saved = errno;
    int expected = 0;
    if (!g_firstSignal.compare_exchange_strong(expected, signal)) {
        // Asked again while the clean end is under way (it waits on a stalled
        // peer, say): the signal's default action ends the program now.
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        ::raise(signal);
    }
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        // A full pipe already holds a wake-up: the byte may be dropped.
        const unsigned char byte = static_cast<unsigned char>(signal);
        const ssize_t ignored = ::write(fd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

} // namespace

bool CatchTerminationSignals(std::string& error)
{
    std::lock_guard lock(g_catchMutex);
    if (g_depth > 0) {
        ++g_depth;
        return true;
    }
    if (g_readFd < 0) {
        // The pipe stays for the process's life: a handler running on
        // another thread while the catch ends must never write to a
        // descriptor that was closed and reused.
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            error = std::string("pipe2: ") + std::strerror(errno);
            return false;
        }
        g_readFd = fds[0];
        g_writeFd.store(fds[1]);
    }
    struct sigaction action = {};
    action.sa_handler = &OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A signal the parent set to be ignored (SIGINT of a program started in
    // the background) stays ignored, as shells expect.
    if (::sigaction(SIGTERM, nullptr, &g_oldTerm) != 0 || ::sigaction(SIGINT, nullptr, &g_oldInt) != 0) {
        error = std::string("sigaction: ") + std::strerror(errno);
        return false;
    }
    if (g_oldTerm.sa_handler != SIG_IGN && ::sigaction(SIGTERM, &action, nullptr) != 0) {
        error = std::string("sigaction(SIGTERM): ") + std::strerror(errno);
        return false;
    }
    if (g_oldInt.sa_handler != SIG_IGN && ::sigaction(SIGINT, &action, nullptr) != 0) {
        error = std::string("sigaction(SIGINT): ") + std::strerror(errno);
        ::sigaction(SIGTERM, &g_oldTerm, nullptr);
        return false;
    }
    g_depth = 1;
    return true;
}

void ReleaseTerminationSignals()
{
    std::lock_guard lock(g_catchMutex);
    if (g_depth == 0 || --g_depth > 0)
        return;
    ::sigaction(SIGTERM, &g_oldTerm, nullptr);
    ::sigaction(SIGINT, &g_oldInt, nullptr);
    g_firstSignal.store(0);
    // A byte left unread would end the next catch's first run at once.
    unsigned char bytes[64];
    while (::read(g_readFd, bytes, sizeof bytes) > 0) {
    }
}

int TerminationSignalReceived()
{
    return g_firstSignal.load();
}

SourceId WatchTerminationSignals(RunLoop& loop, std::function<void(int signal)> onSignal)
{
    int fd;
    {
        std::lock_guard lock(g_catchMutex);
        fd = g_readFd;
    }
    if (fd < 0)
        return 0;
    return loop.AddFdSource(
        fd,
        [onSignal = std::move(onSignal)](int readFd) {
            unsigned char bytes[64];
            int last = 0;
            ssize_t n;
            while ((n = ::read(readFd, bytes, sizeof bytes)) > 0)
                last = bytes[n - 1];
            if (last != 0 && onSignal)
                onSignal(last);
        },
        {kAnyMode});
}

} // namespace platform
