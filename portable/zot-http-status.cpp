// What a complete response means for its transaction: success, another
// attempt (kind 12), or failure; the server and proxy authentication state
// machines, redirects, the switch to TLS and retry requests. Also the
// Passport sign-in exchange.

#include "zot-http.h"
#include "zot-string-util.h"
#include "zot-time.h"
#include "zot-url.h"

namespace {

CStringW Widen(const CStringA& s) { return CStringW(s.GetString(), s.GetLength()); }

void Log(const ZotHttpConnection& conn, int level, const CStringW& text)
{
    if (conn.m_pProgress)
        conn.m_pProgress->cbFsLog(level, text);
}

ZotHttpStatusResult TryAgain(ZotTermErr& err)
{
    err = ZotErrTryAgain;
    return ZotHttpStatusResult::Failure;
}

ZotHttpStatusResult Fail(ZotTermErr& err, ZotErrType kind)
{
    err = kind;
    return ZotHttpStatusResult::Failure;
}

ZotHttpStatusResult DropProxy(ZotHttpConnection& conn, ZotTermErr& err, const CStringW& errText)
{
    ZotProcessProxyError(conn, err, errText);
    return ZotHttpStatusResult::Failure;
}

void ServerSays(const ZotHttpTxn& txn, CStringW& errText)
{
    errText.Format(u"Server says: %S (status code %d)", txn.m_sReasonA.GetString(), int(txn.m_nStatus));
}

/** Why a challenge of another origin than the configured one goes
 *  unanswered; follows the scheme's refusal text. */
constexpr const char16_t* kOtherOriginRefusal = u"; credentials are only sent to the server they were configured for";

CStringW BadState(const char16_t* pattern, int state)
{
    CStringW text;
    text.Format(pattern, state);
    return text + kZotHttpSupportEmail;
}

ZotHttpStatusResult ServerAuth(ZotHttpConnection& conn, ZotHttpTxn& txn, ZotTermErr& err, CStringW& errText)
{
    ServerSays(txn, errText);
    if (txn.m_nStatus == 401 && !txn.GetRecvHeader("x-zot-auth-alt-otp").IsEmpty())
        return Fail(err, ZotErrSecondFactor);
    const CStringA challenge = txn.GetRecvHeader("www-authenticate");
    if (challenge.IsEmpty()) {
        conn.m_nAuthState = 0;
        return Fail(err, ZotErrProtocol);
    }
    if (conn.m_bCurDowngraded) {
        // Reached by a redirect from https: whatever scheme it asks for,
        // the answer would travel in the clear to a server the caller did
        // not name.
        conn.m_nAuthState = 0;
        errText += u"; credentials are not sent over plain http after a redirect from https";
        return Fail(err, ZotErrAuth);
    }
    XwAuthMethodMap methods;
    enZotAuthMethod method = enZotAuthNone;
    ZotTermErr parseErr;
    CStringW parseText;
    if (!ZotHttpGetAuthMethod(challenge, methods, method, false, parseErr, parseText)) {
        conn.m_nAuthState = 0;
        errText += CStringW(u"; auth: ") + parseText;
        return Fail(err, parseErr.m_kind);
    }
    if (conn.m_bCurOtherOrigin) {
        // A redirect led here: answering would hand the caller's user and
        // password (or a ticket made from them) to a server the caller did
        // not name. It reads as a refused login.
        const char16_t* refusal = nullptr;
        switch (method) {
        case enZotAuthNtlm: refusal = u"Incorrect NTLM Auth UserID or Password: "; break;
        case enZotAuthBasic: refusal = u"Incorrect Basic auth UserID or Password: "; break;
        case enZotAuthDigest: refusal = u"Incorrect Digest auth UserID or Password: "; break;
        case enZotAuthPassport: refusal = u"Incorrect Windows Live/MS Passport UserID or Password: "; break;
        default: break;
        }
        if (refusal) {
            conn.m_nAuthState = 0;
            errText = CStringW(refusal) + errText + kOtherOriginRefusal;
            return Fail(err, ZotErrAuth);
        }
    }
    const CStringW host = Widen(conn.m_sCurHostA);
    const CStringW server = Widen(txn.m_sServerA);
    switch (method) {
    case enZotAuthNtlm:
        switch (conn.m_nAuthState) {
        case 0:
        case 1:
            Log(conn, 3, CStringW(u"NTLM auth negotiation requested by server ") + host + u": " + server);
            conn.m_nAuthState = 3;
            errText = u"[requesting NTLM1 auth]: ";
            return TryAgain(err);
        case 3: {
            CStringW ntlmText;
            if (!conn.m_ntlm.ParseNtlmType2(methods, ntlmText)) {
                conn.m_nAuthState = 0;
                errText = ntlmText;
                return Fail(err, ZotErrAuth);
            }
            Log(conn, 3, CStringW(u"NTLM auth: ") + conn.m_ntlm.m_sDomain);
            conn.m_nAuthState = 4;
            errText = u"[requesting NTLM2 auth]: ";
            return TryAgain(err);
        }
        case 4:
            errText = CStringW(u"Incorrect NTLM Auth UserID or Password: ") + errText;
            conn.m_nAuthState = 3;
            return Fail(err, ZotErrAuth);
        case 5:
            Log(conn, 2, u"NTLM auth requested again");
            conn.m_nAuthState = 3;
            errText = u"[requesting NTLM3 auth]: ";
            return TryAgain(err);
        default:
            errText = BadState(u"NTLM auth got into bad state %d, report to ", conn.m_nAuthState);
            conn.m_nAuthState = 0;
            return Fail(err, ZotErrAuth);
        }
    case enZotAuthBasic:
        if (conn.m_nAuthState == 1) {
            conn.m_nAuthState = 0;
            errText = CStringW(u"Incorrect Basic auth UserID or Password: ") + errText;
            return Fail(err, ZotErrAuth);
        }
        Log(conn, 3, CStringW(u"Basic authentication requested by server ") + host + u": " + server);
        conn.m_nAuthState = 1;
        errText = u"[requesting Basic auth]: ";
        return TryAgain(err);
    case enZotAuthDigest: {
        bool stale = false;
        conn.m_digest.Parse(methods, conn.m_sUser, conn.m_sPassword, stale);
        if (conn.m_nAuthState == 2 && stale) {
            if (++conn.m_nStaleCount >= kZotHttpMaxStaleNonces) {
                conn.m_nAuthState = 0;
                errText = u"Digest authentication failed due to everlasting nonce expiration";
                return Fail(err, ZotErrAuth);
            }
            errText = u"[Digest auth stale nonce]: ";
            return TryAgain(err);
        }
        if (conn.m_nAuthState == 2) {
            conn.m_nAuthState = 0;
            errText = CStringW(u"Incorrect Digest auth UserID or Password: ") + errText;
            return Fail(err, ZotErrAuth);
        }
        Log(conn, 3, CStringW(u"Digest authentication requested by server ") + host + u": " + server);
        conn.m_nAuthState = 2;
        errText = u"[requesting Digest auth]: ";
        return TryAgain(err);
    }
    case enZotAuthPassport:
        errText = u"Incorrect Windows Live/MS Passport UserID or Password";
        return Fail(err, ZotErrAuth);
    default:
        // The chooser may pick a scheme this client has no exchange for
        // (zotmd5) or none at all: both end the exchange as unsupported.
        conn.m_nAuthState = 0;
        errText = CStringW(u"Auth method not supported: ") + Widen(challenge) + u", Error: " + errText;
        return Fail(err, ZotErrAuth);
    }
}

ZotHttpStatusResult ProxyAuth(ZotHttpConnection& conn, ZotHttpTxn& txn, ZotTermErr& err, CStringW& errText)
{
    const CStringA challenge = txn.GetRecvHeader("proxy-authenticate");
    if (challenge.IsEmpty()) {
        conn.m_nProxyAuthState = 0;
        ServerSays(txn, errText);
        return Fail(err, ZotErrProtocol);
    }
    XwAuthMethodMap methods;
    enZotAuthMethod method = enZotAuthNone;
    ZotTermErr parseErr;
    CStringW parseText;
    if (!ZotHttpGetAuthMethod(challenge, methods, method, false, parseErr, parseText)) {
        conn.m_nProxyAuthState = 0;
        ServerSays(txn, errText);
        errText += CStringW(u"; proxy header: ") + parseText;
        return DropProxy(conn, err, errText);
    }
    const CStringW host = Widen(conn.m_sCurHostA);
    switch (method) {
    case enZotAuthNtlm:
        switch (conn.m_nProxyAuthState) {
        case 0:
        case 1:
            Log(conn, 2, CStringW(u"Proxy NTLM auth negotiation started by ") + host);
            conn.m_nProxyAuthState = 3;
            errText = u"NTLM Proxy Authentication rejected: go to NTLM-1";
            return TryAgain(err);
        case 3: {
            CStringW ntlmText;
            if (!conn.m_ntlmProxy.ParseNtlmType2(methods, ntlmText)) {
                errText = ntlmText;
                return DropProxy(conn, err, errText);
            }
            Log(conn, 2, CStringW(u"Proxy NTLM auth domain: ") + conn.m_ntlmProxy.m_sDomain);
            conn.m_nProxyAuthState = 4;
            errText = u"NTLM Proxy Authentication rejected: go from NTLM-1 to NTLM-2";
            return TryAgain(err);
        }
        case 4:
            errText = u"Incorrect NTLM Proxy Authentication Credentials (NTLM-2)";
            return DropProxy(conn, err, errText);
        case 5:
            Log(conn, 2, u"Proxy NTLM auth requested again");
            conn.m_nProxyAuthState = 3;
            errText = u"NTLM Proxy Authentication: go from Authoirzed to NTLM-1";
            return TryAgain(err);
        default:
            errText = BadState(u"NTLM auth got into bad state %d, report to ", conn.m_nProxyAuthState);
            conn.m_nProxyAuthState = 0;
            return DropProxy(conn, err, errText);
        }
    case enZotAuthBasic:
        if (conn.m_nProxyAuthState == 1) {
            conn.m_nProxyAuthState = 0;
            errText = u"Incorrect Proxy Basic Authentication Credentials";
            return DropProxy(conn, err, errText);
        }
        if (conn.m_bInConnect)
            Log(conn, 2, CStringW(u"Basic authentication requested by HTTP proxy ") + host);
        else
            Log(conn, 2, CStringW(u"Basic authentication requested by Connect proxy ") + Widen(conn.m_sProxyHostA));
        conn.m_nProxyAuthState = 1;
        errText = u"[requesting Proxy Basic Auth]";
        return TryAgain(err);
    default:
        // Digest, Passport and unknown schemes have no proxy exchange here.
        conn.m_nProxyAuthState = 0;
        {
            CStringW said;
            ServerSays(txn, said);
            errText = CStringW(u"Proxy Auth method not supported: ") + Widen(challenge) + u", Error: " + said;
        }
        return DropProxy(conn, err, errText);
    }
}

ZotHttpStatusResult Redirect(ZotHttpConnection& conn, ZotHttpTxn& txn, ZotTermErr& err, CStringW& errText)
{
    const CStringA challenge = txn.GetRecvHeader("www-authenticate");
    if (!challenge.IsEmpty()) {
        XwAuthMethodMap methods;
        enZotAuthMethod method = enZotAuthNone;
        ZotTermErr parseErr;
        CStringW parseText;
        if (ZotHttpGetAuthMethod(challenge, methods, method, false, parseErr, parseText) &&
            method == enZotAuthPassport) {
            if (conn.m_nAuthState == 0 || conn.m_nAuthState == 6) {
                if (conn.m_bCurDowngraded) {
                    errText = u"Passport sign-in refused: credentials are not sent over plain http after a redirect "
                              u"from https";
                    return Fail(err, ZotErrAuth);
                }
                if (conn.m_bCurOtherOrigin) {
                    errText = CStringW(u"Incorrect Windows Live/MS Passport UserID or Password") + kOtherOriginRefusal;
                    return Fail(err, ZotErrAuth);
                }
                CStringA orgUrl;
                orgUrl.Format("http://%s%s", conn.m_sCurHostA.GetString(), txn.m_sPathA.GetString());
                if (!ZotMSPassportAuthenticate(conn.m_passport, methods, conn.m_bProxyWanted, conn.m_sCurUrlA,
                                               conn.m_sUser, conn.m_sPassword, txn.m_sMethodA, orgUrl, err,
                                               errText))
                    return ZotHttpStatusResult::Failure;
                conn.m_nAuthState = conn.m_nAuthState == 0 ? 6 : 7;
                errText = u"[requested Passport auth]: ";
                return TryAgain(err);
            }
            if (conn.m_nAuthState == 7) {
                errText = u"Incorrect Windows Live/MS Passport UserID or Password";
                return Fail(err, ZotErrAuth);
            }
        }
    }
    const CStringA location = txn.GetRecvHeader("location");
    if (location.IsEmpty()) {
        errText = u"Cannot get redirect location";
        return Fail(err, ZotErrProtocol);
    }
    CUrl url;
    if (!url.CrackUrl(Widen(location).GetString())) {
        errText = u"Cannot parse redirect URL";
        return Fail(err, ZotErrProtocol);
    }
    // Only what this client speaks is followed: another scheme would be
    // requested as plain http from whatever host and port it names.
    if (url.GetScheme() != kUrlSchemeHttp && url.GetScheme() != kUrlSchemeHttps) {
        errText = CStringW(u"Cannot parse redirect URL: only http and https are followed, not ") +
                  url.GetSchemeName();
        return Fail(err, ZotErrProtocol);
    }
    const CStringW hostW(url.GetHostName());
    const CStringA host(hostW.GetString(), hostW.GetLength());
    if (!ZotHttpHostIsClean(host)) {
        errText = u"Cannot parse redirect URL: a control character or blank in the host name";
        return Fail(err, ZotErrProtocol);
    }
    if (++conn.m_nRedirects <= 3)
        Log(conn, 3, CStringW(u"Redirecting to ") + Widen(location));

    // The scheme name in any case: "HTTPS:" must not be fetched in the clear.
    const bool https = url.GetScheme() == kUrlSchemeHttps;
    int port = url.GetPortNumber();
    if (port == 0)
        port = https ? 443 : 80;

    if (host.CompareNoCase(conn.m_sCurHostA) != 0 || port != conn.m_nCurPort || https != conn.m_bCurHttps) {
        conn.DisconnectSilent();
        if (conn.m_bCurHttps && !https)
            conn.m_bCurDowngraded = true;
        conn.m_sCurUrlA = location;
        conn.m_sCurHostA = host;
        conn.m_nCurPort = port;
        conn.m_bCurHttps = https;
        conn.m_bCurProxyPlain = !https;
        // Another origin (scheme, host or port) gets neither the
        // authentication set up for this one, nor its cookies, nor the
        // caller's credential lines.
        conn.m_nAuthState = 0;
        conn.m_cookies.Empty();
        conn.m_bCurOtherOrigin = host.CompareNoCase(conn.m_sHostA) != 0 || port != conn.m_nPort ||
                                 https != conn.m_bHttps;
    }
    const CStringW path = url.GetUrlPathFull();
    txn.m_sPathA = path.IsEmpty() ? CStringA("/") : CStringA(path.GetString(), path.GetLength());
    errText = u"]Redirecting]";
    return TryAgain(err);
}

} // namespace

