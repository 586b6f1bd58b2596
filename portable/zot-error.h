#pragma once
// Error kinds, the error record every fallible operation reports into, and
// the owner of one POSIX file descriptor.
//
// A fallible operation returns success as bool and takes a ZotTermErr& and a
// CStringW& as its last two parameters: on failure it sets the kind and
// writes a fixed English message; a caller that passes the failure on puts
// its own context in front of the text.

#include <cstdint>

#include "zot-string.h"

/** The kinds of failure. The numbers are fixed: they travel between
 *  components, are compared by number, and a server may send one. */
enum ZotErrType : int32_t {
    ZotErrNone = 0,
    ZotErrProxyTunnel = 1,      // the proxy failed while a tunnel was being set up
    ZotErrAuth = 2,             // authentication or certificate refused
    ZotErrSecondFactor = 3,     // a second authentication factor is required
    ZotErrNetwork = 4,          // socket errors, time-outs, TLS read/write errors
    ZotErrConnectionLost = 5,   // connection lost while a message was received
    ZotErrGeneral = 6,          // bad input or general failure
    ZotErrAccessDenied = 7,     // EPERM, EACCES
    ZotErrProtocol = 9,         // protocol or server error
    ZotErrStorageFull = 10,     // ENOSPC, too many open files, HTTP 507
    ZotErrOutOfMemory = 11,
    ZotErrTryAgain = 12,        // another exchange, a redirect, a retry
    ZotErrStopped = 13,         // stopped on request
    ZotErrJobStop14 = 14,       // set by no component; a server may report it
    ZotErrJobStop15 = 15,       // set by no component; a server may report it
    ZotErrNotFound = 17,        // ENOENT, ENOTDIR, HTTP 404
    ZotErrEndOfStream = 19,
};

/** The error record: exactly one kind, a plain value. */
struct ZotTermErr
{
    ZotErrType m_kind = ZotErrNone;

    ZotTermErr() noexcept = default;
    ZotTermErr& operator=(ZotErrType kind) noexcept
    {
        m_kind = kind;
        return *this;
    }
    bool operator==(ZotErrType kind) const noexcept { return m_kind == kind; }
    bool operator!=(ZotErrType kind) const noexcept { return m_kind != kind; }
};
static_assert(sizeof(ZotTermErr) == 4, "an error record is one 32-bit kind");

// ---- the groups the rest of the system tests --------------------------------

/** Network failures: 4 and 5. */
inline bool ZotIsNetworkErr(ZotErrType kind) noexcept
{
    return kind == ZotErrNetwork || kind == ZotErrConnectionLost;
}
inline bool ZotIsNetworkErr(ZotTermErr err) noexcept { return ZotIsNetworkErr(err.m_kind); }

/** Failures worth retrying: 4, 5 and 12. */
inline bool ZotIsRetryErr(ZotErrType kind) noexcept
{
    return ZotIsNetworkErr(kind) || kind == ZotErrTryAgain;
}
inline bool ZotIsRetryErr(ZotTermErr err) noexcept { return ZotIsRetryErr(err.m_kind); }

/** Failures that stop a whole job at once: 1, 2, 3, 10, 11, 13, 14 and 15. */
inline bool ZotIsJobStopErr(ZotErrType kind) noexcept
{
    switch (kind) {
    case ZotErrProxyTunnel:
    case ZotErrAuth:
    case ZotErrSecondFactor:
    case ZotErrStorageFull:
    case ZotErrOutOfMemory:
    case ZotErrStopped:
    case ZotErrJobStop14:
    case ZotErrJobStop15:
        return true;
    default:
        return false;
    }
}
inline bool ZotIsJobStopErr(ZotTermErr err) noexcept { return ZotIsJobStopErr(err.m_kind); }

// ---- kinds from elsewhere ---------------------------------------------------

/**
 * The kind to report for a kind a server sent in its reply. The kinds that
 * would read as a condition on this side (a proxy, network or input failure,
 * a stop on request: 1, 4, 5, 6 and 13) become a server error (9), so they
 * are neither retried nor taken for the user's stop; every other value
 * stands.
 */
ZotErrType ZotErrFromServerKind(int32_t received) noexcept;

/** The kind of a socket-layer errno value: EBADF and EINVAL 6, EMFILE 10,
 *  everything else a network failure (4). */
ZotErrType ZotSocketErrKind(int errorNumber) noexcept;

// ---- owned descriptor -------------------------------------------------------

/**
 * The sole owner of one POSIX file descriptor (-1 for none), closed when the
 * owner ends. Not copyable. Used by one thread at a time.
 */
class CZotHandle
{
public:
    /** Takes ownership of descriptor; -1 makes an empty handle. */
    explicit CZotHandle(int descriptor = -1) noexcept : m_fd(descriptor) {}
    ~CZotHandle() { Close(); }
    CZotHandle(const CZotHandle&) = delete;
    CZotHandle& operator=(const CZotHandle&) = delete;

    bool IsValid() const noexcept { return m_fd != -1; }
    int Get() const noexcept { return m_fd; }

    /** The path of the open file, for messages; empty for a bare descriptor. */
    const CStringW& GetPath() const noexcept { return m_path; }
    void SetPath(const CStringW& path) { m_path = path; }

    /**
     * Closes the held descriptor. The handle is empty afterwards whatever
     * close answered, so a descriptor is never closed twice.
     * @return true when nothing was held or close succeeded; false with the
     *         kind of the system error and "Cannot close file: " + its text.
     */
    bool Close(ZotTermErr& err, CStringW& errText);
    /** Close with the error discarded. */
    bool Close();

    /** Gives up the descriptor without closing it: the handle is empty
     *  afterwards and the caller owns what it returns. */
    int Release() noexcept
    {
        const int descriptor = m_fd;
        m_fd = -1;
        return descriptor;
    }

    /** Closes the held descriptor (errors discarded), then holds descriptor.
     *  Attaching the descriptor already held changes nothing. */
    void Attach(int descriptor);
    CZotHandle& operator=(int descriptor)
    {
        Attach(descriptor);
        return *this;
    }

private:
    int m_fd;
    CStringW m_path;
};
