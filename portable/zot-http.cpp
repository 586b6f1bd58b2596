// The HTTP client's records, process-wide settings and the connection and
// transaction driver.

#include "zot-http.h"

#include "zot-fileio.h"
#include "zot-string-num.h"
#include "zot-string-util.h"
#include "zot-url.h"
#include "zot-utf.h"

const char16_t* const kZotHttpSupportEmail = u"support@kelvanor.example";

CZotProxyInfo g_proxy;
CStringW g_sCookieStorageFolder;

namespace {

bool DirectProxySource(CStringA, int, const CStringA&, CStringA&, int&, CStringA&, CStringA&, ICopyProgress*,
                       ZotTermErr&, CStringW&)
{
    return true;
}

ZotSystemProxyFn g_pfnSystemProxy = &DirectProxySource;

CStringW Widen(const CStringA& s) { return CStringW(s.GetString(), s.GetLength()); }
CStringA Narrow(const CStringW& s) { return CStringA(s.GetString(), s.GetLength()); }

} // namespace

ZotDomainFromUrlFn g_pfnZotDomainFromUrl = nullptr;

void ZotSetSystemProxySource(ZotSystemProxyFn source)
{
    g_pfnSystemProxy = source ? source : &DirectProxySource;
}

bool ZotGetSystemProxySettings(CStringA targetHost, int targetPort, const CStringA& url, CStringA& proxyHost,
                               int& proxyPort, CStringA& proxyUser, CStringA& proxyPassword,
                               ICopyProgress* progress, ZotTermErr& err, CStringW& errText)
{
    return g_pfnSystemProxy(targetHost, targetPort, url, proxyHost, proxyPort, proxyUser, proxyPassword, progress,
                            err, errText);
}

void ZotSetDomainFromUrlSource(ZotDomainFromUrlFn source) { g_pfnZotDomainFromUrl = source; }

// ---- records -------------------------------------------------------------------------

CStringA CZotHttpHeaders::GetInHeader(const CStringA& name) const
{
    const auto* pair = Lookup(name);
    return pair ? pair->m_value.m_sValueA : CStringA();
}

void ZotHttpConnectoid::Empty()
{
    m_sUrl.Empty();
    m_sHostA.Empty();
    m_nPort = 0;
    m_bHttps = false;
    m_nSslMode = kZotDefaultTlsModeBits;
    m_sUser.Empty();
    m_sPassword.Empty();
    m_sCertFile.Empty();
    m_bNoCertCheck = false;
    m_bCookies = false;
    m_bCookieFiles = false;
    m_bUseWinInet = false;
    m_bUseProxy = true;
    m_bTunnelAlways = false;
    m_nConnectTimeout = 0;
    m_nSendTimeout = 90;
    m_nRecvTimeout = 90;
    m_nRecvTimeoutAfterData = 0;
}

void ZotHttpTxn::Empty()
{
    m_sMethodA.Empty();
    m_sPathA.Empty();
    m_sHeadersA.Empty();
    m_bStdHeaders = true;
    m_nBodyType = 0;
    m_sBodyA.Empty();
    m_pBody = nullptr;
    m_nBodyLen = 0;
    m_nBodySent = 0;
    m_bCheckStatus = true;
    m_bFollow = true;
    m_nStatus = 0;
    m_sReasonA.Empty();
    m_headers.Empty();
    m_cookies.Empty();
    m_nRecvMode = 0;
    m_bReadToEnd = true;
    m_bBodyDone = false;
    m_nRecvLen = 0;
    m_nRecvGot = 0;
    m_sRecvBodyA.Empty();
    m_sServerA.Empty();
    m_serverVer = ZotVerVector();
}

