#include "syncscan.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <functional>
#include <filesystem>
#include <string>

#include "SyncFixture.h"
#include "support/Child.h"
#include "syncjob.h"
#include "syncrun.h"
#include "syncstate.h"

namespace {

using kvfiletest::U8;
using kvfiletest::W;
namespace fs = std::filesystem;

class Scan : public kvsync::SyncTest
{
protected:
    void SetUp() override
    {
        SyncTest::SetUp();
        MakeLocalJob(job);
        // Files owned by root count as system files here, and the tests run
        // as root.
        job.Opt().m_bExcludeSystem = false;
    }
    void TearDown() override
    {
        job.ReleaseJob();
        SyncTest::TearDown();
    }
    bool Connect()
    {
        ZotTermErr err;
        CStringW text;
        for (int side = 0; side < 2; ++side)
            if (!XwConnectAndSetRoot(job, side, false, &sink, job.m_fs, err, text)) {
                ADD_FAILURE() << U8(text);
                return false;
            }
        return true;
    }
    /** Compares side with its stored state; text receives the error. */
    bool Compare(int side, CStringW& text, const CFileFilter& filter = CFileFilter())
    {
        ZotTermErr err;
        return XwCompareCurrentAndStoredState(job, side, job.GetTree(), filter, true, false, err, text);
    }
    bool CompareLeft()
    {
        CStringW text;
        const bool ok = Compare(0, text);
        EXPECT_TRUE(ok) << U8(text);
        return ok;
    }
    SyncTreeNode* Node(const char* path)
    {
        CStringW ignored;
        return job.GetTree()->LookupByPath(W(path), nullptr, ignored);
    }
    /** The names of node's children, "," between. */
    static std::string Children(const SyncTreeNode* node)
    {
        std::string s;
        for (const SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
            s += (s.empty() ? "" : ",") + U8(c->m_data.m_sName);
        return s;
    }
    /** Writes a file, making its folders. */
    void Put(const std::string& name, const std::string& content)
    {
        fs::create_directories(fs::path(Path(name)).parent_path());
        WriteFile(name, content);
    }
    /** Saves side's state file as a finished run would: what was scanned
     *  becomes the stored state, with one generation. */
    void SaveState(int side)
    {
        std::function<void(SyncTreeNode*)> keep = [&](SyncTreeNode* n) {
            for (; n; n = n->m_pNext) {
                CSyncPairAndAction& d = n->m_data;
                d.m_fstatOld[side] = d.m_fstat[side];
                // The generation the finished run added.
                if (d.m_fstat[side].Exists() && d.m_generations[side].GetSize() == 0)
                    d.m_generations[side].Add(CGenerationTag{1'000'000u});
                d.m_SideData[side].Set(CSyncSideData::kRequestNewGen, false);
                keep(n->m_pFirstChild);
            }
        };
        keep(job.GetTree()->m_pFirstChild);
        ZotTermErr err;
        CStringW text;
        bool made = false;
        ASSERT_TRUE(XwCreateRemoteXwDataFolder(job, side, job.m_fs[side], made, err, text)) << U8(text);
        ASSERT_TRUE(XwSaveStateFileInFolder(job, side, job.GetTree(), CStringW(), err, text)) << U8(text);
    }
    void SetTime(const std::string& name, time_t when)
    {
        struct utimbuf t{when, when};
        ASSERT_EQ(utime(Path(name).c_str(), &t), 0);
    }

    CSyncJob job;
};

TEST_F(Scan, OrderNamesAndBuiltInExclusions)
{
    Put("left/b", "1");
    Put("left/A", "22");
    Put("left/c", "333");
    fs::create_directories(Path("left/_SyncApp/inner"));
    fs::create_directories(Path("left/_mirrors_"));
    fs::create_directories(Path("left/System Volume Information"));
    Put("left/sub/_XWDATA_", "x");
    Put("left/sub/x", "x");
    ASSERT_EQ(mkfifo(Path("left/pipe").c_str(), 0600), 0);
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(CompareLeft());

    EXPECT_EQ(Children(job.GetTree()), "_mirrors_,_SyncApp,A,b,c,sub,System Volume Information");
    EXPECT_EQ(Node("/pipe"), nullptr) << "a FIFO is no item";
    struct Case { const char* path; bool excluded; int state; const char* error; };
    const Case cases[] = {
        {"/_SyncApp", true, ITEM_NOT_SYNCED, "excluded: Haldro data folder"},
        {"/_mirrors_", true, ITEM_NOT_SYNCED, "Exclude _xwdata_ mirrors in Haldro profile"},
        {"/System Volume Information", true, ITEM_NOT_SYNCED, "excluded: System folder"},
        {"/sub/_XWDATA_", false, ITEM_ANALYZE_ERROR, "Files cannot have name _xwdata_ as it is used for Haldro state folder"},
        {"/sub/x", false, ITEM_NOT_SYNCED, ""},
        {"/A", false, ITEM_NOT_SYNCED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SyncTreeNode* n = Node(c.path);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->m_data.IsExcluded(), c.excluded);
        EXPECT_EQ(n->m_data.m_state, c.state);
        EXPECT_EQ(U8(n->m_data.m_sError), c.error);
    }
    // An excluded folder is not entered, and may be scanned later.
    EXPECT_EQ(Node("/_SyncApp")->m_pFirstChild, nullptr);
    EXPECT_FALSE(Node("/_SyncApp")->m_data.m_nFlags & PAF_SCANNED);
    EXPECT_EQ(Node("/A")->m_data.m_fstat[0].m_size.Get(), 2);
    EXPECT_TRUE(sink.Has("3 L: Files: 4 (excluded 0). Folders: 1 (excluded 3).")) << sink.All();

    XwScanAllUnScannedFolders(job.GetTree(), job, 0, CFileFilter());
    ASSERT_NE(Node("/_SyncApp/inner"), nullptr);
    EXPECT_EQ(U8(Node("/_SyncApp/inner")->m_data.m_sError), "excluded by folder above");
}

TEST_F(Scan, NamesThatDifferOnlyInCaseAreAnItemError)
{
    Put("left/Ab", "1");
    Put("left/aB", "22");
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(CompareLeft());
    EXPECT_EQ(Children(job.GetTree()), "Ab");
    const CSyncPairAndAction& d = Node("/ab")->m_data;
    EXPECT_EQ(d.m_state, ITEM_ANALYZE_ERROR);
    EXPECT_EQ(d.m_fstat[0].m_size.Get(), 1) << "the first name in code-unit order keeps the node";
    EXPECT_NE(U8(d.m_sError).find("Two items on Left side are named the same after normalization"), std::string::npos)
        << U8(d.m_sError);
    EXPECT_TRUE(sink.Has("1 Two items on Left side"));
}

TEST_F(Scan, LinksByTheJobsLinkSetting)
{
    Put("left/target/inside", "abc");
    Put("left/file", "12345");
    fs::create_directory_symlink(Path("left/target"), Path("left/dirlink"));
    fs::create_symlink(Path("left/file"), Path("left/filelink"));
    job.Opt().m_links = 0;
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(CompareLeft());

    SyncTreeNode* dirLink = Node("/dirlink");
    ASSERT_NE(dirLink, nullptr);
    EXPECT_TRUE(dirLink->m_data.m_fstat[0].IsFolder()) << "a folder link is followed even with links ignored";
    EXPECT_FALSE(dirLink->m_data.IsExcluded());
    EXPECT_NE(Node("/dirlink/inside"), nullptr);
    EXPECT_FALSE(dirLink->m_data.m_SideData[0].Get(CSyncSideData::kFollowLink));

    const CSyncPairAndAction& fileLink = Node("/filelink")->m_data;
    EXPECT_TRUE(fileLink.IsExcluded());
    EXPECT_EQ(U8(fileLink.m_sError).rfind("Skip Link ", 0), 0u) << U8(fileLink.m_sError);
    // Both links also pass the file checks, which count them as files.
    EXPECT_TRUE(sink.Has("L: Files: 5 (excluded 0). Folders: 2 (excluded 1).")) << sink.All();

    // Copy: synchronised as a link of size 0; follow: the target's file state.
    struct Case { int links; bool isLink; int64_t size; const char* error; };
    const Case cases[] = {{1, true, 0, "Link to: "}, {2, false, 5, "Drill down to: "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.links);
        job.ResetTree();
        job.Opt().m_links = c.links;
        ASSERT_TRUE(CompareLeft());
        const CSyncPairAndAction& d = Node("/filelink")->m_data;
        EXPECT_EQ(d.m_fstat[0].IsLink(), c.isLink);
        EXPECT_EQ(d.m_fstat[0].m_size.Get(), c.size);
        EXPECT_FALSE(d.IsExcluded());
        EXPECT_EQ(U8(d.m_sError).rfind(c.error, 0), 0u) << U8(d.m_sError);
        EXPECT_EQ(d.m_SideData[0].Get(CSyncSideData::kFollowLink), c.links == 2);
    }
}

TEST_F(Scan, ThirtyLevelsStopTheAnalysis)
{
    std::string deep = "left";
    for (int i = 1; i <= 29; ++i)
        deep += "/d" + std::to_string(i);
    Put(deep + "/file", "x"); // a file 30 levels below the root
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(CompareLeft());
    EXPECT_NE(Node(deep.substr(4).c_str()), nullptr);
    EXPECT_NE(Node((deep.substr(4) + "/file").c_str()), nullptr);

    fs::create_directories(Path(deep + "/d30"));
    job.ResetTree();
    CStringW text;
    EXPECT_FALSE(Compare(0, text));
    EXPECT_EQ(U8(text), "Folders go more than 30 levels deep, so your folder tree may have loops in it. Stopping Analyze.");
}

TEST_F(Scan, UnreadableFolderIsAnItemErrorAndTheScanGoesOn)
{
    Put("left/locked/inner", "x");
    Put("left/open/file", "y");
    ASSERT_TRUE(Connect());
    // A first run leaves a state file that knows /locked/inner.
    ASSERT_TRUE(CompareLeft());
    SaveState(0);
    job.ReleaseJob();
    job.SetProgress(&sink);
    job.ResetTree();

    // Everything open to the unprivileged user but the folder itself.
    for (const auto& e : fs::recursive_directory_iterator(m_root))
        chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
    chmod(m_root.c_str(), 0777);
    chmod(Path("left/locked").c_str(), 0);
    const std::string out = kvtest::RunUnprivileged([&] {
        if (!Connect())
            return std::string("no connection");
        CStringW t;
        if (!Compare(0, t))
            return "failed: " + U8(t);
        const CSyncPairAndAction& locked = Node("/locked")->m_data;
        SyncTreeNode* inner = Node("/locked/inner");
        return std::to_string(locked.m_state) + "|" + (inner ? U8(inner->m_data.m_sError) : "none") + "|" +
               (Node("/open/file") ? "listed" : "missing") + "|" + (sink.Has("1 Cannot read folder") ? "logged" : "");
    });
    chmod(Path("left/locked").c_str(), 0755);
    EXPECT_EQ(out, std::to_string(ITEM_ANALYZE_ERROR) + "|excluded by folder above|listed|logged");
}

TEST_F(Scan, WithoutStateFileEveryItemIsNew)
{
    Put("left/a", "1");
    Put("left/f/b", "2");
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(CompareLeft());
    EXPECT_TRUE(sink.Has("2 L: No State File found, New State will be built")) << sink.All();
    for (const char* p : {"/a", "/f", "/f/b"}) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(Node(p)->m_data.m_SideData[0].Get(CSyncSideData::kRequestNewGen));
    }
}

TEST_F(Scan, EngineTemporaryFiles)
{
    const time_t old = time(nullptr) - 2 * 86400;
    const std::string lookalike = "0123456789abcdef0123456789abcdef.tmp";
    struct Case { std::string name; time_t when; bool remains; };
    const Case cases[] = {
        {"old-123._xwtmp", old, false},
        {"young-123._xwtmp", time(nullptr), true},
        {lookalike, old, true}, // a user's file of the old shape is never deleted
    };
    for (const Case& c : cases) {
        Put("left/" + c.name, "t");
        SetTime("left/" + c.name, c.when);
    }
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(CompareLeft());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(Path("left/" + c.name)), c.remains);
        EXPECT_EQ(Node(("/" + c.name).c_str()), nullptr) << "never in the tree";
    }
    EXPECT_TRUE(sink.Has("3 Delete temp file: ")) << sink.All();
}

