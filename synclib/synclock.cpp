/*
 * Keeps runs apart with two kinds of lock: a small text file for each folder, kept in the folder
 * or in its local mirror, and a per-job lock on this computer. Analysis normally just looks for a
 * foreign lock file, while the synchronisation phase writes its own and records it in m_lock_list.
 * When the run ends, that list is walked and each file still reachable becomes the in-sync stamp
 * or is deleted. The run lock has to be taken first and kept until then, because a leftover lock
 * file of the same job may be judged abandoned only while it is held. Detached threads do the
 * blocking wait for the run lock, so the job thread can keep answering stop requests.
 */
#include "synclock.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "XwFsTransfer.h"
#include "lock/CrossProcessLock.h"
#include "syncjob.h"
#include "syncrun.h"
#include "syncstate.h"
#include "synctext.h"
#include "zot-fileio.h"
#include "zot-fileops.h"
#include "zot-hash.h"
#include "zot-path.h"
#include "zot-time.h"
#include "zot-utf.h"

namespace {

// Upper bound for a lock text on both paths: the mirror read takes it as its limit, and the file
// system path compares the reported size with it before downloading.
constexpr int kMaxLockBytes = 65536;

// The path is relative to the synced folder. The mirror variant is put together separately in the
// find, set, delete and rename functions, so a change of the name or extension has to reach all of
// them.
CStringW LockRel(XwFileSys* fs)
{
    return CStringW(u"/_xwdata_/lock") + XwGetLockFileExt(*fs);
}

// The mirror path is derived from GetURL, whereas lock texts and messages use GetResolvedURL; the
// two addresses are not interchangeable here.
bool MirrorOf(XwFileSys* fs, const CStringW& folder, CStringW& mirror, ZotTermErr& err, CStringW& errText)
{
    return XwGetMirrorStateFolderPath(fs->GetURL(folder), mirror, err, errText);
}

/** The side a one-way job copies away from, which it never writes. */
bool IsReadOnlySource(const CSyncJob& job, int side)
{
    const int dir = job.Opt().m_direction;
    return (side == 0 && dir == 1) || (side == 1 && dir == 2);
}

// Splits a lock text at its first line feed into the holder line and the locked folder's address.
// A text without a line feed is all holder line, and the folder comes back empty.
void DecodeLock(const CStringA& raw, CStringA& firstLine, CStringW& lockedFolder)
{
    CStringA text = raw;
    // The text starts with an ASCII character, so a zero second byte marks two-byte units. The
    // bytes 42 00 79 00 become "By".
    if (raw.GetLength() >= 2 && raw[1] == 0) {
        // UTF-16 little-endian, as some writers store it.
        CStringW wide;
        // The bound i + 1 leaves out an odd last byte, so a truncated text is not read past its
        // end.
        for (int i = 0; i + 1 < raw.GetLength(); i += 2)
            wide += char16_t(uint8_t(raw[i]) | (uint8_t(raw[i + 1]) << 8));
        text = QvUnicodeToUtf8(wide);
    }
    const int lf = text.Find('\n');
    if (lf >= 0) {
        firstLine = text.Left(lf);
        lockedFolder = QvUtf8ToUnicode(text.Mid(lf + 1));
    } else {
        firstLine = text;
        lockedFolder.Empty();
    }
}

} // namespace

// Builds the holder id and, when stamp is set, the same id followed by " at: " and the local time.
// XwFindLockFile cuts the line at that " at: " and compares the left part with the id, so both
// formats must change together.
void XwMakeWriterTexts(CSyncJob& job, bool stamp)
{
    CStringW id = u"By: %JOBNAME%.%USERNAME%@%COMPUTERNAME%";
    // The job name goes in before XwExpandPath runs, which then deals with the remaining
    // placeholders.
    id.Replace(u"%JOBNAME%", job.Opt().m_sJobName.GetString());
    XwExpandPath(id);
    job.m_sWriterId = QvUnicodeToUtf8(id);
    if (stamp)
        job.m_sWriterStamp =
            job.m_sWriterId + QvUnicodeToUtf8(CTime::GetCurrentTime().FormatLocal(u" at: %Y.%m.%d %H:%M:%S %z"));
}

