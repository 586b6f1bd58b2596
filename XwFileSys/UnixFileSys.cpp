/*
 * Presents the folder tree below a local root, or the whole computer when no root is set, through
 * the XwFileSys calls. ConnectFS or SetRootDir fixes the root and reads its volume's traits; an
 * item operation then hands its path to Reach, which walks down from the root one folder at a time
 * and yields a folder descriptor plus a last name. Walks that passed no link stay about a second
 * in a process-wide cache, and moves and deletions drop the entries they touch. Opened files live
 * in numbered slots, of which streamed uploads and downloads share slot 0.
 */
#include "UnixFileSys.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "MacVolumeUtil.h"
#include "fileattrs/FileAttrs.h"
#include "fileflags/FileFlags.h"
#include "zot-filefind.h"
#include "zot-fileinfo.h"
#include "zot-fileio.h"
#include "zot-fileops.h"
#include "zot-hash.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-time.h"

namespace {

constexpr uint32_t kBlockSize = 32768;
// Used with m_bOption[1], where ReadUnlocked opens the file anew for each block: a 1 MiB file
// takes 4 reads at this size and 32 at kBlockSize.
constexpr uint32_t kUnlockedBlockSize = 262144;
constexpr size_t kLinkBuffer = 2048;

// GetSysErr does two jobs here: it returns the system's text for errorNumber and sets err to the
// matching kind. The constant false lets a caller write "return Fail(...)". Pass errno straight
// after the failing call, before another call can change it.
bool Fail(int errorNumber, const CStringW& prefix, ZotTermErr& err, CStringW& errText)
{
    errText = prefix + GetSysErr(unsigned(errorNumber), err);
    return false;
}

// For failures that have no system error number behind them, such as a path of the wrong form or
// an item of the wrong type.
bool FailGeneral(const CStringW& text, ZotTermErr& err, CStringW& errText)
{
    err = ZotErrGeneral;
    errText = text;
    return false;
}

bool StartsWithNoCase(const CStringW& text, const char16_t* head)
{
    const CStringW h(head);
    return text.GetLength() >= h.GetLength() && text.Left(h.GetLength()).CompareNoCase(h) == 0;
}

// Keeps the low 32 bits of the time, so a moment before 1970 becomes a large number: -1 turns into
// 4294967295.
uint32_t Seconds(time_t t) { return uint32_t(int64_t(t)); }

// Buffers for the reentrant user and group lookups.
size_t LookupBufferSize(int name)
{
    // sysconf answers -1 when the system states no size; 16384 bytes then serve instead.
    const long n = sysconf(name);
    return n > 0 ? size_t(n) : 16384;
}

} // namespace

namespace {
// Declared ahead because ConnectFS needs it before the cache of held folders is defined. Both
// blocks belong to the same unnamed namespace, so this is the function defined further down.
void ForgetAllHeld();
} // namespace

// Tears down through Init, so files still open in slots are closed and the monitor is stopped. The
// class name is spelled out because a destructor does not dispatch to overrides of derived
// classes.
UnixFileSys::~UnixFileSys() { UnixFileSys::Init(); }

// Brings the object back to its unconnected state; also the first step of ConnectFS, so a second
// connect on the same object inherits no open slot, volume trait or monitor from the first.
void UnixFileSys::Init()
{
    for (Slot& slot : m_slots)
        ResetSlot(slot);
    m_bFatVolume = false;
    m_bHfsVolume = false;
    m_bNetShare = false;
    m_bCreTimes = true;
    // A monitor that cannot be stopped does not hold up the reset: its text lands here and is
    // dropped.
    CStringW ignored;
    m_monitor.StopMonitoring(ignored);
    m_sMonitorRoot.Empty();
    XwFileSys::Init();
}

// Unlike CloseFile, this neither reports a failed close nor sets the file's owner, so it suits
// slots that are being discarded or are about to be filled again.
void UnixFileSys::ResetSlot(Slot& slot)
{
    slot.file.Close();
    slot.file.SetPath(CStringW());
    slot.pos = 0;
    slot.path.Empty();
    slot.mode = 0;
}

// ---- properties ---------------------------------------------------------------

bool UnixFileSys::GetBool(int prop)
{
    // The plain numbers are answered true whatever the volume. The named properties below depend
    // on the root or on what ReadRootProperties found.
    switch (prop) {
    case 20: case 26: case 29: case 30: case 32: case 36: case 39: case 40: case 42: case 43: case 44: case 46:
    case 100: case 102: case 104:
        return true;
    // Asked of the volume under the current root, with "/" standing in for an empty root, so the
    // answer can change after SetRootDir.
    case FSP_CASE_SENSITIVE: {
        const CStringW root = m_sRootDir.IsEmpty() ? CStringW(u"/") : m_sRootDir;
        return isCaseSensitiveHFS(XwPathUnicodeToUtf8(root));
    }
    case FSP_FAT_LIKE:
        return m_bFatVolume;
    // One flag answers for files and folders alike; ReadRootProperties turns it on.
    case FSP_SETS_FILE_TIME:
    case FSP_SETS_FOLDER_TIME:
        return m_bOption[3];
    default:
        return false;
    }
}

CStringW UnixFileSys::GetStr(int prop) const
{
    switch (prop) {
    case FSP_NAME:
        return CStringW(u"My Mac");
    case FSP_SCHEME:
        return CStringW(u"file://");
    case FSP_DESCRIPTION:
        return m_sStatus[1];
    default:
        return CStringW();
    }
}

int UnixFileSys::GetInt(int prop) const
{
    if (prop == FSP_BLOCK_SIZE)
        return int(m_bOption[1] ? kUnlockedBlockSize : kBlockSize);
    return 0;
}

// ---- connecting -----------------------------------------------------------------

bool UnixFileSys::ConnectFS(const XwConnectInfo& conn, ICopyProgress* progress, ZotTermErr& err, CStringW& errText)
{
    // Init comes before anything is stored, since it would wipe the progress sink, root and status
    // set below.
    Init();
    // A new run walks afresh: what changed since the last one is seen.
    ForgetAllHeld();
    m_pProgress = progress;
    m_conn = conn;
    if (!StartsWithNoCase(conn.m_sUrl, u"file://"))
        return FailGeneral(CStringW(u"Not Unix File System URL: ") + conn.m_sUrl, err, errText);
    const CStringW root = conn.m_sUrl.Mid(7);
    m_sServer = u"file://";
    // Whole-computer mode. The empty m_sRootDir is what Reach later tests to let links be followed
    // freely and to skip the cache. ReadRootProperties is not run, so the volume flags keep the
    // values Init gave them.
    if (root.IsEmpty() || root == u"/") {
        m_sRootDir.Empty();
        m_sStatus[0].Empty();
        m_sStatus[1] = u"This Computer";
        m_bConnected = true;
        return true;
    }
    m_sRootDir = root;
    m_bConnected = true;
    if (conn.m_bFatLike && !m_bFatVolume) {
        FsLog(LOG_WARNING, u"Treat as FAT file system, per user option");
        m_bFatVolume = true;
    }
    ReadRootProperties();
    return true;
}

// Does not test whether the folder exists; a wrong root shows up at the first operation. Root8
// notices the new m_sRootDir by itself, and cached folders of the old root do no harm because
// their entries carry the root they belong to.
bool UnixFileSys::SetRootDir(const CStringW& path, ZotTermErr&, CStringW&)
{
    m_sRootDir = path;
    ReadRootProperties();
    return true;
}

// Run after each change of the root, because the FAT, HFS and network flags, the plain device
// number and the status texts all describe the volume under it.
void UnixFileSys::ReadRootProperties()
{
    const CStringW root = GetServerPath(CStringW());
    CStringW device, mountPoint, type, mountErr;
    if (ZotGetMountPoint(root, device, mountPoint, type, mountErr)) {
        type.MakeUpper();
        m_sStatus[1] = u"fs=" + type + u" dev=" + device + u" mount=" + mountPoint;
    } else {
        m_sStatus[1] = u"no-mount err=" + mountErr;
    }
    platform::VolumeKind kind;
    // When the volume's kind cannot be read, the three flags stay as they were.
    if (platform::GetVolumeKind(XwPathUnicodeToUtf8(root).GetString(), kind) == 0) {
        m_bFatVolume = kind.fat;
        m_bHfsVolume = kind.hfs;
        m_bNetShare = kind.network;
    }
    // The user's option is applied again here, since the detected kind has just overwritten what
    // ConnectFS set. It can only turn the FAT rules on, never off.
    if (m_conn.m_bFatLike)
        m_bFatVolume = true;
    // Zero means no known plain volume. It is set first so that a root moved to another kind of
    // volume does not keep the old device number, which ClearNonBlock would still trust.
    m_nPlainDev = 0;
    const CStringA root8 = XwPathUnicodeToUtf8(root);
    struct statfs vfs;
    struct stat rootStat;
    if (::statfs(root8.GetString(), &vfs) == 0 && ::stat(root8.GetString(), &rootStat) == 0) {
        // ext2/3/4, XFS, Btrfs, F2FS, tmpfs.
        static constexpr unsigned long kPlain[] = {0xEF53, 0x58465342, 0x9123683E, 0xF2F52010, 0x01021994};
        // Both calls must have succeeded: the type says the file system is one of the listed ones,
        // and the device number later tells whether an opened file lies on that same volume rather
        // than on one mounted below it.
        if (std::find(std::begin(kPlain), std::end(kPlain), (unsigned long)vfs.f_type) != std::end(kPlain))
            m_nPlainDev = uint64_t(rootStat.st_dev);
    }
    m_bOption[3] = true;
    m_sStatus[2].Format(u"hfs=%d fat=%d netshare=%d", int(m_bHfsVolume), int(m_bFatVolume), int(m_bNetShare));
}

// The local side has one server to offer, this computer. The entry is appended, so whatever the
// list already holds stays.
bool UnixFileSys::ListServers(const XwConnectInfo&, ZOT::CZotList<XwServerEntry>& list, ICopyProgress*,
                              CStringW&)
{
    XwServerEntry entry;
    entry.m_sKind = u"Computer";
    entry.m_sDisplay = XwGetComputerName();
    list.AddTail(entry);
    return true;
}

// ---- addresses ------------------------------------------------------------------

CStringW UnixFileSys::GetServerPath(const CStringW& path) const
{
    // The base class yields an empty string for the top of the whole computer, which no system
    // call would accept as a folder; "/" takes its place.
    const CStringW s = XwFileSys::GetServerPath(path);
    return s.IsEmpty() ? CStringW(u"/") : s;
}

CStringW UnixFileSys::GetURL(const CStringW& path) { return u"file://" + GetServerPath(path); }

CStringW UnixFileSys::GetDisplayURL(const CStringW& path) { return GetServerPath(path); }

CStringW UnixFileSys::GetResolvedURL(const CStringW& path)
{
    // Without a connection there is no root to resolve against, so the caller gets a marker text
    // instead of a path that could be mistaken for a real one.
    if (!m_bConnected) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_bConnected", 0);
        return CStringW(u"--Windows file system not connected, report to support--");
    }
    return GetServerPath(path);
}

