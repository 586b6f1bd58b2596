#include "mounts/Mounts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(PlatformMounts, ParsesTheKernelsText)
{
    struct Case
    {
        const char* text;
        std::vector<platform::MountEntry> expected;
    };
    const Case cases[] = {
        {"", {}},
        {"/dev/vda / ext4 rw,relatime 0 0\n", {{"/dev/vda", "/", "ext4"}}},
        {"proc /proc proc rw 0 0\nsysfs /sys sysfs rw 0 0", {{"proc", "/proc", "proc"}, {"sysfs", "/sys", "sysfs"}}},
        // white space and backslashes inside fields are escaped in octal
        {"my\\040disk /mnt/a\\040b\\011c\\012d\\134e vfat rw 0 0\n", {{"my disk", "/mnt/a b\tc\nd\\e", "vfat"}}},
        // text that only looks like an escape stays as it is
        {"a\\04 /b\\9x1 t\\ 0 0\n", {{"a\\04", "/b\\9x1", "t\\"}}},
        {"n\\000 /z t 0 0\n", {{"n\\000", "/z", "t"}}},
        // short and empty lines are skipped; blanks may be tabs or repeated
        {"\n\nonly two\nx\t/y  t\n", {{"x", "/y", "t"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<platform::MountEntry> mounts;
        platform::ParseMounts(c.text, mounts);
        ASSERT_EQ(mounts.size(), c.expected.size());
        for (size_t i = 0; i < mounts.size(); ++i) {
            EXPECT_EQ(mounts[i].device, c.expected[i].device);
            EXPECT_EQ(mounts[i].mountPoint, c.expected[i].mountPoint);
            EXPECT_EQ(mounts[i].type, c.expected[i].type);
        }
    }
}

TEST(PlatformMounts, ReadsThisProcesssTable)
{
    std::vector<platform::MountEntry> mounts;
    int errorNumber = -1;
    ASSERT_TRUE(platform::ReadMounts(mounts, errorNumber));
    bool sawRoot = false;
    for (const auto& mount : mounts)
        sawRoot = sawRoot || mount.mountPoint == "/";
    EXPECT_TRUE(sawRoot);
}

// A sysfs tree of our own: a removable disk with a partition, a fixed disk,
// a device whose answer is unreadable, and one that is not there.
TEST(PlatformMounts, RemovableMedia)
{
    char pattern[] = "/tmp/kv-sysfs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    namespace fs = std::filesystem;
    fs::create_directories(root + "/dev/block");
    fs::create_directories(root + "/devices/sdb/sdb1");
    fs::create_directories(root + "/devices/sda");
    fs::create_directories(root + "/devices/odd");
    std::ofstream(root + "/devices/sdb/removable") << "1\n";
    std::ofstream(root + "/devices/sda/removable") << "0\n";
    std::ofstream(root + "/devices/odd/removable") << "?\n";
    fs::create_directory_symlink("../../devices/sdb", root + "/dev/block/8:16");
    fs::create_directory_symlink("../../devices/sdb/sdb1", root + "/dev/block/8:17");
    fs::create_directory_symlink("../../devices/sda", root + "/dev/block/8:0");
    fs::create_directory_symlink("../../devices/odd", root + "/dev/block/9:0");

    struct Case
    {
        unsigned major, minor;
        platform::Removable expected;
    };
    const Case cases[] = {
        {8, 16, platform::Removable::Yes},
        {8, 17, platform::Removable::Yes}, // a partition answers for its disk
        {8, 0, platform::Removable::No},
        {9, 0, platform::Removable::Unknown},
        {7, 7, platform::Removable::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
        EXPECT_EQ(platform::IsRemovableBlockDevice(c.major, c.minor, root), c.expected);
    }
    fs::remove_all(root);

    EXPECT_EQ(platform::IsRemovablePath("/no/such/path"), platform::Removable::Unknown);
    EXPECT_EQ(platform::IsRemovablePath("/proc"), platform::Removable::Unknown); // no block device
}

} // namespace
