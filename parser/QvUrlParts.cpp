// The site address model: splitting addresses for login matching, the
// registrable domain of an address and Punycode host labels.

#include "QvUrlParts.h"

#include <vector>

#include "zot-base.h"
#include "zot-http.h"
#include "zot-string-util.h"
#include "zot-utf.h"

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

// ---- registrable domain -----------------------------------------------------------------

CDomainName g_DomainName;

namespace {

// Second-level labels under which names are registered in most two-letter
// country zones ("bank.co.uk", "shop.com.au"); they need no table.
bool IsCommonSecondLevel(std::u16string_view label)
{
    static const char16_t* const common[] = {u"co",  u"ac",   u"go",  u"or",   u"ne",  u"com", u"edu", u"gov",
                                             u"gouv", u"gob", u"info", u"int", u"mil", u"net", u"org"};
    for (const char16_t* c : common) {
        if (label == c)
            return true;
    }
    return false;
}

// The text after the last "." (all of it when there is none).
std::u16string_view LastLabel(std::u16string_view text)
{
    const size_t dot = text.rfind(u'.');
    return dot == std::u16string_view::npos ? text : text.substr(dot + 1);
}

std::u16string_view ViewOf(const CStringW& text)
{
    return std::u16string_view(text.GetString(), size_t(text.GetLength()));
}

} // namespace

void CDomainName::Init()
{
    CAutoLockT<CZotCriticalSection> lock(m_cs);
    if (m_zones.IsEmpty()) {
        for (int t = 0; t < g_nQvZoneTables; ++t)
            _SetStrings(g_aQvZoneTables[t].top, g_aQvZoneTables[t].entries, g_aQvZoneTables[t].count);
    }
    m_bReady.store(true, std::memory_order_release);
}

void CDomainName::EnsureInit()
{
    // Once the flag is seen set, the tables are complete and never change,
    // so the lookups that follow need no lock.
    if (!m_bReady.load(std::memory_order_acquire))
        Init();
}

void CDomainName::_SetStrings(const CStringW& top, const char16_t* const* entries, int count)
{
    CZotSet& set = m_zones[top];
    m_tops.insert(m_storage.emplace_back(top.GetString(), size_t(top.GetLength())));
    for (int i = 0; i < count; ++i) {
        set.AddItem(entries[i]);
        std::u16string whole = entries[i];
        whole += u'.';
        whole.append(top.GetString(), size_t(top.GetLength()));
        m_entries.insert(m_storage.emplace_back(std::move(whole)));
    }
}

bool CDomainName::IsPublicSuffix(const CStringW& host)
{
    EnsureInit();
    return IsSuffix(ViewOf(host));
}

// Table entries are looked up as the host's own last labels: "rest.top" is
// the entry "rest" under "top".
bool CDomainName::IsSuffix(View host) const
{
    if (host.empty())
        return false;
    const size_t dot = host.rfind(u'.');
    if (dot == View::npos)
        return true; // a top-level label alone
    const View top = host.substr(dot + 1);
    const View rest = host.substr(0, dot);
    if (top.empty() || rest.empty())
        return false;
    const size_t restDot = rest.find(u'.');
    // Under "us" the two-letter state labels are suffixes; other names there
    // are registered directly ("www.example.us" is the site "example.us").
    if (restDot == View::npos)
        return HasEntry(host) || (top.size() == 2 && IsCommonSecondLevel(rest)) ||
               (top == u"us" && rest.size() == 2);
    // A two-label table entry ("third.second").
    return rest.find(u'.', restDot + 1) == View::npos && restDot > 0 && HasEntry(host);
}

