#pragma once
// A data folder of generated items for the data-model benchmarks: a fresh
// folder under /tmp (with the per-user run-time folder inside it), made the
// settings object's data folder as a program just started (with the shared
// segment attached), and one folder per size kept for all the measurements
// of a run (writing 10,000 item files takes longer than measuring them).

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "MacSharedMemory.h"
#include "QVSettings.h"
#include "QvSharedData.h"
#include "bus/DistributedBus.h"
#include "zot-path.h"

namespace kvbench {

class DataFolder
{
public:
    /** prefix names the folder under /tmp ("kv-match-bench"). */
    explicit DataFolder(const char* prefix)
    {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_root = pattern;
        platform::SetRuntimeFolderForTest(m_root);
        m_folder = XwPathUtf8ToUnicode((m_root + "/data").c_str());
        ::mkdir((m_root + "/data").c_str(), 0700);
    }
    virtual ~DataFolder()
    {
        platform::SetRuntimeFolderForTest("");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    /** The data folder's path. */
    const CStringW& Folder() const { return m_folder; }

    /** Makes this the data folder, as a program just started. */
    void Use()
    {
        platform::SetRuntimeFolderForTest(m_root);
        // A program works with the shared segment attached (the first
        // folder's; later folders keep it), as this system's programs do.
        MacSharedMemory::sharedInstance();
        CStringW err;
        if (!g_Settings.SetRootUserDataDir(m_folder, err))
            std::abort();
        MakeCold();
    }
    /** As a program just started: no cached items, no item data cache. */
    void MakeCold()
    {
        CStringW path;
        if (g_Settings.GetCacheFilePath(path))
            ::unlink(XwPathUnicodeToUtf8(path).GetString());
        QvBumpLogoffCounter();
        g_Settings.GetObjectDataCache().Clear(false);
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }

protected:
    /** Makes a folder inside the data folder. */
    void MakeFolder(const std::string& name) { ::mkdir((m_root + "/data/" + name).c_str(), 0700); }
    /** Writes an item file; name is its path in the data folder with extension. */
    void Store(const CPasscard& item, const CStringW& name)
    {
        CStringW err;
        if (!item.StorePasscard(ZotConcatFilePath(m_folder, name), 0, err))
            std::abort();
    }

    std::string m_root;
    CStringW m_folder;
};

/** The folder of Folder for the size state.range(0), made on first use and
 *  made the data folder. */
template <class Folder>
Folder& FolderOf(benchmark::State& state)
{
    static std::map<int, std::unique_ptr<Folder>> folders;
    const int size = int(state.range(0));
    std::unique_ptr<Folder>& folder = folders[size];
    if (!folder)
        folder = std::make_unique<Folder>(size);
    folder->Use();
    return *folder;
}

} // namespace kvbench
