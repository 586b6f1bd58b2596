// Local file operations: copy, move, delete, make folders, list folders,
// temporary folders and files.

#include "zot-fileops.h"

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zot-fileio.h"
#include "zot-lock.h"
#include "zot-path.h"
#include "zot-process.h"
#include "zot-string-num.h"
#include "zot-trace.h"

namespace {

constexpr uint32_t kCopyBlock = 32768;

// The mode of the per-user temporary folder and of folders made for a
// temporary folder the caller names.
constexpr uint32_t kPrivateFolderMode = 0700;

/** Owns a plain descriptor for the length of one function. */
struct CFdOwner
{
    int fd = -1;
    ~CFdOwner()
    {
        if (fd >= 0)
            close(fd);
    }
};

CStringW SysErrText(int errorNumber, ZotTermErr& err)
{
    return GetSysErr(unsigned(errorNumber), err);
}

/** Reads up to size bytes, retrying after an interruption; -1 with errno. */
ssize_t ReadSome(int fd, uint8_t* buffer, size_t size)
{
    ssize_t n;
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
        const ssize_t n = ReadSome(source.fd, buffer, kCopyBlock);
        if (n < 0) {
            errText.Format(u"cannot read file %s: %s", from.GetString(), SysErrText(errno, err).GetString());
            return false;
        }
        if (n == 0)
            break;
        if (!dest.Write(buffer, size_t(n), err, errText))
            return false;
        copied += n;
        // A stop leaves err and errText as the progress object set them.
        if (progress && !progress->cbCopyProgress(false, copied, err, errText))
            return false;
    }

    const int fd = source.fd;
    source.fd = -1;
    if (close(fd) != 0)
        errText.Format(u"close source file error: %s", SysErrText(errno, err).GetString());
    return dest.Commit(err, errText);
}

bool XwMoveFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    const CStringA from8 = XwPathUnicodeToUtf8(from);
    const CStringA to8 = XwPathUnicodeToUtf8(to);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (rename(from8, to8) == 0)
            return true;
        const int e = errno;
        errText.Format(u"cannot move file: %s", SysErrText(e, err).GetString());

        if (attempt == 0 && (e == EACCES || e == EPERM)) {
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
        if (S_ISDIR(st.st_mode)) {
            errText = u"cannot move directory due to EXDEV";
            return false;
        }
        int64_t copied = 0;
        if (!XwCopyFile(from, to, true, nullptr, copied, err, errText))
            return false;
        if (remove(from8) != 0) {
            errText.Format(u"cannot move file, deleting source: %s", SysErrText(errno, err).GetString());
            return false;
        }
        return true;
    }
    return false;
}

bool XwLinkOrCopyFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    const CStringA from8 = XwPathUnicodeToUtf8(from);
    const CStringA to8 = XwPathUnicodeToUtf8(to);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (link(from8, to8) == 0)
            return true;
        const int e = errno;
        if (e == EEXIST && attempt == 0) {
            if (unlink(to8) != 0) {
                errText.Format(u"cannot replace file %s: %s", to.GetString(), SysErrText(errno, err).GetString());
                return false;
            }
            continue;
        }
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
    const CStringA path8 = XwPathUnicodeToUtf8(path);
    const mode_t mode = XwAttrZotToUnix(attrs);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (mkdir(path8, mode) == 0)
            return true;
        const int e = errno;
        errText.Format(u"cannot make folder %s: %s", path.GetString(), SysErrText(e, err).GetString());
        if (attempt > 0 || (e != EACCES && e != EPERM))
            return false;
        if (!XwMakeWritableForRetry(XwGetFolderPathOfIntFilePath(path), errText,
                                    u"; fixing parent folder permissions: "))
            return false;
    }
    return false;
}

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
        pos = next + 1;
    }
    return true;
}

// ---- listing ----------------------------------------------------------------

bool XwListDir(const CStringW& folder, ZOT::CZotList<CFileInfo>& list, ZotTermErr& err, CStringW& errText)
{
    DIR* dir = opendir(XwPathUnicodeToUtf8(folder));
    if (!dir) {
        errText.Format(u"cannot list folder %s: %s", folder.GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    CStringW prefix = folder;
    XwAddTailSlash(prefix);
    for (;;) {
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
        info.m_sName = name;
        if (info.m_nAttrs & ZOT_FILE_ATTR_SPECIAL)
            continue;
        list.AddTail(info);
    }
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
    const CStringA folder8 = XwPathUnicodeToUtf8(folder);
    if (mkdir(folder8, kPrivateFolderMode) != 0 && errno != EEXIST) {
        errText.Format(u"cannot make folder %s: %s", folder.GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    CFdOwner dir;
    dir.fd = open(folder8, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (dir.fd < 0 || fstat(dir.fd, &st) != 0) {
        errText.Format(u"cannot open folder %s: %s", folder.GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    if (st.st_uid != geteuid()) {
        err = ZotErrAccessDenied;
        errText.Format(u"folder %s belongs to another user", folder.GetString());
        return false;
    }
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
    static XwAutoCriticalSection g_temp_folder_lock("g_temp_folder_lock");
    return g_temp_folder_lock;
}

CStringW& TempFolderCurr()
{
    static CStringW g_temp_folder_curr;
    return g_temp_folder_curr;
}

CStringW& UserTempFolder()
{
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
    const uint32_t n = ++g_tmp_file_no;

    CStringW stem;
    stem.Format(u"%s_%d_%d_", prefix, ZotGetProcessId(), int(n));
    CStringA path8;
    const int fd = XwCreateExclusiveFile(XwPathUnicodeToUtf8(folder), XwPathUnicodeToUtf8(stem), 0600, path8);
    if (fd < 0) {
        errText.Format(u"cannot create temp file in %s: %s", folder.GetString(), SysErrText(errno, err).GetString());
        return false;
    }
    path = XwPathUtf8ToUnicode(path8);
    handle.Attach(fd);
    handle.SetPath(path);
    return true;
}

bool XwGetTempFilePath(const CStringW& wanted, const char16_t* prefix, CStringW& path, ZotTermErr& err,
                       CStringW& errText)
{
    CZotHandle handle;
    return XwGetTempFilePath(wanted, prefix, path, handle, err, errText);
}
