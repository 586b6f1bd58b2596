/*
 * Describes and changes one local item, and converts attribute sets between Windows bits, Unix
 * modes and the library's 32-bit form. ZotGetFileInfo is the centre: it takes the kind, mode and
 * times from lstat, then adds the hidden, locked and system bits, and the yes/no questions and
 * XwGetFileModTime are built on it. Changes run the other way, with the item flags set before the
 * permissions. System call failures go through FailWithErrno, which yields both an error kind and
 * a text. Nothing is remembered between calls, so each question reads the item anew.
 */
#include "zot-fileinfo.h"

#include <sys/stat.h>

#include <cerrno>

#include "fileflags/FileFlags.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-string-util.h"
#include "zot-time.h"
#include "zot-trace.h"

// ---- the record -------------------------------------------------------------

void CFileInfo::Empty()
{
    m_sName.Empty();
    m_sDisplayName.Empty();
    m_sComment.Empty();
    m_sErr.Empty();
    m_bFolder = false;
    m_bLink = false;
    m_bFile = false;
    m_bRc = true;
    m_nAttrs = 0;
    m_nModTime = 0;
    m_nCreTime = 0;
    m_nAb = 0;
    m_nSize = -1;
    m_nId = 0;
}

void CFileInfo::SetFolder()
{
    m_bFolder = true;
    m_bLink = false;
    m_bFile = false;
    m_nSize = 0;
}

// The size is not touched, so after Empty it stays -1 until the caller stores the real one.
void CFileInfo::SetFile()
{
    m_bFolder = false;
    m_bLink = false;
    m_bFile = true;
}

void CFileInfo::SetLink(bool folder, bool file)
{
    m_bFolder = folder;
    m_bFile = file;
    m_bLink = true;
    m_nSize = 0;
}

CStringW CFileInfo::Str() const
{
    CStringW s;
    s.Format(u"name=%s folder=%d link=%d file=%d attrs=%X size=%lld mod-time=%s cre-time=%s ab=%x dsply=%s cmnt=%s",
             QvPrintable(m_sName).GetString(), int(m_bFolder), int(m_bLink), int(m_bFile),
             m_nAttrs, (long long)m_nSize,
             CTimeToStrGeneral(CTime(m_nModTime), u"%Y-%m-%d %H:%M:%S", true).GetString(),
             CTimeToStrGeneral(CTime(m_nCreTime), u"%Y-%m-%d %H:%M:%S", true).GetString(), m_nAb,
             m_sDisplayName.GetString(), m_sComment.GetString());
    return m_bRc ? s : CStringW(u"BAD-rc: ") + s;
}

CStringW CFileInfo::StrShort() const
{
    return CStringW(u"size=") + Count64ToStringThou3(m_nSize) + u" time=" +
           CTimeToStrGeneral(CTime(m_nModTime), u"%Y-%m-%d %H:%M:%S", true);
}

bool CFileInfo::EqualSizeAndModTime(const CFileInfo& b) const
{
    // One shared kind flag is enough: a folder and a link known to lead to a folder both carry
    // m_bFolder, so they go on to the size and time comparison.
    const bool sameKind = (m_bFolder && b.m_bFolder) || (m_bLink && b.m_bLink) || (m_bFile && b.m_bFile);
    if (sameKind)
        return m_nSize == b.m_nSize && m_nModTime == b.m_nModTime;
    // Two records without any kind flag are equal whatever their sizes and times say.
    const auto none = [](const CFileInfo& i) { return !i.m_bFolder && !i.m_bLink && !i.m_bFile; };
    return none(*this) && none(b);
}

uint32_t CFileInfo::XwAttrZotToWindowsFull() const noexcept
{
    uint32_t bits = XwAttrZotToWindowsPartial(m_nAttrs);
    if (m_bFolder)
        bits |= ZOT_WIN_ATTR_DIRECTORY;
    if (m_bLink)
        bits |= ZOT_WIN_ATTR_REPARSE_POINT;
    // "Normal" stands in for an empty result. A plain file with mode 0644 (0x800001A4) has no
    // Windows bits and gives 0x80, while a folder already has 0x10 and stays at that.
    return bits ? bits : ZOT_WIN_ATTR_NORMAL;
}

