#pragma once
// Blowfish with 16 rounds as published by its designer, and the counter mode
// the item envelope runs it in.
//
// Plain functions over a context the caller owns; the initial tables are
// read-only, so any number of threads may use their own contexts at once.

#include <cstdint>

/** Longest key that changes the schedule: 18 P-array words of 4 bytes. */
constexpr int kBlowfishMaxKeyBytes = 72;

/**
 * The key schedule and the counter of the counter mode. The counter block
 * is the 64-bit number ctrHigh:ctrLow; the caller seeds it directly, and
 * blowfish_setkey leaves it as it is, so it may be seeded before or after
 * the key is set.
 */
struct blowfish_ctx {
    uint32_t P[18];
    uint32_t S[4][256];
    uint32_t ctrHigh;
    uint32_t ctrLow;
};

/**
 * The standard key schedule: the key bytes are cycled over the P-array,
 * then the P-array and S-boxes are replaced by repeated encryptions of a
 * zero block. Only the first 72 key bytes count; an empty key (or a null
 * one) acts as a key of zero bytes instead of failing.
 */
void blowfish_setkey(blowfish_ctx* ctx, const unsigned char* key, int keyLen);

/** Encrypts one 64-bit block given as its halves; the left half is the
 *  block's first four bytes read big-endian. */
void blowfish_encrypt(uint32_t left, uint32_t right, uint32_t* outLeft, uint32_t* outRight,
                      const blowfish_ctx* ctx);

/**
 * Counter mode in place (encryption and decryption are the same operation).
 * For each 8-byte block: the key stream is the encryption of the block
 * (ctrHigh, ctrLow); the data, read as two big-endian words, is XORed with
 * it and written back big-endian; then the counter is incremented as one
 * 64-bit number. The counter carries over from call to call.
 *
 * The length should be a multiple of 8. Trailing bytes of a shorter last
 * block are still XORed with the leading bytes of the next key-stream block
 * (and the counter advances), so no byte is ever left in plain text.
 */
void blowfish_msb_sdctr(unsigned char* data, int len, blowfish_ctx* ctx);
