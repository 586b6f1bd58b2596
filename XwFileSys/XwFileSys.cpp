/*
 * Provides the defaults that a concrete file system inherits: an operation it does not supply
 * fails with its own name in the error text, some hooks quietly succeed, and several queries are
 * answered from the virtual GetInfo alone. Addresses are split by BreakURL, while SetRootDir fixes
 * the root that GetURL and GetServerPath later put before an item path. A transfer runs as open,
 * buffers, close; the scope-taking overloads bind a scope after a successful open and release it
 * at the close, so an early return still closes. Init puts the connection state back to its start
 * and serves construction, destruction and the default Disconnect alike. The links followed by a
 * scan sit in a separate table behind a mutex.
 */
#include "XwFileSys.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "XwFsTransfer.h"
#include "zot-hash.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-string-util.h"
#include "zot-time.h"
#include "zot-trace.h"

// Static, so one value serves every file system object in the process.
CStringW XwFileSys::m_sFsTempFolder;

// ---- names, hashes, texts --------------------------------------------------------

bool XwIsValidItemName(const CStringW& name)
{
    if (name.IsEmpty() || name == u"." || name == u"..")
        return false;
    // Runs by length and not to a terminator, so a NUL inside the string is found: a
    // three-character name with NUL in the middle is refused at index 1.
    for (int i = 0; i < name.GetLength(); ++i)
        if (name[i] == u'/' || name[i] == 0)
            return false;
    return true;
}

bool XwIsValidItemName(const CStringA& name)
{
    if (name.IsEmpty() || name == "." || name == "..")
        return false;
    // Testing single bytes is enough for UTF-8 names, since no byte of a multi-byte sequence
    // equals "/" or NUL.
    for (int i = 0; i < name.GetLength(); ++i)
        if (name[i] == '/' || name[i] == 0)
            return false;
    return true;
}

bool XwByteLess::operator()(const CStringA& a, const CStringA& b) const noexcept
{
    const int n = a.GetLength() < b.GetLength() ? a.GetLength() : b.GetLength();
    // memcmp compares bytes as unsigned values, so a byte of 0x80 or above sorts after all ASCII
    // whatever the signedness of char. It is skipped when one side is empty, and the lengths then
    // decide.
    const int c = n ? std::memcmp(a.GetString(), b.GetString(), size_t(n)) : 0;
    // When the common part is equal the shorter name comes first: "ab" against "abc" compares 2
    // bytes, gets 0, and 2 < 3 yields true. Equal names yield false both ways, as std::map
    // requires of its ordering.
    return c != 0 ? c < 0 : a.GetLength() < b.GetLength();
}

CStringA XwExtAttrHashA(const XwExtAttrMap& attrs)
{
    // No attributes gives an empty string and not the MD5 of zero bytes, so a caller can tell
    // "none" from a real digest.
    if (attrs.empty())
        return CStringA();
    std::vector<unsigned char> bytes;
    // The map's byte order makes the digest independent of the order of insertion. Name "a" with
    // value 01 and name "b" with value 02 are hashed as the bytes 61 01 62 02. Changing XwByteLess
    // would change the digest of the same attributes.
    for (const auto& [name, value] : attrs) {
        bytes.insert(bytes.end(), name.GetString(), name.GetString() + name.GetLength());
        bytes.insert(bytes.end(), value.begin(), value.end());
    }
    return XwMd5HashAsHexStr2(bytes.data(), unsigned(bytes.size()));
}

// ---- base behaviour ----------------------------------------------------------------

XwFileSys::~XwFileSys()
{
    // Derived classes disconnect in their own destructors; here only the
    // base members are reset.
    XwFileSys::Init();
}

// Shared by the defaults that stand for a missing operation. It returns false so that a caller can
// return its result directly, having filled both error outputs.
bool XwFileSys::NotImplemented(const char16_t* operation, ZotTermErr& err, CStringW& errText)
{
    err = ZotErrGeneral;
    errText = CStringW(operation) + u" not implemented";
    return false;
}