void CDomainName::ZoneSteps(View workingHost, View& name, View& suffix) const
{
    View host = workingHost;
    // Only an exact leading "www" or "cgi" label goes, and only when what
    // remains is still a registered name: "wwwbank.co.uk" and "www.co.uk"
    // must not reduce to "co.uk", where every site of the zone would meet.
    if (host.starts_with(u"www.") || host.starts_with(u"cgi.")) {
        const View remainder = host.substr(4);
        if (!IsSuffix(remainder))
            host = remainder;
    }
    const View start = host;

    const size_t lastDot = host.rfind(u'.');
    if (lastDot == View::npos) {
        name = host;
        suffix = View();
        return;
    }
    const View top = host.substr(lastDot + 1);
    const View rest = host.substr(0, lastDot);
    size_t suffixAt = lastDot; // the suffix is host from here on

    View named = rest;
    bool matched = false;
    const size_t restDot = rest.rfind(u'.');
    if (restDot != View::npos) {
        const View second = rest.substr(restDot + 1);
        if (!second.empty() && HasEntry(host.substr(restDot + 1))) {
            suffixAt = restDot;
            matched = true;
        } else if (!second.empty() && ZoneExists(top) && restDot > 0) {
            // A two-label entry: the label before the second one joins it.
            const size_t before = rest.rfind(u'.', restDot - 1);
            if (HasEntry(before == View::npos ? host : host.substr(before + 1))) {
                // Without a label in front the host is the suffix itself.
                suffixAt = before == View::npos ? 0 : before;
                matched = true;
            }
        }
    }
    if (matched) {
        named = host.substr(0, suffixAt);
    } else if (top.size() == 2) {
        const size_t dot = rest.rfind(u'.');
        if (dot != View::npos && (top == u"us" || IsCommonSecondLevel(rest.substr(dot + 1)))) {
            suffixAt = dot;
            named = rest.substr(0, dot);
        }
    }
    name = LastLabel(named);
    suffix = host.substr(suffixAt);
    if (name.empty()) {
        // The host is itself a suffix (or has an empty label there): it
        // stands for itself and matches no other host.
        name = start;
        suffix = View();
    }
}

CStringW CDomainName::DomainFromUrl(const CStringW& address, CUrlParts& parts, bool withSuffix, bool withScheme,
                                    bool capitalise, bool keepCase)
{
    EnsureInit();
    parts.Clear();
    if (address == u"{Win32Dlg}")
        return address;
    CStringW lower = address;
    lower.MakeLower();
    if (StrLeftEq(lower, u"about:") || StrLeftEq(lower, u"javascript:") || lower == u"http://")
        return CStringW();

    CStringW marker, name, suffix;
    if (QvGetWin32UrlDomain(keepCase ? address : lower, name)) {
        marker = u"exe://";
    } else {
        signed char isIp = 0;
        if (!QvParseUrl(lower, parts, isIp)) {
            marker = u"what://";
            name = u"(unparseable)";
        } else if (parts.m_nSchemeFamily == kUrlFamilyFile) {
            marker = u"file://";
            name = u"(file)";
        } else {
            CStringW host = parts.m_sHost;
            if (host.IsEmpty() && parts.m_nSchemeFamily == kUrlFamilyOther) {
                // An address without a scheme is all path: its host is the
                // path up to the first delimiter, so that "a.com/x.y" and
                // "b.com/x.y" stay apart.
                host = parts.m_sPath;
                const int cut = FindOneOf(host, u"/;?#", 0);
                if (cut >= 0)
                    host.Truncate(cut);
                isIp = IsIPAddress(host) ? 1 : 0;
            }
            return Compose(parts.m_nSchemeFamily == kUrlFamilyFtp ? u"ftp://" : u"http://", ViewOf(host),
                           isIp != 0, withSuffix, withScheme, capitalise);
        }
    }
    if (withSuffix && withScheme)
        return marker + name + suffix;
    if (withSuffix)
        return name + suffix;
    return name;
}

// The name and suffix of a web, FTP or scheme-less host, put together as asked.
CStringW CDomainName::Compose(const char16_t* marker, View host, bool isIp, bool withSuffix, bool withScheme,
                              bool capitalise) const
{
    View name, suffix;
    if (isIp)
        name = host;
    else
        ZoneSteps(host, name, suffix);
    const View front = withSuffix && withScheme ? View(marker) : View();
    if (!withSuffix)
        suffix = View();
    const size_t total = front.size() + name.size() + suffix.size();
    CStringW out;
    if (total == 0)
        return out;
    char16_t* p = out.GetBuffer(int(total));
    std::copy(front.begin(), front.end(), p);
    std::copy(name.begin(), name.end(), p + front.size());
    std::copy(suffix.begin(), suffix.end(), p + front.size() + name.size());
    if (capitalise && !name.empty())
        ZOT::ChTraitsSingle<char16_t>::StringUppercase(p + front.size(), 1);
    out.ReleaseBufferSetLength(int(total));
    return out;
}

