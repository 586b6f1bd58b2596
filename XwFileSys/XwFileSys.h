#pragma once
// The abstract file system of one synchronisation side (XwFileSys), its
// capability properties, the scopes that close an abandoned transfer, the
// factory that clones a registered prototype for an address (FileSysLib), and
// the small helpers every file system and every reader of stored item names
// share.
//
// Item paths handed to the operations are relative to the side's root:
// "/"-separated and beginning with "/"; the empty path is the root itself.
// Every fallible operation returns success and takes a ZotTermErr and a
// CStringW last. An operation a file system does not supply fails with its
// own name + " not implemented" and kind 6.
//
// One object is used by one thread at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "job-list.h"
#include "zot-copyprogress.h"
#include "zot-error.h"
#include "zot-fileinfo.h"
#include "zot-list.h"
#include "zot-socket.h"
#include "zot-string.h"

class ZotHttpTxn;

// ---- item names from outside ------------------------------------------------

/**
 * Whether a single item name that came from outside (a listing, a state
 * file, a stored database, a packed file) may be used as a path component:
 * not empty, not "." or "..", and without "/" or NUL.
 */
bool XwIsValidItemName(const CStringW& name);
bool XwIsValidItemName(const CStringA& name);

// ---- extended attributes ----------------------------------------------------

/** An extended attribute's value: any bytes. */
using CZotBlob = std::vector<unsigned char>;

/** Orders names by their bytes, so a map yields them in one fixed order. */
struct XwByteLess
{
    bool operator()(const CStringA& a, const CStringA& b) const noexcept;
};
using XwExtAttrMap = std::map<CStringA, CZotBlob, XwByteLess>;

/**
 * The MD5 over every name's bytes followed by its value's bytes, in the
 * map's order, as 32 lower-case hexadecimal digits; empty for an empty map.
 */
CStringA XwExtAttrHashA(const XwExtAttrMap& attrs);

/** An item's information with the package flag and its extended attributes. */
class CFileInfoEx : public CFileInfo
{
public:
    bool m_bPackage = false;
    XwExtAttrMap m_extAttrs;
};

/** One change the folder monitor saw. */
struct CFsItemChange
{
    enum fsChangeType : int32_t {
        Created = 0,
        Removed = 1,
        Modified = 2,
        RenamedAway = 3,  // nothing exists at the path any more
        RenamedHere = 4,  // an item exists at the path
        RescanTree = 5,
        RescanFolder = 6,
        Nothing = 8,
        Lost = 9,         // changes were lost: scan the whole tree again
    };
    CStringW m_sRelPath;  // relative to the monitored root ("/a/b")
    fsChangeType m_chgType = Created;
    int64_t m_tChg = 0;   // the item's modification time when seen; 0 when it was gone
};


// ---- links the scan followed ----------------------------------------------------

/**
 * The links of one side that its scan went through, each with the device and
 * inode of what it led to then. A local file system passes through a link
 * below its root only when it is listed here and still leads to that same
 * item, so that a folder swapped for a link after the scan never sends the
 * execution or a cleanup outside the side. Paths are item paths as handed to
 * the file system, without a trailing "/". Shared by the job's file system
 * of the side and those of its worker threads; safe between threads.
 */
class XwFollowedLinks
{
public:
    struct Target
    {
        uint64_t dev = 0;
        uint64_t ino = 0;
    };
    void Clear();
    void Add(const CStringW& path, const Target& target);
    bool Find(const CStringW& path, Target& target) const;
    /** True when path is a recorded link or lies below one. */
    bool Covers(const CStringW& path) const;

private:
    mutable std::mutex m_lock;
    std::map<std::u16string, Target> m_links;
};

// ---- the file system ----------------------------------------------------------

/**
 * What tells whether a file was written between two looks at it: its size,
 * its times as finely as the side keeps them, and which item it is. Two
 * stamps of one path that differ mean that its body may have changed in
 * between.
 */
struct XwChangeStamp
{
    int64_t m_nSize = -1;
    int64_t m_nModTimeNs = 0;
    int64_t m_nChangeTimeNs = 0;
    uint64_t m_nDevice = 0;
    uint64_t m_nItem = 0;

    bool operator==(const XwChangeStamp&) const = default;
};

