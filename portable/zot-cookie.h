#pragma once
// The HTTP client's cookie jar.
//
// A connection that asks for cookies keeps those its servers set and sends
// them back. The receiver collects the raw "set-cookie" values of a response
// in a transaction's jar (m_lines), ZotParseCookies turns them into cookies
// (m_map, keyed by name), ZotAddCookies merges them into the connection's
// jar, and ZotAddCookiesToClientHeader writes the "Cookie:" line of the next
// request. Jars live in memory, one per connection; the tagged-text form and
// the cookie files exist for a jar kept on disk.
//
// The jar keeps no expiry, no secure flag and no scoping of its own: what
// keeps one site's cookies from another is that a connection's jar is emptied
// when it is opened and whenever a redirect moves it to another scheme, host
// or port (see zot-http.h).
//
// A jar belongs to one thread at a time.

#include "zot-error.h"
#include "zot-list.h"
#include "zot-map.h"
#include "zot-string.h"
#include "zot-zstream.h"

/** One cookie. */
class CZotHttpCookie
{
public:
    CStringA m_sNameA;   // as received, case and spaces kept
    CStringA m_sValueA;  // as received, quotes included
    CStringA m_sPathA;   // the "path" attribute, or empty
    CStringA m_sDomainA; // the "domain" attribute, lower-case, without
                         // surrounding white space and dots, or empty

    /** The record "[" n p m d "]", every string in tagged-text form. */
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

    /** "[m(" then, per cookie in map order, a line feed and its record, then ")]". */
    bool PutTic(ZotStream& stream, ZotTermErr& err, CStringW& text) const;
    /**
     * Reads a jar written by PutTic; an "m" entry list replaces the cookies.
     * A name listed twice fails with "key already in map: " and the name
     * (kind 6).
     */
    bool GetTic(ZotStream& stream, ZotTermErr& err, CStringW& text);

    /**
     * Reads the jar from a gzip-compressed cookie file, to the end of the
     * compressed data so that its checksum and length are checked. The
     * cookies change only when the whole file reads cleanly.
     * @return false with "Cannot open file: " path ": " and the file layer's
     *         message (kind 6) when it cannot be opened, else the reader's
     */
    bool ReadFromFile(const CStringW& path, ZotTermErr& err, CStringW& text);
    /** Writes the jar to a gzip-compressed cookie file (replacing it whole);
     *  the same message when it cannot be created. */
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
 * "name=value" pairs separated by ";": "path" and "domain" apply to the
 * cookie before them, "comment", "max-age", "version", "httponly", "secure"
 * and "expires" are ignored, any other pair is a cookie of its own. A bare
 * word (no "=") or anything else that cannot be read ends that value; the
 * cookies read before it stay.
 * @param domain when empty, receives the first non-empty "domain" attribute
 */
void ZotParseCookies(CZotHttpCookies& jar, CStringA& domain);

/**
 * Copies every cookie of source into target under its name.
 * @param changed set when a cookie the target held gets another value; a
 *                cookie new to the target leaves it alone
 */
void ZotAddCookies(CZotHttpCookies& target, const CZotHttpCookies& source, bool& changed);

/**
 * Appends "Cookie: " and every cookie as "name=value", joined by "; ", in
 * map order, and CR LF; nothing for an empty jar. A cookie whose name or
 * value holds a carriage return, a line feed or a zero byte is left out,
 * since it would end the line and start a header of the server's choosing.
 */
void ZotAddCookiesToClientHeader(const CZotHttpCookies& jar, CStringA& header);
