#include "zot-fileops.h"

#include <gtest/gtest.h>

#include "zot-fileio_test.h"
#include "zot-process.h"

#include <set>
#include <thread>

using namespace kvfiletest;

namespace {

// Records every report and stops at the block asked for (0: never).
class RecordingProgress : public ICopyProgress
{
public:
    explicit RecordingProgress(int stopAt = 0) : m_stopAt(stopAt) {}
    bool cbCopyProgress(bool final, int64_t bytes, ZotTermErr& err, CStringW& errText) override
    {
        m_finals.push_back(final);
        m_totals.push_back(bytes);
        if (int(m_totals.size()) == m_stopAt) {
            err = ZotErrStopped;
            errText = u"stopped by the user";
            return false;
        }
        return true;
    }
    std::vector<bool> m_finals;
    std::vector<int64_t> m_totals;

private:
    int m_stopAt;
};

std::string Summary(bool ok, const ZotTermErr& err, const CStringW& text)
{
    return std::to_string(ok) + "|" + Failure(err, text);
}

} // namespace

// ---- copy -------------------------------------------------------------------

TEST(ZotFileOps, CopyReportsEveryBlock)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const size_t sizes[] = {0, 1, 32767, 32768, 32769, 100000};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string content = Pattern(size, unsigned(size));
        WriteBytes(dir.P("from"), content);
        RecordingProgress progress;
        int64_t copied = -1;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(XwCopyFile(dir.WP("from"), dir.WP("to"), false, &progress, copied, err, text)) << U8(text);
        EXPECT_EQ(copied, int64_t(size));
        EXPECT_EQ(ReadBytes(dir.P("to")), content);
        std::vector<int64_t> totals;
        for (size_t done = 32768; done < size + 32768; done += 32768)
            totals.push_back(int64_t(std::min(done, size)));
        EXPECT_EQ(progress.m_totals, totals);
        EXPECT_EQ(progress.m_finals, std::vector<bool>(totals.size(), false));
        int64_t again = -1;
        ASSERT_TRUE(XwCopyFile(dir.WP("from"), dir.WP("to2"), true, nullptr, again, err, text));
        EXPECT_EQ(again, int64_t(size));
    }
    EXPECT_EQ(ListNames(dir.Path()), (std::vector<std::string>{"from", "to", "to2"}));
}

TEST(ZotFileOps, CopyPermissions)
{
    // A new copy is never more open than its source; an existing destination
    // keeps its mode.
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ScopedUmask mask(022);
    struct Case {
        mode_t source;
        mode_t existing; // 0: no destination yet
        mode_t expected;
    };
    const Case cases[] = {{0644, 0, 0644}, {0600, 0, 0600}, {0666, 0, 0644}, {0755, 0, 0644}, {0600, 0640, 0640}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.source << " onto " << c.existing);
        unlink(dir.P("to").c_str());
        WriteBytes(dir.P("from"), "data", c.source);
        if (c.existing)
            WriteBytes(dir.P("to"), "old", c.existing);
        int64_t copied = 0;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(XwCopyFile(dir.WP("from"), dir.WP("to"), false, nullptr, copied, err, text)) << U8(text);
        EXPECT_EQ(ModeOf(dir.P("to")), c.expected);
        EXPECT_EQ(ReadBytes(dir.P("to")), "data");
    }
}

TEST(ZotFileOps, StoppedCopyLeavesTheOldDestination)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("from"), Pattern(100000));
    struct Case {
        bool existing;
        int stopAt;
        int64_t copied;
    };
    const Case cases[] = {{false, 1, 32768}, {true, 1, 32768}, {true, 3, 98304}, {false, 4, 100000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "existing " << c.existing << " stop at " << c.stopAt);
        unlink(dir.P("to").c_str());
        if (c.existing)
            WriteBytes(dir.P("to"), "old destination");
        RecordingProgress progress(c.stopAt);
        int64_t copied = 0;
        ZotTermErr err;
        CStringW text;
        const bool ok = XwCopyFile(dir.WP("from"), dir.WP("to"), false, &progress, copied, err, text);
        EXPECT_EQ(Summary(ok, err, text), "0|13|stopped by the user");
        EXPECT_EQ(copied, c.copied);
        EXPECT_EQ(int(progress.m_totals.size()), c.stopAt);
        EXPECT_EQ(ReadBytes(dir.P("to")), c.existing ? "old destination" : "<missing>");
        EXPECT_EQ(ListNames(dir.Path()).size(), c.existing ? 2u : 1u) << "the partial copy must be gone";
    }
}