void XwFileSys::DropInvalidNames(const CStringW& folder, ZOT::CZotList<CFileInfo>& list)
{
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        // GetNext moves pos on before anything is removed, so taking out the entry at here leaves
        // the walk valid.
        const POSITION here = pos;
        const CFileInfo& info = list.GetNext(pos);
        if (!XwIsValidItemName(info.m_sName)) {
            // The log line must come before RemoveAt, because info refers to the entry inside the
            // list and is gone after the removal.
            FsLog(LOG_ERROR, CStringW(u"ListDir: ignoring an item with an unusable name in ") + folder + u": \"" +
                                 QvPrintable(info.m_sName) + u"\"\n");
            list.RemoveAt(here);
        }
    }
}

void XwFileSys::DropInvalidNames(const CStringW& folder, ZOT::CZotList<CFileInfoEx>& list)
{
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        // Same order as in the other overload: keep the position, step on, log, and only then
        // remove, as info points into the list.
        const POSITION here = pos;
        const CFileInfoEx& info = list.GetNext(pos);
        if (!XwIsValidItemName(info.m_sName)) {
            FsLog(LOG_ERROR, CStringW(u"ListDirEx: ignoring an item with an unusable name in ") + folder + u": \"" +
                                 QvPrintable(info.m_sName) + u"\"\n");
            list.RemoveAt(here);
        }
    }
}

CStringW XwFileSys::GetSecurePrefix()
{
    // Empty both when there is no secure twin and when the scheme is already the secure one.
    // Callers must therefore test for empty before comparing, since an empty prefix would match
    // every address.
    if (!GetBool(FSP_HAS_SECURE_SCHEME) || GetBool(FSP_IS_SECURE_SCHEME))
        return CStringW();
    const CStringW scheme = GetStr(FSP_SCHEME);
    if (scheme.GetLength() < 3 || scheme.Right(3) != u"://") {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"scheme ends with ://", 0);
        return CStringW(u"s://");
    }
    return scheme.Left(scheme.GetLength() - 3) + u"s://";
}

bool XwFileSys::CanHandlePath(const CStringW& address) const
{
    const CStringW scheme = GetStr(FSP_SCHEME);
    // The test for an empty scheme is needed because Left(0) equals an empty string, which would
    // make this file system claim every address.
    if (!scheme.IsEmpty() && address.Left(scheme.GetLength()) == scheme)
        return true;
    // The cast is there because GetSecurePrefix is not const: it calls GetBool, which is declared
    // non-const.
    const CStringW secure = const_cast<XwFileSys*>(this)->GetSecurePrefix();
    return !secure.IsEmpty() && address.Left(secure.GetLength()) == secure;
}

int XwFileSys::GetInt(int) const { return 0; }
// By default the setters ignore the value and report nothing, so a caller cannot learn from the
// call whether a property was taken.
void XwFileSys::SetPropBool(int, bool) {}
void XwFileSys::SetPropInt(int, int) {}
void XwFileSys::SetPropStr(int, const CStringW&) {}
void XwFileSys::SetPropStrA(int, const CStringA&) {}
void XwFileSys::SetPropIntStrStrInt(int, int, const CStringW&, const CStringW&, int) {}

// The constructor and destructor call this version by its qualified name, whereas Disconnect calls
// it virtually and reaches an override. An override should call this one too, or the base members
// keep their old values. A member added to the class needs its reset here unless, like
// m_pFollowedLinks, it is meant to survive.
void XwFileSys::Init()
{
    m_conn = XwConnectInfo();
    m_sServer.Empty();
    m_sRootDir.Empty();
    for (CStringW& s : m_sStatus)
        s.Empty();
    m_bConnected = false;
    // The sink is only forgotten, not deleted, as this class does not own it. After a Disconnect,
    // FsLog stays silent until a sink is set again.
    m_pProgress = nullptr;
    m_sEngineUser.Empty();
    m_sLocalDataFolder.Empty();
    // These four values repeat the initializers in the class declaration; change both together.
    m_bOption[0] = true;
    m_bOption[1] = false;
    m_bOption[2] = false;
    m_bOption[3] = true;
    m_bLockedRetryUsed = false;
    m_curInfo.Empty();
    m_nExpectedSize = 0;
    m_nTransferred = 0;
    m_bConnectionLost = false;
}

void XwFileSys::FsLog(int level, const CStringW& text)
{
    if (m_pProgress)
        m_pProgress->cbFsLog(level, text);
}

