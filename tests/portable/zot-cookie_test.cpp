#include "zot-cookie.h"

#include "support/ZotPrint.h"
#include "zot-zstream_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using kvfiletest::Failure;
using kvfiletest::ScratchDir;
using kvzstream::MemoryStream;

const CTime kNow(int64_t(1700000000));
const char* const kHost = "www.example.test";

std::string Str(const CStringA& s)
{
    return std::string(s.GetString(), size_t(s.GetLength()));
}

CStringA A(const std::string& s)
{
    return CStringA(s.data(), int(s.size()));
}

std::string Expiry(int64_t t)
{
    if (t == kZotCookieSession)
        return "session";
    if (t == kZotCookieExpired)
        return "expired";
    return std::to_string(t);
}

// Every cookie as "name=value|path|domain|host|expiry" (with "|secure"),
// sorted, joined by " ; ".
std::string Summary(const CZotHttpCookies& jar)
{
    std::vector<std::string> items;
    POSITION pos = jar.m_map.GetStartPosition();
    while (pos) {
        const auto* pair = jar.m_map.GetNext(pos);
        const CZotHttpCookie& c = pair->m_value;
        EXPECT_EQ(Str(pair->m_key), Str(c.m_sNameA));
        std::string item = Str(c.m_sNameA) + "=" + Str(c.m_sValueA) + "|" + Str(c.m_sPathA) + "|" +
                           Str(c.m_sDomainA) + "|" + Str(c.m_sHostA) + "|" + Expiry(c.m_tExpires);
        if (c.m_bSecure)
            item += "|secure";
        items.push_back(item);
    }
    std::sort(items.begin(), items.end());
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : " ; ") + item;
    return out;
}

// Parses the raw values as the response of host at kNow.
CZotHttpCookies Parsed(const std::vector<std::string>& values, CStringA& domain, const char* host = kHost)
{
    CZotHttpCookies jar;
    for (const auto& v : values)
        jar.m_lines.AddTail(A(v));
    ZotParseCookies(jar, domain, host, kNow);
    return jar;
}

CZotHttpCookie Cookie(const char* name, const char* value, const char* host = kHost)
{
    CZotHttpCookie c;
    c.m_sNameA = name;
    c.m_sValueA = value;
    c.m_sHostA = host;
    return c;
}

TEST(ZotCookieToken, SplitsSetCookieValues)
{
    struct Case {
        std::string text;
        bool allowEquals;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"a=1; b = 2", true, {"a", "=", "1", ";", "b ", "=", "2"}},
        {"a=1; b = 2", false, {"a=1", ";", "b = 2"}},
        {" \t", true, {}},
        {"", true, {}},
        // A date keeps its comma; quotes mean nothing.
        {"Expires=Wed, 09 Jun 2021 10:18:14 GMT;x", true, {"Expires", "=", "Wed, 09 Jun 2021 10:18:14 GMT", ";", "x"}},
        {"q=\"a;b\"", true, {"q", "=", "\"a", ";", "b\""}},
        {";;==", true, {";", ";", "=", "="}},
        {"tail  ", true, {"tail  "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const CStringA text = A(c.text);
        int pos = 0;
        bool atEnd = false;
        std::vector<std::string> tokens;
        for (int guard = 0; guard < 100; ++guard) {
            const CStringA token = XwGetCookieTokenA(text, c.allowEquals, pos, atEnd);
            if (atEnd) {
                EXPECT_TRUE(token.IsEmpty());
                break;
            }
            tokens.push_back(Str(token));
        }
        EXPECT_TRUE(atEnd);
        EXPECT_EQ(tokens, c.tokens);
    }
}

TEST(ZotCookieParse, ReadsCookiesAndAttributes)
{
    struct Case {
        std::vector<std::string> values;
        std::string cookies;
        std::string domain;
    };
    const std::string h = kHost;
    const Case cases[] = {
        {{"lang=en; Path=/app; Domain=.Example.TEST; HttpOnly"},
         "lang=en|/app|example.test|" + h + "|session",
         "example.test"},
        {{"a=1; b=2"}, "a=1|||" + h + "|session ; b=2|||" + h + "|session", ""},
        {{"a=; b=2"}, "a=|||" + h + "|session ; b=2|||" + h + "|session", ""},
        {{"a =1"}, "a =1|||" + h + "|session", ""},
        {{"a= 1"}, "a=1|||" + h + "|session", ""},
        {{"a=x=y; b=\"q\""}, "a=x=y|||" + h + "|session ; b=\"q\"|||" + h + "|session", ""},
        {{"a=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT"}, "a=1|||" + h + "|1623233894", ""},
        {{"a=1; Comment=c; Version=1; HttpOnly=x"}, "a=1|||" + h + "|session", ""},
        // Later values replace earlier cookies of the same name.
        {{"a=1; path=/x", "a=2"}, "a=2|||" + h + "|session", ""},
        // A bare word first, or a pair without a name: nothing.
        {{"Secure; a=1"}, "", ""},
        {{"=1; a=1"}, "", ""},
        {{"", "  "}, "", ""},
        {{"path=/x; domain=example.test"}, "", "example.test"},
        // What could not go back into a header line is not kept.
        {{"a=1\r\nX-Injected: 1", std::string("n\0x=1; b=2", 11), "c=3"}, "c=3|||" + h + "|session", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values[0]);
        CStringA domain;
        const CZotHttpCookies jar = Parsed(c.values, domain);
        EXPECT_EQ(Summary(jar), c.cookies);
        EXPECT_EQ(Str(domain), c.domain);
    }

    // The domain argument keeps its first value.
    CStringA domain = "kept.test";
    Parsed({"a=1; domain=example.test"}, domain);
    EXPECT_EQ(Str(domain), "kept.test");
}

// Attributes after a bare flag, and modern attributes this client does not
// act on, must neither be lost nor become cookies.
TEST(ZotCookieParse, BareFlagsAndUnknownAttributesKeepTheRest)
{
    struct Case {
        std::string value;
        std::string cookies;
    };
    const std::string h = kHost;
    const Case cases[] = {
        {"a=1; Secure; Path=/", "a=1|/||" + h + "|session|secure"},
        {"a=1; HttpOnly; Max-Age=0", "a=1|||" + h + "|expired"},
        {"a=1; SameSite=Lax; Priority=High; Partitioned", "a=1|||" + h + "|session"},
        {"a=1;; path=/p", "a=1|/p||" + h + "|session"},
        {"a=", "a=|||" + h + "|session"},
        {"a=1; path=", "a=1|||" + h + "|session"},
        {"a=1; Path =/p; secure ", "a=1|/p||" + h + "|session|secure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CStringA domain;
        EXPECT_EQ(Summary(Parsed({c.value}, domain)), c.cookies);
    }
}

TEST(ZotCookieParse, DomainAttributeMustContainTheSettingHost)
{
    struct Case {
        const char* host;
        const char* attribute;
        const char* domain; // taken; "" when refused (the cookie stays with its host)
    };
    const Case cases[] = {
        {"www.example.test", ".example.test", "example.test"},
        {"www.example.test", "www.example.test", "www.example.test"},
        {"WWW.Example.Test.", " .EXAMPLE.test. ", "example.test"},
        {"a.b.example.test", "b.example.test", "b.example.test"},
        {"www.example.test", "other.test", ""},
        {"www.example.test", "test", ""},            // a single label
        {"www.example.test", ".test.", ""},
        {"example.test", "www.example.test", ""},
        {"notexample.test", "example.test", ""},      // not at a label boundary
        {"192.168.1.10", "168.1.10", ""},             // no suffixes of an address
        {"192.168.1.10", "192.168.1.10", "192.168.1.10"},
        {"localhost", "localhost", ""},
        {"www.example.test", "", ""},
        {"www.example.test", "...", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.attribute);
        CStringA domain;
        const CZotHttpCookies jar = Parsed({std::string("a=1; Domain=") + c.attribute}, domain, c.host);
        const CZotHttpCookie* cookie = nullptr;
        ASSERT_TRUE(jar.m_map.Lookup(CStringA("a")));
        cookie = &jar.m_map.Lookup(CStringA("a"))->m_value;
        EXPECT_EQ(Str(cookie->m_sDomainA), c.domain);
        EXPECT_EQ(Str(domain), c.domain);
        EXPECT_EQ(Str(cookie->m_sHostA), Str(ZotCookieCanonicalHost(c.host)));
    }
}

TEST(ZotCookieMatch, DomainAndPathTables)
{
    struct DomainCase {
        const char* host;
        const char* domain;
        bool match;
    };
    const DomainCase domains[] = {
        {"example.test", "example.test", true},     {"www.example.test", "example.test", true},
        {"WWW.EXAMPLE.TEST.", "example.test", true}, {"wwwexample.test", "example.test", false},
        {"example.test", "www.example.test", false}, {"example.testx", "example.test", false},
        {"10.0.0.1", "0.0.1", false},                {"10.0.0.1", "10.0.0.1", true},
        {"", "example.test", false},                 {"example.test", "", false},
    };
    for (const auto& c : domains)
        EXPECT_EQ(ZotCookieDomainMatch(c.host, c.domain), c.match) << c.host << " / " << c.domain;

    struct PathCase {
        const char* request;
        const char* cookie;
        bool match;
    };
    const PathCase paths[] = {
        {"/app", "/app", true},         {"/app/x", "/app", true},    {"/application", "/app", false},
        {"/app/x", "/app/", true},      {"/app", "/app/", false},    {"/", "/", true},
        {"/anything", "/", true},       {"", "/", true},             {"", "/app", false},
        {"/app?q=/x", "/app", true},    {"/x?/app", "/app", false},  {"/App", "/app", false},
        {"/anything", "", true},        {"/anything", "app", true},  // no real path: every path
    };
    for (const auto& c : paths)
        EXPECT_EQ(ZotCookiePathMatch(c.request, c.cookie), c.match) << c.request << " / " << c.cookie;
}

TEST(ZotCookieDate, ReadsTheUsualFormsAndRefusesImpossibleDates)
{
    struct Case {
        const char* text;
        bool ok;
        int64_t seconds;
    };
    const Case cases[] = {
        {"Wed, 09 Jun 2021 10:18:14 GMT", true, 1623233894},
        {"Wednesday, 09-Jun-21 10:18:14 GMT", true, 1623233894},
        {"Wed Jun  9 10:18:14 2021", true, 1623233894},
        {"9 jun 2021 10:18:14", true, 1623233894},
        {"Sun, 06 Nov 1994 08:49:37 GMT", true, 784111777},
        {"Thu, 01 Jan 1970 00:00:00 GMT", true, 0},
        {"Tue, 29 Feb 2000 12:00:00 GMT", true, 951825600},
        {"Fri, 31 Dec 9999 23:59:59 GMT", true, 253402300799},
        {"Mon, 01 Jan 1601 00:00:00 GMT", true, -11644473600},
        {"09 Jun 69 00:00:00", true, 3137961600 - 0}, // two-digit 69 is 2069
        {"Wed, 30 Feb 2021 10:00:00 GMT", false, 0},
        {"Wed, 29 Feb 2100 10:00:00 GMT", false, 0},
        {"Wed, 09 Jun 1600 10:18:14 GMT", false, 0},
        {"Wed, 09 Jun 2021 24:00:00 GMT", false, 0},
        {"Wed, 09 Jun 2021 10:60:00 GMT", false, 0},
        {"Jun 2021 10:18:14", false, 0},           // no day
        {"Wed, 09 2021 10:18:14 GMT", false, 0},   // no month
        {"Wed, 09 Jun 10:18:14 GMT", false, 0},    // no year
        {"Wed, 09 Jun 2021 GMT", false, 0},        // no time
        {"Wed, 09 Jun 20210 10:18:14 GMT", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t seconds = -1;
        EXPECT_EQ(ZotParseCookieDate(c.text, seconds), c.ok);
        if (c.ok) {
            EXPECT_EQ(seconds, c.seconds);
        }
    }
}

TEST(ZotCookieExpiry, MaxAgeBeforeExpiresAtFixedTimes)
{
    const int64_t now = kNow.GetTime();
    struct Case {
        const char* value;
        int64_t expires;
    };
    const Case cases[] = {
        {"a=1; Max-Age=60", now + 60},
        {"a=1; Max-Age=0", kZotCookieExpired},
        {"a=1; Max-Age=-5", kZotCookieExpired},
        {"a=1; Max-Age=abc", kZotCookieSession},
        {"a=1; Max-Age=6x", kZotCookieSession},
        {"a=1; Max-Age=", kZotCookieSession},
        {"a=1; Max-Age=99999999999999999999999", INT64_MAX - 1},
        {"a=1; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT", now + 60},
        {"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60", now + 60},
        {"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"a=1; Expires=not a date", kZotCookieSession},
        // A new cookie of the same name starts without the earlier one's age.
        {"a=0; Max-Age=0; a=1", kZotCookieSession},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CStringA domain;
        const CZotHttpCookies jar = Parsed({c.value}, domain);
        ASSERT_TRUE(jar.m_map.Lookup(CStringA("a")));
        EXPECT_EQ(Expiry(jar.m_map.Lookup(CStringA("a"))->m_value.m_tExpires), Expiry(c.expires));
    }

    // Sent up to, not at, the moment of expiry.
    CStringA domain;
    const CZotHttpCookies jar = Parsed({"a=1; Max-Age=60"}, domain);
    CStringA header;
    ZotAddCookiesToClientHeader(jar, header, kHost, "/", false, CTime(now + 59));
    EXPECT_EQ(Str(header), "Cookie: a=1\r\n");
    header.Empty();
    ZotAddCookiesToClientHeader(jar, header, kHost, "/", false, CTime(now + 60));
    EXPECT_EQ(Str(header), "");
}

TEST(ZotCookieMerge, ChangedFlagAndDeletions)
{
    struct Case {
        const char* name;
        std::string incoming; // the response's "set-cookie" value
        bool changed;
        std::string after;    // the target's "a" and "b" afterwards
    };
    const std::string h = kHost;
    const std::string a1 = "a=1|||" + h + "|session", b1 = "b=1|||" + h + "|session";
    const Case cases[] = {
        {"same value", "a=1", false, a1 + " ; " + b1},
        {"other value", "a=2", true, "a=2|||" + h + "|session ; " + b1},
        {"new name alone", "c=1", false, a1 + " ; " + b1 + " ; c=1|||" + h + "|session"},
        {"new attributes, same value", "a=1; path=/p", false, "a=1|/p||" + h + "|session ; " + b1},
        {"deletion of a held cookie", "a=; Max-Age=0", true, b1},
        {"deletion by a past date", "a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", true, b1},
        {"deletion of an unknown cookie", "z=; Max-Age=0", false, a1 + " ; " + b1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CZotHttpCookies target;
        target.m_map.SetAt("a", Cookie("a", "1"));
        target.m_map.SetAt("b", Cookie("b", "1"));
        CStringA domain;
        const CZotHttpCookies source = Parsed({c.incoming}, domain);
        bool changed = false;
        ZotAddCookies(target, source, changed, kNow);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(Summary(target), c.after);
    }

    // The flag is only ever set, never cleared.
    CZotHttpCookies target, source;
    bool changed = true;
    ZotAddCookies(target, source, changed, kNow);
    EXPECT_TRUE(changed);
}

TEST(ZotCookieHeader, SendsOnlyWhatBelongsToTheRequest)
{
    CZotHttpCookies jar;
    EXPECT_EQ(jar.m_map.GetCount(), 0u);
    CStringA header = "Host: x\r\n";
    ZotAddCookiesToClientHeader(jar, header, kHost, "/", true, kNow);
    EXPECT_EQ(Str(header), "Host: x\r\n"); // an empty jar adds nothing

    jar.m_map.SetAt("a", Cookie("a", "1"));
    jar.m_map.SetAt("b", Cookie("b", "x y"));
    ZotAddCookiesToClientHeader(jar, header, kHost, "/", false, kNow);
    EXPECT_EQ(Str(header), "Host: x\r\nCookie: a=1; b=x y\r\n");

    CZotHttpCookie c;
    jar.m_map.RemoveAll();
    c = Cookie("host", "1");
    jar.m_map.SetAt(c.m_sNameA, c);
    c = Cookie("dom", "1", "other.example.test");
    c.m_sDomainA = "example.test";
    jar.m_map.SetAt(c.m_sNameA, c);
    c = Cookie("path", "1");
    c.m_sPathA = "/app";
    jar.m_map.SetAt(c.m_sNameA, c);
    c = Cookie("sec", "1");
    c.m_bSecure = true;
    jar.m_map.SetAt(c.m_sNameA, c);
    c = Cookie("old", "1");
    c.m_tExpires = kNow.GetTime();
    jar.m_map.SetAt(c.m_sNameA, c);
    c = Cookie("crlf", "1\r\nX-Injected: 1");
    jar.m_map.SetAt(c.m_sNameA, c);
    c = Cookie("nohost", "1", "");
    jar.m_map.SetAt(c.m_sNameA, c);

    struct Case {
        const char* host;
        const char* path;
        bool secure;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {kHost, "/", false, {"dom", "host"}},
        {"WWW.EXAMPLE.TEST", "/app/x?y", true, {"dom", "host", "path", "sec"}},
        {kHost, "/application", true, {"dom", "host", "sec"}},
        {"example.test", "/app", true, {"dom"}},
        {"evil.test", "/app", true, {}},
        {"", "/", true, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.host) + k.path);
        CStringA line;
        ZotAddCookiesToClientHeader(jar, line, k.host, k.path, k.secure, kNow);
        std::vector<std::string> sent;
        std::string text = Str(line);
        if (!text.empty()) {
            ASSERT_EQ(text.rfind("Cookie: ", 0), 0u);
            ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
            text = text.substr(8, text.size() - 10);
            for (size_t at = 0;;) {
                const size_t end = text.find("; ", at);
                const std::string pair = text.substr(at, end - at);
                sent.push_back(pair.substr(0, pair.find('=')));
                if (end == std::string::npos)
                    break;
                at = end + 2;
            }
            std::sort(sent.begin(), sent.end());
        }
        EXPECT_EQ(sent, k.sent);
    }
}

// ---- the tagged-text form and cookie files -----------------------------------

std::string Written(const CZotHttpCookies& jar)
{
    MemoryStream stream;
    ZotTermErr err;
    CStringW text;
    EXPECT_TRUE(stream.Open(false, err, text));
    EXPECT_TRUE(jar.PutTic(stream, err, text)) << Failure(err, text);
    return stream.m_data;
}

std::string ReadInto(CZotHttpCookies& jar, const std::string& bytes)
{
    MemoryStream stream(bytes);
    ZotTermErr err;
    CStringW text;
    EXPECT_TRUE(stream.Open(true, err, text));
    return jar.GetTic(stream, err, text) ? "" : Failure(err, text);
}

TEST(ZotCookieTic, WritesAndReadsTheJar)
{
    CZotHttpCookies jar;
    CZotHttpCookie lang;
    lang.m_sNameA = "lang";
    lang.m_sValueA = "en";
    lang.m_sPathA = "/";
    jar.m_map.SetAt("lang", lang);
    EXPECT_EQ(Written(jar), "[m(\n[n:4:lang|p:1:/|m:2:en|d:0:|])]");
    EXPECT_EQ(Written(CZotHttpCookies()), "[m()]");

    // What the jar needs to keep cookies where they belong travels too.
    CZotHttpCookie full = Cookie("sid", "a;b|c");
    full.m_sDomainA = "example.test";
    full.m_sPathA = "/app";
    full.m_tExpires = 1623233894;
    full.m_bSecure = true;
    jar.m_map.SetAt("sid", full);
    CZotHttpCookie gone = Cookie("gone", "");
    gone.m_tExpires = kZotCookieExpired;
    jar.m_map.SetAt("gone", gone);
    const std::string bytes = Written(jar);
    CZotHttpCookies back;
    back.m_map.SetAt("stale", Cookie("stale", "1"));
    EXPECT_EQ(ReadInto(back, bytes), "");
    EXPECT_EQ(Summary(back), Summary(jar));
}

TEST(ZotCookieTic, ReadingFailures)
{
    struct Case {
        std::string bytes;
        std::string result; // "" for success, else "kind|message" or its start
    };
    const Case cases[] = {
        {"[m(\n[n:1:a|m:1:1|]\n[n:1:a|m:1:2|])]", "6|key already in map: a"},
        {"[x:3:abc|m([n:1:a|q=5|m:1:1|])]", ""}, // unknown tags are skipped
        {"[m(\n[n:1:a|m:1:1|]", "6|"},           // cut inside the map
        {"[m(", "6|"},
        {"[m(\n", "6|"},
        {"[m(\n[n:1:a|m:9:1|])]", "6|"},
        {"[m)", "6|"},
        {"", "6|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        CZotHttpCookies jar;
        const std::string result = ReadInto(jar, c.bytes);
        EXPECT_EQ(result.substr(0, c.result.size()), c.result);
        EXPECT_EQ(result.empty(), c.result.empty());
    }
}

TEST(ZotCookieFile, RoundTripsThroughACompressedFile)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    CZotHttpCookies jar;
    CZotHttpCookie c = Cookie("sid", "42");
    c.m_sDomainA = "example.test";
    jar.m_map.SetAt("sid", c);
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(jar.WriteToFile(dir.WP("example.test.txt"), err, text)) << Failure(err, text);

    FILE* f = fopen(dir.P("example.test.txt").c_str(), "rb");
    ASSERT_TRUE(f);
    unsigned char magic[2] = {};
    EXPECT_EQ(fread(magic, 1, 2, f), 2u);
    fclose(f);
    EXPECT_EQ(magic[0], 0x1F); // gzip
    EXPECT_EQ(magic[1], 0x8B);

    CZotHttpCookies back;
    ASSERT_TRUE(back.ReadFromFile(dir.WP("example.test.txt"), err, text)) << Failure(err, text);
    EXPECT_EQ(Summary(back), Summary(jar));

    const CStringW missing = dir.WP("missing.txt");
    EXPECT_FALSE(back.ReadFromFile(missing, err, text));
    EXPECT_EQ(err.m_kind, ZotErrGeneral);
    const std::string expected = "Cannot open file: " + dir.P("missing.txt") + ": ";
    EXPECT_EQ(kvfiletest::U8(text).substr(0, expected.size()), expected);
    EXPECT_EQ(Summary(back), Summary(jar)); // a failed read keeps the jar

    EXPECT_FALSE(jar.WriteToFile(dir.WP("no/such/folder/x.txt"), err, text));
    EXPECT_EQ(err.m_kind, ZotErrGeneral);
    EXPECT_EQ(kvfiletest::U8(text).rfind("Cannot open file: ", 0), 0u);
}

TEST(ZotCookieJar, EmptyClearsLinesAndCookies)
{
    CZotHttpCookies jar;
    jar.m_lines.AddTail("a=1");
    jar.m_map.SetAt("a", Cookie("a", "1"));
    jar.Empty();
    EXPECT_TRUE(jar.m_lines.IsEmpty());
    EXPECT_EQ(jar.m_map.GetCount(), 0u);
}

} // namespace
