/*
 * Keeps a table of prototype file systems and hands out clones of the one that claims an address.
 * Makers queue up in two lists under a mutex; InitForQV turns them and the built-in ones into
 * prototypes, in an order that decides which one wins a lookup. QvInitXwFileSysLib and
 * QvUninitXwFileSysLib count their users, so the first call builds the table and the last matching
 * one tears it down. A maker added or removed after the build takes effect at the next one.
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "OneFileFileSys.h"
#include "UnixFileSys.h"
#include "XwDavFileSys.h"
#include "XwFileSys.h"
#include "zot-lock.h"
#include "zot-socket.h"
#include "zot-ssl.h"
#include "zot-trace.h"

namespace {

// The prototypes exist between InitForQV and Cleanup and are only read in
// between, so the table itself needs no lock.
XwFileSys** g_FileSystemList = nullptr;
int g_fsCount = 0;

std::atomic<int> g_nXwFileSysLibInitialized{0};
XwAutoCriticalSection g_csXwFileSysLibAccess("XwFileSysLib");

std::mutex& MakersLock()
{
    static std::mutex lock;
    return lock;
}

// The file systems every program has, in registration order: the local
// disk, WebDAV, the single-file tree.
std::vector<FileSysLib::PrototypeMaker> BuiltIn()
{
    return {
        []() -> XwFileSys* { return new UnixFileSys; },
        []() -> XwFileSys* { return new DavFileSysZotSock; },
        []() -> XwFileSys* { return new OneFile_FileSys; },
    };
}

std::vector<FileSysLib::PrototypeMaker>& Makers()
{
    static std::vector<FileSysLib::PrototypeMaker> makers;
    return makers;
}

/** Makers registered before the built-in file systems. */
std::vector<FileSysLib::PrototypeMaker>& FirstMakers()
{
    static std::vector<FileSysLib::PrototypeMaker> makers;
    return makers;
}

} // namespace

void FileSysLib::AddBuiltIn(PrototypeMaker maker, bool first)
{
    std::lock_guard<std::mutex> lock(MakersLock());
    (first ? FirstMakers() : Makers()).push_back(maker);
}

void FileSysLib::RemoveBuiltIn(PrototypeMaker maker)
{
    std::lock_guard<std::mutex> lock(MakersLock());
    for (auto* makers : {&Makers(), &FirstMakers()})
        makers->erase(std::remove(makers->begin(), makers->end(), maker), makers->end());
}

// Takes ownership of prototype even on failure: when the table is absent or full it is deleted
// here, so the caller must not use it after a false return.
bool FileSysLib::Register(XwFileSys* prototype)
{
    if (!prototype)
        return false;
    if (!g_FileSystemList || g_fsCount >= kMaxPrototypes) {
        ZotAssertFailedLine(__FILE__, __LINE__, g_fsCount, u"g_fsCount < 30", 0);
        delete prototype;
        return false;
    }
    g_FileSystemList[g_fsCount++] = prototype;
    return true;
}

void FileSysLib::InitForQV(const CStringW& tempFolder)
{
    XwFileSys::m_sFsTempFolder = tempFolder;
    ZotTermErr err;
    CStringW errText;
    if (!ZotSocketStartUp(err, errText))
        ZotAssertFailedLine(__FILE__, __LINE__, int(err.m_kind), u"ZotSocketStartUp", 0);
    g_FileSystemList = new XwFileSys*[kMaxPrototypes]();
    g_fsCount = 0;
    std::vector<PrototypeMaker> makers = BuiltIn();
    {
        std::lock_guard<std::mutex> lock(MakersLock());
        // With first maker A and ordinary maker B the order becomes A, disk, WebDAV, single-file
        // tree, B. The makers run after the lock is released, so one that calls AddBuiltIn does
        // not deadlock.
        makers.insert(makers.begin(), FirstMakers().begin(), FirstMakers().end());
        makers.insert(makers.end(), Makers().begin(), Makers().end());
    }
    for (PrototypeMaker maker : makers)
        Register(maker());
}

// The first prototype that accepts the address wins, so an earlier one hides later ones. The table
// keeps ownership of the result; null means no match or no table.
XwFileSys* FileSysLib::GetFsInfo(const CStringW& address)
{
    for (int i = 0; g_FileSystemList && i < g_fsCount; ++i)
        if (g_FileSystemList[i]->CanHandlePath(address))
            return g_FileSystemList[i];
    return nullptr;
}

XwFileSys* FileSysLib::CreateByPath(const CStringW& address)
{
    XwFileSys* prototype = GetFsInfo(address);
    return prototype ? prototype->Clone() : nullptr;
}

void FileSysLib::Cleanup()
{
    // Prototypes are destroyed while OpenSSL and the sockets are still up.
    for (int i = 0; g_FileSystemList && i < g_fsCount; ++i) {
        delete g_FileSystemList[i];
        g_FileSystemList[i] = nullptr;
    }
    CStringW errText;
    OpenSSL_Cleanup_Global(errText);
    ZotSocketShutDown(errText);
    g_fsCount = 0;
    delete[] g_FileSystemList;
    g_FileSystemList = nullptr;
}

int FileSysLib::Count() { return g_fsCount; }

void QvInitXwFileSysLib()
{
    // Held through InitForQV, so a second caller returns only once the table is complete.
    XwCritSecLock lock(g_csXwFileSysLibAccess);
    if (g_nXwFileSysLibInitialized.fetch_add(1) + 1 == 1)
        FileSysLib::InitForQV(CStringW());
}

void QvUninitXwFileSysLib()
{
    XwCritSecLock lock(g_csXwFileSysLibAccess);
    if (g_nXwFileSysLibInitialized.fetch_sub(1) - 1 == 0)
        FileSysLib::Cleanup();
}
