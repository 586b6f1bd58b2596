#pragma once
// DES (FIPS 46-3) in ECB behind the buffer interface of Sun RPC, as the item
// encryption calls it: a key, a buffer, its length and a mode; a status
// number in return.
//
// Pure functions; any number of threads may call them at once.

/** Status of ecb_crypt. */
constexpr int kDesErrNone = 0;        // done
constexpr int kDesErrNoHwDevice = 1;  // done in software: the mode did not ask for it
constexpr int kDesErrHwError = 2;     // the DES core failed
constexpr int kDesErrBadParam = 3;    // bad length or a null argument; nothing was changed

/** Mode bits of ecb_crypt. Every caller sets the software bit: mode 2
 *  encrypts, mode 3 decrypts. */
constexpr unsigned kDesModeDecrypt = 1;   // bit 0: 0 encrypts, 1 decrypts
constexpr unsigned kDesModeSoftware = 2;  // bit 1: software
constexpr unsigned kDesSwEncrypt = kDesModeSoftware;
constexpr unsigned kDesSwDecrypt = kDesModeSoftware | kDesModeDecrypt;

/** Largest buffer ecb_crypt accepts in one call; callers slice longer ones. */
constexpr unsigned kDesMaxData = 8192;

/**
 * Encrypts or decrypts buf in place, each 8-byte block on its own, under
 * the 8-byte key (the lowest bit of every key byte is ignored, as DES does).
 * @return a status above: kDesErrBadParam, with buf unchanged, when len is
 *         not a multiple of 8, exceeds kDesMaxData, or key or buf (for
 *         len > 0) is null; kDesErrNoHwDevice when the software bit is
 *         missing (the work is still done); otherwise kDesErrNone. Callers
 *         treat every status other than kDesErrNone as failure.
 */
int ecb_crypt(const char* key, char* buf, unsigned len, unsigned mode);

/**
 * Turns every key byte b into (b AND 0x7E) with its lowest bit set when that
 * leaves an even number of one bits: the byte keeps bits 1 to 6, loses bit 7
 * and gets odd parity. Stored keys rely on this exact form, so bit 7 is
 * cleared even though it is a key bit of DES (48 effective key bits).
 */
void des_setparity(char* key);
