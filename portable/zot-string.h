#pragma once
// The system's one string type: a copy-on-write string that is exactly one
// pointer to its characters, with a small reference-counted header in front
// of them. Copies share the buffer; a buffer is forked only when a string
// that shares it is about to be written. Every empty string points at one
// static empty buffer. CStringW holds UTF-16 code units, CStringA bytes.
//
// Elements of the library's containers are moved by copying their memory, so
// a string must never hold a pointer to itself: it holds only the pointer to
// its characters.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <type_traits>

#include "zot-base.h"
#include "zot-format.h"
#include "zot-trace.h"

namespace ZOT {

/** Raises the out-of-memory exception (reason "ThrowMemoryException()"). */
[[noreturn]] void ThrowMemoryException();
/** Raises the invalid-argument exception (reason "ThrowInvalidArgException()"). */
[[noreturn]] void ThrowInvalidArgException();

// ---- buffer header and manager ---------------------------------------------

struct CStringData
{
    int32_t nDataLength;  // characters in use, terminator not counted
    int32_t nAllocLength; // capacity in characters, terminator not counted
    int32_t nRefs;        // 1 private, >= 2 shared, -1 locked

    void* data() noexcept { return reinterpret_cast<char*>(this) + sizeof(CStringData); }
    const void* data() const noexcept { return reinterpret_cast<const char*>(this) + sizeof(CStringData); }

    void AddRef() noexcept { __atomic_add_fetch(&nRefs, 1, __ATOMIC_RELAXED); }
    void Release() noexcept;
    bool IsShared() const noexcept { return __atomic_load_n(&nRefs, __ATOMIC_ACQUIRE) > 1; }
    bool IsLocked() const noexcept { return __atomic_load_n(&nRefs, __ATOMIC_RELAXED) < 0; }
    void Lock() noexcept { __atomic_store_n(&nRefs, -1, __ATOMIC_RELAXED); }
};
static_assert(sizeof(CStringData) == 12, "the characters follow a 12-byte header");

/** The static empty buffer shared by every empty string of both widths. Its
 *  two initial references are held by strEmpty and strEmptyA. */
struct CNilStringData
{
    CStringData hdr;
    union {
        char16_t wide[2];
        char narrow[4];
    };
};
extern constinit CNilStringData g_StaticNilStringData;

class CZotStringMgr
{
public:
    /** A block for n characters of size cs, capacity rounded up to what an
     *  8-byte multiple holds; null when memory is short or n is out of range. */
    static CStringData* Allocate(int n, int cs) noexcept;
    static CStringData* Reallocate(CStringData* data, int n, int cs) noexcept;
    static void Free(CStringData* data) noexcept;
    /** The static empty buffer with one more reference. */
    static CStringData* GetNilString() noexcept;
};

inline void CStringData::Release() noexcept
{
    if (__atomic_sub_fetch(&nRefs, 1, __ATOMIC_ACQ_REL) <= 0)
        CZotStringMgr::Free(this);
}

// ---- character traits ------------------------------------------------------

namespace detail {
template <typename T>
inline int TextLength(const T* s) noexcept
{
    int n = 0;
    while (s[n])
        ++n;
    return n;
}
} // namespace detail

template <typename BaseType>
struct ChTraitsSingle;

template <>
struct ChTraitsSingle<char16_t>
{
    using XCHAR = char16_t;
    using YCHAR = char;

    static int SafeStringLen(const char16_t* s) noexcept { return s ? detail::TextLength(s) : 0; }
    static int SafeStringLen(const char* s) noexcept { return s ? int(std::strlen(s)) : 0; }
    static int GetBaseTypeLength(const char16_t* s) noexcept { return SafeStringLen(s); }
    static int GetBaseTypeLength(const char* s) noexcept { return SafeStringLen(s); }
    static int GetBaseTypeLength(const char16_t*, int n) noexcept { return n; }
    static int GetBaseTypeLength(const char*, int n) noexcept { return n; }
    static void ConvertToBaseType(char16_t* dest, int destSize, const char16_t* src, int n = -1) noexcept;
    /** Latin-1 widening: byte b becomes unit b. */
    static void ConvertToBaseType(char16_t* dest, int destSize, const char* src, int n = -1) noexcept;
    static const char16_t* CharNext(const char16_t* p) noexcept { return p + 1; }
    static void FloodCharacters(char16_t c, int n, char16_t* dest) noexcept
    {
        for (int i = 0; i < n; ++i)
            dest[i] = c;
    }

    static int StringCompare(const char16_t* a, const char16_t* b) noexcept { return zot_wcscmp(a, b); }
    static int StringWordCompare(const char16_t* a, const char16_t* b) noexcept { return zot_wcscmp(a, b); }
    static int StringCompareIgnore(const char16_t* a, const char16_t* b) noexcept { return zot_wcsicmp(a, b); }
    static int StringWordCompareIgnore(const char16_t* a, const char16_t* b) noexcept { return zot_wcsicmp(a, b); }
    static int StringCollateIgnore(const char16_t* a, const char16_t* b) noexcept { return zot_wcsicmp(a, b); }
    static const char16_t* StringFindString(const char16_t* s, const char16_t* part) noexcept { return zot_wcsstr(s, part); }
    static const char16_t* StringFindChar(const char16_t* s, char16_t c) noexcept { return zot_wcschr(s, c); }
    static const char16_t* StringFindCharRev(const char16_t* s, char16_t c) noexcept { return zot_wcsrchr(s, c); }
    static const char16_t* StringScanSet(const char16_t* s, const char16_t* set) noexcept { return zot_wcspbrk(s, set); }
    static int StringSpanIncluding(const char16_t* s, const char16_t* set) noexcept { return int(zot_wcsspn(s, set)); }
    static int StringSpanExcluding(const char16_t* s, const char16_t* set) noexcept { return int(zot_wcscspn(s, set)); }
    static void StringUppercase(char16_t* s, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            s[i] = WCharToUpper(s[i]);
    }
    static void StringLowercase(char16_t* s, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            s[i] = WCharToLower(s[i]);
    }
    static bool IsSpace(char16_t c) noexcept { return IsWCharSpace(c); }

