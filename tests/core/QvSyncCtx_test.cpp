// The online-account synchronisation context: the messages it shows, the job
// it builds, and its runs against the scripted account service, which
// forwards the account's storage ("https://<service>/users/<login>") to
// apache2's WebDAV tree and answers as the account's own server. A
// recording controller takes the context's callbacks.

#include "QvSyncCtx.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "QVSettings.h"
#include "QvAccountService.h"
#include "QvProductUrls.h"
#include "QvSharedData.h"
#include "QvUsageInfoSync.h"
#include "QvStringTable.h"
#include "bus/DistributedBus.h"
#include "QvUsageInfoStorage.h"
#include "qv-service-lib/AccountService_fixture.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "support/ZotPrint.h"
#include "syncrun.h"
#include "zot-localize.h"
#include "zot-ssl.h"
#include "zot-utf.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Printable;

// Strings are compared in this narrow form, so a failed expectation prints readable text instead
// of raw wide characters.
std::string U8(const CStringW& text) { return Printable(text); }

// ---- messages -------------------------------------------------------------------------------

TEST(QvTranslateSyncError, AppliesTheRulesInOrder)
{
    // The expected messages are built from numbered table strings, so the table is set up before
    // the first CLocalizedString.
    QvInitStringTable();
    const CStringW invalid = CLocalizedString(2683);
    struct Case
    {
        bool connecting;
        ZotErrType kind;
        const char16_t* text;
        CStringW expected;
    };
    // Error 19 is the case that gets advice: the original text stays in front and string 2688
    // follows after a blank line. The row with error 20 uses nearly the same words and must come
    // back unchanged, so the number decides and not the phrase.
    const CStringW cert19 = u"SSL: No Certificate or it does not verify (error 19)";
    // Two rows carry two status codes to pin which one counts: 401 with 503 gives the invalid
    // login text, and 503 with 502 gives string 2686, not 2687. ZotErrNotFound gives the invalid
    // login text even though "gone" holds no status code.
    const Case cases[] = {
        // Not connecting, or a one-time code asked for: the text itself.
        {false, ZotErrNetwork, u"status code 401", u"status code 401"},
        {true, ZotErrSecondFactor, u"status code 401", u"status code 401"},
        // Network: the three reasons with the error in parentheses.
        {true, ZotErrNetwork, u"timed out", CLocalizedString(1989, u"timed out")},
        // Authentication: a refused login, or the certificate advice.
        {true, ZotErrAuth, u"status code 401", invalid},
        {true, ZotErrAuth, cert19, cert19 + u"\n\n" + CLocalizedString(2688)},
        {true, ZotErrAuth, u"No Certificate or it does not verify (error 20)",
         u"No Certificate or it does not verify (error 20)"},
        // Other kinds by the reply's status, 401 first.
        {true, ZotErrProtocol, u"status code 401 then status code 503", invalid},
        {true, ZotErrNotFound, u"gone", invalid},
        {true, ZotErrProtocol, u"status code 403", invalid},
        {true, ZotErrProtocol, u"status code 404", invalid},
        {true, ZotErrProtocol, u"status code 503 then status code 502", CLocalizedString(2686)},
        {true, ZotErrProtocol, u"status code 502", CLocalizedString(2687)},
        {true, ZotErrProtocol, u"status code 500", u"status code 500"},
        {true, ZotErrGeneral, u"disk trouble", u"disk trouble"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.text));
        // The kind is assigned to a temporary ZotTermErr, and the result of that assignment is the
        // argument.
        EXPECT_EQ(U8(QvTranslateSyncError(c.connecting, ZotTermErr() = c.kind, c.text)), U8(c.expected));
    }
    // The table above builds its expected text with the same lookup, so it would still pass if the
    // inserted error were lost on both sides. This line and the next one compare with literal text
    // to rule that out.
    EXPECT_NE(CLocalizedString(1989, u"timed out").Find(u"(timed out)"), -1);
    EXPECT_EQ(U8(invalid), "You have entered an invalid User ID or Password");
}

// ---- the job ------------------------------------------------------------------------------------

