#pragma once
// Which of the processor's cipher and hash instructions the primitives use.
// The choice is made at run time, so one build serves processors with and
// without them; the portable paths give the same bytes.

/** True when AES runs on the processor's AES instructions. */
bool crypt_uses_aes_instructions();
/** True when AES, without the AES instructions, runs on the SSSE3 byte
 *  shuffles rather than the bitsliced cipher. */
bool crypt_uses_aes_shuffles();
/** True when the byte-shuffle AES runs on 256-bit registers (AVX2), two
 *  blocks in each, for counter mode. */
bool crypt_uses_wide_shuffles();
/** True when SHA-1 runs on the processor's SHA instructions. */
bool crypt_uses_sha_instructions();
/**
 * Makes every primitive take its portable path (true) or use the processor's
 * instructions where present (false, the default). Lets the two paths be
 * compared on one machine; affects all threads.
 */
void crypt_force_portable(bool force);

/**
 * With true, AES without the AES instructions takes the bitsliced cipher
 * even where SSSE3 is present, so that all three AES paths can be compared
 * on one machine; false (the default) restores the choice. Affects all
 * threads.
 */
void crypt_force_bitsliced(bool force);

/**
 * With true, the byte-shuffle AES keeps to 128-bit registers even where AVX2
 * is present, so that both widths can be compared on one machine; false (the
 * default) restores the choice. Affects all threads.
 */
void crypt_force_narrow_shuffles(bool force);