    static int GetFormattedLength(const char16_t* pattern, va_list args) noexcept
    {
        return ZotGetFormattedLengthWV(pattern, args);
    }
    /** The formatter's count when it is >= 0 and below size, otherwise -1. */
    static int Format(char16_t* buffer, int size, const char16_t* pattern, va_list args) noexcept
    {
        int n = ZotFormatStringWV(buffer, size, pattern, args, nullptr);
        return (n >= 0 && n < size) ? n : -1;
    }
    /** Format, but -1 also when anything was cut to the buffer. */
    static int FormatShort(char16_t* buffer, int size, const char16_t* pattern, va_list args) noexcept
    {
        const char16_t* cut = nullptr;
        int n = ZotFormatStringWV(buffer, size, pattern, args, &cut);
        return (n >= 0 && n < size && !cut) ? n : -1;
    }
};

template <>
struct ChTraitsSingle<char>
{
    using XCHAR = char;
    using YCHAR = char16_t;

    static int SafeStringLen(const char* s) noexcept { return s ? int(std::strlen(s)) : 0; }
    static int SafeStringLen(const char16_t* s) noexcept { return s ? detail::TextLength(s) : 0; }
    static int GetBaseTypeLength(const char* s) noexcept { return SafeStringLen(s); }
    static int GetBaseTypeLength(const char16_t* s) noexcept { return SafeStringLen(s); }
    static int GetBaseTypeLength(const char*, int n) noexcept { return n; }
    static int GetBaseTypeLength(const char16_t*, int n) noexcept { return n; }
    static void ConvertToBaseType(char* dest, int destSize, const char* src, int n = -1) noexcept;
    /** Narrowing: units below 256 keep their value, others become '?'. */
    static void ConvertToBaseType(char* dest, int destSize, const char16_t* src, int n = -1) noexcept;
    static const char* CharNext(const char* p) noexcept { return p + 1; }
    static void FloodCharacters(char c, int n, char* dest) noexcept
    {
        if (n > 0)
            std::memset(dest, static_cast<unsigned char>(c), size_t(n));
    }

    static int StringCompare(const char* a, const char* b) noexcept { return std::strcmp(a, b); }
    static int StringWordCompare(const char* a, const char* b) noexcept { return std::strcmp(a, b); }
    static int StringCompareIgnore(const char* a, const char* b) noexcept;
    static int StringWordCompareIgnore(const char* a, const char* b) noexcept { return StringCompareIgnore(a, b); }
    static int StringCollateIgnore(const char* a, const char* b) noexcept { return StringCompareIgnore(a, b); }
    static const char* StringFindString(const char* s, const char* part) noexcept { return std::strstr(s, part); }
    static const char* StringFindChar(const char* s, char c) noexcept { return std::strchr(s, c); }
    static const char* StringFindCharRev(const char* s, char c) noexcept
    {
        return c ? std::strrchr(s, c) : nullptr;
    }
    static const char* StringScanSet(const char* s, const char* set) noexcept { return std::strpbrk(s, set); }
    static int StringSpanIncluding(const char* s, const char* set) noexcept { return int(std::strspn(s, set)); }
    static int StringSpanExcluding(const char* s, const char* set) noexcept { return int(std::strcspn(s, set)); }
    // ASCII only, as the C locale does; the process locale is never consulted.
    static void StringUppercase(char* s, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            if (s[i] >= 'a' && s[i] <= 'z')
                s[i] = char(s[i] - 32);
    }
    static void StringLowercase(char* s, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            if (s[i] >= 'A' && s[i] <= 'Z')
                s[i] = char(s[i] + 32);
    }
    /** Only bytes 9 to 13 and 32 are white space: the byte is taken as a
     *  signed value, so bytes 80 to FF never are. */
    static bool IsSpace(char c) noexcept
    {
        return IsWCharSpace(static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(c))));
    }

    static int GetFormattedLength(const char* pattern, va_list args) noexcept
    {
        return ZotGetFormattedLengthAV(pattern, args);
    }
    static int Format(char* buffer, int size, const char* pattern, va_list args) noexcept
    {
        int n = ZotFormatStringAV(buffer, size, pattern, args, nullptr);
        return (n >= 0 && n < size) ? n : -1;
    }
    /** Format, but -1 also when anything was cut to the buffer. */
    static int FormatShort(char* buffer, int size, const char* pattern, va_list args) noexcept
    {
        const char* cut = nullptr;
        int n = ZotFormatStringAV(buffer, size, pattern, args, &cut);
        return (n >= 0 && n < size && !cut) ? n : -1;
    }
};

/** Names a character type and its traits; no members of its own. */
template <typename BaseType, typename ChTraits>
struct ZotStrTrait
{
    using XCHAR = BaseType;
    using Traits = ChTraits;
};

// ---- buffer layer ------------------------------------------------------------

struct CNilStringTag
{
};

template <typename BaseType>
class CSimpleStringT
{
public:
    using XCHAR = BaseType;
    using PXSTR = BaseType*;
    using PCXSTR = const BaseType*;
    using Traits = ChTraitsSingle<BaseType>;

    CSimpleStringT() noexcept { Attach(CZotStringMgr::GetNilString()); }
    CSimpleStringT(const CSimpleStringT& src) { Attach(CloneData(src.GetData())); }
    CSimpleStringT(CSimpleStringT&& src) noexcept : m_pszData(src.m_pszData)
    {
        src.Attach(CZotStringMgr::GetNilString());
    }
    CSimpleStringT(PCXSTR text) : CSimpleStringT() { SetString(text, Traits::SafeStringLen(text)); }
    CSimpleStringT(PCXSTR text, int n) : CSimpleStringT() { SetString(text, n); }
    /** The global empty strings: they hold the static buffer's initial references. */
    constexpr explicit CSimpleStringT(CNilStringTag) noexcept : m_pszData(NilChars()) {}
    ~CSimpleStringT() { GetData()->Release(); }

    CSimpleStringT& operator=(const CSimpleStringT& src)
    {
        CStringData* srcData = src.GetData();
        CStringData* oldData = GetData();
        if (srcData == oldData)
            return *this;
        if (oldData->IsLocked()) {
            SetString(src.GetString(), src.GetLength());
        } else {
            CStringData* newData = CloneData(srcData);
            oldData->Release();
            Attach(newData);
        }
        return *this;
    }
    CSimpleStringT& operator=(CSimpleStringT&& src) noexcept
    {
        if (this != &src && !GetData()->IsLocked() && !src.GetData()->IsLocked()) {
            GetData()->Release();
            m_pszData = src.m_pszData;
            src.Attach(CZotStringMgr::GetNilString());
            return *this;
        }
        return *this = static_cast<const CSimpleStringT&>(src);
    }
    CSimpleStringT& operator=(PCXSTR text)
    {
        SetString(text);
        return *this;
    }

