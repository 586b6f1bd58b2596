#pragma once
// The system's proxy settings: which proxy the user's network settings give
// for an address the HTTP client is about to fetch.
//
// The settings are the environment's proxy variables, read afresh on every
// call: "http_proxy" for http addresses, "https_proxy" for https addresses,
// each also in upper case (the lower-case form wins when both are set), and
// "no_proxy" / "NO_PROXY" for the hosts reached directly. Upper-case
// "HTTP_PROXY" is ignored while "REQUEST_METHOD" is set: under a CGI server
// that variable is filled from a request's "Proxy:" header, i.e. by the peer.
// "auto_proxy" / "AUTO_PROXY", or a proxy value of the form "pac+<url>", name
// a proxy auto-configuration script; this client has no engine to run one,
// so such an entry never yields a proxy.
//
// A proxy value is "[http://][user[:password]@]host[:port][/]" (port 80
// when none is given); user and password are percent-decoded and are never
// written to a log or a message. A proxy reached over TLS or through SOCKS
// ("https://", "socks5://" ...) cannot be used by this client.
//
// "no_proxy" is a list separated by commas or blanks. "*" bypasses every
// host. A name matches itself and every host below it ("example.com",
// ".example.com" and "*.example.com" all match "www.example.com" and
// "example.com"); an IP address (IPv6 with or without brackets) matches the
// same address in any spelling; "address/bits" matches a network; an entry
// with ":port" (IPv6: "[address]:port") matches only that port of the
// target. Names compare without case and without a trailing dot.

#include <functional>
#include <vector>

#include "zot-copyprogress.h"
#include "zot-error.h"
#include "zot-string.h"

/** The kinds of entry of a proxy list. */
enum class ZotProxyType
{
    None,                 // a direct connection
    HTTP,                 // an HTTP proxy for http addresses
    HTTPS,                // an HTTP proxy for https addresses (reached by CONNECT)
    AutoConfigurationURL, // a proxy auto-configuration script named by a URL
    Unusable,             // a proxy this client cannot speak to (SOCKS, TLS) or a malformed one
};

/** One entry of a proxy list, in the form the settings give it. */
struct ZotProxyEntry
{
    ZotProxyType type = ZotProxyType::None;
    CStringA host;          // proxy host: name or address, IPv6 without brackets
    int port = 0;           // proxy port
    bool hasUser = false;   // the settings name a user (possibly empty)
    CStringA user;
    bool hasPassword = false;
    CStringA password;
    CStringA scriptUrl;     // AutoConfigurationURL: the script's address
};
using ZotProxyList = std::vector<ZotProxyEntry>;

/**
 * Reads one setting: true with its value when it is set (possibly empty),
 * false when it is not set.
 */
using ZotProxyEnvironment = std::function<bool(const char* name, CStringA& value)>;

/** The process environment as a settings source. */
ZotProxyEnvironment ZotProcessProxyEnvironment();

/**
 * The proxy for url from the process environment: the system proxy source
 * of the HTTP client (same form as ZotSystemProxyFn).
 *
 * Decides by the URL alone: targetHost, targetPort and progress are accepted
 * and not consulted, and nothing here stops on request.
 * @return true with the four outputs filled for a proxy, or untouched for a
 *         direct connection; false with kind 6 and "Bad URL for proxy: " and
 *         the URL (its password masked) when url is not an absolute address,
 *         or "cannot get proxy settings" when no entry of the list is usable
 *         (only a script, a SOCKS proxy, a malformed proxy value)
 */
bool MacGetSystemProxySettings(CStringA targetHost, int targetPort, const CStringA& url, CStringA& proxyHost,
                               int& proxyPort, CStringA& user, CStringA& password, ICopyProgress* progress,
                               ZotTermErr& err, CStringW& errText);

/** Makes MacGetSystemProxySettings the HTTP client's system proxy source.
 *  Call once at start-up, before the first connection. */
void MacRegisterSystemProxySource();

/** The same over a given settings source. */
bool ZotGetProxySettingsFromEnvironment(const CStringA& url, const ZotProxyEnvironment& environment,
                                        CStringA& proxyHost, int& proxyPort, CStringA& user, CStringA& password,
                                        ZotTermErr& err, CStringW& errText);

/**
 * The proxy list the settings give for url, in order: a direct entry alone
 * when "no_proxy" covers the host, else a script entry when one is set,
 * then the proxy of the URL's scheme when one is set. An empty list means a
 * direct connection (no settings apply, or a scheme other than http/https).
 * @return false with "Bad URL for proxy: " (kind 6) when url is not an
 *         absolute address
 */
bool ZotProxyListForUrl(const CStringA& url, const ZotProxyEnvironment& environment, ZotProxyList& list,
                        ZotTermErr& err, CStringW& errText);

/**
 * Evaluates a proxy list for targetUrl. An empty list or a direct entry
 * gives a direct connection (outputs untouched). A proxy entry stores its
 * host and port; its user and password come from the entry when it names a
 * non-empty user and a password, otherwise from the keychain's internet
 * passwords for the proxy host, port and protocol ("htpx" for HTTP, "htsx"
 * for HTTPS entries): the first non-empty account stored becomes the user,
 * and the password stored for it the password; a keychain failure leaves
 * them as they are. Script entries are skipped (reported through the
 * assertion routine in a nested list, where they cannot occur), as are
 * unusable entries and entries without a host or with a port outside
 * 1..65535.
 * @return true for a direct connection or a usable proxy; false when no
 *         entry yields one
 */
bool MacGetProxySettings(const ZotProxyList& list, const CStringA& targetUrl, bool nested, CStringA& proxyHost,
                         int& proxyPort, CStringA& user, CStringA& password);

/**
 * Whether a no_proxy list covers host (a name, or an IP address with or
 * without IPv6 brackets) at port.
 */
bool ZotNoProxyMatches(const CStringA& noProxy, const CStringA& host, int port);
