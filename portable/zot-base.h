#pragma once
// The library's own small C runtime for UTF-16 text: comparison, search,
// bounded copies, case mapping and classification from the library's own
// interval tables (never the platform locale), and the number conversions.
// All functions work on NUL-terminated runs of char16_t or bytes, count in
// code units and never allocate.

#include <cstddef>
#include <cstdint>
#include <ctime>

// ---- comparison, search and length ---------------------------------------

/** Unit-by-unit comparison; the difference of the first differing units as
 *  unsigned 16-bit values, 0 when equal through the terminator. */
int zot_wcscmp(const char16_t* a, const char16_t* b);
int zot_wcsncmp(const char16_t* a, const char16_t* b, size_t n);
/** As zot_wcscmp after mapping both units through WCharToLower. */
int zot_wcsicmp(const char16_t* a, const char16_t* b);
int zot_wcsnicmp(const char16_t* a, const char16_t* b, size_t n);
/** 8-bit, at most n bytes; bytes are compared as signed values. */
int zot_strncmp(const char* a, const char* b, size_t n);

const char16_t* zot_wcsstr(const char16_t* text, const char16_t* part);
const char16_t* zot_wcschr(const char16_t* text, char16_t c);
const char16_t* zot_wcsrchr(const char16_t* text, char16_t c);
const char16_t* zot_wcspbrk(const char16_t* text, const char16_t* set);
size_t zot_wcsspn(const char16_t* text, const char16_t* set);
size_t zot_wcscspn(const char16_t* text, const char16_t* set);

/** Units before the terminator, at most max; 0 for a null pointer. */
size_t zot_strnlen(const char16_t* text, size_t max);
size_t zot_strnlen(const char* text, size_t max);

/** Walks a and b while b's unit is not 0 and equals a's; returns the
 *  position in b where the walk stopped (b's terminator when b is a prefix). */
const char16_t* zot_str_left_cmp(const char16_t* a, const char16_t* b);
const char16_t* zot_str_left_cmpn(const char16_t* a, const char16_t* b, size_t n);
const char* zot_str_left_cmp(const char* a, const char* b);
const char* zot_str_left_cmpn(const char* a, const char* b, size_t n);

inline int zot_cmpchr(char16_t a, char16_t b) { return int(a) - int(b); }
inline int zot_cmpchr(char a, char b) { return int(static_cast<signed char>(a)) - int(static_cast<signed char>(b)); }

// ---- copy and fill --------------------------------------------------------

/** Copies at most min(size - 1, count) units, stopping after a copied
 *  terminator; terminates dest when the limit is reached first. Size 0
 *  writes nothing; a null source gives an empty text. */
char16_t* zot_wcsncpy_s(char16_t* dest, size_t size, const char16_t* source, size_t count);
char16_t* zot_strcpyt(char16_t* dest, const char16_t* source);
char* zot_strcpyt(char* dest, const char* source);
/** Stores n copies of c; writes no terminator. */
char16_t* zot_strset(char16_t* dest, char16_t c, size_t n);
char* zot_strset(char* dest, char c, size_t n);

/** 0 on success, 22 for a null pointer, 34 for a destination too small (the
 *  destination's size bytes are then cleared). */
int memcpy_s(void* dest, size_t size, const void* source, size_t count);
/** 0 on success, 22 for a null pointer, 34 for a destination too small
 *  (destination untouched). Overlap-safe. */
int memmove_s(void* dest, size_t size, const void* source, size_t count);

template <typename T>
inline T* zot_align_ptr_up(T* p, size_t alignment)
{
    const uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<T*>((v + alignment - 1) / alignment * alignment);
}

// ---- one unit per byte, no UTF-8, no terminator written -------------------

/** n < 0: the source's length; n is cut to destSize; byte b becomes unit b. */
int ZotCharToWChar(const char* source, int n, char16_t* dest, int destSize);
/** n < 0: the source's length; n is cut to destSize; each unit keeps its low 8 bits. */
int ZotWCharToChar(const char16_t* source, int n, char* dest, int destSize);

// ---- case and classification ----------------------------------------------

char16_t WCharToLower(char16_t c);
char16_t WCharToUpper(char16_t c);
bool IsWCharAlpha(char16_t c);
bool IsWCharAlphaNumeric(char16_t c);
bool IsWCharNumeric(char16_t c);
bool IsWCharSpace(char16_t c);
char16_t WCharToNormalWidth(char16_t c);
/** 8-bit, in place: A-Z become a-z. */
char* _strlwr(char* text);

// ---- numbers --------------------------------------------------------------

/** Writes value's digits into buffer (size units including the terminator)
 *  and returns buffer. Radix 0 means 10; digits above 9 are a-z. A text that
 *  does not fit, or a radix outside 2..36, leaves buffer empty. */
char16_t* zot_itow(int value, char16_t* buffer, int size, int radix);
char16_t* zot_ltow(long long value, char16_t* buffer, int size, int radix);
char* zot_itoa(int value, char* buffer, int size, int radix);

/** Signed parses: white space, one sign, then digits of the base (base 0:
 *  "0x" hexadecimal, a leading 0 octal, else decimal). A bad base sets errno
 *  22 and returns 0 (end untouched); overflow sets errno 34 and clamps. With
 *  no digit (also after a "0x" without a hexadecimal digit) the result is 0
 *  and end is text. end may be null. */
long long zot_wcstol(const char16_t* text, const char16_t** end, int base);
int zot_wcstoi(const char16_t* text, const char16_t** end, int base);
long long zot_wcstoi64(const char16_t* text, const char16_t** end, int base);
int _wtoi(const char16_t* text);
int zot_wtoi(const char16_t* text);

// ---- time and scanning ----------------------------------------------------

/** strftime over UTF-16: returns the units written into dest (maxUnits
 *  counts the terminator), 0 with dest empty when nothing was produced or the
 *  text does not fit. */
size_t zot_wcsftime(char16_t* dest, size_t maxUnits, const char16_t* pattern, const struct tm* time);
/** vsscanf over the UTF-8 forms of text and pattern; string conversions
 *  deliver UTF-8 bytes. */
int zot_swscanf(const char16_t* text, const char16_t* pattern, ...);

// ---- interval tables --------------------------------------------------------
// Constant data (zot-chartables.cpp, generated by data/gen-chartables.py):
// rows sorted ascending by first unit, non-overlapping, searched by binary
// search.

struct ZotCharInterval {
    char16_t first;
    char16_t last;
};
/** Maps every unit c in [first, last] to c + offset (modulo 2^16). */
struct ZotCaseInterval {
    int16_t offset;
    char16_t first;
    char16_t last;
};
struct ZotCharIntervalTable {
    const ZotCharInterval* rows;
    size_t count;
};
struct ZotCaseIntervalTable {
    const ZotCaseInterval* rows;
    size_t count;
};

extern const ZotCharIntervalTable g_zotLetterTable;      // IsWCharAlpha
extern const ZotCharIntervalTable g_zotLetterDigitTable; // IsWCharAlphaNumeric
extern const ZotCharIntervalTable g_zotDigitTable;       // IsWCharNumeric
extern const ZotCharIntervalTable g_zotSpaceTable;       // IsWCharSpace
extern const ZotCaseIntervalTable g_zotUpperCaseTable;   // WCharToLower
extern const ZotCaseIntervalTable g_zotLowerCaseTable;   // WCharToUpper
