#pragma once
// The one printf-style formatter of the system, for both string widths. It
// walks the pattern itself, produces characters and strings itself and hands
// each numeric conversion to the C library's snprintf. Called without an
// output buffer it measures (numbers by an upper bound).

#include <cstdarg>

/**
 * Formats or measures.
 * @param output   buffer of the pattern's width, or null to measure
 * @param size     capacity of output in characters, terminator included;
 *                 with an output below 1 nothing is written and -1 returned
 * @param wide     true: pattern and output are char16_t; false: char
 * @param errorPos optional; set to null, and to the pattern position where
 *                 formatting stopped early (rejected pattern or full buffer)
 *                 or where a number was cut to the room left
 * @return the count of characters produced (see the buffer-full rules), or
 *         -1 when the pattern is rejected (%n is always rejected) or a
 *         measured count would not fit an int
 */
int _ZotFormatStringV(void* output, int size, bool wide, const void* pattern, const void** errorPos,
                      va_list args);

int ZotFormatStringWV(char16_t* output, int size, const char16_t* pattern, va_list args,
                      const char16_t** errorPos);
int ZotFormatStringAV(char* output, int size, const char* pattern, va_list args, const char** errorPos);
int ZotGetFormattedLengthWV(const char16_t* pattern, va_list args);
int ZotGetFormattedLengthAV(const char* pattern, va_list args);
int zot_swprintf(char16_t* output, int size, const char16_t* pattern, ...);
int zot_sprintf(char* output, int size, const char* pattern, ...)
    __attribute__((format(printf, 3, 4)));

/** One numeric conversion through snprintf. conv is one conversion text
 *  ('%', flags, width, precision, the standard length modifier of the value
 *  type, the conversion character), convLen its length; room is the number
 *  of characters that may be stored (a terminator is written after them).
 *  UTF-16: returns the units produced (at most 1023); 8-bit: returns
 *  snprintf's full length. -1 for a conversion text of 1023 or more, or one
 *  that is not exactly a single conversion reading this value type. */
int format_arg(const char16_t* conv, int convLen, int value, char16_t* output, int room);
int format_arg(const char16_t* conv, int convLen, long value, char16_t* output, int room);
int format_arg(const char16_t* conv, int convLen, long long value, char16_t* output, int room);
int format_arg(const char16_t* conv, int convLen, double value, char16_t* output, int room);
int format_arg(const char16_t* conv, int convLen, const void* value, char16_t* output, int room);
int format_arg(const char* conv, int convLen, int value, char* output, int room);
int format_arg(const char* conv, int convLen, long value, char* output, int room);
int format_arg(const char* conv, int convLen, long long value, char* output, int room);
int format_arg(const char* conv, int convLen, double value, char* output, int room);
int format_arg(const char* conv, int convLen, const void* value, char* output, int room);