TEST(ZotFileOps, CopyFailures)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("file"), "content");
    ASSERT_EQ(mkdir(dir.P("folder").c_str(), 0755), 0);
    struct Case {
        std::string from;
        std::string to;
        std::string expected;
    };
    const Case cases[] = {
        {dir.P("missing"), dir.P("to"), "17|cannot open file " + dir.P("missing") + " for read: " + SysText(ENOENT)},
        {dir.P("file"), dir.P("nofolder/to"),
         "17|cannot open file " + dir.P("nofolder/to") + " for write: " + SysText(ENOENT)},
        {dir.P("file"), dir.P("folder"), "6|cannot open file " + dir.P("folder") + " for write: " + SysText(EISDIR)},
        {dir.P("folder"), dir.P("to"), "6|cannot read file " + dir.P("folder") + ": " + SysText(EISDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        int64_t copied = -1;
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(XwCopyFile(W(c.from), W(c.to), false, nullptr, copied, err, text));
        EXPECT_EQ(copied, 0);
        EXPECT_EQ(Failure(err, text), c.expected);
    }
    EXPECT_EQ(ListNames(dir.Path()), (std::vector<std::string>{"file", "folder"}));
}

TEST(ZotFileOps, CopyOntoAFullDiskKeepsTheOldDestination)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    KV_REQUIRE_TMPFS(fs, "16k");
    WriteBytes(dir.P("from"), Pattern(100000));
    WriteBytes(fs.P("to"), "old");
    int64_t copied = 0;
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(XwCopyFile(dir.WP("from"), fs.WP("to"), false, nullptr, copied, err, text));
    EXPECT_EQ(Failure(err, text), "10|cannot write file " + fs.P("to") + ": " + SysText(ENOSPC));
    EXPECT_EQ(ReadBytes(fs.P("to")), "old");
    EXPECT_EQ(ListNames(fs.Path()), std::vector<std::string>{"to"});
}

TEST(ZotFileOps, CopyOntoItselfKeepsTheContent)
{
    // Truncating the destination first would empty the source as well.
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string content = Pattern(50000);
    WriteBytes(dir.P("file"), content);
    ASSERT_EQ(symlink("file", dir.P("link").c_str()), 0);
    for (const char* to : {"file", "link"}) {
        SCOPED_TRACE(to);
        int64_t copied = 0;
        ZotTermErr err;
        CStringW text;
        EXPECT_TRUE(XwCopyFile(dir.WP("file"), dir.WP(to), false, nullptr, copied, err, text)) << U8(text);
        EXPECT_EQ(copied, int64_t(content.size()));
        EXPECT_EQ(ReadBytes(dir.P(to)), content);
    }
}

// ---- move -------------------------------------------------------------------

TEST(ZotFileOps, MoveWithinOneFileSystem)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("a"), "A");
    WriteBytes(dir.P("b"), "B");
    ASSERT_EQ(mkdir(dir.P("sub").c_str(), 0755), 0);
    WriteBytes(dir.P("sub/x"), "X");
    struct Case {
        const char* from;
        const char* to;
        std::string expected;
    };
    const Case cases[] = {
        {"a", "c", "1|0|"},
        {"c", "b", "1|0|"}, // replaces the existing file
        {"sub", "sub2", "1|0|"},
        {"missing", "d", "0|17|cannot move file: " + SysText(ENOENT)},
        {"b", "sub2", "0|6|cannot move file: " + SysText(EISDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        ZotTermErr err;
        CStringW text;
        const bool ok = XwMoveFile(dir.WP(c.from), dir.WP(c.to), err, text);
        EXPECT_EQ(Summary(ok, err, text), c.expected);
    }
    EXPECT_EQ(ListNames(dir.Path()), (std::vector<std::string>{"b", "sub2"}));
    EXPECT_EQ(ReadBytes(dir.P("b")), "A");
    EXPECT_EQ(ReadBytes(dir.P("sub2/x")), "X");
}

TEST(ZotFileOps, MoveAcrossFileSystemsCopiesFiles)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    // A tmpfs of our own, or else /dev/shm when it is another file system
    // than the scratch folder's.
    TmpfsMount mounted("1m");
    std::string other = mounted.Path();
    char shmName[] = "/dev/shm/kvfile-XXXXXX";
    std::string shm;
    if (!mounted.Mounted()) {
        struct stat a, b;
        if (stat("/dev/shm", &b) != 0 || stat(dir.Path().c_str(), &a) != 0 || a.st_dev == b.st_dev ||
            !mkdtemp(shmName))
            GTEST_SKIP() << "needs a second file system: " << mounted.Reason() << ", and /dev/shm is not one";
        shm = other = shmName;
    }
    const std::string content = Pattern(80000);
    WriteBytes(dir.P("file"), content, 0600);
    WriteBytes(other + "/file", "old");
    ASSERT_EQ(mkdir(dir.P("folder").c_str(), 0755), 0);

    ZotTermErr err;
    CStringW text;
    EXPECT_TRUE(XwMoveFile(dir.WP("file"), W(other + "/file"), err, text)) << U8(text);
    EXPECT_EQ(ReadBytes(other + "/file"), content);
    EXPECT_EQ(ModeOf(other + "/file"), mode_t(0644)) << "an existing destination keeps its mode";
    EXPECT_EQ(ReadBytes(dir.P("file")), "<missing>");

    EXPECT_EQ(Summary(XwMoveFile(dir.WP("folder"), W(other + "/folder"), err, text), err, text),
              "0|6|cannot move directory due to EXDEV");
    EXPECT_EQ(ModeOf(dir.P("folder")), mode_t(0755));
    EXPECT_EQ(ListNames(other), std::vector<std::string>{"file"});
    if (!shm.empty())
        RemoveTree(shm);
}

TEST(ZotFileOps, FailedMoveAcrossFileSystemsKeepsTheSource)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    KV_REQUIRE_TMPFS(full, "16k");
    const std::string content = Pattern(100000);
    WriteBytes(dir.P("file"), content);
    ZotTermErr err;
    CStringW text;
    EXPECT_EQ(Summary(XwMoveFile(dir.WP("file"), full.WP("file"), err, text), err, text),
              "0|10|cannot write file " + full.P("file") + ": " + SysText(ENOSPC));
    EXPECT_EQ(ReadBytes(dir.P("file")), content);
    EXPECT_TRUE(ListNames(full.Path()).empty());
}

