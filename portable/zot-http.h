#pragma once
// The blocking HTTP/1.1 client.
//
// Callers describe an exchange with plain records: the connection record
// ZotHttpConnectoid (where and how to connect), the transaction ZotHttpTxn
// (one request and, afterwards, its response), the live connection
// ZotHttpConnection (socket, proxy, authentication states, cookie jar; reused
// by the transactions of one caller) and the request record ZotHttpRequest
// passed through the steps of one send/receive call.
//
// An exchange runs in at most five attempts. Each attempt sends the request
// (zot-http-send.cpp) and reads the response (zot-http-recv.cpp); the status
// handling (zot-http-status.cpp) ends an attempt that needs another one
// (authentication challenge, redirect, retry request, dropped proxy) with
// kind 12. The driver (zot-http.cpp) opens connections, decides on the proxy
// and runs the attempts.
//
// What keeps credentials where they belong:
// - a redirect to another origin (scheme, host or port) closes the socket,
//   resets the server authentication state, empties the cookie jar and leaves
//   the caller's credential-carrying header lines (Authorization, Ticket,
//   Cookie, Proxy-Authorization) off the requests to that origin;
// - no authentication challenge of another origin is answered (it fails as
//   a refused login), nor, after a redirect from https to plain http, one of
//   the plain target;
// - only http and https redirect targets are followed, and a target that
//   cannot be reached is not retried as the configured host;
// - authorisation, ticket and challenge values never reach the log.
//
// A connection, its transactions and request records belong to one thread at
// a time; DisconnectAbort is the one call meant for another thread. No locks.
//
// Every fallible operation returns success as bool and takes a ZotTermErr&
// and a CStringW& last.

#include <cstdint>

#include "zot-cookie.h"
#include "zot-copyprogress.h"
#include "zot-error.h"
#include "zot-http-auth.h"
#include "zot-map.h"
#include "zot-ntlm.h"
#include "zot-socket.h"
#include "zot-string.h"
#include "zot-version.h"

// ---- limits and fixed texts ---------------------------------------------------

/** Bytes of one received header line, CR and LF not counted. */
constexpr int kZotHttpMaxHeaderLine = 8190;
/** Header lines after the status line; the next one fails. */
constexpr int kZotHttpMaxHeaderLines = 99;
/** Bodies (announced length, chunked total, one chunk) read into memory stay
 *  below this many bytes. */
constexpr int64_t kZotHttpMaxMemoryBody = 0x4000000;
/** Piece size while an unread body is skipped. */
constexpr int64_t kZotHttpSkipPiece = 0x40008;
/** Attempts of one exchange. */
constexpr int kZotHttpMaxAttempts = 5;
/** Stale Digest nonces answered on one connection before giving up. */
constexpr int kZotHttpMaxStaleNonces = 5;
/** Bytes of a "file://" address read into the body. */
constexpr uint32_t kZotHttpFileUrlMax = 32768;
/** Pieces of a file body sent by ZotHttpSendBodyFile. */
constexpr uint32_t kZotHttpFilePiece = 32768;
/** The maker's support address that ends the "bad state" messages. */
extern const char16_t* const kZotHttpSupportEmail;
/** The library version in the default user agent. */
constexpr int kZotHttpAgentVersion[4] = {9, 9, 16, 0};

// ---- received headers -----------------------------------------------------------

/** One received header: the name as received and its value. */
class CZotHttpHeader
{
public:
    CStringA m_sNameA;
    CStringA m_sValueA;
};

/** Received headers keyed by the lower-cased name. A name that arrives again
 *  keeps its first entry and gets "; " and the new value appended. */
class CZotHttpHeaders : public ZOT::CZotMap<CStringA, CZotHttpHeader>
{
public:
    CZotHttpHeaders() : ZOT::CZotMap<CStringA, CZotHttpHeader>(17) {}
    /** Removes all entries. */
    void Empty() { RemoveAll(); }
    /** The value under the (lower-case) key, or empty. */
    CStringA GetInHeader(const CStringA& name) const;
};

// ---- proxy ------------------------------------------------------------------------

/** The process-wide proxy choice. The system setting wins when both flags
 *  are set. */
class CZotProxyInfo
{
public:
    bool m_bSystem = true;
    bool m_bManual = false;
    CStringA m_sHostA;
    int32_t m_nPort = 0;
    CStringA m_sUserA;
    CStringA m_sPasswordA;
};

