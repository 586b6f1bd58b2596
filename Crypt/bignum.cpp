/*
 * Does unsigned arithmetic on arrays of 16-bit digits: cell 0 holds the count and the digits
 * follow, least significant first. Numbers enter through bignum_from_bytes, pass through bigdivmod
 * or modpow, and leave through bignum_to_bytes. Both arithmetic functions shift the modulus up
 * until its top bit is set, let internal_mod reduce in wiped scratch buffers that have no count
 * cell, then undo the shift. Returned numbers are heap blocks to be released with freebn.
 */
#include "bignum.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kMaxDigits = 0xffff; // the count is one digit

// Digits of b without leading zero digits.
int Significant(const BignumInt* b)
{
    int n = b[0];
    while (n > 0 && b[n] == 0)
        --n;
    return n;
}

// A digit array that is wiped when it ends: the numbers may be secret.
struct Digits
{
    explicit Digits(size_t n) : v(n, 0) {}
    ~Digits() { explicit_bzero(v.data(), v.size() * sizeof(BignumInt)); }
    Digits(const Digits&) = delete;
    Digits& operator=(const Digits&) = delete;
    BignumInt* data() { return v.data(); }
    BignumInt& operator[](size_t i) { return v[i]; }
    std::vector<BignumInt> v;
};

// The argument must not be zero, or the loop never ends. For 0x0012 it shifts 11 times before bit
// 15 is set.
int LeadingZeros(BignumInt d)
{
    int s = 0;
    while (!(d & 0x8000)) {
        d = static_cast<BignumInt>(d << 1);
        ++s;
    }
    return s;
}

// dst (n + 1 digits) = src (n digits) << s, 0 <= s < 16.
void ShiftLeft(const BignumInt* src, int n, int s, BignumInt* dst)
{
    BignumInt carry = 0;
    for (int i = 0; i < n; ++i) {
        // With s = 4 the digit 0x8001 becomes 0x80010: 0x0010 is stored and 8 carries into the
        // next digit.
        const BignumDblInt v = (BignumDblInt(src[i]) << s) | carry;
        dst[i] = static_cast<BignumInt>(v);
        carry = static_cast<BignumInt>(v >> BIGNUM_INT_BITS);
    }
    dst[n] = carry;
}

// a (n digits) >>= s in place, 0 <= s < 16.
void ShiftRight(BignumInt* a, int n, int s)
{
    if (s == 0)
        return;
    for (int i = 0; i < n; ++i) {
        const BignumInt high = i + 1 < n ? a[i + 1] : 0;
        a[i] = static_cast<BignumInt>((a[i] >> s) | (BignumDblInt(high) << (BIGNUM_INT_BITS - s)));
    }
}

Bignum FromDigits(const BignumInt* digits, int n)
{
    while (n > 0 && digits[n - 1] == 0)
        --n;
    Bignum r = newbn(n);
    if (r)
        std::memcpy(r + 1, digits, n * sizeof(BignumInt));
    return r;
}

} // namespace

// The digits start as zero, which bignum_from_bytes relies on when it ORs bytes in. A length of 0
// is valid and gives the number zero.
Bignum newbn(int len)
{
    if (len < 0 || len > kMaxDigits)
        return nullptr;
    Bignum b = static_cast<Bignum>(std::calloc(len + 1, sizeof(BignumInt)));
    if (b)
        b[0] = static_cast<BignumInt>(len);
    return b;
}

void freebn(Bignum b)
{
    if (!b)
        return;
    explicit_bzero(b, (b[0] + 1) * sizeof(BignumInt));
    std::free(b);
}

Bignum copybn(Bignum b)
{
    if (!b)
        return nullptr;
    Bignum r = newbn(b[0]);
    if (r)
        std::memcpy(r, b, (b[0] + 1) * sizeof(BignumInt));
    return r;
}

Bignum bignum_from_bytes(const unsigned char* data, int nbytes)
{
    if (nbytes < 0 || (nbytes > 0 && !data))
        return nullptr;
    Bignum b = newbn((nbytes + 1) / 2);
    if (!b)
        return nullptr;
    for (int i = 0; i < nbytes; ++i) {
        const int fromLow = nbytes - 1 - i; // byte index counted from the low end
        // The most significant byte comes first: 01 02 03 gives the digits 0x0203 and 0x0001.
        b[1 + fromLow / 2] |= static_cast<BignumInt>(data[i] << (8 * (fromLow % 2)));
    }
    // This cuts off zero digits only, so freebn, which wipes by this count, skips nothing but
    // zeros.
    b[0] = static_cast<BignumInt>(Significant(b));
    return b;
}

