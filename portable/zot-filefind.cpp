#include "zot-filefind.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

#include "mounts/Mounts.h"
#include "process/ProgramPath.h"
#include "zot-fileinfo.h"
#include "zot-path.h"
#include "zot-trace.h"
#include "zot-utf.h"

// ---- folder listing ---------------------------------------------------------

CZotFileFindPosix::CZotFileFindPosix()
    : m_hDir(nullptr), m_bCurNameMade(false), m_bStatValid(false), m_stat(), m_nCurType(DT_UNKNOWN),
      m_nNextType(DT_UNKNOWN)
{
}

CZotFileFindPosix::~CZotFileFindPosix()
{
    Close();
}

void CZotFileFindPosix::Close()
{
    if (m_hDir) {
        ::closedir(m_hDir);
        m_hDir = nullptr;
    }
    m_sRoot.Empty();
    m_sRootSep.Empty();
    m_sCurName.Empty();
    m_bCurNameMade = false;
    m_sCurName8.clear();
    m_sNextName8.clear();
    m_bStatValid = false;
    m_nCurType = DT_UNKNOWN;
    m_nNextType = DT_UNKNOWN;
}

bool CZotFileFindPosix::ReadAhead()
{
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(m_hDir);
        if (!entry)
            return false; // the end, or a read error: the listing stops either way
        // "." and ".." would lead a recursive caller out of the folder. The
        // test is made on the bytes: every byte that is not ASCII becomes a
        // unit that is not ASCII either, so the text the name turns into is
        // safe exactly when the bytes are, and a scan that only compares
        // names with a listing it knows converts none of them.
        const char* name = entry->d_name;
        if (name[0] == 0 || (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))))
            continue;
        m_sNextName8 = name;
        m_nNextType = entry->d_type;
        return true;
    }
}

bool CZotFileFindPosix::AllInFolder(const char16_t* folder)
{
    Close();
    if (!folder)
        return false;
    CStringW root(folder);
    XwRemoveTailSep(root);
    // The root folder itself is the empty path by convention.
    const CStringA root8 = root.IsEmpty() ? CStringA("/") : XwPathUnicodeToUtf8(root);
    m_hDir = ::opendir(root8.GetString());
    if (!m_hDir)
        return false;
    m_sRoot = root;
    m_sRootSep = root;
    m_sRootSep += u'/';
    return ReadAhead();
}

bool CZotFileFindPosix::FindNextFile()
{
    if (!m_hDir)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_hDir!=NULL", 0);
    m_bStatValid = false;
    m_sCurName.Empty();
    m_bCurNameMade = false;
    m_sCurName8.swap(m_sNextName8);
    m_sNextName8.clear();
    m_nCurType = m_nNextType;
    m_nNextType = DT_UNKNOWN;
    if (!m_hDir)
        return false;
    return ReadAhead();
}

CStringW CZotFileFindPosix::GetFileName() const
{
    if (!m_hDir)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_hDir!=NULL", 0);
    if (!m_bCurNameMade) {
        m_sCurName = m_sCurName8.empty() ? CStringW() : XwPathUtf8ToUnicode(m_sCurName8.c_str());
        m_bCurNameMade = true;
    }
    return m_sCurName;
}

CStringW CZotFileFindPosix::GetFilePath() const
{
    if (!m_hDir)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_hDir!=NULL", 0);
    // Made when asked: a scan that only needs names and attributes would
    // otherwise build a path for every entry of the folder.
    if (m_sCurName8.empty())
        return CStringW();
    return m_sRootSep + GetFileName();
}

bool CZotFileFindPosix::UpdateEntryStat()
{
    if (!m_hDir)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_hDir!=NULL", 0);
    if (m_bStatValid)
        return true;
    if (m_sCurName8.empty())
        return false;
    // Looked up in the folder being listed, as stat would through the path
    // (links followed).
    if (!m_hDir || ::fstatat(::dirfd(m_hDir), m_sCurName8.c_str(), &m_stat, 0) != 0)
        return false;
    m_bStatValid = true;
    return true;
}

bool CZotFileFindPosix::IsDirectory()
{
    return UpdateEntryStat() && S_ISDIR(m_stat.st_mode);
}

bool CZotFileFindPosix::IsDots()
{
    return (m_sCurName8 == "." || m_sCurName8 == "..") && IsDirectory();
}

bool CZotFileFindPosix::IsLink() const
{
    if (m_sCurName8.empty())
        return false;
    switch (m_nCurType) {
    case DT_LNK:
    case DT_BLK:
    case DT_CHR:
    case DT_FIFO:
    case DT_SOCK:
        return true;
    case DT_UNKNOWN:
        // Some file systems do not say; then the entry itself is examined.
        return ZotIsLink(GetFilePath());
    default:
        return false;
    }
}

