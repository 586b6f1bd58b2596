// Copying file bodies between two local folders through the generic
// transfers, beside cp doing the same: one file of 1 GiB (the resumable
// append copy) and 10,000 files of 4 KiB (the simple copy, where the cost
// per file dominates).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "UnixFileSys.h"
#include "XwFsTransfer.h"
#include "zot-path.h"

namespace {

// A whole number of the 1 MiB blocks written below: 1024 writes reach it exactly, so the file has
// no partial last block.
constexpr int64_t kBigFile = int64_t(1) << 30;
constexpr int kSmallFiles = 10000;
constexpr size_t kSmallSize = 4096;

// The constructor writes the source files and leaves the target folder empty; the destructor
// deletes both trees.
struct Folders
{
    std::string src, dst;
    Folders()
    {
        // mkdtemp replaces the X's in place, so the patterns have to be writable arrays rather
        // than literals.
        char a[] = "/tmp/kv-bench-copy-src-XXXXXX";
        char b[] = "/tmp/kv-bench-copy-dst-XXXXXX";
        src = ::mkdtemp(a);
        dst = ::mkdtemp(b);
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 + 7);
        const int big = ::open((src + "/big").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (int64_t done = 0; big >= 0 && done < kBigFile; done += int64_t(block.size()))
            if (::write(big, block.data(), block.size()) < 0)
                break;
        ::close(big);
        std::filesystem::create_directory(src + "/small");
        for (int i = 0; i < kSmallFiles; ++i) {
            const int fd = ::open((src + "/small/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0 && ::write(fd, block.data(), kSmallSize) < 0)
                break;
            ::close(fd);
        }
    }
    ~Folders()
    {
        // With an error code, remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(src, ignored);
        std::filesystem::remove_all(dst, ignored);
    }
};

Folders& Data()
{
    // Built on the first call and shared by all the benchmarks here, whose functions the library
    // may call several times. They call Data() before their timed loops, so writing the files is
    // not measured.
    static Folders folders;
    return folders;
}

bool Connect(UnixFileSys& fs, const std::string& folder)
{
    XwConnectInfo conn;
    conn.m_sUrl = XwPathUtf8ToUnicode(("file://" + folder).c_str());
    ZotTermErr err;
    CStringW errText;
    return fs.ConnectFS(conn, nullptr, err, errText);
}

bool RunCp(const std::vector<std::string>& args)
{
    // Starting the process is part of the time measured for cp. If exec fails, the child leaves by
    // _exit, which skips the static destructors; a plain exit would delete the shared folders
    // under the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execvp finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execvp("cp", argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // False as well when cp was killed by a signal or could not be started (status 127).
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_CopyBigFile(benchmark::State& state)
{
    Folders& data = Data();
    UnixFileSys src, dst;
    if (!Connect(src, data.src) || !Connect(dst, data.dst)) {
        state.SkipWithError("cannot connect");
        return;
    }
    for (auto _ : state) {
        ZotTermErr err;
        CStringW errText;
        // Set anew for each copy, so a run does not depend on what the previous call left in it.
        int64_t size = kBigFile;
        if (!XwFsCopyFile(&src, u"/big", &dst, u"/big", CStringW(), size, err, errText)) {
            state.SkipWithError("copy failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBigFile);
}
BENCHMARK(BM_CopyBigFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpBigFile(benchmark::State& state)
{
    Folders& data = Data();
    for (auto _ : state)
        if (!RunCp({"cp", data.src + "/big", data.dst + "/big-cp"})) {
            state.SkipWithError("cp failed");
            return;
        }
    state.SetBytesProcessed(state.iterations() * kBigFile);
}
// Wall time, because cp works in a child process whose CPU time is not counted as the benchmark's
// own.
BENCHMARK(BM_CpBigFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopySmallFiles(benchmark::State& state)
{
    Folders& data = Data();
    UnixFileSys src, dst;
    if (!Connect(src, data.src) || !Connect(dst, data.dst)) {
        state.SkipWithError("cannot connect");
        return;
    }
    ZotTermErr err;
    CStringW errText;
    dst.MakeFolder(u"/small", err, errText);
    // The names are converted before the timing starts; one name serves both sides, as each is
    // relative to its own root.
    std::vector<CStringW> names;
    for (int i = 0; i < kSmallFiles; ++i)
        names.push_back(XwPathUtf8ToUnicode(("/small/f" + std::to_string(i)).c_str()));
    for (auto _ : state)
        for (const CStringW& name : names) {
            int64_t size = int64_t(kSmallSize);
            if (!XwFsCopyFile(&src, name, &dst, name, CStringW(), size, err, errText)) {
                state.SkipWithError("copy failed");
                return;
            }
        }
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
}
BENCHMARK(BM_CopySmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpSmallFiles(benchmark::State& state)
{
    Folders& data = Data();
    for (auto _ : state)
        if (!RunCp({"cp", "-r", "-T", data.src + "/small", data.dst + "/small-cp"})) {
            state.SkipWithError("cp failed");
            return;
        }
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
}
BENCHMARK(BM_CpSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
