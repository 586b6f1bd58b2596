/*
 * Runs one TCP connection, plain or over OpenSSL, from name lookup and connect through buffered
 * sending and receiving to close. ConnectSock resolves the host, connects with a bounded wait and,
 * if asked, hands the open descriptor to the TLS switch. After that, the send methods gather bytes
 * in one buffer and the receive methods serve them from another, and each picks the TLS or plain
 * path by m_bSecure. Failures are reported by a false result with err and errText filled, and most
 * of them also close the connection and reset the object. The thread that connected owns the
 * descriptor; another thread may only break a wait, and m_bBusy marks when there is one to break.
 */
#include "zot-socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "zot-process.h"
#include "zot-ssl.h"
#include "zot-trace.h"
#include "zot-utf.h"

// Set by the first start-up and cleared by shut-down. It is atomic because connections on several
// threads may reach start-up at the same moment.
std::atomic<bool> g_bZotSocketStarted{false};

namespace {

// One line of a lookup table: a numeric code and the fixed text shown for it.
struct ErrorRow
{
    int code;
    const char* text;
};

// Keyed by this platform's numbers for the conditions the texts name.
const ErrorRow sock_errors[] = {
    {EINTR, "Interrupted"},
    {EBADF, "Bad socket descriptor"},
    {EACCES, "Permission to access socket is denied (need a proxy?)"},
    {EFAULT, "Buffer is not in a valid part of user address space"},
    {EINVAL, "Invalid argument"},
    {EMFILE, "No more file descriptors are available"},
    {EWOULDBLOCK, "Requested operation would block on non-blocking socket"},
    {EINPROGRESS, "Connection on non-blocking socket in progress"},
    {EALREADY, "Already tried to connect on non-blocking socket"},
    {ENOTSOCK, "The decriptor is not socket"},
    {EDESTADDRREQ, "Destination address is required"},
    {EMSGSIZE, "Message size is larger than maximum supporetd for datagram"},
    {EPROTOTYPE, "Wrong protocol for the socket"},
    {ENOPROTOOPT, "Unknown or unsupported option"},
    {EPROTONOSUPPORT, "The specified protocol is not supported"},
    {ESOCKTNOSUPPORT, "The specified socket type is not supported"},
    {EOPNOTSUPP, "Operation not supported"},
    {EPFNOSUPPORT, "PF not supported (?)"},
    {EAFNOSUPPORT, "Address family not supported"},
    {EADDRINUSE, "Address is already in use"},
    {EADDRNOTAVAIL, "Address is not available on remote machine"},
    {EPIPE, "Broken pipe (upload/download dropped by other party)"},
    {ENETDOWN, "Network subsystem has failed"},
    {ENETUNREACH, "Network is unreachable"},
    {ENETRESET, "Connection was dropped"},
    {ECONNABORTED, "Connection was aborted due to timeout or other failure"},
    {ECONNRESET, "Connection was reset by remote machine"},
    {ENOBUFS, "No buffers left"},
    {EISCONN, "Socket is already connected"},
    {ENOTCONN, "Socket is not connected"},
    {ESHUTDOWN, "The socket has been already shutdown"},
    {ETOOMANYREFS, "Too many refs"},
    {ETIMEDOUT, "Time out"},
    {ECONNREFUSED, "Connection refused"},
    {ELOOP, "Too many symbolic links while translating the name"},
    {ENAMETOOLONG, "Name too long"},
    {EHOSTDOWN, "Host down"},
    {EHOSTUNREACH, "Host unreachable"},
};

// Kept apart from the socket table because getaddrinfo returns codes of its own, which are not
// errno values.
const ErrorRow getaddrinfo_errors[] = {
    {EAI_BADFLAGS, "Invalid value for ai_flags"},
    {EAI_NONAME, "Host not found: Server name is incorrect or No connection to Internet"},
    {EAI_AGAIN, "Name Server failed (Try Again)"},
    {EAI_FAIL, "A nonrecoverable failure in name resolution occurred"},
    {EAI_NODATA, "Cannot resolve IP name into IP address (No Data)"},
    {EAI_FAMILY, "The ai_family member is not supported"},
    {EAI_SOCKTYPE, "The ai_socktype member is not supported"},
    {EAI_SERVICE, "The pServiceName parameter is not supported for the specified ai_socktype member"},
    {EAI_ADDRFAMILY, "Address family for NAME not supported"},
    {EAI_MEMORY, "Memory allocation failure"},
};

// The table length is deduced from the array, so rows can be added without touching a count. The
// scan is linear and the first matching row wins.
template <size_t N>
const char* FindText(const ErrorRow (&table)[N], int code)
{
    for (const ErrorRow& row : table)
        if (row.code == code)
            return row.text;
    // Null means that the code has no text; the callers that build messages then print the number
    // instead.
    return nullptr;
}

/** Whole time-out seconds on a clock that never jumps. */
int64_t NowSeconds()
{
    // Both ends of a measured wait are rounded down to whole units. With 1000 ms units, 1999 ms
    // gives 1 and 2000 ms gives 2, so a difference of 1 can stand for much less than a full unit.
    const int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // The unit length is a divisor here, so s_nTimeoutSecondMs must not be zero.
    return ms / vSocket::s_nTimeoutSecondMs.load();
}

// Sets SO_RCVTIMEO or SO_SNDTIMEO. The result of setsockopt is not examined, so a refused option
// leaves the descriptor with its earlier limit.
void SetTimeoutOption(int fd, int option, int seconds)
{
    // Negative values count as zero, and a zero time-out for these options means waiting without
    // limit.
    const int64_t ms = int64_t(seconds > 0 ? seconds : 0) * vSocket::s_nTimeoutSecondMs.load();
    timeval tv{};
    // The milliseconds are split into whole seconds and a rest in microseconds. For 3 units of 500
    // ms, ms is 1500, giving tv_sec 1 and tv_usec 500000.
    tv.tv_sec = time_t(ms / 1000);
    tv.tv_usec = suseconds_t(ms % 1000 * 1000);
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

} // namespace

// Length in milliseconds of one time-out "second", shared by all connections. Lowering it to 10
// turns a receive time-out of 30 into 300 ms without changing the configured number. The wait in
// ConnectWithTimeout is not scaled by it.
std::atomic<int> vSocket::s_nTimeoutSecondMs{1000};

// ---- process start-up and errors --------------------------------------------

bool block_signal(int signalNumber, int block, CStringW& errText)
{
    sigset_t mask;
    sigemptyset(&mask);
    // A number outside this range leaves the set empty; the call below then changes no signal and
    // still reports success.
    if (signalNumber >= 1 && signalNumber <= 32)
        sigaddset(&mask, signalNumber);
    if (sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &mask, nullptr) != 0) {
        errText = u"cannot set to ignore signal";
        return false;
    }
    return true;
}

