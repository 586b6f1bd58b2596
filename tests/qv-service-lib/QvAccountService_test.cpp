// The account service calls against a scripted HTTPS service on 127.0.0.1
// (account_service.py beside this file, with a test CA of its own made by
// openssl), its location set through the administrator's policy file: the
// request bodies as python3's json and urllib.parse read them, the replies of
// both creation interfaces, file retrieval on every path, the one-time-code
// refusal, an untrusted certificate, a plain "http://" location and the
// system-HTTP-library option. The status texts and the error objects are
// tables without a server.

#include "QvAccountService.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AccountService_fixture.h"
#include "zot-hash.h"
#include "QvStringTable.h"
#include "zot-localize.h"
#include "zot-process.h"
#include "zot-sysinfo.h"

namespace {

using namespace kvaccount;

// ---- account creation --------------------------------------------------------------------

TEST_F(AccountServiceTest, JsonCreationSendsTheDigestInAsciiLinesWithTheDeviceHeaders)
{
    const std::string python = AccountService::Python();
    ASSERT_FALSE(python.empty()) << "python3 is needed (scripts/setup installs it)";
    m_service.Reply("POST /qv-api?createaccount", "{\"response\": {\"status\": \"ok\"}}");
    CQvoAccountCreationInfo full;
    full.m_sLogin = u"joe";
    full.m_sPassword = W("pässwörd \"/\\ ☃");
    full.m_sName = W("Zoë Ünal-Ørsted ") + CStringW(u'x', 90) + W(" <b>&amp;</b>");
    full.m_sEmail = CStringW(u'e', 120) + u"@example.org";
    CQvoAccountCreationInfo bare;
    bare.m_sPassword = u"pw";
    bare.m_sEmail = u"a@b.c";

    for (const auto* info : {&full, &bare}) {
        CQvoAccountCreationStatus status;
        CQvErrorInfo error;
        ASSERT_TRUE(Create(*info, true, status, error)) << U8(error.m_sMessage);
        EXPECT_TRUE(status.m_bOk);
        EXPECT_EQ(U8(status.ToString()), "");
    }
    const std::vector<Request> requests = m_service.Requests();
    ASSERT_EQ(requests.size(), 2u);

    // python3 reads each body: the members in order, the password's MD5 digest
    // (never the password), every byte ASCII, each line break placed after
    // the first comma past 127 bytes of its line.
    const std::string check =
        "import sys, json, hashlib\n"
        "parts = sys.stdin.buffer.read().split(b'\\0')\n"
        "body, password = parts[0], parts[1].decode('utf-8')\n"
        "print('ascii', all(b < 128 for b in body))\n"
        "doc = json.loads(body)\n"
        "print('keys', ','.join(doc.keys()))\n"
        "print('digest', doc['password'] == hashlib.md5(password.encode('utf-8')).hexdigest())\n"
        "print('clear', password.encode('utf-8') in body or password in body.decode('ascii', 'replace'))\n"
        "for k in ('login', 'name', 'email'):\n"
        "    if k in doc: print(k, doc[k].encode('utf-8').hex())\n"
        "lines = body.split(b'\\n')\n"
        "ok = all(l.endswith(b',') and len(l) > 127 for l in lines[:-1])\n"
        "for l in lines[:-1]:\n"
        "    last = l[:-1].rsplit(b',\"', 1)[0]\n"
        "    ok = ok and len(last) + 1 <= 127\n"
        "print('breaks', ok, len(lines))\n";
    struct Expect
    {
        const CQvoAccountCreationInfo* info;
        const char* keys;
        const char* breaks;
    };
    const Expect expects[] = {{&full, "login,password,name,email", "True 2"}, {&bare, "password,email", "True 1"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Request& r = requests[i];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/qv-api?createaccount");
        EXPECT_EQ(r.headers.at("content-type"), "application/json");
        EXPECT_EQ(r.headers.at("accept"), "*/*");
        EXPECT_EQ(r.headers.at("user-agent").rfind("Kelvanor/2.1.1.1 (", 0), 0u) << r.headers.at("user-agent");
        EXPECT_EQ(r.headers.at("x-zot-auth-deviceid"), QvGetQVODeviceId().GetString());
        EXPECT_EQ(r.headers.at("x-zot-auth-alt-memorize"), "1");
        const std::string descr = r.headers.at("x-zot-auth-devicedescr");
        EXPECT_EQ(descr.find_first_of("+/="), std::string::npos) << descr;
        std::string out;
        ASSERT_EQ(kvtest::RunPeer({python, "-c",
                                   "import sys, base64; s = sys.stdin.read(); "
                                   "sys.stdout.write(base64.urlsafe_b64decode(s + '=' * (-len(s) % 4)).decode())"},
                                  descr, out),
                  0);
        EXPECT_EQ(out, U8(QvGetQVODeviceDescr()));

        std::string input = r.body;
        input += '\0';
        input += QvUnicodeToUtf8(expects[i].info->m_sPassword).GetString();
        ASSERT_EQ(kvtest::RunPeer({python, "-c", check}, input, out), 0) << r.body;
        EXPECT_NE(out.find("ascii True\n"), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("keys ") + expects[i].keys + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("digest True\n"), std::string::npos) << out;
        EXPECT_NE(out.find("clear False\n"), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("breaks ") + expects[i].breaks + "\n"), std::string::npos) << out;
        for (const auto& [key, value] : {std::pair<const char*, const CStringW*>{"login", &expects[i].info->m_sLogin},
                                         {"name", &expects[i].info->m_sName},
                                         {"email", &expects[i].info->m_sEmail}}) {
            if (value->IsEmpty())
                continue;
            const CStringA utf8 = QvUnicodeToUtf8(*value);
            CStringA hex;
            for (int k = 0; k < utf8.GetLength(); ++k)
                hex.AppendFormat("%02x", static_cast<unsigned char>(utf8[k]));
            EXPECT_NE(out.find(std::string(key) + " " + hex.GetString() + "\n"), std::string::npos) << key;
        }
    }
}

TEST_F(AccountServiceTest, FormCreationBodyReadsBackThroughUrllib)
{
    const std::string python = AccountService::Python();
    ASSERT_FALSE(python.empty()) << "python3 is needed (scripts/setup installs it)";
    m_service.Reply("POST /signup_direct?lang=en", "OK, welcome");
    CQvoAccountCreationInfo info;
    info.m_sLogin = u"a&b=c+d";
    info.m_sPassword = W("p@ss w+rd%/?#;é");
    info.m_sName = W("Zoë \"Z\" Ünal");
    info.m_sEmail = u"z@x.org";
    CQvoAccountCreationStatus status;
    CQvErrorInfo error;
    ASSERT_TRUE(Create(info, false, status, error)) << U8(error.m_sMessage);
    EXPECT_TRUE(status.m_bOk);

    const std::vector<Request> requests = m_service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/signup_direct?lang=en");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].headers.count("x-zot-auth-deviceid"), 0u);
    std::string out;
    ASSERT_EQ(kvtest::RunPeer({python, "-c",
                               "import sys, urllib.parse\n"
                               "q = urllib.parse.parse_qsl(sys.stdin.read(), keep_blank_values=True, "
                               "strict_parsing=True, encoding='utf-8', errors='strict')\n"
                               "for k, v in q: print(k + '\\t' + v)\n"},
                              requests[0].body, out),
              0)
        << requests[0].body;
    EXPECT_EQ(out, std::string("username\ta&b=c+d\npassword\t") + QvUnicodeToUtf8(info.m_sPassword).GetString() +
                       "\nname\t" + QvUnicodeToUtf8(info.m_sName).GetString() + "\nemail\tz@x.org\n");
}

TEST_F(AccountServiceTest, FormRepliesAndTheirCodes)
{
    const std::string wrong = "Wrong reply from Kelvanor Omnia Server";
    struct Case
    {
        const char* body;
        bool ok;
        size_t fields;
        std::string text;
    };
    const Case cases[] = {
        {"OK", true, 0, ""},
        {"OK and more", true, 0, ""},
        {"ok 304\n", false, 1, "You did not complete the required field \"User ID\" which is required for signup."},
        {"ERR 304,312\n", false, 1,
         "You did not complete the required field \"Your Name\" which is required for signup."},
        {"ERR 306\n", false, 1,
         "You did not complete the required field \"Account Password\" which is required for signup."},
        {"ERR 302\nmore", false, 1, "User ID is already taken. Please choose a different User ID."},
        {"ERR 307\n", false, 1,
         "User ID should be an alphanumeric string, i.e. with no spaces, and no special characters."},
        {"ERR 310\n", false, 1, "A value of \"Account Password\" field must be at least 6 characters long."},
        {"ERR  311\n", false, 1, "A value of \"User ID\" field must be at least 6 characters long."},
        {"ERR 309,313\n", false, 0,
         "You did not complete the required fields \"Confirm Password\" which are required for signup.\n"
         "You have entered an invalid email, please enter your valid email address."},
        {"ERR 403, 501\n", false, 0, "Access Denied\nUnexpected Server Error"},
        {"ERR 309,999\n", false, 0, wrong},
        {"ERR 304", false, 0, wrong},
        {"ERR\n304 5", false, 0, wrong},
        {"ERR \n", false, 0, wrong},
        {"", false, 0, wrong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        m_service.Reply("POST /signup_direct?lang=en", c.body);
        CQvoAccountCreationInfo info;
        info.m_sLogin = u"joe";
        CQvoAccountCreationStatus status;
        CQvErrorInfo error;
        ASSERT_TRUE(Create(info, false, status, error)) << U8(error.m_sMessage);
        EXPECT_EQ(status.m_bOk, c.ok);
        EXPECT_EQ(status.m_fields.size(), c.fields);
        EXPECT_EQ(U8(status.ToString()), c.text);
    }
}

TEST_F(AccountServiceTest, JsonRepliesAndTheirFields)
{
    const std::string wrong = "Wrong reply from Kelvanor Omnia Server";
    struct Case
    {
        const char* body;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        {R"({"response": {"status": "ok"}})", true, ""},
        {R"({"response": {"status": "OK", "description": "Welcome"}})", false, "Welcome"},
        {R"({"response": {"status": "error", "zotError": "AuthRejected"}})", false, "AuthRejected"},
        {R"({"response": {"status": "error"}})", false, wrong},
        {R"({"other": 1})", false, wrong},
        {R"({"response": {"status": "error", "description": "ignored", "fields": [
            {"name": "login"},
            {"name": "email", "value": "a@b.c", "exists": true},
            {"name": "age", "value": "3", "type": "number", "min": 4},
            {"name": "phone", "value": "ab", "at": 5},
            {"name": "city", "value": "a-b", "at": 1},
            {"name": "pin", "value": "12", "type": "string", "length": 4},
            {"name": "name", "value": "x", "type": "string", "max": 3},
            {"name": "count", "value": "9", "type": "number", "max": 8},
            {"name": "password", "value": "x", "type": "string", "min": 6},
            {"name": "login", "value": "x y", "at": 1},
            {"name": "login", "value": "joe", "exists": true},
            {"name": "zip", "value": "x"},
            "not an object"]}})",
         false,
         "You did not complete the required field \"User ID\" which is required for signup.\n"
         "The value \"a@b.c\" of \"Email\" is already in use. Please enter other value.\n"
         "A value of \"age\" field can not be less than 4.\n"
         "\"Phone\" contains invalid char ''. Please enter valid value.\n"
         "\"city\" contains invalid char '-'. Please enter valid value.\n"
         "A value of \"pin\" field must be 4 characters long\n"
         "A value of \"Your Name\" field is too long\n"
         "A value of \"count\" field can not be more than 8.\n"
         "A value of \"Account Password\" field must be at least 6 characters long.\n"
         "User ID should be an alphanumeric string, i.e. with no spaces, and no special characters.\n"
         "User ID is already taken. Please choose a different User ID.\n"
         "A value of \"zip\" field is invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        m_service.Reply("POST /qv-api?createaccount", c.body);
        CQvoAccountCreationInfo info;
        CQvoAccountCreationStatus status;
        CQvErrorInfo error;
        ASSERT_TRUE(Create(info, true, status, error)) << U8(error.m_sMessage);
        EXPECT_EQ(status.m_bOk, c.ok);
        EXPECT_EQ(U8(status.ToString()), c.text);
    }

    // A reply that is no JSON is a failed call, not a refused account.
    m_service.Reply("POST /qv-api?createaccount", "<html>busy</html>");
    CQvoAccountCreationInfo info;
    CQvoAccountCreationStatus status;
    CQvErrorInfo error;
    EXPECT_FALSE(Create(info, true, status, error));
    EXPECT_EQ(error.m_errType, ZotErrProtocol);
    EXPECT_EQ(U8(error.m_sMessage).rfind(wrong + "\n", 0), 0u) << U8(error.m_sMessage);
    EXPECT_GT(error.m_sMessage.GetLength(), int(wrong.size()) + 1);

    // A refusal of the service's HTTP layer comes back as the client's error.
    m_service.Reply("POST /qv-api?createaccount", "down", 503);
    EXPECT_FALSE(Create(info, true, status, error));
    EXPECT_NE(U8(error.m_sMessage).find("status code 503"), std::string::npos) << U8(error.m_sMessage);
}

