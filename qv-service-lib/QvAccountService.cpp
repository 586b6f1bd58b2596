#include "QvAccountService.h"

#include <cstring>

#include "xw-url.h"
#include "zot-fileio.h"
#include "zot-hash.h"
#include "zot-http.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-process.h"
#include "zot-sysinfo.h"
#include "zot-trace.h"
#include "zot-url.h"
#include "zot-utf.h"

namespace {

constexpr const char16_t* kWrongDataFormat = u"Wrong data format";

void Assert(int line, const char16_t* expression)
{
    ZotAssertFailedLine("QvAccountService", line, 0, expression, 0);
}

void SetError(CQvErrorInfo& error, ZotErrType kind, const CStringW& text)
{
    error.m_errType = kind;
    error.m_sMessage = text;
}

void ResetError(CQvErrorInfo& error)
{
    error.m_nReserved = 0;
    error.m_sMessage.Empty();
    error.m_errType = ZotErrNone;
}

CStringA Md5Hex(const CStringW& text) { return XwMd5HashAsHexStr(QvUnicodeToUtf8(text)); }

/** The common header lines of the service's requests: the content type and
 *  the product's own user agent. */
CStringA CommonHeaders(const char* contentType)
{
    CStringA block;
    block.Format("Content-Type: %s\r\nAccept: */*\r\nUser-Agent: Kelvanor/%d.%d.%d.%d (%S)\r\n", contentType, 2, 1, 1,
                 1, g_sOSversion.GetString());
    return block;
}

void AddDeviceHeaders(CStringA& block)
{
    ZotHttpAddHeaderStr(block, "x-zot-auth-deviceid", QvGetQVODeviceId());
    ZotHttpAddHeaderStr(block, "x-zot-auth-devicedescr", ZotBase64Encode(QvUnicodeToUtf8(QvGetQVODeviceDescr()), true));
}

/** Runs one request on a connection of its own. */
bool Exchange(const CStringW& url, const char* method, const CStringA& headers, const CStringA& body,
              const CStringW& user, const CStringW& password, bool useProxy, bool useSystemHttpLibrary,
              ICopyProgress* progress, ZotHttpTxn& txn, CQvErrorInfo& error)
{
    ZotHttpConnectoid record;
    record.m_sUrl = url;
    record.m_bUseProxy = useProxy;
    record.m_bUseWinInet = useSystemHttpLibrary;
    record.m_sUser = user;
    record.m_sPassword = password;
    txn.m_sMethodA = method;
    txn.m_sHeadersA = headers;
    txn.m_sBodyA = body;
    ZotTermErr err;
    CStringW errText;
    const bool ok = DoZotHttpTxnAndClose(txn, record, progress, err, errText);
    XwSecureEmptyW(record.m_sPassword);
    if (!ok)
        SetError(error, err.m_kind, errText);
    return ok;
}

/** Whether a text would end or split the header line it goes into. */
bool HasControlChar(const CStringW& text)
{
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] < 0x20 || text[i] == 0x7F)
            return true;
    return false;
}

/** A JSON member "key":"value" with both texts escaped to ASCII. */
CStringA JsonMember(const char16_t* key, const CStringW& value)
{
    CStringA member;
    member += "\"";
    member += QvUnicodeToUtf8(JSONEscapeStr(CStringW(key)));
    member += "\":\"";
    member += QvUnicodeToUtf8(JSONEscapeStr(value));
    member += "\"";
    return member;
}

bool GetText(const CJSONDocument::CValue& obj, const char16_t* name, CStringW& text)
{
    text.Empty();
    return obj.GetValue(CStringW(name), text);
}

