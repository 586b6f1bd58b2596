#pragma once
// SHA-1 (FIPS 180) in pieces over a caller-owned context. The compression
// function is reachable on its own because the pool random generator mixes
// its pool with it directly.
//
// No shared state: any thread may use its own context.

#include <cstddef>
#include <cstdint>

constexpr unsigned SHA1_DIGEST_SIZE = 20;
constexpr unsigned SHA1_BLOCK_SIZE = 64;

struct sha1_ctx
{
    uint64_t count;                     // message length so far, in bytes
    uint32_t hash[5];                   // chaining words
    unsigned char wbuf[SHA1_BLOCK_SIZE]; // the block being filled
};

/** Starts a new hash. */
void sha1_begin(sha1_ctx* ctx);
/** Adds len bytes (data may be null when len is 0). */
void sha1_hash(const unsigned char data[], unsigned long len, sha1_ctx* ctx);
/** Finishes the hash into the 20-byte digest; the context must be begun
 *  again before reuse. */
void sha1_end(unsigned char hval[], sha1_ctx* ctx);
/** The compression function: folds the 64-byte block wbuf (read as sixteen
 *  big-endian words) into the chaining words. */
void sha1_compile(sha1_ctx* ctx);
/** The compression function over count consecutive 64-byte blocks of
 *  data, folded into the five chaining words. */
void sha1_compile_blocks(uint32_t hash[5], const unsigned char* data, size_t count);
