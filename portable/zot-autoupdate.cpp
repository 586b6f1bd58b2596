/*
 * Builds the query for an update check, reads the reply, downloads a release's image with its
 * signature file, and verifies the one against the other. GetVersionFromSite sends the garbled
 * query and hands the body to ParseVersionFile, which leaves the outcome in the CAutoUpdate
 * fields. ZotIsUpdateUrlAllowed is the common gate: the parser applies it before it offers an
 * address, and ZotDownloadUpdateFile applies it again before it connects. The steps are not
 * chained: a caller reads m_bDoUpdate, calls ZotDownloadUpdateImage, and must still call
 * ZotVerifyUpdateImage, since a finished download says nothing about who made the image.
 */
#include "zot-autoupdate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "zot-fileio.h"
#include "zot-fileops.h"
#include "zot-http.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-sysinfo.h"
#include "zot-trace.h"
#include "zot-url.h"
#include "zot-utf.h"
#include "zot-version.h"

// PEM text is read line by line, so each quoted piece has to end in its own newline.
// ZotVerifyUpdateImage accepts a replacement only if it is an RSA public key of at least
// kZotUpdateMinKeyBits.
const char* const kZotUpdateDefaultPublicKey = "-----BEGIN PUBLIC KEY-----\n"
                                               "MIIBojANBgkqhkiG9w0BAQEFAAOCAY8AMIIBigKCAYEAvA40lQl6awVbbSkZvQOH\n"
                                               "ndDnKIo2AUtGsQIiPywjq/hGDUYgUJg3eEFw2509ivJrjFRJmletEXJUcy3P/ai5\n"
                                               "z9247lz/s4IrgsXv2RYBd+eZn3AKjDrPJ53d9fSw7lW8gsK1a+nUpDEMC8ihIISP\n"
                                               "FZwrSqAa8W/DuLatVDnVLc5OpvZehT2Wpm38ZJGArYhBazd6UNRe9bvyJn9Cksav\n"
                                               "b6k1Eu4qyIfmccjGDlML/AMqVi3TCa5M3XH+AdEu6MLymG0ZfX1Uje/K+8W5PUW0\n"
                                               "NzltzrBW6g6IfOabEZ8snKA3DFIluQ8V+egiHS0ZxAEwWHKgzVADBlUY/nSYdzAB\n"
                                               "HYm7xTonRfIgoZJamIjtykHV3kLuU3WoslqXOj+BScgYQYbZJjISIbYBNshV0Arq\n"
                                               "/JImNd9dZTQKtO/YKIErGTSgCw+5XnpmgG7uKyZiIOiVzQ3AP6242O8P0zfBBSE/\n"
                                               "wdx9c+EWwbFwguNDRsVV99LjlTHSD7L9ftMaXwWPCljlAgMBAAE=\n"
                                               "-----END PUBLIC KEY-----\n";
const char16_t* const kZotUpdatePublicKeyValue = u"UpdatePublicKey";
// The same suffix goes on the address and on the local path, so "image" pairs with "image.sig" in
// both places.
const char16_t* const kZotUpdateSignatureSuffix = u".sig";

namespace {

CStringW Num(int value)
{
    return QvIntToString(value);
}

// Compares the characters itself instead of calling isspace, so the locale has no say and a
// negative char is simply not a space.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/**
 * Reads a version line the way the pattern "ver12n %20s %d-%d-%d %d-%d-%d
 * %d-%d-%d %30s %d %d %120s" is read by scanf: blanks in the pattern match
 * any run of white space, the tag and the dashes must be there as written,
 * strings stop at white space or their width. A number too large for an int
 * ends the reading at that field, as any other unreadable field does.
 */
class LineScanner
{
public:
    explicit LineScanner(const std::string& line) : m_s(line) {}

