#include "aes.h"

#include <cstring>

#include "byte-order.h"
#include "cpu-features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include <tmmintrin.h>
#include <wmmintrin.h>
#define KV_AES_X86 1
#endif

// Three implementations give the same bytes. Where the processor has AES
// instructions they do the rounds. Without them, where it has SSSE3, a
// byte-shuffle cipher runs: the S-box is computed, not looked up, with every
// table indexed through the shuffle instruction, whose timing does not depend
// on the index (see the section below). Elsewhere a bitsliced cipher runs: the
// state of eight blocks is held as eight bit planes and every step is a
// fixed sequence of logic operations, so neither timing nor cache use
// depends on key or data (a table indexed by secret bytes would leak both).
// The S-box is the field inverse followed by the affine map, computed on the
// planes.

namespace {

// ---- bitsliced core -----------------------------------------------------------

// Eight blocks: each 64-bit lane holds four blocks, bit 16 * block + byte of
// a plane being one bit of that byte. Byte i of a block is row i % 4 and
// column i / 4 of the state, so within a 16-bit group bit 4c + r is (r, c).
typedef uint64_t Plane __attribute__((vector_size(16)));
constexpr int kSliceBlocks = 8;
constexpr int kSliceBytes = kSliceBlocks * kAesBlockSize;

inline Plane Splat(uint64_t v)
{
    return Plane{v, v};
}

struct State {
    Plane p[8];
};

// The S-box works in GF(2^8) seen as GF(2^4)[y] / (y^2 + y + 8), where an
// inverse costs a few products of 4-bit elements instead of a chain of 8-bit
// ones. kToTower maps a byte into that field; kFromTower maps the inverse
// back and applies the affine map (without its constant 0x63). Each entry is
// one output bit: the mask of the input bits XORed into it.
constexpr uint8_t kToTower[8] = {0xA1, 0x04, 0xFC, 0x18, 0x70, 0xD2, 0xAC, 0xA0};
constexpr uint8_t kFromTower[8] = {0x45, 0x3F, 0x69, 0x25, 0x3B, 0xEE, 0xD0, 0x06};
// a -> 8 a^2 in GF(2^4) modulo x^4 + x + 1, also linear.
constexpr uint8_t kEightSquare[4] = {0x4, 0xE, 0x2, 0xD};

template <int Out, int In>
inline void Linear(const uint8_t (&rows)[Out], const Plane* in, Plane* out)
{
    for (int i = 0; i < Out; ++i) {
        Plane acc = Splat(0);
        for (int j = 0; j < In; ++j)
            if ((rows[i] >> j) & 1)
                acc ^= in[j];
        out[i] = acc;
    }
}

// Product in GF(2^4) modulo x^4 + x + 1.
inline void Mul16(const Plane a[4], const Plane b[4], Plane out[4])
{
    Plane c[7];
    for (int k = 0; k < 7; ++k)
        c[k] = Splat(0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            c[i + j] ^= a[i] & b[j];
    for (int k = 6; k >= 4; --k) {
        c[k - 4] ^= c[k];
        c[k - 3] ^= c[k];
    }
    for (int i = 0; i < 4; ++i)
        out[i] = c[i];
}

inline void Square16(const Plane a[4], Plane out[4])
{
    const Plane r[4] = {a[0] ^ a[2], a[2], a[1] ^ a[3], a[3]};
    for (int i = 0; i < 4; ++i)
        out[i] = r[i];
}

void SubBytes(Plane x[8])
{
    // a = a1 y + a0; its inverse is (a1 y + a0 + a1) / n with the norm
    // n = 8 a1^2 + a1 a0 + a0^2, and 1 / n = n^14 (0 stays 0).
    Plane t[8];
    Linear<8, 8>(kToTower, x, t);
    const Plane* a0 = t;
    const Plane* a1 = t + 4;
    Plane n[4], m[4], s[4];
    Linear<4, 4>(kEightSquare, a1, n);
    Mul16(a1, a0, m);
    Square16(a0, s);
    for (int i = 0; i < 4; ++i)
        n[i] ^= m[i] ^ s[i];
    Plane n2[4], n4[4], n8[4], ni[4];
    Square16(n, n2);
    Square16(n2, n4);
    Square16(n4, n8);
    Mul16(n2, n4, m);
    Mul16(m, n8, ni);
    Plane r[8];
    const Plane sum[4] = {a0[0] ^ a1[0], a0[1] ^ a1[1], a0[2] ^ a1[2], a0[3] ^ a1[3]};
    Mul16(sum, ni, r);
    Mul16(a1, ni, r + 4);
    Linear<8, 8>(kFromTower, r, x);
    for (int i = 0; i < 8; ++i)
        if ((0x63 >> i) & 1)
            x[i] = ~x[i];
}

// Row r moves left by r columns: the bit of column c comes from column c + r.
inline Plane ShiftRowsPlane(Plane x)
{
    constexpr uint64_t kRow0 = 0x1111111111111111ULL;
    Plane out = x & Splat(kRow0);
    for (int r = 1; r < 4; ++r) {
        const Plane y = x & Splat(kRow0 << r);
        const uint64_t low = 0x0001000100010001ULL * (0xFFFFu >> (4 * r));
        const uint64_t high = 0x0001000100010001ULL * ((0xFFFFu << (16 - 4 * r)) & 0xFFFFu);
        out |= ((y >> (4 * r)) & Splat(low)) | ((y << (16 - 4 * r)) & Splat(high));
    }
    return out;
}

// Within each column (a nibble of the plane), row r takes row r + n.
inline Plane RotRows1(Plane x)
{
    return ((x >> 1) & Splat(0x7777777777777777ULL)) | ((x << 3) & Splat(0x8888888888888888ULL));
}
inline Plane RotRows2(Plane x)
{
    return ((x >> 2) & Splat(0x3333333333333333ULL)) | ((x << 2) & Splat(0xCCCCCCCCCCCCCCCCULL));
}
inline Plane RotRows3(Plane x)
{
    return ((x >> 3) & Splat(0x1111111111111111ULL)) | ((x << 1) & Splat(0xEEEEEEEEEEEEEEEEULL));
}

// Each byte of a column becomes 2 a_r ^ 3 a_(r+1) ^ a_(r+2) ^ a_(r+3).
void MixColumns(Plane p[8])
{
    Plane a1[8], t[8];
    for (int i = 0; i < 8; ++i) {
        a1[i] = RotRows1(p[i]);
        t[i] = p[i] ^ a1[i];
    }
    // Doubling t: a shift of the planes, with 0x1B folded in from the top bit.
    const Plane d[8] = {t[7], t[0] ^ t[7], t[1], t[2] ^ t[7], t[3] ^ t[7], t[4], t[5], t[6]};
    for (int i = 0; i < 8; ++i)
        p[i] = d[i] ^ a1[i] ^ RotRows2(p[i]) ^ RotRows3(p[i]);
}

// Transposes an 8x8 bit matrix held in a word, byte k bit b <-> byte b bit k.
inline uint64_t Transpose8x8(uint64_t x)
{
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
    x ^= t ^ (t << 28);
    return x;
}

inline uint64_t LoadLe64(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

inline void StoreLe64(unsigned char* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// 64 bytes into eight 64-bit planes: bit n of plane b is bit b of byte n.
void Slice64(const unsigned char* in, uint64_t planes[8])
{
    uint64_t w[8];
    for (int j = 0; j < 8; ++j)
        w[j] = Transpose8x8(LoadLe64(in + 8 * j));
    for (int b = 0; b < 8; ++b) {
        uint64_t v = 0;
        for (int j = 0; j < 8; ++j)
            v |= ((w[j] >> (8 * b)) & 0xFF) << (8 * j);
        planes[b] = v;
    }
}

void Unslice64(const uint64_t planes[8], unsigned char* out)
{
    for (int j = 0; j < 8; ++j) {
        uint64_t v = 0;
        for (int b = 0; b < 8; ++b)
            v |= ((planes[b] >> (8 * j)) & 0xFF) << (8 * b);
        StoreLe64(out + 8 * j, Transpose8x8(v));
    }
}

void Slice(const unsigned char in[kSliceBytes], State& s)
{
    uint64_t lo[8], hi[8];
    Slice64(in, lo);
    Slice64(in + 64, hi);
    for (int b = 0; b < 8; ++b)
        s.p[b] = Plane{lo[b], hi[b]};
}

void Unslice(const State& s, unsigned char out[kSliceBytes])
{
    uint64_t lo[8], hi[8];
    for (int b = 0; b < 8; ++b) {
        lo[b] = s.p[b][0];
        hi[b] = s.p[b][1];
    }
    Unslice64(lo, out);
    Unslice64(hi, out + 64);
}

inline void RoundKeyBytes(const uint32_t* w, unsigned char out[kAesBlockSize])
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[4 * c + r] = static_cast<unsigned char>(w[c] >> (24 - 8 * r));
}

struct SlicedKeys {
    State k[15];
    int rounds;
    ~SlicedKeys() { explicit_bzero(this, sizeof *this); }
};

void SliceKeys(const aes_encrypt_ctx* ctx, SlicedKeys& keys)
{
    keys.rounds = ctx->rounds;
    unsigned char rep[kSliceBytes];
    for (int i = 0; i <= ctx->rounds; ++i) {
        RoundKeyBytes(ctx->roundKeys + 4 * i, rep);
        for (int b = 1; b < kSliceBlocks; ++b)
            std::memcpy(rep + kAesBlockSize * b, rep, kAesBlockSize);
        Slice(rep, keys.k[i]);
    }
    explicit_bzero(rep, sizeof rep);
}

// Encrypts eight blocks in place.
void EncryptSliced(unsigned char data[kSliceBytes], const SlicedKeys& keys)
{
    State s;
    Slice(data, s);
    for (int b = 0; b < 8; ++b)
        s.p[b] ^= keys.k[0].p[b];
    for (int round = 1; round <= keys.rounds; ++round) {
        SubBytes(s.p);
        for (int b = 0; b < 8; ++b)
            s.p[b] = ShiftRowsPlane(s.p[b]);
        if (round != keys.rounds)
            MixColumns(s.p);
        for (int b = 0; b < 8; ++b)
            s.p[b] ^= keys.k[round].p[b];
    }
    Unslice(s, data);
    explicit_bzero(&s, sizeof s);
}

// S-box of each of the four bytes of a word, for the key schedule.
uint32_t SubWord(uint32_t w)
{
    Plane x[8];
    for (int b = 0; b < 8; ++b) {
        uint64_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint64_t((w >> (8 * i + b)) & 1) << i;
        x[b] = Splat(v);
    }
    SubBytes(x);
    uint32_t out = 0;
    for (int b = 0; b < 8; ++b)
        for (int i = 0; i < 4; ++i)
            out |= uint32_t((x[b][0] >> i) & 1) << (8 * i + b);
    return out;
}

inline void IncrementLe64(unsigned char counter[kAesBlockSize])
{
    StoreLe64(counter, LoadLe64(counter) + 1);
}

void EncryptBlockPortable(const unsigned char* in, unsigned char* out, const aes_encrypt_ctx* ctx)
{
    SlicedKeys keys;
    SliceKeys(ctx, keys);
    unsigned char batch[kSliceBytes] = {};
    std::memcpy(batch, in, kAesBlockSize);
    EncryptSliced(batch, keys);
    std::memcpy(out, batch, kAesBlockSize);
    explicit_bzero(batch, sizeof batch);
}

void CtrPortable(unsigned char* data, size_t blocks, unsigned char counter[kAesBlockSize],
                 const aes_encrypt_ctx* ctx)
{
    SlicedKeys keys;
    SliceKeys(ctx, keys);
    unsigned char stream[kSliceBytes];
    while (blocks > 0) {
        const size_t n = blocks < kSliceBlocks ? blocks : kSliceBlocks;
        for (size_t i = 0; i < kSliceBlocks; ++i) {
            if (i < n)
                IncrementLe64(counter);
            std::memcpy(stream + kAesBlockSize * i, counter, kAesBlockSize);
        }
        EncryptSliced(stream, keys);
        for (size_t i = 0; i < n * kAesBlockSize; ++i)
            data[i] ^= stream[i];
        data += n * kAesBlockSize;
        blocks -= n;
    }
    explicit_bzero(stream, sizeof stream);
}

// ---- AES instructions ---------------------------------------------------------

#ifdef KV_AES_X86

#define KV_AES_TARGET __attribute__((target("aes,ssse3")))

// The schedule holds big-endian words; the instructions want the bytes in
// block order. All fifteen slots are loaded (unused ones are zero).
KV_AES_TARGET inline void LoadKeys(const aes_encrypt_ctx* ctx, __m128i rk[15])
{
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    for (int i = 0; i < 15; ++i)
        rk[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ctx->roundKeys + 4 * i)), swap);
}

KV_AES_TARGET void EncryptBlockNi(const unsigned char* in, unsigned char* out, const aes_encrypt_ctx* ctx)
{
    __m128i rk[15];
    LoadKeys(ctx, rk);
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), rk[0]);
    for (int i = 1; i < ctx->rounds; ++i)
        x = _mm_aesenc_si128(x, rk[i]);
    x = _mm_aesenclast_si128(x, rk[ctx->rounds]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
}

