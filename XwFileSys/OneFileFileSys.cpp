#include "OneFileFileSys.h"

#include <algorithm>
#include <vector>

#include "zot-hash.h"
#include "zot-tic.h"
#include "zot-time.h"
#include "zot-trace.h"
#include "zot-zstream.h"

namespace {

bool Fail(ZotErrType kind, const CStringW& text, ZotTermErr& err, CStringW& errText)
{
    err = kind;
    errText = text;
    return false;
}

// The components of "/a/b" (a leading "/" is optional); "" has none.
std::vector<CStringW> Components(const CStringW& path)
{
    std::vector<CStringW> parts;
    if (path.IsEmpty())
        return parts;
    int at = path[0] == u'/' ? 1 : 0;
    for (;;) {
        const int slash = path.Find(u'/', at);
        if (slash < 0) {
            parts.push_back(path.Mid(at));
            break;
        }
        parts.push_back(path.Mid(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

CStringW LastComponent(const CStringW& path)
{
    const int slash = path.ReverseFind(u'/');
    return path.Mid(slash + 1);
}

uint32_t Now() { return uint32_t(CTime::GetCurrentTime().GetTime()); }

// ---- the item information record ----------------------------------------------------

bool PutInfo(ZotStream& s, const CFileInfo& info, ZotTermErr& err, CStringW& t)
{
    return PutTicChar(s, '[', err, t) && PutTicChar(s, 'n', err, t) && PutTicCString(s, info.m_sName, err, t) &&
           PutTicUInt32No(s, 'a', info.XwAttrZotToWindowsFull(), err, t) &&
           PutTicUInt32No(s, 'A', info.m_nAttrs, err, t) && PutTicUInt32No(s, 'b', info.m_nAb, err, t) &&
           PutTicUInt32No(s, 'c', info.m_nCreTime, err, t) && PutTicUInt32No(s, 'm', info.m_nModTime, err, t) &&
           PutTicInt64No(s, 's', info.m_nSize, err, t) && PutTicChar(s, 'd', err, t) &&
           PutTicCString(s, info.m_sDisplayName, err, t) && PutTicChar(s, 'e', err, t) &&
           PutTicCString(s, info.m_sComment, err, t) && PutTicBool(s, 'f', info.m_bFile, err, t) &&
           PutTicBool(s, 'F', info.m_bFolder, err, t) && PutTicBool(s, 'L', info.m_bLink, err, t) &&
           PutTicBool(s, 'r', info.m_bRc, err, t) && PutTicUInt64No(s, 'i', info.m_nId, err, t) &&
           PutTicChar(s, ']', err, t);
}

bool GetInfo(ZotStream& s, CFileInfo& info, ZotTermErr& err, CStringW& t)
{
    info.Empty();
    info.m_nAttrs = 0xFFFFFFFFu;
    bool haveWindows = false;
    bool haveAttrs = false;
    uint32_t windows = 0;
    if (!GetTicObjPrefix(s, '[', err, t))
        return false;
    for (;;) {
        char tag = 0;
        if (!GetTicFieldTag(s, tag, err, t))
            return false;
        bool ok = true;
        switch (tag) {
        case ']':
            if (haveWindows && !haveAttrs) {
                info.m_bFolder = (windows & 0x10) != 0;
                info.m_bLink = (windows & 0x400) != 0;
                info.m_bFile = !info.m_bFolder && !info.m_bLink;
                info.m_nAttrs = windows;
                XwAttrWindowsToZot(info.m_nAttrs);
            }
            return true;
        case 'n': ok = GetTicCString(s, tag, info.m_sName, err, t); break;
        case 'a': ok = GetTicUInt32No(s, tag, windows, err, t); haveWindows = true; break;
        case 'A': ok = GetTicUInt32No(s, tag, info.m_nAttrs, err, t); haveAttrs = true; break;
        case 'b': ok = GetTicUInt32No(s, tag, info.m_nAb, err, t); break;
        case 'c': ok = GetTicUInt32No(s, tag, info.m_nCreTime, err, t); break;
        case 'm': ok = GetTicUInt32No(s, tag, info.m_nModTime, err, t); break;
        case 's': ok = GetTicInt64No(s, tag, info.m_nSize, err, t); break;
        case 'd': ok = GetTicCString(s, tag, info.m_sDisplayName, err, t); break;
        case 'e': ok = GetTicCString(s, tag, info.m_sComment, err, t); break;
        case 'f': ok = GetTicBool(s, tag, info.m_bFile, err, t); break;
        case 'F': ok = GetTicBool(s, tag, info.m_bFolder, err, t); break;
        case 'L': ok = GetTicBool(s, tag, info.m_bLink, err, t); break;
        case 'r': ok = GetTicBool(s, tag, info.m_bRc, err, t); break;
        case 'i': ok = GetTicUInt64No(s, tag, info.m_nId, err, t); break;
        default: ok = GetTicSkip(s, tag, err, t); break;
        }
        if (!ok)
            return false;
    }
}

} // namespace

// ---- the tree ---------------------------------------------------------------------------

FileFolderTreeNode::~FileFolderTreeNode()
{
    // Siblings are freed in a loop, so a long folder does not nest calls.
    FileFolderTreeNode* child = m_pFirstChild;
    while (child) {
        FileFolderTreeNode* next = child->m_pNextSibling;
        child->m_pNextSibling = nullptr;
        delete child;
        child = next;
    }
}

bool FileFolderTreeNode::Holds(const FileFolderTreeNode* node) const
{
    for (; node; node = node->m_pParent)
        if (node == this)
            return true;
    return false;
}

FileFolderTreeNode* FileFolderTreeNode::LookupByName(const CStringW& name) const
{
    for (FileFolderTreeNode* c = m_pFirstChild; c; c = c->m_pNextSibling)
        if (c->m_info.m_sName.CompareNoCase(name) == 0)
            return c;
    return nullptr;
}

FileFolderTreeNode* FileFolderTreeNode::Walk(const CStringW& path, const char16_t* who, ZotTermErr& err,
                                             CStringW& errText)
{
    FileFolderTreeNode* node = this;
    for (const CStringW& part : Components(path)) {
        if (part.IsEmpty()) {
            Fail(ZotErrGeneral, CStringW(who) + u": empty name", err, errText);
            return nullptr;
        }
        node = node->LookupByName(part);
        if (!node) {
            Fail(ZotErrNotFound, CStringW(who) + u": not found", err, errText);
            return nullptr;
        }
    }
    return node;
}

FileFolderTreeNode* FileFolderTreeNode::LookupByPath(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    return Walk(path, u"LookupByPath", err, errText);
}

FileFolderTreeNode* FileFolderTreeNode::AddByName(const CStringW& name, FileFolderTreeNode* node, ZotTermErr& err,
                                                  CStringW& errText)
{
    if (name.IsEmpty()) {
        Fail(ZotErrGeneral, u"AddItemByName: name is empty", err, errText);
        return nullptr;
    }
    if (name.Find(u'/') >= 0) {
        Fail(ZotErrGeneral, u"AddItemByName: name contains '/': " + name, err, errText);
        return nullptr;
    }
    FileFolderTreeNode** link = &m_pFirstChild;
    while (*link) {
        const int order = (*link)->m_info.m_sName.CompareNoCase(name);
        if (order == 0) {
            Fail(ZotErrGeneral, u"AddItemByName: child already present", err, errText);
            return nullptr;
        }
        if (order > 0)
            break;
        link = &(*link)->m_pNextSibling;
    }
    node->m_pNextSibling = *link;
    *link = node;
    node->m_pParent = this;
    return node;
}

FileFolderTreeNode* FileFolderTreeNode::AddByPath(const CStringW& path, FileFolderTreeNode* node, ZotTermErr& err,
                                                  CStringW& errText)
{
    const std::vector<CStringW> parts = Components(path);
    FileFolderTreeNode* at = this;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].IsEmpty()) {
            Fail(ZotErrGeneral, u"AddByPath: empty name on the path", err, errText);
            return nullptr;
        }
        FileFolderTreeNode* next = at->LookupByName(parts[i]);
        if (!next) {
            // Items are only ever added below a folder.
            if (i + 1 < parts.size() || (at->m_pParent && !at->m_info.m_bFolder)) {
                Fail(ZotErrNotFound, u"AddByPath: parent folder not found", err, errText);
                return nullptr;
            }
            return at->AddByName(parts[i], node, err, errText);
        }
        at = next;
    }
    return at;
}

FileFolderTreeNode* FileFolderTreeNode::RemoveByPath(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    if (Components(path).empty()) {
        Fail(ZotErrGeneral, u"RemoveByPath: the root cannot be removed", err, errText);
        return nullptr;
    }
    FileFolderTreeNode* node = Walk(path, u"RemoveByPath", err, errText);
    return node ? node->m_pParent->RemoveByName(node->m_info.m_sName) : nullptr;
}

FileFolderTreeNode* FileFolderTreeNode::RemoveByName(const CStringW& name)
{
    for (FileFolderTreeNode** link = &m_pFirstChild; *link; link = &(*link)->m_pNextSibling) {
        FileFolderTreeNode* c = *link;
        if (c->m_info.m_sName.CompareNoCase(name) == 0) {
            *link = c->m_pNextSibling;
            c->m_pNextSibling = nullptr;
            c->m_pParent = nullptr;
            return c;
        }
    }
    return nullptr;
}

bool FileFolderTreeNode::PutTic(ZotStream& s, ZotTermErr& err, CStringW& t) const
{
    if (!PutTicChar(s, '[', err, t) || !PutTicChar(s, 'i', err, t) || !PutInfo(s, m_info, err, t) ||
        !PutTicChar(s, 'b', err, t) ||
        !PutTicCStringA(s, CStringA(m_contents.data(), int(m_contents.size())), err, t) ||
        !PutTicChar(s, 'c', err, t) || !PutTicChar(s, '<', err, t))
        return false;
    for (const FileFolderTreeNode* c = m_pFirstChild; c; c = c->m_pNextSibling)
        if (!c->PutTic(s, err, t))
            return false;
    return PutTicChar(s, '>', err, t) && PutTicChar(s, ']', err, t);
}

bool FileFolderTreeNode::GetTic(ZotStream& s, int depth, ZotTermErr& err, CStringW& t)
{
    if (depth > kMaxDepth)
        return Fail(ZotErrGeneral, u"folders nested too deep", err, t);
    if (!GetTicObjPrefix(s, '[', err, t))
        return false;
    for (;;) {
        char tag = 0;
        if (!GetTicFieldTag(s, tag, err, t))
            return false;
        if (tag == ']')
            return true;
        if (tag == 'i') {
            if (!GetInfo(s, m_info, err, t))
                return false;
        } else if (tag == 'b') {
            CStringA bytes;
            if (!GetTicCStringA(s, tag, bytes, err, t))
                return false;
            m_contents.assign(bytes.GetString(), size_t(bytes.GetLength()));
        } else if (tag == 'c') {
            if (!GetTicObjPrefix(s, '<', err, t))
                return false;
            for (;;) {
                uint8_t next = 0;
                if (!s.Peek(next, err, t)) {
                    if (err == ZotErrEndOfStream)
                        return Fail(ZotErrGeneral, u"truncated list of children", err, t);
                    return false;
                }
                if (next == '\n') {
                    s.GetChar(next, err, t);
                    continue;
                }
                if (next == '>') {
                    s.GetChar(next, err, t);
                    break;
                }
                FileFolderTreeNode* child = new FileFolderTreeNode;
                if (!child->GetTic(s, depth + 1, err, t)) {
                    delete child;
                    return false;
                }
                // Names from the file become paths: each must be a single,
                // valid name, unique ignoring case in its folder.
                const CStringW name = child->m_info.m_sName;
                if (!XwIsValidItemName(name)) {
                    delete child;
                    return Fail(ZotErrGeneral, u"invalid item name: " + name, err, t);
                }
                if (!AddByName(name, child, err, t)) {
                    delete child;
                    return Fail(ZotErrGeneral, u"duplicate item name: " + name, err, t);
                }
            }
        } else if (!GetTicSkip(s, tag, err, t)) {
            return false;
        }
    }
}

// ---- the file system ------------------------------------------------------------------------

OneFile_FileSys::~OneFile_FileSys() { OneFile_FileSys::Init(); }

void OneFile_FileSys::Init()
{
    if (m_bModified) {
        ZotTermErr err;
        CStringW errText;
        Commit(err, errText);
    }
    delete m_pTree;
    m_pTree = nullptr;
    for (Slot& slot : m_slots)
        slot = Slot();
    m_bModified = false;
    XwFileSys::Init();
}

bool OneFile_FileSys::GetBool(int prop)
{
    switch (prop) {
    case 26: case 31: case 32: case 35: case 37: case 108: case 36: case 49: case 100: case 116: case 120:
        return true;
    default:
        return false;
    }
}

CStringW OneFile_FileSys::GetStr(int prop) const
{
    switch (prop) {
    case FSP_NAME: return CStringW(u"One File");
    case FSP_SCHEME: return CStringW(u"onefile://");
    case FSP_DESCRIPTION: return m_sStatus[1];
    default: return CStringW();
    }
}

int OneFile_FileSys::GetInt(int prop) const { return prop == FSP_BLOCK_SIZE ? 32768 : 0; }

void OneFile_FileSys::SetPropInt(int, int) { ZotAssertFailedLine(__FILE__, __LINE__, 0, u"SetPropInt", 0); }

void OneFile_FileSys::SetPropStr(int, const CStringW&) { ZotAssertFailedLine(__FILE__, __LINE__, 0, u"SetPropStr", 0); }

bool OneFile_FileSys::ListServers(const XwConnectInfo& conn, ZOT::CZotList<XwServerEntry>& list, ICopyProgress*,
                                  CStringW&)
{
    XwServerEntry entry;
    entry.m_sKey = conn.m_sPrivateKey;
    entry.m_sKey.Replace(u'/', u'|');
    entry.m_sKind = u"One File";
    entry.m_sDisplay = u"From " + conn.m_sPrivateKey;
    list.AddTail(entry);
    return true;
}

bool OneFile_FileSys::ConnectFS(const XwConnectInfo& conn, ICopyProgress* progress, ZotTermErr& err,
                                CStringW& errText)
{
    Init();
    m_pProgress = progress;
    m_conn = conn;
    const CStringW prefix(u"onefile://");
    if (conn.m_sUrl.Left(prefix.GetLength()).CompareNoCase(prefix) != 0)
        return Fail(ZotErrProtocol, u"Wrong OneFile URL: " + conn.m_sUrl, err, errText);
    const CStringW rest = conn.m_sUrl.Mid(prefix.GetLength());
    const int slash = rest.Find(u'/');
    m_sServer = prefix + (slash < 0 ? rest : rest.Left(slash));
    const CStringW folder = slash < 0 ? CStringW() : rest.Mid(slash + 1);
    m_sRootDir = folder.IsEmpty() ? CStringW() : u"/" + folder;
    m_sStatus[1] = u"One File from: " + conn.m_sPrivateKey;
    if (!LoadFromFile(conn.m_sPrivateKey, err, errText))
        return false;
    m_bConnected = true;
    return true;
}

bool OneFile_FileSys::Commit(ZotTermErr& err, CStringW& errText)
{
    return !m_bModified || SaveToFile(m_conn.m_sPrivateKey, err, errText);
}

bool OneFile_FileSys::SetRootDir(const CStringW& path, ZotTermErr&, CStringW&)
{
    m_sRootDir = path;
    return true;
}

bool OneFile_FileSys::LoadFromFile(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    delete m_pTree;
    m_pTree = nullptr;
    ZOT::CZotAutoPtr<ZotStream> stream;
    CStringW text;
    // The tree's file may be a link the user made; a pipe or a device in its
    // place, or a file no tree reaches, is refused before it is read.
    CZotHandle file;
    if (!XwOpenWholeFileForRead(path, false, kMaxTreeFileBytes, file, err, text) ||
        !XwOpenHandleRead(file, path, true, m_conn.m_sPasswordEncrypted, stream, err, text)) {
        if (err == ZotErrNotFound) {
            m_pTree = new FileFolderTreeNode;
            m_pTree->m_info.m_bFolder = true;
            m_bModified = false;
            return true;
        }
        return Fail(err.m_kind, u"Cannot open one file: " + path + u": " + text, err, errText);
    }
    uint8_t first = 0;
    if (!stream->GetChar(first, err, text))
        return Fail(ZotErrGeneral, u"Cannot read one file: " + path + u": " + text, err, errText);
    auto* root = new FileFolderTreeNode;
    root->m_info.m_bFolder = true;
    if (first == '=') {
        if (!root->GetTic(*stream, 0, err, text)) {
            delete root;
            return Fail(ZotErrGeneral, u"Cannot read one file: " + path + u": " + text, err, errText);
        }
    } else if (first != '-') {
        delete root;
        return Fail(ZotErrGeneral, u"bad start of OneFile", err, errText);
    }
    // The whole file must read cleanly to its end, so a damaged or cut file
    // (its checksum) is not taken for a smaller tree.
    uint8_t more = 0;
    if (stream->GetChar(more, err, text) || err != ZotErrEndOfStream) {
        delete root;
        return Fail(ZotErrGeneral,
                    u"Cannot read one file: " + path + u": " + (text.IsEmpty() ? CStringW(u"data after the tree") : text),
                    err, errText);
    }
    m_pTree = root;
    m_bModified = false;
    return true;
}

bool OneFile_FileSys::SaveToFile(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    ZOT::CZotAutoPtr<ZotStream> stream;
    CStringW text;
    if (!XwOpenFileWrite(path, true, m_conn.m_sPasswordEncrypted, stream, err, text))
        return Fail(err.m_kind, u"opening one file: " + text, err, errText);
    const bool written = m_pTree ? PutTicChar(*stream, '=', err, text) && m_pTree->PutTic(*stream, err, text)
                                 : PutTicChar(*stream, '-', err, text);
    if (!written)
        return Fail(err.m_kind, u"writing one file: " + text, err, errText);
    // The stream replaces the file only on a successful close.
    if (!stream->Close(err, text))
        return Fail(err.m_kind, u"closing one file: " + text, err, errText);
    m_bModified = false;
    return true;
}

// ---- items -------------------------------------------------------------------------------

FileFolderTreeNode* OneFile_FileSys::Lookup(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    if (!m_pTree) {
        Fail(ZotErrGeneral, u"One File not connected", err, errText);
        return nullptr;
    }
    return m_pTree->LookupByPath(GetServerPath(path), err, errText);
}

bool OneFile_FileSys::AddNew(const CStringW& path, FileFolderTreeNode* node, ZotTermErr& err, CStringW& errText)
{
    if (!m_pTree) {
        delete node;
        return Fail(ZotErrGeneral, u"One File not connected", err, errText);
    }
    const CStringW full = GetServerPath(path);
    node->m_info.m_sName = LastComponent(full);
    FileFolderTreeNode* added = m_pTree->AddByPath(full, node, err, errText);
    if (added != node)
        delete node;
    if (!added)
        return false;
    m_bModified = true;
    return true;
}

bool OneFile_FileSys::ListDir(const CStringW& path, ZOT::CZotList<CFileInfo>& list, ZotTermErr& err,
                              CStringW& errText)
{
    FileFolderTreeNode* node = Lookup(path, err, errText);
    if (!node)
        return false;
    for (const FileFolderTreeNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling)
        list.AddTail(c->m_info);
    return true;
}

bool OneFile_FileSys::GetInfo(const CStringW& path, CFileInfo& info, ZotTermErr& err, CStringW& errText)
{
    FileFolderTreeNode* node = Lookup(path, err, errText);
    if (!node)
        return false;
    info = node->m_info;
    return true;
}

bool OneFile_FileSys::GetFreeDiskSpace(const CStringW&, int64_t& available, int64_t& free, int64_t& total,
                                       ZotTermErr&, CStringW&)
{
    available = 1000000;
    free = 1000000;
    total = 10000000;
    return true;
}

void OneFile_FileSys::ForgetOpen(const FileFolderTreeNode* subtree)
{
    for (Slot& slot : m_slots)
        if (slot.node && subtree->Holds(slot.node))
            slot = Slot();
}

bool OneFile_FileSys::Move(const CStringW& from, const CStringW& to, bool folder, ZotTermErr& err,
                           CStringW& errText)
{
    if (!m_pTree)
        return Fail(ZotErrGeneral, u"One File not connected", err, errText);
    const CStringW source = GetServerPath(from);
    const CStringW target = GetServerPath(to);
    FileFolderTreeNode* node = m_pTree->LookupByPath(source, err, errText);
    if (!node)
        return false;
    if (node == m_pTree)
        return Fail(ZotErrGeneral, u"the root cannot be moved", err, errText);
    // What stands at the target is replaced, unless that would drop the
    // items of a folder.
    ZotTermErr lookErr;
    CStringW lookText;
    FileFolderTreeNode* existing = m_pTree->LookupByPath(target, lookErr, lookText);
    if (existing && existing != node && node->Holds(existing))
        return Fail(ZotErrGeneral, u"a folder cannot move into itself", err, errText);
    if (existing && existing != node && existing->m_pFirstChild)
        return Fail(ZotErrGeneral, u"target folder is not empty: " + to, err, errText);

    FileFolderTreeNode* parent = node->m_pParent;
    node = parent->RemoveByName(node->m_info.m_sName);
    const CStringW oldName = node->m_info.m_sName;
    FileFolderTreeNode* replaced = nullptr;
    if (existing && existing != node) {
        replaced = existing->m_pParent->RemoveByName(existing->m_info.m_sName);
    }
    node->m_info.m_sName = LastComponent(target);
    if (m_pTree->AddByPath(target, node, err, errText) != node) {
        // Put everything back as it was.
        if (replaced) {
            ZotTermErr e;
            CStringW t;
            m_pTree->AddByPath(target, replaced, e, t);
        }
        node->m_info.m_sName = oldName;
        ZotTermErr e;
        CStringW t;
        parent->AddByName(oldName, node, e, t);
        return false;
    }
    if (replaced) {
        ForgetOpen(replaced);
        delete replaced;
    }
    if (folder)
        node->m_contents.clear();
    m_bModified = true;
    return true;
}

bool OneFile_FileSys::MoveFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    return Move(from, to, false, err, errText);
}