TEST(ZotFileOps, LinkOrCopyKeepsTheSourceInPlaceAndReplacesTheTarget)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("file"), "body", 0640);
    WriteBytes(dir.P("kept"), "an older kept body");
    ZotTermErr err;
    CStringW text;
    // On one file system the target is the same file, found under two names.
    ASSERT_TRUE(XwLinkOrCopyFile(dir.WP("file"), dir.WP("kept"), err, text)) << U8(text);
    struct stat a, b;
    ASSERT_EQ(stat(dir.P("file").c_str(), &a), 0);
    ASSERT_EQ(stat(dir.P("kept").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(ReadBytes(dir.P("kept")), "body");
    // A rename over the source leaves the kept body alone.
    WriteBytes(dir.P("new"), "new body");
    ASSERT_EQ(rename(dir.P("new").c_str(), dir.P("file").c_str()), 0);
    EXPECT_EQ(ReadBytes(dir.P("kept")), "body");

    EXPECT_EQ(Summary(XwLinkOrCopyFile(dir.WP("missing"), dir.WP("k2"), err, text), err, text),
              "0|17|cannot link file " + dir.P("k2") + ": " + SysText(ENOENT));

    // Across file systems the body is copied.
    TmpfsMount mounted("1m");
    ASSERT_TRUE(mounted.Mounted()) << mounted.Reason();
    WriteBytes(mounted.Path() + "/kept", "old");
    ASSERT_TRUE(XwLinkOrCopyFile(dir.WP("file"), W(mounted.Path() + "/kept"), err, text)) << U8(text);
    EXPECT_EQ(ReadBytes(mounted.Path() + "/kept"), "new body");
    EXPECT_EQ(ReadBytes(dir.P("file")), "new body");
}

// ---- delete -----------------------------------------------------------------

TEST(ZotFileOps, DeleteFilesAndFolders)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("file"), "x");
    WriteBytes(dir.P("target"), "t");
    ASSERT_EQ(symlink("target", dir.P("link").c_str()), 0);
    ASSERT_EQ(mkdir(dir.P("empty").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.P("full").c_str(), 0755), 0);
    WriteBytes(dir.P("full/x"), "x");
    struct Case {
        bool folder;
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {false, "file", "1|0|"},
        {false, "link", "1|0|"},
        {false, "file", "0|17|cannot delete file " + dir.P("file") + ": " + SysText(ENOENT)},
        {false, "empty", "0|6|cannot delete file " + dir.P("empty") + ": " + SysText(EISDIR)},
        {true, "empty", "1|0|"},
        {true, "full", "0|6|cannot delete folder " + dir.P("full") + ": " + SysText(ENOTEMPTY)},
        {true, "missing", "0|17|cannot delete folder " + dir.P("missing") + ": " + SysText(ENOENT)},
        {true, "target", "0|17|cannot delete folder " + dir.P("target") + ": " + SysText(ENOTDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZotTermErr err;
        CStringW text;
        const bool ok = c.folder ? XwDeleteFolder(dir.WP(c.name), err, text) : XwDeleteFile(dir.WP(c.name), err, text);
        EXPECT_EQ(Summary(ok, err, text), c.expected);
    }
    EXPECT_EQ(ListNames(dir.Path()), (std::vector<std::string>{"full", "target"}));
    XwDeleteFileNoRc(dir.WP("target"));
    XwDeleteFileNoRc(dir.WP("target"));
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"full"});
}

TEST(ZotFileOps, PermissionDeniedInALockedFolder)
{
    // The retry after making the item writable cannot help here (there is
    // no lock to remove): the second attempt's failure is reported.
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.P("locked").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.P("locked/sub").c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.P("locked/sub").c_str(), 0777), 0);
    WriteBytes(dir.P("locked/file"), "keep", 0666);
    ASSERT_EQ(chmod(dir.P("locked").c_str(), 0555), 0);
    ASSERT_EQ(mkdir(dir.P("open").c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.P("open").c_str(), 0777), 0);

    const std::string result = RunUnprivileged([&] {
        std::string out;
        ZotTermErr err;
        CStringW text;
        int64_t copied = 0;
        out += Summary(XwDeleteFile(dir.WP("locked/file"), err, text), err, text) + "\n";
        out += Summary(XwDeleteFolder(dir.WP("locked/sub"), err, text), err, text) + "\n";
        out += Summary(XwMakeFolder(dir.WP("locked/new"), 0x800001ED, err, text), err, text) + "\n";
        out += Summary(XwCreateFolderPath(dir.WP("locked/new/deeper"), 0x800001ED, err, text), err, text) + "\n";
        out += Summary(XwMoveFile(dir.WP("locked/file"), dir.WP("open/file"), err, text), err, text) + "\n";
        out += Summary(XwCopyFile(dir.WP("locked/file"), dir.WP("locked/copy"), false, nullptr, copied, err, text),
                       err, text);
        return out;
    });
    const std::string denied = SysText(EACCES);
    EXPECT_EQ(result, "0|7|cannot delete file " + dir.P("locked/file") + ": " + denied + "\n" +
                          "0|7|cannot delete folder " + dir.P("locked/sub") + ": " + denied + "\n" +
                          "0|7|cannot make folder " + dir.P("locked/new") + ": " + denied + "\n" +
                          "0|7|Can not create folder " + dir.P("locked/new") + ": cannot make folder " +
                          dir.P("locked/new") + ": " + denied + "\n" + "0|7|cannot move file: " + denied + "\n" +
                          "0|7|cannot open file " + dir.P("locked/copy") + " for write: " + denied);
    EXPECT_EQ(ListNames(dir.P("locked")), (std::vector<std::string>{"file", "sub"}));
    EXPECT_EQ(ReadBytes(dir.P("locked/file")), "keep");
    chmod(dir.P("locked").c_str(), 0755);
}