    // -- access
    operator PCXSTR() const noexcept { return m_pszData; }
    PCXSTR GetString() const noexcept { return m_pszData; }
    PCXSTR GetRawString() const noexcept { return m_pszData; }
    PCXSTR GetStringWithTrailingZero() const noexcept { return m_pszData; }
    int GetLength() const noexcept { return GetData()->nDataLength; }
    int GetAllocLength() const noexcept { return GetData()->nAllocLength; }
    bool IsEmpty() const noexcept { return GetLength() == 0; }

    /** Character at i for 0 <= i <= length (length gives the terminator). */
    XCHAR GetAt(int i) const
    {
        if (i < 0 || i > GetLength())
            ThrowInvalidArgException();
        return m_pszData[i];
    }
    XCHAR operator[](int i) const { return GetAt(i); }
    void SetAt(int i, XCHAR c)
    {
        if (i < 0 || i >= GetLength())
            ThrowInvalidArgException();
        int len = GetLength();
        PXSTR buffer = GetBuffer();
        buffer[i] = c;
        ReleaseBufferSetLength(len);
    }

    void Empty() noexcept
    {
        CStringData* data = GetData();
        if (data->nDataLength == 0 && data == &g_StaticNilStringData.hdr)
            return;
        if (data->IsLocked()) {
            SetLength(0);
        } else {
            data->Release();
            Attach(CZotStringMgr::GetNilString());
        }
    }
    /** Cuts the string to n characters, 0 <= n <= length (a longer n would
     *  expose characters that were never written). */
    void Truncate(int n)
    {
        if (n < 0 || n > GetLength())
            ThrowInvalidArgException();
        PrepareWrite(n);
        SetLength(n);
    }

    // -- direct buffer access
    PXSTR GetBuffer()
    {
        CStringData* data = GetData();
        if (data->IsShared())
            Fork(data->nDataLength);
        return m_pszData;
    }
    PXSTR GetBuffer(int n) { return PrepareWrite(n); }
    PXSTR GetBufferSetLength(int n)
    {
        PXSTR buffer = GetBuffer(n);
        SetLength(n);
        return buffer;
    }
    void Preallocate(int n) { PrepareWrite(n); }
    /** Sets the length; -1 measures up to the first 0 character (at most the capacity). */
    void ReleaseBuffer(int n = -1)
    {
        if (n == -1) {
            int cap = GetData()->nAllocLength;
            n = 0;
            while (n < cap && m_pszData[n] != 0)
                ++n;
        }
        SetLength(n);
    }
    void ReleaseBufferSetLength(int n) { SetLength(n); }
    void SetLength(int n)
    {
        CStringData* data = GetData();
        if (n < 0 || n > data->nAllocLength)
            ThrowInvalidArgException();
        data->nDataLength = n;
        m_pszData[n] = 0;
    }
    /** Marks the buffer as owned by this string for good: copies of the
     *  string get their own copy. There is no unlock. */
    PXSTR LockBuffer()
        requires std::is_same_v<BaseType, char16_t>
    {
        CStringData* data = GetData();
        if (data->IsShared() || data->nAllocLength == 0)
            Fork(data->nDataLength);
        GetData()->Lock();
        return m_pszData;
    }

    // -- setting and appending
    void SetString(PCXSTR text) { SetString(text, Traits::SafeStringLen(text)); }
    void SetString(PCXSTR text, int n)
    {
        if (n == 0) {
            Empty();
            return;
        }
        if (!text || n < 0)
            ThrowInvalidArgException();
        const int oldLength = GetLength();
        const ptrdiff_t offset = text - m_pszData;
        const bool inside = offset >= 0 && offset <= oldLength;
        PXSTR buffer = GetBuffer(n);
        if (inside)
            std::memmove(buffer, buffer + offset, size_t(n) * sizeof(XCHAR));
        else
            std::memcpy(buffer, text, size_t(n) * sizeof(XCHAR));
        SetLength(n);
    }

    void Append(PCXSTR text, int n)
    {
        if (n <= 0)
            return;
        if (!text)
            ThrowInvalidArgException();
        int oldLength = GetLength();
        if (oldLength < 0)
            oldLength = 0;
        if (n > INT32_MAX - oldLength - 1)
            ThrowMemoryException();
        const ptrdiff_t offset = text - m_pszData;
        const bool inside = offset >= 0 && offset <= oldLength;
        PXSTR buffer = PrepareWrite(oldLength + n);
        if (inside)
            std::memmove(buffer + oldLength, buffer + offset, size_t(n) * sizeof(XCHAR));
        else
            std::memcpy(buffer + oldLength, text, size_t(n) * sizeof(XCHAR));
        SetLength(oldLength + n);
    }
    void Append(PCXSTR text) { Append(text, Traits::SafeStringLen(text)); }
    void Append(const CSimpleStringT& s) { Append(s.GetString(), s.GetLength()); }
    void AppendChar(XCHAR c)
    {
        // Most appends land in a private buffer that has room: written in
        // place, with no call that may grow or fork the buffer.
        CStringData* data = GetData();
        const int used = data->nDataLength;
        if (used < data->nAllocLength && !data->IsShared()) {
            m_pszData[used] = c;
            m_pszData[used + 1] = 0;
            data->nDataLength = used + 1;
            return;
        }
        AppendCharGrowing(c);
    }
    CSimpleStringT& operator+=(const CSimpleStringT& s)
    {
        Append(s);
        return *this;
    }
    CSimpleStringT& operator+=(PCXSTR text)
    {
        Append(text);
        return *this;
    }
    CSimpleStringT& operator+=(XCHAR c)
    {
        AppendChar(c);
        return *this;
    }

    static void Concatenate(CSimpleStringT& result, PCXSTR a, int na, PCXSTR b, int nb)
    {
        if (na < 0 || nb < 0 || na > INT32_MAX - 1 - nb)
            ThrowMemoryException();
        PXSTR buffer = result.GetBuffer(na + nb);
        if (na)
            std::memcpy(buffer, a, size_t(na) * sizeof(XCHAR));
        if (nb)
            std::memcpy(buffer + na, b, size_t(nb) * sizeof(XCHAR));
        result.SetLength(na + nb);
    }

