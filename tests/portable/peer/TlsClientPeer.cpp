// One TLS exchange by vSocket in a process of its own, under whatever
// OpenSSL configuration its environment names (OPENSSL_CONF): OpenSSL reads
// its configuration once per process, so a test that wants the client under
// another system policy starts this program.
//
//   kv_tls_client_peer CA-PEM HOST PORT MODE-BITS
//
// Trusts the test CA, connects to 127.0.0.1:PORT in the clear, switches to
// TLS checking HOST with the mode bits, and asks for "/". Prints one line
//   ok <mode>            the exchange succeeded (<mode> as GetSSLMode gives it)
//   failed <kind> <open> <text>
//                        it did not; <open> is 1 when the socket stayed open
// and exits 0; 2 on bad arguments or an untrusted CA file.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "zot-socket.h"
#include "zot-ssl.h"
#include "zot-utf.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s CA-PEM HOST PORT MODE-BITS\n", argv[0]);
        return 2;
    }
    ZotTermErr err;
    CStringW errText;
    if (!OpenSSL_AddTestRootCertificates(QvUtf8ToUnicode(argv[1]), err, errText)) {
        std::fprintf(stderr, "%s\n", QvUnicodeToUtf8(errText).GetString());
        return 2;
    }
    vSocket sock;
    sock.m_nConnectTimeout = 30;
    sock.m_nRecvTimeout = 30;
    sock.m_nSendTimeout = 30;
    const unsigned bits = unsigned(std::strtoul(argv[4], nullptr, 0));
    bool ok = sock.ConnectSock("127.0.0.1", std::atoi(argv[3]), false, false, nullptr, err, errText) &&
              sock.SwitchToSecure(argv[2], CStringW(), bits, err, errText);
    CStringA mode;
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
    if (ok)
        std::printf("ok %s\n", mode.GetString());
    else
        std::printf("failed %d %d %s\n", int(err.m_kind), sock.IsConnected() ? 1 : 0,
                    QvUnicodeToUtf8(errText).GetString());
    return 0;
}
