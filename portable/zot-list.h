#pragma once
// The library's doubly linked list and growable array.
//
// CZotList takes its nodes from blocks (CZotPlex) and recycles them through a
// free list; nodes never move, so a POSITION stays valid until its element is
// removed. All blocks are freed when the last element goes.
//
// CZotArray keeps its elements contiguous in zero-filled storage and grows by
// an eighth of its size (at least 4, at most 1024 elements at a time) unless a
// grow step is set. Growing moves the elements by copying their memory, so
// the element type must be declared relocatable (see zot-traits.h); element
// addresses change whenever the array grows or elements are inserted or
// removed before them.
//
// Failures: memory that cannot be had raises the library's out-of-memory
// exception (SetCount and SetSize return false instead); a bad index raises
// the invalid-argument exception.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zot-string.h"
#include "zot-traits.h"

namespace ZOT {

// ---- list ------------------------------------------------------------------------

template <typename E, class ETraits = CElementTraits<E>>
class CZotList
{
public:
    using INARGTYPE = typename ETraits::INARGTYPE;

private:
    class CNode : public __POSITION
    {
    public:
        explicit CNode(INARGTYPE element) : m_element(element) {}

        CNode* m_pNext = nullptr;
        CNode* m_pPrev = nullptr;
        E m_element;
    };
    // A node not in use holds only this link.
    struct CFreeNode
    {
        CFreeNode* pNext;
    };

public:
    /** An empty list that allocates blockSize nodes at a time; allocates nothing yet. */
    explicit CZotList(uint32_t blockSize = 10) noexcept : m_nBlockSize(blockSize ? blockSize : 1) {}
    CZotList(const CZotList& other) : m_nBlockSize(other.m_nBlockSize) { AddTailList(other); }
    CZotList& operator=(const CZotList& other)
    {
        Copy(other);
        return *this;
    }
    ~CZotList() { RemoveAll(); }

    size_t GetCount() const noexcept { return m_nCount; }
    bool IsEmpty() const noexcept { return m_nCount == 0; }

    // ---- positions and access

    POSITION GetHeadPosition() const noexcept { return m_pHead; }
    POSITION GetTailPosition() const noexcept { return m_pTail; }
    /** The element at pos; pos moves to the next node (null after the tail). */
    E& GetNext(POSITION& pos)
    {
        CNode* node = NodeAt(pos);
        pos = node->m_pNext;
        return node->m_element;
    }
    const E& GetNext(POSITION& pos) const
    {
        CNode* node = NodeAt(pos);
        pos = node->m_pNext;
        return node->m_element;
    }
    /** The element at pos; pos moves to the previous node (null before the head). */
    E& GetPrev(POSITION& pos)
    {
        CNode* node = NodeAt(pos);
        pos = node->m_pPrev;
        return node->m_element;
    }
    const E& GetPrev(POSITION& pos) const
    {
        CNode* node = NodeAt(pos);
        pos = node->m_pPrev;
        return node->m_element;
    }
    E& GetAt(POSITION pos) { return NodeAt(pos)->m_element; }
    const E& GetAt(POSITION pos) const { return NodeAt(pos)->m_element; }
    /** The first and last element; an empty list raises the invalid-argument exception. */
    E& GetHead() { return NodeAt(m_pHead)->m_element; }
    const E& GetHead() const { return NodeAt(m_pHead)->m_element; }
    E& GetTail() { return NodeAt(m_pTail)->m_element; }
    const E& GetTail() const { return NodeAt(m_pTail)->m_element; }

    // ---- insertion

