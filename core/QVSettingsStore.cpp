// Opening protected items with a prompt, storing, creating and deleting item
// files together with the caches that mirror them, and the item currently
// selected in any program.

#include "QVSettings.h"

#include "MacSharedMemory.h"
#include "QVSettingsInternal.h"
#include "QvLog.h"
#include "QvPrompts.h"
#include "QvSharedData.h"
#include "zot-fileinfo.h"
#include "zot-fileops.h"
#include "zot-path.h"
#include "zot-trace.h"

namespace {

void StoreAssert(int line, const char16_t* expression)
{
    ZotAssertFailedLine("QVSettings", line, 0, expression, 0);
}

CStringW DidNotEnterPassword(unsigned typeId)
{
    return QvSettingsText(677, u"User did not enter password for this %1", QvSettingsTypeText(typeId));
}

/** A data-folder name for writing or deleting: an absolute name inside the
 *  data folder becomes relative; one outside is refused. */
bool ConfineToDataFolder(const CStringW& folder, CQvObjectName& name, CStringW& errText)
{
    if (XwIsAbsPath(name.m_sName)) {
        if (folder.IsEmpty() || !ZotIsSubPath(folder, name.m_sName)) {
            errText.Format(u"Item name must not be an absolute path: '%s'", name.m_sName.GetString());
            return false;
        }
        int skip = folder.GetLength();
        if (folder[skip - 1] != u'/')
            ++skip;
        name.m_sName = name.m_sName.Mid(skip);
    }
    return CQVSettings::IsSafeObjectName(name, false, errText);
}

} // namespace

// ---- opening logins ------------------------------------------------------------------------

HRESULT CQVSettings::UpdatePasscard(CQvLockingPtrWithSync<CQVPasscard>& ptr, CStringW& errText, void* window, int,
                                    bool ask, bool, const CQvObjectName& name, const CStringW& password,
                                    bool fullAccess)
{
    if (name.m_sName.IsEmpty()) {
        errText = u"Passcard name is empty";
        return QV_E_FAIL;
    }
    CStringW pw = password;
    for (;;) {
        const bool ok = GetPasscard(ptr, errText, name, true, pw, true);
        if (!ok || ptr.IsNull() || !ptr.Get()->m_bLoaded) {
            errText = CStringW(u"Cannot load Passcard '") + name.m_sName + u"': " + errText;
            return QV_E_FAIL;
        }
        CQVPasscard* item = ptr.Get();
        if (item->IsOpen() || (item->m_bExecuteOnly && !fullAccess)) {
            if (!pw.IsEmpty()) {
                CQvAutoSyncRemoteStorage scope(m_syncState, QV_SYNC_LEVEL_0);
                AddCachedPassword(pw);
                SetKelvanorTimeStampAndSync();
            }
            return S_OK;
        }
        if (!ask)
            return QV_E_ABORT;
        const bool safenote = item->m_PasscardName.m_Type == QVTYPE_SAFENOTE;
        // The prompt names the item by the type it was loaded as.
        const CQvObjectName asked(name.m_sName, item->m_PasscardName.m_Type, item->m_PasscardName.m_Mode);
        // No lock may be held while the prompt is up; the change scope stays.
        ptr.Release();
        CStringW typed;
        const int answer = QVGetPasswordModal(asked, typed, window, false);
        if (answer != 0) {
            errText = DidNotEnterPassword(safenote ? 9 : 17);
            return answer;
        }
        if (!typed.IsEmpty())
            pw = typed;
    }
}

HRESULT CQVSettings::UpdatePasscard(CQvLockingPtrWithSync<CQVPasscard>& ptr, CStringW& errText, void* window,
                                    int unused, bool ask, const CQvObjectName& name, const CStringW& password)
{
    const HRESULT hr = UpdatePasscard(ptr, errText, window, unused, ask, false, name, password, false);
    return hr == 2 || hr == 3 ? 1 : hr;
}

HRESULT CQVSettings::UpdatePasscard(CQVPasscard& item, CStringW& errText, void* window, int unused, bool ask,
                                    bool unused2, const CQvObjectName& name, const CStringW& password,
                                    bool fullAccess)
{
    CQvLockingPtrWithSync<CQVPasscard> ptr("UpdatePasscard");
    const HRESULT hr = UpdatePasscard(ptr, errText, window, unused, ask, unused2, name, password, fullAccess);
    if (!ptr.IsNull())
        item = *ptr.Get();
    return hr;
}

// ---- opening identities ---------------------------------------------------------------------