// Returns 1 when there is no lock, 2 when one was found but does not block (unparsable, oversized,
// or abandoned and now deleted), and 0 when another run holds it, with the holder line in errText.
// Negative results are failures: -5 looking, -6 reading, -7 deleting an abandoned lock, -8 meeting
// this run's own stamp. Go by the result and not by err or errText, which may be filled in on a
// positive result too.
int XwFindLockFile(CSyncJob& job, int side, XwFileSys* fs, const CStringW& folder, const CStringA& stamp,
                   const CStringA& writerId, ZotTermErr& err, CStringW& errText)
{
    CStringA raw;
    ZotTermErr e;
    CStringW t;
    if (job.Opt().m_sideOpt[side].m_bNoXwData) {
        CStringW mirror;
        if (!MirrorOf(fs, folder, mirror, e, t)) {
            errText = t;
            return 0;
        }
        const CStringW path = mirror + u"/lock" + XwGetLockFileExt(*fs);
        CFileInfo info;
        if (!ZotGetFileInfo(path, info, e, t)) {
            if (e == ZotErrNotFound)
                return 1;
            err = e;
            errText = CStringW(u"checking for lock file: ") + t;
            return -5;
        }
        if (!XwReadFileIntoString(path, kMaxLockBytes, raw, e, t)) {
            err = e;
            errText = CStringW(u"downloading lock file: ") + t;
            // The file may vanish between the look and the read, when its holder finishes. That
            // counts as no lock, although err has been set by then.
            return e == ZotErrNotFound ? 1 : -6;
        }
    } else {
        const CStringW path = folder + LockRel(fs);
        CFileInfo info;
        if (!fs->GetInfo(path, info, e, t)) {
            if (e == ZotErrNotFound)
                return 1;
            err = e;
            errText = CStringW(u"checking for lock file: ") + t;
            return -5;
        }
        // A lock text is a line and an address; a larger file is no lock of
        // this engine, and is not read into memory.
        if (info.m_nSize > kMaxLockBytes) {
            errText.Format(u"cannot parse lock file: %lld bytes", static_cast<long long>(info.m_nSize));
            return 2;
        }
        if (!XwDownloadFileToString(fs, path, raw, info.m_nSize, e, t)) {
            if (e == ZotErrNotFound)
                return 1;
            err = e;
            errText = CStringW(u"downloading lock file: ") + t;
            return -6;
        }
    }
    CStringA first;
    CStringW lockedFolder;
    DecodeLock(raw, first, lockedFolder);
    // For "By: Docs.ann@PC1 at: 2030.01.02 10:00:00 +0000" the holder is "By: Docs.ann@PC1". A
    // line without the separator gives 2, so XwSetLockFile goes on to write its own text.
    const int at = first.Find(" at: ");
    if (at < 0) {
        errText = CStringW(u"cannot parse lock file: ") + QvUtf8ToUnicode(first);
        return 2;
    }
    CStringA holder = first.Left(at);
    holder.Trim();
    // Another run of this very job on this computer writes the same holder;
    // only while this run holds the job's run lock can that run be gone.
    const bool ownRunLock = job.m_runLock.IsHeld();
    // A matching holder is not enough: without the run lock, the file may belong to a live run of
    // this same job, so it is reported like a foreign one.
    if (holder != writerId || !ownRunLock) {
        errText = QvUtf8ToUnicode(first);
        return 0;
    }
    // The folders locked in one run share one stamp. If both sides lead to the same folder, the
    // first side writes the stamp and the second reads it back here, which gives -8. Analysis
    // passes an empty stamp, which cannot equal a line containing " at: ".
    if (first == stamp) {
        err = ZotErrGeneral;
        errText.Format(u"Locking the already locked folder: means syncing folder with itself or its parent.\n'%s' "
                       u"same as or parent/child of '%s'",
                       fs->GetResolvedURL(folder).GetString(), lockedFolder.GetString());
        return -8;
    }
    fs->FsLog(2, CStringW(u"Delete abandoned lock file at ") + fs->GetResolvedURL(folder));
    if (!XwDeleteLockFile(job, side, fs, folder, e, t)) {
        err = e;
        errText = CStringW(u"Cannot delete Abandoned lock file: ") + t;
        return -7;
    }
    // The old holder line is returned as information; the result 2 tells the caller that the place
    // is free.
    errText = QvUtf8ToUnicode(first);
    return 2;
}