class CXwOpenUploadScope;
class CXwOpenDownloadScope;

class XwFileSys
{
public:
    /** Capability properties; the numbers are fixed. */
    enum eFsProps {
        FSP_NAME = 0,
        FSP_SCHEME = 1,
        FSP_FORCED_EXT = 2,
        FSP_DESCRIPTION = 3,
        FSP_IS_LOCAL = 20,
        FSP_RESOLVES_ROOT = 22,
        FSP_RESOLVED_ROOT = 23,
        FSP_CASE_TWINS_ALLOWED = 25,
        FSP_RANDOM_ACCESS = 26,
        FSP_CASE_SENSITIVE = 28,
        FSP_HAS_LINKS = 29,
        FSP_HAS_FREE_SPACE = 30,
        FSP_STAMP_BY_COPY = 31,
        FSP_CAN_MOVE = 32,
        FSP_FAT_LIKE = 33,
        FSP_MOVE_KEEPS_TIME = 34,
        FSP_SETS_FILE_TIME = 35,
        FSP_SETS_FOLDER_TIME = 37,
        FSP_COARSE_TIMES = 38,
        FSP_HAS_ATTRIBUTES = 40,
        FSP_HAS_ACL = 42,
        FSP_HAS_EXT_ATTRS = 43,
        FSP_NATIVE_ATTRIBUTES = 44,
        FSP_HAS_OWNER = 46,
        FSP_CASE_RENAME_FIXUP = 47,
        FSP_TEMP_BESIDE_TARGET = 48,
        FSP_BLOCK_SIZE = 107,
        FSP_NO_TEMP_FILES = 108,
        FSP_ALWAYS_TEMP_FILES = 109,
        FSP_ROOT_CHECK_LENIENT = 110,
        FSP_HAS_SECURE_SCHEME = 111,
        FSP_IS_SECURE_SCHEME = 112,
        FSP_RETRY_ACTIONS = 113,
        FSP_WININET_OPTION = 124,
        FSP_BAD_CERTS_OPTION = 131,
        FSP_HOST_BASED_OPTION = 132,
    };

    /** Log levels of FsLog: 0 main line, 1 error, 2 warning, 3 detail. */
    enum eLogLevel { LOG_MAIN = 0, LOG_ERROR = 1, LOG_WARNING = 2, LOG_DETAIL = 3 };

    XwFileSys() { XwFileSys::Init(); }
    XwFileSys(const XwFileSys&) = delete;
    XwFileSys& operator=(const XwFileSys&) = delete;

