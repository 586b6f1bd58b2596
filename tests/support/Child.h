#pragma once
// Running part of a test in a forked child: as an unprivileged user (the
// permission cases, which root would pass through), or under limits that
// must not reach the test process; and starting a child program held to
// folder modes as a user's program is.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/Peer.h"

namespace kvtest {

/** The user the permission cases run as when the tests run as root. */
constexpr uid_t kNobody = 65534;

/**
 * Runs fn in a forked child and returns what it returned. prepare runs in the
 * child first (dropping privileges, setting limits); when it fails the
 * result is "<prepare failed>". Nothing the child does reaches this process.
 */
inline std::string RunInChild(const std::function<bool()>& prepare, const std::function<std::string()>& fn)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "<no pipe>";
    const pid_t pid = fork();
    if (pid < 0)
        return "<no fork>";
    if (pid == 0) {
        close(fds[0]);
        const std::string out = prepare() ? fn() : std::string("<prepare failed>");
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        return "<child died>";
    return out;
}

/**
 * Runs fn as an unprivileged user: in a child that drops every id to nobody
 * when this process is root (which ignores permissions), else right here.
 * Files the child must reach need modes that let nobody through.
 */
inline std::string RunUnprivileged(const std::function<std::string()>& fn)
{
    if (geteuid() != 0)
        return fn();
    return RunInChild(
        [] {
            return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
                   setresuid(kNobody, kNobody, kNobody) == 0;
        },
        fn);
}

/**
 * The launcher (program and arguments, to put before a child's own argv)
 * under which folder modes stop the child as they stop a user's program:
 * for root, setpriv takes the two capabilities that let root read any
 * folder out of the child's reach; for another user, nothing. Empty with a
 * test failure when root has no setpriv (scripts/setup installs it).
 */
inline std::vector<std::string> HeldToPermissions()
{
    if (geteuid() != 0)
        return {};
    const std::string setpriv = FindPeer("setpriv");
    if (setpriv.empty()) {
        ADD_FAILURE() << "setpriv (util-linux) is not installed";
        return {};
    }
    return {setpriv, "--bounding-set=-dac_override,-dac_read_search", "--"};
}

} // namespace kvtest
