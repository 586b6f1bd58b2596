// NTLM messages and responses, and the computations of Passport 1.4 sign-in.
//
// NTLM needs MD4 and single DES, which OpenSSL 3 keeps only as deprecated
// low-level calls (or behind the legacy provider). This is the one file that
// uses those calls; they work without loading any provider, so nothing here
// changes the process-wide provider set that other code relies on.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "zot-ntlm.h"

#include <cstring>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/md4.h>

#include "zot-hash.h"
#include "zot-string-util.h"
#include "zot-utf.h"

namespace {

constexpr unsigned char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
constexpr uint32_t kType1Flags = 0xA0000207;   // Unicode, OEM, target, NTLM, 128, 56
constexpr uint32_t kType3Flags = 0x00000201;   // Unicode, NTLM
constexpr int kType3Size = 1024;
constexpr int kType3Header = 64;
constexpr int kResponseSize = 24;
// Room for the names: the message less its header and both responses.
constexpr int kType3NameRoom = kType3Size - kType3Header - 2 * kResponseSize;
constexpr int kMaxUnits = 1024;   // of one name or of the password hashed

void Put16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

uint32_t Get16(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t Get32(const unsigned char* p)
{
    return Get16(p) | Get16(p + 2) << 16;
}

void PutSecurityBuffer(unsigned char* p, uint32_t length, uint32_t offset)
{
    Put16(p, length);
    Put16(p + 2, length);
    Put32(p + 4, offset);
}

/** One DES-ECB block under the key spread from 7 bytes. */
void DesEncryptBlock(const unsigned char key7[7], const unsigned char in[8], unsigned char out[8])
{
    DES_cblock key;
    ZotNtlmAuth::GetDESKey(key7, key);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&key, &schedule);
    DES_cblock block;
    std::memcpy(block, in, 8);
    DES_cblock result;
    DES_ecb_encrypt(&block, &result, &schedule, DES_ENCRYPT);
    std::memcpy(out, result, 8);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(&schedule, sizeof schedule);
    OPENSSL_cleanse(result, sizeof result);
}

} // namespace

// ---- ZotNtlmAuth ----------------------------------------------------------------

ZotNtlmAuth::ZotNtlmAuth()
{
    Empty();
}

ZotNtlmAuth::~ZotNtlmAuth() = default;

void ZotNtlmAuth::Empty()
{
    m_sDomain.Empty();
    std::memset(m_challenge, 0, sizeof m_challenge);
}

CStringA ZotNtlmAuth::GetNtlmType1()
{
    unsigned char message[36] = {};
    std::memcpy(message, kSignature, sizeof kSignature);
    Put32(message + 8, 1);
    Put32(message + 12, kType1Flags);
    return ZotBase64EncodeBinary(message, sizeof message, false);
}

bool ZotNtlmAuth::ParseNtlmType2(const XwAuthMethodMap& methods, CStringW& errText)
{
    const XwAuthMethodMap::CPair* entry = methods.Lookup(CStringA("ntlm"));
    const CStringA message = ZotBase64Decode8(entry ? entry->m_value.m_sValueA : CStringA());
    if (message.IsEmpty()) {
        errText = u"empty NTLM method";
        return false;
    }
    const int n = message.GetLength();
    if (n < 32) {
        errText = u"returned Type2 is too short";
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.GetString());
    std::memcpy(m_challenge, bytes + 24, sizeof m_challenge);

    const uint32_t length = Get16(bytes + 12);
    const uint32_t allocated = Get16(bytes + 14);
    const uint32_t offset = Get32(bytes + 16);
    if (length != 0 && allocated != 0 && offset != 0 && uint64_t(offset) + length <= uint64_t(n) &&
        uint64_t(offset) + allocated <= uint64_t(n)) {
        const int units = int(length / 2);
        // Copied out because the name may sit at an odd offset.
        std::vector<char16_t> name(size_t(units) + 1);
        std::memcpy(name.data(), bytes + offset, size_t(units) * 2);
        m_sDomain = ZotUtf16LEToUnicode(name.data(), units);
    }
    return true;
}

