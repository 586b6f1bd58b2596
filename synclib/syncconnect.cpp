#include "syncrun.h"

#include "XwFsTransfer.h"
#include "syncjob.h"
#include "synctext.h"
#include "xw-url.h"
#include "zot-path.h"
#include "zot-process.h"
#include "zot-sysinfo.h"
#include "zot-log.h"
#include "zot-url.h"

namespace {

/** Raises the job's busy count while a file system is being made. */
class BusyScope
{
public:
    explicit BusyScope(CSyncJob& job) : m_job(job) { m_job.m_nBusy.fetch_add(1); }
    ~BusyScope() { m_job.m_nBusy.fetch_sub(1); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    CSyncJob& m_job;
};

/** The outside storage service whose servers are known to break the engine. */
constexpr const char16_t* kBrokenStorageHost = u"webdav.brokenstorage.example";

/** The address a side connects to: the one worked out when the job's file
 *  system of the side was made, else the configured one. */
CStringW EffectiveAddress(const CJobSideOptions& opt)
{
    return opt.m_conn.m_sUrl2.IsEmpty() ? opt.m_conn.m_sUrl : opt.m_conn.m_sUrl2;
}

/** Makes the file system of side for address: the encrypting layer when the
 *  side encrypts, else the one the address names. */
bool CreateForAddress(const CSyncJob& job, int side, const CStringW& address, XwFileSys*& fs, CStringW& errText)
{
    const CJobSideOptions& opt = job.Opt().m_sideOpt[side];
    if (opt.m_bEncryptBodies || opt.m_bEncryptPaths) {
        fs = FileSysLib::CreateByPath(u"encr://");
        if (fs) {
            fs->SetPropInt(144, opt.m_bEncryptBodies);
            fs->SetPropInt(145, opt.m_bEncryptPaths);
            fs->SetPropStrA(146, opt.m_sEncryptPassphrase);
        }
    } else {
        fs = FileSysLib::CreateByPath(address);
    }
    if (!fs) {
        errText = CStringW(side == 0 ? u"L" : u"R") + u": " +
                  XwSyncText(u"IDS_Sync_10671", u"No file system for %1", {ZotUrlWithoutPassword(address)});
        return false;
    }
    return true;
}

} // namespace

bool XwFsCreateByConnAndSideOpts(CSyncJob& job, int side, XwFileSys*& fs, CStringW& errText)
{
    fs = nullptr;
    const CStringW tag = side == 0 ? u"L" : u"R";
    CJobSideOptions& opt = job.Opt().m_sideOpt[side];
    const CStringW configured = opt.m_conn.m_sUrl;
    if (configured.IsEmpty()) {
        errText = tag + u": " + XwSyncText(u"IDS_Sync_10670", u"Folder is not specified");
        return false;
    }
    CStringW address = configured;
    if (address.Find(u'%') >= 0) {
        CStringW expanded = address;
        XwExpandPath(expanded);
        if (expanded != configured) {
            CStringW line;
            line.Format(u"Expanded '%s' to '%s'\n", ZotUrlWithoutPassword(configured).GetString(),
                        ZotUrlWithoutPassword(expanded).GetString());
            XwJobLog(job, 2, line);
            address = XwConvertDisplayUrlToOffical(expanded);
        }
    }
    XwRemoveTailOfficalUrlSep(address);
    opt.m_conn.m_sUrl2 = address;
    return CreateForAddress(job, side, address, fs, errText);
}

bool XwFsCreateForWorker(CSyncJob& job, int side, XwFileSys*& fs, CStringW& errText)
{
    fs = nullptr;
    BusyScope busy(job);
    return CreateForAddress(job, side, EffectiveAddress(job.Opt().m_sideOpt[side]), fs, errText);
}

bool XwConnectAndSetRoot(CSyncJob& job, int side, bool reconnect, ICopyProgress* progress, XwFileSys* fsArray[2],
                         ZotTermErr& err, CStringW& errText)
{
    if (!fsArray[side]) {
        BusyScope busy(job);
        XwFileSys* made = nullptr;
        if (!XwFsCreateByConnAndSideOpts(job, side, made, errText)) {
            err = ZotErrGeneral;
            return false;
        }
        fsArray[side] = made;
    }
    XwFileSys* fs = fsArray[side];
    fs->m_pFollowedLinks = job.m_side[side].m_pFollowedLinks;
    const CJobSideOptions& opt = job.Opt().m_sideOpt[side];
    const CStringW effective = EffectiveAddress(opt);
    // Messages name the address without its password: they go to job logs
    // that users hand on.
    const CStringW shown = ZotUrlWithoutPassword(effective);
    XwConnectInfo conn = opt.m_conn;
    if (!conn.m_sOtp.IsEmpty())
        fs->m_conn.m_sOtp = conn.m_sOtp;
    if (!reconnect) {
        job.AnalyzeProgress(0, CStringW(u"** ") + XwSyncText(u"IDS_Sync_10631", u"Connecting to folder %1",
                                                                  {shown}),
                            false);
        if (effective.Find(kBrokenStorageHost) >= 0)
            XwJobLog(job, 1,
                     CStringW(u"The servers of ") + kBrokenStorageHost +
                         u" do not implement the FTP and WebDAV protocols correctly; the engine will not work with "
                         u"them");
    }
    conn.m_bLockedFiles = job.Opt().m_bCopyLocked && !XwIsAppPortable();
    if (!fs->IsConnected()) {
        fs->Disconnect();
        CStringW line;
        line.Format(u"Connecting side %d to %s\n", side, ZotUrlWithoutPassword(opt.m_conn.m_sUrl).GetString());
        g_lf.WriteDateLog(line);
        fs->m_sLocalDataFolder = g_SynJobGlobalSettings.m_sLocalDataFolder;
        conn.m_sUrl = effective;
        if (!fs->ConnectFS(conn, progress, err, errText)) {
            errText = XwSyncText(u"IDS_Sync_10675", u"Cannot connect to ") + shown + u": " + errText;
            return false;
        }
        // The engine runs as the desktop user here, so new items keep their
        // creator as owner; g_bInteractiveDesktop is always true.
        if (!g_bInteractiveDesktop)
            fs->m_sEngineUser = XwDomainUserName();
    }
    const CStringW rootPath = fs->GetRootDir();
    if (!fs->SetRootDir(rootPath, err, errText)) {
        errText = CStringW(u"Cannot set root dir: ") + shown + u": " + errText;
        return false;
    }
    if (reconnect)
        return true;
    CStringW line;
    line.Format(u"Connected to: %s: %s: %s", ZotUrlWithoutPassword(fs->GetDisplayURL(CStringW())).GetString(),
                fs->m_sStatus[0].GetString(), fs->m_sStatus[1].GetString());
    XwJobLog(job, 3, line);
    if (!opt.m_bNoListDirTrustStateFile) {
        CFileInfo info;
        ZotTermErr e;
        CStringW t;
        bool missing = false;
        if (!fs->GetInfo(CStringW(), info, e, t)) {
            if (e == ZotErrNotFound) {
                missing = true;
            } else if (!fs->GetBool(XwFileSys::FSP_ROOT_CHECK_LENIENT)) {
                err = e;
                errText = CStringW(u"Checking root folder: ") + t;
                return false;
            } else {
                XwJobLog(job, 2, CStringW(u"GetInfo of sync folder returns error: ") + t);
            }
        }
        if (!missing) {
            const CStringW url = fs->GetURL(CStringW());
            if (info.m_nAb & 0x2) {
                err = ZotErrGeneral;
                errText = url + u" cannot be sync folder, because folders cannot be created here";
                return false;
            }
            if (info.m_nAb & 0x1) {
                err = ZotErrGeneral;
                errText = url + u" cannot be sync folder, because files cannot be created here";
                return false;
            }
        } else {
            if (!g_SynJobGlobalSettings.m_bCreateMissingRoot) {
                err = e;
                errText = CStringW(u"Root folder does not exist: ") + shown;
                return false;
            }
            if (!fs->SetRootDir(CStringW(), err, errText)) {
                errText = CStringW(u"Cannot set root dir: ") + shown + u": " + errText;
                return false;
            }
            XwJobLog(job, 2,
                     XwSyncText(u"IDS_Sync_10674", u"Folder '%1' not found, so we will try to create it",
                                {fs->GetResolvedURL(rootPath)}));
            if (!XwCreateFolderPathInFS(fs, rootPath, false, err, errText)) {
                errText = CStringW(u"Cannot create root folder: ") + shown + u": " + errText;
                return false;
            }
            XwJobLog(job, 2,
                     XwSyncText(u"IDS_Sync_10676", u"Created folder '%1' successfully", {fs->GetResolvedURL(rootPath)}));
            if (!fs->SetRootDir(rootPath, err, errText)) {
                errText = CStringW(u"Cannot set root dir after creating folder: ") + shown + u": " + errText;
                return false;
            }
        }
    }
    if (fs->GetBool(XwFileSys::FSP_IS_LOCAL) && !fs->GetBool(XwFileSys::FSP_SETS_FILE_TIME))
        XwJobLog(job, 2,
                 u"Detected WebDAV server mounted as Windows file system. This is not real Windows FS, so problems may "
                 u"occur.");
    return true;
}
