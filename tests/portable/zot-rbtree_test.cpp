/*
 * Checks a red-black tree map by driving it through its calls and inspecting its nodes from a
 * derived class. CheckedMap reads the base's internals to test the structural rules and to count
 * node blocks; most tests run Verify after single steps, so a broken rule is reported at the step
 * that caused it. Results are compared with a std::map or std::multiset fed the same operations,
 * or with fixed expectations. The later tests cover what callers may rely on beyond ordering:
 * entries that stay at their address, reuse of nodes, a value copy that throws, and a map whose
 * bytes are copied elsewhere.
 */
#include "zot-rbtree.h"

#include "exceptions/PlatformExceptions.h"

#include <gtest/gtest.h>

#include "support/ZotPrint.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Exposes the tree's structure so tests can check the red-black rules and
// the node allocation after every step.
template <typename K, typename V, class KTraits = ZOT::CElementTraits<K>, class VTraits = ZOT::CElementTraits<V>>
class CheckedMap : public ZOT::CRBMap<K, V, KTraits, VTraits>
{
    using Base = ZOT::CRBMap<K, V, KTraits, VTraits>;
    using CNode = typename Base::CNode;

public:
    using Base::Base;

    /** Number of node blocks allocated. */
    size_t BlockCount() const
    {
        // Follows the chain from its head; a map that has allocated no nodes has a null head and
        // gives 0.
        size_t n = 0;
        for (const ZOT::CZotPlex* p = this->m_pBlocks; p; p = p->pNext)
            ++n;
        return n;
    }

    bool HasSentinel() const { return this->m_pNil != nullptr; }

    /**
     * Checks every rule: black root whose parent is the sentinel, no red node
     * with a red child, one black height on every path, keys in order
     * (equal keys allowed only when duplicates is true), parent links that
     * match the child links, and a count that matches the nodes.
     * Returns an empty text when all hold, else what broke.
     */
    std::string Verify(bool duplicates = false) const
    {
        // A map that never held an entry has no sentinel, so root and count must both be zero; the
        // checks below need the sentinel to compare with.
        if (!this->m_pNil) {
            if (this->m_pRoot || this->m_nCount)
                return "root or count without a sentinel";
            return "";
        }
        const CNode* nil = this->m_pNil;
        // Colour 1 is black and 0 is red. The sentinel ends the paths below the root, so its
        // colour counts in each black height.
        if (nil->m_eColor != 1)
            return "sentinel not black";
        if (this->IsNil(this->m_pRoot))
            return this->m_nCount == 0 ? "" : "empty root with a count";
        if (this->m_pRoot->m_eColor != 1)
            return "root not black";
        if (!this->IsNil(this->m_pRoot->m_pParent))
            return "root's parent is not the sentinel";
        size_t nodes = 0;
        std::string error;
        // This has to pass before the ordered walk below, which relies on the links tested here.
        // When several rules are broken, the error written last is the one returned.
        BlackHeight(this->m_pRoot, nodes, error);
        if (!error.empty())
            return error;
        if (nodes != this->m_nCount)
            return "count " + std::to_string(this->m_nCount) + " but " + std::to_string(nodes) + " nodes";
        // Walks from the smallest key by successor and compares neighbours only, which is enough
        // to prove the whole sequence ordered. With duplicates allowed, 3 3 5 passes; without, the
        // second 3 fails.
        const CNode* prev = nullptr;
        for (const CNode* n = this->Minimum(this->m_pRoot); n; n = this->Successor(const_cast<CNode*>(n))) {
            if (prev) {
                const int cmp = KTraits::CompareElementsOrdered(prev->m_key, n->m_key);
                if (cmp > 0 || (cmp == 0 && !duplicates))
                    return "keys out of order";
            }
            prev = n;
        }
        return "";
    }

private:
    // Returns the number of black nodes on a path down from n, the sentinel included, and adds the
    // nodes met to the count. A red leaf gives 1 and a black leaf 2; a black root over two red
    // leaves gives 1 + 1 = 2 with three nodes counted.
    int BlackHeight(const CNode* n, size_t& nodes, std::string& error) const
    {
        if (this->IsNil(n))
            return 1;
        ++nodes;
        if (n->m_eColor != 0 && n->m_eColor != 1)
            error = "colour neither red nor black";
        for (const CNode* child : {n->m_pLeft, n->m_pRight}) {
            // The sentinel is shared by many nodes, so its parent link cannot match each of them
            // and is not tested.
            if (this->IsNil(child))
                continue;
            if (child->m_pParent != n)
                error = "child's parent link is wrong";
            if (n->m_eColor == 0 && child->m_eColor == 0)
                error = "red node with a red child";
        }
        const int left = BlackHeight(n->m_pLeft, nodes, error);
        const int right = BlackHeight(n->m_pRight, nodes, error);
        // The left height is returned even when the sides differ; the error text alone carries the
        // failure up, and the walk goes on.
        if (left != right)
            error = "black heights differ";
        return left + (n->m_eColor == 1 ? 1 : 0);
    }
};

