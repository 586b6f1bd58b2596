#pragma once
// Facts about this machine: the distribution's description in os-release,
// the kernel's name and release, the machine identifier and the host name.
// Every answer is read anew on each call.

#include <string>
#include <string_view>

namespace platform {

/** The fields of os-release that the system uses (UTF-8, unchecked). */
struct OsRelease
{
    std::string name;       // NAME, "Linux" when the file does not say
    std::string id;         // ID, "linux" when the file does not say
    std::string versionId;  // VERSION_ID, empty when absent (rolling releases)
    std::string prettyName; // PRETTY_NAME, empty when absent
};

/**
 * Parses os-release text: one KEY=VALUE a line, "#" comments and blank lines
 * skipped, values quoted as in the shell ("..." with \ before $ " \ `, '...'
 * literal, a backslash outside quotes escapes the next character). A key
 * given twice keeps its last value.
 */
void ParseOsRelease(std::string_view text, OsRelease& release);

/**
 * Reads /etc/os-release, or /usr/lib/os-release when the first is missing.
 * @return false with the system error number of the last attempt when
 *         neither can be read; release then holds the defaults
 */
bool ReadOsRelease(OsRelease& release, int& errorNumber);

/** The kernel's own description (uname). */
struct KernelInfo
{
    std::string sysname; // "Linux"
    std::string release; // "6.1.0-18-amd64"
    std::string machine; // "x86_64"
};

/** @return false with the system error number when uname fails */
bool GetKernelInfo(KernelInfo& kernel, int& errorNumber);

/**
 * The machine identifier of /etc/machine-id: 32 lower-case hexadecimal
 * digits, set once when the system is installed. Any other content (an
 * empty file in a container, "uninitialized" during early boot) is refused.
 * The identifier is confidential to the machine: hash it before it leaves.
 * @return false with the system error number, EINVAL for bad content; id is
 *         then empty
 */
bool ReadMachineId(std::string& id, int& errorNumber);

/** The kernel's host name. @return false with the system error number. */
bool GetHostName(std::string& name, int& errorNumber);

/** The system's name and three version numbers. */
struct SystemVersion
{
    std::string name; // "Debian GNU/Linux", or the kernel's name
    int major = 0;
    int minor = 0;
    int fix = 0;
};

/**
 * The system version from what was read (either may be null): the
 * distribution's NAME and VERSION_ID when VERSION_ID begins with a digit
 * ("22.04" gives 22, 4, 0), else the kernel's name and release ("6.1.0-18"
 * gives 6, 1, 0), else "Linux" and zeros. Each number is the run of digits
 * at the start of its dot-separated piece; a missing one is 0.
 */
SystemVersion MakeSystemVersion(const OsRelease* release, const KernelInfo* kernel);

/** MakeSystemVersion over the files and the kernel of this machine; never fails. */
SystemVersion GetSystemVersion();

/**
 * The hardware model: the firmware's product name (DMI, on PCs) or the
 * device tree's model (on boards without DMI), trailing white space and
 * terminators removed. Virtual machines answer what their firmware says.
 * @return false with the system error number when neither can be read or
 *         both are empty (ENOENT); model is then empty
 */
bool GetHardwareModel(std::string& model, int& errorNumber);

/**
 * Tests only: read os-release, machine-id and the hardware model below root (root + "/etc/...")
 * instead of "/"; an empty root restores the machine's own files.
 */
void SetMachineRootForTest(const std::string& root);

} // namespace platform
