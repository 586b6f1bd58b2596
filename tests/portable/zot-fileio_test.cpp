/*
 * Exercises file writing and reading against real disks, devices, pipes and killed processes.
 * Replacement goes through a temporary file beside the target that takes over its name at the end,
 * so many tests check three things: the outcome, the target's content and the names left in the
 * folder. The later tests follow a handle from opening through raw and buffered transfer to
 * whole-file helpers, sizes and times. Failures are compared as one string, the error kind, a bar
 * and the message, so that a changed kind or wording is noticed. Some cases run in another process
 * or as another user, and return their result as text.
 */
#include "zot-fileio.h"

#include <gtest/gtest.h>

#include "zot-fileio_test.h"
#include "support/FifoGuard.h"

#include <climits>
#include <csignal>
#include <sys/wait.h>
#include <sys/statvfs.h>

using namespace kvfiletest;

namespace {

// The inode tells whether a name still refers to the same file. The result is 0 when lstat fails,
// so a missing file does not match an existing one.
ino_t InodeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// ---- replacing a file -------------------------------------------------------

TEST(ZotAtomicFile, WritesNewAndReplacedFilesWithTheirModes)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    // Fixes the mask so that modes do not depend on the user's shell: a request for 0664 loses the
    // group write bit and gives 0644.
    ScopedUmask mask(022);
    // newFileMode matters just for a file that does not exist yet. The last row asks for 0666 and
    // still expects the 0604 that the old file had.
    struct Case {
        const char* name;
        bool exists;
        mode_t oldMode;
        uint32_t newFileMode;
        mode_t expectMode;
    };
    const Case cases[] = {
        {"new-default", false, 0, ZOT_NEW_FILE_MODE, 0600},
        {"new-0664-less-umask", false, 0, 0664, 0644},
        {"existing-keeps-0640", true, 0640, ZOT_NEW_FILE_MODE, 0640},
        {"existing-keeps-0604", true, 0604, 0666, 0604},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.P(c.name);
        ino_t oldInode = 0;
        if (c.exists) {
            // The old content is shorter than the 70000 new bytes but has a mode and an inode of
            // its own, which are the two things compared after the write.
            WriteBytes(path, "old content that is longer than the new", c.oldMode);
            oldInode = InodeOf(path);
        }
        const std::string data = Pattern(70000, 3);
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(XwWriteFileAtomic(dir.WP(c.name), data.data(), data.size(), c.newFileMode, err, text)) << U8(text);
        EXPECT_EQ(ReadBytes(path), data);
        EXPECT_EQ(ModeOf(path), c.expectMode);
        if (c.exists) {
            // The old file still exists while the temporary is being written, so the two cannot
            // share an inode. An equal number would mean that the old file was opened and
            // overwritten.
            EXPECT_NE(InodeOf(path), oldInode) << "the file must be replaced, not rewritten in place";
        }
    }
    std::vector<std::string> expected;
    for (const Case& c : cases)
        expected.push_back(c.name);
    // The comparison is exact and in order, so the case names are sorted first. A leftover
    // temporary would appear as an extra name.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListNames(dir.Path()), expected) << "no temporary file may be left behind";
}

TEST(ZotAtomicFile, FailedReplacementLeavesTheOldFile)
{
    // A write that fails after a given number of bytes, through the
    // process's file-size limit, at the start, in the middle and at the end.
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    struct Case {
        rlim_t limit;
        size_t size;
    };
    // Each size is above its limit, so every row must fail: 1 byte against 0, then partway
    // through, then with 100001 against 100000, where just the last byte is too much.
    const Case cases[] = {{0, 1}, {4096, 5000}, {65536, 200000}, {100000, 100001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << " size " << c.size);
        WriteBytes(dir.P("target"), "the old content");
        // The limit belongs to the process, so the write runs inside the helper and reports back
        // as text: "0" for failure, then the kind and the message.
        const std::string result = RunWithFileSizeLimit(c.limit, [&] {
            const std::string data = Pattern(c.size);
            ZotTermErr err;
            CStringW text;
            const bool ok =
                XwWriteFileAtomic(dir.WP("target"), data.data(), data.size(), ZOT_NEW_FILE_MODE, err, text);
            return std::to_string(ok) + "|" + Failure(err, text);
        });
        EXPECT_EQ(result, "0|6|cannot write file " + dir.P("target") + ": " + SysText(EFBIG));
        // The old content must survive whole, since the target's name is not touched until the new
        // content has been written.
        EXPECT_EQ(ReadBytes(dir.P("target")), "the old content");
        EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"target"});
    }
}

TEST(ZotAtomicFile, FullDiskLeavesTheOldFileAndNoTemporary)
{
    KV_REQUIRE_TMPFS(fs, "16k");
    WriteBytes(fs.P("settings"), "old settings");
    // 64 KiB cannot fit on a 16 KiB disk, so the failure comes during the write and not at
    // opening. It has the kind 10, unlike the 6 of the file-size limit.
    const std::string data = Pattern(64 * 1024);
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(XwWriteFileFromBlob(fs.WP("settings"), reinterpret_cast<const uint8_t*>(data.data()),
                                     uint32_t(data.size()), err, text));
    EXPECT_EQ(Failure(err, text), "10|cannot write file " + fs.P("settings") + ": " + SysText(ENOSPC));
    EXPECT_EQ(ReadBytes(fs.P("settings")), "old settings");
    // The half-written temporary must go, or it would keep a full disk full.
    EXPECT_EQ(ListNames(fs.Path()), std::vector<std::string>{"settings"});
}

