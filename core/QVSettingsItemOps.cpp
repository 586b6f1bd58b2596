// The item operations of the editor: creating identities, turning an
// identity into a contact and back, renaming, cloning and deleting items
// and folders with their usage records, reading whether an item is
// protected, and asking for the password that protects a new item.
//
// Nothing here replaces an existing file: on a case-sensitive file system
// "Bank" and "bank" are two items, so a rename that changes only the case
// is a move that refuses an existing destination, never a replace.

#include "QVSettings.h"

#include <cerrno>

#include "MacSharedMemory.h"
#include "QVSettingsInternal.h"
#include "QvPrompts.h"
#include "QvSharedData.h"
#include "fileattrs/FileAttrs.h"
#include "zot-base.h"
#include "zot-fileinfo.h"
#include "zot-fileops.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-trace.h"

namespace {

void ItemOpsAssert(int line, const char16_t* expression)
{
    ZotAssertFailedLine("QVSettings", line, 0, expression, 0);
}

/** Text 1857 for the name's path. */
CStringW AlreadyExistsText(const CQvObjectName& name)
{
    return QvSettingsText(1857, u"Identity, Passcard or Safenote named '%1' already exists",
                          ZotGetPathDisplayStr(name.m_sName));
}

/** Whether anything (a file, folder or link) has exactly this path. */
bool PathTaken(const CStringW& path)
{
    return ZotDoesItemExist(path);
}

/** Renames without ever replacing. @return 0 or a system error number */
int MoveNoReplace(const CStringW& from, const CStringW& to)
{
    return platform::RenameNoReplace(XwPathUnicodeToUtf8(from).GetString(), XwPathUnicodeToUtf8(to).GetString());
}

CStringW SystemText(int errorNumber)
{
    ZotTermErr err;
    return GetSysErr(static_cast<unsigned>(errorNumber), err);
}

/** Splits an identity's own name into first, middle and last name: the
 *  first word, then the second word, then the rest; runs of blanks
 *  separate like one blank. */
void SplitPersonName(const CStringW& name, CStringW& first, CStringW& middle, CStringW& last)
{
    auto skipBlanks = [](const CStringW& text) {
        int i = 0;
        while (i < text.GetLength() && text[i] == u' ')
            ++i;
        return text.Mid(i);
    };
    first = name;
    middle.Empty();
    last.Empty();
    const int blank = name.Find(u' ');
    if (blank < 0)
        return;
    first = name.Left(blank);
    const CStringW rest = skipBlanks(name.Mid(blank + 1));
    const int second = rest.Find(u' ');
    if (second < 0) {
        last = rest;
        return;
    }
    middle = rest.Left(second);
    last = skipBlanks(rest.Mid(second + 1));
}

} // namespace

// ---- creating identities ---------------------------------------------------------------------

bool CQVSettings::DoesObjectExist(const CQvObjectName& name) const
{
    CQvObjectAttributes attrs;
    return m_ObjectLists.GetAttributes(name, attrs);
}

