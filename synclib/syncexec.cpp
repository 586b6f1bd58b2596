/*
 * Runs a job's item tree in passes on the job thread: deletes from the leaves up, folder creates
 * from the root down, the sync level, and a finalizer that also runs after an error or a stop. In
 * the sync level, file items may go to a pool of workers, each woken by its own work event and
 * answering through its done event, while the job thread keeps walking the tree. Copy callbacks
 * carry byte counts up to the job sink, which works out percent, speed and time left, and they
 * bring stop answers and speed-limit pauses back down to the copying thread. The job's
 * m_csProgress guards the counters and the hand-off while workers run. XwEngineExecuteAll has to
 * set the byte figures before XwExecuteAll, because progress and the workers draw on them.
 */
#include "syncexec.h"

#include <chrono>
#include <thread>

#include "XwFileSys.h"
#include "syncitem.h"
#include "synclock.h"
#include "syncrename.h"
#include "syncrun.h"
#include "synctext.h"
#include "zot-string-num.h"
#include "zot-time.h"
#include "zot-trace.h"

namespace {

bool IsStateCopy(int32_t action)
{
    return action == EA_COPY_STATE_MERGE_GENS || action == EA_COPY_STATE_LEFT_TO_RIGHT ||
           action == EA_COPY_STATE_RIGHT_TO_LEFT;
}

/** A stop answer with its kind and text, also when the sink's own answer
 *  says nothing (a sink that overrides only cbStopPause). */
void StopError(const ICopyProgress& sink, ZotTermErr& err, CStringW& errText)
{
    if (!sink.cbShouldStop(err, errText)) {
        err = ZotErrStopped;
        errText = u"stopped";
    }
}

/** Reports the worker ready for an item: its own done event, then the
 *  job's wake, in that order, so a job thread woken always finds the done
 *  event set. */
bool ReportDone(CSyncWorkerThread& worker, CStringW& msg)
{
    if (!worker.m_evWorkDone.SetEvent(msg))
        return false;
    // A wake that fails is not reported as an error: the job thread looks at the done events again
    // after kWorkerWakeCheckMs anyway, so the loss costs a short delay at most.
    if (worker.m_pJob->m_evWorkerReady.IsOpen())
        worker.m_pJob->m_evWorkerReady.SetEvent(msg);
    return true;
}

/** How long the job thread sleeps between looks at a stop request while
 *  every worker is busy; a worker's report wakes it sooner. */
constexpr uint32_t kWorkerWakeCheckMs = 50;

} // namespace

// ---- the job sink --------------------------------------------------------------------------

bool CbJobProgress::cbCopyProgress(bool upload, int64_t bytes, ZotTermErr& err, CStringW& errText)
{
    if (!m_pOwner)
        return true;
    if (!cbStopPause()) {
        StopError(*this, err, errText);
        return false;
    }
    // A negative count makes the call a mere stop check that leaves the figures alone. The lock
    // ends before SyncProgress, which takes it again itself and may sleep after releasing it.
    if (bytes >= 0) {
        {
            XwCritSecLock lock(m_pOwner->m_csProgress);
            m_itemDoneBytes = bytes;
        }
        SyncProgress(upload);
    }
    return true;
}

