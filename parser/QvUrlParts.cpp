// The site address model: splitting addresses for login matching.

#include "QvUrlParts.h"

#include "zot-base.h"

namespace {

int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

// First position at or after start holding one of the characters, or -1.
int FindOneOf(const CStringW& text, const char16_t* set, int start)
{
    for (int i = start; i < text.GetLength(); ++i) {
        for (const char16_t* p = set; *p; ++p) {
            if (text[i] == *p)
                return i;
        }
    }
    return -1;
}

// Whether the last element of a program path carries a file extension.
bool HasFileExtension(const CStringW& path)
{
    const int dot = path.ReverseFind(u'.');
    const int slash = path.ReverseFind(u'/') > path.ReverseFind(u'\\') ? path.ReverseFind(u'/') : path.ReverseFind(u'\\');
    return dot > slash && dot + 1 < path.GetLength();
}

} // namespace

// ---- text helpers ------------------------------------------------------------------

CStringW QvUrlUnEncode(const CStringW& text)
{
    if (text.Find(u'%') < 0)
        return text;
    CStringW out;
    const int length = text.GetLength();
    int i = 0;
    while (i < length) {
        const char16_t c = text[i];
        if (c != u'%') {
            out.AppendChar(c);
            ++i;
            continue;
        }
        int j = i + 1;
        int value = 0, digits = 0;
        while (digits < 2 && j < length && HexValue(text[j]) >= 0) {
            value = value * 16 + HexValue(text[j]);
            ++j;
            ++digits;
        }
        if (digits) {
            out.AppendChar(static_cast<char16_t>(value));
            i = j;
        } else if (j < length && text[j] == u'%') {
            // "%%" gives one "%"; the second one then starts an escape of its own.
            out.AppendChar(u'%');
            i = j;
        } else {
            i = j;  // a lone "%" is dropped
        }
    }
    return out;
}

CStringW QvUrlUnEscape16(const CStringW& text)
{
    return QvUrlUnEncode(text);
}

bool StrLeftEq(const CStringW& text, const CStringW& prefix)
{
    return text.GetLength() >= prefix.GetLength() && text.Left(prefix.GetLength()) == prefix;
}

bool StrSplitByChar(const CStringW& text, CStringW& left, CStringW& right, char16_t ch)
{
    const int at = text.Find(ch);
    if (at < 0) {
        left = text;
        right.Empty();
        return false;
    }
    left = text.Left(at);
    right = text.Mid(at + 1);
    return true;
}

bool _FetchSubString(const CStringW& text, const char16_t* delimiters, char16_t required, int& position,
                     CStringW& piece, char16_t& found)
{
    const int start = position < 0 ? 0 : position;
    const int at = FindOneOf(text, delimiters, start);
    if (required && (at < 0 || text[at] != required))
        return false;
    if (at < 0) {
        piece = text.Mid(start);
        position = text.GetLength();
        found = 0;
    } else {
        piece = text.Mid(start, at - start);
        position = at + 1;
        found = text[at];
    }
    return true;
}

// ---- IP literals -------------------------------------------------------------------

bool IsIPv4Address(const char16_t* text, int count)
{
    if (!text || count < 1)
        return false;
    int dots = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] == u'.')
            ++dots;
        else if (text[i] < u'0' || text[i] > u'9')
            return false;
    }
    return dots <= 3;
}

bool IsIPv6Address(const CStringW& text)
{
    if (text.GetLength() < 2)
        return false;
    CStringW body = text;
    if (body[0] == u'[') {
        if (body[body.GetLength() - 1] != u']')
            return false;
        body = body.Mid(1, body.GetLength() - 2);
    }
    int colons = 0;
    int start = 0;
    const int length = body.GetLength();
    for (;;) {
        int end = body.Find(u':', start);
        const bool last = end < 0;
        if (last)
            end = length;
        else if (++colons > 7)
            return false;
        const CStringW group = body.Mid(start, end - start);
        if (!group.IsEmpty()) {
            bool hex = true;
            for (int i = 0; i < group.GetLength() && hex; ++i)
                hex = HexValue(group[i]) >= 0;
            if (!hex) {
                if (!IsIPv4Address(group.GetString(), group.GetLength()))
                    return false;
                if (!last)
                    return false;  // a dotted group ends the address
            }
        }
        if (last)
            return true;
        start = end + 1;
    }
}

bool IsIPAddress(const CStringW& text)
{
    return IsIPv4Address(text.GetString(), text.GetLength()) || IsIPv6Address(text);
}

// ---- parts ---------------------------------------------------------------------------

void CUrlParts::Clear()
{
    *this = CUrlParts();
}

