#include "zot-http-auth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/AssertCapture.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

std::string Std(const CStringA& s)
{
    return std::string(s.GetString(), size_t(s.GetLength()));
}

// The map as text, in a fixed order: "name[value]{param=value,...}" per
// scheme, sorted, joined by blanks.
std::string Describe(const XwAuthMethodMap& methods)
{
    std::vector<std::string> schemes;
    for (POSITION pos = methods.GetStartPosition(); pos;) {
        const XwAuthMethodMap::CPair* pair = methods.GetNext(pos);
        std::vector<std::string> params;
        for (POSITION p = pair->m_value.m_params.GetStartPosition(); p;) {
            const auto* param = pair->m_value.m_params.GetNext(p);
            params.push_back(Std(param->m_key) + "=" + Std(param->m_value));
        }
        std::sort(params.begin(), params.end());
        std::string text = Std(pair->m_key) + "[" + Std(pair->m_value.m_sValueA) + "]{";
        for (size_t i = 0; i < params.size(); ++i)
            text += (i ? "," : "") + params[i];
        schemes.push_back(text + "}");
    }
    std::sort(schemes.begin(), schemes.end());
    std::string all;
    for (size_t i = 0; i < schemes.size(); ++i)
        all += (i ? " " : "") + schemes[i];
    return all;
}


std::string Field(const std::string& line, const std::string& name)
{
    const std::string key = "," + name + "=";
    size_t at = line.find(key);
    if (at == std::string::npos)
        return "(absent)";
    at += key.size();
    if (line[at] == '"')
        return line.substr(at + 1, line.find('"', at + 1) - at - 1);
    return line.substr(at, line.find_first_of(",\r", at) - at);
}

} // namespace

// ---- tokens -----------------------------------------------------------------------

