#include "bus/DistributedBus.h"

#include <atomic>

#include <dirent.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr char kMagic[4] = {'K', 'V', 'B', '1'};
constexpr char kSocketPrefix[] = "bus-";
constexpr char kSocketSuffix[] = ".sock";

std::mutex s_folderMutex;
std::string s_folderOverride; // guarded by s_folderMutex
std::atomic<std::uint64_t> s_folderGeneration{0};

void PutU32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads from a view that shrinks as it is consumed; every length is checked
// against what remains before anything is taken.
class Reader
{
public:
    explicit Reader(std::string_view bytes) : m_rest(bytes) {}
    bool U32(std::uint32_t& value)
    {
        if (m_rest.size() < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(m_rest[i])) << (8 * i);
        m_rest.remove_prefix(4);
        return true;
    }
    bool String(std::string& value)
    {
        std::uint32_t length = 0;
        if (!U32(length) || length > m_rest.size())
            return false;
        value.assign(m_rest.substr(0, length));
        m_rest.remove_prefix(length);
        return true;
    }
    std::size_t Remaining() const { return m_rest.size(); }

private:
    std::string_view m_rest;
};

bool FillAddress(const std::string& path, sockaddr_un& address, socklen_t& length)
{
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

bool IsBusSocketName(std::string_view name)
{
    const std::string_view prefix(kSocketPrefix), suffix(kSocketSuffix);
    return name.size() > prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
           name.substr(name.size() - suffix.size()) == suffix;
}

bool RandomHex(std::string& hex, int& errorNumber)
{
    unsigned char bytes[8];
    if (::getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) {
        errorNumber = errno ? errno : EIO;
        return false;
    }
    static const char digits[] = "0123456789abcdef";
    hex.clear();
    for (unsigned char b : bytes) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0x0F]);
    }
    return true;
}

} // namespace

bool EncodeBusMessage(const BusNotification& notification, std::string& bytes, int& errorNumber)
{
    bytes.clear();
    if (notification.name.empty()) {
        errorNumber = EINVAL;
        return false;
    }
    std::size_t size = sizeof(kMagic) + 4 + notification.name.size() + 4;
    for (const auto& [key, value] : notification.userInfo)
        size += 8 + key.size() + value.size();
    if (size > kMaxBusMessage) {
        errorNumber = EMSGSIZE;
        return false;
    }
    bytes.reserve(size);
    bytes.append(kMagic, sizeof(kMagic));
    PutU32(bytes, static_cast<std::uint32_t>(notification.name.size()));
    bytes += notification.name;
    PutU32(bytes, static_cast<std::uint32_t>(notification.userInfo.size()));
    for (const auto& [key, value] : notification.userInfo) {
        PutU32(bytes, static_cast<std::uint32_t>(key.size()));
        bytes += key;
        PutU32(bytes, static_cast<std::uint32_t>(value.size()));
        bytes += value;
    }
    errorNumber = 0;
    return true;
}

bool DecodeBusMessage(std::string_view bytes, BusNotification& notification)
{
    notification = BusNotification();
    if (bytes.size() > kMaxBusMessage || bytes.size() < sizeof(kMagic) ||
        std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0)
        return false;
    Reader in(bytes.substr(sizeof(kMagic)));
    BusNotification result;
    std::uint32_t count = 0;
    if (!in.String(result.name) || result.name.empty() || !in.U32(count))
        return false;
    // Each entry takes at least its two lengths, so a count the bytes cannot
    // hold is refused before the loop.
    if (count > in.Remaining() / 8)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string key, value;
        if (!in.String(key) || !in.String(value))
            return false;
        if (!result.userInfo.emplace(std::move(key), std::move(value)).second)
            return false;
    }
    if (in.Remaining() != 0)
        return false;
    notification = std::move(result);
    return true;
}

int NotificationBus::AddObserver(const std::string& name, BusObserver observer)
{
    const int token = m_nextToken++;
    m_observers.push_back({token, name, std::move(observer)});
    return token;
}

void NotificationBus::RemoveObserver(int token)
{
    std::erase_if(m_observers, [token](const Observer& o) { return o.token == token; });
}

void NotificationBus::Deliver(const BusNotification& notification)
{
    // A copy, so that an observer may add or remove observers while called.
    const std::vector<Observer> observers = m_observers;
    for (const Observer& o : observers) {
        if (o.name.empty() || o.name == notification.name)
            o.callback(notification);
    }
}

// ---------------------------------------------------------------------------
// Runtime folder

bool CheckPrivateFolder(const std::string& path, int& errorNumber)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        errorNumber = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
        errorNumber = EPERM;
        return false;
    }
    errorNumber = 0;
    return true;
}

void SetRuntimeFolderForTest(const std::string& path)
{
    std::lock_guard<std::mutex> guard(s_folderMutex);
    s_folderOverride = path;
    s_folderGeneration.fetch_add(1);
}

std::uint64_t RuntimeFolderGeneration()
{
    return s_folderGeneration.load();
}

bool GetRuntimeFolder(std::string& path, int& errorNumber)
{
    {
        std::lock_guard<std::mutex> guard(s_folderMutex);
        if (!s_folderOverride.empty()) {
            path = s_folderOverride;
            errorNumber = 0;
            return true;
        }
    }
    const uid_t uid = ::geteuid();
    path.clear();
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (xdg && xdg[0] == '/' && ::lstat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid)
        path = std::string(xdg) + "/kelvanor";
    else
        path = "/tmp/kelvanor-" + std::to_string(uid) + "-run";

    return MakePrivateFolder(path, errorNumber);
}

