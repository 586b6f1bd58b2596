#pragma once
// The result of one recursive scan of the data folder: every item file and
// every sub-folder, sorted within each folder and indexed by type, by folder
// and by name, with each file's attributes. The scan reads names and file
// status only, never an item's content. Every list query is answered from the
// indexes; only the emptiness test walks, over the range of one folder.
//
// Item list order: for the data folder and then recursively for each
// sub-folder, first its identities and contacts, then its logins and other
// type-2 items, then its safenotes (each group sorted), then for each
// sub-folder in sorted order the sub-folder's own entry immediately followed
// by everything inside it. A folder's contents therefore follow its entry
// without a gap.
//
// The object has no lock of its own: the settings object calls it under its
// process-wide lock.

#include <cstdint>
#include <memory>
#include <vector>

#include "QvObjectName.h"
#include "zot-list.h"
#include "zot-map.h"
#include "zot-string.h"

class CZotFileFindPosix;

/** A set of item names (the value is unused). */
using CQvObjectNameSet = ZOT::CZotMap<CQvObjectName, bool>;

class CQvObjectLists
{
public:
    /** An entry's positions in the item list, its type list and its folder list. */
    class CItemBackLinks
    {
    public:
        POSITION m_posItem = nullptr;
        POSITION m_posType = nullptr;
        POSITION m_posFolder = nullptr;
    };

    /** One name with its attributes: the element of a folder's sorted lists. */
    class CQvObjectNameAndAttrs
    {
    public:
        CQvObjectName m_name;
        CQvObjectAttributes m_attrs;
    };
    using CSortedList = ZOT::CZotList<CQvObjectNameAndAttrs>;

    using CPositionList = ZOT::CZotList<POSITION>;
    using CFolderMap = ZOT::CZotMap<CQvObjectName, CPositionList>;

    /** Mode filters of the queries (never the mode of a name). */
    static constexpr int32_t kFilterAll = QV_OBJ_MODE_FILTER_ALL;
    static constexpr int32_t kFilterAllButQuery = QV_OBJ_MODE_FILTER_NO_QUERY;
    static constexpr int32_t kFilterBelowBlocked = QV_OBJ_MODE_FILTER_NO_BLOCKED;
    /** Folders deeper than this below the data folder are not read. */
    static constexpr int kMaxDepth = 1000;

    CQvObjectLists();
    ~CQvObjectLists();
    CQvObjectLists(const CQvObjectLists&) = delete;
    CQvObjectLists& operator=(const CQvObjectLists&) = delete;

    /**
     * Rescans from scratch. An empty path gives empty lists. The three flags
     * say which item types are listed; hidden names are left out of the
     * answers of LoadObjectList and of GetFirstLevelItemList for the data
     * folder itself.
     */
    void UpdateLists(const CStringW& dataFolder, bool listIdentities, bool listSafenotes, bool listLogins,
                     const CQvObjectNameSet& hidden);

    /**
     * All entries of the type whose mode passes the filter and that are not
     * hidden, in item-list order, as full relative names. names (emptied
     * first) and set (added to) are optional.
     */
    void LoadObjectList(int32_t type, int32_t modeFilter, ZOT::CZotArray<CQvObjectName>* names,
                        CQvObjectNameSet* set) const;

    /**
     * The entries of the type lying directly in folder (a relative path, empty
     * for the data folder) whose mode passes the filter, appended to names as
     * their own names (the part after the last "/"). Type QVTYPE_FOLDER with
     * filter 0x8000 lists the sub-folders.
     */
    void GetFirstLevelItemList(const CStringW& folder, int32_t type, int32_t modeFilter,
                               ZOT::CZotArray<CQvObjectName>& names) const;

    /** True when nothing of the type and mode lies in folder or below it. */
    bool IsFolderRecursiveEmpty(const CStringW& folder, int32_t type, int32_t modeFilter) const;

    /**
     * True when folder (a relative path) directly holds none of the kinds
     * asked for: sub-folders, logins, identities, safenotes. The data folder
     * (an empty path) is empty only when nothing of the four kinds lies
     * anywhere in it, whatever is asked.
     */
    bool IsEmptyFolder(const CStringW& folder, bool folders, bool logins, bool identities, bool safenotes) const;

    /**
     * Removes one entry after its file was deleted. neighbour receives the
     * entry to select next in the same folder, or an empty path.
     * @return false when the name is not listed
     */
    bool DeleteItem(const CQvObjectName& name, CQvObjectName& neighbour);

    /** The file name rules of the data folder (QvDetectTypeAndMode). */
    static bool DetectTypeAndMode(const CStringW& baseName, const CStringW& extension, CQvObjectName& name)
    {
        return QvDetectTypeAndMode(baseName, extension, name);
    }
    /** An item file's path to its name (QvParseFilePath). */
    static bool ParseFilePath(const CStringW& path, const CStringW& dataFolder, CQvObjectName& name,
                              bool* inDataFolder = nullptr)
    {
        return QvParseFilePath(path, dataFolder, name, inDataFolder);
    }

    /** Inserts into a folder's sorted list: after the last element that does
     *  not compare above it (case ignored). */
    static void InsertItemToSortedList(CSortedList& list, const CQvObjectNameAndAttrs& item);

    /** The attributes found for an entry (zero for folders); false when not listed. */
    bool GetAttributes(const CQvObjectName& name, CQvObjectAttributes& attrs) const;
    /** GetAttributes for the names LoadObjectList gives: false also for a
     *  hidden name. */
    bool GetListedAttributes(const CQvObjectName& name, CQvObjectAttributes& attrs) const
    {
        return !IsHidden(name) && GetAttributes(name, attrs);
    }
    /** The number of names LoadObjectList gives for the type with every mode. */
    size_t GetListedCount(int32_t type) const;

