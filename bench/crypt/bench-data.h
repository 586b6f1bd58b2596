#pragma once
// Reproducible input bytes for the cipher and hash benchmarks.

#include <cstddef>
#include <cstdint>
#include <vector>

/** n bytes from a linear congruential sequence started at seed. */
inline std::vector<unsigned char> Pattern(size_t n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    uint32_t x = seed;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return v;
}
