#include "zot-time.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "zot-base.h"
#include "zot-trace.h"

namespace {

/**
 * Converts calendar fields (month 1 to 12) with timegm (utc) or mktime.
 * @return false when the system cannot convert them. A result of -1 alone
 *         does not mean failure (it is 1969-12-31 23:59:59 UTC); the C
 *         library leaves tm_wday untouched when it fails, so that tells.
 */
bool ZotCalendarToTime(bool utc, int year, int month, int day, int hour, int minute, int second, int dst,
                       int64_t& out)
{
    // year - 1900 and month - 1 must not overflow int.
    if (year < INT_MIN + 1900 || month < INT_MIN + 1)
        return false;
    struct tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = utc ? 0 : dst;
    fields.tm_wday = -1;
    const time_t result = utc ? timegm(&fields) : mktime(&fields);
    if (result == time_t(-1) && fields.tm_wday == -1)
        return false;
    out = int64_t(result);
    return true;
}

CStringW FormatTime(const CTime& time, const char16_t* pattern, bool local)
{
    if (!pattern)
        return CStringW();
    struct tm fields;
    if (!(local ? time.GetLocalTm(&fields) : time.GetGmtTm(&fields)))
        return CStringW();
    char16_t buffer[128];
    const size_t n = zot_wcsftime(buffer, 128, pattern, &fields);
    return CStringW(buffer, int(n));
}

constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

/** Applies the daylight-saving shift for a FAT volume; sign is -1 when
 *  writing and +1 when reading. */
uint32_t FatAdjust(uint32_t t, int sign)
{
    struct tm fields;
    if (!CTime::GetCurrentTime().GetLocalTm(&fields)) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"cannot break down the current time", 0);
        return t;
    }
    if (fields.tm_isdst > 0)
        t = uint32_t(t + uint32_t(sign * 3600));
    if (!CTime(int64_t(t)).GetLocalTm(&fields)) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"cannot break down the file time", int(t));
        return t;
    }
    if (fields.tm_isdst > 0)
        t = uint32_t(t - uint32_t(sign * 3600));
    return t;
}

} // namespace

// ---- CTime ----------------------------------------------------------------

CTime::CTime(bool utc, int year, int month, int day, int hour, int minute, int second, int dst)
{
    if (!ZotCalendarToTime(utc, year, month, day, hour, minute, second, dst, m_time))
        ZOT::ThrowInvalidArgException();
}

CTime CTime::GetCurrentTime() noexcept
{
    return CTime(int64_t(time(nullptr)));
}

struct tm* CTime::GetGmtTm(struct tm* out) const
{
    if (!out) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"out != nullptr", 0);
        return nullptr;
    }
    // The trace breaks times down for its prefix, so this path builds no
    // string (a string's own checks report through the trace).
    if (m_time > kZotTimeRangeLimit)
        return nullptr;
    const time_t t = time_t(m_time);
    return gmtime_r(&t, out);
}

struct tm* CTime::GetLocalTm(struct tm* out) const
{
    if (!out) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"out != nullptr", 0);
        return nullptr;
    }
    if (m_time > kZotTimeRangeLimit)
        return nullptr;
    const time_t t = time_t(m_time);
    return localtime_r(&t, out);
}

int CTime::GetLocalYear() const
{
    struct tm fields;
    return GetLocalTm(&fields) ? fields.tm_year + 1900 : 0;
}

int CTime::GetLocalMonth() const
{
    struct tm fields;
    return GetLocalTm(&fields) ? fields.tm_mon + 1 : 0;
}

int CTime::GetLocalDay() const
{
    struct tm fields;
    return GetLocalTm(&fields) ? fields.tm_mday : 0;
}

int CTime::GetLocalDayOfWeek() const
{
    struct tm fields;
    return GetLocalTm(&fields) ? fields.tm_wday : -1;
}

int CTime::GetLocalHour() const
{
    struct tm fields;
    return GetLocalTm(&fields) ? fields.tm_hour : -1;
}

int CTime::GetLocalMinute() const
{
    struct tm fields;
    return GetLocalTm(&fields) ? fields.tm_min : -1;
}

