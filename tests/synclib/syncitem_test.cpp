// Carrying out one item's action: outcome, counters, log lines, retries,
// moves and renames on the in-memory volumes, folder completion and state
// saving. The copy operation is scripted where a test needs it to fail or
// to see its source change.

#include "syncitem.h"

#include <string>

#include "SyncFixture.h"
#include "syncexec.h"
#include "syncjob.h"
#include "syncrun.h"

namespace {

using kvfiletest::U8;

// Plan for the scripted copy plus its call counter. Field order matters, because a test fills it
// by position: CopyScript{0, 3, false} means no calls yet, the source changes on the first three
// attempts, and no failure.
struct CopyScript
{
    int calls = 0;
    int changingAttempts = 0; // the first N attempts see the source change
    bool fail = false;
};
// The copy operation is a plain function pointer with no room for context, so ScriptedCopy reaches
// its script through this global. It points at the fixture's m_script between SetUp and TearDown
// and is null otherwise.
CopyScript* g_script = nullptr;

// Replaces the real copy while a SyncItem test runs. A failing attempt reports its error and
// writes nothing; a successful one duplicates the source body on the destination volume with the
// source's modification time, so a later re-read finds a matching file.
bool ScriptedCopy(SyncTreeNode* node, CSyncJob&, ICopyProgress*, XwFileSys**, int, int dst, bool retry, int& msgCode,
                  CStringW& message, bool& changed, ZotTermErr& err, CStringW& errText)
{
    // The caller must pass retry as false on an item's first attempt and true afterwards. The
    // counter therefore has to be back at zero before another item is copied, or that item's first
    // attempt would be taken for a retry.
    EXPECT_EQ(retry, g_script->calls > 0);
    ++g_script->calls;
    msgCode = 4;
    message = CStringW(u"Copy ") + node->GetFullPath();
    // Set before the failure branch, so one attempt can both fail and report a changed source.
    // With changingAttempts 3, calls 1 to 3 report a change and call 4 does not.
    changed = g_script->calls <= g_script->changingAttempts;
    if (g_script->fail) {
        err = ZotErrGeneral;
        errText = u"scripted failure";
        return false;
    }
    const std::u16string path(node->GetFullPath().GetString());
    // Side 1 is the right volume, so a destination of 1 reads from "l". The file must exist on the
    // source volume, since the result of Find is dereferenced directly.
    auto from = kvtest::MemVolume::Get(dst == 1 ? u"l" : u"r");
    kvtest::MemVolume::Get(dst == 1 ? u"r" : u"l")->PutFile(path, from->Body(path), from->Find(path)->modTime);
    return true;
}

class SyncItem : public kvsync::SyncTest
{
protected:
    void SetUp() override
    {
        SyncTest::SetUp();
        g_script = &m_script;
        // The real function is kept before it is replaced. TearDown must put it back, because the
        // pointer is global and a later test would otherwise run ScriptedCopy with a null script.
        m_realOp = g_pXwDoFileOper;
        g_pXwDoFileOper = ScriptedCopy;
        left = kvtest::MemVolume::Get(u"l");
        right = kvtest::MemVolume::Get(u"r");
        // The save step writes its state file into this folder on both sides.
        // StateSaveFailureCountsOneErrorAndDoesNotFail takes the right one away to provoke an
        // error.
        for (auto& v : {left, right})
            v->PutFolder(u"/_xwdata_");
        CStringW err;
        ASSERT_TRUE(XwCreateJobSingle(u"Job", 0, u"mem://l", u"mem://r", job, err));
        job.SetProgress(&sink);
        job.ResetTree();
        ZotTermErr e;
        CStringW text;
        for (int side = 0; side < 2; ++side)
            ASSERT_TRUE(XwConnectAndSetRoot(job, side, false, job.GetProgress(), job.m_fs, e, text)) << U8(text);
        // Anything logged while the job was created and connected is dropped, so a log check
        // matches only what the test itself caused.
        sink.lines.clear();
    }
    void TearDown() override
    {
        job.ReleaseJob();
        g_pXwDoFileOper = m_realOp;
        g_script = nullptr;
        SyncTest::TearDown();
    }
    /** A file item; put also writes its bodies on the volumes. */
    SyncTreeNode* File(const char16_t* path, int32_t action, int64_t leftSize = 10, int64_t rightSize = -1,
                       bool put = true)
    {
        // An existing node is reused with its old state, flags and error, so a test that names the
        // same path twice must reset what it depends on. For a new path the lookup supplies the
        // parent, which must already be in the tree: Folder(u"/t") has to come before
        // File(u"/t/x").
        SyncTreeNode* parent = nullptr;
        CStringW err;
        SyncTreeNode* n = job.GetTree()->LookupByPath(path, &parent, err);
        if (!n)
            n = parent->AddChild(XwGetFileNameOfIntFilePath(path));
        // A negative size means the file is not on this side: neither the node's state nor the
        // volume is written. Zero is a real, empty file.
        if (leftSize >= 0) {
            n->m_data.m_fstat[0].SetFileInit(1000, leftSize, 0);
            if (put)
                left->PutFile(path, std::string(size_t(leftSize), 'l'), 1000);
        }
        if (rightSize >= 0) {
            n->m_data.m_fstat[1].SetFileInit(1000, rightSize, 0);
            if (put)
                right->PutFile(path, std::string(size_t(rightSize), 'r'), 1000);
        }
        n->m_data.m_action = action;
        return n;
    }
    // Finds or adds a folder node and fills the chosen sides. Unlike File it changes only the
    // tree, so a test that needs the folder on a volume must put it there itself.
    SyncTreeNode* Folder(const char16_t* path, bool onLeft = true, bool onRight = true)
    {
        SyncTreeNode* parent = nullptr;
        CStringW err;
        SyncTreeNode* n = job.GetTree()->LookupByPath(path, &parent, err);
        if (!n)
            n = parent->AddChild(XwGetFileNameOfIntFilePath(path));
        if (onLeft)
            n->m_data.m_fstat[0].SetFolderInit(1000, 0);
        if (onRight)
            n->m_data.m_fstat[1].SetFolderInit(1000, 0);
        return n;
    }
    // The tests expect true even when the item fails. An item's failure shows in its m_state and
    // m_sError and in the job's counters, so the two output values here are dropped.
    bool Exec(SyncTreeNode* n)
    {
        ZotTermErr err;
        CStringW text;
        return XwExecuteAction(n, n->GetFullPath(), job, job.m_fs, job.GetProgress(), err, text);
    }

