#pragma once
// Numbers, counts, byte sizes, byte arrays and identifiers to text and back,
// and the messages for operating-system error numbers. Texts written into
// settings and files are plain decimal without digit grouping. Apart from
// XwGenerateRandomString, every function is pure.

#include <cstdint>

#include "zot-error.h"
#include "zot-string.h"

/** The 16-byte identifier record. */
struct _GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(_GUID) == 16, "an identifier is 16 bytes");

// ---- integers and floats to text --------------------------------------------

CStringW QvIntToString(int value);
CStringA ZotIntToStringA(int value);
/** Plain decimal, no digit grouping. */
CStringW Count64ToStringThou3(int64_t value);
CStringW Count32ToStringThou3(uint32_t value);
/** One decimal ("%.1f"). */
CStringW CountFloatToStringThou3(float value);

/**
 * A byte size with one decimal and a unit of 1024: below 1024 (negative
 * values included) no unit, then " KB", " MB" and " GB" ("1.5 KB").
 */
CStringW Count64ToStringKMG(int64_t value);
/** The same as Count64ToStringKMG. */
CStringW XwFormatByteSize(int64_t value);
/** A count shortened by 1000: up to 9999 as it is, up to 9999999 in
 *  thousands with "K", above in millions with "M" ("10K", "12M"). */
CStringW Count32ToStringKM(uint32_t value);

/**
 * The shortest plain rendering of a double: 16 significant digits ("%#.16g"),
 * then at most maxFractionDigits digits after the point (cut, not rounded),
 * trailing zeros removed but at least one kept; an exponent part stays
 * ("1.0e+20"). 2 gives "2.0".
 */
CStringW ZotFloatToString(double value, unsigned maxFractionDigits);

// ---- text to numbers --------------------------------------------------------

/**
 * The value of a size text: decimal digits with an optional final K or M
 * (either case; 1024 and 1048576). An empty text is 0. A malformed text, or
 * one whose value does not fit, gives INT64_MAX.
 */
int64_t StringKMtoCount64(const CStringW& text);

/**
 * Reads a size range "low,high"; an empty side reads as 0.
 * @return false with errText when the comma is missing or repeated or a side
 *         is malformed (low is already set when only the high side is bad).
 */
bool StringToCountRange64(const CStringW& text, int64_t& low, int64_t& high, CStringW& errText);

/**
 * Strict decimal parsers of 8-bit text. The signed ones accept one leading
 * "-". The digits may be followed by the end of the text, or by a blank or
 * LF after which the rest is ignored; "-" alone and an empty text give 0.
 * @return false with kind 6 and "bad Int32(A) number in " (Int64, UInt64)
 *         + valueName + ": " + text for any other character, and for a value
 *         outside the type's range; out is then 0.
 */
bool XwParseInt32(const char* text, const char* valueName, int& out, ZotTermErr& err, CStringW& errText);
bool XwParseInt64(const char* text, const char* valueName, int64_t& out, ZotTermErr& err, CStringW& errText);
bool XwParseUInt64(const char* text, const char* valueName, uint64_t& out, ZotTermErr& err,
                   CStringW& errText);

/** True when all n units are "0" to "9" (true for n <= 0). */
bool IsDecNumber(const char16_t* text, int n);

/**
 * Reads leading decimal digits, at most n (no limit for n < 0), into value
 * (modulo 2^32). end, when given, receives the first unread unit.
 * @return true when at least one digit was read.
 */
bool GetDecNumber(const char16_t* text, int n, unsigned& value, const char16_t** end);
/** The same over bytes; bytes 80 to FF are no digits. */
bool GetDecNumberA(const char* text, int n, unsigned& value, const char** end);

/** True when all n units are ASCII hexadecimal digits (true for n <= 0). */
bool IsHexNumber(const char16_t* text, int n);
bool IsHexNumber(char16_t* text, int n);

/**
 * Reads hexadecimal digits of text from index, at most n (no limit for
 * n < 0), into value (modulo 2^32); the end of the text stops it. end, when
 * given, receives index + the digits read.
 * @return true when at least one digit was read; false for an index outside
 *         the text.
 */
bool GetHexNumber(const CStringW& text, int index, int n, unsigned& value, int* end);

/**
 * An unsigned 64-bit number from the front of text, as the C library's
 * wcstoull reads it: leading blanks (space, tab, line feed, vertical tab,
 * form feed, carriage return), then one "+" or "-", then with base 0 or 16
 * a "0x" or "0X" (base 0 becomes 16 after it, 8 after any other leading
 * "0", else 10), then digits 0-9, a-z, A-Z (10 to 35) below the base.
 * A "-" negates the value modulo 2^64. A value beyond 2^64 - 1 gives
 * 2^64 - 1 (not negated) with errno ERANGE, the further digits still being
 * read; a base other than 0 and 2 to 36 gives 0 with errno EINVAL.
 * @param end when given, receives the unit after the last digit read, or
 *            text itself when no digit was read (also after a "0x" that no
 *            hexadecimal digit follows: the library would point at the "x")
 */
uint64_t zot_wcstoul(const char16_t* text, char16_t** end, int base);

// ---- bytes and identifiers to text ------------------------------------------

/** Two hexadecimal digits per byte, high nibble first. */
CStringW ZotByteArrayToHexStr(const unsigned char* bytes, int n, bool lowerCase);
CStringA ZotByteArrayToHexStrA(const unsigned char* bytes, int n, bool lowerCase);
CStringA ZotByteArrayToHexStrLowerA(const unsigned char* bytes, int n);

/** "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case, 38 characters. */
CStringW XwGUIDtoString(const _GUID& guid);

/** A random token for temporary names and boundaries: two random 32-bit
 *  values in upper-case hexadecimal without padding, 2 to 16 characters. */
CStringA XwGenerateRandomString();

// ---- system errors ----------------------------------------------------------

/**
 * The message for a POSIX error number, "<system text> (error <n>)", and its
 * kind in err: EPERM and EACCES 7, ENOENT and ENOTDIR 17, ENOSPC 10, any
 * other 6.
 */
CStringW GetSysErr(unsigned errorNumber, ZotTermErr& err);

/** The system text for errorNumber decoded as UTF-8 ("Error" when empty),
 *  followed by " (error <n>)". */
CStringW GetSystemErrorMessage(unsigned errorNumber);
/** GetSystemErrorMessage of the calling thread's errno. */
CStringW GetLastErrorMessage();
