// A data folder whose logins all lie in one folder, beside the same number
// spread over folders of 100: the scan of the whole data folder, and saving
// one login into a folder of that size. The files are empty stand-ins (the
// scan reads names and attributes only); per file, each row should cost the
// same at every size.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "BenchDataFolder.h"
#include "QvObjectLists.h"
#include "zot-path.h"
#include "zot-string-num.h"

namespace {

/** files names in one folder (spread false) or in folders of 100. */
class StandInFolder : public kvbench::DataFolder
{
public:
    StandInFolder(int files, bool spread) : DataFolder("kv-onefolder-bench")
    {
        for (int i = 0; i < files; ++i) {
            std::string dir = m_root + "/data";
            if (spread) {
                dir += "/Folder " + std::to_string(i / 100);
                if (i % 100 == 0)
                    ::mkdir(dir.c_str(), 0700);
            }
            const std::string path = dir + "/Login " + std::to_string(i) + ".qvp";
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0)
                std::abort();
            ::close(fd);
        }
    }
};

StandInFolder& FolderOf(benchmark::State& state, bool spread)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<StandInFolder>> folders;
    auto& folder = folders[{int(state.range(0)), spread}];
    if (!folder)
        folder = std::make_unique<StandInFolder>(int(state.range(0)), spread);
    return *folder;
}

void Scan(benchmark::State& state, bool spread)
{
    const StandInFolder& folder = FolderOf(state, spread);
    CQvObjectLists lists;
    for (auto _ : state) {
        lists.UpdateLists(folder.Folder(), true, true, true, CQvObjectNameSet());
        benchmark::DoNotOptimize(lists.GetLoginCount());
    }
    if (lists.GetLoginCount() != uint32_t(state.range(0)))
        state.SkipWithError("the scan missed files");
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_ScanOneFolder(benchmark::State& state)
{
    Scan(state, false);
}
BENCHMARK(BM_ScanOneFolder)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_ScanFoldersOf100(benchmark::State& state)
{
    Scan(state, true);
}
BENCHMARK(BM_ScanFoldersOf100)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

// One login written through the settings object (file, item cache entry,
// caches) into a folder already holding range(0) files.
void BM_StoreLoginInFolder(benchmark::State& state)
{
    StandInFolder& folder = FolderOf(state, false);
    folder.Use();
    CQVSettings::CQVPasscard item;
    item.SetName(CQvObjectName(u"New login", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), folder.Folder());
    item.m_sMatchURL = u"https://www.example.com/login";
    item.m_sGotoURL = item.m_sMatchURL;
    item.AddField(u"user", u"alice", QvFieldText, 0);
    item.AddField(u"pass", u"secret", QvFieldPassword, 0);
    for (auto _ : state) {
        CStringW err;
        if (!item.StorePasscard(false, err))
            state.SkipWithError("store failed");
    }
    ::unlink((XwPathUnicodeToUtf8(folder.Folder()) + "/New login.qvp").GetString());
}
BENCHMARK(BM_StoreLoginInFolder)->Arg(0)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

} // namespace