bool ZotSocketStartUp(ZotTermErr& err, CStringW& errText)
{
    // Set first, so that a failure below is not retried by every connect.
    if (g_bZotSocketStarted.exchange(true))
        return true;

    // A write to a connection the peer has closed must fail, not end the
    // process. Our own writes pass MSG_NOSIGNAL, but OpenSSL writes with
    // write(), so the signal is ignored for the whole process; a handler
    // the program installed itself is left in place.
    struct sigaction current {};
    // Anything but the default action, including an ignore set earlier, is left alone. If the
    // query itself fails, the code goes on and tries to set the ignore.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler != SIG_DFL)
        return true;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGPIPE, &ignore, nullptr) != 0) {
        errText = u"cannot set to ignore signal";
        err = ZotErrGeneral;
        return false;
    }
    return true;
}

// Only clears the flag, so the next connect runs the start-up steps again. The ignored SIGPIPE
// stays in force, and a repeated start-up finds it no longer at its default and returns early.
bool ZotSocketShutDown(CStringW& /*errText*/)
{
    g_bZotSocketStarted = false;
    return true;
}

const char* ZotSockErrorText(int errorCode)
{
    return FindText(sock_errors, errorCode);
}

const char* ZotGetAddrInfoErrorText(int code)
{
    return FindText(getaddrinfo_errors, code);
}

// Builds a text such as "[connecting example.org:443]: Connection refused" and derives err from
// the same code. It returns false in every case, so a caller can report and leave in a single
// return statement.
bool ZotSockSetError(int errorCode, const char* action, const CStringW& descr, ZotTermErr& err, CStringW& errText)
{
    // Format replaces whatever errText held, so a caller that wants to add details must append
    // them after this call.
    errText.Format(u"[%S %s]: ", action, descr.GetString());
    if (const char* text = ZotSockErrorText(errorCode))
        errText += text;
    else
        errText.AppendFormat(u"Socket Error %d", errorCode);
    err = ZotSocketErrKind(errorCode);
    return false;
}

// ---- names and addresses ----------------------------------------------------

CStringA ZotInetNtoA(in_addr address)
{
    // INET_ADDRSTRLEN covers the longest dotted IPv4 form with its terminator.
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return CStringA(text);
}

// Fills addr and dotted from a literal address or from a lookup. For a literal only the address
// field of addr is written, so the caller must have set family and port beforehand, as ConnectSock
// does. For a name the whole structure is replaced.
bool XwResolveIPname(const CStringA& host, int port, sockaddr_in& addr, CStringA& dotted, ZotTermErr& err,
                     CStringW& errText)
{
    if (host.IsEmpty()) {
        errText = u"empty IP name";
        err = ZotErrGeneral;
        return false;
    }
    const in_addr_t numeric = inet_addr(host);
    if (numeric != INADDR_NONE) {
        addr.sin_addr.s_addr = numeric;
        dotted = ZotInetNtoA(addr.sin_addr);
        return true;
    }

    // The name is resolved as given: a dot appended to make it absolute
    // would hide names that only the hosts file knows.
    const CStringA& name = host;
    CStringA service;
    // The port goes in as a decimal service string, so that getaddrinfo returns an address
    // structure with the port already filled in. The memcpy below depends on that, since it
    // overwrites the port set by the caller.
    service.Format("%d", port);
    addrinfo hints{};
    hints.ai_flags = AI_ADDRCONFIG;
    // Only IPv4 is asked for, because the result is stored in a sockaddr_in and the socket is
    // opened as AF_INET.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(name, service, &hints, &result);
    if (rc != 0) {
        if (const char* text = ZotGetAddrInfoErrorText(rc))
            errText = text;
        else
            errText.Format(u"getaddrinfo error %d", rc);
        errText.AppendFormat(u"; name=%S; port=%S", name.GetString(), service.GetString());
        err = ZotErrNetwork;
        return false;
    }

    bool ok = false;
    // Only the first entry of the result list is used. Its family and length are checked before
    // the copy, because the target has the fixed size of a sockaddr_in.
    if (result->ai_family != AF_INET) {
        errText.Format(u"getaddrinfo does not handle family %d while resolving name %S", result->ai_family,
                       name.GetString());
        err = ZotErrGeneral;
    }
    else if (result->ai_addrlen > sizeof(sockaddr_in)) {
        errText.Format(u"bad block len %d > %d while resolving name %S", int(result->ai_addrlen),
                       int(sizeof(sockaddr_in)), name.GetString());
        err = ZotErrGeneral;
    }
    else {
        std::memset(&addr, 0, sizeof addr);
        std::memcpy(&addr, result->ai_addr, result->ai_addrlen);
        dotted = ZotInetNtoA(addr.sin_addr);
        ok = true;
    }
    // The list belongs to this function from the moment the lookup succeeds, so the accepted and
    // the refused results both come through here.
    freeaddrinfo(result);
    return ok;
}

// Case-sensitive prefix test. The length is compared first, so that memcmp does not read past the
// end of a text shorter than head.
bool StrLeftEq(const CStringA& text, const char* head)
{
    const size_t n = std::strlen(head);
    return size_t(text.GetLength()) >= n && std::memcmp(text.GetString(), head, n) == 0;
}

bool XwIsIpAddrPrivate(const CStringA& host)
{
    return host.CompareNoCase("localhost") == 0 || StrLeftEq(host, "10.") || StrLeftEq(host, "172.") ||
           StrLeftEq(host, "192.168.");
}

bool getRealStringIpAddress(const CStringW& text, CStringW& canonical)
{
    const CStringA utf8 = QvUnicodeToUtf8(text);
    int part[4] = {-1, -1, -1, -1};
    if (std::sscanf(utf8.GetString(), "%d.%d.%d.%d", &part[0], &part[1], &part[2], &part[3]) != 4)
        return false;
    for (int value : part)
        if (value < 0 || value > 255)
            return false;
    canonical.Format(u"%d.%d.%d.%d", part[0], part[1], part[2], part[3]);
    return true;
}

