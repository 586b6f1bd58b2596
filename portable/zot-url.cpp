/*
 * Splits addresses into fixed-size fields and converts text to and from percent-escaped form.
 * Parse walks an address from left to right, collecting characters in a work string until a
 * delimiter tells whether they were a scheme, user, host or port, then cuts the rest into path and
 * extra info; a failed parse leaves the fields empty. Escaping by flags happens in AtlEscapeUrl, a
 * byte loop that XwEscapeUrl supplies with a large enough buffer and the smaller helpers reach
 * with fixed flags. Unescaping, the stricter QvStandardUrlEncode and the password remover have
 * loops of their own.
 */
#include "zot-url.h"

#include <climits>
#include <cstring>

#include "zot-base.h"
#include "zot-trace.h"
#include "zot-utf-norm.h"
#include "zot-utf.h"

namespace {

// The index of an entry is its scheme number: SetSchemeName stores it in m_nScheme, which Parse
// compares with the kUrlScheme constants. The order must therefore match those constants. Port 0
// marks a scheme without a default port.
const ZotUrlSchemeInfo kSchemes[] = {
    {u"ftp", 21}, {u"gopher", 70}, {u"http", 80}, {u"https", 443},
    {u"file", 0}, {u"news", 0},    {u"mailto", 0}, {u"socks", 1080},
};
constexpr int kSchemeCount = int(sizeof kSchemes / sizeof kSchemes[0]);

// Room of the parser's work buffer for the text collected between delimiters.
constexpr int kWorkMax = 2088;
// Characters after a ":" that may form a password or a port.
constexpr int kPortOrPasswordMax = 128;
// Longest address the parser looks at: every part at its bound with its
// delimiters fits well inside; anything longer fails without being walked.
constexpr size_t kMaxAddress = 8192;

/** Copies text into a field of bound units; false (field untouched) when
 *  the text is longer. */
bool SetField(char16_t* field, int bound, int* length, const char16_t* text) noexcept
{
    if (!text)
        text = u"";
    // Looking at one unit more than the bound is enough to tell "fits exactly" from "too long",
    // and keeps an endless text from being walked. The field needs room for bound + 1 units
    // because of the terminator.
    const size_t n = zot_strnlen(text, size_t(bound) + 1);
    if (n > size_t(bound))
        return false;
    std::memcpy(field, text, n * sizeof(char16_t));
    field[n] = 0;
    if (length)
        *length = int(n);
    return true;
}

/** The text of [from, to) of url as a terminated wide string. */
CStringW Piece(const char16_t* url, size_t from, size_t to)
{
    return CStringW(url + from, int(to - from));
}

} // namespace

int AtlGetDefaultUrlPort(int scheme) noexcept
{
    return scheme >= 0 && scheme < kSchemeCount ? kSchemes[scheme].m_nDefaultPort : 0;
}

// ---- CUrl -----------------------------------------------------------------

CUrl::CUrl() noexcept
{
    // The order matters: InitFields resets scheme and port, which SetScheme then fills in.
    InitFields();
    SetScheme(kUrlSchemeHttp);
}

void CUrl::InitFields() noexcept
{
    m_szScheme[0] = 0;
    m_szHostName[0] = 0;
    m_szUserName[0] = 0;
    m_szPassword[0] = 0;
    m_szUrlPath[0] = 0;
    m_szExtraInfo[0] = 0;
    m_nHostNameLength = 0;
    m_nUserNameLength = 0;
    m_nPasswordLength = 0;
    m_nUrlPathLength = 0;
    m_nExtraInfoLength = 0;
    m_nPortNumber = 0;
    m_nScheme = kUrlSchemeUnknown;
}

const ZotUrlSchemeInfo* CUrl::GetSchemes() noexcept
{
    return kSchemes;
}

// Matches the name without regard to case, and also resets the port to the scheme's default, so a
// port of one's own must be set afterwards. An unlisted name is accepted as an unknown scheme with
// port 0; one that is too long fails and leaves name, number and port as they were.
bool CUrl::SetSchemeName(const char16_t* name) noexcept
{
    if (!name)
        name = u"";
    for (int i = 0; i < kSchemeCount; ++i) {
        if (zot_wcsicmp(name, kSchemes[i].m_pszName) == 0) {
            // Known names are short; the name is kept as written.
            SetField(m_szScheme, kUrlMaxSchemeLength, nullptr, name);
            m_nScheme = i;
            m_nPortNumber = kSchemes[i].m_nDefaultPort;
            return true;
        }
    }
    if (!SetField(m_szScheme, kUrlMaxSchemeLength, nullptr, name))
        return false;
    m_nScheme = kUrlSchemeUnknown;
    m_nPortNumber = 0;
    return true;
}

