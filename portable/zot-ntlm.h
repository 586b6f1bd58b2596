#pragma once
// NTLM (version 1) towards a server or a proxy: the negotiate message, the
// reading of the server's challenge and the authenticate message with its LM
// and NT responses; and the computations of Passport 1.4 sign-in: the login
// server's address, the sign-in header line and the ticket line.
//
// Messages travel in base64 (standard alphabet, padded). Every number in
// them is little-endian.
//
// Secrets: passwords, their hashes and the responses are wiped from the
// buffers that computed them and never reach a trace or an error text. The
// lines returned carry credentials: the caller never logs them.

#include <cstdint>

#include "zot-error.h"
#include "zot-http-auth.h"
#include "zot-string.h"

/** The NTLM state of one connection towards the server or the proxy. */
class ZotNtlmAuth
{
public:
    ZotNtlmAuth();
    ~ZotNtlmAuth();

    /** Empties the domain and zeroes the challenge. */
    void Empty();

    /** The 36-byte negotiate message (Unicode, OEM, target requested, NTLM,
     *  128- and 56-bit), in base64. Independent of the state. */
    static CStringA GetNtlmType1();

    /**
     * Reads the challenge message from the value of the "ntlm" scheme of
     * methods (absent reads as empty): takes the server challenge, and the
     * target name as m_sDomain when its buffer lies inside the message (else
     * the domain stays as it was).
     * @return false with "empty NTLM method" when nothing decodes, "returned
     *         Type2 is too short" below 32 bytes; the kind is the caller's
     */
    bool ParseNtlmType2(const XwAuthMethodMap& methods, CStringW& errText);

    /**
     * The authenticate message in base64 for the last challenge.
     * "DOM\user" names its domain; "user@realm" goes whole with no domain;
     * a bare user takes m_sDomain. The domain is upper-cased. The LM response
     * is left out for passwords longer than 14 UTF-16 units.
     * @return empty for an empty user id, and when domain and user name
     *         together need more than 912 bytes in UTF-16 (they are never
     *         cut, as a cut name would only lead to a refused login)
     */
    CStringA GetNtlmType3(const CStringW& userId, const CStringW& password) const;

    // ---- primitives ----------------------------------------------------------

    /** Spreads 56 key bits over 8 bytes (7 bits each) with odd parity. */
    static void GetDESKey(const unsigned char in[7], unsigned char out[8]);
    /**
     * The LM hash: the password one byte per character (above U+00FF "?"),
     * ASCII letters upper-cased, zero-padded to 14 bytes; two DES
     * encryptions of the standard constant.
     * @return false, writing nothing, when the password has more than 14
     *         UTF-16 units
     */
    static bool GetLmHash(const CStringW& password, unsigned char hash[16]);
    /** MD4 of the password as UTF-16LE (at most 1024 units). */
    static void GetMD4Hash(const CStringW& password, unsigned char hash[16]);
    /** The 24-byte response: the challenge under the three DES keys made of
     *  the hash followed by five zero bytes. */
    static void GetLmResp(const unsigned char hash[16], const unsigned char challenge[8],
                          unsigned char response[24]);

    /** The target name of the last challenge; the domain of a user id that
     *  names none. */
    CStringW m_sDomain;
    /** The server challenge of the last challenge message. */
    unsigned char m_challenge[8];
};

/**
 * The Passport 1.4 state of one connection: once sign-in succeeded, the
 * header line sent with every later request of the connection. The sign-in
 * exchange itself belongs to the HTTP client; the computations it needs are
 * here.
 */
class ZotMSPassportAuth
{
public:
    ZotMSPassportAuth();
    ~ZotMSPassportAuth();

    /** Empties the header line. */
    void Empty();

    /** "Authorization: Passport1.4 " + ticket + CR LF, or empty. */
    const CStringA& GetAuthHeader() const { return m_sAuthHeaderA; }

    /**
     * The login server from the server list's "passporturls" header: the
     * text between the first "=" after "DALogin" and the next "," after it,
     * prefixed with "https://"; just "https://" when there is no such text.
     */
    static CStringA GetLoginServerUrl(const CStringA& passportUrls);

    /**
     * The sign-in request's header line "Authorization: Passport1.4
     * sign-in=...,pwd=...,OrgVerb=...,OrgUrl=...,ct=...,rver=...,wp=...,
     * id=...,ru=...,lc=..." with CR LF. The last six values come from the
     * "passport1.4" scheme of challenge as received (empty when absent).
     * @param escapedUser     the user id in UTF-8, percent-escaped
     * @param escapedPassword the password in UTF-8, percent-escaped
     * @param method          the challenged request's method
     * @param orgUrl          "http://" + host + request target, not escaped
     */
    static CStringA GetSignInHeader(const XwAuthMethodMap& challenge, const CStringA& escapedUser,
                                    const CStringA& escapedPassword, const CStringA& method,
                                    const CStringA& orgUrl);

    /**
     * Takes the ticket from the sign-in reply's "authentication-info" header:
     * its text from "from-PP" to the end. A ticket longer than 19 characters
     * becomes the header line.
     * @return false, kind 9, with "Bad from-PP: " + the header when it has no
     *         "from-PP", or "Passport auth bad: " + the ticket when it is too
     *         short; the header line is then left as it was
     */
    bool TakeTicket(const CStringA& authenticationInfo, ZotTermErr& err, CStringW& errText);

    CStringA m_sAuthHeaderA;
};
