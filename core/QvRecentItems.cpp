/*
 * Builds the recent, popular and pinned item lists of the start page from the usage history, and
 * edits the pinned ones. The pinned items are one JSON text record in m_usageInfo; the static
 * helpers parse and rewrite it in memory, and the member functions around them lock, load the
 * history first and store it afterwards. Two caches, the pinned names and the sorted start-page
 * logins, are filled on first use and must be reset when a pin changes. Code that touches
 * m_usageInfo holds both g_csLocalDataAccess and g_SharedDataMutex, while the caches need the
 * first alone.
 */
#include "QvRecentItems.h"

#include <algorithm>
#include <vector>

#include "QvObjectLists.h"
#include "zot-json.h"
#include "zot-string-util.h"
#include "zot-trace.h"

namespace {

using CVariant = CZotKeyValueTree::CVariant;

// Both ends belong to the range: 0x100 and 0x5FF pass, 0xFF and 0x600 do not. The list builders
// skip records whose mode falls outside it.
bool IsModeInRange(int32_t mode)
{
    return mode >= 0x100 && mode <= 0x5FF;
}

/** The caches' own lock, the process-wide one. */
class CLocalLock
{
public:
    // Locks at construction, so it must be a named local: an unnamed temporary would be destroyed
    // at the end of its own statement. Callers nest it inside other holders of g_csLocalDataAccess
    // on the same thread, which relies on that lock being re-entrant.
    explicit CLocalLock(const char* name) : m_lock(&g_csLocalDataAccess, name) { m_lock.Lock(); }

private:
    CQvSingleLock m_lock;
};

} // namespace

// ---- CQvFavoritesArray ------------------------------------------------------------------

CQvFavoritesArray& CQvFavoritesArray::operator=(const CQvFavoritesArray& other)
{
    // Without this test a self-assignment would empty the source before it is copied.
    if (&other == this)
        return *this;
    // Copying through Add rebuilds the index along with the array, and duplicates keep their
    // places.
    RemoveAll();
    for (size_t i = 0; i < other.GetCount(); ++i)
        Add(other[i]);
    return *this;
}

// Appends even when the name is already there, but the index keeps the first position. After
// adding A, B, A the array holds three entries and GetIndex(A) gives 0.
size_t CQvFavoritesArray::Add(const CQvObjectName& name)
{
    const size_t index = m_items.Add(name);
    if (!m_index.Lookup(name))
        m_index.SetAt(name, int(index));
    return index;
}

// Answers from the index without scanning the array; -1 means absent.
int CQvFavoritesArray::GetIndex(const CQvObjectName& name) const
{
    int index = -1;
    return m_index.Lookup(name, index) ? index : -1;
}

void CQvFavoritesArray::RemoveAt(size_t index)
{
    // A position past the end is ignored, so the array and the index stay as they were.
    if (index >= m_items.GetCount())
        return;
    m_items.RemoveAt(index);
    // Rebuilt rather than patched: a duplicate left in the array then takes
    // the place of the entry removed.
    m_index.RemoveAll();
    // From A, B, A, removing position 0 leaves B, A, and the index now gives B 0 and A 1. The
    // Lookup test keeps the lowest position, the same rule as in Add.
    for (size_t i = 0; i < m_items.GetCount(); ++i)
        if (!m_index.Lookup(m_items[i]))
            m_index.SetAt(m_items[i], int(i));
}

void CQvFavoritesArray::RemoveAll()
{
    m_items.RemoveAll();
    m_index.RemoveAll();
}

// ---- kinds --------------------------------------------------------------------------------

int32_t QvGetObjectTypeByMenuItemType(int32_t kind)
{
    // Two kinds can share one type, for example logins and bookmarks, so the way back needs the
    // mode as well. An unknown kind gives 0.
    switch (kind) {
    case eMenuItemsSafenotes:
        return QVTYPE_SAFENOTE;
    case eMenuItemsIdentities:
    case eMenuItemsContacts:
        return QVTYPE_IDENTITY;
    case eMenuItemsPasscards:
    case eMenuItemsBookmarks:
        return QVTYPE_PASSCARD;
    default:
        return 0;
    }
}

