#pragma once
// Natural numbers of any size for the RSA public-key operation. A number is
// an array of 16-bit digits, least significant first, preceded by its digit
// count: b[0] is the count, b[1] .. b[b[0]] the digits. Numbers are zeroed
// when freed because they may carry secrets.
//
// Allocation failure makes a function return nothing (null); every function
// accepts null inputs by returning null.

#include <cstdint>

typedef uint16_t BignumInt;
typedef uint32_t BignumDblInt;
typedef BignumInt* Bignum;

constexpr int BIGNUM_INT_BITS = 16;

/** A zero number of len digits; null when memory cannot be had. */
Bignum newbn(int len);
/** Zeroes the digits and frees them; null is ignored. */
void freebn(Bignum b);
/** A copy of b. */
Bignum copybn(Bignum b);
/** The number of the nbytes big-endian bytes, leading zero digits dropped
 *  (zero has no digits). */
Bignum bignum_from_bytes(const unsigned char* data, int nbytes);
/** The low len bytes of b, big-endian, zero-padded in front. */
void bignum_to_bytes(Bignum b, unsigned char* buffer, int len);
/** The number of significant bits of b (0 for zero). */
int bignum_bitcount(Bignum b);

/**
 * base ^ exp mod mod by left-to-right square-and-multiply.
 * @return the result, or null when mod is zero (or a number is missing)
 */
Bignum modpow(Bignum base, Bignum exp, Bignum mod);
/**
 * Divides p by mod: the remainder into *result and, when quotient is given,
 * the quotient into *quotient (both new numbers for the caller to free).
 * @return false (nothing set) when mod is zero or memory cannot be had
 */
bool bigdivmod(Bignum p, Bignum mod, Bignum* result, Bignum* quotient);

// ---- the schoolbook steps beneath ---------------------------------------------
// Raw digit arrays, least significant first, without the count.

/** c (alen + blen digits) = a * b. c must not overlap a or b. */
void internal_mul(const BignumInt* a, int alen, const BignumInt* b, int blen, BignumInt* c);
/**
 * Reduces a (alen digits) in place modulo m (mlen digits, top bit of the top
 * digit set): on return the low mlen digits of a hold the remainder and the
 * rest are zero. When quot is given it receives the alen - mlen + 1 digits
 * of the quotient.
 */
void internal_mod(BignumInt* a, int alen, const BignumInt* m, int mlen, BignumInt* quot);