bool XwFileSys::BreakURL(const CStringW& address, CStringW& server, CStringW& path, CStringW& errText) const
{
    // The scheme is matched without regard to case, plain form first and then the secure twin. n
    // becomes the length of the matched prefix and stays -1 when neither fits.
    const CStringW scheme = GetStr(FSP_SCHEME);
    const CStringW secure = const_cast<XwFileSys*>(this)->GetSecurePrefix();
    int n = -1;
    if (!scheme.IsEmpty() && address.Left(scheme.GetLength()).CompareNoCase(scheme) == 0)
        n = scheme.GetLength();
    else if (!secure.IsEmpty() && address.Left(secure.GetLength()).CompareNoCase(secure) == 0)
        n = secure.GetLength();
    if (n < 0) {
        errText = CStringW(u"not ") + GetStr(FSP_NAME) + u" URL";
        return false;
    }
    const int slash = address.Find(u'/', n);
    if (slash < 0) {
        server = address;
        path.Empty();
    } else {
        server = address.Left(slash);
        path = address.Mid(slash);
    }
    return true;
}

bool XwFileSys::ListServers(const XwConnectInfo&, ZOT::CZotList<XwServerEntry>&, ICopyProgress*, CStringW& errText)
{
    errText = u"ListServers not implemented";
    return false;
}

// Succeeds without doing anything; a file system that holds changes back until a commit has to
// override it.
bool XwFileSys::Commit(ZotTermErr&, CStringW&) { return true; }
void XwFileSys::Disconnect() { Init(); }
bool XwFileSys::IsConnected() const { return m_bConnected; }

// Hands back the previous sink so that a caller can install its own for a while and restore the
// old one. Null is accepted and switches logging off.
ICopyProgress* XwFileSys::SetProgress(ICopyProgress* progress)
{
    ICopyProgress* old = m_pProgress;
    m_pProgress = progress;
    return old;
}

void XwFileSys::ForceStop() {}

bool XwFileSys::SetRootDir(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    CStringW root = path;
    XwRemoveTailSlash(root);
    // An empty root is allowed. The check comes before any member is touched, so a refused path
    // leaves both the root and the address as they were.
    if (!root.IsEmpty() && root[0] != u'/') {
        err = ZotErrGeneral;
        errText = CStringW(u"Wrong path in SetRootDir: ") + path;
        return false;
    }
    // Keep the address naming the root.
    const int n = m_sRootDir.GetLength();
    if (m_conn.m_sUrl.GetLength() >= n && m_conn.m_sUrl.Right(n) == m_sRootDir)
        m_conn.m_sUrl = m_conn.m_sUrl.Left(m_conn.m_sUrl.GetLength() - n) + root;
    m_sRootDir = root;
    return true;
}

CStringW XwFileSys::GetURL(const CStringW& path)
{
    // The method has no way to report failure, so an unconnected object returns this text in place
    // of an address.
    if (!m_bConnected)
        return CStringW(u"--file system not connected, report to support--");
    CStringW s = m_sRootDir;
    // The root loses its tail slash before the join because an item path brings its own leading
    // one. An empty path yields the address of the root.
    XwRemoveTailSlash(s);
    s += path;
    XwRemoveTailSlash(s);
    s = m_sServer + s;
    XwRemoveTailOfficalUrlSep(s);
    return s;
}

// This and GetResolvedURL go through the virtual GetURL, so overriding that one changes all three.
CStringW XwFileSys::GetDisplayURL(const CStringW& path) { return GetURL(path); }
CStringW XwFileSys::GetResolvedURL(const CStringW& path) { return GetURL(path); }
CStringW XwFileSys::GetServer() const { return m_sServer; }
CStringW XwFileSys::GetSchemeName() const { return GetStr(FSP_SCHEME); }
CStringW XwFileSys::GetDisk() { return CStringW(); }

bool XwFileSys::ListDirEx(const CStringW&, int, ZOT::CZotList<CFileInfoEx>&, ZotTermErr& err, CStringW& errText)
{
    return NotImplemented(u"ListDirEx", err, errText);
}

bool XwFileSys::GetInfoEx(const CStringW&, CFileInfoEx&, ZotTermErr& err, CStringW& errText)
{
    return NotImplemented(u"GetInfoEx", err, errText);
}

