/*
 * Provides byte streams with matching read, write, seek and close calls, one over a stdio stream
 * on a Unix descriptor and one over memory. The file side opens through OpenUnixFile and reports
 * failures by storing errno first and then formatting a message from that code and the path. Reads
 * and writes share one stdio position, so SyncReadWrite runs before either. The memory side
 * appends to a target array, or walks a start/read/end range that may point into that same array.
 * Both remember a short read as the end of data and refuse the next Read.
 */
#include "zot-stream.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zot-path.h"
#include "zot-string-num.h"

// ---- CZotFile -------------------------------------------------------------------

CZotFile::~CZotFile()
{
    // The result is dropped here, so a caller that must know whether the last buffered bytes were
    // written has to call Close(error) before destruction.
    Close();
}

// Must run right after the failing call, because any later library call may overwrite errno. The
// message formatters read the stored code, so they come after this.
void CZotFile::UpdateErrorCode() noexcept
{
    m_nErrorCode = errno;
}

CStringW CZotFile::GetErrorMessage() const
{
    return GetSystemErrorMessage(unsigned(m_nErrorCode));
}

void CZotFile::FormatFileOpenError(CStringW& error) const
{
    error.Format(u"Can not open file '%s'\nReason: %s", m_path.GetString(), GetErrorMessage().GetString());
}

void CZotFile::FormatReadError(CStringW& error) const
{
    error.Format(u"Can not read file '%s'\nReason: %s", m_path.GetString(), GetErrorMessage().GetString());
}

void CZotFile::FormatWriteError(CStringW& error) const
{
    error.Format(u"Can not write file '%s'\nReason: %s", m_path.GetString(), GetErrorMessage().GetString());
}

bool CZotFile::VerifyFileIsOpen(CStringW& error)
{
    if (m_stream)
        return true;
    m_nErrorCode = EBADF;
    error = u"File is not open";
    return false;
}

// The flag is set by a Read that came up short and cleared when a file is opened. Until then both
// Read and Seek64 are refused here.
bool CZotFile::VerifyNotEndOfFile(CStringW& error)
{
    if (!m_bEndOfFile)
        return true;
    error = u"Premature end of file";
    return false;
}

// Guards m_stream against being overwritten while it still owns an open stream, which would leak
// that stream and its descriptor.
bool CZotFile::VerifyIsNotAlreadyOpen(CStringW& error)
{
    if (!m_stream)
        return true;
    error = u"Opening file on description that is already open";
    return false;
}

int CZotFile::do_fseek(long long offset, int origin)
{
    int whence;
    switch (origin) {
    case ZOT_SEEK_SET:
        whence = SEEK_SET;
        break;
    case ZOT_SEEK_CUR:
        whence = SEEK_CUR;
        break;
    case ZOT_SEEK_END:
        whence = SEEK_END;
        break;
    default:
        // Sets errno by hand so that a caller's UpdateErrorCode picks up a meaningful code, as it
        // would after a failed fseeko.
        errno = EINVAL;
        return -1;
    }
    return fseeko(m_stream, off_t(offset), whence);
}

long long CZotFile::do_ftell()
{
    return (long long)ftello(m_stream);
}

// C stdio requires a positioning call between reading and writing on one stream. A seek by 0 from
// the current position satisfies that without moving, and it is made only when the direction
// changes. Opening sets the direction to reading, so the first Write after an open also seeks.
bool CZotFile::SyncReadWrite(bool write, CStringW& error)
{
    if (write == m_bLastWrite)
        return true;
    m_bLastWrite = write;
    if (do_fseek(0, ZOT_SEEK_CUR) != 0) {
        UpdateErrorCode();
        if (write)
            FormatWriteError(error);
        else
            FormatReadError(error);
        return false;
    }
    return true;
}

bool CZotFile::OpenUnixFile(const char16_t* path, int openFlags, unsigned short permissions, const char* stdioMode,
                            CStringW& error)
{
    ResetErrorCode();
    if (!VerifyIsNotAlreadyOpen(error))
        return false;
    m_bEndOfFile = false;
    m_path = path;
    m_bLastWrite = false;
    const CStringA path8 = XwPathUnicodeToUtf8(m_path);
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process executes. The
    // permissions matter only when the call creates the file, and the process umask is applied to
    // them.
    const int fd = ::open(path8.GetString(), openFlags | O_CLOEXEC, mode_t(permissions));
    if (fd < 0) {
        UpdateErrorCode();
        FormatFileOpenError(error);
        return false;
    }
    m_stream = ::fdopen(fd, stdioMode);
    if (!m_stream) {
        // The code is saved before the descriptor is closed, since close may change errno. fdopen
        // takes over the descriptor only on success, so on failure it must be closed here.
        UpdateErrorCode();
        FormatFileOpenError(error);
        ::close(fd);
        return false;
    }
    return true;
}

