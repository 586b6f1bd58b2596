#pragma once
// The local disk as a synchronisation side ("file://" addresses).
//
// Item paths are relative to the root folder and must not hold an empty,
// "." or ".." component: such a path is refused (kind 6), so that every
// resolved path stays inside the root.
//
// On this platform a name that starts with "." is hidden and nothing is
// ever locked; the creation time is the birth time the file system keeps (0
// when it keeps none) and is never set; only "user." extended attributes
// are read and written; the access-control list is the POSIX access ACL.
//
// Below the root every item is reached through folder descriptors, one
// component at a time and never through a link, except a link that the
// scan of the side went through (RecordFollowedLink) and that still leads
// to the item the scan saw. A file opened for reading must be a regular
// file; pipes and devices are refused before anything waits on them.
//
// One object is used by one thread at a time; the folder monitor it owns
// has its own thread.

#include <sys/stat.h>

#include <cstdint>
#include <memory>

#include "MacFileSysMon.h"
#include "XwFileSys.h"

class UnixFileSys : public XwFileSys
{
public:
    static constexpr int kSlots = 32;

    /**
     * While one is alive on a thread, a held folder whose path that thread
     * has checked once is trusted for the rest of the scope: the calls that
     * make up one item's operation (open, rename, times, attributes) check
     * each of its folders once instead of at every call. A folder renamed or
     * moved away before the scope began is still walked to again by name.
     * Scopes nest; the outermost one's end forgets what was checked.
     */
    class ItemScope
    {
    public:
        ItemScope();
        ~ItemScope();
        ItemScope(const ItemScope&) = delete;
        ItemScope& operator=(const ItemScope&) = delete;
    };

    UnixFileSys() { UnixFileSys::Init(); }
    ~UnixFileSys() override;

    XwFileSys* Clone() const override { return new UnixFileSys; }
    bool GetBool(int prop) override;
    CStringW GetStr(int prop) const override;
    int GetInt(int prop) const override;
    void Init() override;

