#pragma once
// The DES forms of an item's encrypted blocks (cipher types 0, 1 and 2) and
// the keyless scramble of unprotected values and login address lines.
//
// A DES block is the text as little-endian UTF-16 units followed by 1 to 4
// zero units (so its byte length is a multiple of 8), encrypted block by
// block (ECB) and written in the six-bit text encoding of Encryption.h.
// Keys come from texts through QvGenerateKey. A wrong key is not detected
// here: it decrypts to meaningless text, which the item envelope's password
// check rejects.
//
// No shared state: every function works on its arguments only.

#include "zot-string.h"

/** Length of a DES key in bytes. */
constexpr int kQvDesKeySize = 8;

/**
 * The DES key of a text: byte j is the sum of the high and the low byte of
 * the text's unit j (0 past its end), modulo 256, for j = 0 to 7; then
 * des_setparity. Texts that agree in their first 8 units give the same key.
 */
void QvGenerateKey(const CStringW& text, unsigned char key[kQvDesKeySize]);

/**
 * Single DES: byte form, encryption under key, six-bit encoding into out.
 * @return false, out unchanged, only when the DES primitive fails (or the
 *         key is null)
 */
bool QvEncryptAndEncode_1DES(const CStringW& plain, CStringW& out, const unsigned char* key);

/**
 * Two-key triple DES EDE: byte form, then encryption under key1, decryption
 * under key2 and encryption under key1, each over all bytes; then encoding.
 * @return false, out unchanged, when a DES step fails
 */
bool QvEncryptAndEncode_3DES(const CStringW& plain, CStringW& out, const unsigned char* key1,
                             const unsigned char* key2);

/**
 * Decodes the block text, decrypts it under key and takes the text: the
 * units up to the first zero unit. The decoded length is rounded up to
 * whole 8-byte blocks, so a last partial block decrypts to bytes that lie
 * behind the text's terminating zero unit.
 * @return false, out unchanged, only when the DES primitive fails (or the
 *         key is null); a wrong key gives meaningless text and true
 */
bool QvDecodeAndDecrypt_1DES(const CStringW& block, CStringW& out, const unsigned char* key);

/**
 * Triple DES. Without layered: decode, then decryption under key1,
 * encryption under key2 and decryption under key1 over the same bytes, then
 * take the text. With layered (the old type-1 form, read only): single-DES
 * decryption under key1, single-DES encryption of that text under key2 and
 * single-DES decryption of the result under key1, each through the text form.
 * @return false, out unchanged, as soon as a step fails
 */
bool QvDecodeAndDecrypt_3DES(const CStringW& block, CStringW& out, const unsigned char* key1,
                             const unsigned char* key2, bool layered);

/**
 * DES in ECB over the buffer in place, in slices of at most 8192 bytes.
 * @return false, buf unchanged, for a length that is not a multiple of 8
 *         (which the DES primitive refuses), a null key, or a null buffer
 *         with len > 0; false also when the primitive fails a slice
 */
bool QvEncryptBin(unsigned char* buf, int len, const unsigned char* key);
bool QvDecryptBin(unsigned char* buf, int len, const unsigned char* key);

/**
 * The keyless scramble: each unit u becomes three characters U+0040 + the
 * bits 12 to 15, 6 to 11 and 0 to 5 of (u XOR a fixed mask). Every output
 * character lies in U+0040 to U+007F; the output is three times as long.
 */
CStringW QvSimpleProtectString(const CStringW& text);

/**
 * The inverse of QvSimpleProtectString.
 * @return false, out unchanged, when the length is not a multiple of 3 or a
 *         character lies outside U+0040 to U+007F; an empty input gives an
 *         empty out and true
 */
bool QvSimpleUnprotectString(const CStringW& scrambled, CStringW& out);