/** The one proxy choice of the process: system proxy on, manual off. Nothing
 *  changes it after start-up (tests do). */
extern CZotProxyInfo g_proxy;

/**
 * The source of the system's proxy settings, registered by the platform
 * layer (mac/). It decides by the address alone: for a direct connection it
 * returns true and leaves the outputs as they were; for a proxy it fills
 * host, port, user and password.
 * @return false with a kind and message when the settings cannot be used
 */
using ZotSystemProxyFn = bool (*)(CStringA targetHost, int targetPort, const CStringA& url, CStringA& proxyHost,
                                  int& proxyPort, CStringA& proxyUser, CStringA& proxyPassword,
                                  ICopyProgress* progress, ZotTermErr& err, CStringW& errText);

/** Registers the system proxy source; null restores the default, which
 *  always answers "direct connection". Call at start-up, before any
 *  connection. */
void ZotSetSystemProxySource(ZotSystemProxyFn source);

/** Asks the registered system proxy source (see ZotSystemProxyFn). */
bool ZotGetSystemProxySettings(CStringA targetHost, int targetPort, const CStringA& url, CStringA& proxyHost,
                               int& proxyPort, CStringA& proxyUser, CStringA& proxyPassword,
                               ICopyProgress* progress, ZotTermErr& err, CStringW& errText);

// ---- cookie files -------------------------------------------------------------------

/** The folder of per-domain cookie files; empty (no files) unless set. */
extern CStringW g_sCookieStorageFolder;

/** The registrable domain of an address, supplied by the login-matching
 *  subsystem; without it no cookie file is named, read or written. */
using ZotDomainFromUrlFn = CStringA (*)(const CStringA& url, bool flag);
void ZotSetDomainFromUrlSource(ZotDomainFromUrlFn source);
/** The registered source; null until one is registered. */
extern ZotDomainFromUrlFn g_pfnZotDomainFromUrl;

// ---- records ------------------------------------------------------------------------

/** Where to connect and how. */
class ZotHttpConnectoid
{
public:
    ZotHttpConnectoid() { Empty(); }
    /** Every field to its default. */
    void Empty();

    CStringW m_sUrl;
    CStringA m_sHostA;
    int32_t m_nPort;
    bool m_bHttps;
    uint32_t m_nSslMode;
    CStringW m_sUser;
    CStringW m_sPassword;
    CStringW m_sCertFile;
    bool m_bNoCertCheck;
    bool m_bCookies;
    bool m_bCookieFiles;
    /** Not available here: every connection attempt with it set fails. */
    bool m_bUseWinInet;
    bool m_bUseProxy;
    bool m_bTunnelAlways;
    int32_t m_nConnectTimeout;
    int32_t m_nSendTimeout;
    int32_t m_nRecvTimeout;
    int32_t m_nRecvTimeoutAfterData;
};

class ZotHttpConnection;

/** One request and, after the exchange, its response. */
class ZotHttpTxn
{
public:
    ZotHttpTxn() { Empty(); }
    /** Strings, headers, cookies and version emptied; the flags to their
     *  defaults. */
    void Empty();
    /** The received value under a lower-case name, or empty. */
    CStringA GetRecvHeader(const CStringA& name) const { return m_headers.GetInHeader(name); }
    /** Clears the status and the error, then ZotHttpSendReceive with a fresh
     *  request record. */
    bool SendReceiveTxn(ZotHttpConnection& conn, ZotTermErr& err, CStringW& errText);

    CStringA m_sMethodA;
    CStringA m_sPathA;
    /** Extra request header lines ("Name: value" CR LF each). */
    CStringA m_sHeadersA;
    bool m_bStdHeaders;
    /** 0: m_sBodyA; 1: m_nBodyLen bytes at m_pBody; 2: streamed by the caller. */
    int32_t m_nBodyType;
    CStringA m_sBodyA;
    const uint8_t* m_pBody;
    /** For kind 2: the total, or -2 for a chunked upload. */
    int64_t m_nBodyLen;
    int64_t m_nBodySent;
    bool m_bCheckStatus;
    bool m_bFollow;
    uint32_t m_nStatus;
    CStringA m_sReasonA;
    CZotHttpHeaders m_headers;
    CZotHttpCookies m_cookies;
    /** 0: body into m_sRecvBodyA; else a 2xx body stays on the connection for
     *  ZotHttpRecvBodyBuf; 2 also keeps a closing connection open until
     *  ZotHttpRecvBodyClose. */
    int32_t m_nRecvMode;
    bool m_bReadToEnd;
    bool m_bBodyDone;
    /** -1 not announced, -2 chunked. */
    int64_t m_nRecvLen;
    int64_t m_nRecvGot;
    CStringA m_sRecvBodyA;
    CStringA m_sServerA;
    ZotVerVector m_serverVer;
};

