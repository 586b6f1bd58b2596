#pragma once
// Stand-ins for two types of the user-interface toolkit that the element
// traits name: its size (ZotSize) and its owning pointer (CPtr). Each holds
// only what the traits read. When the toolkit arrives it replaces its
// stand-in here with the real type (and moves the traits specialisation
// beside it). Nothing in the library proper includes this header.

#include <cstdint>

#include "zot-traits.h"

// ---- ZotSize --------------------------------------------------------------------

class ZotSize
{
public:
    ZotSize() noexcept = default;
    ZotSize(int width, int height) noexcept : m_nWidth(width), m_nHeight(height) {}
    int Width() const noexcept { return m_nWidth; }
    int Height() const noexcept { return m_nHeight; }
    bool operator==(const ZotSize& other) const noexcept
    {
        return m_nWidth == other.m_nWidth && m_nHeight == other.m_nHeight;
    }

private:
    int m_nWidth = 0;
    int m_nHeight = 0;
};

/** Sizes hash as width XOR height. */
template <>
class ZOT::CElementTraits<ZotSize> : public ZOT::CElementTraitsBase<ZotSize>
{
public:
    static uint32_t Hash(const ZotSize& s) noexcept
    {
        return static_cast<uint32_t>(s.Width()) ^ static_cast<uint32_t>(s.Height());
    }
    static bool CompareElements(const ZotSize& a, const ZotSize& b) noexcept { return a == b; }
};

// ---- CPtr -------------------------------------------------------------------------

/** Sole owner of one object; copying hands the object over, destruction
 *  deletes it (through its virtual destructor). */
template <typename T>
class CPtr
{
public:
    CPtr() noexcept = default;
    explicit CPtr(T* p) noexcept : m_p(p) {}
    CPtr(CPtr& other) noexcept : m_p(other.Detach()) {}
    CPtr& operator=(CPtr& other) noexcept
    {
        if (this != &other) {
            delete m_p;
            m_p = other.Detach();
        }
        return *this;
    }
    ~CPtr() { delete m_p; }

    T* Detach() noexcept
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    T* operator->() const noexcept { return m_p; }
    operator T*() const noexcept { return m_p; }

private:
    T* m_p = nullptr;
};

template <typename T>
struct ZOT::IsZotRelocatable<CPtr<T>> : std::true_type
{
};
