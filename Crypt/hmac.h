#pragma once
// HMAC (RFC 2104) with SHA-1 over a caller-owned context. The key may arrive
// in several pieces before the first data; a key longer than the SHA-1 block
// is replaced by its digest.
//
// No shared state: any thread may use its own context.

#include "sha1.h"

constexpr unsigned HMAC_SHA1_MAX_OUTPUT = SHA1_DIGEST_SIZE;
/** The key length a context holds once data has begun. */
constexpr unsigned long HMAC_IN_DATA = 0xffffffffUL;

struct hmac_ctx
{
    unsigned char key[SHA1_BLOCK_SIZE];
    sha1_ctx ctx;
    unsigned long klen; // key bytes taken so far, HMAC_IN_DATA once data has begun
};

/** Clears the context for a new code. */
void hmac_sha1_begin(hmac_ctx* cx);
/** Adds key bytes. @return -1 (and ignores them) once data has begun, else 0 */
int hmac_sha1_key(const unsigned char key[], unsigned long key_len, hmac_ctx* cx);
/** Adds data; the first call completes the key. */
void hmac_sha1_data(const unsigned char data[], unsigned long data_len, hmac_ctx* cx);
/** Finishes and copies the first mac_len bytes (at most 20) of the code. */
void hmac_sha1_end(unsigned char mac[], unsigned long mac_len, hmac_ctx* cx);
