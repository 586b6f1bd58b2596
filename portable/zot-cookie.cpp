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

bool HasLineBreakOrZero(const CStringA& text)
{
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n' || c == 0)
            return true;
    }
    return false;
}

/** A stream that ends inside the jar is a damaged jar, not a clean end. */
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

/** Parses one raw "set-cookie" value into the jar. */
void ParseOneValue(CZotHttpCookies& jar, const CStringA& line, CStringA& domain)
{
    int pos = 0;
    bool atEnd = false;
    CZotHttpCookie* current = nullptr;
    for (;;) {
        const CStringA name = XwGetCookieTokenA(line, true, pos, atEnd);
        if (atEnd)
            return;
        const CStringA equals = XwGetCookieTokenA(line, true, pos, atEnd);
        if (atEnd || !Eq(equals, "="))
            return;
        CStringA value = XwGetCookieTokenA(line, false, pos, atEnd);
        if (atEnd)
            return;
        bool more = false;
        if (Eq(value, ";")) {
            value.Empty();
            more = true;
        } else {
            const CStringA separator = XwGetCookieTokenA(line, true, pos, atEnd);
            more = !atEnd && Eq(separator, ";");
        }

        CStringA key = name;
        key.MakeLower();
        if (Eq(key, "comment") || Eq(key, "max-age") || Eq(key, "version") || Eq(key, "httponly") ||
            Eq(key, "secure") || Eq(key, "expires")) {
            // Nothing this jar keeps.
        } else if (Eq(key, "path")) {
            if (current)
                current->m_sPathA = value;
        } else if (Eq(key, "domain")) {
            CStringA d = value;
            d.MakeLower();
            d.Trim();
            d.Trim('.');
            if (!d.IsEmpty()) {
                if (current)
                    current->m_sDomainA = d;
                if (domain.IsEmpty())
                    domain = d;
            }
        } else if (std::memchr(name.GetString(), 0, size_t(name.GetLength()))) {
            // The jar's map compares names as C strings, so a zero byte would
            // file this cookie under another cookie's name; such a name could
            // never be sent either. Its attributes belong to nothing.
            current = nullptr;
        } else {
            CZotHttpCookie cookie;
            cookie.m_sNameA = name;
            cookie.m_sValueA = value;
            CZotHttpCookie& slot = jar.m_map[name];
            slot = cookie;
            current = &slot; // map nodes never move
        }
        if (!more)
            return;
    }
}

} // namespace

// ---- tokens, parsing, merging and the request line ------------------------------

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

void ZotParseCookies(CZotHttpCookies& jar, CStringA& domain)
{
    POSITION pos = jar.m_lines.GetHeadPosition();
    while (pos) {
        const CStringA& line = jar.m_lines.GetNext(pos);
        ParseOneValue(jar, line, domain);
    }
}

void ZotAddCookies(CZotHttpCookies& target, const CZotHttpCookies& source, bool& changed)
{
    POSITION pos = source.m_map.GetStartPosition();
    while (pos) {
        const auto* pair = source.m_map.GetNext(pos);
        const CZotHttpCookie& cookie = pair->m_value;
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

void ZotAddCookiesToClientHeader(const CZotHttpCookies& jar, CStringA& header)
{
    CStringA pairs;
    POSITION pos = jar.m_map.GetStartPosition();
    while (pos) {
        const CZotHttpCookie& cookie = jar.m_map.GetNext(pos)->m_value;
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
    return PutTicChar(stream, '[', err, text) && PutTicChar(stream, 'n', err, text) &&
           PutTicCStringA(stream, m_sNameA, err, text) && PutTicChar(stream, 'p', err, text) &&
           PutTicCStringA(stream, m_sPathA, err, text) && PutTicChar(stream, 'm', err, text) &&
           PutTicCStringA(stream, m_sValueA, err, text) && PutTicChar(stream, 'd', err, text) &&
           PutTicCStringA(stream, m_sDomainA, err, text) && PutTicChar(stream, ']', err, text);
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

// ---- files ----------------------------------------------------------------------

bool CZotHttpCookies::ReadFromFile(const CStringW& path, ZotTermErr& err, CStringW& text)
{
    err = ZotErrNone;
    ZOT::CZotAutoPtr<ZotStream> stream;
    if (!XwOpenFileRead(path, true, CStringA(), stream, err, text)) {
        text = CStringW(u"Cannot open file: ") + path + u": " + text;
        err = ZotErrGeneral;
        return false;
    }
    // Read into a copy, so that a damaged file leaves the jar as it was.
    CZotHttpCookies read;
    read.m_map = m_map;
    bool ok = read.GetTic(*stream, err, text);
    // The compressed data is read to its end: only there are its checksum
    // and length compared, and a damaged file must not load as changed
    // cookies.
    ok = ok && stream->ReadToCheckedEnd(err, text);
    ZotTermErr closeErr;
    CStringW closeText;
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