// ---- folders ----------------------------------------------------------------

TEST(ZotFileOps, MakeFolder)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ScopedUmask mask(022);
    struct Case {
        const char* name;
        uint32_t attrs;
        std::string expected;
        mode_t mode;
    };
    const Case cases[] = {
        {"a", 0x800001ED, "1|0|", 0755},
        {"b", 0x800001FF, "1|0|", 0755},
        {"c", 0x800001C0, "1|0|", 0700},
        {"a", 0x800001ED, "0|6|cannot make folder " + dir.P("a") + ": " + SysText(EEXIST), 0755},
        {"x/y", 0x800001ED, "0|17|cannot make folder " + dir.P("x/y") + ": " + SysText(ENOENT), mode_t(-1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZotTermErr err;
        CStringW text;
        const bool ok = XwMakeFolder(dir.WP(c.name), c.attrs, err, text);
        EXPECT_EQ(Summary(ok, err, text), c.expected);
        EXPECT_EQ(ModeOf(dir.P(c.name)), c.mode);
    }
}

TEST(ZotFileOps, CreateFolderPath)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("file"), "x");
    ASSERT_EQ(mkdir(dir.P("have").c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir.P("nowhere").c_str(), dir.P("dangling").c_str()), 0);
    struct Case {
        std::string path;
        std::string expected;
        std::vector<std::string> made; // folders that must exist afterwards
    };
    const Case cases[] = {
        {dir.P("have"), "1|0|", {"have"}},
        {dir.P("file"), "1|0|", {}}, // exists, whatever it is
        {dir.P("have/a/b/c"), "1|0|", {"have/a", "have/a/b", "have/a/b/c"}},
        {dir.P("new/x/"), "1|0|", {"new", "new/x"}},
        {dir.P("gap//y///z"), "1|0|", {"gap", "gap/y", "gap/y/z"}},
        {dir.P("file/sub/deeper"),
         "0|17|XwCreateFolderPath: ZotGetFileInfo: cannot get file info: " + SysText(ENOTDIR),
         {}},
        {dir.P("dangling/x"), "0|17|XwCreateFolderPath: ZotGetFileInfo: cannot get file info: " + SysText(ENOENT), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ZotTermErr err;
        CStringW text;
        const bool ok = XwCreateFolderPath(W(c.path), 0x800001ED, err, text);
        EXPECT_EQ(Summary(ok, err, text), c.expected);
        for (const std::string& m : c.made) {
            struct stat st;
            EXPECT_TRUE(lstat(dir.P(m).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << m;
        }
    }
}

TEST(ZotFileOps, CreateFolderPathFromManyThreadsAtOnce)
{
    // A folder that another thread made first counts as made.
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    std::string deep = dir.Path();
    for (int i = 0; i < 12; ++i)
        deep += "/level" + std::to_string(i);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        RemoveTree(dir.P("level0"));
        std::vector<std::thread> threads;
        std::vector<std::string> results(6);
        for (size_t t = 0; t < results.size(); ++t)
            threads.emplace_back([&, t] {
                ZotTermErr err;
                CStringW text;
                const bool ok = XwCreateFolderPath(W(deep), 0x800001ED, err, text);
                results[t] = Summary(ok, err, text);
            });
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(results, std::vector<std::string>(results.size(), "1|0|"));
    }
}

TEST(ZotFileOps, CreateFolderPathKeepsFoldersMadeBeforeAFailure)
{
    // Room for the root and two more items: the third folder cannot be made.
    KV_REQUIRE_TMPFS(small, "16k,nr_inodes=3");
    ZotTermErr err;
    CStringW text;
    EXPECT_EQ(Summary(XwCreateFolderPath(small.WP("x/y/z"), 0x800001ED, err, text), err, text),
              "0|10|Can not create folder " + small.P("x/y/z") + ": cannot make folder " + small.P("x/y/z") + ": " +
                  SysText(ENOSPC));
    EXPECT_EQ(ListNames(small.Path()), std::vector<std::string>{"x"});
    EXPECT_EQ(ListNames(small.P("x")), std::vector<std::string>{"y"});
}

// ---- listing ----------------------------------------------------------------

TEST(ZotFileOps, ListDirDescribesEntriesAndLeavesOutSpecialItems)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("file"), "12345");
    WriteBytes(dir.P(".hidden"), "");
    ASSERT_EQ(mkdir(dir.P("sub").c_str(), 0750), 0);
    ASSERT_EQ(symlink("sub", dir.P("link").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.P("fifo").c_str(), 0644), 0);
    WriteBytes(dir.P("caf\xC3\xA9"), "e");

    ZOT::CZotList<CFileInfo> list;
    CFileInfo before;
    before.m_sName = u"already there";
    list.AddTail(before);
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(XwListDir(W(dir.Path() + "/"), list, err, text)) << U8(text);

    std::set<std::string> seen;
    bool first = true;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CFileInfo& info = list.GetNext(pos);
        const std::string name = U8(info.m_sName);
        if (first) {
            EXPECT_EQ(name, "already there") << "nothing is removed from the list";
            first = false;
            continue;
        }
        seen.insert(name);
        SCOPED_TRACE(name);
        if (name == "file") {
            EXPECT_TRUE(info.IsFileOrLinkToFile());
            EXPECT_EQ(info.m_nSize, 5);
        } else if (name == "sub") {
            EXPECT_TRUE(info.IsFolderNotLink());
            EXPECT_EQ(info.m_nAttrs & ~ZOT_FILE_ATTR_SYSTEM, 0x800001E8u);
        } else if (name == "link") {
            EXPECT_TRUE(info.IsLink());
            EXPECT_FALSE(info.IsFolderOrLinkToFolder());
        }
    }
    EXPECT_EQ(seen, (std::set<std::string>{".hidden", "caf\xC3\xA9", "file", "link", "sub"}));

    EXPECT_FALSE(XwListDir(dir.WP("missing"), list, err, text));
    EXPECT_EQ(Failure(err, text), "17|cannot list folder " + dir.P("missing") + ": " + SysText(ENOENT));
    EXPECT_FALSE(XwListDir(dir.WP("file"), list, err, text));
    EXPECT_EQ(Failure(err, text), "17|cannot list folder " + dir.P("file") + ": " + SysText(ENOTDIR));
}