    CSyncJob job;
    // Tests assign a whole new CopyScript to this member instead of replacing it, which keeps the
    // pointer in g_script valid.
    CopyScript m_script;
    XwDoFileOperFn m_realOp = nullptr;
    std::shared_ptr<kvtest::MemVolume> left, right;
};

TEST_F(SyncItem, RetriedCopyCountsOnceByItsLastAttempt)
{
    struct Case
    {
        const char* name;
        bool retryOption;
        // Goes into changingAttempts. The value 100 lies far above the limit of 10 attempts, so
        // such a source never settles.
        int changing;
        bool fail;
        int calls, synced, errors;
        bool uploadLine, syncLine;
    };
    // A retry needs both the option and a changed source. Three changing attempts are followed by
    // a fourth that is clean, giving 4 calls; a source that never settles stops at 10; a failure
    // with an unchanged source ends after 1. However many attempts run, the item adds one to
    // either the synced or the error counter.
    const Case cases[] = {
        {"source changes for 3 attempts", true, 3, false, 4, 1, 0, false, false},
        {"option off: one attempt", false, 3, false, 1, 1, 0, false, false},
        {"keeps changing: 10 attempts", true, 100, false, 10, 1, 0, false, true},
        {"keeps failing as it changes", true, 100, true, 10, 0, 1, true, true},
        {"plain failure: no retry", true, 0, true, 1, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The job lives through all the cases, so the tree, log and counters are cleared by hand.
        // Without a new tree, File would hand back the node that the previous case already
        // settled.
        job.ResetTree();
        sink.lines.clear();
        job.m_nSyncedOK = job.m_nSyncChanged = job.m_nErrors = 0;
        job.m_nRightUpdates = 0;
        m_script = CopyScript{0, c.changing, c.fail};
        job.Opt().m_bRetrySyncIfFileChanges = c.retryOption;
        SyncTreeNode* n = File(u"/a", EA_COPY_LEFT_TO_RIGHT);
        EXPECT_TRUE(Exec(n));
        EXPECT_EQ(m_script.calls, c.calls);
        EXPECT_EQ(job.m_nSyncedOK, c.synced);
        EXPECT_EQ(job.m_nSyncChanged, c.synced);
        EXPECT_EQ(job.m_nErrors, c.errors);
        EXPECT_EQ(job.m_nRightUpdates, c.synced) << "a re-read counts once too";
        EXPECT_EQ(n->m_data.m_state, c.errors ? ITEM_SYNC_ERROR : ITEM_SYNCED);
        EXPECT_EQ(bool(n->m_data.m_nFlags & PAF_FAILED), c.errors > 0);
        const std::string log = sink.All();
        const size_t upload = log.find("Source File keeps changing during Upload, we will not do more than 10 retries.");
        // The expected text joins the message set by ScriptedCopy with its error text, which shows
        // that both reach the log as one entry.
        const size_t error = log.find("Copy /a\n- ERROR: scripted failure");
        const size_t sync = log.find("File keeps changing during Sync, we will not do more than 10 retries.");
        EXPECT_EQ(upload != std::string::npos, c.uploadLine) << log;
        EXPECT_EQ(sync != std::string::npos, c.syncLine) << log;
        // Order is compared only where the upload line is expected, because a missing line yields
        // npos, the largest possible position. The upload warning comes first, then the error,
        // then the general warning.
        if (c.uploadLine) {
            EXPECT_LT(upload, error);
            EXPECT_LT(error, sync);
        }
    }
}

TEST_F(SyncItem, ActionsWithoutTransfer)
{
    struct Case
    {
        const char* name;
        int32_t action;
        int32_t stateBefore;
        int32_t stateAfter;
        int synced, conflicts, errors, leftUpdates, rightUpdates;
        const char* line; // a job-log line the action writes, or ""
    };
    // An item that is already synced is left alone whatever its action, and "no copy" settles an
    // item without counting it. A conflict stays unsynced, so it is counted but not settled. The
    // state actions count as synced yet not as changed, and they update the side that receives the
    // state: right, left, or both for a merge.
    const Case cases[] = {
        {"no copy", EA_NO_COPY, ITEM_NOT_SYNCED, ITEM_SYNCED, 0, 0, 0, 0, 0, ""},
        {"already synced", EA_COPY_LEFT_TO_RIGHT, ITEM_SYNCED, ITEM_SYNCED, 0, 0, 0, 0, 0, ""},
        {"conflict", EA_CONFLICT, ITEM_NOT_SYNCED, ITEM_NOT_SYNCED, 0, 1, 0, 0, 0,
         "2 /a: unresolved conflict results in No Copy"},
        {"analysis error", EA_ERROR, ITEM_ANALYZE_ERROR, ITEM_ANALYZE_ERROR, 0, 0, 0, 0, 0,
         "2 /a: Analyze error: unreadable"},
        {"state left to right", EA_COPY_STATE_LEFT_TO_RIGHT, ITEM_NOT_SYNCED, ITEM_SYNCED, 1, 0, 0, 0, 1,
         "3 Copy State LtoR: /a"},
        {"state right to left", EA_COPY_STATE_RIGHT_TO_LEFT, ITEM_NOT_SYNCED, ITEM_SYNCED, 1, 0, 0, 1, 0,
         "3 Copy State RtoL: /a"},
        {"state merge", EA_COPY_STATE_MERGE_GENS, ITEM_NOT_SYNCED, ITEM_SYNCED, 1, 0, 0, 1, 1,
         "3 Sync State Merge: /a"},
        {"unknown action", 99, ITEM_NOT_SYNCED, ITEM_SYNC_ERROR, 0, 0, 1, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        job.ResetTree();
        sink.lines.clear();
        job.m_nSyncedOK = job.m_nSyncChanged = job.m_nErrors = job.m_nConflicts = 0;
        job.m_nLeftUpdates = job.m_nRightUpdates = 0;
        m_script = CopyScript();
        SyncTreeNode* n = File(u"/a", c.action, 10, 10);
        n->m_data.m_state = c.stateBefore;
        // Preset on every case, although only the analysis error prints it. The unknown action
        // must overwrite it with its own text.
        n->m_data.m_sError = u"unreadable";
        n->m_data.m_nFlags |= PAF_KEEP_LOSER;
        EXPECT_TRUE(Exec(n));
        EXPECT_EQ(n->m_data.m_state, c.stateAfter);
        EXPECT_EQ(job.m_nSyncedOK, c.synced);
        EXPECT_EQ(job.m_nSyncChanged, 0);
        EXPECT_EQ(job.m_nConflicts, c.conflicts);
        EXPECT_EQ(job.m_nErrors, c.errors);
        EXPECT_EQ(job.m_nLeftUpdates, c.leftUpdates);
        EXPECT_EQ(job.m_nRightUpdates, c.rightUpdates);
        EXPECT_EQ(m_script.calls, 0) << "nothing is copied";
        if (*c.line) {
            EXPECT_TRUE(sink.Has(c.line)) << sink.All();
        }
        // Settling an item clears PAF_KEEP_LOSER. The case that was synced beforehand is left out,
        // since nothing settles it in this run.
        if (c.stateAfter == ITEM_SYNCED && c.stateBefore != ITEM_SYNCED) {
            EXPECT_FALSE(n->m_data.m_nFlags & PAF_KEEP_LOSER);
        }
        if (c.action == 99) {
            EXPECT_EQ(U8(n->m_data.m_sError), "Incorrect Action");
        }
    }
}

TEST_F(SyncItem, UserActionIsNamedInTheMessage)
{
    SyncTreeNode* n = File(u"/a", EA_COPY_RIGHT_TO_LEFT, 10, 10);
    // The analysed action is right to left and the user's choice left to right. The suffix depends
    // on the two being different, not just on a user action being set.
    n->m_data.m_userAction = EA_COPY_LEFT_TO_RIGHT;
    EXPECT_TRUE(Exec(n));
    EXPECT_TRUE(sink.Has("2 Copy /a (User Action)")) << sink.All();
    job.ResetTree();
    // ScriptedCopy expects retry to be false only while its counter is zero, so the second item
    // needs a new script.
    m_script = CopyScript();
    n = File(u"/b", EA_COPY_LEFT_TO_RIGHT, 10, 10);
    n->m_data.m_userAction = EA_COPY_LEFT_TO_RIGHT;
    EXPECT_TRUE(Exec(n));
    // The newline belongs to the check: the message has to end right after the path, which rules
    // out the suffix.
    EXPECT_TRUE(sink.Has("2 Copy /b\n")) << "the same action as analysed is no user action";
}

TEST_F(SyncItem, TimeCopy)
{
    left->PutFile(u"/t", "0123456789", 5000);
    right->PutFile(u"/t", "0123456789", 4000);
    // The files are already on the volumes with their own times, so File must not write them again
    // with its fixed time of 1000. The node's times are then set to match the volumes.
    SyncTreeNode* n = File(u"/t", EA_TIME_LEFT_TO_RIGHT, 10, 10, false);
    n->m_data.m_fstat[0].m_timeFile = 5000;
    n->m_data.m_fstat[1].m_timeFile = 4000;
    EXPECT_TRUE(Exec(n));
    EXPECT_EQ(n->m_data.m_state, ITEM_SYNCED);
    EXPECT_EQ(right->Find(u"/t")->modTime, 5000u);
    EXPECT_TRUE(sink.Has("Copy Mod Time of ")) << sink.All();
    EXPECT_EQ(job.m_nRightUpdates, 1);

    // Sizes 10 and 11 show that the contents differ, so giving both the same time would make
    // different files look equal. The action fails instead.
    n = File(u"/u", EA_TIME_LEFT_TO_RIGHT, 10, 11);
    EXPECT_TRUE(Exec(n));
    EXPECT_EQ(n->m_data.m_state, ITEM_SYNC_ERROR);
    EXPECT_EQ(U8(n->m_data.m_sError), "SetModTime: file have different length or one of them is deleted");
    EXPECT_EQ(job.m_nRightUpdates, 2) << "the destination is re-read after a failed time copy too";
}

TEST_F(SyncItem, FileMovesAndTheirPartners)
{
    // On the right /old must become /new, as it did on the left.
    right->PutFile(u"/old", "body");
    left->PutFile(u"/new", "body");
    // Size -1 on the left and 4 on the right describe a file that has left its old path on the
    // left but is still there on the right. The node for /new is the mirror image.
    SyncTreeNode* from = File(u"/old", EA_COPY_LEFT_TO_RIGHT, -1, 4, false);
    SyncTreeNode* to = File(u"/new", EA_COPY_LEFT_TO_RIGHT, 4, -1, false);
    // The first character gives this item's role and the rest is the partner's path: ">" names
    // where the file goes, "<" where it came from. The two marks must point at each other, so that
    // carrying out one item can settle both.
    from->m_data.m_sMoveOther = u">/new";
    to->m_data.m_sMoveOther = u"</old";
    EXPECT_TRUE(Exec(from));
    EXPECT_EQ(right->Body(u"/new"), "body");
    EXPECT_EQ(right->Find(u"/old"), nullptr);
    EXPECT_EQ(from->m_data.m_state, ITEM_SYNCED);
    EXPECT_EQ(to->m_data.m_state, ITEM_SYNCED) << "the partner is settled by the move";
    EXPECT_TRUE(from->m_data.m_nFlags & PAF_TOUCHED);
    EXPECT_EQ(job.m_nSyncedOK, 2);
    EXPECT_TRUE(sink.Has("Move File ")) << sink.All();

    // "=": already the same on both sides, nothing is touched.
    SyncTreeNode* a = File(u"/a", EA_COPY_LEFT_TO_RIGHT, -1, -1);
    SyncTreeNode* b = File(u"/b", EA_COPY_LEFT_TO_RIGHT, 3, 3);
    a->m_data.m_sMoveOther = u"=/b";
    b->m_data.m_sMoveOther = u"=/a";
    EXPECT_TRUE(Exec(a));
    EXPECT_EQ(a->m_data.m_state, ITEM_SYNCED) << U8(a->m_data.m_sError);
    EXPECT_EQ(b->m_data.m_state, ITEM_SYNCED);
    EXPECT_TRUE(sink.Has(": already done")) << sink.All();

    struct Bad
    {
        const char16_t* mark;
        const char* error;
    };
    // The first mark names a path that is not in the tree; the second has an unknown code but a
    // real partner. The second must stay last, because the checks on b after the loop read what
    // that case left behind.
    const Bad bad[] = {{u">/missing", "cannot find the other side of move: "}, {u"?/b", "bad rename/move code"}};
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.error);
        SyncTreeNode* m = File(u"/m", EA_COPY_LEFT_TO_RIGHT);
        m->m_data.m_state = ITEM_NOT_SYNCED;
        m->m_data.m_sMoveOther = c.mark;
        b->m_data.m_state = ITEM_NOT_SYNCED;
        EXPECT_TRUE(Exec(m));
        EXPECT_EQ(m->m_data.m_state, ITEM_SYNC_ERROR);
        // rfind with position 0 matches only at the start, so this tests for a prefix and lets the
        // message go on with details.
        EXPECT_EQ(U8(m->m_data.m_sError).rfind(c.error, 0), 0u) << U8(m->m_data.m_sError);
        EXPECT_EQ(m_script.calls, 0);
    }
    EXPECT_EQ(b->m_data.m_state, ITEM_SYNC_ERROR) << "the partner of a failed move fails too";
    EXPECT_EQ(U8(b->m_data.m_sError), "other: bad rename/move code");
}

TEST_F(SyncItem, FolderMoveSettlesOrFailsItsContents)
{
    for (bool present : {true, false}) {
        SCOPED_TRACE(present);
        // Resetting discards the volumes, so the fixture's pointers are fetched again and the job
        // is released and reconnected. Otherwise the second pass would work on volumes left over
        // from the first.
        kvtest::MemVolume::ResetAll();
        left = kvtest::MemVolume::Get(u"l");
        right = kvtest::MemVolume::Get(u"r");
        job.ReleaseJob();
        job.ResetTree();
        ZotTermErr e;
        CStringW text;
        for (int side = 0; side < 2; ++side)
            ASSERT_TRUE(XwConnectAndSetRoot(job, side, false, job.GetProgress(), job.m_fs, e, text));
        job.m_nErrors = job.m_nSyncedOK = 0;
        // In the second pass the tree still describes /src/f on the right, but the volume does not
        // have it, so the folder move fails.
        if (present)
            right->PutFile(u"/src/f", "x");
        SyncTreeNode* src = Folder(u"/src", false, true);
        SyncTreeNode* dst = Folder(u"/dst", true, false);
        src->m_data.m_action = dst->m_data.m_action = EA_COPY_LEFT_TO_RIGHT;
        src->m_data.m_sMoveOther = u">/dst";
        dst->m_data.m_sMoveOther = u"</src";
        left->PutFile(u"/dst/f", "x");
        SyncTreeNode* sf = File(u"/src/f", EA_COPY_LEFT_TO_RIGHT, -1, 1, false);
        SyncTreeNode* df = File(u"/dst/f", EA_COPY_LEFT_TO_RIGHT, 1, -1, false);
        sf->m_data.m_sMoveOther = u">/dst/f";
        df->m_data.m_sMoveOther = u"</src/f";
        int tasks = 0;
        // Handles the folders of the level and counts in tasks the file items left to be carried
        // out. A folder move already takes its contents along, so the count stays at 0 when it
        // succeeds.
        EXPECT_TRUE(XwExecuteCreateLevel(job.GetTree(), job, job.m_fs, tasks, e, text));
        if (present) {
            EXPECT_EQ(tasks, 0) << "the moved file is settled by its folder";
            EXPECT_EQ(right->Body(u"/dst/f"), "x");
            for (SyncTreeNode* n : {src, dst, sf, df})
                EXPECT_EQ(n->m_data.m_state, ITEM_SYNCED) << U8(n->GetFullPath());
            EXPECT_EQ(job.m_nErrors, 0);
        } else {
            EXPECT_EQ(dst->m_data.m_state, ITEM_SYNC_ERROR);
            // The files were never tried on their own. They inherit the folder's error with a
            // prefix that says where it came from.
            for (SyncTreeNode* n : {sf, df}) {
                EXPECT_EQ(U8(n->m_data.m_sError).rfind("parent folder: ", 0), 0u) << U8(n->m_data.m_sError);
                EXPECT_TRUE(n->m_data.m_nFlags & PAF_FAILED);
            }
            EXPECT_EQ(job.m_nErrors, 4) << "the folder, its partner, the file and the file's partner";
        }
    }
}

TEST_F(SyncItem, LetterCaseRename)
{
    right->PutFile(u"/readme", "r");
    left->PutFile(u"/README", "r");
    SyncTreeNode* n = File(u"/README", EA_NAME_CASE_LEFT_TO_RIGHT, 1, 1, false);
    // m_sFsName holds the name on disk where it differs from the node's name. Here the right side
    // has "readme" under the node "README"; after the rename the two agree, so the field must be
    // empty again.
    n->m_data.m_fstat[1].m_sFsName = u"readme";
    EXPECT_TRUE(Exec(n));
    EXPECT_EQ(n->m_data.m_state, ITEM_SYNCED);
    EXPECT_EQ(right->Body(u"/README"), "r");
    EXPECT_EQ(right->Find(u"/readme"), nullptr);
    EXPECT_TRUE(n->m_data.m_fstat[1].m_sFsName.IsEmpty());
    EXPECT_TRUE(sink.Has("Change Name Case: Move File ")) << sink.All();
}

TEST_F(SyncItem, OneWayMoveJobDeletesEmptiedSourceFolders)
{
    // Direction 1 makes the left side the source. Together with the move and delete options this
    // lets a completed folder be removed there.
    job.Opt().m_direction = 1;
    job.Opt().m_bMove = true;
    job.Opt().m_bDeleteEmptyFolders = true;
    left->PutFolder(u"/empty");
    // This file is on the volume but not in the tree. The folder must survive, so emptiness has to
    // be judged by what is on disk.
    left->PutFile(u"/full/keep", "k");
    right->PutFolder(u"/empty");
    right->PutFolder(u"/full");
    SyncTreeNode* empty = Folder(u"/empty");
    SyncTreeNode* full = Folder(u"/full");
    ZotTermErr e;
    CStringW text;
    EXPECT_TRUE(XwCompleteFolderSync(empty, u"/empty", job, job.m_fs, e, text));
    EXPECT_TRUE(XwCompleteFolderSync(full, u"/full", job, job.m_fs, e, text));
    EXPECT_EQ(left->Find(u"/empty"), nullptr);
    EXPECT_NE(left->Find(u"/full/keep"), nullptr);
    EXPECT_TRUE(sink.Has("2 Deleted source folder ")) << sink.All();
    // A source folder whose name on disk is decomposed, under the tree's
    // composed name, is found and deleted too.
    left->PutFolder(u"/Cafe\u0301");
    right->PutFolder(u"/Caf\u00e9");
    SyncTreeNode* cafe = Folder(u"/Caf\u00e9");
    cafe->m_data.m_fstat[0].m_sFsName = u"Cafe\u0301";
    // The earlier deletion logged the same text, so without clearing the log the check below would
    // pass even if nothing were deleted here.
    sink.lines.clear();
    EXPECT_TRUE(XwCompleteFolderSync(cafe, u"/Caf\u00e9", job, job.m_fs, e, text));
    EXPECT_EQ(left->Find(u"/Cafe\u0301"), nullptr);
    EXPECT_NE(right->Find(u"/Caf\u00e9"), nullptr);
    EXPECT_TRUE(sink.Has("2 Deleted source folder ")) << sink.All();

    // A two-way job never copies a folder's time.
    job.Opt().m_direction = 0;
    left->PutFolder(u"/t", 7000);
    right->PutFolder(u"/t", 3000);
    SyncTreeNode* t = Folder(u"/t");
    // With a touched child in place before both runs, the unchanged time after the first run
    // cannot be put down to a folder in which nothing happened.
    File(u"/t/x", EA_NO_COPY)->m_data.m_nFlags |= PAF_TOUCHED;
    EXPECT_TRUE(XwCompleteFolderSync(t, u"/t", job, job.m_fs, e, text));
    EXPECT_EQ(right->Find(u"/t")->modTime, 3000u);
    // A one-way job gives the destination folder the source's time again.
    job.Opt().m_direction = 1;
    job.Opt().m_bMove = false;
    EXPECT_TRUE(XwCompleteFolderSync(t, u"/t", job, job.m_fs, e, text));
    EXPECT_EQ(right->Find(u"/t")->modTime, 7000u);
}

TEST_F(SyncItem, StateSaveFailureCountsOneErrorAndDoesNotFail)
{
    File(u"/a", EA_NO_COPY, 1, 1);
    {
        // The child map is edited directly, so the volume's own lock is taken. The inner block
        // releases it before the save starts to use the volume.
        std::lock_guard<std::mutex> g(right->m_lock);
        right->m_root.children.erase(u"_xwdata_");
    }
    ZotTermErr e;
    CStringW text;
    // The empty path is the root level. Failing to write the right side's state file is logged and
    // counted once, but the call still returns true, and the left side's file is written all the
    // same.
    EXPECT_TRUE(XwSaveStuffOnSyncLevel(job.GetTree(), CStringW(), job, job.m_fs, e, text));
    EXPECT_EQ(job.m_nErrors, 1);
    EXPECT_TRUE(sink.Has("1 Save State File ")) << sink.All();
    EXPECT_NE(left->Find(u"/_xwdata_/_file_state_v4._xw"), nullptr);
}

} // namespace