    void SkipSpace()
    {
        while (m_pos < m_s.size() && IsSpace(m_s[m_pos]))
            ++m_pos;
    }
    // Compares at the current position without skipping blanks, so "1 -2" fails at the dash, while
    // "1- 2" is read because Int skips blanks itself. A failed match moves nothing.
    bool Literal(const char* text)
    {
        const size_t n = std::strlen(text);
        if (m_s.compare(m_pos, n, text) != 0)
            return false;
        m_pos += n;
        return true;
    }
    // Fails only on an empty word. A word longer than width is cut there, and its remaining
    // characters stay in place for the next field.
    bool Word(size_t width, std::string& out)
    {
        SkipSpace();
        const size_t start = m_pos;
        while (m_pos < m_s.size() && m_pos - start < width && !IsSpace(m_s[m_pos]))
            ++m_pos;
        out.assign(m_s, start, m_pos - start);
        return m_pos > start;
    }
    // Reads ahead with a position of its own, p, so a failure leaves out unchanged and m_pos just
    // behind the skipped blanks.
    bool Int(int& out)
    {
        SkipSpace();
        size_t p = m_pos;
        bool negative = false;
        if (p < m_s.size() && (m_s[p] == '+' || m_s[p] == '-'))
            negative = m_s[p++] == '-';
        const size_t digits = p;
        long long value = 0;
        while (p < m_s.size() && m_s[p] >= '0' && m_s[p] <= '9') {
            value = value * 10 + (m_s[p] - '0');
            // Stops as soon as the value passes 2147483648, so long long cannot overflow however
            // many digits follow. That bound itself must get through, because "-2147483648" is a
            // valid int; without the minus sign the test against 0x7fffffff below rejects it.
            if (value > 0x80000000LL)
                return false;
            ++p;
        }
        if (p == digits)
            return false;
        if (negative)
            value = -value;
        if (value > 0x7fffffffLL)
            return false;
        out = int(value);
        m_pos = p;
        return true;
    }

private:
    // A reference, not a copy: the line must outlive the scanner.
    const std::string& m_s;
    // Never passes m_s.size(). Literal relies on that, because std::string::compare throws when
    // its start lies beyond the end.
    size_t m_pos = 0;
};

// One version line. The offer applies to versions from `from` up to but not including `to`, and
// `now` is the version on offer. An insist below 1 marks an offer that ParseVersionFile passes on
// only when bAnyLevel is set.
struct VersionLine
{
    std::string product;
    int from[3] = {};
    int to[3] = {};
    int now[3] = {};
    std::string date;
    int number = 0;
    int insist = 0;
    std::string url;
};

// Takes the fields strictly in order and stops at the first one that fails, so after false v may
// be half filled and must not be used.
bool ReadVersionLine(const std::string& line, VersionLine& v)
{
    LineScanner in(line);
    if (!in.Literal("ver12n"))
        return false;
    // In "10-2-5" Literal takes each dash before Int sees it, so the parts are 10, 2 and 5. In
    // "10--2-5" the second dash is a sign and gives -2, which InByteRange rejects later.
    auto group = [&in](int(&n)[3]) {
        return in.Int(n[0]) && in.Literal("-") && in.Int(n[1]) && in.Literal("-") && in.Int(n[2]);
    };
    return in.Word(20, v.product) && group(v.from) && group(v.to) && group(v.now) && in.Word(30, v.date) &&
           in.Int(v.number) && in.Int(v.insist) && in.Word(120, v.url);
}

bool InByteRange(const int (&n)[3])
{
    for (int x : n)
        if (x < 0 || x > 255)
            return false;
    return true;
}

/** Splits "host" or "host:port" (port 443 when none is given). */
bool SplitHostPort(const CStringA& hostPort, CStringA& host, int& port)
{
    const int colon = hostPort.ReverseFind(':');
    host = colon < 0 ? hostPort : hostPort.Left(colon);
    port = 443;
    if (colon >= 0) {
        const CStringA digits = hostPort.Mid(colon + 1);
        // At most five digits keep the port at 99999 or less, so the sum below cannot overflow;
        // the real limit is tested at the end. "host:8443" gives 8443, while "host:" and "host:0"
        // fail.
        if (digits.IsEmpty() || digits.GetLength() > 5)
            return false;
        port = 0;
        for (int i = 0; i < digits.GetLength(); ++i) {
            if (digits[i] < '0' || digits[i] > '9')
                return false;
            port = port * 10 + (digits[i] - '0');
        }
    }
    return !host.IsEmpty() && port > 0 && port <= kUrlMaxPort;
}

// Takes the entries off OpenSSL's error queue, oldest first, and joins them with "; ". The queue
// is empty afterwards, so a second call gives an empty text.
std::string OpenSslErrors()
{
    std::string text;
    char buffer[256];
    while (const unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text;
}

// Callers copy errno into a local first, because close or the building of a text may overwrite it
// before strerror is asked.
CStringW SysText(int code)
{
    return QvUtf8ToUnicode(std::strerror(code));
}

/** Reads at most maxBytes of a file; more fails. */
bool ReadSmallFile(const CStringW& path, int64_t maxBytes, std::string& data, ZotTermErr& err, CStringW& errText)
{
    const int fd = open(XwPathUnicodeToUtf8(path).GetString(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        err = code == ENOENT ? ZotErrNotFound : ZotErrGeneral;
        errText = CStringW(u"cannot open ") + path + u": " + SysText(code);
        return false;
    }
    data.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal arrived before any byte was read: nothing is lost, so the read is simply
        // repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int code = errno;
            close(fd);
            err = ZotErrGeneral;
            errText = CStringW(u"cannot read ") + path + u": " + SysText(code);
            return false;
        }
        if (n == 0)
            break;
        data.append(buffer, size_t(n));
        // Tested after each append, so no more than one 4096-byte block over the limit is held in
        // memory, and a file of exactly maxBytes still passes.
        if (int64_t(data.size()) > maxBytes) {
            close(fd);
            err = ZotErrGeneral;
            errText = CStringW(u"file too large: ") + path;
            return false;
        }
    }
    close(fd);
    return true;
}

// This deleter and the two after it let unique_ptr release the OpenSSL objects on each way out of
// ZotVerifyUpdateImage. unique_ptr does not call them for a null pointer.
struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};

} // namespace

