// The string type against the standard library, side by side in one run:
// copying (copy-on-write against a deep copy), appending, and formatting a
// mixed pattern (the library formatter against snprintf).

#include "zot-string.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// These are 71 code units, more than common std::u16string implementations keep inside the object,
// so StdCopy and the standard side of CopyRatio pay for a heap allocation per copy.
const char16_t kText[] = u"The quick brown fox jumps over the lazy dog, again and again and again.";

void ZotCopy(benchmark::State& state)
{
    // Built before the loop, so the timing covers making and destroying a copy but not building
    // the source.
    CStringW source(kText);
    for (auto _ : state) {
        CStringW copy = source;
        // Passing the pointer to DoNotOptimize makes the copy count as used; without it the
        // optimiser could drop the work being timed.
        benchmark::DoNotOptimize(copy.GetString());
    }
}
BENCHMARK(ZotCopy);

void StdCopy(benchmark::State& state)
{
    std::u16string source(kText);
    for (auto _ : state) {
        std::u16string copy = source;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(StdCopy);

void ZotAppend(benchmark::State& state)
{
    for (auto _ : state) {
        // A fresh string per iteration makes growth from empty part of the cost. Each append adds
        // 5 units, so the arguments 16 and 1024 end at 80 and 5,120 units.
        CStringW s;
        for (int i = 0; i < state.range(0); ++i)
            s += u"word ";
        benchmark::DoNotOptimize(s.GetString());
    }
}
BENCHMARK(ZotAppend)->Arg(16)->Arg(1024);

void StdAppend(benchmark::State& state)
{
    for (auto _ : state) {
        std::u16string s;
        for (int i = 0; i < state.range(0); ++i)
            s += u"word ";
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(StdAppend)->Arg(16)->Arg(1024);

void ZotFormat(benchmark::State& state)
{
    // The string outlives the iterations and is formatted over again, whereas StdFormat builds a
    // new std::string each time. FormatRatio makes a new string on both sides.
    CStringA s;
    for (auto _ : state) {
        // The result is "job: 1234 items, 56.79% done, id 0000beef", 41 characters: %5.2f rounds
        // 56.789 to 56.79, which just fills the width of 5, and %08x pads beef with zeros to eight
        // digits.
        s.Format("%s: %d items, %5.2f%% done, id %08x", "job", 1234, 56.789, 0xBEEFu);
        benchmark::DoNotOptimize(s.GetString());
    }
}
BENCHMARK(ZotFormat);

void StdFormat(benchmark::State& state)
{
    char buffer[256];
    for (auto _ : state) {
        int n = std::snprintf(buffer, sizeof buffer, "%s: %d items, %5.2f%% done, id %08x", "job", 1234, 56.789,
                              0xBEEFu);
        // snprintf returns the length without the terminating null, here 41, so the string is
        // built without scanning for its end. A longer pattern must still fit the 256 bytes,
        // because n would count the cut-off characters too.
        std::string s(buffer, size_t(n));
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(StdFormat);

// Runs both sides in turn and reports ours divided by the standard one.
template <typename Ours, typename Theirs>
void Ratio(benchmark::State& state, Ours ours, Theirs theirs)
{
    using Clock = std::chrono::steady_clock;
    double oursNs = 0, theirsNs = 0;
    // The time the library itself reports for such a benchmark covers both sides together; the
    // comparison is in the counter alone. Alternating the sides in each iteration lets slow
    // changes in machine speed affect both about equally.
    for (auto _ : state) {
        auto t0 = Clock::now();
        // A thousand calls between two clock readings keep the cost of reading the clock small
        // beside the work measured.
        for (int i = 0; i < 1000; ++i)
            ours();
        auto t1 = Clock::now();
        for (int i = 0; i < 1000; ++i)
            theirs();
        auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        theirsNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    // A value below 1 means ours was faster: 30,000 ns against 60,000 ns gives 0.5. The test
    // avoids a division by zero.
    state.counters["ratio"] = theirsNs > 0 ? oursNs / theirsNs : 0;
}

void CopyRatio(benchmark::State& state)
{
    CStringW a(kText);
    std::u16string b(kText);
    // Both sources are captured by reference, so a call costs one copy and its destruction, with
    // no extra copy made for the lambda.
    Ratio(
        state, [&] { CStringW c = a; benchmark::DoNotOptimize(c.GetString()); },
        [&] { std::u16string c = b; benchmark::DoNotOptimize(c.data()); });
}
BENCHMARK(CopyRatio);

void AppendRatio(benchmark::State& state)
{
    Ratio(
        state,
        [] {
            CStringW s;
            for (int i = 0; i < 64; ++i)
                s += u"word ";
            benchmark::DoNotOptimize(s.GetString());
        },
        [] {
            std::u16string s;
            for (int i = 0; i < 64; ++i)
                s += u"word ";
            benchmark::DoNotOptimize(s.data());
        });
}
BENCHMARK(AppendRatio);

void FormatRatio(benchmark::State& state)
{
    Ratio(
        state,
        [] {
            CStringA s;
            s.Format("%s: %d items, %5.2f%% done, id %08x", "job", 1234, 56.789, 0xBEEFu);
            benchmark::DoNotOptimize(s.GetString());
        },
        [] {
            char buffer[256];
            int n = std::snprintf(buffer, sizeof buffer, "%s: %d items, %5.2f%% done, id %08x", "job", 1234,
                                  56.789, 0xBEEFu);
            std::string s(buffer, size_t(n));
            benchmark::DoNotOptimize(s.data());
        });
}
BENCHMARK(FormatRatio);

void AppendFormatRatio(benchmark::State& state)
{
    Ratio(
        state,
        [] {
            CStringA s;
            // The values run from 0 to 555, so the longest piece is "key=555;", 8 characters, well
            // within the 64-byte buffer used on the other side.
            for (int i = 0; i < 16; ++i)
                s.AppendFormat("%s=%d;", "key", i * 37);
            benchmark::DoNotOptimize(s.GetString());
        },
        [] {
            std::string s;
            for (int i = 0; i < 16; ++i) {
                char buffer[64];
                const int n = std::snprintf(buffer, sizeof buffer, "%s=%d;", "key", i * 37);
                // The standard side formats on the stack and then appends n characters, while
                // AppendFormat above does both in one call.
                s.append(buffer, size_t(n));
            }
            benchmark::DoNotOptimize(s.data());
        });
}
BENCHMARK(AppendFormatRatio);

// The wide string's formatter beside snprintf of the same pattern in 8 bits:
// the same formatting work, only the unit width differs.
void FormatWideRatio(benchmark::State& state)
{
    Ratio(
        state,
        [] {
            // The text argument has to be u"job" here, since %s in the wide pattern is given
            // char16_t text.
            CStringW s;
            s.Format(u"%s: %d items, %5.2f%% done, id %08x", u"job", 1234, 56.789, 0xBEEFu);
            benchmark::DoNotOptimize(s.GetString());
        },
        [] {
            char buffer[256];
            int n = std::snprintf(buffer, sizeof buffer, "%s: %d items, %5.2f%% done, id %08x", "job", 1234,
                                  56.789, 0xBEEFu);
            std::string s(buffer, size_t(n));
            benchmark::DoNotOptimize(s.data());
        });
}
BENCHMARK(FormatWideRatio);

// One character at a time, 1,000 of them, into a fresh string.
void AppendCharRatio(benchmark::State& state)
{
    Ratio(
        state,
        [] {
            CStringW s;
            // The letters cycle from a to z, and i = 999 gives 999 % 26 = 11, the letter l. The
            // cast is needed because the sum is an int.
            for (int i = 0; i < 1000; ++i)
                s.AppendChar(char16_t(u'a' + i % 26));
            benchmark::DoNotOptimize(s.GetString());
        },
        [] {
            std::u16string s;
            for (int i = 0; i < 1000; ++i)
                s.push_back(char16_t(u'a' + i % 26));
            benchmark::DoNotOptimize(s.data());
        });
}
BENCHMARK(AppendCharRatio);

} // namespace