// Collects key and value pairs in iteration order. GetNext returns the entry at pos and then
// advances pos, which becomes null after the last entry and ends the loop.
template <class Map>
std::vector<std::pair<int, int>> Contents(Map& map)
{
    std::vector<std::pair<int, int>> out;
    for (POSITION pos = map.GetHeadPosition(); pos;) {
        const auto* pair = map.GetNext(pos);
        out.emplace_back(pair->m_key, pair->m_value);
    }
    return out;
}

// std::map iterates in ascending key order, so the result can be compared directly with Contents
// of a correct map.
std::vector<std::pair<int, int>> PeerContents(const std::map<int, int>& map)
{
    return {map.begin(), map.end()};
}

// Queries and removals on an untouched map must cope with the missing sentinel and must not create
// it, so an unused map costs no node memory.
TEST(ZotRBTree, NewTreeIsEmptyWithoutAllocating)
{
    CheckedMap<int, int> map;
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_EQ(map.GetHeadPosition(), nullptr);
    EXPECT_EQ(map.GetTailPosition(), nullptr);
    EXPECT_EQ(map.Find(1), nullptr);
    EXPECT_EQ(map.Lookup(1), nullptr);
    EXPECT_FALSE(map.RemoveKey(1));
    EXPECT_FALSE(map.RBDelete(nullptr));
    map.RemoveAll();
    EXPECT_FALSE(map.HasSentinel());
    EXPECT_EQ(map.BlockCount(), 0u);
    EXPECT_EQ(map.Verify(), "");
}

TEST(ZotRBTree, IteratesInKeyOrderWhateverTheInsertionOrder)
{
    // Holds 0 to 199, each once, in an order fixed by the seed, so a failure can be repeated.
    std::vector<int> random(200);
    for (int i = 0; i < 200; ++i)
        random[i] = i;
    std::shuffle(random.begin(), random.end(), std::mt19937(7));
    std::vector<int> ascending(random), descending(random);
    std::sort(ascending.begin(), ascending.end());
    // Sorting through reverse iterators leaves the largest key first.
    std::sort(descending.rbegin(), descending.rend());

    struct Case { const char* name; const std::vector<int>* keys; };
    const Case cases[] = {{"ascending", &ascending}, {"descending", &descending}, {"random", &random}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckedMap<int, int> map;
        for (int key : *c.keys) {
            // The value is the negated key, so an entry that ends up with another key's value is
            // noticed.
            map.SetAt(key, -key);
            ASSERT_EQ(map.Verify(), "") << "after inserting " << key;
        }
        // Counts up alongside the walk: each key must equal the counter, and a final 200 proves
        // that the walk did not stop early.
        int expected = 0;
        for (POSITION pos = map.GetHeadPosition(); pos; ++expected) {
            const auto* pair = map.GetNext(pos);
            ASSERT_EQ(pair->m_key, expected);
            EXPECT_EQ(pair->m_value, -expected);
        }
        EXPECT_EQ(expected, 200);
        // The same walk backwards, from 199 down; after key 0 the counter stands at -1.
        expected = 199;
        for (POSITION pos = map.GetTailPosition(); pos; --expected)
            ASSERT_EQ(map.GetPrev(pos)->m_key, expected);
        EXPECT_EQ(expected, -1);
        // Removing in the same order empties it with the rules intact throughout.
        for (int key : *c.keys) {
            ASSERT_TRUE(map.RemoveKey(key));
            ASSERT_EQ(map.Verify(), "") << "after removing " << key;
        }
        EXPECT_EQ(map.GetHeadPosition(), nullptr);
    }
}

