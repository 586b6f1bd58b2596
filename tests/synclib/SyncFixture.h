#pragma once
// What the tests of a job's run share: a scratch folder that is the engine's
// local data folder, the file-system library with the in-memory file system,
// a sink that records the job log, and jobs between local folders.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "portable/zot-fileio_test.h"
#include "support/MemFileSys.h"
#include "support/ScratchDir.h"
#include "syncjob.h"
#include "syncrun.h"

namespace kvsync {

using kvfiletest::U8;
using kvfiletest::W;

/** Waits (at most 30 s) until path exists and holds something. */
inline bool WaitForFile(const std::string& path)
{
    for (int i = 0; i < 3000; ++i) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

/** Records every job-log line as "<level> <text>" and progress as "P<n> <text>". */
struct LogSink : CbJobProgress
{
    void cbLogWG(int level, const CStringW& text) override { lines.push_back(std::to_string(level) + " " + U8(text)); }
    void cbProgress(int percent, const CStringW& text) override
    {
        lines.push_back("P" + std::to_string(percent) + " " + U8(text));
    }
    bool Has(const std::string& part) const
    {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::string All() const
    {
        std::string s;
        for (const auto& l : lines)
            s += l + (l.empty() || l.back() != '\n' ? "\n" : "");
        return s;
    }
    std::vector<std::string> lines;
};

class SyncTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        kvtest::MemVolume::ResetAll();
        FileSysLib::AddBuiltIn(&kvtest::MemFileSys::MakePrototype);
        QvInitXwFileSysLib();
        std::filesystem::create_directories(Path("data"));
        g_SynJobGlobalSettings.m_sLocalDataFolder = WPath("data");
        g_SynJobGlobalSettings.m_bCreateMissingRoot = false;
        g_SynJobGlobalSettings.m_bEmailViaSmtp = false;
        XwResetRunPhases();
        {
            XwCritSecLock lock(g_UrlToDeepResolved_cs);
            g_UrlToDeepResolved.clear();
        }
    }
    void TearDown() override
    {
        XwResetRunPhases();
        g_SynJobGlobalSettings.m_sLocalDataFolder.Empty();
        QvUninitXwFileSysLib();
        FileSysLib::RemoveBuiltIn(&kvtest::MemFileSys::MakePrototype);
        kvtest::MemVolume::ResetAll();
        ScratchDirTest::TearDown();
    }

    /** A two-way job "Job" between the folders left and right of the scratch
     *  folder (made), logging into sink. */
    void MakeLocalJob(CSyncJob& job, const std::string& name = "Job", const std::string& left = "left",
                      const std::string& right = "right")
    {
        std::filesystem::create_directories(Path(left));
        std::filesystem::create_directories(Path(right));
        CStringW err;
        ASSERT_TRUE(XwCreateJobSingle(W(name), 0, W("file://" + Path(left)), W("file://" + Path(right)), job, err));
        job.SetProgress(&sink);
        job.ResetTree();
    }

    LogSink sink;
};

} // namespace kvsync
