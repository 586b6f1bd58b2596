// Template members of the locking pointers; included by QVSettings.h.
#pragma once

#include <cstring>
#include <string>

#include "zot-trace.h"

template <class T>
CLockingPtr<T>::CLockingPtr(const char* name)
{
    m_szName[0] = 0;
    if (name) {
        std::strncpy(m_szName, name, QV_LOCK_DEBUG_NAME_MAX);
        m_szName[QV_LOCK_DEBUG_NAME_MAX] = 0;
    }
}

template <class T>
void CLockingPtr<T>::Lock(const char* caller, CQvSyncObjectBase& lockObject)
{
    if (m_pQvLock) {
        ZotAssertFailedLine("QvLock", __LINE__, 0, u"m_pQvLock == NULL", 0);
        return;
    }
    // The lock keeps at most QV_LOCK_DEBUG_NAME_MAX characters of its name.
    std::string name(m_szName);
    name += '.';
    name += caller ? caller : "";
    if (name.size() > static_cast<size_t>(QV_LOCK_DEBUG_NAME_MAX))
        name.resize(QV_LOCK_DEBUG_NAME_MAX);
    m_pQvLock = std::make_unique<CQvSingleLock>(&lockObject, name.c_str());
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
