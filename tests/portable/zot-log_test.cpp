#include "zot-log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/ZotPrint.h"
#include "zot-fileio_test.h"
#include "zot-process.h"

namespace {

using kvfiletest::ListNames;
using kvfiletest::ReadBytes;
using kvfiletest::ScratchDir;
using kvfiletest::U8;
using kvfiletest::W;

// The log clock of these tests: a settable time instead of the system's.
std::atomic<time_t> s_now{0};
time_t TestClock()
{
    return s_now.load();
}

// Seconds since 1970 for a local date and time.
time_t Local(int year, int month, int day, int hour, int minute, int second = 0)
{
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

class ZotLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.Ok());
        s_now = Local(2014, 12, 15, 10, 7, 30);
        XwSetLogClock(&TestClock);
    }
    void TearDown() override
    {
        XwSetLogClock(nullptr);
        g_nLogLevel = 2;
    }

    std::string Content(const std::string& name) const { return ReadBytes(m_dir.P(name)); }

    ScratchDir m_dir;
};

TEST_F(ZotLog, DatedNamesFollowTheOptions)
{
    const std::string pid = std::to_string(ZotGetProcessId());
    struct Case
    {
        bool timeInName;
        bool pidInName;
        std::string name;
    };
    const Case cases[] = {
        {false, false, "Kelvanor-141215.log"},
        {true, false, "Kelvanor-141215-1007.log"},
        {false, true, "Kelvanor-141215-" + pid + ".log"},
        {true, true, "Kelvanor-141215-1007-" + pid + ".log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        CLogFile log;
        log.SetLogFolder(W(dir.Path()));
        log.SetLogPrefix(u"Kelvanor", c.timeInName, c.pidInName);
        EXPECT_EQ(log.GetLocalLogPath(), CStringW()); // named by the first write
        log.WriteLogW(u"one\n");
        EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{c.name});
        EXPECT_EQ(U8(log.GetLocalLogPath()), dir.P(c.name));
        EXPECT_EQ(ReadBytes(dir.P(c.name)), "one\n");
    }
}

// The name carries the time of the write that began the file; the file
// changes with the local date, not with the time.
TEST_F(ZotLog, DatedLogRollsOverAtMidnight)
{
    CLogFile log;
    log.SetLogFolder(W(m_dir.Path()));
    log.SetLogPrefix(u"Kelvanor", true, false);

    s_now = Local(2014, 12, 15, 10, 7, 30);
    log.WriteDateLog(u"first\n");
    s_now = Local(2014, 12, 15, 23, 59, 59);
    log.WriteLogW(u"late\n");
    log.Close(true); // a closed log reopens the same file on the same day
    log.WriteLogW(u"after close\n");
    s_now = Local(2014, 12, 16, 0, 1, 5);
    log.WriteDateLog(u"next day\n");

    EXPECT_EQ(ListNames(m_dir.Path()), (std::vector<std::string>{"Kelvanor-141215-1007.log", "Kelvanor-141216-0001.log"}));
    EXPECT_EQ(Content("Kelvanor-141215-1007.log"), "2014-12-15 10:07:30 first\nlate\nafter close\n");
    EXPECT_EQ(Content("Kelvanor-141216-0001.log"), "2014-12-16 00:01:05 next day\n");
}

TEST_F(ZotLog, FixedNameAndLineFormat)
{
    CLogFile log;
    log.SetLogFolder(W(m_dir.Path()));
    log.SetLogName(u"sync.log");
    EXPECT_EQ(U8(log.GetLocalLogPath()), m_dir.P("sync.log"));

    log.WriteDateLog(u"with time\n");
    log.WriteLogW(u"without\n");
    log.WriteStringA("bytes as they are\n", false);
    log.WriteDateLogFmt(u"%s=%d\n", u"count", 42);
    log.WriteLogW(u"\u00e9\u20ac\n"); // written as UTF-8
    EXPECT_EQ(Content("sync.log"), "2014-12-15 10:07:30 with time\nwithout\nbytes as they are\n"
                                   "2014-12-15 10:07:30 count=42\n\xc3\xa9\xe2\x82\xac\n");
    // Files and the folders the log makes are the user's alone.
    EXPECT_EQ(kvfiletest::ModeOf(m_dir.P("sync.log")), mode_t(0600));
}