// Random insertions, replacements and removals against std::map, with the
// red-black rules checked after every step.
TEST(ZotRBTree, MatchesStdMapUnderRandomOperations)
{
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // A narrow key range forces many replacements and removals of
        // present keys; a wide one builds deeper trees.
        const int keyRange = seed % 2 ? 64 : 2000;
        std::uniform_int_distribution<int> keyOf(0, keyRange - 1), op(0, 9);
        CheckedMap<int, int> map(seed); // block sizes 1..4: many blocks
        std::map<int, int> peer;
        for (int step = 0; step < 3000; ++step) {
            const int key = keyOf(rng);
            // Of the ten equally likely kinds, 0 to 4 insert or replace, 5 to 8 remove and 9 looks
            // up, so insertions slightly outnumber removals.
            const int kind = op(rng);
            if (kind < 5) {
                const POSITION before = map.Lookup(key);
                const POSITION pos = map.SetAt(key, step);
                if (before) {
                    ASSERT_EQ(pos, before) << "replacing keeps the entry";
                }
                peer[key] = step;
            } else if (kind < 9) {
                // Both sides perform their removal inside the comparison, and must agree on
                // whether the key was present; std::map::erase returns 1 or 0 here.
                ASSERT_EQ(map.RemoveKey(key), peer.erase(key) == 1);
            } else {
                const auto* pair = map.Lookup(key);
                const auto it = peer.find(key);
                ASSERT_EQ(pair != nullptr, it != peer.end());
                if (pair) {
                    ASSERT_EQ(pair->m_value, it->second);
                }
            }
            ASSERT_EQ(map.Verify(), "") << "step " << step;
            ASSERT_EQ(map.GetCount(), peer.size());
            // Comparing the whole contents takes time in proportion to their number, so large maps
            // are compared at every fiftieth step and small ones each time.
            if (step % 50 == 0 || map.GetCount() < 20) {
                ASSERT_EQ(Contents(map), PeerContents(peer)) << "step " << step;
            }
        }
        ASSERT_EQ(Contents(map), PeerContents(peer));
        map.RemoveAll();
        EXPECT_EQ(map.Verify(), "");
        // The map must take entries again after RemoveAll, with nothing of the old tree showing.
        map.SetAt(5, 5);
        EXPECT_EQ(Contents(map), (std::vector<std::pair<int, int>>{{5, 5}}));
    }
}

TEST(ZotRBTree, DuplicateKeysFindTheFirstInOrder)
{
    CheckedMap<int, int> tree(3);
    std::mt19937 rng(11);
    std::multiset<int> peer;
    for (int i = 0; i < 300; ++i) {
        const int key = int(rng() % 20);
        // RBInsert adds a node even when the key is present, unlike SetAt, which replaces the
        // value. Hence Verify(true) and a multiset as the peer.
        tree.RBInsert(key, i);
        peer.insert(key);
        ASSERT_EQ(tree.Verify(true), "");
    }
    ASSERT_EQ(tree.GetCount(), peer.size());
    // The inserted keys are 0 to 19; key 20 is never present, so there first stays null and Find
    // must return null as well.
    for (int key = 0; key < 21; ++key) {
        SCOPED_TRACE(key);
        POSITION first = nullptr;
        for (POSITION pos = tree.GetHeadPosition(); pos && !first;) {
            // The position is saved before GetNext moves pos on, since the entry it returns is the
            // one at the old position.
            const POSITION here = pos;
            if (tree.GetNext(pos)->m_key == key)
                first = here;
        }
        EXPECT_EQ(static_cast<POSITION>(tree.Find(key)), first);
    }
    // Removing duplicates one by one through Find keeps the rules.
    while (!tree.IsEmpty()) {
        // The head holds the smallest key, so each round removes the first of its equals and the
        // tree shrinks from the left.
        const int key = tree.GetAt(tree.GetHeadPosition())->m_key;
        ASSERT_TRUE(tree.RBDelete(tree.Find(key)));
        // Erasing by iterator takes out one element; erasing by key would drop all the equal ones
        // and put the counts apart.
        peer.erase(peer.find(key));
        ASSERT_EQ(tree.Verify(true), "");
        ASSERT_EQ(tree.GetCount(), peer.size());
    }
}

