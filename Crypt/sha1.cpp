#include "sha1.h"

#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBE(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void StoreBE(uint32_t v, unsigned char* p)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

} // namespace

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
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBE(ctx->wbuf + 4 * i);
    for (int i = 16; i < 80; ++i)
        w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = ctx->hash[0], b = ctx->hash[1], c = ctx->hash[2], d = ctx->hash[3], e = ctx->hash[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5a827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ed9eba1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdc;
        } else {
            f = b ^ c ^ d;
            k = 0xca62c1d6;
        }
        const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    ctx->hash[0] += a;
    ctx->hash[1] += b;
    ctx->hash[2] += c;
    ctx->hash[3] += d;
    ctx->hash[4] += e;
}

void sha1_hash(const unsigned char data[], unsigned long len, sha1_ctx* ctx)
{
    unsigned used = static_cast<unsigned>(ctx->count % SHA1_BLOCK_SIZE);
    ctx->count += len;
    while (len > 0) {
        unsigned take = SHA1_BLOCK_SIZE - used;
        if (take > len)
            take = static_cast<unsigned>(len);
        std::memcpy(ctx->wbuf + used, data, take);
        data += take;
        len -= take;
        used += take;
        if (used == SHA1_BLOCK_SIZE) {
            sha1_compile(ctx);
            used = 0;
        }
    }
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
    StoreBE(static_cast<uint32_t>(bits >> 32), ctx->wbuf + 56);
    StoreBE(static_cast<uint32_t>(bits), ctx->wbuf + 60);
    sha1_compile(ctx);
    for (int i = 0; i < 5; ++i)
        StoreBE(ctx->hash[i], hval + 4 * i);
}