bool CQVSettings::CreateNewIdentity(const CQvObjectName& name, const CStringW& email, const CStringW& country,
                                    const CStringW& phonePrefixMode, bool encrypt, bool failIfExists, void* window,
                                    CStringW& errText)
{
    const CStringW root = GetRootUserDataDir();
    if (root.IsEmpty()) {
        errText = QvSettingsText(1862, u"Kelvanor User Data Folder is not defined.\nPlease install Kelvanor for "
                                       u"this user");
        return false;
    }
    if (!IsSafeObjectName(name, false, errText))
        return false;
    if (DoesObjectExist(name)) {
        if (!failIfExists)
            return true;
        errText = AlreadyExistsText(name);
        return false;
    }

    CQVIdentity item;
    item.SetName(name, root);
    if (!country.IsEmpty())
        item.SetCountry(country);
    if (phonePrefixMode == u"0" || phonePrefixMode == u"1" || phonePrefixMode == u"2")
        item.SetPhonePrefixMode(static_cast<CIdentity::COptionPhonePrefixMode>(phonePrefixMode[0] - u'0'));
    if (!item.LoadIntellectFromResources(false, errText))
        return false;

    CStringW first, middle, last;
    SplitPersonName(name.GetItemName(), first, middle, last);
    item.m_FieldSet.AddStandardFieldValue(u"First Name", first);
    item.m_FieldSet.AddStandardFieldValue(u"Middle Initial", middle);
    // Where the template computes the initial from the middle name, the
    // whole middle word is kept there.
    item.m_FieldSet.AddStandardFieldValue(u"Middle Name", middle);
    item.m_FieldSet.AddStandardFieldValue(u"Last Name", last);
    if (!email.IsEmpty())
        item.m_FieldSet.AddStandardFieldValue(u"Email", email);
    if (!country.IsEmpty())
        item.m_FieldSet.AddStandardFieldValue(u"Country", country);

    if (encrypt) {
        CStringW password;
        CStringW refusal;
        if (AskPasswordToEncrypt(window, password, &refusal)) {
            item.SetEncrypted(true);
            if (item.m_bEncrypted) {
                item.SetPassword(password);
                item.SetCipherType(GetEncryptAlg(), GetEncryptionKeyScheme());
            }
        } else if (!refusal.IsEmpty()) {
            // The user asked for protection with a password that cannot be
            // used; an unprotected item is not what was asked for.
            errText = refusal;
            return false;
        } else if (GetProtectNewObject() == 1) {
            errText = QvSettingsText(2090, u"Creation of unprotected %1 is prohibited by policy",
                                     QvSettingsTypeText(3));
            return false;
        }
    }
    return item.StoreIdentity(false, errText);
}

bool CQVSettings::CQVIdentity::SetForFormFilling(bool on, CStringW& errText)
{
    CQvDoubleLock lock("SetForFormFilling", g_csLocalDataAccess, g_SharedDataMutex);
    const bool current = GetForFormFilling();
    if (current == on)
        return true;
    if (current != (m_IdentityName.m_Mode != QV_OBJ_MODE_CONTACT)) {
        ItemOpsAssert(__LINE__, u"GetForFormFilling() == (m_IdentityName.m_Mode != 0x200)");
        errText = u"The identity's kind disagrees with its name";
        return false;
    }
    const CQvObjectName oldName = m_IdentityName;
    const CStringW oldFile = GetFileName();
    m_IdentityName = CQvObjectName(oldName.m_sName, QVTYPE_IDENTITY, on ? QV_OBJ_MODE_DEF : QV_OBJ_MODE_CONTACT);
    const CQvObjectName newName = m_IdentityName;
    const CStringW newFile = GetFileName();
    if (PathTaken(newFile)) {
        m_IdentityName = oldName;
        ItemOpsAssert(__LINE__, u"!ZotIsFile(newFile)");
        errText = AlreadyExistsText(newName);
        return false;
    }
    CIdentity::SetForFormFilling(on);
    if (!StoreIdentity(false, errText)) {
        CIdentity::SetForFormFilling(!on);
        m_IdentityName = oldName;
        return false;
    }
    g_Settings.UpdateObjectUsageInfo(newName, true, false);
    if (oldFile.CompareNoCase(newFile) == 0)
        ItemOpsAssert(__LINE__, u"oldFile.CompareNoCase(newFile) != 0");
    else
        XwDeleteFileNoRc(oldFile);
    return true;
}

void CQVSettings::CQVIdentity::StoreCurrentInstances()
{
    // Only identities of the data folder have a history; one opened from
    // elsewhere must not write records under a name it does not own.
    const CStringW root = g_Settings.GetRootUserDataDir();
    if (m_sDataDir.IsEmpty() || m_sDataDir != root)
        return;
    ZOT::CZotMap<CStringW, CStringW> slice;
    m_FieldSet.GetGroupSlice(slice);
    g_Settings.SetIdentityCurrentInstances(m_IdentityName, slice);
}

// ---- renaming ------------------------------------------------------------------------------------

