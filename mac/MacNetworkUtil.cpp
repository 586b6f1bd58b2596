#include "MacNetworkUtil.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "keychain/Keychain.h"
#include "zot-http.h"
#include "zot-string-util.h"
#include "zot-trace.h"
#include "zot-url.h"

namespace {

constexpr int kDefaultProxyPort = 80;
constexpr int kMaxPort = 65535;

std::string_view View(const CStringA& s)
{
    return std::string_view(static_cast<const char*>(s), size_t(s.GetLength()));
}

CStringA ToCString(std::string_view s)
{
    return CStringA(s.data(), int(s.size()));
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view head)
{
    return text.size() >= head.size() && Lower(text.substr(0, head.size())) == head;
}

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

/** A decimal port of 1 to 5 digits; false for anything else or above 65535. */
bool ParsePort(std::string_view digits, int& port)
{
    if (digits.empty() || digits.size() > 5)
        return false;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > kMaxPort)
        return false;
    port = value;
    return true;
}

/**
 * Splits "host[:port]" or "[v6]:port". port stays -1 when none is written;
 * false for an unclosed bracket, text after the bracket that is not a port,
 * or a bad port.
 */
bool SplitHostPort(std::string_view hostPort, std::string_view& host, int& port)
{
    port = -1;
    std::string_view portText;
    bool hasPort = false;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const size_t close = hostPort.find(']');
        if (close == std::string_view::npos)
            return false;
        host = hostPort.substr(1, close - 1);
        const std::string_view after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return false;
            portText = after.substr(1);
            hasPort = true;
        }
    } else {
        const size_t colon = hostPort.find(':');
        host = hostPort.substr(0, colon);
        if (colon != std::string_view::npos) {
            portText = hostPort.substr(colon + 1);
            hasPort = true;
        }
    }
    // "host:" names no port, as in an address.
    if (hasPort && !portText.empty() && !ParsePort(portText, port))
        return false;
    return true;
}

/** The authority of "scheme://authority/..." without its user part. */
std::string_view HostPortOfAuthority(std::string_view authority, std::string_view* userInfo)
{
    const size_t at = authority.rfind('@');
    if (at == std::string_view::npos)
        return authority;
    if (userInfo)
        *userInfo = authority.substr(0, at);
    return authority.substr(at + 1);
}

/** The URL with the password of its user part replaced, for messages. */
std::string MaskUrlPassword(std::string_view url)
{
    const size_t slashes = url.find("://");
    if (slashes == std::string_view::npos)
        return std::string(url);
    const size_t start = slashes + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string_view::npos)
        end = url.size();
    const std::string_view authority = url.substr(start, end - start);
    const size_t at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    const size_t colon = authority.find(':');
    if (colon == std::string_view::npos || colon > at)
        return std::string(url);
    return std::string(url.substr(0, start + colon + 1)) + "***" + std::string(url.substr(start + at));
}

/** Scheme, host and port of an address to be fetched. */
struct TargetUrl
{
    std::string scheme; // lower case
    std::string host;   // IPv6 without brackets
    int port = 0;
};

/**
 * Reads an absolute address. Bytes that may not appear in an address
 * (controls, blanks, non-ASCII, quotes, angle brackets ...), a missing or
 * malformed scheme, an http or https address without a host, an unclosed
 * IPv6 bracket and a bad port are refused.
 */
bool ParseTargetUrl(std::string_view url, TargetUrl& target)
{
    if (url.empty())
        return false;
    for (const char c : url) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || std::strchr("\"<>\\^`{|}", c))
            return false;
    }
    const size_t colon = url.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && (i == 0 || !other))
            return false;
    }
    target.scheme = Lower(url.substr(0, colon));
    target.port = target.scheme == "http" ? 80 : target.scheme == "https" ? 443 : 0;
    const bool web = target.scheme == "http" || target.scheme == "https";
    const std::string_view rest = url.substr(colon + 1);
    if (rest.substr(0, 2) != "//")
        return !web;
    const std::string_view afterSlashes = rest.substr(2);
    const std::string_view authority = afterSlashes.substr(0, afterSlashes.find_first_of("/?#"));
    const std::string_view hostPort = HostPortOfAuthority(authority, nullptr);
    std::string_view host;
    int port = -1;
    if (!SplitHostPort(hostPort, host, port))
        return false;
    if (web && host.empty())
        return false;
    if (!hostPort.empty() && hostPort.front() == '[') {
        in6_addr address;
        if (inet_pton(AF_INET6, std::string(host).c_str(), &address) != 1)
            return false;
    }
    target.host = Lower(host);
    if (port >= 0)
        target.port = port;
    return true;
}