ZotErrType ErrorKindByName(const CStringW& name)
{
    static const struct
    {
        const char16_t* name;
        int kind;
    } kNames[] = {
        {u"ProxyAuthBad", 1}, {u"AuthRejected", 2}, {u"AuthNeedOTP", 3},  {u"Connectivity", 4}, {u"SocketClosed", 5},
        {u"LocalErr", 6},     {u"AccessDenied", 7}, {u"LockedFile", 8},   {u"ServerErr", 9},    {u"DiskFull", 10},
        {u"MemoryFull", 11},  {u"MustRetry", 12},   {u"UserStop", 13},    {u"Disconnected", 14},
        {u"BadServerErr", 15}, {u"NotInCache", 16}, {u"NotFound", 17},    {u"NotReady", 18},    {u"EndOfFile", 19},
    };
    if (name.IsEmpty())
        return ZotErrNone;
    for (const auto& entry : kNames)
        if (name.CompareNoCase(entry.name) == 0)
            return ZotErrType(entry.kind);
    return ZotErrProtocol;
}

/** The percent-escaped form of one path segment. */
CStringW EscapeSegment(const CStringW& text)
{
    const CStringA utf8 = QvUnicodeToUtf8(text);
    const bool dots = utf8 == "." || utf8 == "..";
    static const char kHex[] = "0123456789ABCDEF";
    CStringW out;
    for (int i = 0; i < utf8.GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '~' || (c == '.' && !dots);
        if (keep) {
            out += char16_t(c);
        } else {
            out += u'%';
            out += char16_t(kHex[c >> 4]);
            out += char16_t(kHex[c & 15]);
        }
    }
    return out;
}

CStringW ServiceUrl(const CStringW& host, const CStringW& path)
{
    return CStringW(u"https://") + host + path;
}

// ---- the status text --------------------------------------------------------------

CStringW Caption(const CStringW& name)
{
    CStringW caption;
    if (name == u"login")
        caption = CLocalizedString(u"IDS_Install_KelvanorOnlineID", u"User ID:");
    else if (name == u"password")
        caption = CLocalizedString(u"IDS_Install_KelvanorOnlinePassword", u"Account Password:");
    else if (name == u"name")
        caption = CLocalizedString(u"IDS_Install_FullName", u"Your Name:");
    else if (name == u"email")
        caption = CLocalizedString(u"IDS_Install_Email", u"Email:");
    else if (name == u"phone")
        caption = CLocalizedString(u"IDS_Install_Phone", u"Phone:");
    else
        caption = name;
    caption.TrimRight(u": \t");
    return caption;
}

CStringW FieldMessage(const CQvoAccountCreationStatus::CField& field)
{
    const CStringW caption = Caption(field.m_sName);
    const bool isLogin = field.m_sName == u"login";
    const bool isNumber = field.m_sType == u"number";
    CStringW number;
    if (field.m_bExists) {
        if (isLogin)
            return CLocalizedString(u"IDS_Install_LoginExist",
                                    u"User ID is already taken. Please choose a different User ID.");
        return CLocalizedString(u"IDS_Setup_FieldExists",
                                u"The value \"%1\" of \"%2\" is already in use. Please enter other value.",
                                field.m_sValue, caption);
    }
    if (field.m_bValueMissing)
        return CLocalizedString(u"IDS_Setup_FieldRequired",
                                u"You did not complete the required field \"%1\" which is required for signup.",
                                caption);
    if (field.m_nAt >= 0) {
        if (isLogin)
            return CLocalizedString(
                u"IDS_Install_NotAlphaNumericLogin",
                u"User ID should be an alphanumeric string, i.e. with no spaces, and no special characters.");
        CStringW ch;
        if (field.m_nAt < field.m_sValue.GetLength())
            ch = field.m_sValue.Mid(field.m_nAt, 1);
        return CLocalizedString(u"IDS_Setup_FieldValueHasWrongChar",
                                u"\"%1\" contains invalid char '%2'. Please enter valid value.", caption, ch);
    }
    if (field.m_nLength >= 0) {
        number.Format(u"%d", field.m_nLength);
        return CLocalizedString(u"IDS_Setup_FieldValueRequiredLength",
                                u"A value of \"%1\" field must be %2 characters long", caption, number);
    }
    if (field.m_bMaxExceeded) {
        if (!isNumber)
            return CLocalizedString(u"IDS_Setup_FieldValueExceededMaxLength", u"A value of \"%1\" field is too long",
                                    caption);
        number.Format(u"%d", field.m_nMax);
        return CLocalizedString(u"IDS_Setup_FieldValueExceededMaxNum",
                                u"A value of \"%1\" field can not be more than %2.", caption, number);
    }
    if (field.m_bBelowMin) {
        number.Format(u"%d", field.m_nMin);
        if (!isNumber)
            return CLocalizedString(u"IDS_Setup_FieldValueExceededMinLength",
                                    u"A value of \"%1\" field must be at least %2 characters long.", caption, number);
        return CLocalizedString(u"IDS_Setup_FieldValueExceededMinNum",
                                u"A value of \"%1\" field can not be less than %2.", caption, number);
    }
    return CLocalizedString(u"IDS_Setup_FieldValueWrong", u"A value of \"%1\" field is invalid", caption);
}

