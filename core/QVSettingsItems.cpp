// The item side of the settings object: the item classes it holds, the two
// item caches, and getting an item through a locking pointer, loading or
// reloading its file only when its attributes changed or decryption is
// wanted.

#include "QVSettings.h"

#include "QvPrompts.h"
#include "QvSharedData.h"
#include "MacSharedMemory.h"
#include "zot-fileinfo.h"
#include "zot-path.h"
#include "zot-trace.h"

namespace {

void ItemsAssert(int line, const char16_t* expression)
{
    ZotAssertFailedLine("QVSettings", line, 0, expression, 0);
}

CStringW SharedCurrentPassword()
{
    return g_pSharedData ? g_pSharedData->GetCurrentPassword() : CStringW();
}

CStringW SharedMasterPassword()
{
    return g_pSharedData ? g_pSharedData->GetMasterPassword() : CStringW();
}

/**
 * Splits an absolute name into the relative name inside the data folder.
 * @return false when the name lies outside folder (an empty folder holds
 *         nothing here)
 */
bool MakeRelativeToDataFolder(const CStringW& folder, CQvObjectName& name)
{
    if (folder.IsEmpty() || !ZotIsSubPath(folder, name.m_sName))
        return false;
    int skip = folder.GetLength();
    if (skip > 0 && folder[skip - 1] != u'/')
        ++skip;
    name.m_sName = name.m_sName.Mid(skip);
    return true;
}

} // namespace

// ---- CQVPasscard ---------------------------------------------------------------------

CQVSettings::CQVPasscard::CQVPasscard() = default;

CQVSettings::CQVPasscard::CQVPasscard(const CPasscard& item) : CPasscard(item) {}

void CQVSettings::CQVPasscard::SetName(const CQvObjectName& name, const CStringW& folder)
{
    m_PasscardName = name;
    m_attrs = CQvObjectAttributes();
    if (XwIsAbsPath(name.m_sName))
        m_sDataDir.Empty();
    else
        m_sDataDir = folder;
}

CStringW CQVSettings::CQVPasscard::GetFileName(bool privateCopy) const
{
    CStringW folder = privateCopy ? CStringW(m_sDataDir.GetString(), m_sDataDir.GetLength()) : m_sDataDir;
    const CStringW name = CQVSettings::GetNameWExt(m_PasscardName);
    if (folder.IsEmpty())
        return name;
    return ZotConcatFilePath(folder, name);
}

void CQVSettings::CQVPasscard::UpdateAttributesFromFile()
{
    CQvObjectAttributes attrs;
    const CStringW path = GetFileName(true);
    if (XwIsAbsPath(path))
        attrs.GetFileAttrs(path);
    m_attrs = attrs;
    g_Settings.SetObjectAttributes(m_PasscardName, attrs);
}

void CQVSettings::CQVPasscard::SetDefaultCipherType()
{
    SetCipherType(static_cast<EnCipherType>(g_Settings.OptEncryptAlg()),
                  static_cast<EnCipherKeyScheme>(g_Settings.OptEncryptionKeyScheme()));
}

void CQVSettings::CQVPasscard::SetEncrypted(bool on)
{
    if (on && !m_bCipherTypeSet)
        SetDefaultCipherType();
    CPasscard::SetEncrypted(on ? 1 : 0);
}

bool CQVSettings::CQVPasscard::IsOpen() const
{
    return m_bLoaded && (!m_bEncrypted || m_bDecryptedOK) && m_bValuesLoaded && !m_bExecuteOnly;
}

void CQVSettings::CQVPasscard::ClearForLoad()
{
    ClearPC(1);
    m_sDataDir.Empty();
    m_PasscardName.m_sName.Empty();
    m_PasscardName.m_Mode = QV_OBJ_MODE_DEF;
    m_attrs = CQvObjectAttributes();
}

