#include "QvObjectLists.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zot-filefind.h"
#include "zot-path.h"
#include "zot-time.h"
#include "zot-trace.h"

namespace {

constexpr int32_t kTypeIdentity = QVTYPE_IDENTITY;
constexpr int32_t kTypePasscard = QVTYPE_PASSCARD;
constexpr int32_t kTypeSafenote = QVTYPE_SAFENOTE;
constexpr int32_t kTypeFolder = QVTYPE_FOLDER;
constexpr int32_t kModeDefault = QV_OBJ_MODE_DEF;
constexpr int32_t kModeQuery = QV_OBJ_MODE_QUERY;
// The bins the name maps start with.
constexpr uint32_t kNameBins = 1627;

// The synchronisation engine's own folders inside the data folder.
bool IsSyncFolder(const CStringW& name)
{
    static const char16_t* const names[] = {u"_syncapp", u"_sync.app", u"_xwdata_", u"_xwdata_mirrors_"};
    for (const char16_t* n : names)
        if (name.CompareNoCase(n) == 0)
            return true;
    return false;
}

// Equal as written: a rescan that finds the same names in another case, or
// the same names equal without case in another order, builds the lists anew.
bool SameAsWritten(const CQvObjectName& a, const CQvObjectName& b)
{
    return a.m_Type == b.m_Type && a.m_Mode == b.m_Mode && a.m_sName.GetLength() == b.m_sName.GetLength() &&
           (a.m_sName.GetString() == b.m_sName.GetString() ||
            std::char_traits<char16_t>::compare(a.m_sName.GetString(), b.m_sName.GetString(),
                                                size_t(a.m_sName.GetLength())) == 0);
}

/**
 * The order in which InsertItemToSortedList would leave found if its entries
 * were inserted one by one in this order: ascending without case, equal
 * names in the order found. Inserting one by one walks the list for each
 * entry, quadratic in a folder of thousands of items listed in the
 * directory's own order; so the entries are sorted once instead.
 *
 * Each name is folded to lower case once, into one buffer, and indices are
 * sorted by that key: comparing folded units one by one gives the sign that
 * the case-ignoring comparison gives, while the sort then neither folds each
 * name again at every comparison nor copies the names around.
 */
class CFolderOrder
{
public:
    void Sort(const std::vector<CQvObjectLists::CQvObjectNameAndAttrs>& found, std::vector<uint32_t>& order)
    {
        m_folded.clear();
        m_keys.clear();
        m_keys.reserve(found.size());
        for (size_t i = 0; i < found.size(); ++i) {
            const CQvObjectName& name = found[i].m_name;
            const uint32_t mode = static_cast<uint32_t>(name.m_Mode);
            const char16_t* text = name.m_sName.GetString();
            const size_t at = m_folded.size();
            // The case-ignoring comparison ends at the first NUL.
            for (const char16_t* p = text; *p; ++p)
                m_folded.push_back(WCharToLower(*p));
            m_keys.push_back({uint32_t(at), uint32_t(m_folded.size() - at), uint32_t(i), uint16_t((mode >> 8) & 0xFF),
                              uint16_t(mode & 0xFF)});
        }
        const char16_t* folded = m_folded.data();
        std::stable_sort(m_keys.begin(), m_keys.end(), [folded](const Key& a, const Key& b) {
            if (a.nameClass != b.nameClass)
                return a.nameClass < b.nameClass;
            const int byName = std::u16string_view(folded + a.at, a.length)
                                   .compare(std::u16string_view(folded + b.at, b.length));
            if (byName != 0)
                return byName < 0;
            return a.low < b.low;
        });
        order.clear();
        order.reserve(m_keys.size());
        for (const Key& key : m_keys)
            order.push_back(key.index);
    }

private:
    struct Key
    {
        uint32_t at;
        uint32_t length;
        uint32_t index;
        uint16_t nameClass;
        uint16_t low;
    };
    std::u16string m_folded;
    std::vector<Key> m_keys;
};

/**
 * Makes names grow by at least more elements at once while it lives. The
 * library's arrays otherwise grow by at most 1,024 elements at a time, so
 * the names of a folder of many thousand items added one by one would copy
 * the array over and over.
 */
class CRoomFor
{
public:
    CRoomFor(ZOT::CZotArray<CQvObjectName>& names, size_t more) : m_names(names)
    {
        m_names.SetCount(m_names.GetCount(), int(std::min<size_t>(more, INT32_MAX)));
    }
    ~CRoomFor() { m_names.SetCount(m_names.GetCount(), 0); }
    CRoomFor(const CRoomFor&) = delete;
    CRoomFor& operator=(const CRoomFor&) = delete;

private:
    ZOT::CZotArray<CQvObjectName>& m_names;
};

} // namespace

