#pragma once
// The general tree: every node carries a value and an ordered map of child
// nodes by key. A node is also the root of its subtree, so a tree is simply
// its root node, and a node owns its whole subtree.
//
// Children live by value inside the pairs of their parent's child map
// (CRBMap, whose nodes never move), and each keeps a pointer to its parent,
// so a node must stay where it was built: CZotTree is not relocatable and
// cannot be an element of a container that moves its elements.
//
// Three iterators walk a tree in place: CLevelIterT over the direct children
// of a node, and CAllDepthFirstIterT over every node below a node in
// pre-order (a node, then its subtree in key order). The tree must not
// change while an iterator is in use.
//
// Copying and destroying recurse once per level, so the depth of a tree is
// bounded by what the stack allows; readers that build trees from outside
// data bound the depth they accept.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zot-list.h"
#include "zot-ptr.h"
#include "zot-rbtree.h"
#include "zot-trace.h"
#include "zot-traits.h"

namespace ZOT {

template <typename K, typename V, class KTraits = CElementTraits<K>, class VTraits = CElementTraits<V>>
class CZotTree
{
public:
    using KINARGTYPE = typename KTraits::INARGTYPE;
    using VINARGTYPE = typename VTraits::INARGTYPE;
    /** The child map: key to child node. */
    using CChildren = CRBMap<K, CZotTree, KTraits, CElementTraits<CZotTree>>;
    /** A child entry: its key (m_key) and the child node (m_value). */
    using CPair = typename CChildren::CPair;

    /** The block size of every child map. */
    static constexpr size_t kChildBlockSize = 10;

    CZotTree() : m_value(), m_pParent(nullptr) {}
    CZotTree(CZotTree* parent, VINARGTYPE value) : m_value(value), m_pParent(parent) {}
    /** Copies the value and the parent pointer; the copy has no children. */
    CZotTree(const CZotTree& other) : m_value(other.m_value), m_pParent(other.m_pParent) {}
    /** Copies the parent pointer and the value; the node's own subtree is
     *  destroyed. */
    CZotTree& operator=(const CZotTree& other)
    {
        if (&other != this) {
            m_pParent = other.m_pParent;
            m_value = other.m_value;
            m_pChildren.Free();
        }
        return *this;
    }
    ~CZotTree() = default;

    // ---- children -------------------------------------------------------------------

    /** The child map, created when absent. */
    CChildren& GetChildren()
    {
        if (!m_pChildren)
            m_pChildren.Attach(new CChildren(kChildBlockSize));
        return *m_pChildren;
    }
    bool HaveChildren() const noexcept { return m_pChildren && !m_pChildren->IsEmpty(); }
    size_t GetCount() const noexcept { return m_pChildren ? m_pChildren->GetCount() : 0; }

    /** The child entry under key, or null; never creates the map. */
    CPair* Lookup(KINARGTYPE key) { return m_pChildren ? m_pChildren->Lookup(key) : nullptr; }
    const CPair* Lookup(KINARGTYPE key) const
    {
        return m_pChildren ? static_cast<const CChildren*>(m_pChildren)->Lookup(key) : nullptr;
    }

    /** The child under key; a missing one is added with a default value. */
    CZotTree& operator[](KINARGTYPE key)
    {
        CPair* pair = Lookup(key);
        if (!pair)
            pair = GetChildren().GetAt(GetChildren().SetAt(key, CZotTree(this, V())));
        return pair->m_value;
    }

    /** Stores value under key: an existing child takes the value and loses
     *  its own subtree, otherwise a new childless child is added. Returns the
     *  child's position. */
    POSITION SetAt(KINARGTYPE key, VINARGTYPE value) { return GetChildren().SetAt(key, CZotTree(this, value)); }

    /** The first child in key order; null without children. */
    POSITION GetHeadPosition() const noexcept { return m_pChildren ? m_pChildren->GetHeadPosition() : nullptr; }

    // GetNext, GetAt and GetKeyAt take positions of this node's children;
    // calling them on a node without children is a caller error.

    /** The child entry at pos; pos moves to the next child. */
    CPair* GetNext(POSITION& pos)
    {
        ZOTASSERT(m_pChildren!=NULL);
        if (!m_pChildren) {
            CPair* pair = static_cast<CPair*>(pos);
            pos = nullptr;
            return pair;
        }
        return m_pChildren->GetNext(pos);
    }
    CPair* GetAt(POSITION pos)
    {
        ZOTASSERT(m_pChildren!=NULL);
        return static_cast<CPair*>(pos);
    }
    const CPair* GetAt(POSITION pos) const
    {
        ZOTASSERT(m_pChildren!=NULL);
        return static_cast<const CPair*>(pos);
    }
    const K& GetKeyAt(POSITION pos) const { return GetAt(pos)->m_key; }

    /** Frees the child map and with it the whole subtree. */
    void RemoveAll() noexcept { m_pChildren.Free(); }

