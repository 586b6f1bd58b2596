#include "job-list.h"

#include "xw-url.h"
#include "zot-crypt.h"
#include "zot-tic.h"
#include "zot-trace.h"
#include "zot-zstream.h"

namespace {

// Only hides the password from a casual look at memory or a dump; the same
// value must be used wherever a stored password is decrypted.
constexpr char16_t kPasswordKey[] = u"k7Qv2mX9pL";

using BoolMember = bool XwConnectInfo::*;
using TextMember = CStringW XwConnectInfo::*;
using BytesMember = CStringA XwConnectInfo::*;

// The TIX keys in the order they are written. Each says which member it
// holds and when it is written with all false.
enum class Kind { Text, Bytes, Bool, Perms };
enum class When { NotEmpty, IfTrue, IfFalse, NotZero, Always };

struct TixKey
{
    const char* key;
    Kind kind;
    When when;
    TextMember text;
    BytesMember bytes;
    BoolMember flag;
    uint32_t XwConnectInfo::*perms;
};

constexpr TixKey Text(const char* key, TextMember m) { return {key, Kind::Text, When::NotEmpty, m, nullptr, nullptr, nullptr}; }
constexpr TixKey Bytes(const char* key, BytesMember m) { return {key, Kind::Bytes, When::NotEmpty, nullptr, m, nullptr, nullptr}; }
constexpr TixKey Flag(const char* key, BoolMember m, When w) { return {key, Kind::Bool, w, nullptr, nullptr, m, nullptr}; }
constexpr TixKey Perms(const char* key, uint32_t XwConnectInfo::*m) { return {key, Kind::Perms, When::NotZero, nullptr, nullptr, nullptr, m}; }

using C = XwConnectInfo;
const TixKey kTixKeys[] = {
    Text("Url", &C::m_sUrl),
    Text("UserID", &C::m_sUserID),
    Bytes("PasswordEncrypted", &C::m_sPasswordEncrypted),
    Bytes("DeviceID", &C::m_sDeviceID),
    Text("PrivateKey", &C::m_sPrivateKey),
    Flag("ActiveMode", &C::m_bActiveMode, When::IfTrue),
    Flag("UseMDTM", &C::m_bUseMDTM, When::IfTrue),
    Flag("UseMLSD", &C::m_bUseMLSD, When::IfFalse),
    Flag("FatLike", &C::m_bFatLike, When::IfTrue),
    Flag("TimeTranslate", &C::m_bTimeTranslate, When::IfTrue),
    Flag("Compress", &C::m_bCompress, When::IfTrue),
    Flag("Uncompress", &C::m_bUncompress, When::IfTrue),
    Flag("Utf8", &C::m_bUtf8, When::IfFalse),
    Text("AccessPolicy", &C::m_sAccessPolicy),
    Flag("BadCerts", &C::m_bBadCerts, When::IfTrue),
    Flag("ImplicitMode", &C::m_bImplicitMode, When::IfTrue),
    // Starts on, so a record that left it out when off would read back on:
    // it is always written.
    Flag("HostBasedAddr", &C::m_bHostBasedAddr, When::Always),
    Flag("UseLISTla", &C::m_bUseLISTla, When::IfTrue),
    Flag("UseProxy", &C::m_bUseProxy, When::IfFalse),
    Flag("WinInet", &C::m_bWinInet, When::IfTrue),
    Flag("ReducedRedundancy", &C::m_bReducedRedundancy, When::IfTrue),
    Flag("ServerSideEncryption", &C::m_bServerSideEncryption, When::IfTrue),
    Flag("UseAws4Auth", &C::m_bUseAws4Auth, When::IfTrue),
    Flag("ShowNativeFiles", &C::m_bImportExportNativeFiles, When::IfTrue),
    Flag("UnmountOnDisconnect", &C::m_bUnmountOnDisconnect, When::IfTrue),
    Perms("NewFilePerms", &C::m_nNewFilePerms),
    Perms("NewFolderPerms", &C::m_nNewFolderPerms),
};

// The boolean TIC tags in the order they are written after "3".
struct TicFlag
{
    char tag;
    BoolMember flag;
};
const TicFlag kTicFlagsFront[] = {
    {'a', &C::m_bActiveMode}, {'m', &C::m_bUseMDTM}, {'M', &C::m_bUseMLSD}, {'c', &C::m_bUtf8}};
const TicFlag kTicFlagsBack[] = {
    {'b', &C::m_bBadCerts},          {'h', &C::m_bCompress},           {'i', &C::m_bUncompress},
    {'t', &C::m_bImplicitMode},      {'w', &C::m_bHostBasedAddr},      {'z', &C::m_bUseProxy},
    {'l', &C::m_bWinInet},           {'n', &C::m_bReducedRedundancy},  {'o', &C::m_bServerSideEncryption},
    {'q', &C::m_bImportExportNativeFiles}, {'Q', &C::m_bUseAws4Auth}, {'F', &C::m_bFatLike},
    {'T', &C::m_bTimeTranslate},     {'U', &C::m_bUnmountOnDisconnect}, {'L', &C::m_bUseLISTla}};

bool PutTicText(ZotStream& s, char tag, const CStringW& v, ZotTermErr& err, CStringW& text)
{
    return PutTicChar(s, uint8_t(tag), err, text) && PutTicCString(s, v, err, text);
}

bool PutTicBytes(ZotStream& s, char tag, const CStringA& v, ZotTermErr& err, CStringW& text)
{
    return PutTicChar(s, uint8_t(tag), err, text) && PutTicCStringA(s, v, err, text);
}

CStringW Num(const char16_t* pattern, long long v)
{
    CStringW s;
    s.Format(pattern, v);
    return s;
}

} // namespace

