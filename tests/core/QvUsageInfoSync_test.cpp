// The usage history merged with the account's copy: the download goes to the
// scripted HTTPS account service (its "getfile" call), the upload to the
// account's storage, which here is a local folder reached through the local
// file system, the very folder the service serves its files from. A
// writer that holds the double lock shows that no record written during a
// merge is lost.

#include "QvUsageInfoSync.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <string>
#include <thread>

#include "QvAfx.h"
#include "QvLock.h"
#include "QvSharedData.h"
#include "QvUsageInfoStorage.h"
#include "UnixFileSys.h"
#include "bus/DistributedBus.h"
#include "qv-service-lib/AccountService_fixture.h"
#include "zot-stream.h"

namespace {

using namespace kvaccount;

/** The account's storage ("https://<service>/users/<login>") as a local
 *  folder: the account's files folder of the scripted service. It is
 *  registered before the built-in file systems, whose WebDAV one would
 *  take the address. */
class LocalStorageFs : public UnixFileSys
{
public:
    static inline CStringW s_prefix;  // "https://127.0.0.1:port/users/"
    static inline CStringW s_folder;  // the service's "files" folder

    static XwFileSys* Make() { return new LocalStorageFs; }
    XwFileSys* Clone() const override { return new LocalStorageFs; }
    bool CanHandlePath(const CStringW& address) const override
    {
        return !s_prefix.IsEmpty() && address.Left(s_prefix.GetLength()) == s_prefix;
    }
    bool ConnectFS(const XwConnectInfo& conn, ICopyProgress* progress, ZotTermErr& err, CStringW& errText) override
    {
        m_seen = conn;
        XwConnectInfo local = conn;
        local.m_sUrl = u"file://" + s_folder + u"/" + conn.m_sUrl.Mid(s_prefix.GetLength());
        return UnixFileSys::ConnectFS(local, progress, err, errText);
    }
    XwConnectInfo m_seen;
};

CZotKeyValueTreePath MakePath(std::initializer_list<CZotKeyValueTree::CVariant> keys)
{
    CZotKeyValueTreePath path;
    for (const auto& k : keys)
        path.Add(k);
    return path;
}

CStringW Num(int i)
{
    CStringW text;
    text.Format(u"%d", i);
    return text;
}

int64_t g_stamp = 0;
int64_t StampClock() { return g_stamp; }

/** Writes a history file holding the records. */
void WriteHistory(const std::string& file, const std::vector<std::pair<CZotKeyValueTreePath, int64_t>>& records)
{
    CQvUsageInfoStorage storage;
    storage.SetClock(StampClock);
    for (const auto& [path, stamp] : records) {
        g_stamp = stamp;
        storage.AddRecord(path);
    }
    CStringW message;
    ASSERT_TRUE(storage.Store(W(file), message)) << U8(message);
}

/** The stamp of the record at path in the file, or -1 when it is missing. */
int64_t StampIn(const std::string& file, const CZotKeyValueTreePath& path)
{
    CQvUsageInfoStorage storage;
    CQvUsageInfoStorage::EnLoadErrorCode code;
    CStringW message;
    if (!storage.Load(W(file), code, message))
        return -2;
    CQvUsageInfoRecord record;
    return storage.GetRecord(path, record) ? record.m_nTimestamp : -1;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class UsageInfoSyncTest : public AccountServiceTest
{
protected:
    void SetUp() override
    {
        AccountServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(::chmod(m_root.c_str(), 0700), 0);
        platform::SetRuntimeFolderForTest(m_root);
        g_pSharedData->m_bUserDataMissing = 0;
        mkdir(Path("data").c_str(), 0700);
        CStringW err;
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(WPath("data"), err)) << U8(err);
        m_service.Script(R"({"accounts": {"joe": "s3cret"}})");
        // The account's storage exists with its state folder, as the first
        // synchronisation leaves it.
        m_storage = Path("service/files/joe");
        mkdir(Path("service/files").c_str(), 0700);
        mkdir(m_storage.c_str(), 0700);
        mkdir((m_storage + "/_xwdata_").c_str(), 0700);
        LocalStorageFs::s_prefix = W("https://" + m_service.Host() + "/users/");
        LocalStorageFs::s_folder = WPath("service/files");
        FileSysLib::AddBuiltIn(&LocalStorageFs::Make, true);
        // Held for the whole case: its last release drops the TLS context
        // with the test CA in it.
        QvInitXwFileSysLib();
        ASSERT_TRUE(m_service.Trust());
    }
    void TearDown() override
    {
        QvUninitXwFileSysLib();
        FileSysLib::RemoveBuiltIn(&LocalStorageFs::Make);
        LocalStorageFs::s_prefix.Empty();
        platform::SetRuntimeFolderForTest("");
        AccountServiceTest::TearDown();
    }

    std::string Local() const { return Path("data/mru.qvo"); }
    std::string Remote() const { return m_storage + "/mru.qvo"; }
    std::string LogPath() const
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char name[64];
        std::strftime(name, sizeof name, "qv-sync-mru-%Y-%m-%d.log", &local);
        return Path("data/_xwdata_/") + name;
    }
    bool Sync(ZotTermErr& err, CStringW& text) { return QvSyncUsageInfo(u"joe", u"s3cret", err, text); }

