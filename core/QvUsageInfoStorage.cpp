#include "QvUsageInfoStorage.h"

#include <cerrno>
#include <ctime>
#include <sys/stat.h>

#include "zot-path.h"
#include "zot-trace.h"

namespace {

using CNode = CZotKeyValueTree::CNode;
using CVariant = CZotKeyValueTree::CVariant;
using Ops = CZotKeyValueTreeOperations;

int64_t SystemClock()
{
    return int64_t(std::time(nullptr));
}

const uint8_t kTimestampKeyByte = '*';

} // namespace

// ---- CQvUsageInfoStorage --------------------------------------------------------------

CQvUsageInfoStorage::CQvUsageInfoStorage()
    : CZotKeyValueTreeFile(kMagic, kVersion), m_timestampKey(&kTimestampKeyByte, 1), m_clock(SystemClock)
{
}

void CQvUsageInfoStorage::SetClock(ClockFn clock) noexcept
{
    m_clock = clock ? clock : SystemClock;
}

bool CQvUsageInfoStorage::CFileStamp::operator==(const CFileStamp& other) const
{
    return m_bValid && other.m_bValid && m_dev == other.m_dev && m_ino == other.m_ino && m_nSize == other.m_nSize &&
           m_nModSec == other.m_nModSec && m_nModNsec == other.m_nModNsec && m_nChangeSec == other.m_nChangeSec &&
           m_nChangeNsec == other.m_nChangeNsec;
}

bool CQvUsageInfoStorage::ReadFileStamp(const CStringW& path, CFileStamp& stamp, int& errorNumber)
{
    stamp = CFileStamp();
    struct stat st;
    if (::stat(XwPathUnicodeToUtf8(path), &st) != 0) {
        errorNumber = errno;
        return false;
    }
    stamp.m_bValid = true;
    stamp.m_dev = st.st_dev;
    stamp.m_ino = st.st_ino;
    stamp.m_nSize = int64_t(st.st_size);
    stamp.m_nModSec = int64_t(st.st_mtim.tv_sec);
    stamp.m_nModNsec = int64_t(st.st_mtim.tv_nsec);
    stamp.m_nChangeSec = int64_t(st.st_ctim.tv_sec);
    stamp.m_nChangeNsec = int64_t(st.st_ctim.tv_nsec);
    errorNumber = 0;
    return true;
}

bool CQvUsageInfoStorage::Update(const CStringW& path, EnLoadErrorCode& code, CStringW& message)
{
    code = CZotKeyValueTreeStorage::eLoadOk;
    if (m_stamp.m_bValid && path.Compare(m_sPath) == 0) {
        // Another program replaces the file by renaming a new one over it,
        // which gives a new inode; the nanosecond time catches a rewrite in
        // place. Seconds and size alone would miss a same-second,
        // same-size change.
        CFileStamp now;
        int errorNumber = 0;
        if (!ReadFileStamp(path, now, errorNumber)) {
            message.Format(u"cannot examine file %s: error %d", path.GetString(), errorNumber);
            return false;
        }
        if (now == m_stamp)
            return true;
    }
    // Read the stamp before the content: a change that lands between the two
    // then makes the next Update load again instead of being missed.
    CFileStamp before;
    int errorNumber = 0;
    const bool haveStamp = ReadFileStamp(path, before, errorNumber);
    m_stamp = CFileStamp();
    if (!CZotKeyValueTreeFile::Load(path, code, message))
        return false;
    if (haveStamp && !m_sPath.IsEmpty())
        m_stamp = before;
    return true;
}

bool CQvUsageInfoStorage::Store(const CStringW& path, CStringW& message)
{
    if (!CZotKeyValueTreeFile::Store(path, message))
        return false;
    int errorNumber = 0;
    if (!ReadFileStamp(path, m_stamp, errorNumber))
        m_stamp = CFileStamp();
    return true;
}

void CQvUsageInfoStorage::Clear()
{
    CZotKeyValueTreeFile::Clear();
    m_stamp = CFileStamp();
}

void CQvUsageInfoStorage::AddRecord(const CZotKeyValueTreePath& path)
{
    Ops::SetValueWithTimestamp(m_tree.GetRoot(), path, Now(), m_timestampKey);
}

void CQvUsageInfoStorage::AddRecord(const CZotKeyValueTreePath& path, const CValue& value)
{
    Ops::SetValueWithTimestamp(m_tree.GetRoot(), path, value, Now(), m_timestampKey);
}