TEST(ZotFileOps, ListDirFilesByMaskAndKind)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("a.log"), "");
    WriteBytes(dir.P("b.txt"), "");
    WriteBytes(dir.P(".c.log"), "");
    ASSERT_EQ(mkdir(dir.P("x.log").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.P("plain").c_str(), 0755), 0);
    ASSERT_EQ(symlink("a.log", dir.P("link.log").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.P("fifo.log").c_str(), 0644), 0);
    struct Case {
        const char* mask;
        bool files;
        bool folders;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"*.log", true, false, {"a.log"}},
        {"*.log", true, true, {"a.log", "x.log"}},
        {"*.log", false, true, {"x.log"}},
        {"", true, false, {".c.log", "a.log", "b.txt"}},
        {"", false, true, {"plain", "x.log"}},
        {".*", true, true, {".c.log"}},
        {"*", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mask << " files " << c.files << " folders " << c.folders);
        ZOT::CZotList<CStringW> names;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(XwListDirFiles(dir.WP(""), W(c.mask), c.files, c.folders, false, names, err, text)) << U8(text);
        std::vector<std::string> got;
        for (POSITION pos = names.GetHeadPosition(); pos;)
            got.push_back(U8(names.GetNext(pos)));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected);
    }
    ZOT::CZotList<CStringW> names;
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(XwListDirFiles(dir.WP("missing"), u"", true, true, false, names, err, text));
    EXPECT_EQ(Failure(err, text), "17|cannot list folder " + dir.P("missing") + ": " + SysText(ENOENT));
}

// ---- temporary folders and files --------------------------------------------

TEST(ZotFileOps, DefaultTempFolderIsPrivate)
{
    CStringW folder;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(XwGetTempFolderPath(u"", folder, err, text)) << U8(text);
    const std::string path = U8(folder);
    const std::string suffix = "/kelvanor-" + std::to_string(geteuid());
    EXPECT_TRUE(path == "/var/tmp" + suffix || path == "/tmp" + suffix) << path;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
}

TEST(ZotFileOps, EnsurePrivateFolderRefusesWhatIsNotOurs)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_EQ(mkdir(dir.P("real").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.P("open").c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.P("open").c_str(), 0777), 0);
    ASSERT_EQ(symlink(dir.P("real").c_str(), dir.P("link").c_str()), 0);
    WriteBytes(dir.P("file"), "");
    ASSERT_EQ(mkdir(dir.P("theirs").c_str(), 0700), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(dir.P("theirs").c_str(), kNobody, kNobody), 0);
    }
    struct Case {
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {"new", "1|0|"},
        {"real", "1|0|"},
        {"open", "1|0|"}, // ours: narrowed to 0700
        {"link", "0|17|cannot open folder " + dir.P("link") + ": " + SysText(ENOTDIR)},
        {"file", "0|17|cannot open folder " + dir.P("file") + ": " + SysText(ENOTDIR)},
        {"theirs", root ? "0|7|folder " + dir.P("theirs") + " belongs to another user" : "1|0|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZotTermErr err;
        CStringW text;
        const bool ok = XwEnsurePrivateFolder(dir.WP(c.name), err, text);
        EXPECT_EQ(Summary(ok, err, text), c.expected);
        if (ok) {
            EXPECT_EQ(ModeOf(dir.P(c.name)), mode_t(0700));
        }
    }
    EXPECT_EQ(ModeOf(dir.P("real")), mode_t(0700));
}

