#pragma once
// The usage history: which data items were used and viewed and when, how
// often each was used, the pinned favourites, the chosen group instance of
// each identity, the search texts per search engine, and which of these
// lists were cleared. One file ("mru.qvo", key-value tree, magic "qvuseinf",
// version 1) in the writable root of the data folder, shared by every
// program and merged record by record with other devices' copies.
//
// Every record is a node that carries its own time stamp (seconds since
// 1970) under the key "*" (a one-byte binary key), so that two copies can
// always be merged and a list cleared on one device is cleared on the others
// (a clear command is itself a record under section 6).
//
// Key paths (integers as integer keys, names as texts compared without case;
// an item name key is the item's path with every "/" made "\"):
//   1, type, mode, name          recently used
//   2, type, mode, name          recently viewed
//   3, identity mode, name, group    chosen group instance (value: instance)
//   4, type, mode, name          use counter (value: count)
//   5, engine, text              search history
//   6, cleared path...           clear command
//   7, 1                         favourites (value: JSON text)
//
// Every writer of the history loads, changes and stores it under the
// process-wide lock and the lock shared by all programs, so two programs
// never lose each other's records. Reload detection compares the file's
// inode, size and nanosecond modification time, so a rewrite by another
// program within the same second is still seen.

#include <cstdint>
#include <sys/types.h>

#include "QvLock.h"
#include "QvObjectName.h"
#include "zot-list.h"
#include "zot-sdb.h"
#include "zot-string.h"

/** One record of the history: its key path, value and time stamp. */
class CQvUsageInfoRecord
{
public:
    CZotKeyValueTreePath m_path;
    CZotKeyValueTree::CValue m_value;
    int64_t m_nTimestamp = 0;
};

using CQvUsageInfoRecordList = ZOT::CZotList<CQvUsageInfoRecord>;

/** The history's tree bound to its file. */
class CQvUsageInfoStorage : public CZotKeyValueTreeFile
{
public:
    using CNode = CZotKeyValueTree::CNode;
    using CVariant = CZotKeyValueTree::CVariant;
    using CValue = CZotKeyValueTree::CValue;
    /** The clock of new time stamps: seconds since 1970. */
    using ClockFn = int64_t (*)();

    static constexpr const char* kMagic = "qvuseinf";
    static constexpr uint32_t kVersion = 1;

    CQvUsageInfoStorage();

    /**
     * Reloads the file unless it is the one last loaded or stored and its
     * inode, size and modification time (to the nanosecond) are unchanged.
     * A missing file loads as an empty tree.
     * @return false with code 1 when an existing file cannot be opened, 3
     *         for a bad header, format or version, 0 when the file last
     *         loaded has disappeared or cannot be examined
     */
    bool Update(const CStringW& path, EnLoadErrorCode& code, CStringW& message);
    /** Writes the whole tree through the atomic-replace helper (new file
     *  0600) and remembers the written file. */
    bool Store(const CStringW& path, CStringW& message);
    /** Empties the tree and forgets the file. */
    void Clear();

    /** Creates the path where needed and stamps its node with now. */
    void AddRecord(const CZotKeyValueTreePath& path);
    /** The same, also setting the node's value. */
    void AddRecord(const CZotKeyValueTreePath& path, const CValue& value);
    /** Writes a record as it is, with its own time stamp (a record taken
     *  from another copy keeps its age). An empty path changes nothing. */
    void AddRecord(const CQvUsageInfoRecord& record);
    /**
     * Adds the record at path (stamped now) unless the newest record at or
     * below parent already has exactly this key path.
     * @return true when the record was added
     */
    bool AddRecordIfNotLast(const CZotKeyValueTreePath& parent, const CZotKeyValueTreePath& path);
    /**
     * The newest record at or below the node at path (the root for an empty
     * path); of equal stamps, the first in depth-first order.
     * @return false when the node or any record is missing
     */
    bool GetLastRecord(const CZotKeyValueTreePath& path, CQvUsageInfoRecord& record) const;
    /** The record at exactly path; false when missing or without a stamp. */
    bool GetRecord(const CZotKeyValueTreePath& path, CQvUsageInfoRecord& record) const;
    /** Removes the path's last node with everything below it; false for an
     *  empty path or when the node is missing. */
    bool RemovePath(const CZotKeyValueTreePath& path);
    /**
     * Every record at or below the node at path: depth-first, or oldest
     * first when sort is set. The list is emptied first.
     * @return false when the node is missing
     */
    bool GetRecordsList(const CZotKeyValueTreePath& path, CQvUsageInfoRecordList& list, bool sort) const;
    /** Merges another copy, record by record, the newer stamp winning.
     *  @return true when anything changed */
    bool Merge(const CZotKeyValueTree& other);