bool CQVSettings::CQVPasscard::LoadPc(bool decrypt, CQvObjectDataCache* cache, bool tryEmpty,
                                      const CStringW& password, CStringW& errText)
{
    const CQvObjectName& name = m_PasscardName;
    if (!decrypt && !m_bInMemory && cache && !name.m_sName.IsEmpty()) {
        CQvObjectAttributes cached;
        ZOT::CZotArray<uint8_t> data;
        if (cache->LookupObjectData(name, cached, data) && cached == m_attrs &&
            LoadNonSecret(data.GetData(), static_cast<int>(data.GetCount())))
            return true;
    }
    const bool wasInMemory = m_bInMemory != 0;
    ++g_Settings.m_nLoginFileReads;
    if (!Load(GetFileName(), decrypt, tryEmpty, password, SharedCurrentPassword(), SharedMasterPassword(), errText))
        return false;
    if (!wasInMemory && m_bInMemory && cache && !name.m_sName.IsEmpty() && !XwIsAbsPath(name.m_sName)) {
        ZOT::CZotArray<unsigned char> summary;
        StoreNonSecret(summary);
        cache->SetObjectData(name, m_attrs, summary);
    }
    return true;
}

// ---- CQVIdentity ---------------------------------------------------------------------

CQVSettings::CQVIdentity::CQVIdentity() = default;

void CQVSettings::CQVIdentity::ClearID(int n)
{
    CIdentity::ClearID(n);
    if (n >= 1) {
        m_sDataDir.Empty();
        m_IdentityName.m_sName.Empty();
        m_IdentityName.m_Mode = QV_OBJ_MODE_DEF;
        m_attrs = CQvObjectAttributes();
        m_dwLastUse = 0;
    }
}

const CQvObjectName& CQVSettings::CQVIdentity::GetName() const
{
    if ((GetForFormFilling() ? QV_OBJ_MODE_DEF : QV_OBJ_MODE_CONTACT) != m_IdentityName.m_Mode)
        ItemsAssert(__LINE__, u"(GetForFormFilling() ? QV_OBJ_MODE_DEF : QV_OBJ_MODE_CONTACT) == m_IdentityName.m_Mode");
    return m_IdentityName;
}

void CQVSettings::CQVIdentity::SetName(const CQvObjectName& name, const CStringW& folder)
{
    m_IdentityName = name;
    m_attrs = CQvObjectAttributes();
    if (XwIsAbsPath(name.m_sName))
        m_sDataDir.Empty();
    else
        m_sDataDir = folder;
    SetForFormFilling(name.m_Mode != QV_OBJ_MODE_CONTACT);
}

CStringW CQVSettings::CQVIdentity::GetFileName(bool privateCopy) const
{
    CStringW folder = privateCopy ? CStringW(m_sDataDir.GetString(), m_sDataDir.GetLength()) : m_sDataDir;
    const CStringW name = CQVSettings::GetNameWExt(m_IdentityName);
    if (folder.IsEmpty())
        return name;
    return ZotConcatFilePath(folder, name);
}

void CQVSettings::CQVIdentity::UpdateAttributesFromFile()
{
    CQvObjectAttributes attrs;
    const CStringW path = GetFileName(true);
    if (XwIsAbsPath(path))
        attrs.GetFileAttrs(path);
    g_Settings.SetObjectAttributes(m_IdentityName, attrs);
}

void CQVSettings::CQVIdentity::SetEncrypted(bool on)
{
    if (on && !m_bCipherChosen)
        SetCipherType(g_Settings.OptEncryptAlg(), g_Settings.OptEncryptionKeyScheme());
    CIdentity::SetEncrypted(on);
}

bool CQVSettings::CQVIdentity::IsOpen() const
{
    return m_bLoaded && (!m_bEncrypted || m_bDecryptedOK) && m_bValuesParsed && !m_bReadOnly;
}