CStringW CTime::FormatLocal(const char16_t* pattern) const
{
    return FormatTime(*this, pattern, true);
}

CStringW CTime::FormatGmt(const char16_t* pattern) const
{
    return FormatTime(*this, pattern, false);
}

// ---- texts ----------------------------------------------------------------

CStringW CTimeToStrGeneral(CTime time, const char16_t* pattern, bool local)
{
    if (time.IsNull())
        return CStringW(u"(null-time)");
    struct tm fields;
    if (!(local ? time.GetLocalTm(&fields) : time.GetGmtTm(&fields)))
        return CStringW(u"(bad-time-1)");
    char16_t buffer[128];
    const size_t n = zot_wcsftime(buffer, 128, pattern, &fields);
    if (n == 0)
        return CStringW(u"(bad-time-2)");
    return CStringW(buffer, int(n));
}

CStringW CTimeToStrLocal(CTime time)
{
    return CTimeToStrGeneral(time, u"%Y-%m-%d %H:%M:%S", true);
}

CStringW CTimeToStrLocalFmtd(CTime time)
{
    if (time.IsNull())
        return CStringW();
    return CTimeToStrLocal(time);
}

// ---- range checks ---------------------------------------------------------

bool XwIsTime64InRange(int64_t seconds, CStringW& msg)
{
    if (seconds == 0 || seconds <= kZotTimeRangeLimit)
        return true;
    msg.Format(u"time is out of range [1980-2037]: %llx", (long long)seconds);
    return false;
}

bool XwIsTime32InRange(uint32_t seconds, CStringW& msg)
{
    if (seconds == 0 || int64_t(seconds) <= kZotTimeRangeLimit)
        return true;
    msg = CStringW(u"time is out of range [1980-2037]: ") + CTimeToStrLocal(CTime(int64_t(seconds)));
    return false;
}

// ---- file times -----------------------------------------------------------

_FILETIME UnixTimeToFileTime(int64_t seconds)
{
    _FILETIME result = {0, 0};
    // Only times the 64-bit count can hold; anything else would come back
    // as a different time.
    constexpr int64_t kMaxSeconds = int64_t((UINT64_MAX - kZotEpochDiffFileTime) / 10000000ULL);
    if (seconds == 0 || seconds < -kZotEpochDiffSeconds || seconds > kMaxSeconds)
        return result;
    const uint64_t units = uint64_t(seconds + kZotEpochDiffSeconds) * 10000000ULL;
    result.dwLowDateTime = uint32_t(units);
    result.dwHighDateTime = uint32_t(units >> 32);
    return result;
}

bool FileTimeToUnixTime(const _FILETIME& fileTime, uint32_t& seconds)
{
    const uint64_t units = (uint64_t(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    if (units == 0 || units < kZotEpochDiffFileTime) {
        seconds = 0;
        return false;
    }
    const uint64_t whole = (units - kZotEpochDiffFileTime) / 10000000ULL;
    if (whole > UINT32_MAX) {
        seconds = UINT32_MAX;
        return false;
    }
    seconds = uint32_t(whole);
    return true;
}

uint32_t FileTimeToUnixTime(const _FILETIME& fileTime)
{
    const uint64_t units = (uint64_t(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    if (units == 0)
        return 0;
    if (units < kZotEpochDiffFileTime) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"file time before 1970", int(fileTime.dwHighDateTime));
        return 0;
    }
    const uint64_t whole = (units - kZotEpochDiffFileTime) / 10000000ULL;
    if (whole >= UINT32_MAX) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"file time after 2106", int(fileTime.dwHighDateTime));
        return UINT32_MAX;
    }
    return uint32_t(whole);
}

uint32_t UnixTimeForWriteFatAdj(uint32_t seconds)
{
    return FatAdjust(seconds, -1);
}

uint32_t UnixTimeForReadFatAdj(uint32_t seconds)
{
    return FatAdjust(seconds, +1);
}

// ---- Internet dates -------------------------------------------------------

