#pragma once
// Addresses and their escaping.
//
// CUrl splits an address into scheme, user, password, host, port, path and
// extra information (query and fragment), each in a fixed, bounded buffer.
// Nothing in the address is unescaped or case-folded; numeric IPv6 hosts in
// brackets are not understood.
//
// The escaping family turns bytes into the percent-escaped form that goes on
// the wire (paths, form values, query values), undoes it, and cleans path
// names for a file system. Narrow strings hold bytes, wide strings UTF-16.
//
// Everything here is pure and may be called from any thread; a CUrl belongs
// to one thread at a time.

#include <cstdint>

#include "zot-string.h"

/** Scheme numbers; the order of the scheme table. */
enum ATL_URL_SCHEME : int {
    kUrlSchemeUnknown = -1,
    kUrlSchemeFtp = 0,
    kUrlSchemeGopher = 1,
    kUrlSchemeHttp = 2,
    kUrlSchemeHttps = 3,
    kUrlSchemeFile = 4,
    kUrlSchemeNews = 5,
    kUrlSchemeMailto = 6,
    kUrlSchemeSocks = 7,
};

/** One row of the scheme table. */
struct ZotUrlSchemeInfo
{
    const char16_t* m_pszName;
    int m_nDefaultPort;
};

/** Buffer bounds of CUrl, in UTF-16 units without the terminator. */
constexpr int kUrlMaxSchemeLength = 32;
constexpr int kUrlMaxHostLength = 256;
constexpr int kUrlMaxUserLength = 128;
constexpr int kUrlMaxPasswordLength = 128;
constexpr int kUrlMaxPathLength = 2048;
constexpr int kUrlMaxLength = 2088;
/** Highest port number an address may name. */
constexpr int kUrlMaxPort = 65535;

/** The default port of a scheme; 0 for file, news, mailto and any scheme
 *  outside the table (also -1). */
int AtlGetDefaultUrlPort(int scheme) noexcept;

/**
 * One address in fixed buffers. Every setter copies at most its bound and
 * terminates the buffer; a setter that fails leaves its field as it was.
 */
class CUrl
{
public:
    /** Empty fields with the scheme http and its port 80. */
    CUrl() noexcept;

    /** InitFields, then Parse; true on success. */
    bool CrackUrl(const char16_t* url) noexcept;
    /**
     * Splits a zero-terminated address into the fields. The fields are reset
     * first, and again on failure (then the result is false). An address
     * without a scheme, an over-long part, a negative port or one above
     * 65535, or a second user part fails.
     */
    bool Parse(const char16_t* url) noexcept;
    /** Port 0, scheme -1, every text empty. */
    void InitFields() noexcept;

    /** Looks the name up in the scheme table ignoring case: a known name
     *  sets its scheme and default port, any other scheme -1 and port 0
     *  (failing when longer than 32 units). The name is kept as written. */
    bool SetSchemeName(const char16_t* name) noexcept;
    /** Scheme 0 to 7 with its table name and default port; else false. */
    bool SetScheme(int scheme) noexcept;
    bool SetHostName(const char16_t* host) noexcept;
    bool SetUserName(const char16_t* user) noexcept;
    /** Fails also for a non-empty password while no user name is set. */
    bool SetPassword(const char16_t* password) noexcept;
    bool SetUrlPath(const char16_t* path) noexcept;
    bool SetExtraInfo(const char16_t* extra) noexcept;
    void SetPortNumber(int port) noexcept { m_nPortNumber = port; }

    int GetScheme() const noexcept { return m_nScheme; }
    const char16_t* GetSchemeName() const noexcept { return m_szScheme; }
    const char16_t* GetHostName() const noexcept { return m_szHostName; }
    int GetHostNameLength() const noexcept { return m_nHostNameLength; }
    const char16_t* GetUserName() const noexcept { return m_szUserName; }
    int GetUserNameLength() const noexcept { return m_nUserNameLength; }
    const char16_t* GetPassword() const noexcept { return m_szPassword; }
    int GetPasswordLength() const noexcept { return m_nPasswordLength; }
    const char16_t* GetUrlPath() const noexcept { return m_szUrlPath; }
    int GetUrlPathLength() const noexcept { return m_nUrlPathLength; }
    const char16_t* GetExtraInfo() const noexcept { return m_szExtraInfo; }
    int GetExtraInfoLength() const noexcept { return m_nExtraInfoLength; }
    int GetPortNumber() const noexcept { return m_nPortNumber; }

    /** The path followed by the extra info. */
    CStringW GetUrlPathFull() const;

    /** The scheme table: 8 rows in scheme order. */
    static const ZotUrlSchemeInfo* GetSchemes() noexcept;

private:
    char16_t m_szScheme[kUrlMaxSchemeLength + 1];
    char16_t m_szHostName[kUrlMaxHostLength + 1];
    char16_t m_szUserName[kUrlMaxUserLength + 1];
    char16_t m_szPassword[kUrlMaxPasswordLength + 1];
    char16_t m_szUrlPath[kUrlMaxPathLength + 1];
    char16_t m_szExtraInfo[kUrlMaxPathLength + 1];
    int m_nHostNameLength;
    int m_nUserNameLength;
    int m_nPasswordLength;
    int m_nUrlPathLength;
    int m_nExtraInfoLength;
    int m_nPortNumber;
    int m_nScheme;
};