void CQvUsageInfoStorage::AddRecord(const CQvUsageInfoRecord& record)
{
    Ops::SetValueWithTimestamp(m_tree.GetRoot(), record.m_path, record.m_value, record.m_nTimestamp, m_timestampKey);
}

bool CQvUsageInfoStorage::AddRecordIfNotLast(const CZotKeyValueTreePath& parent, const CZotKeyValueTreePath& path)
{
    CQvUsageInfoRecord last;
    if (GetLastRecord(parent, last) && last.m_path.GetCount() == path.GetCount()) {
        bool same = true;
        for (size_t i = 0; same && i < path.GetCount(); ++i)
            same = last.m_path[i].Compare(path[i]) == 0;
        if (same)
            return false;
    }
    AddRecord(path);
    return true;
}

const CNode* CQvUsageInfoStorage::LookupNode(const CZotKeyValueTreePath& path) const
{
    const CNode* node = &m_tree.GetRoot();
    for (size_t i = 0; i < path.GetCount(); ++i) {
        const CNode::CPair* pair = node->Lookup(path[i]);
        if (!pair)
            return nullptr;
        node = &pair->m_value;
    }
    return node;
}

CNode* CQvUsageInfoStorage::LookupNode(const CZotKeyValueTreePath& path)
{
    return const_cast<CNode*>(static_cast<const CQvUsageInfoStorage*>(this)->LookupNode(path));
}

bool CQvUsageInfoStorage::MakeRecordFromNode(const CNode& node, CQvUsageInfoRecord& record) const
{
    int64_t stamp = 0;
    if (!Ops::GetTimestamp(node, stamp, m_timestampKey))
        return false;
    record.m_nTimestamp = stamp;
    record.m_value = node.m_value;
    record.m_path.RemoveAll();
    node.DoGetPath(record.m_path);
    return true;
}

bool CQvUsageInfoStorage::GetLastRecord(const CZotKeyValueTreePath& path, CQvUsageInfoRecord& record) const
{
    const CNode* node = LookupNode(path);
    if (!node)
        return false;
    // The node itself comes first in depth-first order, so it wins a tie.
    const CNode* best = nullptr;
    int64_t bestStamp = 0, stamp = 0;
    if (Ops::GetTimestamp(*node, stamp, m_timestampKey)) {
        best = node;
        bestStamp = stamp;
    }
    const CNode* below = nullptr;
    if (Ops::GetExtreme(*node, below, true, m_timestampKey) && below &&
        Ops::GetTimestamp(*below, stamp, m_timestampKey) && (!best || stamp > bestStamp))
        best = below;
    return best && MakeRecordFromNode(*best, record);
}

bool CQvUsageInfoStorage::GetRecord(const CZotKeyValueTreePath& path, CQvUsageInfoRecord& record) const
{
    const CNode* node = LookupNode(path);
    return node && MakeRecordFromNode(*node, record);
}

bool CQvUsageInfoStorage::RemovePath(const CZotKeyValueTreePath& path)
{
    const size_t count = path.GetCount();
    if (count == 0)
        return false;
    CZotKeyValueTreePath parentPath;
    for (size_t i = 0; i + 1 < count; ++i)
        parentPath.Add(path[i]);
    CNode* parent = LookupNode(parentPath);
    if (!parent || !parent->m_pChildren)
        return false;
    return parent->m_pChildren->RemoveKey(path[count - 1]);
}

bool CQvUsageInfoStorage::GetRecordsList(const CZotKeyValueTreePath& path, CQvUsageInfoRecordList& list,
                                         bool sort) const
{
    list.RemoveAll();
    const CNode* node = LookupNode(path);
    if (!node)
        return false;
    Ops::CNodeList nodes;
    Ops::GetNodesWithTimestamp(*node, nodes, m_timestampKey);
    int64_t stamp = 0;
    if (Ops::GetTimestamp(*node, stamp, m_timestampKey))
        nodes.AddHead(node);
    if (sort)
        Ops::SortByTimestamp(nodes, m_timestampKey);
    for (POSITION pos = nodes.GetHeadPosition(); pos;) {
        CQvUsageInfoRecord record;
        if (MakeRecordFromNode(*nodes.GetNext(pos), record))
            list.AddTail(record);
    }
    return true;
}

bool CQvUsageInfoStorage::Merge(const CZotKeyValueTree& other)
{
    return Ops::MergeByTimestamp(m_tree.GetRoot(), other.GetRoot(), m_timestampKey);
}