// Works out percent, speeds, time left and any speed-limit pause under the job's lock, then sleeps
// with the lock released, so that the other workers can go on reporting meanwhile.
void CbJobProgress::SyncProgress(bool upload)
{
    if (!m_pOwner)
        return;
    CSyncJob& job = *m_pOwner;
    int64_t pause = 0;
    {
        XwCritSecLock lock(job.m_csProgress);
        // Zero means no run is counting: XwEngineExecuteAll sets at least 1 at the start and puts
        // 0 back at the end. The test also keeps the percent division below from dividing by zero.
        if (m_totalBytes == 0)
            return;
        int64_t done = m_completedBytes;
        // With a pool, finished items are in m_completedBytes and running ones in each worker's
        // m_doneBytes, so the sum covers both. Without one, the single running item is in
        // m_itemDoneBytes.
        if (job.m_bWorkersStarted) {
            for (const auto& w : job.m_workers)
                done += w->m_progress.m_doneBytes.load();
        } else {
            done += m_itemDoneBytes;
        }
        const int pct = int(std::min<int64_t>(100, done * 100 / m_totalBytes));
        const uint32_t now = getTickCountInMilliSec();
        const int64_t elapsed = int64_t(time(nullptr) - m_startTime);
        // The clock counts whole seconds, so until it first moves there is no speed and no pause
        // for the limit.
        if (elapsed != 0) {
            m_avgSpeed = done / elapsed;
            const int64_t delta = done - m_lastDoneBytes;
            // A last tick of 0 means nothing was reported yet, and an equal tick would divide by
            // zero in the next line. The byte sum can also stand still between two calls, which
            // gives no speed to measure.
            if (m_avgSpeed > 0 && delta > 0 && m_lastReportTick != 0 && now != m_lastReportTick) {
                m_curSpeed = delta * 1000 / int64_t(now - m_lastReportTick);
                const int64_t limit = upload ? job.Opt().m_nUpSpeedLimit : job.Opt().m_nSpeedLimit;
                if (limit > 0) {
                    // The limit is in units of 1024 bytes per second. With 1,048,576 new bytes and
                    // a limit of 512, need is 2000 ms; if 500 ms have passed since the last
                    // report, pause becomes 1500 ms. A gap of over 60 seconds counts as no time
                    // spent, and a pause that would exceed 60 seconds is cut to 500 ms.
                    const int64_t need = delta * 1000 / (limit * 1024);
                    int64_t spent = int64_t(now - m_lastReportTick);
                    if (spent > 60000)
                        spent = 0;
                    if (need > spent)
                        pause = need - spent > 60000 ? 500 : need - spent;
                }
            }
        }
        // Maps the run's own percent into the range the job gives it: from 10 to 90, a pct of 25
        // gives 10 + 80 * 25 / 100 = 30.
        const int mapped = m_percentFrom + (m_percentTo - m_percentFrom) * pct / 100;
        // Returning here also skips the pause. The last tick and byte count stay as they were, so
        // the bytes remain in the delta that the next report measures against the limit.
        if (mapped == m_lastPercent && now - m_lastReportTick < 1000)
            return;
        m_lastReportTick = now;
        m_lastDoneBytes = done;
        m_lastPercent = mapped;
        CStringW text;
        // An item percent is shown only without a pool, where a single item is running, and only
        // when the item would take at least a second at the average speed, so small files do not
        // flicker through percents.
        if (!job.m_bWorkersStarted && m_itemBytes > 0) {
            const int itemPct = int(std::min<int64_t>(100, m_itemDoneBytes * 100 / m_itemBytes));
            if (itemPct >= 1 && m_avgSpeed >= 1 && double(m_itemBytes) / double(m_avgSpeed) >= 1.0)
                text.Format(u"%s %02d%%", m_sCurrentItem.GetString(), itemPct);
            else
                text = m_sCurrentItem;
        }
        if (m_avgSpeed < 1) {
            text.AppendFormat(u"Computing Speed: %d", int(elapsed));
        } else {
            // For example, 6,000,000 bytes left at 1000 bytes per second are 6000 seconds, shown
            // as 01:40:00. The count can pass the planned total, for instance when a file has
            // grown since it was counted, hence the floor at 0.
            int64_t remaining = (m_totalBytes - done) / m_avgSpeed;
            if (remaining < 0)
                remaining = 0;
            CStringW left;
            left.Format(u"%02d:%02d:%02d", int(remaining / 3600), int(remaining / 60 % 60), int(remaining % 60));
            m_sSpeedText = XwFormatByteSize(m_avgSpeed) + u"/s" + u" (" + XwFormatByteSize(m_curSpeed) + u"/s)";
            text += u'\x0001';
            text += XwSyncText(u"Str_Status_Remaining_Speed", u"Remaining %1, Speed %2", {left, m_sSpeedText});
        }
        cbProgress(mapped, text);
    }
    // Sleeping here, after each reported block, holds the rate to the limit.
    while (pause >= 500) {
        // A long pause is slept in slices so that a stop ends it within about half a second: 1700
        // ms are three slices and a rest of 200 ms. The lock is taken after each sleep, just for
        // the stop check, and the answer's text is dropped because this method returns nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        pause -= 500;
        ZotTermErr e;
        CStringW t;
        XwCritSecLock lock(job.m_csProgress);
        if (cbShouldStop(e, t))
            return;
    }
    if (pause > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
}

// Drops the notice for a file without an action in force unless forced; folders are always passed
// on.
void CbJobProgress::ItemChanged(SyncTreeNode* node, bool force)
{
    if (!force && !XwIsFolderOnEitherSide(node->m_data) && node->m_data.ActionInForce() == EA_NO_COPY)
        return;
    cbItemChanged(node);
}

void CbJobProgress::cbSetStopBySourceFileChange(const CStringW& path)
{
    if (!m_pOwner || !m_pOwner->Opt().m_bRetrySyncIfFileChanges)
        return;
    XwCritSecLock lock(m_pOwner->m_csProgress);
    // Only a change to the path held in m_sUploadSrcPath counts, compared without regard to case.
    // This just raises the flag; the copy is not interrupted from here.
    if (!m_sUploadSrcPath.IsEmpty() && m_sUploadSrcPath.CompareNoCase(path.GetString()) == 0)
        m_bStopBySrcChange.store(true);
}

void CbJobProgress::cbFsLog(int level, const CStringW& text)
{
    if (level > 3)
        return;
    if (!m_pOwner) {
        LogComp(level, -1, text + u"\n");
        return;
    }
    XwCritSecLock lock(m_pOwner->m_csProgress);
    LogComp(level, -1, text + u"\n");
}

// Thins out runs of lines with the same level and id. The 3 seconds run from the first line of a
// run, as repeats do not move m_lastLogTick. The first five lines are passed with 0 and later ones
// with 1, and the line that ends the run first writes a summary with 2. After eight alike,
// m_repeatCount is 8 and the summary says 3. An id of -1 is never collapsed.
void CbJobProgress::LogCompCollapse(int level, int n, const CStringW& text)
{
    if (!g_SynJobGlobalSettings.m_bCollapseLogRepeats) {
        cbLogWLR(level, text, 0);
        return;
    }
    const uint32_t now = getTickCountInMilliSec();
    if (level == m_lastLogLevel && n == m_lastLogId && n != -1 && now - m_lastLogTick < 3000) {
        cbLogWLR(level, text, m_repeatCount > 4 ? 1 : 0);
        ++m_repeatCount;
        return;
    }
    if (m_repeatCount > 5) {
        CStringW count;
        count.Format(u"%d", m_repeatCount - 5);
        cbLogWLR(m_lastLogLevel,
                 XwSyncText(u"Str_Msg_AndMoreSimilarLogLines",
                            u"... and %1 more similar log lines are skipped here (select Job -> Open Left/Right Log "
                            u"Files to view the entire log)",
                            {count}) +
                     u"\n",
                 2);
    }
    m_lastLogLevel = level;
    m_lastLogId = n;
    m_repeatCount = 1;
    m_lastLogTick = now;
    // An empty text that does not continue the run writes no line of its own, so it serves to
    // flush the pending summary.
    if (!text.IsEmpty())
        cbLogWLR(level, text, 0);
}

// ---- the worker sink -------------------------------------------------------------------------

bool CbWorkerProgress::cbCopyProgress(bool upload, int64_t bytes, ZotTermErr& err, CStringW& errText)
{
    if (!m_pJob)
        return true;
    CbJobProgress* jobSink = m_pJob->GetProgress();
    // cbIsIgnoringStop is true only when this worker ignores stops and the job has one set, so
    // until a stop comes an ignoring worker still goes through the job's cbStopPause.
    if (!cbIsIgnoringStop() && !jobSink->cbStopPause()) {
        StopError(*jobSink, err, errText);
        return false;
    }
    if (bytes >= 0) {
        m_doneBytes.store(bytes);
        bool changed = false;
        {
            XwCritSecLock lock(m_pJob->m_csProgress);
            // Nothing copied yet or a size of 0 gives -1, the value XwDoCountBytesOpers starts
            // each node with. The node is compared in whole percents, so blocks that stay within
            // one percent cause no further item notice.
            const int pct = bytes > 0 && m_itemBytes > 0 ? int(std::min<int64_t>(100, bytes * 100 / m_itemBytes)) : -1;
            if (m_pNode && pct != m_pNode->m_data.m_nCopyPercent) {
                m_pNode->m_data.m_nCopyPercent = int16_t(pct);
                changed = true;
            }
        }
        if (changed)
            jobSink->ItemChanged(m_pNode, false);
        // The pause for the speed limit is slept on this worker's thread, but it is measured from
        // the bytes of the whole pool, so the limit applies to the job and not to each worker.
        jobSink->SyncProgress(upload);
    }
    return true;
}

bool CbWorkerProgress::cbShouldStop(ZotTermErr& err, CStringW& errText) const
{
    if (!m_pJob || !m_pJob->GetProgress()) {
        ZOTASSERT(m_pJob && m_pJob->GetProgress());
        return false;
    }
    if (m_nIgnoreStop.load() > 0)
        return false;
    return m_pJob->GetProgress()->cbShouldStop(err, errText);
}

bool CbWorkerProgress::cbIsIgnoringStop()
{
    if (!m_pJob || !m_pJob->GetProgress()) {
        ZOTASSERT(m_pJob && m_pJob->GetProgress());
        return false;
    }
    return m_nIgnoreStop.load() >= 1 && m_pJob->GetProgress()->m_bStop.load();
}

void CbWorkerProgress::cbFsLog(int level, const CStringW& text)
{
    if (m_pJob)
        m_pJob->GetProgress()->cbFsLog(level, text);
}

// ---- the worker ------------------------------------------------------------------------------

CSyncWorkerThread::CSyncWorkerThread()
{
    Init();
}

CSyncWorkerThread::~CSyncWorkerThread()
{
    // The thread uses the members, so it must end before they go.
    m_bQuit = true;
    if (m_evWorkArrived.IsOpen()) {
        CStringW msg;
        m_evWorkArrived.SetEvent(msg);
    }
    StopWaitRelease();
    // Init deletes the file systems and closes the events, both of which the thread uses, so it
    // may run only once StopWaitRelease has ended the thread.
    Init();
}

void CSyncWorkerThread::DisconnectAll()
{
    // Stops are ignored so that disconnecting can finish after the job was stopped. Ignoring is
    // counted, so the matching call at the end must be reached; an early return in between would
    // leave the worker deaf to stops.
    m_progress.cbIgnoreStop();
    m_sLeftUrl.Empty();
    m_sRightUrl.Empty();
    for (XwFileSys*& fs : m_fs) {
        if (fs) {
            fs->Disconnect();
            delete fs;
            fs = nullptr;
        }
    }
    m_progress.cbUnIgnoreStop();
}

void CSyncWorkerThread::Init()
{
    DisconnectAll();
    m_bFsFailed[0] = m_bFsFailed[1] = false;
    m_pJob = nullptr;
    m_progress.cbResetStop();
    m_pNode = nullptr;
    m_sNodePath.Empty();
    m_bSuccess = false;
    m_err = ZotTermErr();
    m_sErr.Empty();
    m_bQuit = false;
    m_evWorkArrived.Close();
    m_evWorkDone.Close();
}

uint32_t CSyncWorkerThread::Run()
{
    m_bSuccess = true;
    // The sink has to know the job before the first connect: without it cbCopyProgress lets
    // everything go on and a stop during connecting would not be seen.
    m_progress.m_pJob = m_pJob;
    for (int side = 0; side < 2; ++side) {
        // The job thread connected both sides before starting the workers, so
        // the address is taken as it worked it out: working it out again here
        // would write the job's options while the other workers read them, and
        // a variable changed since (a time of day) would lead to another folder.
        if (!m_fs[side] && !XwFsCreateForWorker(*m_pJob, side, m_fs[side], m_sErr)) {
            m_err = ZotErrGeneral;
            m_bSuccess = false;
            break;
        }
        if (!XwConnectAndSetRoot(*m_pJob, side, true, &m_progress, m_fs, m_err, m_sErr)) {
            m_bSuccess = false;
            break;
        }
    }
    m_bFsFailed[0] = m_bFsFailed[1] = false;
    CStringW msg;
    // Done is reported after a failed connect too. The job thread then finds this worker with
    // m_bSuccess false and takes the error from it, instead of waiting for a worker that will
    // never be ready.
    if (!ReportDone(*this, msg)) {
        ZOTASSERT(!"worker cannot report ready");
        return 3;
    }
    if (!m_bSuccess) {
        DisconnectAll();
        return 5;
    }
    for (;;) {
        if (!m_evWorkArrived.WaitForEvent(ZOT_INFINITE, msg)) {
            ZOTASSERT(!"worker cannot wait for work");
            return 1;
        }
        // A wake without an item is how an idle worker learns of m_bQuit; it counts as success.
        if (m_pNode) {
            const bool ok = XwExecuteAction(m_pNode, m_sNodePath, *m_pJob, m_fs, &m_progress, m_err, m_sErr);
            {
                XwCritSecLock lock(m_pJob->m_csProgress);
                // The item counts with its full planned bytes, failed or not, so the total can
                // still reach 100 percent. m_doneBytes is cleared under the same lock, or
                // SyncProgress could count the item twice.
                m_pJob->GetProgress()->m_completedBytes += m_progress.m_itemBytes;
                m_progress.m_itemBytes = 0;
                m_progress.m_doneBytes = 0;
            }
            // Notes which side lost its connection while the file systems still exist.
            // XwExecuteAll passes this on to the job's own file systems once the thread has ended.
            if (!ok)
                for (int side = 0; side < 2; ++side)
                    if (m_fs[side] && m_fs[side]->IsConnectionLost())
                        m_bFsFailed[side] = true;
            // Both values must be written before done is reported: from then on the job thread may
            // store the next item in m_pNode, and clearing it later would lose that item.
            m_pNode = nullptr;
            m_bSuccess = ok;
        } else {
            m_bSuccess = true;
        }
        // The quit request is read before reporting done: once done is
        // reported the job thread may hand over another item, and the quit
        // that follows the last hand-off must not drop it.
        const bool quit = m_bQuit;
        if (!ReportDone(*this, msg)) {
            ZOTASSERT(!"worker cannot report done");
            return 2;
        }
        if (!m_bSuccess || quit)
            break;
    }
    DisconnectAll();
    return 0;
}

// ---- preparation -----------------------------------------------------------------------------

int XwResetEmbeddedForNonNullActions(SyncTreeNode* node, CSyncJob& job)
{
    // Counts the subtree before deciding, so a folder without an action of its own keeps its mark
    // as long as something below it has one. One file to copy three levels down keeps the marks on
    // the whole path to it.
    int count = node->m_data.ActionInForce() != EA_NO_COPY ? 1 : 0;
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        count += XwResetEmbeddedForNonNullActions(c, job);
    if (count == 0)
        for (CSyncSideData& sd : node->m_data.m_SideData)
            if (sd.GetOrigin() == SIDE_EMBEDDED_STATE)
                sd.SetOrigin(0);
    return count;
}

bool XwDoLockEmbeddedStates(SyncTreeNode* node, CSyncJob& job, bool rescan, const bool created[2], ZotTermErr& err,
                            CStringW& errText)
{
    CSyncPairAndAction& d = node->m_data;
    for (int side = 0; side < 2; ++side) {
        XwFileSys* fs = job.m_fs[side];
        const CStringW path = XwGetFullFsPath(node, side);
        // On a rescan, a folder not yet marked on this side is probed for a state folder, which
        // may have appeared since the scan. The probe is limited to local or random-access file
        // systems, and its errors go to e and t, so a folder that cannot be read simply stays
        // unmarked.
        if (rescan && !job.Opt().m_sideOpt[side].m_bNoXwData && job.Opt().m_links != 2 &&
            d.m_SideData[side].m_bits < 0x40 && XwIsFolderOnEitherSide(d) && !d.IsExcluded() && fs &&
            (fs->GetBool(XwFileSys::FSP_IS_LOCAL) || fs->GetBool(XwFileSys::FSP_RANDOM_ACCESS))) {
            const CStringW xwdata = path + u"/_xwdata_";
            bool isFolder = false;
            ZotTermErr e;
            CStringW t;
            CFileInfo info;
            if (fs->IsFolder(xwdata, isFolder, e, t) && isFolder && fs->GetInfo(path, info, e, t) &&
                (info.IsFolderOrLinkToFolder() || info.IsLink())) {
                d.m_SideData[side].SetOrigin(SIDE_EMBEDDED_STATE);
                job.fwLogWG(3, CStringW(u"_XwData_ rescan detected new folder ") + fs->GetResolvedURL(xwdata) + u"\n");
                CFileInfo stateInfo;
                if (fs->GetInfo(xwdata + u"/_file_state_v4._xw", stateInfo, e, t))
                    job.m_side[side].m_stateFileInfo[node->GetFullPath()] = stateInfo;
            }
        }
        // A node with an empty path is locked only where created says so for that side. Parents
        // are locked before their children, and the first lock that fails ends the walk; locks
        // already taken are not released here.
        if (d.m_SideData[side].m_bits >= 0x40 && (!path.IsEmpty() || created[side]) &&
            !XwSetLockFileSync(job, side, node, path, true, err, errText))
            return false;
    }
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        if (!XwDoLockEmbeddedStates(c, job, rescan, created, err, errText))
            return false;
    return true;
}

void XwDoCountBytesOpers(SyncTreeNode* node, CSyncJob& job, uint64_t& bytes, uint32_t& count)
{
    CSyncPairAndAction& d = node->m_data;
    // Nodes without an action are reset as well, so that no figures from an earlier run remain on
    // them.
    d.m_nWorkBytes = 0;
    d.m_nCopyPercent = -1;
    const int32_t action = d.ActionInForce();
    if (action != EA_NO_COPY) {
        ++count;
        // Work that moves no file content counts as a flat 512, so deletes and renames advance the
        // bar too. A copied file counts its size, at least 512, or 0 when empty. A 100-byte copy,
        // a 10,000-byte copy and a delete give 512 + 10,000 + 512 = 11,024.
        int64_t work = 512;
        const int src = action == EA_COPY_LEFT_TO_RIGHT ? 0 : action == EA_COPY_RIGHT_TO_LEFT ? 1 : -1;
        if (src >= 0 && d.m_fstat[src].IsFile() && d.m_sMoveOther.IsEmpty()) {
            const int64_t size = d.m_fstat[src].m_size.Get();
            work = size == 0 ? 0 : size < 512 ? 512 : size;
        }
        d.m_nWorkBytes = work;
        bytes += uint64_t(work);
    }
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        XwDoCountBytesOpers(c, job, bytes, count);
}

// ---- the passes ------------------------------------------------------------------------------

bool XwExecuteDeletesLevel(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], ZotTermErr& err, CStringW& errText)
{
    CSyncPairAndAction& d = node->m_data;
    // Marks of an earlier run are cleared before anything is done, because XwExecuteNode skips a
    // node marked PAF_FAILED together with its subtree.
    d.m_nFlags &= uint8_t(~(PAF_TOUCHED | PAF_FOLDER_PENDING | PAF_FAILED));
    if (d.IsExcluded())
        return true;
    // Children go first, so that a folder's contents are dealt with before the folder itself is
    // looked at.
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        if (!XwExecuteDeletesLevel(c, job, fs, err, errText))
            return false;
    if (node == job.GetTree() || d.m_state == ITEM_SYNCED)
        return true;
    const bool folder = XwIsFolderOnEitherSide(d);
    // Items with a move partner are left to the later passes, and a folder that still has live
    // children stays. A folder that takes a file's place is handled here, ahead of the create
    // pass, and state copies run here for files and folders alike.
    const bool run = (d.WillBeDeleted() && d.m_sMoveOther.IsEmpty() && (!folder || !XwHasLiveChildren(node))) ||
                     (folder && d.WillFolderReplaceFile()) || IsStateCopy(d.ActionInForce());
    if (!run)
        return true;
    if (!XwExecuteAction(node, node->GetFullPath(), job, fs, job.GetProgress(), err, errText))
        return false;
    return !XwJobShouldStop(job, err, errText);
}