/** The live connection. */
class ZotHttpConnection
{
public:
    ZotHttpConnection() { Init(); }
    ~ZotHttpConnection() { Init(); }
    ZotHttpConnection(const ZotHttpConnection&) = delete;
    ZotHttpConnection& operator=(const ZotHttpConnection&) = delete;

    /** Closes the socket silently and puts every field to its initial value. */
    void Init();

    /** Copies the record into the connection and connects (a dropped proxy
     *  is retried directly). */
    bool ConnectHttp(ZotHttpConnectoid& record, ICopyProgress* progress, ZotTermErr& err, CStringW& errText);
    /** Makes the socket connection: direct, through a proxy, or through a
     *  CONNECT tunnel. */
    bool ConnectSocket(bool logProxy, ICopyProgress* progress, ZotTermErr& err, CStringW& errText);
    /** Closes the socket silently; always true. */
    bool Disconnect(ZotTermErr& err, CStringW& errText);
    void DisconnectSilent();
    /** Breaks a blocking call from another thread. */
    void DisconnectAbort() { m_socket.DisconnectAbort(); }

    CStringA m_sHostA;
    int32_t m_nPort;
    bool m_bHttps;
    uint32_t m_nSslMode;
    CStringA m_sUrlA;
    CStringW m_sUser;
    CStringW m_sPassword;
    CStringW m_sCertFile;
    /** Whether the current socket goes through a proxy: cleared for a
     *  direct connection and when a failed proxy is dropped. */
    bool m_bUseProxy;
    /** The record's proxy wish as ConnectHttp took it, whatever the current
     *  socket does; the helper requests of a sign-in follow it. */
    bool m_bProxyWanted;
    bool m_bProxyPlain;
    CStringA m_sProxyUserA;
    CStringA m_sProxyPasswordA;
    ICopyProgress* m_pProgress; // not owned
    bool m_bUseWinInet;
    bool m_bNoCertCheck;
    bool m_bCookies;
    bool m_bCookieFiles;
    CStringA m_sCurUrlA;
    CStringA m_sCurHostA;
    CStringA m_sRemoteIpA;
    int32_t m_nCurPort;
    bool m_bCurHttps;
    bool m_bCurProxyPlain;
    vSocket m_socket;
    bool m_bConnected;
    int32_t m_nAuthState;
    ZotDigestAuth m_digest;
    int32_t m_nStaleCount;
    ZotNtlmAuth m_ntlm;
    ZotNtlmAuth m_ntlmProxy;
    ZotMSPassportAuth m_passport;
    CStringA m_sProxyHostA;
    int32_t m_nProxyPort;
    bool m_bInConnect;
    int32_t m_nProxyAuthState;
    bool m_bCloseAfter;
    int32_t m_nRedirects;
    CZotHttpCookies m_cookies;
    int64_t m_nChunkLeft;
    CStringA m_sCookieHostA;
    /** The current target is another origin than the configured one after a
     *  redirect: the caller's credential header lines stay off. */
    bool m_bCurOtherOrigin;
    /** The current target was reached by a redirect from https to plain
     *  http: no authentication challenge of it is answered. */
    bool m_bCurDowngraded;
    /** The record's time-outs, given to the socket before every connect
     *  (a closed socket forgets its own). */
    int32_t m_nConnectTimeout;
    int32_t m_nSendTimeout;
    int32_t m_nRecvTimeout;
    int32_t m_nRecvTimeoutAfterData;
};

/** Accompanies one send/receive call. */
class ZotHttpRequest
{
public:
    ZotHttpRequest() { Empty(); }
    ~ZotHttpRequest() { Empty(); }
    void Empty() {}
    /** Returns the connection's current target to the configured one,
     *  closing the socket when it had moved. */
    void Init(ZotHttpConnection& conn);
};

// ---- driver ---------------------------------------------------------------------------

/** Runs the transaction on a connection of its own, closed on return. Also
 *  reads "file://" addresses (first 32,768 bytes). */