bool OneFile_FileSys::MoveFolder(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    return Move(from, to, true, err, errText);
}

bool OneFile_FileSys::Remove(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    if (!m_pTree)
        return Fail(ZotErrGeneral, u"One File not connected", err, errText);
    FileFolderTreeNode* node = m_pTree->RemoveByPath(GetServerPath(path), err, errText);
    if (!node)
        return false;
    ForgetOpen(node);
    node->FreeNodes();
    m_bModified = true;
    return true;
}

bool OneFile_FileSys::DeleteFile(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    return Remove(path, err, errText);
}

bool OneFile_FileSys::DeleteFolder(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    return Remove(path, err, errText);
}

bool OneFile_FileSys::DeleteLink(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    return Remove(path, err, errText);
}

bool OneFile_FileSys::MakeFolder(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    auto* node = new FileFolderTreeNode;
    node->m_info.m_bFolder = true;
    node->m_info.m_nSize = 0;
    return AddNew(path, node, err, errText);
}

bool OneFile_FileSys::GetLinkInfo(const CStringW& path, CStringW&, bool&, ZotTermErr& err, CStringW& errText)
{
    return Lookup(path, err, errText) != nullptr;
}

bool OneFile_FileSys::GetLinkTargetInfo(const CStringW& path, CFileInfo&, ZotTermErr& err, CStringW& errText)
{
    return Lookup(path, err, errText) != nullptr;
}

