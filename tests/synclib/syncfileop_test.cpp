#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "FileOpFixture.h"
#include "UnixFileSys.h"
#include "support/MemFileSys.h"
#include "support/Peer.h"
#include "zot-path.h"

namespace {

using kvfiletest::U8;
using kvfiletest::W;
namespace fs = std::filesystem;

class FileOper : public kvsync::FileOpTest
{
protected:
    std::string Peer(const std::vector<std::string>& argv)
    {
        std::string out;
        EXPECT_EQ(kvtest::RunPeer(argv, "", out), 0) << argv[0] << ": " << out;
        return out;
    }
};

TEST_F(FileOper, CopiesNewThenOverKeepingThePreviousBodyWithAndWithoutTempFiles)
{
    for (const bool useTemp : {true, false}) {
        SCOPED_TRACE(useTemp ? "temp files" : "direct");
        kvfiletest::RemoveTree(Path("left/a"));
        kvfiletest::RemoveTree(Path("right/a"));
        kvfiletest::RemoveTree(Path("right/_xwdata_/_saved_"));
        job.m_side[1].m_recycledDB = XwRecycledDB();
        job.m_side[1].m_binFoldersMade.clear();
        job.Opt().m_sideOpt[1].m_bUseTempFiles = useTemp;
        Put("left/a/b.txt", "first body");
        SetTime("left/a/b.txt", 1700000000);
        fs::create_directories(Path("right/a"));

        SyncTreeNode* n = ScannedItem("/a/b.txt");
        ASSERT_TRUE(Oper(n, 0, 1)) << U8(errText);
        EXPECT_EQ(code, XW_FILEOP_CREATE_COPY);
        EXPECT_EQ(U8(message), "Copy New '" + Path("left/a/b.txt") + "' -> '" + Path("right/a/b.txt") + "'");
        EXPECT_EQ(ReadFile("right/a/b.txt"), "first body");
        EXPECT_EQ(MTime(Path("right/a/b.txt")), 1700000000);
        EXPECT_TRUE(n->m_data.m_nFlags & PAF_TOUCHED);

        Put("left/a/b.txt", "second body");
        SetTime("left/a/b.txt", 1700000500);
        n->m_data.m_nFlags = 0;
        Scan(n, 0);
        Scan(n, 1);
        ASSERT_TRUE(Oper(n, 0, 1)) << U8(errText);
        EXPECT_EQ(U8(message).rfind("Copy Over '", 0), 0u) << U8(message);
        EXPECT_EQ(ReadFile("right/a/b.txt"), "second body");
        EXPECT_EQ(ReadFile("right/_xwdata_/_saved_/a/b.txt"), "first body");
        const auto& items = job.m_side[1].m_recycledDB.m_items;
        ASSERT_EQ(items.count(u"/a/b.txt"), 1u);
        EXPECT_TRUE(items.at(u"/a/b.txt").m_bNew);
        // No temporary file is left behind after a successful copy.
        for (const auto& name : kvfiletest::ListNames(Path("right/_xwdata_")))
            EXPECT_EQ(name.find("._xwtmp"), std::string::npos) << name;
    }
}

// The old body is kept before the new one is renamed over it, never by
// taking the file away first: when the rename does not happen (here it
// fails, as if the process had died there), the file still holds its old
// body, and the next copy replaces it.
TEST_F(FileOper, AReplacedFileStaysWholeUntilTheNewBodyIsRenamedOverIt)
{
    struct NoRename : UnixFileSys
    {
        bool MoveFile(const CStringW& from, const CStringW& to, ZotTermErr& e, CStringW& t) override
        {
            if (from.Right(7) != u"._xwtmp")
                return UnixFileSys::MoveFile(from, to, e, t);
            e = ZotErrGeneral;
            t = u"stopped here";
            return false;
        }
    } noRename;
    ZotTermErr e;
    CStringW t;
    ASSERT_TRUE(noRename.ConnectFS(job.Opt().m_sideOpt[1].m_conn, &log, e, t)) << U8(t);
    CStringW tag = job.Opt().m_sLoserTag;
    XwExpandPath(tag);
    ZotReplaceInvalidFileNameChars(tag, true);

    struct Case {
        const char* what;
        bool savePrev, savePast, loser, noXwData;
        std::string keptIn; // the folder of the kept copy, or the kept file itself
    };
    const Case cases[] = {
        {"previous version", true, false, false, false, "right/_xwdata_/_saved_/k.txt"},
        {"past versions", false, true, false, false, "right/_xwdata_/_history_"},
        {"losing file", true, false, true, false, "right/k" + U8(tag) + ".txt"},
        {"nothing kept", false, false, false, false, ""},
        {"previous version outside the side", true, false, false, true, "mirror/_saved_/k.txt"},
    };
    job.m_side[1].m_sXwDataUrl = WPath("mirror");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvfiletest::RemoveTree(Path("right"));
        fs::create_directories(Path("right/_xwdata_"));
        job.m_side[1].m_binFoldersMade.clear();
        job.Opt().m_bSavePrevVers = c.savePrev;
        job.Opt().m_bSavePastVers = c.savePast;
        job.Opt().m_bRenamesLosingFile = c.loser;
        job.Opt().m_sideOpt[1].m_bNoXwData = c.noXwData;
        Put("right/k.txt", "old body");
        Put("left/k.txt", "new body");
        SyncTreeNode* n = ScannedItem("/k.txt");
        n->m_data.m_nFlags = c.loser ? PAF_KEEP_LOSER : 0;
        XwFileSys* stopping[2] = {job.m_fs[0], &noRename};
        EXPECT_FALSE(XwDoFileOper(n, job, &log, stopping, 0, 1, false, code, message, changed, err, errText));
        EXPECT_EQ(U8(errText), "Cannot rename temp file to destination file: stopped here");
        EXPECT_EQ(ReadFile("right/k.txt"), "old body");
        auto expectKept = [&] {
            if (c.keptIn.empty())
                return;
            if (!fs::is_directory(Path(c.keptIn))) {
                EXPECT_EQ(ReadFile(c.keptIn), "old body");
                return;
            }
            const auto names = kvfiletest::ListNames(Path(c.keptIn));
            ASSERT_FALSE(names.empty());
            for (const auto& name : names)
                EXPECT_EQ(ReadFile(c.keptIn + "/" + name), "old body") << name;
        };
        expectKept();

        ASSERT_TRUE(Oper(n, 0, 1)) << U8(errText);
        EXPECT_EQ(ReadFile("right/k.txt"), "new body");
        expectKept();
        if (c.keptIn.empty()) {
            EXPECT_FALSE(Exists(Path("right/_xwdata_/_saved_")));
        }
        SyncTreeNode::RemoveNodes(n);
    }
    job.Opt().m_bSavePrevVers = true;
    job.Opt().m_bSavePastVers = false;
    job.Opt().m_bRenamesLosingFile = false;
    job.Opt().m_sideOpt[1].m_bNoXwData = false;
}

