// The WebDAV file system: its multi-status parser on replies saved from real
// servers, its back-off on an injected clock, address parsing, and every
// operation against apache2 (mod_dav), nginx (dav + dav-ext) and rclone on
// 127.0.0.1, over HTTP and HTTPS with a test CA, with authentication and
// with network failures made by a cutting proxy.

#include "XwDavFileSys.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/MemFileSys.h"
#include "XwFsTransfer.h"
#include "portable/zot-http_test.h"
#include "support/DavServers.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "zot-hash.h"
#include "zot-path.h"
#include "zot-process.h"
#include "zot-ssl.h"
#include "zot-utf.h"

using namespace kvhttp;
using kvtest::DavServer;
using kvtest::DavServerKind;

namespace {

std::string Describe(ZotTermErr err, const CStringW& text) { return std::to_string(int(err.m_kind)) + " " + U8(text); }

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

CStringA A(const std::string& s) { return CStringA(s.c_str(), int(s.size())); }

std::string Fixture(const std::string& name) { return ReadAll(kvtest::DataDir() + "/dav/" + name); }

/** A clock that moves only when the back-off sleeps. */
struct FakeClock
{
    int64_t ms = 1700000000000;
    void Install(XwExpBackoff& backoff)
    {
        backoff.SetClock([this] { return ms / 1000; }, [this](unsigned n) { ms += n; });
    }
};

/** The names the parser gave, with "F" or "D" and the size. */
std::set<std::string> Entries(const ZOT::CZotList<CFileInfo>& list)
{
    std::set<std::string> out;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CFileInfo& info = list.GetNext(pos);
        out.insert(U8(info.m_sName) + (info.m_bFolder ? ":D" : ":F") + ":" + std::to_string(info.m_nSize) +
                   (info.m_bRc ? "" : ":bad"));
    }
    return out;
}

bool Parse(const std::string& body, const std::string& requestPath, ZOT::CZotList<CFileInfo>& list,
           CDavXmlParser& parser, ZotTermErr& err, CStringW& errText)
{
    return parser.ParseResponse(A(body), list, "127.0.0.1", A(requestPath), true, nullptr, err, errText);
}

} // namespace

// ---- the multi-status parser -------------------------------------------------------

TEST(CDavXmlParser, ReadsTheListingsOfEachServerWithBareAndFullAddressHrefs)
{
    const std::set<std::string> expected = {":D:0", "a.txt:F:5", "sp ace.txt:F:3", "sub:D:0"};
    CDavXmlParser parser; // one object for every reply: the handlers survive each reset
    for (const char* server : {"apache2", "nginx", "rclone"}) {
        SCOPED_TRACE(server);
        const std::string body = Fixture(std::string(server) + "-listing.xml");
        ASSERT_FALSE(body.empty());
        ZOT::CZotList<CFileInfo> list;
        ZotTermErr err;
        CStringW errText;
        ASSERT_TRUE(Parse(body, "/dav/list/", list, parser, err, errText)) << U8(errText);
        EXPECT_EQ(Entries(list), expected);
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            const CFileInfo& info = list.GetNext(pos);
            EXPECT_GT(info.m_nModTime, 1600000000u) << U8(info.m_sName);
            EXPECT_EQ(info.m_nCreTime, info.m_nModTime);
        }
        // The same reply with every href a full address.
        std::string full = body;
        for (size_t at = 0; (at = full.find(">/dav/list/", at)) != std::string::npos;)
            full.replace(at, 11, ">https://127.0.0.1:8443/dav/list/");
        ASSERT_NE(full, body);
        ASSERT_TRUE(Parse(full, "/dav/list/", list, parser, err, errText)) << U8(errText);
        EXPECT_EQ(Entries(list), expected);
    }
}

TEST(CDavXmlParser, MarksEntriesTheServerCouldNotDescribe)
{
    // An entry without getcontentlength, one whose properties came back 404,
    // a folder whose length is 404 (normal), and a response without href.
    const std::string body = R"(<?xml version="1.0" encoding="utf-8"?>
<d:multistatus xmlns:d="DAV:">
 <d:response><d:href>/r/nolen</d:href><d:propstat><d:prop><d:resourcetype/>
  <d:getlastmodified>Tue, 14 Nov 2023 22:13:20 GMT</d:getlastmodified></d:prop>
  <d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
 <d:response><d:href>/r/gone</d:href>
  <d:propstat><d:prop><d:getlastmodified/><d:getcontentlength/></d:prop>
  <d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response>
 <d:response><d:href>/r/dir/</d:href>
  <d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop>
  <d:status>HTTP/1.1 200 OK</d:status></d:propstat>
  <d:propstat><d:prop><d:getcontentlength/></d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>
 </d:response>
 <d:response><d:propstat><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
</d:multistatus>)";
    CDavXmlParser parser;
    ZOT::CZotList<CFileInfo> list;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(Parse(body, "/r/", list, parser, err, errText)) << U8(errText);
    EXPECT_EQ(Entries(list), (std::set<std::string>{"nolen:F:-1:bad", "gone:F:0:bad", "dir:D:0"}));
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CFileInfo& info = list.GetNext(pos);
        if (info.m_sName == u"nolen") {
            EXPECT_EQ(U8(info.m_sErr), "File has no getcontentlength attribute: nolen");
            EXPECT_EQ(info.m_nModTime, 1700000000u);
        }
        if (info.m_sName == u"gone") {
            EXPECT_EQ(U8(info.m_sErr), "HTTP/1.1 404 Not Found");
        }
    }
}