    std::string m_storage;
};

const CZotKeyValueTreePath kA = MakePath({1, 2, 0, u"a"});
const CZotKeyValueTreePath kB = MakePath({1, 2, 0, u"b"});
const CZotKeyValueTreePath kC = MakePath({1, 2, 0, u"c"});
const CZotKeyValueTreePath kViewedA = MakePath({2, 2, 0, u"a"});
const CZotKeyValueTreePath kClearUsed = MakePath({6, 1});

TEST_F(UsageInfoSyncTest, FirstRunUploadsTheLocalHistory)
{
    WriteHistory(Local(), {{kA, 100}, {kViewedA, 150}});
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Sync(err, text)) << U8(text);
    EXPECT_EQ(ReadAll(Remote()), ReadAll(Local()));
    EXPECT_EQ(StampIn(Remote(), kA), 100);
    EXPECT_EQ(StampIn(Remote(), kViewedA), 150);
    EXPECT_FALSE(std::filesystem::exists(m_storage + "/_xwdata_/_mru._xwtmp"));

    const std::string log = ReadAll(LogPath());
    for (const char* line : {"=== Start to sync usage info", "remote mru.qvo does not exist",
                             "upload mru.qvo to server", "qvonline: upload file: "})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;

    // The download went to the service's JSON interface.
    const std::vector<Request> requests = m_service.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().path, "/qv-api/joe");
}

TEST_F(UsageInfoSyncTest, EqualStoresAreLeftAlone)
{
    WriteHistory(Local(), {{kA, 100}, {kB, 200}});
    std::filesystem::copy_file(Local(), Remote());
    const auto localTime = std::filesystem::last_write_time(Local());
    const auto remoteTime = std::filesystem::last_write_time(Remote());
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Sync(err, text)) << U8(text);
    EXPECT_EQ(std::filesystem::last_write_time(Local()), localTime);
    EXPECT_EQ(std::filesystem::last_write_time(Remote()), remoteTime);
    const std::string log = ReadAll(LogPath());
    EXPECT_NE(log.find("remote usage info is up do date\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("upload"), std::string::npos) << log;
    EXPECT_EQ(log.size() - log.rfind("remote usage info is up do date\n"), 32u) << log;
}

TEST_F(UsageInfoSyncTest, ClearCommandFromTheAccountAndMergeBothWays)
{
    // Local: a older than the command, b as old, c newer; a viewed record
    // outside the cleared section. The account: the command and a record
    // of its own.
    WriteHistory(Local(), {{kA, 100}, {kB, 200}, {kC, 300}, {kViewedA, 50}});
    const CZotKeyValueTreePath remoteOnly = MakePath({5, u"web", u"query"});
    WriteHistory(Remote(), {{kClearUsed, 200}, {remoteOnly, 120}});
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Sync(err, text)) << U8(text);

    struct Expect
    {
        const CZotKeyValueTreePath* path;
        int64_t stamp;
    };
    const Expect expects[] = {{&kA, -1}, {&kB, -1}, {&kC, 300}, {&kViewedA, 50}, {&kClearUsed, 200},
                              {&remoteOnly, 120}};
    for (const std::string& file : {Local(), Remote()}) {
        SCOPED_TRACE(file);
        for (const Expect& e : expects)
            EXPECT_EQ(StampIn(file, *e.path), e.stamp);
    }
    const std::string log = ReadAll(LogPath());
    EXPECT_NE(log.find("local usage info has been merged with remone one"), std::string::npos) << log;
    EXPECT_NE(log.find("upload mru.qvo to server"), std::string::npos) << log;
}

