/*
 * An in-memory tree of folders, files and links, kept in volumes registered by name, answers the
 * file system calls here, so that connections to the same name see the same data. A test fills a
 * volume through the Put methods and scripts failures on it, and then works through a connected
 * MemFileSys. Each file operation first passes Enter, which counts the call and may refuse it, and
 * only then locks the volume and finds its nodes. Transfers are buffered in the connection: an
 * upload reaches the volume only at a committing CloseUpload, while a download reads from a copy
 * taken at OpenDownload.
 */
#include "MemFileSys.h"

namespace kvtest {

namespace {

// Guards only the map from names to volumes. The nodes inside a volume are covered by that
// volume's own m_lock, which the file operations take.
std::mutex g_volumesLock;
// The caller must hold g_volumesLock, since the reference returned leads straight into the shared
// map.
std::map<std::u16string, std::shared_ptr<MemVolume>>& Volumes()
{
    static std::map<std::u16string, std::shared_ptr<MemVolume>> volumes;
    return volumes;
}

std::u16string U(const CStringW& s) { return std::u16string(s.GetString(), size_t(s.GetLength())); }
CStringW W(const std::u16string& s) { return CStringW(s.data(), int(s.size())); }

// Empty parts are dropped, so leading, doubled and trailing slashes make no difference: "/a//b/"
// gives "a" and "b". Both "" and "/" give no parts, which the callers take to mean the root.
std::vector<std::u16string> Split(const std::u16string& path)
{
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find(u'/', start);
        // With no slash left, the end of the text closes the last part; start then becomes size +
        // 1, which ends the loop.
        if (slash == std::u16string::npos)
            slash = path.size();
        if (slash > start)
            parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Sets both error outputs and returns false, so that a caller can report a failure in a single
// return statement.
bool Fail(ZotTermErr& err, CStringW& errText, ZotErrType kind, const CStringW& text)
{
    err = kind;
    errText = text;
    return false;
}

} // namespace

// ---- volumes ----------------------------------------------------------------------

std::shared_ptr<MemVolume> MemVolume::Get(const std::u16string& name)
{
    // The lock covers lookup and creation together, so two threads asking for a new name get the
    // same volume.
    std::lock_guard<std::mutex> lock(g_volumesLock);
    auto& v = Volumes()[name];
    if (!v)
        v = std::make_shared<MemVolume>();
    return v;
}

// Empties the registry only. A file system still connected holds its own shared pointer and keeps
// working on the old volume, while the next Get of that name makes a fresh, empty one.
void MemVolume::ResetAll()
{
    std::lock_guard<std::mutex> lock(g_volumesLock);
    Volumes().clear();
}

// Walks from the root without following links: a link or file in the middle of a path gives null,
// but as the last part it is returned itself. An empty path gives the root. No lock is taken here;
// the file operations call this with m_lock already held.
MemVolume::Node* MemVolume::Find(const std::u16string& path)
{
    Node* node = &m_root;
    for (const auto& part : Split(path)) {
        if (node->kind != Node::Folder)
            return nullptr;
        auto it = node->children.find(part);
        if (it == node->children.end())
            return nullptr;
        node = it->second.get();
    }
    return node;
}

namespace {

// Unlike Find, this creates each missing node on the way, so a test can put "/a/b/c" without
// making "/a" and "/a/b" first. New nodes keep their default kind; the caller sets the kind of the
// last one.
MemVolume::Node* MakePath(MemVolume::Node* root, const std::u16string& path)
{
    MemVolume::Node* node = root;
    for (const auto& part : Split(path)) {
        auto& child = node->children[part];
        if (!child)
            child = std::make_unique<MemVolume::Node>();
        node = child.get();
    }
    return node;
}

} // namespace

// On a folder that already exists only the time changes; its children stay.
void MemVolume::PutFolder(const std::u16string& path, uint32_t modTime)
{
    Node* n = MakePath(&m_root, path);
    n->kind = Node::Folder;
    n->modTime = modTime;
}

// Replaces the content and time of an existing file but leaves its other fields, such as
// attributes, as they were.
void MemVolume::PutFile(const std::u16string& path, const std::string& body, uint32_t modTime)
{
    Node* n = MakePath(&m_root, path);
    n->kind = Node::File;
    n->data.assign(body.begin(), body.end());
    n->modTime = modTime;
}

// The target is stored as text and not looked up, so a link may be dangling or part of a cycle.
void MemVolume::PutLink(const std::u16string& path, const std::u16string& target)
{
    Node* n = MakePath(&m_root, path);
    n->kind = Node::Link;
    n->linkTarget = target;
}

// The name becomes a child's key whole, without going through Split. A name such as "x/y" thus
// makes one entry that ListDir meets but no path lookup can reach, because Split would cut it into
// two parts.
void MemVolume::PutRawEntry(const std::u16string& folder, const std::u16string& name)
{
    Node* f = MakePath(&m_root, folder);
    auto& child = f->children[name];
    child = std::make_unique<Node>();
    child->kind = Node::File;
}

// An empty string stands for a missing item, an item that is no file, and an empty file alike.
std::string MemVolume::Body(const std::u16string& path)
{
    Node* n = Find(path);
    return n && n->kind == Node::File ? std::string(n->data.begin(), n->data.end()) : std::string();
}

// The n-th call of op counts from the moment the script is added, starting at 1, so n = 1 fails
// the next one. Each script fires once; later calls go through again.
void MemVolume::FailOnCall(const std::u16string& op, int n, ZotErrType kind)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_scripts.push_back({op, n, kind, false});
}

// An empty op marks a script that counts transfer starts, whichever kind they are. With n = 2, an
// OpenUpload followed by an OpenDownload makes the OpenDownload fail.
void MemVolume::FailOnStart(int n, ZotErrType kind)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_scripts.push_back({u"", n, kind, false});
}

