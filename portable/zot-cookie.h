#pragma once
// The HTTP client's cookie jar.
//
// A connection that asks for cookies keeps those its server sets and sends
// them back. The receiver collects the raw "set-cookie" values of a response
// in a transaction's jar (m_lines), ZotParseCookies turns them into cookies
// (m_map, keyed by name), ZotAddCookies merges them into the connection's
// jar, and ZotAddCookiesToClientHeader writes the "Cookie:" line of the next
// request. Jars live in memory, one per connection; the tagged-text form and
// the cookie files exist for a jar kept on disk.
//
// What keeps cookies where they belong:
// - a "domain" attribute is taken only when the setting host lies inside it
//   and it has at least two labels; otherwise the cookie stays with the
//   setting host alone;
// - a cookie is sent only to its host (or, with a domain, to hosts inside
//   it), to paths inside its "path", over TLS when it is "secure", and only
//   before it expires ("max-age" before "expires"); a cookie that arrives
//   already expired deletes the one of its name.
//
// A jar belongs to one thread at a time.

#include <cstdint>

#include "zot-error.h"
#include "zot-list.h"
#include "zot-map.h"
#include "zot-string.h"
#include "zot-time.h"
#include "zot-zstream.h"

/** Expiry of a cookie that ends with its jar. */
constexpr int64_t kZotCookieSession = INT64_MAX;
/** Expiry of a cookie that arrived already expired (a deletion). */
constexpr int64_t kZotCookieExpired = INT64_MIN;

/** One cookie. */
class CZotHttpCookie
{
public:
    CStringA m_sNameA;   // as received, case and spaces kept
    CStringA m_sValueA;  // as received, quotes included
    CStringA m_sPathA;   // the "path" attribute, or empty (every path)
    CStringA m_sDomainA; // the accepted "domain" attribute, lower-case, without
                         // surrounding white space and dots; empty: host only
    CStringA m_sHostA;   // the host that set it, lower-case
    int64_t m_tExpires = kZotCookieSession; // seconds since 1970 (UTC)
    bool m_bSecure = false;                 // sent over TLS only

    /** True when the cookie has expired at now. */
    bool IsExpired(const CTime& now) const noexcept { return m_tExpires <= now.GetTime(); }

    /** The record "[" n p m d ... "]"; the host, the expiry and the secure
     *  flag follow as tags h, e and s when they are set. */
    bool PutTic(ZotStream& stream, ZotTermErr& err, CStringW& text) const;
    /** Reads a record; unknown tags are skipped. */
    bool GetTic(ZotStream& stream, ZotTermErr& err, CStringW& text);
};

/** A cookie jar. */
class CZotHttpCookies
{
public:
    CZotHttpCookies() : m_lines(10), m_map(17) {}

    /** The raw "set-cookie" values of a response, in arrival order. */
    ZOT::CZotList<CStringA> m_lines;
    /** The cookies by name (case kept). */
    ZOT::CZotMap<CStringA, CZotHttpCookie> m_map;

    /** Empties the lines and the cookies. */
    void Empty();

    /** "[m(" then, per cookie, a line feed and its record, then ")]". */
    bool PutTic(ZotStream& stream, ZotTermErr& err, CStringW& text) const;
    /**
     * Reads a jar written by PutTic; the "m" entries replace the cookies.
     * A name listed twice fails with "key already in map: " and the name
     * (kind 6).
     */
    bool GetTic(ZotStream& stream, ZotTermErr& err, CStringW& text);

    /** Reads the jar from a gzip-compressed cookie file. When the file
     *  cannot be opened: "Cannot open file: " path ": " and the file
     *  layer's message, kind 6. */
    bool ReadFromFile(const CStringW& path, ZotTermErr& err, CStringW& text);
    /** Writes the jar to a gzip-compressed cookie file (replacing it whole). */
    bool WriteToFile(const CStringW& path, ZotTermErr& err, CStringW& text) const;
};

/**
 * The next token of a "set-cookie" value, from pos (moved past it). Spaces
 * and tabs before it are skipped; ";" and, with allowEquals, "=" are tokens
 * of one character; any other token runs up to the end, ";" or (with
 * allowEquals) "=", spaces inside and at its end included. At the end of
 * the text: an empty token and atEnd set.
 */
CStringA XwGetCookieTokenA(const CStringA& text, bool allowEquals, int& pos, bool& atEnd);

/**
 * Parses every raw value in jar.m_lines into jar.m_map. Each value is
 * "name=value" pairs separated by ";": a known attribute applies to the
 * cookie before it, a bare word (Secure, HttpOnly) is a flag, any other pair
 * is a cookie of its own. What cannot be read ends that value only.
 * @param domain when empty, receives the first domain attribute accepted
 * @param host   the host the response came from (case does not matter)
 * @param now    the time against which "max-age" counts
 */
void ZotParseCookies(CZotHttpCookies& jar, CStringA& domain, const CStringA& host,
                     const CTime& now = CTime::GetCurrentTime());

/**
 * Copies every cookie of source into target under its name; an expired one
 * removes the target's cookie of that name instead.
 * @param changed set when a cookie the target held gets another value or is
 *                removed; left alone otherwise
 */
void ZotAddCookies(CZotHttpCookies& target, const CZotHttpCookies& source, bool& changed,
                   const CTime& now = CTime::GetCurrentTime());

/**
 * Appends "Cookie: " and the "name=value" pairs of the cookies that go to
 * this request, joined by "; ", and CR LF; nothing when none goes.
 * @param host   the request's host
 * @param path   the request's path (a query after it is ignored)
 * @param secure whether the request goes over TLS
 */
void ZotAddCookiesToClientHeader(const CZotHttpCookies& jar, CStringA& header, const CStringA& host,
                                 const CStringA& path, bool secure, const CTime& now = CTime::GetCurrentTime());

// ---- the matching rules, for the jar and its tests -------------------------

/** The host lower-cased, without a trailing dot. */
CStringA ZotCookieCanonicalHost(const CStringA& host);
/** True when host (canonical) equals domain or, not being an IP address,
 *  ends with "." and domain. */
bool ZotCookieDomainMatch(const CStringA& host, const CStringA& domain);
/** True when a cookie path admits the request path: equal, or a prefix that
 *  ends in "/" or is followed by "/" in it. An empty cookie path, or one not
 *  beginning with "/", admits every path. */
bool ZotCookiePathMatch(const CStringA& requestPath, const CStringA& cookiePath);
/**
 * A cookie date ("Wed, 09 Jun 2021 10:18:14 GMT", "Wednesday, 09-Jun-21
 * 10:18:14 GMT", "Wed Jun  9 10:18:14 2021" ...): the first time, day of
 * month, month name and year found among its words; two-digit years 70-99
 * are 19xx, 00-69 20xx.
 * @return false for a missing part, an impossible date or a year before 1601
 */
bool ZotParseCookieDate(const CStringA& text, int64_t& seconds);
