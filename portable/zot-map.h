#pragma once
// The library's hash map: separate chaining over a bin array whose size comes
// from a fixed table of primes, with automatic growth and shrinking by load
// thresholds. Nodes come from blocks (CZotPlex) and are recycled through a
// free list, so they never move: a POSITION stays a valid handle of its entry
// until that entry is removed or the map is emptied.
//
// Iteration runs in bin order and, within a bin, newest entry first; the order
// changes when the map rehashes, so an iteration that is continued across an
// insertion or removal can skip or repeat entries.
//
// Failures: a node block that cannot be allocated raises the library's
// out-of-memory exception and leaves the map unchanged; the bin array is
// allocated with new[] and its failure raises std::bad_alloc. A missing key
// is never an error.

#include <cstddef>
#include <cstdint>
#include <new>

#include "zot-string.h"
#include "zot-traits.h"

namespace ZOT {

template <typename K, typename V, class KTraits = CElementTraits<K>, class VTraits = CElementTraits<V>>
class CZotMap
{
public:
    using KINARGTYPE = typename KTraits::INARGTYPE;
    using KOUTARGTYPE = typename KTraits::OUTARGTYPE;
    using VINARGTYPE = typename VTraits::INARGTYPE;
    using VOUTARGTYPE = typename VTraits::OUTARGTYPE;

    class CPair : public __POSITION
    {
    protected:
        explicit CPair(KINARGTYPE key) : m_key(key), m_value() {}
        CPair(KINARGTYPE key, VINARGTYPE value) : m_key(key), m_value(value) {}

    public:
        const K m_key;
        V m_value;
    };

private:
    class CNode : public CPair
    {
    public:
        explicit CNode(KINARGTYPE key) : CPair(key) {}
        CNode(KINARGTYPE key, VINARGTYPE value) : CPair(key, value) {}
        const K& GetKey() const noexcept { return this->m_key; }

        CNode* m_pNext = nullptr;
        uint32_t m_nHash = 0;
    };
    // A node not in use holds only this link.
    struct CFreeNode
    {
        CFreeNode* pNext;
    };

public:
    /**
     * Stores the sizing values; allocates nothing. The first insertion
     * allocates binCount bins. See SetOptimalLoad for the three factors.
     */
    explicit CZotMap(uint32_t binCount = 17, float optimalLoad = 0.75f, float lowLoad = 0.25f,
                     float highLoad = 2.25f, uint32_t blockSize = 10) noexcept
        : m_nBins(binCount ? binCount : 17), m_nBlockSize(blockSize ? blockSize : 1)
    {
        SetOptimalLoad(optimalLoad, lowLoad, highLoad, false);
    }
    CZotMap(const CZotMap& other)
        : m_nBins(other.m_nBins), m_fOptimalLoad(other.m_fOptimalLoad), m_fLoThreshold(other.m_fLoThreshold),
          m_fHiThreshold(other.m_fHiThreshold), m_nHiRehashThreshold(other.m_nHiRehashThreshold),
          m_nLoRehashThreshold(other.m_nLoRehashThreshold), m_nBlockSize(other.m_nBlockSize)
    {
        Copy(other);
    }
    CZotMap& operator=(const CZotMap& other)
    {
        Copy(other);
        return *this;
    }
    ~CZotMap() { RemoveAll(); }

    size_t GetCount() const noexcept { return m_nCount; }
    bool IsEmpty() const noexcept { return m_nCount == 0; }
    /** The number of bins, also while the bin array is not allocated yet. */
    uint32_t GetHashTableSize() const noexcept { return m_nBins; }

    // ---- finding and changing entries

