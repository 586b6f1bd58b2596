// The statistics pass over a large item tree, and what one item of the tree
// costs in memory. One pair exists per item of both folders, so both grow
// with the size of the synchronised folders.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>

#include "synctypes.h"

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000; // 100,000 file pairs in all

// A tree as a scan leaves it: folders of files, most unchanged, some to copy.
std::unique_ptr<SyncTreeNode> MakeTree()
{
    std::unique_ptr<SyncTreeNode> root(SyncTreeNode::NewRoot());
    CStringW name;
    for (int d = 0; d < kFolders; ++d) {
        name.Format(u"folder%03d", d);
        SyncTreeNode* folder = root->AddChild(name);
        folder->m_data.m_fstat[0].SetFolderInit(1700000000, 0);
        folder->m_data.m_fstat[1].SetFolderInit(1700000000, 0);
        // Names are added in descending order, so each new child goes to the
        // head of its folder's sorted list and building stays linear.
        for (int f = kFilesPerFolder - 1; f >= 0; --f) {
            name.Format(u"document-%05d.txt", f);
            SyncTreeNode* file = folder->AddChild(name);
            CSyncPairAndAction& p = file->m_data;
            p.m_fstat[0].SetFileInit(1700000000 + f, 1000 + f, 0);
            p.m_fstat[1].SetFileInit(1700000000 + f, 1000 + f, 0);
            p.m_fstatOld[0] = p.m_fstat[0];
            p.m_fstatOld[1] = p.m_fstat[1];
            p.m_generations[0].AddNewGenTag({1700000000});
            p.m_generations[1].AddNewGenTag({1700000000});
            if (f % 10 == 0)
                p.m_action = EA_COPY_LEFT_TO_RIGHT;
        }
    }
    return root;
}

void BM_XwComputeStats(benchmark::State& state)
{
    auto root = MakeTree();
    for (auto _ : state) {
        StatCount counts;
        XwComputeStats(root.get(), counts, int(state.range(0)));
        benchmark::DoNotOptimize(counts);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kFolders) * (kFilesPerFolder + 1));
}
BENCHMARK(BM_XwComputeStats)->Arg(VM_ALL_LIVE)->Arg(VM_COUNTABLE_CHANGE)->Unit(benchmark::kMillisecond);

// Heap bytes per pair of the tree above (the node, its name and its two
// one-tag generation lists), beside the size of the node itself.
void BM_TreeMemoryPerPair(benchmark::State& state)
{
    double perPair = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        auto root = MakeTree();
        const size_t after = mallinfo2().uordblks;
        perPair = double(after - before) / (double(kFolders) * (kFilesPerFolder + 1));
        benchmark::DoNotOptimize(root.get());
    }
    state.counters["sizeof_SyncTreeNode"] = double(sizeof(SyncTreeNode));
    state.counters["sizeof_CSyncPairAndAction"] = double(sizeof(CSyncPairAndAction));
    state.counters["sizeof_CFileState"] = double(sizeof(CFileState));
    state.counters["heap_bytes_per_pair"] = perPair;
}
BENCHMARK(BM_TreeMemoryPerPair)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
