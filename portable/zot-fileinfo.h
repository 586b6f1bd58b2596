#pragma once
// One file-system item's information (CFileInfo), the library's 32-bit
// attribute set with its conversions to and from Windows attribute bits and
// Unix modes, and the local operations that read an item's information and
// change its attributes.
//
// The attribute set: bit 31 says the low 12 bits hold a Unix mode
// (permissions with set-user-id, set-group-id and sticky bits); without it
// the low bits are Windows file-attribute bits. Bits 30 to 27 are the
// library's own hidden, system, read-only (locked) and special-item bits.
//
// On this platform an item is hidden when its name starts with "."; there
// are no hidden or immutable item flags to set, so asking to set either
// fails as "not supported". Nothing here follows a final symbolic link.

#include <cstdint>
#include <type_traits>

#include "zot-error.h"
#include "zot-string.h"

// ---- the library attribute set ----------------------------------------------

/** The low 12 bits hold a Unix mode. */
constexpr uint32_t ZOT_FILE_ATTR_UNIX = 0x80000000u;
constexpr uint32_t ZOT_FILE_ATTR_HIDDEN = 0x40000000u;
constexpr uint32_t ZOT_FILE_ATTR_SYSTEM = 0x20000000u;
/** Read-only in the sense of locked (immutable). */
constexpr uint32_t ZOT_FILE_ATTR_READONLY = 0x10000000u;
/** A device, pipe or socket: folder listings leave such items out. */
constexpr uint32_t ZOT_FILE_ATTR_SPECIAL = 0x08000000u;
/** The whole value: no valid set, shown as "-(invalid)-". */
constexpr uint32_t ZOT_FILE_ATTR_INVALID = 0xFFFFFFFFu;
/** The bits a Unix mode occupies. */
constexpr uint32_t ZOT_FILE_ATTR_MODE_MASK = 0x00000FFFu;

// The published Windows file-attribute bits, kept in the low bits of a set
// that came from Windows bits.
constexpr uint32_t ZOT_WIN_ATTR_READONLY = 0x00000001u;
constexpr uint32_t ZOT_WIN_ATTR_HIDDEN = 0x00000002u;
constexpr uint32_t ZOT_WIN_ATTR_SYSTEM = 0x00000004u;
constexpr uint32_t ZOT_WIN_ATTR_DIRECTORY = 0x00000010u;
constexpr uint32_t ZOT_WIN_ATTR_ARCHIVE = 0x00000020u;
constexpr uint32_t ZOT_WIN_ATTR_DEVICE = 0x00000040u;
constexpr uint32_t ZOT_WIN_ATTR_NORMAL = 0x00000080u;
constexpr uint32_t ZOT_WIN_ATTR_TEMPORARY = 0x00000100u;
constexpr uint32_t ZOT_WIN_ATTR_SPARSE = 0x00000200u;
constexpr uint32_t ZOT_WIN_ATTR_REPARSE_POINT = 0x00000400u;
constexpr uint32_t ZOT_WIN_ATTR_COMPRESSED = 0x00000800u;
constexpr uint32_t ZOT_WIN_ATTR_OFFLINE = 0x00001000u;
constexpr uint32_t ZOT_WIN_ATTR_NOT_INDEXED = 0x00002000u;
constexpr uint32_t ZOT_WIN_ATTR_ENCRYPTED = 0x00004000u;
/** The Windows bits a set keeps: read-only, hidden, system, archive,
 *  normal and not content indexed. */
constexpr uint32_t ZOT_WIN_ATTR_KEPT = 0x000020A7u;

// ---- the record -------------------------------------------------------------

/**
 * The information on one file-system item, filled by the local file
 * functions and by every synchronisation file system for its own storage.
 * A plain value type: copied freely, no state beyond its fields.
 */
class CFileInfo
{
public:
    // Only owning strings and plain values: safe to move by its bytes.
    using ZotRelocatable = std::true_type;

    CFileInfo() { Empty(); }
    CFileInfo(const CFileInfo&) = default;
    CFileInfo& operator=(const CFileInfo&) = default;

    /** Strings emptied, kind flags false, m_bRc true, attributes, times and
     *  m_nAb 0, size -1 (unknown), id 0. */
    void Empty();

    /** Folder: folder true, link and file false, size 0. */
    void SetFolder();
    /** Regular file: file true, folder and link false; the size stays. */
    void SetFile();
    /** Symbolic link (or special item); folder and file say what it is known
     *  to lead to. Size 0. */
    void SetLink(bool folder, bool file);

    bool IsFolderOrLinkToFolder() const noexcept { return m_bFolder; }
    bool IsLink() const noexcept { return m_bLink; }
    bool IsFileOrLinkToFile() const noexcept { return m_bFile; }
    bool IsFolderNotLink() const noexcept { return m_bFolder && !m_bLink; }

    /** The attribute set as full Windows attribute bits: the partial
     *  conversion plus directory and reparse-point bits from the kind flags;
     *  0 becomes "normal" (0x80). */
    uint32_t XwAttrZotToWindowsFull() const noexcept;