// ---- key paths ----------------------------------------------------------------------

bool CQvSettingsUsageInfo::GetMRUFilePath(CStringW& path)
{
    CStringW root = GetWritableRootUserDataDir();
    if (root.IsEmpty())
        return false;
    ZotAddTailDirSeparator(root);
    path = root + u"mru.qvo";
    return true;
}

CVariant CQvSettingsUsageInfo::MakeNameKey(const CStringW& name)
{
    CStringW key = name;
    key.Replace(u'/', u'\\');
    return CVariant(key);
}

void CQvSettingsUsageInfo::GetUsageInfoPath(CZotKeyValueTreePath& path, int32_t section, int32_t type, int32_t mode,
                                            const CStringW& name)
{
    path.RemoveAll();
    path.Add(CVariant(section));
    if (type == 0)
        return;
    path.Add(CVariant(type));
    if (mode != QV_OBJ_MODE_FILTER_ALL)
        path.Add(CVariant(mode));
    if (!name.IsEmpty())
        path.Add(MakeNameKey(name));
}

void CQvSettingsUsageInfo::GetUsageInfoPath_Favorites(CZotKeyValueTreePath& path)
{
    path.RemoveAll();
    path.Add(CVariant(int32_t(eUsageInfoFavorites)));
    path.Add(CVariant(int32_t(1)));
}

void CQvSettingsUsageInfo::GetUsageInfoPath_CurrentIdentityGroupInstances(CZotKeyValueTreePath& path,
                                                                         const CQvObjectName& identity,
                                                                         const CStringW& group)
{
    path.RemoveAll();
    path.Add(CVariant(int32_t(eUsageInfoIdentityGroupInstance)));
    path.Add(CVariant(identity.m_Mode));
    path.Add(MakeNameKey(identity.m_sName));
    if (!group.IsEmpty())
        path.Add(CVariant(group));
}

void CQvSettingsUsageInfo::GetUsageInfoPath_SearchHistory(CZotKeyValueTreePath& path, const CStringW& engine,
                                                          const CStringW& text)
{
    path.RemoveAll();
    path.Add(CVariant(int32_t(eUsageInfoSearchHistory)));
    if (!engine.IsEmpty())
        path.Add(CVariant(engine));
    if (!text.IsEmpty())
        path.Add(CVariant(text));
}

void CQvSettingsUsageInfo::GetUsageInfoPath_ClearCommnads(CZotKeyValueTreePath& path,
                                                          const CZotKeyValueTreePath& cleared)
{
    path.RemoveAll();
    path.Add(CVariant(int32_t(eUsageInfoClearCommand)));
    for (size_t i = 0; i < cleared.GetCount(); ++i)
        path.Add(cleared[i]);
}

namespace {

bool IsIntegerKey(const CVariant& key)
{
    return key.m_nType == CZotKeyValueTree::eTypeInteger;
}

bool IsTextKey(const CVariant& key)
{
    return key.m_nType == CZotKeyValueTree::eTypeText || key.m_nType == CZotKeyValueTree::eTypeTextNoCase;
}

CStringW NameFromKey(const CVariant& key)
{
    CStringW name = key.m_sText;
    name.Replace(u'\\', u'/');
    return name;
}

} // namespace

bool CQvSettingsUsageInfo::GetObjectNameFromUsageInfoPath(const CZotKeyValueTreePath& path, CQvObjectName& name)
{
    if (path.GetCount() != 4 || !IsIntegerKey(path[0]) || !IsIntegerKey(path[1]) || !IsIntegerKey(path[2]) ||
        !IsTextKey(path[3]))
        return false;
    const int64_t section = path[0].m_nInt;
    if (section != eUsageInfoMRU && section != eUsageInfoMRV && section != eUsageInfoUseCounter)
        return false;
    name.m_Type = int32_t(path[1].m_nInt);
    name.m_Mode = int32_t(path[2].m_nInt);
    name.m_sName = NameFromKey(path[3]);
    return true;
}

bool CQvSettingsUsageInfo::GetIdentityGroupFromUsageInfoPath(const CZotKeyValueTreePath& path,
                                                             CQvObjectName& identity, CStringW& group)
{
    if (path.GetCount() != 4 || !IsIntegerKey(path[0]) || path[0].m_nInt != eUsageInfoIdentityGroupInstance ||
        !IsIntegerKey(path[1]) || !IsTextKey(path[2]) || !IsTextKey(path[3]))
        return false;
    identity.m_Type = QVTYPE_IDENTITY;
    identity.m_Mode = int32_t(path[1].m_nInt);
    identity.m_sName = NameFromKey(path[2]);
    group = path[3].m_sText;
    return true;
}