// Fills exactly len bytes, most significant first: a short number gets zeros in front, a long one
// loses its high bytes, and null gives all zeros.
void bignum_to_bytes(Bignum b, unsigned char* buffer, int len)
{
    for (int i = 0; i < len; ++i) {
        const int fromLow = len - 1 - i;
        const int digit = fromLow / 2;
        buffer[i] = b && digit < b[0] ? static_cast<unsigned char>(b[1 + digit] >> (8 * (fromLow % 2))) : 0;
    }
}

int bignum_bitcount(Bignum b)
{
    if (!b)
        return 0;
    const int n = Significant(b);
    if (n == 0)
        return 0;
    return n * BIGNUM_INT_BITS - LeadingZeros(b[n]);
}

// c needs alen + blen digits and must not overlap a or b, because it is cleared before they are
// read.
void internal_mul(const BignumInt* a, int alen, const BignumInt* b, int blen, BignumInt* c)
{
    std::memset(c, 0, (alen + blen) * sizeof(BignumInt));
    for (int i = 0; i < alen; ++i) {
        BignumDblInt carry = 0;
        for (int j = 0; j < blen; ++j) {
            // The largest case, 0xffff * 0xffff + 0xffff + 0xffff, is exactly 0xffffffff, so it
            // fits in 32 bits.
            const BignumDblInt t = BignumDblInt(a[i]) * b[j] + c[i + j] + carry;
            c[i + j] = static_cast<BignumInt>(t);
            carry = t >> BIGNUM_INT_BITS;
        }
        // No earlier row has reached this digit, so it is assigned, not added to.
        c[i + blen] = static_cast<BignumInt>(carry);
    }
}

// Leaves the remainder in the low mlen digits of a and clears the rest; quot, if given, receives
// alen - mlen + 1 digits. From two digits up, m must have its top bit set.
void internal_mod(BignumInt* a, int alen, const BignumInt* m, int mlen, BignumInt* quot)
{
    if (alen < mlen || mlen < 1)
        return; // already below m, whose top bit is set
    const int qlen = alen - mlen + 1;
    if (quot)
        std::memset(quot, 0, qlen * sizeof(BignumInt));

    // The general path reads m[mlen - 2], so one digit needs its own loop. r stays below m[0],
    // which keeps each quotient within a digit.
    if (mlen == 1) {
        BignumDblInt r = 0;
        for (int i = alen - 1; i >= 0; --i) {
            const BignumDblInt cur = (r << BIGNUM_INT_BITS) | a[i];
            if (quot)
                quot[i] = static_cast<BignumInt>(cur / m[0]);
            r = cur % m[0];
            a[i] = 0;
        }
        a[0] = static_cast<BignumInt>(r);
        return;
    }

    // Long division digit by digit; the estimate from the top two digits of
    // the window is off by at most two thanks to the normalised divisor and
    // is corrected by the add-back step.
    Digits u(alen + 1);
    std::memcpy(u.data(), a, alen * sizeof(BignumInt));
    const uint64_t vTop = m[mlen - 1], vNext = m[mlen - 2];
    for (int j = alen - mlen; j >= 0; --j) {
        const uint64_t num = (uint64_t(u[j + mlen]) << BIGNUM_INT_BITS) | u[j + mlen - 1];
        uint64_t qhat = num / vTop;
        uint64_t rhat = num % vTop;
        // A third digit refines the guess. Once rhat outgrows 16 bits, the right side exceeds any
        // possible product and the test cannot hold again.
        while (qhat > 0xffff || qhat * vNext > ((rhat << BIGNUM_INT_BITS) | u[j + mlen - 2])) {
            --qhat;
            rhat += vTop;
            if (rhat > 0xffff)
                break;
        }
        int64_t k = 0;
        for (int i = 0; i < mlen; ++i) {
            const uint64_t p = qhat * m[i];
            const int64_t t = int64_t(u[i + j]) - k - int64_t(p & 0xffff);
            u[i + j] = static_cast<BignumInt>(t);
            // A negative t shifts down to a negative number, so subtracting it adds the borrow: 0
            // - 1 stores 0xffff and raises k by one.
            k = int64_t(p >> BIGNUM_INT_BITS) - (t >> BIGNUM_INT_BITS);
        }
        const int64_t t = int64_t(u[j + mlen]) - k;
        u[j + mlen] = static_cast<BignumInt>(t);
        // A negative top means qhat was one too large. Adding m back once repairs the window, and
        // the final carry cancels the borrow.
        if (t < 0) {
            --qhat;
            uint64_t carry = 0;
            for (int i = 0; i < mlen; ++i) {
                const uint64_t s = uint64_t(u[i + j]) + m[i] + carry;
                u[i + j] = static_cast<BignumInt>(s);
                carry = s >> BIGNUM_INT_BITS;
            }
            u[j + mlen] = static_cast<BignumInt>(u[j + mlen] + carry);
        }
        if (quot)
            quot[j] = static_cast<BignumInt>(qhat);
    }
    for (int i = 0; i < alen; ++i)
        a[i] = i < mlen ? u[i] : 0;
}

