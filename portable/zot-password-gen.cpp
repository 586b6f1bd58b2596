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
            // Without the kernel's generator there is no secret to make;
            // a number made up here would be a guessable password.
            ZotAssertFailedLine(__FILE__, __LINE__, errno, u"getrandom", 0);
            return kNoRandom;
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
    const unsigned index = GetRndInt(unsigned(count));
    return index == kNoRandom ? char16_t(0) : set.GetString()[index];
}

void CZotPasswordGen::SetCharSequenceType(int nType)
{
    if (!(nType > 0 && nType < 64))
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"nType>0 && nType<64", nType);
    m_nCharSequenceType = nType;
}

bool CZotPasswordGen::AddRndSymbol(char16_t* buffer, int& remaining, int flag, const CStringW& set, int length)
{
    if (remaining <= 0 || !LookStatus(flag) || set.IsEmpty() || length <= 0)
        return true;
    unsigned position;
    do {
        position = GetRndInt(unsigned(length));
        if (position == kNoRandom)
            return false;
    } while (buffer[position] != 0);
    const char16_t c = GetRndCharFromString(set);
    if (c == 0)
        return false;
    buffer[position] = c;
    --remaining;
    return true;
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
    CStringW password;
    ZotTermErr err;
    CStringW errText;
    GetRndString(length, minDigits, password, err, errText);
    return password;
}

bool CZotPasswordGen::GetRndString(int length, int minDigits, CStringW& password, ZotTermErr& err,
                                   CStringW& errText)
{
    password.Empty();
    if (!(m_nCharSequenceType > 0 && m_nCharSequenceType < 64))
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_nCharSequenceType>0 && m_nCharSequenceType<64",
                            m_nCharSequenceType);
    if (length > kMaxLength)
        length = kMaxLength;
    const CStringW all = CombinedSet();
    if (length <= 0 || all.IsEmpty())
        return true;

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
    bool ok = true;
    for (int i = 0; ok && i < minDigits; ++i)
        ok = AddRndSymbol(buffer.data(), remaining, kDigits, digits, length);
    if (ok && !m_SymbArray.IsEmpty())
        ok = AddRndSymbol(buffer.data(), remaining, kSpecial, m_SymbArray, length);
    ok = ok && AddRndSymbol(buffer.data(), remaining, kUpper, upper, length);
    ok = ok && AddRndSymbol(buffer.data(), remaining, kLower, lower, length);
    if (ok && minDigits == 0)
        ok = AddRndSymbol(buffer.data(), remaining, kDigits, digits, length);
    for (int i = 0; ok && i < length; ++i)
        if (buffer[std::size_t(i)] == 0)
            ok = (buffer[std::size_t(i)] = GetRndCharFromString(all)) != 0;
    if (!ok) {
        err = ZotErrGeneral;
        errText = u"The system's random number generator failed; no password was made";
        return false;
    }
    password = CStringW(buffer.data(), length);
    return true;
}
