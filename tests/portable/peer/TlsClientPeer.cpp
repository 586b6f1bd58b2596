// One TLS exchange of ours in a process of its own, under whatever OpenSSL
// configuration its environment names (OPENSSL_CONF): OpenSSL reads its
// configuration once per process, so a test that wants the client under
// another system policy starts this program.
//
//   kv_tls_client_peer socket CA-PEM HOST PORT MODE-BITS
//       vSocket connects to 127.0.0.1:PORT in the clear, switches to TLS
//       checking HOST with the mode bits, and asks for "/"
//   kv_tls_client_peer http CA-PEM HOST PORT
//       ZotHttp asks for https://HOST:PORT/ with its default mode bits
//
// Both trust the test CA first. Prints one line
//   ok <mode>                    the exchange succeeded; <mode> as the socket's
//                                GetSSLMode gives it ("https" for ZotHttp)
//   failed <kind> <open> <text>  it did not; <open> is 1 when the socket
//                                stayed open
// and exits 0; 2 on bad arguments or an unreadable CA file.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "zot-http.h"
#include "zot-socket.h"
#include "zot-ssl.h"
#include "zot-utf.h"

namespace {

bool SocketExchange(const char* host, int port, unsigned bits, CStringA& mode, bool& open, ZotTermErr& err,
                    CStringW& errText)
{
    vSocket sock;
    sock.m_nConnectTimeout = 30;
    sock.m_nRecvTimeout = 30;
    sock.m_nSendTimeout = 30;
    bool ok = sock.ConnectSock("127.0.0.1", port, false, false, nullptr, err, errText) &&
              sock.SwitchToSecure(host, CStringW(), bits, err, errText);
    if (ok) {
        mode = sock.GetSSLMode();
        CStringA reply;
        ok = sock.SendString("GET / HTTP/1.0\r\n\r\n", err, errText) && sock.Flush(err, errText) &&
             sock.RecvBufTillTheEnd(reply, err, errText);
        if (ok && std::string(reply.GetString()).find("HTTP/1.0 200 ok") == std::string::npos) {
            ok = false;
            err = ZotErrProtocol;
            errText = u"no status page in the reply";
        }
    }
    open = sock.IsConnected();
    return ok;
}

bool HttpExchange(const char* host, int port, ZotTermErr& err, CStringW& errText)
{
    ZotHttpConnectoid record;
    record.m_sUrl = QvUtf8ToUnicode(("https://" + std::string(host) + ":" + std::to_string(port) + "/").c_str());
    ZotHttpTxn txn;
    txn.m_sMethodA = "GET";
    return DoZotHttpTxnAndClose(txn, record, nullptr, err, errText);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string how = argc > 1 ? argv[1] : "";
    if (!((how == "socket" && argc == 6) || (how == "http" && argc == 5))) {
        std::fprintf(stderr, "usage: %s socket CA-PEM HOST PORT MODE-BITS | http CA-PEM HOST PORT\n", argv[0]);
        return 2;
    }
    ZotTermErr err;
    CStringW errText;
    if (!OpenSSL_AddTestRootCertificates(QvUtf8ToUnicode(argv[2]), err, errText)) {
        std::fprintf(stderr, "%s\n", QvUnicodeToUtf8(errText).GetString());
        return 2;
    }
    const int port = std::atoi(argv[4]);
    CStringA mode("https");
    bool open = false;
    const bool ok = how == "socket"
                        ? SocketExchange(argv[3], port, unsigned(std::strtoul(argv[5], nullptr, 0)), mode, open, err,
                                         errText)
                        : HttpExchange(argv[3], port, err, errText);
    if (ok)
        std::printf("ok %s\n", mode.GetString());
    else
        std::printf("failed %d %d %s\n", int(err.m_kind), open ? 1 : 0, QvUnicodeToUtf8(errText).GetString());
    return 0;
}
