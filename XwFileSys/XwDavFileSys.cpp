/*
 * Speaks WebDAV over one HTTP connection: requests are built as ZotHttpTxn records, sent by
 * DavRequest, and the XML answers are turned into CFileInfo entries by an event-driven parser.
 * ConnectFS must succeed first, since DavRequest refuses to work unconnected and the server traits
 * found while connecting (own server, IIS version, document service) steer later calls. Listing,
 * item status and free space share one path: a PROPFIND body, DavRequestXml, then ParseResponse.
 * Requests held in memory are repeated after network failures, while streamed uploads and
 * downloads are not and must be started over by the caller. Moves and copies that a server refuses
 * get a second try with the old target set aside.
 */
#include "XwDavFileSys.h"

#include <atomic>
#include <cstring>

#include "zot-hash.h"
#include "zot-path.h"
#include "zot-process.h"
#include "zot-string-num.h"
#include "zot-string-util.h"
#include "zot-time.h"
#include "zot-trace.h"
#include "zot-url.h"
#include "zot-utf.h"

const char16_t* const DavFileSysZotSock::kDocServiceSuffix = u".docs.live.net";

namespace {

// Shared by all objects of the process. It is atomic so that one thread can set it while another
// connects; null means that no address counts as own storage.
std::atomic<DavFileSysZotSock::OwnStorageSource> g_ownStorageSource{nullptr};

// Upper bound on the sends of one repeatable request. The backoff can give up earlier, as
// DavRequest stops as soon as its Wait fails.
constexpr int kMaxDavAttempts = 289;

// Asks for just the properties that the parser turns into a listing entry. A property added here
// also needs a branch in OnText, and a place in OnStartElement if a failed status for it is to
// count.
const char kListingBody[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\">\t<D:prop>"
                            "\t\t<D:resourcetype/>\t\t<D:getlastmodified/>\t\t<D:getcontentlength/>"
                            "\t</D:prop></D:propfind>";
const char kQuotaBody[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\">\t<D:prop>"
                          "\t\t<D:resourcetype/>\t\t<D:quota-available-bytes/>\t\t<D:quota-used-bytes/>"
                          "\t</D:prop></D:propfind>";
// Used as a format string: its one %s takes the time as an Internet date. Any literal percent sign
// added to this text would have to be doubled.
const char kPropPatchBody[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propertyupdate xmlns:D=\"DAV:\" "
                              "xmlns:MS=\"urn:schemas-microsoft-com\">\t<D:set>\t\t<D:prop>"
                              "\t\t\t<D:getlastmodified>%s</D:getlastmodified>\t\t</D:prop>"
                              "\t</D:set></D:propertyupdate>";

bool Is(const CStringA& name, const char* what) { return name.CompareNoCase(what) == 0; }

// An empty prefix matches every text, so callers whose prefix may be empty must test for that
// themselves.
bool StartsNoCase(const CStringW& text, const CStringW& prefix)
{
    return text.GetLength() >= prefix.GetLength() && text.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
}

// The unescaped, decoded form of an href or request path, ending in "/".
CStringW DecodedPath(const CStringA& path)
{
    CStringW out;
    CStringW decodeErr;
    // A path that does not decode cleanly is reported and then converted by the plain UTF-8
    // routine, so the entry still gets some name instead of stopping the whole listing.
    if (!XwDecodeUtf8Path(true, QvUrlUnEscape8(path), out, decodeErr)) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"XwDecodeUtf8Path", 0);
        out = XwUtf8ToUnicode(QvUrlUnEscape8(path));
    }
    // The closing "/" makes prefix comparisons work on whole components: "/dav/doc/" is no prefix
    // of "/dav/docs/x/", though "/dav/doc" would be one of "/dav/docs/x".
    if (out.IsEmpty() || out[out.GetLength() - 1] != u'/')
        out += u'/';
    return out;
}

/** Whether the last step of an href begins with ".": such a name is hidden,
 *  as the local disk counts it, so both sides of a job treat it alike. */
bool IsDotName(const CStringA& href)
{
    const CStringW path = DecodedPath(href);
    // DecodedPath ends in "/", so one character can always be cut. "/dav/.git/" becomes
    // "/dav/.git", its last slash is at 4 and the character at 5 is the dot. For "/" the trimmed
    // text is empty, no slash is found (-1) and the bounds test gives false.
    const CStringW trimmed = path.Left(path.GetLength() - 1);
    const int slash = trimmed.ReverseFind(u'/');
    return slash + 1 < trimmed.GetLength() && trimmed[slash + 1] == u'.';
}

} // namespace

// ---- multi-status parser ----------------------------------------------------------

bool CDavXmlParser::ParseResponse(const CStringA& body, ZOT::CZotList<CFileInfo>& list, const CStringA& host,
                                  const CStringA& requestPath, bool lengthRequired, ICopyProgress* progress,
                                  ZotTermErr& err, CStringW& errText)
{
    // The list is borrowed for the length of this call only and the pointer is cleared after the
    // parse. Entries are appended, never removed, so a parse that fails midway leaves those
    // already read in the caller's list.
    m_pList = &list;
    m_sHost = host;
    m_sRequestPath = requestPath;
    m_bLengthRequired = lengthRequired;
    m_pProgress = progress;
    // The two quota values outlive the call: GetFreeDiskSpace reads them from the parser
    // afterwards. Resetting them here keeps the numbers of an earlier answer from passing for
    // those of this one.
    m_nAvailable = kUnknown;
    m_nUsed = kUnknown;
    m_state = 0;
    m_quotaState = 0;
    m_cur.Empty();
    m_propNames.clear();
    errText.Empty();
    const bool ok = ParseDocument(body.GetString(), body.GetLength(), err, errText);
    m_pList = nullptr;
    // Only a protocol error, meaning the body was not the expected XML, gets an extract of the
    // body added. Servers and proxies often answer with an HTML page, so up to 60 characters of
    // its text go into the message; an unprintable body is shown in printable form, from its first
    // 8192 bytes at most.
    if (ok || err != ZotErrProtocol)
        return ok;
    const auto* bytes = reinterpret_cast<const unsigned char*>(body.GetString());
    if (IsPrintable(bytes, body.GetLength())) {
        CStringA text;
        if (ZotHtmlToText(body, text, true) && !text.IsEmpty())
            errText += CStringW(u" -- Parsing HTML: ") + XwUtf8ToUnicode(text).Left(60);
    } else {
        errText += CStringW(u" -- Parsing binary: ") + QvPrintableW(body.Left(8192));
    }
    return false;
}

// Tells whether the propstat now being read named this property. OnText uses it to decide whether
// a failed status concerns the entry itself.
bool CDavXmlParser::PropNamesHold(const char* name) const
{
    for (const CStringA& n : m_propNames)
        if (Is(n, name))
            return true;
    return false;
}

// Starts a fresh entry at each response and a fresh list of property names at each propstat. A
// response may hold several propstat blocks, each with its own status, and clearing the names
// keeps one block's failure from being charged to the properties of another.
void CDavXmlParser::OnStartElement(const CStringA& name)
{
    if (Is(name, "response") || Is(name, "library")) {
        m_cur.Empty();
        m_state = ST_RESPONSE;
    } else if (Is(name, "propstat")) {
        m_propNames.clear();
    } else if (Is(name, "resourcetype") || Is(name, "getlastmodified") || Is(name, "getcontentlength") ||
               Is(name, "quota-used-bytes") || Is(name, "quota-available-bytes")) {
        m_propNames.push_back(name);
    }
}

// Fills the current entry from the text of the innermost element and records in m_state what has
// been seen. Failures are stored in the entry (m_bRc, m_sErr) rather than returned, so one bad
// item does not stop the parse of the others.
void CDavXmlParser::OnText(const CStringA& innermost, const CStringA& text)
{
    // Text outside every element drops the entry in progress; without ST_RESPONSE, everything up
    // to the next response start is then ignored.
    if (innermost.IsEmpty()) {
        m_cur.Empty();
        m_state = 0;
        return;
    }
    if (!(m_state & ST_RESPONSE))
        return;
    // The name is worked out relative to the request path, so m_sRequestPath must hold the path
    // that was really sent. The hidden attribute is judged from the raw href, because the name is
    // empty when the href is the requested item itself.
    if (Is(innermost, "href")) {
        m_cur.m_sName = NameFromHref(text);
        if (IsDotName(text))
            m_cur.m_nAttrs |= ZOT_FILE_ATTR_HIDDEN;
        m_state |= ST_HREF;
    } else if (Is(innermost, "getlastmodified")) {
        uint32_t t = 0;
        ZotTermErr timeErr;
        CStringW timeText;
        // The listing asks for no creation time, so the modification time stands in for both. An
        // unreadable date marks the entry as failed instead of giving it time 0.
        if (XwInetTimeToUnixTime(text.GetString(), t, timeErr, timeText)) {
            m_cur.m_nModTime = t;
            m_cur.m_nCreTime = t;
            m_state |= ST_MODTIME;
        } else {
            m_cur.m_bRc = false;
            m_cur.m_sErr = timeText;
        }
    } else if (Is(innermost, "getcontentlength")) {
        uint64_t v = 0;
        ZotTermErr numErr;
        CStringW numText;
        // The bound keeps the value within what the signed 64-bit size can hold. A length that is
        // unreadable or above it leaves ST_LENGTH unset, so OnEndElement reports the file as
        // having no length when one is required.
        if (XwParseUInt64(text.GetString(), "getcontentlength", v, numErr, numText) && v <= uint64_t(kUnknown)) {
            m_cur.m_nSize = int64_t(v);
            m_state |= ST_LENGTH;
        } else {
            m_cur.m_nSize = kUnknown;
        }
    } else if (Is(innermost, "quota-available-bytes")) {
        int64_t v = 0;
        ZotTermErr numErr;
        CStringW numText;
        if (XwParseInt64(text.GetString(), "quota-available-bytes", v, numErr, numText)) {
            m_nAvailable = v;
            m_quotaState |= ST_AVAILABLE;
        }
        m_state |= ST_AVAILABLE;
    } else if (Is(innermost, "quota-used-bytes")) {
        int64_t v = 0;
        ZotTermErr numErr;
        CStringW numText;
        if (XwParseInt64(text.GetString(), "quota-used-bytes", v, numErr, numText))
            m_nUsed = v;
        m_state |= ST_USED;
        m_quotaState |= ST_USED;
    } else if (Is(innermost, "status")) {
        // Twelve characters cover the protocol and the code, so the reason phrase, which servers
        // word differently, does not matter.
        if (text.Left(12) == "HTTP/1.1 200" || text.Left(12) == "HTTP/1.0 200")
            return;
        // A failed status counts against the entry only when its propstat named a listing
        // property; missing quota properties alone do no harm. A collection already seen is
        // exempt, because servers commonly answer 404 for the length of a folder. For example, a
        // folder with a 200 block for resourcetype followed by a 404 block for getcontentlength
        // stays a good entry.
        if ((PropNamesHold("resourcetype") || PropNamesHold("getlastmodified") ||
             PropNamesHold("getcontentlength")) &&
            !(m_state & ST_COLLECTION)) {
            m_cur.m_bRc = false;
            m_cur.m_nSize = 0;
            CStringW decoded;
            CStringW decodeErr;
            m_cur.m_sErr = QvUtf8ToUnicode(text, decoded, decodeErr) ? decoded : QvPrintableW(text);
            // Counts the length as settled, so that OnEndElement does not replace the server's
            // status text with the message about a missing getcontentlength.
            m_state |= ST_LENGTH;
        }
    }
}

// Completes the entry. The collection element sits inside resourcetype, so its end marks the entry
// as a folder before the end of the response adds it to the list.
void CDavXmlParser::OnEndElement(const CStringA& name)
{
    if (Is(name, "collection")) {
        if (m_state & ST_RESPONSE) {
            m_state |= ST_COLLECTION;
            m_cur.SetFolder();
        }
    } else if (Is(name, "response")) {
        // An entry needs an href, as its name comes from there; a response without one is reported
        // and left out.
        if ((m_state & (ST_RESPONSE | ST_HREF)) == (ST_RESPONSE | ST_HREF)) {
            // Whatever was not marked as a collection is a file. A missing length then makes the
            // entry fail if the caller required one, so that a file of unknown size is not taken
            // for an empty one.
            if (!(m_state & ST_COLLECTION)) {
                m_cur.m_bFolder = false;
                m_cur.m_bLink = false;
                m_cur.m_bFile = true;
                if (!(m_state & ST_LENGTH) && m_bLengthRequired) {
                    m_cur.m_bRc = false;
                    m_cur.m_sErr = CStringW(u"File has no getcontentlength attribute: ") + m_cur.m_sName;
                }
            }
            if (m_pList)
                m_pList->AddTail(m_cur);
        } else {
            ZotAssertFailedLine(__FILE__, __LINE__, m_state, u"response with href", 0);
        }
        m_state = 0;
    }
}

// Gives the item's name relative to the requested folder. For request path "/dav/docs/" the href
// "/dav/docs/a%20b.txt" decodes to "/dav/docs/a b.txt/", and the rest after the prefix, without
// its slash, is "a b.txt". The href of the requested item itself leaves an empty name, which
// ListDir uses to drop the folder's own entry.
CStringW CDavXmlParser::NameFromHref(const CStringA& href) const
{
    CStringA path = href;
    CUrl url;
    // Servers may send a full URL or just a path. Only the path part is compared, and an href that
    // cannot be split as a URL is used as it stands.
    if (url.CrackUrl(XwUtf8ToUnicode(href).GetString()))
        path = QvUnicodeToUtf8(url.GetUrlPathFull());
    const CStringW hrefPath = DecodedPath(path);
    const CStringW requestPath = DecodedPath(m_sRequestPath);
    CStringW name;
    // The comparison ignores case because some servers return the path in another case than was
    // asked. The name itself keeps the case of the href.
    if (StartsNoCase(hrefPath, requestPath)) {
        name = hrefPath.Mid(requestPath.GetLength());
    } else {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"href under the request path", 0);
        // An href outside the request path still gives a name, its last component, after being
        // reported.
        CStringW trimmed = hrefPath.Left(hrefPath.GetLength() - 1);
        name = trimmed.Mid(trimmed.ReverseFind(u'/') + 1) + u"/";
    }
    XwRemoveTailSlash(name);
    return name;
}