bool CQVSettings::RenameFolder(const CStringW& oldPath, const CStringW& newPath, CStringW& errText)
{
    CQvDoubleLock lock("RenameFolder", g_csLocalDataAccess, g_SharedDataMutex);
    const CStringW failure =
        QvSettingsText(40, u"Error renaming folder: %1", ZotGetPathDisplayStr(oldPath));
    if (oldPath == newPath) {
        errText = QvSettingsText(1857, u"Identity, Passcard or Safenote named '%1' already exists",
                                 ZotGetPathDisplayStr(newPath));
        return false;
    }
    if (!ZotIsFolder(oldPath)) {
        errText = failure;
        return false;
    }
    const int rc = MoveNoReplace(oldPath, newPath);
    if (rc == 0)
        return true;
    if (rc == EXDEV) {
        // Another file system below the data folder: a copy and delete,
        // which also refuses an existing destination.
        ZotTermErr err;
        CStringW copyErr;
        if (QvCopyFolder(oldPath, newPath, true, false, err, copyErr))
            return true;
    }
    errText = failure;
    return false;
}

bool CQVSettings::RenameIdentity(const CQvObjectName& oldName, const CQvObjectName& newName, CStringW& errText)
{
    CQvDoubleLock lock("RenameIdentity", g_csLocalDataAccess, g_SharedDataMutex);
    return RenameItem(oldName, newName, true, errText);
}

bool CQVSettings::RenamePasscard(const CQvObjectName& oldName, const CQvObjectName& newName, CStringW& errText)
{
    CQvDoubleLock lock("RenamePasscard", g_csLocalDataAccess, g_SharedDataMutex);
    return RenameItem(oldName, newName, false, errText);
}

bool CQVSettings::RenameItem(const CQvObjectName& oldName, const CQvObjectName& newName, bool identity,
                             CStringW& errText)
{
    if (!IsSafeObjectName(oldName, false, errText) || !IsSafeObjectName(newName, false, errText))
        return false;
    if (oldName.m_Type == newName.m_Type && oldName.CompareName(newName, true) == 0)
        return true; // nothing to rename
    const CStringW oldPath = GetFullPathWExt(oldName);
    const CStringW newPath = GetFullPathWExt(newName);

    bool done = false;
    if (oldName == newName) {
        // Only the case differs: one move in place, which refuses a file of
        // exactly the new name (another item where case counts).
        if (!identity)
            ClearPasscardLinkCaches();
        const int rc = MoveNoReplace(oldPath, newPath);
        if (rc == EEXIST || rc == ENOTEMPTY) {
            errText = AlreadyExistsText(newName);
            return false;
        }
        if (rc != 0) {
            errText = CStringW(u"cannot move file: ") + SystemText(rc);
            return false;
        }
        // The caches know the item under its old spelling.
        m_ObjectDataCache.RemoveData(oldName);
        m_mapRecordedAttributes.RemoveKey(oldName);
        if (identity)
            m_Identities.Remove(oldName);
        else
            m_Passcards.Remove(oldName);
        done = true;
    } else {
        if (PathTaken(newPath)) {
            errText = AlreadyExistsText(newName);
            return false;
        }
        if (identity) {
            if (!CloneIdentity(oldName, newName, true, errText))
                return false;
            CloneIdentityCurrentInstances(oldName, newName);
            done = DeleteIdentity(oldName, errText);
        } else {
            ClearPasscardLinkCaches();
            if (!ClonePasscard(oldName, newName, true, errText))
                return false;
            done = DeletePasscard(oldName, errText);
        }
    }
    if (!done)
        return false;
    UpdateObjectUsageInfoAfterRename(oldName, newName, true);
    ResetStartPageCache();
    return true;
}

// ---- cloning and deleting -------------------------------------------------------------------------

bool CQVSettings::CloneIdentity(const CQvObjectName& source, const CQvObjectName& target, bool failIfExists,
                                CStringW& errText)
{
    CQvDoubleLock lock("CloneIdentity", g_csLocalDataAccess, g_SharedDataMutex);
    if (m_pathRootUserDataDir.IsEmpty()) {
        ItemOpsAssert(__LINE__, u"!m_pathRootUserDataDir.IsEmpty()");
        errText = u"User Data folder name is empty";
        return false;
    }
    if (!IsSafeObjectName(source, false, errText) || !IsSafeObjectName(target, false, errText))
        return false;
    const CStringW from = GetFullPathWExt(source);
    const CStringW to = GetFullPathWExt(target);
    if (failIfExists && PathTaken(to))
        return false;
    ZotTermErr err;
    CStringW copyErr;
    if (!QvCopyFile(from, to, false, false, false, false, err, copyErr)) {
        errText.Format(u"Cannot copy Identity '%s' to '%s': %s", ZotGetPathDisplayStr(from).GetString(),
                       ZotGetPathDisplayStr(to).GetString(), copyErr.GetString());
        return false;
    }
    CloneIdentityCurrentInstances(source, target);
    CopyCachedEntry(source, target, to);
    UpdateObjectUsageInfo(target, true, false);
    return true;
}