TEST(ZotAtomicFile, RefusesFoldersAndMissingFolders)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_EQ(mkdir(dir.P("folder").c_str(), 0755), 0);
    struct Case {
        std::string path;
        std::string expected;
    };
    // A folder as the target is refused at opening, with or without a trailing slash, and the
    // message repeats the path as it was given. A missing parent has its own kind, 17, so callers
    // can tell it from the general 6.
    const Case cases[] = {
        {dir.P("folder"), "6|Cannot open file '" + dir.P("folder") + "' for write: " + SysText(EISDIR)},
        {dir.P("folder/"), "6|Cannot open file '" + dir.P("folder/") + "' for write: " + SysText(EISDIR)},
        {dir.P("missing/file"),
         "17|Cannot open file '" + dir.P("missing/file") + "' for write: " + SysText(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(XwWriteFileFromString(W(c.path), "x", err, text));
        EXPECT_EQ(Failure(err, text), c.expected);
    }
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"folder"});
    // Also looks inside the folder, since a path ending in a slash could lead to a temporary being
    // made there.
    EXPECT_TRUE(ListNames(dir.P("folder")).empty());
}

TEST(ZotAtomicFile, ReplacesALinkInsteadOfWritingThroughIt)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("elsewhere"), "not to be touched");
    ASSERT_EQ(symlink(dir.P("elsewhere").c_str(), dir.P("link").c_str()), 0);
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(XwWriteFileFromString(dir.WP("link"), "new", err, text)) << U8(text);
    // lstat looks at the name itself: it must now be a regular file, where stat would have
    // followed a link that was still there.
    struct stat st;
    ASSERT_EQ(lstat(dir.P("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadBytes(dir.P("link")), "new");
    EXPECT_EQ(ReadBytes(dir.P("elsewhere")), "not to be touched");
}

TEST(ZotAtomicFile, WritesDevicesInPlace)
{
    // Renaming over a device would remove it; it is written directly.
    struct Case {
        const char* path;
        bool ok;
        std::string failure;
    };
    // A successful write leaves kind 0 and no text, hence "0|". /dev/full accepts the opening and
    // refuses the data, which tests the error path of the direct write.
    const Case cases[] = {
        {"/dev/null", true, "0|"},
        {"/dev/full", false, "10|cannot write file /dev/full: " + SysText(ENOSPC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ZotTermErr err;
        CStringW text;
        EXPECT_EQ(XwWriteFileFromString(W(c.path), "some bytes", err, text), c.ok);
        EXPECT_EQ(Failure(err, text), c.failure);
        struct stat st;
        ASSERT_EQ(lstat(c.path, &st), 0);
        // Still a character device, so no regular file has taken its name.
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

TEST(ZotAtomicFile, PipeWithoutReaderFailsAtOnce)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_EQ(mkfifo(dir.P("fifo").c_str(), 0644), 0);
    ZotTermErr err;
    CStringW text;
    // A plain opening of a pipe for writing waits until a reader comes, which here would hang the
    // test. ENXIO is what a non-blocking opening returns when there is none.
    EXPECT_FALSE(XwWriteFileFromString(dir.WP("fifo"), "x", err, text));
    EXPECT_EQ(Failure(err, text), "6|Cannot open file '" + dir.P("fifo") + "' for write: " + SysText(ENXIO));
    struct stat st;
    ASSERT_EQ(lstat(dir.P("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(ZotAtomicFile, AbandonedWriteLeavesTheTargetAlone)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("target"), "old");
    {
        // The inner block ends the object's life without the replacement being completed, so its
        // destructor has to remove the temporary.
        CZotAtomicFile file;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(file.Create(dir.WP("target"), ZOT_NEW_FILE_MODE, err, text));
        ASSERT_TRUE(file.Write("new content", 11, err, text));
        // Two names, the target and the temporary, prove that the new content was on disk at this
        // point and that the later check for one name means something.
        EXPECT_EQ(ListNames(dir.Path()).size(), 2u);
    }
    EXPECT_EQ(ReadBytes(dir.P("target")), "old");
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"target"});
}

namespace {

/** A child that starts replacing path, tells us once its temporary holds
 *  size bytes, and then waits to be killed. */
pid_t StartStalledWriter(const std::string& path, size_t size)
{
    // The pipe carries one byte, so the parent goes on when the temporary is known to be written
    // and does not have to guess with a delay.
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        CZotAtomicFile file;
        ZotTermErr err;
        CStringW text;
        const std::string content = Pattern(size);
        const char ready = file.Create(W(path), ZOT_NEW_FILE_MODE, err, text) &&
                                   file.Write(content.data(), content.size(), err, text)
                               ? 'r'
                               : 'x';
        (void)!write(fds[1], &ready, 1);
        // The child must not leave this function: returning would run the destructor, which
        // removes the temporary, and would carry on with the test in a second process.
        for (;;)
            pause();
    }
    // The parent closes its copy of the writing end. If the child dies before it writes, read()
    // then sees the end of the pipe and returns 0 instead of waiting forever.
    close(fds[1]);
    char ready = 0;
    const bool ok = pid > 0 && read(fds[0], &ready, 1) == 1 && ready == 'r';
    close(fds[0]);
    // A child that reported 'x' or nothing is ended and reaped here, so callers receive either a
    // waiting process that they must end themselves or -1.
    if (!ok && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// SIGKILL gives the writer no chance to clean up. Waiting for it matters as well: until it is
// reaped, its process id still exists, and a check by id could take the dead writer for a running
// one.
void Kill(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

/** The names in folder that begin with prefix. */
std::vector<std::string> NamesStarting(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& name : ListNames(folder)) {
        // rfind with a start position of 0 can match at the very beginning and nowhere else, so
        // this is a prefix test that does not search the whole name.
        if (name.rfind(prefix, 0) == 0)
            out.push_back(name);
    }
    return out;
}

} // namespace

// A writer killed before its rename cannot remove its temporary; the next
// write of the same target does, and never touches the temporary of a writer
// that still runs, nor those of other targets.
TEST(ZotAtomicFile, NextWriteRemovesTemporariesOfKilledWriters)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("target"), "old");
    WriteBytes(dir.P("other"), "old");
    // Three writers are started while all are alive: one to be killed, one for another target to
    // be killed, and one that keeps running with the same target as the first.
    const pid_t killed = StartStalledWriter(dir.P("target"), 1 << 20);
    const pid_t killedOther = StartStalledWriter(dir.P("other"), 10);
    const pid_t running = StartStalledWriter(dir.P("target"), 10);
    ASSERT_GT(killed, 0);
    ASSERT_GT(killedOther, 0);
    ASSERT_GT(running, 0);
    Kill(killed);
    Kill(killedOther);

    // A temporary's name starts with a dot, the target's name and the writer's process id. For a
    // writer with id 47 the prefix is ".target.47."; the closing dot keeps it from matching id
    // 471.
    const std::string killedPrefix = ".target." + std::to_string(killed) + ".";
    const std::string runningPrefix = ".target." + std::to_string(running) + ".";
    ASSERT_EQ(NamesStarting(dir.Path(), killedPrefix).size(), 1u);
    ASSERT_EQ(NamesStarting(dir.Path(), runningPrefix).size(), 1u);
    // Something that only looks like a temporary of a dead writer, but is a
    // folder, stays too.
    ASSERT_EQ(mkdir(dir.P(killedPrefix + "0123456789ab.tmp").c_str(), 0700), 0);

    // This process's own writer, still open, is alive as well.
    CZotAtomicFile mine;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(mine.Create(dir.WP("target"), ZOT_NEW_FILE_MODE, err, text)) << Failure(err, text);
    const std::string minePrefix = ".target." + std::to_string(getpid()) + ".";
    ASSERT_EQ(NamesStarting(dir.Path(), minePrefix).size(), 1u);

    ASSERT_TRUE(XwWriteFileAtomic(dir.WP("target"), "new", 3, ZOT_NEW_FILE_MODE, err, text)) << Failure(err, text);
    EXPECT_EQ(ReadBytes(dir.P("target")), "new");
    // The dead writer's file is gone, while the folder with a matching name remains, as the list
    // holds exactly that one entry.
    EXPECT_EQ(NamesStarting(dir.Path(), killedPrefix),
              std::vector<std::string>{killedPrefix + "0123456789ab.tmp"}); // only the folder
    EXPECT_EQ(NamesStarting(dir.Path(), runningPrefix).size(), 1u);
    EXPECT_EQ(NamesStarting(dir.Path(), minePrefix).size(), 1u);
    // The writer for "other" is dead as well, but its temporary waits for a write of its own
    // target.
    EXPECT_EQ(NamesStarting(dir.Path(), ".other.").size(), 1u);
    // Drops this process's temporary now. The last count depends on it, because it also starts
    // with ".target.".
    mine.Abort();

    // Once the other writer has gone too, its temporary goes with the next write.
    Kill(running);
    ASSERT_TRUE(XwWriteFileAtomic(dir.WP("target"), "newer", 5, ZOT_NEW_FILE_MODE, err, text)) << Failure(err, text);
    EXPECT_EQ(ReadBytes(dir.P("target")), "newer");
    EXPECT_TRUE(NamesStarting(dir.Path(), runningPrefix).empty());
    // The one name left is the folder made above; the temporaries of the killed, the running and
    // this process's writers are gone.
    EXPECT_EQ(NamesStarting(dir.Path(), ".target.").size(), 1u);
}

// The folder is read whole only now and then (so that filling a folder file
// by file stays linear): a temporary that a writer made and left after the
// last reading still goes within as many writes as the folder has entries.
TEST(ZotAtomicFile, TemporaryLeftSinceTheLastReadingGoesWithLaterWrites)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    // Gives the folder enough entries that the number of writes allowed below is well above one.
    for (int i = 0; i < 20; ++i)
        WriteBytes(dir.P("item" + std::to_string(i)), "old");
    ZotTermErr err;
    CStringW text;
    // Has this process read the folder before the stalled writer exists, so the new temporary is
    // one that the earlier reading could not have seen.
    ASSERT_TRUE(XwWriteFileAtomic(dir.WP("target"), "1", 1, ZOT_NEW_FILE_MODE, err, text)) << Failure(err, text);

    const pid_t killed = StartStalledWriter(dir.P("target"), 10);
    ASSERT_GT(killed, 0);
    Kill(killed);
    const std::string killedPrefix = ".target." + std::to_string(killed) + ".";
    ASSERT_EQ(NamesStarting(dir.Path(), killedPrefix).size(), 1u);

    // Twenty items, the target and the temporary make 22 names, and with the two dot entries 24,
    // which is the most writes that the loop makes. It stops as soon as the temporary is gone.
    const size_t entries = ListNames(dir.Path()).size() + 2; // with "." and ".."
    for (size_t i = 0; i < entries && !NamesStarting(dir.Path(), killedPrefix).empty(); ++i)
        ASSERT_TRUE(XwWriteFileAtomic(dir.WP("target"), "2", 1, ZOT_NEW_FILE_MODE, err, text)) << Failure(err, text);
    EXPECT_TRUE(NamesStarting(dir.Path(), killedPrefix).empty());
    EXPECT_EQ(ReadBytes(dir.P("target")), "2");
}

TEST(ZotAtomicFile, LockedFolderIsAccessDeniedAndKeepsTheFile)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.P("locked").c_str(), 0755), 0);
    // The file itself may be written by anyone, yet the write must fail: replacing needs a new
    // name in the folder, and a folder with mode 0555 does not allow that.
    WriteBytes(dir.P("locked/file"), "old", 0666);
    ASSERT_EQ(chmod(dir.P("locked").c_str(), 0555), 0);
    const std::string result = RunUnprivileged([&] {
        ZotTermErr err;
        CStringW text;
        const bool ok = XwWriteFileFromString(dir.WP("locked/file"), "new", err, text);
        return std::to_string(ok) + "|" + Failure(err, text);
    });
    EXPECT_EQ(result, "0|7|Cannot open file '" + dir.P("locked/file") + "' for write: " + SysText(EACCES));
    EXPECT_EQ(ReadBytes(dir.P("locked/file")), "old");
    // Gives the write right back, since a user without special rights could not empty the folder
    // during cleanup.
    chmod(dir.P("locked").c_str(), 0755);
}

// ---- opening and raw transfer -----------------------------------------------

TEST(ZotFileIo, OpenFailuresCarryKindAndPath)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_EQ(mkdir(dir.P("folder").c_str(), 0755), 0);
    const std::string accent = dir.P("caf\xC3\xA9/x"); // a UTF-8 path in the narrow form
    struct Case {
        std::string path;
        bool forWrite;
        std::string expected;
    };
    // Each row has a kind and a message naming the path and the direction. The accented path must
    // come back byte for byte after its trip through the wide form.
    const Case cases[] = {
        {dir.P("missing"), false, "17|Cannot open file '" + dir.P("missing") + "' for read: " + SysText(ENOENT)},
        {dir.P("missing/x"), true, "17|Cannot open file '" + dir.P("missing/x") + "' for write: " + SysText(ENOENT)},
        {dir.P("folder"), true, "6|Cannot open file '" + dir.P("folder") + "' for write: " + SysText(EISDIR)},
        {accent, true, "17|Cannot open file '" + accent + "' for write: " + SysText(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CZotHandle handle;
        ZotTermErr err;
        CStringW text;
        // The attribute word 0x800001A4 is mode 0644 with the bit that marks a Unix mode. It
        // matters for files that the call creates, and none is created here.
        const bool ok = c.forWrite ? XwOpenLocalFileForWrite(W(c.path), false, 0x800001A4, handle, err, text)
                                   : XwOpenLocalFileForRead(W(c.path), handle, err, text);
        EXPECT_FALSE(ok);
        // A failed opening must not leave a usable handle behind, as later calls would then work
        // on it.
        EXPECT_FALSE(handle.IsValid());
        EXPECT_EQ(Failure(err, text), c.expected);
    }
}

TEST(ZotFileIo, OpenForWriteTruncatesOrAppends)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ScopedUmask mask(022);
    struct Case {
        bool exists;
        bool append;
        const char* expected;
    };
    // Append matters when the file exists: "old+" becomes "old+new" with it and "new" without it.
    // A missing file is created either way.
    const Case cases[] = {{false, false, "new"}, {false, true, "new"}, {true, false, "new"}, {true, true, "old+new"}};
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "exists " << c.exists << " append " << c.append);
        const std::string name = "f" + std::to_string(i++);
        if (c.exists)
            WriteBytes(dir.P(name), "old+", 0640);
        CZotHandle handle;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(XwOpenLocalFileForWrite(dir.WP(name), c.append, 0x800001A4, handle, err, text)) << U8(text);
        EXPECT_EQ(handle.GetPath(), dir.WP(name));
        ASSERT_TRUE(XwWriteLocalFile(handle, CStringA("new"), err, text)) << U8(text);
        // Closed before reading back, so the check sees the file as a later reader would.
        handle.Close();
        EXPECT_EQ(ReadBytes(dir.P(name)), c.expected);
        // An existing file keeps its 0640 and the requested 0644 is for new files. The mask of 022
        // takes nothing from 0644.
        EXPECT_EQ(ModeOf(dir.P(name)), c.exists ? 0640 : 0644);
    }
}

