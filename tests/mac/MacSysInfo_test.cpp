// The system report written into the support ticket.

#include "MacSysInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "MacProcessInfo.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"

namespace {

platform::PlatformStringRef S(const std::string& text) { return platform::PlatformString::WithUtf8String(text.c_str()); }

class MacSysInfoTest : public kvtest::ScratchDirTest
{
protected:
    // The memory tool is set through a static call, so it would outlast this test object. Clearing
    // it here works even when an ASSERT has left the test body early.
    void TearDown() override
    {
        MacSysInfo::SetMemoryToolForTest({});
        kvtest::ScratchDirTest::TearDown();
    }
};

TEST_F(MacSysInfoTest, ShortReportReplacesTheFile)
{
    // The filler byte does not occur in report text, so any remnant of the old content shows,
    // including a tail left by writing over the start only.
    WriteFile("sys.txt", std::string(10000, '\1'));
    ASSERT_TRUE(MacSysInfo::writeSysInfoToFile(S(Path("sys.txt"))));
    const std::string report = ReadFile("sys.txt");
    EXPECT_EQ(report.find('\1'), std::string::npos);
    const std::string version = XWProcessInfoAdditions::systemVersion()->Utf8String();
    const std::string cpu = XWProcessInfoAdditions::cpuType()->Utf8String();
    EXPECT_NE(report.find(" System Version: " + version + "\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("------------ HardWare info ------------\r\n Machine Model: "), std::string::npos);
    EXPECT_NE(report.find("\r\n CPU Type: " + cpu + "\r\n Total Number of Cores: "), std::string::npos);

    EXPECT_FALSE(MacSysInfo::writeSysInfoToFile(S(Path("no/such/folder/sys.txt"))));
    EXPECT_FALSE(MacSysInfo::writeSysInfoToFile(nullptr));
}

TEST_F(MacSysInfoTest, LongReportInOrder)
{
    KV_REQUIRE_PEER(vmstat, "vmstat");
    MacSysInfo::SetMemoryToolForTest({vmstat, "-s"});
    WriteFile("long.txt", "old content that must go");
    ASSERT_TRUE(MacSysInfo::generateSysInfoToFile(S(Path("long.txt")), S("App 1.2\r\n")));
    const std::string report = ReadFile("long.txt");
    const size_t hardware = report.find("------------ HardWare info ------------\r\n");
    const size_t memory = report.find("------------ Memory Info ------------\r\n");
    // vmstat -s prints this phrase, so its position between the memory and process headings shows
    // that the tool's output landed in its own section.
    const size_t total = report.find("total memory");
    const size_t process = report.find("------------ Process Info ------------\r\nLoaded Bundles:\r\n");
    const size_t frameworks = report.find("\r\nLoaded FrameWorks:\r\n");
    EXPECT_EQ(report.rfind("App 1.2\r\n", 0), 0u);
    // The caller's text comes first and is 9 bytes long: 7 for "App 1.2" and 2 for the line end.
    // The hardware heading must follow with nothing between.
    EXPECT_EQ(hardware, 9u);
    EXPECT_LT(hardware, memory);
    EXPECT_LT(memory, total);
    EXPECT_LT(total, process);
    EXPECT_LT(process, frameworks);
    EXPECT_NE(report.find("libc.so"), std::string::npos);
    struct stat st{};
    ASSERT_EQ(stat(Path("long.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MacSysInfoTest, LongReportFailsWithTheTool)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> tool;
    };
    // One tool starts and returns a failure code, the other cannot be started at all; both must
    // make the report fail.
    const Case cases[] = {{"exits with 1", {"/bin/false"}}, {"cannot start", {"/no/such/vmstat"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MacSysInfo::SetMemoryToolForTest(c.tool);
        EXPECT_FALSE(MacSysInfo::generateSysInfoToFile(S(Path("r.txt")), S("info\r\n")));
        // The memory section comes before the process section, so a tool failure must end the
        // report before that heading is written.
        EXPECT_EQ(ReadFile("r.txt").find("Process Info"), std::string::npos);
    }
}

} // namespace