// ---- attribute conversions --------------------------------------------------

namespace {

// Both sources fit in 28 bits; a larger value is a caller's mistake that is
// reported and then masked so the library's own bits are never forged.
void MaskTo28Bits(uint32_t& attrs)
{
    // Bit 27, the special-item bit, still fits in 28 bits; it is the callers' narrower masks (the
    // kept Windows bits or the 12 mode bits) that drop it.
    if (attrs > 0x0FFFFFFFu) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"false", 0);
        attrs &= 0x0FFFFFFFu;
    }
}

void AddName(CStringW& text, const char16_t* name)
{
    if (!text.IsEmpty())
        text += u',';
    text += name;
}

} // namespace

CStringW ZotFileAttrToStr(uint32_t attrs, bool full)
{
    // Must come before the bit tests, since the invalid value has all bits set and would match
    // every name.
    if (attrs == ZOT_FILE_ATTR_INVALID)
        return CStringW(u"-(invalid)-");

    CStringW text;
    if (attrs & ZOT_FILE_ATTR_READONLY)
        AddName(text, u"ReadOnly");
    if (attrs & ZOT_FILE_ATTR_HIDDEN)
        AddName(text, u"Hidden");
    if (attrs & ZOT_FILE_ATTR_SYSTEM)
        AddName(text, u"System");
    if (!full)
        return text;

    // The low bits are permissions here, so the Windows names below must not be tried on them.
    // 0xC00001ED becomes "Hidden" followed by 755, because 0x1ED is octal 755.
    if (attrs & ZOT_FILE_ATTR_UNIX) {
        text.AppendFormat(u"%o", unsigned(attrs & 0x0FFFFFFFu));
        return text;
    }
    struct Named
    {
        uint32_t bit;
        const char16_t* name;
    };
    static const Named windowsNames[] = {
        {ZOT_WIN_ATTR_ARCHIVE, u"Archive"},  {ZOT_WIN_ATTR_DEVICE, u"Dev"},
        {ZOT_WIN_ATTR_TEMPORARY, u"Temp"},   {ZOT_WIN_ATTR_SPARSE, u"Sparse"},
        {ZOT_WIN_ATTR_COMPRESSED, u"Compr"}, {ZOT_WIN_ATTR_ENCRYPTED, u"Encr"},
        {ZOT_WIN_ATTR_NOT_INDEXED, u"NoIdx"}, {ZOT_WIN_ATTR_OFFLINE, u"Offline"},
    };
    // Sets made by XwAttrWindowsToZot can show only "Archive" and "NoIdx" from this table, as the
    // other bits are not kept. The special-item bit has no name, so a set holding nothing else
    // gives an empty text.
    for (const Named& named : windowsNames) {
        if (attrs & named.bit)
            AddName(text, named.name);
    }
    return text;
}

// Read-only, hidden and system end up twice, as kept Windows bits and as library bits. For example
// 0x23 (read-only, hidden, archive) becomes 0x50000023, while a compressed bit (0x800) is dropped.
void XwAttrWindowsToZot(uint32_t& attrs)
{
    MaskTo28Bits(attrs);
    uint32_t result = attrs & ZOT_WIN_ATTR_KEPT;
    if (attrs & ZOT_WIN_ATTR_HIDDEN)
        result |= ZOT_FILE_ATTR_HIDDEN;
    if (attrs & ZOT_WIN_ATTR_SYSTEM)
        result |= ZOT_FILE_ATTR_SYSTEM;
    if (attrs & ZOT_WIN_ATTR_READONLY)
        result |= ZOT_FILE_ATTR_READONLY;
    attrs = result;
}

void XwAttrUnixToZot(uint32_t& attrs)
{
    MaskTo28Bits(attrs);
    // The mask also removes the file-type bits of a full st_mode: octal 100644 becomes 0x800001A4.
    attrs = (attrs & ZOT_FILE_ATTR_MODE_MASK) | ZOT_FILE_ATTR_UNIX;
}

