// The batch mode end to end: the program (with the test CA and the service
// location of the case) synchronises the account of the scripted service,
// whose storage is apache2 with WebDAV; its items arrive in the data folder,
// "QVSyncComplete" tells the other programs the outcome and the exit status
// follows it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "QVNotificationMessage.h"
#include "bus/DistributedBus.h"
#include "process/Spawn.h"
#include "qv-service-lib/AccountService_fixture.h"
#include "support/Child.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class TrayBatchSyncTest : public kvaccount::AccountStorageTest
{
protected:
    void SetUp() override
    {
        AccountStorageTest::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* sub : {"home", "cfg", "xdgdata", "run"}) {
            fs::create_directories(Path(sub));
            ASSERT_EQ(chmod(Path(sub).c_str(), 0700), 0);
        }
        ASSERT_EQ(mkdir((Path("run") + "/kelvanor").c_str(), 0700), 0);
        platform::SetRuntimeFolderForTest(Path("run") + "/kelvanor");
        int e = 0;
        ASSERT_TRUE(m_bus.Open(e)) << e;
        m_bus.AddObserver(kQVCommonNotificationsName, [this](const platform::BusNotification& message) {
            QVDistributedNotification n;
            if (QvDecodeNotification(message, n) && n.object == "QVSyncComplete")
                m_complete.push_back(n);
        });
        m_storage = AccountFolder();
        fs::create_directories(m_storage);
    }
    void TearDown() override
    {
        m_bus.Close();
        platform::SetRuntimeFolderForTest("");
        AccountStorageTest::TearDown();
    }

    void PutRemote(const std::string& name, const std::string& body)
    {
        std::ofstream(m_storage + "/" + name, std::ios::binary) << body;
        chmod(m_storage.c_str(), 0777);
        for (const auto& e : fs::recursive_directory_iterator(m_storage))
            chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
    }

    /** Runs the batch with input on standard input; its exit status and standard error. */
    /** launcher: a program (with its arguments) that starts the batch. */
    platform::ExitStatus Batch(const std::string& input, std::string& err, const std::string& mode = "--syncQVO",
                               const std::vector<std::string>& launcher = {})
    {
        platform::SpawnOptions options;
        options.argv = launcher;
        options.argv.insert(options.argv.end(), {KV_TRAY_PEER, mode, "joe"});
        options.extraEnvironment = {"HOME=" + Path("home"),
                                    "XDG_CONFIG_HOME=" + Path("cfg"),
                                    "XDG_DATA_HOME=" + Path("xdgdata"),
                                    "XDG_RUNTIME_DIR=" + Path("run"),
                                    "KELVANOR_UI=headless",
                                    "DISPLAY=",
                                    "KV_TEST_CA=" + Path("service") + "/ca.pem",
                                    "KV_TEST_POLICIES=" + Path("policies.json")};
        options.stdinMode = platform::StreamMode::Pipe;
        options.stderrMode = platform::StreamMode::Pipe;
        platform::ChildProcess child;
        std::string error;
        platform::ExitStatus status;
        if (!platform::Spawn(options, child, error)) {
            ADD_FAILURE() << error;
            return status;
        }
        if (!input.empty()) {
            EXPECT_EQ(write(child.StdinFd(), input.data(), input.size()), ssize_t(input.size()));
        }
        child.CloseStdin();
        fcntl(child.StderrFd(), F_SETFL, fcntl(child.StderrFd(), F_GETFL) | O_NONBLOCK);
        char buf[4096];
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        for (;;) {
            ssize_t n;
            while ((n = read(child.StderrFd(), buf, sizeof buf)) > 0)
                err.append(buf, size_t(n));
            m_bus.Receive(0ms);
            if (child.WaitFor(50ms, false, status, error) && !status.timedOut)
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the batch does not end";
                child.WaitFor(1s, true, status, error);
                break;
            }
        }
        // The notification was sent before the end.
        for (int i = 0; i < 20; ++i)
            m_bus.Receive(50ms);
        return status;
    }

    std::string FindLocal(const std::string& name)
    {
        for (const auto& e : fs::recursive_directory_iterator(Path("xdgdata")))
            if (e.path().filename() == name) {
                std::ifstream in(e.path(), std::ios::binary);
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
        return "<missing>";
    }

    /** Items of root's own count as system items, which the job leaves out:
     *  the data folder's become a user's (their group another). */
    void NotSystemItems()
    {
        if (geteuid() != 0)
            return;
        for (const auto& e : fs::recursive_directory_iterator(Path("xdgdata") + "/kelvanor"))
            if (e.path().filename() != "_xwdata_" && e.path().string().find("/_xwdata_/") == std::string::npos)
                ASSERT_EQ(lchown(e.path().c_str(), 0, kvtest::kNobody), 0) << e.path();
    }
    /** The data folder's copy of name, or "<missing>". */
    std::string LocalBody(const std::string& name)
    {
        std::ifstream in(Path("xdgdata") + "/kelvanor/" + name, std::ios::binary);
        if (!in)
            return "<missing>";
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string RemoteBody(const std::string& name)
    {
        std::ifstream in(m_storage + "/" + name, std::ios::binary);
        if (!in)
            return "<missing>";
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static constexpr const char* kQVCommonNotificationsName = "QVCommonNotifications";
    std::string m_storage;
    platform::DistributedBus m_bus;
    std::vector<QVDistributedNotification> m_complete;
};

std::int64_t Value(const QVDistributedNotification& n, const std::string& key)
{
    return n.userInfo.count(key) != 0 ? QvInfoInt(n.userInfo, key) : -999;
}

TEST_F(TrayBatchSyncTest, TheAccountsItemsArriveAndTheOutcomeIsAnnounced)
{
    PutRemote("Bank.qvp", "bank from another computer\n");
    std::string err;
    platform::ExitStatus s = Batch("s3cret\n\n", err);
    EXPECT_TRUE(s.Succeeded()) << err;
    EXPECT_EQ(FindLocal("Bank.qvp"), "bank from another computer\n") << err;
    ASSERT_FALSE(m_complete.empty()) << err;
    EXPECT_EQ(Value(m_complete.back(), "result"), 2);
    EXPECT_EQ(Value(m_complete.back(), "localChanged"), 1);
    EXPECT_EQ(Value(m_complete.back(), "remoteChanged"), 0);

    // A wrong password: the storage's authentication error, and a failure.
    m_complete.clear();
    err.clear();
    s = Batch("wrong\n", err);
    EXPECT_TRUE(s.exited);
    EXPECT_NE(s.code, 0) << err;
    ASSERT_FALSE(m_complete.empty()) << err;
    EXPECT_EQ(Value(m_complete.back(), "result"), 18);
}

// Another computer's lock on the account: the batch run is refused at its
// first stop, fails and announces the lock; overriding it goes through.
TEST_F(TrayBatchSyncTest, AnotherComputersLockFailsTheRunUntilItIsOverridden)
{
    PutRemote("Bank.qvp", "bank from another computer\n");
    fs::create_directories(m_storage + "/_xwdata_");
    PutRemote("_xwdata_/lock.xwl", "By: Kelvanor Online.other@elsewhere at: 2020.01.02 03:04:05 +0100\n/far/away");
    std::string err;
    platform::ExitStatus s = Batch("s3cret\n\n", err);
    EXPECT_TRUE(s.exited);
    EXPECT_NE(s.code, 0) << err;
    ASSERT_FALSE(m_complete.empty()) << err;
    const std::int64_t locked = Value(m_complete.back(), "result");
    EXPECT_EQ(locked, 0x1012) << err;
    EXPECT_EQ(LocalBody("Bank.qvp"), "<missing>") << err;
    EXPECT_NE(RemoteBody("_xwdata_/lock.xwl"), "<missing>") << "the other computer's lock stays";

    m_complete.clear();
    err.clear();
    s = Batch("s3cret\n\n", err, "--syncQVOovrLocks");
    EXPECT_TRUE(s.Succeeded()) << err;
    ASSERT_FALSE(m_complete.empty()) << err;
    EXPECT_EQ(Value(m_complete.back(), "result"), 2) << err;
    EXPECT_EQ(LocalBody("Bank.qvp"), "bank from another computer\n") << err;
}

// A folder of the account that the storage refuses to list (apache, running
// as nobody, may not read it: 403) fails the run, with the errors bit, and
// nothing of it is deleted in the data folder.
TEST_F(TrayBatchSyncTest, AnAccountFolderThatCannotBeListedFailsTheRunAndDeletesNothing)
{
    PutRemote("Bank.qvp", "bank\n");
    fs::create_directories(m_storage + "/Folder");
    PutRemote("Folder/Inner.qvp", "inner\n");
    std::string err;
    platform::ExitStatus s = Batch("s3cret\n\n", err);
    ASSERT_TRUE(s.Succeeded()) << err;
    ASSERT_EQ(LocalBody("Folder/Inner.qvp"), "inner\n") << err;
    ASSERT_NO_FATAL_FAILURE(NotSystemItems());

    // A run that was cut short elsewhere left no in-sync mark: the account
    // is listed again, and its folder cannot be.
    std::error_code ignored;
    fs::remove(m_storage + "/_xwdata_/_insync_v4.xwl", ignored);
    ASSERT_EQ(chmod((m_storage + "/Folder").c_str(), 0), 0);
    m_complete.clear();
    err.clear();
    s = Batch("s3cret\n\n", err);
    chmod((m_storage + "/Folder").c_str(), 0777);
    EXPECT_TRUE(s.exited);
    EXPECT_NE(s.code, 0) << err;
    ASSERT_FALSE(m_complete.empty()) << err;
    EXPECT_EQ(Value(m_complete.back(), "result"), 0x12) << err;
    EXPECT_NE(QvInfoString(m_complete.back().userInfo, "error").find("/Folder"), std::string::npos) << err;
    EXPECT_EQ(LocalBody("Folder/Inner.qvp"), "inner\n") << err;
    EXPECT_EQ(LocalBody("Bank.qvp"), "bank\n") << err;
}

// A folder of the data folder that cannot be read (the batch runs held to
// the folder modes, as a user's would be) fails the run, and nothing of it
// is deleted from the account.
TEST_F(TrayBatchSyncTest, AFolderOfTheDataFolderThatCannotBeReadFailsTheRunAndDeletesNothingFromTheAccount)
{
    PutRemote("Bank.qvp", "bank\n");
    fs::create_directories(m_storage + "/Folder");
    PutRemote("Folder/Inner.qvp", "inner\n");
    std::string err;
    platform::ExitStatus s = Batch("s3cret\n\n", err);
    ASSERT_TRUE(s.Succeeded()) << err;
    ASSERT_EQ(LocalBody("Folder/Inner.qvp"), "inner\n") << err;
    ASSERT_NO_FATAL_FAILURE(NotSystemItems());

    const std::vector<std::string> held = kvtest::HeldToPermissions();
    const std::string folder = Path("xdgdata") + "/kelvanor/Folder";
    ASSERT_EQ(chmod(folder.c_str(), 0), 0);
    m_complete.clear();
    err.clear();
    s = Batch("s3cret\n\n", err, "--syncQVO", held);
    chmod(folder.c_str(), 0755);
    EXPECT_TRUE(s.exited);
    EXPECT_NE(s.code, 0) << err;
    ASSERT_FALSE(m_complete.empty()) << err;
    EXPECT_EQ(Value(m_complete.back(), "result"), 0x12) << err;
    EXPECT_EQ(QvInfoString(m_complete.back().userInfo, "error"),
              "Sync has finished with Errors or Unresolved Conflicts\n/Folder")
        << err;
    EXPECT_EQ(RemoteBody("Folder/Inner.qvp"), "inner\n") << err;
    EXPECT_EQ(RemoteBody("Bank.qvp"), "bank\n") << err;
    EXPECT_EQ(LocalBody("Folder/Inner.qvp"), "inner\n") << err;
}

} // namespace