// The type picks the family and the mode the kind within it. Modes other than contact or bookmark
// fall to the general kind, so a query item counts as a login here; FilterByKind has to single it
// out. Other types give -1.
int32_t QvGetMenuItemTypeByObjectName(const CQvObjectName& name)
{
    switch (name.m_Type) {
    case QVTYPE_SAFENOTE:
        return eMenuItemsSafenotes;
    case QVTYPE_IDENTITY:
        return name.m_Mode == QV_OBJ_MODE_CONTACT ? eMenuItemsContacts : eMenuItemsIdentities;
    case QVTYPE_PASSCARD:
        return name.m_Mode == QV_OBJ_MODE_BOOKMARK ? eMenuItemsBookmarks : eMenuItemsPasscards;
    default:
        return -1;
    }
}

// ---- comparators ------------------------------------------------------------------------------

bool _MPUPopularityComparator(const CPopularitySortData& a, const CPopularitySortData& b)
{
    // Higher counts come first, and equal counts keep the order in which the records were read. An
    // item with count 5 and index 2 precedes one with count 3 and index 0. The index is unique per
    // entry, so std::sort gives a fixed order although it is not stable.
    if (a.m_nCount != b.m_nCount)
        return a.m_nCount > b.m_nCount;
    return a.m_nIndex < b.m_nIndex;
}

bool CMostPopularComparator(const CMostPopularSortData& a, const CMostPopularSortData& b)
{
    // Lower marks come first, the reverse of the use counter above; equal marks are ordered by
    // name.
    if (a.m_nValue != b.m_nValue)
        return a.m_nValue < b.m_nValue;
    return QvCompareFunc_WordCompareNoCase(&a.m_name.m_sName, &b.m_name.m_sName) < 0;
}

bool StartPageItemComparator(const CQvObjectName& a, const CQvObjectName& b)
{
    // Names differing only in case compare as equal, so the caller uses a stable sort to keep
    // their loaded order.
    return a.GetItemName().CompareNoCase(b.GetItemName()) < 0;
}

// ---- lists ------------------------------------------------------------------------------------

size_t CQvSettingsRecentItems::GetMRUList(CQvObjectNameList& list, int32_t type, size_t max)
{
    list.RemoveAll();
    CLocalLock local("GetMRUList");
    CQvUsageInfoRecordList records;
    {
        // Both locks cover just the load and the copy into records. The inner block releases the
        // shared mutex before the item lookups below, which run under the local lock alone.
        CQvDoubleLock lock("GetMRUList", g_csLocalDataAccess, g_SharedDataMutex);
        CStringW errText;
        if (!lock.IsLocked() || !LoadUsageInfo(false, errText))
            return 0;
        CZotKeyValueTreePath path;
        GetUsageInfoPath(path, eUsageInfoMRU, type, QV_OBJ_MODE_FILTER_ALL, CStringW());
        m_usageInfo.GetRecordsList(path, records, true);
    }
    CQvObjectNameSet seen;
    // Walks from the tail, so the last record becomes the first list entry. Skipped records do not
    // count towards max; the walk goes on until max names are accepted or the records run out.
    for (POSITION pos = records.GetTailPosition(); pos && list.GetCount() < max;) {
        const CQvUsageInfoRecord& record = records.GetPrev(pos);
        CQvObjectName name;
        if (!GetObjectNameFromUsageInfoPath(record.m_path, name))
            continue;
        ZOTASSERT(name.m_Type == type);
        if (!IsModeInRange(name.m_Mode)) {
            ZOTASSERT(IsModeInRange(name.m_Mode));
            continue;
        }
        CQvObjectName stored;
        // A name is listed once, at its first hit from the tail, and only if the item can still be
        // found.
        if (seen.Lookup(name) || !LookupObject(name, stored))
            continue;
        seen.SetAt(name, true);
        list.AddTail(name);
    }
    return list.GetCount();
}

