#pragma once
// The file operation of a copy action: delete the destination item, create
// the destination folder, copy a link, or copy a file's body (straight over
// the destination or through a temporary file that then takes its place);
// the attribute, extended-attribute, owner and access-list copies around
// it; and two small operations on a side's "_saved_" area.
//
// The operations change only the destination's file-system name and the
// item's touched flag; the new states are set afterwards (syncitemstate.h).

#include <cstdint>

#include "syncrecycle.h"
#include "synctypes.h"
#include "zot-error.h"
#include "zot-string.h"

class CSyncJob;
class ICopyProgress;
class XwFileSys;
class XwRecycledDB;

/** Message codes of XwDoFileOper, for the caller's message ids. */
enum eFileOperMsg : int { XW_FILEOP_NONE = 0, XW_FILEOP_DELETE = 3, XW_FILEOP_CREATE_COPY = 4, XW_FILEOP_LINK = 9 };

/**
 * Carries out a copy action from side src to side dst (they must differ):
 * deletes, creates a folder, copies a link or a file, as src's current state
 * says. retry is true on the second and later attempts of the same item (the
 * destination is then not deleted or kept again). changedSource is set when
 * the transfer was cancelled because the source changed, or when a source on
 * the local disk was written while its body was read: such a body is dropped
 * (with temporary files it never reaches the destination, and the old body
 * there is not kept) and the copy fails.
 */
bool XwDoFileOper(SyncTreeNode* node, CSyncJob& job, ICopyProgress* progress, XwFileSys* fs[2], int src, int dst,
                  bool retry, int& msgCode, CStringW& message, bool& changedSource, ZotTermErr& err,
                  CStringW& errText);

/**
 * Removes a destination item, or hands a file to the recycle and history
 * bins (keep, or the job's version options). A file that is to be
 * overwritten or replaced, and is not kept, stays in place for the
 * following transfer or rename. Links and folders are always removed.
 */
bool XwDeleteDest(CSyncJob& job, int side, XwFileSys* fs, const CStringW& path, SyncTreeNode* node,
                  const CFileState& state, bool keep, XwKeptThen then, ZotTermErr& err, CStringW& errText);

/** The attribute set, when m_bCopyAttrs and both file systems agree on them.
 *  Failures go to progress's log only. */
void XwCopyItemAttributes(CSyncJob& job, const CFileState& srcState, XwFileSys* srcFs, const CStringW& srcPath,
                          XwFileSys* dstFs, const CStringW& dstPath, SyncTreeNode* node, ICopyProgress* progress);
/** The extended attributes, when m_bCopyExtAttrs. Failures are logged only. */
void XwCopyItemExtendedAttributes(CSyncJob& job, XwFileSys* srcFs, const CStringW& srcPath, XwFileSys* dstFs,
                                  const CStringW& dstPath);
/** The owner (m_bCopyOwner) and then the access list (m_bCopyACL). Failures
 *  are logged only. */
void XwCopyItemOwnerAndACL(CSyncJob& job, XwFileSys* srcFs, const CStringW& srcPath, XwFileSys* dstFs,
                           const CStringW& dstPath, ICopyProgress* progress);

/**
 * Copies the source's modification time (and creation time where known) to
 * the destination, when the destination file system sets such times.
 */
bool XwDoCopyTime(SyncTreeNode* node, const CStringW& srcPath, const CStringW& dstPath, CSyncJob& job,
                  XwFileSys* fs[2], int src, int dst, ZotTermErr& err, CStringW& errText);

/**
 * Records every file below "/_xwdata_/_saved_" + path (listed on the job's
 * own file system of side) in db with the given time, as new records.
 */
bool XwSetPrevSyncTimeInit(const CStringW& path, CSyncJob& job, int side, uint32_t time, XwRecycledDB& db,
                           ZotTermErr& err, CStringW& errText);

/** The same, listing on fs. */
bool XwSetPrevSyncTimeInitFs(XwFileSys* fs, const CStringW& path, uint32_t time, XwRecycledDB& db, ZotTermErr& err,
                             CStringW& errText);

/** The same, with saved (the saved area's folder on fs) in place of
 *  "/_xwdata_/_saved_". */
bool XwSetPrevSyncTimeInitIn(XwFileSys* fs, const CStringW& saved, const CStringW& path, uint32_t time,
                             XwRecycledDB& db, ZotTermErr& err, CStringW& errText);

/**
 * Deletes "/_xwdata_/_saved_" + path and its parents upwards while each is
 * empty. A failure ends the walk; the result is false only for a full-stop
 * kind or a network failure.
 */
bool XwTryDeletingParentFolders(const CStringW& path, XwFileSys* fs, CSyncJob& job, ZotTermErr& err,
                                CStringW& errText);

/** The same, with saved (the saved area's folder on fs) in place of
 *  "/_xwdata_/_saved_". */
bool XwTryDeletingParentFoldersIn(XwFileSys* fs, const CStringW& saved, const CStringW& path, CSyncJob& job,
                                  ZotTermErr& err, CStringW& errText);