bool CQVSettings::CQVIdentity::LoadId(bool decrypt, CQvObjectDataCache* cache, const CStringW& password,
                                      bool withoutRules, CStringW& errText)
{
    ZotMiniTrace(u"IDld %s", u"", m_IdentityName.m_sName.GetString());
    const bool wasInMemory = m_bInMemory != 0;
    if (!Load(GetFileName(), decrypt, password, SharedCurrentPassword(), SharedMasterPassword(), errText))
        return false;
    if (!withoutRules && !InitFormFillerRules(errText))
        return false;
    if (GetForFormFilling() != (m_IdentityName.m_Mode != QV_OBJ_MODE_CONTACT)) {
        errText = u"Incorrect \"Use for Form Filling\" flag";
        return false;
    }
    if (!wasInMemory && m_bInMemory && cache && !m_IdentityName.m_sName.IsEmpty() &&
        !XwIsAbsPath(m_IdentityName.m_sName)) {
        ZOT::CZotArray<uint8_t> flag;
        const int32_t value = m_bEncrypted ? 1 : 0;
        for (int i = 0; i < 4; ++i)
            flag.Add(static_cast<uint8_t>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF));
        cache->SetObjectData(m_IdentityName, m_attrs, flag);
    }
    return true;
}

bool CQVSettings::CQVIdentity::LoadIntellectFromResources(bool withoutRules, CStringW& errText)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "LoadIntellectFromResources");
    lock.Lock();
    if (!InitIdentityStruct(errText))
        return false;
    return withoutRules || InitFormFillerRules(errText);
}

void CQVSettings::CQVIdentity::RestoreCurrentInstances()
{
    ZOT::CZotMap<CStringW, CStringW> instances;
    if (!g_Settings.GetIdentityCurrentInstances(m_IdentityName, instances) || instances.IsEmpty())
        return;
    for (POSITION pos = instances.GetStartPosition(); pos;) {
        CStringW group, instance;
        instances.GetNextAssoc(pos, group, instance);
        m_FieldSet.SetCurrentInstanceName(group, instance);
    }
}

// ---- the identity cache ----------------------------------------------------------------

void CQVSettings::CQVIdentities::RemoveLeastUsed(uint32_t maxCount, uint32_t now)
{
    if (m_map.GetCount() <= maxCount)
        return;
    bool found = false;
    CQvObjectName chosen;
    uint32_t oldest = 0;
    for (POSITION pos = m_map.GetStartPosition(); pos;) {
        CQvObjectName key;
        CQVIdentity* p = nullptr;
        m_map.GetNextAssoc(pos, key, p);
        const uint32_t used = p ? p->m_dwLastUse : 0;
        if (used > now) {
            chosen = key;
            found = true;
            break;
        }
        if (!found || used < oldest) {
            chosen = key;
            oldest = used;
            found = true;
        }
    }
    if (found)
        Remove(chosen);
}

// ---- attributes -------------------------------------------------------------------------

bool CQVSettings::GetObjectAttributes(const CQvObjectName& name, CQvObjectAttributes& attrs)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "GetObjectTimeStamp");
    lock.Lock();
    // Recorded attributes are rare; an empty map spares hashing the name.
    if (!m_mapRecordedAttributes.IsEmpty() && m_mapRecordedAttributes.Lookup(name, attrs))
        return true;
    if (m_ObjectLists.GetAttributes(name, attrs))
        return true;
    attrs = CQvObjectAttributes();
    return false;
}

void CQVSettings::SetObjectAttributes(const CQvObjectName& name, const CQvObjectAttributes& attrs)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "SetObjectTimeStamp");
    lock.Lock();
    m_mapRecordedAttributes.SetAt(name, attrs);
}

bool CQVSettings::IsPasscardUptodate(const CQvObjectName& name, const CQVPasscard* item, CQvObjectAttributes& attrs)
{
    if (!(QvGetLockLevel() > QV_LOCK_LEVEL__NULL))
        ItemsAssert(__LINE__, u"QvGetLockLevel()>QV_LOCK_LEVEL__NULL");
    if (!GetObjectAttributes(name, attrs))
        return false;
    if (item && item->m_bLoaded && item->m_attrs != attrs)
        return false;
    CQvObjectAttributes cached;
    return m_ObjectDataCache.GetCachedAttributes(name, cached) && cached == attrs;
}

