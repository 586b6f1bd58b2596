// PBKDF2-HMAC-SHA1 at the item envelope's 1000 rounds: the system's own
// derive_key beside OpenSSL's in the same run. Opening an item costs one
// derivation, so the ratio of the two is the figure that matters.

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include "cpu-features.h"
#include "pwd2key.h"

namespace {

constexpr unsigned kRounds = 1000;
const unsigned char kPassword[] = "correct horse battery staple";
const unsigned char kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Output lengths of the envelope: 2K + 2 for AES-128 (34) and for the
// 32-byte keys of AES-256, Blowfish and RC6 (66).
void BM_DeriveKey(benchmark::State& state)
{
    const unsigned len = static_cast<unsigned>(state.range(0));
    unsigned char key[66];
    for (auto _ : state) {
        derive_key(kPassword, sizeof kPassword - 1, kSalt, sizeof kSalt, kRounds, key, len);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_DeriveKey)->Arg(34)->Arg(66);

// The same on the portable SHA-1 path.
void BM_DeriveKeyPortable(benchmark::State& state)
{
    crypt_force_portable(true);
    BM_DeriveKey(state);
    crypt_force_portable(false);
}
BENCHMARK(BM_DeriveKeyPortable)->Arg(34)->Arg(66);

void BM_OpenSslPbkdf2(benchmark::State& state)
{
    const int len = static_cast<int>(state.range(0));
    unsigned char key[66];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(kPassword), sizeof kPassword - 1, kSalt, sizeof kSalt,
                               kRounds, len, key);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_OpenSslPbkdf2)->Arg(34)->Arg(66);

} // namespace