    /** Copies the value out when the key is present. */
    bool Lookup(KINARGTYPE key, VOUTARGTYPE value) const
    {
        uint32_t bin, hash;
        CNode* prev;
        CNode* node = GetNode(key, bin, hash, prev);
        if (!node)
            return false;
        value = node->m_value;
        return true;
    }
    /** The entry's pair (also its position), or null. */
    const CPair* Lookup(KINARGTYPE key) const
    {
        uint32_t bin, hash;
        CNode* prev;
        return GetNode(key, bin, hash, prev);
    }
    CPair* Lookup(KINARGTYPE key)
    {
        uint32_t bin, hash;
        CNode* prev;
        return GetNode(key, bin, hash, prev);
    }

    /** The value of key; a missing key is inserted with a default value. */
    V& operator[](KINARGTYPE key)
    {
        uint32_t bin, hash;
        CNode* prev;
        CNode* node = GetNode(key, bin, hash, prev);
        if (!node)
            node = CreateNode(key, hash);
        return node->m_value;
    }

    /** Inserts or replaces; returns the entry's position. */
    POSITION SetAt(KINARGTYPE key, VINARGTYPE value)
    {
        uint32_t bin, hash;
        CNode* prev;
        CNode* node = GetNode(key, bin, hash, prev);
        if (!node)
            return CreateNode(key, hash, value);
        node->m_value = value;
        return node;
    }

    /** Removes the entry; false when the key was absent. */
    bool RemoveKey(KINARGTYPE key)
    {
        uint32_t bin, hash;
        CNode* prev;
        CNode* node = GetNode(key, bin, hash, prev);
        if (!node)
            return false;
        RemoveNode(node, prev, bin);
        return true;
    }

    /** Removes every entry and frees the bins and all node blocks; the bin
     *  count is kept for the next insertion. */
    void RemoveAll()
    {
        DisableAutoRehash();
        if (m_ppBins) {
            for (uint32_t i = 0; i < m_nBins; ++i) {
                CNode* node = m_ppBins[i];
                while (node) {
                    CNode* next = node->m_pNext;
                    FreeNode(node);
                    node = next;
                }
            }
        }
        delete[] m_ppBins;
        m_ppBins = nullptr;
        m_nCount = 0;
        FreePlexes();
        EnableAutoRehash();
    }

    // ---- iteration

    POSITION GetStartPosition() const noexcept
    {
        if (m_nCount == 0 || !m_ppBins)
            return nullptr;
        for (uint32_t i = 0; i < m_nBins; ++i)
            if (m_ppBins[i])
                return m_ppBins[i];
        return nullptr;
    }
    /** The pair at pos; pos moves to the next entry (null after the last). */
    CPair* GetNext(POSITION& pos)
    {
        CNode* node = NodeAt(pos);
        pos = FindNextNode(node);
        return node;
    }
    const CPair* GetNext(POSITION& pos) const
    {
        CNode* node = NodeAt(pos);
        pos = FindNextNode(node);
        return node;
    }
    void GetNextAssoc(POSITION& pos, KOUTARGTYPE key, VOUTARGTYPE value) const
    {
        CNode* node = NodeAt(pos);
        key = node->m_key;
        value = node->m_value;
        pos = FindNextNode(node);
    }
    const K& GetNextKey(POSITION& pos) const
    {
        CNode* node = NodeAt(pos);
        pos = FindNextNode(node);
        return node->m_key;
    }
    const K& GetKeyAt(POSITION pos) const { return NodeAt(pos)->m_key; }
    V& GetValueAt(POSITION pos) { return NodeAt(pos)->m_value; }
    const V& GetValueAt(POSITION pos) const { return NodeAt(pos)->m_value; }
    CPair* GetAt(POSITION pos) { return NodeAt(pos); }
    const CPair* GetAt(POSITION pos) const { return NodeAt(pos); }

    /** Replaces the content by the other map's entries, inserted in its
     *  iteration order. */
    void Copy(const CZotMap& other)
    {
        if (&other == this)
            return;
        RemoveAll();
        for (POSITION pos = other.GetStartPosition(); pos;) {
            const CPair* pair = other.GetNext(pos);
            SetAt(pair->m_key, pair->m_value);
        }
    }

    // ---- sizing

