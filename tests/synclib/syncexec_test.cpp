// The execution frame: the passes, the worker pool and its hand-off, and the
// progress sinks. The copy operation is scripted (it writes the destination
// body on the in-memory volume and records the thread that ran it), so these
// tests see the frame alone; they also run under ThreadSanitizer.

#include "syncexec.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/ScopedEnv.h"
#include "SyncFixture.h"
#include "syncitem.h"
#include "syncjob.h"
#include "syncrun.h"

namespace {

using kvfiletest::U8;
using kvfiletest::W;

// What the scripted copies did, shared by the worker threads and the test. Copies write it under
// lock. The tests read it without the lock, but only after XwEngineExecuteAll has returned and the
// pool is empty again.
struct OpRecord
{
    std::mutex lock;
    std::vector<std::string> paths;
    std::set<std::thread::id> threads;
    int stopAfter = 0; // request a stop of the job after this many copies (0: never)
};
// The file operation is a plain function pointer and can carry no fixture, so the copies find the
// current test's record here. It is set in SetUp and null between tests, so a copy may run only
// between SetUp and TearDown.
OpRecord* g_ops = nullptr;

// Stands in for the real file operation behind g_pXwDoFileOper. It reports half of the item's work
// bytes, copies the body between the two volumes, and then records its path and thread. If the
// sink refuses the progress, it returns false before it writes or records anything, so a stopped
// copy is missing from paths.
bool ScriptedCopy(SyncTreeNode* node, CSyncJob& job, ICopyProgress* sink, XwFileSys**, int, int dst, bool,
                  int& msgCode, CStringW& message, bool& changed, ZotTermErr& err, CStringW& errText)
{
    msgCode = 4;
    changed = false;
    const std::u16string path(node->GetFullPath().GetString());
    message = CStringW(u"Copy ") + node->GetFullPath().GetString();
    // A transfer reports its bytes as it goes; a stop request ends it.
    if (sink && !sink->ProgressCombo(false, node->m_data.m_nWorkBytes / 2, err, errText))
        return false;
    // dst is a side index, 0 for left and 1 for right. With dst 1 the body is read from "l" and
    // written to "r"; with 0 it goes the other way.
    auto from = kvtest::MemVolume::Get(dst == 1 ? u"l" : u"r");
    auto to = kvtest::MemVolume::Get(dst == 1 ? u"r" : u"l");
    {
        // Several workers copy at once, so the read and the write happen with both volumes locked.
        // scoped_lock takes the two mutexes without risk of deadlock, whatever order another
        // thread uses.
        std::scoped_lock g(from->m_lock, to->m_lock);
        to->PutFile(path, from->Body(path), 1000);
    }
    // Held to the end of the function, so adding the path and comparing the count are one step.
    // Otherwise two workers could both add a path before either compares, and the exact count
    // could be missed.
    std::lock_guard<std::mutex> g(g_ops->lock);
    g_ops->paths.push_back(U8(node->GetFullPath()));
    g_ops->threads.insert(std::this_thread::get_id());
    // Compares for equality, so just one copy asks for the stop even when copies already under way
    // push the count further. That copy itself still returns true: with stopAfter 3, the third
    // path is recorded and its copy succeeds.
    if (g_ops->stopAfter && int(g_ops->paths.size()) == g_ops->stopAfter) {
        XwCritSecLock l(job.m_csProgress);
        job.GetProgress()->cbSetStop(u"test");
    }
    return true;
}

// Builds the item tree by hand and runs only the execution over it, with ScriptedCopy in place of
// the real operation. A test calls Connect, Workers and NewFiles, then Execute, and afterwards
// looks at the record, the item states and the volumes.
class SyncExec : public kvsync::SyncTest
{
protected:
    void SetUp() override
    {
        SyncTest::SetUp();
        g_ops = &m_ops;
        // The pointer is global to the program, so the real operation is kept here for TearDown to
        // put back; without that, later fixtures would run the scripted copy.
        m_realOp = g_pXwDoFileOper;
        g_pXwDoFileOper = ScriptedCopy;
        CStringW err;
        ASSERT_TRUE(XwCreateJobSingle(u"Job", 0, u"mem://l", u"mem://r", job, err));
        job.SetProgress(&sink);
        job.ResetTree();
    }
    void TearDown() override
    {
        // Tests that loop over cases have already released the job at the end of each round, so
        // this can be a second release of the same job.
        job.ReleaseJob();
        g_pXwDoFileOper = m_realOp;
        g_ops = nullptr;
        SyncTest::TearDown();
    }
    // Connects left (0), then right (1), into job.m_fs, as the job thread does before executing.
    // The state folder is created on both volumes first; it is where StateFileOnRight later looks
    // for the saved file.
    void Connect()
    {
        ZotTermErr err;
        CStringW text;
        for (const char16_t* v : {u"l", u"r"})
            kvtest::MemVolume::Get(v)->PutFolder(u"/_xwdata_");
        for (int side = 0; side < 2; ++side)
            ASSERT_TRUE(XwConnectAndSetRoot(job, side, false, job.GetProgress(), job.m_fs, err, text)) << U8(text);
    }
    /** n new files "/f0".."/f<n-1>" of size bytes on the left, to copy right. */
    void NewFiles(int n, int64_t size = 1000, const char16_t* folder = nullptr)
    {
        SyncTreeNode* parent = job.GetTree();
        if (folder) {
            // The folder is entered as present on both sides, in the tree and on the volumes
            // alike, so the files below it have a place to go on the right.
            parent = parent->AddChild(folder);
            parent->m_data.m_fstat[0].SetFolderInit(1000, 0);
            parent->m_data.m_fstat[1].SetFolderInit(1000, 0);
            for (const char16_t* v : {u"l", u"r"})
                kvtest::MemVolume::Get(v)->PutFolder(std::u16string(u"/") + folder);
        }
        for (int i = 0; i < n; ++i) {
            CStringW name;
            name.Format(u"f%d", i);
            SyncTreeNode* f = parent->AddChild(name);
            // Only side 0 gets a file entry, which makes the file new on the left. Its time and
            // size must match the body put on the volume just below, since the tree is not read
            // from the volumes.
            f->m_data.m_fstat[0].SetFileInit(1000, size, 0);
            kvtest::MemVolume::Get(u"l")->PutFile(std::u16string(f->GetFullPath().GetString()),
                                                  std::string(size_t(size), 'x'), 1000);
            f->m_data.m_action = EA_COPY_LEFT_TO_RIGHT;
        }
    }
    // 0 switches the option off. 1 leaves it on with a single thread, which the pool size test
    // expects to run on the job thread as well.
    void Workers(int n)
    {
        job.Opt().m_bSyncWorkerThreads = n > 0;
        job.Opt().m_nSyncWorkerThreads = n;
    }
    bool Execute(ZotTermErr& err, CStringW& text) { return XwEngineExecuteAll(job, err, text); }
    // Looks at the direct children of the root only; files made by NewFiles in a folder are not
    // counted.
    int CountState(int state)
    {
        int n = 0;
        for (SyncTreeNode* c = job.GetTree()->m_pFirstChild; c; c = c->m_pNext)
            n += c->m_data.m_state == state;
        return n;
    }
    // The state file is written by the finalizer, so its presence shows that this last pass ran,
    // even after a failed or stopped sync level.
    bool StateFileOnRight() { return kvtest::MemVolume::Get(u"r")->Find(u"/_xwdata_/_file_state_v4._xw"); }