    /** The node at path (the root for an empty path), or null. */
    const CNode* LookupNode(const CZotKeyValueTreePath& path) const;
    CNode* LookupNode(const CZotKeyValueTreePath& path);
    /** A record from a node; false when the node has no stamp. */
    bool MakeRecordFromNode(const CNode& node, CQvUsageInfoRecord& record) const;

    const CVariant& GetTimestampKey() const noexcept { return m_timestampKey; }
    /** Replaces the clock (tests); null restores the system clock. */
    void SetClock(ClockFn clock) noexcept;
    int64_t Now() const { return m_clock(); }

private:
    /** What identifies one version of the file on disk. */
    struct CFileStamp
    {
        bool m_bValid = false;
        dev_t m_dev = 0;
        ino_t m_ino = 0;
        int64_t m_nSize = 0;
        int64_t m_nModSec = 0;
        int64_t m_nModNsec = 0;
        int64_t m_nChangeSec = 0;
        int64_t m_nChangeNsec = 0;
        bool operator==(const CFileStamp& other) const;
    };
    static bool ReadFileStamp(const CStringW& path, CFileStamp& stamp, int& errorNumber);

    CVariant m_timestampKey;
    ClockFn m_clock;
    CFileStamp m_stamp;
};

/** The sections of the history's key paths. */
enum EnUsageInfoKeySection : int32_t
{
    eUsageInfoMRU = 1,
    eUsageInfoMRV = 2,
    eUsageInfoIdentityGroupInstance = 3,
    eUsageInfoUseCounter = 4,
    eUsageInfoSearchHistory = 5,
    eUsageInfoClearCommand = 6,
    eUsageInfoFavorites = 7,
};

/**
 * The settings object's members that read and write the usage history. The
 * settings object derives from this class (through the list members of
 * CQvSettingsRecentItems) and answers the few questions the history asks of
 * the data folder.
 */
class CQvSettingsUsageInfo
{
public:
    using EnUsageInfoKeySection = ::EnUsageInfoKeySection;

    CQvSettingsUsageInfo() = default;
    virtual ~CQvSettingsUsageInfo() = default;
    CQvSettingsUsageInfo(const CQvSettingsUsageInfo&) = delete;
    CQvSettingsUsageInfo& operator=(const CQvSettingsUsageInfo&) = delete;

    // ---- what the data folder provides

    /** The folder where the settings object writes its own files; empty
     *  when there is none. */
    virtual CStringW GetWritableRootUserDataDir() = 0;
    /** Finds an item among all items of the folder scan and gives its
     *  stored name (exact case); false when there is no such item. */
    virtual bool LookupObject(const CQvObjectName& name, CQvObjectName& stored) = 0;

    // ---- key paths