// ---- query and address
// ---------------------------------------------------------------

void ZotFillArgsFromProductInfo(const ZotProductInfo& info, CStringW& args)
{
    // Packs four switches into one number: a portable copy with a new user gives 2 + 4 = 6.
    const int flags = (info.m_bReserved0 ? 1 : 0) | (info.m_bPortable ? 2 : 0) | (info.m_bNewUser ? 4 : 0) |
                      (info.m_bReserved3 ? 8 : 0);
    // Three groups joined by colons, their parts by dashes; version 10.2.5 starts the text with
    // "10-2-5:". The first part of g_osver is reduced to its last digit, so 10 is sent as 0 and 11
    // as 1.
    const CStringW version = Num(info.m_nCurrVerMajor) + u"-" + Num(info.m_nCurrVerMinor) + u"-" +
                             Num(info.m_nCurrVerRev) + u":" + Num(g_IE_VerMajor) + u"-" + Num(g_IE_VerMinor) + u"-" +
                             Num(g_IE_BuildMajor) + u":" + Num(g_osver[0] % 10) + u"-" + Num(g_osver[1]) + u"-" +
                             Num(g_osver[2]) + u"-" + Num(g_osver[3]);
    args = CStringW(u"u=") + info.m_sUniqUserId + u"&v=" + version + u"&p=" + Num(flags) + u":" + info.m_sInstAffId +
           u":" + Num(info.m_nDaysInstalled) + u"&x=" + info.m_sStorAffId + u"&n=" + info.m_sUserName + u"&e=" +
           info.m_sUserEmail + u"&r=" + info.m_sReferer + u"&l=" + g_sLanguage.Left(2) + u"&c=" + info.m_sObjectCounts +
           u"&z=" + g_sExeName;
}

