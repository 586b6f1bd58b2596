/*
 * Runs the SystemEvents singleton against files in a temporary folder and against its own start
 * and stop. The fixture points the service at that folder before each test. Tests then either
 * place raw bytes with Write and let the service parse them, or let the service write and compare
 * the bytes through Read. Because the service object is shared by the whole process, state left by
 * one test is visible to the next, so paths are reset and the event test quits the service first.
 */
#include "sysevents/SystemEvents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace platform;

class SystemEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/kv-sysevents-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // The state folder is only named here, not created: the first test relies on the list
        // being absent.
        service.SetLoginItemsFolderForTest(root + "/state");
        service.SetFavoritesFileForTest(root + "/bookmarks");
    }
    void TearDown() override
    {
        // The singleton outlives the fixture, so it must not keep paths into the folder removed
        // below.
        service.SetLoginItemsFolderForTest("");
        service.SetFavoritesFileForTest("");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    void Write(const std::string& name, const std::string& content)
    {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the service reads them.
        std::ofstream(root + "/" + name, std::ios::binary) << content;
    }
    std::string Read(const std::string& name)
    {
        std::ifstream in(root + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    SystemEvents& service = SystemEvents::Instance();
    std::string root;
};

TEST_F(SystemEventsTest, LoginItemsSurviveOddPaths)
{
    std::vector<StoredLoginItem> items;
    std::string error;
    // A list that does not exist yet counts as success with no items, unlike a damaged one.
    ASSERT_TRUE(service.ReadLoginItems(items, error)) << error;
    EXPECT_TRUE(items.empty());

    const std::vector<StoredLoginItem> written = {
        {"/Applications/Kelvanor.app", false},
        {"/home/a b/100%/\xC3\xA9", true},
        {"/line\nbreak/\r\t\x7F", false},
    };
    ASSERT_TRUE(service.WriteLoginItems(written, error)) << error;
    // A header line, then one line per item: the hidden flag as 0 or 1, a space, the path. A
    // newline ends an item, so control characters are escaped, and so is the percent sign itself:
    // "100%" becomes "100%25". Spaces and UTF-8 bytes stay as they are.
    EXPECT_EQ(Read("state/login-items"), "kelvanor-login-items 1\n"
                                         "0 /Applications/Kelvanor.app\n"
                                         "1 /home/a b/100%25/\xC3\xA9\n"
                                         "0 /line%0Abreak/%0D%09%7F\n");
    struct stat st;
    ASSERT_EQ(::stat((root + "/state/login-items").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(service.ReadLoginItems(items, error)) << error;
    ASSERT_EQ(items.size(), written.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].path, written[i].path);
        EXPECT_EQ(items[i].hidden, written[i].hidden);
    }
    // Nothing but the list itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root + "/state"), std::filesystem::directory_iterator()),
              1);
}

TEST_F(SystemEventsTest, DamagedLoginItemsAreReported)
{
    const char* cases[] = {
        "",
        "kelvanor-login-items 2\n",
        "kelvanor-login-items 1\n0 /a",       // cut short
        "kelvanor-login-items 1\n2 /a\n",
        "kelvanor-login-items 1\n0 relative\n",
        "kelvanor-login-items 1\n0 /a%0\n",
        "kelvanor-login-items 1\n0 /a%00\n",
        "kelvanor-login-items 1\n0 \n",
    };
    for (const char* content : cases) {
        SCOPED_TRACE(content);
        Write("state/login-items", content);
        // Starts with an entry to show that a failed read also clears the caller's list.
        std::vector<StoredLoginItem> items = {{"/stale", false}};
        std::string error;
        EXPECT_FALSE(service.ReadLoginItems(items, error));
        EXPECT_EQ(error, "damaged login-item list: " + root + "/state/login-items");
        EXPECT_TRUE(items.empty());
    }
}

TEST_F(SystemEventsTest, EventsGoOnlyToTheRunningService)
{
    ProcessSerialNumber psn;
    // An earlier test may have left the service running.
    service.QuitForTest();
    EXPECT_EQ(service.FindProcess(psn), kStatusProcessNotFound);
    ASSERT_EQ(service.Launch(psn), kStatusNoErr);
    ProcessSerialNumber found;
    ASSERT_EQ(service.FindProcess(found), kStatusNoErr);
    EXPECT_EQ(found.lowLongOfPSN, psn.lowLongOfPSN);

    AppleEvent event;
    event.eventClass = kCoreEventClass;
    event.eventID = FourCharCode("zzzz");
    event.target = MakeValueDesc(typeProcessSerialNumber, psn);
    AEDesc reply;
    // Two results are kept apart: Send succeeds because the event was delivered, while the reply
    // carries the error for an event ID nobody handles.
    ASSERT_EQ(service.Send(event, reply, 300), kStatusNoErr);
    std::int16_t errorNumber = 0;
    std::size_t size = 0;
    ASSERT_EQ(GetKeyPtr(reply, keyErrorNumber, typeSInt16, &errorNumber, sizeof errorNumber, size), kStatusNoErr);
    EXPECT_EQ(errorNumber, kStatusEventNotHandled);

    // An address of an earlier run of the service reaches nobody.
    service.QuitForTest();
    ProcessSerialNumber again;
    ASSERT_EQ(service.Launch(again), kStatusNoErr);
    EXPECT_NE(again.lowLongOfPSN, psn.lowLongOfPSN);
    // The second launch filled again, not psn, so the event still carries the first run's address.
    EXPECT_EQ(service.Send(event, reply, 300), kStatusProcessNotFound);
}

TEST_F(SystemEventsTest, FavoritesFromTheBookmarksFile)
{
    // The first space ends the URL and the rest of the line is the name, without the carriage
    // return. With no name given, the last path component serves, or "/" for the root. The blank
    // line and the sftp line are skipped, so five lines give three items.
    Write("bookmarks", "file:///home/a/Data%20Folder Logins and more\r\n"
                       "file:///home/a/Music\n"
                       "\n"
                       "sftp://server/share Remote\n"
                       "file:///\n");
    std::vector<FavoriteItem> items;
    std::string error;
    ASSERT_TRUE(service.ReadFavorites(items, error)) << error;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].name, "Logins and more");
    EXPECT_EQ(items[0].url.Text(), "file:///home/a/Data%20Folder");
    EXPECT_EQ(items[1].name, "Music");
    EXPECT_EQ(items[2].name, "/");

    // Adding keeps every line, the foreign ones included.
    FavoriteItem added;
    // A newline in the name would split the entry in two; it is written as a space.
    added.name = "Two\nLines";
    added.url = FileURL::FromPath("/home/a/Data", true);
    ASSERT_TRUE(service.AppendFavorite(added, error)) << error;
    EXPECT_EQ(Read("bookmarks"), "file:///home/a/Data%20Folder Logins and more\r\n"
                                 "file:///home/a/Music\n"
                                 "\n"
                                 "sftp://server/share Remote\n"
                                 "file:///\n"
                                 "file:///home/a/Data Two Lines\n");

    // items still holds three entries here, so the read of a missing file must succeed and empty
    // it.
    std::filesystem::remove(root + "/bookmarks");
    ASSERT_TRUE(service.ReadFavorites(items, error));
    EXPECT_TRUE(items.empty());
}

} // namespace
