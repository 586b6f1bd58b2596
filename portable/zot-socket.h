#pragma once
// The blocking TCP client connection under the HTTP client and the SMTP
// sender, with optional TLS, plus name resolution and a few address helpers.
//
// A connection belongs to the thread that connected it; it has no lock. The
// one call meant for another thread is DisconnectAbort, which shuts the
// descriptor down under the owner's blocked call. Waits check the stop
// request of the progress object each time a blocked call returns.
//
// TLS: the socket owns its OpenSSL session and keeps a copy of the
// process-wide client context. The context, the client-certificate loading,
// the server-certificate check, the error-queue texts and the TLS mode bits
// (protocol options and cipher lists) live in zot-ssl.cpp; see
// OpenSSL_ApplyModeBits below and zot-ssl.h.
//
// Every fallible operation returns success as bool and takes a ZotTermErr&
// and a CStringW& last.

#include <netinet/in.h>
#include <openssl/types.h>

#include <atomic>
#include <cstdint>

#include "zot-copyprogress.h"
#include "zot-error.h"
#include "zot-string.h"

/** The TLS mode bits used when a caller names none: padding extension and
 *  cipher list A. */
constexpr unsigned kZotDefaultTlsModeBits = 48;

/**
 * Applies TLS mode bits to a fresh session before its handshake: the
 * protocol options in one call, then the cipher list the highest of the
 * bits 0x20, 0x40, 0x80 selects. Implemented in zot-ssl.cpp, beside the
 * cipher lists.
 */
void OpenSSL_ApplyModeBits(SSL* ssl, unsigned modeBits);

/** One entry of a file system's server listing. */
struct XwServerEntry
{
    CStringW m_sKey;
    bool m_bFlag = false;
    CStringW m_sKind;
    CStringW m_sDisplay;
};

/**
 * One TCP client connection over IPv4, optionally switched to TLS.
 *
 * Callers set the four time-outs and m_sClientCert before they connect.
 * Every failure that closes the connection, and every reset, puts all
 * members back to their initial values, time-outs included.
 *
 * A TLS connection counts as connected only once the server's certificate
 * passed its check; a failed switch closes the connection.
 */
class vSocket
{
public:
    static constexpr unsigned kBufSize = 32768;
    /** Most bytes RecvBufTillTheEnd gathers before it gives up. */
    static constexpr int kTillTheEndLimit = 64 * 1024 * 1024;

    vSocket();
    ~vSocket();
    vSocket(const vSocket&) = delete;
    vSocket& operator=(const vSocket&) = delete;

    /**
     * Resolves host, connects, applies the socket options and, with secure,
     * switches to TLS at once. A still-connected object is closed first
     * (which also resets its time-outs and client certificate).
     * @param noVerify kept for callers; the server is verified regardless
     * @return false with the error kind and message; the object is closed
     */
    bool ConnectSock(const CStringA& host, int port, bool secure, bool noVerify, unsigned tlsModeBits,
                     ICopyProgress* progress, ZotTermErr& err, CStringW& errText);
    bool ConnectSock(const CStringA& host, int port, bool secure, bool noVerify, ICopyProgress* progress,
                     ZotTermErr& err, CStringW& errText)
    {
        return ConnectSock(host, port, secure, noVerify, kZotDefaultTlsModeBits, progress, err, errText);
    }

    /**
     * Runs the TLS client handshake on the connected descriptor and checks
     * the server's certificate chain and that it names host. Refused (kind 6)
     * while received bytes are still buffered unread: they came in the clear
     * and must never be handed out as data of the protected connection.
     * @param clientCert PEM file with a client certificate and its RSA key;
     *                   empty for none
     * @return false with the kind (2 for a refused certificate or key) and
     *         message; the connection is then closed
     */
    bool SwitchToSecure(const CStringA& host, const CStringW& clientCert, unsigned tlsModeBits, ZotTermErr& err,
                        CStringW& errText);
    bool SwitchToSecure(const CStringA& host, const CStringW& clientCert, ZotTermErr& err, CStringW& errText)
    {
        return SwitchToSecure(host, clientCert, kZotDefaultTlsModeBits, err, errText);
    }

    /**
     * Whether the peer sent bytes that nobody has read yet: bytes held in
     * the receive buffer, decrypted TLS data waiting in the session, or (on
     * a plain connection) bytes waiting on the descriptor. Never blocks.
     */
    bool HasUnreadInput() const;

    /** "plaintext", or the protocol version word and the cipher in use. */
    CStringA GetSSLMode() const;
    /** "host:port" for messages. */
    CStringW GetDescr() const;
    CStringA GetIPaddr() const { return m_sIPaddr; }
    bool IsConnected() const { return m_sock.load() != -1; }

    // ---- sending: buffered; SendLine and Flush write out ----------------

