#include "zot-ntlm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-hash.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

std::string Std(const CStringA& s)
{
    return std::string(s.GetString(), size_t(s.GetLength()));
}

std::string Hex(const unsigned char* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::string Bytes(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string Utf16Le(const CStringW& s)
{
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) {
        out += char(s.GetString()[i] & 0xFF);
        out += char(s.GetString()[i] >> 8);
    }
    return out;
}

// ---- peers: openssl for MD4 and DES, python for the bit layout of DES keys ----

std::string OpensslMd4(const std::string& openssl, const std::string& data)
{
    std::string out;
    EXPECT_EQ(kvtest::RunPeer({openssl, "dgst", "-md4", "-provider", "legacy", "-provider", "default"}, data, out), 0);
    const size_t eq = out.find("= ");
    return eq == std::string::npos ? "" : out.substr(eq + 2, 32);
}

std::string OpensslDes(const std::string& openssl, const std::string& keyHex, const std::string& block)
{
    std::string out;
    EXPECT_EQ(kvtest::RunPeer({openssl, "enc", "-des-ecb", "-provider", "legacy", "-provider", "default", "-K",
                               keyHex, "-nopad"},
                              block, out),
              0);
    return Hex(reinterpret_cast<const unsigned char*>(out.data()), out.size());
}

// 7-byte keys (hex, one per line) to 8-byte DES keys with odd parity.
std::vector<std::string> PythonDesKeys(const std::vector<std::string>& keys7)
{
    const char* script =
        "import sys\n"
        "for line in sys.stdin.read().split():\n"
        "    n = int(line, 16)\n"
        "    out = bytearray()\n"
        "    for i in range(8):\n"
        "        v = ((n >> (49 - 7 * i)) & 0x7f) << 1\n"
        "        out.append(v | (bin(v).count('1') % 2 == 0))\n"
        "    print(out.hex())\n";
    std::string input;
    for (const std::string& k : keys7)
        input += k + "\n";
    std::string out;
    EXPECT_EQ(kvtest::RunPython(script, input, out), 0);
    std::vector<std::string> result;
    std::istringstream lines(out);
    for (std::string line; lines >> line;)
        result.push_back(line);
    return result;
}

// The 24-byte responses to challenge for 16-byte hashes, by the peers: all
// DES keys made in one python run (its start-up is the slow part), each block
// encrypted by openssl.
std::vector<std::string> PeerResponses(const std::string& openssl, const std::vector<std::string>& hashHexes,
                                       const std::string& challenge)
{
    std::vector<std::string> keys7;
    for (const std::string& hashHex : hashHexes) {
        const std::string keyHex = hashHex + "0000000000";
        for (size_t at = 0; at < 42; at += 14)
            keys7.push_back(keyHex.substr(at, 14));
    }
    const std::vector<std::string> keys = PythonDesKeys(keys7);
    std::vector<std::string> responses(hashHexes.size());
    if (keys.size() != keys7.size())
        return responses;
    for (size_t i = 0; i < responses.size(); ++i)
        responses[i] = OpensslDes(openssl, keys[3 * i], challenge) + OpensslDes(openssl, keys[3 * i + 1], challenge) +
                       OpensslDes(openssl, keys[3 * i + 2], challenge);
    return responses;
}

std::string PeerResponse(const std::string& openssl, const std::string& hashHex, const std::string& challenge)
{
    return PeerResponses(openssl, {hashHex}, challenge)[0];
}

// A challenge (type 2) message in base64; the target-name buffer as given.
CStringA Type2(const std::string& target, const std::string& challenge, uint32_t length, uint32_t allocated,
               uint32_t offset, size_t size = 0)
{
    std::string m(std::max<size_t>(size ? size : 48 + target.size(), 32), '\0');
    std::memcpy(&m[0], "NTLMSSP\0\2\0\0\0", 12);
    m[12] = char(length & 0xFF);
    m[13] = char(length >> 8);
    m[14] = char(allocated & 0xFF);
    m[15] = char(allocated >> 8);
    for (int i = 0; i < 4; ++i)
        m[16 + i] = char(offset >> (8 * i));
    m[20] = 0x01;
    m[21] = 0x02;
    std::memcpy(&m[24], challenge.data(), 8);
    if (48 + target.size() <= m.size())
        std::memcpy(&m[48], target.data(), target.size());
    return ZotBase64EncodeBinary(reinterpret_cast<const unsigned char*>(m.data()), int(m.size()), false);
}

XwAuthMethodMap NtlmChallenge(const CStringA& value)
{
    XwAuthMethodMap methods;
    XwAuthMethod& ntlm = methods[CStringA("ntlm")];
    ntlm.m_sNameA = "ntlm";
    ntlm.m_sValueA = value;
    return methods;
}

const char kChallenge[] = "\x01\x23\x45\x67\x89\xab\xcd\xef";

} // namespace

