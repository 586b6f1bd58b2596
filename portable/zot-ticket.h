#pragma once
// The support-ticket upload: one HTTPS POST of a multipart/form-data body
// with a text part "name" and the archive as file part "dump", tried at most
// kXwSendMiniDumpAttempts times while the response fails with a network
// failure or a "try again"; and the two error-kind tests that decide between
// giving up and trying again.
//
// Every fallible operation returns success as bool and takes a ZotTermErr&
// and a CStringW& last.

#include <cstdint>

#include "zot-error.h"
#include "zot-string.h"

/** Attempts of one upload. */
constexpr int kXwSendMiniDumpAttempts = 4;

/** Kinds that end the upload at once: 1, 2, 3, 10, 11, 13, 14, 15. */
bool ZotErrFullStop(ZotErrType kind);
inline bool ZotErrFullStop(ZotTermErr err) { return ZotErrFullStop(err.m_kind); }

/** Kinds after which the upload is tried again: 4, 5, 12. */
bool ZotErrNetworkRetry(ZotErrType kind);
inline bool ZotErrNetworkRetry(ZotTermErr err) { return ZotErrNetworkRetry(err.m_kind); }

/**
 * Uploads the archive to https://host + path: the text part (disposition
 * form-data; name="name", type "text/plain", value name) and the archive
 * (form-data; name="dump"; filename="<the archive's file name>", type
 * "application/octet-stream"). The Content-Length is counted ahead and the
 * bytes sent are exactly those: an archive that changes size meanwhile
 * fails the upload (kind 6) instead of sending a body of another length.
 * @param host  host name, optionally with ":port"
 * @param reply emptied first; the response body on success
 * @return false with the file layer's error, the HTTP client's error, or
 *         after the last attempt that error with "; XwSendMiniDump: too many
 *         attempts" appended
 */
bool XwSendMiniDump(const CStringA& name, const CStringA& host, const CStringA& path, const CStringW& archivePath,
                    CStringA& reply, ZotTermErr& err, CStringW& errText);