// ---- file retrieval ---------------------------------------------------------------------------

TEST_F(AccountServiceTest, GetfileThroughTheJsonInterface)
{
    std::string content = "qvuseinf";
    for (int i = 0; i < 300; ++i)
        content += char(i);
    m_service.Script(R"({"accounts": {"joe": "pä ss", "a/b c": "pw"}})");
    m_service.PutFile("joe", "mru.qvo", content);

    ZOT::CZotArray<uint8_t> bytes;
    CQvErrorInfo error;
    ASSERT_TRUE(GetFile(u"/mru.qvo", true, u"joe", W("pä ss"), bytes, error)) << U8(error.m_sMessage);
    EXPECT_EQ(Bytes(bytes), content);

    // The service's error object: its code, description and kind.
    EXPECT_FALSE(GetFile(u"/none.qvo", true, u"joe", W("pä ss"), bytes, error));
    EXPECT_EQ(error.m_errType, ZotErrNotFound);
    EXPECT_EQ(error.m_nReserved, 4);
    EXPECT_EQ(U8(error.m_sMessage), "no such file");
    EXPECT_EQ(bytes.GetCount(), 0u);

    // A wrong password is refused by the service.
    EXPECT_FALSE(GetFile(u"/mru.qvo", true, u"joe", u"wrong", bytes, error));
    EXPECT_NE(error.m_errType, ZotErrNone);

    // The login is one path segment of the address.
    EXPECT_FALSE(GetFile(u"/mru.qvo", true, u"a/b c", u"pw", bytes, error));
    EXPECT_EQ(error.m_errType, ZotErrNotFound);

    const std::vector<Request> requests = m_service.Requests();
    ASSERT_GE(requests.size(), 4u);
    const Request& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/qv-api/joe");
    EXPECT_EQ(r.body, R"({"request":{"function":"getfile","path":"\/mru.qvo"}})");
    EXPECT_EQ(r.headers.at("authorization"), std::string("ZotMD5 joe:") + XwMd5HashAsHexStr("p\xC3\xA4 ss").GetString());
    EXPECT_EQ(r.headers.at("x-zot-auth-deviceid"), QvGetQVODeviceId().GetString());
    EXPECT_FALSE(r.headers.at("x-zot-auth-devicedescr").empty());
    EXPECT_EQ(requests.back().path, "/qv-api/a%2Fb%20c");
}

