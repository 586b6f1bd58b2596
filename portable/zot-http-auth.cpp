// HTTP authentication challenges, Basic and Digest.
#include "zot-http-auth.h"

#include <cstring>

#include <openssl/crypto.h>

#include "zot-hash.h"
#include "zot-trace.h"
#include "zot-utf.h"

// ---- secrets ----------------------------------------------------------------------

void XwSecureEmptyA(CStringA& s)
{
    const int n = s.GetLength();
    if (n > 0) {
        char* buffer = s.GetBuffer();
        OPENSSL_cleanse(buffer, size_t(n));
        s.ReleaseBufferSetLength(0);
    }
    s.Empty();
}

void XwSecureEmptyW(CStringW& s)
{
    const int n = s.GetLength();
    if (n > 0) {
        char16_t* buffer = s.GetBuffer();
        OPENSSL_cleanse(buffer, size_t(n) * sizeof(char16_t));
        s.ReleaseBufferSetLength(0);
    }
    s.Empty();
}

// ---- XwAuthMethod -------------------------------------------------------------------

XwAuthMethod::XwAuthMethod() : m_params(17)
{
}

XwAuthMethod::~XwAuthMethod() = default;

XwAuthMethod::XwAuthMethod(const XwAuthMethod& other)
    : m_sNameA(other.m_sNameA), m_sValueA(other.m_sValueA), m_params(17)
{
}

XwAuthMethod& XwAuthMethod::operator=(const XwAuthMethod& other)
{
    m_sNameA = other.m_sNameA;
    m_sValueA = other.m_sValueA;
    return *this;
}

// ---- tokens ----------------------------------------------------------------------

CStringA XwGetAuthTokenA(const CStringA& text, bool allowEquals, int& pos, bool& atEnd)
{
    const char* s = text.GetString();
    const int n = text.GetLength();
    if (pos < 0)
        pos = 0;
    if (pos > n)
        pos = n;
    while (pos < n && (s[pos] == ' ' || s[pos] == '\t'))
        ++pos;
    atEnd = pos >= n;
    if (atEnd)
        return CStringA();

    const char c = s[pos];
    if (c == ',' || c == ';' || (c == '=' && allowEquals)) {
        ++pos;
        return CStringA(&c, 1);
    }
    if (c == '"') {
        const int start = pos + 1;
        const void* close = std::memchr(s + start, '"', size_t(n - start));
        const int end = close ? int(static_cast<const char*>(close) - s) : n;
        pos = close ? end + 1 : n;
        return CStringA(s + start, end - start);
    }
    const int start = pos;
    while (pos < n) {
        const char d = s[pos];
        if (d == ',' || d == ';' || d == ' ' || d == '\t' || d == '"' || (d == '=' && allowEquals))
            break;
        ++pos;
    }
    return CStringA(s + start, pos - start);
}

// ---- challenge parser ------------------------------------------------------------

namespace {

bool Fail(ZotTermErr& err, CStringW& errText, ZotErrType kind, const char16_t* text)
{
    err = kind;
    errText = text;
    return false;
}

enZotAuthMethod ChooseMethod(const XwAuthMethodMap& methods, int digestFirst, int zotMd5First)
{
    if (digestFirst >= 0 && zotMd5First >= 0)
        return zotMd5First > digestFirst ? enZotAuthZotMd5 : enZotAuthDigest;
    if (digestFirst >= 0)
        return enZotAuthDigest;
    if (zotMd5First >= 0)
        return enZotAuthZotMd5;
    if (methods.Lookup(CStringA("ntlm")))
        return enZotAuthNtlm;
    if (methods.Lookup(CStringA("basic")))
        return enZotAuthBasic;
    if (methods.Lookup(CStringA("passport1.4")))
        return enZotAuthPassport;
    return enZotAuthNone;
}

} // namespace

