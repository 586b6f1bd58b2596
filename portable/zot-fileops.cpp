// Local file operations: copy, move, delete, make folders, list folders,
// temporary folders and files.

#include "zot-fileops.h"

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zot-fileio.h"
#include "zot-lock.h"
#include "zot-log.h"
#include "zot-path.h"
#include "zot-process.h"
#include "zot-string-num.h"
#include "zot-string-util.h"
#include "zot-trace.h"

namespace {

// Both the size of the buffer in XwCopyFile and the most that one read asks for, so a read can't
// overrun the buffer.
constexpr uint32_t kCopyBlock = 32768;

// The mode of the per-user temporary folder and of folders made for a
// temporary folder the caller names.
constexpr uint32_t kPrivateFolderMode = 0700;

/** Owns a plain descriptor for the length of one function. */
struct CFdOwner
{
    // -1 means nothing is owned. A function that closes the descriptor itself sets this back to -1
    // first, as XwCopyFile does, or the destructor would close the same number a second time,
    // perhaps after another thread has been given it for a file of its own.
    int fd = -1;
    ~CFdOwner()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Turns an errno value into the system text and sets err to its kind. The number arrives by value,
// so callers that do other work after the failing call save errno first and pass the saved copy.
CStringW SysErrText(int errorNumber, ZotTermErr& err)
{
    return GetSysErr(unsigned(errorNumber), err);
}

/** Reads up to size bytes, retrying after an interruption; -1 with errno. */
ssize_t ReadSome(int fd, uint8_t* buffer, size_t size)
{
    ssize_t n;
    // A signal that arrives before any byte was read makes read fail with EINTR. That is no error
    // of the file, so the read is repeated; 0 still means the end of the file.
    do
        n = read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

} // namespace

// ---- copy and move ----------------------------------------------------------

bool XwCopyFile(const CStringW& from, const CStringW& to, bool /*overwrite*/, ICopyProgress* progress,
                int64_t& copied, ZotTermErr& err, CStringW& errText)
{
    // Copies block by block into a CZotAtomicFile. Each return before Commit lets the destructor
    // of dest drop the temporary file, so a failed or stopped copy leaves an old target as it was.
    // The overwrite argument isn't looked at: an existing target is replaced, and a caller that
    // wants it kept must check first, as QvCopyFile does. After a failure, copied tells how many
    // bytes had been written until then.
    copied = 0;
    CFdOwner source;
    source.fd = open(XwPathUnicodeToUtf8(from), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (source.fd < 0) {
        errText.Format(u"cannot open file %s for read: %s", from.GetString(), SysErrText(errno, err).GetString());
        return false;
    }

    // A copy of a private file must not come out readable by others.
    uint32_t newMode = 0666;
    struct stat st;
    // The mask keeps only read and write bits that the source has too: 0640 gives 0640, while 0755
    // gives 0644, as the execute bits are not in 0666. The result matters for a new target; one
    // that exists as a regular file keeps its own mode.
    if (fstat(source.fd, &st) == 0)
        newMode &= uint32_t(st.st_mode);

    CZotAtomicFile dest;
    CStringW why;
    if (!dest.Create(to, newMode, err, why)) {
        errText.Format(u"cannot open file %s for write: %s", to.GetString(), why.GetString());
        return false;
    }

    ZOT::CTempBuffer<uint8_t> buffer(kCopyBlock);
    for (;;) {
        // A read may return fewer bytes than asked for before the end of the file is reached, so n
        // bytes are written, not a full block, and 0 alone ends the loop.
        const ssize_t n = ReadSome(source.fd, buffer, kCopyBlock);
        if (n < 0) {
            errText.Format(u"cannot read file %s: %s", from.GetString(), SysErrText(errno, err).GetString());
            return false;
        }
        if (n == 0)
            break;
        if (!dest.Write(buffer, size_t(n), err, errText))
            return false;
        // Counted after the write has succeeded, so the progress object hears of bytes that are in
        // the temporary file, not merely read.
        copied += n;
        // A stop leaves err and errText as the progress object set them.
        if (progress && !progress->cbCopyProgress(false, copied, err, errText))
            return false;
    }

    const int fd = source.fd;
    // Ownership is given up before the close, so that the destructor of source doesn't close the
    // descriptor again.
    source.fd = -1;
    if (close(fd) != 0)
        errText.Format(u"close source file error: %s", SysErrText(errno, err).GetString());
    // Until this call the target still has its old content. The result of the copy is the result
    // of Commit, which flushes the new file and renames it over the target.
    return dest.Commit(err, errText);
}

// Tries rename first, which moves a file or a folder in one step and replaces an existing target
// file. A permission failure is repaired once and tried again; a move between file systems (EXDEV)
// becomes a copy followed by deleting the source, for files alone. Go by the result, not by
// errText: after a successful second try it may still hold the text of the first failure.
bool XwMoveFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    const CStringA from8 = XwPathUnicodeToUtf8(from);
    const CStringA to8 = XwPathUnicodeToUtf8(to);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (rename(from8, to8) == 0)
            return true;
        // Saved at once, because formatting the message may change errno and the choices below
        // depend on it.
        const int e = errno;
        errText.Format(u"cannot move file: %s", SysErrText(e, err).GetString());

        if (attempt == 0 && (e == EACCES || e == EPERM)) {
            // A rename changes the folder of the source and the folder of the target, and either
            // may have refused it, so both sides are repaired before the second try.
            if (!XwMakeWritableForRetry(from, errText) || !XwMakeWritableForRetry(to, errText))
                return false;
            continue;
        }
        if (e != EXDEV)
            return false;

        struct stat st;
        if (stat(from8, &st) != 0) {
            errText.Format(u"cannot move file, stat source: %s", SysErrText(errno, err).GetString());
            return false;
        }
        // A folder can't be copied by XwCopyFile. QvCopyFolder does its own rename and handles the
        // move of a folder between file systems by copying the tree.
        if (S_ISDIR(st.st_mode)) {
            errText = u"cannot move directory due to EXDEV";
            return false;
        }
        int64_t copied = 0;
        if (!XwCopyFile(from, to, true, nullptr, copied, err, errText))
            return false;
        // The source goes only after the copy has been committed. If deleting it fails, the result
        // is false although the target is complete, and both files then exist.
        if (remove(from8) != 0) {
            errText.Format(u"cannot move file, deleting source: %s", SysErrText(errno, err).GetString());
            return false;
        }
        return true;
    }
    return false;
}

// Gives the file a second name by a hard link, or copies it where no link can be made. The two
// outcomes differ afterwards: linked names share one content, so writing in place through one name
// shows under the other, while a copy is independent.
bool XwLinkOrCopyFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    const CStringA from8 = XwPathUnicodeToUtf8(from);
    const CStringA to8 = XwPathUnicodeToUtf8(to);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (link(from8, to8) == 0)
            return true;
        const int e = errno;
        // Unlike rename, link refuses a name that exists, so the old target is removed and the
        // link tried once more. If the name is taken again in between, the second EEXIST falls
        // through to the error below instead of looping.
        if (e == EEXIST && attempt == 0) {
            if (unlink(to8) != 0) {
                errText.Format(u"cannot replace file %s: %s", to.GetString(), SysErrText(errno, err).GetString());
                return false;
            }
            continue;
        }
        // These codes tell that a link can't be made here, such as another file system (EXDEV) or
        // a source that has its greatest number of links (EMLINK). Copying may still work, so they
        // aren't reported as failures.
        if (e == EXDEV || e == EPERM || e == EMLINK || e == EOPNOTSUPP) {
            int64_t copied = 0;
            return XwCopyFile(from, to, true, nullptr, copied, err, errText);
        }
        errText.Format(u"cannot link file %s: %s", to.GetString(), SysErrText(e, err).GetString());
        return false;
    }
    return false;
}

