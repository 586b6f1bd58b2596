/*
 * Keeps named blocks of item data in memory and mirrors them in a file of records, where a later
 * record for a name overrides an earlier one. Load replays the whole file, or just what was added
 * since m_file, the stamp of the file as last read or written. Save first takes in what other
 * programs wrote, then appends the dirty entries under a shared lock or rewrites the file under an
 * exclusive one, and finally marks the entries saved. The item-level class adds access to the
 * fields inside a block. The flock calls order programs sharing the file; the map in memory has no
 * lock here.
 */
#include "QvObjectDataCache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "fileflags/FileFlags.h"
#include "zot-fileio.h"
#include "zot-hash.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-string-util.h"
#include "zot-time.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

// LoadFromFile accepts exactly this value. Raising it makes existing files fail to load, and a
// later Save then replaces them from memory.
constexpr uint32_t kFormatVersion = 1;
// Start value for the CRC of the file header and of each record; writer and reader have to use the
// same one.
constexpr unsigned short kCrcStart = 0x55AA;
// Little-endian layout: kind at 0, type at 2, mode at 4, creation time at 8, write time at 16,
// item length at 28, name length at 32, data length at 36, zeros between. Name, data and a
// two-byte CRC follow. MakeRecord and ReadRecords both spell out these offsets and have to change
// together.
constexpr size_t kRecordHeaderSize = 40;
// Entries with names this long get no record, and MarkEntriesSaved drops them from memory.
constexpr int kMaxNameUnits = 65536;
constexpr uint32_t kEntryBins = 5167;

// These values are stored in files. ReadRecords takes a kind above enRemovalRecord for damage, so
// a new kind needs that test changed as well.
enum : uint16_t { enDataRecord = 0, enRemovalRecord = 1 };

// The Put and Get helpers go byte by byte, so the file does not depend on the machine's byte order
// or on alignment: 0x1234 is stored as 34 12.
void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t Get64(const uint8_t* p)
{
    return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32;
}

uint64_t ToFileTime(int64_t seconds)
{
    const _FILETIME ft = UnixTimeToFileTime(seconds);
    return uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}
int64_t FromFileTime(uint64_t value)
{
    _FILETIME ft;
    ft.dwLowDateTime = uint32_t(value);
    ft.dwHighDateTime = uint32_t(value >> 32);
    uint32_t seconds = 0;
    FileTimeToUnixTime(ft, seconds);
    // The all-ones result stands for no usable time and becomes 0, so it does not turn into a
    // real-looking date.
    return seconds == 0xFFFFFFFFu ? 0 : int64_t(seconds);
}

// Decides whether cached data still belongs to an item: both times and the length have to agree,
// and one difference makes the entry stale.
bool SameAttrs(const CQvObjectAttributes& a, const CQvObjectAttributes& b)
{
    return a.m_nCreationTime == b.m_nCreationTime && a.m_nLastWriteTime == b.m_nLastWriteTime &&
           a.m_nLength == b.m_nLength;
}

bool SameBytes(const ZOT::CZotArray<uint8_t>& a, const uint8_t* data, size_t size)
{
    // Two empty blocks are equal without a memcmp, which must not be given the null pointers that
    // empty arrays may hold.
    return a.GetCount() == size && (size == 0 || std::memcmp(a.GetData(), data, size) == 0);
}

void SetBytes(ZOT::CZotArray<uint8_t>& target, const uint8_t* data, size_t size)
{
    target.SetCount(size);
    if (size)
        std::memcpy(target.GetData(), data, size);
}

// Leaves m_pSaved out on purpose: a saved state has no saved state of its own, and SetData still
// needs the target's m_pSaved while copying from it.
void CopyInfo(const CQvObjectDataCacheFile::CQvObjectDataInfo& from, CQvObjectDataCacheFile::CQvObjectDataInfo& to)
{
    to.m_bInFile = from.m_bInFile;
    to.m_bDirty = from.m_bDirty;
    to.m_bRemoved = from.m_bRemoved;
    to.m_attrs = from.m_attrs;
    SetBytes(to.m_caData, from.m_caData.GetData(), from.m_caData.GetCount());
}

/** Keeps a map from rehashing while entries are removed during a walk. */
class CWalkGuard
{
public:
    explicit CWalkGuard(CQvObjectDataCacheFile::CEntryMap& map) : m_map(map) { m_map.DisableAutoRehash(); }
    ~CWalkGuard() { m_map.EnableAutoRehash(); }
    CWalkGuard(const CWalkGuard&) = delete;
    CWalkGuard& operator=(const CWalkGuard&) = delete;

private:
    CQvObjectDataCacheFile::CEntryMap& m_map;
};

CStringW SystemText(int error)
{
    ZotTermErr ignored;
    return GetSysErr(error, ignored);
}

/** No cache file comes near this size; a larger one is damaged. */
constexpr int64_t kMaxCacheFileBytes = int64_t(1) << 30;

/** What OpenCacheFile gives for anything but a regular file in the file's place. */
constexpr int kNotRegular = -2;

/**
 * Opens the cache file (flags and close-on-exec) without waiting on a pipe
 * in its place: the descriptor, -1 with errno, or kNotRegular for a pipe,
 * a device or a folder, which is never read nor replaced.
 */
