#pragma once
// The library's ordered associative container: a red-black tree of key-value
// pairs ordered by the key traits' CompareElementsOrdered, and the map on it
// (one value per key).
//
// Nodes come from blocks (CZotPlex) and are recycled through a free list, so
// insertions and removals do not call the heap per entry. A node never moves
// and removal relinks nodes instead of copying pairs, so a POSITION stays a
// valid handle of its entry (and its pair stays at the same address) until
// that entry is removed or the tree is emptied.
//
// A sentinel node stands in for every absent link. It lives in its own heap
// block, created with the first insertion, so that the tree object holds no
// node and may be moved in memory like any container element.
//
// Failures: a node block or the sentinel that cannot be allocated raises the
// library's out-of-memory exception and leaves the tree unchanged. Nothing
// else fails. One thread at a time per tree.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "zot-string.h"
#include "zot-trace.h"
#include "zot-traits.h"

namespace ZOT {

template <typename K, typename V, class KTraits = CElementTraits<K>, class VTraits = CElementTraits<V>>
class CRBTree
{
public:
    using ZotRelocatable = std::true_type; // every link points into heap blocks

    using KINARGTYPE = typename KTraits::INARGTYPE;
    using KOUTARGTYPE = typename KTraits::OUTARGTYPE;
    using VINARGTYPE = typename VTraits::INARGTYPE;
    using VOUTARGTYPE = typename VTraits::OUTARGTYPE;

    /** An entry: the key (constant once constructed), then the value. */
    class CPair : public __POSITION
    {
    protected:
        CPair(KINARGTYPE key, VINARGTYPE value) : m_key(key), m_value(value) {}

    public:
        const K m_key;
        V m_value;
    };

protected:
    enum RB_COLOR { RB_RED = 0, RB_BLACK = 1 };

    class CNode : public CPair
    {
    public:
        CNode(KINARGTYPE key, VINARGTYPE value) : CPair(key, value) {}

        int32_t m_eColor;
        CNode* m_pLeft;
        CNode* m_pRight;
        CNode* m_pParent;
    };
    // A node not in use holds only this link.
    struct CFreeNode
    {
        CFreeNode* pNext;
    };

public:
    /** An empty tree; nothing is allocated until the first insertion. */
    explicit CRBTree(size_t blockSize = 10) noexcept : m_nBlockSize(blockSize ? blockSize : 1) {}
    CRBTree(const CRBTree&) = delete;
    CRBTree& operator=(const CRBTree&) = delete;
    ~CRBTree()
    {
        RemoveAll();
        std::free(m_pNil);
    }

    size_t GetCount() const noexcept { return m_nCount; }
    bool IsEmpty() const noexcept { return m_nCount == 0; }

    /** The entry with the smallest key; null when empty. */
    POSITION GetHeadPosition() const noexcept { return Minimum(m_pRoot); }
    /** The entry with the largest key; null when empty. */
    POSITION GetTailPosition() const noexcept { return Maximum(m_pRoot); }

    /** The pair at pos; pos moves to the next entry in key order (null after the last). */
    CPair* GetNext(POSITION& pos) noexcept
    {
        CNode* node = static_cast<CNode*>(pos);
        pos = Successor(node);
        return node;
    }
    const CPair* GetNext(POSITION& pos) const noexcept { return const_cast<CRBTree*>(this)->GetNext(pos); }
    /** The pair at pos; pos moves to the previous entry (null before the first). */
    CPair* GetPrev(POSITION& pos) noexcept
    {
        CNode* node = static_cast<CNode*>(pos);
        pos = Predecessor(node);
        return node;
    }
    CPair* GetAt(POSITION pos) noexcept { return static_cast<CPair*>(pos); }
    const CPair* GetAt(POSITION pos) const noexcept { return static_cast<const CPair*>(pos); }