TEST(ZotRBTree, SetAtReplacesOnlyTheValue)
{
    CheckedMap<int, CStringW> map;
    for (int key : {5, 3, 8})
        map.SetAt(key, CStringW(u"v") + char16_t(u'0' + key));
    // Positions are compared before and after: replacing a value must neither move the entry nor
    // add one.
    const POSITION before = map.Lookup(3);
    const POSITION after = map.SetAt(3, CStringW(u"new"));
    EXPECT_EQ(after, before);
    EXPECT_EQ(map.GetCount(), 3u);
    EXPECT_EQ(map.GetAt(after)->m_value, CStringW(u"new"));
    EXPECT_EQ(map.Lookup(5)->m_value, CStringW(u"v5"));
}

TEST(ZotRBTree, RemovalKeepsOtherEntriesInPlace)
{
    CheckedMap<int, int> map;
    for (int i = 0; i < 100; ++i)
        map.SetAt(i, i * 10);
    // Records where each pair lies. If removal copied a successor's pair into the removed node
    // instead of relinking, that successor's address would change and the comparison below would
    // fail.
    std::map<int, const void*> address;
    for (POSITION pos = map.GetHeadPosition(); pos;) {
        const auto* pair = map.GetNext(pos);
        address[pair->m_key] = pair;
    }
    // Removing inner entries (two children) relinks their successors.
    for (int key : {31, 63, 15, 47, 7, 55}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(map.RemoveKey(key));
        address.erase(key);
        ASSERT_EQ(map.Verify(), "");
        for (const auto& [k, at] : address) {
            const auto* pair = map.Lookup(k);
            ASSERT_EQ(static_cast<const void*>(pair), at) << "key " << k << " moved";
            ASSERT_EQ(pair->m_value, k * 10);
        }
    }
}

TEST(ZotRBTree, NodesComeFromBlocksAndAreReused)
{
    // The argument is the number of nodes per block. Ten entries are expected to fit in one block
    // of ten, so the sentinel must not take a slot there.
    CheckedMap<int, int> map(10);
    for (int i = 0; i < 10; ++i)
        map.SetAt(i, i);
    EXPECT_EQ(map.BlockCount(), 1u);
    // The block's first node is handed out first.
    EXPECT_LT(static_cast<const void*>(map.Lookup(0)), static_cast<const void*>(map.Lookup(1)));
    map.SetAt(10, 10);
    EXPECT_EQ(map.BlockCount(), 2u) << "the eleventh entry takes a second block";

    std::set<const void*> released;
    for (int key : {2, 4, 6}) {
        // The address has to be noted before RemoveKey, after which the entry can no longer be
        // looked up.
        released.insert(map.Lookup(key));
        map.RemoveKey(key);
    }
    for (int key : {20, 21, 22}) {
        const void* at = map.GetAt(map.SetAt(key, key));
        EXPECT_EQ(released.count(at), 1u) << "released nodes are reused first";
    }
    EXPECT_EQ(map.BlockCount(), 2u);

    // RemoveAll is expected to free the blocks themselves, not just to release the nodes for
    // reuse; the next insertion then allocates one block again.
    map.RemoveAll();
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_EQ(map.BlockCount(), 0u);
    EXPECT_EQ(map.GetHeadPosition(), nullptr);
    map.SetAt(1, 1);
    EXPECT_EQ(map.BlockCount(), 1u);
    EXPECT_EQ(map.Lookup(1)->m_value, 1);
    EXPECT_EQ(map.Verify(), "");
}

// Strings as keys: the traits decide order and equality.
TEST(ZotRBTree, KeyTraitsDecideOrderAndEquality)
{
    struct Case { const char16_t* keys; const char16_t* expected; };
    // Keys separated by '|'; expected keys in iteration order.
    const Case sensitive[] = {{u"b|A|a|B", u"A|B|a|b"}, {u"x|x|y", u"x|y"}};
    // Equal keys keep the spelling inserted first: in the first case b stays when B arrives, and A
    // when a does. In the second, straße equals Straße, but ß is not equal to SS.
    const Case insensitive[] = {{u"b|A|a|B", u"A|b"}, {u"Straße|STRASSE|straße", u"STRASSE|Straße"}};
    // The closing zero ends an item just as a bar does, so the last item is added too and an empty
    // text gives one empty item.
    const auto split = [](const char16_t* text) {
        std::vector<CStringW> out;
        CStringW item;
        for (const char16_t* p = text;; ++p) {
            if (*p == u'|' || *p == 0) {
                out.push_back(item);
                item.Empty();
                if (!*p)
                    break;
            } else {
                item += *p;
            }
        }
        return out;
    };
    const auto run = [&split](auto& map, const Case& c) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.keys)));
        for (const auto& key : split(c.keys))
            map.SetAt(key, 0);
        std::vector<CStringW> got;
        for (POSITION pos = map.GetHeadPosition(); pos;)
            got.push_back(map.GetNext(pos)->m_key);
        EXPECT_EQ(got, split(c.expected));
        EXPECT_EQ(map.Verify(), "");
    };
    for (const auto& c : sensitive) {
        CheckedMap<CStringW, int, ZOT::CStringElementTraits<CStringW>> map;
        run(map, c);
    }
    for (const auto& c : insensitive) {
        CheckedMap<CStringW, int, ZOT::CStringElementTraitsI<CStringW>> map;
        run(map, c);
    }
}

