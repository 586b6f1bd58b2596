/*
 * Builds two plain-text reports about the machine and writes them through ReportFile, which owns
 * the descriptor for the length of one call. The short report is put together as one string and
 * written at once. The longer one is written piece by piece, because the output of a child process
 * has to land between the hardware lines and the list of loaded libraries. Both share
 * HardwareLines. The command line of the memory tool is the one piece of shared state, and
 * g_toolLock guards it.
 */
#include "MacSysInfo.h"

#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "MacProcessInfo.h"
#include "machine/Machine.h"
#include "process/ProgramPath.h"
#include "process/Spawn.h"

namespace {

std::mutex g_toolLock;
std::vector<std::string> g_memoryTool = {"/usr/bin/vmstat", "-s"};

// Hands out a copy, so the caller can start the tool without holding the lock while another thread
// replaces the command line.
std::vector<std::string> MemoryTool()
{
    std::lock_guard<std::mutex> lock(g_toolLock);
    return g_memoryTool;
}

/** An open report file, closed when it ends. */
class ReportFile
{
public:
    ReportFile(const char* path, bool removeFirst)
    {
        // With the old name gone, the open below creates a new file, so the mode 0600 takes
        // effect; open ignores the mode for a file that already exists.
        if (removeFirst)
            unlink(path);
        // O_CLOEXEC keeps the descriptor out of the memory tool started later, and O_NOFOLLOW
        // makes the open fail when the last part of the path is a symbolic link. A failure leaves
        // m_fd at -1, which callers test through Fd().
        m_fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    ~ReportFile()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    int Fd() const { return m_fd; }
    bool Write(const std::string& text)
    {
        // write may take only part of the text, so the loop goes on from done: if 4096 of 5000
        // bytes were taken, the next call offers the remaining 904. An empty text succeeds without
        // a call.
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(m_fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

private:
    int m_fd = -1;
};

std::string Text(const platform::PlatformStringRef& s) { return s ? s->Utf8String() : std::string(); }

unsigned long long PhysicalMemory()
{
    // sysconf answers -1 for a value it cannot give, which becomes 0 here. The factors are widened
    // before multiplying: 4194304 pages of 4096 bytes give 17179869184.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? (unsigned long long)pages * (unsigned long long)pageSize : 0;
}

unsigned long ActiveProcessors()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? (unsigned long)count : 0;
}

std::string HardwareLines()
{
    // snprintf cuts the text to 511 bytes plus the closing zero, so long model or processor names
    // cannot run past the buffer.
    char line[512];
    std::snprintf(line, sizeof line,
                  "------------ HardWare info ------------\r\n Machine Model: %s\r\n Physical memory: %llu\r\n"
                  " CPU Type: %s\r\n Total Number of Cores: %lu\r\n",
                  Text(XWProcessInfoAdditions::machineModel()).c_str(), PhysicalMemory(),
                  Text(XWProcessInfoAdditions::cpuType()).c_str(), ActiveProcessors());
    return line;
}

// Callback for dl_iterate_phdr; data is the std::string that collects the names, one per line.
// Returning 0 continues the walk, any other value would end it.
int AddLibrary(dl_phdr_info* info, size_t, void* data)
{
    if (info->dlpi_name && *info->dlpi_name)
        static_cast<std::string*>(data)->append(info->dlpi_name).append("\r\n");
    return 0;
}

} // namespace

void MacSysInfo::SetMemoryToolForTest(const std::vector<std::string>& argv)
{
    std::lock_guard<std::mutex> lock(g_toolLock);
    g_memoryTool = argv.empty() ? std::vector<std::string>{"/usr/bin/vmstat", "-s"} : argv;
}

bool MacSysInfo::writeSysInfoToFile(const platform::PlatformStringRef& path)
{
    if (!path)
        return false;
    // An existing file is emptied in place, not replaced.
    ReportFile file(path->Utf8String(), false);
    if (file.Fd() < 0)
        return false;

    platform::OsRelease release;
    int errorNumber = 0;
    const bool haveRelease = platform::ReadOsRelease(release, errorNumber);
    platform::KernelInfo kernel;
    const bool haveKernel = platform::GetKernelInfo(kernel, errorNumber);

    // Facts that cannot be read do not fail the report: the system name falls back to
    // release.name, and the kernel line is left out.
    std::string report = "------------ Software ------------\r\n";
    report += " System: " + (haveRelease && !release.prettyName.empty() ? release.prettyName : release.name) + "\r\n";
    report += " System Version: " + Text(XWProcessInfoAdditions::systemVersion()) + "\r\n";
    if (haveKernel)
        report += " Kernel: " + kernel.sysname + " " + kernel.release + "\r\n";
    report += HardwareLines();
    return file.Write(report);
}

// The steps run in the order of the report's sections, and a failure returns at once, leaving in
// the file what was written up to then.
bool MacSysInfo::generateSysInfoToFile(const platform::PlatformStringRef& path,
                                       const platform::PlatformStringRef& appInfo)
{
    if (!path)
        return false;
    ReportFile file(path->Utf8String(), true);
    if (file.Fd() < 0)
        return false;
    if (!file.Write(Text(appInfo)) || !file.Write(HardwareLines()) ||
        !file.Write("------------ Memory Info ------------\r\n"))
        return false;

    // Only standard output is piped. The tool gets no input to wait for, and its error messages
    // stay out of the report.
    platform::SpawnOptions spawn;
    spawn.argv = MemoryTool();
    spawn.stdinMode = platform::StreamMode::Null;
    spawn.stdoutMode = platform::StreamMode::Pipe;
    spawn.stderrMode = platform::StreamMode::Null;
    platform::ChildProcess child;
    std::string error;
    if (!platform::Spawn(spawn, child, error))
        return false;
    // The tool's output goes through this process (not straight into the
    // descriptor) so that it lands after what was written so far.
    char buffer[4096];
    // The pipe is emptied before Wait is called. Waiting first could hang for good, with the tool
    // blocked on a full pipe and this process blocked on the tool.
    for (;;) {
        const ssize_t n = read(child.StdoutFd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (!file.Write(std::string(buffer, size_t(n))))
            return false; // the child is killed and reaped with its object
    }
    platform::ExitStatus status;
    if (!child.Wait(status, error) || !status.Succeeded())
        return false;
    int errorNumber = 0;

    // The program itself: the first object of the link map has no name.
    std::string program;
    // An unknown program path leaves an empty line under its heading instead of failing the
    // report.
    if (!platform::GetProgramPath(program, errorNumber))
        program.clear();
    std::string libraries;
    dl_iterate_phdr(AddLibrary, &libraries);
    return file.Write("------------ Process Info ------------\r\nLoaded Bundles:\r\n" + program +
                      "\r\nLoaded FrameWorks:\r\n" + libraries + "\r\n");
}
