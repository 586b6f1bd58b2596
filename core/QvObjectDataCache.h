#pragma once
// The item data cache: per item a small block of bytes that summarises it (a
// login's non-secret part, four bytes for identities and safenotes) with the
// attributes of the item file it was taken from, kept in memory and in the
// cache file "cache.qvo" of the data folder that every program shares.
//
// The file is a 14-byte header and records that are only ever appended: a
// record sets an item's block or removes it, and the latest record for a name
// wins. Each program appends its own changes, each record with one write in
// append mode, so records of several programs never interleave; a program
// that sees the file grown reads only what was appended since it last looked,
// and a file replaced by another program (a rewrite) is read again in full.
// The file is rewritten from memory, through a temporary file renamed over
// it, when it holds more than twice as many records as there are items.
//
// A damaged file costs only speed: every record is checked (lengths against
// the bytes present, CRC) before it is applied, a bad one stops the load, and
// the next save rewrites the file.

#include <cstddef>
#include <cstdint>

#include "QvObjectName.h"
#include "zot-list.h"
#include "zot-map.h"
#include "zot-ptr.h"
#include "zot-string.h"

class CZotHandle;

class CQvObjectDataCacheFile
{
public:
    /** The 14 bytes at the start of the file. */
    struct FileHeader
    {
        enum { enFileFormatSignatureSize = 8, enSize = 14 };
    };
    /** Records hold at most this many data bytes. */
    static constexpr uint32_t kMaxDataLength = 0x10000000;

    class CQvObjectDataInfo
    {
    public:
        bool m_bInFile = false;  // the current state is the one recorded in the file
        bool m_bDirty = false;   // to be written at the next save
        bool m_bRemoved = false; // deleted; a removal record is due
        CQvObjectAttributes m_attrs;
        ZOT::CZotArray<uint8_t> m_caData;
        // The entry as it is in the file, kept from its first change so the
        // change can be undone; null otherwise.
        ZOT::CZotAutoPtr<CQvObjectDataInfo> m_pSaved;
    };

    using CEntryMap = ZOT::CZotMap<CQvObjectName, ZOT::CZotAutoPtr<CQvObjectDataInfo>,
                                   ZOT::CElementTraits<CQvObjectName>, ZOT::CAutoPtrElementTraits<CQvObjectDataInfo>>;
    /** Current attributes of the items of one type, by name (for CheckList). */
    using CAttributesMap = ZOT::CZotMap<CQvObjectName, CQvObjectAttributes>;
    /** What CheckList asks of the items there are now. */
    class CCurrentItems
    {
    public:
        virtual ~CCurrentItems() = default;
        /** The attributes of the item of that name; false when there is none. */
        virtual bool Find(const CQvObjectName& name, CQvObjectAttributes& attrs) const = 0;
    };

    /** signature: the file format's 8 characters ("qvcache5" for the settings' cache). */
    explicit CQvObjectDataCacheFile(const char* signature);
    virtual ~CQvObjectDataCacheFile();
    CQvObjectDataCacheFile(const CQvObjectDataCacheFile&) = delete;
    CQvObjectDataCacheFile& operator=(const CQvObjectDataCacheFile&) = delete;

    /** Forgets the file's attributes and drops every entry, or with keepDirty
     *  every entry that is not dirty (the modified flag is then set when some
     *  were kept). */
    virtual void Clear(bool keepDirty);
    /** Marks every entry of the type dirty and removed. */
    virtual void RemoveAllOfType(int32_t type);
    /** Applies a data record read from the file. */
    virtual void OnSetObjectData(const CQvObjectName& name, const CQvObjectAttributes& attrs, const uint8_t* data,
                                 size_t size);
    /** Drops the entry from memory; true when it was there. */
    virtual bool OnRemoveObjectData(const CQvObjectName& name);
    virtual POSITION GetSaveStartPosition() const;
    virtual void GetSaveNextAssoc(POSITION& pos, CQvObjectName& name, CQvObjectDataInfo*& info) const;
    /** True (and flag true) when the file holds more than twice as many
     *  records as there are entries. */
    virtual bool NeedCompacting(bool& flag);
    /** Nothing to do: the rewrite of Save is the compaction. */
    virtual void Compact(bool flag);

    /**
     * Reads the cache file. An absent or unreadable-by-permission file is no
     * error (nothing is loaded). With incremental set, only the records
     * appended since the last load or save are read, unless the file was
     * replaced or shortened in between, which makes a full read.
     * @return false with "Missing the User Data folder", "file open failed: "
     *         + the system text, or a format message; the records read before
     *         a bad one stay applied
     */
    bool Load(const CStringW& path, bool incremental, CStringW& errText);

    /**
     * Writes the changed entries: appended to the file as it is, or the whole
     * cache into a new file (rewrite set, the file changed in a way that
     * cannot be followed, or too many records).
     * @return false with "Missing the User Data folder", "Nothing to write",
     *         "failed to %s file '%s': %s" or the write's text; the entries
     *         then keep their flags and the next save repeats the work
     */
    bool Save(const CStringW& path, bool rewrite, CStringW& errText);

