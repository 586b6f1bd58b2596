// Random patterns through the formatter, 8-bit and UTF-16, with a fixed pack
// of harmless arguments. Text conversions would read the integers of the
// pack as pointers, so 's' and 'S' are turned into 'd'; every other
// conversion reads an integer or a double, which any slot of the pack gives.
// The pattern is also bounded so that it cannot read past the pack or ask
// for gigantic fields.
//
// Checked: measuring and formatting agree on rejection, the measurement is
// never below what formatting produces, and formatting into a small buffer
// stays inside it (AddressSanitizer watches the exact-size heap buffer).

#include "zot-format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// 35 integer slots and 9 doubles (enough to fill the vector registers, so a
// double read never meets an unset register). A bounded pattern makes at most
// 24 reads (12 conversions, 12 stars), which stay inside the pack whatever
// mix of types they ask for.
#define KV_FUZZ_ARGS                                                                             \
    0LL, 1LL, -1LL, 7LL, 42LL, -42LL, 65LL, 255LL, 1.5, 1000LL, -1000LL, 0x7FFFFFFFLL, -3.25e10, \
        0x123456789LL, -0x123456789LL, 3LL, 9LL, 1e300, 10LL, 11LL, 12LL, -5LL, 0.0, 64LL,       \
        -64LL, 100LL, 1e-300, 2LL, 4LL, 5LL, -1.0, 6LL, 8LL, 13LL, 2.5, 14LL, 15LL, 16LL, 17LL,   \
        123.456, 18LL, 19LL, 20LL, 1e15

constexpr int kMaxPercents = 12;
constexpr int kMaxStars = 12;
constexpr int kMaxDigitRun = 4;
constexpr size_t kMaxPattern = 4096;
constexpr size_t kRoomyBuffer = size_t(1) << 18;

template <typename Ch>
void Bound(std::basic_string<Ch>& pattern)
{
    if (pattern.size() > kMaxPattern)
        pattern.resize(kMaxPattern);
    int percents = 0, stars = 0, digitRun = 0;
    for (Ch& c : pattern) {
        if (c == 's' || c == 'S')
            c = 'd';
        else if (c == '%' && ++percents > kMaxPercents)
            c = '_';
        else if (c == '*' && ++stars > kMaxStars)
            c = '_';
        if (c >= '0' && c <= '9') {
            if (++digitRun > kMaxDigitRun)
                c = '_';
        }
        else
            digitRun = 0;
    }
}

int Measure(const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    const int n = ZotGetFormattedLengthAV(pattern, args);
    va_end(args);
    return n;
}

int Measure(const char16_t* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    const int n = ZotGetFormattedLengthWV(pattern, args);
    va_end(args);
    return n;
}

int Format(char* output, int size, const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    const char* stop = nullptr;
    const int n = ZotFormatStringAV(output, size, pattern, args, &stop);
    va_end(args);
    if (stop && (stop < pattern || stop > pattern + std::char_traits<char>::length(pattern)))
        std::abort();
    return n;
}

int Format(char16_t* output, int size, const char16_t* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    const char16_t* stop = nullptr;
    const int n = ZotFormatStringWV(output, size, pattern, args, &stop);
    va_end(args);
    if (stop && (stop < pattern || stop > pattern + std::char_traits<char16_t>::length(pattern)))
        std::abort();
    return n;
}

template <typename Ch>
void Check(const std::basic_string<Ch>& pattern, int smallSize)
{
    const int measured = Measure(pattern.c_str(), KV_FUZZ_ARGS);

    // A rejected pattern still produces its output up to the rejection, so it
    // gets a buffer that bounded patterns cannot fill.
    std::vector<Ch> big(measured >= 0 ? size_t(measured) + 1 : kRoomyBuffer);
    const int formatted = Format(big.data(), int(big.size()), pattern.c_str(), KV_FUZZ_ARGS);
    if ((measured < 0) != (formatted < 0))
        std::abort();
    if (measured >= 0 && (formatted > measured || big[size_t(formatted)] != 0))
        std::abort();

    // Exact-size heap buffer: any write past it is caught.
    std::vector<Ch> small(static_cast<size_t>(smallSize));
    const int cut = Format(small.data(), smallSize, pattern.c_str(), KV_FUZZ_ARGS);
    if (cut > smallSize)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const bool wide = data[0] & 1;
    const int smallSize = 1 + data[1] % 48;
    data += 2;
    size -= 2;

    if (wide) {
        // Bytes above 0x7F become CJK units so non-ASCII text is covered too.
        std::u16string pattern;
        for (size_t i = 0; i < size && data[i]; ++i)
            pattern += data[i] < 0x80 ? char16_t(data[i]) : char16_t(0x4E00 + data[i]);
        Bound(pattern);
        Check(pattern, smallSize);
    }
    else {
        std::string pattern;
        for (size_t i = 0; i < size && data[i]; ++i)
            pattern += char(data[i]);
        Bound(pattern);
        Check(pattern, smallSize);
    }
    return 0;
}