bool OneFile_FileSys::CreateLink(const CStringW& path, const CStringW&, ZotTermErr& err, CStringW& errText)
{
    auto* node = new FileFolderTreeNode;
    node->m_info.m_bLink = true;
    node->m_info.m_nSize = 0;
    return AddNew(path, node, err, errText);
}

bool OneFile_FileSys::CopyFileFs(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    FileFolderTreeNode* source = Lookup(from, err, errText);
    if (!source)
        return false;
    auto* copy = new FileFolderTreeNode(*source);
    const CStringW target = GetServerPath(to);
    copy->m_info.m_sName = LastComponent(target);
    FileFolderTreeNode* added = m_pTree->AddByPath(target, copy, err, errText);
    if (!added) {
        delete copy;
        return false;
    }
    if (added != copy) {
        if (added->m_pFirstChild) {
            delete copy;
            return Fail(ZotErrGeneral, u"target folder is not empty: " + to, err, errText);
        }
        const CStringW name = added->m_info.m_sName;
        added->m_info = copy->m_info;
        added->m_info.m_sName = name;
        added->m_contents = copy->m_contents;
        delete copy;
    }
    m_bModified = true;
    return true;
}

bool OneFile_FileSys::GetAttributes(const CStringW& path, uint32_t& attrs, ZotTermErr& err, CStringW& errText)
{
    if (!Lookup(path, err, errText))
        return false;
    attrs = 0;
    return true;
}

