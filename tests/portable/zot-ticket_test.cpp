// The support-ticket upload against a python3 TLS server on 127.0.0.1: the
// body as python3's email parser reads it, the attempts against a server
// that drops the first requests, and the error kinds that end the upload.

#include "zot-ticket.h"

#include <gtest/gtest.h>

#include <string>

#include "support/HexText.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-multipart_test.h"

using namespace kvhttp;

namespace {

TEST(ZotTicket, ErrorKindsThatStopOrRetry)
{
    for (int kind = 0; kind <= 19; ++kind) {
        SCOPED_TRACE(kind);
        const bool stop = kind == 1 || kind == 2 || kind == 3 || kind == 10 || kind == 11 || kind == 13 ||
                          kind == 14 || kind == 15;
        const bool retry = kind == 4 || kind == 5 || kind == 12;
        EXPECT_EQ(ZotErrFullStop(ZotErrType(kind)), stop);
        EXPECT_EQ(ZotErrNetworkRetry(ZotErrType(kind)), retry);
    }
}

class ZotTicketPeer : public kvupload::UploadPeerTest
{
protected:
    void SetUp() override
    {
        kvupload::UploadPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        KV_REQUIRE_PEER(openssl, "openssl");
        ASSERT_NE(s_server->m_tlsPort, 0) << "the upload server did not start with TLS";
    }
    static CStringA Host() { return ("127.0.0.1:" + std::to_string(s_server->m_tlsPort)).c_str(); }
};

TEST_F(ZotTicketPeer, UploadsNameAndArchive)
{
    struct Case
    {
        const char* fileName;
        const char* sentName; // as it appears in the filename parameter
        std::string content;
    };
    const Case cases[] = {
        {"dump.zip", "dump.zip", std::string("PK\3\4\0\r\n--x\r\n\xff", 11)},
        {"empty.zip", "empty.zip", ""},
        {"a\"b\\c.zip", "a_b_c.zip", "quoted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        WriteFile(c.fileName, c.content);
        CStringA reply = "stale";
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(XwSendMiniDump("1.2.3", Host(), "/echo/ticket", WPath(c.fileName), reply, err, text)) << U8(text);

        const std::string echoed = Bytes(reply);
        EXPECT_EQ(echoed.rfind("POST /echo/ticket HTTP/1.1\r\n", 0), 0u);
        EXPECT_NE(echoed.find("\r\nContent-Type: multipart/form-data, boundary="), std::string::npos);
        std::string parsed;
        ASSERT_EQ(kvtest::RunPython(kvupload::kParseScript, echoed, parsed), 0);
        const std::string body = echoed.substr(echoed.find("\r\n\r\n") + 4);
        const std::string want =
            "length " + std::to_string(body.size()) + " " + std::to_string(body.size()) + "\n" +
            "content-disposition=form-data; name=\"name\"|Content-Type=text/plain\t31 2E 32 2E 33\n" +
            "content-disposition=form-data; name=\"dump\"; filename=\"" + c.sentName +
            "\"|Content-Type=application/octet-stream|Content-Transfer-Encoding=binary\t";
        ASSERT_EQ(parsed.substr(0, want.size()), want);
        EXPECT_EQ(parsed.substr(want.size()), kvtest::HexText(c.content) + "\n");
    }
}

TEST_F(ZotTicketPeer, AttemptsAndFailures)
{
    WriteFile("dump.zip", "archive bytes");
    struct Case
    {
        const char* path;
        bool ok;
        int requests;
        ZotErrType kind;
        const char* textEnd; // end of the error text, or empty
    };
    const Case cases[] = {
        {"/flaky/4/a", false, 4, ZotErrConnectionLost, "; XwSendMiniDump: too many attempts"},
        {"/flaky/3/b", true, 4, ZotErrNone, ""},
        {"/flaky/1/c", true, 2, ZotErrNone, ""},
        {"/busy/1/a", true, 2, ZotErrNone, ""},
        {"/auth", false, 1, ZotErrAuth, ""},
        {"/status/401", false, 1, ZotErrProtocol, ""},
        {"/status/404", false, 1, ZotErrNotFound, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CStringA reply;
        ZotTermErr err;
        CStringW text;
        EXPECT_EQ(XwSendMiniDump("v", Host(), c.path, WPath("dump.zip"), reply, err, text), c.ok) << U8(text);
        EXPECT_EQ(s_server->Count(c.path), c.requests);
        const std::string message = U8(text);
        if (*c.textEnd) {
            EXPECT_EQ(message.substr(message.size() - std::min(message.size(), strlen(c.textEnd))), c.textEnd);
        }
        if (!c.ok) {
            EXPECT_EQ(message.find("too many attempts") != std::string::npos, *c.textEnd != 0) << message;
            EXPECT_TRUE(reply.IsEmpty());
            EXPECT_EQ(err, c.kind);
        }
    }

    // A missing archive fails before anything is connected.
    CStringA reply = "stale";
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(XwSendMiniDump("v", Host(), "/echo/none", WPath("none.zip"), reply, err, text));
    EXPECT_EQ(err, ZotErrNotFound) << U8(text);
    EXPECT_TRUE(reply.IsEmpty());
    EXPECT_EQ(s_server->Count("/echo/none"), 0);
}

} // namespace
