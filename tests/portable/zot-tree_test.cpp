/*
 * Checks a tree in which each node holds a value, a parent pointer and a map of child nodes that
 * is created on first need, together with the iterators that walk it. Most tests start from a
 * small four-node tree, change or walk it, and compare the outcome with expected keys, values and
 * levels. CheckLinks goes through a tree after a change to confirm parent pointers and keys and to
 * count nodes, while Walk runs an iterator to its end and returns the visits as a list.
 */
#include "zot-tree.h"

#include <gtest/gtest.h>

#include "support/ZotPrint.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Tree = ZOT::CZotTree<CStringW, int, ZOT::CStringElementTraits<CStringW>>;
using Path = ZOT::CZotArray<CStringW>;
using LevelIter = ZOT::CLevelIterT<CStringW, Tree>;
using DepthFirstIter = ZOT::CAllDepthFirstIterT<LevelIter>;

Path MakePath(std::initializer_list<const char16_t*> keys)
{
    Path path;
    for (const char16_t* key : keys)
        path.Add(CStringW(key));
    return path;
}

std::string Text(const CStringW& s)
{
    return kvtest::Printable(s);
}

std::string Text(const Path& path)
{
    std::string out;
    for (size_t i = 0; i < path.GetCount(); ++i) {
        // The separator goes before every key but the first, so a and b give "a/b" and an empty
        // path gives an empty string.
        if (i)
            out += '/';
        out += Text(path[i]);
    }
    return out;
}

// Every node's parent pointer names the node whose map holds it, and every
// node's key is the key of its pair. Returns the number of nodes below.
size_t CheckLinks(Tree& node)
{
    size_t n = 0;
    // GetNext moves pos on to the next sibling, so the loop header has no step of its own.
    for (POSITION pos = node.GetHeadPosition(); pos;) {
        Tree::CPair* pair = node.GetNext(pos);
        EXPECT_EQ(pair->m_value.m_pParent, &node) << Text(pair->m_key);
        // Compares addresses: GetKey has to point at the key inside the pair, not at a copy of it.
        EXPECT_EQ(pair->m_value.GetKey(), &pair->m_key);
        // Counts the child itself and everything below it, but not the node passed in. The small
        // tree gives (1 + 1) + (1 + 1) = 4.
        n += 1 + CheckLinks(pair->m_value);
    }
    return n;
}

// The fixture of the walks: root -> a(b), c(d).
struct SmallTree
{
    SmallTree()
    {
        // c goes in before a, so a walk that yields a first shows key order and not insertion
        // order.
        root.SetAt(CStringW(u"c"), 3);
        root.SetAt(CStringW(u"a"), 1);
        root[CStringW(u"a")].SetAt(CStringW(u"b"), 2);
        root[CStringW(u"c")].SetAt(CStringW(u"d"), 4);
    }
    Tree root;
};

struct Visit
{
    std::string key;
    int value;
    int level;
    // Compares all three members, which lets whole vectors of visits be compared at once.
    bool operator==(const Visit&) const = default;
};

// GoogleTest uses this to print visits when a comparison fails, for example b=2@1.
std::ostream& operator<<(std::ostream& os, const Visit& v)
{
    return os << v.key << "=" << v.value << "@" << v.level;
}

template <class Iter>
std::vector<Visit> Walk(Iter& it)
{
    // Starts wherever the iterator stands, so a second walk needs Reset first. It is taken by
    // reference so that the caller can go on testing it at its end.
    std::vector<Visit> out;
    for (; it; it++)
        out.push_back({Text(*it.GetKey()), (*it)->m_value, it.GetLevel()});
    EXPECT_TRUE(it.AtEnd());
    EXPECT_EQ(it.GetNode(), nullptr);
    EXPECT_EQ(it.GetKey(), nullptr);
    return out;
}

// ---- nodes ---------------------------------------------------------------------

