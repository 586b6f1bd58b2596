#pragma once
// A folder tree kept in one file ("onefile://" addresses): the whole tree,
// with every file's contents, lives in memory and is written back as one
// compressed (and, with a stored password, encrypted) file. The path of
// that file travels in the connection description's private-key field.
//
// Names of one folder differ ignoring letter case; children are kept in
// that order. A file holds less than 36 MiB. A save replaces the backing
// file only once it is complete, so a failed save leaves the old one.
//
// One object is used by one thread at a time.

#include <cstdint>
#include <string>

#include "XwFileSys.h"

class ZotStream;

/** One item of the tree; it owns its children. */
class FileFolderTreeNode
{
public:
    FileFolderTreeNode() { m_info.Empty(); }
    /** Copies the information and the contents, not the children. */
    FileFolderTreeNode(const FileFolderTreeNode& other) : m_info(other.m_info), m_contents(other.m_contents) {}
    FileFolderTreeNode& operator=(const FileFolderTreeNode&) = delete;
    ~FileFolderTreeNode();

    /** The child of that name (ignoring case), or null. */
    FileFolderTreeNode* LookupByName(const CStringW& name) const;
    /** The node at path below this one ("" is this node). */
    FileFolderTreeNode* LookupByPath(const CStringW& path, ZotTermErr& err, CStringW& errText);
    /** Links node in as the child name (in order); null with the reason. */
    FileFolderTreeNode* AddByName(const CStringW& name, FileFolderTreeNode* node, ZotTermErr& err,
                                  CStringW& errText);
    /** Adds node at path; an existing item there is returned instead and
     *  node is not linked. */
    FileFolderTreeNode* AddByPath(const CStringW& path, FileFolderTreeNode* node, ZotTermErr& err,
                                  CStringW& errText);
    /** Unlinks the node at path; it then belongs to the caller. This node
     *  itself cannot be removed. */
    FileFolderTreeNode* RemoveByPath(const CStringW& path, ZotTermErr& err, CStringW& errText);
    /** Unlinks the child name; null when there is none. */
    FileFolderTreeNode* RemoveByName(const CStringW& name);
    /** Frees this node with its whole subtree. */
    void FreeNodes() { delete this; }

    bool PutTic(ZotStream& stream, ZotTermErr& err, CStringW& errText) const;
    /** Reads a node record; depth is this node's nesting (64 at most). */
    bool GetTic(ZotStream& stream, int depth, ZotTermErr& err, CStringW& errText);

    /** Whether node is this one or lies below it. */
    bool Holds(const FileFolderTreeNode* node) const;

    static constexpr int kMaxDepth = 64;

private:
    /** The node at path; who names the caller in the failure texts. */
    FileFolderTreeNode* Walk(const CStringW& path, const char16_t* who, ZotTermErr& err, CStringW& errText);

public:
    CFileInfo m_info;
    std::string m_contents;  // a file's body
    FileFolderTreeNode* m_pParent = nullptr;
    FileFolderTreeNode* m_pFirstChild = nullptr;
    FileFolderTreeNode* m_pNextSibling = nullptr;
};

class OneFile_FileSys : public XwFileSys
{
public:
    static constexpr int kSlots = 32;
    /** A file must stay below this many bytes. */
    static constexpr uint64_t kMaxFileSize = 0x2400000;
    /** No tree kept in memory comes near this size; a backing file past it
     *  is refused rather than read. */
    static constexpr int64_t kMaxTreeFileBytes = int64_t(4) << 30;

    OneFile_FileSys() { OneFile_FileSys::Init(); }
    ~OneFile_FileSys() override;

    using XwFileSys::CloseDownload;
    using XwFileSys::CloseUpload;
    using XwFileSys::OpenDownload;
    using XwFileSys::OpenUpload;

    XwFileSys* Clone() const override { return new OneFile_FileSys; }
    bool GetBool(int prop) override;
    CStringW GetStr(int prop) const override;
    int GetInt(int prop) const override;
    void SetPropInt(int prop, int value) override;
    void SetPropStr(int prop, const CStringW& value) override;
    /** Writes back a modified tree (a failure is ignored) and frees it. */
    void Init() override;

    bool ListServers(const XwConnectInfo& conn, ZOT::CZotList<XwServerEntry>& list, ICopyProgress* progress,
                     CStringW& errText) override;
    bool ConnectFS(const XwConnectInfo& conn, ICopyProgress* progress, ZotTermErr& err, CStringW& errText) override;
    /** Writes back a modified tree. */
    bool Commit(ZotTermErr& err, CStringW& errText) override;
    bool SetRootDir(const CStringW& path, ZotTermErr& err, CStringW& errText) override;

