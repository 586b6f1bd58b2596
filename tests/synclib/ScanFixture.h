#pragma once
// A job between two local folders of the scratch folder, with the steps of
// an analysis one at a time: connecting, comparing a side with its stored
// state, and saving a side's state as a finished run would.

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "SyncFixture.h"
#include "syncjob.h"
#include "syncrun.h"
#include "syncscan.h"
#include "syncstate.h"

namespace kvsync {

namespace fs = std::filesystem;

class ScanTest : public SyncTest
{
protected:
    void SetUp() override
    {
        SyncTest::SetUp();
        MakeLocalJob(job);
        // Files owned by root count as system files here, and the tests run
        // as root.
        job.Opt().m_bExcludeSystem = false;
    }
    void TearDown() override
    {
        job.ReleaseJob();
        SyncTest::TearDown();
    }
    bool Connect()
    {
        ZotTermErr err;
        CStringW text;
        for (int side = 0; side < 2; ++side)
            if (!XwConnectAndSetRoot(job, side, false, &sink, job.m_fs, err, text)) {
                ADD_FAILURE() << U8(text);
                return false;
            }
        return true;
    }
    /** Compares side with its stored state; text receives the error. */
    bool Compare(int side, CStringW& text, const CFileFilter& filter = CFileFilter())
    {
        ZotTermErr err;
        return XwCompareCurrentAndStoredState(job, side, job.GetTree(), filter, true, false, err, text);
    }
    bool CompareLeft()
    {
        CStringW text;
        const bool ok = Compare(0, text);
        EXPECT_TRUE(ok) << U8(text);
        return ok;
    }
    SyncTreeNode* Node(const char* path)
    {
        CStringW ignored;
        return job.GetTree()->LookupByPath(W(path), nullptr, ignored);
    }
    /** The names of node's children, "," between. */
    static std::string Children(const SyncTreeNode* node)
    {
        std::string s;
        for (const SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
            s += (s.empty() ? "" : ",") + U8(c->m_data.m_sName);
        return s;
    }
    /** Writes a file, making its folders. */
    void Put(const std::string& name, const std::string& content)
    {
        fs::create_directories(fs::path(Path(name)).parent_path());
        WriteFile(name, content);
    }
    /** Saves side's state file as a finished run would: what was scanned
     *  becomes the stored state, with one generation. */
    void SaveState(int side)
    {
        std::function<void(SyncTreeNode*)> keep = [&](SyncTreeNode* n) {
            for (; n; n = n->m_pNext) {
                CSyncPairAndAction& d = n->m_data;
                d.m_fstatOld[side] = d.m_fstat[side];
                // The generation the finished run added.
                if (d.m_fstat[side].Exists() && d.m_generations[side].GetSize() == 0)
                    d.m_generations[side].Add(CGenerationTag{1'000'000u});
                d.m_SideData[side].Set(CSyncSideData::kRequestNewGen, false);
                keep(n->m_pFirstChild);
            }
        };
        keep(job.GetTree()->m_pFirstChild);
        ZotTermErr err;
        CStringW text;
        bool made = false;
        ASSERT_TRUE(XwCreateRemoteXwDataFolder(job, side, job.m_fs[side], made, err, text)) << U8(text);
        ASSERT_TRUE(XwSaveStateFileInFolder(job, side, job.GetTree(), CStringW(), err, text)) << U8(text);
    }
    void SetTime(const std::string& name, time_t when)
    {
        struct utimbuf t{when, when};
        ASSERT_EQ(utime(Path(name).c_str(), &t), 0);
    }

    CSyncJob job;
};

} // namespace kvsync