bool CZotFile::OpenForRead(const char16_t* path, CStringW& error)
{
    return OpenUnixFile(path, O_RDONLY, 0666, "rb", error);
}

bool CZotFile::CreateOrRewrite(const char16_t* path, CStringW& error)
{
    return OpenUnixFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, "wb", error);
}

bool CZotFile::CreateOrOpenForAppend(const char16_t* path, CStringW& error)
{
    if (!OpenUnixFile(path, O_WRONLY | O_CREAT | O_APPEND, 0666, "ab", error))
        return false;
    // O_APPEND already sends each write to the end. The seek makes GetPosition start from the
    // existing length instead of 0.
    return Seek(0, ZOT_SEEK_END, error);
}

bool CZotFile::CreateOrOpenForReadWrite(const char16_t* path, CStringW& error)
{
    // Without O_TRUNC an existing file keeps its contents, and writing starts over them at
    // position 0.
    return OpenUnixFile(path, O_RDWR | O_CREAT, 0666, "r+b", error);
}

bool CZotFile::Read(void* buffer, size_t size, size_t& bytesRead, CStringW& error)
{
    bytesRead = 0;
    ResetErrorCode();
    if (!VerifyFileIsOpen(error) || !VerifyNotEndOfFile(error))
        return false;
    if (size == 0)
        return true;
    if (!buffer) {
        m_nErrorCode = EINVAL;
        FormatReadError(error);
        return false;
    }
    if (!SyncReadWrite(false, error))
        return false;
    // One file is used by one thread at a time (its own state is not
    // guarded either), so the stream's lock is not taken; a single byte,
    // as a text decoder reads a header, is taken straight from the buffer.
    if (size == 1) {
        const int c = getc_unlocked(m_stream);
        bytesRead = c == EOF ? 0 : 1;
        if (c != EOF)
            *static_cast<unsigned char*>(buffer) = static_cast<unsigned char>(c);
    } else {
        bytesRead = fread_unlocked(buffer, 1, size, m_stream);
    }
    // A short count alone may just be the end of the file; ferror tells the two apart. On an error
    // the call fails even if some bytes arrived, and bytesRead still holds their number.
    if (bytesRead < size && ferror(m_stream)) {
        UpdateErrorCode();
        // The error indicator stays set otherwise, and every later read would
        // be taken for a failure of its own.
        clearerr(m_stream);
        FormatReadError(error);
        return false;
    }
    // The read that meets the end still succeeds. For a 10-byte file read in steps of 8, the calls
    // give 8, then 2 with the flag set, then fail. For an 8-byte file the second call succeeds
    // with 0 bytes and sets the flag.
    if (bytesRead < size || feof(m_stream))
        m_bEndOfFile = true;
    return true;
}

bool CZotFile::Write(const void* data, size_t size, CStringW& error)
{
    ResetErrorCode();
    if (!VerifyFileIsOpen(error))
        return false;
    if (size == 0)
        return true;
    if (!data) {
        m_nErrorCode = EINVAL;
        FormatWriteError(error);
        return false;
    }
    if (!SyncReadWrite(true, error))
        return false;
    // Success means that stdio accepted the bytes; they may still be in its buffer, and a failure
    // to store them can surface as late as Close.
    if (fwrite(data, 1, size, m_stream) < size) {
        UpdateErrorCode();
        clearerr(m_stream);
        FormatWriteError(error);
        return false;
    }
    return true;
}

bool CZotFile::Seek(long offset, int origin, CStringW& error)
{
    return Seek64((long long)offset, origin, error);
}

bool CZotFile::Seek64(long long offset, int origin, CStringW& error)
{
    ResetErrorCode();
    if (!VerifyFileIsOpen(error) || !VerifyNotEndOfFile(error))
        return false;
    if (do_fseek(offset, origin) != 0) {
        UpdateErrorCode();
        FormatReadError(error);
        return false;
    }
    return true;
}

// Asks the file system, so the stream position does not move. Bytes still waiting in the stdio
// buffer are not counted. Returns -1 with the error code set on failure.
long CZotFile::GetLength()
{
    ResetErrorCode();
    if (!m_stream) {
        m_nErrorCode = EBADF;
        return -1;
    }
    struct stat st;
    if (::fstat(fileno(m_stream), &st) != 0) {
        UpdateErrorCode();
        return -1;
    }
    return long(st.st_size);
}

