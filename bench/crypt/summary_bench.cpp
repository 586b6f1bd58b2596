// The item data cache's view of 10,000 logins: writing their binary
// summaries, reading them back, and scoring every login's address against
// one page address the way login matching does. This is the work that
// stands in for opening 10,000 item files.

#include <benchmark/benchmark.h>

#include <vector>

#include "FFSettings.h"

namespace {

constexpr int kLogins = 10000;

// Builds a login from its index alone, so every run sees the same data. For i = 42 the address is
// bank.example/branch/42, the priority is 1 (42 divides by 7), the popularity is 2, the ID is
// {0000002A-0000-4000-8000-000000000042}, there is no second step, and the encrypted flag is 0.
CPasscard MakeLogin(int i)
{
    CPasscard pc;
    CStringW match;
    switch (i % 4) {
    case 0:
        match.Format(u"https://www.site%d.example/account/login", i);
        break;
    case 1:
        match.Format(u"http://shop%d.example:8080/a/b/c/signin?next=%d", i, i);
        break;
    case 2:
        match.Format(u"https://bank.example/branch/%d/online/login", i);
        break;
    default:
        // Only indexes with remainder 3 on division by 4 come here, all of them odd, so i % 50
        // gives 25 different programs, each shared by 100 of the 10,000 logins.
        match.Format(u"exe://C:\\Program Files\\App%d\\app.exe/*Sign in", i % 50);
        break;
    }
    pc.m_sMatchURL = match;
    pc.m_sGotoURL = match;
    pc.m_nPriority = i % 7 == 0 ? 1 : 0;
    pc.m_nMostPopular = i % 5;
    if (i % 3 == 0)
        pc.m_sPasscardID.Format(u"{%08X-0000-4000-8000-%012d}", unsigned(i), i);
    if (i % 10 == 0)
        pc.AddPasscardAfter(u"Second step");
    pc.m_bEncrypted = static_cast<int16_t>(i & 1);
    return pc;
}

// Built on the first call and then shared read-only. The benchmarks call it ahead of their timed
// loops, so building the logins is not measured.
const std::vector<CPasscard>& Logins()
{
    static const std::vector<CPasscard> logins = [] {
        std::vector<CPasscard> v;
        v.reserve(kLogins);
        for (int i = 0; i < kLogins; ++i)
            v.push_back(MakeLogin(i));
        return v;
    }();
    return logins;
}

const std::vector<ZOT::CZotArray<unsigned char>>& Summaries()
{
    static const std::vector<ZOT::CZotArray<unsigned char>> summaries = [] {
        // Sized up front so that each summary is written straight into its own slot, with slot i
        // belonging to login i.
        std::vector<ZOT::CZotArray<unsigned char>> v(kLogins);
        for (int i = 0; i < kLogins; ++i)
            Logins()[size_t(i)].StoreNonSecret(v[size_t(i)]);
        return v;
    }();
    return summaries;
}

void BM_StoreSummaries(benchmark::State& state)
{
    const auto& logins = Logins();
    ZOT::CZotArray<unsigned char> out;
    for (auto _ : state) {
        for (const CPasscard& pc : logins) {
            pc.StoreNonSecret(out);
            benchmark::DoNotOptimize(out.GetData());
        }
    }
    state.SetItemsProcessed(state.iterations() * kLogins);
}
BENCHMARK(BM_StoreSummaries)->Unit(benchmark::kMillisecond);

void BM_LoadSummaries(benchmark::State& state)
{
    const auto& summaries = Summaries();
    for (auto _ : state) {
        for (const auto& s : summaries) {
            // A new object for each summary, so nothing read from the previous one can remain in
            // it. Its construction is part of the measured time.
            CPasscard pc;
            benchmark::DoNotOptimize(pc.LoadNonSecret(s.GetData(), static_cast<int>(s.GetCount())));
        }
    }
    state.SetItemsProcessed(state.iterations() * kLogins);
}
BENCHMARK(BM_LoadSummaries)->Unit(benchmark::kMillisecond);

// Loads every summary and scores its address against one page: the whole
// answer to "which logins fit this page" without an item file.
void BM_SummaryAndMatch(benchmark::State& state)
{
    const auto& summaries = Summaries();
    // The address of login 42 with a query added. A quarter of the logins share this host and
    // differ from it only in the branch number.
    const CStringW page = u"https://bank.example/branch/42/online/login?session=1";
    for (auto _ : state) {
        int best = 0;
        // There is no early exit on a good score, so the time does not depend on where the best
        // login stands. Since best starts at 0, only positive scores can replace it.
        for (const auto& s : summaries) {
            CPasscard pc;
            pc.LoadNonSecret(s.GetData(), static_cast<int>(s.GetCount()));
            const int score = QvCompareUrls(pc.m_sMatchURL, page);
            if (score > best)
                best = score;
        }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(state.iterations() * kLogins);
}
BENCHMARK(BM_SummaryAndMatch)->Unit(benchmark::kMillisecond);

// Scores addresses held in memory, without loading summaries, which separates the cost of
// comparing from the cost of reading in BM_SummaryAndMatch.
void BM_CompareUrls(benchmark::State& state)
{
    const auto& logins = Logins();
    const CStringW pages[] = {u"https://www.site12.example/account/login",
                              u"exe://C:\\Program Files\\App7\\app.exe/Sign in - App"};
    // The argument is used directly as an index, so only 0 (a web page) and 1 (a program window)
    // are valid.
    const CStringW& page = pages[state.range(0)];
    for (auto _ : state) {
        // Adding up the scores makes every comparison's result count, so the compiler cannot drop
        // any of the calls as unused.
        int sum = 0;
        for (const CPasscard& pc : logins)
            sum += QvCompareUrls(pc.m_sMatchURL, page);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLogins);
}
BENCHMARK(BM_CompareUrls)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
