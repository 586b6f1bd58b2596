// Writing one HTTP/1.1 request: header in a fixed order, then a body from
// memory or streamed by the caller, optionally in chunked coding.

#include <ctime>

#include "zot-fileio.h"
#include "zot-http.h"
#include "zot-string-util.h"
#include "zot-time.h"
#include "zot-trace.h"
#include "zot-sysinfo.h"
#include "zot-utf.h"

namespace {

/** Whether a caller's header line may go to another origin than the one
 *  the caller addressed: lines that carry credentials may not. */
bool IsCredentialHeaderLine(const CStringA& line)
{
    static const char* const kNames[] = {"authorization:", "proxy-authorization:", "ticket:", "cookie:"};
    for (const char* name : kNames)
        if (StrLeftEqNoCase(line, name))
            return true;
    return false;
}

/** The caller's lines without those that carry credentials. */
CStringA WithoutCredentialLines(const CStringA& block)
{
    CStringA out;
    int pos = 0;
    while (pos < block.GetLength()) {
        int end = block.Find("\r\n", pos);
        int next = end < 0 ? block.GetLength() : end + 2;
        CStringA line = block.Mid(pos, next - pos);
        if (!IsCredentialHeaderLine(line))
            out += line;
        pos = next;
    }
    return out;
}

bool ContainsDateLine(const CStringA& block)
{
    return StrLeftEqNoCase(block, "Date:") || [&] {
        CStringA lower = block;
        lower.MakeLower();
        return lower.Find("\r\ndate:") >= 0;
    }();
}

} // namespace

CStringA ZotHttpLengthStr(int64_t length)
{
    if (length == -1)
        return "[unknown]";
    if (length == -2)
        return "[chunked]";
    CStringA text;
    text.Format("%lld", (long long)length);
    return text;
}

bool StrReplaceFromToA(CStringA& text, const char* startMark, const char* endMark, const char* replacement)
{
    int start = text.Find(startMark);
    if (start < 0)
        return false;
    int end = text.Find(endMark, start);
    if (end < 0)
        return false;
    text = text.Left(start) + replacement + text.Mid(end);
    return true;
}

void ZotFormatOutHttpHeadersForLogging(const CStringA& block, int64_t bodyLen, CStringA& logText,
                                       CStringA& lengthText)
{
    logText = block;
    logText.MakeLower();
    StrReplaceFromToA(logText, "www-authenticate: ", "\r\n", "www-auth: ...");
    StrReplaceFromToA(logText, "authorization: ", "\r\n", "auth: ...");
    StrReplaceFromToA(logText, "ticket: ", "\r\n", "ticket: ...");
    logText.Replace("\r\n", "|");
    logText = QvPrintableA(logText);
    lengthText = ZotHttpLengthStr(bodyLen);
}

void ZotHttpAddHeaderStr(CStringA& block, const CStringA& name, const CStringA& value)
{
    if (name.IsEmpty() || value.IsEmpty())
        return;
    block.AppendFormat("%s: %s\r\n", name.GetString(), value.GetString());
}

bool vHttpPutChunk(vSocket& sock, const void* bytes, uint32_t count, ZotTermErr& err, CStringW& errText)
{
    CStringA head;
    head.Format("%x\r\n", count);
    if (!sock.SendString(head, err, errText))
        return false;
    if (count && !sock.SendBuf(bytes, count, err, errText))
        return false;
    return sock.SendString("\r\n", err, errText);
}

bool ZotHttpSendBodyBuf(ZotHttpConnection& conn, ZotHttpRequest& /*req*/, ZotHttpTxn& txn, const void* bytes,
                        uint32_t count, ZotTermErr& err, CStringW& errText)
{
    if (conn.m_bUseWinInet)
        return true;
    bool ok = txn.m_nBodyLen == -2 ? vHttpPutChunk(conn.m_socket, bytes, count, err, errText)
                                   : (count == 0 || conn.m_socket.SendBuf(bytes, count, err, errText));
    if (ok)
        txn.m_nBodySent += count;
    return ok;
}

bool ZotHttpSendBodyStr(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn, const CStringA& text,
                        ZotTermErr& err, CStringW& errText)
{
    return ZotHttpSendBodyBuf(conn, req, txn, text.GetString(), uint32_t(text.GetLength()), err, errText);
}

bool ZotHttpSendBodyFile(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn, const CStringW& path,
                         ZotTermErr& err, CStringW& errText)
{
    CZotHandle handle;
    if (!XwOpenLocalFileForRead(path, handle, err, errText)) {
        errText = CStringW(u"cannot open file to read: ") + errText;
        return false;
    }
    ZOT::CTempBuffer<uint8_t> buffer(kZotHttpFilePiece);
    for (;;) {
        uint32_t got = 0;
        if (!XwReadLocalFile(handle, buffer, kZotHttpFilePiece, got, err, errText)) {
            errText = CStringW(u"cannot read file: ") + errText;
            return false;
        }
        if (got == 0)
            return true;
        if (!ZotHttpSendBodyBuf(conn, req, txn, buffer, got, err, errText)) {
            errText = CStringW(u"cannot write file: ") + errText;
            return false;
        }
    }
}

