#pragma once
// A compact array for the many small per-item lists of the synchronisation
// tree: one pointer and two 16-bit counts, so an empty list costs 12 bytes.
// It holds at most 65,535 elements; an Add or Insert beyond that is reported
// to the assertion routine and leaves the array unchanged.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "zot-string.h"
#include "zot-trace.h"

template <typename T>
class CTightArray
{
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved by their bytes");

public:
    static constexpr unsigned kMaxSize = 0xFFFF;

    CTightArray() noexcept = default;
    /** size elements (zero-filled), with room for alloc (alloc = size when
     *  size is non-zero and alloc 0). */
    CTightArray(uint16_t size, uint16_t alloc)
    {
        if (size && !alloc)
            alloc = size;
        if (alloc < size)
            alloc = size;
        if (alloc)
            Realloc(alloc);
        m_nSize = size;
    }
    CTightArray(const CTightArray& other) { *this = other; }
    CTightArray& operator=(const CTightArray& other)
    {
        if (this == &other)
            return *this;
        Free();
        if (other.m_nSize) {
            Realloc(other.m_nSize);
            std::memcpy(m_pData, other.m_pData, sizeof(T) * other.m_nSize);
            m_nSize = other.m_nSize;
        }
        return *this;
    }
    ~CTightArray() { Free(); }

    uint16_t GetSize() const noexcept { return m_nSize; }
    uint16_t GetAlloc() const noexcept { return m_nAlloc; }
    bool IsEmpty() const noexcept { return m_nSize == 0; }

    /** Appends value; false (with an assertion report) when full. */
    bool Add(const T& value) { return Insert(m_nSize, value); }

    /** Inserts value before index (0 to size); another index, or a full
     *  array, is reported and inserts nothing. */
    bool Insert(unsigned index, const T& value)
    {
        if (index > m_nSize) {
            ZotAssertFailedLine(__FILE__, __LINE__, int(index), u"nIndex <= m_nSize", 0);
            return false;
        }
        if (m_nSize == kMaxSize) {
            ZotAssertFailedLine(__FILE__, __LINE__, int(m_nSize), u"m_nSize < 0xFFFF", 0);
            return false;
        }
        if (m_nSize == m_nAlloc)
            Grow();
        std::memmove(m_pData + index + 1, m_pData + index, sizeof(T) * (m_nSize - index));
        m_pData[index] = value;
        ++m_nSize;
        return true;
    }

    /** false beyond the end. */
    bool RemoveAt(unsigned index)
    {
        if (index >= m_nSize)
            return false;
        std::memmove(m_pData + index, m_pData + index + 1, sizeof(T) * (m_nSize - index - 1));
        --m_nSize;
        return true;
    }

    void RemoveAll() noexcept { Free(); }

    /** Shrinks the storage to the size when at least two slots are spare. */
    void SetSizeAllocToActual()
    {
        if (m_nAlloc - m_nSize < 2)
            return;
        if (m_nSize == 0) {
            Free();
            return;
        }
        Realloc(m_nSize);
    }

    /** An index at or beyond the size is reported; the result is then a
     *  scratch element that belongs to no array. */
    T& operator[](unsigned index)
    {
        if (index >= m_nSize) {
            ZotAssertFailedLine(__FILE__, __LINE__, int(index), u"nIndex < m_nSize", 0);
            static thread_local T scratch;
            scratch = T();
            return scratch;
        }
        return m_pData[index];
    }
    const T& operator[](unsigned index) const { return const_cast<CTightArray&>(*this)[index]; }

    /**
     * Moves from's elements into to: the storage itself when it has fewer
     * than two spare slots (from is left empty), else a copy into storage of
     * exactly the size.
     */
    static void MoveArrayFromTo(CTightArray& from, CTightArray& to)
    {
        if (&from == &to)
            return;
        if (from.m_nAlloc - from.m_nSize < 2) {
            to.Free();
            to.m_pData = from.m_pData;
            to.m_nSize = from.m_nSize;
            to.m_nAlloc = from.m_nAlloc;
            from.m_pData = nullptr;
            from.m_nSize = from.m_nAlloc = 0;
        } else {
            to = from;
        }
    }

private:
    void Grow()
    {
        // Doubling stops at the largest count a 16-bit field holds.
        const unsigned want = m_nAlloc ? 2u * m_nAlloc : 1u;
        Realloc(want > kMaxSize ? kMaxSize : want);
    }
    void Realloc(unsigned alloc)
    {
        T* data = static_cast<T*>(std::calloc(alloc, sizeof(T)));
        if (!data)
            ZOT::ThrowMemoryException();
        if (m_nSize)
            std::memcpy(data, m_pData, sizeof(T) * m_nSize);
        std::free(m_pData);
        m_pData = data;
        m_nAlloc = uint16_t(alloc);
    }
    void Free() noexcept
    {
        std::free(m_pData);
        m_pData = nullptr;
        m_nSize = m_nAlloc = 0;
    }

    T* m_pData = nullptr;
    uint16_t m_nSize = 0;
    uint16_t m_nAlloc = 0;
};