// ---- replies of the form interface ----------------------------------------------------

/** Applies one code of a form reply; false for a code it does not know. */
bool ApplyFormCode(int code, CQvoAccountCreationStatus::CField& field, CStringW& text)
{
    auto set = [&field](const char16_t* name) { field.m_sName = name; };
    switch (code) {
    case 302: set(u"login"); field.m_bExists = true; return true;
    case 304: set(u"login"); field.m_bValueMissing = true; return true;
    case 306: set(u"password"); field.m_bValueMissing = true; return true;
    case 307: set(u"login"); field.m_nAt = 0; return true;
    case 309:
        text += CLocalizedString(
            u"IDS_Install_NotRetyped",
            u"You did not complete the required fields \"Confirm Password\" which are required for signup.");
        return true;
    case 310:
        set(u"password");
        field.m_sType = u"string";
        field.m_bBelowMin = true;
        field.m_nMin = 6;
        return true;
    case 311:
        set(u"login");
        field.m_sType = u"string";
        field.m_bBelowMin = true;
        field.m_nMin = 6;
        return true;
    case 312: set(u"name"); field.m_bValueMissing = true; return true;
    case 313:
        text += CLocalizedString(u"IDS_Install_InvalidMail",
                                 u"You have entered an invalid email, please enter your valid email address.");
        return true;
    case 403: text += CLocalizedString(u"IDS_Install_AccessDenied", u"Access Denied"); return true;
    case 501: text += CLocalizedString(u"IDS_Install_Unexpected", u"Unexpected Server Error"); return true;
    default: return false;
    }
}