bool CZotFileFindPosix::IsHidden() const
{
    return !m_sCurName8.empty() && m_sCurName8[0] == '.';
}

int64_t CZotFileFindPosix::GetLength()
{
    return UpdateEntryStat() ? int64_t(m_stat.st_size) : -1;
}

bool CZotFileFindPosix::GetLastWriteTime(CTime& time)
{
    if (!UpdateEntryStat())
        return false;
    time = int64_t(m_stat.st_mtime);
    return true;
}

bool CZotFileFindPosix::GetCreationTime(CTime& time)
{
    if (!UpdateEntryStat())
        return false;
    time = int64_t(m_stat.st_ctime);
    return true;
}

// ---- mount table ------------------------------------------------------------

bool ZotGetMTab(ZOT::CZotList<CMTabEntry>& list, CStringW& errText)
{
    std::vector<platform::MountEntry> mounts;
    int errorNumber = 0;
    if (!platform::ReadMounts(mounts, errorNumber)) {
        errText = u"getfsstat failed with error: ";
        errText += QvUtf8ToUnicode(std::strerror(errorNumber));
        return false;
    }
    const size_t before = list.GetCount();
    for (const platform::MountEntry& mount : mounts) {
        CMTabEntry entry;
        entry.m_sDevice = CStringA(mount.device.data(), int(mount.device.size()));
        entry.m_sMountPoint = CStringA(mount.mountPoint.data(), int(mount.mountPoint.size()));
        entry.m_sType = CStringA(mount.type.data(), int(mount.type.size()));
        list.AddTail(entry);
    }
    if (list.GetCount() == before) {
        errText = u"failed to gather mounts information";
        return false;
    }
    return true;
}

namespace {

// Whether mountPoint is path or one of its leading folders, by whole
// components: "/mnt/data" holds "/mnt/data" and "/mnt/data/x", not
// "/mnt/data2".
bool MountPointHolds(const CStringW& mountPoint, const CStringW& path)
{
    const int length = mountPoint.GetLength();
    if (length > path.GetLength())
        return false;
    if (zot_wcsncmp(path.GetString(), mountPoint.GetString(), length) != 0)
        return false;
    return length == path.GetLength() || mountPoint[length - 1] == u'/' || path[length] == u'/';
}

} // namespace

bool ZotGetMountPoint(const CStringW& path, CStringW& device, CStringW& mountPoint, CStringW& type,
                      CStringW& errText)
{
    if (path.IsEmpty()) {
        errText = u"GetMountPoint: Path is empty";
        return false;
    }
    if (path[0] != u'/') {
        errText = u"GetMountPoint: Path is not absolute";
        return false;
    }
    ZOT::CZotList<CMTabEntry> table;
    if (!ZotGetMTab(table, errText))
        return false;

    const CMTabEntry* best = nullptr;
    CStringW bestPoint;
    for (POSITION pos = table.GetHeadPosition(); pos;) {
        const CMTabEntry& entry = table.GetNext(pos);
        if (entry.m_sDevice.CompareNoCase("rootfs") == 0)
            continue;
        const CStringW point = XwPathUtf8ToUnicode(entry.m_sMountPoint);
        if (point.IsEmpty() || !MountPointHolds(point, path))
            continue;
        // A later mount on the same folder hides the earlier one, so an
        // equally long later entry is the one the path is really on.
        if (!best || point.GetLength() >= bestPoint.GetLength()) {
            best = &entry;
            bestPoint = point;
        }
    }
    if (!best) {
        errText = u"no matching mount point";
        return false;
    }
    mountPoint = bestPoint;
    device = QvUtf8ToUnicode(best->m_sDevice);
    type = QvUtf8ToUnicode(best->m_sType);
    return true;
}

// ---- program path -----------------------------------------------------------

CStringW XwGetExePathName()
{
    std::string path8;
    int errorNumber = 0;
    if (!platform::GetProgramPath(path8, errorNumber)) {
        ZotAssertFailedLine(__FILE__, __LINE__, errorNumber, u"FALSE", 0);
        return CStringW();
    }
    return XwPathUtf8ToUnicode(path8.c_str());
}

CStringW XwGetFolderOfExe()
{
    const CStringW path = XwGetExePathName();
    const int slash = path.ReverseFind(u'/');
    return slash < 0 ? path : path.Left(slash);
}

bool ZotGetExePath(CStringW& path, CStringW& errText)
{
    path = XwGetExePathName();
    if (path.IsEmpty()) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        errText = u"Could not get path of executable";
        return false;
    }
    return true;
}