void ZotGarbleUrlArgs(const CStringW& baseUrl, const CStringW& args, CStringW& url)
{
    const int n = args.GetLength();
    CStringW garbled;
    char16_t* out = garbled.GetBufferSetLength(2 * n);
    for (int i = 0; i < n; ++i) {
        // For 'a', 0x61 complements to 0x9E: the low half 14 gives 'O', the high half 9 gives 'J'.
        // The output holds only the letters A to P, so blanks or ampersands in args need no
        // escaping in the address.
        const unsigned byte = ~unsigned(args[i]) & 0xFFu;
        out[2 * i] = char16_t(u'A' + (byte & 0xFu));
        out[2 * i + 1] = char16_t(u'A' + (byte >> 4));
    }
    garbled.ReleaseBufferSetLength(2 * n);
    url = baseUrl + u"?aaa=" + garbled;
}

// ---- the check
// -----------------------------------------------------------------------

CStringA CAutoUpdate::ExpectedDownloadHost() const
{
    if (!m_sDownloadHostA.IsEmpty())
        return m_sDownloadHostA;
    CUrl url;
    // An address that cannot be parsed gives an empty host, and ZotIsUpdateUrlAllowed refuses
    // every address for that, so a broken setting blocks the download.
    if (!url.CrackUrl(m_sCheckVersionUrl.GetString()))
        return CStringA();
    CStringA host = QvUnicodeToUtf8(url.GetHostName());
    // Port 443 is left out because SplitHostPort fills it in again when no port is given; port
    // 8443 gives "host:8443".
    if (url.GetPortNumber() != 443) {
        host += ":";
        host += QvUnicodeToUtf8(Num(url.GetPortNumber()));
    }
    return host;
}

bool CAutoUpdate::GetVersionFromSite(bool bAnyLevel, CStringW& errText)
{
    ZOTASSERT(!m_sCheckVersionUrl.IsEmpty() && !m_sProductNameA.IsEmpty());
    // Cleared before anything can fail, so a false return never leaves the offer of an earlier
    // check standing.
    m_bDoUpdate = false;

    CStringW args, address;
    ZotFillArgsFromProductInfo(m_prod_info, args);
    ZotGarbleUrlArgs(m_sCheckVersionUrl, args, address);

    // The query carries the user's details: it goes only to an https server
    // whose certificate checks out.
    CUrl parsed;
    if (!parsed.CrackUrl(m_sCheckVersionUrl.GetString()) || parsed.GetScheme() != kUrlSchemeHttps) {
        errText = CStringW(u"GetVersion failed: refused: the version file address "
                           u"is not https: ") +
                  m_sCheckVersionUrl;
        return false;
    }

    ZotHttpConnectoid record;
    record.m_sUrl = address;
    record.m_bNoCertCheck = false;
    ZotHttpTxn txn;
    txn.m_sMethodA = "GET";
    // A redirect could lead to plain http or another host; the version
    // file must come from the address asked.
    txn.m_bFollow = false;
    ZotTermErr err;
    CStringW transportText;
    if (!DoZotHttpTxnAndCloseTryBoth(txn, record, nullptr, err, transportText)) {
        errText = CStringW(u"GetVersion failed: ") + transportText;
        return false;
    }
    // With redirects off, a 3xx reply ends here too and counts as a failed check.
    if (txn.m_nStatus != 200) {
        errText = CStringW(u"GetVersion failed: HTTP status ") + Num(int(txn.m_nStatus));
        return false;
    }
    return ParseVersionFile(txn.m_sRecvBodyA, bAnyLevel, errText);
}