HRESULT CQVSettings::UpdateIdentity(CQvLockingPtrWithSync<CQVIdentity>& ptr, CStringW& errText, void* window,
                                    bool ask, int promptFlag, const CQvObjectName& name, bool withoutRules,
                                    bool restoreInstances, const CStringW& password, bool fullAccess)
{
    int attempts = 0;
    bool firstPass = true;
    CStringW pw = password;
    const CStringW kind = QvSettingsTypeText(3);
    for (;;) {
        const bool ok = GetIdentity(ptr, errText, name, pw, true, withoutRules, restoreInstances);
        if (!ok || ptr.IsNull() || !ptr.Get()->m_bLoaded) {
            errText = CStringW(u"Cannot load Identity '") + name.m_sName + u"': " + errText;
            return QV_E_FAIL;
        }
        CQVIdentity* item = ptr.Get();
        if (item->IsOpen() || (item->m_bReadOnly && !fullAccess)) {
            if (!pw.IsEmpty()) {
                CQvAutoSyncRemoteStorage scope(m_syncState, QV_SYNC_LEVEL_0);
                AddCachedPassword(pw);
                SetKelvanorTimeStampAndSync();
            }
            return S_OK;
        }
        if (!ask) {
            errText = DidNotEnterPassword(3);
            return QV_E_ABORT;
        }
        ptr.Release();
        const CStringW display = ZotGetPathDisplayStr(name.m_sName);
        if (!firstPass) {
            // Slows down guessing: each attempt after the third costs 5 to 20 s.
            if (attempts >= 3)
                QvClock().SleepMs(5000 + QvClock().Random(15000));
            const CStringW text = QvSettingsText(1866, u"This password cannot open %1 '%2'", kind, display);
            if (QvErrorBox(QVB_ERROR, window, text, nullptr, QV_MB_RETRYCANCEL) == QV_IDCANCEL)
                return 1;
        }
        const CStringW prompt = QvSettingsText(666, u"The %1 '%2' is password-protected", kind, display);
        CStringW typed;
        const int answer = QvRequestMasterPassword(prompt, false, false, false, promptFlag != 0, window, typed);
        if (answer != 1) {
            errText = DidNotEnterPassword(3);
            return answer == 3 ? 3 : answer == 5 ? 2 : 1;
        }
        if (!typed.IsEmpty())
            pw = typed;
        ++attempts;
        firstPass = false;
    }
}

HRESULT CQVSettings::UpdateIdentity(CQVIdentity& item, CStringW& errText, void* window, bool ask, int promptFlag,
                                    const CQvObjectName& name, bool withoutRules, bool restoreInstances,
                                    const CStringW& password, bool fullAccess)
{
    CQvLockingPtrWithSync<CQVIdentity> ptr("UpdateIdentity");
    const HRESULT hr =
        UpdateIdentity(ptr, errText, window, ask, promptFlag, name, withoutRules, restoreInstances, password, fullAccess);
    if (!ptr.IsNull())
        item = *ptr.Get();
    return hr;
}

HRESULT CQVSettings::UpdateIdentity(CQVIdentity& item, CStringW& errText, void* window, bool ask,
                                    const CQvObjectName& name, bool withoutRules, bool restoreInstances,
                                    const CStringW& password, bool fullAccess)
{
    return UpdateIdentity(item, errText, window, ask, 0, name, withoutRules, restoreInstances, password, fullAccess);
}

HRESULT CQVSettings::UpdateQVObject(CQVPasscard& item, CStringW& errText, void* window, bool ask,
                                    const CStringW& password, const CQvObjectName& name)
{
    return UpdatePasscard(item, errText, window, 0, ask, false, name, password, false);
}

HRESULT CQVSettings::UpdateQVObject(CQVIdentity& item, CStringW& errText, void* window, bool ask,
                                    const CStringW& password, const CQvObjectName& name)
{
    return UpdateIdentity(item, errText, window, ask, 1, name, true, false, password, false);
}

template <>
bool QvUpdateObject<CQVSettings::CQVPasscard>(void* window, const CQvObjectName& name, const CStringW& newPassword,
                                              bool reprotect, bool ask, bool protectUnprotected, CStringW& errText)
{
    CQVSettings::CQVPasscard item;
    if (g_Settings.UpdateQVObject(item, errText, window, ask, CStringW(), name) != S_OK)
        return false;
    const bool isProtected = item.m_bEncrypted != 0;
    if (!((isProtected && (reprotect || ask)) || (!isProtected && protectUnprotected)))
        return true;
    if (!isProtected)
        item.SetEncrypted(true);
    item.SetPassword(newPassword);
    item.SetCipherType(static_cast<EnCipherType>(item.m_nCipherType),
                       static_cast<EnCipherKeyScheme>(g_Settings.OptEncryptionKeyScheme()));
    return g_Settings.StoreQVObject(item, errText);
}

