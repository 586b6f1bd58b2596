#pragma once
// Folder listings, the mount table and the path of the running program.
//
// CZotFileFindPosix lists a folder in the find-first / find-next style: it
// reads one entry ahead and examines the current entry only when asked.
// Only names that can stand as one path component reach the caller: "." and
// ".." (and anything empty or holding "/" or NUL) are left out of the
// listing, so a listing never leads out of its folder.

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "zot-list.h"
#include "zot-string.h"
#include "zot-time.h"

/**
 * A folder enumerator. Used as:
 *
 *     CZotFileFindPosix finder;
 *     if (finder.AllInFolder(folder)) {
 *         bool more;
 *         do {
 *             more = finder.FindNextFile();
 *             ... finder.GetFileName(), finder.IsDirectory() ...
 *         } while (more);
 *     }
 *
 * The order is the file system's. Belongs to one thread.
 */
class CZotFileFindPosix
{
public:
    CZotFileFindPosix();
    ~CZotFileFindPosix();
    CZotFileFindPosix(const CZotFileFindPosix&) = delete;
    CZotFileFindPosix& operator=(const CZotFileFindPosix&) = delete;

    /** Starts listing folder (one trailing "/" ignored), closing any previous
     *  listing. @return true when the folder could be opened and holds a
     *  first entry; no message either way. */
    bool AllInFolder(const char16_t* folder);
    /** Makes the entry read ahead current and reads the next one.
     *  @return false when no entry follows (the current one is still valid). */
    bool FindNextFile();
    /** Closes the listing and forgets every entry. */
    void Close();

    CStringW GetFileName() const;
    /** The name as the listing gave it: the bytes the file system holds,
     *  which GetFileName turns into text only when asked. */
    const std::string& GetFileNameBytes() const noexcept { return m_sCurName8; }
    /** The folder, "/" and the name. */
    CStringW GetFilePath() const;

    /** The entry can be read and is a folder; a final link is followed. */
    bool IsDirectory();
    /** IsDirectory and the name is "." or ".." (never, as such entries are
     *  not listed). */
    bool IsDots();
    /** The entry itself is a symbolic link or a special item (device, pipe,
     *  socket), as ZotIsLink tells. */
    bool IsLink() const;
    /** The name starts with ".". */
    bool IsHidden() const;
    /** The entry's size (a final link followed); -1 when it cannot be read. */
    int64_t GetLength();
    /** The modification time; false when the entry cannot be read. */
    bool GetLastWriteTime(CTime& time);
    /** The status-change time; false when the entry cannot be read. */
    bool GetCreationTime(CTime& time);
    /** Reads the current entry's information (following a final link) once;
     *  after a failure the next call tries again. */
    bool UpdateEntryStat();

private:
    // Reads entries until one with a usable name; false at the end.
    bool ReadAhead();

    CStringW m_sRoot;
    CStringW m_sRootSep;
    DIR* m_hDir;
    // The current name as text, made from its bytes when first asked.
    mutable CStringW m_sCurName;
    mutable bool m_bCurNameMade;
    // The names as the listing gave them, for looking them up in the open
    // folder instead of walking the whole path again.
    std::string m_sCurName8;
    std::string m_sNextName8;
    bool m_bStatValid;
    struct stat m_stat;
    // The entry types the listing reported (DT_UNKNOWN when it did not).
    unsigned char m_nCurType;
    unsigned char m_nNextType;
};

/** One mounted file system; UTF-8 texts as the system gives them. */
class CMTabEntry
{
public:
    using ZotRelocatable = std::true_type;

    CMTabEntry() = default;
    CMTabEntry(const CMTabEntry&) = default;
    CMTabEntry& operator=(const CMTabEntry&) = default;
    ~CMTabEntry() = default;

    CStringA m_sDevice;     // mounted from
    CStringA m_sMountPoint; // mounted on
    CStringA m_sType;       // file-system type name
};

/**
 * Appends one entry per mounted file system, in mount order. The table is
 * read anew on every call.
 * @return false with "getfsstat failed with error: <system text>" when the
 *         table cannot be read, or "failed to gather mounts information"
 *         when it is empty
 */
bool ZotGetMTab(ZOT::CZotList<CMTabEntry>& list, CStringW& errText);

/**
 * The mounted file system that holds an absolute path: of the entries other
 * than "rootfs", the longest mount point that is the path or one of its
 * leading folders, compared by whole components ("/mnt/data2/x" is not on
 * "/mnt/data"). Of two file systems mounted on the same folder the later,
 * visible one wins. The path is taken as written (no links or ".."
 * resolved).
 * @return false with "GetMountPoint: Path is empty", "GetMountPoint: Path is
 *         not absolute", "no matching mount point" or ZotGetMTab's text
 */
bool ZotGetMountPoint(const CStringW& path, CStringW& device, CStringW& mountPoint, CStringW& type,
                      CStringW& errText);

/** The full path of the running program's executable; empty on failure. */
CStringW XwGetExePathName();
/** The folder of that executable (the path before its last "/"). */
CStringW XwGetFolderOfExe();
/** The full path of the executable.
 *  @return false with "Could not get path of executable" */
bool ZotGetExePath(CStringW& path, CStringW& errText);