bool CAutoUpdate::ParseVersionFile(const CStringA& body, bool bAnyLevel, CStringW& errText)
{
    m_bDoUpdate = false;
    // A NUL ends the body.
    const std::string text(body.GetString(), std::strlen(body.GetString()));
    const ZotVerVector running(m_prod_info.m_nCurrVerMajor, m_prod_info.m_nCurrVerMinor, m_prod_info.m_nCurrVerRev, 0);
    const int runningParts[3] = {m_prod_info.m_nCurrVerMajor, m_prod_info.m_nCurrVerMinor, m_prod_info.m_nCurrVerRev};
    bool sawVersionLine = false;
    bool matched = false;
    int insist = 0;
    size_t pos = 0;
    // Stops at the first line that fits the product and the running version. Later lines are not
    // looked at, even when the match is then held back for its low insist level.
    while (pos < text.size() && !matched) {
        size_t end = pos;
        // Either character ends a line, so a CR LF pair yields one extra empty line, which is
        // skipped below.
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        std::string line = text.substr(pos, end - pos);
        pos = end < text.size() ? end + 1 : end;

        size_t first = 0, last = line.size();
        while (first < last && IsSpace(line[first]))
            ++first;
        while (last > first && IsSpace(line[last - 1]))
            --last;
        line = line.substr(first, last - first);
        if (line.empty())
            continue;
        const size_t wordEnd = line.find_first_of(" \t");
        std::string word = line.substr(0, wordEnd);
        if (word.empty())
            continue;
        for (char& c : word)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        if (word != "ver12n")
            continue;
        // Set before the fields are read: a line that starts correctly but cannot be read still
        // counts as a version line, so the check ends with true and no offer instead of the "did
        // not parse" error.
        sawVersionLine = true;

        VersionLine v;
        if (!ReadVersionLine(line, v))
            continue;
        // Filled from every readable line before product and range are tested. Without a match
        // they hold the values of the last readable line, so they describe an offer only when
        // m_bDoUpdate is true.
        m_nNewVerMajor = v.now[0];
        m_nNewVerMinor = v.now[1];
        m_nNewVerRev = v.now[2];
        m_sReleaseDateA = v.date.c_str();
        m_sDownloadUrlA = v.url.c_str();

        // Parts outside 0..255 cannot be compared as versions; such a range
        // would otherwise be read as a different, wrapped one.
        if (v.product != m_sProductNameA.GetString() || !InByteRange(v.from) || !InByteRange(v.to) ||
            !InByteRange(runningParts))
            continue;
        const ZotVerVector from(v.from[0], v.from[1], v.from[2], 0);
        const ZotVerVector to(v.to[0], v.to[1], v.to[2], 0);
        // The range is half open. With from 10-0-0 and to 10-2-5, versions 10-0-0 and 10-2-4 match
        // but 10-2-5 does not, so a line may use the new version as its upper end without offering
        // it to itself.
        if (running >= from && running < to) {
            matched = true;
            insist = v.insist;
        }
    }

    if (!sawVersionLine) {
        errText = CStringW(u"AutoUpdate URL file did not parse: ") + QvUtf8ToUnicode(m_sDownloadUrlA);
        return false;
    }
    // A match with insist 0 and bAnyLevel false still returns true: the check worked, but nothing
    // is offered. m_nInsistLevel is written only with an offer and otherwise keeps its earlier
    // value.
    if (matched && (bAnyLevel || insist >= 1)) {
        CStringW why;
        if (!ZotIsUpdateUrlAllowed(QvUtf8ToUnicode(m_sDownloadUrlA), ExpectedDownloadHost(), why)) {
            errText = CStringW(u"AutoUpdate download address refused: ") + why;
            return false;
        }
        m_bDoUpdate = true;
        m_nInsistLevel = insist > 0 ? insist : 0;
    }
    return true;
}

// ---- download
// ------------------------------------------------------------------------