TEST(CDavXmlParser, NamesComeFromUnescapedHrefsBelowTheRequestPath)
{
    struct Case
    {
        const char* href;
        const char* name;
    };
    const Case cases[] = {
        {"/Root/a%20b.txt", "a b.txt"},          // escaped blank
        {"/root/caf%C3%A9", "caf\\u00E9"},       // UTF-8, and the request path's case ignored
        {"/root/", ""},                          // the listed folder itself
        {"/root", ""},
        {"/elsewhere/x.txt", "x.txt"},           // outside the request path: its last component
        {"/root/%2E%2E", ".."},                  // left for the name check of the file system
        {"/root/a%2Fb", "a/b"},
        {"/root/deeper/c", "deeper/c"},
        {"/root/nul%00", "nul%00"},              // never a NUL
    };
    CDavXmlParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        const std::string body = std::string("<multistatus xmlns=\"DAV:\"><response><href>") + c.href +
                                 "</href><propstat><prop><getcontentlength>1</getcontentlength></prop>"
                                 "<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>";
        ZOT::CZotList<CFileInfo> list;
        ZotTermErr err;
        CStringW errText;
        ASSERT_TRUE(Parse(body, "/Root/", list, parser, err, errText)) << U8(errText);
        ASSERT_EQ(list.GetCount(), 1u);
        EXPECT_EQ(U8(list.GetHead().m_sName), c.name);
    }
}

TEST(CDavXmlParser, RefusesWhatIsNotXmlWithASample)
{
    struct Case
    {
        std::string body;
        std::string tail;
    };
    const std::string binary = "\x01\x02<\xff\xfe";
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<e>";
    for (int i = 0; i < 300; ++i)
        deep += "</e>";
    const Case cases[] = {
        {"<html><body><h1>Bad Gateway</h1> proxy said no</body></html", " -- Parsing HTML:  Bad Gateway proxy said no"},
        {binary, " -- Parsing binary: "},
        {"<a><b></a>", ""},
        {deep, ""}, // deeper than any reply needs
    };
    CDavXmlParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 20));
        ZOT::CZotList<CFileInfo> list;
        ZotTermErr err;
        CStringW errText;
        EXPECT_FALSE(Parse(c.body, "/", list, parser, err, errText));
        EXPECT_EQ(err, ZotErrProtocol);
        const std::string text = U8(errText);
        EXPECT_EQ(text.rfind("XML Parser error ", 0), 0u) << text;
        if (!c.tail.empty()) {
            EXPECT_NE(text.find(c.tail), std::string::npos) << text;
        }
    }
    // The object still parses a good reply afterwards.
    ZOT::CZotList<CFileInfo> list;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(Parse(Fixture("apache2-listing.xml"), "/dav/list/", list, parser, err, errText)) << U8(errText);
    EXPECT_EQ(list.GetCount(), 4u);
}

TEST(CDavXmlParser, QuotaValues)
{
    const std::string both = "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/q/</D:href><D:propstat><D:prop>"
                             "<D:resourcetype><D:collection/></D:resourcetype>"
                             "<D:quota-available-bytes>1000</D:quota-available-bytes>"
                             "<D:quota-used-bytes>24</D:quota-used-bytes></D:prop>"
                             "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";
    CDavXmlParser parser;
    ZOT::CZotList<CFileInfo> list;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(parser.ParseResponse(A(both), list, "h", "/q/", false, nullptr, err, errText));
    EXPECT_EQ(parser.m_nAvailable, 1000);
    EXPECT_EQ(parser.m_nUsed, 24);
    std::string usedOnly = both;
    usedOnly.erase(usedOnly.find("<D:quota-available-bytes>"), 49);
    ASSERT_TRUE(parser.ParseResponse(A(usedOnly), list, "h", "/q/", false, nullptr, err, errText));
    EXPECT_EQ(parser.m_nAvailable, CDavXmlParser::kUnknown);
    EXPECT_EQ(parser.m_nUsed, 24);
}

// ---- the back-off ---------------------------------------------------------------------

TEST(XwExpBackoff, WaitsEightSixteenThirtyThenGivesUpAfterTheTimeOut)
{
    XwExpBackoff backoff;
    FakeClock clock;
    clock.Install(backoff);
    LogProgress log;
    backoff.Reset(120, &log);
    std::vector<int> waits;
    ZotTermErr err;
    CStringW errText = u"socket error";
    for (;;) {
        const int64_t before = clock.ms;
        if (!backoff.Wait(u"PROPFIND", errText, err))
            break;
        waits.push_back(int((clock.ms - before) / 1000));
        EXPECT_LT((clock.ms - before) % 1000, 500);
    }
    EXPECT_EQ(waits, (std::vector<int>{8, 16, 30, 30, 30, 30}));
    EXPECT_EQ(err, ZotErrJobStop14);
    EXPECT_EQ(U8(errText).substr(0, 17), "no reply after 14");
    EXPECT_NE(U8(errText).find("(120)-sec timeout: socket error"), std::string::npos) << U8(errText);
    EXPECT_TRUE(log.Has(2, "Waiting for 16 seconds: PROPFIND"));

    // A transferred block restarts the clock; a stop ends a wait within a second.
    backoff.Restart();
    log.m_lines.clear();
    struct Stopper : LogProgress
    {
        int calls = 0;
        bool cbCopyProgress(bool, int64_t, ZotTermErr& e, CStringW& t) override
        {
            if (++calls < 3)
                return true;
            e = ZotErrStopped;
            t = u"stopped by test";
            return false;
        }
    } stopper;
    backoff.Reset(120, &stopper);
    const int64_t before = clock.ms;
    EXPECT_FALSE(backoff.Wait(u"x", errText, err));
    EXPECT_EQ(err, ZotErrStopped);
    EXPECT_EQ(clock.ms - before, 2000);
}

// ---- address parsing ----------------------------------------------------------------------