/** A decimal number after leading blanks, as far as the digits go. */
int ParseCode(const CStringA& text)
{
    int i = 0;
    while (i < text.GetLength() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.GetLength() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    while (i < text.GetLength() && text[i] >= '0' && text[i] <= '9' && value < 100000000)
        value = value * 10 + (text[i++] - '0');
    return int(negative ? -value : value);
}

void ReadFormReply(const CStringA& body, CQvoAccountCreationStatus& status)
{
    if (body.GetLength() >= 2 && body[0] == 'O' && body[1] == 'K') {
        status.m_bOk = true;
        return;
    }
    const int blank = body.Find(' ');
    const int lineFeed = body.Find('\n');
    bool unknown = true;
    if (blank >= 0 && lineFeed > blank) {
        unknown = false;
        const CStringA codes = body.Mid(blank + 1, lineFeed - blank - 1);
        CQvoAccountCreationStatus::CField field;
        int start = 0;
        for (;;) {
            const int comma = codes.Find(',', start);
            const CStringA piece = comma < 0 ? codes.Mid(start) : codes.Mid(start, comma - start);
            status.m_sText += u"\n";
            if (!ApplyFormCode(ParseCode(piece), field, status.m_sText))
                unknown = true;
            if (comma < 0)
                break;
            start = comma + 1;
        }
        if (!field.m_sName.IsEmpty())
            status.m_fields.push_back(field);
        status.m_sText.TrimRight(u'\n').TrimLeft(u'\n');
    }
    if (unknown)
        status.m_sText = CLocalizedString(u"IDS_Install_WrongReply", u"Wrong reply from Kelvanor Omnia Server");
}

// ---- replies of the JSON interface ------------------------------------------------------

void ReadField(const CJSONDocument::CValue& element, CQvoAccountCreationStatus::CField& field)
{
    if (!GetText(element, u"name", field.m_sName))
        Assert(__LINE__, u"bHaveAll");
    if (!GetText(element, u"value", field.m_sValue)) {
        field.m_bValueMissing = true;
        return;
    }
    bool exists = false;
    if (element.GetBool(u"exists", exists) && exists) {
        field.m_bExists = true;
        return;
    }
    int n = 0;
    if (element.GetInt(u"at", n)) {
        field.m_nAt = n;
        return;
    }
    GetText(element, u"type", field.m_sType);
    if (element.GetInt(u"length", n)) {
        field.m_nLength = n;
    } else if (element.GetInt(u"max", n)) {
        field.m_nMax = n;
        field.m_bMaxExceeded = true;
    } else if (element.GetInt(u"min", n)) {
        field.m_nMin = n;
        field.m_bBelowMin = true;
    }
}

void ReadJsonReply(const CJSONDocument::CValue& root, CQvoAccountCreationStatus& status)
{
    const CJSONDocument::CValue* response = nullptr;
    CStringW state, description, zotError;
    bool haveState = false, haveDescription = false, haveZotError = false;
    if (root.GetObj(u"response", response)) {
        haveState = GetText(*response, u"status", state);
        haveDescription = GetText(*response, u"description", description);
        haveZotError = GetText(*response, u"zotError", zotError);
    }
    if (!haveZotError && !haveState && !haveDescription)
        Assert(__LINE__, u"bHaveSome");
    if (state == u"ok") {
        status.m_bOk = true;
        return;
    }
    const ZOT::CAutoPtrList<CJSONDocument::CValue>* elements = nullptr;
    if (response && response->GetArrayElementsList(u"fields", elements)) {
        for (auto pos = elements->GetHeadPosition(); pos;) {
            const CJSONDocument::CValue* element = elements->GetNext(pos);
            if (!element || !element->IsObject())
                continue;
            CQvoAccountCreationStatus::CField field;
            ReadField(*element, field);
            status.m_fields.push_back(field);
        }
        return;
    }
    if (!description.IsEmpty())
        status.m_sText = description;
    else if (!zotError.IsEmpty())
        status.m_sText = zotError;
    else
        status.m_sText = QvWrongReplyText();
}

} // namespace

// ---- creation status ---------------------------------------------------------------------

void CQvoAccountCreationStatus::Reset()
{
    m_bOk = false;
    m_sText.Empty();
    m_fields.clear();
}

CStringW CQvoAccountCreationStatus::ToString() const
{
    if (m_bOk)
        return CStringW();
    if (m_fields.empty())
        return m_sText;
    CStringW text;
    for (const CField& field : m_fields) {
        text += u"\n";
        text += FieldMessage(field);
    }
    text.TrimRight(u'\n').TrimLeft(u'\n');
    return text;
}

CStringW QvWrongReplyText()
{
    return CLocalizedString(u"IDS_Install_WrongReply", u"Wrong reply from Kelvanor Omnia Server");
}

// ---- account creation ----------------------------------------------------------------------

bool QvCreateQvoAccount(const CQvoAccountCreationInfo& info, const CStringW& host, bool useQvApi, bool useProxy,
                        bool useSystemHttpLibrary, ICopyProgress* progress, CQvoAccountCreationStatus& status,
                        CQvErrorInfo& error)
{
    if (useQvApi)
        return QvCreateQvoAccountUsingQvApiServer(info, host, useProxy, useSystemHttpLibrary, progress, status,
                                                  error);
    return QvCreateQvoAccountUsingPhpServer(info, host, useProxy, useSystemHttpLibrary, progress, status, error);
}