TEST(QvInitKelvanorOnlineSyncJob, SetsTheOnlineJobUp)
{
    CSyncJob job;
    // What an earlier run left in the options goes.
    job.Opt().m_nSyncWorkerThreads = 7;
    // The thread count, the "*" entry and the one-time code are leftovers that must not survive. A
    // kept "*" would show up in the filter string checked below, and a kept code would be sent
    // with a run that was never asked for one.
    job.Opt().m_filter.m_include.m_entries.AddTail(u"*");
    job.Opt().m_sideOpt[1].m_conn.m_sOtp = "999999";
    // These settings are global to the process. They start with values that differ from the
    // expected ones (true becomes false, 15 becomes 7), so the checks at the end cannot pass on
    // defaults.
    g_SynJobGlobalSettings.m_bCreateMissingRoot = true;
    g_SynJobGlobalSettings.m_nCleanupIntervalDays = 15;
    CbDummyJobProgress sink;
    CStringW err;
    // The password ends in a non-ASCII letter, so the GetPwd check below also covers its
    // conversion on the way in and out.
    ASSERT_TRUE(QvInitKelvanorOnlineSyncJob(job, u"/home/u/data", u"https://h.test/users/joe", u"joe", u"pw\u00e9",
                                            u"Kelvanor Online Account", true, false, &sink, err))
        << U8(err);

    const CJobOptions& o = job.Opt();
    EXPECT_EQ(U8(o.m_sJobName), "Kelvanor Online");
    EXPECT_EQ(o.m_direction, 0);
    // Side 0 is the data folder and side 1 the account's storage. The plain path passed in comes
    // back as a file URL, while the https address stays as given.
    EXPECT_EQ(U8(job.GetDir(0)), "file:///home/u/data");
    EXPECT_EQ(U8(job.GetDir(1)), "https://h.test/users/joe");
    EXPECT_EQ(job.m_nRunKind, 1);
    EXPECT_EQ(U8(job.m_sStartedBy), "Kelvanor Omnia");
    EXPECT_EQ(U8(job.ReasonToRun()), "Kelvanor Omnia");
    EXPECT_TRUE(o.m_bChangeLimit);
    EXPECT_EQ(o.m_nChangeLimitPercent, 100);
    // The two sides must differ here, so a mix-up of side 0 and side 1 fails.
    EXPECT_FALSE(o.m_sideOpt[0].m_bNoListDirTrustStateFile);
    EXPECT_TRUE(o.m_sideOpt[1].m_bNoListDirTrustStateFile);
    EXPECT_TRUE(o.m_bDetectMovesAndRenames);
    EXPECT_FALSE(o.m_bWaitForLocks);
    EXPECT_FALSE(o.m_bUberUnlocked);
    EXPECT_TRUE(o.m_bPropagateDeletions);
    EXPECT_TRUE(o.m_bSavePrevVers);
    EXPECT_TRUE(o.m_bExcludeHidden);
    EXPECT_TRUE(o.m_bExcludeSystem);
    EXPECT_EQ(o.m_nSyncWorkerThreads, 0);
    EXPECT_EQ(o.m_resolveConflicts, 0);
    // The leading slash ties the account's own login file to the top folder. Its name is the
    // account name argument plus ".qvp". The remaining exclusions have no slash.
    EXPECT_EQ(U8(o.m_filter.Str()),
              "Include name *.qv*|name *.enp Exclude /Kelvanor Online Account.qvp|smpenc.qvo|options.qvo|cache.qvo|"
              "mru.qvo|mpp*.qvo|_*.qvo|KelvanorDataHere.txt|.DS_Store ");
    // The job returns the very pointer it was given, so the sink stays the caller's and has to
    // live as long as the job reports to it.
    EXPECT_EQ(job.GetProgress(), &sink);

    const XwConnectInfo& conn = o.m_sideOpt[1].m_conn;
    EXPECT_EQ(U8(conn.m_sUrl), "https://h.test/users/joe");
    EXPECT_EQ(U8(conn.m_sUserID), "joe");
    EXPECT_EQ(U8(conn.GetPwd()), U8(u"pw\u00e9"));
    // The stored field must not hold the start of the plain password; GetPwd above shows that it
    // can still be turned back.
    EXPECT_EQ(conn.m_sPasswordEncrypted.Find("pw"), -1);
    EXPECT_EQ(std::string(conn.m_sDeviceID.GetString()), std::string(QvGetQVODeviceId().GetString()));
    EXPECT_TRUE(conn.m_bUseProxy);
    EXPECT_FALSE(conn.m_bWinInet);
    EXPECT_TRUE(conn.m_sOtp.IsEmpty());

    EXPECT_FALSE(g_SynJobGlobalSettings.m_bCreateMissingRoot);
    EXPECT_FALSE(g_SynJobGlobalSettings.m_bCollapseLogRepeats);
    EXPECT_EQ(g_SynJobGlobalSettings.m_nCleanupIntervalDays, 7);
    EXPECT_EQ(U8(g_SynJobGlobalSettings.m_sLocalDataFolder), U8(QvGetKelvanorAppDataFolder()));
    EXPECT_EQ(g_pXw_CheckForDependentJobs, nullptr);
}

