#pragma once
// A System V shared memory segment private to the user's session, found
// through a key file in the session's runtime folder (see
// bus/DistributedBus.h). The key file carries the name the caller gives (for
// the programs: the version, so that programs of different versions never
// share a segment) and, while the segment lives, the segment's key, drawn at
// random when the segment is made (never reused by a live segment), so that
// two sessions never meet in one segment; the segment is
// created with mode 0600 and, after every attach, its owner, creator, mode
// and size are checked: a segment that another user or a stray program made
// under the same key is refused, never used.
//
// Attaching and detaching each hold an exclusive lock on the key file, so
// that the first attacher alone zeroes the segment and the last detacher
// removes it without a newcomer attaching to a segment already marked for
// removal.

#include <cstddef>
#include <string>

namespace platform {

class SharedSegment
{
public:
    SharedSegment() = default;
    ~SharedSegment();
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    /**
     * Creates or finds the segment of keyName (a plain file name, no "/") and
     * size bytes and attaches it for reading and writing. When this process
     * is the only one attached, the whole segment is filled with zeros.
     * Attaching an attached object does nothing and succeeds.
     * @return false with the system error number: EPERM for a segment that
     *         fails the owner, mode or size check (or a key file that is not
     *         the user's regular file), EINVAL for a bad keyName, else the
     *         failing call's error
     */
    bool Attach(const std::string& keyName, std::size_t size, int& errorNumber);

    /** Detaches; removes the segment when no process is attached any more
     *  (also when the key file's folder has gone meanwhile). Does nothing
     *  when not attached. */
    void Detach();

    bool IsAttached() const { return m_base != nullptr; }
    void* Base() const { return m_base; }
    std::size_t Size() const { return m_size; }
    /** The segment's identifier; 0 while not attached. */
    int Id() const { return m_id; }
    /** The key file's path once an attach has found it; empty before. */
    const std::string& KeyFilePath() const { return m_keyFile; }

    /**
     * The number of processes attached to the segment of id, or -1 when it
     * cannot be queried (removed). For tests and diagnostics.
     */
    static int AttachCount(int id);

private:
    int m_id = 0;
    void* m_base = nullptr;
    std::size_t m_size = 0;
    std::string m_keyFile;
};

} // namespace platform
