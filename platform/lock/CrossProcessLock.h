#pragma once
// A lock shared by every process of the user: flock on a lock file in the
// user's runtime folder (see bus/DistributedBus.h). The kernel releases it
// when a holder dies, so a killed process never blocks the others.
//
// flock does not exclude the threads of one process (they share the open
// file), so an in-process owner record is always taken in front of it: one
// thread at a time holds the lock, and the holding thread may take it again
// without waiting (each take counts, the last release frees it).
//
// The lock file is opened on the first take and checked at every first take
// of a thread: it is opened again in a child after fork (a child must never
// share its parent's open file, which would make the two one holder) and
// when the file at the path is no longer the one held open (the runtime
// folder was cleaned and another program made a new lock file). The check
// is one lstat after the file lock is taken; the runtime folder is asked
// for again only when what names it may have changed.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

namespace platform {

/** Where a lock file lies. */
enum class LockPlace
{
    Runtime,   // the runtime folder, which follows XDG_RUNTIME_DIR
    UserFixed, // GetUserLockFolder: the same for every process of the user
};

/**
 * The folder of the user's locks that must exclude every process of the
 * user whatever its environment: /tmp/kelvanor-<uid>-locks, found from the
 * user id alone (a process started without a session has no
 * XDG_RUNTIME_DIR, and would otherwise lock another file than one started
 * in it). Created with mode 0700 when missing; then checked as the runtime
 * folder is (CheckPrivateFolder).
 * @return false with the system error number (EPERM when the check fails)
 */
bool GetUserLockFolder(std::string& path, int& errorNumber);

class CrossProcessLock
{
public:
    /** name: a plain file name (no "/", not "." or ".."); the lock file is
     *  "<folder of place>/<name>.lock", created 0600. Nothing is opened yet. */
    explicit CrossProcessLock(std::string name, LockPlace place = LockPlace::Runtime);
    ~CrossProcessLock();
    CrossProcessLock(const CrossProcessLock&) = delete;
    CrossProcessLock& operator=(const CrossProcessLock&) = delete;

    /**
     * Opens the lock file when it is not open in this process. A lock file
     * that is not the user's regular file is refused.
     * @return false with the system error number (EINVAL for a bad name,
     *         EPERM for a refused file)
     */
    bool Open(int& errorNumber);

    /**
     * Waits until the calling thread holds the lock; a re-entry by the
     * holding thread counts and returns at once. A take whose file was
     * removed from the path meanwhile is given back and the file now at the
     * path taken instead.
     * @return false with the system error number when the lock file cannot
     *         be opened or locked; nothing is held then
     */
    bool Lock(int& errorNumber);

    /**
     * Releases one take of the calling thread; the last one unlocks the file.
     * @return false (EPERM) when the calling thread does not hold the lock
     */
    bool Unlock(int& errorNumber);

    /** Whether the calling thread holds the lock. */
    bool HeldByCallingThread() const;
    /** The calling thread's takes; 0 when it does not hold the lock. */
    long Count() const;

private:
    bool OpenLocked(int& errorNumber);
    /** Whether the open file is still the one at the path it was opened at. */
    bool StillAtPath() const;
    /** Whether the path the file was opened at is still the lock's path. */
    bool PathStillCurrent() const;

    const std::string m_name;
    const LockPlace m_place;
    mutable std::mutex m_mutex;
    std::condition_variable m_free;
    std::thread::id m_owner;
    long m_count = 0;
    int m_fd = -1;
    std::string m_path; // the lock file's path as last opened
    pid_t m_fdPid = 0;
    dev_t m_dev = 0;    // the open file's identity
    ino_t m_ino = 0;
    // What named the runtime folder when the path was made.
    std::uint64_t m_folderGeneration = 0;
    std::string m_xdg;
    bool m_hasXdg = false;
    // When the open file's time was last refreshed, and which file it was.
    std::chrono::steady_clock::time_point m_touchedAt;
    dev_t m_touchedDev = 0;
    ino_t m_touchedIno = 0;
};

} // namespace platform
