#pragma once
// Log files: a CLogFile appends UTF-8 text to a file in a folder; every write
// of every log object goes through one process-wide lock, and the level 9
// turns all logging off. g_lf is the library's own log: the programs never
// give it a folder or a name, so what is written to it goes nowhere unless
// someone (a test, a diagnostic build) does.
//
// Minimal form: fixed file names only, kept in this header. Dated names, the
// retention clean-up and the rest of the log-file interface come with the
// full implementation, which keeps these members and their behaviour.

#include <cstdarg>
#include <ctime>

#include "zot-error.h"
#include "zot-fileio.h"
#include "zot-lock.h"
#include "zot-path.h"
#include "zot-string.h"
#include "zot-utf.h"

/** 9 turns every log write off. Initially 2. */
inline int g_nLogLevel = 2;
/** Taken by every write of every CLogFile. */
inline XwAutoCriticalSection g_global_log_lock;

class CLogFile
{
public:
    CLogFile() = default;
    ~CLogFile() { Close(false); }
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    /** Stores the folder; closes the file and stays enabled. */
    void SetLogFolder(const CStringW& folder)
    {
        ZOTASSERT(!folder.IsEmpty());
        m_sFolder = folder;
        Close(true);
    }
    /** A fixed file name; an empty name disables the log. */
    void SetLogName(const CStringW& name)
    {
        Close(false);
        m_sFileName = name;
        m_bEnabled = !name.IsEmpty();
    }
    /** Closes the open file, if any, and sets the enabled flag. */
    void Close(bool keepEnabled)
    {
        m_handle.Close();
        m_bEnabled = keepEnabled;
    }
    /** folder + "/" + file name; empty while either is empty. */
    CStringW GetLocalLogPath() const
    {
        if (m_sFolder.IsEmpty() || m_sFileName.IsEmpty())
            return CStringW();
        return ZotConcatFilePath(m_sFolder, m_sFileName);
    }

    /**
     * Appends the bytes, with the local time "%Y-%m-%d %H:%M:%S" and a blank
     * in front when withTime is set; no line feed is added. An open failure
     * disables the log, a write failure closes the file; both are silent.
     */
    void WriteStringA(const CStringA& message, bool withTime)
    {
        XwCritSecLock lock(g_global_log_lock);
        if (g_nLogLevel == 9 || !m_bEnabled)
            return;
        CStringA text;
        if (withTime) {
            const time_t now = time(nullptr);
            struct tm local;
            char stamp[32] = "";
            if (localtime_r(&now, &local))
                strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
            text = stamp;
        }
        text += message;
        const CStringW path = GetLocalLogPath();
        if (path.IsEmpty())
            return;
        ZotTermErr err;
        CStringW errText;
        if (!m_handle.IsValid() &&
            !XwOpenLocalFileForWriteLockMode(path, true, 3, 0x800001A4u, m_handle, err, errText)) {
            m_bEnabled = false;
            return;
        }
        if (!XwWriteLocalFile(m_handle, text, err, errText))
            m_handle.Close();
    }
    void WriteStringW(const CStringW& message, bool withTime) { WriteStringA(QvUnicodeToUtf8(message), withTime); }
    void WriteDateLog(const CStringW& message) { WriteStringW(message, true); }
    void WriteLogW(const CStringW& message) { WriteStringW(message, false); }
    /** Formats with the library's formatter and writes with the time. */
    void WriteDateLogFmt(const char16_t* pattern, ...)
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

private:
    CStringW m_sFolder;
    CStringW m_sFileName;
    CZotHandle m_handle;
    bool m_bEnabled = true;
};

/** The library's own log. */
inline CLogFile g_lf;