    /**
     * Sets the bin count of an empty map (existing bins are dropped without
     * walking nodes), allocating the zeroed bin array now when allocate is set.
     * @return true
     */
    bool InitHashTable(uint32_t bins, bool allocate = true)
    {
        ZOTASSERT(m_nCount == 0);
        if (bins == 0)
            bins = 17;
        delete[] m_ppBins;
        m_ppBins = nullptr;
        if (allocate)
            m_ppBins = new CNode*[bins]();
        m_nBins = bins;
        UpdateRehashThresholds();
        return true;
    }

    /** Moves every entry into a new array of bins (0: PickSize(count)). On
     *  failure the map keeps its old bins. */
    void Rehash(uint32_t bins = 0)
    {
        if (bins == 0)
            bins = PickSize(m_nCount);
        if (bins == m_nBins)
            return;
        if (!m_ppBins) {
            InitHashTable(bins, false);
            return;
        }
        CNode** newBins = new CNode*[bins]();
        for (uint32_t i = 0; i < m_nBins; ++i) {
            CNode* node = m_ppBins[i];
            while (node) {
                CNode* next = node->m_pNext;
                const uint32_t bin = node->m_nHash % bins;
                node->m_pNext = newBins[bin];
                newBins[bin] = node;
                node = next;
            }
        }
        delete[] m_ppBins;
        m_ppBins = newBins;
        m_nBins = bins;
        UpdateRehashThresholds();
    }

    /**
     * Sets the entries per bin aimed at when a size is picked (optimal), and
     * the shrink (low) and growth (high) threshold factors. With rehashNow the
     * map is resized at once when its count lies outside the new thresholds.
     */
    void SetOptimalLoad(float optimal, float low, float high, bool rehashNow = false)
    {
        m_fOptimalLoad = optimal;
        m_fLoThreshold = low;
        m_fHiThreshold = high;
        UpdateRehashThresholds();
        if (rehashNow && (m_nCount > m_nHiRehashThreshold || m_nCount < m_nLoRehashThreshold))
            Rehash(PickSize(m_nCount));
    }

    /** Automatic rehashing is off while the lock count is not 0. */
    void DisableAutoRehash() noexcept { ++m_nLockCount; }
    void EnableAutoRehash() noexcept { --m_nLockCount; }
    bool IsLocked() const noexcept { return m_nLockCount != 0; }

    /** The bin count for n entries: the first table prime at least
     *  n / optimal load, or that value itself beyond the table. */
    uint32_t PickSize(size_t n) const noexcept
    {
        static const uint32_t primes[] = {
            17,       23,       29,       37,       41,       53,       67,       83,       103,      131,
            163,      211,      257,      331,      409,      521,      647,      821,      1031,     1291,
            1627,     2053,     2591,     3251,     4099,     5167,     6521,     8209,     10331,    13007,
            16411,    20663,    26017,    32771,    41299,    52021,    65537,    82571,    104033,   131101,
            165161,   208067,   262147,   330287,   416147,   524309,   660563,   832291,   1048583,  1321139,
            1664543,  2097169,  2642257,  3329023,  4194319,  5284493,  6658049,  8388617,  10568993, 13316089,
            UINT32_MAX};
        // Computed in double and limited before the conversion: an unusual
        // load factor (0, negative, NaN) must not make the conversion undefined.
        const double wanted = double(n) / double(m_fOptimalLoad);
        uint32_t size;
        if (!(wanted >= 0.0))
            size = 0;
        else if (wanted >= 4294967295.0)
            size = UINT32_MAX;
        else
            size = static_cast<uint32_t>(wanted);
        for (uint32_t prime : primes) {
            if (prime == UINT32_MAX)
                break;
            if (prime >= size)
                return prime;
        }
        return size;
    }

private:
    CNode* NodeAt(POSITION pos) const
    {
        ZOTASSERT(pos != NULL);
        if (!pos)
            ThrowInvalidArgException();
        return static_cast<CNode*>(static_cast<CPair*>(pos));
    }

