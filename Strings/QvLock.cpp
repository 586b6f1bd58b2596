#include "QvLock.h"

#include <cstring>
#include <sys/time.h>
#include <unistd.h>

#include "MacSharedMemory.h"
#include "zot-fileops.h"
#include "zot-trace.h"
#include "zot-utf.h"

CQVCriticalSection g_csLocalDataAccess(QV_LOCK_LEVEL_LOCAL_DATA);
CQVMutex g_SharedDataMutex(false, CStringW(QV_LOCK_ID) + u" Interprocess", nullptr, QV_LOCK_LEVEL_SHARED_DATA);
CQVMutex g_HookTableMutex(false, CStringW(QV_LOCK_ID) + u" Hook", nullptr, QV_LOCK_LEVEL_HOOK_TABLE);

// ---- CQvSyncObjectBase -----------------------------------------------------------

bool CQvSyncObjectBase::TryLock()
{
    bool abandoned = false;
    if (Lock(0, abandoned))
        return true;
    return abandoned;
}

// ---- CQVCriticalSection ------------------------------------------------------------

CQVCriticalSection::CQVCriticalSection(LockLevel level) : CQvSyncObjectBase(level) {}

CQVCriticalSection::~CQVCriticalSection() = default;

bool CQVCriticalSection::Lock(uint32_t dwTimeout, bool& abandoned)
{
    ZOTASSERT(dwTimeout==INFINITE);
    abandoned = false;
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(m_mutex);
    m_cond.wait(guard, [&] { return m_nCount == 0 || m_owner == self; });
    m_owner = self;
    ++m_nCount;
    return true;
}

bool CQVCriticalSection::Unlock()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    // A release by a thread that does not hold it would free another
    // thread's lock under it.
    if (m_nCount == 0 || m_owner != std::this_thread::get_id()) {
        ZOTASSERT(m_nCount > 0 && m_owner == std::this_thread::get_id());
        return false;
    }
    if (--m_nCount == 0) {
        m_owner = std::thread::id();
        m_cond.notify_one();
    }
    return true;
}

// ---- CQVMutex ------------------------------------------------------------------------

CQVMutex::CQVMutex(bool, const CStringW& name, const void*, LockLevel level) : CQvSyncObjectBase(level)
{
    ZOTASSERT(level >= QV_LOCK_LEVEL__NULL);
    if (level == QV_LOCK_LEVEL_SHARED_DATA) {
        const CStringA utf8 = QvUnicodeToUtf8(name);
        m_pInterprocess = std::make_unique<platform::CrossProcessLock>(std::string(utf8.GetString(), utf8.GetLength()));
    }
    m_bValid = true;
}

CQVMutex::~CQVMutex()
{
    ZOTASSERT(!m_bIsLocked);
}

bool CQVMutex::Lock(uint32_t dwTimeout, bool& abandoned)
{
    ZOTASSERT(dwTimeout==INFINITE);
    abandoned = false;
    if (m_pInterprocess) {
        int errorNumber = 0;
        if (!m_pInterprocess->Lock(errorNumber)) {
            m_nLastError = errorNumber;
            return false;
        }
        m_nLastError = 0;
        m_bIsLocked = true;
        return true;
    }
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(m_mutex);
    m_cond.wait(guard, [&] { return !m_bIsLocked || m_owner == self; });
    m_owner = self;
    m_bIsLocked = true;
    return true;
}

bool CQVMutex::Unlock()
{
    if (m_pInterprocess) {
        int errorNumber = 0;
        // Cleared before the last release: once released another thread
        // may take it and set the flag again.
        if (m_pInterprocess->Count() == 1)
            m_bIsLocked = false;
        return m_pInterprocess->Unlock(errorNumber);
    }
    std::unique_lock<std::mutex> guard(m_mutex);
    m_bIsLocked = false;
    m_owner = std::thread::id();
    m_cond.notify_one();
    return true;
}

bool CQVMutex::IsValid()
{
    if (!m_pInterprocess)
        return m_bValid;
    int errorNumber = 0;
    m_bValid = m_pInterprocess->Open(errorNumber);
    if (!m_bValid)
        m_nLastError = errorNumber;
    return m_bValid;
}

// ---- per-thread level records -------------------------------------------------------

