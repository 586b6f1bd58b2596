// Local file input and output on owned descriptors, and the safe
// replacement of a file's content.

#include "zot-fileio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "zot-fileinfo.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-stream.h"
#include "zot-textstream.h"

namespace {

// Bytes of a target's name kept in the name of its temporary file, so that
// the dots, the writer's process id, the random part and ".tmp" still fit a
// 255-byte name.
constexpr int kMaxTempStemName = 200;
// Hexadecimal digits of the random part of a temporary file's name.
constexpr int kTempRandomDigits = 12;

CStringA RandomHex(int digits)
{
    uint8_t bytes[16] = {};
    const size_t n = size_t(digits + 1) / 2;
    size_t got = 0;
    while (got < n) {
        const ssize_t r = getrandom(bytes + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            // Without the kernel's generator the exclusive creation still
            // keeps the file safe; the name only becomes easier to guess.
            for (size_t i = got; i < n; ++i)
                bytes[i] = uint8_t(std::rand());
            break;
        }
        got += size_t(r);
    }
    static const char hex[] = "0123456789abcdef";
    CStringA text;
    char* out = text.GetBuffer(digits);
    for (int i = 0; i < digits; ++i)
        out[i] = hex[(bytes[i / 2] >> ((i & 1) ? 0 : 4)) & 0xF];
    text.ReleaseBufferSetLength(digits);
    return text;
}

/** The folder part of a UTF-8 path: "." for a bare name, "/" for an item
 *  under the root. */
CStringA FolderOf8(const CStringA& path8)
{
    const int slash = path8.ReverseFind('/');
    if (slash < 0)
        return ".";
    if (slash == 0)
        return "/";
    return path8.Left(slash);
}

CStringA NameOf8(const CStringA& path8)
{
    return path8.Mid(path8.ReverseFind('/') + 1);
}

/** At most max bytes of name, never ending inside a UTF-8 sequence. */
CStringA CutUtf8(const CStringA& name, int max)
{
    if (name.GetLength() <= max)
        return name;
    int n = max;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    return name.Left(n);
}

/** Writes all bytes, continuing after short writes and interruptions.
 *  @return false with errno set (ENOSPC when the file stops growing). */
bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

CStringW SysErrText(int errorNumber, ZotTermErr& err)
{
    return GetSysErr(unsigned(errorNumber), err);
}

/**
 * The writer's process id in a temporary file's name after prefix8:
 * "<pid>.<random hex>.tmp" and nothing more; 0 for any other name.
 */
pid_t TempWriterPid(const char* name, const CStringA& prefix8)
{
    const size_t prefixLength = size_t(prefix8.GetLength());
    if (std::strncmp(name, prefix8.GetString(), prefixLength) != 0)
        return 0;
    const char* p = name + prefixLength;
    long long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        if (digits == 10)
            return 0;
        pid = pid * 10 + (*p - '0');
    }
    if (digits == 0 || pid <= 0 || pid > INT_MAX || *p++ != '.')
        return 0;
    for (int i = 0; i < kTempRandomDigits; ++i, ++p) {
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f')))
            return 0;
    }
    return std::strcmp(p, ".tmp") == 0 ? pid_t(pid) : 0;
}

/**
 * The name's temporary-file prefix (".<target stem>.") and writer's process
 * id when the name has the form of any target's temporary file; pid 0
 * otherwise.
 */
pid_t AnyTempWriterPid(const char* name, CStringA& prefix8)
{
    const size_t length = std::strlen(name);
    const size_t tail = 1 + size_t(kTempRandomDigits) + 4; // ".<hex>.tmp"
    if (name[0] != '.' || length < 1 + 1 + 1 + tail)
        return 0;
    // Walk back over ".<hex>.tmp" and the digits of the process id to the
    // dot that ends the prefix; TempWriterPid then checks the whole form.
    size_t at = length - tail;
    size_t digits = 0;
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9' && digits <= 10) {
        --at;
        ++digits;
    }
    if (digits == 0 || at < 2 || name[at - 1] != '.')
        return 0;
    prefix8 = CStringA(name, int(at));
    return TempWriterPid(name, prefix8);
}

