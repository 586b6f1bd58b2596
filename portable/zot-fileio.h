#pragma once
// The lowest layer of local file input and output: opening a file on an
// owned descriptor, raw reads and writes through it, byte-wise and line-wise
// access through a CZotBuffer, sizes and times, the whole-file readers and
// writers, and the one safe way to replace a file's content.
//
// Errors follow the library convention: bool result, the error record and a
// wide text last; kinds and system texts come from GetSysErr (EPERM and
// EACCES 7, ENOENT and ENOTDIR 17, ENOSPC 10, others 6).
//
// Lock modes passed to the open functions are accepted and ignored: no lock
// is taken on this platform.

#include <cstddef>
#include <cstdint>

#include "zot-error.h"
#include "zot-list.h"
#include "zot-string.h"

// ---- permission repair ------------------------------------------------------

/**
 * The repair before the one retry of an operation that failed for lack of
 * permission: removes the lock of path and of its folder (XwMakeWritable).
 * @return true when the operation may be tried again; false with label and
 *         the repair's text appended to errText
 */
bool XwMakeWritableForRetry(const CStringW& path, CStringW& errText, const char16_t* label = u"; fixing permissions: ");

// ---- exclusive new files ----------------------------------------------------

/**
 * Creates a new file folder8 + "/" + stem8 + 12 random hexadecimal digits +
 * ".tmp" with O_EXCL (never through a link; a name taken already makes it
 * draw again), open for writing, with mode less the file-creation mask. The
 * descriptor is closed on exec.
 * @return the descriptor and the path; -1 with errno set on failure.
 */
int XwCreateExclusiveFile(const CStringA& folder8, const CStringA& stem8, uint32_t mode, CStringA& path8);
/**
 * Creates the new file path8 itself with O_EXCL (an item of that name, a
 * link too, makes it fail with EEXIST), open for writing, with mode less the
 * file-creation mask; closed on exec. For names that carry a meaning of
 * their own, such as a number that a reader finds the file by.
 * @return the descriptor; -1 with errno set on failure.
 */
int XwCreateExclusiveFileNamed(const CStringA& path8, uint32_t mode);

// ---- replacing a file -------------------------------------------------------

/**
 * The one way a stored file is rewritten. The new content goes into a
 * temporary file beside the target (created exclusively, never through a
 * link), is flushed to the disk and then renamed over the target, and the
 * folder is flushed as well. Until Commit has renamed the file, every
 * failure, an Abort and the destruction of the object remove the temporary
 * file and leave the old target untouched.
 *
 * The temporary file is named ".<target name>.<writer's process id>.<random
 * hex>.tmp". A writer killed before its rename cannot remove its own, so
 * Create first removes the temporaries of the same target whose writer
 * process no longer exists; those of running writers are left alone. The
 * folder is read whole at the process's first write into it and again after
 * as many writes as it had entries; in between Create looks only at the
 * temporaries of other writers seen at the last reading, so one left since
 * then goes with a later write.
 *
 * Permissions: an existing regular file keeps its permission bits (and, when
 * the process may set it, its owner and group); a new file gets newFileMode
 * less the process's file-creation mask (0600 unless the caller says
 * otherwise). A symbolic link at the target is replaced by the new file, not
 * followed.
 *
 * A target that exists and is neither a regular file nor a link (a device, a
 * pipe) cannot be replaced by renaming: it is written in place instead, so
 * the writers of this file still work on, say, /dev/null.
 *
 * One object writes one file once; it is used by one thread at a time.
 */
class CZotAtomicFile
{
public:
    CZotAtomicFile() = default;
    ~CZotAtomicFile() { Abort(); }
    CZotAtomicFile(const CZotAtomicFile&) = delete;
    CZotAtomicFile& operator=(const CZotAtomicFile&) = delete;

    /**
     * Creates the temporary file for path. A permission failure removes the
     * item's lock (XwMakeWritable) and tries once more.
     * @return false with the kind and only the system text (the caller puts
     *         its own "cannot open ..." in front), a failed retry appended as
     *         "; fixing permissions: " + its text.
     */
    bool Create(const CStringW& path, uint32_t newFileMode, ZotTermErr& err, CStringW& errText);

    /** Writes all size bytes (short writes are continued).
     *  @return false with "cannot write file %s: %s" (target path). */
    bool Write(const void* data, size_t size, ZotTermErr& err, CStringW& errText);

    /**
     * Sets the permissions, flushes and closes the temporary file, renames it
     * over the target and flushes the folder.
     * @return false with "cannot set mode of file %s: %s", "cannot sync file
     *         %s: %s", "cannot close file %s: %s" or "cannot replace file %s:
     *         %s" (the old target stays); or, after the rename, "cannot sync
     *         folder %s: %s" (the target then already has the new content,
     *         only its durability is in doubt).
     */
    bool Commit(ZotTermErr& err, CStringW& errText);