TEST_F(ZotLog, WritesNothingWithoutFolderAndName)
{
    CLogFile noName;
    noName.SetLogFolder(W(m_dir.Path()));
    noName.WriteDateLog(u"lost\n");
    EXPECT_EQ(noName.GetLocalLogPath(), CStringW());

    CLogFile noFolder;
    noFolder.SetLogName(u"x.log");
    noFolder.WriteDateLog(u"lost\n");
    EXPECT_EQ(noFolder.GetLocalLogPath(), CStringW());

    CLogFile disabled; // an empty name disables a log until a setter enables it
    disabled.SetLogName(u"x.log");
    disabled.SetLogFolder(W(m_dir.Path()));
    disabled.SetLogName(u"");
    disabled.WriteDateLog(u"lost\n");

    EXPECT_TRUE(ListNames(m_dir.Path()).empty());
}

TEST_F(ZotLog, LevelNineWritesNothing)
{
    CLogFile fixed;
    fixed.SetLogFolder(W(m_dir.Path()));
    fixed.SetLogName(u"fixed.log");
    CLogFile dated;
    dated.SetLogFolder(W(m_dir.Path()));
    dated.SetLogPrefix(u"Kelvanor", true, true);

    g_nLogLevel = 9;
    for (CLogFile* log : {&fixed, &dated}) {
        log->WriteDateLog(u"a\n");
        log->WriteLogW(u"b\n");
        log->WriteStringA("c\n", true);
        log->WriteDateLogFmt(u"%d\n", 4);
    }
    EXPECT_TRUE(ListNames(m_dir.Path()).empty());

    g_nLogLevel = 2;
    fixed.WriteLogW(u"on\n");
    EXPECT_EQ(Content("fixed.log"), "on\n");
}

// A folder that cannot hold the file disables the log: later writes do
// nothing, even once the folder is usable, until a setter enables it again.
TEST_F(ZotLog, FailedOpenDisablesTheLog)
{
    const std::string blocked = m_dir.P("blocked");
    kvfiletest::WriteBytes(blocked, "a file where the folder should be");
    CLogFile log;
    log.SetLogFolder(W(blocked));
    log.SetLogName(u"x.log");
    log.WriteLogW(u"one\n");

    ASSERT_EQ(::unlink(blocked.c_str()), 0);
    ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
    log.WriteLogW(u"two\n");
    EXPECT_TRUE(ListNames(blocked).empty());

    log.SetLogFolder(W(blocked));
    log.WriteLogW(u"three\n");
    EXPECT_EQ(ReadBytes(blocked + "/x.log"), "three\n");
}

TEST_F(ZotLog, MakesAMissingLogFolderPrivate)
{
    CLogFile log;
    log.SetLogFolder(W(m_dir.P("logs")));
    log.SetLogPrefix(u"job", false, false);
    log.WriteLogW(u"x\n");
    EXPECT_EQ(kvfiletest::ModeOf(m_dir.P("logs")), mode_t(0700));
    EXPECT_EQ(kvfiletest::ModeOf(m_dir.P("logs/job-141215.log")), mode_t(0600));

    // Only the log folder itself is made, never the folders above it.
    CLogFile deep;
    deep.SetLogFolder(W(m_dir.P("a/b")));
    deep.SetLogName(u"x.log");
    deep.WriteLogW(u"x\n");
    EXPECT_EQ(kvfiletest::ModeOf(m_dir.P("a")), mode_t(-1));
}

// Switching a dated log to a fixed name and back on the same day must
// return to the dated file, not keep writing under the fixed name.
TEST_F(ZotLog, PrefixAfterFixedNameUsesTheDatedName)
{
    CLogFile log;
    log.SetLogFolder(W(m_dir.Path()));
    log.SetLogPrefix(u"Kelvanor", false, false);
    log.WriteLogW(u"a\n");
    log.SetLogName(u"fixed.log");
    log.WriteLogW(u"b\n");
    log.SetLogPrefix(u"Kelvanor", false, false);
    log.WriteLogW(u"c\n");
    EXPECT_EQ(Content("Kelvanor-141215.log"), "a\nc\n");
    EXPECT_EQ(Content("fixed.log"), "b\n");
}