TEST_F(AccountServiceTest, GetfileRepliesThatMakeNoSense)
{
    const std::string wrong = "Wrong reply from Kelvanor Omnia Server";
    struct Case
    {
        const char* body;
        ZotErrType kind;
        const char* text; // null: the wrong-reply text
    };
    const Case cases[] = {
        {R"({"no": "response"})", ZotErrProtocol, nullptr},
        {R"({"response": {"status": "error", "code": 11, "description": "x"}})", ZotErrProtocol, nullptr},
        {R"({"response": {"status": "error", "code": 2}})", ZotErrProtocol, nullptr},
        {R"({"response": {"status": "fail", "code": 3, "zotError": "authneedotp", "description": "code?"}})",
         ZotErrSecondFactor, "code?"},
        {R"({"response": {"status": "error", "zotError": "Weird", "description": "odd"}})", ZotErrProtocol, "odd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        m_service.Reply("POST /qv-api/joe", c.body);
        ZOT::CZotArray<uint8_t> bytes;
        CQvErrorInfo error;
        EXPECT_FALSE(GetFile(u"/mru.qvo", true, u"joe", u"s3cret", bytes, error));
        EXPECT_EQ(error.m_errType, c.kind);
        EXPECT_EQ(U8(error.m_sMessage), c.text ? c.text : wrong);
    }
    m_service.Reply("POST /qv-api/joe", "not json at all");
    ZOT::CZotArray<uint8_t> bytes;
    CQvErrorInfo error;
    EXPECT_FALSE(GetFile(u"/mru.qvo", true, u"joe", u"s3cret", bytes, error));
    EXPECT_NE(error.m_errType, ZotErrNone);
    EXPECT_FALSE(error.m_sMessage.IsEmpty());
}

TEST_F(AccountServiceTest, GetfileByDownloadAndByConfiguredAddress)
{
    m_service.Script(R"({"accounts": {"joe": "s3cret"}})");
    m_service.PutFile("joe", "mru.qvo", "remote copy");
    m_service.PutFile("joe", "other.bin", "other file");

    ZOT::CZotArray<uint8_t> bytes;
    CQvErrorInfo error;
    ASSERT_TRUE(GetFile(u"/mru.qvo", false, u"joe", u"s3cret", bytes, error)) << U8(error.m_sMessage);
    EXPECT_EQ(Bytes(bytes), "remote copy");
    EXPECT_FALSE(GetFile(u"/gone.qvo", false, u"joe", u"s3cret", bytes, error));
    EXPECT_EQ(error.m_errType, ZotErrNotFound);
    // A name that cannot stand in an address as it is goes out escaped.
    m_service.PutFile("joe", "sub/a bö#1.qvo", "escaped name");
    ASSERT_TRUE(GetFile(W("/sub/a bö#1.qvo"), false, u"joe", u"s3cret", bytes, error)) << U8(error.m_sMessage);
    EXPECT_EQ(Bytes(bytes), "escaped name");

    // A full https address is the file itself, whatever the path.
    const CStringW address = W("https://" + m_service.Host() + "/users/joe/other.bin");
    ASSERT_TRUE(GetFile(u"/mru.qvo", true, u"joe", u"s3cret", bytes, error, address)) << U8(error.m_sMessage);
    EXPECT_EQ(Bytes(bytes), "other file");

    const std::vector<Request> requests = m_service.Requests();
    std::vector<std::string> paths;
    for (const Request& r : requests)
        if (r.headers.count("authorization"))
            paths.push_back(r.method + " " + r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"GET /users/joe/mru.qvo", "GET /users/joe/gone.qvo",
                                               "GET /users/joe/sub/a%20b%C3%B6%231.qvo",
                                               "GET /users/joe/other.bin"}));

    // A "file://" address is read from the disk.
    WriteFile("local.qvo", std::string("local\0copy", 10));
    ASSERT_TRUE(GetFile(u"/mru.qvo", true, u"joe", u"s3cret", bytes, error, u"file://" + WPath("local.qvo")))
        << U8(error.m_sMessage);
    EXPECT_EQ(Bytes(bytes), std::string("local\0copy", 10));
    EXPECT_FALSE(GetFile(u"/mru.qvo", true, u"joe", u"s3cret", bytes, error, u"file://" + WPath("missing.qvo")));
    EXPECT_EQ(error.m_errType, ZotErrGeneral);
}