TEST(ZotTree, IndexCreatesOneChildPerKey)
{
    Tree root;
    EXPECT_FALSE(root.HaveChildren());
    EXPECT_EQ(root.GetCount(), 0u);
    // Uses Lookup because operator[] would create the missing child.
    EXPECT_EQ(root.Lookup(CStringW(u"k")), nullptr);
    EXPECT_EQ(root.m_pChildren, nullptr) << "lookups never create the map";
    EXPECT_EQ(root.GetHeadPosition(), nullptr);

    Tree& child = root[CStringW(u"k")];
    EXPECT_NE(root.m_pChildren, nullptr);
    // A child made by operator[] starts with a zero value, not an undefined one.
    EXPECT_EQ(child.m_value, 0);
    EXPECT_EQ(child.m_pParent, &root);
    EXPECT_FALSE(child.HaveChildren());
    EXPECT_EQ(&root[CStringW(u"k")], &child);
    EXPECT_EQ(root.GetCount(), 1u);
    EXPECT_EQ(Text(*child.GetKey()), "k");
    // A key belongs to the pair that holds a node in its parent's map, and the root sits in no
    // such pair.
    EXPECT_EQ(root.GetKey(), nullptr);

    // Destroys the child nodes, so the reference child must not be used after this.
    root.RemoveAll();
    EXPECT_FALSE(root.HaveChildren());
    EXPECT_EQ(root.GetCount(), 0u);
}

TEST(ZotTree, SetAtReplacesValueAndDropsTheSubtree)
{
    Tree root;
    const POSITION first = root.SetAt(CStringW(u"x"), 1);
    // This reference is used again after the second SetAt, which works because an existing child
    // is reused in place. References to y or z would not survive that call.
    Tree& x = root[CStringW(u"x")];
    x.SetAt(CStringW(u"y"), 2);
    x[CStringW(u"y")].SetAt(CStringW(u"z"), 3);

    const POSITION again = root.SetAt(CStringW(u"x"), 10);
    EXPECT_EQ(again, first) << "the child keeps its place";
    EXPECT_EQ(&root[CStringW(u"x")], &x);
    EXPECT_EQ(x.m_value, 10);
    EXPECT_FALSE(x.HaveChildren()) << "the former subtree is gone";
    EXPECT_EQ(x.m_pParent, &root);
    EXPECT_EQ(root.GetCount(), 1u);
    EXPECT_EQ(Text(root.GetKeyAt(again)), "x");
}

TEST(ZotTree, ChildrenComeInKeyOrder)
{
    Tree root;
    for (const char16_t* key : {u"m", u"b", u"z", u"a", u"q"})
        root[CStringW(key)];
    std::string order;
    // Relies on the map's own order, since the keys were added as m, b, z, a, q.
    for (POSITION pos = root.GetHeadPosition(); pos;)
        order += Text(root.GetNext(pos)->m_key);
    EXPECT_EQ(order, "abmqz");
}

// ---- copy ----------------------------------------------------------------------

TEST(ZotTree, CopyKeepsTargetChildrenTheSourceLacks)
{
    SmallTree source;
    Tree target;
    target.m_value = 7;
    target.SetAt(CStringW(u"a"), 100);
    target[CStringW(u"a")].SetAt(CStringW(u"old"), 101);
    target.SetAt(CStringW(u"only"), 5);

    source.root.m_value = 9;
    EXPECT_EQ(&target.Copy(source.root), &target);
    EXPECT_EQ(target.m_value, 9);
    // Copy takes over the value and the children but leaves the target's own place in its tree
    // alone.
    EXPECT_EQ(target.m_pParent, nullptr);
    EXPECT_EQ(target[CStringW(u"a")].m_value, 1);
    // Lookup is needed here, as operator[] would add an empty "old" and spoil the count below.
    EXPECT_EQ(target[CStringW(u"a")].Lookup(CStringW(u"old")), nullptr) << "same-key child lost its subtree";
    EXPECT_EQ(target[CStringW(u"a")][CStringW(u"b")].m_value, 2);
    EXPECT_EQ(target[CStringW(u"c")][CStringW(u"d")].m_value, 4);
    EXPECT_EQ(target[CStringW(u"only")].m_value, 5);
    // The five are a, a/b, c, c/d and only. A key that operator[] had to create above would also
    // show up in this count.
    EXPECT_EQ(CheckLinks(target), 5u);
    EXPECT_EQ(CheckLinks(source.root), 4u) << "the source is unchanged";
}

