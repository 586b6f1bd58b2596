#include "sha1.h"

#include <cstring>

#include "byte-order.h"
#include "cpu-features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_SHA_X86 1
#endif

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t Ch(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
inline uint32_t Parity(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
inline uint32_t Maj(uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (d & (b | c)); }

// The rounds written out: the message schedule lives in a ring of sixteen
// words, and the five working variables change roles instead of places.
#define KV_SHA1_W(i)                                                                                     \
    ((i) < 16 ? (w[(i) & 15] = LoadBe32(data + 4 * (i)))                                                  \
              : (w[(i) & 15] = Rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1)))
#define KV_SHA1_R(i, a, b, c, d, e, F, K)                      \
    {                                                          \
        e += Rotl(a, 5) + F(b, c, d) + (K) + KV_SHA1_W(i);    \
        b = Rotl(b, 30);                                       \
    }
#define KV_SHA1_R5(i, F, K)                   \
    KV_SHA1_R(i, a, b, c, d, e, F, K)         \
    KV_SHA1_R((i) + 1, e, a, b, c, d, F, K)   \
    KV_SHA1_R((i) + 2, d, e, a, b, c, F, K)   \
    KV_SHA1_R((i) + 3, c, d, e, a, b, F, K)   \
    KV_SHA1_R((i) + 4, b, c, d, e, a, F, K)
#define KV_SHA1_R20(i, F, K) \
    KV_SHA1_R5(i, F, K) KV_SHA1_R5((i) + 5, F, K) KV_SHA1_R5((i) + 10, F, K) KV_SHA1_R5((i) + 15, F, K)

void BlocksPortable(uint32_t hash[5], const unsigned char* data, size_t count)
{
    uint32_t w[16];
    for (; count > 0; --count, data += SHA1_BLOCK_SIZE) {
        uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];
        KV_SHA1_R20(0, Ch, 0x5a827999)
        KV_SHA1_R20(20, Parity, 0x6ed9eba1)
        KV_SHA1_R20(40, Maj, 0x8f1bbcdc)
        KV_SHA1_R20(60, Parity, 0xca62c1d6)
        hash[0] += a;
        hash[1] += b;
        hash[2] += c;
        hash[3] += d;
        hash[4] += e;
    }
    explicit_bzero(w, sizeof w);
}

#undef KV_SHA1_R20
#undef KV_SHA1_R5
#undef KV_SHA1_R
#undef KV_SHA1_W

#ifdef KV_SHA_X86

#define KV_SHA_TARGET __attribute__((target("sha,sse4.1")))

// Four rounds with the function of group G / 5. e holds the message words
// plus E; abcd before the step becomes the source of the next group's E.
template <int G>
KV_SHA_TARGET inline void Rounds4(__m128i& abcd, __m128i& ePrev, __m128i msg)
{
    const __m128i e = G == 0 ? _mm_add_epi32(ePrev, msg) : _mm_sha1nexte_epu32(ePrev, msg);
    ePrev = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, G / 5);
}

// Message words for group G + 4 from groups G to G + 3.
KV_SHA_TARGET inline __m128i Schedule(__m128i m0, __m128i m1, __m128i m2, __m128i m3)
{
    return _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(m0, m1), m2), m3);
}

KV_SHA_TARGET void BlocksShaNi(uint32_t hash[5], const unsigned char* data, size_t count)
{
    const __m128i swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hash)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(hash[4]), 0, 0, 0);
    for (; count > 0; --count, data += SHA1_BLOCK_SIZE) {
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e0;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), swap);
        __m128i e = e0;
        Rounds4<0>(abcd, e, m[0]);
        Rounds4<1>(abcd, e, m[1]);
        Rounds4<2>(abcd, e, m[2]);
        Rounds4<3>(abcd, e, m[3]);
#define KV_SHA_GROUP(g)                                                        \
    m[(g) & 3] = Schedule(m[(g) & 3], m[((g) + 1) & 3], m[((g) + 2) & 3], m[((g) + 3) & 3]); \
    Rounds4<(g) + 4>(abcd, e, m[(g) & 3]);
        KV_SHA_GROUP(0) KV_SHA_GROUP(1) KV_SHA_GROUP(2) KV_SHA_GROUP(3)
        KV_SHA_GROUP(4) KV_SHA_GROUP(5) KV_SHA_GROUP(6) KV_SHA_GROUP(7)
        KV_SHA_GROUP(8) KV_SHA_GROUP(9) KV_SHA_GROUP(10) KV_SHA_GROUP(11)
        KV_SHA_GROUP(12) KV_SHA_GROUP(13) KV_SHA_GROUP(14) KV_SHA_GROUP(15)
#undef KV_SHA_GROUP
        e0 = _mm_sha1nexte_epu32(e, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hash), _mm_shuffle_epi32(abcd, 0x1B));
    hash[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#endif

} // namespace

void sha1_compile_blocks(uint32_t hash[5], const unsigned char* data, size_t count)
{
#ifdef KV_SHA_X86
    if (crypt_uses_sha_instructions()) {
        BlocksShaNi(hash, data, count);
        return;
    }
#endif
    BlocksPortable(hash, data, count);
}

void sha1_begin(sha1_ctx* ctx)
{
    ctx->count = 0;
    ctx->hash[0] = 0x67452301;
    ctx->hash[1] = 0xefcdab89;
    ctx->hash[2] = 0x98badcfe;
    ctx->hash[3] = 0x10325476;
    ctx->hash[4] = 0xc3d2e1f0;
    std::memset(ctx->wbuf, 0, sizeof ctx->wbuf);
}

void sha1_compile(sha1_ctx* ctx)
{
    sha1_compile_blocks(ctx->hash, ctx->wbuf, 1);
}

void sha1_hash(const unsigned char data[], unsigned long len, sha1_ctx* ctx)
{
    unsigned used = static_cast<unsigned>(ctx->count % SHA1_BLOCK_SIZE);
    ctx->count += len;
    if (used > 0) {
        unsigned take = SHA1_BLOCK_SIZE - used;
        if (take > len)
            take = static_cast<unsigned>(len);
        std::memcpy(ctx->wbuf + used, data, take);
        data += take;
        len -= take;
        used += take;
        if (used < SHA1_BLOCK_SIZE)
            return;
        sha1_compile(ctx);
    }
    // Whole blocks are compressed where they lie.
    const size_t blocks = len / SHA1_BLOCK_SIZE;
    if (blocks > 0) {
        sha1_compile_blocks(ctx->hash, data, blocks);
        data += blocks * SHA1_BLOCK_SIZE;
        len -= blocks * SHA1_BLOCK_SIZE;
    }
    if (len > 0)
        std::memcpy(ctx->wbuf, data, len);
}

void sha1_end(unsigned char hval[], sha1_ctx* ctx)
{
    const uint64_t bits = ctx->count * 8;
    unsigned used = static_cast<unsigned>(ctx->count % SHA1_BLOCK_SIZE);
    ctx->wbuf[used++] = 0x80;
    if (used > SHA1_BLOCK_SIZE - 8) {
        std::memset(ctx->wbuf + used, 0, SHA1_BLOCK_SIZE - used);
        sha1_compile(ctx);
        used = 0;
    }
    std::memset(ctx->wbuf + used, 0, SHA1_BLOCK_SIZE - 8 - used);
    StoreBe32(ctx->wbuf + 56, static_cast<uint32_t>(bits >> 32));
    StoreBe32(ctx->wbuf + 60, static_cast<uint32_t>(bits));
    sha1_compile(ctx);
    for (int i = 0; i < 5; ++i)
        StoreBe32(hval + 4 * i, ctx->hash[i]);
}
