// The account's storage through the real WebDAV file system: the scripted
// service forwards "/users/<login>/..." to apache2 with its WebDAV module and
// answers as the account's own server. Files land in apache's folder, times
// set through PROPPATCH arrive as real modification times, every request
// carries the device headers, a one-time code is asked for until it came
// once, and four connections work at once.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AccountService_fixture.h"
#include "XwDavFileSys.h"
#include "XwFsTransfer.h"
#include "zot-hash.h"
#include "zot-sysinfo.h"

namespace {

using namespace kvaccount;

// A path that cannot be opened gives an empty string, not an error, so a missing file and an empty
// one look alike here. The tests compare the result with non-empty content, where a missing file
// therefore fails the check.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// lstat looks at the entry itself, not at a link's target, so a dangling link still counts as
// existing. That keeps the "must be gone" checks strict.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The same seed gives the same bytes in every run, so a failure can be repeated. The low byte of
// each generated number is kept, which means zero bytes and invalid UTF-8 turn up in the data and
// would expose any step that treats it as text.
std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (auto& c : out)
        c = char(gen() & 0xFF);
    return out;
}

// The length is passed along explicitly because random content holds zero bytes; building from the
// pointer alone would cut it at the first one. The cast to int limits this to content below 2 GiB.
CStringA Narrow(const std::string& bytes) { return CStringA(bytes.data(), int(bytes.size())); }
std::string FromA(const CStringA& bytes) { return std::string(bytes.GetString(), size_t(bytes.GetLength())); }

