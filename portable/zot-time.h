#pragma once
// Points in time, durations, calendar breakdowns and the time texts that the
// network protocols and the synchronisation engine exchange.
//
// Every calendar conversion goes through the C library (gmtime_r,
// localtime_r, timegm, mktime), so the local zone and its daylight-saving
// rules are the operating system's. Everything here is reentrant: no state
// is kept between calls.

#include <cstdint>
#include <ctime>

#include "zot-error.h"
#include "zot-string.h"

class CTimeSpan
{
public:
    CTimeSpan() noexcept = default;
    CTimeSpan(int64_t seconds) noexcept : m_span(seconds) {}
    /** days * 86400 + hours * 3600 + minutes * 60 + seconds. */
    CTimeSpan(int64_t days, int hours, int minutes, int seconds) noexcept
        : m_span(days * 86400 + int64_t(hours) * 3600 + int64_t(minutes) * 60 + seconds)
    {
    }

    int64_t GetTimeSpan() const noexcept { return m_span; }
    int64_t GetTotalSeconds() const noexcept { return m_span; }
    /** Whole days, truncated toward zero. */
    int64_t GetDays() const noexcept { return m_span / 86400; }

private:
    int64_t m_span = 0;
};

/** Seconds since 1970-01-01 00:00:00 UTC; 0 is the null time (none set). */
class CTime
{
public:
    CTime() noexcept = default;
    CTime(int64_t seconds) noexcept : m_time(seconds) {}
    /**
     * From calendar fields (month 1 to 12). With utc set the fields are UTC;
     * otherwise they are local time and dst is passed to mktime unchanged
     * (1 summer time, 0 standard time, -1 the system decides). Out-of-range
     * fields roll over as the C library does.
     * @throws the invalid-argument exception when the system cannot convert
     *         the fields.
     */
    CTime(bool utc, int year, int month, int day, int hour, int minute, int second, int dst = -1);

    /** The current time. */
    static CTime GetCurrentTime() noexcept;

    int64_t GetTime() const noexcept { return m_time; }
    CTime& operator=(int64_t seconds) noexcept
    {
        m_time = seconds;
        return *this;
    }
    bool IsNull() const noexcept { return m_time == 0; }

    bool operator==(const CTime& other) const noexcept { return m_time == other.m_time; }
    bool operator<(const CTime& other) const noexcept { return m_time < other.m_time; }
    bool operator>(const CTime& other) const noexcept { return m_time > other.m_time; }
    CTime& operator+=(CTimeSpan span) noexcept
    {
        m_time += span.GetTimeSpan();
        return *this;
    }
    CTime& operator-=(CTimeSpan span) noexcept
    {
        m_time -= span.GetTimeSpan();
        return *this;
    }
    /** This time minus other. */
    CTimeSpan operator-(const CTime& other) const noexcept { return CTimeSpan(m_time - other.m_time); }

    /**
     * Break the time down into out, in UTC or in local time.
     * @return out; null when out is null (reported as a failed check), when
     *         the time is past the accepted range, or when the C library
     *         cannot break it down.
     */
    struct tm* GetGmtTm(struct tm* out) const;
    struct tm* GetLocalTm(struct tm* out) const;

    /** Local calendar fields: year, month (1-12) and day (1-31) are 0 when
     *  the breakdown fails; day of week (0 = Sunday), hour and minute -1. */
    int GetLocalYear() const;
    int GetLocalMonth() const;
    int GetLocalDay() const;
    int GetLocalDayOfWeek() const;
    int GetLocalHour() const;
    int GetLocalMinute() const;

    /** The time formatted with a strftime pattern in local time or UTC;
     *  empty for a null pattern, a failed breakdown, or a result longer
     *  than 127 units. */
    CStringW FormatLocal(const char16_t* pattern) const;
    CStringW FormatGmt(const char16_t* pattern) const;

private:
    int64_t m_time = 0;
};

/** Windows-style file time: 100-nanosecond units since 1601-01-01 UTC, low
 *  half first; all zero means no time is set. */
