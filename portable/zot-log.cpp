#include "zot-log.h"

#include <cerrno>
#include <cstdarg>

#include "zot-fileinfo.h"
#include "zot-fileio.h"
#include "zot-fileops.h"
#include "zot-path.h"
#include "zot-process.h"
#include "zot-string-util.h"
#include "zot-trace.h"
#include "zot-utf.h"

int g_nLogLevel = 2;

namespace {

// Storage whose destructor never runs: objects destroyed at exit may still
// log, and constructors of other files' objects may log at start, so the
// two objects are made before ordinary start-up code and live to the end.
template <typename T>
union NeverDestroyed {
    T value;
    NeverDestroyed() : value() {}
    ~NeverDestroyed() {}
};

__attribute__((init_priority(101))) NeverDestroyed<XwAutoCriticalSection> s_logLock;
__attribute__((init_priority(102))) NeverDestroyed<CLogFile> s_libraryLog;

constinit std::atomic<ZotLogClock> s_clock{nullptr};

// Unix permissions 0600 for log files and 0700 for a log folder we make.
constexpr uint32_t kLogFileAttrs = 0x80000180u;
constexpr uint32_t kLogFolderAttrs = 0x800001C0u;

// The "remaining" count of a folder that could not be looked at.
constexpr int kUnknownRemaining = 65000;

time_t Now()
{
    const ZotLogClock clock = s_clock.load();
    return clock ? clock() : time(nullptr);
}

} // namespace

constinit XwAutoCriticalSection& g_global_log_lock = s_logLock.value;
constinit CLogFile& g_lf = s_libraryLog.value;

void XwSetLogClock(ZotLogClock clock)
{
    s_clock.store(clock);
}

time_t XwLogClockNow()
{
    return Now();
}

// ---- CLogFile -----------------------------------------------------------------

CLogFile::CLogFile() = default;

CLogFile::~CLogFile()
{
    Close(false);
}

// The setters take the process-wide lock as well, so that a log shared by
// several threads (g_lf) can be reconfigured while others write to it.

void CLogFile::SetLogFolder(const CStringW& folder)
{
    ZOTASSERT(!folder.IsEmpty());
    XwCritSecLock lock(g_global_log_lock);
    m_sFolder = folder;
    Close(true);
}

void CLogFile::SetLogPrefix(const CStringW& prefix, bool timeInName, bool pidInName)
{
    ZOTASSERT(!prefix.IsEmpty());
    XwCritSecLock lock(g_global_log_lock);
    m_sPrefix = prefix;
    m_bDatedName = true;
    m_bEnabled = true;
    m_bTimeInName = timeInName;
    m_bPidInName = pidInName;
    Close(true);
}

void CLogFile::SetLogName(const CStringW& name)
{
    XwCritSecLock lock(g_global_log_lock);
    Close(false);
    m_sFileName = name;
    m_bDatedName = false;
    // Forget the date of the dated name, or a later SetLogPrefix with the
    // same prefix on the same day would keep writing under this fixed name.
    m_sDateKey.Empty();
    m_bEnabled = !name.IsEmpty();
}

void CLogFile::Close(bool keepEnabled)
{
    XwCritSecLock lock(g_global_log_lock);
    m_handle.Close();
    m_bEnabled = keepEnabled;
}

CStringW CLogFile::GetLocalLogPath() const
{
    XwCritSecLock lock(g_global_log_lock);
    if (m_sFolder.IsEmpty() || m_sFileName.IsEmpty())
        return CStringW();
    return ZotConcatFilePath(m_sFolder, m_sFileName);
}

bool CLogFile::Open()
{
    const CStringW path = GetLocalLogPath();
    ZotTermErr err;
    CStringW errText;
    if (XwOpenLocalFileForWriteLockMode(path, true, 3, kLogFileAttrs, m_handle, err, errText))
        return true;
    // A missing log folder is made (its parent must exist), once per open.
    if (err == ZotErrNotFound && XwMakeFolder(m_sFolder, kLogFolderAttrs, err, errText) &&
        XwOpenLocalFileForWriteLockMode(path, true, 3, kLogFileAttrs, m_handle, err, errText))
        return true;
    m_bEnabled = false;
    return false;
}