void CUrlParts::SetScheme(const CStringW& scheme)
{
    struct Known
    {
        const char16_t* text;
        int kind;
        int family;
    };
    static const Known known[] = {
        {u"http", kUrlSchemeHttp, kUrlFamilyWeb},         {u"https", kUrlSchemeHttps, kUrlFamilyWeb},
        {u"ftp", kUrlSchemeFtp, kUrlFamilyFtp},           {u"ftps", kUrlSchemeFtps, kUrlFamilyFtp},
        {u"file", kUrlSchemeFile, kUrlFamilyFile},        {u"moz-proxy", kUrlSchemeMozProxy, kUrlFamilyWeb},
        {u"chrome", kUrlSchemeChrome, kUrlFamilyWeb},
    };
    m_sScheme = scheme;
    m_nSchemeKind = kUrlSchemeNone;
    m_nSchemeFamily = kUrlFamilyOther;
    for (const Known& k : known) {
        if (scheme.CompareNoCase(k.text) == 0) {
            m_nSchemeKind = k.kind;
            m_nSchemeFamily = k.family;
            return;
        }
    }
}

bool CUrlParts::Parse(const CStringW& address)
{
    Clear();
    if (address.IsEmpty() || address.CompareNoCase(u"about:blank") == 0)
        return false;

    int pos = 0;
    if (address[0] == u'/') {
        SetScheme(u"file");
    } else {
        const int colon = address.Find(u':');
        if (colon >= 0) {
            // Only "scheme://" addresses; mail and script links and drive letters are not parsed.
            if (colon + 2 >= address.GetLength() || address[colon + 1] != u'/' || address[colon + 2] != u'/')
                return false;
            SetScheme(address.Left(colon));
            pos = colon + 3;
        }
    }

    if (m_nSchemeFamily != kUrlFamilyWeb && m_nSchemeFamily != kUrlFamilyFtp) {
        m_sPath = QvUrlUnEncode(address.Mid(pos));
        m_bUnescaped = 1;
        m_bParsed = 1;
        return true;
    }

    // Unescape before splitting, up to and including the first ";", "?" or
    // "#"; the query and fragment stay as written. Without any of them the
    // whole address is unescaped, so that both sides of a comparison are
    // treated alike whether or not they carry a query.
    CStringW rest = address.Mid(pos);
    const int cut = FindOneOf(rest, u";?#", 0);
    if (cut < 0)
        rest = QvUrlUnEncode(rest);
    else
        rest = QvUrlUnEncode(rest.Left(cut + 1)) + rest.Mid(cut + 1);
    m_bUnescaped = 1;

    int at = 0;
    const int userEnd = FindOneOf(rest, u"@/;?#", 0);
    if (userEnd >= 0 && rest[userEnd] == u'@') {
        const CStringW userInfo = rest.Left(userEnd);
        StrSplitByChar(userInfo, m_sUser, m_sPassword, u':');
        at = userEnd + 1;
    }

    CStringW hostPort;
    char16_t delimiter = 0;
    _FetchSubString(rest, u"/;?#", 0, at, hostPort, delimiter);
    const int colon = hostPort.Find(u':');
    if (colon >= 0) {
        m_sHost = hostPort.Left(colon);
        const CStringW portText = hostPort.Mid(colon + 1);
        const char16_t* begin = portText.GetString();
        const char16_t* end = begin;
        const long long port = zot_wcstol(begin, &end, 10);
        if (end == begin)
            return false;
        m_nPort = port > INT32_MAX ? INT32_MAX : port < INT32_MIN ? INT32_MIN : static_cast<int>(port);
    } else {
        m_sHost = hostPort;
    }

    if (delimiter == u'/')
        _FetchSubString(rest, u";?#", 0, at, m_sPath, delimiter);
    if (delimiter == u';')
        _FetchSubString(rest, u"?#", 0, at, m_sParameters, delimiter);
    if (delimiter == u'?')
        _FetchSubString(rest, u"#", 0, at, m_sQuery, delimiter);
    if (delimiter == u'#')
        m_sFragment = rest.Mid(at);

    m_bParsed = 1;
    return true;
}

bool CUrlParts::IsRelative() const
{
    return m_sScheme.IsEmpty() && m_sHost.IsEmpty() && m_nPort < 0 && !m_sPath.IsEmpty();
}

void CUrlParts::SetBaseFrom(const CUrlParts& base)
{
    m_sScheme = base.m_sScheme;
    m_nSchemeKind = base.m_nSchemeKind;
    m_nSchemeFamily = base.m_nSchemeFamily;
    m_sHost = base.m_sHost;
    m_nPort = base.m_nPort;
    m_sUser = base.m_sUser;
    m_sPassword = base.m_sPassword;
    if (m_nSchemeFamily == kUrlFamilyFile)
        m_sPath = base.m_sPath.Left(base.m_sPath.ReverseFind(u'\\') + 1) + m_sPath.Mid(m_sPath.ReverseFind(u'\\') + 1);
}

