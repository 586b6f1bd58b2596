#include "QvChromeProxy.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <csignal>
#include <unistd.h>

#include <string>
#include <vector>

#include "ChromeTestHost.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "zot-json.h"
#include "zot-utf.h"

namespace {

using kvtest::TestHostProcess;

// Checks every message by the text rule with python3's json: each parses,
// is pure ASCII, and has a line feed right after exactly those separating
// commas that end a line of 128 characters or more. Prints one verdict per
// message.
const char* const kTextRuleChecker = R"(
import json, sys
def verdict(text):
    try:
        text.decode('ascii')
    except UnicodeDecodeError:
        return 'not ascii'
    s = text.decode('ascii')
    try:
        json.loads(s)
    except ValueError as e:
        return 'no json: %s' % e
    in_string = False; escaped = False; line_start = 0; i = 0
    while i < len(s):
        c = s[i]
        if in_string:
            if escaped: escaped = False
            elif c == '\\': escaped = True
            elif c == '"': in_string = False
            elif c == '\n': return 'raw line feed in a string'
        elif c == '"': in_string = True
        elif c == '\n':
            return 'line feed not after a separating comma at %d' % i
        elif c == ',':
            wants = i + 1 - line_start >= 128
            has = i + 1 < len(s) and s[i + 1] == '\n'
            if wants != has:
                return 'comma at %d: line feed %s' % (i, 'missing' if wants else 'too early')
            if has:
                i += 1; line_start = i + 1
        i += 1
    return 'ok'
data = sys.stdin.buffer.read()
pos = 0
while pos < len(data):
    n = int.from_bytes(data[pos:pos + 4], 'little'); pos += 4
    print(verdict(data[pos:pos + n])); pos += n
)";

std::vector<std::string> TextRuleVerdicts(const std::vector<std::string>& messages)
{
    std::string input;
    for (const std::string& m : messages)
        input += kvtest::Frame(m);
    std::string output;
    EXPECT_EQ(kvtest::RunPython(kTextRuleChecker, input, output), 0);
    std::vector<std::string> verdicts;
    size_t start = 0;
    for (size_t lf; (lf = output.find('\n', start)) != std::string::npos; start = lf + 1)
        verdicts.push_back(output.substr(start, lf - start));
    return verdicts;
}

class DispatcherTest : public kvtest::ScratchDirTest
{
};

TEST_F(DispatcherTest, RepliesByCallbackIdAndStaysSilentOnBadRequests)
{
    TestHostProcess host(m_root);
    ASSERT_TRUE(host.started);
    struct Case
    {
        const char* request;
        const char* reply; // "" for none
    };
    const Case cases[] = {
        {R"({"name":"ping","callbackId":5})", R"({"callbackId":"5","result":true})"},
        {R"({"name":"ping"})", ""},
        {R"({"name":"Initialize","callbackId":"i"})", R"({"callbackId":"i","result":true})"},
        {R"({"name":"getProp","args":["version","product-version"],"callbackId":"v"})",
         R"({"callbackId":"v","result":{"version":"2-1-1","product-version":"2-1-1"}})"},
        {R"({"name":"getProp","args":"version","callbackId":"s"})", R"({"callbackId":"s","result":"2-1-1"})"},
        {R"({"name":"getProp","args":"toolbar","callbackId":"t"})", R"({"callbackId":"t"})"},
        {R"({"name":"getProp","args":["toolbar","version"],"callbackId":"tv"})",
         R"({"callbackId":"tv","result":{"version":"2-1-1"}})"},
        {R"({"name":"getUIItems","args":"IDS_Btn_Ok","callbackId":"u"})", R"({"callbackId":"u","result":"&OK"})"},
        {R"({"name":"getProp","args":"IDS_No_Such_Text","callbackId":"n"})", R"({"callbackId":"n","result":""})"},
        {R"({"name":"getProp","args":[],"callbackId":"e"})", ""},
        {R"({"name":"getProp","args":["version",3],"callbackId":"e"})", ""},
        {R"({"name":"getUIItems","args":["version"],"callbackId":"e"})", ""},
        {R"({"name":"getProp","callbackId":"e"})", ""},
        {R"({"name":"getProp","args":"version"})", ""},
        {R"({"name":"onAuthRequired","args":["{}"],"callbackId":"a"})", R"({"callbackId":"a","result":""})"},
        {R"({"name":"onAuthRequired","callbackId":"a"})", ""},
        {R"({"name":"Ping","callbackId":"x"})", ""},
        {R"({"callbackId":"x"})", ""},
        {R"(not json)", ""},
        {R"({"name":"updateNativeToolbar","args":[1,2,3],"callbackId":"x"})", ""},
        {R"({"name":"setToolbarVisible","args":["true"]})", ""},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        ASSERT_TRUE(host.Send(c.request));
        if (*c.reply)
            expected.push_back(c.reply);
    }
    EXPECT_EQ(host.RepliesUntilSync(), expected);
}

