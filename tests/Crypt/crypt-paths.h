#pragma once
// Runs a computation on the processor's cipher and hash instructions (where
// present) and again on the portable paths, so tests can hold the two
// against each other.

#include <gtest/gtest.h>

#include <utility>

#include "cpu-features.h"

template <typename F>
auto BothPaths(F f) -> std::pair<decltype(f()), decltype(f())>
{
    crypt_force_portable(false);
    auto fast = f();
    crypt_force_portable(true);
    EXPECT_FALSE(crypt_uses_aes_instructions());
    EXPECT_FALSE(crypt_uses_sha_instructions());
    auto portable = f();
    crypt_force_portable(false);
    return {std::move(fast), std::move(portable)};
}