namespace {

char16_t AsciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Whether text[0, length) starts with prefix (lower-case ASCII), ignoring
// ASCII case.
bool StartsNoCase(const char16_t* text, int length, const char16_t* prefix)
{
    int i = 0;
    for (; prefix[i]; ++i) {
        if (i >= length || AsciiLower(text[i]) != prefix[i])
            return false;
    }
    return true;
}

bool IsHostDelimiter(char16_t c)
{
    return c == u'/' || c == u';' || c == u'?' || c == u'#';
}

// The family of a scheme written in ASCII, as CUrlParts::SetScheme finds it;
// kUrlFamilyOther for any other text.
int AsciiSchemeFamily(std::u16string_view scheme)
{
    static const struct {
        const char16_t* text;
        int family;
    } known[] = {{u"http", kUrlFamilyWeb},   {u"https", kUrlFamilyWeb},     {u"ftp", kUrlFamilyFtp},
                 {u"ftps", kUrlFamilyFtp},   {u"file", kUrlFamilyFile},     {u"moz-proxy", kUrlFamilyWeb},
                 {u"chrome", kUrlFamilyWeb}};
    for (const auto& k : known) {
        const std::u16string_view name(k.text);
        if (name.size() != scheme.size())
            continue;
        size_t i = 0;
        while (i < name.size() && AsciiLower(scheme[i]) == name[i])
            ++i;
        if (i == name.size())
            return k.family;
    }
    return kUrlFamilyOther;
}

} // namespace

// Reads only what decides the result: the scheme, the user information and
// the host. The full parse unescapes and lower-cases before it splits, so
// the shortcut holds only while that part is plain ASCII without "%" (then
// neither step changes it, nor where it ends); anything else goes the long
// way and gives the answer by definition.
bool CDomainName::QuickDomain(const CStringW& address, bool withSuffix, bool withScheme, bool capitalise,
                              CStringW& result)
{
    const char16_t* text = address.GetString();
    const int length = address.GetLength();
    // Lower-casing maps some non-ASCII characters to ASCII ones, which could
    // make the prefixes below match.
    for (int i = 0; i < length && i < 11; ++i) {
        if (text[i] >= 0x80)
            return false;
    }
    if (length == 0 || text[0] == u'{' || text[0] == u'/' || StartsNoCase(text, length, u"about:") ||
        StartsNoCase(text, length, u"javascript:") || StartsNoCase(text, length, u"exe://"))
        return false;

    // The first ":" decides whether there is a scheme, wherever it stands.
    int colon = 0;
    while (colon < length && text[colon] != u':')
        ++colon;
    int hostStart = 0;
    int family = kUrlFamilyOther;
    const char16_t* marker = u"http://";
    if (colon < length) {
        if (colon + 2 >= length || text[colon + 1] != u'/' || text[colon + 2] != u'/')
            return false;
        if (colon + 3 == length && colon == 4 && StartsNoCase(text, length, u"http"))
            return false; // "http://" alone
        family = AsciiSchemeFamily(View(text, size_t(colon)));
        if (family == kUrlFamilyFile) {
            result = withSuffix && withScheme ? u"file://(file)" : u"(file)";
            return true;
        }
        if (family != kUrlFamilyWeb && family != kUrlFamilyFtp)
            return false;
        if (family == kUrlFamilyFtp)
            marker = u"ftp://";
        hostStart = colon + 3;
    }

    if (family != kUrlFamilyOther) {
        // User information ends at an "@" met before any delimiter.
        int userEnd = hostStart;
        while (userEnd < length && text[userEnd] != u'@' && !IsHostDelimiter(text[userEnd]))
            ++userEnd;
        if (userEnd < length && text[userEnd] == u'@')
            hostStart = userEnd + 1;
    }
    int hostEnd = hostStart;
    while (hostEnd < length && !IsHostDelimiter(text[hostEnd]))
        ++hostEnd;
    for (int i = 0; i < hostEnd; ++i) {
        if (text[i] >= 0x80 || text[i] == u'%')
            return false;
    }

    int nameEnd = hostEnd;
    if (family != kUrlFamilyOther) {
        for (int i = hostStart; i < hostEnd; ++i) {
            if (text[i] == u':') {
                const char16_t* port = text + i + 1;
                const char16_t* end = port;
                zot_wcstol(port, &end, 10);
                if (end == port)
                    return false; // not a number: the address does not parse
                nameEnd = i;
                break;
            }
        }
    }
    // The host lower-cased, on the stack unless it is unusually long.
    const size_t hostLength = size_t(nameEnd - hostStart);
    char16_t small[256];
    std::u16string large;
    char16_t* lowered = small;
    if (hostLength > std::size(small)) {
        large.resize(hostLength);
        lowered = large.data();
    }
    bool ipCharactersOnly = true;
    for (size_t i = 0; i < hostLength; ++i) {
        const char16_t c = AsciiLower(text[hostStart + int(i)]);
        lowered[i] = c;
        ipCharactersOnly = ipCharactersOnly && (HexValue(c) >= 0 || c == u'.' || c == u':' || c == u'[' || c == u']');
    }
    View host(lowered, hostLength);
    // Every IP literal is made of hexadecimal digits, dots, colons and
    // brackets; anything else needs no closer look.
    const bool isIp = ipCharactersOnly && IsIPAddress(CStringW(lowered, int(hostLength)));
    if (family != kUrlFamilyOther && host == u"127.0.0.1")
        host = u"localhost";
    result = Compose(marker, host, isIp, withSuffix, withScheme, capitalise);
    return true;
}

