// The master password: what a typed password is for the protected items, the
// rules for a new one, re-protecting every item under a new one, its copy in
// the keychain, and the end of the session (log-off by hand or after a time
// without user activity).
//
// No file says which password is the master password: a password counts as
// the master password when it opens the user's protected items.

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "BinFile.h"
#include "QVSettings.h"
#include "QvHubConnection.h"
#include "QvPrompts.h"
#include "QvSharedData.h"
#include "keychain/Keychain.h"
#include "zot-base.h"
#include "zot-fileinfo.h"
#include "zot-fileops.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-string-util.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

/** The longest new master password: the session slots keep 50 units and a
 *  password must survive them whole. */
constexpr int kMaxMasterPasswordLength = 49;
/** Matches (or failures) after which the check is decided. */
constexpr int kDecisiveCount = 5;
/** The automatic log-off limit when AutoForgetTime is 0. */
constexpr int64_t kMinimumInactivitySeconds = 15;

/** The master password file of earlier versions; only ever deleted. */
constexpr const char16_t* kOldMasterPasswordFile = u"smpenc.qvo";
/** The login that holds the user's e-mail address for the support page. */
constexpr const char16_t* kContactInfoName = u"Contact Info";

CStringW KeychainErrorText(int errorNumber)
{
    ZotTermErr err;
    CStringW text = GetSysErr(static_cast<unsigned>(errorNumber), err);
    return text.IsEmpty() ? CStringW(u"keychain error") : text;
}

void (*g_pfnAutoLogoffHandler)() = nullptr;

} // namespace

platform::GenericPasswordKey QvMasterPasswordKeychainKey()
{
    return platform::GenericPasswordKey{"Kelvanor", "Master Password", ""};
}

// ---- accepting a typed password ------------------------------------------------------

void CQVSettings::AddCachedPassword(const CStringW& password)
{
    // The slots end at a NUL: such a password would be kept as another one.
    if (QvPasswordHoldsNul(password)) {
        ZotTraceW(u"ACP: password holding NUL refused");
        return;
    }
    bool storedAsMaster = false;
    const bool stored = QvAddCachedPassword(
        password, [this](const CStringW& typed) { return static_cast<int>(IsThisMasterPassword(typed)); },
        storedAsMaster);
    if (!stored)
        return;
    if (storedAsMaster && (GetStoreMPInSystemProtectedStorage() || GetFingerprintWinBioAuthEnabled())) {
        CStringW ignored;
        SaveMPToSystemProtectedStorage(password, ignored);
    }
    // Every program updates its log-on state on the next refresh; the
    // announcement makes them refresh now.
    SetKelvanorTimeStamp();
    QvAnnounceLogonStatus();
}

bool CQVSettings::HasCachedPasswords() const
{
    return QvHasCachedPasswords();
}

void CQVSettings::SetGoFillGlobal(signed char fill, signed char submit, signed char multiStep, const CStringW& url)
{
    QvSetGoFillGlobal(fill, submit, multiStep, url, true);
}

void CQVSettings::UpdateGoFillGlobal(signed char fill, signed char submit, signed char multiStep, const CStringW& url)
{
    QvSetGoFillGlobal(fill, submit, multiStep, url);
}

uint32_t CQVSettings::GetGoFillGeneration() const
{
    return QvGetGoFillGeneration();
}

void CQVSettings::ClearGoFillGlobal()
{
    QvClearGoFillGlobal();
}

void CQVSettings::GetGoFillGlobal(signed char& fill, signed char& submit, signed char& multiStep, CStringW& url) const
{
    QvGetGoFillGlobal(fill, submit, multiStep, url);
}

// ---- checking a password ----------------------------------------------------------------