TEST_F(AccountServiceTest, PlainHttpLocationSendsNothing)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string address = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/users/joe/mru.qvo";

    ZOT::CZotArray<uint8_t> bytes;
    CQvErrorInfo error;
    EXPECT_FALSE(GetFile(u"/mru.qvo", true, u"joe", u"s3cret", bytes, error, W(address)));
    EXPECT_EQ(error.m_errType, ZotErrGeneral);
    EXPECT_NE(U8(error.m_sMessage).find(address), std::string::npos) << U8(error.m_sMessage);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 200), 0) << "the plain listener was connected to";
    close(fd);
}

TEST_F(AccountServiceTest, OneTimeCodeRequestIsReportedAsSecondFactor)
{
    m_service.Script(R"({"accounts": {"joe": "s3cret"}, "otp": {"joe": "123456"}})");
    m_service.PutFile("joe", "mru.qvo", "remote copy");
    for (bool useQvApi : {true, false}) {
        SCOPED_TRACE(useQvApi);
        ZOT::CZotArray<uint8_t> bytes;
        CQvErrorInfo error;
        EXPECT_FALSE(GetFile(u"/mru.qvo", useQvApi, u"joe", u"s3cret", bytes, error));
        EXPECT_EQ(error.m_errType, ZotErrSecondFactor) << U8(error.m_sMessage);
        EXPECT_NE(U8(error.m_sMessage).find("status code 401"), std::string::npos) << U8(error.m_sMessage);
    }
}