int OpenCacheFile(const char* path8, int flags)
{
    // Without O_NONBLOCK, opening a pipe for reading would wait for a writer. The flag is taken
    // off again once the file is known to be regular.
    const int fd = ::open(path8, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    // Tested on the open descriptor and not on the path, so the answer holds for the very file
    // that is read later, whatever the path names by then.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // This value is negative too, so callers have to test for it before their general fd < 0
        // branch, which looks at errno.
        return kNotRegular;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

/** Writes all of size bytes with one write call; a short write is a failure. */
bool WriteOnce(int fd, const uint8_t* data, size_t size, CStringW& errText)
{
    ssize_t n;
    do
        n = ::write(fd, data, size);
    while (n < 0 && errno == EINTR);
    // A short write is not continued: the rest would need a second write, and another program's
    // record could land between the two halves.
    if (n == ssize_t(size))
        return true;
    errText.Format(u"cannot write cache file: %s", n < 0 ? SystemText(errno).GetString() : u"short write");
    return false;
}

/** Starts the file image with its header: the signature, the format
 *  version and the CRC of both. */
void PutFileHeader(ZOT::CZotArray<uint8_t>& bytes, const char* signature)
{
    bytes.SetCount(CQvObjectDataCacheFile::FileHeader::enSize);
    std::memcpy(bytes.GetData(), signature, CQvObjectDataCacheFile::FileHeader::enFileFormatSignatureSize);
    Put32(bytes.GetData() + 8, kFormatVersion);
    // Covers bytes 0 to 11, the signature and the version; LoadFromFile recomputes it over the
    // same twelve bytes.
    Put16(bytes.GetData() + 12, crc16_update_block(bytes.GetData(), 12, kCrcStart));
}

/** Makes room for capacity bytes in one step (the array holds the file's
 *  header already: emptying it would free its storage). Without the memory
 *  the array keeps growing step by step as before. */
void ReserveRecordBytes(ZOT::CZotArray<uint8_t>& bytes, size_t capacity)
{
    const size_t count = bytes.GetCount();
    if (count == 0 || capacity <= bytes.GetCapacity())
        return;
    // Raising the count and setting it back leaves the larger storage behind, so the SetCount
    // calls in MakeRecord need not move the bytes. A failed first call changes nothing that
    // matters: the later calls grow the array themselves.
    if (bytes.SetCount(capacity))
        bytes.SetCount(count);
}

/** Waits for a lock on the open file; the kernel drops it when the file is
 *  closed or its holder dies. */
void LockFile(int fd, int operation)
{
    // A signal can end the wait before the lock is taken, hence the loop.
    while (::flock(fd, operation) != 0 && errno == EINTR) {
    }
}

} // namespace

// ---- reading ------------------------------------------------------------------

/** Buffered reads from a descriptor, knowing how many bytes the file holds, so
 *  no length read from it is trusted beyond the bytes actually present. */
class CQvObjectDataCacheFile::CReader
{
public:
    // start and length are both offsets from the beginning of the file: reading what was added to
    // a file grown from 500 to 620 bytes takes 500 and 620, not 120.
    CReader(int fd, int64_t start, int64_t length) : m_fd(fd), m_pos(start), m_length(length) {}

    /** Reads up to size bytes; got tells how many (fewer only at the end). */
    bool Read(uint8_t* out, size_t size, size_t& got, CStringW& errText)
    {
        got = 0;
        while (got < size) {
            if (m_bufPos == m_bufFill) {
                if (!Fill(errText))
                    return false;
                // An empty buffer after a successful Fill is the end of the file. The result stays
                // true, so callers tell the two cases apart: false is a read error, true with a
                // small got is the end.
                if (m_bufFill == 0)
                    return true;
            }
            const size_t n = std::min(size - got, m_bufFill - m_bufPos);
            std::memcpy(out + got, m_buf + m_bufPos, n);
            m_bufPos += n;
            got += n;
        }
        return true;
    }
    /** Bytes left before the length the file had when the read began. */
    int64_t Remaining() const { return m_length - Position(); }
    // m_pos is where the next Fill starts, so the unread part of the buffer is taken off: after a
    // fill of 65536 bytes from 0 and a read of 14, it is 65536 - 65522 = 14.
    int64_t Position() const { return m_pos - int64_t(m_bufFill - m_bufPos); }

private:
    bool Fill(CStringW& errText)
    {
        // Emptied before the read, so a failed one cannot leave old bytes to be handed out again.
        m_bufPos = m_bufFill = 0;
        ssize_t n;
        do
            n = ::pread(m_fd, m_buf, sizeof m_buf, m_pos);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            errText.Format(u"cannot read cache file: %s", SystemText(errno).GetString());
            return false;
        }
        m_bufFill = size_t(n);
        m_pos += n;
        return true;
    }

    int m_fd;
    int64_t m_pos;
    int64_t m_length;
    // Part of the object itself. LoadFromFile makes its readers as local variables, so this
    // storage comes from the stack.
    uint8_t m_buf[65536];
    size_t m_bufPos = 0;
    size_t m_bufFill = 0;
};

// ---- the file-level cache -------------------------------------------------------

CQvObjectDataCacheFile::CQvObjectDataCacheFile(const char* signature) : m_entries(kEntryBins)
{
    ZOTASSERT(std::strlen(signature) == FileHeader::enFileFormatSignatureSize);
    // A signature of the asserted length is copied without a terminator; its users compare and
    // copy it by size and not as a string.
    std::strncpy(m_sFileFormatSignature, signature, FileHeader::enFileFormatSignatureSize);
}

// Saves nothing: changes still dirty at this point are lost unless Save ran before.
CQvObjectDataCacheFile::~CQvObjectDataCacheFile() = default;

// The counts are of records in the file, not of entries in memory: a name saved three times counts
// three. NeedCompacting lives on that difference, so they restart whenever the file is read from
// its start or written anew.
void CQvObjectDataCacheFile::ResetCounts()
{
    m_nRecordCount = 0;
    m_recordsPerType.RemoveAll();
}

void CQvObjectDataCacheFile::CountRecord(int32_t type)
{
    ++m_nRecordCount;
    ++m_recordsPerType[type];
}

uint32_t CQvObjectDataCacheFile::GetRecordCount(int32_t type) const
{
    // Stays 0 when the lookup finds no records of the type.
    uint32_t n = 0;
    m_recordsPerType.Lookup(type, n);
    return n;
}

void CQvObjectDataCacheFile::Clear(bool keepDirty)
{
    ++m_nEntryEdits;
    // Without a stamp the next load cannot continue from a known end and reads the whole file.
    m_file = FileStamp();
    bool kept = false;
    {
        CWalkGuard guard(m_entries);
        for (POSITION pos = m_entries.GetStartPosition(); pos;) {
            // GetNext moves pos on before the entry at here is removed, so the walk does not step
            // from a deleted node.
            POSITION here = pos;
            CEntryMap::CPair* pair = m_entries.GetNext(pos);
            if (keepDirty && pair->m_value->m_bDirty) {
                kept = true;
                continue;
            }
            m_entries.RemoveKey(m_entries.GetKeyAt(here));
        }
    }
    if (kept)
        m_bModified = true;
}

// Marks entries and leaves them in the map: each removal still has to reach the file as a record.
// LookupData treats them as missing meanwhile, and MarkEntriesSaved takes them out after the save.
void CQvObjectDataCacheFile::RemoveAllOfType(int32_t type)
{
    ++m_nEntryEdits;
    bool any = false;
    for (POSITION pos = m_entries.GetStartPosition(); pos;) {
        CEntryMap::CPair* pair = m_entries.GetNext(pos);
        if (pair->m_key.m_Type != type)
            continue;
        pair->m_value->m_bDirty = true;
        pair->m_value->m_bRemoved = true;
        any = true;
    }
    if (any)
        m_bModified = true;
}

// Applies one data record read from the file; it is not a change made by a caller, so it never
// makes an entry dirty. A clean entry takes over the record's content, while an unsaved change or
// removal in memory wins over it.
void CQvObjectDataCacheFile::OnSetObjectData(const CQvObjectName& name, const CQvObjectAttributes& attrs,
                                             const uint8_t* data, size_t size)
{
    ++m_nEntryEdits;
    ++m_nEntryChanges;
    if (CEntryMap::CPair* pair = m_entries.Lookup(name)) {
        CQvObjectDataInfo& info = *pair->m_value;
        // A removal waiting to be saved is newer than the record, which must not bring the entry
        // back.
        if (info.m_bRemoved)
            return;
        // The file already holds exactly the pending change, for instance because another program
        // stored the same data. Nothing is left to write for this name, and the state to undo to
        // is obsolete.
        if (info.m_bDirty && SameAttrs(info.m_attrs, attrs) && SameBytes(info.m_caData, data, size)) {
            info.m_bDirty = false;
            info.m_bInFile = true;
            info.m_pSaved.Free();
            return;
        }
        if (info.m_bDirty) {
            // A change not saved yet is newer than anything in the file (a
            // reload may replay older records of this very name): it stays,
            // and the record becomes the file state an undo returns to.
            if (!info.m_pSaved)
                info.m_pSaved.Attach(new CQvObjectDataInfo);
            info.m_pSaved->m_bInFile = true;
            info.m_pSaved->m_attrs = attrs;
            SetBytes(info.m_pSaved->m_caData, data, size);
            info.m_bInFile = true;
            return;
        }
        info.m_attrs = attrs;
        SetBytes(info.m_caData, data, size);
        return;
    }
    ZOT::CZotAutoPtr<CQvObjectDataInfo> info(new CQvObjectDataInfo);
    info->m_bInFile = true;
    info->m_attrs = attrs;
    SetBytes(info->m_caData, data, size);
    m_entries[name] = info;
}