TEST(DavFileSysZotSock, ParsesAddresses)
{
    struct Case
    {
        const char* url;
        bool ok;
        const char* record; // the record's address, or the error text
        const char* root;
        int port;
    };
    const Case cases[] = {
        {"https://dav.example", true, "https://dav.example", "", 443},
        {"https://dav.example:8443/dav/", true, "https://dav.example:8443/dav/", "/dav", 8443},
        {"http://dav.example/a%20b/c?x=1", true, "http://dav.example/a%20b/c?x=1", "/a%20b/c?x=1", 80},
        {"HTTP://dav.example:80/x", true, "http://dav.example/x", "/x", 80},
        {"ftp://dav.example/x", false, "URL must have http:// or https:// prefix", "", 0},
        {"https:///x", false, "Host Name cannot be empty", "", 0},
        {"no address", false, "Cannor parse URL no address", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        DavFileSysZotSock fs;
        XwConnectInfo conn;
        conn.m_sUrl = Wide(c.url);
        CStringW root;
        ZotTermErr err;
        CStringW errText;
        const bool ok = fs.ParseUrlEtc(conn, "http", 80, "https", 443, false, root, err, errText);
        ASSERT_EQ(ok, c.ok) << U8(errText);
        if (!ok) {
            EXPECT_EQ(err, ZotErrGeneral);
            EXPECT_EQ(U8(errText), c.record);
            continue;
        }
        EXPECT_EQ(U8(fs.GetRecord().m_sUrl), c.record);
        EXPECT_EQ(U8(root), c.root);
        EXPECT_EQ(fs.GetRecord().m_nPort, c.port);
    }

    // The address's own credentials win; the description's password is
    // then not even decrypted (a broken one does no harm).
    DavFileSysZotSock fs;
    XwConnectInfo conn;
    conn.m_sUrl = u"https://joe:pw1@dav.example/";
    conn.m_sUserID = u"ann";
    conn.m_sPasswordEncrypted = "not a stored password";
    conn.m_bBadCerts = true;
    CStringW root;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(fs.ParseUrlEtc(conn, "http", 80, "https", 443, false, root, err, errText)) << U8(errText);
    EXPECT_EQ(U8(fs.GetRecord().m_sUser), "joe");
    EXPECT_EQ(U8(fs.GetRecord().m_sPassword), "pw1");
    EXPECT_TRUE(fs.GetRecord().m_bNoCertCheck); // kept, never honoured by the socket
    conn.m_sUrl = u"https://dav.example/";
    conn.SetPwd(u"pw2");
    ASSERT_TRUE(fs.ParseUrlEtc(conn, "http", 80, "https", 443, false, root, err, errText)) << U8(errText);
    EXPECT_EQ(U8(fs.GetRecord().m_sUser), "ann");
    EXPECT_EQ(U8(fs.GetRecord().m_sPassword), "pw2");

    // The system HTTP library does not exist here: the client says so.
    conn.m_bWinInet = true;
    conn.m_sUrl = u"http://127.0.0.1:9/x";
    EXPECT_FALSE(fs.ConnectFS(conn, nullptr, err, errText));
    EXPECT_EQ(err, ZotErrGeneral) << U8(errText);
    EXPECT_FALSE(fs.IsConnected());

    // The factory hands out WebDAV for both schemes.
    QvInitXwFileSysLib();
    for (const char16_t* address : {u"http://h/x", u"https://h/x"}) {
        std::unique_ptr<XwFileSys> made(FileSysLib::CreateByPath(address));
        ASSERT_TRUE(made);
        EXPECT_EQ(U8(made->GetStr(XwFileSys::FSP_NAME)), "WebDAV");
    }
    QvUninitXwFileSysLib();
}

// ---- against real servers --------------------------------------------------------------------

namespace {

class DavTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        kvtest::ScratchDirTest::SetUp();
        chmod(m_root.c_str(), 0755);
    }

    /** The test PKI, its CA trusted by the process. */
    ::testing::AssertionResult MakePki()
    {
        const std::string openssl = kvtest::FindPeer("openssl");
        if (openssl.empty())
            return ::testing::AssertionFailure() << "openssl is not installed";
        std::string out;
        if (kvtest::RunPeer({"/bin/sh", "-c", kvtest::kDavPkiScript, "sh", m_root, openssl}, "", out) != 0)
            return ::testing::AssertionFailure() << "cannot make the test certificates: " << ReadFile("pki.log");
        ZotTermErr err;
        CStringW text;
        if (!OpenSSL_AddTestRootCertificates(WPath("ca.pem"), err, text))
            return ::testing::AssertionFailure() << U8(text);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult Connect(DavFileSysZotSock& fs, const std::string& url, ICopyProgress* progress,
                                       const XwConnectInfo& base = XwConnectInfo())
    {
        XwConnectInfo conn = base;
        conn.m_sUrl = Wide(url);
        ZotTermErr err;
        CStringW errText;
        if (!fs.ConnectFS(conn, progress, err, errText))
            return ::testing::AssertionFailure() << Describe(err, errText);
        return ::testing::AssertionSuccess();
    }
};

class DavServerTest : public DavTest, public ::testing::WithParamInterface<DavServerKind>
{
};

std::string ServerName(const ::testing::TestParamInfo<DavServerKind>& info)
{
    return info.param == DavServerKind::Apache ? "Apache" : info.param == DavServerKind::Nginx ? "Nginx" : "Rclone";
}

} // namespace