namespace {

// The shared walk of IsFile and IsFolder: wantFile picks the flag asked for.
bool IsKind(XwFileSys& fs, const CStringW& path, bool wantFile, bool& answer, ZotTermErr& err, CStringW& errText)
{
    answer = false;
    CFileInfo info;
    if (!fs.GetInfo(path, info, err, errText)) {
        // A missing item is an answer and not a failure. Kind and text are cleared so that the
        // caller does not find a leftover error beside a true result.
        if (err == ZotErrNotFound) {
            err = ZotErrNone;
            errText.Empty();
            return true;
        }
        return false;
    }
    const auto flag = [wantFile](const CFileInfo& i) { return wantFile ? i.m_bFile : i.m_bFolder; };
    // The first look is enough unless the item is a link with neither flag set; only then is the
    // target asked for.
    if (!info.m_bLink || info.m_bFile || info.m_bFolder) {
        answer = flag(info);
        return true;
    }
    CFileInfo target;
    // A failure here is passed on even when the target is missing, unlike a missing path above.
    // The base GetLinkTargetInfo always fails, so a file system whose GetInfo reports links
    // without a kind must override it.
    if (!fs.GetLinkTargetInfo(path, target, err, errText)) {
        errText = CStringW(u"cannot drill: ") + errText;
        return false;
    }
    answer = flag(target);
    return true;
}

} // namespace

bool XwFileSys::IsFile(const CStringW& path, bool& isFile, ZotTermErr& err, CStringW& errText)
{
    return IsKind(*this, path, true, isFile, err, errText);
}

bool XwFileSys::IsFolder(const CStringW& path, bool& isFolder, ZotTermErr& err, CStringW& errText)
{
    return IsKind(*this, path, false, isFolder, err, errText);
}

bool XwFileSys::GetFreeDiskSpace(const CStringW&, int64_t&, int64_t&, int64_t&, ZotTermErr& err, CStringW& errText)
{
    err = ZotErrGeneral;
    errText = u"GetFreeDiskSpace not available";
    return false;
}

bool XwFileSys::CheckNewPath(const CStringW&, bool, CStringW& errText)
{
    // There is no error kind among the parameters, so only the text tells why it failed.
    errText = u"CheckNewPath not implemented";
    return false;
}

// Turns the name into a char16_t literal by joining it to the empty u"" before it. It expands to a
// return that uses err and errText, so a method using it must name its last two parameters exactly
// so.
#define XW_NOT_IMPLEMENTED(name) return NotImplemented(u"" #name, err, errText)

bool XwFileSys::MoveFile(const CStringW&, const CStringW&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(MoveFile); }
bool XwFileSys::MoveFileFromLocal(const CStringW&, const CStringW&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(MoveFileFromLocal); }
bool XwFileSys::MoveFolder(const CStringW&, const CStringW&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(MoveFolder); }
bool XwFileSys::MakeFolder(const CStringW&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(MakeFolder); }
bool XwFileSys::DeleteFolder(const CStringW&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(DeleteFolder); }

bool XwFileSys::GetLinkInfo(const CStringW&, CStringW&, bool& isFolder, ZotTermErr& err, CStringW& errText)
{
    // Set although the call fails, so the caller's flag does not stay uninitialised.
    isFolder = false;
    XW_NOT_IMPLEMENTED(GetLinkInfo);
}

bool XwFileSys::GetLinkTargetInfo(const CStringW&, CFileInfo&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(GetLinkTargetInfo); }
bool XwFileSys::RecordFollowedLink(const CStringW&, ZotTermErr&, CStringW&) { return true; }
bool XwFileSys::OpenLocalRead(const CStringW&, CZotHandle&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(OpenLocalRead); }
bool XwFileSys::LinkOrCopyFile(const CStringW&, const CStringW&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(LinkOrCopyFile); }
bool XwFileSys::MoveFileToLocal(const CStringW&, const CStringW&, bool, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(MoveFileToLocal); }
bool XwFileSys::CreateLink(const CStringW&, const CStringW&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(CreateLink); }
bool XwFileSys::DeleteLink(const CStringW&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(DeleteLink); }
bool XwFileSys::DownloadThumb(const CStringW&, const CStringW&, unsigned&, unsigned&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(DownloadThumb); }
bool XwFileSys::CopyFileFs(const CStringW&, const CStringW&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(CopyFileFs); }
bool XwFileSys::SendRecvXwtpReq(ZotHttpTxn&, const CStringA&, const CStringW&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(SendRecvXwtpReq); }