void CLogFile::WriteStringA(const CStringA& message, bool withTime)
{
    XwCritSecLock lock(g_global_log_lock);
    if (g_nLogLevel == 9 || !m_bEnabled)
        return;

    bool haveTime = false;
    time_t now = 0;
    CStringA text;
    if (withTime) {
        now = Now();
        haveTime = true;
        struct tm local;
        char stamp[64];
        if (localtime_r(&now, &local) && strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local) > 0)
            text = stamp;
    }
    text += message;

    if (m_bDatedName) {
        if (!haveTime)
            now = Now();
        struct tm local;
        if (localtime_r(&now, &local)) {
            CStringW key;
            key.Format(u"%s-%02d%02d%02d", m_sPrefix.GetString(), local.tm_year + 1900 - 2000, local.tm_mon + 1,
                       local.tm_mday);
            if (key != m_sDateKey) {
                Close(true);
                m_sDateKey = key;
                if (m_bTimeInName)
                    m_sFileName.Format(u"%s-%02d%02d", key.GetString(), local.tm_hour, local.tm_min);
                else
                    m_sFileName = key;
                if (m_bPidInName)
                    m_sFileName.AppendFormat(u"-%d", ZotGetProcessId());
                m_sFileName += u".log";
            }
        }
    }

    if (m_sFileName.IsEmpty() || m_sFolder.IsEmpty())
        return;
    if (!m_handle.IsValid() && !Open())
        return;
    ZotTermErr err;
    CStringW errText;
    if (!XwWriteLocalFile(m_handle, text, err, errText))
        m_handle.Close();
}

void CLogFile::WriteStringW(const CStringW& message, bool withTime)
{
    WriteStringA(QvUnicodeToUtf8(message), withTime);
}

void CLogFile::WriteDateLogFmt(const char16_t* pattern, ...)
{
    if (g_nLogLevel == 9)
        return;
    va_list args;
    va_start(args, pattern);
    CStringW message;
    message.FormatV(pattern, args);
    va_end(args);
    WriteDateLog(message);
}

// ---- retention ----------------------------------------------------------------

uint32_t XwCutoffTimeFromRetainDays(int days, int hours)
{
    // In 64 bits and clamped: a retention longer than the time since 1970
    // must not wrap round to a cut-off in the future, which would remove
    // every log.
    const int64_t back = days >= 1 ? int64_t(days) * 86400 : int64_t(hours > 0 ? hours : 0) * 3600;
    const int64_t cutoff = int64_t(Now()) - back;
    if (cutoff < 0)
        return 0;
    if (cutoff > int64_t(UINT32_MAX))
        return UINT32_MAX;
    return uint32_t(cutoff);
}

void XwCleanUpLogs(const CStringW& folder, int days, int hours, bool recurse, int& remaining,
                   ZOT::CZotList<CStringW>& deleted, const std::atomic<bool>& stop)
{
    const uint32_t cutoff = XwCutoffTimeFromRetainDays(days, hours);
    remaining = kUnknownRemaining;
    if (folder.IsEmpty() || stop.load())
        return;

    ZotTermErr err;
    CStringW errText;
    if (recurse) {
        ZOT::CZotList<CStringW> folders;
        if (!XwListDirFiles(folder, CStringW(), false, true, false, folders, err, errText))
            return;
        remaining += int(folders.GetCount());
        for (POSITION pos = folders.GetHeadPosition(); pos;) {
            const CStringW path = ZotConcatFilePath(folder, folders.GetNext(pos));
            if (stop.load())
                return;
            // Read before the clean-up below changes it.
            uint32_t modTime = 0;
            const bool haveTime = XwGetFileModTime(path, modTime, err, errText);
            int subRemaining = 0;
            XwCleanUpLogs(path, days, hours, recurse, subRemaining, deleted, stop);
            if (!haveTime || modTime >= cutoff || subRemaining != 0)
                continue;
            if (!XwDeleteFolder(path, err, errText)) {
                g_lf.WriteDateLogFmt(u"XwCleanUpLogs: cannot delete folder %s: %s\n", path.GetString(),
                                     errText.GetString());
                continue;
            }
            --remaining;
            deleted.AddTail(path);
        }
    }

    ZOT::CZotList<CStringW> files;
    if (!XwListDirFiles(folder, CStringW(), true, false, false, files, err, errText))
        return;
    remaining = int(files.GetCount());
    for (POSITION pos = files.GetHeadPosition(); pos;) {
        const CStringW& name = files.GetNext(pos);
        if (stop.load())
            return;
        if (!StrRightEqNoCase(name, u".log"))
            continue;
        const CStringW path = ZotConcatFilePath(folder, name);
        uint32_t modTime = 0;
        if (!XwGetFileModTime(path, modTime, err, errText) || modTime >= cutoff)
            continue;
        if (!XwDeleteFile(path, err, errText)) {
            g_lf.WriteDateLogFmt(u"XwCleanUpLogs: cannot delete %s: %s\n", path.GetString(), errText.GetString());
            continue;
        }
        deleted.AddTail(path);
        --remaining;
    }
}