bool OneFile_FileSys::SetAttributes(const CStringW& path, uint32_t, ZotTermErr& err, CStringW& errText)
{
    if (!Lookup(path, err, errText))
        return false;
    m_bModified = true;
    return true;
}

bool OneFile_FileSys::GetFileModTime(const CStringW& path, uint32_t& modTime, uint32_t& creTime, ZotTermErr& err,
                                     CStringW& errText)
{
    FileFolderTreeNode* node = Lookup(path, err, errText);
    if (!node)
        return false;
    modTime = node->m_info.m_nModTime;
    creTime = node->m_info.m_nCreTime;
    return true;
}

bool OneFile_FileSys::GetFolderModTime(const CStringW& path, uint32_t& modTime, uint32_t& creTime,
                                       ZotTermErr& err, CStringW& errText)
{
    return GetFileModTime(path, modTime, creTime, err, errText);
}

bool OneFile_FileSys::SetFileModTime(const CStringW& path, uint32_t modTime, uint32_t creTime, ZotTermErr& err,
                                     CStringW& errText)
{
    FileFolderTreeNode* node = Lookup(path, err, errText);
    if (!node)
        return false;
    node->m_info.m_nModTime = modTime;
    node->m_info.m_nCreTime = creTime;
    m_bModified = true;
    return true;
}

