/*
 * Tests the lock classes: nesting, the order of lock levels, exclusion between threads and
 * processes, and failed setup. CQvSingleLock and CQvDoubleLock take sync objects, and the
 * QvGetLockLevel calls report what is recorded for a level: its count, latest name and latest
 * object. Local data is level 1 and shared data level 2; taking them in falling order is traced
 * but still done. The shared-data lock is backed by a file in the runtime folder, so it also holds
 * against other processes. Sync levels, busy counters and temporary files come at the end.
 */
#include "QvLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bus/DistributedBus.h"
#include "support/AssertCapture.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

// Every case gets its own runtime folder, so the shared-data lock's file is
// the case's own.
class QvLockTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        ASSERT_EQ(::chmod(m_root.c_str(), 0700), 0);
        platform::SetRuntimeFolderForTest(m_root);
    }
    void TearDown() override
    {
        // The test body's locks are destroyed by now, so a level still recorded here was left
        // behind by a lock.
        EXPECT_EQ(QvGetLockLevel(), QV_LOCK_LEVEL__NULL);
        platform::SetRuntimeFolderForTest("");
        ScratchDirTest::TearDown();
    }

    // Whether another process could take the shared-data lock now.
    bool SharedLockFreeForOthers()
    {
        const CStringA name = QvUnicodeToUtf8(CStringW(QV_LOCK_ID) + u" Interprocess.lock");
        const int fd = ::open(Path(name.GetString()).c_str(), O_RDWR);
        if (fd < 0)
            return true;
        // flock belongs to the open file description. This one is opened anew, so it conflicts
        // even with a lock this process holds. If the child gets the lock, it goes with the last
        // copy of the descriptor: the parent closes its own, and the child exits.
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
        ::close(fd);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

TEST_F(QvLockTest, ReentryAtTheSameLevelCountsWithoutTrace)
{
    kvtest::AssertCapture asserts;
    CQvSingleLock outer(&g_csLocalDataAccess, "outer");
    CQvSingleLock inner(&g_csLocalDataAccess, "inner");
    ASSERT_TRUE(outer.Lock());
    ASSERT_TRUE(inner.Lock());
    // The count below stays at 2: a CQvSingleLock takes its object once, even when Lock is called
    // again.
    EXPECT_TRUE(inner.Lock()); // held already: nothing more
    EXPECT_EQ(QvGetLockLevel(), QV_LOCK_LEVEL_LOCAL_DATA);
    EXPECT_EQ(QvGetLockLevelCount(QV_LOCK_LEVEL_LOCAL_DATA), 2);
    EXPECT_EQ(QvGetLockLevelName(QV_LOCK_LEVEL_LOCAL_DATA), u"inner");
    EXPECT_EQ(asserts.Traced(), 0u);
    EXPECT_TRUE(inner.Unlock());
    EXPECT_EQ(QvGetLockLevelCount(QV_LOCK_LEVEL_LOCAL_DATA), 1);
    EXPECT_TRUE(outer.Unlock());
    EXPECT_EQ(QvGetLockLevel(), QV_LOCK_LEVEL__NULL);
    EXPECT_TRUE(outer.Unlock()); // not held: true
}

TEST_F(QvLockTest, OrderBreachesAreTracedReportedAndTakenAllTheSame)
{
    {
        kvtest::AssertCapture asserts;
        CQvSingleLock shared(&g_SharedDataMutex, "shared");
        CQvSingleLock local(&g_csLocalDataAccess, "local");
        // Level 2 before level 1 is the wrong order, so taking the local lock next is what gets
        // traced.
        ASSERT_TRUE(shared.Lock());
        ASSERT_TRUE(local.Lock());
        EXPECT_NE(asserts.Seen().find(u"LLL! shared-"), std::u16string::npos);
        EXPECT_NE(asserts.Seen().find(u": level=1"), std::u16string::npos);
        EXPECT_EQ(asserts.Count(), 1);
        EXPECT_TRUE(local.IsLocked());
        EXPECT_EQ(QvGetLockLevelObject(QV_LOCK_LEVEL_LOCAL_DATA), &g_csLocalDataAccess);
        EXPECT_EQ(QvGetLockLevelObject(QV_LOCK_LEVEL_SHARED_DATA), &g_SharedDataMutex);
    }
    {
        // Two different objects of one level.
        CQVMutex other(false, u"other-level-2", nullptr, QV_LOCK_LEVEL_SHARED_DATA);
        kvtest::AssertCapture asserts;
        CQvSingleLock first(&g_SharedDataMutex, "first");
        CQvSingleLock second(&other, "second");
        ASSERT_TRUE(first.Lock());
        ASSERT_TRUE(second.Lock());
        EXPECT_NE(asserts.Seen().find(u"LLS! first-"), std::u16string::npos);
        EXPECT_EQ(asserts.Count(), 1);
        EXPECT_EQ(QvGetLockLevelObject(QV_LOCK_LEVEL_SHARED_DATA), &other);
        second.Unlock();
        first.Unlock();
    }
}

TEST_F(QvLockTest, DoubleLockThenSingleOnTheSharedLockDoesNotBlockAndOthersWaitForBoth)
{
    kvtest::AssertCapture asserts;
    EXPECT_TRUE(SharedLockFreeForOthers());
    {
        CQvDoubleLock both("both", g_csLocalDataAccess, g_SharedDataMutex);
        ASSERT_TRUE(both.IsLocked());
        EXPECT_EQ(QvGetLockLevel(), QV_LOCK_LEVEL_SHARED_DATA);
        {
            CQvSingleLock again(&g_SharedDataMutex, "again");
            ASSERT_TRUE(again.Lock());
            EXPECT_EQ(QvGetLockLevelCount(QV_LOCK_LEVEL_SHARED_DATA), 2);
            // A second hold does not give the file lock away, and neither does ending it: the
            // outer lock keeps it until the count is back to 0.
            EXPECT_FALSE(SharedLockFreeForOthers());
        }
        EXPECT_EQ(QvGetLockLevelCount(QV_LOCK_LEVEL_SHARED_DATA), 1);
        EXPECT_FALSE(SharedLockFreeForOthers());
    }
    EXPECT_TRUE(SharedLockFreeForOthers());
    EXPECT_EQ(asserts.Count(), 0);
    // Both order traces, LLL! and LLS!, begin with these letters, so neither was written.
    EXPECT_EQ(asserts.Seen().find(u"LL"), std::u16string::npos);
}

TEST_F(QvLockTest, DoubleLockReleasesTheSharedLockFirst)
{
    // Observed from inside: the shared lock's record goes before the local one.
    struct Probe : CQvSyncObjectBase
    {
        explicit Probe(LockLevel level, std::string& log, char tag)
            : CQvSyncObjectBase(level), m_log(log), m_tag(tag)
        {
        }
        bool Lock(uint32_t, bool& abandoned) override
        {
            abandoned = false;
            m_log += '+';
            m_log += m_tag;
            return true;
        }
        bool Unlock() override
        {
            m_log += '-';
            m_log += m_tag;
            return true;
        }
        bool IsValid() override { return true; }
        // A reference, so the log must outlive the probes; it is declared before them below.
        std::string& m_log;
        char m_tag;
    };
    std::string log;
    Probe local(QV_LOCK_LEVEL_LOCAL_DATA, log, 'L');
    Probe shared(QV_LOCK_LEVEL_SHARED_DATA, log, 'S');
    {
        CQvDoubleLock both("probe", local, shared);
    }
    EXPECT_EQ(log, "+L+S-S-L");
}

TEST_F(QvLockTest, FiniteTimeOutsAreReportedAndWaitAllTheSame)
{
    CQvSyncObjectBase* objects[] = {&g_csLocalDataAccess, &g_SharedDataMutex, &g_HookTableMutex};
    for (CQvSyncObjectBase* object : objects) {
        SCOPED_TRACE(object->GetLockLevel());
        kvtest::AssertCapture asserts;
        // TryLock passes a finite time-out, which is reported, but the lock is taken and has to be
        // released like any other.
        EXPECT_TRUE(object->TryLock());
        EXPECT_TRUE(asserts.Mentions(u"dwTimeout==INFINITE"));
        EXPECT_TRUE(object->Unlock());
    }
}

TEST_F(QvLockTest, LongDebugNamesAreCut)
{
    const std::string name(1500, 'n');
    CQvSingleLock lock(&g_csLocalDataAccess, name.c_str());
    // Of 1500 characters the first 1023 are kept, both in the lock and in the level record.
    EXPECT_EQ(std::string(lock.DebugName()), name.substr(0, 1023));
    ASSERT_TRUE(lock.Lock());
    EXPECT_EQ(QvGetLockLevelName(QV_LOCK_LEVEL_LOCAL_DATA).GetLength(), 1023);
}

TEST_F(QvLockTest, ASharedLockThatCannotBeSetUpFailsAndHoldsNothing)
{
    // The folder's parent does not exist either, so the lock file cannot be created.
    platform::SetRuntimeFolderForTest(Path("no/such"));
    CQVMutex broken(false, u"broken", nullptr, QV_LOCK_LEVEL_SHARED_DATA);
    kvtest::AssertCapture asserts;
    {
        CQvSingleLock lock(&broken, "broken");
        EXPECT_FALSE(lock.Lock());
        EXPECT_FALSE(lock.IsLocked());
        EXPECT_NE(asserts.Seen().find(u"!LCK0: 'broken' e=ffffffff"), std::u16string::npos);
        // A failed Lock must leave no record, or later locks would be measured against a level
        // nobody holds.
        EXPECT_EQ(QvGetLockLevel(), QV_LOCK_LEVEL__NULL);
        EXPECT_FALSE(broken.IsValid());
    }
    platform::SetRuntimeFolderForTest(m_root);
    // The same object recovers: setup is tried again once the folder is usable.
    EXPECT_TRUE(broken.IsValid());
}

TEST_F(QvLockTest, AHolderKilledWithSigkillDoesNotBlockTheNextTaker)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        CQvSingleLock lock(&g_SharedDataMutex, "child");
        if (!lock.Lock())
            ::_exit(2);
        (void)!::write(fds[1], "x", 1);
        for (;;)
            ::pause();
    }
    char c;
    // The byte arrives after the child has the lock, so the checks that follow do not race with
    // it.
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
    EXPECT_FALSE(SharedLockFreeForOthers());
    ::kill(pid, SIGKILL);
    int status = 0;
    // Once the child is reaped the kernel has closed its files, and the file lock is gone with
    // them.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(fds[0]);
    ::close(fds[1]);
    CQvSingleLock lock(&g_SharedDataMutex, "next");
    EXPECT_TRUE(lock.Lock());
}