    // ---- whole trees and paths -----------------------------------------------------

    /**
     * Deep copy of source into this node: the value, then every child of the
     * source by key (a same-key child here loses its former subtree).
     * Children here whose keys the source lacks are kept. Returns this node.
     */
    CZotTree& Copy(const CZotTree& source)
    {
        if (&source == this)
            return *this;
        // Copying between a node and its own ancestor or descendant would
        // destroy the source, or feed it back into itself, while it is read;
        // such a source is copied out first.
        if (IsAncestorOf(source) || source.IsAncestorOf(*this)) {
            CZotTree detached;
            detached.CopyFrom(source);
            return CopyFrom(detached);
        }
        return CopyFrom(source);
    }

    /**
     * Follows path[depth .. length-1] down from this node.
     * @param matched set to the number of keys of the path matched (counting
     *                the depth it started at)
     * @param create  add missing nodes (default values) on the way
     * @return the entry of the deepest key matched; null when not even
     *         path[depth] matched (or depth >= length)
     */
    template <class TPath>
    CPair* FindPath(const TPath& path, size_t length, size_t depth, size_t& matched, bool create)
    {
        matched = depth;
        CPair* found = nullptr;
        CZotTree* node = this;
        for (size_t level = depth; level < length; ++level) {
            CPair* pPair = node->Lookup(path[level]);
            if (!pPair) {
                if (!create)
                    break;
                (*node)[path[level]];
                pPair = node->Lookup(path[level]);
                ZOTASSERT(pPair!=NULL);
                if (!pPair)
                    break;
            }
            found = pPair;
            node = &pPair->m_value;
            matched = level + 1;
        }
        return found;
    }
    template <class TPath>
    CPair* CreatePath(const TPath& path, size_t length, size_t depth, size_t& matched)
    {
        return FindPath(path, length, depth, matched, true);
    }
    /** Creates every missing node of the path's first length keys; returns
     *  the last entry, null for length 0. */
    template <class TPath>
    CPair* CreatePath(const TPath& path, size_t length)
    {
        size_t matched = 0;
        CPair* pair = FindPath(path, length, 0, matched, true);
        const size_t nMatchLevel = matched, nKeyPathLength = length;
        ZOTASSERT(nMatchLevel==nKeyPathLength);
        (void)nMatchLevel;
        (void)nKeyPathLength;
        return pair;
    }

    /**
     * Fills path with the keys from the first level below the root down to
     * this node. A root leaves the path unchanged. Only for nodes that live
     * in their parent's child map (a free-standing copy of a child keeps a
     * parent pointer but has no key).
     */
    template <class TPath>
    void DoGetPath(TPath& path) const
    {
        if (!m_pParent)
            return;
        std::vector<const K*> keys;
        for (const CZotTree* node = this; node->m_pParent; node = node->m_pParent)
            keys.push_back(&node->OwnPair()->m_key);
        path.RemoveAll();
        for (size_t i = keys.size(); i-- > 0;)
            path.Add(*keys[i]);
    }

    /** The key under which this node is stored in its parent; null for a root. */
    const K* GetKey() const { return m_pParent ? &OwnPair()->m_key : nullptr; }

    V m_value;
    CZotTree* m_pParent;
    CZotAutoPtr<CChildren> m_pChildren;

private:
    CZotTree& CopyFrom(const CZotTree& source)
    {
        m_value = source.m_value;
        for (POSITION pos = source.GetHeadPosition(); pos;) {
            const CPair* from = source.m_pChildren->GetNext(pos);
            CZotTree& to = GetChildren().GetAt(SetAt(from->m_key, from->m_value.m_value))->m_value;
            if (from->m_value.HaveChildren())
                to.CopyFrom(from->m_value);
        }
        return *this;
    }

    bool IsAncestorOf(const CZotTree& node) const noexcept
    {
        for (const CZotTree* p = node.m_pParent; p; p = p->m_pParent)
            if (p == this)
                return true;
        return false;
    }

    // The child map's pair that holds this node as its value.
    const CPair* OwnPair() const
    {
        const CChildren& siblings = *m_pParent->m_pChildren;
        const CPair* any = siblings.GetAt(siblings.GetHeadPosition());
        const ptrdiff_t offset = reinterpret_cast<const char*>(&any->m_value) - reinterpret_cast<const char*>(any);
        return reinterpret_cast<const CPair*>(reinterpret_cast<const char*>(this) - offset);
    }
};

// ---- iterators --------------------------------------------------------------------

/** The iterator interface over the nodes of a tree. */
template <typename K, class TTree>
class IZotTree_Iter
{
public:
    virtual ~IZotTree_Iter() = default;
    /** Starts again at the first node. */
    virtual void Reset() = 0;
    /** The current node; null at the end. */
    virtual TTree* GetNode() const = 0;
    /** The current node's key; null at the end. */
    virtual const K* GetKey() const = 0;
    virtual bool AtEnd() const = 0;
    virtual void Next() = 0;
    /** Ends the walk: the iterator is at its end. */
    virtual void Stop() = 0;
    /** Depth of the current node below the start node, 0 for its children. */
    virtual int GetLevel() const = 0;
};

/** Walks the direct children of one node in key order. */
template <typename K, class TTree>
class CLevelIterT : public IZotTree_Iter<K, TTree>
{
public:
    using KeyType = K;
    using TreeType = TTree;

