#include "zot-smtp.h"

#include <cstdint>
#include <memory>
#include <string>

#include "machine/Machine.h"
#include "zot-fileio.h"
#include "zot-hash.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-time.h"
#include "zot-utf.h"

namespace {

constexpr uint32_t kFileBlock = 32768;
constexpr char kTextPlainUtf8[] = "text/plain; charset=UTF-8";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool Fail(ZotTermErr& err, CStringW& errText, ZotErrType kind, const CStringW& text)
{
    err = kind;
    errText = text;
    return false;
}

// Puts the message data on the wire: every line that begins with "." gets a
// second one so the server never reads it as the end of the data. Each
// writer starts at the beginning of a line; every piece of the message ends
// with CR LF, so that holds for each part and for the header block.
class DataWriter
{
public:
    DataWriter(vSocket* sock, unsigned& length) : m_sock(sock), m_length(length) {}

    bool Put(uint8_t byte, ZotTermErr& err, CStringW& errText)
    {
        if (m_atLineStart && byte == '.' && !Emit('.', err, errText))
            return false;
        m_atLineStart = byte == '\n';
        return Emit(byte, err, errText);
    }
    bool Put(const char* bytes, int count, ZotTermErr& err, CStringW& errText)
    {
        for (int i = 0; i < count; ++i)
            if (!Put(uint8_t(bytes[i]), err, errText))
                return false;
        return true;
    }
    bool Put(const CStringA& text, ZotTermErr& err, CStringW& errText)
    {
        return Put(text.GetString(), text.GetLength(), err, errText);
    }

private:
    bool Emit(uint8_t byte, ZotTermErr& err, CStringW& errText)
    {
        ++m_length;
        return !m_sock || m_sock->SendByte(byte, err, errText);
    }

    vSocket* m_sock; // null: count only
    unsigned& m_length;
    bool m_atLineStart = true;
};

// Quoted-printable encoder with bounded lines. CR and LF bytes that do not
// form a CR LF pair are encoded: a hard line break stands for CR LF, so a
// lone one sent as it is would not come back as the same byte.
class QuotedPrintableEncoder
{
public:
    explicit QuotedPrintableEncoder(DataWriter& out) : m_out(out) {}

    bool Byte(uint8_t b, ZotTermErr& err, CStringW& errText)
    {
        if (m_pendingCr) {
            m_pendingCr = false;
            if (b == '\n') {
                // A blank before a line end may be dropped on the way.
                if (m_heldBlank) {
                    m_heldBlank = false;
                    if (!Token("=20", 3, err, errText))
                        return false;
                }
                m_column = 0;
                return m_out.Put("\r\n", 2, err, errText);
            }
            if (!Encoded('\r', err, errText))
                return false;
        }
        if (b == '\r') {
            m_pendingCr = true;
            return true;
        }
        if (b == '\n') {
            // The encoded LF ends the encoded line too, so the text keeps
            // the shape of the file's lines.
            if (!Encoded('\n', err, errText))
                return false;
            m_column = 0;
            return m_out.Put("=\r\n", 3, err, errText);
        }
        if (b == ' ' || (b >= '!' && b <= '~' && b != '='))
            return Literal(b, err, errText);
        return Encoded(b, err, errText);
    }

    /** Ends the encoded text; a blank at its very end is encoded, since a
     *  blank before a line end may be dropped on the way. */
    bool Finish(ZotTermErr& err, CStringW& errText)
    {
        if (m_pendingCr) {
            m_pendingCr = false;
            if (!Encoded('\r', err, errText))
                return false;
        }
        if (m_heldBlank) {
            m_heldBlank = false;
            if (!Token("=20", 3, err, errText))
                return false;
        }
        return true;
    }

private:
    bool Literal(uint8_t b, ZotTermErr& err, CStringW& errText)
    {
        if (!FlushBlank(err, errText))
            return false;
        if (b == ' ') {
            m_heldBlank = true;
            return true;
        }
        const char c = char(b);
        return Token(&c, 1, err, errText);
    }
    bool Encoded(uint8_t b, ZotTermErr& err, CStringW& errText)
    {
        static const char kHex[] = "0123456789ABCDEF";
        if (!FlushBlank(err, errText))
            return false;
        const char token[3] = {'=', kHex[b >> 4], kHex[b & 15]};
        return Token(token, 3, err, errText);
    }
    bool FlushBlank(ZotTermErr& err, CStringW& errText)
    {
        if (!m_heldBlank)
            return true;
        m_heldBlank = false;
        return Token(" ", 1, err, errText);
    }
    bool Token(const char* token, int count, ZotTermErr& err, CStringW& errText)
    {
        // Room is kept for the "=" of a soft break.
        if (m_column + count > kZotQuotedPrintableLineMax - 1) {
            if (!m_out.Put("=\r\n", 3, err, errText))
                return false;
            m_column = 0;
        }
        m_column += count;
        return m_out.Put(token, count, err, errText);
    }