bool XwFileSys::GetFileCrc(const CStringW& path, unsigned char digest[16], int64_t& size, ZotTermErr& err,
                           CStringW& errText)
{
    // size works both ways: on entry it is the length the caller expects, on success the number of
    // bytes really read. The entry value is saved because each round of the loop sets size back to
    // 0.
    const int64_t expected = size;
    // At least 32768 bytes whatever the property says; the base GetInt returns 0, which also ends
    // up as 32768.
    std::vector<unsigned char> buffer(size_t(std::max(GetInt(FSP_BLOCK_SIZE), 32768)));
    OpenRequest();
    m_bLockedRetryUsed = false;
    XwTransferStarts starts(u"; GetFileCrc: too many retries");
    for (;;) {
        starts.Begin();
        // A repeated try reads the body from its beginning, so the count and the digest context
        // must both start afresh. Carrying either over would count or hash the first part twice.
        size = 0;
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
            err = ZotErrGeneral;
            errText = u"cannot compute hash";
            return false;
        }
        // Declared inside the loop so that it ends with each round: a download still bound after a
        // failure is closed with commit false before the next one is opened.
        CXwOpenDownloadScope scope;
        // Stays true until the body has been read to its end, and is handed to Again with the
        // failure.
        bool lockedAllowed = true;
        const auto attempt = [&](bool& final) -> bool {
            if (!OpenDownload(path, expected, scope, err, errText))
                return false;
            for (;;) {
                unsigned count = 0;
                if (!DownloadBuf(buffer.data(), unsigned(buffer.size()), count, err, errText))
                    return false;
                // A count of 0 ends the body. If every call fills a 32768-byte buffer, a body of
                // 70000 bytes arrives as 32768, 32768, 4464 and then 0.
                if (count == 0)
                    break;
                EVP_DigestUpdate(ctx.get(), buffer.data(), count);
                size += count;
            }
            // A body that ended while the connection is flagged lost is not taken as complete. The
            // close is skipped here, and the still bound scope skips it as well for the same
            // reason.
            if (IsConnectionLost()) {
                errText = u"Skip Close on Disconnected file system";
                final = true;
                return false;
            }
            // Cleared before the close, so that a failing close reaches Again with false.
            lockedAllowed = false;
            return CloseDownload(scope, true, err, errText);
        };
        bool final = false;
        if (!attempt(final)) {
            // final is tested first, so a lost connection ends the call without asking Again for
            // another start.
            if (final || !starts.Again(this, lockedAllowed, err, errText))
                return false;
            continue;
        }
        unsigned n = 0;
        // The digest is taken only after the close has succeeded. An MD5 is 16 bytes, the exact
        // size of the caller's array.
        if (EVP_DigestFinal_ex(ctx.get(), digest, &n) != 1 || n != 16) {
            err = ZotErrGeneral;
            errText = u"cannot compute hash";
            return false;
        }
        return true;
    }
}

void XwFileSys::OpenRequest() {}

// A derived class that overrides only the plain OpenUpload hides this overload by the C++ name
// rules; calls through XwFileSys still find it, or the class can add a using declaration. The same
// holds for the other three scope overloads.
bool XwFileSys::OpenUpload(const CStringW& path, int64_t size, CXwOpenUploadScope& scope, ZotTermErr& err,
                           CStringW& errText)
{
    if (!OpenUpload(path, size, err, errText))
        return false;
    if (scope.m_pFS)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!m_pFS", 0);
    // Bound only once the open has succeeded, so a failed open leaves the scope with nothing to
    // close.
    scope.m_pFS = this;
    return true;
}

bool XwFileSys::CloseUpload(CXwOpenUploadScope& scope, bool commit, ZotTermErr& err, CStringW& errText)
{
    const bool ok = CloseUpload(commit, err, errText);
    // Released even when the close failed; otherwise the scope's destructor would close the same
    // upload a second time.
    scope.m_pFS = nullptr;
    return ok;
}