bool CQVSettings::TryPassword(const CQvObjectName& name, const CStringW& password, int& protectedCount,
                              int& matchCount, int& failureCount, EnMasterPasswordCheckingResult& result)
{
    bool matched = false;
    CStringW errText;
    if (name.m_Type == QVTYPE_IDENTITY) {
        CLockingPtr<CQVIdentity> ptr("TryPassword");
        if (!GetIdentity(ptr, errText, name, password, true, true, false) || ptr.IsNull())
            return false;
        const CQVIdentity& item = *ptr.Get();
        if (!item.m_bLoaded || !item.m_bEncrypted)
            return false;
        matched = !item.m_bReadOnly && !password.IsEmpty() && item.GetPassword() == password;
    } else if (name.m_Type == QVTYPE_PASSCARD || name.m_Type == QVTYPE_SAFENOTE) {
        CLockingPtr<CQVPasscard> ptr("TryPassword");
        if (!GetPasscard(ptr, errText, name, false, password, true) || ptr.IsNull())
            return false;
        const CQVPasscard& item = *ptr.Get();
        if (!item.m_bLoaded || !item.m_bEncrypted)
            return false;
        matched = !item.m_bExecuteOnly && !password.IsEmpty() && item.GetPassword() == password;
    } else {
        ZotAssertFailedLine("QVSettings", __LINE__, 0, u"FALSE", 0);
        return false;
    }

    ++protectedCount;
    if (password.IsEmpty()) {
        result = eMasterPasswordWrong;
        return true;
    }
    if (matched)
        ++matchCount;
    else
        ++failureCount;
    if (failureCount > 0 && matchCount > 0) {
        result = eMasterPasswordMixed;
        return true;
    }
    if (failureCount >= kDecisiveCount) {
        result = eMasterPasswordWrong;
        return true;
    }
    if (matchCount >= kDecisiveCount) {
        result = eMasterPasswordCorrect;
        return true;
    }
    return false;
}

EnMasterPasswordCheckingResult CQVSettings::IsThisMasterPassword(const CStringW& password)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "IsThisMasterPassword");
    lock.Lock();

    CStringW key = password;
    QvSimpleGarbleW(key);
    int32_t cached = 0;
    if (m_mapMasterPasswordCheck.Lookup(key, cached))
        return static_cast<EnMasterPasswordCheckingResult>(cached);

    ZOT::CZotMap<CQvObjectName, bool> tried(521);
    int protectedCount = 0;
    int matchCount = 0;
    int failureCount = 0;
    EnMasterPasswordCheckingResult result = eMasterPasswordNothingProtected;
    bool decided = false;

    // The account item may be protected with another password on purpose.
    if (HaveSyncSettings())
        tried.SetAt(CQvObjectName(GetRemoteStoragePasscardName(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), true);

    // Recently used items first: a typical check then reads only a few files.
    CQvUsageInfoRecordList records;
    {
        CQvDoubleLock shared("IsThisMasterPassword", g_csLocalDataAccess, g_SharedDataMutex);
        CStringW errText;
        if (LoadUsageInfo(false, errText)) {
            CZotKeyValueTreePath path;
            GetUsageInfoPath(path, eUsageInfoMRU, QVTYPE_NONE, QV_OBJ_MODE_FILTER_ALL, CStringW());
            m_usageInfo.GetRecordsList(path, records, true);
        }
    }
    for (POSITION pos = records.GetTailPosition(); pos && !decided;) {
        const CQvUsageInfoRecord& record = records.GetPrev(pos);
        CQvObjectName name;
        if (!GetObjectNameFromUsageInfoPath(record.m_path, name))
            continue;
        if (name.m_Type != QVTYPE_IDENTITY && name.m_Type != QVTYPE_PASSCARD && name.m_Type != QVTYPE_SAFENOTE)
            continue;
        if (name.m_Mode < QV_OBJ_MODE_DEF || name.m_Mode > QV_OBJ_MODE_FILTER_NO_BLOCKED) {
            ZotAssertFailedLine("QVSettings", __LINE__, 0, u"name.m_Mode >= QV_OBJ_MODE_DEF && name.m_Mode <= 0x5FF", 0);
            continue;
        }
        bool seen = false;
        if (tried.Lookup(name, seen))
            continue;
        tried.SetAt(name, true);
        decided = TryPassword(name, password, protectedCount, matchCount, failureCount, result);
    }

    static const int32_t kTypes[] = {QVTYPE_PASSCARD, QVTYPE_IDENTITY, QVTYPE_SAFENOTE};
    for (int32_t type : kTypes) {
        if (decided)
            break;
        CQvObjectNameArray names;
        LoadList(type, QV_OBJ_MODE_FILTER_ALL, names);
        for (size_t i = 0; i < names.GetCount() && !decided; ++i) {
            bool seen = false;
            if (tried.Lookup(names[i], seen))
                continue;
            tried.SetAt(names[i], true);
            decided = TryPassword(names[i], password, protectedCount, matchCount, failureCount, result);
        }
    }

    if (!decided) {
        if (protectedCount == 0)
            result = eMasterPasswordNothingProtected;
        else if (matchCount == 0)
            result = eMasterPasswordWrong;
        else if (failureCount > 0)
            result = eMasterPasswordMixed;
        else
            result = eMasterPasswordCorrect;
    }
    m_mapMasterPasswordCheck.SetAt(key, static_cast<int32_t>(result));
    return result;
}

