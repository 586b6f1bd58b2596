#include "zot-map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "exceptions/PlatformExceptions.h"
#include "support/ZotPrint.h"

using ZOT::CZotMap;

namespace {

template <typename F>
std::string ExceptionReason(F&& f)
{
    try {
        f();
    } catch (const platform::PlatformException& e) {
        return e.Reason();
    }
    return "no exception";
}

/** The keys in iteration order. */
template <typename Map>
auto Keys(const Map& map)
{
    std::vector<std::remove_cv_t<std::remove_reference_t<decltype(map.GetKeyAt(POSITION()))>>> keys;
    for (POSITION pos = map.GetStartPosition(); pos;)
        keys.push_back(map.GetNextKey(pos));
    return keys;
}

bool IsTablePrime(uint32_t n)
{
    static const std::set<uint32_t> primes = {
        17,      23,      29,      37,      41,      53,      67,      83,      103,     131,     163,     211,
        257,     331,     409,     521,     647,     821,     1031,    1291,    1627,    2053,    2591,    3251,
        4099,    5167,    6521,    8209,    10331,   13007,   16411,   20663,   26017,   32771,   41299,   52021,
        65537,   82571,   104033,  131101,  165161,  208067,  262147,  330287,  416147,  524309,  660563,  832291,
        1048583, 1321139, 1664543, 2097169, 2642257, 3329023, 4194319, 5284493, 6658049, 8388617, 10568993, 13316089};
    return primes.count(n) == 1;
}

} // namespace

TEST(ZotMap, NewMapIsEmptyWithSeventeenBins)
{
    CZotMap<int, int> map;
    EXPECT_EQ(map.GetHashTableSize(), 17u);
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_EQ(map.GetStartPosition(), nullptr);
    int value = 7;
    EXPECT_FALSE(map.Lookup(42, value));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(map.Lookup(42), nullptr);
    EXPECT_FALSE(map.RemoveKey(42));
    EXPECT_FALSE(map.IsLocked());
}

TEST(ZotMap, PickSizeTakesTheFirstTablePrime)
{
    CZotMap<int, int> map;
    struct Case
    {
        size_t n;
        uint32_t bins;
    };
    const Case cases[] = {
        {0, 17},         {1, 17},           {13, 17},          {14, 23},  // 13 / 0.75 = 17.3 -> 17 fits
        {31, 41},        {39, 53},          {93, 131},         {1001, 1627},
        {9987066, 13316089},                                              // 13316088 -> last prime
        {9987067, 13316089},                                              // exactly the last prime
        {9987068, 13316090},                                              // beyond the table: the value itself
        {size_t(4000000000u), UINT32_MAX},                                // limited to 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(map.PickSize(c.n), c.bins);
    }
    // Load factors that make no sense must not make the conversion undefined.
    map.SetOptimalLoad(0.0f, 0.25f, 2.25f);
    EXPECT_EQ(map.PickSize(0), 17u);
    EXPECT_EQ(map.PickSize(5), UINT32_MAX);
    map.SetOptimalLoad(-1.0f, -1.0f, -1.0f);
    EXPECT_EQ(map.PickSize(5), 17u);
}

TEST(ZotMap, GrowsPastTheHighThreshold)
{
    CZotMap<int, int> map;
    for (int i = 0; i < 38; ++i)
        map.SetAt(i, i);
    EXPECT_EQ(map.GetHashTableSize(), 17u); // 2.25 * 17 = 38.25
    map.SetAt(38, 38);
    EXPECT_EQ(map.GetHashTableSize(), 53u); // PickSize(39)
    // Replacing a value is not an insertion.
    map.SetAt(0, 100);
    EXPECT_EQ(map.GetCount(), 39u);
    EXPECT_EQ(map.GetHashTableSize(), 53u);
    // operator[] inserts with a default value, then grows the same way.
    CZotMap<int, int> viaIndex;
    for (int i = 0; i < 39; ++i)
        EXPECT_EQ(viaIndex[i], 0);
    EXPECT_EQ(viaIndex.GetHashTableSize(), 53u);
}

