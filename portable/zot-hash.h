#pragma once
// Digests, encodings and checksums: MD5 (raw or as lower-case hexadecimal
// text) for identifiers, Digest authentication and file checksums; base64
// in the standard and the URL-safe alphabets with one lenient decoder for
// both; the CRC-32 of zlib, gzip and PNG; the CRC-16/ARC of the item cache;
// and the salt of the encrypted stream. MD5 comes from OpenSSL, CRC-32 from
// zlib; base64 and CRC-16 are our own.
//
// Everything here is pure and may be called from any thread.

#include "zot-list.h"
#include "zot-string.h"

// ---- MD5 ----------------------------------------------------------------------

/** Length of an MD5 digest in bytes. */
constexpr int kZotMd5Size = 16;

/**
 * The MD5 digest of n bytes (data may be null when n is 0).
 * @return false with "cannot compute hash" in errText when the crypto
 *         library does not produce the digest
 */
bool XwMd5HashAsBin(const unsigned char* data, unsigned n, unsigned char digest[kZotMd5Size], CStringW& errText);

/** The digest as 32 lower-case hexadecimal digits; empty on failure. */
CStringA XwMd5HashAsHexStr(const CStringA& bytes);
CStringA XwMd5HashAsHexStr2(const unsigned char* data, unsigned n);
/** The same as a wide string; empty on failure and for n < 0. */
CStringW QvGetMD5Hash(const unsigned char* data, int n);

// ---- base64 -------------------------------------------------------------------

/** Encoder flags; they combine. */
constexpr unsigned kZotBase64NoPad = 1;     // no "=" after the last group
constexpr unsigned kZotBase64NoCrLf = 2;    // one line, no CR LF every 76 characters
constexpr unsigned kZotBase64UrlSafe = 4;   // "-" and "_" in place of "+" and "/"

/**
 * One line of base64: the standard alphabet with padding, or for urlSafe the
 * URL-safe alphabet without padding. "--cannot encode base64--" should the
 * encoder ever fail.
 */
CStringA ZotBase64Encode(const CStringA& bytes, bool urlSafe);
CStringA ZotBase64EncodeBinary(const unsigned char* data, int n, bool urlSafe);

/** Room the encoder needs for n bytes with these flags (never less than it
 *  writes); 0 for n <= 0. */
int Base64EncodeGetRequiredLength(int n, unsigned flags);

/**
 * Encodes n bytes into out. Without kZotBase64NoCrLf a CR LF follows every
 * 76 characters except at the very end.
 * @param outLen the capacity of out on entry, the characters written on
 *               return (no terminator is written)
 * @return false for a null argument or when the capacity is below
 *         Base64EncodeGetRequiredLength
 */
bool Base64Encode(const unsigned char* data, int n, char* out, int* outLen, unsigned flags);

/**
 * Lenient decoder of either alphabet (they may mix). Characters outside the
 * alphabets (line breaks, blanks ...) are skipped; a "=" ends the group of
 * four in progress, so padded pieces may follow one another. A group of k
 * characters gives 6k/8 bytes (a lone character gives none). Decoding stops
 * at n characters or a NUL.
 * @param out    may be null to measure only
 * @param outLen the capacity of out on entry; the full decoded length on
 *               return, whether or not it all fitted
 * @return true only when every byte was written (false when out is null)
 */
bool Base64Decode(const char* text, int n, unsigned char* out, int* outLen);

/** Decodes into out, which is sized to the decoded length. */
bool ZotBase64DecodeBinary(const CStringA& text, ZOT::CZotArray<unsigned char>& out);
/** Decodes into an 8-bit string (it may hold zero bytes); empty on failure. */
CStringA ZotBase64Decode8(const CStringA& text);

/** The six-bit value of a character of either alphabet, or -1. */
int DecodeBase64Char(unsigned ch);
/** The 64-character alphabet (not terminated) chosen by kZotBase64UrlSafe. */
const char* GetBase64EncodingTable(unsigned flags);

// ---- checksums ------------------------------------------------------------------

/** The standard CRC-32 (zlib, gzip, PNG), from 0 or continuing from initial
 *  (a previous result). The empty input gives the start value. */
unsigned ZotCrc32(const unsigned char* data, unsigned long n);
unsigned ZotCrc32(unsigned initial, const unsigned char* data, unsigned long n);

/** Continues a CRC-16/ARC (reflected polynomial 0xA001, no inversion) over n
 *  bytes; the caller supplies the start value (0 for the standard one). */
unsigned short crc16_update_block(const void* data, int n, unsigned short crc);

// ---- salt -----------------------------------------------------------------------

/** Fills 8 bytes with fresh salt from the system's random source. */
void ZotGenSalt8(unsigned char salt[8]);