// ---- a new master password ------------------------------------------------------------------

bool CQVSettings::IsNewMasterPasswordCorrect(void* /*window*/, const CStringW& password, CStringW& errText)
{
    errText.Empty();
    if (!QvCheckItemPassword(password, errText))
        return false;
    bool ok = true;
    const int minLength = GetMasterPasswordMinLength();
    const int length = password.GetLength();
    if (length < minLength || length > kMaxMasterPasswordLength) {
        errText = CLocalizedString(u"MasterPass_New_Length_Error",
                                   u"Length of Master Password must be between %1 and %2 characters",
                                   QvIntToString(minLength), QvIntToString(kMaxMasterPasswordLength));
        ok = false;
    }

    const int minUpper = GetMasterPasswordMinUpperCaseChars();
    const int minLower = GetMasterPasswordMinLowerCaseChars();
    const int minDigits = GetMasterPasswordMinDigitChars();
    int upper = 0;
    int lower = 0;
    int digits = 0;
    for (int i = 0; i < length; ++i) {
        const char16_t unit = password[i];
        if (minDigits > 0 && unit >= u'0' && unit <= u'9')
            ++digits;
        if (minUpper > 0 && WCharToLower(unit) != unit)
            ++upper;
        if (minLower > 0 && WCharToUpper(unit) != unit)
            ++lower;
    }

    auto addError = [&](const CStringW& text) {
        if (!errText.IsEmpty())
            errText += u"\r\n";
        errText += text;
        ok = false;
    };
    if (upper < minUpper)
        addError(CLocalizedString(u"MasterPass_New_UpperCaseChars_Error",
                                  u"Minimal number of upper-case chars in password must be %1",
                                  QvIntToString(minUpper)));
    if (lower < minLower)
        addError(CLocalizedString(u"MasterPass_New_LowerCaseChars_Error",
                                  u"Minimal number of lower-case chars in password must be %1",
                                  QvIntToString(minLower)));
    if (digits < minDigits)
        addError(CLocalizedString(u"MasterPass_New_DigitChars_Error",
                                  u"Minimal number of digit chars in password must be %1", QvIntToString(minDigits)));
    return ok;
}