bool XwFileSys::OpenDownload(const CStringW& path, int64_t expectedSize, CXwOpenDownloadScope& scope,
                             ZotTermErr& err, CStringW& errText)
{
    if (!OpenDownload(path, expectedSize, err, errText))
        return false;
    if (scope.m_pFS)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!m_pFS", 0);
    // The scope keeps a plain pointer, so this object must outlive it or be released through
    // CloseDownload first.
    scope.m_pFS = this;
    return true;
}

bool XwFileSys::CloseDownload(CXwOpenDownloadScope& scope, bool commit, ZotTermErr& err, CStringW& errText)
{
    const bool ok = CloseDownload(commit, err, errText);
    // As with uploads, one attempt at closing is all that is made, whatever its result.
    scope.m_pFS = nullptr;
    return ok;
}

bool XwFileSys::OpenFile(int, const CStringW&, int, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(OpenFile); }
bool XwFileSys::GetFileModePath(int, int&, CStringW&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(GetFileModePath); }
bool XwFileSys::CloseFile(int, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(CloseFile); }
bool XwFileSys::GetFilePosn(int, uint64_t&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(GetFilePosn); }
bool XwFileSys::SetFilePosn(int, uint64_t, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(SetFilePosn); }
bool XwFileSys::SetFileLength(int, uint64_t, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(SetFileLength); }

bool XwFileSys::ReadBufPosn(int fd, uint64_t position, unsigned char* bytes, unsigned count, unsigned& read,
                            ZotTermErr& err, CStringW& errText)
{
    // Built from two virtual calls, so a file system that supplies SetFilePosn and ReadBuf gets
    // this one too. A failed seek stops before the read. Since it works through the file's current
    // position, a sequential reader of the same fd must not count on its own position afterwards.
    return SetFilePosn(fd, position, err, errText) && ReadBuf(fd, bytes, count, read, err, errText);
}

bool XwFileSys::ReadBuf(int, unsigned char*, unsigned, unsigned&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(ReadBuf); }
bool XwFileSys::ReadBufCrc(int, CStringA&, unsigned, unsigned&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(ReadBufCrc); }

bool XwFileSys::ReadBufCrcPosn(int fd, uint64_t position, CStringA& digest, unsigned count, unsigned& read,
                               ZotTermErr& err, CStringW& errText)
{
    return SetFilePosn(fd, position, err, errText) && ReadBufCrc(fd, digest, count, read, err, errText);
}

bool XwFileSys::WriteBufPosn(int fd, uint64_t position, const unsigned char* bytes, unsigned count, ZotTermErr& err,
                             CStringW& errText)
{
    // The seek must succeed first, or the bytes would land at whatever position the file happened
    // to have.
    return SetFilePosn(fd, position, err, errText) && WriteBuf(fd, bytes, count, err, errText);
}

bool XwFileSys::WriteBuf(int, const unsigned char*, unsigned, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(WriteBuf); }

bool XwFileSys::GetFileModTime(const CStringW& path, uint32_t& modTime, uint32_t& creTime, ZotTermErr& err,
                               CStringW& errText)
{
    CFileInfo info;
    // On failure the caller's times keep their values; they are assigned only after GetInfo has
    // succeeded.
    if (!GetInfo(path, info, err, errText))
        return false;
    modTime = info.m_nModTime;
    creTime = info.m_nCreTime;
    return true;
}

bool XwFileSys::SetFileModTime(const CStringW&, uint32_t, uint32_t, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(SetFileModTime); }

bool XwFileSys::GetFolderModTime(const CStringW& path, uint32_t& modTime, uint32_t& creTime, ZotTermErr& err,
                                 CStringW& errText)
{
    // The qualified name bypasses an override of GetFileModTime, which may be written for files
    // alone. GetInfo inside it is still called virtually.
    return XwFileSys::GetFileModTime(path, modTime, creTime, err, errText);
}

bool XwFileSys::SetFolderModTime(const CStringW&, uint32_t, uint32_t, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(SetFolderModTime); }

bool XwFileSys::GetAttributes(const CStringW& path, uint32_t& attrs, ZotTermErr& err, CStringW& errText)
{
    CFileInfo info;
    if (!GetInfo(path, info, err, errText))
        return false;
    attrs = info.m_nAttrs;
    return true;
}