bool isIpAddress(const CStringW& text)
{
    CStringW canonical;
    return getRealStringIpAddress(text, canonical);
}

// ---- the connection: life cycle ---------------------------------------------

vSocket::vSocket()
{
    Init();
}

vSocket::~vSocket()
{
    Init();
}

// Forgets all state without closing or freeing anything. It may run only after the descriptor and
// the TLS session are gone; otherwise both would be lost while still open.
void vSocket::ResetMembers()
{
    m_sock = -1;
    m_sHost.Empty();
    m_sIPaddr.Empty();
    m_nPort = 0;
    m_bSecure = false;
    m_pSslCtx = nullptr;
    m_pSsl = nullptr;
    std::memset(&m_addr, 0, sizeof m_addr);
    m_nRecvCount = 0;
    m_nRecvPos = 0;
    m_nSendCount = 0;
    m_nOwnerThread = 0;
    m_pProgress = nullptr;
    m_bNoVerify = false;
    m_sClientCert.Empty();
    m_bBusy = false;
    m_nConnectTimeout = 0;
    m_nSendTimeout = kDefaultIoTimeout;
    m_nRecvTimeout = kDefaultIoTimeout;
    m_nRecvTimeoutAfterData = 0;
    m_nBytesReceived = 0;
}

// Closes the TLS session and the descriptor but keeps host, port, buffers counts and time-outs. It
// can be called repeatedly: each step leaves behind a value that makes the next call skip it.
void vSocket::DisconnectOnly()
{
    // The session has to go first, because SSL_shutdown still writes its notification through the
    // descriptor.
    if (m_bSecure && m_pSsl) {
        // The close notification is a courtesy; its failure (a peer that is
        // already gone) is of no interest.
        if (SSL_shutdown(m_pSsl) < 0)
            ERR_clear_error();
        SSL_free(m_pSsl);
        m_pSsl = nullptr;
    }
    // The exchange takes the descriptor out of the object in one atomic step, so a second call
    // finds -1 and cannot close the same number twice.
    const int fd = m_sock.exchange(-1);
    if (fd != -1) {
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }
}

// Brings the object back to its freshly built state, closing whatever is open.
void vSocket::Init()
{
    DisconnectOnly();
    // DisconnectOnly frees the session only while m_bSecure is set. A plain connection whose TLS
    // switch fails has a session but not yet the flag, and that session is freed here.
    if (m_pSsl) {
        SSL_free(m_pSsl);
        m_pSsl = nullptr;
    }
    ResetMembers();
}

// Closes and then resets everything, including host, port, progress object, client certificate and
// time-outs. Code that needs any of these for a message must read it first, which is why GetDescr
// is called before this method in the error paths. The caller's err and errText are not touched.
void vSocket::DisconnectSilent()
{
    DisconnectOnly();
    Init();
}

// Ends a blocking call that is under way, and does nothing if none is. From a foreign thread the
// shutdown makes the owner's call return, and the owner then closes the connection through its own
// error path.
void vSocket::DisconnectAbort()
{
    // m_bBusy is raised only around the calls that can wait, so an abort that comes between two of
    // them has no effect.
    if (!m_bBusy.load())
        return;
    const uint32_t self = uint32_t(ZotGetCurrThreadId());
    const uint32_t owner = m_nOwnerThread.load();
    if (self != 0 && owner != 0 && self != owner) {
        // Only the owner closes its descriptor: closing it here could hand
        // the number to another connection while the owner still uses it.
        const int fd = m_sock.load();
        if (fd != -1)
            shutdown(fd, SHUT_RDWR);
        return;
    }
    DisconnectOnly();
}

// Gives "host:port" for messages. After a reset it would give only ":0".
CStringW vSocket::GetDescr() const
{
    CStringW descr;
    descr.Format(u"%S:%d", m_sHost.GetString(), m_nPort);
    return descr;
}

// Without a progress object nobody can ask for a stop, so the answer is false. Otherwise the
// callback also receives err and errText to state the reason.
bool vSocket::StopRequested(ZotTermErr& err, CStringW& errText) const
{
    return m_pProgress && m_pProgress->cbShouldStop(err, errText);
}

// ---- descriptor settings ----------------------------------------------------

void vSocket::SetRecvTimeout(int seconds)
{
    // The value is stored as well as applied: the receive loops compare elapsed time with it, and
    // SetSocketOptions puts it on a descriptor opened later.
    m_nRecvTimeout = seconds;
    const int fd = m_sock.load();
    if (fd != -1)
        SetTimeoutOption(fd, SO_RCVTIMEO, seconds);
}

// Runs once the connect has succeeded and before any TLS handshake, so that the handshake's reads
// and writes are already bounded by these time-outs.
void vSocket::SetSocketOptions()
{
    const int fd = m_sock.load();
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    SetTimeoutOption(fd, SO_RCVTIMEO, m_nRecvTimeout);
    SetTimeoutOption(fd, SO_SNDTIMEO, m_nSendTimeout);
    // No SIGPIPE: every send passes MSG_NOSIGNAL and start-up ignores the
    // signal for OpenSSL's writes.
}

// Reports failures in errText only; the error kind lands in a local variable, so the caller has to
// set err itself.
bool vSocket::SetSocketBlocking(bool blocking, CStringW& errText)
{
    const int fd = m_sock.load();
    ZotTermErr ignored;
    int flags = fcntl(fd, F_GETFL);
    if (flags == -1)
        return ZotSockSetError(errno, "getting socket flags", CStringW(), ignored, errText);
    // Only the one bit is changed, so other flags set on the descriptor survive.
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (fcntl(fd, F_SETFL, flags) == -1)
        return ZotSockSetError(errno, "setting socket flags", CStringW(), ignored, errText);
    return true;
}

// ---- connecting -------------------------------------------------------------