// ---- load and store ---------------------------------------------------------------------

bool CQvSettingsUsageInfo::LoadUsageInfo(bool reset, CStringW& errText)
{
    CStringW path;
    if (!GetMRUFilePath(path)) {
        errText = u"no writable data folder";
        return false;
    }
    CZotKeyValueTreeFile::EnLoadErrorCode code = CZotKeyValueTreeStorage::eLoadOk;
    if (m_usageInfo.Update(path, code, errText))
        return true;
    // Readers then see an empty history, never a half-parsed one; writers
    // start afresh and replace the damaged file with their change. A file
    // that exists but cannot be opened is never replaced.
    m_usageInfo.Clear();
    return reset && code != CZotKeyValueTreeStorage::eLoadCannotOpen;
}

bool CQvSettingsUsageInfo::StoreUsageInfo(CStringW& errText)
{
    CStringW path;
    if (!GetMRUFilePath(path)) {
        errText = u"no writable data folder";
        return false;
    }
    return m_usageInfo.Store(path, errText);
}

bool CQvSettingsUsageInfo::StoreUsageInfoAndSync(CStringW& errText)
{
    if (!StoreUsageInfo(errText))
        return false;
    m_syncState.MarkSyncNeeded();
    return true;
}

// ---- changes -------------------------------------------------------------------------------

void CQvSettingsUsageInfo::UpdateObjectUsageInfo(const CQvObjectName& name, bool use, bool view)
{
    const CStringW& path = name.m_sName;
    if (path.IsEmpty() || path[0] == u'/' || path[path.GetLength() - 1] == u'/')
        return;
    if (name.m_Type == QVTYPE_PASSCARD && name.m_Mode > 0x5FF)
        return;
    if (!use && !view)
        return;

    CQvAutoSyncRemoteStorage scope(m_syncState, QV_SYNC_LEVEL_2);
    CQvDoubleLock lock("UpdateObjectUsageInfo", g_csLocalDataAccess, g_SharedDataMutex);
    // Without the lock shared by all programs another writer could replace
    // the file under us and one of the two changes would be lost.
    if (!lock.IsLocked())
        return;
    CStringW errText;
    if (!LoadUsageInfo(true, errText))
        return;

    bool changed = false;
    CZotKeyValueTreePath key;
    if (use) {
        GetUsageInfoPath(key, eUsageInfoMRU, name);
        m_usageInfo.AddRecord(key);
        GetUsageInfoPath(key, eUsageInfoUseCounter, name);
        int64_t count = 1;
        CQvUsageInfoRecord record;
        if (m_usageInfo.GetRecord(key, record) &&
            record.m_value.m_variant.m_nType == CZotKeyValueTree::eTypeInteger)
            count = record.m_value.m_variant.m_nInt + 1;
        m_usageInfo.AddRecord(key, CZotKeyValueTree::CValue(count));
        changed = true;
    }
    if (view) {
        CZotKeyValueTreePath parent;
        parent.Add(CVariant(int32_t(eUsageInfoMRV)));
        GetUsageInfoPath(key, eUsageInfoMRV, name);
        if (m_usageInfo.AddRecordIfNotLast(parent, key))
            changed = true;
    }
    if (changed)
        StoreUsageInfoAndSync(errText);
}

bool CQvSettingsUsageInfo::GetLastObjectUsageInfo(CQvUsageInfoStorage& storage, const CZotKeyValueTreePath& path,
                                                  CQvObjectName& name)
{
    for (;;) {
        CQvUsageInfoRecord record;
        if (!storage.GetLastRecord(path, record))
            return false;
        CQvObjectName found;
        if (GetObjectNameFromUsageInfoPath(record.m_path, found)) {
            CQvObjectName stored;
            if (LookupObject(found, stored)) {
                name = found;
                return true;
            }
        }
        const bool removed = storage.RemovePath(record.m_path);
        ZOTASSERT(removed);
        if (!removed)
            return false;
    }
}

void CQvSettingsUsageInfo::ClearUsageInfo(CQvUsageInfoStorage& storage, const CZotKeyValueTreePath& path,
                                          bool recordCommand)
{
    if (recordCommand) {
        CZotKeyValueTreePath command;
        GetUsageInfoPath_ClearCommnads(command, path);
        storage.AddRecord(command);
    }
    storage.RemovePath(path);
}

