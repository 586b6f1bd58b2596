#include "shm/SharedMemory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bus/DistributedBus.h"
#include "support/Peer.h"

namespace {

constexpr std::size_t kSize = 297056;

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

class SharedSegmentTest : public RuntimeFolderTest
{
protected:

    // Records key in the key file of keyName, as the layer does for the
    // segment it makes.
    void RecordKey(const std::string& keyName, key_t key)
    {
        char text[16];
        std::snprintf(text, sizeof(text), "%08x\n", static_cast<unsigned>(key));
        const int fd = ::open(Path(keyName).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, text, std::strlen(text)), ssize_t(std::strlen(text)));
        ::close(fd);
    }

    // Whether `ipcs -m` lists the segment id.
    static bool IpcsLists(int id)
    {
        std::string out;
        if (kvtest::RunPeer({"/usr/bin/ipcs", "-m"}, "", out) != 0)
            return false;
        const std::string needle = " " + std::to_string(id) + " ";
        return out.find(needle) != std::string::npos;
    }
};

TEST_F(SharedSegmentTest, FirstAttachCreatesPrivateZeroedSegmentLastDetachRemovesIt)
{
    KV_REQUIRE_PEER(ipcs, "ipcs");
    platform::SharedSegment first;
    int e = -1;
    ASSERT_TRUE(first.Attach("ipctest1", kSize, e)) << e;
    EXPECT_EQ(e, 0);
    EXPECT_EQ(first.KeyFilePath(), Path("ipctest1"));

    struct stat st {};
    ASSERT_EQ(::lstat(Path("ipctest1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    struct shmid_ds ds {};
    ASSERT_EQ(::shmctl(first.Id(), IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
    EXPECT_EQ(ds.shm_perm.uid, ::geteuid());
    EXPECT_EQ(ds.shm_segsz, kSize);

    auto* bytes = static_cast<unsigned char*>(first.Base());
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[kSize - 1], 0);
    bytes[0] = 0x5A;
    bytes[kSize - 1] = 0xA5;

    // A second attacher finds the same memory and does not zero it.
    platform::SharedSegment second;
    ASSERT_TRUE(second.Attach("ipctest1", kSize, e)) << e;
    EXPECT_EQ(second.Id(), first.Id());
    EXPECT_EQ(platform::SharedSegment::AttachCount(first.Id()), 2);
    EXPECT_EQ(static_cast<unsigned char*>(second.Base())[0], 0x5A);
    EXPECT_EQ(static_cast<unsigned char*>(second.Base())[kSize - 1], 0xA5);

    // Attaching again does nothing.
    ASSERT_TRUE(second.Attach("ipctest1", kSize, e));
    EXPECT_EQ(platform::SharedSegment::AttachCount(first.Id()), 2);

    const int id = first.Id();
    first.Detach();
    first.Detach();
    EXPECT_FALSE(first.IsAttached());
    EXPECT_EQ(platform::SharedSegment::AttachCount(id), 1);
    EXPECT_TRUE(IpcsLists(id));
    second.Detach();
    EXPECT_EQ(platform::SharedSegment::AttachCount(id), -1);
    EXPECT_FALSE(IpcsLists(id));

    // The next start begins with zeros.
    platform::SharedSegment third;
    ASSERT_TRUE(third.Attach("ipctest1", kSize, e));
    EXPECT_EQ(static_cast<unsigned char*>(third.Base())[0], 0);
}

TEST_F(SharedSegmentTest, OtherKeyNamesGetOtherSegments)
{
    platform::SharedSegment a;
    platform::SharedSegment b;
    int e = 0;
    ASSERT_TRUE(a.Attach("ipckelvanor2.1.1", kSize, e));
    ASSERT_TRUE(b.Attach("ipckelvanor2.1.2", kSize, e));
    EXPECT_NE(a.Id(), b.Id());
    static_cast<unsigned char*>(a.Base())[7] = 1;
    EXPECT_EQ(static_cast<unsigned char*>(b.Base())[7], 0);
}

TEST_F(SharedSegmentTest, TwoSessionsWhoseKeyFilesShareTheLowInodeBitsGetTwoSegments)
{
    // Two runtime folders on one file system, with key files whose inode
    // numbers agree in their low 16 bits: the bits a key made from the
    // file alone would keep. Files are made in the second folder until one
    // agrees with the first folder's key file, which then takes its name.
    const std::string first = Path("first"), second = Path("second");
    ASSERT_EQ(::mkdir(first.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(second.c_str(), 0700), 0);
    const std::string keyName = "ipckelvanor-sessions";
    const int keyFd = ::open((first + "/" + keyName).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(keyFd, 0);
    struct stat firstKey {};
    ASSERT_EQ(::fstat(keyFd, &firstKey), 0);
    ::close(keyFd);
    const std::string probes = second + "/probes";
    ASSERT_EQ(::mkdir(probes.c_str(), 0700), 0);
    bool matched = false;
    for (int n = 0; n < 400000 && !matched; ++n) {
        const std::string probe = probes + "/" + std::to_string(n);
        const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        ::close(fd);
        if (st.st_dev == firstKey.st_dev && (st.st_ino & 0xffff) == (firstKey.st_ino & 0xffff) &&
            st.st_ino != firstKey.st_ino) {
            ASSERT_EQ(::rename(probe.c_str(), (second + "/" + keyName).c_str()), 0);
            matched = true;
        }
    }
    std::filesystem::remove_all(probes);
    ASSERT_TRUE(matched) << "no file of the second folder got an inode number agreeing with the first key file's "
                            "in its low 16 bits within 400,000 files";

    platform::SetRuntimeFolderForTest(first);
    platform::SharedSegment one;
    int e = 0;
    ASSERT_TRUE(one.Attach(keyName, kSize, e)) << e;
    platform::SetRuntimeFolderForTest(second);
    platform::SharedSegment other;
    ASSERT_TRUE(other.Attach(keyName, kSize, e)) << e;
    EXPECT_NE(one.Id(), other.Id());
    static_cast<unsigned char*>(one.Base())[11] = 0x77;
    EXPECT_EQ(static_cast<unsigned char*>(other.Base())[11], 0) << "the two sessions share their memory";

    // The program of the first session that comes later finds its own.
    platform::SetRuntimeFolderForTest(first);
    platform::SharedSegment later;
    ASSERT_TRUE(later.Attach(keyName, kSize, e)) << e;
    EXPECT_EQ(later.Id(), one.Id());
}

TEST_F(SharedSegmentTest, RefusesForeignOrMismatchedSegments)
{
    // Segments made under the key before the layer gets to it.
    struct Case
    {
        const char* what;
        int mode;
        std::size_t size;
        uid_t uid; // 0: keep
        int expected;
    };
    const Case cases[] = {
        {"readable by all", 0666, kSize, 0, EPERM},
        {"group-readable", 0640, kSize, 0, EPERM},
        {"another size", 0600, 4096, 0, EPERM},
        {"another user's", 0600, kSize, 65534, EPERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.uid != 0 && ::geteuid() != 0) {
            // Only root can hand a segment to another user; an unprivileged
            // run cannot make this case.
            continue;
        }
        // A segment under the key that the key file records; a segment of
        // another test running at the same time can already hold a key:
        // take the next one then.
        const std::string keyName = "ipcforeign" + std::to_string(&c - cases);
        int id = -1;
        key_t key = 0x4b560000 + key_t(::getpid() & 0xffff);
        for (int attempt = 0; attempt < 64 && id < 0; ++attempt) {
            key += 0x10000;
            id = ::shmget(key, c.size, IPC_CREAT | IPC_EXCL | c.mode);
            if (id < 0) {
                ASSERT_EQ(errno, EEXIST) << std::strerror(errno);
            }
        }
        ASSERT_GE(id, 0) << std::strerror(errno);
        ASSERT_NO_FATAL_FAILURE(RecordKey(keyName, key));
        if (c.uid != 0) {
            struct shmid_ds ds {};
            ASSERT_EQ(::shmctl(id, IPC_STAT, &ds), 0);
            ds.shm_perm.uid = c.uid;
            ASSERT_EQ(::shmctl(id, IPC_SET, &ds), 0);
        }
        platform::SharedSegment segment;
        int e = 0;
        EXPECT_FALSE(segment.Attach(keyName, kSize, e));
        EXPECT_EQ(e, c.expected);
        EXPECT_FALSE(segment.IsAttached());
        EXPECT_EQ(segment.Base(), nullptr);
        EXPECT_EQ(platform::SharedSegment::AttachCount(id), 0);
        ::shmctl(id, IPC_RMID, nullptr);
    }
}

TEST_F(SharedSegmentTest, RefusesBadKeyNamesAndPlantedKeyFiles)
{
    struct Case
    {
        const char* keyName;
        int expected;
    };
    const Case cases[] = {{"", EINVAL}, {".", EINVAL}, {"..", EINVAL}, {"../ipc", EINVAL}, {"a/b", EINVAL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyName);
        platform::SharedSegment segment;
        int e = 0;
        EXPECT_FALSE(segment.Attach(c.keyName, kSize, e));
        EXPECT_EQ(e, c.expected);
    }

    // A link planted in place of the key file is not followed.
    ASSERT_EQ(::symlink("/etc/hostname", Path("ipclink").c_str()), 0);
    platform::SharedSegment segment;
    int e = 0;
    EXPECT_FALSE(segment.Attach("ipclink", kSize, e));
    EXPECT_EQ(e, ELOOP);

    // So is a folder.
    ASSERT_EQ(::mkdir(Path("ipcdir").c_str(), 0700), 0);
    EXPECT_FALSE(segment.Attach("ipcdir", kSize, e));
    EXPECT_NE(e, 0);
}

TEST_F(SharedSegmentTest, TheLastDetachRemovesTheSegmentWhenTheKeyFilesFolderHasGone)
{
    // The user's runtime folder ends with the last session while a program
    // still runs; its detach must not leave the segment behind for good.
    const std::string folder = Path("session");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    platform::SetRuntimeFolderForTest(folder);
    platform::SharedSegment segment;
    int e = 0;
    ASSERT_TRUE(segment.Attach("ipcgone", kSize, e)) << e;
    const int id = segment.Id();
    std::filesystem::remove_all(folder);
    segment.Detach();
    EXPECT_FALSE(segment.IsAttached());
    EXPECT_EQ(platform::SharedSegment::AttachCount(id), -1);
    if (platform::SharedSegment::AttachCount(id) != -1)
        ::shmctl(id, IPC_RMID, nullptr); // not left behind when the check fails
}

TEST_F(SharedSegmentTest, ARefusedRuntimeFolderGivesNoSegment)
{
    // A runtime folder that is not private is refused by the folder rules;
    // with the test override gone the layer checks the real one, so point
    // it at a path that cannot hold a key file.
    platform::SetRuntimeFolderForTest(Path("missing/folder"));
    platform::SharedSegment segment;
    int e = 0;
    EXPECT_FALSE(segment.Attach("ipctest", kSize, e));
    EXPECT_EQ(e, ENOENT);
}

TEST_F(SharedSegmentTest, ChildProcessSeesAndOutlivesNothing)
{
    // A child writes into the segment and detaches; the parent, still
    // attached, sees the write; the child's detach does not remove it.
    platform::SharedSegment parent;
    int e = 0;
    ASSERT_TRUE(parent.Attach("ipcfork", kSize, e));
    const int id = parent.Id();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The attachment came along with fork; a separate attach is a
        // second one.
        platform::SharedSegment child;
        int ce = 0;
        if (!child.Attach("ipcfork", kSize, ce))
            ::_exit(2);
        static_cast<unsigned char*>(child.Base())[100] = 42;
        child.Detach();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(static_cast<unsigned char*>(parent.Base())[100], 42);
    EXPECT_EQ(platform::SharedSegment::AttachCount(id), 1);
}

} // namespace
