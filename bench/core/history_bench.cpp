// Recording one use of an item in a usage history of 10,000 records: the
// reload check, the change and the atomic rewrite of the whole file.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "QvRecentItems.h"
#include "zot-path.h"

namespace {

// Times how a usage change is recorded against a history already filled to full size. The settings
// subclass points storage at a scratch folder and answers item lookups itself, so items exist as
// names only and no item files are needed. The benchmark fills the store through the paths of two
// record kinds, writes it out once untimed, then updates existing items in the loop.
class CBenchSettings : public CQvSettingsRecentItems
{
public:
    explicit CBenchSettings(const CStringW& root) : m_sRoot(root) {}
    CStringW GetWritableRootUserDataDir() override { return m_sRoot; }
    bool LookupObject(const CQvObjectName& name, CQvObjectName& stored) override
    {
        stored = name;
        return true;
    }
    void LoadObjectList(int32_t, int32_t, CQvObjectNameArray& names) override { names.RemoveAll(); }
    bool GetPasscardMostPopularMark(const CQvObjectName&, int&) override { return false; }
    void SetKelvanorTimeStampAndSync() override {}

private:
    CStringW m_sRoot;
};

// The number makes every name distinct, while the remainder spreads the items over 50 folders: 57
// gives "folder07/login number 00057".
CQvObjectName BenchItem(int i)
{
    CStringW name;
    name.Format(u"folder%02d/login number %05d", i % 50, i);
    return CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
}

void BM_RecordUseIn10000Records(benchmark::State& state)
{
    // A writable array, because mkdtemp replaces the X characters in place with the name it made.
    char pattern[] = "/tmp/kv-history-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        state.SkipWithError("cannot make a scratch folder");
        return;
    }
    const std::string root = pattern;
    {
        CBenchSettings settings(XwPathUtf8ToUnicode(root.c_str()));
        // 5,000 used items: a recently-used and a counter record each.
        CQvUsageInfoStorage& store = settings.GetUsageInfoStorage();
        CZotKeyValueTreePath path;
        for (int i = 0; i < 5000; ++i) {
            CQvSettingsUsageInfo::GetUsageInfoPath(path, eUsageInfoMRU, BenchItem(i));
            store.AddRecord(path);
            CQvSettingsUsageInfo::GetUsageInfoPath(path, eUsageInfoUseCounter, BenchItem(i));
            // Counters run from 1 to 17, so the records don't all hold the same value.
            store.AddRecord(path, CZotKeyValueTree::CValue(int64_t(i % 17 + 1)));
        }
        CStringW errText;
        if (!settings.StoreUsageInfo(errText)) {
            state.SkipWithError("cannot store the history");
            return;
        }
        int i = 0;
        for (auto _ : state) {
            settings.UpdateObjectUsageInfo(BenchItem(i), true, false);
            // 7 and 5000 share no factor, so all 5,000 items are visited before one repeats: 4998
            // is followed by 5. The index never leaves the filled range.
            i = (i + 7) % 5000;
        }
    }
    std::error_code ignored;
    // The settings object's scope has ended by now, so it is destroyed before its folder goes.
    // With the error code, a failed removal doesn't throw.
    std::filesystem::remove_all(root, ignored);
}
BENCHMARK(BM_RecordUseIn10000Records)->Unit(benchmark::kMicrosecond);

} // namespace
