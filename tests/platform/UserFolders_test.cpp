/*
 * Checks how the user's settings, data and desktop folders are found from HOME, the XDG variables
 * and what lies on disk. Each test builds its own small home below a fresh temporary root, points
 * the environment there and compares the returned paths with what is then on disk. Looking up a
 * settings or data folder can also move an old folder to its new place, so the lookups change
 * state and their order counts. The moves leave reports in a list shared by the whole process,
 * which the tests drain to see what was moved or failed.
 */
#include "paths/UserFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/FifoGuard.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"

namespace {

using kvtest::ScopedEnv;

class UserFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/kv-folders-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(::mkdir(P("home").c_str(), 0700), 0);
        // Taking the reports empties the list, so moves made by an earlier test in the same
        // process are not counted in this one.
        platform::TakeFolderMoveReports();
    }
    void TearDown() override
    {
        // With an error code remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string P(const std::string& name) const { return root + "/" + name; }
    void Write(const std::string& name, const std::string& content) const
    {
        std::ofstream(P(name), std::ios::binary) << content;
    }
    // Gives an empty string for a missing file as well as for an empty one; MoveFolderOnceCases
    // relies on this where nothing was moved.
    std::string Read(const std::string& name) const
    {
        std::ifstream in(P(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Exists(const std::string& name) const
    {
        struct stat st;
        // lstat does not follow links, so a link that points nowhere still counts as existing.
        return ::lstat(P(name).c_str(), &st) == 0;
    }

    std::string root;
};

TEST_F(UserFoldersTest, XdgBaseFoldersOrTheHomeFolder)
{
    struct Case
    {
        const char* config;
        const char* data;
        std::string settings;
        std::string dataFolder;
    };
    const std::string home = P("home");
    const Case cases[] = {
        {nullptr, nullptr, home + "/.config/kelvanor", home + "/.local/share/kelvanor"},
        {"/xdg/c", "/xdg/d", "/xdg/c/kelvanor", "/xdg/d/kelvanor"},
        // Relative values do not count.
        {"rel/c", "rel/d", home + "/.config/kelvanor", home + "/.local/share/kelvanor"},
    };
    ScopedEnv homeEnv("HOME", home.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        ScopedEnv data("XDG_DATA_HOME", c.data);
        EXPECT_EQ(platform::UserSettingsFolder(), c.settings);
        // The home comes from the argument here, but an absolute XDG_CONFIG_HOME still wins: the
        // second row gives /xdg/c/kelvanor, the other two /home/ann/.config/kelvanor.
        EXPECT_EQ(platform::UserSettingsFolderFor("/home/ann"),
                  c.config && c.config[0] == '/' ? c.settings : "/home/ann/.config/kelvanor");
        EXPECT_EQ(platform::UserDataFolder(), c.dataFolder);
    }
    // Nothing was there to move, and nothing was created.
    EXPECT_TRUE(platform::TakeFolderMoveReports().empty());
    EXPECT_FALSE(Exists("home/.config"));
}

TEST_F(UserFoldersTest, OldFoldersMoveOnceWithTheirContent)
{
    ScopedEnv home("HOME", P("home").c_str());
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    // Settings go by the home default and data by its variable, so one test covers both routes.
    // The old and new data folders differ only in the case of one letter, so the checks below need
    // a file system that tells case apart.
    ScopedEnv data("XDG_DATA_HOME", P("data").c_str());
    ASSERT_TRUE(std::filesystem::create_directories(P("home/.kelvanor/defaults")));
    Write("home/.kelvanor/defaults/a.json", "{}");
    ASSERT_TRUE(std::filesystem::create_directories(P("data/Kelvanor")));
    Write("data/Kelvanor/Mail.qvp", "item");

    // Settings are asked for before data, which fixes the order of the two reports checked below.
    EXPECT_EQ(platform::UserSettingsFolder(), P("home/.config/kelvanor"));
    EXPECT_EQ(platform::UserDataFolder(), P("data/kelvanor"));
    EXPECT_FALSE(Exists("home/.kelvanor"));
    EXPECT_FALSE(Exists("data/Kelvanor"));
    EXPECT_EQ(Read("home/.config/kelvanor/defaults/a.json"), "{}");
    EXPECT_EQ(Read("data/kelvanor/Mail.qvp"), "item");
    struct stat st;
    ASSERT_EQ(::stat(P("home/.config").c_str(), &st), 0);
    // .config was not there before, so the move had to create it, open to its owner only. The mask
    // drops the file type bits from the mode.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Each move is reported once, for the log.
    const std::vector<std::string> reports = platform::TakeFolderMoveReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "Moved folder '" + P("home/.kelvanor") + "' to '" + P("home/.config/kelvanor") + "'");
    EXPECT_EQ(reports[1], "Moved folder '" + P("data/Kelvanor") + "' to '" + P("data/kelvanor") + "'");

    // An old folder that appears again is left alone: the new one is never
    // replaced or merged into.
    ASSERT_TRUE(std::filesystem::create_directories(P("home/.kelvanor")));
    Write("home/.kelvanor/stale", "x");
    EXPECT_EQ(platform::UserSettingsFolder(), P("home/.config/kelvanor"));
    EXPECT_TRUE(Exists("home/.kelvanor/stale"));
    EXPECT_FALSE(Exists("home/.config/kelvanor/stale"));
    EXPECT_TRUE(platform::TakeFolderMoveReports().empty());
}

TEST_F(UserFoldersTest, MoveFolderOnceCases)
{
    struct Case
    {
        const char* what;
        bool oldFolder;   // a folder at old (else a file, or nothing)
        bool oldFile;
        bool newExists;
        bool moved;
    };
    const Case cases[] = {
        {"old folder, no new", true, false, false, true},
        {"nothing old", false, false, false, false},
        {"both there", true, false, true, false},
        {"a file at the old place", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(P("old"));
        // The whole of deep goes, not just deep/er/new, so in the first row the move must also
        // create the missing parents.
        std::filesystem::remove_all(P("deep"));
        if (c.oldFolder) {
            ASSERT_EQ(::mkdir(P("old").c_str(), 0700), 0);
            Write("old/f", "content");
        } else if (c.oldFile) {
            Write("old", "file");
        }
        if (c.newExists) {
            ASSERT_TRUE(std::filesystem::create_directories(P("deep/er/new")));
        }
        std::string report;
        EXPECT_EQ(platform::MoveFolderOnce(P("old"), P("deep/er/new"), report), c.moved);
        // A move that is not due says nothing: the three rows without one leave the report empty.
        EXPECT_EQ(report.empty(), !c.moved);
        // In the "both there" row the new folder exists but must not hold f, which shows that
        // nothing was merged into it.
        EXPECT_EQ(Read("deep/er/new/f"), c.moved ? "content" : "");
        // Whatever was at the old place stays unless it moved: the file in the last row is still
        // there, while "nothing old" has nothing to find.
        EXPECT_EQ(Exists("old"), !c.moved && (c.oldFolder || c.oldFile));
    }
}

TEST_F(UserFoldersTest, FailedMoveKeepsUsingTheOldFolder)
{
    // The new place lies below a file: the rename cannot happen, the old
    // folder stays in use and the failure is reported once.
    Write("blocker", "not a folder");
    ScopedEnv home("HOME", P("home").c_str());
    // The new folder would be blocker/kelvanor, and no folder can be made below a regular file,
    // whatever the user's rights.
    ScopedEnv config("XDG_CONFIG_HOME", P("blocker").c_str());
    ASSERT_EQ(::mkdir(P("home/.kelvanor").c_str(), 0700), 0);
    EXPECT_EQ(platform::UserSettingsFolder(), P("home/.kelvanor"));
    // The second lookup must give the same answer without adding a second report to the one
    // counted below.
    EXPECT_EQ(platform::UserSettingsFolder(), P("home/.kelvanor"));
    const std::vector<std::string> reports = platform::TakeFolderMoveReports();
    ASSERT_EQ(reports.size(), 1u);
    // rfind from position 0 tests for a prefix only, so the reason that follows the path is left
    // open.
    EXPECT_EQ(reports[0].rfind("Cannot move folder '" + P("home/.kelvanor") + "'", 0), 0u) << reports[0];
    EXPECT_TRUE(Exists("home/.kelvanor"));
}

// The desktop folder agrees with the desktop's own tool, with and without a
// user-dirs.dirs file, in the configuration home of either kind.
TEST_F(UserFoldersTest, DesktopFolderAgreesWithXdgUserDir)
{
    KV_REQUIRE_PEER(tool, "xdg-user-dir");
    const std::string home = P("home");
    struct Case
    {
        const char* label;
        const char* file; // null: no user-dirs.dirs
        std::string expected;
    };
    const Case cases[] = {
        {"no file", nullptr, home + "/Desktop"},
        {"home relative", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home + "/Schreibtisch"},
        {"absolute, commented, last wins",
         "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
         "XDG_DESKTOP_DIR=\"$HOME/Old\"\nXDG_DESKTOP_DIR=\"/srv/desk top\"\n",
         "/srv/desk top"},
        {"home alone", "XDG_DESKTOP_DIR=\"$HOME\"\n", home},
        {"no desktop line", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", home + "/Desktop"},
    };
    for (const bool xdgConfigHome : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (xdgConfigHome ? ", XDG_CONFIG_HOME" : ", ~/.config"));
            const std::string config = xdgConfigHome ? P("config") : home + "/.config";
            // Rows share the configuration folder, so it is emptied first; otherwise a row could
            // read the file written for the one before it.
            std::filesystem::remove_all(config);
            std::filesystem::create_directories(config);
            if (c.file)
                std::ofstream(config + "/user-dirs.dirs") << c.file;
            ScopedEnv env;
            env.Set("HOME", home.c_str());
            if (xdgConfigHome)
                env.Set("XDG_CONFIG_HOME", config.c_str());
            else
                env.Set("XDG_CONFIG_HOME", nullptr);
            // A value inherited from the session running the tests could otherwise stand in for
            // the rows whose file names no desktop.
            env.Set("XDG_DESKTOP_DIR", nullptr);
            EXPECT_EQ(platform::UserDesktopFolder(), c.expected);
            std::string output;
            ASSERT_EQ(kvtest::RunPeer({tool, "DESKTOP"}, "", output), 0);
            // The tool ends its answer with a newline, which is not part of the path.
            while (!output.empty() && output.back() == '\n')
                output.pop_back();
            EXPECT_EQ(platform::UserDesktopFolder(), output) << "xdg-user-dir says " << output;
        }
    }
}

// A pipe in place of user-dirs.dirs is never waited on: the desktop is the default one.
TEST_F(UserFoldersTest, AUserDirsFileThatIsAPipeHoldsNothingUp)
{
    const std::string home = P("home");
    const std::string config = P("config");
    std::filesystem::create_directories(config);
    const std::string fifo = config + "/user-dirs.dirs";
    // Opening a pipe to read normally blocks until someone opens it to write, so a plain open of
    // this file could hang the lookup.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ScopedEnv env;
    env.Set("HOME", home.c_str());
    env.Set("XDG_CONFIG_HOME", config.c_str());
    const std::string desktop = kvtest::ReadWithoutWaitingOnFifo(fifo, [] { return platform::UserDesktopFolder(); });
    EXPECT_EQ(desktop, home + "/Desktop");
}

} // namespace
