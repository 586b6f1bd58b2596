#include "QvSharedData.h"

#include <cstring>

#include "QvLock.h"
#include "zot-string-util.h"
#include "zot-trace.h"

namespace {

// Text fields lie at odd offsets in the packed block: they are copied unit by
// unit through memcpy, never read through a char16_t pointer.

CStringW ReadUnits(const void* field, int capacity)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(field);
    CStringW text;
    for (int i = 0; i < capacity; ++i) {
        char16_t unit;
        std::memcpy(&unit, bytes + 2 * i, 2);
        if (unit == 0)
            break;
        text.AppendChar(unit);
    }
    return text;
}

// Writes at most maxUnits units of text (up to its first unit 0) and zeroes
// the rest of the field, unit maxUnits included: nothing of a longer text
// written before stays behind the terminator.
void WriteUnits(void* field, const CStringW& text, int maxUnits)
{
    unsigned char* bytes = static_cast<unsigned char*>(field);
    int n = 0;
    const int len = text.GetLength();
    while (n < maxUnits && n < len && text[n] != 0) {
        const char16_t unit = text[n];
        std::memcpy(bytes + 2 * n, &unit, 2);
        ++n;
    }
    std::memset(bytes + 2 * n, 0, 2 * static_cast<size_t>(maxUnits + 1 - n));
}

CStringW Scrambled(const CStringW& text, int maxUnits)
{
    CStringW copy = text.GetLength() > maxUnits ? text.Left(maxUnits) : text;
    QvSimpleGarbleW(copy);
    return copy;
}

CStringW Unscrambled(const void* field, int capacity)
{
    CStringW text = ReadUnits(field, capacity);
    QvSimpleGarbleW(text);
    return text;
}

// The shared-data lock alone; a lock that cannot be taken is reported and
// the caller leaves the block alone.
class CSharedScope
{
public:
    explicit CSharedScope(const char* name) : m_lock(&g_SharedDataMutex, name)
    {
        m_bOk = m_lock.Lock();
        ZOTASSERT(m_bOk);
    }
    bool Ok() const { return m_bOk; }

private:
    CQvSingleLock m_lock;
    bool m_bOk;
};

// The settings object's double lock, with the same rule.
class CDoubleScope
{
public:
    explicit CDoubleScope(const char* name) : m_lock(name, g_csLocalDataAccess, g_SharedDataMutex)
    {
        ZOTASSERT(m_lock.IsLocked());
    }
    bool Ok() const { return m_lock.IsLocked(); }

private:
    CQvDoubleLock m_lock;
};

unsigned char* Bytes(void* p)
{
    return static_cast<unsigned char*>(p);
}
const unsigned char* Bytes(const void* p)
{
    return static_cast<const unsigned char*>(p);
}

constexpr size_t kGenEntryBytes = 1024;

} // namespace

// ---- CSharedDataMain ----------------------------------------------------------------------

void CSharedDataMain::SetMasterPassword(const CStringW& password)
{
    CSharedScope scope("SetMasterPassword");
    if (scope.Ok())
        WriteUnits(Bytes(this) + offsetof(CSharedDataMain, m_szMasterPassword),
                   Scrambled(password, QV_SHARED_PASSWORD_MAX), QV_SHARED_PASSWORD_MAX);
}

CStringW CSharedDataMain::GetMasterPassword() const
{
    CSharedScope scope("GetMasterPassword");
    if (!scope.Ok())
        return CStringW();
    return Unscrambled(Bytes(this) + offsetof(CSharedDataMain, m_szMasterPassword), QV_SHARED_PASSWORD_MAX + 1);
}

void CSharedDataMain::SetCurrentPassword(const CStringW& password)
{
    CSharedScope scope("SetCurrentPassword");
    if (scope.Ok())
        WriteUnits(Bytes(this) + offsetof(CSharedDataMain, m_szCurrentPassword),
                   Scrambled(password, QV_SHARED_PASSWORD_MAX), QV_SHARED_PASSWORD_MAX);
}

CStringW CSharedDataMain::GetCurrentPassword() const
{
    CSharedScope scope("GetCurrentPassword");
    if (!scope.Ok())
        return CStringW();
    return Unscrambled(Bytes(this) + offsetof(CSharedDataMain, m_szCurrentPassword), QV_SHARED_PASSWORD_MAX + 1);
}