bool CQVSettings::IsIdentityUptodate(const CQvObjectName& name, const CQVIdentity* item, CQvObjectAttributes& attrs)
{
    if (!(QvGetLockLevel() > QV_LOCK_LEVEL__NULL))
        ItemsAssert(__LINE__, u"QvGetLockLevel()>QV_LOCK_LEVEL__NULL");
    if (!GetObjectAttributes(name, attrs))
        return false;
    if (item && item->m_bLoaded && item->m_attrs != attrs)
        return false;
    CQvObjectAttributes cached;
    return m_ObjectDataCache.GetCachedAttributes(name, cached) && cached == attrs;
}

// ---- getting items ----------------------------------------------------------------------

bool CQVSettings::GetPasscard(CLockingPtr<CQVPasscard>& ptr, CStringW& errText, const CQvObjectName& name,
                              bool tryEmpty, const CStringW& password, bool decrypt)
{
    ptr.Lock("GetPasscard", g_csLocalDataAccess);
    errText.Empty();
    if (name.m_sName.IsEmpty()) {
        errText = u"Passcard name is empty";
        return false;
    }
    if (!IsSafeObjectName(name, true, errText))
        return false;
    // The pointer holds the process-wide lock that guards the folder's text:
    // a shared copy is enough (GetRootUserDataDir makes one of its own).
    const CStringW folder = m_pathRootUserDataDir;
    CQvObjectName nm = name;
    if (XwIsAbsPath(nm.m_sName) && !MakeRelativeToDataFolder(folder, nm)) {
        // An item outside the data folder: read every time into the spare
        // login, never cached.
        CQvSingleLock lock(&g_SharedDataMutex, "LoadPc0");
        lock.Lock();
        ptr.Set(&m_sparePasscard);
        m_sparePasscard.ClearForLoad();
        m_sparePasscard.SetName(nm, CStringW());
        if (!m_sparePasscard.LoadPc(decrypt, nullptr, tryEmpty, password, errText))
            return false;
        return m_sparePasscard.m_bLoaded != 0;
    }
    if (folder.IsEmpty()) {
        errText = u"User Data folder name is empty";
        return false;
    }
    CQVPasscard* item = m_Passcards.Lookup(nm);
    // A loaded item whose stamp still holds is up to date without asking
    // the folder scan and the item data cache of its name again: the walk
    // over every login that follows a change elsewhere then reads the
    // login alone. Attributes recorded apart from the scan answer first;
    // while there are any, the two are asked.
    const uint64_t listChanges = m_ObjectLists.GetChangeCount();
    const uint64_t cacheEdits = m_ObjectDataCache.GetEntryEdits();
    const bool stampHolds = item && item->m_bLoaded && m_mapRecordedAttributes.IsEmpty() &&
                            item->m_uptodate.Holds(listChanges, cacheEdits, item->m_attrs);
    CQvObjectAttributes scanned;
    if (stampHolds) {
        scanned = item->m_attrs;
    } else if (!GetObjectAttributes(nm, scanned)) {
        errText = u"passcard does not exist";
        return false;
    }
    bool isNew = false;
    if (!item) {
        item = new CQVPasscard();
        item->SetName(nm, folder);
        m_Passcards.Insert(nm, item);
        isNew = true;
    }
    ptr.Set(item);

    // The up-to-date test of IsPasscardUptodate with the attributes just
    // read: the pointer's lock is held, so the folder scan's record cannot
    // have changed since.
    const CQvObjectAttributes& attrs = scanned;
    bool uptodate = stampHolds;
    if (!uptodate) {
        uptodate = !(item->m_bLoaded && item->m_attrs != attrs);
        if (uptodate) {
            CQvObjectAttributes cached;
            uptodate = m_ObjectDataCache.GetCachedAttributes(nm, cached) && cached == attrs;
        }
        if (uptodate && item->m_bLoaded && m_mapRecordedAttributes.IsEmpty())
            item->m_uptodate.Set(listChanges, cacheEdits, attrs);
    }
    bool loaded;
    if (uptodate) {
        if (item->m_bLoaded && (!decrypt || item->IsOpen()))
            return true;
        CQvSingleLock lock(&g_SharedDataMutex, "LoadPc2");
        lock.Lock();
        item->m_attrs = attrs;
        loaded = item->LoadPc(decrypt, &m_ObjectDataCache, tryEmpty, password, errText);
    } else {
        CQvSingleLock lock(&g_SharedDataMutex, "LoadPc1");
        lock.Lock();
        if (!isNew)
            m_ObjectDataCache.RemoveData(nm);
        item->ClearForLoad();
        item->SetName(nm, folder);
        item->UpdateAttributesFromFile();
        loaded = item->LoadPc(decrypt, &m_ObjectDataCache, tryEmpty, password, errText);
    }
    if (loaded)
        return item->m_bLoaded != 0;
    CQvSingleLock lock(&g_SharedDataMutex, "LoadPc3");
    lock.Lock();
    item->ClearForLoad();
    item->SetName(nm, folder);
    m_ObjectDataCache.RemoveData(nm);
    return false;
}