    bool ListDir(const CStringW& path, ZOT::CZotList<CFileInfo>& list, ZotTermErr& err, CStringW& errText) override;
    bool GetInfo(const CStringW& path, CFileInfo& info, ZotTermErr& err, CStringW& errText) override;
    bool GetFreeDiskSpace(const CStringW& path, int64_t& available, int64_t& free, int64_t& total, ZotTermErr& err,
                          CStringW& errText) override;
    /**
     * The item goes to the new path; an item there is replaced, except a
     * folder that is not empty (kind 6). A move that cannot be done leaves
     * the item where it was.
     */
    bool MoveFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText) override;
    bool MoveFolder(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText) override;
    bool DeleteFile(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool DeleteFolder(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool DeleteLink(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    /** An item already at the path counts as made. */
    bool MakeFolder(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool GetLinkInfo(const CStringW& path, CStringW& target, bool& isFolder, ZotTermErr& err,
                     CStringW& errText) override;
    bool GetLinkTargetInfo(const CStringW& path, CFileInfo& info, ZotTermErr& err, CStringW& errText) override;
    /** The link's target is not kept. */
    bool CreateLink(const CStringW& path, const CStringW& target, ZotTermErr& err, CStringW& errText) override;
    bool CopyFileFs(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText) override;
    bool GetAttributes(const CStringW& path, uint32_t& attrs, ZotTermErr& err, CStringW& errText) override;
    bool SetAttributes(const CStringW& path, uint32_t attrs, ZotTermErr& err, CStringW& errText) override;
    bool GetFileModTime(const CStringW& path, uint32_t& modTime, uint32_t& creTime, ZotTermErr& err,
                        CStringW& errText) override;
    bool GetFolderModTime(const CStringW& path, uint32_t& modTime, uint32_t& creTime, ZotTermErr& err,
                          CStringW& errText) override;
    bool SetFileModTime(const CStringW& path, uint32_t modTime, uint32_t creTime, ZotTermErr& err,
                        CStringW& errText) override;
    bool SetFolderModTime(const CStringW& path, uint32_t modTime, uint32_t creTime, ZotTermErr& err,
                          CStringW& errText) override;

    bool OpenUpload(const CStringW& path, int64_t size, ZotTermErr& err, CStringW& errText) override;
    bool UploadBuf(const unsigned char* bytes, unsigned count, ZotTermErr& err, CStringW& errText) override;
    /** The bytes written stay whether or not commit is set. */
    bool CloseUpload(bool commit, ZotTermErr& err, CStringW& errText) override;
    bool OpenDownload(const CStringW& path, int64_t expectedSize, ZotTermErr& err, CStringW& errText) override;
    bool DownloadBuf(unsigned char* bytes, unsigned capacity, unsigned& count, ZotTermErr& err,
                     CStringW& errText) override;
    bool CloseDownload(bool commit, ZotTermErr& err, CStringW& errText) override;

    /** Mode bits 0x04, 0x10 and 0x40 create a missing file; 0x04 and 0x40
     *  empty an existing one. Only files can be opened. */
    bool OpenFile(int fd, const CStringW& path, int mode, ZotTermErr& err, CStringW& errText) override;
    bool CloseFile(int fd, ZotTermErr& err, CStringW& errText) override;
    bool GetFilePosn(int fd, uint64_t& position, ZotTermErr& err, CStringW& errText) override;
    bool SetFilePosn(int fd, uint64_t position, ZotTermErr& err, CStringW& errText) override;
    bool SetFileLength(int fd, uint64_t length, ZotTermErr& err, CStringW& errText) override;
    bool ReadBuf(int fd, unsigned char* bytes, unsigned count, unsigned& read, ZotTermErr& err,
                 CStringW& errText) override;
    bool ReadBufCrc(int fd, CStringA& digest, unsigned count, unsigned& read, ZotTermErr& err,
                    CStringW& errText) override;
    /** Fails with "File too long for One File FS" (kind 6) when the file
     *  would reach kMaxFileSize. */
    bool WriteBuf(int fd, const unsigned char* bytes, unsigned count, ZotTermErr& err, CStringW& errText) override;
    bool SetFileLengthByName(const CStringW& path, uint64_t length, ZotTermErr& err, CStringW& errText) override;

    /**
     * Reads the backing file; a missing file gives an empty tree. Every name
     * must be a valid item name, unique ignoring case in its folder, and the
     * tree at most 64 levels deep; otherwise "Cannot read one file: ..."
     * (kind 6).
     */
    bool LoadFromFile(const CStringW& path, ZotTermErr& err, CStringW& errText);
    bool SaveToFile(const CStringW& path, ZotTermErr& err, CStringW& errText);

    bool IsModified() const { return m_bModified; }
    FileFolderTreeNode* GetTree() const { return m_pTree; }

private:
    struct Slot
    {
        FileFolderTreeNode* node = nullptr;
        uint64_t pos = 0;
        int64_t spare = 0;
    };

    FileFolderTreeNode* Lookup(const CStringW& path, ZotTermErr& err, CStringW& errText);
    Slot* SlotOf(int fd, const char16_t* operation, bool mustBeOpen, ZotTermErr& err, CStringW& errText);
    /** Closes every descriptor that holds a node of the subtree. */
    void ForgetOpen(const FileFolderTreeNode* subtree);
    bool Remove(const CStringW& path, ZotTermErr& err, CStringW& errText);
    bool Move(const CStringW& from, const CStringW& to, bool folder, ZotTermErr& err, CStringW& errText);
    bool AddNew(const CStringW& path, FileFolderTreeNode* node, ZotTermErr& err, CStringW& errText);

    FileFolderTreeNode* m_pTree = nullptr;
    Slot m_slots[kSlots];
    bool m_bModified = false;
};