    DataWriter& m_out;
    int m_column = 0;
    bool m_pendingCr = false;
    bool m_heldBlank = false;
};

// Every line end becomes CR LF: CR LF, a lone CR and a lone LF alike.
CStringA NormaliseLineEnds(const CStringA& text)
{
    std::string out;
    out.reserve(size_t(text.GetLength()) + size_t(text.GetLength()) / 16);
    const char* p = text.GetString();
    const int n = text.GetLength();
    for (int i = 0; i < n; ++i) {
        if (p[i] == '\r') {
            if (i + 1 < n && p[i + 1] == '\n')
                ++i;
            out += "\r\n";
        } else if (p[i] == '\n') {
            out += "\r\n";
        } else {
            out += p[i];
        }
    }
    return CStringA(out.data(), int(out.size()));
}

CStringA WithoutLineBreaks(const CStringA& text)
{
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] != '\r' && text[i] != '\n')
            out += text[i];
    return CStringA(out.data(), int(out.size()));
}

template <class S>
bool HasLineBreak(const S& text)
{
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] == '\r' || text[i] == '\n')
            return true;
    return false;
}

// The short host name, as EHLO and the Message-ID name this machine. A host
// without a name still greets with a valid argument.
CStringA LocalHostName()
{
    std::string name;
    int errorNumber = 0;
    if (!platform::GetHostName(name, errorNumber))
        name.clear();
    const size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    if (name.empty())
        name = "localhost";
    return CStringA(name.c_str());
}

// Recipients one by one: separated by ";" or ",", blanks trimmed, empty
// pieces skipped.
ZOT::CZotArray<CStringA> SplitRecipients(const CStringA& recipients)
{
    ZOT::CZotArray<CStringA> tokens;
    int start = 0;
    const int n = recipients.GetLength();
    for (int i = 0; i <= n; ++i) {
        if (i == n || recipients[i] == ';' || recipients[i] == ',') {
            CStringA token = recipients.Mid(start, i - start);
            token.Trim();
            if (!token.IsEmpty())
                tokens.Add(token);
            start = i + 1;
        }
    }
    return tokens;
}

// Sends one command and reads its reply. what names the command in the
// prefixes of send and read failures (null: no prefix). rejectPrefix null
// accepts any code.
bool Exchange(vSocket& sock, const CStringA& line, const char* what, int expected, const char* rejectPrefix,
              ZotErrType rejectKind, ZotTermErr& err, CStringW& errText)
{
    if (!sock.SendLine(line, err, errText)) {
        if (what)
            errText = CStringW(u"send ") + CStringW(what) + u": " + errText;
        return false;
    }
    int code = 0;
    CStringA text;
    if (!ZotReadRespLine(sock, code, text, err, errText)) {
        if (what)
            errText = CStringW(u"recv ") + CStringW(what) + u": " + errText;
        return false;
    }
    if (rejectPrefix && code != expected)
        return Fail(err, errText, rejectKind, CStringW(rejectPrefix) + XwUtf8ToUnicode(text));
    return true;
}

bool Greet(vSocket& sock, const CStringA& hostName, ZotTermErr& err, CStringW& errText)
{
    return Exchange(sock, "EHLO " + hostName, "EHLO", 250, "EHLO rejected: ", ZotErrProtocol, err, errText);
}