// ---- delete -----------------------------------------------------------------

bool XwDeleteFile(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    // One repair and one retry, for EACCES alone; other codes, EPERM too, fail at once. On a
    // refused repair errText holds the system text of the deletion followed by that of the repair.
    // A missing file is a failure here, unlike in XwRecursiveDeleteFolder.
    const CStringA path8 = XwPathUnicodeToUtf8(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (unlink(path8) == 0)
            return true;
        const int e = errno;
        errText.Format(u"cannot delete file %s: %s", path.GetString(), SysErrText(e, err).GetString());
        if (attempt > 0 || e != EACCES)
            return false;
        if (!XwMakeWritableForRetry(path, errText))
            return false;
    }
    return false;
}

// For cleaning up where a failure changes nothing for the caller: both the kind and the text are
// dropped.
void XwDeleteFileNoRc(const CStringW& path)
{
    ZotTermErr err;
    CStringW errText;
    XwDeleteFile(path, err, errText);
}

bool XwDeleteFolder(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    const CStringA path8 = XwPathUnicodeToUtf8(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (rmdir(path8) == 0)
            return true;
        errText.Format(u"cannot delete folder %s: %s", path.GetString(), SysErrText(errno, err).GetString());
        // This test goes by the kind that SysErrText has just stored in err, not by errno, so
        // EPERM leads to a retry here as EACCES does.
        if (attempt > 0 || err != ZotErrAccessDenied)
            return false;
        if (!XwMakeWritableForRetry(path, errText))
            return false;
    }
    return false;
}

// ---- folders ----------------------------------------------------------------

