// The printed list of every login of a generated data folder of 1,000 and
// 10,000 unprotected logins of five fields. The time per item should stay
// flat: the body grows by appending, never by copying it for each item.
//
// Counters: the page's bytes per item, and the page faults per item. A page
// of 10,000 items (over 20 MB) is larger than the C library keeps for reuse,
// so each run gets fresh memory from the system and faults once per 4 KB page
// written, where the page of 1,000 items reuses the memory of the run
// before; on a virtual machine a fault can cost more than building an item.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>

#include "QVSettings.h"
#include "QvPreviewHtml.h"
#include "keychain/Keychain.h"
#include "bus/DistributedBus.h"
#include "zot-path.h"
#include "zot-utf.h"

namespace {

/** Generated data folders by login count, made once: the benchmark library
 *  calls the benchmark several times, and writing 10,000 files takes far
 *  longer than printing them. Removed when the program ends. */
std::map<int, std::string>& Roots()
{
    static std::map<int, std::string> roots;
    return roots;
}

void RemoveRoots()
{
    for (const auto& [count, root] : Roots())
        std::system(("rm -rf '" + root + "'").c_str());
}

/** The folder of the runtime files and the data folder of count logins
 *  under it ("data"); empty when it cannot be made. */
std::string Root(int count)
{
    auto found = Roots().find(count);
    if (found != Roots().end())
        return found->second;
    char root[] = "/tmp/kv-print-bench-XXXXXX";
    if (!::mkdtemp(root))
        return std::string();
    if (Roots().empty())
        std::atexit(RemoveRoots);
    Roots()[count] = root;
    platform::SetRuntimeFolderForTest(root);
    const std::string data = std::string(root) + "/data";
    ::mkdir(data.c_str(), 0700);
    const CStringW folder = XwPathUtf8ToUnicode(data.c_str());
    CStringW err;
    for (int i = 0; i < count; ++i) {
        CPasscard pc;
        CStringW n;
        n.Format(u"Site %05d", i);
        pc.m_sMatchURL = u"https://site" + n.Mid(5) + u".example.com/login";
        pc.m_sGotoURL = pc.m_sMatchURL;
        pc.AddField(u"user", u"user" + n.Mid(5), QvFieldText, 0);
        pc.AddField(u"pass", u"secret <&> " + n, QvFieldPassword, 0);
        pc.AddField(u"email", u"someone@example.com", QvFieldText, 0);
        pc.AddField(u"pin", u"1234", QvFieldPassword, 0);
        pc.AddField(u"memo", u"first line\r\nsecond  line", QvFieldText, 0);
        if (!pc.StorePasscard(ZotConcatFilePath(folder, n + u".qvp"), 0, err))
            return std::string();
    }
    return root;
}

void PrintLogins(benchmark::State& state)
{
    const int count = int(state.range(0));
    platform::SetKeychainBackend(platform::KeychainBackend::Memory);
    const std::string root = Root(count);
    if (root.empty()) {
        state.SkipWithError("cannot write the data folder");
        return;
    }
    platform::SetRuntimeFolderForTest(root.c_str());
    const CStringW folder = XwPathUtf8ToUnicode((root + "/data").c_str());
    CStringW err;
    if (!g_Settings.SetRootUserDataDir(folder, err)) {
        state.SkipWithError("data folder");
        return;
    }
    g_Settings.SetKelvanorTimeStamp();
    g_Settings.EnsureUptodate();
    struct rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    long chars = 0;
    for (auto _ : state) {
        CStringW body;
        signed char ask = 0;
        CPreviewHtmlInfo info;
        info.m_nFieldLimit = 0;
        info.m_pAskPasswords = &ask;
        info.m_pOutput = &body;
        QvCreatePreviewHtml(nullptr, info);
        benchmark::DoNotOptimize(body.GetLength());
        chars = body.GetLength();
    }
    struct rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    state.counters["faults/item"] = double(after.ru_minflt - before.ru_minflt) / double(state.iterations() * count);
    state.counters["bytes/item"] = double(chars * 2) / count;
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(PrintLogins)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
