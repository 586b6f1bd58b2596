#pragma once
// HTTP authentication: the parser of "www-authenticate" and
// "proxy-authenticate" challenges, the choice of the scheme to answer, the
// Basic credentials lines and the client side of Digest (MD5 and MD5-sess,
// always answered with qop=auth).
//
// Secrets: passwords, the Digest session key and the credential lines are
// never traced or put into error texts; temporary copies of them are wiped
// before their memory is released.
//
// Everything here is plain data and pure functions; a ZotDigestAuth belongs
// to the connection that holds it and has no lock.

#include <cstdint>

#include "zot-error.h"
#include "zot-map.h"
#include "zot-string.h"

/**
 * One scheme offered by a challenge. The parameters keep their names as
 * received (case included) and their values without the quotes.
 *
 * Copying (construction or assignment) takes the name and the value only;
 * the parameters of the target stay as they were. The challenge parser
 * relies on this: a scheme offered twice keeps the parameters of both.
 */
class XwAuthMethod
{
public:
    XwAuthMethod();
    ~XwAuthMethod();
    XwAuthMethod(const XwAuthMethod& other);
    XwAuthMethod& operator=(const XwAuthMethod& other);

    /** The scheme name, lower-cased and trimmed. */
    CStringA m_sNameA;
    /** The single token after the name of NTLM, Negotiate and Kerberos (the
     *  base64 blob), and of Basic and zotmd5 in value mode; otherwise empty. */
    CStringA m_sValueA;
    /** "name=value" pairs of the challenge (17 bins). */
    ZOT::CZotMap<CStringA, CStringA> m_params;
};

/** The offered schemes of one challenge header, keyed by the lower-cased
 *  scheme name. */
using XwAuthMethodMap = ZOT::CZotMap<CStringA, XwAuthMethod>;

/** The scheme chosen from a challenge. The numbers are fixed. */
enum enZotAuthMethod : int32_t {
    enZotAuthNone = 0,      // none of the schemes this client answers
    enZotAuthBasic = 1,
    enZotAuthDigest = 2,
    enZotAuthNtlm = 3,
    enZotAuthPassport = 6,  // "passport1.4"
    enZotAuthZotMd5 = 8,
};

/**
 * The next token of a challenge text from pos on. Blanks and tabs are
 * skipped; ",", ";" and (with allowEquals) "=" are tokens of their own; a
 * double quote starts a quoted token that runs to the next double quote (no
 * escapes) or to the end of the text; any other token runs up to the end, a
 * separator, a blank, a tab or a double quote. Without allowEquals an "="
 * belongs to the token, so base64 padding stays in it.
 * @param pos   where to start; on return just after the token (clamped to
 *              the text)
 * @param atEnd set when no token was left (the result is then empty); an
 *              empty quoted token ("") is a token
 */
CStringA XwGetAuthTokenA(const CStringA& text, bool allowEquals, int& pos, bool& atEnd);

/**
 * Parses one challenge header (several header lines arrive joined by "; ")
 * into methods and chooses the scheme to answer: digest or zotmd5 (the one
 * first offered later when both are), then ntlm, basic, passport1.4;
 * negotiate, kerberos and unknown schemes are recorded but never chosen
 * (chosen 0, still true).
 * @param methods emptied first; on failure it keeps what was parsed
 * @param chosen  0 until the header parsed
 * @param valueMode read one value token after "basic" and "zotmd5" (the HTTP
 *                  client passes false)
 * @return false with kind 2 for "no auth header" (empty header) and "no
 *         authentication methods"; kind 9 for "bad = after name", "bad token
 *         after name =" and "no , after name=value"
 */
bool ZotHttpGetAuthMethod(const CStringA& header, XwAuthMethodMap& methods, enZotAuthMethod& chosen,
                          bool valueMode, ZotTermErr& err, CStringW& errText);

// ---- Basic ----------------------------------------------------------------------

/** "Authorization: Basic " + base64 of the UTF-8 form of "user:password",
 *  then CR LF. The line carries the password: never log it. */
CStringA ZotBasicAuthHeader(const CStringW& user, const CStringW& password);

/** "Proxy-Authorization: Basic " + base64 of the 8-bit "user:password" as
 *  held, then CR LF. The line carries the password: never log it. */
CStringA ZotProxyBasicAuthHeader(const CStringA& user, const CStringA& password);

// ---- Digest -------------------------------------------------------------------

/**
 * The Digest state of one connection towards the server. A challenge
 * (Parse) resets it and computes the session key; every request after it is
 * answered (GetResp) with the next nonce count.
 */
class ZotDigestAuth
{
public:
    ZotDigestAuth();
    ~ZotDigestAuth();

    /** Numbers to 0, flag false, every string empty (the session key wiped). */
    void Empty();

    /**
     * Reads the "digest" entry of methods (absent reads as empty), resets
     * the state and computes a fresh random client nonce and the session
     * key for user and password.
     * @param stale set when the challenge's "stale" is "true" (any case)
     * @return always true
     */
    bool Parse(const XwAuthMethodMap& methods, const CStringW& user, const CStringW& password, bool& stale);

    /** Parse with a given client nonce in place of a random one, so that a
     *  known exchange can be reproduced. */
    bool ParseWithCNonce(const XwAuthMethodMap& methods, const CStringW& user, const CStringW& password,
                         bool& stale, const CStringA& cnonce);

    /**
     * The "Authorization: Digest ..." line (ending in CR LF) for one request,
     * counted in m_nNonceCount. Call only after Parse; an empty session key
     * is reported to the assertion routine.
     * @param method the request's method as sent
     * @param uri    the request target as sent
     */
    CStringA GetResp(const CStringA& method, const CStringA& uri, const CStringW& user);

    /** 0 before a challenge; 1 after one; 2 when its qop was "auth-int"
     *  (answered as auth all the same). */
    int32_t m_nQop;
    /** The challenge's algorithm is "MD5-sess" (any case). */
    bool m_bMd5Sess;
    CStringA m_sRealmA;
    CStringA m_sNonceA;
    CStringA m_sOpaqueA;
    /** Requests answered with this nonce. */
    uint32_t m_nNonceCount;
    /** Client nonce: 8 lower-case hexadecimal digits. */
    CStringA m_sCNonceA;
    /** HA1 (or the MD5-sess key) as 32 lower-case hexadecimal digits. */
    CStringA m_sSessKeyA;
};

// ---- secrets ----------------------------------------------------------------------

/** Overwrites the characters of s with zeros and empties it. A buffer
 *  shared with another string is left to that string. */
void XwSecureEmptyA(CStringA& s);
void XwSecureEmptyW(CStringW& s);
