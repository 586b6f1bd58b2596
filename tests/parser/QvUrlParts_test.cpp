/*
 * Checks how addresses are split, compared, unescaped and reduced to a registrable domain, and how
 * Punycode host labels are decoded. Most tests walk a table of inputs with expected outputs and
 * trace the current row. Where a table would only repeat the code's own view, the result is held
 * against something independent: the full parse against the shortcut, the installed public suffix
 * list, or python3's codecs. Those comparisons send one input per line to a script and match the
 * answers by position. The domain tables are shared through g_DomainName, and the one test that
 * replaces a global function pointer puts it back.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "QvUrlParts.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-http.h"
#include "zot-utf.h"

// Covers the plain parse, which keeps the letter case of scheme and host and reports a port only
// when one is written. The normalising variant is tested after it.
TEST(CUrlParts, SplitsAddresses)
{
    struct Case
    {
        const char16_t* address;
        // A false result comes in two kinds. With a kind of 0 nothing but the failure is checked.
        // With a known kind, as for the port "x80", the scheme, user and host were already split
        // off and are still checked.
        bool ok;
        // The kind tells the single schemes apart and the family groups them: http, https,
        // moz-proxy and chrome share family 1, ftp and ftps family 2, and file is family 3.
        // Unknown or absent schemes have 0 for both.
        int kind, family;
        const char16_t* scheme;
        const char16_t* user;
        const char16_t* password;
        const char16_t* host;
        // -1 stands for an address that names no port.
        int port;
        const char16_t* path;
        const char16_t* params;
        const char16_t* query;
        const char16_t* fragment;
    };
    // The first # starts the fragment and later ones belong to it. A port is read from its leading
    // digits, with a blank before them allowed, so "8080x" gives 8080 and "x80" fails. The path is
    // unescaped before it is divided: a%2Fb%3Fc?q=%41 becomes a/b?c?q=%41 at the first stage, so
    // %3F acts as the query mark, the path is a/b and the query c?q=%41 keeps its own escape.
    const Case cases[] = {
        {u"http://u:p@Host.example:81/a/b;par?q=1#f1#f2", true, 1, 1, u"http", u"u", u"p", u"Host.example", 81, u"a/b",
         u"par", u"q=1", u"f1#f2"},
        {u"HTTPS://h.example?x", true, 2, 1, u"HTTPS", u"", u"", u"h.example", -1, u"", u"", u"x", u""},
        {u"ftp://files.example/pub", true, 3, 2, u"ftp", u"", u"", u"files.example", -1, u"pub", u"", u"", u""},
        {u"ftps://h#frag", true, 4, 2, u"ftps", u"", u"", u"h", -1, u"", u"", u"", u"frag"},
        {u"moz-proxy://h/", true, 6, 1, u"moz-proxy", u"", u"", u"h", -1, u"", u"", u"", u""},
        {u"chrome://settings/passwords", true, 7, 1, u"chrome", u"", u"", u"settings", -1, u"passwords", u"", u"", u""},
        {u"http://h:8080x/p", true, 1, 1, u"http", u"", u"", u"h", 8080, u"p", u"", u"", u""},
        {u"http://h: 42/p", true, 1, 1, u"http", u"", u"", u"h", 42, u"p", u"", u"", u""},
        {u"http://h:x80/p", false, 1, 1, u"http", u"", u"", u"h", -1, u"", u"", u"", u""},
        {u"http://user@h", true, 1, 1, u"http", u"user", u"", u"h", -1, u"", u"", u"", u""},
        {u"http://h/a@b", true, 1, 1, u"http", u"", u"", u"h", -1, u"a@b", u"", u"", u""},
        {u"http://h/a%2Fb%3Fc?q=%41", true, 1, 1, u"http", u"", u"", u"h", -1, u"a/b", u"", u"c?q=%41", u""},
        {u"http://h/a%20b", true, 1, 1, u"http", u"", u"", u"h", -1, u"a b", u"", u"", u""},
        {u"file:///C:/x%20y.html", true, 5, 3, u"file", u"", u"", u"", -1, u"/C:/x y.html", u"", u"", u""},
        {u"/usr/share/doc", true, 5, 3, u"file", u"", u"", u"", -1, u"/usr/share/doc", u"", u"", u""},
        {u"gopher://h/x", true, 0, 0, u"gopher", u"", u"", u"", -1, u"h/x", u"", u"", u""},
        {u"www.example.com", true, 0, 0, u"", u"", u"", u"", -1, u"www.example.com", u"", u"", u""},
        {u"mailto:me@example.com", false, 0, 0, u"", u"", u"", u"", -1, u"", u"", u"", u""},
        {u"javascript:void(0)", false, 0, 0, u"", u"", u"", u"", -1, u"", u"", u"", u""},
        {u"C:\\dir\\file.html", false, 0, 0, u"", u"", u"", u"", -1, u"", u"", u"", u""},
        {u"http:/", false, 0, 0, u"", u"", u"", u"", -1, u"", u"", u"", u""},
        {u"About:Blank", false, 0, 0, u"", u"", u"", u"", -1, u"", u"", u"", u""},
        {u"", false, 0, 0, u"", u"", u"", u"", -1, u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.address)));
        CUrlParts parts;
        // A leftover value shows that Parse resets its fields: the rows for file addresses expect
        // an empty host afterwards.
        parts.m_sHost = u"left over";
        EXPECT_EQ(parts.Parse(c.address), c.ok);
        EXPECT_EQ(parts.m_bParsed != 0, c.ok);
        // Rows that fail with kind 0 promise nothing about the remaining fields, so these are not
        // compared.
        if (!c.ok && c.kind == 0)
            continue;
        EXPECT_EQ(parts.m_nSchemeKind, c.kind);
        EXPECT_EQ(parts.m_nSchemeFamily, c.family);
        EXPECT_EQ(parts.m_sScheme, c.scheme);
        EXPECT_EQ(parts.m_sUser, c.user);
        EXPECT_EQ(parts.m_sPassword, c.password);
        EXPECT_EQ(parts.m_sHost, c.host);
        EXPECT_EQ(parts.m_nPort, c.port);
        // After a bad port the path and what follows it are not checked.
        if (!c.ok)
            continue;
        EXPECT_EQ(parts.m_sPath, c.path);
        EXPECT_EQ(parts.m_sParameters, c.params);
        EXPECT_EQ(parts.m_sQuery, c.query);
        EXPECT_EQ(parts.m_sFragment, c.fragment);
        EXPECT_EQ(parts.m_bUnescaped, 1);
    }
}

// QvParseUrl accepts each of these addresses, even plain text, and prepares host and port for
// matching one address with another.
TEST(CUrlParts, MatchingParseNormalisesHostAndPort)
{
    struct Case
    {
        const char16_t* address;
        const char16_t* host;
        int port;
        bool ip;
    };
    const Case cases[] = {
        {u"https://Secure.Example/", u"secure.example", 80, false},
        {u"http://h.example:8443/", u"h.example", 8443, false},
        {u"http://h.example:0/", u"h.example", 80, false},
        {u"ftp://Files.Example/", u"files.example", -1, false},
        {u"file:///tmp/x", u"", -1, false},
        {u"plain-text", u"", 80, false},
        {u"gopher://h/x", u"", 80, false},
        {u"http://127.0.0.1:3000/app", u"localhost", 3000, true},
        {u"http://10.0.0.1/", u"10.0.0.1", 80, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.address)));
        CUrlParts parts;
        // Starts at a value that is neither 0 nor 1, so a flag that was not written would fail the
        // rows that expect no IP address.
        signed char ip = 9;
        ASSERT_TRUE(QvParseUrl(c.address, parts, ip));
        EXPECT_EQ(parts.m_sHost, c.host);
        EXPECT_EQ(parts.m_nPort, c.port);
        EXPECT_EQ(ip != 0, c.ip);
    }
}

TEST(CUrlParts, RelativeAddressesAndEquality)
{
    // An address is relative when it has neither a scheme nor a leading slash; the first table
    // showed that a leading slash makes it a file address.
    EXPECT_TRUE(CUrlParts(u"page.html").IsRelative());
    EXPECT_FALSE(CUrlParts(u"http://h/page.html").IsRelative());
    EXPECT_FALSE(CUrlParts(u"/abs/page.html").IsRelative());

    struct Case
    {
        const char16_t* first;
        const char16_t* second;
        const char16_t* base;
        bool equal;
    };
    const Case cases[] = {
        {u"http://H.example/p?q#f", u"HTTP://h.example/p?q#f", u"", true},
        {u"http://h.example/p", u"moz-proxy://h.example/p", u"", true},  // same family
        {u"http://h.example/p", u"ftp://h.example/p", u"", false},
        {u"http://h.example/p", u"http://h.example/P", u"", false},
        {u"http://u@h.example/p", u"http://v:w@h.example/p", u"", true},
        {u"http://h.example:81/p", u"http://h.example/p", u"", false},
        {u"http://h.example/p", u"p", u"http://h.example/other", true},
        {u"file://C:\\docs\\b.html", u"b.html", u"file://C:\\docs\\a.html", true},
        {u"file://C:\\docs\\b.html", u"x\\b.html", u"file://C:\\docs\\a.html", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.first)) + " / " + kvtest::Printable(CStringW(c.second)));
        EXPECT_EQ(QvCompareUrl(c.first, c.second, c.base), c.equal);
    }

    CStringW scheme, host, path, extra;
    QvGetUrlParts(u"https://h.example/a/b;p?q#f", scheme, host, path, extra);
    EXPECT_EQ(scheme, u"https");
    EXPECT_EQ(host, u"h.example");
    EXPECT_EQ(path, u"a/b");
    // The last output gathers parameters, query and fragment with their delimiters, so it can be
    // appended to the path again as it is.
    EXPECT_EQ(extra, u";p?q#f");
    // The directory is the host and path without the scheme. A last component with an extension is
    // taken for a page and dropped; "sub" has none and stays.
    EXPECT_EQ(QvGetUrlDirectory(u"http://h.example/dir/page.html"), u"h.example/dir");
    EXPECT_EQ(QvGetUrlDirectory(u"http://h.example/dir/sub"), u"h.example/dir/sub");
}

TEST(QvUrlUnEncode, PercentEscapes)
{
    struct Case
    {
        const char16_t* in;
        const char16_t* out;
    };
    // An escape takes one or two hex digits, so %4 is U+0004 and in %4g the g remains. A percent
    // sign without a digit after it is dropped, unless another percent sign follows: then the
    // first is kept and the second begins its own escape. Thus %%41 gives %A, and %% gives %
    // because the second sign ends the text.
    const Case cases[] = {
        {u"plain", u"plain"},   {u"a%41b", u"aAb"},    {u"%4", u"\u0004"},    {u"%4g", u"\u0004g"},
        {u"%%41", u"%A"},       {u"%zz", u"zz"},       {u"abc%", u"abc"},     {u"%e9", u"\u00e9"},
        {u"%C3%A9", u"\u00c3\u00a9"},  // escapes are units, not UTF-8 bytes
        {u"%%", u"%"},          {u"%41%", u"A"},       {u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.in)));
        EXPECT_EQ(QvUrlUnEncode(c.in), c.out);
        // Both functions have to agree on the whole table, malformed escapes included.
        EXPECT_EQ(QvUrlUnEscape16(c.in), c.out);
    }
}

TEST(IsIPAddress, Literals)
{
    struct Case
    {
        const char16_t* text;
        bool v4, v6;
    };
    // The test is for the shape, not for a valid address: 999.1 and 12345 pass as IPv4, and a word
    // of hex digits such as "cafe" passes as IPv6. Five dotted parts or nine colon groups are
    // refused, brackets must come in pairs, and a dotted part may stand only at the end. Text that
    // passes as IPv4 passes the IPv6 check too.
    const Case cases[] = {
        {u"192.168.0.1", true, true},  {u"1.2.3.4.5", false, false},  {u"999.1", true, true},
        {u"12345", true, true},         {u"", false, false},          {u"a.b", false, false},
        {u"::1", false, true},          {u"[::1]", false, true},      {u"[::1", false, false},
        {u"fe80::1:2:3", false, true},  {u"::ffff:10.0.0.1", false, true}, {u"10.0.0.1::1", false, false},
        {u"1:2:3:4:5:6:7:8", false, true}, {u"1:2:3:4:5:6:7:8:9", false, false}, {u"cafe", false, true},
        {u"example", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.text)));
        const CStringW text = c.text;
        EXPECT_EQ(IsIPv4Address(text.GetString(), text.GetLength()), c.v4);
        EXPECT_EQ(IsIPv6Address(text), c.v6);
        EXPECT_EQ(IsIPAddress(text), c.v4 || c.v6);
    }
}

TEST(QvParseWin32Url, ProgramAddresses)
{
    struct Case
    {
        const char16_t* address;
        bool ok;
        const char16_t* name;
        const char16_t* path;
        const char16_t* window;
        const char16_t* args;
    };
    // Backslashes become slashes in the path. What follows the program's slash is the window
    // title, and what follows the closing quote, or a blank after .exe, is the argument text. "My
    // Program" has no .exe, so its blank does not split it. The name loses a lower-case .exe but
    // keeps .EXE as written.
    const Case cases[] = {
        {u"exe://\"C:\\Program Files\\Mail\\mail.exe/Inbox - Mail\"  -quiet", true, u"mail",
         u"C:/Program Files/Mail/mail.exe", u"Inbox - Mail", u"-quiet"},
        {u"EXE://  C:\\Apps\\Tool.EXE/Main", true, u"Tool.EXE", u"C:/Apps/Tool.EXE", u"Main", u""},
        {u"exe://C:\\Apps\\run.exe -x y", true, u"run", u"C:/Apps/run.exe", u"", u"-x y"},
        {u"exe://My Program", true, u"My Program", u"My Program", u"", u""},
        {u"exe://notepad.exe", true, u"notepad", u"notepad.exe", u"", u""},
        {u"exe://\"unclosed", false, u"", u"", u"", u""},
        {u"http://h/", false, u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.address)));
        // The start values show that a refused address empties the outputs instead of leaving them
        // as they were.
        CStringW name = u"x", path = u"x", window = u"x", args = u"x";
        EXPECT_EQ(QvParseWin32Url(c.address, &name, &path, &window, &args), c.ok);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(window, c.window);
        EXPECT_EQ(args, c.args);
        CStringW only;
        // The shorter function must give the same verdict and the same name as the full split.
        EXPECT_EQ(QvGetWin32UrlDomain(c.address, only), c.ok);
        EXPECT_EQ(only, c.name);
    }
    // Each output is optional; with none given the call still tells whether the address is a
    // program address.
    EXPECT_TRUE(QvParseWin32Url(u"exe://a.exe/b", nullptr, nullptr, nullptr, nullptr));
}

TEST(QvUrlTextHelpers, SplitAndFetch)
{
    CStringW left, right;
    // The split is at the first separator, so later ones stay in the right part. Without a
    // separator the whole text goes to the left, the right is emptied and the result is false.
    EXPECT_TRUE(StrSplitByChar(u"a=b=c", left, right, u'='));
    EXPECT_EQ(left, u"a");
    EXPECT_EQ(right, u"b=c");
    EXPECT_FALSE(StrSplitByChar(u"abc", left, right, u'='));
    EXPECT_EQ(left, u"abc");
    EXPECT_EQ(right, u"");
    // The prefix test is case-sensitive, an empty prefix fits any text, and a text shorter than
    // the prefix does not match.
    EXPECT_TRUE(StrLeftEq(u"http://x", u"http"));
    EXPECT_TRUE(StrLeftEq(u"x", u""));
    EXPECT_FALSE(StrLeftEq(u"HTTP://x", u"http"));
    EXPECT_FALSE(StrLeftEq(u"ht", u"http"));

    struct Case
    {
        const char16_t* text;
        // With 0 the piece may end at any delimiter or at the end of the text. Another value
        // demands that very delimiter as the next one met.
        char16_t required;
        int start;
        bool ok;
        const char16_t* piece;
        char16_t found;
        int end;
    };
    // A walk through "ab/cd?e" passes the position from call to call: from 0 it finds "ab" and
    // moves to 3, just behind the slash; from 3 "cd" and 6; from 6 "e" with no delimiter and 7,
    // the length. Asking for ? from 0 fails because the slash comes first.
    const Case cases[] = {
        {u"ab/cd?e", 0, 0, true, u"ab", u'/', 3},   {u"ab/cd?e", 0, 3, true, u"cd", u'?', 6},
        {u"ab/cd?e", 0, 6, true, u"e", 0, 7},       {u"ab/cd?e", u'?', 0, false, u"-", u'-', 0},
        {u"ab/cd?e", u'?', 3, true, u"cd", u'?', 6}, {u"abc", u'/', 0, false, u"-", u'-', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << kvtest::Printable(CStringW(c.text)) << " at " << c.start);
        // Position, piece and delimiter get start values because a failed call must leave them
        // unchanged; the failing rows expect exactly these.
        int pos = c.start;
        CStringW piece = u"-";
        char16_t found = u'-';
        EXPECT_EQ(_FetchSubString(c.text, u"/?", c.required, pos, piece, found), c.ok);
        EXPECT_EQ(piece, c.piece);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(pos, c.end);
    }
}

// ---- registrable domain ---------------------------------------------------------------

namespace {

std::string Utf8(const CStringW& s)
{
    const CStringA a = QvUnicodeToUtf8(s);
    return std::string(a.GetString(), a.GetLength());
}

CStringW Wide(const std::string& s)
{
    return QvUtf8ToUnicode(CStringA(s.c_str()));
}

// A newline at the end of the text adds no empty last line, so the number of lines equals the
// number of answers a script printed.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(QvDomainFromUrl, RegistrableDomains)
{
    struct Case
    {
        const char16_t* address;
        const char16_t* domain;  // with suffix
        const char16_t* name;    // name alone
    };
    const Case cases[] = {
        {u"http://www.shop.Bank.co.uk/login", u"bank.co.uk", u"bank"},
        {u"https://bank.co.uk", u"bank.co.uk", u"bank"},
        {u"http://co.uk/", u"co.uk", u"co"},
        {u"http://shop.example.com.au/", u"example.com.au", u"example"},
        {u"http://a.b.example.gov.br/", u"example.gov.br", u"example"},
        {u"http://www.city.ny.us/", u"city.ny.us", u"city"},
        {u"http://www.example.us/", u"example.us", u"example"},
        {u"http://shop.example.us/", u"shop.example.us", u"shop"},
        {u"http://www.ny.us/", u"www.ny.us", u"www"},
        {u"http://x.firm.ltd.uk/", u"firm.ltd.uk", u"firm"},
        {u"http://news.portal.spb.ru/", u"portal.spb.ru", u"portal"},
        {u"http://a.b.example.de/", u"example.de", u"example"},
        {u"http://mail.example.com:8080/x", u"example.com", u"example"},
        {u"ftp://files.example.org/pub", u"example.org", u"example"},
        {u"http://x.site.us-east-1.amazonaws.com/", u"site.us-east-1.amazonaws.com", u"site"},
        {u"http://localhost/app", u"localhost", u"localhost"},
        {u"http://10.1.2.3/", u"10.1.2.3", u"10.1.2.3"},
        {u"http://127.0.0.1:8000/", u"localhost", u"localhost"},
        // Without a scheme the host is the path up to its first delimiter.
        {u"www.example.com", u"example.com", u"example"},
        {u"a.example.com/x.y", u"example.com", u"example"},
        {u"10.0.0.1", u"10.0.0.1", u"10.0.0.1"},
        // Only an exact "www" or "cgi" label is dropped.
        {u"http://www.bank.com/", u"bank.com", u"bank"},
        {u"http://cgi.bank.com/", u"bank.com", u"bank"},
        {u"http://wwwbank.com/", u"wwwbank.com", u"wwwbank"},
        {u"http://cgishop.co.uk/", u"cgishop.co.uk", u"cgishop"},
        {u"http://wwwbank.co.uk/", u"wwwbank.co.uk", u"wwwbank"},
        // A host never reduces to a bare public suffix.
        {u"http://www.co.uk/", u"www.co.uk", u"www"},
        {u"http://www.com/", u"www.com", u"www"},
        {u"http://www.ltd.uk/", u"www.ltd.uk", u"www"},
        {u"http://us-east-1.amazonaws.com/", u"us-east-1.amazonaws.com", u"us-east-1.amazonaws.com"},
        {u"http://a..com/", u"a..com", u"a..com"},
        // Markers and special addresses.
        {u"{Win32Dlg}", u"{Win32Dlg}", u"{Win32Dlg}"},
        {u"about:blank", u"", u""},
        {u"JavaScript:void(0)", u"", u""},
        {u"http://", u"", u""},
        {u"mailto:someone@example.com", u"(unparseable)", u"(unparseable)"},
        {u"file:///home/u/page.html", u"(file)", u"(file)"},
        {u"exe://C:\\Apps\\Tool.exe/Sign in", u"tool", u"tool"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.address)));
        // The flags are, in order: with suffix, with scheme, capitalise, keep case. Only the first
        // differs between these two calls, so the table shows the bare reduction.
        EXPECT_EQ(QvDomainFromUrl(c.address, true, false, false, false), c.domain);
        EXPECT_EQ(QvDomainFromUrl(c.address, false, false, false, false), c.name);
    }
}

TEST(QvDomainFromUrl, FlagCombinations)
{
    struct Case
    {
        const char16_t* address;
        bool suffix, scheme, capitalise, keepCase;
        const char16_t* result;
    };
    const Case cases[] = {
        {u"https://www.Bank.co.uk/", true, true, true, false, u"http://Bank.co.uk"},
        {u"ftp://files.example.org/", true, true, true, false, u"ftp://Example.org"},
        {u"https://www.bank.co.uk/", false, true, true, true, u"Bank"},
        {u"http://10.0.0.1/", true, true, true, false, u"http://10.0.0.1"},
        {u"file:///x", true, true, true, false, u"file://(file)"},
        {u"mailto:x@y", true, true, false, false, u"what://(unparseable)"},
        {u"exe://\"C:\\Apps\\MyTool.exe/Log in\" -x", true, true, true, false, u"exe://mytool"},
        {u"exe://\"C:\\Apps\\MyTool.exe/Log in\" -x", true, true, true, true, u"exe://MyTool"},
        {u"exe://\"C:\\Apps\\MyTool.exe/Log in\" -x", false, false, false, true, u"MyTool"},
        {u"{Win32Dlg}", true, true, true, true, u"{Win32Dlg}"},
        {u"{Win32Dlg}", false, false, false, false, u"{Win32Dlg}"},
        {u"about:blank", true, true, true, true, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.address)));
        EXPECT_EQ(QvDomainFromUrl(c.address, c.suffix, c.scheme, c.capitalise, c.keepCase), c.result);
    }
    CUrlParts parts;
    // This overload also hands the parse to the caller. Only the returned domain is reduced: the
    // host in the parts keeps its www, although both host and user have been put in lower case.
    EXPECT_EQ(QvDomainFromUrl(u"http://User@www.Example.com:81/p?q", parts, true, false, false, false),
              u"example.com");
    EXPECT_EQ(parts.m_sHost, u"www.example.com");
    EXPECT_EQ(parts.m_nPort, 81);
    EXPECT_EQ(parts.m_sUser, u"user");
}

// The caller without a parse takes a shortcut that reads only the scheme and
// the host; it must agree with the full parse on every address, tricky ones
// and random ones built from the characters that steer the parse.
TEST(QvDomainFromUrl, ShortcutAgreesWithTheFullParse)
{
    // Chosen by hand around the points where a shortcut could stray: several @ signs, an @ or
    // colon behind the host, odd ports, escapes that turn into delimiters, and letters such as
    // U+212A, which is not ASCII but has the plain k as its lower case.
    std::vector<CStringW> addresses = {
        u"", u"/", u"//x", u"http://", u"HTTP://", u"http://x", u"Http://WWW.Bank.CO.UK/Path/IS/Kept",
        u"https://user:pw@www.bank.com:8443/", u"https://user@pw@bank.com/", u"http://a/b@c.com/",
        u"http://a?b@c.com/", u"http://bank.com:/x", u"http://bank.com:x/", u"http://bank.com: 80/",
        u"http://bank.com:+80/", u"http://[::1]:8080/", u"http://127.0.0.1/", u"ftp://127.0.0.1/",
        u"127.0.0.1/x", u"http://10.0.0.1:99/", u"bank.com/x?t=12:30", u"bank.com/x?u=http://other.org/",
        u"www.bank.co.uk;p", u"bank.com#x", u"http://b%61nk.com/", u"http://bank.com/%2F..%2F",
        u"http://evil.com%2F@bank.com/", u"b%2Fank.com/x", u"http://\u212Aey.com/",
        u"http://\u0130.com/", u"\u212Aey.com", u"javascr\u0130pt:x", u"ABOUT:config", u"about:",
        u"Exe://tool.exe", u"file:///x", u"FILE://host/x", u"chrome://settings/", u"moz-proxy://x.org/",
        u"ftps://files.example.org/", u"unknown://x.com/", u"mailto:a@b.com", u"{Win32Dlg}", u"{x}",
        u"http://www.co.uk/", u"http://www./", u"http://.com/", u"http://a..b.com/", u"http:///x",
        u"http://@/", u"http://:80/", u"http://bank.com:99999999999999999999/",
    };
    static const char16_t* const pieces[] = {
        u"a",    u"bank", u".",   u"..", u":",   u"//",   u"/",   u"@",     u"%",  u"%2F", u"%41", u"?",
        u"#",    u";",    u"www", u"co", u"uk",  u"com",  u"ny",  u"us",    u"80", u"1",   u"127.0.0.1",
        u"HTTP", u"ftp",  u"file", u"X", u" ",   u"\u212A", u"\u00E9", u"http://", u"Ftp://", u"[::1]",
    };
    // A fixed seed makes the same 4000 addresses on each run, so a failure can be repeated.
    uint32_t state = 2026;
    for (int n = 0; n < 4000; ++n) {
        CStringW a;
        // Zero to eight pieces; zero gives another empty address.
        const int count = int(state % 9);
        for (int i = 0; i < count; ++i) {
            state = state * 1103515245u + 12345u;
            // The lowest bits of such a generator repeat after a few steps, so the index is taken
            // from higher ones.
            a += pieces[(state >> 8) % std::size(pieces)];
        }
        // This step also runs when no piece was added. Without it a state divisible by 9 would
        // give a count of 0, never change again, and make the remaining addresses empty.
        state = state * 1103515245u + 12345u;
        addresses.push_back(a);
    }
    for (const CStringW& a : addresses) {
        SCOPED_TRACE(kvtest::Printable(a));
        // Four flags make sixteen combinations, one bit for each flag. The failing combination is
        // printed as this number.
        for (int flags = 0; flags < 16; ++flags) {
            const bool suffix = flags & 1, scheme = flags & 2, capitalise = flags & 4, keepCase = flags & 8;
            CUrlParts parts;
            // Fatal, so the first disagreement ends the test rather than repeating itself through
            // thousands of addresses.
            ASSERT_EQ(QvDomainFromUrl(a, suffix, scheme, capitalise, keepCase),
                      QvDomainFromUrl(a, parts, suffix, scheme, capitalise, keepCase))
                << flags;
        }
    }
}

TEST(CDomainName, ZoneTablesHaveTheirEntries)
{
    struct Case
    {
        const char16_t* top;
        int count;
    };
    // Pins the order and size of the tables, so an entry lost or added by an edit is noticed even
    // if no address in the other tests uses it. A deliberate change to a table needs its count
    // changed here.
    const Case cases[] = {{u"com", 16}, {u"net", 4}, {u"org", 1}, {u"int", 1},  {u"uk", 3},   {u"ca", 15}, {u"fr", 5},
                          {u"se", 4},   {u"jp", 4},  {u"tw", 4},  {u"kr", 23}, {u"ru", 130}, {u"in", 5}};
    // The loop runs over the tables but indexes the expected cases as well, so the numbers must
    // agree before it starts.
    ASSERT_EQ(g_nQvZoneTables, int(std::size(cases)));
    for (int i = 0; i < g_nQvZoneTables; ++i) {
        SCOPED_TRACE(kvtest::Printable(CStringW(cases[i].top)));
        EXPECT_EQ(CStringW(g_aQvZoneTables[i].top), cases[i].top);
        EXPECT_EQ(g_aQvZoneTables[i].count, cases[i].count);
        // One set for each table: a repeated entry would keep the count right while another entry
        // had been lost.
        std::set<std::u16string> seen;
        for (int e = 0; e < g_aQvZoneTables[i].count; ++e) {
            const CStringW entry = g_aQvZoneTables[i].entries[e];
            EXPECT_TRUE(seen.insert(g_aQvZoneTables[i].entries[e]).second) << kvtest::Printable(entry);
            EXPECT_TRUE(g_DomainName.IsPublicSuffix(entry + u"." + g_aQvZoneTables[i].top));
        }
    }
    // The country-zone rule without tables, and what is no suffix.
    for (const char16_t* suffix : {u"com", u"co.uk", u"com.au", u"gov.br", u"ny.us"})
        EXPECT_TRUE(g_DomainName.IsPublicSuffix(suffix)) << kvtest::Printable(CStringW(suffix));
    // One label in front of a suffix is already a host, whether the suffix comes from a table
    // (ltd.uk), from the country-zone rule (co.uk) or is a plain top domain. Empty text and a
    // suffix with a leading dot are not suffixes either.
    for (const char16_t* host : {u"bank.co.uk", u"example.com", u"shop.ltd.uk", u"example.de", u"", u".com"})
        EXPECT_FALSE(g_DomainName.IsPublicSuffix(host)) << kvtest::Printable(CStringW(host));
}

TEST(CDomainName, FirstUseFromManyThreads)
{
    // A new object is needed because earlier tests may already have used g_DomainName, and then
    // its first use would be over.
    CDomainName fresh;
    // Sized before the threads start. Each thread writes its own element and the vector does not
    // grow, so the results need no lock; they are read only after the joins.
    std::vector<CStringW> results(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&fresh, &results, t] {
            CUrlParts parts;
            results[t] = fresh.DomainFromUrl(u"http://a.b.portal.spb.ru/", parts, true, false, false, false);
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (const CStringW& r : results)
        EXPECT_EQ(r, u"portal.spb.ru");
}

// Compares with the public suffix list that Debian ships, for hosts under
// every table entry that the list also has, plus the country-zone rule and
// the "www" cases. Entries the list lacks are the known differences.
TEST(CDomainName, AgreesWithThePublicSuffixList)
{
    KV_REQUIRE_PEER(python, "python3");
    const char* const listPath = "/usr/share/publicsuffix/public_suffix_list.dat";
    if (access(listPath, R_OK) != 0)
        GTEST_SKIP() << "the public suffix list is not installed (package publicsuffix)";

    // Entries of our tables that the list does not have (or no longer has).
    const std::set<std::string> knownAbsent = {
        "au.com", "gb.com", "se.com", "presse.fr", "ernet.in",
        // Geographic names of the "ru" zone that the list dropped or never had.
        "altai.ru", "amur.ru", "amursk.ru", "arkhangelsk.ru", "astrakhan.ru", "baikal.ru", "belgorod.ru",
        "bryansk.ru", "buryatia.ru", "chel.ru", "chelyabinsk.ru", "chita.ru", "chukotka.ru", "chuvashia.ru",
        "cmw.ru", "dudinka.ru", "e-burg.ru", "fareast.ru", "irkutsk.ru", "ivanovo.ru", "izhevsk.ru", "jamal.ru",
        "jar.ru", "joshkar-ola.ru", "k-uralsk.ru", "kaluga.ru", "kamchatka.ru", "karelia.ru", "kazan.ru",
        "kchr.ru", "kemerovo.ru", "khabarovsk.ru", "khakassia.ru", "khv.ru", "kirov.ru", "kms.ru", "koenig.ru",
        "komi.ru", "kostroma.ru", "krasnoyarsk.ru", "kuban.ru", "kurgan.ru", "kursk.ru", "kuzbass.ru",
        "lipetsk.ru", "magadan.ru", "magnitka.ru", "mari.ru", "mari-el.ru", "mosreg.ru", "murmansk.ru",
        "nakhodka.ru", "narod.ru", "nkz.ru", "nnov.ru", "norilsk.ru", "novosibirsk.ru", "nsk.ru", "omsk.ru",
        "orenburg.ru", "oryol.ru", "oskol.ru", "palana.ru", "penza.ru", "perm.ru", "pskov.ru", "ptz.ru",
        "rnd.ru", "rubtsovsk.ru", "ryazan.ru", "sakhalin.ru", "samara.ru", "saratov.ru", "simbirsk.ru",
        "smolensk.ru", "snz.ru", "stavropol.ru", "stv.ru", "surgut.ru", "syzran.ru", "tambov.ru",
        "tatarstan.ru", "tom.ru", "tomsk.ru", "tsaritsyn.ru", "tsk.ru", "tula.ru", "tuva.ru", "tver.ru",
        "tyumen.ru", "udm.ru", "udmurtia.ru", "ulan-ude.ru", "vdonsk.ru", "vladivostok.ru", "volgograd.ru",
        "vologda.ru", "voronezh.ru", "vrn.ru", "vyatka.ru", "yakutia.ru", "yamal.ru", "yaroslavl.ru",
        "yekaterinburg.ru", "yuzhno-sakhalinsk.ru", "zgrad.ru"};

    // The order matters throughout this test: the table entries come first, then the country-zone
    // suffixes, and the answers are later found by the same index.
    std::vector<std::string> suffixes;
    for (int t = 0; t < g_nQvZoneTables; ++t) {
        for (int e = 0; e < g_aQvZoneTables[t].count; ++e)
            suffixes.push_back(Utf8(CStringW(g_aQvZoneTables[t].entries[e]) + u"." + g_aQvZoneTables[t].top));
    }
    for (const char* s : {"co.uk", "com.au", "gov.br", "ac.jp", "or.kr", "com.ru", "org.in", "ny.us"})
        suffixes.push_back(s);

    // Hosts: two under each suffix, and the "www" cases of the safe form.
    std::vector<std::string> hosts;
    // Exactly two hosts for each suffix, in the same order, so host i belongs to suffix i / 2.
    // Anything added between them would break that mapping; the extra hosts therefore go behind
    // the loop.
    for (const std::string& s : suffixes) {
        hosts.push_back("name." + s);
        hosts.push_back("www.shop.name." + s);
    }
    for (const char* h : {"www.bank.com", "wwwbank.com", "www.co.uk", "wwwbank.co.uk", "cgishop.co.uk", "www.com",
                          "www.ny.us"})
        hosts.push_back(h);

    // For each suffix: whether the list has it as a rule; for each host: its
    // registrable domain by the list's algorithm ("-" for none).
    const std::string script = R"PY(
import sys
rules, wild, exc = set(), set(), set()
for line in open(sys.argv[1] if len(sys.argv) > 1 else '/usr/share/publicsuffix/public_suffix_list.dat', encoding='utf-8'):
    line = line.strip()
    if not line or line.startswith('//'):
        continue
    r = line.split()[0]
    if r.startswith('!'): exc.add(r[1:])
    elif r.startswith('*.'): wild.add(r[2:])
    else: rules.add(r)
def suffix(labels):
    for i in range(len(labels)):
        cand = '.'.join(labels[i:])
        if cand in exc: return labels[i + 1:]
        if cand in rules or '.'.join(labels[i + 1:]) in wild: return labels[i:]
    return labels[-1:]
section = None
for line in sys.stdin.read().split('\n'):
    if line in ('SUFFIXES', 'HOSTS'):
        section = line
        continue
    if not line:
        continue
    if section == 'SUFFIXES':
        print('1' if line in rules else '0')
    else:
        labels = line.split('.')
        s = suffix(labels)
        print('-' if len(s) >= len(labels) else '.'.join(labels[-len(s) - 1:]))
)PY";
    // The script reads two sections and prints one line for each entry. For a suffix it prints 1
    // or 0; for a host it tries the longest ending first, applies exceptions and wildcards, falls
    // back to the last label, and prints the suffix with one more label.
    std::string input = "SUFFIXES\n";
    for (const std::string& s : suffixes)
        input += s + "\n";
    input += "HOSTS\n";
    for (const std::string& h : hosts)
        input += h + "\n";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, input, output), 0);
    const std::vector<std::string> answers = Lines(output);
    // The answers are matched by position alone, so a single line too many or too few would shift
    // the rest.
    ASSERT_EQ(answers.size(), suffixes.size() + hosts.size());

    std::set<std::string> absent;
    for (size_t i = 0; i < suffixes.size(); ++i) {
        if (answers[i] == "0")
            absent.insert(suffixes[i]);
    }
    // Only an entry that is newly absent fails. A name in knownAbsent that the list does contain
    // is harmless: it is then compared like the others.
    for (const std::string& s : absent)
        EXPECT_TRUE(knownAbsent.count(s)) << s << " is not in the public suffix list";
    for (size_t i = 0; i < hosts.size(); ++i) {
        const std::string& host = hosts[i];
        // The extra hosts lie beyond twice the number of suffixes and get an empty suffix, so they
        // are compared in any case.
        const std::string suffix = i / 2 < suffixes.size() ? suffixes[i / 2] : std::string();
        // Without the suffix in its list the script must answer differently. For name.kazan.ru it
        // sees only ru as suffix and says kazan.ru, while the table makes kazan.ru the suffix and
        // the whole host the domain.
        if (!suffix.empty() && absent.count(suffix))
            continue;
        SCOPED_TRACE(host);
        // The host answers begin behind those for the suffixes, hence the offset.
        EXPECT_EQ(Utf8(QvDomainFromUrl(Wide("http://" + host + "/"), true, false, false, false)),
                  answers[suffixes.size() + i]);
    }
}

TEST(QvDomainFromUrl, CookieSourceGivesOnlyPlainHostNames)
{
    struct Case
    {
        const char* address;
        const char* domain;
    };
    // Where the general function returns a text in parentheses or a program name, this one returns
    // nothing, so that no such marker passes for a host. Bracketed IPv6 addresses and hosts with
    // empty labels also give nothing. IPv4 addresses and encoded labels pass unchanged.
    const Case cases[] = {
        {"http://www.shop.example.co.uk", "example.co.uk"},
        {"http://10.0.0.7", "10.0.0.7"},
        {"http://xn--bcher-kva.de", "xn--bcher-kva.de"},
        {"http://", ""},
        {"http://[::1]", ""},
        {"exe://tool.exe", ""},
        {"mailto:x", ""},
        {"file:///etc/passwd", ""},
        {"http://.", ""},
        {"http://..", ""},
        {"http://a..com", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(QvDomainFromUrlForCookies(c.address, true), c.domain);
    }
    // The registration changes a global pointer, so the earlier value is kept and set again at the
    // end. The check between them is not fatal, so the restoring call is reached even when it
    // fails.
    const ZotDomainFromUrlFn before = g_pfnZotDomainFromUrl;
    QvRegisterDomainSource();
    EXPECT_EQ(g_pfnZotDomainFromUrl, &QvDomainFromUrlForCookies);
    ZotSetDomainFromUrlSource(before);
}

// ---- Punycode ----------------------------------------------------------------------------

TEST(QvPunycode, FindsPrefixes)
{
    struct Case
    {
        const char16_t* text;
        int start;
        int position;
    };
    // The position is that of the two letters in front of the double hyphen, in either case. Not
    // only xn is found: in "abc--d" the letters bc match at 1, while "an" and "zn" do not. The
    // search begins at the given start, so in "xn--a.xn--b" a start of 1 passes over the first
    // prefix and finds the one at 6.
    const Case cases[] = {
        {u"xn--abc", 0, 0},       {u"XN--abc", 0, 0},      {u"www.xn--abc", 0, 4}, {u"an--abc", 0, -1},
        {u"zn--abc", 0, -1},      {u"x--abc", 0, -1},      {u"abc--d", 0, 1},      {u"xn--a.xn--b", 1, 6},
        {u"xn--a.xn--b", 0, 0},   {u"", 0, -1},            {u"xn-", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.text)));
        EXPECT_EQ(QvFindACEPrefix(c.text, c.start), c.position);
    }
}

// The samples of the Punycode standard, decoded beside python3's codec. The
// sample made of ASCII punctuation is left out: its characters end a label.
TEST(QvPunycode, DecodesTheStandardSamplesLikePython)
{
    KV_REQUIRE_PEER(python, "python3");
    const std::vector<std::string> samples = {
        "egbpdaj6bu4bxfgehfvwxn",
        "ihqwcrb4cv8a8dqg056pqjye",
        "ihqwctvzc91f659drss3x8bo0yb",
        "Proprostnemluvesky-uyb24dma41a",
        "4dbcagdahymbxekheh6e0a7fei0b",
        "i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd",
        "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa",
        "989aomsvi5e83db1d2a355cv1e0vak1dwrv93d5xbh15a0dt30a5jpsd879ccm6fea98c",
        "b1abfaaepdrnnbgefbaDotcwatmq2g4l",
        "PorqunopuedensimplementehablarenEspaol-fmd56a",
        "TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g",
        "3B-ww4c5e180e575a65lsy2b",
        "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n",
        "Hello-Another-Way--fc4qua05auwb3674vfr0b",
        "2-u9tlzr9756bt3uc0v",
        "MajiKoi5-783gue6qz075azm5e",
        "de-jg4avhby1noc0d",
        "d9juau41awczczp",
        "ls8h",  // beyond the 16-bit range: a surrogate pair
    };
    std::string input;
    for (const std::string& s : samples)
        input += s + "\n";
    std::string output;
    // The script writes UTF-8 bytes to the raw buffer, so the output does not depend on the
    // encoding that python would pick for its text output.
    ASSERT_EQ(kvtest::RunPython("import sys, codecs\n"
                                "for line in sys.stdin.read().split():\n"
                                "    sys.stdout.buffer.write(codecs.decode(line.encode(), 'punycode').encode() + b'\\n')\n",
                                input, output),
              0);
    const std::vector<std::string> expected = Lines(output);
    // Samples and expected lines are paired by index below, so their numbers have to agree.
    ASSERT_EQ(expected.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i]);
        CStringW label = Wide("xn--" + samples[i]);
        // The label is decoded in place and its prefix is removed.
        ASSERT_TRUE(QvDecodePunycodeString(label));
        EXPECT_EQ(label, Wide(expected[i]));
        // What follows the label is kept as it is.
        CStringW withTail = Wide("Xn--" + samples[i] + ".example:8080/path");
        // The prefix is recognised in mixed case too, and the dot ends the label, so only the part
        // before it is decoded.
        ASSERT_TRUE(QvDecodePunycodeString(withTail));
        EXPECT_EQ(withTail, Wide(expected[i] + ".example:8080/path"));
    }
}

TEST(QvPunycode, RefusesBadLabels)
{
    // In these codes the letters stand for 0 to 25 and the digits for 26 to 35. A 9 is therefore
    // the largest digit and means that more digits follow, which is why "xn--9" ends too early and
    // "xn--99." meets a dot inside a number.
    const char16_t* const bad[] = {
        u"xn-",                    // too short
        u"x1--abc",                // no two-letter prefix
        u"xn-abc",                 //
        u"xn--9",                  // the code point's digits run out
        u"xn--99.",                // a non-digit inside a code point
        u"xn--zzzzzzzzzzzzzzzzzz", // overflow
        u"xn--ib9b",               // a lone surrogate (python would give one)
    };
    for (const char16_t* text : bad) {
        SCOPED_TRACE(kvtest::Printable(CStringW(text)));
        CStringW label = text;
        EXPECT_FALSE(QvDecodePunycodeString(label));
        // A refused label stays exactly as it was, so a caller can go on showing the encoded form.
        EXPECT_EQ(label, text);
    }
    // The last code point there is still carried.
    CStringW last = u"xn--dn32g";
    ASSERT_TRUE(QvDecodePunycodeString(last));
    // In 16-bit text this code point takes two units, a surrogate pair.
    EXPECT_EQ(last, CStringW(u"\U0010FFFF"));
    // No digits after the delimiter: the basic code points alone.
    CStringW basic = u"xn--abc-";
    // The last hyphen separates the plain characters from the encoded ones. With nothing behind it
    // there is nothing to insert, and the hyphen itself is dropped.
    ASSERT_TRUE(QvDecodePunycodeString(basic));
    EXPECT_EQ(basic, u"abc");
    // A label longer than any host name is refused rather than decoded.
    CStringW longLabel = u"xn--" + CStringW(u'a', 300) + u"-" + CStringW(u'a', 600);
    const CStringW before = longLabel;
    // The text has 4 + 300 + 1 + 600 = 905 characters. The refusal must leave it whole, not
    // shortened.
    EXPECT_FALSE(QvDecodePunycodeString(longLabel));
    EXPECT_EQ(longLabel, before);
}

TEST(QvPunycode, DecodesHostLabelsOfAddressesLikePythonIdna)
{
    KV_REQUIRE_PEER(python, "python3");
    // Encoded labels in different places: alone before the top domain, behind a plain label, as
    // the top domain itself, twice in one host, and in front of several plain labels.
    const std::vector<std::string> hosts = {"xn--bcher-kva.de", "www.xn--mnchen-3ya.de", "xn--80ak6aa92e.com",
                                            "shop.xn--fiqs8s", "xn--d1acpjx3f.xn--p1ai",
                                            "xn--bcher-kva.example.co.uk"};
    std::string input;
    for (const std::string& h : hosts)
        input += h + "\n";
    std::string output;
    ASSERT_EQ(kvtest::RunPython("import sys\n"
                                "for line in sys.stdin.read().split():\n"
                                "    sys.stdout.buffer.write(line.encode().decode('idna').encode() + b'\\n')\n",
                                input, output),
              0);
    const std::vector<std::string> expected = Lines(output);
    ASSERT_EQ(expected.size(), hosts.size());
    for (size_t i = 0; i < hosts.size(); ++i) {
        SCOPED_TRACE(hosts[i]);
        // Prefixes in the path and query stay as written.
        CStringW address = Wide("https://" + hosts[i] + ":8443/xn--bcher-kva/?q=xn--abc");
        // Decodes the labels of the host only. There is no result value, so a refusal can be seen
        // only in the unchanged address.
        QvDecodePunycodeUrl(address);
        EXPECT_EQ(address, Wide("https://" + expected[i] + ":8443/xn--bcher-kva/?q=xn--abc"));
    }

    struct Case
    {
        const char16_t* address;
        const char16_t* result;
    };
    // One label that cannot be decoded leaves the whole address as it was, even though the label
    // before it is good. Program, file and mail addresses are not touched, and two letters with a
    // double hyphen in the middle of a label change nothing. In the last row the plain letters
    // keep their capitals, while the inserted one is the small u umlaut that the digits encode.
    const Case cases[] = {
        {u"http://example.com/xn--bcher-kva", u"http://example.com/xn--bcher-kva"},
        {u"http://my-bc--site.com/", u"http://my-bc--site.com/"},
        {u"http://xn--bcher-kva.xn--zzzzzzzzzzzzzzzzzz.com/", u"http://xn--bcher-kva.xn--zzzzzzzzzzzzzzzzzz.com/"},
        {u"exe://C:/bc--x/tool.exe", u"exe://C:/bc--x/tool.exe"},
        {u"file:///tmp/xn--bcher-kva", u"file:///tmp/xn--bcher-kva"},
        {u"mailto:a@xn--bcher-kva.de", u"mailto:a@xn--bcher-kva.de"},
        {u"HTTP://XN--BCHER-KVA.DE/", u"HTTP://B\u00FCCHER.DE/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.address)));
        CStringW address = c.address;
        QvDecodePunycodeUrl(address);
        EXPECT_EQ(address, c.result);
    }
}