bool CQVSettings::ClonePasscard(const CQvObjectName& source, const CQvObjectName& target, bool failIfExists,
                                CStringW& errText)
{
    CQvDoubleLock lock("ClonePasscard", g_csLocalDataAccess, g_SharedDataMutex);
    if (m_pathRootUserDataDir.IsEmpty()) {
        ItemOpsAssert(__LINE__, u"!m_pathRootUserDataDir.IsEmpty()");
        errText = u"User Data folder name is empty";
        return false;
    }
    if (!IsSafeObjectName(source, false, errText) || !IsSafeObjectName(target, false, errText))
        return false;
    const CStringW from = GetFullPathWExt(source);
    const CStringW to = GetFullPathWExt(target);
    if (failIfExists && PathTaken(to)) {
        errText = AlreadyExistsText(target);
        return false;
    }
    ZotTermErr err;
    CStringW copyErr;
    if (!QvCopyFile(from, to, false, false, false, false, err, copyErr)) {
        errText.Format(u"Cannot copy Passcard '%s' to '%s': %s", ZotGetPathDisplayStr(from).GetString(),
                       ZotGetPathDisplayStr(to).GetString(), copyErr.GetString());
        return false;
    }
    CopyCachedEntry(source, target, to);
    ClearPasscardLinkCaches();
    return true;
}

void CQVSettings::CopyCachedEntry(const CQvObjectName& source, const CQvObjectName& target, const CStringW& targetFile)
{
    // The copy's block is the source's; stamped with the copy's own
    // attributes it is current at once and the clone needs no reading.
    CQvObjectAttributes attrs;
    const bool known = attrs.GetFileAttrs(targetFile);
    m_ObjectDataCache.CopyData(source, false, target, known ? &attrs : nullptr);
    // Known at once, as a stored item is, before the next scan of the folder.
    if (known)
        SetObjectAttributes(target, attrs);
}

bool CQVSettings::DeleteIdentity(const CQvObjectName& name, CStringW& errText)
{
    CQvDoubleLock lock("DeleteIdentity", g_csLocalDataAccess, g_SharedDataMutex);
    if (m_pathRootUserDataDir.IsEmpty()) {
        ItemOpsAssert(__LINE__, u"!m_pathRootUserDataDir.IsEmpty()");
        errText = u"User Data folder name is empty";
        return false;
    }
    if (!IsSafeObjectName(name, false, errText))
        return false;
    XwDeleteFileNoRc(GetFullPath(name) + u".qvl");
    const CStringW path = GetFullPathWExt(name);
    ZotTermErr err;
    CStringW deleteErr;
    if (!XwDeleteFile(path, err, deleteErr) && PathTaken(path)) {
        errText = CStringW(u"Cannot delete file ") + ZotGetPathDisplayStr(path) + u":\n" + deleteErr;
        return false;
    }
    m_ObjectDataCache.RemoveData(name);
    CQvObjectName neighbour;
    m_ObjectLists.DeleteItem(name, neighbour);
    m_mapRecordedAttributes.RemoveKey(name);
    m_Identities.Remove(name);
    return true;
}

// ---- usage records ----------------------------------------------------------------------------------

bool CQVSettings::CloneIdentityCurrentInstances(const CQvObjectName& source, const CQvObjectName& target)
{
    CQvAutoSyncRemoteStorage scope(m_syncState, QV_SYNC_LEVEL_2);
    CQvDoubleLock lock("CloneIdentityCurrentInstances", g_csLocalDataAccess, g_SharedDataMutex);
    CStringW errText;
    if (!lock.IsLocked() || !LoadUsageInfo(true, errText))
        return false;
    if (!CloneIdentityCurrentInstances(m_usageInfo, source, target))
        return false;
    return StoreUsageInfoAndSync(errText);
}