bool CQvSettingsUsageInfo::ApplyClearCommnads()
{
    CQvUsageInfoRecordList records;
    if (!m_usageInfo.GetRecordsList(CZotKeyValueTreePath(), records, false))
        return false;
    CZotKeyValueTreePath commandRoot;
    commandRoot.Add(CVariant(int32_t(eUsageInfoClearCommand)));
    CQvUsageInfoRecordList commands;
    if (!m_usageInfo.GetRecordsList(commandRoot, commands, false) || commands.IsEmpty())
        return false;
    bool removed = false;
    for (POSITION pos = records.GetHeadPosition(); pos;) {
        const CQvUsageInfoRecord& record = records.GetNext(pos);
        const CZotKeyValueTreePath& path = record.m_path;
        if (path.IsEmpty() || !IsIntegerKey(path[0]) || path[0].m_nInt == eUsageInfoClearCommand)
            continue;
        for (POSITION cpos = commands.GetHeadPosition(); cpos;) {
            const CQvUsageInfoRecord& command = commands.GetNext(cpos);
            const CZotKeyValueTreePath& cleared = command.m_path;
            if (command.m_nTimestamp < record.m_nTimestamp || cleared.GetCount() - 1 > path.GetCount())
                continue;
            bool prefix = true;
            for (size_t i = 1; prefix && i < cleared.GetCount(); ++i)
                prefix = cleared[i] == path[i - 1];
            if (!prefix)
                continue;
            // A record below one already removed is gone with it.
            if (m_usageInfo.RemovePath(path))
                removed = true;
            break;
        }
    }
    return removed;
}

void CQvSettingsUsageInfo::ClearPaths(const char* debugName, const CZotKeyValueTreePath* paths, size_t count)
{
    CQvAutoSyncRemoteStorage scope(m_syncState, QV_SYNC_LEVEL_2);
    CQvDoubleLock lock(debugName, g_csLocalDataAccess, g_SharedDataMutex);
    if (!lock.IsLocked())
        return;
    CStringW errText;
    if (!LoadUsageInfo(true, errText))
        return;
    for (size_t i = 0; i < count; ++i)
        ClearUsageInfo(m_usageInfo, paths[i], true);
    StoreUsageInfoAndSync(errText);
}

void CQvSettingsUsageInfo::ClearMRUandMRVLists(int32_t type, int32_t mode)
{
    CZotKeyValueTreePath paths[2];
    GetUsageInfoPath(paths[0], eUsageInfoMRU, type, mode, CStringW());
    GetUsageInfoPath(paths[1], eUsageInfoMRV, type, mode, CStringW());
    ClearPaths("ClearMRUandMRVLists", paths, 2);
}

void CQvSettingsUsageInfo::ClearPopular(int32_t type, int32_t mode)
{
    CZotKeyValueTreePath path;
    GetUsageInfoPath(path, eUsageInfoUseCounter, type, mode, CStringW());
    ClearPaths("ClearPopular", &path, 1);
}

void CQvSettingsUsageInfo::ClearSearchHistory(const CStringW& engine)
{
    CZotKeyValueTreePath path;
    GetUsageInfoPath_SearchHistory(path, engine, CStringW());
    ClearPaths("ClearSearchHistory", &path, 1);
}

void CQvSettingsUsageInfo::ClearObjectUsageCounter(const CQvObjectName& name)
{
    CZotKeyValueTreePath path;
    GetUsageInfoPath(path, eUsageInfoUseCounter, name);
    ClearPaths("ClearObjectUsageCounter", &path, 1);
}

void CQvSettingsUsageInfo::AddItemToSearchHistory(const CStringW& engine, const CStringW& text)
{
    CQvAutoSyncRemoteStorage scope(m_syncState, QV_SYNC_LEVEL_2);
    CQvDoubleLock lock("AddItemToSearchHistory", g_csLocalDataAccess, g_SharedDataMutex);
    if (!lock.IsLocked())
        return;
    CStringW errText;
    if (!LoadUsageInfo(true, errText) || text.IsEmpty())
        return;
    CZotKeyValueTreePath path;
    GetUsageInfoPath_SearchHistory(path, engine, text);
    m_usageInfo.AddRecord(path);
    StoreUsageInfoAndSync(errText);
}
