// Writing and reading state files of 10,000 and 100,000 item records
// (records/s, and MB/s of the uncompressed text), beside gzip -c and
// gzip -dc of the same bytes: the engine's own cost over the compression.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "process/Spawn.h"
#include "syncjob.h"
#include "syncstate.h"
#include "zot-utf.h"
#include "zot-zstream.h"

namespace {

constexpr int kFilesPerFolder = 1000;

/** A job whose tree holds records file records on side 0, in folders of
 *  kFilesPerFolder. */
std::unique_ptr<CSyncJob> MakeJob(int records)
{
    // The tree is filled directly in memory through side 0 of each node, so no real files are
    // needed. ResetTree comes before GetTree, because the root it returns is the one filled below.
    auto job = std::make_unique<CSyncJob>();
    job->ResetTree();
    job->m_sWriterStamp = "By: Bench.user@host at: 2026.01.01 00:00:00 +0000";
    SyncTreeNode* root = job->GetTree();
    root->m_data.m_fstatOld[0].SetFolderInit(0, 0);
    CStringW name;
    // The folder count is rounded up and each folder is filled completely: 10000 gives folders 000
    // to 009. The size should be a multiple of 1,000, as the benchmarks report records per second
    // from the number asked for; 1500 would build 2,000 files. Folder nodes come on top and are
    // not counted.
    for (int d = 0; d * kFilesPerFolder < records; ++d) {
        name.Format(u"folder%03d", d);
        SyncTreeNode* folder = root->AddChild(name);
        folder->m_data.m_fstatOld[0].SetFolderInit(1700000000, 0);
        // Numbering restarts in each folder, so the same 1,000 names recur throughout the tree,
        // added from 999 down to 0.
        for (int f = kFilesPerFolder - 1; f >= 0; --f) {
            name.Format(u"document-%05d.txt", f);
            CSyncPairAndAction& p = folder->AddChild(name)->m_data;
            // Both values depend on f, so neighbouring records differ and do not compress as plain
            // repeats: f = 999 gives 1700000999 and 1999.
            p.m_fstatOld[0].SetFileInit(1700000000 + f, 1000 + f, 0);
            p.m_fstatOld[0].m_timeAccu = 1700000000 + f;
            p.m_generations[0].AddNewGenTag({1700000000});
        }
    }
    return job;
}

std::string TempFolder()
{
    char pattern[] = "/tmp/kv-bench-XXXXXX";
    // mkdtemp fills in the X characters of the local array and returns a pointer to it; the
    // std::string result copies the path before the array goes away.
    return mkdtemp(pattern) ? pattern : "/tmp";
}

bool WriteState(CSyncJob& job, const std::string& path, bool compressed)
{
    ZOT::CZotAutoPtr<ZotStream> out;
    ZotTermErr err;
    CStringW text;
    // The steps run in order and the first failure ends the chain, leaving its reason in err and
    // text. Close is part of the result, so a file whose closing fails does not count as written.
    return XwOpenFileWrite(QvUtf8ToUnicode(path.c_str()), compressed, CStringA(), out, err, text) &&
           XwPutStateTic(job, 0, job.GetTree(), CStringW(), *out, err, text) && out->Close(err, text);
}

std::string ReadAll(const std::string& path)
{
    // Binary mode keeps the bytes as they are, which matters for the compressed file. A file that
    // cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void BM_WriteStateFile(benchmark::State& state)
{
    const int records = int(state.range(0));
    auto job = MakeJob(records);
    const std::string folder = TempFolder();
    const std::string path = folder + "/state._xw";
    // The uncompressed copy is written once, outside the timing, just to learn its length for the
    // throughput figure.
    WriteState(*job, folder + "/plain", false);
    const int64_t plainBytes = int64_t(ReadAll(folder + "/plain").size());
    for (auto _ : state)
        if (!WriteState(*job, path, true))
            state.SkipWithError("write failed");
    state.SetItemsProcessed(state.iterations() * records);
    state.SetBytesProcessed(state.iterations() * plainBytes);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteStateFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadStateFile(benchmark::State& state)
{
    const int records = int(state.range(0));
    auto job = MakeJob(records);
    const std::string folder = TempFolder();
    const std::string path = folder + "/state._xw";
    WriteState(*job, path, true);
    WriteState(*job, folder + "/plain", false);
    const int64_t plainBytes = int64_t(ReadAll(folder + "/plain").size());
    // This is a process-wide setting: it is set before the first read and stays changed for
    // whatever runs later in the same program.
    g_SynJobGlobalSettings.m_nStateMaxAgeMonths = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Every read needs an empty tree to fill, and building that job is kept out of the timing.
        auto reader = std::make_unique<CSyncJob>();
        reader->ResetTree();
        state.ResumeTiming();
        ZOT::CZotAutoPtr<ZotStream> in;
        ZotTermErr err;
        CStringW text;
        CXwStateTail tail;
        // The compressed flag has to match the one the file was written with above. Opening the
        // file, expanding it and building the nodes are all timed.
        if (!XwOpenFileRead(QvUtf8ToUnicode(path.c_str()), true, CStringA(), in, err, text) ||
            !XwGetStateTic(*in, *reader, 0, reader->GetTree(), true, tail, err, text))
            state.SkipWithError("read failed");
        state.PauseTiming();
        reader.reset(); // freeing the tree is not the reader's cost
        // The timer runs again before the end of the body, so destroying the stream and the tail
        // is still measured.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.SetBytesProcessed(state.iterations() * plainBytes);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReadStateFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/** gzip over the same uncompressed text: -c to compress, -dc to expand. */
void RunGzip(benchmark::State& state, bool expand)
{
    const int records = int(state.range(0));
    auto job = MakeJob(records);
    const std::string folder = TempFolder();
    WriteState(*job, folder + "/plain", false);
    WriteState(*job, folder + "/packed", true);
    const std::string plain = ReadAll(folder + "/plain");
    // Expansion is fed the engine's own compressed file, so both readers work on the same format.
    // The plain text is loaded in either case, because the throughput is counted in uncompressed
    // bytes.
    const std::string input = expand ? ReadAll(folder + "/packed") : plain;
    platform::SpawnOptions options;
    options.argv = {"gzip", expand ? "-dc" : "-c"};
    for (auto _ : state) {
        platform::CaptureResult result;
        std::string error;
        // An iteration starts a new gzip process and passes the data through it, so that overhead
        // is in the time, unlike in the engine's benchmarks. A run that starts but ends with a
        // failure status is reported as well.
        if (!platform::RunAndCapture(options, input, 1u << 30, std::chrono::milliseconds(0), result, error) ||
            !result.status.Succeeded())
            state.SkipWithError("gzip failed");
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.SetBytesProcessed(state.iterations() * int64_t(plain.size()));
    std::filesystem::remove_all(folder);
}

void BM_GzipCompress(benchmark::State& state) { RunGzip(state, false); }
void BM_GzipExpand(benchmark::State& state) { RunGzip(state, true); }
BENCHMARK(BM_GzipCompress)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipExpand)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