// ---- the file system ----------------------------------------------------------------

DavFileSysZotSock::~DavFileSysZotSock() { DavFileSysZotSock::Init(); }

// Returns the object to its unconnected state; ConnectFS runs it before anything else, so traits
// of a former server do not carry over. Quota counts as available until a server's answer shows
// otherwise.
void DavFileSysZotSock::Init()
{
    m_bQuotaAvailable = true;
    m_bOwnServer = false;
    m_nIisVersion = 0;
    m_bDocService = false;
    m_bSlashOnce = false;
    m_sDavHeader.Empty();
    XwInetFileSys::Init();
}

// The own-server and quota answers depend on the connection: the first is settled in ConnectFS,
// the second can change with each GetFreeDiskSpace. Callers should therefore ask after connecting.
bool DavFileSysZotSock::GetBool(int prop)
{
    switch (prop) {
    case 28: case 31: case 32: case 110: case 111: case 113: case 116: case 119: case 121: case 122: case 123:
    case 124: case 131:
        return true;
    case FSP_HAS_FREE_SPACE:
        return m_bQuotaAvailable;
    case FSP_SETS_FILE_TIME:
        return m_bOwnServer;
    default:
        return false;
    }
}

CStringW DavFileSysZotSock::GetStr(int prop) const
{
    switch (prop) {
    case FSP_NAME:
        return CStringW(u"WebDAV");
    case FSP_SCHEME:
        return CStringW(u"http://");
    case FSP_FORCED_EXT:
        return m_bDocService ? CStringW(u".doc") : CStringW();
    case FSP_DESCRIPTION:
        return m_bConnected ? CStringW(u"WebDAV: ") + m_sStatus[1] : CStringW(u"Disconnected");
    default:
        return CStringW();
    }
}