bool XwExecuteCreateLevel(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], int& tasks, ZotTermErr& err,
                          CStringW& errText)
{
    CSyncPairAndAction& d = node->m_data;
    if (!d.IsExcluded() && d.m_state != ITEM_SYNCED && node != job.GetTree()) {
        const int32_t action = d.ActionInForce();
        const bool folder = XwIsFolderOnEitherSide(d);
        if (action == EA_NAME_CASE_LEFT_TO_RIGHT || action == EA_NAME_CASE_RIGHT_TO_LEFT) {
            // A failed case rename does not end the pass: its error stays in the local variables.
            ZotTermErr e;
            CStringW t;
            XwExecuteAction(node, node->GetFullPath(), job, fs, job.GetProgress(), e, t);
        } else if (folder && d.WillBeCreated()) {
            const char16_t mark = d.m_sMoveOther.IsEmpty() ? 0 : d.m_sMoveOther[0];
            // A folder marked '<' is run and its subtree left out of this pass, so files below it
            // do not add to tasks. One marked '>' is not run here, but its children are visited.
            // Other folders are created before the walk goes down, so children find their parent
            // in place.
            if (mark == u'<')
                return XwExecuteAction(node, node->GetFullPath(), job, fs, job.GetProgress(), err, errText);
            if (mark != u'>' && !XwExecuteAction(node, node->GetFullPath(), job, fs, job.GetProgress(), err, errText))
                return false;
        } else if (!folder && action != EA_NO_COPY) {
            ++tasks;
        }
    }
    if (XwJobShouldStop(job, err, errText))
        return false;
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        if (!XwExecuteCreateLevel(c, job, fs, tasks, err, errText))
            return false;
    return true;
}