    POSITION AddHead(INARGTYPE element)
    {
        CNode* node = NewNode(element, nullptr, m_pHead);
        if (m_pHead)
            m_pHead->m_pPrev = node;
        else
            m_pTail = node;
        m_pHead = node;
        return node;
    }
    POSITION AddTail(INARGTYPE element)
    {
        CNode* node = NewNode(element, m_pTail, nullptr);
        if (m_pTail)
            m_pTail->m_pNext = node;
        else
            m_pHead = node;
        m_pTail = node;
        return node;
    }
    /** Inserts copies of the other list's elements in front, keeping their order. */
    void AddHeadList(const CZotList& other)
    {
        // Walk exactly the elements present now, so adding a list to itself ends.
        size_t n = other.m_nCount;
        CNode* node = other.m_pTail;
        for (; n > 0; --n) {
            CNode* prev = node->m_pPrev;
            AddHead(node->m_element);
            node = prev;
        }
    }
    /** Appends copies of the other list's elements. */
    void AddTailList(const CZotList& other)
    {
        size_t n = other.m_nCount;
        CNode* node = other.m_pHead;
        for (; n > 0; --n) {
            CNode* next = node->m_pNext;
            AddTail(node->m_element);
            node = next;
        }
    }
    /** Inserts a copy after pos (null: at the tail); returns the new position. */
    POSITION InsertAfter(POSITION pos, INARGTYPE element)
    {
        if (!pos)
            return AddTail(element);
        CNode* old = NodeAt(pos);
        CNode* node = NewNode(element, old, old->m_pNext);
        if (old->m_pNext)
            old->m_pNext->m_pPrev = node;
        else
            m_pTail = node;
        old->m_pNext = node;
        return node;
    }

    // ---- removal

    /** Removes the first element and returns a copy; an empty list raises the
     *  invalid-argument exception. */
    E RemoveHead()
    {
        CNode* node = NodeAt(m_pHead);
        E element(node->m_element);
        RemoveAt(node);
        return element;
    }
    E RemoveTail()
    {
        CNode* node = NodeAt(m_pTail);
        E element(node->m_element);
        RemoveAt(node);
        return element;
    }
    void RemoveTailNoReturn() { RemoveAt(m_pTail); }
    void RemoveAt(POSITION pos)
    {
        CNode* node = NodeAt(pos);
        if (node == m_pHead)
            m_pHead = node->m_pNext;
        else
            node->m_pPrev->m_pNext = node->m_pNext;
        if (node == m_pTail)
            m_pTail = node->m_pPrev;
        else
            node->m_pNext->m_pPrev = node->m_pPrev;
        FreeNode(node);
    }
    /** Removes every element and frees all node blocks. */
    void RemoveAll()
    {
        while (m_pHead) {
            CNode* next = m_pHead->m_pNext;
            m_pHead->~CNode();
            --m_nCount;
            m_pHead = next;
        }
        m_pTail = nullptr;
        m_pFree = nullptr;
        if (m_pBlocks) {
            m_pBlocks->FreeDataChain();
            m_pBlocks = nullptr;
        }
    }

    /** Moves the node at pos to the front (the element is not copied). */
    void MoveToHead(POSITION pos)
    {
        CNode* node = NodeAt(pos);
        if (node == m_pHead)
            return;
        node->m_pPrev->m_pNext = node->m_pNext;
        if (node == m_pTail)
            m_pTail = node->m_pPrev;
        else
            node->m_pNext->m_pPrev = node->m_pPrev;
        node->m_pPrev = nullptr;
        node->m_pNext = m_pHead;
        m_pHead->m_pPrev = node;
        m_pHead = node;
    }

    // ---- search and copy

    /** The first position after startAfter (from the head when null) whose
     *  element compares equal; null when none. */
    POSITION Find(INARGTYPE element, POSITION startAfter = nullptr) const
    {
        CNode* node = startAfter ? NodeAt(startAfter)->m_pNext : m_pHead;
        for (; node; node = node->m_pNext)
            if (ETraits::CompareElements(node->m_element, element))
                return node;
        return nullptr;
    }
    /** The position of the n-th element (from 0); null when n >= count. */
    POSITION FindIndex(size_t n) const noexcept
    {
        if (n >= m_nCount)
            return nullptr;
        CNode* node = m_pHead;
        for (; n > 0; --n)
            node = node->m_pNext;
        return node;
    }
    void Copy(const CZotList& other)
    {
        if (&other == this)
            return;
        RemoveAll();
        AddTailList(other);
    }

private:
    CNode* NodeAt(POSITION pos) const
    {
        ZOTASSERT(pos != NULL);
        if (!pos)
            ThrowInvalidArgException();
        return static_cast<CNode*>(pos);
    }

