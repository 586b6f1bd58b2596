#pragma once
// Log files: a CLogFile appends UTF-8 text to a file in a folder, under a
// fixed name or one file per day named from a prefix and the local date
// ("Kelvanor-141215.log", or "Kelvanor-141215-1007.log" with the hour and
// minute of the write that began the file, and "-<pid>" where asked). Every
// write of every log object goes through one process-wide lock, so texts of
// concurrent writers never interleave; the level 9 turns all logging off.
// XwCleanUpLogs removes old ".log" files from a folder.
//
// g_lf is the library's own log: the programs never give it a folder or a
// name, so what is written to it goes nowhere unless someone (a test, a
// diagnostic build) does.
//
// A log folder the writer has to make is made 0700, and log files are
// created 0600: logs describe the user's files and accounts.

#include <atomic>
#include <cstdint>
#include <ctime>

#include "zot-error.h"
#include "zot-list.h"
#include "zot-lock.h"
#include "zot-string.h"

/** 9 turns every log write off. Initially 2; other components compare it
 *  with their own thresholds. */
extern int g_nLogLevel;
/** Taken by every write of every CLogFile. Lives until the process ends. */
extern XwAutoCriticalSection& g_global_log_lock;

/**
 * One log file. A new object is enabled but writes nothing until it has a
 * folder and a name (fixed or dated). A failed open disables it until a
 * setter re-enables it; a failed write closes the file, and the next write
 * opens it again. Failures are otherwise silent.
 */
class CLogFile
{
public:
    CLogFile();
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    /** Stores the folder (an empty one is reported to the assertion routine
     *  and stored all the same); closes the file and stays enabled. */
    void SetLogFolder(const CStringW& folder);
    /**
     * Dated naming from prefix: prefix + "-YYMMDD" (+ "-HHMM" of the write
     * that begins the file with timeInName, + "-<pid>" with pidInName) +
     * ".log". Closes the file and enables the log.
     */
    void SetLogPrefix(const CStringW& prefix, bool timeInName, bool pidInName);
    /** A fixed file name; an empty name disables the log. */
    void SetLogName(const CStringW& name);
    /** Closes the open file, if any, and sets the enabled flag. The date of
     *  a dated log is kept, so the next write appends to the same file. */
    void Close(bool keepEnabled);
    /** folder + "/" + file name; empty while either is empty. */
    CStringW GetLocalLogPath() const;

    /**
     * Appends the bytes, with the local time "%Y-%m-%d %H:%M:%S" and a blank
     * in front when withTime is set; no line feed is added. A dated log
     * moves to a new file when the local date has changed.
     */
    void WriteStringA(const CStringA& message, bool withTime);
    /** The message as UTF-8. */
    void WriteStringW(const CStringW& message, bool withTime);
    void WriteDateLog(const CStringW& message) { WriteStringW(message, true); }
    void WriteLogW(const CStringW& message) { WriteStringW(message, false); }
    /** Formats with the library's formatter and writes with the time. */
    void WriteDateLogFmt(const char16_t* pattern, ...);

private:
    // Opens the current file for appending; false disables the log.
    bool Open();

    CStringW m_sFolder;
    CStringW m_sPrefix;
    CStringW m_sFileName;
    CStringW m_sDateKey; // prefix and date of the current dated name
    bool m_bDatedName = false;
    bool m_bTimeInName = false;
    bool m_bPidInName = false;
    CZotHandle m_handle;
    bool m_bEnabled = true;
};

/** The library's own log. Lives until the process ends. */
extern CLogFile& g_lf;

/**
 * The retention cut-off in seconds since 1970: now minus days whole days
 * when days >= 1, else minus hours hours (a negative count counts as 0). A
 * retention reaching before 1970 gives 0, so nothing counts as older.
 */
uint32_t XwCutoffTimeFromRetainDays(int days, int hours);

/**
 * Removes the ".log" files (any case) of folder whose modification time is
 * before the cut-off of XwCutoffTimeFromRetainDays; with recurse, cleans the
 * sub-folders the same way first and removes those left empty whose own
 * modification time is before the cut-off. folder itself is never removed.
 * Items that cannot be read are skipped; items that cannot be removed are
 * reported in g_lf and stay.
 * @param remaining receives the number of files folder still holds; 65000
 *                  (or more) when it cannot be listed or the call was stopped
 *                  before listing its files
 * @param deleted   every removed path is appended
 * @param stop      read before every item; set by another thread to end early
 */
void XwCleanUpLogs(const CStringW& folder, int days, int hours, bool recurse, int& remaining,
                   ZOT::CZotList<CStringW>& deleted, const std::atomic<bool>& stop);

/** The clock of the log files, in seconds since 1970. */
using ZotLogClock = time_t (*)();
/** Tests only: replaces the system clock of the log files; null restores it. */
void XwSetLogClock(ZotLogClock clock);
/** Now by that clock, in seconds since 1970. */
time_t XwLogClockNow();