// Settings that make the exchange impossible or unsafe are refused before
// anything is connected.
bool CheckSettings(const CZotSmtpServer& server, const CStringA& recipients, ZotTermErr& err, CStringW& errText)
{
    if (server.m_sHost.IsEmpty() || (uint32_t(server.m_nPort) & 0xFFFF) == 0)
        return Fail(err, errText, ZotErrGeneral,
                    u"SMTP server is not specified, set it up in Tools -> Program Options -> Connect");
    if (!server.m_sUser.IsEmpty() && !server.m_bImplicitTls && !server.m_bStartTls &&
        !server.m_bAllowPlainTextAuth)
        return Fail(err, errText, ZotErrGeneral,
                    u"SMTP login needs an encrypted connection: turn on TLS or STARTTLS for the SMTP server");
    // A line break would end the command or header line that carries the
    // address and let the rest pass for a command or a header of its own.
    if (HasLineBreak(recipients) || HasLineBreak(server.m_sSender) || HasLineBreak(server.m_sEnvelopeSender))
        return Fail(err, errText, ZotErrGeneral, u"mail address contains a line break");
    return true;
}

CStringA HeaderBlock(const CZotSmtpServer& server, const CStringW& displayName, const CStringW& address,
                     const CStringA& hostName, const CStringA& recipients, const CStringA& subject, bool hasBody,
                     const CStringA* boundary)
{
    CStringA h;
    h.Format("Message-ID: <%s@%s>\r\n", XwGenerateRandomString().GetString(), hostName.GetString());
    // Units above U+00FF become "?" here, as everywhere the sender narrows text.
    if (displayName.IsEmpty())
        h.AppendFormat("From: Haldro <%s>\r\n", QvTruncateUnicodeToChar(server.m_sSender).GetString());
    else
        h.AppendFormat("From: \"%s\" <%s>\r\n", QvTruncateUnicodeToChar(displayName).GetString(),
                       QvTruncateUnicodeToChar(address).GetString());

    const ZOT::CZotArray<CStringA> tokens = SplitRecipients(recipients);
    if (tokens.GetCount() < 2) {
        h.AppendFormat("To: <%s>\r\n", recipients.GetString());
    } else {
        // Several recipients: each address in its own angle brackets.
        h += "To: ";
        for (size_t i = 0; i < tokens.GetCount(); ++i)
            h.AppendFormat(i ? ", <%s>" : "<%s>", tokens[i].GetString());
        h += "\r\n";
    }
    const CStringW date = CTime::GetCurrentTime().FormatGmt(u"%d %b %Y %H:%M:%S +0000");
    h.AppendFormat("Date: %S\r\n", date.GetString());
    // Without the version line MIME readers may show the parts as raw text.
    if (boundary || hasBody)
        h += "MIME-Version: 1.0\r\n";
    if (boundary)
        h.AppendFormat("Content-type: multipart/mixed; boundary=\"%s\"\r\n", boundary->GetString());
    h += "Subject: " + WithoutLineBreaks(subject) + "\r\n";
    if (!boundary && hasBody)
        h += "Content-type: text/plain; charset=UTF-8\r\n";
    h += "\r\n";
    return h;
}

// A file name for a quoted header value: the characters that would end the
// value or the line are replaced.
CStringA AttachmentFileName(const CStringW& path)
{
    CStringA name = QvUnicodeToUtf8(XwGetFileNameOfIntFilePath(path).GetString());
    name.Replace('\r', '_');
    name.Replace('\n', '_');
    name.Replace('"', '_');
    return name;
}

bool SendMessageData(vSocket& sock, const CZotSmtpServer& server, const CStringW& displayName,
                     const CStringW& address, const CStringA& hostName, const CStringA& recipients,
                     const CStringA& body, const CStringA& subject, const ZOT::CZotArray<CStringW>& attachments,
                     ZotTermErr& err, CStringW& errText)
{
    const CStringA text = NormaliseLineEnds(body);
    const bool withParts = attachments.GetCount() > 0;
    CStringA boundary;
    if (withParts)
        ZotMIMEgenBoundary(boundary, errText);

    unsigned length = 0;
    DataWriter header(&sock, length);
    if (!header.Put(HeaderBlock(server, displayName, address, hostName, recipients, subject, !body.IsEmpty(),
                                withParts ? &boundary : nullptr),
                    err, errText))
        return false;
    if (!withParts) {
        DataWriter out(&sock, length);
        return out.Put(text, err, errText);
    }

    if (!ZotSendMIMEpartString(true, sock, length, boundary, kTextPlainUtf8, CStringA(), text, err, errText))
        return false;
    for (size_t i = 0; i < attachments.GetCount(); ++i) {
        const CStringA disposition = "attachment; filename=\"" + AttachmentFileName(attachments[i]) + "\"";
        if (!ZotSendMIMEpartQuotedPrintableFile(true, sock, length, boundary, kTextPlainUtf8, disposition,
                                                attachments[i], err, errText))
            return false;
    }
    DataWriter closing(&sock, length);
    return closing.Put("--" + boundary + "--", err, errText);
}

} // namespace

