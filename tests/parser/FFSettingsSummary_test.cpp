#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FFSettings.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Store(const CPasscard& pc)
{
    ZOT::CZotArray<unsigned char> out;
    EXPECT_TRUE(pc.StoreNonSecret(out));
    return Bytes(out.GetData(), out.GetData() + out.GetCount());
}

bool Load(CPasscard& pc, const Bytes& b)
{
    return pc.LoadNonSecret(b.empty() ? nullptr : b.data(), static_cast<int>(b.size()));
}

void PutU16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

void PutU32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A record of the summary: tag, length, bytes.
void Record(Bytes& b, unsigned tag, const std::string& data)
{
    PutU16(b, tag);
    PutU32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
}

std::string Le32(int32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += char(static_cast<uint32_t>(v) >> (8 * i));
    return s;
}

Bytes Summary(uint32_t flags, std::initializer_list<std::pair<unsigned, std::string>> records)
{
    Bytes b;
    PutU32(b, flags);
    for (const auto& r : records)
        Record(b, r.first, r.second);
    return b;
}

std::vector<CStringW> Names(const CPasscard::CNameList& list)
{
    std::vector<CStringW> out;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        out.push_back(list.GetNext(pos));
    return out;
}

CPasscard FullLogin()
{
    CPasscard pc;
    pc.m_sMatchURL = u"https://bank.example/login";
    pc.m_sGotoURL = u"https://bank.example/start?x=\u00e9";
    pc.m_nScriptsCount = 7;
    pc.m_nPriority = 3;
    pc.m_nMostPopular = -2;
    pc.m_sPrompt = u"Prompt \u65e5\u672c";
    pc.m_sHash = u"ABCD1234";
    for (unsigned char c : {0u, 1u, 255u, 10u})
        pc.m_aIcon.Add(c);
    pc.m_sPasscardID = u"{1234-5678}";
    pc.AddPasscardAfter(u"Step two");
    pc.AddPasscardAfter(u"Step three \U0001F600");
    pc.AddPasscardBefore(u"Step zero");
    pc.m_bEncrypted = 1;
    pc.AddField(u"user", u"secret-user", QvFieldText, 0);  // fields are not part of the summary
    return pc;
}

} // namespace

TEST(CPasscardSummary, RoundTripKeepsEveryNonSecretValue)
{
    const CPasscard pc = FullLogin();
    const Bytes bytes = Store(pc);
    const std::string raw(bytes.begin(), bytes.end());
    EXPECT_EQ(raw.find("secret-user"), std::string::npos);

    CPasscard back;
    back.m_nScriptsCount = 99;
    ASSERT_TRUE(Load(back, bytes));
    EXPECT_EQ(back.m_sMatchURL, pc.m_sMatchURL);
    EXPECT_EQ(back.m_sGotoURL, pc.m_sGotoURL);
    EXPECT_EQ(back.m_nScriptsCount, 7);
    EXPECT_EQ(back.m_nPriority, 3);
    EXPECT_EQ(back.m_nMostPopular, -2);
    EXPECT_EQ(back.m_sPrompt, pc.m_sPrompt);
    EXPECT_EQ(back.m_sHash, pc.m_sHash);
    ASSERT_EQ(back.m_aIcon.GetCount(), 4u);
    EXPECT_EQ(0, std::memcmp(back.m_aIcon.GetData(), pc.m_aIcon.GetData(), 4));
    EXPECT_EQ(back.m_sPasscardID, pc.m_sPasscardID);
    EXPECT_EQ(Names(back.m_lsPasscardsAfter), Names(pc.m_lsPasscardsAfter));
    EXPECT_EQ(Names(back.m_lsPasscardsBefore), Names(pc.m_lsPasscardsBefore));
    EXPECT_EQ(back.m_bEncrypted, 1);
    EXPECT_EQ(back.m_bLoaded, 1);
    EXPECT_EQ(back.m_bInMemory, 0);
    EXPECT_TRUE(back.m_lFields.IsEmpty());
    EXPECT_EQ(Store(back), bytes);
}

TEST(CPasscardSummary, ByteLayoutOfSmallLogins)
{
    struct Case
    {
        const char* what;
        const char16_t* match;
        const char16_t* gotoUrl;
        int priority;
        int scripts;
        Bytes expected;
    };
    const Case cases[] = {
        {"plain", u"http://a/", u"g", 0, -1,
         Summary(0, {{2, "http://a/"}, {1, "g"}})},
        {"default login", u"http://a/", u"g", 1, -1,
         Summary(0, {{2, "http://a/&[QvDf]"}, {1, "g"}})},
        {"priority kept in a record", u"m", u"", 2, -1,
         Summary(0, {{2, "m&[QvDf]"}, {1, ""}, {3, Le32(2)}})},
        {"scripts count", u"m", u"g", 1, 7,
         Summary(0, {{2, "m&[QvSc=007]&[QvDf]"}, {1, "g"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPasscard pc;
        pc.m_sMatchURL = c.match;
        pc.m_sGotoURL = c.gotoUrl;
        pc.m_nPriority = c.priority;
        pc.m_nScriptsCount = static_cast<int16_t>(c.scripts);
        EXPECT_EQ(Store(pc), c.expected);
        CPasscard back;
        ASSERT_TRUE(Load(back, c.expected));
        EXPECT_EQ(back.m_sMatchURL, c.match);
        EXPECT_EQ(back.m_nPriority, c.priority);
        EXPECT_EQ(back.m_nScriptsCount, c.scripts);
    }
}

TEST(CPasscardSummary, SafenoteIsTheFlagsWordAlone)
{
    CPasscard note;
    note.SetSafenote(u"text");
    note.m_bEncrypted = 1;
    note.m_sPrompt = u"not stored";
    EXPECT_EQ(Store(note), (Bytes{1, 0, 0, 0}));

    CPasscard back;
    back.m_sMatchURL = u"kept";
    back.m_sPrompt = u"kept too";
    ASSERT_TRUE(Load(back, Bytes{0x03, 0, 0, 0}));
    EXPECT_EQ(back.m_bEncrypted, 1);
    EXPECT_EQ(back.m_bLoaded, 1);
    EXPECT_EQ(back.m_sMatchURL, u"kept");
    EXPECT_EQ(back.m_sPrompt, u"kept too");
}

TEST(CPasscardSummary, UnknownTagsAreSkippedAndLaterRecordsRead)
{
    const Bytes b = Summary(0, {{11, "whatever"}, {0, "ignored"}, {2, "http://m/"}, {999, ""}, {1, "http://g/"},
                                {10, Le32(5)}, {3, Le32(-4)}});
    CPasscard pc;
    pc.m_sPrompt = u"old prompt";
    pc.m_sHash = u"old hash";
    pc.AddPasscardAfter(u"old link");
    ASSERT_TRUE(Load(pc, b));
    EXPECT_EQ(pc.m_sMatchURL, u"http://m/");
    EXPECT_EQ(pc.m_sGotoURL, u"http://g/");
    EXPECT_EQ(pc.m_nMostPopular, 5);
    EXPECT_EQ(pc.m_nPriority, 0);  // a negative priority reads as 0
    EXPECT_EQ(pc.m_sPrompt, u"old prompt");  // kept without a prompt record
    EXPECT_TRUE(pc.m_sHash.IsEmpty());
    EXPECT_TRUE(pc.m_lsPasscardsAfter.IsEmpty());
}

TEST(CPasscardSummary, LinkRecordsAreSplitTrimmedAndDeduplicated)
{
    const Bytes b = Summary(0, {{2, "m"}, {1, "g"}, {7, " one \ntwo\none"}, {6, "pre\r"}});
    CPasscard pc;
    ASSERT_TRUE(Load(pc, b));
    EXPECT_EQ(Names(pc.m_lsPasscardsAfter), (std::vector<CStringW>{u"one", u"two"}));
    EXPECT_EQ(Names(pc.m_lsPasscardsBefore), (std::vector<CStringW>{u"pre"}));
}

TEST(CPasscardSummary, DamagedSummariesAreRefusedAndLeaveTheLoginAlone)
{
    Bytes negative;
    PutU32(negative, 0);
    PutU16(negative, 2);
    PutU32(negative, 0xFFFFFFF0u);  // -16
    negative.insert(negative.end(), 20, 'x');
    Bytes oversized = Summary(0, {{2, "m"}, {1, "g"}});
    oversized[4 + 2] = 200;  // first record claims 200 bytes
    Bytes hugeLength = Summary(0, {{2, "m"}, {1, "g"}});
    hugeLength[4 + 5] = 0x7F;  // 2 GiB minus a little
    Bytes cutHeader = Summary(0, {{2, "m"}, {1, "g"}});
    cutHeader.push_back(4);
    cutHeader.push_back(0);
    cutHeader.push_back(1);
    Bytes cutData = Summary(0, {{2, "m"}, {1, "goto"}});
    cutData.pop_back();

    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"short flags", {1, 0, 0}},
        {"negative length", negative},
        {"length past the end", oversized},
        {"huge length", hugeLength},
        {"record header cut", cutHeader},
        {"record data cut", cutData},
        {"priority of 2 bytes", Summary(0, {{2, "m"}, {1, "g"}, {3, "\x02\x00"}})},
        {"most-used of 5 bytes", Summary(0, {{2, "m"}, {1, "g"}, {10, std::string(5, '\0')}})},
        {"bad UTF-8 address", Summary(0, {{2, "http://\xC3("}, {1, "g"}})},
        {"bad UTF-8 in ignored tag 0", Summary(0, {{0, "\xFF"}, {2, "m"}, {1, "g"}})},
        {"no goto address", Summary(0, {{2, "m"}})},
        {"no match address", Summary(0, {{1, "g"}, {4, "prompt"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPasscard pc;
        pc.m_sMatchURL = u"untouched";
        pc.m_nPriority = 1;
        pc.m_bLoaded = 1;
        EXPECT_FALSE(Load(pc, c.bytes));
        EXPECT_EQ(pc.m_sMatchURL, u"untouched");
        EXPECT_EQ(pc.m_nPriority, 1);
        EXPECT_EQ(pc.m_bLoaded, 0);
    }
}

TEST(CPasscardSummary, LoginInMemoryIsNotOverwritten)
{
    CPasscard pc;
    pc.m_bInMemory = 1;
    pc.m_sMatchURL = u"from file";
    EXPECT_TRUE(Load(pc, Summary(0, {{2, "from summary"}, {1, "g"}})));
    EXPECT_TRUE(Load(pc, Bytes{1}));
    EXPECT_EQ(pc.m_sMatchURL, u"from file");
}

TEST(CPasscardSummary, PythonReadsOurLayoutAndWritesOneWeRead)
{
    KV_REQUIRE_PEER(python, "python3");
    const Bytes ours = Store(FullLogin());
    const std::string reader = R"(
import struct, sys
b = sys.stdin.buffer.read()
flags, = struct.unpack_from('<I', b, 0)
out = ['flags=%d' % flags]
at = 4
while at < len(b):
    tag, n = struct.unpack_from('<Hi', b, at)
    at += 6
    data = b[at:at + n]
    at += n
    if tag in (3, 10):
        out.append('%d=%d' % (tag, struct.unpack('<i', data)[0]))
    elif tag == 8:
        out.append('8=' + data.hex())
    else:
        out.append('%d=%s' % (tag, data.decode('utf-8').encode('unicode_escape').decode('ascii')))
print('|'.join(out), end='')
)";
    std::string printed;
    ASSERT_EQ(kvtest::RunPython(reader, std::string(ours.begin(), ours.end()), printed), 0);
    EXPECT_EQ(printed, "flags=1|2=https://bank.example/login&[QvSc=007]&[QvDf]|1=https://bank.example/start?x=\\xe9"
                       "|3=3|10=-2|4=Prompt \\u65e5\\u672c|9=ABCD1234|8=0001ff0a|5={1234-5678}"
                       "|7=Step two\\nStep three \\U0001f600|6=Step zero");

    const std::string writer = R"(
import struct, sys
def rec(tag, data):
    return struct.pack('<Hi', tag, len(data)) + data
b = struct.pack('<I', 0) + rec(2, 'http://caf\u00e9.example/&[QvSc=012]'.encode()) + rec(1, b'') \
    + rec(12, b'\x00\x01') + rec(5, '\U0001F511'.encode())
sys.stdout.buffer.write(b)
)";
    std::string bytes;
    ASSERT_EQ(kvtest::RunPython(writer, "", bytes), 0);
    CPasscard pc;
    ASSERT_TRUE(Load(pc, Bytes(bytes.begin(), bytes.end())));
    EXPECT_EQ(pc.m_sMatchURL, u"http://caf\u00e9.example/");
    EXPECT_EQ(pc.m_nScriptsCount, 12);
    EXPECT_EQ(pc.m_nPriority, 0);
    EXPECT_EQ(pc.m_sPasscardID, u"\U0001F511");
    EXPECT_EQ(pc.m_bEncrypted, 0);
}

// ---- address score -------------------------------------------------------------------

TEST(QvCompareUrls, PageAddressScores)
{
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        int score;
    };
    const Case cases[] = {
        {u"http://site.example/login", u"http://site.example/login/", 21},
        {u"HTTP://Site.Example/Login", u"http://site.example/login", 21},
        {u"http://a.example/a/b/c", u"http://a.example/a/b/d", 7},
        {u"http://a.example/x", u"http://a.example/y", 5},
        {u"http://a.example/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/1", u"http://a.example/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/2", 19},
        {u"http://a.example/", u"http://b.example/", 1},
        {u"http://127.0.0.1/app", u"http://localhost/app", 20},
        {u"http://a.example/login?x=1", u"http://a.example/login?y=2", 20},  // the query is no part of the path
        {u"http://a.example/Login", u"http://a.example/login?y", 5},        // paths compare case-sensitively
        {u"https://a.example/p", u"http://a.example/p", 20},               // web schemes all default to port 80
        {u"http://a.example:8080/p", u"http://a.example/p", 4},
        {u"ftp://a.example/p", u"http://a.example/p", 4},                   // ftp has no default port
        {u"http://A.EXAMPLE/p", u"http://a.example/q", 5},
        {u"/Users/me/Doc.html", u"file:///users/ME/doc.html", 21},
        {u"/Users/me/Doc.html", u"file:///users/ME/other.html", 0},
        {u"mailto:me@a.example", u"http://a.example/", 0},
        {u"", u"http://a.example/", 0},
        {u"about:blank", u"http://a.example/", 0},
        {u"http:///nohost", u"http:///nohost/x", 0},
        {u"site.example", u"http://site.example/", 0},  // no scheme: all path, no host
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.a)) + " vs " + kvtest::Printable(CStringW(c.b)));
        EXPECT_EQ(QvCompareUrls(c.a, c.b), c.score);
    }
}

TEST(QvCompareUrls, ProgramAddressScores)
{
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        int score;
    };
    const Case cases[] = {
        {u"exe://C:\\Apps\\mail.exe/*Mail", u"exe://C:\\Apps\\mail.exe/Inbox - Mail", 20},
        {u"exe://C:\\Apps\\mail.exe/Mail*", u"exe://C:\\Apps\\mail.exe/Inbox - Mail", 4},
        {u"exe://C:\\Apps\\mail.exe/Inbox*", u"exe://C:\\Apps\\mail.exe/Inbox - Mail", 20},
        {u"exe://C:\\Apps\\mail.exe/*box*", u"exe://C:\\Apps\\mail.exe/Inbox - Mail", 20},
        {u"exe://C:\\Apps\\mail.exe/box", u"exe://C:\\Apps\\mail.exe/Inbox", 4},
        {u"exe://C:\\Apps\\mail.exe/inbox", u"exe://D:\\Other\\MAIL.exe/INBOX", 20},
        {u"exe://C:\\Apps\\mail.exe", u"exe://C:\\Apps\\mail.exe/Anything", 21},
        {u"exe://C:\\Apps\\mail.exe/", u"exe://C:\\Apps\\mail.exe/Anything", 21},
        {u"exe://C:\\Apps\\mail.exe/Inbox", u"exe://C:\\Apps\\mail.exe", 4},
        {u"exe://C:\\Apps\\mail.exe/*", u"exe://C:\\Apps\\mail.exe/x", 20},
        {u"exe://C:\\Apps\\mail.exe/**", u"exe://C:\\Apps\\mail.exe/x", 20},
        {u"exe://C:\\Apps\\mail.exe/Inbox", u"exe://C:\\Apps\\chat.exe/Inbox", 0},
        {u"exe://C:\\Apps\\mail.exe/Inbox", u"http://mail.example/", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.a)) + " vs " + kvtest::Printable(CStringW(c.b)));
        EXPECT_EQ(QvCompareUrls(c.a, c.b), c.score);
    }
}
