// The password-strength meter runs on every key press of a password entry,
// so one rating must stay well below a frame. Timed at 8, 30 and 60 units,
// for random text (no list word matches, so every list entry is searched for)
// and for text made of list words and keyboard runs (entries are removed as
// they are found).

#include "zot-pwd-meter.h"

#include <benchmark/benchmark.h>

namespace {

const char16_t kRandom[] = u"x7Kq#2mZv9Tw!pL4rB8@nJ6yH3$kQ1sD5^gF0&cX2zW7*eR9uM4(oA8)iN6j";
const char16_t kWords[] = u"Sunshine2024qwertyIloveyouPassword!dragon1q2w3e4rmonkeyFootb";

void Meter(benchmark::State& state, const char16_t* text)
{
    const CStringW password(text, int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ZotGetPasswordStrengthLevel(password));
}

void MeterRandom(benchmark::State& state) { Meter(state, kRandom); }
void MeterWords(benchmark::State& state) { Meter(state, kWords); }

BENCHMARK(MeterRandom)->Arg(8)->Arg(30)->Arg(60);
BENCHMARK(MeterWords)->Arg(8)->Arg(30)->Arg(60);

} // namespace
