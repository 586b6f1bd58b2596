#include "zot-time.h"

#include <gtest/gtest.h>

#include "exceptions/PlatformExceptions.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t k1994 = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT

/** Sets the process time zone for one test and puts the old one back. */
class ScopedTz
{
public:
    explicit ScopedTz(const char* zone)
    {
        if (const char* old = getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTz()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    std::optional<std::string> m_old;
};

/** Zone rules come from the system's tzdata; without them every zone reads as UTC. */
bool HaveZone(const std::string& zone)
{
    return access(("/usr/share/zoneinfo/" + zone).c_str(), R_OK) == 0;
}

template <typename F>
std::string ExceptionReason(F&& f)
{
    try {
        f();
    } catch (const platform::PlatformException& e) {
        return e.Reason();
    }
    return "no exception";
}

std::string Narrow(const CStringW& s)
{
    return kvtest::Printable(s);
}

std::vector<std::string> Split(const std::string& line, char sep)
{
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, sep))
        parts.push_back(part);
    return parts;
}

} // namespace

// ---- CTime and CTimeSpan -----------------------------------------------------

TEST(ZotTime, ValuesAndArithmetic)
{
    EXPECT_TRUE(CTime().IsNull());
    EXPECT_FALSE(CTime(-1).IsNull());
    CTime t(k1994);
    t += CTimeSpan(2, 3, 4, 5);
    EXPECT_EQ(t.GetTime(), k1994 + 2 * 86400 + 3 * 3600 + 4 * 60 + 5);
    t -= CTimeSpan(86400);
    EXPECT_EQ((t - CTime(k1994)).GetTotalSeconds(), 86400 + 3 * 3600 + 4 * 60 + 5);
    EXPECT_EQ((CTime(k1994) - t).GetTimeSpan(), -(86400 + 3 * 3600 + 4 * 60 + 5));
    EXPECT_TRUE(CTime(1) < CTime(2));
    EXPECT_TRUE(CTime(2) > CTime(1));
    EXPECT_TRUE(CTime(5) == CTime(5));
    t = 7;
    EXPECT_EQ(t.GetTime(), 7);

    struct Case { int64_t seconds; int64_t days; };
    const Case days[] = {{0, 0}, {86399, 0}, {86400, 1}, {-86399, 0}, {-86401, -1}, {10 * 86400 + 5, 10}};
    for (const auto& c : days) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(CTimeSpan(c.seconds).GetDays(), c.days);
    }
}