long CZotFile::GetPosition()
{
    ResetErrorCode();
    if (!m_stream) {
        m_nErrorCode = EBADF;
        return -1;
    }
    const long long position = do_ftell();
    if (position < 0)
        UpdateErrorCode();
    return long(position);
}

bool CZotFile::Close(CStringW& error)
{
    ResetErrorCode();
    if (!m_stream)
        return true;
    FILE* stream = m_stream;
    // Cleared before fclose because the stream is unusable afterwards even when fclose fails. A
    // second Close then finds nothing open and succeeds.
    m_stream = nullptr;
    // fclose is where buffered bytes reach the file, so its failure is a
    // failed write and must reach the caller.
    if (fclose(stream) != 0) {
        UpdateErrorCode();
        error = GetErrorMessage();
        return false;
    }
    return true;
}

bool CZotFile::Close()
{
    CStringW ignored;
    return Close(ignored);
}

// ---- CZotMemoryStream -----------------------------------------------------------

CZotMemoryStream::CZotMemoryStream() noexcept : m_pTarget(&m_own) {}

// Works directly on the caller's array, which must outlive the stream. In read mode the range is
// taken from the array's storage as it is now; in write mode no range is set and data goes to the
// end of the array.
CZotMemoryStream::CZotMemoryStream(ZOT::CZotArray<uint8_t>& array, bool write, bool compare)
    : m_bWrite(write), m_bCompare(compare), m_pTarget(&array)
{
    if (!write) {
        m_start = m_read = array.GetData();
        m_end = m_start ? m_start + array.GetCount() : nullptr;
    }
}

CZotMemoryStream::CZotMemoryStream(const ZOT::CZotArray<uint8_t>& array) : m_pTarget(&m_own)
{
    m_start = m_read = array.GetData();
    m_end = m_start ? m_start + array.GetCount() : nullptr;
    // An empty array counts as already at its end, so the first Read reports a premature end.
    m_bEndOfData = array.IsEmpty();
}

// The bytes are not copied, so they must stay valid while the stream reads them. Null data selects
// the target array instead, which is how a stream reads back what was written to it.
void CZotMemoryStream::OpenMemToRead(const uint8_t* data, size_t length)
{
    if (!data) {
        data = m_pTarget->GetData();
        length = m_pTarget->GetCount();
    }
    m_start = m_read = data;
    m_end = data ? data + length : nullptr;
    m_bWrite = false;
    m_bCompare = false;
    m_bEndOfData = (m_start == m_end);
}

void CZotMemoryStream::OpenMemToWrite(unsigned growBy)
{
    m_pTarget->SetCount(0, int(growBy > unsigned(INT_MAX) ? INT_MAX : growBy));
    m_growBy = growBy;
    // The old range may have pointed into the storage just freed.
    m_start = m_read = m_end = nullptr;
    m_bWrite = true;
    m_bEndOfData = false;
}

// In write mode the pointer is good only until the next Write, which may move the storage. In read
// mode it is the start of the range, not the current read position.
const uint8_t* CZotMemoryStream::GetData() const noexcept
{
    return m_bWrite ? m_pTarget->GetData() : m_start;
}

bool CZotMemoryStream::Read(void* buffer, size_t size, size_t& bytesRead, CStringW& error)
{
    ZOTASSERT(!m_bWrite);
    if (m_bEndOfData) {
        error = u"Premature end of file";
        return false;
    }
    if (size == 0)
        return true;
    if (!RangeIsSet()) {
        error = u"reading not initialized";
        return false;
    }
    const size_t left = size_t(m_end - m_read);
    const size_t n = size < left ? size : left;
    // A null buffer skips the bytes: the position and bytesRead advance as for a normal read.
    if (buffer && n)
        std::memcpy(buffer, m_read, n);
    m_read += n;
    bytesRead = n;
    if (n < size)
        m_bEndOfData = true;
    return true;
}

