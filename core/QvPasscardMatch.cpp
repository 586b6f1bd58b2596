// Ranking of matching logins and the list that holds them.

#include "QvPasscardMatch.h"

#include <algorithm>
#include <vector>

#include "zot-trace.h"

namespace {

/** left first: -1; right first: 1; no decision: 0. */
int Flag(bool left, bool right)
{
    // Equal flags decide nothing, so the caller goes on to its next test.
    return left == right ? 0 : (left ? -1 : 1);
}

// The larger number comes first, as scores and ranks need. CompareNames swaps the arguments to get
// the opposite order.
int Higher(int32_t left, int32_t right)
{
    return left == right ? 0 : (left > right ? -1 : 1);
}

// Two scores in this range count as one group when ordering by address, so the default flag can
// outweigh the score difference between them.
bool Between3And19(int32_t score)
{
    return score >= 3 && score <= 19;
}

int CompareNames(const CQvObjectName& left, const CQvObjectName& right)
{
    // Collation that ignores case decides first, so names that differ only in case reach
    // CompareName as a tie.
    int c = ZOT::ChTraitsSingle<char16_t>::StringCollateIgnore(left.m_sName.GetString(), right.m_sName.GetString());
    if (c == 0)
        c = left.CompareName(right, false);
    // Two names that differ only in their type still need an order.
    if (c == 0)
        c = Higher(right.m_Type, left.m_Type);
    return c;
}

} // namespace

// The tests run from the strongest criterion to the weakest, and the first one that separates the
// two matches decides. Moving a test therefore changes the ranking even if its condition stays the
// same.
int CPasscardMatch::Compare(const CPasscardMatch& left, const CPasscardMatch& right, bool orderByUrlMatch)
{
    int c;
    if (orderByUrlMatch) {
        if ((c = Flag(left.m_bInCandidates, right.m_bInCandidates)) != 0)
            return c;
        // Within a group the default login wins over a better score: a default 5 ranks before a
        // plain 19, and a default 20 before a plain 21. A 20 against a 19 falls into neither
        // group, so the default flag has to wait for the later tests.
        const bool bothHigh = left.m_nScore >= QV_MATCH_SCORE_SAME_PAGE && right.m_nScore >= QV_MATCH_SCORE_SAME_PAGE;
        if ((bothHigh || (Between3And19(left.m_nScore) && Between3And19(right.m_nScore))) &&
            (c = Flag(left.m_bDefault, right.m_bDefault)) != 0)
            return c;
        if ((c = Flag(left.m_nScore > QV_MATCH_SCORE_SAME_PAGE, right.m_nScore > QV_MATCH_SCORE_SAME_PAGE)) != 0)
            return c;
        if ((c = Flag(left.m_bTopPage, right.m_bTopPage)) != 0)
            return c;
        if ((c = Higher(left.m_nScore, right.m_nScore)) != 0)
            return c;
        // This decides only between equal scores below 3, since equal scores from 3 up have
        // already had their default flags compared above.
        if ((c = Flag(left.m_bDefault, right.m_bDefault)) != 0)
            return c;
    } else {
        if ((c = Flag(left.m_bInCandidates, right.m_bInCandidates)) != 0)
            return c;
        // Without ordering by address, all scores from 3 up form one group and their size no
        // longer counts: a default 3 ranks before a plain 21.
        if (left.m_nScore >= 3 && right.m_nScore >= 3 && (c = Flag(left.m_bDefault, right.m_bDefault)) != 0)
            return c;
        if ((c = Flag(left.m_bTopPage, right.m_bTopPage)) != 0)
            return c;
        // Still open here are differing default flags where at least one score is below 3.
        if ((c = Flag(left.m_bDefault, right.m_bDefault)) != 0)
            return c;
    }
    if ((c = Higher(left.m_nRank, right.m_nRank)) != 0)
        return c;
    return CompareNames(left.m_Name, right.m_Name);
}

bool _CompareMatches_OrderByUrl(const CPasscardMatch& left, const CPasscardMatch& right)
{
    // Equal matches must give false, since a sort comparator may not place an element before
    // itself.
    return CPasscardMatch::Compare(left, right, true) < 0;
}

bool _CompareMatches(const CPasscardMatch& left, const CPasscardMatch& right)
{
    return CPasscardMatch::Compare(left, right, false) < 0;
}

// ---- CPasscardMatchList -------------------------------------------------------------------

CPasscardMatchList::CPasscardMatchList() = default;

