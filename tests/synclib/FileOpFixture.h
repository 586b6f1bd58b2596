#pragma once
// A connected job between two local folders whose items are set up one by
// one, for the tests of a single item's operation and the state after it:
// each item's current states are read from the disk as an analysis would.

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ScanFixture.h"
#include "syncfileop.h"
#include "syncitemstate.h"
#include "syncjob.h"
#include "syncrecycle.h"

namespace kvsync {

/** LogSink that also records the collapsible lines. */
struct CompSink : LogSink
{
    void LogComp(int level, int, const CStringW& text) override { cbLogWG(level, text); }
};

class FileOpTest : public ScanTest
{
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        job.SetProgress(&log);
        ZotTermErr err;
        CStringW text;
        for (int side = 0; side < 2; ++side)
            ASSERT_TRUE(XwConnectAndSetRoot(job, side, false, &log, job.m_fs, err, text)) << U8(text);
        fs::create_directories(Path("left/_xwdata_"));
        fs::create_directories(Path("right/_xwdata_"));
        job.m_side[0].m_newGenTag = 1700000100;
        job.m_side[1].m_newGenTag = 1700000200;
    }

    /** The node of path, made with its folders (folders on both sides). */
    SyncTreeNode* Item(const std::string& path)
    {
        SyncTreeNode* n = job.GetTree();
        size_t start = 1;
        while (start <= path.size()) {
            const size_t slash = path.find('/', start);
            const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            SyncTreeNode* child = n->LookupByName(W(name));
            if (!child)
                child = n->AddChild(W(name));
            n = child;
            if (slash == std::string::npos)
                break;
            for (CFileState& s : n->m_data.m_fstat)
                s.SetFolderInit(0, 0);
            start = slash + 1;
        }
        return n;
    }

    /** Sets node's current state on side from what the disk holds there. */
    void Scan(SyncTreeNode* node, int side)
    {
        CFileInfo info;
        ZotTermErr err;
        CStringW text;
        CFileState& s = node->m_data.m_fstat[side];
        const CStringW fsName = s.m_sFsName;
        if (!job.m_fs[side]->GetInfo(XwGetFullFsPath(node, side), info, err, text))
            XwSetKnownAbsent(s);
        else if (info.m_bLink)
            s.SetLinkInit(info.m_nModTime, info.m_nAttrs);
        else if (info.m_bFolder)
            s.SetFolderInit(info.m_nModTime, info.m_nAttrs);
        else
            s.SetFileInit(info.m_nModTime, info.m_nSize, info.m_nAttrs);
        s.m_sFsName = fsName;
    }
    SyncTreeNode* ScannedItem(const std::string& path)
    {
        SyncTreeNode* n = Item(path);
        Scan(n, 0);
        Scan(n, 1);
        return n;
    }

    /** XwDoFileOper with the job's file systems and sink. */
    bool Oper(SyncTreeNode* node, int src, int dst, bool retry = false)
    {
        code = -1;
        message.Empty();
        changed = false;
        err = ZotErrNone;
        errText.Empty();
        return XwDoFileOper(node, job, &log, job.m_fs, src, dst, retry, code, message, changed, err, errText);
    }

    static mode_t Mode(const std::string& path)
    {
        struct stat st{};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    static time_t MTime(const std::string& path)
    {
        struct stat st{};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
    }
    static bool Exists(const std::string& path)
    {
        struct stat st{};
        return ::lstat(path.c_str(), &st) == 0;
    }

    CompSink log;
    int code = -1;
    CStringW message;
    bool changed = false;
    ZotTermErr err;
    CStringW errText;
};

} // namespace kvsync
