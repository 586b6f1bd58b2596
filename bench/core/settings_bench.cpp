// The settings object's current test when nothing changed: two reads of the
// shared counters under the double lock, no file access, over data folders of
// growing size (the size must not matter).

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "QVSettings.h"
#include "QvSharedData.h"
#include "bus/DistributedBus.h"
#include "zot-path.h"
#include "zot-string-num.h"

namespace {

// A scratch directory with a data folder of logins, which the process-wide g_Settings is pointed
// at. Because it changes global state, only one instance should be alive at a time.
class BenchFolder
{
public:
    explicit BenchFolder(int items)
    {
        // mkdtemp overwrites the trailing Xs in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kv-settings-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        m_root = pattern;
        platform::SetRuntimeFolderForTest(m_root);
        const CStringW folder = XwPathUtf8ToUnicode((m_root + "/data").c_str());
        ::mkdir((m_root + "/data").c_str(), 0700);
        for (int i = 0; i < items; ++i) {
            CPasscard pc;
            pc.m_sMatchURL = u"https://example.com/" + QvIntToString(i);
            pc.AddField(u"pass", u"secret", QvFieldPassword, 0);
            CStringW err;
            if (!pc.StorePasscard(ZotConcatFilePath(folder, u"Login " + QvIntToString(i) + u".qvp"), 0, err))
                std::abort();
        }
        CStringW err;
        if (!g_Settings.SetRootUserDataDir(folder, err))
            std::abort();
        // The stamp and this first EnsureUptodate run before any timing, so the work of taking in
        // the new folder is done here and the timed calls find nothing changed.
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }
    ~BenchFolder()
    {
        platform::SetRuntimeFolderForTest("");
        // With an error_code, a file that cannot be removed is reported there instead of thrown,
        // which would end the program from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

private:
    std::string m_root;
};

void BM_EnsureUptodateUnchanged(benchmark::State& state)
{
    BenchFolder folder(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(g_Settings.EnsureUptodate());
}
BENCHMARK(BM_EnsureUptodateUnchanged)->Arg(10)->Arg(1000);

} // namespace