size_t CQvSettingsRecentItems::GetPopularList(CQvObjectNameList& list, CQvFavoritesArray& favorites, int32_t type)
{
    // Only logins have a popular list. For other types this returns before touching either output,
    // so the caller has to clear them itself.
    if (type != QVTYPE_PASSCARD)
        return 0;
    CLocalLock local("GetPopularList");
    list.RemoveAll();
    // Pinned items open the list in their own order; the counted ones follow. They are in the list
    // before the history is loaded, so they remain there when the load fails and 0 is returned.
    favorites = GetStartPageFavorites();
    for (size_t i = 0; i < favorites.GetCount(); ++i)
        list.AddTail(favorites[i]);

    CQvUsageInfoRecordList records;
    {
        CQvDoubleLock lock("GetPopularList", g_csLocalDataAccess, g_SharedDataMutex);
        CStringW errText;
        if (!lock.IsLocked() || !LoadUsageInfo(false, errText))
            return 0;
        CZotKeyValueTreePath path;
        GetUsageInfoPath(path, eUsageInfoUseCounter, QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL, CStringW());
        m_usageInfo.GetRecordsList(path, records, false);
    }

    std::vector<CPopularitySortData> counted;
    CQvObjectNameSet seen;
    size_t index = 0;
    for (POSITION pos = records.GetHeadPosition(); pos;) {
        const CQvUsageInfoRecord& record = records.GetNext(pos);
        const CVariant& value = record.m_value.m_variant;
        if (value.m_nType != CZotKeyValueTree::eTypeInteger)
            continue;
        CQvObjectName name;
        if (!GetObjectNameFromUsageInfoPath(record.m_path, name))
            continue;
        ZOTASSERT(name.m_Type == QVTYPE_PASSCARD);
        if (!IsModeInRange(name.m_Mode)) {
            ZOTASSERT(IsModeInRange(name.m_Mode));
            continue;
        }
        // Pinned items are already at the front, so their counters are passed over, as are counts
        // of zero or less.
        if (favorites.GetIndex(name) >= 0 || value.m_nInt <= 0 || seen.Lookup(name))
            continue;
        // Marked before the lookup, so a name whose item is gone is not looked up a second time.
        seen.SetAt(name, true);
        CPopularitySortData data;
        if (!LookupObject(name, data.m_name))
            continue;
        data.m_nCount = value.m_nInt;
        // The index advances for accepted items only and serves the comparator as the tie-breaker.
        data.m_nIndex = index++;
        counted.push_back(data);
    }
    std::sort(counted.begin(), counted.end(), _MPUPopularityComparator);
    for (const CPopularitySortData& data : counted)
        list.AddTail(data.m_name);
    return list.GetCount();
}

namespace {

/** Drops query items and items of another kind (bookmarks stay when they are
 *  listed with logins). */
void FilterByKind(CQvObjectNameList& list, int32_t kind, bool bookmarksWithLogins)
{
    // GetNext moves pos on before the removal, so the walk never continues from a removed node.
    // The name is a reference into that node and is not used after RemoveAt.
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const POSITION current = pos;
        const CQvObjectName& name = list.GetNext(pos);
        const int32_t itemKind = QvGetMenuItemTypeByObjectName(name);
        const bool query = name.m_Type == QVTYPE_PASSCARD && name.m_Mode == QV_OBJ_MODE_QUERY;
        const bool keepBookmark = bookmarksWithLogins && itemKind == eMenuItemsBookmarks;
        if (query || (itemKind != kind && !keepBookmark))
            list.RemoveAt(current);
    }
}

void CutTo(CQvObjectNameList& list, int max)
{
    // Removes from the tail, so the front entries survive: five items with max 3 lose the last
    // two. Zero or a negative max empties the list.
    const size_t limit = max > 0 ? size_t(max) : 0;
    while (list.GetCount() > limit)
        list.RemoveTailNoReturn();
}

} // namespace