bool XwExecuteNode(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], ZotTermErr& err, CStringW& errText)
{
    CSyncPairAndAction& d = node->m_data;
    const bool pool = job.m_bWorkersStarted;
    uint8_t flags;
    int32_t state, action;
    CStringW move;
    bool folder;
    {
        // Workers settle move partners anywhere in the tree.
        XwCritSecLock lock(job.m_csProgress);
        flags = d.m_nFlags;
        state = d.m_state;
        action = d.ActionInForce();
        move = d.m_sMoveOther;
        folder = XwIsFolderOnEitherSide(d);
    }
    if (flags & (PAF_EXCLUDED | PAF_FAILED))
        return true;
    if (!folder) {
        if (state == ITEM_SYNCED || (!move.IsEmpty() && move[0] == u'<'))
            return true;
        // Without a pool, or for a file that needs no copy, the job thread does the work itself.
        // m_pCurrentNode points to the item only while it runs.
        if (!pool || action == EA_NO_COPY) {
            {
                XwCritSecLock lock(job.m_csProgress);
                job.GetProgress()->m_pCurrentNode = node;
            }
            const bool ok = XwExecuteAction(node, node->GetFullPath(), job, fs, job.GetProgress(), err, errText);
            XwCritSecLock lock(job.m_csProgress);
            job.GetProgress()->m_pCurrentNode = nullptr;
            return ok;
        }
        return XwExecNodeOnWorker(node, job, err, errText);
    }
    if (state != ITEM_SYNCED) {
        XwCritSecLock lock(job.m_csProgress);
        d.m_nFlags |= PAF_FOLDER_PENDING;
    }
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        if (!XwExecuteNode(c, job, fs, err, errText))
            return false;
    // Without a pool the children are finished at this point, so the folder can be completed at
    // once. With one, some may still be running on workers, and the finalizer completes the
    // folders after the pool has ended.
    if (!pool)
        return XwCompleteFolderSync(node, node->GetFullPath(), job, fs, err, errText);
    return true;
}