bool CUrl::SetScheme(int scheme) noexcept
{
    if (scheme < 0 || scheme >= kSchemeCount)
        return false;
    SetField(m_szScheme, kUrlMaxSchemeLength, nullptr, kSchemes[scheme].m_pszName);
    m_nScheme = scheme;
    m_nPortNumber = kSchemes[scheme].m_nDefaultPort;
    return true;
}

bool CUrl::SetHostName(const char16_t* host) noexcept
{
    return SetField(m_szHostName, kUrlMaxHostLength, &m_nHostNameLength, host);
}

bool CUrl::SetUserName(const char16_t* user) noexcept
{
    return SetField(m_szUserName, kUrlMaxUserLength, &m_nUserNameLength, user);
}

bool CUrl::SetPassword(const char16_t* password) noexcept
{
    // A password needs a user name, so SetUserName must come first, as in Parse. Null or empty
    // text is accepted without one and clears the password.
    if (password && *password && m_nUserNameLength == 0)
        return false;
    return SetField(m_szPassword, kUrlMaxPasswordLength, &m_nPasswordLength, password);
}

bool CUrl::SetUrlPath(const char16_t* path) noexcept
{
    return SetField(m_szUrlPath, kUrlMaxPathLength, &m_nUrlPathLength, path);
}

bool CUrl::SetExtraInfo(const char16_t* extra) noexcept
{
    return SetField(m_szExtraInfo, kUrlMaxPathLength, &m_nExtraInfoLength, extra);
}

// Joins path and extra info without adding a separator, since the extra info Parse stores begins
// with its own "?" or "#".
CStringW CUrl::GetUrlPathFull() const
{
    CStringW full(m_szUrlPath, m_nUrlPathLength);
    if (m_nExtraInfoLength > 0)
        full.Append(m_szExtraInfo, m_nExtraInfoLength);
    return full;
}

bool CUrl::CrackUrl(const char16_t* url) noexcept
{
    InitFields();
    return Parse(url);
}