// Offers two ways to the same storage: Connect goes through QvOnlineConnect, while ConnectFs fills
// in the connection data itself and calls the file system directly. The holder belongs to the
// calling test, so a connection can outlive the helper that made it.
class StorageTest : public AccountStorageTest
{
protected:
    /** Connects holder to the account's storage (QvOnlineConnect with the
     *  device identity). */
    ::testing::AssertionResult Connect(ZOT::CZotAutoPtr<XwFileSys>& holder, const CStringW& address,
                                       const CStringW& password = u"s3cret", const CStringA& code = CStringA())
    {
        ZotTermErr err;
        CStringW text;
        if (!QvOnlineConnect(address, holder, u"joe", password, true, code, nullptr, err, text))
            return ::testing::AssertionFailure() << "kind " << int(err.m_kind) << ": " << U8(text);
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Connect(ZOT::CZotAutoPtr<XwFileSys>& holder) { return Connect(holder, StorageUrl()); }

    /** A WebDAV file system connected with ConnectFS alone, as the
     *  synchronisation engine connects its sides. */
    static bool ConnectFs(ZOT::CZotAutoPtr<XwFileSys>& fs, ICopyProgress* progress, ZotTermErr& err,
                          CStringW& text)
    {
        // The holder takes the object before anything is checked; a null result is caught by the
        // test of fs in the return statement, which then gives false with err and text untouched.
        fs.Attach(FileSysLib::CreateByPath(StorageUrl()));
        XwConnectInfo conn;
        conn.m_sUrl = StorageUrl();
        conn.m_sUserID = u"joe";
        conn.SetPwd(u"s3cret");
        // The device identity has to be set by hand here, as this path bypasses QvOnlineConnect.
        conn.m_sDeviceID = QvGetQVODeviceId();
        return fs && fs->ConnectFS(conn, progress, err, text);
    }

    // Writes the content to a file in the test's own folder, replacing an earlier one of that
    // name. The stream is closed when the function returns, so the caller gets the path of a
    // completely written file.
    std::string LocalFile(const std::string& name, const std::string& content) const
    {
        std::ofstream out(Path(name), std::ios::binary);
        out << content;
        return Path(name);
    }
};

/** Runs one file-system call that takes (err, errText) last. */
template <class Call>
::testing::AssertionResult Ok(Call&& call)
{
    // Every call gets a fresh error and text, so a failure message cannot show leftovers from an
    // earlier call.
    ZotTermErr err;
    CStringW text;
    if (call(err, text))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "kind " << int(err.m_kind) << ": " << U8(text);
}

TEST_F(StorageTest, TheServiceIsTakenForTheAccountsOwnServer)
{
    // The service's own address is the known storage; without the known
    // addresses the "ZotSocket/" product of its replies tells the same.
    struct Case { bool known; std::string status; };
    const Case cases[] = {{true, "WebDAV: Kelvanor Omnia"}, {false, "WebDAV: DAV server: ZotSocket/1.0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.known);
        // The source is process-wide, so it is cleared before each case. In the first case it is
        // installed again right away; in the second it stays empty, and the address check must say
        // no although the connection still succeeds.
        DavFileSysZotSock::SetOwnStorageSource(nullptr);
        if (c.known)
            QvInstallOwnStorageAddresses();
        EXPECT_EQ(DavFileSysZotSock::IsOwnStorageAddress(StorageUrl()), c.known);
        ZOT::CZotAutoPtr<XwFileSys> fs;
        ASSERT_TRUE(Ok([&](auto& e, auto& t) { return ConnectFs(fs, nullptr, e, t); }));
        EXPECT_TRUE(fs->GetBool(35)) << "modification times can be set";
        EXPECT_EQ(U8(fs->GetStr(3)), c.status);
        EXPECT_TRUE(Exists(AccountFolder())) << "the account's folder is made under apache's";
    }
    // The last case left the source empty; put the addresses back so that later tests in this
    // process do not run without them.
    QvInstallOwnStorageAddresses();

    const std::vector<Request> requests = StorageRequests();
    // front() on an empty vector is undefined, so the test has to stop here if nothing was
    // recorded.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().method, "OPTIONS");
    EXPECT_EQ(requests.front().path, "/users/joe/");
}

TEST_F(AccountServiceTest, OwnStorageAddressesEndAtTheHostAndPort)
{
    QvInstallOwnStorageAddresses();
    const std::string host = m_service.Host(); // "127.0.0.1:<port>"
    struct Case { std::string address; bool own; };
    const Case cases[] = {
        {"https://" + host, true},
        {"https://" + host + "/users/joe", true},
        {"HTTPS://" + host + "/users/joe", true},
        {"https://" + host + "?x", true},
        {"https://" + host + "0/users/joe", false},
        {"https://" + host + ".example/users/joe", false},
        {"http://" + host + "/users/joe", false},
        {"https://localhost:" + std::to_string(m_service.Port()) + "/users/joe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(DavFileSysZotSock::IsOwnStorageAddress(W(c.address)), c.own);
    }
}

// One long sequence on a single connection: each step works on what the earlier ones left in the
// folder, so steps cannot be reordered freely.
TEST_F(StorageTest, FilesReachApachesFolderAndComeBack)
{
    ZOT::CZotAutoPtr<XwFileSys> fs;
    ASSERT_TRUE(Connect(fs));
    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return fs->MakeFolder(u"/_xwdata_", e, t); }));
    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return fs->MakeFolder(W("/Nötes a"), e, t); }));
    EXPECT_TRUE(Exists(AccountFolder() + "/Nötes a"));

    // Large enough to be streamed in many blocks both ways.
    const std::string big = RandomBytes(3 * 1024 * 1024 + 17, 7);
    // The size is 3,145,745 bytes. Being odd, it is no multiple of any power-of-two block size
    // above one, so the last block is a partial one.
    const std::string local = LocalFile("big.bin", big);
    const CStringW remote = W("/Nötes a/big 1.qvx");
    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return QvOnlineUploadFile(W(local), remote, *fs, nullptr, e, t); }));
    EXPECT_EQ(ReadAll(AccountFolder() + "/Nötes a/big 1.qvx"), big);
    EXPECT_FALSE(Exists(AccountFolder() + "/_xwdata_/_mru")) << "the temporary file was moved";

    ZOT::CZotList<CFileInfo> list;
    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return fs->ListDir(W("/Nötes a"), list, e, t); }));
    // GetHead needs a non-empty list, hence the assertion that stops the test.
    ASSERT_EQ(list.GetCount(), 1);
    const CFileInfo& entry = list.GetHead();
    EXPECT_EQ(U8(entry.m_sName), "big 1.qvx");
    EXPECT_TRUE(entry.m_bFile);
    EXPECT_TRUE(entry.m_bRc) << U8(entry.m_sErr);
    EXPECT_EQ(entry.m_nSize, int64_t(big.size()));

    CStringA back;
    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return XwDownloadFileToString(fs, remote, back, -1, e, t); }));
    // Compared inside EXPECT_TRUE so that a mismatch reports the length instead of printing
    // megabytes of binary data.
    EXPECT_TRUE(FromA(back) == big) << "downloaded " << back.GetLength() << " bytes";

    // This copy is what the GetFile calls at the end read. It lies outside the folder that is
    // renamed and deleted below, so it survives both.
    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return fs->CopyFileFs(remote, u"/mru.qvo", e, t); }));

    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return XwUploadFileFromString(fs, u"/small.qvs", "abc", e, t); }));
    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return fs->MoveFile(u"/small.qvs", W("/Nötes a/moved.qvs"), e, t); }));
    EXPECT_FALSE(Exists(AccountFolder() + "/small.qvs"));
    EXPECT_EQ(ReadAll(AccountFolder() + "/Nötes a/moved.qvs"), "abc");
    // A move over an existing file replaces it.
    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return XwUploadFileFromString(fs, u"/new.qvs", "newer", e, t); }));
    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return fs->MoveFile(u"/new.qvs", W("/Nötes a/moved.qvs"), e, t); }));
    EXPECT_EQ(ReadAll(AccountFolder() + "/Nötes a/moved.qvs"), "newer");
    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return fs->MoveFolder(W("/Nötes a"), u"/notes", e, t); }));
    EXPECT_EQ(ReadAll(AccountFolder() + "/notes/moved.qvs"), "newer");

    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return fs->DeleteFile(u"/notes/moved.qvs", e, t); }));
    EXPECT_FALSE(Exists(AccountFolder() + "/notes/moved.qvs"));
    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return fs->DeleteFile(u"/notes/moved.qvs", e, t); }))
        << "a file already gone";
    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return fs->DeleteFolder(u"/notes", e, t); }));
    EXPECT_FALSE(Exists(AccountFolder() + "/notes"));

    CFileInfo info;
    ZotTermErr err;
    CStringW text;
    // Called without Ok because the failure is the expected result and its kind is examined next.
    EXPECT_FALSE(fs->GetInfo(u"/notes", info, err, text));
    EXPECT_EQ(err.m_kind, ZotErrNotFound) << U8(text);

    // Every request of the WebDAV file system carried both device headers.
    const std::vector<Request> requests = StorageRequests();
    std::set<std::string> methods;
    // The expected header values are computed from the same device functions on this side: the
    // identifier as it is, the description as Base64 of its UTF-8 form.
    const std::string id = QvGetQVODeviceId().GetString();
    const std::string descr = FromA(ZotBase64Encode(QvUnicodeToUtf8(QvGetQVODeviceDescr()), true));
    for (const Request& r : requests) {
        SCOPED_TRACE(r.method + " " + r.path);
        methods.insert(r.method);
        // A missing header is compared as an empty string, so it shows up as a mismatch rather
        // than as an exception from at().
        EXPECT_EQ(r.headers.count("x-zot-auth-deviceid") ? r.headers.at("x-zot-auth-deviceid") : "", id);
        EXPECT_EQ(r.headers.count("x-zot-auth-devicedescr") ? r.headers.at("x-zot-auth-devicedescr") : "", descr);
    }
    // Makes sure the header loop above really met these methods; without this, a method that was
    // never sent would pass unnoticed.
    for (const char* m : {"OPTIONS", "MKCOL", "PUT", "MOVE", "COPY", "PROPFIND", "GET", "DELETE"})
        EXPECT_TRUE(methods.count(m)) << m;
    std::set<int> clients;
    for (const Request& r : requests)
        clients.insert(r.client);
    // The request list was copied before the GetFile calls below, so their connections do not
    // count here.
    EXPECT_EQ(clients.size(), 1u) << "the service keeps the connection alive";

    // The service's file retrieval reads the same folder.
    for (bool useQvApi : {true, false}) {
        SCOPED_TRACE(useQvApi);
        ZOT::CZotArray<uint8_t> bytes;
        CQvErrorInfo error;
        EXPECT_TRUE(GetFile(u"/mru.qvo", useQvApi, u"joe", u"s3cret", bytes, error)) << U8(error.m_sMessage);
        EXPECT_TRUE(Bytes(bytes) == big);
    }
}

