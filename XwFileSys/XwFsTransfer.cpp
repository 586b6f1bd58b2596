/*
 * Copies, moves, uploads, downloads, creates, deletes and compares files and folder trees through
 * the XwFileSys interface. The transfers share one pattern: OpenRequest once, then one or more
 * starts, each of which opens its streams anew, moves blocks until a read yields zero bytes, and
 * closes with commit. When a start fails, XwTransferStarts::Again decides from err whether another
 * may follow. State that must survive between starts, such as m_bLockedRetryUsed, lives in the
 * file system object, while offsets and open scopes belong to a single start. A connection found
 * lost at the end of a body ends the transfer without closing anything.
 */
#include "XwFsTransfer.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "zot-path.h"
#include "zot-trace.h"
#include "zot-url.h"

namespace {

constexpr ZotErrType kErrLocked = ZotErrType(8);
// Both the lower bound for a block and the unit XwCopyFileSimple requires block sizes to be a
// multiple of.
constexpr unsigned kMinBlock = 32768;
const char16_t kSkipClose[] = u"Skip Close on Disconnected file system";

// Raises small, zero or negative answers to kMinBlock: 1000 gives 32768, while 65536 stays. A
// larger odd value such as 40000 also passes through unrounded, and XwCopyFileSimple then refuses
// it.
unsigned BlockSize(XwFileSys* fs)
{
    const int n = fs->GetInt(XwFileSys::FSP_BLOCK_SIZE);
    return n > int(kMinBlock) ? unsigned(n) : kMinBlock;
}

// True means the connection is gone and the caller must return without closing. The text replaces
// whatever errText held, and err is left as it was.
bool SkipClose(XwFileSys* fs, CStringW& errText)
{
    if (!fs->IsConnectionLost())
        return false;
    errText = kSkipClose;
    return true;
}

bool Progress(ICopyProgress* progress, int64_t bytes, ZotTermErr& err, CStringW& errText)
{
    return ICopyProgress::ProgressCombo(progress, false, bytes, err, errText);
}

void Log(ICopyProgress* progress, const CStringW& text)
{
    if (progress)
        progress->cbFsLog(XwFileSys::LOG_WARNING, text);
}

// Runs attempt until it succeeds, fails for good (it sets final) or the
// retry rule ends the transfer; lockedAllowed as for XwTransferStarts.
bool RunStarts(XwTransferStarts& starts, XwFileSys* fs, bool lockedAllowed,
               const std::function<bool(bool& final)>& attempt, ZotTermErr& err, CStringW& errText)
{
    for (;;) {
        starts.Begin();
        bool final = false;
        if (attempt(final))
            return true;
        // final is tested first, so a failure that a new start cannot cure, such as a local disk
        // error or a stop from the progress callback, never reaches the retry rule.
        if (final || !starts.Again(fs, lockedAllowed, err, errText))
            return false;
    }
}

// The end of a body: true (with final set) when fs lost its connection, so
// nothing may be closed.
bool SkipCloseFinal(XwFileSys* fs, bool& final, CStringW& errText)
{
    final = SkipClose(fs, errText);
    return final;
}

// The root alone is refused: "/" has length 1, "/a" passes. The length test also keeps path[0]
// from being read on an empty string.
bool ValidPath(const CStringW& path) { return path.GetLength() >= 2 && path[0] == u'/'; }

// The root is special because it already ends in a slash: "/" and "a" give "/a" rather than "//a",
// while "/x" and "a" give "/x/a".
CStringW Child(const CStringW& folder, const CStringW& name)
{
    return (folder == u"/" ? CStringW() : folder) + u"/" + name;
}

} // namespace

// Answers whether the transfer may start once more after err. Errors that ZotIsRetryErr accepts
// qualify until m_starts reaches kMaxStarts; the limit then appends its own text to errText and
// leaves err alone, so the caller still sees the original cause.
bool XwTransferStarts::Again(XwFileSys* fs, bool lockedAllowed, ZotTermErr& err, CStringW& errText)
{
    bool retry = ZotIsRetryErr(err);
    // A locked file earns one extra start, and only on a connection with m_bLockedFiles set. The
    // flag sits in fs, so the transfers that allow this retry clear it before their first start;
    // left set, it would deny the retry to the next transfer.
    if (!retry && lockedAllowed && err == kErrLocked && fs && fs->m_conn.m_bLockedFiles && !fs->m_bLockedRetryUsed) {
        fs->m_bLockedRetryUsed = true;
        retry = true;
    }
    if (!retry)
        return false;
    if (m_starts >= kMaxStarts) {
        errText += m_tooMany;
        return false;
    }
    return true;
}