bool CQVSettings::CloneIdentityCurrentInstances(CQvUsageInfoStorage& storage, const CQvObjectName& source,
                                                const CQvObjectName& target)
{
    CZotKeyValueTreePath path;
    GetUsageInfoPath_CurrentIdentityGroupInstances(path, source, CStringW());
    CQvUsageInfoRecordList records;
    if (!storage.GetRecordsList(path, records, false))
        return false;
    for (POSITION pos = records.GetHeadPosition(); pos;) {
        const CQvUsageInfoRecord& record = records.GetNext(pos);
        CQvObjectName identity;
        CStringW group;
        if (!GetIdentityGroupFromUsageInfoPath(record.m_path, identity, group))
            continue;
        if (identity != source) {
            ItemOpsAssert(__LINE__, u"identity == source");
            continue;
        }
        const auto kind = record.m_value.m_variant.m_nType;
        if (kind != CZotKeyValueTree::eTypeText && kind != CZotKeyValueTree::eTypeTextNoCase)
            continue;
        CZotKeyValueTreePath to;
        GetUsageInfoPath_CurrentIdentityGroupInstances(to, target, group);
        storage.AddRecord(to, record.m_value);
    }
    return true;
}

void CQVSettings::UpdateObjectUsageInfoAfterRename(const CQvObjectName& oldName, const CQvObjectName& newName,
                                                   bool countAsUse)
{
    if (oldName.m_Type == newName.m_Type && oldName.CompareName(newName, true) == 0)
        return;
    CQvAutoSyncRemoteStorage scope(m_syncState, QV_SYNC_LEVEL_2);
    CQvDoubleLock lock("UpdateObjectUsageInfo", g_csLocalDataAccess, g_SharedDataMutex);
    CStringW errText;
    if (!lock.IsLocked() || !LoadUsageInfo(true, errText))
        return;
    // The history's name keys ignore case: after a rename that changes only
    // the case, old and new records are the same nodes and must stay.
    const bool sameKeys = oldName == newName;

    CZotKeyValueTreePath path;
    GetUsageInfoPath(path, eUsageInfoMRU, newName);
    m_usageInfo.AddRecord(path);

    int64_t count = 0;
    CQvUsageInfoRecord record;
    GetUsageInfoPath(path, eUsageInfoUseCounter, oldName);
    if (m_usageInfo.GetRecord(path, record) && record.m_value.m_variant.m_nType == CZotKeyValueTree::eTypeInteger)
        count = record.m_value.m_variant.m_nInt;
    GetUsageInfoPath(path, eUsageInfoUseCounter, newName);
    m_usageInfo.AddRecord(path, CZotKeyValueTree::CValue(count + (countAsUse ? 1 : 0)));

    GetUsageInfoPath(path, eUsageInfoMRV, oldName);
    if (!sameKeys && m_usageInfo.GetRecord(path, record)) {
        GetUsageInfoPath(path, eUsageInfoMRV, newName);
        m_usageInfo.AddRecord(path, record.m_value);
    }

    if (oldName.m_Type == QVTYPE_IDENTITY && !sameKeys) {
        CloneIdentityCurrentInstances(m_usageInfo, oldName, newName);
        GetUsageInfoPath_CurrentIdentityGroupInstances(path, oldName, CStringW());
        ClearUsageInfo(m_usageInfo, path, true);
    }

    if (oldName.m_Type == QVTYPE_PASSCARD && DeleteFromStartPageFavorites(m_usageInfo, oldName)) {
        if (newName.m_Type == QVTYPE_PASSCARD)
            AddToStartPageFavorites(m_usageInfo, newName);
        ResetStartPageCache();
    }

    if (!sameKeys) {
        static const int32_t kSections[] = {eUsageInfoMRU, eUsageInfoUseCounter, eUsageInfoMRV};
        for (int32_t section : kSections) {
            GetUsageInfoPath(path, section, oldName);
            ClearUsageInfo(m_usageInfo, path, true);
        }
    }
    StoreUsageInfoAndSync(errText);
}