bool ZotHttpGetAuthMethod(const CStringA& header, XwAuthMethodMap& methods, enZotAuthMethod& chosen,
                          bool valueMode, ZotTermErr& err, CStringW& errText)
{
    methods.RemoveAll();
    chosen = enZotAuthNone;
    if (header.IsEmpty())
        return Fail(err, errText, ZotErrAuth, u"no auth header");

    // Every token read moves pos forward, except the return to savedPos;
    // savedPos is cleared by that return and only set again further on, so
    // the loop ends within a number of steps bounded by the header's bytes.
    int pos = 0;
    int savedPos = -1;   // where a scheme may start after "name=value,"
    bool atEnd = false;
    int schemeNo = 0;
    int digestFirst = -1;
    int zotMd5First = -1;
    CStringA token;

    for (;;) {
        token = XwGetAuthTokenA(header, false, pos, atEnd);
        if (atEnd)
            break;
        CStringA name = token;
        name.Trim();
        name.MakeLower();
        XwAuthMethod occurrence;
        occurrence.m_sNameA = name;
        XwAuthMethod& method = methods[name];
        method = occurrence;   // name and value replaced, parameters kept
        if (name == "digest" && digestFirst < 0)
            digestFirst = schemeNo;
        if (name == "zotmd5" && zotMd5First < 0)
            zotMd5First = schemeNo;
        ++schemeNo;

        const bool blobScheme = name == "ntlm" || name == "negotiate" || name == "kerberos";
        if (blobScheme || (valueMode && (name == "basic" || name == "zotmd5"))) {
            token = XwGetAuthTokenA(header, false, pos, atEnd);
            if (atEnd)
                break;
            if (token != ";") {
                method.m_sValueA = token;
                // Another header line may follow the blob.
                token = XwGetAuthTokenA(header, false, pos, atEnd);
            }
        } else {
            bool nextScheme = false;
            for (;;) {
                token = XwGetAuthTokenA(header, true, pos, atEnd);
                if (atEnd || token == ";")
                    break;
                const CStringA paramName = token;
                token = XwGetAuthTokenA(header, true, pos, atEnd);
                if (atEnd || token != "=") {
                    if (savedPos >= 0 && token != "," && token != ";") {
                        // The "name" was the next scheme on the same line.
                        pos = savedPos;
                        savedPos = -1;
                        nextScheme = true;
                        break;
                    }
                    return Fail(err, errText, ZotErrProtocol, u"bad = after name");
                }
                token = XwGetAuthTokenA(header, true, pos, atEnd);
                if (atEnd)
                    return Fail(err, errText, ZotErrProtocol, u"bad token after name =");
                method.m_params[paramName] = token;
                token = XwGetAuthTokenA(header, true, pos, atEnd);
                if (atEnd || token == ";")
                    break;
                if (token != ",")
                    return Fail(err, errText, ZotErrProtocol, u"no , after name=value");
                savedPos = pos;
            }
            if (nextScheme)
                continue;
        }
        if (atEnd || token != ";")
            break;
        // A new header line: a saved position belongs to the line before.
        savedPos = -1;
    }

    if (methods.IsEmpty())
        return Fail(err, errText, ZotErrAuth, u"no authentication methods");
    chosen = ChooseMethod(methods, digestFirst, zotMd5First);
    return true;
}

// ---- Basic ----------------------------------------------------------------------

namespace {

CStringA BasicLine(const char* prefix, const CStringA& user, const CStringA& password)
{
    CStringA credentials;
    credentials.Preallocate(user.GetLength() + 1 + password.GetLength());
    credentials += user;
    credentials += ":";
    credentials += password;
    CStringA encoded = ZotBase64Encode(credentials, false);
    XwSecureEmptyA(credentials);
    CStringA line;
    line.Preallocate(int(std::strlen(prefix)) + encoded.GetLength() + 2);
    line += prefix;
    line += encoded;
    line += "\r\n";
    XwSecureEmptyA(encoded);
    return line;
}

} // namespace

CStringA ZotBasicAuthHeader(const CStringW& user, const CStringW& password)
{
    CStringA user8 = QvUnicodeToUtf8(user);
    CStringA password8 = QvUnicodeToUtf8(password);
    CStringA line = BasicLine("Authorization: Basic ", user8, password8);
    XwSecureEmptyA(password8);
    return line;
}

CStringA ZotProxyBasicAuthHeader(const CStringA& user, const CStringA& password)
{
    return BasicLine("Proxy-Authorization: Basic ", user, password);
}

// ---- Digest -------------------------------------------------------------------

namespace {

CStringA DigestParam(const XwAuthMethod* digest, const char* name)
{
    if (!digest)
        return CStringA();
    const auto* pair = digest->m_params.Lookup(CStringA(name));
    return pair ? pair->m_value : CStringA();
}

// Writes value between double quotes. Line breaks and other control
// characters are left out, so that no value can start a header line of its
// own. The user id and the request target are ours and may hold '"' or '\':
// those take a backslash (escapeQuotes), as a quoted string wants. Values
// echoed from the challenge cannot hold '"' (the tokenizer ends a quoted
// token there) and go back byte for byte.
void AppendQuoted(CStringA& out, const CStringA& value, bool escapeQuotes)
{
    out += '"';
    const int n = value.GetLength();
    for (int i = 0; i < n; ++i) {
        const char c = value.GetString()[i];
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            continue;
        if (escapeQuotes && (c == '"' || c == '\\'))
            out += '\\';
        out += c;
    }
    out += '"';
}

CStringA RandomCNonce()
{
    // The client nonce protects the user against chosen-plaintext answers of
    // the server, so it comes from the random source, fresh per challenge.
    unsigned char random[8];
    ZotGenSalt8(random);
    CStringA cnonce;
    cnonce.Format("%02x%02x%02x%02x", random[0], random[1], random[2], random[3]);
    OPENSSL_cleanse(random, sizeof random);
    return cnonce;
}

} // namespace