    CNode* GetNode(KINARGTYPE key, uint32_t& bin, uint32_t& hash, CNode*& prev) const
    {
        hash = KTraits::Hash(key);
        bin = hash % m_nBins;
        prev = nullptr;
        if (!m_ppBins)
            return nullptr;
        for (CNode* node = m_ppBins[bin]; node; node = node->m_pNext) {
            if (node->m_nHash == hash && KTraits::CompareElements(node->m_key, key))
                return node;
            prev = node;
        }
        return nullptr;
    }

    template <typename... Args>
    CNode* CreateNode(KINARGTYPE key, uint32_t hash, Args&&... value)
    {
        if (!m_ppBins)
            InitHashTable(m_nBins, true);
        CNode* node = NewNode(hash, key, std::forward<Args>(value)...);
        if (m_nCount > m_nHiRehashThreshold && !IsLocked())
            Rehash(PickSize(m_nCount));
        return node;
    }

    template <typename... Args>
    CNode* NewNode(uint32_t hash, Args&&... args)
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
            node = ::new (static_cast<void*>(link)) CNode(std::forward<Args>(args)...);
        } catch (...) {
            // A key or value that fails to copy leaves the node free again.
            ::new (static_cast<void*>(link)) CFreeNode{nextFree};
            throw;
        }
        m_pFree = nextFree;
        node->m_nHash = hash;
        const uint32_t bin = hash % m_nBins;
        node->m_pNext = m_ppBins[bin];
        m_ppBins[bin] = node;
        ++m_nCount;
        return node;
    }

    void FreeNode(CNode* node)
    {
        node->~CNode();
        CFreeNode* link = ::new (static_cast<void*>(node)) CFreeNode;
        link->pNext = m_pFree;
        m_pFree = link;
        ZOTASSERT(m_nCount > 0);
        --m_nCount;
        if (m_nCount < m_nLoRehashThreshold && !IsLocked())
            Rehash(PickSize(m_nCount));
        if (m_nCount == 0)
            FreePlexes();
    }

    void RemoveNode(CNode* node, CNode* prev, uint32_t bin)
    {
        if (prev)
            prev->m_pNext = node->m_pNext;
        else
            m_ppBins[bin] = node->m_pNext;
        FreeNode(node);
    }

    CNode* FindNextNode(CNode* node) const noexcept
    {
        if (node->m_pNext)
            return node->m_pNext;
        for (uint32_t i = node->m_nHash % m_nBins + 1; i < m_nBins; ++i)
            if (m_ppBins[i])
                return m_ppBins[i];
        return nullptr;
    }

    void FreePlexes() noexcept
    {
        m_pFree = nullptr;
        if (m_pBlocks) {
            m_pBlocks->FreeDataChain();
            m_pBlocks = nullptr;
        }
    }

    void UpdateRehashThresholds() noexcept
    {
        m_nHiRehashThreshold = Threshold(m_fHiThreshold);
        m_nLoRehashThreshold = Threshold(m_fLoThreshold);
        if (m_nLoRehashThreshold < 17)
            m_nLoRehashThreshold = 0;
    }
    size_t Threshold(float load) const noexcept
    {
        const float value = load * float(m_nBins);
        if (!(value > 0.0f))
            return 0;
        if (value >= 18446744073709551615.0f)
            return SIZE_MAX;
        return static_cast<size_t>(value);
    }

    CNode** m_ppBins = nullptr;
    size_t m_nCount = 0;
    uint32_t m_nBins;
    float m_fOptimalLoad = 0.75f;
    float m_fLoThreshold = 0.25f;
    float m_fHiThreshold = 2.25f;
    size_t m_nHiRehashThreshold = 0;
    size_t m_nLoRehashThreshold = 0;
    int32_t m_nLockCount = 0;
    uint32_t m_nBlockSize;
    CZotPlex* m_pBlocks = nullptr;
    CFreeNode* m_pFree = nullptr;
};

} // namespace ZOT