bool MakePrivateFolder(const std::string& path, int& errorNumber)
{
    if (::mkdir(path.c_str(), 0700) == 0) {
        // The umask may have narrowed the mode; the folder is ours, just made.
        if (::chmod(path.c_str(), 0700) != 0) {
            errorNumber = errno;
            return false;
        }
    } else if (errno != EEXIST) {
        errorNumber = errno;
        return false;
    }
    return CheckPrivateFolder(path, errorNumber);
}

// ---------------------------------------------------------------------------
// DistributedBus

DistributedBus::~DistributedBus()
{
    Close();
}

bool DistributedBus::Open(int& errorNumber)
{
    Close();
    std::string folder, hex;
    if (!GetRuntimeFolder(folder, errorNumber) || !RandomHex(hex, errorNumber))
        return false;
    const std::string fileName =
        std::string(kSocketPrefix) + std::to_string(::getpid()) + "-" + hex + kSocketSuffix;
    const std::string path = folder + "/" + fileName;
    sockaddr_un address;
    socklen_t length = 0;
    if (!FillAddress(path, address, length)) {
        errorNumber = ENAMETOOLONG;
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        errorNumber = errno;
        return false;
    }
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        errorNumber = errno;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_folder = folder;
    m_path = path;
    m_fileName = fileName;
    errorNumber = 0;
    return true;
}

void DistributedBus::Close()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    ::unlink(m_path.c_str());
    m_fd = -1;
    m_folder.clear();
    m_path.clear();
    m_fileName.clear();
}

bool DistributedBus::Post(const BusNotification& notification, int& errorNumber, std::size_t* reached)
{
    if (reached)
        *reached = 0;
    if (m_fd < 0) {
        errorNumber = EBADF;
        return false;
    }
    std::string bytes;
    if (!EncodeBusMessage(notification, bytes, errorNumber))
        return false;
    DIR* dir = ::opendir(m_folder.c_str());
    if (!dir) {
        errorNumber = errno;
        return false;
    }
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsBusSocketName(name) || name == m_fileName)
            continue;
        const std::string path = m_folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        sockaddr_un address;
        socklen_t length = 0;
        if (!FillAddress(path, address, length))
            continue;
        const ssize_t sent = ::sendto(m_fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&address), length);
        if (sent == static_cast<ssize_t>(bytes.size()))
            ++count;
        else if (sent < 0 && errno == ECONNREFUSED)
            ::unlink(path.c_str()); // its owner is gone without removing it
        // Any other failure (a full queue, a peer closing now) skips that peer.
    }
    ::closedir(dir);
    if (reached)
        *reached = count;
    errorNumber = 0;
    return true;
}

std::size_t DistributedBus::Receive(std::chrono::milliseconds timeout)
{
    if (m_fd < 0)
        return 0;
    if (timeout.count() > 0) {
        pollfd pfd{m_fd, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int wait = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
            const int ready = ::poll(&pfd, 1, wait);
            if (ready >= 0 || errno != EINTR)
                break;
        }
    }
    // One byte more than the limit, so that an oversized datagram shows as
    // truncated instead of passing as a shorter one.
    std::vector<char> buffer(kMaxBusMessage + 1);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    std::size_t delivered = 0;
    for (;;) {
        iovec iov{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        const ssize_t got = ::recvmsg(m_fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            break; // EAGAIN: nothing more waits
        }
        const ucred* credentials = nullptr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len == CMSG_LEN(sizeof(ucred)))
                credentials = reinterpret_cast<const ucred*>(CMSG_DATA(c));
        }
        BusNotification notification;
        if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || !credentials || credentials->uid != ::geteuid() ||
            !DecodeBusMessage(std::string_view(buffer.data(), static_cast<std::size_t>(got)), notification)) {
            ++m_dropped;
            continue;
        }
        Deliver(notification);
        ++delivered;
    }
    return delivered;
}

// ---------------------------------------------------------------------------
// InProcessBus

class InProcessBus::Hub
{
public:
    std::mutex mutex;
    std::vector<InProcessBus*> peers; // guarded by mutex
};

std::shared_ptr<InProcessBus::Hub> InProcessBus::NewHub()
{
    return std::make_shared<Hub>();
}

InProcessBus::InProcessBus(std::shared_ptr<Hub> hub) : m_hub(hub ? std::move(hub) : NewHub())
{
    std::lock_guard<std::mutex> guard(m_hub->mutex);
    m_hub->peers.push_back(this);
}

InProcessBus::~InProcessBus()
{
    std::lock_guard<std::mutex> guard(m_hub->mutex);
    std::erase(m_hub->peers, this);
}

bool InProcessBus::Post(const BusNotification& notification, int& errorNumber, std::size_t* reached)
{
    if (reached)
        *reached = 0;
    // The same limits as the socket bus, so tests meet the same refusals.
    std::string bytes;
    if (!EncodeBusMessage(notification, bytes, errorNumber))
        return false;
    std::size_t count = 0;
    std::lock_guard<std::mutex> guard(m_hub->mutex);
    for (InProcessBus* peer : m_hub->peers) {
        if (peer == this)
            continue;
        std::lock_guard<std::mutex> queueGuard(peer->m_queueMutex);
        peer->m_queue.push_back(notification);
        ++count;
    }
    if (reached)
        *reached = count;
    return true;
}

std::size_t InProcessBus::Receive(std::chrono::milliseconds)
{
    std::deque<BusNotification> pending;
    {
        std::lock_guard<std::mutex> guard(m_queueMutex);
        pending.swap(m_queue);
    }
    for (const BusNotification& notification : pending)
        Deliver(notification);
    return pending.size();
}

} // namespace platform