// The last value, true, makes Enter remember the loss, so every later operation on that connection
// fails too while the flag is set, not just the n-th.
void MemVolume::LoseConnectionOnCall(const std::u16string& op, int n)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_scripts.push_back({op, n, ZotErrConnectionLost, true});
}

void MemVolume::ClearFailures()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_scripts.clear();
}

// Advances the counters of the scripts that apply to this call and reports the first one whose
// turn has come. It takes m_lock itself, so it must run before an operation locks the volume:
// std::mutex cannot be locked twice by one thread.
bool MemVolume::Hit(const std::u16string& op, bool isStart, bool& lose, ZotErrType& kind)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (Script& s : m_scripts) {
        const bool applies = s.op.empty() ? isStart : s.op == op;
        // seen grows only for a script that applies, and the search ends at the first hit, so
        // scripts further down do not count that call. With scripts for calls 2 and 3 of one
        // operation, added in that order, call 2 fails through the first, and the second, having
        // counted only call 1 so far, fires at call 4.
        if (applies && ++s.seen == s.n) {
            lose = s.lose;
            kind = s.kind;
            return true;
        }
    }
    return false;
}

// ---- the file system ----------------------------------------------------------------

bool MemFileSys::GetBool(int prop)
{
    switch (prop) {
    case FSP_CASE_SENSITIVE:
    case FSP_HAS_LINKS:
    case FSP_CAN_MOVE:
    case FSP_SETS_FILE_TIME:
    case FSP_SETS_FOLDER_TIME:
    case FSP_HAS_ATTRIBUTES:
    case FSP_HAS_EXT_ATTRS:
        return true;
    default:
        return false;
    }
}

CStringW MemFileSys::GetStr(int prop) const
{
    switch (prop) {
    case FSP_NAME:
        return u"Memory";
    case FSP_SCHEME:
        return u"mem://";
    // The text is filled in by ConnectFS once the root folder has been accepted.
    case FSP_DESCRIPTION:
        return m_sStatus[1];
    default:
        return CStringW();
    }
}

