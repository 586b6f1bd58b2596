#pragma once
// The activity log an administrator can switch on: every use and every
// change of a data item, and every page navigation, written to daily text
// files "qv-YYYYMMDD.log" in a folder of the administrator's choice, one
// subfolder per user. One line per event:
//   HHMMSS<TAB>event<TAB>text1<TAB>text2<LF>
// in UTF-8, from the event's local time.
//
// Events logged before the settings are first read are queued (at most 100)
// and written once the log is configured. The folders are made 0700 and the
// files 0600; each line is appended with a single write in append mode, so
// the lines of several programs sharing a daily file never interleave.

#include <cstdint>

#include "zot-list.h"
#include "zot-string.h"
#include "zot-time.h"

class CQvLog
{
public:
    enum EnType : int32_t
    {
        eTypeUse = 0,
        eTypeEdit = 1,
        eTypeNavigation = 2,
    };

    /** One event. */
    class CLogEventData
    {
    public:
        EnType m_eType = eTypeUse;
        CTime m_time;
        CStringA m_sEvent;
        CStringW m_sText1;
        CStringW m_sText2;
    };

    /** The clock of events (tests). */
    using ClockFn = CTime (*)();
    /** The most events queued before the first Init. */
    static constexpr size_t kMaxQueued = 100;

    CQvLog() = default;
    CQvLog(const CQvLog&) = delete;
    CQvLog& operator=(const CQvLog&) = delete;

    /**
     * Configures the log: with a switch on and a folder, events go to
     * folder/<user>/ (made with its parents when missing). A folder that
     * cannot be made leaves logging off without a message. Writes the
     * queued events whose type is on.
     */
    void Init(const CStringW& folder, bool logUse, bool logEdit, bool logNavigation);

    void LogObjectUse(const CStringA& event, const CStringW& text1, const CStringW& text2);
    void LogObjectEdit(const CStringA& event, const CStringW& text1, const CStringW& text2);
    void LogNavigation(const CStringW& address);

    /** Queues the event before the first Init; afterwards writes it when
     *  its type is on. */
    void Log(EnType type, const CStringA& event, const CStringW& text1, const CStringW& text2);
    /** The switch of a type; another type is reported and counts as off. */
    bool IsTypeEnabled(int32_t type) const;
    /** Appends one line to the event's daily file; errors are ignored. */
    void WriteLog(const CLogEventData& event);

    /** The folder written to, ending with "/"; empty when logging is off. */
    const CStringW& GetLogFolder() const noexcept { return m_sFolder; }
    bool IsInitialized() const noexcept { return m_bInitialized; }
    size_t GetQueuedCount() const noexcept { return m_queue.GetCount(); }
    void SetClock(ClockFn clock) noexcept { m_clock = clock; }

    /** The daily file name of a time: "qv-%04d%02d%02d.log". */
    static CStringW GetFileName(const CTime& time);
    /** The line of an event, in UTF-8. */
    static CStringA FormatLine(const CLogEventData& event);

private:
    bool m_bLogUse = false;
    bool m_bLogEdit = false;
    bool m_bLogNavigation = false;
    bool m_bInitialized = false;
    CStringW m_sFolder;
    ZOT::CZotList<CLogEventData> m_queue;
    ClockFn m_clock = nullptr;
};

/** The process's log. */
extern CQvLog g_QvLog;

/**
 * The text-id translator of the user-interface toolkit: the localised text
 * of an id.
 * @return false for id 0
 */
bool QvGetTextByIDS(unsigned id, CStringW& text);
