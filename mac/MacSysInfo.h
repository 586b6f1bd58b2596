#pragma once
// The system report that goes into a support ticket. There is no system
// profiler on this platform: the report is built here from the machine's
// facts (distribution, kernel, hardware model, processor type, memory and
// processor count). The longer report adds the memory statistics of
// "/usr/bin/vmstat -s" and the program and libraries loaded in this process.

#include <string>
#include <vector>

#include "strings/PlatformString.h"

/** Class operations only. */
class MacSysInfo
{
public:
    MacSysInfo() = delete;

    /**
     * Creates (or empties) the file, mode 0600, and writes the system
     * overview into it.
     * @return true exactly when the file could be opened and all of it was
     *         written
     */
    static bool writeSysInfoToFile(const platform::PlatformStringRef& path);

    /**
     * Replaces the file (new, mode 0600) with appInfo, the hardware lines,
     * the memory statistics of "vmstat -s" and the loaded program and
     * libraries, all UTF-8 with CR LF line ends in the headings.
     * @return false when the file cannot be opened or written, or the
     *         statistics tool cannot be started or exits with a status
     *         other than 0 (the file then stops after the memory heading)
     */
    static bool generateSysInfoToFile(const platform::PlatformStringRef& path,
                                      const platform::PlatformStringRef& appInfo);

    /** Tests only: the statistics tool to run instead of "/usr/bin/vmstat"
     *  (argv, tool first); empty restores it. */
    static void SetMemoryToolForTest(const std::vector<std::string>& argv);
};