namespace {

bool FinalizeNode(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], bool completeFolders, ZotTermErr& err,
                  CStringW& errText)
{
    if (!node->m_pFirstChild)
        return true;
    bool ok = true;
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext) {
        ZotTermErr e;
        CStringW t;
        // A failing child does not keep its siblings from being finalized. Each child writes to
        // its own e and t, so the first error is the one kept.
        if (!FinalizeNode(c, job, fs, completeFolders, e, t) && ok) {
            ok = false;
            err = e;
            errText = t;
        }
    }
    if (ok && completeFolders)
        ok = XwCompleteFolderSync(node, node->GetFullPath(), job, fs, err, errText);
    ZotTermErr e;
    CStringW t;
    // The level is saved even when a child failed, so what did succeed is recorded; an error in
    // saving does not change the result.
    XwSaveStuffOnSyncLevel(node, node->GetFullPath(), job, fs, e, t);
    return ok;
}

} // namespace

bool XwExecuteFinalizerLevel(SyncTreeNode* node, CSyncJob& job, XwFileSys* fs[2], bool completeFolders,
                             ZotTermErr& err, CStringW& errText)
{
    // Stops are ignored for the whole pass, since it also runs after a stopped sync and must still
    // save the levels.
    XwIgnoreStopScope ignore(job);
    return FinalizeNode(node, job, fs, completeFolders, err, errText);
}