/** A setting, lower-case name first; the upper-case form only when allowed. */
bool ReadSetting(const ZotProxyEnvironment& environment, const char* lower, const char* upper, bool upperAllowed,
                 CStringA& value)
{
    if (environment(lower, value))
        return true;
    return upperAllowed && environment(upper, value);
}

/** One proxy value as a list entry of the given type. */
ZotProxyEntry ParseProxyValue(std::string_view value, ZotProxyType type)
{
    ZotProxyEntry entry;
    value = TrimBlanks(value);
    if (StartsWithNoCase(value, "pac+")) {
        entry.type = ZotProxyType::AutoConfigurationURL;
        entry.scriptUrl = ToCString(value.substr(4));
        return entry;
    }
    entry.type = ZotProxyType::Unusable;
    std::string_view rest = value;
    const size_t slashes = value.find("://");
    if (slashes != std::string_view::npos) {
        if (Lower(value.substr(0, slashes)) != "http")
            return entry; // SOCKS or TLS to the proxy: not spoken here
        rest = value.substr(slashes + 3);
    }
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    std::string_view userInfo;
    bool hasUserInfo = false;
    std::string_view hostPort = authority;
    if (authority.rfind('@') != std::string_view::npos) {
        hostPort = HostPortOfAuthority(authority, &userInfo);
        hasUserInfo = true;
    }
    std::string_view host;
    int port = -1;
    if (!SplitHostPort(hostPort, host, port) || host.empty() || port == 0)
        return entry;
    entry.type = type;
    entry.host = ToCString(host);
    entry.port = port < 0 ? kDefaultProxyPort : port;
    if (hasUserInfo) {
        const size_t colon = userInfo.find(':');
        entry.hasUser = true;
        entry.user = QvUrlUnEscape8(ToCString(userInfo.substr(0, colon)));
        if (colon != std::string_view::npos) {
            entry.hasPassword = true;
            entry.password = QvUrlUnEscape8(ToCString(userInfo.substr(colon + 1)));
        }
    }
    return entry;
}

/** An IP address of either family in binary, for comparisons. */
struct IpAddress
{
    int family = 0; // 0: not an address
    unsigned char bytes[16] = {};
    int Bits() const { return family == AF_INET ? 32 : 128; }
};

IpAddress ParseIp(std::string_view text)
{
    IpAddress ip;
    const std::string s(text);
    if (inet_pton(AF_INET, s.c_str(), ip.bytes) == 1)
        ip.family = AF_INET;
    else if (inet_pton(AF_INET6, s.c_str(), ip.bytes) == 1)
        ip.family = AF_INET6;
    return ip;
}