// Eight blocks at a time keep the AES unit's pipeline full.
template <int Rounds>
KV_AES_TARGET void CtrNi(unsigned char* data, size_t blocks, unsigned char counter[kAesBlockSize],
                         const aes_encrypt_ctx* ctx)
{
    __m128i rk[15];
    LoadKeys(ctx, rk);
    __m128i ctr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counter));
    const __m128i one = _mm_set_epi64x(0, 1);
    while (blocks >= 8) {
        __m128i x[8];
        for (int i = 0; i < 8; ++i) {
            ctr = _mm_add_epi64(ctr, one);
            x[i] = _mm_xor_si128(ctr, rk[0]);
        }
        for (int r = 1; r < Rounds; ++r)
            for (int i = 0; i < 8; ++i)
                x[i] = _mm_aesenc_si128(x[i], rk[r]);
        for (int i = 0; i < 8; ++i) {
            x[i] = _mm_aesenclast_si128(x[i], rk[Rounds]);
            __m128i* p = reinterpret_cast<__m128i*>(data + kAesBlockSize * i);
            _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), x[i]));
        }
        data += 8 * kAesBlockSize;
        blocks -= 8;
    }
    for (; blocks > 0; --blocks) {
        ctr = _mm_add_epi64(ctr, one);
        __m128i x = _mm_xor_si128(ctr, rk[0]);
        for (int r = 1; r < Rounds; ++r)
            x = _mm_aesenc_si128(x, rk[r]);
        x = _mm_aesenclast_si128(x, rk[Rounds]);
        __m128i* p = reinterpret_cast<__m128i*>(data);
        _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), x));
        data += kAesBlockSize;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counter), ctr);
}

