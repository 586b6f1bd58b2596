// The compressed and encrypted stream chain against zlib and OpenSSL used
// directly, side by side in one run: 10 MB written through the chain to a
// file and read back, against compress2 / uncompress at the same level plus
// one EVP AES-256-CBC pass over the whole buffer (with the same key
// derivation). The compressed chain without a password is read beside
// zlib's own file reader (gzread in 64 KiB blocks) over the same file. The
// "ratio" counter is the chain's time over the reference's.

#include "zot-zstream.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kSize = 10 * 1024 * 1024;
const char kPassword[] = "benchmark password";

// Text-like data: records with varying numbers, compressible as real state
// files are.
const std::string& Data()
{
    static const std::string data = [] {
        std::string s;
        s.reserve(kSize + 128);
        unsigned x = 12345;
        while (s.size() < kSize) {
            x = x * 1103515245u + 12345u;
            char line[128];
            std::snprintf(line, sizeof line, "{u=https://host%u.example/path/%u|t=%u|n=\"name %u\"}\n", x % 97,
                          x >> 12, x, x % 1000);
            s += line;
        }
        s.resize(kSize);
        return s;
    }();
    return data;
}

std::string TempPath()
{
    static const std::string path = "/tmp/kv-gzio-bench-" + std::to_string(getpid()) + ".gz";
    return path;
}

bool WriteChain(const std::string& data, const char* password = kPassword)
{
    ZOT::CZotAutoPtr<ZotStream> stream;
    ZotTermErr err;
    CStringW text;
    if (!XwOpenFileWrite(CStringW(TempPath().c_str()), true, password, stream, err, text))
        return false;
    for (char c : data) {
        if (!stream->PutChar(uint8_t(c), err, text))
            return false;
    }
    return stream->Close(err, text);
}

bool ReadChain(std::string& out, const char* password = kPassword, bool bulk = false)
{
    out.clear();
    out.reserve(kSize);
    ZOT::CZotAutoPtr<ZotStream> stream;
    ZotTermErr err;
    CStringW text;
    if (!XwOpenFileRead(CStringW(TempPath().c_str()), true, password, stream, err, text))
        return false;
    if (bulk) {
        char block[65536];
        size_t got = 0;
        while (stream->GetBytes(block, sizeof block, got, err, text))
            out.append(block, got);
        out.append(block, got);
        return err == ZotErrEndOfStream;
    }
    uint8_t byte = 0;
    while (stream->GetChar(byte, err, text))
        out += char(byte);
    return err == ZotErrEndOfStream;
}

// zlib's own reader of gzip files, in blocks or by its gzgetc macro.
bool ZlibRead(std::string& out, bool bulk)
{
    out.clear();
    out.reserve(kSize);
    gzFile file = gzopen(TempPath().c_str(), "rb");
    if (!file)
        return false;
    int n = 0;
    if (bulk) {
        char block[65536];
        while ((n = gzread(file, block, sizeof block)) > 0)
            out.append(block, size_t(n));
    } else {
        while ((n = gzgetc(file)) >= 0)
            out += char(n);
        n = gzeof(file) ? 0 : -1;
    }
    return gzclose(file) == Z_OK && n == 0;
}

bool Cipher(bool encrypt, const unsigned char salt[8], const std::vector<unsigned char>& in,
            std::vector<unsigned char>& out)
{
    unsigned char key[32], iv[16];
    if (EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), salt, reinterpret_cast<const unsigned char*>(kPassword),
                       int(sizeof kPassword - 1), 1024, key, iv) <= 0)
        return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    out.resize(in.size() + 32);
    int n = 0, last = 0;
    bool ok = ctx && EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
              EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, out.data() + n, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(n + last));
    return ok;
}

// zlib's one-shot calls and one EVP pass: the reference for each direction.
bool ReferenceWrite(const std::string& data, std::vector<unsigned char>& stored)
{
    uLongf n = compressBound(uLong(data.size()));
    std::vector<unsigned char> packed(n);
    if (compress2(packed.data(), &n, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), 5) != Z_OK)
        return false;
    packed.resize(n);
    const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    return Cipher(true, salt, packed, stored);
}

bool ReferenceRead(const std::vector<unsigned char>& stored, std::string& out)
{
    const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<unsigned char> packed;
    if (!Cipher(false, salt, stored, packed))
        return false;
    out.resize(kSize);
    uLongf n = uLongf(out.size());
    return uncompress(reinterpret_cast<Bytef*>(out.data()), &n, packed.data(), uLong(packed.size())) == Z_OK &&
           n == kSize;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void GzipAesChainWrite(benchmark::State& state)
{
    const std::string& data = Data();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        std::vector<unsigned char> stored;
        const auto t0 = Clock::now();
        const bool okOurs = WriteChain(data);
        const auto t1 = Clock::now();
        const bool okTheirs = ReferenceWrite(data, stored);
        const auto t2 = Clock::now();
        if (!okOurs || !okTheirs) {
            state.SkipWithError("write failed");
            break;
        }
        ours += Seconds(t0, t1);
        theirs += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
    state.counters["reference_s"] = benchmark::Counter(theirs, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    std::remove(TempPath().c_str());
}
BENCHMARK(GzipAesChainWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Read by GetChar (argument 0) or by GetBytes in 64 KiB blocks (1).
void GzipAesChainRead(benchmark::State& state)
{
    const std::string& data = Data();
    const bool bulk = state.range(0) != 0;
    std::vector<unsigned char> stored;
    if (!WriteChain(data) || !ReferenceWrite(data, stored)) {
        state.SkipWithError("setup failed");
        return;
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        std::string outOurs, outTheirs;
        const auto t0 = Clock::now();
        const bool okOurs = ReadChain(outOurs, kPassword, bulk);
        const auto t1 = Clock::now();
        const bool okTheirs = ReferenceRead(stored, outTheirs);
        const auto t2 = Clock::now();
        if (!okOurs || !okTheirs || outOurs != data || outTheirs != data) {
            state.SkipWithError("read failed");
            break;
        }
        ours += Seconds(t0, t1);
        theirs += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
    state.counters["reference_s"] = benchmark::Counter(theirs, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    std::remove(TempPath().c_str());
}
BENCHMARK(GzipAesChainRead)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The compressed chain without a password, read by GetChar (first argument
// 0) or by GetBytes in 64 KiB blocks (1), beside zlib reading by gzgetc
// (second argument 0) or by gzread in 64 KiB blocks (1).
void GzipChainRead(benchmark::State& state)
{
    const std::string& data = Data();
    const bool bulk = state.range(0) != 0;
    if (!WriteChain(data, "")) {
        state.SkipWithError("setup failed");
        return;
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        std::string outOurs, outTheirs;
        const auto t0 = Clock::now();
        const bool okOurs = ReadChain(outOurs, "", bulk);
        const auto t1 = Clock::now();
        const bool okTheirs = ZlibRead(outTheirs, state.range(1) != 0);
        const auto t2 = Clock::now();
        if (!okOurs || !okTheirs || outOurs != data || outTheirs != data) {
            state.SkipWithError("read failed");
            break;
        }
        ours += Seconds(t0, t1);
        theirs += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
    state.counters["reference_s"] = benchmark::Counter(theirs, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    std::remove(TempPath().c_str());
}
BENCHMARK(GzipChainRead)->Args({0, 0})->Args({0, 1})->Args({1, 1})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