bool CUrlParts::IsEqual(const CUrlParts& other) const
{
    return (m_sScheme.CompareNoCase(other.m_sScheme) == 0 || m_nSchemeFamily == other.m_nSchemeFamily) &&
           m_sHost.CompareNoCase(other.m_sHost) == 0 && m_nPort == other.m_nPort && m_sPath == other.m_sPath &&
           m_sParameters == other.m_sParameters && m_sQuery == other.m_sQuery && m_sFragment == other.m_sFragment;
}

// ---- address functions -------------------------------------------------------------

bool QvParseUrl(const CStringW& address, CUrlParts& parts, signed char& isIpAddress)
{
    isIpAddress = 0;
    if (!parts.Parse(address))
        return false;
    parts.m_sHost.MakeLower();
    isIpAddress = IsIPAddress(parts.m_sHost) ? 1 : 0;
    if (parts.m_sHost == u"127.0.0.1")
        parts.m_sHost = u"localhost";
    if (parts.m_nPort < 1 && (parts.m_nSchemeFamily == kUrlFamilyWeb || parts.m_nSchemeKind == kUrlSchemeNone))
        parts.m_nPort = 80;
    return true;
}

bool QvCompareUrl(const CStringW& first, const CStringW& second, const CStringW& base)
{
    CUrlParts a(first), b(second), c(base);
    if (b.IsRelative())
        b.SetBaseFrom(c);
    return a.IsEqual(b);
}

CStringW QvGetUrlDirectory(const CStringW& address)
{
    const CUrlParts parts(address);
    CStringW dir = parts.m_sHost + u"/" + parts.m_sPath;
    const int slash = dir.ReverseFind(u'/');
    if (dir.ReverseFind(u'.') > slash)
        dir.Truncate(slash);
    return dir;
}

void QvGetUrlParts(const CStringW& address, CStringW& scheme, CStringW& host, CStringW& path, CStringW& extra)
{
    const CUrlParts parts(address);
    scheme = parts.m_sScheme;
    host = parts.m_sHost;
    path = parts.m_sPath;
    extra.Empty();
    if (!parts.m_sParameters.IsEmpty())
        extra += u";" + parts.m_sParameters;
    if (!parts.m_sQuery.IsEmpty())
        extra += u"?" + parts.m_sQuery;
    if (!parts.m_sFragment.IsEmpty())
        extra += u"#" + parts.m_sFragment;
}

// ---- program pseudo-addresses -----------------------------------------------------------

bool QvParseWin32Url(const CStringW& address, CStringW* programName, CStringW* programPath,
                     CStringW* windowPart, CStringW* arguments)
{
    for (CStringW* out : {programName, programPath, windowPart, arguments}) {
        if (out)
            out->Empty();
    }
    if (address.GetLength() < 6 || address.Left(6).CompareNoCase(u"exe://") != 0)
        return false;
    const int length = address.GetLength();
    int pos = 6;
    while (pos < length && IsBlank(address[pos]))
        ++pos;

    CStringW path, window, args;
    if (pos < length && address[pos] == u'"') {
        const int close = address.Find(u'"', pos + 1);
        if (close < 0)
            return false;
        StrSplitByChar(address.Mid(pos + 1, close - pos - 1), path, window, u'/');
        int after = close + 1;
        while (after < length && IsBlank(address[after]))
            ++after;
        args = address.Mid(after);
    } else {
        const CStringW rest = address.Mid(pos);
        if (rest.Find(u'/') >= 0) {
            StrSplitByChar(rest, path, window, u'/');
        } else {
            int blank = 0;
            while (blank < rest.GetLength() && !IsBlank(rest[blank]))
                ++blank;
            path = rest;
            if (blank < rest.GetLength() && HasFileExtension(rest.Left(blank))) {
                // Without an extension the blank belongs to the program's name.
                path = rest.Left(blank);
                int argStart = blank;
                while (argStart < rest.GetLength() && IsBlank(rest[argStart]))
                    ++argStart;
                args = rest.Mid(argStart);
            }
        }
    }

    path.Replace(u'\\', u'/');
    if (programPath)
        *programPath = path;
    if (programName) {
        CStringW name = path.Mid(path.ReverseFind(u'/') + 1);
        if (name.GetLength() >= 4 && name.Right(4) == u".exe")
            name.Truncate(name.GetLength() - 4);
        *programName = name;
    }
    if (windowPart)
        *windowPart = window;
    if (arguments)
        *arguments = args;
    return true;
}

bool QvGetWin32UrlDomain(const CStringW& address, CStringW& programName)
{
    return QvParseWin32Url(address, &programName, nullptr, nullptr, nullptr);
}