// ---- copying a file ---------------------------------------------------------------

bool XwFsCopyFile(XwFileSys* src, const CStringW& srcPath, XwFileSys* dst, const CStringW& dstPath,
                  const CStringW&, int64_t& size, ZotTermErr& err, CStringW& errText)
{
    if (!src || !src->IsConnected()) {
        errText = u"Source file system not ready.";
        return false;
    }
    if (!dst || !dst->IsConnected()) {
        errText = u"Destination file system not ready.";
        return false;
    }
    if (!ValidPath(srcPath)) {
        errText = u"Invalid source path: " + srcPath;
        return false;
    }
    if (!ValidPath(dstPath)) {
        errText = u"Invalid destination path: " + dstPath;
        return false;
    }
    // A negative size means unknown. It is looked up here and handed back through the reference,
    // and the choice of copy method below depends on it.
    if (size < 0) {
        CFileInfo info;
        if (!src->GetInfo(srcPath, info, err, errText))
            return false;
        size = info.m_nSize;
    }
    const bool srcRandom = src->GetBool(XwFileSys::FSP_RANDOM_ACCESS);
    const bool dstRandom = dst->GetBool(XwFileSys::FSP_RANDOM_ACCESS);
    // The resumable copy needs seeking on both sides and at least one full append block, since it
    // resumes by stepping back one such block. Anything smaller goes through the plain stream
    // copy.
    if (srcRandom && dstRandom && size >= kXwAppendBlock)
        return XwCopyFileAppend(src, srcPath, dst, dstPath, size, err, errText);
    if (XwCopyFileSimple(src, srcPath, dst, dstPath, size, err, errText))
        return true;
    const bool srcLocal = src->GetBool(XwFileSys::FSP_IS_LOCAL);
    const bool dstLocal = dst->GetBool(XwFileSys::FSP_IS_LOCAL);
    // The prefix is added only when both sides are local or both are remote, and they are not both
    // random access. A failed copy from local to remote, for instance, keeps its error text
    // unchanged.
    if (!(srcLocal && !dstLocal) && !(!srcLocal && dstLocal) && !(srcRandom && dstRandom))
        errText = u"Cannot Copy file: " + errText;
    return false;
}