// Takes the entry out at once and leaves nothing to save. That suits a removal record just read;
// after CheckList the file keeps its old record until a rewrite from memory leaves it out.
bool CQvObjectDataCacheFile::OnRemoveObjectData(const CQvObjectName& name)
{
    ++m_nEntryEdits;
    return m_entries.RemoveKey(name);
}

POSITION CQvObjectDataCacheFile::GetSaveStartPosition() const
{
    return m_entries.GetStartPosition();
}

// info points at the map's own object, which stays owned by the map and is gone once the entry is
// removed.
void CQvObjectDataCacheFile::GetSaveNextAssoc(POSITION& pos, CQvObjectName& name, CQvObjectDataInfo*& info) const
{
    const CEntryMap::CPair* pair = m_entries.GetNext(pos);
    name = pair->m_key;
    info = pair->m_value;
}

// Asks for a rewrite when more than half of the records are superseded or removals: with 100
// entries, 200 records still pass and 201 do not. flag is set but not cleared, so the caller
// starts it as false.
bool CQvObjectDataCacheFile::NeedCompacting(bool& flag)
{
    if (m_nRecordCount > 2 * m_entries.GetCount()) {
        flag = true;
        return true;
    }
    return false;
}

// Nothing to do at this level: RewriteFile writes at most one record per entry, which already
// leaves the superseded ones behind.
void CQvObjectDataCacheFile::Compact(bool /*flag*/) {}

// info is lent, not given: it points into the cache and ends with the entry. On false neither
// output is touched.
bool CQvObjectDataCacheFile::LookupData(const CQvObjectName& name, const CQvObjectDataInfo*& info,
                                        CQvObjectAttributes& attrs) const
{
    const CEntryMap::CPair* pair = m_entries.Lookup(name);
    if (!pair || pair->m_value->m_bRemoved)
        return false;
    info = pair->m_value;
    attrs = pair->m_value->m_attrs;
    return true;
}

// Returns true when the entry now differs from the file or force is set, false when the file
// already holds this value. Example: the file holds A; setting B keeps A in m_pSaved and marks the
// entry dirty; setting A again restores it, clears the mark and returns false.
bool CQvObjectDataCacheFile::SetData(const CQvObjectName& name, const CQvObjectAttributes& attrs,
                                     const uint8_t* data, size_t size, bool force)
{
    // Raised on entry, even when the call ends up changing nothing; m_nEntryChanges below moves
    // just for a new entry or different attributes.
    ++m_nEntryEdits;
    ZOTASSERT(name.m_sName.IsEmpty() || name.m_sName[0] != '/');

    // One walk of the name's bin finds an entry or makes its place: filling
    // a cache of many items is bound by touching their nodes.
    ZOT::CZotAutoPtr<CQvObjectDataInfo>& slot = m_entries[name];
    CQvObjectDataInfo* info = slot;
    // Whatever follows, the entry ends with these attributes.
    if (!info || !SameAttrs(info->m_attrs, attrs))
        ++m_nEntryChanges;
    if (info) {
        // With force the comparison is skipped, so identical data is marked dirty and written
        // again.
        if (!force && info->m_bInFile) {
            // The comparison is with what the file holds. That is the saved state if the entry was
            // changed since, and the entry itself otherwise.
            const CQvObjectDataInfo& inFile = info->m_pSaved ? *info->m_pSaved : *info;
            if (SameAttrs(inFile.m_attrs, attrs) && SameBytes(inFile.m_caData, data, size)) {
                if (info->m_pSaved) {
                    CopyInfo(*info->m_pSaved, *info);
                    info->m_pSaved.Free();
                }
                // The copy can bring both marks along: RemoveData sets them without keeping a
                // saved state, so a later SetData saves them as they are. Clearing them also lets
                // SetData with the old content take back a removal.
                info->m_bDirty = false;
                info->m_bRemoved = false;
                // Other entries may still be dirty. Finding out takes a walk over the whole map,
                // which is left to RecheckModified at the next save.
                if (m_bModified)
                    m_bRecheck = true;
                return false;
            }
        }
        // Done for the first change after the file state; later ones find m_pSaved set and leave
        // it, so it keeps describing the file and not an intermediate value.
        if (info->m_bInFile && !info->m_pSaved) {
            ZOT::CZotAutoPtr<CQvObjectDataInfo> saved(new CQvObjectDataInfo);
            CopyInfo(*info, *saved);
            info->m_pSaved = saved;
        }
        info->m_bDirty = true;
    } else {
        try {
            info = new CQvObjectDataInfo;
        } catch (...) {
            // No entry without its data: every reader dereferences it.
            m_entries.RemoveKey(name);
            throw;
        }
        slot.Attach(info);
        info->m_bDirty = true;
    }
    // data must not point into this entry's own bytes, which SetBytes may move while resizing;
    // CopyData makes a copy for that reason.
    SetBytes(info->m_caData, data, size);
    info->m_attrs = attrs;
    info->m_bRemoved = false;
    m_bModified = true;
    return true;
}

void CQvObjectDataCacheFile::CheckList(int32_t type, const CAttributesMap& current, bool compareAttrs)
{
    class CInMap : public CCurrentItems
    {
    public:
        explicit CInMap(const CAttributesMap& map) : m_map(map) {}
        bool Find(const CQvObjectName& name, CQvObjectAttributes& attrs) const override
        {
            return m_map.Lookup(name, attrs);
        }

    private:
        const CAttributesMap& m_map;
    };
    // CInMap keeps just a reference to the map; the temporary lives until the call returns, which
    // is long enough.
    CheckList(type, CInMap(current), compareAttrs);
}

void CQvObjectDataCacheFile::CheckList(int32_t type, const CCurrentItems& current, bool compareAttrs)
{
    CWalkGuard guard(m_entries);
    CQvObjectAttributes now;
    for (POSITION pos = m_entries.GetStartPosition(); pos;) {
        const CEntryMap::CPair* pair = m_entries.GetNext(pos);
        if (pair->m_key.m_Type != type)
            continue;
        // now is filled by a successful Find, so the attributes may be compared only after that
        // test, in this order.
        if (!current.Find(pair->m_key, now) || (compareAttrs && !SameAttrs(now, pair->m_value->m_attrs))) {
            // A copy, because the removal destroys the pair this key belongs to while the name is
            // still in use.
            const CQvObjectName name = pair->m_key;
            OnRemoveObjectData(name);
        }
    }
}