bool DoZotHttpTxnAndClose(ZotHttpTxn& txn, ZotHttpConnectoid& record, ICopyProgress* progress, ZotTermErr& err,
                          CStringW& errText);
/** The same on the caller's connection, which stays open. */
bool DoZotHttpTxnAndClose(ZotHttpTxn& txn, ZotHttpConnectoid& record, ZotHttpConnection& conn,
                          ICopyProgress* progress, ZotTermErr& err, CStringW& errText);
/** Clears the record's m_bUseWinInet, then the first form. */
bool DoZotHttpTxnAndCloseTryBoth(ZotHttpTxn& txn, ZotHttpConnectoid& record, ICopyProgress* progress,
                                 ZotTermErr& err, CStringW& errText);
/** Parses the record's address, sets the transaction's path from it and
 *  connects. */
bool ZotHttpOpenConn(ZotHttpConnectoid& record, ZotHttpConnection& conn, ZotHttpTxn& txn, ICopyProgress* progress,
                     ZotTermErr& err, CStringW& errText);
/** The attempts, then the response log line, the stop check and the server's
 *  "reason" and "x-zot-err" headers. */
bool ZotHttpSendReceive(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn, ZotTermErr& err,
                        CStringW& errText);
/** The loop of at most five attempts. */
bool ZotHttpSendReceiveBase(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn, ZotTermErr& err,
                            CStringW& errText);
/** Drops the proxy for this connection: kind 12 (1 inside a CONNECT
 *  exchange); the message is kept. */
void ZotProcessProxyError(ZotHttpConnection& conn, ZotTermErr& err, const CStringW& errText);
/** Whether a host name holds none of CR, LF, TAB, NUL or a blank, which
 *  would end or split the request line and the Host line it goes into. */
bool ZotHttpHostIsClean(const CStringA& host);
/** text starts with prefix (ASCII case ignored); rest gets what follows. */
bool StrLeftEqNoCaseRem(const CStringA& text, const CStringA& prefix, CStringA& rest);

// ---- sending -----------------------------------------------------------------------------

/** Writes the request header and a body of kind 0 or 1. */
bool ZotHttpSendHeaderSmallBody(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn, ZotTermErr& err,
                                CStringW& errText);
/** One piece of a streamed body (one chunk in chunked coding; pass
 *  non-empty pieces). */
bool ZotHttpSendBodyBuf(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn, const void* bytes,
                        uint32_t count, ZotTermErr& err, CStringW& errText);
bool ZotHttpSendBodyStr(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn, const CStringA& text,
                        ZotTermErr& err, CStringW& errText);
/** Streams a local file in pieces of 32,768 bytes. */
bool ZotHttpSendBodyFile(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn, const CStringW& path,
                         ZotTermErr& err, CStringW& errText);
/** Ends a chunked body and flushes the send buffer. */
bool ZotHttpSendFlush(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn, ZotTermErr& err,
                      CStringW& errText);
/** One chunk: the count in lower-case hexadecimal, CR LF, the bytes, CR LF. */
bool vHttpPutChunk(vSocket& sock, const void* bytes, uint32_t count, ZotTermErr& err, CStringW& errText);
/** Appends "name: value" CR LF when both are non-empty. */
void ZotHttpAddHeaderStr(CStringA& block, const CStringA& name, const CStringA& value);
/** The masked log form of a request header block and the length text. */
void ZotFormatOutHttpHeadersForLogging(const CStringA& block, int64_t bodyLen, CStringA& logText,
                                       CStringA& lengthText);
/** "[unknown]" for -1, "[chunked]" for -2, else the number. */
CStringA ZotHttpLengthStr(int64_t length);
/** Replaces from the first start mark up to (not including) the next end
 *  mark; false, text unchanged, when either is missing. */
bool StrReplaceFromToA(CStringA& text, const char* startMark, const char* endMark, const char* replacement);

// ---- receiving ------------------------------------------------------------------------------

/** Ends a streamed request body, reads the response (skipping 100 answers),
 *  its body as the transaction asks, cookies and the status handling. */
bool ZotHttpRecvHeaderSmallBody(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn, ZotTermErr& err,
                                CStringW& errText);
bool vHttpRecvResponseHeader(vSocket& sock, int64_t& length, CZotHttpHeaders& headers,
                             ZOT::CZotList<CStringA>& cookieList, uint32_t& status, CStringA& reason,
                             bool& closeAfter, ZotTermErr& err, CStringW& errText);