// ---- messages --------------------------------------------------------------------

TEST(ZotNtlm, Type1IsFixedNegotiateMessage)
{
    const CStringA type1 = ZotNtlmAuth::GetNtlmType1();
    EXPECT_EQ(type1.Left(12), "TlRMTVNTUAAB");
    const CStringA bytes = ZotBase64Decode8(type1);
    ASSERT_EQ(bytes.GetLength(), 36);
    EXPECT_EQ(Hex(reinterpret_cast<const unsigned char*>(bytes.GetString()), 36),
              "4e544c4d53535000" "01000000" "070200a0" + std::string(40, '0'));
}

TEST(ZotNtlm, ReadsChallengeMessage)
{
    const std::string other = Utf16Le(u"OTHER");
    struct Case {
        const char* name;
        CStringA value;
        bool ok;
        const char16_t* message;
        const char16_t* domain;   // after reading, starting from "PREV"
        bool challengeTaken;
    };
    const Case cases[] = {
        {"target inside", Type2(other, kChallenge, 10, 10, 48), true, u"", u"OTHER", true},
        {"allocated larger", Type2(other, kChallenge, 10, 12, 48, 60), true, u"", u"OTHER", true},
        {"odd offset and length", Type2('\0' + other, kChallenge, 11, 11, 49, 60), true, u"", u"OTHER", true},
        {"beyond the message", Type2(other, kChallenge, 10, 10, 50), true, u"", u"PREV", true},
        {"allocated beyond", Type2(other, kChallenge, 10, 200, 48), true, u"", u"PREV", true},
        {"offset wraps", Type2(other, kChallenge, 10, 10, 0xFFFFFFFA), true, u"", u"PREV", true},
        {"zero length", Type2(other, kChallenge, 0, 10, 48), true, u"", u"PREV", true},
        {"zero offset", Type2(other, kChallenge, 10, 10, 0), true, u"", u"PREV", true},
        {"bare 32 bytes", Type2("", kChallenge, 0, 0, 0, 32), true, u"", u"PREV", true},
        {"31 bytes", ZotBase64Encode(CStringA(std::string(31, 'A').c_str()), false), false,
         u"returned Type2 is too short", u"PREV", false},
        {"nothing decodes", "", false, u"empty NTLM method", u"PREV", false},
        {"not base64", "!!!", false, u"empty NTLM method", u"PREV", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZotNtlmAuth ntlm;
        ntlm.m_sDomain = u"PREV";
        CStringW errText;
        EXPECT_EQ(ntlm.ParseNtlmType2(NtlmChallenge(c.value), errText), c.ok);
        EXPECT_EQ(errText, c.message);
        EXPECT_EQ(ntlm.m_sDomain, c.domain);
        EXPECT_EQ(std::memcmp(ntlm.m_challenge, c.challengeTaken ? kChallenge : "\0\0\0\0\0\0\0\0", 8), 0);
    }
    // No ntlm scheme at all reads as empty.
    ZotNtlmAuth ntlm;
    CStringW errText;
    EXPECT_FALSE(ntlm.ParseNtlmType2(XwAuthMethodMap(), errText));
    EXPECT_EQ(errText, u"empty NTLM method");
}

// ---- primitives against the peers ------------------------------------------------

TEST(ZotNtlm, DesKeySpreadingMatchesPython)
{
    KV_REQUIRE_PEER(python, "python3");
    const std::vector<std::string> input = {"00000000000000", "ffffffffffffff", "0123456789abcd",
                                            "53656352657430", "80402010080402", "fedcba98765432"};
    const std::vector<std::string> expected = PythonDesKeys(input);
    ASSERT_EQ(expected.size(), input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        SCOPED_TRACE(input[i]);
        const std::string in = Bytes(input[i]);
        unsigned char out[8];
        ZotNtlmAuth::GetDESKey(reinterpret_cast<const unsigned char*>(in.data()), out);
        EXPECT_EQ(Hex(out, 8), expected[i]);
    }
}

TEST(ZotNtlm, HashesMatchOpenssl)
{
    KV_REQUIRE_PEER(openssl, "openssl");
    KV_REQUIRE_PEER(python, "python3");
    struct Case {
        const char16_t* password;
        const char* lmKey;   // the 14 LM key bytes, or null when there is no LM hash
    };
    const Case cases[] = {
        {u"SecREt01", "SECRET01\0\0\0\0\0\0"},
        {u"", "\0\0\0\0\0\0\0\0\0\0\0\0\0\0"},
        {u"p\u00E4ss\u20AC", "P\xE4SS?\0\0\0\0\0\0\0\0\0"},   // above U+00FF: "?" for LM only
        {u"abcdefghijklmn", "ABCDEFGHIJKLMN"},                  // 14 units: still LM
        {u"abcdefghijklmno", nullptr},                          // 15 units: none
        {u"k\U0001F511", "K??\0\0\0\0\0\0\0\0\0\0\0"},          // surrogate pair: two units
    };
    // The DES keys of every LM key come from one python run; openssl then
    // encrypts with each key (one key per run of its enc command).
    std::vector<std::string> keys7;
    for (const Case& c : cases)
        if (c.lmKey)
            for (int half = 0; half < 2; ++half)
                keys7.push_back(Hex(reinterpret_cast<const unsigned char*>(c.lmKey) + 7 * half, 7));
    const std::vector<std::string> desKeys = PythonDesKeys(keys7);
    ASSERT_EQ(desKeys.size(), keys7.size());
    size_t nextKey = 0;
    for (const Case& c : cases) {
        const CStringW password(c.password);
        SCOPED_TRACE(kvtest::Printable(password));
        unsigned char hash[16];
        ZotNtlmAuth::GetMD4Hash(password, hash);
        EXPECT_EQ(Hex(hash, 16), OpensslMd4(openssl, Utf16Le(password)));

        unsigned char lm[16];
        std::memset(lm, 0xEE, sizeof lm);
        EXPECT_EQ(ZotNtlmAuth::GetLmHash(password, lm), c.lmKey != nullptr);
        if (c.lmKey) {
            EXPECT_EQ(Hex(lm, 16), OpensslDes(openssl, desKeys[nextKey], "KGS!@#$%") +
                                       OpensslDes(openssl, desKeys[nextKey + 1], "KGS!@#$%"));
            nextKey += 2;
        } else {
            EXPECT_EQ(Hex(lm, 16), std::string(32, 'e'));
        }
    }
}

TEST(ZotNtlm, ResponsesMatchOpensslAndPublishedExample)
{
    KV_REQUIRE_PEER(openssl, "openssl");
    KV_REQUIRE_PEER(python, "python3");
    // The widely published NTLMv1 example: password "SecREt01", challenge
    // 0123456789abcdef.
    const CStringW password(u"SecREt01");
    unsigned char lm[16];
    unsigned char nt[16];
    ASSERT_TRUE(ZotNtlmAuth::GetLmHash(password, lm));
    ZotNtlmAuth::GetMD4Hash(password, nt);
    EXPECT_EQ(Hex(lm, 16), "ff3750bcc2b22412c2265b23734e0dac");
    EXPECT_EQ(Hex(nt, 16), "cd06ca7c7e10c99b1d33b7485a2ed808");

    const std::string challenge(kChallenge, 8);
    for (const unsigned char* hash : {lm, nt}) {
        unsigned char response[24];
        ZotNtlmAuth::GetLmResp(hash, reinterpret_cast<const unsigned char*>(kChallenge), response);
        EXPECT_EQ(Hex(response, 24), PeerResponse(openssl, Hex(hash, 16), challenge));
    }
    unsigned char response[24];
    ZotNtlmAuth::GetLmResp(lm, reinterpret_cast<const unsigned char*>(kChallenge), response);
    EXPECT_EQ(Hex(response, 24), "c337cd5cbd44fc9782a667af6d427c6de67c20c2d3e77c56");
    ZotNtlmAuth::GetLmResp(nt, reinterpret_cast<const unsigned char*>(kChallenge), response);
    EXPECT_EQ(Hex(response, 24), "25a98c1c31e81847466b29b2df4680f39958fb8c213a9cc6");
}

// ---- the authenticate message ----------------------------------------------------

namespace {

// The fields of a type 3 message as python's struct reads them.
struct Type3Fields
{
    std::string header;   // "sig type flags"
    std::string buffers;  // "len/alloc@off" for lm nt domain user workstation sessionkey
    std::string domain;
    std::string user;
    std::string lm;
    std::string nt;
    size_t total = 0;
};

// The fields of each message (base64), read by one python run.
std::vector<Type3Fields> PythonReadType3(const std::vector<CStringA>& messages)
{
    const char* script =
        "import base64,struct,sys\n"
        "for line in sys.stdin.read().split():\n"
        "    m=base64.b64decode(line)\n"
        "    sig,t=struct.unpack_from('<8sI',m,0)\n"
        "    bufs=[struct.unpack_from('<HHI',m,12+8*i) for i in range(6)]\n"
        "    flags=struct.unpack_from('<I',m,60)[0]\n"
        "    get=lambda b: m[b[2]:b[2]+b[0]]\n"
        "    print(sig.hex(),t,'%08x'%flags)\n"
        "    print(' '.join('%d/%d@%d'%b for b in bufs))\n"
        "    print(get(bufs[2]).decode('utf-16-le').encode('unicode_escape').decode() or '-')\n"
        "    print(get(bufs[3]).decode('utf-16-le').encode('unicode_escape').decode() or '-')\n"
        "    print(get(bufs[0]).hex() or '-')\n"
        "    print(get(bufs[1]).hex() or '-')\n"
        "    print(len(m))\n";
    std::string input;
    for (const CStringA& m : messages)
        input += Std(m) + "\n";
    std::string out;
    EXPECT_EQ(kvtest::RunPython(script, input, out), 0);
    std::istringstream lines(out);
    std::vector<Type3Fields> result;
    for (size_t i = 0; i < messages.size(); ++i) {
        Type3Fields f;
        std::string total;
        std::getline(lines, f.header);
        std::getline(lines, f.buffers);
        std::getline(lines, f.domain);
        std::getline(lines, f.user);
        std::getline(lines, f.lm);
        std::getline(lines, f.nt);
        std::getline(lines, total);
        f.total = total.empty() ? 0 : std::stoul(total);
        result.push_back(f);
    }
    return result;
}

} // namespace

TEST(ZotNtlm, Type3CarriesNamesAndResponses)
{
    KV_REQUIRE_PEER(openssl, "openssl");
    KV_REQUIRE_PEER(python, "python3");
    ZotNtlmAuth ntlm;
    CStringW errText;
    ASSERT_TRUE(ntlm.ParseNtlmType2(NtlmChallenge(Type2(Utf16Le(u"other"), kChallenge, 10, 10, 48)), errText));
    EXPECT_EQ(ntlm.m_sDomain, u"other");

    struct Case {
        const char16_t* userId;
        const char16_t* password;
        const char* domain;   // as python prints it, "-" for none
        const char* user;
        int domainUnits;
        int userUnits;
    };
    const Case cases[] = {
        {u"DOM\\joe", u"SecREt01", "DOM", "joe", 3, 3},
        {u"dom\\joe\\x", u"SecREt01", "DOM", "joe\\\\x", 3, 5},
        {u"joe@example.com", u"SecREt01", "-", "joe@example.com", 0, 15},
        {u"joe", u"SecREt01", "OTHER", "joe", 5, 3},
        {u"j\u00F6e", u"abcdefghijklmno", "OTHER", "j\\xf6e", 5, 3},   // 15 units: no LM response
        {u"\\joe", u"", "-", "joe", 0, 3},
    };
    // Every peer run is made once for all cases.
    const size_t n = std::size(cases);
    std::vector<CStringA> messages;
    std::vector<std::string> hashes; // NT hashes of every case, then the LM hashes that exist
    std::vector<int> lmIndex(n, -1);
    std::vector<std::string> lmHashes;
    for (size_t i = 0; i < n; ++i) {
        const CStringW password(cases[i].password);
        messages.push_back(ntlm.GetNtlmType3(cases[i].userId, password));
        hashes.push_back(OpensslMd4(openssl, Utf16Le(password)));
        unsigned char hash[16];
        if (ZotNtlmAuth::GetLmHash(password, hash)) {
            lmIndex[i] = int(lmHashes.size());
            lmHashes.push_back(Hex(hash, 16));
        }
    }
    hashes.insert(hashes.end(), lmHashes.begin(), lmHashes.end());
    const std::vector<Type3Fields> fields = PythonReadType3(messages);
    const std::vector<std::string> responses = PeerResponses(openssl, hashes, std::string(kChallenge, 8));
    ASSERT_EQ(fields.size(), n);

    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(kvtest::Printable(CStringW(c.userId)));
        const Type3Fields& f = fields[i];
        EXPECT_EQ(f.header, "4e544c4d53535000 3 00000201");
        EXPECT_EQ(f.domain, c.domain);
        EXPECT_EQ(f.user, c.user);

        EXPECT_EQ(f.nt, responses[i]);
        const bool hasLm = lmIndex[i] >= 0;
        if (hasLm)
            EXPECT_EQ(f.lm, responses[n + size_t(lmIndex[i])]);
        else
            EXPECT_EQ(f.lm, "-");

        // Payload order: domain, user, LM, NT from offset 64; an empty field
        // points where it would have stood, the workstation and the session
        // key at the end.
        const int userAt = 64 + 2 * c.domainUnits;
        const int lmAt = userAt + 2 * c.userUnits;
        const int lmLength = hasLm ? 24 : 0;
        const int total = lmAt + lmLength + 24;
        std::ostringstream buffers;
        buffers << lmLength << "/" << lmLength << "@" << lmAt << " 24/24@" << lmAt + lmLength << " "
                << 2 * c.domainUnits << "/" << 2 * c.domainUnits << "@64 " << 2 * c.userUnits << "/"
                << 2 * c.userUnits << "@" << userAt << " 0/0@" << total << " 0/0@" << total;
        EXPECT_EQ(f.buffers, buffers.str());
        EXPECT_EQ(f.total, size_t(total));
    }
}