/** Removes the temporary at name in the folder dirFd when its writer is
 *  gone and it is our own plain file. @return true when its writer is gone
 *  (whatever became of the file), false while the writer may still run. */
bool RemoveIfWriterDead(int dirFd, const char* name, pid_t pid, uid_t uid)
{
    // Alive, or alive under an identity we may not signal: keep it.
    if (kill(pid, 0) == 0 || errno != ESRCH)
        return false;
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_uid == uid)
        unlinkat(dirFd, name, 0);
    return true;
}

/**
 * Removes the temporary files that earlier writers of the same target left
 * behind when they were killed before renaming them: a writer's name
 * carries its process id, and a process that no longer exists will never
 * finish its write. A temporary of a process that still runs (this one
 * included) is never touched, nor one of another user, nor anything that
 * is not a plain file.
 *
 * Reading the whole folder at every write would make filling a folder one
 * file at a time quadratic. So each folder is read whole at the first write
 * into it, and again once as many writes as it had entries have followed
 * (a constant cost per write); in between, only the other writers'
 * temporaries seen at the last reading are looked at. A temporary of a
 * writer that is killed before the write naming the same target is thus
 * removed by that write whenever the file was there at the last reading;
 * one made and left since then goes at the next reading.
 */
class CDeadWritersCleaner
{
public:
    void Clean(const CStringA& folder8, const CStringA& prefix8)
    {
        const int dirFd = open(folder8, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            return;
        struct stat st;
        if (fstat(dirFd, &st) != 0) {
            close(dirFd);
            return;
        }
        std::lock_guard<std::mutex> guard(m_mutex);
        const pid_t self = getpid();
        if (self != m_pid) {
            // A child after fork: what the parent saw is no news of ours.
            m_folders.clear();
            m_pid = self;
        }
        CFolder& folder = Find(folder8, st);
        if (folder.writes++ >= folder.entries)
            ReadFolder(dirFd, prefix8, folder);
        else
            CheckKnown(dirFd, prefix8, folder);
        close(dirFd);
    }

private:
    struct CTemporary
    {
        std::string name;
        std::string prefix;
        pid_t pid;
    };
    struct CFolder
    {
        std::string path;
        dev_t dev = 0;
        ino_t ino = 0;
        uint64_t used = 0;   // for dropping the longest unused folder
        size_t entries = 0;  // at the last reading
        size_t writes = 0;   // since then
        std::vector<CTemporary> others; // other live writers' temporaries then
    };
    // Folders remembered at once; one dropped is read whole at its next write.
    static constexpr size_t kMaxFolders = 64;

    CFolder& Find(const CStringA& folder8, const struct stat& st)
    {
        ++m_clock;
        const std::string path(folder8.GetString(), size_t(folder8.GetLength()));
        for (CFolder& f : m_folders) {
            if (f.path == path && f.dev == st.st_dev && f.ino == st.st_ino) {
                f.used = m_clock;
                return f;
            }
        }
        if (m_folders.size() >= kMaxFolders) {
            auto oldest = std::min_element(m_folders.begin(), m_folders.end(),
                                           [](const CFolder& a, const CFolder& b) { return a.used < b.used; });
            m_folders.erase(oldest);
        }
        CFolder f;
        f.path = path;
        f.dev = st.st_dev;
        f.ino = st.st_ino;
        f.used = m_clock;
        m_folders.push_back(std::move(f));
        return m_folders.back();
    }

    void ReadFolder(int dirFd, const CStringA& prefix8, CFolder& folder)
    {
        folder.entries = 0;
        folder.writes = 1;
        folder.others.clear();
        const int listFd = dup(dirFd);
        DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
        if (!dir) {
            if (listFd >= 0)
                close(listFd);
            return;
        }
        const pid_t self = getpid();
        const uid_t uid = geteuid();
        CStringA prefix;
        while (const dirent* entry = readdir(dir)) {
            ++folder.entries;
            const pid_t pid = AnyTempWriterPid(entry->d_name, prefix);
            if (pid <= 0 || pid == self)
                continue;
            if (prefix == prefix8 && RemoveIfWriterDead(dirFd, entry->d_name, pid, uid))
                continue;
            folder.others.push_back({entry->d_name, std::string(prefix.GetString(), size_t(prefix.GetLength())), pid});
        }
        closedir(dir);
    }

    void CheckKnown(int dirFd, const CStringA& prefix8, CFolder& folder)
    {
        const uid_t uid = geteuid();
        const std::string prefix(prefix8.GetString(), size_t(prefix8.GetLength()));
        auto& others = folder.others;
        others.erase(std::remove_if(others.begin(), others.end(),
                                    [&](const CTemporary& t) {
                                        return t.prefix == prefix &&
                                               RemoveIfWriterDead(dirFd, t.name.c_str(), t.pid, uid);
                                    }),
                     others.end());
    }

    std::mutex m_mutex;
    pid_t m_pid = 0;
    uint64_t m_clock = 0;
    std::vector<CFolder> m_folders;
};

void RemoveDeadWritersTemporaries(const CStringA& folder8, const CStringA& prefix8)
{
    // Never destroyed: writes may still run while the process exits.
    static CDeadWritersCleaner* const cleaner = new CDeadWritersCleaner;
    cleaner->Clean(folder8, prefix8);
}

} // namespace

