#pragma once
// Element traits, node blocks and positions shared by the library's container
// templates (hash map, list, array, red-black tree).
//
// Element traits are classes of static operations chosen by template
// argument: how to copy and move a run of elements, how to hash one and how
// to compare two. A container takes its element parameters as the traits'
// INARGTYPE and hands elements out as OUTARGTYPE.
//
// Moving elements in memory
// -------------------------
// The containers move elements by copying their bytes (no move constructor
// runs), so an element type must not hold a pointer into itself. Whether a
// type survives that is told by ZOT::IsZotRelocatable<T>:
//   - trivially copyable types are relocatable;
//   - the library's strings (CStringW, CStringA, CSmallStringT) and its
//     containers are declared relocatable below;
//   - std::basic_string is declared NOT relocatable: with short texts it
//     points into its own object;
//   - every other type is refused until it declares itself. A type that
//     holds no pointer into itself (nor lets anything else point into it)
//     declares itself in one of two ways:
//
//       // 1. a member declaration (inherited by derived classes: a derived
//       //    class that adds a self-pointer must declare std::false_type)
//       struct CEntry {
//           using ZotRelocatable = std::true_type;
//           CStringW m_sName;
//           int m_nKind;
//       };
//
//       // 2. a specialisation, at global namespace scope (also for class
//       //    templates: template <class T> struct ZOT::IsZotRelocatable<X<T>> ...)
//       ZOT_DECLARE_RELOCATABLE(CEntry);
//
// The array (and anything else that moves elements through
// RelocateElements) checks the trait with a static_assert, so a type that is
// not safe to move fails to compile instead of corrupting memory at run time.
// The list and the map keep every element in a node that never moves, so
// they take any element type.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "zot-base.h"
#include "zot-string.h"

// ---- positions ---------------------------------------------------------------

/** Opaque handle of a container entry: the address of its node; null means
 *  none. Valid until its own entry is removed or the container is emptied. */
struct __POSITION
{
};
typedef __POSITION* POSITION;

namespace ZOT {

// ---- relocation ----------------------------------------------------------------

namespace detail {
template <typename T, typename = void>
struct MemberRelocatable : std::false_type
{
};
template <typename T>
struct MemberRelocatable<T, std::void_t<typename T::ZotRelocatable>>
    : std::bool_constant<T::ZotRelocatable::value>
{
};
} // namespace detail

/** True when a T may be moved by copying its bytes. Specialise it (or give
 *  the type a member `using ZotRelocatable = std::true_type;`) to declare a
 *  type relocatable; see the top of this header. */
template <typename T>
struct IsZotRelocatable
    : std::bool_constant<std::is_trivially_copyable_v<T> || detail::MemberRelocatable<T>::value>
{
};

template <typename T>
inline constexpr bool IsZotRelocatableV = IsZotRelocatable<std::remove_cv_t<T>>::value;

// The library's strings are one pointer to a heap buffer (or to a static empty
// text) and never point into their own object.
template <typename BaseType>
struct IsZotRelocatable<CSimpleStringT<BaseType>> : std::true_type
{
};
template <typename BaseType, class StringTraits>
struct IsZotRelocatable<CStringT<BaseType, StringTraits>> : std::true_type
{
};
template <typename BaseType, typename Unused>
struct IsZotRelocatable<CSmallStringT<BaseType, Unused>> : std::true_type
{
};

// libstdc++'s string keeps short texts inside the object and points at them.
template <typename C, typename Tr, typename A>
struct IsZotRelocatable<std::basic_string<C, Tr, A>> : std::false_type
{
};

// A pair moves safely when both its halves do.
template <typename A, typename B>
struct IsZotRelocatable<std::pair<A, B>> : std::bool_constant<IsZotRelocatableV<A> && IsZotRelocatableV<B>>
{
};

// One pointer (and the default deleter, which is empty).
template <typename T>
struct IsZotRelocatable<std::unique_ptr<T>> : std::true_type
{
};

} // namespace ZOT

/** Declares a non-template type relocatable; use at global namespace scope. */
#define ZOT_DECLARE_RELOCATABLE(Type)                                                                         \
    template <>                                                                                               \
    struct ZOT::IsZotRelocatable<Type> : std::true_type                                                       \
    {                                                                                                         \
    }