    /**
     * A walk in place over the type's entries in item-list order, for a
     * caller that holds the settings lock for as long as it keeps a place:
     * GetTypeListHead gives the first place (null for none), GetNextListed
     * the entry there and moves on, or null for an entry LoadObjectList
     * would leave out (hidden, or its mode fails the filter). Places and
     * names stay valid while GetLayoutCount stands still.
     */
    POSITION GetTypeListHead(int32_t type) const;
    const CQvObjectName* GetNextListed(POSITION& pos, int32_t type, int32_t modeFilter) const;
    /** Moves ahead, a place of the walk, on by one, and asks for the memory
     *  GetNextListed will read there: the entry, with text also its name's
     *  text when there are hidden names (which reads the entry). */
    void ReadAhead(POSITION& ahead, int32_t type, bool text) const;
    /** The number of places a walk over the type goes through. */
    size_t GetTypeListCount(int32_t type) const;
    /** Grows whenever entries leave the lists' memory: the lists built
     *  anew, an entry deleted. */
    uint64_t GetLayoutCount() const noexcept { return m_nLayouts; }

    const CStringW& GetDataFolder() const noexcept { return m_sDataFolder; }
    const ZOT::CZotList<CQvObjectName>& GetItemList() const noexcept { return m_lsItems; }
    /** Identities of mode QV_OBJ_MODE_DEF found (contacts not counted). */
    uint32_t GetIdentityCount() const noexcept { return m_nIdentityCount; }
    /** Logins of mode QV_OBJ_MODE_DEF found. */
    uint32_t GetLoginCount() const noexcept { return m_nLoginCount; }
    void SetLoginCount(uint32_t count) noexcept { m_nLoginCount = count; }
    /** Grows whenever the lists come to differ from what they were: a scan
     *  that found other names, attributes, hidden names or another folder,
     *  or an entry deleted. While it stands still, every listed name keeps
     *  its attributes. */
    uint64_t GetChangeCount() const noexcept { return m_nChanges; }

private:
    void GetFolderFileList(const CStringW& folder, int rootLength);
    /** An entry a scan found, in list order, with its folder's key. */
    struct CPlanned;
    /** One entry of a folder as the last scan read it. */
    struct CRawEntry;
    /** One folder as the last scan read it: every entry's name bytes and
     *  what the scan made of it, and its items and sub-folders sorted. */
    struct CFolderScan;
    /** Reads one folder into its record, taking what the record knows for
     *  the names it finds again. @return true when the folder held the
     *  same names with the same outcomes, in the same order, as last time
     *  (then only the items' attributes in the record are new). */
    bool ReadFolder(const CStringW& folder, CFolderScan& record);
    /** What the scan makes of the finder's current entry, whose facts
     *  known from its name so far are in entry (completed here). */
    uint8_t Classify(CZotFileFindPosix& finder, CRawEntry& entry) const;
    /** Plans a folder's key, a scan entry and a folder's items of one
     *  type; while the plan stays what the last applied scan planned, only
     *  the attributes are kept. */
    void PlanFolderKey(uint32_t folderIndex, CQvObjectName key);
    void PlanEntry(CQvObjectName name, const CQvObjectAttributes& attrs, uint32_t folderIndex);
    void PlanItems(const CFolderScan& record, int kind, int32_t type, const CStringW& folderPath,
                   uint32_t folderIndex, bool sameFolder);
    /** Writes out the part of the plan that was the last applied scan's. */
    void LeaveLastPlan();
    /** Keeps the lists when the scan planned exactly what the last applied
     *  one did, with the new attributes; false when they must be built. */
    bool KeepLastScan();
    /** Builds the lists from the scan's entries. */
    void ApplyPlan();
    /** Appends one entry to the item list and its indexes, its type's list
     *  and its folder's list found already.
     *  @return where the name's attributes are kept */
    CQvObjectAttributes& AddEntry(const CQvObjectName& name, const CQvObjectAttributes& attrs,
                                  CPositionList& typeList, CPositionList& folderList);
    const CPositionList* FindFolderList(int32_t type, const CQvObjectName& folderKey) const;
    bool IsHidden(const CQvObjectName& name) const;
    /** Whether LoadObjectList gives the name under the filter. */
    bool IsListed(const CQvObjectName& name, int32_t modeFilter) const;
    static CQvObjectName FolderKey(const CStringW& relativePath);
    static bool ModePasses(int32_t mode, int32_t filter);

    CStringW m_sDataFolder;
    ZOT::CZotList<CQvObjectName> m_lsItems;
    ZOT::CZotMap<int32_t, CPositionList> m_mapTypeIndex;
    ZOT::CZotMap<int32_t, CFolderMap> m_mapFolderIndex;
    ZOT::CZotMap<CQvObjectName, CItemBackLinks> m_mapBackLinks;
    ZOT::CZotMap<CQvObjectName, CQvObjectAttributes> m_mapAttributes;
    CQvObjectNameSet m_setHidden;
    uint32_t m_nIdentityCount = 0;
    uint32_t m_nLoginCount = 0;
    int32_t m_nDepthRecursion = 0;
    uint64_t m_nChanges = 0;
    uint64_t m_nLayouts = 0;
    // Each type and mode the lists were last built with (type in the high
    // half): a query for a mode that no entry has is answered at once.
    std::vector<uint64_t> m_modesBuilt;
    struct CScanScratch;
    std::unique_ptr<CScanScratch> m_pScratch;
};