// Looks for a lock first and writes only on 1 or 2; zero and negative results pass through
// unchanged. It returns 1 on success and -6 when the write fails.
int XwSetLockFile(CSyncJob& job, int side, XwFileSys* fs, const CStringW& folder, const CStringA& stamp,
                  const CStringA& writerId, ZotTermErr& err, CStringW& errText)
{
    const int r = XwFindLockFile(job, side, fs, folder, stamp, writerId, err, errText);
    if (r <= 0)
        return r;
    const CStringA text = stamp + "\n" + QvUnicodeToUtf8(fs->GetResolvedURL(folder));
    ZotTermErr e;
    CStringW t;
    bool ok;
    if (job.Opt().m_sideOpt[side].m_bNoXwData) {
        // This comes after the search, so a foreign lock on the source still blocks the run.
        // Nothing is written and nothing enters m_lock_list, so the end of the run has no file to
        // handle here.
        if (IsReadOnlySource(job, side)) {
            XwJobLog(job, 3, u"Do not lock folder, because it is read-only\n");
            return 1;
        }
        CStringW mirror;
        if (!MirrorOf(fs, folder, mirror, e, t) ||
            !XwCreateFolderPath(mirror, XwConnectInfo::kPermsSet | 0700, e, t)) {
            errText = t;
            return 0;
        }
        ok = XwWriteFileAtomic(mirror + u"/lock" + XwGetLockFileExt(*fs), text.GetString(),
                               size_t(text.GetLength()), 0600, e, t);
    } else {
        ok = XwUploadFileFromString(fs, folder + LockRel(fs), text, e, t);
    }
    if (!ok) {
        err = e;
        errText = CStringW(u"uploading lock file: ") + t;
        return -6;
    }
    // Recorded only after a successful write, so XwLockToInSyncFiles does not rename or delete a
    // file that this run did not place.
    job.m_lock_list.push_back(XwLockFile{folder, side});
    return 1;
}

bool XwDeleteLockFile(CSyncJob& job, int side, XwFileSys* fs, const CStringW& folder, ZotTermErr& err,
                      CStringW& errText)
{
    CStringW where;
    if (job.Opt().m_sideOpt[side].m_bNoXwData) {
        CStringW mirror;
        if (!MirrorOf(fs, folder, mirror, err, errText))
            return false;
        where = mirror + u"/lock" + XwGetLockFileExt(*fs);
        if (!XwDeleteFile(where, err, errText))
            return false;
    } else {
        where = fs->GetResolvedURL(folder + LockRel(fs));
        if (!fs->DeleteFile(folder + LockRel(fs), err, errText))
            return false;
    }
    XwJobLog(job, 3, CStringW(u"Deleted lock file ") + where);
    return true;
}

void XwDeleteLockFileNoRc(CSyncJob& job, int side, XwFileSys* fs, const CStringW& folder)
{
    // A stopped run must still be able to remove its lock, so the stop request is ignored for the
    // length of this scope. The outcome is dropped.
    XwIgnoreStopScope ignore(job);
    ZotTermErr e;
    CStringW t;
    XwDeleteLockFile(job, side, fs, folder, e, t);
}