bool XwInetTimeToUnixTime(const char* text, uint32_t& seconds, ZotTermErr& err, CStringW& errText)
{
    if (!text)
        text = "";
    char dayName[4] = {};
    char monthName[4] = {};
    char zone[10] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    int64_t converted = -1;
    bool convertedOk = false;

    // Widths bound every field, so neither the buffers nor the numbers can
    // overflow whatever the text holds.
    if (sscanf(text, "%3s, %2d %3s %4d %2d:%2d:%2d %9s", dayName, &day, monthName, &year, &hour, &minute,
               &second, zone) == 8) {
        int month = -1;
        for (int i = 0; i < 12; ++i) {
            if (strcasecmp(monthName, kMonthNames[i]) == 0) {
                month = i;
                break;
            }
        }
        if (month < 0) {
            err = ZotErrProtocol;
            errText = CStringW(u"bad month in date: ") + CStringW(text);
            return false;
        }
        int offsetHours = 0;
        if (strcasecmp(zone, "gmt") == 0 || strcasecmp(zone, "utc") == 0) {
            offsetHours = 0;
        } else if (strlen(zone) >= 5 && (zone[0] == '+' || zone[0] == '-') && zone[1] >= '0' && zone[1] <= '9' &&
                   zone[2] >= '0' && zone[2] <= '9' && zone[3] == '0' && zone[4] == '0') {
            offsetHours = (zone[1] - '0') * 10 + (zone[2] - '0');
            if (zone[0] == '-')
                offsetHours = -offsetHours;
        } else {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"unknown time zone in Internet date", 0);
        }
        convertedOk = ZotCalendarToTime(true, year, month + 1, day, hour, minute, second, 0, converted);
        converted -= int64_t(offsetHours) * 3600;
    } else {
        int month = 0;
        if (sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2dZ", &year, &month, &day, &hour, &minute, &second) < 6) {
            err = ZotErrProtocol;
            errText = CStringW(u"cannot parse inet time: ") + CStringW(text);
            return false;
        }
        convertedOk = ZotCalendarToTime(true, year, month, day, hour, minute, second, 0, converted);
    }

    // A time the unsigned 32-bit seconds cannot hold would come back as a
    // different time; it fails like a failed conversion.
    if (!convertedOk || converted < 0 || converted >= int64_t(UINT32_MAX)) {
        seconds = UINT32_MAX;
        err = ZotErrProtocol;
        errText = CStringW(u"cannot convert inet time: ") + CStringW(text);
        return false;
    }
    seconds = uint32_t(converted);
    return true;
}

bool XwUnixTimeToInetTime(uint32_t seconds, CStringA& text, CStringW& errText)
{
    struct tm fields;
    if (!CTime(int64_t(seconds)).GetGmtTm(&fields)) {
        errText = u"time out of range";
        return false;
    }
    if (fields.tm_wday < 0 || fields.tm_wday > 6) {
        errText = u"DOW out of range";
        return false;
    }
    if (fields.tm_mon < 0 || fields.tm_mon > 11) {
        errText = u"month out of range";
        return false;
    }
    char buffer[36];
    snprintf(buffer, sizeof(buffer), "%s, %02d %s %04d %02d:%02d:%02d GMT", kDayNames[fields.tm_wday],
             fields.tm_mday, kMonthNames[fields.tm_mon], fields.tm_year + 1900, fields.tm_hour, fields.tm_min,
             fields.tm_sec);
    text = buffer;
    return true;
}

// ---- time filters ---------------------------------------------------------

bool XwFilterTimeFromString(const CStringW& text, CTime& time)
{
    return XwFilterTimeFromString(text, CTime::GetCurrentTime(), time);
}