bool XwMakeFolder(const CStringW& path, uint32_t attrs, ZotTermErr& err, CStringW& errText)
{
    // The mode is cut by the process's file-creation mask inside mkdir. Only the last folder of
    // path is made; XwCreateFolderPath calls this once for each missing level.
    const CStringA path8 = XwPathUnicodeToUtf8(path);
    const mode_t mode = XwAttrZotToUnix(attrs);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (mkdir(path8, mode) == 0)
            return true;
        const int e = errno;
        errText.Format(u"cannot make folder %s: %s", path.GetString(), SysErrText(e, err).GetString());
        if (attempt > 0 || (e != EACCES && e != EPERM))
            return false;
        // Making a folder needs write permission in its parent, and the folder itself doesn't
        // exist yet, so the parent is what gets repaired.
        if (!XwMakeWritableForRetry(XwGetFolderPathOfIntFilePath(path), errText,
                                    u"; fixing parent folder permissions: "))
            return false;
    }
    return false;
}

// Walks up from path to the deepest part that exists, then makes the missing levels downwards. For
// "/a/b/c" where only "/a" exists, pos starts at 3, the first part is "/a/b" and the second
// "/a/b/c". Levels made before a failure stay in place.
bool XwCreateFolderPath(const CStringW& path, uint32_t attrs, ZotTermErr& err, CStringW& errText)
{
    if (path.Find(u'\\') >= 0)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"sFolderPath.Find('\\\\')<0", 0);

    // The deepest part that exists already.
    CStringW existing = path;
    while (!existing.IsEmpty() && !ZotDoesItemExist(existing)) {
        const int slash = existing.ReverseFind(u'/');
        existing = slash >= 0 ? existing.Left(slash) : CStringW();
    }
    if (existing == path)
        return true;

    const int length = path.GetLength();
    // Points at the first character of the first missing name. With nothing existing it skips the
    // leading slash of an absolute path, as an empty name can't be made. Reading path[0] needs no
    // length check, because an empty path equals existing and has returned above.
    int pos = existing.IsEmpty() ? (path[0] == u'/' ? 1 : 0) : existing.GetLength() + 1;
    while (pos < length) {
        int next = path.Find(u'/', pos);
        if (next < 0)
            next = length;
        if (next == pos) {
            // A doubled separator: nothing to make here, the rest still is.
            ++pos;
            continue;
        }
        const CStringW part = path.Left(next);
        // The failure of mkdir is kept apart from err and errText, since it may turn out to be
        // harmless: a folder that another program made in the meantime lets the loop go on without
        // a trace in the caller's error.
        ZotTermErr makeErr;
        CStringW makeText;
        if (!XwMakeFolder(part, attrs, makeErr, makeText)) {
            CFileInfo info;
            ZotTermErr infoErr;
            CStringW infoText;
            if (ZotGetFileInfo(part, info, infoErr, infoText)) {
                // Another thread or program made it meanwhile: it is there,
                // which is all the caller asked for.
                if (!info.IsFolderNotLink()) {
                    err = makeErr;
                    errText = u"Cannot create folder because its place is taken by a file with the same name: " +
                              part + u": " + makeText;
                    return false;
                }
            } else if (infoErr == ZotErrNotFound && makeErr != ZotErrNotFound) {
                // Nothing is there: the reason is the one mkdir gave (a
                // permission or a full disk), not the missing item.
                err = makeErr;
                errText = u"Can not create folder " + part + u": " + makeText;
                return false;
            } else {
                err = infoErr;
                errText = u"XwCreateFolderPath: ZotGetFileInfo: " + infoText;
                return false;
            }
        }
        // Steps over the slash. After the last part next equals length, so pos passes the end and
        // the loop stops.
        pos = next + 1;
    }
    return true;
}

// ---- listing ----------------------------------------------------------------