TEST(ZotFileIo, PermissionDeniedAfterOneRetry)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    // Mode 0 stops reading and 0444 stops writing, but root passes both, so the openings run as
    // another user.
    WriteBytes(dir.P("private"), "secret", 0);
    WriteBytes(dir.P("readonly"), "keep", 0444);
    // Both results travel in one string, separated by a newline, because the helper hands back a
    // single text.
    const std::string result = RunUnprivileged([&] {
        std::string out;
        CZotHandle handle;
        ZotTermErr err;
        CStringW text;
        XwOpenLocalFileForRead(dir.WP("private"), handle, err, text);
        out += Failure(err, text) + "\n";
        XwOpenLocalFileForWrite(dir.WP("readonly"), true, 0x800001A4, handle, err, text);
        out += Failure(err, text);
        return out;
    });
    EXPECT_EQ(result, "7|Cannot open file '" + dir.P("private") + "' for read: " + SysText(EACCES) + "\n" +
                          "7|Cannot open file '" + dir.P("readonly") + "' for write: " + SysText(EACCES));
    EXPECT_EQ(ReadBytes(dir.P("readonly")), "keep");
}

TEST(ZotFileIo, RawReadAndWriteFailures)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("file"), "abc");
    ZotTermErr err;
    CStringW text;
    uint8_t buffer[16];
    // Starts at a value that no read here can return, so the 0 after the failure must have been
    // written by the call.
    uint32_t got = 99;

    CZotHandle folder;
    // A folder can be opened for reading on this platform, so the error appears at the first read
    // and has the wording of a read error.
    ASSERT_TRUE(XwOpenLocalFileForRead(W(dir.Path()), folder, err, text));
    EXPECT_FALSE(XwReadLocalFile(folder, buffer, sizeof buffer, got, err, text));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(Failure(err, text), "6|Error reading file " + dir.Path() + ": " + SysText(EISDIR));

    CZotHandle file;
    ASSERT_TRUE(XwOpenLocalFileForRead(dir.WP("file"), file, err, text));
    EXPECT_TRUE(XwReadLocalFile(file, buffer, sizeof buffer, got, err, text));
    EXPECT_EQ(got, 3u);
    // The end of the file is a success with 0 bytes, not an error. Callers tell the end from a
    // failure by the returned value.
    EXPECT_TRUE(XwReadLocalFile(file, buffer, sizeof buffer, got, err, text));
    EXPECT_EQ(got, 0u);
    // The handle was opened for reading, so the system refuses the write with EBADF although the
    // handle is valid.
    EXPECT_FALSE(XwWriteLocalFile(file, CStringA("x"), err, text));
    EXPECT_EQ(Failure(err, text), "6|Cannot write local file '" + dir.P("file") + "': " + SysText(EBADF));

    CZotHandle full;
    ASSERT_TRUE(XwOpenLocalFileForWrite(u"/dev/full", false, 0x800001A4, full, err, text));
    EXPECT_FALSE(XwWriteLocalFile(full, CStringA("x"), err, text));
    EXPECT_EQ(Failure(err, text), "10|Cannot write local file '/dev/full': " + SysText(ENOSPC));
}