namespace {

/** "/a/b" or empty; one trailing "/" is tolerated. Any empty, "." or ".."
 *  component would let the path leave the root or name another item. */
bool IsItemPath(const CStringW& path)
{
    int n = path.GetLength();
    if (n == 0 || (n == 1 && path[0] == u'/'))
        return true;
    if (n > 1 && path[n - 1] == u'/')
        --n;
    if (path[0] != u'/')
        return false;
    const char16_t* s = path.GetString();
    for (int at = 1; at <= n;) {
        int slash = at;
        while (slash < n && s[slash] != u'/')
            ++slash;
        const int len = slash - at;
        // The empty length is tested first, so s[at] is looked at only when the component has a
        // character. For a component of two characters both must be dots.
        if (len == 0 || (s[at] == u'.' && (len == 1 || (len == 2 && s[at + 1] == u'.'))))
            return false;
        at = slash + 1;
    }
    return true;
}

} // namespace

// Gives the full path as text and walks nothing, so links on the way go unnoticed. Operations that
// touch an item go through Reach instead; StartMonitoring uses this for its form check.
bool UnixFileSys::LocalPath(const CStringW& path, CStringA& path8, ZotTermErr& err, CStringW& errText) const
{
    if (!IsItemPath(path))
        return FailGeneral(CStringW(u"invalid item path: ") + path, err, errText);
    path8 = XwPathUnicodeToUtf8(GetServerPath(path));
    return true;
}

// ---- reaching items through descriptors -------------------------------------------