// Streams the whole body from src to dst. Each start reopens both sides and counts from byte zero,
// so nothing of a failed start is reused. The source may answer a locked error with an extra
// start; the destination may not.
bool XwCopyFileSimple(XwFileSys* src, const CStringW& srcPath, XwFileSys* dst, const CStringW& dstPath,
                      int64_t size, ZotTermErr& err, CStringW& errText)
{
    const unsigned srcBlock = BlockSize(src);
    const unsigned dstBlock = BlockSize(dst);
    if (srcBlock % kMinBlock || dstBlock % kMinBlock) {
        err = ZotErrGeneral;
        errText = u"bad buffer sizes";
        return false;
    }
    // Left uninitialised: only what a read filled is ever written out, and
    // clearing the block for every small file costs more than copying it.
    const unsigned bufferSize = std::max(srcBlock, dstBlock);
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[bufferSize]);
    src->m_bLockedRetryUsed = false;
    src->OpenRequest();
    dst->OpenRequest();
    XwTransferStarts starts(u"; XwCopyFileSimple: too many retries");
    for (;;) {
        starts.Begin();
        // Names the side whose retry rule applies to the failure. It moves to dst before the
        // upload is opened, back to src when a read fails, and becomes null once no further start
        // is permitted.
        XwFileSys* failed = src;
        bool lockedAllowed = true;
        // One start; false with failed and lockedAllowed telling the rule.
        const auto attempt = [&]() -> bool {
            // Emptied first so that anything found in m_curInfo afterwards comes from this open
            // and not from an earlier file or start.
            src->m_curInfo.Empty();
            CXwOpenDownloadScope download;
            CXwOpenUploadScope upload;
            if (!src->OpenDownload(srcPath, size, download, err, errText))
                return false;
            const CFileInfo& opened = src->m_curInfo;
            // One field that differs from its empty value is enough to count the info as filled.
            // Its size then outranks the caller's; otherwise announced stays -1 and the caller's
            // size is what the upload is told to expect.
            const bool filled = !opened.m_sName.IsEmpty() || opened.m_nSize != -1 || opened.m_nModTime != 0;
            const int64_t announced = filled ? opened.m_nSize : -1;
            int64_t expected = filled ? opened.m_nSize : size;
            failed = dst;
            lockedAllowed = false;
            if (!dst->OpenUpload(dstPath, expected, upload, err, errText))
                return false;
            int64_t downloaded = 0;
            int64_t uploaded = 0;
            for (bool end = false; !end;) {
                unsigned fill = 0;
                // A read may return fewer bytes than asked, so reading goes on until the buffer is
                // full or the body ends. With a source block of 32768 and a destination block of
                // 65536, two full reads feed one upload call.
                while (fill < bufferSize) {
                    unsigned got = 0;
                    const unsigned want = std::min<unsigned>(srcBlock, bufferSize - fill);
                    if (!src->DownloadBuf(buffer.get() + fill, want, got, err, errText)) {
                        failed = src;
                        lockedAllowed = true;
                        return false;
                    }
                    if (got == 0) {
                        end = true;
                        break;
                    }
                    fill += got;
                    downloaded += got;
                }
                if (end) {
                    // A body cut short is a broken transfer, not a new version:
                    // it must never be committed.
                    const int64_t whole = announced >= 0 ? announced : size;
                    // The announced size decides, and the caller's is used only without one. With
                    // 100 announced and 60 received the start fails before CloseUpload is reached;
                    // if neither size is known, any length is accepted.
                    if (whole >= 0 && downloaded < whole) {
                        failed = src;
                        lockedAllowed = false;
                        err = ZotErrConnectionLost;
                        errText.Format(u"%s: body ended after %lld of %lld bytes",
                                       src->GetDisplayURL(srcPath).GetString(), (long long)downloaded,
                                       (long long)whole);
                        return false;
                    }
                    // A difference from the caller's size alone is only logged. If the caller said
                    // 100 but the source announced and delivered 120, the MORE line is written and
                    // the copy continues with 120 bytes.
                    if (size >= 0 && downloaded != size && src->GetProgress()) {
                        CStringW line;
                        line.Format(downloaded < size ? u"%s: Downloaded %lld bytes, LESS than expected %lld bytes"
                                                      : u"%s: Downloaded %lld bytes, MORE than expected %lld bytes",
                                    src->GetDisplayURL(srcPath).GetString(), (long long)downloaded,
                                    (long long)size);
                        src->FsLog(XwFileSys::LOG_WARNING, line);
                    }
                    expected = downloaded;
                }
                const int64_t limit = std::max(expected, downloaded);
                // Sends the filled part in pieces of at most dstBlock: 65536 bytes with a
                // destination block of 32768 go out as two calls. An empty body makes no UploadBuf
                // call and goes straight on to CloseUpload.
                for (unsigned at = 0; at < fill;) {
                    unsigned n = std::min<unsigned>(dstBlock, fill - at);
                    if (uploaded + n > limit)
                        n = unsigned(limit - uploaded);
                    if (n == 0)
                        break;
                    if (!dst->UploadBuf(buffer.get() + at, n, err, errText)) {
                        failed = dst;
                        lockedAllowed = false;
                        return false;
                    }
                    uploaded += n;
                    at += n;
                }
            }
            // With the destination connection lost there is nothing to close, and clearing failed
            // keeps the loop from starting again.
            if (SkipClose(dst, errText)) {
                failed = nullptr;
                return false;
            }
            if (!dst->CloseUpload(upload, true, err, errText)) {
                failed = dst;
                lockedAllowed = false;
                return false;
            }
            failed = nullptr; // what follows is final either way
            // The destination has been committed by now, so another start would upload the same
            // body twice. A false return from here on therefore does not mean that the destination
            // is unchanged.
            if (SkipClose(src, errText))
                return false;
            return src->CloseDownload(download, true, err, errText);
        };
        if (attempt())
            return true;
        if (!failed || !starts.Again(failed, lockedAllowed, err, errText))
            return false;
    }
}