bool XwFileSys::GetTimesAndAttributes(const CStringW& path, uint32_t& modTime, uint32_t& creTime, uint32_t& attrs,
                                      ZotTermErr& err, CStringW& errText)
{
    // By default this makes two separate calls to GetInfo, so the item can change between them. If
    // the second fails, the times have already been written.
    return GetFileModTime(path, modTime, creTime, err, errText) && GetAttributes(path, attrs, err, errText);
}

// Reports success though nothing is stored, so a copy that carries attributes over does not fail
// on a side without them.
bool XwFileSys::SetAttributes(const CStringW&, uint32_t, ZotTermErr&, CStringW&) { return true; }
bool XwFileSys::GetFileOwner(const CStringW&, CStringW&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(GetFileOwner); }
bool XwFileSys::SetFileOwner(const CStringW&, const CStringW&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(SetFileOwner); }
bool XwFileSys::SetFileOwnerIfYouCan(const CStringW&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(SetFileOwnerIfYouCan); }
bool XwFileSys::GetSecurityDescr(const CStringW&, CStringW&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(GetSecurityDescr); }
bool XwFileSys::SetSecurityDescr(const CStringW&, const CStringW&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(SetSecurityDescr); }
bool XwFileSys::GetExtendedAttrs(const CStringW&, XwExtAttrMap&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(GetExtendedAttrs); }
bool XwFileSys::SetExtendedAttrs(const CStringW&, const XwExtAttrMap&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(SetExtendedAttrs); }
bool XwFileSys::SetFileLengthByName(const CStringW&, uint64_t, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(SetFileLengthByName); }

CStringW XwFileSys::GetServerPath(const CStringW& path) const
{
    // An item path must be empty or start with "/". Otherwise the join would run two names
    // together, as in root "/data" with "a" giving "/dataa", so a marker text is returned that
    // cannot be taken for an absolute path.
    if (!path.IsEmpty() && path[0] != u'/') {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"path[0] == '/'", 0);
        return CStringW(u"---relative-path-deprecated--");
    }
    CStringW s = m_sRootDir;
    // SetRootDir already trims the root, but m_sRootDir is public and can be set directly. Root
    // "/data/" and path "/a" give "/data/a"; an empty root with an empty path gives an empty
    // result.
    XwRemoveTailSlash(s);
    s += path;
    XwRemoveTailSlash(s);
    ZOTASSERT(s.IsEmpty() || s[0] == u'/');
    return s;
}

// An optional hook after a copy: doing nothing counts as success. The same goes for the file
// version below.
bool XwFileSys::PostCopyFolderOperations(const CStringW&, CStringW&) { return true; }
bool XwFileSys::PostCopyFileOperations(const CStringW&, CStringW&) { return true; }
bool XwFileSys::StartMonitoring(const CStringW&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(StartMonitoring); }
bool XwFileSys::GetChangedItems(ZOT::CZotList<CFsItemChange>&, ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(GetChangedItems); }
bool XwFileSys::StopMonitoring(ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(StopMonitoring); }

bool XwFileSys::GetFileIdentifier(const CStringW&, uint64_t& id, ZotTermErr& err, CStringW& errText)
{
    id = 0;
    XW_NOT_IMPLEMENTED(GetFileIdentifier);
}

bool XwFileSys::Ping(ZotTermErr& err, CStringW& errText) { XW_NOT_IMPLEMENTED(Ping); }

bool XwFileSys::GetChangeStamp(const CStringW& path, XwChangeStamp& stamp, ZotTermErr& err, CStringW& errText)
{
    CFileInfo info;
    if (!GetInfo(path, info, err, errText))
        return false;
    // Starts from a fresh stamp so that nothing the caller had in it survives. m_nDevice is not
    // filled below and therefore stays 0 on both sides of a comparison.
    stamp = XwChangeStamp();
    stamp.m_nSize = info.m_nSize;
    // Widened to 64 bits before the multiplication, which would overflow in 32. Even the largest
    // 32-bit second, 4294967295, gives about 4.29e18 and fits below the 9.22e18 limit of int64_t.
    stamp.m_nModTimeNs = int64_t(info.m_nModTime) * 1000000000;
    // The creation time stands in the change time's place here. A side that keeps finer times or a
    // real change time has to override the method for them to count.
    stamp.m_nChangeTimeNs = int64_t(info.m_nCreTime) * 1000000000;
    stamp.m_nItem = info.m_nId;
    return true;
}

#undef XW_NOT_IMPLEMENTED