bool ZotIsUpdateUrlAllowed(const CStringW& url, const CStringA& expectedHost, CStringW& errText)
{
    CStringA host;
    int port = 0;
    // An empty or malformed expectedHost fails here, before url is even parsed, so a lacking host
    // never means that any host will do.
    if (!SplitHostPort(expectedHost, host, port)) {
        errText = CStringW(u"no expected update host for ") + url;
        return false;
    }
    CUrl parsed;
    if (!parsed.CrackUrl(url.GetString())) {
        errText = CStringW(u"not a valid address: ") + url;
        return false;
    }
    if (parsed.GetScheme() != kUrlSchemeHttps) {
        errText = CStringW(u"not an https address: ") + url;
        return false;
    }
    // Text before an "@" can look like the expected host, while the connection goes to the host
    // behind it.
    if (parsed.GetUserNameLength() > 0 || parsed.GetPasswordLength() > 0) {
        errText = CStringW(u"address carries a user name: ") + url;
        return false;
    }
    // Host names ignore case, but the port must be equal: with "host" expected, which means 443,
    // an address on the same host at port 8443 is refused.
    if (QvUnicodeToUtf8(parsed.GetHostName()).CompareNoCase(host.GetString()) != 0 || parsed.GetPortNumber() != port) {
        errText = CStringW(u"address is not on the update host ") + QvUtf8ToUnicode(expectedHost) + u": " + url;
        return false;
    }
    return true;
}

// Judges the address, the status and the announced length before it creates a file, then streams
// the body in pieces of 64 KB into a CZotAtomicFile. Only Commit puts the result at destPath, so
// each earlier return leaves a file already there as it was.
bool ZotDownloadUpdateFile(const CStringW& url, const CStringA& expectedHost, const CStringW& destPath,
                           int64_t maxBytes, ICopyProgress* progress, ZotTermErr& err, CStringW& errText)
{
    CStringW why;
    if (!ZotIsUpdateUrlAllowed(url, expectedHost, why)) {
        err = ZotErrAuth;
        errText = CStringW(u"download refused: ") + why;
        return false;
    }
    ZotHttpConnectoid record;
    record.m_sUrl = url;
    record.m_bNoCertCheck = false;
    ZotHttpConnection conn;
    ZotHttpTxn txn;
    txn.m_sMethodA = "GET";
    txn.m_bFollow = false;
    txn.m_nRecvMode = 1;
    if (!ZotHttpOpenConn(record, conn, txn, progress, err, errText) || !txn.SendReceiveTxn(conn, err, errText))
        return false;
    if (txn.m_nStatus != 200) {
        err = ZotErrProtocol;
        errText = CStringW(u"download of ") + url + u" answered HTTP status " + Num(int(txn.m_nStatus));
        return false;
    }
    // Refuses early by the announced length. The running total in the loop is still needed, since
    // a reply may announce no length.
    if (txn.m_nRecvLen > maxBytes) {
        err = ZotErrGeneral;
        errText = CStringW(u"download of ") + url + u" is larger than allowed";
        return false;
    }

    CZotAtomicFile file;
    if (!file.Create(destPath, 0600, err, errText)) {
        errText = CStringW(u"cannot create ") + destPath + u": " + errText;
        return false;
    }
    ZotHttpRequest req;
    int64_t total = 0;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[65536]);
    while (!txn.m_bBodyDone) {
        uint32_t got = 0;
        if (!ZotHttpRecvBodyBuf(conn, req, txn, buffer.get(), 65536, got, err, errText))
            return false; // the temporary file goes with `file`
        // Counted before the write, so the piece that crosses the limit never reaches the file; a
        // body of exactly maxBytes is accepted.
        total += got;
        if (total > maxBytes) {
            err = ZotErrGeneral;
            errText = CStringW(u"download of ") + url + u" is larger than allowed";
            return false;
        }
        if (got > 0 && !file.Write(buffer.get(), got, err, errText))
            return false;
        // No bytes and no end of body means the connection is gone; without this test the loop
        // could spin forever. No bytes with m_bBodyDone set is a normal end.
        if (got == 0 && !txn.m_bBodyDone) {
            err = ZotErrConnectionLost;
            errText = CStringW(u"download of ") + url + u" ended early";
            return false;
        }
    }
    ZotHttpRecvBodyClose(conn, req, txn, err, errText);
    return file.Commit(err, errText);
}