struct CQvObjectLists::CPlanned
{
    CQvObjectName name;
    CQvObjectAttributes attrs;
    // The index of its folder's key in the scan's folder keys.
    uint32_t folder = 0;
};

/** What a scan reuses from one folder to the next and from one scan to the
 *  next: the entries found in a folder before they are sorted, and the
 *  sorting's own buffers; and the entries the scan found, in the order they
 *  are listed, with the places their attributes were kept in. */
struct CQvObjectLists::CListing
{
    std::vector<CQvObjectNameAndAttrs> listed;
    std::vector<uint32_t> order;
};

struct CQvObjectLists::CScanScratch
{
    std::vector<CQvObjectNameAndAttrs> identities, logins, safenotes;
    CFolderOrder sorter;

    // Each folder's entries of one kind as the last scan listed them, with
    // the order they sorted into, by the place of that sort in the scan. The
    // order depends on the names alone, so a folder listed again with the
    // same names in the same order takes it without sorting: a rescan stays
    // linear in the folder's size. A deque, so that a folder's listing stays
    // where it is while its sub-folders add theirs.
    std::deque<CListing> listings;
    size_t nextListing = 0;

    // This scan's entries, each with the index of its folder's key.
    std::vector<CPlanned> plan;
    std::vector<CQvObjectName> folderKeys;
    // The last applied scan's, and where each entry's attributes are kept.
    std::vector<CPlanned> kept;
    std::vector<CQvObjectName> keptFolderKeys;
    std::vector<CQvObjectAttributes*> keptAttrs;
    // False once the lists were changed other than by a scan.
    bool keptValid = false;
};

CQvObjectLists::CQvObjectLists()
    : m_mapBackLinks(kNameBins), m_mapAttributes(kNameBins), m_pScratch(std::make_unique<CScanScratch>())
{
    const int32_t types[] = {kTypeFolder, kTypePasscard, kTypeIdentity, kTypeSafenote};
    for (int32_t type : types)
        m_mapFolderIndex[type].InitHashTable(2048, false);
}

CQvObjectLists::~CQvObjectLists() = default;

CQvObjectName CQvObjectLists::FolderKey(const CStringW& relativePath)
{
    CQvObjectName key;
    key.m_sName = relativePath;
    key.m_Type = kTypeFolder;
    key.m_Mode = kModeDefault;
    return key;
}

bool CQvObjectLists::ModePasses(int32_t mode, int32_t filter)
{
    switch (filter) {
    case kFilterAll:
        return true;
    case kFilterAllButQuery:
        return mode != kModeQuery;
    default:
        return mode == filter;
    }
}

bool CQvObjectLists::IsHidden(const CQvObjectName& name) const
{
    return !m_setHidden.IsEmpty() && m_setHidden.Lookup(name) != nullptr;
}

void CQvObjectLists::UpdateLists(const CStringW& dataFolder, bool listIdentities, bool listSafenotes,
                                 bool listLogins, const CQvObjectNameSet& hidden)
{
    if (m_nDepthRecursion != 0)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_nDepthRecursion==0", m_nDepthRecursion);

    bool sameHidden = hidden.GetCount() == m_setHidden.GetCount();
    for (POSITION pos = hidden.GetStartPosition(); sameHidden && pos;)
        sameHidden = m_setHidden.Lookup(hidden.GetNextKey(pos)) != nullptr;
    if (!sameHidden || dataFolder != m_sDataFolder)
        ++m_nChanges;
    m_sDataFolder = dataFolder;
    m_setHidden.RemoveAll();
    for (POSITION pos = hidden.GetStartPosition(); pos;)
        m_setHidden[hidden.GetNextKey(pos)] = true;
    CScanScratch& scratch = *m_pScratch;
    scratch.plan.clear();
    scratch.folderKeys.clear();
    scratch.nextListing = 0;
    CStringW root = dataFolder;
    XwRemoveTailSlash(root);
    if (!root.IsEmpty())
        GetFolderFileList(root, root.GetLength(), listIdentities, listSafenotes, listLogins);

    if (m_nDepthRecursion != 0) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_nDepthRecursion==0", m_nDepthRecursion);
        m_nDepthRecursion = 0;
    }
    // Folders gone since the last scan take their listings with them.
    scratch.listings.resize(scratch.nextListing);

    m_nIdentityCount = 0;
    m_nLoginCount = 0;
    for (const CPlanned& entry : scratch.plan) {
        if (entry.name.m_Mode != kModeDefault)
            continue;
        if (entry.name.m_Type == kTypeIdentity)
            ++m_nIdentityCount;
        else if (entry.name.m_Type == kTypePasscard)
            ++m_nLoginCount;
    }
    if (!KeepLastScan())
        ApplyPlan();
}

