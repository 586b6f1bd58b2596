/*
 * Runs a child process with its standard input and output on pipes and builds the Python helpers
 * on that: the interpreter is looked up first, then the script goes through the one spawning
 * routine, which returns the exit status and hands the output back through a reference. An
 * interpreter that is not found and a child that cannot be started both come out as -1. Picking a
 * loopback port stands apart from this and works with sockets alone.
 */
#include "support/Peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kvtest {

std::string FindPeer(const std::string& name)
{
    if (name == "python3") {
        // The interpreter CMake found is the one the build itself trusts.
        std::string configured = KV_PYTHON3;
        if (!configured.empty() && access(configured.c_str(), X_OK) == 0)
            return configured;
    }
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        struct stat st;
        // Directories can pass the X_OK test too, so the candidate must also be a regular file.
        // The first match in PATH order wins.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

int RunPeer(const std::vector<std::string>& argv, const std::string& input, std::string& output)
{
    output.clear();
    if (argv.empty())
        return -1;
    int inPipe[2], outPipe[2];
    // Close-on-exec keeps the raw pipe ends out of the child, which gets copies as descriptors 0
    // and 1 from the dup2 actions. If it also held the write end of its own input, it would never
    // read end of file there.
    if (pipe2(inPipe, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        close(inPipe[0]);
        close(inPipe[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: while it held the write end of the output pipe, the
    // read loop would never see end of file.
    close(inPipe[0]);
    close(outPipe[1]);
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        return -1;
    }
    // Feed and drain at the same time so that neither side blocks on a full pipe.
    size_t written = 0;
    int inFd = inPipe[1];
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        // poll reports room for some bytes, not for the whole input; a blocking write of a large
        // input could stall here while the peer stalls on its full output pipe.
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    int outFd = outPipe[0];
    char buf[65536];
    while (outFd >= 0) {
        struct pollfd fds[2];
        int n = 0;
        fds[n++] = {outFd, POLLIN, 0};
        if (inFd >= 0)
            fds[n++] = {inFd, POLLOUT, 0};
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (inFd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = write(inFd, input.data() + written, input.size() - written);
            if (w > 0)
                written += size_t(w);
            // On a lasting error the rest of the input counts as written, so that the descriptor
            // is closed and only the output is still drained.
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                written = input.size();
            if (written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t r = read(outFd, buf, sizeof buf);
            if (r > 0)
                output.append(buf, size_t(r));
            else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(outFd);
                outFd = -1;
            }
        }
    }
    if (inFd >= 0)
        close(inFd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string FindPythonWith(const std::string& module)
{
    for (const std::string& candidate : {FindPeer("python3"), std::string("/usr/bin/python3")}) {
        std::string output;
        // sys.exit gets the negated lookup: a found module gives False and status 0, a missing one
        // True and status 1.
        if (!candidate.empty() &&
            RunPeer({candidate, "-c", "import importlib.util, sys\nsys.exit(not importlib.util.find_spec(sys.argv[1]))",
                     module},
                    "", output) == 0)
            return candidate;
    }
    return {};
}

int RunPython(const std::string& script, const std::string& input, std::string& output)
{
    std::string python = FindPeer("python3");
    if (python.empty())
        return -1;
    return RunPeer({python, "-c", script}, input, output);
}

std::string DataDir()
{
    return KV_TEST_DATA_DIR;
}

std::string SourceDir()
{
    return KV_SOURCE_DIR;
}

bool PercentEncodeWithPython(const std::vector<std::string>& samples,
                             std::vector<std::pair<std::string, std::string>>& utf8AndCp1252)
{
    const std::string script =
        "import sys\n"
        "def enc(b):\n"
        "    return ''.join(chr(x) if chr(x).isascii() and chr(x).isalnum() else '%%%02X' % x for x in b)\n"
        "for line in sys.stdin.read().split('\\n'):\n"
        "    print(enc(line.encode('utf-8')) + ' ' + enc(line.encode('cp1252')))\n";
    std::string input;
    for (const std::string& s : samples)
        input += (input.empty() ? "" : "\n") + s;
    std::string output;
    if (RunPython(script, input, output) != 0)
        return false;
    std::istringstream lines(output);
    utf8AndCp1252.clear();
    // Both encoded forms hold only letters, digits and percent signs, so splitting at white space
    // yields the pair. For é that is %C3%A9 and %E9.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::string utf8, cp1252;
        if (!(lines >> utf8 >> cp1252))
            return false;
        utf8AndCp1252.emplace_back(utf8, cp1252);
    }
    return true;
}

int FreeLoopbackPort()
{
    // Stays in force when the range file cannot be opened, since the extraction then leaves the
    // variable alone.
    int low = 32768;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    range >> low;
    // With low at 32768 the draw runs from 20768 to 32767; with low at 10000 the bottom is held at
    // 1024. At 2048 or less there is too little room below, so 49152 to 65535 is used.
    const int top = low > 2048 ? low - 1 : 65535;
    const int bottom = low > 2048 ? std::max(1024, low - 12000) : 49152;
    std::mt19937 draw{std::random_device{}()};
    std::uniform_int_distribution<int> pick(bottom, top);
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int port = pick(draw);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        // Only bind is tried, with no listen or connect, so closing the socket releases the port
        // at once.
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (free)
            return port;
    }
    // Also reached when no socket can be made. The caller gets 0 along with a recorded failure,
    // which does not end the test by itself.
    ADD_FAILURE() << "no free port of 127.0.0.1 between " << bottom << " and " << top << " in 500 draws";
    return 0;
}

} // namespace kvtest
