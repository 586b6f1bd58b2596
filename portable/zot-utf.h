#pragma once
// Conversions between the library's UTF-16 text and the forms text takes
// outside memory: UTF-8, UTF-16 of a stated byte order, legacy code pages.
//
// Buffer converters share one shape:
//   (source, source length, output, output capacity, result*, error position*)
// A source length < 0 means NUL-terminated; a NUL inside the counted source
// also ends the conversion. The capacity counts output units including the
// terminator, which is always written when output is written. Output null
// with capacity > 0 measures how much of the source fits; capacity <= 0
// measures the full output length. With an error position the first bad
// sequence stops the conversion (result 1 or 2) and the position receives
// its source index; without one, bad input becomes U+FFFD. The return value
// is the number of units written or counted, without the terminator.

#include <cstddef>

#include "zot-string.h"

enum EnZotUtfConversionResult : int {
    UtfOk = 0,
    UtfInvalidSequence = 1,
    UtfIncompleteSequence = 2,
    UtfOutputTooSmall = 3,
};

int ZotWCharToUtf8(const char16_t* source, int sourceLen, char* output, int outputCap,
                   EnZotUtfConversionResult* result, int* errorPos);
int ZotUtf8ToWChar(const char* source, int sourceLen, char16_t* output, int outputCap,
                   EnZotUtfConversionResult* result, int* errorPos);
/** Source: UTF-32 code points; surrogates and values above U+10FFFF are
 *  bad input. Code points above U+FFFF become surrogate pairs. */
int ZotUtf32ToWChar(const char32_t* source, int sourceLen, char16_t* output, int outputCap,
                    EnZotUtfConversionResult* result, int* errorPos);
/** Source: UTF-16 big-endian, two bytes per unit, high byte first; the source
 *  length and the error position count units. */
int ZotUtf16BEToWChar(const unsigned char* source, int sourceLen, char16_t* output, int outputCap,
                      EnZotUtfConversionResult* result, int* errorPos);
/** Output: UTF-16 little-endian units (native order on this platform). */
int ZotWCharToUtf16LE(const char16_t* source, int sourceLen, char16_t* output, int outputCap,
                      EnZotUtfConversionResult* result, int* errorPos);

template <typename T>
inline size_t zot_strlen(const T* text)
{
    if (!text)
        return 0;
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// ---- string operations -------------------------------------------------------
//
// Conversions of whole strings, built on the buffer converters. They size
// the result from the input, so the output is never too small. A null or
// empty source, or one whose first unit or byte is zero, gives an empty
// string; a zero unit or byte inside the source ends the conversion.
// Counts n < 0 mean NUL-terminated.

/** UTF-8 form of the text; invalid surrogate units become U+FFFD. */
CStringA QvUnicodeToUtf8(const CStringW& s);
CStringA QvUnicodeToUtf8(const char16_t* s);

/** Text decoded from UTF-8; invalid sequences become U+FFFD. */
CStringW QvUtf8ToUnicode(const CStringA& s);
CStringW QvUtf8ToUnicode(const char* s);

/**
 * Strict UTF-8 decoding. On success out receives the text. On failure out is
 * left as it was and errText becomes "bad UTF-8 sequence at pos <n> in
 * string <input rendered printable>".
 */
bool QvUtf8ToUnicode(const char* bytes, int n, CStringW& out, CStringW& errText);
bool QvUtf8ToUnicode(const CStringA& s, CStringW& out, CStringW& errText);

/** Strict UTF-8 decoding; text that is not valid UTF-8 is taken as Latin-1
 *  instead (up to its first zero byte), so nothing is ever replaced. */
CStringW XwUtf8ToUnicode(const CStringA& s);

/** One byte per unit: units up to 255 keep their value, others become '?'. */
CStringA QvTruncateUnicodeToChar(const CStringW& s);

/** One unit per byte (Latin-1); all n bytes, zero bytes included. */
CStringW QvExpandCharToUnicode(const char* bytes, int n);
CStringW QvExpandCharToUnicode(const CStringA& s);

/** Copies of native (little-endian) UTF-16 units up to n or the first zero
 *  unit, whichever comes first. No unit is checked or replaced. */
CStringW ZotUtf16ToUnicode(const char16_t* units, int n);
CStringW ZotUtf16LEToUnicode(const char16_t* units, int n);
CStringW ZotUtf16ToUnicode(const CStringW& s);
CStringW ZotUnicodeToUtf16(const CStringW& s);
CStringW ZotUnicodeToUtf16LE(const CStringW& s);

/** Text from n big-endian UTF-16 units (2n bytes, high byte first); invalid
 *  surrogate units become U+FFFD. */
CStringW ZotUtf16BEToUnicode(const unsigned char* units, int n);

/**
 * The text as little-endian UTF-16 in a caller's buffer of capacity units
 * (terminator included); invalid surrogates become U+FFFD.
 * @return the units written, without the terminator
 */
int ZotUnicodeToUtf16LE(const CStringW& s, char16_t* buffer, int capacity);

/**
 * UTF-8 for code page 0 or 65001. Encoding into any other page is not
 * supported: that is reported to the assertion routine and the text is
 * narrowed one byte per unit instead.
 */
CStringA QvUnicodeToCodePage(const CStringW& s, int codePage);

/**
 * Decodes text in a Windows code page; 0 and 65001 mean UTF-8 (strict, as
 * above). The text ends at n bytes or its first zero byte. An empty text
 * always succeeds. On failure out is left as it was and errText says why:
 * "Unknown or unsupported ANSI code page: <page>", or a message naming the
 * page and the position of the first byte that cannot be decoded.
 */
bool QvCodePageToUnicode(const char* bytes, int n, int codePage, CStringW& out, CStringW& errText);
bool QvCodePageToUnicode(const CStringA& s, int codePage, CStringW& out, CStringW& errText);
/** The same for bytes held one per unit in a wide string (narrowed first). */
bool QvCodePageWToUnicode(const CStringW& s, int codePage, CStringW& out, CStringW& errText);

/** Windows-1252 decoding; the five bytes the page leaves undefined (81, 8D,
 *  8F, 90, 9D) keep their value, like every byte outside 80..9F. */
CStringW CA2CT(const CStringA& s);
/** Windows-1252 encoding, the inverse of CA2CT; a unit the page cannot
 *  represent becomes "?". */
CStringA CT2CA(const CStringW& s);

/** The number of leading units of s whose UTF-8 form fits in maxBytes bytes.
 *  A character is never split, and the count stops before an invalid
 *  surrogate unit. */
int StrGetLengthForUtf8(const CStringW& s, unsigned maxBytes);
/** Cuts s to StrGetLengthForUtf8 units; true when something was cut. */
bool StrTruncateByUtf8Length(CStringW& s, unsigned maxBytes);