TEST(QvInitKelvanorOnlineSyncJob, FiltersKeepOnlyItemFilesAndLeaveTheAccountsOwnFilesLocal)
{
    CSyncJob job;
    CbDummyJobProgress sink;
    CStringW err;
    ASSERT_TRUE(QvInitKelvanorOnlineSyncJob(job, u"/d", u"https://h/users/u", u"u", u"p", u"My Account", false,
                                            false, &sink, err));
    struct Case
    {
        const char16_t* path;
        bool synchronised;
    };
    // "options.qvo" matches the include pattern "*.qv*" and is left out by the exclude list,
    // whereas "notes.txt" matches no include at all. "/My Account.qvp" stays local but "/sub/My
    // Account.qvp" is synchronised, because that exclusion applies to the top folder. "/Bank.QVP"
    // shows that the match respects case.
    const Case cases[] = {
        {u"/Bank.qvp", true},          {u"/Me.qvi", true},
        {u"/Note.qvn", true},          {u"/sub/Deep.qvp", true},
        {u"/old.enp", true},           {u"/My Account.qvp", false},
        {u"/sub/My Account.qvp", true}, {u"/options.qvo", false},
        {u"/cache.qvo", false},        {u"/mru.qvo", false},
        {u"/smpenc.qvo", false},       {u"/mpp1.qvo", false},
        {u"/_backup.qvo", false},      {u"/KelvanorDataHere.txt", false},
        {u"/.DS_Store", false},        {u"/notes.txt", false},
        {u"/Bank.QVP", false},
    };
    CFileState file;
    // An existing plain file, passed as the state of both sides, so the path alone decides the
    // result.
    file.m_nKind = FS_FILLED | FS_FILE;
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.path));
        CStringW why;
        // IsExcluded answers the opposite question, hence the negation. The reason it writes to
        // "why" is printed on a failure.
        EXPECT_EQ(!job.Opt().m_filter.IsExcluded(c.path, true, file, file, why), c.synchronised) << U8(why);
    }
}

TEST(QvSyncReportErrorsAndConflicts, ListsItemsInErrorOrConflictDepthFirst)
{
    QvInitStringTable();
    CRefCountingPtr<CQvSyncCtx> ctx = new CQvSyncCtx();
    SyncTreeNode* root = SyncTreeNode::NewRoot();
    // No run takes place: the tree is built by hand and put into the job, which is where the
    // report looks for it.
    ctx->m_job.m_pTree = root;
    // A folder gets its state on side 1 and a file on side 0, so each node exists on one side. The
    // action is what an analysis would have left in the node.
    auto add = [](SyncTreeNode* parent, const char16_t* name, bool folder, int32_t action) {
        SyncTreeNode* node = parent->AddChild(name);
        node->m_data.m_fstat[folder ? 1 : 0].m_nKind = FS_FILLED | (folder ? FS_FOLDER : FS_FILE);
        node->m_data.m_action = action;
        return node;
    };
    SyncTreeNode* folder = add(root, u"b-folder", true, EA_CONFLICT);
    add(folder, u"inner.qvp", false, EA_ERROR);
    add(folder, u"fine.qvp", false, EA_NO_COPY);
    add(root, u"a.qvp", false, EA_CONFLICT);
    SyncTreeNode* resolved = add(root, u"c.qvp", false, EA_CONFLICT);
    // A conflict for which the user has chosen an action counts as resolved and must not be
    // listed, although m_action still says conflict.
    resolved->m_data.m_userAction = EA_NO_COPY;
    SyncTreeNode* excluded = add(root, u"d-excluded", true, EA_CONFLICT);
    // The flag sits on the folder alone, yet the error in its child "hidden.qvp" has to stay out
    // of the report too.
    excluded->m_data.m_nFlags |= PAF_EXCLUDED;
    add(excluded, u"hidden.qvp", false, EA_ERROR);

    // "a.qvp" was added after "b-folder" but is listed first, and a folder comes after its own
    // children: "/b-folder/inner.qvp", then "/b-folder". "fine.qvp", "c.qvp" and the excluded
    // branch are missing.
    EXPECT_EQ(U8(QvSyncReportErrorsAndConflicts(*ctx)),
              "Sync has finished with Errors or Unresolved Conflicts\n/a.qvp\n/b-folder/inner.qvp\n/b-folder");
    // A null node is accepted and adds no path.
    ZOT::CZotList<CStringW> paths;
    QvSyncFillupFolderConflicts(*ctx, nullptr, paths);
    EXPECT_TRUE(paths.IsEmpty());
}

// ---- runs against apache2 -----------------------------------------------------------------------

/** The context's callbacks in order (progress apart). */
class RecordingController : public CZotReferenceCountingT<RecordingController, SyncTimerController>
{
public:
    void SyncStart() override { Add("start"); }
    void SyncStop() override { Add("stop"); }
    void SyncError() override { Add("error"); }
    void SyncFinish() override { Add("finish"); }
    void SyncProgress(int percent) override
    {
        // Progress has its own list because the tests compare the other callbacks as exact
        // sequences, which must not depend on how often progress is reported.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_progress.push_back(percent);
    }
    void ShowAnalysisResults(const char16_t* summary) override
    {
        m_summary = U8(summary);
        Add("analysis");
    }
    void ShowSyncResults(const char16_t* summary) override
    {
        m_summary = U8(summary);
        Add("results");
    }

