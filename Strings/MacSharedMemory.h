#pragma once
// The memory every program of one user shares: one System V segment per
// user and version (platform/shm), attached once per process. The data
// model reaches it through two process-wide pointers published here; the
// layout of the block and the lock that guards its contents belong to the
// data model (Strings/QvSharedData.h, Strings/QvLock.h).
//
// While no segment is attached, the pointers point at a zero-filled block of
// the process's own, of the segment's full size, so the data model works
// (for this process alone) before attaching, after detaching, and when the
// segment is refused.

#include <cstddef>
#include <cstdint>

#include "shm/SharedMemory.h"
#include "zot-string.h"

class CSharedDataMain;
class CSharedDataExt;

/** The main block: the segment's start, or the process's own block. */
extern CSharedDataMain* g_pSharedData;
/** The extension area: kSharedDataExtOffset bytes after g_pSharedData. */
extern CSharedDataExt* g_pSharedDataExt;

/** The segment's size in bytes. */
constexpr std::size_t kSharedMemorySize = 297056;
/** Where the extension area starts in the segment. */
constexpr std::size_t kSharedDataExtOffset = 10008;
/** The prefix of the key file's name; the version follows it directly. */
constexpr const char16_t* kSharedMemoryKeyPrefix = u"ipckelvanor";
/** The system's version, which keeps programs of other versions apart. */
constexpr const char16_t* kSharedMemoryVersion = u"2.1.1";

/** Whether g_pSharedData points into an attached segment. */
bool QvIsSharedDataAttached();

class MacSharedMemory
{
public:
    /** The process's instance, made with kSharedMemoryVersion on first use;
     *  it detaches when the process ends normally. */
    static MacSharedMemory& sharedInstance();

    /** initWithVersion: builds the key file's name from the prefix and
     *  version and connects. */
    explicit MacSharedMemory(const CStringW& version);
    /** Disconnects. */
    ~MacSharedMemory();
    MacSharedMemory(const MacSharedMemory&) = delete;
    MacSharedMemory& operator=(const MacSharedMemory&) = delete;

    /**
     * Attaches the segment and points the two pointers at it; the first
     * process to attach starts from zeros. Does nothing when attached. A key
     * file that cannot be made is reported to the assertion routine as
     * "FALSE"; a refused or failed segment leaves the pointers on the
     * process's own block. A later call tries again.
     */
    void connectSharedData();

    /** Detaches (removing the segment when no process is attached any more)
     *  and points the pointers back at the process's own block. Does nothing
     *  when not attached. */
    void disconnectSharedData();

    /** The attached segment's identifier; 0 while not attached. */
    int32_t shareMemoryHandle() const { return m_shareMemoryHandle; }
    /** The system's identifier of the attached segment, which may be 0 (the
     *  handle then reads -1); -1 while not attached. For tests and
     *  diagnostics. */
    int segmentId() const { return m_shareMemoryHandle != 0 ? m_segment.Id() : -1; }
    /** The key file's path (in the user's runtime folder); empty when that
     *  folder cannot be had. */
    const CStringW& fileKey() const { return m_fileKey; }
    /** The system error number of the last failed connect; 0 after success. */
    int lastError() const { return m_lastError; }

private:
    int32_t m_shareMemoryHandle = 0;
    CStringW m_fileKey;
    CStringW m_keyName;
    int m_lastError = 0;
    platform::SharedSegment m_segment;
};