    // In the order of the table of virtual operations.
    virtual bool CanHandlePath(const CStringW& address) const;
    virtual ~XwFileSys();
    virtual XwFileSys* Clone() const = 0;
    virtual bool GetBool(int prop) = 0;
    virtual CStringW GetStr(int prop) const = 0;
    virtual int GetInt(int prop) const;
    virtual void SetPropBool(int prop, bool value);
    virtual void SetPropInt(int prop, int value);
    virtual void SetPropStr(int prop, const CStringW& value);
    virtual void SetPropStrA(int prop, const CStringA& value);
    virtual void SetPropIntStrStrInt(int prop, int a, const CStringW& b, const CStringW& c, int d);
    /** Returns every member to its initial value. */
    virtual void Init();
    /** Passes the line to the progress sink, when one is set. */
    virtual void FsLog(int level, const CStringW& text);
    /** Splits an address into the server (scheme and host) and the path. */
    virtual bool BreakURL(const CStringW& address, CStringW& server, CStringW& path, CStringW& errText) const;
    virtual bool ListServers(const XwConnectInfo& conn, ZOT::CZotList<XwServerEntry>& list, ICopyProgress* progress,
                             CStringW& errText);
    virtual bool ConnectFS(const XwConnectInfo& conn, ICopyProgress* progress, ZotTermErr& err,
                           CStringW& errText) = 0;
    virtual bool Commit(ZotTermErr& err, CStringW& errText);
    virtual void Disconnect();
    virtual bool IsConnected() const;
    virtual ICopyProgress* SetProgress(ICopyProgress* progress);
    virtual void ForceStop();
    virtual bool SetRootDir(const CStringW& path, ZotTermErr& err, CStringW& errText);
    virtual CStringW GetURL(const CStringW& path);
    virtual CStringW GetDisplayURL(const CStringW& path);
    virtual CStringW GetResolvedURL(const CStringW& path);
    virtual CStringW GetServer() const;
    virtual CStringW GetSchemeName() const;
    virtual CStringW GetDisk();
    /**
     * The entries of a folder, without "." and "..". An entry whose name
     * fails XwIsValidItemName is never handed on: it is dropped and logged
     * at level 1 (see DropInvalidNames).
     */
    virtual bool ListDir(const CStringW& path, ZOT::CZotList<CFileInfo>& list, ZotTermErr& err,
                         CStringW& errText) = 0;
    virtual bool ListDirEx(const CStringW& path, int flags, ZOT::CZotList<CFileInfoEx>& list, ZotTermErr& err,
                           CStringW& errText);
    /** A missing item fails with kind 17. */
    virtual bool GetInfo(const CStringW& path, CFileInfo& info, ZotTermErr& err, CStringW& errText) = 0;
    virtual bool GetInfoEx(const CStringW& path, CFileInfoEx& info, ZotTermErr& err, CStringW& errText);
    /** A missing item is neither a file nor a folder (success, false); a
     *  link is followed to its target when its information does not say. */
    virtual bool IsFile(const CStringW& path, bool& isFile, ZotTermErr& err, CStringW& errText);
    virtual bool IsFolder(const CStringW& path, bool& isFolder, ZotTermErr& err, CStringW& errText);
    virtual bool GetFreeDiskSpace(const CStringW& path, int64_t& available, int64_t& free, int64_t& total,
                                  ZotTermErr& err, CStringW& errText);
    virtual bool CheckNewPath(const CStringW& path, bool flag, CStringW& errText);
    virtual bool MoveFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText);
    virtual bool MoveFileFromLocal(const CStringW& localPath, const CStringW& to, ZotTermErr& err,
                                   CStringW& errText);
    virtual bool MoveFolder(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText);
    virtual bool DeleteFile(const CStringW& path, ZotTermErr& err, CStringW& errText) = 0;
    virtual bool MakeFolder(const CStringW& path, ZotTermErr& err, CStringW& errText);
    virtual bool DeleteFolder(const CStringW& path, ZotTermErr& err, CStringW& errText);
    virtual bool GetLinkInfo(const CStringW& path, CStringW& target, bool& isFolder, ZotTermErr& err,
                             CStringW& errText);
    virtual bool GetLinkTargetInfo(const CStringW& path, CFileInfo& info, ZotTermErr& err, CStringW& errText);
    /**
     * Notes in m_pFollowedLinks that the scan goes through the link at path,
     * with what it leads to now. File systems that never follow a link on
     * their own do nothing and succeed.
     */
    virtual bool RecordFollowedLink(const CStringW& path, ZotTermErr& err, CStringW& errText);
    /**
     * Opens a regular file of the side for reading by this process, held in
     * handle. Only a file system on the local disk supplies it; the others
     * fail with "OpenLocalRead not implemented".
     */
    virtual bool OpenLocalRead(const CStringW& path, CZotHandle& handle, ZotTermErr& err, CStringW& errText);
    /**
     * Keeps the file at from also at to (both on this side) by a hard link,
     * or a copy where no link can be made. Only a file system on the local
     * disk supplies it.
     */
    virtual bool LinkOrCopyFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText);
    /**
     * Moves the file at from to localPath on the local disk outside the
     * side, or with keepSource leaves it and keeps a hard link or a copy
     * there. Only a file system on the local disk supplies it.
     */
    virtual bool MoveFileToLocal(const CStringW& from, const CStringW& localPath, bool keepSource, ZotTermErr& err,
                                 CStringW& errText);
    virtual bool CreateLink(const CStringW& path, const CStringW& target, ZotTermErr& err, CStringW& errText);
    virtual bool DeleteLink(const CStringW& path, ZotTermErr& err, CStringW& errText);
    virtual bool DownloadThumb(const CStringW& path, const CStringW& localPath, unsigned& width, unsigned& height,
                               ZotTermErr& err, CStringW& errText);
    virtual bool CopyFileFs(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText);
    virtual bool SendRecvXwtpReq(ZotHttpTxn& txn, const CStringA& request, const CStringW& path, ZotTermErr& err,
                                 CStringW& errText);
    /** The MD5 of the item's body, read through a download. */
    virtual bool GetFileCrc(const CStringW& path, unsigned char digest[16], int64_t& size, ZotTermErr& err,
                            CStringW& errText);
    virtual void OpenRequest();
    virtual bool OpenUpload(const CStringW& path, int64_t size, ZotTermErr& err, CStringW& errText) = 0;
    virtual bool OpenUpload(const CStringW& path, int64_t size, CXwOpenUploadScope& scope, ZotTermErr& err,
                            CStringW& errText);
    virtual bool UploadBuf(const unsigned char* bytes, unsigned count, ZotTermErr& err, CStringW& errText) = 0;
    virtual bool CloseUpload(bool commit, ZotTermErr& err, CStringW& errText) = 0;
    virtual bool CloseUpload(CXwOpenUploadScope& scope, bool commit, ZotTermErr& err, CStringW& errText);
    virtual bool OpenDownload(const CStringW& path, int64_t expectedSize, ZotTermErr& err, CStringW& errText) = 0;
    virtual bool OpenDownload(const CStringW& path, int64_t expectedSize, CXwOpenDownloadScope& scope,
                              ZotTermErr& err, CStringW& errText);
    /** count 0 is the end of the body. */
    virtual bool DownloadBuf(unsigned char* bytes, unsigned capacity, unsigned& count, ZotTermErr& err,
                             CStringW& errText) = 0;
    virtual bool CloseDownload(bool commit, ZotTermErr& err, CStringW& errText) = 0;
    virtual bool CloseDownload(CXwOpenDownloadScope& scope, bool commit, ZotTermErr& err, CStringW& errText);
    virtual bool OpenFile(int fd, const CStringW& path, int mode, ZotTermErr& err, CStringW& errText);
    virtual bool GetFileModePath(int fd, int& mode, CStringW& path, ZotTermErr& err, CStringW& errText);
    virtual bool CloseFile(int fd, ZotTermErr& err, CStringW& errText);
    virtual bool GetFilePosn(int fd, uint64_t& position, ZotTermErr& err, CStringW& errText);
    virtual bool SetFilePosn(int fd, uint64_t position, ZotTermErr& err, CStringW& errText);
    virtual bool SetFileLength(int fd, uint64_t length, ZotTermErr& err, CStringW& errText);
    virtual bool ReadBufPosn(int fd, uint64_t position, unsigned char* bytes, unsigned count, unsigned& read,
                             ZotTermErr& err, CStringW& errText);
    virtual bool ReadBuf(int fd, unsigned char* bytes, unsigned count, unsigned& read, ZotTermErr& err,
                         CStringW& errText);
    virtual bool ReadBufCrc(int fd, CStringA& digest, unsigned count, unsigned& read, ZotTermErr& err,
                            CStringW& errText);
    virtual bool ReadBufCrcPosn(int fd, uint64_t position, CStringA& digest, unsigned count, unsigned& read,
                                ZotTermErr& err, CStringW& errText);
    virtual bool WriteBufPosn(int fd, uint64_t position, const unsigned char* bytes, unsigned count,
                              ZotTermErr& err, CStringW& errText);
    virtual bool WriteBuf(int fd, const unsigned char* bytes, unsigned count, ZotTermErr& err, CStringW& errText);
    virtual bool GetFileModTime(const CStringW& path, uint32_t& modTime, uint32_t& creTime, ZotTermErr& err,
                                CStringW& errText);
    virtual bool SetFileModTime(const CStringW& path, uint32_t modTime, uint32_t creTime, ZotTermErr& err,
                                CStringW& errText);
    virtual bool GetFolderModTime(const CStringW& path, uint32_t& modTime, uint32_t& creTime, ZotTermErr& err,
                                  CStringW& errText);
    virtual bool SetFolderModTime(const CStringW& path, uint32_t modTime, uint32_t creTime, ZotTermErr& err,
                                  CStringW& errText);
    virtual bool GetAttributes(const CStringW& path, uint32_t& attrs, ZotTermErr& err, CStringW& errText);
    /** GetFileModTime and GetAttributes together, for a caller that copies
     *  both: a file system that reads them in one look answers both from it. */
    virtual bool GetTimesAndAttributes(const CStringW& path, uint32_t& modTime, uint32_t& creTime, uint32_t& attrs,
                                       ZotTermErr& err, CStringW& errText);
    virtual bool SetAttributes(const CStringW& path, uint32_t attrs, ZotTermErr& err, CStringW& errText);
    virtual bool GetFileOwner(const CStringW& path, CStringW& owner, ZotTermErr& err, CStringW& errText);
    virtual bool SetFileOwner(const CStringW& path, const CStringW& owner, ZotTermErr& err, CStringW& errText);
    virtual bool SetFileOwnerIfYouCan(const CStringW& path, ZotTermErr& err, CStringW& errText);
    virtual bool GetSecurityDescr(const CStringW& path, CStringW& text, ZotTermErr& err, CStringW& errText);
    virtual bool SetSecurityDescr(const CStringW& path, const CStringW& text, ZotTermErr& err, CStringW& errText);
    virtual bool GetExtendedAttrs(const CStringW& path, XwExtAttrMap& attrs, ZotTermErr& err, CStringW& errText);
    virtual bool SetExtendedAttrs(const CStringW& path, const XwExtAttrMap& attrs, ZotTermErr& err,
                                  CStringW& errText);
    virtual bool SetFileLengthByName(const CStringW& path, uint64_t length, ZotTermErr& err, CStringW& errText);
    /** The root folder followed by path: the item's path on the server. */
    virtual CStringW GetServerPath(const CStringW& path) const;
    virtual bool PostCopyFolderOperations(const CStringW& path, CStringW& text);
    virtual bool PostCopyFileOperations(const CStringW& path, CStringW& text);
    virtual bool StartMonitoring(const CStringW& path, ZotTermErr& err, CStringW& errText);
    virtual bool GetChangedItems(ZOT::CZotList<CFsItemChange>& list, ZotTermErr& err, CStringW& errText);
    virtual bool StopMonitoring(ZotTermErr& err, CStringW& errText);
    virtual bool GetFileIdentifier(const CStringW& path, uint64_t& id, ZotTermErr& err, CStringW& errText);
    virtual bool Ping(ZotTermErr& err, CStringW& errText);
    /**
     * The change stamp of the file at path (a final link followed). The
     * base takes it from GetInfo: size, modification and creation times to
     * the second, and the identifier the side assigns.
     */
    virtual bool GetChangeStamp(const CStringW& path, XwChangeStamp& stamp, ZotTermErr& err, CStringW& errText);

    // ---- non-virtual ----
    /** The secure twin of the scheme ("http://" -> "https://"), or empty. */
    CStringW GetSecurePrefix();
    bool MoveFileByCopyDelete(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText);
    void DeleteFileNoRc(const CStringW& path);
    CStringW GetServerAndDisk();

    const XwConnectInfo& GetConnectInfo() const { return m_conn; }
    XwConnectInfo& GetConnectInfo() { return m_conn; }
    const CStringW& GetRootDir() const { return m_sRootDir; }
    ICopyProgress* GetProgress() const { return m_pProgress; }
    bool IsConnectionLost() const { return m_bConnectionLost; }

    static CStringW m_sFsTempFolder;

    // The members the engine and the derived file systems read and set.
    XwConnectInfo m_conn;
    CStringW m_sServer;
    CStringW m_sRootDir;
    CStringW m_sStatus[3];
    bool m_bConnected = false;
    ICopyProgress* m_pProgress = nullptr;
    CStringW m_sEngineUser;
    CStringW m_sLocalDataFolder;
    bool m_bOption[4] = {true, false, false, true};
    bool m_bLockedRetryUsed = false;
    CFileInfo m_curInfo;
    int64_t m_nExpectedSize = 0;
    int64_t m_nTransferred = 0;
    bool m_bConnectionLost = false;
    /** The side's followed links; set by whoever connects the file system
     *  for a side (kept across Init), made on first use otherwise. */
    std::shared_ptr<XwFollowedLinks> m_pFollowedLinks;