TEST_F(FileOper, DeletesOrKeepsTheDestinationAsTheOptionsSay)
{
    struct Case {
        const char* what;
        bool savePrev;
        bool folder;
    };
    const Case cases[] = {{"file kept", true, false}, {"file deleted", false, false}, {"folder", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        job.Opt().m_bSavePrevVers = c.savePrev;
        kvfiletest::RemoveTree(Path("right/_xwdata_/_saved_"));
        job.m_side[1].m_binFoldersMade.clear();
        if (c.folder)
            fs::create_directories(Path("right/gone"));
        else
            Put("right/gone", "old body");
        SyncTreeNode* n = ScannedItem("/gone");
        ASSERT_TRUE(Oper(n, 0, 1)) << U8(errText);
        EXPECT_EQ(code, XW_FILEOP_DELETE);
        EXPECT_EQ(U8(message), std::string(c.folder ? "Delete Folder '" : "Delete File '") + Path("right/gone") + "'");
        EXPECT_FALSE(Exists(Path("right/gone")));
        EXPECT_EQ(Exists(Path("right/_xwdata_/_saved_/gone")), c.savePrev && !c.folder);
        SyncTreeNode::RemoveNodes(n);
    }

    // An embedded state folder goes with its contents, and its parent stops
    // counting as a holder of a state folder on that side.
    Put("right/sub/_XwData_/lock.xwl", "x");
    SyncTreeNode* st = ScannedItem("/sub/_XwData_");
    st->m_pParent->m_data.m_SideData[1].SetOrigin(SIDE_EMBEDDED_STATE);
    ASSERT_TRUE(Oper(st, 0, 1)) << U8(errText);
    EXPECT_FALSE(Exists(Path("right/sub/_XwData_")));
    EXPECT_EQ(st->m_pParent->m_data.m_SideData[1].GetOrigin(), 0);

    // Nothing on either side is no operation at all.
    SyncTreeNode* none = ScannedItem("/nothing");
    EXPECT_FALSE(Oper(none, 0, 1));
    EXPECT_EQ(U8(errText), "Bad DoFileOp");
}

TEST_F(FileOper, CreatesUnderTheSourcesNormalisedName)
{
    job.Opt().m_sideOpt[1].m_bUseTempFiles = false;
    // A colon cannot stand in a name on every destination.
    Put("left/x:y.txt", "colon");
    SyncTreeNode* c = ScannedItem("/x:y.txt");
    ASSERT_TRUE(Oper(c, 0, 1)) << U8(errText);
    EXPECT_EQ(ReadFile("right/x_y.txt"), "colon");
    EXPECT_EQ(U8(c->m_data.m_fstat[1].m_sFsName), "x_y.txt");

    // A destination spelled in decomposed form is replaced by the source's
    // composed name; its body is kept under its own name.
    const std::string composed = "\xC3\xA9.txt", decomposed = "e\xCC\x81.txt";
    Put("left/" + composed, "composed");
    Put("right/" + decomposed, "decomposed");
    SyncTreeNode* e = Item("/" + composed);
    e->m_data.m_fstat[1].m_sFsName = W(decomposed);
    Scan(e, 0);
    Scan(e, 1);
    ASSERT_TRUE(Oper(e, 0, 1)) << U8(errText);
    EXPECT_EQ(ReadFile("right/" + composed), "composed");
    EXPECT_FALSE(Exists(Path("right/" + decomposed)));
    EXPECT_EQ(ReadFile("right/_xwdata_/_saved_/" + decomposed), "decomposed");
    EXPECT_TRUE(e->m_data.m_fstat[1].m_sFsName.IsEmpty());
}

TEST_F(FileOper, CopiesLinksOnlyBetweenFileSystemsThatHaveThem)
{
    Put("left/target.txt", "t");
    fs::create_symlink("target.txt", Path("left/l"));
    SyncTreeNode* n = ScannedItem("/l");
    ASSERT_TRUE(n->m_data.m_fstat[0].IsLink());
    ASSERT_TRUE(Oper(n, 0, 1)) << U8(errText);
    EXPECT_EQ(code, XW_FILEOP_LINK);
    EXPECT_EQ(fs::read_symlink(Path("right/l")).string(), "target.txt");

    struct NoLinks : UnixFileSys
    {
        bool GetBool(int prop) override { return prop != FSP_HAS_LINKS && UnixFileSys::GetBool(prop); }
    } noLinks;
    ZotTermErr e;
    CStringW t;
    ASSERT_TRUE(noLinks.ConnectFS(job.Opt().m_sideOpt[1].m_conn, &log, e, t)) << U8(t);
    XwFileSys* both[2] = {job.m_fs[0], &noLinks};
    fs::remove(Path("right/l"));
    Scan(n, 1);
    EXPECT_FALSE(XwDoFileOper(n, job, &log, both, 0, 1, false, code, message, changed, err, errText));
    EXPECT_EQ(U8(errText).rfind("copy link not supported, set 'Job -> Options -> Advanced -> Links'", 0), 0u);
    EXPECT_FALSE(Exists(Path("right/l")));
}

TEST_F(FileOper, OneWayMoveDeletesTheSourceAndARetryKeepsOnlyAnUntouchedDestination)
{
    job.Opt().m_direction = 1;
    job.Opt().m_bMove = true;
    Put("left/m.txt", "moved");
    SyncTreeNode* n = ScannedItem("/m.txt");
    ASSERT_TRUE(Oper(n, 0, 1)) << U8(errText);
    EXPECT_FALSE(Exists(Path("left/m.txt")));
    EXPECT_EQ(ReadFile("right/m.txt"), "moved");
    EXPECT_EQ(U8(message).substr(message.GetLength() - 23), " AND delete source file");

    job.Opt().m_direction = 0;
    job.Opt().m_bMove = false;
    job.Opt().m_sideOpt[1].m_bUseTempFiles = false;
    Put("left/r.txt", "new");
    Put("right/r.txt", "half-written by the first attempt");
    SyncTreeNode* r = ScannedItem("/r.txt");
    ASSERT_TRUE(Oper(r, 0, 1, true)) << U8(errText);
    EXPECT_EQ(ReadFile("right/r.txt"), "new");
    EXPECT_FALSE(Exists(Path("right/_xwdata_/_saved_/r.txt")));
    SyncTreeNode::RemoveNodes(r);

    // Through a temporary file an attempt that was cancelled never reached
    // the destination, so the retry still keeps its old body.
    job.Opt().m_sideOpt[1].m_bUseTempFiles = true;
    Put("left/t.txt", "new");
    Put("right/t.txt", "the previous version");
    SyncTreeNode* t = ScannedItem("/t.txt");
    ASSERT_TRUE(Oper(t, 0, 1, true)) << U8(errText);
    EXPECT_EQ(ReadFile("right/t.txt"), "new");
    EXPECT_EQ(ReadFile("right/_xwdata_/_saved_/t.txt"), "the previous version");
}

TEST_F(FileOper, CarriesModeExtendedAttributesAndAclOver)
{
    job.Opt().m_bCopyACL = true;
    Put("left/p.txt", "p");
    ASSERT_EQ(::chmod(Path("left/p.txt").c_str(), 0640), 0);
    Peer({"/usr/bin/setfattr", "-n", "user.kv", "-v", "hello", Path("left/p.txt")});
    Peer({"/usr/bin/setfacl", "-m", "u:nobody:r", Path("left/p.txt")});
    SyncTreeNode* n = ScannedItem("/p.txt");
    ASSERT_TRUE(Oper(n, 0, 1)) << U8(errText);
    EXPECT_EQ(Mode(Path("right/p.txt")), 0640u);
    EXPECT_EQ(Peer({"/usr/bin/getfattr", "--only-values", "-n", "user.kv", Path("right/p.txt")}), "hello");
    EXPECT_NE(Peer({"/usr/bin/getfacl", "-c", Path("right/p.txt")}).find("user:nobody:r--"), std::string::npos);

    // No attribute set known for the source: the mode is not copied.
    Put("left/q.txt", "q");
    ASSERT_EQ(::chmod(Path("left/q.txt").c_str(), 0600), 0);
    SyncTreeNode* q = ScannedItem("/q.txt");
    q->m_data.m_fstat[0].m_attr = 0;
    ASSERT_TRUE(Oper(q, 0, 1)) << U8(errText);
    EXPECT_NE(Mode(Path("right/q.txt")), 0600u);
}

/** Copies through a sink that, at its first progress report, runs act. */
struct HookSink : kvsync::CompSink
{
    bool cbCopyProgress(bool, int64_t, ZotTermErr&, CStringW&) override
    {
        if (act) {
            act();
            act = nullptr;
        }
        return true;
    }
    std::function<void()> act;
};

TEST_F(FileOper, ACopyCancelledBySourceChangeRecordsTheSourcesNewState)
{
    HookSink hook;
    job.SetProgress(&hook);
    for (XwFileSys* f : job.m_fs)
        f->SetProgress(&hook);
    const std::string big = kvfiletest::Pattern(3 << 20);

    // The source changes while it is copied: the copy fails and the item
    // is marked for another attempt with the source's new size.
    Put("left/c.bin", big);
    SyncTreeNode* c = ScannedItem("/c.bin");
    hook.act = [&] {
        Put("left/c.bin", "short now");
        hook.m_bStopBySrcChange = true;
    };
    EXPECT_FALSE(XwDoFileOper(c, job, &hook, job.m_fs, 0, 1, false, code, message, changed, err, errText));
    EXPECT_TRUE(changed);
    EXPECT_EQ(int64_t(c->m_data.m_fstat[0].m_size), 9);
    EXPECT_TRUE(hook.Has("2 Source file has changed during Upload to '")) << hook.All();
    EXPECT_FALSE(hook.m_bStopBySrcChange.load());
    EXPECT_TRUE(hook.m_sUploadSrcPath.IsEmpty());
    EXPECT_FALSE(Exists(Path("right/c.bin")));

    // The source disappears: kind 6 and the source is recorded as deleted.
    Put("left/d.bin", big);
    SyncTreeNode* d = ScannedItem("/d.bin");
    hook.act = [&] {
        fs::remove(Path("left/d.bin"));
        hook.m_bStopBySrcChange = true;
    };
    changed = false;
    EXPECT_FALSE(XwDoFileOper(d, job, &hook, job.m_fs, 0, 1, false, code, message, changed, err, errText));
    EXPECT_FALSE(changed);
    EXPECT_EQ(err.m_kind, ZotErrGeneral);
    EXPECT_EQ(U8(errText), "Source file disappeared (deleted or renamed) during Sync: file://" + Path("left/d.bin"));
    EXPECT_TRUE(d->m_data.m_fstat[0].IsFilled());
    EXPECT_FALSE(d->m_data.m_fstat[0].Exists());
    EXPECT_EQ(d->m_data.m_generations[0].GetSize(), 1u);
    job.SetProgress(&log);
}

TEST_F(FileOper, ASourceGoneAfterItsBodyWasReadStillLandsAndEachLaterCopyReportsIt)
{
    // The body is read through the open file while its name is removed:
    // the copy lands, and the time and mode copies that read the source
    // afterwards each report the missing source without failing the item.
    HookSink hook;
    job.SetProgress(&hook);
    for (XwFileSys* f : job.m_fs)
        f->SetProgress(&hook);
    const std::string big = kvfiletest::Pattern(3 << 20);
    Put("left/g.bin", big);
    ASSERT_EQ(::chmod(Path("left/g.bin").c_str(), 0640), 0);
    SyncTreeNode* g = ScannedItem("/g.bin");
    hook.act = [&] { fs::remove(Path("left/g.bin")); };
    EXPECT_TRUE(XwDoFileOper(g, job, &hook, job.m_fs, 0, 1, false, code, message, changed, err, errText))
        << U8(errText);
    EXPECT_EQ(ReadFile("right/g.bin"), big);
    EXPECT_TRUE(hook.Has("1 copying mod time: cannot lstat file " + Path("left/g.bin"))) << hook.All();
    EXPECT_TRUE(hook.Has("1 Cannot get Attrs of file " + Path("left/g.bin"))) << hook.All();
    job.SetProgress(&log);
}

// A source rewritten in place part-way through its copy, keeping its size
// and with its modification time put back, as some editors save: the body
// read mixes two versions, so it never takes the destination's place and
// the destination's old body is not kept as a previous version. The next
// attempt copies the new version whole. Both copies, streamed (small
// files) and resumable (large ones between local sides), are watched.
TEST_F(FileOper, ASourceRewrittenInPlaceWhileReadNeverReplacesTheDestination)
{
    struct NthProgress : kvsync::CompSink
    {
        bool cbCopyProgress(bool, int64_t, ZotTermErr&, CStringW&) override
        {
            if (++calls == 2 && act)
                act();
            return true;
        }
        int calls = 0;
        std::function<void()> act;
    };
    for (const size_t size : {size_t(200) << 10, size_t(3) << 20}) {
        SCOPED_TRACE(size);
        NthProgress hook;
        job.SetProgress(&hook);
        for (XwFileSys* f : job.m_fs)
            f->SetProgress(&hook);
        kvfiletest::RemoveTree(Path("right/_xwdata_/_saved_"));
        job.m_side[1].m_recycledDB = XwRecycledDB();
        job.m_side[1].m_binFoldersMade.clear();
        const std::string before = kvfiletest::Pattern(size);
        const std::string after(size, 'z');
        Put("left/e.bin", before);
        SetTime("left/e.bin", 1700000000);
        Put("right/e.bin", "old body");
        SyncTreeNode* e = ScannedItem("/e.bin");
        hook.act = [&] {
            std::fstream out(Path("left/e.bin"), std::ios::binary | std::ios::in | std::ios::out);
            out.write(after.data(), std::streamsize(after.size()));
            out.close();
            SetTime("left/e.bin", 1700000000);
        };
        EXPECT_FALSE(XwDoFileOper(e, job, &hook, job.m_fs, 0, 1, false, code, message, changed, err, errText));
        EXPECT_EQ(hook.calls >= 2, true) << "the rewrite never happened";
        EXPECT_TRUE(changed);
        EXPECT_NE(U8(errText).find("changed while it was read"), std::string::npos) << U8(errText);
        EXPECT_EQ(ReadFile("right/e.bin"), "old body");
        EXPECT_FALSE(Exists(Path("right/_xwdata_/_saved_/e.bin")));
        for (const std::string dir : {"right", "right/_xwdata_"})
            for (const auto& name : kvfiletest::ListNames(Path(dir)))
                EXPECT_EQ(name.find("_xwtmp"), std::string::npos) << dir << "/" << name;

        hook.act = nullptr;
        changed = false;
        EXPECT_TRUE(XwDoFileOper(e, job, &hook, job.m_fs, 0, 1, true, code, message, changed, err, errText))
            << U8(errText);
        EXPECT_TRUE(ReadFile("right/e.bin") == after);
        EXPECT_EQ(ReadFile("right/_xwdata_/_saved_/e.bin"), "old body");
        job.SetProgress(&log);
        for (XwFileSys* f : job.m_fs)
            f->SetProgress(&log);
    }
}

// Without temporary files the body read while the source was rewritten is
// already at the destination's name: it is recorded as the destination's
// state and the source gets a new generation, so the next run copies the
// source again instead of taking the body for a newer edit of its own.
TEST_F(FileOper, ASourceRewrittenWhileCopiedStraightOverTheDestinationIsCopiedAgain)
{
    struct NthProgress : kvsync::CompSink
    {
        bool cbCopyProgress(bool, int64_t, ZotTermErr&, CStringW&) override
        {
            if (++calls == 2 && act)
                act();
            return true;
        }
        int calls = 0;
        std::function<void()> act;
    };
    NthProgress hook;
    job.SetProgress(&hook);
    for (XwFileSys* f : job.m_fs)
        f->SetProgress(&hook);
    job.Opt().m_sideOpt[1].m_bUseTempFiles = false;
    const size_t size = size_t(200) << 10;
    const std::string after(size, 'z');
    Put("left/e.bin", kvfiletest::Pattern(size));
    SetTime("left/e.bin", 1700000000);
    SyncTreeNode* e = ScannedItem("/e.bin");
    const size_t gensBefore = e->m_data.m_generations[0].GetSize();
    hook.act = [&] {
        std::fstream out(Path("left/e.bin"), std::ios::binary | std::ios::in | std::ios::out);
        out.write(after.data(), std::streamsize(after.size()));
    };
    EXPECT_FALSE(XwDoFileOper(e, job, &hook, job.m_fs, 0, 1, false, code, message, changed, err, errText));
    EXPECT_TRUE(changed);
    const CFileState& stored = e->m_data.m_fstatOld[1];
    EXPECT_TRUE(stored.IsFile());
    EXPECT_EQ(stored.m_size.Get(), int64_t(fs::file_size(Path("right/e.bin"))));
    EXPECT_EQ(int64_t(stored.m_timeFile), int64_t(MTime(Path("right/e.bin"))));
    EXPECT_EQ(e->m_data.m_generations[0].GetSize(), gensBefore + 1) << "the source's change is a new generation";
    job.Opt().m_sideOpt[1].m_bUseTempFiles = true;
    job.SetProgress(&log);
    for (XwFileSys* f : job.m_fs)
        f->SetProgress(&log);
}

TEST_F(FileOper, AFullDiskStopsTheCopyAndLeavesTheDestinationWhole)
{
    // The right folder on a small file system of its own, in a child
    // process with a private mount namespace.
    Put("left/big.bin", kvfiletest::Pattern(1 << 20));
    Put("right/big.bin", "old body");
    const std::string result = Path("result.txt");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string out = "setup failed";
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", Path("right").c_str(), "tmpfs", 0, "size=256k") == 0) {
            fs::create_directories(Path("right/_xwdata_"));
            WriteFile("right/big.bin", "old body");
            SyncTreeNode* n = ScannedItem("/big.bin");
            const bool ok = Oper(n, 0, 1);
            out = std::string(ok ? "ok" : "failed") + " kind=" + std::to_string(int(err.m_kind)) + " body=" +
                  ReadFile("right/big.bin") + " text=" + U8(errText);
        }
        kvfiletest::WriteBytes(result, out);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string out = kvfiletest::ReadBytes(result);
    EXPECT_EQ(out.rfind("failed kind=10 body=old body text=Error copying file: ", 0), 0u) << out;
}