TEST(ZotMap, ShrinksBelowTheLowThresholdOnlyFromSixtyEightBins)
{
    // 53 bins: 0.25 * 53 = 13 is below 17, so removals never shrink.
    {
        CZotMap<int, int> map(53);
        for (int i = 0; i < 100; ++i)
            map.SetAt(i, i);
        EXPECT_EQ(map.GetHashTableSize(), 53u);
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(map.RemoveKey(i));
        EXPECT_EQ(map.GetHashTableSize(), 53u);
        EXPECT_EQ(map.GetStartPosition(), nullptr);
        map.SetAt(5, 5); // blocks were freed; a new one is taken
        EXPECT_EQ(map.GetCount(), 1u);
    }
    // 131 bins: low threshold 32, high 294.
    {
        CZotMap<int, int> map(131);
        for (int i = 0; i < 40; ++i)
            map.SetAt(i, i);
        for (int i = 39; i >= 32; --i)
            map.RemoveKey(i);
        EXPECT_EQ(map.GetCount(), 32u);
        EXPECT_EQ(map.GetHashTableSize(), 131u);
        map.RemoveKey(31);
        EXPECT_EQ(map.GetHashTableSize(), 41u); // PickSize(31)
        // New thresholds 92 and 0.
        for (int i = 31; i < 92; ++i)
            map.SetAt(i, i);
        EXPECT_EQ(map.GetHashTableSize(), 41u);
        map.SetAt(92, 92);
        EXPECT_EQ(map.GetHashTableSize(), 131u); // PickSize(93)
        for (int i = 0; i < 93; ++i) {
            int v = -1;
            ASSERT_TRUE(map.Lookup(i, v));
            EXPECT_EQ(v, i);
        }
    }
}

TEST(ZotMap, LockedMapDoesNotRehash)
{
    CZotMap<int, int> map;
    map.DisableAutoRehash();
    EXPECT_TRUE(map.IsLocked());
    for (int i = 0; i < 1000; ++i)
        map.SetAt(i, i);
    EXPECT_EQ(map.GetHashTableSize(), 17u);
    map.EnableAutoRehash();
    EXPECT_EQ(map.GetHashTableSize(), 17u);
    map.SetAt(1000, 1000);
    EXPECT_EQ(map.GetHashTableSize(), 1627u); // PickSize(1001)
    // The lock counts: two disables need two enables.
    map.DisableAutoRehash();
    map.DisableAutoRehash();
    map.EnableAutoRehash();
    EXPECT_TRUE(map.IsLocked());
    map.EnableAutoRehash();
    EXPECT_FALSE(map.IsLocked());
}

TEST(ZotMap, IteratesInBinOrderNewestFirst)
{
    CZotMap<int, int> map;
    // Bins of 17: 5 -> 5, 1 -> 1, 18 -> 1, 3 -> 3, 35 -> 1.
    for (int key : {5, 1, 18, 3, 35})
        map.SetAt(key, key * 10);
    EXPECT_EQ(Keys(map), (std::vector<int>{35, 18, 1, 3, 5}));

    // Strings: a, b, c hash to 97, 98, 99, bins 12, 13, 14.
    CZotMap<CStringW, int> strings;
    strings[u"c"] = 3;
    strings[u"a"] = 1;
    strings[u"b"] = 2;
    const auto keys = Keys(strings);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], u"a");
    EXPECT_EQ(keys[1], u"b");
    EXPECT_EQ(keys[2], u"c");
}

TEST(ZotMap, RehashReversesChainsAndKeepsPositions)
{
    CZotMap<int, int> map;
    // 0, 901 and 1802 share bin 0 with 17 bins and with 53 bins.
    const POSITION pos0 = map.SetAt(0, 10);
    const POSITION pos901 = map.SetAt(901, 20);
    map.SetAt(1802, 30);
    EXPECT_EQ(Keys(map), (std::vector<int>{1802, 901, 0}));
    map.Rehash(53);
    EXPECT_EQ(map.GetHashTableSize(), 53u);
    EXPECT_EQ(Keys(map), (std::vector<int>{0, 901, 1802}));
    // Nodes never move: positions still name their entries after growth.
    for (int i = 1; i < 500; ++i)
        if (i != 901 && i != 1802)
            map.SetAt(i, i);
    EXPECT_GT(map.GetHashTableSize(), 53u);
    EXPECT_EQ(map.GetKeyAt(pos0), 0);
    EXPECT_EQ(map.GetValueAt(pos0), 10);
    EXPECT_EQ(map.GetKeyAt(pos901), 901);
    EXPECT_EQ(map.GetAt(pos901)->m_value, 20);
    EXPECT_EQ(map.Lookup(901), map.GetAt(pos901));
    // Rehash(0) picks the size for the count; the same size does nothing.
    map.Rehash();
    EXPECT_EQ(map.GetHashTableSize(), map.PickSize(map.GetCount()));
}

