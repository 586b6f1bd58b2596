#pragma once
// Local file operations: copying with progress and stop, moving, deleting
// files and folders, making one folder or a folder path, listing a folder,
// and temporary folders and files.
//
// Every fallible operation returns success as bool and takes the error record
// and a wide text last; kinds and system texts come from GetSysErr (EPERM and
// EACCES 7, ENOENT and ENOTDIR 17, ENOSPC 10, others 6). An operation that
// meets a permission problem removes the item's lock (XwMakeWritable) and
// tries exactly once more, appending the repair's own failure to the text.

#include <cstdint>

#include "zot-copyprogress.h"
#include "zot-error.h"
#include "zot-fileinfo.h"
#include "zot-list.h"
#include "zot-string.h"

/**
 * Copies the bytes of one file in blocks of 32768 bytes; permissions, times
 * and flags of the source are not carried over, except that a new
 * destination is never readable by more than the source (its mode is the
 * source's read and write bits less the file-creation mask; an existing
 * destination keeps its mode). The copy goes into a temporary file beside
 * the destination that replaces it only at the end, so a failed or stopped
 * copy leaves the old destination (or none) in place.
 * @param overwrite has no effect: an existing destination is replaced
 * @param progress  may be null; called after every block written with the
 *                  running total; a false answer stops the copy, which then
 *                  fails with the kind and text the progress object set
 * @param copied    the bytes copied so far (0 first)
 * @return false with "cannot open file %s for read: %s" (source), "cannot
 *         open file %s for write: %s" (destination), "cannot read file %s:
 *         %s" (source), "cannot write file %s: %s" (destination) or the
 *         closing texts of CZotAtomicFile. A source that cannot be closed
 *         after a complete copy leaves kind and "close source file error: %s"
 *         with a true result.
 */
bool XwCopyFile(const CStringW& from, const CStringW& to, bool overwrite, ICopyProgress* progress,
                int64_t& copied, ZotTermErr& err, CStringW& errText);

/**
 * Moves or renames an item, replacing an existing destination file as
 * rename does. Across file systems a file is copied (XwCopyFile, no
 * progress) and the source removed; a folder is refused.
 * @return false with "cannot move file: %s", "cannot move file, stat source:
 *         %s", "cannot move directory due to EXDEV", a copy text, or "cannot
 *         move file, deleting source: %s" (the destination then holds the
 *         copy)
 */
bool XwMoveFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText);

/**
 * Makes to a second name of the file from (a hard link), replacing a file
 * that to already names; where no link can be made (another file system,
 * one without hard links, too many links) the bytes are copied instead
 * (XwCopyFile). from keeps its place and its body throughout, which lets a
 * caller keep the body before a rename replaces from.
 * @return false with "cannot link file %s: %s" (to), "cannot replace file
 *         %s: %s" (to) or a copy text
 */
bool XwLinkOrCopyFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText);

/** Deletes a file or link (a second attempt only after EACCES).
 *  @return false with "cannot delete file %s: %s". */
bool XwDeleteFile(const CStringW& path, ZotTermErr& err, CStringW& errText);
/** XwDeleteFile with its result dropped. */
void XwDeleteFileNoRc(const CStringW& path);
/** Deletes an empty folder (a second attempt after kind 7).
 *  @return false with "cannot delete folder %s: %s". */
bool XwDeleteFolder(const CStringW& path, ZotTermErr& err, CStringW& errText);

/**
 * Makes one folder with the mode XwAttrZotToUnix(attrs) less the
 * file-creation mask (callers pass Unix sets such as 0x800001ED for 0755).
 * An existing item is a failure.
 * @return false with "cannot make folder %s: %s", a failed repair of the
 *         parent appended as "; fixing parent folder permissions: " + text
 */
bool XwMakeFolder(const CStringW& path, uint32_t attrs, ZotTermErr& err, CStringW& errText);

/**
 * Makes a folder and every missing folder above it (empty components, as in
 * "/a//b", are skipped). Succeeds at once when the path exists, whatever it
 * is; a folder that appears while we make it counts as made. Folders made
 * before a failure stay.
 * @return false with "Can not create folder %s: %s", "Cannot create folder
 *         because its place is taken by a file with the same name: %s: %s",
 *         or "XwCreateFolderPath: ZotGetFileInfo: " + that failure's text
 */
bool XwCreateFolderPath(const CStringW& path, uint32_t attrs, ZotTermErr& err, CStringW& errText);

/**
 * Appends one record per entry of the folder (nothing is removed from the
 * list first) in the order the file system gives them, without "." and "..",
 * devices, pipes and sockets, and entries whose information cannot be read.
 * A link is described as a link. m_sName holds the bare entry name.
 * @return false with "cannot list folder %s: %s" or "cannot read folder %s:
 *         %s"
 */
bool XwListDir(const CStringW& folder, ZOT::CZotList<CFileInfo>& list, ZotTermErr& err, CStringW& errText);

/**
 * Appends the names of the regular files (files) and folders (folders) that
 * match mask (XwPathMatchSpec; an empty mask matches all). Links and other
 * kinds are never listed.
 * @param unused has no effect
 * @return false as XwListDir
 */
bool XwListDirFiles(const CStringW& folder, const CStringW& mask, bool files, bool folders, bool unused,
                    ZOT::CZotList<CStringW>& names, ZotTermErr& err, CStringW& errText);