ZotDigestAuth::ZotDigestAuth()
{
    Empty();
}

ZotDigestAuth::~ZotDigestAuth()
{
    XwSecureEmptyA(m_sSessKeyA);
}

void ZotDigestAuth::Empty()
{
    m_nQop = 0;
    m_bMd5Sess = false;
    m_sRealmA.Empty();
    m_sNonceA.Empty();
    m_sOpaqueA.Empty();
    m_nNonceCount = 0;
    m_sCNonceA.Empty();
    XwSecureEmptyA(m_sSessKeyA);
}

bool ZotDigestAuth::Parse(const XwAuthMethodMap& methods, const CStringW& user, const CStringW& password,
                          bool& stale)
{
    return ParseWithCNonce(methods, user, password, stale, RandomCNonce());
}

bool ZotDigestAuth::ParseWithCNonce(const XwAuthMethodMap& methods, const CStringW& user,
                                    const CStringW& password, bool& stale, const CStringA& cnonce)
{
    Empty();
    const XwAuthMethodMap::CPair* entry = methods.Lookup(CStringA("digest"));
    const XwAuthMethod* digest = entry ? &entry->m_value : nullptr;

    m_sRealmA = DigestParam(digest, "realm");
    m_sNonceA = DigestParam(digest, "nonce");
    m_sOpaqueA = DigestParam(digest, "opaque");
    m_bMd5Sess = DigestParam(digest, "algorithm").CompareNoCase("MD5-sess") == 0;
    m_nQop = DigestParam(digest, "qop").CompareNoCase("auth-int") == 0 ? 2 : 1;
    stale = DigestParam(digest, "stale").CompareNoCase("true") == 0;
    m_sCNonceA = cnonce;

    CStringA password8 = QvUnicodeToUtf8(password);
    CStringA a1;
    a1.Format("%s:%s:%s", QvUnicodeToUtf8(user).GetString(), m_sRealmA.GetString(), password8.GetString());
    XwSecureEmptyA(password8);
    CStringA ha1 = XwMd5HashAsHexStr(a1);
    XwSecureEmptyA(a1);
    if (m_bMd5Sess) {
        CStringA sess;
        sess.Format("%s:%s:%s", ha1.GetString(), m_sNonceA.GetString(), m_sCNonceA.GetString());
        m_sSessKeyA = XwMd5HashAsHexStr(sess);
        XwSecureEmptyA(sess);
        XwSecureEmptyA(ha1);
    } else {
        m_sSessKeyA = ha1;
        ha1.Empty();   // shares its buffer with the session key
    }
    return true;
}

CStringA ZotDigestAuth::GetResp(const CStringA& method, const CStringA& uri, const CStringW& user)
{
    ZOTASSERT(!m_sSessKeyA.IsEmpty());
    CStringA a2;
    a2.Format("%s:%s", method.GetString(), uri.GetString());
    const CStringA ha2 = XwMd5HashAsHexStr(a2);

    ++m_nNonceCount;
    CStringA toHash;
    toHash.Format("%s:%s:%08x:%s:auth:%s", m_sSessKeyA.GetString(), m_sNonceA.GetString(), m_nNonceCount,
                  m_sCNonceA.GetString(), ha2.GetString());
    const CStringA response = XwMd5HashAsHexStr(toHash);
    XwSecureEmptyA(toHash);

    CStringA line("Authorization: Digest username=");
    AppendQuoted(line, QvUnicodeToUtf8(user), true);
    line += ",realm=";
    AppendQuoted(line, m_sRealmA, false);
    line += ",uri=";
    AppendQuoted(line, uri, true);
    line += m_bMd5Sess ? ",algorithm=MD5-sess" : ",algorithm=MD5";
    line += ",nonce=";
    AppendQuoted(line, m_sNonceA, false);
    line += ",cnonce=";
    AppendQuoted(line, m_sCNonceA, false);
    if (!m_sOpaqueA.IsEmpty()) {
        line += ",opaque=";
        AppendQuoted(line, m_sOpaqueA, false);
    }
    line.AppendFormat(",qop=auth,nc=%08x,response=", m_nNonceCount);
    AppendQuoted(line, response, false);
    line += "\r\n";
    return line;
}
