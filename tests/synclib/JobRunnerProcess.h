#pragma once
// One run of the job program (kv_sync_job_runner) in its own process, for
// the tests that kill a run, run two at once or run against a server, and
// rounds of changes on two sides each followed by a run and a diff.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "process/Spawn.h"
#include "support/Peer.h"

namespace kvsync {

/** One run of the job program; its output is collected while it runs. */
class Runner
{
public:
    /** environment: "NAME=value" entries added to the runner's environment;
     *  launcher: a program (with its arguments) that starts the runner. */
    explicit Runner(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                    const std::vector<std::string>& launcher = {})
    {
        platform::SpawnOptions options;
        options.extraEnvironment = environment;
        options.argv = launcher;
        options.argv.push_back(KV_SYNC_JOB_RUNNER);
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.stdoutMode = platform::StreamMode::Pipe;
        std::string error;
        m_started = platform::Spawn(options, m_child, error);
        EXPECT_TRUE(m_started) << error;
        if (m_started)
            m_reader = std::thread([this] {
                char buffer[4096];
                ssize_t n;
                while ((n = read(m_child.StdoutFd(), buffer, sizeof buffer)) > 0) {
                    std::lock_guard<std::mutex> g(m_lock);
                    m_output.append(buffer, size_t(n));
                }
            });
    }
    ~Runner()
    {
        if (m_child.Running())
            Kill();
        if (m_reader.joinable())
            m_reader.join();
    }
    /** Waits (at most three minutes) for the end; the exit code, or -1. */
    int Wait()
    {
        platform::ExitStatus status;
        std::string error;
        if (!m_child.WaitFor(std::chrono::seconds(180), true, status, error) || status.timedOut)
            ADD_FAILURE() << "runner did not end:\n" << Output();
        if (m_reader.joinable())
            m_reader.join();
        return status.exited ? status.code : -1;
    }
    void Kill()
    {
        std::string error;
        m_child.Kill(SIGKILL, error);
        Wait();
    }
    /** Waits (at most a minute) until the output holds text. */
    bool WaitForOutput(const std::string& text)
    {
        for (int i = 0; i < 60000; ++i) {
            if (Output().find(text) != std::string::npos)
                return true;
            if (!m_child.Running())
                return Output().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    std::string Output()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_output;
    }

private:
    platform::ChildProcess m_child;
    bool m_started = false;
    std::thread m_reader;
    std::mutex m_lock;
    std::string m_output;
};

/** diff -r of two folders without their state folders; empty when equal. */
inline std::string DiffSides(const std::string& diff, const std::string& left, const std::string& right)
{
    std::string out;
    kvtest::RunPeer({diff, "-r", "--exclude=_xwdata_", left, right}, "", out);
    return out;
}

/** A change made on the sides between two runs. */
struct Round
{
    const char* name;
    std::function<void()> change;
};

/**
 * Makes each round's change, then a run (sync gives its output); after
 * every run both sides must be equal (diff), the run must have written no
 * error line and the lock file must be gone.
 */
inline void RunRoundsAndDiff(const std::vector<Round>& rounds, const std::function<std::string()>& sync,
                             const std::function<std::string()>& diff, const std::string& lockFile)
{
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.name);
        r.change();
        const std::string out = sync();
        EXPECT_EQ(diff(), "") << out;
        EXPECT_EQ(out.find("\n1 "), std::string::npos) << "no error line:\n" << out;
        EXPECT_FALSE(std::filesystem::exists(lockFile));
    }
}

} // namespace kvsync