    explicit CLevelIterT(TTree* node) : m_pNode(node) { CLevelIterT::Reset(); }

    void Reset() override
    {
        m_posNext = m_pNode ? m_pNode->GetHeadPosition() : nullptr;
        CLevelIterT::Next();
    }
    TTree* GetNode() const override { return m_posCur ? &m_pNode->GetAt(m_posCur)->m_value : nullptr; }
    const K* GetKey() const override { return m_posCur ? &m_pNode->GetAt(m_posCur)->m_key : nullptr; }
    bool AtEnd() const override { return m_posCur == nullptr; }
    void Next() override
    {
        m_posCur = m_posNext;
        if (m_posNext)
            m_pNode->GetNext(m_posNext);
    }
    void Stop() override { m_posCur = m_posNext = nullptr; }
    int GetLevel() const override { return 0; }

    explicit operator bool() const { return !AtEnd(); }
    TTree* operator*() const { return GetNode(); }
    void operator++(int) { Next(); }

private:
    TTree* m_pNode;
    POSITION m_posCur = nullptr;
    POSITION m_posNext = nullptr;
};

/**
 * Walks every node below a start node (not the start node itself) with a
 * stack of level iterators, whose top is the level being walked. Subclasses
 * supply the order through Next and call Reset when constructed.
 */
template <class TLevelIter>
class CAllIterT : public IZotTree_Iter<typename TLevelIter::KeyType, typename TLevelIter::TreeType>
{
public:
    using K = typename TLevelIter::KeyType;
    using TTree = typename TLevelIter::TreeType;

    void Reset() override
    {
        Init();
        if (!GoDown(m_pStart)->AtEnd())
            this->Next();
    }
    TTree* GetNode() const override { return m_pCurNode; }
    const K* GetKey() const override { return m_pCurKey; }
    bool AtEnd() const override { return m_pCurNode == nullptr; }
    void Stop() override { Init(); }
    int GetLevel() const override { return m_nLevel; }

    explicit operator bool() const { return !AtEnd(); }
    TTree* operator*() const { return GetNode(); }
    void operator++(int) { this->Next(); }

protected:
    explicit CAllIterT(TTree* start) : m_pStart(start), m_stack(10) {}

    /** No current node, level 0, an empty stack. */
    void Init()
    {
        m_pCurNode = nullptr;
        m_pCurKey = nullptr;
        m_nLevel = 0;
        m_stack.RemoveAll();
    }
    /** Pushes a level iterator over node's children; returns the new top. */
    TLevelIter* GoDown(TTree* node)
    {
        m_stack.AddTail(TLevelIter(node));
        return &m_stack.GetTail();
    }
    /** Pops the top; returns the new top, null when the stack is empty. */
    TLevelIter* GoUp()
    {
        m_stack.RemoveTailNoReturn();
        return m_stack.IsEmpty() ? nullptr : &m_stack.GetTail();
    }
    TLevelIter* GetCurrentLevel() { return m_stack.IsEmpty() ? nullptr : &m_stack.GetTail(); }

    TTree* m_pStart;
    CZotList<TLevelIter> m_stack;
    TTree* m_pCurNode = nullptr;
    const K* m_pCurKey = nullptr;
    int m_nLevel = 0;
};

/** Pre-order walk: a node, then its subtree in key order, then its next sibling. */
template <class TLevelIter>
class CAllDepthFirstIterT : public CAllIterT<TLevelIter>
{
    using Base = CAllIterT<TLevelIter>;

public:
    explicit CAllDepthFirstIterT(typename Base::TTree* start) : Base(start) { Base::Reset(); }

    void Next() override
    {
        TLevelIter* top = this->GetCurrentLevel();
        if (!top || top->AtEnd()) {
            this->Init();
            return;
        }
        this->m_pCurKey = top->GetKey();
        this->m_pCurNode = top->GetNode();
        top->Next();
        this->m_nLevel = int(this->m_stack.GetCount()) - 1;
        if (this->m_pCurNode->HaveChildren())
            top = this->GoDown(this->m_pCurNode);
        if (!top->AtEnd())
            return;
        while (this->m_stack.GetCount() > 1) {
            top = this->GoUp();
            if (!top->AtEnd())
                return;
        }
        // Even the start node's level is done: the next step ends the walk.
        this->m_stack.RemoveAll();
    }
};

} // namespace ZOT
