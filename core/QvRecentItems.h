#pragma once
// The lists that menus and the start page show for a kind of item: the
// recently used items, the most used items with the user's pinned items (the
// favourites) at their head, and the start page's logins. All are built from
// the usage history (QvUsageInfoStorage.h); the favourites live there as a
// small JSON text under key path (7, 1), written by hand:
//   [{"m_Type":2,"m_Mode":256,"m_sName":"folder\\item"},...]
// with no blanks and a line feed after a "," once the current line has
// reached 128 characters.
//
// Every change of the favourites takes the lock shared by all programs, like
// every other writer of the history, so a pin in one program and a recorded
// use in another never lose each other.

#include <cstdint>

#include "QvUsageInfoStorage.h"
#include "zot-list.h"
#include "zot-map.h"

/** The favourites in their order, with an index by name. */
class CQvFavoritesArray
{
public:
    CQvFavoritesArray() = default;
    CQvFavoritesArray(const CQvFavoritesArray& other) { *this = other; }
    CQvFavoritesArray& operator=(const CQvFavoritesArray& other);
    virtual ~CQvFavoritesArray() = default;

    size_t GetCount() const noexcept { return m_items.GetCount(); }
    bool IsEmpty() const noexcept { return m_items.IsEmpty(); }
    const CQvObjectName& GetAt(size_t index) const { return m_items[index]; }
    const CQvObjectName& operator[](size_t index) const { return m_items[index]; }
    /** Appends name (a name already present is appended again only in the
     *  array; the index keeps the first). */
    size_t Add(const CQvObjectName& name);
    /** The index of name, or -1. */
    int GetIndex(const CQvObjectName& name) const;
    /** Removes the entry and renumbers the index of those after it. */
    void RemoveAt(size_t index);
    void RemoveAll();

private:
    ZOT::CZotArray<CQvObjectName> m_items;
    ZOT::CZotMap<CQvObjectName, int> m_index;
};

/** The kinds of item a menu lists. */
enum EnMenuItemsType : int32_t
{
    eMenuItemsSafenotes = 0,
    eMenuItemsIdentities = 1,
    eMenuItemsPasscards = 2,
    eMenuItemsBookmarks = 3,
    eMenuItemsContacts = 4,
};

/** The item type of a kind; 0 outside 0..4. */
int32_t QvGetObjectTypeByMenuItemType(int32_t kind);
/** The kind of an item name; -1 for any other type. */
int32_t QvGetMenuItemTypeByObjectName(const CQvObjectName& name);

using CQvObjectNameList = ZOT::CZotList<CQvObjectName>;
using CQvObjectNameArray = ZOT::CZotArray<CQvObjectName>;

/** One used item for the most-used list. */
struct CPopularitySortData
{
    int64_t m_nCount = 0;
    size_t m_nIndex = 0;
    CQvObjectName m_name;
};
/** Higher count first; equal counts by lower index. */
bool _MPUPopularityComparator(const CPopularitySortData& a, const CPopularitySortData& b);

/** A login marked in the older format, for the one-time migration. */
struct CMostPopularSortData
{
    int m_nValue = 0;
    CQvObjectName m_name;
};
/** Ascending by mark; equal marks by name in word order without case. */
bool CMostPopularComparator(const CMostPopularSortData& a, const CMostPopularSortData& b);
/** Items' own names (after the last "/") without case. */
bool StartPageItemComparator(const CQvObjectName& a, const CQvObjectName& b);

/** The list members of the settings object. */
class CQvSettingsRecentItems : public CQvSettingsUsageInfo
{
public:
    // ---- what the data folder provides

    /** The names of all items of a type and mode (0x8000: every mode) from
     *  the folder scan; the array is emptied first. */
    virtual void LoadObjectList(int32_t type, int32_t mode, CQvObjectNameArray& names) = 0;
    /**
     * A login's mark of the older favourites format (its "MostPopular$"
     * value: the low byte of the stored number, signed).
     * @return false when the login cannot be loaded
     */
    virtual bool GetPasscardMostPopularMark(const CQvObjectName& name, int& mark) = 0;
    /** Announces changed data to the other programs and marks it for
     *  synchronisation. */
    virtual void SetKelvanorTimeStampAndSync() = 0;