CStringW CDomainName::DomainFromUrl(const CStringW& address, bool withSuffix, bool withScheme, bool capitalise,
                                    bool keepCase)
{
    EnsureInit();
    CStringW result;
    if (QuickDomain(address, withSuffix, withScheme, capitalise, result))
        return result;
    CUrlParts parts;
    return DomainFromUrl(address, parts, withSuffix, withScheme, capitalise, keepCase);
}

CStringW QvDomainFromUrl(const CStringW& address, bool withSuffix, bool withScheme, bool capitalise, bool keepCase)
{
    return g_DomainName.DomainFromUrl(address, withSuffix, withScheme, capitalise, keepCase);
}

CStringW QvDomainFromUrl(const CStringW& address, CUrlParts& parts, bool withSuffix, bool withScheme, bool capitalise,
                         bool keepCase)
{
    return g_DomainName.DomainFromUrl(address, parts, withSuffix, withScheme, capitalise, keepCase);
}

CStringA QvDomainFromUrlForCookies(const CStringA& address, bool withSuffix)
{
    CUrlParts parts;
    const CStringW domain = QvDomainFromUrl(QvUtf8ToUnicode(address), parts, withSuffix, false, false, false);
    // The result names a file in the cookie folder: only the name of a web
    // host qualifies, never a program or marker name, a path or a hidden or
    // relative name.
    if (parts.m_nSchemeFamily != kUrlFamilyWeb || parts.m_sHost.IsEmpty())
        return CStringA();
    if (domain.IsEmpty() || domain[0] == u'.' || domain.Find(u"..") >= 0)
        return CStringA();
    for (int i = 0; i < domain.GetLength(); ++i) {
        const char16_t c = domain[i];
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' ||
                        c == u'_' || c >= 0x80;
        if (!ok)
            return CStringA();
    }
    return QvUnicodeToUtf8(domain);
}

void QvRegisterDomainSource()
{
    ZotSetDomainFromUrlSource(&QvDomainFromUrlForCookies);
}

// ---- Punycode ------------------------------------------------------------------------------

namespace {

constexpr uint32_t kPunyBase = 36;
constexpr uint32_t kPunyTMin = 1;
constexpr uint32_t kPunyTMax = 26;
constexpr uint32_t kPunySkew = 38;
constexpr uint32_t kPunyDamp = 700;
constexpr uint32_t kPunyInitialBias = 72;
constexpr uint32_t kPunyInitialN = 128;
constexpr uint32_t kPunyMaxInt = 0x7FFFFFFF;
// A host name holds at most 253 characters; a longer label is no host label,
// and the insertion below is quadratic in the label's length.
constexpr size_t kPunyMaxCodePoints = 255;

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsLdh(char16_t c)
{
    return IsAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'-';
}

bool IsPrefixLetter(char16_t c)
{
    return (c >= u'b' && c <= u'y') || (c >= u'B' && c <= u'Y');
}

int PunyDigit(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a';
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 26;
    return -1;
}

uint32_t PunyAdapt(uint32_t delta, uint32_t numPoints, bool firstTime)
{
    delta = firstTime ? delta / kPunyDamp : delta / 2;
    delta += delta / numPoints;
    uint32_t k = 0;
    while (delta > ((kPunyBase - kPunyTMin) * kPunyTMax) / 2) {
        delta /= kPunyBase - kPunyTMin;
        k += kPunyBase;
    }
    return k + (kPunyBase - kPunyTMin + 1) * delta / (delta + kPunySkew);
}

// The first ACE prefix at or after start that begins a label: one in the
// middle of a label ("my-bc--site") is part of an ordinary name.
int FindLabelPrefix(const CStringW& text, int start)
{
    int at = QvFindACEPrefix(text, start);
    while (at > 0 && IsLdh(text[at - 1]))
        at = QvFindACEPrefix(text, at + 1);
    return at;
}

} // namespace

