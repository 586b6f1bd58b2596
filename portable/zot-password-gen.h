#pragma once
// Random passwords from chosen character classes: the minimum number of
// digits first, then one character of each chosen class while room
// remains, the rest from all chosen classes together. Every pick is
// uniform and comes from the kernel's generator; nothing is seeded.

#include <cstddef>

#include "zot-error.h"
#include "zot-string.h"

class CZotPasswordGen
{
public:
    /** Class flags. */
    enum : int
    {
        kUpper = 1,
        kLower = 2,
        kDigits = 4,
        kSpecial = 8,
        kHex = 16,
        kNoLookAlikes = 32,
    };
    /** The longest password made; longer requests are cut to it. */
    static constexpr int kMaxLength = 512;

    /** Fills a buffer with random bytes; false when no byte could be had. */
    using RandomBytes = bool (*)(void* buffer, std::size_t size);

    CZotPasswordGen() = default;

    /**
     * A password of length characters (0 or less: empty; over 512: 512)
     * with at least minDigits digits (clamped into 0..length) when the
     * digit class is on. Empty when the classes give no character at all,
     * and when the random source fails.
     */
    CStringW GetRndString(int length, int minDigits);
    /**
     * The same into password.
     * @return false when the random source failed (err and errText say so;
     *         password is then empty): no password is made of fewer draws.
     */
    bool GetRndString(int length, int minDigits, CStringW& password, ZotTermErr& err, CStringW& errText);

    /** Whether every bit of flag is set. */
    bool LookStatus(int flag) const { return (m_nCharSequenceType & flag) == flag; }

    /**
     * Puts one random character of set at a random free position of
     * buffer, when remaining > 0 and the flag is on; remaining drops by one.
     * @return false when the random source failed (the buffer is then
     *         left as it was).
     */
    bool AddRndSymbol(char16_t* buffer, int& remaining, int flag, const CStringW& set, int length);

    /** One character of the set, uniformly; 0 for an empty set and when
     *  the random source fails. */
    char16_t GetRndCharFromString(const CStringW& set);

    /** What GetRndInt gives when the random source fails: no number of any range. */
    static constexpr unsigned kNoRandom = ~0u;

    /**
     * A uniform number in 0 .. n - 1 (0 when n < 2). Values of the last,
     * incomplete run of n in the 32-bit range are drawn again, so that no
     * number is more likely than another. kNoRandom when the random source
     * fails.
     */
    static unsigned GetRndInt(unsigned n);

    /** The combined set the free positions are filled from (empty: nothing can be made). */
    CStringW CombinedSet() const;

    int GetCharSequenceType() const { return m_nCharSequenceType; }
    /** Sets the class flags (checked to lie in 1..63). */
    void SetCharSequenceType(int nType);
    const CStringW& GetSymbols() const { return m_SymbArray; }
    void SetSymbols(const CStringW& symbols) { m_SymbArray = symbols; }

    /** Installs the random source (null: the kernel's); returns the one before (tests). */
    static RandomBytes SetRandomSource(RandomBytes source);

    CStringW m_SymbArray;
    int m_nCharSequenceType = kUpper | kLower | kDigits;
};