void ZotHttpConnection::Init()
{
    m_socket.DisconnectSilent();
    m_socket.Init();
    m_sHostA.Empty();
    m_nPort = 0;
    m_bHttps = false;
    m_nSslMode = kZotDefaultTlsModeBits;
    m_sUrlA.Empty();
    XwSecureEmptyW(m_sUser);
    XwSecureEmptyW(m_sPassword);
    m_sCertFile.Empty();
    m_bUseProxy = true;
    m_bProxyWanted = true;
    m_bProxyPlain = true;
    m_sProxyUserA.Empty();
    XwSecureEmptyA(m_sProxyPasswordA);
    m_pProgress = nullptr;
    m_bUseWinInet = false;
    m_bNoCertCheck = false;
    m_bCookies = false;
    m_bCookieFiles = false;
    m_sCurUrlA.Empty();
    m_sCurHostA.Empty();
    m_sRemoteIpA.Empty();
    m_nCurPort = 0;
    m_bCurHttps = false;
    m_bCurProxyPlain = false;
    m_bConnected = false;
    m_nAuthState = 0;
    m_digest.Empty();
    m_nStaleCount = 0;
    m_ntlm.Empty();
    m_ntlmProxy.Empty();
    m_passport.Empty();
    m_sProxyHostA.Empty();
    m_nProxyPort = 0;
    m_bInConnect = false;
    m_nProxyAuthState = 0;
    m_bCloseAfter = false;
    m_nRedirects = 0;
    m_cookies.Empty();
    m_nChunkLeft = 0;
    m_sCookieHostA.Empty();
    m_bCurOtherOrigin = false;
    m_bCurDowngraded = false;
    m_nConnectTimeout = 0;
    m_nSendTimeout = vSocket::kDefaultIoTimeout;
    m_nRecvTimeout = vSocket::kDefaultIoTimeout;
    m_nRecvTimeoutAfterData = 0;
}

bool ZotHttpConnection::Disconnect(ZotTermErr& /*err*/, CStringW& /*errText*/)
{
    m_socket.DisconnectSilent();
    m_bConnected = false;
    return true;
}

void ZotHttpConnection::DisconnectSilent()
{
    ZotTermErr err;
    CStringW text;
    Disconnect(err, text);
}

void ZotHttpRequest::Init(ZotHttpConnection& conn)
{
    if (!conn.m_sCurHostA.IsEmpty() && !conn.m_bInConnect && !conn.m_bUseWinInet &&
        (conn.m_sCurHostA != conn.m_sHostA || conn.m_nCurPort != conn.m_nPort || conn.m_bCurHttps != conn.m_bHttps))
        conn.DisconnectSilent();
    conn.m_sCurHostA = conn.m_sHostA;
    conn.m_nCurPort = conn.m_nPort;
    conn.m_bCurHttps = conn.m_bHttps;
    conn.m_bCurProxyPlain = conn.m_bProxyPlain;
    conn.m_sCurUrlA = conn.m_sUrlA;
    conn.m_bCurOtherOrigin = false;
    conn.m_bCurDowngraded = false;
}

bool ZotHttpHostIsClean(const CStringA& host)
{
    for (int i = 0; i < host.GetLength(); ++i) {
        const char c = host[i];
        if (c == '\r' || c == '\n' || c == '\t' || c == '\0' || c == ' ')
            return false;
    }
    return true;
}

bool StrLeftEqNoCaseRem(const CStringA& text, const CStringA& prefix, CStringA& rest)
{
    if (!StrLeftEqNoCase(text, prefix.GetString()))
        return false;
    rest = text.Mid(prefix.GetLength());
    return true;
}

// ---- connecting ------------------------------------------------------------------------

void ZotProcessProxyError(ZotHttpConnection& conn, ZotTermErr& err, const CStringW& errText)
{
    conn.m_sProxyHostA.Empty();
    conn.m_nProxyPort = 0;
    conn.m_bUseProxy = false;
    conn.m_sCurHostA = conn.m_sHostA;
    conn.m_nCurPort = conn.m_nPort;
    conn.m_bCurHttps = conn.m_bHttps;
    conn.m_bCurProxyPlain = false;
    conn.DisconnectSilent();
    if (conn.m_bInConnect) {
        err = ZotErrProxyTunnel;
        return;
    }
    err = ZotErrTryAgain;
    if (conn.m_pProgress)
        conn.m_pProgress->cbFsLog(1, CStringW(u"Proxy error, try direct connection: ") + errText);
}

