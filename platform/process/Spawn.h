#pragma once
// Starting other programs. Programs always start from an argument vector,
// never through a shell, so no argument is ever re-read as shell syntax.
// The child starts with every signal at its default action and an empty
// signal mask (this process ignores SIGPIPE for its sockets; a child that
// inherited that would misbehave in pipelines), and with no descriptor of
// ours beyond its standard input, output and error.
//
// Errors are reported as false plus a message that carries the system's
// error text.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

/** What a child's standard stream is connected to. Output nobody reads goes
 *  to Null, never to a pipe nobody drains. */
enum class StreamMode { Inherit, Null, Pipe };

struct SpawnOptions
{
    /** argv[0] is the program: a path when it holds a '/', else looked up
     *  in PATH. Passed to the program exactly as given. */
    std::vector<std::string> argv;
    /** The child's working folder; empty keeps ours. */
    std::string workingFolder;
    /** "NAME=value" entries added to our environment (replacing a variable
     *  of the same name). */
    std::vector<std::string> extraEnvironment;
    StreamMode stdinMode = StreamMode::Null;
    StreamMode stdoutMode = StreamMode::Inherit;
    StreamMode stderrMode = StreamMode::Inherit;
};

/** How a child ended. */
struct ExitStatus
{
    bool exited = false;   // ended through exit(): code holds its status
    int code = -1;
    bool signaled = false; // ended by a signal: signal holds its number
    int signal = 0;
    bool timedOut = false; // a bounded wait ran out (see ChildProcess::WaitFor)

    /** Exited with status 0. */
    bool Succeeded() const { return exited && code == 0; }
};

/**
 * A started child. Move-only. The pipe descriptors (Pipe mode only, else -1)
 * belong to this object and close with it. A child that is neither waited
 * for nor detached is killed (SIGKILL) and reaped when the object ends, so
 * no zombie is left behind.
 */
class ChildProcess
{
public:
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t Pid() const { return m_pid; }
    /** Still to be reaped by this object. */
    bool Running() const { return m_pid > 0; }

    int StdinFd() const { return m_stdin; }
    int StdoutFd() const { return m_stdout; }
    int StderrFd() const { return m_stderr; }
    /** Closes our end of the child's standard input (it then reads end of
     *  file). */
    void CloseStdin();

    /** Blocks until the child ends. */
    bool Wait(ExitStatus& status, std::string& error);

    /**
     * Waits at most timeout. When it runs out, status.timedOut is set and,
     * with killOnExpiry, the child is killed (SIGKILL) and reaped (status
     * then also says signaled, SIGKILL); without it the child keeps running
     * and may be waited for again. Returns false only on a system error.
     */
    bool WaitFor(std::chrono::milliseconds timeout, bool killOnExpiry, ExitStatus& status, std::string& error);

    /** Sends a signal to the child (not yet reaped). */
    bool Kill(int signalNumber, std::string& error);

    /** Gives up the child: a background thread reaps it when it ends. Our
     *  pipe ends are closed. */
    void Detach();

private:
    friend bool Spawn(const SpawnOptions&, ChildProcess&, std::string&);
    void CloseFds();
    void Release(); // closes our pipe ends; kills and reaps a child still ours

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_stderr = -1;
};

/** Starts a program. On failure nothing is left running and child is empty. */
bool Spawn(const SpawnOptions& options, ChildProcess& child, std::string& error);

/** What RunAndCapture collected. */
struct CaptureResult
{
    std::string output;         // standard output, at most maxOutput bytes
    std::string errorOutput;    // standard error, when it was a Pipe (same bound)
    bool truncated = false;     // more output came than was kept (it was read and dropped)
    ExitStatus status;
};

/**
 * Runs a program, writes input to its standard input (then closes it) and
 * collects its standard output, and its standard error when stderrMode is
 * Pipe. Output beyond maxOutput bytes is drained and dropped, so the child
 * never blocks on a full pipe. options.stdinMode and stdoutMode are ignored.
 * @param timeout zero waits without bound; otherwise the child is killed when
 *        it has not ended in time (result.status.timedOut then says so).
 * @return false when the program could not be started or waited for; a
 *         program that ran reports its end in result.status.
 */
bool RunAndCapture(const SpawnOptions& options, const std::string& input, std::size_t maxOutput,
                   std::chrono::milliseconds timeout, CaptureResult& result, std::string& error);

/** A process as /proc shows it; the texts are the kernel's bytes. */
struct RunningProcess
{
    pid_t pid = 0;
    std::string executable; // resolved executable path; empty when not ours to read
    std::string argv0;      // first command-line argument
};

/** Appends the running processes that have a command line (kernel threads
 *  and zombies have none and are left out). */
bool ListRunningProcesses(std::vector<RunningProcess>& processes, std::string& error);

/**
 * The argument vector that opens url: opener followed by url as one
 * argument (opener empty means "xdg-open"). Refused ("refused: ..." in
 * error) unless url starts with http://, https:// or file:// (letters in any
 * case) and holds no control character: a URL therefore never starts with
 * '-' and cannot pass for an option of the opener.
 */
bool BuildOpenUrlArgv(const std::string& url, const std::vector<std::string>& opener,
                      std::vector<std::string>& argv, std::string& error);

/** Opens url with the opener (see BuildOpenUrlArgv) without waiting for it:
 *  its input and output are /dev/null and it is reaped in the background. */
bool OpenUrl(const std::string& url, std::string& error, const std::vector<std::string>& opener = {});

} // namespace platform