    CNode* NewNode(INARGTYPE element, CNode* prev, CNode* next)
    {
        static_assert(alignof(CNode) <= alignof(std::max_align_t), "node blocks align nodes to max_align_t");
        if (!m_pFree) {
            CZotPlex* plex = CZotPlex::Create(m_pBlocks, m_nBlockSize, sizeof(CNode));
            if (!plex)
                ThrowMemoryException();
            // Chain the nodes so that the lowest address is taken first.
            unsigned char* first = static_cast<unsigned char*>(plex->data());
            for (size_t i = m_nBlockSize; i-- > 0;) {
                CFreeNode* link = ::new (static_cast<void*>(first + i * sizeof(CNode))) CFreeNode;
                link->pNext = m_pFree;
                m_pFree = link;
            }
        }
        CFreeNode* link = m_pFree;
        CFreeNode* nextFree = link->pNext;
        CNode* node;
        try {
            node = ::new (static_cast<void*>(link)) CNode(element);
        } catch (...) {
            // An element that fails to copy leaves the node free again.
            ::new (static_cast<void*>(link)) CFreeNode{nextFree};
            throw;
        }
        m_pFree = nextFree;
        node->m_pPrev = prev;
        node->m_pNext = next;
        ++m_nCount;
        return node;
    }

    void FreeNode(CNode* node)
    {
        node->~CNode();
        CFreeNode* link = ::new (static_cast<void*>(node)) CFreeNode;
        link->pNext = m_pFree;
        m_pFree = link;
        --m_nCount;
        if (m_nCount == 0)
            RemoveAll();
    }

    CNode* m_pHead = nullptr;
    CNode* m_pTail = nullptr;
    size_t m_nCount = 0;
    CZotPlex* m_pBlocks = nullptr;
    CFreeNode* m_pFree = nullptr;
    uint32_t m_nBlockSize;
};

// ---- array -----------------------------------------------------------------------

template <typename E, class ETraits = CElementTraits<E>>
class CZotArray
{
public:
    using INARGTYPE = typename ETraits::INARGTYPE;
    using OUTARGTYPE = typename ETraits::OUTARGTYPE;

    CZotArray() noexcept = default;
    /**
     * count default elements; the capacity is growStep when that is positive
     * and larger than count. A negative grow step counts as 0.
     */
    CZotArray(size_t count, int growStep) : m_nGrowBy(growStep > 0 ? growStep : 0)
    {
        const size_t capacity = (growStep > 0 && size_t(growStep) > count) ? size_t(growStep) : count;
        if (capacity) {
            m_pData = Allocate(capacity);
            if (!m_pData)
                ThrowMemoryException();
            m_nCapacity = capacity;
            CallConstructors(m_pData, count);
            m_nCount = count;
        }
    }
    CZotArray(const CZotArray& other) : m_nGrowBy(other.m_nGrowBy) { Copy(other); }
    CZotArray& operator=(const CZotArray& other)
    {
        Copy(other);
        return *this;
    }
    ~CZotArray()
    {
        CallDestructors(m_pData, m_nCount);
        std::free(m_pData);
    }

    size_t GetCount() const noexcept { return m_nCount; }
    size_t GetSize() const noexcept { return m_nCount; }
    bool IsEmpty() const noexcept { return m_nCount == 0; }
    E* GetData() noexcept { return m_pData; }
    const E* GetData() const noexcept { return m_pData; }

    // ---- element access

    /** Element i; i >= count raises the invalid-argument exception. */
    E& GetAt(size_t i)
    {
        CheckIndex(i);
        return m_pData[i];
    }
    const E& GetAt(size_t i) const
    {
        CheckIndex(i);
        return m_pData[i];
    }
    E& operator[](size_t i) { return GetAt(i); }
    const E& operator[](size_t i) const { return GetAt(i); }
    void SetAt(size_t i, INARGTYPE element)
    {
        CheckIndex(i);
        m_pData[i] = element;
    }