void ZotHttpAuthBookkeeping(ZotHttpConnection& conn, const ZotHttpTxn& txn)
{
    const uint32_t status = txn.m_nStatus;
    if (status != 401 && status != 403 && conn.m_nAuthState == 4)
        conn.m_nAuthState = 5;
    if (status != 407 && conn.m_nProxyAuthState == 4)
        conn.m_nProxyAuthState = 5;
    if (status >= 200 && status <= 299 && conn.m_nAuthState == 7)
        conn.m_nAuthState = 6;
}

ZotHttpStatusResult ZotHttpCheckStatus(ZotHttpConnection& conn, ZotHttpTxn& txn, ZotTermErr& err,
                                       CStringW& errText)
{
    const uint32_t status = txn.m_nStatus;
    if ((status >= 200 && status <= 299) || status == 304) {
        conn.m_bConnected = true;
        return ZotHttpStatusResult::Success;
    }
    switch (status) {
    case 100:
        return ZotHttpStatusResult::ReadNext;
    case 401:
    case 403:
        return ServerAuth(conn, txn, err, errText);
    case 407:
        return ProxyAuth(conn, txn, err, errText);
    case 301:
    case 302:
    case 303:
    case 305:
    case 307:
        if (!txn.m_bFollow) {
            conn.m_bConnected = true;
            return ZotHttpStatusResult::Success;
        }
        return Redirect(conn, txn, err, errText);
    default:
        break;
    }
    if (status == 426 && !conn.m_bCurHttps) {
        conn.m_bHttps = true;
        conn.m_bCurHttps = true;
        conn.DisconnectSilent();
        errText = u"[Forcing SSL]";
        return TryAgain(err);
    }
    if (status == 503 && !txn.GetRecvHeader("retry-after").IsEmpty()) {
        XwSleepSec(2);
        errText = CStringW(u"Server wants retry: ") + Widen(txn.m_sReasonA);
        return TryAgain(err);
    }
    if (status == 507) {
        ServerSays(txn, errText);
        return Fail(err, ZotErrStorageFull);
    }
    if (status == 404) {
        errText = u"Not Found by server";
        return Fail(err, ZotErrNotFound);
    }
    ServerSays(txn, errText);
    return Fail(err, ZotErrProtocol);
}

