#pragma once
// PBKDF2 (PKCS #5 v2) with HMAC-SHA1 as its pseudo-random function.

/**
 * Derives key_len bytes from the password and the salt with iter rounds
 * (iter 0 counts as 1). Block i (from 1) uses the salt followed by i as four
 * big-endian bytes; the last block is cut to what remains.
 */
void derive_key(const unsigned char pwd[], unsigned int pwd_len, const unsigned char salt[],
                unsigned int salt_len, unsigned int iter, unsigned char key[], unsigned int key_len);