// Turns the lock into the in-sync stamp by moving it, so the stamp keeps the lock's text. False is
// returned only when the mirror path cannot be found; a failed move still returns true, with the
// reason in err and errText.
bool XwRenameLockFileToInSync(CSyncJob& job, int side, XwFileSys* fs, const CStringW& folder, ZotTermErr& err,
                              CStringW& errText)
{
    bool moved;
    ZotTermErr e;
    CStringW t;
    if (job.Opt().m_sideOpt[side].m_bNoXwData) {
        CStringW mirror;
        if (!MirrorOf(fs, folder, mirror, err, errText))
            return false;
        const CStringW lock = mirror + u"/lock" + XwGetLockFileExt(*fs);
        XwJobLog(job, 3, CStringW(u"Unlocking mirror folder ") + lock);
        moved = XwMoveFile(lock, mirror + u"/_insync_v4.xwl", e, t);
    } else {
        const CStringW lock = folder + LockRel(fs);
        XwJobLog(job, 3, CStringW(u"Unlocking folder ") + fs->GetResolvedURL(lock));
        bool byOption = false;
        // A file system that asks for stamping by copy gets a copy and a delete instead of a move,
        // but only when transfers to this side do not use temporary files.
        if (!job.UseTempFiles(side, byOption) && fs->GetBool(XwFileSys::FSP_STAMP_BY_COPY))
            moved = fs->MoveFileByCopyDelete(lock, folder + kXwInSyncRel, e, t);
        else
            moved = fs->MoveFile(lock, folder + kXwInSyncRel, e, t);
    }
    if (!moved) {
        err = e;
        errText = CStringW(u"Cannot rename lock file to stamp file: ") + t;
        XwJobLog(job, 1, errText);
        // A lock that could not become a stamp is deleted, so that it does not go on blocking
        // other jobs.
        if (!XwDeleteLockFile(job, side, fs, folder, e, t)) {
            errText = CStringW(u"Cannot delete Lock file: ") + t;
            XwJobLog(job, 1, errText);
        }
    }
    return true;
}

namespace {

// Returns false in every case, so callers can return its result directly. m_bLockedByOther lets
// the job tell this refusal from other failures.
bool ForeignLock(CSyncJob& job, XwFileSys* fs, const CStringW& folder, const CStringW& holder, ZotTermErr& err,
                 CStringW& errText)
{
    errText = XwSyncText(u"IDS_Sync_10745", u"Another job is Syncing in folder %1,\nit was started by: %2.",
                         {fs->GetResolvedURL(folder), holder});
    job.m_bLockedByOther = true;
    err = ZotErrGeneral;
    return false;
}

/** Deletes a foreign lock on the user's override; true when it went. */
bool OverrideLock(CSyncJob& job, int side, XwFileSys* fs, const CStringW& folder)
{
    ZotTermErr e;
    CStringW t;
    if (XwDeleteLockFile(job, side, fs, folder, e, t)) {
        XwJobLog(job, 2, CStringW(u"User Override Deleted Lock at ") + fs->GetResolvedURL(folder));
        return true;
    }
    CStringW line;
    line.Format(u"Cannot Delete Overridden Lock at %s: %s\n", fs->GetResolvedURL(folder).GetString(), t.GetString());
    XwJobLog(job, 1, line);
    return false;
}

} // namespace

// Checks for a foreign lock without placing one, except in an automatically started run, which
// locks for writing already at this point. With the override on, the analysis goes on whether or
// not the foreign lock could be deleted.
bool XwCheckSetLockFilesAnalyze(CSyncJob& job, int side, SyncTreeNode* node, const CStringW& folder, ZotTermErr& err,
                                CStringW& errText)
{
    if (job.m_nRunKind == 2)
        return XwSetLockFileSync(job, side, node, folder, false, err, errText);
    XwFileSys* fs = job.m_fs[side];
    if (!fs) {
        err = ZotErrGeneral;
        errText = u"not connected";
        return false;
    }
    // Only the holder id is needed for a search. The stamp stays unset, so it gets the time of the
    // first real locking.
    if (job.m_sWriterId.IsEmpty())
        XwMakeWriterTexts(job, false);
    CStringW text;
    const int r = XwFindLockFile(job, side, fs, folder, CStringA(), job.m_sWriterId, err, text);
    if (r < 0) {
        errText = text;
        return false;
    }
    if (r > 0)
        return true;
    if (job.m_bOverrideLocks) {
        OverrideLock(job, side, fs, folder);
        return true;
    }
    return ForeignLock(job, fs, folder, text, err, errText);
}