    /** The header of the current buffer. */
    CStringData* GetData() const noexcept
    {
        return reinterpret_cast<CStringData*>(const_cast<char*>(reinterpret_cast<const char*>(m_pszData))) - 1;
    }

protected:
    /** Makes the buffer private and at least n characters large. */
    PXSTR PrepareWrite(int n)
    {
        if (n < 0)
            ThrowInvalidArgException();
        CStringData* data = GetData();
        if (data->IsShared() || data->nAllocLength < n)
            PrepareWrite2(n);
        return m_pszData;
    }

private:
    // Grows (or forks) the buffer first.
    void AppendCharGrowing(XCHAR c)
    {
        int len = GetLength();
        if (len >= INT32_MAX - 1)
            ThrowMemoryException();
        PXSTR buffer = GetBuffer(len + 1);
        buffer[len] = c;
        SetLength(len + 1);
    }

    static constexpr PXSTR NilChars() noexcept
    {
        if constexpr (std::is_same_v<BaseType, char16_t>)
            return &g_StaticNilStringData.wide[0];
        else
            return &g_StaticNilStringData.narrow[0];
    }

    void Attach(CStringData* data) noexcept { m_pszData = static_cast<PXSTR>(data->data()); }

    void PrepareWrite2(int n)
    {
        CStringData* data = GetData();
        if (n < data->nDataLength)
            n = data->nDataLength;
        if (data->IsShared()) {
            Fork(n);
            return;
        }
        if (data->nAllocLength >= n)
            return;
        const int c = data->nAllocLength;
        int grown = c <= 1024 ? 2 * c : (c > INT32_MAX - 1024 ? INT32_MAX : c + 1024);
        if (grown < n)
            grown = n;
        Reallocate(grown);
    }

    void Fork(int n)
    {
        CStringData* oldData = GetData();
        const int oldLength = oldData->nDataLength;
        CStringData* newData = CZotStringMgr::Allocate(n, int(sizeof(XCHAR)));
        if (!newData)
            ThrowMemoryException();
        const int copy = oldLength < n ? oldLength : n;
        PXSTR chars = static_cast<PXSTR>(newData->data());
        if (copy)
            std::memcpy(chars, m_pszData, size_t(copy) * sizeof(XCHAR));
        newData->nDataLength = oldLength;
        chars[oldLength] = 0;
        chars[n] = 0;
        oldData->Release();
        Attach(newData);
    }

    void Reallocate(int n)
    {
        CStringData* oldData = GetData();
        if (oldData->nAllocLength >= n || n <= 0)
            ThrowMemoryException();
        CStringData* newData = CZotStringMgr::Reallocate(oldData, n, int(sizeof(XCHAR)));
        if (!newData)
            ThrowMemoryException();
        Attach(newData);
        m_pszData[n] = 0;
    }

    static CStringData* CloneData(CStringData* data)
    {
        if (!data->IsLocked()) {
            data->AddRef();
            return data;
        }
        CStringData* copy = CZotStringMgr::Allocate(data->nDataLength, int(sizeof(XCHAR)));
        if (!copy)
            ThrowMemoryException();
        copy->nDataLength = data->nDataLength;
        std::memcpy(copy->data(), data->data(), size_t(data->nDataLength + 1) * sizeof(XCHAR));
        return copy;
    }

    PXSTR m_pszData;
};

// ---- the string ---------------------------------------------------------------

template <typename BaseType, class StringTraits>
class CStringT : public CSimpleStringT<BaseType>
{
    using Base = CSimpleStringT<BaseType>;
    static constexpr bool kWide = std::is_same_v<BaseType, char16_t>;

public:
    using XCHAR = BaseType;
    using PXSTR = BaseType*;
    using PCXSTR = const BaseType*;
    using YCHAR = std::conditional_t<kWide, char, char16_t>;
    using PCYSTR = const YCHAR*;
    using Traits = typename StringTraits::Traits;

    CStringT() noexcept = default;
    CStringT(const CStringT& src) = default;
    CStringT(CStringT&& src) noexcept = default;
    constexpr explicit CStringT(CNilStringTag tag) noexcept : Base(tag) {}
    CStringT(const Base& src) : Base(src) {}
    CStringT(PCXSTR text) : Base(text) {}
    CStringT(PCXSTR text, int n) : Base(text, n) {}
    /** Converting from the other width: 8-bit text widens as Latin-1,
     *  UTF-16 text narrows with '?' for units above 255. */
    CStringT(PCYSTR text) { SetOther(text, Traits::GetBaseTypeLength(text)); }
    CStringT(PCYSTR text, int n)
    {
        if (n > 0 && !text)
            ThrowInvalidArgException();
        if (n > 0)
            SetOther(text, n);
    }
    CStringT(const unsigned char* text)
        requires kWide
    {
        const char* t = reinterpret_cast<const char*>(text);
        SetOther(t, Traits::GetBaseTypeLength(t));
    }
    CStringT(XCHAR c, int n)
    {
        if (n > 0) {
            PXSTR buffer = this->GetBuffer(n);
            Traits::FloodCharacters(c, n, buffer);
            this->SetLength(n);
        }
    }
    CStringT(char c, int n)
        requires kWide
        : CStringT(static_cast<char16_t>(static_cast<unsigned char>(c)), n)
    {
    }

    CStringT& operator=(const CStringT& src)
    {
        Base::operator=(src);
        return *this;
    }
    CStringT& operator=(CStringT&& src) noexcept
    {
        Base::operator=(static_cast<Base&&>(src));
        return *this;
    }
    CStringT& operator=(PCXSTR text)
    {
        Base::operator=(text);
        return *this;
    }
    CStringT& operator=(PCYSTR text)
    {
        int n = Traits::GetBaseTypeLength(text);
        if (n <= 0)
            this->Empty();
        else
            SetOther(text, n);
        return *this;
    }
    CStringT& operator=(XCHAR c)
    {
        if (c == 0)
            this->Empty();
        else
            this->SetString(&c, 1);
        return *this;
    }

