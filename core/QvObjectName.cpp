#include "QvObjectName.h"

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

bool EndsWith(const CStringW& text, const char16_t* suffix)
{
    const CStringW tail(suffix);
    return text.GetLength() >= tail.GetLength() && text.Right(tail.GetLength()) == tail;
}

} // namespace

bool QvDetectTypeAndMode(const CStringW& baseName, const CStringW& extension, CQvObjectName& name)
{
    CStringW ext = extension;
    ext.MakeLower();
    if (ext.GetLength() == 3 && ext[0] != u'.')
        ext = u"." + ext;
    int32_t type = 0;
    int32_t mode = 0;
    if (ext == u".qvt") {
        type = QVTYPE_IDENTITY;
        mode = QV_OBJ_MODE_DEF;
    } else if (ext == u".qvc") {
        type = QVTYPE_IDENTITY;
        mode = QV_OBJ_MODE_CONTACT;
    } else if (ext == u".qvp") {
        type = QVTYPE_PASSCARD;
        mode = EndsWith(baseName, u"-Blocked-") || EndsWith(baseName, u"-Blkd-") ? QV_OBJ_MODE_BLOCKED_OLD
                                                                                : QV_OBJ_MODE_DEF;
    } else if (ext == u".qvx") {
        type = QVTYPE_PASSCARD;
        mode = QV_OBJ_MODE_BLOCKED;
    } else if (ext == u".qvb") {
        type = QVTYPE_PASSCARD;
        mode = QV_OBJ_MODE_BOOKMARK;
    } else if (ext == u".qvq") {
        // Query items: listed so that search cards can find them; the item
        // lists leave them out by mode.
        type = QVTYPE_PASSCARD;
        mode = QV_OBJ_MODE_QUERY;
    } else if (ext == u".qvn") {
        type = QVTYPE_SAFENOTE;
        mode = QV_OBJ_MODE_DEF;
    } else {
        return false;
    }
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
    const int slash = relative.ReverseFind(u'/');
    const CStringW folderPart = slash < 0 ? CStringW() : relative.Left(slash + 1);
    const CStringW filePart = slash < 0 ? relative : relative.Mid(slash + 1);
    const int dot = filePart.ReverseFind(u'.');
    // An empty base name would make an empty name, which means "no item".
    if (dot <= 0)
        return false;
    const CStringW baseName = filePart.Left(dot);
    if (!QvDetectTypeAndMode(baseName, filePart.Mid(dot), name))
        return false;
    name.m_sName = folderPart + baseName;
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