TEST_F(FileOper, EmptiedFoldersOfTheSavedAreaGoUpToTheFirstThatHoldsSomething)
{
    struct Case {
        const char* what;
        const char* keep; // a file that stays, or null
        bool aGone;
    };
    const Case cases[] = {{"both empty", nullptr, true}, {"parent holds a file", "right/_xwdata_/_saved_/a/x", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvfiletest::RemoveTree(Path("right/_xwdata_/_saved_"));
        fs::create_directories(Path("right/_xwdata_/_saved_/a/b"));
        if (c.keep)
            WriteFile(c.keep, "k");
        ASSERT_TRUE(XwTryDeletingParentFolders(u"/a/b", job.m_fs[1], job, err, errText)) << U8(errText);
        EXPECT_FALSE(Exists(Path("right/_xwdata_/_saved_/a/b")));
        EXPECT_EQ(!Exists(Path("right/_xwdata_/_saved_/a")), c.aGone);
        EXPECT_TRUE(Exists(Path("right/_xwdata_/_saved_")));
    }
}

} // namespace

namespace {

/** A memory side whose folder delete takes everything the folder holds, as
 *  a WebDAV DELETE of a collection does. */
struct RecursiveDeleteFs : kvtest::MemFileSys
{
    bool DeleteFolder(const CStringW& path, ZotTermErr&, CStringW&) override
    {
        const std::u16string p(path.GetString());
        const size_t slash = p.rfind(u'/');
        kvtest::MemVolume::Get(u"D")->Find(p.substr(0, slash))->children.erase(p.substr(slash + 1));
        return true;
    }
};

// The delete of a folder never takes content the run did not delete first,
// also where the file system would delete it all in one request.
TEST(DeleteDest, AFolderIsDeletedOnlyOnceItIsSeenEmpty)
{
    kvtest::MemVolume::ResetAll();
    auto volume = kvtest::MemVolume::Get(u"D");
    volume->PutFile(u"/A/B/f.txt", "kept", 100);
    RecursiveDeleteFs mem;
    XwConnectInfo conn;
    conn.m_sUrl = u"mem://D/";
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(mem.ConnectFS(conn, nullptr, err, errText)) << U8(errText);
    CSyncJob job;
    CFileState folder;
    folder.SetFolderInit(1, 0);
    EXPECT_FALSE(XwDeleteDest(job, 1, &mem, u"/A", nullptr, folder, false, XwKeptThen::Removed, err, errText));
    EXPECT_EQ(U8(errText), "Cannot delete folder: it still holds 1 items");
    EXPECT_EQ(volume->Body(u"/A/B/f.txt"), "kept");
    volume->Find(u"/A")->children.clear();
    EXPECT_TRUE(XwDeleteDest(job, 1, &mem, u"/A", nullptr, folder, false, XwKeptThen::Removed, err, errText))
        << U8(errText);
    EXPECT_EQ(volume->Find(u"/A"), nullptr);
    kvtest::MemVolume::ResetAll();
}

} // namespace