TEST(ZotMap, InitHashTableAndSetOptimalLoad)
{
    CZotMap<int, int> map;
    EXPECT_TRUE(map.InitHashTable(100, false));
    EXPECT_EQ(map.GetHashTableSize(), 100u);
    for (int i = 0; i < 225; ++i) // high threshold 225
        map.SetAt(i, i);
    EXPECT_EQ(map.GetHashTableSize(), 100u);
    map.RemoveAll();
    EXPECT_EQ(map.GetHashTableSize(), 100u); // kept for the next insertion
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_EQ(map.GetStartPosition(), nullptr);

    for (int i = 0; i < 10; ++i)
        map.SetAt(i, i);
    // Thresholds 1 * 100 and 0.5 * 100: 10 entries are below the new low
    // threshold, so rehashing now picks the size for 10 at load 1: 17.
    map.SetOptimalLoad(1.0f, 0.5f, 1.0f, false);
    EXPECT_EQ(map.GetHashTableSize(), 100u);
    map.SetOptimalLoad(1.0f, 0.5f, 1.0f, true);
    EXPECT_EQ(map.GetHashTableSize(), 17u);
    EXPECT_EQ(map.GetCount(), 10u);
}

TEST(ZotMap, CaseOfStringKeys)
{
    CZotMap<CStringW, int, ZOT::CStringElementTraits<CStringW>> sensitive;
    CZotMap<CStringW, int, ZOT::CStringElementTraitsI<CStringW>> insensitive;
    for (const char16_t* key : {u"Name", u"NAME", u"name", u"N\u00C4me", u"n\u00E4ME"}) {
        sensitive[key] += 1;
        insensitive[key] += 1;
    }
    EXPECT_EQ(sensitive.GetCount(), 5u);
    EXPECT_EQ(insensitive.GetCount(), 2u);
    int v = 0;
    ASSERT_TRUE(insensitive.Lookup(CStringW(u"nAmE"), v));
    EXPECT_EQ(v, 3);
    // The first spelling stays the key.
    EXPECT_EQ(insensitive.Lookup(CStringW(u"NAME"))->m_key, u"Name");
    EXPECT_TRUE(insensitive.RemoveKey(u"N\u00E4me"));
    EXPECT_FALSE(sensitive.RemoveKey(u"N\u00E4mE"));

    CZotMap<CStringA, int, ZOT::CStringElementTraitsI<CStringA>> narrow;
    narrow[CStringA("Key")] = 1;
    narrow[CStringA("kEY")] = 2;
    EXPECT_EQ(narrow.GetCount(), 1u);
    EXPECT_EQ(narrow[CStringA("KEY")], 2);
}

TEST(ZotMap, AccessorsCopyAndErrors)
{
    CZotMap<CStringW, CStringW> map;
    map[u"one"] = u"1";
    map.SetAt(u"two", u"2");
    map.SetAt(u"three", u"3");

    std::set<std::u16string> seen;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        CStringW key, value;
        map.GetNextAssoc(pos, key, value);
        seen.insert(std::u16string(key.GetString()) + u"=" + value.GetString());
    }
    EXPECT_EQ(seen, (std::set<std::u16string>{u"one=1", u"two=2", u"three=3"}));

    CZotMap<CStringW, CStringW> copy;
    copy[u"stale"] = u"x";
    copy.Copy(map);
    EXPECT_EQ(copy.GetCount(), 3u);
    EXPECT_EQ(copy.Lookup(u"stale"), nullptr);
    CStringW v;
    EXPECT_TRUE(copy.Lookup(u"two", v));
    EXPECT_EQ(v, u"2");
    // Copying a map onto itself keeps it.
    copy.Copy(copy);
    EXPECT_EQ(copy.GetCount(), 3u);
    const CZotMap<CStringW, CStringW> constructed(map);
    EXPECT_EQ(constructed.GetCount(), 3u);
    EXPECT_EQ(Keys(constructed).size(), 3u);

    // GetNext hands out the pair; its value can be changed in place.
    POSITION pos = map.GetStartPosition();
    auto* pair = map.GetNext(pos);
    pair->m_value = u"changed";
    EXPECT_EQ(map[pair->m_key], u"changed");

    // A null position is a caller error.
    EXPECT_EQ(ExceptionReason([&] { (void)map.GetKeyAt(nullptr); }), "ThrowInvalidArgException()");
    POSITION none = nullptr;
    EXPECT_EQ(ExceptionReason([&] { (void)map.GetNext(none); }), "ThrowInvalidArgException()");
}

namespace {
// A key whose copy can be made to fail.
struct FragileKey
{
    using ZotRelocatable = std::true_type;
    static inline bool s_failCopies = false;
    int m_n = 0;
    explicit FragileKey(int n) : m_n(n) {}
    FragileKey(const FragileKey& other) : m_n(other.m_n)
    {
        if (s_failCopies)
            throw std::runtime_error("copy failed");
    }
    bool operator==(const FragileKey& other) const { return m_n == other.m_n; }
};
struct FragileTraits : ZOT::CElementTraitsBase<FragileKey>
{
    static uint32_t Hash(const FragileKey& k) { return uint32_t(k.m_n); }
    static bool CompareElements(const FragileKey& a, const FragileKey& b) { return a == b; }
};
} // namespace