// Fills the stamp except for its tail, which SetKnownLength adds. The caller passes a path or a
// descriptor, matching the way st was obtained; a path is not followed through a link, as with
// lstat.
void CQvObjectDataCacheFile::StampFromStat(const struct stat& st, int fd, const char* path, FileStamp& stamp)
{
    struct statx sx;
    const int rc = path ? ::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx)
                        : ::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx);
    // 0 stands for a file system that does not tell the birth time.
    stamp.birthNs = rc == 0 && (sx.stx_mask & STATX_BTIME)
                        ? int64_t(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec
                        : 0;
    // Despite the field's name this is the time of the last status change, which moves with a
    // chmod as well as with a write.
    stamp.attrs.m_nCreationTime = int64_t(st.st_ctim.tv_sec);
    stamp.attrs.m_nLastWriteTime = int64_t(st.st_mtim.tv_sec);
    stamp.attrs.m_nLength = int64_t(st.st_size);
    stamp.dev = uint64_t(st.st_dev);
    stamp.ino = uint64_t(st.st_ino);
    stamp.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

// Cuts the stamp down to the part of the file this object really knows, and remembers the last
// bytes before that point for TailMatches. A file shorter than the tail buffer is remembered
// whole; a failed or short read leaves tailLength 0, meaning no tail to compare.
void CQvObjectDataCacheFile::SetKnownLength(int fd, int64_t length, FileStamp& stamp)
{
    stamp.attrs.m_nLength = length;
    const int64_t n = std::min<int64_t>(length, int64_t(sizeof stamp.tail));
    const ssize_t got = n > 0 ? ::pread(fd, stamp.tail, size_t(n), off_t(length - n)) : 0;
    stamp.tailLength = got == ssize_t(n) ? uint32_t(n) : 0;
}

// Appending leaves the bytes before the known end alone, so an equal tail at the old place fits a
// file that merely grew. Different bytes, or too few of them, show that the content was replaced
// in the same file. An empty tail proves nothing and counts as a match.
bool CQvObjectDataCacheFile::TailMatches(int fd, const FileStamp& stamp)
{
    if (stamp.tailLength == 0)
        return true;
    uint8_t now[sizeof stamp.tail];
    const ssize_t got = ::pread(fd, now, stamp.tailLength, off_t(stamp.attrs.m_nLength - stamp.tailLength));
    return got == ssize_t(stamp.tailLength) && std::memcmp(now, stamp.tail, stamp.tailLength) == 0;
}

bool CQvObjectDataCacheFile::IsUptodate(const CStringW& path, CQvObjectAttributes& attrs, bool& exists) const
{
    return IsUptodateAt(XwPathUnicodeToUtf8(path), attrs, exists);
}

bool CQvObjectDataCacheFile::IsUptodateAt(const CStringA& path8, CQvObjectAttributes& attrs, bool& exists) const
{
    struct stat st;
    // lstat looks at the entry itself, so a link put in the file's place does not pass for the
    // file it points to.
    exists = ::lstat(path8.GetString(), &st) == 0;
    if (!exists) {
        attrs = CQvObjectAttributes();
        return false;
    }
    FileStamp now;
    StampFromStat(st, -1, path8.GetString(), now);
    attrs = now.attrs;
    // The times in the attributes are whole seconds, so the status-change time in nanoseconds is
    // compared too; it shows a second write within the same second. An empty file does not count
    // as up to date.
    return SameAttrs(now.attrs, m_file.attrs) && now.attrs.m_nLength != 0 && now.SameFile(m_file) &&
           now.ctimeNs == m_file.ctimeNs;
}

// Replays records from the reader's position, up to maxCount, or to the end of the file when it is
// negative. Records before a damaged one have been applied by the time this returns false, and
// count tells how many.
bool CQvObjectDataCacheFile::ReadRecords(CReader& in, int maxCount, uint32_t& count, CStringW& errText)
{
    count = 0;
    ZOT::CZotArray<uint8_t> nameBytes;
    ZOT::CZotArray<uint8_t> data;
    while (maxCount < 0 || count < uint32_t(maxCount)) {
        uint8_t header[kRecordHeaderSize];
        size_t got = 0;
        if (!in.Read(header, sizeof header, got, errText))
            return false;
        // Ending exactly between two records is the normal end; ending inside a header is damage.
        if (got == 0)
            return true;
        if (got < sizeof header) {
            errText = u"Unexpected end of block";
            return false;
        }
        const uint32_t kind = Get16(header);
        const uint32_t nameLength = Get16(header + 32);
        const uint32_t dataLength = Get32(header + 36);
        if (kind > enRemovalRecord || nameLength == 0 || dataLength > kMaxDataLength) {
            errText = u"Invalid cache file format";
            return false;
        }
        // A removal carries no data bytes, so a length in its header is not used for reading.
        const uint32_t dataToRead = kind == enDataRecord ? dataLength : 0;
        // Lengths are checked against the bytes present before anything is
        // allocated for them.
        if (in.Remaining() < int64_t(nameLength) + dataToRead) {
            errText = u"Unexpected end of block";
            return false;
        }
        // The sum runs over the header, the name and the data in the order and form in which they
        // are stored, so it can be checked before the bytes are used.
        unsigned short crc = crc16_update_block(header, int(sizeof header), kCrcStart);
        nameBytes.SetCount(nameLength);
        data.SetCount(dataToRead);
        if (!in.Read(nameBytes.GetData(), nameLength, got, errText))
            return false;
        if (got < nameLength) {
            errText = u"Unexpected end of block";
            return false;
        }
        if (dataToRead) {
            if (!in.Read(data.GetData(), dataToRead, got, errText))
                return false;
            if (got < dataToRead) {
                errText = u"Unexpected end of block";
                return false;
            }
        }
        crc = crc16_update_block(nameBytes.GetData(), int(nameLength), crc);
        if (dataToRead)
            crc = crc16_update_block(data.GetData(), int(dataToRead), crc);
        uint8_t stored[2];
        if (!in.Read(stored, 2, got, errText))
            return false;
        if (got < 2) {
            errText = u"Unexpected end of record";
            return false;
        }
        if (Get16(stored) != crc) {
            errText = u"Cache file data error";
            return false;
        }

        // The CRC covers the garbled bytes, hence the check first. MakeRecord calls the same
        // function when writing, so applying it twice has to give back the original.
        QvSimpleGarble(nameBytes.GetData(), int(nameLength));
        if (dataToRead)
            QvSimpleGarble(data.GetData(), int(dataToRead));
        CQvObjectName name;
        if (!QvUtf8ToUnicode(reinterpret_cast<const char*>(nameBytes.GetData()), int(nameLength), name.m_sName,
                             errText))
            return false;
        // The narrow cast brings back the sign: a type of -1 is stored as FF FF, read as 65535 and
        // becomes -1 again.
        name.m_Type = int16_t(Get16(header + 2));
        name.m_Mode = int16_t(Get16(header + 4));
        if (kind == enDataRecord) {
            CQvObjectAttributes attrs;
            attrs.m_nCreationTime = FromFileTime(Get64(header + 8));
            attrs.m_nLastWriteTime = FromFileTime(Get64(header + 16));
            attrs.m_nLength = Get32(header + 28);
            OnSetObjectData(name, attrs, data.GetData(), dataToRead);
        } else {
            ZOTASSERT(dataLength == 0);
            OnRemoveObjectData(name);
        }
        // Removals and superseded records count as well, since they take up room in the file.
        ++count;
        ++m_recordsPerType[name.m_Type];
    }
    return true;
}

// Brings the map up to date from an open file, which stays open and belongs to the caller. When
// the file only grew, an incremental call reads just the new part; otherwise the file is read from
// its header. m_file is set on success alone, so a failed call does not move the known end.
bool CQvObjectDataCacheFile::LoadFromFile(int fd, bool incremental, CStringW& errText)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        errText = SystemText(errno);
        return false;
    }
    FileStamp now;
    StampFromStat(st, fd, nullptr, now);
    const int64_t length = now.attrs.m_nLength;
    if (length > kMaxCacheFileBytes) {
        // Damaged, as a bad record is: the next save rewrites it.
        errText.Format(u"Cache file holds more than %lld bytes", static_cast<long long>(kMaxCacheFileBytes));
        return false;
    }
    if (incremental && length <= 11) {
        errText = u"Invalid cache file format";
        return false;
    }
    // A shorter file, or another file in its place, was rewritten by another
    // program: what this object remembers of it says nothing about the new one.
    const bool replaced = m_file.ino != 0 && (!now.SameFile(m_file) || !TailMatches(fd, m_file));
    // Clean entries are forgotten, unsaved ones survive and are saved into the new file later; the
    // file is then read from its start.
    if (length < m_file.attrs.m_nLength || replaced) {
        Clear(true);
        incremental = false;
    }
    // Same file, same length, same tail: no record was added. The stamp is still renewed, since
    // the times may have moved.
    if (incremental && length == m_file.attrs.m_nLength && length >= 1) {
        SetKnownLength(fd, length, now);
        m_file = now;
        return true;
    }
    // Continues at the known end: with 500 bytes known and 620 present, reading starts at 500. The
    // header was checked when the file was first read.
    if (incremental && m_file.attrs.m_nLength > 11) {
        CReader in(fd, m_file.attrs.m_nLength, length);
        uint32_t count = 0;
        const bool ok = ReadRecords(in, -1, count, errText);
        m_nRecordCount += count;
        if (!ok)
            return false;
        // Only the bytes read are known; what another program appends
        // meanwhile is found by the next look.
        SetKnownLength(fd, in.Position(), now);
        m_file = now;
        return true;
    }

    // The counts restart, the entries do not: records are applied over what is in memory under the
    // rules of OnSetObjectData.
    ResetCounts();
    CReader in(fd, 0, length);
    uint8_t header[FileHeader::enSize];
    size_t got = 0;
    if (!in.Read(header, sizeof header, got, errText))
        return false;
    if (got < sizeof header) {
        errText = u"Unexpected end of header";
        return false;
    }
    // Checked before the signature and the version, so that a damaged header is reported as damage
    // and not as an unknown format.
    if (crc16_update_block(header, 12, kCrcStart) != Get16(header + 12)) {
        errText = u"Bad file: header CRC error";
        return false;
    }
    if (std::memcmp(header, m_sFileFormatSignature, FileHeader::enFileFormatSignatureSize) != 0 ||
        Get32(header + 8) != kFormatVersion) {
        errText = u"Unknown file format";
        return false;
    }
    uint32_t count = 0;
    const bool ok = ReadRecords(in, -1, count, errText);
    m_nRecordCount = count;
    if (!ok)
        return false;
    SetKnownLength(fd, in.Position(), now);
    m_file = now;
    return true;
}