// Counts attempts, including those that Enter refused. An operation never called gives 0 and adds
// no entry to the map.
int MemFileSys::Calls(const std::u16string& op) const
{
    auto it = m_calls.find(op);
    return it == m_calls.end() ? 0 : it->second;
}

// The gate that every file operation passes first. Success also means that m_volume is not null,
// which the callers rely on when they dereference it. Calls refused for a missing or lost
// connection are counted in m_calls but do not advance the volume's scripts, as Hit is not
// reached.
bool MemFileSys::Enter(const char16_t* op, bool isStart, ZotTermErr& err, CStringW& errText)
{
    ++m_calls[op];
    if (!m_bConnected || !m_volume)
        return Fail(err, errText, ZotErrGeneral, CStringW(op) + u": not connected");
    if (m_bConnectionLost)
        return Fail(err, errText, ZotErrConnectionLost, CStringW(op) + u": connection lost");
    bool lose = false;
    ZotErrType kind = ZotErrNone;
    if (m_volume->Hit(op, isStart, lose, kind)) {
        // The flag outlives this call, so the operations after it fail at the check above.
        if (lose)
            m_bConnectionLost = true;
        return Fail(err, errText, kind, CStringW(op) + u": scripted failure");
    }
    return true;
}

// Finds the node for a path and, if asked, its parent and last name, which are also set when the
// node itself is missing, as creating an item needs. For "/a/b/c" the parent is the node at "/a/b"
// and the leaf is "c". The caller must hold the volume's m_lock and check the parent's kind, since
// a file or link can come back as parent.
MemFileSys::Node* MemFileSys::Resolve(const CStringW& path, Node** parent, std::u16string* leaf)
{
    const std::u16string full = U(GetServerPath(path));
    if (parent) {
        const auto parts = Split(full);
        // The root has no parent and no name: parent becomes null and leaf is left untouched.
        if (parts.empty()) {
            *parent = nullptr;
            return &m_volume->m_root;
        }
        std::u16string up;
        // i + 1 < size() leaves out the last part without subtracting from an unsigned size. For a
        // single part up stays empty, which Find takes as the root.
        for (size_t i = 0; i + 1 < parts.size(); ++i)
            up += u"/" + parts[i];
        *parent = m_volume->Find(up);
        if (leaf)
            *leaf = parts.back();
    }
    return m_volume->Find(full);
}

bool MemFileSys::ConnectFS(const XwConnectInfo& conn, ICopyProgress* progress, ZotTermErr& err, CStringW& errText)
{
    // Drops any earlier connection first, with its buffers and open transfer.
    Disconnect();
    CStringW server, path;
    if (!BreakURL(conn.m_sUrl, server, path, errText)) {
        err = ZotErrGeneral;
        return false;
    }
    m_conn = conn;
    m_pProgress = progress;
    m_sServer = server;
    m_volume = MemVolume::Get(U(server.Mid(6)));
    if (!SetRootDir(path, err, errText))
        return false;
    m_sStatus[1] = CStringW(u"memory volume ") + server.Mid(6);
    // Set last, after the root folder has been accepted, because Enter refuses every operation
    // until it is true.
    m_bConnected = true;
    return true;
}

// Gives up this connection's share of the volume; the registry keeps the data for the next
// connect. Bytes of an upload not yet committed are dropped.
void MemFileSys::Disconnect()
{
    m_volume.reset();
    m_bUploading = m_bDownloading = false;
    m_upload.clear();
    m_download.clear();
    XwFileSys::Disconnect();
}

