#pragma once
// AES (FIPS 197), encryption direction only: the item envelope runs AES in
// counter mode, which never needs the inverse cipher.
//
// Plain functions over a context the caller owns; no shared state, so any
// number of threads may use their own contexts at once.

#include <cstddef>
#include <cstdint>

/** Number of bytes in an AES block. */
constexpr int kAesBlockSize = 16;

/** The expanded encryption key: up to 15 round keys of four words, and the
 *  round count (10, 12 or 14; 0 while no key is set). */
struct aes_encrypt_ctx {
    uint32_t roundKeys[60];
    int rounds;
};

/**
 * Expands an AES key.
 * @param keyLen 16, 24 or 32 when counted in bytes, or 128, 192 or 256 when
 *               counted in bits
 * @return 1 on success; 0 for any other length, and then the context is
 *         cleared and must not be used for encryption
 */
int aes_set_encrypt_key(const unsigned char* key, int keyLen, aes_encrypt_ctx* ctx);

/** Encrypts one 16-byte block; in and out may be the same buffer. A context
 *  without a key (rounds 0) writes zero bytes. */
void aes_encrypt_block(const unsigned char in[kAesBlockSize], unsigned char out[kAesBlockSize],
                       const aes_encrypt_ctx* ctx);

/**
 * Counter mode over whole blocks, in place: bytes 0 to 7 of the counter
 * block are one little-endian 64-bit number (wrapping without carry into
 * byte 8), incremented before each block is encrypted; data is XORed with
 * the encrypted counter blocks. On return counter holds the last value used.
 * A context without a key leaves the data unchanged and only counts.
 */
void aes_ctr_le64_blocks(unsigned char* data, size_t blocks, unsigned char counter[kAesBlockSize],
                         const aes_encrypt_ctx* ctx);
