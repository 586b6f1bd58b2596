#include "prng.h"

#include <cstring>

namespace {

constexpr unsigned kSlices = PRNG_POOL_LEN / SHA1_DIGEST_SIZE;

void Clear(prng_ctx* ctx)
{
    explicit_bzero(ctx->rbuf, sizeof ctx->rbuf);
    explicit_bzero(ctx->obuf, sizeof ctx->obuf);
    ctx->pos = 0;
}

} // namespace

void prng_mix(unsigned char buf[PRNG_POOL_LEN])
{
    sha1_ctx ctx;
    for (unsigned i = 0; i < kSlices; ++i) {
        const unsigned slice = i * SHA1_DIGEST_SIZE;
        const unsigned before = (slice + PRNG_POOL_LEN - SHA1_DIGEST_SIZE) % PRNG_POOL_LEN;
        // The chaining value is read and written in digest byte order, so a
        // slice becomes exactly the digest state the compression yields.
        for (int w = 0; w < 5; ++w) {
            const unsigned char* p = buf + before + 4 * w;
            ctx.hash[w] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
        }
        for (unsigned k = 0; k < SHA1_BLOCK_SIZE; ++k)
            ctx.wbuf[k] = buf[(slice + k) % PRNG_POOL_LEN];
        sha1_compile(&ctx);
        for (int w = 0; w < 5; ++w) {
            unsigned char* p = buf + slice + 4 * w;
            p[0] = static_cast<unsigned char>(ctx.hash[w] >> 24);
            p[1] = static_cast<unsigned char>(ctx.hash[w] >> 16);
            p[2] = static_cast<unsigned char>(ctx.hash[w] >> 8);
            p[3] = static_cast<unsigned char>(ctx.hash[w]);
        }
    }
    explicit_bzero(&ctx, sizeof ctx);
}

bool update_pool(prng_ctx* ctx)
{
    if (ctx->failed || !ctx->entropy) {
        ctx->failed = true;
        Clear(ctx);
        return false;
    }
    std::memcpy(ctx->obuf, ctx->rbuf, PRNG_POOL_LEN);

    // A source that stops delivering ends the generator instead of being
    // asked forever, and nothing predictable is handed out in its place.
    for (unsigned got = 0; got < PRNG_POOL_LEN;) {
        const int n = ctx->entropy(ctx->rbuf + got, PRNG_POOL_LEN - got);
        if (n <= 0 || static_cast<unsigned>(n) > PRNG_POOL_LEN - got) {
            ctx->failed = true;
            Clear(ctx);
            return false;
        }
        got += static_cast<unsigned>(n);
    }

    // Word by word XOR with the complement is the same as byte by byte.
    for (unsigned i = 0; i < PRNG_POOL_LEN; ++i)
        ctx->rbuf[i] ^= static_cast<unsigned char>(~ctx->obuf[i]);
    prng_mix(ctx->rbuf);
    prng_mix(ctx->obuf);
    return true;
}

bool prng_init(prng_entropy_fn fun, prng_ctx* ctx)
{
    explicit_bzero(ctx, sizeof *ctx);
    ctx->entropy = fun;
    if (!update_pool(ctx))
        return false;
    for (int i = 0; i < 20; ++i)
        prng_mix(ctx->rbuf);
    if (!update_pool(ctx))
        return false;
    ctx->pos = 0;
    return true;
}

bool prng_rand(unsigned char data[], unsigned int data_len, prng_ctx* ctx)
{
    if (data_len == 0)
        return !ctx->failed;
    if (ctx->failed) {
        std::memset(data, 0, data_len);
        return false;
    }
    unsigned char* out = data;
    unsigned int left = data_len;
    while (left > 0) {
        if (ctx->pos >= PRNG_POOL_LEN) {
            if (!update_pool(ctx)) {
                std::memset(data, 0, data_len);
                return false;
            }
            ctx->pos = 0;
        }
        unsigned int take = PRNG_POOL_LEN - ctx->pos;
        if (take > left)
            take = left;
        std::memcpy(out, ctx->obuf + ctx->pos, take);
        ctx->pos += take;
        out += take;
        left -= take;
    }
    return true;
}

void prng_end(prng_ctx* ctx)
{
    explicit_bzero(ctx, sizeof *ctx);
}
