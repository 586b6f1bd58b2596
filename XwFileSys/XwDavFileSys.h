#pragma once
// The WebDAV file system (DavFileSysZotSock) and its multi-status reply
// parser (CDavXmlParser).
//
// Every operation is one WebDAV request on the file system's one kept-alive
// connection: OPTIONS to probe when connecting, PROPFIND to list and to read
// item information and quota, MOVE, COPY, DELETE, MKCOL, PROPPATCH (only on
// the online account's own storage), and PUT and GET for streamed bodies.
// Requests other than PUT and GET are carried over short network outages by
// the back-off; PUT and GET are never repeated here: a transfer that fails
// is started again from its first byte by the caller.
//
// Names read from a listing pass the shared name check: an entry whose href
// gives an empty name (other than the listed folder itself), ".", "..", a
// "/" or a NUL is dropped with a level-1 log line.

#include <cstdint>
#include <vector>

#include "ExpatParser.h"
#include "XwNetFileSys.h"

/**
 * Reads a WebDAV multi-status reply into one CFileInfo per response. Names
 * are taken relative to the request path; the listed folder itself gets an
 * empty name. One object parses any number of replies.
 */
class CDavXmlParser : public CExpatParserT<CDavXmlParser>
{
public:
    static constexpr int64_t kUnknown = 0x7FFFFFFFFFFFFFFF;

    enum : uint8_t {
        ST_RESPONSE = 0x01,
        ST_HREF = 0x02,
        ST_MODTIME = 0x04,
        ST_LENGTH = 0x08,
        ST_COLLECTION = 0x10,
        ST_AVAILABLE = 0x40,
        ST_USED = 0x80,
    };

    /**
     * Parses one reply body.
     * @param host        the connection's host (UTF-8)
     * @param requestPath the escaped path of the request as sent
     * @param lengthRequired a file entry without getcontentlength is marked
     *        invalid
     * @return false with kind 9 and "XML Parser error %d at line %d col %d"
     *         and a sample of the body for a reply that is not XML
     */
    bool ParseResponse(const CStringA& body, ZOT::CZotList<CFileInfo>& list, const CStringA& host,
                       const CStringA& requestPath, bool lengthRequired, ICopyProgress* progress, ZotTermErr& err,
                       CStringW& errText);

    int64_t m_nAvailable = kUnknown;
    int64_t m_nUsed = kUnknown;
    /** The state bits of the last response; quota bits stay for the reply. */
    uint8_t m_state = 0;
    uint8_t m_quotaState = 0;

    // Handlers of CExpatParserT.
    void OnStartElement(const CStringA& name);
    void OnEndElement(const CStringA& name);
    void OnText(const CStringA& innermost, const CStringA& text);

private:
    CStringW NameFromHref(const CStringA& href) const;
    bool PropNamesHold(const char* name) const;

    ZOT::CZotList<CFileInfo>* m_pList = nullptr;
    CStringA m_sHost;
    CStringA m_sRequestPath;
    bool m_bLengthRequired = false;
    ICopyProgress* m_pProgress = nullptr;
    CFileInfo m_cur;
    std::vector<CStringA> m_propNames;
};

class DavFileSysZotSock : public XwInetFileSys
{
public:
    /** The host suffix of the outside document-storage service whose files
     *  need a fixed extension. */
    static const char16_t* const kDocServiceSuffix;

    /** Gives the addresses of the online account's own storage (https, main
     *  and secure host); an empty text stands for none. The data model
     *  installs it, as only it knows the configured service location. */
    using OwnStorageSource = void (*)(CStringW& main, CStringW& secure);
    static void SetOwnStorageSource(OwnStorageSource source);
    /** Whether address is on the account's own storage: it begins, letter
     *  case ignored, with one of the two addresses, and the host and port
     *  end there. */
    static bool IsOwnStorageAddress(const CStringW& address);

    DavFileSysZotSock() { DavFileSysZotSock::Init(); }
    ~DavFileSysZotSock() override;

    XwFileSys* Clone() const override { return new DavFileSysZotSock; }
    bool GetBool(int prop) override;
    CStringW GetStr(int prop) const override;
    void Init() override;
    void ForceStop() override;
    int GetDefaultPort() const override { return m_record.m_bHttps ? 443 : 80; }

    bool ConnectFS(const XwConnectInfo& conn, ICopyProgress* progress, ZotTermErr& err, CStringW& errText) override;
    bool ListDir(const CStringW& path, ZOT::CZotList<CFileInfo>& list, ZotTermErr& err, CStringW& errText) override;
    bool GetInfo(const CStringW& path, CFileInfo& info, ZotTermErr& err, CStringW& errText) override;
    bool IsFolder(const CStringW& path, bool& isFolder, ZotTermErr& err, CStringW& errText) override;
    bool GetFreeDiskSpace(const CStringW& path, int64_t& available, int64_t& free, int64_t& total, ZotTermErr& err,
                          CStringW& errText) override;
    bool MoveFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText) override;
    bool MoveFolder(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText) override;
    bool CopyFileFs(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText) override;
    bool DeleteFile(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool DeleteFolder(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool MakeFolder(const CStringW& path, ZotTermErr& err, CStringW& errText) override;
    bool SetFileModTime(const CStringW& path, uint32_t modTime, uint32_t creTime, ZotTermErr& err,
                        CStringW& errText) override;
    bool OpenUpload(const CStringW& path, int64_t size, ZotTermErr& err, CStringW& errText) override;
    using XwFileSys::OpenUpload;
    bool CloseUpload(bool commit, ZotTermErr& err, CStringW& errText) override;
    using XwFileSys::CloseUpload;
    bool OpenDownload(const CStringW& path, int64_t expectedSize, ZotTermErr& err, CStringW& errText) override;
    using XwFileSys::OpenDownload;

    /** Sends one prepared transaction with the device headers, the one-time
     *  code, and the back-off for requests that may be repeated. */
    bool DavRequest(ZotHttpTxn& txn, ZotTermErr& err, CStringW& errText);
    /** DavRequest with the reply body read into memory and the XML header
     *  lines. */
    bool DavRequestXml(ZotHttpTxn& txn, ZotTermErr& err, CStringW& errText);

    bool m_bQuotaAvailable = true;
    bool m_bOwnServer = false;
    int m_nIisVersion = 0;
    bool m_bDocService = false;
    bool m_bSlashOnce = false;
    CStringA m_sDavHeader;

private:
    /** The escaped request path of a server path ("/" when empty). */
    static CStringA RequestPath(const CStringW& serverPath);
    /** The Destination header value for a target path. */
    CStringA DestinationFor(const CStringW& path) const;
    /**
     * MOVE or COPY. When the server refuses (400, 403, 405, 409, 500, 502;
     * 412 for a MOVE), the target is moved aside, the request repeated
     * once, and then the aside copy deleted, or moved back when the repeat
     * failed too.
     */
    bool MoveOrCopy(bool move, const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText);
    /** MOVE that never replaces what is at the target (Overwrite: F). */
    bool MoveWithin(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText);
    bool SimpleRequest(const char* verb, const CStringW& serverPath, const CStringA& headers, ZotTermErr& err,
                       CStringW& errText);
    bool Probe(bool known, ZotTermErr& err, CStringW& errText);
    /** DELETE; an item already gone counts as deleted. */
    bool Delete(const CStringW& serverPath, ZotTermErr& err, CStringW& errText);

    CDavXmlParser m_parser;
};