TEST(ZotTree, CopyBetweenRelatedNodesIsSafe)
{
    // nodesBelowRoot is counted over the whole tree after the copy, whichever node was the target.
    struct Case { const char* name; int from; int into; size_t nodesBelowRoot; };
    // Nodes: 0 root, 1 a, 2 a/b. Copying a node into itself changes nothing;
    // copying a descendant up or an ancestor down works on a snapshot.
    const Case cases[] = {
        {"self", 0, 0, 4},
        {"descendant into ancestor", 1, 0, 5},  // root takes a's value and a new child b
        {"ancestor into descendant", 0, 1, 8},  // a gains copies of a and c
    };
    // The small tree has 4 nodes below its root. Copying a into the root adds one b, giving 5;
    // copying the root into a adds a, a/b, c and c/d under it, giving 8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case, so no copy works on the result of another.
        SmallTree t;
        Tree* nodes[] = {&t.root, &t.root[CStringW(u"a")], &t.root[CStringW(u"a")][CStringW(u"b")]};
        nodes[c.into]->Copy(*nodes[c.from]);
        EXPECT_EQ(CheckLinks(t.root), c.nodesBelowRoot);
    }
    // The source lies below the child that its own key replaces.
    SmallTree s;
    // The tree is now a(a(e), b), c(d), with a worth 1, a/a worth 11 and a/a/e worth 12.
    s.root[CStringW(u"a")][CStringW(u"a")].m_value = 11;
    s.root[CStringW(u"a")][CStringW(u"a")][CStringW(u"e")].m_value = 12;
    // Replacing the root's a destroys the node being copied from, so its content has to be saved
    // before the first change.
    s.root.Copy(s.root[CStringW(u"a")]);
    EXPECT_EQ(s.root.m_value, 1);
    EXPECT_EQ(s.root[CStringW(u"a")].m_value, 11);
    EXPECT_EQ(s.root[CStringW(u"a")][CStringW(u"e")].m_value, 12);
    EXPECT_EQ(s.root[CStringW(u"b")].m_value, 2);
    // The root's a now has the content of the former a/a, which had no b. That b is found directly
    // under the root instead.
    EXPECT_EQ(s.root[CStringW(u"a")].Lookup(CStringW(u"b")), nullptr);
    EXPECT_EQ(CheckLinks(s.root), 5u); // a, a/e, b, c, c/d

    SmallTree t;
    // This a has no child named a, so the root's a is kept with its subtree and just gains a
    // sibling b.
    t.root.Copy(t.root[CStringW(u"a")]);
    EXPECT_EQ(t.root.m_value, 1);
    EXPECT_EQ(t.root[CStringW(u"b")].m_value, 2);
    EXPECT_EQ(t.root[CStringW(u"a")][CStringW(u"b")].m_value, 2);

    SmallTree u;
    u.root.m_value = 50;
    Tree& a = u.root[CStringW(u"a")];
    // The target is part of its own source. Without a snapshot the copy would meet the children it
    // had just added and go on copying them.
    a.Copy(u.root);
    EXPECT_EQ(a.m_value, 50);
    EXPECT_EQ(a[CStringW(u"a")].m_value, 1) << "a's copy of itself as it was";
    EXPECT_EQ(a[CStringW(u"a")][CStringW(u"b")].m_value, 2);
    EXPECT_EQ(a[CStringW(u"c")][CStringW(u"d")].m_value, 4);
    EXPECT_EQ(a[CStringW(u"b")].m_value, 2) << "a's own child is kept";
    EXPECT_EQ(a[CStringW(u"a")].Lookup(CStringW(u"a")), nullptr) << "no copy of the copy";
}

// ---- paths ---------------------------------------------------------------------

