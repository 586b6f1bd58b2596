/*
 * Drives CQvLog with a fixed clock and compares the bytes it writes below a scratch folder. The
 * fixture sets USER to "tester" and installs LogClock, so the folder, file name and time column
 * are known in advance; a test moves g_logNow to put an event on another second or day. Events
 * logged before a usable Init wait in a queue, which Init writes out once logging is on and its
 * folder can be made. A last test covers the text lookup by id.
 */
#include "QvLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "support/ScratchDir.h"
#include "support/ZotPrint.h"

namespace {

// LogClock takes no arguments and belongs to no object, so the time it returns has to live here,
// where a test can change it between two events.
CTime g_logNow;
CTime LogClock()
{
    return g_logNow;
}

class QvLogTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        const char* user = std::getenv("USER");
        m_savedUser = user ? user : "";
        // An unset USER and an empty one are different states: the flag lets TearDown remove the
        // variable again instead of leaving it set to an empty string.
        m_hadUser = user != nullptr;
        ::setenv("USER", "tester", 1);
        g_logNow = CTime(false, 2026, 12, 16, 9, 5, 7);
        m_log.SetClock(LogClock);
    }
    void TearDown() override
    {
        if (m_hadUser)
            ::setenv("USER", m_savedUser.c_str(), 1);
        else
            ::unsetenv("USER");
        ScratchDirTest::TearDown();
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(Path("logs/tester/" + name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void LogOneOfEach()
    {
        m_log.LogObjectUse("gofill", u"/data/bank.qvp", u"");
        m_log.LogObjectUse("fill", u"/data/bank.qvp", u"https://bank.example/");
        m_log.LogObjectEdit("edit", u"/data/bank.qvp", u"");
        m_log.LogNavigation(u"https://news.example/");
    }

    CQvLog m_log;
    std::string m_savedUser;
    bool m_hadUser = false;
};

} // namespace

TEST_F(QvLogTest, SwitchesAndLocationDecideWhatIsWritten)
{
    struct Case
    {
        const char* location;
        bool use, edit, navigation;
        const char* expected;
    };
    const Case cases[] = {
        {"", true, true, true, ""},
        {"logs", false, false, false, ""},
        {"logs", true, false, false,
         "090507\tgofill\t/data/bank.qvp\t\n090507\tfill\t/data/bank.qvp\thttps://bank.example/\n"},
        {"logs", false, true, false, "090507\tedit\t/data/bank.qvp\t\n"},
        {"logs", false, false, true, "090507\tnavigation\t\thttps://news.example/\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.location) + (c.use ? " use" : "") + (c.edit ? " edit" : "") +
                     (c.navigation ? " nav" : ""));
        // The clock stands still, so the cases share one file name and the previous case's lines
        // have to go first. 09:05:07 on 2026-12-16 gives the name qv-20261216.log and the column
        // 090507.
        std::remove(Path("logs/tester/qv-20261216.log").c_str());
        CQvLog log;
        log.SetClock(LogClock);
        log.Init(*c.location ? WPath(c.location) : CStringW(), c.use, c.edit, c.navigation);
        log.LogObjectUse("gofill", u"/data/bank.qvp", u"");
        log.LogObjectUse("fill", u"/data/bank.qvp", u"https://bank.example/");
        log.LogObjectEdit("edit", u"/data/bank.qvp", u"");
        log.LogNavigation(u"https://news.example/");
        EXPECT_EQ(Read("qv-20261216.log"), c.expected);
        EXPECT_EQ(log.GetQueuedCount(), 0u);
    }
}

TEST_F(QvLogTest, FoldersArePrivateAndFilesOwnerOnly)
{
    m_log.Init(WPath("logs"), true, true, true);
    EXPECT_EQ(m_log.GetLogFolder(), WPath("logs/tester/"));
    LogOneOfEach();
    struct stat st;
    for (const char* folder : {"logs", "logs/tester"}) {
        SCOPED_TRACE(folder);
        ASSERT_EQ(::stat(Path(folder).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    ASSERT_EQ(::stat(Path("logs/tester/qv-20261216.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(QvLogTest, QueuedEventsKeepOrderAndTimesAndTheNewestHundred)
{
    // With the edit below, 106 events arrive and the queue holds 100, so item0 to item5 are lost.
    // That leaves item6, queued at 10:00:06, as the first line, and item104, at 60 + 44 seconds,
    // as 100144.
    for (int i = 0; i < 105; ++i) {
        g_logNow = CTime(false, 2026, 12, 16, 10, i / 60, i % 60);
        CStringW text;
        text.Format(u"item%d", i);
        m_log.LogObjectUse("login", text, u"");
    }
    m_log.LogObjectEdit("edit", u"changed", u"");
    EXPECT_EQ(m_log.GetQueuedCount(), 100u);

    // Logging off or a folder that cannot be made keeps the queue.
    m_log.Init(CStringW(), true, true, true);
    EXPECT_EQ(m_log.GetQueuedCount(), 100u);
    // A regular file as the parent makes the creation of blocked/sub fail even for root, which
    // ignores permission bits.
    WriteFile("blocked", "a file where the folder should be");
    m_log.Init(WPath("blocked/sub"), true, false, false);
    EXPECT_TRUE(m_log.GetLogFolder().IsEmpty());
    EXPECT_EQ(m_log.GetQueuedCount(), 100u);

    // This Init empties the queue although the edit switch is off: the queued edit is discarded,
    // not held for a later Init.
    m_log.Init(WPath("logs"), true, false, false);
    EXPECT_EQ(m_log.GetQueuedCount(), 0u);
    const std::string text = Read("qv-20261216.log");
    EXPECT_EQ(text.find("item5\t"), std::string::npos) << "the oldest events are dropped";
    EXPECT_EQ(text.rfind("100006\tlogin\titem6\t\n", 0), 0u) << text.substr(0, 40);
    EXPECT_NE(text.find("100144\tlogin\titem104\t\n"), std::string::npos);
    EXPECT_EQ(text.find("changed"), std::string::npos) << "edits are switched off";
}

TEST_F(QvLogTest, EventsGoToTheFileOfTheirOwnDay)
{
    m_log.Init(WPath("logs"), true, true, true);
    g_logNow = CTime(false, 2026, 12, 31, 23, 59, 59);
    m_log.LogNavigation(u"https://a.example/");
    g_logNow = CTime(false, 2027, 1, 1, 0, 0, 1);
    m_log.LogNavigation(u"https://b.example/");
    EXPECT_EQ(Read("qv-20261231.log"), "235959\tnavigation\t\thttps://a.example/\n");
    EXPECT_EQ(Read("qv-20270101.log"), "000001\tnavigation\t\thttps://b.example/\n");
}

TEST_F(QvLogTest, TextsAreUtf8AndCannotForgeLines)
{
    m_log.Init(WPath("logs"), true, true, true);
    // The tab, CR and LF in the address each become one space, which is why two spaces precede
    // 090000. Left as they are, they would start a second line that reads like an event at
    // 09:00:00.
    m_log.LogObjectUse("fill", u"/data/caf\u00e9/\u4e2d.qvp", u"https://b\u00fccher.example/a\tb\r\n090000\tfake");
    EXPECT_EQ(Read("qv-20261216.log"), "090507\tfill\t/data/caf\xc3\xa9/\xe4\xb8\xad.qvp\t"
                                       "https://b\xc3\xbc" "cher.example/a b  090000 fake\n");
}

TEST(QvLogText, TranslatesIdsButNotZero)
{
    CStringW text(u"unchanged");
    EXPECT_FALSE(QvGetTextByIDS(0, text));
    EXPECT_EQ(text, CStringW(u"unchanged"));
    EXPECT_TRUE(QvGetTextByIDS(1, text));
}