// Checks that the analysis is still valid, removes the old in-sync stamp and then places the lock.
// With recheck off, the stored state file details are not compared, which suits a call made from
// the analysis itself.
bool XwSetLockFileSync(CSyncJob& job, int side, SyncTreeNode* node, const CStringW& folder, bool recheck,
                       ZotTermErr& err, CStringW& errText)
{
    XwFileSys* fs = job.m_fs[side];
    if (!fs) {
        err = ZotErrGeneral;
        errText = u"not connected";
        return false;
    }
    CStringW line;
    line.Format(u"Locking folder %s for write", fs->GetResolvedURL(folder).GetString());
    XwJobLog(job, 3, line);
    const bool noXwData = job.Opt().m_sideOpt[side].m_bNoXwData;
    CFileInfo now;
    CStringW statePath;
    {
        ZotTermErr e;
        CStringW t;
        if (noXwData) {
            CStringW mirror;
            if (!MirrorOf(fs, folder, mirror, err, errText))
                return false;
            statePath = mirror + kXwStateFileName;
            // A state file that cannot be looked up is treated as absent, as an empty record. If
            // it was also absent at analysis time, two empty records are compared below.
            if (!ZotGetFileInfo(statePath, now, e, t))
                now = CFileInfo();
        } else {
            statePath = fs->GetResolvedURL(folder + kXwStateFileRel);
            if (!fs->GetInfo(folder + kXwStateFileRel, now, e, t))
                now = CFileInfo();
        }
    }
    if (recheck) {
        CFileInfo old;
        {
            XwCritSecLock lock(g_SaveStateFile_cs);
            auto& map = job.m_side[side].m_stateFileInfo;
            // The key is the node's full path, or the folder when no node is given. The entry is
            // copied out so that g_SaveStateFile_cs is held just for the lookup.
            auto it = map.find(node ? node->GetFullPath() : folder);
            if (it != map.end())
                old = it->second;
        }
        // A different size or time means the state file was rewritten after the analysis, so the
        // planned actions rest on old data. Failing here, before anything is deleted or written,
        // leaves the folder's stamp in place.
        if (!now.EqualSizeAndModTime(old)) {
            errText.Format(u"Please click Analyze again because another job has Synced and it invalidated analysis "
                           u"results of this job.\nState file: %s\nnew: [%s] != \nold: [%s]\n",
                           statePath.GetString(), now.StrShort().GetString(), old.StrShort().GetString());
            err = ZotErrGeneral;
            return false;
        }
    }
    {
        ZotTermErr e;
        CStringW t;
        // The folder is about to change, so its in-sync stamp must not outlast this point. The
        // result is ignored because the stamp may simply not exist.
        if (!noXwData)
            fs->DeleteFile(folder + kXwInSyncRel, e, t);
    }
    // An existing stamp is reused, since XwFindLockFile recognises this run's own locks by
    // comparing the whole line.
    if (job.m_sWriterStamp.IsEmpty())
        XwMakeWriterTexts(job, true);
    // Set before the attempt, so it stays true even if locking then fails.
    job.m_bLocksHeld = true;
    CStringW text;
    int r = XwSetLockFile(job, side, fs, folder, job.m_sWriterStamp, job.m_sWriterId, err, text);
    if (r > 0)
        return true;
    if (r == 0 && job.m_bOverrideLocks) {
        if (!OverrideLock(job, side, fs, folder))
            return true;
        r = XwSetLockFile(job, side, fs, folder, job.m_sWriterStamp, job.m_sWriterId, err, text);
        if (r <= 0) {
            errText = CStringW(u"Cannot lock folder after lock delete: ") + text;
            return false;
        }
        return true;
    }
    if (r == 0)
        return ForeignLock(job, fs, folder, text, err, errText);
    // A side that gets no writes can do without a lock, so the failure is logged and the run goes
    // on. Result -8 is still refused, because it means that the two folders overlap.
    if (r != -8 && job.m_side[side].m_bNoWritesHere) {
        CStringW l;
        l.Format(u"Cannot Lock folder at %s: %s\n", fs->GetResolvedURL(folder).GetString(), text.GetString());
        XwJobLog(job, 1, l);
        return true;
    }
    errText = CStringW(u"Error locking folder: ") + text;
    return false;
}