    /** The first entry in key order whose key equals key; null when none. */
    CPair* Find(KINARGTYPE key) { return FindNode(key); }
    const CPair* Find(KINARGTYPE key) const { return FindNode(key); }

protected:
    CNode* FindNode(KINARGTYPE key) const
    {
        CNode* node = m_pRoot;
        while (node && !IsNil(node)) {
            const int cmp = KTraits::CompareElementsOrdered(key, node->m_key);
            if (cmp == 0)
                break;
            node = cmp < 0 ? node->m_pLeft : node->m_pRight;
        }
        if (!node || IsNil(node))
            return nullptr;
        // Equal keys sit together in key order; report the earliest.
        for (CNode* prev = Predecessor(node); prev && KTraits::CompareElements(key, prev->m_key);
             prev = Predecessor(prev))
            node = prev;
        return node;
    }

public:
    /** Inserts a new entry, even beside an equal key, and rebalances. */
    CPair* RBInsert(KINARGTYPE key, VINARGTYPE value)
    {
        CNode* const inserted = InsertImpl(key, value);
        CNode* x = inserted;
        x->m_eColor = RB_RED;
        while (x != m_pRoot && x->m_pParent->m_eColor == RB_RED) {
            CNode* p = x->m_pParent;
            CNode* g = p->m_pParent;
            if (p == g->m_pLeft) {
                CNode* uncle = g->m_pRight;
                if (uncle->m_eColor == RB_RED) {
                    p->m_eColor = RB_BLACK;
                    uncle->m_eColor = RB_BLACK;
                    g->m_eColor = RB_RED;
                    x = g;
                } else {
                    if (x == p->m_pRight) {
                        x = p;
                        LeftRotate(x);
                    }
                    x->m_pParent->m_eColor = RB_BLACK;
                    x->m_pParent->m_pParent->m_eColor = RB_RED;
                    RightRotate(x->m_pParent->m_pParent);
                }
            } else {
                CNode* uncle = g->m_pLeft;
                if (uncle->m_eColor == RB_RED) {
                    p->m_eColor = RB_BLACK;
                    uncle->m_eColor = RB_BLACK;
                    g->m_eColor = RB_RED;
                    x = g;
                } else {
                    if (x == p->m_pLeft) {
                        x = p;
                        RightRotate(x);
                    }
                    x->m_pParent->m_eColor = RB_BLACK;
                    x->m_pParent->m_pParent->m_eColor = RB_RED;
                    LeftRotate(x->m_pParent->m_pParent);
                }
            }
        }
        m_pRoot->m_eColor = RB_BLACK;
        SetNil(m_pRoot->m_pParent);
        return inserted;
    }

    /** Removes the entry at pos; false only for a null position. Every other
     *  position stays valid. */
    bool RBDelete(POSITION pos)
    {
        CNode* z = static_cast<CNode*>(pos);
        if (!z)
            return false;
        CNode* y = (IsNil(z->m_pLeft) || IsNil(z->m_pRight)) ? z : Successor(z);
        CNode* x = !IsNil(y->m_pLeft) ? y->m_pLeft : y->m_pRight;
        x->m_pParent = y->m_pParent;
        if (IsNil(y->m_pParent))
            m_pRoot = x;
        else if (y == y->m_pParent->m_pLeft)
            y->m_pParent->m_pLeft = x;
        else
            y->m_pParent->m_pRight = x;
        if (y->m_eColor == RB_BLACK)
            RBDeleteFixup(x);
        if (y != z)
            SwapNode(y, z);
        SetNil(m_pRoot->m_pParent);
        FreeNode(z);
        return true;
    }

    /** Destroys every pair and frees all node blocks; the sentinel stays. */
    void RemoveAll()
    {
        if (m_pRoot && !IsNil(m_pRoot))
            RemovePostOrder(m_pRoot);
        m_nCount = 0;
        if (m_pBlocks)
            m_pBlocks->FreeDataChain();
        m_pBlocks = nullptr;
        m_pFree = nullptr;
        m_pRoot = m_pNil;
    }

protected:
    // ---- navigation (null for a null node or the sentinel) ------------------------

    CNode* Minimum(CNode* node) const noexcept
    {
        if (!node || IsNil(node))
            return nullptr;
        while (!IsNil(node->m_pLeft))
            node = node->m_pLeft;
        return node;
    }
    CNode* Maximum(CNode* node) const noexcept
    {
        if (!node || IsNil(node))
            return nullptr;
        while (!IsNil(node->m_pRight))
            node = node->m_pRight;
        return node;
    }
    CNode* Successor(CNode* node) const noexcept
    {
        if (!node)
            return nullptr;
        if (!IsNil(node->m_pRight))
            return Minimum(node->m_pRight);
        CNode* parent = node->m_pParent;
        while (!IsNil(parent) && node == parent->m_pRight) {
            node = parent;
            parent = parent->m_pParent;
        }
        return IsNil(parent) ? nullptr : parent;
    }
    CNode* Predecessor(CNode* node) const noexcept
    {
        if (!node)
            return nullptr;
        if (!IsNil(node->m_pLeft))
            return Maximum(node->m_pLeft);
        CNode* parent = node->m_pParent;
        while (!IsNil(parent) && node == parent->m_pLeft) {
            node = parent;
            parent = parent->m_pParent;
        }
        return IsNil(parent) ? nullptr : parent;
    }
    bool IsNil(const CNode* node) const noexcept { return node == m_pNil; }
    void SetNil(CNode*& link) const noexcept { link = m_pNil; }