template <>
bool QvUpdateObject<CQVSettings::CQVIdentity>(void* window, const CQvObjectName& name, const CStringW& newPassword,
                                              bool reprotect, bool ask, bool protectUnprotected, CStringW& errText)
{
    CQVSettings::CQVIdentity item;
    if (g_Settings.UpdateQVObject(item, errText, window, ask, CStringW(), name) != S_OK)
        return false;
    const bool isProtected = item.m_bEncrypted != 0;
    if (!((isProtected && (reprotect || ask)) || (!isProtected && protectUnprotected)))
        return true;
    if (!isProtected)
        item.SetEncrypted(true);
    item.SetPassword(newPassword);
    item.SetCipherType(item.m_nCipherType, g_Settings.OptEncryptionKeyScheme());
    return g_Settings.StoreQVObject(item, errText);
}

// ---- storing ------------------------------------------------------------------------------------

bool CQVSettings::CQVPasscard::StorePasscard(bool keepSecretBlock, CStringW& errText)
{
    if (!IsSafeObjectName(m_PasscardName, true, errText))
        return false;
    const CStringW path = GetFileName(true);
    CQvDoubleLock lock("StorePasscard", g_csLocalDataAccess, g_SharedDataMutex);
    CStringW writeErr;
    if (!CPasscard::StorePasscard(path, keepSecretBlock ? 1 : 0, writeErr)) {
        if (!ZotIsFile(path)) {
            errText.Format(u"Cannot store %s '%s': %s", IsSafenote() ? u"Safenote" : u"Passcard",
                           ZotGetPathDisplayStr(path).GetString(), writeErr.GetString());
            return false;
        }
        writeErr.Empty();
        if (!CPasscard::StorePasscard(path, keepSecretBlock ? 1 : 0, writeErr)) {
            errText = writeErr;
            return false;
        }
    }
    UpdateAttributesFromFile();
    CQVSettings& settings = g_Settings;
    CQVPasscard* cached = settings.m_Passcards.Lookup(m_PasscardName);
    if (cached && cached != this) {
        if (m_bInMemory) {
            *cached = *this;
        } else {
            ZotMiniTrace(u"PCrm: %s", u"", m_PasscardName.m_sName.GetString());
            settings.m_Passcards.Remove(m_PasscardName);
        }
    }
    settings.ClearPasscardLinkCaches();
    if (!XwIsAbsPath(m_PasscardName.m_sName)) {
        ZOT::CZotArray<unsigned char> summary;
        StoreNonSecret(summary);
        settings.m_ObjectDataCache.SetObjectData(m_PasscardName, m_attrs, summary);
    }
    g_QvLog.LogObjectEdit("edit", path, CStringW());
    return true;
}