    CSyncJob job;
    OpRecord m_ops;
    XwDoFileOperFn m_realOp = nullptr;
};

// Threads are started for the smaller of the number asked and the number of file tasks. With 8
// asked and 5 files, the log says "Start only 5 threads"; with no file it says 0, and no copy is
// recorded.
TEST_F(SyncExec, PoolSizeFollowsOptionAndTasks)
{
    struct Case
    {
        const char* name;
        int asked, files;
        bool onJobThread;
        bool limitedLine;
    };
    const Case cases[] = {
        {"option off: the job thread", 0, 3, true, false},
        {"one thread asked: no pool", 1, 3, true, false},
        {"5 tasks, 8 threads asked", 8, 5, false, true},
        {"no file task: no worker", 8, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so volumes, tree, log lines and record are all emptied
        // first. This must come before Connect, which puts the state folders on the fresh volumes.
        kvtest::MemVolume::ResetAll();
        job.ResetTree();
        sink.lines.clear();
        m_ops.paths.clear();
        m_ops.threads.clear();
        Connect();
        Workers(c.asked);
        NewFiles(c.files);
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(Execute(err, text)) << U8(text);
        EXPECT_EQ(m_ops.paths.size(), size_t(c.files));
        EXPECT_EQ(CountState(ITEM_SYNCED), c.files);
        EXPECT_EQ(job.m_nSyncedOK, c.files);
        EXPECT_EQ(job.m_nErrors, 0);
        if (c.onJobThread) {
            ASSERT_EQ(m_ops.threads.size(), 1u);
            EXPECT_EQ(*m_ops.threads.begin(), std::this_thread::get_id());
        } else {
            // An upper bound only, because a quick worker may take several tasks before another
            // gets one. Without files the set is empty and 0 <= 0 holds.
            EXPECT_LE(m_ops.threads.size(), size_t(c.files)) << "at most one worker per task";
            EXPECT_EQ(m_ops.threads.count(std::this_thread::get_id()), 0u) << "workers run the copies";
        }
        EXPECT_EQ(sink.Has("Start only " + std::to_string(c.files) + " threads, limited by tasks to run"),
                  c.limitedLine);
        // By the time Execute returns the pool is gone, which is also why the record can be read
        // here without its lock.
        EXPECT_FALSE(job.m_bWorkersStarted);
        EXPECT_TRUE(job.m_workers.empty());
        EXPECT_EQ(StateFileOnRight(), c.files > 0) << "the finalizer saves only a root with children";
        job.ReleaseJob();
    }
}

TEST_F(SyncExec, ManyItemsOverFourWorkersAllCountedOnce)
{
    Connect();
    Workers(4);
    NewFiles(60, 3000, u"sub");
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Execute(err, text)) << U8(text);
    // The list and the set are checked together: a list of 60 alone would also fit one item run
    // twice and another skipped, but the set would then hold 59.
    std::set<std::string> unique(m_ops.paths.begin(), m_ops.paths.end());
    EXPECT_EQ(m_ops.paths.size(), 60u);
    EXPECT_EQ(unique.size(), 60u) << "no item runs twice";
    EXPECT_EQ(job.m_nSyncedOK, 60);
    EXPECT_EQ(job.m_nErrors, 0);
    // Numbering starts at 0, so f59 is the last of the 60 files.
    EXPECT_EQ(kvtest::MemVolume::Get(u"r")->Body(u"/sub/f59"), std::string(3000, 'x'));
}

TEST_F(SyncExec, WorkersConnectToTheAddressTheJobThreadWorkedOut)
{
    // The right side's address is rewritten when it is worked out (a variable
    // expanded, the trailing separator dropped). The job thread works it out
    // when it connects; the workers, connecting side by side, take it as it
    // is: they never write the job's options while the others read them, and
    // a variable that has changed since (a time of day, an environment value)
    // does not lead them to another folder.
    struct Case
    {
        const char* name;
        const char16_t* address;
        const char* valueWhenConnecting;
        const char* valueWhenExecuting;
    };
    const Case cases[] = {
        {"trailing separator", u"mem://r/", nullptr, nullptr},
        {"a variable, unchanged", u"%KVTEST_RIGHT_SIDE%/", "mem://r", "mem://r"},
        {"a variable that changes after connecting", u"%KVTEST_RIGHT_SIDE%/", "mem://r", "nosuch://r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::MemVolume::ResetAll();
        job.ResetTree();
        m_ops.paths.clear();
        kvtest::ScopedEnv env("KVTEST_RIGHT_SIDE", c.valueWhenConnecting);
        // m_sUrl is the address as configured and m_sUrl2 the one worked out from it while
        // connecting, so the configured one must be set before Connect.
        job.Opt().m_sideOpt[1].m_conn.m_sUrl = c.address;
        Connect();
        EXPECT_EQ(U8(job.Opt().m_sideOpt[1].m_conn.m_sUrl2), "mem://r");
        // In the third case the variable now names a scheme that cannot be connected to. A worker
        // that expanded it again would fail, and Execute would return false.
        env.Set("KVTEST_RIGHT_SIDE", c.valueWhenExecuting);
        Workers(4);
        NewFiles(16);
        // Cleared after Connect, so that an "Expanded " line logged by the job thread's own
        // connecting does not count against the workers.
        sink.lines.clear();
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(Execute(err, text)) << U8(text);
        EXPECT_EQ(m_ops.paths.size(), 16u);
        EXPECT_EQ(job.m_nErrors, 0);
        EXPECT_EQ(U8(job.Opt().m_sideOpt[1].m_conn.m_sUrl2), "mem://r");
        EXPECT_FALSE(sink.Has("Expanded ")) << "the workers do not work the address out again";
        job.ReleaseJob();
    }
}

TEST_F(SyncExec, WorkerThatCannotConnectFailsTheSyncLevelAndStatesAreStillSaved)
{
    Connect();
    Workers(2);
    NewFiles(4);
    // The workers connect to the address the job thread worked out; the job's own sides stay connected.
    job.Opt().m_sideOpt[1].m_conn.m_sUrl2 = u"nosuch://r";
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(Execute(err, text));
    // rfind with position 0 matches only at the very start, so this tests for the prefix "worker:
    // ".
    EXPECT_EQ(U8(text).rfind("worker: ", 0), 0u) << U8(text);
    // One item carries the error, although four are waiting and two workers were asked for.
    EXPECT_EQ(CountState(ITEM_SYNC_ERROR), 1);
    bool onItem = false;
    for (SyncTreeNode* c = job.GetTree()->m_pFirstChild; c; c = c->m_pNext)
        onItem = onItem || U8(c->m_data.m_sError).rfind("worker: ", 0) == 0;
    EXPECT_TRUE(onItem);
    // The finalizer writes through the job's own right side, which was connected before the
    // address was changed and still works.
    EXPECT_TRUE(StateFileOnRight());
}

TEST_F(SyncExec, StopDuringTheSyncLevelEndsItAndTheFinalizerStillRuns)
{
    // 0 runs the copies on the job thread, 4 on the pool; a stop must give the same result and
    // text either way.
    for (int workers : {0, 4}) {
        SCOPED_TRACE(workers);
        kvtest::MemVolume::ResetAll();
        job.ResetTree();
        m_ops.paths.clear();
        Connect();
        Workers(workers);
        NewFiles(20);
        // The third copy asks for the stop. The value stays set for the next round, which works
        // because paths is emptied at the start of each round.
        m_ops.stopAfter = 3;
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(Execute(err, text));
        EXPECT_EQ(err.m_kind, ZotErrStopped);
        EXPECT_EQ(U8(text), "stopped by test");
        // Not an exact number: with four workers, copies already under way when the stop is
        // requested may still finish and be recorded.
        EXPECT_LT(m_ops.paths.size(), 20u);
        EXPECT_TRUE(StateFileOnRight());
        // The request stays in the job's sink until it is reset; left in place, it would end the
        // next round before its third copy.
        job.GetProgress()->cbResetStop();
        job.ReleaseJob();
    }
}

TEST_F(SyncExec, WorkWeightsAndEmbeddedStates)
{
    struct Case
    {
        int64_t size;
        int32_t action;
        const char16_t* move;
        int64_t work;
    };
    // A copy weighs its size but at least 512, so 100 and 511 both give 512 and 5000 stays 5000. A
    // move on the other side or a time change weighs 512 whatever the size. An empty file weighs
    // 0. The sum is 7048.
    const Case cases[] = {
        {0, EA_COPY_LEFT_TO_RIGHT, u"", 0},     {100, EA_COPY_LEFT_TO_RIGHT, u"", 512},
        {511, EA_COPY_LEFT_TO_RIGHT, u"", 512}, {5000, EA_COPY_LEFT_TO_RIGHT, u"", 5000},
        {5000, EA_COPY_LEFT_TO_RIGHT, u">/b", 512}, {5000, EA_TIME_LEFT_TO_RIGHT, u"", 512},
        {5000, EA_NO_COPY, u"", 0},
    };
    SyncTreeNode* root = job.GetTree();
    uint64_t expected = 0;
    for (const Case& c : cases) {
        CStringW name;
        name.Format(u"n%d", int(&c - cases));
        SyncTreeNode* n = root->AddChild(name);
        n->m_data.m_fstat[0].SetFileInit(1000, c.size, 0);
        n->m_data.m_action = c.action;
        n->m_data.m_sMoveOther = c.move;
        expected += uint64_t(c.work);
    }
    uint64_t bytes = 0;
    uint32_t count = 0;
    XwDoCountBytesOpers(root, job, bytes, count);
    EXPECT_EQ(bytes, expected);
    // Six of the seven cases count as operations: the empty file is included despite its weight of
    // 0, and only EA_NO_COPY is left out.
    EXPECT_EQ(count, 6u);
    int i = 0;
    // Pairs the children with the cases by position, so it has to run before "quiet" and "busy"
    // are added, or i would run past the end of the table.
    for (SyncTreeNode* n = root->m_pFirstChild; n; n = n->m_pNext, ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(n->m_data.m_nWorkBytes, cases[i].work);
        EXPECT_EQ(n->m_data.m_nCopyPercent, -1);
    }

    // An embedded state folder below which nothing happens is neither locked nor saved.
    SyncTreeNode* quiet = root->AddChild(u"quiet");
    SyncTreeNode* busy = root->AddChild(u"busy");
    for (SyncTreeNode* f : {quiet, busy}) {
        f->m_data.m_SideData[1].SetOrigin(SIDE_EMBEDDED_STATE);
        f->AddChild(u"x")->m_data.m_action = f == busy ? EA_COPY_LEFT_TO_RIGHT : EA_NO_COPY;
    }
    // The seven are the six operations among the cases plus the one copy below "busy".
    EXPECT_EQ(XwResetEmbeddedForNonNullActions(root, job), 7);
    // The mark is cleared on "quiet" and kept on "busy", while the root is given its own state
    // mark.
    EXPECT_EQ(quiet->m_data.m_SideData[1].GetOrigin(), 0);
    EXPECT_EQ(busy->m_data.m_SideData[1].GetOrigin(), SIDE_EMBEDDED_STATE);
    EXPECT_EQ(root->m_data.m_SideData[1].GetOrigin(), SIDE_ROOT_STATE);
}

TEST_F(SyncExec, WorkerSinkForwardsProgressAndStopsToTheJobSink)
{
    Connect();
    SyncTreeNode* n = job.GetTree()->AddChild(u"a");
    n->m_data.m_fstat[0].SetFileInit(1000, 1000, 0);
    n->m_data.m_action = EA_COPY_LEFT_TO_RIGHT;
    // A worker's sink set up by hand, without a pool. It reads stop requests through m_pJob and
    // writes the percent to m_pNode: 250 of 1000 bytes gives 25.
    CbWorkerProgress w;
    w.m_pJob = &job;
    w.m_pNode = n;
    w.m_itemBytes = 1000;
    ZotTermErr err;
    CStringW text;
    EXPECT_TRUE(w.cbCopyProgress(false, 250, err, text));
    EXPECT_EQ(n->m_data.m_nCopyPercent, 25);
    EXPECT_EQ(w.m_doneBytes.load(), 250);

    EXPECT_FALSE(w.cbShouldStop(err, text));
    job.GetProgress()->cbSetStop(u"user");
    EXPECT_TRUE(w.cbShouldStop(err, text));
    EXPECT_EQ(U8(text), "stopped by user");
    EXPECT_FALSE(w.cbCopyProgress(false, 300, err, text)) << "a transfer ends on the job's stop";
    w.cbIgnoreStop();
    EXPECT_FALSE(w.cbShouldStop(err, text));
    EXPECT_TRUE(w.cbIsIgnoringStop());
    EXPECT_TRUE(w.cbCopyProgress(false, 300, err, text)) << "the worker's own ignoring section wins";
    w.cbUnIgnoreStop();
    // Clears the user's stop, so the part below starts with no request pending and can only see a
    // stop caused by a source change.
    job.GetProgress()->cbResetStop();

    // A source change stops only the upload of that very file, and only when retries are on.
    CbJobProgress& p = *job.GetProgress();
    p.m_sUploadSrcPath = u"/Data/File.TXT";
    // The path matches apart from upper and lower case, yet nothing happens while the retry option
    // is off. After it is switched on, another path is still ignored, and this same call sets the
    // flag.
    p.cbSetStopBySourceFileChange(u"/data/file.txt");
    EXPECT_FALSE(p.m_bStopBySrcChange.load());
    job.Opt().m_bRetrySyncIfFileChanges = true;
    p.cbSetStopBySourceFileChange(u"/data/other.txt");
    EXPECT_FALSE(p.m_bStopBySrcChange.load());
    p.cbSetStopBySourceFileChange(u"/data/file.txt");
    EXPECT_TRUE(p.m_bStopBySrcChange.load());
    EXPECT_FALSE(p.ProgressCombo(false, 10, err, text));
    EXPECT_EQ(U8(text), "File upload canceled by source file change during upload");
    p.cbResetStop();
}

TEST_F(SyncExec, JobProgressReportsPercentRemainingAndThrottles)
{
    CbJobProgress& p = *job.GetProgress();
    p.m_totalBytes = 1000;
    p.m_completedBytes = 500;
    // Backdating the start gives a measurable speed without waiting in the test.
    p.m_startTime = time(nullptr) - 10;
    p.m_sCurrentItem = u"/a";
    p.m_itemBytes = 400;
    p.m_itemDoneBytes = 100;
    sink.lines.clear();
    p.SyncProgress(false);
    ASSERT_EQ(sink.lines.size(), 1u);
    // 600 of 1000 bytes in 10 s: 60 bytes a second, 400 left.
    EXPECT_EQ(sink.lines[0].rfind("P60 /a", 0), 0u) << sink.lines[0];
    EXPECT_NE(sink.lines[0].find("Remaining 00:00:06"), std::string::npos) << sink.lines[0];
    p.SyncProgress(false);
    EXPECT_EQ(sink.lines.size(), 1u) << "an unchanged percent is reported at most once a second";
    // 500 finished bytes plus 300 of the current item make 80 percent. A changed percent is
    // reported at once, even within the same second as the last line.
    p.m_itemDoneBytes = 300;
    p.SyncProgress(false);
    EXPECT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[1].rfind("P80 ", 0), 0u) << sink.lines[1];
}

TEST_F(SyncExec, RepeatedLogLinesCollapseWhenAsked)
{
    // Keeps each line as "level:mark:text", so the mark that tells shown, hidden and summary lines
    // apart can be checked.
    struct Recorder : kvsync::LogSink
    {
        void cbLogWLR(int level, const CStringW& text, int mark) override
        {
            marks.push_back(std::to_string(level) + ":" + std::to_string(mark) + ":" + U8(text));
        }
        std::vector<std::string> marks;
    } rec;
    job.SetProgress(&rec);
    // This setting is global, not part of the job, so it is switched off again below and does not
    // reach other tests.
    g_SynJobGlobalSettings.m_bCollapseLogRepeats = true;
    // The first five lines come through with mark 0 and the other three with mark 1. The summary
    // for those three appears only when a different line follows, just ahead of it.
    for (int i = 0; i < 8; ++i)
        job.fwLogComp(1, 77, u"same\n");
    job.fwLogComp(2, 78, u"other\n");
    g_SynJobGlobalSettings.m_bCollapseLogRepeats = false;
    job.fwLogComp(1, 77, u"plain\n");
    // rec ends with this test body, before TearDown releases the job, so the job must be pointed
    // back at the fixture's sink first.
    job.SetProgress(&sink);
    // Eight equal lines, one summary, "other" and "plain" make 11.
    ASSERT_EQ(rec.marks.size(), 11u);
    EXPECT_EQ(rec.marks[0], "1:0:same\n");
    EXPECT_EQ(rec.marks[4], "1:0:same\n");
    EXPECT_EQ(rec.marks[5], "1:1:same\n") << "past 4 repeats a line is marked hidden";
    EXPECT_EQ(rec.marks[8].rfind("1:2:... and 3 more similar log lines", 0), 0u) << rec.marks[8];
    EXPECT_EQ(rec.marks[9], "2:0:other\n");
    EXPECT_EQ(rec.marks[10], "1:0:plain\n");
}


// Whole runs of a job between two local folders, each starting four workers
// that connect to the sides at the address the job thread worked out (a
// variable and a trailing separator): under ThreadSanitizer this covers the
// start of the pool and what each worker reads of the job as it starts.
XwDoFileOperFn g_realCopy = nullptr;

/** The real copy, noting the thread that ran it. */
bool RecordedRealCopy(SyncTreeNode* node, CSyncJob& job, ICopyProgress* sink, XwFileSys** fs, int src, int dst,
                      bool flag, int& msgCode, CStringW& message, bool& changed, ZotTermErr& err, CStringW& errText)
{
    {
        // The lock covers only the note, not the copy itself, so the real copies still run side by
        // side.
        std::lock_guard<std::mutex> g(g_ops->lock);
        g_ops->threads.insert(std::this_thread::get_id());
    }
    return g_realCopy(node, job, sink, fs, src, dst, flag, msgCode, message, changed, err, errText);
}

// Unlike SyncExec, this fixture keeps the real copy and only wraps it, and it holds no job: each
// run creates its own, so every run starts a pool from nothing.
class SyncExecWorkerStart : public kvsync::SyncTest
{
protected:
    void SetUp() override
    {
        SyncTest::SetUp();
        g_ops = &m_ops;
        // Must be read before the pointer is replaced: RecordedRealCopy calls through it, and
        // would otherwise call itself without end.
        g_realCopy = g_pXwDoFileOper;
        g_pXwDoFileOper = RecordedRealCopy;
    }
    void TearDown() override
    {
        g_pXwDoFileOper = g_realCopy;
        g_ops = nullptr;
        SyncTest::TearDown();
    }
    OpRecord m_ops;
};

TEST_F(SyncExecWorkerStart, FiftyRunsWithFourWorkersCarryEveryChange)
{
    namespace fs = std::filesystem;
    fs::create_directories(Path("left/d"));
    // The job thread creates folders itself: the folder is there on both sides from the start.
    fs::create_directories(Path("right/d"));
    // Lives for all the runs, since each new job expands the variable again when it connects.
    kvtest::ScopedEnv env("KVTEST_WORKER_START_RIGHT", ("file://" + Path("right")).c_str());
    const int files = 6;
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        // Every file changes its size: each run has six copies for the four workers.
        for (int i = 0; i < files; ++i)
            std::ofstream(Path("left/d/f" + std::to_string(i))) << std::string(size_t(10 + run), char('a' + i));
        CSyncJob job;
        CStringW err;
        ASSERT_TRUE(XwCreateJobSingle(u"Job", 0, W("file://" + Path("left")), u"%KVTEST_WORKER_START_RIGHT%/", job,
                                      err))
            << U8(err);
        sink.lines.clear();
        m_ops.threads.clear();
        job.SetProgress(&sink);
        job.Opt().m_bSyncWorkerThreads = true;
        job.Opt().m_nSyncWorkerThreads = 4;
        job.Opt().m_bExcludeSystem = false; // files owned by root count as system items
        // The analysis finds the changed files and sets their actions, and the sync then carries
        // them out, so here the tree is not built by hand.
        job.m_bDoAnalyze = true;
        job.m_bDoSync = true;
        ZotTermErr kind;
        CStringW text;
        ASSERT_TRUE(XwRunWorker_Regular(job, nullptr, kind, text)) << U8(text) << "\n" << sink.All();
        EXPECT_EQ(job.m_nErrors, 0) << sink.All();
        EXPECT_FALSE(job.m_bWorkersStarted);
        // Only "not empty" can be asked for, since how six copies spread over four workers depends
        // on timing.
        EXPECT_FALSE(m_ops.threads.empty());
        EXPECT_EQ(m_ops.threads.count(std::this_thread::get_id()), 0u) << "workers run the copies";
        for (int i = 0; i < files; ++i) {
            std::ifstream in(Path("right/d/f" + std::to_string(i)));
            const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Length and letter identify run and file: f2 in run 5 must be 15 times "c". A body
            // left from the run before would be one byte shorter.
            ASSERT_EQ(body, std::string(size_t(10 + run), char('a' + i))) << sink.All();
        }
    }
}

} // namespace