namespace {

// Describes the node itself under the name given. Only files have their size filled in.
void FillInfo(const std::u16string& name, const MemVolume::Node& n, CFileInfo& info)
{
    info.Empty();
    info.m_sName = W(name);
    switch (n.kind) {
    case MemVolume::Node::Folder:
        info.SetFolder();
        break;
    case MemVolume::Node::File:
        info.SetFile();
        info.m_nSize = int64_t(n.data.size());
        break;
    case MemVolume::Node::Link:
        // What a link leads to is learnt from GetLinkTargetInfo.
        info.SetLink(false, false);
        break;
    }
    info.m_nModTime = n.modTime;
    info.m_nCreTime = n.creTime;
    info.m_nAttrs = n.attrs;
}

} // namespace

// Only a real folder can be listed; a link to one is refused as not found. The list is cleared
// after these checks, so a failed call leaves the caller's entries alone.
bool MemFileSys::ListDir(const CStringW& path, ZOT::CZotList<CFileInfo>& list, ZotTermErr& err, CStringW& errText)
{
    if (!Enter(u"ListDir", false, err, errText))
        return false;
    std::lock_guard<std::mutex> lock(m_volume->m_lock);
    Node* n = Resolve(path, nullptr, nullptr);
    if (!n || n->kind != Node::Folder)
        return Fail(err, errText, ZotErrNotFound, CStringW(u"ListDir: no such folder: ") + path);
    list.RemoveAll();
    for (const auto& [name, child] : n->children) {
        CFileInfo info;
        FillInfo(name, *child, info);
        list.AddTail(info);
    }
    DropInvalidNames(path, list);
    return true;
}

// A link is reported as a link, not as what it leads to. For the root, leaf stays empty and so
// does the name.
bool MemFileSys::GetInfo(const CStringW& path, CFileInfo& info, ZotTermErr& err, CStringW& errText)
{
    if (!Enter(u"GetInfo", false, err, errText))
        return false;
    std::lock_guard<std::mutex> lock(m_volume->m_lock);
    std::u16string leaf;
    Node* parent = nullptr;
    Node* n = Resolve(path, &parent, &leaf);
    if (!n)
        return Fail(err, errText, ZotErrNotFound, CStringW(u"GetInfo: no such item: ") + path);
    FillInfo(leaf, *n, info);
    return true;
}

bool MemFileSys::GetLinkInfo(const CStringW& path, CStringW& target, bool& isFolder, ZotTermErr& err,
                             CStringW& errText)
{
    isFolder = false;
    if (!Enter(u"GetLinkInfo", false, err, errText))
        return false;
    std::lock_guard<std::mutex> lock(m_volume->m_lock);
    Node* n = Resolve(path, nullptr, nullptr);
    if (!n || n->kind != Node::Link)
        return Fail(err, errText, ZotErrNotFound, CStringW(u"GetLinkInfo: no such link: ") + path);
    target = W(n->linkTarget);
    // The target is looked up from the volume's root, not from the link's folder, and for one hop
    // only. A dangling link or a link to another link therefore succeeds with isFolder false.
    Node* t = m_volume->Find(n->linkTarget);
    isFolder = t && t->kind == Node::Folder;
    return true;
}

// A path that is no link takes no hops and gives its own info. A chain of 16 links still reaches
// its target, while a longer one or a cycle ends on a link and is reported as not found. The name
// in info is left empty.
bool MemFileSys::GetLinkTargetInfo(const CStringW& path, CFileInfo& info, ZotTermErr& err, CStringW& errText)
{
    if (!Enter(u"GetLinkTargetInfo", false, err, errText))
        return false;
    std::lock_guard<std::mutex> lock(m_volume->m_lock);
    Node* n = Resolve(path, nullptr, nullptr);
    // Links may lead to links; a bounded walk keeps a cycle from hanging.
    for (int hops = 0; n && n->kind == Node::Link && hops < 16; ++hops)
        n = m_volume->Find(n->linkTarget);
    if (!n || n->kind == Node::Link)
        return Fail(err, errText, ZotErrNotFound, CStringW(u"link target not found: ") + path);
    FillInfo(std::u16string(), *n, info);
    return true;
}