    // ---- lists

    /** The recently used existing items of a type, newest first, at most
     *  max; the list is emptied first. @return the count */
    size_t GetMRUList(CQvObjectNameList& list, int32_t type, size_t max);
    /** Logins only: the favourites, then the used items by use count.
     *  @return the list's count (0, outputs untouched, for other types) */
    size_t GetPopularList(CQvObjectNameList& list, CQvFavoritesArray& favorites, int32_t type);
    /** Both lists filtered to the kind and cut to their maxima. */
    void GetMruAndPopularListsForPresentation(CQvObjectNameList& recent, CQvObjectNameList& popular,
                                              CQvFavoritesArray& favorites, int32_t kind,
                                              bool bookmarksWithLogins, int recentMax, int popularMax);
    /** The most recently used existing item of a type and mode. */
    bool GetTopMRUObject(int32_t type, int32_t mode, CQvObjectName& name);

    // ---- favourites

    /** The favourites (a copy of the cache, built on first use). */
    CQvFavoritesArray GetStartPageFavorites();
    /** index: the item's place among the favourites or -1. @return true */
    bool GetPasscardMostPopular(const CQvObjectName& name, int& index);
    /** Pin; false only when the history could not be loaded. */
    bool AddPasscardMostPopular(const CQvObjectName& name);
    /** Unpin; false only when the history could not be loaded. */
    bool ResetPasscardMostPopular(const CQvObjectName& name);
    /** Replaces the whole list. @return true when storing FAILED */
    bool SetAndStoreStartPageFavorites(const CQvFavoritesArray& favorites);
    /** Removes every favourite (the record stays, holding "[]"). */
    void ResetStartPageFavorites();
    void ResetStartPageCache();

    static bool DoesStartPageFavoritesRecordExist(const CQvUsageInfoStorage& store);
    /**
     * Reads the record. A text that is not JSON gives true and no
     * favourites.
     * @return false when the record is missing, not a text, or not an array
     */
    static bool LoadStartPageFavorites(const CQvUsageInfoStorage& store, CQvFavoritesArray& favorites);
    /** Rewrites the record (stamped now); does not store the file. */
    static void SetStartPageFavorites(CQvUsageInfoStorage& store, const CQvFavoritesArray& favorites);
    static bool AddToStartPageFavorites(CQvUsageInfoStorage& store, const CQvObjectName& name);
    static bool DeleteFromStartPageFavorites(CQvUsageInfoStorage& store, const CQvObjectName& name);
    /** The record's text for a list. */
    static CStringW FormatStartPageFavorites(const CQvFavoritesArray& favorites);
    /** The logins marked in the older format, ordered by their marks. */
    void GetStartPageFavoritesFromOldVersion(CQvFavoritesArray& favorites);

    // ---- start page

    /** Logins and bookmarks, sorted by their own names (a copy of the cache). */
    CQvObjectNameArray GetStartPagePasscards();
    /** Items from..to-1 of the start-page logins (to <= 0: up to the end).
     *  @return false when the range is empty */
    bool GetPasscardsForStartPage(int from, int to, CQvObjectNameList& list, int& total);
    /** LoadObjectList under the process-wide lock. */
    void LoadList(int32_t type, int32_t mode, CQvObjectNameArray& names);

private:
    /** Fills the favourites cache when empty; the caller holds the
     *  process-wide lock. */
    void EnsureFavoritesCache();
    /** Adds the favourites record from the older format when missing; the
     *  caller holds the double lock and has loaded the history. */
    void MigrateFavoritesIfMissing();

    CQvFavoritesArray m_favoritesCache;
    CQvObjectNameArray m_startPagePasscards;
};

/**
 * The pin toggle of menus and the start page: pins a login that is not a
 * favourite; otherwise unpins it and clears its use counter. Then announces
 * the change. Only for a non-empty login name; window is not used.
 */
void QvCmdMostPopularPasscard(CQvSettingsRecentItems& settings, const CQvObjectName& name, void* window);
