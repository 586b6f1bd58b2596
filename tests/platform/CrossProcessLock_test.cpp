#include "lock/CrossProcessLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bus/DistributedBus.h"

namespace {

// A private runtime folder of its own for every case, removed at the end.
class RuntimeFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kv-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        ASSERT_EQ(::chmod(m_root.c_str(), 0700), 0);
        platform::SetRuntimeFolderForTest(m_root);
    }
    void TearDown() override
    {
        platform::SetRuntimeFolderForTest("");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::string Path(const std::string& name) const { return m_root + "/" + name; }

    std::string m_root;
};

class CrossProcessLockTest : public RuntimeFolderTest
{
protected:

    // Whether another open of the lock file could take it now.
    bool FreeForOthers(const std::string& name)
    {
        const int fd = ::open(Path(name + ".lock").c_str(), O_RDWR);
        if (fd < 0)
            return true;
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    }
};

// A pipe on which a child tells the parent that it reached a point.
struct Signal
{
    int fds[2] = {-1, -1};
    Signal() { EXPECT_EQ(::pipe(fds), 0); }
    ~Signal()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void Raise() { (void)!::write(fds[1], "x", 1); }
    bool Wait()
    {
        char c;
        return ::read(fds[0], &c, 1) == 1;
    }
};

TEST_F(CrossProcessLockTest, HoldingThreadReentersAndLastReleaseFrees)
{
    platform::CrossProcessLock lock("test-lock");
    int e = 0;
    ASSERT_TRUE(lock.Lock(e)) << e;
    ASSERT_TRUE(lock.Lock(e));
    EXPECT_EQ(lock.Count(), 2);
    EXPECT_TRUE(lock.HeldByCallingThread());
    EXPECT_FALSE(FreeForOthers("test-lock"));

    struct stat st {};
    ASSERT_EQ(::lstat(Path("test-lock.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another thread neither holds it nor may release it.
    std::thread([&] {
        int te = 0;
        EXPECT_FALSE(lock.HeldByCallingThread());
        EXPECT_FALSE(lock.Unlock(te));
        EXPECT_EQ(te, EPERM);
    }).join();

    ASSERT_TRUE(lock.Unlock(e));
    EXPECT_FALSE(FreeForOthers("test-lock"));
    ASSERT_TRUE(lock.Unlock(e));
    EXPECT_TRUE(FreeForOthers("test-lock"));
    EXPECT_FALSE(lock.Unlock(e));
    EXPECT_EQ(e, EPERM);
}

TEST_F(CrossProcessLockTest, ThreadsOfOneProcessExcludeEachOther)
{
    platform::CrossProcessLock lock("test-lock");
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                int e = 0;
                ASSERT_TRUE(lock.Lock(e));
                if (inside.fetch_add(1) != 0)
                    ++overlap;
                inside.fetch_sub(1);
                ASSERT_TRUE(lock.Unlock(e));
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(overlap.load(), 0);
}

TEST_F(CrossProcessLockTest, AHolderKilledWithSigkillDoesNotBlockTheNext)
{
    platform::CrossProcessLock lock("test-lock");
    Signal held;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int e = 0;
        // The parent's object came along with fork; it opens its own file.
        if (!lock.Lock(e))
            ::_exit(2);
        held.Raise();
        for (;;)
            ::pause();
    }
    ASSERT_TRUE(held.Wait());
    EXPECT_FALSE(FreeForOthers("test-lock"));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(FreeForOthers("test-lock"));
    int e = 0;
    ASSERT_TRUE(lock.Lock(e));
    EXPECT_TRUE(lock.Unlock(e));
}

TEST_F(CrossProcessLockTest, AForkedChildIsAnotherHolderNotTheParent)
{
    // The child inherits the parent's record of the take and its open lock
    // file; with either it would walk straight in while the parent holds.
    platform::CrossProcessLock lock("test-lock");
    int e = 0;
    ASSERT_TRUE(lock.Lock(e));
    Signal tried;
    Signal got;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int ce = 0;
        tried.Raise();
        if (!lock.Lock(ce))
            ::_exit(3);
        got.Raise();
        lock.Unlock(ce);
        ::_exit(0);
    }
    ASSERT_TRUE(tried.Wait());
    ASSERT_EQ(::fcntl(got.fds[0], F_SETFL, O_NONBLOCK), 0);
    char c;
    EXPECT_EQ(::read(got.fds[0], &c, 1), -1) << "the child took the lock the parent holds";
    ASSERT_TRUE(lock.Unlock(e));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(::read(got.fds[0], &c, 1), 1);
}

TEST_F(CrossProcessLockTest, ALockFileMadeAnewReplacesTheOneHeldOpen)
{
    // The runtime folder was cleaned while the program ran and another
    // program made a new lock file: both must use that one.
    platform::CrossProcessLock lock("test-lock");
    int e = 0;
    ASSERT_TRUE(lock.Lock(e));
    ASSERT_TRUE(lock.Unlock(e));
    ASSERT_EQ(::unlink(Path("test-lock.lock").c_str()), 0);
    platform::CrossProcessLock other("test-lock");
    ASSERT_TRUE(other.Lock(e));
    EXPECT_FALSE(FreeForOthers("test-lock"));
    ASSERT_TRUE(other.Unlock(e));
    ASSERT_TRUE(lock.Lock(e));
    EXPECT_FALSE(FreeForOthers("test-lock"));
    ASSERT_TRUE(lock.Unlock(e));
}

TEST_F(CrossProcessLockTest, ALockFollowsTheRuntimeFolderToAnotherPlace)
{
    // The lock file held open is still at its old place; the lock must take
    // the one in the folder the program is now told to use.
    platform::CrossProcessLock lock("test-lock");
    int e = 0;
    ASSERT_TRUE(lock.Lock(e));
    ASSERT_TRUE(lock.Unlock(e));
    const std::string first = m_root;
    m_root += "/moved";
    ASSERT_EQ(::mkdir(m_root.c_str(), 0700), 0);
    platform::SetRuntimeFolderForTest(m_root);
    ASSERT_TRUE(lock.Lock(e));
    EXPECT_FALSE(FreeForOthers("test-lock"));
    ASSERT_TRUE(lock.Unlock(e));
    m_root = first;
    EXPECT_TRUE(FreeForOthers("test-lock"));
}

// Whether the kernel lists process pid as waiting for a flock on the file
// with inode ino (a "->" line of /proc/locks).
bool WaitsForFlock(pid_t pid, ino_t ino)
{
    std::ifstream locks("/proc/locks");
    const std::string who = " " + std::to_string(pid) + " ";
    const std::string file = ":" + std::to_string(ino) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
            line.find(who) != std::string::npos && line.find(file) != std::string::npos)
            return true;
    return false;
}

