#include "zot-error.h"

#include <cerrno>
#include <unistd.h>

#include "zot-string-num.h"

ZotErrType ZotErrFromServerKind(int32_t received) noexcept
{
    switch (received) {
    case ZotErrProxyTunnel:
    case ZotErrNetwork:
    case ZotErrConnectionLost:
    case ZotErrGeneral:
    case ZotErrStopped:
        return ZotErrProtocol;
    default:
        return static_cast<ZotErrType>(received);
    }
}

ZotErrType ZotSocketErrKind(int errorNumber) noexcept
{
    switch (errorNumber) {
    case EBADF:
    case EINVAL:
        return ZotErrGeneral;
    case EMFILE:
        return ZotErrStorageFull;
    default:
        return ZotErrNetwork;
    }
}

bool CZotHandle::Close(ZotTermErr& err, CStringW& errText)
{
    if (m_fd == -1)
        return true;
    const int fd = m_fd;
    // Linux releases the descriptor even when close reports an error (EINTR
    // included), so it is never retried: the number may already belong to
    // another open file.
    m_fd = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        errText = u"Cannot close file: " + GetSysErr(unsigned(error), err);
        return false;
    }
    return true;
}

bool CZotHandle::Close()
{
    ZotTermErr err;
    CStringW errText;
    return Close(err, errText);
}

void CZotHandle::Attach(int descriptor)
{
    if (descriptor == m_fd)
        return;
    Close();
    m_fd = descriptor;
}
