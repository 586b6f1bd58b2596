#pragma once
// RC6-32/20 (32-bit words, 20 rounds) as specified for the AES candidates.
//
// Plain functions over round keys the caller owns; no shared state.

#include <cstdint>

/** Number of round-key words of RC6-32/20. */
constexpr int kRc6RoundKeyWords = 44;
/** Number of bytes in an RC6 block. */
constexpr int kRc6BlockSize = 16;
/** Longest key RC6 defines: 255 bytes, that is 64 words. */
constexpr int kRc6MaxKeyWords = 64;

/**
 * The RC6 key schedule over keyWords little-endian 32-bit words of key
 * (4 * keyWords bytes are read), with the magic constants P32 and Q32 and
 * 3 x 44 mixing steps (3 x keyWords for keys longer than 44 words).
 * @return 1 on success; 0 for a length below 0 or above 64 words, and then
 *         the round keys are zeroed
 */
int rc6_set_key(const unsigned char* key, int keyWords, uint32_t roundKeys[kRc6RoundKeyWords]);

/** One block, read and written as four little-endian words; in and out may
 *  be the same buffer. */
void rc6_encrypt(const unsigned char in[kRc6BlockSize], unsigned char out[kRc6BlockSize],
                 const uint32_t roundKeys[kRc6RoundKeyWords]);
void rc6_decrypt(const unsigned char in[kRc6BlockSize], unsigned char out[kRc6BlockSize],
                 const uint32_t roundKeys[kRc6RoundKeyWords]);