protected:
    /** The failure of an operation this file system does not supply. */
    static bool NotImplemented(const char16_t* operation, ZotTermErr& err, CStringW& errText);
    /** Removes from a listing every entry whose name fails
     *  XwIsValidItemName, with a level-1 log line naming the folder. */
    void DropInvalidNames(const CStringW& folder, ZOT::CZotList<CFileInfo>& list);
    void DropInvalidNames(const CStringW& folder, ZOT::CZotList<CFileInfoEx>& list);
};

// ---- scopes -------------------------------------------------------------------

/**
 * Closes an abandoned transfer: when still bound at its end and the file
 * system's connection is not lost, it calls the matching close (with commit
 * false) and discards the error. A transfer that ends normally unbinds its
 * scope through the scope-taking close.
 */
class CXwOpenUploadScope
{
public:
    CXwOpenUploadScope() = default;
    ~CXwOpenUploadScope() { Close(); }
    CXwOpenUploadScope(const CXwOpenUploadScope&) = delete;
    CXwOpenUploadScope& operator=(const CXwOpenUploadScope&) = delete;
    void Close();
    XwFileSys* m_pFS = nullptr;
};

class CXwOpenDownloadScope
{
public:
    CXwOpenDownloadScope() = default;
    ~CXwOpenDownloadScope() { Close(); }
    CXwOpenDownloadScope(const CXwOpenDownloadScope&) = delete;
    CXwOpenDownloadScope& operator=(const CXwOpenDownloadScope&) = delete;
    void Close();
    XwFileSys* m_pFS = nullptr;
};