namespace {

/** A path that names item name8 in the folder open as fd, for the calls
 *  that take a path: the kernel looks up only name8 by name. */
CStringA AtPath(int fd, const CStringA& name8)
{
    CStringA s("/proc/self/fd/");
    s += CStringA(std::to_string(fd).c_str());
    if (!name8.IsEmpty() && name8 != ".") {
        s += '/';
        s += name8;
    }
    return s;
}

// False as well when the item cannot be read, so the caller reports its own earlier error rather
// than one from here.
bool IsLinkAt(int dirFd, const char* name8)
{
    struct stat st;
    return ::fstatat(dirFd, name8, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

/** The key of a followed link: the item path without a trailing "/". */
CStringW LinkKey(const CStringW& path)
{
    CStringW key = path;
    while (key.GetLength() > 1 && key[key.GetLength() - 1] == u'/')
        key = key.Left(key.GetLength() - 1);
    return key == u"/" ? CStringW() : key;
}

/**
 * The process's descriptor folder, opened once: every check of a held
 * folder reads a link there, and walking "/proc/self/fd" again each time
 * costs more than the read. A child made by fork opens its own (the one
 * inherited would show the parent's descriptors).
 */
class DescriptorFolder
{
public:
    /** The folder's descriptor, or -1 when it cannot be opened. */
    static int Get()
    {
        DescriptorFolder& folder = Instance();
        int fd = folder.m_fd.load(std::memory_order_acquire);
        if (fd >= 0)
            return fd;
        // O_PATH is enough, since the folder is used only as the starting point of readlinkat and
        // openat and is never listed.
        const int opened = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (opened < 0)
            return -1;
        // Two threads may get here together. One stores its descriptor; the other's exchange fails
        // and loads the stored number into fd, so it can close its own and return the shared one.
        if (folder.m_fd.compare_exchange_strong(fd, opened, std::memory_order_acq_rel))
            return opened;
        ::close(opened);
        return fd;
    }

private:
    // The handler is registered once, by the constructor of the single instance, and runs in the
    // child only; the parent's descriptor stays valid and needs nothing.
    DescriptorFolder() { ::pthread_atfork(nullptr, nullptr, &Forked); }
    static DescriptorFolder& Instance()
    {
        static DescriptorFolder folder;
        return folder;
    }
public:
    /** Counts the forks this process came through: a link kept before one
     *  shows the parent's descriptor, not this process's. */
    static uint64_t Forks() { return Instance().m_forks.load(std::memory_order_relaxed); }

private:
    // Runs in the child right after fork. The count goes up so that links cached before the fork
    // are not read, and the inherited descriptor is swapped for -1 so that the next Get opens the
    // child's own folder.
    static void Forked()
    {
        DescriptorFolder& folder = Instance();
        folder.m_forks.fetch_add(1, std::memory_order_relaxed);
        const int fd = folder.m_fd.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }
    std::atomic<int> m_fd{-1};
    std::atomic<uint64_t> m_forks{0};
};

/** The link of an open folder in the descriptor folder, opened itself:
 *  reading it again needs no lookup of the descriptor's name. -1 when it
 *  cannot be opened. */
int OpenDescriptorLink(int fd)
{
    const int folder = DescriptorFolder::Get();
    if (folder < 0)
        return -1;
    // An int has at most 11 characters in decimal, so 16 leave room for the terminator that
    // to_chars does not write.
    char name[16];
    *std::to_chars(name, name + sizeof name - 1, fd).ptr = '\0';
    return ::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

/** The path the kernel now gives an open folder (" (deleted)" once removed). */
bool KernelPathOf(int fd, std::string& path)
{
    char buf[PATH_MAX];
    ssize_t n = -1;
    char name[16];
    *std::to_chars(name, name + sizeof name - 1, fd).ptr = '\0';
    const int folder = DescriptorFolder::Get();
    if (folder >= 0) {
        n = ::readlinkat(folder, name, buf, sizeof buf);
    } else {
        char link[40];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        n = ::readlink(link, buf, sizeof buf);
    }
    // readlink cuts a long target silently, so a result that fills the buffer may be incomplete
    // and counts as a failure. No terminator is written either, hence the assign with a length.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf)
        return false;
    path.assign(buf, static_cast<size_t>(n));
    return true;
}

/** KernelPathOf through the folder's link when one was kept (see
 *  OpenDescriptorLink). */
bool KernelPathOf(int fd, const CZotHandle* link, std::string& path)
{
    if (!link || !link->IsValid())
        return KernelPathOf(fd, path);
    char buf[PATH_MAX];
    // An empty name makes readlinkat read the link that the descriptor itself refers to.
    const ssize_t n = ::readlinkat(link->Get(), "", buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf)
        return false;
    path.assign(buf, static_cast<size_t>(n));
    return true;
}

/**
 * Folders lately reached from a side's root, shared by every local side of
 * the process (each worker of a job has its own). Only walks that passed no
 * link are held, so a link is still followed only where the scan recorded
 * it. An entry lives a moment (kHeldFor) after its walk, and is used only
 * while the kernel still gives its folder the path it had when kept: a
 * folder that someone else renamed, moved out of the side or removed is
 * walked to again by its name, never written through. Moving or deleting
 * through any local side forgets what lay there, and a walk that began
 * before such a change is not kept.
 */
class HeldFolders
{
public:
    /** The folder at rel below root8 when still held; also the generation
     *  to give Keep for a walk started now. */
    std::shared_ptr<const CZotHandle> Find(const CStringA& root8, const CStringW& rel, uint64_t& generation,
                                           std::shared_ptr<const std::string>& where,
                                           std::shared_ptr<const CZotHandle>& link)
    {
        const auto now = Clock::now();
        // Taken before the lock, which need not cover it: the number changes only when a process
        // forks.
        const uint64_t forks = DescriptorFolder::Forks();
        std::lock_guard<std::mutex> lock(m_lock);
        // Handed out even when nothing is found, because that is when the caller starts a walk. If
        // Forget or Clear raises the number before the walk ends, Keep sees the difference and
        // drops the result.
        generation = m_generation;
        for (const Entry& e : m_entries)
            if (e.until > now && e.rel == rel && e.root8 == root8) {
                where = e.where;
                // A link opened before a fork shows the parent's descriptor, so it is left null
                // and the caller's check reads the path by number instead. The folder descriptor
                // itself was inherited and remains good.
                if (e.forks == forks)
                    link = e.link;
                return e.dir;
            }
        return nullptr;
    }

    // Offers a finished walk to the cache. The system calls come before the lock is taken so that
    // other threads do not wait for them. When the folder's path cannot be read there is nothing
    // to check it against later, so it is not kept; the caller can still use its descriptor.
    void Keep(const CStringA& root8, const CStringW& rel, const std::shared_ptr<const CZotHandle>& dir,
              uint64_t generation)
    {
        std::string where;
        if (!KernelPathOf(dir->Get(), where))
            return;
        auto link = std::make_shared<const CZotHandle>(OpenDescriptorLink(dir->Get()));
        const uint64_t forks = DescriptorFolder::Forks();
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(m_lock);
        // A move or deletion ended while this walk was under way, so the folder reached may no
        // longer be the one at that path. It serves the current operation but is not shared.
        if (generation != m_generation)
            return;
        // Clears out expired entries and an older entry for the same folder, so one root and path
        // never have two entries. When the table is still full, the front one goes, which is the
        // oldest because new ones are added at the back.
        std::erase_if(m_entries, [&](const Entry& e) { return e.until <= now || (e.rel == rel && e.root8 == root8); });
        if (m_entries.size() >= kMaxHeld)
            m_entries.erase(m_entries.begin());
        // The root's trailing slash is cut before the relative path is added, since that brings
        // its own: "/srv/" and "/a" give "/srv/a", the form Forget compares with.
        CStringA full8 = root8;
        if (!full8.IsEmpty() && full8[full8.GetLength() - 1] == '/')
            full8 = full8.Left(full8.GetLength() - 1);
        full8 += XwPathUnicodeToUtf8(rel);
        m_entries.push_back({root8, rel, full8, std::make_shared<const std::string>(std::move(where)), dir,
                             std::move(link), forks, now + kHeldFor});
    }

    /** Forgets every folder at or below full8 (a local path). */
    void Forget(const CStringA& full8)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Raised even when no entry matches, because a walk may be under way right now whose
        // result is not in the table yet.
        ++m_generation;
        // The slash keeps the match on whole names: forgetting "/srv/a" drops "/srv/a" and
        // "/srv/a/b" but leaves "/srv/ab". The folder above, "/srv", stays held too, as changing
        // an item inside it does not move it.
        CStringA below = full8;
        if (below.IsEmpty() || below[below.GetLength() - 1] != '/')
            below += '/';
        const int n = below.GetLength();
        std::erase_if(m_entries, [&](const Entry& e) {
            return e.full8 == full8 ||
                   (e.full8.GetLength() >= n && std::memcmp(e.full8.GetString(), below.GetString(), size_t(n)) == 0);
        });
    }

    // Called at each connect. The higher generation also keeps walks begun under an earlier
    // connection from entering the emptied table.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_generation;
        m_entries.clear();
    }

private:
    /** The monotonic clock as the kernel last ticked it: an entry lives a
     *  second, far above that tick, and reading it is cheaper. */
    struct Clock
    {
        // Whole milliseconds: 5 s and 250,000,000 ns become 5250. Being monotonic, it is not
        // thrown off when the wall clock is set.
        static std::chrono::milliseconds now()
        {
            struct timespec ts;
            ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
            return std::chrono::milliseconds(int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
        }
        using time_point = std::chrono::milliseconds;
    };
    static constexpr auto kHeldFor = std::chrono::milliseconds(1000);
    static constexpr size_t kMaxHeld = 16;
    // Root and relative path are the lookup key; full8 is the same place as one local path, which
    // Forget needs because another side may reach it from a different root.
    struct Entry
    {
        CStringA root8;
        CStringW rel;
        CStringA full8;
        std::shared_ptr<const std::string> where; // the kernel's path of dir when kept
        std::shared_ptr<const CZotHandle> dir;
        std::shared_ptr<const CZotHandle> link; // dir's link, read by the checks
        uint64_t forks = 0;                     // DescriptorFolder::Forks() when link was opened
        Clock::time_point until;
    };
    std::mutex m_lock;
    std::vector<Entry> m_entries;
    uint64_t m_generation = 0;
};

// Built on first use and shared by the threads of the process; its own mutex guards the entries
// and the generation.
HeldFolders& Held()
{
    static HeldFolders held;
    return held;
}

/** The held folders this thread checked in its current item scope. */
struct CheckedInScope
{
    int depth = 0;
    std::vector<std::shared_ptr<const CZotHandle>> folders;

    // Outside a scope the answer is no, so each use is checked against the kernel.
    bool Has(const std::shared_ptr<const CZotHandle>& dir) const
    {
        return depth > 0 && std::find(folders.begin(), folders.end(), dir) != folders.end();
    }
    void Note(const std::shared_ptr<const CZotHandle>& dir)
    {
        if (depth > 0)
            folders.push_back(dir);
    }
};

thread_local CheckedInScope t_checked;

void ForgetAllHeld() { Held().Clear(); }

} // namespace

// While a scope lives on this thread, a held folder has its kernel path compared once and later
// operations on the same item skip that read. A folder dropped by Forget is no longer found at
// all, checked or not.
UnixFileSys::ItemScope::ItemScope() { ++t_checked.depth; }

UnixFileSys::ItemScope::~ItemScope()
{
    // Only the outermost scope empties the list. Ending an inner one must not make the outer one
    // check its folders again.
    if (--t_checked.depth == 0)
        t_checked.folders.clear();
}

// A folder shared with the cache comes first, then one owned by this result alone. With neither,
// name8 is the root's full path and AT_FDCWD lets the *at calls take it as it is.
int UnixFileSys::Reached::DirFd() const
{
    if (held)
        return held->Get();
    return dir.IsValid() ? dir.Get() : AT_FDCWD;
}

// Built on first request and kept, since many operations need only the descriptor and the name.
// The path leans on that descriptor, so it must not outlive this object.
const CStringA& UnixFileSys::Reached::At8() const
{
    if (m_at8.IsEmpty()) {
        const int fd = DirFd();
        m_at8 = fd == AT_FDCWD ? name8 : AtPath(fd, name8);
    }
    return m_at8;
}

namespace {

/** Forgets the held folders at or below a path when the operation that
 *  moves, deletes or replaces what is there has ended (done or not). */
class ForgetHeldAfter
{
public:
    // The local path is worked out at the start and used at the end. Callers declare this object
    // first, so its destructor runs after the operation whichever way they return. A walk that
    // began before or during the operation then carries an old generation and is not kept.
    ForgetHeldAfter(const UnixFileSys& fs, const CStringW& path) : m_full8(XwPathUnicodeToUtf8(fs.GetServerPath(path))) {}
    ~ForgetHeldAfter() { Held().Forget(m_full8); }
    ForgetHeldAfter(const ForgetHeldAfter&) = delete;
    ForgetHeldAfter& operator=(const ForgetHeldAfter&) = delete;

private:
    CStringA m_full8;
};

} // namespace

// Converts the root once and again only after it has changed. The separate flag is needed because
// an empty root equals the initial empty m_sRoot8Of and would look converted already. The
// reference is good until the next change of root.
const CStringA& UnixFileSys::Root8()
{
    if (!m_bRoot8Made || m_sRoot8Of != m_sRootDir) {
        m_sRoot8Of = m_sRootDir;
        m_sRoot8 = XwPathUnicodeToUtf8(GetServerPath(CStringW()));
        m_bRoot8Made = true;
    }
    return m_sRoot8;
}

// Finds the folder that holds an item, or with intoFolder the folder itself. For "/a/b/c" the
// first walks a and b and leaves the name "c"; the second walks all three and leaves ".". On
// failure a nonzero sysErr is an error number the caller must put into words; with sysErr 0, err
// and errText are already filled.
bool UnixFileSys::Reach(const CStringW& path, bool intoFolder, Reached& at, int& sysErr, ZotTermErr& err,
                        CStringW& errText)
{
    sysErr = 0;
    at.Clear();
    if (!IsItemPath(path))
        return FailGeneral(CStringW(u"invalid item path: ") + path, err, errText);
    const CStringW rel = LinkKey(path);
    std::vector<CStringW> parts;
    // Starts behind the leading slash and cuts at each further one: "/a/b" gives "a" and "b". An
    // empty path gives no part, meaning the root itself.
    const auto split = [&] {
        for (int from = 1; from <= rel.GetLength();) {
            int slash = rel.Find(u'/', from);
            if (slash < 0)
                slash = rel.GetLength();
            parts.push_back(rel.Mid(from, slash - from));
            from = slash + 1;
        }
    };
    const CStringA& root8 = Root8();
    // The root has no parent inside the side, so its own path serves as the name and no descriptor
    // is opened.
    if (rel.IsEmpty() && !intoFolder) {
        at.name8 = root8;
        return true;
    }
    // The root itself is taken as it is, links included: only what lies
    // below it belongs to the side. Without a root the whole computer is
    // browsed, and links there are followed as anywhere.
    const bool anyLink = m_sRootDir.IsEmpty();
    // The folder holding an item, when a walk to it is still held.
    const bool holdable = !intoFolder && !anyLink;
    CStringW heldRel;
    uint64_t generation = 0;
    if (holdable) {
        // "/a/b/c" has its last slash at 4, so the folder looked for is "/a/b". For "/c" the slash
        // is at 0 and the folder is the empty path, the root itself.
        const int lastSlash = std::max(0, rel.ReverseFind(u'/'));
        heldRel = rel.Left(lastSlash);
        std::shared_ptr<const std::string> where;
        std::shared_ptr<const CZotHandle> link;
        std::string now;
        // The generation is fetched here, before the walk below starts, which is what lets Keep
        // recognise a change made during it.
        std::shared_ptr<const CZotHandle> held = Held().Find(root8, heldRel, generation, where, link);
        // A folder renamed, moved away or removed meanwhile (by anyone) no
        // longer has the path it was kept under: walk again, to the folder
        // now there or to the failure. Within an item scope the check is
        // made once per folder.
        bool usable = held && t_checked.Has(held);
        // The kept path and the present one must be equal to the letter. A removed folder gains
        // the ending " (deleted)" and so fails as well, and the code goes on to the full walk.
        if (held && !usable && KernelPathOf(held->Get(), link.get(), now) && now == *where) {
            usable = true;
            t_checked.Note(held);
        }
        if (usable) {
            at.name8 = XwPathUnicodeToUtf8(rel.Mid(lastSlash + 1));
            at.held = std::move(held);
            return true;
        }
    }
    split();
    bool passedLink = false;
    // When the root itself is to be listed it is opened for reading; otherwise O_PATH will do,
    // which asks no read permission of the folder.
    CZotHandle cur(::open(root8.GetString(), (parts.empty() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC));
    if (!cur.IsValid()) {
        sysErr = errno;
        return false;
    }
    // The subtraction cannot wrap below zero: parts is empty only for the root, and without
    // intoFolder the root has already returned.
    const size_t steps = intoFolder ? parts.size() : parts.size() - 1;
    CStringW prefix;
    // Each folder is opened relative to the one before, so renaming a folder already passed cannot
    // divert the rest of the walk. Prefix collects the item path so far, for the link lookup and
    // the messages.
    for (size_t i = 0; i < steps; ++i) {
        prefix += u"/" + parts[i];
        const CStringA name8 = XwPathUnicodeToUtf8(parts[i]);
        // Only the last folder of an intoFolder walk is opened for reading, since it will be
        // listed; the ones on the way serve as starting points.
        const int flags = (intoFolder && i + 1 == parts.size() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC;
        int d = ::openat(cur.Get(), name8.GetString(), flags | O_NOFOLLOW);
        if (d < 0) {
            const int e = errno;
            // A link refused by O_NOFOLLOW can give either error, while a plain file gives ENOTDIR
            // too. Looking at the item tells them apart; what is not a link keeps its original
            // error.
            if ((e != ELOOP && e != ENOTDIR) || !IsLinkAt(cur.Get(), name8.GetString())) {
                sysErr = e;
                return false;
            }
            XwFollowedLinks::Target seen;
            // Below a set root the link must have been noted by RecordFollowedLink under the same
            // path. Otherwise it could lead out of the side without the scan having seen it.
            if (!anyLink && !(m_pFollowedLinks && m_pFollowedLinks->Find(prefix, seen))) {
                err = ZotErrGeneral;
                errText.Format(u"%s is a link that the scan did not follow", GetServerPath(prefix).GetString());
                return false;
            }
            // The second try follows the link. What was really opened is then compared with the
            // recorded device and inode, so a link turned elsewhere since the scan is refused even
            // if it changed between these two calls.
            d = ::openat(cur.Get(), name8.GetString(), flags);
            if (d < 0) {
                sysErr = errno;
                return false;
            }
            // A path through a link is not put in the cache, so the comparison with the recorded
            // target is made again on the next walk.
            passedLink = true;
            struct stat st;
            if (!anyLink && (::fstat(d, &st) != 0 || uint64_t(st.st_dev) != seen.dev || uint64_t(st.st_ino) != seen.ino)) {
                ::close(d);
                err = ZotErrGeneral;
                errText.Format(u"link %s no longer leads to the folder the scan saw", GetServerPath(prefix).GetString());
                return false;
            }
        }
        cur.Attach(d);
    }
    if (intoFolder) {
        at.name8 = ".";
    } else {
        at.name8 = XwPathUnicodeToUtf8(parts.back());
    }
    // The descriptor moves into a shared handle owned by this result and, if accepted, by the
    // cache. Should Keep turn it down, the result still works and simply is not reused.
    if (holdable && !passedLink) {
        at.held = std::make_shared<const CZotHandle>(cur.Release());
        Held().Keep(root8, heldRel, at.held, generation);
        return true;
    }
    at.dir.Attach(cur.Release());
    return true;
}

// The format takes two strings, the item's server path and the system's text, in that order. When
// Reach has already written its own message, that one is left alone.
bool UnixFileSys::ReachOr(const CStringW& path, bool intoFolder, const char16_t* format, Reached& at,
                          ZotTermErr& err, CStringW& errText)
{
    int sysErr = 0;
    if (Reach(path, intoFolder, at, sysErr, err, errText))
        return true;
    if (sysErr)
        errText.Format(format, GetServerPath(path).GetString(), GetSysErr(unsigned(sysErr), err).GetString());
    return false;
}

// Helpers that take a path put "/proc/self/fd/7/x.txt" into their messages, which says nothing to
// a user. Swaps that part for the item's real path.
void UnixFileSys::ShowServerPath(const Reached& at, const CStringW& path, CStringW& errText) const
{
    errText.Replace(XwPathUtf8ToUnicode(at.At8()).GetString(), GetServerPath(path).GetString());
}

// O_NONBLOCK guards only the moment of opening. On a volume recognised as plain it does not affect
// regular files, so the extra system call is spared; elsewhere the flag is removed. Flags must be
// those given to open.
void UnixFileSys::ClearNonBlock(int fd, uint64_t dev, int flags) const
{
    if (m_nPlainDev != 0 && dev == m_nPlainDev)
        return;
    // Of the status flags only O_NONBLOCK was asked for: clearing it leaves
    // the rest as opened, without reading them back first.
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Opens a regular file and hands it over only after the checks, so on failure the caller's handle
// is untouched. Status, when given, receives the fstat of the descriptor itself and therefore
// describes the file that will be read.
bool UnixFileSys::OpenForRead(const CStringW& path, CZotHandle& file, ZotTermErr& err, CStringW& errText,
                              struct stat* status)
{
    const CStringW name = GetServerPath(path);
    Reached at;
    if (!ReachOr(path, false, u"cannot open file %s: %s", at, err, errText))
        return false;
    // Non-blocking, so that a pipe put in a file's place is refused here
    // instead of waiting for a writer for ever.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    // The first try refuses a link in the last place. ELOOP then leads to the recorded targets,
    // and only a recorded link is opened by following it; this holds even when the whole computer
    // is browsed.
    CZotHandle d(::openat(at.DirFd(), at.name8.GetString(), flags | O_NOFOLLOW));
    XwFollowedLinks::Target seen;
    bool viaLink = false;
    if (!d.IsValid() && errno == ELOOP) {
        if (!m_pFollowedLinks || !m_pFollowedLinks->Find(LinkKey(path), seen))
            return FailGeneral(u"cannot open file " + name + u": it is a link", err, errText);
        viaLink = true;
        d.Attach(::openat(at.DirFd(), at.name8.GetString(), flags));
    }
    if (!d.IsValid()) {
        const int e = errno;
        errText.Format(u"cannot open file %s: %s", name.GetString(), GetSysErr(unsigned(e), err).GetString());
        return false;
    }
    struct stat st;
    if (::fstat(d.Get(), &st) != 0)
        return Fail(errno, u"cannot open file " + name + u": ", err, errText);
    // Tested on the open descriptor and not on the name, so the item cannot be swapped between the
    // test and the use.
    if (!S_ISREG(st.st_mode))
        return FailGeneral(u"cannot open file " + name + u": not a regular file", err, errText);
    // The opened file must be the one the scan noted, by device and inode. A replaced target is
    // refused even when the link's text is unchanged.
    if (viaLink && (uint64_t(st.st_dev) != seen.dev || uint64_t(st.st_ino) != seen.ino))
        return FailGeneral(u"link " + name + u" no longer leads to the file the scan saw", err, errText);
    ClearNonBlock(d.Get(), uint64_t(st.st_dev), flags);
    file.Attach(d.Release());
    file.SetPath(name);
    if (status)
        *status = st;
    return true;
}

// Notes where a link leads at scan time. Reach and OpenForRead later demand the same device and
// inode, so a link must be recorded before anything behind it is used below a set root.
bool UnixFileSys::RecordFollowedLink(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    Reached at;
    if (!ReachOr(path, false, u"cannot stat link %s: %s", at, err, errText))
        return false;
    struct stat st;
    // Flags of 0 make the call follow the link, so the target's identity is stored; a link that
    // leads nowhere fails here.
    if (::fstatat(at.DirFd(), at.name8.GetString(), &st, 0) != 0)
        return Fail(errno, u"cannot stat link " + GetServerPath(path) + u": ", err, errText);
    // The table is made with the first link. Until then the pointer is null, which the lookups
    // treat as no link recorded.
    if (!m_pFollowedLinks)
        m_pFollowedLinks = std::make_shared<XwFollowedLinks>();
    m_pFollowedLinks->Add(LinkKey(path), {uint64_t(st.st_dev), uint64_t(st.st_ino)});
    return true;
}

// ---- item information ---------------------------------------------------------

int UnixFileSys::FillInfo(int dirFd, const char* name8, CFileInfo& info)
{
    info.Empty();
    struct stat st;
    uint32_t birth = 0;
    if (const int e = platform::StatWithBirthTime(dirFd, name8, m_bCreTimes, st, birth))
        return e;
    info.m_nSize = 0;
    if (S_ISDIR(st.st_mode)) {
        info.m_bFolder = true;
    } else if (S_ISLNK(st.st_mode)) {
        info.m_bLink = true;
    } else if (S_ISREG(st.st_mode)) {
        info.m_bFile = true;
        info.m_nSize = int64_t(st.st_size);
    } else {
        // Pipes, sockets and devices are marked special and get none of the mode, hidden or system
        // bits below. ListInto uses the mark to leave them out.
        info.m_bLink = true;
        info.m_nAttrs = ZOT_FILE_ATTR_SPECIAL;
    }
    if (!(info.m_nAttrs & ZOT_FILE_ATTR_SPECIAL)) {
        info.m_nAttrs = ZOT_FILE_ATTR_UNIX | (uint32_t(st.st_mode) & ZOT_FILE_ATTR_MODE_MASK);
        if (platform::GetItemFlags(name8) & platform::ItemFlagHidden)
            info.m_nAttrs |= ZOT_FILE_ATTR_HIDDEN;
        // Items owned by user 0 and group 0 together count as system items; either one alone does
        // not.
        if (st.st_uid == 0 && st.st_gid == 0)
            info.m_nAttrs |= ZOT_FILE_ATTR_SYSTEM;
    }
    info.m_nModTime = Seconds(st.st_mtime);
    info.m_nCreTime = birth;
    // Both times go through the FAT adjustment, which SetModTime undoes on writing. A creation
    // time of 0 means unknown and must stay 0 instead of being shifted into a false date.
    if (m_bFatVolume) {
        info.m_nModTime = UnixTimeForReadFatAdj(info.m_nModTime);
        if (info.m_nCreTime)
            info.m_nCreTime = UnixTimeForReadFatAdj(info.m_nCreTime);
    }
    return 0;
}

bool UnixFileSys::GetInfo(const CStringW& path, CFileInfo& info, ZotTermErr& err, CStringW& errText)
{
    // Asks the base class on purpose: this class's own version turns the empty path into "/" and
    // the test would never succeed. The top of the whole computer is answered without looking at
    // the disk.
    if (XwFileSys::GetServerPath(path).IsEmpty()) {
        info.Empty();
        info.m_bFolder = true;
        info.m_nSize = 0;
        info.m_sDisplayName = u"Computer";
        return true;
    }
    Reached at;
    if (!ReachOr(path, false, u"cannot lstat file %s: %s", at, err, errText))
        return false;
    if (const int e = FillInfo(at.DirFd(), at.name8.GetString(), info)) {
        errText.Format(u"cannot lstat file %s: %s", GetServerPath(path).GetString(),
                       GetSysErr(unsigned(e), err).GetString());
        return false;
    }
    return true;
}

// A folder counts as a package when it holds a real folder named "Contents"; a file or a link of
// that name does not count.
bool UnixFileSys::TakeChildPackageFlag(const CStringW& path, bool& package, ZotTermErr& err, CStringW& errText)
{
    package = false;
    CFileInfo child;
    ZotTermErr childErr;
    CStringW childText;
    // "/" is emptied first, since "//Contents" has an empty component and would be refused as an
    // item path.
    const CStringW childPath = (path == u"/" ? CStringW() : path) + u"/Contents";
    if (!GetInfo(childPath, child, childErr, childText)) {
        // No such child is a valid answer, with package left false. Other errors are passed on,
        // because they leave the question open.
        if (childErr == ZotErrNotFound)
            return true;
        err = childErr;
        errText = childText;
        return false;
    }
    package = child.m_bFolder && !child.m_bLink;
    return true;
}

bool UnixFileSys::GetTimesAndAttributes(const CStringW& path, uint32_t& modTime, uint32_t& creTime, uint32_t& attrs,
                                        ZotTermErr& err, CStringW& errText)
{
    CFileInfo info;
    if (!GetInfo(path, info, err, errText))
        return false;
    modTime = info.m_nModTime;
    creTime = info.m_nCreTime;
    attrs = info.m_nAttrs;
    return true;
}

// The package test is made only for real folders. Here a failure of it fails the call, whereas
// ListInto lets the same failure pass and leaves the mark off.
bool UnixFileSys::GetInfoEx(const CStringW& path, CFileInfoEx& info, ZotTermErr& err, CStringW& errText)
{
    info.m_bPackage = false;
    info.m_extAttrs.clear();
    if (!GetInfo(path, info, err, errText))
        return false;
    if (info.m_bFolder && !info.m_bLink && !TakeChildPackageFlag(path, info.m_bPackage, err, errText))
        return false;
    return GetExtendedAttrs(path, info.m_extAttrs, err, errText);
}

bool UnixFileSys::GetFreeDiskSpace(const CStringW& path, int64_t& available, int64_t& free, int64_t& total,
                                   ZotTermErr& err, CStringW& errText)
{
    Reached path8;
    if (!ReachOr(path, false, u"cannot get free space: %s: %s", path8, err, errText))
        return false;
    struct statvfs vs;
    if (::statvfs(path8.GetString(), &vs) != 0)
        return Fail(errno, u"cannot get free space: ", err, errText);
    // Block counts are multiplied by the fragment size: 1000 blocks of 4096 make 4096000 bytes.
    // f_bavail is what ordinary users may still fill; f_bfree also counts space reserved for the
    // superuser.
    available = int64_t(vs.f_bavail) * int64_t(vs.f_frsize);
    free = int64_t(vs.f_bfree) * int64_t(vs.f_frsize);
    total = int64_t(vs.f_blocks) * int64_t(vs.f_frsize);
    return true;
}

// ---- listing --------------------------------------------------------------------

namespace {

// Closes the folder on every way out of a listing.
struct DirCloser
{
    // closedir also closes the descriptor the stream was made from, so that one must not be closed
    // separately.
    DIR* dir;
    ~DirCloser() { closedir(dir); }
};

} // namespace

// One body for the plain and the extended listing. Flags matter only with extended: 0x1 includes
// "." and "..", 0x2 looks for packages, 0x4 reads extended attributes. Items are added to whatever
// list holds, and a failure midway leaves those already added.
template <class Info>
bool UnixFileSys::ListInto(const CStringW& path, int flags, bool extended, ZOT::CZotList<Info>& list,
                           ZotTermErr& err, CStringW& errText)
{
    Reached at;
    int sysErr = 0;
    if (!Reach(path, true, at, sysErr, err, errText)) {
        if (sysErr)
            errText.Format(u"cannot open folder %s: %s", path.GetString(), GetSysErr(unsigned(sysErr), err).GetString());
        return false;
    }
    errno = 0;
    // The stream takes over the descriptor it is given, while the loop still needs the folder's
    // own for FillInfo; hence the duplicate.
    DIR* dir = ::fdopendir(::dup(at.DirFd()));
    if (!dir) {
        const int e = errno;
        errText.Format(u"cannot open folder %s: %s", path.GetString(), GetSysErr(unsigned(e), err).GetString());
        return false;
    }
    DirCloser closer{dir};
    const CStringW folder = GetServerPath(path);
    const CStringW folderSlash = folder == u"/" ? folder : folder + u"/";
    const bool machineRoot = !extended && folder == u"/";
    const CStringW prefix = (path == u"/" ? CStringW() : path) + u"/";
    size_t added = 0;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells which.
        // Clearing it before each call keeps a leftover from FillInfo from passing for a read
        // error after the loop.
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const char* name = entry->d_name;
        const bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
        if (dots && !(extended && (flags & 0x1)))
            continue;
        const unsigned char type = entry->d_type;
        // Drops what the folder entry already shows to be a pipe, socket or device, without a
        // stat. DT_UNKNOWN goes on, as some file systems do not give the type here.
        if (type != DT_DIR && type != DT_REG && type != DT_LNK && type != DT_UNKNOWN)
            continue;
        if (type == DT_UNKNOWN && m_bHfsVolume)
            continue;
        // Names beginning with "._" are left out of the listing, though GetInfo still finds such
        // an item when asked by name.
        if (std::strncmp(name, "._", 2) == 0)
            continue;

        const CStringW wname = XwPathUtf8ToUnicode(name);
        Info info;
        // Looked up by name in the open folder: no path is walked per item.
        if (const int e = FillInfo(at.DirFd(), name, info)) {
            // An item that cannot be read does not end the listing. It stays in with no
            // attributes, and the plain listing also stores the reason in the entry itself.
            info.m_nAttrs = 0;
            if (!extended) {
                ZotTermErr infoErr;
                info.m_bRc = false;
                info.m_sErr.Format(u"cannot lstat file %s: %s", (folderSlash + wname).GetString(),
                                   GetSysErr(unsigned(e), infoErr).GetString());
            }
        }
        // Catches the special items whose folder entry gave no type and which only the stat could
        // reveal.
        if (info.m_nAttrs & ZOT_FILE_ATTR_SPECIAL)
            continue;
        info.m_sName = wname;
        // A leading dot hides an item by name, in addition to what FillInfo found.
        if (name[0] == '.')
            info.m_nAttrs |= ZOT_FILE_ATTR_HIDDEN;

        // Decided at compile time, since the plain CFileInfo lacks the package and attribute
        // fields that are filled here.
        if constexpr (std::is_same_v<Info, CFileInfoEx>) {
            const CStringW childPath = prefix + wname;
            if ((flags & 0x2) && info.m_bFolder && !info.m_bLink && !dots) {
                bool package = false;
                ZotTermErr ignoredErr;
                CStringW ignoredText;
                if (TakeChildPackageFlag(childPath, package, ignoredErr, ignoredText))
                    info.m_bPackage = package;
            }
            // Unlike the package test above, a failure here ends the whole listing. "." and ".."
            // are passed over, as they would not be valid item paths.
            if ((flags & 0x4) && !dots && !GetExtendedAttrs(childPath, info.m_extAttrs, err, errText))
                return false;
        }

        // Only a plain listing of "/" gets this treatment. Putting "Users" at the head makes it
        // the first entry whenever it is met; the leading "~" is in the display name, while
        // m_sName keeps the real name.
        if (machineRoot && wname == u"Users") {
            info.m_sDisplayName = u"~Users";
            list.AddHead(info);
        } else if (machineRoot && wname == u"Volumes") {
            info.m_sDisplayName = u"~Volumes";
            if (list.GetCount() == 0)
                list.AddHead(info);
            else
                list.InsertAfter(list.GetHeadPosition(), info);
        } else {
            list.AddTail(info);
        }
        ++added;
        // Each listed item counts as 64 units of progress. A false answer ends the listing early,
        // with err and errText set by that call.
        if (!ICopyProgress::ProgressCombo(m_pProgress, false, int64_t(added) * 64, err, errText))
            return false;
    }
    // Reached only by the break above, so errno is still what the last readdir left: 0 at a normal
    // end.
    if (errno != 0) {
        const int e = errno;
        errText.Format(u"cannot read folder %s: %s", path.GetString(), GetSysErr(unsigned(e), err).GetString());
        return false;
    }
    return true;
}

bool UnixFileSys::ListDir(const CStringW& path, ZOT::CZotList<CFileInfo>& list, ZotTermErr& err, CStringW& errText)
{
    return ListInto(path, 0, false, list, err, errText);
}

bool UnixFileSys::ListDirEx(const CStringW& path, int flags, ZOT::CZotList<CFileInfoEx>& list, ZotTermErr& err,
                            CStringW& errText)
{
    return ListInto(path, flags, true, list, err, errText);
}

// ---- moving, deleting, making --------------------------------------------------

bool UnixFileSys::MoveFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    // Both places are forgotten: folders held below the source are gone from there, and the target
    // may have replaced something held.
    const ForgetHeldAfter forgetFrom(*this, from), forgetTo(*this, to);
    Reached from8, to8;
    if (!ReachOr(from, false, u"cannot move file %s: %s", from8, err, errText) ||
        !ReachOr(to, false, u"cannot move file to %s: %s", to8, err, errText))
        return false;
    // Relative to the two folders' descriptors the kernel looks up only the
    // two names; whatever this refuses takes the general route, which
    // retries and reports as before.
    if (::renameat(from8.DirFd(), from8.name8.GetString(), to8.DirFd(), to8.name8.GetString()) == 0)
        return true;
    // Covers among others a move to another volume, which renameat refuses. The paths go through
    // the two open descriptors, so they still name the same two folders.
    if (XwMoveFile(XwPathUtf8ToUnicode(from8.At8()), XwPathUtf8ToUnicode(to8.At8()), err, errText))
        return true;
    ShowServerPath(from8, from, errText);
    ShowServerPath(to8, to, errText);
    return false;
}

bool UnixFileSys::MoveFolder(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    return MoveFile(from, to, err, errText);
}

bool UnixFileSys::MoveFileFromLocal(const CStringW& localPath, const CStringW& to, ZotTermErr& err,
                                    CStringW& errText)
{
    const ForgetHeldAfter forget(*this, to);
    Reached to8;
    if (!ReachOr(to, false, u"cannot move file to %s: %s", to8, err, errText))
        return false;
    if (!XwMoveFile(localPath, XwPathUtf8ToUnicode(to8.At8()), err, errText)) {
        ShowServerPath(to8, to, errText);
        return false;
    }
    // Runs only once the file is in place. If setting the owner fails, the call reports failure
    // although the file has already been moved.
    return SetFileOwnerIfYouCan(to, err, errText);
}

bool UnixFileSys::LinkOrCopyFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    const ForgetHeldAfter forget(*this, to);
    Reached from8, to8;
    // Source and target are reached before anything is changed, so a bad target path leaves no
    // trace.
    if (!ReachOr(from, false, u"cannot link file %s: %s", from8, err, errText) ||
        !ReachOr(to, false, u"cannot link file to %s: %s", to8, err, errText))
        return false;
    if (XwLinkOrCopyFile(XwPathUtf8ToUnicode(from8.At8()), XwPathUtf8ToUnicode(to8.At8()), err, errText))
        return true;
    ShowServerPath(from8, from, errText);
    ShowServerPath(to8, to, errText);
    return false;
}

bool UnixFileSys::MoveFileToLocal(const CStringW& from, const CStringW& localPath, bool keepSource, ZotTermErr& err,
                                  CStringW& errText)
{
    // Forgotten even when keepSource leaves the item in place; that costs no more than a new walk.
    const ForgetHeldAfter forget(*this, from);
    Reached from8;
    if (!ReachOr(from, false, u"cannot move file %s: %s", from8, err, errText))
        return false;
    const CStringW at = XwPathUtf8ToUnicode(from8.At8());
    if (keepSource ? XwLinkOrCopyFile(at, localPath, err, errText) : XwMoveFile(at, localPath, err, errText))
        return true;
    ShowServerPath(from8, from, errText);
    return false;
}

bool UnixFileSys::DeleteFile(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    const ForgetHeldAfter forget(*this, path);
    Reached path8;
    if (!ReachOr(path, false, u"cannot delete file %s: %s", path8, err, errText))
        return false;
    // Without AT_REMOVEDIR the call refuses folders, and a link is removed itself, never its
    // target.
    if (::unlinkat(path8.DirFd(), path8.name8.GetString(), 0) != 0) {
        const int e = errno;
        errText.Format(u"cannot delete file %s: %s", GetServerPath(path).GetString(),
                       GetSysErr(unsigned(e), err).GetString());
        return false;
    }
    return true;
}

bool UnixFileSys::DeleteLink(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    const ForgetHeldAfter forget(*this, path);
    Reached path8;
    if (!ReachOr(path, false, u"cannot delete file %s: %s", path8, err, errText))
        return false;
    if (XwDeleteFile(XwPathUtf8ToUnicode(path8.At8()), err, errText))
        return true;
    ShowServerPath(path8, path, errText);
    return false;
}

// Nothing is forgotten here, since making a folder takes no held folder from its place. The owner
// is set in a second step, so a failure there is reported with the folder already made.
bool UnixFileSys::MakeFolder(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    Reached path8;
    if (!ReachOr(path, false, u"cannot make folder %s: %s", path8, err, errText))
        return false;
    if (!XwMakeFolder(XwPathUtf8ToUnicode(path8.At8()), m_conn.m_nNewFolderPerms, err, errText)) {
        ShowServerPath(path8, path, errText);
        return false;
    }
    return SetFileOwnerIfYouCan(path, err, errText);
}

bool UnixFileSys::DeleteFolder(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    const ForgetHeldAfter forget(*this, path);
    Reached path8;
    if (!ReachOr(path, false, u"cannot delete folder %s: %s", path8, err, errText))
        return false;
    if (XwDeleteFolder(XwPathUtf8ToUnicode(path8.At8()), err, errText))
        return true;
    ShowServerPath(path8, path, errText);
    return false;
}

bool UnixFileSys::CopyFileFs(const CStringW&, const CStringW&, ZotTermErr& err, CStringW& errText)
{
    return FailGeneral(u"CopyFileFs not implemented in MacOS/UNIX", err, errText);
}

// ---- streamed transfers ---------------------------------------------------------

bool UnixFileSys::OpenUpload(const CStringW& path, int64_t size, ZotTermErr& err, CStringW& errText)
{
    m_nExpectedSize = size;
    m_nTransferred = 0;
    // 0x41 combines write access (1) with create-or-empty (0x40). Slot 0 is shared with downloads
    // and with OpenFile(0), so a second use silently resets the first.
    return OpenFile(0, path, 0x41, err, errText);
}

bool UnixFileSys::UploadBuf(const unsigned char* bytes, unsigned count, ZotTermErr& err, CStringW& errText)
{
    if (!WriteBuf(0, bytes, count, err, errText))
        return false;
    m_nTransferred += count;
    // The bytes are already written when progress is asked, so a cancelled upload includes this
    // block.
    return ICopyProgress::ProgressCombo(m_pProgress, false, m_nTransferred, err, errText);
}

// The commit flag is not looked at: what was written stays, and the owner is set either way by
// CloseFile.
bool UnixFileSys::CloseUpload(bool, ZotTermErr& err, CStringW& errText) { return CloseFile(0, err, errText); }

// Sets up slot 0 by itself instead of calling OpenFile, so that m_curInfo can be filled from the
// status that OpenForRead obtained of the very file it opened.
bool UnixFileSys::OpenDownload(const CStringW& path, int64_t expectedSize, ZotTermErr& err, CStringW& errText)
{
    m_nExpectedSize = expectedSize;
    m_nTransferred = 0;
    Slot& slot = m_slots[0];
    ResetSlot(slot);
    m_curInfo.Empty();
    // The status checked on opening is the open file's: no second look.
    struct stat st;
    if (!OpenForRead(path, slot.file, err, errText, &st))
        return false;
    m_curInfo.m_bFile = true;
    m_curInfo.m_nSize = int64_t(st.st_size);
    m_curInfo.m_nModTime = uint32_t(st.st_mtime);
    slot.path = path;
    slot.pos = 0;
    slot.mode = 0;
    return true;
}

bool UnixFileSys::DownloadBuf(unsigned char* bytes, unsigned capacity, unsigned& count, ZotTermErr& err,
                              CStringW& errText)
{
    // At the end of the file this succeeds with count 0, which is how the caller knows to stop.
    if (!ReadBuf(0, bytes, capacity, count, err, errText))
        return false;
    m_nTransferred += count;
    return ICopyProgress::ProgressCombo(m_pProgress, false, m_nTransferred, err, errText);
}

bool UnixFileSys::CloseDownload(bool, ZotTermErr& err, CStringW& errText) { return CloseFile(0, err, errText); }

// ---- links ----------------------------------------------------------------------

bool UnixFileSys::GetLinkInfo(const CStringW& path, CStringW& target, bool& isFolder, ZotTermErr& err,
                              CStringW& errText)
{
    isFolder = false;
    Reached path8;
    if (!ReachOr(path, false, u"cannot read link %s: %s", path8, err, errText))
        return false;
    char buffer[kLinkBuffer];
    // One byte is held back because readlinkat writes no terminator; up to 2047 bytes of target
    // are taken. The text is returned as stored in the link, not resolved, and isFolder is false
    // whatever the link leads to.
    const ssize_t n = ::readlinkat(path8.DirFd(), path8.name8.GetString(), buffer, sizeof buffer - 1);
    if (n < 0) {
        const int e = errno;
        errText.Format(u"cannot read link %s: %s", GetServerPath(path).GetString(),
                       GetSysErr(unsigned(e), err).GetString());
        return false;
    }
    buffer[n] = '\0';
    target = XwPathUtf8ToUnicode(buffer);
    return true;
}

// Describes what the link leads to by following it, without asking for a recorded target. Only a
// folder or a regular file is accepted; a device, pipe or socket behind the link is an error, and
// so is a link that leads nowhere.
bool UnixFileSys::GetLinkTargetInfo(const CStringW& path, CFileInfo& info, ZotTermErr& err, CStringW& errText)
{
    Reached path8;
    if (!ReachOr(path, false, u"cannot stat link %s: %s", path8, err, errText))
        return false;
    info.Empty();
    struct stat st;
    if (::fstatat(path8.DirFd(), path8.name8.GetString(), &st, 0) != 0) {
        const int e = errno;
        errText.Format(u"cannot stat link %s: %s", GetServerPath(path).GetString(),
                       GetSysErr(unsigned(e), err).GetString());
        return false;
    }
    info.m_nSize = 0;
    if (S_ISDIR(st.st_mode))
        info.m_bFolder = true;
    else if (S_ISREG(st.st_mode)) {
        info.m_bFile = true;
        info.m_nSize = int64_t(st.st_size);
    } else
        return FailGeneral(u"link to non-file " + GetServerPath(path), err, errText);
    info.m_nAttrs = ZOT_FILE_ATTR_UNIX | (uint32_t(st.st_mode) & ZOT_FILE_ATTR_MODE_MASK);
    info.m_nModTime = Seconds(st.st_mtime);
    // The creation time stays 0: the birth time is only read for the item
    // itself, never through a link.
    if (m_bFatVolume)
        info.m_nModTime = UnixTimeForReadFatAdj(info.m_nModTime);
    return true;
}

bool UnixFileSys::CreateLink(const CStringW& path, const CStringW& target, ZotTermErr& err, CStringW& errText)
{
    const ForgetHeldAfter forget(*this, path);
    Reached path8;
    if (!ReachOr(path, false, u"cannot create link %s: %s", path8, err, errText))
        return false;
    // Targets may carry a prefix that says what kind of link they came from. It is cut off in any
    // letter case: "dirlink:/data" and "Junction:/data" both give "/data". The tests run in turn,
    // so "dirlink:junction:/data" loses both.
    CStringW to = target;
    if (StartsWithNoCase(to, u"dirlink:"))
        to = to.Mid(8);
    if (StartsWithNoCase(to, u"junction:"))
        to = to.Mid(9);
    // The target is stored as given and need not exist. A name already taken is an error; nothing
    // is replaced.
    if (::symlinkat(XwPathUnicodeToUtf8(to).GetString(), path8.DirFd(), path8.name8.GetString()) != 0) {
        const int e = errno;
        errText.Format(u"cannot create link %s: %s", GetServerPath(path).GetString(),
                       GetSysErr(unsigned(e), err).GetString());
        return false;
    }
    // The owner is set with lchown, so it applies to the new link and leaves the target's owner
    // alone.
    return SetFileOwnerIfYouCan(path, err, errText);
}

// ---- descriptor operations ------------------------------------------------------

UnixFileSys::Slot* UnixFileSys::SlotOf(int fd, const char16_t* operation, ZotTermErr& err, CStringW& errText)
{
    if (fd < 0 || fd >= kSlots) {
        FailGeneral(CStringW(operation) + u" bad descriptor index", err, errText);
        return nullptr;
    }
    return &m_slots[fd];
}

// The two low bits of mode are the access: 0 reads, 1 writes, other values do both. The rest says
// how to treat a missing or existing file. Whatever the slot held is closed first, so a failed
// open leaves it empty.
bool UnixFileSys::OpenFile(int fd, const CStringW& path, int mode, ZotTermErr& err, CStringW& errText)
{
    Slot* slot = SlotOf(fd, u"OpenFile", err, errText);
    if (!slot)
        return false;
    ResetSlot(*slot);
    const int access = mode & 0x3;
    // Reading has its own route, as it alone may follow a recorded link; the bits above the access
    // are not looked at.
    if (access == 0) {
        if (!OpenForRead(path, slot->file, err, errText))
            return false;
        slot->path = path;
        slot->pos = 0;
        slot->mode = access;
        return true;
    }
    Reached path8;
    if (!ReachOr(path, false, u"cannot open file %s: %s", path8, err, errText))
        return false;
    int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    if (!(m_bOption[1] && access == 0)) {
        // 0x04 makes a new file and fails if there is one, 0x10 opens or makes one, 0x20 empties
        // an existing one, 0x40 empties or makes one. So 0x41 becomes O_WRONLY | O_CREAT |
        // O_TRUNC. Other combinations add no flag and need an existing file.
        switch (mode & 0xFC) {
        case 0x04: flags |= O_CREAT | O_EXCL; break;
        case 0x10: flags |= O_CREAT; break;
        case 0x20: flags |= O_TRUNC; break;
        case 0x40: flags |= O_CREAT | O_TRUNC; break;
        default: break;
        }
    }
    const mode_t perms = XwAttrZotToUnix(m_conn.m_nNewFilePerms);
    // Allows one second try. When access was refused, XwMakeWritableForRetry is applied and the
    // loop opens again; a second refusal is final, so the loop cannot run on.
    bool retried = false;
    for (;;) {
        // Never through a link, and never waiting on a pipe in the file's place.
        const int d = ::openat(path8.DirFd(), path8.name8.GetString(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                               perms);
        if (d >= 0) {
            slot->file.Attach(d);
            slot->file.SetPath(GetServerPath(path));
            struct stat st;
            // The descriptor is in the slot already, so resetting the slot is what closes it.
            if (::fstat(d, &st) != 0 || !S_ISREG(st.st_mode)) {
                ResetSlot(*slot);
                return FailGeneral(u"cannot open file " + GetServerPath(path) + u": not a regular file", err,
                                   errText);
            }
            ClearNonBlock(d, uint64_t(st.st_dev), flags);
            break;
        }
        const int e = errno;
        // O_NOFOLLOW reports a link in the last place this way. Writing through one is refused
        // even if the scan recorded it.
        if (e == ELOOP)
            return FailGeneral(u"cannot open file " + GetServerPath(path) + u": it is a link", err, errText);
        errText.Format(u"cannot open file %s: %s", GetServerPath(path).GetString(),
                       GetSysErr(unsigned(e), err).GetString());
        if ((e != EPERM && e != EACCES) || access == 0 || retried)
            return false;
        retried = true;
        if (!XwMakeWritableForRetry(XwPathUtf8ToUnicode(path8.At8()), errText)) {
            ShowServerPath(path8, path, errText);
            return false;
        }
    }
    // Stored only after success: the path is what ReadUnlocked opens again and what CloseFile
    // gives an owner to.
    slot->path = path;
    slot->pos = 0;
    slot->mode = access;
    return true;
}

// CloseFile leaves path and mode standing, so both still answer after a close, until the slot is
// opened again or reset.
bool UnixFileSys::GetFileModePath(int fd, int& mode, CStringW& path, ZotTermErr& err, CStringW& errText)
{
    Slot* slot = SlotOf(fd, u"GetFileRWmode", err, errText);
    if (!slot)
        return false;
    mode = slot->mode;
    path = slot->path;
    return true;
}

bool UnixFileSys::CloseFile(int fd, ZotTermErr& err, CStringW& errText)
{
    Slot* slot = SlotOf(fd, u"CloseFile", err, errText);
    if (!slot)
        return false;
    // Closing a slot that holds nothing succeeds, so closing twice does no harm.
    if (!slot->file.IsValid())
        return true;
    // Name, path and mode are copied first because the handle is about to be emptied and the
    // message and the owner step still need them.
    const CStringW name = slot->file.GetPath();
    const bool written = slot->mode == 1 || slot->mode == 2;
    const CStringW path = slot->path;
    // The descriptor is gone whatever close answers, so the handle lets go
    // of it first: closing it again would close whatever another thread
    // has opened under the same number meanwhile.
    const int rc = ::close(slot->file.Release());
    const int e = errno;
    slot->pos = 0;
    if (rc != 0) {
        errText.Format(u"cannot close file %s: %s", name.GetString(), GetSysErr(unsigned(e), err).GetString());
        return false;
    }
    // Only files opened for writing get the owner, and only after a close that succeeded; a file
    // that was just read stays as it is.
    return !written || SetFileOwnerIfYouCan(path, err, errText);
}

bool UnixFileSys::GetFilePosn(int fd, uint64_t& position, ZotTermErr& err, CStringW& errText)
{
    Slot* slot = SlotOf(fd, u"GetFilePosn", err, errText);
    if (!slot)
        return false;
    // The slot's own count, moved by reads, writes and SetFilePosn, with no question to the
    // system.
    position = slot->pos;
    return true;
}

bool UnixFileSys::SetFilePosn(int fd, uint64_t position, ZotTermErr& err, CStringW& errText)
{
    Slot* slot = SlotOf(fd, u"SetFilePosn", err, errText);
    if (!slot)
        return false;
    // With m_bOption[1] noting the number is enough for reading, since ReadUnlocked seeks to it in
    // a newly opened file each time.
    if (!m_bOption[1] && ::lseek(slot->file.Get(), off_t(position), SEEK_SET) < 0)
        return Fail(errno, u"Cannot set file position: ", err, errText);
    slot->pos = position;
    return true;
}

bool UnixFileSys::SetFileLength(int fd, uint64_t length, ZotTermErr& err, CStringW& errText)
{
    Slot* slot = SlotOf(fd, u"SetFileLength", err, errText);
    if (!slot)
        return false;
    // A longer length fills the gap with zeros, a shorter one cuts the end off. The position does
    // not move, even when it now lies past the end.
    if (::ftruncate(slot->file.Get(), off_t(length)) != 0)
        return Fail(errno, u"Cannot set length: ", err, errText);
    return true;
}

bool UnixFileSys::ReadUnlocked(Slot& slot, unsigned char* bytes, unsigned count, unsigned& read, ZotTermErr& err,
                               CStringW& errText)
{
    CZotHandle file;
    if (!OpenForRead(slot.path, file, err, errText)) {
        errText = u"uber-unlocked " + errText;
        return false;
    }
    const CStringW name = GetServerPath(slot.path);
    if (::lseek(file.Get(), off_t(slot.pos), SEEK_SET) < 0)
        return Fail(errno, u"uber-unlocked cannot set file position: ", err, errText);
    const ssize_t n = ::read(file.Get(), bytes, count);
    if (n < 0) {
        const int e = errno;
        errText.Format(u"uber-unlocked cannot read file %s: %s", name.GetString(),
                       GetSysErr(unsigned(e), err).GetString());
        return false;
    }
    read = unsigned(n);
    return true;
}

bool UnixFileSys::ReadBuf(int fd, unsigned char* bytes, unsigned count, unsigned& read, ZotTermErr& err,
                          CStringW& errText)
{
    // Zero from the start, so a caller that looks at it after a failure sees no bytes. A success
    // may bring fewer bytes than asked for, and 0 at the end of the file.
    read = 0;
    Slot* slot = SlotOf(fd, u"ReadBuf", err, errText);
    if (!slot)
        return false;
    if (m_bOption[1]) {
        if (!ReadUnlocked(*slot, bytes, count, read, err, errText))
            return false;
    } else {
        const ssize_t n = ::read(slot->file.Get(), bytes, count);
        if (n < 0) {
            const int e = errno;
            errText.Format(u"Error reading file %s: %s", slot->file.GetPath().GetString(),
                           GetSysErr(unsigned(e), err).GetString());
            return false;
        }
        read = unsigned(n);
    }
    slot->pos += read;
    return true;
}

bool UnixFileSys::ReadBufCrc(int fd, CStringA& digest, unsigned count, unsigned& read, ZotTermErr& err,
                             CStringW& errText)
{
    if (!SlotOf(fd, u"ReadBufCrc", err, errText))
        return false;
    // At least one byte, so that data() is a real address even when count is 0.
    std::vector<unsigned char> buffer(count ? count : 1);
    if (!ReadBuf(fd, buffer.data(), count, read, err, errText))
        return false;
    // Despite the method's name this is an MD5 digest, taken over the bytes that were read: with
    // 100 bytes left and 32768 asked for, it covers those 100. The position moves on as in
    // ReadBuf.
    digest = XwMd5HashAsHexStr2(buffer.data(), read);
    return true;
}

bool UnixFileSys::WriteBuf(int fd, const unsigned char* bytes, unsigned count, ZotTermErr& err, CStringW& errText)
{
    Slot* slot = SlotOf(fd, u"WriteBuf", err, errText);
    if (!slot)
        return false;
    // A short write is not a failure by itself: the rest is written, and a
    // full disk then reports itself (ENOSPC, kind 10) instead of passing as
    // a general error.
    unsigned done = 0;
    while (done < count) {
        const ssize_t n = ::write(slot->file.Get(), bytes + done, count - done);
        // A write broken off by a signal before any byte was taken is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            errText.Format(u"Cannot write local file '%s': %s", slot->file.GetPath().GetString(),
                           GetSysErr(unsigned(e), err).GetString());
            return false;
        }
        // Zero bytes without an error would keep the loop running for ever, so it counts as a
        // failure.
        if (n == 0) {
            err = ZotErrGeneral;
            errText.Format(u"written less than requested for file %s: %d != %d", slot->file.GetPath().GetString(),
                           int(count), int(done));
            return false;
        }
        // For 10000 bytes of which the first call takes 6000, the next one starts at byte 6000
        // with 4000 left to write.
        done += unsigned(n);
    }
    // Moved on in one step, and only when the last byte is out; after a failure it still shows
    // where the block began.
    slot->pos += count;
    return true;
}

// ---- times and attributes -------------------------------------------------------

bool UnixFileSys::SetModTime(const CStringW& path, uint32_t modTime, const char16_t* what, ZotTermErr& err,
                             CStringW& errText)
{
    // 0 stands for an unknown time. Nothing is set and the call succeeds without checking that the
    // item exists.
    if (modTime == 0)
        return true;
    Reached path8;
    if (!ReachOr(path, false, u"cannot reach %s: %s", path8, err, errText))
        return false;
    // The reverse of the adjustment made in FillInfo, so a time read from a FAT volume and written
    // back comes out the same.
    if (m_bFatVolume)
        modTime = UnixTimeForWriteFatAdj(modTime);
    // The one value is given for both times the call takes. The what text serves only the message.
    if (const int e = platform::SetTimesNoFollowAt(path8.DirFd(), path8.name8.GetString(), modTime, modTime)) {
        errText.Format(u"cannot set %s mod time: %s: %s", what, GetServerPath(path).GetString(),
                       GetSysErr(unsigned(e), err).GetString());
        return false;
    }
    return true;
}

// The creation time is accepted for the interface and ignored.
bool UnixFileSys::SetFileModTime(const CStringW& path, uint32_t modTime, uint32_t, ZotTermErr& err,
                                 CStringW& errText)
{
    return SetModTime(path, modTime, u"file", err, errText);
}

bool UnixFileSys::SetFolderModTime(const CStringW& path, uint32_t modTime, uint32_t, ZotTermErr& err,
                                   CStringW& errText)
{
    return SetModTime(path, modTime, u"folder", err, errText);
}

bool UnixFileSys::SetAttributes(const CStringW& path, uint32_t attrs, ZotTermErr& err, CStringW& errText)
{
    Reached path8;
    if (!ReachOr(path, false, u"cannot reach %s: %s", path8, err, errText))
        return false;
    int e = 0;
    // The mode is changed before the flags, as a locked item might refuse the change.
    const platform::ModeChange changed =
        platform::ChangeModeNoFollowAt(path8.DirFd(), path8.name8.GetString(), XwAttrZotToUnix(attrs), e);
    if (changed == platform::ModeChange::Failed)
        return Fail(e, u"cannot chmod: ", err, errText);
    uint32_t flags = 0;
    if (attrs & ZOT_FILE_ATTR_HIDDEN)
        flags |= platform::ItemFlagHidden;
    if (attrs & ZOT_FILE_ATTR_READONLY)
        flags |= platform::ItemFlagLocked;
    // Leaving every flag off only needs the item to be reachable, which the
    // mode change just showed.
    if (flags == 0 && changed == platform::ModeChange::Changed)
        return true;
    // Reached with flags to set, and also with none when the mode step reported something other
    // than Changed. In that case this call is what shows whether the item can be reached at all.
    if ((e = platform::SetItemFlags(path8.GetString(), flags)) != 0)
        return Fail(e, u"cannot lchflags: ", err, errText);
    return true;
}

// ---- owners ---------------------------------------------------------------------

bool UnixFileSys::GetFileOwner(const CStringW& path, CStringW& owner, ZotTermErr& err, CStringW& errText)
{
    owner.Empty();
    Reached path8;
    if (!ReachOr(path, false, u"cannot reach %s: %s", path8, err, errText))
        return false;
    struct stat st;
    if (::lstat(path8.GetString(), &st) != 0)
        return Fail(errno, u"GetFileOwner cannot lstat: ", err, errText);

    std::vector<char> buffer(LookupBufferSize(_SC_GETPW_R_SIZE_MAX));
    struct passwd pw;
    struct passwd* user = nullptr;
    if (const int e = getpwuid_r(st.st_uid, &pw, buffer.data(), buffer.size(), &user))
        return Fail(e, u"invalid user: ", err, errText);
    // The lookup can succeed and still find nothing, leaving the pointer null: the number has no
    // entry in the user database. The call then fails instead of returning a bare number.
    if (!user)
        return FailGeneral(u"invalid user: " + owner, err, errText);
    owner = XwPathUtf8ToUnicode(user->pw_name);

    std::vector<char> gbuffer(LookupBufferSize(_SC_GETGR_R_SIZE_MAX));
    struct group gr;
    struct group* grp = nullptr;
    if (const int e = getgrgid_r(st.st_gid, &gr, gbuffer.data(), gbuffer.size(), &grp))
        return Fail(e, u"invalid group: ", err, errText);
    if (!grp)
        return FailGeneral(u"invalid group: " + owner, err, errText);
    owner += u":";
    owner += XwPathUtf8ToUnicode(grp->gr_name);
    return true;
}

// "root:adm" sets both; "root" and "root:" take the user's primary group; ":adm" is refused, as a
// user is required. Names are resolved before anything is changed, so an unknown one leaves the
// owner as it was.
bool UnixFileSys::SetFileOwner(const CStringW& path, const CStringW& owner, ZotTermErr& err, CStringW& errText)
{
    Reached path8;
    if (!ReachOr(path, false, u"cannot reach %s: %s", path8, err, errText))
        return false;
    const CStringA owner8 = XwPathUnicodeToUtf8(owner);
    const int colon = owner8.Find(':');
    const CStringA userName = colon < 0 ? owner8 : owner8.Left(colon);
    const CStringA groupName = colon < 0 ? CStringA() : owner8.Mid(colon + 1);
    if (userName.IsEmpty())
        return FailGeneral(u"empty sOwnerUserID", err, errText);

    std::vector<char> buffer(LookupBufferSize(_SC_GETPW_R_SIZE_MAX));
    struct passwd pw;
    struct passwd* user = nullptr;
    if (const int e = getpwnam_r(userName.GetString(), &pw, buffer.data(), buffer.size(), &user))
        return Fail(e, u"invalid user: ", err, errText);
    if (!user)
        return FailGeneral(u"invalid user: " + owner, err, errText);
    gid_t gid = user->pw_gid;
    if (!groupName.IsEmpty()) {
        std::vector<char> gbuffer(LookupBufferSize(_SC_GETGR_R_SIZE_MAX));
        struct group gr;
        struct group* grp = nullptr;
        if (const int e = getgrnam_r(groupName.GetString(), &gr, gbuffer.data(), gbuffer.size(), &grp))
            return Fail(e, u"invalid group: ", err, errText);
        if (!grp)
            return FailGeneral(u"invalid group: " + owner, err, errText);
        gid = grp->gr_gid;
    }
    // lchown changes a link itself rather than what it points to.
    if (::lchown(path8.GetString(), user->pw_uid, gid) != 0)
        return Fail(errno, u"SetFileOwner cannot lchown: ", err, errText);
    return true;
}

// Called after an item was made or written. Without an engine user there is nothing to do. On a
// local volume a refusal is an error; on a network share it is logged once and the wish is
// dropped.
bool UnixFileSys::SetFileOwnerIfYouCan(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    if (m_sEngineUser.IsEmpty())
        return true;
    if (SetFileOwner(path, m_sEngineUser, err, errText))
        return true;
    errText = u"UnixFileSys::SetFileOwnerIfYouCan: " + errText;
    if (!m_bNetShare)
        return false;
    CStringW line;
    line.Format(u"Give up on SetFileOwner: SMB error=%s", errText.GetString());
    FsLog(LOG_WARNING, line);
    // Emptying the name turns the first test into an early return, so later items on this share
    // neither try nor log again.
    m_sEngineUser.Empty();
    // The failed try has left its error behind; it is cleared because the call reports success.
    err = ZotErrNone;
    errText.Empty();
    return true;
}

// ---- access-control lists and extended attributes --------------------------------

bool UnixFileSys::GetSecurityDescr(const CStringW& path, CStringW& text, ZotTermErr& err, CStringW& errText)
{
    text.Empty();
    Reached path8;
    if (!ReachOr(path, false, u"cannot reach %s: %s", path8, err, errText))
        return false;
    std::string acl;
    if (const int e = platform::GetAclText(path8.GetString(), acl))
        return Fail(e, u"cannot acl_get_link_np: ", err, errText);
    // Having no list is reported as ENOENT rather than as an empty text, so a caller can tell it
    // from a list it could store elsewhere.
    if (acl.empty())
        return Fail(ENOENT, u"cannot acl_get_link_np: ", err, errText); // no extended ACL
    text = XwPathUtf8ToUnicode(acl.c_str());
    return true;
}

bool UnixFileSys::SetSecurityDescr(const CStringW& path, const CStringW& text, ZotTermErr& err, CStringW& errText)
{
    Reached path8;
    if (!ReachOr(path, false, u"cannot reach %s: %s", path8, err, errText))
        return false;
    const CStringA text8 = XwPathUnicodeToUtf8(text);
    // EINVAL means the text was not understood, other numbers that it could not be applied; the
    // two get different messages.
    if (const int e = platform::SetAclText(path8.GetString(), std::string(text8.GetString())))
        return Fail(e, e == EINVAL ? u"SetSecurityDescr cannot acl_from_text: " : u"cannot acl_set_link_np: ", err,
                    errText);
    return true;
}

bool UnixFileSys::GetExtendedAttrs(const CStringW& path, XwExtAttrMap& attrs, ZotTermErr& err, CStringW& errText)
{
    attrs.clear();
    Reached path8;
    if (!ReachOr(path, false, u"cannot reach %s: %s", path8, err, errText))
        return false;
    // A quick test by descriptor and name that spares the full read for the common item without
    // attributes; the map is already empty, which is the right answer.
    if (platform::HasNoExtAttrsAt(path8.DirFd(), path8.name8.GetString()))
        return true;
    platform::ExtAttrList list;
    if (const int e = platform::GetExtAttrs(path8.GetString(), list)) {
        errText.Format(u"cannot list attribute: cannot get of attributes list %s: %s",
                       GetServerPath(path).GetString(), GetSysErr(unsigned(e), err).GetString());
        return false;
    }
    for (const auto& [name, value] : list)
        attrs[CStringA(name.c_str())] = CZotBlob(value.begin(), value.end());
    return true;
}

bool UnixFileSys::SetExtendedAttrs(const CStringW& path, const XwExtAttrMap& attrs, ZotTermErr& err,
                                   CStringW& errText)
{
    Reached path8;
    if (!ReachOr(path, false, u"cannot reach %s: %s", path8, err, errText))
        return false;
    platform::ExtAttrList list;
    for (const auto& [name, value] : attrs) {
        const std::string n(name.GetString(), size_t(name.GetLength()));
        // Only names in the "user." space with something behind the prefix are passed on:
        // "user.note" is, "user." and "security.selinux" are dropped without an error.
        if (n.rfind("user.", 0) == 0 && n.size() > 5)
            list.emplace_back(n, std::string(value.begin(), value.end()));
    }
    // Nothing to set on an item that holds nothing to remove.
    if (list.empty() && platform::HasNoExtAttrsAt(path8.DirFd(), path8.name8.GetString()))
        return true;
    if (const int e = platform::SetExtAttrs(path8.GetString(), list)) {
        errText.Format(u"cannot set attribute: cannot setxattr %s: %s", GetServerPath(path).GetString(),
                       GetSysErr(unsigned(e), err).GetString());
        return false;
    }
    return true;
}

// Works by path and without a slot. A missing file is made first, so this can create a file of the
// given length, filled with zeros. Each way out closes the descriptor itself, as no handle object
// owns it.
bool UnixFileSys::SetFileLengthByName(const CStringW& path, uint64_t length, ZotTermErr& err, CStringW& errText)
{
    Reached path8;
    if (!ReachOr(path, false, u"cannot set file length, can not open file %s: %s", path8, err, errText))
        return false;
    const CStringW name = GetServerPath(path);
    const int d = ::openat(path8.DirFd(), path8.name8.GetString(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                           XwAttrZotToUnix(m_conn.m_nNewFilePerms));
    if (d < 0) {
        const int e = errno;
        errText.Format(u"cannot set file length, can not open file %s: %s", name.GetString(),
                       GetSysErr(unsigned(e), err).GetString());
        return false;
    }
    struct stat st;
    // The open may have reached a pipe or device, where setting a length makes no sense.
    if (::fstat(d, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(d);
        return FailGeneral(u"cannot set file length of " + name + u": not a regular file", err, errText);
    }
    if (::ftruncate(d, off_t(length)) != 0) {
        // Saved before close, which could overwrite errno.
        const int e = errno;
        ::close(d);
        return Fail(e, u"Cannot set length: ", err, errText);
    }
    // Some file systems report a failed write only at this point, so the answer is checked and
    // passed on.
    if (::close(d) != 0) {
        const int e = errno;
        errText.Format(u"cannot set file length, cannot close file %s: %s", name.GetString(),
                       GetSysErr(unsigned(e), err).GetString());
        return false;
    }
    return true;
}

bool UnixFileSys::GetFileIdentifier(const CStringW&, uint64_t& id, ZotTermErr&, CStringW&)
{
    // Every item answers 0, so the number cannot be used to tell items apart.
    id = 0;
    return true;
}

bool UnixFileSys::GetChangeStamp(const CStringW& path, XwChangeStamp& stamp, ZotTermErr& err, CStringW& errText)
{
    Reached at;
    if (!ReachOr(path, false, u"cannot stat file %s: %s", at, err, errText))
        return false;
    // The status-change time moves with every write, even one that keeps
    // the size and puts the modification time back.
    struct stat st;
    // Follows a link in the last place, so the stamp is that of the file whose contents would be
    // read.
    if (::fstatat(at.DirFd(), at.name8.GetString(), &st, 0) != 0)
        return Fail(errno, u"cannot stat file " + GetServerPath(path) + u": ", err, errText);
    stamp = XwChangeStamp();
    stamp.m_nSize = int64_t(st.st_size);
    // Seconds and nanoseconds in one number: 5 s and 20 ns give 5000000020. Two changes within the
    // same second thus remain distinct.
    stamp.m_nModTimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.m_nChangeTimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    stamp.m_nDevice = uint64_t(st.st_dev);
    stamp.m_nItem = uint64_t(st.st_ino);
    return true;
}

// ---- monitoring -----------------------------------------------------------------

bool UnixFileSys::StartMonitoring(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    CStringW root = path;
    XwRemoveTailSlash(root);
    CStringA root8;
    if (!LocalPath(root, root8, err, errText))
        return false;
    const CStringW resolved = GetServerPath(root);
    if (!XwIsAbsPath(resolved))
        return FailGeneral(u"not absolute path: " + path, err, errText);
    // Kept in item form, not resolved, because GetChangedItems puts it in front of what the
    // monitor reports.
    m_sMonitorRoot = root;
    if (!m_monitor.StartMonitoring(resolved, m_pProgress, false, errText)) {
        err = ZotErrGeneral;
        return false;
    }
    return true;
}

bool UnixFileSys::StopMonitoring(ZotTermErr& err, CStringW& errText)
{
    if (!m_monitor.StopMonitoring(errText)) {
        err = ZotErrGeneral;
        return false;
    }
    return true;
}

bool UnixFileSys::GetChangedItems(ZOT::CZotList<CFsItemChange>& list, ZotTermErr&, CStringW&)
{
    ZOT::CZotList<CFsItemChange> taken;
    bool lost = false;
    m_monitor.GetChanged(taken, lost);
    for (POSITION pos = taken.GetHeadPosition(); pos;) {
        CFsItemChange change = taken.GetNext(pos);
        // The monitor counts from its own root, callers from the side's root: with "/docs"
        // monitored, "/a.txt" becomes "/docs/a.txt". Changes are appended, so what the caller's
        // list already holds stays.
        change.m_sRelPath = m_sMonitorRoot + change.m_sRelPath;
        list.AddTail(change);
    }
    return true;
}