// Copies through a temporary file beside the destination and picks up where an earlier attempt
// left off. The temporary file is not deleted on failure, which is what makes resuming possible.
// size serves as the running offset and ends as the length copied.
bool XwCopyFileAppend(XwFileSys* src, const CStringW& srcPath, XwFileSys* dst, const CStringW& dstPath,
                      int64_t& size, ZotTermErr& err, CStringW& errText)
{
    src->m_bLockedRetryUsed = false;
    src->OpenRequest();
    std::vector<unsigned char> buffer(static_cast<size_t>(kXwAppendBlock));
    XwTransferStarts starts(u"; XwCopyFileAppend: too many retries");
    for (;;) {
        starts.Begin();
        src->m_curInfo.Empty();
        CXwOpenDownloadScope download;
        if (!src->OpenDownload(srcPath, size, download, err, errText)) {
            if (starts.Again(src, true, err, errText))
                continue;
            return false;
        }
        uint32_t modTime = 0, creTime = 0;
        if (!src->GetFileModTime(srcPath, modTime, creTime, err, errText))
            return false;
        CStringW temp;
        // The source's modification time is part of the name: "/a/b.txt" with time 1000 becomes
        // "/a/b.txt-1000._xwtmp". A source with a new time thus gets a different temporary file
        // instead of continuing one made from older content.
        temp.Format(u"%s-%d.%s", dstPath.GetString(), int32_t(modTime), u"_xwtmp");

        int64_t have = -1;
        CFileInfo info;
        ZotTermErr infoErr;
        CStringW infoText;
        // Failing to find the temporary file is the normal case for a first copy, so the error
        // goes into separate variables and have stays -1. A job stop is the exception and must
        // reach the caller.
        if (dst->GetInfo(temp, info, infoErr, infoText)) {
            have = info.m_nSize;
        } else if (ZotIsJobStopErr(infoErr)) {
            err = infoErr;
            errText = infoText;
            return false;
        }
        if (!dst->OpenFile(0, temp, 17, err, errText)) {
            if (starts.Again(dst, false, err, errText))
                continue;
            return false;
        }
        CXwOpenFileScope file(dst, 0);
        // Steps back one append block so that the tail of the earlier attempt is written again. A
        // temporary file of 2.5 blocks resumes at 1.5; one of a single block or less starts at 0,
        // and then no seek is needed.
        const int64_t resume = have < kXwAppendBlock ? 0 : have - kXwAppendBlock;
        if (have > kXwAppendBlock) {
            if (!src->SetFilePosn(0, uint64_t(resume), err, errText))
                return false;
            ZotTermErr ignoredErr;
            CStringW ignoredText;
            dst->SetFilePosn(0, uint64_t(resume), ignoredErr, ignoredText);
        }
        size = resume;
        bool again = false;
        for (;;) {
            // Both sides can stop the copy. The reported figure is the absolute offset, so a
            // resumed copy starts its progress at the resume point and not at zero.
            if (!Progress(dst->GetProgress(), size, err, errText) || !Progress(src->GetProgress(), size, err, errText))
                return false;
            unsigned got = 0;
            if (!src->ReadBuf(0, buffer.data(), unsigned(buffer.size()), got, err, errText)) {
                // Of the read failures, just the locked one may lead to a new start, and its
                // conditions are tested here because Again alone would also accept ordinary retry
                // errors.
                if (err == kErrLocked && src->m_conn.m_bLockedFiles && !src->m_bLockedRetryUsed &&
                    starts.Again(src, true, err, errText)) {
                    // A continue at this point would only repeat the inner loop, so the flag
                    // carries the decision out to the loop that reopens the files.
                    again = true;
                    break;
                }
                return false;
            }
            if (got == 0)
                break;
            if (!dst->WriteBuf(0, buffer.data(), got, err, errText))
                return false;
            size += got;
        }
        if (again)
            continue;
        if (SkipClose(src, errText))
            return false;
        if (!src->CloseDownload(download, true, err, errText))
            return false;
        if (SkipClose(dst, errText))
            return false;
        // Cuts off anything beyond the last byte written. If the temporary file was longer than
        // the body just copied, its old tail would otherwise end up in the result.
        if (!dst->SetFileLength(0, uint64_t(size), err, errText))
            return false;
        // Detaches the scope before the explicit close, so the file is closed here, where a
        // failure can still be reported.
        file.m_pFS = nullptr;
        if (!dst->CloseFile(0, err, errText))
            return false;
        // The destination name comes into play only now, after the temporary file has its final
        // length and is closed. A copy that fails earlier has not written to dstPath.
        return dst->MoveFile(temp, dstPath, err, errText);
    }
}

// ---- moving -------------------------------------------------------------------------

bool XwFsMoveFileWithTime(XwFileSys* fs, const CStringW& from, const CStringW& to, ZotTermErr& err,
                          CStringW& errText)
{
    uint32_t modTime = 0, creTime = 0;
    // Times are carried over by hand only where a move loses them and the file system is able to
    // set them. They must be read before the move, because afterwards nothing is left at from. If
    // setting them fails the result is false although the file has already moved.
    const bool keepTimes = !fs->GetBool(XwFileSys::FSP_MOVE_KEEPS_TIME) && fs->GetBool(XwFileSys::FSP_SETS_FILE_TIME);
    if (keepTimes && !fs->GetFileModTime(from, modTime, creTime, err, errText))
        return false;
    if (!fs->MoveFile(from, to, err, errText))
        return false;
    return !keepTimes || fs->SetFileModTime(to, modTime, creTime, err, errText);
}