TEST_F(AccountServiceTest, UntrustedCertificateFailsEveryCall)
{
    AccountService stranger;
    ASSERT_TRUE(stranger.Start(Path("stranger")));
    stranger.Script(R"({"accounts": {"joe": "s3cret"}})");
    stranger.PutFile("joe", "mru.qvo", "remote copy");
    const CStringW host = W(stranger.Host());
    CQvoAccountCreationInfo info;
    info.m_sLogin = u"joe";
    info.m_sPassword = u"s3cret";
    for (bool useQvApi : {true, false}) {
        SCOPED_TRACE(useQvApi);
        CQvoAccountCreationStatus status;
        CQvErrorInfo error;
        EXPECT_FALSE(QvCreateQvoAccount(info, host, useQvApi, false, false, nullptr, status, error));
        EXPECT_NE(error.m_errType, ZotErrNone);
        ZOT::CZotArray<uint8_t> bytes;
        EXPECT_FALSE(QvGetQvoFile(host, u"/mru.qvo", useQvApi, false, false, u"joe", u"s3cret", nullptr, bytes,
                                  error));
        EXPECT_NE(error.m_errType, ZotErrNone);
        EXPECT_FALSE(error.m_sMessage.IsEmpty());
    }
    EXPECT_TRUE(stranger.Requests().empty());
}

