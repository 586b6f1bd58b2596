// The logins of one page, over data folders of 100, 1,000 and 10,000 logins
// spread over 10, 50 and 500 sites (the lookup after a change and its floor
// also over 100,000 logins of 5,000 sites): cold (item caches and the item data
// cache empty, every item file read), warm (the same site again), another
// page of a cached site, and after another program announced a change (the
// per-site caches emptied, the item cache kept). "loads/lookup" counts the
// items each lookup asked the settings object for, "reads/lookup" the login
// files it read for them, "parses/lookup" the login addresses it worked out
// again for the site test, "checks/lookup" how often the rescan checked
// the item data cache against the folder. The cold lookup is also taken
// apart into stages (below), beside the floor of reading the files; the lookup after a change
// beside the floor of listing the folder, and its "own_ms" is the lookup less
// that floor taken beside each one: the program's own part; "rescan_ms" is
// the rescan the lookup begins with, taken on its own (the rest is the walk
// over every login).

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "../CacheSweep.h"
#include "BenchDataFolder.h"
#include "BinFile.h"
#include "QvPasscardMatch.h"
#include "zot-path.h"
#include "zot-string-num.h"

namespace {

int SitesFor(int logins)
{
    return logins <= 100 ? 10 : (logins <= 1000 ? 50 : (logins <= 10000 ? 500 : 5000));
}

CStringW SitePage(int site, const char16_t* page)
{
    return u"https://www.site" + QvIntToString(site) + u".com/" + page;
}

class MatchFolder : public kvbench::DataFolder
{
public:
    explicit MatchFolder(int logins) : DataFolder("kv-match-bench")
    {
        const int sites = SitesFor(logins);
        for (int i = 0; i < logins; ++i) {
            CPasscard pc;
            pc.m_sMatchURL = SitePage(i % sites, (u"login" + QvIntToString(i)).GetString());
            pc.m_sGotoURL = pc.m_sMatchURL;
            pc.AddField(u"user", u"alice", QvFieldText, 0);
            pc.AddField(u"pass", u"secret", QvFieldPassword, 0);
            Store(pc, u"Login " + QvIntToString(i) + u".qvp");
        }
    }
};

MatchFolder& FolderOf(benchmark::State& state)
{
    return kvbench::FolderOf<MatchFolder>(state);
}

size_t Lookup(const CStringW& page)
{
    CPasscardMatchList list;
    g_Settings.GetMatchingPasscards(page, list, true, false, true, false, nullptr, false);
    return list.GetCount();
}

void ReportLoads(benchmark::State& state, uint64_t before)
{
    state.counters["loads/lookup"] =
        benchmark::Counter(double(g_Settings.GetMatchItemLoads() - before), benchmark::Counter::kAvgIterations);
}

/** The items a lookup asked for ("loads") and the login files it read for
 *  them ("reads"): an item served from the login cache or the item data
 *  cache is a load without a read. */
class LoadCount
{
public:
    void Start()
    {
        m_loads = g_Settings.GetMatchItemLoads();
        m_reads = g_Settings.GetLoginFileReads();
    }
    void Stop()
    {
        m_totalLoads += g_Settings.GetMatchItemLoads() - m_loads;
        m_totalReads += g_Settings.GetLoginFileReads() - m_reads;
    }
    void Report(benchmark::State& state) const
    {
        state.counters["loads/lookup"] = benchmark::Counter(double(m_totalLoads), benchmark::Counter::kAvgIterations);
        state.counters["reads/lookup"] = benchmark::Counter(double(m_totalReads), benchmark::Counter::kAvgIterations);
    }

private:
    uint64_t m_loads = 0, m_reads = 0, m_totalLoads = 0, m_totalReads = 0;
};

void BM_MatchCold(benchmark::State& state)
{
    MatchFolder& folder = FolderOf(state);
    LoadCount count;
    for (auto _ : state) {
        state.PauseTiming();
        folder.MakeCold();
        count.Start();
        state.ResumeTiming();
        benchmark::DoNotOptimize(Lookup(SitePage(0, u"login0")));
        count.Stop();
    }
    count.Report(state);
}

void BM_MatchWarm(benchmark::State& state)
{
    FolderOf(state);
    // The first lookup writes the item data cache and announces it, which
    // the next one takes in; from then on the site is cached.
    Lookup(SitePage(0, u"login0"));
    Lookup(SitePage(0, u"login0"));
    const uint64_t before = g_Settings.GetMatchItemLoads();
    for (auto _ : state)
        benchmark::DoNotOptimize(Lookup(SitePage(0, u"login0")));
    ReportLoads(state, before);
}

void BM_MatchOtherPageOfCachedSite(benchmark::State& state)
{
    FolderOf(state);
    Lookup(SitePage(0, u"login0"));
    Lookup(SitePage(0, u"login0"));
    const CStringW pages[] = {SitePage(0, u"account"), SitePage(0, u"login/next?x=1"), SitePage(0, u"")};
    size_t i = 0;
    const uint64_t before = g_Settings.GetMatchItemLoads();
    for (auto _ : state)
        benchmark::DoNotOptimize(Lookup(pages[i++ % 3]));
    ReportLoads(state, before);
}

// The folder listed and every entry's attributes asked of the kernel in that
// folder, which is all the system calls the rescan after an announced change
// makes; nothing is kept. False when the folder cannot be listed.
bool ListAndStat(const std::string& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return false;
    int64_t bytes = 0;
    struct stat st;
    while (const dirent* entry = ::readdir(d))
        if (::fstatat(::dirfd(d), entry->d_name, &st, 0) == 0)
            bytes += st.st_size;
    ::closedir(d);
    benchmark::DoNotOptimize(bytes);
    return true;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// After another program announced a change; with sweep, also after other
// work has pushed the folder's records out of the processor's caches (a
// program that was idle while another saved).
//
// Beside each lookup (untimed, right after it) the floor of listing the
// folder is taken: "floor_ms" is its mean, "own_ms" the mean of each lookup
// less the floor beside it, the program's own part, measured under the same
// load as the lookup.
void MatchAfterAnnouncedChange(benchmark::State& state, CacheSweep* sweep)
{
    MatchFolder& folder = FolderOf(state);
    const std::string dir = XwPathUnicodeToUtf8(folder.Folder()).GetString();
    Lookup(SitePage(0, u"login0"));
    Lookup(SitePage(0, u"login0"));
    LoadCount count;
    const uint64_t parses = g_Settings.GetSiteParses();
    const uint64_t checks = g_Settings.GetDataCacheChecks();
    double floorMs = 0, ownMs = 0, rescanMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QvBumpDataTimeStamp();  // what another program does after storing
        if (sweep)
            sweep->Run();
        count.Start();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        // The rescan the lookup would begin with, taken on its own first.
        g_Settings.EnsureUptodate();
        rescanMs += MillisecondsSince(start);
        benchmark::DoNotOptimize(Lookup(SitePage(0, u"login0")));
        const double lookupMs = MillisecondsSince(start);
        state.PauseTiming();
        count.Stop();
        const auto floorStart = std::chrono::steady_clock::now();
        if (!ListAndStat(dir)) {
            state.SkipWithError("cannot list the folder");
            return;
        }
        const double oneFloor = MillisecondsSince(floorStart);
        floorMs += oneFloor;
        ownMs += lookupMs - oneFloor;
        state.ResumeTiming();
    }
    count.Report(state);
    // The logins' addresses stay worked out from one lookup to the next.
    state.counters["parses/lookup"] =
        benchmark::Counter(double(g_Settings.GetSiteParses() - parses), benchmark::Counter::kAvgIterations);
    // A rescan that finds the folder as it was leaves the item data cache
    // unchecked.
    state.counters["checks/lookup"] =
        benchmark::Counter(double(g_Settings.GetDataCacheChecks() - checks), benchmark::Counter::kAvgIterations);
    state.counters["floor_ms"] = benchmark::Counter(floorMs, benchmark::Counter::kAvgIterations);
    state.counters["own_ms"] = benchmark::Counter(ownMs, benchmark::Counter::kAvgIterations);
    state.counters["rescan_ms"] = benchmark::Counter(rescanMs, benchmark::Counter::kAvgIterations);
}

void BM_MatchAfterAnnouncedChange(benchmark::State& state)
{
    MatchAfterAnnouncedChange(state, nullptr);
}

void BM_MatchAfterAnnouncedChangeFromMemory(benchmark::State& state)
{
    CacheSweep sweep;
    MatchAfterAnnouncedChange(state, &sweep);
}

// The floor under a cold lookup: every login file of the folder opened, read
// and closed, and its values block turned back into text (the block of an
// unprotected login is the keyless scramble: three characters of 0x40-0x7F a
// UTF-16 unit, in lines). No parsing, no ranking, no item cache.
void BM_ReadAndUnscrambleFloor(benchmark::State& state)
{
    MatchFolder& folder = FolderOf(state);
    const std::string dir = XwPathUnicodeToUtf8(folder.Folder()).GetString();
    std::vector<std::string> paths;
    for (int i = 0; i < int(state.range(0)); ++i)
        paths.push_back(dir + "/Login " + std::to_string(i) + ".qvp");
    std::vector<char> bytes(1 << 16);
    std::u16string text;
    for (auto _ : state) {
        size_t units = 0;
        for (const std::string& path : paths) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                state.SkipWithError("cannot open a login file");
                return;
            }
            const ssize_t n = ::read(fd, bytes.data(), bytes.size());
            ::close(fd);
            if (n <= 0) {
                state.SkipWithError("cannot read a login file");
                return;
            }
            // The address line and the marker line come before the block.
            ssize_t at = 0;
            for (int lines = 0; lines < 2 && at < n; ++at)
                if (bytes[size_t(at)] == '\n')
                    ++lines;
            text.clear();
            unsigned triple[3];
            int have = 0;
            for (; at < n; ++at) {
                const unsigned char c = static_cast<unsigned char>(bytes[size_t(at)]);
                if (c < 0x40)
                    continue;
                triple[have++] = c - 0x40u;
                if (have == 3) {
                    text.push_back(char16_t(((triple[0] & 0x0F) << 12 | triple[1] << 6 | triple[2]) ^ 0x5A3C));
                    have = 0;
                }
            }
            units += text.size();
        }
        benchmark::DoNotOptimize(units);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// The floor under the rescan that follows an announced change, alone.
void BM_ListAndStatFloor(benchmark::State& state)
{
    MatchFolder& folder = FolderOf(state);
    const std::string dir = XwPathUnicodeToUtf8(folder.Folder()).GetString();
    for (auto _ : state) {
        if (!ListAndStat(dir)) {
            state.SkipWithError("cannot list the folder");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// ---- the cold lookup by stage ---------------------------------------------
//
// Each stage does what the one before it does and one more step, over the
// same folder, so that the difference between two stages is that step's
// cost in a cold lookup: reading every login file's lines; the file read as
// an item (its address line, marker and values block, the block
// unscrambled); the non-secret values parsed (what a lookup's load of an
// unprotected login does); every login reached through the settings object
// as a cold lookup reaches it (locks, the file's attributes, the item cache,
// each login's summary kept for the item data cache). BM_MatchCold adds the
// site test of each login, the page's matches and the item data cache
// written out.

std::vector<CStringW> LoginPaths(MatchFolder& folder, int logins)
{
    std::vector<CStringW> paths;
    for (int i = 0; i < logins; ++i)
        paths.push_back(ZotConcatFilePath(folder.Folder(), u"Login " + QvIntToString(i) + u".qvp"));
    return paths;
}

void BM_ColdStageRead(benchmark::State& state)
{
    const std::vector<CStringW> paths = LoginPaths(FolderOf(state), int(state.range(0)));
    for (auto _ : state) {
        size_t units = 0;
        for (const CStringW& path : paths) {
            CQVItemFileReader file;
            CStringW err;
            if (!file.Open(path, err)) {
                state.SkipWithError("cannot open a login file");
                return;
            }
            CQVParserFileBuffer in(&file);
            CStringW line;
            while (in.ReadString(line, err))
                units += size_t(line.GetLength());
        }
        benchmark::DoNotOptimize(units);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_ColdStageUnscramble(benchmark::State& state)
{
    const std::vector<CStringW> paths = LoginPaths(FolderOf(state), int(state.range(0)));
    for (auto _ : state) {
        for (const CStringW& path : paths) {
            CQVItemFileReader file;
            CStringW err;
            CPasscard pc;
            if (!file.Open(path, err)) {
                state.SkipWithError("cannot open a login file");
                return;
            }
            CQVParserFileBuffer in(&file);
            if (!pc.Load(in, false, path, err)) {
                state.SkipWithError("cannot read a login file");
                return;
            }
            benchmark::DoNotOptimize(pc.m_sPlainValues.GetLength());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_ColdStageParse(benchmark::State& state)
{
    const std::vector<CStringW> paths = LoginPaths(FolderOf(state), int(state.range(0)));
    for (auto _ : state) {
        for (const CStringW& path : paths) {
            CPasscard pc;
            CStringW err;
            if (!pc.Load(path, 0, 1, CStringW(), CStringW(), CStringW(), err)) {
                state.SkipWithError("cannot load a login file");
                return;
            }
            benchmark::DoNotOptimize(pc.m_sMatchURL.GetLength());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_ColdStageItems(benchmark::State& state)
{
    MatchFolder& folder = FolderOf(state);
    for (auto _ : state) {
        state.PauseTiming();
        folder.MakeCold();
        state.ResumeTiming();
        CQvObjectNameArray names;
        g_Settings.LoadList(QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL, names);
        size_t loaded = 0;
        for (size_t i = 0; i < names.GetCount(); ++i) {
            CLockingPtr<CQVSettings::CQVPasscard> item("BM_ColdStageItems");
            CStringW err;
            if (g_Settings.GetPasscard(item, err, names[i], true, CStringW(), false))
                ++loaded;
        }
        if (loaded != size_t(state.range(0))) {
            state.SkipWithError("not every login loaded");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_MatchCold)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchWarm)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchOtherPageOfCachedSite)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchAfterAnnouncedChange)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchAfterAnnouncedChangeFromMemory)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndUnscrambleFloor)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAndStatFloor)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStageRead)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStageUnscramble)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStageParse)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStageItems)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