TEST_F(UsageInfoSyncTest, FailuresOfTheDownloadAndTheUpload)
{
    WriteHistory(Local(), {{kA, 100}});
    const std::string before = ReadAll(Local());

    // The service refuses the login: nothing changes anywhere.
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(QvSyncUsageInfo(u"joe", u"wrong", err, text));
    EXPECT_NE(err, ZotErrNone);
    EXPECT_NE(ReadAll(LogPath()).find("can not download usage info: "), std::string::npos);
    EXPECT_EQ(ReadAll(Local()), before);
    EXPECT_FALSE(std::filesystem::exists(Remote()));

    // An unreadable account copy counts as absent: the local one replaces it.
    m_service.PutFile("joe", "mru.qvo", "not a history file");
    ASSERT_TRUE(Sync(err, text)) << U8(text);
    EXPECT_NE(ReadAll(LogPath()).find("loading remote failed: "), std::string::npos);
    EXPECT_EQ(ReadAll(Remote()), before);

    // No state folder in the storage: the upload fails and says so.
    std::filesystem::remove_all(m_storage + "/_xwdata_");
    std::filesystem::remove(Remote());
    EXPECT_FALSE(Sync(err, text));
    EXPECT_NE(err, ZotErrNone);
    EXPECT_NE(ReadAll(LogPath()).find("upload failed: "), std::string::npos);
}

TEST_F(UsageInfoSyncTest, SecondCallDuringARunReturnsAtOnce)
{
    WriteHistory(Local(), {{kA, 100}});
    // A run in progress (another thread of this process).
    __atomic_add_fetch(&g_bUsageInfoSyncInProgeress, 1, __ATOMIC_SEQ_CST);
    ZotTermErr err;
    CStringW text;
    const bool result = Sync(err, text);
    __atomic_sub_fetch(&g_bUsageInfoSyncInProgeress, 1, __ATOMIC_SEQ_CST);
    EXPECT_TRUE(result);
    EXPECT_TRUE(m_service.Requests().empty());
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_FALSE(std::filesystem::exists(Remote()));
    EXPECT_EQ(g_bUsageInfoSyncInProgeress, 0);
}

TEST_F(UsageInfoSyncTest, RecordsWrittenDuringMergesAreKept)
{
    WriteHistory(Local(), {{kA, 100}});
    WriteHistory(Remote(), {{kB, 200}});
    // A writer that changes the history as every program does: under the
    // double lock, reload, add, store.
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        CQvUsageInfoStorage storage;
        for (int i = 0; !stop && i < 400; ++i) {
            CQvDoubleLock lock("TestWriter", g_csLocalDataAccess, g_SharedDataMutex);
            ASSERT_TRUE(lock.IsLocked());
            CQvUsageInfoStorage::EnLoadErrorCode code;
            CStringW message;
            ASSERT_TRUE(storage.Update(W(Local()), code, message)) << U8(message);
            storage.AddRecord(MakePath({5, u"writer", Num(i)}));
            ASSERT_TRUE(storage.Store(W(Local()), message)) << U8(message);
            written = i + 1;
        }
    });
    for (int run = 0; run < 4; ++run) {
        // Each run sees a new account record, so each merges and stores.
        WriteHistory(Remote() + ".new", {{kB, 200}, {MakePath({5, u"remote", int32_t(run)}), 500 + run}});
        std::filesystem::rename(Remote() + ".new", Remote());
        ZotTermErr err;
        CStringW text;
        EXPECT_TRUE(Sync(err, text)) << U8(text);
    }
    stop = true;
    writer.join();
    for (int i = 0; i < written; ++i)
        EXPECT_GE(StampIn(Local(), MakePath({5, u"writer", Num(i)})), 0) << i;
    for (int run = 0; run < 4; ++run)
        EXPECT_EQ(StampIn(Local(), MakePath({5, u"remote", int32_t(run)})), 500 + run) << run;
}

} // namespace