bool MemFileSys::CreateLink(const CStringW& path, const CStringW& target, ZotTermErr& err, CStringW& errText)
{
    if (!Enter(u"CreateLink", false, err, errText))
        return false;
    std::lock_guard<std::mutex> lock(m_volume->m_lock);
    std::u16string leaf;
    Node* parent = nullptr;
    // Anything already at the path stops the call, the root included, so from here on a null
    // parent can only mean that the folder is missing.
    if (Resolve(path, &parent, &leaf))
        return Fail(err, errText, ZotErrGeneral, CStringW(u"CreateLink: exists: ") + path);
    if (!parent || parent->kind != Node::Folder)
        return Fail(err, errText, ZotErrNotFound, CStringW(u"CreateLink: no parent folder: ") + path);
    auto& child = parent->children[leaf];
    child = std::make_unique<Node>();
    child->kind = Node::Link;
    child->linkTarget = U(target);
    return true;
}

namespace {

// Shared by the three delete methods. full is the server path used for the lookup, and path serves
// only the messages. A link is removed itself and its target stays. Existence is checked before
// kind, and kind before emptiness, so each case gets its own error.
bool RemoveKind(MemVolume& volume, const CStringW& path, MemVolume::Node::Kind kind, const char16_t* op,
                const std::u16string& full, ZotTermErr& err, CStringW& errText)
{
    std::lock_guard<std::mutex> lock(volume.m_lock);
    const auto parts = Split(full);
    if (parts.empty())
        return Fail(err, errText, ZotErrGeneral, CStringW(op) + u": cannot remove the root");
    std::u16string up;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        up += u"/" + parts[i];
    MemVolume::Node* parent = volume.Find(up);
    if (!parent || parent->kind != MemVolume::Node::Folder || !parent->children.count(parts.back()))
        return Fail(err, errText, ZotErrNotFound, CStringW(op) + u": no such item: " + path);
    auto it = parent->children.find(parts.back());
    if (it->second->kind != kind)
        return Fail(err, errText, ZotErrGeneral, CStringW(op) + u": wrong kind of item: " + path);
    if (kind == MemVolume::Node::Folder && !it->second->children.empty())
        return Fail(err, errText, ZotErrGeneral, CStringW(op) + u": folder not empty: " + path);
    parent->children.erase(it);
    return true;
}

} // namespace

bool MemFileSys::DeleteLink(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    // The && matters: m_volume is dereferenced only once Enter has found it set.
    return Enter(u"DeleteLink", false, err, errText) &&
           RemoveKind(*m_volume, path, Node::Link, u"DeleteLink", U(GetServerPath(path)), err, errText);
}

bool MemFileSys::DeleteFile(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    return Enter(u"DeleteFile", false, err, errText) &&
           RemoveKind(*m_volume, path, Node::File, u"DeleteFile", U(GetServerPath(path)), err, errText);
}

bool MemFileSys::DeleteFolder(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    return Enter(u"DeleteFolder", false, err, errText) &&
           RemoveKind(*m_volume, path, Node::Folder, u"DeleteFolder", U(GetServerPath(path)), err, errText);
}

bool MemFileSys::MakeFolder(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    if (!Enter(u"MakeFolder", false, err, errText))
        return false;
    std::lock_guard<std::mutex> lock(m_volume->m_lock);
    std::u16string leaf;
    Node* parent = nullptr;
    // Making a folder that is already there succeeds. A file or a link in its place is an error,
    // even when the link leads to a folder.
    if (Node* n = Resolve(path, &parent, &leaf))
        return n->kind == Node::Folder ? true : Fail(err, errText, ZotErrGeneral, CStringW(u"MakeFolder: a file is in the way: ") + path);
    if (!parent || parent->kind != Node::Folder)
        return Fail(err, errText, ZotErrNotFound, CStringW(u"MakeFolder: no parent folder: ") + path);
    // No kind is set, so this relies on a new node being a folder by default.
    parent->children[leaf] = std::make_unique<Node>();
    return true;
}

