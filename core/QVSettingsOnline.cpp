// The online-account login item: the credentials of the account the data
// folder synchronises with, kept as an ordinary login in the data folder and
// protected with the master password like any other item. A check code in
// its non-secret part (the "Hash$" record) is what the rest of the system
// takes as a set-up synchronisation, so that question never needs a password.

#include <vector>

#include "MacSettingsStore.h"
#include "QVSettings.h"
#include "QvSharedData.h"
#include "prng.h"
#include "Encryption.h"
#include "zot-fileinfo.h"
#include "zot-hash.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

/** Random bytes at the head of a check code. */
constexpr int kCheckCodeRandomBytes = 20;

CQvObjectName AccountItemName(CQVSettings& settings)
{
    return CQvObjectName(settings.GetRemoteStoragePasscardName(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
}

} // namespace

CStringW QvCalculateValueCheckCode(const CStringW& value)
{
    unsigned char random[kCheckCodeRandomBytes];
    prng_ctx ctx;
    const bool ok = prng_init(entropy_fun, &ctx) && prng_rand(random, kCheckCodeRandomBytes, &ctx);
    prng_end(&ctx);
    if (!ok) {
        // A predictable code would be no check at all.
        ZotAssertFailedLine("QVSettings", __LINE__, 0, u"prng_rand", 0);
        return CStringW();
    }

    const CStringA utf8 = QvUnicodeToUtf8(value);
    std::vector<unsigned char> hashed(random, random + kCheckCodeRandomBytes);
    hashed.insert(hashed.end(), reinterpret_cast<const unsigned char*>(utf8.GetString()),
                  reinterpret_cast<const unsigned char*>(utf8.GetString()) + utf8.GetLength());

    CStringW code = ZotByteArrayToHexStr(random, kCheckCodeRandomBytes, false);
    code += u"-";
    code += QvGetMD5Hash(hashed.data(), static_cast<int>(hashed.size()));
    return code;
}

bool CQVSettings::CreateQVOPasscard(const CStringW& user, const CStringW& masterPassword,
                                    const CStringW& accountPassword, CStringW& errText)
{
    const CQvObjectName name = AccountItemName(*this);
    if (!IsSafeObjectName(name, false, errText))
        return false;

    CQVPasscard item;
    item.ClearPC(0);
    item.SetName(name, GetRootUserDataDir());
    item.m_sMatchURL = QvOmniaLoginUrl();
    item.m_sGotoURL = item.m_sMatchURL;
    item.AddField(u"username", CStringW(), CStringW(), 0, user, QvFieldText, 0);
    item.AddField(u"password", CStringW(), CStringW(), 0, accountPassword, QvFieldPassword, 0);

    const CStringW code = QvCalculateValueCheckCode(user);
    if (code.IsEmpty()) {
        // Without a code the item would not count as a set-up account.
        errText = u"Cannot make the check code of the online account: no random bytes";
        return false;
    }
    item.SetHash(code);
    if (!masterPassword.IsEmpty()) {
        item.SetEncrypted(true);
        item.SetPassword(masterPassword);
    }
    return item.StorePasscard(false, errText);
}

bool CQVSettings::HaveSyncSettings()
{
    CQvDoubleLock lock("HaveSyncSettings", g_csLocalDataAccess, g_SharedDataMutex);
    if (QvGetUserDataMissing())
        return false;
    const CQvObjectName name = AccountItemName(*this);
    CStringW ignored;
    if (!IsSafeObjectName(name, false, ignored))
        return false;
    const CStringW folder = GetRootUserDataDir();
    if (folder.IsEmpty())
        return false;
    const CStringW path = ZotConcatFilePath(folder, name.m_sName + u".qvp");
    if (!ZotIsFile(path))
        return false;
    CPasscard item;
    CStringW errText;
    return item.LoadNonSecret(path, errText) && !item.GetHash().IsEmpty();
}

bool CQVSettings::GetUserIdFromQVOPasscard(CStringW& userId, bool& found)
{
    userId.Empty();
    found = false;
    const CQvObjectName name = AccountItemName(*this);
    CLockingPtr<CQVPasscard> ptr("GetUserIdFromQVOPasscard");
    CStringW errText;
    if (!GetPasscard(ptr, errText, name, false, CStringW(), true) || ptr.IsNull())
        return false;
    const CQVPasscard& item = *ptr.Get();
    const bool open = item.IsOpen();
    if (open || item.m_bExecuteOnly) {
        CStringW value;
        if (item.Filling(u"username", 0, QvFieldText, value)) {
            userId = value;
            found = true;
            return true;
        }
    }
    // There, but the session's password does not open it.
    return item.HasFieldNames() && !open;
}

bool QvResetSyncSettings(CStringW& errText)
{
    const CQvObjectName name = AccountItemName(g_Settings);
    CQvObjectName stored;
    if (g_Settings.LookupObject(name, stored)) {
        bool kept = false;
        {
            CLockingPtr<CQVSettings::CQVPasscard> ptr("QvResetSyncSettings");
            CStringW loadError;
            if (g_Settings.GetPasscard(ptr, loadError, name, false, CStringW(), true) && !ptr.IsNull()) {
                CQVSettings::CQVPasscard& item = *ptr.Get();
                item.SetHash(CStringW());
                // The secret part is written back as read: no password needed.
                CStringW storeError;
                kept = item.StorePasscard(true, storeError);
            }
        }
        if (!kept && !g_Settings.DeletePasscard(name, errText))
            return false;
    }
    QvSetKeyValueSilent(1u, u"HKEY_CURRENT_USER", u"Software\\Tandrel Systems\\Kelvanor", u"_SyncSetupType");
    return true;
}
