// The settings object's life cycle: initialisation, the refresh driven by the
// shared counters, the data folder and the item lists that front the scan.

#include "QVSettings.h"

#include <algorithm>
#include <cstdlib>

#include "FFTemplate.h"
#include "MacSettingsStore.h"
#include "MacSharedMemory.h"
#include "MacUserDefaults.h"
#include "QvAccountService.h"
#include "QvHubConnection.h"
#include "QvProductUrls.h"
#include "QvLog.h"
#include "QvSharedData.h"
#include "paths/UserFolders.h"
#include "qv-options-common.h"
#include "qv-options.h"
#include "zot-fileinfo.h"
#include "zot-fileio.h"
#include "zot-fileops.h"
#include "zot-localize.h"
#include "zot-log.h"
#include "zot-path.h"
#include "zot-string-util.h"
#include "zot-trace.h"
#include "zot-ui-element.h"

bool g_bQvInitDone = false;
bool g_bQvPostInitCheckDone = false;

CQVSettings g_Settings;

namespace {

CQvAccountServiceSite CurrentAccountServiceSite()
{
    CQvAccountServiceSite site;
    site.m_sHost = QvOmniaDomain();
    site.m_sEdition = g_Settings.GetWhiteLabelVersion();
    site.m_bUseSystemHttpLibrary = g_Settings.GetRemoteStorageUseWinInet();
    return site;
}

// The account service's library sits below the settings object: every
// program that has the settings object lets it reach them.
const bool g_bAccountServiceSiteInstalled = (QvSetAccountServiceSiteProvider(&CurrentAccountServiceSite), true);

void SettingsAssert(int line, const char16_t* expression)
{
    ZotAssertFailedLine("QVSettings", line, 0, expression, 0);
}

/** The data folder of a new user: 0700, as every folder holding items. */
constexpr uint32_t kDataFolderAttrs = 0x800001C0;

} // namespace

CQVSettings::CQVSettings() = default;

CQVSettings::~CQVSettings() = default;

// ---- initialisation --------------------------------------------------------------

bool QvInitInstance(bool, CStringW& errText, const CStringW& warning)
{
    {
        CQvSingleLock lock(&g_csLocalDataAccess, "QvInitInstance");
        lock.Lock();
        if (g_bQvInitDone)
            return true;
        // Before any window exists: the toolkit resolves its text ids
        // through the localised string table.
        CZotUIElementBase::SetTextIDTranslator(QvGetTextByIDS);
        if (g_bQvPostInitCheckDone)
            SettingsAssert(__LINE__, u"!g_bQvPostInitCheckDone");
        ZotMiniTrace(u"II: w=%s", u"", warning.GetString());
        QvConnectDataModelToHub();
        g_Settings.EnsureUptodate();
        if (g_bQvPostInitCheckDone) {
            g_bQvInitDone = true;
            return true;
        }
        g_bQvPostInitCheckDone = true;
        g_bQvInitDone = true;
    }
    CQvSingleLock lock(&g_csLocalDataAccess, "QvPostInitChecks");
    lock.Lock();
    CStringW err;
    if (!QvLoadStaticOptions(err)) {
        errText = u"E06: Kelvanor cannot load QVB options";
        return false;
    }
    return true;
}

// ---- refresh -----------------------------------------------------------------------

bool CQVSettings::CheckUptodate(const uint32_t* stamp)
{
    const uint32_t shared = QvReadDataTimeStamp();
    const uint32_t logoff = QvReadLogoffCounter();
    if (logoff != m_dwLogoffCounter || shared != m_dwDataTimeStamp)
        return false;
    return !stamp || *stamp == shared;
}

bool CQVSettings::EnsureUptodate(uint32_t* stamp)
{
    CQvDoubleLock lock("EnsureUptodate", g_csLocalDataAccess, g_SharedDataMutex);
    if (CheckUptodate(stamp))
        return true;
    MakeUptodate(stamp);
    if (g_bQvInitDone && !g_bQvPostInitCheckDone)
        g_bQvPostInitCheckDone = true;
    return false;
}