/** Reads a header block; the first line comes back in firstLine. */
bool vHttpRecvHeader(vSocket& sock, int64_t& length, CZotHttpHeaders& headers, ZOT::CZotList<CStringA>& list,
                     const char* listedName, CStringA& firstLine, bool& closeAfter, ZotTermErr& err,
                     CStringW& errText);
void ZotAddHeaderValue(const char* name, const char* value, CZotHttpHeaders& headers);
/** A whole body into memory: by length, chunked (-2) or (with readToEnd) up
 *  to the connection's end (-1). */
bool vHttpReceiveBody(vSocket& sock, bool readToEnd, int64_t& length, CStringA& body, ZotTermErr& err,
                      CStringW& errText);
bool XwGetChunk(vSocket& sock, CStringA& chunk, ZotTermErr& err, CStringW& errText);
/** A chunk-size line: hexadecimal digits, then the end, a blank, a tab or
 *  ";" and an extension, which is ignored; a value beyond 64 bits is
 *  refused. */
bool XwGetChunkLength(const CStringA& line, int64_t& length, ZotTermErr& err, CStringW& errText);
bool vHttpGetChunkByLength(vSocket& sock, int64_t count, CStringA& bytes, ZotTermErr& err, CStringW& errText);
/** The next bytes of a streamed response body. */
bool ZotHttpRecvBodyBuf(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn, void* buffer,
                        uint32_t size, uint32_t& received, ZotTermErr& err, CStringW& errText);
/** Ends a streamed body: closes the socket when the server ends the
 *  connection after this response. */
bool ZotHttpRecvBodyClose(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn, ZotTermErr& err,
                          CStringW& errText);
/** Consumes a response body nobody read. */
bool ZotHttpClientSkipBody(ZotHttpConnection& conn, ZotHttpTxn& txn, ZotTermErr& err, CStringW& errText);
/** Appends the log form of received headers. */
void ZotFormatInHttpHeadersForLogging(const CZotHttpHeaders& headers, CStringA& logText);

// ---- status handling -------------------------------------------------------------------------

/** The outcome of the status handling of one response. */
enum class ZotHttpStatusResult { Success, Failure, ReadNext };

/** Authentication bookkeeping after every response whose header was read. */
void ZotHttpAuthBookkeeping(ZotHttpConnection& conn, const ZotHttpTxn& txn);
/** Decides success, another attempt (kind 12), failure, or reading the next
 *  response (after a 100 answer). */
ZotHttpStatusResult ZotHttpCheckStatus(ZotHttpConnection& conn, ZotHttpTxn& txn, ZotTermErr& err,
                                       CStringW& errText);

// ---- Passport sign-in ------------------------------------------------------------------------

/** The default host and HTTPS port of the Passport 1.4 nexus service that
 *  lists the login server. */
extern const char16_t* const kZotPassportNexusHost;
constexpr int32_t kZotPassportNexusPort = 443;

/** Where the sign-in asks for the login server. A process setting, changed
 *  at start-up only (tests point it at a local server). */
class CZotPassportNexusInfo
{
public:
    CStringW m_sHost = kZotPassportNexusHost;
    int32_t m_nPort = kZotPassportNexusPort;
};
extern CZotPassportNexusInfo g_passportNexus;

/**
 * Signs in with Passport 1.4 and stores the ticket line in passport: asks
 * the nexus service (g_passportNexus) for the login server ("passporturls"),
 * sends the sign-in request there and takes the ticket from
 * "authentication-info".
 * @param challenge the parsed "www-authenticate" challenge
 * @param useProxy  the calling connection's proxy wish (m_bProxyWanted): the
 *                  two requests ask the proxy settings for their own hosts
 *                  even when the challenged origin is reached directly
 * @param curUrl    the calling connection's address (not used)
 * @param method    the challenged request's method
 * @param orgUrl    "http://" + host + request target of the challenged request
 * @return false with the server list's error, or kind 9 for a failed
 *         sign-in ("Passport auth error: "), a reply without "from-PP" or a
 *         ticket of 19 characters or fewer
 */
bool ZotMSPassportAuthenticate(ZotMSPassportAuth& passport, const XwAuthMethodMap& challenge, bool useProxy,
                               const CStringA& curUrl, const CStringW& user, const CStringW& password,
                               const CStringA& method, const CStringA& orgUrl, ZotTermErr& err, CStringW& errText);
