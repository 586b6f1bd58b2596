#pragma once
// Runs a computation on the processor's cipher and hash instructions (where
// present), again on the portable paths (AES on byte shuffles where present,
// on 256-bit registers where AVX2 is), with the shuffles kept to 128-bit
// registers, and once more with AES on the bitsliced cipher, so tests can hold
// all of them against each other.

#include <gtest/gtest.h>

#include <utility>

#include "cpu-features.h"

/** The result on the instructions and the one on the portable paths; the
 *  bitsliced AES result is checked against the portable one here. */
template <typename F>
auto BothPaths(F f) -> std::pair<decltype(f()), decltype(f())>
{
    crypt_force_portable(false);
    auto fast = f();
    crypt_force_portable(true);
    EXPECT_FALSE(crypt_uses_aes_instructions());
    EXPECT_FALSE(crypt_uses_sha_instructions());
    auto portable = f();
    crypt_force_narrow_shuffles(true);
    EXPECT_FALSE(crypt_uses_wide_shuffles());
    const auto narrow = f();
    crypt_force_narrow_shuffles(false);
    EXPECT_TRUE(narrow == portable) << "the byte-shuffle AES on 128-bit and 256-bit registers differ";
    crypt_force_bitsliced(true);
    EXPECT_FALSE(crypt_uses_aes_shuffles());
    const auto bitsliced = f();
    crypt_force_bitsliced(false);
    crypt_force_portable(false);
    EXPECT_TRUE(bitsliced == portable) << "the byte-shuffle and bitsliced AES paths differ";
    return {std::move(fast), std::move(portable)};
}