bool CQvObjectDataCacheFile::Load(const CStringW& path, bool incremental, CStringW& errText)
{
    if (path.IsEmpty()) {
        errText = u"Missing the User Data folder";
        return false;
    }
    // Another file: unsaved changes move over to it, everything learned from the old one is
    // dropped.
    if (path.CompareNoCase(m_sFilePath) != 0) {
        Clear(true);
        ResetCounts();
        m_sFilePath = path;
        incremental = false;
    }
    const int fd = OpenCacheFile(XwPathUnicodeToUtf8(path).GetString(), O_RDONLY);
    if (fd == kNotRegular) {
        errText = u"file open failed: not a regular file";
        return false;
    }
    if (fd < 0) {
        // A file that is missing or may not be read is no error; the entries in memory stay as
        // they are.
        if (errno == ENOENT || errno == EACCES)
            return true;
        errText = u"file open failed: " + SystemText(errno);
        return false;
    }
    CZotHandle handle(fd);
    if (!LoadFromFile(fd, incremental, errText)) {
        // The incremental read may have failed because the known end no longer fits the file, so
        // one full read follows. Its error text replaces the first one.
        if (!incremental)
            return false;
        errText.Empty();
        if (!LoadFromFile(fd, false, errText))
            return false;
    }
    return true;
}

// Adds one record to the end of out. The name and data limits are tested before out is resized, so
// a refused entry leaves no partial record behind.
bool CQvObjectDataCacheFile::MakeRecord(const CQvObjectName& name, const CQvObjectDataInfo& info,
                                        ZOT::CZotArray<uint8_t>& out)
{
    CStringA name8 = QvUnicodeToUtf8(name.m_sName);
    // An empty name is refused because ReadRecords takes a name length of 0 for damage and would
    // stop there, losing the records behind it.
    if (name8.GetLength() >= SHRT_MAX || name8.IsEmpty()) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"nNameUtf8Len<SHRT_MAX", name8.GetLength());
        return false;
    }
    const bool removal = info.m_bRemoved;
    const uint32_t dataLength = removal ? 0 : uint32_t(info.m_caData.GetCount());
    if (dataLength > kMaxDataLength)
        return false;
    const size_t start = out.GetCount();
    if (!out.SetCount(start + kRecordHeaderSize + size_t(name8.GetLength()) + dataLength + 2))
        return false;
    // Taken after SetCount, which may move the storage.
    uint8_t* p = out.GetData() + start;
    // The array's new bytes are not relied on to be zero. This gives the unused header bytes, and
    // the times and length of a removal, a fixed value.
    std::memset(p, 0, kRecordHeaderSize);
    Put16(p, removal ? enRemovalRecord : enDataRecord);
    Put16(p + 2, uint32_t(name.m_Type));
    Put16(p + 4, uint32_t(name.m_Mode));
    if (!removal) {
        Put64(p + 8, ToFileTime(info.m_attrs.m_nCreationTime));
        Put64(p + 16, ToFileTime(info.m_attrs.m_nLastWriteTime));
        Put32(p + 28, uint32_t(info.m_attrs.m_nLength));
    }
    Put16(p + 32, uint32_t(name8.GetLength()));
    Put32(p + 36, dataLength);
    uint8_t* q = p + kRecordHeaderSize;
    std::memcpy(q, name8.GetString(), size_t(name8.GetLength()));
    QvSimpleGarble(q, name8.GetLength());
    q += name8.GetLength();
    if (dataLength) {
        std::memcpy(q, info.m_caData.GetData(), dataLength);
        QvSimpleGarble(q, int(dataLength));
        q += dataLength;
    }
    // Covers everything before itself: a 5-byte name with 10 bytes of data makes a record of 40 +
    // 5 + 10 + 2 = 57 bytes, with the CRC over the first 55.
    Put16(q, crc16_update_block(p, int(q - p), kCrcStart));
    return true;
}