// ---- Passport ------------------------------------------------------------------------------

const char16_t* const kZotPassportNexusHost = u"nexus.passport.com";
CZotPassportNexusInfo g_passportNexus;

bool ZotMSPassportAuthenticate(ZotMSPassportAuth& passport, const XwAuthMethodMap& challenge, bool useProxy,
                               const CStringA& /*curUrl*/, const CStringW& user, const CStringW& password,
                               const CStringA& method, const CStringA& orgUrl, ZotTermErr& err, CStringW& errText)
{
    CStringA loginUrl;
    {
        ZotHttpConnectoid record;
        // The usual port stays out of the address.
        record.m_sUrl = CStringW(u"https://") + g_passportNexus.m_sHost;
        if (g_passportNexus.m_nPort != kZotPassportNexusPort)
            record.m_sUrl.AppendFormat(u":%d", int(g_passportNexus.m_nPort));
        record.m_sUrl += u"/rdr/pprdr.asp";
        record.m_bCookies = true;
        record.m_bCookieFiles = true;
        record.m_bNoCertCheck = false;
        record.m_bUseProxy = useProxy;
        ZotHttpTxn txn;
        txn.m_sMethodA = "GET";
        if (!DoZotHttpTxnAndClose(txn, record, nullptr, err, errText))
            return false;
        loginUrl = ZotMSPassportAuth::GetLoginServerUrl(txn.GetRecvHeader("passporturls"));
    }
    CStringA escapedUser = XwEncodeAndEscapePath(true, user);
    CStringA escapedPassword = XwEncodeAndEscapePath(true, password);
    ZotHttpConnectoid record;
    record.m_sUrl = Widen(loginUrl);
    record.m_bUseProxy = useProxy;
    record.m_bNoCertCheck = false;
    ZotHttpTxn txn;
    txn.m_sMethodA = "GET";
    txn.m_sHeadersA = ZotMSPassportAuth::GetSignInHeader(challenge, escapedUser, escapedPassword, method, orgUrl);
    XwSecureEmptyA(escapedPassword);
    const bool ok = DoZotHttpTxnAndClose(txn, record, nullptr, err, errText);
    XwSecureEmptyA(txn.m_sHeadersA);
    if (!ok) {
        errText = CStringW(u"Passport auth error: ") + errText;
        err = ZotErrProtocol;
        return false;
    }
    return passport.TakeTicket(txn.GetRecvHeader("authentication-info"), err, errText);
}