void CSharedDataMain::ArePasswordsEmpty(signed char& masterEmpty, signed char& currentEmpty) const
{
    CSharedScope scope("ArePasswordsEmpty");
    masterEmpty = currentEmpty = 1;
    if (!scope.Ok())
        return;
    char16_t first;
    std::memcpy(&first, Bytes(this) + offsetof(CSharedDataMain, m_szMasterPassword), 2);
    masterEmpty = first == 0 ? 1 : 0;
    std::memcpy(&first, Bytes(this) + offsetof(CSharedDataMain, m_szCurrentPassword), 2);
    currentEmpty = first == 0 ? 1 : 0;
}

void CSharedDataMain::AddGenPassword(const CStringW& password)
{
    CSharedScope scope("AddGenPassword");
    if (!scope.Ok())
        return;
    unsigned char* history = Bytes(this) + offsetof(CSharedDataMain, m_aszGenPasswords);
    std::memmove(history + kGenEntryBytes, history, kGenEntryBytes * (MAX_GEN_PASSWORD_NUM - 1));
    WriteUnits(history, Scrambled(password, QV_SHARED_GEN_PASSWORD_MAX), QV_SHARED_GEN_PASSWORD_MAX);
}

CStringW CSharedDataMain::GetGenPassword(int nIx) const
{
    ZOTASSERT(nIx >= 0);
    ZOTASSERT(nIx < MAX_GEN_PASSWORD_NUM);
    if (nIx < 0 || nIx >= MAX_GEN_PASSWORD_NUM)
        return CStringW();
    CSharedScope scope("GetGenPassword");
    if (!scope.Ok())
        return CStringW();
    const unsigned char* history = Bytes(this) + offsetof(CSharedDataMain, m_aszGenPasswords);
    return Unscrambled(history + kGenEntryBytes * static_cast<size_t>(nIx), QV_SHARED_GEN_PASSWORD_MAX + 1);
}

void CSharedDataMain::ClearGenPasswords()
{
    CSharedScope scope("ClearGenPasswords");
    if (scope.Ok())
        std::memset(Bytes(this) + offsetof(CSharedDataMain, m_aszGenPasswords), 0,
                    kGenEntryBytes * MAX_GEN_PASSWORD_NUM);
}

// ---- the settings object's part ------------------------------------------------------------

bool QvHasCachedPasswords()
{
    CDoubleScope scope("HasCachedPasswords");
    if (!scope.Ok())
        return false;
    signed char masterEmpty = 1;
    signed char currentEmpty = 1;
    g_pSharedData->ArePasswordsEmpty(masterEmpty, currentEmpty);
    return !masterEmpty || !currentEmpty;
}

bool QvAddCachedPassword(const CStringW& password, const std::function<int(const CStringW&)>& classify,
                         bool& storedAsMaster)
{
    storedAsMaster = false;
    if (password.IsEmpty())
        return false;
    CDoubleScope scope("AddCachedPassword");
    if (!scope.Ok())
        return false;
    if (g_pSharedData->GetMasterPassword() == password)
        return false;
    const int result = classify ? classify(password) : 0;
    if (result == 2) {
        g_pSharedData->SetMasterPassword(password);
        storedAsMaster = true;
    } else {
        g_pSharedData->SetCurrentPassword(password);
    }
    return true;
}

void QvSetGoFillGlobal(signed char fill, signed char submit, signed char multiStep, const CStringW& url,
                       bool newRequest)
{
    ZotTraceW(u"SGF: gf=%d sb=%d u=%s", static_cast<int>(fill), static_cast<int>(submit), url.GetString());
    CDoubleScope scope("SetGoFillGlobal");
    if (!scope.Ok())
        return;
    g_pSharedData->m_bGoFillFill = fill;
    g_pSharedData->m_bGoFillSubmit = submit;
    WriteUnits(Bytes(g_pSharedDataExt) + offsetof(CSharedDataExt, m_szGoFillUrl), url, QV_SHARED_PATH_MAX);
    g_pSharedDataExt->m_bGoFillMultiStep = multiStep;
    if (newRequest) {
        uint32_t next = g_pSharedDataExt->m_dwGoFillGeneration + 1;
        if (next == 0)
            next = 1;
        g_pSharedDataExt->m_dwGoFillGeneration = next;
    }
}

uint32_t QvGetGoFillGeneration()
{
    CDoubleScope scope("GetGoFillGeneration");
    if (!scope.Ok())
        return 0;
    return g_pSharedDataExt->m_dwGoFillGeneration;
}

void QvClearGoFillGlobal()
{
    CDoubleScope scope("ClearGoFillGlobal");
    if (!scope.Ok())
        return;
    g_pSharedData->m_bGoFillFill = 0;
    g_pSharedData->m_bGoFillSubmit = 0;
    WriteUnits(Bytes(g_pSharedDataExt) + offsetof(CSharedDataExt, m_szGoFillUrl), CStringW(), QV_SHARED_PATH_MAX);
    g_pSharedDataExt->m_bGoFillMultiStep = 0;
}