    /** The writable root, a separator and "mru.qvo"; false when the root is
     *  empty. */
    bool GetMRUFilePath(CStringW& path);
    /** section; then type unless 0; then mode unless 0x8000; then the name
     *  key unless the name is empty. */
    static void GetUsageInfoPath(CZotKeyValueTreePath& path, int32_t section, int32_t type, int32_t mode,
                                 const CStringW& name);
    static void GetUsageInfoPath(CZotKeyValueTreePath& path, int32_t section, const CQvObjectName& name)
    {
        GetUsageInfoPath(path, section, name.m_Type, name.m_Mode, name.m_sName);
    }
    static void GetUsageInfoPath_Favorites(CZotKeyValueTreePath& path);
    static void GetUsageInfoPath_CurrentIdentityGroupInstances(CZotKeyValueTreePath& path,
                                                              const CQvObjectName& identity,
                                                              const CStringW& group);
    static void GetUsageInfoPath_SearchHistory(CZotKeyValueTreePath& path, const CStringW& engine,
                                               const CStringW& text);
    static void GetUsageInfoPath_ClearCommnads(CZotKeyValueTreePath& path, const CZotKeyValueTreePath& cleared);
    /** An item name as one key: "/" made "\". */
    static CZotKeyValueTree::CVariant MakeNameKey(const CStringW& name);
    /** True only for (1, 2 or 4; type; mode; name text). */
    static bool GetObjectNameFromUsageInfoPath(const CZotKeyValueTreePath& path, CQvObjectName& name);
    /** True only for (3; mode; identity name text; group text). */
    static bool GetIdentityGroupFromUsageInfoPath(const CZotKeyValueTreePath& path, CQvObjectName& identity,
                                                  CStringW& group);

    // ---- load and store

    /**
     * Brings the history up to date from the file. When that fails the
     * history is emptied; with reset (writers) the call then succeeds,
     * unless an existing file could not be opened.
     */
    bool LoadUsageInfo(bool reset, CStringW& errText);
    bool StoreUsageInfo(CStringW& errText);
    /** Stores and, on success, marks the open change scope as having
     *  changed stored data. */
    bool StoreUsageInfoAndSync(CStringW& errText);

    // ---- changes

    /**
     * Records a use (sections 1 and 4) and/or a view (section 2) of an
     * item. Items outside the data folder, folders, empty names and
     * blocked-site items are ignored.
     */
    void UpdateObjectUsageInfo(const CQvObjectName& name, bool use, bool view);
    /**
     * The most recently used existing item under path. Records of items
     * that no longer exist are removed from the tree (not stored).
     */
    bool GetLastObjectUsageInfo(CQvUsageInfoStorage& storage, const CZotKeyValueTreePath& path,
                                CQvObjectName& name);
    /** Adds the clear command for path (when recordCommand), then removes
     *  path. */
    static void ClearUsageInfo(CQvUsageInfoStorage& storage, const CZotKeyValueTreePath& path,
                               bool recordCommand);
    /**
     * Applies the clear commands of the history (records under section 6,
     * possibly received from another device) to its other records: a
     * record is removed, with everything below it, when a command at least
     * as new covers its key path (a command [6] alone covers every record).
     * @return true when anything was removed
     */
    bool ApplyClearCommnads();
    void ClearMRUandMRVLists(int32_t type, int32_t mode);
    void ClearPopular(int32_t type, int32_t mode);
    /** The history of one engine, or of every engine for an empty name. */
    void ClearSearchHistory(const CStringW& engine);
    void ClearObjectUsageCounter(const CQvObjectName& name);
    /** Records (or refreshes) a search text; an empty text is ignored. */
    void AddItemToSearchHistory(const CStringW& engine, const CStringW& text);

    CQvUsageInfoStorage& GetUsageInfoStorage() noexcept { return m_usageInfo; }
    CQvSyncState& GetSyncState() noexcept { return m_syncState; }

protected:
    /** Shared by the clear members: scope, double lock, load, clear each
     *  path with its command, store. */
    void ClearPaths(const char* debugName, const CZotKeyValueTreePath* paths, size_t count);

    CQvUsageInfoStorage m_usageInfo;
    CQvSyncState m_syncState;
};
