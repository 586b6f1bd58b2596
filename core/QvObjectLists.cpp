#include "QvObjectLists.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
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
    void Sort(const std::vector<CQvObjectName>& found, std::vector<uint32_t>& order)
    {
        m_folded.clear();
        m_keys.clear();
        m_keys.reserve(found.size());
        for (size_t i = 0; i < found.size(); ++i) {
            const CQvObjectName& name = found[i];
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

namespace {

// What a scan makes of a folder's entry: one of the kinds a folder's record
// sorts (in the order the item list takes them), or nothing.
enum : uint8_t { kIdentities, kLogins, kSafenotes, kSubFolders, kKinds, kSkipped = kKinds };

// What an entry's name alone says, found out once per name.
enum : uint8_t {
    kHiddenName = 1,
    kParsed = 2,      // the name is an item's; its type is known
    kNotAnItem = 4,   // the name is no item's
    kSyncKnown = 8,   // whether it names a folder of the synchronisation engine
    kSyncName = 16,
};

} // namespace

struct CQvObjectLists::CRawEntry
{
    // The end of its name in the folder's name bytes.
    uint32_t end = 0;
    // Its place in its kind's sorted list.
    uint32_t slot = 0;
    int32_t type = 0;
    uint8_t outcome = kSkipped;
    uint8_t facts = 0;
};

/** A folder's entries and what the scan made of them, by the folder's place
 *  in the scan (the order is the folders' pre-order, which the scan keeps
 *  while the folders stay). A rescan compares the names the listing gives
 *  with the bytes kept here, in read order; a name found again takes its
 *  facts and its text from here, so a folder that holds what it held needs
 *  no text made, no name parsed and no list compared: only the attributes
 *  are taken anew. */
struct CQvObjectLists::CFolderScan
{
    struct CKind
    {
        // Own names (without the folder) and attributes, sorted.
        std::vector<CQvObjectName> names;
        std::vector<CQvObjectAttributes> attrs;
    };

    std::string_view NameOf(size_t i) const
    {
        const uint32_t at = i == 0 ? 0 : entries[i - 1].end;
        return std::string_view(names).substr(at, entries[i].end - at);
    }
    void Clear()
    {
        names.clear();
        entries.clear();
        for (CKind& kind : kinds) {
            kind.names.clear();
            kind.attrs.clear();
        }
    }

    bool valid = false;
    // Whether the last read found other attributes for a name found again.
    bool attrsChanged = false;
    // The folder's path relative to the data folder.
    CStringW relative;
    std::string names;
    std::vector<CRawEntry> entries;
    CKind kinds[kKinds];
};

struct CQvObjectLists::CScanScratch
{
    // The scan's options.
    bool listIdentities = true, listSafenotes = true, listLogins = true;

    // Each folder as the last scan read it, by its place in the scan. A
    // deque, so that a folder's record stays where it is while its
    // sub-folders add theirs.
    std::deque<CFolderScan> folders;
    size_t nextFolder = 0;
    // The record a changed folder is built in, then swapped with its own.
    CFolderScan spare;
    // A changed folder's entries before they are sorted: per kind the names,
    // attributes and places among the folder's entries.
    std::vector<CQvObjectName> foundNames[kKinds];
    std::vector<CQvObjectAttributes> foundAttrs[kKinds];
    std::vector<uint32_t> foundEntries[kKinds];
    std::vector<uint32_t> order;
    CFolderOrder sorter;
    // The last record's names, to find one again after the listing's order
    // changed; made only then.
    std::unordered_map<std::string_view, uint32_t> lastNames;

    // While the scan plans what the last applied scan planned ("same"), it
    // counts the entries and folder keys and keeps only the attributes that
    // differ from the last, by place; from the first difference in what is
    // planned on it writes the plan out in full.
    bool same = false;
    size_t sameEntries = 0;
    std::vector<std::pair<size_t, CQvObjectAttributes>> sameChanged;
    size_t sameFolders = 0;
    // This scan's entries, each with the index of its folder's key.
    std::vector<CPlanned> plan;
    std::vector<CQvObjectName> folderKeys;
    // The last applied scan's, and where each entry's attributes are kept.
    std::vector<CPlanned> kept;
    std::vector<CQvObjectName> keptFolderKeys;
    std::vector<CQvObjectAttributes*> keptAttrs;
    // Whether two of them share one place for their attributes.
    bool keptAliases = false;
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

bool CQvObjectLists::IsListed(const CQvObjectName& name, int32_t modeFilter) const
{
    const bool passes =
        modeFilter == kFilterBelowBlocked ? name.m_Mode < kFilterBelowBlocked : ModePasses(name.m_Mode, modeFilter);
    return passes && !IsHidden(name);
}

namespace {

uint64_t TypeAndMode(int32_t type, int32_t mode)
{
    return uint64_t(uint32_t(type)) << 32 | uint32_t(mode);
}

} // namespace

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
    scratch.listIdentities = listIdentities;
    scratch.listSafenotes = listSafenotes;
    scratch.listLogins = listLogins;
    scratch.plan.clear();
    scratch.folderKeys.clear();
    scratch.same = scratch.keptValid;
    scratch.sameEntries = 0;
    scratch.sameChanged.clear();
    scratch.sameFolders = 0;
    scratch.nextFolder = 0;
    CStringW root = dataFolder;
    XwRemoveTailSlash(root);
    if (!root.IsEmpty())
        GetFolderFileList(root, root.GetLength());

    if (m_nDepthRecursion != 0) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_nDepthRecursion==0", m_nDepthRecursion);
        m_nDepthRecursion = 0;
    }
    // Folders gone since the last scan take their records with them.
    scratch.folders.resize(scratch.nextFolder);

    if (!KeepLastScan())
        ApplyPlan();
    m_nIdentityCount = 0;
    m_nLoginCount = 0;
    for (const CPlanned& entry : scratch.kept) {
        if (entry.name.m_Mode != kModeDefault)
            continue;
        if (entry.name.m_Type == kTypeIdentity)
            ++m_nIdentityCount;
        else if (entry.name.m_Type == kTypePasscard)
            ++m_nLoginCount;
    }
}

bool CQvObjectLists::KeepLastScan()
{
    // A rescan usually finds exactly what the last one found. Then the
    // lists, their order and the name maps' keys are what building them
    // again would give, and only the attributes are new: writing them in
    // the scan's order leaves each name the last one found, as inserting does.
    CScanScratch& scratch = *m_pScratch;
    if (!scratch.same || scratch.sameEntries != scratch.kept.size() ||
        scratch.sameFolders != scratch.keptFolderKeys.size()) {
        LeaveLastPlan();
        return false;
    }
    if (scratch.sameChanged.empty())
        return true;
    for (const auto& [at, attrs] : scratch.sameChanged) {
        scratch.kept[at].attrs = attrs;
        *scratch.keptAttrs[at] = attrs;
    }
    // Names equal without case share one place for their attributes, which
    // holds the last one's: written again in the scan's order.
    if (scratch.keptAliases)
        for (size_t i = 0; i < scratch.kept.size(); ++i)
            *scratch.keptAttrs[i] = scratch.kept[i].attrs;
    ++m_nChanges;
    return true;
}

void CQvObjectLists::LeaveLastPlan()
{
    CScanScratch& scratch = *m_pScratch;
    if (!scratch.same)
        return;
    scratch.same = false;
    scratch.plan.clear();
    scratch.plan.reserve(scratch.kept.size());
    for (size_t i = 0; i < scratch.sameEntries; ++i)
        scratch.plan.push_back(scratch.kept[i]);
    for (const auto& [at, attrs] : scratch.sameChanged)
        scratch.plan[at].attrs = attrs;
    scratch.folderKeys.assign(scratch.keptFolderKeys.begin(),
                              scratch.keptFolderKeys.begin() + std::ptrdiff_t(scratch.sameFolders));
    scratch.sameEntries = 0;
    scratch.sameChanged.clear();
    scratch.sameFolders = 0;
}

void CQvObjectLists::PlanFolderKey(uint32_t folderIndex, CQvObjectName key)
{
    CScanScratch& scratch = *m_pScratch;
    if (scratch.same) {
        if (folderIndex < scratch.keptFolderKeys.size() && SameAsWritten(scratch.keptFolderKeys[folderIndex], key)) {
            ++scratch.sameFolders;
            return;
        }
        LeaveLastPlan();
    }
    scratch.folderKeys.push_back(std::move(key));
}

void CQvObjectLists::PlanEntry(CQvObjectName name, const CQvObjectAttributes& attrs, uint32_t folderIndex)
{
    CScanScratch& scratch = *m_pScratch;
    if (scratch.same) {
        const size_t at = scratch.sameEntries;
        if (at < scratch.kept.size() && scratch.kept[at].folder == folderIndex &&
            SameAsWritten(scratch.kept[at].name, name)) {
            if (scratch.kept[at].attrs != attrs)
                scratch.sameChanged.emplace_back(at, attrs);
            ++scratch.sameEntries;
            return;
        }
        LeaveLastPlan();
    }
    scratch.plan.push_back({std::move(name), attrs, folderIndex});
}

void CQvObjectLists::PlanItems(const CFolderScan& record, int kind, int32_t type, const CStringW& folderPath,
                               uint32_t folderIndex, bool sameFolder)
{
    CScanScratch& scratch = *m_pScratch;
    const CFolderScan::CKind& items = record.kinds[kind];
    if (items.names.empty())
        return;
    // A folder read as the last scan read it, at the same place of a plan
    // that is still the last applied one's, adds the entries that plan has
    // there: nothing of them needs to be compared, and their attributes
    // only when the folder's record found some changed (the plan's are the
    // record's before the read).
    const size_t at = scratch.sameEntries;
    if (sameFolder && scratch.same && at + items.names.size() <= scratch.kept.size()) {
        if (record.attrsChanged)
            for (size_t i = 0; i < items.attrs.size(); ++i)
                if (scratch.kept[at + i].attrs != items.attrs[i])
                    scratch.sameChanged.emplace_back(at + i, items.attrs[i]);
        scratch.sameEntries += items.names.size();
        return;
    }
    for (size_t i = 0; i < items.names.size(); ++i) {
        CQvObjectName name = items.names[i];
        name.m_Type = type;
        if (!folderPath.IsEmpty())
            name.m_sName = folderPath + u"/" + items.names[i].m_sName;
        PlanEntry(std::move(name), items.attrs[i], folderIndex);
    }
}

void CQvObjectLists::ApplyPlan()
{
    CScanScratch& scratch = *m_pScratch;
    scratch.keptValid = false;
    ++m_nChanges;
    ++m_nLayouts;
    m_modesBuilt.clear();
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
        const uint64_t typeAndMode = TypeAndMode(entry.name.m_Type, entry.name.m_Mode);
        if (std::find(m_modesBuilt.begin(), m_modesBuilt.end(), typeAndMode) == m_modesBuilt.end())
            m_modesBuilt.push_back(typeAndMode);
        if (!typeList || entry.name.m_Type != listType || entry.folder != listFolder) {
            listType = entry.name.m_Type;
            listFolder = entry.folder;
            typeList = &m_mapTypeIndex[listType];
            folderList = &m_mapFolderIndex[listType][scratch.folderKeys[listFolder]];
        }
        scratch.keptAttrs.push_back(&AddEntry(entry.name, entry.attrs, *typeList, *folderList));
    }
    scratch.keptAliases = m_mapAttributes.GetCount() != entries;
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

uint8_t CQvObjectLists::Classify(CZotFileFindPosix& finder, CRawEntry& entry) const
{
    if (entry.facts & kHiddenName)
        return kSkipped;
    if (finder.IsDirectory()) {
        if (finder.IsLink())
            return kSkipped;
        if (!(entry.facts & kSyncKnown))
            entry.facts |= kSyncKnown | (IsSyncFolder(finder.GetFileName()) ? kSyncName : 0);
        return (entry.facts & kSyncName) ? kSkipped : kSubFolders;
    }
    if (!(entry.facts & (kParsed | kNotAnItem))) {
        CQvObjectName name;
        if (CQvObjectLists::ParseFilePath(finder.GetFileName(), CStringW(), name, nullptr)) {
            entry.facts |= kParsed;
            entry.type = name.m_Type;
        } else {
            entry.facts |= kNotAnItem;
        }
    }
    if (!(entry.facts & kParsed))
        return kSkipped;
    const CScanScratch& scratch = *m_pScratch;
    switch (entry.type) {
    case kTypeIdentity:
        return scratch.listIdentities ? kIdentities : kSkipped;
    case kTypePasscard:
        return scratch.listLogins ? kLogins : kSkipped;
    case kTypeSafenote:
        return scratch.listSafenotes ? kSafenotes : kSkipped;
    default:
        return kSkipped;
    }
}

namespace {

CQvObjectAttributes AttributesOf(CZotFileFindPosix& finder)
{
    CQvObjectAttributes attrs;
    CTime time;
    if (finder.GetCreationTime(time))
        attrs.m_nCreationTime = time.GetTime();
    else
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"finder.GetCreationTime(ftCreation)", 0);
    if (finder.GetLastWriteTime(time))
        attrs.m_nLastWriteTime = time.GetTime();
    else
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"finder.GetLastWriteTime(ftLastWrite)", 0);
    const int64_t length = finder.GetLength();
    attrs.m_nLength = length < 0 ? 0 : length;
    return attrs;
}

} // namespace

