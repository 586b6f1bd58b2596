#pragma once
// Connecting to the online account's storage and uploading one file to it,
// outside a synchronisation job: the usage-history merge stores its result
// in the account this way.

#include "XwFileSys.h"
#include "zot-error.h"
#include "zot-log.h"
#include "zot-ptr.h"
#include "zot-string.h"

/** Makes the WebDAV file system take "https://" + QvOmniaDomain() as the
 *  address of the account's own storage (both the main and the secure
 *  host), so that it follows the configured service location. */
void QvInstallOwnStorageAddresses();

/** Holds the file-system library (QvInitXwFileSysLib) while it lives; the
 *  account's storage addresses are installed with it. */
class CQvFileSysLibScope
{
public:
    CQvFileSysLibScope()
    {
        QvInstallOwnStorageAddresses();
        QvInitXwFileSysLib();
    }
    ~CQvFileSysLibScope() { QvUninitXwFileSysLib(); }
    CQvFileSysLibScope(const CQvFileSysLibScope&) = delete;
    CQvFileSysLibScope& operator=(const CQvFileSysLibScope&) = delete;
};

/**
 * A connected file system for address with its root set. A file system the
 * holder already has is disconnected and reused when it handles the same
 * kind of address; otherwise the holder gets a new one.
 * @param sendDeviceIdentity also send the device identifier and oneTimeCode
 * @param log                the log file of the caller, or null
 * @return false with kind 6 and "Do not have file system for <address>"
 *         when no file system handles the address, or with "Cannot connect
 *         '<address>': ..." / "Cannot set root dir: '<address>': ..."
 */
bool QvOnlineConnect(const CStringW& address, ZOT::CZotAutoPtr<XwFileSys>& holder, const CStringW& login,
                     const CStringW& password, bool sendDeviceIdentity, const CStringA& oneTimeCode, CLogFile* log,
                     ZotTermErr& err, CStringW& errText);

/**
 * Uploads a local file to remotePath of the connected file system through a
 * temporary file "/_xwdata_/_mru" + the file system's temporary extension,
 * renamed over the target at the end; the temporary file is removed after
 * a failure.
 * @return false with the transfer's error ("Canceled" for a stop request),
 *         or "Cannot rename temp file to destination file: ..." when the
 *         final rename fails
 */
bool QvOnlineUploadFile(const CStringW& localPath, const CStringW& remotePath, XwFileSys& fs, CLogFile* log,
                        ZotTermErr& err, CStringW& errText);