// Uses the file system's own folder move where there is one. Otherwise it creates the target,
// moves the entries one by one, recursing into subfolders, and deletes the source folder last. The
// first failure ends the work with no rollback, so entries already moved stay under to.
bool XwFsMoveFolder(XwFileSys* fs, const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    if (fs->GetBool(XwFileSys::FSP_CAN_MOVE)) {
        if (fs->MoveFolder(from, to, err, errText))
            return true;
        // On a file system that ignores case, "/Docs" and "/docs" name the same folder, so a
        // direct rename can fail because the target seems to exist. Going through a third name
        // avoids the clash. Any other failure is returned as it is.
        if (from.CompareNoCase(to) != 0 || fs->GetBool(XwFileSys::FSP_CASE_SENSITIVE))
            return false;
        const CStringW rare(u"/_very_rare_folder_name_");
        return fs->MoveFolder(from, rare, err, errText) && fs->MoveFolder(rare, to, err, errText);
    }
    ICopyProgress* progress = fs->GetProgress();
    if (!fs->MakeFolder(to, err, errText)) {
        errText = u"MoveFolder creating folder: " + errText;
        return false;
    }
    CStringW line;
    line.Format(u"MoveFolder created folder %s", fs->GetDisplayURL(to).GetString());
    Log(progress, line);
    ZOT::CZotList<CFileInfo> list;
    if (!fs->ListDir(from, list, err, errText))
        return false;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CFileInfo& entry = list.GetNext(pos);
        const CStringW a = Child(from, entry.m_sName);
        const CStringW b = Child(to, entry.m_sName);
        // A link to a folder carries both flags and is moved as a single entry. Descending into it
        // would move the contents of whatever it points to.
        if (entry.m_bFolder && !entry.m_bLink) {
            if (!XwFsMoveFolder(fs, a, b, err, errText))
                return false;
            continue;
        }
        const char16_t* what = entry.m_bLink ? u"Link" : u"File";
        if (!XwFsMoveFileWithTime(fs, a, b, err, errText)) {
            errText = CStringW(u"MoveFolder moving ") + what + u": " + errText;
            return false;
        }
        line.Format(u"MoveFolder moved %s: %s -> %s", what, fs->GetDisplayURL(a).GetString(),
                    fs->GetDisplayURL(b).GetString());
        Log(progress, line);
    }
    if (!fs->DeleteFolder(from, err, errText)) {
        errText = u"MoveFolder deleting folder: " + errText;
        return false;
    }
    line.Format(u"MoveFolder deleted folder %s", fs->GetDisplayURL(from).GetString());
    Log(progress, line);
    return true;
}

// Finds the file system for the URL, clones its prototype and connects the clone. owner is emptied
// first, so it stays empty when no prototype matches; when only the connection fails it holds the
// unconnected instance.
bool XwConnectAnyFS(const XwConnectInfo& conn, ICopyProgress* progress, ZOT::CZotAutoPtr<XwFileSys>& owner,
                    ZotTermErr& err, CStringW& errText)
{
    owner.Free();
    XwFileSys* prototype = FileSysLib::GetFsInfo(conn.m_sUrl);
    XwFileSys* fs = prototype ? prototype->Clone() : nullptr;
    if (!fs) {
        err = ZotErrGeneral;
        // The URL may carry credentials, so the password is removed before it goes into an error
        // text.
        errText = u"XwConnectAnyFS Cannot create FS instance for: " + ZotUrlWithoutPassword(conn.m_sUrl);
        return false;
    }
    owner.Attach(fs);
    if (!fs->ConnectFS(conn, progress, err, errText)) {
        errText = u"XwConnectAnyFS: Cannot Connect Local FS: " + errText;
        return false;
    }
    return true;
}

// ---- whole bodies ---------------------------------------------------------------------

bool XwDownloadFileToString(XwFileSys* fs, const CStringW& path, CStringA& data, int64_t, ZotTermErr& err,
                            CStringW& errText)
{
    fs->m_bLockedRetryUsed = false;
    fs->OpenRequest();
    XwTransferStarts starts(u"; XwDownloadFileToString: too many retries");
    std::vector<unsigned char> buffer(kMinBlock);
    return RunStarts(starts, fs, false, [&](bool& final) -> bool {
        // Each start begins with an empty string; without this a second start would append the
        // body to the part already received.
        data.Empty();
        fs->m_curInfo.Empty();
        CXwOpenDownloadScope download;
        // The real length is not known here, so one block size is passed as the size. The loop
        // does not rely on it and reads until a call returns zero bytes.
        if (!fs->OpenDownload(path, int64_t(BlockSize(fs)), download, err, errText))
            return false;
        for (;;) {
            if (!Progress(fs->GetProgress(), data.GetLength(), err, errText)) {
                final = true;
                return false;
            }
            unsigned got = 0;
            if (!fs->DownloadBuf(buffer.data(), kMinBlock, got, err, errText))
                return false;
            if (got == 0)
                break;
            data.Append(reinterpret_cast<const char*>(buffer.data()), int(got));
        }
        if (SkipCloseFinal(fs, final, errText))
            return false;
        return fs->CloseDownload(download, true, err, errText);
    }, err, errText);
}