    /** Appends one byte, writing a full buffer out first (and reporting
     *  progress for it when the progress object counts bytes). */
    bool SendByte(uint8_t byte, ZotTermErr& err, CStringW& errText);
    /**
     * The same as SendByte for each byte, a block at a time: whole blocks
     * that would only pass through an empty buffer are written straight from
     * the caller's memory, in pieces of up to kDirectSendPiece bytes. The
     * bytes, their order on the wire, the progress reports (one per 32,768
     * bytes written) and what stays buffered afterwards (the last block, even
     * a full one) are those of the byte-wise form.
     */
    bool SendBuf(const void* bytes, unsigned count, ZotTermErr& err, CStringW& errText);
    bool SendString(const CStringA& text, ZotTermErr& err, CStringW& errText);
    /** The text, CR LF, then Flush. */
    bool SendLine(const CStringA& text, ZotTermErr& err, CStringW& errText);
    bool Flush(ZotTermErr& err, CStringW& errText);
    /** Writes count (> 0) bytes now, bypassing the send buffer. */
    bool PhysSendBuf(const void* bytes, unsigned count, ZotTermErr& err, CStringW& errText);

    // ---- receiving ------------------------------------------------------

    /**
     * The next received byte.
     * @param endOfData set (and no byte given) when the peer has ended its
     *                  data; the result is then true
     */
    bool RecvByte(uint8_t& byte, bool& endOfData, ZotTermErr& err, CStringW& errText);
    /**
     * One line ended by LF, CR LF or CR CR LF; the end is not stored. A
     * byte other than LF after a CR, or a line longer than kBufSize bytes,
     * fails with kind 9 and leaves the connection open. At the end of the
     * peer's data the partial line comes back with endOfData set. A NUL byte
     * cuts the line.
     */
    bool RecvLine(CStringA& line, bool& endOfData, ZotTermErr& err, CStringW& errText);
    /**
     * Between 1 and size bytes, as RecvByte would give them one by one: what
     * the receive buffer holds first; when it is empty, one read from the
     * connection, straight into buffer when size is at least kBufSize. Waits
     * only when nothing is buffered; the stop request, time-outs, progress
     * counting (a report at each multiple of 32,768 counted bytes) and the
     * failures are RecvByte's.
     * @param received  on a refused progress report: the bytes given before
     *                  the one whose count was refused
     * @param endOfData set (received 0) when the peer has ended its data
     */
    bool RecvBuf(void* buffer, uint32_t size, uint32_t& received, bool& endOfData, ZotTermErr& err,
                 CStringW& errText);
    /** Appends everything the peer sends until it closes; fails with kind 6
     *  once the string holds kTillTheEndLimit bytes or more. */
    bool RecvBufTillTheEnd(CStringA& text, ZotTermErr& err, CStringW& errText);

    // ---- descriptor settings --------------------------------------------

    /** Stores the receive time-out and applies it to the descriptor now. */
    void SetRecvTimeout(int seconds);
    /** Keep-alive and the receive and send time-outs. */
    void SetSocketOptions();
    /** @return false with the message only (the kind is left alone) */
    bool SetSocketBlocking(bool blocking, CStringW& errText);

    // ---- closing --------------------------------------------------------

    /** Ends TLS and closes the descriptor; every other member is kept. */
    void DisconnectOnly();
    /** DisconnectOnly followed by Init. */
    void DisconnectSilent();
    /**
     * Aborts a blocking call in progress. From another thread it only shuts
     * the descriptor down (the owner's call returns and the owner closes);
     * on the owner thread it closes. Does nothing while no call runs.
     */
    void DisconnectAbort();
    /** Closes and resets every member to its initial value. */
    void Init();

    // ---- state, set directly by callers where noted ----------------------

    std::atomic<int> m_sock{-1};
    CStringA m_sHost;
    CStringA m_sIPaddr;
    int m_nPort = 0;
    bool m_bSecure = false;
    SSL_CTX* m_pSslCtx = nullptr;  // the process-wide context; not owned
    SSL* m_pSsl = nullptr;         // this connection's session; owned
    sockaddr_in m_addr{};
    uint8_t m_recvBuf[kBufSize];
    uint32_t m_nRecvCount = 0;
    uint32_t m_nRecvPos = 0;
    uint8_t m_sendBuf[kBufSize];
    uint32_t m_nSendCount = 0;
    std::atomic<uint32_t> m_nOwnerThread{0};
    ICopyProgress* m_pProgress = nullptr; // not owned
    /** Kept for callers that set it; the server's certificate is always
     *  checked. */
    bool m_bNoVerify = false;
    CStringW m_sClientCert;           // set by callers before connecting
    std::atomic<bool> m_bBusy{false}; // a blocking connect, read or write runs
    int m_nConnectTimeout = 0;        // seconds; 0: bounded by kDefaultConnectTimeout
    int m_nSendTimeout = kDefaultIoTimeout;
    int m_nRecvTimeout = kDefaultIoTimeout;
    unsigned m_nRecvTimeoutAfterData = 0; // when not 0, the receive time-out after the first bytes
    int64_t m_nBytesReceived = 0;