void CQvSettingsRecentItems::GetMruAndPopularListsForPresentation(CQvObjectNameList& recent,
                                                                   CQvObjectNameList& popular,
                                                                   CQvFavoritesArray& favorites, int32_t kind,
                                                                   bool bookmarksWithLogins, int recentMax,
                                                                   int popularMax)
{
    const int32_t type = QvGetObjectTypeByMenuItemType(kind);
    // Bookmarks can join the list only when logins were asked for; for other kinds the flag has no
    // effect.
    const bool withBookmarks = bookmarksWithLogins && kind == eMenuItemsPasscards;
    recent.RemoveAll();
    if (recentMax > 0) {
        // The limit applies here, before the kind filter, so recent may end up with fewer than
        // recentMax entries. With a limit of 5 and two bookmarks among the five, a list of logins
        // alone has 3.
        GetMRUList(recent, type, size_t(recentMax));
        FilterByKind(recent, kind, withBookmarks);
    }
    popular.RemoveAll();
    if (popularMax > 0) {
        // The popular list is fetched whole and cut last, so pinned items, being in front, outlast
        // the counted ones. favorites is filled only on this path and only for logins; otherwise
        // it keeps what the caller passed in.
        GetPopularList(popular, favorites, type);
        FilterByKind(popular, kind, withBookmarks);
    }
    CutTo(recent, recentMax);
    CutTo(popular, popularMax);
}

bool CQvSettingsRecentItems::GetTopMRUObject(int32_t type, int32_t mode, CQvObjectName& name)
{
    // Held until the return, because the last statement still reads m_usageInfo.
    CQvDoubleLock lock("GetTopMRUObject", g_csLocalDataAccess, g_SharedDataMutex);
    CStringW errText;
    if (!lock.IsLocked() || !LoadUsageInfo(false, errText))
        return false;
    CZotKeyValueTreePath path;
    GetUsageInfoPath(path, eUsageInfoMRU, type, mode, CStringW());
    return GetLastObjectUsageInfo(m_usageInfo, path, name);
}

// ---- the favourites record ------------------------------------------------------------------

bool CQvSettingsRecentItems::DoesStartPageFavoritesRecordExist(const CQvUsageInfoStorage& store)
{
    CZotKeyValueTreePath path;
    GetUsageInfoPath_Favorites(path);
    CQvUsageInfoRecord record;
    return store.GetRecord(path, record);
}

// Replaces favorites with the content of the record. False means that the record is missing, is
// not text or is JSON other than an array; AddToStartPageFavorites then leaves the store
// unchanged.
bool CQvSettingsRecentItems::LoadStartPageFavorites(const CQvUsageInfoStorage& store, CQvFavoritesArray& favorites)
{
    favorites.RemoveAll();
    CZotKeyValueTreePath path;
    GetUsageInfoPath_Favorites(path);
    CQvUsageInfoRecord record;
    if (!store.GetRecord(path, record))
        return false;
    const CVariant& value = record.m_value.m_variant;
    const bool isText = value.m_nType == CZotKeyValueTree::eTypeText ||
                        value.m_nType == CZotKeyValueTree::eTypeTextNoCase;
    if (!isText) {
        ZOTASSERT(isText);
        return false;
    }
    ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
    ZotTermErr err;
    CStringW errText;
    // Text that does not parse counts as an existing but empty list, so a later add writes a fresh
    // record over it.
    if (!JSONParse(value.m_sText, root, err, errText) || !root)
        return true;
    const ZOT::CAutoPtrList<CJSONDocument::CValue>* elements = nullptr;
    if (!root->IsArray() || !root->GetArray(elements) || !elements)
        return false;
    for (POSITION pos = elements->GetHeadPosition(); pos;) {
        const CJSONDocument::CValue* element = elements->GetNext(pos);
        if (!element)
            continue;
        CQvObjectName name;
        int number = 0;
        // An absent type or mode falls back to an ordinary login, so an element holding just a
        // name is still usable.
        name.m_Type = element->GetInt(u"m_Type", number) ? number : QVTYPE_PASSCARD;
        name.m_Mode = element->GetInt(u"m_Mode", number) ? number : QV_OBJ_MODE_DEF;
        const bool haveName = element->GetStr(u"m_sName", name.m_sName);
        ZOTASSERT(haveName);
        // The record keeps paths with backslashes, names in memory use slashes.
        // FormatStartPageFavorites does the reverse; both must change together or GetIndex would
        // miss stored names.
        name.m_sName.Replace(u'\\', u'/');
        favorites.Add(name);
    }
    return true;
}