TEST_F(Scan, TrustedSideIsNotListed)
{
    Put("left/a", "1");
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(CompareLeft());
    SaveState(0);
    Put("left/new-since", "2");
    job.Opt().m_sideOpt[0].m_bNoListDirTrustStateFile = true;

    struct Case { const char* mark; bool trusted; };
    for (const Case& c : {Case{"By: Job on host", true}, Case{"by: Job on host", false}}) {
        SCOPED_TRACE(c.mark);
        Put("left/_xwdata_/_insync_v4.xwl", c.mark);
        job.ResetTree();
        sink.lines.clear();
        ASSERT_TRUE(CompareLeft());
        EXPECT_EQ(Node("/new-since") != nullptr, !c.trusted);
        ASSERT_NE(Node("/a"), nullptr);
        EXPECT_TRUE(Node("/a")->m_data.m_fstat[0].IsFile());
        EXPECT_EQ(sink.Has("Do not scan this side due to NoListDir_TrustStateFile"), c.trusted);
        EXPECT_EQ(sink.Has("L: Files:"), !c.trusted);
    }
}

TEST_F(Scan, NewOldWholeHourShiftOnAFatLikeSide)
{
    struct Case { int shifted; bool accepted; };
    for (const Case& c : {Case{10, true}, Case{9, false}}) {
        SCOPED_TRACE(c.shifted);
        job.ReleaseJob();
        job.SetProgress(&sink);
        job.ResetTree();
        fs::remove_all(Path("left"));
        const time_t base = time(nullptr) - 86400;
        for (int i = 0; i < 100; ++i) {
            const std::string name = "left/f" + std::to_string(i);
            Put(name, "x");
            SetTime(name, base);
        }
        XwConnectInfo conn = job.Opt().m_sideOpt[0].m_conn;
        conn.m_bFatLike = true;
        job.SetRoot(0, conn);
        ASSERT_TRUE(Connect());
        ASSERT_TRUE(CompareLeft());
        SaveState(0);
        job.ReleaseJob();
        job.SetProgress(&sink);
        job.ResetTree();
        sink.lines.clear();
        for (int i = 0; i < c.shifted; ++i)
            SetTime("left/f" + std::to_string(i), base + 3600);
        ASSERT_TRUE(Connect());
        ASSERT_TRUE(CompareLeft());
        int changed = 0;
        for (SyncTreeNode* n = job.GetTree()->m_pFirstChild; n; n = n->m_pNext)
            if (!n->m_data.IsExcluded() && n->m_data.m_fstat[0].IsFile())
                changed += n->m_data.m_SideData[0].Get(CSyncSideData::kRequestNewGen);
        EXPECT_EQ(changed, c.accepted ? 0 : c.shifted);
        EXPECT_EQ(sink.Has("L: Old-New Time Shift of 1 hours detected for 10% (10/100) of files. Decided: No Change on "
                           "this side"),
                  c.accepted)
            << sink.All();
    }
}