// ---- replies ------------------------------------------------------------------------

bool ZotReadReplyLine(vSocket& sock, int& code, CStringA& text, bool& closed, ZotTermErr& err, CStringW& errText)
{
    code = 0;
    text.Empty();
    closed = false;
    int consumed = 0; // dropped lines count too, so no reply runs on for ever
    for (;;) {
        CStringA line;
        bool endOfData = false;
        if (!sock.RecvLine(line, endOfData, err, errText))
            return false;
        if (endOfData) {
            closed = true;
            return true;
        }
        consumed += line.GetLength() + 1;
        if (consumed > kZotSmtpMaxReplyText)
            return Fail(err, errText, ZotErrProtocol, u"server reply too long");
        if (line.GetLength() < 4)
            continue;
        if (!text.IsEmpty())
            text += '\n';
        const bool codeLine =
            IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) && (line[3] == ' ' || line[3] == '-');
        if (!codeLine) {
            text += line;
            continue;
        }
        code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        text += line.Mid(4);
        if (code == 421)
            return Fail(err, errText, ZotErrNetwork, CStringW(u"Server Timeout: ") + XwUtf8ToUnicode(text));
        if (line[3] == ' ')
            return true;
    }
}

bool ZotReadRespLine(vSocket& sock, int& code, CStringA& text, ZotTermErr& err, CStringW& errText)
{
    bool closed = false;
    if (!ZotReadReplyLine(sock, code, text, closed, err, errText))
        return false;
    if (closed)
        return Fail(err, errText, ZotErrNetwork, u"socket closed while reading reply");
    return true;
}

// ---- addresses ----------------------------------------------------------------------

void ZotGetNameEmailFromSender(const CStringW& sender, CStringW& name, CStringW& address)
{
    const int open = sender.Find(u'<');
    if (open < 0) {
        name.Empty();
        address = sender;
        return;
    }
    name = sender.Left(open);
    name.Trim();
    address = sender.Mid(open + 1);
    address.Trim();
    address.TrimRight(u'>');
}

// ---- MIME parts -------------------------------------------------------------------

bool ZotMIMEgenBoundary(CStringA& boundary, CStringW& /*errText*/)
{
    boundary = XwGenerateRandomString();
    return true;
}

unsigned ZotComposeMIMEpartString(const CStringA& boundary, const CStringA& contentType,
                                  const CStringA& contentDisposition, const CStringA& text, CStringA& out)
{
    out = "--" + boundary + "\r\n";
    if (!contentDisposition.IsEmpty())
        out += "content-disposition: " + contentDisposition + "\r\n";
    out += "Content-Type: " + contentType + "\r\n\r\n";
    out += text;
    out += "\r\n";
    return unsigned(out.GetLength());
}

bool ZotSendMIMEpartString(bool send, vSocket& sock, unsigned& length, const CStringA& boundary,
                           const CStringA& contentType, const CStringA& contentDisposition, const CStringA& text,
                           ZotTermErr& err, CStringW& errText)
{
    CStringA part;
    ZotComposeMIMEpartString(boundary, contentType, contentDisposition, text, part);
    DataWriter out(send ? &sock : nullptr, length);
    return out.Put(part, err, errText);
}

bool ZotSendMIMEpartQuotedPrintableFile(bool send, vSocket& sock, unsigned& length, const CStringA& boundary,
                                        const CStringA& contentType, const CStringA& contentDisposition,
                                        const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    if (!send)
        return Fail(err, errText, ZotErrGeneral, u"quoted printable: length not implemented");

    CZotHandle file;
    if (!XwOpenLocalFileForRead(path, file, err, errText))
        return false;

    DataWriter out(&sock, length);
    CStringA head = "--" + boundary + "\r\n";
    if (!contentDisposition.IsEmpty())
        head += "content-disposition: " + contentDisposition + "\r\n";
    head += "Content-Type: " + contentType + "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    if (!out.Put(head, err, errText))
        return false;

    QuotedPrintableEncoder encoder(out);
    const std::unique_ptr<uint8_t[]> block(new uint8_t[kFileBlock]);
    for (;;) {
        uint32_t got = 0;
        if (!XwReadLocalFile(file, block.get(), kFileBlock, got, err, errText))
            return false;
        if (got == 0)
            break;
        for (uint32_t i = 0; i < got; ++i)
            if (!encoder.Byte(block[i], err, errText))
                return false;
    }
    return encoder.Finish(err, errText) && out.Put("\r\n", 2, err, errText);
}

