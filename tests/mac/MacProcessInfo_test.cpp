/*
 * Compares the system version, processor type and machine model with what the kernel reports
 * through python3. The version case places its own os-release files under a temporary machine
 * root, so the result does not depend on the distribution that runs it, and it resets that root at
 * the end.
 */
#include "MacProcessInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "machine/Machine.h"
#include "support/Peer.h"

namespace {

// The version text from os-release files of our own, and from the kernel
// (read by python) when they give no version number.
TEST(MacProcessInfo, SystemVersion)
{
    KV_REQUIRE_PEER(python, "python3");
    std::string kernelVersion;
    // Takes the first three dot-separated parts of the kernel release, pads missing ones and keeps
    // the leading digits of each, with 0 where there are none: "6.8-rc1" gives "6.8.0".
    ASSERT_EQ(kvtest::RunPython("import os, re\n"
                                "p = (os.uname().release.split('.') + ['', ''])[:3]\n"
                                "print('.'.join(str(int(re.match('[0-9]*', x).group() or 0)) for x in p), end='')\n",
                                "", kernelVersion),
              0);

    char pattern[] = "/tmp/kv-procinfo-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    std::filesystem::create_directories(root + "/etc");
    platform::SetMachineRootForTest(root);

    struct Case
    {
        const char* osRelease; // null: no file
        std::string version;
    };
    // A version always comes out as three plain numbers, so "12" is filled up to "12.0.0" and
    // "22.04" loses its leading zero and gives "22.4.0".
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "12.0.0"},
        {"NAME=Ubuntu\nVERSION_ID=\"22.04\"\n", "22.4.0"},
        {"NAME=Fedora\nVERSION_ID=39\n", "39.0.0"},
        {"NAME=\"Arch Linux\"\nID=arch\n", kernelVersion},
        {nullptr, kernelVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.osRelease ? c.osRelease : "<no os-release>");
        // Removed in every round, as the row without a file would otherwise read the one left by
        // the row before.
        std::filesystem::remove(root + "/etc/os-release");
        if (c.osRelease)
            std::ofstream(root + "/etc/os-release") << c.osRelease;
        const platform::PlatformStringRef version = XWProcessInfoAdditions::systemVersion();
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(std::string(version->Utf8String()), c.version);
    }

    platform::SetMachineRootForTest("");
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

// The architecture as the kernel names it, which python reads the same way.
TEST(MacProcessInfo, CpuTypeAndModel)
{
    KV_REQUIRE_PEER(python, "python3");
    std::string machine;
    ASSERT_EQ(kvtest::RunPython("import os\nprint(os.uname().machine or 'Unknown', end='')\n", "", machine), 0);
    const platform::PlatformStringRef cpu = XWProcessInfoAdditions::cpuType();
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(std::string(cpu->Utf8String()), machine);

    const platform::PlatformStringRef model = XWProcessInfoAdditions::machineModel();
    ASSERT_NE(model, nullptr);
    // The model is an empty string, not null, so callers can use the text without a check.
    EXPECT_STREQ(model->Utf8String(), "");
}

} // namespace