void CQVSettings::ClearObjectUsageInfo(const CQvObjectName& name)
{
    CQvAutoSyncRemoteStorage scope(m_syncState, QV_SYNC_LEVEL_2);
    CQvDoubleLock lock("ClearObjectUsageInfo", g_csLocalDataAccess, g_SharedDataMutex);
    CStringW errText;
    if (!lock.IsLocked() || !LoadUsageInfo(true, errText))
        return;
    CZotKeyValueTreePath path;
    static const int32_t kSections[] = {eUsageInfoMRU, eUsageInfoMRV, eUsageInfoUseCounter};
    for (int32_t section : kSections) {
        GetUsageInfoPath(path, section, name);
        ClearUsageInfo(m_usageInfo, path, true);
    }
    if (name.m_Type == QVTYPE_IDENTITY) {
        GetUsageInfoPath_CurrentIdentityGroupInstances(path, name, CStringW());
        ClearUsageInfo(m_usageInfo, path, true);
    }
    if (name.m_Type == QVTYPE_PASSCARD && DeleteFromStartPageFavorites(m_usageInfo, name))
        ResetStartPageCache();
    StoreUsageInfoAndSync(errText);
}

// ---- reading state ------------------------------------------------------------------------------------

bool CQVSettings::GetIdentityProtected(const CQvObjectName& name, bool& isProtected)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "GetIdentityProtected");
    lock.Lock();
    isProtected = false;
    if (ProtectedFromCache(name, true, isProtected))
        return true;
    CLockingPtr<CQVIdentity> ptr("GetIdentityProtected");
    CStringW errText;
    if (!GetIdentity(ptr, errText, name, CStringW(), false, true, false) || ptr.IsNull())
        return false;
    isProtected = ptr.Get()->m_bEncrypted != 0;
    return true;
}

bool CQVSettings::GetPasscardProtected(const CQvObjectName& name, bool& isProtected)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "GetPasscardProtected");
    lock.Lock();
    isProtected = false;
    if (ProtectedFromCache(name, false, isProtected))
        return true;
    CLockingPtr<CQVPasscard> ptr("GetPasscardProtected");
    CStringW errText;
    if (!GetPasscard(ptr, errText, name, false, CStringW(), false) || ptr.IsNull())
        return false;
    isProtected = ptr.Get()->m_bEncrypted != 0;
    return true;
}

bool CQVSettings::GetItemStateStamp(CItemStateStamp& stamp)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "GetItemStateStamp");
    lock.Lock();
    stamp.m_nListChanges = m_ObjectLists.GetChangeCount();
    stamp.m_nCacheEdits = m_ObjectDataCache.GetEntryEdits();
    return m_mapRecordedAttributes.IsEmpty();
}

bool CQVSettings::ProtectedFromCache(const CQvObjectName& name, bool identity, bool& isProtected)
{
    // The cached summary answers without reading the file, as long as it
    // belongs to the file as it is now.
    CQvObjectAttributes attrs;
    const bool current = identity ? IsIdentityUptodate(name, nullptr, attrs) : IsPasscardUptodate(name, nullptr, attrs);
    uint32_t flags = 0;
    CQvObjectAttributes cached;
    if (!current || !m_ObjectDataCache.LookupObjectFlags(name, cached, flags))
        return false;
    isProtected = (flags & 1) != 0;
    return true;
}

bool CQVSettings::IsEmptyFolder(const CStringW& path, bool folders, bool logins, bool identities, bool safenotes)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "IsEmptyFolder");
    lock.Lock();
    return m_ObjectLists.IsEmptyFolder(path, folders, logins, identities, safenotes);
}

bool CQVSettings::IsPasscardMostPopular(const CQvObjectName& name)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "IsPasscardMostPopular");
    lock.Lock();
    int index = -1;
    GetPasscardMostPopular(name, index);
    return index >= 0;
}