bool CQVSettings::GetIdentity(CLockingPtr<CQVIdentity>& ptr, CStringW& errText, const CQvObjectName& name,
                              const CStringW& password, bool decrypt, bool withoutRules, bool restoreInstances)
{
    ptr.Lock("GetIdentity", g_csLocalDataAccess);
    errText.Empty();
    if (name.m_sName.IsEmpty()) {
        errText = u"Identity name is empty";
        return false;
    }
    if (!IsSafeObjectName(name, true, errText))
        return false;
    const CStringW folder = GetRootUserDataDir();
    CQvObjectName nm = name;
    if (XwIsAbsPath(nm.m_sName) && !MakeRelativeToDataFolder(folder, nm)) {
        CQvSingleLock lock(&g_SharedDataMutex, "LoadId0");
        lock.Lock();
        ptr.Set(&m_spareIdentity);
        m_spareIdentity.ClearID(1);
        m_spareIdentity.SetName(nm, CStringW());
        if (!m_spareIdentity.LoadId(true, nullptr, password, withoutRules, errText))
            return false;
        return m_spareIdentity.m_bLoaded != 0;
    }
    if (folder.IsEmpty()) {
        errText = u"User Data folder name is empty";
        return false;
    }
    CQVIdentity* item = m_Identities.Lookup(nm);
    if (item && !withoutRules && item->m_lsFormFillerRules.IsEmpty()) {
        ZotMiniTrace(u"IDrm: %s", u"", nm.m_sName.GetString());
        m_Identities.Remove(nm);
        item = nullptr;
    }
    if (!item) {
        item = new CQVIdentity();
        item->SetName(nm, folder);
        m_Identities.RemoveLeastUsed(OptMaxCachedIdentities(), QvClock().TickCount());
        m_Identities.Insert(nm, item);
    }
    ptr.Set(item);

    CQvObjectAttributes attrs;
    bool loaded = true;
    bool attempted = false;
    if (IsIdentityUptodate(nm, item, attrs)) {
        if (!item->m_bLoaded || (decrypt && !item->IsOpen())) {
            CQvSingleLock lock(&g_SharedDataMutex, "LoadId2");
            lock.Lock();
            item->m_attrs = attrs;
            loaded = item->LoadId(true, &m_ObjectDataCache, password, withoutRules, errText);
            attempted = true;
        }
    } else {
        CQvSingleLock lock(&g_SharedDataMutex, "LoadId1");
        lock.Lock();
        item->ClearID(1);
        item->SetName(nm, folder);
        item->m_attrs = attrs;
        loaded = item->LoadId(decrypt, &m_ObjectDataCache, password, withoutRules, errText);
        attempted = true;
    }
    if (attempted)
        item->m_dwLastUse = QvClock().TickCount();
    if (loaded) {
        if (restoreInstances && (item->HasFieldNames() || item->m_bReadOnly))
            item->RestoreCurrentInstances();
        return item->m_bLoaded != 0;
    }
    item->ClearID(1);
    item->SetName(nm, folder);
    m_ObjectDataCache.RemoveData(nm);
    return false;
}

