// Opening and decrypting 1,000 login files, as the settings store does when
// it fills its item cache: cold, each login read from its file, decrypted
// and parsed; warm, the file texts already held in memory (a copy of a login
// that was read), so only decryption and parsing remain. The argument is the
// cipher type (-1: unprotected).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "BinFile.h"
#include "FFSettingsFile.h"
#include "zot-path.h"

namespace {

constexpr int kLogins = 1000;
const char16_t kPassword[] = u"correct horse";

// One folder of 1,000 logins per cipher type, written once and removed at exit.
class LoginFolder
{
public:
    explicit LoginFolder(int cipherType)
    {
        char pattern[] = "/tmp/kv-itemfile-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        m_root = pattern;
        for (int i = 0; i < kLogins; ++i) {
            CPasscard pc;
            CStringW url;
            url.Format(u"https://site%d.example.com/login", i);
            pc.m_sMatchURL = url;
            pc.m_sGotoURL = url;
            pc.SetTwoField(u"user@example.com", u"s3cret-password");
            pc.AddField(u"remember", u"", u"", 0, u"on", QvFieldCheckbox, 0);
            pc.SetNoteText(u"A short note\r\nwith two lines");
            if (cipherType >= 0) {
                pc.SetEncrypted(1);
                pc.SetCipherType(static_cast<EnCipherType>(cipherType), enCipherKeyScheme_Single);
                pc.SetPassword(kPassword);
            }
            const std::string path = m_root + "/login" + std::to_string(i) + ".qvp";
            CStringW err;
            if (!pc.StorePasscard(XwPathUtf8ToUnicode(path.c_str()), 0, err))
                std::abort();
            m_paths.push_back(XwPathUtf8ToUnicode(path.c_str()));
        }
    }
    ~LoginFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::string m_root;
    std::vector<CStringW> m_paths;
};

LoginFolder& Folder(int cipherType)
{
    static std::map<int, LoginFolder> folders;
    auto it = folders.find(cipherType);
    if (it == folders.end())
        it = folders.try_emplace(cipherType, cipherType).first;
    return it->second;
}

void BM_OpenLoginFilesCold(benchmark::State& state)
{
    const LoginFolder& folder = Folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const CStringW& path : folder.m_paths) {
            CPasscard pc;
            CStringW err;
            if (!pc.Load(path, 1, 0, kPassword, CStringW(), CStringW(), err) || !pc.HasFieldValues())
                state.SkipWithError("a login did not open");
            benchmark::DoNotOptimize(pc.m_lFields.GetCount());
        }
    }
    state.SetItemsProcessed(state.iterations() * kLogins);
}
BENCHMARK(BM_OpenLoginFilesCold)->Arg(-1)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_DecryptLoginsWarm(benchmark::State& state)
{
    const LoginFolder& folder = Folder(static_cast<int>(state.range(0)));
    std::vector<CPasscard> read(folder.m_paths.size());
    for (size_t i = 0; i < read.size(); ++i) {
        CStringW err;
        // Read without decrypting: the three texts are in memory.
        if (!read[i].Load(folder.m_paths[i], 0, 0, CStringW(), CStringW(), CStringW(), err))
            std::abort();
    }
    for (auto _ : state) {
        for (size_t i = 0; i < read.size(); ++i) {
            CPasscard pc(read[i]);
            CStringW err;
            if (!pc.Decrypt(1, 0, kPassword, CStringW(), CStringW(), folder.m_paths[i], err) ||
                !pc.HasFieldValues())
                state.SkipWithError("a login did not decrypt");
            benchmark::DoNotOptimize(pc.m_lFields.GetCount());
        }
    }
    state.SetItemsProcessed(state.iterations() * kLogins);
}
BENCHMARK(BM_DecryptLoginsWarm)->Arg(-1)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// Gathering one large block of an item file (the argument in MB of 50-unit
// lines): linear in its size, since the collector's room doubles.
void BM_AssembleLargeBlock(benchmark::State& state)
{
    const int lines = int(state.range(0)) * 1024 * 1024 / 52;
    CStringW text;
    text.Preallocate(lines * 52);
    const CStringW line = CStringW(u'x', 50) + u"\r\n";
    for (int i = 0; i < lines; ++i)
        text += line;
    for (auto _ : state) {
        CQVParserStringBuffer in(text, u"block");
        CStringW out, err;
        if (!QvAssembleStringFromBuffer(out, false, true, CStringW(), in, err))
            state.SkipWithError("the block was not gathered");
        benchmark::DoNotOptimize(out.GetLength());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(lines) * 52);
}
BENCHMARK(BM_AssembleLargeBlock)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace
