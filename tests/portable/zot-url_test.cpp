#include "zot-url.h"

#include "support/HexText.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kvtest::Lines;

std::string Str(const CStringA& s)
{
    return std::string(s.GetString(), size_t(s.GetLength()));
}

CStringA A(const std::string& s)
{
    return CStringA(s.data(), int(s.size()));
}

std::string U8(const char16_t* s)
{
    return Str(QvUnicodeToUtf8(CStringW(s)));
}

CStringW W(const std::string& utf8)
{
    return QvUtf8ToUnicode(A(utf8));
}

std::string ToHex(const std::string& s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The fields of a parsed address in one line, for tables.
std::string Fields(const CUrl& url)
{
    return std::to_string(url.GetScheme()) + "|" + U8(url.GetSchemeName()) + "|" + U8(url.GetUserName()) + "|" +
           U8(url.GetPassword()) + "|" + U8(url.GetHostName()) + "|" + std::to_string(url.GetPortNumber()) + "|" +
           U8(url.GetUrlPath()) + "|" + U8(url.GetExtraInfo());
}

const std::string kEmptyFields = "-1|||||0||";

TEST(ZotUrl, ParsesAddressesIntoFields)
{
    struct Case {
        const char* url;
        const char* fields; // scheme|name|user|password|host|port|path|extra, or "" for a failure
    };
    const Case cases[] = {
        {"http://jo:s3cret@example.test:8080/a/b?x=1#f", "2|http|jo|s3cret|example.test|8080|/a/b|?x=1#f"},
        {"HTTPS://Host/", "3|HTTPS|||Host|443|/|"},
        {"http://host:/x", "2|http|||host|0|/x|"},            // an explicit empty port is 0
        {"https://host:0/", "3|https|||host|0|/|"},            // an explicit 0 stays
        {"file:///Users/a?b", "4|file||||0|/Users/a?b|"},     // no host; "?" belongs to the path
        {"file://server/share/x#y", "4|file|||server|0|/share/x#y|"},
        {"file:C:/x", "4|file||||0|C:/x|"},
        {"mailto:name@example", "6|mailto|name||example|0||"},
        {"mailto:a@b:25", "6|mailto|a||b|0||"},               // mailto never has a port
        {"http:/p", "2|http||||80|/p|"},
        {"http://", "2|http||||80||"},
        {"webdav://h/p", "-1|webdav|||h|0|/p|"},
        {"ftp://h", "0|ftp|||h|21||"},
        {"socks://proxy", "7|socks|||proxy|1080||"},
        {"gopher://g/", "1|gopher|||g|70|/|"},
        {"news:comp.lang", "5|news|||comp.lang|0||"},
        {"http://host?q=1", "2|http|||host|80||?q=1"},
        {"http://u:p:q@h/", "2|http|u|p:q|h|80|/|"},            // a password may hold ":"
        {"http://u@h:81", "2|http|u||h|81||"},
        {"http://h/a%20b?c%3D", "2|http|||h|80|/a%20b|?c%3D"}, // nothing is unescaped
        {"http://h/p#f?g", "2|http|||h|80|/p|#f?g"},
        {"http://h:65535/", "2|http|||h|65535|/|"},
        // Failures: every field is reset.
        {"host/path", ""},
        {"http://host:-1/", ""},
        {"http://host:65536/", ""},                            // no port above 65535
        {"http://host:99999999999/", ""},
        {"mailto://x", ""},
        {"http://a@b@c/", ""},                                  // a second user part
        {"http://a:b@c:d@e/", ""},
        {"http://:pw@h/", ""},                                  // a password needs a user
        {"", ""},
        {"?x:y", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        CUrl url;
        const bool ok = url.CrackUrl(W(c.url));
        EXPECT_EQ(ok, *c.fields != 0);
        EXPECT_EQ(Fields(url), *c.fields ? std::string(c.fields) : kEmptyFields);
    }
}

// Where a literal reading would lose or misplace part of the address.
TEST(ZotUrl, QueryAfterPortAndFragmentBeforePathStayInExtraInfo)
{
    struct Case {
        const char* url;
        const char* fields;
    };
    const Case cases[] = {
        {"http://host:8080?x=1", "2|http|||host|8080||?x=1"},
        {"http://host:8080#f", "2|http|||host|8080||#f"},
        {"http://host#frag", "2|http|||host|80||#frag"},
        {"http://h#", "2|http|||h|80||#"},
        // The host is what any browser shows, not the text after "#...@".
        {"http://evil.test#@good.test/", "2|http|||evil.test|80||#@good.test/"},
        {"http://evil.test?@good.test/", "2|http|||evil.test|80||?@good.test/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        CUrl url;
        EXPECT_TRUE(url.CrackUrl(W(c.url)));
        EXPECT_EQ(Fields(url), c.fields);
    }
}

TEST(ZotUrl, PartsAreBoundedAndAFailureResetsEverything)
{
    const std::string host256(256, 'h'), name128(128, 'u'), path2048 = "/" + std::string(2047, 'p');
    struct Case {
        std::string url;
        bool ok;
    };
    const Case cases[] = {
        {"http://" + host256 + "/", true},
        {"http://" + host256 + "h/", false},
        {"http://" + name128 + ":pw@h/", true},
        {"http://" + name128 + "u:pw@h/", false},
        {"http://u:" + name128 + "@h/", true},
        {"http://u:" + name128 + "p@h/", false},
        {"http://h" + path2048, true},
        {"http://h" + path2048 + "p", false},
        {"http://h/?" + std::string(2047, 'q'), true},
        {"http://h/?" + std::string(2048, 'q'), false},
        {std::string(32, 's') + "://h/", true},
        {std::string(33, 's') + "://h/", false},
        {"http://h/" + std::string(100000, 'p'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.size());
        CUrl url;
        // A parse that fails must not leave the previous address behind.
        ASSERT_TRUE(url.CrackUrl(u"https://old:pw@old.test:1/old?old"));
        EXPECT_EQ(url.Parse(W(c.url)), c.ok);
        if (!c.ok) {
            EXPECT_EQ(Fields(url), kEmptyFields);
        }
    }
}

TEST(ZotUrl, SettersKeepTheirFieldOnFailure)
{
    CUrl url;
    EXPECT_EQ(Fields(url), "2|http||||80||");

    EXPECT_FALSE(url.SetPassword(u"pw")); // no user yet
    EXPECT_TRUE(url.SetPassword(u""));
    EXPECT_TRUE(url.SetUserName(u"jo"));
    EXPECT_TRUE(url.SetPassword(u"pw"));
    EXPECT_TRUE(url.SetHostName(u"h.test"));
    EXPECT_FALSE(url.SetHostName(CStringW(u'x', 257)));
    EXPECT_FALSE(url.SetUrlPath(CStringW(u'p', 2049)));
    EXPECT_TRUE(url.SetUrlPath(u"/a"));
    EXPECT_TRUE(url.SetExtraInfo(u"?b"));
    EXPECT_EQ(Fields(url), "2|http|jo|pw|h.test|80|/a|?b");
    EXPECT_EQ(url.GetUrlPathFull(), u"/a?b");
    EXPECT_EQ(url.GetExtraInfoLength(), 2);

    EXPECT_TRUE(url.SetSchemeName(u"HTTPS"));
    EXPECT_EQ(url.GetScheme(), 3);
    EXPECT_EQ(url.GetPortNumber(), 443);
    EXPECT_TRUE(url.SetSchemeName(u"dav"));
    EXPECT_EQ(url.GetScheme(), -1);
    EXPECT_EQ(url.GetPortNumber(), 0);
    EXPECT_FALSE(url.SetSchemeName(CStringW(u's', 33)));
    EXPECT_EQ(U8(url.GetSchemeName()), "dav");
    EXPECT_FALSE(url.SetScheme(8));
    EXPECT_FALSE(url.SetScheme(-1));
    EXPECT_TRUE(url.SetScheme(7));
    EXPECT_EQ(Fields(url), "7|socks|jo|pw|h.test|1080|/a|?b");

    const ZotUrlSchemeInfo* schemes = CUrl::GetSchemes();
    const int ports[8] = {21, 70, 80, 443, 0, 0, 0, 1080};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(schemes[i].m_nDefaultPort, ports[i]);
        EXPECT_EQ(AtlGetDefaultUrlPort(i), ports[i]);
    }
    EXPECT_EQ(AtlGetDefaultUrlPort(-1), 0);
    EXPECT_EQ(AtlGetDefaultUrlPort(8), 0);
}

// ---- escaping -------------------------------------------------------------

TEST(ZotUrlEscape, UnsafeSetAndHexDigits)
{
    const std::string unsafe = " \"#$%&+,;<=>?@[\\]^`{|}";
    for (int c = 0; c < 0x100; ++c) {
        SCOPED_TRACE(c);
        const bool expected = c < 0x20 || c > 0x7E || unsafe.find(char(c)) != std::string::npos;
        EXPECT_EQ(AtlIsUnsafeUrlChar(char16_t(c)), expected);
    }
    EXPECT_TRUE(AtlIsUnsafeUrlChar(u'\u00E9'));
    struct Case {
        char16_t c;
        int value;
    };
    const Case cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'G', -1}, {' ', -1}, {u'\uFF10', -1}};
    for (const auto& c : cases)
        EXPECT_EQ(AtlHexValue(c.c), c.value) << int(c.c);
}

TEST(ZotUrlEscape, EscapesPathsAndFormValues)
{
    const std::string text = "a b%/~\xC3\xA9";
    EXPECT_EQ(Str(XwEscapeURI(A(text))), "a%20b%25/~%C3%A9");
    EXPECT_EQ(Str(XwEncodeFormValue(A(text))), "a+b%25/~%C3%A9");
    EXPECT_EQ(Str(XwEscapeURI(A(""))), "");
    EXPECT_EQ(Str(XwEncodeFormValue(A(""))), "");
    EXPECT_EQ(Str(XwEscapeURI(A(std::string("a\0b", 3)))), "a%00b"); // a zero byte does not end the text
    EXPECT_EQ(Str(XwEncodeFormValue(A("1+1=2 & more"))), "1%2B1%3D2+%26+more");

    EXPECT_EQ(Str(ZotEncodeAndEscapePath(u"/Docs/r\u00E9sum\u00E9 1.txt")), "/Docs/r%C3%A9sum%C3%A9%201.txt");
    EXPECT_EQ(Str(XwEncodeAndEscapePath(true, u"\u20AC")), "%E2%82%AC");
    EXPECT_EQ(Str(XwEncodeAndEscapePath(false, u"\u00E9\u20AC")), "%E9%3F"); // above 0xFF: "?"
}

TEST(ZotUrlEscape, FlagsOfTheEscapingRoutine)
{
    struct Case {
        const char* in;
        uint32_t flags;
        const char* out;
    };
    const Case cases[] = {
        {"a b%c", 0, "a%20b%c"},                         // "%" copied without 0x40
        {"a b%c", kUrlEncodePercent, "a%20b%25c"},
        {"a b\"c", kUrlNoEncode, "a b\"c"},
        {"a b\"c", kUrlEncodeSpacesOnly, "a%20b\"c"},
        {"a b?c d#e", kUrlBrowserMode, "a%20b?c d#e"},
        {"a b", kUrlSpaceAsPlus, "a+b"},
        {"%41%20%zz", kUrlDecode, "A%20%zz"},             // decoded, then escaped again
        {"%41%00", kUrlDecode | kUrlEncodePercent, "A%2500"}, // a zero byte is never decoded
        {"ab%4", kUrlDecode, "ab"},                       // stops inside a cut sequence
        {"HTTP://H/a/./b/../c", kUrlCanonicalize, "http://H/a/c"},
        {"http://h/../x", kUrlCanonicalize, "http://h/x"},  // never into the host
        {"http://h/a/..", kUrlCanonicalize, "http://h/"},
        {"http://h\\a\\b", kUrlCanonicalize, "http://h/a/b"},
        {"a\\b:c", kUrlCanonicalize | kUrlCombine, "a/b:c"},
        {"x/./y", kUrlCanonicalize | kUrlNoMeta, "x/./y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        CStringA out;
        EXPECT_TRUE(XwEscapeUrl(A(c.in), out, c.flags));
        EXPECT_EQ(Str(out), c.out);
    }
}

TEST(ZotUrlEscape, ReportsAnOutputThatDoesNotFit)
{
    // "ab c" escapes to the 6 bytes "ab%20c", 7 with the terminator.
    struct Case {
        int max;
        bool ok;
    };
    const Case cases[] = {{7, true}, {6, false}, {5, false}, {3, false}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max);
        std::vector<char> out(size_t(c.max) + 8, '#');
        int written = -1;
        EXPECT_EQ(AtlEscapeUrl("ab c", -1, out.data(), written, c.max, 0), c.ok);
        EXPECT_EQ(written, 6); // the length needed, either way
        for (size_t i = size_t(c.max); i < out.size(); ++i)
            ASSERT_EQ(out[i], '#') << "wrote past the maximum at " << i;
        if (c.ok) {
            EXPECT_STREQ(out.data(), "ab%20c");
        }
    }
}

TEST(ZotUrlEscape, UnescapesLeniently)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"a%41", "aA"},
        {"%%41", "%A"},
        {"%zz", "zz"},
        {"abc%", "abc"},
        {"%4g", "\x04g"},
        {"a%2", "a\x02"},
        {"%%", "%"},
        {"%%%", "%%"},
        {"%e9t%C3%A9", "\xE9t\xC3\xA9"},
        {"plain", "plain"},
        {"", ""},
        // A zero byte would cut the text wherever it is used as a C string.
        {"a%00b", "a%00b"},
        {"a%0", "a%0"},
        {"%0g", "%0g"},
        {std::string("a\0%41", 5), std::string("a\0A", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Str(QvUrlUnEscape8(A(c.in))), c.out);
    }
}

TEST(ZotUrlEscape, StandardEncodingAndPathCleaning)
{
    EXPECT_EQ(QvStandardUrlEncode(u"a b-1"), u"a%20b%2D1");
    EXPECT_EQ(QvStandardUrlEncode(u"\u00C3\u00A9"), u"%C3%A9"); // the widened UTF-8 bytes of an e-acute
    EXPECT_EQ(QvStandardUrlEncode(u"\u20AC"), u"%AC");          // the low byte only
    EXPECT_EQ(QvStandardUrlEncode(u""), u"");
    EXPECT_TRUE(QvIsCharUrlSafe('z'));
    EXPECT_FALSE(QvIsCharUrlSafe('_'));
    EXPECT_FALSE(QvIsCharUrlSafe(u'\u00E9'));

    struct Case {
        const char16_t* in;
        const char16_t* out;
        bool changed;
    };
    const Case cases[] = {
        {u"a:b", u"a_b", true},
        {u"e\u0301", u"\u00E9", false}, // composition alone is no change
        {u"\\\"|?*<>:", u"________", true},
        {u"plain/name.txt", u"plain/name.txt", false},
    };
    for (const auto& c : cases) {
        bool changed = !c.changed;
        EXPECT_EQ(XwNormalizePath(c.in, changed), c.out);
        EXPECT_EQ(changed, c.changed);
    }

    CStringW out = u"keep";
    CStringW err;
    EXPECT_TRUE(XwDecodeUtf8Path(true, A("r\xC3\xA9s"), out, err));
    EXPECT_EQ(out, u"r\u00E9s");
    out = u"keep";
    EXPECT_FALSE(XwDecodeUtf8Path(true, A("r\xFFs"), out, err));
    EXPECT_EQ(out, u"keep");
    EXPECT_FALSE(err.IsEmpty());
    EXPECT_TRUE(XwDecodeUtf8Path(false, A("\x80\xE9"), out, err));
    EXPECT_EQ(out, u"\u20AC\u00E9"); // Windows-1252
}

// Hostile addresses read by python3's urllib.parse.urlsplit, which reads the
// authority as browsers do. Wherever this class takes an address, its host,
// port, user and password must be python's: a second reading of one address
// would send the request, or the credentials in it, to another host. A
// refused address moves nothing.
TEST(ZotUrl, AuthorityAgreesWithPythonUrlsplit)
{
    KV_REQUIRE_PEER(python, "python3");
    struct Case
    {
        const char* url;
        bool parses;
    };
    const Case cases[] = {
        {"http://A:1#@B:2/", true},         {"http://A:1?@B:2/", true},
        {"http://A#@B:2/", true},           {"http://A?@B/", true},
        {"http://A:1/#@B:2/", true},        {"http://A/@B/", true},
        {"http://A:1#x:y@B:2/", true},      {"http://A#x:1@B:2/", true},
        {"http://A?x:1@B:2/", true},        {"HTTP://A:81#x@B:82/", true},
        {"http://u@A#@B/", true},           {"http://u:p@A:1#@B:2/", true},
        {"http://u:p#w@h/", true},          {"http://u:p?w@h/", true},
        {"http://u:p/w@h/", true},          {"http://u:p@A:8080/p?q#f", true},
        {"https://u@A/", true},             {"http://u:p:q@A/", true},
        {"http://A:1@B:2/", true},          {"http://A:@B/", true},
        {"http://@B/", true},               {"http://A%40x@B/", true},
        {"http://A\\@B/", true},            {"http://A;@B/", true},
        {"http://A:1\\@B:2/", true},        {"http://A:1:2/", true},
        {"https://A.example:8443?@B/", true}, {"http://A@B@C/", false},
        {"http://A:1@B:2@C/", false},
    };
    std::string input;
    for (const auto& c : cases)
        input += ToHex(c.url) + "\n";
    const std::string script =
        "import sys, urllib.parse as p\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    s = p.urlsplit(bytes.fromhex(line).decode())\n"
        "    try:\n"
        "        port = str(s.port if s.port is not None else {'http': 80, 'https': 443}[s.scheme])\n"
        "    except ValueError:\n"
        "        port = '?'\n"
        "    fields = [s.hostname or '', port, s.username or '', s.password or '']\n"
        "    print(' '.join(f.encode().hex() or '-' for f in fields))\n";
    std::string out;
    ASSERT_EQ(kvtest::RunPython(script, input, out), 0);
    const auto lines = Lines(out);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.url);
        std::istringstream in(lines[i]);
        std::string field[4];
        for (auto& f : field) {
            in >> f;
            f = f == "-" ? std::string() : FromHex(f);
        }
        CUrl url;
        ASSERT_EQ(url.CrackUrl(W(c.url)), c.parses);
        if (!c.parses)
            continue;
        std::string host = U8(url.GetHostName());
        for (char& ch : host)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(host, field[0]);
        // python refuses a port it cannot read; this class reads its leading
        // digits, still on python's host.
        if (field[1] != "?") {
            EXPECT_EQ(std::to_string(url.GetPortNumber()), field[1]);
        }
        EXPECT_EQ(U8(url.GetUserName()), field[2]);
        EXPECT_EQ(U8(url.GetPassword()), field[3]);
    }
}

