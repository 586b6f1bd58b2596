// Feeds arbitrary bytes to the HTTP client as a server's response: the
// status line and header reader, the whole-body reader (by length, chunked
// and to the end), and a transaction's receive step followed by the
// streaming reader. The bytes wait in the socket's receive buffer; behind
// them the peer has closed.
// Checks: nothing crashes, overruns or loops (the sanitizer and libFuzzer's
// time-out watch); a parsed status has at most three digits; a failure
// carries a kind and a message; a body read by its length has that length;
// the streaming reader never hands out more than it was asked for.
#include "zot-http.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

/** Puts data into the socket's receive buffer over a descriptor whose peer
 *  has closed, so that the end of data follows the bytes. */
bool Load(vSocket& sock, const uint8_t* data, size_t size)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    close(fds[1]);
    sock.m_sock = fds[0];
    std::memcpy(sock.m_recvBuf, data, size);
    sock.m_nRecvCount = uint32_t(size);
    sock.m_nRecvPos = 0;
    return true;
}

void ReadHeaderAndBody(const uint8_t* data, size_t size)
{
    vSocket sock;
    if (!Load(sock, data, size))
        return;
    int64_t length = 0;
    CZotHttpHeaders headers;
    ZOT::CZotList<CStringA> cookies;
    uint32_t status = 0;
    CStringA reason;
    bool closeAfter = false;
    ZotTermErr err;
    CStringW errText;
    if (!vHttpRecvResponseHeader(sock, length, headers, cookies, status, reason, closeAfter, err, errText)) {
        Check(err != ZotErrNone && !errText.IsEmpty());
        return;
    }
    Check(status <= 999 && length >= -2);
    CStringA body;
    const int64_t announced = length;
    if (vHttpReceiveBody(sock, true, length, body, err, errText)) {
        if (announced >= 0)
            Check(body.GetLength() == announced);
        Check(length == body.GetLength() || announced == -2);
    } else {
        Check(err != ZotErrNone && !errText.IsEmpty());
    }
}

void ReceiveAndStream(const uint8_t* data, size_t size)
{
    ZotHttpConnection conn;
    if (!Load(conn.m_socket, data, size))
        return;
    ZotHttpTxn txn;
    txn.m_sMethodA = "GET";
    txn.m_bCheckStatus = false;
    txn.m_nRecvMode = 1;
    ZotHttpRequest req;
    ZotTermErr err;
    CStringW errText;
    if (!ZotHttpRecvHeaderSmallBody(conn, req, txn, err, errText)) {
        Check(err != ZotErrNone && !errText.IsEmpty());
        return;
    }
    uint8_t buffer[61];
    for (int i = 0; i < 4096 && !txn.m_bBodyDone; ++i) {
        uint32_t got = 0;
        if (!ZotHttpRecvBodyBuf(conn, req, txn, buffer, sizeof buffer, got, err, errText))
            break;
        Check(got <= sizeof buffer);
        if (got == 0 && !txn.m_bBodyDone)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > vSocket::kBufSize)
        return 0;
    ReadHeaderAndBody(data, size);
    ReceiveAndStream(data, size);
    return 0;
}
