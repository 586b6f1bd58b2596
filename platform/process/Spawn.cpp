/*
 * Starts programs with posix_spawn, talks to them through pipes and collects their exit status.
 * Spawn gathers the child's streams, signals and environment, then hands the pid and the parent's
 * pipe ends to a ChildProcess, which owns them until the child is reaped or detached; one dropped
 * earlier kills its child. RunAndCapture drives such a child to its end with one poll loop, while
 * OpenUrl checks a URL, starts an opener and lets it go. ListRunningProcesses stands apart and
 * reads /proc.
 */
#include "process/Spawn.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

extern char** environ;

namespace platform {

namespace {

std::string ErrnoText(int errorNumber)
{
    char buffer[256];
    // GNU strerror_r returns the text, possibly not in buffer.
    return ::strerror_r(errorNumber, buffer, sizeof buffer);
}

std::string Failure(const std::string& what, int errorNumber)
{
    return what + ": " + ErrnoText(errorNumber);
}

void CloseFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void Decode(int waitStatus, ExitStatus& status)
{
    if (WIFEXITED(waitStatus)) {
        status.exited = true;
        status.code = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        status.signaled = true;
        status.signal = WTERMSIG(waitStatus);
    }
}

std::string VariableName(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

// Owns what posix_spawn needs and releases it on every path.
struct SpawnSetup
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    // The two objects above hold nothing valid until their init calls succeed; these flags keep
    // the destructor from destroying one that was never set up.
    bool actionsReady = false;
    bool attributesReady = false;
    int parentEnds[3] = {-1, -1, -1};
    int childEnds[3] = {-1, -1, -1};

    ~SpawnSetup()
    {
        if (actionsReady)
            posix_spawn_file_actions_destroy(&actions);
        if (attributesReady)
            posix_spawnattr_destroy(&attributes);
        for (int i = 0; i < 3; ++i) {
            CloseFd(parentEnds[i]);
            // After a successful spawn this must close the parent's copies of the child's ends:
            // while a write end stays open here, reading the child's output never reaches end of
            // file.
            CloseFd(childEnds[i]);
        }
    }
};

// Writes without letting a closed pipe raise SIGPIPE in this process, whatever
// the process-wide disposition: the signal is blocked in this thread and a
// SIGPIPE this write caused is taken off the pending set.
ssize_t WriteNoSigpipe(int fd, const char* data, std::size_t size)
{
    sigset_t pipeSet, oldMask, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigpending(&pending);
    // A SIGPIPE pending before the write is not ours to take off, and since such signals do not
    // queue, a second one could not be told apart from it.
    const bool wasPending = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);
    const ssize_t wrote = ::write(fd, data, size);
    const int savedErrno = errno;
    if (wrote < 0 && savedErrno == EPIPE && !wasPending) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    errno = savedErrno;
    return wrote;
}

} // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_stdin(std::exchange(other.m_stdin, -1)),
      m_stdout(std::exchange(other.m_stdout, -1)), m_stderr(std::exchange(other.m_stderr, -1))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        Release();
        m_pid = std::exchange(other.m_pid, -1);
        m_stdin = std::exchange(other.m_stdin, -1);
        m_stdout = std::exchange(other.m_stdout, -1);
        m_stderr = std::exchange(other.m_stderr, -1);
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    Release();
}