bool XwFilterTimeFromString(const CStringW& text, CTime now, CTime& time)
{
    if (text.IsEmpty())
        return false;
    const char16_t first = text[0];
    if (first == u'-' || first == u'+') {
        time = now;
        int days = 0;
        if (zot_swscanf(text.GetString() + 1, u"%dd", &days) < 1)
            return false;
        const CTimeSpan span(int64_t(days) * 86400);
        if (first == u'-')
            time -= span;
        else
            time += span;
        return true;
    }
    int year = 0, month = 0, day = 0;
    if (zot_swscanf(text.GetString(), u"%d/%d/%d", &year, &month, &day) < 3)
        return false;
    if (year < 1970 || year > 3000 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    int64_t midnight = 0;
    if (!ZotCalendarToTime(false, year, month, day, 0, 0, 0, -1, midnight))
        return false;
    time = CTime(midnight);
    return true;
}

bool XwFilterTimeRangeFromString(const CStringW& text, CTime& first, CTime& second, CStringW& errText)
{
    return XwFilterTimeRangeFromString(text, CTime::GetCurrentTime(), first, second, errText);
}

bool XwFilterTimeRangeFromString(const CStringW& text, CTime now, CTime& first, CTime& second, CStringW& errText)
{
    const int comma = text.Find(u',');
    if (comma < 0) {
        errText = CStringW(u"no comma in time range: ") + text;
        return false;
    }
    if (text.Find(u',', comma + 1) >= 0) {
        errText = CStringW(u"more than one comma in time range: ") + text;
        return false;
    }
    const CStringW firstText = text.Left(comma);
    if (!XwFilterTimeFromString(firstText, now, first)) {
        errText = CStringW(u"first time bad in range: ") + firstText;
        return false;
    }
    const CStringW secondText = text.Mid(comma + 1);
    if (!XwFilterTimeFromString(secondText, now, second)) {
        errText = CStringW(u"second time bad in range: ") + secondText;
        return false;
    }
    return true;
}

int ZotGetTimeIntervalInCalendarDays(CTime a, CTime b)
{
    struct tm fa, fb;
    if (!a.GetLocalTm(&fa) || !b.GetLocalTm(&fb))
        return 0;
    // Both midnights as standard time, so a change of daylight saving
    // between the two dates does not shift one of them by an hour.
    int64_t midnightA = 0, midnightB = 0;
    if (!ZotCalendarToTime(false, fa.tm_year + 1900, fa.tm_mon + 1, fa.tm_mday, 0, 0, 0, 0, midnightA) ||
        !ZotCalendarToTime(false, fb.tm_year + 1900, fb.tm_mon + 1, fb.tm_mday, 0, 0, 0, 0, midnightB))
        return 0;
    const int64_t diff = midnightA - midnightB;
    // Rounded, so a zone whose standard offset changed between the dates
    // still counts whole days.
    if (diff >= 0)
        return int((diff + 43200) / 86400);
    return -int((-diff + 43200) / 86400);
}

// ---- ticks, sleeps, local time --------------------------------------------

uint32_t getTickCountInMilliSec()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t micro = uint64_t(now.tv_sec) * 1000000ULL + uint64_t(now.tv_nsec) / 1000;
    return uint32_t((micro + 499) / 1000);
}

void XwSleepSec(unsigned seconds, bool /*flag*/)
{
    sleep(seconds);
}

void XwSleepMilliSec(unsigned milliseconds)
{
    // Split into seconds and nanoseconds: milliseconds * 1000 would not fit
    // the microseconds of usleep for waits past about 71 minutes.
    struct timespec wait;
    wait.tv_sec = time_t(milliseconds / 1000);
    wait.tv_nsec = long(milliseconds % 1000) * 1000000L;
    nanosleep(&wait, nullptr);
}

void GetLocalTime(_SYSTEMTIME* record)
{
    if (!record)
        return;
    memset(record, 0, sizeof(*record));
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return;
    struct tm fields;
    const time_t seconds = now.tv_sec;
    if (!localtime_r(&seconds, &fields))
        return;
    record->wYear = uint16_t(fields.tm_year + 1900);
    record->wMonth = uint16_t(fields.tm_mon + 1);
    record->wDayOfWeek = uint16_t(fields.tm_wday + 1);
    record->wDay = uint16_t(fields.tm_mday);
    record->wHour = uint16_t(fields.tm_hour);
    record->wMinute = uint16_t(fields.tm_min);
    record->wSecond = uint16_t(fields.tm_sec);
    record->wMilliseconds = uint16_t(now.tv_nsec / 1000000);
}