// Needs the file systems still connected, and belongs before the release of the run lock. One
// conflict or one error is enough to have the locks deleted instead of turned into stamps.
void XwLockToInSyncFiles(bool ok, CSyncJob& job)
{
    XwIgnoreStopScope ignore(job);
    const bool clean = ok && job.m_nConflicts == 0 && job.m_nErrors == 0;
    for (const XwLockFile& lock : job.m_lock_list) {
        XwFileSys* fs = job.m_fs[lock.m_nSide];
        // Without a connection the lock file stays where it is. A later run of the same job that
        // holds the run lock finds its own holder id there and removes it as abandoned.
        if (!fs || !fs->IsConnected() || fs->IsConnectionLost())
            continue;
        ZotTermErr e;
        CStringW t;
        if (clean)
            XwRenameLockFileToInSync(job, lock.m_nSide, fs, lock.m_sFolder, e, t);
        else
            XwDeleteLockFileNoRc(job, lock.m_nSide, fs, lock.m_sFolder);
    }
    // Skipped entries are dropped too, so the next run starts with an empty list.
    job.m_lock_list.clear();
}

// ---- the per-job run lock ------------------------------------------------------------

struct XwJobRunLock::State
{
    std::mutex m;
    std::condition_variable cv;
    bool acquired = false;
    bool failed = false;
    bool done = false; // release asked, or the waiter gave up
    int errorNumber = 0;
};

namespace {

/** One lock object per name and process: its in-process owner record is what
 *  keeps two runs of one job in one process apart. Never freed, as holder
 *  threads may outlive everything else. */
platform::CrossProcessLock& LockFor(const std::string& name)
{
    static std::mutex guard;
    static auto* locks = new std::map<std::string, platform::CrossProcessLock*>();
    // Several jobs may ask at once, so both the lookup and the insertion are guarded. The
    // reference stays valid after the guard is gone, because entries are not removed.
    std::lock_guard<std::mutex> g(guard);
    auto it = locks->find(name);
    if (it == locks->end())
        it = locks->emplace(name, new platform::CrossProcessLock(name, platform::LockPlace::UserFixed)).first;
    return *it->second;
}

// Hashing gives a name of fixed length and plain characters whatever the job is called. Jobs with
// the same name share one lock.
std::string RunLockName(const CStringW& jobName)
{
    return std::string("syncjob-") + XwMd5HashAsHexStr(QvUnicodeToUtf8(jobName)).GetString();
}

} // namespace

XwJobRunLock::XwJobRunLock() = default;

XwJobRunLock::~XwJobRunLock()
{
    Release();
}

bool XwJobRunLock::IsHeld() const
{
    if (!m_state)
        return false;
    std::lock_guard<std::mutex> g(m_state->m);
    return m_state->acquired && !m_state->done;
}