    /** Drops an uncommitted temporary file; the target is not touched. */
    void Abort();

    /** The descriptor written to, -1 when nothing is open. */
    int GetDescriptor() const noexcept { return m_fd; }

private:
    int m_fd = -1;
    bool m_bInPlace = false; // a device or pipe written directly
    bool m_bKeepOwner = false; // replacing a regular file: keep its mode and owner
    uint32_t m_nFinalMode = 0;
    uint32_t m_nUid = 0;
    uint32_t m_nGid = 0;
    CStringW m_path;  // the target, for messages
    CStringA m_path8; // the target as handed to the kernel
    CStringA m_temp8; // the temporary file, empty when none exists
};

/** The permission bits a file gets when CZotAtomicFile creates it anew. */
constexpr uint32_t ZOT_NEW_FILE_MODE = 0600;

/**
 * Replaces the content of path with size bytes through CZotAtomicFile.
 * @return false with "Cannot open file '%s' for write: %s" or a text of
 *         CZotAtomicFile; the old file is then unchanged.
 */
bool XwWriteFileAtomic(const CStringW& path, const void* data, size_t size, uint32_t newFileMode,
                       ZotTermErr& err, CStringW& errText);

// ---- buffered access --------------------------------------------------------

/**
 * A byte buffer for byte-wise and line-wise access to one open file. A new
 * buffer is "used up" (position and fill at the block size), so the first
 * read fetches a block; an owner that writes sets m_nPos to 0 first and calls
 * XwFlushLocalWriteFile before closing, or the waiting bytes are lost.
 */
class CZotBuffer
{
public:
    /** Storage of size + extra bytes (a block size of 0 counts as 1).
     *  Raises the library's out-of-memory exception when none is left. */
    explicit CZotBuffer(uint32_t size, uint32_t extra = 0);
    ~CZotBuffer();
    CZotBuffer(const CZotBuffer&) = delete;
    CZotBuffer& operator=(const CZotBuffer&) = delete;

    uint8_t* m_pData;   // size + extra bytes, owned
    uint32_t m_nSize;   // block size: bytes read at a time, collected before a write
    uint32_t m_nFilled; // valid bytes after the last read
    uint32_t m_nPos;    // next byte to hand out; bytes waiting when writing
    int32_t m_nPushBack; // a byte the next read returns first, -1 for none
    bool m_bEof;        // the end of the file has been reached
};

// ---- opening ----------------------------------------------------------------

/** Opens path read-only; the handle then holds the descriptor and the path.
 *  @return false with "Cannot open file '%s' for read: %s". */
bool XwOpenLocalFileForReadLockMode(const CStringW& path, int lockMode, CZotHandle& handle, ZotTermErr& err,
                                    CStringW& errText);
/** The same with lock mode 7. */
bool XwOpenLocalFileForRead(const CStringW& path, CZotHandle& handle, ZotTermErr& err, CStringW& errText);

/**
 * Opens path read-only for a reader that takes the whole file: it must be a
 * regular file of at most maxBytes bytes. The open never waits on a pipe
 * and, with noFollow, refuses a link as the last component.
 * @return false with "Cannot open file '%s' for read: %s" (a missing file
 *         keeps kind 17), "... : it is a link", "... : not a regular file"
 *         or "file %s holds more than %lld bytes" (kind 6).
 */
bool XwOpenWholeFileForRead(const CStringW& path, bool noFollow, int64_t maxBytes, CZotHandle& handle,
                            ZotTermErr& err, CStringW& errText);

/**
 * The whole content of a regular file of at most maxBytes bytes, opened as
 * XwOpenWholeFileForRead opens it (never waiting on a pipe, refusing a
 * device). A file that grows past maxBytes while it is read fails as well.
 * @return false with XwOpenWholeFileForRead's texts or "cannot read file: "
 *         + the read's; tooLarge tells a file past maxBytes from the other
 *         failures. bytes is then empty.
 */
bool XwReadWholeFile(const CStringW& path, bool noFollow, int64_t maxBytes, ZOT::CZotArray<uint8_t>& bytes,
                     bool& tooLarge, ZotTermErr& err, CStringW& errText);

/** Fails with "file %s holds more than %lld bytes" (kind 6) when the open
 *  file is larger than maxBytes. */
bool XwCheckFileSizeCap(CZotHandle& handle, const CStringW& name, int64_t maxBytes, ZotTermErr& err,
                        CStringW& errText);

