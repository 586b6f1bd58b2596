#include "lock/CrossProcessLock.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <pthread.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bus/DistributedBus.h"

namespace platform {

namespace {

bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.size() <= 200 &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::atomic<pid_t> s_processId{0};

void ForgetProcessId()
{
    s_processId.store(0, std::memory_order_relaxed);
}

/** getpid without a system call each time; a child after fork asks anew. */
pid_t ProcessId()
{
    pid_t pid = s_processId.load(std::memory_order_relaxed);
    if (pid != 0)
        return pid;
    static const int registered = ::pthread_atfork(nullptr, nullptr, ForgetProcessId);
    (void)registered;
    pid = ::getpid();
    s_processId.store(pid, std::memory_order_relaxed);
    return pid;
}

} // namespace

bool GetUserLockFolder(std::string& path, int& errorNumber)
{
    path = "/tmp/kelvanor-" + std::to_string(::geteuid()) + "-locks";
    return MakePrivateFolder(path, errorNumber);
}

CrossProcessLock::CrossProcessLock(std::string name, LockPlace place) : m_name(std::move(name)), m_place(place) {}

CrossProcessLock::~CrossProcessLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CrossProcessLock::Open(int& errorNumber)
{
    std::unique_lock<std::mutex> guard(m_mutex);
    // Only a thread that holds no lock may swap the file under a holder.
    if (m_count > 0) {
        errorNumber = 0;
        return true;
    }
    return OpenLocked(errorNumber);
}

bool CrossProcessLock::StillAtPath() const
{
    struct stat atPath {};
    return ::lstat(m_path.c_str(), &atPath) == 0 && atPath.st_dev == m_dev && atPath.st_ino == m_ino;
}

bool CrossProcessLock::PathStillCurrent() const
{
    if (RuntimeFolderGeneration() != m_folderGeneration)
        return false;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    return xdg ? m_hasXdg && m_xdg == xdg : !m_hasXdg;
}

// Called while no other thread can use m_fd: under m_mutex with no holder,
// or by the holder itself before its flock.
bool CrossProcessLock::OpenLocked(int& errorNumber)
{
    const pid_t pid = ProcessId();
    if (m_fd >= 0 && m_fdPid != pid) {
        // Inherited through fork: that open file is the parent's lock too.
        ::close(m_fd);
        m_fd = -1;
    }
    if (!IsPlainName(m_name)) {
        errorNumber = EINVAL;
        return false;
    }
    const std::uint64_t generation = RuntimeFolderGeneration();
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (!(m_place == LockPlace::UserFixed ? GetUserLockFolder(folder, errorNumber)
                                          : GetRuntimeFolder(folder, errorNumber)))
        return false;
    const std::string path = folder + "/" + m_name + ".lock";
    m_folderGeneration = generation;
    m_hasXdg = xdg != nullptr;
    m_xdg = xdg ? xdg : "";
    if (m_fd >= 0) {
        // Keep the open file only while it is still the one at the path: a
        // lock file removed (a cleaned runtime folder) and made anew by
        // another program would otherwise leave two locks that exclude
        // nothing.
        const std::string previous = m_path;
        m_path = path;
        if (path == previous && StillAtPath()) {
            errorNumber = 0;
            return true;
        }
        ::close(m_fd);
        m_fd = -1;
    }
    m_path = path;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        errorNumber = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        errorNumber = EPERM;
        return false;
    }
    m_fd = fd;
    m_fdPid = pid;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    errorNumber = 0;
    return true;
}

bool CrossProcessLock::Lock(int& errorNumber)
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(m_mutex);
    if (m_fd >= 0 && m_fdPid != ProcessId()) {
        // A child after fork: a take recorded here was the parent's (whose
        // thread may even carry the same id), and so is the open file.
        m_count = 0;
        m_owner = std::thread::id();
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_count > 0 && m_owner == self) {
        ++m_count;
        errorNumber = 0;
        return true;
    }
    m_free.wait(guard, [this] { return m_count == 0; });
    // Claim the in-process part first; the file lock may wait on another
    // process, and other threads must queue here meanwhile, not in flock.
    m_owner = self;
    m_count = 1;
    // The open file is checked after its lock is taken (below); the path is
    // made anew only when the runtime folder may be another one now.
    if ((m_fd < 0 || !PathStillCurrent()) && !OpenLocked(errorNumber)) {
        m_count = 0;
        m_owner = std::thread::id();
        m_free.notify_one();
        return false;
    }
    for (;;) {
        const int fd = m_fd;
        guard.unlock();
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            errorNumber = errno;
            guard.lock();
            m_count = 0;
            m_owner = std::thread::id();
            m_free.notify_one();
            return false;
        }
        // The file may have been removed, and another made at the path,
        // while this thread waited: a lock on the old one excludes nobody
        // who opens the path now. Take the one at the path instead. (This
        // thread is the in-process owner: nobody else changes m_fd or the
        // path meanwhile.)
        if (StillAtPath()) {
            // A fresh time keeps a cleaner of old files in /tmp off a lock
            // file that is in use. Such cleaners count in days, so once a
            // minute is plenty; every take would dirty the inode each time.
            const auto now = std::chrono::steady_clock::now();
            if (m_touchedDev != m_dev || m_touchedIno != m_ino || now - m_touchedAt >= std::chrono::minutes(1)) {
                ::futimens(fd, nullptr);
                m_touchedAt = now;
                m_touchedDev = m_dev;
                m_touchedIno = m_ino;
            }
            errorNumber = 0;
            return true;
        }
        ::flock(fd, LOCK_UN);
        guard.lock();
        if (!OpenLocked(errorNumber)) {
            m_count = 0;
            m_owner = std::thread::id();
            m_free.notify_one();
            return false;
        }
    }
}

bool CrossProcessLock::Unlock(int& errorNumber)
{
    std::unique_lock<std::mutex> guard(m_mutex);
    if (m_count == 0 || m_owner != std::this_thread::get_id()) {
        errorNumber = EPERM;
        return false;
    }
    if (--m_count > 0) {
        errorNumber = 0;
        return true;
    }
    errorNumber = 0;
    if (::flock(m_fd, LOCK_UN) != 0)
        errorNumber = errno;
    m_owner = std::thread::id();
    m_free.notify_one();
    return errorNumber == 0;
}

bool CrossProcessLock::HeldByCallingThread() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_count > 0 && m_owner == std::this_thread::get_id();
}

long CrossProcessLock::Count() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_owner == std::this_thread::get_id() ? m_count : 0;
}

} // namespace platform
