#pragma once
// The test build of the host, started over pipes as the browser would start
// it, with its own HOME, configuration, data and run-time folders.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "NativeMessagingPipes.h"
#include "process/Spawn.h"

namespace kvtest {

/** The folders a host (or a browser) of a test gets under root. */
inline std::vector<std::string> IsolatedEnvironment(const std::string& root)
{
    ::mkdir((root + "/run").c_str(), 0700);
    return {"HOME=" + root,
            "TMPDIR=" + root,
            "XDG_CONFIG_HOME=" + root + "/.config",
            "XDG_DATA_HOME=" + root + "/.local/share",
            "XDG_CACHE_HOME=" + root + "/.cache",
            "XDG_RUNTIME_DIR=" + root + "/run",
            "KELVANOR_UI=headless"};
}

class TestHostProcess
{
public:
    /** Starts the test host; root is a scratch folder for its files. */
    explicit TestHostProcess(const std::string& root)
    {
        platform::SpawnOptions options;
        options.argv = {KV_CHROME_TEST_HOST};
        options.extraEnvironment = IsolatedEnvironment(root);
        options.stdinMode = platform::StreamMode::Pipe;
        options.stdoutMode = platform::StreamMode::Pipe;
        std::string error;
        started = platform::Spawn(options, child, error);
        EXPECT_TRUE(started) << error;
        if (started)
            replies = std::make_unique<FrameCollector>(child.StdoutFd());
    }
    ~TestHostProcess()
    {
        child.CloseStdin();
        platform::ExitStatus status;
        std::string error;
        child.WaitFor(std::chrono::seconds(20), true, status, error);
    }

    bool Send(const std::string& json) { return WriteAllTo(child.StdinFd(), Frame(json)); }

    /**
     * Sends a ping with the id "sync" after what was sent and returns every
     * reply that came since the previous sync and before its answer.
     */
    std::vector<std::string> RepliesUntilSync()
    {
        const size_t from = m_next;
        const std::string sync = "{\"callbackId\":\"sync\",\"result\":true}";
        Send("{\"name\":\"ping\",\"callbackId\":\"sync\"}");
        for (int i = 0; i < 2000; ++i) {
            const std::vector<std::string> all = replies->Messages();
            for (size_t k = from; k < all.size(); ++k)
                if (all[k] == sync && (m_next = k + 1) > 0)
                    return std::vector<std::string>(all.begin() + long(from), all.begin() + long(k));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the host did not answer the sync ping";
        return {};
    }

    size_t m_next = 0;
    bool started = false;
    platform::ChildProcess child;
    std::unique_ptr<FrameCollector> replies;
};

} // namespace kvtest