namespace {

QvAccountServiceSiteProvider g_accountServiceSite = nullptr;

} // namespace

void QvSetAccountServiceSiteProvider(QvAccountServiceSiteProvider provider)
{
    g_accountServiceSite = provider;
}

bool QvCreateQvoAccountAt(const CQvAccountServiceSite& site, const CStringW& password, const CStringW& login,
                          const CStringW& email, const CStringW* name, CStringW& message)
{
    CQvoAccountCreationInfo info;
    info.m_sLogin = login;
    info.m_sPassword = password;
    info.m_sName = name ? *name : login;
    info.m_sEmail = email;

    const bool partner = site.m_sEdition.Left(8) == u"Brisetta";
    const bool useProxy = g_proxy.m_bSystem || g_proxy.m_bManual;
    CQvoAccountCreationStatus status;
    CQvErrorInfo error;
    const bool answered =
        QvCreateQvoAccount(info, site.m_sHost, !partner, useProxy, site.m_bUseSystemHttpLibrary, nullptr, status, error);

    message.Empty();
    if (error.m_errType == ZotErrProxyTunnel || error.m_errType == ZotErrNetwork)
        message = CLocalizedString(2252, site.m_sHost);
    else if (error.m_sMessage.Find(u"status code 503") >= 0)
        message = CLocalizedString(2686);
    else if (error.m_sMessage.Find(u"status code 502") >= 0)
        message = CLocalizedString(2687);
    else if (error.m_nReserved != 0)
        message = error.m_sMessage;
    else if (answered && status.m_bOk)
        return true;
    else if (!answered)
        // A failed exchange with no code of its own (a refused certificate,
        // a reply that does not parse) must not read as success.
        message = error.m_sMessage.IsEmpty() ? QvWrongReplyText() : error.m_sMessage;
    else
        message = status.ToString();
    if (message.IsEmpty())
        message = QvWrongReplyText();
    return false;
}

bool createQVOAccount(const CStringW& password, const CStringW& login, const CStringW& email, const CStringW* name,
                      CStringW& message)
{
    if (!g_accountServiceSite) {
        message = u"The Kelvanor Omnia service is not configured";
        return false;
    }
    return QvCreateQvoAccountAt(g_accountServiceSite(), password, login, email, name, message);
}

bool QvCreateQvoAccountUsingQvApiServer(const CQvoAccountCreationInfo& info, const CStringW& host, bool useProxy,
                                        bool useSystemHttpLibrary, ICopyProgress* progress,
                                        CQvoAccountCreationStatus& status, CQvErrorInfo& error)
{
    CStringA headers = CommonHeaders("application/json");
    AddDeviceHeaders(headers);
    ZotHttpAddHeaderStr(headers, "x-zot-auth-alt-memorize", "1");

    // The password travels only as its digest. Long bodies are broken into
    // lines after a separating comma, as the service's readers expect.
    CStringA body = "{";
    int lineStart = 0;
    bool first = true;
    auto add = [&](const char16_t* key, const CStringW& value) {
        if (!first) {
            body += ",";
            if (body.GetLength() - lineStart > 127) {
                body += "\n";
                lineStart = body.GetLength();
            }
        }
        first = false;
        body += JsonMember(key, value);
    };
    if (!info.m_sLogin.IsEmpty())
        add(u"login", info.m_sLogin);
    add(u"password", CStringW(Md5Hex(info.m_sPassword).GetString()));
    if (!info.m_sName.IsEmpty())
        add(u"name", info.m_sName);
    if (!info.m_sEmail.IsEmpty())
        add(u"email", info.m_sEmail);
    body += "}";

    ZotHttpTxn txn;
    if (!Exchange(ServiceUrl(host, u"/qv-api?createaccount"), "POST", headers, body, CStringW(), CStringW(),
                  useProxy, useSystemHttpLibrary, progress, txn, error))
        return false;

    ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
    ZotTermErr err;
    CStringW errText;
    if (!JSONParseUtf8(txn.m_sRecvBodyA, root, err, errText)) {
        SetError(error, ZotErrProtocol, QvWrongReplyText() + u"\n" + errText);
        return false;
    }
    status.Reset();
    ResetError(error);
    ReadJsonReply(*root, status);
    return true;
}

