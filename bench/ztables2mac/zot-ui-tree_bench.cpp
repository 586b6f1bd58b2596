// The navigator shows folders of thousands of logins: what a user waits for
// when such a folder is expanded, its last row selected and refreshed, and
// what the handle cache costs per lookup as it grows.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "ui/Application.h"
#include "ui/Window.h"
#include "zot-ui-tree.h"

namespace {

/** One folder (handle 1) holding n logins (handles 1000 ...). */
class Folder : public IZotUITreeViewDelegate
{
public:
    explicit Folder(int n) : m_n(n) {}
    void* GetChildOfItem(int index, void* parent) override
    {
        return reinterpret_cast<void*>(parent == nullptr ? std::intptr_t(1) : std::intptr_t(1000 + index));
    }
    bool IsItemExpandable(void* item) override { return item == reinterpret_cast<void*>(1); }
    bool IsItemSelectable(void*) override { return true; }
    bool ItemIsGroup(void*) override { return false; }
    bool ItemIsEditable(void*) override { return true; }
    int GetNumberOfChildrenOfItem(void* item) override
    {
        return item == nullptr ? 1 : item == reinterpret_cast<void*>(1) ? m_n : 0;
    }
    CStringW GetValueForItem(void*) override { return CStringW(u"login"); }
    CZotUIImage* GetImageForItem(void*) override { return nullptr; }
    CZotUIImage* GetAltImageForItem(void*) override { return nullptr; }

private:
    int m_n;
};

void BM_ExpandSelectLastAndRefresh(benchmark::State& state)
{
    platform::ui::Application::ResetShared();
    const int n = static_cast<int>(state.range(0));
    Folder folder(n);
    platform::ui::Window window(platform::ui::Rect(0, 0, 300, 600), platform::ui::kWindowTitled);
    CRefCountingPtr<CZotUITreeView> tree(new CZotUITreeView);
    tree->Initialize(window.ContentViewPtr(), true);
    tree->UpdateLayout(ZotRect(0, 0, 300, 600), true);
    void* last = reinterpret_cast<void*>(std::intptr_t(1000 + n - 1));
    for (auto _ : state)
    {
        tree->ClearCache();
        tree->UpdateContent(&folder);
        tree->ExpandItem(reinterpret_cast<void*>(1));
        if (!tree->SelectItem(last, false) || !tree->RefreshItem(last, false))
            state.SkipWithError("the last login is not shown");
    }
    state.SetItemsProcessed(state.iterations() * n);
    tree.Release();
}
BENCHMARK(BM_ExpandSelectLastAndRefresh)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Lookups stay hashed: the time per lookup does not grow with the cache.
void BM_HandleCacheLookup(benchmark::State& state)
{
    TreeDataSource source;
    const std::intptr_t n = state.range(0);
    for (std::intptr_t i = 0; i < n; ++i)
        source.addCacheItem(reinterpret_cast<void*>(0x10000 + i * 16));
    std::intptr_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(source.getCacheItem(reinterpret_cast<void*>(0x10000 + (i % n) * 16)));
        ++i;
    }
}
BENCHMARK(BM_HandleCacheLookup)->Arg(1000)->Arg(10000)->Arg(100000);

} // namespace
