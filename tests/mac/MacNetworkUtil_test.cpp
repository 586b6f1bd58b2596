#include "MacNetworkUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "keychain/Keychain.h"
#include "support/AssertCapture.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-http.h"

namespace {

using Env = std::map<std::string, std::string>;

ZotProxyEnvironment EnvOf(const Env& env)
{
    return [env](const char* name, CStringA& value) {
        const auto it = env.find(name);
        if (it == env.end())
            return false;
        value = it->second.c_str();
        return true;
    };
}

struct NoProxyCase
{
    const char* noProxy;
    const char* host;
    int port;
    bool bypass;
    bool sameInPython; // urllib shares the rule for this case
};

const NoProxyCase kNoProxyCases[] = {
    {"", "example.com", 80, false, true},
    {"*", "anything.example", 443, true, true},
    {"example.com", "example.com", 80, true, true},
    {"example.com", "www.example.com", 80, true, true},
    {"example.com", "a.b.EXAMPLE.com", 80, true, true},
    {"example.com", "badexample.com", 80, false, true},
    {"example.com", "example.com.evil.net", 80, false, true},
    {".example.com", "www.example.com", 80, true, true},
    {".example.com", "example.com", 80, true, true},
    {"*.example.com", "www.example.com", 80, true, false},
    {"EXAMPLE.COM", "www.example.com", 80, true, true},
    {"example.com.", "www.example.com", 80, true, false},
    {"example.com", "www.example.com.", 80, true, false},
    {"other.org, example.com", "www.example.com", 80, true, true},
    {"other.org,,example.com", "example.com", 80, true, true},
    {"other.org example.com", "example.com", 80, true, false},
    {"other.org", "example.com", 80, false, true},
    // Ports: an entry with a port matches only that port.
    {"example.com:8080", "example.com", 8080, true, true},
    {"example.com:8080", "example.com", 80, false, true},
    {"example.com:8080", "www.example.com", 8080, true, true},
    {"example.com:bad", "example.com", 80, false, false},
    // Addresses compare in any spelling, IPv6 with or without brackets.
    {"127.0.0.1", "127.0.0.1", 80, true, true},
    {"127.0.0.1", "127.0.0.2", 80, false, true},
    {"::1", "[::1]", 80, true, false},
    {"[::1]", "::1", 80, true, false},
    {"0:0:0:0:0:0:0:1", "[::1]", 443, true, false},
    {"[::1]:8080", "[::1]", 8080, true, false},
    {"[::1]:8080", "[::1]", 80, false, false},
    {"fe80::1", "fe80::2", 80, false, false},
    {"[::1", "[::1]", 80, false, false},
    // Networks.
    {"10.0.0.0/8", "10.20.30.40", 80, true, false},
    {"10.0.0.0/8", "11.0.0.1", 80, false, false},
    {"192.168.1.0/25", "192.168.1.127", 80, true, false},
    {"192.168.1.0/25", "192.168.1.128", 80, false, false},
    {"fd00::/8", "[fd12:3456::1]", 80, true, false},
    {"fd00::/8", "10.0.0.1", 80, false, false},
    {"10.0.0.0/33", "10.0.0.1", 80, false, false},
    {"0.0.0.0/0", "203.0.113.9", 80, true, false},
    // A name entry never matches an address by its text alone.
    {"0.0.1", "10.0.0.1", 80, false, false},
};

TEST(MacNetworkUtil, NoProxyForms)
{
    for (const NoProxyCase& c : kNoProxyCases) {
        SCOPED_TRACE(std::string(c.noProxy) + " / " + c.host + ":" + std::to_string(c.port));
        EXPECT_EQ(ZotNoProxyMatches(c.noProxy, c.host, c.port), c.bypass);
    }
}

// Where the rule is the common one, python's urllib decides the same.
TEST(MacNetworkUtil, NoProxyAgreesWithPython)
{
    KV_REQUIRE_PEER(python, "python3");
    std::string input;
    for (const NoProxyCase& c : kNoProxyCases)
        if (c.sameInPython)
            input += std::string(c.noProxy) + "\t" + c.host + ":" + std::to_string(c.port) + "\n";
    std::string output;
    ASSERT_EQ(kvtest::RunPython("import sys, urllib.request\n"
                                "for line in sys.stdin.read().splitlines():\n"
                                "    no, host = line.split('\\t')\n"
                                "    print(int(bool(urllib.request.proxy_bypass_environment(host, {'no': no}))))\n",
                                input, output),
              0);
    std::vector<std::string> answers;
    for (size_t at = 0; at < output.size();) {
        const size_t end = output.find('\n', at);
        answers.push_back(output.substr(at, end - at));
        at = end == std::string::npos ? output.size() : end + 1;
    }
    size_t i = 0;
    for (const NoProxyCase& c : kNoProxyCases) {
        if (!c.sameInPython)
            continue;
        SCOPED_TRACE(std::string(c.noProxy) + " / " + c.host + ":" + std::to_string(c.port));
        ASSERT_LT(i, answers.size());
        EXPECT_EQ(answers[i++], c.bypass ? "1" : "0");
    }
    EXPECT_EQ(i, answers.size());
}

struct Answer
{
    bool ok;
    const char* host; // null: outputs untouched (direct)
    int port;
    const char* user;
    const char* password;
    const char* message; // on failure
};

constexpr Answer kDirect = {true, nullptr, 0, nullptr, nullptr, nullptr};

void ExpectAnswer(const CStringA& url, const Env& env, const Answer& want)
{
    CStringA host = "untouched";
    int port = -7;
    CStringA user = "caller-user";
    CStringA password = "caller-password";
    ZotTermErr err;
    CStringW errText;
    const bool ok = ZotGetProxySettingsFromEnvironment(url, EnvOf(env), host, port, user, password, err, errText);
    ASSERT_EQ(ok, want.ok) << kvtest::Printable(errText);
    if (!ok) {
        EXPECT_EQ(err, ZotErrGeneral);
        EXPECT_EQ(errText, CStringW(want.message));
        return;
    }
    EXPECT_EQ(err, ZotErrNone);
    if (!want.host) {
        EXPECT_EQ(host, CStringA("untouched"));
        EXPECT_EQ(port, -7);
        EXPECT_EQ(user, CStringA("caller-user"));
        EXPECT_EQ(password, CStringA("caller-password"));
        return;
    }
    EXPECT_EQ(host, CStringA(want.host));
    EXPECT_EQ(port, want.port);
    EXPECT_EQ(user, CStringA(want.user));
    EXPECT_EQ(password, CStringA(want.password));
}

class MacNetworkUtilProxy : public ::testing::Test
{
protected:
    // Proxy credentials looked up in the keychain come from a store of this
    // process only.
    void SetUp() override { platform::SetKeychainBackend(platform::KeychainBackend::Memory); }
    void TearDown() override
    {
        int error = 0;
        for (const auto& key : added)
            platform::DeleteInternetPassword(key, error);
        platform::SetKeychainBackend(platform::KeychainBackend::Automatic);
    }
    void AddProxyPassword(const char* server, const char* account, const char (&protocol)[5], int port,
                          const char* secret)
    {
        platform::InternetPasswordKey key;
        key.server = server;
        key.account = account;
        key.protocol = platform::KeychainFourCC(protocol);
        key.port = static_cast<std::uint16_t>(port);
        int error = 0;
        ASSERT_TRUE(platform::AddInternetPassword(key, secret, error)) << error;
        added.push_back(key);
    }
    std::vector<platform::InternetPasswordKey> added;
};

TEST_F(MacNetworkUtilProxy, EnvironmentChoosesByScheme)
{
    struct Case
    {
        const char* what;
        const char* url;
        Env env;
        Answer want;
    };
    const Case cases[] = {
        {"no settings", "http://example.com/", {}, kDirect},
        {"http proxy", "http://example.com/", {{"http_proxy", "http://proxy.lan:3128"}},
         {true, "proxy.lan", 3128, "caller-user", "caller-password", nullptr}},
        {"https url ignores http_proxy", "https://example.com/", {{"http_proxy", "http://proxy.lan:3128"}}, kDirect},
        {"https proxy", "https://example.com/", {{"https_proxy", "http://tls-proxy:8443/"}},
         {true, "tls-proxy", 8443, "caller-user", "caller-password", nullptr}},
        {"scheme without proxy", "ftp://example.com/file", {{"http_proxy", "proxy:1"}, {"https_proxy", "proxy:2"}},
         kDirect},
        {"scheme compared without case", "HTTPS://example.com/", {{"https_proxy", "proxy:2"}},
         {true, "proxy", 2, "caller-user", "caller-password", nullptr}},
        {"no scheme and no port", "http://example.com/", {{"http_proxy", "proxy.lan"}},
         {true, "proxy.lan", 80, "caller-user", "caller-password", nullptr}},
        {"upper case", "http://example.com/", {{"HTTP_PROXY", "http://upper:1"}},
         {true, "upper", 1, "caller-user", "caller-password", nullptr}},
        {"lower case wins", "https://example.com/", {{"HTTPS_PROXY", "upper:1"}, {"https_proxy", "lower:2"}},
         {true, "lower", 2, "caller-user", "caller-password", nullptr}},
        {"empty lower case disables", "http://example.com/", {{"HTTP_PROXY", "upper:1"}, {"http_proxy", ""}},
         kDirect},
        {"HTTP_PROXY ignored under CGI", "http://example.com/",
         {{"HTTP_PROXY", "attacker:1"}, {"REQUEST_METHOD", "GET"}}, kDirect},
        {"http_proxy still used under CGI", "http://example.com/",
         {{"http_proxy", "proxy:3"}, {"REQUEST_METHOD", "GET"}},
         {true, "proxy", 3, "caller-user", "caller-password", nullptr}},
        {"credentials decoded", "http://example.com/", {{"http_proxy", "http://us%40er:p%3Ass@proxy:8080"}},
         {true, "proxy", 8080, "us@er", "p:ss", nullptr}},
        {"IPv6 proxy", "http://example.com/", {{"http_proxy", "http://[fd00::5]:3128"}},
         {true, "fd00::5", 3128, "caller-user", "caller-password", nullptr}},
        {"no_proxy covers host", "http://www.example.com:8080/x",
         {{"http_proxy", "proxy:3"}, {"no_proxy", "localhost,example.com"}}, kDirect},
        {"NO_PROXY upper case", "http://www.example.com/", {{"http_proxy", "proxy:3"}, {"NO_PROXY", "example.com"}},
         kDirect},
        {"no_proxy port form uses the URL's default port", "https://example.com/",
         {{"https_proxy", "proxy:3"}, {"no_proxy", "example.com:443"}}, kDirect},
        {"no_proxy IPv6 literal", "http://[::1]:8080/", {{"http_proxy", "proxy:3"}, {"no_proxy", "::1"}}, kDirect},
        {"no_proxy misses", "http://[::2]/", {{"http_proxy", "proxy:3"}, {"no_proxy", "::1,example.com"}},
         {true, "proxy", 3, "caller-user", "caller-password", nullptr}},
        // Entries that give no usable proxy.
        {"SOCKS proxy", "http://example.com/", {{"http_proxy", "socks5://proxy:1080"}},
         {false, nullptr, 0, nullptr, nullptr, "cannot get proxy settings"}},
        {"proxy over TLS", "https://example.com/", {{"https_proxy", "https://proxy:443"}},
         {false, nullptr, 0, nullptr, nullptr, "cannot get proxy settings"}},
        {"bad proxy port", "http://example.com/", {{"http_proxy", "proxy:99999"}},
         {false, nullptr, 0, nullptr, nullptr, "cannot get proxy settings"}},
        {"proxy without host", "http://example.com/", {{"http_proxy", "http://:3128"}},
         {false, nullptr, 0, nullptr, nullptr, "cannot get proxy settings"}},
        {"script only", "http://example.com/", {{"auto_proxy", "http://wpad/wpad.dat"}},
         {false, nullptr, 0, nullptr, nullptr, "cannot get proxy settings"}},
        {"script value", "http://example.com/", {{"http_proxy", "pac+http://wpad/wpad.dat"}},
         {false, nullptr, 0, nullptr, nullptr, "cannot get proxy settings"}},
        {"script first, then a proxy", "http://example.com/",
         {{"AUTO_PROXY", "http://wpad/wpad.dat"}, {"http_proxy", "proxy:3"}},
         {true, "proxy", 3, "caller-user", "caller-password", nullptr}},
        {"no_proxy before the script", "http://intra.lan/",
         {{"auto_proxy", "http://wpad/wpad.dat"}, {"no_proxy", ".lan"}}, kDirect},
        // Addresses that are not absolute.
        {"empty URL", "", {}, {false, nullptr, 0, nullptr, nullptr, "Bad URL for proxy: "}},
        {"no scheme", "example.com/x", {}, {false, nullptr, 0, nullptr, nullptr, "Bad URL for proxy: example.com/x"}},
        {"blank inside", "http://exa mple.com/", {},
         {false, nullptr, 0, nullptr, nullptr, "Bad URL for proxy: http://exa mple.com/"}},
        {"no host", "http:///path", {}, {false, nullptr, 0, nullptr, nullptr, "Bad URL for proxy: http:///path"}},
        {"port too large", "http://h:65536/", {},
         {false, nullptr, 0, nullptr, nullptr, "Bad URL for proxy: http://h:65536/"}},
        {"bad IPv6", "http://[::g]/", {}, {false, nullptr, 0, nullptr, nullptr, "Bad URL for proxy: http://[::g]/"}},
        {"password masked", "http://me:secret@h st/", {},
         {false, nullptr, 0, nullptr, nullptr, "Bad URL for proxy: http://me:***@h st/"}},
        {"line break rendered", "http://h/\r\nX: y", {},
         {false, nullptr, 0, nullptr, nullptr, "Bad URL for proxy: http://h/\\r\nX: y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectAnswer(c.url, c.env, c.want);
    }
}

TEST_F(MacNetworkUtilProxy, KeychainSuppliesCredentials)
{
    AddProxyPassword("proxy.lan", "", "htpx", 3128, "no-account");
    AddProxyPassword("proxy.lan", "alice", "htpx", 3128, "alice-secret");
    AddProxyPassword("proxy.lan", "bob", "htsx", 3128, "bob-secret");
    AddProxyPassword("proxy.lan", "carol", "htpx", 8080, "carol-secret");
    AddProxyPassword("other.lan", "dave", "htpx", 3128, "dave-secret");

    struct Case
    {
        const char* what;
        const char* url;
        const char* proxy;
        Answer want;
    };
    const Case cases[] = {
        {"no user in the settings", "http://example.com/", "proxy.lan:3128",
         {true, "proxy.lan", 3128, "alice", "alice-secret", nullptr}},
        {"user without password: the keychain's account replaces it", "http://example.com/",
         "http://someone@proxy.lan:3128", {true, "proxy.lan", 3128, "alice", "alice-secret", nullptr}},
        {"user and password in the settings", "http://example.com/", "http://zed:pw@proxy.lan:3128",
         {true, "proxy.lan", 3128, "zed", "pw", nullptr}},
        {"empty user with password", "http://example.com/", "http://:pw@proxy.lan:3128",
         {true, "proxy.lan", 3128, "alice", "alice-secret", nullptr}},
        {"https entry uses its own protocol", "https://example.com/", "proxy.lan:3128",
         {true, "proxy.lan", 3128, "bob", "bob-secret", nullptr}},
        {"port must match", "http://example.com/", "proxy.lan:8080",
         {true, "proxy.lan", 8080, "carol", "carol-secret", nullptr}},
        {"nothing stored", "http://example.com/", "third.lan:3128",
         {true, "third.lan", 3128, "caller-user", "caller-password", nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string scheme = CStringA(c.url).Left(5) == CStringA("https") ? "https_proxy" : "http_proxy";
        ExpectAnswer(c.url, {{scheme, c.proxy}}, c.want);
    }
}

// Lists as a script would answer them: a script inside is reported and
// skipped; a failing entry gives way to the next.
TEST_F(MacNetworkUtilProxy, ListEvaluation)
{
    ZotProxyEntry script;
    script.type = ZotProxyType::AutoConfigurationURL;
    script.scriptUrl = "http://wpad/wpad.dat";
    ZotProxyEntry proxy;
    proxy.type = ZotProxyType::HTTP;
    proxy.host = "p";
    proxy.port = 8;
    proxy.hasUser = true;
    proxy.user = "u";
    proxy.hasPassword = true;
    proxy.password = "pw";
    ZotProxyEntry badPort = proxy;
    badPort.port = 0;
    const ZotProxyEntry direct;

    struct Case
    {
        const char* what;
        ZotProxyList list;
        bool nested;
        bool ok;
        const char* host;
        int asserts;
    };
    const Case cases[] = {
        {"empty", {}, false, true, "untouched", 0},
        {"direct", {direct, proxy}, false, true, "untouched", 0},
        {"script then proxy", {script, proxy}, false, true, "p", 0},
        {"nested script reported", {script, proxy}, true, true, "p", 1},
        {"bad port skipped", {badPort, proxy}, false, true, "p", 0},
        {"nothing usable", {script, badPort}, false, false, "untouched", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::AssertCapture capture;
        CStringA host = "untouched";
        int port = 0;
        CStringA user;
        CStringA password;
        EXPECT_EQ(MacGetProxySettings(c.list, "http://x/", c.nested, host, port, user, password), c.ok);
        EXPECT_EQ(host, CStringA(c.host));
        EXPECT_EQ(capture.Count(), c.asserts);
        if (c.asserts) {
            EXPECT_TRUE(capture.Mentions(u"FALSE"));
        }
    }
}

// Registered as the HTTP client's source, the process environment answers
// the client's question.
TEST_F(MacNetworkUtilProxy, ReadsProcessEnvironment)
{
    const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy",
                           "NO_PROXY",   "auto_proxy", "AUTO_PROXY",  "REQUEST_METHOD"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        ::unsetenv(name);
    }
    ::setenv("http_proxy", "http://envuser:envpass@envproxy:3129", 1);
    ::setenv("no_proxy", "skip.example", 1);
    MacRegisterSystemProxySource();

    CStringA host;
    int port = 0;
    CStringA user;
    CStringA password;
    ZotTermErr err;
    CStringW errText;
    EXPECT_TRUE(ZotGetSystemProxySettings("ignored", 1, "http://www.example.com/", host, port, user, password,
                                          nullptr, err, errText));
    EXPECT_EQ(host, CStringA("envproxy"));
    EXPECT_EQ(port, 3129);
    EXPECT_EQ(user, CStringA("envuser"));
    EXPECT_EQ(password, CStringA("envpass"));

    host = "direct";
    EXPECT_TRUE(ZotGetSystemProxySettings("", 0, "http://www.skip.example/", host, port, user, password, nullptr,
                                          err, errText));
    EXPECT_EQ(host, CStringA("direct"));

    ::unsetenv("no_proxy");
    ::setenv("http_proxy", "socks5://envproxy:1080", 1);
    EXPECT_FALSE(ZotGetSystemProxySettings("", 0, "http://www.example.com/", host, port, user, password, nullptr,
                                           err, errText));
    EXPECT_EQ(err, ZotErrGeneral);
    EXPECT_EQ(errText, CStringW(u"cannot get proxy settings"));

    ZotSetSystemProxySource(nullptr);
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i])
            ::setenv(names[i], saved[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}

} // namespace