// Writes the array that LoadStartPageFavorites reads, with the fields of each object in a fixed
// order: type, mode, name.
CStringW CQvSettingsRecentItems::FormatStartPageFavorites(const CQvFavoritesArray& favorites)
{
    CStringW text(u"[");
    int lineStart = 0;
    // A line feed follows a separating comma once the line has reached 128
    // characters, so that a long list stays readable in a text view.
    auto separator = [&text, &lineStart]() {
        // The comma counts towards the 128 characters. It is called only between objects and
        // between fields, where JSON allows white space, so a line feed never lands inside a name.
        text += u",";
        if (text.GetLength() - lineStart >= 128) {
            text += u"\n";
            lineStart = text.GetLength();
        }
    };
    for (size_t i = 0; i < favorites.GetCount(); ++i) {
        if (i > 0)
            separator();
        const CQvObjectName& name = favorites[i];
        CStringW path = name.m_sName;
        // Converted before the escaping below, so that the new backslashes pass through
        // JSONEscapeStr as well.
        path.Replace(u'/', u'\\');
        CStringW number;
        number.Format(u"{\"m_Type\":%d", int(name.m_Type));
        text += number;
        separator();
        number.Format(u"\"m_Mode\":%d", int(name.m_Mode));
        text += number;
        separator();
        text += u"\"m_sName\":\"";
        text += JSONEscapeStr(path);
        text += u"\"}";
    }
    text += u"]";
    return text;
}

// Drops the old record and adds the new one, in memory only; the caller holds the locks and stores
// the history afterwards. An empty array still leaves a record, "[]", which counts as existing.
void CQvSettingsRecentItems::SetStartPageFavorites(CQvUsageInfoStorage& store, const CQvFavoritesArray& favorites)
{
    CZotKeyValueTreePath path;
    GetUsageInfoPath_Favorites(path);
    store.RemovePath(path);
    const CVariant text(FormatStartPageFavorites(favorites), true);
    store.AddRecord(path, CZotKeyValueTree::CValue(0, text));
}

bool CQvSettingsRecentItems::AddToStartPageFavorites(CQvUsageInfoStorage& store, const CQvObjectName& name)
{
    CQvFavoritesArray favorites;
    // False covers both an unusable record and a name already pinned. In either case nothing was
    // changed, and the caller skips the store.
    if (!LoadStartPageFavorites(store, favorites) || favorites.GetIndex(name) >= 0)
        return false;
    favorites.Add(name);
    SetStartPageFavorites(store, favorites);
    return true;
}

bool CQvSettingsRecentItems::DeleteFromStartPageFavorites(CQvUsageInfoStorage& store, const CQvObjectName& name)
{
    CQvFavoritesArray favorites;
    if (!LoadStartPageFavorites(store, favorites))
        return false;
    // The position is looked up in the list just loaded, not taken from the cache, whose positions
    // can differ because it leaves out items that were not found.
    const int index = favorites.GetIndex(name);
    if (index < 0)
        return false;
    favorites.RemoveAt(size_t(index));
    SetStartPageFavorites(store, favorites);
    return true;
}

void CQvSettingsRecentItems::GetStartPageFavoritesFromOldVersion(CQvFavoritesArray& favorites)
{
    std::vector<CMostPopularSortData> marked;
    const CQvObjectNameArray logins = GetStartPagePasscards();
    for (size_t i = 0; i < logins.GetCount(); ++i) {
        int mark = 0;
        if (!GetPasscardMostPopularMark(logins[i], mark))
            continue;
        // Only the low byte counts, read as signed: 0x1FF gives -1, 0x100 gives 0 and is dropped.
        // Negative marks therefore sort ahead of positive ones.
        mark = int(int8_t(uint8_t(mark & 0xFF)));
        if (mark != 0)
            marked.push_back(CMostPopularSortData{mark, logins[i]});
    }
    std::sort(marked.begin(), marked.end(), CMostPopularComparator);
    favorites.RemoveAll();
    for (const CMostPopularSortData& data : marked)
        favorites.Add(data.m_name);
}