TEST_F(DispatcherTest, EnsureUptodateReportsTheStampFirstChangedThenCurrent)
{
    TestHostProcess host(m_root);
    ASSERT_TRUE(host.Send(R"({"name":"ensureUptodate","callbackId":"1"})"));
    ASSERT_TRUE(host.Send(R"({"name":"ensureUptodate","callbackId":"2"})"));
    const std::vector<std::string> replies = host.RepliesUntilSync();
    ASSERT_EQ(replies.size(), 2u);
    const std::string prefix = R"({"callbackId":"1","result":{"timestamp":)";
    ASSERT_EQ(replies[0].rfind(prefix, 0), 0u) << replies[0];
    const std::string stamp = replies[0].substr(prefix.size(), replies[0].find(',', prefix.size()) - prefix.size());
    EXPECT_EQ(replies[0], prefix + stamp + R"(,"uptodate":false}})");
    EXPECT_EQ(replies[1], R"({"callbackId":"2","result":{"timestamp":)" + stamp + R"(,"uptodate":true}})");
}

TEST_F(DispatcherTest, ArgumentsAsArrayOrObjectReachTheRegistryAlike)
{
    TestHostProcess host(m_root);
    const char* const requests[] = {
        R"({"name":"Initialize","callbackId":"i"})",
        R"({"name":"addBrowser","args":[12]})",
        R"({"name":"addBrowser","args":{"0":"13"}})",
        // The same frame report as an array and as an object, on two tabs.
        R"({"name":"addFrame","args":[12,"12","true","https://a.example/","loading"]})",
        R"({"name":"addFrame","args":{"0":"13","1":"13","2":"true","3":"https://a.example/","4":"loading"}})",
        // The flag is compared exactly: "TRUE" is not top.
        R"({"name":"addFrame","args":[12,"f2","TRUE","https://b.example/","complete"]})",
        R"({"name":"addFrame","args":[13,"f3","false"]})",
        R"({"name":"updateFrame","args":[12,"12","https://c.example/","complete"]})",
        R"({"name":"removeFrame","args":[13,"f3","true"]})",
        R"({"name":"addFrame","args":[99,"f","true"]})",
        R"({"name":"onMessage","args":[12,"12","hello","{}"]})",
        R"({"name":"updateToolbarPosition","args":[12,"true","w1"]})",
        R"({"name":"onWindowRemoved","args":["w1"]})",
    };
    for (const char* r : requests)
        ASSERT_TRUE(host.Send(r));
    ASSERT_TRUE(host.Send(R"({"name":"getProp","args":"test-registry","callbackId":"r"})"));
    const std::vector<std::string> replies = host.RepliesUntilSync();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1], R"({"callbackId":"r","result":")"
                          R"(12:12:top:https:\/\/c.example\/:complete;12:f2:sub:https:\/\/b.example\/:complete;)"
                          R"(13:13:top:https:\/\/a.example\/:loading;"})");
}

// A reply of exactly `size` bytes carrying `units` copies of one unit: the
// envelope is counted from the callback id.
std::string TextPropertyFor(size_t size, const std::string& callbackId)
{
    const size_t envelope = std::string(R"({"callbackId":"","result":""})").size() + callbackId.size();
    return "test-text:" + std::to_string(size - envelope) + ":41";
}

struct ChunkedReply
{
    std::vector<std::string> chunks;
    std::string joined; // the data members, unescaped, in order
};

