#include "bus/NamedService.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bus/DistributedBus.h"

namespace platform {

namespace {

// FNV-1a over the runtime folder's path: a short, stable tag that tells
// two sessions of one user apart within the length of an address.
std::uint64_t SessionTag(const std::string& folder)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : folder) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The abstract address: a leading NUL, then the name without a terminator.
bool ServiceAddress(const std::string& name, sockaddr_un& address, socklen_t& length, int& errorNumber)
{
    std::string full;
    if (!NamedServiceAddress(name, full, errorNumber))
        return false;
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

/**
 * The uid of the process that made the listening socket bound to address,
 * asked of the kernel's socket table (sock_diag), which needs no connection
 * and so also answers for a listener whose queue is full.
 * @return false when no such listener exists or the kernel cannot tell
 */
bool ListenerUid(const sockaddr_un& address, socklen_t length, uid_t& uid)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return false;
    struct
    {
        nlmsghdr header;
        unix_diag_req body;
    } request{};
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.body.sdiag_family = AF_UNIX;
    request.body.udiag_states = 1u << TCP_LISTEN;
    request.body.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, sizeof(request), 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel)) !=
        static_cast<ssize_t>(sizeof(request))) {
        ::close(fd);
        return false;
    }
    // The socket table names an abstract address as its sun_path bytes,
    // the leading NUL included.
    const std::string wanted(address.sun_path, length - offsetof(sockaddr_un, sun_path));
    bool found = false;
    bool done = false;
    alignas(nlmsghdr) char buffer[32768];
    while (!done && !found) {
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0)
            break;
        int left = static_cast<int>(got);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_type == NLMSG_DONE || message->nlmsg_type == NLMSG_ERROR ||
                message->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) {
                done = true;
                break;
            }
            const auto* entry = static_cast<const unix_diag_msg*>(NLMSG_DATA(message));
            int attributesLeft = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(*entry)));
            bool nameMatches = false;
            bool haveUid = false;
            uint32_t owner = 0;
            for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(entry) + 1);
                 RTA_OK(attribute, attributesLeft); attribute = RTA_NEXT(attribute, attributesLeft)) {
                const char* data = static_cast<const char*>(RTA_DATA(attribute));
                const size_t size = RTA_PAYLOAD(attribute);
                if (attribute->rta_type == UNIX_DIAG_NAME)
                    nameMatches = std::string(data, size) == wanted;
                else if (attribute->rta_type == UNIX_DIAG_UID && size >= sizeof(owner)) {
                    std::memcpy(&owner, data, sizeof(owner));
                    haveUid = true;
                }
            }
            if (nameMatches && haveUid) {
                uid = static_cast<uid_t>(owner);
                found = true;
                break;
            }
        }
    }
    ::close(fd);
    return found;
}

} // namespace

bool NamedServiceAddress(const std::string& name, std::string& address, int& errorNumber)
{
    if (name.empty() || name.find('\0') != std::string::npos) {
        errorNumber = EINVAL;
        return false;
    }
    std::string folder;
    if (!GetRuntimeFolder(folder, errorNumber))
        return false;
    char tag[17];
    std::snprintf(tag, sizeof(tag), "%016llx", static_cast<unsigned long long>(SessionTag(folder)));
    address = "kelvanor-" + std::to_string(::geteuid()) + "-" + tag + "-" + name;
    errorNumber = 0;
    return true;
}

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
        // full queue still means a live listener holds the name, but only a
        // holder of this user counts, as on the path above.
        uid_t owner = 0;
        registered = ListenerUid(address, length, owner) && owner == ::geteuid();
    }
    ::close(fd);
    return registered;
}

} // namespace platform