    // ---- growing

    /** Appends a copy; returns its index. */
    size_t Add(INARGTYPE element)
    {
        if (m_nCount == m_nCapacity) {
            // The element may live in this array, whose storage moves.
            if (IsInside(&element)) {
                E copy(element);
                return Add(copy);
            }
            if (!GrowBuffer(m_nCount + 1))
                ThrowMemoryException();
        }
        ::new (static_cast<void*>(m_pData + m_nCount)) E(element);
        return m_nCount++;
    }
    /** Appends copies of the other array's elements; returns the index of the first. */
    size_t Append(const CZotArray& other)
    {
        const size_t oldCount = m_nCount;
        const size_t n = other.m_nCount;
        if (n > SIZE_MAX - oldCount || !SetCount(oldCount + n))
            ThrowMemoryException();
        // Read the source after the resize: it may be this array.
        ETraits::CopyElements(m_pData + oldCount, other.m_pData, n);
        return oldCount;
    }
    /** Resizes to the other's count and assigns every element. */
    void Copy(const CZotArray& other)
    {
        if (&other == this)
            return;
        if (!SetCount(other.m_nCount))
            ThrowMemoryException();
        ETraits::CopyElements(m_pData, other.m_pData, m_nCount);
    }
    /**
     * Inserts n copies of element at index; an index at or beyond the count
     * first extends the array with default elements up to it.
     */
    void InsertAt(size_t index, INARGTYPE element, size_t n = 1)
    {
        if (IsInside(&element)) {
            E copy(element);
            InsertAt(index, copy, n);
            return;
        }
        if (index < m_nCount) {
            const size_t oldCount = m_nCount;
            if (n > SIZE_MAX - oldCount || !SetCount(oldCount + n))
                ThrowMemoryException();
            CallDestructors(m_pData + oldCount, n);
            ETraits::RelocateElements(m_pData + index + n, m_pData + index, oldCount - index);
            CallConstructors(m_pData + index, n);
        } else {
            if (n > SIZE_MAX - index || !SetCount(index + n))
                ThrowMemoryException();
        }
        for (E *p = m_pData + index, *end = p + n; p != end; ++p)
            *p = element;
    }

    // ---- shrinking

    /** Removes n elements from index; a range outside the array raises the
     *  invalid-argument exception and changes nothing. */
    void RemoveAt(size_t index, size_t n = 1)
    {
        if (index > m_nCount || n > m_nCount - index)
            ThrowInvalidArgException();
        CallDestructors(m_pData + index, n);
        const size_t after = m_nCount - index - n;
        if (after)
            ETraits::RelocateElements(m_pData + index, m_pData + index + n, after);
        m_nCount -= n;
    }
    void RemoveAll() { SetCount(0); }

    /**
     * Sets the count: new elements are default-constructed (numbers become 0),
     * surplus ones destroyed; 0 frees the storage. A growStep >= 0 replaces the
     * stored one.
     * @return false when the storage cannot grow (the array is then unchanged)
     */
    bool SetCount(size_t n, int growStep = -1)
    {
        if (growStep >= 0)
            m_nGrowBy = growStep;
        if (n == 0) {
            CallDestructors(m_pData, m_nCount);
            std::free(m_pData);
            m_pData = nullptr;
            m_nCount = 0;
            m_nCapacity = 0;
            return true;
        }
        if (n > m_nCount) {
            if (n > m_nCapacity && !GrowBuffer(n))
                return false;
            CallConstructors(m_pData + m_nCount, n - m_nCount);
        } else if (n < m_nCount) {
            CallDestructors(m_pData + n, m_nCount - n);
        }
        m_nCount = n;
        return true;
    }
    bool SetSize(size_t n, int growStep = -1) { return SetCount(n, growStep); }

