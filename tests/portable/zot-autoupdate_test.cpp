// The update check: query text and its garbled address, version files read
// line by line, and, against an https server with a test CA on 127.0.0.1,
// the check itself, the download of a signed image and its signature check.

#include "zot-autoupdate.h"

#include <gtest/gtest.h>

#include <string>

#include "support/AssertCapture.h"
#include "support/ZotPrint.h"
#include "zot-autoupdate_test.h"
#include "zot-http.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-ssl.h"
#include "zot-sysinfo.h"
#include "zot-utf.h"

using kvupdate::ReadAll;
using kvupdate::WriteAll;

namespace {

std::string U8(const CStringW& text)
{
    return kvtest::Printable(text);
}
CStringW W(const std::string& text)
{
    return QvUtf8ToUnicode(text.c_str());
}

/** Sets the system information the query reads and restores it. */
class SysInfoScope
{
public:
    // Copies each global that Set changes, so the destructor can put them back even when a failed
    // ASSERT leaves the test early.
    SysInfoScope()
        : m_lang(g_sLanguage),
          m_exe(g_sExeName), m_ie{g_IE_VerMajor, g_IE_VerMinor, g_IE_BuildMajor}, m_os{g_osver[0], g_osver[1],
                                                                                       g_osver[2], g_osver[3]}
    {}
    ~SysInfoScope()
    {
        g_sLanguage = m_lang;
        g_sExeName = m_exe;
        g_IE_VerMajor = m_ie[0];
        g_IE_VerMinor = m_ie[1];
        g_IE_BuildMajor = m_ie[2];
        for (int i = 0; i < 4; ++i)
            g_osver[i] = m_os[i];
    }
    // The fields without a parameter get fixed values, so the query text is the same on every
    // machine: the fourth system number is 3 and the last two browser numbers are 0.
    void Set(int os0, int os1, int os2, int ie0, const char16_t* lang, const char16_t* exe)
    {
        g_osver[0] = os0;
        g_osver[1] = os1;
        g_osver[2] = os2;
        g_osver[3] = 3;
        g_IE_VerMajor = ie0;
        g_IE_VerMinor = 0;
        g_IE_BuildMajor = 0;
        g_sLanguage = lang;
        g_sExeName = exe;
    }

private:
    CStringW m_lang, m_exe;
    int32_t m_ie[3];
    int32_t m_os[4];
};

// An installed version of 2-1-1, against which the version ranges in the tests are judged. The
// language "fr" and the path "/opt/other" differ from the globals that the query test sets, so its
// text shows which source was used.
ZotProductInfo SampleInfo()
{
    ZotProductInfo info;
    info.m_nCurrVerMajor = 2;
    info.m_nCurrVerMinor = 1;
    info.m_nCurrVerRev = 1;
    info.m_sUniqUserId = u"{U1}";
    info.m_sUserName = u"Jo Doe";
    info.m_sUserEmail = u"jo@example.com";
    info.m_sReferer = u"ref";
    info.m_sLang = u"fr";
    info.m_sExePath = u"/opt/other";
    info.m_sInstAffId = u"-----";
    info.m_sStorAffId = u"S1";
    info.m_bReserved0 = true;
    info.m_bPortable = true;
    info.m_nDaysInstalled = 12;
    info.m_sObjectCounts = u"1:2:3";
    return info;
}

} // namespace

