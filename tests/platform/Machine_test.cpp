/*
 * Checks how the platform code learns about the system it runs on: the os-release text and the
 * version made from it, the machine id, the hardware model, and the kernel and host names. Parsing
 * tests pass in strings or structs directly. File tests use a fixture that builds a scratch tree
 * and makes it the root for lookups, so a file written there is read in place of the system's own.
 * That root is state outside the fixture, set before a fixture test and replaced after it. The
 * readers return false on failure and give the reason as an errno value.
 */
#include "machine/Machine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/Peer.h"

namespace {

// A scratch folder that stands in for the machine's root while a test runs.
class PlatformMachine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kv-machine-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        std::filesystem::create_directories(m_root + "/etc");
        std::filesystem::create_directories(m_root + "/usr/lib");
        platform::SetMachineRootForTest(m_root);
    }
    void TearDown() override
    {
        // The root set in SetUp outlives the fixture object, so it is replaced before the folder
        // it names is deleted.
        platform::SetMachineRootForTest("");
        std::error_code ignored;
        // The overload with an error code does not report file system errors by throwing, so a
        // failed clean-up cannot fail the test.
        std::filesystem::remove_all(m_root, ignored);
    }
    // The path is simply appended to the root, so rel must begin with a slash. The temporary
    // stream closes at the end of the statement, which puts the text on disk before the next call
    // reads it.
    void Write(const std::string& rel, const std::string& text) { std::ofstream(m_root + rel) << text; }

    std::string m_root;
};

