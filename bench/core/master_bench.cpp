// The master-password check (decided after five items, then answered from the
// check cache) and a master-password change over 5,000 protected logins.

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "QVSettings.h"
#include "QvSharedData.h"
#include "bus/DistributedBus.h"
#include "zot-path.h"
#include "zot-string-num.h"

namespace {

const CStringW kA = u"Alpha-pass-1";
const CStringW kB = u"Bravo-pass-2";

void Refresh()
{
    g_Settings.SetKelvanorTimeStamp();
    g_Settings.EnsureUptodate();
}

// One data folder per size, made on first use and removed when the program ends.
const CStringW& Folder(int items)
{
    static std::map<int, std::pair<std::string, CStringW>> folders;
    static struct Cleanup
    {
        ~Cleanup()
        {
            std::error_code ignored;
            for (const auto& [n, f] : folders)
                std::filesystem::remove_all(f.first, ignored);
        }
    } cleanup;
    auto found = folders.find(items);
    if (found != folders.end())
        return found->second.second;

    char pattern[] = "/tmp/kv-master-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        std::abort();
    const std::string root = pattern;
    platform::SetRuntimeFolderForTest(root);
    const CStringW rootW = XwPathUtf8ToUnicode(pattern);
    for (int i = 0; i < items; ++i) {
        CPasscard pc;
        pc.m_sMatchURL = u"https://example.com/" + QvIntToString(i);
        pc.m_sGotoURL = pc.m_sMatchURL;
        pc.AddField(u"user", u"alice", QvFieldText, 0);
        pc.AddField(u"pass", u"secret", QvFieldPassword, 0);
        pc.SetEncrypted(1);
        pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
        pc.SetPassword(kA);
        CStringW err;
        if (!pc.StorePasscard(ZotConcatFilePath(rootW, u"Login " + QvIntToString(i) + u".qvp"), 0, err))
            std::abort();
    }
    return folders.emplace(items, std::make_pair(root, rootW)).first->second.second;
}

void UseFolder(int items)
{
    CStringW err;
    if (!g_Settings.SetRootUserDataDir(Folder(items), err))
        std::abort();
    g_pSharedData->SetMasterPassword(CStringW());
    g_pSharedData->SetCurrentPassword(CStringW());
    g_Settings.Logoff(1, 1);
    Refresh();
}

// A fresh check: the cache is emptied (outside the timing) before each one.
void BM_IsThisMasterPassword(benchmark::State& state)
{
    UseFolder(200);
    for (auto _ : state) {
        state.PauseTiming();
        g_Settings.Logoff(1, 1);
        Refresh();
        state.ResumeTiming();
        benchmark::DoNotOptimize(g_Settings.IsThisMasterPassword(kA));
    }
}
BENCHMARK(BM_IsThisMasterPassword)->Unit(benchmark::kMillisecond);

// The same password asked again: answered from the check cache.
void BM_IsThisMasterPasswordCached(benchmark::State& state)
{
    UseFolder(200);
    g_Settings.IsThisMasterPassword(kA);
    for (auto _ : state)
        benchmark::DoNotOptimize(g_Settings.IsThisMasterPassword(kA));
}
BENCHMARK(BM_IsThisMasterPasswordCached);

// Every item opened with the session's password and stored under the new one;
// the iterations alternate between the two passwords.
void BM_MasterPasswordChange(benchmark::State& state)
{
    const int items = static_cast<int>(state.range(0));
    UseFolder(items);
    bool toB = true;
    for (auto _ : state) {
        state.PauseTiming();
        g_pSharedData->SetMasterPassword(toB ? kA : kB);
        state.ResumeTiming();
        ZOT::CZotArray<CStringW> errors;
        if (!QvDoSetMasterPassword(nullptr, toB ? kB : kA, true, false, false, errors))
            state.SkipWithError("an item was not changed");
        state.PauseTiming();
        g_Settings.Logoff(1, 1);
        Refresh();
        toB = !toB;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_MasterPasswordChange)->Arg(5000)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
