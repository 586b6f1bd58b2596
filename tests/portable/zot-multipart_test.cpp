// The multipart/form-data body: composed lengths, and bodies sent through
// the HTTP client to a python3 server on 127.0.0.1 and read back with
// python3's email parser; a body never passes its announced length.

#include "zot-multipart.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/HexText.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-multipart_test.h"

using namespace kvhttp;

namespace {

TEST(ZotMultipart, ComposedPiecesAndLengths)
{
    const CStringA boundary = "0123456789ABCDEF";
    struct Case
    {
        const char* type;
        const char* disposition;
        const char* prefix;
    };
    const Case cases[] = {
        {"application/octet-stream", "form-data; name=\"dump\"; filename=\"dump.zip\"",
         "--0123456789ABCDEF\r\ncontent-disposition: form-data; name=\"dump\"; filename=\"dump.zip\"\r\n"
         "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n"},
        {"image/png", "",
         "--0123456789ABCDEF\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: binary\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disposition);
        CStringA out = "old";
        const unsigned length = ZotComposeMIMEpartBinaryPrefix(boundary, c.type, c.disposition, out);
        EXPECT_EQ(Bytes(out), c.prefix);
        EXPECT_EQ(length, unsigned(out.GetLength()));
        const size_t dispositionLine = *c.disposition ? 23 + strlen(c.disposition) : 0;
        EXPECT_EQ(length, 16 + strlen(c.type) + 57 + dispositionLine);
    }
    // The ticket's text part and prefix for a 16-character boundary, a
    // 5-byte name and an 8-byte archive name.
    CStringA piece;
    EXPECT_EQ(ZotComposeMIMEpartString(boundary, "text/plain", "form-data; name=\"name\"", "1.2.3", piece), 100u);
    EXPECT_EQ(ZotComposeMIMEpartBinaryPrefix(boundary, "application/octet-stream",
                                             "form-data; name=\"dump\"; filename=\"dump.zip\"", piece),
              163u);
    EXPECT_EQ(ZotMIMEtailLength(boundary), 22);
    EXPECT_EQ(Bytes(ZotMultipartHeaderLine("A1B2")), "Content-Type: multipart/form-data, boundary=A1B2\r\n");
}

class ZotMultipartPeer : public kvupload::UploadPeerTest
{
protected:

    /** Opens conn on path and sends the header of a streamed POST of length
     *  bytes. */
    static bool Begin(ZotHttpConnection& conn, ZotHttpRequest& req, ZotHttpTxn& txn, const std::string& path,
                      const CStringA& boundary, int64_t length, ZotTermErr& err, CStringW& text)
    {
        ZotHttpConnectoid record;
        record.m_sUrl = Wide("http://127.0.0.1:" + std::to_string(s_server->m_port) + path);
        if (!ZotHttpOpenConn(record, conn, txn, nullptr, err, text))
            return false;
        txn.m_sMethodA = "POST";
        txn.m_sHeadersA = ZotMultipartHeaderLine(boundary);
        txn.m_nBodyType = 2;
        txn.m_nBodyLen = length;
        return ZotHttpSendReceive(conn, req, txn, err, text);
    }
};

TEST_F(ZotMultipartPeer, BodyHasAnnouncedLengthAndParses)
{
    std::mt19937 random(7);
    std::string big(100000, '\0');
    for (auto& ch : big)
        ch = char(random());
    // Bytes that look like line ends and a boundary must come back unchanged.
    big.replace(500, 30, "\r\n--0123ABCD\r\n\r\nxx\r\n--\r\n");
    WriteFile("big.bin", big);
    WriteFile("empty.bin", "");

    struct Part
    {
        bool file;
        const char* type;
        const char* disposition;
        std::string value; // text, or the file's name in the scratch folder
        std::string content;
    };
    const std::vector<Part> parts = {
        {false, "text/plain", "form-data; name=\"name\"", "1.2.3", "1.2.3"},
        {false, "text/plain", "", "no disposition\r\nline two", "no disposition\r\nline two"},
        {true, "application/octet-stream", "form-data; name=\"dump\"; filename=\"big.bin\"", "big.bin", big},
        {true, "application/octet-stream", "form-data; name=\"none\"; filename=\"empty.bin\"", "empty.bin", ""},
    };

    CStringA boundary;
    CStringW text;
    ASSERT_TRUE(ZotMIMEgenBoundary(boundary, text));
    int64_t length = 0;
    CStringA piece;
    for (const auto& p : parts)
        length += p.file ? ZotComposeMIMEpartBinaryPrefix(boundary, p.type, p.disposition, piece) +
                               int64_t(p.content.size()) + 2
                         : ZotComposeMIMEpartString(boundary, p.type, p.disposition, p.value.c_str(), piece);
    length += ZotMIMEtailLength(boundary);

    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotHttpRequest req;
    ZotTermErr err;
    ASSERT_TRUE(Begin(conn, req, txn, "/echo", boundary, length, err, text)) << U8(text);
    for (const auto& p : parts) {
        SCOPED_TRACE(p.value);
        if (p.file)
            ASSERT_TRUE(ZotWriteMIMEpartBinaryFile(conn, req, txn, boundary, p.type, p.disposition,
                                                   WPath(p.value), err, text))
                << U8(text);
        else
            ASSERT_TRUE(ZotWriteMIMEpartString(conn, req, txn, boundary, p.type, p.disposition, p.value.c_str(),
                                               err, text))
                << U8(text);
    }
    ASSERT_TRUE(ZotWriteMIMEpartTail(conn, req, txn, boundary, err, text)) << U8(text);
    EXPECT_EQ(txn.m_nBodySent, length);
    ASSERT_TRUE(ZotHttpRecvHeaderSmallBody(conn, req, txn, err, text)) << U8(text);

    const std::string echoed = Bytes(txn.m_sRecvBodyA);
    // The comma before "boundary" and the unquoted token, byte for byte.
    EXPECT_NE(echoed.find("\r\nContent-Type: multipart/form-data, boundary=" + Bytes(boundary) + "\r\n"),
              std::string::npos);
    const std::string body = echoed.substr(echoed.find("\r\n\r\n") + 4);
    EXPECT_EQ(body.compare(body.size() - boundary.GetLength() - 6, std::string::npos,
                           "--" + Bytes(boundary) + "--\r\n"),
              0);

    std::string parsed;
    ASSERT_EQ(kvtest::RunPython(kvupload::kParseScript, echoed, parsed), 0);
    std::ostringstream want;
    want << "length " << length << " " << length << "\n";
    for (const auto& p : parts) {
        std::string names;
        if (*p.disposition)
            names += std::string("content-disposition=") + p.disposition + "|";
        names += std::string("Content-Type=") + p.type;
        if (p.file)
            names += "|Content-Transfer-Encoding=binary";
        want << names << "\t" << kvtest::HexText(p.content) << "\n";
    }
    EXPECT_EQ(parsed, want.str());
}

TEST_F(ZotMultipartPeer, NeverSendsOtherThanTheAnnouncedLength)
{
    WriteFile("data.bin", "0123456789");
    const CStringA boundary = "B0B";
    CStringA piece;
    const int64_t fileLength = ZotComposeMIMEpartBinaryPrefix(boundary, "x/y", "", piece) + 10 + 2;

    struct Case
    {
        const char* name;
        int64_t announced;
        int64_t countedSize;     // -1: the size the file has when it is opened
        int writesBeforeFailure; // successful writes before the failing one
        const char* message;
    };
    const Case cases[] = {
        {"file grew since counted", fileLength + 11, 9, 0, "cannot read file: file changed size"},
        {"file shrank since counted", fileLength + 11, 11, 0, "cannot read file: file changed size"},
        {"file longer than the rest", fileLength - 1, -1, 0, "body longer than announced"},
        {"tail past the length", fileLength + 8, 10, 1, "body longer than announced"},
        {"tail leaves the body short", fileLength + 10, 10, 1, "body shorter than announced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZotHttpConnection conn;
        ZotHttpTxn txn;
        ZotHttpRequest req;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(Begin(conn, req, txn, "/echo/short", boundary, c.announced, err, text)) << U8(text);
        bool ok = ZotWriteMIMEpartBinaryFile(conn, req, txn, boundary, "x/y", "", WPath("data.bin"), c.countedSize,
                                             err, text);
        if (c.writesBeforeFailure == 1) {
            ASSERT_TRUE(ok) << U8(text);
            ok = ZotWriteMIMEpartTail(conn, req, txn, boundary, err, text);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, ZotErrGeneral);
        EXPECT_EQ(U8(text).rfind(c.message, 0), 0u) << U8(text);
        EXPECT_LE(txn.m_nBodySent, c.announced);
        // The half-sent request is given up with its connection.
        EXPECT_FALSE(conn.m_socket.IsConnected());
    }

    ZotHttpConnection conn;
    ZotHttpTxn txn;
    ZotHttpRequest req;
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(Begin(conn, req, txn, "/echo/missing", boundary, 100, err, text)) << U8(text);
    EXPECT_FALSE(ZotWriteMIMEpartBinaryFile(conn, req, txn, boundary, "x/y", "", WPath("missing.bin"), err, text));
    EXPECT_EQ(U8(text).rfind("cannot open file to read: ", 0), 0u) << U8(text);
    EXPECT_EQ(txn.m_nBodySent, 0);
}

} // namespace