namespace {

struct CLockedObject
{
    CQvSyncObjectBase* m_pObject = nullptr;
    // Kept as the single lock has it: converted only when someone asks, as
    // every load of an item takes locks.
    char m_szName[QV_LOCK_DEBUG_NAME_MAX + 1] = {};
    int32_t m_count = 0;
};

struct CLockedObjects
{
    CLockedObject m_records[QV_LOCK_LEVEL_COUNT];
    CLockedObject& operator[](int i) { return m_records[i]; }
};

// The records of the calling thread: in use from its first tracked take
// until it releases its last tracked level, when they are emptied. They
// stay in the thread's storage in between, so that taking a lock allocates
// nothing.
thread_local CLockedObjects t_records;
thread_local bool t_bHasRecords = false;

void CopyDebugName(char* target, const char* name)
{
    if (!name)
        name = "";
    const size_t len = std::min<size_t>(std::strlen(name), QV_LOCK_DEBUG_NAME_MAX);
    std::memcpy(target, name, len);
    target[len] = '\0';
}

CStringW WideName(const char* name)
{
    return QvUtf8ToUnicode(name);
}

void EmptyRecord(CLockedObject& record)
{
    record.m_pObject = nullptr;
    record.m_szName[0] = '\0';
    record.m_count = 0;
}

} // namespace

LockLevel QvGetLockLevel()
{
    if (!t_bHasRecords)
        return QV_LOCK_LEVEL__NULL;
    for (int level = QV_LOCK_LEVEL_COUNT; level >= 1; --level)
        if (t_records[level - 1].m_pObject)
            return static_cast<LockLevel>(level);
    return QV_LOCK_LEVEL__NULL;
}

int32_t QvGetLockLevelCount(LockLevel level)
{
    if (!t_bHasRecords || level < 1 || level > QV_LOCK_LEVEL_COUNT)
        return 0;
    return t_records[level - 1].m_count;
}

CQvSyncObjectBase* QvGetLockLevelObject(LockLevel level)
{
    if (!t_bHasRecords || level < 1 || level > QV_LOCK_LEVEL_COUNT)
        return nullptr;
    return t_records[level - 1].m_pObject;
}

CStringW QvGetLockLevelName(LockLevel level)
{
    if (!t_bHasRecords || level < 1 || level > QV_LOCK_LEVEL_COUNT)
        return CStringW();
    return WideName(t_records[level - 1].m_szName);
}

// ---- CQvSingleLock ----------------------------------------------------------------------

CQvSingleLock::CQvSingleLock(CQvSyncObjectBase* object, const char* debugName)
    : m_eLockLevel(object ? object->GetLockLevel() : QV_LOCK_LEVEL__NULL), m_pObject(object)
{
    CopyDebugName(m_szName, debugName);
}

CQvSingleLock::~CQvSingleLock()
{
    if (m_bLocked)
        Unlock();
}

bool CQvSingleLock::Lock()
{
    if (m_bLocked)
        return true;
    if (!m_pObject)
        return false;
    const LockLevel level = m_eLockLevel;
    const bool tracked = level >= 1 && level <= QV_LOCK_LEVEL_COUNT;
    if (tracked) {
        t_bHasRecords = true;
        const LockLevel held = QvGetLockLevel();
        const CLockedObject& mine = t_records[level - 1];
        if (level < held && mine.m_pObject != m_pObject) {
            const CLockedObject& top = t_records[held - 1];
            ZotTraceW(u"LLL! %s-%p: level=%d\n", WideName(top.m_szName).GetString(),
                      static_cast<void*>(top.m_pObject), static_cast<int>(level));
            ZOTASSERT(level >= held);
        } else if (level == held && mine.m_pObject != m_pObject) {
            const CLockedObject& top = t_records[held - 1];
            ZotTraceW(u"LLS! %s-%p: level=%d\n", WideName(top.m_szName).GetString(),
                      static_cast<void*>(top.m_pObject), static_cast<int>(level));
            ZOTASSERT(level != held);
        }
    }
    bool abandoned = false;
    if (!m_pObject->Lock(INFINITE, abandoned)) {
        ZotTraceW(u"!LCK%d: '%s' e=%x\n", 0, WideName(m_szName).GetString(), 0xFFFFFFFFu);
        m_pObject->IsValid();
        // Nothing was taken: the records must not claim otherwise.
        if (tracked && QvGetLockLevel() == QV_LOCK_LEVEL__NULL)
            t_bHasRecords = false;
        return false;
    }
    // The records are this thread's alone and nothing of this thread ran
    // while it waited, so they are written once the take has succeeded.
    bool firstTake = false;
    if (tracked) {
        CLockedObject& mine = t_records[level - 1];
        CopyDebugName(mine.m_szName, m_szName);
        if (mine.m_pObject == m_pObject) {
            ++mine.m_count;
        } else {
            mine.m_pObject = m_pObject;
            mine.m_count = 1;
            firstTake = true;
        }
    }
    m_bLocked = true;
    if (firstTake && level > QV_LOCK_LEVEL_LOCAL_DATA && !QvIsSharedDataAttached())
        ZotTraceW(u"LNSD: %s\n", WideName(m_szName).GetString());
    return true;
}