    // Swapping empties the record, so the result holds the callbacks since the previous Take. That
    // lets a test make several runs and compare a complete sequence after each.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> calls;
        calls.swap(m_calls);
        return calls;
    }
    // Holds the latest summary, whether from an analysis or from results. It is written without
    // the lock, so read it after the run's thread has been waited for.
    std::string m_summary;
    // Take does not clear this list: its front is the first value of the first run, also after
    // later runs.
    std::vector<int> m_progress;

private:
    void Add(const char* what)
    {
        // The mutex is not recursive, so a callback must not hold it when it calls Add.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(what);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

using Calls = std::vector<std::string>;

/** A context that finds no data folder. */
class NoDataFolderCtx : public CQvSyncCtx
{
protected:
    // An empty path is how the context learns that there is no data folder.
    CStringW DataFolder() override { return CStringW(); }
};

/**
 * The scripted account service with the account's storage (apache2 behind
 * "/users/"), the account "joe"; the data folder "data" and the application
 * data folder under "config".
 */
class SyncCtxTest : public kvaccount::AccountStorageTest
{
protected:
    void SetUp() override
    {
        AccountStorageTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the set-up would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        ASSERT_EQ(::chmod(m_root.c_str(), 0700), 0);
        platform::SetRuntimeFolderForTest(m_root);
        g_pSharedData->m_bUserDataMissing = 0;
        // Both variables point below the test's own root before the context is created. The mirror
        // test later finds its folders under this "config" path.
        m_env.Set("HOME", Path("home").c_str());
        m_env.Set("XDG_CONFIG_HOME", Path("config").c_str());
        fs::create_directories(Path("home"));
        fs::create_directories(Path("data"));
        ASSERT_EQ(::chmod(Path("data").c_str(), 0700), 0);
        CStringW errText;
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(WPath("data"), errText));
        m_storage = AccountFolder();
        // The folder has to exist before OpenStorage, whose directory iterator throws on a missing
        // path.
        fs::create_directories(m_storage);
        OpenStorage();

        m_ctx = new CQvSyncCtx();
        m_controller = new RecordingController();
        m_ctx->SetDelegate(m_controller);
    }
    void TearDown() override
    {
        // A failed assertion may have left its run going. The worker is waited for before the
        // context is released and before the base class takes the service down. The context is
        // null if SetUp returned early.
        if (m_ctx)
            m_ctx->m_thread.WaitForThread(ZOT_INFINITE);
        m_ctx.Release();
        platform::SetRuntimeFolderForTest("");
        AccountStorageTest::TearDown();
    }

    /** apache runs as another user: the storage stays writable for it. */
    void OpenStorage()
    {
        chmod(m_storage.c_str(), 0777);
        // Files made by the test get the test user's own permissions, so the whole tree is opened
        // again after every PutRemote.
        for (const auto& e : fs::recursive_directory_iterator(m_storage))
            chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
    }
    /** A file of the data folder, ageSecs old. Root's own files count as
     *  system items, which the online job leaves out: a test run as root
     *  gives them another group. */
    void PutLocal(const std::string& name, const std::string& body, int ageSecs = 100)
    {
        const std::string path = Path("data/" + name);
        // The temporary stream is closed at the end of this statement. The time has to be set
        // after that, since a later flush would replace it with the current time.
        std::ofstream(path, std::ios::binary) << body;
        // Explicit ages keep two versions apart even when a test writes them within the same
        // second: "Bank.qvp" written with age 300 and then 100 differs by about 200 seconds.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(ageSecs));
        if (::geteuid() == 0) {
            // A uid of -1 leaves the owner as it is and changes the group alone.
            ASSERT_EQ(::chown(path.c_str(), uid_t(-1), 65534), 0);
        }
    }
    void PutRemote(const std::string& name, const std::string& body, int ageSecs = 50)
    {
        const std::string path = m_storage + "/" + name;
        // Written straight to the disk behind the service, as if it came from elsewhere. The
        // default age of 50 makes it newer than a PutLocal file with its default of 100.
        std::ofstream(path, std::ios::binary) << body;
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(ageSecs));
        OpenStorage();
    }
    static std::string Body(const std::string& path)
    {
        // A file that cannot be opened gives an empty string, the same as an empty file.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static time_t MTime(const std::string& path)
    {
        struct stat st {};
        // Whole seconds, or -1 if the file cannot be examined.
        return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
    }

    /** One run to its end; the callbacks it made. */
    Calls RunToEnd(EnSyncCommand command, const char16_t* password = u"s3cret")
    {
        // The last argument leaves locks of others in place. Run works on the context's thread, so
        // the callbacks are complete once that thread has ended.
        m_ctx->Run(command, u"joe", password, false);
        m_ctx->m_thread.WaitForThread(ZOT_INFINITE);
        return m_controller->Take();
    }
    Calls SyncToEnd()
    {
        // Goes on with the job as the last analysis and ResolveConflicts left it, where Run would
        // begin anew.
        m_ctx->StartSync();
        m_ctx->m_thread.WaitForThread(ZOT_INFINITE);
        return m_controller->Take();
    }
    /** Another computer changed the storage: its in-sync mark is gone. */
    void ForgetInSyncMark() { fs::remove(m_storage + "/_xwdata_/_insync_v4.xwl"); }
    static std::string Header(const kvaccount::Request& r, const char* name)
    {
        // Names are looked up in lower case. A missing header reads as an empty string, which the
        // checks for "no code sent" rely on.
        const auto it = r.headers.find(name);
        return it == r.headers.end() ? std::string() : it->second;
    }
    /** A folder listing: PROPFIND of depth 1. */
    static bool IsListing(const kvaccount::Request& r)
    {
        return r.method == "PROPFIND" && Header(r, "depth") == "1";
    }

    kvtest::ScopedEnv m_env;
    std::string m_storage;
    CRefCountingPtr<CQvSyncCtx> m_ctx;
    CRefCountingPtr<RecordingController> m_controller;
};