bool CQVSettings::GetPasscardMostPopularMark(const CQvObjectName& name, int& mark)
{
    CLockingPtr<CQVPasscard> ptr("GetPasscardMostPopularMark");
    CStringW errText;
    if (!GetPasscard(ptr, errText, name, true, CStringW(), false))
        return false;
    mark = static_cast<signed char>(ptr->m_nMostPopular & 0xFF);
    return true;
}

// ---- group instances -----------------------------------------------------------------------

bool CQVSettings::GetIdentityCurrentInstances(const CQvObjectName& name, ZOT::CZotMap<CStringW, CStringW>& instances)
{
    if (XwIsAbsPath(name.m_sName))
        return false;
    CStringW errText;
    if (!LoadUsageInfo(false, errText))
        return false;
    CZotKeyValueTreePath path;
    GetUsageInfoPath_CurrentIdentityGroupInstances(path, name, CStringW());
    CQvUsageInfoRecordList records;
    if (!m_usageInfo.GetRecordsList(path, records, false))
        return false;
    for (POSITION pos = records.GetHeadPosition(); pos;) {
        const CQvUsageInfoRecord& record = records.GetNext(pos);
        CQvObjectName identity;
        CStringW group;
        if (!GetIdentityGroupFromUsageInfoPath(record.m_path, identity, group))
            continue;
        if (!(identity == name))
            ItemsAssert(__LINE__, u"name==nameIdentity");
        const CZotKeyValueTree::CVariant& value = record.m_value.m_variant;
        if (value.m_nType == CZotKeyValueTree::eTypeText || value.m_nType == CZotKeyValueTree::eTypeTextNoCase)
            instances.SetAt(group, value.m_sText);
        else if (value.m_nType == CZotKeyValueTree::eTypeInteger && value.m_nInt == 0)
            instances.SetAt(group, CStringW());
    }
    return true;
}

void CQVSettings::SetIdentityCurrentInstances(const CQvObjectName& name,
                                              const ZOT::CZotMap<CStringW, CStringW>& instances)
{
    if (XwIsAbsPath(name.m_sName))
        return;
    CQvAutoSyncRemoteStorage scope(m_syncState, QV_SYNC_LEVEL_2);
    CQvDoubleLock lock("StoreCurrentInstances", g_csLocalDataAccess, g_SharedDataMutex);
    CStringW errText;
    if (!LoadUsageInfo(true, errText) || instances.IsEmpty())
        return;
    bool changed = false;
    for (POSITION pos = instances.GetStartPosition(); pos;) {
        CStringW group, instance;
        instances.GetNextAssoc(pos, group, instance);
        CZotKeyValueTreePath path;
        GetUsageInfoPath_CurrentIdentityGroupInstances(path, name, group);
        const CZotKeyValueTree::CVariant text(instance);
        CQvUsageInfoRecord record;
        if (m_usageInfo.GetRecord(path, record) && record.m_value.m_variant == text)
            continue;
        m_usageInfo.AddRecord(path, CZotKeyValueTree::CValue(0, text));
        changed = true;
    }
    if (changed)
        StoreUsageInfoAndSync(errText);
}

bool QvMakeTempPasscard(const CStringW&, CStringW&, CPasscard&, CQvObjectName&, bool&, CStringW&)
{
    ItemsAssert(__LINE__, u"FALSE");
    return false;
}