void DavFileSysZotSock::ForceStop() { m_connection.DisconnectAbort(); }

// Escapes a server path for the request line. HTTP needs at least "/", so an empty path becomes
// that.
CStringA DavFileSysZotSock::RequestPath(const CStringW& serverPath)
{
    return serverPath.IsEmpty() ? CStringA("/") : ZotEncodeAndEscapePath(serverPath);
}

// Builds the full address that MOVE and COPY need in their Destination header. Scheme and host are
// those of the connection in use, so this is meaningful only while connected. A trailing "/" is
// stripped, which is why MoveFolder adds its own.
CStringA DavFileSysZotSock::DestinationFor(const CStringW& path) const
{
    // Scheme and host as the request's Host line names them: without a port.
    CStringW address = CStringW(m_connection.m_bCurHttps ? u"https://" : u"http://") +
                       XwUtf8ToUnicode(m_connection.m_sCurHostA) + GetServerPath(path);
    XwRemoveTailOfficalUrlSep(address);
    return ZotEncodeAndEscapePath(address);
}

// Sends one request and repeats it after network failures where that is possible. Headers are
// appended to txn, so every call needs a freshly prepared one. On failure txn.m_nStatus tells the
// cases apart: 0 means that no HTTP status was received, another value is the server's refusal.
bool DavFileSysZotSock::DavRequest(ZotHttpTxn& txn, ZotTermErr& err, CStringW& errText)
{
    if (!m_bConnected) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        err = ZotErrGeneral;
        errText = u"WebDAV FS is not connected";
        return false;
    }
    if (txn.m_sPathA.IsEmpty())
        txn.m_sPathA = "/";
    if (!m_conn.m_sDeviceID.IsEmpty()) {
        ZotHttpAddHeaderStr(txn.m_sHeadersA, "x-zot-auth-deviceid", m_conn.m_sDeviceID);
        const CStringA descr = QvUnicodeToUtf8(XwSysUserName() + u" on " + XwGetComputerName());
        ZotHttpAddHeaderStr(txn.m_sHeadersA, "x-zot-auth-devicedescr", ZotBase64Encode(descr, true));
    }
    // The one-time password goes out with a single request and is then forgotten, since later
    // requests must not present a used one. Repeats within the loop below still carry it, because
    // it is already part of txn's headers.
    if (!m_conn.m_sOtp.IsEmpty()) {
        ZotHttpAddHeaderStr(txn.m_sHeadersA, "x-zot-auth-alt-otp", m_conn.m_sOtp);
        ZotHttpAddHeaderStr(txn.m_sHeadersA, "x-zot-auth-alt-memorize", "1");
        m_conn.m_sOtp.Empty();
    }
    // A body streamed by the caller, or to it, cannot be sent again from
    // here: the caller starts such a transfer over.
    const bool repeatable = txn.m_nBodyType != 2 && txn.m_nRecvMode == 0;
    // A streamed transfer is prepared by BeginTransfer in OpenUpload or OpenDownload instead.
    if (repeatable)
        OpenRequest();
    for (int attempt = 0; attempt < kMaxDavAttempts; ++attempt) {
        // Cleared before each attempt, so that a status or error text of an earlier try cannot be
        // mistaken for the result of this one.
        txn.m_nStatus = 0;
        err = ZotErrNone;
        errText.Empty();
        if (ZotHttpSendReceive(m_connection, m_request, txn, err, errText)) {
            m_bConnectionLost = false;
            m_backoff.Recover();
            // The first answer that carries these headers sets them. ConnectFS reads the server
            // name to recognise IIS and own servers, and Probe reads the DAV header.
            if (m_sStatus[1].IsEmpty())
                m_sStatus[1] = XwUtf8ToUnicode(txn.GetRecvHeader("server"));
            if (m_sDavHeader.IsEmpty())
                m_sDavHeader = txn.GetRecvHeader("dav");
            return true;
        }
        // A stop asked for by the user or the job ends the loop at once. The connection is dropped
        // because an unread answer may still be on it and would be taken for that of the next
        // request.
        if (ZotIsJobStopErr(err)) {
            m_connection.DisconnectSilent();
            return false;
        }
        // Repeating makes sense only once a connection has worked: before that, a network failure
        // more likely means a wrong address and goes straight back to the caller.
        if (ZotIsNetworkErr(err) && m_bConnectedOnce) {
            m_connection.DisconnectSilent();
            // A copy, because errText is also handed to Wait for its own message.
            const CStringW what = errText;
            // The pause also applies to a streamed transfer, although it is not repeated here, so
            // the caller's new start comes after the wait. When the waiting is given up for
            // another reason than a stop, the connection is marked as lost.
            if (!m_backoff.Wait(what, errText, err)) {
                if (err != ZotErrStopped)
                    m_bConnectionLost = true;
                return false;
            }
            if (repeatable)
                continue;
            return false;
        }
        // The server's own refusals end here without a repeat, as the same request would most
        // likely get the same answer.
        return false;
    }
    errText += u"; DavRequest: Too many retries";
    FsLog(LOG_WARNING, errText + u"\n");
    return false;
}

