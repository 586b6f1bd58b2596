#pragma once
// The data model's locks and their numbered levels.
//
// Three lock objects guard the data model of every program: the process-wide
// recursive lock of the settings store (level 1, g_csLocalDataAccess), the
// lock of the block shared by all programs (level 2, g_SharedDataMutex, held
// across processes) and a further in-process lock (level 3). Code takes them
// only through scoped lock objects (CQvSingleLock, CQvDoubleLock), which
// record per thread which lock holds which level and check that a thread
// takes levels in rising order. A breach is traced ("LLL!", "LLS!") and
// reported to the assertion routine, and the lock is taken all the same.
//
// Also here: a busy counter (CBusy), the millisecond clock (GetTickCount) and
// a self-deleting temporary file (ZotTempFileWithCleaner).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "lock/CrossProcessLock.h"
#include "zot-lock.h"
#include "zot-error.h"
#include "zot-string.h"

enum LockLevel : int32_t
{
    QV_LOCK_LEVEL__NULL = 0, // not tracked, no ordering check
    QV_LOCK_LEVEL_LOCAL_DATA = 1,
    QV_LOCK_LEVEL_SHARED_DATA = 2,
    QV_LOCK_LEVEL_HOOK_TABLE = 3,
    QV_LOCK_LEVEL_4 = 4,
};

/** The number of tracked levels (1 to 4). */
constexpr int QV_LOCK_LEVEL_COUNT = 4;

/** The only time-out of the lock objects: wait as long as it takes. */
constexpr uint32_t INFINITE = ZOT_INFINITE;

/** A lock object with its level. */
class CQvSyncObjectBase
{
public:
    explicit CQvSyncObjectBase(LockLevel level) : m_eLockLevel(level) {}
    virtual ~CQvSyncObjectBase() = default;
    CQvSyncObjectBase(const CQvSyncObjectBase&) = delete;
    CQvSyncObjectBase& operator=(const CQvSyncObjectBase&) = delete;

    /**
     * Waits until the calling thread holds the lock. Only the infinite
     * time-out exists: another is reported ("dwTimeout==INFINITE") and
     * treated as infinite. abandoned is always set false.
     * @return false when the lock cannot be taken at all
     */
    virtual bool Lock(uint32_t dwTimeout, bool& abandoned) = 0;
    virtual bool Unlock() = 0;
    virtual bool IsValid() = 0;
    /** Lock with time-out 0 (which waits, see Lock). */
    virtual bool TryLock();

    LockLevel GetLockLevel() const { return m_eLockLevel; }

protected:
    LockLevel m_eLockLevel;
};

/** A recursive in-process lock: the owner may take it again; each take
 *  counts and the last release frees it. */
class CQVCriticalSection : public CQvSyncObjectBase
{
public:
    explicit CQVCriticalSection(LockLevel level = QV_LOCK_LEVEL__NULL);
    ~CQVCriticalSection() override;

    bool Lock(uint32_t dwTimeout, bool& abandoned) override;
    /** Releases one take; false when the calling thread does not hold it. */
    bool Unlock() override;
    bool IsValid() override { return true; }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::thread::id m_owner;
    int64_t m_nCount = 0;
};

/**
 * Level 2: the lock shared by all programs of the user (a lock file in the
 * user's runtime folder, platform/lock), re-entrant for the holding thread.
 * Any other level: an in-process lock whose holder passes again without
 * counting. The interprocess kind opens its file on the first take; when it
 * cannot, the take fails (traced as "!LCK") and nothing is held: the lock is
 * never silently skipped.
 */
class CQVMutex : public CQvSyncObjectBase
{
public:
    /** initiallyOwned and securityAttributes are not used. name: for level
     *  2 the lock's name, the same in every program. */
    CQVMutex(bool initiallyOwned, const CStringW& name, const void* securityAttributes, LockLevel level);
    ~CQVMutex() override;

    bool Lock(uint32_t dwTimeout, bool& abandoned) override;
    bool Unlock() override;
    /** In-process kind: always. Interprocess kind: whether the lock file
     *  is (or can now be) opened. */
    bool IsValid() override;

    bool IsInterprocess() const { return m_pInterprocess != nullptr; }
    /** The system error number of the last failed take; 0 otherwise. */
    int LastError() const { return m_nLastError; }

private:
    bool m_bValid = false;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::thread::id m_owner;
    std::unique_ptr<platform::CrossProcessLock> m_pInterprocess;
    std::atomic<bool> m_bIsLocked{false};
    int m_nLastError = 0;
};

/** The highest level (4 down to 1) the calling thread holds; 0 for none. */
LockLevel QvGetLockLevel();

/** The calling thread's takes recorded at level (1 to 4); 0 when free. For
 *  diagnostics and tests. */
int32_t QvGetLockLevelCount(LockLevel level);
/** The lock object recorded at level in the calling thread, or null. */
CQvSyncObjectBase* QvGetLockLevelObject(LockLevel level);
/** The debug name recorded at level in the calling thread. */
CStringW QvGetLockLevelName(LockLevel level);

/** The longest debug name kept, in bytes; a longer one is cut. */
constexpr int QV_LOCK_DEBUG_NAME_MAX = 1023;

/** A scoped take of one lock object, recorded in the thread's level records.
 *  Built unheld; released by its destructor when held. */
class CQvSingleLock
{
public:
    CQvSingleLock(CQvSyncObjectBase* object, const char* debugName);
    ~CQvSingleLock();
    CQvSingleLock(const CQvSingleLock&) = delete;
    CQvSingleLock& operator=(const CQvSingleLock&) = delete;

