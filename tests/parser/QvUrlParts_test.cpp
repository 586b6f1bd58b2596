#include <gtest/gtest.h>

#include "QvUrlParts.h"
#include "support/ZotPrint.h"

TEST(CUrlParts, SplitsAddresses)
{
    struct Case
    {
        const char16_t* address;
        bool ok;
        int kind, family;
        const char16_t* scheme;
        const char16_t* user;
        const char16_t* password;
        const char16_t* host;
        int port;
        const char16_t* path;
        const char16_t* params;
        const char16_t* query;
        const char16_t* fragment;
    };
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
        parts.m_sHost = u"left over";
        EXPECT_EQ(parts.Parse(c.address), c.ok);
        EXPECT_EQ(parts.m_bParsed != 0, c.ok);
        if (!c.ok && c.kind == 0)
            continue;
        EXPECT_EQ(parts.m_nSchemeKind, c.kind);
        EXPECT_EQ(parts.m_nSchemeFamily, c.family);
        EXPECT_EQ(parts.m_sScheme, c.scheme);
        EXPECT_EQ(parts.m_sUser, c.user);
        EXPECT_EQ(parts.m_sPassword, c.password);
        EXPECT_EQ(parts.m_sHost, c.host);
        EXPECT_EQ(parts.m_nPort, c.port);
        if (!c.ok)
            continue;
        EXPECT_EQ(parts.m_sPath, c.path);
        EXPECT_EQ(parts.m_sParameters, c.params);
        EXPECT_EQ(parts.m_sQuery, c.query);
        EXPECT_EQ(parts.m_sFragment, c.fragment);
        EXPECT_EQ(parts.m_bUnescaped, 1);
    }
}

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
        signed char ip = 9;
        ASSERT_TRUE(QvParseUrl(c.address, parts, ip));
        EXPECT_EQ(parts.m_sHost, c.host);
        EXPECT_EQ(parts.m_nPort, c.port);
        EXPECT_EQ(ip != 0, c.ip);
    }
}

TEST(CUrlParts, RelativeAddressesAndEquality)
{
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
    EXPECT_EQ(extra, u";p?q#f");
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
    const Case cases[] = {
        {u"plain", u"plain"},   {u"a%41b", u"aAb"},    {u"%4", u"\u0004"},    {u"%4g", u"\u0004g"},
        {u"%%41", u"%A"},       {u"%zz", u"zz"},       {u"abc%", u"abc"},     {u"%e9", u"\u00e9"},
        {u"%C3%A9", u"\u00c3\u00a9"},  // escapes are units, not UTF-8 bytes
        {u"%%", u"%"},          {u"%41%", u"A"},       {u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.in)));
        EXPECT_EQ(QvUrlUnEncode(c.in), c.out);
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
        CStringW name = u"x", path = u"x", window = u"x", args = u"x";
        EXPECT_EQ(QvParseWin32Url(c.address, &name, &path, &window, &args), c.ok);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(window, c.window);
        EXPECT_EQ(args, c.args);
        CStringW only;
        EXPECT_EQ(QvGetWin32UrlDomain(c.address, only), c.ok);
        EXPECT_EQ(only, c.name);
    }
    EXPECT_TRUE(QvParseWin32Url(u"exe://a.exe/b", nullptr, nullptr, nullptr, nullptr));
}

TEST(QvUrlTextHelpers, SplitAndFetch)
{
    CStringW left, right;
    EXPECT_TRUE(StrSplitByChar(u"a=b=c", left, right, u'='));
    EXPECT_EQ(left, u"a");
    EXPECT_EQ(right, u"b=c");
    EXPECT_FALSE(StrSplitByChar(u"abc", left, right, u'='));
    EXPECT_EQ(left, u"abc");
    EXPECT_EQ(right, u"");
    EXPECT_TRUE(StrLeftEq(u"http://x", u"http"));
    EXPECT_TRUE(StrLeftEq(u"x", u""));
    EXPECT_FALSE(StrLeftEq(u"HTTP://x", u"http"));
    EXPECT_FALSE(StrLeftEq(u"ht", u"http"));

    struct Case
    {
        const char16_t* text;
        char16_t required;
        int start;
        bool ok;
        const char16_t* piece;
        char16_t found;
        int end;
    };
    const Case cases[] = {
        {u"ab/cd?e", 0, 0, true, u"ab", u'/', 3},   {u"ab/cd?e", 0, 3, true, u"cd", u'?', 6},
        {u"ab/cd?e", 0, 6, true, u"e", 0, 7},       {u"ab/cd?e", u'?', 0, false, u"-", u'-', 0},
        {u"ab/cd?e", u'?', 3, true, u"cd", u'?', 6}, {u"abc", u'/', 0, false, u"-", u'-', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << kvtest::Printable(CStringW(c.text)) << " at " << c.start);
        int pos = c.start;
        CStringW piece = u"-";
        char16_t found = u'-';
        EXPECT_EQ(_FetchSubString(c.text, u"/?", c.required, pos, piece, found), c.ok);
        EXPECT_EQ(piece, c.piece);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(pos, c.end);
    }
}