bool CQvObjectLists::KeepLastScan()
{
    // A rescan usually finds exactly what the last one found. Then the
    // lists, their order and the name maps' keys are what building them
    // again would give, and only the attributes are new: writing them in
    // the scan's order leaves each name the last one found, as inserting does.
    CScanScratch& scratch = *m_pScratch;
    if (!scratch.keptValid || scratch.plan.size() != scratch.kept.size() ||
        scratch.folderKeys.size() != scratch.keptFolderKeys.size())
        return false;
    for (size_t i = 0; i < scratch.folderKeys.size(); ++i)
        if (!SameAsWritten(scratch.folderKeys[i], scratch.keptFolderKeys[i]))
            return false;
    for (size_t i = 0; i < scratch.plan.size(); ++i) {
        const CPlanned& now = scratch.plan[i];
        const CPlanned& before = scratch.kept[i];
        if (now.folder != before.folder || !SameAsWritten(now.name, before.name))
            return false;
    }
    bool sameAttrs = true;
    for (size_t i = 0; i < scratch.plan.size(); ++i) {
        CQvObjectAttributes& attrs = *scratch.keptAttrs[i];
        if (attrs != scratch.plan[i].attrs) {
            attrs = scratch.plan[i].attrs;
            sameAttrs = false;
        }
    }
    if (!sameAttrs)
        ++m_nChanges;
    return true;
}

void CQvObjectLists::ApplyPlan()
{
    CScanScratch& scratch = *m_pScratch;
    scratch.keptValid = false;
    ++m_nChanges;
    m_lsItems.RemoveAll();
    for (POSITION pos = m_mapTypeIndex.GetStartPosition(); pos;)
        m_mapTypeIndex.GetNext(pos)->m_value.RemoveAll();
    for (POSITION pos = m_mapFolderIndex.GetStartPosition(); pos;)
        m_mapFolderIndex.GetNext(pos)->m_value.RemoveAll();
    // The name maps keep their bins across RemoveAll but grow only at 2.25
    // entries a bin; sized for this scan's entries, the lookups of every
    // login that follow a rescan walk chains of about one node.
    const size_t entries = scratch.plan.size();
    m_mapBackLinks.RemoveAll();
    m_mapAttributes.RemoveAll();
    if (entries > 0) {
        m_mapBackLinks.InitHashTable(std::max(m_mapBackLinks.PickSize(entries), kNameBins), false);
        m_mapAttributes.InitHashTable(std::max(m_mapAttributes.PickSize(entries), kNameBins), false);
    }

    scratch.keptAttrs.clear();
    scratch.keptAttrs.reserve(entries);
    // Map values stay where they are when their maps grow.
    CPositionList* typeList = nullptr;
    CPositionList* folderList = nullptr;
    int32_t listType = 0;
    uint32_t listFolder = 0;
    for (const CPlanned& entry : scratch.plan) {
        if (!typeList || entry.name.m_Type != listType || entry.folder != listFolder) {
            listType = entry.name.m_Type;
            listFolder = entry.folder;
            typeList = &m_mapTypeIndex[listType];
            folderList = &m_mapFolderIndex[listType][scratch.folderKeys[listFolder]];
        }
        scratch.keptAttrs.push_back(&AddEntry(entry.name, entry.attrs, *typeList, *folderList));
    }
    scratch.kept.swap(scratch.plan);
    scratch.keptFolderKeys.swap(scratch.folderKeys);
    scratch.keptValid = true;
}

void CQvObjectLists::InsertItemToSortedList(CSortedList& list, const CQvObjectNameAndAttrs& item)
{
    POSITION pos = list.GetTailPosition();
    while (pos) {
        POSITION here = pos;
        const CQvObjectNameAndAttrs& current = list.GetPrev(pos);
        if (item.m_name.CompareName(current.m_name, false) >= 0) {
            list.InsertAfter(here, item);
            return;
        }
    }
    list.AddHead(item);
}

