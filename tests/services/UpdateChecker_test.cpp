// The update checker against the maker's site on 127.0.0.1 (https, test CA):
// the timer's interval from the stored days and time of the last check on
// the loop's clock, the hand-over of a newer version to the main program,
// the download of the image, and a background check whose answer and timer
// come back to the main loop.

#include "UpdateChecker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "MacUserDefaults.h"
#include "QVMacSettings.h"
#include "QvAgentInstall.h"
#include "QvPrompts.h"
#include "services/SitePeer.h"
#include "support/SettingsHub.h"
#include "support/ZotPrint.h"

namespace {

using namespace std::chrono_literals;

/** Seconds since 1970 that stand still until the test moves them. */
class WallClock : public IQvClock
{
public:
    // The cast wraps: 1700000000 s is 1700000000000 ms, which leaves 3487918080 in 32 bits.
    // Differences between two readings still hold as long as they are taken in uint32_t.
    uint32_t TickCount() override { return uint32_t(now * 1000); }
    int64_t Now() override { return now; }
    // Returns at once and leaves now alone, so code that sleeps through this clock costs the test
    // no time and sees none pass.
    void SleepMs(uint32_t) override {}
    // The middle of the range instead of a random number, so whatever is derived from it is the
    // same in every run.
    uint32_t Random(uint32_t range) override { return range / 2; }
    int64_t now = 1700000000;
};

// Two clocks are kept apart here: m_wall gives the time of day that the last check is stamped
// with, m_loopClock drives the main loop's timers. Moving one leaves the other where it is, so a
// test can tell which of them a result depends on.
class UpdateCheckerTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        KV_REQUIRE_PEER(python, "python3");
        KV_REQUIRE_PEER(openssl, "openssl");
        // A fatal failure in the base's SetUp only returns from that function; the wrapper makes
        // it end this one too.
        ASSERT_NO_FATAL_FAILURE(SettingsHubTest::SetUp());
        m_site = kvtest::SitePeer::Shared();
        ASSERT_NE(m_site, nullptr) << "the site did not start";
        // One site serves the whole test program, so its log may still hold an earlier test's
        // requests; VersionRequests counts from here.
        m_site->Reset();
        m_previousClock = QvSetClock(&m_wall);
        // Timers on the main loop now come due only when a test advances m_loopClock, however long
        // the test really takes.
        platform::RunLoop::Current().SetClock(m_loopClock);
        // Periodic checks must be on, or chargeTimer arms nothing and timerInterval stays 0 s.
        ASSERT_TRUE(g_Settings.SetAndSaveAutoUpdateWelcome(true));
        Refresh();
        // The main program: a script that writes its arguments, one a line.
        const std::string program = QVMacSettings::editorPath();
        std::filesystem::create_directories(std::filesystem::path(program).parent_path());
        // The path is cut to its part below m_root, without the slash. The script writes to
        // started.tmp and renames it when complete, so Started, which polls for the final name,
        // can't read half of the arguments.
        WriteFile(program.substr(m_root.size() + 1),
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + Path("started.tmp") +
                      "\"\nmv \"" + Path("started.tmp") + "\" \"" + Path("started") + "\"\n");
        ::chmod(program.c_str(), 0755);
    }
    void TearDown() override
    {
        // Both clocks in use are members of this fixture, so the loop and the global clock must
        // let go of them before the fixture is destroyed.
        platform::RunLoop::Current().SetClock(platform::SteadyClock::Instance());
        QvSetClock(m_previousClock);
        SettingsHubTest::TearDown();
    }

    // A new object for each case, so nothing but the stored defaults and the settings carries over
    // from one case to the next.
    std::shared_ptr<UpdateChecker> Checker()
    {
        auto checker = std::make_shared<UpdateChecker>(platform::RunLoop::Current(), kQvTrayDefaultsId);
        checker->setCheckVersionUrl(QvUtf8ToUnicode(m_site->Url("/version.txt").c_str()));
        return checker;
    }
    /** A version file offering newVersion from 2.0.0 up to (not with) 2.1.2 at image. */
    void Offer(const std::string& newVersion, const std::string& image)
    {
        // Versions are written with dashes here and come out with dots: 2-1-2 reaches the main
        // program as 2.1.2. The running version, 2.1.1, lies inside the range, so the offer
        // applies to it.
        m_site->Write("version.txt", "ver12n qvmac64 2-0-0 2-1-2 " + newVersion + " 2024-05-01 7 1 " + image + "\r\n");
    }
    // A negative value removes the key instead of storing it. Zero can't stand for "not stored",
    // because 0 days is a case of its own.
    void StoreDefaults(int64_t days, double last)
    {
        CMacUserDefaults defaults(kQvTrayDefaultsId);
        ZotTermErr err;
        CStringW text;
        defaults.Load(err, text);
        if (days >= 0)
            defaults.SetInteger(u"UpdateCheckInterval", days);
        else
            defaults.Remove(u"UpdateCheckInterval");
        if (last >= 0)
            defaults.SetDouble(u"LastUpdateCheckTS", last);
        else
            defaults.Remove(u"LastUpdateCheckTS");
        ASSERT_TRUE(defaults.Synchronize(err, text));
    }
    // Reads through a defaults object of its own, so it sees what the checker has really stored
    // rather than what it holds in memory; 0 when the key is missing.
    double StoredLastCheck()
    {
        CMacUserDefaults defaults(kQvTrayDefaultsId);
        ZotTermErr err;
        CStringW text;
        defaults.Load(err, text);
        return defaults.GetDouble(u"LastUpdateCheckTS", 0);
    }
    // Polls on the real steady clock, since the test's clocks stand still. The result is empty
    // when the program was not started, and finding that out costs the full wait, so tests that
    // expect nothing pass a short one.
    std::vector<std::string> Started(std::chrono::milliseconds wait = 5s)
    {
        for (auto end = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < end;) {
            if (std::filesystem::exists(Path("started")))
                break;
            std::this_thread::sleep_for(10ms);
        }
        std::ifstream in(Path("started"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    /** Runs the main loop (without moving its clock) until done, at most 10 s. */
    template <class Done> bool PumpUntil(Done done)
    {
        for (int i = 0; i < 1000 && !done(); ++i) {
            // The end time is the manual clock's present, so the loop handles what is due without
            // waiting for later timers; the sleep below gives background threads real time to
            // finish.
            platform::RunLoop::Current().RunInMode(platform::kDefaultMode, m_loopClock.Now());
            std::this_thread::sleep_for(10ms);
        }
        // Asked once more, so that a condition met in the very last turn still counts.
        return done();
    }
    size_t VersionRequests() const
    {
        size_t n = 0;
        // The checker is given the address without a query and adds the aaa parameter itself;
        // matching it counts the checker's own requests only.
        for (const std::string& line : m_site->Log())
            n += line.find("/version.txt?aaa=") != std::string::npos;
        return n;
    }

    kvtest::SitePeer* m_site = nullptr;
    WallClock m_wall;
    IQvClock* m_previousClock = nullptr;
    platform::ManualClock m_loopClock;
};

TEST_F(UpdateCheckerTest, TimerIntervalFromTheStoredDaysAndLastCheck)
{
    struct Case
    {
        const char* name;
        int64_t days; // -1: not stored
        int64_t ago;  // -1: never checked
        std::chrono::seconds interval;
    };
    // The interval is the stored days less the time since the last check: 24 h - 10 h = 14 h, 48 h
    // - 10 h = 38 h. Where nothing is left, as with 24 h - 24 h or 0 h - 30 h, it is 120 s rather
    // than zero. With nothing stored it is one day.
    const Case cases[] = {
        {"0 days, 30 hours ago", 0, 30 * 3600, 120s},
        {"1 day, 10 hours ago", 1, 10 * 3600, 14h},
        {"2 days, 10 hours ago", 2, 10 * 3600, 38h},
        {"1 day, exactly one day ago", 1, 24 * 3600, 120s},
        {"nothing stored", -1, -1, 24h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreDefaults(c.days, c.ago < 0 ? -1 : double(m_wall.now - c.ago));
        auto checker = Checker();
        checker->chargeTimer();
        EXPECT_EQ(checker->timerInterval(), c.interval);
        if (c.ago < 0) {
            EXPECT_EQ(StoredLastCheck(), double(m_wall.now)) << "the first arming stores now";
        }
    }

    // The computer wakes 4 hours later: the timer is armed anew.
    StoreDefaults(1, double(m_wall.now - 6 * 3600));
    auto checker = Checker();
    checker->chargeTimer();
    EXPECT_EQ(checker->timerInterval(), 18h);
    // Only the wall clock moves, as the last check is now 10 hours old instead of 6. makeWake has
    // to work the interval out again from the stored time: 24 h - 10 h = 14 h.
    m_wall.now += 4 * 3600;
    checker->makeWake();
    EXPECT_EQ(checker->timerInterval(), 14h);

    ASSERT_TRUE(g_Settings.SetAndSaveAutoUpdateWelcome(false));
    Refresh();
    checker->chargeTimer();
    EXPECT_EQ(checker->timerInterval(), 0s) << "periodic checks off: no timer";
}

TEST_F(UpdateCheckerTest, NewerVersionIsHandedToTheMainProgram)
{
    Offer("2-1-2", m_site->Url("/image.dmg"));
    // One hour ago would leave 23 h on the timer, so the 24 h expected below shows that the check
    // stamped a new time before arming.
    StoreDefaults(1, double(m_wall.now - 3600));
    auto checker = Checker();
    CStringW error;
    EXPECT_TRUE(checker->checkNewVersionWithError(error)) << kvtest::Printable(error);
    EXPECT_FALSE(checker->inProgress());
    EXPECT_EQ(StoredLastCheck(), double(m_wall.now));
    EXPECT_EQ(checker->timerInterval(), 24h) << "the next check one full interval later";

    const std::vector<std::string> args = Started();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "--forceupgrade");
    EXPECT_EQ(args[2], "2.1.2");
    const std::string image = args[1];
    EXPECT_EQ(std::filesystem::path(image).extension(), ".dmg");
    EXPECT_EQ(std::filesystem::path(image).filename().string().rfind("kelvanor", 0), 0u);
    // The checker hands over a reserved name, not a downloaded image: an empty file that only the
    // user can read or write. lstat doesn't follow links, so a symbolic link at that path would
    // fail the S_ISREG test.
    struct stat st;
    ASSERT_EQ(::lstat(image.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    struct stat folder;
    ASSERT_EQ(::stat(std::filesystem::path(image).parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u) << "the user's private temporary folder";
    ::unlink(image.c_str());
}

TEST_F(UpdateCheckerTest, NothingNewerOrARefusedAddressHandsNothingOver)
{
    struct Case
    {
        const char* name;
        std::string version;
        std::string image;
    };
    const Case cases[] = {
        {"nothing newer", "", ""},
        {"plain http image", "2-1-2", "http://" + m_site->Host() + "/image.dmg"},
        {"another host", "2-1-2", "https://localhost:" + m_site->Host().substr(10) + "/image.dmg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This range ends before 2.0.0, so the running 2.1.1 falls outside it and the line offers
        // nothing.
        if (c.version.empty())
            m_site->Write("version.txt", "ver12n qvmac64 1-0-0 2-0-0 2-0-1 2024-05-01 7 1 " +
                                             m_site->Url("/image.dmg") + "\r\n");
        else
            Offer(c.version, c.image);
        auto checker = Checker();
        CStringW error;
        EXPECT_FALSE(checker->checkNewVersionWithError(error));
        EXPECT_FALSE(checker->inProgress());
        EXPECT_EQ(checker->newVersion(), "2.1.1");
        EXPECT_TRUE(Started(50ms).empty());
    }

    // An address the version file cannot give is still refused at the hand-over.
    EXPECT_FALSE(std::filesystem::exists(Path("started")));
}

TEST_F(UpdateCheckerTest, DownloadOfTheImage)
{
    const std::string host = m_site->Host();
    struct Case
    {
        const char* name;
        std::string url;
        bool ok;
        bool reachesSite;
    };
    const Case cases[] = {
        {"signed image", m_site->Url("/image.dmg"), true, true},
        {"dropped halfway", m_site->Url("/half/image.dmg"), false, true},
        {"plain http", "http://" + host + "/image.dmg", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_site->Reset();
        const std::string dest = Path(std::string(c.name) + ".dmg");
        auto checker = Checker();
        checker->setImageUrl(QvUtf8ToUnicode(c.url.c_str()), CStringA(host.c_str()));
        checker->downloadNewVersion(platform::PlatformString::WithUtf8String(dest.c_str()));
        // True even for the plain http address: a refusal too is reported later, through the main
        // loop, so callers have one path for every outcome.
        EXPECT_TRUE(checker->inProgress());
        // A second download while one runs is refused.
        checker->downloadNewVersion(platform::PlatformString::WithUtf8String(Path("second.dmg").c_str()));
        ASSERT_TRUE(PumpUntil([&] { return !checker->inProgress(); }));
        EXPECT_EQ(checker->result(), c.ok);
        EXPECT_EQ(std::filesystem::exists(dest), c.ok);
        EXPECT_FALSE(std::filesystem::exists(Path("second.dmg")));
        EXPECT_EQ(!m_site->Log().empty(), c.reachesSite);
        const std::string error = kvtest::Printable(checker->error());
        if (c.ok) {
            EXPECT_EQ(kvupdate::ReadAll(dest), kvupdate::ReadAll(m_site->File("image.dmg")));
            EXPECT_EQ(error, "");
        } else {
            EXPECT_FALSE(std::filesystem::exists(dest + ".sig"));
            // Keeps the subtraction below from wrapping: the message must be longer than a space
            // plus the address it has to end with.
            ASSERT_GT(error.size(), c.url.size() + 1);
            EXPECT_EQ(error.substr(error.size() - c.url.size() - 1), " " + c.url) << error;
        }
    }
}

TEST_F(UpdateCheckerTest, BackgroundCheckAnswersOnTheMainLoopAndKeepsTheTimer)
{
    // The range leaves out 2.1.1, so the checks here find nothing to hand over.
    m_site->Write("version.txt", "ver12n qvmac64 1-0-0 2-0-0 2-0-1 2024-05-01 7 1 " + m_site->Url("/image.dmg") + "\r\n");
    StoreDefaults(1, double(m_wall.now - 10 * 3600));
    auto checker = Checker();
    checker->chargeTimer();
    EXPECT_EQ(checker->timerInterval(), 14h);

    CStringW error;
    ASSERT_TRUE(checker->checkNewVersionAsync(true, error));
    EXPECT_FALSE(checker->checkNewVersionAsync(true, error)) << "a second check while one runs";
    EXPECT_FALSE(checker->checkNewVersionAsync(false, error));
    // Looked at before the loop has turned: the 14 h have already become a full day, so the stamp
    // doesn't wait for the site's answer.
    EXPECT_EQ(checker->timerInterval(), 24h) << "stamped and re-armed on the main thread";
    ASSERT_TRUE(PumpUntil([&] { return !checker->inProgress(); }));
    // Three calls but one request: the two refused ones sent nothing.
    EXPECT_EQ(VersionRequests(), 1u);
    EXPECT_EQ(checker->newVersion(), "2.1.1");

    // The re-armed timer fires on the main loop: one more check, at once.
    m_loopClock.Advance(24h);
    platform::RunLoop::Current().RunInMode(platform::kDefaultMode, m_loopClock.Now());
    // A single turn of the loop is enough, with no pumping: the timer's check has run to its end
    // inside that turn.
    EXPECT_EQ(VersionRequests(), 2u);
    EXPECT_FALSE(checker->inProgress());
    EXPECT_TRUE(Started(10ms).empty());
}

} // namespace