bool QvDoSetMasterPassword(void* window, const CStringW& newPassword, bool reprotectMaster, bool reprotectOther,
                           bool protectUnprotected, ZOT::CZotArray<CStringW>& errors)
{
    const bool hidden = g_Settings.GetHideRemoteStoragePasscard();
    g_Settings.SetAndSaveHideRemoteStoragePasscard(true);
    CQvObjectNameArray logins;
    g_Settings.LoadList(QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL, logins);
    g_Settings.SetAndSaveHideRemoteStoragePasscard(hidden);

    CQvObjectNameArray safenotes;
    CQvObjectNameArray identities;
    g_Settings.LoadList(QVTYPE_SAFENOTE, QV_OBJ_MODE_FILTER_ALL, safenotes);
    g_Settings.LoadList(QVTYPE_IDENTITY, QV_OBJ_MODE_FILTER_ALL, identities);

    bool ok = true;
    auto fail = [&](const CQvObjectName& name) {
        errors.Add(name.m_sName);
        ok = false;
    };

    // The account item always follows the master password, whatever the flags.
    const CQvObjectName account(g_Settings.GetRemoteStoragePasscardName(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    if (g_Settings.DoesFileExist(account)) {
        CStringW errText;
        if (!QvUpdateObject<CQVSettings::CQVPasscard>(window, account, newPassword, true, true, true, errText))
            fail(account);
    }

    if (!reprotectMaster && !reprotectOther && !protectUnprotected) {
        QvAnnounceLogonStatus();
        return ok;
    }

    auto walk = [&](const CQvObjectNameArray& names, bool identity) {
        for (size_t i = 0; i < names.GetCount(); ++i) {
            const CQvObjectName& name = names[i];
            if (name == account)
                continue; // done above
            CStringW errText;
            const bool done =
                identity ? QvUpdateObject<CQVSettings::CQVIdentity>(window, name, newPassword, reprotectMaster,
                                                                    reprotectOther, protectUnprotected, errText)
                         : QvUpdateObject<CQVSettings::CQVPasscard>(window, name, newPassword, reprotectMaster,
                                                                    reprotectOther, protectUnprotected, errText);
            if (!done)
                fail(name);
        }
    };
    walk(logins, false);
    walk(safenotes, false);
    walk(identities, true);
    QvAnnounceLogonStatus();
    return ok;
}

void QvProtectContactInfoWithNewMasterPassword(const CStringW& newPassword)
{
    if (newPassword.IsEmpty())
        return;
    const CQvObjectName name(kContactInfoName, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    const EnCipherType cipher = static_cast<EnCipherType>(g_Settings.GetEncryptAlg());

    CStringW errText;
    {
        CLockingPtr<CQVSettings::CQVPasscard> ptr("ProtectContactInfo");
        if (g_Settings.GetPasscard(ptr, errText, name, false, CStringW(), true) && !ptr.IsNull()) {
            CQVSettings::CQVPasscard& item = *ptr.Get();
            if (!item.IsOpen())
                return; // protected with a password the session does not hold
            if (item.m_bEncrypted && item.GetPassword() == newPassword)
                return;
            CQVSettings::CQVPasscard copy(item);
            copy.SetEncrypted(true);
            copy.SetCipherType(cipher, static_cast<EnCipherKeyScheme>(0));
            copy.SetPassword(newPassword);
            ptr.Release();
            copy.StorePasscard(false, errText);
            return;
        }
    }
    if (g_Settings.DoesFileExist(name))
        return; // there, but cannot be read: left as it is

    CQVSettings::CQVPasscard item;
    item.SetName(name, g_Settings.GetRootUserDataDir());
    item.m_sMatchURL = QvSupportUrl();
    item.m_sGotoURL = QvSupportUrl();
    // Where the user's e-mail address would come from is the program's
    // business; a new item starts with an empty one.
    item.AddField(u"login", CStringW(), QvFieldText, 0);
    item.SetEncrypted(true);
    item.SetCipherType(cipher, static_cast<EnCipherKeyScheme>(0));
    item.SetPassword(newPassword);
    item.StorePasscard(false, errText);
}

// ---- the keychain copy -------------------------------------------------------------------------

bool CQVSettings::SaveMPToSystemProtectedStorage(const CStringW& password, CStringW& errText)
{
    const CStringA utf8 = QvUnicodeToUtf8(password);
    const std::string secret(utf8.GetString(), static_cast<size_t>(utf8.GetLength()));
    int errorNumber = 0;
    bool ok = platform::UpdateGenericPassword(QvMasterPasswordKeychainKey(), secret, errorNumber);
    if (!ok && errorNumber == ENOENT)
        ok = platform::AddGenericPassword(QvMasterPasswordKeychainKey(), secret, errorNumber);
    if (!ok)
        errText = KeychainErrorText(errorNumber);
    return ok;
}

bool CQVSettings::LoadMPFromSystemProtectedStorage(CStringW& password, CStringW& errText)
{
    std::string secret;
    int errorNumber = 0;
    if (!platform::FindGenericPassword(QvMasterPasswordKeychainKey(), secret, errorNumber)) {
        errText = errorNumber == ENOENT ? CStringW(u"Failed to read password from keychain.")
                                        : KeychainErrorText(errorNumber);
        return false;
    }
    CStringW text;
    if (!QvUtf8ToUnicode(secret.data(), static_cast<int>(secret.size()), text, errText))
        return false;
    password = text;
    return true;
}

bool CQVSettings::DeleteSystemProtectedMasterPasswordFile(CStringW& errText)
{
    int errorNumber = 0;
    if (platform::DeleteGenericPassword(QvMasterPasswordKeychainKey(), errorNumber) || errorNumber == ENOENT)
        return true;
    errText = KeychainErrorText(errorNumber);
    return false;
}

void CQVSettings::DeleteOldMasterPasswordFile()
{
    CQvDoubleLock lock("DeleteMasterPasswordFile", g_csLocalDataAccess, g_SharedDataMutex);
    const CStringW folder = GetRootUserDataDir();
    if (folder.IsEmpty())
        return;
    const CStringW path = ZotConcatFilePath(folder, kOldMasterPasswordFile);
    if (ZotIsFile(path))
        XwDeleteFileNoRc(path);
}

// ---- log-off ----------------------------------------------------------------------------------

void CQVSettings::Logoff(signed char forgetPasswords, signed char purgeCache)
{
    ZotMiniTrace(u"LOFF: fp=%d prc=%d", u"", static_cast<int>(forgetPasswords), static_cast<int>(purgeCache));
    CQvAutoSyncRemoteStorage scope(m_syncState, QV_SYNC_LEVEL_2);
    CQvDoubleLock lock("Logoff", g_csLocalDataAccess, g_SharedDataMutex);

    if (GetLogoffClearSearchHistory())
        ClearSearchHistory(CStringW());

    if (forgetPasswords) {
        g_pSharedData->SetMasterPassword(CStringW());
        g_pSharedData->SetCurrentPassword(CStringW());
        if (GetClearGeneratedPasswordsOnLogoff())
            g_pSharedData->ClearGenPasswords();
        CStringW ignored;
        DeleteSystemProtectedMasterPasswordFile(ignored);
        DeleteOldMasterPasswordFile();
    }

    // Nothing decrypted outlives the session, the spare items included.
    m_Identities.RemoveAll();
    m_Passcards.RemoveAll();
    m_sparePasscard.ClearPC(1);
    m_sparePasscard.SetPassword(CStringW());
    m_spareIdentity.ClearID(1);
    m_spareIdentity.SetPassword(CStringW());
    m_mapMasterPasswordCheck.RemoveAll();

    QvBumpLogoffCounter();
    QvBumpDataTimeStamp();
    QvAnnounceLogonStatus();
}

// ---- inactivity -------------------------------------------------------------------------------

void CQVSettings::SetAutoLogoffHandler(void (*handler)())
{
    g_pfnAutoLogoffHandler = handler;
}

void CQVSettings::ResetInactivityTimer()
{
    InactivityTimer(1);
}

void CQVSettings::CheckInactivityTimer()
{
    InactivityTimer(0);
}

void CQVSettings::InactivityTimer(signed char reset)
{
    bool loggedOff = false;
    {
        CQvDoubleLock lock("InactivityTimer", g_csLocalDataAccess, g_SharedDataMutex);
        signed char masterEmpty = 1;
        signed char currentEmpty = 1;
        g_pSharedData->ArePasswordsEmpty(masterEmpty, currentEmpty);
        // A master password kept in the keychain never expires.
        const bool running = GetStoreMPInSystemProtectedStorage() ? !currentEmpty : (!masterEmpty || !currentEmpty);
        if (!running) {
            QvSetLastActivityTime(0);
            return;
        }
        const int32_t now = static_cast<int32_t>(static_cast<uint32_t>(QvClock().Now()));
        const int32_t last = QvGetLastActivityTime();
        if (last == 0 || reset) {
            QvSetLastActivityTime(now);
            return;
        }
        int64_t limit = static_cast<int64_t>(GetAutoForgetTime()) * 60;
        // A time-out of none (or a negative one) cannot mean "never": the
        // shortest limit applies.
        if (limit <= 0)
            limit = kMinimumInactivitySeconds;
        const uint32_t idle = static_cast<uint32_t>(now) - static_cast<uint32_t>(last);
        if (static_cast<int64_t>(idle) >= limit) {
            Logoff(1, 0);
            QvSetLastActivityTime(0);
            loggedOff = true;
        }
    }
    if (!loggedOff)
        return;
    if (g_pfnAutoLogoffHandler) {
        g_pfnAutoLogoffHandler();
    } else {
        Logoff(1, 1);
        SetKelvanorTimeStamp();
    }
}
