// The AT-SPI client's own limits, which every accessibility test leans on:
// a window that never shows and an accessibility bus that never answers end
// the client soon, with an error line that says what it waited for, rather
// than holding the test until CTest's time-out.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "GtkFixture.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"

namespace {

using namespace platform;
using namespace platform::ui;
using Clock = std::chrono::steady_clock;

class AtspiClientLimitsTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        m_cutBefore = kvtest::AtspiClientsCut();
        m_missedBefore = kvtest::AtspiWindowsMissed();
    }
    void TearDown() override
    {
        // These clients are cut on purpose: the later tests keep their full limit.
        kvtest::AtspiClientsCut() = m_cutBefore;
        kvtest::AtspiWindowsMissed() = m_missedBefore;
        GtkTest::TearDown();
    }

    /** Runs the client on the plan to its end while the loop turns; its error lines, and how long it took. */
    std::vector<std::string> Errors(const std::string& plan, const std::vector<std::string>& environment,
                                    std::chrono::seconds& took)
    {
        platform::ChildProcess user;
        std::string error;
        EXPECT_TRUE(kvtest::StartAtspiPlan(m_python, plan, user, error, environment)) << error;
        const auto start = Clock::now();
        bool ended = true;
        const std::string out = kvtest::FinishAtspiUser(user, [this] { RunFor(std::chrono::milliseconds(20)); }, ended);
        took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
        EXPECT_TRUE(ended) << "the client had to be killed";
        std::vector<std::string> errors;
        for (const kvtest::AtspiFound& f : kvtest::ParseAtspiReport(out))
            if (f.kind == "error")
                errors.push_back(f.text);
        return errors;
    }
    std::string Plan(const std::string& roles, int timeout, int limit) const
    {
        return "{\"pid\": " + std::to_string(::getpid()) + ", \"roles\": [" + roles +
               "], \"timeout\": " + std::to_string(timeout) + ", \"limit\": " + std::to_string(limit) +
               ", \"steps\": []}";
    }

    std::string m_python;
    int m_cutBefore = 0;
    int m_missedBefore = 0;
};

TEST_F(AtspiClientLimitsTest, AWindowThatNeverShowsEndsTheClientWithWhatItWaitedFor)
{
    Window shown(Rect(100, 100, 300, 200), kWindowTitled);
    shown.SetTitle("Limits test");
    ShowAndWait(shown);

    std::chrono::seconds took{};
    const std::vector<std::string> errors = Errors(Plan(R"("alert")", 4, 60), {}, took);
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("no showing alert window of process " + std::to_string(::getpid()) + " within 4 s"),
              std::string::npos)
        << errors[0];
    EXPECT_NE(errors[0].find("frame 'Limits test'"), std::string::npos) << "it names what the process shows: "
                                                                        << errors[0];
    EXPECT_LT(took.count(), 30) << "the window's time-out, not the client's limit, ended it";
    EXPECT_EQ(kvtest::AtspiWindowSeconds(), 10) << "the later clients of the program wait less for their window";
}

TEST_F(AtspiClientLimitsTest, AnAccessibilityBusThatNeverAnswersEndsTheClientWithinItsTimeout)
{
    // A socket that takes connections and never says a word: a bus that is
    // still starting when the client comes.
    char pattern[] = "/tmp/kv-atspi-limits-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string path = folder + "/bus";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);

    struct Case
    {
        const char* what;
        int timeout, limit;
        const char* says;
    };
    // The window's time-out cuts the wait for the bus; a limit shorter than it cuts the run.
    const Case cases[] = {{"timeout", 4, 60, "did not come within 4 s"},
                          {"limit", 30, 5, "did not come within the client's limit of 5 s"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::chrono::seconds took{};
        const std::vector<std::string> errors =
            Errors(Plan(R"("frame")", c.timeout, c.limit), {"AT_SPI_BUS_ADDRESS=unix:path=" + path}, took);
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
        EXPECT_NE(errors[0].find("the accessibility bus's first answer"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
        EXPECT_LT(took.count(), std::min(c.timeout, c.limit) + 20);
    }
    EXPECT_EQ(kvtest::AtspiLimitSeconds(), 15) << "after two clients were cut, the later ones get a short limit";
    ::close(listener);
    std::filesystem::remove_all(folder);
}

} // namespace