void CQvObjectLists::GetFolderFileList(const CStringW& folder, int rootLength, bool listIdentities,
                                       bool listSafenotes, bool listLogins)
{
    if (m_nDepthRecursion > kMaxDepth)
        return;
    ++m_nDepthRecursion;

    // The item vectors are taken in full before the sub-folders are read,
    // so one set serves every depth; the sub-folders are this call's own.
    CScanScratch& scratch = *m_pScratch;
    scratch.identities.clear();
    scratch.logins.clear();
    scratch.safenotes.clear();
    std::vector<CQvObjectNameAndAttrs> foundFolders;
    CZotFileFindPosix finder;
    if (finder.AllInFolder(folder.GetString())) {
        bool more;
        do {
            more = finder.FindNextFile();
            if (finder.IsHidden() || finder.IsDots())
                continue;
            const CStringW fileName = finder.GetFileName();
            if (finder.IsDirectory()) {
                if (finder.IsLink() || IsSyncFolder(fileName))
                    continue;
                CQvObjectNameAndAttrs sub;
                sub.m_name = FolderKey(fileName);
                foundFolders.push_back(sub);
                continue;
            }
            CQvObjectNameAndAttrs item;
            if (!CQvObjectLists::ParseFilePath(fileName, CStringW(), item.m_name, nullptr))
                continue;
            CTime time;
            if (finder.GetCreationTime(time))
                item.m_attrs.m_nCreationTime = time.GetTime();
            else
                ZotAssertFailedLine(__FILE__, __LINE__, 0, u"finder.GetCreationTime(ftCreation)", 0);
            if (finder.GetLastWriteTime(time))
                item.m_attrs.m_nLastWriteTime = time.GetTime();
            else
                ZotAssertFailedLine(__FILE__, __LINE__, 0, u"finder.GetLastWriteTime(ftLastWrite)", 0);
            const int64_t length = finder.GetLength();
            item.m_attrs.m_nLength = length < 0 ? 0 : length;
            switch (item.m_name.m_Type) {
            case kTypeIdentity:
                if (listIdentities)
                    scratch.identities.push_back(std::move(item));
                break;
            case kTypePasscard:
                if (listLogins)
                    scratch.logins.push_back(std::move(item));
                break;
            case kTypeSafenote:
                if (listSafenotes)
                    scratch.safenotes.push_back(std::move(item));
                break;
            default:
                break;
            }
        } while (more);
    }
    finder.Close();

    CStringW relative = folder.Mid(rootLength);
    if (!relative.IsEmpty() && relative[0] == '/')
        relative = relative.Mid(1);
    const uint32_t folderKey = uint32_t(scratch.folderKeys.size());
    scratch.folderKeys.push_back(FolderKey(relative));

    AddObjectList(kTypeIdentity, scratch.identities, relative, folderKey);
    AddObjectList(kTypePasscard, scratch.logins, relative, folderKey);
    AddObjectList(kTypeSafenote, scratch.safenotes, relative, folderKey);
    scratch.identities.clear();
    scratch.logins.clear();
    scratch.safenotes.clear();

    const CListing& subFolders = SortListing(foundFolders);
    for (uint32_t index : subFolders.order) {
        const CQvObjectNameAndAttrs& sub = subFolders.listed[index];
        CQvObjectName name = sub.m_name;
        if (!relative.IsEmpty())
            name.m_sName = relative + u"/" + sub.m_name.m_sName;
        scratch.plan.push_back({std::move(name), CQvObjectAttributes(), folderKey});
        GetFolderFileList(folder + u"/" + sub.m_name.m_sName, rootLength, listIdentities, listSafenotes,
                          listLogins);
    }

    --m_nDepthRecursion;
}

CQvObjectAttributes& CQvObjectLists::AddEntry(const CQvObjectName& name, const CQvObjectAttributes& attrs,
                                              CPositionList& typeList, CPositionList& folderList)
{
    CItemBackLinks links;
    links.m_posItem = m_lsItems.AddTail(name);
    links.m_posType = typeList.AddTail(links.m_posItem);
    links.m_posFolder = folderList.AddTail(links.m_posItem);
    m_mapBackLinks[name] = links;
    CQvObjectAttributes& kept = m_mapAttributes[name];
    kept = attrs;
    return kept;
}