TEST_P(DavServerTest, EveryOperationOfTheRequestTable)
{
    ASSERT_TRUE(MakePki());
    DavServer server(GetParam(), m_root);
    ASSERT_TRUE(server.Start());
    const std::string dav = server.DavDir();
    mkdir((dav + "/list").c_str(), 0777);
    mkdir((dav + "/list/sub").c_str(), 0777);
    WriteAll(dav + "/list/a.txt", "hello");
    WriteAll(dav + "/list/sp ace.txt", "abc");

    // The saved replies of the parser's tests come from here.
    if (const char* save = std::getenv("KV_SAVE_DAV_REPLIES")) {
        ZotHttpConnectoid record;
        record.m_sUrl = Wide(server.Base(false) + "/dav/list/");
        ZotHttpTxn txn;
        txn.m_sMethodA = "PROPFIND";
        txn.m_sHeadersA = "Depth: 1\r\n";
        txn.m_sBodyA = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\">\t<D:prop>\t\t"
                       "<D:resourcetype/>\t\t<D:getlastmodified/>\t\t<D:getcontentlength/>\t</D:prop></D:propfind>";
        ZotTermErr err;
        CStringW errText;
        ASSERT_TRUE(DoZotHttpTxnAndClose(txn, record, nullptr, err, errText)) << U8(errText);
        WriteAll(std::string(save) + "/" + kvtest::DavServerName(GetParam()) + "-listing.xml", Bytes(txn.m_sRecvBodyA));
    }

    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        LogProgress log;
        DavFileSysZotSock fs;
        XwConnectInfo conn;
        if (tls && server.TlsNeedsLogin()) {
            conn.m_sUserID = u"joe";
            conn.SetPwd(u"secret");
        }
        ASSERT_TRUE(Connect(fs, server.Base(tls) + "/dav/", &log, conn));
        EXPECT_EQ(U8(fs.GetRootDir()), "/dav");
        EXPECT_EQ(U8(fs.GetServer()), server.Base(tls));
        EXPECT_FALSE(fs.m_sDavHeader.IsEmpty());
        // rclone names no server product.
        EXPECT_EQ(U8(fs.GetStr(XwFileSys::FSP_DESCRIPTION)).rfind(
                      GetParam() == DavServerKind::Rclone ? "WebDAV: " : "WebDAV: DAV server: ", 0),
                  0u)
            << U8(fs.GetStr(XwFileSys::FSP_DESCRIPTION));
        ZotTermErr err;
        CStringW errText;
        const std::string top = tls ? "/s" : "/p";

        // MKCOL, and PROPFIND with Depth 1 (the folder itself left out).
        ASSERT_TRUE(fs.MakeFolder(Wide(top), err, errText)) << Describe(err, errText);
        ASSERT_TRUE(fs.MakeFolder(Wide(top + "/sub"), err, errText)) << Describe(err, errText);
        ASSERT_TRUE(XwUploadFileFromString(&fs, Wide(top + "/a b.txt"), "hello", err, errText))
            << Describe(err, errText);
        EXPECT_EQ(ReadAll(dav + top + "/a b.txt"), "hello");
        ZOT::CZotList<CFileInfo> list;
        ASSERT_TRUE(fs.ListDir(Wide(top), list, err, errText)) << Describe(err, errText);
        EXPECT_EQ(Entries(list), (std::set<std::string>{"a b.txt:F:5", "sub:D:0"}));

        // GetInfo of a file, of a folder (the slash-once retry), of the root
        // and of nothing.
        CFileInfo info;
        ASSERT_TRUE(fs.GetInfo(Wide(top + "/a b.txt"), info, err, errText)) << Describe(err, errText);
        EXPECT_TRUE(info.m_bFile);
        EXPECT_EQ(info.m_nSize, 5);
        struct stat st{};
        ASSERT_EQ(stat((dav + top + "/a b.txt").c_str(), &st), 0);
        EXPECT_NEAR(double(info.m_nModTime), double(st.st_mtime), 1.0);
        bool isFolder = false;
        ASSERT_TRUE(fs.IsFolder(Wide(top + "/sub"), isFolder, err, errText)) << Describe(err, errText);
        EXPECT_TRUE(isFolder);
        ASSERT_TRUE(fs.IsFolder(Wide(top + "/a b.txt"), isFolder, err, errText)) << Describe(err, errText);
        EXPECT_FALSE(isFolder);
        EXPECT_FALSE(fs.GetInfo(Wide(top + "/missing"), info, err, errText));
        EXPECT_EQ(err, ZotErrNotFound) << U8(errText);

        // COPY and MOVE, onto a new and onto an existing target.
        ASSERT_TRUE(fs.CopyFileFs(Wide(top + "/a b.txt"), Wide(top + "/c.txt"), err, errText))
            << Describe(err, errText);
        ASSERT_TRUE(XwUploadFileFromString(&fs, Wide(top + "/d.txt"), "old", err, errText));
        ASSERT_TRUE(fs.CopyFileFs(Wide(top + "/a b.txt"), Wide(top + "/d.txt"), err, errText))
            << Describe(err, errText);
        EXPECT_EQ(ReadAll(dav + top + "/d.txt"), "hello");
        ASSERT_TRUE(XwUploadFileFromString(&fs, Wide(top + "/e.txt"), "moved", err, errText));
        ASSERT_TRUE(fs.MoveFile(Wide(top + "/e.txt"), Wide(top + "/d.txt"), err, errText)) << Describe(err, errText);
        EXPECT_EQ(ReadAll(dav + top + "/d.txt"), "moved");
        EXPECT_NE(access((dav + top + "/e.txt").c_str(), F_OK), 0);

        // DELETE, also of what is gone already.
        ASSERT_TRUE(fs.DeleteFile(Wide(top + "/c.txt"), err, errText)) << Describe(err, errText);
        EXPECT_NE(access((dav + top + "/c.txt").c_str(), F_OK), 0);
        ASSERT_TRUE(fs.DeleteFile(Wide(top + "/c.txt"), err, errText)) << Describe(err, errText);

        // Quota: answered or not, property 30 follows the answer.
        int64_t avail = -1, freeBytes = -1, total = -1;
        const bool quota = fs.GetFreeDiskSpace(u"", avail, freeBytes, total, err, errText);
        EXPECT_EQ(fs.GetBool(XwFileSys::FSP_HAS_FREE_SPACE), quota);
        if (quota) {
            EXPECT_GT(avail, 0);
            EXPECT_EQ(freeBytes, avail);
            EXPECT_GE(total, avail);
        } else {
            EXPECT_EQ(avail, 0);
            EXPECT_EQ(total, 0);
        }
        RecordProperty(std::string(kvtest::DavServerName(GetParam())) + (tls ? "-tls" : "") + "-quota", quota);

        // A PUT whose body is shorter than declared is refused on our side,
        // and the server keeps what it had.
        ASSERT_TRUE(fs.OpenUpload(Wide(top + "/d.txt"), 10, err, errText)) << Describe(err, errText);
        ASSERT_TRUE(fs.UploadBuf(reinterpret_cast<const unsigned char*>("short"), 5, err, errText));
        EXPECT_FALSE(fs.CloseUpload(true, err, errText));
        EXPECT_EQ(Describe(err, errText), "6 DAV upload: actual uploaded=5, expected uploaded=10, wrong upload");
        EXPECT_EQ(ReadAll(dav + top + "/d.txt"), "moved");

        // Modification times belong to the account's own server only.
        errText.Empty();
        EXPECT_FALSE(fs.SetFileModTime(Wide(top + "/d.txt"), 1000000000, 0, err, errText));
        EXPECT_EQ(U8(errText), "SetFileModTime not available in DAV, use File Copy instead");
        EXPECT_FALSE(fs.GetBool(XwFileSys::FSP_SETS_FILE_TIME));

        // A folder moved, then renamed in letter case only: every server
        // takes it (nginx refuses a collection named without its trailing
        // "/"), and what it holds moves along. Then deleted with its content.
        ASSERT_TRUE(fs.MoveFolder(Wide(top + "/sub"), Wide(top + "/sub2"), err, errText)) << Describe(err, errText);
        EXPECT_TRUE(fs.IsFolder(Wide(top + "/sub2"), isFolder, err, errText) && isFolder);
        EXPECT_NE(access((dav + top + "/sub").c_str(), F_OK), 0);
        ASSERT_TRUE(XwUploadFileFromString(&fs, Wide(top + "/sub2/in.txt"), "in", err, errText));
        ASSERT_TRUE(fs.MoveFolder(Wide(top + "/sub2"), Wide(top + "/Sub2"), err, errText)) << Describe(err, errText);
        EXPECT_EQ(ReadAll(dav + top + "/Sub2/in.txt"), "in");
        EXPECT_NE(access((dav + top + "/sub2").c_str(), F_OK), 0);
        // A dot name is hidden, as it is on the local disk.
        ASSERT_TRUE(XwUploadFileFromString(&fs, Wide(top + "/.dot"), "d", err, errText));
        list.RemoveAll();
        ASSERT_TRUE(fs.ListDir(Wide(top), list, err, errText)) << Describe(err, errText);
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            const CFileInfo& e = list.GetNext(pos);
            EXPECT_EQ((e.m_nAttrs & ZOT_FILE_ATTR_HIDDEN) != 0, U8(e.m_sName)[0] == '.') << U8(e.m_sName);
        }
        ASSERT_TRUE(fs.GetInfo(Wide(top + "/.dot"), info, err, errText)) << Describe(err, errText);
        EXPECT_NE(info.m_nAttrs & ZOT_FILE_ATTR_HIDDEN, 0u);
        ASSERT_TRUE(fs.DeleteFolder(Wide(top), err, errText)) << Describe(err, errText);
        EXPECT_NE(access((dav + top).c_str(), F_OK), 0);
        ASSERT_TRUE(fs.DeleteFolder(Wide(top), err, errText)) << Describe(err, errText);
    }
    if (GetParam() == DavServerKind::Apache) {
        EXPECT_EQ(ReadAll(server.AccessLog()).find("PROPPATCH"), std::string::npos);
    }

    // A path without WebDAV answers the probe without a DAV header (nginx
    // refuses OPTIONS there); the connect goes on with a warning.
    if (GetParam() != DavServerKind::Rclone) {
        LogProgress log;
        DavFileSysZotSock fs;
        ASSERT_TRUE(Connect(fs, server.Base(false) + "/plain/", &log));
        EXPECT_TRUE(log.Has(2, "Path does not return WebDAV header, may be not WebDAV: /plain/"));
        if (GetParam() == DavServerKind::Nginx) {
            EXPECT_TRUE(log.Has(2, "WebDAV OPTIONS returns HTTP error: "));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, DavServerTest,
                         ::testing::Values(DavServerKind::Apache, DavServerKind::Nginx, DavServerKind::Rclone),
                         ServerName);

// ---- names, authentication and certificates ----------------------------------------------------

TEST_F(DavTest, ListingDropsNamesThatCannotBeLocalNames)
{
    const std::string python = kvtest::ScriptPython();
    ASSERT_FALSE(python.empty());
    const std::string reply = R"(<?xml version="1.0"?><D:multistatus xmlns:D="DAV:">
<D:response><D:href>/r/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>/r/ok.txt</D:href><D:propstat><D:prop><D:getcontentlength>2</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>/r/%2E%2E</D:href><D:propstat><D:prop><D:getcontentlength>2</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>/r/a%2Fb</D:href><D:propstat><D:prop><D:getcontentlength>2</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>/r/deep/x</D:href><D:propstat><D:prop><D:getcontentlength>2</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>/r/nolen</D:href><D:propstat><D:prop><D:resourcetype/></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
</D:multistatus>)";
    WriteFile("reply.xml", reply);
    const int port = FreePort();
    kvtest::Daemon canned;
    ASSERT_TRUE(canned.Start({python, kvtest::SourceDir() + "/tests/support/canned_dav.py", std::to_string(port),
                              Path("reply.xml"), "ZotSocket/2.1"},
                             {port}, Path("canned.out")));
    LogProgress log;
    DavFileSysZotSock fs;
    ASSERT_TRUE(Connect(fs, "http://127.0.0.1:" + std::to_string(port) + "/r", &log));
    EXPECT_TRUE(fs.m_bOwnServer); // recognised by its product header
    EXPECT_TRUE(fs.GetBool(XwFileSys::FSP_SETS_FILE_TIME));
    ZOT::CZotList<CFileInfo> list;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(fs.ListDir(u"", list, err, errText)) << Describe(err, errText);
    EXPECT_EQ(Entries(list), (std::set<std::string>{"ok.txt:F:2", "nolen:F:-1:bad"}));
    EXPECT_EQ(U8(errText), "File has no getcontentlength attribute: nolen");
    int dropped = 0;
    for (const auto& line : log.m_lines)
        dropped += line.first == 1 && line.second.find("unusable name") != std::string::npos;
    EXPECT_EQ(dropped, 3);
}