bool vSocket::ConnectSock(const CStringA& host, int port, bool secure, bool noVerify, unsigned tlsModeBits,
                          ICopyProgress* progress, ZotTermErr& err, CStringW& errText)
{
    if (!ZotSocketStartUp(err, errText))
        return false;
    if (IsConnected())
        DisconnectSilent();

    // DisconnectAbort compares its caller with this thread, so the connection should go on being
    // used by the thread that opened it.
    m_nOwnerThread = uint32_t(ZotGetCurrThreadId());
    m_pProgress = progress;
    m_nBytesReceived = 0;
    m_bSecure = secure;
    m_bNoVerify = noVerify;
    m_sHost = host;
    m_nPort = port;
    // Family and port are set before the lookup, because a literal address fills in nothing but
    // the address field.
    m_addr.sin_family = AF_INET;
    m_addr.sin_port = htons(uint16_t(port));

    if (!XwResolveIPname(host, port, m_addr, m_sIPaddr, err, errText))
        return false;

    // A stop was requested but the closing steps must still run: keep their
    // waits short.
    if (progress && progress->cbIsIgnoringStop()) {
        m_nConnectTimeout = 10;
        m_nSendTimeout = 10;
        m_nRecvTimeout = 10;
    }

    // SOCK_CLOEXEC keeps the descriptor from being inherited by programs that this process starts
    // with exec.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1) {
        ZotSockSetError(errno, "creating socket", GetDescr(), err, errText);
        DisconnectSilent();
        return false;
    }
    m_sock = fd;
    m_sIPaddr = ZotInetNtoA(m_addr.sin_addr);

    // This platform has no per-socket bound for a plain connect, so a connect
    // without a time-out of its own takes the polling path with the system's
    // usual bound.
    const int timeout = m_nConnectTimeout > 0 ? m_nConnectTimeout : kDefaultConnectTimeout;
    if (!ConnectWithTimeout(timeout, err, errText))
        return false;

    SetSocketOptions();
    if (secure)
        return SwitchToSecure(host, m_sClientCert, tlsModeBits, err, errText);
    return true;
}

// Makes the descriptor non-blocking, starts the connect, polls until it is settled, and puts the
// descriptor back into blocking mode. On any failure the connection is closed and reset. On
// success the later reads and writes can rely on blocking calls with descriptor time-outs.
bool vSocket::ConnectWithTimeout(int seconds, ZotTermErr& err, CStringW& errText)
{
    const int fd = m_sock.load();
    if (!SetSocketBlocking(false, errText)) {
        err = ZotErrNetwork;
        DisconnectSilent();
        return false;
    }

    // Busy for the whole wait, so that an abort from another thread ends it.
    m_bBusy = true;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&m_addr), sizeof m_addr) != 0) {
        const int connectErr = errno;
        // EINPROGRESS is the normal answer of a non-blocking connect; any other code is a final
        // refusal.
        if (connectErr != EINPROGRESS) {
            m_bBusy = false;
            ZotSockSetError(connectErr, "connecting", GetDescr(), err, errText);
            DisconnectSilent();
            return false;
        }

        pollfd pd{};
        pd.fd = fd;
        pd.events = POLLOUT;
        // The limit keeps the product within int: 2147482 * 1000 still fits, while 2147484 * 1000
        // would overflow.
        const int ms = seconds >= 2147483 ? INT_MAX : seconds * 1000;
        int pollResult = 0;
        for (int attempt = 1;; ++attempt) {
            pollResult = poll(&pd, 1, ms);
            if (pollResult >= 0)
                break;
            const int pollErr = errno;
            // At most three polls are made, and each starts again with the full time, so
            // interruptions can lengthen the total wait.
            if ((pollErr == EINTR || pollErr == EAGAIN) && attempt < 3)
                continue;
            m_bBusy = false;
            ZotSockSetError(pollErr, "waiting for connection", GetDescr(), err, errText);
            DisconnectSilent();
            return false;
        }
        m_bBusy = false;

        if (pollResult == 0) {
            errText = u"Connection timeout";
            err = ZotErrNetwork;
            DisconnectSilent();
            return false;
        }
        if (pollResult != 1)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"1 == poll_result", pollResult);
        // With POLLERR set, the other bits are passed over, since SO_ERROR below gives the precise
        // reason, such as a refused connection.
        if (!(pd.revents & POLLERR)) {
            if (pd.revents & (POLLNVAL | POLLHUP)) {
                errText = (pd.revents & POLLNVAL) ? u"Invalid socket on poll()" : u"Connection closed by remote host";
                err = ZotErrNetwork;
                DisconnectSilent();
                return false;
            }
            if (!(pd.revents & POLLOUT))
                ZotAssertFailedLine(__FILE__, __LINE__, 0, u"(poll_data.revents & POLLOUT) != 0", pd.revents);
        }
        // A writable descriptor only says that the attempt has ended. SO_ERROR tells how: zero for
        // connected, otherwise the errno value of the failure.
        int pending = 0;
        socklen_t length = sizeof pending;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
            ZotSockSetError(errno, "detect socket error", GetDescr(), err, errText);
            DisconnectSilent();
            return false;
        }
        if (pending != 0) {
            ZotSockSetError(pending, "establishing connection", GetDescr(), err, errText);
            DisconnectSilent();
            return false;
        }
    }
    // Also reached when connect succeeded at once and the polling branch, which clears the flag
    // itself, was skipped.
    m_bBusy = false;

    if (!SetSocketBlocking(true, errText)) {
        err = ZotErrNetwork;
        DisconnectSilent();
        return false;
    }
    return true;
}

// ---- TLS --------------------------------------------------------------------