TEST_F(DispatcherTest, LongRepliesAreChunkedAndFollowTheTextRule)
{
    TestHostProcess host(m_root);
    // Whole up to 1,048,575 bytes; from 1,048,576 on in chunks of 204,800
    // units; non-ASCII text counts six characters per unit once escaped.
    const std::string whole = TextPropertyFor(1048575, "w");
    const std::string six = TextPropertyFor(1048576, "c");
    ASSERT_TRUE(host.Send(R"({"name":"getProp","args":")" + whole + R"(","callbackId":"w"})"));
    ASSERT_TRUE(host.Send(R"({"name":"getProp","args":")" + six + R"(","callbackId":"c"})"));
    ASSERT_TRUE(host.Send(R"({"name":"getProp","args":"test-text:200000:E9","callbackId":"x"})"));
    // Many members: the line feeds of the text rule.
    std::string names;
    for (int i = 0; i < 30; ++i)
        names += std::string(i ? "," : "") + "\"IDS_Btn_Ok\",\"version\"";
    ASSERT_TRUE(host.Send(R"({"name":"getProp","args":[)" + names + R"(],"callbackId":"m"})"));
    const std::vector<std::string> replies = host.RepliesUntilSync();
    ASSERT_EQ(replies.size(), 1u + 6u + 6u + 1u);

    EXPECT_EQ(replies[0].size(), 1048575u);
    EXPECT_EQ(replies[0].rfind(R"({"callbackId":"w","result":"AAAA)", 0), 0u);

    // The python peer reassembles each chunked reply and compares it with
    // the reply the host would have sent whole.
    std::string script = R"(
import json, sys
msgs = json.load(sys.stdin)
def check(chunks, want_prefix, value):
    parts = [json.loads(c)['chunk'] for c in chunks]
    n = len(parts)
    assert [p['index'] for p in parts] == list(range(n)), 'index'
    assert all(p['count'] == n for p in parts), 'count'
    assert [p['last'] for p in parts] == [False] * (n - 1) + [True], 'last'
    assert all(len(c) <= 1048576 for c in chunks), 'size'
    text = ''.join(p['data'] for p in parts)
    reply = json.loads(text)
    assert reply['callbackId'] == want_prefix and reply['result'] == value, 'content'
    return [len(p['data']) for p in parts]
print(check(msgs[1:7], 'c', 'A' * (1048576 - 30)))
print(check(msgs[7:13], 'x', '\u00e9' * 200000))
)";
    std::string input = "[";
    for (size_t i = 0; i < replies.size(); ++i) {
        input += (i ? "," : "") + std::string("\"");
        for (char ch : replies[i])
            input += ch == '"' ? std::string("\\\"") : ch == '\\' ? std::string("\\\\") : ch == '\n' ? std::string("\\n") : std::string(1, ch);
        input += "\"";
    }
    input += "]";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, input, output), 0) << output;
    EXPECT_EQ(output, "[204800, 204800, 204800, 204800, 204800, 24576]\n"
                      "[204800, 204800, 204800, 204800, 204800, 176030]\n");

    const std::vector<std::string> verdicts = TextRuleVerdicts(replies);
    ASSERT_EQ(verdicts.size(), replies.size());
    for (size_t i = 0; i < verdicts.size(); ++i)
        EXPECT_EQ(verdicts[i], "ok") << "message " << i;
    EXPECT_NE(replies.back().find(",\n"), std::string::npos) << "the long reply has line feeds";
}

TEST_F(DispatcherTest, HostOutlivesAClosedOutputAndEndsWithItsInput)
{
    TestHostProcess host(m_root);
    ASSERT_TRUE(host.Send(R"({"name":"ping","callbackId":"1"})"));
    ASSERT_TRUE(host.replies->WaitFor(1));
    // The browser stops reading: the next replies cannot be written.
    ::close(host.child.StdoutFd());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(host.Send(R"({"name":"getProp","args":"test-text:300000:41","callbackId":"2"})"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    platform::ExitStatus status;
    std::string error;
    ASSERT_TRUE(host.child.WaitFor(std::chrono::milliseconds(0), false, status, error));
    EXPECT_TRUE(status.timedOut) << "the host ended while its input was open";
    host.child.CloseStdin();
    ASSERT_TRUE(host.child.WaitFor(std::chrono::seconds(20), true, status, error));
    EXPECT_TRUE(status.Succeeded()) << "signal " << status.signal << " code " << status.code;
}

TEST_F(DispatcherTest, TerminateSignalQuitsWithTheEndMarker)
{
    TestHostProcess host(m_root);
    ASSERT_TRUE(host.Send(R"({"name":"ping","callbackId":"1"})"));
    ASSERT_TRUE(host.replies->WaitFor(1));
    std::string error;
    ASSERT_TRUE(host.child.Kill(SIGTERM, error)) << error;
    platform::ExitStatus status;
    ASSERT_TRUE(host.child.WaitFor(std::chrono::seconds(5), true, status, error));
    EXPECT_TRUE(status.Succeeded());
    host.replies->Join();
    EXPECT_EQ(host.replies->Rest(), kvtest::LengthWord(0xFFFFFFFFu));
}

// ---- chunking of any text, in process --------------------------------------------

TEST(ChromeChunks, PiecesKeepEveryChunkWithinTheLimit)
{
    struct Case
    {
        const char* name;
        CStringW text;
        std::vector<int> pieces; // empty: only check the limit
    };
    auto repeat = [](char16_t unit, int count) {
        CStringW s;
        char16_t* p = s.GetBuffer(count);
        for (int i = 0; i < count; ++i)
            p[i] = unit;
        s.ReleaseBufferSetLength(count);
        return s;
    };
    const Case cases[] = {
        {"ascii", repeat(u'a', 1048576), {204800, 204800, 204800, 204800, 204800, 24576}},
        {"six-character escapes", repeat(u'\u00e9', 600000), {}},
        {"angle brackets", repeat(u'<', 1048576), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> pieces = CQvProxy::ChunkPieces(c.text);
        if (!c.pieces.empty()) {
            EXPECT_EQ(pieces, c.pieces);
        }
        int start = 0;
        for (int units : pieces) {
            EXPECT_GT(units, 0);
            EXPECT_LE(units, CQvProxy::kChunkUnits);
            EXPECT_LE(JSONEscapeStr(c.text.Mid(start, units)).GetLength(), 1048576 - 256);
            start += units;
        }
        EXPECT_EQ(start, c.text.GetLength());
    }
}

} // namespace
