// The analysis of two local folders that have not changed since the last
// synchronisation (the second run: both state files present), run through
// the job test program, beside rsync's dry run and unison's second run over
// the same two trees (unison with its own archive in a scratch HOME); and a
// first synchronisation of 10,000 new files of 4 KiB with one and four
// workers, beside rsync -a and cp -a of the same tree. Each reports files
// per second (items_per_second), the CPU time the program used per run
// (cpu_ms, user and system: the machine is shared, so wall time alone says
// little) and its peak resident memory (peak_MB). A child starts as a copy
// of this program, whose own few megabytes the kernel counts in its peak:
// the figure is exact for the engine's tens of megabytes, an upper bound for
// the small tools (/usr/bin/time -v gives theirs alone).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kFilesPerFolder = 1000;

/** The job test program: KV_SYNC_JOB_RUNNER from the environment when set
 *  (to run an older build beside this one), else the one built with this. */
std::string Runner()
{
    const char* chosen = ::getenv("KV_SYNC_JOB_RUNNER");
    return chosen && *chosen ? chosen : KV_SYNC_JOB_RUNNER;
}

/** What the programs run in one benchmark used: CPU time summed, peak
 *  resident memory the largest seen. */
struct Usage
{
    double cpuSeconds = 0;
    long peakKiB = 0;

    void Add(const struct rusage& ru)
    {
        cpuSeconds += double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                      double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        if (ru.ru_maxrss > peakKiB)
            peakKiB = ru.ru_maxrss;
    }

    void Report(benchmark::State& state) const
    {
        if (state.iterations() == 0)
            return;
        state.counters["cpu_ms"] = cpuSeconds * 1000 / double(state.iterations());
        state.counters["peak_MB"] = double(peakKiB) / 1024;
    }
};

/** Runs argv (argv[0] searched in PATH) with HOME set to home when given;
 *  its standard output is kept in out when out is given, else dropped; the
 *  child's CPU time and peak memory are added to usage when given. */
int Run(const std::vector<std::string>& argv, const std::string& home = std::string(), std::string* out = nullptr,
        Usage* usage = nullptr)
{
    int pipefd[2] = {-1, -1};
    if (out && ::pipe(pipefd) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int sink = out ? pipefd[1] : ::open("/dev/null", O_WRONLY);
        ::dup2(sink, 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        if (!home.empty())
            ::setenv("HOME", home.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (out) {
        ::close(pipefd[1]);
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(pipefd[0], buffer, sizeof buffer)) > 0)
            out->append(buffer, size_t(got));
        ::close(pipefd[0]);
    }
    int status = 0;
    struct rusage ru {};
    if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid)
        return -1;
    if (usage)
        usage->Add(ru);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/** Two identical trees of n empty files (folders of 1,000, one time), each
 *  tool's first run done; made once per size and removed at exit. */
struct Trees
{
    std::string root, left, right, data, home;
    bool ready = false;
    std::string error;
};

std::vector<std::string> EngineArgs(const Trees& t)
{
    return {Runner(), "--left", "file://" + t.left, "--right", "file://" + t.right,
            "--data", t.data, "--name", "Bench", "--include-system"};
}

std::vector<std::string> UnisonArgs(const Trees& t)
{
    return {"unison", t.left, t.right, "-batch", "-silent", "-ignore", "Name _xwdata_"};
}

const Trees& MakeTrees(int n)
{
    static std::map<int, Trees> made;
    static struct Cleanup
    {
        ~Cleanup()
        {
            std::error_code ignored;
            for (const auto& [count, t] : made)
                std::filesystem::remove_all(t.root, ignored);
        }
    } cleanup;
    auto it = made.find(n);
    if (it != made.end())
        return it->second;
    Trees& t = made[n];
    char pattern[] = "/tmp/kv-bench-analysis-XXXXXX";
    if (!::mkdtemp(pattern)) {
        t.error = "cannot make a scratch folder";
        return t;
    }
    t.root = pattern;
    t.left = t.root + "/left";
    t.right = t.root + "/right";
    t.data = t.root + "/data";
    t.home = t.root + "/home";
    for (const std::string& f : {t.left, t.right, t.data, t.home})
        ::mkdir(f.c_str(), 0755);
    const struct timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    for (const std::string& side : {t.left, t.right})
        for (int i = 0; i < n; ++i) {
            const std::string folder = side + "/d" + std::to_string(i / kFilesPerFolder);
            if (i % kFilesPerFolder == 0)
                ::mkdir(folder.c_str(), 0755);
            const std::string file = folder + "/f" + std::to_string(i);
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::futimens(fd, times) != 0) {
                t.error = "cannot make " + file;
                return t;
            }
            ::close(fd);
        }
    // First runs: the engine records both trees as synchronised and unison
    // builds its archive; each second run then finds nothing to do.
    std::vector<std::string> first = EngineArgs(t);
    first.push_back("--record-state");
    std::string out;
    if (Run(first, std::string(), &out) != 0) {
        t.error = "first run of the job failed: " + out.substr(out.size() > 400 ? out.size() - 400 : 0);
        return t;
    }
    std::vector<std::string> second = EngineArgs(t);
    second.push_back("--analyze-only");
    out.clear();
    if (Run(second, std::string(), &out) != 0 || out.find("OK synced=0 changes=0") == std::string::npos) {
        t.error = "the second run is not one without changes: " + out.substr(out.size() > 400 ? out.size() - 400 : 0);
        return t;
    }
    if (Run(UnisonArgs(t), t.home) != 0) {
        t.error = "first run of unison failed";
        return t;
    }
    t.ready = true;
    return t;
}