// Receive mode 0 collects the whole answer in m_sRecvBodyA for the parser, and it is also one of
// the conditions under which DavRequest may repeat the request.
bool DavFileSysZotSock::DavRequestXml(ZotHttpTxn& txn, ZotTermErr& err, CStringW& errText)
{
    txn.m_nRecvMode = 0;
    if (!txn.m_sBodyA.IsEmpty())
        txn.m_sHeadersA += "Content-Type: text/xml; charset=\"utf-8\"\r\n";
    txn.m_sHeadersA += "Accept: text/xml, application/xml\r\n";
    return DavRequest(txn, err, errText);
}

// Checks with OPTIONS that the root answers. For a known own-storage address any failure is final,
// and a demand for a second factor passes the server's channel on to the progress object. For
// other servers any HTTP answer will do, since some refuse OPTIONS yet serve the rest; a refusal
// or a missing DAV header is only logged. Go by the return value: err and errText may still be
// filled when it is true.
bool DavFileSysZotSock::Probe(bool known, ZotTermErr& err, CStringW& errText)
{
    const CStringA probe = RequestPath(GetServerPath(u"") + u"/");
    ZotHttpTxn txn;
    txn.m_sMethodA = "OPTIONS";
    txn.m_sPathA = probe;
    if (known) {
        if (DavRequest(txn, err, errText)) {
            m_sStatus[1] = u"Kelvanor Omnia";
            return true;
        }
        if (err == ZotErrSecondFactor && m_pProgress)
            m_pProgress->cbSetAltChannel(txn.GetRecvHeader("x-zot-auth-alt-otp"));
        return false;
    }
    if (!DavRequest(txn, err, errText)) {
        if (txn.m_nStatus == 0)
            return false;
        errText = CStringW(u"WebDAV OPTIONS returns HTTP error: ") + errText;
        FsLog(LOG_WARNING, errText + u"\n");
    }
    if (m_sDavHeader.IsEmpty()) {
        errText = CStringW(u"Path does not return WebDAV header, may be not WebDAV: ") + XwUtf8ToUnicode(probe);
        FsLog(LOG_WARNING, errText + u"\n");
    }
    return true;
}