#endif

// ---- byte shuffles (SSSE3, AVX2) -------------------------------------------------------
//
// The S-box is the inverse in GF(2^8) followed by the affine map. The inverse
// is taken in GF(2^8) seen as GF(16)[y] / (y^2 + y + lambda): with the byte
// a y + b and D = lambda a^2 + a b + b^2, the inverse is (a / D) y + (a + b) / D.
// Maps that are linear over GF(2) (into and out of that field, squaring,
// the affine map, doubling for MixColumns) become two 16-entry tables, one per
// nibble; products in GF(16) add logarithms. Every table is read with the
// shuffle instruction, which takes the same time whatever the index, so no
// secret byte ever selects a memory address.

constexpr uint8_t Gf16Mul(uint8_t a, uint8_t b)
{
    unsigned r = 0;
    for (int i = 0; i < 4; ++i) {
        if ((b >> i) & 1)
            r ^= unsigned(a) << i;
    }
    for (int i = 6; i >= 4; --i) {
        if ((r >> i) & 1)
            r ^= 0x13u << (i - 4); // x^4 + x + 1
    }
    return uint8_t(r);
}

// The smallest lambda for which y^2 + y + lambda has no root in GF(16).
constexpr uint8_t TowerLambda()
{
    for (uint8_t lambda = 1; lambda < 16; ++lambda) {
        bool root = false;
        for (uint8_t z = 0; z < 16; ++z)
            root = root || (Gf16Mul(z, z) ^ z ^ lambda) == 0;
        if (!root)
            return lambda;
    }
    return 0;
}
constexpr uint8_t kLambda = TowerLambda();