namespace ZOT {

// ---- node blocks -------------------------------------------------------------------

/**
 * A heap block of nodes for the node-based containers: a link to the next
 * block, then room for a number of nodes of one size. The header is padded to
 * the strictest fundamental alignment so every node in the block is aligned.
 */
struct alignas(std::max_align_t) CZotPlex
{
    CZotPlex* pNext;

    /** The first node's address, just after the header. */
    void* data() noexcept { return this + 1; }

    /**
     * Allocates one zero-filled block of nodeCount nodes of nodeSize bytes and
     * links it in front of the chain head.
     * @return the block; null when memory is short or the size overflows
     */
    static CZotPlex* Create(CZotPlex*& head, size_t nodeCount, size_t nodeSize) noexcept
    {
        if (nodeSize != 0 && nodeCount > (SIZE_MAX - sizeof(CZotPlex)) / nodeSize)
            return nullptr;
        void* block = std::calloc(1, sizeof(CZotPlex) + nodeCount * nodeSize);
        if (!block)
            return nullptr;
        CZotPlex* plex = static_cast<CZotPlex*>(block);
        plex->pNext = head;
        head = plex;
        return plex;
    }

    /** Frees this block and every block after it in the chain. */
    void FreeDataChain() noexcept
    {
        CZotPlex* plex = this;
        while (plex) {
            CZotPlex* next = plex->pNext;
            std::free(plex);
            plex = next;
        }
    }
};

// ---- character traits for the case-insensitive string traits ---------------------

template <typename XCHAR>
struct CDefaultCharTraits;

template <>
struct CDefaultCharTraits<char16_t>
{
    // Below U+00E0 the library's upper case changes only the ASCII small
    // letters: hashing a key folds every unit, and most keys are ASCII, so
    // those skip the call.
    static char16_t CharToUpper(char16_t c) noexcept
    {
        if (c < 0xE0)
            return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
        return WCharToUpper(c);
    }
    static char16_t CharToLower(char16_t c) noexcept { return WCharToLower(c); }
};

// ASCII only, as the C library does in the "C" locale; the process locale is
// never consulted.
template <>
struct CDefaultCharTraits<char>
{
    static char CharToUpper(char c) noexcept { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
    static char CharToLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
};

// ---- element traits -------------------------------------------------------------------

/** Copying and moving runs of elements. */
template <typename T>
class CElementTraitsBase
{
public:
    using INARGTYPE = const T&;
    using OUTARGTYPE = T&;

    /** Element-wise assignment. */
    static void CopyElements(T* dest, const T* source, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            dest[i] = source[i];
    }

    /** Moves n elements by copying their memory; the ranges may overlap. The
     *  source elements are left as raw memory (no destructor must run on them). */
    static void RelocateElements(T* dest, T* source, size_t n) noexcept
    {
        static_assert(IsZotRelocatableV<T>,
                      "element type is not safe to move in memory; declare it with ZOT::IsZotRelocatable "
                      "(see zot-traits.h) if it holds no pointer into itself");
        if (n)
            std::memmove(static_cast<void*>(dest), static_cast<const void*>(source), n * sizeof(T));
    }
};

/** Integers hash to their value, pointers to their address, both truncated
 *  to 32 bits. Other key types need traits of their own. */
template <typename T>
class CDefaultHashTraits
{
public:
    static uint32_t Hash(const T& element) noexcept
    {
        if constexpr (std::is_integral_v<T>)
            return static_cast<uint32_t>(element);
        else if constexpr (std::is_enum_v<T>)
            return static_cast<uint32_t>(static_cast<std::underlying_type_t<T>>(element));
        else if constexpr (std::is_pointer_v<T>)
            return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(element));
        else
            static_assert(sizeof(T) == 0, "no default hash for this type: give the map key traits of its own");
    }
};

template <typename T>
class CDefaultCompareTraits
{
public:
    static bool CompareElements(const T& a, const T& b) { return a == b; }
    /** Negative, zero or positive, like a three-way comparison. */
    static int CompareElementsOrdered(const T& a, const T& b)
    {
        if (a < b)
            return -1;
        if (b < a)
            return 1;
        return 0;
    }
};

template <typename T>
class CDefaultElementTraits : public CElementTraitsBase<T>, public CDefaultHashTraits<T>, public CDefaultCompareTraits<T>
{
};

/** The default traits of keys and values; specialised for a few types. */
template <typename T>
class CElementTraits : public CDefaultElementTraits<T>
{
};

// ---- string traits ----------------------------------------------------------------------

namespace detail {
template <typename S>
using StringChar = std::remove_cv_t<std::remove_pointer_t<decltype(std::declval<const S&>().GetString())>>;

inline uint32_t HashUnit(char16_t c) noexcept { return c; }
// 8-bit characters count as signed bytes.
inline uint32_t HashUnit(char c) noexcept { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))); }