// Threads writing through one shared dated log and through logs of their
// own (all naming the same daily files), while a clock that moves on with every reading crosses several
// midnights. Because the clock is read, the file chosen and the line written
// all under the process-wide lock, every line arrives whole and once, in the
// file of its own date, and the stamps rise from line to line and file to file.
std::atomic<time_t> s_ticking{0};
time_t TickingClock()
{
    return s_ticking.fetch_add(300);
}

TEST_F(ZotLog, ConcurrentWritersKeepOrderAndDates)
{
    s_ticking = Local(2014, 12, 15, 10, 7, 0);
    XwSetLogClock(&TickingClock);
    CLogFile shared;
    shared.SetLogFolder(W(m_dir.Path()));
    shared.SetLogPrefix(u"Kelvanor", false, false);
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            CLogFile own;
            own.SetLogFolder(W(m_dir.Path()));
            own.SetLogPrefix(u"Kelvanor", false, false);
            for (int i = 0; i < kLines; ++i) {
                CLogFile& log = i % 2 ? own : shared;
                const std::string line =
                    std::to_string(t) + ":" + std::to_string(i) + ":" + std::string(2000 + 50 * t, char('a' + t)) + "\n";
                log.WriteStringA(CStringA(line.c_str()), true);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    const std::vector<std::string> names = ListNames(m_dir.Path());
    EXPECT_GE(names.size(), 5u);
    std::set<std::string> seen;
    std::string lastStamp;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(name.size(), std::string("Kelvanor-141215.log").size());
        const std::string content = Content(name);
        size_t start = 0;
        while (start < content.size()) {
            const size_t end = content.find('\n', start);
            ASSERT_NE(end, std::string::npos);
            const std::string line = content.substr(start, end - start);
            start = end + 1;
            ASSERT_GT(line.size(), 20u);
            const std::string stamp = line.substr(0, 19);
            EXPECT_EQ(stamp.substr(2, 2) + stamp.substr(5, 2) + stamp.substr(8, 2), name.substr(9, 6)) << stamp;
            EXPECT_LT(lastStamp, stamp);
            lastStamp = stamp;
            const std::string text = line.substr(20);
            const size_t colon1 = text.find(':');
            const size_t colon2 = text.find(':', colon1 + 1);
            ASSERT_NE(colon2, std::string::npos) << text.substr(0, 40);
            const int t = std::stoi(text.substr(0, colon1));
            ASSERT_EQ(text.substr(colon2 + 1), std::string(2000 + 50 * t, char('a' + t))) << text.substr(0, 40);
            EXPECT_TRUE(seen.insert(text.substr(0, colon2)).second);
        }
    }
    EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
}

TEST_F(ZotLog, CutoffTime)
{
    s_now = 1700000000;
    struct Case
    {
        int days;
        int hours;
        uint32_t cutoff;
    };
    const Case cases[] = {
        {1, 5, 1700000000 - 86400},       // days win when there is at least one
        {30, 0, 1700000000 - 30 * 86400},
        {0, 2, 1700000000 - 7200},
        {-3, 2, 1700000000 - 7200},
        {0, 0, 1700000000},
        {0, -5, 1700000000},              // a negative count keeps nothing back
        {100000, 0, 0},                   // before 1970: nothing counts as older
        {0, 1000000000, 0},
        {INT32_MAX, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.days) + " days, " + std::to_string(c.hours) + " hours");
        EXPECT_EQ(XwCutoffTimeFromRetainDays(c.days, c.hours), c.cutoff);
    }
}

// ---- retention ------------------------------------------------------------------

class ZotLogCleanUp : public ZotLog
{
protected:
    static constexpr time_t kNow = 1700000000;