TEST_F(AccountServiceTest, SystemHttpLibraryOptionFailsEveryCall)
{
    UsePolicies("\"RemoteStorageUseWinInet\": 1");
    ASSERT_TRUE(g_Settings.GetRemoteStorageUseWinInet());
    m_service.Script(R"({"accounts": {"joe": "s3cret"}})");
    m_service.PutFile("joe", "mru.qvo", "remote copy");
    CQvoAccountCreationInfo info;
    for (bool useQvApi : {true, false}) {
        SCOPED_TRACE(useQvApi);
        CQvoAccountCreationStatus status;
        CQvErrorInfo error;
        EXPECT_FALSE(Create(info, useQvApi, status, error));
        EXPECT_EQ(U8(error.m_sMessage).rfind("WinInet ", 0), 0u) << U8(error.m_sMessage);
        ZOT::CZotArray<uint8_t> bytes;
        EXPECT_FALSE(GetFile(u"/mru.qvo", useQvApi, u"joe", u"s3cret", bytes, error));
        EXPECT_EQ(U8(error.m_sMessage).rfind("WinInet ", 0), 0u) << U8(error.m_sMessage);
    }
    EXPECT_TRUE(m_service.Requests().empty());
}

// ---- without a server ----------------------------------------------------------------------------

TEST(QvoAccountCreationStatus, ToStringRules)
{
    using Field = CQvoAccountCreationStatus::CField;
    auto field = [](const char16_t* name, const char16_t* value) {
        Field f;
        f.m_sName = name;
        f.m_sValue = value;
        return f;
    };
    struct Case
    {
        Field field;
        std::string text;
    };
    std::vector<Case> cases;
    Field f = field(u"login", u"joe");
    f.m_bExists = true;
    f.m_bValueMissing = true; // exists wins
    cases.push_back({f, "User ID is already taken. Please choose a different User ID."});
    f = field(u"email", u"a@b.c");
    f.m_bExists = true;
    cases.push_back({f, "The value \"a@b.c\" of \"Email\" is already in use. Please enter other value."});
    f = field(u"phone", u"");
    f.m_bValueMissing = true;
    f.m_nAt = 0;
    cases.push_back({f, "You did not complete the required field \"Phone\" which is required for signup."});
    f = field(u"login", u"a b");
    f.m_nAt = 1;
    cases.push_back({f, "User ID should be an alphanumeric string, i.e. with no spaces, and no special characters."});
    f = field(u"custom:\t", u"a%b");
    f.m_nAt = 1;
    f.m_nLength = 3;
    cases.push_back({f, "\"custom\" contains invalid char '%'. Please enter valid value."});
    f = field(u"name", u"ab");
    f.m_nAt = 2;
    cases.push_back({f, "\"Your Name\" contains invalid char ''. Please enter valid value."});
    f = field(u"pin", u"1");
    f.m_nLength = 4;
    f.m_bMaxExceeded = true;
    cases.push_back({f, "A value of \"pin\" field must be 4 characters long"});
    f = field(u"name", u"x");
    f.m_bMaxExceeded = true;
    f.m_nMax = 3;
    cases.push_back({f, "A value of \"Your Name\" field is too long"});
    f.m_sType = u"number";
    cases.push_back({f, "A value of \"Your Name\" field can not be more than 3."});
    f = field(u"password", u"x");
    f.m_bBelowMin = true;
    f.m_nMin = 6;
    cases.push_back({f, "A value of \"Account Password\" field must be at least 6 characters long."});
    f.m_sType = u"number";
    cases.push_back({f, "A value of \"Account Password\" field can not be less than 6."});
    cases.push_back({field(u"email", u"x"), "A value of \"Email\" field is invalid"});

    std::string all;
    CQvoAccountCreationStatus status;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CQvoAccountCreationStatus one;
        one.m_sText = u"general text";
        one.m_fields.push_back(c.field);
        EXPECT_EQ(U8(one.ToString()), c.text);
        status.m_fields.push_back(c.field);
        all += (all.empty() ? "" : "\n") + c.text;
    }
    EXPECT_EQ(U8(status.ToString()), all);
    status.m_bOk = true;
    EXPECT_EQ(U8(status.ToString()), "");
}

