#pragma once
// The site address model of login matching: an address split into scheme,
// user information, host, port, path, parameters, query and fragment; the
// IP-literal tests; percent-unescaping; and the program pseudo-addresses
// ("exe://program/window caption") that logins of desktop programs carry;
// the registrable domain of an address (its site); and the decoding of
// Punycode host labels for display.
//
// This parser is separate from the HTTP client's address class and the two
// are never mixed. Everything here is a pure function of its arguments, apart
// from the one process-wide CDomainName, whose tables are filled on first use.

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

#include "zot-lock.h"
#include "zot-map.h"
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

// ---- registrable domain ---------------------------------------------------------------

/** A set of strings compared exactly (case-sensitive). */
class CZotSet
{
public:
    CZotSet() = default;
    /** Inserts the string; a present string changes nothing. */
    void AddItem(const CStringW& item) { m_map.SetAt(item, 0); }
    bool Find(const CStringW& item) const { return m_map.Lookup(item) != nullptr; }
    size_t GetCount() const { return m_map.GetCount(); }

private:
    ZOT::CZotMap<CStringW, int> m_map;
};

/** One zone table: the labels that, followed by "." and the top-level label,
 *  form a public suffix (an entry may hold two labels, "a.b"). */
struct QvZoneTable
{
    const char16_t* top;
    const char16_t* const* entries;
    int count;
};
/** The built-in zone tables (generated from data/domains/zones.txt). */
extern const QvZoneTable g_aQvZoneTables[];
extern const int g_nQvZoneTables;

/**
 * The registrable-domain computer: reduces an address to its site, the name
 * under which it is registered plus its public suffix ("shop.bank.co.uk" ->
 * "bank" + ".co.uk"). The zone tables are filled on first use and read-only
 * afterwards. Only g_DomainName exists.
 *
 * A leading "www." or "cgi." label is dropped ("www.bank.com" is the site
 * "bank.com"; "wwwbank.com" stays itself). A host never reduces to a bare
 * public suffix: "www.co.uk" is its own site, and a host that is itself a
 * suffix ("co.uk") or whose name label is empty stands for itself alone.
 */
class CDomainName
{
public:
    CDomainName() = default;
    CDomainName(const CDomainName&) = delete;
    CDomainName& operator=(const CDomainName&) = delete;

    /** Fills the zone tables (once; later calls change nothing). */
    void Init();
    /**
     * The site of an address. "{Win32Dlg}" gives itself; "about:" and
     * "javascript:" addresses and "http://" give empty; a program address
     * gives its program name (marker "exe://"); a file address "(file)"
     * (marker "file://"); an address that does not parse "(unparseable)"
     * (marker "what://"); an IP host itself.
     * @param withSuffix  append the public suffix to the name
     * @param withScheme  with withSuffix: put the marker ("http://",
     *                    "ftp://", ...) in front
     * @param capitalise  upper-case the first character of a web or FTP name
     * @param keepCase    read a program address as written
     * @param parts       receives the matching parse of the address
     */
    CStringW DomainFromUrl(const CStringW& address, CUrlParts& parts, bool withSuffix, bool withScheme,
                           bool capitalise, bool keepCase);
    /** Whether host (lower case) is itself a public suffix by the zone
     *  tables and the country-zone rules: a top-level label alone ("com"),
     *  a common or tabled second level ("co.uk", "ltd.uk", "spb.ru"), a
     *  two-letter state under "us" ("ny.us") or a two-label table entry. */
    bool IsPublicSuffix(const CStringW& host);

    /**
     * DomainFromUrl for a caller that needs no parse: the same result, found
     * from the scheme and the host alone, without lower-casing or splitting
     * the rest, so that a long path costs nothing. Addresses it cannot
     * settle that way (program addresses, escapes or non-ASCII characters
     * up to the end of the host, unusual schemes) take DomainFromUrl.
     */
    CStringW DomainFromUrl(const CStringW& address, bool withSuffix, bool withScheme, bool capitalise, bool keepCase);

private:
    using View = std::u16string_view;

    bool QuickDomain(const CStringW& address, bool withSuffix, bool withScheme, bool capitalise, CStringW& result);
    CStringW Compose(const char16_t* marker, View host, bool isIp, bool withSuffix, bool withScheme,
                     bool capitalise) const;
    void EnsureInit();
    void _SetStrings(const CStringW& top, const char16_t* const* entries, int count);
    /** Whether labels + "." + top is a table entry under its top-level label. */
    bool HasEntry(View labelsAndTop) const { return m_entries.count(labelsAndTop) != 0; }
    bool ZoneExists(View top) const { return m_tops.count(top) != 0; }
    bool IsSuffix(View host) const;
    /** name and suffix are pieces of host (or of nothing). */
    void ZoneSteps(View host, View& name, View& suffix) const;

    ZOT::CZotMap<CStringW, CZotSet> m_zones;
    // The same tables as whole suffixes ("ltd.uk"), looked up as pieces of a
    // host without building strings; the views point into m_storage.
    std::deque<std::u16string> m_storage;
    std::unordered_set<View> m_entries;
    std::unordered_set<View> m_tops;
    CZotCriticalSection m_cs;
    std::atomic<bool> m_bReady{false};
};

/** The process-wide registrable-domain computer. */
extern CDomainName g_DomainName;

/**
 * The site of an address through g_DomainName (see CDomainName::DomainFromUrl).
 * (true, false, false, false) gives the lower-case registrable domain, the
 * key of all matching.
 */
CStringW QvDomainFromUrl(const CStringW& address, bool withSuffix, bool withScheme, bool capitalise, bool keepCase);
CStringW QvDomainFromUrl(const CStringW& address, CUrlParts& parts, bool withSuffix, bool withScheme, bool capitalise,
                         bool keepCase);

/**
 * Registers the registrable domain (with suffix) as the HTTP client's source
 * for naming per-domain cookie files. The registered function gives empty for
 * anything that is no plain host name (program and file addresses, failed
 * parses, names with "/" or starting with "."), so no cookie file is named
 * after it.
 */
void QvRegisterDomainSource();
/** The registered function: UTF-8 address in, UTF-8 domain out (empty when
 *  it is no safe file-name part). */
CStringA QvDomainFromUrlForCookies(const CStringA& address, bool withSuffix);

// ---- Punycode host labels --------------------------------------------------------------

/**
 * The first "--" at or after start + 2 whose two preceding characters are
 * letters "b" to "y" (either case); the position of the first of those two
 * letters, or -1.
 */
int QvFindACEPrefix(const CStringW& text, int start);
/**
 * Decodes a Punycode label that begins text: two letters and "--", then the
 * label up to the first character that is no ASCII letter, digit or "-".
 * The text after the label (when decoding stopped at a non-digit) follows
 * the decoded label unchanged.
 * @return false, text unchanged, when text has no prefix, a code point's
 *         digits are cut short or overflow, or a code point cannot be
 *         represented (above U+10FFFF or a surrogate)
 */
bool QvDecodePunycodeString(CStringW& text);
/**
 * Replaces the Punycode labels of the address's host, up to the end of its
 * registrable domain, by Unicode. Only prefixes that begin a label count.
 * When any label fails to decode, the address stays unchanged; labels in the
 * path or query are never decoded.
 */
void QvDecodePunycodeUrl(CStringW& address);