const CQvObjectLists::CListing& CQvObjectLists::SortListing(std::vector<CQvObjectNameAndAttrs>& found)
{
    CScanScratch& scratch = *m_pScratch;
    if (scratch.nextListing == scratch.listings.size())
        scratch.listings.emplace_back();
    CListing& listing = scratch.listings[scratch.nextListing++];
    bool same = listing.listed.size() == found.size();
    for (size_t i = 0; same && i < found.size(); ++i)
        same = SameAsWritten(found[i].m_name, listing.listed[i].m_name);
    if (same) {
        // The names kept are the ones the lists hold already, so the scan's
        // entries share their text with them, and the texts just read go
        // at once instead of the kept ones: the rescan's comparison and
        // freeing stay within what it has just touched.
        for (size_t i = 0; i < found.size(); ++i)
            listing.listed[i].m_attrs = found[i].m_attrs;
        return listing;
    }
    scratch.sorter.Sort(found, listing.order);
    listing.listed.swap(found);
    return listing;
}

void CQvObjectLists::AddObjectList(int32_t type, std::vector<CQvObjectNameAndAttrs>& found,
                                   const CStringW& folderPath, uint32_t folderKey)
{
    if (found.empty())
        return;
    const CListing& listing = SortListing(found);
    std::vector<CPlanned>& plan = m_pScratch->plan;
    for (uint32_t index : listing.order) {
        const CQvObjectNameAndAttrs& item = listing.listed[index];
        CQvObjectName name = item.m_name;
        name.m_Type = type;
        if (!folderPath.IsEmpty())
            name.m_sName = folderPath + u"/" + item.m_name.m_sName;
        plan.push_back({std::move(name), item.m_attrs, folderKey});
    }
}

void CQvObjectLists::LoadObjectList(int32_t type, int32_t modeFilter, ZOT::CZotArray<CQvObjectName>* names,
                                    CQvObjectNameSet* set) const
{
    if (names)
        names->RemoveAll();
    const auto* typeList = m_mapTypeIndex.Lookup(type);
    if (!typeList)
        return;
    ZOT::CZotArray<CQvObjectName> none;
    const CRoomFor room(names ? *names : none, typeList->m_value.GetCount());
    for (POSITION pos = typeList->m_value.GetHeadPosition(); pos;) {
        const CQvObjectName& name = m_lsItems.GetAt(typeList->m_value.GetNext(pos));
        const bool passes =
            modeFilter == kFilterBelowBlocked ? name.m_Mode < kFilterBelowBlocked : ModePasses(name.m_Mode, modeFilter);
        if (!passes || IsHidden(name))
            continue;
        if (names)
            names->Add(name);
        if (set)
            (*set)[name] = true;
    }
}

const CQvObjectLists::CPositionList* CQvObjectLists::FindFolderList(int32_t type,
                                                                    const CQvObjectName& folderKey) const
{
    const auto* folders = m_mapFolderIndex.Lookup(type);
    if (!folders)
        return nullptr;
    const auto* list = folders->m_value.Lookup(folderKey);
    return list ? &list->m_value : nullptr;
}

bool CQvObjectLists::IsEmptyFolder(const CStringW& folder, bool folders, bool logins, bool identities,
                                   bool safenotes) const
{
    if (folder.IsEmpty()) {
        for (int32_t type : {int32_t(kTypeFolder), int32_t(QVTYPE_IDENTITY), int32_t(QVTYPE_PASSCARD),
                             int32_t(QVTYPE_SAFENOTE)}) {
            const auto* pair = m_mapTypeIndex.Lookup(type);
            if (pair && !pair->m_value.IsEmpty())
                return false;
        }
    }
    const CQvObjectName key = FolderKey(folder);
    const struct { bool asked; int32_t type; } kinds[] = {{folders, kTypeFolder},
                                                          {identities, QVTYPE_IDENTITY},
                                                          {logins, QVTYPE_PASSCARD},
                                                          {safenotes, QVTYPE_SAFENOTE}};
    for (const auto& kind : kinds) {
        if (!kind.asked)
            continue;
        const CPositionList* list = FindFolderList(kind.type, key);
        if (list && !list->IsEmpty())
            return false;
    }
    return true;
}

