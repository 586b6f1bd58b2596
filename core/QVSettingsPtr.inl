// Template members of the locking pointers; included by QVSettings.h.
#pragma once

#include <cstring>
#include <string>

#include "zot-trace.h"

template <class T>
CLockingPtr<T>::CLockingPtr(const char* name)
{
    const size_t length = name ? ::strnlen(name, QV_LOCK_DEBUG_NAME_MAX) : 0;
    std::memcpy(m_szName, name ? name : "", length);
    m_szName[length] = 0;
}

template <class T>
void CLockingPtr<T>::Lock(const char* caller, CQvSyncObjectBase& lockObject)
{
    if (m_pQvLock) {
        ZotAssertFailedLine("QvLock", __LINE__, 0, u"m_pQvLock == NULL", 0);
        return;
    }
    // The lock keeps at most QV_LOCK_DEBUG_NAME_MAX characters of its name.
    char name[QV_LOCK_DEBUG_NAME_MAX + 1];
    size_t length = ::strnlen(m_szName, QV_LOCK_DEBUG_NAME_MAX);
    std::memcpy(name, m_szName, length);
    if (length < size_t(QV_LOCK_DEBUG_NAME_MAX))
        name[length++] = '.';
    const char* tail = caller ? caller : "";
    const size_t tailLength = ::strnlen(tail, QV_LOCK_DEBUG_NAME_MAX - length);
    std::memcpy(name + length, tail, tailLength);
    name[length + tailLength] = 0;
    m_pQvLock.emplace(&lockObject, name);
    m_pQvLock->Lock();
}

template <class T>
void CLockingPtr<T>::Release()
{
    m_p = nullptr;
    m_pQvLock.reset();
}

template <class T>
T* CLockingPtr<T>::Get() const
{
    if (!m_pQvLock)
        ZotAssertFailedLine("QvLock", __LINE__, 0, u"m_pQvLock", 0);
    if (!m_p)
        ZotAssertFailedLine("QvLock", __LINE__, 0, u"p!=NULL", 0);
    return m_p;
}

template <class T>
CQvLockingPtrWithSync<T>::CQvLockingPtrWithSync(const char* name)
    : CLockingPtr<T>(name), m_sync(g_Settings.GetSyncState(), QV_SYNC_LEVEL_2)
{
}