bool CQVSettings::GetLastViewedObject(int32_t type, int32_t mode, CQvObjectName& name)
{
    CQvDoubleLock lock("GetLastViewedObject", g_csLocalDataAccess, g_SharedDataMutex);
    CStringW errText;
    if (!LoadUsageInfo(false, errText))
        return false;
    // Logins are opened from the browser, so their last use says more than
    // their last view in the editor; for the others it is the other way round.
    const int32_t first = type == QVTYPE_PASSCARD ? eUsageInfoMRU : eUsageInfoMRV;
    const int32_t second = type == QVTYPE_PASSCARD ? eUsageInfoMRV : eUsageInfoMRU;
    CZotKeyValueTreePath path;
    GetUsageInfoPath(path, first, type, mode, CStringW());
    if (GetLastObjectUsageInfo(m_usageInfo, path, name))
        return true;
    GetUsageInfoPath(path, second, type, mode, CStringW());
    return GetLastObjectUsageInfo(m_usageInfo, path, name);
}

// ---- the password to encrypt with --------------------------------------------------------------------------

bool CQVSettings::AskPasswordToEncrypt(void* window, CStringW& password, CStringW* refusal)
{
    // Every path ends here: a password that the session slots would cut, or
    // none at all, never reaches an item.
    auto accept = [&](const CStringW& candidate) {
        if (candidate.IsEmpty())
            return false;
        if (candidate.GetLength() > kQvMaxItemPasswordLength) {
            const CStringW text = QvSettingsText(735, u"Please enter no more than %1 characters",
                                                 QvIntToString(kQvMaxItemPasswordLength));
            if (refusal)
                *refusal = text;
            else
                QvErrorBox(QVB_ERROR, window, text);
            return false;
        }
        password = candidate;
        return true;
    };

    const CStringW session = g_pSharedData->GetMasterPassword();
    if (!session.IsEmpty())
        return accept(session);

    const bool protectedExists = DoesProtectedDataExist();
    CQvAutoSyncRemoteStorage scope(m_syncState, QV_SYNC_LEVEL_0);
    if (protectedExists) {
        const CStringW caption = QvSettingsText(
            672, u"Master Password will be used to protect Passcard, Identity or Safenote that you are now saving");
        bool nothingToCheck = false;
        for (int tries = 0; !nothingToCheck; ++tries) {
            CStringW typed;
            if (QvRequestMasterPassword(caption, false, false, false, true, window, typed) != 1)
                return false;
            switch (IsThisMasterPassword(typed)) {
            case eMasterPasswordNothingProtected:
                nothingToCheck = true;
                break;
            case eMasterPasswordWrong:
                // Guessing gets slow after three tries.
                if (tries >= 3)
                    QvClock().SleepMs(5000 + QvClock().Random(15001));
                QvErrorBox(QVB_ERROR, window,
                           QvSettingsText(1867, u"You entered password that is different from your current Master "
                                                u"Password. Please enter your current Master Password"));
                break;
            case eMasterPasswordCorrect: {
                if (typed.GetLength() > kQvMaxItemPasswordLength)
                    return accept(typed);
                CStringW saveErr;
                bool saveFailed = false;
                {
                    CQvDoubleLock lock("StoreMasterPasswordFile", g_csLocalDataAccess, g_SharedDataMutex);
                    g_pSharedData->SetMasterPassword(typed);
                    if (GetStoreMPInSystemProtectedStorage() || GetFingerprintWinBioAuthEnabled())
                        saveFailed = !SaveMPToSystemProtectedStorage(typed, saveErr);
                }
                if (saveFailed)
                    QvErrorBox(QVB_ERROR, window, saveErr);
                return accept(typed);
            }
            case eMasterPasswordMixed: {
                const int answer = QvErrorBox(
                    QVB_WARNING, window,
                    QvSettingsText(756, u"Kelvanor detected data protected by different Master Passwords.\nDo you "
                                        u"want to make all data to have the same Master Password?\n\nWe strongly "
                                        u"recommend to use the same Master Password for all Kelvanor data."),
                    QvSettingsText(755, u"Master Password Inconsistency Detected").GetString(), QV_MB_YESNOCANCEL);
                // Cancel means: do not save with this password.
                if (answer == QV_IDCANCEL)
                    return false;
                if (typed.GetLength() > kQvMaxItemPasswordLength)
                    return accept(typed);
                {
                    CQvDoubleLock lock("AddCachedPassword", g_csLocalDataAccess, g_SharedDataMutex);
                    g_pSharedData->SetCurrentPassword(typed);
                }
                return accept(typed);
            }
            default:
                break;
            }
        }
    }

    if (GetDisableChangeMasterPassword()) {
        QvErrorBox(QVB_WARNING, window,
                   QvSettingsText(2088, u"Change and creation of MasterPassword are prohibited by policy"));
        return false;
    }
    // The new-master-password dialog sets the session's master password;
    // the caller protects its item with exactly that one.
    CStringW typed;
    if (QVGetPasswordModal(CQvObjectName(), typed, window, true) != 0)
        return false;
    return accept(g_pSharedData->GetMasterPassword());
}