TEST(ZotFileIo, BufferedWritesOnAFillingDisk)
{
    // A block that no longer fits at all fails with the disk full; one that
    // fits in part is a short write of kind 6.
    for (uint32_t block : {8192u, 5000u}) {
        SCOPED_TRACE(block);
        KV_REQUIRE_TMPFS(fs, "16k");
        struct statvfs vfs;
        ASSERT_EQ(statvfs(fs.Path().c_str(), &vfs), 0);
        // Taken from the file system and not assumed to be 16384, because the size may be rounded
        // to whole pages.
        const uint64_t room = uint64_t(vfs.f_blocks) * vfs.f_frsize;
        // What the last block finds free. With room for 16384 bytes, blocks of 8192 leave 0, so
        // the third write fails outright; blocks of 5000 leave 1384 after three, so the fourth is
        // cut short and the message reads "5000 != 1384".
        const uint64_t rest = room % block;
        const std::string expected =
            rest == 0 ? "10|Cannot write local file '" + fs.P("log") + "': " + SysText(ENOSPC)
                      : "6|written less than requested for file " + fs.P("log") + ": " + std::to_string(block) +
                            " != " + std::to_string(rest);
        CZotHandle handle;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(XwOpenLocalFileForWrite(fs.WP("log"), false, 0x800001A4, handle, err, text));
        CZotBuffer buffer(block);
        // Buffered writing fills the block from this position, so it is set to 0 before the first
        // character.
        buffer.m_nPos = 0;
        bool ok = true;
        // The bound lies two blocks above the room, so a library that missed the failure ends the
        // loop and fails the check below.
        for (uint64_t written = 0; written < room + 2 * block && ok; ++written)
            ok = XwWriteCharToLocalFile(handle, buffer, uint8_t(written), err, text);
        EXPECT_FALSE(ok);
        EXPECT_EQ(Failure(err, text), expected);
    }
}