TEST(ZotNtlm, Type3BoundsNames)
{
    ZotNtlmAuth ntlm;
    ntlm.m_sDomain = u"D";
    EXPECT_TRUE(ntlm.GetNtlmType3(u"", u"pw").IsEmpty());

    struct Case {
        int domainUnits;
        int userUnits;
        bool sent;
    };
    // 912 bytes of names fit beside the header and both responses.
    const Case cases[] = {{0, 456, true}, {100, 356, true}, {100, 357, false}, {0, 457, false}, {2000, 1, false},
                          {0, 5000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.domainUnits << "+" << c.userUnits);
        CStringW userId;
        for (int i = 0; i < c.domainUnits; ++i)
            userId += u'd';
        if (c.domainUnits)
            userId += u'\\';
        for (int i = 0; i < c.userUnits; ++i)
            userId += u'u';
        ZotNtlmAuth plain;   // empty domain, so a bare user sends no domain
        const CStringA type3 = plain.GetNtlmType3(userId, u"pw");
        EXPECT_EQ(!type3.IsEmpty(), c.sent);
        if (c.sent) {
            const CStringA bytes = ZotBase64Decode8(type3);
            EXPECT_EQ(bytes.GetLength(), 64 + 2 * (c.domainUnits + c.userUnits) + 48);
            EXPECT_LE(bytes.GetLength(), 1024);
        }
    }
}

TEST(ZotNtlm, SecretsStayOutOfTrace)
{
    std::u16string seen;
    static std::u16string* sink = nullptr;
    sink = &seen;
    ZotTraceSetTestHook([](const char16_t* text) { *sink += text; });
    ZotNtlmAuth ntlm;
    const CStringA type3 = ntlm.GetNtlmType3(u"DOM\\joe", u"Sup3rSecret");
    ZotTraceSetTestHook(nullptr);
    EXPECT_FALSE(type3.IsEmpty());
    EXPECT_EQ(seen.find(u"Sup3rSecret"), std::u16string::npos);
}

// ---- Passport 1.4 -----------------------------------------------------------------

TEST(ZotPassport, FindsLoginServer)
{
    struct Case {
        const char* header;
        const char* url;
    };
    const Case cases[] = {
        {"DARealm=Passport.Net,DALogin=login.example.net/login2.srf,DAReg=x", "https://login.example.net/login2.srf"},
        {"DALogin=a.b/c,", "https://a.b/c"},
        {"DALogin=a.b/c", "https://"},   // no "," after it
        {"DARealm=x,DAReg=y", "https://"},
        {"DALogin,x=y,", "https://y"},   // the first "=" after the name
        {"DALogin=,x", "https://"},
        {"", "https://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(ZotMSPassportAuth::GetLoginServerUrl(c.header), c.url);
    }
}

TEST(ZotPassport, BuildsSignInLine)
{
    XwAuthMethodMap methods;
    enZotAuthMethod chosen = enZotAuthNone;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(ZotHttpGetAuthMethod("Passport1.4 ct=1700000000,rver=5.5.4177.0,wp=FS_40SEC_0_COMPACT,lc=1033,"
                                     "id=10,ru=\"http://example.com/a?b=c\"",
                                     methods, chosen, false, err, errText));
    EXPECT_EQ(chosen, enZotAuthPassport);
    EXPECT_EQ(ZotMSPassportAuth::GetSignInHeader(methods, "j%40x.com", "p%20w", "PROPFIND", "http://h/p q"),
              "Authorization: Passport1.4 sign-in=j%40x.com,pwd=p%20w,OrgVerb=PROPFIND,OrgUrl=http://h/p q,"
              "ct=1700000000,rver=5.5.4177.0,wp=FS_40SEC_0_COMPACT,id=10,ru=http://example.com/a?b=c,lc=1033\r\n");
    EXPECT_EQ(ZotMSPassportAuth::GetSignInHeader(XwAuthMethodMap(), "u", "p", "GET", "http://h/"),
              "Authorization: Passport1.4 sign-in=u,pwd=p,OrgVerb=GET,OrgUrl=http://h/,ct=,rver=,wp=,id=,ru=,lc=\r\n");
}

TEST(ZotPassport, TakesTicketOfTwentyCharactersOrMore)
{
    struct Case {
        const char* header;
        bool ok;
        const char16_t* message;
        const char* line;
    };
    const Case cases[] = {
        {"Passport1.4 da-status=success,from-PP='t=AbC&p=DeF'", true, u"",
         "Authorization: Passport1.4 from-PP='t=AbC&p=DeF'\r\n"},
        {"x from-PP='t=123456789", true, u"", "Authorization: Passport1.4 from-PP='t=123456789\r\n"},   // 20
        {"x from-PP='t=12345678", false, u"Passport auth bad: from-PP='t=12345678", ""},                // 19
        {"Passport1.4 da-status=failed", false, u"Bad from-PP: Passport1.4 da-status=failed", ""},
        {"", false, u"Bad from-PP: ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        ZotMSPassportAuth passport;
        ZotTermErr err;
        CStringW errText;
        EXPECT_EQ(passport.TakeTicket(c.header, err, errText), c.ok);
        EXPECT_EQ(errText, c.message);
        EXPECT_EQ(err, c.ok ? ZotErrNone : ZotErrProtocol);
        EXPECT_EQ(passport.GetAuthHeader(), c.line);
        passport.Empty();
        EXPECT_TRUE(passport.GetAuthHeader().IsEmpty());
    }
}