bool CQvObjectLists::ReadFolder(const CStringW& folder, CFolderScan& last)
{
    constexpr size_t kWriteAhead = 4;
    CScanScratch& scratch = *m_pScratch;
    CFolderScan& next = scratch.spare;
    bool changed = false;
    bool lastIndexed = false;
    size_t cursor = 0;

    // The folder turned out other than last time: the entries read so far
    // were last's first ones, and from here on a record is built anew.
    const auto startChanged = [&] {
        changed = true;
        next.Clear();
        for (int kind = 0; kind < kKinds; ++kind) {
            scratch.foundNames[kind].clear();
            scratch.foundAttrs[kind].clear();
            scratch.foundEntries[kind].clear();
        }
        if (cursor == 0)
            return;
        next.names.assign(last.names, 0, last.entries[cursor - 1].end);
        next.entries.assign(last.entries.begin(), last.entries.begin() + std::ptrdiff_t(cursor));
        for (size_t i = 0; i < cursor; ++i) {
            const CRawEntry& entry = last.entries[i];
            if (entry.outcome == kSkipped)
                continue;
            const CFolderScan::CKind& kind = last.kinds[entry.outcome];
            scratch.foundNames[entry.outcome].push_back(kind.names[entry.slot]);
            scratch.foundAttrs[entry.outcome].push_back(entry.outcome == kSubFolders ? CQvObjectAttributes()
                                                                                     : kind.attrs[entry.slot]);
            scratch.foundEntries[entry.outcome].push_back(uint32_t(i));
        }
    };

    last.attrsChanged = false;
    if (!last.valid)
        startChanged();

    CZotFileFindPosix finder;
    if (finder.AllInFolder(folder.GetString())) {
        bool more;
        do {
            more = finder.FindNextFile();
            const std::string& bytes = finder.GetFileNameBytes();
            if (!changed) {
                // The attributes land in sorted order, far from where the
                // last entry's did: their place is asked for a few entries
                // ahead, while the system calls of those in between run.
                if (cursor + kWriteAhead < last.entries.size()) {
                    const CRawEntry& ahead = last.entries[cursor + kWriteAhead];
                    if (ahead.outcome < kSubFolders)
                        __builtin_prefetch(&last.kinds[ahead.outcome].attrs[ahead.slot], 1);
                }
                if (cursor < last.entries.size() && last.NameOf(cursor) == bytes) {
                    CRawEntry& entry = last.entries[cursor];
                    const uint8_t outcome = Classify(finder, entry);
                    if (outcome == entry.outcome) {
                        if (outcome < kSubFolders) {
                            CQvObjectAttributes& kept = last.kinds[outcome].attrs[entry.slot];
                            const CQvObjectAttributes now = AttributesOf(finder);
                            if (kept != now) {
                                kept = now;
                                last.attrsChanged = true;
                            }
                        }
                        ++cursor;
                        continue;
                    }
                }
                startChanged();
            }

            // The name is looked for where the last listing had the next
            // one, else among all of the last listing's names.
            const CRawEntry* known = nullptr;
            if (cursor < last.entries.size() && last.NameOf(cursor) == bytes) {
                known = &last.entries[cursor++];
            } else if (last.valid && !last.entries.empty()) {
                if (!lastIndexed) {
                    scratch.lastNames.clear();
                    scratch.lastNames.reserve(last.entries.size());
                    for (size_t i = 0; i < last.entries.size(); ++i)
                        scratch.lastNames.emplace(last.NameOf(i), uint32_t(i));
                    lastIndexed = true;
                }
                const auto found = scratch.lastNames.find(std::string_view(bytes));
                if (found != scratch.lastNames.end()) {
                    known = &last.entries[found->second];
                    cursor = found->second + 1;
                }
            }
            CRawEntry entry;
            if (known)
                entry = *known;
            else
                entry.facts = bytes[0] == '.' ? kHiddenName : 0;
            entry.outcome = Classify(finder, entry);
            next.names += bytes;
            entry.end = uint32_t(next.names.size());
            next.entries.push_back(entry);
            if (entry.outcome == kSkipped)
                continue;
            CQvObjectName name;
            if (known && known->outcome == entry.outcome)
                name = last.kinds[entry.outcome].names[known->slot];
            else if (entry.outcome == kSubFolders)
                name = FolderKey(finder.GetFileName());
            else
                CQvObjectLists::ParseFilePath(finder.GetFileName(), CStringW(), name, nullptr);
            scratch.foundNames[entry.outcome].push_back(std::move(name));
            scratch.foundAttrs[entry.outcome].push_back(entry.outcome == kSubFolders ? CQvObjectAttributes()
                                                                                     : AttributesOf(finder));
            scratch.foundEntries[entry.outcome].push_back(uint32_t(next.entries.size() - 1));
        } while (more);
    }
    finder.Close();

    if (!changed && cursor == last.entries.size())
        return true;
    if (!changed)
        startChanged();
    for (int kind = 0; kind < kKinds; ++kind) {
        scratch.sorter.Sort(scratch.foundNames[kind], scratch.order);
        CFolderScan::CKind& sorted = next.kinds[kind];
        sorted.names.reserve(scratch.order.size());
        sorted.attrs.reserve(scratch.order.size());
        for (uint32_t index : scratch.order) {
            next.entries[scratch.foundEntries[kind][index]].slot = uint32_t(sorted.names.size());
            sorted.names.push_back(std::move(scratch.foundNames[kind][index]));
            sorted.attrs.push_back(scratch.foundAttrs[kind][index]);
        }
        scratch.foundNames[kind].clear();
    }
    next.valid = true;
    next.relative = last.relative;
    std::swap(last, next);
    return false;
}