void QvGetGoFillGlobal(signed char& fill, signed char& submit, signed char& multiStep, CStringW& url)
{
    fill = submit = multiStep = 0;
    url.Empty();
    CDoubleScope scope("GetGoFillGlobal");
    if (!scope.Ok())
        return;
    fill = g_pSharedData->m_bGoFillFill;
    submit = g_pSharedData->m_bGoFillSubmit;
    multiStep = g_pSharedDataExt->m_bGoFillMultiStep;
    url = ReadUnits(Bytes(g_pSharedDataExt) + offsetof(CSharedDataExt, m_szGoFillUrl), QV_SHARED_PATH_MAX + 1);
}

void QvSetCurrentName(int32_t type, int32_t mode, const CStringW& name)
{
    CDoubleScope scope("SetCurrentName");
    if (!scope.Ok())
        return;
    g_pSharedDataExt->m_nCurrentType = type;
    g_pSharedDataExt->m_nCurrentMode = mode;
    WriteUnits(Bytes(g_pSharedDataExt) + offsetof(CSharedDataExt, m_szCurrentName), name, QV_SHARED_PATH_MAX);
}

void QvGetCurrentName(int32_t& type, int32_t& mode, CStringW& name, bool clear)
{
    type = 0;
    mode = 0;
    name.Empty();
    CDoubleScope scope("GetCurrentName");
    if (!scope.Ok())
        return;
    type = g_pSharedDataExt->m_nCurrentType;
    mode = g_pSharedDataExt->m_nCurrentMode;
    unsigned char* field = Bytes(g_pSharedDataExt) + offsetof(CSharedDataExt, m_szCurrentName);
    name = ReadUnits(field, QV_SHARED_PATH_MAX + 1);
    if (clear) {
        std::memset(field, 0, 2);
        g_pSharedDataExt->m_nCurrentType = 0;
        g_pSharedDataExt->m_nCurrentMode = 0;
    }
}

namespace {

// The counters are read and written by offset: a packed field is never bound
// to a reference.
uint32_t Bump(size_t offset, const char* name)
{
    CDoubleScope scope(name);
    if (!scope.Ok())
        return 0;
    unsigned char* at = Bytes(g_pSharedData) + offset;
    uint32_t counter;
    std::memcpy(&counter, at, 4);
    ++counter;
    const uint32_t zero = 0;
    std::memcpy(at, &counter, 4);
    std::memcpy(at + 4, &zero, 4);
    return counter;
}

uint32_t ReadCounter(size_t offset, const char* name)
{
    CDoubleScope scope(name);
    if (!scope.Ok())
        return 1;
    unsigned char* at = Bytes(g_pSharedData) + offset;
    uint32_t counter;
    std::memcpy(&counter, at, 4);
    if (counter == 0) {
        counter = 1;
        const uint32_t zero = 0;
        std::memcpy(at, &counter, 4);
        std::memcpy(at + 4, &zero, 4);
    }
    return counter;
}

} // namespace

uint32_t QvBumpDataTimeStamp()
{
    return Bump(offsetof(CSharedDataMain, m_dwDataTimeStamp), "SetKelvanorTimeStamp");
}

uint32_t QvReadDataTimeStamp()
{
    return ReadCounter(offsetof(CSharedDataMain, m_dwDataTimeStamp), "CheckUptodate");
}

uint32_t QvBumpLogoffCounter()
{
    return Bump(offsetof(CSharedDataMain, m_dwLogoffCounter), "Logoff");
}

uint32_t QvReadLogoffCounter()
{
    return ReadCounter(offsetof(CSharedDataMain, m_dwLogoffCounter), "CheckLogoff");
}

int32_t QvGetLastActivityTime()
{
    CDoubleScope scope("GetLastActivityTime");
    return scope.Ok() ? g_pSharedData->m_nLastActivityTime : 0;
}

void QvSetLastActivityTime(int32_t seconds)
{
    CDoubleScope scope("SetLastActivityTime");
    if (scope.Ok())
        g_pSharedData->m_nLastActivityTime = seconds;
}

signed char QvGetSyncBusy()
{
    CDoubleScope scope("GetSyncBusy");
    return scope.Ok() ? g_pSharedData->m_bSyncBusy : 0;
}

void QvSetSyncBusy(signed char busy)
{
    CDoubleScope scope("SetSyncBusy");
    if (scope.Ok())
        g_pSharedData->m_bSyncBusy = busy;
}
