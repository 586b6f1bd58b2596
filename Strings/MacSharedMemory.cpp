#include "MacSharedMemory.h"

#include <sys/stat.h>

#include "bus/DistributedBus.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

// The process's own block, used whenever no segment is attached.
alignas(16) unsigned char s_privateBlock[kSharedMemorySize];

} // namespace

CSharedDataMain* g_pSharedData = reinterpret_cast<CSharedDataMain*>(s_privateBlock);
CSharedDataExt* g_pSharedDataExt = reinterpret_cast<CSharedDataExt*>(s_privateBlock + kSharedDataExtOffset);

bool QvIsSharedDataAttached()
{
    return reinterpret_cast<unsigned char*>(g_pSharedData) != s_privateBlock;
}

MacSharedMemory& MacSharedMemory::sharedInstance()
{
    static MacSharedMemory instance(kSharedMemoryVersion);
    return instance;
}

MacSharedMemory::MacSharedMemory(const CStringW& version)
{
    m_keyName = CStringW(kSharedMemoryKeyPrefix) + version;
    std::string folder;
    int errorNumber = 0;
    if (platform::GetRuntimeFolder(folder, errorNumber))
        m_fileKey = QvUtf8ToUnicode(folder.c_str()) + u"/" + m_keyName;
    connectSharedData();
}

MacSharedMemory::~MacSharedMemory()
{
    disconnectSharedData();
}

void MacSharedMemory::connectSharedData()
{
    if (m_shareMemoryHandle != 0)
        return;
    int errorNumber = 0;
    const CStringA keyName = QvUnicodeToUtf8(m_keyName);
    if (!m_segment.Attach(std::string(keyName.GetString(), keyName.GetLength()), kSharedMemorySize, errorNumber)) {
        m_lastError = errorNumber;
        struct stat st {};
        const CStringA keyFile = QvUnicodeToUtf8(m_fileKey);
        if (m_fileKey.IsEmpty() || ::lstat(keyFile.GetString(), &st) != 0)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        else
            ZotTraceW(u"SHM: segment refused or not attached, e=%d\n", errorNumber);
        return;
    }
    m_lastError = 0;
    // A segment identifier may be 0; the handle keeps 0 for "not attached".
    m_shareMemoryHandle = m_segment.Id() != 0 ? m_segment.Id() : -1;
    unsigned char* base = static_cast<unsigned char*>(m_segment.Base());
    g_pSharedData = reinterpret_cast<CSharedDataMain*>(base);
    g_pSharedDataExt = reinterpret_cast<CSharedDataExt*>(base + kSharedDataExtOffset);
}

void MacSharedMemory::disconnectSharedData()
{
    if (m_shareMemoryHandle == 0)
        return;
    // Another instance (another version, in tests) may have published since.
    if (reinterpret_cast<void*>(g_pSharedData) == m_segment.Base()) {
        g_pSharedData = reinterpret_cast<CSharedDataMain*>(s_privateBlock);
        g_pSharedDataExt = reinterpret_cast<CSharedDataExt*>(s_privateBlock + kSharedDataExtOffset);
    }
    m_segment.Detach();
    m_shareMemoryHandle = 0;
}