// Works in a fixed order: learn what others wrote, choose between appending and rewriting, write,
// then clear the dirty marks. A failure before the last step leaves the marks in place, so the
// next call tries again.
bool CQvObjectDataCacheFile::Save(const CStringW& path, bool rewrite, CStringW& errText)
{
    if (path.IsEmpty()) {
        errText = u"Missing the User Data folder";
        return false;
    }
    if (path.CompareNoCase(m_sFilePath) != 0) {
        Clear(true);
        ResetCounts();
        m_sFilePath = path;
    }
    const CStringA path8 = XwPathUnicodeToUtf8(path);

    // The descriptor appended to: the file as this object knows it.
    CZotHandle appendFile;
    if (!CatchUpWithFile(path, path8, appendFile, rewrite, errText))
        return false;
    bool compacting = false;
    if (NeedCompacting(compacting))
        rewrite = true;
    // Also false when there is nothing to write, so a caller cannot take false alone for a failed
    // write.
    if (!rewrite && !RecheckModified()) {
        errText = u"Nothing to write";
        return false;
    }
    m_bJustLoaded = false;

    // Appenders hold a shared lock on the file while they append and a
    // rewriter holds an exclusive one on the old file while it renames the
    // new one into place: no append can then go into a file that is being
    // replaced, where it would be lost.
    if (!rewrite && !LockForAppending(path, path8, appendFile, rewrite, errText))
        return false;

    FileStamp written;
    if (rewrite) {
        if (compacting)
            Compact(compacting);
        // RewriteFile opens the file itself. Locks taken with flock through two separate opens
        // exclude each other even within one process, so no second descriptor is kept.
        appendFile.Close();
        if (!RewriteFile(path, path8, written, errText))
            return false;
    } else if (!AppendChanges(path, appendFile, written, errText)) {
        return false;
    }

    MarkEntriesSaved();
    // Repeated at each save, because a rewrite puts a new file in place.
    platform::SetItemFlags(path8.GetString(), platform::ItemFlagHidden);
    // When the written file could not be identified this stamp is blank, and the next load reads
    // the file in full.
    m_file = written;
    return true;
}

// Takes in records added by other programs and sets rewrite when the file cannot be appended to.
// Returning true with appendFile still closed is normal for a file already up to date;
// LockForAppending opens it then.
bool CQvObjectDataCacheFile::CatchUpWithFile(const CStringW& path, const CStringA& path8, CZotHandle& appendFile,
                                             bool& rewrite, CStringW& errText)
{
    // An earlier append broke off, so the end of the file may be unreadable; neither reading nor
    // appending makes sense before the rewrite.
    if (m_bMustRewrite) {
        rewrite = true;
        return true;
    }
    CQvObjectAttributes attrs;
    bool exists = false;
    if (IsUptodateAt(path8, attrs, exists))
        return true;
    if (!exists) {
        rewrite = true;
        return true;
    }
    // Opened for writing too, since the same descriptor is used for the append later.
    const int fd = OpenCacheFile(path8.GetString(), O_RDWR | O_NOFOLLOW);
    if (fd == kNotRegular) {
        errText.Format(u"failed to %s file '%s': %s", u"open existing", path.GetString(), u"not a regular file");
        return false;
    }
    // A file this user may not open for writing is left alone and reported, not replaced by a new
    // one.
    if (fd < 0 && errno == EACCES) {
        errText.Format(u"failed to %s file '%s': %s", u"open existing", path.GetString(),
                       SystemText(errno).GetString());
        return false;
    }
    if (fd < 0) {
        rewrite = true;
        return true;
    }
    appendFile.Attach(fd);
    CStringW ignored;
    // Content that cannot be read, even if just in its added part, leads to a rewrite from what is
    // in memory.
    if (!LoadFromFile(fd, true, ignored)) {
        appendFile.Close();
        rewrite = true;
        return true;
    }
    // A loaded record may have matched a pending change and cleared its dirty mark, so m_bModified
    // has to be worked out again.
    m_bJustLoaded = true;
    return true;
}

// m_bModified is raised with each change but not lowered when one is undone. After an undo or a
// load it is recomputed from the entries' dirty marks; otherwise the flag is taken as it stands.
bool CQvObjectDataCacheFile::RecheckModified()
{
    if (m_bJustLoaded || m_bRecheck) {
        m_bJustLoaded = false;
        m_bRecheck = false;
        m_bModified = false;
        for (POSITION pos = m_entries.GetStartPosition(); pos;)
            if (m_entries.GetNext(pos)->m_value->m_bDirty)
                m_bModified = true;
    }
    return m_bModified;
}

// On return with rewrite unset, appendFile is open and holds a shared lock, which lasts until
// AppendChanges closes it. After five attempts without a stable file the save turns into a
// rewrite.
bool CQvObjectDataCacheFile::LockForAppending(const CStringW& path, const CStringA& path8, CZotHandle& appendFile,
                                              bool& rewrite, CStringW& errText)
{
    for (int tries = 0; tries < 5; ++tries) {
        if (!appendFile.IsValid()) {
            const int fd = OpenCacheFile(path8.GetString(), O_RDWR | O_NOFOLLOW);
            if (fd == kNotRegular) {
                errText.Format(u"failed to %s file '%s': %s", u"open existing", path.GetString(),
                               u"not a regular file");
                return false;
            }
            if (fd < 0) {
                // The file vanished since it was looked at; a rewrite creates it anew.
                if (errno == ENOENT)
                    break;
                errText.Format(u"failed to %s file '%s': %s", u"open existing", path.GetString(),
                               SystemText(errno).GetString());
                return false;
            }
            appendFile.Attach(fd);
        }
        const int fd = appendFile.Get();
        LockFile(fd, LOCK_SH);
        struct stat held {}, atPath {};
        // While this call waited for the lock, a rewriter may have renamed a new file into place.
        // The descriptor would then refer to a file without a name, and records appended there
        // would be lost.
        const bool inPlace = ::fstat(fd, &held) == 0 && ::lstat(path8.GetString(), &atPath) == 0 &&
                             held.st_ino == atPath.st_ino && held.st_dev == atPath.st_dev;
        FileStamp heldStamp;
        StampFromStat(held, fd, nullptr, heldStamp);
        if (inPlace && heldStamp.SameFile(m_file) && TailMatches(fd, m_file))
            return true;
        // Released before loading or reopening, so rewriters are not held up meanwhile; the next
        // round locks again and repeats the checks.
        LockFile(fd, LOCK_UN);
        if (inPlace) {
            // Another file took this one's place before it was opened:
            // learn its records first, then append to it.
            CStringW ignored;
            if (!LoadFromFile(fd, true, ignored))
                break;
            continue;
        }
        appendFile.Close();
    }
    rewrite = true;
    return true;
}

bool CQvObjectDataCacheFile::RewriteFile(const CStringW& path, const CStringA& path8, FileStamp& written,
                                         CStringW& errText)
{
    // Under the exclusive lock no one appends; what others appended
    // before it is read first, so the new file loses none of it.
    CZotHandle old;
    if (!LockOldFile(path, path8, old, errText))
        return false;
    ZOT::CZotArray<uint8_t> bytes;
    // The order matters: LockOldFile may have added entries, so the image is built after it.
    PutFileHeader(bytes, m_sFileFormatSignature);
    PutAllRecords(bytes);
    return ReplaceFile(path, path8, bytes, old, written, errText);
}

// Returns true with old still closed when no file could be opened, as for a first save. Otherwise
// old holds the exclusive lock, and it has to stay open until the new file is in place.
bool CQvObjectDataCacheFile::LockOldFile(const CStringW& path, const CStringA& path8, CZotHandle& old,
                                         CStringW& errText)
{
    for (int tries = 0;; ++tries) {
        // Each retry means another program replaced the file meanwhile;
        // renaming without the lock could drop what others append, so a
        // file that keeps changing fails this save instead.
        if (tries == 100) {
            errText.Format(u"failed to %s file '%s': %s", u"create new", path.GetString(),
                           u"the file is being replaced by another program");
            return false;
        }
        const int fd = OpenCacheFile(path8.GetString(), O_RDONLY | O_NOFOLLOW);
        if (fd == kNotRegular) {
            errText.Format(u"failed to %s file '%s': %s", u"open existing", path.GetString(), u"not a regular file");
            return false;
        }
        if (fd < 0)
            return true;
        old.Attach(fd);
        LockFile(old.Get(), LOCK_EX);
        struct stat held {}, atPath {};
        if (::fstat(old.Get(), &held) == 0 && ::lstat(path8.GetString(), &atPath) == 0 &&
            held.st_ino == atPath.st_ino && held.st_dev == atPath.st_dev) {
            CStringW ignored;
            // Errors are ignored here because the file is about to be replaced anyway; the records
            // read before the damage are kept.
            if (!LoadFromFile(old.Get(), true, ignored))
                LoadFromFile(old.Get(), false, ignored);
            return true;
        }
        // The lock belongs to a file that is no longer at the path and protects nothing; closing
        // drops it before the next try.
        old.Close();
    }
}

