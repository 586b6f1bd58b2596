// Reading one HTTP/1.1 response: status line and headers within their
// limits, the body by length, chunked or up to the connection's end, into
// memory or piece by piece for a streaming caller.

#include "zot-http.h"
#include "zot-string-util.h"

namespace {

CStringW Widen(const CStringA& s) { return CStringW(s.GetString(), s.GetLength()); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

CStringA TrimBlanks(const CStringA& s)
{
    int first = 0, last = s.GetLength();
    while (first < last && IsBlank(s[first]))
        ++first;
    while (last > first && IsBlank(s[last - 1]))
        --last;
    return s.Mid(first, last - first);
}

/** Whether the progress object of the socket asks to stop; sets the stop's
 *  error when it does. */
bool SocketStop(vSocket& sock, ZotTermErr& err, CStringW& errText)
{
    return sock.m_pProgress && sock.m_pProgress->cbShouldStop(err, errText);
}

enum class LineEnd { Line, Closed, Failed };

/**
 * One header line: ends at LF, CR bytes are dropped, and after a CR only CR
 * or LF may follow. anyByte is set once a byte arrived.
 */
LineEnd ReadHeaderLine(vSocket& sock, CStringA& line, bool& anyByte, ZotTermErr& err, CStringW& errText)
{
    line.Empty();
    char buffer[kZotHttpMaxHeaderLine];
    int n = 0;
    bool sawCr = false;
    for (;;) {
        uint8_t byte = 0;
        bool end = false;
        if (!sock.RecvByte(byte, end, err, errText))
            return LineEnd::Failed;
        if (end)
            return LineEnd::Closed;
        anyByte = true;
        if (byte == '\n')
            break;
        if (byte == '\r') {
            sawCr = true;
            continue;
        }
        if (sawCr) {
            err = ZotErrProtocol;
            errText = u"No LF after CR at the end of line of HTTP header";
            return LineEnd::Failed;
        }
        if (n == kZotHttpMaxHeaderLine) {
            err = ZotErrProtocol;
            errText = u"line too long";
            return LineEnd::Failed;
        }
        buffer[n++] = char(byte);
    }
    line = CStringA(buffer, n);
    return LineEnd::Line;
}

/** Decimal digits, then only blanks or tabs; empty gives 0. A value beyond
 *  the signed 64-bit range is refused. */
bool ParseContentLength(const CStringA& value, int64_t& length)
{
    const char* p = value.GetString();
    int64_t result = 0;
    while (*p >= '0' && *p <= '9') {
        const int digit = *p - '0';
        if (result > (INT64_MAX - digit) / 10)
            return false;
        result = result * 10 + digit;
        ++p;
    }
    while (IsBlank(*p))
        ++p;
    if (*p)
        return false;
    length = result;
    return true;
}

bool ReadChunkLine(vSocket& sock, CStringA& line, ZotErrType closedKind, const char16_t* closedText, ZotTermErr& err,
                   CStringW& errText)
{
    bool end = false;
    if (!sock.RecvLine(line, end, err, errText))
        return false;
    if (end) {
        err = closedKind;
        errText = closedText;
        return false;
    }
    return true;
}

bool CheckChunkClosing(CStringA line, ZotTermErr& err, CStringW& errText)
{
    if (!line.Trim().IsEmpty()) {
        err = ZotErrProtocol;
        errText = CStringW(u"bad chunk closing: ") + Widen(line);
        return false;
    }
    return true;
}

/** The trailer section after the last chunk: field lines, which servers may
 *  send and which are read and ignored, up to the empty line. */
bool SkipChunkTrailer(vSocket& sock, ZotErrType closedKind, const char16_t* closedText, ZotTermErr& err,
                      CStringW& errText)
{
    CStringA line;
    for (int count = 0;; ++count) {
        if (!ReadChunkLine(sock, line, closedKind, closedText, err, errText))
            return false;
        if (line.Trim().IsEmpty())
            return true;
        if (count == kZotHttpMaxHeaderLines) {
            err = ZotErrProtocol;
            errText = u"More than 100 HTTP trailer lines";
            return false;
        }
    }
}

/** The last coding of a Transfer-Encoding list. */
CStringA LastCoding(const CStringA& value)
{
    const int comma = value.ReverseFind(',');
    return TrimBlanks(comma < 0 ? value : value.Mid(comma + 1));
}

/**
 * Bytes the server sent beyond a complete response answer no request: left
 * on a kept-alive connection they would be read as the next response, so
 * the connection is closed and the next request starts on a fresh one.
 */
void CloseIfUnsolicitedBytes(ZotHttpConnection& conn)
{
    if (!conn.m_bInConnect && conn.m_socket.IsConnected() && conn.m_socket.HasUnreadInput())
        conn.m_socket.DisconnectSilent();
}

} // namespace

void ZotAddHeaderValue(const char* name, const char* value, CZotHttpHeaders& headers)
{
    CStringA key(name);
    key.MakeLower();
    auto* pair = headers.Lookup(key);
    if (pair) {
        pair->m_value.m_sValueA += "; ";
        pair->m_value.m_sValueA += value;
        return;
    }
    CZotHttpHeader header;
    header.m_sNameA = name;
    header.m_sValueA = value;
    headers.SetAt(key, header);
}

bool vHttpRecvHeader(vSocket& sock, int64_t& length, CZotHttpHeaders& headers, ZOT::CZotList<CStringA>& list,
                     const char* listedName, CStringA& firstLine, bool& closeAfter, ZotTermErr& err,
                     CStringW& errText)
{
    closeAfter = false;
    length = -1;
    bool anyByte = false, first = true, sawLength = false;
    // Framing: a Content-Length line at all, the length it gave, and the
    // Transfer-Encoding lines (whether any came, and whether they were one
    // plain "chunked").
    bool lengthLine = false, sawCoding = false, onlyChunked = true;
    int64_t announced = -1;
    int count = 0;
    CStringA line;
    for (;;) {
        switch (ReadHeaderLine(sock, line, anyByte, err, errText)) {
        case LineEnd::Line:
            break;
        case LineEnd::Failed:
            if (err == ZotErrProtocol)
                return false;
            if (SocketStop(sock, err, errText))
                return false;
            errText = CStringW(u"receiving HTTP header: ") + errText;
            if (!anyByte)
                err = ZotErrConnectionLost;
            return false;
        case LineEnd::Closed:
            if (SocketStop(sock, err, errText))
                return false;
            errText = u"socket closed while receiving HTTP header";
            err = anyByte ? ZotErrNetwork : ZotErrConnectionLost;
            return false;
        }
        if (line.IsEmpty()) {
            if (first) {
                err = ZotErrProtocol;
                errText = u"No HTTP Request-Line/Status-Line received";
                return false;
            }
            // Other codings beside a length leave it open where this body
            // really ends: nothing after it on this connection is trusted.
            if (sawCoding && lengthLine && !onlyChunked)
                closeAfter = true;
            return true;
        }
        if (first) {
            firstLine = line;
            first = false;
            continue;
        }
        if (++count > kZotHttpMaxHeaderLines) {
            err = ZotErrProtocol;
            errText = u"More than 100 HTTP headers";
            return false;
        }
        const int colon = line.Find(':');
        if (colon < 0) {
            err = ZotErrProtocol;
            errText = CStringW(u"Bad HTTP header line: '") + Widen(QvPrintableA(line)) + u"'";
            return false;
        }
        const CStringA name = line.Left(colon);
        CStringA value = line.Mid(colon + 1);
        value = TrimBlanks(value);
        if (StrEqNoCase(name, "content-length")) {
            lengthLine = true;
            if (length == -2)
                continue;
            if (sawLength) {
                err = ZotErrProtocol;
                errText = u"Duplicate Content-Length line in HTTP header";
                return false;
            }
            sawLength = true;
            if (!ParseContentLength(value, length)) {
                err = ZotErrProtocol;
                errText = CStringW(u"Bad Content-Length HTTP header: ") + Widen(value);
                return false;
            }
            announced = length;
        } else if (StrEqNoCase(name, "transfer-encoding")) {
            // The lines form one list of codings; chunked as the last of
            // them frames the body, whatever Content-Length says.
            if (sawCoding || !StrEqNoCase(value, "chunked"))
                onlyChunked = false;
            sawCoding = true;
            if (StrEqNoCase(LastCoding(value), "chunked"))
                length = -2;
            else if (length == -2)
                length = announced;
        } else if (StrEqNoCase(name, "connection") || StrEqNoCase(name, "proxy-connection")) {
            if (StrEqNoCase(value, "close"))
                closeAfter = true;
        } else if (listedName && StrEqNoCase(name, listedName)) {
            list.AddTail(value);
        } else {
            ZotAddHeaderValue(name.GetString(), value.GetString(), headers);
        }
    }
}

bool vHttpRecvResponseHeader(vSocket& sock, int64_t& length, CZotHttpHeaders& headers,
                             ZOT::CZotList<CStringA>& cookieList, uint32_t& status, CStringA& reason,
                             bool& closeAfter, ZotTermErr& err, CStringW& errText)
{
    length = 0;
    status = 0;
    reason.Empty();
    headers.Empty();
    CStringA line;
    if (!vHttpRecvHeader(sock, length, headers, cookieList, "set-cookie", line, closeAfter, err, errText))
        return false;
    const char* p = line.GetString();
    bool good = line.GetLength() >= 9 && StrLeftEq(line, "HTTP/1.") && p[7] >= '0' && p[7] <= '9' && p[8] == ' ';
    uint32_t code = 0;
    int pos = 9;
    // Status codes have three digits; a longer run would overflow the field
    // and is a broken status line, not a status.
    while (good && pos < line.GetLength() && p[pos] >= '0' && p[pos] <= '9') {
        code = code * 10 + uint32_t(p[pos] - '0');
        if (code > 999)
            good = false;
        ++pos;
    }
    if (good && pos < line.GetLength() && p[pos] != ' ')
        good = false;
    if (!good) {
        err = ZotErrProtocol;
        errText.Format(u"Bad HTTP header Status-Line: '%S'", line.GetString());
        return false;
    }
    status = code;
    reason = pos < line.GetLength() ? line.Mid(pos + 1) : CStringA();
    return true;
}

bool XwGetChunkLength(const CStringA& line, int64_t& length, ZotTermErr& err, CStringW& errText)
{
    const char* p = line.GetString();
    uint64_t value = 0;
    bool good = true;
    for (; *p; ++p) {
        int digit = -1;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        if (digit < 0)
            break;
        if (value > (uint64_t(INT64_MAX) >> 4))
            good = false;
        value = (value << 4) | uint64_t(digit);
    }
    // Chunk extensions (";name=value") after a size carry nothing this
    // client uses.
    const bool extension = *p == ';' && p != line.GetString();
    if (!good || (*p && !IsBlank(*p) && !extension)) {
        err = ZotErrProtocol;
        errText = CStringW(u"bad chunk length: ") + Widen(line);
        return false;
    }
    length = int64_t(value);
    return true;
}

bool vHttpGetChunkByLength(vSocket& sock, int64_t count, CStringA& bytes, ZotTermErr& err, CStringW& errText)
{
    bytes.Empty();
    if (count >= kZotHttpMaxMemoryBody) {
        err = ZotErrGeneral;
        errText.Format(u"chunk too long: %lld", (long long)count);
        return false;
    }
    if (count <= 0)
        return true;
    char* out = bytes.GetBuffer(int(count));
    for (int64_t i = 0; i < count;) {
        uint32_t got = 0;
        bool end = false;
        if (!sock.RecvBuf(out + i, uint32_t(count - i), got, end, err, errText)) {
            bytes.ReleaseBufferSetLength(int(i));
            errText = CStringW(u"receiving body: ") + errText;
            return false;
        }
        if (end) {
            bytes.ReleaseBufferSetLength(int(i));
            err = ZotErrNetwork;
            errText = u"socket closed while receiving message body";
            return false;
        }
        i += got;
    }
    bytes.ReleaseBufferSetLength(int(count));
    return true;
}

bool XwGetChunk(vSocket& sock, CStringA& chunk, ZotTermErr& err, CStringW& errText)
{
    CStringA line;
    if (!ReadChunkLine(sock, line, ZotErrNetwork, u"socket closed while receiving chunked content", err, errText))
        return false;
    int64_t length = 0;
    if (!XwGetChunkLength(line, length, err, errText))
        return false;
    if (!vHttpGetChunkByLength(sock, length, chunk, err, errText))
        return false;
    if (length == 0)
        return SkipChunkTrailer(sock, ZotErrNetwork, u"socket closed while receiving chunked content", err, errText);
    if (!ReadChunkLine(sock, line, ZotErrNetwork, u"socket closed while receiving chunked content", err, errText))
        return false;
    return CheckChunkClosing(line, err, errText);
}

bool vHttpReceiveBody(vSocket& sock, bool readToEnd, int64_t& length, CStringA& body, ZotTermErr& err,
                      CStringW& errText)
{
    body.Empty();
    if (length == -2) {
        int64_t total = 0;
        CStringA chunk;
        for (;;) {
            if (!XwGetChunk(sock, chunk, err, errText)) {
                sock.DisconnectSilent();
                return false;
            }
            total += chunk.GetLength();
            if (total >= kZotHttpMaxMemoryBody) {
                sock.DisconnectSilent();
                err = ZotErrGeneral;
                errText.Format(u"chunked body too long: %lld", (long long)total);
                return false;
            }
            if (chunk.IsEmpty()) {
                length = total;
                return true;
            }
            body += chunk;
        }
    }
    if (length == -1) {
        if (!readToEnd)
            return true;
        if (!sock.RecvBufTillTheEnd(body, err, errText)) {
            sock.DisconnectSilent();
            return false;
        }
        length = body.GetLength();
        return true;
    }
    if (!vHttpGetChunkByLength(sock, length, body, err, errText)) {
        sock.DisconnectSilent();
        return false;
    }
    return true;
}

bool ZotHttpRecvHeaderSmallBody(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn, ZotTermErr& err,
                                CStringW& errText)
{
    if (!ZotHttpSendFlush(conn, req, txn, err, errText))
        return false;
    txn.m_nRecvLen = -1;
    txn.m_bBodyDone = false;
    txn.m_sRecvBodyA.Empty();
    if (conn.m_bUseWinInet) {
        err = ZotErrProtocol;
        errText = u"WinInet not present on UNIX";
        return false;
    }
    ICopyProgress* progress = conn.m_pProgress;
    for (;;) {
        // An interim answer (100) marked its own empty body as done; the
        // response after it starts afresh.
        txn.m_nRecvLen = -1;
        txn.m_bBodyDone = false;
        conn.m_nChunkLeft = 0;
        const bool headerOk =
            vHttpRecvResponseHeader(conn.m_socket, txn.m_nRecvLen, txn.m_headers, txn.m_cookies.m_lines,
                                    txn.m_nStatus, txn.m_sReasonA, conn.m_bCloseAfter, err, errText);
        txn.m_nRecvGot = 0;
        if (!headerOk) {
            if (progress && progress->cbShouldStop(err, errText))
                return false;
            // Whatever stopped the header also leaves the stream out of
            // step: the rest of that header, then an unknown body. The next
            // attempt starts on a fresh connection.
            conn.DisconnectSilent();
            txn.m_bBodyDone = true;
            return false;
        }
        const uint32_t status = txn.m_nStatus;
        if (txn.m_nRecvLen == -1 && (status < 200 || status == 204 || status == 304)) {
            txn.m_nRecvLen = 0;
            txn.m_bBodyDone = true;
        }
        if (txn.m_sMethodA == "HEAD")
            txn.m_bBodyDone = true;
        if (txn.m_bReadToEnd && !conn.m_bCloseAfter && txn.m_nRecvLen == -1)
            conn.m_bCloseAfter = true;
        txn.m_sServerA = txn.GetRecvHeader("server");
        CStringA version;
        if (StrLeftEqNoCaseRem(txn.m_sServerA, CStringA("ZotSocket/"), version))
            txn.m_serverVer = ZotVerVector(version);

        const bool is2xx = status >= 200 && status <= 299;
        if (txn.m_nRecvMode == 0 || (!txn.m_bBodyDone && !is2xx)) {
            if (!txn.m_bBodyDone) {
                if (txn.m_nRecvLen >= kZotHttpMaxMemoryBody) {
                    if (is2xx) {
                        errText.Format(u"Response body is too long for memory, %lld bytes", (long long)txn.m_nRecvLen);
                        conn.DisconnectSilent();
                        err = ZotErrGeneral;
                        return false;
                    }
                    errText.Format(u"Error Response body is too long for memory, %lld bytes",
                                   (long long)txn.m_nRecvLen);
                    if (progress)
                        progress->cbFsLog(3, errText);
                    txn.m_nRecvLen = 0;
                    txn.m_bBodyDone = true;
                    conn.DisconnectSilent();
                } else {
                    txn.m_bBodyDone = true;
                    if (!vHttpReceiveBody(conn.m_socket, txn.m_bReadToEnd, txn.m_nRecvLen, txn.m_sRecvBodyA, err,
                                          errText)) {
                        txn.m_headers.Empty();
                        txn.m_cookies.Empty();
                        errText = CStringW(u"Receiving body: ") + errText;
                        return false;
                    }
                    txn.m_nRecvGot = txn.m_nRecvLen;
                }
            }
        }
        // An interim 100 answer is followed by the real one, which may well
        // have arrived with it.
        if (txn.m_bBodyDone && status != 100)
            CloseIfUnsolicitedBytes(conn);
        if (conn.m_bCloseAfter && txn.m_nRecvMode != 2)
            conn.m_socket.DisconnectSilent();

        ZotHttpAuthBookkeeping(conn, txn);

        if (conn.m_bCookies) {
            CStringA domain;
            ZotParseCookies(txn.m_cookies, domain);
            bool changed = false;
            ZotAddCookies(conn.m_cookies, txn.m_cookies, changed);
            if (changed && conn.m_bCookieFiles && !g_sCookieStorageFolder.IsEmpty() && !domain.IsEmpty() &&
                g_pfnZotDomainFromUrl) {
                const CStringA registrable = g_pfnZotDomainFromUrl(CStringA("http://") + conn.m_sCurHostA, true);
                if (!registrable.IsEmpty() &&
                    !conn.m_cookies.WriteToFile(g_sCookieStorageFolder + u"/" + Widen(registrable) + u".txt", err,
                                                errText)) {
                    errText = CStringW(u"writing cookie: ") + errText;
                    return false;
                }
            }
        }

        if (!txn.m_bCheckStatus) {
            conn.m_bConnected = true;
            return true;
        }
        switch (ZotHttpCheckStatus(conn, txn, err, errText)) {
        case ZotHttpStatusResult::Success:
            return true;
        case ZotHttpStatusResult::Failure:
            return false;
        case ZotHttpStatusResult::ReadNext:
            break;
        }
    }
}

bool ZotHttpRecvBodyBuf(ZotHttpConnection& conn, ZotHttpRequest& /*req*/, ZotHttpTxn& txn, void* buffer,
                        uint32_t size, uint32_t& received, ZotTermErr& err, CStringW& errText)
{
    received = 0;
    if (conn.m_bUseWinInet) {
        err = ZotErrGeneral;
        errText = u"ZotHttpRecvBodyBuf: not reached";
        return false;
    }
    if (txn.m_bBodyDone)
        return true;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    vSocket& sock = conn.m_socket;
    if (txn.m_nRecvLen == -2) {
        while (received < size) {
            if (conn.m_nChunkLeft == 0) {
                CStringA line;
                if (!ReadChunkLine(sock, line, ZotErrConnectionLost, u"socket closed while receiving chunked body", err,
                                   errText))
                    return false;
                int64_t length = 0;
                if (!XwGetChunkLength(line, length, err, errText))
                    return false;
                if (length == 0) {
                    if (!SkipChunkTrailer(sock, ZotErrConnectionLost, u"socket closed while receiving chunked body", err,
                                          errText))
                        return false;
                    txn.m_bBodyDone = true;
                    CloseIfUnsolicitedBytes(conn);
                    return true;
                }
                conn.m_nChunkLeft = length;
            }
            // The chunk's data straight into the caller's buffer; the line
            // after it is read apart.
            uint32_t want = size - received;
            if (conn.m_nChunkLeft < int64_t(want))
                want = uint32_t(conn.m_nChunkLeft);
            uint32_t got = 0;
            bool end = false;
            if (!sock.RecvBuf(out + received, want, got, end, err, errText)) {
                errText = CStringW(u"Downloading file: ") + errText;
                return false;
            }
            if (end) {
                err = ZotErrConnectionLost;
                errText = u"socket closed while receiving chunked body";
                return false;
            }
            received += got;
            txn.m_nRecvGot += got;
            conn.m_nChunkLeft -= got;
            if (conn.m_nChunkLeft == 0) {
                CStringA line;
                if (!ReadChunkLine(sock, line, ZotErrConnectionLost, u"socket closed while receiving chunked body", err,
                                   errText) ||
                    !CheckChunkClosing(line, err, errText))
                    return false;
            }
        }
        return true;
    }
    for (;;) {
        if (txn.m_nRecvLen >= 0 && txn.m_nRecvGot >= txn.m_nRecvLen) {
            txn.m_bBodyDone = true;
            CloseIfUnsolicitedBytes(conn);
            return true;
        }
        if (received >= size)
            return true;
        // Never past an announced end: what follows belongs to the next
        // response.
        uint32_t want = size - received;
        if (txn.m_nRecvLen >= 0 && txn.m_nRecvLen - txn.m_nRecvGot < int64_t(want))
            want = uint32_t(txn.m_nRecvLen - txn.m_nRecvGot);
        uint32_t got = 0;
        bool end = false;
        if (!sock.RecvBuf(out + received, want, got, end, err, errText)) {
            errText = CStringW(u"Downloading file: ") + errText;
            return false;
        }
        if (end) {
            if (txn.m_nRecvLen >= 0 && txn.m_nRecvGot != txn.m_nRecvLen) {
                err = ZotErrConnectionLost;
                errText = u"socket closed while receiving chunked body";
                return false;
            }
            txn.m_bBodyDone = true;
            return true;
        }
        received += got;
        txn.m_nRecvGot += got;
    }
}

bool ZotHttpRecvBodyClose(ZotHttpConnection& conn, ZotHttpRequest& /*req*/, ZotHttpTxn& /*txn*/, ZotTermErr& /*err*/,
                          CStringW& /*errText*/)
{
    if (conn.m_bCloseAfter)
        conn.m_socket.DisconnectSilent();
    return true;
}

bool ZotHttpClientSkipBody(ZotHttpConnection& conn, ZotHttpTxn& txn, ZotTermErr& err, CStringW& errText)
{
    if (txn.m_bBodyDone)
        return true;
    txn.m_bBodyDone = true;
    const int64_t length = txn.m_nRecvLen;
    if (length == -1) {
        conn.DisconnectSilent();
        return true;
    }
    if (length == -2) {
        int64_t len = length;
        if (!vHttpReceiveBody(conn.m_socket, false, len, txn.m_sRecvBodyA, err, errText))
            return false;
        CloseIfUnsolicitedBytes(conn);
        return true;
    }
    if (length == 0) {
        CloseIfUnsolicitedBytes(conn);
        return true;
    }
    if (length > 0 && length < kZotHttpSkipPiece) {
        int64_t len = length;
        if (!vHttpReceiveBody(conn.m_socket, true, len, txn.m_sRecvBodyA, err, errText))
            return false;
        CloseIfUnsolicitedBytes(conn);
        return true;
    }
    if (length >= kZotHttpSkipPiece) {
        CStringA piece;
        for (int64_t left = length; left > 0;) {
            int64_t len = left < kZotHttpSkipPiece ? left : kZotHttpSkipPiece;
            if (!vHttpReceiveBody(conn.m_socket, true, len, piece, err, errText))
                return false;
            left -= len;
        }
        CloseIfUnsolicitedBytes(conn);
        return true;
    }
    conn.DisconnectSilent();
    err = ZotErrGeneral;
    errText.Format(u"bad incoming body length %lld", (long long)length);
    return false;
}

void ZotFormatInHttpHeadersForLogging(const CZotHttpHeaders& headers, CStringA& logText)
{
    static const char* const kSkipped[] = {"cache-control", "pragma", "date", "ticket", "host"};
    for (POSITION pos = headers.GetStartPosition(); pos;) {
        const auto* pair = headers.GetNext(pos);
        bool skip = false;
        for (const char* name : kSkipped)
            skip = skip || pair->m_key == name;
        if (skip)
            continue;
        if (pair->m_key == "authorization") {
            logText += "auth=...|";
            continue;
        }
        // Challenges and sign-in replies carry nonces and tickets.
        if (pair->m_key == "www-authenticate" || pair->m_key == "proxy-authenticate" ||
            pair->m_key == "authentication-info") {
            logText.AppendFormat("%s=...|", pair->m_key.GetString());
            continue;
        }
        logText.AppendFormat("%s=%s|", pair->m_key.GetString(), QvPrintableA(pair->m_value.m_sValueA).GetString());
    }
}
