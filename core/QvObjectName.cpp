#include "QvObjectName.h"

#include <string_view>

#include "zot-base.h"
#include "zot-fileinfo.h"
#include "zot-path.h"
#include "zot-trace.h"

CStringW CQvObjectName::GetItemName() const
{
    CStringW name;
    GetItemName(name);
    return name;
}

void CQvObjectName::GetItemName(CStringW& name) const
{
    const int slash = m_sName.ReverseFind(u'/');
    name = slash < 0 ? m_sName : m_sName.Mid(slash + 1);
}

void CQvObjectName::GetItemDir(CStringW& dir) const
{
    const int slash = m_sName.ReverseFind(u'/');
    if (slash < 0)
        dir.Empty();
    else
        dir = m_sName.Left(slash);
}

int CQvObjectName::CompareName(const CQvObjectName& other, bool caseSensitive) const
{
    const unsigned classA = (static_cast<uint32_t>(m_Mode) >> 8) & 0xFF;
    const unsigned classB = (static_cast<uint32_t>(other.m_Mode) >> 8) & 0xFF;
    if (classA != classB)
        return classA < classB ? -1 : 1;
    const int byName = caseSensitive ? m_sName.Compare(other.m_sName) : m_sName.CompareNoCase(other.m_sName);
    if (byName != 0)
        return byName;
    const unsigned lowA = static_cast<uint32_t>(m_Mode) & 0xFF;
    const unsigned lowB = static_cast<uint32_t>(other.m_Mode) & 0xFF;
    if (lowA != lowB)
        return lowA < lowB ? -1 : 1;
    return 0;
}

bool CQvObjectAttributes::GetFileAttrs(const CStringW& path)
{
    *this = CQvObjectAttributes();
    if (!XwIsAbsPath(path)) {
        ZOTASSERT(XwIsAbsPath(path));
        return false;
    }
    CFileInfo info;
    ZotTermErr err;
    CStringW errText;
    if (!ZotGetFileInfo(path, info, err, errText))
        return false;
    m_nCreationTime = info.m_nCreTime;
    m_nLastWriteTime = info.m_nModTime;
    m_nLength = info.m_nSize < 0 ? 0 : info.m_nSize;
    return true;
}

namespace {

bool EndsWith(const char16_t* text, int length, std::u16string_view suffix)
{
    return length >= int(suffix.size()) && std::u16string_view(text + length - suffix.size(), suffix.size()) == suffix;
}

/**
 * The type and mode of a file from its base name and its extension (with
 * or without the leading "."; case ignored). Reads the texts in place: the
 * folder scan asks this for every file of the data folder.
 */
bool DetectTypeAndMode(const char16_t* base, int baseLength, const char16_t* extension, int extensionLength,
                       int32_t& type, int32_t& mode)
{
    // The extension folded to lower case, with a "." put in front of three
    // units that do not begin with one; only ".qv?" can match.
    char16_t ext[4];
    if (extensionLength == 3 && WCharToLower(extension[0]) != u'.') {
        ext[0] = u'.';
        for (int i = 0; i < 3; ++i)
            ext[i + 1] = WCharToLower(extension[i]);
    } else if (extensionLength == 4) {
        for (int i = 0; i < 4; ++i)
            ext[i] = WCharToLower(extension[i]);
    } else {
        return false;
    }
    if (ext[0] != u'.' || ext[1] != u'q' || ext[2] != u'v')
        return false;
    switch (ext[3]) {
    case u't':
        type = QVTYPE_IDENTITY;
        mode = QV_OBJ_MODE_DEF;
        return true;
    case u'c':
        type = QVTYPE_IDENTITY;
        mode = QV_OBJ_MODE_CONTACT;
        return true;
    case u'p':
        type = QVTYPE_PASSCARD;
        mode = EndsWith(base, baseLength, u"-Blocked-") || EndsWith(base, baseLength, u"-Blkd-")
                   ? QV_OBJ_MODE_BLOCKED_OLD
                   : QV_OBJ_MODE_DEF;
        return true;
    case u'x':
        type = QVTYPE_PASSCARD;
        mode = QV_OBJ_MODE_BLOCKED;
        return true;
    case u'b':
        type = QVTYPE_PASSCARD;
        mode = QV_OBJ_MODE_BOOKMARK;
        return true;
    case u'q':
        // Query items: listed so that search cards can find them; the item
        // lists leave them out by mode.
        type = QVTYPE_PASSCARD;
        mode = QV_OBJ_MODE_QUERY;
        return true;
    case u'n':
        type = QVTYPE_SAFENOTE;
        mode = QV_OBJ_MODE_DEF;
        return true;
    default:
        return false;
    }
}

} // namespace