    CStringT& operator+=(const Base& s)
    {
        this->Append(s);
        return *this;
    }
    CStringT& operator+=(PCXSTR text)
    {
        this->Append(text);
        return *this;
    }
    CStringT& operator+=(XCHAR c)
    {
        this->AppendChar(c);
        return *this;
    }
    CStringT& operator+=(PCYSTR text)
    {
        CStringT converted(text);
        this->Append(converted);
        return *this;
    }
    /** W: the byte widened to the unit of the same value; A: the unit's low 8 bits. */
    CStringT& operator+=(YCHAR c)
    {
        if constexpr (kWide)
            this->AppendChar(static_cast<char16_t>(static_cast<unsigned char>(c)));
        else
            this->AppendChar(static_cast<char>(c & 0xFF));
        return *this;
    }
    CStringT& operator+=(unsigned char c)
        requires kWide
    {
        this->AppendChar(static_cast<char16_t>(c));
        return *this;
    }

    // -- comparison
    int Compare(PCXSTR text) const { return Traits::StringCompare(this->GetString(), NonNull(text)); }
    int CompareNoCase(PCXSTR text) const { return Traits::StringCompareIgnore(this->GetString(), NonNull(text)); }
    int WordCompareNoCase(PCXSTR text) const
        requires kWide
    {
        return Traits::StringWordCompareIgnore(this->GetString(), NonNull(text));
    }
    bool IsEqualNoCase(PCXSTR text) const
        requires kWide
    {
        return CompareNoCase(text) == 0;
    }

    // -- search (all on the terminated text)
    int Find(PCXSTR text, int start = 0) const
    {
        if (!text || start < 0 || start > this->GetLength())
            return -1;
        PCXSTR found = Traits::StringFindString(this->GetString() + start, text);
        return found ? int(found - this->GetString()) : -1;
    }
    int Find(XCHAR c, int start = 0) const
    {
        if (start < 0 || start >= this->GetLength())
            return -1;
        PCXSTR found = Traits::StringFindChar(this->GetString() + start, c);
        return found ? int(found - this->GetString()) : -1;
    }
    int ReverseFind(XCHAR c) const
    {
        PCXSTR found = Traits::StringFindCharRev(this->GetString(), c);
        return found ? int(found - this->GetString()) : -1;
    }
    int FindOneOf(PCXSTR set, int start = 0) const
    {
        if (!set || start < 0 || start > this->GetLength())
            return -1;
        PCXSTR found = Traits::StringScanSet(this->GetString() + start, set);
        return found ? int(found - this->GetString()) : -1;
    }
    CStringT SpanIncluding(PCXSTR set) const
        requires kWide
    {
        if (!set)
            ThrowInvalidArgException();
        return Left(Traits::StringSpanIncluding(this->GetString(), set));
    }
    /**
     * The next token at or after position, skipping leading delimiters.
     * position moves past the token and its delimiter; it becomes -1 (and the
     * result empty) when no token is left.
     */
    CStringT Tokenize(PCXSTR delimiters, int& position) const;

    // -- extraction
    CStringT Mid(int first, int count) const
    {
        if (first < 0)
            first = 0;
        if (count < 0)
            count = 0;
        const int len = this->GetLength();
        if (first > len)
            return CStringT();
        if (count > len - first)
            count = len - first;
        if (first == 0 && count == len)
            return *this;
        return CStringT(this->GetString() + first, count);
    }
    CStringT Mid(int first) const { return Mid(first, this->GetLength() - (first < 0 ? 0 : first)); }
    CStringT Left(int count) const
    {
        if (count < 0)
            count = 0;
        if (count >= this->GetLength())
            return *this;
        return CStringT(this->GetString(), count);
    }
    CStringT Right(int count) const
    {
        if (count < 0)
            count = 0;
        const int len = this->GetLength();
        if (count >= len)
            return *this;
        return CStringT(this->GetString() + len - count, count);
    }

    // -- modification
    int Insert(int index, PCXSTR text)
        requires std::is_same_v<BaseType, char16_t>;
    int Insert(int index, XCHAR c)
        requires kWide
    {
        XCHAR text[2] = {c, 0};
        if (c == 0)
            return this->GetLength();
        return Insert(index, text);
    }
    int Delete(int index, int count = 1);
    int Replace(PCXSTR oldText, PCXSTR newText);
    int Replace(XCHAR oldChar, XCHAR newChar);
    int Remove(XCHAR c)
        requires std::is_same_v<BaseType, char16_t>;

    CStringT& Trim() { return TrimRight().TrimLeft(); }
    CStringT& TrimLeft() { return TrimLeftIf([](XCHAR c) { return Traits::IsSpace(c); }); }
    CStringT& TrimRight() { return TrimRightIf([](XCHAR c) { return Traits::IsSpace(c); }); }
    CStringT& TrimLeft(XCHAR t) { return TrimLeftIf([t](XCHAR c) { return c == t; }); }
    CStringT& TrimRight(XCHAR t) { return TrimRightIf([t](XCHAR c) { return c == t; }); }
    CStringT& Trim(XCHAR t)
        requires(!kWide)
    {
        TrimRight(t);
        return TrimLeft(t);
    }
    CStringT& TrimLeft(PCXSTR set)
        requires kWide
    {
        if (!set || !*set)
            return *this;
        return TrimLeftIf([set](XCHAR c) { return c != 0 && Traits::StringFindChar(set, c) != nullptr; });
    }
    CStringT& TrimRight(PCXSTR set)
        requires kWide
    {
        if (!set || !*set)
            return *this;
        return TrimRightIf([set](XCHAR c) { return c != 0 && Traits::StringFindChar(set, c) != nullptr; });
    }

    CStringT& MakeUpper()
    {
        int len = this->GetLength();
        if (len) {
            PXSTR buffer = this->GetBuffer();
            Traits::StringUppercase(buffer, len);
            this->ReleaseBufferSetLength(len);
        }
        return *this;
    }
    CStringT& MakeLower()
    {
        int len = this->GetLength();
        if (len) {
            PXSTR buffer = this->GetBuffer();
            Traits::StringLowercase(buffer, len);
            this->ReleaseBufferSetLength(len);
        }
        return *this;
    }

    // -- formatting (the formatter's rules); an empty or rejected result
    //    leaves the string empty, AppendFormat then appends nothing
    void Format(PCXSTR pattern, ...)
    {
        va_list args;
        va_start(args, pattern);
        FormatV(pattern, args);
        va_end(args);
    }
    void FormatV(PCXSTR pattern, va_list args);
    void AppendFormat(PCXSTR pattern, ...)
    {
        va_list args;
        va_start(args, pattern);
        AppendFormatV(pattern, args);
        va_end(args);
    }
    void AppendFormatV(PCXSTR pattern, va_list args);

private:
    static constexpr int kShortFormat = 256;
    /** The whole result when it fits the stack buffer; false for anything
     *  else (too long, rejected, a number cut), which the caller measures. */
    static bool FormatShort(PCXSTR pattern, va_list args, XCHAR (&buffer)[kShortFormat], int& produced);
    static PCXSTR NonNull(PCXSTR text) noexcept
    {
        static const XCHAR empty[1] = {0};
        return text ? text : empty;
    }