TEST(ZotAutoUpdateQuery, ArgumentsFromProductInfo)
{
    SysInfoScope scope;
    scope.Set(10, 9, 5, 7, u"de-German.qvi", u"kelvanor");
    CStringW args;
    ZotFillArgsFromProductInfo(SampleInfo(), args);
    // The language comes out as "de", from the global file name and not from m_sLang, and the
    // program name comes from g_sExeName. The p field starts with 3, which is 1 for m_bReserved0
    // plus 2 for m_bPortable. A first system number of 10 is sent as 0.
    EXPECT_EQ(U8(args), "u={U1}&v=2-1-1:7-0-0:0-9-5-3&p=3:-----:12&x=S1&n=Jo "
                        "Doe&e=jo@example.com&r=ref&l=de"
                        "&c=1:2:3&z=kelvanor");

    struct Case
    {
        bool r0, portable, newUser, r3;
        const char* p;
    };
    // Each flag has its own bit, 1, 2, 4 and 8, and all four together give 15.
    const Case cases[] = {{false, false, false, false, "p=0:"}, {true, false, false, false, "p=1:"},
                          {false, true, false, false, "p=2:"},  {false, false, true, false, "p=4:"},
                          {false, false, false, true, "p=8:"},  {true, true, true, true, "p=15:"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        ZotProductInfo info;
        info.m_bReserved0 = c.r0;
        info.m_bPortable = c.portable;
        info.m_bNewUser = c.newUser;
        info.m_bReserved3 = c.r3;
        ZotFillArgsFromProductInfo(info, args);
        // A fresh ZotProductInfo has an empty affiliate id and zero days installed, so the fourth
        // row must contain "&p=8::0&".
        EXPECT_NE(U8(args).find(std::string("&") + c.p + ":0&"), std::string::npos) << U8(args);
    }
}

TEST(ZotAutoUpdateQuery, GarbledAddress)
{
    struct Case
    {
        const char16_t* args;
        const char* url;
    };
    // Each character becomes two letters, so three characters give six. Empty arguments still get
    // the "?aaa=" part.
    const Case cases[] = {
        {u"abc", "https://u.example/v.txt?aaa=OJNJMJ"},
        {u"", "https://u.example/v.txt?aaa="},
        // Units above 255 keep only their low byte: U+0161 reads as "a".
        {u"\u0161\u00ff\u0100", "https://u.example/v.txt?aaa=OJAAPP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        CStringW url;
        ZotGarbleUrlArgs(u"https://u.example/v.txt", c.args, url);
        EXPECT_EQ(U8(url), c.url);
    }
}

TEST(ZotAutoUpdateParse, VersionLines)
{
    const std::string u = "https://updates.example.com/k.dmg";
    // Builds one version line: tag, product, lower bound, upper bound, new version, date, a
    // number, insist level and address, separated by blanks.
    auto line = [&u](const std::string& range, int insist, const std::string& newVer = "2-1-4") {
        return "ver12n qvmac64 " + range + " " + newVer + " 2014-05-01 7 " + std::to_string(insist) + " " + u;
    };
    struct Case
    {
        const char* name;
        std::string body;
        bool anyLevel;
        bool ok;
        bool update;
        int newRev;
        int insist;
    };
    // The installed 2-1-1 must be at or above the lower bound and below the upper one, so 2-0-0 to
    // 2-1-5 fits and 2-1-1 to 2-1-1 does not. A newRev of 4 beside no update means the line was
    // read but did not apply, while -1 means no line got that far. In the row with 258, a part cut
    // down to one byte would become 2 and the range would wrongly include 2-1-1.
    const Case cases[] = {
        {"in range, insist 1", line("2-0-0 2-1-5", 1), false, true, true, 4, 1},
        {"upper bound exclusive", line("2-1-1 2-1-1", 1), true, true, false, 4, -1},
        {"below lower bound", line("2-1-2 3-0-0", 1), true, true, false, 4, -1},
        {"insist 0 without any level", line("2-0-0 2-1-5", 0), false, true, false, 4, -1},
        {"insist 0 with any level", line("2-0-0 2-1-5", 0), true, true, true, 4, 0},
        {"negative insist counts as 0", line("2-0-0 2-1-5", -3), true, true, true, 4, 0},
        {"tag in capitals", "VER12N qvmac64 2-0-0 2-1-5 2-1-4 d 7 1 " + u, true, true, false, -1, -1},
        {"other product", "ver12n qvmac 2-0-0 2-1-5 2-1-4 d 7 1 " + u, true, true, false, 4, -1},
        {"13 fields skipped, later line matches",
         "ver12n qvmac64 2-0-0 2-1-5 2-1-9 d 7 1\r\n" + line("2-0-0 2-1-5", 1, "2-1-6"), false, true, true, 6, 1},
        {"first of two matching lines", line("2-0-0 2-1-5", 1, "2-1-7") + "\n" + line("2-0-0 3-0-0", 2, "2-1-8"), false,
         true, true, 7, 1},
        {"comments and blanks around", "# list\r\n\r\n   " + line("1-0-0 9-0-0", 1) + "  \t\n", false, true, true, 4,
         1},
        {"parts above 255 never match", line("258-1-0 3-0-0", 1), true, true, false, 4, -1},
        {"number too large skips the line", line("2-0-0 2-1-99999999999", 1), true, true, false, -1, -1},
        {"empty lines", "\r\n\r\n\n", true, false, false, -1, -1},
        {"html page", "<html><body>Not here</body></html>", true, false, false, -1, -1},
        {"empty body", "", true, false, false, -1, -1},
        {"a NUL ends the body", std::string("# x\n", 4) + '\0' + line("2-0-0 2-1-5", 1), true, false, false, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAutoUpdate update;
        update.m_sProductNameA = "qvmac64";
        update.m_sCheckVersionUrl = u"https://updates.example.com/version.txt";
        update.m_prod_info = SampleInfo();
        update.m_sDownloadUrlA = "https://www.example.com/download";
        // The starting values are ones the parser has to change or leave visibly alone: -1 marks a
        // number nobody set, and m_bDoUpdate starts true to show that it is cleared when nothing
        // applies.
        update.m_nInsistLevel = -1;
        update.m_nNewVerRev = -1;
        update.m_bDoUpdate = true;
        CStringW errText;
        CStringA body;
        // The length is passed so that the row with a NUL reaches the parser whole; a plain C
        // string would already have been cut there.
        body.SetString(c.body.data(), int(c.body.size()));
        EXPECT_EQ(update.ParseVersionFile(body, c.anyLevel, errText), c.ok) << U8(errText);
        EXPECT_EQ(update.m_bDoUpdate, c.update);
        EXPECT_EQ(update.m_nNewVerRev, c.newRev);
        EXPECT_EQ(update.m_nInsistLevel, c.insist);
        // The failure text quotes m_sDownloadUrlA as it stood before parsing, not the address the
        // version file came from.
        if (!c.ok) {
            EXPECT_EQ(U8(errText), "AutoUpdate URL file did not parse: "
                                   "https://www.example.com/download");
        } else if (c.newRev >= 0) {
            // The date and address are taken over from a line that was read, even when its product
            // or range does not apply.
            EXPECT_FALSE(update.m_sReleaseDateA.IsEmpty());
            EXPECT_EQ(std::string(update.m_sDownloadUrlA.GetString()), u);
        }
    }
}

TEST(ZotAutoUpdateParse, DownloadAddressMustBeHttpsOnTheUpdateHost)
{
    struct Case
    {
        const char* url;
        const char* downloadHost;
        bool allowed;
    };
    // With no download host set, the host of the version file is the one allowed, compared without
    // regard to case and with 443 as the implied port. Another port has to be named in the
    // download host. User information is refused even before the right host, and in the row with
    // "@evil.test" the text before the "@" only looks like the host.
    const Case cases[] = {
        {"https://updates.example.com/k.dmg", "", true},
        {"https://UPDATES.example.com/k.dmg", "", true},
        {"https://updates.example.com:443/k.dmg", "", true},
        {"https://cdn.example.net/k.dmg", "cdn.example.net", true},
        {"https://cdn.example.net:8443/k.dmg", "cdn.example.net:8443", true},
        {"http://updates.example.com/k.dmg", "", false},
        {"ftp://updates.example.com/k.dmg", "", false},
        {"https://updates.example.com.evil.test/k.dmg", "", false},
        {"https://evil.test/k.dmg", "", false},
        {"https://updates.example.com:8443/k.dmg", "", false},
        {"https://updates.example.com@evil.test/k.dmg", "", false},
        {"https://me:pw@updates.example.com/k.dmg", "", false},
        {"u", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        CAutoUpdate update;
        update.m_sProductNameA = "qvmac64";
        update.m_sCheckVersionUrl = u"https://updates.example.com/version.txt";
        update.m_sDownloadHostA = c.downloadHost;
        update.m_prod_info = SampleInfo();
        CStringW errText;
        // The range 2-0-0 to 3-0-0 includes the installed 2-1-1, so the address alone decides the
        // outcome.
        const std::string body = std::string("ver12n qvmac64 2-0-0 3-0-0 2-2-0 d 1 1 ") + c.url;
        EXPECT_EQ(update.ParseVersionFile(CStringA(body.c_str()), true, errText), c.allowed) << U8(errText);
        // A refused address must both fail the parse and leave no update pending.
        EXPECT_EQ(update.m_bDoUpdate, c.allowed);
        if (!c.allowed) {
            EXPECT_EQ(U8(errText).rfind("AutoUpdate download address refused: ", 0), 0u) << U8(errText);
        }
    }
}

// ---- against the https server
// --------------------------------------------------------------

class ZotAutoUpdatePeer : public testing::Test
{
protected:
    // Keys and server are made once and shared by the tests of this fixture. If the keys fail,
    // s_server stays null and SetUp then fails each test with a message.
    static void SetUpTestSuite()
    {
        s_pki = new kvupdate::TestPki();
        if (!s_pki->Ok())
            return;
        ZotTermErr err;
        CStringW text;
        // The test CA has to be known before the first https request, and that includes the ones
        // Log makes.
        OpenSSL_AddTestRootCertificates(W(s_pki->Path("ca.pem")), err, text);
        s_server = new kvupdate::UpdateServer(*s_pki, s_pki->Path(""));
    }
    static void TearDownTestSuite()
    {
        // The server was built from the keys object, so it goes first.
        delete s_server;
        s_server = nullptr;
        delete s_pki;
        s_pki = nullptr;
    }
    void SetUp() override
    {
        KV_REQUIRE_PEER(python, "python3");
        KV_REQUIRE_PEER(openssl, "openssl");
        ASSERT_TRUE(s_pki->Ok()) << "the test keys could not be made";
        ASSERT_NE(s_server, nullptr);
        ASSERT_NE(s_server->Port(), 0) << "the update server did not start";
        // mkdtemp writes the final name over the X characters, so it needs a writable array and
        // not a string literal.
        char pattern[] = "/tmp/kv-update-dl-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // m_dir is still empty when SetUp stopped early, and then there is nothing to remove. The
        // error_code form keeps a failed removal from throwing.
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ignored);
    }
    // Fetches the server's request log over https. The tests compare its size before and after a
    // call, which works only as long as fetching the log does not make it longer.
    static std::string Log()
    {
        ZotHttpConnectoid record;
        record.m_sUrl = W(s_server->Url("/_log"));
        ZotHttpTxn txn;
        txn.m_sMethodA = "GET";
        ZotTermErr err;
        CStringW text;
        DoZotHttpTxnAndClose(txn, record, nullptr, err, text);
        return txn.m_sRecvBodyA.GetString();
    }
    // Prepares a check of the given server path for the sample installation; tests that need
    // another server replace the address afterwards.
    CAutoUpdate Checker(const std::string& path) const
    {
        CAutoUpdate update;
        update.m_sProductNameA = "qvmac64";
        update.m_sCheckVersionUrl = W(s_server->Url(path));
        update.m_prod_info = SampleInfo();
        return update;
    }
    CStringW Local(const std::string& name) const { return W(m_dir + "/" + name); }
    // The image and signature are passed on as paths, but the key is passed as the content of its
    // file, looked up among the test keys.
    bool Verify(const std::string& image, const std::string& sig, const std::string& keyFile, ZotTermErr& err,
                CStringW& text) const
    {
        return ZotVerifyUpdateImage(W(image), W(sig), CStringA(s_pki->Read(keyFile).c_str()), err, text);
    }

    static kvupdate::TestPki* s_pki;
    static kvupdate::UpdateServer* s_server;
    std::string m_dir;
};
kvupdate::TestPki* ZotAutoUpdatePeer::s_pki = nullptr;
kvupdate::UpdateServer* ZotAutoUpdatePeer::s_server = nullptr;

TEST_F(ZotAutoUpdatePeer, CheckSendsTheGarbledQueryAndReadsTheVersionFile)
{
    // The server was given the keys directory to serve, so a file written there can be fetched at
    // once.
    WriteAll(s_pki->Path("version.txt"),
             "# versions\r\nver12n qvmac64 2-0-0 2-1-5 2-1-4 2014-05-01 7 1 " + s_server->Url("/image.dmg") + "\r\n");
    SysInfoScope scope;
    // Fixes the globals for the whole test: the query is built once by the check and again below,
    // and both must read the same values.
    scope.Set(12, 0, 0, 0, u"en-english.qvi", u"kelvanor");
    CAutoUpdate update = Checker("/version.txt");
    CStringW errText;
    ASSERT_TRUE(update.GetVersionFromSite(true, errText)) << U8(errText);
    EXPECT_TRUE(update.m_bDoUpdate);
    // Packs the three parts into one number: 2 * 10000 + 1 * 100 + 4 = 20104.
    EXPECT_EQ(update.m_nNewVerMajor * 10000 + update.m_nNewVerMinor * 100 + update.m_nNewVerRev, 20104);
    EXPECT_EQ(std::string(update.m_sReleaseDateA.GetString()), "2014-05-01");
    EXPECT_EQ(std::string(update.m_sDownloadUrlA.GetString()), s_server->Url("/image.dmg"));

    CStringW args, url;
    // Rebuilds the expected request from the same product data. A bare path replaces the full
    // address because the log line is matched from the path on, and the added newline makes sure
    // nothing follows the query.
    ZotFillArgsFromProductInfo(update.m_prod_info, args);
    ZotGarbleUrlArgs(u"/version.txt", args, url);
    const std::string log = Log();
    EXPECT_NE(log.find(U8(url) + "\n"), std::string::npos) << log;
    // Nothing of the user's details travels readable.
    EXPECT_EQ(log.find("jo@example.com"), std::string::npos);
}

TEST_F(ZotAutoUpdatePeer, CheckFailures)
{
    WriteAll(s_pki->Path("page.html"), "<html><body>maintenance</body></html>");
    struct Case
    {
        std::string url;
        const char* textStart;
        bool reachesServer;
    };
    // The http and ftp addresses are turned down without contacting the server. The redirect does
    // reach it but is not followed, so status 302 is itself the failure. The html page arrives
    // correctly and fails only in the parser.
    const Case cases[] = {
        {"http://" + s_server->Host() + "/version.txt",
         "GetVersion failed: refused: the version file address is not https", false},
        {"ftp://" + s_server->Host() + "/version.txt", "GetVersion failed: refused", false},
        {s_server->Url("/redirect"), "GetVersion failed: HTTP status 302", true},
        {s_server->Url("/missing.txt"), "GetVersion failed: ", true},
        {s_server->Url("/page.html"), "AutoUpdate URL file did not parse: https://www.example.com/download", true},
        {"https://127.0.0.1:1/version.txt", "GetVersion failed: ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Read before the check, so any growth afterwards comes from the check's own request.
        const size_t before = Log().size();
        CAutoUpdate update;
        update.m_sProductNameA = "qvmac64";
        update.m_sCheckVersionUrl = W(c.url);
        update.m_prod_info = SampleInfo();
        update.m_sDownloadUrlA = "https://www.example.com/download";
        // Starts true so that the test shows a failed check clearing it, instead of an earlier
        // result staying in force.
        update.m_bDoUpdate = true;
        CStringW errText;
        EXPECT_FALSE(update.GetVersionFromSite(true, errText));
        EXPECT_FALSE(update.m_bDoUpdate);
        EXPECT_EQ(U8(errText).rfind(c.textStart, 0), 0u) << U8(errText);
        EXPECT_EQ(Log().size() > before, c.reachesServer);
    }
}

TEST(ZotAutoUpdateCheck, EmptyAddressOrProductIsReportedThenFails)
{
    struct Case
    {
        const char16_t* url;
        const char* product;
    };
    const Case cases[] = {{u"", "qvmac64"}, {u"https://127.0.0.1:1/v.txt", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        // Has to exist before the call, so that the assertion is recorded and the function goes on
        // to return its ordinary failure.
        kvtest::AssertCapture asserts;
        CAutoUpdate update;
        update.m_sCheckVersionUrl = c.url;
        update.m_sProductNameA = c.product;
        CStringW errText;
        EXPECT_FALSE(update.GetVersionFromSite(true, errText));
        EXPECT_EQ(U8(errText).rfind("GetVersion failed: ", 0), 0u) << U8(errText);
        // The assertion is matched by its source text, so rewording the condition in the checker
        // means changing this string too.
        EXPECT_TRUE(asserts.Mentions(u"!m_sCheckVersionUrl.IsEmpty() && !m_sProductNameA.IsEmpty()"));
    }
}

TEST_F(ZotAutoUpdatePeer, SignedImageDownloadsAndVerifies)
{
    const CStringW dest = Local("new.dmg");
    ZotTermErr err;
    CStringW text;
    // One call fetches two files: the image, and its signature from the same address with ".sig"
    // added, stored beside the image under the same ending. The host argument, which includes the
    // port, limits where the image may come from.
    ASSERT_TRUE(ZotDownloadUpdateImage(W(s_server->Url("/image.dmg")), CStringA(s_server->Host().c_str()), dest,
                                       nullptr, err, text))
        << U8(text);
    EXPECT_EQ(ReadAll(m_dir + "/new.dmg"), s_pki->Read("image.dmg"));
    EXPECT_EQ(ReadAll(m_dir + "/new.dmg.sig"), s_pki->Read("image.dmg.sig"));
    EXPECT_TRUE(Verify(m_dir + "/new.dmg", m_dir + "/new.dmg.sig", "sign.pub", err, text)) << U8(text);

    // Refused before anything could use the image.
    std::string tampered = s_pki->Read("image.dmg");
    // Flips a single bit in the middle, leaving the size unchanged, so only a check over the
    // content can notice it.
    tampered[tampered.size() / 2] ^= 1;
    WriteAll(m_dir + "/tampered.dmg", tampered);
    WriteAll(m_dir + "/longer.dmg", s_pki->Read("image.dmg") + "x");
    struct Case
    {
        const char* name;
        std::string image, sig, key;
        const char* text;
    };
    const std::string img = s_pki->Path("image.dmg");
    // The rows separate three kinds of refusal: a signature that does not match, a signature file
    // that cannot be opened, and a key that is unsuitable before any comparison. /dev/null opens
    // and is empty, so it counts as an invalid signature, unlike the file that does not exist. The
    // pkcs1 row uses the right key and image, so the padding alone must be enough to refuse it.
    const Case cases[] = {
        {"tampered image", m_dir + "/tampered.dmg", s_pki->Path("image.dmg.sig"), "sign.pub",
         "update image signature is not valid"},
        {"appended byte", m_dir + "/longer.dmg", s_pki->Path("image.dmg.sig"), "sign.pub",
         "update image signature is not valid"},
        {"wrong key", img, s_pki->Path("image.dmg.sig"), "other.pub", "update image signature is not valid"},
        {"pkcs1 padding", img, s_pki->Path("pkcs1.sig"), "sign.pub", "update image signature is not valid"},
        {"empty signature", img, "/dev/null", "sign.pub", "update image signature is not valid"},
        {"no signature file", img, m_dir + "/none.sig", "sign.pub", "update image signature: cannot open"},
        {"EC key", img, s_pki->Path("image.dmg.sig"), "ec.pub", "update signing key is not an RSA public key"},
        {"short key", img, s_pki->Path("short.sig"), "short.pub", "update signing key is too short"},
        {"no key", img, s_pki->Path("image.dmg.sig"), "none.pub", "update signing key is not an RSA public key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so the kind tested at the end was set by this call and is not left
        // over from the row before.
        err = ZotErrNone;
        EXPECT_FALSE(Verify(c.image, c.sig, c.key, err, text));
        EXPECT_EQ(U8(text).rfind(c.text, 0), 0u) << U8(text);
        EXPECT_NE(err.m_kind, ZotErrNone);
    }
}

TEST_F(ZotAutoUpdatePeer, UntrustedServerCertificateIsRefused)
{
    WriteAll(s_pki->Path("version.txt"), "ver12n qvmac64 2-0-0 2-1-5 2-1-4 d 7 1 " + s_server->Url("/image.dmg"));
    // This second server offers the same files as the good one and differs only in its
    // certificate, so a refusal cannot come from the content.
    kvupdate::UpdateServer rogue(*s_pki, s_pki->Path(""), "rogue.pem");
    ASSERT_NE(rogue.Port(), 0);
    CAutoUpdate update = Checker("/version.txt");
    // Checker fills in the good server's address, which is replaced here.
    update.m_sCheckVersionUrl = W(rogue.Url("/version.txt"));
    CStringW errText;
    EXPECT_FALSE(update.GetVersionFromSite(true, errText));
    EXPECT_EQ(U8(errText).rfind("GetVersion failed: ", 0), 0u) << U8(errText);
    EXPECT_FALSE(update.m_bDoUpdate);

    ZotTermErr err;
    // The host argument is the rogue server's own, so the host comparison passes and the
    // certificate is what stops the download.
    EXPECT_FALSE(ZotDownloadUpdateImage(W(rogue.Url("/image.dmg")), CStringA(rogue.Host().c_str()), Local("r.dmg"),
                                        nullptr, err, errText));
    EXPECT_EQ(err.m_kind, ZotErrAuth) << U8(errText);
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/r.dmg"));
}

TEST_F(ZotAutoUpdatePeer, DownloadsRefusedOrFailedLeaveNothing)
{
    // There is no matching .sig file, so the image itself downloads and the signature request then
    // fails.
    WriteAll(s_pki->Path("unsigned.dmg"), "no signature beside me");
    const std::string host = s_server->Host();
    struct Case
    {
        std::string url;
        ZotErrType kind;
        bool reachesServer;
    };
    // The first four are refused before any contact: no https, another name for the same machine,
    // another port, and user information in the address. The rest reach the server, where the
    // redirect is not followed and a missing image or signature counts as not found.
    const Case cases[] = {
        {"http://" + host + "/image.dmg", ZotErrAuth, false},
        {"https://localhost:" + std::to_string(s_server->Port()) + "/image.dmg", ZotErrAuth, false},
        {"https://127.0.0.1:1/image.dmg", ZotErrAuth, false},
        {"https://user@" + host + "/image.dmg", ZotErrAuth, false},
        {s_server->Url("/redirect"), ZotErrProtocol, true},
        {s_server->Url("/missing.dmg"), ZotErrNotFound, true},
        {s_server->Url("/unsigned.dmg"), ZotErrNotFound, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Written again for each row, because the unsigned case deletes it.
        WriteAll(m_dir + "/old.dmg", "previous download");
        const size_t before = Log().size();
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(ZotDownloadUpdateImage(W(c.url), CStringA(host.c_str()), Local("old.dmg"), nullptr, err, text));
        EXPECT_EQ(err.m_kind, c.kind) << U8(text);
        // Shows whether the refusal came before or after the network was used.
        EXPECT_EQ(Log().size() > before, c.reachesServer);
        EXPECT_FALSE(std::filesystem::exists(m_dir + "/old.dmg.sig"));
        // A failed image download leaves the earlier file; a failed signature
        // download removes the image it came with.
        const bool imageFetched = c.url == s_server->Url("/unsigned.dmg");
        EXPECT_EQ(std::filesystem::exists(m_dir + "/old.dmg"), !imageFetched);
        // A directory iterator equals the default one only when the directory is empty. After the
        // unsigned image nothing may remain, not even a partial file; in the other rows the
        // earlier download is still there.
        EXPECT_EQ(std::filesystem::directory_iterator(m_dir) == std::filesystem::directory_iterator(), imageFetched);
    }
}