bool ZotHttpSendFlush(ZotHttpConnection& conn, ZotHttpRequest& /*req*/, ZotHttpTxn& txn, ZotTermErr& err,
                      CStringW& errText)
{
    if (conn.m_bUseWinInet)
        return true;
    // The last chunk and the empty trailer end the body exactly; a further
    // empty line would be read by the server as the start of the next
    // request on a kept-alive connection.
    if (txn.m_nBodyLen == -2 && !vHttpPutChunk(conn.m_socket, nullptr, 0, err, errText)) {
        errText = CStringW(u"Cannot write chunk: ") + errText;
        return false;
    }
    if (!conn.m_socket.Flush(err, errText)) {
        errText = CStringW(u"Cannot flush chunk: ") + errText;
        return false;
    }
    return true;
}

bool ZotHttpSendHeaderSmallBody(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn, ZotTermErr& err,
                                CStringW& errText)
{
    err = ZotErrNone;
    txn.m_nStatus = 0;
    ICopyProgress* progress = conn.m_pProgress;
    if (progress && !progress->ProgressCombo(false, -1, err, errText))
        return false;

    switch (txn.m_nBodyType) {
    case 0:
        txn.m_pBody = reinterpret_cast<const uint8_t*>(txn.m_sBodyA.GetString());
        txn.m_nBodyLen = txn.m_sBodyA.GetLength();
        break;
    case 1:
        // The body goes out in one call with a 32-bit count; a length that
        // does not fit would read beyond the caller's bytes.
        if (txn.m_nBodyLen < 0 || txn.m_nBodyLen > int64_t(UINT32_MAX) || (!txn.m_pBody && txn.m_nBodyLen > 0)) {
            err = ZotErrGeneral;
            errText = u"bad send body length";
            return false;
        }
        break;
    case 2:
        break;
    default:
        err = ZotErrGeneral;
        errText = u"bad type of body upload";
        return false;
    }

    txn.m_nStatus = 0;
    // Every request counts its own body, also when a transaction is reused.
    txn.m_nBodySent = 0;
    txn.m_sReasonA.Empty();
    txn.m_headers.Empty();
    txn.m_cookies.Empty();
    txn.m_nRecvLen = -1;
    txn.m_bBodyDone = false;
    txn.m_sRecvBodyA.Empty();

    const CStringA callerLines = conn.m_bCurOtherOrigin ? WithoutCredentialLines(txn.m_sHeadersA) : txn.m_sHeadersA;

    if (progress) {
        CStringA logText, lengthText;
        ZotFormatOutHttpHeadersForLogging(callerLines, txn.m_nBodyLen, logText, lengthText);
        CStringA line;
        line.Format("CReq-> %s:%d %s %s h=[%s]", conn.m_sHostA.GetString(), conn.m_nPort, txn.m_sMethodA.GetString(),
                    txn.m_sPathA.GetString(), logText.GetString());
        progress->cbFsLog(4, CStringW(line.GetString(), line.GetLength()));
    }
    if (conn.m_bUseWinInet) {
        err = ZotErrProtocol;
        errText = u"WinInet not present on UNIX";
        return false;
    }
    if (progress && progress->cbShouldStop(err, errText))
        return false;

    if (!conn.m_socket.IsConnected()) {
        conn.m_socket.DisconnectSilent();
        if (!conn.ConnectSocket(false, progress, err, errText)) {
            conn.DisconnectSilent();
            return false;
        }
    }

    CStringA block = callerLines;

    if (!conn.m_bInConnect && conn.m_nAuthState != 0) {
        if (conn.m_sUser.IsEmpty()) {
            err = ZotErrAuth;
            errText.Format(u"Server requests authentication %d, but you have not provided even UserID",
                           int(conn.m_nAuthState));
            return false;
        }
        switch (conn.m_nAuthState) {
        case 1:
            block += ZotBasicAuthHeader(conn.m_sUser, conn.m_sPassword);
            break;
        case 2:
            block += conn.m_digest.GetResp(txn.m_sMethodA, txn.m_sPathA, conn.m_sUser);
            break;
        case 3:
            block.AppendFormat("Authorization: NTLM %s\r\n", ZotNtlmAuth::GetNtlmType1().GetString());
            break;
        case 4:
            block.AppendFormat("Authorization: NTLM %s\r\n",
                               conn.m_ntlm.GetNtlmType3(conn.m_sUser, conn.m_sPassword).GetString());
            break;
        case 6:
            block += conn.m_passport.GetAuthHeader();
            break;
        case 5:
        case 7:
            break;
        default:
            err = ZotErrAuth;
            errText.Format(u"bad auth state %d, report to ", int(conn.m_nAuthState));
            errText += kZotHttpSupportEmail;
            return false;
        }
    }

    if (conn.m_nProxyAuthState != 0 && (conn.m_bInConnect || (conn.m_bUseProxy && conn.m_bCurProxyPlain))) {
        if (conn.m_sProxyUserA.IsEmpty()) {
            err = ZotErrAuth;
            errText.Format(u"Proxy requests authentication %d, but you have not provided even UserID",
                           int(conn.m_nProxyAuthState));
            return false;
        }
        const CStringW proxyUser(conn.m_sProxyUserA.GetString(), conn.m_sProxyUserA.GetLength());
        const CStringW proxyPassword(conn.m_sProxyPasswordA.GetString(), conn.m_sProxyPasswordA.GetLength());
        switch (conn.m_nProxyAuthState) {
        case 1:
            block += ZotProxyBasicAuthHeader(conn.m_sProxyUserA, conn.m_sProxyPasswordA);
            break;
        case 3:
            block.AppendFormat("Proxy-Authorization: NTLM %s\r\n", ZotNtlmAuth::GetNtlmType1().GetString());
            break;
        case 4:
            block.AppendFormat("Proxy-Authorization: NTLM %s\r\n",
                               conn.m_ntlmProxy.GetNtlmType3(proxyUser, proxyPassword).GetString());
            break;
        case 5:
            break;
        default:
            err = ZotErrAuth;
            errText.Format(u"bad Proxy Auth state %d, report to ", int(conn.m_nProxyAuthState));
            errText += kZotHttpSupportEmail;
            return false;
        }
    }

    if (!conn.m_bInConnect && conn.m_bCookies) {
        if (conn.m_bCookieFiles && !g_sCookieStorageFolder.IsEmpty() && g_pfnZotDomainFromUrl &&
            (conn.m_sCookieHostA.IsEmpty() || conn.m_sCookieHostA.CompareNoCase(conn.m_sCurHostA) != 0)) {
            conn.m_sCookieHostA = conn.m_sCurHostA;
            CStringA domain = g_pfnZotDomainFromUrl(CStringA("http://") + conn.m_sCurHostA, true);
            if (!domain.IsEmpty()) {
                ZotTermErr fileErr;
                CStringW fileText;
                conn.m_cookies.ReadFromFile(g_sCookieStorageFolder + u"/" + CStringW(domain.GetString()) + u".txt",
                                            fileErr, fileText);
            }
        }
        ZotAddCookiesToClientHeader(conn.m_cookies, block);
    }

    if (txn.m_bStdHeaders && !ContainsDateLine(block)) {
        CStringA date;
        CStringW dateErr;
        if (XwUnixTimeToInetTime(uint32_t(std::time(nullptr)), date, dateErr))
            block.AppendFormat("Date: %s\r\n", date.GetString());
    }

    CStringA request;
    if (conn.m_bUseProxy && conn.m_bCurProxyPlain)
        request.Format("%s http://%s:%d%s HTTP/1.1\r\n", txn.m_sMethodA.GetString(), conn.m_sCurHostA.GetString(),
                       conn.m_nCurPort, txn.m_sPathA.GetString());
    else
        request.Format("%s %s HTTP/1.1\r\n", txn.m_sMethodA.GetString(), txn.m_sPathA.GetString());
    request += block;

    if (txn.m_nBodyLen == -2) {
        request += "Transfer-Encoding: chunked\r\n";
    } else if (txn.m_nBodyLen < 0) {
        ZOTASSERT(txn.m_nBodyLen >= 0);
        err = ZotErrGeneral;
        errText = u"bad send body length";
        XwSecureEmptyA(request);
        return false;
    } else {
        request.AppendFormat("Content-Length: %lld\r\n", (long long)txn.m_nBodyLen);
    }

    if (!conn.m_sCurHostA.IsEmpty() && request.Find("Host: ") < 0 && request.Find("host: ") < 0)
        request.AppendFormat("Host: %s\r\n", conn.m_sCurHostA.GetString());

    if (txn.m_bStdHeaders) {
        request += "Connection: Keep-Alive\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n";
        if (request.Find("User-Agent: ") < 0) {
            CStringA agent;
            agent.Format("User-Agent: ZotSocket/%d.%d.%d.%d (%S)\r\n", kZotHttpAgentVersion[0],
                         kZotHttpAgentVersion[1], kZotHttpAgentVersion[2], kZotHttpAgentVersion[3],
                         g_sOSversion.GetString());
            request += agent;
        }
    }
    request += "\r\n";

    const bool sent = conn.m_socket.SendString(request, err, errText);
    XwSecureEmptyA(request);
    XwSecureEmptyA(block);
    if (!sent)
        return false;

    if (txn.m_nBodyType == 0 || txn.m_nBodyType == 1) {
        if (!ZotHttpSendBodyBuf(conn, req, txn, txn.m_pBody, uint32_t(txn.m_nBodyLen), err, errText))
            return false;
        if (!ZotHttpSendFlush(conn, req, txn, err, errText))
            return false;
    }
    return true;
}