void CQVSettings::MakeUptodate(uint32_t* stamp)
{
    bool cachesDropped = false;
    const uint32_t logoff = QvReadLogoffCounter();
    if (logoff != m_dwLogoffCounter) {
        m_dwLogoffCounter = logoff;
        m_Identities.RemoveAll();
        m_Passcards.RemoveAll();
        cachesDropped = true;
    }
    const uint32_t shared = QvReadDataTimeStamp();
    const bool changed = shared != m_dwDataTimeStamp;
    m_dwDataTimeStamp = shared;
    if (stamp)
        *stamp = shared;
    if (!changed && !cachesDropped)
        return;

    ZotMiniTrace(u"MUD-R", u"CQVSettings::MakeUptodate: read in new stuff");
    ClearMatchCaches();
    ClearPasscardLinkCaches();
    m_mapMasterPasswordCheck.RemoveAll();
    ResetStartPageCache();
    const bool keychainBefore = GetStoreMPInSystemProtectedStorage() && GetFingerprintWinBioAuthEnabled();

    if (m_pathRootUserDataDir.IsEmpty())
        m_pathRootUserDataDir = QvGetRootUserDataDirectory();
    if (!m_pathRootUserDataDir.IsEmpty() && !ZotIsFolder(m_pathRootUserDataDir)) {
        ZotTermErr err;
        CStringW errText;
        XwCreateFolderPath(m_pathRootUserDataDir, kDataFolderAttrs, err, errText);
    }

    CQvDataOptions options;
    CStringW path = ZotConcatFilePath(GetWritableRootUserDataDir(), u"options.qvo");
    // A missing or unreadable options file leaves the defaults; one that is
    // there but cannot be read (a pipe, a device, a file past any real
    // size) is reported and never waited on.
    CStringW errText;
    if (!GetWritableRootUserDataDir().IsEmpty() && !QvLoadOptionFromFile(path, options, errText) &&
        options.IsIncomplete())
        g_lf.WriteDateLog(CStringW(u"Options file not read: ") + errText + u"\n");
    RefreshOptions(options);

    m_bSearchEnginesReady = false;
    UpdateObjectsLists();
    UpdateSearchEngines(options);
    m_bSearchEnginesReady = true;

    if (keychainBefore && !GetStoreMPInSystemProtectedStorage() && !GetFingerprintWinBioAuthEnabled()) {
        CStringW keychainErr;
        DeleteSystemProtectedMasterPasswordFile(keychainErr);
    }
    g_QvLog.Init(GetLogLocation(), GetLogUse(), GetLogEdit(), GetLogBrowsing());
}

