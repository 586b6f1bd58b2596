/*
 * Tests how MacSharedMemory switches the global pointers g_pSharedData and g_pSharedDataExt
 * between a private block and a System V segment shared with other programs. The constructor
 * connects, and the destructor or disconnectSharedData goes back to the private block. The segment
 * is found through a key file in the runtime folder, whose name ends in the version, so instances
 * of one version share and others do not. The fixture points the runtime folder at a scratch
 * folder, which keeps the key files of a test to itself.
 */
#include "MacSharedMemory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <string>

#include <fcntl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bus/DistributedBus.h"
#include "support/AssertCapture.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"

namespace {

class MacSharedMemoryTest : public kvtest::ScratchDirTest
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
        platform::SetRuntimeFolderForTest("");
        ScratchDirTest::TearDown();
    }
    // Reads the global each time, since connecting and disconnecting change it; a saved pointer is
    // good for one attachment.
    static unsigned char* Main() { return reinterpret_cast<unsigned char*>(g_pSharedData); }
    static unsigned char* Ext() { return reinterpret_cast<unsigned char*>(g_pSharedDataExt); }
};

TEST_F(MacSharedMemoryTest, ConnectPublishesTheSegmentAndDisconnectReturnsToThePrivateBlock)
{
    unsigned char* privateMain = Main();
    EXPECT_FALSE(QvIsSharedDataAttached());
    EXPECT_EQ(Ext(), privateMain + kSharedDataExtOffset);
    {
        MacSharedMemory memory(u"9.0.1");
        EXPECT_EQ(memory.fileKey(), WPath("ipckelvanor9.0.1"));
        struct stat st {};
        ASSERT_EQ(::lstat(Path("ipckelvanor9.0.1").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        ASSERT_NE(memory.shareMemoryHandle(), 0);
        EXPECT_TRUE(QvIsSharedDataAttached());
        EXPECT_NE(Main(), privateMain);
        // Written as a number, so the segment's layout is checked without the constant used for
        // the private block.
        EXPECT_EQ(Ext(), Main() + 10008);
        EXPECT_EQ(Main()[0], 0);
        EXPECT_EQ(Main()[kSharedMemorySize - 1], 0);

        // Connecting again attaches once; disconnecting twice detaches once.
        const int32_t handle = memory.shareMemoryHandle();
        const int id = memory.segmentId();
        memory.connectSharedData();
        EXPECT_EQ(memory.shareMemoryHandle(), handle);
        EXPECT_EQ(platform::SharedSegment::AttachCount(id), 1);
        memory.disconnectSharedData();
        memory.disconnectSharedData();
        EXPECT_EQ(memory.shareMemoryHandle(), 0);
        // The last detach also removes the segment, so asking for its count gives -1 and not 0.
        EXPECT_EQ(platform::SharedSegment::AttachCount(id), -1);
        EXPECT_FALSE(QvIsSharedDataAttached());
        EXPECT_EQ(Main(), privateMain);
        EXPECT_EQ(Ext(), privateMain + kSharedDataExtOffset);

        // A later connect attaches anew.
        memory.connectSharedData();
        EXPECT_NE(memory.shareMemoryHandle(), 0);
    }
    // The instance going away disconnects.
    EXPECT_EQ(Main(), privateMain);
}

TEST_F(MacSharedMemoryTest, SecondProgramSeesTheFirstsStateAndTheLastDetachStartsAfresh)
{
    MacSharedMemory first(u"9.0.2");
    ASSERT_NE(first.shareMemoryHandle(), 0);
    Main()[3] = 7;
    Ext()[16] = 'A';
    const int id = first.segmentId();

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // fork hands the child the parent's attachment and pointers. It drops those and connects
    // through the key file; the parent's own attachment keeps the segment alive meanwhile.
    if (pid == 0) {
        // The child gets its own attachment, as a second program would.
        first.disconnectSharedData();
        MacSharedMemory second(u"9.0.2");
        unsigned char seen[2] = {Main()[3], Ext()[16]};
        Main()[4] = 9;
        second.disconnectSharedData();
        (void)!::write(fds[1], seen, 2);
        ::_exit(0);
    }
    unsigned char seen[2] = {0, 0};
    // The child stores its byte and detaches before it writes to the pipe, so both have happened
    // once this read returns.
    ASSERT_EQ(::read(fds[0], seen, 2), 2);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(seen[0], 7);
    EXPECT_EQ(seen[1], 'A');
    EXPECT_EQ(Main()[4], 9);
    EXPECT_EQ(platform::SharedSegment::AttachCount(id), 1);

    // Another version: another key file, another segment.
    {
        MacSharedMemory other(u"9.0.3");
        ASSERT_NE(other.shareMemoryHandle(), 0);
        EXPECT_NE(other.segmentId(), id);
        // The pointers now lead to the other version's segment, so the 7 stored above is not seen.
        EXPECT_EQ(Main()[3], 0);
    }

    first.disconnectSharedData();
    EXPECT_EQ(platform::SharedSegment::AttachCount(id), -1);
    first.connectSharedData();
    // The old segment went with its last attachment; this one is new and zero-filled.
    EXPECT_EQ(Main()[3], 0);
}

TEST_F(MacSharedMemoryTest, MissingKeyFileFolderIsReportedAndLeavesThePrivateBlock)
{
    unsigned char* privateMain = Main();
    // A folder that does not exist, so the key file cannot be made.
    platform::SetRuntimeFolderForTest(Path("gone"));
    kvtest::AssertCapture asserts;
    MacSharedMemory memory(u"9.0.4");
    EXPECT_EQ(memory.shareMemoryHandle(), 0);
    EXPECT_TRUE(asserts.Mentions(u"FALSE"));
    EXPECT_EQ(Main(), privateMain);
    // A later connect tries again.
    platform::SetRuntimeFolderForTest(m_root);
    memory.connectSharedData();
    EXPECT_NE(memory.shareMemoryHandle(), 0);
}

TEST_F(MacSharedMemoryTest, ARefusedSegmentLeavesThePrivateBlock)
{
    // Somebody made a segment readable by all under the key that the key
    // file records. A segment of another program may hold a key already:
    // then the next one is taken.
    int id = -1;
    const std::u16string version = u"9.0.5";
    key_t key = 0x4b570000 + key_t(::getpid() & 0xffff);
    for (int i = 0; i < 64 && id < 0; ++i) {
        // Steps the upper half of the key and leaves the process part alone. With IPC_EXCL shmget
        // fails on a key in use, so the loop goes on until one is new or 64 were tried.
        key += 0x10000;
        id = ::shmget(key, kSharedMemorySize, IPC_CREAT | IPC_EXCL | 0666);
    }
    char text[16];
    std::snprintf(text, sizeof(text), "%08x\n", static_cast<unsigned>(key));
    // The file has the mode 0600 that the class itself gives it, so the segment's 0666 is what
    // gets refused.
    const int fd = ::open(Path("ipckelvanor9.0.5").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text, std::strlen(text)), ssize_t(std::strlen(text)));
    ::close(fd);
    ASSERT_GE(id, 0);
    unsigned char* privateMain = Main();
    MacSharedMemory memory(version.c_str());
    EXPECT_EQ(memory.shareMemoryHandle(), 0);
    EXPECT_EQ(memory.lastError(), EPERM);
    EXPECT_EQ(Main(), privateMain);
    ::shmctl(id, IPC_RMID, nullptr);
}

} // namespace
