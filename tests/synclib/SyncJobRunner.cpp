// Runs one synchronisation job in its own process, for the tests that kill a
// run or run two at once, and for benchmarks. The job is built from the
// arguments; every job-log line is printed on standard output; the exit
// status is the run's result (0 success, 1 failure, 2 bad arguments).
//
//   kv_sync_job_runner --left URL --right URL [--name NAME] [--data FOLDER]
//       [--direction 0|1|2] [--workers N] [--analyze-only] [--override-locks]
//       [--automatic] [--pre ACTION] [--post ACTION]
//       [--hold-after-mirror MARKER] [--hold-after-lock MARKER] [--record-state]
//       [--include-system] [--engine] [--run-kind K] [--resolve R]
//       [--retry-changes] [--move] [--save-past] [--no-copy-attrs] [--copy-acl]
//       [--compare-acl] [--compare-xattrs] [--test-ca PEM] [--die-before-replace]
//       [--rewrite-during-upload FILE=FROM]
//       [--log-folder FOLDER] [--create-root] [--quiet]
//
// --engine runs the engine's own phases (scan, merge, post-analysis and
// execution) with the run kind K (0 the user, 1 a named starter, 2
// automatic), the conflict rule R (3: the newer file wins), retries of items
// whose source changes, a one-way move job (--move, with --direction) and
// dated history copies (--save-past). --no-copy-attrs leaves the modes of
// copied items alone; --copy-acl copies access lists with the items;
// --compare-acl and --compare-xattrs make a change of the access list or of
// the extended attributes alone a change of the item. Without it, the run's scan lists the
// files at the left root and marks new or changed ones for copying to the
// right, and a scripted execution copies them and saves both state files.
// --record-state keeps the engine's analysis as it is and makes the
// execution record every item of both sides as synchronised, with one
// shared history, and save both state files: for two trees made identical
// beforehand, the next run then analyses them as unchanged.
// --test-ca trusts the CA certificate(s) of PEM besides the system's, for a
// side at an https address of a test server.
// --include-system synchronises system items too: files owned by root count
// as such, and a run as root would otherwise leave every file out.
// --hold-after-mirror stops forever once a state file's mirror is written
// (MARKER is created then); --hold-after-lock creates MARKER once the locks
// are taken and waits until MARKER + ".go" exists.
// --die-before-replace ends the process at once (exit status 3, no cleanup,
// as a kill would) when a finished temporary file is first renamed into its
// destination: the moment after an old body was kept and before the new one
// takes its place.
// --rewrite-during-upload FILE=FROM writes the bytes of FROM over FILE in
// place (no truncation, as an editor that saves in place does) once the
// first block of a body has gone to a temporary file on a WebDAV side: the
// rest of that body is then read from the new version.
// --log-folder writes the job's log into FOLDER as the menu-bar program's
// runs do (the job's own file name of each side, every job-log line in
// the first) and the library's own log there too.
// --create-root makes a missing root folder instead of failing.
// --quiet prints the final line alone, as the product's own job program
// shows nothing on a terminal (its lines go to the job log only): the
// benchmarks time the job, not this program's printing.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "UnixFileSys.h"
#include "XwDavFileSys.h"
#include "XwFsTransfer.h"
#include "syncjob.h"
#include "syncrun.h"
#include "syncscan.h"
#include "syncstate.h"
#include "zot-ssl.h"
#include "zot-utf.h"

namespace {

std::string U8(const CStringW& s)
{
    return QvUnicodeToUtf8(s).GetString();
}

CStringW W(const std::string& s)
{
    return QvUtf8ToUnicode(CStringA(s.c_str()));
}

struct PrintSink : CbJobProgress
{
    bool quiet = false;
    bool toFile = false;