struct _FILETIME
{
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

/** Windows-style broken-down local time. Day of week 1 (Sunday) to 7. */
struct _SYSTEMTIME
{
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};
static_assert(sizeof(_SYSTEMTIME) == 16, "eight 16-bit fields");

/** Seconds between 1601-01-01 and 1970-01-01, and the same in file-time units. */
constexpr int64_t kZotEpochDiffSeconds = 11644473600LL;
constexpr uint64_t kZotEpochDiffFileTime = 116444736000000000ULL;

/** The last moment the synchronisation engine accepts: 2037-12-31 00:00:00 UTC. */
constexpr int64_t kZotTimeRangeLimit = 2145830400LL;

// ---- texts ------------------------------------------------------------------

/** time formatted with pattern in local time (local) or UTC. "(null-time)"
 *  for the null time, "(bad-time-1)" when the breakdown fails, "(bad-time-2)"
 *  when the result is empty or does not fit 127 units. */
CStringW CTimeToStrGeneral(CTime time, const char16_t* pattern, bool local);
/** "%Y-%m-%d %H:%M:%S" in local time. */
CStringW CTimeToStrLocal(CTime time);
/** Empty for the null time, else CTimeToStrLocal. */
CStringW CTimeToStrLocalFmtd(CTime time);

// ---- range checks -----------------------------------------------------------

/** True unless seconds is after kZotTimeRangeLimit; on failure msg is
 *  "time is out of range [1980-2037]: " and the seconds in hexadecimal. */
bool XwIsTime64InRange(int64_t seconds, CStringW& msg);
/** The same for an unsigned 32-bit time; the message ends with the local time text. */
bool XwIsTime32InRange(uint32_t seconds, CStringW& msg);

// ---- file times -------------------------------------------------------------

/** Seconds since 1970 as a file time; 0, and a time the file time cannot
 *  hold (before 1601, or past 64 bits of 100-nanosecond units), give the all-zero file time. */
_FILETIME UnixTimeToFileTime(int64_t seconds);
/**
 * The whole seconds since 1970 of a file time.
 * @return false with seconds 0 for the all-zero file time or one before
 *         1970; false with 0xFFFFFFFF when it does not fit 32 bits.
 */
bool FileTimeToUnixTime(const _FILETIME& fileTime, uint32_t& seconds);
/** The same; failures are reported as failed checks (0 or 0xFFFFFFFF). */
uint32_t FileTimeToUnixTime(const _FILETIME& fileTime);

/** A time about to be written to a FAT volume, shifted by an hour when the
 *  daylight-saving state of now and of the time differ. */
uint32_t UnixTimeForWriteFatAdj(uint32_t seconds);
/** The mirror for a time read from a FAT volume. */
uint32_t UnixTimeForReadFatAdj(uint32_t seconds);

// ---- Internet dates and time filters ---------------------------------------

/**
 * Parses an Internet date ("Sun, 06 Nov 1994 08:49:37 GMT", zones GMT, UTC
 * or +hh00/-hh00) or an ISO 8601 UTC date ("1994-11-06T08:49:37Z").
 * @return false with kind 9 and a message; seconds is left unchanged except
 *         when the conversion itself fails (then 0xFFFFFFFF).
 */
bool XwInetTimeToUnixTime(const char* text, uint32_t& seconds, ZotTermErr& err, CStringW& errText);
/** Formats seconds as "Sun, 06 Nov 1994 08:49:37 GMT". */
bool XwUnixTimeToInetTime(uint32_t seconds, CStringA& text, CStringW& errText);

/**
 * Parses one time filter: "-N" / "+N" (optionally "Nd") days from now, or a
 * local date "Y/M/D" (year 1970-3000) giving its local midnight.
 * @return false for an empty or bad text; a relative filter leaves time at
 *         now when its number is missing.
 */
bool XwFilterTimeFromString(const CStringW& text, CTime& time);
/** The same with the given time as now (callers with their own clock). */
bool XwFilterTimeFromString(const CStringW& text, CTime now, CTime& time);
/** Parses "filter,filter" into first and second. */
bool XwFilterTimeRangeFromString(const CStringW& text, CTime& first, CTime& second, CStringW& errText);
bool XwFilterTimeRangeFromString(const CStringW& text, CTime now, CTime& first, CTime& second, CStringW& errText);

/** Signed number of calendar days from b's local date to a's. */
int ZotGetTimeIntervalInCalendarDays(CTime a, CTime b);

// ---- ticks, sleeps, local time ----------------------------------------------

/** A millisecond tick count from a monotonic clock; wraps about every 49.7 days. */
uint32_t getTickCountInMilliSec();
/** Sleeps whole seconds; the flag has no effect. */
void XwSleepSec(unsigned seconds, bool flag = false);
void XwSleepMilliSec(unsigned milliseconds);

/** Fills record with the current local time; a null record does nothing. */
void GetLocalTime(_SYSTEMTIME* record);

/** A wake-up timer of the synchronisation job list. Nothing to reset here. */
class ZotWakeupTimer
{
public:
    ~ZotWakeupTimer() { Reset(); }
    void Reset() {}
};