// Product in the tower field; a byte is (a << 4) | b for a y + b.
constexpr uint8_t TowerMul(uint8_t u, uint8_t v)
{
    const uint8_t a = u >> 4, b = u & 15, c = v >> 4, d = v & 15;
    const uint8_t ac = Gf16Mul(a, c);
    return uint8_t(((ac ^ Gf16Mul(a, d) ^ Gf16Mul(b, c)) << 4) | (Gf16Mul(kLambda, ac) ^ Gf16Mul(b, d)));
}

// An element of the tower field that is a root of the AES polynomial
// t^8 + t^4 + t^3 + t + 1: t -> it extends to an isomorphism of fields.
constexpr uint8_t AesRootInTower()
{
    for (unsigned u = 2; u < 256; ++u) {
        const uint8_t r = uint8_t(u);
        const uint8_t r2 = TowerMul(r, r), r3 = TowerMul(r2, r), r4 = TowerMul(r2, r2), r8 = TowerMul(r4, r4);
        if ((r8 ^ r4 ^ r3 ^ r ^ 1) == 0)
            return r;
    }
    return 0;
}

constexpr uint8_t Rotl8(uint8_t v, int n)
{
    return uint8_t((v << n) | (v >> (8 - n)));
}

// The affine map without its constant.
constexpr uint8_t AffineLinear(uint8_t v)
{
    return uint8_t(v ^ Rotl8(v, 1) ^ Rotl8(v, 2) ^ Rotl8(v, 3) ^ Rotl8(v, 4));
}