bool CUrl::Parse(const char16_t* url) noexcept
{
    // Stale fields of an earlier address (a password above all) must not
    // survive into this one.
    InitFields();
    bool ok = false;
    try {
        if (url) {
            const size_t n = zot_strnlen(url, kMaxAddress);
            // A length equal to the limit means the terminator was not reached, so 8191 units is
            // the longest address accepted.
            if (n < kMaxAddress) {
                // Phase 1: scheme, user, password, host and port.
                CStringW work;
                bool schemeTaken = false, userTaken = false, hostTaken = false, portTaken = false;
                bool failed = false;
                size_t pathStart = n;
                size_t i = 0;
                for (;;) {
                    if (i >= n) {
                        // Ended after the scheme's ":" or a user's "@", or right
                        // after a port: what was collected is the host.
                        if (!schemeTaken || (!portTaken && !SetHostName(work)))
                            failed = true;
                        pathStart = n;
                        break;
                    }
                    const char16_t c = url[i];
                    if (c == ':' && !schemeTaken) {
                        if (!SetSchemeName(work)) {
                            failed = true;
                            break;
                        }
                        schemeTaken = true;
                        work.Empty();
                        // Reading ahead stays inside the text: url[i + 1] is at worst the
                        // terminator, and url[i + 2] is read after a "/" was seen there.
                        if (url[i + 1] == '/' && url[i + 2] == '/') {
                            if (m_nScheme == kUrlSchemeMailto) {
                                failed = true;
                                break;
                            }
                            i += 3;
                            continue;
                        }
                        // One slash alone means there is no authority: the host stays empty and
                        // the path starts at that slash.
                        if (url[i + 1] == '/') {
                            pathStart = i + 1;
                            break;
                        }
                        ++i;
                        // After "file:" without a slash the whole rest is the path. Other schemes
                        // go on collecting, so "mailto:joe@host" gives user "joe" and host "host".
                        if (m_nScheme == kUrlSchemeFile) {
                            pathStart = i;
                            break;
                        }
                        continue;
                    }
                    if (c == ':') {
                        // Either host ":" port or user ":" password "@". The
                        // authority ends at the first "/", "?" or "#": an "@"
                        // after a query or fragment mark belongs to those, so
                        // it can never turn the host into a user name and move
                        // the request (and its credentials) to another host.
                        size_t j = i + 1;
                        while (j < n && url[j] != '/' && url[j] != '@' && url[j] != '?' && url[j] != '#')
                            ++j;
                        if (j - (i + 1) > size_t(kPortOrPasswordMax)) {
                            failed = true;
                            break;
                        }
                        const char16_t end = j < n ? url[j] : 0;
                        // No "@" ahead means the piece is a port, and the text collected before
                        // the ":" is the host. At the end of the address end is 0 and i becomes n,
                        // so the next round finishes through the branch at the top of the loop.
                        if (end != '@' && !portTaken) {
                            const CStringW portText = Piece(url, i + 1, j);
                            const int port = zot_wtoi(portText);
                            if (!SetHostName(work) || port < 0 || port > kUrlMaxPort) {
                                failed = true;
                                break;
                            }
                            m_nPortNumber = port;
                            hostTaken = portTaken = true;
                            work.Empty();
                            // The path is empty here, so the walk can stop at the mark. A "/"
                            // instead goes round the loop once more and is handled as a delimiter.
                            if (end == '?' || end == '#') {
                                pathStart = j;
                                break;
                            }
                            i = j;
                            continue;
                        }
                        if (end == '@' && !userTaken) {
                            if (!SetUserName(work) || !SetPassword(Piece(url, i + 1, j))) {
                                failed = true;
                                break;
                            }
                            userTaken = true;
                            work.Empty();
                            i = j + 1;
                            continue;
                        }
                        failed = true;
                        break;
                    }
                    if (c == '@') {
                        if (userTaken || !SetUserName(work)) {
                            failed = true;
                            break;
                        }
                        userTaken = true;
                        work.Empty();
                        ++i;
                        continue;
                    }
                    // A "#" ends the host as a "?" does, so that a fragment
                    // never becomes part of the host (nor turns the host
                    // before it into a user name).
                    const bool delimiter = c == '/' || c == '?' || c == '#';
                    if (delimiter || i + 1 == n) {
                        if (!delimiter) {
                            if (work.GetLength() >= kWorkMax) {
                                failed = true;
                                break;
                            }
                            work.AppendChar(c);
                        }
                        if (!schemeTaken || (!(hostTaken && portTaken) && !SetHostName(work))) {
                            failed = true;
                            break;
                        }
                        hostTaken = true;
                        pathStart = delimiter ? i : n;
                        break;
                    }
                    if (work.GetLength() >= kWorkMax) {
                        failed = true;
                        break;
                    }
                    work.AppendChar(c);
                    ++i;
                }

                if (!failed) {
                    // Phase 2: the path; phase 3: the extra info.
                    size_t pathEnd = pathStart;
                    // In a file address "?" and "#" are ordinary path characters. Elsewhere the
                    // first of them ends the path and stays with the extra info: "/a?b#c" becomes
                    // "/a" and "?b#c". An empty path stays empty; no "/" is supplied.
                    if (m_nScheme == kUrlSchemeFile)
                        pathEnd = n;
                    else
                        while (pathEnd < n && url[pathEnd] != '?' && url[pathEnd] != '#')
                            ++pathEnd;
                    if (pathEnd > pathStart && !SetUrlPath(Piece(url, pathStart, pathEnd)))
                        failed = true;
                    if (!failed && pathEnd < n && !SetExtraInfo(Piece(url, pathEnd, n)))
                        failed = true;
                }
                if (!failed) {
                    // These three schemes end with port 0 even if the address named one. For the
                    // others a written port wins over the default.
                    if (m_nScheme == kUrlSchemeFile || m_nScheme == kUrlSchemeNews ||
                        m_nScheme == kUrlSchemeMailto)
                        m_nPortNumber = 0;
                    else if (!portTaken)
                        m_nPortNumber = AtlGetDefaultUrlPort(m_nScheme);
                    ok = true;
                }
            }
        }
    } catch (...) {
        // Only the work strings allocate; without memory the parse fails.
        ok = false;
    }
    // A failure may come after some fields were filled, so all are emptied. The scheme is then
    // unknown, not the http a new object starts with.
    if (!ok)
        InitFields();
    return ok;
}