namespace {

// Moves or renames within one volume. All checks come before the first change, so a refused move
// leaves the tree as it was. An existing target is never replaced.
bool MoveNode(MemVolume& volume, const std::u16string& from, const std::u16string& to, bool folder, ZotTermErr& err,
              CStringW& errText)
{
    std::lock_guard<std::mutex> lock(volume.m_lock);
    const auto src = Split(from), dst = Split(to);
    if (src.empty() || dst.empty())
        return Fail(err, errText, ZotErrGeneral, u"Move: cannot move the root");
    std::u16string srcUp, dstUp;
    for (size_t i = 0; i + 1 < src.size(); ++i)
        srcUp += u"/" + src[i];
    for (size_t i = 0; i + 1 < dst.size(); ++i)
        dstUp += u"/" + dst[i];
    MemVolume::Node* sp = volume.Find(srcUp);
    MemVolume::Node* dp = volume.Find(dstUp);
    if (!sp || !sp->children.count(src.back()))
        return Fail(err, errText, ZotErrNotFound, CStringW(u"Move: no such item: ") + W(from));
    if (!dp || dp->kind != MemVolume::Node::Folder)
        return Fail(err, errText, ZotErrNotFound, CStringW(u"Move: no target folder: ") + W(to));
    // Everything but a folder counts as a file here, so MoveFile also moves links, without
    // touching their targets.
    if ((sp->children[src.back()]->kind == MemVolume::Node::Folder) != folder)
        return Fail(err, errText, ZotErrGeneral, CStringW(u"Move: wrong kind of item: ") + W(from));
    if (dp->children.count(dst.back()))
        return Fail(err, errText, ZotErrGeneral, CStringW(u"Move: target exists: ") + W(to));
    // Ownership is taken out before the old entry is erased; erasing first would destroy the node.
    // The node moves as a whole, with its children, times and attributes.
    auto node = std::move(sp->children[src.back()]);
    sp->children.erase(src.back());
    dp->children[dst.back()] = std::move(node);
    return true;
}

} // namespace

bool MemFileSys::MoveFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    return Enter(u"MoveFile", false, err, errText) &&
           MoveNode(*m_volume, U(GetServerPath(from)), U(GetServerPath(to)), false, err, errText);
}

bool MemFileSys::MoveFolder(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    return Enter(u"MoveFolder", false, err, errText) &&
           MoveNode(*m_volume, U(GetServerPath(from)), U(GetServerPath(to)), true, err, errText);
}

bool MemFileSys::CopyFileFs(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    if (!Enter(u"CopyFileFs", false, err, errText))
        return false;
    std::lock_guard<std::mutex> lock(m_volume->m_lock);
    Node* src = Resolve(from, nullptr, nullptr);
    if (!src || src->kind != Node::File)
        return Fail(err, errText, ZotErrNotFound, CStringW(u"CopyFileFs: no such file: ") + from);
    std::u16string leaf;
    Node* parent = nullptr;
    // The result is not needed, only parent and leaf: the target may be missing or may exist
    // already. If it is the root, parent is null and the copy is refused below.
    Resolve(to, &parent, &leaf);
    if (!parent || parent->kind != Node::Folder)
        return Fail(err, errText, ZotErrNotFound, CStringW(u"CopyFileFs: no target folder: ") + to);
    // The copy is complete before it replaces whatever the target name held, so copying a file
    // onto itself does not read from a freed node. Content, modification time and attributes are
    // carried over.
    auto copy = std::make_unique<Node>();
    copy->kind = Node::File;
    copy->data = src->data;
    copy->modTime = src->modTime;
    copy->attrs = src->attrs;
    parent->children[leaf] = std::move(copy);
    return true;
}