TEST_F(StorageTest, TimesSetThroughPropPatchAreRealModificationTimes)
{
    ZOT::CZotAutoPtr<XwFileSys> fs;
    ASSERT_TRUE(Connect(fs));
    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return XwUploadFileFromString(fs, u"/a.qvx", "a", e, t); }));
    // Lies years in the past, so it cannot be mistaken for the time of the upload. In UTC it is 13
    // February 2009, 23:31:30, the date expected in the request body below.
    const uint32_t when = 1234567890;
    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return fs->SetFileModTime(u"/a.qvx", when, when, e, t); }));
    struct stat st{};
    ASSERT_EQ(::stat((AccountFolder() + "/a.qvx").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, time_t(when));
    EXPECT_EQ(ReadAll(AccountFolder() + "/a.qvx"), "a");
    CFileInfo info;
    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return fs->GetInfo(u"/a.qvx", info, e, t); }));
    EXPECT_EQ(info.m_nModTime, when) << "apache reports the time it now keeps";

    // The count proves that the checks inside the loop ran. It is taken before the attempt on the
    // missing file, whose request would otherwise be included.
    int patches = 0;
    for (const Request& r : StorageRequests())
        if (r.method == "PROPPATCH") {
            ++patches;
            EXPECT_EQ(r.path, "/users/joe/a.qvx");
            EXPECT_NE(r.body.find("<D:getlastmodified>Fri, 13 Feb 2009 23:31:30 GMT</D:getlastmodified>"),
                      std::string::npos)
                << r.body;
        }
    EXPECT_EQ(patches, 1);

    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(fs->SetFileModTime(u"/missing.qvx", when, when, err, text));
    EXPECT_EQ(err.m_kind, ZotErrNotFound) << U8(text);
}