bool vSocket::SwitchToSecure(const CStringA& host, const CStringW& clientCert, unsigned tlsModeBits, ZotTermErr& err,
                             CStringW& errText)
{
    // A connection whose switch failed must not be used in the clear or with
    // an unchecked peer: every failure below closes it.
    auto fail = [this]() {
        DisconnectSilent();
        return false;
    };

    if (!IsConnected()) {
        errText = u"socket has closed, please retry";
        err = ZotErrConnectionLost;
        return fail();
    }
    if (m_nRecvPos < m_nRecvCount) {
        // A proxy's or server's bytes that arrived with its last clear-text
        // answer would otherwise be read after the handshake as if the
        // verified server had sent them.
        errText.Format(u"cannot switch to SSL mode: %u bytes received in the clear before the handshake",
                       unsigned(m_nRecvCount - m_nRecvPos));
        err = ZotErrGeneral;
        return fail();
    }
    if (!m_pSslCtx && !OpenSSL_Init_V23_global(m_pSslCtx, m_pProgress, err, errText))
        return fail();
    // A session left from an earlier switch is released first, since the pointer is about to be
    // overwritten.
    if (m_pSsl) {
        SSL_free(m_pSsl);
        m_pSsl = nullptr;
    }
    m_pSsl = SSL_new(m_pSslCtx);
    if (!m_pSsl) {
        errText = u"cannot start SSL session";
        err = ZotErrGeneral;
        return fail();
    }
    // On a blocking descriptor this lets a read go on by itself after a TLS record that carried no
    // application data, instead of returning to ask for a retry.
    SSL_set_mode(m_pSsl, SSL_MODE_AUTO_RETRY);

    // Certificate and private key come from the same PEM file. The check afterwards makes sure
    // that they belong together before the handshake offers them.
    if (!clientCert.IsEmpty()) {
        if (!OpenSSL_Use_Certificate(m_pSsl, clientCert, kZotSslFilePem, err, errText) ||
            !OpenSSL_Use_RSAPrivateKey(m_pSsl, clientCert, kZotSslFilePem, err, errText))
            return fail();
        if (SSL_check_private_key(m_pSsl) <= 0) {
            ERR_clear_error();
            errText = u"server private key check failed";
            err = ZotErrAuth;
            return fail();
        }
    }

    // BIO_NOCLOSE leaves the descriptor to DisconnectOnly. If the BIO closed it as well, the
    // number could be closed twice.
    BIO* bio = BIO_new_socket(m_sock.load(), BIO_NOCLOSE);
    if (!bio) {
        errText = u"cannot init BIO for socket";
        err = ZotErrGeneral;
        return fail();
    }
    // One BIO serves both directions, and the session takes it over, so SSL_free releases it and
    // it must not be freed separately.
    SSL_set_bio(m_pSsl, bio, bio);
    SSL_set_connect_state(m_pSsl);
    OpenSSL_ApplyModeBits(m_pSsl, tlsModeBits);

    // Name the server for hosts that serve several names from one address;
    // an address literal is not a valid server name.
    in_addr literal{};
    if (!host.IsEmpty() && inet_pton(AF_INET, host, &literal) != 1)
        SSL_set_tlsext_host_name(m_pSsl, host.GetString());

    // SSL_get_error also looks at this thread's error queue, so an entry left by an earlier call
    // could make it misjudge the handshake.
    ERR_clear_error();
    m_bBusy = true;
    const int rc = SSL_connect(m_pSsl);
    m_bBusy = false;
    if (rc <= 0) {
        const int code = SSL_get_error(m_pSsl, rc);
        if (code == SSL_ERROR_WANT_X509_LOOKUP) {
            errText = u"Client certificate is required for this connection";
            err = ZotErrAuth;
        }
        else {
            const CStringW detail = OpenSSL_GetLastErrorStr(false);
            errText.Format(u"cannot switch to SSL mode: rc=%d err=%d t=%s", rc, code, detail.GetString());
            err = ZotErrNetwork;
        }
        ERR_clear_error();
        return fail();
    }

    // The peer is always checked, whatever m_bNoVerify says.
    if (!OpenSSL_CheckCert(m_pSsl, host, errText)) {
        err = ZotErrAuth;
        return fail();
    }
    // Set only after the peer has passed the check. For a connection opened in the clear, this is
    // the moment from which sends and receives take the TLS path.
    m_bSecure = true;
    return true;
}

// Tells whether input is waiting, without consuming it or blocking. Bytes in the object's own
// buffer count first, then those held by the TLS session or the system.
bool vSocket::HasUnreadInput() const
{
    if (m_nRecvPos < m_nRecvCount)
        return true;
    if (m_bSecure)
        return m_pSsl && SSL_pending(m_pSsl) > 0;
    const int fd = m_sock.load();
    if (fd < 0)
        return false;
    uint8_t probe = 0;
    // MSG_PEEK leaves the byte in place for the real read. A closed connection gives 0 and an
    // empty one gives -1, and both count as no input.
    return ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

// Returns protocol and cipher for display, for example "TLS1.3 TLS_AES_256_GCM_SHA384", or
// "plaintext" without a session. The blank that ends each protocol name separates the two parts.
CStringA vSocket::GetSSLMode() const
{
    if (!m_pSsl)
        return CStringA("plaintext");
    SSL_SESSION* session = SSL_get_session(m_pSsl);
    if (!session) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pSession", 0);
        return CStringA("no session");
    }
    CStringA mode;
    switch (SSL_SESSION_get_protocol_version(session)) {
    case 0x0002: mode = "SSL2 "; break;
    case 0x0300: mode = "SSL3 "; break;
    case 0x0301: mode = "TLS1.0 "; break;
    case 0x0302: mode = "TLS1.1 "; break;
    case 0x0303: mode = "TLS1.2 "; break;
    case 0x0304: mode = "TLS1.3 "; break;
    case 0xFEFF: mode = "DTLS1.0 "; break;
    default: mode = "unknown "; break;
    }
    const SSL_CIPHER* cipher = SSL_get_current_cipher(m_pSsl);
    if (!cipher) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pCurrentCipher", 0);
        return mode + "bad cipher";
    }
    return mode + SSL_CIPHER_get_name(cipher);
}