// ---- buffered reading -------------------------------------------------------

TEST(ZotFileIo, ReadsLinesWithEndOfFile)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    struct Case {
        std::string content;
        std::vector<std::string> lines; // then an empty line with eof, twice
    };
    // A line feed ends a line and carriage returns are dropped wherever they stand, so "b\rc"
    // reads as "bc" and a lone "\r" gives no line at all. A final line feed does not start
    // another, empty line.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"\n\n", {"", ""}},
        {"a\r\nb\rc\r\n\r\n", {"a", "bc", ""}},
        {"\r", {}},
        {std::string("nul\0byte\n", 9), {std::string("nul\0byte", 8)}},
    };
    // Blocks of 1 and 3 bytes force refills in the middle of lines and between "\r" and "\n",
    // while 8192 holds each text at once.
    for (uint32_t block : {1u, 3u, 8192u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "block " << block << " content '" << c.content << "'");
            WriteBytes(dir.P("text"), c.content);
            CZotHandle handle;
            ZotTermErr err;
            CStringW text;
            ASSERT_TRUE(XwOpenLocalFileForRead(dir.WP("text"), handle, err, text));
            CZotBuffer buffer(block);
            std::vector<std::string> got;
            CStringA line;
            bool eof = false;
            for (int guard = 0; guard < 10; ++guard) {
                // The starting capacity is 4, so the line of 8 bytes with a zero inside makes it
                // grow.
                ASSERT_TRUE(XwReadLineFromLocalFile(handle, buffer, line, 4, eof, err, text));
                // The end is reported by itself, after the last line: "a" without a line feed
                // first comes back with eof false, and the next call reports the end. A caller can
                // therefore skip the line whenever eof is true.
                if (eof)
                    break;
                // Built with its length, because a line may hold a zero byte that would otherwise
                // cut it.
                got.emplace_back(line.GetString(), size_t(line.GetLength()));
            }
            EXPECT_TRUE(eof);
            EXPECT_EQ(line.GetLength(), 0);
            EXPECT_EQ(got, c.lines);
            ASSERT_TRUE(XwReadLineFromLocalFile(handle, buffer, line, 4, eof, err, text));
            EXPECT_TRUE(eof);
        }
    }
}