// A value whose copy can be made to fail, to check that a failed insertion
// leaves the tree as it was.
struct Fragile
{
    // Counts the objects alive. A copy that throws must not raise it, since no destructor runs for
    // an object whose constructor did not finish.
    static inline int live = 0;
    // Works once: the failing copy clears it, so the next attempt succeeds without a reset by the
    // test.
    static inline bool failNextCopy = false;
    Fragile() { ++live; }
    Fragile(const Fragile&)
    {
        if (failNextCopy) {
            failNextCopy = false;
            ZOT::ThrowMemoryException();
        }
        ++live;
    }
    Fragile& operator=(const Fragile&) = default;
    ~Fragile() { --live; }
};

TEST(ZotRBTree, FailedCopyLeavesTheTreeUnchanged)
{
    // The counter is static and would otherwise carry over when the test runs repeatedly in one
    // process.
    Fragile::live = 0;
    {
        CheckedMap<int, Fragile> map(4);
        const Fragile value;
        // Six entries in blocks of four take two blocks and leave two nodes free.
        for (int i = 0; i < 6; ++i)
            map.SetAt(i, value);
        Fragile::failNextCopy = true;
        EXPECT_THROW(map.SetAt(100, value), platform::MallocException);
        EXPECT_EQ(map.GetCount(), 6u);
        EXPECT_EQ(map.Lookup(100), nullptr);
        EXPECT_EQ(map.Verify(), "");
        const size_t blocks = map.BlockCount();
        // These two insertions fill the two free nodes. Had the failed one lost its node, the
        // second would need a third block. Eight entries plus the local value make the nine live
        // objects.
        map.SetAt(100, value);
        map.SetAt(101, value);
        EXPECT_EQ(map.BlockCount(), blocks) << "the node of the failed insertion is reused";
        EXPECT_EQ(Fragile::live, 9);
        map.RemoveKey(3);
        EXPECT_EQ(Fragile::live, 8);
    }
    EXPECT_EQ(Fragile::live, 0) << "every pair destroyed exactly once";
}

// Containers move their elements by copying bytes; a map must survive it.
TEST(ZotRBTree, MapSurvivesBeingMovedInMemory)
{
    static_assert(ZOT::IsZotRelocatableV<ZOT::CRBMap<int, CStringW>>);
    using Map = ZOT::CRBMap<int, CStringW>;
    // Raw storage, so that no destructor runs by itself: after the byte copy the second buffer
    // alone owns the nodes.
    alignas(Map) unsigned char first[sizeof(Map)];
    alignas(Map) unsigned char second[sizeof(Map)];
    Map* a = ::new (first) Map(2);
    for (int i = 0; i < 20; ++i)
        a->SetAt(i, CStringW(u"x"));
    std::memcpy(second, first, sizeof(Map));
    // Overwrites the old bytes, so that a pointer from the tree back into the old map object would
    // lead to garbage.
    std::memset(first, 0xAB, sizeof first);
    Map* b = reinterpret_cast<Map*>(second);
    for (int i = 20; i < 40; ++i)
        b->SetAt(i, CStringW(u"y"));
    for (int i = 0; i < 40; i += 2)
        EXPECT_TRUE(b->RemoveKey(i));
    EXPECT_EQ(b->GetCount(), 20u);
    // Destroys the map where it now lies; the object at the old place must not be destroyed as
    // well, or the nodes would be freed twice.
    b->~Map();
}

} // namespace
