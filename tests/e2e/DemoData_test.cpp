// kelvanor-demo-data on its own: the items it writes, and that it never
// writes into a data folder that holds items already or runs on a command
// line it does not understand.

#include "MainProgramFixture.h"

namespace kvtest::e2e {
namespace {

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(MainProgramTest, DemoDataFillsOnlyADataFolderWithoutItems)
{
    ASSERT_TRUE(DemoData());
    const std::set<std::string> items = FilesBelow("data/kelvanor");
    for (const char* item : {"Personal/Mail.qvp", "Personal/Bank.qvp", "Work/Intranet.qvp", "Example News.qvb",
                             "Home Wi-Fi.qvn", "Anne Example.qvt"})
        EXPECT_EQ(items.count(item), 1u) << item;
    const std::string mail = Contents(Path("data/kelvanor/Personal/Mail.qvp"));
    ASSERT_FALSE(mail.empty());

    // A second run finds items and refuses, leaving them as they are.
    std::string out;
    EXPECT_EQ(RunPeer({FindPeer("timeout"), "60", KV_DEMO_DATA}, "", out), 1);
    EXPECT_EQ(FilesBelow("data/kelvanor"), items);
    EXPECT_EQ(Contents(Path("data/kelvanor/Personal/Mail.qvp")), mail);
}

TEST_F(MainProgramTest, DemoDataWritesNothingOnACommandLineItCannotFollow)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--program"},
        {"--protected-login"},
        {"--program", "/nonexistent/kelvanor"},
        // The protected login's password comes only from standard input.
        {"--protected-login", "Personal/Vault"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        std::vector<std::string> argv = {FindPeer("timeout"), "60", KV_DEMO_DATA};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        EXPECT_EQ(RunPeer(argv, "", out), 1);
        // Not one item, whatever else the folders got.
        for (const std::string& file : FilesBelow("data")) {
            const std::string ext = std::filesystem::path(file).extension();
            EXPECT_TRUE(ext != ".qvp" && ext != ".qvb" && ext != ".qvn" && ext != ".qvt") << file;
        }
        EXPECT_FALSE(StoredDefaults()->GetBool(u"LicenseAgreed", false));
    }
}

} // namespace
} // namespace kvtest::e2e
