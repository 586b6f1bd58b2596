#pragma once
// The multipart/form-data request body, written through the HTTP client's
// streamed body one part at a time, so that a file of any size goes from
// disk to the socket in the sender's pieces. Every part can also be composed
// without sending, to count the body's length before the request header
// (which carries it) goes out.
//
// The boundary token and the text part's layout are shared with the SMTP
// sender (zot-smtp.h: ZotMIMEgenBoundary, ZotComposeMIMEpartString).
//
// Body layout, CR LF being bytes 13 10:
//   text part    "--" boundary CR LF ["content-disposition: " d CR LF]
//                "Content-Type: " type CR LF CR LF text CR LF
//   binary part  "--" boundary CR LF ["content-disposition: " d CR LF]
//                "Content-Type: " type CR LF
//                "Content-Transfer-Encoding: binary" CR LF CR LF
//                file bytes CR LF
//   tail         "--" boundary "--" CR LF
// The request names the boundary in the extra header line built by
// ZotMultipartHeaderLine ("Content-Type: multipart/form-data, boundary=..."),
// with a comma before "boundary" and the token unquoted.
//
// Announced length: a body with a known length (the transaction's
// m_nBodyLen >= 0) never gets more bytes than announced. A write that would
// pass the length fails without sending, and a file whose size differs from
// the size counted for it fails the upload ("file changed size") before or
// while its bytes go out. Either failure closes the connection, so the half
// request can never be taken for the start of another one.
//
// Every write routine returns success as bool and takes a ZotTermErr& and a
// CStringW& last; a failure of the HTTP sender keeps its kind and text.

#include <cstdint>

#include "zot-error.h"
#include "zot-http.h"
#include "zot-smtp.h"
#include "zot-string.h"

/** The extra request header line that names the boundary, CR LF included. */
CStringA ZotMultipartHeaderLine(const CStringA& boundary);

/**
 * Replaces out with the binary part's prefix (everything before the file's
 * bytes).
 * @return the prefix's length in bytes
 */
unsigned ZotComposeMIMEpartBinaryPrefix(const CStringA& boundary, const CStringA& contentType,
                                        const CStringA& contentDisposition, CStringA& out);

/** The tail's length: the boundary's length plus 6. */
inline int64_t ZotMIMEtailLength(const CStringA& boundary) { return int64_t(boundary.GetLength()) + 6; }

/** Composes the text part and sends it. */
bool ZotWriteMIMEpartString(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn,
                            const CStringA& boundary, const CStringA& contentType,
                            const CStringA& contentDisposition, const CStringA& text, ZotTermErr& err,
                            CStringW& errText);

/**
 * Sends the binary part: prefix, the file's bytes, CR LF; stops at the first
 * failure. The file must still have the size it had when it was opened here
 * (see the overload that takes the counted size).
 * @return false with "cannot open file to read: ", "cannot read file: " or
 *         "cannot write file: " before the lower layer's text; a size change
 *         gives kind 6 and "cannot read file: file changed size ..."
 */
bool ZotWriteMIMEpartBinaryFile(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn,
                                const CStringA& boundary, const CStringA& contentType,
                                const CStringA& contentDisposition, const CStringW& path, ZotTermErr& err,
                                CStringW& errText);

/**
 * The same, for a file whose size was counted into the announced length
 * beforehand: the file must have exactly countedSize bytes when it is opened
 * and while it is read, else nothing more is sent (kind 6, "cannot read
 * file: file changed size ...").
 */
bool ZotWriteMIMEpartBinaryFile(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn,
                                const CStringA& boundary, const CStringA& contentType,
                                const CStringA& contentDisposition, const CStringW& path, int64_t countedSize,
                                ZotTermErr& err, CStringW& errText);

/** Sends the tail. When the body's length was announced, the tail must end
 *  it exactly: a body that came out shorter fails (kind 6, "body shorter
 *  than announced"). */
bool ZotWriteMIMEpartTail(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn,
                          const CStringA& boundary, ZotTermErr& err, CStringW& errText);
