#include "zot-string.h"

#include <cstddef>
#include <cstdlib>
#include <strings.h>

#include "exceptions/PlatformExceptions.h"

namespace ZOT {

static_assert(offsetof(CNilStringData, wide) == sizeof(CStringData), "empty text follows the header");

// Two references from the start: strEmpty and strEmptyA point here without
// taking one of their own.
constinit CNilStringData g_StaticNilStringData = {{0, 0, 2}, {{0, 0}}};

void ThrowMemoryException()
{
    platform::RaiseMallocException("ThrowMemoryException()");
}

void ThrowInvalidArgException()
{
    platform::RaiseInvalidArgumentException("ThrowInvalidArgException()");
}

namespace {

// Block size for n characters of size cs: header, text and terminator,
// rounded up to 8 bytes; 0 when n is outside what an int capacity can hold.
size_t BlockSize(int n, int cs)
{
    if (n < 0 || cs <= 0)
        return 0;
    const size_t bytes = size_t(cs) * (size_t(n) + 1) + sizeof(CStringData);
    const size_t rounded = (bytes + 7) & ~size_t(7);
    if ((rounded - sizeof(CStringData)) / size_t(cs) - 1 > size_t(INT32_MAX))
        return 0;
    return rounded;
}

} // namespace

CStringData* CZotStringMgr::Allocate(int n, int cs) noexcept
{
    const size_t size = BlockSize(n, cs);
    if (size == 0)
        return nullptr;
    auto* data = static_cast<CStringData*>(std::malloc(size));
    if (!data)
        return nullptr;
    data->nRefs = 1;
    data->nDataLength = 0;
    data->nAllocLength = int((size - sizeof(CStringData)) / size_t(cs) - 1);
    return data;
}

CStringData* CZotStringMgr::Reallocate(CStringData* data, int n, int cs) noexcept
{
    const size_t size = BlockSize(n, cs);
    if (size == 0 || data == &g_StaticNilStringData.hdr)
        return nullptr;
    auto* grown = static_cast<CStringData*>(std::realloc(data, size));
    if (!grown)
        return nullptr;
    grown->nAllocLength = int((size - sizeof(CStringData)) / size_t(cs) - 1);
    return grown;
}

void CZotStringMgr::Free(CStringData* data) noexcept
{
    if (data == &g_StaticNilStringData.hdr) {
        // Only an unbalanced release can get here; the static buffer is never freed.
        ZOTASSERT(data != &g_StaticNilStringData.hdr);
        return;
    }
    std::free(data);
}

CStringData* CZotStringMgr::GetNilString() noexcept
{
    CStringData* pData = &g_StaticNilStringData.hdr;
    ZOTASSERT(pData->nDataLength==0);
    ZOTASSERT(pData->nAllocLength==0);
    // Other threads change the count while this reads it.
    if (!(__atomic_load_n(&pData->nRefs, __ATOMIC_RELAXED) >= 1))
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pData->nRefs>=1", 0);
    pData->AddRef();
    return pData;
}

namespace {

// Copies n units (or up to the first 0 unit when n < 0, terminating dest
// when room is left), at most destSize, mapping each through convert.
template <typename Dest, typename Src, typename Convert>
void ConvertUnits(Dest* dest, int destSize, const Src* src, int n, Convert convert) noexcept
{
    if (!src || destSize <= 0)
        return;
    if (n < 0) {
        int i = 0;
        for (; i < destSize && src[i] != 0; ++i)
            dest[i] = convert(src[i]);
        if (i < destSize)
            dest[i] = 0;
        return;
    }
    if (n > destSize)
        n = destSize;
    for (int i = 0; i < n; ++i)
        dest[i] = convert(src[i]);
}

char16_t Same16(char16_t u) { return u; }
char Same8(char c) { return c; }
char16_t Widen(char c) { return static_cast<unsigned char>(c); }
char Narrow(char16_t u) { return u < 256 ? static_cast<char>(u) : '?'; }

} // namespace

void ChTraitsSingle<char16_t>::ConvertToBaseType(char16_t* dest, int destSize, const char16_t* src, int n) noexcept
{
    ConvertUnits(dest, destSize, src, n, Same16);
}

void ChTraitsSingle<char16_t>::ConvertToBaseType(char16_t* dest, int destSize, const char* src, int n) noexcept
{
    ConvertUnits(dest, destSize, src, n, Widen);
}

void ChTraitsSingle<char>::ConvertToBaseType(char* dest, int destSize, const char* src, int n) noexcept
{
    ConvertUnits(dest, destSize, src, n, Same8);
}

void ChTraitsSingle<char>::ConvertToBaseType(char* dest, int destSize, const char16_t* src, int n) noexcept
{
    ConvertUnits(dest, destSize, src, n, Narrow);
}

int ChTraitsSingle<char>::StringCompareIgnore(const char* a, const char* b) noexcept
{
    // ASCII case only, whatever locale the process runs in.
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb || ca == 0)
            return int(ca) - int(cb);
    }
}

} // namespace ZOT

namespace {

// Storage whose destructor does not run: the two strings keep the static
// buffer's initial references for the whole life of the process.
template <typename S>
union NeverDestroyed {
    S value;
    constexpr NeverDestroyed() : value(ZOT::CNilStringTag{}) {}
    ~NeverDestroyed() {}
};

constinit NeverDestroyed<CStringW> s_strEmpty;
constinit NeverDestroyed<CStringA> s_strEmptyA;

} // namespace

const CStringW& strEmpty = s_strEmpty.value;
const CStringA& strEmptyA = s_strEmptyA.value;
