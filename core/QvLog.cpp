/*
 * Turns use, edit and navigation events into tab-separated lines, one file per day. LogObjectUse,
 * LogObjectEdit and LogNavigation take the g_csLocalDataAccess lock, test their switch and hand
 * the event to Log, which queues it until Init has run and passes it to WriteLog afterwards. Init
 * changes the switches, the folder and the queue under the same lock, so those entry points see
 * them change together. Log, IsTypeEnabled and WriteLog take no lock themselves; whoever calls
 * them directly while other threads log has to hold it.
 */
#include "QvLog.h"

#include <cstdlib>
#include <ctime>

#include "QvLock.h"
#include "zot-fileio.h"
#include "zot-fileops.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-trace.h"
#include "zot-utf.h"

CQvLog g_QvLog;

namespace {

/** drwx------: the log names the items and pages each user opened. */
constexpr uint32_t kLogFolderAttrs = 0x800001C0u;

/**
 * A text as one field of a line: tabs and line breaks become blanks, so an
 * item name or a page address can never forge a field or a line of its own.
 */
CStringA FieldText(const CStringW& text)
{
    CStringW field = text;
    field.Replace(u'\t', u' ');
    field.Replace(u'\r', u' ');
    field.Replace(u'\n', u' ');
    return QvUnicodeToUtf8(field);
}

CStringA FieldText(const CStringA& text)
{
    CStringA field = text;
    field.Replace('\t', ' ');
    field.Replace('\r', ' ');
    field.Replace('\n', ' ');
    return field;
}

} // namespace

void CQvLog::Init(const CStringW& folder, bool logUse, bool logEdit, bool logNavigation)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "Log");
    lock.Lock();
    // Set before the early returns: from here on an event is written or dropped, but no longer
    // queued, even when logging ends up off.
    m_bInitialized = true;
    m_bLogUse = m_bLogEdit = m_bLogNavigation = false;
    m_sFolder.Empty();
    if (!(logUse || logEdit || logNavigation) || folder.IsEmpty())
        return;
    m_bLogUse = logUse;
    m_bLogEdit = logEdit;
    m_bLogNavigation = logNavigation;

    CStringW user;
    if (const char* env = std::getenv("USER"))
        user = QvUtf8ToUnicode(env);
    // The name becomes one folder level, so it has to pass ZotMakeValidFileName. The computer name
    // stands in for a missing or refused user name; if that is refused too, m_sFolder stays empty
    // and WriteLog does nothing.
    if (user.IsEmpty() || !ZotMakeValidFileName(user, 255))
        user = XwGetComputerName();
    if (user.IsEmpty() || !ZotMakeValidFileName(user, 255))
        return;
    CStringW path = ZotConcatFilePath(folder, user);
    ZotTermErr err;
    CStringW errText;
    if (!XwCreateFolderPath(path, kLogFolderAttrs, err, errText))
        return;
    ZotAddTailDirSeparator(path);
    // Assigned once the folder exists, because WriteLog takes a non-empty m_sFolder as leave to
    // write and joins the file name to it without adding a separator.
    m_sFolder = path;

    while (!m_queue.IsEmpty()) {
        CLogEventData event = m_queue.RemoveHead();
        // Log queues without looking at the switches, which were not known then, so the type is
        // tested here.
        if (IsTypeEnabled(event.m_eType))
            WriteLog(event);
    }
    m_queue.RemoveAll();
}

void CQvLog::LogObjectUse(const CStringA& event, const CStringW& text1, const CStringW& text2)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "Log");
    lock.Lock();
    // Before Init the switch still has its default, false, and says nothing; the event goes on to
    // Log to be queued.
    if (!m_bInitialized || m_bLogUse)
        Log(eTypeUse, event, text1, text2);
}

void CQvLog::LogObjectEdit(const CStringA& event, const CStringW& text1, const CStringW& text2)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "Log");
    lock.Lock();
    if (!m_bInitialized || m_bLogEdit)
        Log(eTypeEdit, event, text1, text2);
}

void CQvLog::LogNavigation(const CStringW& address)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "Log");
    lock.Lock();
    if (!m_bInitialized || m_bLogNavigation)
        Log(eTypeNavigation, "navigation", CStringW(), address);
}

void CQvLog::Log(EnType type, const CStringA& event, const CStringW& text1, const CStringW& text2)
{
    CLogEventData data;
    data.m_eType = type;
    // Taken here and not when the line is written, so a queued event keeps its own time and lands
    // in the file of its own day.
    data.m_time = m_clock ? m_clock() : CTime::GetCurrentTime();
    data.m_sEvent = event;
    data.m_sText1 = text1;
    data.m_sText2 = text2;
    if (!m_bInitialized) {
        m_queue.AddTail(data);
        // The oldest events give way: the 101st pushes out the first.
        while (m_queue.GetCount() > kMaxQueued)
            m_queue.RemoveHead();
        return;
    }
    if (IsTypeEnabled(type))
        WriteLog(data);
}

bool CQvLog::IsTypeEnabled(int32_t type) const
{
    switch (type) {
    case eTypeUse:
        return m_bLogUse;
    case eTypeEdit:
        return m_bLogEdit;
    case eTypeNavigation:
        return m_bLogNavigation;
    default:
        ZOTASSERT(false);
        return false;
    }
}

CStringW CQvLog::GetFileName(const CTime& time)
{
    struct tm local = {};
    int year = 0, month = 0, day = 0;
    if (time.GetLocalTm(&local)) {
        // tm_year counts from 1900 and tm_mon from 0, so 124, 2 and 5 give "qv-20240305.log". A
        // time that cannot be converted gives "qv-00000000.log".
        year = local.tm_year + 1900;
        month = local.tm_mon + 1;
        day = local.tm_mday;
    }
    CStringW name;
    name.Format(u"qv-%04d%02d%02d.log", year, month, day);
    return name;
}

CStringA CQvLog::FormatLine(const CLogEventData& event)
{
    struct tm local = {};
    // These stay when the time cannot be converted, and the line then starts with "-1-1-1".
    int hour = -1, minute = -1, second = -1;
    if (event.m_time.GetLocalTm(&local)) {
        hour = local.tm_hour;
        minute = local.tm_min;
        second = local.tm_sec;
    }
    CStringA line;
    line.Format("%02d%02d%02d\t%s\t%s\t%s\n", hour, minute, second, FieldText(event.m_sEvent).GetString(),
                FieldText(event.m_sText1).GetString(), FieldText(event.m_sText2).GetString());
    return line;
}

void CQvLog::WriteLog(const CLogEventData& event)
{
    if (m_sFolder.IsEmpty())
        return;
    const CStringW path = m_sFolder + GetFileName(event.m_time);
    ZotTermErr err;
    CStringW errText;
    // One append of the whole line: lines of other programs writing the same
    // day's file land before or after it, never inside.
    XwAddToFileFromString(path, FormatLine(event), err, errText);
}

bool QvGetTextByIDS(unsigned id, CStringW& text)
{
    if (id == 0)
        return false;
    text = CLocalizedString(id);
    return true;
}