int QvFindACEPrefix(const CStringW& text, int start)
{
    if (start < 0)
        start = 0;
    const int length = text.GetLength();
    for (int i = start + 2; i + 1 < length; ++i) {
        if (text[i] == u'-' && text[i + 1] == u'-' && IsPrefixLetter(text[i - 2]) && IsPrefixLetter(text[i - 1]))
            return i - 2;
    }
    return -1;
}

bool QvDecodePunycodeString(CStringW& text)
{
    const int length = text.GetLength();
    if (length < 4 || !IsAsciiLetter(text[0]) || !IsAsciiLetter(text[1]) || text[2] != u'-' || text[3] != u'-')
        return false;
    int end = 4;
    while (end < length && IsLdh(text[end]))
        ++end;
    int delimiter = -1;
    for (int i = end - 1; i >= 4; --i) {
        if (text[i] == u'-') {
            delimiter = i;
            break;
        }
    }

    std::vector<uint32_t> out;
    int pos = 4;
    if (delimiter >= 0) {
        for (int i = 4; i < delimiter; ++i)
            out.push_back(text[i]);
        pos = delimiter + 1;
    }

    uint32_t n = kPunyInitialN, i = 0, bias = kPunyInitialBias;
    while (pos < length && PunyDigit(text[pos]) >= 0) {
        const uint32_t oldi = i;
        uint32_t w = 1;
        for (uint32_t k = kPunyBase;; k += kPunyBase) {
            if (pos >= length)
                return false;
            const int digit = PunyDigit(text[pos++]);
            if (digit < 0)
                return false;
            if (uint32_t(digit) > (kPunyMaxInt - i) / w)
                return false;
            i += uint32_t(digit) * w;
            const uint32_t t = k <= bias ? kPunyTMin : k >= bias + kPunyTMax ? kPunyTMax : k - bias;
            if (uint32_t(digit) < t)
                break;
            if (w > kPunyMaxInt / (kPunyBase - t))
                return false;
            w *= kPunyBase - t;
        }
        const uint32_t count = uint32_t(out.size()) + 1;
        bias = PunyAdapt(i - oldi, count, oldi == 0);
        if (i / count > kPunyMaxInt - n)
            return false;
        n += i / count;
        i %= count;
        // UTF-16 cannot carry these; a lone surrogate would corrupt the text.
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) || out.size() >= kPunyMaxCodePoints)
            return false;
        out.insert(out.begin() + i, n);
        ++i;
    }

    CStringW decoded;
    for (const uint32_t cp : out) {
        if (cp > 0xFFFF) {
            decoded.AppendChar(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            decoded.AppendChar(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            decoded.AppendChar(static_cast<char16_t>(cp));
        }
    }
    text = decoded + text.Mid(pos);
    return true;
}

void QvDecodePunycodeUrl(CStringW& address)
{
    int current = FindLabelPrefix(address, 0);
    if (current < 0)
        return;
    CUrlParts parts;
    const CStringW domain = QvDomainFromUrl(address, parts, true, false, false, false);
    // Only the host of a web or FTP address carries host labels; program
    // and file addresses are names of their own.
    if (parts.m_nSchemeFamily != kUrlFamilyWeb && parts.m_nSchemeFamily != kUrlFamilyFtp)
        return;
    if (parts.m_sHost.IsEmpty() || domain.IsEmpty())
        return;
    const int at = QvFindNoCase(address, domain.GetString(), 0, false);
    if (at < 0)
        return;
    const int limit = at + domain.GetLength();

    CStringW result = address.Left(current);
    while (current >= 0 && current < limit) {
        const int next = FindLabelPrefix(address, current + 4);
        CStringW piece = next < 0 ? address.Mid(current) : address.Mid(current, next - current);
        if (!QvDecodePunycodeString(piece))
            return;
        result += piece;
        current = next;
    }
    if (current >= 0)
        result += address.Mid(current);
    address = result;
}