TEST(ZotFileOps, TempFilesAreNewPrivateAndDistinct)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string wanted = dir.P("tmp/") ; // made on demand, trailing "/" dropped
    CStringW folder;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(XwGetTempFolderPath(W(wanted), folder, err, text)) << U8(text);
    EXPECT_EQ(U8(folder), dir.P("tmp"));
    EXPECT_EQ(ModeOf(dir.P("tmp")), mode_t(0700));

    struct Case {
        const char16_t* prefix;
        std::string start;
    };
    const std::string pid = std::to_string(ZotGetProcessId());
    const Case cases[] = {{nullptr, "xwt_" + pid + "_"}, {u"state", "state_" + pid + "_"},
                          {u"state", "state_" + pid + "_"}};
    std::set<std::string> paths;
    std::set<std::string> counters;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        CStringW path;
        ASSERT_TRUE(XwGetTempFilePath(W(wanted), c.prefix, path, err, text)) << U8(text);
        const std::string p = U8(path);
        const std::string name = p.substr(p.rfind('/') + 1);
        EXPECT_EQ(p.substr(0, p.rfind('/')), dir.P("tmp"));
        EXPECT_EQ(name.rfind(c.start, 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        counters.insert(name.substr(c.start.size(), name.find('_', c.start.size()) - c.start.size()));
        EXPECT_EQ(ReadBytes(p), "") << "the file is made, empty";
        EXPECT_EQ(ModeOf(p), mode_t(0600));
        paths.insert(p);
    }
    EXPECT_EQ(paths.size(), 3u);
    EXPECT_EQ(counters.size(), 3u) << "every name has its own counter value";

    CStringW path;
    CZotHandle handle;
    ASSERT_TRUE(XwGetTempFilePath(u"", u"h", path, handle, err, text)) << U8(text);
    ASSERT_TRUE(handle.IsValid());
    ASSERT_EQ(write(handle.Get(), "abc", 3), 3);
    EXPECT_EQ(ReadBytes(U8(path)), "abc");
    EXPECT_EQ(handle.GetPath(), path);
    unlink(U8(path).c_str());
}

TEST(ZotFileOps, TempFolderThatCannotBeMade)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("file"), "");
    CStringW folder;
    CStringW path;
    ZotTermErr err;
    CStringW text;
    const std::string expected = "17|cannot create temp folder: XwCreateFolderPath: ZotGetFileInfo: cannot get "
                                 "file info: " +
                                 SysText(ENOTDIR);
    EXPECT_FALSE(XwGetTempFolderPath(dir.WP("file/tmp"), folder, err, text));
    EXPECT_EQ(Failure(err, text), expected);
    EXPECT_FALSE(XwGetTempFilePath(dir.WP("file/tmp"), nullptr, path, err, text));
    EXPECT_EQ(Failure(err, text), expected);
}

// ---- whole trees: recursive deletion, folder and file copies, free names ----------

namespace {

/** root/{f1, a/{f2, b/{f3}}} with the given root. */
void MakeTree(const std::string& root)
{
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/a/b").c_str(), 0755), 0);
    WriteBytes(root + "/f1", "1");
    WriteBytes(root + "/a/f2", "2");
    WriteBytes(root + "/a/b/f3", "3");
}

/** Every path below root, sorted, "/" after folders. */
std::vector<std::string> TreeOf(const std::string& root)
{
    std::vector<std::string> out;
    std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& dir,
                                                                             const std::string& rel) {
        for (const std::string& name : ListNames(dir)) {
            struct stat st;
            const std::string path = dir + "/" + name;
            if (lstat(path.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                out.push_back(rel + name + "/");
                walk(path, rel + name + "/");
            } else {
                out.push_back(rel + name);
            }
        }
    };
    walk(root, "");
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(ZotFileOps, RecursiveDeleteDownToTheDepth)
{
    struct Case
    {
        int depth;
        bool ok;
        std::vector<std::string> left; // below the scratch folder
    };
    const Case cases[] = {
        {0, false, {"t/", "t/a/", "t/a/b/", "t/a/b/f3", "t/a/f2"}},
        {1, false, {"t/", "t/a/", "t/a/b/", "t/a/b/f3"}},
        {2, true, {}},
        {-1, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth));
        ScratchDir dir;
        ASSERT_TRUE(dir.Ok());
        MakeTree(dir.P("t"));
        ZotTermErr err;
        CStringW text;
        EXPECT_EQ(XwRecursiveDeleteFolder(dir.WP("t"), c.depth, true, err, text), c.ok) << U8(text);
        EXPECT_EQ(TreeOf(dir.Path()), c.left);
        if (!c.ok) {
            // The folder that still holds something is what could not go.
            EXPECT_EQ(U8(text).rfind("cannot delete file: cannot delete folder " + dir.P(c.depth == 0 ? "t" : "t/a") +
                                         ": ",
                                     0),
                      0u)
                << U8(text);
        }
    }

    // A missing path counts as deleted, and its folder is left as it was.
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("keep"), "k");
    ZotTermErr err;
    CStringW text;
    EXPECT_TRUE(XwRecursiveDeleteFolder(dir.WP("missing"), -1, true, err, text));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(TreeOf(dir.Path()), std::vector<std::string>{"keep"});
}