bool OneFile_FileSys::SetFolderModTime(const CStringW& path, uint32_t modTime, uint32_t creTime, ZotTermErr& err,
                                       CStringW& errText)
{
    return SetFileModTime(path, modTime, creTime, err, errText);
}

// ---- transfers and descriptors ---------------------------------------------------------------

bool OneFile_FileSys::OpenUpload(const CStringW& path, int64_t size, ZotTermErr& err, CStringW& errText)
{
    m_bModified = true;
    m_nExpectedSize = size;
    m_nTransferred = 0;
    return OpenFile(0, path, 65, err, errText);
}

bool OneFile_FileSys::UploadBuf(const unsigned char* bytes, unsigned count, ZotTermErr& err, CStringW& errText)
{
    if (!WriteBuf(0, bytes, count, err, errText))
        return false;
    m_nTransferred += count;
    return true;
}

bool OneFile_FileSys::CloseUpload(bool, ZotTermErr& err, CStringW& errText)
{
    m_bModified = true;
    return CloseFile(0, err, errText);
}

bool OneFile_FileSys::OpenDownload(const CStringW& path, int64_t expectedSize, ZotTermErr& err, CStringW& errText)
{
    m_nExpectedSize = expectedSize;
    m_nTransferred = 0;
    if (!OpenFile(0, path, 8, err, errText))
        return false;
    // The body's own length, as a server's reply announces it.
    m_curInfo = m_slots[0].node->m_info;
    return true;
}

