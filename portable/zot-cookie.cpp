#include "zot-cookie.h"

#include <cstring>

#include "zot-tic.h"
#include "zot-utf.h"

namespace {

// Byte-exact equality: the string type's own comparison stops at a zero
// byte, and a zero byte inside a received name must not make it equal to
// another.
bool Eq(const CStringA& a, const char* b, int bn)
{
    return a.GetLength() == bn && std::memcmp(a.GetString(), b, size_t(bn)) == 0;
}
bool Eq(const CStringA& a, const CStringA& b)
{
    return Eq(a, b.GetString(), b.GetLength());
}
bool Eq(const CStringA& a, const char* b)
{
    return Eq(a, b, int(std::strlen(b)));
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

CStringA LowerAscii(CStringA text)
{
    return text.MakeLower();
}

/** An attribute's name as compared: trailing blanks dropped, lower-case. */
CStringA AttributeName(const CStringA& name)
{
    CStringA key = name;
    key.TrimRight();
    return key.MakeLower();
}

bool IsIpAddress(const CStringA& host)
{
    if (host.Find(':') >= 0 || host.Find('[') >= 0)
        return true;
    bool anyDigit = false;
    for (int i = 0; i < host.GetLength(); ++i) {
        const char c = host[i];
        if (IsDigit(c))
            anyDigit = true;
        else if (c != '.')
            return false;
    }
    return anyDigit;
}

/** "max-age": an optional "-" and digits; false for anything else. */
bool ParseMaxAge(const CStringA& raw, const CTime& now, int64_t& expires)
{
    CStringA value = raw;
    value.Trim();
    const int n = value.GetLength();
    int i = 0;
    const bool negative = n > 0 && value[0] == '-';
    if (negative)
        ++i;
    if (i >= n)
        return false;
    int64_t delta = 0;
    for (; i < n; ++i) {
        if (!IsDigit(value[i]))
            return false;
        const int digit = value[i] - '0';
        delta = delta > (INT64_MAX - digit) / 10 ? INT64_MAX : delta * 10 + digit;
    }
    if (negative || delta == 0) {
        expires = kZotCookieExpired;
        return true;
    }
    const int64_t base = now.GetTime();
    // Far future stays a real expiry, just below the session mark.
    const int64_t room = INT64_MAX - 1 - (base > 0 ? base : 0);
    expires = delta >= room ? INT64_MAX - 1 : base + delta;
    return true;
}

// ---- cookie dates ---------------------------------------------------------

bool IsDateDelimiter(unsigned char c)
{
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

/** 1 to maxDigits digits at the start of token, then the end or a
 *  non-digit; the value and the digits used. */
bool LeadingNumber(const CStringA& token, int minDigits, int maxDigits, int& value, int& used)
{
    value = 0;
    used = 0;
    while (used < token.GetLength() && IsDigit(token[used])) {
        if (used == maxDigits)
            return false;
        value = value * 10 + (token[used] - '0');
        ++used;
    }
    return used >= minDigits;
}

bool ParseTimeToken(const CStringA& token, int& hour, int& minute, int& second)
{
    int fields[3] = {};
    int at = 0;
    for (int f = 0; f < 3; ++f) {
        const CStringA rest = token.Mid(at);
        int used = 0;
        if (!LeadingNumber(rest, 1, 2, fields[f], used))
            return false;
        at += used;
        if (f < 2) {
            if (at >= token.GetLength() || token[at] != ':')
                return false;
            ++at;
        }
    }
    hour = fields[0];
    minute = fields[1];
    second = fields[2];
    return true;
}

int64_t DaysFromCivil(int64_t year, int month, int day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int DaysInMonth(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// ---- the tagged-text form -------------------------------------------------

bool EndIsTruncation(const ZotStream& stream, ZotTermErr& err, CStringW& text)
{
    if (err == ZotErrEndOfStream) {
        const CStringW reason = text;
        text.Format(u"Posn %lld: cookie jar: unexpected end of data: %s", (long long)stream.GetPosition(),
                    reason.GetString());
        err = ZotErrGeneral;
    }
    return false;
}

bool HasLineBreakOrZero(const CStringA& text)
{
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n' || c == 0)
            return true;
    }
    return false;
}

/** Parses one raw "set-cookie" value into the jar. */
void ParseOneValue(CZotHttpCookies& jar, const CStringA& line, CStringA& domain, const CStringA& host,
                   const CTime& now)
{
    int pos = 0;
    bool atEnd = false;
    CZotHttpCookie* current = nullptr;
    bool maxAgeSeen = false;
    for (;;) {
        const CStringA name = XwGetCookieTokenA(line, true, pos, atEnd);
        if (atEnd || Eq(name, "="))
            return;
        if (Eq(name, ";"))
            continue; // an empty attribute, as in "a=1;; path=/"
        const CStringA next = XwGetCookieTokenA(line, true, pos, atEnd);
        if (atEnd || Eq(next, ";")) {
            // A bare word is a flag of the cookie before it; it must not end
            // the value, or the attributes after it would be lost.
            if (!current)
                return;
            if (Eq(AttributeName(name), "secure"))
                current->m_bSecure = true;
            if (atEnd)
                return;
            continue;
        }
        CStringA value = XwGetCookieTokenA(line, false, pos, atEnd);
        bool more = false;
        if (atEnd) {
            value.Empty(); // "a=" at the very end: an empty value
        } else if (Eq(value, ";")) {
            value.Empty();
            more = true;
        } else {
            const CStringA separator = XwGetCookieTokenA(line, true, pos, atEnd);
            more = !atEnd && Eq(separator, ";");
        }

        const CStringA key = AttributeName(name);
        if (Eq(key, "comment") || Eq(key, "version") || Eq(key, "httponly") || Eq(key, "samesite") ||
            Eq(key, "priority") || Eq(key, "partitioned")) {
            // Nothing this client acts on.
        } else if (Eq(key, "secure")) {
            if (current)
                current->m_bSecure = true;
        } else if (Eq(key, "max-age")) {
            int64_t expires = 0;
            if (current && ParseMaxAge(value, now, expires)) {
                current->m_tExpires = expires;
                maxAgeSeen = true;
            }
        } else if (Eq(key, "expires")) {
            int64_t expires = 0;
            if (current && !maxAgeSeen && ZotParseCookieDate(value, expires))
                current->m_tExpires = expires;
        } else if (Eq(key, "path")) {
            if (current)
                current->m_sPathA = value;
        } else if (Eq(key, "domain")) {
            CStringA d = LowerAscii(value);
            d.Trim();
            d.Trim('.');
            // Only a domain the setting host lies in, and never a single
            // label ("com"): anything else would let one site set cookies
            // for another. A refused domain leaves the cookie with its host.
            if (!d.IsEmpty() && d.Find('.') >= 0 && ZotCookieDomainMatch(host, d)) {
                if (current)
                    current->m_sDomainA = d;
                if (domain.IsEmpty())
                    domain = d;
            }
        } else {
            // A name or value that cannot go back into a header line is
            // not a cookie this client can keep.
            if (HasLineBreakOrZero(name) || HasLineBreakOrZero(value))
                return;
            CZotHttpCookie cookie;
            cookie.m_sNameA = name;
            cookie.m_sValueA = value;
            cookie.m_sHostA = host;
            CZotHttpCookie& slot = jar.m_map[name];
            slot = cookie;
            current = &slot; // map nodes never move
            maxAgeSeen = false;
        }
        if (!more)
            return;
    }
}

} // namespace

// ---- matching -----------------------------------------------------------------

CStringA ZotCookieCanonicalHost(const CStringA& host)
{
    CStringA canonical = LowerAscii(host);
    if (canonical.GetLength() > 0 && canonical[canonical.GetLength() - 1] == '.')
        canonical = canonical.Left(canonical.GetLength() - 1);
    return canonical;
}

bool ZotCookieDomainMatch(const CStringA& host, const CStringA& domain)
{
    const CStringA h = ZotCookieCanonicalHost(host);
    if (domain.IsEmpty() || h.IsEmpty())
        return false;
    if (Eq(h, domain))
        return true;
    const int hn = h.GetLength();
    const int dn = domain.GetLength();
    return hn > dn && !IsIpAddress(h) && h[hn - dn - 1] == '.' && Eq(h.Right(dn), domain);
}

bool ZotCookiePathMatch(const CStringA& requestPath, const CStringA& cookiePath)
{
    if (cookiePath.IsEmpty() || cookiePath[0] != '/')
        return true;
    CStringA path = requestPath;
    const int query = path.FindOneOf("?#");
    if (query >= 0)
        path = path.Left(query);
    if (path.IsEmpty() || path[0] != '/')
        path = "/";
    if (Eq(path, cookiePath))
        return true;
    const int n = cookiePath.GetLength();
    if (path.GetLength() < n || !Eq(path.Left(n), cookiePath))
        return false;
    return cookiePath[n - 1] == '/' || path[n] == '/';
}

bool ZotParseCookieDate(const CStringA& text, int64_t& seconds)
{
    bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    static const char* const kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
    const int n = text.GetLength();
    int i = 0;
    while (i < n) {
        while (i < n && IsDateDelimiter(static_cast<unsigned char>(text[i])))
            ++i;
        const int start = i;
        while (i < n && !IsDateDelimiter(static_cast<unsigned char>(text[i])))
            ++i;
        if (i == start)
            break;
        const CStringA token = text.Mid(start, i - start);
        int value = 0, used = 0;
        if (!foundTime && ParseTimeToken(token, hour, minute, second)) {
            foundTime = true;
        } else if (!foundDay && LeadingNumber(token, 1, 2, value, used)) {
            foundDay = true;
            day = value;
        } else if (!foundMonth && token.GetLength() >= 3 && [&] {
                       const CStringA prefix = LowerAscii(token.Left(3));
                       for (int m = 0; m < 12; ++m) {
                           if (Eq(prefix, kMonths[m])) {
                               month = m + 1;
                               return true;
                           }
                       }
                       return false;
                   }()) {
            foundMonth = true;
        } else if (!foundYear && LeadingNumber(token, 2, 4, value, used)) {
            foundYear = true;
            year = value;
        }
    }
    if (!foundTime || !foundDay || !foundMonth || !foundYear)
        return false;
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    if (year < 1601 || hour > 23 || minute > 59 || second > 59 || day < 1 || day > DaysInMonth(year, month))
        return false;
    seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

// ---- tokens and parsing ---------------------------------------------------

CStringA XwGetCookieTokenA(const CStringA& text, bool allowEquals, int& pos, bool& atEnd)
{
    const int n = text.GetLength();
    if (pos < 0)
        pos = 0;
    while (pos < n && IsBlank(text[pos]))
        ++pos;
    atEnd = pos >= n;
    if (atEnd)
        return CStringA();
    const char c = text[pos];
    if (c == ';' || (allowEquals && c == '=')) {
        ++pos;
        return CStringA(&c, 1);
    }
    const int start = pos;
    while (pos < n && text[pos] != ';' && !(allowEquals && text[pos] == '='))
        ++pos;
    return text.Mid(start, pos - start);
}

void ZotParseCookies(CZotHttpCookies& jar, CStringA& domain, const CStringA& host, const CTime& now)
{
    const CStringA canonical = ZotCookieCanonicalHost(host);
    POSITION pos = jar.m_lines.GetHeadPosition();
    while (pos) {
        const CStringA& line = jar.m_lines.GetNext(pos);
        ParseOneValue(jar, line, domain, canonical, now);
    }
}

void ZotAddCookies(CZotHttpCookies& target, const CZotHttpCookies& source, bool& changed, const CTime& now)
{
    POSITION pos = source.m_map.GetStartPosition();
    while (pos) {
        const auto* pair = source.m_map.GetNext(pos);
        const CZotHttpCookie& cookie = pair->m_value;
        if (cookie.IsExpired(now)) {
            if (target.m_map.RemoveKey(pair->m_key))
                changed = true;
            continue;
        }
        auto* held = target.m_map.Lookup(pair->m_key);
        if (held) {
            if (!Eq(held->m_value.m_sValueA, cookie.m_sValueA))
                changed = true;
            held->m_value = cookie;
        } else {
            target.m_map.SetAt(pair->m_key, cookie);
        }
    }
}

void ZotAddCookiesToClientHeader(const CZotHttpCookies& jar, CStringA& header, const CStringA& host,
                                 const CStringA& path, bool secure, const CTime& now)
{
    const CStringA canonical = ZotCookieCanonicalHost(host);
    CStringA pairs;
    POSITION pos = jar.m_map.GetStartPosition();
    while (pos) {
        const CZotHttpCookie& cookie = jar.m_map.GetNext(pos)->m_value;
        if (cookie.IsExpired(now) || (cookie.m_bSecure && !secure))
            continue;
        if (cookie.m_sDomainA.IsEmpty() ? canonical.IsEmpty() || !Eq(cookie.m_sHostA, canonical)
                                        : !ZotCookieDomainMatch(canonical, cookie.m_sDomainA))
            continue;
        if (!ZotCookiePathMatch(path, cookie.m_sPathA))
            continue;
        // The pair goes into a header line; a line break would start a
        // header of the server's choosing.
        if (HasLineBreakOrZero(cookie.m_sNameA) || HasLineBreakOrZero(cookie.m_sValueA))
            continue;
        if (!pairs.IsEmpty())
            pairs += "; ";
        pairs += cookie.m_sNameA;
        pairs += '=';
        pairs += cookie.m_sValueA;
    }
    if (pairs.IsEmpty())
        return;
    header += "Cookie: ";
    header += pairs;
    header += "\r\n";
}

// ---- records ----------------------------------------------------------------

bool CZotHttpCookie::PutTic(ZotStream& stream, ZotTermErr& err, CStringW& text) const
{
    if (!PutTicChar(stream, '[', err, text) || !PutTicChar(stream, 'n', err, text) ||
        !PutTicCStringA(stream, m_sNameA, err, text) || !PutTicChar(stream, 'p', err, text) ||
        !PutTicCStringA(stream, m_sPathA, err, text) || !PutTicChar(stream, 'm', err, text) ||
        !PutTicCStringA(stream, m_sValueA, err, text) || !PutTicChar(stream, 'd', err, text) ||
        !PutTicCStringA(stream, m_sDomainA, err, text))
        return false;
    if (!m_sHostA.IsEmpty() && (!PutTicChar(stream, 'h', err, text) || !PutTicCStringA(stream, m_sHostA, err, text)))
        return false;
    if (m_tExpires != kZotCookieSession && !PutTicInt64No(stream, 'e', m_tExpires, err, text))
        return false;
    if (m_bSecure && !PutTicBool(stream, 's', true, err, text))
        return false;
    return PutTicChar(stream, ']', err, text);
}

bool CZotHttpCookie::GetTic(ZotStream& stream, ZotTermErr& err, CStringW& text)
{
    if (!GetTicObjPrefix(stream, '[', err, text))
        return false;
    for (;;) {
        char tag = 0;
        if (!GetTicFieldTag(stream, tag, err, text))
            return false;
        bool ok = true;
        switch (tag) {
        case ']':
            return true;
        case 'n':
            ok = GetTicCStringA(stream, tag, m_sNameA, err, text);
            break;
        case 'p':
            ok = GetTicCStringA(stream, tag, m_sPathA, err, text);
            break;
        case 'm':
            ok = GetTicCStringA(stream, tag, m_sValueA, err, text);
            break;
        case 'd':
            ok = GetTicCStringA(stream, tag, m_sDomainA, err, text);
            break;
        case 'h':
            ok = GetTicCStringA(stream, tag, m_sHostA, err, text);
            break;
        case 'e':
            ok = GetTicInt64No(stream, tag, m_tExpires, err, text);
            break;
        case 's':
            ok = GetTicBool(stream, tag, m_bSecure, err, text);
            break;
        default:
            ok = GetTicSkip(stream, tag, err, text);
            break;
        }
        if (!ok)
            return false;
    }
}

void CZotHttpCookies::Empty()
{
    m_lines.RemoveAll();
    m_map.RemoveAll();
}

bool CZotHttpCookies::PutTic(ZotStream& stream, ZotTermErr& err, CStringW& text) const
{
    if (!PutTicChar(stream, '[', err, text) || !PutTicChar(stream, 'm', err, text) ||
        !PutTicChar(stream, '(', err, text))
        return false;
    POSITION pos = m_map.GetStartPosition();
    while (pos) {
        const CZotHttpCookie& cookie = m_map.GetNext(pos)->m_value;
        if (!PutTicChar(stream, '\n', err, text) || !cookie.PutTic(stream, err, text))
            return false;
    }
    return PutTicChar(stream, ')', err, text) && PutTicChar(stream, ']', err, text);
}

bool CZotHttpCookies::GetTic(ZotStream& stream, ZotTermErr& err, CStringW& text)
{
    if (!GetTicObjPrefix(stream, '[', err, text))
        return false;
    for (;;) {
        char tag = 0;
        if (!GetTicFieldTag(stream, tag, err, text))
            return false;
        if (tag == ']')
            return true;
        if (tag != 'm') {
            if (!GetTicSkip(stream, tag, err, text))
                return false;
            continue;
        }
        m_map.RemoveAll();
        if (!GetTicObjPrefix(stream, '(', err, text))
            return false;
        for (;;) {
            uint8_t byte = 0;
            if (!stream.Peek(byte, err, text))
                return EndIsTruncation(stream, err, text);
            if (byte == '\n' || byte == ')') {
                if (!stream.GetChar(byte, err, text))
                    return EndIsTruncation(stream, err, text);
                if (byte == ')')
                    break;
                continue;
            }
            CZotHttpCookie cookie;
            if (!cookie.GetTic(stream, err, text))
                return false;
            if (m_map.Lookup(cookie.m_sNameA)) {
                err = ZotErrGeneral;
                text = CStringW(u"key already in map: ") + XwUtf8ToUnicode(cookie.m_sNameA);
                return false;
            }
            m_map.SetAt(cookie.m_sNameA, cookie);
        }
    }
}

bool CZotHttpCookies::ReadFromFile(const CStringW& path, ZotTermErr& err, CStringW& text)
{
    err = ZotErrNone;
    ZOT::CZotAutoPtr<ZotStream> stream;
    if (!XwOpenFileRead(path, true, CStringA(), stream, err, text)) {
        text = CStringW(u"Cannot open file: ") + path + u": " + text;
        err = ZotErrGeneral;
        return false;
    }
    CZotHttpCookies read;
    ZotTermErr closeErr;
    CStringW closeText;
    const bool ok = read.GetTic(*stream, err, text);
    stream->Close(closeErr, closeText);
    if (!ok)
        return false;
    m_map = read.m_map;
    return true;
}

bool CZotHttpCookies::WriteToFile(const CStringW& path, ZotTermErr& err, CStringW& text) const
{
    err = ZotErrNone;
    ZOT::CZotAutoPtr<ZotStream> stream;
    if (!XwOpenFileWrite(path, true, CStringA(), stream, err, text)) {
        text = CStringW(u"Cannot open file: ") + path + u": " + text;
        err = ZotErrGeneral;
        return false;
    }
    // The file is replaced only by a successful Close; an earlier failure
    // leaves the old one as it was.
    return PutTic(*stream, err, text) && stream->Close(err, text);
}