// python3's urllib.parse with the safe set of the escaping routine: letters,
// digits and ! ' ( ) * - . / : _ ~ (quote always keeps _ . - ~).
TEST(ZotUrlEscape, AgreesWithPythonUrllibOnRandomText)
{
    KV_REQUIRE_PEER(python, "python3");
    std::mt19937 rng(105);
    const std::string pieces = " \"#$%&+,;<=>?@[\\]^`{|}!'()*-./:_~azAZ09\t\x7F\x80\xC3\xFF";
    std::vector<std::string> raw, escapedInput, paths;
    for (int i = 0; i < 300; ++i) {
        std::string s;
        const int n = int(rng() % 24);
        for (int k = 0; k < n; ++k)
            s += rng() % 3 ? pieces[rng() % pieces.size()] : char(rng() % 256);
        raw.push_back(s);

        // Only well-formed escapes, none of a zero byte: there the lenient
        // decoder and python must agree byte for byte.
        std::string e;
        for (int k = 0; k < n; ++k) {
            if (rng() % 3 == 0) {
                static const char hex[] = "0123456789abcdefABCDEF";
                std::string esc = "%";
                do {
                    esc.resize(1);
                    esc += hex[rng() % 22];
                    esc += hex[rng() % 22];
                } while (esc == "%00");
                e += esc;
            } else {
                char c;
                do
                    c = char(1 + rng() % 255);
                while (c == '%');
                e += c;
            }
        }
        escapedInput.push_back(e);

        // Text beyond the basic plane too, never a lone surrogate.
        std::u16string w;
        for (int k = 0; k < n; ++k) {
            const uint32_t cp = rng() % 4 == 0 ? 0x10000 + rng() % 0x1000 : 1 + rng() % 0x3000;
            if (cp >= 0x10000) {
                w += char16_t(0xD800 + ((cp - 0x10000) >> 10));
                w += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else if (cp < 0xD800 || cp > 0xDFFF) {
                w += char16_t(cp);
            }
        }
        paths.push_back(Str(QvUnicodeToUtf8(CStringW(w.data(), int(w.size())))));
    }

    std::string input;
    for (size_t i = 0; i < raw.size(); ++i)
        input += "r" + ToHex(raw[i]) + "\nu" + ToHex(escapedInput[i]) + "\np" + ToHex(paths[i]) + "\n";
    const std::string script =
        "import sys, urllib.parse as p\n"
        "safe = \"!'()*/:\"\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    kind, b = line[0], bytes.fromhex(line[1:])\n"
        "    if kind == 'r':\n"
        "        print(p.quote(b, safe=safe).encode().hex(), p.quote_plus(b, safe=safe).encode().hex())\n"
        "    elif kind == 'u':\n"
        "        print(p.unquote_to_bytes(b).hex())\n"
        "    else:\n"
        "        print(p.quote(b.decode('utf-8'), safe=safe, encoding='utf-8').encode().hex())\n";
    std::string out;
    ASSERT_EQ(kvtest::RunPython(script, input, out), 0);
    const auto lines = Lines(out);
    ASSERT_EQ(lines.size(), raw.size() * 3);
    for (size_t i = 0; i < raw.size(); ++i) {
        SCOPED_TRACE(i);
        std::istringstream quoted(lines[3 * i]);
        std::string quote, quotePlus;
        quoted >> quote >> quotePlus;
        EXPECT_EQ(Str(XwEscapeURI(A(raw[i]))), FromHex(quote)) << ToHex(raw[i]);
        EXPECT_EQ(Str(XwEncodeFormValue(A(raw[i]))), FromHex(quotePlus)) << ToHex(raw[i]);
        EXPECT_EQ(Str(QvUrlUnEscape8(A(escapedInput[i]))), FromHex(lines[3 * i + 1])) << escapedInput[i];
        EXPECT_EQ(Str(ZotEncodeAndEscapePath(QvUtf8ToUnicode(A(paths[i])))), FromHex(lines[3 * i + 2]));
        // What is escaped unescapes back to the bytes.
        if (raw[i].find('\0') == std::string::npos) {
            EXPECT_EQ(Str(QvUrlUnEscape8(XwEscapeURI(A(raw[i])))), raw[i]);
        }
    }
}

TEST(ZotUrlWithoutPassword, LeavesOutThePasswordAndKeepsTheUser)
{
    struct Case { const char16_t* in; const char16_t* out; };
    const Case cases[] = {
        {u"http://joe:S3cret@dav.example:8080/dav/", u"http://joe@dav.example:8080/dav/"},
        {u"https://joe:p@ss:w@rd@host/x?y=1#z", u"https://joe@host/x?y=1#z"},
        {u"https://joe@host/a:b@c", u"https://joe@host/a:b@c"},
        {u"https://host:443/path:x@y", u"https://host:443/path:x@y"},
        {u"ftp://:only-password@host", u"ftp://@host"},
        {u"sftp://joe:pw@host", u"sftp://joe@host"},
        {u"http://joe:pw@", u"http://joe@"},
        {u"/local/folder:with@signs", u"/local/folder:with@signs"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.in));
        EXPECT_EQ(U8(ZotUrlWithoutPassword(c.in).GetString()), U8(c.out));
    }
}

} // namespace
