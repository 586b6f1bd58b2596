#pragma once
// The scripted account service (account_service.py beside this file) in a
// folder of its own, and a fixture that starts it for each case with the
// suite's test CA, trusts that CA and sets the service location through the
// administrator's policy file ("CustomOmniaServiceLocation"). A second
// fixture gives the service the account's storage: apache2 with its WebDAV
// module behind it, one folder per account under apache's folder.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVSettings.h"
#include "QvAccountService.h"
#include "QvProductUrls.h"
#include "QvOnlineStorage.h"
#include "core/QVSettingsPolicies_fixture.h"
#include "support/DavServers.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-json.h"
#include "zot-ssl.h"
#include "zot-utf.h"

extern char** environ;

namespace kvaccount {

using kvtest::Printable;

inline std::string U8(const CStringW& text) { return Printable(text); }
inline CStringW W(const std::string& utf8) { return QvUtf8ToUnicode(CStringA(utf8.c_str())); }
inline std::string Bytes(const ZOT::CZotArray<uint8_t>& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetCount());
}

/** One request as the service recorded it. */
struct Request
{
    std::string method, path, body;
    std::map<std::string, std::string> headers;
    /** The client's port of the connection it came over. */
    int client = 0;
};

/** The scripted service in a folder of its own; killed when the object ends. */
class AccountService
{
public:
    ~AccountService() { Stop(); }

    /** The interpreter itself, asked once of the configured python3 (which
     *  may be a slow launcher script). */
    static std::string Python()
    {
        static const std::string python = [] {
            const std::string launcher = kvtest::FindPeer("python3");
            std::string out;
            if (launcher.empty() ||
                kvtest::RunPeer({launcher, "-c", "import sys; print(sys.executable)"}, "", out) != 0)
                return launcher;
            while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
                out.pop_back();
            return out.empty() ? launcher : out;
        }();
        return python;
    }

    /** Makes a test CA and server certificate in folder. */
    static ::testing::AssertionResult MakePki(const std::string& folder)
    {
        std::string out;
        const std::vector<std::string> argv = {Python(), Script(), folder,
                                               kvtest::FindPeer("openssl"), "--pki-only"};
        if (argv[0].empty() || argv[3].empty() || kvtest::RunPeer(argv, "", out) != 0)
            return ::testing::AssertionFailure() << "cannot make the test certificates in " << folder;
        return ::testing::AssertionSuccess();
    }

    /** Makes the next Start forward the account's storage to the WebDAV
     *  server at url, whose folder dir holds one folder per account. */
    void SetStorage(const std::string& url, const std::string& dir)
    {
        m_storageUrl = url;
        m_files = dir;
    }