    // ---- building blocks -------------------------------------------------------------

    /** Allocates the node and hangs it below the last node of the descent
     *  (equal keys go left), without rebalancing. */
    CNode* InsertImpl(KINARGTYPE key, VINARGTYPE value)
    {
        CNode* fresh = NewNode(key, value);
        CNode* parent = m_pNil;
        CNode* at = m_pRoot;
        bool right = false;
        while (!IsNil(at)) {
            parent = at;
            right = KTraits::CompareElementsOrdered(key, at->m_key) > 0;
            at = right ? at->m_pRight : at->m_pLeft;
        }
        fresh->m_pParent = parent;
        if (IsNil(parent))
            m_pRoot = fresh;
        else if (right)
            parent->m_pRight = fresh;
        else
            parent->m_pLeft = fresh;
        return fresh;
    }

    /** A red node holding copies of key and value, all links to the sentinel. */
    CNode* NewNode(KINARGTYPE key, VINARGTYPE value)
    {
        // Checked here rather than in the class body, so a value type may
        // still be incomplete where the tree type is named (a tree node
        // holding a map of its own children).
        static_assert(alignof(CNode) <= alignof(std::max_align_t), "node blocks align nodes to max_align_t");
        if (!m_pFree) {
            if (!m_pNil) {
                void* nil = std::calloc(1, sizeof(CNode));
                if (!nil)
                    ThrowMemoryException();
                m_pNil = static_cast<CNode*>(nil);
                m_pNil->m_eColor = RB_BLACK;
                m_pNil->m_pLeft = m_pNil->m_pRight = m_pNil->m_pParent = m_pNil;
                m_pRoot = m_pNil;
            }
            CZotPlex* plex = CZotPlex::Create(m_pBlocks, m_nBlockSize, sizeof(CNode));
            if (!plex)
                ThrowMemoryException();
            // Pushed from the last to the first, so the first node comes out first.
            char* first = static_cast<char*>(plex->data());
            for (size_t i = m_nBlockSize; i-- > 0;)
                m_pFree = ::new (static_cast<void*>(first + i * sizeof(CNode))) CFreeNode{m_pFree};
        }
        CFreeNode* link = m_pFree;
        CFreeNode* nextFree = link->pNext;
        CNode* node;
        try {
            node = ::new (static_cast<void*>(link)) CNode(key, value);
        } catch (...) {
            // The copy failed: the node goes back on the free list untouched.
            ::new (static_cast<void*>(link)) CFreeNode{nextFree};
            throw;
        }
        m_pFree = nextFree;
        node->m_eColor = RB_RED;
        SetNil(node->m_pLeft);
        SetNil(node->m_pRight);
        SetNil(node->m_pParent);
        ++m_nCount;
        return node;
    }

    /** Destroys the pair and puts the node on the free list. */
    void FreeNode(CNode* node) noexcept
    {
        node->~CNode();
        m_pFree = ::new (static_cast<void*>(node)) CFreeNode{m_pFree};
        --m_nCount;
    }

    void LeftRotate(CNode* x) noexcept
    {
        if (!x)
            return;
        CNode* y = x->m_pRight;
        x->m_pRight = y->m_pLeft;
        if (!IsNil(y->m_pLeft))
            y->m_pLeft->m_pParent = x;
        y->m_pParent = x->m_pParent;
        if (IsNil(x->m_pParent))
            m_pRoot = y;
        else if (x == x->m_pParent->m_pLeft)
            x->m_pParent->m_pLeft = y;
        else
            x->m_pParent->m_pRight = y;
        y->m_pLeft = x;
        x->m_pParent = y;
    }
    void RightRotate(CNode* x) noexcept
    {
        if (!x)
            return;
        CNode* y = x->m_pLeft;
        x->m_pLeft = y->m_pRight;
        if (!IsNil(y->m_pRight))
            y->m_pRight->m_pParent = x;
        y->m_pParent = x->m_pParent;
        if (IsNil(x->m_pParent))
            m_pRoot = y;
        else if (x == x->m_pParent->m_pRight)
            x->m_pParent->m_pRight = y;
        else
            x->m_pParent->m_pLeft = y;
        y->m_pRight = x;
        x->m_pParent = y;
    }

    /** Releases a subtree: left, right, then the node. The depth is that of a
     *  balanced tree, so the recursion stays shallow. */
    void RemovePostOrder(CNode* node) noexcept
    {
        if (IsNil(node))
            return;
        RemovePostOrder(node->m_pLeft);
        RemovePostOrder(node->m_pRight);
        FreeNode(node);
    }