TEST_F(StorageTest, OneTimeCodeIsAskedForUntilItCameOnce)
{
    m_service.Script(R"({"accounts": {"joe": "s3cret"}, "otp": {"joe": "123456"}})");

    // ConnectFS hands the service's channel to the progress sink.
    {
        ZOT::CZotAutoPtr<XwFileSys> fs;
        kvhttp::LogProgress progress;
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(ConnectFs(fs, &progress, err, text));
        EXPECT_EQ(err.m_kind, ZotErrSecondFactor) << U8(text);
        EXPECT_EQ(progress.m_sAltChannel, "sms");
    }

    struct Attempt { const char* code; bool connects; };
    // The order matters: no code and a wrong code are refused, the right one is accepted, and
    // after that an empty code is enough. Each attempt uses a new file system object, so the
    // acceptance is remembered for the device, not for the connection.
    const Attempt attempts[] = {{"", false}, {"000000", false}, {"123456", true}, {"", true}};
    for (const auto& a : attempts) {
        SCOPED_TRACE(a.code);
        ZOT::CZotAutoPtr<XwFileSys> fs;
        ZotTermErr err;
        CStringW text;
        const bool connected =
            QvOnlineConnect(StorageUrl(), fs, u"joe", u"s3cret", true, CStringA(a.code), nullptr, err, text);
        EXPECT_EQ(connected, a.connects) << U8(text);
        if (!connected) {
            EXPECT_EQ(err.m_kind, ZotErrSecondFactor) << U8(text);
            continue;
        }
        ZOT::CZotList<CFileInfo> list;
        EXPECT_TRUE(Ok([&](auto& e, auto& t) { return fs->ListDir(u"", list, e, t); }))
            << "later requests of the device need no code";
    }
    int withCode = 0;
    // Requests with the wrong code are left out by the value, and a first try without credentials,
    // sent before the Basic challenge is answered, by the missing authorization header.
    for (const Request& r : StorageRequests())
        if (r.headers.count("x-zot-auth-alt-otp") && r.headers.at("x-zot-auth-alt-otp") == "123456" &&
            r.headers.count("authorization")) {
            ++withCode;
            EXPECT_EQ(r.headers.count("x-zot-auth-alt-memorize") ? r.headers.at("x-zot-auth-alt-memorize") : "", "1");
        }
    EXPECT_EQ(withCode, 1) << "the code goes out with one request (and its Basic challenge)";
}