void CQvObjectLists::GetFolderFileList(const CStringW& folder, int rootLength)
{
    if (m_nDepthRecursion > kMaxDepth)
        return;
    ++m_nDepthRecursion;

    CScanScratch& scratch = *m_pScratch;
    const uint32_t folderIndex = uint32_t(scratch.nextFolder++);
    if (folderIndex == scratch.folders.size())
        scratch.folders.emplace_back();
    CFolderScan& record = scratch.folders[folderIndex];
    const bool sameNames = ReadFolder(folder, record);

    CStringW relative = folder.Mid(rootLength);
    if (!relative.IsEmpty() && relative[0] == '/')
        relative = relative.Mid(1);
    const bool sameFolder = sameNames && record.relative == relative;
    record.relative = relative;
    PlanFolderKey(folderIndex, FolderKey(relative));

    PlanItems(record, kIdentities, kTypeIdentity, relative, folderIndex, sameFolder);
    PlanItems(record, kLogins, kTypePasscard, relative, folderIndex, sameFolder);
    PlanItems(record, kSafenotes, kTypeSafenote, relative, folderIndex, sameFolder);

    // The record stays where it is while the sub-folders are read.
    const std::vector<CQvObjectName>& subFolders = record.kinds[kSubFolders].names;
    for (size_t i = 0; i < subFolders.size(); ++i) {
        CQvObjectName name = subFolders[i];
        if (!relative.IsEmpty())
            name.m_sName = relative + u"/" + subFolders[i].m_sName;
        PlanEntry(std::move(name), CQvObjectAttributes(), folderIndex);
        GetFolderFileList(folder + u"/" + subFolders[i].m_sName, rootLength);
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

void CQvObjectLists::LoadObjectList(int32_t type, int32_t modeFilter, ZOT::CZotArray<CQvObjectName>* names,
                                    CQvObjectNameSet* set) const
{
    if (names)
        names->RemoveAll();
    const auto* typeList = m_mapTypeIndex.Lookup(type);
    if (!typeList)
        return;
    // One mode asked for, which no entry has: nothing to walk.
    const bool oneMode =
        modeFilter != kFilterAll && modeFilter != kFilterAllButQuery && modeFilter != kFilterBelowBlocked;
    if (oneMode &&
        std::find(m_modesBuilt.begin(), m_modesBuilt.end(), TypeAndMode(type, modeFilter)) == m_modesBuilt.end())
        return;
    ZOT::CZotArray<CQvObjectName> none;
    const CRoomFor room(names ? *names : none, typeList->m_value.GetCount());
    for (POSITION pos = typeList->m_value.GetHeadPosition(); pos;) {
        const CQvObjectName& name = m_lsItems.GetAt(typeList->m_value.GetNext(pos));
        if (!IsListed(name, modeFilter))
            continue;
        if (names)
            names->Add(name);
        if (set)
            (*set)[name] = true;
    }
}

POSITION CQvObjectLists::GetTypeListHead(int32_t type) const
{
    const auto* typeList = m_mapTypeIndex.Lookup(type);
    return typeList ? typeList->m_value.GetHeadPosition() : nullptr;
}

const CQvObjectName* CQvObjectLists::GetNextListed(POSITION& pos, int32_t type, int32_t modeFilter) const
{
    const auto* typeList = m_mapTypeIndex.Lookup(type);
    if (!typeList || !pos) {
        pos = nullptr;
        return nullptr;
    }
    const CQvObjectName& name = m_lsItems.GetAt(typeList->m_value.GetNext(pos));
    return IsListed(name, modeFilter) ? &name : nullptr;
}

void CQvObjectLists::ReadAhead(POSITION& ahead, int32_t type, bool text) const
{
    const auto* typeList = m_mapTypeIndex.Lookup(type);
    if (!typeList || !ahead) {
        ahead = nullptr;
        return;
    }
    const POSITION entry = typeList->m_value.GetNext(ahead);
    // The text is read only to find a hidden name.
    if (!text || m_setHidden.IsEmpty()) {
        __builtin_prefetch(entry);
        return;
    }
    const char16_t* name = m_lsItems.GetAt(entry).m_sName.GetString();
    // The text's length and reference count lie just before it.
    __builtin_prefetch(reinterpret_cast<const char*>(name) - 16);
    __builtin_prefetch(name);
}

size_t CQvObjectLists::GetTypeListCount(int32_t type) const
{
    const auto* typeList = m_mapTypeIndex.Lookup(type);
    return typeList ? typeList->m_value.GetCount() : 0;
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
    ++m_nLayouts;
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
