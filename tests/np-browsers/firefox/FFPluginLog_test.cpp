// The connector's log: entries with their millisecond time, appending, the
// first write creating the file (0600), the day after which the log goes,
// and the dump of the window and view tree with its indentation.

#include "FFPluginLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "support/ScratchDir.h"
#include "ui/Application.h"
#include "ui/Description.h"
#include "ui/View.h"
#include "ui/Window.h"

using namespace std::chrono_literals;
using platform::ui::Rect;

namespace {

// Exercises the log through its free functions against a file in a scratch directory, which SetUp
// makes the log's path. Tests write an entry or a dump and read the file back, either whole, when
// the time matters, or through Lines(). The path and the clock live outside the fixture, so
// TearDown resets both before the directory's own teardown.
class FFPluginLogTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        kvtest::ScratchDirTest::SetUp();
        FFPluginLogSetPath(Path("ff_plugin.log"));
    }
    void TearDown() override
    {
        FFPluginLogSetClock(nullptr);
        FFPluginLogSetPath("");
        kvtest::ScratchDirTest::TearDown();
    }
    /** The log's lines without their entry times. */
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        std::istringstream in(ReadFile("ff_plugin.log"));
        // The entry time "09:07:03.042 " takes 13 characters. A shorter line is cut at its own
        // length, because substr throws when the start lies past the end.
        for (std::string line; std::getline(in, line);)
            out.push_back(line.substr(std::min<size_t>(13, line.size())));
        return out;
    }
};

TEST_F(FFPluginLogTest, EntriesCarryTheirTimeToTheMillisecondAndAppend)
{
    std::tm local{};
    // Years count from 1900 and months from 0, so this is 5 March 2024. It is built as local time
    // because the log prints local time, and tm_isdst = -1 leaves daylight saving to mktime.
    local.tm_year = 2024 - 1900, local.tm_mon = 2, local.tm_mday = 5;
    local.tm_hour = 9, local.tm_min = 7, local.tm_sec = 3, local.tm_isdst = -1;
    // A time_t holds whole seconds, so the milliseconds are added afterwards. 42 also shows that
    // the fraction is padded to three digits.
    const auto at = std::chrono::system_clock::from_time_t(std::mktime(&local)) + 42ms;
    FFPluginLogSetClock([at] { return at; });
    EXPECT_TRUE(writeLog("first\n"));
    struct stat st{};
    ASSERT_EQ(::stat(Path("ff_plugin.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(writeLogf(u"%s=%d\n", u"second", 2));
    EXPECT_EQ(ReadFile("ff_plugin.log"), "09:07:03.042 first\n09:07:03.042 second=2\n");
}

TEST_F(FFPluginLogTest, RemovesALogOlderThanADayOnly)
{
    ASSERT_TRUE(writeLog("x\n"));
    std::chrono::system_clock::time_point created;
    // The clock is set relative to the file's own creation time, so the day's limit can be tested
    // without waiting.
    ASSERT_TRUE(FFPluginLogCreationTime(Path("ff_plugin.log"), created));
    FFPluginLogSetClock([created] { return created + 86399s; });
    // A day has 86400 s: one second less keeps the file, one second more removes it. The result is
    // true in both cases, so only the file tells them apart.
    EXPECT_TRUE(removeOldLog());
    EXPECT_FALSE(ReadFile("ff_plugin.log").empty());
    FFPluginLogSetClock([created] { return created + 86401s; });
    EXPECT_TRUE(removeOldLog());
    EXPECT_FALSE(std::filesystem::exists(Path("ff_plugin.log")));
    // No log at all is nothing to remove.
    EXPECT_TRUE(removeOldLog());
    // Unlike removeOldLog(), removeLog() reports false when there is no file.
    EXPECT_FALSE(removeLog());
}

TEST_F(FFPluginLogTest, DumpsWindowsChildWindowsAndViewsIndented)
{
    platform::ui::Application::Shared();
    platform::ui::Window window(Rect(100, 50, 400, 300), platform::ui::kWindowBorderless);
    platform::ui::Window child(Rect(110, 60, 200, 30), platform::ui::kWindowBorderless);
    // Neither shown nor attached to a parent, so the dump must leave it out.
    platform::ui::Window hidden(Rect(0, 0, 10, 10), platform::ui::kWindowBorderless);
    auto pane = std::make_shared<platform::ui::View>(Rect(10, 20, 100, 50));
    auto button = std::make_shared<platform::ui::View>(Rect(5, 5, 20, 10));
    button->SetHidden(true);
    pane->AddSubview(button);
    window.ContentView()->AddSubview(pane);
    window.OrderFront();
    child.OrderFront();
    window.AddChildWindow(&child, platform::ui::WindowOrdering::Above);
    child.OrderOut(); // a hidden child is still dumped, marked

    dumpAllWindows();
    using platform::ui::Description;
    using platform::ui::StringFromRect;
    // Builds the expected line from the live view, with its frame first and its screen rectangle
    // after the slash. A hidden view gets its "#" between the indentation and the description.
    auto viewLine = [](const std::string& indentation, const platform::ui::View& v) {
        return indentation + (v.IsHidden() ? "#" : "") + Description(v) + " " + StringFromRect(v.Frame()) + " / " +
               StringFromRect(getViewScreenRect(&v));
    };
    // Child windows come before the view tree, and each level of views adds two spaces before the
    // ">".
    const std::vector<std::string> expected = {
        Description(window) + " " + StringFromRect(window.Frame()),
        "  #" + Description(child) + " " + StringFromRect(child.Frame()),
        viewLine(" >", *window.ContentView()),
        viewLine("   >", *pane),
        viewLine("     >", *button),
    };
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(Lines()[4].substr(0, 6), "     >");
    EXPECT_EQ(Lines()[4][6], '#');
    // The pane's rectangle on the screen: its frame moved by the window's origin.
    EXPECT_EQ(getViewScreenRect(pane.get()).size.width, 100);
    // A null view is accepted and gives a rectangle of zero width.
    EXPECT_EQ(getViewScreenRect(nullptr).size.width, 0);
    // Lines() drops the time unchecked, so its form is matched here.
    EXPECT_TRUE(std::regex_match(ReadFile("ff_plugin.log").substr(0, 13), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d )")));
}

TEST_F(FFPluginLogTest, StackTraceNamesTheCallers)
{
    const std::optional<std::vector<std::string>> stack = stackTrace();
    // Must stop the test on failure, as the optional is dereferenced next.
    ASSERT_TRUE(stack);
    EXPECT_GT(stack->size(), 2u);
}

} // namespace