// Waits (at most ten seconds) until pid waits for the flock on ino; false as
// soon as the signal is raised instead.
bool WaitsForFlockUnlessRaised(pid_t pid, ino_t ino, Signal& raised)
{
    for (int i = 0; i < 1000; ++i) {
        if (WaitsForFlock(pid, ino))
            return true;
        pollfd p{raised.fds[0], POLLIN, 0};
        if (::poll(&p, 1, 10) > 0)
            return false;
    }
    return false;
}

TEST_F(CrossProcessLockTest, AWaiterWhoseFileWasRemovedTakesTheFileNowAtThePath)
{
    // A child waits for the lock the parent holds. Meanwhile the lock file
    // is removed and another holder makes and takes a new one at the path.
    // When the parent lets go, the child's take of the removed file excludes
    // nobody: it must wait for the file now at the path.
    platform::CrossProcessLock lock("test-lock");
    int e = 0;
    ASSERT_TRUE(lock.Lock(e));
    struct stat removed {};
    ASSERT_EQ(::stat(Path("test-lock.lock").c_str(), &removed), 0);
    Signal got;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(20);
        int ce = 0;
        if (!lock.Lock(ce))
            ::_exit(3);
        got.Raise();
        lock.Unlock(ce);
        ::_exit(0);
    }
    ASSERT_TRUE(WaitsForFlockUnlessRaised(pid, removed.st_ino, got));
    ASSERT_EQ(::unlink(Path("test-lock.lock").c_str()), 0);
    platform::CrossProcessLock other("test-lock");
    ASSERT_TRUE(other.Lock(e));
    struct stat current {};
    ASSERT_EQ(::stat(Path("test-lock.lock").c_str(), &current), 0);
    ASSERT_TRUE(lock.Unlock(e));

    EXPECT_TRUE(WaitsForFlockUnlessRaised(pid, current.st_ino, got)) << "the child took the removed file's lock";
    ASSERT_TRUE(other.Unlock(e));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(got.Wait());
}

TEST_F(CrossProcessLockTest, ALockThatCannotBeSetUpIsAnError)
{
    struct Case
    {
        const char* name;
        int expected;
    };
    const Case cases[] = {{"", EINVAL}, {"..", EINVAL}, {"a/b", EINVAL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::CrossProcessLock lock(c.name);
        int e = 0;
        EXPECT_FALSE(lock.Lock(e));
        EXPECT_EQ(e, c.expected);
        EXPECT_FALSE(lock.HeldByCallingThread());
    }

    ASSERT_EQ(::symlink(Path("elsewhere").c_str(), Path("planted.lock").c_str()), 0);
    platform::CrossProcessLock planted("planted");
    int e = 0;
    EXPECT_FALSE(planted.Lock(e));
    EXPECT_EQ(e, ELOOP);
    EXPECT_FALSE(planted.HeldByCallingThread());

    platform::SetRuntimeFolderForTest(Path("no/such/folder"));
    platform::CrossProcessLock nowhere("test-lock");
    EXPECT_FALSE(nowhere.Lock(e));
    EXPECT_EQ(e, ENOENT);
    // Nothing is held after a failure: a later take can succeed.
    platform::SetRuntimeFolderForTest(m_root);
    EXPECT_TRUE(nowhere.Lock(e));
    EXPECT_TRUE(nowhere.Unlock(e));
}

TEST_F(CrossProcessLockTest, AUserFixedLockIgnoresTheRuntimeFolder)
{
    // Neither the runtime folder (here a test folder, else XDG_RUNTIME_DIR)
    // nor anything else of the environment moves it.
    std::string folder;
    int e = 0;
    ASSERT_TRUE(platform::GetUserLockFolder(folder, e)) << e;
    EXPECT_EQ(folder, "/tmp/kelvanor-" + std::to_string(::geteuid()) + "-locks");
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    const std::string name = "fixed-" + std::filesystem::path(m_root).filename().string();
    platform::CrossProcessLock lock(name, platform::LockPlace::UserFixed);
    ASSERT_TRUE(lock.Lock(e)) << e;
    EXPECT_FALSE(std::filesystem::exists(Path(name + ".lock")));
    const std::string file = folder + "/" + name + ".lock";
    const int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0); // held, seen through the fixed path
    ::close(fd);
    EXPECT_TRUE(lock.Unlock(e));
    ::unlink(file.c_str());
}

} // namespace