constexpr uint8_t Double(uint8_t v)
{
    return uint8_t((v << 1) ^ ((v & 0x80) ? 0x1B : 0));
}

struct alignas(16) ShuffleTables
{
    uint8_t inALo[16], inAHi[16], inBLo[16], inBHi[16]; // into the tower: a and b from each nibble
    uint8_t log[16], logInverse[16], exp[16];             // GF(16) logarithms to the base x
    uint8_t lambdaSquare[16], square[16];                 // lambda a^2, b^2
    uint8_t outLo[16], outHi[16], out2Lo[16], out2Hi[16]; // S-box without 0x63, and doubled
    uint8_t shiftRows[16], rot1[16], rot2[16], rot3[16];
};

constexpr ShuffleTables MakeShuffleTables()
{
    // AES field -> tower field, linear over GF(2): bit i goes to root^i.
    uint8_t powers[8] = {};
    uint8_t p = 1;
    for (int i = 0; i < 8; ++i) {
        powers[i] = p;
        p = TowerMul(p, AesRootInTower());
    }
    uint8_t toTower[256] = {}, fromTower[256] = {};
    for (unsigned x = 0; x < 256; ++x) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i) {
            if ((x >> i) & 1)
                r ^= powers[i];
        }
        toTower[x] = r;
        fromTower[r] = uint8_t(x);
    }
    ShuffleTables t{};
    for (int n = 0; n < 16; ++n) {
        const uint8_t lo = toTower[n], hi = toTower[n << 4];
        t.inALo[n] = lo >> 4;
        t.inAHi[n] = hi >> 4;
        t.inBLo[n] = lo & 15;
        t.inBHi[n] = hi & 15;
        t.lambdaSquare[n] = Gf16Mul(kLambda, Gf16Mul(uint8_t(n), uint8_t(n)));
        t.square[n] = Gf16Mul(uint8_t(n), uint8_t(n));
        // Leaving the tower and the affine map, without its constant 0x63.
        t.outLo[n] = AffineLinear(fromTower[n]);
        t.outHi[n] = AffineLinear(fromTower[n << 4]);
        t.out2Lo[n] = Double(t.outLo[n]);
        t.out2Hi[n] = Double(t.outHi[n]);
        const int r = n % 4, c = n / 4;
        t.shiftRows[n] = uint8_t(4 * ((c + r) % 4) + r);
        t.rot1[n] = uint8_t(4 * c + (r + 1) % 4);
        t.rot2[n] = uint8_t(4 * c + (r + 2) % 4);
        t.rot3[n] = uint8_t(4 * c + (r + 3) % 4);
    }
    // Zero has no logarithm: its entry saturates every sum, and a sum with the
    // top bit set makes the shuffle give 0, the product with zero.
    t.log[0] = t.logInverse[0] = 0xF0;
    uint8_t e = 1;
    for (int i = 0; i < 15; ++i) {
        t.exp[i] = e;
        t.log[e] = uint8_t(i);
        t.logInverse[e] = uint8_t((15 - i) % 15);
        e = Gf16Mul(e, 2);
    }
    return t;
}
constexpr ShuffleTables kShuffle = MakeShuffleTables();