// Only notes the path and empties the buffer. The target folder is not looked up until
// CloseUpload, so a missing one is reported there. The true passed to Enter makes this count as a
// transfer start.
bool MemFileSys::OpenUpload(const CStringW& path, int64_t size, ZotTermErr& err, CStringW& errText)
{
    if (!Enter(u"OpenUpload", true, err, errText))
        return false;
    m_nExpectedSize = size;
    m_nTransferred = 0;
    m_uploadPath = U(GetServerPath(path));
    m_upload.clear();
    m_bUploading = true;
    return true;
}

// Appends to the connection's buffer; the volume is unchanged until the commit. A call refused by
// Enter adds nothing and leaves the upload open.
bool MemFileSys::UploadBuf(const unsigned char* bytes, unsigned count, ZotTermErr& err, CStringW& errText)
{
    if (!Enter(u"UploadBuf", false, err, errText))
        return false;
    if (!m_bUploading)
        return Fail(err, errText, ZotErrGeneral, u"UploadBuf: no upload open");
    m_upload.insert(m_upload.end(), bytes, bytes + count);
    m_nTransferred += count;
    return true;
}

bool MemFileSys::CloseUpload(bool commit, ZotTermErr& err, CStringW& errText)
{
    // The upload ends before Enter can refuse the call, so after a scripted failure here it is no
    // longer open and nothing has been written.
    const bool open = m_bUploading;
    m_bUploading = false;
    if (!Enter(u"CloseUpload", false, err, errText))
        return false;
    if (!open)
        return Fail(err, errText, ZotErrGeneral, u"CloseUpload: no upload open");
    if (!commit)
        return true;
    std::lock_guard<std::mutex> lock(m_volume->m_lock);
    const auto parts = Split(m_uploadPath);
    std::u16string up;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        up += u"/" + parts[i];
    // With the root as target there are no parts; the null parent makes the call fail before
    // parts.back() would be used on an empty vector.
    Node* parent = parts.empty() ? nullptr : m_volume->Find(up);
    if (!parent || parent->kind != Node::Folder)
        return Fail(err, errText, ZotErrNotFound, CStringW(u"CloseUpload: no target folder: ") + W(m_uploadPath));
    // An existing node is reused, so overwriting a file keeps its times and attributes. The upload
    // sets no time itself; SetFileModTime does that.
    auto& node = parent->children[parts.back()];
    if (!node)
        node = std::make_unique<Node>();
    node->kind = Node::File;
    node->data = std::move(m_upload);
    // A moved-from vector is valid but its content is unspecified, so it is emptied explicitly.
    m_upload.clear();
    return true;
}

bool MemFileSys::OpenDownload(const CStringW& path, int64_t expectedSize, ZotTermErr& err, CStringW& errText)
{
    if (!Enter(u"OpenDownload", true, err, errText))
        return false;
    std::lock_guard<std::mutex> lock(m_volume->m_lock);
    Node* n = Resolve(path, nullptr, nullptr);
    if (!n || n->kind != Node::File)
        return Fail(err, errText, ZotErrNotFound, CStringW(u"OpenDownload: no such file: ") + path);
    m_nExpectedSize = expectedSize;
    m_nTransferred = 0;
    // A copy, so changing or deleting the file during the transfer does not affect the bytes
    // delivered.
    m_download = n->data;
    m_downloadPos = 0;
    m_bDownloading = true;
    FillInfo(Split(U(GetServerPath(path))).back(), *n, m_curInfo);
    return true;
}

bool MemFileSys::DownloadBuf(unsigned char* bytes, unsigned capacity, unsigned& count, ZotTermErr& err,
                             CStringW& errText)
{
    // Zeroed first, so a refused call reports no bytes.
    count = 0;
    if (!Enter(u"DownloadBuf", false, err, errText))
        return false;
    if (!m_bDownloading)
        return Fail(err, errText, ZotErrGeneral, u"DownloadBuf: no download open");
    const size_t left = m_download.size() - m_downloadPos;
    // The end of the data is a successful call with count 0. A 10-byte file read with capacity 4
    // gives 4, 4, 2 and then 0.
    count = unsigned(left < capacity ? left : capacity);
    std::copy(m_download.begin() + long(m_downloadPos), m_download.begin() + long(m_downloadPos + count), bytes);
    m_downloadPos += count;
    m_nTransferred += count;
    return true;
}

