/*
 * Exercises two runners through the same Authorize and Run calls: the default one, which must
 * refuse both, and a scripted one, which answers from a queue filled beforehand. Both kinds of
 * call draw from that single queue, so the order of pushes must match the order of calls.
 */
#include "process/Privileged.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PlatformPrivileged, DefaultRunnerRefusesEverything)
{
    platform::PrivilegedRunner& runner = platform::DefaultPrivilegedRunner();
    // Starts as the opposite of the expected value, so the check fails unless Authorize writes the
    // flag.
    bool cancelled = true;
    std::string error;
    EXPECT_FALSE(runner.Authorize("Allow?", cancelled, error));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(error, "refused");

    int exitCode = 0;
    error.clear();
    EXPECT_FALSE(runner.Run({"Allow?", "/bin/true", {}}, exitCode, error));
    EXPECT_EQ(exitCode, -1);
    EXPECT_EQ(error, "refused");
}

TEST(PlatformPrivileged, ScriptedRunnerAnswersInOrderAndRecords)
{
    platform::ScriptedPrivilegedRunner runner;
    runner.Push({true, false, 0, ""});             // authorised
    runner.Push({true, false, 3, ""});             // tool ran, exit 3
    runner.Push({false, true, 0, "user cancelled"}); // prompt cancelled
    // The queued exit code 0 and empty text must not reach the caller: step four expects -1 and
    // "refused".
    runner.Push({false, false, 0, ""});            // run failed, default text

    struct Step
    {
        bool authorize; // else Run
        bool ok;
        bool cancelled;
        int exitCode;
        const char* error;
    };
    const Step steps[] = {
        {true, true, false, 0, ""},
        {false, true, false, 3, ""},
        {true, false, true, 0, "user cancelled"},
        {false, false, false, -1, "refused"},
        {true, false, false, 0, "refused"},  // queue empty: refuses
        {false, false, false, -1, "refused"},
    };
    int index = 0;
    for (const Step& s : steps) {
        // The trace shows the old index, but the texts below use the incremented one: the first
        // step traces 0 and prompts "prompt 1".
        SCOPED_TRACE(index++);
        std::string error;
        if (s.authorize) {
            bool cancelled = !s.cancelled;
            EXPECT_EQ(runner.Authorize("prompt " + std::to_string(index), cancelled, error), s.ok);
            EXPECT_EQ(cancelled, s.cancelled);
        } else {
            // No step expects 99, so a failed Run must set the exit code too.
            int exitCode = 99;
            EXPECT_EQ(runner.Run({"p", "/bin/chmod", {"644", "--", "/tmp/x" + std::to_string(index)}}, exitCode, error), s.ok);
            EXPECT_EQ(exitCode, s.exitCode);
        }
        EXPECT_EQ(error, s.error);
    }
    EXPECT_EQ(runner.Pending(), 0u);
    EXPECT_EQ(runner.Prompts(), (std::vector<std::string>{"prompt 1", "prompt 3", "prompt 5"}));
    // Six steps alternate between the two calls, so the last request comes from step 6 and names
    // "/tmp/x6"; calls refused on an empty queue are recorded as well.
    ASSERT_EQ(runner.Requests().size(), 3u);
    EXPECT_EQ(runner.Requests()[0].tool, "/bin/chmod");
    EXPECT_EQ(runner.Requests()[2].arguments, (std::vector<std::string>{"644", "--", "/tmp/x6"}));
}

} // namespace