TEST(ZotHttpAuth, TokenizerSplitsAsChallengesNeed)
{
    struct Case {
        const char* text;
        bool allowEquals;
        const char* tokens;   // tokens joined by '|'
    };
    const Case cases[] = {
        {"", false, ""},
        {" \t ", true, ""},
        {"Basic realm=x", true, "Basic|realm|=|x"},
        {"Basic realm=x", false, "Basic|realm=x"},
        {"NTLM TlRM==", false, "NTLM|TlRM=="},
        {"a,b;c", false, "a|,|b|;|c"},
        {"r=\"a, b;c\",n", true, "r|=|a, b;c|,|n"},
        {"x=\"\"", true, "x|=|"},
        {"r=\"unterminated", true, "r|=|unterminated"},
        {"ab\"cd\"ef", false, "ab|cd|ef"},
        {"\tq\t", false, "q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CStringA text(c.text);
        int pos = 0;
        bool atEnd = false;
        std::string tokens;
        for (int guard = 0; guard < 100; ++guard) {
            const int before = pos;
            const CStringA token = XwGetAuthTokenA(text, c.allowEquals, pos, atEnd);
            if (atEnd) {
                EXPECT_TRUE(token.IsEmpty());
                EXPECT_EQ(pos, text.GetLength());
                break;
            }
            EXPECT_GT(pos, before);
            if (guard != 0)
                tokens += '|';
            tokens += Std(token);
        }
        EXPECT_EQ(tokens, c.tokens);
    }
}

TEST(ZotHttpAuth, TokenizerClampsPositionAndStopsAtEnd)
{
    const CStringA text("abc");
    for (int start : {-5, 3, 99}) {
        SCOPED_TRACE(start);
        int pos = start;
        bool atEnd = false;
        const CStringA token = XwGetAuthTokenA(text, true, pos, atEnd);
        if (start < 0) {
            EXPECT_EQ(token, "abc");
        } else {
            EXPECT_TRUE(atEnd);
            EXPECT_EQ(pos, 3);
        }
    }
    // Bytes after an embedded zero are part of the text.
    const CStringA binary("a\0b,c", 5);
    int pos = 0;
    bool atEnd = false;
    EXPECT_EQ(XwGetAuthTokenA(binary, true, pos, atEnd).GetLength(), 3);
}

// ---- challenge parser --------------------------------------------------------------

TEST(ZotHttpAuth, ParsesChallengesAndChoosesScheme)
{
    struct Case {
        const char* header;
        enZotAuthMethod chosen;
        const char* described;
    };
    const Case cases[] = {
        {"Basic realm=Files", enZotAuthBasic, "basic[]{realm=Files}"},
        {"Basic realm=\"Files\"", enZotAuthBasic, "basic[]{realm=Files}"},
        {"  BASIC  realm = Files ", enZotAuthBasic, "basic[]{realm=Files}"},
        {"Digest realm=a, nonce=n, Basic realm=b", enZotAuthDigest, "basic[]{realm=b} digest[]{nonce=n,realm=a}"},
        {"Digest realm=a, Basic", enZotAuthDigest, "basic[]{} digest[]{realm=a}"},
        {"Negotiate; NTLM", enZotAuthNtlm, "negotiate[]{} ntlm[]{}"},
        {"Negotiate abc=; NTLM TlRMTVNTUAACAAAA==", enZotAuthNtlm,
         "negotiate[abc=]{} ntlm[TlRMTVNTUAACAAAA==]{}"},
        {"NTLM TlRM; Basic realm=x", enZotAuthNtlm, "basic[]{realm=x} ntlm[TlRM]{}"},
        {"NTLM TlRM Basic realm=x", enZotAuthNtlm, "ntlm[TlRM]{}"},
        {"Basic Realm=x", enZotAuthBasic, "basic[]{Realm=x}"},
        {"Basic realm=\"a, b; c\", charset=UTF-8", enZotAuthBasic, "basic[]{charset=UTF-8,realm=a, b; c}"},
        {"Bearer realm=x", enZotAuthNone, "bearer[]{realm=x}"},
        {"Negotiate; Kerberos", enZotAuthNone, "kerberos[]{} negotiate[]{}"},
        {"Basic realm=x; NTLM", enZotAuthNtlm, "basic[]{realm=x} ntlm[]{}"},
        {"NTLM; Basic realm=x; Passport1.4 ct=1", enZotAuthNtlm, "basic[]{realm=x} ntlm[]{} passport1.4[]{ct=1}"},
        {"Passport1.4 ct=1,rver=5.5", enZotAuthPassport, "passport1.4[]{ct=1,rver=5.5}"},
        {"Digest realm=a; Digest nonce=b, realm=c", enZotAuthDigest, "digest[]{nonce=b,realm=c}"},
        {"Digest realm=a; zotmd5 x=1", enZotAuthZotMd5, "digest[]{realm=a} zotmd5[]{x=1}"},
        {"zotmd5 x=1; Digest realm=a", enZotAuthDigest, "digest[]{realm=a} zotmd5[]{x=1}"},
        {"zotmd5 x=1; Digest realm=a; zotmd5 y=2", enZotAuthDigest, "digest[]{realm=a} zotmd5[]{x=1,y=2}"},
        {"Digest realm=\"open", enZotAuthDigest, "digest[]{realm=open}"},
        {"Basic realm=x;", enZotAuthBasic, "basic[]{realm=x}"},
        // Outside value mode a blob after Basic reads as a parameter.
        {"Basic dXNlcg==", enZotAuthBasic, "basic[]{dXNlcg==}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        XwAuthMethodMap methods;
        enZotAuthMethod chosen = enZotAuthBasic;
        ZotTermErr err;
        CStringW errText;
        ASSERT_TRUE(ZotHttpGetAuthMethod(CStringA(c.header), methods, chosen, false, err, errText))
            << kvtest::Printable(errText);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(Describe(methods), c.described);
        EXPECT_EQ(methods.GetHashTableSize(), 17u);
    }
}

TEST(ZotHttpAuth, RejectsMalformedChallengesKeepingWhatWasParsed)
{
    struct Case {
        const char* header;
        ZotErrType kind;
        const char16_t* message;
        const char* described;
    };
    const Case cases[] = {
        {"", ZotErrAuth, u"no auth header", ""},
        {"   ", ZotErrAuth, u"no authentication methods", ""},
        {"Basic, NTLM", ZotErrProtocol, u"bad = after name", "basic[]{}"},
        {"Bearer abc", ZotErrProtocol, u"bad = after name", "bearer[]{}"},
        {"Basic realm=", ZotErrProtocol, u"bad token after name =", "basic[]{}"},
        {"Basic realm=x y", ZotErrProtocol, u"no , after name=value", "basic[]{realm=x}"},
        {"Basic realm=x; Digest nonce", ZotErrProtocol, u"bad = after name", "basic[]{realm=x} digest[]{}"},
        // A position saved on one line does not reach into the next one.
        {"Digest a=b, c=d; Bearer x", ZotErrProtocol, u"bad = after name", "bearer[]{} digest[]{a=b,c=d}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        XwAuthMethodMap methods;
        methods[CStringA("stale")].m_sNameA = "stale";
        enZotAuthMethod chosen = enZotAuthNtlm;
        ZotTermErr err;
        CStringW errText;
        EXPECT_FALSE(ZotHttpGetAuthMethod(CStringA(c.header), methods, chosen, false, err, errText));
        EXPECT_EQ(err, c.kind);
        EXPECT_EQ(errText, c.message);
        EXPECT_EQ(chosen, enZotAuthNone);
        EXPECT_EQ(Describe(methods), c.described);
    }
}

TEST(ZotHttpAuth, ValueModeReadsBasicAndZotMd5Values)
{
    struct Case {
        const char* header;
        enZotAuthMethod chosen;
        const char* described;
    };
    const Case cases[] = {
        {"Basic dXNlcjpwYXNz", enZotAuthBasic, "basic[dXNlcjpwYXNz]{}"},
        {"zotmd5 abc=; Basic", enZotAuthZotMd5, "basic[]{} zotmd5[abc=]{}"},
        {"zotmd5 abc= Basic", enZotAuthZotMd5, "zotmd5[abc=]{}"},
        {"Basic ; zotmd5 q", enZotAuthZotMd5, "basic[]{} zotmd5[q]{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        XwAuthMethodMap methods;
        enZotAuthMethod chosen = enZotAuthNone;
        ZotTermErr err;
        CStringW errText;
        ASSERT_TRUE(ZotHttpGetAuthMethod(CStringA(c.header), methods, chosen, true, err, errText));
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(Describe(methods), c.described);
    }
}

TEST(ZotHttpAuth, AuthMethodCopiesNameAndValueOnly)
{
    XwAuthMethod source;
    source.m_sNameA = "digest";
    source.m_sValueA = "v";
    source.m_params[CStringA("realm")] = "a";
    XwAuthMethod target;
    target.m_params[CStringA("nonce")] = "n";
    target = source;
    EXPECT_EQ(target.m_sNameA, "digest");
    EXPECT_EQ(target.m_sValueA, "v");
    EXPECT_EQ(target.m_params.GetCount(), 1u);
    EXPECT_TRUE(target.m_params.Lookup(CStringA("nonce")));
    const XwAuthMethod copy(source);
    EXPECT_EQ(copy.m_sNameA, "digest");
    EXPECT_TRUE(copy.m_params.IsEmpty());
}

// ---- Basic ----------------------------------------------------------------------

TEST(ZotHttpAuth, BasicLinesMatchRfc7617AndPython)
{
    KV_REQUIRE_PEER(python, "python3");
    struct Case {
        const char16_t* user;
        const char16_t* password;
        const char* expected;   // null: computed by python
    };
    const Case cases[] = {
        {u"Aladdin", u"open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {u"test", u"123\u00A3", "dGVzdDoxMjPCow=="},
        {u"\u00FC", u"p\u00E4ss\u20AC", nullptr},
        {u"\u00FC", u"", nullptr},
        {u"joe", u"\U0001F511", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.user)));
        const CStringA user8 = QvUnicodeToUtf8(CStringW(c.user));
        const CStringA password8 = QvUnicodeToUtf8(CStringW(c.password));
        std::string expected;
        if (c.expected) {
            expected = c.expected;
        } else {
            ASSERT_EQ(kvtest::RunPython("import base64,sys\n"
                                        "sys.stdout.write(base64.b64encode(sys.stdin.buffer.read()).decode())",
                                        Std(user8) + ":" + Std(password8), expected),
                      0);
        }
        EXPECT_EQ(Std(ZotBasicAuthHeader(CStringW(c.user), CStringW(c.password))),
                  "Authorization: Basic " + expected + "\r\n");
    }
}

TEST(ZotHttpAuth, ProxyBasicLineTakesBytesAsHeld)
{
    struct Case {
        CStringA user;
        CStringA password;
        const char* line;
    };
    const Case cases[] = {
        {"Aladdin", "open sesame", "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"},
        {"test", "123\xA3", "Proxy-Authorization: Basic dGVzdDoxMjOj\r\n"},   // Latin-1 byte, unconverted
        {"u", "", "Proxy-Authorization: Basic dTo=\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Std(c.user));
        EXPECT_EQ(ZotProxyBasicAuthHeader(c.user, c.password), c.line);
    }
}

// ---- Digest -------------------------------------------------------------------

namespace {

const char* const kRfc2617Challenge =
    "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";

XwAuthMethodMap ParseChallenge(const char* header)
{
    XwAuthMethodMap methods;
    enZotAuthMethod chosen = enZotAuthNone;
    ZotTermErr err;
    CStringW errText;
    EXPECT_TRUE(ZotHttpGetAuthMethod(CStringA(header), methods, chosen, false, err, errText));
    return methods;
}

// One Digest request's inputs, as python's hashlib is given them.
struct DigestInput
{
    std::string user, realm, password, nonce, cnonce;
    bool sess;
    std::string method, uri;
    unsigned nc;
};

// The Digest responses as python's hashlib computes them, all in one python
// run (its start-up costs more than every hash together); one per input.
std::vector<std::string> PythonDigestResponses(const std::vector<DigestInput>& inputs)
{
    const char* script =
        "import hashlib,sys\n"
        "h=lambda b: hashlib.md5(b).hexdigest().encode()\n"
        "for rec in sys.stdin.buffer.read().split(b'\\x1e')[:-1]:\n"
        "    u,r,p,n,c,s,m,i,nc=rec.split(b'\\x1f')\n"
        "    ha1=h(u+b':'+r+b':'+p)\n"
        "    if s==b'1': ha1=h(ha1+b':'+n+b':'+c)\n"
        "    ha2=h(m+b':'+i)\n"
        "    print(h(ha1+b':'+n+b':'+b'%08x'%int(nc)+b':'+c+b':auth:'+ha2).decode())\n";
    std::string input;
    for (const DigestInput& d : inputs)
        input += d.user + "\x1f" + d.realm + "\x1f" + d.password + "\x1f" + d.nonce + "\x1f" + d.cnonce + "\x1f" +
                 (d.sess ? "1" : "0") + "\x1f" + d.method + "\x1f" + d.uri + "\x1f" + std::to_string(d.nc) + "\x1e";
    std::string output;
    EXPECT_EQ(kvtest::RunPython(script, input, output), 0);
    std::vector<std::string> responses;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        responses.push_back(line);
    responses.resize(inputs.size());
    return responses;
}

} // namespace

TEST(ZotHttpAuth, DigestAnswersRfc2617Example)
{
    const XwAuthMethodMap methods = ParseChallenge(kRfc2617Challenge);
    ZotDigestAuth digest;
    bool stale = true;
    ASSERT_TRUE(digest.ParseWithCNonce(methods, u"Mufasa", u"Circle Of Life", stale, "0a4f113b"));
    EXPECT_FALSE(stale);
    EXPECT_EQ(digest.m_nQop, 1);
    EXPECT_FALSE(digest.m_bMd5Sess);
    EXPECT_EQ(digest.m_nNonceCount, 0u);
    EXPECT_EQ(digest.m_sSessKeyA, "939e7578ed9e3c518a452acee763bce9");
    EXPECT_EQ(digest.GetResp("GET", "/dir/index.html", u"Mufasa"),
              "Authorization: Digest username=\"Mufasa\",realm=\"testrealm@host.com\",uri=\"/dir/index.html\","
              "algorithm=MD5,nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",cnonce=\"0a4f113b\","
              "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\",qop=auth,nc=00000001,"
              "response=\"6629fae49393a05397450978507c4ef1\"\r\n");
    EXPECT_EQ(digest.m_nNonceCount, 1u);
}

TEST(ZotHttpAuth, DigestResponsesMatchPython)
{
    KV_REQUIRE_PEER(python, "python3");
    struct Case {
        const char* challenge;
        const char16_t* user;
        const char16_t* password;
        bool sess;
        int requests;
    };
    const Case cases[] = {
        {kRfc2617Challenge, u"Mufasa", u"Circle Of Life", false, 3},
        {"Digest realm=\"r\", nonce=\"abc\", algorithm=md5-SESS", u"Mufasa", u"Circle Of Life", true, 2},
        {"Digest realm=\"caf\xC3\xA9\", nonce=\"n1\", qop=auth", u"J\u00FCrgen", u"p\u00E4ss\u20AC", false, 1},
        {"Digest realm=x, nonce=y, qop=\"auth-int\"", u"u", u"", false, 1},
        {"Digest realm=x, nonce=y", u"u", u"secret", false, 2},   // no qop: still qop=auth with cnonce
    };
    // Every request line first, then python's answers for all of them.
    struct Request
    {
        std::string trace;
        std::string line;
        bool sess;
        unsigned n;
    };
    std::vector<Request> requests;
    std::vector<DigestInput> inputs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.challenge);
        const XwAuthMethodMap methods = ParseChallenge(c.challenge);
        ZotDigestAuth digest;
        bool stale = false;
        ASSERT_TRUE(digest.ParseWithCNonce(methods, c.user, c.password, stale, "0a4f113b"));
        EXPECT_EQ(digest.m_bMd5Sess, c.sess);
        const std::string user8 = Std(QvUnicodeToUtf8(CStringW(c.user)));
        for (int n = 1; n <= c.requests; ++n) {
            requests.push_back({std::string(c.challenge) + " request " + std::to_string(n),
                                Std(digest.GetResp("PROPFIND", "/a%20b/", c.user)), c.sess, unsigned(n)});
            inputs.push_back({user8, Std(digest.m_sRealmA), Std(QvUnicodeToUtf8(CStringW(c.password))),
                              Std(digest.m_sNonceA), "0a4f113b", c.sess, "PROPFIND", "/a%20b/", unsigned(n)});
        }
    }
    const std::vector<std::string> expected = PythonDigestResponses(inputs);
    for (size_t i = 0; i < requests.size(); ++i) {
        const Request& r = requests[i];
        SCOPED_TRACE(r.trace);
        EXPECT_EQ(Field(r.line, "response"), expected[i]);
        char nc[9];
        std::snprintf(nc, sizeof nc, "%08x", r.n);
        EXPECT_EQ(Field(r.line, "nc"), nc);
        EXPECT_EQ(Field(r.line, "qop"), "auth");
        EXPECT_EQ(Field(r.line, "cnonce"), "0a4f113b");
        EXPECT_EQ(Field(r.line, "algorithm"), r.sess ? "MD5-sess" : "MD5");
    }
}

TEST(ZotHttpAuth, DigestReadsChallengeParameters)
{
    struct Case {
        const char* challenge;
        int qop;
        bool stale;
        const char* realm;
        bool opaqueSent;
    };
    const Case cases[] = {
        {"Digest realm=a, nonce=n, qop=\"auth-int\"", 2, false, "a", false},
        {"Digest realm=a, nonce=n, qop=AUTH-INT", 2, false, "a", false},
        {"Digest realm=a, nonce=n, qop=\"auth,auth-int\"", 1, false, "a", false},
        {"Digest realm=a, nonce=n, stale=TRUE", 1, true, "a", false},
        {"Digest realm=a, nonce=n, stale=false, opaque=o", 1, false, "a", true},
        {"Digest Realm=a, nonce=n", 1, false, "", false},   // names are matched exactly
        {"Basic realm=a", 1, false, "", false},             // no digest entry reads as empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.challenge);
        const XwAuthMethodMap methods = ParseChallenge(c.challenge);
        ZotDigestAuth digest;
        bool stale = !c.stale;
        EXPECT_TRUE(digest.Parse(methods, u"u", u"p", stale));
        EXPECT_EQ(digest.m_nQop, c.qop);
        EXPECT_EQ(stale, c.stale);
        EXPECT_EQ(digest.m_sRealmA, c.realm);
        const std::string line = Std(digest.GetResp("GET", "/", u"u"));
        EXPECT_EQ(Field(line, "qop"), "auth");
        EXPECT_EQ(Field(line, "opaque") != "(absent)", c.opaqueSent);
    }
}

TEST(ZotHttpAuth, DigestClientNonceIsRandomPerChallenge)
{
    const XwAuthMethodMap methods = ParseChallenge(kRfc2617Challenge);
    ZotDigestAuth first;
    ZotDigestAuth second;
    bool stale = false;
    first.Parse(methods, u"Mufasa", u"Circle Of Life", stale);
    second.Parse(methods, u"Mufasa", u"Circle Of Life", stale);
    for (const ZotDigestAuth* d : {&first, &second}) {
        ASSERT_EQ(d->m_sCNonceA.GetLength(), 8);
        EXPECT_EQ(Std(d->m_sCNonceA).find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    // Same nonce, same user: a fixed client nonce would repeat here.
    EXPECT_NE(first.m_sCNonceA, second.m_sCNonceA);
    // Later requests keep the client nonce of their challenge.
    const std::string one = Std(first.GetResp("GET", "/", u"Mufasa"));
    const std::string two = Std(first.GetResp("GET", "/", u"Mufasa"));
    EXPECT_EQ(Field(one, "cnonce"), Field(two, "cnonce"));
    EXPECT_EQ(Field(two, "nc"), "00000002");
    // A new challenge restarts the count.
    first.Parse(methods, u"Mufasa", u"Circle Of Life", stale);
    EXPECT_EQ(Field(Std(first.GetResp("GET", "/", u"Mufasa")), "nc"), "00000001");
}

TEST(ZotHttpAuth, DigestQuotesUserIdSafely)
{
    // The hash uses the user id as it is; the header escapes '"' and '\' and
    // drops line breaks, so no header line can be started from the user id.
    const XwAuthMethodMap methods = ParseChallenge(kRfc2617Challenge);
    ZotDigestAuth digest;
    bool stale = false;
    const CStringW user(u"DOM\\a\"b\r\nX-Evil: 1");
    digest.ParseWithCNonce(methods, user, u"pw", stale, "0a4f113b");
    const std::string line = Std(digest.GetResp("GET", "/", user));
    EXPECT_NE(line.find("username=\"DOM\\\\a\\\"bX-Evil: 1\","), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(ZotHttpAuth, DigestWithoutChallengeReportsAndSecretsStayOutOfTrace)
{
    kvtest::AssertCapture trace;
    ZotDigestAuth digest;
    const CStringA line = digest.GetResp("GET", "/", u"u");
    EXPECT_NE(trace.Seen().find(u"!m_sSessKeyA.IsEmpty()"), std::u16string::npos);
    EXPECT_EQ(Field(Std(line), "nc"), "00000001");

    bool stale = false;
    digest.Parse(ParseChallenge(kRfc2617Challenge), u"Mufasa", u"Sup3rSecret", stale);
    digest.GetResp("GET", "/", u"Mufasa");
    EXPECT_EQ(trace.Seen().find(u"Sup3rSecret"), std::u16string::npos);
    EXPECT_EQ(trace.Seen().find(CStringW(digest.m_sSessKeyA).GetString()), std::u16string::npos);

    digest.Empty();
    EXPECT_EQ(digest.m_nQop, 0);
    EXPECT_TRUE(digest.m_sSessKeyA.IsEmpty());
    EXPECT_TRUE(digest.m_sNonceA.IsEmpty());
    EXPECT_EQ(digest.m_nNonceCount, 0u);
}

TEST(ZotHttpAuth, SecureEmptyWipesOwnBufferOnly)
{
    CStringA held("secret");
    const CStringA shared = held;
    XwSecureEmptyA(held);
    EXPECT_TRUE(held.IsEmpty());
    EXPECT_EQ(shared, "secret");

    CStringW wide(u"secret");
    XwSecureEmptyW(wide);
    EXPECT_TRUE(wide.IsEmpty());
}