bool ZotHttpConnection::ConnectHttp(ZotHttpConnectoid& record, ICopyProgress* progress, ZotTermErr& err,
                                    CStringW& errText)
{
    if (!ZotHttpHostIsClean(record.m_sHostA)) {
        err = ZotErrGeneral;
        errText = CStringW(u"cannot connect to host with a control character or blank in its name: ") +
                  Widen(QvPrintableA(record.m_sHostA));
        return false;
    }
    if (record.m_sUrl.IsEmpty())
        record.m_sUrl.Format(record.m_bHttps ? u"https://%S:%d" : u"http://%S:%d", record.m_sHostA.GetString(),
                             record.m_nPort);
    m_sHostA = record.m_sHostA;
    m_nPort = record.m_nPort;
    m_bHttps = record.m_bHttps;
    m_nSslMode = record.m_nSslMode;
    m_sUrlA = Narrow(record.m_sUrl);
    m_sUser = record.m_sUser;
    m_sPassword = record.m_sPassword;
    m_sCertFile = record.m_sCertFile;
    m_bUseProxy = record.m_bUseProxy;
    m_bProxyWanted = record.m_bUseProxy;
    m_bProxyPlain = !record.m_bTunnelAlways && !record.m_bHttps;
    m_pProgress = progress;
    m_bUseWinInet = record.m_bUseWinInet;
    m_bNoCertCheck = record.m_bNoCertCheck;
    m_bCookies = record.m_bCookies;
    m_bCookieFiles = record.m_bCookieFiles;

    m_sCurUrlA = m_sUrlA;
    m_sCurHostA = m_sHostA;
    m_nCurPort = m_nPort;
    m_bCurHttps = m_bHttps;
    m_bCurProxyPlain = m_bProxyPlain;
    m_bCurOtherOrigin = false;
    m_bCurDowngraded = false;

    m_socket.DisconnectSilent();
    m_nConnectTimeout = record.m_nConnectTimeout;
    m_nSendTimeout = record.m_nSendTimeout;
    m_nRecvTimeout = record.m_nRecvTimeout;
    m_nRecvTimeoutAfterData = record.m_nRecvTimeoutAfterData;

    m_bConnected = false;
    m_nAuthState = 0;
    m_nProxyAuthState = 0;
    m_digest.Empty();
    m_ntlm.Empty();
    m_ntlmProxy.Empty();
    m_passport.Empty();
    m_nStaleCount = 0;
    m_sProxyHostA.Empty();
    m_nProxyPort = 0;
    m_bInConnect = false;
    m_cookies.Empty();

    for (;;) {
        m_bCloseAfter = false;
        m_nRedirects = 0;
        if (ConnectSocket(true, progress, err, errText))
            return true;
        if (err != ZotErrTryAgain)
            return false;
    }
}