    void SetOther(PCYSTR text, int n)
    {
        if (n <= 0) {
            this->Empty();
            return;
        }
        PXSTR buffer = this->GetBuffer(n);
        Traits::ConvertToBaseType(buffer, n, text, n);
        this->SetLength(n);
    }

    /** True when text points into this string's own characters. */
    bool IsInside(PCXSTR text) const noexcept
    {
        std::less_equal<PCXSTR> le;
        return le(this->GetString(), text) && le(text, this->GetString() + this->GetLength());
    }

    template <typename Pred>
    CStringT& TrimRightIf(Pred trimmable)
    {
        PCXSTR s = this->GetString();
        const int len = this->GetLength();
        int runStart = -1;
        int i = 0;
        for (; i < len && s[i] != 0; ++i) {
            if (trimmable(s[i])) {
                if (runStart < 0)
                    runStart = i;
            } else {
                runStart = -1;
            }
        }
        if (runStart >= 0)
            this->Truncate(runStart);
        return *this;
    }

    template <typename Pred>
    CStringT& TrimLeftIf(Pred trimmable)
    {
        PCXSTR s = this->GetString();
        const int len = this->GetLength();
        int skip = 0;
        while (skip < len && trimmable(s[skip]))
            ++skip;
        if (skip > 0) {
            PXSTR buffer = this->GetBuffer();
            std::memmove(buffer, buffer + skip, size_t(len - skip + 1) * sizeof(XCHAR));
            this->ReleaseBufferSetLength(len - skip);
        }
        return *this;
    }
};

// ---- member bodies ------------------------------------------------------------

template <typename BaseType, class StringTraits>
CStringT<BaseType, StringTraits> CStringT<BaseType, StringTraits>::Tokenize(PCXSTR delimiters, int& position) const
{
    if (position < 0)
        ThrowInvalidArgException();
    const int len = this->GetLength();
    if (delimiters && *delimiters) {
        if (position < len) {
            PCXSTR s = this->GetString();
            int from = position + Traits::StringSpanIncluding(s + position, delimiters);
            if (from < len) {
                int count = Traits::StringSpanExcluding(s + from, delimiters);
                position = from + count + 1;
                return Mid(from, count);
            }
        }
    } else if (position < len) {
        // Without delimiters the rest is the one token; moving the position
        // to the end lets a caller's loop see -1 on its next call.
        int from = position;
        position = len;
        return Mid(from);
    }
    position = -1;
    return CStringT();
}

template <typename BaseType, class StringTraits>
int CStringT<BaseType, StringTraits>::Insert(int index, PCXSTR text)
    requires std::is_same_v<BaseType, char16_t>
{
    const int len = this->GetLength();
    if (index < 0)
        index = 0;
    if (index > len)
        index = len;
    const int n = Traits::SafeStringLen(text);
    if (n == 0)
        return len;
    if (n > INT32_MAX - 1 - len)
        ThrowMemoryException();
    // The text may lie inside this string's buffer, which the write may move.
    CStringT copy;
    if (IsInside(text)) {
        copy = CStringT(text, n);
        text = copy.GetString();
    }
    PXSTR buffer = this->GetBuffer(len + n);
    std::memmove(buffer + index + n, buffer + index, size_t(len - index + 1) * sizeof(XCHAR));
    std::memcpy(buffer + index, text, size_t(n) * sizeof(XCHAR));
    this->ReleaseBufferSetLength(len + n);
    return len + n;
}

template <typename BaseType, class StringTraits>
int CStringT<BaseType, StringTraits>::Delete(int index, int count)
{
    const int len = this->GetLength();
    if (index < 0)
        index = 0;
    if (count < 0)
        count = 0;
    if (index > len)
        return len;
    if (count > len - index)
        count = len - index;
    if (count > 0) {
        PXSTR buffer = this->GetBuffer();
        std::memmove(buffer + index, buffer + index + count, size_t(len - index - count + 1) * sizeof(XCHAR));
        this->ReleaseBufferSetLength(len - count);
    }
    return this->GetLength();
}

template <typename BaseType, class StringTraits>
int CStringT<BaseType, StringTraits>::Replace(PCXSTR oldText, PCXSTR newText)
{
    const int oldLen = Traits::SafeStringLen(oldText);
    if (oldLen == 0)
        return 0;
    const int newLen = Traits::SafeStringLen(newText);
    const int len = this->GetLength();

    // Pass 1: count the occurrences, also in the segments after embedded 0
    // characters, so the buffer grows at most once.
    int count = 0;
    {
        PCXSTR start = this->GetString();
        PCXSTR end = start + len;
        while (start < end) {
            PCXSTR found;
            while ((found = Traits::StringFindString(start, oldText)) != nullptr) {
                ++count;
                start = found + oldLen;
            }
            start += Traits::SafeStringLen(start) + 1;
        }
    }
    if (count == 0)
        return 0;

    const long long total = (long long)len + (long long)(newLen - oldLen) * count;
    if (total > INT32_MAX - 1)
        ThrowMemoryException();
    const int newTotal = int(total);

    // The search and replacement texts may lie inside this string's buffer,
    // which pass 2 rewrites.
    CStringT oldCopy, newCopy;
    if (IsInside(oldText)) {
        oldCopy = CStringT(oldText, oldLen);
        oldText = oldCopy.GetString();
    }
    if (newText && IsInside(newText)) {
        newCopy = CStringT(newText, newLen);
        newText = newCopy.GetString();
    }

    // Pass 2: rewrite in place. The current length is tracked as the text
    // grows or shrinks, so the walk never strays past the live text.
    PXSTR buffer = this->GetBuffer(len > newTotal ? len : newTotal);
    int current = len;
    PXSTR p = buffer;
    while (p < buffer + current) {
        PXSTR found;
        while ((found = const_cast<PXSTR>(Traits::StringFindString(p, oldText))) != nullptr) {
            const int tail = current - int(found - buffer) - oldLen;
            std::memmove(found + newLen, found + oldLen, size_t(tail + 1) * sizeof(XCHAR));
            if (newLen)
                std::memcpy(found, newText, size_t(newLen) * sizeof(XCHAR));
            current += newLen - oldLen;
            p = found + newLen;
        }
        p += Traits::SafeStringLen(p) + 1;
    }
    ZOTASSERT(current == newTotal);
    this->ReleaseBufferSetLength(newTotal);
    return count;
}

