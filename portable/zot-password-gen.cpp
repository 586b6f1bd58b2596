#include "zot-password-gen.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "zot-trace.h"

namespace {

bool KernelRandomBytes(void* buffer, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t r = getrandom(bytes + got, size - got, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += std::size_t(r);
    }
    return true;
}

CZotPasswordGen::RandomBytes g_randomBytes = &KernelRandomBytes;

const char16_t kUpperSet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char16_t kUpperPlain[] = u"ABCDEFGHJKLMNPQRSTUVWXYZ";
const char16_t kLowerSet[] = u"abcdefghijklmnopqrstuvwxyz";
const char16_t kLowerPlain[] = u"abcdefghijkmnopqrstuvwxyz";
const char16_t kDigitSet[] = u"0123456789";
const char16_t kDigitPlain[] = u"23456789";
const char16_t kHexSet[] = u"0123456789ABCDEF";
const char16_t kHexPlain[] = u"23456789ABCDEF";

} // namespace

CZotPasswordGen::RandomBytes CZotPasswordGen::SetRandomSource(RandomBytes source)
{
    RandomBytes before = g_randomBytes;
    g_randomBytes = source != nullptr ? source : &KernelRandomBytes;
    return before == &KernelRandomBytes ? nullptr : before;
}

unsigned CZotPasswordGen::GetRndInt(unsigned n)
{
    if (n < 2)
        return 0;
    // The largest multiple of n that fits 2^32: values at or above it
    // would make the first (2^32 mod n) numbers more likely.
    const uint64_t limit = (uint64_t(1) << 32) - ((uint64_t(1) << 32) % n);
    for (;;) {
        uint32_t value = 0;
        if (!g_randomBytes(&value, sizeof value)) {
            // Without the kernel's generator there is no secret to make.
            ZotAssertFailedLine(__FILE__, __LINE__, errno, u"getrandom", 0);
            return 0;
        }
        if (value < limit)
            return unsigned(value % n);
    }
}

char16_t CZotPasswordGen::GetRndCharFromString(const CStringW& set)
{
    const int count = set.GetLength();
    if (count <= 0)
        return 0;
    return set.GetString()[GetRndInt(unsigned(count))];
}

void CZotPasswordGen::SetCharSequenceType(int nType)
{
    if (!(nType > 0 && nType < 64))
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"nType>0 && nType<64", nType);
    m_nCharSequenceType = nType;
}

void CZotPasswordGen::AddRndSymbol(char16_t* buffer, int& remaining, int flag, const CStringW& set, int length)
{
    if (remaining <= 0 || !LookStatus(flag) || set.IsEmpty() || length <= 0)
        return;
    unsigned position = GetRndInt(unsigned(length));
    while (buffer[position] != 0)
        position = GetRndInt(unsigned(length));
    buffer[position] = GetRndCharFromString(set);
    --remaining;
}

CStringW CZotPasswordGen::CombinedSet() const
{
    const bool plain = LookStatus(kNoLookAlikes);
    if (LookStatus(kHex))
        return CStringW(plain ? kHexPlain : kHexSet);
    CStringW set;
    if (LookStatus(kUpper))
        set += plain ? kUpperPlain : kUpperSet;
    if (LookStatus(kLower))
        set += plain ? kLowerPlain : kLowerSet;
    if (LookStatus(kDigits))
        set += plain ? kDigitPlain : kDigitSet;
    if (LookStatus(kSpecial))
        set += m_SymbArray;
    return set;
}

CStringW CZotPasswordGen::GetRndString(int length, int minDigits)
{
    if (!(m_nCharSequenceType > 0 && m_nCharSequenceType < 64))
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_nCharSequenceType>0 && m_nCharSequenceType<64",
                            m_nCharSequenceType);
    if (length > kMaxLength)
        length = kMaxLength;
    const CStringW all = CombinedSet();
    if (length <= 0 || all.IsEmpty())
        return CStringW();

    const bool plain = LookStatus(kNoLookAlikes);
    const CStringW upper(plain ? kUpperPlain : kUpperSet);
    const CStringW lower(plain ? kLowerPlain : kLowerSet);
    const CStringW digits(plain ? kDigitPlain : kDigitSet);

    // Zero marks a free position; no character of any set is zero.
    std::vector<char16_t> buffer(std::size_t(length) + 1, 0);
    int remaining = length;
    if (minDigits < 0)
        minDigits = 0;
    if (minDigits > length)
        minDigits = length;
    for (int i = 0; i < minDigits; ++i)
        AddRndSymbol(buffer.data(), remaining, kDigits, digits, length);
    if (!m_SymbArray.IsEmpty())
        AddRndSymbol(buffer.data(), remaining, kSpecial, m_SymbArray, length);
    AddRndSymbol(buffer.data(), remaining, kUpper, upper, length);
    AddRndSymbol(buffer.data(), remaining, kLower, lower, length);
    if (minDigits == 0)
        AddRndSymbol(buffer.data(), remaining, kDigits, digits, length);
    for (int i = 0; i < length; ++i)
        if (buffer[std::size_t(i)] == 0)
            buffer[std::size_t(i)] = GetRndCharFromString(all);
    return CStringW(buffer.data(), length);
}