bool XwFileSys::MoveFileByCopyDelete(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    // The source is deleted only after the copy has succeeded. If the deletion fails the result is
    // false and both files exist.
    return CopyFileFs(from, to, err, errText) && DeleteFile(from, err, errText);
}

void XwFileSys::DeleteFileNoRc(const CStringW& path)
{
    ZotTermErr err;
    CStringW errText;
    // The result is dropped on purpose: for cleanups where a file that is missing or cannot be
    // deleted must not disturb the caller's own error.
    DeleteFile(path, err, errText);
}

CStringW XwFileSys::GetServerAndDisk() { return GetServer() + GetDisk(); }

// ---- scopes --------------------------------------------------------------------------

void CXwOpenUploadScope::Close()
{
    // A second Close does nothing, since the pointer is cleared at the end. That also lets the
    // destructor run after an explicit Close.
    if (m_pFS && !m_pFS->IsConnectionLost()) {
        ZotTermErr err;
        CStringW errText;
        m_pFS->CloseUpload(false, err, errText);
    }
    m_pFS = nullptr;
}

void CXwOpenDownloadScope::Close()
{
    if (m_pFS && !m_pFS->IsConnectionLost()) {
        ZotTermErr err;
        CStringW errText;
        // Calls the plain overload, with local error variables, so the error that made the caller
        // give up the download is not overwritten.
        m_pFS->CloseDownload(false, err, errText);
    }
    m_pFS = nullptr;
}

void CXwOpenFileScope::Close()
{
    // CloseFile has no overload that takes a scope. A caller that closes the file itself must set
    // m_pFS to null, or the fd is closed again here.
    if (m_pFS && !m_pFS->IsConnectionLost()) {
        ZotTermErr err;
        CStringW errText;
        m_pFS->CloseFile(m_fd, err, errText);
    }
    m_pFS = nullptr;
    m_fd = -1;
}

// ---- extensions ------------------------------------------------------------------------

CStringW XwGetFileExt(const XwFileSys& fs, const CStringW& ext)
{
    // A forced extension replaces whatever was asked for, so lock files and temporary files then
    // share one extension.
    const CStringW forced = fs.GetStr(XwFileSys::FSP_FORCED_EXT);
    return forced.IsEmpty() ? ext : forced;
}

CStringW XwGetLockFileExt(const XwFileSys& fs) { return XwGetFileExt(fs, u".xwl"); }
CStringW XwGetTempFileExt(const XwFileSys& fs) { return XwGetFileExt(fs, u"._xwtmp"); }

// ---- links the scan followed ------------------------------------------------------

namespace {

std::u16string FollowedKey(const CStringW& path)
{
    // Takes the length explicitly, so the whole string becomes the key. Lookups are exact: case
    // and a trailing "/" both count.
    return std::u16string(path.GetString(), size_t(path.GetLength()));
}

} // namespace

void XwFollowedLinks::Clear()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_links.clear();
}

void XwFollowedLinks::Add(const CStringW& path, const Target& target)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Adding a path again replaces its target, so the latest record wins.
    m_links[FollowedKey(path)] = target;
}

bool XwFollowedLinks::Find(const CStringW& path, Target& target) const
{
    std::lock_guard<std::mutex> g(m_lock);
    const auto it = m_links.find(FollowedKey(path));
    if (it == m_links.end())
        return false;
    // Copied while the lock is held, so the caller keeps no reference into a map that another
    // thread may change. On a miss target is left as it was.
    target = it->second;
    return true;
}

bool XwFollowedLinks::Covers(const CStringW& path) const
{
    std::lock_guard<std::mutex> g(m_lock);
    // Tries the path and then each parent, cutting at whole components. With "/a/b" recorded,
    // "/a/b/c" matches on the second round, while "/a/bc" goes on to "/a" and does not match. The
    // map is searched directly because calling Find here would lock the same non-recursive mutex
    // twice.
    for (CStringW at = path; !at.IsEmpty();) {
        if (m_links.count(FollowedKey(at)))
            return true;
        const int slash = at.ReverseFind(u'/');
        // Stops at the leading slash (0) or when there is none (-1), so the root itself is not
        // looked up; an empty path is never covered.
        if (slash <= 0)
            break;
        at = at.Left(slash);
    }
    return false;
}