CStringA ZotNtlmAuth::GetNtlmType3(const CStringW& userId, const CStringW& password) const
{
    if (userId.IsEmpty())
        return CStringA();

    CStringW domain;
    CStringW user;
    const int backslash = userId.Find(u'\\');
    if (backslash >= 0) {
        domain = userId.Left(backslash);
        user = userId.Mid(backslash + 1);
    } else if (userId.Find(u'@') >= 0) {
        user = userId;
    } else {
        user = userId;
        domain = m_sDomain;
    }
    domain.MakeUpper();

    char16_t domain16[kMaxUnits + 1];
    char16_t user16[kMaxUnits + 1];
    const int domainBytes = 2 * ZotUnicodeToUtf16LE(domain, domain16, kMaxUnits + 1);
    const int userBytes = 2 * ZotUnicodeToUtf16LE(user, user16, kMaxUnits + 1);
    if (domainBytes + userBytes > kType3NameRoom)
        return CStringA();

    unsigned char message[kType3Size] = {};
    int at = kType3Header;
    const int domainAt = at;
    std::memcpy(message + at, domain16, size_t(domainBytes));
    at += domainBytes;
    const int userAt = at;
    std::memcpy(message + at, user16, size_t(userBytes));
    at += userBytes;

    unsigned char hash[16];
    unsigned char response[kResponseSize];
    const int lmAt = at;
    int lmLength = 0;
    if (GetLmHash(password, hash)) {
        GetLmResp(hash, m_challenge, response);
        std::memcpy(message + at, response, kResponseSize);
        lmLength = kResponseSize;
        at += kResponseSize;
    }
    const int ntAt = at;
    GetMD4Hash(password, hash);
    GetLmResp(hash, m_challenge, response);
    std::memcpy(message + at, response, kResponseSize);
    at += kResponseSize;
    OPENSSL_cleanse(hash, sizeof hash);
    OPENSSL_cleanse(response, sizeof response);

    std::memcpy(message, kSignature, sizeof kSignature);
    Put32(message + 8, 3);
    PutSecurityBuffer(message + 12, uint32_t(lmLength), uint32_t(lmAt));
    PutSecurityBuffer(message + 20, kResponseSize, uint32_t(ntAt));
    PutSecurityBuffer(message + 28, uint32_t(domainBytes), uint32_t(domainAt));
    PutSecurityBuffer(message + 36, uint32_t(userBytes), uint32_t(userAt));
    PutSecurityBuffer(message + 44, 0, uint32_t(at));   // workstation
    PutSecurityBuffer(message + 52, 0, uint32_t(at));   // session key
    Put32(message + 60, kType3Flags);

    CStringA encoded = ZotBase64EncodeBinary(message, at, false);
    OPENSSL_cleanse(message, sizeof message);
    return encoded;
}

// ---- primitives ----------------------------------------------------------------

void ZotNtlmAuth::GetDESKey(const unsigned char in[7], unsigned char out[8])
{
    out[0] = in[0];
    for (int i = 1; i < 7; ++i)
        out[i] = static_cast<unsigned char>(in[i - 1] << (8 - i) | in[i] >> i);
    out[7] = static_cast<unsigned char>(in[6] << 1);
    DES_set_odd_parity(reinterpret_cast<DES_cblock*>(out));
}

bool ZotNtlmAuth::GetLmHash(const CStringW& password, unsigned char hash[16])
{
    static const unsigned char kMagic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    const int n = password.GetLength();
    if (n > 14)
        return false;
    unsigned char key[14] = {};
    for (int i = 0; i < n; ++i) {
        const char16_t c = password.GetString()[i];
        unsigned char b = c > 0xFF ? '?' : static_cast<unsigned char>(c);
        if (b >= 'a' && b <= 'z')
            b = static_cast<unsigned char>(b - 'a' + 'A');
        key[i] = b;
    }
    DesEncryptBlock(key, kMagic, hash);
    DesEncryptBlock(key + 7, kMagic, hash + 8);
    OPENSSL_cleanse(key, sizeof key);
    return true;
}