    /** Starts the service in folder, with the certificates of pki when given
     *  (else with a CA of its own). */
    ::testing::AssertionResult Start(const std::string& folder, const std::string& pki = "")
    {
        m_folder = folder;
        if (m_storageUrl.empty())
            m_files = folder + "/files";
        const std::string python = Python();
        const std::string openssl = kvtest::FindPeer("openssl");
        if (python.empty() || openssl.empty())
            return ::testing::AssertionFailure() << "python3 and openssl are needed (scripts/setup installs them)";
        mkdir(folder.c_str(), 0700);
        if (!pki.empty())
            for (const char* name : {"ca.pem", "leaf.pem", "leaf.key"})
                std::filesystem::copy_file(pki + "/" + name, folder + "/" + name);
        std::vector<std::string> argv = {python, Script(), folder, openssl};
        if (!m_storageUrl.empty())
            argv.insert(argv.end(), {"--storage", m_storageUrl, m_files});
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string log = folder + "/service.log";
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int rc = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            m_pid = -1;
            return ::testing::AssertionFailure() << "cannot start the service";
        }
        for (int i = 0; i < 600; ++i) {
            std::ifstream in(folder + "/port");
            if (in >> m_port)
                return ::testing::AssertionSuccess();
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                std::ifstream err(log);
                std::stringstream text;
                text << err.rdbuf();
                return ::testing::AssertionFailure() << "the service ended: " << text.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ::testing::AssertionFailure() << "the service does not listen";
    }

    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status = 0;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
    }

    /** Trusts the service's test CA for the rest of the process. */
    ::testing::AssertionResult Trust() const
    {
        ZotTermErr err;
        CStringW text;
        if (!OpenSSL_AddTestRootCertificates(W(m_folder + "/ca.pem"), err, text))
            return ::testing::AssertionFailure() << U8(text);
        return ::testing::AssertionSuccess();
    }

    void Script(const std::string& json) const
    {
        std::ofstream out(m_folder + "/script.json.tmp");
        out << json;
        out.close();
        rename((m_folder + "/script.json.tmp").c_str(), (m_folder + "/script.json").c_str());
    }

    /** A fixed answer (status 200) for one request line. */
    void Reply(const std::string& requestLine, const std::string& body, int status = 200) const
    {
        Script("{\"replies\": {\"" + requestLine + "\": {\"status\": " + std::to_string(status) + ", \"body\": " +
               JsonString(body) + "}}, \"accounts\": {\"joe\": \"s3cret\"}}");
    }

    /** Writes a file of the account; name may hold folders. */
    void PutFile(const std::string& login, const std::string& name, const std::string& content) const
    {
        const std::string path = AccountFolder(login) + "/" + name;
        // Folders a WebDAV server running as another user can change.
        const mode_t mode = m_storageUrl.empty() ? 0700 : 0777;
        std::string dir = m_files;
        mkdir(dir.c_str(), mode);
        chmod(dir.c_str(), mode);
        for (size_t slash = m_files.size(); (slash = path.find('/', slash + 1)) != std::string::npos;) {
            dir = path.substr(0, slash);
            mkdir(dir.c_str(), mode);
            chmod(dir.c_str(), mode);
        }
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    /** The folder of the account's files (with storage: under apache's). */
    std::string AccountFolder(const std::string& login) const { return m_files + "/" + login; }

    /** What the service received so far, read back with the system's JSON
     *  reader; each body is the bytes as they came. */
    std::vector<Request> Requests() const
    {
        std::vector<Request> requests;
        std::ifstream in(m_folder + "/requests.jsonl");
        std::string line;
        while (std::getline(in, line)) {
            ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
            ZotTermErr err;
            CStringW text;
            if (!JSONParseUtf8(CStringA(line.c_str()), root, err, text)) {
                ADD_FAILURE() << "bad log line " << line;
                continue;
            }
            Request r;
            CStringW value;
            root->GetStr(u"method", value);
            r.method = U8(value);
            root->GetStr(u"path", value);
            r.path = U8(value);
            root->GetInt(u"client", r.client);
            root->GetStr(u"body", value);
            for (int i = 0; i < value.GetLength(); ++i)
                r.body += char(value[i]);
            const ZOT::CAutoPtrList<CJSONDocument::CObjProp>* props = nullptr;
            const CJSONDocument::CValue* headers = nullptr;
            if (root->GetObj(u"headers", headers) && headers->GetPropList(props))
                for (auto pos = props->GetHeadPosition(); pos;) {
                    const CJSONDocument::CObjProp* prop = props->GetNext(pos);
                    CStringW v;
                    prop->GetValue()->GetString(v);
                    r.headers[U8(prop->GetName())] = U8(v);
                }
            requests.push_back(r);
        }
        return requests;
    }
    void ForgetRequests() const { std::remove((m_folder + "/requests.jsonl").c_str()); }

    static std::string Script() { return kvtest::SourceDir() + "/tests/qv-service-lib/account_service.py"; }
    int Port() const { return m_port; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }

    static std::string JsonString(const std::string& text)
    {
        std::string out = "\"";
        for (unsigned char c : text) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += char(c);
            } else if (c < 0x20) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
        return out + "\"";
    }

private:
    std::string m_folder;
    std::string m_storageUrl;
    std::string m_files;
    pid_t m_pid = -1;
    int m_port = 0;
};

/** g_Settings with the case's policies; the service started and trusted,
 *  its location set as the administrator's "CustomOmniaServiceLocation". */