void DavFileSysZotSock::SetOwnStorageSource(OwnStorageSource source)
{
    g_ownStorageSource.store(source);
}

// Tells whether an address lies under one of the two prefixes that the registered source supplies.
// Empty prefixes are skipped, as they would match every address.
bool DavFileSysZotSock::IsOwnStorageAddress(const CStringW& address)
{
    const OwnStorageSource source = g_ownStorageSource.load();
    if (!source)
        return false;
    CStringW own[2];
    source(own[0], own[1]);
    for (const CStringW& prefix : own) {
        // "https://host" must not claim "https://host.elsewhere" or
        // "https://host:4431" for itself.
        if (prefix.IsEmpty() || !StartsNoCase(address, prefix))
            continue;
        // An address that ends exactly where the prefix does is treated as if "/" followed, so the
        // bare address matches as well.
        const char16_t next = address.GetLength() > prefix.GetLength() ? address[prefix.GetLength()] : u'/';
        if (next == u'/' || next == u'?' || next == u'#' || (next == u':' && prefix.Find(u':', 8) < 0))
            return true;
    }
    return false;
}

bool DavFileSysZotSock::ConnectFS(const XwConnectInfo& conn, ICopyProgress* progress, ZotTermErr& err,
                                  CStringW& errText)
{
    // Must precede the assignments below, as it wipes the state of a former connection.
    Init();
    m_conn = conn;
    SetProgress(progress);
    CStringW root;
    if (!ParseUrlEtc(m_conn, "http", 80, "https", 443, false, root, err, errText)) {
        err = ZotErrGeneral;
        return false;
    }
    m_sRootDir = root;
    const bool known = IsOwnStorageAddress(m_conn.m_sUrl);
    if (known) {
        m_bOwnServer = true;
        // On port 443 an own-storage address always has its certificate checked, whatever the
        // connection settings allow. On other ports the settings stand.
        if (m_record.m_nPort == 443) {
            m_conn.m_bBadCerts = false;
            m_record.m_bNoCertCheck = false;
            m_connection.m_bNoCertCheck = false;
        }
    }
    m_record.m_sCertFile = m_conn.m_sPrivateKey;

    // At most three connects: one with the shorter cipher lists after a
    // server's internal-error alert, one in the safe TLS mode for an old
    // IIS.
    for (int round = 0; round < 3; ++round) {
        if (!m_connection.ConnectHttp(m_record, m_pProgress, err, errText)) {
            // The 0x80 bit doubles as the mark that this fallback was used, so a second alert of
            // the same kind ends the connect with its error.
            if (errText.Find(u"tlsv1 alert internal error") >= 0 && !(m_record.m_nSslMode & 0x80)) {
                m_record.m_nSslMode = (m_record.m_nSslMode | 0x80) & ~0x20u;
                continue;
            }
            return false;
        }
        m_sServer = ConstructServer();
        m_sStatus[0] = m_sRootDir;
        // Both flags must be set before Probe: DavRequest refuses to send without m_bConnected and
        // repeats after network failures only with m_bConnectedOnce.
        m_bConnectedOnce = true;
        m_bConnected = true;
        m_nIisVersion = 0;

        // An own-storage address with a folder gets the strict probe, and its result is that of
        // the connect. Without a folder the lenient probe runs as for any other server.
        if (known && !m_sRootDir.IsEmpty())
            return Probe(true, err, errText);
        if (!Probe(false, err, errText))
            return false;

        // A reference, so the edits below change the description that GetStr returns. The tests on
        // the server name must come before the prefixes are put in front of it.
        CStringW& descr = m_sStatus[1];
        if (StartsNoCase(descr, u"ZotSocket/"))
            m_bOwnServer = true;
        descr.Trim();
        const int iis = descr.Find(u"IIS/");
        if (iis >= 0) {
            const char16_t c = iis + 4 < descr.GetLength() ? descr[iis + 4] : 0;
            // A digit from 5 to 9 is taken as the version, so "IIS/8.5" gives 8. Any other
            // character, or none, gives 1, which keeps 0 for servers that are not IIS.
            m_nIisVersion = c >= u'5' && c <= u'9' ? int(c - u'0') : 1;
            // TLS 1.2 is the oldest protocol this client offers, so the
            // socket never reports TLS 1.0 and no reconnect happens here.
            if (m_nIisVersion >= 7 && !(m_record.m_nSslMode & 0x40) &&
                m_connection.m_socket.GetSSLMode().Left(6) == "TLS1.0") {
                m_record.m_nSslMode = 93;
                CStringW line;
                line.Format(u"IIS-%d and TLS 1.0 detected, reconnecting in safe TLS 1.0 mode: %s\n", m_nIisVersion,
                            descr.GetString());
                FsLog(LOG_WARNING, line);
                m_connection.DisconnectSilent();
                m_sStatus[1].Empty();
                continue;
            }
            if (m_nIisVersion < 7 || (m_record.m_nSslMode & 0x40))
                descr = CStringW(u"IIS server: ") + descr;
        } else if (!descr.IsEmpty()) {
            descr = CStringW(u"DAV server: ") + descr;
        }
        const CStringW host = XwUtf8ToUnicode(m_record.m_sHostA);
        const CStringW suffix(kDocServiceSuffix);
        // The suffix begins with a dot, so hosts below that domain match but the bare domain does
        // not. A match makes GetStr report ".doc" as the forced extension.
        m_bDocService = host.GetLength() >= suffix.GetLength() &&
                        host.Right(suffix.GetLength()).CompareNoCase(suffix) == 0;
        if (m_bDocService)
            descr = CStringW(u"OfficeLive server: ") + descr;
        return true;
    }
    return false;
}