TEST(PlatformMachineParse, OsReleaseText)
{
    struct Case
    {
        const char* text;
        platform::OsRelease expected;
    };
    // Expected values are name, id, version id and pretty name. With no usable text the name is
    // "Linux" and the id "linux". When a key is repeated the last one wins, and VERSION does not
    // stand in for VERSION_ID. Inside double quotes a backslash goes away before a quote, a dollar
    // sign or another backslash, but stays before the letter n.
    const Case cases[] = {
        {"", {"Linux", "linux", "", ""}},
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n",
         {"Debian GNU/Linux", "debian", "12", "Debian GNU/Linux 12 (bookworm)"}},
        // comments, blank lines, CR LF ends, a key given twice, unknown keys
        {"# NAME=commented\n\n  NAME=First\r\nID=x\nNAME=Second\nVERSION=9\n", {"Second", "x", "", ""}},
        // shell quoting: escapes inside double quotes, single quotes literal
        {"NAME=\"a \\\"b\\\" \\$c \\\\ \\n\"\nID='d \\\" e'\nVERSION_ID=1\\ 2\n", {"a \"b\" $c \\ \\n", "d \\\" e", "1 2", ""}},
        // lines that are no assignment are skipped; an empty value is kept
        {"garbage\n=value\nNAME=\nVERSION_ID=\"7\"", {"", "linux", "7", ""}},
        // an unterminated quote ends with the line
        {"NAME=\"open\nID=next\n", {"open", "next", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        platform::OsRelease release;
        platform::ParseOsRelease(c.text, release);
        EXPECT_EQ(release.name, c.expected.name);
        EXPECT_EQ(release.id, c.expected.id);
        EXPECT_EQ(release.versionId, c.expected.versionId);
        EXPECT_EQ(release.prettyName, c.expected.prettyName);
    }
}

TEST(PlatformMachineParse, SystemVersion)
{
    // The release gives 6, 1 and 0: reading of the third part stops at the dash, so the 18 is not
    // used.
    const platform::KernelInfo kernel{"Linux", "6.1.0-18-amd64", "x86_64"};
    struct Case
    {
        const char* name;
        const char* versionId;
        // The two flags decide whether the function gets a pointer or null, which is how a missing
        // source is passed.
        bool haveRelease;
        bool haveKernel;
        platform::SystemVersion expected;
    };
    // "22.04" becomes 22, 4, 0, because parts are read as numbers and a missing one counts as
    // zero; a fourth part is dropped. Without a leading number, as in "trixie", name and numbers
    // both come from the kernel, so the two sources are not mixed. In the last case the first part
    // is too large and is held at INT_MAX, "x" counts as 0, and the 1 still lands in third place.
    const Case cases[] = {
        {"Debian GNU/Linux", "12", true, true, {"Debian GNU/Linux", 12, 0, 0}},
        {"Ubuntu", "22.04", true, true, {"Ubuntu", 22, 4, 0}},
        {"openSUSE Leap", "15.5.1.9", true, true, {"openSUSE Leap", 15, 5, 1}},
        {"", "39", true, true, {"Linux", 39, 0, 0}},
        // no number to go by: the kernel's name and release
        {"Arch Linux", "", true, true, {"Linux", 6, 1, 0}},
        {"Debian GNU/Linux", "trixie", true, true, {"Linux", 6, 1, 0}},
        {"", "", false, true, {"Linux", 6, 1, 0}},
        {"", "", false, false, {"Linux", 0, 0, 0}},
        {"Big", "99999999999.x.1", true, false, {"Big", INT_MAX, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.versionId);
        platform::OsRelease release{c.name, "x", c.versionId, ""};
        const platform::SystemVersion version =
            platform::MakeSystemVersion(c.haveRelease ? &release : nullptr, c.haveKernel ? &kernel : nullptr);
        EXPECT_EQ(version.name, c.expected.name);
        EXPECT_EQ(version.major, c.expected.major);
        EXPECT_EQ(version.minor, c.expected.minor);
        EXPECT_EQ(version.fix, c.expected.fix);
    }
}

TEST_F(PlatformMachine, OsReleaseFiles)
{
    platform::OsRelease release;
    int errorNumber = 0;
    EXPECT_FALSE(platform::ReadOsRelease(release, errorNumber));
    EXPECT_EQ(errorNumber, ENOENT);
    // Even a failed read leaves the default name in place, so callers have something to show.
    EXPECT_EQ(release.name, "Linux");

    // The vendor's copy applies only while /etc has none.
    Write("/usr/lib/os-release", "NAME=Vendor\nVERSION_ID=3\n");
    ASSERT_TRUE(platform::ReadOsRelease(release, errorNumber));
    EXPECT_EQ(release.name, "Vendor");
    Write("/etc/os-release", "NAME=Local\n");
    ASSERT_TRUE(platform::ReadOsRelease(release, errorNumber));
    EXPECT_EQ(release.name, "Local");
    // The same struct held version 3 from the vendor's file. Its being empty now shows that old
    // fields are cleared and that the two files are not merged.
    EXPECT_EQ(release.versionId, "");

    // The local file has no VERSION_ID, so the version falls back to the running kernel.
    const platform::SystemVersion version = platform::GetSystemVersion();
    platform::KernelInfo kernel;
    ASSERT_TRUE(platform::GetKernelInfo(kernel, errorNumber));
    EXPECT_EQ(version.name, kernel.sysname);

    // Something that is not a small text file is refused, not read whole.
    std::filesystem::remove(m_root + "/etc/os-release");
    std::filesystem::create_directory(m_root + "/etc/os-release");
    // The vendor's file still exists at this point, yet the read fails. Only a missing file in
    // /etc leads to the fallback, not one that cannot be read.
    EXPECT_FALSE(platform::ReadOsRelease(release, errorNumber));
    EXPECT_EQ(errorNumber, EISDIR);
    std::filesystem::remove(m_root + "/etc/os-release");
    // This makes 102406 bytes: the key and equals sign, 102400 letters and the newline.
    Write("/etc/os-release", "NAME=" + std::string(100 * 1024, 'x') + "\n");
    EXPECT_FALSE(platform::ReadOsRelease(release, errorNumber));
    EXPECT_EQ(errorNumber, EFBIG);
}

TEST_F(PlatformMachine, MachineId)
{
    const std::string good = "3d1219c7c4c5404aaa1f6d2a48adfda4";
    struct Case
    {
        const char* content; // null: no file
        bool ok;
        int errorNumber;
    };
    // A valid id is exactly 32 lower-case hexadecimal digits with at most one newline after them.
    // Upper case, 31 or 33 digits, a second newline and dashes are all refused with EINVAL, as is
    // an empty file.
    const Case cases[] = {
        {nullptr, false, ENOENT},
        {"3d1219c7c4c5404aaa1f6d2a48adfda4\n", true, 0},
        {"3d1219c7c4c5404aaa1f6d2a48adfda4", true, 0},
        {"", false, EINVAL},
        {"uninitialized\n", false, EINVAL},
        {"3D1219C7C4C5404AAA1F6D2A48ADFDA4\n", false, EINVAL},
        {"3d1219c7c4c5404aaa1f6d2a48adfda\n", false, EINVAL},
        {"3d1219c7c4c5404aaa1f6d2a48adfda4a\n", false, EINVAL},
        {"3d1219c7c4c5404aaa1f6d2a48adfda4\n\n", false, EINVAL},
        {"3d1219c7-c4c5-404a-aa1f-6d2a48adfd\n", false, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "<missing>");
        // Removing the previous case's file is what makes the null case a missing one; it is no
        // error if there is none.
        std::filesystem::remove(m_root + "/etc/machine-id");
        if (c.content)
            Write("/etc/machine-id", c.content);
        // Both start with values that no case expects, so success has to set the error to 0 and
        // failure has to empty the id.
        std::string id = "old";
        int errorNumber = -1;
        EXPECT_EQ(platform::ReadMachineId(id, errorNumber), c.ok);
        EXPECT_EQ(errorNumber, c.errorNumber);
        EXPECT_EQ(id, c.ok ? good : "");
    }
}

TEST(PlatformMachineReal, KernelAndHostNameMatchPython)
{
    KV_REQUIRE_PEER(python, "python3");
    std::string expected;
    // Python prints four lines in a fixed order, and the string joined at the end must follow that
    // order, with a newline after each value.
    ASSERT_EQ(kvtest::RunPython("import os, socket\n"
                                "u = os.uname()\n"
                                "print(u.sysname); print(u.release); print(u.machine); print(socket.gethostname())\n",
                                "", expected),
              0);
    platform::KernelInfo kernel;
    std::string host;
    int errorNumber = -1;
    ASSERT_TRUE(platform::GetKernelInfo(kernel, errorNumber));
    ASSERT_TRUE(platform::GetHostName(host, errorNumber));
    EXPECT_EQ(kernel.sysname + "\n" + kernel.release + "\n" + kernel.machine + "\n" + host + "\n", expected);
}

} // namespace

namespace {

TEST_F(PlatformMachine, HardwareModelPrefersFirmwareThenDeviceTree)
{
    std::filesystem::create_directories(m_root + "/sys/class/dmi/id");
    std::filesystem::create_directories(m_root + "/proc/device-tree");
    std::string model;
    int errorNumber = 0;

    EXPECT_FALSE(platform::GetHardwareModel(model, errorNumber));
    EXPECT_EQ(errorNumber, ENOENT);
    EXPECT_EQ(model, "");

    // The device tree's text ends with a zero byte.
    Write("/proc/device-tree/model", std::string("Raspberry Pi 4 Model B Rev 1.4\0", 31));
    // The text is 30 characters long and was written with an explicit length of 31. Without that
    // length the string would end before the zero byte, and its removal would go untested.
    ASSERT_TRUE(platform::GetHardwareModel(model, errorNumber));
    EXPECT_EQ(model, "Raspberry Pi 4 Model B Rev 1.4");

    // The device tree's file is still there, so this shows the firmware's name winning, with its
    // trailing blanks and newline cut off.
    Write("/sys/class/dmi/id/product_name", "ThinkPad X1 Carbon  \n");
    ASSERT_TRUE(platform::GetHardwareModel(model, errorNumber));
    EXPECT_EQ(model, "ThinkPad X1 Carbon");

    // A firmware that names nothing gives way to the device tree.
    Write("/sys/class/dmi/id/product_name", "\n");
    ASSERT_TRUE(platform::GetHardwareModel(model, errorNumber));
    EXPECT_EQ(model, "Raspberry Pi 4 Model B Rev 1.4");
}

} // namespace