// Needs the history loaded and both locks held. It writes the record even when no item carries a
// mark, so its existence stops a later call from migrating again. The change stays in memory until
// the caller stores it.
void CQvSettingsRecentItems::MigrateFavoritesIfMissing()
{
    if (DoesStartPageFavoritesRecordExist(m_usageInfo))
        return;
    CQvFavoritesArray favorites;
    GetStartPageFavoritesFromOldVersion(favorites);
    SetStartPageFavorites(m_usageInfo, favorites);
}

void CQvSettingsRecentItems::EnsureFavoritesCache()
{
    // An empty cache means not yet loaded. A list that really is empty is therefore read again on
    // each call.
    if (!m_favoritesCache.IsEmpty())
        return;
    CQvDoubleLock lock("GetStartPageFavorites", g_csLocalDataAccess, g_SharedDataMutex);
    CStringW errText;
    if (!lock.IsLocked() || !LoadUsageInfo(false, errText))
        return;
    if (DoesStartPageFavoritesRecordExist(m_usageInfo)) {
        CQvFavoritesArray stored;
        LoadStartPageFavorites(m_usageInfo, stored);
        // Pins whose item cannot be found are left out of the cache, but their entries stay in the
        // stored record.
        CQvObjectName found;
        for (size_t i = 0; i < stored.GetCount(); ++i)
            if (LookupObject(stored[i], found))
                m_favoritesCache.Add(stored[i]);
        return;
    }
    MigrateFavoritesIfMissing();
    // Reads the list back from the record just written, so the cache passes through the same
    // conversion as on a later load.
    LoadStartPageFavorites(m_usageInfo, m_favoritesCache);
    StoreUsageInfo(errText);
}

CQvFavoritesArray CQvSettingsRecentItems::GetStartPageFavorites()
{
    CLocalLock local("GetStartPageFavorites");
    EnsureFavoritesCache();
    // The copy for the caller is made before the local lock is released, so later cache changes do
    // not reach it.
    return m_favoritesCache;
}

// Gives the position in the cache, or -1 when the item is not pinned. The result is true either
// way, so callers must test index.
bool CQvSettingsRecentItems::GetPasscardMostPopular(const CQvObjectName& name, int& index)
{
    CLocalLock local("GetPasscardMostPopular");
    EnsureFavoritesCache();
    index = m_favoritesCache.GetIndex(name);
    return true;
}

bool CQvSettingsRecentItems::AddPasscardMostPopular(const CQvObjectName& name)
{
    // The same lock as every other writer of the history: with the
    // process-wide lock alone another program could store its own change
    // between our load and our store, and one of the two would be lost.
    CQvDoubleLock lock("AddPasscardMostPopular", g_csLocalDataAccess, g_SharedDataMutex);
    CStringW errText;
    if (!lock.IsLocked() || !LoadUsageInfo(false, errText))
        return false;
    // A history without the favourites record takes over the older marks
    // first; otherwise the pin would find no list to add to and be lost.
    MigrateFavoritesIfMissing();
    if (AddToStartPageFavorites(m_usageInfo, name)) {
        // The cache is dropped as soon as the record in memory changes; the next reader rebuilds
        // it from there.
        ResetStartPageCache();
        StoreUsageInfo(errText);
    }
    return true;
}

bool CQvSettingsRecentItems::ResetPasscardMostPopular(const CQvObjectName& name)
{
    CQvDoubleLock lock("ResetPasscardMostPopular", g_csLocalDataAccess, g_SharedDataMutex);
    CStringW errText;
    if (!lock.IsLocked() || !LoadUsageInfo(false, errText))
        return false;
    if (DeleteFromStartPageFavorites(m_usageInfo, name)) {
        ResetStartPageCache();
        StoreUsageInfo(errText);
    }
    // Also true when the name was not pinned; false is kept for a failed lock or load.
    return true;
}

bool CQvSettingsRecentItems::SetAndStoreStartPageFavorites(const CQvFavoritesArray& favorites)
{
    CQvDoubleLock lock("SetAndStoreStartPageFavorites", g_csLocalDataAccess, g_SharedDataMutex);
    // Declared after the lock and so destroyed before it: the end of the sync scope runs with both
    // locks still held.
    CQvAutoSyncRemoteStorage scope(m_syncState, QV_SYNC_LEVEL_1);
    CStringW errText;
    if (!lock.IsLocked() || !LoadUsageInfo(false, errText))
        return false;
    ResetStartPageCache();
    SetStartPageFavorites(m_usageInfo, favorites);
    return !StoreUsageInfoAndSync(errText);
}