TEST_F(Scan, AnalysisOfTwoFoldersGivesActions)
{
    Put("left/only-left", "1");
    Put("right/only-right", "22");
    Put("left/both", "same");
    Put("right/both", "same");
    SetTime("left/both", 1'600'000'000);
    SetTime("right/both", 1'600'000'000);
    Put("left/diff", "a");
    Put("right/diff", "bb");
    ASSERT_TRUE(Connect());
    CStringW text;
    ASSERT_TRUE(Compare(0, text)) << U8(text);
    ASSERT_TRUE(Compare(1, text)) << U8(text);
    XwMergeAndPostAnalyze(job, job.GetTree(), CFileFilter());
    struct Case { const char* path; int32_t action; };
    for (const Case& c : {Case{"/only-left", EA_COPY_LEFT_TO_RIGHT}, Case{"/only-right", EA_COPY_RIGHT_TO_LEFT},
                          Case{"/both", EA_COPY_STATE_MERGE_GENS}, Case{"/diff", EA_CONFLICT}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Node(c.path)->m_data.m_action, c.action);
    }
    EXPECT_EQ(U8(Node("/diff")->m_data.m_sError), "Conflict: New files that differ");
}

TEST(SetNodeCS, PlacingStates)
{
    CSyncJob job;
    job.ResetTree();
    SyncTreeNode* root = job.GetTree();
    CFileState file;
    file.SetFileInit(100, 1, 0);
    CFileState folder;
    folder.SetFolderInit(0, 0);
    bool dup = false;
    CStringW text;
    // Out-of-order names into one folder go through the insertion cache.
    ASSERT_NE(XwSetNodeCS(job, 0, root, u"/d", false, true, folder, dup, text), nullptr);
    for (const char16_t* n : {u"/d/m", u"/d/b", u"/d/z", u"/d/a", u"/d/M2", u"/d/c"})
        ASSERT_NE(XwSetNodeCS(job, 0, root, n, false, true, file, dup, text), nullptr) << U8(text);
    std::string names;
    for (const SyncTreeNode* c = root->m_pFirstChild->m_pFirstChild; c; c = c->m_pNext)
        names += U8(c->m_data.m_sName) + ",";
    EXPECT_EQ(names, "a,b,c,m,M2,z,");

    // A scanned item whose folder was never placed is an orphan; a stored one
    // gets its folders made.
    EXPECT_EQ(XwSetNodeCS(job, 1, root, u"/x/y", false, true, file, dup, text), nullptr);
    EXPECT_EQ(U8(text), "Orphaned child, likely caused by corrupted file system on Right: /x/y\n");
    SyncTreeNode* y = XwSetNodeCS(job, 1, root, u"/x/y", true, false, file, dup, text);
    ASSERT_NE(y, nullptr);
    EXPECT_TRUE(y->m_pParent->m_data.m_fstatOld[1].IsFolder());
    EXPECT_FALSE(dup);
    XwSetNodeCS(job, 1, root, u"/x/Y", true, false, file, dup, text);
    EXPECT_TRUE(dup);
    EXPECT_EQ(U8(y->m_data.m_fstatOld[1].m_sFsName), "Y");
    EXPECT_EQ(XwSetNodeCS(job, 0, root, u"/d//q", true, false, file, dup, text), nullptr);
    EXPECT_EQ(U8(text), "XwSetNodeCS: empty intermediate name");

    // A name with characters other systems forbid keeps its spelling.
    SyncTreeNode* odd = XwSetNodeCS(job, 0, root, u"/d/a:b", false, true, file, dup, text);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(U8(odd->m_data.m_sName), "a_b");
    EXPECT_EQ(U8(odd->m_data.m_fstat[0].m_sFsName), "a:b");
}

} // namespace