class CXwOpenFileScope
{
public:
    CXwOpenFileScope() = default;
    CXwOpenFileScope(XwFileSys* fs, int fd) : m_pFS(fs), m_fd(fd) {}
    ~CXwOpenFileScope() { Close(); }
    CXwOpenFileScope(const CXwOpenFileScope&) = delete;
    CXwOpenFileScope& operator=(const CXwOpenFileScope&) = delete;
    void Close();
    XwFileSys* m_pFS = nullptr;
    int m_fd = -1;
};

// ---- engine file extensions -----------------------------------------------------

/** fs.GetStr(2) when not empty, else ".xwl". */
CStringW XwGetLockFileExt(const XwFileSys& fs);
/** fs.GetStr(2) when not empty, else "._xwtmp". */
CStringW XwGetTempFileExt(const XwFileSys& fs);
/** fs.GetStr(2) when not empty, else ext. */
CStringW XwGetFileExt(const XwFileSys& fs, const CStringW& ext);

/** Every feature the engine guards with it is on. */
inline bool XwAreBetaFeaturesEnabled() { return true; }

// ---- the factory ----------------------------------------------------------------

class FileSysLib
{
public:
    static constexpr int kMaxPrototypes = 30;

    /** Stores the temporary folder, starts the socket layer and registers
     *  one prototype of each file system built into the program. */
    static void InitForQV(const CStringW& tempFolder);
    /** The first registered prototype that handles the address, or null. */
    static XwFileSys* GetFsInfo(const CStringW& address);
    /** A new, unconnected clone of that prototype (owned by the caller), or
     *  null when no file system handles the address. */
    static XwFileSys* CreateByPath(const CStringW& address);
    /** Deletes the prototypes and ends socket use. */
    static void Cleanup();

    /** Adds a prototype (taking ownership); false when the table is full or
     *  not set up. InitForQV uses it for the built-in file systems. */
    static bool Register(XwFileSys* prototype);

    /** A maker of one prototype. */
    using PrototypeMaker = XwFileSys* (*)();
    /**
     * Adds a file system that InitForQV registers after the built-in ones,
     * in call order; tests install their own file systems this way. Call it
     * before the library starts. With first set it is registered before
     * them, so it takes the addresses a built-in one would (a test's stand-in
     * for a server).
     */
    static void AddBuiltIn(PrototypeMaker maker, bool first = false);
    /** Removes a maker added by AddBuiltIn. */
    static void RemoveBuiltIn(PrototypeMaker maker);

    static int Count();
};

/** Reference-counted start and stop of the factory; every user pairs them. */
void QvInitXwFileSysLib();
void QvUninitXwFileSysLib();
