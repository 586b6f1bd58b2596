#pragma once
// The logins that fit a page, and their order: one CPasscardMatch per login
// (how well its address matches the page, and the flags that group it), held
// in a CPasscardMatchList that keeps at most one match per item and derives
// its sorted view and its top match on demand. Every consumer of matches
// (the tabs' frame sets, the fill engine, the save analysis, the menus and
// pop-ups) shares this ranking.
//
// Scores: 21 equal addresses (an exact match), 20 same page, 5..19 same host
// and port with a common path beginning, 4 same host and another port, 3
// same or equivalent registrable domain, 0 no match.
//
// A list has no lock; it belongs to one thread.

#include <cstdint>

#include "QvObjectName.h"
#include "QvUrlParts.h"
#include "zot-list.h"
#include "zot-map.h"

/** Scores above this one are exact matches. */
constexpr int32_t QV_MATCH_SCORE_SAME_PAGE = 20;

class CPasscardMatch
{
public:
    CPasscardMatch() = default;
    CPasscardMatch(int32_t score, const CQvObjectName& name, bool inCandidates, bool isDefault, bool topPage,
                   int32_t rank = 0)
        : m_nScore(score), m_Name(name), m_bInCandidates(inCandidates), m_bDefault(isDefault), m_bTopPage(topPage),
          m_nRank(rank)
    {
    }

    /**
     * Ranking: negative when left ranks first, positive when right does;
     * never 0 for two different item names.
     * @param orderByUrlMatch  rank by score within the grouping flags;
     *                         otherwise alphabetically within them
     */
    static int Compare(const CPasscardMatch& left, const CPasscardMatch& right, bool orderByUrlMatch);

    int32_t m_nScore = 0;
    CQvObjectName m_Name{CStringW(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF};
    uint8_t m_bInCandidates = 0;
    uint8_t m_bDefault = 0;
    uint8_t m_bTopPage = 0;
    int32_t m_nRank = 0;
};

/** The two sort comparators: Compare with the order flag true and false. */
bool _CompareMatches_OrderByUrl(const CPasscardMatch& left, const CPasscardMatch& right);
bool _CompareMatches(const CPasscardMatch& left, const CPasscardMatch& right);

class CPasscardMatchList
{
public:
    using CMatchMap = ZOT::CZotMap<CQvObjectName, CPasscardMatch>;

    CPasscardMatchList();
    /** Copies everything: order, matches, top match and sorted list. */
    CPasscardMatchList(const CPasscardMatchList& other) = default;
    CPasscardMatchList& operator=(const CPasscardMatchList& other) = default;

    /** Adds the match unless the list holds one for the item that ranks at
     *  least as well; a change makes the derived views out of date. */
    void AddMatch(const CPasscardMatch& match);
    bool FindPasscard(const CQvObjectName& name, CPasscardMatch& match) const;
    void RemoveAll();
    size_t GetCount() const { return m_mapMatches.GetCount(); }
    /** Matches with a score above 20. */
    size_t GetExactMatches() const;
    void SetOrderByUrlMatch(bool on);
    bool GetOrderByUrlMatch() const { return m_bOrderByUrlMatch; }

    /** The first position of the sorted list (rebuilt first when out of date). */
    POSITION GetHeadPosition();
    /** The match at pos, moving pos on. The sorted list must be current:
     *  otherwise that is reported, pos ends and an empty match is given. */
    CPasscardMatch GetNext(POSITION& pos) const;
    /** The match at index of the sorted list; out of range is reported and
     *  gives an empty match. */
    CPasscardMatch GetAtIndex(size_t index);
    /** The top match (an empty name for an empty list), without sorting
     *  when the sorted list is out of date. */
    const CPasscardMatch& GetHead();
    const CMatchMap& GetUnsorted() const { return m_mapMatches; }

    void UpdateSortedList();
    void UpdateTopMatch();

private:
    void Invalidate()
    {
        m_bTopMatchIsUptodate = false;
        m_bSortedListIsUptodate = false;
    }

    bool m_bOrderByUrlMatch = true;
    CMatchMap m_mapMatches{163};
    bool m_bTopMatchIsUptodate = false;
    CPasscardMatch m_TopMatch;
    bool m_bSortedListIsUptodate = false;
    ZOT::CZotList<CPasscardMatch> m_SortedList;
};

// ---- pages treated apart (tables generated from data/matching/sites.txt) -----------------

/** The account sign-in site of the browser's maker. */
extern const char16_t g_szQvBrowserSignInUrl[];
/** Host and path beginnings of other sites' widget, sharing and advertising frames. */
extern const char16_t* const asPluginUrls[];
extern const int g_nQvPluginUrls;
/** A login page inside a widget path, which is matched normally. */
extern const char16_t g_szQvPluginUrlException[];

/** The browser's own sign-in page: scheme kind 7 and host "signin" or
 *  "chrome" (any case). */
bool QvIsChromeSignInUrl(const CUrlParts& parts);
bool QvIsChromeSignInUrl(const CStringW& address);