bool SamePrefix(const IpAddress& a, const IpAddress& b, int bits)
{
    if (a.family == 0 || a.family != b.family || bits < 0 || bits > a.Bits())
        return false;
    const int whole = bits / 8;
    if (std::memcmp(a.bytes, b.bytes, size_t(whole)) != 0)
        return false;
    const int rest = bits % 8;
    if (rest == 0)
        return true;
    const unsigned mask = (0xFFu << (8 - rest)) & 0xFFu;
    return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

/** A host name for comparison: lower case, without one trailing dot. */
std::string NormaliseName(std::string_view name)
{
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    return Lower(name);
}

/** Whether one no_proxy entry covers the target. */
bool EntryMatches(std::string_view entry, const std::string& targetName, const IpAddress& targetIp, int targetPort)
{
    std::string_view host = entry;
    int port = -1;
    const size_t colons = size_t(std::count(entry.begin(), entry.end(), ':'));
    if (!entry.empty() && entry.front() == '[') {
        if (!SplitHostPort(entry, host, port))
            return false;
    } else if (colons == 1) {
        if (!SplitHostPort(entry, host, port))
            return false;
    } // more colons: a bare IPv6 address, which carries no port
    if (port >= 0 && port != targetPort)
        return false;

    const size_t slash = host.find('/');
    if (slash != std::string_view::npos) {
        int bits = 0;
        const std::string_view bitsText = host.substr(slash + 1);
        if (bitsText.empty() || bitsText.size() > 3)
            return false;
        for (char c : bitsText) {
            if (c < '0' || c > '9')
                return false;
            bits = bits * 10 + (c - '0');
        }
        return SamePrefix(ParseIp(host.substr(0, slash)), targetIp, bits);
    }
    const IpAddress ip = ParseIp(host);
    if (ip.family != 0)
        return SamePrefix(ip, targetIp, ip.Bits());

    // An address is matched by addresses and networks only, never by the
    // tail of its text.
    if (targetIp.family != 0)
        return false;
    // A name covers itself and the hosts below it.
    if (!host.empty() && host.front() == '*')
        host.remove_prefix(1);
    if (!host.empty() && host.front() == '.')
        host.remove_prefix(1);
    const std::string name = NormaliseName(host);
    if (name.empty())
        return false;
    if (targetName == name)
        return true;
    return targetName.size() > name.size() && targetName.compare(targetName.size() - name.size(), name.size(), name) == 0
        && targetName[targetName.size() - name.size() - 1] == '.';
}

uint32_t KeychainProtocolOf(ZotProxyType type)
{
    switch (type) {
    case ZotProxyType::HTTP:
        return platform::KeychainFourCC("htpx");
    case ZotProxyType::HTTPS:
        return platform::KeychainFourCC("htsx");
    default:
        return 0;
    }
}

/** User and password stored in the keychain for a proxy; failures change nothing. */
void ReadProxyCredentials(const ZotProxyEntry& entry, CStringA& user, CStringA& password)
{
    const std::string server(View(entry.host));
    const auto port = static_cast<std::uint16_t>(entry.port);
    const uint32_t protocol = KeychainProtocolOf(entry.type);
    int errorNumber = 0;
    std::vector<std::string> accounts;
    if (platform::ListInternetAccounts(server, port, protocol, accounts, errorNumber)) {
        for (const std::string& account : accounts) {
            if (!account.empty()) {
                user = ToCString(account);
                break;
            }
        }
    }
    platform::InternetPasswordKey key;
    key.server = server;
    key.account = std::string(View(user));
    key.protocol = protocol;
    key.port = port;
    std::string secret;
    if (platform::FindInternetPassword(key, secret, errorNumber))
        password = ToCString(secret);
    // The copy of the secret does not outlive this call.
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
}

} // namespace

ZotProxyEnvironment ZotProcessProxyEnvironment()
{
    return [](const char* name, CStringA& value) {
        const char* text = std::getenv(name);
        if (!text)
            return false;
        value = text;
        return true;
    };
}

bool ZotNoProxyMatches(const CStringA& noProxy, const CStringA& host, int port)
{
    std::string_view target = View(host);
    if (target.size() >= 2 && target.front() == '[' && target.back() == ']')
        target = target.substr(1, target.size() - 2);
    const std::string targetName = NormaliseName(target);
    const IpAddress targetIp = ParseIp(target);

    std::string_view list = View(noProxy);
    while (!list.empty()) {
        const size_t end = list.find_first_of(", \t");
        const std::string_view entry = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        if (entry.empty())
            continue;
        if (entry == "*" || EntryMatches(entry, targetName, targetIp, port))
            return true;
    }
    return false;
}