uint32_t XwAttrZotToWindowsPartial(uint32_t attrs)
{
    uint32_t bits = 0;
    if (attrs & ZOT_FILE_ATTR_HIDDEN)
        bits |= ZOT_WIN_ATTR_HIDDEN;
    if (attrs & ZOT_FILE_ATTR_SYSTEM)
        bits |= ZOT_WIN_ATTR_SYSTEM;
    if (attrs & ZOT_FILE_ATTR_READONLY)
        bits |= ZOT_WIN_ATTR_READONLY;
    // Permission bits must not be read as Windows bits: mode 0644 is 0x1A4, which masked with the
    // kept bits would give 0xA4, that is system, archive and normal.
    if (!(attrs & ZOT_FILE_ATTR_UNIX))
        bits |= attrs & ZOT_WIN_ATTR_KEPT;
    return bits;
}

uint16_t XwAttrZotToUnix(uint32_t attrs)
{
    // A stored mode wins over the read-only bit, which means a lock and not missing write
    // permission: 0x900001A4 still gives 0644.
    if (attrs & ZOT_FILE_ATTR_UNIX)
        return uint16_t(attrs & ZOT_FILE_ATTR_MODE_MASK);
    return (attrs & ZOT_FILE_ATTR_READONLY) ? 0444 : 0644;
}

// ---- the local item ---------------------------------------------------------

namespace {

CStringA PathForSystem(const CStringW& path)
{
    CStringA path8 = XwPathUnicodeToUtf8(path);
    if (path8.IsEmpty())
        path8 = "/";
    return path8;
}

// Takes the error number by value, so that errno is read at the call before the string work here
// can change it. Returns false so that callers can fail in one statement.
bool FailWithErrno(int errorNumber, const char16_t* context, ZotTermErr& err, CStringW& errText)
{
    errText = context;
    errText += GetSysErr(unsigned(errorNumber), err);
    return false;
}

} // namespace

bool ZotGetFileInfo(const CStringW& path, CFileInfo& info, ZotTermErr& err, CStringW& errText)
{
    info.Empty();
    const CStringA path8 = PathForSystem(path);

    struct stat st;
    if (::lstat(path8.GetString(), &st) != 0)
        return FailWithErrno(errno, u"cannot get file info: ", err, errText);

    bool special = false;
    // Each accepted kind starts from the cleared record. Only a regular file takes st_size; for a
    // link that field is the length of its target path, so the size stays 0.
    switch (st.st_mode & S_IFMT) {
    case S_IFLNK:
        // The target's kind is not examined: a link is described as itself.
        info.SetLink(false, false);
        break;
    case S_IFDIR:
        info.SetFolder();
        break;
    case S_IFREG:
        info.SetFile();
        info.m_nSize = int64_t(st.st_size);
        break;
    case S_IFBLK:
    case S_IFCHR:
    case S_IFIFO:
    case S_IFSOCK:
        info.SetLink(false, false);
        // No Unix bit is set, so the permissions of a special item are not recorded.
        info.m_nAttrs = ZOT_FILE_ATTR_SPECIAL;
        special = true;
        break;
    // Nothing has been stored in info yet, so it is still cleared on this failure.
    default:
        err = ZotErrGeneral;
        errText = u"link to non-file ";
        errText += path;
        return false;
    }

    // This assigns the whole set, so it has to skip special items, whose marker it would erase,
    // and to run before the bits added below.
    if (!special) {
        uint32_t attrs = uint32_t(st.st_mode) & ZOT_FILE_ATTR_MODE_MASK;
        XwAttrUnixToZot(attrs);
        info.m_nAttrs = attrs;
    }
    info.m_nModTime = uint32_t(st.st_mtime);
    info.m_nCreTime = uint32_t(st.st_ctime);

    const uint32_t flags = platform::GetItemFlags(path8.GetString());
    if (flags & platform::ItemFlagHidden)
        info.m_nAttrs |= ZOT_FILE_ATTR_HIDDEN;
    if (flags & platform::ItemFlagLocked)
        info.m_nAttrs |= ZOT_FILE_ATTR_READONLY;
    // System is derived from ownership: both user and group must be root. An item of root with
    // another group does not count.
    if (st.st_uid == 0 && st.st_gid == 0)
        info.m_nAttrs |= ZOT_FILE_ATTR_SYSTEM;
    return true;
}

