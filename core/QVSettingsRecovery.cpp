// The settings object's share of the master-password recovery backup.

#include "QVSettings.h"

#include "BinFile.h"
#include "QvLock.h"
#include "QvRecoveryBackup.h"
#include "zot-process.h"

bool CQVSettings::StoreMasterPasswordInPasswordRecoveryStorage(const CStringW& password, CStringW& errText)
{
    const CStringW folder = GetPasswordRecoveryStorage();
    if (folder.IsEmpty())
        return true;
    if (!QvCheckItemPassword(password, errText))
        return false;

    CQvDoubleLock lock("StoreMasterPasswordInPasswordRecoveryStorage", g_csLocalDataAccess, g_SharedDataMutex);
    CStringW user, ignored;
    if (!XwGetDomainUserName(user, ignored) || user.IsEmpty())
        user = u"-unknown-";
    return QvWriteRecoveryBackup(folder, password, user, QvRecoveryDefaultClock(), errText);
}
