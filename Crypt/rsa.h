#pragma once
// The RSA public-key operation with PKCS #1 v1.5 encryption padding (block
// type 2), over the system's key record.

#include <cstdint>

#include "bignum.h"

struct RSAKey
{
    int32_t bits;     // modulus length in bits
    int32_t bytes;    // modulus length in bytes (k)
    Bignum modulus;
    Bignum exponent;  // public exponent
    // Private parts; empty (null) in a public key and unused here.
    Bignum private_exponent;
    Bignum p;
    Bignum q;
    Bignum iqmp;
    char* comment;    // malloc'ed text or null
};

/**
 * Pads the message into the k-byte block 00 02 <nonzero random bytes> 00
 * <message> and raises it to the public exponent modulo the modulus. The
 * caller writes the result as k big-endian bytes and frees it.
 * @return null when the message is longer than k - 11 bytes, the key is
 *         incomplete, or no secure random bytes could be had
 */
Bignum rsa_public_encrypt_pkcs1(const unsigned char* data, int len, const RSAKey* key);

/** Frees the numbers and the comment the record holds and sets them null. */
void rsa_free(RSAKey* key);