bool bigdivmod(Bignum p, Bignum mod, Bignum* result, Bignum* quotient)
{
    if (!p || !mod || !result)
        return false;
    const int mlen = Significant(mod);
    if (mlen == 0)
        return false;
    // Shifting both numbers keeps the quotient and scales the remainder. For 35 by 10, s is 12:
    // 0x23000 over 0xA000 gives 3 with 0x5000 left, and 0x5000 >> 12 is 5.
    const int s = LeadingZeros(mod[mlen]);
    Digits mn(mlen + 1);
    ShiftLeft(mod + 1, mlen, s, mn.data());

    const int plen = Significant(p);
    // The shift can push p into one more digit; at least mlen digits keep the quotient length
    // positive.
    const int alen = plen + 1 > mlen ? plen + 1 : mlen;
    Digits work(alen + 1);
    ShiftLeft(p + 1, plen, s, work.data());
    Digits q(alen + 1);
    internal_mod(work.data(), alen, mn.data(), mlen, q.data());
    ShiftRight(work.data(), mlen, s);

    Bignum r = FromDigits(work.data(), mlen);
    Bignum qb = quotient ? FromDigits(q.data(), alen - mlen + 1) : nullptr;
    if (!r || (quotient && !qb)) {
        freebn(r);
        freebn(qb);
        return false;
    }
    *result = r;
    if (quotient)
        *quotient = qb;
    return true;
}

// Squares and multiplies from the exponent's top bit down: for 5, binary 101, x goes from 1 to
// base, base^2, base^4 and base^5. A zero exponent skips the loop and leaves 1, which the last
// reduction turns into 0 for modulus 1.
Bignum modpow(Bignum base, Bignum exp, Bignum mod)
{
    if (!base || !exp || !mod)
        return nullptr;
    const int mlen = Significant(mod);
    if (mlen == 0)
        return nullptr;

    // Everything is kept modulo the modulus shifted up to a set top bit (a
    // multiple of the modulus, so congruence holds); the final step reduces
    // modulo the modulus itself.
    const int s = LeadingZeros(mod[mlen]);
    Digits mn(mlen + 1);
    ShiftLeft(mod + 1, mlen, s, mn.data());

    const int blen = Significant(base);
    const int wlen = blen > mlen ? blen : mlen;
    Digits b(wlen);
    std::memcpy(b.data(), base + 1, blen * sizeof(BignumInt));
    internal_mod(b.data(), wlen, mn.data(), mlen, nullptr);

    Digits x(mlen);
    x[0] = 1;
    Digits prod(2 * mlen);
    const int bits = bignum_bitcount(exp);
    for (int i = bits - 1; i >= 0; --i) {
        internal_mul(x.data(), mlen, x.data(), mlen, prod.data());
        internal_mod(prod.data(), 2 * mlen, mn.data(), mlen, nullptr);
        std::memcpy(x.data(), prod.data(), mlen * sizeof(BignumInt));
        if ((exp[1 + i / BIGNUM_INT_BITS] >> (i % BIGNUM_INT_BITS)) & 1) {
            internal_mul(x.data(), mlen, b.data(), mlen, prod.data());
            internal_mod(prod.data(), 2 * mlen, mn.data(), mlen, nullptr);
            std::memcpy(x.data(), prod.data(), mlen * sizeof(BignumInt));
        }
    }

    // (x << s) mod (m << s) is (x mod m) << s.
    Digits fin(mlen + 1);
    ShiftLeft(x.data(), mlen, s, fin.data());
    internal_mod(fin.data(), mlen + 1, mn.data(), mlen, nullptr);
    ShiftRight(fin.data(), mlen, s);

    // The result keeps mlen digits even when the top ones are zero, whereas bigdivmod trims its
    // results.
    Bignum r = newbn(mlen);
    if (r)
        std::memcpy(r + 1, fin.data(), mlen * sizeof(BignumInt));
    return r;
}