// A scalar model of the shuffle S-box, checked against known S-box values
// when this file compiles.
constexpr uint8_t Gf16FromLogs(int la, int lb)
{
    if (la >= 0xF0 || lb >= 0xF0)
        return 0;
    return kShuffle.exp[(la + lb) % 15];
}
constexpr uint8_t ShuffleSboxModel(uint8_t x)
{
    const uint8_t a = kShuffle.inALo[x & 15] ^ kShuffle.inAHi[x >> 4];
    const uint8_t b = kShuffle.inBLo[x & 15] ^ kShuffle.inBHi[x >> 4];
    const uint8_t d = kShuffle.lambdaSquare[a] ^ kShuffle.square[b] ^ Gf16FromLogs(kShuffle.log[a], kShuffle.log[b]);
    const uint8_t hi = Gf16FromLogs(kShuffle.log[a], kShuffle.logInverse[d]);
    const uint8_t lo = Gf16FromLogs(kShuffle.log[a ^ b], kShuffle.logInverse[d]);
    return kShuffle.outHi[hi] ^ kShuffle.outLo[lo] ^ 0x63;
}
static_assert(ShuffleSboxModel(0x00) == 0x63 && ShuffleSboxModel(0x01) == 0x7C && ShuffleSboxModel(0x53) == 0xED &&
                  ShuffleSboxModel(0xFF) == 0x16 && ShuffleSboxModel(0x10) == 0xCA,
              "the shuffle S-box must be the AES S-box");

#ifdef KV_AES_X86

// The cipher's rounds are written once (aes-shuffle.inc) over a register
// type and the handful of operations below, and compiled for each width.
namespace narrow {

#define KV_VEC_TARGET __attribute__((target("ssse3")))
using Vec = __m128i;
KV_VEC_TARGET inline Vec VecTable(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
KV_VEC_TARGET inline Vec VecSplat(char v) { return _mm_set1_epi8(v); }
KV_VEC_TARGET inline Vec VecXor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
KV_VEC_TARGET inline Vec VecAnd(Vec a, Vec b) { return _mm_and_si128(a, b); }
KV_VEC_TARGET inline Vec VecShift4(Vec a) { return _mm_srli_epi16(a, 4); }
KV_VEC_TARGET inline Vec VecShuffle(Vec table, Vec index) { return _mm_shuffle_epi8(table, index); }
KV_VEC_TARGET inline Vec VecAddSat(Vec a, Vec b) { return _mm_adds_epu8(a, b); }
KV_VEC_TARGET inline Vec VecSub(Vec a, Vec b) { return _mm_sub_epi8(a, b); }
KV_VEC_TARGET inline Vec VecMin(Vec a, Vec b) { return _mm_min_epu8(a, b); }
#include "aes-shuffle.inc"
#undef KV_VEC_TARGET

} // namespace narrow

// On 256-bit registers the shuffle works within each 128-bit half, so every
// table is held twice and each half holds one whole block.
namespace wide {

#define KV_VEC_TARGET __attribute__((target("avx2")))
using Vec = __m256i;
KV_VEC_TARGET inline Vec VecTable(const uint8_t* p)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
}
KV_VEC_TARGET inline Vec VecSplat(char v) { return _mm256_set1_epi8(v); }
KV_VEC_TARGET inline Vec VecXor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
KV_VEC_TARGET inline Vec VecAnd(Vec a, Vec b) { return _mm256_and_si256(a, b); }
KV_VEC_TARGET inline Vec VecShift4(Vec a) { return _mm256_srli_epi16(a, 4); }
KV_VEC_TARGET inline Vec VecShuffle(Vec table, Vec index) { return _mm256_shuffle_epi8(table, index); }
KV_VEC_TARGET inline Vec VecAddSat(Vec a, Vec b) { return _mm256_adds_epu8(a, b); }
KV_VEC_TARGET inline Vec VecSub(Vec a, Vec b) { return _mm256_sub_epi8(a, b); }
KV_VEC_TARGET inline Vec VecMin(Vec a, Vec b) { return _mm256_min_epu8(a, b); }
#include "aes-shuffle.inc"
#undef KV_VEC_TARGET

} // namespace wide