template <typename BaseType, class StringTraits>
int CStringT<BaseType, StringTraits>::Replace(XCHAR oldChar, XCHAR newChar)
{
    if (oldChar == newChar)
        return 0;
    const int len = this->GetLength();
    int count = 0;
    PXSTR buffer = nullptr;
    for (int i = 0; i < len; ++i) {
        if (this->GetString()[i] == oldChar) {
            if (!buffer)
                buffer = this->GetBuffer();
            buffer[i] = newChar;
            ++count;
        }
    }
    if (buffer)
        this->ReleaseBufferSetLength(len);
    return count;
}

template <typename BaseType, class StringTraits>
int CStringT<BaseType, StringTraits>::Remove(XCHAR c)
    requires std::is_same_v<BaseType, char16_t>
{
    const int len = this->GetLength();
    PXSTR buffer = this->GetBuffer();
    int out = 0;
    for (int i = 0; i < len; ++i)
        if (buffer[i] != c)
            buffer[out++] = buffer[i];
    this->ReleaseBufferSetLength(out);
    return len - out;
}

// Most results are short: they are formatted once into a buffer on the
// stack and copied in. Longer ones, rejected patterns and numbers cut short
// are measured first and formatted into the string itself, as before.
template <typename BaseType, class StringTraits>
bool CStringT<BaseType, StringTraits>::FormatShort(PCXSTR pattern, va_list args, XCHAR (&buffer)[kShortFormat],
                                                   int& produced)
{
    va_list shortArgs;
    va_copy(shortArgs, args);
    produced = Traits::FormatShort(buffer, kShortFormat, pattern, shortArgs);
    va_end(shortArgs);
    return produced >= 0;
}

template <typename BaseType, class StringTraits>
void CStringT<BaseType, StringTraits>::FormatV(PCXSTR pattern, va_list args)
{
    if (!pattern)
        ThrowInvalidArgException();
    XCHAR shortText[kShortFormat];
    int shortLength = 0;
    if (FormatShort(pattern, args, shortText, shortLength)) {
        this->SetString(shortText, shortLength);
        return;
    }
    va_list measureArgs;
    va_copy(measureArgs, args);
    const int measured = Traits::GetFormattedLength(pattern, measureArgs);
    va_end(measureArgs);
    if (measured < 1 || measured >= INT32_MAX - 1) {
        // An empty result is an empty string, and so is a pattern the
        // formatter rejects: the old text must not pass for the new one.
        this->Empty();
        return;
    }
    PXSTR buffer = this->GetBuffer(measured);
    va_list formatArgs;
    va_copy(formatArgs, args);
    const int produced = Traits::Format(buffer, measured + 1, pattern, formatArgs);
    va_end(formatArgs);
    this->ReleaseBufferSetLength(produced < 0 ? 0 : produced);
}

template <typename BaseType, class StringTraits>
void CStringT<BaseType, StringTraits>::AppendFormatV(PCXSTR pattern, va_list args)
{
    if (!pattern)
        ThrowInvalidArgException();
    XCHAR shortText[kShortFormat];
    int shortLength = 0;
    if (FormatShort(pattern, args, shortText, shortLength)) {
        this->Append(shortText, shortLength);
        return;
    }
    va_list measureArgs;
    va_copy(measureArgs, args);
    const int measured = Traits::GetFormattedLength(pattern, measureArgs);
    va_end(measureArgs);
    if (measured < 1)
        return;
    const int oldLength = this->GetLength();
    if (measured > INT32_MAX - 1 - oldLength)
        ThrowMemoryException();
    PXSTR buffer = this->GetBuffer(oldLength + measured);
    va_list formatArgs;
    va_copy(formatArgs, args);
    const int produced = Traits::Format(buffer + oldLength, measured + 1, pattern, formatArgs);
    va_end(formatArgs);
    this->ReleaseBufferSetLength(oldLength + (produced < 0 ? 0 : produced));
}

// ---- the two widths -----------------------------------------------------------

using CStringW = CStringT<char16_t, ZotStrTrait<char16_t, ChTraitsSingle<char16_t>>>;
using CStringA = CStringT<char, ZotStrTrait<char, ChTraitsSingle<char>>>;

// ---- free operators -------------------------------------------------------------

namespace detail {
template <typename S>
S Concat(const typename S::XCHAR* a, int na, const typename S::XCHAR* b, int nb)
{
    S result;
    S::Concatenate(result, a, na, b, nb);
    return result;
}
inline bool EqualWidened(const char16_t* w, int wlen, const char* a)
{
    // Compares a UTF-16 string with 8-bit text widened as Latin-1.
    int i = 0;
    for (; i < wlen; ++i) {
        if (a[i] == 0 || w[i] != static_cast<char16_t>(static_cast<unsigned char>(a[i])))
            return false;
    }
    return a[i] == 0;
}
} // namespace detail

inline CStringW operator+(const CStringW& a, const CStringW& b)
{
    return detail::Concat<CStringW>(a, a.GetLength(), b, b.GetLength());
}
inline CStringW operator+(const CStringW& a, const char16_t* b)
{
    return detail::Concat<CStringW>(a, a.GetLength(), b, ChTraitsSingle<char16_t>::SafeStringLen(b));
}
inline CStringW operator+(const char16_t* a, const CStringW& b)
{
    return detail::Concat<CStringW>(a, ChTraitsSingle<char16_t>::SafeStringLen(a), b, b.GetLength());
}
inline CStringW operator+(const CStringW& a, char16_t c)
{
    return detail::Concat<CStringW>(a, a.GetLength(), &c, 1);
}
inline CStringW operator+(char16_t c, const CStringW& b)
{
    return detail::Concat<CStringW>(&c, 1, b, b.GetLength());
}
inline CStringW operator+(const CStringW& a, char c)
{
    char16_t w = static_cast<unsigned char>(c);
    return detail::Concat<CStringW>(a, a.GetLength(), &w, 1);
}
inline CStringW operator+(char c, const CStringW& b)
{
    char16_t w = static_cast<unsigned char>(c);
    return detail::Concat<CStringW>(&w, 1, b, b.GetLength());
}
inline CStringA operator+(const CStringA& a, const CStringA& b)
{
    return detail::Concat<CStringA>(a, a.GetLength(), b, b.GetLength());
}
inline CStringA operator+(const CStringA& a, const char* b)
{
    return detail::Concat<CStringA>(a, a.GetLength(), b, ChTraitsSingle<char>::SafeStringLen(b));
}
inline CStringA operator+(const char* a, const CStringA& b)
{
    return detail::Concat<CStringA>(a, ChTraitsSingle<char>::SafeStringLen(a), b, b.GetLength());
}