    bool ConnectFS(const XwConnectInfo& conn, ICopyProgress* progress, ZotTermErr& err, CStringW& errText) override;
    bool SetRootDir(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool ListServers(const XwConnectInfo& conn, ZOT::CZotList<XwServerEntry>& list, ICopyProgress* progress,
                     CStringW& errText) override;
    CStringW GetURL(const CStringW& path) override;
    CStringW GetDisplayURL(const CStringW& path) override;
    CStringW GetResolvedURL(const CStringW& path) override;
    CStringW GetServerPath(const CStringW& path) const override;

    bool ListDir(const CStringW& path, ZOT::CZotList<CFileInfo>& list, ZotTermErr& err, CStringW& errText) override;
    bool ListDirEx(const CStringW& path, int flags, ZOT::CZotList<CFileInfoEx>& list, ZotTermErr& err,
                   CStringW& errText) override;
    bool GetInfo(const CStringW& path, CFileInfo& info, ZotTermErr& err, CStringW& errText) override;
    bool GetInfoEx(const CStringW& path, CFileInfoEx& info, ZotTermErr& err, CStringW& errText) override;
    bool GetFreeDiskSpace(const CStringW& path, int64_t& available, int64_t& free, int64_t& total, ZotTermErr& err,
                          CStringW& errText) override;

    bool MoveFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText) override;
    bool MoveFolder(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText) override;
    bool MoveFileFromLocal(const CStringW& localPath, const CStringW& to, ZotTermErr& err,
                           CStringW& errText) override;
    bool LinkOrCopyFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText) override;
    bool MoveFileToLocal(const CStringW& from, const CStringW& localPath, bool keepSource, ZotTermErr& err,
                         CStringW& errText) override;
    bool DeleteFile(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool DeleteLink(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool MakeFolder(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool DeleteFolder(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool CopyFileFs(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText) override;

    bool OpenUpload(const CStringW& path, int64_t size, ZotTermErr& err, CStringW& errText) override;
    using XwFileSys::OpenUpload;
    bool UploadBuf(const unsigned char* bytes, unsigned count, ZotTermErr& err, CStringW& errText) override;
    bool CloseUpload(bool commit, ZotTermErr& err, CStringW& errText) override;
    using XwFileSys::CloseUpload;
    bool OpenDownload(const CStringW& path, int64_t expectedSize, ZotTermErr& err, CStringW& errText) override;
    using XwFileSys::OpenDownload;
    bool DownloadBuf(unsigned char* bytes, unsigned capacity, unsigned& count, ZotTermErr& err,
                     CStringW& errText) override;
    bool CloseDownload(bool commit, ZotTermErr& err, CStringW& errText) override;
    using XwFileSys::CloseDownload;

    bool GetLinkInfo(const CStringW& path, CStringW& target, bool& isFolder, ZotTermErr& err,
                     CStringW& errText) override;
    bool GetLinkTargetInfo(const CStringW& path, CFileInfo& info, ZotTermErr& err, CStringW& errText) override;
    bool RecordFollowedLink(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool OpenLocalRead(const CStringW& path, CZotHandle& handle, ZotTermErr& err, CStringW& errText) override
    {
        return OpenForRead(path, handle, err, errText);
    }
    bool CreateLink(const CStringW& path, const CStringW& target, ZotTermErr& err, CStringW& errText) override;

    /**
     * Mode bits 0x3: 0 read, 1 write, 2 read and write. Bits 0xFC: 0x04 a
     * new file (fails when one exists), 0x10 created when missing, 0x20
     * truncated, 0x40 created or truncated; otherwise an existing file.
     */
    bool OpenFile(int fd, const CStringW& path, int mode, ZotTermErr& err, CStringW& errText) override;
    bool GetFileModePath(int fd, int& mode, CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool CloseFile(int fd, ZotTermErr& err, CStringW& errText) override;
    bool GetFilePosn(int fd, uint64_t& position, ZotTermErr& err, CStringW& errText) override;
    bool SetFilePosn(int fd, uint64_t position, ZotTermErr& err, CStringW& errText) override;
    bool SetFileLength(int fd, uint64_t length, ZotTermErr& err, CStringW& errText) override;
    bool ReadBuf(int fd, unsigned char* bytes, unsigned count, unsigned& read, ZotTermErr& err,
                 CStringW& errText) override;
    bool ReadBufCrc(int fd, CStringA& digest, unsigned count, unsigned& read, ZotTermErr& err,
                    CStringW& errText) override;
    bool WriteBuf(int fd, const unsigned char* bytes, unsigned count, ZotTermErr& err, CStringW& errText) override;

    /** A modification time of 0 changes nothing. The creation time cannot
     *  be set on this platform and is passed over. */
    bool SetFileModTime(const CStringW& path, uint32_t modTime, uint32_t creTime, ZotTermErr& err,
                        CStringW& errText) override;
    bool SetFolderModTime(const CStringW& path, uint32_t modTime, uint32_t creTime, ZotTermErr& err,
                          CStringW& errText) override;
    bool SetAttributes(const CStringW& path, uint32_t attrs, ZotTermErr& err, CStringW& errText) override;
    /** Both from one status read of the item. */
    bool GetTimesAndAttributes(const CStringW& path, uint32_t& modTime, uint32_t& creTime, uint32_t& attrs,
                               ZotTermErr& err, CStringW& errText) override;
    /** "user:group" by the names of the user and group databases. */
    bool GetFileOwner(const CStringW& path, CStringW& owner, ZotTermErr& err, CStringW& errText) override;
    /** "user" or "user:" take the user's primary group. */
    bool SetFileOwner(const CStringW& path, const CStringW& owner, ZotTermErr& err, CStringW& errText) override;
    bool SetFileOwnerIfYouCan(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    /** An item without extended entries fails. */
    bool GetSecurityDescr(const CStringW& path, CStringW& text, ZotTermErr& err, CStringW& errText) override;
    /** An empty text removes the extended entries. */
    bool SetSecurityDescr(const CStringW& path, const CStringW& text, ZotTermErr& err, CStringW& errText) override;
    bool GetExtendedAttrs(const CStringW& path, XwExtAttrMap& attrs, ZotTermErr& err, CStringW& errText) override;
    /** Makes the item's "user." attributes exactly those of the map; other
     *  names in the map do not travel to this platform and are passed over. */
    bool SetExtendedAttrs(const CStringW& path, const XwExtAttrMap& attrs, ZotTermErr& err,
                          CStringW& errText) override;
    bool SetFileLengthByName(const CStringW& path, uint64_t length, ZotTermErr& err, CStringW& errText) override;
    bool GetFileIdentifier(const CStringW& path, uint64_t& id, ZotTermErr& err, CStringW& errText) override;
    /** From the item's status, times to the nanosecond, device and inode. */
    bool GetChangeStamp(const CStringW& path, XwChangeStamp& stamp, ZotTermErr& err, CStringW& errText) override;

    bool StartMonitoring(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool GetChangedItems(ZOT::CZotList<CFsItemChange>& list, ZotTermErr& err, CStringW& errText) override;
    bool StopMonitoring(ZotTermErr& err, CStringW& errText) override;

protected:
    struct Slot
    {
        CZotHandle file;
        uint64_t pos = 0;
        CStringW path;
        int mode = 0;
    };

    /** Checks the relative path and gives the item's local path (UTF-8). */
    bool LocalPath(const CStringW& path, CStringA& path8, ZotTermErr& err, CStringW& errText) const;

    /**
     * An item reached from the root through descriptors: the folder holding
     * it (a path descriptor) and its name there. GetString() names the same
     * item for calls that take a path, through the folder's descriptor, so
     * that only the last component is looked up by name. The root has no
     * holding folder: its name is then its full path.
     */
    struct Reached
    {
        CZotHandle dir;
        // Instead of dir: a folder lately walked to, shared with the held
        // folders (see Reach) and kept open while this is in use.
        std::shared_ptr<const CZotHandle> held;
        CStringA name8;
        int DirFd() const;
        /** name8 as a path for the calls that take one: through the folder's
         *  descriptor, or name8 itself when no folder is open. Made when first
         *  asked, as most calls use DirFd and name8. */
        const CStringA& At8() const;
        const char* GetString() const { return At8().GetString(); }
        /** Closes the folder and forgets the path made of it. */
        void Clear()
        {
            dir.Close();
            held.reset();
            m_at8.Empty();
        }

    private:
        mutable CStringA m_at8;
    };
    /**
     * Walks to the folder that holds path (with intoFolder, to the folder
     * path itself, opened for listing). A link on the way is passed only as
     * RecordFollowedLink allows. The folder holding an item is kept open for
     * a moment after a walk that passed no link, so that the next items in
     * the same folder are reached without walking again; moving or
     * deleting through any local side forgets what it held there.
     * @return false with sysErr set when a component is missing or no folder
     *         (the caller reports that as its own operation's failure), or
     *         with sysErr 0 and err and errText set when a link stops it.
     */
    bool Reach(const CStringW& path, bool intoFolder, Reached& at, int& sysErr, ZotTermErr& err,
               CStringW& errText);
    /** Reach, with a system failure given as format (server path, system text). */
    bool ReachOr(const CStringW& path, bool intoFolder, const char16_t* format, Reached& at, ZotTermErr& err,
                 CStringW& errText);
    /** Opens the last component for reading: a regular file, or a followed
     *  link to the one the scan saw; never waits on a pipe. The status it
     *  checked goes to status when given. */
    bool OpenForRead(const CStringW& path, CZotHandle& file, ZotTermErr& err, CStringW& errText,
                     struct stat* status = nullptr);
    /** Replaces the descriptor paths in a text of a path-taking helper. */
    void ShowServerPath(const Reached& at, const CStringW& path, CStringW& errText) const;
    /** The slot of fd, or null with "<operation> bad descriptor index". */
    Slot* SlotOf(int fd, const char16_t* operation, ZotTermErr& err, CStringW& errText);
    void ResetSlot(Slot& slot);
    void ReadRootProperties();
    /** Fills info from item name8 in the folder open as dirFd (a path with
     *  AT_FDCWD), without following a final link; 0 or the system error. */
    int FillInfo(int dirFd, const char* name8, CFileInfo& info);
    bool TakeChildPackageFlag(const CStringW& path, bool& package, ZotTermErr& err, CStringW& errText);
    bool SetModTime(const CStringW& path, uint32_t modTime, const char16_t* what, ZotTermErr& err,
                    CStringW& errText);
    bool ReadUnlocked(Slot& slot, unsigned char* bytes, unsigned count, unsigned& read, ZotTermErr& err,
                      CStringW& errText);
    template <class Info>
    bool ListInto(const CStringW& path, int flags, bool extended, ZOT::CZotList<Info>& list, ZotTermErr& err,
                  CStringW& errText);

    Slot m_slots[kSlots];
    bool m_bFatVolume = false;
    bool m_bHfsVolume = false;
    bool m_bNetShare = false;
    bool m_bCreTimes = true;
    /** The root's device when it is a disk or memory file system of the
     *  kernel itself, where O_NONBLOCK changes nothing for a regular file
     *  once it is open; 0 (unknown) elsewhere (a user-space file system
     *  sees the flag at every read). */
    uint64_t m_nPlainDev = 0;
    /** The root's local path in UTF-8, made again when the root changes. */
    const CStringA& Root8();
    CStringW m_sRoot8Of;
    CStringA m_sRoot8;
    bool m_bRoot8Made = false;
    /** Clears O_NONBLOCK on fd, a regular file of device dev, unless the
     *  flag is known to be harmless there. */
    void ClearNonBlock(int fd, uint64_t dev, int flags) const;
    CStringW m_sMonitorRoot;
    MacFileSysMon m_monitor;
};