class AccountServiceTest : public kvtest::SettingsWithPoliciesTest
{
protected:
    // One test CA for the whole suite: making it is the slow part of a start.
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/kv-account-pki-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        s_pki = pattern;
        ASSERT_TRUE(AccountService::MakePki(s_pki));
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(s_pki, ignored);
    }

    void SetUp() override
    {
        SettingsWithPoliciesTest::SetUp();
        ASSERT_TRUE(m_service.Start(Path("service"), s_pki));
        ASSERT_TRUE(m_service.Trust());
        UsePolicies("");
        ASSERT_EQ(U8(QvOmniaDomain()), m_service.Host());
    }
    void TearDown() override
    {
        m_service.Stop();
        SetPolicies("");
        RefreshGlobal();
        SettingsWithPoliciesTest::TearDown();
    }
    /** The service location and the members given. */
    void UsePolicies(const std::string& members)
    {
        std::string all = "\"CustomOmniaServiceLocation\": \"" + m_service.Host() + "\"";
        if (!members.empty())
            all += ", " + members;
        SetPolicies(all);
        RefreshGlobal();
    }
    static void RefreshGlobal()
    {
        CSafeRegKey policyKey;
        CStringW err;
        const bool open = policyKey.Open(kSafeRegPolicyRoot, u"Software\\Tandrel Systems\\Kelvanor\\Policies", err,
                                         kSafeRegAccessRead);
        CQvDataOptions options;
        g_Settings.DoUpdateOptions(options, nullptr, nullptr, open ? &policyKey : nullptr, nullptr);
    }

    bool Create(const CQvoAccountCreationInfo& info, bool useQvApi, CQvoAccountCreationStatus& status,
                CQvErrorInfo& error)
    {
        return QvCreateQvoAccount(info, QvOmniaDomain(), useQvApi, false, g_Settings.GetRemoteStorageUseWinInet(),
                                  nullptr, status, error);
    }
    bool GetFile(const CStringW& path, bool useQvApi, const CStringW& login, const CStringW& password,
                 ZOT::CZotArray<uint8_t>& bytes, CQvErrorInfo& error, const CStringW& host = CStringW())
    {
        return QvGetQvoFile(host.IsEmpty() ? QvOmniaDomain() : host, path, useQvApi, false,
                            g_Settings.GetRemoteStorageUseWinInet(), login, password, nullptr, bytes, error);
    }

    static inline std::string s_pki;
    AccountService m_service;
};

/**
 * AccountServiceTest whose service has the account's storage: apache2 (with
 * mod_dav, plain HTTP on 127.0.0.1) behind "https://<service>/users/", the
 * account "joe" with the password "s3cret", the account's folders under
 * apache's folder. The file-system library is held and the account's
 * storage addresses installed for the whole case.
 */
class AccountStorageTest : public AccountServiceTest
{
protected:
    void SetUp() override
    {
        // Apache's own folder, outside the case's (which may be 0700): its
        // workers may run as another user.
        char pattern[] = "/tmp/kv-account-dav-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_davRoot = pattern;
        for (const char* name : {"leaf.pem", "leaf.key"})
            std::filesystem::copy_file(s_pki + "/" + name, m_davRoot + "/" + name);
        m_dav = std::make_unique<kvtest::DavServer>(kvtest::DavServerKind::Apache, m_davRoot);
        ASSERT_TRUE(m_dav->Start());
        const std::string accounts = m_dav->DavDir() + "/accounts";
        mkdir(accounts.c_str(), 0777);
        chmod(accounts.c_str(), 0777);
        m_service.SetStorage(m_dav->Base(false) + "/dav/accounts", accounts);
        AccountServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        m_service.Script(R"({"accounts": {"joe": "s3cret"}})");
        m_library = std::make_unique<CQvFileSysLibScope>();
        // The library's first hold makes a new TLS context: trust again.
        ASSERT_TRUE(m_service.Trust());
    }
    void TearDown() override
    {
        m_library.reset();
        AccountServiceTest::TearDown();
        if (m_dav)
            m_dav->Stop();
        std::error_code ignored;
        if (!m_davRoot.empty())
            std::filesystem::remove_all(m_davRoot, ignored);
    }

    /** "https://<service>/users/<login>": the account's storage. */
    static CStringW StorageUrl(const CStringW& login = u"joe") { return QvOmniaSyncUrl(QvOmniaDomain(), login); }
    /** The account's folder in apache's folder. */
    std::string AccountFolder(const std::string& login = "joe") const { return m_service.AccountFolder(login); }
    /** The requests on the storage ("/users/...") received so far. */
    std::vector<Request> StorageRequests() const
    {
        std::vector<Request> all = m_service.Requests(), storage;
        for (auto& r : all)
            if (r.path.rfind("/users/", 0) == 0)
                storage.push_back(std::move(r));
        return storage;
    }

    std::string m_davRoot;
    std::unique_ptr<kvtest::DavServer> m_dav;
    std::unique_ptr<CQvFileSysLibScope> m_library;
};

} // namespace kvaccount
