/*
 * Checks the code that reads the mount table, finds the mount a path lies on, and tells whether a
 * block device is removable or attached by USB. Most input is made up here: table text, lists of
 * entries, or a temporary sysfs tree whose root is passed as an argument, so those answers do not
 * depend on the machine. Where the live system is used, the tests look for something as common as
 * a root mount or compare with Python's own walk. Order in the table matters, since a later mount
 * on the same point hides the earlier one.
 */
#include "mounts/Mounts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/Peer.h"

namespace {

TEST(PlatformMounts, ParsesTheKernelsText)
{
    struct Case
    {
        const char* text;
        std::vector<platform::MountEntry> expected;
    };
    // Only the first three fields are kept, and a line with fewer is skipped. Octal 040 is 32, a
    // space, and 134 is 92, a backslash. Fields must be split before they are decoded, or the
    // space in "my disk" would cut the device name in two. An escape needs three octal digits, so
    // "\04" and "\9x1" stay as text, and so does "\000", which keeps zero bytes out of the
    // strings.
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
        // A wrong count ends the test here, because the loop below uses one index for both lists.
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
    // Only the root mount is looked for, as the other entries differ from machine to machine.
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
    // The partition's folder lies inside its disk's and gets no "removable" file of its own, so
    // the answer for it has to come from the parent.
    fs::create_directories(root + "/devices/sdb/sdb1");
    fs::create_directories(root + "/devices/sda");
    fs::create_directories(root + "/devices/odd");
    std::ofstream(root + "/devices/sdb/removable") << "1\n";
    std::ofstream(root + "/devices/sda/removable") << "0\n";
    std::ofstream(root + "/devices/odd/removable") << "?\n";
    // Links are named by major and minor number, as in the kernel's own /sys/dev/block. Their
    // relative targets start from dev/block, so two steps up lead to the root of the tree.
    fs::create_directory_symlink("../../devices/sdb", root + "/dev/block/8:16");
    fs::create_directory_symlink("../../devices/sdb/sdb1", root + "/dev/block/8:17");
    fs::create_directory_symlink("../../devices/sda", root + "/dev/block/8:0");
    fs::create_directory_symlink("../../devices/odd", root + "/dev/block/9:0");

    struct Case
    {
        unsigned major, minor;
        platform::Removable expected;
    };
    // Unknown covers two situations: 9:0 exists but its file holds neither 0 nor 1, and 7:7 has no
    // link at all.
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

    // From here on no root is passed, so these two calls ask the real system.
    EXPECT_EQ(platform::IsRemovablePath("/no/such/path"), platform::Removable::Unknown);
    EXPECT_EQ(platform::IsRemovablePath("/proc"), platform::Removable::Unknown); // no block device
}

TEST(PlatformMounts, FindsTheMountOfAPath)
{
    // The deepest mount point that contains the path wins, and among equal ones the last listed.
    // For "/mnt/a/x" the entries at "/" and "/mnt/a" fit, and the answer is /dev/sdc1, not
    // /dev/sdb1.
    const std::vector<platform::MountEntry> mounts = {
        {"/dev/vda", "/", "ext4"},
        {"tmpfs", "/tmp", "tmpfs"},
        {"/dev/sdb1", "/mnt/a", "vfat"},
        {"/dev/sdc1", "/mnt/a", "exfat"}, // mounted over the one before
        {"/dev/sdd1", "/mnt/a/b", "ext4"},
        {"odd", "relative", "x"},
    };
    struct Case
    {
        const char* path;
        const char* device; // null: none
    };
    // "/tmpx" and "/mnt/ab" begin with the letters of a mount point but are not inside it, so a
    // match must end at a slash or at the end of the path. A relative path finds nothing, even
    // though the table has an entry called "relative".
    const Case cases[] = {
        {"/", "/dev/vda"},          {"/tmp", "tmpfs"},          {"/tmp/x/y", "tmpfs"},
        {"/tmpx", "/dev/vda"},      {"/mnt/a", "/dev/sdc1"},    {"/mnt/a/x", "/dev/sdc1"},
        {"/mnt/ab", "/dev/vda"},    {"/mnt/a/b/c", "/dev/sdd1"}, {"relative/x", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const platform::MountEntry* found = platform::FindMountOf(mounts, c.path);
        // A null result is turned into a text, so that it can be compared and printed without
        // being dereferenced.
        EXPECT_EQ(found ? found->device : std::string("<none>"), c.device ? c.device : "<none>");
    }
    EXPECT_EQ(platform::FindMountOf({}, "/"), nullptr);
}

// The mount found for a real path is the one whose mount point python finds
// on the same device, walking up from the path.
TEST(PlatformMounts, FindsTheMountOfARealPath)
{
    KV_REQUIRE_PEER(python, "python3");
    // /proc/self is a link that leads to a different folder for each process, but the mount point
    // above it is the same, so both sides can still agree.
    const std::vector<std::string> paths = {"/", "/proc/self", "/dev", "/tmp", kvtest::SourceDir()};
    std::string input;
    // Every path ends with a newline, which leaves one empty piece after Python's split; the
    // script drops it.
    for (const std::string& path : paths)
        input += path + "\n";
    std::string expected;
    ASSERT_EQ(kvtest::RunPython("import os, sys\n"
                                "for p in sys.stdin.read().split('\\n')[:-1]:\n"
                                "    p = os.path.realpath(p)\n"
                                "    while not os.path.ismount(p): p = os.path.dirname(p)\n"
                                "    print(p)\n",
                                input, expected),
              0);
    std::string got;
    for (const std::string& path : paths) {
        platform::MountEntry entry;
        int errorNumber = 0;
        // The script resolves links before it walks up, so the lookup must do so too, or a path
        // that is a link to another mount would give a different answer.
        EXPECT_TRUE(platform::FindMountForPath(path.c_str(), entry, errorNumber)) << path;
        got += entry.mountPoint + "\n";
    }
    EXPECT_EQ(got, expected);

    // The entry is filled beforehand to show that a failed lookup leaves the caller's struct as it
    // was.
    platform::MountEntry entry{"keep", "keep", "keep"};
    int errorNumber = 0;
    EXPECT_FALSE(platform::FindMountForPath("/no/such/path", entry, errorNumber));
    EXPECT_EQ(errorNumber, ENOENT);
    EXPECT_EQ(entry.device, "keep");
    EXPECT_FALSE(platform::FindMountForPath(nullptr, entry, errorNumber));
}

// A sysfs tree of our own: a disk behind a USB bridge, with a partition, and
// a disk on a plain controller.
TEST(PlatformMounts, UsbBlockDevices)
{
    char pattern[] = "/tmp/kv-sysfs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    namespace fs = std::filesystem;
    const std::string usbDevice = "/devices/pci0/usb2/2-1";
    // The disk lies several levels below the USB device, so the answer can only be found by going
    // up through its parent folders.
    const std::string usbDisk = usbDevice + "/2-1:1.0/host6/target6/6:0:0:0/block/sdb";
    const std::string plainDisk = "/devices/pci0/ata1/host0/target0/0:0:0:0/block/sda";
    fs::create_directories(root + usbDisk + "/sdb1");
    fs::create_directories(root + plainDisk);
    fs::create_directories(root + "/bus/usb");
    fs::create_directories(root + "/bus/scsi");
    fs::create_directories(root + "/dev/block");
    // The link sits in the 2-1 folder, and four steps up from there reach the root of the tree,
    // where bus/usb was made. It gives the device the subsystem link that real sysfs has for USB
    // devices.
    fs::create_directory_symlink("../../../../bus/usb", root + usbDevice + "/subsystem");
    fs::create_directory_symlink("../../../../../../bus/scsi", root + usbDisk + "/../../subsystem");
    // The disk paths begin with a slash, so adding them to "../.." gives a target that is still
    // relative.
    fs::create_directory_symlink("../.." + usbDisk, root + "/dev/block/8:16");
    fs::create_directory_symlink("../.." + usbDisk + "/sdb1", root + "/dev/block/8:17");
    fs::create_directory_symlink("../.." + plainDisk, root + "/dev/block/8:0");

    struct Case
    {
        unsigned major, minor;
        platform::Removable expected;
    };
    // 8:16 has 2-1 among its parents and gives Yes. 8:0 can be found but has no USB parent, which
    // is No, while 7:7 has no link, so nothing can be said about it.
    const Case cases[] = {
        {8, 16, platform::Removable::Yes},
        {8, 17, platform::Removable::Yes}, // a partition answers through its disk
        {8, 0, platform::Removable::No},
        {7, 7, platform::Removable::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
        EXPECT_EQ(platform::IsUsbBlockDevice(c.major, c.minor, root), c.expected);
    }

    // a volume without a block device has no answer
    EXPECT_EQ(platform::IsRemovableMount({"proc", "/proc", "proc"}, "/proc", root), platform::Removable::Unknown);
    fs::remove_all(root);
}

TEST(PlatformMounts, CaseSensitiveTypes)
{
    struct Case
    {
        const char* type;
        bool expected;
    };
    // Only known types count as ignoring case; anything else, the empty name included, is taken as
    // case-sensitive. The type itself is compared exactly, so "VFAT" is not recognised as "vfat"
    // and gives true.
    const Case cases[] = {
        {"ext4", true},  {"btrfs", true},    {"tmpfs", true}, {"ntfs3", true},  {"ntfs", true},
        {"vfat", false}, {"msdos", false},   {"exfat", false}, {"cifs", false}, {"smb3", false},
        {"hfsplus", false}, {"VFAT", true}, {"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(platform::IsCaseSensitiveFileSystemType(c.type), c.expected);
    }
}

} // namespace