bool QvCreateQvoAccountUsingPhpServer(const CQvoAccountCreationInfo& info, const CStringW& host, bool useProxy,
                                      bool useSystemHttpLibrary, ICopyProgress* progress,
                                      CQvoAccountCreationStatus& status, CQvErrorInfo& error)
{
    CStringA body;
    body.Format("username=%s&password=%s&name=%s&email=%s", XwEscapeURI(QvUnicodeToUtf8(info.m_sLogin)).GetString(),
                XwEscapeURI(QvUnicodeToUtf8(info.m_sPassword)).GetString(),
                XwEscapeURI(QvUnicodeToUtf8(info.m_sName)).GetString(),
                XwEscapeURI(QvUnicodeToUtf8(info.m_sEmail)).GetString());
    ZotHttpTxn txn;
    const bool ok = Exchange(ServiceUrl(host, u"/signup_direct?lang=en"), "POST",
                             CommonHeaders("application/x-www-form-urlencoded"), body, CStringW(), CStringW(),
                             useProxy, useSystemHttpLibrary, progress, txn, error);
    XwSecureEmptyA(body);
    XwSecureEmptyA(txn.m_sBodyA);
    if (!ok)
        return false;
    status.Reset();
    ResetError(error);
    ReadFormReply(txn.m_sRecvBodyA, status);
    return true;
}

// ---- file retrieval -------------------------------------------------------------------------

bool QvGetQvoFile(const CStringW& host, const CStringW& path, bool useQvApi, bool useProxy,
                  bool useSystemHttpLibrary, const CStringW& login, const CStringW& password,
                  ICopyProgress* progress, ZOT::CZotArray<uint8_t>& bytes, CQvErrorInfo& error)
{
    bytes.RemoveAll();
    ZotHttpTxn txn;
    if (QvUseOmniaDomainAsUrl(host)) {
        if (host.Left(7) == u"file://") {
            CStringW errText;
            if (!XwReadFileIntoByteArray(XwConvertFileUrlToFilePath(host), bytes, errText)) {
                SetError(error, ZotErrGeneral, errText);
                return false;
            }
            return true;
        }
        if (host.Left(7) == u"http://") {
            // The account password would go with it in the clear.
            SetError(error, ZotErrGeneral,
                     CStringW(u"The service location must be an https address, not ") + host);
            return false;
        }
        if (!Exchange(host, "GET", CStringA(), CStringA(), login, password, useProxy, useSystemHttpLibrary, progress,
                      txn, error))
            return false;
    } else if (useQvApi) {
        if (HasControlChar(login)) {
            SetError(error, ZotErrGeneral, u"The login holds a control character");
            return false;
        }
        CStringA headers = CommonHeaders("application/json");
        CStringA authorization;
        authorization.Format("ZotMD5 %s:%s", QvUnicodeToUtf8(login).GetString(), Md5Hex(password).GetString());
        ZotHttpAddHeaderStr(headers, "Authorization", authorization);
        AddDeviceHeaders(headers);
        CStringA body = "{\"request\":{\"function\":\"getfile\",\"path\":\"";
        body += QvUnicodeToUtf8(JSONEscapeStr(path));
        body += "\"}}";
        const bool ok = Exchange(ServiceUrl(host, u"/qv-api/" + EscapeSegment(login)), "POST", headers, body, login,
                                 password, useProxy, useSystemHttpLibrary, progress, txn, error);
        XwSecureEmptyA(headers);
        XwSecureEmptyA(authorization);
        if (!ok)
            return false;
        ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
        ZotTermErr err;
        CStringW errText;
        if (!JSONParseUtf8(txn.m_sRecvBodyA, root, err, errText)) {
            SetError(error, err.m_kind, errText);
            return false;
        }
        ResetError(error);
        const CJSONDocument::CValue* response = nullptr;
        if (!root->GetObj(u"response", response)) {
            SetError(error, ZotErrProtocol, QvWrongReplyText());
            return false;
        }
        CStringW state;
        GetText(*response, u"status", state);
        if (state != u"ok") {
            if (!ParseJSON(*response, error, error))
                SetError(error, ZotErrProtocol, QvWrongReplyText());
            return false;
        }
        CStringW content;
        GetText(*response, u"content", content);
        if (!ZotBase64DecodeBinary(QvUnicodeToUtf8(content), bytes)) {
            bytes.RemoveAll();
            SetError(error, ZotErrProtocol, QvWrongReplyText());
            return false;
        }
        return true;
    } else {
        // The path is a file name, not a piece of address: a blank, "#" or
        // "?" in it would otherwise cut or change the request.
        const CStringW escaped(ZotEncodeAndEscapePath(path));
        if (!Exchange(QvOmniaSyncUrl(host, login) + escaped, "GET", CStringA(), CStringA(), login, password, useProxy,
                      useSystemHttpLibrary, progress, txn, error))
            return false;
    }
    const CStringA& body = txn.m_sRecvBodyA;
    for (int i = 0; i < body.GetLength(); ++i)
        bytes.Add(static_cast<uint8_t>(body[i]));
    return true;
}