void CQvObjectLists::GetFirstLevelItemList(const CStringW& folder, int32_t type, int32_t modeFilter,
                                           ZOT::CZotArray<CQvObjectName>& names) const
{
    const CPositionList* list = FindFolderList(type, FolderKey(folder));
    if (!list)
        return;
    const bool dataFolder = folder.IsEmpty();
    const CRoomFor room(names, list->GetCount());
    for (POSITION pos = list->GetHeadPosition(); pos;) {
        const CQvObjectName& entry = m_lsItems.GetAt(list->GetNext(pos));
        if (!ModePasses(entry.m_Mode, modeFilter))
            continue;
        if (dataFolder && IsHidden(entry))
            continue;
        CQvObjectName own = entry;
        own.m_sName = entry.GetItemName();
        names.Add(own);
    }
}

bool CQvObjectLists::IsFolderRecursiveEmpty(const CStringW& folder, int32_t type, int32_t modeFilter) const
{
    if (folder.IsEmpty() && !m_lsItems.IsEmpty())
        return false;

    const int slash = folder.ReverseFind('/');
    const CStringW parent = slash < 0 ? CStringW() : folder.Left(slash);
    const CPositionList* subFolders = FindFolderList(kTypeFolder, FolderKey(parent));
    if (!subFolders || subFolders->IsEmpty())
        return true;

    const CStringW prefix = folder + u"/";
    bool seenMember = false;
    for (POSITION pos = subFolders->GetHead(); pos;) {
        const CQvObjectName& entry = m_lsItems.GetNext(pos);
        const bool member =
            entry.m_sName == folder || (entry.m_sName.GetLength() > prefix.GetLength() &&
                                        entry.m_sName.Left(prefix.GetLength()) == prefix);
        if (!member) {
            if (seenMember)
                break;
            continue;
        }
        seenMember = true;
        if (entry.m_Type == type && (modeFilter == kFilterAll || entry.m_Mode == modeFilter))
            return false;
    }
    return true;
}

bool CQvObjectLists::DeleteItem(const CQvObjectName& name, CQvObjectName& neighbour)
{
    if (!m_mapAttributes.RemoveKey(name))
        return false;
    m_pScratch->keptValid = false;
    ++m_nChanges;
    auto* links = m_mapBackLinks.Lookup(name);
    if (!links || !links->m_value.m_posItem) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pBackLinks", 0);
        return false;
    }
    const CItemBackLinks back = links->m_value;

    CStringW dir;
    name.GetItemDir(dir);
    auto sameFolder = [&dir](const CQvObjectName& other) {
        CStringW otherDir;
        other.GetItemDir(otherDir);
        return otherDir == dir;
    };
    POSITION next = back.m_posItem;
    m_lsItems.GetNext(next);
    POSITION prev = back.m_posItem;
    m_lsItems.GetPrev(prev);
    if (next) {
        if (sameFolder(m_lsItems.GetAt(next)))
            neighbour = m_lsItems.GetAt(next);
        else {
            neighbour.m_sName.Empty();
            neighbour.m_Mode = kModeDefault;
        }
    } else if (prev && sameFolder(m_lsItems.GetAt(prev))) {
        neighbour = m_lsItems.GetAt(prev);
    } else {
        neighbour.m_sName.Empty();
        neighbour.m_Mode = kModeDefault;
    }

    const CQvObjectName folderKey = [&] {
        CStringW itemDir;
        name.GetItemDir(itemDir);
        return FolderKey(itemDir);
    }();
    m_mapTypeIndex[name.m_Type].RemoveAt(back.m_posType);
    m_mapFolderIndex[name.m_Type][folderKey].RemoveAt(back.m_posFolder);
    m_lsItems.RemoveAt(back.m_posItem);
    m_mapBackLinks.RemoveKey(name);
    return true;
}

bool CQvObjectLists::GetAttributes(const CQvObjectName& name, CQvObjectAttributes& attrs) const
{
    return m_mapAttributes.Lookup(name, attrs);
}

size_t CQvObjectLists::GetListedCount(int32_t type) const
{
    const auto* typeList = m_mapTypeIndex.Lookup(type);
    size_t count = typeList ? typeList->m_value.GetCount() : 0;
    for (POSITION pos = m_setHidden.GetStartPosition(); pos;) {
        const CQvObjectName& name = m_setHidden.GetNextKey(pos);
        if (name.m_Type == type && m_mapAttributes.Lookup(name) && count > 0)
            --count;
    }
    return count;
}
