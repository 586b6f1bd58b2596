#pragma once
// A file system kept in memory, for the engine's tests. Its volumes are
// named ("mem://<volume>/<root>") and shared by every object connected to
// them, as worker threads share a real side. Failures real peers cannot
// produce on demand are scripted on the volume: an operation fails with a
// chosen kind on its Nth call, the Nth transfer start fails, or the
// connection is lost (kind 5, the lost flag set, and every later call
// failing until a new connect).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "XwFileSys.h"

namespace kvtest {

class MemVolume
{
public:
    struct Node
    {
        enum Kind { Folder, File, Link } kind = Folder;
        std::vector<unsigned char> data;
        std::u16string linkTarget; // a path inside the volume
        uint32_t modTime = 0;
        uint32_t creTime = 0;
        uint32_t attrs = 0;
        XwExtAttrMap xattrs;
        std::map<std::u16string, std::unique_ptr<Node>> children;
    };

    /** The volume of that name, made empty (a root folder only) on first use. */
    static std::shared_ptr<MemVolume> Get(const std::u16string& name);
    /** Forgets every volume. */
    static void ResetAll();

    // Content, by volume path ("/a/b"); missing parent folders are made.
    void PutFolder(const std::u16string& path, uint32_t modTime = 0);
    void PutFile(const std::u16string& path, const std::string& body, uint32_t modTime = 0);
    void PutLink(const std::u16string& path, const std::u16string& target);
    /** Adds an entry under folder with any name at all, as a broken or
     *  hostile server could list it. */
    void PutRawEntry(const std::u16string& folder, const std::u16string& name);
    /** The node at path, or null. */
    Node* Find(const std::u16string& path);
    /** The body of the file at path ("" when there is none). */
    std::string Body(const std::u16string& path);

    // Scripted failures. op is the operation's name ("ListDir", "OpenUpload",
    // ...); n counts from 1 over the calls made after the script was set.
    void FailOnCall(const std::u16string& op, int n, ZotErrType kind);
    /** The Nth start of a transfer (OpenUpload or OpenDownload) fails. */
    void FailOnStart(int n, ZotErrType kind);
    /** The Nth call of op loses the connection. */
    void LoseConnectionOnCall(const std::u16string& op, int n);
    void ClearFailures();

    /** Checks the scripts for one call. */
    bool Hit(const std::u16string& op, bool isStart, bool& lose, ZotErrType& kind);

    std::mutex m_lock;
    Node m_root;

private:
    struct Script
    {
        std::u16string op; // empty: transfer starts
        int n;
        ZotErrType kind;
        bool lose;
        int seen = 0;
    };
    std::vector<Script> m_scripts;
};

class MemFileSys : public XwFileSys
{
public:
    MemFileSys() = default;
    ~MemFileSys() override { MemFileSys::Disconnect(); }

    /** Makes the "mem://" prototype known to FileSysLib::InitForQV. */
    static XwFileSys* MakePrototype() { return new MemFileSys(); }

    // The scope-taking overloads of the base stay visible.
    using XwFileSys::CloseDownload;
    using XwFileSys::CloseUpload;
    using XwFileSys::OpenDownload;
    using XwFileSys::OpenUpload;

    XwFileSys* Clone() const override { return new MemFileSys(); }
    bool GetBool(int prop) override;
    CStringW GetStr(int prop) const override;
    bool ConnectFS(const XwConnectInfo& conn, ICopyProgress* progress, ZotTermErr& err, CStringW& errText) override;
    void Disconnect() override;
    bool ListDir(const CStringW& path, ZOT::CZotList<CFileInfo>& list, ZotTermErr& err, CStringW& errText) override;
    bool GetInfo(const CStringW& path, CFileInfo& info, ZotTermErr& err, CStringW& errText) override;
    bool GetLinkInfo(const CStringW& path, CStringW& target, bool& isFolder, ZotTermErr& err,
                     CStringW& errText) override;
    bool GetLinkTargetInfo(const CStringW& path, CFileInfo& info, ZotTermErr& err, CStringW& errText) override;
    bool CreateLink(const CStringW& path, const CStringW& target, ZotTermErr& err, CStringW& errText) override;
    bool DeleteLink(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool DeleteFile(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool MakeFolder(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool DeleteFolder(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool MoveFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText) override;
    bool MoveFolder(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText) override;
    bool CopyFileFs(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText) override;
    bool OpenUpload(const CStringW& path, int64_t size, ZotTermErr& err, CStringW& errText) override;
    bool UploadBuf(const unsigned char* bytes, unsigned count, ZotTermErr& err, CStringW& errText) override;
    bool CloseUpload(bool commit, ZotTermErr& err, CStringW& errText) override;
    bool OpenDownload(const CStringW& path, int64_t expectedSize, ZotTermErr& err, CStringW& errText) override;
    bool DownloadBuf(unsigned char* bytes, unsigned capacity, unsigned& count, ZotTermErr& err,
                     CStringW& errText) override;
    bool CloseDownload(bool commit, ZotTermErr& err, CStringW& errText) override;
    bool SetFileModTime(const CStringW& path, uint32_t modTime, uint32_t creTime, ZotTermErr& err,
                        CStringW& errText) override;
    bool SetFolderModTime(const CStringW& path, uint32_t modTime, uint32_t creTime, ZotTermErr& err,
                          CStringW& errText) override;
    bool SetAttributes(const CStringW& path, uint32_t attrs, ZotTermErr& err, CStringW& errText) override;
    bool GetExtendedAttrs(const CStringW& path, XwExtAttrMap& attrs, ZotTermErr& err, CStringW& errText) override;
    bool SetExtendedAttrs(const CStringW& path, const XwExtAttrMap& attrs, ZotTermErr& err,
                          CStringW& errText) override;

    /** How many times each operation was called on this object. */
    int Calls(const std::u16string& op) const;

    // Short names of the shared types, for the implementation.
    using UploadBuffer = std::vector<unsigned char>;
    using Node = MemVolume::Node;

private:
    // Counts the call, then plays the volume's scripts; false when it fails.
    bool Enter(const char16_t* op, bool isStart, ZotTermErr& err, CStringW& errText);
    Node* Resolve(const CStringW& path, Node** parent, std::u16string* leaf);

    std::shared_ptr<MemVolume> m_volume;
    std::map<std::u16string, int> m_calls;
    // The open transfer.
    std::u16string m_uploadPath;
    UploadBuffer m_upload;
    bool m_bUploading = false;
    std::vector<unsigned char> m_download;
    size_t m_downloadPos = 0;
    bool m_bDownloading = false;
};

} // namespace kvtest