/**
 * Opens path for writing, created when missing (permissions
 * XwAttrZotToUnix(attrs) less the file-creation mask), appending or else
 * truncating. This writes in place: whole stored files are rewritten with
 * CZotAtomicFile instead. A permission failure removes the lock
 * (XwMakeWritable) and tries once more.
 * @return false with "Cannot open file '%s' for write: %s", a
 *         failed retry appended as "; fixing permissions: " + its text.
 */
bool XwOpenLocalFileForWriteLockMode(const CStringW& path, bool append, int lockMode, uint32_t attrs,
                                     CZotHandle& handle, ZotTermErr& err, CStringW& errText);
/** The same with lock mode 0. */
bool XwOpenLocalFileForWrite(const CStringW& path, bool append, uint32_t attrs, CZotHandle& handle,
                             ZotTermErr& err, CStringW& errText);

// ---- raw transfer -----------------------------------------------------------

/** One read of up to size bytes; got = 0 at the end of the file and on failure.
 *  @return false with "Error reading file %s: %s" (the handle's path). */
bool XwReadLocalFile(CZotHandle& handle, uint8_t* data, uint32_t size, uint32_t& got, ZotTermErr& err,
                     CStringW& errText);

/**
 * One write of size bytes.
 * @return false with "Cannot write local file '%s': %s", or, when fewer bytes
 *         were written, kind 6 and "written less than requested for file %s:
 *         %d != %d" (asked, written); nothing is retried.
 */
bool XwWriteLocalFile(CZotHandle& handle, const uint8_t* data, uint32_t size, ZotTermErr& err,
                      CStringW& errText);
bool XwWriteLocalFile(CZotHandle& handle, const CStringA& data, ZotTermErr& err, CStringW& errText);

// ---- buffered transfer ------------------------------------------------------

/** The next byte (a pushed-back byte first), or eof = true with a true
 *  result; once the end is seen it is reported again without reading. */
bool XwReadCharFromLocalFile(CZotHandle& handle, CZotBuffer& buffer, uint8_t& ch, bool& eof, ZotTermErr& err,
                             CStringW& errText);

/**
 * The next line without its end. Carriage returns are dropped wherever they
 * are; a line feed ends the line. The line holds at most capacity bytes,
 * capacity doubling while it stays below 1000000; longer lines are cut and
 * their rest is read and dropped. A last line without a line feed comes back
 * with eof false; the call after it gives an empty line and eof true.
 */
bool XwReadLineFromLocalFile(CZotHandle& handle, CZotBuffer& buffer, CStringA& line, int capacity, bool& eof,
                             ZotTermErr& err, CStringW& errText);

/** Adds one byte, writing the full block first. */
bool XwWriteCharToLocalFile(CZotHandle& handle, CZotBuffer& buffer, uint8_t ch, ZotTermErr& err,
                            CStringW& errText);
/** Writes the waiting bytes (the first m_nPos); on success m_nPos = 0. */
bool XwFlushLocalWriteFile(CZotHandle& handle, CZotBuffer& buffer, ZotTermErr& err, CStringW& errText);

// ---- whole files ------------------------------------------------------------

/**
 * Up to maxBytes bytes from the start of the file (a negative maximum counts
 * as 0). Reads until maxBytes or the end of the file.
 * @return false with the open's error, or "cannot read file: " + the read's.
 */
bool XwReadFileIntoString(const CStringW& path, int maxBytes, CStringA& data, ZotTermErr& err,
                          CStringW& errText);

/** The whole content, read as a byte stream. */
bool XwReadFileIntoByteArray(const CStringW& path, ZOT::CZotArray<uint8_t>& bytes, CStringW& errText);

/** The file's new content, written through CZotAtomicFile (a new file gets
 *  0600). */
bool XwWriteFileFromString(const CStringW& path, const CStringA& data, ZotTermErr& err, CStringW& errText);
bool XwWriteFileFromBlob(const CStringW& path, const uint8_t* data, uint32_t size, ZotTermErr& err,
                         CStringW& errText);

/** Appends the bytes to the file, creating it (0600) when missing. */
bool XwAddToFileFromString(const CStringW& path, const CStringA& data, ZotTermErr& err, CStringW& errText);

// ---- sizes and times --------------------------------------------------------

/** The item's size, a final link not followed; size = 0 first.
 *  @return false with "cannot lstat file %s: %s". */
bool XwGetFileSize(const CStringW& path, int64_t& size, ZotTermErr& err, CStringW& errText);
/** The open file's size; untouched on failure ("cannot fstat file by handle: %s"). */
bool XwGetFileSizeByHandle(CZotHandle& handle, int64_t& size, ZotTermErr& err, CStringW& errText);
/** The open file's modification time in seconds since 1970 cut to 32 bits;
 *  time = 0 first. */
bool XwGetFileModTimeByHandle(CZotHandle& handle, uint32_t& time, ZotTermErr& err, CStringW& errText);