// ---- escaping ---------------------------------------------------------------

bool AtlIsUnsafeUrlChar(char16_t c) noexcept
{
    // Each byte of a multi-byte UTF-8 character is above 0x7E and so gets escaped. "/" and ":" are
    // absent from the list below, which lets whole paths be escaped without losing their
    // separators.
    if (c < 0x20 || c > 0x7E)
        return true;
    switch (c) {
    case ' ': case '"': case '#': case '$': case '%': case '&': case '+': case ',': case ';': case '<':
    case '=': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '`': case '{':
    case '|': case '}':
        return true;
    default:
        return false;
    }
}

// Returns -1 for anything but a hex digit. Callers convert bytes to unsigned char first, so that a
// byte from 0x80 up does not sign-extend into a large unit.
int AtlHexValue(char16_t c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Folds a dot segment whose first dot is at in[inPos], provided the output so far ends in a slash.
// On true, inPos stands on the last character consumed, so the caller's loop increment steps past
// it. On false nothing has changed and the dot is ordinary text, as in "/.name" or a single dot at
// the end.
bool AtlEscapeUrlMetaHelper(char* out, int& outLen, const char* in, int inLength, int& inPos, uint32_t flags,
                            int schemeEnd) noexcept
{
    if ((flags & kUrlNoMeta) || outLen <= 0)
        return false;
    const char prev = out[outLen - 1];
    if (prev != '/' && prev != '\\')
        return false;
    const auto isSlash = [](char c) { return c == '/' || c == '\\'; };
    const int next = inPos + 1;
    if (next < inLength && isSlash(in[next])) {
        // "/./": the dot and its slash go.
        inPos = next;
        return true;
    }
    if (next < inLength && in[next] == '.' && (next + 1 >= inLength || isSlash(in[next + 1]))) {
        // "/../" or "/.." at the end: back to the start of the previous
        // segment, never into the scheme or the host: the floor is the
        // first slash of the path.
        int floor = schemeEnd > 0 ? schemeEnd : 0;
        if (floor + 1 < outLen && isSlash(out[floor]) && isSlash(out[floor + 1]))
            floor += 2;
        while (floor < outLen && !isSlash(out[floor]))
            ++floor;
        int cut = outLen - 1;
        while (cut > floor && !isSlash(out[cut - 1]))
            --cut;
        if (cut > floor)
            outLen = cut;
        inPos = next + 1 < inLength ? next + 1 : next;
        return true;
    }
    return false;
}

bool AtlEscapeUrl(const char* in, int inLength, char* out, int& written, int maxLength, uint32_t flags) noexcept
{
    written = 0;
    if (!in || !out || maxLength <= 0)
        return false;
    if (inLength < 0)
        inLength = int(std::strlen(in));

    int len = 0;
    bool fits = true;
    bool seenColon = false;
    bool fileScheme = false;
    int schemeEnd = 0;
    // Once a byte does not fit, nothing more is stored, but len goes on counting, so written can
    // exceed maxLength when the call fails.
    const auto put = [&](char c) {
        if (fits && len < maxLength)
            out[len] = c;
        else
            fits = false;
        ++len;
    };
    static const char kHex[] = "0123456789ABCDEF";

    for (int i = 0; i < inLength; ++i) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (len >= maxLength)
            fits = false;

        // The first colon is taken as the end of the scheme: "HTTP:" comes out as "http:".
        // schemeEnd is the output position just after the colon, which is itself written further
        // down.
        if ((flags & kUrlCanonicalize) && c == ':' && !seenColon) {
            seenColon = true;
            if (fits) {
                for (int k = 0; k < len; ++k)
                    if (out[k] >= 'A' && out[k] <= 'Z')
                        out[k] = char(out[k] - 'A' + 'a');
                fileScheme = len == 4 && std::memcmp(out, "file", 4) == 0;
            }
            schemeEnd = len + 1;
        } else if ((flags & kUrlDecode) && c == '%') {
            if (i + 2 >= inLength)
                break;
            const int hi = AtlHexValue(static_cast<unsigned char>(in[i + 1]));
            const int lo = AtlHexValue(static_cast<unsigned char>(in[i + 2]));
            // A malformed escape, or one of a zero byte (which would cut the
            // text), stays a literal "%".
            if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
                // i now stands on the second hex digit and c goes through the steps below like a
                // typed character: a decoded dot can take part in dot folding, and a decoded space
                // may be escaped again.
                c = static_cast<unsigned char>(hi * 16 + lo);
                i += 2;
            }
        } else if ((flags & kUrlBrowserMode) && (c == '?' || c == '#')) {
            // Setting the flag in the local copy makes the rest of the text, this mark included,
            // pass through unescaped and without slash or dot changes.
            flags |= kUrlNoEncode;
        }

        if ((flags & kUrlCanonicalize) && !(flags & kUrlNoEncode)) {
            if (c == '\\' && (seenColon || (flags & kUrlCombine)) && !(fileScheme && len >= 7))
                c = '/';
            else if (c == '.' && i > 0 && !(flags & kUrlNoMeta) && fits) {
                // The helper reads the output back, which is possible only while everything so far
                // has fitted.
                int newLen = len;
                if (AtlEscapeUrlMetaHelper(out, newLen, in, inLength, i, flags, schemeEnd)) {
                    len = newLen;
                    continue;
                }
            }
        }

        // "%" is copied unless kUrlEncodePercent is set, so text that is already escaped is not
        // escaped twice: "a%20b" stays as it is, while with the flag it becomes "a%2520b".
        const bool copy = !AtlIsUnsafeUrlChar(c) || (flags & kUrlNoEncode) ||
                          ((flags & kUrlEncodeSpacesOnly) && c != ' ') || ((flags & kUrlNoMeta) && c == '.') ||
                          (!(flags & kUrlEncodePercent) && c == '%');
        if (copy) {
            put(char(c));
        } else if ((flags & kUrlSpaceAsPlus) && c == ' ') {
            put('+');
        } else {
            // Checked for all three bytes at once, so that no half escape is stored at the end of
            // the buffer.
            if (maxLength - len < 3)
                fits = false;
            put('%');
            put(kHex[c >> 4]);
            put(kHex[c & 15]);
        }
    }

    if (fits && len < maxLength)
        out[len] = 0;
    written = len;
    // The terminator must fit too: ten bytes of output need a maxLength of at least 11.
    return fits && len + 1 <= maxLength;
}

