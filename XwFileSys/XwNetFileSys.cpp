/*
 * Turns a connection description into a server record, moves HTTP bodies over one kept connection,
 * and paces repeated attempts with growing waits. ParseUrlEtc fills the record, from which
 * GetSchemeName and ConstructServer build the server address. For a transfer, OpenRequest starts
 * the back-off window, BeginTransfer clears the counters and transaction, the Buf methods move
 * pieces, and a Close method either finishes the exchange or drops the connection. Each piece that
 * gets through restarts the back-off clock, so the timeout measures time without progress, not the
 * length of the transfer.
 */
#include "XwNetFileSys.h"

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "zot-path.h"
#include "zot-url.h"
#include "zot-utf.h"

// ---- back-off ----------------------------------------------------------------------

namespace {

int64_t RealNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void RealSleep(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Gives 0 to 499 ms. The generator is per thread, so callers need no lock and each thread draws
// from its own seed.
unsigned RandomMs()
{
    thread_local std::minstd_rand gen{std::random_device{}()};
    return unsigned(gen() % 500);
}

} // namespace

XwExpBackoff::XwExpBackoff() : m_now(RealNow), m_sleep(RealSleep) {}

// An empty function brings back the real clock or sleep. Call it before Reset: m_tStart comes from
// the current clock, and elapsed time means nothing across two different ones.
void XwExpBackoff::SetClock(NowFn now, SleepFn sleep)
{
    m_now = now ? std::move(now) : NowFn(RealNow);
    m_sleep = sleep ? std::move(sleep) : SleepFn(RealSleep);
}

// A negative timeout never expires; zero makes the first Wait fail at once. The progress pointer
// is kept for Wait and Recover, so it must outlive their use.
void XwExpBackoff::Reset(int timeoutSecs, ICopyProgress* progress)
{
    m_nMaxDelay = 30;
    m_nCurDelay = 8;
    m_nTimeout = timeoutSecs;
    m_nWaits = 0;
    m_tStart = m_now();
    m_pProgress = progress;
}

// Opens a fresh timeout window but keeps the delay reached so far; only Reset goes back to 8
// seconds.
void XwExpBackoff::Restart()
{
    m_tStart = m_now();
    m_nWaits = 0;
}

// Returns true when the caller may try again. On timeout the previous errText is wrapped into the
// new one, so the last cause stays readable.
bool XwExpBackoff::Wait(const CStringW& what, CStringW& errText, ZotTermErr& err)
{
    const int64_t elapsed = m_now() - m_tStart;
    // Time is checked before sleeping, so the last wait may run past the limit. With 90 seconds
    // and attempts that fail at once, waits begin at about 0, 8, 24, 54 and 84 seconds, and the
    // sixth call, near 114, gives up.
    if (m_nTimeout >= 0 && elapsed >= m_nTimeout) {
        CStringW text;
        text.Format(u"no reply after %d(%d)-sec timeout: %s", int(elapsed), int(m_nTimeout), errText.GetString());
        errText = text;
        err = ZotErrJobStop14;
        return false;
    }
    if (m_pProgress) {
        CStringW line;
        line.Format(u"Waiting for %d seconds: %s\n", int(m_nCurDelay), what.GetString());
        m_pProgress->cbFsLog(XwFileSys::LOG_WARNING, line);
    }
    ++m_nWaits;
    // Sleeping in one-second slices lets a cancel from the progress object end the wait early.
    for (int i = 0; i < m_nCurDelay; ++i) {
        if (m_pProgress && !m_pProgress->cbCopyProgress(false, -1, err, errText))
            return false;
        m_sleep(1000);
    }
    m_sleep(RandomMs());
    // Doubles up to the cap: 8, 16, then 30 instead of 32. A zero delay becomes 1, since doubling
    // would keep it at zero.
    m_nCurDelay = m_nCurDelay == 0 ? 1 : std::min(m_nCurDelay * 2, m_nMaxDelay);
    return true;
}

// Speaks only if a wait took place since the last Reset or Restart, so it has to run before
// Restart clears the count.
void XwExpBackoff::Recover()
{
    if (m_nWaits > 0 && m_pProgress)
        m_pProgress->cbFsLog(XwFileSys::LOG_WARNING, u"Recovered the connection, continuing operations\n");
}

// ---- the network base ---------------------------------------------------------------

XwInetFileSys::~XwInetFileSys() { XwInetFileSys::Init(); }

// The destructor runs this too, so the connection is closed before the object goes away.
void XwInetFileSys::Init()
{
    m_connection.DisconnectSilent();
    m_record.Empty();
    m_txn.Empty();
    m_bConnectedOnce = false;
    m_backoff.m_nTimeout = 90;
    XwFileSys::Init();
}

// The connection and its socket hold their own copies of the pointer, so all are changed together.
// The back-off takes its copy in OpenRequest.
ICopyProgress* XwInetFileSys::SetProgress(ICopyProgress* progress)
{
    m_connection.m_pProgress = progress;
    m_connection.m_socket.m_pProgress = progress;
    return XwFileSys::SetProgress(progress);
}

void XwInetFileSys::ForceStop() { m_connection.DisconnectAbort(); }

CStringW XwInetFileSys::GetSchemeName() const
{
    CStringW scheme = GetStr(FSP_SCHEME);
    auto* self = const_cast<XwInetFileSys*>(this);
    if (self->GetBool(FSP_HAS_SECURE_SCHEME) && !self->GetBool(FSP_IS_SECURE_SCHEME) && m_record.m_bHttps &&
        scheme.GetLength() >= 3 && scheme.Right(3) == u"://")
        scheme = scheme.Left(scheme.GetLength() - 3) + u"s://";
    return scheme;
}

CStringW XwInetFileSys::ConstructServer() const
{
    CStringW server = GetSchemeName() + XwUtf8ToUnicode(m_record.m_sHostA);
    if (m_record.m_nPort != 0 && m_record.m_nPort != GetDefaultPort()) {
        CStringW port;
        port.Format(u":%d", int(m_record.m_nPort));
        server += port;
    }
    return server;
}

bool XwInetFileSys::ParseUrlEtc(const XwConnectInfo& conn, const CStringA& plainScheme, int plainPort,
                                const CStringA& secureScheme, int securePort, bool keepOfficialSep,
                                CStringW& rootPath, ZotTermErr& err, CStringW& errText)
{
    CUrl url;
    if (!url.CrackUrl(conn.m_sUrl.GetString())) {
        err = ZotErrGeneral;
        errText = CStringW(u"Cannor parse URL ") + ZotUrlWithoutPassword(conn.m_sUrl);
        return false;
    }
    const CStringW fullPath = url.GetUrlPathFull();
    rootPath = fullPath;
    if (keepOfficialSep)
        XwRemoveTailOfficalUrlSep(rootPath);
    else
        XwRemoveTailSlash(rootPath);

    // The address's own credentials win over the description's; the split
    // address's copies are wiped as soon as they are taken.
    const bool urlUser = url.GetUserNameLength() > 0;
    const bool urlPassword = url.GetPasswordLength() > 0;
    m_record.m_sUser = urlUser ? CStringW(url.GetUserName()) : conn.m_sUserID;
    // A password failure is held back until both buffers below are wiped; returning at once would
    // leave the credentials in url.
    bool ok = true;
    if (urlPassword) {
        m_record.m_sPassword = CStringW(url.GetPassword());
    } else {
        CStringW password;
        ok = conn.GetPassword(password, errText);
        m_record.m_sPassword = password;
        if (!ok)
            err = ZotErrGeneral;
    }
    std::memset(const_cast<char16_t*>(url.GetUserName()), 0, sizeof(char16_t) * (kUrlMaxUserLength + 1));
    std::memset(const_cast<char16_t*>(url.GetPassword()), 0, sizeof(char16_t) * (kUrlMaxPasswordLength + 1));
    if (!ok)
        return false;

    // Read and kept only: the socket layer verifies every certificate.
    if (GetBool(FSP_BAD_CERTS_OPTION)) {
        m_record.m_bNoCertCheck = conn.m_bBadCerts;
    } else {
        m_record.m_bNoCertCheck = false;
        m_conn.m_bBadCerts = false;
    }
    m_record.m_bCookies = conn.m_bCookies;
    m_record.m_bCookieFiles = false;
    m_record.m_bUseWinInet = conn.m_bWinInet;
    m_record.m_bUseProxy = conn.m_bUseProxy;

    const CStringW scheme(url.GetSchemeName());
    // An empty scheme argument means that form is not offered, so it must not match anything.
    if (!plainScheme.IsEmpty() && scheme.CompareNoCase(CStringW(plainScheme)) == 0) {
        m_record.m_bHttps = false;
        m_record.m_nPort = plainPort;
    } else if (!secureScheme.IsEmpty() && scheme.CompareNoCase(CStringW(secureScheme)) == 0) {
        m_record.m_bHttps = true;
        m_record.m_nPort = securePort;
    } else {
        err = ZotErrGeneral;
        errText.Format(u"URL must have %S:// or %S:// prefix", plainScheme.GetString(), secureScheme.GetString());
        return false;
    }
    // CUrl fills in the scheme's default port; only another one was named.
    if (url.GetPortNumber() > 0 && url.GetPortNumber() != AtlGetDefaultUrlPort(url.GetScheme()))
        m_record.m_nPort = url.GetPortNumber();

    m_record.m_sHostA = QvUnicodeToUtf8(CStringW(url.GetHostName()));
    if (m_record.m_sHostA.IsEmpty()) {
        err = ZotErrGeneral;
        errText = u"Host Name cannot be empty";
        return false;
    }
    // ConstructServer reads m_bHttps, host and port, so this comes after all three are set. The
    // path is added untrimmed, unlike rootPath.
    m_record.m_sUrl = ConstructServer();
    if (!fullPath.IsEmpty()) {
        XwRemoveTailSlash(m_record.m_sUrl);
        m_record.m_sUrl += fullPath;
    }
    return true;
}

void XwInetFileSys::OpenRequest() { m_backoff.Reset(m_conn.m_nTimeoutSecs, m_pProgress); }

void XwInetFileSys::BeginTransfer(int64_t expectedSize)
{
    m_nExpectedSize = expectedSize;
    m_nTransferred = 0;
    if (m_pProgress) {
        m_pProgress->m_bCountBytes = true;
        m_pProgress->m_nBytesDone = 0;
    }
    m_txn.Empty();
}

// m_nTransferred is left as it is, so the total can still be read after closing.
void XwInetFileSys::EndCounting()
{
    if (m_pProgress) {
        m_pProgress->m_bCountBytes = false;
        m_pProgress->m_nBytesDone = 0;
    }
}

bool XwInetFileSys::UploadBuf(const unsigned char* bytes, unsigned count, ZotTermErr& err, CStringW& errText)
{
    if (!ZotHttpSendBodyBuf(m_connection, m_request, m_txn, bytes, count, err, errText))
        return false;
    m_nTransferred += count;
    m_backoff.Restart();
    return true;
}

// Committing means reading the server's reply, and a failed reply fails the upload. An abandoned
// body leaves the request incomplete, so the connection cannot carry another one and is dropped.
bool XwInetFileSys::CloseUpload(bool commit, ZotTermErr& err, CStringW& errText)
{
    EndCounting();
    if (commit) {
        if (!ZotHttpRecvHeaderSmallBody(m_connection, m_request, m_txn, err, errText))
            return false;
    } else {
        m_connection.DisconnectSilent();
    }
    m_txn.Empty();
    return true;
}

// On failure count is 0, and neither the total nor the back-off clock moves.
bool XwInetFileSys::DownloadBuf(unsigned char* bytes, unsigned capacity, unsigned& count, ZotTermErr& err,
                                CStringW& errText)
{
    uint32_t got = 0;
    if (!ZotHttpRecvBodyBuf(m_connection, m_request, m_txn, bytes, capacity, got, err, errText)) {
        count = 0;
        return false;
    }
    count = got;
    m_nTransferred += got;
    m_backoff.Restart();
    return true;
}

bool XwInetFileSys::CloseDownload(bool commit, ZotTermErr& err, CStringW& errText)
{
    EndCounting();
    // Runs even without commit, and its result is returned whether or not the connection is then
    // dropped.
    const bool ok = ZotHttpRecvBodyClose(m_connection, m_request, m_txn, err, errText);
    // Unread body bytes would be taken for the next reply.
    if (!commit || !m_txn.m_bBodyDone)
        m_connection.DisconnectSilent();
    return ok;
}