    /**
     * Reads the attributes of the file at path (exists tells whether that
     * worked). True only when it is the file this object last read or wrote,
     * unchanged since, and not empty.
     */
    bool IsUptodate(const CStringW& path, CQvObjectAttributes& attrs, bool& exists) const;

    /**
     * Drops from memory (writing nothing) every entry of the type whose name
     * is not in current, or with compareAttrs whose attributes differ.
     */
    void CheckList(int32_t type, const CAttributesMap& current, bool compareAttrs);
    /** The same, asking current for each entry's item. */
    void CheckList(int32_t type, const CCurrentItems& current, bool compareAttrs);

    /** False for an unknown or removed name. */
    bool LookupData(const CQvObjectName& name, const CQvObjectDataInfo*& info, CQvObjectAttributes& attrs) const;

    /**
     * Stores the block for name. Without force, setting an entry back to what
     * the file holds for it undoes the change (false, nothing to write).
     * @return true when something changed
     */
    bool SetData(const CQvObjectName& name, const CQvObjectAttributes& attrs, const uint8_t* data, size_t size,
                 bool force);

    /**
     * Gives destination the cached block of source, with attrs or, when null,
     * the source's attributes; with remove, source is then removed (as
     * RemoveData does) unless it is the destination itself. The same name
     * with the same attributes changes nothing.
     * @return false when source is not cached (or removed)
     */
    bool CopyData(const CQvObjectName& source, bool remove, const CQvObjectName& destination,
                  const CQvObjectAttributes* attrs);

    /** Counts as far as this object knows them (tests, statistics). */
    uint32_t GetRecordCount() const noexcept { return m_nRecordCount; }
    uint32_t GetRecordCount(int32_t type) const;
    size_t GetEntryCount() const noexcept { return m_entries.GetCount(); }
    /** Grows whenever an entry is added or takes other attributes (never
     *  when one is only dropped): while it stands still, CheckList against
     *  the same items finds nothing to drop. */
    uint64_t GetEntryChanges() const noexcept { return m_nEntryChanges; }
    /** Grows whenever what LookupData answers for some name may have
     *  changed (an entry added, dropped, marked removed or given other
     *  attributes): while it stands still, every answer stays as it was. */
    uint64_t GetEntryEdits() const noexcept { return m_nEntryEdits; }
    bool IsModified() const noexcept { return m_bModified; }
    bool NeedsRecheck() const noexcept { return m_bRecheck; }
    const CStringW& GetFilePath() const noexcept { return m_sFilePath; }

protected:
    /** The file as this object last read or wrote it. Besides the three
     *  attributes it keeps the file's identity and exact change time, so a
     *  file replaced by another of the same length is not taken for this one. */
    struct FileStamp
    {
        CQvObjectAttributes attrs;
        uint64_t dev = 0;
        uint64_t ino = 0;
        int64_t ctimeNs = 0;
        // Inode numbers are reused once a replaced file is gone; the birth
        // time (where the file system keeps one) tells two such files apart.
        int64_t birthNs = 0;
        // The last bytes before the remembered length: a file that reuses an
        // inode within one clock tick still differs from the old one there.
        uint8_t tail[16] = {};
        uint32_t tailLength = 0;
        bool SameFile(const FileStamp& other) const noexcept
        {
            return ino == other.ino && dev == other.dev && birthNs == other.birthNs;
        }
    };
    class CReader;

    bool LoadFromFile(int fd, bool incremental, CStringW& errText);
    bool ReadRecords(CReader& in, int maxCount, uint32_t& count, CStringW& errText);
    void ResetCounts();
    void CountRecord(int32_t type);
    /** Builds one record (header, scrambled name and data, CRC) into out. */
    static bool MakeRecord(const CQvObjectName& name, const CQvObjectDataInfo& info, ZOT::CZotArray<uint8_t>& out);
    /** The stamp of an open file (path null) or of the item at path. */
    static void StampFromStat(const struct stat& st, int fd, const char* path, FileStamp& stamp);
    /** Sets the remembered length to length and keeps the bytes before it. */
    static void SetKnownLength(int fd, int64_t length, FileStamp& stamp);
    /** True when the file still holds the remembered bytes before the
     *  remembered length. */
    static bool TailMatches(int fd, const FileStamp& stamp);

    char m_sFileFormatSignature[FileHeader::enFileFormatSignatureSize + 1] = {};
    CEntryMap m_entries;
    FileStamp m_file;
    bool m_bModified = false;
    bool m_bRecheck = false;
    // The last load came from the file in this save (its records are known).
    bool m_bJustLoaded = false;
    // An append failed part-way: the file may end in a broken record, so the
    // next save writes it anew.
    bool m_bMustRewrite = false;
    CStringW m_sFilePath;
    uint32_t m_nRecordCount = 0;
    uint64_t m_nEntryChanges = 0;
    uint64_t m_nEntryEdits = 0;
    ZOT::CZotMap<int32_t, uint32_t> m_recordsPerType;

private:
    // The steps of Save. Each takes the path as given (for messages) and in
    // the file system's form (path8); each failure sets errText as Save does.