    /** For logs: "name=%s folder=%d link=%d file=%d attrs=%X size=%lld
     *  mod-time=%s cre-time=%s ab=%x dsply=%s cmnt=%s" (printable name, local
     *  times), prefixed "BAD-rc: " when the information is not valid. */
    CStringW Str() const;
    /** "size=%s time=%s". */
    CStringW StrShort() const;
    /** Same kind (both folders, both links or both files) with equal size
     *  and modification time; two items of no kind are equal too, items of
     *  different kinds never. */
    bool EqualSizeAndModTime(const CFileInfo& other) const;

    CStringW m_sName;        // the item's name (a listing puts the bare entry name here)
    bool m_bFolder;          // a folder, or a link known to lead to one
    bool m_bLink;            // a symbolic link or another special item
    bool m_bFile;            // a regular file, or a link known to lead to one
    bool m_bRc;              // the information is valid; m_sErr says why not
    uint32_t m_nAttrs;       // the library attribute set
    uint32_t m_nModTime;     // modification time, seconds since 1970 UTC
    uint32_t m_nCreTime;     // creation time; locally the status-change time
    uint32_t m_nAb;          // carried for the synchronisation engine only
    int64_t m_nSize;         // bytes; -1 unknown; 0 for folders, links, special items
    uint64_t m_nId;          // an identifier a file system may assign; 0 none
    CStringW m_sDisplayName; // a display name a file system may supply
    CStringW m_sComment;     // a comment a file system may supply
    CStringW m_sErr;         // the reason when m_bRc is false
};

// ---- attribute conversions --------------------------------------------------

/**
 * The text form of an attribute set: "-(invalid)-" for the invalid set;
 * otherwise "ReadOnly", "Hidden", "System" joined by ",", and with full
 * either the octal mode appended without separator ("Hidden755") or the
 * Windows names "Archive", "Dev", "Temp", "Sparse", "Compr", "Encr", "NoIdx",
 * "Offline". An empty set gives "".
 */
CStringW ZotFileAttrToStr(uint32_t attrs, bool full);

/** In place: Windows attribute bits to the library set (the kept Windows
 *  bits plus the library's hidden, system and read-only bits). A value above
 *  28 bits is asserted and masked. */
void XwAttrWindowsToZot(uint32_t& attrs);
/** In place: a Unix mode to the library set ((mode & 0xFFF) | Unix bit). A
 *  value above 28 bits is asserted and masked. */
void XwAttrUnixToZot(uint32_t& attrs);
/** The library set as Windows bits, without directory, reparse-point and
 *  normal bits. */
uint32_t XwAttrZotToWindowsPartial(uint32_t attrs);
/** The library set as a Unix mode: the mode it holds, else 0644 (0444 when
 *  read-only). */
uint16_t XwAttrZotToUnix(uint32_t attrs);

// ---- the local item ---------------------------------------------------------

/**
 * The information on one item; a final symbolic link is not followed (the
 * link itself is described). An empty path means "/". Devices, FIFOs and
 * sockets come back as special items (link flag and ZOT_FILE_ATTR_SPECIAL).
 * @return false with the system error's kind and "cannot get file info: "
 *         + its text; info is then left cleared.
 */
bool ZotGetFileInfo(const CStringW& path, CFileInfo& info, ZotTermErr& err, CStringW& errText);

/** ZotGetFileInfo succeeds; any failure counts as "no". */
bool ZotDoesItemExist(const CStringW& path);
/** ZotGetFileInfo succeeds and the item is a regular file (not a link). */
bool ZotIsFile(const CStringW& path);
/** ZotGetFileInfo succeeds and the item is a folder (not a link). */
bool ZotIsFolder(const CStringW& path);
/** ZotGetFileInfo succeeds and the item is a symbolic link or special item. */
bool ZotIsLink(const CStringW& path);

/** time = 0, then the item's modification time when its information can
 *  be read (else false with ZotGetFileInfo's error). */
bool XwGetFileModTime(const CStringW& path, uint32_t& time, ZotTermErr& err, CStringW& errText);

/**
 * Sets the item flags and then the permissions that match attrs. Hidden is
 * accepted only for a name that already starts with "."; read-only (locked)
 * cannot be set here: either fails with "cannot lchflags: " and the
 * not-supported error. A symbolic link's mode is left alone (it is never
 * followed to its target).
 */
bool ZotSetFileAttributes(const CStringW& path, uint32_t attrs, ZotTermErr& err, CStringW& errText);

/**
 * Removes the lock from the item and from the folder that holds it (the
 * folder must exist).
 * @return false with "making file writable: " + XwRemoveReadonly's text.
 */
bool XwMakeWritable(const CStringW& path, ZotTermErr& err, CStringW& errText);

/**
 * Removes the lock (immutable flag) from one item; permissions are not
 * touched. A missing item is fine unless mustExist.
 * @return false with "cannot get file info: " or "cannot lchflags: " and the
 *         system error's text and kind.
 */
bool XwRemoveReadonly(const CStringW& path, bool mustExist, ZotTermErr& err, CStringW& errText);