void CQvObjectDataCacheFile::PutAllRecords(ZOT::CZotArray<uint8_t>& bytes)
{
    ResetCounts();
    // The array grows by at most 1 KiB a step, copying everything each time;
    // storage for every record is taken at once so the file builds in one
    // pass. A UTF-16 unit never takes more than 3 bytes of UTF-8.
    size_t bound = bytes.GetCount();
    for (POSITION pos = m_entries.GetStartPosition(); pos;) {
        const CEntryMap::CPair* pair = m_entries.GetNext(pos);
        // Example for the bound: a name of 10 units with 100 data bytes reserves 40 + 30 + 100 + 2
        // = 172 bytes. Too much is harmless, since MakeRecord sets the exact size.
        if (!pair->m_value->m_bRemoved)
            bound += kRecordHeaderSize + 3 * size_t(pair->m_key.m_sName.GetLength()) +
                     pair->m_value->m_caData.GetCount() + 2;
    }
    ReserveRecordBytes(bytes, bound);
    for (POSITION pos = m_entries.GetStartPosition(); pos;) {
        const CEntryMap::CPair* pair = m_entries.GetNext(pos);
        if (pair->m_key.m_sName.GetLength() >= kMaxNameUnits) {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"name.m_sName.GetLength() < 65536", 0);
            continue;
        }
        // In a rewritten file the absence of a record is the removal, so no removal record is
        // needed.
        if (pair->m_value->m_bRemoved)
            continue;
        if (MakeRecord(pair->m_key, *pair->m_value, bytes))
            CountRecord(pair->m_key.m_Type);
    }
}

// Writes the image to a new file that takes the old one's place at Commit; a failure before that
// leaves the old file at the path.
bool CQvObjectDataCacheFile::ReplaceFile(const CStringW& path, const CStringA& path8,
                                         const ZOT::CZotArray<uint8_t>& bytes, CZotHandle& old, FileStamp& written,
                                         CStringW& errText)
{
    CZotAtomicFile file;
    ZotTermErr err;
    CStringW why;
    if (!file.Create(path, ZOT_NEW_FILE_MODE, err, why)) {
        errText.Format(u"failed to %s file '%s': %s", u"create new", path.GetString(), why.GetString());
        return false;
    }
    struct stat st;
    // Taken before Commit, to recognise the file by device and inode at its final path.
    const bool haveStat = ::fstat(file.GetDescriptor(), &st) == 0;
    if (!file.Write(bytes.GetData(), bytes.GetCount(), err, errText))
        return false;
    if (!file.Commit(err, errText))
        return false;
    // Closed after the rename, which drops the exclusive lock: appenders waiting for it then find
    // another file at the path and reopen.
    old.Close();
    // Remember the new file only when it is still the one just renamed
    // into place; otherwise the next load reads whatever is there in full.
    struct stat after;
    if (haveStat && ::lstat(path8.GetString(), &after) == 0 && after.st_ino == st.st_ino &&
        after.st_dev == st.st_dev) {
        StampFromStat(after, -1, path8.GetString(), written);
        // The length written here, not the one on disk: another program may have appended already,
        // and its records have to stay beyond the known end so that the next load reads them.
        written.attrs.m_nLength = int64_t(bytes.GetCount());
        const size_t n = std::min(bytes.GetCount(), sizeof written.tail);
        std::memcpy(written.tail, bytes.GetData() + bytes.GetCount() - n, n);
        written.tailLength = uint32_t(n);
    }
    return true;
}

// Writes one record per dirty entry, removals included, while the shared lock on appendFile is
// held. The dirty marks stay set; MarkEntriesSaved clears them once the whole pass has succeeded.
bool CQvObjectDataCacheFile::AppendChanges(const CStringW& path, CZotHandle& appendFile, FileStamp& written,
                                           CStringW& errText)
{
    const int fd = appendFile.Get();
    // Each record goes out in one write in append mode, so the records of
    // programs appending at the same time never mix.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_APPEND) != 0) {
        errText.Format(u"failed to %s file '%s': %s", u"open existing", path.GetString(),
                       SystemText(errno).GetString());
        return false;
    }
    // The end of what this object has read or written without a gap: a
    // record another program slips in between two of ours is left for
    // the next load to read.
    int64_t knownEnd = m_file.attrs.m_nLength;
    ZOT::CZotArray<uint8_t> record;
    for (POSITION pos = m_entries.GetStartPosition(); pos;) {
        const CEntryMap::CPair* pair = m_entries.GetNext(pos);
        if (!pair->m_value->m_bDirty)
            continue;
        if (pair->m_key.m_sName.GetLength() >= kMaxNameUnits) {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"name.m_sName.GetLength() < 65536", 0);
            continue;
        }
        // MakeRecord adds to the array, so it is emptied for each record.
        record.SetCount(0);
        if (!MakeRecord(pair->m_key, *pair->m_value, record))
            continue;
        if (!WriteOnce(fd, record.GetData(), record.GetCount(), errText)) {
            // The file may now end in part of a record; only a rewrite
            // makes it readable again.
            m_bMustRewrite = true;
            return false;
        }
        // After an append the offset is the end of our own record. With 500 bytes known, a 57-byte
        // record ending at 557 moves the known end to 557. If it ends at 617, another program
        // wrote 60 bytes first; the known end stays 500 and the next load reads on from there.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (end - off_t(record.GetCount()) == knownEnd)
            knownEnd = end;
        CountRecord(pair->m_key.m_Type);
    }
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        StampFromStat(st, fd, nullptr, written);
        SetKnownLength(fd, knownEnd, written);
    }
    // Closing also gives up the shared lock, so a waiting rewriter can go on.
    appendFile.Close();
    return true;
}

// Brings the map in line with the file after a successful save, so it must not run after a failed
// one. Removed entries finally leave memory here, now that the file reflects their removal.
void CQvObjectDataCacheFile::MarkEntriesSaved()
{
    {
        CWalkGuard guard(m_entries);
        for (POSITION pos = m_entries.GetStartPosition(); pos;) {
            POSITION here = pos;
            CEntryMap::CPair* pair = m_entries.GetNext(pos);
            CQvObjectDataInfo& info = *pair->m_value;
            if (info.m_bRemoved || pair->m_key.m_sName.GetLength() >= kMaxNameUnits) {
                ++m_nEntryEdits;
                m_entries.RemoveKey(m_entries.GetKeyAt(here));
                continue;
            }
            if (info.m_bDirty) {
                info.m_bDirty = false;
                info.m_bInFile = true;
                // The current content is now what the file holds, so the older state to undo to is
                // obsolete.
                info.m_pSaved.Free();
            }
        }
    }
    m_bModified = false;
    m_bRecheck = false;
    m_bMustRewrite = false;
}

