/*
 * Runs one pass that brings the local history and the account's copy together. The download comes
 * first, without the lock; loading, merging and storing then happen under the double lock, and the
 * upload follows once the lock is released. Two merges in opposite directions drive the decisions:
 * the first tells whether the local file must be rewritten, the second whether the account lacks
 * anything. A process-wide counter keeps a second run out while one is in progress.
 */
#include "QvUsageInfoSync.h"

#include <ctime>

#include "QVSettings.h"
#include "QvAccountService.h"
#include "QvLock.h"
#include "QvOnlineStorage.h"
#include "QvProductUrls.h"
#include "QvUsageInfoStorage.h"
#include "zot-http.h"
#include "zot-log.h"
#include "zot-path.h"
#include "zot-stream.h"

int32_t g_bUsageInfoSyncInProgeress = 0;

namespace {

/** Ends the run's claim on the counter. */
class CRunClaim
{
public:
    ~CRunClaim() { __atomic_sub_fetch(&g_bUsageInfoSyncInProgeress, 1, __ATOMIC_SEQ_CST); }
};

CStringW DailyLogName()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    CStringW name;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 01. The local date
    // is used, and runs on the same day share one log name.
    name.Format(u"qv-sync-mru-%04d-%02d-%02d.log", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return name;
}

void Write(CLogFile& log, const CStringW& line) { log.WriteDateLog(line + u"\n"); }

} // namespace

bool QvSyncUsageInfo(const CStringW& login, const CStringW& password, ZotTermErr& err, CStringW& errText)
{
    // Claimed and tested in one step, so two threads never both run.
    if (__atomic_add_fetch(&g_bUsageInfoSyncInProgeress, 1, __ATOMIC_SEQ_CST) != 1) {
        // A second caller raises the counter to 2 and takes back only its own step, so the first
        // run's claim stands. It returns true with err and errText untouched.
        __atomic_sub_fetch(&g_bUsageInfoSyncInProgeress, 1, __ATOMIC_SEQ_CST);
        return true;
    }
    // Constructed only after the claim has succeeded, because its destructor lowers the counter on
    // every return below.
    CRunClaim claim;
    CStringW dataFolder = g_Settings.GetRootUserDataDir();
    if (dataFolder.IsEmpty())
        return true;
    CQvFileSysLibScope library;
    CLogFile log;
    ZotAddTailDirSeparator(dataFolder);
    log.SetLogFolder(dataFolder + u"_xwdata_");
    log.SetLogName(DailyLogName());
    Write(log, u"=== Start to sync usage info");

    const CStringW host = QvOmniaDomain();
    const bool useQvApi = g_Settings.GetWhiteLabelVersion().Left(8) != u"Brisetta";
    ZOT::CZotArray<uint8_t> remoteBytes;
    CQvErrorInfo error;
    bool haveRemote = QvGetQvoFile(host, u"/mru.qvo", useQvApi, g_proxy.m_bSystem || g_proxy.m_bManual,
                                   g_Settings.GetRemoteStorageUseWinInet(), login, password, nullptr, remoteBytes,
                                   error);
    if (!haveRemote) {
        // A missing remote file is no failure: the run goes on with haveRemote false, which later
        // forces an upload. Other errors end the run before the local history is touched.
        if (error.m_errType != ZotErrNotFound) {
            err = error.m_errType;
            errText = error.m_sMessage;
            CStringW line;
            line.Format(u"can not download usage info: %s (%d)", errText.GetString(), int(err.m_kind));
            Write(log, line);
            return false;
        }
        Write(log, u"remote mru.qvo does not exist");
    }

    bool upload = false;
    {
        // Held from the load to the store, so no other program's records can be written in between
        // and then overwritten.
        CQvDoubleLock lock("ProcessUsageInfoBeforeSync", g_csLocalDataAccess, g_SharedDataMutex);
        CStringW text;
        if (!g_Settings.LoadUsageInfo(true, text))
            Write(log, CStringW(u"loading local failed: ") + text);
        CQvUsageInfoStorage remote;
        if (haveRemote) {
            CZotMemoryStream stream(remoteBytes);
            CQvUsageInfoStorage::EnLoadErrorCode code;
            if (!remote.Load(stream, code, text)) {
                Write(log, CStringW(u"loading remote failed: ") + text);
                // An unreadable remote copy is treated like a missing one, so the local file will
                // replace it.
                haveRemote = false;
                remote.Clear();
            }
        }
        CQvUsageInfoStorage& local = g_Settings.GetUsageInfoStorage();
        // Merge reports whether the local tree changed; when the account brought nothing new, the
        // file is not rewritten. Clear commands are applied after the merge because they may have
        // just arrived and cover older local records.
        if (haveRemote && local.Merge(remote.GetTree())) {
            Write(log, u"local usage info has been merged with remone one");
            g_Settings.ApplyClearCommnads();
            if (!g_Settings.StoreUsageInfo(text)) {
                Write(log, CStringW(u"storing local failed: ") + text);
                err = ZotErrGeneral;
                errText = text;
                return false;
            }
        }
        // The remote tree takes in the local one only to find out whether it lacks something. A
        // record stamped 200 here and 100 there changes it and asks for an upload. This tree is
        // never sent; the stored local file is.
        if (!haveRemote) {
            upload = true;
        } else if (remote.Merge(local.GetTree())) {
            upload = true;
        } else {
            Write(log, u"remote usage info is up do date");
            return true;
        }
    }

    Write(log, u"upload mru.qvo to server");
    CStringW localPath;
    if (!upload || !g_Settings.GetMRUFilePath(localPath))
        return true;
    ZOT::CZotAutoPtr<XwFileSys> fs;
    if (!QvOnlineConnect(QvOmniaSyncUrl(host, login), fs, login, password, true, CStringA(), &log, err, errText))
        return false;
    // The result is kept so that the connection is closed after a failed upload as well as a
    // successful one.
    const bool uploaded = QvOnlineUploadFile(localPath, u"/mru.qvo", *fs, &log, err, errText);
    fs->Disconnect();
    return uploaded;
}