bool CQvSingleLock::Unlock()
{
    if (!m_bLocked)
        return true;
    const LockLevel level = m_eLockLevel;
    if (level >= 1 && level <= QV_LOCK_LEVEL_COUNT && t_bHasRecords) {
        CLockedObject& mine = t_records[level - 1];
        if (mine.m_count <= 0)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pLockedObjects[m_eLockLevel-1].m_count > 0", 0);
        if (mine.m_count == 1) {
            EmptyRecord(mine);
            if (QvGetLockLevel() == QV_LOCK_LEVEL__NULL)
                t_bHasRecords = false;
            if (level == QV_LOCK_LEVEL_SHARED_DATA && !QvIsSharedDataAttached())
                ZotTraceW(u"UNSD: %s\n", WideName(m_szName).GetString());
        } else if (mine.m_count > 1) {
            --mine.m_count;
        }
    }
    const bool ok = m_pObject->Unlock();
    m_bLocked = false;
    return ok;
}

// ---- CQvDoubleLock -------------------------------------------------------------------------

CQvDoubleLock::CQvDoubleLock(const char* debugName, CQvSyncObjectBase& localLock, CQvSyncObjectBase& sharedLock)
    : m_pLocal(&localLock),
      m_localLock(&localLock, debugName),
      m_pShared(&sharedLock),
      m_sharedLock(&sharedLock, debugName)
{
    CopyDebugName(m_szName, debugName);
    m_localLock.Lock();
    m_sharedLock.Lock();
}

CQvDoubleLock::~CQvDoubleLock()
{
    m_sharedLock.Unlock();
    m_localLock.Unlock();
}

// ---- change scope -------------------------------------------------------------------------------

void CQvSyncState::SyncLock(EnSyncLevel level)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "SyncLock");
    lock.Lock();
    if (m_nLockCount == 0) {
        m_bSyncNeeded = false;
        m_bFlag1 = m_bFlag2 = m_bFlag3 = false;
        m_eSyncLevel = level;
    } else if (level < m_eSyncLevel) {
        m_eSyncLevel = level;
    }
    ++m_nLockCount;
}

void CQvSyncState::SyncUnlock()
{
    CQvSingleLock lock(&g_csLocalDataAccess, "SyncUnlock");
    lock.Lock();
    ZOTASSERT(m_nLockCount > 0);
    if (m_nLockCount > 0 && --m_nLockCount == 0) {
        m_bFlag2 = m_bFlag3 = false;
        if (m_bSyncNeeded) {
            m_bSyncNeeded = false;
            m_eSyncLevel = QV_SYNC_LEVEL_0;
        }
    }
    m_bFlag1 = false;
}

void CQvSyncState::MarkSyncNeeded()
{
    CQvSingleLock lock(&g_csLocalDataAccess, "MarkSyncNeeded");
    lock.Lock();
    m_bSyncNeeded = true;
}

// ---- utilities ------------------------------------------------------------------------------------

CBusy::CBusy(int32_t& counter) : m_counter(counter)
{
    __atomic_add_fetch(&m_counter, 1, __ATOMIC_SEQ_CST);
}

CBusy::~CBusy()
{
    __atomic_sub_fetch(&m_counter, 1, __ATOMIC_SEQ_CST);
}

uint32_t GetTickCount()
{
    struct timeval tv {};
    ::gettimeofday(&tv, nullptr);
    return static_cast<uint32_t>(tv.tv_sec) * 1000u + static_cast<uint32_t>(tv.tv_usec / 1000);
}

ZotTempFileWithCleaner::ZotTempFileWithCleaner(const char16_t* prefix)
{
    ZotTermErr err{};
    CStringW errText;
    if (!XwGetTempFilePath(CStringW(), prefix, m_sPath, m_handle, err, errText)) {
        m_sPath.Empty();
        ZOTASSERT(!"ZotTempFileWithCleaner");
    }
}

void ZotTempFileWithCleaner::Cleanup()
{
    m_handle.Close();
    if (!m_sPath.IsEmpty()) {
        const CStringA path = QvUnicodeToUtf8(m_sPath);
        ::unlink(path.GetString());
        m_sPath.Empty();
    }
}
