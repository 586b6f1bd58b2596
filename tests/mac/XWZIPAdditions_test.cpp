// The zip operations with the real /usr/bin/zip; archives listed with
// unzip -l.

#include "XWZIPAdditions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Peer.h"
#include "support/ScratchDir.h"

namespace {

platform::PlatformStringRef S(const std::string& text) { return platform::PlatformString::WithUtf8String(text.c_str()); }

TEST(XWZIPAdditions, ArgumentVectors)
{
    using Strings = std::vector<std::string>;
    struct Case
    {
        const char* name;
        Strings options;
        const char* zip;
        Strings afterZip;
        std::vector<const char*> sources;
        Strings argv;
    };
    const Case cases[] = {
        {"flat", {"-r", "-j"}, "/t/a.zip", {}, {"/t/logs"}, {"/usr/bin/zip", "-r", "-j", "/t/a.zip", "--", "/t/logs"}},
        {"dash names", {"-r"}, "-a.zip", {}, {"-x"}, {"/usr/bin/zip", "-r", "./-a.zip", "--", "-x"}},
        {"filter", {"-r"}, "a.zip", {"-i", "*.log"}, {"d"}, {"/usr/bin/zip", "-r", "a.zip", "-i", "*.log", "--", "d"}},
        {"several", {}, "a.zip", {}, {"x", "y"}, {"/usr/bin/zip", "a.zip", "--", "x", "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<platform::PlatformStringRef> sources;
        for (const char* s : c.sources)
            sources.push_back(S(s));
        Strings argv;
        ASSERT_TRUE(XWZIPAdditions::BuildArgv(c.options, S(c.zip), c.afterZip, sources, argv));
        EXPECT_EQ(argv, c.argv);
    }
    Strings argv;
    EXPECT_FALSE(XWZIPAdditions::BuildArgv({}, nullptr, {}, {S("x")}, argv));
    EXPECT_FALSE(XWZIPAdditions::BuildArgv({}, S("a.zip"), {}, {nullptr}, argv));
}

class XWZIPAdditionsTool : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        kvtest::ScratchDirTest::SetUp();
        KV_REQUIRE_PEER(zip, "zip");
        KV_REQUIRE_PEER(unzip, "unzip");
        m_unzip = unzip;
        std::filesystem::create_directories(Path("logs/sub"));
        WriteFile("logs/a.log", "a");
        WriteFile("logs/sub/b.txt", "b");
        WriteFile("logs/sub/c.log", "c");
    }
    void TearDown() override
    {
        XWZIPAdditions::SetToolForTest("");
        kvtest::ScratchDirTest::TearDown();
    }
    /** The names in the archive, sorted, one a line. */
    std::string List(const std::string& zip)
    {
        std::string out;
        if (kvtest::RunPeer({"/bin/sh", "-c", "\"$0\" -Z1 \"$1\" | sort", m_unzip, Path(zip)}, "", out) != 0)
            return "(unzip failed)";
        return out;
    }
    std::string m_unzip;
};

TEST_F(XWZIPAdditionsTool, AddsWithAndWithoutPaths)
{
    XWZIPAdditions& zip = XWZIPAdditions::sharedInstance();
    EXPECT_EQ(&zip, &XWZIPAdditions::sharedInstance());
    const std::string logs = Path("logs");
    const std::string rel = logs.substr(1) + "/"; // zip stores paths without the leading "/"

    ASSERT_TRUE(zip.AddToZipWOPaths(S(Path("flat.zip")), S(logs)));
    EXPECT_EQ(List("flat.zip"), "a.log\nb.txt\nc.log\n");

    ASSERT_TRUE(zip.AddToZip(S(Path("tree.zip")), S(logs)));
    EXPECT_EQ(List("tree.zip"), rel + "\n" + rel + "a.log\n" + rel + "sub/\n" + rel + "sub/b.txt\n" + rel +
                                    "sub/c.log\n");

    ASSERT_TRUE(zip.AddToZipNR(S(Path("nr.zip")), {S(Path("logs/a.log")), S(logs)}));
    EXPECT_EQ(List("nr.zip"), rel + "\n" + rel + "a.log\n");

    ASSERT_TRUE(zip.AddToZip(S(Path("filter.zip")), S(logs), S("*.log")));
    EXPECT_EQ(List("filter.zip"), rel + "a.log\n" + rel + "sub/c.log\n");
}

TEST_F(XWZIPAdditionsTool, FailuresReturnFalse)
{
    XWZIPAdditions& zip = XWZIPAdditions::sharedInstance();
    // A null filter, or any null name, starts nothing.
    EXPECT_FALSE(zip.AddToZip(S(Path("n.zip")), S(Path("logs")), nullptr));
    EXPECT_FALSE(zip.AddToZip(nullptr, S(Path("logs")), S("*")));
    EXPECT_FALSE(zip.AddToZipWOPaths(S(Path("n.zip")), nullptr));
    EXPECT_FALSE(std::filesystem::exists(Path("n.zip")));
    // Nothing to add: the tool exits with a status other than 0.
    EXPECT_FALSE(zip.AddToZip(S(Path("n.zip")), S(Path("missing"))));
    // A tool that cannot be started.
    XWZIPAdditions::SetToolForTest(Path("no-such-zip"));
    EXPECT_FALSE(zip.AddToZipWOPaths(S(Path("n.zip")), S(Path("logs"))));
}

} // namespace