inline int CompareText(const char16_t* a, const char16_t* b) noexcept { return zot_wcscmp(a, b); }
inline int CompareText(const char* a, const char* b) noexcept { return std::strcmp(a, b); }
inline int CompareTextNoCase(const char16_t* a, const char16_t* b) noexcept { return zot_wcsicmp(a, b); }
inline int CompareTextNoCase(const char* a, const char* b) noexcept
{
    return ChTraitsSingle<char>::StringCompareIgnore(a, b);
}
} // namespace detail

/** Case-sensitive string keys (CStringW, CStringA, CSmallStringT). The hash
 *  and the comparison both stop at the first 0 character. */
template <typename T>
class CStringElementTraits : public CElementTraitsBase<T>
{
public:
    using XCHAR = detail::StringChar<T>;

    /** h = h * 33 + c over the characters, in 32-bit arithmetic. */
    static uint32_t Hash(const T& s) noexcept
    {
        uint32_t h = 0;
        for (const XCHAR* p = s.GetString(); *p; ++p)
            h = h * 33 + detail::HashUnit(*p);
        return h;
    }
    static bool CompareElements(const T& a, const T& b) noexcept
    {
        return detail::CompareText(a.GetString(), b.GetString()) == 0;
    }
    static int CompareElementsOrdered(const T& a, const T& b) noexcept
    {
        return detail::CompareText(a.GetString(), b.GetString());
    }
};

/**
 * Case-insensitive string keys: the hash runs over the upper-case forms, the
 * comparison ignores case. Wide text uses the library's case tables (in
 * which characters with one lower-case form share one upper-case form, so
 * texts that compare equal hash equal); narrow text folds ASCII letters only.
 */
template <typename T, typename CharTraits = CDefaultCharTraits<detail::StringChar<T>>>
class CStringElementTraitsI : public CElementTraitsBase<T>
{
public:
    using XCHAR = detail::StringChar<T>;

    static uint32_t Hash(const T& s) noexcept
    {
        uint32_t h = 0;
        for (const XCHAR* p = s.GetString(); *p; ++p)
            h = h * 33 + detail::HashUnit(CharTraits::CharToUpper(*p));
        return h;
    }
    static bool CompareElements(const T& a, const T& b) noexcept
    {
        return detail::CompareTextNoCase(a.GetString(), b.GetString()) == 0;
    }
    static int CompareElementsOrdered(const T& a, const T& b) noexcept
    {
        return detail::CompareTextNoCase(a.GetString(), b.GetString());
    }
};

// The library's strings are case-sensitive keys by default.
template <typename BaseType, class StringTraits>
class CElementTraits<CStringT<BaseType, StringTraits>> : public CStringElementTraits<CStringT<BaseType, StringTraits>>
{
};

// The library's containers, as elements of other containers: none of them
// holds a pointer into its own object.
template <typename E, class ETraits>
class CZotList;
template <typename E, class ETraits>
class CZotArray;
template <typename K, typename V, class KTraits, class VTraits>
class CZotMap;

template <typename E, class ETraits>
struct IsZotRelocatable<CZotList<E, ETraits>> : std::true_type
{
};
template <typename E, class ETraits>
struct IsZotRelocatable<CZotArray<E, ETraits>> : std::true_type
{
};
template <typename K, typename V, class KTraits, class VTraits>
struct IsZotRelocatable<CZotMap<K, V, KTraits, VTraits>> : std::true_type
{
};

} // namespace ZOT

// ---- owning pointers of the user-interface toolkit -----------------------------------

template <typename T>
class CPtr;

/**
 * Elements that are the toolkit's owning CPtr pointers: copying an element
 * hands its object over, destroying an element deletes its object.
 */
template <typename T>
class CPtrElementTraits : public ZOT::CElementTraitsBase<CPtr<T>>
{
public:
    using INARGTYPE = CPtr<T>&;
    using OUTARGTYPE = T*&;
};