TEST(ZotFileIo, LongLinesAreCutAtTheLargestCapacity)
{
    // From 1000 the capacity doubles up to 512000 (the next doubling would
    // pass 1000000); the rest of a longer line is dropped.
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string longLine = Pattern(600000);
    std::string clean = longLine;
    // Line ends inside the pattern are replaced, so the 600000 bytes form one line.
    std::replace(clean.begin(), clean.end(), '\n', 'n');
    std::replace(clean.begin(), clean.end(), '\r', 'r');
    const std::string shortLine(1500, 's');
    WriteBytes(dir.P("text"), clean + "\n" + shortLine + "\nend");
    CZotHandle handle;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(XwOpenLocalFileForRead(dir.WP("text"), handle, err, text));
    CZotBuffer buffer(8192);
    CStringA line;
    bool eof = true;
    ASSERT_TRUE(XwReadLineFromLocalFile(handle, buffer, line, 1000, eof, err, text));
    EXPECT_FALSE(eof);
    // 1000 doubled nine times is 512000. The remaining 88000 bytes are read and thrown away.
    ASSERT_EQ(line.GetLength(), 512000);
    EXPECT_EQ(std::string(line.GetString(), 512000), clean.substr(0, 512000));
    // The next call must start at the following line and not in the dropped rest. Its 1500
    // characters need one doubling, to 2000.
    ASSERT_TRUE(XwReadLineFromLocalFile(handle, buffer, line, 1000, eof, err, text));
    EXPECT_EQ(std::string(line.GetString()), shortLine);
    ASSERT_TRUE(XwReadLineFromLocalFile(handle, buffer, line, 1000, eof, err, text));
    EXPECT_EQ(std::string(line.GetString()), "end");
    EXPECT_FALSE(eof);
}

TEST(ZotFileIo, CharactersPushBackAndStickyEnd)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("f"), "ab");
    CZotHandle handle;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(XwOpenLocalFileForRead(dir.WP("f"), handle, err, text));
    CZotBuffer buffer(8192);
    uint8_t ch = 0;
    bool eof = true;
    ASSERT_TRUE(XwReadCharFromLocalFile(handle, buffer, ch, eof, err, text));
    EXPECT_EQ(ch, 'a');
    EXPECT_FALSE(eof);
    // A character put back comes out before the buffered ones, once: after 'z' the reading goes on
    // with 'b', so nothing is lost.
    buffer.m_nPushBack = 'z';
    ASSERT_TRUE(XwReadCharFromLocalFile(handle, buffer, ch, eof, err, text));
    EXPECT_EQ(ch, 'z');
    ASSERT_TRUE(XwReadCharFromLocalFile(handle, buffer, ch, eof, err, text));
    EXPECT_EQ(ch, 'b');
    ASSERT_TRUE(XwReadCharFromLocalFile(handle, buffer, ch, eof, err, text));
    EXPECT_TRUE(eof);
    // Once the end is seen the file is not read again, even when it grows.
    const int fd = open(dir.P("f").c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(write(fd, "c", 1), 1);
    close(fd);
    // The added 'c' is on disk, but the buffer remembers that the end was seen. A caller that
    // wants to follow a growing file cannot go on with the same buffer.
    ASSERT_TRUE(XwReadCharFromLocalFile(handle, buffer, ch, eof, err, text));
    EXPECT_TRUE(eof);
}

