// A first synchronisation of 2,000 new files of 4 KiB from a local folder to
// apache2 (mod_dav) over TLS: the engine through the job test program with
// one and four workers, beside rclone copy with one and four transfers to
// the same server. Both trust the test CA only (the job program's
// --test-ca, rclone's --ca-cert). Each iteration starts from an empty
// WebDAV tree and a fresh job data folder, made with the timer paused, and
// checks afterwards (also paused) that every file reached the server.
// Reports files per second (items_per_second).
//
// The server is started once, on free 127.0.0.1 ports in a scratch folder
// that is removed at exit:
//   build/bench/synclib_bench --benchmark_filter=Dav

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "support/DavServers.h"
#include "support/Peer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2000;
constexpr int kFilesPerFolder = 1000;
constexpr int kFileBytes = 4096;

/** apache over TLS in a scratch folder, with the source tree "src" of
 *  kFiles files beside it; made on first use, stopped and removed at exit. */
class DavBench
{
public:
    ~DavBench()
    {
        if (m_server)
            m_server->Stop();
        if (!m_root.empty()) {
            std::error_code ignored;
            fs::remove_all(m_root, ignored);
        }
    }

    static DavBench& Get()
    {
        static DavBench bench;
        return bench;
    }

    bool Ready() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    std::string Path(const std::string& name) const { return m_root + "/" + name; }
    std::string DavUrl() const { return m_server->Base(true) + "/dav/"; }
    std::string TlsBase() const { return m_server->Base(true); }

    /** Empties the WebDAV tree, the job's data folder and rclone's cache,
     *  and removes the state folder the engine left in the source. */
    bool Reset(std::string& error) const
    {
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(m_server->DavDir(), ec))
            fs::remove_all(e.path(), ec);
        for (const char* name : {"data", "rclone-cache", "src/_xwdata_"})
            fs::remove_all(Path(name), ec);
        if (ec || ::mkdir(Path("data").c_str(), 0755) != 0) {
            error = "cannot empty the WebDAV tree or the data folder";
            return false;
        }
        return true;
    }

    /** Whether the WebDAV tree holds every source file at its full size. */
    bool AllOnServer(std::string& error) const
    {
        int files = 0;
        std::error_code ec;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "/d" + std::to_string(i / kFilesPerFolder) + "/f" + std::to_string(i);
            if (fs::file_size(m_server->DavDir() + name, ec) == uintmax_t(kFileBytes) && !ec)
                ++files;
        }
        if (files == kFiles)
            return true;
        error = std::to_string(files) + " of " + std::to_string(kFiles) + " files reached the server";
        return false;
    }

private:
    DavBench()
    {
        const std::string openssl = kvtest::FindPeer("openssl");
        if (openssl.empty()) {
            m_error = "openssl is not installed";
            return;
        }
        char pattern[] = "/tmp/kv-bench-dav-XXXXXX";
        if (!::mkdtemp(pattern)) {
            m_error = "cannot make a scratch folder";
            return;
        }
        m_root = pattern;
        std::string out;
        if (kvtest::RunPeer({"/bin/sh", "-c", kvtest::kDavPkiScript, "sh", m_root, openssl}, "", out) != 0) {
            m_error = "cannot make the test CA (see " + Path("pki.log") + ")";
            return;
        }
        m_server = std::make_unique<kvtest::DavServer>(kvtest::DavServerKind::Apache, m_root);
        const ::testing::AssertionResult started = m_server->Start();
        if (!started) {
            m_error = std::string("apache2 did not start: ") + started.message();
            m_server.reset();
            return;
        }
        const std::string body(size_t(kFileBytes), 'k');
        ::mkdir(Path("src").c_str(), 0755);
        for (int i = 0; i < kFiles; ++i) {
            const std::string folder = Path("src/d" + std::to_string(i / kFilesPerFolder));
            if (i % kFilesPerFolder == 0)
                ::mkdir(folder.c_str(), 0755);
            std::ofstream file(folder + "/f" + std::to_string(i), std::ios::binary);
            file << body;
            if (!file) {
                m_error = "cannot make the source tree";
                return;
            }
        }
    }

    std::string m_root;
    std::unique_ptr<kvtest::DavServer> m_server;
    std::string m_error;
};

std::string Tail(const std::string& text)
{
    return text.substr(text.size() > 400 ? text.size() - 400 : 0);
}

/** Times argv copying the source tree into the emptied WebDAV tree. */
void MeasureUpload(benchmark::State& state, const std::vector<std::string>& argv)
{
    const DavBench& bench = DavBench::Get();
    if (!bench.Ready()) {
        state.SkipWithError(bench.Error().c_str());
        return;
    }
    if (argv.empty() || argv[0].empty()) {
        state.SkipWithError("the program is not installed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::string error;
        if (!bench.Reset(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.ResumeTiming();
        std::string out;
        const int rc = kvtest::RunPeer(argv, "", out);
        state.PauseTiming();
        if (rc != 0)
            error = argv[0] + " failed (" + std::to_string(rc) + ")";
        if (rc != 0 || !bench.AllOnServer(error)) {
            // The whole output goes to standard error, for a look at what
            // went wrong; the error line keeps its tail.
            std::fprintf(stderr, "---- %s\n%s\n----\n", argv[0].c_str(), out.c_str());
            state.SkipWithError((error + ": " + Tail(out)).c_str());
            return;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.SetBytesProcessed(state.iterations() * kFiles * int64_t(kFileBytes));
}

// The engine: a two-way job run by a named starter, local folder to the
// server's "/dav/", with the given number of workers.
void BM_DavFirstSync(benchmark::State& state)
{
    const DavBench& bench = DavBench::Get();
    MeasureUpload(state, {KV_SYNC_JOB_RUNNER, "--left", "file://" + bench.Path("src"), "--right",
                          bench.Ready() ? bench.DavUrl() : std::string(), "--data", bench.Path("data"), "--name",
                          "DavBench", "--test-ca", bench.Path("ca.pem"), "--include-system", "--engine",
                          "--run-kind", "1", "--workers", std::to_string(state.range(0))});
}
BENCHMARK(BM_DavFirstSync)->Arg(1)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// rclone copy to the same folder through an on-the-fly WebDAV remote, with
// an empty configuration file and its cache in the scratch folder.
void BM_RcloneDavCopy(benchmark::State& state)
{
    const DavBench& bench = DavBench::Get();
    if (bench.Ready())
        std::ofstream(bench.Path("rclone-bench.conf")).flush();
    const std::string transfers = std::to_string(state.range(0));
    MeasureUpload(state, {kvtest::FindPeer("rclone"), "copy", bench.Path("src"), ":webdav:/dav", "--webdav-url",
                          bench.Ready() ? bench.TlsBase() : std::string(), "--webdav-vendor", "other", "--ca-cert",
                          bench.Path("ca.pem"), "--config", bench.Path("rclone-bench.conf"), "--cache-dir",
                          bench.Path("rclone-cache"), "--transfers", transfers, "-q"});
}
BENCHMARK(BM_RcloneDavCopy)->Arg(1)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