bool XwDownloadFileToFile(XwFileSys* fs, const CStringW& path, const CStringW& localPath, int64_t size,
                          ZotTermErr& err, CStringW& errText)
{
    if (size < 0) {
        CFileInfo info;
        if (!fs->GetInfo(path, info, err, errText))
            return false;
        size = info.m_nSize;
    }
    fs->m_bLockedRetryUsed = false;
    fs->OpenRequest();
    XwTransferStarts starts(u"; XwDownloadFileToFile: too many retries");
    std::vector<unsigned char> buffer(BlockSize(fs));
    return RunStarts(starts, fs, false, [&](bool& final) -> bool {
        CZotHandle local;
        // The local file is opened anew in each start, ahead of the remote one. A path that cannot
        // be written therefore ends the transfer before any download is opened, and no retry is
        // spent on it.
        if (!XwOpenLocalFileForWrite(localPath, false, 0x800001A4u, local, err, errText)) {
            final = true;
            return false;
        }
        fs->m_curInfo.Empty();
        CXwOpenDownloadScope download;
        if (!fs->OpenDownload(path, size, download, err, errText))
            return false;
        for (int64_t done = 0;;) {
            if (!Progress(fs->GetProgress(), done, err, errText)) {
                final = true;
                return false;
            }
            unsigned got = 0;
            if (!fs->DownloadBuf(buffer.data(), unsigned(buffer.size()), got, err, errText))
                return false;
            if (got == 0)
                break;
            // Local write errors are final, whereas the DownloadBuf failure above is left to the
            // retry rule.
            if (!XwWriteLocalFile(local, buffer.data(), got, err, errText)) {
                final = true;
                return false;
            }
            done += got;
        }
        if (SkipCloseFinal(fs, final, errText))
            return false;
        return fs->CloseDownload(download, true, err, errText);
    }, err, errText);
}

bool XwUploadFileFromString(XwFileSys* fs, const CStringW& path, const CStringA& data, ZotTermErr& err,
                            CStringW& errText)
{
    fs->OpenRequest();
    XwTransferStarts starts(u"; XwUploadFileFromString: too many retries");
    return RunStarts(starts, fs, false, [&](bool& final) -> bool {
        CXwOpenUploadScope upload;
        if (!fs->OpenUpload(path, data.GetLength(), upload, err, errText))
            return false;
        if (!Progress(fs->GetProgress(), 0, err, errText)) {
            final = true;
            return false;
        }
        // The whole string goes out in one call. An empty one skips it, but the upload is still
        // opened and committed with length 0.
        if (!data.IsEmpty() &&
            !fs->UploadBuf(reinterpret_cast<const unsigned char*>(data.GetString()), unsigned(data.GetLength()),
                           err, errText))
            return false;
        if (SkipCloseFinal(fs, final, errText))
            return false;
        return fs->CloseUpload(upload, true, err, errText);
    }, err, errText);
}

bool XwUploadFileFromFile(XwFileSys* fs, const CStringW& path, const CStringW& localPath, ZotTermErr& err,
                          CStringW& errText)
{
    fs->m_bLockedRetryUsed = false;
    fs->OpenRequest();
    XwTransferStarts starts(u"; XwUploadFileFromFile: too many retries");
    std::vector<unsigned char> buffer(BlockSize(fs));
    return RunStarts(starts, fs, false, [&](bool& final) -> bool {
        CZotHandle local;
        int64_t length = 0;
        // Opening the local file inside the start puts each retry back at its first byte and
        // measures the length again, so the size given to OpenUpload belongs to the handle being
        // read.
        if (!XwOpenLocalFileForRead(localPath, local, err, errText) ||
            !XwGetFileSizeByHandle(local, length, err, errText)) {
            final = true;
            return false;
        }
        CXwOpenUploadScope upload;
        if (!fs->OpenUpload(path, length, upload, err, errText))
            return false;
        for (int64_t done = 0;;) {
            if (!Progress(fs->GetProgress(), done, err, errText)) {
                final = true;
                return false;
            }
            uint32_t got = 0;
            if (!XwReadLocalFile(local, buffer.data(), uint32_t(buffer.size()), got, err, errText)) {
                final = true;
                return false;
            }
            if (got == 0)
                break;
            if (!fs->UploadBuf(buffer.data(), got, err, errText))
                return false;
            done += got;
        }
        if (SkipCloseFinal(fs, final, errText))
            return false;
        return fs->CloseUpload(upload, true, err, errText);
    }, err, errText);
}