bool ZotProxyListForUrl(const CStringA& url, const ZotProxyEnvironment& environment, ZotProxyList& list,
                        ZotTermErr& err, CStringW& errText)
{
    list.clear();
    TargetUrl target;
    if (!ParseTargetUrl(View(url), target)) {
        errText = CStringW(u"Bad URL for proxy: ") + QvPrintableW(ToCString(MaskUrlPassword(View(url))));
        err = ZotErrGeneral;
        return false;
    }
    const bool web = target.scheme == "http" || target.scheme == "https";
    if (!web || target.host.empty())
        return true;

    CStringA noProxy;
    if (ReadSetting(environment, "no_proxy", "NO_PROXY", true, noProxy)
        && ZotNoProxyMatches(noProxy, ToCString(target.host), target.port)) {
        list.push_back(ZotProxyEntry());
        return true;
    }

    CStringA script;
    if (ReadSetting(environment, "auto_proxy", "AUTO_PROXY", true, script) && !TrimBlanks(View(script)).empty()) {
        ZotProxyEntry entry;
        entry.type = ZotProxyType::AutoConfigurationURL;
        entry.scriptUrl = ToCString(TrimBlanks(View(script)));
        list.push_back(entry);
    }

    CStringA value;
    bool found = false;
    if (target.scheme == "http") {
        // Under a CGI server HTTP_PROXY is the request's "Proxy:" header.
        CStringA requestMethod;
        const bool cgi = environment("REQUEST_METHOD", requestMethod);
        found = ReadSetting(environment, "http_proxy", "HTTP_PROXY", !cgi, value);
    } else {
        found = ReadSetting(environment, "https_proxy", "HTTPS_PROXY", true, value);
    }
    if (found && !TrimBlanks(View(value)).empty())
        list.push_back(
            ParseProxyValue(View(value), target.scheme == "http" ? ZotProxyType::HTTP : ZotProxyType::HTTPS));
    return true;
}

bool MacGetProxySettings(const ZotProxyList& list, const CStringA& /*targetUrl*/, bool nested, CStringA& proxyHost,
                         int& proxyPort, CStringA& user, CStringA& password)
{
    if (list.empty())
        return true;
    for (const ZotProxyEntry& entry : list) {
        switch (entry.type) {
        case ZotProxyType::None:
            return true;
        case ZotProxyType::AutoConfigurationURL:
            // No script engine here: the entry fails like a script that
            // could not be run. A script's own answer never holds a script.
            if (nested)
                ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
            continue;
        case ZotProxyType::Unusable:
            continue;
        case ZotProxyType::HTTP:
        case ZotProxyType::HTTPS:
            break;
        }
        if (entry.host.IsEmpty() || entry.port < 1 || entry.port > kMaxPort)
            continue;
        proxyHost = entry.host;
        proxyPort = entry.port;
        if (entry.hasUser)
            user = entry.user;
        if (!user.IsEmpty() && entry.hasPassword) {
            password = entry.password;
            return true;
        }
        ReadProxyCredentials(entry, user, password);
        return true;
    }
    return false;
}

bool ZotGetProxySettingsFromEnvironment(const CStringA& url, const ZotProxyEnvironment& environment,
                                        CStringA& proxyHost, int& proxyPort, CStringA& user, CStringA& password,
                                        ZotTermErr& err, CStringW& errText)
{
    ZotProxyList list;
    if (!ZotProxyListForUrl(url, environment, list, err, errText))
        return false;
    if (MacGetProxySettings(list, url, false, proxyHost, proxyPort, user, password))
        return true;
    errText = u"cannot get proxy settings";
    err = ZotErrGeneral;
    return false;
}

bool MacGetSystemProxySettings(CStringA /*targetHost*/, int /*targetPort*/, const CStringA& url,
                               CStringA& proxyHost, int& proxyPort, CStringA& user, CStringA& password,
                               ICopyProgress* /*progress*/, ZotTermErr& err, CStringW& errText)
{
    return ZotGetProxySettingsFromEnvironment(url, ZotProcessProxyEnvironment(), proxyHost, proxyPort, user,
                                              password, err, errText);
}

void MacRegisterSystemProxySource()
{
    ZotSetSystemProxySource(&MacGetSystemProxySettings);
}