    void cbLogWG(int level, const CStringW& text) override
    {
        if (toFile && m_pOwner)
            m_pOwner->m_side[0].m_log.WriteDateLog(text);
        if (quiet)
            return;
        std::printf("%d %s", level, U8(text).c_str());
        std::fflush(stdout);
    }
    void cbFsLog(int level, const CStringW& text) override
    {
        if (quiet)
            return;
        std::printf("%d %s\n", level, U8(text).c_str());
        std::fflush(stdout);
    }
};

void Touch(const std::string& path)
{
    std::ofstream(path) << "here\n";
}

std::string g_holdAfterMirror;
XwRunPhases g_standIn; // the library's own phases, which the scripted ones call
std::string g_holdAfterLock;

void HoldAfterMirror(const CStringW&)
{
    if (g_holdAfterMirror.empty())
        return;
    Touch(g_holdAfterMirror);
    for (;;)
        pause();
}

bool ScanLeftRoot(CSyncJob& job, int side, SyncTreeNode* root, const CFileFilter& filter, bool full, bool checkLocks,
                  ZotTermErr& err, CStringW& errText)
{
    const bool ok = g_standIn.compareCurrentAndStoredState(job, side, root, filter, full, checkLocks, err, errText);
    if (!ok || side != 0)
        return ok;
    ZOT::CZotList<CFileInfo> list;
    if (!job.m_fs[0]->ListDir(CStringW(), list, err, errText))
        return false;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CFileInfo& info = list.GetNext(pos);
        if (!info.IsFileOrLinkToFile() || info.IsLink())
            continue;
        SyncTreeNode* node = root->LookupByName(info.m_sName);
        if (!node)
            node = root->AddChild(info.m_sName);
        CSyncPairAndAction& d = node->m_data;
        d.m_fstat[0].SetFileInit(info.m_nModTime, info.m_nSize, 0);
        const CFileState& old = d.m_fstatOld[0];
        const bool same = old.IsFile() && old.m_size.Get() == info.m_nSize && old.m_timeFile == info.m_nModTime;
        d.m_action = same ? EA_NO_COPY : EA_COPY_LEFT_TO_RIGHT;
    }
    return true;
}

bool CopyAndSave(CSyncJob& job, ZotTermErr& err, CStringW& errText)
{
    for (SyncTreeNode* n = job.GetTree()->m_pFirstChild; n; n = n->m_pNext) {
        CSyncPairAndAction& d = n->m_data;
        if (d.m_action == EA_COPY_LEFT_TO_RIGHT) {
            int64_t size = d.m_fstat[0].m_size.Get();
            const CStringW path = u"/" + d.m_sName;
            if (!XwFsCopyFile(job.m_fs[0], path, job.m_fs[1], path, CStringW(), size, err, errText))
                return false;
            d.m_action = EA_NO_COPY;
            ++job.m_nSyncedOK;
            ++job.m_nSyncChanged;
        }
        if (d.m_fstat[0].Exists()) {
            d.m_fstatOld[0] = d.m_fstat[0];
            d.m_fstatOld[1] = d.m_fstat[0];
            d.m_generations[0].AddNewGenTag(CGenerationTag{job.m_side[0].m_newGenTag});
        }
    }
    job.GetTree()->m_data.m_fstatOld[0].SetFolderInit(0, 0);
    job.GetTree()->m_data.m_fstatOld[1].SetFolderInit(0, 0);
    for (int side = 0; side < 2; ++side)
        if (!XwSaveStateFileInFolder(job, side, job.GetTree(), CStringW(), err, errText))
            return false;
    return true;
}

/** Both sides' items become their stored states, with one shared history. */
void RecordNode(CSyncJob& job, SyncTreeNode* node)
{
    for (; node; node = node->m_pNext) {
        CSyncPairAndAction& d = node->m_data;
        for (int side = 0; side < 2; ++side) {
            if (d.m_fstat[side].Exists())
                d.m_fstatOld[side] = d.m_fstat[side];
            else
                d.m_fstatOld[side].SetUnFilled();
        }
        if (d.DoesExistOnOne()) {
            MergeGenerations(d, -1, 0);
            if (d.m_SideData[0].Get(CSyncSideData::kRequestNewGen) ||
                d.m_SideData[1].Get(CSyncSideData::kRequestNewGen) || d.m_generations[0].GetSize() == 0)
                d.m_generations[0].AddNewGenTag(CGenerationTag{job.m_side[0].m_newGenTag});
            d.m_generations[1] = d.m_generations[0];
        }
        d.m_SideData[0].Set(CSyncSideData::kRequestNewGen, false);
        d.m_SideData[1].Set(CSyncSideData::kRequestNewGen, false);
        RecordNode(job, node->m_pFirstChild);
    }
}

bool RecordAndSave(CSyncJob& job, ZotTermErr& err, CStringW& errText)
{
    RecordNode(job, job.GetTree()->m_pFirstChild);
    for (int side = 0; side < 2; ++side)
        if (!XwSaveStateFileInFolder(job, side, job.GetTree(), CStringW(), err, errText))
            return false;
    return true;
}