bool DavFileSysZotSock::ListDir(const CStringW& path, ZOT::CZotList<CFileInfo>& list, ZotTermErr& err,
                                CStringW& errText)
{
    list.RemoveAll();
    ZotHttpTxn txn;
    txn.m_sMethodA = "PROPFIND";
    txn.m_sPathA = RequestPath(GetServerPath(path) + u"/");
    // Kept for the parser, which cuts this path from the hrefs to get the names. The closing "/"
    // names the folder as a collection.
    const CStringA sentPath = txn.m_sPathA;
    txn.m_sHeadersA = "Depth: 1\r\n";
    txn.m_sBodyA = kListingBody;
    if (!DavRequestXml(txn, err, errText))
        return false;
    // Gives the user a chance to stop between the answer and its parse, which can take long for a
    // large folder.
    if (!ICopyProgress::ProgressCombo(m_pProgress, false, 0, err, errText))
        return false;
    if (!m_parser.ParseResponse(txn.m_sRecvBodyA, list, m_record.m_sHostA, sentPath, true, m_pProgress, err,
                                errText))
        return false;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        // GetNext moves pos on before the entry is judged, so the entry can be removed through the
        // saved position. After RemoveAt the reference info is no longer valid, hence the
        // immediate continue.
        const POSITION here = pos;
        const CFileInfo& info = list.GetNext(pos);
        // With "Depth: 1" the answer also holds the folder itself, whose name relative to the
        // request is empty.
        if (info.m_sName.IsEmpty()) {
            list.RemoveAt(here);
            continue;
        }
        // A failed entry stays in the list with m_bRc false and the call still succeeds; errText
        // then holds the text of the last such entry.
        if (!info.m_bRc)
            errText = info.m_sErr;
    }
    DropInvalidNames(path, list);
    return true;
}

bool DavFileSysZotSock::GetInfo(const CStringW& path, CFileInfo& info, ZotTermErr& err, CStringW& errText)
{
    info.Empty();
    // The flag is taken and cleared before any return, so it affects this one call and cannot leak
    // into the next.
    const bool slash = m_bSlashOnce;
    m_bSlashOnce = false;
    const CStringW serverPath = GetServerPath(path);
    // The server's top level is a folder by definition and is answered without a request.
    if (serverPath.IsEmpty()) {
        info.SetFolder();
        return true;
    }
    ZotHttpTxn txn;
    txn.m_sMethodA = "PROPFIND";
    txn.m_sPathA = RequestPath(slash ? serverPath + u"/" : serverPath);
    const CStringA sentPath = txn.m_sPathA;
    txn.m_sHeadersA = "Depth: 0\r\n";
    txn.m_sBodyA = kListingBody;
    if (!DavRequestXml(txn, err, errText)) {
        // WebDAV servers use 409 where a parent folder is missing, so for the caller it means the
        // same as 404: the item is not there.
        if (txn.m_nStatus == 404 || txn.m_nStatus == 409)
            err = ZotErrNotFound;
        return false;
    }
    ZOT::CZotList<CFileInfo> list;
    if (!m_parser.ParseResponse(txn.m_sRecvBodyA, list, m_record.m_sHostA, sentPath, true, m_pProgress, err,
                                errText))
        return false;
    if (list.IsEmpty()) {
        err = ZotErrNotFound;
        errText = u"Not Found in the List";
        return false;
    }
    // "Depth: 0" asks about the item alone, so the first entry is the answer. Its name is empty
    // when the server returns the path that was asked, so callers must not rely on info.m_sName.
    info = list.GetHead();
    if (!info.m_bRc) {
        err = ZotErrProtocol;
        errText = CStringW(u"server item error: ") + info.m_sErr;
        return false;
    }
    return true;
}

// Asks with a trailing "/" first, because some servers do not accept a collection named like a
// file, and then without it. m_bSlashOnce carries the choice to GetInfo; it is cleared before the
// second try in case the first one ended before using it.
bool DavFileSysZotSock::IsFolder(const CStringW& path, bool& isFolder, ZotTermErr& err, CStringW& errText)
{
    m_bSlashOnce = true;
    if (XwFileSys::IsFolder(path, isFolder, err, errText))
        return true;
    m_bSlashOnce = false;
    return XwFileSys::IsFolder(path, isFolder, err, errText);
}