bool CQVSettings::CQVIdentity::StoreIdentity(bool keepSecretBlock, CStringW& errText)
{
    if (!IsSafeObjectName(m_IdentityName, true, errText))
        return false;
    CQvDoubleLock lock("StoreIdentity", g_csLocalDataAccess, g_SharedDataMutex);
    const CStringW path = GetFileName(true);
    CStringW writeErr;
    if (!CIdentity::StoreIdentity(path, keepSecretBlock, writeErr)) {
        if (!ZotIsFile(path)) {
            errText.Format(u"Cannot store %s '%s': %s", GetForFormFilling() ? u"Identity" : u"Contact",
                           ZotGetPathDisplayStr(path).GetString(), writeErr.GetString());
            return false;
        }
        writeErr.Empty();
        if (!CIdentity::StoreIdentity(path, keepSecretBlock, writeErr)) {
            errText = writeErr;
            return false;
        }
    }
    UpdateAttributesFromFile();
    CQVSettings& settings = g_Settings;
    CQVIdentity* cached = settings.m_Identities.Lookup(m_IdentityName);
    if (cached && cached != this) {
        if (m_bInMemory) {
            *cached = *this;
        } else {
            ZotMiniTrace(u"IDrm: %s", u"", m_IdentityName.m_sName.GetString());
            settings.m_Identities.Remove(m_IdentityName);
        }
    }
    if (!XwIsAbsPath(m_IdentityName.m_sName)) {
        ZOT::CZotArray<uint8_t> flag;
        const uint32_t value = m_bEncrypted ? 1 : 0;
        for (int i = 0; i < 4; ++i)
            flag.Add(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
        settings.m_ObjectDataCache.SetObjectData(m_IdentityName, m_attrs, flag);
    }
    g_QvLog.LogObjectEdit("edit", path, CStringW());
    return true;
}

// ---- creating -------------------------------------------------------------------------------------

bool CQVSettings::CreateNewPasscard(const CQvObjectName& name, const CStringW& folder, const CStringW& address,
                                    const CStringW& userId, const CStringW& password, const CStringW& note,
                                    bool bookmark, bool basicAuth, const CStringW& itemPassword, CStringW& errText)
{
    CQvObjectName nm = name;
    if (!ConfineToDataFolder(folder, nm, errText))
        return false;
    CQVPasscard item;
    item.SetName(nm, folder);
    item.m_sGotoURL = address;
    if (bookmark) {
        item.SetBookmark(note);
    } else {
        item.m_sMatchURL = address;
        if (!userId.IsEmpty())
            item.AddField(u"User ID$", userId, QvFieldText, 1);
        if (!password.IsEmpty())
            item.AddField(u"Password$", password, QvFieldPassword, 1);
        if (basicAuth)
            item.AddField(u"Basic Auth$", u"*", QvFieldUnknown, 0);
        if (!note.IsEmpty())
            item.SetNoteText(note);
    }
    if (!itemPassword.IsEmpty()) {
        item.SetEncrypted(true);
        item.SetPassword(itemPassword);
    }
    return item.StorePasscard(false, errText);
}

bool CQVSettings::CreateNewSafenote(const CQvObjectName& name, const CStringW& folder, const CStringW& text,
                                    const CStringW& itemPassword, CStringW& errText)
{
    CQvObjectName nm = name;
    if (!ConfineToDataFolder(folder, nm, errText))
        return false;
    CQVPasscard item;
    item.SetName(nm, folder);
    item.SetSafenote(text);
    if (!itemPassword.IsEmpty()) {
        item.SetEncrypted(true);
        item.SetPassword(itemPassword);
    }
    return item.StorePasscard(false, errText);
}

// ---- deleting ----------------------------------------------------------------------------------------

bool CQVSettings::DeletePasscard(const CQvObjectName& name, CStringW& errText)
{
    CQvDoubleLock lock("DeletePasscard", g_csLocalDataAccess, g_SharedDataMutex);
    if (m_pathRootUserDataDir.IsEmpty()) {
        StoreAssert(__LINE__, u"!m_pathRootUserDataDir.IsEmpty()");
        // A relative name would otherwise be resolved against the working folder.
        errText = u"User Data folder name is empty";
        return false;
    }
    CQvObjectName nm = name;
    if (!ConfineToDataFolder(m_pathRootUserDataDir, nm, errText))
        return false;
    const CStringW path = GetFullPathWExt(nm);
    ZotTermErr err;
    CStringW deleteErr;
    if (!XwDeleteFile(path, err, deleteErr) && ZotIsFile(path)) {
        errText = CStringW(u"Cannot delete file ") + ZotGetPathDisplayStr(path) + u":\n" + deleteErr;
        return false;
    }
    m_ObjectDataCache.RemoveData(nm);
    CQvObjectName neighbour;
    m_ObjectLists.DeleteItem(nm, neighbour);
    m_mapRecordedAttributes.RemoveKey(nm);
    ZotMiniTrace(u"PCrm: %s", u"", nm.m_sName.GetString());
    m_Passcards.Remove(nm);
    ClearPasscardLinkCaches();
    return true;
}

// ---- the current item ---------------------------------------------------------------------------------

void CQVSettings::SetCurrentName(const CQvObjectName& name)
{
    CQvDoubleLock lock("SetGlobalCurrentName", g_csLocalDataAccess, g_SharedDataMutex);
    QvSetCurrentName(name.m_Type, name.m_Mode, name.m_sName);
}

CQvObjectName CQVSettings::GetCurrentName(int32_t type, bool clear)
{
    CQvDoubleLock lock("GetCurrentName", g_csLocalDataAccess, g_SharedDataMutex);
    const CQvObjectName none(CStringW(), QVTYPE_NONE, QV_OBJ_MODE_DEF);
    if (type != QVTYPE_IDENTITY && type != QVTYPE_PASSCARD && type != QVTYPE_SAFENOTE)
        return none;
    int32_t storedType = 0, storedMode = 0;
    CStringW storedName;
    QvGetCurrentName(storedType, storedMode, storedName, false);
    if (storedType != type)
        return none;
    if (clear) {
        CQvDoubleLock clearLock("ClearCurrentName", g_csLocalDataAccess, g_SharedDataMutex);
        int32_t t = 0, m = 0;
        CStringW n;
        QvGetCurrentName(t, m, n, true);
    }
    return CQvObjectName(storedName, type, storedMode);
}

CQvObjectName CQVSettings::GetFirstIdentityForFilling()
{
    CQvSingleLock lock(&g_csLocalDataAccess, "GetFirstIdentityForFilling");
    lock.Lock();
    CQvObjectNameArray names;
    m_ObjectLists.LoadObjectList(QVTYPE_IDENTITY, QV_OBJ_MODE_FILTER_ALL, &names, nullptr);
    for (size_t i = 0; i < names.GetCount(); ++i) {
        if (names[i].m_Mode != QV_OBJ_MODE_CONTACT)
            return names[i];
    }
    return CQvObjectName(CStringW(), QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
}