bool OneFile_FileSys::DownloadBuf(unsigned char* bytes, unsigned capacity, unsigned& count, ZotTermErr& err,
                                  CStringW& errText)
{
    if (!ReadBuf(0, bytes, capacity, count, err, errText))
        return false;
    m_nTransferred += count;
    return true;
}

bool OneFile_FileSys::CloseDownload(bool, ZotTermErr& err, CStringW& errText) { return CloseFile(0, err, errText); }

OneFile_FileSys::Slot* OneFile_FileSys::SlotOf(int fd, const char16_t* operation, bool mustBeOpen, ZotTermErr& err,
                                               CStringW& errText)
{
    if (fd < 0 || fd >= kSlots) {
        Fail(ZotErrGeneral, CStringW(operation) + u"bad descriptor index", err, errText);
        return nullptr;
    }
    if (mustBeOpen && !m_slots[fd].node) {
        Fail(ZotErrGeneral, CStringW(operation) + u"no open file", err, errText);
        return nullptr;
    }
    return &m_slots[fd];
}

bool OneFile_FileSys::OpenFile(int fd, const CStringW& path, int mode, ZotTermErr& err, CStringW& errText)
{
    Slot* slot = SlotOf(fd, u"OpenFile ", false, err, errText);
    if (!slot)
        return false;
    *slot = Slot();
    ZotTermErr lookErr;
    CStringW lookText;
    FileFolderTreeNode* node = Lookup(path, lookErr, lookText);
    bool created = false;
    if (!node) {
        if (!(mode & (0x04 | 0x10 | 0x40)) || lookErr != ZotErrNotFound) {
            err = lookErr;
            errText = lookText;
            return false;
        }
        auto* fresh = new FileFolderTreeNode;
        fresh->m_info.m_bFile = true;
        fresh->m_info.m_nCreTime = Now();
        if (!AddNew(path, fresh, err, errText))
            return false;
        node = fresh;
        created = true;
    }
    if (!node->m_info.m_bFile)
        return Fail(ZotErrGeneral, u"OpenFile: not a file: " + path, err, errText);
    if (created || (mode & (0x04 | 0x40))) {
        m_bModified = true;
        node->m_info.m_nModTime = Now();
        node->m_info.m_nSize = 0;
        node->m_contents.clear();
    }
    slot->node = node;
    slot->pos = 0;
    return true;
}