void CQVSettings::UpdateObjectsLists()
{
    CQvObjectName remote(OptRemoteStoragePasscardName(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    CQvObjectNameSet hidden;
    if (OptHideRemoteStoragePasscard())
        hidden.SetAt(remote, true);
    const CStringW folder = QvGetUserDataMissing() ? CStringW() : m_pathRootUserDataDir;
    m_ObjectLists.UpdateLists(folder, !OptNoIdentities(), !OptNoSafenotes(), !OptNoPasscards(), hidden);
    m_mapRecordedAttributes.RemoveAll();
    m_bSearchEnginesReady = false;

    CQvObjectAttributes attrs;
    if (m_ObjectLists.GetAttributes(remote, attrs) && m_ObjectLists.GetLoginCount() > 0)
        m_ObjectLists.SetLoginCount(m_ObjectLists.GetLoginCount() - 1);

    CStringW cachePath;
    if (GetCacheFilePath(cachePath))
        m_ObjectDataCache.Update(cachePath);
    else
        m_ObjectDataCache.Update(CStringW());

    // The site test of a lookup meets every login's addresses: all of them
    // stay worked out, however many logins there are.
    SetKnownSitesLogins(m_ObjectLists.GetListedCount(QVTYPE_PASSCARD));
    // The item data cache keeps the entries of the items listed now with
    // the attributes the scan found (an identity's cache key by the
    // identity's name). The scan's own name map answers, so no map of every
    // item is built for it at each rescan.
    class CListedItems : public CQvObjectDataCacheFile::CCurrentItems
    {
    public:
        CListedItems(const CQvObjectLists& lists, int32_t listedType) : m_lists(lists), m_listedType(listedType) {}
        bool Find(const CQvObjectName& name, CQvObjectAttributes& attrs) const override
        {
            if (name.m_Type == m_listedType)
                return m_lists.GetListedAttributes(name, attrs);
            CQvObjectName listed = name;
            listed.m_Type = m_listedType;
            return m_lists.GetListedAttributes(listed, attrs);
        }

    private:
        const CQvObjectLists& m_lists;
        int32_t m_listedType;
    };
    // A check against the same lists, of a cache that neither gained an
    // entry nor saw one take other attributes since, drops nothing: a rescan
    // that found the folder as it was then skips the walk over every entry.
    // (A rewrite the scan cannot tell apart, within the same second and of
    // the same size, reaches this cache through the writer's own cache
    // records, which count as a change.)
    const uint64_t listChanges = m_ObjectLists.GetChangeCount();
    if (m_bDataCacheChecked && listChanges == m_nCheckedListChanges &&
        m_ObjectDataCache.GetEntryChanges() == m_nCheckedCacheChanges)
        return;
    ++m_nDataCacheChecks;
    m_ObjectDataCache.CheckList(QVTYPE_PASSCARD, CListedItems(m_ObjectLists, QVTYPE_PASSCARD), true);
    m_ObjectDataCache.CheckList(QVTYPE_IDENTITY, CListedItems(m_ObjectLists, QVTYPE_IDENTITY), true);
    m_ObjectDataCache.CheckList(QVTYPE_IDENTITY_CACHE_KEY, CListedItems(m_ObjectLists, QVTYPE_IDENTITY), false);
    m_ObjectDataCache.CheckList(QVTYPE_SAFENOTE, CListedItems(m_ObjectLists, QVTYPE_SAFENOTE), true);
    m_bDataCacheChecked = true;
    m_nCheckedListChanges = listChanges;
    m_nCheckedCacheChanges = m_ObjectDataCache.GetEntryChanges();
}

void CQVSettings::DoSetKelvanorTimeStamp()
{
    CStringW path, errText;
    if (GetCacheFilePath(path))
        m_ObjectDataCache.Save(path, false, errText);
    QvBumpDataTimeStamp();
}

void CQVSettings::SetKelvanorTimeStamp()
{
    CQvDoubleLock lock("SetKelvanorTimeStamp", g_csLocalDataAccess, g_SharedDataMutex);
    DoSetKelvanorTimeStamp();
}

void CQVSettings::SetKelvanorTimeStampAndSync()
{
    CQvDoubleLock lock("SetKelvanorTimeStampAndSync", g_csLocalDataAccess, g_SharedDataMutex);
    DoSetKelvanorTimeStamp();
    m_syncState.MarkSyncNeeded();
}

// ---- data folder and files -----------------------------------------------------------

bool CQVSettings::SetRootUserDataDir(const CStringW& folder, CStringW&)
{
    if (!ZotIsFolder(folder))
        return false;
    m_pathRootUserDataDir = folder;
    return true;
}

CStringW CQVSettings::GetRootUserDataDir()
{
    CQvSingleLock lock(&g_csLocalDataAccess, "GetRootUserDataDir");
    lock.Lock();
    return CStringW(m_pathRootUserDataDir.GetString(), m_pathRootUserDataDir.GetLength());
}

CStringW CQVSettings::GetWritableRootUserDataDir()
{
    CQvSingleLock lock(&g_csLocalDataAccess, "GetWritableRootUserDataDir");
    lock.Lock();
    return CStringW(m_pathRootUserDataDir.GetString(), m_pathRootUserDataDir.GetLength());
}

bool CQVSettings::GetCacheFilePath(CStringW& path)
{
    CStringW folder = GetWritableRootUserDataDir();
    if (folder.IsEmpty())
        return false;
    ZotAddTailDirSeparator(folder);
    path = folder + u"cache.qvo";
    return true;
}

CStringW CQVSettings::GetFileExt(const CQvObjectName& name)
{
    switch (name.m_Type) {
    case QVTYPE_IDENTITY:
        if (name.m_Mode != QV_OBJ_MODE_DEF && name.m_Mode != QV_OBJ_MODE_CONTACT)
            SettingsAssert(__LINE__, u"name.m_Mode == QV_OBJ_MODE_DEF || name.m_Mode == QV_OBJ_MODE_CONTACT");
        return name.m_Mode == QV_OBJ_MODE_CONTACT ? u".qvc" : u".qvt";
    case QVTYPE_PASSCARD:
        if (name.m_Mode != QV_OBJ_MODE_DEF && name.m_Mode != QV_OBJ_MODE_BOOKMARK && name.m_Mode != QV_OBJ_MODE_QUERY &&
            !CQvObjectName::IsBlockPCMode(name.m_Mode))
            SettingsAssert(__LINE__, u"name.m_Mode == QV_OBJ_MODE_DEF || name.m_Mode == QV_OBJ_MODE_BOOKMARK || "
                                     u"name.m_Mode == QV_OBJ_MODE_QUERY || CQvObjectName::IsBlockPCMode(name.m_Mode)");
        switch (name.m_Mode) {
        case QV_OBJ_MODE_BOOKMARK:
            return u".qvb";
        case QV_OBJ_MODE_QUERY:
            return u".qvq";
        case QV_OBJ_MODE_BLOCKED:
            return u".qvx";
        default:
            return u".qvp";
        }
    case QVTYPE_SAFENOTE:
        return u".qvn";
    case QVTYPE_FOLDER:
    case QVTYPE_IDENTITY_CACHE_KEY:
        return CStringW();
    default:
        SettingsAssert(__LINE__, u"FALSE");
        return CStringW();
    }
}

CStringW CQVSettings::GetNameWExt(const CQvObjectName& name)
{
    if (name.m_sName.IsEmpty())
        return CStringW();
    return name.m_sName + GetFileExt(name);
}

CStringW CQVSettings::GetFullPathWExt(const CQvObjectName& name)
{
    const CStringW withExt = GetNameWExt(name);
    if (XwIsAbsPath(name.m_sName))
        return withExt;
    const CStringW folder = GetRootUserDataDir();
    if (withExt.IsEmpty())
        return folder;
    return ZotConcatFilePath(folder, withExt);
}

bool CQVSettings::DoesFileExist(const CStringW& folder, const CQvObjectName& name)
{
    if (folder.IsEmpty())
        SettingsAssert(__LINE__, u"!sFileDir.IsEmpty()");
    return ZotIsFile(ZotConcatFilePath(folder, GetNameWExt(name)));
}

bool CQVSettings::DoesFileExist(const CQvObjectName& name)
{
    return DoesFileExist(GetRootUserDataDir(), name);
}

bool CQVSettings::IsSafeObjectName(const CQvObjectName& name, bool allowAbsolute, CStringW& errText)
{
    const CStringW& text = name.m_sName;
    if (text.IsEmpty()) {
        errText = u"Item name is empty";
        return false;
    }
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        if (c < 0x20 || c == 0x7F) {
            errText.Format(u"Item name holds a control character: '%s'", QvPrintable(text).GetString());
            return false;
        }
    }
    if (XwIsAbsPath(text) && !allowAbsolute) {
        errText.Format(u"Item name must not be an absolute path: '%s'", text.GetString());
        return false;
    }
    // Every part between separators must be a plain name: "..", "." and
    // empty parts would reach outside the data folder or alias another item.
    int start = XwIsAbsPath(text) ? 1 : 0;
    while (start <= text.GetLength()) {
        int end = text.Find(u'/', start);
        if (end < 0)
            end = text.GetLength();
        const CStringW part = text.Mid(start, end - start);
        if (part == u".." || part == u"." || (part.IsEmpty() && !(XwIsAbsPath(text) && start == 1 && end == 1))) {
            errText.Format(u"Item name is not a plain path inside the data folder: '%s'", text.GetString());
            return false;
        }
        start = end + 1;
    }
    return true;
}

// ---- item lists ---------------------------------------------------------------------------

void CQVSettings::LoadFolderList(const CStringW& folder, CQvObjectNameArray& names)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "LoadFolderList");
    lock.Lock();
    names.RemoveAll();
    m_ObjectLists.GetFirstLevelItemList(folder, QVTYPE_FOLDER, QV_OBJ_MODE_FILTER_ALL, names);
}