TEST_F(SyncCtxTest, AutomaticRunWithNothingToDoEndsWithTheFinishCallbackOnly)
{
    // "stop" comes before the callback that tells the outcome, here and in the other runs.
    EXPECT_EQ(RunToEnd(SYNC_CMD_AUTOMATIC), (Calls{"start", "stop", "finish"}));
    EXPECT_EQ(m_ctx->m_nPhase, CQvSyncCtx::PHASE_DONE);
    EXPECT_FALSE(m_ctx->m_bStoppedWithError);
    EXPECT_EQ(g_bQVOWorkerIsRunning, 0);
    EXPECT_EQ(g_bQVOSyncInProgress, 0);
    EXPECT_FALSE(m_controller->m_progress.empty());
    EXPECT_EQ(m_controller->m_progress.front(), 0);

    // The same run started by the user reports its results instead.
    EXPECT_EQ(RunToEnd(SYNC_CMD_BY_USER), (Calls{"start", "stop", "results"}));
}

// Looks at what a run leaves in the application data folder: other users of the machine must not
// be able to read the mirrors or the logs.
TEST_F(SyncCtxTest, MirrorFoldersAndJobLogsAreTheUsersOnly)
{
    PutLocal("Bank.qvp", "bank\n");
    EXPECT_EQ(RunToEnd(SYNC_CMD_BY_USER), (Calls{"start", "stop", "results"}));
    const std::string mirrors = Path("config/kelvanor/_mirrors_");
    ASSERT_TRUE(fs::is_directory(mirrors));
    int folders = 0, logs = 0;
    for (const std::string& folder : {Path("config/kelvanor"), mirrors}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        // The mask drops the file type and keeps the permission bits, including the set-id and
        // sticky bits.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
    for (const auto& e : fs::recursive_directory_iterator(mirrors)) {
        struct stat st {};
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
        if (e.is_directory()) {
            ++folders;
            EXPECT_EQ(st.st_mode & 07777, 0700u) << e.path();
        } else if (e.path().extension() == ".log") {
            ++logs;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << e.path();
            EXPECT_NE(e.path().filename().string().find("Kelvanor Online"), std::string::npos) << e.path();
        }
    }
    EXPECT_GE(folders, 2); // one mirror folder per side
    // Together with the folder count this makes sure the loop had something to check; an empty
    // tree would otherwise pass.
    EXPECT_GE(logs, 2);
}

TEST_F(SyncCtxTest, WithoutADataFolderOnlyTheStopCallbackRuns)
{
    CRefCountingPtr<CQvSyncCtx> ctx = new NoDataFolderCtx();
    ctx->SetDelegate(m_controller);
    ctx->Run(SYNC_CMD_BY_USER, u"joe", u"s3cret", false);
    // Run gives up before it starts a thread, so there is nothing to wait for and no "start" is
    // recorded.
    EXPECT_FALSE(ctx->m_thread.IsValid());
    EXPECT_EQ(m_controller->Take(), (Calls{"stop"}));
    EXPECT_EQ(ctx->m_nPhase, CQvSyncCtx::PHASE_ERROR);
    // The phase is the error phase, but the flag stays false, in line with the missing "error"
    // callback.
    EXPECT_FALSE(ctx->m_bStoppedWithError);
}

TEST_F(SyncCtxTest, EndToEndOnlyItemFilesReachTheStorageAndAnUnchangedRunListsNothing)
{
    // The four item files have different ages, so the comparison of times below cannot succeed by
    // one shared value.
    PutLocal("Bank.qvp", "bank\n", 300);
    PutLocal("Me.qvi", "me\n", 200);
    PutLocal("Note.qvn", std::string(70000, 'n'), 150);
    PutLocal("old.enp", "enp\n", 120);
    PutLocal("notes.txt", "not an item\n");
    PutLocal("options.qvo", "options\n");
    PutLocal("cache.qvo", "cache\n");
    PutLocal("Kelvanor Online Account.qvp", "the account's own login\n");
    PutLocal("KelvanorDataHere.txt", "marker\n");
    // The usage history, which the merge after the run uploads.
    CQvUsageInfoStorage history;
    CZotKeyValueTreePath used;
    for (const CZotKeyValueTree::CVariant& key : {CZotKeyValueTree::CVariant(1), CZotKeyValueTree::CVariant(2),
                                                  CZotKeyValueTree::CVariant(0), CZotKeyValueTree::CVariant(u"a")})
        used.Add(key);
    history.AddRecord(used);
    CStringW message;
    ASSERT_TRUE(history.Store(WPath("data/mru.qvo"), message)) << U8(message);
    // Requests made during the set-up must not count in the checks of the run's own requests.
    m_service.ForgetRequests();

    EXPECT_EQ(RunToEnd(SYNC_CMD_BY_USER), (Calls{"start", "stop", "results"})) << U8(m_ctx->m_sErrorText);
    // The four are "Bank.qvp", "Me.qvi", "Note.qvn" and "old.enp". "mru.qvo" also reaches the
    // storage but is not counted, since the job's filter excludes it and the later merge sends it.
    EXPECT_EQ(m_ctx->m_job.m_nRightUpdates, 4);
    EXPECT_FALSE(m_ctx->m_bLocalChanged);
    for (const char* name : {"Bank.qvp", "Me.qvi", "Note.qvn", "old.enp"}) {
        EXPECT_EQ(Body(m_storage + "/" + name), Body(Path(std::string("data/") + name))) << name;
        // Times set through PROPPATCH are real modification times.
        EXPECT_EQ(MTime(m_storage + "/" + name), MTime(Path(std::string("data/") + name))) << name;
    }
    for (const char* name : {"notes.txt", "options.qvo", "cache.qvo", "Kelvanor Online Account.qvp",
                             "KelvanorDataHere.txt"})
        EXPECT_FALSE(fs::exists(m_storage + "/" + name)) << name;
    // The usage history went up as "/mru.qvo" through its temporary file.
    EXPECT_EQ(Body(m_storage + "/mru.qvo"), Body(Path("data/mru.qvo")));
    std::string out;
    // Compares the two trees as wholes, which also catches a file nobody expected. The excluded
    // names are the storage's "_xwdata_" folder and the files that must stay local; "mru.qvo" is
    // not excluded and so has to match.
    kvtest::RunPeer({kvtest::FindPeer("diff"), "-r", "--exclude=_xwdata_", "--exclude=notes.txt",
                     "--exclude=options.qvo", "--exclude=cache.qvo", "--exclude=Kelvanor Online Account.qvp",
                     "--exclude=KelvanorDataHere.txt", Path("data"), m_storage},
                    "", out);
    EXPECT_EQ(out, "");

    std::vector<kvaccount::Request> requests = StorageRequests();
    ASSERT_FALSE(requests.empty());
    const std::string device(QvGetQVODeviceId().GetString());
    int propPatches = 0;
    bool listed = false, mruMoved = false;
    for (const kvaccount::Request& r : requests) {
        SCOPED_TRACE(r.method + " " + r.path);
        EXPECT_EQ(Header(r, "x-zot-auth-deviceid"), device);
        EXPECT_FALSE(Header(r, "x-zot-auth-devicedescr").empty());
        // The comparison adds 1 or 0; at least one PROPPATCH per item file is expected, hence 4
        // below.
        propPatches += r.method == "PROPPATCH";
        listed = listed || IsListing(r);
        mruMoved = mruMoved || (r.method == "MOVE" && r.path.find("/_xwdata_/_mru") != std::string::npos);
    }
    EXPECT_GE(propPatches, 4);
    EXPECT_TRUE(listed) << "a first run lists the storage";
    EXPECT_TRUE(mruMoved);

    // Nothing changed: the in-sync mark is trusted and the storage is not listed.
    m_service.ForgetRequests();
    EXPECT_EQ(RunToEnd(SYNC_CMD_AUTOMATIC), (Calls{"start", "stop", "finish"})) << U8(m_ctx->m_sErrorText);
    requests = StorageRequests();
    // Without a single request the loop would prove nothing. An unchanged run still talks to the
    // storage, it just neither lists nor uploads.
    ASSERT_FALSE(requests.empty());
    for (const kvaccount::Request& r : requests) {
        EXPECT_FALSE(IsListing(r)) << r.method << " " << r.path;
        EXPECT_NE(r.method, "PUT") << r.path;
    }
}

TEST_F(SyncCtxTest, ConflictsStopAfterTheAnalysisUntilResolved)
{
    PutLocal("Bank.qvp", "bank\n", 300);
    // The first run gives both sides a common state. Without it the next one could not tell that
    // both copies have changed since.
    ASSERT_EQ(RunToEnd(SYNC_CMD_BY_USER), (Calls{"start", "stop", "results"})) << U8(m_ctx->m_sErrorText);
    PutLocal("Bank.qvp", "bank changed here\n", 100);
    PutRemote("Bank.qvp", "bank changed on another computer\n", 50);
    // With the mark still there the run would trust it, skip the listing and not see the other
    // computer's change.
    ForgetInSyncMark();

    // The storage's copy is the newer one, but age does not settle a conflict: the run ends after
    // the analysis and both copies stay as they are.
    EXPECT_EQ(RunToEnd(SYNC_CMD_AUTOMATIC), (Calls{"start", "stop", "analysis"})) << U8(m_ctx->m_sErrorText);
    EXPECT_EQ(m_ctx->m_nPhase, CQvSyncCtx::PHASE_ANALYSED);
    EXPECT_GT(m_ctx->m_job.m_stats[VM_CONFLICT], 0);
    EXPECT_NE(m_controller->m_summary.find("/Bank.qvp"), std::string::npos) << m_controller->m_summary;
    EXPECT_EQ(Body(m_storage + "/Bank.qvp"), "bank changed on another computer\n");

    // Left is the data folder, so its older text replaces the newer one in the storage.
    m_ctx->ResolveConflicts(RESOLVE_LEFT_WINS);
    // The sequence ends in "finish" and not "results", as the run was begun by the automatic
    // command.
    EXPECT_EQ(SyncToEnd(), (Calls{"start", "stop", "finish"})) << U8(m_ctx->m_sErrorText);
    EXPECT_EQ(m_ctx->m_nPhase, CQvSyncCtx::PHASE_DONE);
    EXPECT_EQ(Body(m_storage + "/Bank.qvp"), "bank changed here\n");
    EXPECT_EQ(Body(Path("data/Bank.qvp")), "bank changed here\n");
}

TEST_F(SyncCtxTest, TheAccountsChangesComeDownAndMarkTheDataFolderChanged)
{
    PutLocal("Bank.qvp", "bank\n", 300);
    ASSERT_EQ(RunToEnd(SYNC_CMD_BY_USER), (Calls{"start", "stop", "results"})) << U8(m_ctx->m_sErrorText);
    // Taken after the first run, so the difference checked at the end comes from the download
    // alone.
    const uint32_t stamp = g_Settings.GetLastDataTimeStamp();
    PutRemote("Bank.qvp", "bank changed on another computer\n", 50);
    ForgetInSyncMark();
    EXPECT_EQ(RunToEnd(SYNC_CMD_BY_USER), (Calls{"start", "stop", "results"})) << U8(m_ctx->m_sErrorText);
    EXPECT_EQ(Body(Path("data/Bank.qvp")), "bank changed on another computer\n");
    EXPECT_TRUE(m_ctx->m_bLocalChanged);
    EXPECT_EQ(m_ctx->m_job.m_nLeftUpdates, 1);
    // The settings have to look at the data folder again before the stamp can show the change.
    g_Settings.EnsureUptodate();
    EXPECT_NE(g_Settings.GetLastDataTimeStamp(), stamp);
}

TEST_F(SyncCtxTest, AForeignLockInTheStorageStopsTheRun)
{
    // Writing a file does not create its folder, so this one is made before the lock goes in.
    fs::create_directories(m_storage + "/_xwdata_");
    PutRemote("_xwdata_/lock.xwl", "By: Kelvanor Online.other@elsewhere at: 2026.01.01 10:00:00 +0000");
    EXPECT_EQ(RunToEnd(SYNC_CMD_AUTOMATIC), (Calls{"start", "stop", "error"}));
    EXPECT_TRUE(m_ctx->m_job.m_bLockedByOther);
    EXPECT_TRUE(m_ctx->m_bStoppedWithError);
    EXPECT_EQ(m_ctx->m_nPhase, CQvSyncCtx::PHASE_ERROR);
    EXPECT_EQ(U8(m_ctx->m_sErrorTitle), U8(CLocalizedString(2681)));
    // The holder's name from the lock file has to reach the user, who must decide whether to
    // override it.
    EXPECT_NE(m_ctx->m_sErrorText.Find(u"other@elsewhere"), -1) << U8(m_ctx->m_sErrorText);

    // Overriding the locks removes it.
    m_ctx->Run(SYNC_CMD_BY_USER, u"joe", u"s3cret", true);
    m_ctx->m_thread.WaitForThread(ZOT_INFINITE);
    EXPECT_EQ(m_controller->Take(), (Calls{"start", "stop", "results"})) << U8(m_ctx->m_sErrorText);
    EXPECT_FALSE(m_ctx->m_job.m_bLockedByOther);
}

TEST_F(SyncCtxTest, AskedForAOneTimeCodeTheCodeGoesOutWithOneRun)
{
    // From here on the password alone is not enough for "joe": the service also wants the code.
    m_service.Script(R"({"accounts": {"joe": "s3cret"}, "otp": {"joe": "123456"}})");
    PutLocal("Bank.qvp", "bank\n");
    EXPECT_EQ(RunToEnd(SYNC_CMD_AUTOMATIC), (Calls{"start", "stop", "error"}));
    EXPECT_TRUE(m_ctx->m_bNeedOneTimeCode);
    EXPECT_EQ(std::string(m_ctx->m_sAltChannel.GetString()), "sms") << "the channel the service named";
    EXPECT_EQ(U8(m_ctx->m_sErrorTitle), U8(CLocalizedString(2680)));
    EXPECT_FALSE(fs::exists(m_storage + "/Bank.qvp"));

    m_service.ForgetRequests();
    // The code is handed over through this field; Run has no parameter for it.
    m_ctx->m_sOneTimeCode = u"123456";
    EXPECT_EQ(RunToEnd(SYNC_CMD_BY_USER), (Calls{"start", "stop", "results"})) << U8(m_ctx->m_sErrorText);
    EXPECT_FALSE(m_ctx->m_bNeedOneTimeCode);
    // A code is good for one run, so both copies, in the context and in the job's connection, must
    // be gone afterwards.
    EXPECT_TRUE(m_ctx->m_sOneTimeCode.IsEmpty());
    EXPECT_TRUE(m_ctx->m_job.Opt().m_sideOpt[1].m_conn.m_sOtp.IsEmpty());
    EXPECT_TRUE(fs::exists(m_storage + "/Bank.qvp"));
    int withCode = 0;
    for (const kvaccount::Request& r : StorageRequests())
        withCode += Header(r, "x-zot-auth-alt-otp") == "123456";
    EXPECT_GT(withCode, 0);

    // The device is remembered; the next run sends no code.
    m_service.ForgetRequests();
    // A new file gives the next run something to upload, so requests that write are covered by the
    // check too.
    PutLocal("Me.qvi", "me\n");
    EXPECT_EQ(RunToEnd(SYNC_CMD_BY_USER), (Calls{"start", "stop", "results"})) << U8(m_ctx->m_sErrorText);
    const std::vector<kvaccount::Request> later = StorageRequests();
    // Guards the loop below, which would pass on an empty list.
    ASSERT_FALSE(later.empty());
    for (const kvaccount::Request& r : later)
        EXPECT_EQ(Header(r, "x-zot-auth-alt-otp"), "") << r.method << " " << r.path;
}

TEST_F(SyncCtxTest, AWrongPasswordShowsTheInvalidLoginMessage)
{
    EXPECT_EQ(RunToEnd(SYNC_CMD_BY_USER, u"wrong"), (Calls{"start", "stop", "error"}));
    EXPECT_EQ(U8(m_ctx->m_sErrorTitle), U8(CLocalizedString(2680)));
    // The same text the message table above expects for an authentication error with status code
    // 401.
    EXPECT_EQ(U8(m_ctx->m_sErrorText), U8(CLocalizedString(2683)));
}

TEST_F(SyncCtxTest, AWrongAddressFailsWithTheConnectionTitle)
{
    SetPolicies("\"CustomOmniaServiceLocation\": \"127.0.0.1:" + std::to_string(m_dav->Port()) + "\"");
    // The changed policy takes effect with this refresh, so it comes before the run.
    RefreshGlobal();
    // apache's plain-HTTP port does not speak TLS.
    EXPECT_EQ(RunToEnd(SYNC_CMD_BY_USER), (Calls{"start", "stop", "error"}));
    EXPECT_EQ(U8(m_ctx->m_sErrorTitle), U8(CLocalizedString(2680)));
    // The wording depends on the failed TLS handshake, so the test asks for some text and does not
    // fix which.
    EXPECT_FALSE(m_ctx->m_sErrorText.IsEmpty());
    EXPECT_FALSE(m_ctx->m_bNeedOneTimeCode);
}

} // namespace