// Lengthens the target by size bytes and returns where they begin; the caller must fill them.
// Offsets are noted before resizing because the old pointers are invalid once the storage moves.
// The range keeps its length, so appended bytes do not become readable through it.
uint8_t* CZotMemoryStream::GrowTarget(size_t size)
{
    const size_t count = m_pTarget->GetCount();
    if (size > SIZE_MAX - count)
        ZOT::ThrowMemoryException();
    const size_t needed = count + size;
    // A range read from this very array (a caller's array in read mode, or
    // OpenMemToRead of what was written) must follow the storage when it moves.
    const uint8_t* oldData = m_pTarget->GetData();
    const bool rangeInTarget = oldData && m_start == oldData;
    const size_t readOffset = rangeInTarget ? size_t(m_read - m_start) : 0;
    const size_t rangeLength = rangeInTarget ? size_t(m_end - m_start) : 0;

    const size_t capacity = m_pTarget->GetCapacity();
    if (needed > capacity) {
        // Reserve by doubling (at least the grow step): sizing up and back
        // keeps the storage, so a long run of small writes copies each byte
        // only a few times.
        size_t step = capacity > m_growBy ? capacity : size_t(m_growBy);
        // With capacity 100, a grow step of 16 and 110 bytes needed, 200 are reserved. With
        // capacity 0 and 40 needed, the step gives only 16, so 40 is used. The sum is capped at
        // SIZE_MAX instead of wrapping.
        size_t reserve = step > SIZE_MAX - capacity ? SIZE_MAX : capacity + step;
        if (reserve < needed)
            reserve = needed;
        // If the generous reservation fails, the exact size is tried before giving up.
        if (!m_pTarget->SetCount(reserve) && !m_pTarget->SetCount(needed))
            ZOT::ThrowMemoryException();
    }
    if (!m_pTarget->SetCount(needed))
        ZOT::ThrowMemoryException();
    if (rangeInTarget) {
        m_start = m_pTarget->GetData();
        m_read = m_start + readOffset;
        m_end = m_start + rangeLength;
    }
    return m_pTarget->GetData() + count;
}

bool CZotMemoryStream::Write(const void* data, size_t size, CStringW& /*error*/)
{
    if (size && !data) {
        ZOTASSERT(data != nullptr);
        return false;
    }
    // Compare mode stores nothing and checks the data against the range at the read position. Over
    // "abcd", writing "ab" succeeds and advances to 2; writing "xy" then returns false and stays
    // at 2.
    if (m_bCompare) {
        if (!RangeIsSet() || size > size_t(m_end - m_read))
            return false;
        if (size && std::memcmp(m_read, data, size) != 0)
            return false;
        m_read += size;
        return true;
    }
    ZOTASSERT(m_bWrite);
    if (size == 0)
        return true;
    // The data must not lie inside the target array, since growing it can move the storage before
    // the copy.
    std::memcpy(GrowTarget(size), data, size);
    return true;
}

bool CZotMemoryStream::Seek(long offset, int origin, CStringW& error)
{
    if (!RangeIsSet()) {
        error = u"reading not initialized";
        return false;
    }
    // Computed in integers: a pointer outside the range may not even be formed.
    const long long length = (long long)(m_end - m_start);
    long long position;
    bool overflow = false;
    switch (origin) {
    case ZOT_SEEK_SET:
        position = offset;
        break;
    case ZOT_SEEK_CUR:
        overflow = __builtin_add_overflow((long long)(m_read - m_start), (long long)offset, &position);
        break;
    case ZOT_SEEK_END:
        // The offset counts backwards from the end: with length 10, an offset of 3 gives position
        // 7, and a negative one lands past the end.
        overflow = __builtin_sub_overflow(length, (long long)offset, &position);
        break;
    default:
        return false;
    }
    // Overflow is turned into an out-of-range value on the proper side, so the checks below clamp
    // it like any other. From the end it can only happen with a negative offset, which means past
    // the end.
    if (overflow)
        position = (origin == ZOT_SEEK_CUR) == (offset > 0) ? LLONG_MAX : -1;
    // The position just after the last byte is allowed. Anything beyond either end returns false
    // but still moves the read position to that end.
    if (position > length) {
        m_read = m_end;
        return false;
    }
    if (position < 0) {
        m_read = m_start;
        return false;
    }
    m_read = m_start + position;
    return true;
}

long CZotMemoryStream::GetLength()
{
    if (m_bWrite)
        return long(m_pTarget->GetCount());
    return long(m_end - m_start);
}

// Writes only append, so in write mode the position equals the length.
long CZotMemoryStream::GetPosition()
{
    if (m_bWrite)
        return long(m_pTarget->GetCount());
    return long(m_read - m_start);
}

// Nothing is released, so the written bytes stay available through GetData or OpenMemToRead after
// closing.
bool CZotMemoryStream::Close(CStringW& /*error*/)
{
    return true;
}

CStringW CZotMemoryStream::GetFilePath() const
{
    return CStringW(u"<memory>");
}
