// The item encryption's own AES counter mode, SHA-1, HMAC-SHA1 and one whole
// envelope (key derivation, AES, HMAC) beside OpenSSL in the same run. Each
// of ours runs twice: on the processor's AES and SHA instructions where
// present, and forced onto the portable path ("Portable").
//
// OpenSSL's own portable path is measured by running the program with its
// instruction use masked, e.g. for AES
//   OPENSSL_ia32cap="~0x200000200000000" build/bench/crypt_bench
// and for SHA  OPENSSL_ia32cap=":~0x20000000".

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <vector>

#include "Encryption.h"
#include "bench-data.h"
#include "cpu-features.h"
#include "hmac.h"
#include "sha1.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kEnvelopeBytes = 1024;
const unsigned char kPassword[] = "correct horse battery staple";
const unsigned char kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Holds the portable path for one benchmark.
class PathChoice
{
public:
    // The switch is global to the process. The destructor sets it back to false and not to its
    // earlier value, so these objects must not be nested. Each benchmark creates one first, so
    // that key setup and the loop run under the same choice.
    explicit PathChoice(bool portable) { crypt_force_portable(portable); }
    ~PathChoice() { crypt_force_portable(false); }
};

// ---- AES counter mode, 1 MiB ------------------------------------------------------

void AesCtrOurs(benchmark::State& state, bool portable)
{
    PathChoice path(portable);
    const int keyLen = static_cast<int>(state.range(0));
    CBlockCipher_AES cipher;
    // This must come before SetKey, which gets a bare pointer and no length. Passing 0 selects the
    // 16-byte key and 48 the 32-byte one, matching the size of the key made below.
    cipher.Init(keyLen == 16 ? 0 : 48);  // the key length follows the password length
    const auto key = Pattern(static_cast<size_t>(keyLen), 1);
    cipher.SetKey(key.data());
    cipher.SetIV(kSalt, sizeof kSalt);
    auto data = Pattern(kMiB, 2);
    for (auto _ : state) {
        cipher.Encrypt(data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}

void BM_AesCtr_Ours(benchmark::State& state) { AesCtrOurs(state, false); }
void BM_AesCtr_OursPortable(benchmark::State& state) { AesCtrOurs(state, true); }

// The range argument is the key length in bytes: 16 picks AES-128 and anything else AES-256.
void BM_AesCtr_OpenSsl(benchmark::State& state)
{
    const int keyLen = static_cast<int>(state.range(0));
    const EVP_CIPHER* cipher = keyLen == 16 ? EVP_aes_128_ctr() : EVP_aes_256_ctr();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const auto key = Pattern(static_cast<size_t>(keyLen), 1);
    unsigned char iv[16] = {};
    auto data = Pattern(kMiB, 2);
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv);
    for (auto _ : state) {
        int n = 0;
        // Input and output are the same buffer, which EVP allows when they coincide exactly.
        // Counter mode acts as a stream cipher, so every byte comes out at once, no final call is
        // needed, and the counter runs on from one pass to the next.
        EVP_EncryptUpdate(ctx, data.data(), &n, data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(data.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}

BENCHMARK(BM_AesCtr_Ours)->Arg(16)->Arg(32);
BENCHMARK(BM_AesCtr_OursPortable)->Arg(16)->Arg(32);
BENCHMARK(BM_AesCtr_OpenSsl)->Arg(16)->Arg(32);

// ---- SHA-1 and HMAC-SHA1, 1 MiB -----------------------------------------------------

void Sha1Ours(benchmark::State& state, bool portable)
{
    PathChoice path(portable);
    const auto data = Pattern(kMiB, 3);
    unsigned char digest[SHA1_DIGEST_SIZE];
    for (auto _ : state) {
        // A fresh context for each pass, since ending a hash finishes its state. The fixed cost is
        // small: 1 MiB is 16,384 blocks of 64 bytes, and the padding adds one more.
        sha1_ctx ctx;
        sha1_begin(&ctx);
        sha1_hash(data.data(), data.size(), &ctx);
        sha1_end(digest, &ctx);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}

void BM_Sha1_Ours(benchmark::State& state) { Sha1Ours(state, false); }
void BM_Sha1_OursPortable(benchmark::State& state) { Sha1Ours(state, true); }

void BM_Sha1_OpenSsl(benchmark::State& state)
{
    const auto data = Pattern(kMiB, 3);
    unsigned char digest[EVP_MAX_MD_SIZE];
    for (auto _ : state) {
        unsigned len = 0;
        EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha1(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}

// The 16-byte key is shorter than SHA-1's 64-byte block, so HMAC pads it rather than hashing it
// first. Beyond the plain hash, HMAC adds one block for the inner key and two for the outer hash,
// so over 1 MiB its speed should be close to that of SHA-1 alone.
void HmacOurs(benchmark::State& state, bool portable)
{
    PathChoice path(portable);
    const auto data = Pattern(kMiB, 4);
    const auto key = Pattern(16, 5);
    unsigned char mac[SHA1_DIGEST_SIZE];
    for (auto _ : state) {
        hmac_ctx ctx;
        hmac_sha1_begin(&ctx);
        hmac_sha1_key(key.data(), key.size(), &ctx);
        hmac_sha1_data(data.data(), data.size(), &ctx);
        // Asks for the full 20-byte code; the envelope benchmark below takes only 10 bytes.
        hmac_sha1_end(mac, sizeof mac, &ctx);
        benchmark::DoNotOptimize(mac);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}

void BM_HmacSha1_Ours(benchmark::State& state) { HmacOurs(state, false); }
void BM_HmacSha1_OursPortable(benchmark::State& state) { HmacOurs(state, true); }

void BM_HmacSha1_OpenSsl(benchmark::State& state)
{
    const auto data = Pattern(kMiB, 4);
    const auto key = Pattern(16, 5);
    unsigned char mac[EVP_MAX_MD_SIZE];
    for (auto _ : state) {
        unsigned len = 0;
        // The one-shot call sets up the key on each pass, as the begin and key calls do in
        // HmacOurs.
        HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), mac, &len);
        benchmark::DoNotOptimize(mac);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}

BENCHMARK(BM_Sha1_Ours);
BENCHMARK(BM_Sha1_OursPortable);
BENCHMARK(BM_Sha1_OpenSsl);
BENCHMARK(BM_HmacSha1_Ours);
BENCHMARK(BM_HmacSha1_OursPortable);
BENCHMARK(BM_HmacSha1_OpenSsl);

// ---- one item envelope: derive, AES, HMAC over 1 KiB ------------------------------------

void EnvelopeOurs(benchmark::State& state, bool portable)
{
    PathChoice path(portable);
    auto data = Pattern(kEnvelopeBytes, 6);
    unsigned char verifier[2];
    unsigned char mac[10];
    for (auto _ : state) {
        // Both objects are made anew on each pass because the key derivation in Init is part of
        // what is measured. The context is given a pointer to the cipher, so the cipher is
        // declared first and destroyed last.
        CBlockCipher_AES cipher;
        CEncryptionContext ctx;
        // The minus 1 leaves out the literal's terminating null, so the password is 28 bytes long.
        ctx.Init(&cipher, kPassword, sizeof kPassword - 1, kSalt, sizeof kSalt, verifier, sizeof verifier);
        ctx.Encrypt(data.data(), static_cast<int>(data.size()));
        ctx.Done(mac, sizeof mac);
        benchmark::DoNotOptimize(mac);
    }
}

// The envelope benchmarks set no byte count: the figure of interest is the time for one item,
// which does not grow in step with its size.
void BM_Envelope_Ours(benchmark::State& state) { EnvelopeOurs(state, false); }
void BM_Envelope_OursPortable(benchmark::State& state) { EnvelopeOurs(state, true); }

// The same work from OpenSSL: PBKDF2 for 34 bytes, HMAC-SHA1 of the
// plaintext under bytes 16 to 31, AES-128 counter mode under bytes 0 to 15.
void BM_Envelope_OpenSsl(benchmark::State& state)
{
    auto data = Pattern(kEnvelopeBytes, 6);
    unsigned char material[34];
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned char iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        // Most of the time goes here. SHA-1 yields 20 bytes at a time, so 34 bytes take two output
        // blocks of 1,000 rounds each, or 2,000 HMAC computations, against a single one over the 1
        // KiB of data.
        PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(kPassword), sizeof kPassword - 1, kSalt, sizeof kSalt,
                               1000, sizeof material, material);
        unsigned len = 0;
        // This has to run before the encryption below, which overwrites the plaintext in the same
        // buffer.
        HMAC(EVP_sha1(), material + 16, 16, data.data(), data.size(), mac, &len);
        int n = 0;
        // Setting the key and IV again on each pass restarts the counter and lets one context
        // serve all passes. The key is the first 16 bytes of the material derived just above.
        EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, material, iv);
        EVP_EncryptUpdate(ctx, data.data(), &n, data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(mac);
        benchmark::DoNotOptimize(data.data());
    }
    EVP_CIPHER_CTX_free(ctx);
}

BENCHMARK(BM_Envelope_Ours);
BENCHMARK(BM_Envelope_OursPortable);
BENCHMARK(BM_Envelope_OpenSsl);

} // namespace