void CQVSettings::LoadObjectList(int32_t type, int32_t mode, const CStringW& folder, CQvObjectNameArray& names)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "LoadObjectList");
    lock.Lock();
    names.RemoveAll();
    m_ObjectLists.GetFirstLevelItemList(folder, type, mode, names);
}

void CQVSettings::LoadObjectList(int32_t type, int32_t mode, CQvObjectNameArray& names)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "LoadObjectList");
    lock.Lock();
    m_ObjectLists.LoadObjectList(type, mode, &names, nullptr);
}

uint32_t CQVSettings::GetCount(int32_t type)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "GetCount");
    lock.Lock();
    switch (type) {
    case QVTYPE_NONE:
        return static_cast<uint32_t>(m_ObjectLists.GetItemList().GetCount());
    case QVTYPE_IDENTITY:
    case QVTYPE_PASSCARD:
    case QVTYPE_SAFENOTE:
    case QVTYPE_FOLDER: {
        CQvObjectNameArray names;
        m_ObjectLists.LoadObjectList(type, QV_OBJ_MODE_FILTER_ALL, &names, nullptr);
        return static_cast<uint32_t>(names.GetCount());
    }
    default:
        SettingsAssert(__LINE__, u"0");
        return 0;
    }
}

bool CQVSettings::LookupObject(const CQvObjectName& name, CQvObjectName& stored)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "LookupObject");
    lock.Lock();
    CQvObjectAttributes attrs;
    if (!m_ObjectLists.GetAttributes(name, attrs))
        return false;
    const auto& items = m_ObjectLists.GetItemList();
    for (POSITION pos = items.GetHeadPosition(); pos;) {
        const CQvObjectName& item = items.GetNext(pos);
        if (item == name) {
            stored = item;
            return true;
        }
    }
    return false;
}

