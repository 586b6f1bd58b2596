// Ranking of matching logins in both orders, and the match list: one match
// per item (the better one wins), the exact count, the sorted view and the
// top match derived without sorting.

#include "QvPasscardMatch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/AssertCapture.h"
#include "support/ZotPrint.h"

namespace {

// Fields left out of a row take the defaults, so {21, u"a"} is a plain match: no candidate, no
// default, not the top page, rank 0.
struct M {
    int score;
    const char16_t* name;
    bool candidate = false;
    bool isDefault = false;
    bool top = false;
    int rank = 0;
};

// Type and mode are fixed here, so two matches with the same text name the same item unless a test
// changes m_Name afterwards.
CPasscardMatch Make(const M& m)
{
    return CPasscardMatch(m.score, CQvObjectName(m.name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), m.candidate,
                          m.isDefault, m.top, m.rank);
}

// Only the sign of Compare carries meaning for these tests, so any negative or positive result is
// reduced to -1 or 1 before it meets the table.
int Sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

TEST(CPasscardMatch, RanksByAddressMatch)
{
    struct Case {
        const char* what;
        M left, right;
        int first;  // -1 left ranks first, 1 right does
    };
    // In every row but the last two the names are chosen to point the other way, so a skipped
    // ranking step would fall through to the name and fail. For example, {21, "a"} against {20,
    // "b", default} must give 1, while the names alone would give -1. The last row needs case
    // folding: by code unit "Banana" would come before "apple", as 'B' is 0x42 and 'a' is 0x61.
    const Case cases[] = {
        {"a candidate before all others", {3, u"b", true}, {21, u"a", false, true, true}, -1},
        {"among 20 and more a default first", {21, u"a"}, {20, u"b", false, true}, 1},
        {"exact before same page when both default", {21, u"b", false, true}, {20, u"a", false, true}, -1},
        {"exact before same page", {20, u"a"}, {21, u"b"}, 1},
        {"default among equal 20", {20, u"b", false, true}, {20, u"a"}, -1},
        {"default among 3 to 19", {5, u"b", false, true}, {19, u"a"}, -1},
        {"no default step across the groups", {20, u"b"}, {10, u"a", false, true}, -1},
        {"top page before a higher score", {3, u"b", false, false, true}, {19, u"a"}, -1},
        {"exact sub-frame before top-page 20", {21, u"b"}, {20, u"a", false, false, true}, -1},
        {"higher score", {7, u"a"}, {9, u"b"}, 1},
        {"default decides at score 0", {0, u"b", false, true}, {0, u"a"}, -1},
        {"higher rank", {20, u"b", false, false, false, 5}, {20, u"a"}, -1},
        {"names ignoring case", {20, u"b"}, {20, u"A"}, 1},
        {"names ignoring case, lower first", {20, u"apple"}, {20, u"Banana"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Sign(CPasscardMatch::Compare(Make(c.left), Make(c.right), true)), c.first);
        // Swapping the sides must flip the sign. This works for every row because no row expects
        // 0.
        EXPECT_EQ(Sign(CPasscardMatch::Compare(Make(c.right), Make(c.left), true)), -c.first);
    }
}

// Passing false as the third argument turns the score from a ranking step into a mere group test
// at 3.
TEST(CPasscardMatch, RanksAlphabeticallyWithinTheGroups)
{
    struct Case {
        const char* what;
        M left, right;
        int first;
    };
    // The default flag outranks the top page only when both scores reach 3: 3 against 21 puts the
    // default first, while 0 against 21 puts the top page first. Within a group the score has no
    // say, so {5, "a"} comes before {21, "b"}.
    const Case cases[] = {
        {"candidate first", {0, u"b", true}, {21, u"a", false, true, true}, -1},
        {"default first when both score 3 or more", {3, u"b", false, true}, {21, u"a", false, false, true}, -1},
        {"top page before default below 3", {0, u"b", false, true}, {21, u"a", false, false, true}, 1},
        {"default below 3 after top page", {0, u"b", false, true}, {21, u"a"}, -1},
        {"scores do not order", {21, u"b"}, {5, u"a"}, 1},
        {"rank before name", {3, u"b", false, false, false, 1}, {3, u"a"}, -1},
        {"names", {3, u"Alpha"}, {3, u"beta"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Sign(CPasscardMatch::Compare(Make(c.left), Make(c.right), false)), c.first);
        EXPECT_EQ(Sign(CPasscardMatch::Compare(Make(c.right), Make(c.left), false)), -c.first);
    }
    // Names that differ only in case or mode are still ordered.
    CPasscardMatch a = Make({3, u"Same"});
    CPasscardMatch b = a;
    // The mode is set on the copy because Make has no parameter for it. Everything else stays
    // equal, so only the mode can separate the two.
    b.m_Name.m_Mode = QV_OBJ_MODE_BLOCKED;
    EXPECT_NE(CPasscardMatch::Compare(a, b, false), 0);
    EXPECT_EQ(CPasscardMatch::Compare(a, a, false), 0);
}

TEST(CPasscardMatchList, KeepsTheBetterMatchOfAnItem)
{
    CPasscardMatchList list;
    list.AddMatch(Make({20, u"bank"}));
    list.AddMatch(Make({20, u"bank", false, false, true}));  // the tab's top page beats a sub-frame
    // A weaker match that arrives later must not replace the stored one, even though it is also
    // for the top page: 5 loses to 20.
    list.AddMatch(Make({5, u"bank", false, false, true}));
    ASSERT_EQ(list.GetCount(), 1u);
    CPasscardMatch found;
    // The lookup ignores case, so "BANK" finds the item added as "bank".
    ASSERT_TRUE(list.FindPasscard(CQvObjectName(u"BANK", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), found));
    EXPECT_EQ(found.m_nScore, 20);
    EXPECT_TRUE(found.m_bTopPage);
    // A score of 20 does not count as exact; the matches counted further down are the ones with
    // 21.
    EXPECT_EQ(list.GetExactMatches(), 0u);

    // This replaces the stored 20 for the same item, so the three calls add only two items. The
    // count becomes 3, and the exact matches are bank and mail.
    list.AddMatch(Make({21, u"bank"}));
    list.AddMatch(Make({21, u"mail"}));
    list.AddMatch(Make({4, u"shop"}));
    EXPECT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.GetExactMatches(), 2u);
    // The mode is part of an item's identity: the same name and type in bookmark mode is not
    // found.
    EXPECT_FALSE(list.FindPasscard(CQvObjectName(u"bank", QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK), found));

    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0u);
    // The head of an empty list is a blank match with usable type and mode, so a caller has to
    // look at the name or the count to know that nothing matched.
    EXPECT_TRUE(list.GetHead().m_Name.m_sName.IsEmpty());
    EXPECT_EQ(list.GetHead().m_Name.m_Type, QVTYPE_PASSCARD);
    EXPECT_EQ(list.GetHead().m_Name.m_Mode, QV_OBJ_MODE_DEF);
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
}

TEST(CPasscardMatchList, SortedViewAndTopMatchFollowTheOrder)
{
    CPasscardMatchList list;
    list.AddMatch(Make({5, u"aardvark"}));
    list.AddMatch(Make({21, u"charlie"}));
    list.AddMatch(Make({20, u"bravo", false, true}));
    list.AddMatch(Make({21, u"alpha", false, false, true}));

    // GetNext returns the entry at pos and moves pos on, to null after the last one, which ends
    // the loop.
    auto names = [](CPasscardMatchList& l) {
        std::string out;
        for (POSITION pos = l.GetHeadPosition(); pos;)
            out += kvtest::Printable(l.GetNext(pos).m_Name.m_sName) + " ";
        return out;
    };
    // The head is asked for before the first walk, so it is checked before anything has called for
    // the sorted view. The default 20 beats both 21s, because the default flag comes before the
    // score from 20 up.
    EXPECT_EQ(list.GetHead().m_Name.m_sName, CStringW(u"bravo"));
    EXPECT_EQ(names(list), "bravo alpha charlie aardvark ");
    EXPECT_EQ(list.GetAtIndex(2).m_Name.m_sName, CStringW(u"charlie"));

    // Switching the order must also renew a view that was already sorted. Now aardvark with 5
    // precedes charlie with 21 by name, while bravo stays first as default and alpha second as top
    // page.
    list.SetOrderByUrlMatch(false);
    EXPECT_EQ(list.GetHead().m_Name.m_sName, CStringW(u"bravo"));
    EXPECT_EQ(names(list), "bravo alpha aardvark charlie ");

    // A copy carries order, matches and views.
    CPasscardMatchList copy;
    // The copy is declared first and assigned here, so this runs the assignment and not the copy
    // constructor.
    copy = list;
    EXPECT_FALSE(copy.GetOrderByUrlMatch());
    EXPECT_EQ(names(copy), names(list));

    kvtest::AssertCapture capture;
    // Four matches make 3 the last valid index. Index 4 yields a blank match and an assertion,
    // which the capture above records.
    EXPECT_TRUE(list.GetAtIndex(4).m_Name.m_sName.IsEmpty());
    EXPECT_TRUE(capture.Mentions(u"pos"));
    // A walk over a list changed since its position was taken ends.
    POSITION pos = list.GetHeadPosition();
    // The added match makes the position stale. GetNext then returns a blank match and sets pos to
    // null, so a loop written like the one in names stops.
    list.AddMatch(Make({21, u"echo"}));
    EXPECT_TRUE(list.GetNext(pos).m_Name.m_sName.IsEmpty());
    EXPECT_EQ(pos, nullptr);
    EXPECT_TRUE(capture.Mentions(u"m_bSortedListIsUptodate"));
}

TEST(CPasscardMatchList, TopMatchWithoutSortingIsTheSortedHead)
{
    // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
    std::mt19937 random(25);
    // Within one score group (20 and 21, or 3 to 19) the ranking is a strict
    // order, so the scan and the sort must agree.
    for (int round = 0; round < 40; ++round) {
        CPasscardMatchList unsortedFirst, sortedFirst;
        // Four rounds in a row cover each pairing of order and score group: round 0 is by address
        // and high, 1 alphabetical and high, 2 by address and low, 3 alphabetical and low.
        const bool order = round % 2 == 0;
        const bool high = round % 4 < 2;
        unsortedFirst.SetOrderByUrlMatch(order);
        sortedFirst.SetOrderByUrlMatch(order);
        for (int i = 0; i < 60; ++i) {
            // There are 676 possible names for 60 draws, so a name can come up twice and the list
            // then has to merge the two matches.
            const std::u16string name = u"item" + std::u16string(1, char16_t(u'a' + random() % 26)) +
                                        std::u16string(1, char16_t(u'A' + random() % 26));
            const int score = high ? 20 + int(random() % 2) : 3 + int(random() % 17);
            CPasscardMatch m(score, CQvObjectName(name.c_str(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF),
                             random() % 5 == 0, random() % 3 == 0, random() % 2 == 0, int(random() % 3));
            unsortedFirst.AddMatch(m);
            sortedFirst.AddMatch(m);
        }
        // One list gives its head before any sort, the other is read by index. Both received the
        // same matches in the same sequence, so a difference can only come from how the top is
        // found.
        const CPasscardMatch head = unsortedFirst.GetHead();
        ASSERT_EQ(head.m_Name, sortedFirst.GetAtIndex(0).m_Name);
        CPasscardMatch previous;
        bool first = true;
        for (POSITION pos = sortedFirst.GetHeadPosition(); pos;) {
            const CPasscardMatch m = sortedFirst.GetNext(pos);
            if (!first) {
                // The test is for less than 0, not for at most 0: a list holds one match per item,
                // so two neighbours must never compare as equal.
                ASSERT_LT(CPasscardMatch::Compare(previous, m, order), 0);
            }
            previous = m;
            first = false;
        }
    }
}

TEST(CPasscardMatchList, SortsMatchesThatRankInACircle)
{
    // Across the score groups the ranking can go round: a default 20 ranks
    // before an exact 21, which ranks before a top-page 3, which ranks before
    // the default 20. Sorting such lists must neither crash nor lose entries.
    const CPasscardMatch a = Make({20, u"a", false, true});
    const CPasscardMatch b = Make({21, u"b"});
    const CPasscardMatch c = Make({3, u"c", false, false, true});
    // These three checks prove that the circle exists. The default flag puts a before b within the
    // group from 20 up, the exact score puts b before c, and the top page puts c before a, where
    // the default flag does not count across groups.
    ASSERT_LT(CPasscardMatch::Compare(a, b, true), 0);
    ASSERT_LT(CPasscardMatch::Compare(b, c, true), 0);
    ASSERT_LT(CPasscardMatch::Compare(c, a, true), 0);

    std::mt19937 random(7);
    CPasscardMatchList list;
    for (int i = 0; i < 3000; ++i) {
        // The scores lie on both sides of the group limits at 3 and 20, so circles can turn up
        // among the entries.
        const int scores[] = {0, 3, 5, 19, 20, 21};
        // Each i gives its own character, from 0x4E00 to 0x59B7, so no two entries merge and the
        // sort works on 3000 items.
        list.AddMatch(CPasscardMatch(scores[random() % 6],
                                     CQvObjectName((u"n" + std::u16string(1, char16_t(0x4E00 + i))).c_str(),
                                                   QVTYPE_PASSCARD, QV_OBJ_MODE_DEF),
                                     random() % 7 == 0, random() % 2 == 0, random() % 2 == 0, 0));
    }
    size_t walked = 0;
    for (POSITION pos = list.GetHeadPosition(); pos; list.GetNext(pos))
        ++walked;
    // With no consistent order to expect, only the number of entries reached is compared.
    EXPECT_EQ(walked, list.GetCount());
}

} // namespace