bool QvDetectTypeAndMode(const CStringW& baseName, const CStringW& extension, CQvObjectName& name)
{
    int32_t type = 0;
    int32_t mode = 0;
    if (!DetectTypeAndMode(baseName.GetString(), baseName.GetLength(), extension.GetString(), extension.GetLength(),
                           type, mode))
        return false;
    name.m_Type = type;
    name.m_Mode = mode;
    return true;
}

bool QvParseFilePath(const CStringW& path, const CStringW& dataFolder, CQvObjectName& name, bool* inDataFolder)
{
    name = CQvObjectName();
    if (inDataFolder)
        *inDataFolder = true;
    CStringW relative = path;
    if (!path.IsEmpty() && path[0] == u'/') {
        CStringW folder = dataFolder;
        while (folder.GetLength() > 1 && folder[folder.GetLength() - 1] == u'/')
            folder = folder.Left(folder.GetLength() - 1);
        // Inside only when the folder is literally the path's beginning and
        // no "." or ".." leads back out: a relative name must never leave the
        // data folder. Linux names are case-sensitive, and so is the test.
        const bool inside = !folder.IsEmpty() && path.GetLength() > folder.GetLength() &&
                            path.Left(folder.GetLength()) == folder &&
                            (folder == u"/" || path[folder.GetLength()] == u'/') && ZotIsSubPath(folder, path);
        if (inside) {
            relative = path.Mid(folder == u"/" ? 1 : folder.GetLength() + 1);
            if (relative.Find(u"./") == 0 || relative.Find(u"/./") >= 0 || relative.Find(u"../") >= 0) {
                relative = path;
                if (inDataFolder)
                    *inDataFolder = false;
            }
        } else if (inDataFolder) {
            *inDataFolder = false;
        }
    }
    // The folder part ends after the last "/"; the file part's last "." begins
    // the extension. The texts are read in place, and the name made once.
    const int fileStart = relative.ReverseFind(u'/') + 1;
    const char16_t* filePart = relative.GetString() + fileStart;
    const int fileLength = relative.GetLength() - fileStart;
    int dot = fileLength - 1;
    while (dot >= 0 && filePart[dot] != u'.')
        --dot;
    // An empty base name would make an empty name, which means "no item".
    if (dot <= 0)
        return false;
    int32_t type = 0;
    int32_t mode = 0;
    if (!DetectTypeAndMode(filePart, dot, filePart + dot, fileLength - dot, type, mode))
        return false;
    name.m_Type = type;
    name.m_Mode = mode;
    name.m_sName = relative.Left(fileStart + dot);
    return true;
}

CStringW QvGetFileExt(const CQvObjectName& name)
{
    switch (name.m_Type) {
    case QVTYPE_IDENTITY:
        ZOTASSERT(name.m_Mode == QV_OBJ_MODE_DEF || name.m_Mode == QV_OBJ_MODE_CONTACT);
        return name.m_Mode == QV_OBJ_MODE_CONTACT ? CStringW(u".qvc") : CStringW(u".qvt");
    case QVTYPE_PASSCARD:
        switch (name.m_Mode) {
        case QV_OBJ_MODE_BOOKMARK:
            return u".qvb";
        case QV_OBJ_MODE_QUERY:
            return u".qvq";
        case QV_OBJ_MODE_BLOCKED:
            return u".qvx";
        case QV_OBJ_MODE_DEF:
        case QV_OBJ_MODE_BLOCKED_OLD:
            return u".qvp";
        default:
            ZOTASSERT(name.m_Mode == QV_OBJ_MODE_DEF || name.m_Mode == QV_OBJ_MODE_BOOKMARK ||
                      name.m_Mode == QV_OBJ_MODE_QUERY || CQvObjectName::IsBlockPCMode(name.m_Mode));
            return u".qvp";
        }
    case QVTYPE_SAFENOTE:
        return u".qvn";
    case QVTYPE_FOLDER:
    case QVTYPE_IDENTITY_CACHE_KEY:
        return CStringW();
    default:
        ZOTASSERT(!"unexpected item type");
        return CStringW();
    }
}
