#include "MacVolumeUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Peer.h"
#include "support/ZotPrint.h"

namespace {

// Device and mount point as python finds them: the nearest mount point at or
// above the path, and the device of the last table entry mounted there.
TEST(MacVolumeUtil, MountPointOfAPath)
{
    KV_REQUIRE_PEER(python, "python3");
    const std::vector<std::string> paths = {kvtest::SourceDir(), "/proc/self", "/dev/shm", "/"};
    std::string input;
    for (const std::string& path : paths)
        input += path + "\n";
    std::string expected;
    ASSERT_EQ(kvtest::RunPython("import os, sys\n"
                                "def unescape(f):\n"
                                "    for code, ch in (('\\\\040', ' '), ('\\\\011', '\\t'), ('\\\\012', '\\n'), ('\\\\134', '\\\\')):\n"
                                "        f = f.replace(code, ch)\n"
                                "    return f\n"
                                "table = [[unescape(f) for f in line.split()[:2]] for line in open('/proc/self/mounts')]\n"
                                "for p in sys.stdin.read().split('\\n')[:-1]:\n"
                                "    p = os.path.realpath(p)\n"
                                "    while not os.path.ismount(p): p = os.path.dirname(p)\n"
                                "    print([d for d, m in table if m == p][-1], p)\n",
                                input, expected),
              0);
    std::string got;
    for (const std::string& path : paths) {
        CStringA device;
        CStringA mountPoint;
        EXPECT_TRUE(getMountPointFromPath(path.c_str(), device, mountPoint)) << path;
        got += std::string(device.GetString()) + " " + mountPoint.GetString() + "\n";
    }
    EXPECT_EQ(got, expected);

    CStringA device("keep");
    CStringA mountPoint("keep");
    EXPECT_FALSE(getMountPointFromPath("/no/such/path", device, mountPoint));
    EXPECT_EQ(device, "keep");
    EXPECT_EQ(mountPoint, "keep");
}

TEST(MacVolumeUtil, RemovableAndCaseSensitive)
{
    struct Case
    {
        std::string path;
        bool removable;
        bool caseSensitive;
    };
    const Case cases[] = {
        {"/", false, true},                      // the start-up volume, never removable
        {kvtest::SourceDir(), false, true},      // on the start-up volume too
        {"/proc", false, true},                  // no block device
        {"/no/such/path", false, false},         // cannot be read
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isRemovable(c.path.c_str()), c.removable);
        EXPECT_EQ(isCaseSensitiveHFS(c.path.c_str()), c.caseSensitive);
    }
}

} // namespace