bool XwEscapeUrl(const CStringA& in, CStringA& out, uint32_t flags)
{
    // in and out must be different strings, because out is emptied before in is read.
    out.Empty();
    const int n = in.GetLength();
    if (n == 0)
        return true;
    // An escape is three bytes for one; six times leaves room whatever the
    // flags, three times is enough for a text too long for six.
    int64_t room64 = int64_t(n) * 6 + 1;
    // The sizes are computed in 64 bits to avoid overflow. Up to 178956970 bytes get six times the
    // room, longer texts three times, and beyond 715827881 bytes the call fails. The extra one is
    // for the terminator.
    if (room64 > INT32_MAX / 2)
        room64 = int64_t(n) * 3 + 1;
    if (room64 > INT32_MAX - 1)
        return false;
    const int room = int(room64);
    char* buffer = out.GetBuffer(room);
    int written = 0;
    const bool ok = AtlEscapeUrl(in.GetString(), n, buffer, written, room, flags);
    // On failure the length is set to 0, so no partly escaped text reaches the caller.
    out.ReleaseBufferSetLength(ok ? written : 0);
    return ok;
}

// Escapes "%" as well, so the input must be plain text: "50%" becomes "50%25". "/" and ":" stay.
CStringA XwEscapeURI(const CStringA& text)
{
    CStringA out;
    const bool bEscaped = XwEscapeUrl(text, out, kUrlEncodePercent);
    ZOTASSERT(bEscaped);
    return out;
}

CStringA ZotEncodeAndEscapePath(const CStringW& path)
{
    // The conversion comes first because escapes stand for bytes: "é" is two bytes in UTF-8 and
    // becomes "%C3%A9".
    return XwEscapeURI(QvUnicodeToUtf8(path));
}

CStringA XwEncodeAndEscapePath(bool utf8, const CStringW& text)
{
    if (utf8)
        return ZotEncodeAndEscapePath(text);
    CStringA narrow;
    narrow = text;
    return XwEscapeURI(narrow);
}