void ChildProcess::Release()
{
    CloseFds();
    // The test guards more than an empty object: kill with 0 would signal this process's own
    // group, and with -1 every process the user may signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int waitStatus = 0;
        while (::waitpid(m_pid, &waitStatus, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
}

void ChildProcess::CloseFds()
{
    CloseFd(m_stdin);
    CloseFd(m_stdout);
    CloseFd(m_stderr);
}

void ChildProcess::CloseStdin()
{
    CloseFd(m_stdin);
}

// Blocks without limit and reads no pipes: a child stuck writing to a full output pipe does not
// end, so its output has to be drained first, as RunAndCapture does.
bool ChildProcess::Wait(ExitStatus& status, std::string& error)
{
    status = ExitStatus();
    if (m_pid <= 0) {
        error = Failure("no child to wait for", ECHILD);
        return false;
    }
    int waitStatus = 0;
    pid_t got;
    while ((got = ::waitpid(m_pid, &waitStatus, 0)) < 0 && errno == EINTR) {
    }
    if (got < 0) {
        error = Failure("cannot wait for process " + std::to_string(m_pid), errno);
        return false;
    }
    // Once reaped, the pid may be given to a new process; forgetting it here keeps Kill and
    // Release from hitting a stranger.
    m_pid = -1;
    Decode(waitStatus, status);
    return true;
}

// Polls waitpid, which has no timeout of its own. Expiry also returns true, told by
// status.timedOut; without killOnExpiry the child still belongs to the object and can be waited
// for again.
bool ChildProcess::WaitFor(std::chrono::milliseconds timeout, bool killOnExpiry, ExitStatus& status, std::string& error)
{
    status = ExitStatus();
    if (m_pid <= 0) {
        error = Failure("no child to wait for", ECHILD);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int waitStatus = 0;
        // 0 means the child still runs. This comes before the deadline test, so a zero timeout
        // still notices a child that has already ended.
        const pid_t got = ::waitpid(m_pid, &waitStatus, WNOHANG);
        if (got == m_pid) {
            m_pid = -1;
            Decode(waitStatus, status);
            return true;
        }
        if (got < 0 && errno != EINTR) {
            error = Failure("cannot wait for process " + std::to_string(m_pid), errno);
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        // The pauses grow 1, 2, 4, 8, 16, 32, then 50 ms, so a short child is noticed quickly and
        // a long one costs little; the last is cut to the time left.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    if (killOnExpiry) {
        ::kill(m_pid, SIGKILL);
        // The child may have ended by itself just before the kill, so an ordinary exit can stand
        // next to timedOut. Wait resets status, hence timedOut is set afterwards.
        if (!Wait(status, error))
            return false;
    }
    status.timedOut = true;
    return true;
}

bool ChildProcess::Kill(int signalNumber, std::string& error)
{
    if (m_pid <= 0) {
        error = Failure("no child to signal", ESRCH);
        return false;
    }
    if (::kill(m_pid, signalNumber) != 0) {
        error = Failure("cannot signal process " + std::to_string(m_pid), errno);
        return false;
    }
    return true;
}

void ChildProcess::Detach()
{
    CloseFds();
    if (m_pid > 0) {
        // Cleared so that the destructor does not kill the child; the thread keeps its own copy of
        // the pid and reaps it, or a zombie would remain.
        const pid_t pid = std::exchange(m_pid, -1);
        std::thread([pid] {
            int waitStatus = 0;
            while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
}

bool Spawn(const SpawnOptions& options, ChildProcess& child, std::string& error)
{
    child = ChildProcess();
    if (options.argv.empty() || options.argv[0].empty()) {
        error = Failure("no program to start", EINVAL);
        return false;
    }
    for (const std::string& entry : options.extraEnvironment) {
        if (entry.find('=') == std::string::npos || entry[0] == '=') {
            error = Failure("bad environment entry \"" + entry + "\"", EINVAL);
            return false;
        }
    }
    const std::string& program = options.argv[0];

    SpawnSetup setup;
    int rc = posix_spawn_file_actions_init(&setup.actions);
    if (rc != 0) {
        error = Failure("cannot prepare " + program, rc);
        return false;
    }
    setup.actionsReady = true;
    rc = posix_spawnattr_init(&setup.attributes);
    if (rc != 0) {
        error = Failure("cannot prepare " + program, rc);
        return false;
    }
    setup.attributesReady = true;

    const StreamMode modes[3] = {options.stdinMode, options.stdoutMode, options.stderrMode};
    for (int fd = 0; fd < 3 && rc == 0; ++fd) {
        switch (modes[fd]) {
        case StreamMode::Inherit:
            break;
        case StreamMode::Null:
            rc = posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
            break;
        case StreamMode::Pipe: {
            int ends[2];
            // Close-on-exec keeps both ends out of programs that other threads start meanwhile.
            // The dup2 copy at 0 to 2 does not carry the flag and survives the exec.
            if (::pipe2(ends, O_CLOEXEC) != 0) {
                error = Failure("cannot make a pipe for " + program, errno);
                return false;
            }
            // ends[0] reads, ends[1] writes; the child reads its stdin.
            setup.childEnds[fd] = fd == 0 ? ends[0] : ends[1];
            setup.parentEnds[fd] = fd == 0 ? ends[1] : ends[0];
            // File actions run in the order they are added: the copies must come before the
            // closing of everything from 3 up, which removes the originals.
            rc = posix_spawn_file_actions_adddup2(&setup.actions, setup.childEnds[fd], fd);
            break;
        }
        }
    }
    // Descriptors opened elsewhere without close-on-exec must not reach the child.
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // Runs in the child, so a relative program path containing a slash is looked up from this
    // folder, not from the caller's.
    if (rc == 0 && !options.workingFolder.empty())
        rc = posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingFolder.c_str());

    sigset_t allSignals, noSignals;
    // sigfillset leaves out the C library's internal signals, which the
    // library would then pass on to the child as ignored; every bit set
    // resets them to default as well.
    std::memset(&allSignals, 0xff, sizeof allSignals);
    sigemptyset(&noSignals);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&setup.attributes, &allSignals);
    if (rc == 0)
        rc = posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (rc != 0) {
        error = Failure("cannot prepare " + program, rc);
        return false;
    }

    std::vector<char*> argv;
    for (const std::string& arg : options.argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        bool replaced = false;
        // With "LANG=de" inherited and "LANG=C" given, the inherited entry is dropped and the
        // child sees LANG once.
        for (const std::string& extra : options.extraEnvironment)
            replaced = replaced || VariableName(extra) == VariableName(text);
        if (!replaced)
            environment.push_back(text);
    }
    environment.insert(environment.end(), options.extraEnvironment.begin(), options.extraEnvironment.end());
    // Pointers are taken after the list is complete: a later insertion could move the strings and
    // leave them dangling.
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    // A name without a slash is searched along this process's PATH, so a PATH in extraEnvironment
    // reaches the child but does not steer the search.
    if (program.find('/') != std::string::npos)
        rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    else
        rc = ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (rc != 0) {
        error = Failure("cannot start " + program, rc);
        return false;
    }

    child.m_pid = pid;
    child.m_stdin = std::exchange(setup.parentEnds[0], -1);
    child.m_stdout = std::exchange(setup.parentEnds[1], -1);
    child.m_stderr = std::exchange(setup.parentEnds[2], -1);
    return true;
}

// Streams input and output together, then reaps the child. A timeout of zero or less means no
// limit; on expiry the child is killed and the output read so far is kept. The child's stderr is
// captured only when options asks for a pipe.
bool RunAndCapture(const SpawnOptions& options, const std::string& input, std::size_t maxOutput,
                   std::chrono::milliseconds timeout, CaptureResult& result, std::string& error)
{
    result = CaptureResult();
    SpawnOptions runOptions = options;
    runOptions.stdinMode = input.empty() ? StreamMode::Null : StreamMode::Pipe;
    runOptions.stdoutMode = StreamMode::Pipe;
    ChildProcess child;
    if (!Spawn(runOptions, child, error))
        return false;

    const bool bounded = timeout.count() > 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t written = 0;
    int inFd = child.StdinFd();
    // A blocking write of more than the pipe holds would stall while the
    // child waits for us to read its output.
    if (inFd >= 0)
        ::fcntl(inFd, F_SETFL, ::fcntl(inFd, F_GETFL) | O_NONBLOCK);
    int outFds[2] = {child.StdoutFd(), child.StderrFd()};
    std::string* sinks[2] = {&result.output, &result.errorOutput};
    bool timedOut = false;

    // Runs until the pipes end, not until the child exits: a process it left behind that still
    // holds its stdout keeps the loop going.
    while (inFd >= 0 || outFds[0] >= 0 || outFds[1] >= 0) {
        pollfd fds[3];
        nfds_t count = 0;
        int which[3];
        if (inFd >= 0) {
            fds[count] = {inFd, POLLOUT, 0};
            which[count++] = -1;
        }
        for (int i = 0; i < 2; ++i) {
            if (outFds[i] >= 0) {
                fds[count] = {outFds[i], POLLIN, 0};
                which[count++] = i;
            }
        }
        int waitMs = -1;
        if (bounded) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                timedOut = true;
                break;
            }
            // The cast above drops fractions, so 4.6 ms left counts as 4 and waits 5, past the
            // deadline. The cap keeps the value within int; a longer wait goes round the loop
            // again.
            waitMs = int(std::min<long long>(left.count() + 1, 60000));
        }
        const int ready = ::poll(fds, count, waitMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            error = Failure("cannot watch the output of " + options.argv[0], errno);
            return false; // the child object kills and reaps the program
        }
        for (nfds_t k = 0; k < count; ++k) {
            if (fds[k].revents == 0)
                continue;
            if (which[k] < 0) {
                const ssize_t wrote = WriteNoSigpipe(inFd, input.data() + written, input.size() - written);
                if (wrote > 0)
                    written += std::size_t(wrote);
                // A child that stops reading early is its own business: drop the rest.
                if ((wrote < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
                    // Closing is what shows the child the end of its input; a program that reads
                    // until then would otherwise never finish.
                    child.CloseStdin();
                    inFd = -1;
                }
                continue;
            }
            char buffer[16384];
            const ssize_t got = ::read(outFds[which[k]], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                outFds[which[k]] = -1; // closed with the child object
                continue;
            }
            std::string& sink = *sinks[which[k]];
            // With maxOutput 100 and 90 bytes stored, a read of 30 keeps 10 and marks the result
            // truncated. Reading goes on past the limit so that the child does not block on a full
            // pipe.
            const std::size_t keep = std::min(std::size_t(got), maxOutput - std::min(maxOutput, sink.size()));
            sink.append(buffer, keep);
            if (keep < std::size_t(got))
                result.truncated = true;
        }
    }

    if (timedOut) {
        std::string ignored;
        child.Kill(SIGKILL, ignored);
    }
    if (!child.Wait(result.status, error))
        return false;
    result.status.timedOut = timedOut;
    return true;
}

// Appends to what the caller's list already holds; start marks where, so a retry or a failure
// takes back only the entries added here.
bool ListRunningProcesses(std::vector<RunningProcess>& processes, std::string& error)
{
    const std::size_t start = processes.size();
    int lastError = 0;
    // Listing /proc can fail part-way when a process ends during the walk:
    // then start over rather than hand back a cut list.
    for (int attempt = 0; attempt < 5; ++attempt) {
        processes.resize(start);
        DIR* folder = ::opendir("/proc");
        if (!folder) {
            error = Failure("cannot list /proc", errno);
            return false;
        }
        for (;;) {
            // readdir returns null both at the end and on failure; only errno, cleared beforehand,
            // tells them apart.
            errno = 0;
            const dirent* entry = ::readdir(folder);
            if (!entry) {
                lastError = errno;
                break;
            }
            const char* name = entry->d_name;
            if (*name < '1' || *name > '9' || std::strspn(name, "0123456789") != std::strlen(name))
                continue;
            const std::string base = std::string("/proc/") + name;
            std::ifstream cmdline(base + "/cmdline", std::ios::binary);
            std::string argv0;
            std::getline(cmdline, argv0, '\0');
            if (argv0.empty())
                continue; // kernel thread, zombie or gone meanwhile
            RunningProcess process;
            process.pid = pid_t(std::stol(name));
            process.argv0 = std::move(argv0);
            char target[4096];
            const ssize_t got = ::readlink((base + "/exe").c_str(), target, sizeof target);
            // The process is listed with executable left empty when the link cannot be read, as
            // for another user's process, or when a full buffer may have cut it.
            if (got > 0 && std::size_t(got) < sizeof target)
                process.executable.assign(target, std::size_t(got));
            processes.push_back(std::move(process));
        }
        ::closedir(folder);
        if (lastError == 0)
            return true;
    }
    processes.resize(start);
    error = Failure("cannot list /proc", lastError);
    return false;
}

bool BuildOpenUrlArgv(const std::string& url, const std::vector<std::string>& opener,
                      std::vector<std::string>& argv, std::string& error)
{
    argv.clear();
    static const char* const schemes[] = {"http://", "https://", "file://"};
    bool known = false;
    for (const char* scheme : schemes) {
        const std::size_t length = std::strlen(scheme);
        known = known || (url.size() > length && ::strncasecmp(url.c_str(), scheme, length) == 0);
    }
    if (!known) {
        error = "refused: not an http, https or file URL";
        return false;
    }
    // unsigned char matters: as signed char, UTF-8 bytes from 0x80 up would be negative and
    // refused as below 0x20.
    for (const unsigned char c : url) {
        if (c < 0x20 || c == 0x7f) {
            error = "refused: control character in URL";
            return false;
        }
    }
    if (opener.empty() || opener[0].empty())
        argv.push_back("xdg-open");
    else
        argv = opener;
    argv.push_back(url);
    return true;
}

// True means that the opener was started, not that it showed the page: its exit status is
// discarded by the reaping thread.
bool OpenUrl(const std::string& url, std::string& error, const std::vector<std::string>& opener)
{
    SpawnOptions options;
    if (!BuildOpenUrlArgv(url, opener, options.argv, error))
        return false;
    options.stdinMode = StreamMode::Null;
    options.stdoutMode = StreamMode::Null;
    options.stderrMode = StreamMode::Null;
    ChildProcess child;
    if (!Spawn(options, child, error))
        return false;
    // Some openers stay in the foreground as long as the browser runs.
    child.Detach();
    return true;
}

} // namespace platform