bool XwExecNodeOnWorker(SyncTreeNode* node, CSyncJob& job, ZotTermErr& err, CStringW& errText)
{
    for (;;) {
        if (XwJobShouldStop(job, err, errText))
            return false;
        std::vector<ZotEvent*> events;
        for (int i = 0; i < job.m_nWorkers && i < int(job.m_workers.size()); ++i)
            if (job.m_workers[size_t(i)]->m_evWorkDone.IsOpen())
                events.push_back(&job.m_workers[size_t(i)]->m_evWorkDone);
        if (events.empty()) {
            err = ZotErrGeneral;
            errText = u"all worker threads have died";
            return false;
        }
        // The first worker in order that has already reported done takes
        // the item; only when none has does the job thread sleep, until a
        // worker's report wakes it (waiting on each busy worker in turn
        // would leave the free ones idle meanwhile).
        int index = -1;
        // A timeout of 0 makes this a mere poll; a negative index means no worker has reported
        // done.
        if (!XwWaitForMultipleEvents(events.data(), int(events.size()), 0, index, err, errText))
            return false;
        if (index < 0) {
            CStringW msg;
            bool timedOut = false;
            // Running out the wait is normal and leads back to the stop check at the top of the
            // loop; only a wait that fails otherwise ends the run.
            if (!job.m_evWorkerReady.WaitForEvent(kWorkerWakeCheckMs, msg, timedOut) && !timedOut) {
                err = ZotErrGeneral;
                errText = CStringW(u"cannot wait for a worker: ") + msg;
                return false;
            }
            continue;
        }
        if (XwJobShouldStop(job, err, errText))
            return false;
        if (index >= job.m_nWorkers) {
            err = ZotErrGeneral;
            errText = u"bad worker index";
            return false;
        }
        // The index counts the open events; find the worker it names.
        CSyncWorkerThread* w = nullptr;
        for (const auto& p : job.m_workers)
            if (&p->m_evWorkDone == events[size_t(index)])
                w = p.get();
        XwCritSecLock lock(job.m_csProgress);
        // The worker reads m_pNode and m_sNodePath as soon as it wakes, so every field of the
        // hand-off has to be filled in before m_evWorkArrived is set.
        if (w->m_bSuccess && w->IsRunning()) {
            w->m_pNode = node;
            w->m_sNodePath = node->GetFullPath();
            w->m_progress.m_pNode = node;
            w->m_progress.m_itemBytes = node->m_data.m_nWorkBytes;
            w->m_progress.m_doneBytes = 0;
            w->m_progress.cbResetStop();
            return w->m_evWorkArrived.SetEvent(err, errText);
        }
        if (w->m_bSuccess) {
            errText = CStringW(u"worker thread terminated: ") + w->m_sErr;
            err = w->m_err;
            job.fwLogComp(1, 0, errText + u"\n");
            return false;
        }
        // A worker that failed to connect, or whose last item failed fatally, still shows as done
        // and is met here. The node at hand takes over its error and the false result ends the
        // sync level.
        node->m_data.m_sError = CStringW(u"worker: ") + w->m_sErr;
        node->m_data.m_state = ITEM_SYNC_ERROR;
        ++job.m_nErrors;
        errText = node->m_data.m_sError;
        err = w->m_err;
        job.fwLogComp(1, 0, errText + u"\n");
        return false;
    }
}