// ---- password -----------------------------------------------------------------

void XwConnectInfo::SetPwd(const CStringW& password)
{
    CStringW errText;
    if (!XwEncryptString(password, kPasswordKey, m_sPasswordEncrypted, errText))
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"XwEncryptString", 0);
}

bool XwConnectInfo::GetPassword(CStringW& password, CStringW& errText) const
{
    return XwDecryptString(m_sPasswordEncrypted, kPasswordKey, password, errText);
}

CStringW XwConnectInfo::GetPwd() const
{
    CStringW password, errText;
    if (!GetPassword(password, errText)) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"GetPassword", 0);
        return CStringW();
    }
    return password;
}

// ---- debug line ---------------------------------------------------------------

CStringW XwConnectInfo::Str(bool /*verbose*/) const
{
    CStringW s = CStringW(u"url=") + m_sUrl + u" userid=" + m_sUserID + u" pass=...";
    s += Num(u" ssl=%lld", m_bSecure) + Num(u" utf8=%lld", m_bUtf8) + Num(u" bc=%lld", m_bBadCerts) +
         Num(u" proxy=%lld", m_bUseProxy) + Num(u" wi=%lld", m_bWinInet) + Num(u" cook=%lld", m_bCookies);
    if (m_sUrl.Left(7) == u"file://") {
        s += Num(u" LockedFiles=%lld", m_bLockedFiles) + Num(u" FatLike=%lld", m_bFatLike) +
             Num(u" TimeTranslate=%lld", m_bTimeTranslate) + Num(u" Compressed=%lld", m_bCompress) +
             Num(u" Uncompressed=%lld", m_bUncompress) + Num(u" FilePerms=0%llo", m_nNewFilePerms) +
             Num(u" FolderPerms=0%llo", m_nNewFolderPerms);
    } else if (m_sUrl.Left(3) == u"ftp") {
        s += Num(u" Implicit=%lld", m_bImplicitMode) + Num(u" Active=%lld", m_bActiveMode) +
             Num(u" MDTM=%lld", m_bUseMDTM) + Num(u" MLSD=%lld", m_bUseMLSD);
    } else if (m_sUrl.Left(2) == u"s3") {
        s += Num(u" HostBased=%lld", m_bHostBasedAddr) + u" AccessPolicy=" + m_sAccessPolicy +
             Num(u" ReducedRedundancy=%lld", m_bReducedRedundancy) +
             Num(u" ServerSideEncryption=%lld", m_bServerSideEncryption) + Num(u" UseAws4Auth=%lld", m_bUseAws4Auth);
    } else if (m_sUrl.Left(4) == u"gdoc") {
        s += Num(u" m_bImportExportNativeFiles=%lld", m_bImportExportNativeFiles);
    }
    return s;
}

// ---- TIX ----------------------------------------------------------------------

bool XwConnectInfo::PutTix(ZotStream& stream, bool all, int indent, ZotTermErr& err, CStringW& errText) const
{
    if (!stream.PutStr("<Connect>\n", err, errText))
        return false;
    for (const TixKey& k : kTixKeys) {
        bool ok = true;
        switch (k.kind) {
        case Kind::Text:
            if (all || !(this->*k.text).IsEmpty())
                ok = PutTixCString(stream, k.key, indent, this->*k.text, err, errText);
            break;
        case Kind::Bytes:
            if (all || !(this->*k.bytes).IsEmpty())
                ok = PutTixCStringA(stream, k.key, indent, this->*k.bytes, err, errText);
            break;
        case Kind::Bool: {
            const bool v = this->*k.flag;
            if (all || k.when == When::Always || (k.when == When::IfTrue ? v : !v))
                ok = PutTixBool(stream, k.key, indent, v, err, errText) && stream.PutStr("\n", err, errText);
            break;
        }
        case Kind::Perms:
            if (all || this->*k.perms != 0)
                ok = PutTixUInt32No(stream, k.key, indent, this->*k.perms, err, errText);
            break;
        }
        if (!ok)
            return false;
    }
    return stream.PutStr("</Connect>\n", err, errText);
}

