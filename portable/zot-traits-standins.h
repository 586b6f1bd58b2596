#pragma once
// Stand-ins for three types of later subsystems that the element traits name:
// the size of the user-interface toolkit (ZotSize), its owning pointer (CPtr)
// and the data model's item name (CQvObjectName). Each holds only what the
// traits read. When the owning code arrives it replaces its stand-in here
// with the real type (and moves the traits specialisation beside it):
//   - ZotSize and CPtr: the portable user-interface toolkit;
//   - CQvObjectName: the data items of the core data model.
// Nothing in the library proper includes this header.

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

// ---- CQvObjectName -------------------------------------------------------------------

/** An item's name: path, type and mode. */
class CQvObjectName
{
public:
    CStringW m_sPath;
    int32_t m_nType = 0;
    int32_t m_nMode = 0;

    /** Same type and mode, paths equal ignoring case. */
    bool operator==(const CQvObjectName& other) const
    {
        return m_nType == other.m_nType && m_nMode == other.m_nMode && m_sPath.CompareNoCase(other.m_sPath) == 0;
    }
};

ZOT_DECLARE_RELOCATABLE(CQvObjectName);

/** The case-insensitive hash of the path XOR the type XOR the mode. */
template <>
class ZOT::CElementTraits<CQvObjectName> : public ZOT::CElementTraitsBase<CQvObjectName>
{
public:
    static uint32_t Hash(const CQvObjectName& name) noexcept
    {
        return ZOT::CStringElementTraitsI<CStringW>::Hash(name.m_sPath) ^ static_cast<uint32_t>(name.m_nType) ^
               static_cast<uint32_t>(name.m_nMode);
    }
    static bool CompareElements(const CQvObjectName& a, const CQvObjectName& b) { return a == b; }
};
