#include "bus/NamedService.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace platform {

namespace {

// The abstract address: a leading NUL, then the name without a terminator.
bool ServiceAddress(const std::string& name, sockaddr_un& address, socklen_t& length, int& errorNumber)
{
    if (name.empty() || name.find('\0') != std::string::npos) {
        errorNumber = EINVAL;
        return false;
    }
    const std::string full = "kelvanor-" + std::to_string(::geteuid()) + "-" + name;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (full.size() + 1 > sizeof(address.sun_path)) {
        errorNumber = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path + 1, full.data(), full.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
    return true;
}

} // namespace

NamedService::~NamedService()
{
    Release();
}

bool NamedService::Register(const std::string& name, int& errorNumber)
{
    if (m_fd >= 0) {
        errorNumber = EBUSY;
        return false;
    }
    sockaddr_un address;
    socklen_t length = 0;
    if (!ServiceAddress(name, address, length, errorNumber))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        errorNumber = errno;
        return false;
    }
    // Listening lets a prober connect and learn the owner's uid.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        errorNumber = errno;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    errorNumber = 0;
    return true;
}

void NamedService::Release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool NamedService::IsRegistered(const std::string& name)
{
    sockaddr_un address;
    socklen_t length = 0;
    int errorNumber = 0;
    if (!ServiceAddress(name, address, length, errorNumber))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool registered = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        ucred peer{};
        socklen_t size = sizeof(peer);
        registered = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
    } else if (errno == EAGAIN) {
        // The owner never accepts, so its queue fills after many probes; a
        // full queue still means a live listener holds the name.
        registered = true;
    }
    ::close(fd);
    return registered;
}

} // namespace platform