    static constexpr int kDefaultIoTimeout = 90;
    /** The length of one second of the receive and send time-outs, in
     *  milliseconds: 1000. Tests that wait out real time-outs shorten it;
     *  nothing else changes it. */
    static std::atomic<int> s_nTimeoutSecondMs;
    /** The largest piece SendBuf writes straight from the caller's memory;
     *  the stop request is seen before each. */
    static constexpr unsigned kDirectSendPiece = 8 * kBufSize;
    /** The bound of a connect for which the caller set no time-out. */
    static constexpr int kDefaultConnectTimeout = 90;

private:
    bool ConnectWithTimeout(int seconds, ZotTermErr& err, CStringW& errText);
    bool RefillRecvBuf(bool& endOfData, ZotTermErr& err, CStringW& errText);
    /** One read of up to size bytes into the given memory, with the stop
     *  check, time-outs and end-of-data report of a refill. */
    bool RecvFromConnection(uint8_t* into, uint32_t size, uint32_t& got, bool& endOfData, ZotTermErr& err,
                            CStringW& errText);
    /** Counts bytes handed out: progress at each multiple of kBufSize. A
     *  refused report closes; count then holds the bytes before the one
     *  whose count was refused. */
    bool CountReceived(uint32_t& count, ZotTermErr& err, CStringW& errText);
    /** Writes the full send buffer out and reports its progress. */
    bool SendFullBuffer(ZotTermErr& err, CStringW& errText);
    /** Reports progress for blocks of kBufSize bytes written. */
    bool CountSentBlocks(unsigned blocks, ZotTermErr& err, CStringW& errText);
    bool SslSend(const uint8_t* bytes, unsigned count, ZotTermErr& err, CStringW& errText);
    bool SslRecv(uint8_t* into, uint32_t size, int& got, ZotTermErr& err, CStringW& errText);
    bool PlainRecv(uint8_t* into, uint32_t size, int& got, ZotTermErr& err, CStringW& errText);
    bool StopRequested(ZotTermErr& err, CStringW& errText) const;
    void ResetMembers();
};

// ---- process start-up and errors --------------------------------------------

/** Set by the first ZotSocketStartUp. */
extern std::atomic<bool> g_bZotSocketStarted;

/**
 * Prepares the process for socket use once: SIGPIPE is ignored process-wide,
 * so a write to a connection the peer closed fails instead of ending the
 * process. Called at the start of every connect.
 * @return false with "cannot set to ignore signal", kind 6
 */
bool ZotSocketStartUp(ZotTermErr& err, CStringW& errText);
/** Clears g_bZotSocketStarted; always true. */
bool ZotSocketShutDown(CStringW& errText);

/** Blocks (block != 0) or unblocks one signal in the calling thread's mask.
 *  @return false with "cannot set to ignore signal" */
bool block_signal(int signalNumber, int block, CStringW& errText);

/**
 * "[<action> <descr>]: " and the table text for errorCode (or "Socket Error
 * <code>"); kind 10 for EMFILE, 6 for EBADF and EINVAL, 4 otherwise.
 * @return false
 */
bool ZotSockSetError(int errorCode, const char* action, const CStringW& descr, ZotTermErr& err, CStringW& errText);

/** The table text for a system error number, or null. */
const char* ZotSockErrorText(int errorCode);
/** The table text for a getaddrinfo code, or null. */
const char* ZotGetAddrInfoErrorText(int code);

// ---- names and addresses ----------------------------------------------------

/**
 * Fills addr (family and port already set by the caller) and its dotted
 * text for host: a dotted address as is, otherwise through the resolver
 * (IPv4, first result).
 */
bool XwResolveIPname(const CStringA& host, int port, sockaddr_in& addr, CStringA& dotted, ZotTermErr& err,
                     CStringW& errText);
CStringA ZotInetNtoA(in_addr address);

/** Hosts reached without a proxy: "localhost" in any case, and texts that
 *  begin with "10.", "172." or "192.168.". */
bool XwIsIpAddrPrivate(const CStringA& host);
/** Whether text begins with head, byte for byte. */
bool StrLeftEq(const CStringA& text, const char* head);

/** True when text starts with a dotted IPv4 address (four numbers 0-255);
 *  canonical gets it without leading zeros or anything after it. */
bool getRealStringIpAddress(const CStringW& text, CStringW& canonical);
bool isIpAddress(const CStringW& text);