// The flag and buffer are cleared before Enter, so the download is over even if this call fails.
// The first argument is ignored, as a download changes nothing in the volume.
bool MemFileSys::CloseDownload(bool, ZotTermErr& err, CStringW& errText)
{
    const bool open = m_bDownloading;
    m_bDownloading = false;
    m_download.clear();
    if (!Enter(u"CloseDownload", false, err, errText))
        return false;
    return open ? true : Fail(err, errText, ZotErrGeneral, u"CloseDownload: no download open");
}

namespace {

// Finds the node and runs change on it while m_lock is held, so change must not call a file
// operation, which would lock again. Links are not followed and the node's kind is not checked.
// Readers use it as well: GetExtendedAttrs copies the attributes out under the same lock.
template <typename Change>
bool ChangeNode(MemFileSys& fs, MemVolume& volume, const CStringW& path, const char16_t* op, ZotTermErr& err,
                CStringW& errText, Change change)
{
    std::lock_guard<std::mutex> lock(volume.m_lock);
    MemVolume::Node* n = volume.Find(U(fs.GetServerPath(path)));
    if (!n)
        return Fail(err, errText, ZotErrNotFound, CStringW(op) + u": no such item: " + path);
    change(*n);
    return true;
}

} // namespace

bool MemFileSys::SetFileModTime(const CStringW& path, uint32_t modTime, uint32_t creTime, ZotTermErr& err,
                                CStringW& errText)
{
    // The lambda may capture by reference because ChangeNode runs it before returning and does not
    // keep it.
    return Enter(u"SetFileModTime", false, err, errText) &&
           ChangeNode(*this, *m_volume, path, u"SetFileModTime", err, errText, [&](Node& n) {
               n.modTime = modTime;
               n.creTime = creTime;
           });
}

bool MemFileSys::SetFolderModTime(const CStringW& path, uint32_t modTime, uint32_t creTime, ZotTermErr& err,
                                  CStringW& errText)
{
    return Enter(u"SetFolderModTime", false, err, errText) &&
           ChangeNode(*this, *m_volume, path, u"SetFolderModTime", err, errText, [&](Node& n) {
               n.modTime = modTime;
               n.creTime = creTime;
           });
}

bool MemFileSys::SetAttributes(const CStringW& path, uint32_t attrs, ZotTermErr& err, CStringW& errText)
{
    return Enter(u"SetAttributes", false, err, errText) &&
           ChangeNode(*this, *m_volume, path, u"SetAttributes", err, errText, [&](Node& n) { n.attrs = attrs; });
}

bool MemFileSys::GetExtendedAttrs(const CStringW& path, XwExtAttrMap& attrs, ZotTermErr& err, CStringW& errText)
{
    // attrs is written only if the item exists; on failure the caller's map stays as it was.
    return Enter(u"GetExtendedAttrs", false, err, errText) &&
           ChangeNode(*this, *m_volume, path, u"GetExtendedAttrs", err, errText, [&](Node& n) { attrs = n.xattrs; });
}

bool MemFileSys::SetExtendedAttrs(const CStringW& path, const XwExtAttrMap& attrs, ZotTermErr& err,
                                  CStringW& errText)
{
    // Replaces the whole map instead of merging, so names absent from attrs are gone afterwards.
    return Enter(u"SetExtendedAttrs", false, err, errText) &&
           ChangeNode(*this, *m_volume, path, u"SetExtendedAttrs", err, errText, [&](Node& n) { n.xattrs = attrs; });
}

} // namespace kvtest
