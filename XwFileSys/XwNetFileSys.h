#pragma once
// The base of every network file system (XwInetFileSys) and the back-off
// that carries one request over short network outages (XwExpBackoff).
//
// XwInetFileSys turns the connection description into a connection record
// of the HTTP client, owns one client connection reused by every request,
// and streams uploads and downloads through it. The derived file system
// says what a request is; the base says how bodies travel.
//
// Certificates of a TLS server are always verified: the description's
// accept-invalid-certificates switch is read and kept, and the socket
// layer checks chain and host name whatever it says.
//
// One object is used by one thread at a time; ForceStop may come from
// another thread while a request blocks.

#include <cstdint>
#include <functional>

#include "XwFileSys.h"
#include "zot-http.h"

/**
 * The waits between the attempts of one request: 8, 16, 30, 30 ... seconds
 * (each plus up to 499 ms) until the request has taken its time-out. The
 * clock and the sleep are injectable, so tests run the waits without
 * sleeping.
 */
class XwExpBackoff
{
public:
    /** Seconds since 1970. */
    using NowFn = std::function<int64_t()>;
    /** Sleeps the given milliseconds. */
    using SleepFn = std::function<void(unsigned)>;

    XwExpBackoff();

    /**
     * One wait before a retry. Gives up (false) with kind 14 and "no reply
     * after %d(%d)-sec timeout: %s" once the request has taken its time-out,
     * or with the progress sink's error when it asks to stop (polled once a
     * second).
     * @param what the reason named in the level-2 log line
     */
    bool Wait(const CStringW& what, CStringW& errText, ZotTermErr& err);
    /** After a success that followed waits: logs "Recovered the connection,
     *  continuing operations" at level 2. */
    void Recover();
    /** The values of a new request (maximum 30, current 8, waits 0, start
     *  now). */
    void Reset(int timeoutSecs, ICopyProgress* progress);
    /** A transferred block: start now, waits 0. */
    void Restart();

    /** Replaces the clock and the sleep (null restores the real ones). */
    void SetClock(NowFn now, SleepFn sleep);
    int64_t Now() const { return m_now(); }

    int32_t m_nMaxDelay = 30;
    int32_t m_nCurDelay = 1;
    int32_t m_nTimeout = 90;
    int32_t m_nWaits = 0;
    int64_t m_tStart = 0;
    ICopyProgress* m_pProgress = nullptr;

private:
    NowFn m_now;
    SleepFn m_sleep;
};

class XwInetFileSys : public XwFileSys
{
public:
    XwInetFileSys() { XwInetFileSys::Init(); }
    ~XwInetFileSys() override;

    void Init() override;
    ICopyProgress* SetProgress(ICopyProgress* progress) override;
    void ForceStop() override;
    /** "https://" in place of "http://" while the connection is secure. */
    CStringW GetSchemeName() const override;
    void OpenRequest() override;
    bool UploadBuf(const unsigned char* bytes, unsigned count, ZotTermErr& err, CStringW& errText) override;
    bool CloseUpload(bool commit, ZotTermErr& err, CStringW& errText) override;
    using XwFileSys::CloseUpload;
    bool DownloadBuf(unsigned char* bytes, unsigned capacity, unsigned& count, ZotTermErr& err,
                     CStringW& errText) override;
    bool CloseDownload(bool commit, ZotTermErr& err, CStringW& errText) override;
    using XwFileSys::CloseDownload;

    /** The port used when the address names none. */
    virtual int GetDefaultPort() const = 0;

    /** Scheme, host, and ":" with the port unless it is 0 or the default. */
    CStringW ConstructServer() const;

    /**
     * Fills the connection record and rootPath from conn.m_sUrl.
     * @return false with kind 6 and "Cannor parse URL ", "URL must have
     *         %S:// or %S:// prefix" or "Host Name cannot be empty", or the
     *         password decryption's text
     */
    bool ParseUrlEtc(const XwConnectInfo& conn, const CStringA& plainScheme, int plainPort,
                     const CStringA& secureScheme, int securePort, bool keepOfficialSep, CStringW& rootPath,
                     ZotTermErr& err, CStringW& errText);

    ZotHttpConnectoid& GetRecord() { return m_record; }
    ZotHttpConnection& GetConnection() { return m_connection; }
    XwExpBackoff& GetBackoff() { return m_backoff; }

protected:
    /** A streamed transfer begins: its expected size recorded, the counters
     *  zeroed, the sink counting bytes, the transaction emptied. */
    void BeginTransfer(int64_t expectedSize);
    /** The sink's byte counting off and its count zeroed. */
    void EndCounting();

    ZotHttpConnectoid m_record;
    ZotHttpConnection m_connection;
    ZotHttpRequest m_request;
    ZotHttpTxn m_txn;
    bool m_bConnectedOnce = false;
    XwExpBackoff m_backoff;
};