// Writes the whole block through the session. When OpenSSL asks for a retry, the loop repeats
// SSL_write with the same pointer and length, as a pending TLS record requires.
bool vSocket::SslSend(const uint8_t* bytes, unsigned count, ZotTermErr& err, CStringW& errText)
{
    if (!m_pSsl) {
        DisconnectSilent();
        errText = u"SSL not initialized";
        err = ZotErrGeneral;
        return false;
    }
    const int64_t start = NowSeconds();
    for (;;) {
        ERR_clear_error();
        m_bBusy = true;
        const int written = SSL_write(m_pSsl, bytes, int(count));
        // errno is saved at once, because the calls that follow may change it before the message
        // is built.
        const int sysErr = errno;
        m_bBusy = false;
        if (written > 0) {
            // Partial writes are not enabled on the session, so a success is expected to cover the
            // full count, and a smaller number is reported as an error.
            if (unsigned(written) == count)
                return true;
            errText.AppendFormat(u": SSL written wrong number of chars: %d vs %d", written, int(count));
            err = ZotErrProtocol;
            return false;
        }
        const int code = SSL_get_error(m_pSsl, written);
        if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
            if (StopRequested(err, errText)) {
                DisconnectSilent();
                return false;
            }
            if (NowSeconds() - start >= m_nRecvTimeout) {
                DisconnectSilent();
                errText = u"timeout on SSL_ERROR_WANT_WRITE";
                err = ZotErrNetwork;
                return false;
            }
            continue;
        }
        if (code == SSL_ERROR_ZERO_RETURN) {
            errText = u"SSL connection closed while writing";
        }
        else if (code == SSL_ERROR_SYSCALL) {
            CStringA action;
            action.Format("SSL sending [%d]", written);
            ZotSockSetError(sysErr, action, GetDescr(), err, errText);
        }
        else {
            const CStringW detail = OpenSSL_GetLastErrorStr(false);
            errText.Format(u"SSL write error: bc=%d err=%d t=%s", written, code, detail.GetString());
        }
        DisconnectSilent();
        // Comes after ZotSockSetError on purpose of order: whatever kind that call derived, the
        // caller sees ZotErrNetwork for all three cases above.
        err = ZotErrNetwork;
        return false;
    }
}

// Makes one successful read of up to size bytes. True with got at 0 means that the peer ended the
// TLS stream properly.
bool vSocket::SslRecv(uint8_t* into, uint32_t size, int& got, ZotTermErr& err, CStringW& errText)
{
    if (!m_pSsl) {
        DisconnectSilent();
        errText = u"SSL not initialized";
        err = ZotErrGeneral;
        return false;
    }
    const int64_t start = NowSeconds();
    for (;;) {
        ERR_clear_error();
        m_bBusy = true;
        // SSL_read takes an int, so larger sizes are cut to INT_MAX; the caller must accept a
        // short read anyway.
        const int n = SSL_read(m_pSsl, into, size > uint32_t(INT_MAX) ? INT_MAX : int(size));
        const int sysErr = errno;
        m_bBusy = false;
        if (n > 0) {
            got = n;
            return true;
        }
        const int code = SSL_get_error(m_pSsl, n);
        switch (code) {
        // Only the peer's close notification counts as the end of data. A connection that breaks
        // off without it ends in one of the error cases, so a truncated stream is not taken for a
        // complete one.
        case SSL_ERROR_ZERO_RETURN:
            got = 0;
            return true;
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            if (StopRequested(err, errText)) {
                DisconnectSilent();
                return false;
            }
            if (NowSeconds() - start >= m_nRecvTimeout) {
                DisconnectSilent();
                errText = u"SSL timeout on WANT_READ";
                err = ZotErrNetwork;
                return false;
            }
            // This continues the outer for loop, not the switch, and so repeats the read.
            continue;
        case SSL_ERROR_SYSCALL: {
            CStringA action;
            action.Format("SSL reading [%d]", n);
            ZotSockSetError(sysErr, action, GetDescr(), err, errText);
            DisconnectSilent();
            return false;
        }
        case SSL_ERROR_WANT_X509_LOOKUP:
            errText = u"Client certificate is required for this connection";
            err = ZotErrProtocol;
            return false;
        default: {
            const CStringW detail = OpenSSL_GetLastErrorStr(false);
            DisconnectSilent();
            errText.Format(u"SSL read error: bc=%d err=%d t=%s", n, code, detail.GetString());
            err = ZotErrNetwork;
            return false;
        }
        }
    }
}

// ---- sending ----------------------------------------------------------------

bool vSocket::SendFullBuffer(ZotTermErr& err, CStringW& errText)
{
    if (!PhysSendBuf(m_sendBuf, m_nSendCount, err, errText))
        return false;
    if (!CountSentBlocks(1, err, errText))
        return false;
    m_nSendCount = 0;
    return true;
}

// Reports each block separately, so the progress object sees every multiple even when several
// blocks went out in one write. A refused report closes the connection although the bytes have
// already been sent.
bool vSocket::CountSentBlocks(unsigned blocks, ZotTermErr& err, CStringW& errText)
{
    for (unsigned i = 0; i < blocks; ++i) {
        if (!m_pProgress || !m_pProgress->m_bCountBytes)
            return true;
        m_pProgress->m_nBytesDone += kBufSize;
        if (!m_pProgress->ProgressCombo(true, m_pProgress->m_nBytesDone, err, errText)) {
            DisconnectSilent();
            return false;
        }
    }
    return true;
}

// A full buffer is written when the next byte arrives, not when it fills up. The last bytes
// therefore stay in the buffer until Flush.
bool vSocket::SendByte(uint8_t byte, ZotTermErr& err, CStringW& errText)
{
    if (m_nSendCount >= kBufSize && !SendFullBuffer(err, errText))
        return false;
    m_sendBuf[m_nSendCount++] = byte;
    return true;
}

bool vSocket::SendBuf(const void* bytes, unsigned count, ZotTermErr& err, CStringW& errText)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        if (m_nSendCount >= kBufSize && !SendFullBuffer(err, errText))
            return false;
        if (m_nSendCount == 0 && count > kBufSize) {
            // Blocks that would fill the empty buffer and be written out by
            // the next byte go out from here; the last block, even a full
            // one, stays buffered as the byte-wise form leaves it.
            unsigned blocks = (count - 1) / kBufSize;
            // The upper limit keeps one write short enough that PhysSendBuf can ask for a stop
            // between the pieces.
            if (blocks > kDirectSendPiece / kBufSize)
                blocks = kDirectSendPiece / kBufSize;
            const unsigned piece = blocks * kBufSize;
            if (!PhysSendBuf(p, piece, err, errText) || !CountSentBlocks(blocks, err, errText))
                return false;
            p += piece;
            count -= piece;
            continue;
        }
        // Takes what is left or what still fits, whichever is less. The buffer was emptied above
        // if it was full, so n is at least 1 and the loop moves on.
        const unsigned n = count < kBufSize - m_nSendCount ? count : kBufSize - m_nSendCount;
        std::memcpy(m_sendBuf + m_nSendCount, p, n);
        m_nSendCount += n;
        p += n;
        count -= n;
    }
    return true;
}

bool vSocket::SendString(const CStringA& text, ZotTermErr& err, CStringW& errText)
{
    return SendBuf(text.GetString(), unsigned(text.GetLength()), err, errText);
}

