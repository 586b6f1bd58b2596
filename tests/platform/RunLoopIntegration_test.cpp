// Another event library's sources joined to the run loop's single poll,
// as the GTK realisation joins GLib's main context.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "runloop/RunLoop.h"

using namespace std::chrono_literals;
using platform::PollIntegration;
using platform::RunLoop;

namespace {

// One pipe and, when set, a timeout of its own.
class PipeLibrary final : public PollIntegration
{
public:
    PipeLibrary() { EXPECT_EQ(pipe(fds_), 0); }
    ~PipeLibrary() override
    {
        close(fds_[0]);
        close(fds_[1]);
    }
    void Poke() { EXPECT_EQ(write(fds_[1], "x", 1), 1); }

    void Prepare(const std::string& mode, std::vector<pollfd>& fds, int& timeoutMs) override
    {
        modes.push_back(mode);
        fds.push_back(pollfd{fds_[0], POLLIN, 0});
        if (timeout >= 0 && (timeoutMs < 0 || timeout < timeoutMs))
            timeoutMs = timeout;
    }
    bool Dispatch(pollfd* fds, std::size_t count) override
    {
        ++dispatches;
        if (count != 1 || (fds[0].revents & POLLIN) == 0)
            return false;
        char c;
        EXPECT_EQ(read(fds_[0], &c, 1), 1);
        ++reads;
        return true;
    }

    int timeout = -1;
    int dispatches = 0;
    int reads = 0;
    std::vector<std::string> modes;

private:
    int fds_[2] = {-1, -1};
};

TEST(RunLoopIntegrationTest, ItsSourcesRunInEveryModeWhileTheLoopsItemsKeepTheirs)
{
    for (const char* mode : {platform::kDefaultMode, "modal-panel", "event-tracking", "some-other-mode"})
    {
        SCOPED_TRACE(mode);
        RunLoop loop;
        PipeLibrary library;
        loop.SetPollIntegration(&library);
        bool defaultTimerRan = false;
        loop.AddTimer(0s, [&] { defaultTimerRan = true; });
        library.Poke();
        EXPECT_EQ(loop.RunInMode(mode, std::chrono::steady_clock::now() + 10s, true), RunLoop::RunResult::Handled);
        EXPECT_EQ(library.reads, 1);
        EXPECT_EQ(library.modes.back(), mode);
        EXPECT_EQ(defaultTimerRan, std::string(mode) == platform::kDefaultMode);
        loop.SetPollIntegration(nullptr);
    }
}

TEST(RunLoopIntegrationTest, ItsTimeoutWakesASleepingLoop)
{
    RunLoop loop;
    PipeLibrary library;
    library.timeout = 10;
    loop.SetPollIntegration(&library);
    // Nothing of the loop's own is due: without the library's timeout the
    // loop would sleep through the whole run in one poll.
    loop.RunInMode(platform::kDefaultMode, std::chrono::steady_clock::now() + 300ms);
    EXPECT_GE(library.dispatches, 3);
    EXPECT_EQ(library.reads, 0);

    loop.SetPollIntegration(nullptr);
    const int before = library.dispatches;
    library.Poke();
    loop.RunInMode(platform::kDefaultMode, std::chrono::steady_clock::now());
    EXPECT_EQ(library.dispatches, before);
}

} // namespace