// ---- folder trees -----------------------------------------------------------------------

bool XwCreateFolderPathInFS(XwFileSys* fs, const CStringW& path, bool replace, ZotTermErr& err, CStringW& errText)
{
    if (!ValidPath(path)) {
        errText = u"not absolute path specified";
        return false;
    }
    std::vector<CStringW> missing;
    CStringW at = path;
    XwRemoveTailSlash(at);
    while (!at.IsEmpty()) {
        bool isFolder = false;
        if (!fs->IsFolder(at, isFolder, err, errText)) {
            errText = u"Creating folder: " + errText;
            return false;
        }
        if (isFolder)
            break;
        const int slash = at.ReverseFind(u'/');
        missing.insert(missing.begin(), at.Mid(slash + 1));
        // For "/a" the slash is at 0, so at becomes empty and the climb ends. The max does the
        // same when no slash is found and the position is -1.
        at = at.Left(std::max(slash, 0));
    }
    for (const CStringW& name : missing) {
        at += u"/" + name;
        bool deleted = false;
        // Repeats only after a file in the way has been deleted, and deleted limits that to once
        // per folder, so the loop cannot run on. The checks use their own error variables to keep
        // the MakeFolder error for the message.
        while (!fs->MakeFolder(at, err, errText)) {
            bool isFolder = false;
            CFileInfo info;
            ZotTermErr checkErr;
            CStringW checkText;
            const bool taken = fs->IsFolder(at, isFolder, checkErr, checkText) && !isFolder &&
                               fs->GetInfo(at, info, checkErr, checkText);
            if (!taken)
                return false; // a failure of another kind
            if (!replace || deleted) {
                errText = u"Cannot create folder because its place is taken by a file with the same name: " +
                          fs->GetResolvedURL(at) + u": " + errText;
                return false;
            }
            deleted = true;
            if (!fs->DeleteFile(at, err, errText))
                return false;
        }
    }
    return true;
}

// Deletes as much as it can. An entry that cannot be removed is at most logged and the result is
// still true, so true does not prove that the tree is gone. False means there was no file system,
// or that a path in the tree could not be classified or listed.
bool XwRecursiveFolderDeleteFS(XwFileSys* fs, const CStringW& path, ICopyProgress* progress, ZotTermErr& err,
                               CStringW& errText)
{
    if (!fs) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"fs != NULL", 0);
        errText = u"no file system";
        return false;
    }
    // A link is removed as a link: following it would delete what it points
    // to, outside the tree.
    CFileInfo top;
    ZotTermErr topErr;
    CStringW topText;
    if (fs->GetInfo(path, top, topErr, topText) && top.m_bLink) {
        ZotTermErr ignoredErr;
        CStringW ignoredText;
        fs->DeleteLink(path, ignoredErr, ignoredText);
        return true;
    }
    bool isFolder = false;
    if (!fs->IsFolder(path, isFolder, err, errText)) {
        errText = u"cannot tell if it's folder: " + errText;
        return false;
    }
    if (!isFolder) {
        ZotTermErr ignoredErr;
        CStringW ignoredText;
        fs->DeleteFile(path, ignoredErr, ignoredText);
        return true;
    }
    ZOT::CZotList<CFileInfo> list;
    if (!fs->ListDir(path, list, err, errText)) {
        errText = u"cannot list folder: " + errText;
        return false;
    }
    // Subfolders are set aside while files and links are deleted, then handled one after another.
    // A subfolder that returns false stops the walk, and the folders above it are then left in
    // place.
    std::vector<CStringW> folders;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CFileInfo& entry = list.GetNext(pos);
        const CStringW child = Child(path, entry.m_sName);
        if (entry.m_bFolder && !entry.m_bLink) {
            folders.push_back(child);
            continue;
        }
        const CStringW address = fs->GetURL(child);
        const char16_t* what = entry.m_bLink ? u"Link" : u"File";
        ZotTermErr itemErr;
        CStringW itemText;
        const bool ok = entry.m_bLink ? fs->DeleteLink(child, itemErr, itemText)
                                      : fs->DeleteFile(child, itemErr, itemText);
        if (ok)
            Log(progress, CStringW(u"Deleted ") + what + u": " + address);
        else
            Log(progress, CStringW(u"Cannot delete ") + what + u": " + address + u": " + itemText);
    }
    for (const CStringW& folder : folders)
        if (!XwRecursiveFolderDeleteFS(fs, folder, progress, err, errText))
            return false;
    const CStringW address = fs->GetURL(path);
    ZotTermErr folderErr;
    CStringW folderText;
    // Comes last because the folder should be empty by now; if an entry above could not be
    // deleted, this attempt may fail as well and is only logged.
    if (fs->DeleteFolder(path, folderErr, folderText))
        Log(progress, u"Deleted Folder: " + address);
    else
        Log(progress, u"Cannot delete Folder: " + address + u": " + folderText);
    return true;
}