TEST_F(QvLockTest, RecursiveLockExcludesOtherThreads)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "main");
    ASSERT_TRUE(lock.Lock());
    std::atomic<bool> taken{false};
    std::thread other([&] {
        CQvSingleLock theirs(&g_csLocalDataAccess, "other");
        theirs.Lock();
        // Set after Lock returns, so a true value means the thread got past it.
        taken = true;
    });
    // The other thread cannot get in before the release below; after the
    // join it must have.
    EXPECT_FALSE(taken);
    // Has to come before the join: the thread waits for this lock, and joining first would hang.
    lock.Unlock();
    other.join();
    EXPECT_TRUE(taken);
}

TEST(QvSyncState, NestedScopesKeepTheLowestLevel)
{
    CQvSyncState state;
    {
        // The outermost scope sets the level it asks for; inner scopes can lower it but not raise
        // it. Here that is 2, then 1, and the third scope's 2 leaves it at 1.
        CQvAutoSyncRemoteStorage a(state, QV_SYNC_LEVEL_2);
        EXPECT_EQ(state.m_eSyncLevel, QV_SYNC_LEVEL_2);
        {
            CQvAutoSyncRemoteStorage b(state, QV_SYNC_LEVEL_1);
            {
                CQvAutoSyncRemoteStorage c(state, QV_SYNC_LEVEL_2);
                EXPECT_EQ(state.m_nLockCount, 3);
                EXPECT_EQ(state.m_eSyncLevel, QV_SYNC_LEVEL_1);
            }
            // Marked two scopes deep, yet the level is still 1 when the inner scope ends. The
            // outermost exit acts on the mark: the flag is cleared and the level goes back to 0.
            state.MarkSyncNeeded();
        }
        EXPECT_EQ(state.m_eSyncLevel, QV_SYNC_LEVEL_1);
    }
    EXPECT_EQ(state.m_nLockCount, 0);
    EXPECT_EQ(state.m_eSyncLevel, QV_SYNC_LEVEL_0);
    EXPECT_FALSE(state.m_bSyncNeeded);
    EXPECT_EQ(QvGetLockLevel(), QV_LOCK_LEVEL__NULL);

    // Without a marked change the level stays as requested.
    {
        CQvAutoSyncRemoteStorage a(state, QV_SYNC_LEVEL_2);
    }
    EXPECT_EQ(state.m_eSyncLevel, QV_SYNC_LEVEL_2);
}

