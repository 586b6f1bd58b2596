#pragma once
// Which of the processor's cipher and hash instructions the primitives use.
// The choice is made at run time, so one build serves processors with and
// without them; the portable paths give the same bytes.

/** True when AES runs on the processor's AES instructions. */
bool crypt_uses_aes_instructions();
/** True when SHA-1 runs on the processor's SHA instructions. */
bool crypt_uses_sha_instructions();
/**
 * Makes every primitive take its portable path (true) or use the processor's
 * instructions where present (false, the default). Lets the two paths be
 * compared on one machine; affects all threads.
 */
void crypt_force_portable(bool force);