    /** Takes the lock (checking the level order) unless held already.
     *  @return false only when the lock object cannot be taken; then
     *          nothing is held or recorded */
    bool Lock();
    /** Releases when held; the lock object's answer, true when not held. */
    bool Unlock();
    bool IsLocked() const { return m_bLocked; }
    const char* DebugName() const { return m_szName; }

private:
    LockLevel m_eLockLevel;
    char m_szName[QV_LOCK_DEBUG_NAME_MAX + 1];
    CQvSyncObjectBase* m_pObject;
    bool m_bLocked = false;
};

/** The process-wide lock and the shared-data lock taken together (in that
 *  order) for its lifetime; released in reverse order. */
class CQvDoubleLock
{
public:
    CQvDoubleLock(const char* debugName, CQvSyncObjectBase& localLock, CQvSyncObjectBase& sharedLock);
    ~CQvDoubleLock();
    CQvDoubleLock(const CQvDoubleLock&) = delete;
    CQvDoubleLock& operator=(const CQvDoubleLock&) = delete;

    /** Whether both locks were taken. */
    bool IsLocked() const { return m_localLock.IsLocked() && m_sharedLock.IsLocked(); }

private:
    char m_szName[QV_LOCK_DEBUG_NAME_MAX + 1];
    CQvSyncObjectBase* m_pLocal;
    CQvSingleLock m_localLock;
    CQvSyncObjectBase* m_pShared;
    CQvSingleLock m_sharedLock;
};

/** The fixed identifier that names the shared-data lock and the hook lock in
 *  every program. */
constexpr const char16_t* QV_LOCK_ID = u"{6E2B9C41-7D35-4A8F-B0C6-35A1F9E2D874}";

/** Level 1: the process-wide lock of the settings store and its caches. */
extern CQVCriticalSection g_csLocalDataAccess;
/** Level 2: the lock of the shared block, across processes
 *  (QV_LOCK_ID + " Interprocess"). */
extern CQVMutex g_SharedDataMutex;
/** Level 3: in-process (QV_LOCK_ID + " Hook"); nothing takes it. */
extern CQVMutex g_HookTableMutex;

// ---- change scope -------------------------------------------------------------

/** A sync request of a change scope; a lower value is the stronger one. */
enum EnSyncLevel : int32_t
{
    QV_SYNC_LEVEL_0 = 0,
    QV_SYNC_LEVEL_1 = 1,
    QV_SYNC_LEVEL_2 = 2,
};

/**
 * The state of the change scopes that nest around changes of stored data;
 * the settings object holds one. SyncLock and SyncUnlock take
 * g_csLocalDataAccess themselves.
 */
struct CQvSyncState
{
    int32_t m_nLockCount = 0;
    bool m_bSyncNeeded = false;
    EnSyncLevel m_eSyncLevel = QV_SYNC_LEVEL_0;
    bool m_bFlag1 = false;
    bool m_bFlag2 = false;
    bool m_bFlag3 = false;

    /** Opens a scope; nested scopes keep the lowest requested level. */
    void SyncLock(EnSyncLevel level);
    /** Ends a scope; the outermost end turns a marked change into level 0. */
    void SyncUnlock();
    /** Marks that stored data changed (under g_csLocalDataAccess). */
    void MarkSyncNeeded();
};

/** A change scope over a sync state, for its lifetime. */
class CQvAutoSyncRemoteStorage
{
public:
    CQvAutoSyncRemoteStorage(CQvSyncState& state, EnSyncLevel level) : m_state(state) { m_state.SyncLock(level); }
    ~CQvAutoSyncRemoteStorage() { m_state.SyncUnlock(); }
    CQvAutoSyncRemoteStorage(const CQvAutoSyncRemoteStorage&) = delete;
    CQvAutoSyncRemoteStorage& operator=(const CQvAutoSyncRemoteStorage&) = delete;

private:
    CQvSyncState& m_state;
};

// ---- small utilities ------------------------------------------------------------

/** Raises a 32-bit counter by one atomically for its lifetime. */
class CBusy
{
public:
    explicit CBusy(int32_t& counter);
    ~CBusy();
    CBusy(const CBusy&) = delete;
    CBusy& operator=(const CBusy&) = delete;

private:
    int32_t& m_counter;
};

/** Milliseconds from the time of day (seconds * 1000 + microseconds / 1000)
 *  in 32-bit arithmetic: wraps about every 49.7 days, so intervals are taken
 *  by unsigned subtraction. */
uint32_t GetTickCount();

/** A new temporary file (0600, created exclusively, in the user's temporary
 *  folder), closed and deleted by Cleanup or the destructor. */
class ZotTempFileWithCleaner
{
public:
    /** Creation failure is reported to the assertion routine; Path() is
     *  then empty. */
    explicit ZotTempFileWithCleaner(const char16_t* prefix);
    ~ZotTempFileWithCleaner() { Cleanup(); }
    ZotTempFileWithCleaner(const ZotTempFileWithCleaner&) = delete;
    ZotTempFileWithCleaner& operator=(const ZotTempFileWithCleaner&) = delete;

    /** Closes the handle, deletes the file (errors ignored), forgets the path. */
    void Cleanup();
    const CStringW& Path() const { return m_sPath; }
    CZotHandle& Handle() { return m_handle; }

private:
    CStringW m_sPath;
    CZotHandle m_handle;
};