void Measure(benchmark::State& state, const std::vector<std::string>& argv, const std::string& home)
{
    const Trees& t = MakeTrees(int(state.range(0)));
    if (!t.ready) {
        state.SkipWithError(t.error.c_str());
        return;
    }
    Usage usage;
    for (auto _ : state)
        if (Run(argv, home, nullptr, &usage) != 0) {
            state.SkipWithError((argv[0] + " failed").c_str());
            return;
        }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    usage.Report(state);
}

void BM_AnalysisSecondRun(benchmark::State& state)
{
    const Trees& t = MakeTrees(int(state.range(0)));
    std::vector<std::string> argv = EngineArgs(t);
    argv.push_back("--analyze-only");
    Measure(state, argv, std::string());
}
BENCHMARK(BM_AnalysisSecondRun)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// rsync -an --delete: lists both trees and compares sizes and times.
void BM_RsyncDryRun(benchmark::State& state)
{
    const Trees& t = MakeTrees(int(state.range(0)));
    Measure(state, {"rsync", "-an", "--delete", "--exclude=_xwdata_", t.left + "/", t.right + "/"}, std::string());
}
BENCHMARK(BM_RsyncDryRun)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// unison -batch, second run against its archive.
void BM_UnisonSecondRun(benchmark::State& state)
{
    const Trees& t = MakeTrees(int(state.range(0)));
    Measure(state, UnisonArgs(t), t.home);
}
BENCHMARK(BM_UnisonSecondRun)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();


// ---- a first synchronisation: 10,000 new files of 4 KiB -------------------------------------

/** A scratch folder with "src" holding n files of 4 KiB (folders of 1,000),
 *  made once and removed at exit. */
const std::string& NewFilesTree(int n)
{
    static std::map<int, std::string> made;
    static struct Cleanup
    {
        ~Cleanup()
        {
            std::error_code ignored;
            for (const auto& [count, root] : made)
                std::filesystem::remove_all(root, ignored);
        }
    } cleanup;
    auto it = made.find(n);
    if (it != made.end())
        return it->second;
    char pattern[] = "/tmp/kv-bench-firstsync-XXXXXX";
    std::string& root = made[n];
    if (!::mkdtemp(pattern))
        return root;
    root = pattern;
    const std::string src = root + "/src";
    ::mkdir(src.c_str(), 0755);
    const std::string body(4096, 'k');
    for (int i = 0; i < n; ++i) {
        const std::string folder = src + "/d" + std::to_string(i / kFilesPerFolder);
        if (i % kFilesPerFolder == 0)
            ::mkdir(folder.c_str(), 0755);
        const int fd = ::open((folder + "/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, body.data(), body.size()) != ssize_t(body.size())) {
            root.clear();
            return root;
        }
        ::close(fd);
    }
    return root;
}

/** Times argv(dest) copying the tree into a fresh, empty destination. */
template <class MakeArgv>
void MeasureFirstCopy(benchmark::State& state, MakeArgv makeArgv)
{
    const std::string& root = NewFilesTree(int(state.range(0)));
    if (root.empty()) {
        state.SkipWithError("cannot make the tree");
        return;
    }
    const std::string dest = root + "/dest", data = root + "/data";
    Usage usage;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        std::filesystem::remove_all(dest, ignored);
        std::filesystem::remove_all(data, ignored);
        std::filesystem::remove_all(root + "/src/_xwdata_", ignored);
        ::mkdir(dest.c_str(), 0755);
        ::mkdir(data.c_str(), 0755);
        const std::vector<std::string> argv = makeArgv(root + "/src", dest, data);
        state.ResumeTiming();
        std::string out;
        if (Run(argv, std::string(), &out, &usage) != 0) {
            state.SkipWithError((argv[0] + " failed: " + out.substr(out.size() > 300 ? out.size() - 300 : 0)).c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 4096);
    usage.Report(state);
}

// The engine, one and four workers (two-way job, run by a named starter).
// The job program prints only its final line, as the product's job program
// writes its lines to the job log alone (an older job program without
// --quiet is run through the benchmark binary built with it).
void BM_FirstSync(benchmark::State& state)
{
    const std::string workers = std::to_string(state.range(1));
    MeasureFirstCopy(state, [&](const std::string& src, const std::string& dest, const std::string& data) {
        return std::vector<std::string>{Runner(),   "--left",  "file://" + src, "--right",         "file://" + dest,
                                        "--data",   data,      "--name",        "Bench",           "--include-system",
                                        "--engine", "--run-kind", "1",          "--workers",       workers,
                                        "--quiet"};
    });
}
BENCHMARK(BM_FirstSync)->Args({10000, 1})->Args({10000, 4})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RsyncFirstCopy(benchmark::State& state)
{
    MeasureFirstCopy(state, [](const std::string& src, const std::string& dest, const std::string&) {
        return std::vector<std::string>{"rsync", "-a", src + "/", dest + "/"};
    });
}
BENCHMARK(BM_RsyncFirstCopy)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpFirstCopy(benchmark::State& state)
{
    MeasureFirstCopy(state, [](const std::string& src, const std::string& dest, const std::string&) {
        return std::vector<std::string>{"cp", "-a", src + "/.", dest + "/"};
    });
}
BENCHMARK(BM_CpFirstCopy)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