TEST_F(DavTest, ApacheBasicAuthenticationDeviceHeadersAndOneTimeCode)
{
    ASSERT_TRUE(MakePki());
    DavServer server(DavServerKind::Apache, m_root);
    ASSERT_TRUE(server.Start());
    WriteAll(server.Path("www/private/f.txt"), "private");

    struct Case
    {
        std::string url;
        const char16_t* user;
        const char16_t* password;
        bool ok;
    };
    const std::string tls = server.Base(true);
    const Case cases[] = {
        {tls + "/private/", u"joe", u"secret", true},
        {tls + "/private/", u"joe", u"wrong", false},
        // The address's user and password win over the description's.
        {"https://joe:secret@127.0.0.1:" + std::to_string(server.TlsPort()) + "/private/", u"ann", u"wrong", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        DavFileSysZotSock fs;
        XwConnectInfo conn;
        conn.m_sUrl = Wide(c.url);
        conn.m_sUserID = c.user;
        conn.SetPwd(c.password);
        ZotTermErr err;
        CStringW errText;
        // A refused probe does not fail the connect; the first request does.
        ASSERT_TRUE(fs.ConnectFS(conn, nullptr, err, errText)) << Describe(err, errText);
        CStringA body;
        const bool ok = XwDownloadFileToString(&fs, u"/f.txt", body, -1, err, errText);
        ASSERT_EQ(ok, c.ok) << Describe(err, errText);
        if (ok) {
            EXPECT_EQ(Bytes(body), "private");
        } else {
            EXPECT_EQ(err, ZotErrAuth);
        }
    }

    // The device headers go with every request; the one-time code with the
    // first only.
    DavFileSysZotSock fs;
    XwConnectInfo conn;
    conn.m_sDeviceID = "dev-42";
    conn.m_sOtp = "123456";
    ASSERT_TRUE(Connect(fs, tls + "/dav/", nullptr, conn));
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(fs.MakeFolder(u"/otp", err, errText)) << Describe(err, errText);
    CFileInfo info;
    ASSERT_TRUE(fs.GetInfo(u"/otp", info, err, errText)) << Describe(err, errText);
    server.Stop(); // flushes the access log
    const std::string descr = Bytes(ZotBase64Encode(QvUnicodeToUtf8(XwSysUserName() + u" on " + XwGetComputerName()), true));
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(server.AccessLog()));
    for (std::string line; std::getline(in, line);)
        if (line.find("/dav/") != std::string::npos)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << ReadAll(server.AccessLog());
    EXPECT_EQ(lines[0].substr(0, 8), "OPTIONS ");
    EXPECT_NE(lines[0].find("|dev-42|" + descr + "|123456|1|"), std::string::npos) << lines[0];
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find("|dev-42|" + descr + "|-|-|"), std::string::npos) << lines[i];
}

