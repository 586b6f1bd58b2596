// Feeds arbitrary bytes to the UTF converters, as UTF-8 and as UTF-16 of
// either byte order. Checks: counts stay below the capacity and nothing is
// written past it (buffers are exactly the capacity, so the sanitizer sees any
// overrun), measuring agrees with writing, replacing output is always valid
// and converts back unchanged, and valid input round-trips exactly.
#include "zot-utf.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

// memcmp that accepts null pointers for empty runs.
bool Same(const void* a, const void* b, size_t bytes)
{
    return bytes == 0 || memcmp(a, b, bytes) == 0;
}

template <typename T>
size_t UpToNul(const T* text, size_t n)
{
    size_t i = 0;
    while (i < n && text[i] != 0)
        ++i;
    return i;
}

template <typename In, typename Out>
using Converter = int (*)(const In*, int, Out*, int, EnZotUtfConversionResult*, int*);

// Converts with replacement into a buffer of exactly the measured size + 1,
// then again into a buffer of the given smaller capacity.
template <typename In, typename Out>
std::vector<Out> ConvertAll(Converter<In, Out> fn, const In* in, int len, int smallCap)
{
    EnZotUtfConversionResult result = UtfOutputTooSmall;
    const int needed = fn(in, len, nullptr, 0, &result, nullptr);
    Check(needed >= 0 && result == UtfOk);

    std::vector<Out> out(static_cast<size_t>(needed) + 1);
    const int written = fn(in, len, out.data(), needed + 1, &result, nullptr);
    Check(written == needed && result == UtfOk && out[needed] == 0);

    if (smallCap > 0 && smallCap <= needed) {
        std::vector<Out> small(static_cast<size_t>(smallCap));
        const int count = fn(in, len, small.data(), smallCap, &result, nullptr);
        Check(count < smallCap && result == UtfOutputTooSmall && small[count] == 0);
        Check(Same(small.data(), out.data(), static_cast<size_t>(count) * sizeof(Out)));
        Check(fn(in, len, nullptr, smallCap, &result, nullptr) == count);
    }
    out.resize(static_cast<size_t>(needed));
    return out;
}

// Strict conversion: on success the whole input (up to a NUL) was valid.
template <typename In, typename Out>
bool StrictlyValid(Converter<In, Out> fn, const In* in, int len)
{
    EnZotUtfConversionResult result = UtfOk;
    int pos = 0;
    const int needed = fn(in, len, nullptr, 0, &result, &pos);
    Check(needed >= 0);
    Check(result == UtfOk ? pos == -1 : pos >= 0 && pos < len);
    return result == UtfOk;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const int smallCap = data[0] % 16;
    data += 1;
    size -= 1;
    const int len = static_cast<int>(size);

    // As UTF-8.
    {
        const char* bytes = reinterpret_cast<const char*>(data);
        const std::vector<char16_t> units = ConvertAll<char, char16_t>(ZotUtf8ToWChar, bytes, len, smallCap);
        const int n = static_cast<int>(units.size());
        Check(StrictlyValid<char16_t, char>(ZotWCharToUtf8, units.data(), n));
        const std::vector<char> back = ConvertAll<char16_t, char>(ZotWCharToUtf8, units.data(), n, smallCap);
        if (StrictlyValid<char, char16_t>(ZotUtf8ToWChar, bytes, len)) {
            const size_t valid = UpToNul(bytes, size);
            Check(back.size() == valid && Same(back.data(), bytes, valid));
        }
    }

    // As UTF-16 units, native and big-endian.
    std::vector<char16_t> native(size / 2);
    if (!native.empty())
        memcpy(native.data(), data, native.size() * sizeof(char16_t));
    const int n16 = static_cast<int>(native.size());
    const size_t valid16 = UpToNul(native.data(), native.size());
    {
        const std::vector<char> utf8 = ConvertAll<char16_t, char>(ZotWCharToUtf8, native.data(), n16, smallCap);
        const int n8 = static_cast<int>(utf8.size());
        Check(StrictlyValid<char, char16_t>(ZotUtf8ToWChar, utf8.data(), n8));
        const std::vector<char16_t> back = ConvertAll<char, char16_t>(ZotUtf8ToWChar, utf8.data(), n8, smallCap);
        if (StrictlyValid<char16_t, char>(ZotWCharToUtf8, native.data(), n16))
            Check(back.size() == valid16 && Same(back.data(), native.data(), valid16 * 2));

        const std::vector<char16_t> le =
            ConvertAll<char16_t, char16_t>(ZotWCharToUtf16LE, native.data(), n16, smallCap);
        Check(StrictlyValid<char16_t, char16_t>(ZotWCharToUtf16LE, le.data(), static_cast<int>(le.size())));
        if (StrictlyValid<char16_t, char16_t>(ZotWCharToUtf16LE, native.data(), n16))
            Check(le.size() == valid16 && Same(le.data(), native.data(), valid16 * 2));
    }
    {
        const std::vector<char16_t> units =
            ConvertAll<unsigned char, char16_t>(ZotUtf16BEToWChar, data, n16, smallCap);
        Check(StrictlyValid<char16_t, char16_t>(ZotWCharToUtf16LE, units.data(), static_cast<int>(units.size())));
        if (StrictlyValid<unsigned char, char16_t>(ZotUtf16BEToWChar, data, n16)) {
            size_t i = 0;
            for (; i < units.size(); ++i)
                Check(units[i] == ((data[2 * i] << 8) | data[2 * i + 1]));
            Check(i == native.size() || (data[2 * i] == 0 && data[2 * i + 1] == 0));
        }
    }
    return 0;
}