    /** Shrinks the storage to the count (keeps it as it is when memory is short). */
    void FreeExtra() noexcept
    {
        if (m_nCapacity == m_nCount)
            return;
        if (m_nCount == 0) {
            std::free(m_pData);
            m_pData = nullptr;
            m_nCapacity = 0;
            return;
        }
        E* data = Allocate(m_nCount);
        if (!data)
            return;
        ETraits::RelocateElements(data, m_pData, m_nCount);
        std::free(m_pData);
        m_pData = data;
        m_nCapacity = m_nCount;
    }

    /**
     * Removes up to n elements equal byte for byte to text (arrays of 8-bit
     * strings only).
     * @return true when at least one was removed
     */
    bool FindRemove(const CStringA& text, size_t n)
        requires std::is_same_v<E, CStringA>
    {
        size_t removed = 0;
        for (size_t i = 0; i < m_nCount && removed < n;) {
            const CStringA& s = m_pData[i];
            if (s.GetLength() == text.GetLength() &&
                std::memcmp(s.GetString(), text.GetString(), size_t(text.GetLength())) == 0) {
                RemoveAt(i);
                ++removed;
            } else {
                ++i;
            }
        }
        return removed > 0;
    }

    /** The elements the storage holds (for tests and diagnostics). */
    size_t GetCapacity() const noexcept { return m_nCapacity; }

private:
    void CheckIndex(size_t i) const
    {
        if (i >= m_nCount)
            ThrowInvalidArgException();
    }
    bool IsInside(const E* p) const noexcept
    {
        // Compared as integers: the element need not belong to this storage.
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(m_pData);
        return m_pData && a >= begin && a < begin + m_nCapacity * sizeof(E);
    }

    /** Zero-filled storage for n elements; null when memory is short or the
     *  size is beyond what an object may span. */
    static E* Allocate(size_t n) noexcept
    {
        // Checked here rather than in the class body, so that a type may hold
        // an array of itself (the element type is complete by now).
        static_assert(IsZotRelocatableV<E>,
                      "CZotArray moves its elements in memory: declare the element type with ZOT::IsZotRelocatable "
                      "(see zot-traits.h) if it holds no pointer into itself");
        static_assert(alignof(E) <= alignof(std::max_align_t), "storage comes from calloc");
        if (n > size_t(PTRDIFF_MAX) / sizeof(E))
            return nullptr;
        return static_cast<E*>(std::calloc(n, sizeof(E)));
    }

    static void CallConstructors(E* p, size_t n)
    {
        size_t i = 0;
        try {
            for (; i < n; ++i)
                ::new (static_cast<void*>(p + i)) E();
        } catch (...) {
            CallDestructors(p, i);
            throw;
        }
    }
    static void CallDestructors(E* p, size_t n) noexcept
    {
        for (size_t i = 0; i < n; ++i)
            p[i].~E();
    }

    /** Makes room for n elements; false (array unchanged) when memory is short. */
    bool GrowBuffer(size_t n) noexcept
    {
        if (n <= m_nCapacity)
            return true;
        size_t capacity;
        if (m_pData) {
            size_t step = size_t(m_nGrowBy);
            if (step == 0)
                step = std::min<size_t>(std::max<size_t>(m_nCount / 8, 4), 1024);
            capacity = step > SIZE_MAX - m_nCapacity ? SIZE_MAX : m_nCapacity + step;
            if (capacity < n)
                capacity = n;
        } else {
            capacity = std::max(n, size_t(m_nGrowBy));
        }
        E* data = Allocate(capacity);
        if (!data)
            return false;
        if (m_pData) {
            ETraits::RelocateElements(data, m_pData, m_nCount);
            std::free(m_pData);
        }
        m_pData = data;
        m_nCapacity = capacity;
        return true;
    }

    E* m_pData = nullptr;
    size_t m_nCount = 0;
    size_t m_nCapacity = 0;
    int32_t m_nGrowBy = 0;
};

} // namespace ZOT