void CPasscardMatchList::AddMatch(const CPasscardMatch& match)
{
    // A tie keeps the held match and leaves the sorted view valid. With equal flags, a 21 replaces
    // a held 20 for the same item, while a second 20 is dropped.
    CPasscardMatch old;
    if (m_mapMatches.Lookup(match.m_Name, old) && CPasscardMatch::Compare(match, old, m_bOrderByUrlMatch) >= 0)
        return;
    m_mapMatches.SetAt(match.m_Name, match);
    Invalidate();
}

bool CPasscardMatchList::FindPasscard(const CQvObjectName& name, CPasscardMatch& match) const
{
    return m_mapMatches.Lookup(name, match);
}

void CPasscardMatchList::RemoveAll()
{
    m_mapMatches.RemoveAll();
    m_SortedList.RemoveAll();
    Invalidate();
}

// Counts over the unsorted map, so it neither needs nor triggers a sort.
size_t CPasscardMatchList::GetExactMatches() const
{
    size_t n = 0;
    for (POSITION pos = m_mapMatches.GetStartPosition(); pos;)
        if (m_mapMatches.GetNext(pos)->m_value.m_nScore > QV_MATCH_SCORE_SAME_PAGE)
            ++n;
    return n;
}

void CPasscardMatchList::SetOrderByUrlMatch(bool on)
{
    // Setting the same order again keeps the sorted list, and a walk in progress can go on.
    if (m_bOrderByUrlMatch == on)
        return;
    // Only the derived views are redone. A match that AddMatch dropped under the previous order
    // does not come back, so choose the order before adding.
    m_bOrderByUrlMatch = on;
    Invalidate();
}

POSITION CPasscardMatchList::GetHeadPosition()
{
    // GetNext is const and never sorts, so a walk has to start here after each change.
    UpdateSortedList();
    return m_SortedList.GetHeadPosition();
}

CPasscardMatch CPasscardMatchList::GetNext(POSITION& pos) const
{
    // A position of a list rebuilt or emptied since would point at freed
    // nodes: the walk ends instead.
    if (!m_bSortedListIsUptodate || !pos) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_bSortedListIsUptodate", 0);
        pos = nullptr;
        return CPasscardMatch();
    }
    return m_SortedList.GetNext(pos);
}

CPasscardMatch CPasscardMatchList::GetAtIndex(size_t index)
{
    UpdateSortedList();
    const POSITION pos = m_SortedList.FindIndex(index);
    if (!pos) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pos", 0);
        return CPasscardMatch();
    }
    return m_SortedList.GetAt(pos);
}

const CPasscardMatch& CPasscardMatchList::GetHead()
{
    UpdateTopMatch();
    // The reference is to the member, which the next update overwrites. Copy the match if it must
    // outlive a change to the list.
    return m_TopMatch;
}

void CPasscardMatchList::UpdateSortedList()
{
    if (m_bSortedListIsUptodate)
        return;
    std::vector<CPasscardMatch> sorted;
    sorted.reserve(m_mapMatches.GetCount());
    for (POSITION pos = m_mapMatches.GetStartPosition(); pos;)
        sorted.push_back(m_mapMatches.GetNext(pos)->m_value);
    // The ranking is not transitive across score groups (a default 20 before
    // an exact 21 before a top-page 3 before the default 20). A merge sort
    // stays within the array whatever the comparator says; an introsort's
    // unguarded partition may not.
    std::stable_sort(sorted.begin(), sorted.end(),
                     m_bOrderByUrlMatch ? _CompareMatches_OrderByUrl : _CompareMatches);
    // This frees the nodes of the previous view, so positions taken before a rebuild must not be
    // used after it.
    m_SortedList.RemoveAll();
    for (const CPasscardMatch& match : sorted)
        m_SortedList.AddTail(match);
    m_bSortedListIsUptodate = true;
}

void CPasscardMatchList::UpdateTopMatch()
{
    if (m_bTopMatchIsUptodate)
        return;
    // A current sorted list already has the answer at its head. Otherwise one pass over the map
    // finds it without the cost of a sort.
    if (m_bSortedListIsUptodate) {
        m_TopMatch = m_SortedList.IsEmpty() ? CPasscardMatch() : m_SortedList.GetHead();
    } else {
        m_TopMatch = CPasscardMatch();
        bool found = false;
        for (POSITION pos = m_mapMatches.GetStartPosition(); pos;) {
            const CPasscardMatch& match = m_mapMatches.GetNext(pos)->m_value;
            // The found flag lets the first match in without a comparison; otherwise the blank
            // starting value would compete as if it were a login.
            if (!found || CPasscardMatch::Compare(match, m_TopMatch, m_bOrderByUrlMatch) < 0) {
                m_TopMatch = match;
                found = true;
            }
        }
    }
    m_bTopMatchIsUptodate = true;
}