// ---- the exchange -------------------------------------------------------------------

bool ZotSendEmailViaSmtp(const CZotSmtpServer& server, const CStringA& recipients, const CStringA& body,
                         const CStringA& subject, const ZOT::CZotArray<CStringW>& attachments,
                         ICopyProgress* progress, ZotTermErr& err, CStringW& errText)
{
    if (!CheckSettings(server, recipients, err, errText))
        return false;

    const CStringA host = QvTruncateUnicodeToChar(server.m_sHost);
    const int port = int(uint32_t(server.m_nPort) & 0xFFFF);
    vSocket sock; // closed when the call returns, whatever happened
    if (!sock.ConnectSock(host, port, server.m_bImplicitTls, false, progress, err, errText))
        return false;

    int code = 0;
    CStringA text;
    if (!ZotReadRespLine(sock, code, text, err, errText))
        return false;
    if (code != 220)
        return Fail(err, errText, ZotErrAuth, CStringW(u"not welcome: ") + XwUtf8ToUnicode(text));

    const CStringA hostName = LocalHostName();
    if (!Greet(sock, hostName, err, errText))
        return false;

    if (server.m_bStartTls) {
        if (!Exchange(sock, "STARTTLS", "STARTTLS", 220, "STARTTLS rejected: ", ZotErrProtocol, err, errText))
            return false;
        if (!sock.SwitchToSecure(host, CStringW(), err, errText))
            return false;
        if (!Greet(sock, hostName, err, errText))
            return false;
    }

    if (server.m_sUser.IsEmpty()) {
        if (!Exchange(sock, "VRFY " + recipients, nullptr, 0, nullptr, ZotErrNone, err, errText))
            return false;
    } else {
        // Name and password go as UTF-8, as SASL servers read them: a
        // one-byte-per-unit form would turn other letters into "?" and make a
        // correct password fail.
        if (!Exchange(sock, "AUTH LOGIN", nullptr, 334, "AUTH LOGIN rejected: ", ZotErrAuth, err, errText) ||
            !Exchange(sock, ZotBase64Encode(QvUnicodeToUtf8(server.m_sUser.GetString()), false), nullptr, 334,
                      "AUTH LOGIN rejected: ", ZotErrAuth, err, errText) ||
            !Exchange(sock, ZotBase64Encode(QvUnicodeToUtf8(server.m_sPassword.GetString()), false), nullptr, 235,
                      "not authenticated: ", ZotErrAuth, err, errText))
            return false;
    }

    CStringW displayName, address;
    ZotGetNameEmailFromSender(server.m_sSender, displayName, address);
    if (displayName.IsEmpty())
        displayName = address;
    CStringW envelope = address;
    if (!server.m_sEnvelopeSender.IsEmpty()) {
        CStringW ignoredName;
        ZotGetNameEmailFromSender(server.m_sEnvelopeSender, ignoredName, envelope);
    }
    if (!Exchange(sock, "MAIL FROM: <" + QvTruncateUnicodeToChar(envelope) + ">", nullptr, 250,
                  "sender rejected: ", ZotErrProtocol, err, errText))
        return false;

    const ZOT::CZotArray<CStringA> tokens = SplitRecipients(recipients);
    for (size_t i = 0; i < tokens.GetCount(); ++i)
        if (!Exchange(sock, "RCPT TO: <" + tokens[i] + ">", nullptr, 250, "bad recipient: ", ZotErrProtocol, err,
                      errText))
            return false;

    if (!Exchange(sock, "DATA", nullptr, 354, "bad data reply: ", ZotErrProtocol, err, errText))
        return false;
    if (!SendMessageData(sock, server, displayName, address, hostName, recipients, body, subject, attachments,
                         err, errText) ||
        !sock.SendString("\r\n.\r\n", err, errText) || !sock.Flush(err, errText))
        return false;
    if (!ZotReadRespLine(sock, code, text, err, errText))
        return false;
    if (code != 250)
        return Fail(err, errText, ZotErrProtocol, CStringW(u"bad body submit: ") + XwUtf8ToUnicode(text));

    return Exchange(sock, "QUIT", nullptr, 0, nullptr, ZotErrNone, err, errText);
}