    /** IsUptodate for the path in the file system's form. */
    bool IsUptodateAt(const CStringA& path8, CQvObjectAttributes& attrs, bool& exists) const;
    /** When the file changed since this object last looked, reads what was
     *  appended and keeps the file open in appendFile. Sets rewrite when the
     *  file cannot be followed (absent, unreadable, a rewrite owed).
     *  @return false only when the existing file may not be opened */
    bool CatchUpWithFile(const CStringW& path, const CStringA& path8, CZotHandle& appendFile, bool& rewrite,
                         CStringW& errText);
    /** After a load or an undone change works out the modified flag again
     *  from the entries; true when something is to be written. */
    bool RecheckModified();
    /** Opens the file (unless appendFile holds it) and takes the shared lock,
     *  learning first what a file that took its place holds. Sets rewrite,
     *  with appendFile unlocked, when the file is gone or keeps changing.
     *  @return false only when the file may not be opened */
    bool LockForAppending(const CStringW& path, const CStringA& path8, CZotHandle& appendFile, bool& rewrite,
                          CStringW& errText);
    /** Writes every entry into a new file renamed over the old one; written
     *  receives the new file's stamp when it is still in place. */
    bool RewriteFile(const CStringW& path, const CStringA& path8, FileStamp& written, CStringW& errText);
    /** Takes the exclusive lock on the file at path (old stays empty when
     *  there is none) and reads what others appended to it. */
    bool LockOldFile(const CStringW& path, const CStringA& path8, CZotHandle& old, CStringW& errText);
    /** Appends a record for every entry not removed, counting them anew. */
    void PutAllRecords(ZOT::CZotArray<uint8_t>& bytes);
    /** Writes bytes into a temporary file renamed over path, then lets the
     *  old file's lock go. */
    bool ReplaceFile(const CStringW& path, const CStringA& path8, const ZOT::CZotArray<uint8_t>& bytes,
                     CZotHandle& old, FileStamp& written, CStringW& errText);
    /** Appends a record for every dirty entry to the locked file and closes
     *  it; a write that fails part-way owes the file a rewrite. */
    bool AppendChanges(const CStringW& path, CZotHandle& appendFile, FileStamp& written, CStringW& errText);
    /** Drops removed entries, marks dirty ones as in the file and clears the
     *  cache's flags. */
    void MarkEntriesSaved();
};

/** The item-level cache the settings object owns. All calls come under the
 *  settings object's process-wide lock. */
class CQvObjectDataCache : public CQvObjectDataCacheFile
{
public:
    CQvObjectDataCache() : CQvObjectDataCacheFile("qvcache5") {}
    ~CQvObjectDataCache() override = default;

    void RemoveAllOfType(int32_t type) override;

    /** Stores the block (not forced). True when something changed. */
    bool SetObjectData(const CQvObjectName& name, const CQvObjectAttributes& attrs,
                       const ZOT::CZotArray<uint8_t>& data);
    /** Marks a cached name dirty and removed. Always true. */
    bool RemoveData(const CQvObjectName& name);
    /** The block and its stored attributes; false when not cached or removed. */
    bool LookupObjectData(const CQvObjectName& name, CQvObjectAttributes& attrs, ZOT::CZotArray<uint8_t>& data) const;
    bool GetCachedAttributes(const CQvObjectName& name, CQvObjectAttributes& attrs) const;
    /**
     * The flags word of a cached item (field 0, little-endian 32 bits).
     * @return false when the item is not cached, or (reported) when its
     *         block is too short to hold the word
     */
    bool LookupObjectFlags(const CQvObjectName& name, CQvObjectAttributes& attrs, uint32_t& flags) const;

    /**
     * Field id 0: the first 4 bytes of the block; any other id: the first
     * field with that id. The pointer stays valid until the entry changes.
     */
    bool LookupObjectField(const CQvObjectName& name, uint16_t id, CQvObjectAttributes& attrs, const uint8_t*& data,
                           uint32_t& size) const;
    /** The field's bytes read as UTF-8. */
    bool LookupObjectField(const CQvObjectName& name, uint16_t id, CQvObjectAttributes& attrs, CStringW& text) const;

    /**
     * Walks the fields of a block (from offset 4: a 16-bit id, a 32-bit length
     * and that many bytes). A field whose head or bytes would end past the
     * block stops the walk with a report and false.
     * @return true when the walk ended normally; data null when not found
     */
    static bool FindField(const uint8_t* block, size_t size, uint16_t id, const uint8_t*& data, uint32_t& length);

    /** An empty path drops everything; otherwise reads what changed in the
     *  file since this object last looked (errors ignored). */
    void Update(const CStringW& path);
    /** Writes what changed (everything with force). False when nothing was
     *  to be written or on failure (errText says which). */
    bool Save(const CStringW& path, bool force, CStringW& errText);
};
