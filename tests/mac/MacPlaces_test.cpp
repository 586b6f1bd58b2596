/*
 * Adds folders to a GTK bookmarks file and asks whether they are listed, comparing the stored text
 * exactly. The fixture points the process-wide SystemEvents instance at a bookmarks file in a
 * scratch folder before each case and takes that path away again afterwards. MacAddItemToPlaces
 * appends a line made of a file URL, a blank and a label; isMacPlacesPresent reads such lines back
 * and needs both folder and label to match.
 */
#include "MacPlaces.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "sysevents/SystemEvents.h"
#include "zot-path.h"
#include "zot-utf.h"

namespace {

using platform::SystemEvents;

class MacPlacesTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        kvtest::ScratchDirTest::SetUp();
        std::filesystem::create_directories(Path("config/gtk-3.0"));
        std::filesystem::create_directories(Path("Data Folder"));
        // Set only after the scratch folder exists, since Path builds on it. Without this redirect
        // the cases would work on whatever list the instance uses otherwise.
        SystemEvents::Instance().SetFavoritesFileForTest(Path("config/gtk-3.0/bookmarks"));
    }
    void TearDown() override
    {
        SystemEvents::Instance().SetFavoritesFileForTest("");
        kvtest::ScratchDirTest::TearDown();
    }
    std::string Bookmarks() const { return ReadFile("config/gtk-3.0/bookmarks"); }
};

TEST_F(MacPlacesTest, AddsOnceUnderEachName)
{
    // The last line has no line end on purpose: the add has to close it first, or the new URL
    // would run on behind "Remote".
    WriteFile("config/gtk-3.0/bookmarks", "file:///tmp Temporary\nsftp://host/x Remote");
    // A blank separates URL and label, so the one in the folder name is written as %20.
    const std::string url = "file://" + Path("Data%20Folder");
    const std::string before = "file:///tmp Temporary\nsftp://host/x Remote\n";
    const CStringW folder = WPath("Data Folder");
    EXPECT_FALSE(isMacPlacesPresent(folder, u"Logins"));
    CStringW err;
    EXPECT_TRUE(MacAddItemToPlaces(folder, u"Logins", CStringW(), err));
    EXPECT_EQ(err, u"");
    EXPECT_EQ(Bookmarks(), before + url + " Logins\n");
    EXPECT_TRUE(isMacPlacesPresent(folder, u"Logins"));
    EXPECT_TRUE(isMacPlacesPresent(u"/tmp", u"Temporary"));

    // The same folder under the same name is not added again; under another
    // name it is.
    EXPECT_FALSE(MacAddItemToPlaces(folder, u"Logins", u"/no/such/icon.icns", err));
    EXPECT_EQ(err, u"");
    EXPECT_TRUE(MacAddItemToPlaces(folder, u"Other", u"", err));
    EXPECT_EQ(Bookmarks(), before + url + " Logins\n" + url + " Other\n");
}

TEST_F(MacPlacesTest, EntriesThatNameNothingAreSkipped)
{
    // A row fails for one reason each: the folder does not exist, the escape "%2" lacks its second
    // digit, or the URL is not a local file although its path part exists here.
    const std::string cases[][3] = {
        // bookmarks line, path asked, name asked
        {"file://" + Path("gone") + " Gone\n", Path("gone"), "Gone"},
        {"file://" + Path("Data%2") + " Broken\n", Path("Data%2"), "Broken"},
        {"sftp://host" + Path("Data%20Folder") + " Remote\n", Path("Data Folder"), "Remote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        WriteFile("config/gtk-3.0/bookmarks", c[0]);
        EXPECT_FALSE(isMacPlacesPresent(QvUtf8ToUnicode(c[1].c_str()), QvUtf8ToUnicode(c[2].c_str())));
    }
    // Without a label the entry is shown under the folder's own name.
    WriteFile("config/gtk-3.0/bookmarks", "file://" + Path("Data%20Folder") + "\n");
    EXPECT_TRUE(isMacPlacesPresent(WPath("Data Folder"), u"Data Folder"));
}

TEST_F(MacPlacesTest, Failures)
{
    CStringW err;
    EXPECT_FALSE(MacAddItemToPlaces(WPath("missing"), u"Logins", CStringW(), err));
    // Position 0 means the message starts with this text; the error number follows further on.
    EXPECT_TRUE(err.Find(u"Couldn't make path ref for path " + WPath("missing") + u",  ") == 0) << QvUnicodeToUtf8(err).GetString();
    EXPECT_TRUE(err.Find(u" (error -43)") > 0) << QvUnicodeToUtf8(err).GetString();
    EXPECT_EQ(Bookmarks(), "");

    // A favourites list that cannot be read.
    std::filesystem::create_directories(Path("dir-bookmarks"));
    SystemEvents::Instance().SetFavoritesFileForTest(Path("dir-bookmarks"));
    EXPECT_FALSE(isMacPlacesPresent(WPath("Data Folder"), u"Logins"));
    EXPECT_FALSE(MacAddItemToPlaces(WPath("Data Folder"), u"Logins", CStringW(), err));
    // err still holds the message of the missing folder, so comparing the whole text shows that it
    // was replaced.
    EXPECT_EQ(err, u"Couldn't get shared file list ref");

    EXPECT_EQ(IconRefFromIconFile(u""), nullptr);
    EXPECT_EQ(IconRefFromIconFile(WPath("Data Folder")), nullptr);
}

TEST_F(MacPlacesTest, LinkedBookmarksFileStaysALink)
{
    // The line must arrive in the link's target; a new file put in the link's place would leave
    // shared-bookmarks unchanged.
    WriteFile("shared-bookmarks", "file:///tmp\n");
    std::filesystem::create_symlink(Path("shared-bookmarks"), Path("config/gtk-3.0/bookmarks"));
    EXPECT_TRUE(MacAddItemToPlaces(WPath("Data Folder"), u"Logins", CStringW()));
    EXPECT_TRUE(std::filesystem::is_symlink(Path("config/gtk-3.0/bookmarks")));
    EXPECT_EQ(ReadFile("shared-bookmarks"), "file:///tmp\nfile://" + Path("Data%20Folder") + " Logins\n");
}

} // namespace