TEST(QvLockUtilities, BusyCounterTickIntervalsAndTempFile)
{
    int32_t counter = 5;
    {
        CBusy busy(counter);
        CBusy again(counter);
        EXPECT_EQ(counter, 7);
    }
    EXPECT_EQ(counter, 5);

    // Intervals across the 32-bit wrap come out right by unsigned subtraction.
    const uint32_t before = 0xFFFFFF00u;
    // The sum wraps to 0x100, and 0x100 - 0xFFFFFF00 is again 0x200 modulo 2^32.
    const uint32_t after = before + 0x200u;
    EXPECT_EQ(after - before, 0x200u);
    const uint32_t a = GetTickCount();
    const uint32_t b = GetTickCount();
    EXPECT_LT(b - a, 60000u);

    // Kept outside the scope, since the path is needed after the cleaner has removed the file.
    CStringW path;
    {
        ZotTempFileWithCleaner temp(u"kvlock");
        path = temp.Path();
        ASSERT_FALSE(path.IsEmpty());
        EXPECT_TRUE(temp.Handle().IsValid());
        struct stat st {};
        ASSERT_EQ(::lstat(QvUnicodeToUtf8(path).GetString(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    struct stat st {};
    EXPECT_NE(::lstat(QvUnicodeToUtf8(path).GetString(), &st), 0);
}

} // namespace