bool CQVSettings::IsObjectTypeEnabled(int32_t type)
{
    switch (type) {
    case QVTYPE_IDENTITY:
        return !OptNoIdentities();
    case QVTYPE_PASSCARD:
    case 0x401:
        return !OptNoPasscards();
    case QVTYPE_SAFENOTE:
        return !OptNoSafenotes();
    default:
        return true;
    }
}

// ---- names and small operations ----------------------------------------------------------

uint32_t CQVSettings::GetQvTypeObjectIds(int32_t type, bool plural)
{
    // The form without a mode does not tell contacts, bookmarks and query
    // items apart.
    return GetQvTypeObjectIds(type, plural, QV_OBJ_MODE_DEF);
}

uint32_t CQVSettings::GetQvTypeObjectIds(int32_t type, bool plural, int32_t mode)
{
    uint32_t id;
    switch (type) {
    case QVTYPE_NONE:
        id = 13;
        break;
    case QVTYPE_IDENTITY:
        id = mode == QV_OBJ_MODE_CONTACT ? 5 : 3;
        break;
    case QVTYPE_PASSCARD:
        id = mode == QV_OBJ_MODE_QUERY ? 21 : mode == QV_OBJ_MODE_BOOKMARK ? 19 : 17;
        break;
    case QVTYPE_SAFENOTE:
        id = 9;
        break;
    case QVTYPE_FOLDER:
        id = 11;
        break;
    default:
        SettingsAssert(__LINE__, u"0");
        return 0xFFFFFFFF;
    }
    return plural ? id + 1 : id;
}

CStringW QvFormatDefaultInstanceName(const CStringW& instance)
{
    if (instance != u"Main")
        return instance;
    CStringW main = CLocalizedString::IsLoadedString(967) ? CStringW(CLocalizedString(967)) : CStringW(u"Main");
    CStringW result;
    result.Format(u"[%s]", main.GetString());
    return result;
}

CStringW QvGetRootUserDataDirectory()
{
    // The user's data folder under the XDG data home, where an older data
    // folder of another spelling is moved once.
    const std::string folder = platform::UserDataFolder();
    MacLogFolderMoves();
    return XwPathUtf8ToUnicode(folder.c_str());
}

bool QvGetUserDataMissing()
{
    if (g_Settings.OptDenyQvDataAccess())
        return true;
    return g_pSharedData && g_pSharedData->m_bUserDataMissing != 0;
}

// ---- seams of the matching, history and search side ------------------------------------

void CQVSettings::ClearMatchCaches()
{
    m_mapMatchCache1.RemoveAll();
    m_mapMatchCache2.RemoveAll();
}

void CQVSettings::ClearPasscardLinkCaches()
{
    m_mapPasscardsBefore.RemoveAll();
    m_mapPasscardsAfter.RemoveAll();
    m_mapUniqueIds.RemoveAll();
}

// ---- option reads ------------------------------------------------------------------------

void CQVSettings::RefreshOptions(const CQvDataOptions& options)
{
    CStringW errText;
    CSafeRegKey userKey;
    QvGetKelvanorKey(userKey, errText);
    // No policy key is no error: no policies apply.
    CSafeRegKey policyKey;
    const bool havePolicies =
        policyKey.Open(u"HKEY_LOCAL_MACHINE", u"Software\\Tandrel Systems\\Kelvanor\\Policies", errText, 0x20019);
    const CSafeRegKey* policy = havePolicies ? &policyKey : nullptr;
    UpdateOverridePoliciesForUserGroups(&options, &userKey, nullptr, policy, nullptr);
    DoUpdateOptions(options, &userKey, nullptr, policy, nullptr);
}

bool CQVSettings::OptNoIdentities()
{
    return GetNoIdentities();
}

bool CQVSettings::OptNoPasscards()
{
    return GetNoPasscards();
}

bool CQVSettings::OptNoSafenotes()
{
    return GetNoSafenotes();
}

bool CQVSettings::OptHideRemoteStoragePasscard()
{
    return GetHideRemoteStoragePasscard();
}

bool CQVSettings::OptDenyQvDataAccess()
{
    return GetDenyQvDataAccess();
}

CStringW CQVSettings::OptRemoteStoragePasscardName()
{
    return GetRemoteStoragePasscardName();
}

uint32_t CQVSettings::OptMaxCachedIdentities()
{
    const int value = GetMaxCachedIdentities();
    return value < 0 ? 0 : static_cast<uint32_t>(value);
}

int32_t CQVSettings::OptEncryptAlg()
{
    return GetEncryptAlg();
}

int32_t CQVSettings::OptEncryptionKeyScheme()
{
    return GetEncryptionKeyScheme();
}