/**
 * Makes folder (mode 0700) unless it exists, and accepts it only when it is
 * a real folder, not a link, owned by this user; a folder of ours that others
 * may enter is narrowed to 0700. For temporary and runtime files.
 * @return false with "cannot make folder %s: %s", "cannot open folder %s:
 *         %s" (a link, a file), "folder %s belongs to another user" (kind
 *         7) or "cannot protect folder %s: %s"
 */
bool XwEnsurePrivateFolder(const CStringW& folder, ZotTermErr& err, CStringW& errText);

/**
 * The temporary folder, without a trailing "/": wanted when given (made with
 * its missing parents, new folders 0700), else this user's private folder
 * /var/tmp/kelvanor-<uid> (/tmp/kelvanor-<uid> when that cannot be used),
 * made 0700 and accepted only when it is a real folder owned by the user.
 * The folder ensured last is remembered and not checked again.
 * @return false with "cannot create temp folder: " + the reason
 */
bool XwGetTempFolderPath(const CStringW& wanted, CStringW& folder, ZotTermErr& err, CStringW& errText);

/**
 * Creates a new, empty temporary file (0600, created exclusively) in the
 * temporary folder of XwGetTempFolderPath(wanted) and gives its path: the
 * prefix ("xwt" when null), the process id, a process-wide counter and a
 * random part, as "<prefix>_<pid>_<n>_<random>.tmp". The caller deletes it.
 * @return false with the folder's error or "cannot create temp file in %s: %s"
 */
bool XwGetTempFilePath(const CStringW& wanted, const char16_t* prefix, CStringW& path, ZotTermErr& err,
                       CStringW& errText);
/** The same, with the new file left open for writing in handle. */
bool XwGetTempFilePath(const CStringW& wanted, const char16_t* prefix, CStringW& path, CZotHandle& handle,
                       ZotTermErr& err, CStringW& errText);

// ---- copies, deletion and free names of whole items ---------------------------

/**
 * Copies or moves one file.
 * @param move      moves or renames (XwMoveFile, which replaces an existing
 *                  destination file as rename does)
 * @param overwrite for a copy: false refuses an existing destination (kind
 *                  6, "cannot copy file %s: the destination exists"); true
 *                  replaces it (XwCopyFile)
 * @param unused1, unused2 have no effect
 * @return false with the text of the operation that failed
 */
bool QvCopyFile(const CStringW& from, const CStringW& to, bool move, bool overwrite, bool unused1, bool unused2,
                ZotTermErr& err, CStringW& errText);

/**
 * Copies or moves a folder with everything in it. A symbolic link is never
 * followed: the source itself must be a real folder, and a link inside it
 * is copied as a link with the same target. A copy keeps each folder's and
 * file's permission bits (less the file-creation mask); a copy that fails
 * half way removes what it made. A move renames, and across file systems
 * copies and then deletes the source (XwRecursiveDeleteFolder).
 * @param unused has no effect
 * @return false with "folder not found: " + from (no real folder there),
 *         "destination folder already exists" (to is a folder), or "Copy/Move
 *         folder failed\r\n" + the failed operation's text
 */
bool QvCopyFolder(const CStringW& from, const CStringW& to, bool move, bool unused, ZotTermErr& err,
                  CStringW& errText);

/**
 * Deletes a folder's files and, down to depth, its sub-folders, then the
 * folder itself. depth 0 deletes files only (a folder that holds
 * sub-folders then stays), a negative depth has no limit. Links are removed
 * as links, never followed: a link at path itself is removed and nothing
 * else; a link inside is one entry like a file. No permission is changed to
 * make a deletion possible. Every deletion is written to the library's log
 * (g_lf) as "XwRecursiveDeleteFolder: deleted %s"; with log, every failure
 * too.
 * @return true when path is gone (a missing path counts as deleted); false
 *         when anything is left, with the first failure's kind and text:
 *         "cannot read folder: " + "cannot list folder %s: %s", "cannot
 *         delete file: " + "cannot delete file %s: %s" or "cannot delete
 *         folder %s: %s"
 */
bool XwRecursiveDeleteFolder(const CStringW& path, int depth, bool log, ZotTermErr& err, CStringW& errText);

/**
 * The first free name for fileName in folder. The name is split into base
 * and extension at its last "." (none, or one at position 0: all base);
 * with extensions the whole name is the base. pattern (null: " - Copy") is
 * appended with the number; a pattern holding "%d" carries the number at
 * that place instead ("%%" is a "%"). A plain pattern already at the end of
 * the base, followed by digits or nothing, is cut off first, so "Note -
 * Copy3" numbers from "Note". Candidates are the base itself for the number
 * 0, else base + pattern + number, each with the extension, numbered from
 * *counter (0 without one); a candidate is free when no item (not even a
 * link) has its name, nor, with extensions, the name with any of them.
 * @param extensions null, or a list ending with null (".qvn", ...)
 * @param counter    in: the first number; out: the number of the result
 * @return nameOnly: the candidate without folder and extension; else
 *         folder + "/" + candidate + extension
 */
CStringW QvGetUniqueFileName(const CStringW& folder, const CStringW& fileName, bool nameOnly,
                             const char16_t* pattern, int* counter, const char16_t* const* extensions);
