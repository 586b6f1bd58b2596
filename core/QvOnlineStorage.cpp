#include "QvOnlineStorage.h"

#include "QVSettings.h"
#include "QvAccountService.h"
#include "QvProductUrls.h"
#include "QvSyncCtx.h"
#include "XwDavFileSys.h"
#include "XwFsTransfer.h"
#include "zot-http.h"
#include "zot-localize.h"

namespace {

void Log(CLogFile* log, const CStringW& text)
{
    if (log)
        log->WriteDateLog(text);
}

void OwnStorage(CStringW& main, CStringW& secure)
{
    main = CStringW(u"https://") + QvOmniaDomain();
    secure = main;
}

} // namespace

void QvInstallOwnStorageAddresses()
{
    DavFileSysZotSock::SetOwnStorageSource(&OwnStorage);
}

bool QvOnlineConnect(const CStringW& address, ZOT::CZotAutoPtr<XwFileSys>& holder, const CStringW& login,
                     const CStringW& password, bool sendDeviceIdentity, const CStringA& oneTimeCode, CLogFile* log,
                     ZotTermErr& err, CStringW& errText)
{
    CQvFileSysLibScope library;
    if (holder && holder->CanHandlePath(address)) {
        holder->Disconnect();
    } else {
        holder.Free();
        holder.Attach(FileSysLib::CreateByPath(address));
    }
    if (!holder) {
        err = ZotErrGeneral;
        errText = CStringW(u"Do not have file system for ") + address;
        Log(log, errText + u"\n");
        return false;
    }
    XwFileSys& fs = *holder;
    if (!fs.IsConnected()) {
        fs.Disconnect();
        XwConnectInfo conn;
        conn.m_sUrl = address;
        conn.m_sUserID = login;
        conn.SetPwd(password);
        conn.m_bUseProxy = g_proxy.m_bSystem || g_proxy.m_bManual;
        conn.m_bWinInet = g_Settings.GetRemoteStorageUseWinInet();
        if (sendDeviceIdentity) {
            conn.m_sDeviceID = QvGetQVODeviceId();
            conn.m_sOtp = oneTimeCode;
        }
        Log(log, CStringW(u"Connecting to ") + address + u"\n");
        ZotTermErr connectErr;
        CStringW connectText;
        if (!fs.ConnectFS(conn, nullptr, connectErr, connectText)) {
            err = connectErr;
            errText = CLocalizedString(1988, address, QvTranslateSyncError(true, connectErr, connectText));
            Log(log, CStringW(u"Cannot connect: url='") + address + u"' err=" + connectText + u"\n");
            return false;
        }
    }
    ZotTermErr rootErr;
    CStringW rootText;
    if (!fs.SetRootDir(fs.GetRootDir(), rootErr, rootText)) {
        err = rootErr;
        errText = CLocalizedString(1990, address, rootText);
        Log(log, CStringW(u"SetRoot failed: url='") + address + u"' err=" + rootText + u"\n");
        return false;
    }
    return true;
}

bool QvOnlineUploadFile(const CStringW& localPath, const CStringW& remotePath, XwFileSys& fs, CLogFile* log,
                        ZotTermErr& err, CStringW& errText)
{
    Log(log, CStringW(u"qvonline: upload file: ") + localPath + u" -> " + remotePath + u"\n");
    const CStringW temp = CStringW(u"/_xwdata_/_mru") + XwGetTempFileExt(fs);
    ZotTermErr ignoredErr;
    CStringW ignoredText;
    if (!XwUploadFileFromFile(&fs, temp, localPath, err, errText)) {
        fs.DeleteFile(temp, ignoredErr, ignoredText);
        if (err == ZotErrStopped) {
            errText = CLocalizedString(2661);
            Log(log, u"upload canceled by user\n");
        } else {
            Log(log, CStringW(u"upload failed: ") + errText + u"\n");
        }
        return false;
    }
    if (!fs.MoveFile(temp, remotePath, err, errText)) {
        fs.DeleteFile(temp, ignoredErr, ignoredText);
        errText = CStringW(u"Cannot rename temp file to destination file: ") + errText;
        Log(log, CStringW(u"upload failed: ") + errText + u"\n");
        return false;
    }
    return true;
}
