// Block throughput of the system's own ciphers beside OpenSSL's EVP in ECB
// over the same 16 KiB buffer. OpenSSL has no RC6; it is shown beside
// EVP's AES-128 as the nearest reference.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <vector>

#include "aes.h"
#include "bench-data.h"
#include "blowfish.h"
#include "rc6.h"

namespace {

// A whole number of blocks for ciphers with 8-byte blocks (2,048) or 16-byte blocks (1,024), so
// the loops end exactly at the buffer's end and EVP needs no padding.
constexpr size_t kBufferBytes = 16 * 1024;

void Finish(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBufferBytes));
}

// Blowfish is in OpenSSL's legacy provider; one library context for the run.
OSSL_LIB_CTX* LegacyContext()
{
    // The static makes the setup run once, on the first call. The default provider is loaded by
    // name because loading any provider explicitly stops OpenSSL from adding the default one by
    // itself.
    static OSSL_LIB_CTX* lib = [] {
        OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
        OSSL_PROVIDER_load(ctx, "legacy");
        OSSL_PROVIDER_load(ctx, "default");
        return ctx;
    }();
    return lib;
}

// Times one EVP cipher over the buffer. A null lib means OpenSSL's default library context; a
// cipher that cannot be fetched or set up marks the benchmark as skipped instead of reporting a
// time.
void EvpEcb(benchmark::State& state, OSSL_LIB_CTX* lib, const char* name, int keyLen)
{
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(lib, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const auto key = Pattern(keyLen, 1);
    auto data = Pattern(kBufferBytes, 2);
    std::vector<unsigned char> out(kBufferBytes + 32);
    // The cipher is set first without a key, then the key length, then the key. Blowfish takes
    // keys of varying length and defaults to 16 bytes, so a key given in the first call would be
    // read at that length and not at 32. The short-circuit also keeps a null cipher or context
    // from reaching the later calls.
    if (!cipher || !ctx || !EVP_EncryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr) ||
        !EVP_CIPHER_CTX_set_key_length(ctx, keyLen) ||
        !EVP_EncryptInit_ex2(ctx, nullptr, key.data(), nullptr, nullptr) || !EVP_CIPHER_CTX_set_padding(ctx, 0)) {
        state.SkipWithError("OpenSSL cipher not available");
    } else {
        for (auto _ : state) {
            int n = 0;
            // No final call is needed: with padding off and only whole blocks, each update writes
            // all 16,384 bytes and holds nothing back for the next pass.
            EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(kBufferBytes));
            benchmark::DoNotOptimize(out.data());
        }
        Finish(state);
    }
    // Reached after a failed setup too; both free functions accept null.
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
}

// Encrypts block by block in place, so each pass works on the output of the one before. The key
// schedule is made once, outside the timed loop.
void Aes(benchmark::State& state, int keyLen)
{
    aes_encrypt_ctx ctx;
    const auto key = Pattern(keyLen, 1);
    aes_set_encrypt_key(key.data(), keyLen, &ctx);
    auto data = Pattern(kBufferBytes, 2);
    for (auto _ : state) {
        for (size_t pos = 0; pos < kBufferBytes; pos += kAesBlockSize)
            aes_encrypt_block(&data[pos], &data[pos], &ctx);
        benchmark::DoNotOptimize(data.data());
    }
    Finish(state);
}

void BM_Aes128_Ours(benchmark::State& state) { Aes(state, 16); }
void BM_Aes128_OpenSsl(benchmark::State& state) { EvpEcb(state, nullptr, "AES-128-ECB", 16); }
void BM_Aes256_Ours(benchmark::State& state) { Aes(state, 32); }
void BM_Aes256_OpenSsl(benchmark::State& state) { EvpEcb(state, nullptr, "AES-256-ECB", 32); }

void BM_Blowfish_Ours(benchmark::State& state)
{
    blowfish_ctx ctx;
    const auto key = Pattern(32, 1);
    blowfish_setkey(&ctx, key.data(), 32);
    std::vector<uint32_t> words(kBufferBytes / 4);
    // The product is cut to 32 bits, giving spread-out but repeatable words: 0, 2654435761, then
    // 1013904226 for i = 2.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint32_t>(i * 2654435761u);
    for (auto _ : state) {
        // Blowfish's 8-byte block is two 32-bit words, hence the step of 2: 4,096 words make 2,048
        // blocks.
        for (size_t i = 0; i < words.size(); i += 2)
            blowfish_encrypt(words[i], words[i + 1], &words[i], &words[i + 1], &ctx);
        benchmark::DoNotOptimize(words.data());
    }
    Finish(state);
}

// The counter mode the envelope runs Blowfish in.
void BM_BlowfishCtr_Ours(benchmark::State& state)
{
    blowfish_ctx ctx;
    const auto key = Pattern(32, 1);
    blowfish_setkey(&ctx, key.data(), 32);
    ctx.ctrHigh = 1;
    ctx.ctrLow = 2;
    auto data = Pattern(kBufferBytes, 2);
    for (auto _ : state) {
        blowfish_msb_sdctr(data.data(), static_cast<int>(kBufferBytes), &ctx);
        benchmark::DoNotOptimize(data.data());
    }
    Finish(state);
}

void BM_Blowfish_OpenSsl(benchmark::State& state) { EvpEcb(state, LegacyContext(), "BF-ECB", 32); }

void BM_Rc6_Ours(benchmark::State& state)
{
    uint32_t rk[kRc6RoundKeyWords];
    const auto key = Pattern(32, 1);
    // The 32-byte key is eight 32-bit words; the AES and Blowfish setups above are given 32 for a
    // key of the same size.
    rc6_set_key(key.data(), 8, rk);
    auto data = Pattern(kBufferBytes, 2);
    for (auto _ : state) {
        for (size_t pos = 0; pos < kBufferBytes; pos += kRc6BlockSize)
            rc6_encrypt(&data[pos], &data[pos], rk);
        benchmark::DoNotOptimize(data.data());
    }
    Finish(state);
}

// The reference uses a 16-byte key while the RC6 run uses 32 bytes, so the two figures do not
// compare equal key sizes.
void BM_Rc6_OpenSslAes128Reference(benchmark::State& state) { EvpEcb(state, nullptr, "AES-128-ECB", 16); }

} // namespace

BENCHMARK(BM_Aes128_Ours);
BENCHMARK(BM_Aes128_OpenSsl);
BENCHMARK(BM_Aes256_Ours);
BENCHMARK(BM_Aes256_OpenSsl);
BENCHMARK(BM_Blowfish_Ours);
BENCHMARK(BM_BlowfishCtr_Ours);
BENCHMARK(BM_Blowfish_OpenSsl);
BENCHMARK(BM_Rc6_Ours);
BENCHMARK(BM_Rc6_OpenSslAes128Reference);