bool ZotHttpConnection::ConnectSocket(bool logProxy, ICopyProgress* progress, ZotTermErr& err, CStringW& errText)
{
    m_pProgress = progress;
    if (m_sHostA.IsEmpty()) {
        err = ZotErrGeneral;
        errText = u"cannot connect to host with empty name";
        return false;
    }
    if (m_bUseWinInet) {
        err = ZotErrGeneral;
        errText = u"WinInet is not present on UNIX";
        return false;
    }
    if (m_socket.IsConnected())
        m_socket.DisconnectSilent();
    m_socket.m_nConnectTimeout = m_nConnectTimeout;
    m_socket.m_nSendTimeout = m_nSendTimeout;
    m_socket.m_nRecvTimeout = m_nRecvTimeout;
    m_socket.m_nRecvTimeoutAfterData = unsigned(m_nRecvTimeoutAfterData);

    if (XwIsIpAddrPrivate(m_sCurHostA)) {
        m_sProxyHostA.Empty();
        m_nProxyPort = 0;
        m_bUseProxy = false;
    }
    if (m_bUseProxy) {
        if (g_proxy.m_bSystem) {
            CStringA url = m_sCurUrlA;
            int sep = url.Find("://");
            if (sep >= 0)
                url = CStringA(m_bCurHttps ? "https" : "http") + url.Mid(sep);
            m_sProxyUserA = g_proxy.m_sUserA;
            m_sProxyPasswordA = g_proxy.m_sPasswordA;
            // A source that answers "direct" leaves the outputs alone: they
            // must not still name the proxy of an earlier connect.
            m_sProxyHostA.Empty();
            int port = 0;
            if (!ZotGetSystemProxySettings(m_sCurHostA, m_nCurPort, url, m_sProxyHostA, port, m_sProxyUserA,
                                           m_sProxyPasswordA, progress, err, errText)) {
                m_nProxyPort = port;
                ZotProcessProxyError(*this, err, errText);
                return false;
            }
            m_nProxyPort = port;
        } else if (g_proxy.m_bManual) {
            m_sProxyHostA = g_proxy.m_sHostA;
            m_nProxyPort = g_proxy.m_nPort;
            m_sProxyUserA = g_proxy.m_sUserA;
            m_sProxyPasswordA = g_proxy.m_sPasswordA;
        }
    }

    if (!m_bUseProxy || m_sProxyHostA.IsEmpty()) {
        m_sProxyHostA.Empty();
        m_nProxyPort = 0;
        m_bUseProxy = false;
        m_socket.m_sClientCert = m_sCertFile;
        if (!m_socket.ConnectSock(m_sCurHostA, m_nCurPort, m_bCurHttps, m_bNoCertCheck, m_nSslMode, progress, err,
                                  errText))
            return false;
        m_sRemoteIpA = m_socket.GetIPaddr();
        m_bConnected = true;
        return true;
    }

    if (!m_socket.ConnectSock(m_sProxyHostA, m_nProxyPort, false, false, m_nSslMode, progress, err, errText)) {
        ZotProcessProxyError(*this, err, errText);
        return false;
    }

    if (!m_bCurProxyPlain) {
        CStringA target;
        target.Format("%s:%d", m_sCurHostA.GetString(), m_nCurPort);
        const CStringA savedHost = m_sHostA, savedCurHost = m_sCurHostA;
        const int32_t savedPort = m_nPort, savedCurPort = m_nCurPort;
        const bool savedHttps = m_bHttps, savedCurHttps = m_bCurHttps;
        const uint32_t savedSslMode = m_nSslMode;
        const CStringA proxyHost = m_sProxyHostA;
        const int32_t proxyPort = m_nProxyPort;

        m_sHostA = proxyHost;
        m_nPort = proxyPort;
        m_bHttps = false;
        m_sProxyHostA.Empty();
        m_nProxyPort = 0;
        m_bUseProxy = false;
        m_bInConnect = true;

        ZotHttpTxn txn;
        txn.m_sMethodA = "CONNECT";
        txn.m_sPathA = target;
        txn.m_sHeadersA = CStringA("Connection: Keep-Alive\r\nHost: ") + target + "\r\n";
        txn.m_bStdHeaders = false;
        txn.m_bReadToEnd = false;
        ZotHttpRequest req;
        ZotTermErr tunnelErr;
        CStringW tunnelText;
        const bool ok = ZotHttpSendReceive(*this, req, txn, tunnelErr, tunnelText);

        m_sHostA = savedHost;
        m_sCurHostA = savedCurHost;
        m_nPort = savedPort;
        m_nCurPort = savedCurPort;
        m_bHttps = savedHttps;
        m_bCurHttps = savedCurHttps;
        m_nSslMode = savedSslMode;
        m_bInConnect = false;

        if (ok && m_socket.IsConnected()) {
            m_sProxyHostA = proxyHost;
            m_nProxyPort = proxyPort;
            m_bUseProxy = true;
            m_socket.m_bNoVerify = m_bNoCertCheck;
            if (m_bCurHttps && !m_socket.SwitchToSecure(m_sCurHostA, m_sCertFile, m_nSslMode, err, errText))
                return false;
            if (!m_bCurHttps && m_socket.HasUnreadInput()) {
                // Nothing was asked of the target yet: such bytes would be
                // read as the answer to the first request.
                errText.Format(u"Proxy %S:%d sent data after CONNECT before any request", proxyHost.GetString(),
                               proxyPort);
                err = ZotErrGeneral;
                m_socket.DisconnectSilent();
                return false;
            }
        } else {
            if (ok)
                errText.Format(u"Proxy %S:%d closed connection after CONNECT", m_sHostA.GetString(), m_nPort);
            else
                errText = CStringW(u"Connect to Proxy: ") + tunnelText;
            ZotProcessProxyError(*this, err, errText);
            return false;
        }
    }

    if (logProxy && progress) {
        CStringW line;
        line.Format(u"Using proxy %S:%d http-style=%d", m_sProxyHostA.GetString(), m_nProxyPort,
                    m_bProxyPlain ? 1 : 0);
        progress->cbFsLog(2, line);
    }
    m_bConnected = true;
    return true;
}

// ---- transactions ------------------------------------------------------------------------