bool OneFile_FileSys::CloseFile(int fd, ZotTermErr& err, CStringW& errText)
{
    Slot* slot = SlotOf(fd, u"CloseFile ", false, err, errText);
    if (!slot)
        return false;
    *slot = Slot();
    return true;
}

bool OneFile_FileSys::GetFilePosn(int fd, uint64_t& position, ZotTermErr& err, CStringW& errText)
{
    Slot* slot = SlotOf(fd, u"GetFilePosn ", true, err, errText);
    if (!slot)
        return false;
    position = slot->pos;
    return true;
}

bool OneFile_FileSys::SetFilePosn(int fd, uint64_t position, ZotTermErr& err, CStringW& errText)
{
    Slot* slot = SlotOf(fd, u"SetFilePosn ", true, err, errText);
    if (!slot)
        return false;
    slot->pos = position;
    return true;
}

bool OneFile_FileSys::SetFileLength(int fd, uint64_t length, ZotTermErr& err, CStringW& errText)
{
    Slot* slot = SlotOf(fd, u"SetFileLength ", true, err, errText);
    if (!slot)
        return false;
    if (length >= kMaxFileSize)
        return Fail(ZotErrGeneral, u"File too long for One File FS", err, errText);
    slot->node->m_contents.resize(size_t(length), '\0');
    slot->node->m_info.m_nSize = int64_t(length);
    m_bModified = true;
    return true;
}

