// Building the item data cache and writing it out whole, over 1,000, 10,000
// and 100,000 items with a 200-byte summary each: the first save of a
// program that has just read every item, and the rewrite that compacts the
// file. Each row should cost the same per item.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "QvObjectDataCache.h"
#include "zot-path.h"
#include "zot-string-num.h"

namespace {

class CacheFolder
{
public:
    CacheFolder()
    {
        char pattern[] = "/tmp/kv-cachesave-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        m_root = pattern;
        m_path = XwPathUtf8ToUnicode((m_root + "/cache.qvo").c_str());
    }
    ~CacheFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    CacheFolder(const CacheFolder&) = delete;
    CacheFolder& operator=(const CacheFolder&) = delete;
    const CStringW& Path() const { return m_path; }

private:
    std::string m_root;
    CStringW m_path;
};

/** Puts items entries into the cache, spread over folders of 100. */
void Fill(CQvObjectDataCache& cache, int items)
{
    ZOT::CZotArray<uint8_t> summary;
    summary.SetCount(200);
    for (size_t i = 0; i < summary.GetCount(); ++i)
        summary[i] = uint8_t('a' + i % 26);
    for (int i = 0; i < items; ++i) {
        const CQvObjectName name(u"Folder " + QvIntToString(i / 100) + u"/Login " + QvIntToString(i),
                                 QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
        CQvObjectAttributes attrs;
        attrs.m_nCreationTime = 1700000000 + i;
        attrs.m_nLastWriteTime = 1700000000 + i;
        attrs.m_nLength = 900 + i % 100;
        summary[0] = uint8_t(i);
        cache.SetObjectData(name, attrs, summary);
    }
}

// The entries set and the first save of the file, as after a cold start.
void BM_CacheBuildAndSave(benchmark::State& state)
{
    const int items = int(state.range(0));
    CacheFolder folder;
    for (auto _ : state) {
        CQvObjectDataCache cache;
        Fill(cache, items);
        CStringW error;
        if (!cache.Save(folder.Path(), false, error))
            state.SkipWithError("cache save failed");
        state.PauseTiming();
        ::unlink(XwPathUnicodeToUtf8(folder.Path()).GetString());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * items);
}
BENCHMARK(BM_CacheBuildAndSave)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The whole file written again from memory (a forced rewrite).
void BM_CacheRewrite(benchmark::State& state)
{
    const int items = int(state.range(0));
    CacheFolder folder;
    CQvObjectDataCache cache;
    Fill(cache, items);
    CStringW error;
    if (!cache.Save(folder.Path(), true, error))
        state.SkipWithError("cache save failed");
    for (auto _ : state) {
        if (!cache.Save(folder.Path(), true, error))
            state.SkipWithError("cache save failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * items);
}
BENCHMARK(BM_CacheRewrite)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