bool XwExecuteAll(CSyncJob& job, XwFileSys* fs[2], ZotTermErr& err, CStringW& errText)
{
    SyncTreeNode* root = job.GetTree();
    bool ok = XwExecuteDeletesLevel(root, job, fs, err, errText);
    int tasks = 0;
    if (ok)
        ok = XwExecuteCreateLevel(root, job, fs, tasks, err, errText);
    job.m_nWorkers = 0;
    const CJobOptions& opt = job.Opt();
    if (ok && !job.m_bWorkersStarted && opt.m_bSyncWorkerThreads && opt.m_nSyncWorkerThreads >= 2) {
        int n = opt.m_nSyncWorkerThreads;
        // More threads than file items would only open idle connections: 8 configured threads with
        // 3 items start 3. With no items n is 0, m_bWorkersStarted stays false and the job thread
        // does the rest alone.
        if (tasks < n) {
            n = tasks;
            CStringW line;
            line.Format(u"Start only %d threads, limited by tasks to run", n);
            job.fwLogComp(2, 0, line + u"\n");
        }
        job.m_workers.clear();
        job.m_evWorkerReady.CreateEvent(u"Worker Ready", false, false);
        for (int i = 0; i < n; ++i) {
            auto w = std::make_unique<CSyncWorkerThread>();
            w->m_pJob = &job;
            w->m_sLeftUrl = job.GetDir(0);
            w->m_sRightUrl = job.GetDir(1);
            CStringW name;
            name.Format(u"Work Arrived #%d", i);
            w->m_evWorkArrived.CreateEvent(name.GetString(), false, false);
            name.Format(u"Work Done #%d", i);
            w->m_evWorkDone.CreateEvent(name.GetString(), false, false);
            job.m_workers.push_back(std::move(w));
        }
        {
            // The list of workers is complete before the flag goes up, because SyncProgress walks
            // it whenever the flag is set. The threads start last, when their events exist.
            XwCritSecLock lock(job.m_csProgress);
            job.m_bWorkersStarted = n >= 1;
            job.m_nWorkers = n;
        }
        for (auto& w : job.m_workers)
            w->Start();
    }
    if (ok)
        ok = XwExecuteNode(root, job, fs, err, errText);
    const bool pool = job.m_bWorkersStarted;
    if (pool) {
        // All workers are told to quit before the first is waited for, so they wind down side by
        // side. The flag is set before the event, since a woken worker reads it to decide whether
        // to end.
        for (auto& w : job.m_workers) {
            w->m_bQuit = true;
            CStringW msg;
            w->m_evWorkArrived.SetEvent(msg);
        }
        for (auto& w : job.m_workers)
            w->StopWaitRelease();
        for (auto& w : job.m_workers) {
            if (!w->m_bSuccess && ok) {
                ok = false;
                err = w->m_err;
                errText = w->m_sErr;
            }
            // The workers' own file systems are gone by now, so a lost connection is marked on the
            // job's, where the finalizer can see it.
            for (int side = 0; side < 2; ++side)
                if (w->m_bFsFailed[side] && fs[side])
                    fs[side]->m_bConnectionLost = true;
        }
        {
            // The flag goes down before the list is cleared, so that SyncProgress does not count
            // workers that no longer exist.
            XwCritSecLock lock(job.m_csProgress);
            job.m_bWorkersStarted = false;
            job.m_nWorkers = 0;
        }
        job.m_workers.clear();
    }
    // Closed only after the workers have ended, because ReportDone uses it on their threads.
    job.m_evWorkerReady.Close();
    ZotTermErr finErr;
    CStringW finText;
    // With a pool the finalizer also completes the folders, which XwExecuteNode left open. Its
    // error is reported only if the earlier passes succeeded.
    if (!XwExecuteFinalizerLevel(root, job, fs, pool, finErr, finText) && ok) {
        ok = false;
        err = finErr;
        errText = finText;
    }
    return ok;
}