TEST_F(StorageTest, WrongLoginOrAnotherAccountIsRefused)
{
    m_service.Script(R"({"accounts": {"joe": "s3cret", "bob": "b0b"}})");
    m_service.PutFile("bob", "secret.qvx", "bob's");
    struct Case { CStringW address; CStringW password; };
    // The first case has the right address with a wrong password; the second has joe's valid login
    // but points at bob's folder. Both must end as an authentication error.
    const Case cases[] = {{StorageUrl(), u"wrong"}, {StorageUrl(u"bob"), u"s3cret"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.address));
        ZOT::CZotAutoPtr<XwFileSys> fs;
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(QvOnlineConnect(c.address, fs, u"joe", c.password, true, CStringA(), nullptr, err, text));
        EXPECT_EQ(err.m_kind, ZotErrAuth) << U8(text);
    }
    // A move must not leave the account, however the target is spelt.
    ZOT::CZotAutoPtr<XwFileSys> fs;
    ASSERT_TRUE(Connect(fs));
    EXPECT_TRUE(Ok([&](auto& e, auto& t) { return XwUploadFileFromString(fs, u"/x.qvx", "x", e, t); }));
    ZotTermErr err;
    CStringW text;
    // Resolved against /users/joe, this target is /users/bob/x.qvx. Besides the refusal, the disk
    // is checked below, since an error reply alone would not prove that nothing was moved.
    EXPECT_FALSE(fs->MoveFile(u"/x.qvx", u"/../bob/x.qvx", err, text));
    EXPECT_FALSE(Exists(AccountFolder("bob") + "/x.qvx"));
    EXPECT_EQ(ReadAll(AccountFolder("bob") + "/secret.qvx"), "bob's");
}

TEST_F(StorageTest, FourConnectionsWorkAtOnce)
{
    constexpr int kWorkers = 4;
    std::vector<std::string> contents;
    // Worker i gets 524288 + i bytes from seed 100 + i, so contents differ in both length and
    // bytes, and data mixed up between connections would be noticed.
    for (int i = 0; i < kWorkers; ++i)
        contents.push_back(RandomBytes(512 * 1024 + i, 100 + i));
    // Sized before the threads start and never resized while they run. Each worker touches its own
    // element, so no lock is needed; i is captured by value because the loop variable keeps
    // changing.
    std::vector<std::string> failures(kWorkers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWorkers; ++i)
        threads.emplace_back([&, i] {
            ZOT::CZotAutoPtr<XwFileSys> fs;
            ZotTermErr err;
            CStringW text;
            const CStringW name = W("/w" + std::to_string(i) + ".qvx");
            CStringA back;
            ZOT::CZotList<CFileInfo> list;
            for (int round = 0; round < 3 && failures[i].empty(); ++round) {
                // Connecting happens in round 0 and the later rounds reuse that connection. The
                // chain stops at the first call that fails, so text holds that call's message, and
                // a recorded failure ends the worker's loop.
                if ((round == 0 && !QvOnlineConnect(StorageUrl(), fs, u"joe", u"s3cret", true, CStringA(), nullptr,
                                                    err, text)) ||
                    !XwUploadFileFromString(fs, name, Narrow(contents[i]), err, text) ||
                    !fs->ListDir(u"", list, err, text) || !XwDownloadFileToString(fs, name, back, -1, err, text))
                    failures[i] = U8(text);
                else if (FromA(back) != contents[i])
                    failures[i] = "different bytes came back";
            }
        });
    // Joining comes first: failures may be read, and the recorded requests are complete, once all
    // workers have finished.
    for (auto& t : threads)
        t.join();
    std::set<int> clients;
    for (const Request& r : StorageRequests())
        clients.insert(r.client);
    // Fewer clients would mean workers shared a connection; more would mean that one reconnected
    // during its three rounds.
    EXPECT_EQ(clients.size(), size_t(kWorkers)) << "one kept-alive connection per worker";
    for (int i = 0; i < kWorkers; ++i) {
        EXPECT_EQ(failures[i], "") << "worker " << i;
        EXPECT_TRUE(ReadAll(AccountFolder() + "/w" + std::to_string(i) + ".qvx") == contents[i]) << i;
    }
}

} // namespace