TEST_F(DavTest, CertificatesAreVerifiedWhateverBadCertsSays)
{
    ASSERT_TRUE(MakePki());
    struct Case
    {
        const char* cert;
        const char* message;
    };
    const Case cases[] = {{"unknown", "does not verify"}, {"wrongname", "didn't match server name"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cert);
        const std::string root = Path(c.cert);
        mkdir(root.c_str(), 0755);
        for (const char* f : {"leaf", "unknown", "wrongname"})
            for (const char* ext : {".pem", ".key"})
                WriteAll(root + "/" + f + ext, ReadFile(std::string(f) + ext));
        DavServer server(DavServerKind::Nginx, root);
        ASSERT_TRUE(server.Start(c.cert));
        DavFileSysZotSock fs;
        XwConnectInfo conn;
        conn.m_bBadCerts = true;
        conn.m_sUrl = Wide(server.Base(true) + "/dav/");
        ZotTermErr err;
        CStringW errText;
        EXPECT_FALSE(fs.ConnectFS(conn, nullptr, err, errText));
        EXPECT_EQ(err, ZotErrAuth) << U8(errText);
        EXPECT_NE(U8(errText).find(c.message), std::string::npos) << U8(errText);
        EXPECT_TRUE(fs.GetConnectInfo().m_bBadCerts); // read and kept
    }
}

// ---- network failures through the cutting proxy ----------------------------------------------------

