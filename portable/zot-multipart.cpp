// The multipart/form-data body through the HTTP client's streamed body.

#include "zot-multipart.h"

#include <algorithm>

#include "zot-fileio.h"

namespace {

bool FailLength(ZotHttpConnection& conn, ZotTermErr& err, CStringW& errText, const CStringW& text)
{
    // The request is half sent and its length can no longer match: closing
    // the connection keeps the server from reading what follows as the
    // start of another request.
    conn.DisconnectSilent();
    err = ZotErrGeneral;
    errText = text;
    return false;
}

/** count more bytes still fit the announced length (always for chunked). */
bool FitsAnnounced(ZotHttpConnection& conn, const ZotHttpTxn& txn, int64_t count, ZotTermErr& err,
                   CStringW& errText)
{
    if (txn.m_nBodyLen < 0 || txn.m_nBodySent + count <= txn.m_nBodyLen)
        return true;
    CStringW text;
    text.Format(u"body longer than announced: %lld bytes after %lld of %lld", (long long)count,
                (long long)txn.m_nBodySent, (long long)txn.m_nBodyLen);
    return FailLength(conn, err, errText, text);
}

bool FailSizeChanged(ZotHttpConnection& conn, const CStringW& path, int64_t counted, ZotTermErr& err,
                     CStringW& errText)
{
    CStringW text;
    text.Format(u"cannot read file: file changed size during the upload (%lld bytes counted): %s",
                (long long)counted, path.GetString());
    return FailLength(conn, err, errText, text);
}

CStringA PartHead(const CStringA& boundary, const CStringA& contentType, const CStringA& contentDisposition)
{
    CStringA head = "--" + boundary + "\r\n";
    if (!contentDisposition.IsEmpty())
        head += "content-disposition: " + contentDisposition + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    return head;
}

} // namespace

CStringA ZotMultipartHeaderLine(const CStringA& boundary)
{
    return "Content-Type: multipart/form-data, boundary=" + boundary + "\r\n";
}

unsigned ZotComposeMIMEpartBinaryPrefix(const CStringA& boundary, const CStringA& contentType,
                                        const CStringA& contentDisposition, CStringA& out)
{
    out = PartHead(boundary, contentType, contentDisposition);
    out += "Content-Transfer-Encoding: binary\r\n\r\n";
    return unsigned(out.GetLength());
}

bool ZotWriteMIMEpartString(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn,
                            const CStringA& boundary, const CStringA& contentType,
                            const CStringA& contentDisposition, const CStringA& text, ZotTermErr& err,
                            CStringW& errText)
{
    CStringA part;
    const unsigned length = ZotComposeMIMEpartString(boundary, contentType, contentDisposition, text, part);
    if (!FitsAnnounced(conn, txn, length, err, errText))
        return false;
    return ZotHttpSendBodyStr(conn, req, txn, part, err, errText);
}

bool ZotWriteMIMEpartBinaryFile(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn,
                                const CStringA& boundary, const CStringA& contentType,
                                const CStringA& contentDisposition, const CStringW& path, ZotTermErr& err,
                                CStringW& errText)
{
    return ZotWriteMIMEpartBinaryFile(conn, req, txn, boundary, contentType, contentDisposition, path, -1, err,
                                      errText);
}

bool ZotWriteMIMEpartBinaryFile(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn,
                                const CStringA& boundary, const CStringA& contentType,
                                const CStringA& contentDisposition, const CStringW& path, int64_t countedSize,
                                ZotTermErr& err, CStringW& errText)
{
    // The file is opened and measured before anything of the part goes out,
    // so a missing file or one that changed size since it was counted sends
    // nothing at all.
    CZotHandle file;
    if (!XwOpenLocalFileForRead(path, file, err, errText)) {
        errText = CStringW(u"cannot open file to read: ") + errText;
        return false;
    }
    int64_t size = 0;
    if (!XwGetFileSizeByHandle(file, size, err, errText)) {
        errText = CStringW(u"cannot read file: ") + errText;
        return false;
    }
    if (countedSize >= 0 && size != countedSize)
        return FailSizeChanged(conn, path, countedSize, err, errText);

    CStringA prefix;
    const unsigned prefixLength = ZotComposeMIMEpartBinaryPrefix(boundary, contentType, contentDisposition, prefix);
    if (!FitsAnnounced(conn, txn, int64_t(prefixLength) + size + 2, err, errText))
        return false;
    if (!ZotHttpSendBodyStr(conn, req, txn, prefix, err, errText))
        return false;

    // Exactly `size` bytes go out: a file that ends early or still has bytes
    // after them was changed while it was read, and its upload would not be
    // the file that was counted.
    ZOT::CTempBuffer<uint8_t> buffer(kZotHttpFilePiece);
    int64_t left = size;
    for (;;) {
        const uint32_t want = uint32_t(std::min<int64_t>(left > 0 ? left : 1, kZotHttpFilePiece));
        uint32_t got = 0;
        if (!XwReadLocalFile(file, buffer, want, got, err, errText)) {
            errText = CStringW(u"cannot read file: ") + errText;
            return false;
        }
        if (left == 0) {
            if (got != 0)
                return FailSizeChanged(conn, path, size, err, errText);
            break;
        }
        if (got == 0)
            return FailSizeChanged(conn, path, size, err, errText);
        if (!ZotHttpSendBodyBuf(conn, req, txn, buffer, got, err, errText)) {
            errText = CStringW(u"cannot write file: ") + errText;
            return false;
        }
        left -= got;
    }
    return ZotHttpSendBodyStr(conn, req, txn, "\r\n", err, errText);
}

bool ZotWriteMIMEpartTail(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn,
                          const CStringA& boundary, ZotTermErr& err, CStringW& errText)
{
    const CStringA tail = "--" + boundary + "--\r\n";
    if (!FitsAnnounced(conn, txn, tail.GetLength(), err, errText))
        return false;
    if (txn.m_nBodyLen >= 0 && txn.m_nBodySent + tail.GetLength() != txn.m_nBodyLen) {
        CStringW text;
        text.Format(u"body shorter than announced: %lld of %lld bytes", (long long)(txn.m_nBodySent + tail.GetLength()),
                    (long long)txn.m_nBodyLen);
        return FailLength(conn, err, errText, text);
    }
    return ZotHttpSendBodyStr(conn, req, txn, tail, err, errText);
}