// Starts a holder thread and waits for it in steps of 100 ms, checking for a stop between steps. A
// call while the lock is held succeeds at once without looking at the job's name. After a stop or
// an error the object holds nothing.
bool XwJobRunLock::Acquire(CSyncJob& job, ZotTermErr& err, CStringW& errText)
{
    if (IsHeld())
        return true;
    Release();
    auto state = std::make_shared<State>();
    platform::CrossProcessLock& lock = LockFor(RunLockName(job.Opt().m_sJobName));
    // The lock belongs to the thread that takes it, and flock cannot be
    // interrupted; a holder thread takes it, so this thread can poll the
    // job's stop request while it waits.
    std::thread([state, &lock] {
        int e = 0;
        // State's mutex is not held during this blocking call, so the waiting thread can go on
        // polling and can set done.
        if (!lock.Lock(e)) {
            std::lock_guard<std::mutex> g(state->m);
            state->failed = true;
            state->errorNumber = e;
            state->cv.notify_all();
            return;
        }
        std::unique_lock<std::mutex> g(state->m);
        state->acquired = true;
        state->cv.notify_all();
        // If the waiter gave up before the lock arrived, done is already true and the lock is
        // handed back at once. Otherwise the thread sleeps here for the whole run, since the
        // thread that took the lock must also release it.
        state->cv.wait(g, [&] { return state->done; });
        g.unlock();
        lock.Unlock(e);
    }).detach();

    bool logged = false;
    std::unique_lock<std::mutex> g(state->m);
    for (;;) {
        if (state->cv.wait_for(g, std::chrono::milliseconds(100), [&] { return state->acquired || state->failed; }))
            break;
        // The state mutex is released while the progress sink and the log are called, so a slow
        // callback does not keep the holder thread from reporting.
        g.unlock();
        ZotTermErr stopErr;
        CStringW stopText;
        bool stop;
        {
            XwCritSecLock pl(job.m_csProgress);
            stop = job.GetProgress()->cbShouldStop(stopErr, stopText);
        }
        if (!logged) {
            XwJobLog(job, 2, u"Another run of this job is in progress on this computer; waiting for it to end");
            logged = true;
        }
        g.lock();
        // The lock may have arrived while the mutex was free. In that case the stop is not acted
        // on here, and the next wait returns immediately with the lock taken.
        if (stop && !state->acquired && !state->failed) {
            state->done = true;
            state->cv.notify_all();
            if (stopErr == ZotErrNone)
                err = ZotErrStopped;
            else
                err = stopErr;
            errText = stopText.IsEmpty() ? CStringW(u"stopped while waiting for another run of this job") : stopText;
            return false;
        }
    }
    if (state->failed) {
        err = ZotErrGeneral;
        errText.Format(u"cannot take the run lock of this job: error %d", state->errorNumber);
        return false;
    }
    m_state = state;
    return true;
}

// Wakes the holder thread and returns without waiting for its unlock, so the lock can stay taken
// for a moment afterwards. The thread's own reference keeps State alive until it ends.
void XwJobRunLock::Release()
{
    if (!m_state)
        return;
    {
        std::lock_guard<std::mutex> g(m_state->m);
        m_state->done = true;
        m_state->cv.notify_all();
    }
    m_state.reset();
}

// Answers false only when a probe thread obtained the lock within patience. A timeout and a failed
// lock call both count as held. After a timeout the thread keeps waiting, and its shared Probe
// outlives this call.
bool XwJobRunLockHeld(const CStringW& jobName, std::chrono::milliseconds patience)
{
    struct Probe
    {
        std::mutex m;
        std::condition_variable cv;
        bool answered = false;
        bool free = false;
    };
    auto probe = std::make_shared<Probe>();
    platform::CrossProcessLock& lock = LockFor(RunLockName(jobName));
    // flock cannot be asked without waiting: a thread of its own waits, and
    // gives the lock back at once whenever it gets it.
    std::thread([probe, &lock] {
        int e = 0;
        const bool got = lock.Lock(e);
        // The lock is given back before the answer is published, so a caller told that it is free
        // does not run into the probe itself.
        if (got)
            lock.Unlock(e);
        std::lock_guard<std::mutex> g(probe->m);
        probe->answered = true;
        probe->free = got;
        probe->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> g(probe->m);
    probe->cv.wait_for(g, patience, [&] { return probe->answered; });
    return !(probe->answered && probe->free);
}
