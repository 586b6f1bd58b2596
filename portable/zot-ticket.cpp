// The support-ticket upload.

#include "zot-ticket.h"

#include "zot-fileio.h"
#include "zot-http.h"
#include "zot-multipart.h"
#include "zot-path.h"
#include "zot-utf.h"

namespace {

/** The archive's file name as it goes into the quoted filename parameter.
 *  A quote or a control character would end the parameter or the header
 *  line and let the name add header lines of its own; they become "_". */
CStringA QuotedFileName(const CStringW& archivePath)
{
    CStringA name = XwPathUnicodeToUtf8(XwGetFileNameOfIntFilePath(archivePath));
    for (int i = 0; i < name.GetLength(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(name[i]);
        if (ch < 0x20 || ch == 0x7F || ch == '"' || ch == '\\')
            name.SetAt(i, '_');
    }
    return name;
}

} // namespace

bool ZotErrFullStop(ZotErrType kind) { return ZotIsJobStopErr(kind); }

bool ZotErrNetworkRetry(ZotErrType kind) { return ZotIsRetryErr(kind); }

bool XwSendMiniDump(const CStringA& name, const CStringA& host, const CStringA& path, const CStringW& archivePath,
                    CStringA& reply, ZotTermErr& err, CStringW& errText)
{
    reply.Empty();
    int64_t archiveSize = 0;
    if (!XwGetFileSize(archivePath, archiveSize, err, errText))
        return false;

    CStringA boundary;
    ZotMIMEgenBoundary(boundary, errText);
    const CStringA nameType = "text/plain";
    const CStringA nameDisposition = "form-data; name=\"name\"";
    const CStringA dumpType = "application/octet-stream";
    const CStringA dumpDisposition = "form-data; name=\"dump\"; filename=\"" + QuotedFileName(archivePath) + "\"";

    CStringA piece;
    const int64_t bodyLength = int64_t(ZotComposeMIMEpartString(boundary, nameType, nameDisposition, name, piece)) +
                               int64_t(ZotComposeMIMEpartBinaryPrefix(boundary, dumpType, dumpDisposition, piece)) +
                               archiveSize + 2 + ZotMIMEtailLength(boundary);

    ZotHttpConnectoid record;
    record.m_sUrl = XwUtf8ToUnicode("https://" + host);
    ZotHttpTxn txn;
    ZotHttpConnection conn;
    if (!ZotHttpOpenConn(record, conn, txn, nullptr, err, errText))
        return false;

    for (int attempt = 1;; ++attempt) {
        if (attempt > kXwSendMiniDumpAttempts) {
            errText += u"; XwSendMiniDump: too many attempts";
            return false;
        }
        txn.m_sMethodA = "POST";
        txn.m_sPathA = path;
        txn.m_sHeadersA = ZotMultipartHeaderLine(boundary);
        txn.m_nBodyType = 2;
        txn.m_nBodyLen = bodyLength;
        // The write routines hold the body to its announced length, counted
        // from the first byte of this attempt.
        txn.m_nBodySent = 0;
        ZotHttpRequest req;
        if (!ZotHttpSendReceive(conn, req, txn, err, errText))
            return false;
        if (!ZotWriteMIMEpartString(conn, req, txn, boundary, nameType, nameDisposition, name, err, errText) ||
            !ZotWriteMIMEpartBinaryFile(conn, req, txn, boundary, dumpType, dumpDisposition, archivePath,
                                        archiveSize, err, errText) ||
            !ZotWriteMIMEpartTail(conn, req, txn, boundary, err, errText))
            return false;
        if (ZotHttpRecvHeaderSmallBody(conn, req, txn, err, errText)) {
            reply = txn.m_sRecvBodyA;
            return true;
        }
        if (ZotErrFullStop(err) || !ZotErrNetworkRetry(err))
            return false;
    }
}