bool XwListDir(const CStringW& folder, ZOT::CZotList<CFileInfo>& list, ZotTermErr& err, CStringW& errText)
{
    // Adds one CFileInfo for each entry to list, in the order the system gives them. The list
    // isn't emptied first, and entries added before a read failure stay in it.
    DIR* dir = opendir(XwPathUnicodeToUtf8(folder));
    if (!dir) {
        errText.Format(u"cannot list folder %s: %s", folder.GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    CStringW prefix = folder;
    XwAddTailSlash(prefix);
    for (;;) {
        // readdir returns null both at the end and on failure and sets errno only on failure. It
        // is cleared before each call, because the work on the previous entry may have left a
        // value in it.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry)
            break;
        const char* name8 = entry->d_name;
        if (name8[0] == '.' && (name8[1] == 0 || (name8[1] == '.' && name8[2] == 0)))
            continue;
        const CStringW name = XwPathUtf8ToUnicode(name8);
        CFileInfo info;
        ZotTermErr infoErr;
        CStringW infoText;
        if (!ZotGetFileInfo(prefix + name, info, infoErr, infoText))
            continue; // gone meanwhile, or unreadable: left out
        // The bare name, without the folder: CopyTree puts it behind both its source and its
        // target prefix.
        info.m_sName = name;
        if (info.m_nAttrs & ZOT_FILE_ATTR_SPECIAL)
            continue;
        list.AddTail(info);
    }
    // Must be taken before closedir, which may change errno.
    const int readErr = errno;
    closedir(dir);
    if (readErr != 0) {
        errText.Format(u"cannot read folder %s: %s", folder.GetString(), SysErrText(readErr, err).GetString());
        return false;
    }
    return true;
}

bool XwListDirFiles(const CStringW& folder, const CStringW& mask, bool files, bool folders, bool /*unused*/,
                    ZOT::CZotList<CStringW>& names, ZotTermErr& err, CStringW& errText)
{
    // Collects bare names, not paths. An empty mask lets each name through, and the mask applies
    // to folders as well as files. Links are in neither group: their type is neither DT_DIR nor
    // DT_REG, whatever they point at.
    const CStringA folder8 = XwPathUnicodeToUtf8(folder);
    DIR* dir = opendir(folder8);
    if (!dir) {
        errText.Format(u"cannot list folder %s: %s", folder.GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry)
            break;
        const CStringW name = XwPathUtf8ToUnicode(entry->d_name);
        if (name == u"." || name == u"..")
            continue;
        if (!mask.IsEmpty() && !XwPathMatchSpec(name, mask))
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            // Some file systems leave the type to a stat of the entry.
            struct stat st;
            const CStringA path8 = folder8 + "/" + entry->d_name;
            // lstat rather than stat, so that a link is left out here just as it is where readdir
            // gives the type. An entry whose lstat fails stays DT_UNKNOWN and is left out too.
            type = lstat(path8, &st) != 0 ? DT_UNKNOWN
                   : S_ISDIR(st.st_mode) ? DT_DIR
                   : S_ISREG(st.st_mode) ? DT_REG
                                         : DT_UNKNOWN;
        }
        if ((folders && type == DT_DIR) || (files && type == DT_REG))
            names.AddTail(name);
    }
    const int readErr = errno;
    closedir(dir);
    if (readErr != 0) {
        errText.Format(u"cannot read folder %s: %s", folder.GetString(), SysErrText(readErr, err).GetString());
        return false;
    }
    return true;
}

// ---- temporary folders and files --------------------------------------------

bool XwEnsurePrivateFolder(const CStringW& folder, ZotTermErr& err, CStringW& errText)
{
    // Makes the folder or takes over one that exists, provided it is a real folder of this user.
    // mkdir comes first and EEXIST is let through, so two processes starting together both get on
    // to the checks below.
    const CStringA folder8 = XwPathUnicodeToUtf8(folder);
    if (mkdir(folder8, kPrivateFolderMode) != 0 && errno != EEXIST) {
        errText.Format(u"cannot make folder %s: %s", folder.GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    CFdOwner dir;
    // O_NOFOLLOW and O_DIRECTORY make the open fail for a link or a file in the folder's place.
    // The owner check and the mode change then go through this descriptor, so they concern the
    // same folder even if the name is given to something else meanwhile.
    dir.fd = open(folder8, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (dir.fd < 0 || fstat(dir.fd, &st) != 0) {
        errText.Format(u"cannot open folder %s: %s", folder.GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    if (st.st_uid != geteuid()) {
        // No system call has failed here, so there is no errno to translate and the kind is set by
        // hand.
        err = ZotErrAccessDenied;
        errText.Format(u"folder %s belongs to another user", folder.GetString());
        return false;
    }
    // Compared with all twelve mode bits, so 0755 and also 02700 are set back to 0700. It also
    // mends a folder that mkdir made with fewer bits because of the file-creation mask.
    if ((st.st_mode & 07777) != kPrivateFolderMode && fchmod(dir.fd, kPrivateFolderMode) != 0) {
        errText.Format(u"cannot protect folder %s: %s", folder.GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    return true;
}

namespace {

// The process-wide state of the temporary names, made on first use.
std::atomic<uint32_t> g_tmp_file_no{0};

XwAutoCriticalSection& TempFolderLock()
{
    // A static inside a function is made at its first use, once even when several threads arrive
    // together, so the lock is ready for code that runs during the start of the program too.
    static XwAutoCriticalSection g_temp_folder_lock("g_temp_folder_lock");
    return g_temp_folder_lock;
}

CStringW& TempFolderCurr()
{
    // The folder that XwGetTempFolderPath last recorded, empty before that. Reached by reference,
    // so the lock has to be held for as long as the reference is used.
    static CStringW g_temp_folder_curr;
    return g_temp_folder_curr;
}

CStringW& UserTempFolder()
{
    // The folder found by GetUserTempFolder, kept for the life of the process; empty until one of
    // the bases has worked, so a failure is not remembered.
    static CStringW folder;
    return folder;
}

/** This user's own temporary folder; called under the temporary-folder lock. */
bool GetUserTempFolder(CStringW& folder, ZotTermErr& err, CStringW& errText)
{
    CStringW& known = UserTempFolder();
    if (!known.IsEmpty()) {
        folder = known;
        return true;
    }
    // /var/tmp keeps large temporary files off memory; /tmp serves when
    // /var/tmp is missing or its name for us is taken by someone else.
    static const char* const kBases[] = {"/var/tmp", "/tmp"};
    for (const char* base : kBases) {
        CStringA folder8;
        // The effective user id keeps users apart: user 1000 gets "/var/tmp/kelvanor-1000". It is
        // the same id that XwEnsurePrivateFolder compares with the folder's owner. When both bases
        // fail, err and errText tell of the last one tried.
        folder8.Format("%s/kelvanor-%u", base, unsigned(geteuid()));
        if (XwEnsurePrivateFolder(XwPathUtf8ToUnicode(folder8), err, errText)) {
            known = XwPathUtf8ToUnicode(folder8);
            folder = known;
            return true;
        }
    }
    return false;
}

} // namespace

// An empty wanted means this user's own folder, made and checked by GetUserTempFolder; otherwise
// the folder named is created with its missing parents. The lock covers the whole call, so threads
// asking at the same time don't see a half-updated record.
bool XwGetTempFolderPath(const CStringW& wanted, CStringW& folder, ZotTermErr& err, CStringW& errText)
{
    XwCritSecLock lock(TempFolderLock());
    CStringW why;
    if (wanted.IsEmpty()) {
        if (!GetUserTempFolder(folder, err, why)) {
            errText = u"cannot create temp folder: " + why;
            return false;
        }
    } else {
        folder = wanted;
        XwRemoveTailSlash(folder);
    }

    CStringW& current = TempFolderCurr();
    // The folder recorded last is handed out without another look at the disk. Only one is
    // remembered, so callers that alternate between two folders go through the creation step each
    // time.
    if (folder == current)
        return true;
    // Recorded only once it exists, so a failure is tried again next time.
    if (!wanted.IsEmpty() && !XwCreateFolderPath(folder, 0x80000000u | kPrivateFolderMode, err, why)) {
        errText = u"cannot create temp folder: " + why;
        return false;
    }
    current = folder;
    return true;
}

bool XwGetTempFilePath(const CStringW& wanted, const char16_t* prefix, CStringW& path, CZotHandle& handle,
                       ZotTermErr& err, CStringW& errText)
{
    if (!prefix)
        prefix = u"xwt";
    CStringW folder;
    if (!XwGetTempFolderPath(wanted, folder, err, errText))
        return false;
    // Atomic, because the temporary-folder lock has already been released here; two threads still
    // draw different numbers.
    const uint32_t n = ++g_tmp_file_no;

    CStringW stem;
    // With the default prefix, process 4711 and the first number, the stem is "xwt_4711_1_".
    // XwCreateExclusiveFile adds random digits and ".tmp", and draws again if the name is taken.
    stem.Format(u"%s_%d_%d_", prefix, ZotGetProcessId(), int(n));
    CStringA path8;
    const int fd = XwCreateExclusiveFile(XwPathUnicodeToUtf8(folder), XwPathUnicodeToUtf8(stem), 0600, path8);
    if (fd < 0) {
        errText.Format(u"cannot create temp file in %s: %s", folder.GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    path = XwPathUtf8ToUnicode(path8);
    // From here on the handle is responsible for the descriptor, so the caller can write to the
    // file without opening it again by name.
    handle.Attach(fd);
    handle.SetPath(path);
    return true;
}

bool XwGetTempFilePath(const CStringW& wanted, const char16_t* prefix, CStringW& path, ZotTermErr& err,
                       CStringW& errText)
{
    // For callers that want just the path: the handle lives only as long as this call, while the
    // other overload passes the open file on.
    CZotHandle handle;
    return XwGetTempFilePath(wanted, prefix, path, handle, err, errText);
}

// ---- copies, deletion and free names of whole items ---------------------------

bool QvCopyFile(const CStringW& from, const CStringW& to, bool move, bool overwrite, bool /*unused1*/,
                bool /*unused2*/, ZotTermErr& err, CStringW& errText)
{
    if (move)
        return XwMoveFile(from, to, err, errText);
    // XwCopyFile always replaces; a caller that asked not to must not lose
    // the file that is there.
    if (!overwrite && ZotDoesItemExist(to)) {
        err = ZotErrGeneral;
        errText.Format(u"cannot copy file %s: the destination exists", to.GetString());
        return false;
    }
    int64_t copied = 0;
    return XwCopyFile(from, to, !overwrite, nullptr, copied, err, errText);
}

namespace {

/** Copies the tree below the real folder from into the new folder to. */
bool CopyTree(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    // Works top down: makes the target folder, lists the source, then copies links as links,
    // folders by recursion and the rest by XwCopyFile. It stops at the first failure and leaves
    // what it has made; QvCopyFolder clears that up.
    struct stat st;
    if (lstat(XwPathUnicodeToUtf8(from), &st) != 0) {
        errText.Format(u"cannot read folder %s: %s", from.GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    // mkdir fails on a name that exists, so a tree is never merged into a folder that was there
    // before. The mode is that of the source less the file-creation mask.
    if (mkdir(XwPathUnicodeToUtf8(to), st.st_mode & 07777) != 0) {
        errText.Format(u"cannot make folder %s: %s", to.GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    ZOT::CZotList<CFileInfo> entries;
    if (!XwListDir(from, entries, err, errText))
        return false;
    CStringW fromPrefix = from, toPrefix = to;
    XwAddTailSlash(fromPrefix);
    XwAddTailSlash(toPrefix);
    for (auto pos = entries.GetHeadPosition(); pos;) {
        const CFileInfo& entry = entries.GetNext(pos);
        const CStringW source = fromPrefix + entry.m_sName;
        const CStringW dest = toPrefix + entry.m_sName;
        if (entry.IsLink()) {
            char target[4096];
            const ssize_t n = readlink(XwPathUnicodeToUtf8(source), target, sizeof target - 1);
            // readlink adds no closing zero and cuts a long target without saying so. A result
            // that fills all 4095 bytes may have been cut and is refused as too long; up to 4094
            // bytes are accepted, which leaves room for the zero set below.
            if (n < 0 || size_t(n) >= sizeof target - 1) {
                errText.Format(u"cannot read link %s: %s", source.GetString(),
                               SysErrText(n < 0 ? errno : ENAMETOOLONG, err).GetString());
                return false;
            }
            target[n] = 0;
            // The target text is copied as it stands, so a relative link is resolved from its new
            // place.
            if (symlink(target, XwPathUnicodeToUtf8(dest)) != 0) {
                errText.Format(u"cannot make link %s: %s", dest.GetString(), SysErrText(errno, err).GetString());
                return false;
            }
        } else if (entry.IsFolderNotLink()) {
            if (!CopyTree(source, dest, err, errText))
                return false;
        } else {
            int64_t copied = 0;
            if (!XwCopyFile(source, dest, false, nullptr, copied, err, errText))
                return false;
        }
    }
    return true;
}

} // namespace

// A move tries rename first and falls back to copying the tree and deleting the source when the
// two places are on different file systems. The target must not be a folder already. Texts from
// both ways get the same heading line in front.
bool QvCopyFolder(const CStringW& from, const CStringW& to, bool move, bool /*unused*/, ZotTermErr& err,
                  CStringW& errText)
{
    if (!ZotIsFolder(from)) {
        err = ZotErrNotFound;
        errText = CStringW(u"folder not found: ") + from;
        return false;
    }
    if (ZotIsFolder(to)) {
        err = ZotErrGeneral;
        errText = u"destination folder already exists";
        return false;
    }
    CStringW why;
    if (move) {
        if (rename(XwPathUnicodeToUtf8(from), XwPathUnicodeToUtf8(to)) == 0)
            return true;
        const int e = errno;
        if (e != EXDEV) {
            why.Format(u"cannot move folder %s: %s", from.GetString(), SysErrText(e, err).GetString());
            errText = CStringW(u"Copy/Move folder failed\r\n") + why;
            return false;
        }
    }
    // Has to be asked before CopyTree runs, since afterwards an item that was there can't be told
    // from one the copy made.
    const bool toWasFree = !ZotDoesItemExist(to);
    if (!CopyTree(from, to, err, why)) {
        // Only what this copy made goes.
        if (toWasFree && ZotIsFolder(to)) {
            ZotTermErr ignoredErr;
            CStringW ignored;
            XwRecursiveDeleteFolder(to, -1, false, ignoredErr, ignored);
        }
        errText = CStringW(u"Copy/Move folder failed\r\n") + why;
        return false;
    }
    // Reached only with a complete copy. If the deletion fails, the copy stays and the source may
    // already be partly gone, so the caller must not take the false result to mean that nothing
    // happened.
    if (move && !XwRecursiveDeleteFolder(from, -1, false, err, why)) {
        errText = CStringW(u"Copy/Move folder failed\r\n") + why;
        return false;
    }
    return true;
}

namespace {

/** The state of one XwRecursiveDeleteFolder call: its first failure. */
struct CTreeDeletion
{
    // Governs the lines about failures only; LogDeleted writes its lines without asking it.
    bool log = false;
    bool failed = false;
    ZotTermErr err;
    CStringW errText;

    /** Notes the failure of errorNumber on path: prefix + pattern (with the
     *  path and the system text), logged with logPattern when asked. */
    void Fail(int errorNumber, const char16_t* prefix, const char16_t* pattern, const CStringW& path,
              const char16_t* logPattern)
    {
        // The deletion carries on after a failure, so each one comes through here, but only the
        // first is kept for the caller. Later ones are often mere results of it, such as a folder
        // that isn't empty because a file in it couldn't be deleted. pattern takes the path and
        // the system text, logPattern the finished text.
        ZotTermErr kind;
        const CStringW why = SysErrText(errorNumber, kind);
        CStringW text;
        text.Format(pattern, path.GetString(), why.GetString());
        text = CStringW(prefix) + text;
        if (log) {
            CStringW line;
            line.Format(logPattern, text.GetString());
            g_lf.WriteLogW(line);
        }
        if (!failed) {
            failed = true;
            err = kind;
            errText = text;
        }
    }
};

void LogDeleted(const CStringW& path)
{
    CStringW line;
    line.Format(u"XwRecursiveDeleteFolder: deleted %s\n", path.GetString());
    g_lf.WriteLogW(line);
}

CStringW JoinPath(const CStringW& folder, const char* name8)
{
    CStringW path = folder;
    XwAddTailSlash(path);
    return path + XwPathUtf8ToUnicode(name8);
}

/**
 * Empties the folder open as dirFd (shown as path), down to depth, and
 * closes dirFd. Entries are opened relative to their folder with O_NOFOLLOW,
 * so a link swapped in for a folder while we work is removed, never entered.
 */
void EmptyFolderAt(int dirFd, const CStringW& path, int depth, CTreeDeletion& run)
{
    // From a successful fdopendir on, the descriptor belongs to dir and closedir closes it. Only
    // when fdopendir fails must it be closed here.
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        const int e = errno;
        close(dirFd);
        run.Fail(e, u"cannot read folder: ", u"cannot list folder %s: %s", path, u"XwRecursiveDeleteFolder: %s\n");
        return;
    }
    // Subfolders are noted now and entered after the reading is finished, so nothing below changes
    // while this folder is still being read.
    std::vector<std::string> folders;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            if (errno != 0) {
                const int e = errno;
run.Fail(e, u"cannot read folder: ", u"cannot read folder %s: %s", path, u"XwRecursiveDeleteFolder: %s\n");
            }
            // After a read error the loop ends as well, and the subfolders noted so far are still
            // dealt with.
            break;
        }
        const char* name8 = entry->d_name;
        if (name8[0] == '.' && (name8[1] == 0 || (name8[1] == '.' && name8[2] == 0)))
            continue;
        struct stat st;
        // Without following links, so a link to a folder counts as a plain entry and is unlinked
        // below; what it points at isn't touched.
        if (fstatat(dirfd(dir), name8, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            folders.emplace_back(name8);
            continue;
        }
        const CStringW entryPath = JoinPath(path, name8);
        if (unlinkat(dirfd(dir), name8, 0) == 0) {
            LogDeleted(entryPath);
        } else {
            const int e = errno;
run.Fail(e, u"cannot delete file: ", u"cannot delete file %s: %s", entryPath, u"XwRecursiveDeleteFolder: %s\n");
        }
    }
    // depth tells how many further levels are entered: 0 removes the files here and leaves the
    // subfolders, and a negative value sets no limit, as it is passed on unchanged. With 1, the
    // subfolders lose their files, and those without folders of their own are removed.
    if (depth != 0) {
        for (const std::string& name8 : folders) {
            const CStringW entryPath = JoinPath(path, name8.c_str());
            // The entry may have changed since fstatat looked at it. If it is no longer a real
            // folder, the open fails, the failure is noted and the loop goes on with the next
            // name.
            const int childFd = openat(dirfd(dir), name8.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd < 0) {
                const int e = errno;
run.Fail(e, u"cannot read folder: ", u"cannot list folder %s: %s", entryPath, u"XwRecursiveDeleteFolder: folder error: %s\n");
                continue;
            }
            // The call closes childFd itself. The stream of this folder stays open meanwhile, so a
            // tree takes one descriptor for each level of its depth.
            EmptyFolderAt(childFd, entryPath, depth > 0 ? depth - 1 : depth, run);
            // Tried even if the emptying met failures. The system refuses to remove a folder that
            // still has entries, and CTreeDeletion keeps the earlier failure as the reason.
            if (unlinkat(dirfd(dir), name8.c_str(), AT_REMOVEDIR) != 0) {
                const int e = errno;
run.Fail(e, u"cannot delete file: ", u"cannot delete folder %s: %s", entryPath, u"XwRecursiveDeleteFolder: folder error: %s\n");
            }
        }
    }
    closedir(dir);
}

} // namespace

// Deletes what it can and reports the first failure; err and errText are set only when the result
// is false. A path that doesn't exist counts as deleted. A link at path is removed itself, and a
// plain file there is not deleted but reported, because it can't be opened as a folder.
bool XwRecursiveDeleteFolder(const CStringW& path, int depth, bool log, ZotTermErr& err, CStringW& errText)
{
    CStringW target = path;
    // With a slash at the end, lstat would look through a link at the folder behind it, so "/a//"
    // becomes "/a". A lone "/" is left, as the length must stay above 0.
    while (target.GetLength() > 1 && target[target.GetLength() - 1] == u'/')
        target.Truncate(target.GetLength() - 1);
    const CStringA target8 = XwPathUnicodeToUtf8(target);

    CTreeDeletion run;
    run.log = log;
    struct stat st;
    if (lstat(target8, &st) != 0) {
        if (errno == ENOENT)
            return true;
        const int e = errno;
run.Fail(e, u"cannot read folder: ", u"cannot list folder %s: %s", target, u"XwRecursiveDeleteFolder: %s\n");
    } else if (S_ISLNK(st.st_mode)) {
        // The link goes, whatever it points at.
        if (unlink(target8) == 0) {
            LogDeleted(target);
            return true;
        }
        const int e = errno;
run.Fail(e, u"cannot delete file: ", u"cannot delete file %s: %s", target, u"XwRecursiveDeleteFolder: %s\n");
    } else {
        const int fd = open(target8, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
run.Fail(e, u"cannot read folder: ", u"cannot list folder %s: %s", target, u"XwRecursiveDeleteFolder: %s\n");
        } else {
            EmptyFolderAt(fd, target, depth, run);
            // A folder that has vanished in the meantime is what was asked for, hence no failure.
            // With a limited depth, subfolders that remain make this call fail, and that is
            // reported.
            if (rmdir(target8) != 0 && errno != ENOENT) {
                const int e = errno;
run.Fail(e, u"cannot delete file: ", u"cannot delete folder %s: %s", target, u"XwRecursiveDeleteFolder: cannot delete folder: %s\n");
            }
        }
    }
    if (!run.failed)
        return true;
    err = run.err;
    errText = run.errText;
    return false;
}

// ---- free names -----------------------------------------------------------------

namespace {

/** base + pattern with its "%d" (or, for a plain pattern, the end) set to n. */
CStringW NumberedName(const CStringW& base, const CStringW& pattern, bool placeholder, int n)
{
    // Expands the pattern by hand, so that other uses of '%' are copied as text and not taken for
    // format codes. The first "%d" becomes the number, a later one stays as written, and "%%"
    // gives one '%'. Base "a", pattern " (%d)%%" and n 3 give "a (3)%".
    CStringW number;
    number.Format(u"%d", n);
    if (!placeholder)
        return base + pattern + number;
    CStringW out = base;
    bool placed = false;
    for (int i = 0; i < pattern.GetLength(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.GetLength()) {
            if (pattern[i + 1] == u'd' && !placed) {
                out += number;
                placed = true;
                ++i;
                continue;
            }
            if (pattern[i + 1] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

} // namespace

// Tries the plain name first and then numbered ones until no item has that name. With "Report.txt"
// taken and no pattern, the result is "Report - Copy1.txt". Nothing is created, so the name is
// free only as of the check, and a caller that can't bear a clash has to create the file
// exclusively.
CStringW QvGetUniqueFileName(const CStringW& folder, const CStringW& fileName, bool nameOnly,
                             const char16_t* pattern, int* counter, const char16_t* const* extensions)
{
    CStringW base = fileName;
    CStringW ext;
    if (!extensions) {
        const int dot = fileName.ReverseFind(u'.');
        // A dot in first place starts a hidden name, not an extension, so ".profile" stays whole.
        // Only the last dot splits: "a.tar.gz" becomes "a.tar" and ".gz".
        if (dot > 0) {
            base = fileName.Left(dot);
            ext = fileName.Mid(dot);
        }
    }
    const CStringW numbering = pattern ? CStringW(pattern) : CStringW(u" - Copy");
    const bool placeholder = numbering.Find(u'%') >= 0;
    if (!numbering.IsEmpty() && !placeholder) {
        // Takes off numbering that an earlier call added, so copies of copies don't pile up
        // suffixes: in "Report - Copy2" the pattern starts at 6 and ends at 13, the rest "2" is a
        // number, and the base becomes "Report". A match at 0 is left alone, as the base would end
        // up empty.
        const int at = QvFindNoCase(base, numbering.GetString(), base.GetLength(), true);
        if (at > 0) {
            const int rest = at + numbering.GetLength();
            if (IsDecNumber(base.GetString() + rest, base.GetLength() - rest))
                base.Truncate(at);
        }
    }
    CStringW prefix = folder;
    XwAddTailSlash(prefix);

    // A caller making several files can pass the same counter again and carry on from the number
    // last used. Starting above 0 means the plain name isn't tried.
    int n = counter ? *counter : 0;
    CStringW candidate;
    for (;; ++n) {
        candidate = n == 0 ? base : NumberedName(base, numbering, placeholder, n);
        bool free = !ZotDoesItemExist(prefix + candidate + ext);
        // With a list of extensions, which a null pointer must end, a number is good only if the
        // bare name and the name with each extension are all free, so that a group of files can
        // share one stem.
        for (const char16_t* const* e = extensions; free && e && *e; ++e)
            free = !ZotDoesItemExist(prefix + candidate + *e);
        // Stops before ++n could overflow; the last candidate is then returned without being known
        // to be free.
        if (free || n == INT32_MAX)
            break;
    }
    if (counter)
        *counter = n;
    // With nameOnly the result has neither folder nor extension, so the caller has to add both
    // again.
    return nameOnly ? candidate : prefix + candidate + ext;
}
