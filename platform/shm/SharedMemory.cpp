#include "shm/SharedMemory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/ipc.h>
#include <sys/shm.h>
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

// The key file, opened and exclusively locked for the time of one attach or
// detach; unlocked and closed when it goes.
class KeyFileGuard
{
public:
    ~KeyFileGuard()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing the only descriptor drops the flock
    }

    bool Open(const std::string& path, int& errorNumber)
    {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            errorNumber = errno;
            return false;
        }
        struct stat st {};
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            errorNumber = EPERM;
            return false;
        }
        int rc;
        do {
            rc = ::flock(m_fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            errorNumber = errno;
            return false;
        }
        return true;
    }

    /** The key recorded in the file; false when it holds none. */
    bool ReadKey(key_t& key) const
    {
        char text[16] = {};
        const ssize_t got = ::pread(m_fd, text, sizeof(text) - 1, 0);
        if (got <= 0)
            return false;
        char* end = nullptr;
        const unsigned long value = std::strtoul(text, &end, 16);
        if (end == text || *end != '\n' || value == 0 || value > 0x7fffffffUL)
            return false;
        key = static_cast<key_t>(value);
        return true;
    }

    bool WriteKey(key_t key, int& errorNumber) const
    {
        char text[16];
        const int length = std::snprintf(text, sizeof(text), "%08x\n", static_cast<unsigned>(key));
        if (::ftruncate(m_fd, 0) != 0 || ::pwrite(m_fd, text, size_t(length), 0) != length) {
            errorNumber = errno != 0 ? errno : EIO;
            return false;
        }
        return true;
    }

    /** Forgets the key of a removed segment, so that the next attach draws a new one. */
    void ClearKey() const { (void)::ftruncate(m_fd, 0); }

private:
    int m_fd = -1;
};

/** A key for a new segment: random, never IPC_PRIVATE. */
bool RandomKey(key_t& key, int& errorNumber)
{
    std::uint32_t bits = 0;
    do {
        if (::getrandom(&bits, sizeof(bits), 0) != static_cast<ssize_t>(sizeof(bits))) {
            errorNumber = errno != 0 ? errno : EIO;
            return false;
        }
        bits &= 0x7fffffffU;
    } while (bits == 0);
    key = static_cast<key_t>(bits);
    return true;
}

// Only a segment the user made, for the user alone, of the expected size.
bool SegmentPasses(const struct shmid_ds& ds, std::size_t size)
{
    const uid_t uid = ::geteuid();
    return ds.shm_perm.uid == uid && ds.shm_perm.cuid == uid && (ds.shm_perm.mode & 0777) == 0600 &&
           ds.shm_segsz == size;
}

} // namespace

SharedSegment::~SharedSegment()
{
    Detach();
}

bool SharedSegment::Attach(const std::string& keyName, std::size_t size, int& errorNumber)
{
    errorNumber = 0;
    if (m_base)
        return true;
    if (!IsPlainName(keyName) || size == 0) {
        errorNumber = EINVAL;
        return false;
    }
    std::string folder;
    if (!GetRuntimeFolder(folder, errorNumber))
        return false;
    const std::string path = folder + "/" + keyName;
    KeyFileGuard keyFile;
    if (!keyFile.Open(path, errorNumber))
        return false;
    // The key is drawn at random when the segment is made and kept in the
    // key file while the segment lives. A key worked out from the file
    // (ftok keeps only 16 bits of its inode) could name the segment of
    // another session of the user, whose key file happens to share those
    // bits, and the two would then share their memory.
    key_t key = 0;
    int id = -1;
    if (keyFile.ReadKey(key)) {
        id = ::shmget(key, size, 0);
        if (id < 0 && errno != ENOENT) {
            // EINVAL: a segment of this key exists with another size; EACCES:
            // another user's segment.
            errorNumber = errno == EINVAL ? EPERM : errno;
            return false;
        }
    }
    const bool found = id >= 0;
    for (int attempt = 0; id < 0 && attempt < 64; ++attempt) {
        if (!RandomKey(key, errorNumber))
            return false;
        id = ::shmget(key, size, IPC_CREAT | IPC_EXCL | 0600);
        if (id < 0 && errno != EEXIST) {
            errorNumber = errno;
            return false;
        }
    }
    if (id < 0) {
        errorNumber = EEXIST;
        return false;
    }
    if (!found && !keyFile.WriteKey(key, errorNumber)) {
        ::shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    struct shmid_ds ds {};
    // Check before attaching as well: a foreign segment is not even mapped.
    if (::shmctl(id, IPC_STAT, &ds) != 0) {
        errorNumber = errno;
        return false;
    }
    if (!SegmentPasses(ds, size)) {
        errorNumber = EPERM;
        return false;
    }
    void* base = ::shmat(id, nullptr, 0);
    if (base == reinterpret_cast<void*>(-1)) {
        errorNumber = errno;
        return false;
    }
    // And after: the rights may have changed between the two calls.
    if (::shmctl(id, IPC_STAT, &ds) != 0 || !SegmentPasses(ds, size)) {
        ::shmdt(base);
        errorNumber = EPERM;
        return false;
    }
    if (ds.shm_nattch == 1)
        std::memset(base, 0, size);
    m_id = id;
    m_base = base;
    m_size = size;
    m_keyFile = path;
    return true;
}

void SharedSegment::Detach()
{
    if (!m_base)
        return;
    int errorNumber = 0;
    KeyFileGuard keyFile;
    // Without the key file's lock the removal could race a newcomer's
    // attach; detaching still goes ahead, the removal waits for the next one.
    // A key file gone with its folder (the runtime folder ends with the
    // user's last session) leads no newcomer here and no later detach
    // either: the last process out removes the segment all the same.
    const bool locked = keyFile.Open(m_keyFile, errorNumber);
    const bool keyFileGone = !locked && (errorNumber == ENOENT || errorNumber == ENOTDIR);
    ::shmdt(m_base);
    struct shmid_ds ds {};
    if ((locked || keyFileGone) && ::shmctl(m_id, IPC_STAT, &ds) == 0 && ds.shm_nattch == 0) {
        ::shmctl(m_id, IPC_RMID, nullptr);
        if (locked)
            keyFile.ClearKey();
    }
    m_base = nullptr;
    m_id = 0;
    m_size = 0;
}

int SharedSegment::AttachCount(int id)
{
    struct shmid_ds ds {};
    if (::shmctl(id, IPC_STAT, &ds) != 0)
        return -1;
    return static_cast<int>(ds.shm_nattch);
}

} // namespace platform
