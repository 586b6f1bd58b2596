// The data folder scan and the item data cache load over folders of 5,000 and
// 20,000 items spread over nested sub-folders (three levels, about 100 items
// a folder), with a 200-byte summary cached per item.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "QvObjectDataCache.h"
#include "QvObjectLists.h"
#include "zot-path.h"

namespace {

struct DataFolder
{
    std::string root;
    CStringW rootW;
    CStringW cacheW;
};

// One folder per size, made on first use and removed when the program ends.
const DataFolder& Folder(int items)
{
    static std::map<int, DataFolder> folders;
    static struct Cleanup
    {
        ~Cleanup()
        {
            std::error_code ignored;
            for (const auto& [n, f] : folders)
                std::filesystem::remove_all(f.root, ignored);
        }
    } cleanup;
    auto found = folders.find(items);
    if (found != folders.end())
        return found->second;

    char pattern[] = "/tmp/kv-scan-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        std::abort();
    DataFolder f;
    f.root = pattern;
    f.rootW = XwPathUtf8ToUnicode(pattern);
    f.cacheW = XwPathUtf8ToUnicode((f.root + "/cache.qvo").c_str());

    static const char* const extensions[] = {".qvp", ".qvp", ".qvp", ".qvt", ".qvn", ".qvb"};
    CQvObjectDataCache cache;
    const std::string summary(200, 's');
    ZOT::CZotArray<uint8_t> block;
    for (char c : summary)
        block.Add(uint8_t(c));
    for (int i = 0; i < items; ++i) {
        const int folder = i / 100;
        const std::string dir = "Group " + std::to_string(folder % 10) + "/Sub " + std::to_string(folder / 10 % 5) +
                                "/Leaf " + std::to_string(folder / 50);
        std::filesystem::create_directories(f.root + "/" + dir);
        const std::string base = dir + "/Item " + std::to_string(i);
        const char* ext = extensions[i % 6];
        std::ofstream(f.root + "/" + base + ext) << "x";
        CQvObjectName name;
        CQvObjectLists::ParseFilePath(XwPathUtf8ToUnicode((base + ext).c_str()), CStringW(), name);
        CQvObjectAttributes attrs;
        attrs.GetFileAttrs(XwPathUtf8ToUnicode((f.root + "/" + base + ext).c_str()));
        cache.SetObjectData(name, attrs, block);
    }
    CStringW error;
    if (!cache.Save(f.cacheW, true, error))
        std::abort();
    return folders.emplace(items, f).first->second;
}

void BM_ScanDataFolder(benchmark::State& state)
{
    const DataFolder& f = Folder(int(state.range(0)));
    CQvObjectLists lists;
    for (auto _ : state) {
        lists.UpdateLists(f.rootW, true, true, true, CQvObjectNameSet());
        benchmark::DoNotOptimize(lists.GetItemList().GetCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ScanDataFolder)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A program starting up: the whole cache file read into a fresh cache.
void BM_CacheLoadFull(benchmark::State& state)
{
    const DataFolder& f = Folder(int(state.range(0)));
    for (auto _ : state) {
        CQvObjectDataCache cache;
        CStringW error;
        if (!cache.Load(f.cacheW, false, error))
            state.SkipWithError("cache load failed");
        benchmark::DoNotOptimize(cache.GetEntryCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CacheLoadFull)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A program looking again at a cache file nobody changed.
void BM_CacheUpdateUnchanged(benchmark::State& state)
{
    const DataFolder& f = Folder(int(state.range(0)));
    CQvObjectDataCache cache;
    cache.Update(f.cacheW);
    for (auto _ : state)
        cache.Update(f.cacheW);
}
BENCHMARK(BM_CacheUpdateUnchanged)->Arg(5000)->Arg(20000);

} // namespace
