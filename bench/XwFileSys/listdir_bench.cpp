// Listing a large folder through the local disk side, beside find printing
// the same two facts (size and modification time) for every entry. Both
// read the folder once and ask for each entry's information once.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "UnixFileSys.h"
#include "zot-path.h"

namespace {

// One folder of n empty files per size, made once and removed at exit.
const std::string& Folder(int n)
{
    static std::map<int, std::string> folders;
    static struct Cleanup
    {
        ~Cleanup()
        {
            std::error_code ignored;
            for (const auto& [count, path] : folders)
                std::filesystem::remove_all(path, ignored);
        }
    } cleanup;
    auto it = folders.find(n);
    if (it != folders.end())
        return it->second;
    char pattern[] = "/tmp/kv-bench-listdir-XXXXXX";
    const std::string path = ::mkdtemp(pattern);
    for (int i = 0; i < n; ++i) {
        const std::string file = path + "/document-" + std::to_string(i) + ".txt";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    return folders[n] = path;
}

void BM_ListDir(benchmark::State& state)
{
    const std::string& folder = Folder(int(state.range(0)));
    UnixFileSys fs;
    XwConnectInfo conn;
    conn.m_sUrl = XwPathUtf8ToUnicode(("file://" + folder).c_str());
    ZotTermErr err;
    CStringW errText;
    if (!fs.ConnectFS(conn, nullptr, err, errText)) {
        state.SkipWithError("cannot connect");
        return;
    }
    for (auto _ : state) {
        ZOT::CZotList<CFileInfo> list;
        if (!fs.ListDir(u"", list, err, errText)) {
            state.SkipWithError("cannot list");
            return;
        }
        benchmark::DoNotOptimize(list.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListDir)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// find DIR -maxdepth 1 -printf '%s %T@\n' with its output thrown away.
void BM_Find(benchmark::State& state)
{
    const std::string& folder = Folder(int(state.range(0)));
    for (auto _ : state) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execlp("find", "find", folder.c_str(), "-maxdepth", "1", "-printf", "%s %T@\n", nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("find failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Find)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