// ---- device identification and addresses -----------------------------------------------------

CStringA QvGetQVODeviceId()
{
    _GUID computer{}, user{};
    CStringW errText;
    if (!XwGetComputerGUID(computer, errText)) {
        Assert(__LINE__, u"XwGetComputerGUID");
        computer = _GUID{};
    }
    if (!XwGetUserAccountID(user, errText)) {
        Assert(__LINE__, u"XwGetUserAccountID");
        user = _GUID{};
    }
    static_assert(sizeof(_GUID) == 16, "an identifier is 16 bytes");
    unsigned char raw[16];
    CStringA id = "M";
    std::memcpy(raw, &computer, 16);
    id += XwMd5HashAsHexStr2(raw, 16);
    std::memcpy(raw, &user, 16);
    id += XwMd5HashAsHexStr2(raw, 16);
    return id;
}

CStringW QvGetQVODeviceDescr() { return XwSysUserName() + u" on " + XwGetComputerName(); }

bool QvUseOmniaDomainAsUrl(const CStringW& host)
{
    return host.Left(7) == u"file://" || host.Left(7) == u"http://" || host.Left(8) == u"https://";
}

CStringW QvOmniaSyncUrl(const CStringW& host) { return CStringW(u"https://") + host + u"/users/"; }

CStringW QvOmniaSyncUrl(const CStringW& host, const CStringW& login)
{
    return QvOmniaSyncUrl(host) + EscapeSegment(login);
}

// ---- error objects --------------------------------------------------------------------------

bool ParseJSON(const CJSONDocument::CValue& obj, CQvErrorInfo& result, CQvErrorInfo& failure)
{
    int code = 0;
    if (!obj.GetInt(u"code", code))
        code = 0;
    CStringW zotError, description;
    GetText(obj, u"zotError", zotError);
    const bool haveDescription = GetText(obj, u"description", description);
    if (code < 0 || code > 10 || !haveDescription) {
        failure.m_nReserved = 5;
        failure.m_sMessage = kWrongDataFormat;
        failure.m_errType = ZotErrNone;
        return false;
    }
    result.m_nReserved = code;
    result.m_sMessage = description;
    result.m_errType = ErrorKindByName(zotError);
    return true;
}
