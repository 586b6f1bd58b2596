// System images come from the desktop icon theme (installed by scripts/setup).

#include <gtest/gtest.h>

#include "MacSystemImageLoader.h"
#include "image/IconTheme.h"

namespace {

// Two ids may share a picture, as 819 and 855 share the folder, and the size asked for is the same
// for all of them. The ids that must give nothing include 62004, one past the last id in the
// table.
TEST(MacSystemImageLoader, SystemImageIdsGiveThemePicturesOfTheAskedSize)
{
    struct Case
    {
        unsigned id;
        const char* name;
    };
    for (const Case& c : {Case{819, "folder"}, Case{855, "folder"}, Case{893, "changes-prevent"},
                          Case{899, "changes-allow"}, Case{62001, "list-add"}, Case{62002, "list-remove"},
                          Case{62003, "emblem-system"}}) {
        SCOPED_TRACE(c.id);
        const auto image = MacLoadSystemImage(c.id);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->Name(), c.name);
        EXPECT_EQ(image->GetSize(), platform::ui::Size(kMacSystemImageSize, kMacSystemImageSize));
        EXPECT_TRUE(image->HasPixels());
    }
    for (unsigned id : {0u, 1u, 201u, 62004u})
        EXPECT_EQ(MacLoadSystemImage(id), nullptr) << id;
}

TEST(MacSystemImageLoader, TheThemeIsSearchedForPlainAndSymbolicPicturesAndNothingElse)
{
    std::string path;
    ASSERT_TRUE(platform::FindThemeIcon("list-add", true, 32, path));
    // The folder and file name inside the returned path show which size and which variant the
    // search chose.
    EXPECT_NE(path.find("/32x32/"), std::string::npos) << path;
    EXPECT_NE(path.find("list-add-symbolic"), std::string::npos) << path;
    ASSERT_TRUE(platform::FindThemeIcon("folder", false, 20, path));
    // No 20x20 folder: the nearest larger size.
    EXPECT_NE(path.find("/22x22/places/folder.png"), std::string::npos) << path;
    // The last hit is kept to show that a failed search leaves its output alone. Empty names and
    // names with path parts fail just like unknown ones.
    const std::string before = path;
    for (const char* name : {"", "..", "places/folder", "no-such-icon-anywhere"})
        EXPECT_FALSE(platform::FindThemeIcon(name, false, 32, path)) << name;
    EXPECT_EQ(path, before);
}

} // namespace