bool OneFile_FileSys::ReadBuf(int fd, unsigned char* bytes, unsigned count, unsigned& read, ZotTermErr& err,
                              CStringW& errText)
{
    read = 0;
    Slot* slot = SlotOf(fd, u"ReadBuf ", true, err, errText);
    if (!slot)
        return false;
    const std::string& contents = slot->node->m_contents;
    if (slot->pos < contents.size()) {
        read = unsigned(std::min<uint64_t>(count, contents.size() - slot->pos));
        std::copy_n(contents.data() + slot->pos, read, bytes);
        slot->pos += read;
    }
    return true;
}

bool OneFile_FileSys::ReadBufCrc(int fd, CStringA& digest, unsigned count, unsigned& read, ZotTermErr& err,
                                 CStringW& errText)
{
    if (!SlotOf(fd, u"", true, err, errText))
        return false;
    std::vector<unsigned char> buffer(count ? count : 1);
    if (!ReadBuf(fd, buffer.data(), count, read, err, errText))
        return false;
    digest = XwMd5HashAsHexStr2(buffer.data(), read);
    return true;
}

bool OneFile_FileSys::WriteBuf(int fd, const unsigned char* bytes, unsigned count, ZotTermErr& err,
                               CStringW& errText)
{
    Slot* slot = SlotOf(fd, u"WriteBuf ", true, err, errText);
    if (!slot)
        return false;
    if (slot->pos + count >= kMaxFileSize)
        return Fail(ZotErrGeneral, u"File too long for One File FS", err, errText);
    m_bModified = true;
    std::string& contents = slot->node->m_contents;
    contents.resize(size_t(slot->pos), '\0');
    contents.append(reinterpret_cast<const char*>(bytes), count);
    slot->pos += count;
    slot->node->m_info.m_nSize = int64_t(contents.size());
    slot->node->m_info.m_nModTime = Now();
    return true;
}

bool OneFile_FileSys::SetFileLengthByName(const CStringW& path, uint64_t length, ZotTermErr& err,
                                          CStringW& errText)
{
    FileFolderTreeNode* node = Lookup(path, err, errText);
    if (!node)
        return false;
    if (length >= kMaxFileSize)
        return Fail(ZotErrGeneral, u"File too long for One File FS", err, errText);
    node->m_contents.resize(size_t(length), '\0');
    node->m_info.m_nSize = int64_t(length);
    m_bModified = true;
    return true;
}