// Case-sensitive equality; != follows from these.
inline bool operator==(const CStringW& a, const CStringW& b)
{
    return a.GetLength() == b.GetLength() && a.Compare(b) == 0;
}
inline bool operator==(const CStringW& a, const char16_t* b) { return a.Compare(b) == 0; }
inline bool operator==(const char16_t* a, const CStringW& b) { return b.Compare(a) == 0; }
inline bool operator==(const CStringW& a, const char* b)
{
    return detail::EqualWidened(a, a.GetLength(), b ? b : "");
}
inline bool operator==(const char* a, const CStringW& b) { return b == a; }
inline bool operator==(const CStringA& a, const CStringA& b)
{
    return a.GetLength() == b.GetLength() && a.Compare(b) == 0;
}
inline bool operator==(const CStringA& a, const char* b) { return a.Compare(b) == 0; }
inline bool operator==(const char* a, const CStringA& b) { return b.Compare(a) == 0; }
inline bool operator==(const CStringA& a, const char16_t* b) { return a == CStringA(b); }

// Case-sensitive order, the one Compare gives (a text before its own
// extensions). Without these, ordered containers keyed by a string compared
// the addresses its conversion to a character pointer yields, so a lookup
// with an equal text held elsewhere found nothing.
inline bool operator<(const CStringW& a, const CStringW& b)
{
    const int c = a.Compare(b);
    return c < 0 || (c == 0 && a.GetLength() < b.GetLength());
}
inline bool operator<(const CStringA& a, const CStringA& b)
{
    const int c = a.Compare(b);
    return c < 0 || (c == 0 && a.GetLength() < b.GetLength());
}

// ---- compact string for large in-memory tables --------------------------------

/** One pointer to a private heap copy of a UTF-16 text, or to a shared static
 *  empty text; no sharing, no reference count. */
template <typename BaseType, typename Unused = char>
class CSmallStringT
{
public:
    CSmallStringT() noexcept : m_psz(EmptyText()) {}
    explicit CSmallStringT(const BaseType* text) : m_psz(EmptyText()) { InitString(text); }
    CSmallStringT(const CSmallStringT& other) : m_psz(EmptyText()) { InitString(other.m_psz); }
    CSmallStringT& operator=(const CSmallStringT& other)
    {
        if (this != &other)
            SetString(other.m_psz);
        return *this;
    }
    ~CSmallStringT() { FreeText(); }

    void InitString(const BaseType* text)
    {
        if (!text || !*text) {
            m_psz = EmptyText();
            return;
        }
        size_t n = size_t(detail::TextLength(text)) + 1;
        BaseType* copy = static_cast<BaseType*>(std::malloc(n * sizeof(BaseType)));
        if (!copy)
            ThrowMemoryException();
        std::memcpy(copy, text, n * sizeof(BaseType));
        m_psz = copy;
    }
    void SetString(const BaseType* text)
    {
        // The new text is copied before the old one is freed: it may be the old one.
        CSmallStringT fresh(text);
        FreeText();
        m_psz = fresh.m_psz;
        fresh.m_psz = EmptyText();
    }
    operator const BaseType*() const noexcept { return m_psz; }
    const BaseType* GetString() const noexcept { return m_psz; }

private:
    static BaseType* EmptyText() noexcept
    {
        static BaseType empty[1] = {0};
        return empty;
    }
    void FreeText() noexcept
    {
        if (m_psz != EmptyText())
            std::free(m_psz);
        m_psz = EmptyText();
    }
    BaseType* m_psz;
};

// ---- scratch buffer -------------------------------------------------------------

/** A scratch buffer with N elements of inline storage, on the heap beyond.
 *  Reallocating does not keep the old contents. */
template <typename T, int N = 10>
class CTempBuffer
{
public:
    CTempBuffer() noexcept : m_p(m_inline), m_capacity(size_t(N)) {}
    explicit CTempBuffer(size_t n) : m_p(m_inline), m_capacity(size_t(N)) { AllocateBuffer(n); }
    CTempBuffer(const CTempBuffer&) = delete;
    CTempBuffer& operator=(const CTempBuffer&) = delete;
    ~CTempBuffer() { FreeBuffer(); }

    T* Allocate(size_t nElements)
    {
        ZOTASSERT(nElements < (SIZE_MAX / sizeof(T)));
        if (m_capacity < nElements) {
            FreeBuffer();
            AllocateBuffer(nElements);
        }
        ZOTASSERT(m_p!=NULL);
        return m_p;
    }
    /** The inline array when n fits it, else heap storage of n elements. A
     *  heap block that cannot be had raises the out-of-memory exception
     *  rather than leaving a null buffer for the caller to write through. */
    T* AllocateBuffer(size_t n)
    {
        if (n >= SIZE_MAX / sizeof(T))
            ThrowMemoryException();
        if (n <= size_t(N)) {
            m_p = m_inline;
        } else {
            T* heap = static_cast<T*>(std::malloc(n * sizeof(T)));
            if (!heap)
                ThrowMemoryException();
            m_p = heap;
        }
        m_capacity = n;
        return m_p;
    }
    void FreeBuffer() noexcept
    {
        if (m_p != m_inline)
            std::free(m_p);
        m_p = m_inline;
        m_capacity = size_t(N);
    }
    operator T*() const noexcept
    {
        ZOTASSERT(m_p != NULL);
        return m_p;
    }

private:
    T* m_p;
    size_t m_capacity;
    T m_inline[N];
};

} // namespace ZOT

using ZOT::CStringA;
using ZOT::CStringW;

/** The global empty strings, to pass where a constant empty string is wanted.
 *  They live from load to exit and are never destroyed, so strings made in
 *  other objects' destructors at exit still find the static buffer held. */
extern const CStringW& strEmpty;
extern const CStringA& strEmptyA;