void ZotNtlmAuth::GetMD4Hash(const CStringW& password, unsigned char hash[16])
{
    char16_t units[kMaxUnits + 1];
    const int n = ZotUnicodeToUtf16LE(password, units, kMaxUnits + 1);
    MD4_CTX context;
    MD4_Init(&context);
    MD4_Update(&context, units, size_t(n) * 2);
    MD4_Final(hash, &context);
    OPENSSL_cleanse(units, sizeof units);
    OPENSSL_cleanse(&context, sizeof context);
}

void ZotNtlmAuth::GetLmResp(const unsigned char hash[16], const unsigned char challenge[8],
                            unsigned char response[24])
{
    unsigned char keys[21] = {};
    std::memcpy(keys, hash, 16);
    DesEncryptBlock(keys, challenge, response);
    DesEncryptBlock(keys + 7, challenge, response + 8);
    DesEncryptBlock(keys + 14, challenge, response + 16);
    OPENSSL_cleanse(keys, sizeof keys);
}

// ---- Passport 1.4 -------------------------------------------------------------------

ZotMSPassportAuth::ZotMSPassportAuth() = default;

ZotMSPassportAuth::~ZotMSPassportAuth()
{
    XwSecureEmptyA(m_sAuthHeaderA);
}

void ZotMSPassportAuth::Empty()
{
    XwSecureEmptyA(m_sAuthHeaderA);
}

CStringA ZotMSPassportAuth::GetLoginServerUrl(const CStringA& passportUrls)
{
    CStringA url("https://");
    const int login = passportUrls.Find("DALogin");
    const int equals = login < 0 ? -1 : passportUrls.Find('=', login);
    const int comma = equals < 0 ? -1 : passportUrls.Find(',', equals);
    if (comma > equals + 1)
        url += passportUrls.Mid(equals + 1, comma - equals - 1);
    return url;
}

CStringA ZotMSPassportAuth::GetSignInHeader(const XwAuthMethodMap& challenge, const CStringA& escapedUser,
                                            const CStringA& escapedPassword, const CStringA& method,
                                            const CStringA& orgUrl)
{
    const XwAuthMethodMap::CPair* entry = challenge.Lookup(CStringA("passport1.4"));
    const auto param = [entry](const char* name) {
        if (!entry)
            return CStringA();
        const auto* pair = entry->m_value.m_params.Lookup(CStringA(name));
        return pair ? pair->m_value : CStringA();
    };
    CStringA line;
    line.Format("Authorization: Passport1.4 sign-in=%s,pwd=%s,OrgVerb=%s,OrgUrl=%s,ct=%s,rver=%s,wp=%s,id=%s,"
                "ru=%s,lc=%s\r\n",
                escapedUser.GetString(), escapedPassword.GetString(), method.GetString(), orgUrl.GetString(),
                param("ct").GetString(), param("rver").GetString(), param("wp").GetString(),
                param("id").GetString(), param("ru").GetString(), param("lc").GetString());
    return line;
}

bool ZotMSPassportAuth::TakeTicket(const CStringA& authenticationInfo, ZotTermErr& err, CStringW& errText)
{
    const int from = authenticationInfo.Find("from-PP");
    if (from < 0) {
        err = ZotErrProtocol;
        errText = u"Bad from-PP: ";
        errText += CStringW(QvPrintableA(authenticationInfo));
        return false;
    }
    const CStringA ticket = authenticationInfo.Mid(from);
    if (ticket.GetLength() <= 19) {
        err = ZotErrProtocol;
        errText = u"Passport auth bad: ";
        errText += CStringW(QvPrintableA(ticket));
        return false;
    }
    XwSecureEmptyA(m_sAuthHeaderA);
    m_sAuthHeaderA = "Authorization: Passport1.4 ";
    m_sAuthHeaderA += ticket;
    m_sAuthHeaderA += "\r\n";
    return true;
}