bool CQVSettings::IsTypedMasterPasswordCorrect(const CStringW& typed, CStringW& errText)
{
    // The session slot holds 50 units; a longer text cannot be a password
    // the system ever kept.
    constexpr int kSlotLength = 50;
    if (typed.GetLength() <= kSlotLength)
        return true;
    errText = QvSettingsText(735, u"Please enter no more than %1 characters", QvIntToString(kSlotLength));
    return false;
}

// ---- paths and names ------------------------------------------------------------------------------------------

CStringW CQVSettings::GetFullPath(const CQvObjectName& name) const
{
    if (XwIsAbsPath(name.m_sName))
        return name.m_sName;
    if (name.m_sName.IsEmpty())
        return m_pathRootUserDataDir;
    return ZotConcatFilePath(m_pathRootUserDataDir, name.m_sName);
}

bool CQVSettings::ParseFilePath(const CStringW& path, CQvObjectName& name) const
{
    bool inDataFolder = false;
    return ParseFilePath(path, name, inDataFolder);
}

bool CQVSettings::ParseFilePath(const CStringW& path, CQvObjectName& name, bool& inDataFolder) const
{
    return CQvObjectLists::ParseFilePath(path, m_pathRootUserDataDir, name, &inDataFolder);
}

bool CQVSettings::IsInUserDataDir(const CQvObjectName& name)
{
    if (!XwIsAbsPath(name.m_sName))
        return true;
    const CStringW root = GetRootUserDataDir();
    const CStringW writable = GetWritableRootUserDataDir();
    return !root.IsEmpty() && !writable.IsEmpty() && ZotIsSubPath(root, name.m_sName) &&
           ZotIsSubPath(writable, name.m_sName);
}

int CQVSettings::GetProfiles(ZOT::CZotArray<CStringW>& list)
{
    list.RemoveAll();
    return -1;
}

CStringW QvGetWritablePath(const CStringW& path)
{
    return path;
}

CStringA QvGetEditorParamKeyName(int32_t type, bool section)
{
    switch (type) {
    case QVTYPE_NONE:
    case QVTYPE_FOLDER:
        return section ? "[EDITOR]" : "Editor";
    case QVTYPE_IDENTITY:
        return section ? "[IDENTITY EDITOR]" : "Identities Editor";
    case QVTYPE_PASSCARD:
        return section ? "[PASSCARD EDITOR]" : "Passcards Editor";
    case QVTYPE_SAFENOTE:
        return section ? "[SAFENOTE EDITOR]" : "Safenotes Editor";
    default:
        ItemOpsAssert(__LINE__, u"FALSE");
        return CStringA();
    }
}

bool QVIsInstanceGroup(const CStringW& group)
{
    return group != u"Summary" && group != u"Custom" && group != u"Default";
}

CStringW QvGetInstanceCommandError(int code)
{
    switch (code) {
    case 0:
        return CStringW();
    case 1:
        return QvSettingsText(971, u"Incorrect group name");
    case 2:
        return QvSettingsText(972, u"There is no specified instance in the group");
    case 3:
        return QvSettingsText(973, u"Instance is already exist in the group");
    case 4:
        return QvSettingsText(974, u"Could not delete single instance");
    case 5:
        return QvSettingsText(975, u"Group instance name cannot be empty");
    default:
        ItemOpsAssert(__LINE__, u"FALSE");
        return QvSettingsText(976, u"Internal Error:\n%1", QvIntToString(code));
    }
}