bool ZotHttpSendReceiveBase(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn, ZotTermErr& err,
                            CStringW& errText)
{
    {
        ZotTermErr skipErr;
        CStringW skipText;
        ZotHttpClientSkipBody(conn, txn, skipErr, skipText);
    }
    // Every request starts at the configured server, a streamed body too:
    // a redirect answered for an earlier request must not carry this one,
    // credentials stripped or not, to the host that redirect named.
    req.Init(conn);

    bool networkRetried = false;
    for (int attempt = 0; attempt < kZotHttpMaxAttempts; ++attempt) {
        if (ZotHttpSendHeaderSmallBody(conn, req, txn, err, errText)) {
            if (txn.m_nBodyType == 2)
                return true;
            if (ZotHttpRecvHeaderSmallBody(conn, req, txn, err, errText))
                return true;
        }
        if (ZotIsNetworkErr(err)) {
            // A target reached by a redirect is not asked again: the reset
            // below returns to the configured host, which must not get the
            // redirect's path in its place.
            const bool moved = conn.m_sCurHostA != conn.m_sHostA || conn.m_nCurPort != conn.m_nPort ||
                               conn.m_bCurHttps != conn.m_bHttps;
            conn.DisconnectSilent();
            req.Init(conn);
            if (txn.m_bFollow && !networkRetried && !moved) {
                networkRetried = true;
                continue;
            }
            return false;
        }
        if (err == ZotErrTryAgain)
            continue;
        return false;
    }
    errText += u"; ZotHttpSendReceive: Too many attempts";
    return false;
}

bool ZotHttpSendReceive(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn, ZotTermErr& err,
                        CStringW& errText)
{
    bool ok = ZotHttpSendReceiveBase(conn, req, txn, err, errText);
    ICopyProgress* progress = conn.m_pProgress;
    if (progress) {
        CStringA headers;
        ZotFormatInHttpHeadersForLogging(txn.m_headers, headers);
        CStringA line;
        if (ok)
            line.Format("CRsp<- %s:%d %d '%s' h=[%s] b=%lld:%d", conn.m_sHostA.GetString(), conn.m_nPort,
                        int(txn.m_nStatus), txn.m_sReasonA.GetString(), headers.GetString(),
                        (long long)txn.m_nRecvLen, txn.m_bBodyDone ? 1 : 0);
        else
            line.Format("CRsp<- %s:%d ERR='%S' %d '%s' h=[%s] b=%lld:%d", conn.m_sHostA.GetString(), conn.m_nPort,
                        errText.GetString(), int(txn.m_nStatus), txn.m_sReasonA.GetString(), headers.GetString(),
                        (long long)txn.m_nRecvLen, txn.m_bBodyDone ? 1 : 0);
        progress->cbFsLog(4, Widen(line));
        if (progress->cbShouldStop(err, errText))
            ok = false;
    }
    if (!ok && err != ZotErrStopped) {
        const bool is2xx = txn.m_nStatus >= 200 && txn.m_nStatus <= 299;
        if (txn.m_nStatus != 0 && !is2xx) {
            const auto* reason = txn.m_headers.Lookup(CStringA("reason"));
            if (reason) {
                CStringW decoded, decodeErr;
                if (QvUtf8ToUnicode(reason->m_value.m_sValueA, decoded, decodeErr))
                    errText = CStringW(u"server said: ") + decoded;
                else
                    errText = CStringW(u"server said: Bad UTF-8: ") + Widen(reason->m_value.m_sValueA);
            }
        }
        if (err == ZotErrProtocol && txn.m_nStatus != 0 && txn.m_nStatus != 519) {
            const auto* kind = txn.m_headers.Lookup(CStringA("x-zot-err"));
            if (kind) {
                int value = 0;
                ZotTermErr parseErr;
                CStringW parseText;
                if (XwParseInt32(kind->m_value.m_sValueA.GetString(), "x-zot-err", value, parseErr, parseText))
                    err = ZotErrFromServerKind(value);
            }
        }
    }
    return ok;
}

bool ZotHttpTxn::SendReceiveTxn(ZotHttpConnection& conn, ZotTermErr& err, CStringW& errText)
{
    m_nStatus = 0;
    err = ZotErrNone;
    errText.Empty();
    ZotHttpRequest req;
    return ZotHttpSendReceive(conn, req, *this, err, errText);
}