void CQvSettingsRecentItems::ResetStartPageFavorites()
{
    CQvDoubleLock lock("ResetStartPageFavorites", g_csLocalDataAccess, g_SharedDataMutex);
    m_favoritesCache.RemoveAll();
    CStringW errText;
    if (!lock.IsLocked() || !LoadUsageInfo(false, errText))
        return;
    // Stores an empty list rather than removing the record. With no record, the next load would
    // migrate the old marks and bring the pins back.
    SetStartPageFavorites(m_usageInfo, CQvFavoritesArray());
    StoreUsageInfo(errText);
}

// Empties both caches, and each is filled again at its next use. Callers that already hold the
// local lock take it a second time here.
void CQvSettingsRecentItems::ResetStartPageCache()
{
    CLocalLock local("ResetStartPageCache");
    m_favoritesCache.RemoveAll();
    m_startPagePasscards.RemoveAll();
}

// ---- start page ---------------------------------------------------------------------------------

void CQvSettingsRecentItems::LoadList(int32_t type, int32_t mode, CQvObjectNameArray& names)
{
    CLocalLock local("LoadList");
    LoadObjectList(type, mode, names);
}

CQvObjectNameArray CQvSettingsRecentItems::GetStartPagePasscards()
{
    CLocalLock local("GetStartPagePasscards");
    if (m_startPagePasscards.IsEmpty()) {
        CQvObjectNameArray all;
        LoadList(QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL, all);
        std::vector<CQvObjectName> kept;
        // Keeps plain logins and bookmarks; other modes, queries among them, never reach the start
        // page or the migration of old marks.
        for (size_t i = 0; i < all.GetCount(); ++i)
            if (all[i].m_Mode == QV_OBJ_MODE_DEF || all[i].m_Mode == QV_OBJ_MODE_BOOKMARK)
                kept.push_back(all[i]);
        std::stable_sort(kept.begin(), kept.end(), StartPageItemComparator);
        for (const CQvObjectName& name : kept)
            m_startPagePasscards.Add(name);
    }
    return m_startPagePasscards;
}

// Appends the half-open range from..to to list without clearing it. A negative from means 0, and a
// to of zero or less, or past the end, means the end: with 10 logins, 8 to 20 gives items 8 and 9.
// total is set even when the range is empty and the result is false.
bool CQvSettingsRecentItems::GetPasscardsForStartPage(int from, int to, CQvObjectNameList& list, int& total)
{
    const CQvObjectNameArray logins = GetStartPagePasscards();
    total = int(logins.GetCount());
    const int start = from < 0 ? 0 : from;
    const int end = (to <= 0 || to > total) ? total : to;
    if (start >= total || start >= end)
        return false;
    for (int i = start; i < end; ++i)
        list.AddTail(logins[size_t(i)]);
    return true;
}

// ---- the pin toggle ----------------------------------------------------------------------------

void QvCmdMostPopularPasscard(CQvSettingsRecentItems& settings, const CQvObjectName& name, void* /*window*/)
{
    if (name.m_sName.IsEmpty() || name.m_Type != QVTYPE_PASSCARD)
        return;
    CQvAutoSyncRemoteStorage scope(settings.GetSyncState(), QV_SYNC_LEVEL_1);
    // Stays at -1 for an unpinned item, which selects the branch that pins it; 0 is a valid
    // position and means pinned.
    int index = -1;
    settings.GetPasscardMostPopular(name, index);
    if (index < 0) {
        settings.AddPasscardMostPopular(name);
    } else {
        // The use counter goes too, so that the item does not come straight
        // back among the most used ones.
        settings.ResetPasscardMostPopular(name);
        settings.ClearObjectUsageCounter(name);
    }
    // Runs after both branches, still inside the sync scope opened above.
    settings.SetKelvanorTimeStampAndSync();
}