// ---- escaping -------------------------------------------------------------

/** Flags of AtlEscapeUrl; they combine. */
constexpr uint32_t kUrlNoEncode = 0x02;        // copy every byte unchanged
constexpr uint32_t kUrlDecode = 0x04;             // decode "%" and two hex digits first
constexpr uint32_t kUrlNoMeta = 0x08;            // "." is never special and never escaped
constexpr uint32_t kUrlEncodeSpacesOnly = 0x10; // escape only spaces
constexpr uint32_t kUrlBrowserMode = 0x20;       // from the first "?" or "#": as DONT_ESCAPE
constexpr uint32_t kUrlEncodePercent = 0x40;     // escape "%" too
constexpr uint32_t kUrlCanonicalize = 0x80;             // canonicalise scheme, slashes, "." and ".."
constexpr uint32_t kUrlCombine = 0x100;           // backslash is a separator before the scheme too
constexpr uint32_t kUrlSpaceAsPlus = 0x200;     // a space becomes "+"

/** True for codes below 0x20 or above 0x7E and for
 *  space " # $ % & + , ; < = > ? @ [ \ ] ^ ` { | }. */
bool AtlIsUnsafeUrlChar(char16_t c) noexcept;
/** 0 to 15 for a hexadecimal digit of either case, -1 otherwise. */
int AtlHexValue(char16_t c) noexcept;

/**
 * Escapes inLength bytes of in (up to its first zero byte when inLength is
 * negative) into out, which has room for maxLength bytes including the
 * terminating zero. Once the output does not fit, later bytes are counted
 * but not written.
 * @param written the bytes the escaped text needs, without the terminator
 *                (the bytes written when the result is true)
 * @return true when the whole text and its terminator fit
 */
bool AtlEscapeUrl(const char* in, int inLength, char* out, int& written, int maxLength, uint32_t flags) noexcept;

/**
 * With kUrlCanonicalize: at a "." in the input after a "/" in the output,
 * consumes "./" (dropping it) or "../" and "..<end>" (removing the previous
 * path segment from the output, never going above the first "/" after
 * schemeEnd).
 * @param inPos  the "." on entry; the last consumed input byte on success
 * @param outLen the output length, updated on success
 * @return whether a meta sequence was consumed
 */
bool AtlEscapeUrlMetaHelper(char* out, int& outLen, const char* in, int inLength, int& inPos, uint32_t flags,
                            int schemeEnd) noexcept;

/** Every unsafe byte, "%" included, as "%" and two upper-case hex digits;
 *  other bytes copied. */
CStringA XwEscapeURI(const CStringA& text);
/** The path as UTF-8, then XwEscapeURI. */
CStringA ZotEncodeAndEscapePath(const CStringW& path);
/** With utf8 as ZotEncodeAndEscapePath; without it the text narrowed unit by
 *  unit (units above 0xFF become "?"), then XwEscapeURI. */
CStringA XwEncodeAndEscapePath(bool utf8, const CStringW& text);
/**
 * AtlEscapeUrl of the whole input with the flags; out is emptied first.
 * @return false when the escaped text did not fit (never for these sizes)
 */
bool XwEscapeUrl(const CStringA& in, CStringA& out, uint32_t flags);
/** A form value: a space becomes "+", every other unsafe byte, "%"
 *  included, "%" and two upper-case hex digits. */
CStringA XwEncodeFormValue(const CStringA& value);

/**
 * Decodes "%" escapes: one or two hex digits give a byte; "%%" gives "%"
 * and its second "%" starts the next escape; a "%" followed by anything
 * else, or ending the text, disappears. An escape that would give a zero
 * byte is kept as written, so the result never holds a zero byte that the
 * input did not.
 */
CStringA QvUrlUnEscape8(const CStringA& text);

/**
 * Decodes an 8-bit path: as UTF-8 (false with the decoder's message on a bad
 * sequence, out unchanged) or, without utf8, as Windows-1252 (always true).
 */
bool XwDecodeUtf8Path(bool utf8, const CStringA& path, CStringW& out, CStringW& errText);

/**
 * The path in composed form with each of \ " : | ? * < > replaced by "_";
 * changed is set only when such a replacement was made.
 */
CStringW XwNormalizePath(const CStringW& path, bool& changed);

/** True for ASCII digits and letters only. */
bool QvIsCharUrlSafe(char16_t c) noexcept;
/** ASCII letters and digits copied; every other unit as "%" and two
 *  upper-case hex digits of its low byte. */
CStringW QvStandardUrlEncode(const CStringW& text);

/**
 * The address as it may be shown in a log: a password in its user part
 * ("scheme://user:password@host...") is left out, the user name stays
 * ("scheme://user@host..."). Pure text: also an address that does not
 * parse loses its password. Anything without "://" is returned unchanged.
 */
CStringW ZotUrlWithoutPassword(const CStringW& address);
