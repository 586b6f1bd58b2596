#pragma once
// The site address model of login matching: an address split into scheme,
// user information, host, port, path, parameters, query and fragment; the
// IP-literal tests; percent-unescaping; and the program pseudo-addresses
// ("exe://program/window caption") that logins of desktop programs carry.
//
// This parser is separate from the HTTP client's address class and the two
// are never mixed. Everything here is a pure function of its arguments.

#include <cstdint>

#include "zot-string.h"

/** Scheme kinds, from the scheme text compared ignoring case. */
enum : int {
    kUrlSchemeNone = 0,
    kUrlSchemeHttp = 1,
    kUrlSchemeHttps = 2,
    kUrlSchemeFtp = 3,
    kUrlSchemeFtps = 4,
    kUrlSchemeFile = 5,
    kUrlSchemeMozProxy = 6,
    kUrlSchemeChrome = 7,  // the browser's own internal pages
};

/** Scheme families. */
enum : int {
    kUrlFamilyOther = 0,
    kUrlFamilyWeb = 1,
    kUrlFamilyFtp = 2,
    kUrlFamilyFile = 3,
};

class CUrlParts
{
public:
    CUrlParts() = default;
    /** Constructs and parses in one step. */
    explicit CUrlParts(const CStringW& address) { Parse(address); }

    /** Resets every part; Parse begins with it. */
    void Clear();
    /**
     * Splits the address. Web and FTP addresses are percent-unescaped up to
     * and including the first ";", "?" or "#" (the whole address when there
     * is none), before splitting, so an escaped delimiter acts as one. Other
     * addresses, and addresses without a scheme, are all path.
     * @return false for an empty address, "about:blank", a ":" not followed
     *         by "//" (mail and script links, drive letters) or a port that is
     *         not a number; the parts are then cleared or half filled
     */
    bool Parse(const CStringW& address);
    /** Stores the scheme text and sets kind and family from it. */
    void SetScheme(const CStringW& scheme);
    /** Scheme and host empty, no port, a path: a relative address. */
    bool IsRelative() const;
    /**
     * Takes scheme, host, port, user and password from base; for a file
     * address the path is resolved against the base path's folder.
     */
    void SetBaseFrom(const CUrlParts& base);
    /** Same scheme (or family), host ignoring case, port, and path, parameters, query and fragment exactly. */
    bool IsEqual(const CUrlParts& other) const;

    int m_nSchemeKind = kUrlSchemeNone;
    int m_nSchemeFamily = kUrlFamilyOther;
    CStringW m_sScheme;      // as written
    CStringW m_sUser;
    CStringW m_sPassword;
    CStringW m_sHost;        // without port
    int m_nPort = -1;        // -1 when none is given
    CStringW m_sPath;        // without its leading "/"
    CStringW m_sParameters;  // after ";" up to "?" or "#"
    CStringW m_sQuery;       // after "?" up to "#"
    CStringW m_sFragment;    // everything after "#"
    uint8_t m_bUnescaped = 0;
    uint8_t m_bParsed = 0;
};

/**
 * The parse used for matching: on success the host is lower-cased, isIpAddress
 * tells whether it is an IP literal, "127.0.0.1" becomes "localhost", and a
 * web (or scheme-less) address without a port gets port 80.
 */
bool QvParseUrl(const CStringW& address, CUrlParts& parts, signed char& isIpAddress);
/** Whether second (made absolute against base when relative) is the same address as first. */
bool QvCompareUrl(const CStringW& first, const CStringW& second, const CStringW& base);
/** host + "/" + path, without a last element that looks like a file name. */
CStringW QvGetUrlDirectory(const CStringW& address);
/** Scheme, host and path of the address; extra gets ";params", "?query" and "#fragment" when present. */
void QvGetUrlParts(const CStringW& address, CStringW& scheme, CStringW& host, CStringW& path, CStringW& extra);

/** Up to three dots and nothing but digits and dots (groups are not range-checked). */
bool IsIPv4Address(const char16_t* text, int count);
/** Colon-separated hexadecimal groups (optionally in brackets), a dotted last group allowed. */
bool IsIPv6Address(const CStringW& text);
bool IsIPAddress(const CStringW& text);

/**
 * Percent-unescaping: "%" and up to two hexadecimal digits give one UTF-16
 * unit; "%%" gives "%" and the second "%" starts a new escape; any other
 * lone "%" is dropped. The two names give the same result.
 */
CStringW QvUrlUnEncode(const CStringW& text);
CStringW QvUrlUnEscape16(const CStringW& text);

/** Case-sensitive prefix test; an empty prefix always matches. */
bool StrLeftEq(const CStringW& text, const CStringW& prefix);
/** Splits at the first ch; false (left the whole text, right empty) when there is none. */
bool StrSplitByChar(const CStringW& text, CStringW& left, CStringW& right, char16_t ch);
/**
 * Takes the piece from position up to the first of the delimiters (or to the
 * end, found then 0) and moves position past it. With a required delimiter
 * (not 0), fails without changing anything unless that one is found first.
 */
bool _FetchSubString(const CStringW& text, const char16_t* delimiters, char16_t required, int& position,
                     CStringW& piece, char16_t& found);

/**
 * Splits a program pseudo-address "exe://path/window caption" (the path may
 * be quoted, with arguments after the quote; an unquoted path with a file
 * extension may be followed by blanks and arguments). Outputs may be null;
 * the program name is the path's last element without ".exe".
 * @return false when the address is no program address or a quote is not closed
 */
bool QvParseWin32Url(const CStringW& address, CStringW* programName, CStringW* programPath,
                     CStringW* windowPart, CStringW* arguments);
/** QvParseWin32Url asking for the program name only. */
bool QvGetWin32UrlDomain(const CStringW& address, CStringW& programName);