// ---- reading and comparing bodies ---------------------------------------------------------

bool XwReadCharFromFS(XwFileSys* fs, CZotBuffer& buffer, uint8_t& ch, bool& end, ZotTermErr& err,
                      CStringW& errText)
{
    end = false;
    if (buffer.m_bEof) {
        end = true;
        return true;
    }
    if (buffer.m_nSize == 0) {
        err = ZotErrGeneral;
        errText = u"bad zero buffer size";
        return false;
    }
    // Refills once all filled bytes are used: with m_nFilled and m_nPos both 3, the next call
    // downloads a new block and starts again at position 0.
    if (buffer.m_nPos >= buffer.m_nFilled) {
        unsigned got = 0;
        if (!fs->DownloadBuf(buffer.m_pData, buffer.m_nSize, got, err, errText))
            return false;
        if (got == 0) {
            buffer.m_bEof = true;
            end = true;
            return true;
        }
        buffer.m_nFilled = got;
        buffer.m_nPos = 0;
    }
    ch = buffer.m_pData[buffer.m_nPos++];
    return true;
}

// The result says whether the comparison could be carried out, and same holds the answer. The
// sizes only go to OpenDownload and are not compared, so files of different length are told apart
// when one body ends first.
bool XwCompareFileBodies(XwFileSys* fsA, XwFileSys* fsB, const CStringW& pathA, const CStringW& pathB,
                         int64_t sizeA, int64_t sizeB, bool& same, ICopyProgress* progress, ZotTermErr& err,
                         CStringW& errText)
{
    same = false;
    const unsigned block = std::max(BlockSize(fsA), BlockSize(fsB));
    fsA->m_bLockedRetryUsed = false;
    fsB->m_bLockedRetryUsed = false;
    fsA->OpenRequest();
    fsB->OpenRequest();
    XwTransferStarts starts(u"; XwCompareFileBodies: too many retries");
    for (;;) {
        starts.Begin();
        CXwOpenDownloadScope downloadA;
        CXwOpenDownloadScope downloadB;
        if (!fsA->OpenDownload(pathA, sizeA, downloadA, err, errText)) {
            if (starts.Again(fsA, true, err, errText))
                continue;
            return false;
        }
        if (!fsB->OpenDownload(pathB, sizeB, downloadB, err, errText)) {
            if (starts.Again(fsB, true, err, errText))
                continue;
            return false;
        }
        // Fresh buffers for each start leave no bytes or end mark from an earlier one. Equal
        // position and fill level make the first read of each side download a block.
        CZotBuffer bufferA(block);
        CZotBuffer bufferB(block);
        bufferA.m_nPos = bufferA.m_nFilled = 0;
        bufferB.m_nPos = bufferB.m_nFilled = 0;
        for (int64_t compared = 0;; ++compared) {
            // Reports at byte 0 and then every 32768 bytes, not for each single byte.
            if (compared % kMinBlock == 0 && !Progress(progress, compared, err, errText))
                return false;
            uint8_t a = 0, b = 0;
            bool endA = false, endB = false;
            // Only the opens above may lead to a new start; a read error in the middle of a body
            // ends the comparison.
            if (!XwReadCharFromFS(fsA, bufferA, a, endA, err, errText) ||
                !XwReadCharFromFS(fsB, bufferB, b, endB, err, errText))
                return false;
            if (endA && endB) {
                if (SkipClose(fsA, errText) || !fsA->CloseDownload(downloadA, true, err, errText))
                    return false;
                if (SkipClose(fsB, errText) || !fsB->CloseDownload(downloadB, true, err, errText))
                    return false;
                same = true;
                return true;
            }
            // Bodies "abc" and "abcd" match for three bytes, then endA differs from endB and same
            // stays false. A difference returns at once without reading the rest or committing the
            // downloads.
            if (endA != endB || a != b)
                return true;
        }
    }
}