bool XwConnectInfo::GetTix(ZotStream& stream, ZotTermErr& err, CStringW& errText)
{
    if (!GetTixObjPrefix(stream, "Connect", err, errText))
        return false;
    for (;;) {
        CStringA token;
        bool quoted = false;
        if (!XwGetTixToken(stream, token, quoted, err, errText))
            return false;
        if (quoted) {
            err = ZotErrGeneral;
            errText = u"string where token expected";
            return false;
        }
        if (token == "</Connect>")
            break;
        if (token.IsEmpty()) {
            errText = u"Unexpected EOF";
            continue;
        }
        const TixKey* found = nullptr;
        for (const TixKey& k : kTixKeys)
            if (token == k.key) {
                found = &k;
                break;
            }
        bool ok = true;
        if (!found) {
            ok = GetTixSkip(stream, token.GetString(), err, errText);
        } else {
            switch (found->kind) {
            case Kind::Text:
                ok = GetTixCString(stream, this->*found->text, err, errText);
                break;
            case Kind::Bytes:
                ok = GetTixCStringA(stream, this->*found->bytes, err, errText);
                break;
            case Kind::Bool:
                ok = GetTixBool(stream, found->key, this->*found->flag, err, errText);
                break;
            case Kind::Perms:
                ok = GetTixUInt32No(stream, this->*found->perms, err, errText);
                break;
            }
        }
        if (!ok)
            return false;
    }
    // A mode stored without its "set" bit still counts as set.
    for (uint32_t* perms : {&m_nNewFilePerms, &m_nNewFolderPerms})
        if (int32_t(*perms) > 0)
            *perms |= kPermsSet;
    return true;
}

// ---- TIC ----------------------------------------------------------------------

bool XwConnectInfo::PutTic(ZotStream& stream, ZotTermErr& err, CStringW& errText) const
{
    if (!PutTicChar(stream, '[', err, errText) ||
        !PutTicText(stream, 'r', XwConvertOfficalUrlToDisplay(m_sUrl), err, errText) ||
        !PutTicText(stream, 'R', m_sUrl, err, errText) || !PutTicText(stream, 'u', m_sUserID, err, errText) ||
        !PutTicBytes(stream, 'j', m_sPasswordEncrypted, err, errText) ||
        !PutTicText(stream, 'k', m_sPrivateKey, err, errText))
        return false;
    for (const TicFlag& f : kTicFlagsFront)
        if (!PutTicBool(stream, f.tag, this->*f.flag, err, errText))
            return false;
    if (!PutTicText(stream, '3', m_sAccessPolicy, err, errText))
        return false;
    for (const TicFlag& f : kTicFlagsBack)
        if (!PutTicBool(stream, f.tag, this->*f.flag, err, errText))
            return false;
    return PutTicBytes(stream, 'D', m_sDeviceID, err, errText) &&
           PutTicUInt32No(stream, '5', m_nNewFilePerms, err, errText) &&
           PutTicUInt32No(stream, '6', m_nNewFolderPerms, err, errText) && PutTicChar(stream, ']', err, errText);
}

bool XwConnectInfo::GetTic(ZotStream& stream, ZotTermErr& err, CStringW& errText)
{
    if (!GetTicObjPrefix(stream, '[', err, errText))
        return false;
    for (;;) {
        char tag = 0;
        if (!GetTicFieldTag(stream, tag, err, errText))
            return false;
        bool ok = true;
        const TicFlag* flag = nullptr;
        for (const auto* table : {static_cast<const TicFlag*>(kTicFlagsFront), static_cast<const TicFlag*>(kTicFlagsBack)}) {
            const size_t n = table == kTicFlagsFront ? std::size(kTicFlagsFront) : std::size(kTicFlagsBack);
            for (size_t i = 0; i < n && !flag; ++i)
                if (table[i].tag == tag)
                    flag = &table[i];
        }
        if (flag) {
            ok = GetTicBool(stream, tag, this->*flag->flag, err, errText);
        } else {
            switch (tag) {
            case ']':
                return true;
            case 'R':
                ok = GetTicCString(stream, tag, m_sUrl, err, errText);
                break;
            case 'u':
                ok = GetTicCString(stream, tag, m_sUserID, err, errText);
                break;
            case 'j':
                ok = GetTicCStringA(stream, tag, m_sPasswordEncrypted, err, errText);
                break;
            case 'k':
                ok = GetTicCString(stream, tag, m_sPrivateKey, err, errText);
                break;
            case '3':
                ok = GetTicCString(stream, tag, m_sAccessPolicy, err, errText);
                break;
            case 'D':
                ok = GetTicCStringA(stream, tag, m_sDeviceID, err, errText);
                break;
            case '5':
                ok = GetTicUInt32No(stream, tag, m_nNewFilePerms, err, errText);
                break;
            case '6':
                ok = GetTicUInt32No(stream, tag, m_nNewFolderPerms, err, errText);
                break;
            case '4': {
                bool ignored = false;
                ok = GetTicBool(stream, tag, ignored, err, errText);
                break;
            }
            default:
                ok = GetTicSkip(stream, tag, err, errText);
            }
        }
        if (!ok)
            return false;
    }
}
