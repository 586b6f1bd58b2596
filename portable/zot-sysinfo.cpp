#include "zot-sysinfo.h"

#include <climits>
#include <cstring>

#include "machine/Machine.h"
#include "zot-fileinfo.h"
#include "zot-filefind.h"
#include "zot-fileops.h"
#include "zot-hash.h"
#include "zot-log.h"
#include "zot-path.h"
#include "zot-string-util.h"
#include "zot-trace.h"
#include "zot-utf.h"

CStringW g_sOSversion;
int32_t g_osver[4] = {};
int32_t g_IE_VerMajor = 0;
int32_t g_IE_VerMinor = 0;
int32_t g_IE_BuildMajor = 0;
int32_t g_IE_BuildMinor = 0;
bool g_bInteractiveDesktop = false;
CStringW g_sExePath;
CStringW g_sExeName;
CStringW g_sExeDir;
CStringW g_sModulePath;
CStringW g_sModuleDir;
bool g_bPortableApp = false;

namespace {

// White space, then the decimal digits up to the first other character
// (clamped to the largest int); 0 without digits.
int32_t LeadingNumber(const CStringW& piece)
{
    const char16_t* p = piece.GetString();
    while (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r' || *p == u'\v' || *p == u'\f')
        ++p;
    int64_t value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        value = value * 10 + (*p - u'0');
        if (value > INT32_MAX)
            value = INT32_MAX;
    }
    return int32_t(value);
}

bool IsAffIDChar(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

} // namespace

// ---- the system information record --------------------------------------------

void XwSetOsVersion(const CStringW& systemName, const CStringW& versionText)
{
    g_sOSversion = systemName + u" " + versionText;
    g_osver[3] = 3;
    ZOT::CZotList<CStringW> pieces;
    QvSplitString(versionText, 0, pieces, u'.', false);
    int index = 0;
    for (POSITION pos = pieces.GetHeadPosition(); pos && index < 3; ++index)
        g_osver[index] = LeadingNumber(pieces.GetNext(pos));
}

bool XwGetOsInfo(CStringW& errText)
{
    // The platform layer directly: the platform-services library sits above
    // this one and gives the same numbers from the same source.
    const platform::SystemVersion version = platform::GetSystemVersion();
    CStringW versionText;
    versionText.Format(u"%d.%d.%d", version.major, version.minor, version.fix);
    XwSetOsVersion(QvUtf8ToUnicode(CStringA(version.name.c_str())), versionText);
    // There is no Safari on this platform: its version numbers stay as they are.
    g_bInteractiveDesktop = true;
    return ZotGetExePath(errText);
}

void XwSetExePath(const CStringW& path)
{
    g_sExePath = path;
    g_sExeName = XwGetFileNameOfIntFilePath(path);
    g_sExeName.MakeLower();
    g_sExeDir = XwGetFolderPathOfIntFilePath(path);
    g_sModulePath = path;
    g_sModuleDir = XwGetFolderPathOfIntFilePath(path);
    ZotAddTailDirSeparator(g_sModuleDir);
}

bool ZotGetExePath(CStringW& errText)
{
    CStringW path;
    if (!ZotGetExePath(path, errText))
        return false;
    XwSetExePath(path);
    return true;
}

bool isDeprecatedMacOS()
{
    return false;
}

bool XwIsAppPortable()
{
    return g_bPortableApp;
}

// ---- machine identifiers ------------------------------------------------------

bool GetMacSerialNumber(CStringA& serial)
{
    serial.Empty();
    std::string id;
    int errorNumber = 0;
    if (!platform::ReadMachineId(id, errorNumber))
        return false;
    serial = CStringA(id.c_str());
    return true;
}

bool XwGetComputerGUID(_GUID& guid, CStringW& errText)
{
    std::memset(&guid, 0, sizeof guid);
    CStringA serial;
    if (!GetMacSerialNumber(serial)) {
        errText = u"cannot get serial number";
        return false;
    }
    unsigned char digest[kZotMd5Size];
    if (!XwMd5HashAsBin(reinterpret_cast<const unsigned char*>(serial.GetString()), unsigned(serial.GetLength()),
                        digest, errText))
        return false;
    static_assert(sizeof digest == sizeof guid, "the digest fills the identifier");
    std::memcpy(&guid, digest, sizeof guid);
    return true;
}

bool XwGetUserAccountID(_GUID& guid, CStringW& errText)
{
    return XwGetComputerGUID(guid, errText);
}

CStringW XwGetUserAccountID()
{
    _GUID guid;
    CStringW errText;
    if (!XwGetUserAccountID(guid, errText)) {
        ZOTASSERT(false);
        return CStringW();
    }
    return XwGUIDtoString(guid);
}

// ---- the installer's affiliate id ---------------------------------------------

void XwGetBrowserDownloadFolders(ZOT::CZotList<CStringW>& folders)
{
    const CStringW downloads = ZotGetRealFilePath(u"~/Downloads");
    // Without a known home folder the "~" stays, and there is nothing to search.
    if (XwIsAbsPath(downloads))
        folders.AddTail(downloads);
}

CStringW StrRightToChar(const CStringW& text, char16_t ch)
{
    const int index = text.ReverseFind(ch);
    return index < 0 ? text : text.Mid(index + 1);
}

CStringW StrSepToRight(const CStringW& text, char16_t ch)
{
    const int index = text.ReverseFind(ch);
    return index < 0 ? text : text.Left(index);
}

bool IsAffIDValid(const CStringW& id)
{
    if (id.GetLength() != 5)
        return false;
    for (int i = 0; i < 5; ++i) {
        if (!IsAffIDChar(id[i]))
            return false;
    }
    return true;
}

bool AffIDFromFileName(const CStringW& fileName, const CStringW& baseName, const CStringW& ext, CStringW& affId)
{
    CStringW rest;
    if (!StrLeftEqNoCaseRem(fileName, baseName, rest))
        return false;
    if (StrRightToChar(fileName, u'.').CompareNoCase(ext) != 0)
        return false;
    rest = StrSepToRight(rest, u'.');
    affId.Empty();
    if (!rest.IsEmpty() && rest[0] == u'-') {
        CStringW candidate = rest.Mid(1);
        const int end = candidate.FindOneOf(u" (-");
        if (end >= 0)
            candidate = candidate.Left(end);
        if (IsAffIDValid(candidate))
            affId = candidate;
    }
    return true;
}

bool AffIDFromBrowsersDownload(const CStringW& installerFileName, const ZOT::CZotList<CStringW>& folders,
                               CStringW& affId, CStringW& errText)
{
    affId.Empty();
    const CStringW productExt = StrRightToChar(installerFileName, u'.');
    const CStringW productFileName = StrSepToRight(installerFileName, u'.');
    uint32_t newest = 0;
    bool found = false;
    for (POSITION pos = folders.GetHeadPosition(); pos;) {
        const CStringW& folder = folders.GetNext(pos);
        g_lf.WriteDateLogFmt(u"AffIDFromBrowsersDownload: productExt=%s productFileName=%s folder=%s\n",
                             productExt.GetString(), productFileName.GetString(), folder.GetString());
        ZOT::CZotList<CFileInfo> entries;
        ZotTermErr err;
        CStringW listErr;
        if (!XwListDir(folder, entries, err, listErr)) {
            errText += listErr;
            continue;
        }
        for (POSITION entryPos = entries.GetHeadPosition(); entryPos;) {
            const CFileInfo& entry = entries.GetNext(entryPos);
            CStringW id;
            if (!AffIDFromFileName(entry.m_sName, productFileName, productExt, id) || entry.m_nModTime <= newest)
                continue;
            affId = id;
            newest = entry.m_nModTime;
            found = true;
        }
    }
    if (!found || affId.IsEmpty()) {
        errText = CStringW(u"cannot find affid in browser download dirs: ") + errText;
        return false;
    }
    return true;
}