bool ZotDownloadUpdateImage(const CStringW& url, const CStringA& expectedHost, const CStringW& destPath,
                            ICopyProgress* progress, ZotTermErr& err, CStringW& errText)
{
    const CStringW sigPath = destPath + kZotUpdateSignatureSuffix;
    if (!ZotDownloadUpdateFile(url, expectedHost, destPath, kZotUpdateMaxImageBytes, progress, err, errText)) {
        // The new signature has not been requested yet, so what goes here is one left by an
        // earlier run.
        XwDeleteFileNoRc(sigPath);
        return false;
    }
    // The signature's address passes the same host check and has its own, much smaller limit. If
    // it fails, the finished image goes too, because it could not be verified without its
    // signature.
    if (!ZotDownloadUpdateFile(url + kZotUpdateSignatureSuffix, expectedHost, sigPath, kZotUpdateMaxSignatureBytes,
                               progress, err, errText)) {
        XwDeleteFileNoRc(destPath);
        XwDeleteFileNoRc(sigPath);
        return false;
    }
    return true;
}

// ---- signature
// -----------------------------------------------------------------------

bool ZotVerifyUpdateImage(const CStringW& imagePath, const CStringW& signaturePath, const CStringA& publicKeyPem,
                          ZotTermErr& err, CStringW& errText)
{
    // Drops entries left by earlier OpenSSL calls, which would otherwise turn up in the text from
    // OpenSslErrors.
    ERR_clear_error();
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(publicKeyPem.GetString(), publicKeyPem.GetLength()));
    std::unique_ptr<EVP_PKEY, PkeyFree> key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // Other kinds of key, such as elliptic curve keys, must stop here, because the padding calls
    // below apply to RSA only.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        ERR_clear_error();
        err = ZotErrAuth;
        errText = u"update signing key is not an RSA public key";
        return false;
    }
    if (EVP_PKEY_get_bits(key.get()) < kZotUpdateMinKeyBits) {
        err = ZotErrAuth;
        errText = u"update signing key is too short";
        return false;
    }

    std::string signature;
    // Read before the image is hashed, so a missing signature fails at once and not after reading
    // up to 1 GiB.
    if (!ReadSmallFile(signaturePath, kZotUpdateMaxSignatureBytes, signature, err, errText)) {
        errText = CStringW(u"update image signature: ") + errText;
        return false;
    }

    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr; // owned by ctx
    // The init call supplies pctx, so the padding calls must come after it, which the order of the
    // || chain ensures. The salt length is fixed at 32 bytes, the size of a SHA-256 digest; a
    // signature made with another salt length does not verify.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 32) != 1 || EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) != 1) {
        err = ZotErrGeneral;
        errText = CStringW(u"cannot check update image signature: ") + QvUtf8ToUnicode(OpenSslErrors().c_str());
        return false;
    }

    const int fd = open(XwPathUnicodeToUtf8(imagePath).GetString(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        err = code == ENOENT ? ZotErrNotFound : ZotErrGeneral;
        errText = CStringW(u"cannot open ") + imagePath + u": " + SysText(code);
        return false;
    }
    // The image is hashed piece by piece, so memory use does not grow with its size.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[65536]);
    for (;;) {
        const ssize_t n = read(fd, buffer.get(), 65536);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int code = errno;
            close(fd);
            err = ZotErrGeneral;
            errText = CStringW(u"cannot read ") + imagePath + u": " + SysText(code);
            return false;
        }
        if (n == 0)
            break;
        if (EVP_DigestVerifyUpdate(ctx.get(), buffer.get(), size_t(n)) != 1) {
            close(fd);
            ERR_clear_error();
            err = ZotErrGeneral;
            errText = u"cannot check update image signature";
            return false;
        }
    }
    close(fd);
    const int rc =
        EVP_DigestVerifyFinal(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
    ERR_clear_error();
    // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative value for other
    // errors. Testing for non-zero would take such an error for a valid signature.
    if (rc != 1) {
        err = ZotErrAuth;
        errText = u"update image signature is not valid";
        return false;
    }
    return true;
}