// A link whose target is missing still exists here, because the link itself is examined.
bool ZotDoesItemExist(const CStringW& path)
{
    CFileInfo info;
    ZotTermErr err;
    CStringW errText;
    return ZotGetFileInfo(path, info, err, errText);
}

// A link to a regular file answers false, since ZotGetFileInfo never marks a link as leading to a
// file.
bool ZotIsFile(const CStringW& path)
{
    CFileInfo info;
    ZotTermErr err;
    CStringW errText;
    return ZotGetFileInfo(path, info, err, errText) && info.m_bFile;
}

bool ZotIsFolder(const CStringW& path)
{
    CFileInfo info;
    ZotTermErr err;
    CStringW errText;
    return ZotGetFileInfo(path, info, err, errText) && info.m_bFolder;
}

bool ZotIsLink(const CStringW& path)
{
    CFileInfo info;
    ZotTermErr err;
    CStringW errText;
    return ZotGetFileInfo(path, info, err, errText) && info.m_bLink;
}

bool XwGetFileModTime(const CStringW& path, uint32_t& time, ZotTermErr& err, CStringW& errText)
{
    time = 0;
    CFileInfo info;
    if (!ZotGetFileInfo(path, info, err, errText))
        return false;
    time = info.m_nModTime;
    return true;
}

// The system bit in attrs is ignored. If the mode change fails, the item flags have already been
// applied.
bool ZotSetFileAttributes(const CStringW& path, uint32_t attrs, ZotTermErr& err, CStringW& errText)
{
    const CStringA path8 = PathForSystem(path);

    // The flags come first, as a lock would otherwise refuse the mode change.
    uint32_t flags = 0;
    if (attrs & ZOT_FILE_ATTR_READONLY)
        flags |= platform::ItemFlagLocked;
    if (attrs & ZOT_FILE_ATTR_HIDDEN)
        flags |= platform::ItemFlagHidden;
    if (const int failure = platform::SetItemFlags(path8.GetString(), flags))
        return FailWithErrno(failure, u"cannot lchflags: ", err, errText);

    int failure = 0;
    // A set without the Unix bit holds no mode, so the default of XwAttrZotToUnix is applied.
    const mode_t mode = XwAttrZotToUnix(attrs);
    // Only Failed is an error; a link whose mode is left alone counts as success.
    if (platform::ChangeModeNoFollow(path8.GetString(), mode, failure) == platform::ModeChange::Failed)
        return FailWithErrno(failure, u"cannot chmod: ", err, errText);
    return true;
}

bool XwRemoveReadonly(const CStringW& path, bool mustExist, ZotTermErr& err, CStringW& errText)
{
    const CStringA path8 = PathForSystem(path);
    struct stat st;
    if (::lstat(path8.GetString(), &st) != 0) {
        const int failure = errno;
        // Only ENOENT means missing; other errors, such as a refused path lookup, fail even when
        // the item need not exist.
        if (failure == ENOENT && !mustExist)
            return true;
        return FailWithErrno(failure, u"cannot get file info: ", err, errText);
    }
    const uint32_t flags = platform::GetItemFlags(path8.GetString());
    if (flags & platform::ItemFlagLocked) {
        // The other flags just read are passed back, so that only the lock is taken away.
        if (const int failure = platform::SetItemFlags(path8.GetString(), flags & ~platform::ItemFlagLocked))
            return FailWithErrno(failure, u"cannot lchflags: ", err, errText);
    }
    return true;
}

// The item may be missing, as it may be about to be created, but its folder may not. When the
// folder step fails, a lock already removed from the item is not put back.
bool XwMakeWritable(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    if (!XwRemoveReadonly(path, false, err, errText)) {
        errText = u"making file writable: " + errText;
        return false;
    }
    // An item directly under the root has "/" as its folder; a bare relative
    // name lies in the current folder, not in the root.
    CStringW folder = XwGetFolderPathOfIntFilePath(path);
    // The empty text cannot be passed on, because PathForSystem would turn it into "/" for a bare
    // name too.
    if (folder.IsEmpty())
        folder = XwIsAbsPath(path) ? u"/" : u".";
    if (!XwRemoveReadonly(folder, true, err, errText)) {
        errText = u"making file writable: " + errText;
        return false;
    }
    return true;
}
