// The search box's list for each keystroke of "bank" ("b", "ba", "ban",
// "bank"), over data folders of 1,000 and 10,000 logins in 20 folders, one in
// 23 its site's default login, with 10 search cards beside them and the
// built-in engines. Each list is built as the login menu asks for it: a new
// builder per keystroke, the item caches warm from the keystrokes before.
// "loads/list" counts the logins each list loaded to learn whether one is
// its site's default (the matches in list order up to the first default);
// "entries/list" the entries it returned.

#include <benchmark/benchmark.h>

#include <string>

#include "BenchDataFolder.h"
#include "QvSearchList.h"
#include "QvStringTable.h"
#include "zot-string-num.h"
#include "zot-utf.h"

namespace {

const char16_t* const kWords[] = {u"Bank",  u"Banner", u"Balloon", u"Bakery", u"Beach",
                                  u"Books", u"Car",    u"Mail",    u"News",   u"Travel"};
const char16_t* const kKeystrokes[] = {u"b", u"ba", u"ban", u"bank"};

class SearchFolder : public kvbench::DataFolder
{
public:
    explicit SearchFolder(int logins) : DataFolder("kv-search-bench")
    {
        for (int g = 0; g < 20; ++g)
            MakeFolder("Group " + std::to_string(g));
        for (int i = 0; i < logins; ++i) {
            CPasscard pc;
            pc.m_sMatchURL = u"https://www.site" + QvIntToString(i % 500) + u".com/login";
            pc.m_sGotoURL = pc.m_sMatchURL;
            pc.m_nPriority = i % 23 == 22 ? 1 : 0;
            pc.AddField(u"user", u"alice", QvFieldText, 0);
            pc.AddField(u"pass", u"secret", QvFieldPassword, 0);
            const CStringW name = u"Group " + QvIntToString(i % 20) + u"/" + kWords[i % 10] + u" " + QvIntToString(i);
            Store(pc, name + u".qvp");
        }
        for (int k = 0; k < 10; ++k) {
            CPasscard query;
            query.m_sPrompt = u"Look up %query%";
            query.m_sGotoURL = query.m_sMatchURL = u"https://find" + QvIntToString(k) + u".example/?q=%query%";
            Store(query, u"Web " + QvIntToString(k) + u".qvq");
        }
    }
};

SearchFolder& FolderOf(benchmark::State& state)
{
    return kvbench::FolderOf<SearchFolder>(state);
}

size_t Keystroke(const CStringW& text)
{
    QVSearch& search = QVSearch::sharedInstance();
    search.setEnteringSearchQuery(false);
    return search.searchPasscards(text, true).size();
}

/** One keystroke's list; range(1) picks the text typed so far. */
void BM_SearchListKeystroke(benchmark::State& state)
{
    QvInitStringTable();
    FolderOf(state);
    const CStringW text = kKeystrokes[state.range(1)];
    // Warm the item caches as the keystrokes before this one would have.
    for (const char16_t* typed : kKeystrokes)
        Keystroke(typed);
    double loads = 0, entries = 0;
    for (auto _ : state) {
        entries += double(Keystroke(text));
        loads += double(QVSearch::sharedInstance().lastItemLoads());
    }
    state.counters["loads/list"] = benchmark::Counter(loads, benchmark::Counter::kAvgIterations);
    state.counters["entries/list"] = benchmark::Counter(entries, benchmark::Counter::kAvgIterations);
    state.SetLabel(QvUnicodeToUtf8(text).GetString());
}

/** Typing the whole word: four lists per iteration. */
void BM_SearchListTypingBank(benchmark::State& state)
{
    QvInitStringTable();
    FolderOf(state);
    for (const char16_t* typed : kKeystrokes)
        Keystroke(typed);
    double loads = 0;
    for (auto _ : state) {
        for (const char16_t* typed : kKeystrokes) {
            benchmark::DoNotOptimize(Keystroke(typed));
            loads += double(QVSearch::sharedInstance().lastItemLoads());
        }
    }
    state.counters["loads/list"] = benchmark::Counter(loads / 4, benchmark::Counter::kAvgIterations);
    state.counters["per keystroke"] = benchmark::Counter(
        double(state.iterations()) * 4, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_SearchListKeystroke)
    ->ArgsProduct({{1000, 10000}, {0, 1, 2, 3}})
    ->ArgNames({"logins", "typed"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchListTypingBank)->Arg(1000)->Arg(10000)->ArgName("logins")->Unit(benchmark::kMillisecond);

} // namespace