TEST(QvAccountErrorObject, ParseJSONTable)
{
    struct Case
    {
        const char* json;
        bool ok;
        int code;
        int kind;
        const char* text;
    };
    const Case cases[] = {
        {R"({"code": 3, "zotError": "ProxyAuthBad", "description": "d"})", true, 3, 1, "d"},
        {R"({"code": 0, "zotError": "AuthRejected", "description": "d"})", true, 0, 2, "d"},
        {R"({"zotError": "authneedotp", "description": "d"})", true, 0, 3, "d"},
        {R"({"zotError": "CONNECTIVITY", "description": "d"})", true, 0, 4, "d"},
        {R"({"zotError": "SocketClosed", "description": "d"})", true, 0, 5, "d"},
        {R"({"zotError": "LocalErr", "description": "d"})", true, 0, 6, "d"},
        {R"({"zotError": "AccessDenied", "description": "d"})", true, 0, 7, "d"},
        {R"({"zotError": "LockedFile", "description": "d"})", true, 0, 8, "d"},
        {R"({"zotError": "ServerErr", "description": "d"})", true, 0, 9, "d"},
        {R"({"zotError": "DiskFull", "description": "d"})", true, 0, 10, "d"},
        {R"({"zotError": "MemoryFull", "description": "d"})", true, 0, 11, "d"},
        {R"({"zotError": "MustRetry", "description": "d"})", true, 0, 12, "d"},
        {R"({"zotError": "UserStop", "description": "d"})", true, 0, 13, "d"},
        {R"({"zotError": "Disconnected", "description": "d"})", true, 0, 14, "d"},
        {R"({"zotError": "BadServerErr", "description": "d"})", true, 0, 15, "d"},
        {R"({"zotError": "NotInCache", "description": "d"})", true, 0, 16, "d"},
        {R"({"zotError": "notfound", "description": "d"})", true, 0, 17, "d"},
        {R"({"zotError": "NotReady", "description": "d"})", true, 0, 18, "d"},
        {R"({"code": 10, "zotError": "EndOfFile", "description": "the end"})", true, 10, 19, "the end"},
        {R"({"zotError": "", "description": "plain"})", true, 0, 0, "plain"},
        {R"({"description": "no kind"})", true, 0, 0, "no kind"},
        {R"({"zotError": "Whatever", "description": "d"})", true, 0, 9, "d"},
        {R"({"code": 11, "zotError": "NotFound", "description": "d"})", false, 5, 0, "Wrong data format"},
        {R"({"code": -1, "description": "d"})", false, 5, 0, "Wrong data format"},
        {R"({"code": 2, "zotError": "NotFound"})", false, 5, 0, "Wrong data format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(JSONParseUtf8(c.json, root, err, text)) << U8(text);
        // The only caller passes one record as both.
        CQvErrorInfo record;
        record.m_nReserved = 77;
        record.m_errType = ZotErrStopped;
        EXPECT_EQ(ParseJSON(*root, record, record), c.ok);
        EXPECT_EQ(record.m_nReserved, c.code);
        EXPECT_EQ(int(record.m_errType), c.kind);
        EXPECT_EQ(U8(record.m_sMessage), c.text);
        // Apart: a failure leaves the result alone, a success the failure.
        CQvErrorInfo result, failure;
        result.m_sMessage = u"untouched";
        failure.m_sMessage = u"untouched";
        ParseJSON(*root, result, failure);
        EXPECT_EQ(U8((c.ok ? failure : result).m_sMessage), "untouched");
    }
}

TEST(QvAccountAddresses, StorageAddressAndConfiguredLocations)
{
    EXPECT_EQ(U8(QvOmniaSyncUrl(u"h")), "https://h/users/");
    struct Case
    {
        const char* login;
        const char* url;
    };
    const Case cases[] = {
        {"u", "https://h:8443/users/u"},
        {"Joe-1.x_y~z", "https://h:8443/users/Joe-1.x_y~z"},
        {"a/b?c#d", "https://h:8443/users/a%2Fb%3Fc%23d"},
        {"..", "https://h:8443/users/%2E%2E"},
        {".", "https://h:8443/users/%2E"},
        {"...", "https://h:8443/users/..."},
        {"../x", "https://h:8443/users/..%2Fx"},
        {"é %", "https://h:8443/users/%C3%A9%20%25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        EXPECT_EQ(U8(QvOmniaSyncUrl(u"h:8443", W(c.login))), c.url);
    }
    struct Location
    {
        const char16_t* host;
        bool full;
    };
    const Location locations[] = {{u"file:///tmp/x", true}, {u"http://h/x", true},  {u"https://h/x", true},
                                  {u"HTTPS://h/x", false},  {u"h.example:443", false}, {u"https:/h", false},
                                  {u"", false}};
    for (const Location& l : locations)
        EXPECT_EQ(QvUseOmniaDomainAsUrl(l.host), l.full) << U8(l.host);
}

TEST(QvAccountDevice, IdentifierHashesTheComputerAndAccountIdentifiers)
{
    const CStringA id = QvGetQVODeviceId();
    ASSERT_EQ(id.GetLength(), 65);
    EXPECT_EQ(id[0], 'M');
    for (int i = 1; i < 65; ++i)
        EXPECT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f')) << id.GetString();
    _GUID computer{}, user{};
    CStringW text;
    ASSERT_TRUE(XwGetComputerGUID(computer, text)) << U8(text);
    ASSERT_TRUE(XwGetUserAccountID(user, text)) << U8(text);
    EXPECT_EQ(id.Mid(1, 32), XwMd5HashAsHexStr2(reinterpret_cast<const unsigned char*>(&computer), 16));
    EXPECT_EQ(id.Mid(33, 32), XwMd5HashAsHexStr2(reinterpret_cast<const unsigned char*>(&user), 16));
    EXPECT_EQ(U8(QvGetQVODeviceDescr()).find(" on "), U8(XwSysUserName()).size());
}

} // namespace

// ---- the first-run screen's account creation ------------------------------------------------

namespace {

/** A port of 127.0.0.1 that nothing listens on (bound, then closed). */
int ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0)
            close(fd);
        return 0;
    }
    close(fd);
    return ntohs(addr.sin_port);
}

} // namespace