TEST(ZotFileOps, RecursiveDeleteRemovesLinksAndNeverWhatTheyPointAt)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_EQ(mkdir(dir.P("outside").c_str(), 0755), 0);
    WriteBytes(dir.P("outside/sentinel"), "stay");
    MakeTree(dir.P("t"));
    ASSERT_EQ(symlink(dir.P("outside").c_str(), dir.P("t/a/to-outside").c_str()), 0);
    ASSERT_EQ(symlink(dir.P("outside/sentinel").c_str(), dir.P("t/to-sentinel").c_str()), 0);
    ASSERT_EQ(symlink(dir.P("nowhere").c_str(), dir.P("t/dangling").c_str()), 0);
    ASSERT_EQ(symlink(dir.P("outside").c_str(), dir.P("link-as-path").c_str()), 0);

    ZotTermErr err;
    CStringW text;
    EXPECT_TRUE(XwRecursiveDeleteFolder(dir.WP("t"), -1, false, err, text)) << U8(text);
    // The path itself a link: the link goes, the folder behind it stays whole.
    EXPECT_TRUE(XwRecursiveDeleteFolder(dir.WP("link-as-path"), -1, false, err, text)) << U8(text);
    EXPECT_EQ(TreeOf(dir.Path()), (std::vector<std::string>{"outside/", "outside/sentinel"}));
    EXPECT_EQ(ReadBytes(dir.P("outside/sentinel")), "stay");
}

TEST(ZotFileOps, RecursiveDeleteOfAReadOnlySubFolderAnswersFalse)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.P("t").c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.P("t").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.P("t/ro").c_str(), 0777), 0);
    WriteBytes(dir.P("t/ro/kept"), "k", 0666);
    WriteBytes(dir.P("t/gone"), "g", 0666);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.P("t/ro").c_str(), kvtest::kNobody, kvtest::kNobody), 0);
    }
    ASSERT_EQ(chmod(dir.P("t/ro").c_str(), 0555), 0);

    const std::string result = RunUnprivileged([&] {
        ZotTermErr err;
        CStringW text;
        return Summary(XwRecursiveDeleteFolder(dir.WP("t"), -1, false, err, text), err, text);
    });
    // The first failure is the file the read-only folder keeps; no
    // permission was changed to get it out.
    EXPECT_EQ(result, "0|7|cannot delete file: cannot delete file " + dir.P("t/ro/kept") + ": " + SysText(EACCES));
    EXPECT_EQ(TreeOf(dir.Path()), (std::vector<std::string>{"t/", "t/ro/", "t/ro/kept"}));
    EXPECT_EQ(ModeOf(dir.P("t/ro")), mode_t(0555));
    chmod(dir.P("t/ro").c_str(), 0755);
}

TEST(ZotFileOps, CopyFolderWalksTheTreeAndCopiesLinksAsLinks)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ScopedUmask umask(022);
    MakeTree(dir.P("src"));
    ASSERT_EQ(chmod(dir.P("src/a/f2").c_str(), 0600), 0);
    ASSERT_EQ(chmod(dir.P("src/a/b").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.P("outside").c_str(), 0755), 0);
    WriteBytes(dir.P("outside/secret"), "not copied");
    ASSERT_EQ(symlink(dir.P("outside").c_str(), dir.P("src/a/to-outside").c_str()), 0);
    ASSERT_EQ(symlink("f1", dir.P("src/rel").c_str()), 0);

    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(QvCopyFolder(dir.WP("src"), dir.WP("dst"), false, false, err, text)) << U8(text);
    EXPECT_EQ(TreeOf(dir.P("dst")), TreeOf(dir.P("src")));
    EXPECT_EQ(ReadBytes(dir.P("dst/a/b/f3")), "3");
    EXPECT_EQ(ModeOf(dir.P("dst/a/f2")), mode_t(0600));
    EXPECT_EQ(ModeOf(dir.P("dst/a/b")), mode_t(0700));
    char target[256] = {};
    ASSERT_GT(readlink(dir.P("dst/a/to-outside").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), dir.P("outside"));
    EXPECT_EQ(ReadBytes(dir.P("dst/rel")), "1");

    // Refusals: no real folder at the source (a link to one is none), a
    // folder at the destination.
    ASSERT_EQ(symlink(dir.P("src").c_str(), dir.P("src-link").c_str()), 0);
    EXPECT_EQ(Summary(QvCopyFolder(dir.WP("src-link"), dir.WP("x"), false, false, err, text), err, text),
              "0|17|folder not found: " + dir.P("src-link"));
    EXPECT_EQ(Summary(QvCopyFolder(dir.WP("missing"), dir.WP("x"), true, false, err, text), err, text),
              "0|17|folder not found: " + dir.P("missing"));
    EXPECT_EQ(Summary(QvCopyFolder(dir.WP("src"), dir.WP("dst"), false, false, err, text), err, text),
              "0|6|destination folder already exists");
    // A file in the way fails the first step and is left alone.
    WriteBytes(dir.P("file"), "mine");
    EXPECT_FALSE(QvCopyFolder(dir.WP("src"), dir.WP("file"), false, false, err, text));
    EXPECT_EQ(U8(text).rfind("Copy/Move folder failed\r\ncannot make folder " + dir.P("file") + ": ", 0), 0u)
        << U8(text);
    EXPECT_EQ(ReadBytes(dir.P("file")), "mine");

    // A move renames: the source is gone, the tree is at the destination.
    ASSERT_TRUE(QvCopyFolder(dir.WP("dst"), dir.WP("moved"), true, false, err, text)) << U8(text);
    EXPECT_FALSE(ZotDoesItemExist(dir.WP("dst")));
    EXPECT_EQ(TreeOf(dir.P("moved")), TreeOf(dir.P("src")));
}