    void SetUp() override
    {
        ZotLog::SetUp();
        s_now = kNow;
    }
    // A file or folder modified ageHours hours before the test's now.
    void Make(const std::string& rel, double ageHours, bool folder = false)
    {
        const std::string path = m_dir.P(rel);
        if (folder)
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        else
            kvfiletest::WriteBytes(path, "x");
        Age(rel, ageHours);
    }
    void Age(const std::string& rel, double ageHours)
    {
        const struct timespec times[2] = {{kNow, 0}, {kNow - time_t(ageHours * 3600), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, m_dir.P(rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << rel;
    }
    static std::set<std::string> Paths(const ZOT::CZotList<CStringW>& list)
    {
        std::set<std::string> out;
        for (POSITION pos = list.GetHeadPosition(); pos;)
            out.insert(U8(list.GetNext(pos)));
        return out;
    }
};

TEST_F(ZotLogCleanUp, RemovesOldLogFilesOnly)
{
    Make("old.log", 3);
    Make("OLD2.LOG", 2.1);
    Make("old.txt", 30);
    Make("young.log", 1.9);
    Make("sub", 50, true);
    Make("sub/old.log", 50);
    Age("sub", 50);

    int remaining = -1;
    ZOT::CZotList<CStringW> deleted;
    const std::atomic<bool> stop{false};
    XwCleanUpLogs(W(m_dir.Path()), 0, 2, false, remaining, deleted, stop);

    EXPECT_EQ(ListNames(m_dir.Path()), (std::vector<std::string>{"old.txt", "sub", "young.log"}));
    EXPECT_EQ(ListNames(m_dir.P("sub")), std::vector<std::string>{"old.log"}); // not asked to recurse
    EXPECT_EQ(remaining, 2);
    EXPECT_EQ(Paths(deleted), (std::set<std::string>{m_dir.P("old.log"), m_dir.P("OLD2.LOG")}));
}

TEST_F(ZotLogCleanUp, RemovesSubFoldersLeftEmpty)
{
    Make("emptied", 0, true); // all its logs are old, and so is the folder
    Make("emptied/a.log", 100);
    Make("emptied/inner", 0, true);
    Make("emptied/inner/b.log", 100);
    Age("emptied/inner", 100);
    Age("emptied", 100);
    Make("young", 0, true); // holds a young log
    Make("young/a.log", 100);
    Make("young/b.log", 1);
    Age("young", 100);
    Make("other", 0, true); // holds a file that is not a log
    Make("other/a.log", 100);
    Make("other/notes.txt", 100);
    Age("other", 100);
    Make("recent", 0, true); // emptied now, but the folder itself is young
    Make("recent/a.log", 100);
    Age("recent", 1);
    Make("top.log", 100);

    int remaining = -1;
    ZOT::CZotList<CStringW> deleted;
    const std::atomic<bool> stop{false};
    XwCleanUpLogs(W(m_dir.Path()), 2, 0, true, remaining, deleted, stop);

    EXPECT_EQ(ListNames(m_dir.Path()), (std::vector<std::string>{"other", "recent", "young"}));
    EXPECT_EQ(ListNames(m_dir.P("young")), std::vector<std::string>{"b.log"});
    EXPECT_EQ(ListNames(m_dir.P("other")), std::vector<std::string>{"notes.txt"});
    EXPECT_TRUE(ListNames(m_dir.P("recent")).empty());
    EXPECT_EQ(remaining, 0); // files only: the folders left are not counted
    EXPECT_EQ(Paths(deleted),
              (std::set<std::string>{m_dir.P("emptied/a.log"), m_dir.P("emptied/inner/b.log"),
                                     m_dir.P("emptied/inner"), m_dir.P("emptied"), m_dir.P("young/a.log"),
                                     m_dir.P("other/a.log"), m_dir.P("recent/a.log"), m_dir.P("top.log")}));
}

TEST_F(ZotLogCleanUp, EndsEarly)
{
    Make("old.log", 100);
    Make("sub", 0, true);
    Make("sub/old.log", 100);

    struct Case
    {
        const char* what;
        std::string folder;
        bool stop;
    };
    const Case cases[] = {
        {"stop flag set", m_dir.Path(), true},
        {"no folder", "", false},
        {"folder missing", m_dir.P("missing"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool recurse : {false, true}) {
            int remaining = -1;
            ZOT::CZotList<CStringW> deleted;
            const std::atomic<bool> stop{c.stop};
            XwCleanUpLogs(W(c.folder), 1, 0, recurse, remaining, deleted, stop);
            EXPECT_GE(remaining, 65000);
            EXPECT_TRUE(deleted.IsEmpty());
        }
    }
    EXPECT_EQ(ListNames(m_dir.Path()), (std::vector<std::string>{"old.log", "sub"}));
}

} // namespace