bool DavFileSysZotSock::GetFreeDiskSpace(const CStringW&, int64_t& available, int64_t& free, int64_t& total,
                                         ZotTermErr& err, CStringW& errText)
{
    available = free = total = 0;
    ZotHttpTxn txn;
    txn.m_sMethodA = "PROPFIND";
    txn.m_sPathA = RequestPath(GetServerPath(u"") + u"/");
    const CStringA sentPath = txn.m_sPathA;
    txn.m_sHeadersA = "Depth: 0\r\n";
    txn.m_sBodyA = kQuotaBody;
    if (!DavRequestXml(txn, err, errText))
        return false;
    // Set only after the server has answered, so a network failure does not turn the feature off.
    // It stays false unless both numbers arrive.
    m_bQuotaAvailable = false;
    ZOT::CZotList<CFileInfo> list;
    // The quota request does not ask for getcontentlength, so its absence must not count as an
    // error here.
    if (!m_parser.ParseResponse(txn.m_sRecvBodyA, list, m_record.m_sHostA, sentPath, false, m_pProgress, err,
                                errText))
        return false;
    if (m_parser.m_nAvailable == CDavXmlParser::kUnknown || m_parser.m_nUsed == CDavXmlParser::kUnknown) {
        err = ZotErrGeneral;
        errText = u"GetFreeDiskSpace not available";
        return false;
    }
    m_bQuotaAvailable = true;
    available = m_parser.m_nAvailable;
    free = m_parser.m_nAvailable;
    // WebDAV gives no total, so it is the sum: 300 bytes available and 700 used make 1000. Free
    // and available are the same number.
    total = m_parser.m_nAvailable + m_parser.m_nUsed;
    return true;
}

// "Overwrite: F" makes the server refuse when the target exists. MoveOrCopy uses this to set a
// target aside and to put it back, and neither step may replace another file.
bool DavFileSysZotSock::MoveWithin(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    ZotHttpTxn txn;
    txn.m_sMethodA = "MOVE";
    txn.m_sPathA = RequestPath(GetServerPath(from));
    ZotHttpAddHeaderStr(txn.m_sHeadersA, "Destination", DestinationFor(to));
    txn.m_sHeadersA += "Overwrite: F\r\n";
    return DavRequest(txn, err, errText);
}

bool DavFileSysZotSock::MoveOrCopy(bool move, const CStringW& from, const CStringW& to, ZotTermErr& err,
                                   CStringW& errText)
{
    // Builds the request anew for each try, since DavRequest adds headers to the record it is
    // given. "Overwrite: T" asks the server to replace the target.
    const auto request = [&](ZotHttpTxn& txn) {
        txn.m_sMethodA = move ? "MOVE" : "COPY";
        txn.m_sPathA = RequestPath(GetServerPath(from));
        ZotHttpAddHeaderStr(txn.m_sHeadersA, "Destination", DestinationFor(to));
        txn.m_sHeadersA += "Overwrite: T\r\n";
        return DavRequest(txn, err, errText);
    };
    ZotHttpTxn txn;
    if (request(txn))
        return true;
    // Only these refusals may come from an existing target. 404 is not among them, nor is 0, so a
    // missing source or a lost connection never touches the target. 412 counts for MOVE alone.
    static const unsigned kMoveRetry[] = {400, 403, 405, 409, 412, 500, 502};
    static const unsigned kCopyRetry[] = {400, 403, 405, 409, 500, 502};
    bool retry = false;
    for (unsigned s : move ? std::vector<unsigned>(std::begin(kMoveRetry), std::end(kMoveRetry))
                           : std::vector<unsigned>(std::begin(kCopyRetry), std::end(kCopyRetry)))
        retry = retry || txn.m_nStatus == s;
    if (!retry) {
        if (move)
            errText = CStringW(u"Cannot MOVE: ") + errText;
        return false;
    }
    // Some servers refuse to replace an existing target. It is moved aside
    // under a temporary name beside it, not deleted, so that a repeat that
    // fails too puts it back instead of losing it. The name ends in the
    // temporary extension: a copy left by a lost connection is never
    // synchronised, and the scan removes it once it is old.
    const CStringW aside = to + u"." + QvUtf8ToUnicode(XwGenerateRandomString()) + XwGetTempFileExt(*this);
    bool kept = true;
    {
        // Separate error variables, so that the reason for the first refusal survives in errText
        // while the target is moved.
        ZotTermErr e;
        CStringW t;
        if (!MoveWithin(to, aside, e, t)) {
            if (e != ZotErrNotFound) {
                errText += CStringW(u"; And cannot move the target aside: ") + t;
                err = e;
                return false;
            }
            kept = false; // no target: nothing to keep
        }
    }
    ZotHttpTxn again;
    if (request(again)) {
        // The new file is in place, so failing to delete the old one is logged and does not fail
        // the operation.
        ZotTermErr e;
        CStringW t;
        if (kept && !Delete(GetServerPath(aside), e, t))
            FsLog(2, CStringW(u"Cannot delete the replaced target ") + GetResolvedURL(aside) + u": " + t);
        return true;
    }
    if (kept) {
        ZotTermErr e;
        CStringW t;
        if (!MoveWithin(aside, to, e, t))
            errText += CStringW(u"; And cannot move the target back from ") + aside + u": " + t;
    }
    return false;
}

bool DavFileSysZotSock::MoveFile(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    return MoveOrCopy(true, from, to, err, errText);
}

bool DavFileSysZotSock::CopyFileFs(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    return MoveOrCopy(false, from, to, err, errText);
}