TEST(ZotMap, AFailedKeyCopyLeavesTheMapUnchanged)
{
    CZotMap<FragileKey, int, FragileTraits> map;
    map.SetAt(FragileKey(1), 1);
    FragileKey::s_failCopies = true;
    EXPECT_THROW(map.SetAt(FragileKey(2), 2), std::runtime_error);
    FragileKey::s_failCopies = false;
    EXPECT_EQ(map.GetCount(), 1u);
    EXPECT_EQ(map.Lookup(FragileKey(2)), nullptr);
    for (int i = 2; i < 30; ++i) // the node went back to the free list and is used again
        map.SetAt(FragileKey(i), i);
    EXPECT_EQ(map.GetCount(), 29u);
}

// Random insertions, replacements and removals against std::unordered_map:
// same content after every step, every entry visited once per iteration,
// positions of live entries stay valid, and the bin count obeys the
// thresholds (never more than 2.25 entries per bin, always a table prime).
TEST(ZotMap, MatchesUnorderedMapUnderRandomOperations)
{
    struct Case
    {
        unsigned seed;
        int keyRange;
        int steps;
    };
    const Case cases[] = {{1, 50, 4000}, {2, 400, 20000}, {3, 3000, 30000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        std::mt19937 rng(c.seed);
        CZotMap<int, int> map;
        std::unordered_map<int, int> model;
        std::unordered_map<int, POSITION> positions;
        // Phases: grow (mostly inserts), then shrink (mostly removals).
        for (int step = 0; step < c.steps; ++step) {
            const bool growing = (step / (c.steps / 4)) % 2 == 0;
            const int key = int(rng() % unsigned(c.keyRange));
            const unsigned op = rng() % 10;
            if (op < (growing ? 7u : 3u)) {
                const int value = int(rng());
                if (op % 2) {
                    const POSITION pos = map.SetAt(key, value);
                    if (positions.count(key)) {
                        ASSERT_EQ(pos, positions[key]);
                    }
                    positions[key] = pos;
                } else {
                    map[key] = value;
                    positions[key] = map.Lookup(key);
                }
                model[key] = value;
            } else {
                ASSERT_EQ(map.RemoveKey(key), model.erase(key) == 1);
                positions.erase(key);
            }
            ASSERT_EQ(map.GetCount(), model.size());
            const uint32_t bins = map.GetHashTableSize();
            ASSERT_TRUE(IsTablePrime(bins)) << bins;
            ASSERT_LE(map.GetCount(), size_t(2.25f * float(bins)));
            if (step % 97 == 0) {
                std::unordered_map<int, int> visited;
                for (POSITION pos = map.GetStartPosition(); pos;) {
                    const auto* pair = map.GetNext(pos);
                    ASSERT_TRUE(visited.emplace(pair->m_key, pair->m_value).second) << "visited twice";
                }
                ASSERT_EQ(visited, model);
                for (const auto& [k, pos] : positions) {
                    ASSERT_EQ(map.GetKeyAt(pos), k);
                    ASSERT_EQ(map.GetValueAt(pos), model[k]);
                }
            }
        }
    }
}

// String keys ignoring case against a model keyed by the lower-case text.
TEST(ZotMap, CaseInsensitiveKeysMatchAModel)
{
    std::mt19937 rng(7);
    CZotMap<CStringW, CStringW, ZOT::CStringElementTraitsI<CStringW>> map;
    std::unordered_map<std::u16string, std::u16string> model;
    const char16_t letters[] = u"aAbB\u00E9\u00C9\u0436\u0416";
    for (int step = 0; step < 20000; ++step) {
        CStringW key;
        const int len = int(rng() % 4);
        for (int i = 0; i < len; ++i)
            key += letters[rng() % 8];
        CStringW lower = key;
        lower.MakeLower();
        const std::u16string modelKey(lower.GetString(), size_t(lower.GetLength()));
        if (rng() % 3) {
            const CStringW value = CStringW(u"v") + char16_t(u'a' + step % 26);
            map[key] = value;
            model[modelKey] = value.GetString();
        } else {
            ASSERT_EQ(map.RemoveKey(key), model.erase(modelKey) == 1);
        }
        ASSERT_EQ(map.GetCount(), model.size());
    }
    for (const auto& [k, v] : model) {
        CStringW value;
        ASSERT_TRUE(map.Lookup(CStringW(k.c_str(), int(k.size())), value));
        EXPECT_EQ(std::u16string(value.GetString()), v);
    }
}
