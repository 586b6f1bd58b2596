#pragma once
// The SMTP sender: one plain-text mail, optionally with files attached,
// delivered to an SMTP server in one blocking call (greeting, EHLO, optional
// STARTTLS or TLS from the first byte, AUTH LOGIN, MAIL FROM, RCPT TO, DATA,
// QUIT), with the MIME message composed here. Also the MIME boundary and
// part layout that the multipart upload shares.
//
// Safety rules the sender keeps whatever the settings say:
// - the server's certificate chain and host name are always checked;
// - a login goes only over TLS, unless the settings allow plain text;
// - addresses with a line break are refused before anything is connected,
//   so no text of the caller can add a command or a header line;
// - the message data is sent with CR LF line ends only, every line that
//   begins with "." gets a second one, and attachments are encoded so that
//   every byte of the file comes back exactly.
//
// Every fallible operation returns success as bool and takes a ZotTermErr&
// and a CStringW& last.

#include "zot-copyprogress.h"
#include "zot-error.h"
#include "zot-list.h"
#include "zot-smtp-server.h"
#include "zot-socket.h"
#include "zot-string.h"

/** Most bytes of text one server reply may carry over all its lines. */
constexpr int kZotSmtpMaxReplyText = 64 * 1024;
/** Longest line of a quoted-printable attachment, its soft break included. */
constexpr int kZotQuotedPrintableLineMax = 76;

/**
 * Sends one mail through the server.
 * @param recipients one or more addresses separated by ";" or "," (blanks
 *                   around each allowed)
 * @param body the mail text, UTF-8
 * @param subject the subject line, UTF-8; CR and LF are dropped
 * @param attachments full paths of files attached as quoted-printable text
 * @param progress gets stop requests and byte counts; may be null
 * @return true when the server accepted the message and answered QUIT;
 *         otherwise false with the kind and a message to which the caller
 *         prepends its context
 */
bool ZotSendEmailViaSmtp(const CZotSmtpServer& server, const CStringA& recipients, const CStringA& body,
                         const CStringA& subject, const ZOT::CZotArray<CStringW>& attachments,
                         ICopyProgress* progress, ZotTermErr& err, CStringW& errText);

/**
 * Reads one complete server reply (see ZotReadReplyLine).
 * @return false also when the connection closed inside the reply: "socket
 *         closed while reading reply", kind 4
 */
bool ZotReadRespLine(vSocket& sock, int& code, CStringA& text, ZotTermErr& err, CStringW& errText);

/**
 * Collects one reply: code is that of its last line, text the lines' texts
 * (after "NNN " or "NNN-") joined with "\n". Lines shorter than 4 characters
 * are dropped. A reply with code 421 fails at once with "Server Timeout: "
 * and the text, kind 4; a reply whose text passes kZotSmtpMaxReplyText
 * fails with kind 9.
 * @param closed set (and the result true) when the peer closed the connection
 */
bool ZotReadReplyLine(vSocket& sock, int& code, CStringA& text, bool& closed, ZotTermErr& err, CStringW& errText);

/**
 * Splits "Display Name <address>" into its name (trimmed) and address
 * (trimmed, trailing ">" removed). Without "<" the name is empty and the
 * address is the whole text.
 */
void ZotGetNameEmailFromSender(const CStringW& sender, CStringW& name, CStringW& address);

/**
 * One text part of a multipart mail (the ZotComposeMIMEpartString layout).
 * It must begin a line of the message data; lines of it that begin with "."
 * are sent with a second one.
 * @param send true: write the part to the socket's send buffer; false: only
 *             add its byte count to length
 * @param length gets the number of bytes the part puts on the wire added
 */
bool ZotSendMIMEpartString(bool send, vSocket& sock, unsigned& length, const CStringA& boundary,
                           const CStringA& contentType, const CStringA& contentDisposition, const CStringA& text,
                           ZotTermErr& err, CStringW& errText);

/**
 * One file part in quoted-printable form, streamed from the file in 32 KB
 * blocks. Every byte outside "!".."~" and the blank, and "=" itself, is sent
 * as "=XX"; a CR LF pair of the file stays a line break, while a CR or LF
 * alone is encoded (an encoded LF also ends the encoded line); soft line
 * breaks keep lines at kZotQuotedPrintableLineMax.
 * @param send false fails with "quoted printable: length not implemented"
 *             and leaves length unchanged
 * @return false with the file layer's message when the file cannot be
 *         opened or read
 */
bool ZotSendMIMEpartQuotedPrintableFile(bool send, vSocket& sock, unsigned& length, const CStringA& boundary,
                                        const CStringA& contentType, const CStringA& contentDisposition,
                                        const CStringW& path, ZotTermErr& err, CStringW& errText);

// ---- MIME parts shared with the multipart upload ----------------------------------

/** A fresh random boundary token of 2 to 16 upper-case hexadecimal digits.
 *  @return always true; errText is never written */
bool ZotMIMEgenBoundary(CStringA& boundary, CStringW& errText);

/**
 * Replaces out with one text part: "--" boundary CR LF; when the disposition
 * is not empty "content-disposition: " disposition CR LF; "Content-Type: "
 * type CR LF; CR LF; the text; CR LF.
 * @return the part's length in bytes
 */
unsigned ZotComposeMIMEpartString(const CStringA& boundary, const CStringA& contentType,
                                  const CStringA& contentDisposition, const CStringA& text, CStringA& out);