TEST_F(AccountServiceTest, CreateQvoAccountMessagesForEachAnswer)
{
    QvInitStringTable();
    struct Case
    {
        const char* label;
        const char* body;
        int status;
        bool created;
        std::string message;
    };
    const std::string taken = "User ID is already taken. Please choose a different User ID.";
    const Case cases[] = {
        {"maintenance", "down", 503, false, U8(CLocalizedString(2686))},
        {"gateway", "<html>bad gateway</html>", 502, false, U8(CLocalizedString(2687))},
        {"fields", R"({"response": {"status": "error", "fields": [{"name": "login", "value": "joe", "exists": true}]}})",
         200, false, taken},
        {"general", R"({"response": {"status": "error", "description": "Signups are closed"}})", 200, false,
         "Signups are closed"},
        {"created", R"({"response": {"status": "ok"}})", 200, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_service.ForgetRequests();
        m_service.Reply("POST /qv-api?createaccount", c.body, c.status);
        CStringW message = u"stale";
        EXPECT_EQ(createQVOAccount(u"s3cret", u"joe", u"joe@example.org", nullptr, message), c.created);
        EXPECT_EQ(U8(message), c.message);
    }

    // The name is the login when none is given; the password goes as its digest.
    const std::vector<Request> requests = m_service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/qv-api?createaccount");
    EXPECT_NE(requests[0].body.find("\"name\":\"joe\""), std::string::npos) << requests[0].body;
    EXPECT_NE(requests[0].body.find("\"email\":\"joe@example.org\""), std::string::npos) << requests[0].body;
    EXPECT_EQ(requests[0].body.find("s3cret"), std::string::npos) << requests[0].body;

    // A given name travels as it is.
    m_service.ForgetRequests();
    const CStringW name = u"Joe Doe";
    CStringW message;
    EXPECT_TRUE(createQVOAccount(u"s3cret", u"joe", u"joe@example.org", &name, message)) << U8(message);
    ASSERT_EQ(m_service.Requests().size(), 1u);
    EXPECT_NE(m_service.Requests()[0].body.find("\"name\":\"Joe Doe\""), std::string::npos);

    // A reply that is no JSON never reads as success.
    m_service.Reply("POST /qv-api?createaccount", "<html>busy</html>");
    EXPECT_FALSE(createQVOAccount(u"s3cret", u"joe", u"joe@example.org", nullptr, message));
    EXPECT_EQ(U8(message).rfind(U8(QvWrongReplyText()), 0), 0u) << U8(message);

    // The partner edition creates through the form interface.
    UsePolicies("\"WhiteLabelVersion\": \"Brisetta Gold\"");
    m_service.ForgetRequests();
    m_service.Reply("POST /signup_direct?lang=en", "OK, welcome");
    EXPECT_TRUE(createQVOAccount(u"s3cret", u"joe", u"joe@example.org", nullptr, message)) << U8(message);
    ASSERT_EQ(m_service.Requests().size(), 1u);
    EXPECT_EQ(m_service.Requests()[0].path, "/signup_direct?lang=en");
}

TEST_F(AccountServiceTest, CreateQvoAccountWithoutAConnectionNamesTheServer)
{
    QvInitStringTable();
    const int port = ClosedPort();
    ASSERT_NE(port, 0);
    CQvAccountServiceSite site;
    site.m_sHost = W("127.0.0.1:" + std::to_string(port));
    CStringW message;
    EXPECT_FALSE(QvCreateQvoAccountAt(site, u"s3cret", u"joe", u"joe@example.org", nullptr, message));
    EXPECT_EQ(U8(message), U8(CLocalizedString(2252, site.m_sHost)));
    EXPECT_NE(U8(message).find("127.0.0.1:" + std::to_string(port)), std::string::npos);
}