// ---- the engine's own phases -------------------------------------------------------------------

bool XwEngineLockEmbeddedStates(CSyncJob& job, bool rescan, const bool created[2], ZotTermErr& err,
                                CStringW& errText)
{
    XwResetEmbeddedForNonNullActions(job.GetTree(), job);
    return XwDoLockEmbeddedStates(job.GetTree(), job, rescan, created, err, errText);
}

bool XwEngineExecuteAll(CSyncJob& job, ZotTermErr& err, CStringW& errText)
{
    SyncTreeNode* root = job.GetTree();
    // An automatic run takes no locks, so the untouched embedded states are
    // cleared here too (a second pass changes nothing).
    XwResetEmbeddedForNonNullActions(root, job);
    uint64_t bytes = 0;
    uint32_t count = 0;
    XwDoCountBytesOpers(root, job, bytes, count);
    {
        XwCritSecLock lock(job.m_csProgress);
        CbJobProgress* p = job.GetProgress();
        // At least 1, even for a run of empty files, because 0 turns SyncProgress off.
        p->m_totalBytes = bytes ? int64_t(bytes) : 1;
        p->m_lastDoneBytes = p->m_completedBytes = p->m_freeSpaceCheckedAt = 0;
        p->m_curSpeed = p->m_avgSpeed = 0;
        p->m_itemBytes = p->m_itemDoneBytes = 0;
    }
    job.m_nSyncedOK = job.m_nSyncChanged = job.m_nErrors = job.m_nConflicts = 0;
    job.m_nLeftUpdates = job.m_nRightUpdates = 0;
    const bool ok = XwExecuteAll(job, job.m_fs, err, errText);
    XwCritSecLock lock(job.m_csProgress);
    // Zeroing the total ends progress reports for this run; a late callback then returns early
    // from SyncProgress.
    job.GetProgress()->m_totalBytes = 0;
    job.GetProgress()->m_completedBytes = 0;
    return ok;
}