#define KV_SHUFFLE_TARGET __attribute__((target("ssse3")))
#define KV_SHUFFLE2_TARGET __attribute__((target("avx2")))

// The round keys in block order, with the S-box constant 0x63 folded into
// every key after the first: MixColumns maps a column of equal bytes c to
// itself, so the constant passes through it unchanged.
KV_SHUFFLE_TARGET inline void LoadShuffleKeys(const aes_encrypt_ctx* ctx, __m128i rk[15])
{
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    const __m128i sboxConstant = _mm_set1_epi8(0x63);
    for (int i = 0; i < 15; ++i) {
        rk[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ctx->roundKeys + 4 * i)), swap);
        if (i > 0)
            rk[i] = _mm_xor_si128(rk[i], sboxConstant);
    }
}

KV_SHUFFLE_TARGET void EncryptBlockShuffle(const unsigned char* in, unsigned char* out, const aes_encrypt_ctx* ctx)
{
    narrow::ShuffleRegs r;
    narrow::LoadShuffle(r);
    __m128i rk[15];
    LoadShuffleKeys(ctx, rk);
    __m128i x[1] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))};
    narrow::EncryptShuffle<1>(x, rk, ctx->rounds, r);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x[0]);
}

KV_SHUFFLE_TARGET void CtrShuffle(unsigned char* data, size_t blocks, unsigned char counter[kAesBlockSize],
                                  const aes_encrypt_ctx* ctx)
{
    narrow::ShuffleRegs r;
    narrow::LoadShuffle(r);
    __m128i rk[15];
    LoadShuffleKeys(ctx, rk);
    __m128i ctr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counter));
    const __m128i one = _mm_set_epi64x(0, 1);
    constexpr int kWide = 4;
    while (blocks >= kWide) {
        __m128i x[kWide];
        for (int i = 0; i < kWide; ++i) {
            ctr = _mm_add_epi64(ctr, one);
            x[i] = ctr;
        }
        narrow::EncryptShuffle<kWide>(x, rk, ctx->rounds, r);
        for (int i = 0; i < kWide; ++i) {
            __m128i* p = reinterpret_cast<__m128i*>(data + kAesBlockSize * i);
            _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), x[i]));
        }
        data += kWide * kAesBlockSize;
        blocks -= kWide;
    }
    for (; blocks > 0; --blocks) {
        ctr = _mm_add_epi64(ctr, one);
        __m128i x[1] = {ctr};
        narrow::EncryptShuffle<1>(x, rk, ctx->rounds, r);
        __m128i* p = reinterpret_cast<__m128i*>(data);
        _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), x[0]));
        data += kAesBlockSize;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counter), ctr);
}