bool LockThenHold(CSyncJob& job, bool rescan, const bool created[2], ZotTermErr& err, CStringW& errText)
{
    const bool ok = g_standIn.lockEmbeddedStates(job, rescan, created, err, errText);
    if (ok && !g_holdAfterLock.empty()) {
        Touch(g_holdAfterLock);
        while (access((g_holdAfterLock + ".go").c_str(), F_OK) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ok;
}

/** A side's file system that dies at its first rename of a temporary file. */
template <class Fs>
class DieBeforeReplace : public Fs
{
public:
    XwFileSys* Clone() const override { return new DieBeforeReplace; }
    bool MoveFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText) override
    {
        const CStringW tail = u"._xwtmp";
        if (from.GetLength() > tail.GetLength() && from.Right(tail.GetLength()) == tail) {
            std::printf("DIE before renaming into %s\n", U8(to).c_str());
            std::fflush(stdout);
            _exit(3);
        }
        return Fs::MoveFile(from, to, err, errText);
    }
};

std::string g_rewriteFile, g_rewriteFrom;

/** A WebDAV side that rewrites a local file in place during the first
 *  upload to a temporary name, after its first block. */
class RewriteDuringUpload : public DavFileSysZotSock
{
public:
    XwFileSys* Clone() const override { return new RewriteDuringUpload; }
    bool OpenUpload(const CStringW& path, int64_t size, ZotTermErr& err, CStringW& errText) override
    {
        // A body's temporary name is its hash; the engine's own files ("_file_state_upload…") are not bodies.
        const CStringW tail = u"._xwtmp";
        const int slash = path.ReverseFind(u'/');
        m_toTemp = path.GetLength() > tail.GetLength() && path.Right(tail.GetLength()) == tail &&
                   slash + 1 < path.GetLength() && path[slash + 1] != u'_';
        return DavFileSysZotSock::OpenUpload(path, size, err, errText);
    }
    using DavFileSysZotSock::OpenUpload;
    bool UploadBuf(const unsigned char* bytes, unsigned count, ZotTermErr& err, CStringW& errText) override
    {
        if (!DavFileSysZotSock::UploadBuf(bytes, count, err, errText))
            return false;
        static std::atomic<bool> done{false};
        if (m_toTemp && !done.exchange(true)) {
            std::ifstream in(g_rewriteFrom, std::ios::binary);
            const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::fstream out(g_rewriteFile, std::ios::binary | std::ios::in | std::ios::out);
            out.write(body.data(), std::streamsize(body.size()));
            out.close();
            std::printf("REWROTE %s\n", g_rewriteFile.c_str());
            std::fflush(stdout);
        }
        return true;
    }

private:
    bool m_toTemp = false;
};

XwFileSys* MakeRewritingDav() { return new RewriteDuringUpload; }

XwFileSys* MakeDyingLocal() { return new DieBeforeReplace<UnixFileSys>; }
XwFileSys* MakeDyingDav() { return new DieBeforeReplace<DavFileSysZotSock>; }

int Usage()
{
    std::fprintf(stderr, "usage: kv_sync_job_runner --left URL --right URL [options]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string left, right, name = "Job", data, pre, post, testCa;
    int direction = 0, workers = 0;
    bool analyzeOnly = false, overrideLocks = false, automatic = false, recordState = false, includeSystem = false;
    bool engine = false, retryChanges = false, move = false, savePast = false, dieBeforeReplace = false;
    bool copyAttrs = true, copyAcl = false, compareAcl = false, compareXattrs = false, quiet = false;
    bool createRoot = false;
    std::string logFolder;
    int runKind = -1, resolve = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--left") left = next();
        else if (a == "--right") right = next();
        else if (a == "--name") name = next();
        else if (a == "--data") data = next();
        else if (a == "--direction") direction = std::atoi(next().c_str());
        else if (a == "--workers") workers = std::atoi(next().c_str());
        else if (a == "--analyze-only") analyzeOnly = true;
        else if (a == "--override-locks") overrideLocks = true;
        else if (a == "--automatic") automatic = true;
        else if (a == "--pre") pre = next();
        else if (a == "--post") post = next();
        else if (a == "--hold-after-mirror") g_holdAfterMirror = next();
        else if (a == "--hold-after-lock") g_holdAfterLock = next();
        else if (a == "--record-state") recordState = true;
        else if (a == "--include-system") includeSystem = true;
        else if (a == "--engine") engine = true;
        else if (a == "--run-kind") runKind = std::atoi(next().c_str());
        else if (a == "--resolve") resolve = std::atoi(next().c_str());
        else if (a == "--retry-changes") retryChanges = true;
        else if (a == "--move") move = true;
        else if (a == "--save-past") savePast = true;
        else if (a == "--no-copy-attrs") copyAttrs = false;
        else if (a == "--copy-acl") copyAcl = true;
        else if (a == "--compare-acl") compareAcl = true;
        else if (a == "--compare-xattrs") compareXattrs = true;
        else if (a == "--test-ca") testCa = next();
        else if (a == "--die-before-replace") dieBeforeReplace = true;
        else if (a == "--rewrite-during-upload") {
            const std::string v = next();
            const size_t eq = v.find('=');
            if (eq == std::string::npos)
                return Usage();
            g_rewriteFile = v.substr(0, eq);
            g_rewriteFrom = v.substr(eq + 1);
        }
        else if (a == "--log-folder") logFolder = next();
        else if (a == "--create-root") createRoot = true;
        else if (a == "--quiet") quiet = true;
        else return Usage();
    }
    if (left.empty() || right.empty())
        return Usage();

    if (dieBeforeReplace) {
        FileSysLib::AddBuiltIn(MakeDyingLocal, true);
        FileSysLib::AddBuiltIn(MakeDyingDav, true);
    }
    if (!g_rewriteFile.empty())
        FileSysLib::AddBuiltIn(MakeRewritingDav, true);
    QvInitXwFileSysLib();
    if (!testCa.empty()) {
        ZotTermErr kind;
        CStringW text;
        if (!OpenSSL_AddTestRootCertificates(W(testCa), kind, text)) {
            std::printf("ERROR %d %s\n", int(kind.m_kind), U8(text).c_str());
            return 2;
        }
    }
    g_SynJobGlobalSettings.m_sLocalDataFolder = W(data);
    g_SynJobGlobalSettings.m_bCreateMissingRoot = createRoot;
    if (!logFolder.empty()) {
        g_lf.SetLogFolder(W(logFolder));
        g_lf.SetLogName(u"library.log");
    }
    g_pXwStateMirrorWrittenHook = HoldAfterMirror;
    XwResetRunPhases();
    g_standIn = g_XwRunPhases;
    g_XwRunPhases.lockEmbeddedStates = LockThenHold;
    if (recordState) {
        g_XwRunPhases.executeAll = RecordAndSave;
    } else if (!engine) {
        g_XwRunPhases.compareCurrentAndStoredState = ScanLeftRoot;
        g_XwRunPhases.executeAll = CopyAndSave;
    }

    int status = 1;
    {
        PrintSink sink;
        sink.quiet = quiet;
        CSyncJob job;
        CStringW err;
        if (!XwCreateJobSingle(W(name), direction, W(left), W(right), job, err)) {
            std::printf("ERROR 6 %s\n", U8(err).c_str());
            return 2;
        }
        job.SetProgress(&sink);
        job.Opt().m_bSyncWorkerThreads = workers > 0;
        job.Opt().m_nSyncWorkerThreads = workers;
        job.Opt().m_sPreAnalyzeAction = W(pre);
        job.Opt().m_sPostSyncAction = W(post);
        job.m_bOverrideLocks = overrideLocks;
        if (includeSystem)
            job.Opt().m_bExcludeSystem = false;
        job.m_nRunKind = runKind >= 0 ? runKind : automatic ? 2 : 0;
        job.Opt().m_resolveConflicts = resolve;
        job.Opt().m_bRetrySyncIfFileChanges = retryChanges;
        job.Opt().m_bMove = move;
        job.Opt().m_bSavePastVers = savePast;
        job.Opt().m_bCopyAttrs = copyAttrs;
        job.Opt().m_bCopyACL = copyAcl;
        job.Opt().m_bCompareACL = compareAcl;
        job.Opt().m_bCompareExtendedAttrs = compareXattrs;
        job.m_bDoAnalyze = true;
        job.m_bDoSync = !analyzeOnly;
        if (!logFolder.empty()) {
            sink.toFile = true;
            for (CSyncSideInfo& side : job.m_side) {
                side.m_log.SetLogFolder(W(logFolder));
                side.m_log.SetLogPrefix(u"Kelvanor", true, false);
            }
            job.OpenLogs(CStringW(), false, false);
        }
        ZotTermErr kind;
        CStringW text;
        const bool ok = XwRunWorker_Regular(job, nullptr, kind, text);
        if (ok) {
            std::printf("OK synced=%d changes=%d\n", job.m_nSyncedOK, job.m_nChanges);
            status = 0;
        } else {
            std::printf("ERROR %d %s\n", int(kind.m_kind), U8(text).c_str());
        }
        std::fflush(stdout);
    }
    QvUninitXwFileSysLib();
    return status;
}