TEST_F(DavTest, CutTransfersStartAgainFromTheFirstByteAndAreNeverCommitted)
{
    DavServer server(DavServerKind::Apache, m_root);
    ASSERT_TRUE(MakePki());
    ASSERT_TRUE(server.Start());
    std::string body(200000, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char('a' + i % 23);
    WriteAll(server.DavDir() + "/big.bin", body);

    // Every GET cut after 1000 body bytes: 19 starts, then the copy gives up,
    // and the destination keeps what it had.
    kvtest::CuttingProxy proxy(m_root);
    ASSERT_TRUE(proxy.Start(server.Port(), {"GET:down:close:1000"}, FreePort()));
    DavFileSysZotSock fs;
    FakeClock clock;
    fs.GetBackoff().SetClock([&] { return clock.ms / 1000; }, [&](unsigned n) { clock.ms += n; });
    ASSERT_TRUE(Connect(fs, "http://127.0.0.1:" + std::to_string(proxy.Port()) + "/dav", nullptr));
    auto dst = kvtest::MemVolume::Get(u"davcut");
    dst->PutFile(u"/big.bin", "old content");
    kvtest::MemFileSys mem;
    XwConnectInfo memConn;
    memConn.m_sUrl = u"mem://davcut/";
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(mem.ConnectFS(memConn, nullptr, err, errText)) << U8(errText);
    int64_t size = int64_t(body.size());
    EXPECT_FALSE(XwFsCopyFile(&fs, u"/big.bin", &mem, u"/big.bin", CStringW(), size, err, errText));
    EXPECT_EQ(err, ZotErrConnectionLost) << U8(errText);
    EXPECT_NE(U8(errText).find("; XwCopyFileSimple: too many retries"), std::string::npos) << U8(errText);
    EXPECT_EQ(proxy.Count("GET"), 19);
    EXPECT_EQ(dst->Body(u"/big.bin"), "old content");
    proxy.Stop();

    // Two cuts, then the body arrives whole from its first byte.
    mkdir(Path("proxy2").c_str(), 0755);
    kvtest::CuttingProxy twice(Path("proxy2"));
    ASSERT_TRUE(twice.Start(server.Port(), {"GET:down:close:50000:2", "PUT:up:close:70000:1"}, FreePort()));
    DavFileSysZotSock fs2;
    ASSERT_TRUE(Connect(fs2, "http://127.0.0.1:" + std::to_string(twice.Port()) + "/dav", nullptr));
    size = int64_t(body.size());
    ASSERT_TRUE(XwFsCopyFile(&fs2, u"/big.bin", &mem, u"/big.bin", CStringW(), size, err, errText)) << U8(errText);
    EXPECT_EQ(twice.Count("GET"), 3);
    EXPECT_EQ(dst->Body(u"/big.bin"), body);

    // A PUT cut after 70000 bytes is not committed by the server; the
    // transfer sends it again whole.
    WriteAll(server.DavDir() + "/up.bin", "previous");
    ASSERT_TRUE(XwFsCopyFile(&mem, u"/big.bin", &fs2, u"/up.bin", CStringW(), size, err, errText)) << U8(errText);
    EXPECT_EQ(twice.Count("PUT"), 2);
    EXPECT_EQ(ReadAll(server.DavDir() + "/up.bin"), body);
}

TEST_F(DavTest, AStalledPropfindWaitsOnTheBackOffUntilItsTimeOut)
{
    DavServer server(DavServerKind::Nginx, m_root);
    ASSERT_TRUE(MakePki());
    ASSERT_TRUE(server.Start());
    kvtest::CuttingProxy proxy(m_root);
    ASSERT_TRUE(proxy.Start(server.Port(), {"PROPFIND:up:stall:0"}, FreePort()));
    LogProgress log;
    DavFileSysZotSock fs;
    FakeClock clock;
    clock.Install(fs.GetBackoff());
    ASSERT_TRUE(Connect(fs, "http://127.0.0.1:" + std::to_string(proxy.Port()) + "/dav", &log));
    // A short receive time-out, so each stalled attempt ends in a second,
    // and a time-out second of 200 ms: the back-off's waits are on the
    // injected clock, the socket's are real.
    struct ShortSeconds
    {
        int before = vSocket::s_nTimeoutSecondMs.exchange(200);
        ~ShortSeconds() { vSocket::s_nTimeoutSecondMs = before; }
    } shortSeconds;
    fs.GetConnection().m_nRecvTimeout = 1;
    fs.GetConnection().m_socket.SetRecvTimeout(1);
    ZOT::CZotList<CFileInfo> list;
    ZotTermErr err;
    CStringW errText;
    EXPECT_FALSE(fs.ListDir(u"", list, err, errText));
    EXPECT_EQ(err, ZotErrJobStop14) << U8(errText);
    EXPECT_EQ(U8(errText).rfind("no reply after 14", 0), 0u) << U8(errText);
    EXPECT_NE(U8(errText).find("(120)-sec timeout: "), std::string::npos) << U8(errText);
    std::vector<std::string> waits;
    for (const auto& line : log.m_lines)
        if (line.first == 2 && line.second.rfind("Waiting for ", 0) == 0)
            waits.push_back(line.second.substr(12, line.second.find(' ', 12) - 12));
    EXPECT_EQ(waits, (std::vector<std::string>{"8", "16", "30", "30", "30", "30"}));
    EXPECT_TRUE(fs.IsConnectionLost());
    EXPECT_EQ(proxy.Count("PROPFIND"), 7 * 2); // the client itself tries each attempt twice
}

TEST_F(DavTest, APutIsNotRepeatedByTheRequestButAnOptionsIs)
{
    DavServer server(DavServerKind::Nginx, m_root);
    ASSERT_TRUE(MakePki());
    ASSERT_TRUE(server.Start());
    kvtest::CuttingProxy proxy(m_root);
    ASSERT_TRUE(proxy.Start(server.Port(), {}, FreePort()));
    LogProgress log;
    DavFileSysZotSock fs;
    FakeClock clock;
    clock.Install(fs.GetBackoff());
    ASSERT_TRUE(Connect(fs, "http://127.0.0.1:" + std::to_string(proxy.Port()) + "/dav", &log));
    proxy.Stop(); // every further connect is refused
    ZotTermErr err;
    CStringW errText;
    EXPECT_FALSE(fs.OpenUpload(u"/x.txt", 3, err, errText));
    EXPECT_TRUE(ZotIsNetworkErr(err)) << Describe(err, errText);
    int waits = 0;
    for (const auto& line : log.m_lines)
        waits += line.first == 2 && line.second.rfind("Waiting for ", 0) == 0;
    EXPECT_EQ(waits, 1);
    EXPECT_FALSE(fs.IsConnectionLost());

    log.m_lines.clear();
    EXPECT_FALSE(fs.MakeFolder(u"/y", err, errText));
    EXPECT_EQ(err, ZotErrJobStop14) << U8(errText);
    waits = 0;
    for (const auto& line : log.m_lines)
        waits += line.first == 2 && line.second.rfind("Waiting for ", 0) == 0;
    EXPECT_EQ(waits, 6);
    EXPECT_TRUE(fs.IsConnectionLost());
}

TEST_F(DavTest, MoveAndCopyOntoATargetTheServerRefusesToReplace)
{
    const std::string python = kvtest::ScriptPython();
    ASSERT_FALSE(python.empty());
    WriteFile("reply.xml", "<multistatus xmlns=\"DAV:\"/>");
    struct Case
    {
        bool move;
        std::vector<std::string> script;
        bool ok;
        std::string text;
        std::vector<std::string> requests; // "METHOD path[ -> destination]"; B~ is the aside name of /r/b
    };
    const char* aside = "MOVE /r/b -> /r/B~";
    std::vector<Case> cases;
    for (const char* status : {"403", "409", "500", "502"}) {
        const std::string code = status;
        const std::string says = code == "403"   ? "Forbidden"
                                 : code == "409" ? "Conflict"
                                 : code == "500" ? "Internal Server Error"
                                                 : "Bad Gateway";
        for (bool move : {true, false}) {
            const std::string verb = move ? "MOVE" : "COPY";
            const std::string first = verb + " /r/a -> /r/b";
            // Refused once: the target aside, the request repeated, the aside copy deleted.
            cases.push_back({move, {verb + "/r/a=" + code + ",201", "MOVE/r/b=201", "DELETE=204"}, true, "",
                             {first, aside, first, "DELETE /r/B~"}});
            // Refused twice: the repeat's result is the result, and the target goes back.
            cases.push_back({move, {verb + "/r/a=" + code, "MOVE/r/b=201", "MOVE=201"}, false,
                             "Server says: " + says + " (status code " + code + ")",
                             {first, aside, first, "MOVE /r/B~ -> /r/b"}});
        }
    }
    // No target: nothing to move aside or back.
    cases.push_back({true, {"MOVE/r/a=412,201", "MOVE/r/b=404"}, true, "",
                     {"MOVE /r/a -> /r/b", aside, "MOVE /r/a -> /r/b"}});
    // The target cannot be moved aside: it stays, and nothing is repeated.
    cases.push_back({true, {"MOVE/r/a=500", "MOVE/r/b=423"}, false,
                     "Server says: Internal Server Error (status code 500); And cannot move the target aside: Server "
                     "says: Locked (status code 423)",
                     {"MOVE /r/a -> /r/b", aside}});
    // Nor moved back: the error names where it is.
    cases.push_back({true, {"MOVE/r/a=403", "MOVE/r/b=201", "MOVE=507"}, false,
                     "Server says: Forbidden (status code 403); And cannot move the target back from /b.~: Server "
                     "says: Insufficient Storage (status code 507)",
                     {"MOVE /r/a -> /r/b", aside, "MOVE /r/a -> /r/b", "MOVE /r/B~ -> /r/b"}});
    // Other refusals are final; a MOVE's says so.
    cases.push_back({true, {"MOVE=423"}, false, "Cannot MOVE: Server says: Locked (status code 423)",
                     {"MOVE /r/a -> /r/b"}});
    cases.push_back({false, {"COPY=412"}, false, "Server says: Precondition Failed (status code 412)",
                     {"COPY /r/a -> /r/b"}});
    // The aside name: beside the target, a random part, the temporary extension.
    const std::regex asideName("/b\\.[0-9A-F]{2,16}\\._xwtmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script[0] + " " + (c.script.size() > 1 ? c.script[1] : ""));
        std::remove(Path("reply.xml.log").c_str());
        const int port = FreePort();
        std::vector<std::string> argv = {python, kvtest::SourceDir() + "/tests/support/canned_dav.py",
                                         std::to_string(port), Path("reply.xml"), "Canned/1.0"};
        argv.insert(argv.end(), c.script.begin(), c.script.end());
        kvtest::Daemon canned;
        ASSERT_TRUE(canned.Start(argv, {port}, Path("canned.out")));
        DavFileSysZotSock fs;
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        ASSERT_TRUE(Connect(fs, base + "/r", nullptr));
        ZotTermErr err;
        CStringW errText;
        const bool ok = c.move ? fs.MoveFile(u"/a", u"/b", err, errText) : fs.CopyFileFs(u"/a", u"/b", err, errText);
        EXPECT_EQ(ok, c.ok) << Describe(err, errText);
        EXPECT_EQ(std::regex_replace(U8(errText), asideName, "/b.~"), c.text);
        std::vector<std::string> seen;
        std::istringstream log(ReadFile("reply.xml.log"));
        for (std::string line; std::getline(log, line);) {
            if (line.rfind("OPTIONS", 0) == 0)
                continue;
            line = std::regex_replace(line, std::regex(" HTTP/1.1"), "");
            line = std::regex_replace(line, std::regex("http://127\\.0\\.0\\.1(:[0-9]+)?"), "");
            seen.push_back(std::regex_replace(line, std::regex("/r/b\\.[0-9A-F]{2,16}\\._xwtmp"), "/r/B~"));
        }
        EXPECT_EQ(seen, c.requests);
    }
}

TEST_P(DavServerTest, ARefusedReplacementKeepsTheTargetUntilTheRepeatSucceeds)
{
    ASSERT_TRUE(MakePki());
    DavServer server(GetParam(), m_root);
    ASSERT_TRUE(server.Start());
    const std::string dav = server.DavDir();
    struct Case
    {
        bool move;
        int status;
        int refusals; // of the request itself; the proxy answers for the server
    };
    std::vector<Case> cases;
    for (int status : {403, 409, 500, 502})
        for (bool move : {true, false})
            for (int refusals : {1, 2})
                cases.push_back({move, status, refusals});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.move ? "MOVE " : "COPY ") + std::to_string(c.status) + " x" +
                     std::to_string(c.refusals));
        kvtest::CuttingProxy proxy(m_root);
        const std::string rule = std::string(c.move ? "MOVE" : "COPY") + "/dav/src.txt:up:status:" +
                                 std::to_string(c.status) + ":" + std::to_string(c.refusals);
        ASSERT_TRUE(proxy.Start(server.Port(), {rule}, FreePort()));
        DavFileSysZotSock fs;
        ASSERT_TRUE(Connect(fs, "http://127.0.0.1:" + std::to_string(proxy.Port()) + "/dav", nullptr));
        ZotTermErr err;
        CStringW errText;
        // Made through the server, which may keep its own view of the folder.
        ASSERT_TRUE(XwUploadFileFromString(&fs, u"/src.txt", "new body", err, errText)) << Describe(err, errText);
        ASSERT_TRUE(XwUploadFileFromString(&fs, u"/dst.txt", "old body", err, errText)) << Describe(err, errText);
        const bool ok = c.move ? fs.MoveFile(u"/src.txt", u"/dst.txt", err, errText)
                               : fs.CopyFileFs(u"/src.txt", u"/dst.txt", err, errText);
        const bool replaced = c.refusals == 1;
        EXPECT_EQ(ok, replaced) << Describe(err, errText);
        EXPECT_EQ(ReadAll(dav + "/dst.txt"), replaced ? "new body" : "old body");
        EXPECT_EQ(std::filesystem::exists(dav + "/src.txt"), !(c.move && replaced));
        // Nothing is left beside the target.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dav))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        const std::vector<std::string> expected =
            (c.move && replaced) ? std::vector<std::string>{"dst.txt"} : std::vector<std::string>{"dst.txt", "src.txt"};
        EXPECT_EQ(names, expected);
        for (const char16_t* name : {u"/src.txt", u"/dst.txt"})
            EXPECT_TRUE(fs.DeleteFile(name, err, errText)) << Describe(err, errText);
        proxy.Stop();
    }
}