// ---- permission repair ------------------------------------------------------

bool XwMakeWritableForRetry(const CStringW& path, CStringW& errText, const char16_t* label)
{
    ZotTermErr fixErr;
    CStringW fixText;
    if (XwMakeWritable(path, fixErr, fixText))
        return true;
    errText += label;
    errText += fixText;
    return false;
}

// ---- exclusive new files ----------------------------------------------------

int XwCreateExclusiveFileNamed(const CStringA& path8, uint32_t mode)
{
    int fd;
    do
        fd = open(path8, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode_t(mode & 07777));
    while (fd < 0 && errno == EINTR);
    return fd;
}

int XwCreateExclusiveFile(const CStringA& folder8, const CStringA& stem8, uint32_t mode, CStringA& path8)
{
    // The random part makes a name taken by someone else unlikely; O_EXCL
    // with O_NOFOLLOW makes sure we only ever write a file we created.
    for (int attempt = 0; attempt < 100; ++attempt) {
        CStringA candidate = folder8;
        if (candidate.IsEmpty() || candidate[candidate.GetLength() - 1] != '/')
            candidate += '/';
        candidate += stem8;
        candidate += RandomHex(kTempRandomDigits);
        candidate += ".tmp";
        const int fd = open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                            mode_t(mode & 07777));
        if (fd >= 0) {
            path8 = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// ---- replacing a file -------------------------------------------------------

bool CZotAtomicFile::Create(const CStringW& path, uint32_t newFileMode, ZotTermErr& err, CStringW& errText)
{
    Abort();
    m_path = path;
    m_path8 = XwPathUnicodeToUtf8(path);
    m_bInPlace = false;
    m_bKeepOwner = false;
    m_nFinalMode = newFileMode & 07777;

    const CStringA name8 = NameOf8(m_path8);
    if (name8.IsEmpty()) {
        errText = SysErrText(EISDIR, err);
        return false;
    }

    struct stat st;
    uint32_t createMode = m_nFinalMode;
    if (lstat(m_path8, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errText = SysErrText(EISDIR, err);
            return false;
        }
        if (S_ISREG(st.st_mode)) {
            // Created private and opened up only at the commit, so the new
            // content is never readable by more than the old one was.
            m_nFinalMode = uint32_t(st.st_mode & 07777);
            m_nUid = st.st_uid;
            m_nGid = st.st_gid;
            m_bKeepOwner = true;
            createMode = 0600;
        } else if (!S_ISLNK(st.st_mode)) {
            // A device or pipe: renaming over it would remove it. A pipe
            // nobody reads fails at once instead of blocking.
            m_fd = open(m_path8, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (m_fd < 0) {
                errText = SysErrText(errno, err);
                return false;
            }
            fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
            m_bInPlace = true;
            return true;
        }
    }

    const CStringA folder8 = FolderOf8(m_path8);
    const CStringA prefix8 = "." + CutUtf8(name8, kMaxTempStemName) + ".";
    RemoveDeadWritersTemporaries(folder8, prefix8);
    CStringA stem8;
    stem8.Format("%s%d.", prefix8.GetString(), int(getpid()));
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_fd = XwCreateExclusiveFile(folder8, stem8, createMode, m_temp8);
        if (m_fd >= 0)
            return true;
        const int e = errno;
        errText = SysErrText(e, err);
        if (attempt > 0 || (e != EACCES && e != EPERM))
            return false;
        if (!XwMakeWritableForRetry(path, errText))
            return false;
    }
    return false;
}

bool CZotAtomicFile::Write(const void* data, size_t size, ZotTermErr& err, CStringW& errText)
{
    if (m_fd < 0) {
        errText.Format(u"cannot write file %s: %s", m_path.GetString(), SysErrText(EBADF, err).GetString());
        return false;
    }
    if (!WriteAll(m_fd, static_cast<const uint8_t*>(data), size)) {
        errText.Format(u"cannot write file %s: %s", m_path.GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    return true;
}

bool CZotAtomicFile::Commit(ZotTermErr& err, CStringW& errText)
{
    if (m_fd < 0) {
        errText.Format(u"cannot close file %s: %s", m_path.GetString(), SysErrText(EBADF, err).GetString());
        return false;
    }
    if (m_bInPlace) {
        const int fd = m_fd;
        m_fd = -1;
        if (close(fd) != 0) {
            errText.Format(u"cannot close file %s: %s", m_path.GetString(), SysErrText(errno, err).GetString());
            return false;
        }
        return true;
    }

    if (m_bKeepOwner) {
        // Only a privileged process may give the file away; for everybody
        // else the owner already matches or cannot be kept.
        struct stat st;
        if (fstat(m_fd, &st) == 0 && (st.st_uid != m_nUid || st.st_gid != m_nGid))
            (void)!fchown(m_fd, m_nUid, m_nGid);
    }
    // A new file got its mode at creation, less the file-creation mask; a
    // replaced one gets back exactly the bits it had.
    if (m_bKeepOwner && fchmod(m_fd, mode_t(m_nFinalMode)) != 0) {
        errText.Format(u"cannot set mode of file %s: %s", m_path.GetString(), SysErrText(errno, err).GetString());
        Abort();
        return false;
    }
    if (fsync(m_fd) != 0) {
        errText.Format(u"cannot sync file %s: %s", m_path.GetString(), SysErrText(errno, err).GetString());
        Abort();
        return false;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0) {
        errText.Format(u"cannot close file %s: %s", m_path.GetString(), SysErrText(errno, err).GetString());
        Abort();
        return false;
    }
    if (rename(m_temp8, m_path8) != 0) {
        errText.Format(u"cannot replace file %s: %s", m_path.GetString(), SysErrText(errno, err).GetString());
        Abort();
        return false;
    }
    m_temp8.Empty();

    // The rename is only durable once the folder that records it is.
    const CStringA folder8 = FolderOf8(m_path8);
    const int dirFd = open(folder8, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool synced = dirFd >= 0 && (fsync(dirFd) == 0 || errno == EINVAL);
    const int syncErrno = errno;
    if (dirFd >= 0)
        close(dirFd);
    if (!synced) {
        errText.Format(u"cannot sync folder %s: %s", XwPathUtf8ToUnicode(folder8).GetString(),
                       SysErrText(syncErrno, err).GetString());
        return false;
    }
    return true;
}

void CZotAtomicFile::Abort()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_temp8.IsEmpty()) {
        unlink(m_temp8);
        m_temp8.Empty();
    }
}

bool XwWriteFileAtomic(const CStringW& path, const void* data, size_t size, uint32_t newFileMode,
                       ZotTermErr& err, CStringW& errText)
{
    CZotAtomicFile file;
    if (!file.Create(path, newFileMode, err, errText)) {
        CStringW text;
        text.Format(u"Cannot open file '%s' for write: %s", path.GetString(), errText.GetString());
        errText = text;
        return false;
    }
    return file.Write(data, size, err, errText) && file.Commit(err, errText);
}

// ---- buffered access --------------------------------------------------------

CZotBuffer::CZotBuffer(uint32_t size, uint32_t extra)
{
    if (size == 0)
        size = 1; // a zero block would make a write store past the storage
    if (extra > UINT32_MAX - size)
        ZOT::ThrowMemoryException();
    m_pData = static_cast<uint8_t*>(std::calloc(size_t(size) + extra, 1));
    if (!m_pData)
        ZOT::ThrowMemoryException();
    m_nSize = size;
    m_nFilled = size;
    m_nPos = size;
    m_nPushBack = -1;
    m_bEof = false;
}

CZotBuffer::~CZotBuffer()
{
    std::free(m_pData);
}

// ---- opening ----------------------------------------------------------------

bool XwOpenLocalFileForReadLockMode(const CStringW& path, int /*lockMode*/, CZotHandle& handle, ZotTermErr& err,
                                    CStringW& errText)
{
    const int fd = open(XwPathUnicodeToUtf8(path), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        errText.Format(u"Cannot open file '%s' for read: %s", path.GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    handle.Attach(fd);
    handle.SetPath(path);
    return true;
}

bool XwOpenLocalFileForRead(const CStringW& path, CZotHandle& handle, ZotTermErr& err, CStringW& errText)
{
    return XwOpenLocalFileForReadLockMode(path, 7, handle, err, errText);
}

bool XwCheckFileSizeCap(CZotHandle& handle, const CStringW& name, int64_t maxBytes, ZotTermErr& err,
                        CStringW& errText)
{
    struct stat st;
    if (fstat(handle.Get(), &st) != 0) {
        errText.Format(u"Cannot open file '%s' for read: %s", name.GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    if (int64_t(st.st_size) <= maxBytes)
        return true;
    err = ZotErrGeneral;
    errText.Format(u"file %s holds more than %lld bytes", name.GetString(), static_cast<long long>(maxBytes));
    return false;
}

bool XwOpenWholeFileForRead(const CStringW& path, bool noFollow, int64_t maxBytes, CZotHandle& handle,
                            ZotTermErr& err, CStringW& errText)
{
    // Non-blocking, so that a pipe in the file's place is refused instead of
    // waiting for a writer for ever; a device is refused as well.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0);
    CZotHandle fd(open(XwPathUnicodeToUtf8(path), flags));
    if (!fd.IsValid()) {
        const int e = errno;
        if (noFollow && e == ELOOP) {
            err = ZotErrGeneral;
            errText.Format(u"Cannot open file '%s' for read: it is a link", path.GetString());
            return false;
        }
        errText.Format(u"Cannot open file '%s' for read: %s", path.GetString(), SysErrText(e, err).GetString());
        return false;
    }
    struct stat st;
    if (fstat(fd.Get(), &st) != 0) {
        errText.Format(u"Cannot open file '%s' for read: %s", path.GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        err = ZotErrGeneral;
        errText.Format(u"Cannot open file '%s' for read: not a regular file", path.GetString());
        return false;
    }
    if (!XwCheckFileSizeCap(fd, path, maxBytes, err, errText))
        return false;
    fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    handle.Attach(fd.Release());
    handle.SetPath(path);
    return true;
}

bool XwReadWholeFile(const CStringW& path, bool noFollow, int64_t maxBytes, ZOT::CZotArray<uint8_t>& bytes,
                     bool& tooLarge, ZotTermErr& err, CStringW& errText)
{
    bytes.RemoveAll();
    tooLarge = false;
    if (maxBytes < 0)
        maxBytes = 0;
    CZotHandle handle;
    if (!XwOpenWholeFileForRead(path, noFollow, INT64_MAX, handle, err, errText))
        return false;
    if (!XwCheckFileSizeCap(handle, path, maxBytes, err, errText)) {
        tooLarge = err == ZotErrGeneral;
        return false;
    }
    struct stat st;
    const int64_t expected = fstat(handle.Get(), &st) == 0 ? int64_t(st.st_size) : 0;
    // One byte more than allowed is asked for, so that growth shows.
    const int64_t room = std::min<int64_t>(expected, maxBytes) + 1;
    if (!bytes.SetCount(size_t(room))) {
        err = ZotErrOutOfMemory;
        errText.Format(u"Cannot read file '%s': out of memory", path.GetString());
        return false;
    }
    int64_t count = 0;
    for (;;) {
        if (count == int64_t(bytes.GetCount())) {
            const int64_t grown = std::min<int64_t>(count * 2, maxBytes + 1);
            if (grown <= count || !bytes.SetCount(size_t(grown))) {
                bytes.RemoveAll();
                tooLarge = true;
                err = ZotErrGeneral;
                errText.Format(u"file %s holds more than %lld bytes", path.GetString(),
                               static_cast<long long>(maxBytes));
                return false;
            }
        }
        const int64_t want = std::min<int64_t>(int64_t(bytes.GetCount()) - count, 1 << 20);
        uint32_t got = 0;
        if (!XwReadLocalFile(handle, bytes.GetData() + count, uint32_t(want), got, err, errText)) {
            bytes.RemoveAll();
            errText = u"cannot read file: " + errText;
            return false;
        }
        if (got == 0)
            break;
        count += got;
        if (count > maxBytes) {
            bytes.RemoveAll();
            tooLarge = true;
            err = ZotErrGeneral;
            errText.Format(u"file %s holds more than %lld bytes", path.GetString(), static_cast<long long>(maxBytes));
            return false;
        }
    }
    bytes.SetCount(size_t(count));
    return true;
}

bool XwOpenLocalFileForWriteLockMode(const CStringW& path, bool append, int /*lockMode*/, uint32_t attrs,
                                     CZotHandle& handle, ZotTermErr& err, CStringW& errText)
{
    const CStringA path8 = XwPathUnicodeToUtf8(path);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : O_TRUNC);
    const mode_t mode = XwAttrZotToUnix(attrs);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = open(path8, flags, mode);
        if (fd >= 0) {
            handle.Attach(fd);
            handle.SetPath(path);
            return true;
        }
        // The wide path, so that a name beyond ASCII reads right in the text.
        errText.Format(u"Cannot open file '%s' for write: %s", path.GetString(), SysErrText(errno, err).GetString());
        if (attempt > 0 || err != ZotErrAccessDenied)
            return false;
        if (!XwMakeWritableForRetry(path, errText))
            return false;
    }
    return false;
}

bool XwOpenLocalFileForWrite(const CStringW& path, bool append, uint32_t attrs, CZotHandle& handle,
                             ZotTermErr& err, CStringW& errText)
{
    return XwOpenLocalFileForWriteLockMode(path, append, 0, attrs, handle, err, errText);
}

// ---- raw transfer -----------------------------------------------------------

bool XwReadLocalFile(CZotHandle& handle, uint8_t* data, uint32_t size, uint32_t& got, ZotTermErr& err,
                     CStringW& errText)
{
    got = 0;
    ssize_t n;
    do
        n = read(handle.Get(), data, size);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        // got stays 0: a caller that adds it to a count cannot run away.
        errText.Format(u"Error reading file %s: %s", handle.GetPath().GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    got = uint32_t(n);
    return true;
}

bool XwWriteLocalFile(CZotHandle& handle, const uint8_t* data, uint32_t size, ZotTermErr& err,
                      CStringW& errText)
{
    ssize_t n;
    do
        n = write(handle.Get(), data, size);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        errText.Format(u"Cannot write local file '%s': %s", handle.GetPath().GetString(),
                       SysErrText(errno, err).GetString());
        return false;
    }
    if (uint32_t(n) != size) {
        err = ZotErrGeneral;
        errText.Format(u"written less than requested for file %s: %d != %d", handle.GetPath().GetString(), int(size),
                       int(n));
        return false;
    }
    return true;
}

bool XwWriteLocalFile(CZotHandle& handle, const CStringA& data, ZotTermErr& err, CStringW& errText)
{
    return XwWriteLocalFile(handle, reinterpret_cast<const uint8_t*>(data.GetString()), uint32_t(data.GetLength()),
                            err, errText);
}

// ---- buffered transfer ------------------------------------------------------

bool XwReadCharFromLocalFile(CZotHandle& handle, CZotBuffer& buffer, uint8_t& ch, bool& eof, ZotTermErr& err,
                             CStringW& errText)
{
    eof = false;
    if (buffer.m_nPushBack >= 0) {
        ch = uint8_t(buffer.m_nPushBack);
        buffer.m_nPushBack = -1;
        return true;
    }
    if (buffer.m_bEof) {
        eof = true;
        return true;
    }
    if (buffer.m_nPos >= buffer.m_nFilled) {
        uint32_t got = 0;
        if (!XwReadLocalFile(handle, buffer.m_pData, buffer.m_nSize, got, err, errText))
            return false;
        buffer.m_nFilled = got;
        if (got == 0) {
            eof = true;
            buffer.m_bEof = true;
            return true;
        }
        buffer.m_nPos = 0;
    }
    ch = buffer.m_pData[buffer.m_nPos++];
    return true;
}

bool XwReadLineFromLocalFile(CZotHandle& handle, CZotBuffer& buffer, CStringA& line, int capacity, bool& eof,
                             ZotTermErr& err, CStringW& errText)
{
    eof = false;
    if (capacity < 1)
        capacity = 1; // a zero capacity would never grow and drop every byte
    char* out = line.GetBuffer(capacity);
    int count = 0;
    bool ok = true;
    for (;;) {
        uint8_t ch = 0;
        if (!XwReadCharFromLocalFile(handle, buffer, ch, eof, err, errText)) {
            ok = false;
            break;
        }
        if (eof) {
            // The last line without a line feed comes first; the next call
            // reports the end.
            if (count > 0)
                eof = false;
            break;
        }
        if (ch == '\r')
            continue;
        if (ch == '\n')
            break;
        if (count >= capacity && capacity < 1000000 / 2) {
            line.ReleaseBufferSetLength(count);
            capacity *= 2;
            out = line.GetBuffer(capacity);
        }
        if (count < capacity)
            out[count++] = char(ch);
    }
    line.ReleaseBufferSetLength(count);
    return ok;
}

bool XwWriteCharToLocalFile(CZotHandle& handle, CZotBuffer& buffer, uint8_t ch, ZotTermErr& err,
                            CStringW& errText)
{
    if (buffer.m_nPos >= buffer.m_nSize && !XwFlushLocalWriteFile(handle, buffer, err, errText))
        return false;
    buffer.m_pData[buffer.m_nPos++] = ch;
    return true;
}

bool XwFlushLocalWriteFile(CZotHandle& handle, CZotBuffer& buffer, ZotTermErr& err, CStringW& errText)
{
    if (!XwWriteLocalFile(handle, buffer.m_pData, buffer.m_nPos, err, errText))
        return false;
    buffer.m_nPos = 0;
    return true;
}

// ---- whole files ------------------------------------------------------------

bool XwReadFileIntoString(const CStringW& path, int maxBytes, CStringA& data, ZotTermErr& err, CStringW& errText)
{
    CZotHandle handle;
    if (!XwOpenLocalFileForRead(path, handle, err, errText))
        return false;
    if (maxBytes < 0)
        maxBytes = 0;

    // Sized from the file rather than from the maximum, which callers pass
    // generously; grown when the file is longer than it said.
    int room = maxBytes;
    struct stat st;
    if (fstat(handle.Get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < room)
        room = int(st.st_size) + 1;
    if (room < 1)
        room = maxBytes > 0 ? 1 : 0;

    char* out = data.GetBuffer(room);
    int count = 0;
    while (count < maxBytes) {
        if (count == room) {
            data.ReleaseBufferSetLength(count);
            room = room > maxBytes / 2 ? maxBytes : room * 2;
            out = data.GetBuffer(room);
        }
        uint32_t got = 0;
        if (!XwReadLocalFile(handle, reinterpret_cast<uint8_t*>(out + count), uint32_t(room - count), got, err,
                             errText)) {
            data.ReleaseBufferSetLength(count);
            errText = u"cannot read file: " + errText;
            return false;
        }
        if (got == 0)
            break;
        count += int(got);
    }
    data.ReleaseBufferSetLength(count);
    return true;
}

bool XwReadFileIntoByteArray(const CStringW& path, ZOT::CZotArray<uint8_t>& bytes, CStringW& errText)
{
    CZotFile file;
    if (!file.OpenForRead(path, errText))
        return false;
    CZotStringReaderDecoder decoder(&file);
    return decoder.ReadAllBytes(bytes, errText);
}

bool XwWriteFileFromString(const CStringW& path, const CStringA& data, ZotTermErr& err, CStringW& errText)
{
    return XwWriteFileAtomic(path, data.GetString(), size_t(data.GetLength()), ZOT_NEW_FILE_MODE, err, errText);
}

bool XwWriteFileFromBlob(const CStringW& path, const uint8_t* data, uint32_t size, ZotTermErr& err,
                         CStringW& errText)
{
    return XwWriteFileAtomic(path, data, size, ZOT_NEW_FILE_MODE, err, errText);
}

bool XwAddToFileFromString(const CStringW& path, const CStringA& data, ZotTermErr& err, CStringW& errText)
{
    CZotHandle handle;
    const uint32_t attrs = 0x80000000u | ZOT_NEW_FILE_MODE;
    return XwOpenLocalFileForWrite(path, true, attrs, handle, err, errText) &&
           XwWriteLocalFile(handle, data, err, errText);
}

// ---- sizes and times --------------------------------------------------------

bool XwGetFileSize(const CStringW& path, int64_t& size, ZotTermErr& err, CStringW& errText)
{
    size = 0;
    struct stat st;
    if (lstat(XwPathUnicodeToUtf8(path), &st) != 0) {
        errText.Format(u"cannot lstat file %s: %s", path.GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    size = int64_t(st.st_size);
    return true;
}

bool XwGetFileSizeByHandle(CZotHandle& handle, int64_t& size, ZotTermErr& err, CStringW& errText)
{
    struct stat st;
    if (fstat(handle.Get(), &st) != 0) {
        errText.Format(u"cannot fstat file by handle: %s", SysErrText(errno, err).GetString());
        return false;
    }
    size = int64_t(st.st_size);
    return true;
}

bool XwGetFileModTimeByHandle(CZotHandle& handle, uint32_t& time, ZotTermErr& err, CStringW& errText)
{
    time = 0;
    struct stat st;
    if (fstat(handle.Get(), &st) != 0) {
        errText.Format(u"cannot fstat file by handle: %s", SysErrText(errno, err).GetString());
        return false;
    }
    time = uint32_t(st.st_mtime);
    return true;
}
