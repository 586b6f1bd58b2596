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