TEST(ZotFileIo, BufferedWritesWaitForAFullBlockOrFlush)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    CZotHandle handle;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(XwOpenLocalFileForWrite(dir.WP("f"), false, 0x800001A4, handle, err, text));
    CZotBuffer buffer(4);
    buffer.m_nPos = 0;
    // Ten characters with blocks of 4 give two full writes, leaving "89" in memory. Closing the
    // handle without a flush would leave them out of the file.
    for (char c : std::string("0123456789"))
        ASSERT_TRUE(XwWriteCharToLocalFile(handle, buffer, uint8_t(c), err, text));
    EXPECT_EQ(ReadBytes(dir.P("f")), "01234567");
    ASSERT_TRUE(XwFlushLocalWriteFile(handle, buffer, err, text));
    // The flush resets the position, so the same buffer can take more characters without writing
    // these two again.
    EXPECT_EQ(buffer.m_nPos, 0u);
    EXPECT_EQ(ReadBytes(dir.P("f")), "0123456789");
}

// ---- whole files ------------------------------------------------------------

TEST(ZotFileIo, ReadFileIntoStringHonoursTheMaximum)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    struct Case {
        size_t size;
        int maxBytes;
        size_t expected;
    };
    // The maximum cuts the content without an error: 10 bytes with a maximum of 5 give the first
    // 5. Zero and negative maxima give an empty result and still succeed, so a caller cannot tell
    // from the return value that the file was longer.
    const Case cases[] = {{0, 100, 0},     {10, 5, 5},       {10, 10, 10},      {10, 0, 0},
                          {10, -3, 0},     {70000, 65536, 65536}, {300000, INT_MAX, 300000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " max " << c.maxBytes);
        const std::string content = Pattern(c.size, unsigned(c.size));
        WriteBytes(dir.P("f"), content);
        // Old content in the result must be replaced, also when the new content is empty.
        CStringA data("previous");
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(XwReadFileIntoString(dir.WP("f"), c.maxBytes, data, err, text)) << U8(text);
        EXPECT_EQ(std::string(data.GetString(), size_t(data.GetLength())), content.substr(0, c.expected));
    }
}

TEST(ZotFileIo, ReadFileIntoStringOfFilesWithoutASize)
{
    // /proc files report size 0 and come in pieces; all of it must arrive.
    const std::string expected = ReadBytes("/proc/self/maps").substr(0, 20);
    CStringA data;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(XwReadFileIntoString(u"/proc/self/cmdline", 1 << 20, data, err, text)) << U8(text);
    EXPECT_GT(data.GetLength(), 0);
    ASSERT_TRUE(XwReadFileIntoString(u"/proc/self/maps", 1 << 24, data, err, text)) << U8(text);
    EXPECT_GT(data.GetLength(), 4096) << "a short read must not pass for the whole file";
    EXPECT_EQ(std::string(data.GetString(), 20), expected);
}

TEST(ZotFileIo, ReadFileIntoStringFailures)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    struct Case {
        std::string path;
        std::string expected;
    };
    // A missing file fails at opening and a folder at the first read, which is why just the second
    // message has "cannot read file: " in front.
    const Case cases[] = {
        {dir.P("missing"), "17|Cannot open file '" + dir.P("missing") + "' for read: " + SysText(ENOENT)},
        {dir.Path(), "6|cannot read file: Error reading file " + dir.Path() + ": " + SysText(EISDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CStringA data;
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(XwReadFileIntoString(W(c.path), 100, data, err, text));
        EXPECT_EQ(Failure(err, text), c.expected);
    }
}

TEST(ZotFileIo, ReadWholeFileTakesOnlyARegularFileUpToItsCap)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("small"), Pattern(1000, 3));
    WriteBytes(dir.P("at-cap"), Pattern(4096, 4));
    WriteBytes(dir.P("past-cap"), Pattern(4097, 5));
    // A huge file is refused by its size, before a byte is read.
    WriteBytes(dir.P("huge"), "");
    // Sets a size of 2 to the power of 40 without writing data, so the file is sparse and takes
    // almost no disk space.
    ASSERT_EQ(truncate(dir.P("huge").c_str(), off_t(1) << 40), 0);
    ASSERT_EQ(mkfifo(dir.P("fifo").c_str(), 0600), 0);
    // Links are followed before the kind is checked, so this one is judged as the device that it
    // leads to. Reading that device would never reach an end.
    ASSERT_EQ(symlink("/dev/zero", dir.P("zero").c_str()), 0);
    struct Case {
        const char* name;
        bool ok;
        bool tooLarge;
        std::string expected; // the content, or the failure
    };
    const std::string cap = " holds more than 4096 bytes";
    // The cap itself is allowed: 4096 bytes pass and 4097 fail. Going over the cap is an error
    // here, unlike the silent cut of XwReadFileIntoString, and the flag sets it apart from other
    // errors of kind 6.
    const Case cases[] = {
        {"small", true, false, Pattern(1000, 3)},
        {"at-cap", true, false, Pattern(4096, 4)},
        {"past-cap", false, true, "6|file " + dir.P("past-cap") + cap},
        {"huge", false, true, "6|file " + dir.P("huge") + cap},
        {"missing", false, false, "17|Cannot open file '" + dir.P("missing") + "' for read: " + SysText(ENOENT)},
        {"fifo", false, false, "6|Cannot open file '" + dir.P("fifo") + "' for read: not a regular file"},
        {"zero", false, false, "6|Cannot open file '" + dir.P("zero") + "' for read: not a regular file"},
        {".", false, false, "6|Cannot open file '" + dir.P(".") + "' for read: not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZOT::CZotArray<uint8_t> bytes;
        // Starts as the opposite of the expected value, so the call has to set the flag in each
        // case, also on success.
        bool tooLarge = !c.tooLarge;
        ZotTermErr err;
        CStringW text;
        const bool ok = kvtest::ReadWithoutWaitingOnFifo(dir.P(c.name), [&] {
            return XwReadWholeFile(dir.WP(c.name), false, 4096, bytes, tooLarge, err, text);
        });
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(tooLarge, c.tooLarge);
        if (c.ok) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetCount()), c.expected);
        } else {
            EXPECT_EQ(Failure(err, text), c.expected);
            // No partial content is handed out with a failure.
            EXPECT_EQ(bytes.GetCount(), 0u);
        }
    }
}