TEST(ZotTime, UtcCalendarFields)
{
    struct Case { int year, month, day, hour, minute, second; int64_t expected; };
    const Case cases[] = {
        {1994, 11, 6, 8, 49, 37, k1994},
        {1970, 1, 1, 0, 0, 0, 0},
        {2037, 12, 31, 0, 0, 0, kZotTimeRangeLimit},
        {2014, 2, 30, 0, 0, 0, 1393718400},  // rolls over into 2 March
        {2014, 13, 1, 0, 0, 0, 1420070400},  // month 13 is January of the next year
        {1969, 12, 31, 23, 59, 59, -1},      // a real time, not a failure
        {1601, 1, 1, 0, 0, 0, -kZotEpochDiffSeconds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(CTime(true, c.year, c.month, c.day, c.hour, c.minute, c.second, 0).GetTime(), c.expected);
    }
}

TEST(ZotTime, CalendarFieldsTheSystemCannotConvertThrow)
{
    ScopedTz tz("UTC");
    for (bool utc : {true, false}) {
        SCOPED_TRACE(utc);
        EXPECT_EQ(ExceptionReason([&] { (void)CTime(utc, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0); }),
                  "ThrowInvalidArgException()");
        EXPECT_EQ(ExceptionReason([&] { (void)CTime(utc, INT_MIN, INT_MIN, 1, 0, 0, 0, 0); }),
                  "ThrowInvalidArgException()");
    }
}

TEST(ZotTime, BreakdownStopsAtTheRangeLimit)
{
    ScopedTz tz("UTC");
    struct tm fields;
    ASSERT_NE(CTime(kZotTimeRangeLimit).GetGmtTm(&fields), nullptr);
    EXPECT_EQ(fields.tm_year, 137);
    EXPECT_EQ(CTime(kZotTimeRangeLimit + 1).GetGmtTm(&fields), nullptr);
    EXPECT_EQ(CTime(kZotTimeRangeLimit + 1).GetLocalTm(&fields), nullptr);
    EXPECT_EQ(CTime(k1994).GetLocalTm(nullptr), nullptr);
    // No lower limit, but a time the C library cannot break down still fails cleanly.
    EXPECT_EQ(CTime(INT64_MIN).GetLocalTm(&fields), nullptr);
    ASSERT_NE(CTime(-1).GetGmtTm(&fields), nullptr);
    EXPECT_EQ(fields.tm_year, 69);

    const CTime good(k1994);
    EXPECT_EQ(good.GetLocalYear(), 1994);
    EXPECT_EQ(good.GetLocalMonth(), 11);
    EXPECT_EQ(good.GetLocalDay(), 6);
    EXPECT_EQ(good.GetLocalDayOfWeek(), 0);
    EXPECT_EQ(good.GetLocalHour(), 8);
    EXPECT_EQ(good.GetLocalMinute(), 49);
    const CTime bad(kZotTimeRangeLimit + 1);
    EXPECT_EQ(bad.GetLocalYear(), 0);
    EXPECT_EQ(bad.GetLocalMonth(), 0);
    EXPECT_EQ(bad.GetLocalDay(), 0);
    EXPECT_EQ(bad.GetLocalDayOfWeek(), -1);
    EXPECT_EQ(bad.GetLocalHour(), -1);
    EXPECT_EQ(bad.GetLocalMinute(), -1);
}

// ---- texts --------------------------------------------------------------------

TEST(ZotTime, FormatsWithPatterns)
{
    ScopedTz tz("UTC");
    const std::u16string tooLong(200, u'x');
    struct Case { int64_t time; const char16_t* pattern; bool local; const char16_t* general; const char16_t* format; };
    const Case cases[] = {
        {k1994, u"%Y-%m-%d %H:%M:%S", true, u"1994-11-06 08:49:37", u"1994-11-06 08:49:37"},
        {k1994, u"%a %d.%m.", false, u"Sun 06.11.", u"Sun 06.11."},
        {k1994, u"\u00e4%Y\u00df", false, u"\u00e41994\u00df", u"\u00e41994\u00df"},
        {0, u"%Y", true, u"(null-time)", u"1970"},
        {0, nullptr, false, u"(null-time)", u""},
        {kZotTimeRangeLimit + 1, u"%Y", true, u"(bad-time-1)", u""},
        {kZotTimeRangeLimit + 1, u"%Y", false, u"(bad-time-1)", u""},
        {k1994, u"", false, u"(bad-time-2)", u""},
        {k1994, nullptr, true, u"(bad-time-2)", u""},
        {k1994, tooLong.c_str(), false, u"(bad-time-2)", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        SCOPED_TRACE(c.pattern ? Narrow(CStringW(c.pattern)) : "null pattern");
        EXPECT_EQ(CTimeToStrGeneral(CTime(c.time), c.pattern, c.local), CStringW(c.general));
        const CTime t(c.time);
        EXPECT_EQ(c.local ? t.FormatLocal(c.pattern) : t.FormatGmt(c.pattern), CStringW(c.format));
    }
    // 127 units fit the buffer, 128 do not.
    const std::u16string fits(127, u'y'), over(128, u'y');
    EXPECT_EQ(CTime(k1994).FormatGmt(fits.c_str()).GetLength(), 127);
    EXPECT_TRUE(CTime(k1994).FormatGmt(over.c_str()).IsEmpty());

    EXPECT_EQ(CTimeToStrLocal(CTime(k1994)), CStringW(u"1994-11-06 08:49:37"));
    EXPECT_EQ(CTimeToStrLocal(CTime()), CStringW(u"(null-time)"));
    EXPECT_EQ(CTimeToStrLocalFmtd(CTime()), CStringW());
    EXPECT_EQ(CTimeToStrLocalFmtd(CTime(k1994)), CStringW(u"1994-11-06 08:49:37"));
}

TEST(ZotTime, RangeChecks)
{
    ScopedTz tz("UTC");
    EXPECT_EQ(CTime(true, 2037, 12, 31, 0, 0, 0, 0).GetTime(), kZotTimeRangeLimit);
    struct Case { int64_t seconds; bool ok; const char16_t* msg; };
    const Case cases64[] = {
        {0, true, u""},
        {kZotTimeRangeLimit, true, u""},
        {-1, true, u""},
        {INT64_MIN, true, u""},
        {kZotTimeRangeLimit + 1, false, u"time is out of range [1980-2037]: 7fe6c601"},
        {INT64_MAX, false, u"time is out of range [1980-2037]: 7fffffffffffffff"},
    };
    for (const auto& c : cases64) {
        SCOPED_TRACE(c.seconds);
        CStringW msg(u"untouched");
        EXPECT_EQ(XwIsTime64InRange(c.seconds, msg), c.ok);
        EXPECT_EQ(msg, CStringW(c.ok ? u"untouched" : c.msg));
    }
    const Case cases32[] = {
        {0, true, u""},
        {kZotTimeRangeLimit, true, u""},
        {kZotTimeRangeLimit + 1, false, u"time is out of range [1980-2037]: (bad-time-1)"},
        {UINT32_MAX, false, u"time is out of range [1980-2037]: (bad-time-1)"},
    };
    for (const auto& c : cases32) {
        SCOPED_TRACE(c.seconds);
        CStringW msg(u"untouched");
        EXPECT_EQ(XwIsTime32InRange(uint32_t(c.seconds), msg), c.ok);
        EXPECT_EQ(msg, CStringW(c.ok ? u"untouched" : c.msg));
    }
}

// ---- file times ---------------------------------------------------------------

TEST(ZotTime, FileTimes)
{
    struct ToFile { int64_t seconds; uint64_t units; };
    const ToFile toFile[] = {
        {0, 0},
        {1, 116444736010000000ULL},
        {k1994, 116444736000000000ULL + uint64_t(k1994) * 10000000ULL},
        {UINT32_MAX, 116444736000000000ULL + uint64_t(UINT32_MAX) * 10000000ULL},
        // Beyond 32 bits and before 1970 the time is kept, not cut to its low half.
        {int64_t(1) << 32, 116444736000000000ULL + (uint64_t(1) << 32) * 10000000ULL},
        {-1, 116444735990000000ULL},
        {-kZotEpochDiffSeconds, 0},
        {-kZotEpochDiffSeconds - 1, 0},      // before 1601: no file time
        {INT64_MAX, 0},                      // past 64 bits of units
    };
    for (const auto& c : toFile) {
        SCOPED_TRACE(c.seconds);
        const _FILETIME ft = UnixTimeToFileTime(c.seconds);
        EXPECT_EQ((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, c.units);
    }

    struct FromFile { uint64_t units; bool ok; uint32_t flagged; uint32_t reported; };
    const FromFile fromFile[] = {
        {0, false, 0, 0},
        {116444736010000000ULL, true, 1, 1},
        {116444736019999999ULL, true, 1, 1},               // the remainder is dropped
        {116444736000000000ULL, true, 0, 0},
        {116444735999999999ULL, false, 0, 0},              // before 1970
        {1, false, 0, 0},
        {116444736000000000ULL + 0xFFFFFFFEULL * 10000000ULL, true, 0xFFFFFFFE, 0xFFFFFFFE},
        {116444736000000000ULL + 0xFFFFFFFFULL * 10000000ULL, true, 0xFFFFFFFF, 0xFFFFFFFF},
        {116444736000000000ULL + 0x100000000ULL * 10000000ULL, false, 0xFFFFFFFF, 0xFFFFFFFF},
        {UINT64_MAX, false, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const auto& c : fromFile) {
        SCOPED_TRACE(c.units);
        const _FILETIME ft = {uint32_t(c.units), uint32_t(c.units >> 32)};
        uint32_t seconds = 12345;
        EXPECT_EQ(FileTimeToUnixTime(ft, seconds), c.ok);
        EXPECT_EQ(seconds, c.flagged);
        EXPECT_EQ(FileTimeToUnixTime(ft), c.reported);
    }
}

TEST(ZotTime, FatAdjustmentFollowsDaylightSaving)
{
    {
        ScopedTz tz("UTC");
        for (uint32_t t : {0u, k1994, 1277942400u})
            EXPECT_EQ(UnixTimeForWriteFatAdj(t), t);
    }
    // Moscow kept summer time until 2011 and has had none since, so "now"
    // is standard time there whatever day the test runs.
    ASSERT_TRUE(HaveZone("Europe/Moscow")) << "tzdata is not installed";
    ScopedTz tz("Europe/Moscow");
    struct Case { uint32_t t; uint32_t written; uint32_t read; };
    const Case cases[] = {
        {1277942400, 1277942400 + 3600, 1277942400 - 3600}, // 2010-07-01, summer time
        {1263513600, 1263513600, 1263513600},               // 2010-01-15, standard time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(UnixTimeForWriteFatAdj(c.t), c.written);
        EXPECT_EQ(UnixTimeForReadFatAdj(c.t), c.read);
    }
}

// ---- Internet dates -------------------------------------------------------------

TEST(ZotTime, ParsesInternetAndIsoDates)
{
    struct Case { const char* text; bool ok; uint32_t seconds; const char16_t* msg; };
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", true, k1994, nullptr},
        {"Sun, 06 Nov 1994 09:49:37 +0100", true, k1994, nullptr},
        {"Sun, 06 Nov 1994 03:49:37 -0500", true, k1994, nullptr},
        {"1994-11-06T08:49:37Z", true, k1994, nullptr},
        {"1994-11-06T08:49:37", true, k1994, nullptr},            // the Z is not tested
        {"1994-11-06T08:49:37.250+02:00", true, k1994, nullptr},  // characters after the fields are ignored
        {"sun, 06 NOV 1994 08:49:37 utc", true, k1994, nullptr},
        {"Xyz, 06 Nov 1994 08:49:37 GMT", true, k1994, nullptr},  // the day name is not tested
        {"Sun, 06 Nov 1994 08:49:37 GMT; extra", true, k1994, nullptr},
        {"Sun, 06 Nov 1994 08:49:37 EST", true, k1994, nullptr},  // unknown zone: UTC
        {"Sun, 06 Nov 1994 08:49:37 +0130", true, k1994, nullptr},
        {"Sun, 06 Nov 1994 08:49:37 +01", true, k1994, nullptr},
        {"Sun, 06 Nov 1994 08:49:37 +123456789012", true, k1994, nullptr},
        {"Sun, 6 Nov 1994 8:49:37 GMT", true, k1994, nullptr},
        {"Thu, 01 Jan 1970 00:00:01 GMT", true, 1, nullptr},
        {"2106-02-07T06:28:14Z", true, 0xFFFFFFFE, nullptr},
        {"Sun, 06 Foo 1994 08:49:37 GMT", false, 0, u"bad month in date: Sun, 06 Foo 1994 08:49:37 GMT"},
        {"", false, 0, u"cannot parse inet time: "},
        {"yesterday", false, 0, u"cannot parse inet time: yesterday"},
        {"Sun, 06 Nov 1994 08:49:37", false, 0, u"cannot parse inet time: Sun, 06 Nov 1994 08:49:37"},
        {"1994-11-06T08:49", false, 0, u"cannot parse inet time: 1994-11-06T08:49"},
        {"2106-02-07T06:28:15Z", false, 0xFFFFFFFF, u"cannot convert inet time: 2106-02-07T06:28:15Z"},
        // Times the unsigned 32-bit seconds cannot hold fail instead of wrapping.
        {"2106-02-07T06:28:16Z", false, 0xFFFFFFFF, u"cannot convert inet time: 2106-02-07T06:28:16Z"},
        {"Wed, 31 Dec 1969 23:59:59 GMT", false, 0xFFFFFFFF,
         u"cannot convert inet time: Wed, 31 Dec 1969 23:59:59 GMT"},
        {"Thu, 01 Jan 1970 00:30:00 +0100", false, 0xFFFFFFFF,
         u"cannot convert inet time: Thu, 01 Jan 1970 00:30:00 +0100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t seconds = 42;
        ZotTermErr err;
        CStringW msg;
        ASSERT_EQ(XwInetTimeToUnixTime(c.text, seconds, err, msg), c.ok);
        if (c.ok) {
            EXPECT_EQ(seconds, c.seconds);
            EXPECT_TRUE(err == ZotErrNone);
            EXPECT_TRUE(msg.IsEmpty());
        } else {
            EXPECT_EQ(seconds, c.seconds ? c.seconds : 42u);
            EXPECT_TRUE(err == ZotErrProtocol);
            EXPECT_EQ(msg, CStringW(c.msg));
        }
    }
    uint32_t seconds = 42;
    ZotTermErr err;
    CStringW msg;
    EXPECT_FALSE(XwInetTimeToUnixTime(nullptr, seconds, err, msg));
    EXPECT_EQ(seconds, 42u);
    EXPECT_EQ(msg, CStringW(u"cannot parse inet time: "));
}

TEST(ZotTime, FormatsInternetDates)
{
    struct Case { uint32_t seconds; bool ok; const char* text; };
    const Case cases[] = {
        {k1994, true, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {0, true, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {951782400, true, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {uint32_t(kZotTimeRangeLimit), true, "Thu, 31 Dec 2037 00:00:00 GMT"},
        {uint32_t(kZotTimeRangeLimit + 1), false, nullptr},
        {UINT32_MAX, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        CStringA text("untouched");
        CStringW msg;
        ASSERT_EQ(XwUnixTimeToInetTime(c.seconds, text, msg), c.ok);
        if (c.ok) {
            EXPECT_EQ(text, CStringA(c.text));
            EXPECT_TRUE(msg.IsEmpty());
        } else {
            EXPECT_EQ(text, CStringA("untouched"));
            EXPECT_EQ(msg, CStringW(u"time out of range"));
        }
    }
}

TEST(ZotTimePeer, InternetDatesAgreeWithPythonEmailUtils)
{
    KV_REQUIRE_PEER(python, "python3");
    // Fixed pseudo-random times spread over the accepted range, plus the ends.
    std::vector<uint32_t> times = {1, k1994, 951782400, 1234567890, uint32_t(kZotTimeRangeLimit)};
    uint64_t state = 0x2545F4914F6CDD1DULL;
    for (int i = 0; i < 300; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        times.push_back(uint32_t((state >> 33) % uint64_t(kZotTimeRangeLimit)) + 1);
    }
    std::string input;
    for (uint32_t t : times) {
        CStringA ours;
        CStringW msg;
        ASSERT_TRUE(XwUnixTimeToInetTime(t, ours, msg)) << t;
        input += std::to_string(t) + "|" + ours.GetString() + "\n";
    }
    // For each time: python's GMT text, its ISO 8601 text, its text at a
    // whole-hour offset, and what python reads back from our text.
    const std::string script = R"(
import sys
from datetime import datetime, timezone, timedelta
from email.utils import format_datetime, parsedate_to_datetime
for i, line in enumerate(sys.stdin):
    t, ours = line.rstrip('\n').split('|')
    dt = datetime.fromtimestamp(int(t), timezone.utc)
    hours = i % 27 - 12
    shifted = format_datetime(dt.astimezone(timezone(timedelta(hours=hours))))
    back = int(parsedate_to_datetime(ours).timestamp())
    print('|'.join([format_datetime(dt, usegmt=True), dt.strftime('%Y-%m-%dT%H:%M:%SZ'), shifted, str(back)]))
)";
    std::string out;
    ASSERT_EQ(kvtest::RunPython(script, input, out), 0);
    std::stringstream lines(out);
    std::string line;
    size_t n = 0;
    for (; std::getline(lines, line) && n < times.size(); ++n) {
        const uint32_t t = times[n];
        SCOPED_TRACE(line);
        const auto parts = Split(line, '|');
        ASSERT_EQ(parts.size(), 4u);
        CStringA ours;
        CStringW msg;
        ASSERT_TRUE(XwUnixTimeToInetTime(t, ours, msg));
        EXPECT_EQ(std::string(ours.GetString()), parts[0]);
        EXPECT_EQ(parts[3], std::to_string(t));
        for (int k = 0; k < 3; ++k) {
            uint32_t seconds = 0;
            ZotTermErr err;
            EXPECT_TRUE(XwInetTimeToUnixTime(parts[k].c_str(), seconds, err, msg)) << Narrow(msg);
            EXPECT_EQ(seconds, t) << parts[k];
        }
    }
    EXPECT_EQ(n, times.size());
}

TEST(ZotTimePeer, InternetDatesAgreeWithDate)
{
    KV_REQUIRE_PEER(date, "date");
    const char* oldLang = getenv("LC_ALL");
    const std::optional<std::string> saved = oldLang ? std::optional<std::string>(oldLang) : std::nullopt;
    setenv("LC_ALL", "C", 1);
    const uint32_t times[] = {1, k1994, 951782400, 1234567890, 2000000000, uint32_t(kZotTimeRangeLimit)};
    for (uint32_t t : times) {
        SCOPED_TRACE(t);
        CStringA ours;
        CStringW msg;
        ASSERT_TRUE(XwUnixTimeToInetTime(t, ours, msg));
        std::string out;
        ASSERT_EQ(kvtest::RunPeer({date, "-u", "-d", "@" + std::to_string(t), "+%a, %d %b %Y %H:%M:%S GMT"}, "", out), 0);
        EXPECT_EQ(std::string(ours.GetString()) + "\n", out);
        ASSERT_EQ(kvtest::RunPeer({date, "-u", "-d", ours.GetString(), "+%s"}, "", out), 0);
        EXPECT_EQ(out, std::to_string(t) + "\n");
        ASSERT_EQ(kvtest::RunPeer({date, "-u", "-d", "@" + std::to_string(t), "+%Y-%m-%dT%H:%M:%SZ"}, "", out), 0);
        uint32_t seconds = 0;
        ZotTermErr err;
        EXPECT_TRUE(XwInetTimeToUnixTime(out.c_str(), seconds, err, msg));
        EXPECT_EQ(seconds, t) << out;
    }
    if (saved)
        setenv("LC_ALL", saved->c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// ---- time filters -----------------------------------------------------------------

TEST(ZotTime, RelativeFilters)
{
    struct Case { const char16_t* text; bool ok; int64_t offset; };
    const Case cases[] = {
        {u"+3d", true, 259200}, {u"+3", true, 259200}, {u"-3d", true, -259200}, {u"-0", true, 0},
        {u"+10days", true, 864000}, {u"- 2", true, -172800}, {u"-x", false, 0}, {u"+", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(CStringW(c.text)));
        CTime t(5);
        const int64_t before = CTime::GetCurrentTime().GetTime();
        EXPECT_EQ(XwFilterTimeFromString(CStringW(c.text), t), c.ok);
        const int64_t after = CTime::GetCurrentTime().GetTime();
        // A failed relative filter still leaves the target at now.
        EXPECT_GE(t.GetTime(), before + c.offset);
        EXPECT_LE(t.GetTime(), after + c.offset);
    }
}

TEST(ZotTime, DateFiltersAndRanges)
{
    ASSERT_TRUE(HaveZone("Europe/Berlin")) << "tzdata is not installed";
    ScopedTz tz("Europe/Berlin");
    struct Case { const char16_t* text; bool ok; int64_t time; };
    const Case cases[] = {
        {u"2014/2/30", true, 1393714800},  // rolls over: 2014-03-02 00:00 CET
        {u"2014/3/30", true, 1396134000},  // the day summer time starts, midnight still CET
        {u"2014/7/1", true, 1404165600},   // midnight CEST
        {u"1970/1/1", true, -3600},
        {u"3000/12/31", true, 32535126000},
        {u"1969/12/31", false, 5}, {u"3001/1/1", false, 5}, {u"2014/13/1", false, 5},
        {u"2014/0/1", false, 5}, {u"2014/1/0", false, 5}, {u"2014/1/32", false, 5},
        {u"2014/1", false, 5}, {u"", false, 5}, {u"x", false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(CStringW(c.text)));
        CTime t(5);
        EXPECT_EQ(XwFilterTimeFromString(CStringW(c.text), t), c.ok);
        EXPECT_EQ(t.GetTime(), c.time);
    }

    struct Range { const char16_t* text; bool ok; const char16_t* msg; int64_t first, second; };
    const Range ranges[] = {
        {u"2014/2/30,2014/7/1", true, u"", 1393714800, 1404165600},
        {u"2014/7/1", false, u"no comma in time range: 2014/7/1", 5, 6},
        {u"a,b,c", false, u"more than one comma in time range: a,b,c", 5, 6},
        {u",2014/1/1", false, u"first time bad in range: ", 5, 6},
        {u"2014/7/1,", false, u"second time bad in range: ", 1404165600, 6},
        {u"2014/7/1,2014/13/1", false, u"second time bad in range: 2014/13/1", 1404165600, 6},
    };
    for (const auto& c : ranges) {
        SCOPED_TRACE(Narrow(CStringW(c.text)));
        CTime first(5), second(6);
        CStringW msg;
        EXPECT_EQ(XwFilterTimeRangeFromString(CStringW(c.text), first, second, msg), c.ok);
        EXPECT_EQ(msg, CStringW(c.msg));
        EXPECT_EQ(first.GetTime(), c.first);
        EXPECT_EQ(second.GetTime(), c.second);
    }
}

// ---- local time and daylight saving ------------------------------------------------

TEST(ZotTimePeer, LocalFieldsAgreeWithPythonZoneinfo)
{
    KV_REQUIRE_PEER(python, "python3");
    struct Case { const char* zone; int year, month, day, hour, minute, dst; };
    const Case cases[] = {
        {"Europe/Berlin", 2014, 1, 15, 12, 0, -1},
        {"Europe/Berlin", 2014, 7, 15, 12, 0, -1},
        {"Europe/Berlin", 2014, 3, 30, 1, 59, -1},   // just before the spring gap
        {"Europe/Berlin", 2014, 3, 30, 2, 30, -1},   // inside the gap
        {"Europe/Berlin", 2014, 3, 30, 2, 30, 0},
        {"Europe/Berlin", 2014, 3, 30, 2, 30, 1},
        {"Europe/Berlin", 2014, 3, 30, 3, 0, -1},
        {"Europe/Berlin", 2014, 10, 26, 2, 30, 1},   // the autumn overlap, first pass
        {"Europe/Berlin", 2014, 10, 26, 2, 30, 0},   // second pass
        {"Europe/Berlin", 2014, 10, 26, 2, 30, -1},
        {"America/New_York", 2014, 3, 9, 1, 59, -1},
        {"America/New_York", 2014, 3, 9, 2, 30, -1},
        {"America/New_York", 2014, 3, 9, 2, 30, 0},
        {"America/New_York", 2014, 3, 9, 2, 30, 1},
        {"America/New_York", 2014, 11, 2, 1, 30, 1},
        {"America/New_York", 2014, 11, 2, 1, 30, 0},
        {"America/New_York", 2014, 11, 2, 1, 30, -1},
        {"America/New_York", 2014, 12, 31, 23, 59, -1},
    };
    // The wanted daylight-saving state picks the fold. "Let the system
    // decide" may take either reading of an ambiguous or missing local time
    // (the C library's choice depends on its earlier calls), so python gives
    // both and either is accepted.
    std::string input;
    for (const auto& c : cases) {
        char line[96];
        snprintf(line, sizeof line, "%s %d %d %d %d %d %d\n", c.zone, c.year, c.month, c.day, c.hour, c.minute, c.dst);
        input += line;
    }
    const std::string script = R"(
import sys
from datetime import datetime
from zoneinfo import ZoneInfo
for line in sys.stdin:
    zone, y, mo, d, h, mi, dst = line.split()
    z = ZoneInfo(zone)
    dt = datetime(int(y), int(mo), int(d), int(h), int(mi), tzinfo=z)
    folds = [dt.replace(fold=0), dt.replace(fold=1)]
    if dst != '-1':
        folds = [f for f in folds if bool(f.dst()) == (dst == '1')][:1] * 2
    out = []
    for f in folds:
        t = int(f.timestamp())
        local = datetime.fromtimestamp(t, z)
        out += [t, int(bool(local.dst())), local.hour, local.minute]
    print(*out)
)";
    std::string out;
    ASSERT_EQ(kvtest::RunPython(script, input, out), 0);
    std::stringstream lines(out);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.month) + "/" + std::to_string(c.day) + " " +
                     std::to_string(c.hour) + ":" + std::to_string(c.minute) + " dst " + std::to_string(c.dst));
        ASSERT_TRUE(HaveZone(c.zone)) << "tzdata is not installed";
        struct Reading { long long t; int isDst, hour, minute; } readings[2];
        for (auto& r : readings)
            ASSERT_TRUE(lines >> r.t >> r.isDst >> r.hour >> r.minute);
        ScopedTz tz(c.zone);
        const CTime t(false, c.year, c.month, c.day, c.hour, c.minute, 0, c.dst);
        const Reading& r = t.GetTime() == readings[0].t ? readings[0] : readings[1];
        EXPECT_EQ(t.GetTime(), r.t) << "or " << readings[0].t;
        struct tm fields;
        ASSERT_NE(t.GetLocalTm(&fields), nullptr);
        EXPECT_EQ(fields.tm_isdst > 0, r.isDst != 0);
        EXPECT_EQ(t.GetLocalHour(), r.hour);
        EXPECT_EQ(t.GetLocalMinute(), r.minute);
    }
}

TEST(ZotTime, CalendarDaysAcrossDaylightSaving)
{
    struct Local { int year, month, day, hour, minute; };
    struct Case { const char* zone; Local a, b; int days; };
    const Case cases[] = {
        {"Europe/Berlin", {2014, 3, 30, 0, 30}, {2014, 3, 29, 23, 30}, 1},
        {"Europe/Berlin", {2014, 3, 31, 0, 0}, {2014, 3, 30, 0, 0}, 1},     // a 23-hour day
        {"Europe/Berlin", {2014, 3, 30, 23, 59}, {2014, 3, 30, 0, 0}, 0},
        {"Europe/Berlin", {2014, 10, 27, 0, 0}, {2014, 10, 26, 0, 0}, 1},   // a 25-hour day
        {"Europe/Berlin", {2014, 10, 26, 23, 59}, {2014, 10, 26, 0, 0}, 0},
        {"Europe/Berlin", {2014, 4, 1, 12, 0}, {2014, 3, 1, 12, 0}, 31},
        {"Europe/Berlin", {2014, 11, 1, 0, 0}, {2014, 10, 1, 23, 0}, 31},
        {"Europe/Berlin", {2015, 1, 1, 0, 0}, {2014, 12, 31, 23, 59}, 1},
        {"America/New_York", {2014, 3, 9, 3, 0}, {2014, 3, 8, 23, 0}, 1},
        {"America/New_York", {2014, 3, 10, 0, 0}, {2014, 3, 9, 0, 0}, 1},
        {"America/New_York", {2014, 11, 3, 0, 0}, {2014, 11, 2, 23, 59}, 1},
        {"America/New_York", {2014, 11, 2, 23, 59}, {2014, 11, 2, 0, 0}, 0},
        {"America/New_York", {2015, 3, 1, 0, 0}, {2014, 3, 1, 0, 0}, 365},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.a.month) + "/" + std::to_string(c.a.day) + " vs " +
                     std::to_string(c.b.month) + "/" + std::to_string(c.b.day));
        ASSERT_TRUE(HaveZone(c.zone)) << "tzdata is not installed";
        ScopedTz tz(c.zone);
        const CTime a(false, c.a.year, c.a.month, c.a.day, c.a.hour, c.a.minute, 0, -1);
        const CTime b(false, c.b.year, c.b.month, c.b.day, c.b.hour, c.b.minute, 0, -1);
        EXPECT_EQ(ZotGetTimeIntervalInCalendarDays(a, b), c.days);
        EXPECT_EQ(ZotGetTimeIntervalInCalendarDays(b, a), -c.days);
    }
    ScopedTz tz("UTC");
    EXPECT_EQ(ZotGetTimeIntervalInCalendarDays(CTime(kZotTimeRangeLimit + 1), CTime(k1994)), 0);
}

// ---- ticks and the current local time ---------------------------------------------

TEST(ZotTime, TicksDoNotGoBackwards)
{
    uint32_t last = getTickCountInMilliSec();
    for (int i = 0; i < 1000; ++i) {
        const uint32_t now = getTickCountInMilliSec();
        // Compared as a wrapping difference: the count wraps every 49.7 days.
        EXPECT_LT(uint32_t(now - last), 0x80000000u);
        last = now;
    }
}

TEST(ZotTime, CurrentLocalTime)
{
    GetLocalTime(nullptr);
    ASSERT_TRUE(HaveZone("America/New_York")) << "tzdata is not installed";
    for (const char* zone : {"UTC", "America/New_York"}) {
        SCOPED_TRACE(zone);
        ScopedTz tz(zone);
        _SYSTEMTIME st;
        memset(&st, 0xAB, sizeof st);
        struct tm before, after;
        ASSERT_NE(CTime::GetCurrentTime().GetLocalTm(&before), nullptr);
        GetLocalTime(&st);
        ASSERT_NE(CTime::GetCurrentTime().GetLocalTm(&after), nullptr);
        // The record matches the breakdown taken just before or just after,
        // whichever side of a minute boundary it fell on.
        bool matched = false;
        for (const struct tm* f : {&before, &after}) {
            matched = matched || (st.wYear == f->tm_year + 1900 && st.wMonth == f->tm_mon + 1 &&
                                  st.wDay == f->tm_mday && st.wDayOfWeek == f->tm_wday + 1 &&
                                  st.wHour == f->tm_hour && st.wMinute == f->tm_min);
        }
        EXPECT_TRUE(matched) << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour << ":"
                             << st.wMinute << " dow " << st.wDayOfWeek;
        EXPECT_LE(st.wSecond, 60);
        EXPECT_LT(st.wMilliseconds, 1000);
    }
}