namespace {

/** Splits the record's address; fills the record's host, port and TLS flag
 *  and gives the path with its extra information ("/" when empty). */
bool CrackRecordUrl(ZotHttpConnectoid& record, CUrl& url, CStringA& path, ZotTermErr& err, CStringW& errText)
{
    if (!url.CrackUrl(record.m_sUrl.GetString())) {
        err = ZotErrGeneral;
        errText = CStringW(u"cannot crack URL ") + ZotUrlWithoutPassword(record.m_sUrl);
        return false;
    }
    path = Narrow(url.GetUrlPathFull());
    if (path.IsEmpty())
        path = "/";
    return true;
}

void FillRecordTarget(ZotHttpConnectoid& record, const CUrl& url)
{
    record.m_sHostA = Narrow(CStringW(url.GetHostName()));
    record.m_nPort = url.GetPortNumber();
    record.m_bHttps = url.GetScheme() == kUrlSchemeHttps;
}

} // namespace

bool DoZotHttpTxnAndClose(ZotHttpTxn& txn, ZotHttpConnectoid& record, ZotHttpConnection& conn,
                          ICopyProgress* progress, ZotTermErr& err, CStringW& errText)
{
    txn.m_headers.Empty();
    txn.m_cookies.Empty();
    CUrl url;
    CStringA path;
    if (!CrackRecordUrl(record, url, path, err, errText))
        return false;
    const int scheme = url.GetScheme();
    if (scheme == kUrlSchemeHttp || scheme == kUrlSchemeHttps) {
        FillRecordTarget(record, url);
        if (!conn.ConnectHttp(record, progress, err, errText))
            return false;
        txn.m_sPathA = path;
        return txn.SendReceiveTxn(conn, err, errText);
    }
    if (scheme == kUrlSchemeFile) {
        CStringW rest;
        if (!StrLeftEqNoCaseRem(record.m_sUrl, CStringW(u"file://"), rest)) {
            err = ZotErrGeneral;
            errText = CStringW(u"Bad File URL: ") + record.m_sUrl;
            return false;
        }
        CZotHandle handle;
        if (!XwOpenLocalFileForRead(rest, handle, err, errText)) {
            errText = CStringW(u"reading file://: ") + errText;
            return false;
        }
        txn.m_sRecvBodyA.Empty();
        char* buffer = txn.m_sRecvBodyA.GetBuffer(int(kZotHttpFileUrlMax));
        uint32_t total = 0;
        while (total < kZotHttpFileUrlMax) {
            uint32_t got = 0;
            if (!XwReadLocalFile(handle, reinterpret_cast<uint8_t*>(buffer) + total, kZotHttpFileUrlMax - total, got,
                                 err, errText)) {
                txn.m_sRecvBodyA.ReleaseBufferSetLength(int(total));
                errText = CStringW(u"reading file://: ") + errText;
                return false;
            }
            if (got == 0)
                break;
            total += got;
        }
        txn.m_sRecvBodyA.ReleaseBufferSetLength(int(total));
        return true;
    }
    err = ZotErrGeneral;
    errText = CStringW(u"bad URL: ") + ZotUrlWithoutPassword(record.m_sUrl);
    return false;
}

bool DoZotHttpTxnAndClose(ZotHttpTxn& txn, ZotHttpConnectoid& record, ICopyProgress* progress, ZotTermErr& err,
                          CStringW& errText)
{
    ZotHttpConnection conn;
    return DoZotHttpTxnAndClose(txn, record, conn, progress, err, errText);
}

bool DoZotHttpTxnAndCloseTryBoth(ZotHttpTxn& txn, ZotHttpConnectoid& record, ICopyProgress* progress,
                                 ZotTermErr& err, CStringW& errText)
{
    record.m_bUseWinInet = false;
    return DoZotHttpTxnAndClose(txn, record, progress, err, errText);
}

bool ZotHttpOpenConn(ZotHttpConnectoid& record, ZotHttpConnection& conn, ZotHttpTxn& txn, ICopyProgress* progress,
                     ZotTermErr& err, CStringW& errText)
{
    CUrl url;
    CStringA path;
    if (!CrackRecordUrl(record, url, path, err, errText))
        return false;
    txn.m_sPathA = path;
    FillRecordTarget(record, url);
    return conn.ConnectHttp(record, progress, err, errText);
}