// ---- the item-level cache --------------------------------------------------------

void CQvObjectDataCache::RemoveAllOfType(int32_t type)
{
    // The qualified name is needed: without it the method would call itself.
    CQvObjectDataCacheFile::RemoveAllOfType(type);
}

bool CQvObjectDataCache::SetObjectData(const CQvObjectName& name, const CQvObjectAttributes& attrs,
                                       const ZOT::CZotArray<uint8_t>& data)
{
    // false from here means the file already holds this data; it is not an error.
    return SetData(name, attrs, data.GetData(), data.GetCount(), false);
}

// Copies an entry to another name; with remove it acts as a move, and the old name is marked for
// removal. Without attrs the copy keeps the source's attributes. False means the source is absent
// or already marked removed.
bool CQvObjectDataCacheFile::CopyData(const CQvObjectName& source, bool remove, const CQvObjectName& destination,
                                      const CQvObjectAttributes* attrs)
{
    ++m_nEntryEdits;
    const CQvObjectDataInfo* info = nullptr;
    CQvObjectAttributes cached;
    if (!LookupData(source, info, cached))
        return false;
    const CQvObjectAttributes wanted = attrs ? *attrs : cached;
    const bool sameName = ZOT::CElementTraits<CQvObjectName>::CompareElements(source, destination);
    if (sameName && SameAttrs(wanted, cached))
        return true;
    // A copy, because SetData on the same name replaces the bytes it reads.
    const ZOT::CZotArray<uint8_t> bytes(info->m_caData);
    SetData(destination, wanted, bytes.GetData(), bytes.GetCount(), false);
    // Removing a name copied onto itself would lose the entry just written.
    if (remove && !sameName) {
        if (CEntryMap::CPair* pair = m_entries.Lookup(source)) {
            pair->m_value->m_bDirty = true;
            pair->m_value->m_bRemoved = true;
            m_bModified = true;
        }
    }
    return true;
}

// Returns true for an unknown name as well. The entry keeps its bytes while it waits for the save,
// so setting the same data again can take the removal back.
bool CQvObjectDataCache::RemoveData(const CQvObjectName& name)
{
    ++m_nEntryEdits;
    if (CEntryMap::CPair* pair = m_entries.Lookup(name)) {
        pair->m_value->m_bDirty = true;
        pair->m_value->m_bRemoved = true;
        m_bModified = true;
    }
    return true;
}

bool CQvObjectDataCache::LookupObjectData(const CQvObjectName& name, CQvObjectAttributes& attrs,
                                          ZOT::CZotArray<uint8_t>& data) const
{
    const CQvObjectDataInfo* info = nullptr;
    if (!LookupData(name, info, attrs))
        return false;
    // The caller gets its own copy of the bytes, which later changes to the cache do not touch.
    SetBytes(data, info->m_caData.GetData(), info->m_caData.GetCount());
    return true;
}

bool CQvObjectDataCache::GetCachedAttributes(const CQvObjectName& name, CQvObjectAttributes& attrs) const
{
    const CQvObjectDataInfo* info = nullptr;
    return LookupData(name, info, attrs);
}

bool CQvObjectDataCache::LookupObjectFlags(const CQvObjectName& name, CQvObjectAttributes& attrs,
                                           uint32_t& flags) const
{
    const CQvObjectDataInfo* info = nullptr;
    if (!LookupData(name, info, attrs))
        return false;
    // Field 0 is the block's first four bytes.
    if (info->m_caData.GetCount() < 4) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pFieldData!=NULL", 0);
        return false;
    }
    flags = Get32(info->m_caData.GetData());
    return true;
}

// Walks a block made of 4 flag bytes followed by fields of id (2 bytes), length (4 bytes) and
// data. A field of 3 bytes at offset 4 has its data at 10 to 12, and the next field starts at 13.
// True with a null data means a well-formed block without that id; false means the block ends
// inside a field.
bool CQvObjectDataCache::FindField(const uint8_t* block, size_t size, uint16_t id, const uint8_t*& data,
                                   uint32_t& length)
{
    data = nullptr;
    length = 0;
    size_t pos = 4;
    while (pos < size) {
        if (size - pos < 6) {
            ZOTASSERT(size - pos >= 6);
            return false;
        }
        const uint32_t fieldId = Get16(block + pos);
        const uint32_t fieldLength = Get32(block + pos + 2);
        // Written as a subtraction, which cannot wrap since at least 6 bytes are known to be left;
        // adding a huge length to pos might.
        if (fieldLength > size - pos - 6) {
            ZOTASSERT(fieldLength <= size - pos - 6);
            return false;
        }
        if (fieldId == id) {
            data = block + pos + 6;
            length = fieldLength;
            return true;
        }
        pos += 6 + size_t(fieldLength);
    }
    return true;
}

// data points into the cached block and holds until that entry is changed or removed; the overload
// giving text makes a copy instead.
bool CQvObjectDataCache::LookupObjectField(const CQvObjectName& name, uint16_t id, CQvObjectAttributes& attrs,
                                           const uint8_t*& data, uint32_t& size) const
{
    const CQvObjectDataInfo* info = nullptr;
    if (!LookupData(name, info, attrs))
        return false;
    const size_t blockSize = info->m_caData.GetCount();
    // The flags have no field header, so they are served directly and FindField starts behind
    // them.
    if (id == 0) {
        if (blockSize < 4) {
            ZOTASSERT(blockSize >= 4);
            return false;
        }
        data = info->m_caData.GetData();
        size = 4;
        return true;
    }
    return FindField(info->m_caData.GetData(), blockSize, id, data, size) && data != nullptr;
}

bool CQvObjectDataCache::LookupObjectField(const CQvObjectName& name, uint16_t id, CQvObjectAttributes& attrs,
                                           CStringW& text) const
{
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!LookupObjectField(name, id, attrs, data, size))
        return false;
    // The stored bytes have no terminator, so the length is passed along.
    text = QvUtf8ToUnicode(CStringA(reinterpret_cast<const char*>(data), int(size)));
    return true;
}

void CQvObjectDataCache::Update(const CStringW& path)
{
    if (path.IsEmpty()) {
        // No path means no cache file: everything goes, unsaved changes included.
        Clear(false);
        m_sFilePath.Empty();
        ResetCounts();
        return;
    }
    CQvObjectAttributes attrs;
    bool exists = false;
    if (path.CompareNoCase(m_sFilePath) == 0 && IsUptodate(path, attrs, exists))
        return;
    // exists was filled by the IsUptodate call above, which runs when the path is unchanged. If
    // the known file has disappeared, the entries in memory are kept.
    if (path.CompareNoCase(m_sFilePath) == 0 && !exists)
        return;
    CStringW ignored;
    // Errors are dropped: after a failed load the cache goes on with the entries it has.
    Load(path, true, ignored);
}

bool CQvObjectDataCache::Save(const CStringW& path, bool force, CStringW& errText)
{
    // Returns without an error text, since there is nothing to report. m_bRecheck alone still goes
    // on, because the base class has to settle whether a change is left.
    if (!force && !m_bModified && !m_bRecheck)
        return false;
    if (path.IsEmpty()) {
        Clear(false);
        m_sFilePath.Empty();
        ResetCounts();
        return false;
    }
    // force becomes a rewrite of the whole file, not just an append.
    return CQvObjectDataCacheFile::Save(path, force, errText);
}