// Ends the line with CR LF and flushes, so that the peer gets it before the caller starts to wait
// for an answer.
bool vSocket::SendLine(const CStringA& text, ZotTermErr& err, CStringW& errText)
{
    return SendString(text, err, errText) && SendBuf("\r\n", 2, err, errText) && Flush(err, errText);
}

// Writes out what is left in the buffer, without a progress report. With nothing buffered it
// succeeds without touching the connection.
bool vSocket::Flush(ZotTermErr& err, CStringW& errText)
{
    if (m_nSendCount == 0)
        return true;
    if (!PhysSendBuf(m_sendBuf, m_nSendCount, err, errText))
        return false;
    m_nSendCount = 0;
    return true;
}

bool vSocket::PhysSendBuf(const void* bytes, unsigned count, ZotTermErr& err, CStringW& errText)
{
    if (count == 0)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"len>0", 0);
    // Checked before every physical write, so a stop takes effect here even while the peer is
    // accepting data.
    if (StopRequested(err, errText)) {
        DisconnectSilent();
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (m_bSecure)
        return SslSend(p, count, err, errText);

    const int fd = m_sock.load();
    unsigned left = count;
    // send may accept only part of the data. If it takes 600 of 1000 bytes, p moves on by 600 and
    // the next round offers the remaining 400.
    while (left > 0) {
        m_bBusy = true;
        const ssize_t written = send(fd, p, left, MSG_NOSIGNAL);
        const int sysErr = errno;
        m_bBusy = false;
        // An expired send time-out arrives here as well, as EAGAIN. Unlike in PlainRecv, no error
        // is retried, and the connection is closed.
        if (written < 0) {
            ZotSockSetError(sysErr, "sending data", GetDescr(), err, errText);
            errText.AppendFormat(u": send-len=%d", int(left));
            DisconnectSilent();
            return false;
        }
        if (size_t(written) > left) {
            ZotSockSetError(0, "sending data", GetDescr(), err, errText);
            errText.AppendFormat(u": written wrong number of chars: %d vs %d", int(written), int(left));
            DisconnectSilent();
            return false;
        }
        p += written;
        left -= unsigned(written);
    }
    return true;
}

// ---- receiving --------------------------------------------------------------

bool vSocket::PlainRecv(uint8_t* into, uint32_t size, int& got, ZotTermErr& err, CStringW& errText)
{
    const int fd = m_sock.load();
    const int64_t start = NowSeconds();
    for (;;) {
        m_bBusy = true;
        const ssize_t n = read(fd, into, size > uint32_t(INT_MAX) ? size_t(INT_MAX) : size_t(size));
        const int sysErr = errno;
        m_bBusy = false;
        if (n >= 0) {
            got = int(n);
            return true;
        }
        // The message is kept aside: a wait that goes on after a signal or a
        // descriptor time-out must not leave it in the caller's text.
        ZotTermErr readErr;
        CStringW readText;
        ZotSockSetError(sysErr, "receiving data", GetDescr(), readErr, readText);
        if ((sysErr != EINTR && sysErr != EAGAIN) || NowSeconds() - start >= m_nRecvTimeout) {
            err = readErr;
            errText = readText;
            DisconnectSilent();
            return false;
        }
        if (StopRequested(err, errText)) {
            DisconnectSilent();
            return false;
        }
    }
}

// The single way in for new bytes, whether they go to the buffer or straight to the caller.
// endOfData is only ever set to true here, so the callers must clear it first.
bool vSocket::RecvFromConnection(uint8_t* into, uint32_t size, uint32_t& got, bool& endOfData, ZotTermErr& err,
                                 CStringW& errText)
{
    got = 0;
    // Remembered to recognise the first data of this connection further down.
    const int64_t before = m_nBytesReceived;
    if (StopRequested(err, errText)) {
        DisconnectSilent();
        return false;
    }
    if (!IsConnected()) {
        DisconnectSilent();
        errText = u"socket has closed, please retry";
        err = ZotErrConnectionLost;
        return false;
    }
    int n = 0;
    if (!(m_bSecure ? SslRecv(into, size, n, err, errText) : PlainRecv(into, size, n, err, errText)))
        return false;
    // At the end of data the progress object gets one last report with the count as it stands,
    // which may lie between two multiples of kBufSize.
    if (n == 0) {
        if (m_pProgress && m_pProgress->m_bCountBytes &&
            !m_pProgress->ProgressCombo(false, m_pProgress->m_nBytesDone, err, errText)) {
            DisconnectSilent();
            return false;
        }
        endOfData = true;
        return true;
    }
    got = uint32_t(n);
    m_nBytesReceived += n;
    // The wait for the first bytes can have a different limit from the waits that follow. The
    // change is made once, after the first data, and zero means that the limit stays as it is.
    if (before == 0 && m_nRecvTimeoutAfterData != 0)
        SetRecvTimeout(int(m_nRecvTimeoutAfterData));
    return true;
}

bool vSocket::RefillRecvBuf(bool& endOfData, ZotTermErr& err, CStringW& errText)
{
    // Both positions are cleared before the read, so a failed or ended read leaves an empty buffer
    // instead of old bytes. Callers must have used up the buffer first.
    m_nRecvCount = 0;
    m_nRecvPos = 0;
    uint32_t got = 0;
    if (!RecvFromConnection(m_recvBuf, kBufSize, got, endOfData, err, errText))
        return false;
    m_nRecvCount = got;
    return true;
}

// Example: the count stands 10 below a multiple and 25 bytes arrive. The first round adds 10 and
// reports, then the other 15 are added without a report. If that report is refused, count comes
// back as 9.
bool vSocket::CountReceived(uint32_t& count, ZotTermErr& err, CStringW& errText)
{
    // A report at every multiple of kBufSize the count passes, with the
    // count standing at that multiple, as byte-wise counting makes them. A
    // refused report leaves out the byte whose count it was.
    uint32_t kept = 0;
    while (count > kept && m_pProgress && m_pProgress->m_bCountBytes) {
        const int64_t done = m_pProgress->m_nBytesDone;
        int64_t rest = done % int64_t(kBufSize);
        // The remainder of a negative number is negative in C++. With done at -10, rest becomes
        // kBufSize - 10 and toNext 10, so the next report still falls on a multiple.
        if (rest < 0)
            rest += kBufSize;
        const int64_t toNext = int64_t(kBufSize) - rest;
        // An exact hit is not less than toNext, so bytes that just reach the multiple do cause a
        // report.
        if (int64_t(count - kept) < toNext) {
            m_pProgress->m_nBytesDone = done + (count - kept);
            return true;
        }
        m_pProgress->m_nBytesDone = done + toNext;
        kept += uint32_t(toNext);
        if (!m_pProgress->ProgressCombo(false, m_pProgress->m_nBytesDone, err, errText)) {
            count = kept - 1;
            DisconnectSilent();
            return false;
        }
    }
    return true;
}

