// Reading options through the settings object's getters: a lock, a flag test
// and a copy of the cached value, for a yes/no, a number and a text option,
// and a whole refresh of every option from an options file.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "QVSettings.h"
#include "qv-options-common.h"

namespace {

// Measures option getters and the bulk update on settings objects filled from generated text. The
// option table drives both ends: it supplies the names written to the text and, in the all-getters
// benchmark, the member pointers to call. The text is parsed into an options object, which
// DoUpdateOptions then applies. Building and parsing stay outside the timed loops.
CQvDataOptions MakeOptionsFile()
{
    std::string text = "[OPTIONS]\n";
    for (int i = 0; i < g_nQvOptionTable; ++i) {
        const QvOptionInfo& o = g_aQvOptionTable[i];
        // Only file-backed options of this one section are written; the rest of the table gets no
        // line. Text options get "some text" and every other kind gets 1.
        if (o.source == EnQvOptionSource::File && std::string(o.section) == "[OPTIONS]")
            text += std::string(o.name) + (o.kind == EnQvOptionKind::Str ? "=some text\n" : "=1\n");
    }
    CQvDataOptions options;
    CQvErrorInfo error;
    CQvDataOptions::ParseOptionsFile(CStringA(text.c_str()), options, error);
    return options;
}

std::unique_ptr<CQVSettings> MakeSettings()
{
    auto settings = std::make_unique<CQVSettings>();
    settings->DoUpdateOptions(MakeOptionsFile(), nullptr, nullptr, nullptr, nullptr);
    return settings;
}

void BM_GetOptionBool(benchmark::State& state)
{
    auto settings = MakeSettings();
    for (auto _ : state)
        benchmark::DoNotOptimize(settings->GetAutoFillEnable());
}
BENCHMARK(BM_GetOptionBool);

void BM_GetOptionInt(benchmark::State& state)
{
    auto settings = MakeSettings();
    for (auto _ : state)
        benchmark::DoNotOptimize(settings->GetAutoForgetTime());
}
BENCHMARK(BM_GetOptionInt);

void BM_GetOptionString(benchmark::State& state)
{
    auto settings = MakeSettings();
    for (auto _ : state) {
        // The value is held in a local, so its construction and destruction are part of each timed
        // iteration.
        CStringW value = settings->GetLoginBrowser();
        benchmark::DoNotOptimize(value.GetString());
    }
}
BENCHMARK(BM_GetOptionString);

// Every getter of the table once per iteration.
void BM_GetEveryOption(benchmark::State& state)
{
    auto settings = MakeSettings();
    const CQVSettings& s = *settings;
    for (auto _ : state) {
        for (int i = 0; i < g_nQvOptionTable; ++i) {
            const QvOptionInfo& o = g_aQvOptionTable[i];
            // The getter pointers that are set decide the call: bool first, then int. An entry
            // with neither must have getStr, which is called without a test.
            if (o.getBool)
                benchmark::DoNotOptimize((s.*o.getBool)());
            else if (o.getInt)
                benchmark::DoNotOptimize((s.*o.getInt)());
            else
                benchmark::DoNotOptimize((s.*o.getStr)().GetLength());
        }
    }
    // Counts one item per table entry, so the reported rate is per getter call and not per pass
    // over the table.
    state.SetItemsProcessed(state.iterations() * g_nQvOptionTable);
}
BENCHMARK(BM_GetEveryOption);

void BM_DoUpdateOptions(benchmark::State& state)
{
    // Starts without options applied, unlike MakeSettings: the first iteration fills the object
    // and later ones apply the same values again.
    auto settings = std::make_unique<CQVSettings>();
    const CQvDataOptions options = MakeOptionsFile();
    for (auto _ : state)
        settings->DoUpdateOptions(options, nullptr, nullptr, nullptr, nullptr);
    // The count is the whole table, including entries for which the generated text has no line.
    state.SetItemsProcessed(state.iterations() * g_nQvOptionTable);
}
BENCHMARK(BM_DoUpdateOptions);

} // namespace
