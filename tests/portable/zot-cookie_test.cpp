#include "zot-cookie.h"

#include "support/Peer.h"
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

std::string Str(const CStringA& s)
{
    return std::string(s.GetString(), size_t(s.GetLength()));
}

CStringA A(const std::string& s)
{
    return CStringA(s.data(), int(s.size()));
}

// Every cookie as "name=value|path|domain", sorted, joined by " ; ".
std::string Summary(const CZotHttpCookies& jar)
{
    std::vector<std::string> items;
    POSITION pos = jar.m_map.GetStartPosition();
    while (pos) {
        const auto* pair = jar.m_map.GetNext(pos);
        const CZotHttpCookie& c = pair->m_value;
        EXPECT_EQ(Str(pair->m_key), Str(c.m_sNameA));
        items.push_back(Str(c.m_sNameA) + "=" + Str(c.m_sValueA) + "|" + Str(c.m_sPathA) + "|" + Str(c.m_sDomainA));
    }
    std::sort(items.begin(), items.end());
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : " ; ") + item;
    return out;
}

CZotHttpCookies Parsed(const std::vector<std::string>& values, CStringA& domain)
{
    CZotHttpCookies jar;
    for (const auto& v : values)
        jar.m_lines.AddTail(A(v));
    ZotParseCookies(jar, domain);
    return jar;
}

CZotHttpCookie Cookie(const std::string& name, const std::string& value, const char* path = "",
                      const char* domain = "")
{
    CZotHttpCookie c;
    c.m_sNameA = A(name);
    c.m_sValueA = A(value);
    c.m_sPathA = path;
    c.m_sDomainA = domain;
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
    const Case cases[] = {
        {{"lang=en; Path=/app; Domain=.Example.TEST; HttpOnly"}, "lang=en|/app|example.test", "example.test"},
        {{"a=1; b=2"}, "a=1|| ; b=2||", ""},
        // A bare word ends its value: the path after it is never read.
        {{"a=1; Secure; Path=/"}, "a=1||", ""},
        {{"a=; b=2"}, "a=|| ; b=2||", ""},
        // An expiry date is ignored whole; its comma does not split it.
        {{"Expires=Wed, 09 Jun 2021 10:18:14 GMT"}, "", ""},
        {{"a=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT; path=/p"}, "a=1|/p|", ""},
        {{"a =1"}, "a =1||", ""},
        {{"a= 1"}, "a=1||", ""},
        {{"a=x=y; b=\"q\""}, "a=x=y|| ; b=\"q\"||", ""},
        {{"a=1; Comment=c; Version=1; HttpOnly=x; Max-Age=0; secure=1"}, "a=1||", ""},
        // An attribute name is compared whole: with a blank it is a cookie.
        {{"a=1; Path =/p"}, "Path =/p|| ; a=1||", ""},
        // Later values replace earlier cookies of the same name.
        {{"a=1; path=/x", "a=2"}, "a=2||", ""},
        // A bare word first, a pair without a name, or a name without a
        // value that ends the text: nothing.
        {{"Secure; a=1"}, "", ""},
        {{"=1; a=1"}, "", ""},
        {{"a="}, "", ""},
        {{"", "  "}, "", ""},
        {{"a=1;; b=2"}, "a=1||", ""},
        // Attributes before any cookie apply to none, but a domain still names
        // the response's domain.
        {{"path=/x; domain=example.test"}, "", "example.test"},
        {{"a=1; domain= ..Example.Test.. "}, "a=1||example.test", "example.test"},
        {{"a=1; domain= . "}, "a=1||", ""},
        {{"a=1; domain=one.test", "b=2; domain=two.test"}, "a=1||one.test ; b=2||two.test", "one.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values[0]);
        CStringA domain;
        const CZotHttpCookies jar = Parsed(c.values, domain);
        EXPECT_EQ(Summary(jar), c.cookies);
        EXPECT_EQ(Str(domain), c.domain);
    }

    // The domain argument keeps a value it already had.
    CStringA domain = "kept.test";
    Parsed({"a=1; domain=example.test"}, domain);
    EXPECT_EQ(Str(domain), "kept.test");
}

TEST(ZotCookieMerge, ChangedOnlyWhenAHeldCookieGetsAnotherValue)
{
    struct Case {
        const char* name;
        std::string incoming; // the response's "set-cookie" value
        bool changed;
        std::string after;    // the target afterwards
    };
    const Case cases[] = {
        {"same value", "a=1", false, "a=1|| ; b=1||"},
        {"other value", "a=2", true, "a=2|| ; b=1||"},
        {"new name alone", "c=1", false, "a=1|| ; b=1|| ; c=1||"},
        {"same value, new attributes", "a=1; path=/p; domain=x.test", false, "a=1|/p|x.test ; b=1||"},
        {"one new, one other", "c=1; b=2", true, "a=1|| ; b=2|| ; c=1||"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CZotHttpCookies target;
        target.m_map.SetAt("a", Cookie("a", "1"));
        target.m_map.SetAt("b", Cookie("b", "1"));
        CStringA domain;
        const CZotHttpCookies source = Parsed({c.incoming}, domain);
        bool changed = false;
        ZotAddCookies(target, source, changed);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(Summary(target), c.after);
    }

    // The flag is only ever set, never cleared.
    CZotHttpCookies target, source;
    bool changed = true;
    ZotAddCookies(target, source, changed);
    EXPECT_TRUE(changed);
}

TEST(ZotCookieHeader, OneLineOfEveryCookieWithoutPathOrDomain)
{
    CZotHttpCookies jar;
    CStringA header = "Host: x\r\n";
    ZotAddCookiesToClientHeader(jar, header);
    EXPECT_EQ(Str(header), "Host: x\r\n"); // an empty jar adds nothing

    jar.m_map.SetAt("a", Cookie("a", "1", "/app", "example.test"));
    jar.m_map.SetAt("b", Cookie("b", "x y"));
    ZotAddCookiesToClientHeader(jar, header);
    // Map order, whatever it is, is the order of the pairs.
    std::string expected = "Host: x\r\nCookie: ";
    POSITION pos = jar.m_map.GetStartPosition();
    for (bool first = true; pos; first = false) {
        const CZotHttpCookie& c = jar.m_map.GetNext(pos)->m_value;
        expected += (first ? "" : "; ") + Str(c.m_sNameA) + "=" + Str(c.m_sValueA);
    }
    expected += "\r\n";
    EXPECT_EQ(Str(header), expected);
    EXPECT_NE(expected.find("a=1"), std::string::npos);
    EXPECT_NE(expected.find("b=x y"), std::string::npos);
}

TEST(ZotCookieHeader, NeverPutsALineBreakOrZeroByteOnTheRequestLine)
{
    // Such cookies are kept as received but never sent: they would end the
    // line and start a header of the server's choosing. A name holding a zero
    // byte is not kept at all: the jar would file it under another name.
    CStringA domain;
    const CZotHttpCookies jar = Parsed({"a=1\r\nX-Injected: 1", std::string("n\0x=1; path=/p", 14),
                                        std::string("n\0y=2", 5), "c=3\rX: 1", "b=2"},
                                       domain);
    EXPECT_EQ(jar.m_map.GetCount(), 3u);
    EXPECT_EQ(jar.m_map.Lookup("n"), nullptr);
    CStringA header;
    ZotAddCookiesToClientHeader(jar, header);
    EXPECT_EQ(Str(header), "Cookie: b=2\r\n");

    CZotHttpCookies bad;
    bad.m_map.SetAt("x", Cookie("x", std::string("1\0", 2)));
    header.Empty();
    ZotAddCookiesToClientHeader(bad, header);
    EXPECT_EQ(Str(header), ""); // nothing left to send: no line at all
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

TEST(ZotCookieTic, WritesTheJarOfAResponse)
{
    CZotHttpCookies jar;
    jar.m_map.SetAt("lang", Cookie("lang", "en", "/"));
    EXPECT_EQ(Written(jar), "[m(\n[n:4:lang|p:1:/|m:2:en|d:0:|])]");
    EXPECT_EQ(Written(CZotHttpCookies()), "[m()]");

    // A jar parsed from a response has the same four tags and nothing else.
    struct Case { const char* value; const char* bytes; };
    const Case cases[] = {
        {"lang=en; Path=/", "[m(\n[n:4:lang|p:1:/|m:2:en|d:0:|])]"},
        {"sid=a;b; Path=/app; Domain=.Example.TEST; Secure; HttpOnly",
         "[m(\n[n:3:sid|p:0:|m:1:a|d:0:|])]"},
        {"sid=\"a|b\"; Domain=.Example.TEST; Max-Age=60; Path=/app",
         "[m(\n[n:3:sid|p:4:/app|m:5:\"a|b\"|d:12:example.test|])]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CStringA domain;
        const CZotHttpCookies parsed = Parsed({c.value}, domain);
        const std::string bytes = Written(parsed);
        EXPECT_EQ(bytes, c.bytes);
        CZotHttpCookies back;
        back.m_map.SetAt("stale", Cookie("stale", "1"));
        EXPECT_EQ(ReadInto(back, bytes), "");
        EXPECT_EQ(Summary(back), Summary(parsed));
    }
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

    // A jar without a cookie list keeps the cookies it held.
    CZotHttpCookies jar;
    jar.m_map.SetAt("a", Cookie("a", "1"));
    EXPECT_EQ(ReadInto(jar, "[x=1|]"), "");
    EXPECT_EQ(Summary(jar), "a=1||");
}

// Every case starts from a cookie file of one cookie, as WriteToFile makes it.
class ZotCookieFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_gzip = kvtest::FindPeer("gzip");
        // scripts/setup installs gzip: its absence is a broken machine, not a skip.
        ASSERT_FALSE(m_gzip.empty()) << "peer program 'gzip' is not installed on this machine";
        ASSERT_TRUE(m_dir.Ok());
        m_jar.m_map.SetAt("sid", Cookie("sid", "42", "/", "example.test"));
        ASSERT_TRUE(m_jar.WriteToFile(m_dir.WP("example.test.txt"), m_err, m_text)) << Failure(m_err, m_text);
    }

    std::string m_gzip;
    ScratchDir m_dir;
    CZotHttpCookies m_jar;
    ZotTermErr m_err;
    CStringW m_text;
};

TEST_F(ZotCookieFile, RoundTripsThroughAFileGzipAccepts)
{
    // The peer checks the whole member and gives back the tagged text.
    std::string out;
    EXPECT_EQ(kvtest::RunPeer({m_gzip, "-t", m_dir.P("example.test.txt")}, "", out), 0);
    EXPECT_EQ(kvtest::RunPeer({m_gzip, "-dc", m_dir.P("example.test.txt")}, "", out), 0);
    EXPECT_EQ(out, "[m(\n[n:3:sid|p:1:/|m:2:42|d:12:example.test|])]");

    CZotHttpCookies back;
    ASSERT_TRUE(back.ReadFromFile(m_dir.WP("example.test.txt"), m_err, m_text)) << Failure(m_err, m_text);
    EXPECT_EQ(Summary(back), Summary(m_jar));

    // A file the peer compressed reads as well.
    kvfiletest::WriteBytes(m_dir.P("peer.txt"), "[m(\n[n:1:a|p:0:|m:1:1|d:0:|]\n[n:1:b|p:0:|m:1:2|d:0:|])]");
    ASSERT_EQ(kvtest::RunPeer({m_gzip, "-n", m_dir.P("peer.txt")}, "", out), 0);
    ASSERT_TRUE(back.ReadFromFile(m_dir.WP("peer.txt.gz"), m_err, m_text)) << Failure(m_err, m_text);
    EXPECT_EQ(Summary(back), "a=1|| ; b=2||");

    EXPECT_FALSE(back.ReadFromFile(m_dir.WP("missing.txt"), m_err, m_text));
    EXPECT_EQ(m_err.m_kind, ZotErrGeneral);
    const std::string expected = "Cannot open file: " + m_dir.P("missing.txt") + ": ";
    EXPECT_EQ(kvfiletest::U8(m_text).substr(0, expected.size()), expected);
    EXPECT_EQ(Summary(back), "a=1|| ; b=2||"); // a failed read keeps the jar

    EXPECT_FALSE(m_jar.WriteToFile(m_dir.WP("no/such/folder/x.txt"), m_err, m_text));
    EXPECT_EQ(m_err.m_kind, ZotErrGeneral);
    EXPECT_EQ(kvfiletest::U8(m_text).rfind("Cannot open file: ", 0), 0u);
}

// Whatever gzip refuses, the jar refuses too, and keeps what it held: the
// trailer after the jar's closing byte is read and checked.
TEST_F(ZotCookieFile, DamagedFilesFailLikeGzipAndLeaveTheJar)
{
    const std::string good = kvfiletest::ReadBytes(m_dir.P("example.test.txt"));
    ASSERT_GT(good.size(), 18u);

    struct Case { const char* name; std::string bytes; };
    std::string crc = good, length = good;
    crc[good.size() - 8] = char(crc[good.size() - 8] ^ 0x01);
    length[good.size() - 1] = char(length[good.size() - 1] ^ 0x40);
    const Case cases[] = {
        {"checksum", crc},
        {"length", length},
        {"cut in the trailer", good.substr(0, good.size() - 4)},
        {"cut in the data", good.substr(0, good.size() - 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvfiletest::WriteBytes(m_dir.P("bad.txt"), c.bytes);
        std::string out;
        EXPECT_NE(kvtest::RunPeer({m_gzip, "-t", m_dir.P("bad.txt")}, "", out), 0);
        CZotHttpCookies jar;
        jar.m_map.SetAt("old", Cookie("old", "1"));
        EXPECT_FALSE(jar.ReadFromFile(m_dir.WP("bad.txt"), m_err, m_text));
        EXPECT_EQ(m_err.m_kind, ZotErrGeneral) << Failure(m_err, m_text);
        EXPECT_EQ(Summary(jar), "old=1||");
    }

    // A name listed twice.
    kvfiletest::WriteBytes(m_dir.P("dup"), "[m(\n[n:1:a|p:0:|m:1:1|d:0:|]\n[n:1:a|p:0:|m:1:2|d:0:|])]");
    std::string out;
    ASSERT_EQ(kvtest::RunPeer({m_gzip, "-n", m_dir.P("dup")}, "", out), 0);
    CZotHttpCookies jar;
    jar.m_map.SetAt("old", Cookie("old", "1"));
    EXPECT_FALSE(jar.ReadFromFile(m_dir.WP("dup.gz"), m_err, m_text));
    EXPECT_EQ(Failure(m_err, m_text), "6|key already in map: a");
    EXPECT_EQ(Summary(jar), "old=1||");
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