CStringA XwEncodeFormValue(const CStringA& value)
{
    CStringA out;
    // A space becomes "+", and a real "+" becomes "%2B", so the two stay distinct: "a b+c" gives
    // "a+b%2Bc". "&" and "=" are escaped too and cannot split the form data.
    const bool rc = XwEscapeUrl(value, out, kUrlSpaceAsPlus | kUrlEncodePercent | kUrlNoMeta);
    ZOTASSERT(rc);
    return out;
}

// Undoes percent escapes leniently, byte by byte. One hex digit is enough when no second follows,
// and "+" is left alone. The result is bytes, which XwDecodeUtf8Path can turn into wide text.
CStringA QvUrlUnEscape8(const CStringA& text)
{
    const int n = text.GetLength();
    const char* s = text.GetString();
    const char* first = static_cast<const char*>(std::memchr(s, '%', size_t(n)));
    if (!first)
        return text;
    int i = int(first - s);
    CStringA out(s, i);
    while (i < n) {
        const char c = s[i];
        if (c != '%') {
            out.AppendChar(c);
            ++i;
            continue;
        }
        int j = i + 1;
        int value = 0;
        while (j < n && j - i <= 2) {
            const int digit = AtlHexValue(static_cast<unsigned char>(s[j]));
            if (digit < 0)
                break;
            value = value * 16 + digit;
            ++j;
        }
        if (j > i + 1) {
            // An escape of zero stays as written, "%00" for instance, so no zero byte enters the
            // text.
            if (value == 0)
                out.Append(s + i, j - i);
            else
                out.AppendChar(char(value));
            i = j;
        } else if (j < n && s[j] == '%') {
            // The first "%" is written and the second is examined again: "%%41" gives "%A". A "%"
            // before some other character is dropped, so "%zz" gives "zz".
            out.AppendChar('%');
            i = j;
        } else {
            i = j;
        }
    }
    return out;
}

bool XwDecodeUtf8Path(bool utf8, const CStringA& path, CStringW& out, CStringW& errText)
{
    if (utf8)
        return QvUtf8ToUnicode(path, out, errText);
    // Without utf8 the call always succeeds and errText is left untouched.
    out = CA2CT(path);
    return true;
}

// Composes the text, then replaces characters one for one, so n stays valid during the loop.
// changed reports replacements only, not a difference made by composing. "/" is kept as the
// separator: "a/b:c" becomes "a/b_c".
CStringW XwNormalizePath(const CStringW& path, bool& changed)
{
    changed = false;
    CStringW out = ComposeUnicode(path);
    const int n = out.GetLength();
    for (int i = 0; i < n; ++i) {
        switch (out[i]) {
        case '\\': case '"': case ':': case '|': case '?': case '*': case '<': case '>':
            out.SetAt(i, '_');
            changed = true;
            break;
        default:
            break;
        }
    }
    return out;
}

// Much stricter than AtlIsUnsafeUrlChar: "-", "_", "." and "/" do not count as safe, so
// QvStandardUrlEncode turns "a/b.c" into "a%2Fb%2Ec".
bool QvIsCharUrlSafe(char16_t c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

CStringW QvStandardUrlEncode(const CStringW& text)
{
    static const char16_t kHex[] = u"0123456789ABCDEF";
    CStringW out;
    const int n = text.GetLength();
    for (int i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (QvIsCharUrlSafe(c)) {
            out.AppendChar(c);
        } else {
            out.AppendChar('%');
            out.AppendChar(kHex[(c >> 4) & 15]);
            out.AppendChar(kHex[c & 15]);
        }
    }
    return out;
}

CStringW ZotUrlWithoutPassword(const CStringW& address)
{
    const int scheme = address.Find(u"://");
    if (scheme < 0)
        return address;
    const int start = scheme + 3;
    // The user part ends at the last "@" before the path, query or fragment.
    int end = address.GetLength();
    for (int i = start; i < end; ++i) {
        const char16_t c = address[i];
        if (c == u'/' || c == u'?' || c == u'#') {
            end = i;
            break;
        }
    }
    int at = -1;
    for (int i = start; i < end; ++i)
        if (address[i] == u'@')
            at = i;
    if (at < 0)
        return address;
    // The first ":" ends the user name, so further colons belong to the password and go with it.
    int colon = -1;
    for (int i = start; i < at; ++i)
        if (address[i] == u':') {
            colon = i;
            break;
        }
    if (colon < 0)
        return address;
    return address.Left(colon) + address.Mid(at);
}
