#pragma once
// Moving file bodies and folder trees between any two file systems, or
// inside one, through the operations of XwFileSys alone.
//
// Every transfer survives short network failures by starting again from
// the beginning: kinds 4, 5 and 12 start it again, at most 19 starts in all,
// after which "; <function>: too many retries" is appended to the error
// text. Where a function says so, kind 8 (a locked item) earns one more
// start when the failing file system's description has the locked-files
// switch and its locked-retry flag is still clear. Any other kind fails at
// once. Every open is bound to a scope, so an abandoned start closes it
// without committing.
//
// A transfer that reaches its end on a file system whose connection was
// lost fails with "Skip Close on Disconnected file system" (kind kept).

#include <cstdint>

#include "XwFileSys.h"
#include "zot-fileio.h"
#include "zot-ptr.h"

/** The starts of one transfer and the rule that decides whether a failed
 *  start is followed by another. */
class XwTransferStarts
{
public:
    static constexpr int kMaxStarts = 19;

    /** tooMany: the text appended when the last start fails too. */
    explicit XwTransferStarts(const char16_t* tooMany) : m_tooMany(tooMany) {}

    /** Counts a start. */
    void Begin() { ++m_starts; }

    /**
     * After a failed step of fs: true when the transfer starts again. Kind
     * 8 counts only when lockedAllowed (and then once, through fs's
     * locked-retry flag). When no start is left, the function's own text is
     * appended to errText.
     */
    bool Again(XwFileSys* fs, bool lockedAllowed, ZotTermErr& err, CStringW& errText);

private:
    const char16_t* m_tooMany;
    int m_starts = 0;
};

/** The larger blocks of the append copy, and the size from which it is used. */
constexpr int64_t kXwAppendBlock = 262144;

/**
 * Copies one file. A negative size is first read from the source. Two
 * random-access file systems (property 26) copy a file of at least 262144
 * bytes through XwCopyFileAppend, everything else through
 * XwCopyFileSimple. oldTarget is not used.
 */
bool XwFsCopyFile(XwFileSys* src, const CStringW& srcPath, XwFileSys* dst, const CStringW& dstPath,
                  const CStringW& oldTarget, int64_t& size, ZotTermErr& err, CStringW& errText);

/**
 * A streamed copy through OpenDownload and OpenUpload. The body must arrive
 * whole: one that ends before the length its own reply announced (or,
 * without such a length, before size) is a network failure (kind 5), so it
 * is started again and never committed. A whole body of another length
 * than size is logged ("LESS" or "MORE than expected") and copied.
 */
bool XwCopyFileSimple(XwFileSys* src, const CStringW& srcPath, XwFileSys* dst, const CStringW& dstPath,
                      int64_t size, ZotTermErr& err, CStringW& errText);

/**
 * A resumable copy between random-access file systems, through the
 * temporary file dstPath + "-<source time>._xwtmp" on the target. A later
 * call with the same source time goes on from the last 262144 bytes of
 * what that file holds. size is the bytes in the temporary file at the end.
 */
bool XwCopyFileAppend(XwFileSys* src, const CStringW& srcPath, XwFileSys* dst, const CStringW& dstPath,
                      int64_t& size, ZotTermErr& err, CStringW& errText);

/** MoveFile, putting back the times when the move may lose them. */
bool XwFsMoveFileWithTime(XwFileSys* fs, const CStringW& from, const CStringW& to, ZotTermErr& err,
                          CStringW& errText);

/**
 * Moves a folder: by the file system's own move when it has one (through
 * "/_very_rare_folder_name_" for a change of letter case it refuses), else
 * item by item.
 */
bool XwFsMoveFolder(XwFileSys* fs, const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText);

/** A new file system for the description's address, connected. owner
 *  keeps it even when ConnectFS fails. */
bool XwConnectAnyFS(const XwConnectInfo& conn, ICopyProgress* progress, ZOT::CZotAutoPtr<XwFileSys>& owner,
                    ZotTermErr& err, CStringW& errText);

bool XwDownloadFileToString(XwFileSys* fs, const CStringW& path, CStringA& data, int64_t size, ZotTermErr& err,
                            CStringW& errText);
/** The body into a local file (rewritten from its start; left on failure). */
bool XwDownloadFileToFile(XwFileSys* fs, const CStringW& path, const CStringW& localPath, int64_t size,
                          ZotTermErr& err, CStringW& errText);
bool XwUploadFileFromString(XwFileSys* fs, const CStringW& path, const CStringA& data, ZotTermErr& err,
                            CStringW& errText);
bool XwUploadFileFromFile(XwFileSys* fs, const CStringW& path, const CStringW& localPath, ZotTermErr& err,
                          CStringW& errText);

/** Makes every missing folder of path; with replace, a file in the way of
 *  one is deleted once and the folder made in its place. */
bool XwCreateFolderPathInFS(XwFileSys* fs, const CStringW& path, bool replace, ZotTermErr& err,
                            CStringW& errText);

/**
 * Deletes a tree. Entries that cannot be deleted are only logged (level 2,
 * on progress), so the result is true once the tree could be listed. A
 * link is deleted as a link and never entered, so nothing outside the tree
 * is touched.
 */
bool XwRecursiveFolderDeleteFS(XwFileSys* fs, const CStringW& path, ICopyProgress* progress, ZotTermErr& err,
                               CStringW& errText);

/** The next byte of an open download, refilling buffer by DownloadBuf. */
bool XwReadCharFromFS(XwFileSys* fs, CZotBuffer& buffer, uint8_t& ch, bool& end, ZotTermErr& err,
                      CStringW& errText);

/** same = the two bodies are equal, byte for byte. */
bool XwCompareFileBodies(XwFileSys* fsA, XwFileSys* fsB, const CStringW& pathA, const CStringW& pathB,
                         int64_t sizeA, int64_t sizeB, bool& same, ICopyProgress* progress, ZotTermErr& err,
                         CStringW& errText);