    void RBDeleteFixup(CNode* x) noexcept
    {
        while (x != m_pRoot && x->m_eColor == RB_BLACK) {
            CNode* parent = x->m_pParent;
            if (x == parent->m_pLeft) {
                CNode* w = parent->m_pRight;
                if (w->m_eColor == RB_RED) {
                    w->m_eColor = RB_BLACK;
                    parent->m_eColor = RB_RED;
                    LeftRotate(parent);
                    w = parent->m_pRight;
                }
                if (w->m_pLeft->m_eColor == RB_BLACK && w->m_pRight->m_eColor == RB_BLACK) {
                    w->m_eColor = RB_RED;
                    x = parent;
                } else {
                    if (w->m_pRight->m_eColor == RB_BLACK) {
                        w->m_pLeft->m_eColor = RB_BLACK;
                        w->m_eColor = RB_RED;
                        RightRotate(w);
                        w = parent->m_pRight;
                    }
                    w->m_eColor = parent->m_eColor;
                    parent->m_eColor = RB_BLACK;
                    w->m_pRight->m_eColor = RB_BLACK;
                    LeftRotate(parent);
                    x = m_pRoot;
                }
            } else {
                CNode* w = parent->m_pLeft;
                if (w->m_eColor == RB_RED) {
                    w->m_eColor = RB_BLACK;
                    parent->m_eColor = RB_RED;
                    RightRotate(parent);
                    w = parent->m_pLeft;
                }
                if (w->m_pRight->m_eColor == RB_BLACK && w->m_pLeft->m_eColor == RB_BLACK) {
                    w->m_eColor = RB_RED;
                    x = parent;
                } else {
                    if (w->m_pLeft->m_eColor == RB_BLACK) {
                        w->m_pRight->m_eColor = RB_BLACK;
                        w->m_eColor = RB_RED;
                        LeftRotate(w);
                        w = parent->m_pLeft;
                    }
                    w->m_eColor = parent->m_eColor;
                    parent->m_eColor = RB_BLACK;
                    w->m_pLeft->m_eColor = RB_BLACK;
                    RightRotate(parent);
                    x = m_pRoot;
                }
            }
        }
        x->m_eColor = RB_BLACK;
    }

    /** Puts y (already unlinked) in z's place: z's parent, children and colour. */
    void SwapNode(CNode* y, CNode* z) noexcept
    {
        y->m_pParent = z->m_pParent;
        if (IsNil(z->m_pParent))
            m_pRoot = y;
        else if (z == z->m_pParent->m_pLeft)
            z->m_pParent->m_pLeft = y;
        else
            z->m_pParent->m_pRight = y;
        y->m_pLeft = z->m_pLeft;
        y->m_pRight = z->m_pRight;
        if (!IsNil(y->m_pLeft))
            y->m_pLeft->m_pParent = y;
        if (!IsNil(y->m_pRight))
            y->m_pRight->m_pParent = y;
        y->m_eColor = z->m_eColor;
    }

protected:
    CNode* m_pRoot = nullptr;
    size_t m_nCount = 0;
    CFreeNode* m_pFree = nullptr;
    CZotPlex* m_pBlocks = nullptr;
    size_t m_nBlockSize;
    CNode* m_pNil = nullptr;
};

/** The ordered map: one value per key. */
template <typename K, typename V, class KTraits = CElementTraits<K>, class VTraits = CElementTraits<V>>
class CRBMap : public CRBTree<K, V, KTraits, VTraits>
{
    using Base = CRBTree<K, V, KTraits, VTraits>;

public:
    using typename Base::CPair;
    using typename Base::KINARGTYPE;
    using typename Base::VINARGTYPE;

    explicit CRBMap(size_t blockSize = 10) noexcept : Base(blockSize) {}

    /** The entry under key, or null. */
    CPair* Lookup(KINARGTYPE key) { return this->Find(key); }
    const CPair* Lookup(KINARGTYPE key) const { return this->Find(key); }

    /** Replaces the value of an existing entry (its position stays) or
     *  inserts a new one; returns the entry's position. */
    POSITION SetAt(KINARGTYPE key, VINARGTYPE value)
    {
        CPair* pair = this->Find(key);
        if (pair) {
            pair->m_value = value;
            return pair;
        }
        return this->RBInsert(key, value);
    }

    /** Removes the entry under key; false when there is none. */
    bool RemoveKey(KINARGTYPE key)
    {
        CPair* pair = this->Find(key);
        return pair ? this->RBDelete(pair) : false;
    }
};

} // namespace ZOT