TEST(ZotFileIo, ReadFileIntoByteArray)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    // Covers an empty file, the smallest content and one of 100000 bytes.
    for (size_t size : {size_t(0), size_t(1), size_t(100000)}) {
        SCOPED_TRACE(size);
        const std::string content = Pattern(size, 7);
        WriteBytes(dir.P("f"), content);
        ZOT::CZotArray<uint8_t> bytes;
        CStringW text;
        ASSERT_TRUE(XwReadFileIntoByteArray(dir.WP("f"), bytes, text)) << U8(text);
        ASSERT_EQ(bytes.GetCount(), size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), size), content);
    }
    ZOT::CZotArray<uint8_t> bytes;
    CStringW text;
    EXPECT_FALSE(XwReadFileIntoByteArray(dir.WP("missing"), bytes, text));
    EXPECT_FALSE(text.IsEmpty());
}

TEST(ZotFileIo, AddToFileAppendsAndCreatesPrivately)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ScopedUmask mask(022);
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(XwAddToFileFromString(dir.WP("f"), "one", err, text)) << U8(text);
    ASSERT_TRUE(XwAddToFileFromString(dir.WP("f"), "+two", err, text)) << U8(text);
    EXPECT_EQ(ReadBytes(dir.P("f")), "one+two");
    // With the mask at 022 an ordinary creation mode of 0666 would give 0644, so 0600 shows that
    // the call itself asks for a private file.
    EXPECT_EQ(ModeOf(dir.P("f")), mode_t(0600));
    EXPECT_FALSE(XwAddToFileFromString(u"/dev/full", "x", err, text));
    EXPECT_EQ(err.m_kind, ZotErrStorageFull);
}

// ---- sizes and times --------------------------------------------------------

TEST(ZotFileIo, SizesAndTimes)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("f"), Pattern(12345));
    ASSERT_EQ(symlink("f", dir.P("link").c_str()), 0);
    // Access time first, modification time second; they differ so that a mix-up fails the check on
    // the handle's time.
    const struct timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.P("f").c_str(), times, 0), 0);

    struct Case {
        const char* name;
        int64_t size;
    };
    // The link's target text is "f", one byte long, so the result of 1 and not 12345 shows that
    // the path form does not follow links.
    const Case cases[] = {{"f", 12345}, {"link", 1}}; // a link's own size: its target text
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t size = -1;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(XwGetFileSize(dir.WP(c.name), size, err, text));
        EXPECT_EQ(size, c.size);
    }
    int64_t size = -1;
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(XwGetFileSize(dir.WP("missing"), size, err, text));
    // The path form sets the size to 0 on failure, replacing the -1 put there before.
    EXPECT_EQ(size, 0);
    EXPECT_EQ(Failure(err, text), "17|cannot lstat file " + dir.P("missing") + ": " + SysText(ENOENT));

    CZotHandle handle;
    ASSERT_TRUE(XwOpenLocalFileForRead(dir.WP("f"), handle, err, text));
    ASSERT_TRUE(XwGetFileSizeByHandle(handle, size, err, text));
    EXPECT_EQ(size, 12345);
    uint32_t time = 0;
    ASSERT_TRUE(XwGetFileModTimeByHandle(handle, time, err, text));
    EXPECT_EQ(time, 1234567890u);

    // A handle that was never opened fails with EBADF, and the message has no path to name.
    CZotHandle none;
    size = 77;
    time = 77;
    EXPECT_FALSE(XwGetFileSizeByHandle(none, size, err, text));
    // On failure the size by handle keeps the caller's old value, while the time by handle is set
    // to 0. A caller must check the returned value before using the size.
    EXPECT_EQ(size, 77);
    EXPECT_EQ(Failure(err, text), "6|cannot fstat file by handle: " + SysText(EBADF));
    EXPECT_FALSE(XwGetFileModTimeByHandle(none, time, err, text));
    EXPECT_EQ(time, 0u);
}
