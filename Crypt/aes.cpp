#include "aes.h"

#include <cstring>

#include "byte-order.h"
#include "cpu-features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include <wmmintrin.h>
#define KV_AES_X86 1
#endif

// Two implementations give the same bytes. Where the processor has AES
// instructions they do the rounds. Elsewhere a bitsliced cipher runs: the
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
#endif
    CtrPortable(data, blocks, counter, ctx);
}