// Takes the next byte from the buffer and refills it when empty. A true result with endOfData set
// means that byte was not written.
bool vSocket::RecvByte(uint8_t& byte, bool& endOfData, ZotTermErr& err, CStringW& errText)
{
    endOfData = false;
    if (m_nRecvPos >= m_nRecvCount) {
        if (!RefillRecvBuf(endOfData, err, errText))
            return false;
        if (endOfData)
            return true;
    }
    byte = m_recvBuf[m_nRecvPos++];
    uint32_t one = 1;
    return CountReceived(one, err, errText);
}

// Gives what is at hand, up to size, and reads from the connection at most once, so received can
// be smaller than size without the data having ended. After a refused progress report it returns
// false, but received still tells how many bytes count as delivered.
bool vSocket::RecvBuf(void* buffer, uint32_t size, uint32_t& received, bool& endOfData, ZotTermErr& err,
                      CStringW& errText)
{
    received = 0;
    endOfData = false;
    // Leaves before any read, so a request for nothing cannot block or run into the end of data.
    if (size == 0)
        return true;
    auto* out = static_cast<uint8_t*>(buffer);
    if (m_nRecvPos >= m_nRecvCount) {
        if (size >= kBufSize) {
            // Large enough to fill a whole buffer: no copy.
            m_nRecvCount = 0;
            m_nRecvPos = 0;
            if (!RecvFromConnection(out, size, received, endOfData, err, errText))
                return false;
            return endOfData || CountReceived(received, err, errText);
        }
        if (!RefillRecvBuf(endOfData, err, errText))
            return false;
        if (endOfData)
            return true;
    }
    const uint32_t held = m_nRecvCount - m_nRecvPos;
    received = size < held ? size : held;
    // Copying and advancing come before the counting, because a refused report resets the object
    // and with it the buffer positions.
    std::memcpy(out, m_recvBuf + m_nRecvPos, received);
    m_nRecvPos += received;
    return CountReceived(received, err, errText);
}

// Reads up to LF and leaves out the line end: "OK\r\n" and "OK\n" both give "OK". A CR followed by
// anything but LF or another CR is a protocol error. At the end of data or on failure, line holds
// what had arrived so far.
bool vSocket::RecvLine(CStringA& line, bool& endOfData, ZotTermErr& err, CStringW& errText)
{
    endOfData = false;
    line.Empty();
    // Room for kBufSize characters and the terminator. Once GetBuffer has been called, every way
    // out must reach ReleaseBuffer, so the loop is left by break and not by return.
    char* buffer = line.GetBuffer(int(kBufSize) + 2);
    unsigned length = 0;
    bool sawCR = false;
    bool ok = true;
    for (;;) {
        uint8_t byte = 0;
        bool end = false;
        if (!RecvByte(byte, end, err, errText)) {
            errText = CStringW(u"receiving line: ") + errText;
            ok = false;
            break;
        }
        if (end) {
            endOfData = true;
            break;
        }
        if (byte == '\n')
            break;
        if (byte == '\r') {
            sawCR = true;
            continue;
        }
        if (sawCR) {
            errText = u"No LF after CR at the end of line";
            err = ZotErrProtocol;
            ok = false;
            break;
        }
        // Checked before storing, so a line of exactly kBufSize characters is accepted and one
        // more character makes it too long.
        if (length >= kBufSize) {
            errText = u"line too long";
            err = ZotErrProtocol;
            ok = false;
            break;
        }
        buffer[length++] = char(byte);
    }
    buffer[length] = 0;
    line.ReleaseBuffer(-1); // a NUL byte ends the line
    return ok;
}

// Collects everything up to the end of data and appends it to text, which is not emptied first.
// After a failure, text still holds the bytes received before it.
bool vSocket::RecvBufTillTheEnd(CStringA& text, ZotTermErr& err, CStringW& errText)
{
    char chunk[kBufSize];
    unsigned used = 0;
    auto append = [&]() {
        if (used == 0)
            return;
        // Grow geometrically: the string itself grows by a fixed step.
        const int need = text.GetLength() + int(used);
        if (text.GetAllocLength() < need) {
            // Doubling keeps the number of copies low: with 4000 allocated and 5000 needed, the
            // room becomes 8000. Near the limit it is held to one chunk above kTillTheEndLimit,
            // but not below what is needed now.
            int64_t room = int64_t(text.GetAllocLength()) * 2;
            if (room < need)
                room = need;
            if (room > int64_t(kTillTheEndLimit) + kBufSize)
                room = int64_t(kTillTheEndLimit) + kBufSize;
            if (room < need)
                room = need;
            text.Preallocate(int(room));
        }
        text.Append(chunk, int(used));
        used = 0;
    };
    for (;;) {
        uint32_t got = 0;
        bool end = false;
        // used is below kBufSize here, since a full chunk is appended at once, so the requested
        // size is not zero. An empty chunk asks for a whole kBufSize, which lets RecvBuf read into
        // it directly when nothing is buffered.
        if (!RecvBuf(chunk + used, kBufSize - used, got, end, err, errText)) {
            // On failure got still counts bytes that were delivered before a progress report was
            // refused, so they are kept.
            used += got;
            append();
            errText = CStringW(u"getting tail: ") + errText;
            return false;
        }
        if (end) {
            append();
            return true;
        }
        used += got;
        if (used == kBufSize) {
            append();
            // Tested only after a full chunk, so a last partial chunk may carry the text past the
            // limit by less than kBufSize.
            if (text.GetLength() >= kTillTheEndLimit) {
                errText.Format(u"TillTheEnd too long: %d", text.GetLength());
                err = ZotErrGeneral;
                return false;
            }
        }
    }
}