TEST(ZotFileOps, CopyFolderThatFailsHalfWayRemovesWhatItMade)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    MakeTree(dir.P("src"));
    ASSERT_EQ(chmod(dir.P("src").c_str(), 0777), 0);
    for (const char* f : {"src/f1", "src/a/f2", "src/a/b/f3"})
        ASSERT_EQ(chmod(dir.P(f).c_str(), 0644), 0);
    ASSERT_EQ(chmod(dir.P("src/a/f2").c_str(), 0600), 0); // nobody cannot read it
    const std::string result = RunUnprivileged([&] {
        ZotTermErr err;
        CStringW text;
        const bool ok = QvCopyFolder(dir.WP("src"), dir.WP("dst"), false, false, err, text);
        return std::to_string(ok) + "|" + U8(text).substr(0, 25) + "|" + std::to_string(ZotDoesItemExist(dir.WP("dst")));
    });
    EXPECT_EQ(result, "0|Copy/Move folder failed\r\n|0");
}

TEST(ZotFileOps, CopyFileKeepsAnExistingDestinationUnlessToldToOverwrite)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("a"), "new");
    WriteBytes(dir.P("b"), "old");
    ZotTermErr err;
    CStringW text;
    EXPECT_EQ(Summary(QvCopyFile(dir.WP("a"), dir.WP("b"), false, false, false, false, err, text), err, text),
              "0|6|cannot copy file " + dir.P("b") + ": the destination exists");
    EXPECT_EQ(ReadBytes(dir.P("b")), "old");
    EXPECT_TRUE(QvCopyFile(dir.WP("a"), dir.WP("b"), false, true, false, false, err, text)) << U8(text);
    EXPECT_EQ(ReadBytes(dir.P("b")), "new");
    EXPECT_TRUE(QvCopyFile(dir.WP("a"), dir.WP("c"), false, false, false, false, err, text)) << U8(text);
    EXPECT_EQ(ReadBytes(dir.P("c")), "new");
    EXPECT_TRUE(QvCopyFile(dir.WP("c"), dir.WP("d"), true, false, false, false, err, text)) << U8(text);
    EXPECT_EQ(ReadBytes(dir.P("c")), "<missing>");
    EXPECT_EQ(ReadBytes(dir.P("d")), "new");
}

TEST(ZotFileOps, UniqueFileNameTable)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    for (const char* name : {"Note.qvn", "Note - Copy1.qvn", ".profile", "Item.qvn", "Item.qvi", "qvfnl1.tmp",
                             "Doc (1).txt", "Doc.txt", "Notes - copy.qvn"})
        WriteBytes(dir.P(name), "x");
    ASSERT_EQ(symlink(dir.P("nowhere").c_str(), dir.P("Dangling.qvn").c_str()), 0);
    const char16_t* const itemExts[] = {u".qvn", u".qvi", nullptr};

    struct Case
    {
        const char16_t* name;
        const char16_t* pattern; // null: the default
        int counter;             // -1: no counter
        bool withExts;
        bool nameOnly;
        const char* result;      // relative to the folder unless nameOnly
        int counterOut;
    };
    const Case cases[] = {
        {u"Note.qvn", nullptr, 1, false, false, "Note - Copy2.qvn", 2},
        {u"Note - Copy1.qvn", nullptr, 1, false, false, "Note - Copy2.qvn", 2}, // the old number goes
        {u"Note - Copy.qvn", nullptr, 1, false, false, "Note - Copy2.qvn", 2},
        {u"NOTE - COPY7.qvn", nullptr, 1, false, false, "NOTE - Copy1.qvn", 1},  // case-blind cut, own free name
        {u" - Copy1.qvn", nullptr, 0, false, false, " - Copy1.qvn", 0},           // at position 0: kept
        {u"Note - Copyx.qvn", nullptr, 1, false, false, "Note - Copyx - Copy1.qvn", 1},
        {u"Free.qvn", nullptr, 0, false, false, "Free.qvn", 0},
        {u"Free.qvn", nullptr, -1, false, false, "Free.qvn", -1},
        {u"Note.qvn", nullptr, -1, false, false, "Note - Copy2.qvn", -1},          // 0 taken, 1 taken
        {u".profile", nullptr, 0, false, false, ".profile - Copy1", 1},              // all base
        {u"Item", nullptr, 0, true, false, "Item - Copy1", 1},                       // any listed extension blocks
        {u"Item", nullptr, 0, true, true, "Item - Copy1", 1},
        {u"Note.qvn", nullptr, 1, false, true, "Note - Copy2", 2},
        {u"qvfnl.tmp", u"", 1, false, false, "qvfnl2.tmp", 2},
        {u"Doc.txt", u" (%d)", 1, false, false, "Doc (2).txt", 2},
        {u"Doc.txt", u" (%d%%)", 1, false, false, "Doc (1%).txt", 1},
        {u"Dangling.qvn", nullptr, 0, false, false, "Dangling - Copy1.qvn", 1},       // a link takes its name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.name) + " counter " + std::to_string(c.counter));
        int counter = c.counter;
        const CStringW got = QvGetUniqueFileName(W(dir.Path()), c.name, c.nameOnly, c.pattern,
                                                 c.counter < 0 ? nullptr : &counter, c.withExts ? itemExts : nullptr);
        EXPECT_EQ(U8(got), c.nameOnly ? std::string(c.result) : dir.P(c.result));
        EXPECT_EQ(counter, c.counterOut);
    }
}