// Whole groups of eight blocks; answers how many blocks it did.
KV_SHUFFLE2_TARGET size_t CtrShuffle2(unsigned char* data, size_t blocks, unsigned char counter[kAesBlockSize],
                                      const aes_encrypt_ctx* ctx)
{
    constexpr int kRegs = 4;
    constexpr size_t kGroup = 2 * kRegs;
    if (blocks < kGroup)
        return 0;
    wide::ShuffleRegs r;
    wide::LoadShuffle(r);
    __m128i rk1[15];
    LoadShuffleKeys(ctx, rk1);
    __m256i rk[15];
    for (int i = 0; i < 15; ++i)
        rk[i] = _mm256_broadcastsi128_si256(rk1[i]);
    // The low half holds counter + 1, the high half counter + 2; each step
    // adds two to the low 64-bit word of both.
    const __m128i start = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counter));
    __m256i ctr = _mm256_add_epi64(_mm256_broadcastsi128_si256(start), _mm256_set_epi64x(0, 2, 0, 1));
    const __m256i two = _mm256_set_epi64x(0, 2, 0, 2);
    size_t done = 0;
    for (; blocks - done >= kGroup; done += kGroup) {
        __m256i x[kRegs];
        for (int i = 0; i < kRegs; ++i) {
            x[i] = ctr;
            ctr = _mm256_add_epi64(ctr, two);
        }
        wide::EncryptShuffle<kRegs>(x, rk, ctx->rounds, r);
        for (int i = 0; i < kRegs; ++i) {
            __m256i* p = reinterpret_cast<__m256i*>(data + kAesBlockSize * (done + 2 * i));
            _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), x[i]));
        }
    }
    // The next counter + 1 sits in the low half: the counter is one less.
    const __m128i next = _mm_sub_epi64(_mm256_castsi256_si128(ctr), _mm_set_epi64x(0, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counter), next);
    explicit_bzero(rk, sizeof rk);
    explicit_bzero(rk1, sizeof rk1);
    return done;
}

#endif

}  // namespace

int aes_set_encrypt_key(const unsigned char* key, int keyLen, aes_encrypt_ctx* ctx)
{
    if (ctx == nullptr)
        return 0;
    std::memset(ctx, 0, sizeof(*ctx));
    int nk = 0;
    switch (keyLen) {
    case 16: case 128: nk = 4; break;
    case 24: case 192: nk = 6; break;
    case 32: case 256: nk = 8; break;
    default: return 0;
    }
    if (key == nullptr)
        return 0;

    const int rounds = nk + 6;
    const int words = 4 * (rounds + 1);
    uint32_t* w = ctx->roundKeys;
    for (int i = 0; i < nk; ++i)
        w[i] = LoadBe32(key + 4 * i);
    uint32_t rcon = 1;
    for (int i = nk; i < words; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0) {
            t = SubWord((t << 8) | (t >> 24)) ^ (rcon << 24);
            rcon = (rcon << 1) ^ ((rcon & 0x80) ? 0x11B : 0);
        } else if (nk > 6 && i % nk == 4) {
            t = SubWord(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    ctx->rounds = rounds;
    return 1;
}

void aes_encrypt_block(const unsigned char in[kAesBlockSize], unsigned char out[kAesBlockSize],
                       const aes_encrypt_ctx* ctx)
{
    if (ctx->rounds == 0) {
        std::memset(out, 0, kAesBlockSize);
        return;
    }
#ifdef KV_AES_X86
    if (crypt_uses_aes_instructions()) {
        EncryptBlockNi(in, out, ctx);
        return;
    }
    if (crypt_uses_aes_shuffles()) {
        EncryptBlockShuffle(in, out, ctx);
        return;
    }
#endif
    EncryptBlockPortable(in, out, ctx);
}

void aes_ctr_le64_blocks(unsigned char* data, size_t blocks, unsigned char counter[kAesBlockSize],
                         const aes_encrypt_ctx* ctx)
{
    if (blocks == 0)
        return;
    if (ctx->rounds == 0) {
        StoreLe64(counter, LoadLe64(counter) + blocks);
        return;
    }
#ifdef KV_AES_X86
    if (crypt_uses_aes_instructions()) {
        switch (ctx->rounds) {
        case 10: CtrNi<10>(data, blocks, counter, ctx); return;
        case 12: CtrNi<12>(data, blocks, counter, ctx); return;
        default: CtrNi<14>(data, blocks, counter, ctx); return;
        }
    }
    if (crypt_uses_aes_shuffles()) {
        if (crypt_uses_wide_shuffles()) {
            const size_t done = CtrShuffle2(data, blocks, counter, ctx);
            data += done * kAesBlockSize;
            blocks -= done;
            if (blocks == 0)
                return;
        }
        CtrShuffle(data, blocks, counter, ctx);
        return;
    }
#endif
    CtrPortable(data, blocks, counter, ctx);
}