TEST(ZotTree, FindPathFollowsAndCreates)
{
    struct Case {
        const char* name;
        std::initializer_list<const char16_t*> path;
        size_t depth;
        bool create;
        const char* resultKey; // null: no entry
        // Counted from the top of the path, skipped keys included: starting at depth 1 and finding
        // one key gives 2.
        size_t matched;
        size_t nodesAfter;
    };
    // Without create, the search stops at the first missing key and returns the deepest entry
    // found, or null if there was none. With create, the missing levels are added: x/y/z brings 4
    // nodes to 7.
    const Case cases[] = {
        {"whole path", {u"a", u"b"}, 0, false, "b", 2, 4},
        {"second key missing", {u"a", u"x"}, 0, false, "a", 1, 4},
        {"second key created", {u"a", u"x"}, 0, true, "x", 2, 5},
        {"first key missing", {u"x", u"y"}, 0, false, nullptr, 0, 4},
        {"all created", {u"x", u"y", u"z"}, 0, true, "z", 3, 7},
        {"empty path", {}, 0, true, nullptr, 0, 4},
        {"depth at the end", {u"a"}, 1, true, nullptr, 1, 4},
        {"from depth 1", {u"zz", u"a"}, 1, false, "a", 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmallTree t;
        const Path path = MakePath(c.path);
        // No case expects 99, so a call that leaves matched unset is noticed.
        size_t matched = 99;
        const Tree::CPair* pair = t.root.FindPath(path, path.GetCount(), c.depth, matched, c.create);
        EXPECT_EQ(matched, c.matched);
        if (c.resultKey) {
            ASSERT_NE(pair, nullptr);
            EXPECT_EQ(Text(pair->m_key), c.resultKey);
        } else {
            EXPECT_EQ(pair, nullptr);
        }
        EXPECT_EQ(CheckLinks(t.root), c.nodesAfter);
    }
}

TEST(ZotTree, CreatePathMakesEveryLevel)
{
    Tree root;
    const Path path = MakePath({u"p", u"q", u"r"});
    Tree::CPair* last = root.CreatePath(path, path.GetCount());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(&last->m_value, &root[CStringW(u"p")][CStringW(u"q")][CStringW(u"r")]);
    EXPECT_EQ(root.CreatePath(path, path.GetCount()), last) << "existing nodes are reused";
    // The count limits how much of the path is used, so 2 stops at q although the path goes on to
    // r.
    EXPECT_EQ(root.CreatePath(path, 2), root[CStringW(u"p")].Lookup(CStringW(u"q")));
    // A count of 0 names no level, and the root has no pair that could be returned.
    EXPECT_EQ(root.CreatePath(path, 0), nullptr);
    EXPECT_EQ(CheckLinks(root), 3u);

    size_t matched = 0;
    // p already exists and s is new; matched counts both, so it comes to 2.
    EXPECT_EQ(root.CreatePath(MakePath({u"p", u"s"}), 2, 0, matched)->m_value.m_pParent, &root[CStringW(u"p")]);
    EXPECT_EQ(matched, 2u);
}

TEST(ZotTree, DoGetPathListsTheKeysFromTheTop)
{
    Tree root;
    // This reference is used until the end of the test, so adding siblings must not move existing
    // nodes.
    Tree& deep = root[CStringW(u"one")][CStringW(u"two")][CStringW(u"three")];
    root[CStringW(u"one")][CStringW(u"aside")]; // siblings do not disturb the keys
    root[CStringW(u"zero")];

    struct Case { const char* name; const Tree* node; const char* expected; };
    const Case cases[] = {
        {"root leaves the path unchanged", &root, "keep"},
        {"first level", &root[CStringW(u"zero")], "zero"},
        {"three levels down", &deep, "one/two/three"},
        {"sibling", &root[CStringW(u"one")][CStringW(u"aside")], "one/aside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path starts with a key of its own to show that a node's path replaces the old
        // content, while the root, having no keys, leaves it as it was.
        Path path = MakePath({u"keep"});
        c.node->DoGetPath(path);
        EXPECT_EQ(Text(path), c.expected);
    }
    // The path of a node leads back to it.
    Path path;
    deep.DoGetPath(path);
    size_t matched = 0;
    // Compares addresses, so the search has to end at the same node and not at another with an
    // equal key.
    EXPECT_EQ(&root.FindPath(path, path.GetCount(), 0, matched, false)->m_value, &deep);
}

// ---- iterators -----------------------------------------------------------------

TEST(ZotTreeIter, DepthFirstVisitsInPreOrder)
{
    SmallTree t;
    DepthFirstIter it(&t.root);
    // Each node comes before its children. Levels count from the children of the starting node,
    // which are at 0; the starting node itself is not visited.
    const std::vector<Visit> expected = {{"a", 1, 0}, {"b", 2, 1}, {"c", 3, 0}, {"d", 4, 1}};
    EXPECT_EQ(Walk(it), expected);
    it.Next(); // past the end stays at the end
    EXPECT_TRUE(it.AtEnd());

    it.Reset();
    EXPECT_EQ(Walk(it), expected) << "Reset starts again";

    it.Reset();
    ASSERT_FALSE(it.AtEnd());
    // Ends the walk early; the iterator then reports the end and level 0 just as if it had run
    // out.
    it.Stop();
    EXPECT_TRUE(it.AtEnd());
    EXPECT_EQ(it.GetLevel(), 0);

    // Started at an inner node, only its subtree is walked, levels relative to it.
    DepthFirstIter inner(&t.root[CStringW(u"c")]);
    EXPECT_EQ(Walk(inner), (std::vector<Visit>{{"d", 4, 0}}));
}

TEST(ZotTreeIter, NodeWithoutChildrenIsAtEndAtOnce)
{
    Tree leaf;
    DepthFirstIter all(&leaf);
    EXPECT_TRUE(all.AtEnd());
    EXPECT_FALSE(bool(all));
    // Next at the end has to be harmless, even when the walk never had a first node.
    all.Next();
    EXPECT_TRUE(all.AtEnd());
    LevelIter level(&leaf);
    EXPECT_TRUE(level.AtEnd());

    // A map that exists but was emptied is no different.
    leaf[CStringW(u"x")];
    // Removes the one child but leaves the map in place, which is a different state from a leaf
    // that never had a map.
    leaf.GetChildren().RemoveKey(CStringW(u"x"));
    DepthFirstIter emptied(&leaf);
    EXPECT_TRUE(emptied.AtEnd());
}

TEST(ZotTreeIter, LevelIterWalksDirectChildren)
{
    SmallTree t;
    LevelIter it(&t.root);
    // b and d are missing because this iterator does not go down, so its level stays 0.
    EXPECT_EQ(Walk(it), (std::vector<Visit>{{"a", 1, 0}, {"c", 3, 0}}));
    it.Reset();
    EXPECT_EQ(Text(*it.GetKey()), "a");
    it.Stop();
    EXPECT_TRUE(it.AtEnd());

    // Through the interface.
    ZOT::IZotTree_Iter<CStringW, Tree>* iface = &it;
    // Makes the iterator usable again after the Stop above.
    iface->Reset();
    EXPECT_EQ(iface->GetNode(), &t.root[CStringW(u"a")]);
    iface->Next();
    iface->Next();
    EXPECT_TRUE(iface->AtEnd());
}

// The depth-first walk of random trees against a recursive pre-order.
TEST(ZotTreeIter, DepthFirstMatchesRecursivePreOrder)
{
    // The seeds are fixed and the generator's sequence is set by the standard, so a failing tree
    // can be built again.
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Tree root;
        std::vector<Tree*> nodes = {&root};
        for (int i = 0; i < 300; ++i) {
            // Earlier nodes serve as parents at random, which gives uneven depths. The stored
            // pointers have to stay valid while the tree grows.
            Tree* parent = nodes[rng() % nodes.size()];
            // With just 50 keys the same parent may draw one twice. operator[] then returns the
            // existing child and its value is overwritten, so the tree can end up with fewer than
            // 300 nodes.
            const CStringW key(std::to_string(rng() % 50).c_str());
            Tree& child = (*parent)[key];
            child.m_value = i;
            nodes.push_back(&child);
        }
        std::vector<Visit> expected;
        // A std::function, because the lambda has to call itself by name.
        std::function<void(Tree&, int)> preOrder = [&](Tree& node, int level) {
            for (POSITION pos = node.GetHeadPosition(); pos;) {
                Tree::CPair* pair = node.GetNext(pos);
                expected.push_back({Text(pair->m_key), pair->m_value.m_value, level});
                preOrder(pair->m_value, level + 1);
            }
        };
        preOrder(root, 0);
        DepthFirstIter it(&root);
        EXPECT_EQ(Walk(it), expected);
        // Compared with a count of the real tree and not with 300, because of the repeated keys.
        EXPECT_EQ(expected.size(), CheckLinks(root));
    }
}

// ---- ownership -------------------------------------------------------------------

struct Counted
{
    // Counts the objects alive at the moment. Both constructors add one and the destructor takes
    // one off; assignment creates no object and leaves the count alone.
    static inline int live = 0;
    Counted() { ++live; }
    Counted(const Counted&) { ++live; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --live; }
};

TEST(ZotTree, NodesOwnTheirSubtrees)
{
    using CountedTree = ZOT::CZotTree<int, Counted>;
    Counted::live = 0;
    {
        CountedTree root;
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j)
                root[i][j][0];
        // One value in the root, 5 at the first level, 25 at the second and 25 at the third, where
        // each node has the single key 0.
        EXPECT_EQ(Counted::live, 1 + 5 + 25 + 25);
        root.SetAt(0, Counted());
        // Child 0 stays but loses its 5 children and their 5 children. The temporary passed in is
        // already gone by now.
        EXPECT_EQ(Counted::live, 1 + 5 + 20 + 20);
        root[1].RemoveAll();
        // Child 1 stays too and loses its 10 descendants.
        EXPECT_EQ(Counted::live, 1 + 5 + 15 + 15);
        CountedTree copy;
        copy.Copy(root);
        // The copy holds values of its own, so 36 objects become 72.
        EXPECT_EQ(Counted::live, 2 * (1 + 5 + 15 + 15));
    }
    // Both trees went out of scope above, so a count other than 0 means a node was leaked or
    // destroyed twice.
    EXPECT_EQ(Counted::live, 0);
}

} // namespace