bool DavFileSysZotSock::MoveFolder(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText)
{
    ZotHttpTxn txn;
    txn.m_sMethodA = "MOVE";
    // Collections are named with their trailing "/", the target too: some
    // servers refuse a folder addressed as a file (400, "is collection").
    txn.m_sPathA = RequestPath(GetServerPath(from) + u"/");
    // DestinationFor strips a trailing separator, so the "/" has to be added after it. No
    // Overwrite header is sent, which WebDAV defines as permission to replace the target.
    ZotHttpAddHeaderStr(txn.m_sHeadersA, "Destination", DestinationFor(to) + "/");
    txn.m_sHeadersA += "Depth: infinity\r\n";
    if (DavRequest(txn, err, errText))
        return true;
    errText = CStringW(u"Cannot MOVE: ") + errText;
    return false;
}

bool DavFileSysZotSock::SimpleRequest(const char* verb, const CStringW& serverPath, const CStringA& headers,
                                      ZotTermErr& err, CStringW& errText)
{
    ZotHttpTxn txn;
    txn.m_sMethodA = verb;
    txn.m_sPathA = RequestPath(serverPath);
    txn.m_sHeadersA = headers;
    return DavRequest(txn, err, errText);
}

// Takes a server path, not an item path: callers convert with GetServerPath first.
bool DavFileSysZotSock::Delete(const CStringW& serverPath, ZotTermErr& err, CStringW& errText)
{
    if (SimpleRequest("DELETE", serverPath, CStringA(), err, errText))
        return true;
    // What is gone already needs no deleting.
    if (err != ZotErrNotFound)
        return false;
    err = ZotErrNone;
    errText.Empty();
    return true;
}

bool DavFileSysZotSock::DeleteFile(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    return Delete(GetServerPath(path), err, errText);
}

// The trailing "/" addresses the collection. In WebDAV, DELETE on a collection removes everything
// in it, so the folder need not be empty.
bool DavFileSysZotSock::DeleteFolder(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    return Delete(GetServerPath(path) + u"/", err, errText);
}

// MKCOL creates one level only: the parent must exist, and a folder already there is an error.
bool DavFileSysZotSock::MakeFolder(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    return SimpleRequest("MKCOL", GetServerPath(path) + u"/", CStringA(), err, errText);
}

// Only own servers are asked to set a modification time; GetBool announces the same through
// FSP_SETS_FILE_TIME. The creation time is ignored.
bool DavFileSysZotSock::SetFileModTime(const CStringW& path, uint32_t modTime, uint32_t, ZotTermErr& err,
                                       CStringW& errText)
{
    if (!m_bOwnServer) {
        errText = u"SetFileModTime not available in DAV, use File Copy instead";
        return false;
    }
    CStringA when;
    if (!XwUnixTimeToInetTime(modTime, when, errText))
        return false;
    ZotHttpTxn txn;
    txn.m_sMethodA = "PROPPATCH";
    txn.m_sPathA = RequestPath(GetServerPath(path));
    txn.m_sBodyA.Format(kPropPatchBody, when.GetString());
    return DavRequestXml(txn, err, errText);
}

// Sends the request header with the announced size; the caller then streams the body, and the
// server's verdict is read in CloseUpload. "Translate: F" tells IIS to treat the path as a plain
// file instead of running it as a script or page.
bool DavFileSysZotSock::OpenUpload(const CStringW& path, int64_t size, ZotTermErr& err, CStringW& errText)
{
    BeginTransfer(size);
    m_txn.m_sMethodA = "PUT";
    m_txn.m_sPathA = RequestPath(GetServerPath(path));
    m_txn.m_sHeadersA = "Content-Type: application/octet-stream\r\nTranslate: F\r\n";
    m_txn.m_nBodyType = 2;
    m_txn.m_nBodyLen = size;
    return DavRequest(m_txn, err, errText);
}

// With commit, checks the byte count and then waits for the server's answer, so success is known
// only here. Without commit, the connection is cut so that the server sees an incomplete body, and
// the call succeeds.
bool DavFileSysZotSock::CloseUpload(bool commit, ZotTermErr& err, CStringW& errText)
{
    EndCounting();
    if (commit) {
        // With 1000 bytes announced and 900 sent, the server still waits for 100, so the
        // connection cannot carry another request and must be dropped.
        if (m_nTransferred != m_nExpectedSize) {
            // The server must not take a short body for the whole file.
            m_connection.DisconnectSilent();
            m_txn.Empty();
            err = ZotErrGeneral;
            errText.Format(u"DAV upload: actual uploaded=%lld, expected uploaded=%lld, wrong upload",
                           (long long)m_nTransferred, (long long)m_nExpectedSize);
            return false;
        }
        // A failed answer also drops the connection, as unread bytes could remain on it. After a
        // good one it stays open for the next request.
        if (!ZotHttpRecvHeaderSmallBody(m_connection, m_request, m_txn, err, errText)) {
            m_connection.DisconnectSilent();
            m_txn.Empty();
            return false;
        }
    } else {
        m_connection.DisconnectSilent();
    }
    m_txn.Empty();
    return true;
}

bool DavFileSysZotSock::OpenDownload(const CStringW& path, int64_t expectedSize, ZotTermErr& err,
                                     CStringW& errText)
{
    BeginTransfer(expectedSize);
    m_txn.m_sMethodA = "GET";
    m_txn.m_sPathA = RequestPath(GetServerPath(path));
    m_txn.m_sHeadersA = "Translate: F\r\n";
    // Mode 2 leaves the body to be streamed to the caller. DavRequest therefore does not repeat
    // the request after a network failure, and the caller has to open the download again.
    m_txn.m_nRecvMode = 2;
    return DavRequest(m_txn, err, errText);
}
