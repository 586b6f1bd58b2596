#pragma once
// Storage-place addresses: texts that begin with a scheme prefix ("smb:",
// "afp:", "ftp:", "http:", "xwtp:" ...), may carry a user name and password
// before the server, and go on with a server, a share and a path. These
// predicates and transforms recognise such addresses, strip and restore
// their prefixes, pick out their parts and map a network share to its local
// mount point.
//
// The receiver of every method is a platform string object; a null receiver
// answers false or null, as a message to no object does. A method that
// "gives null" returns a null reference. Indices and lengths count UTF-16
// units, as the platform's strings do; the receiver is never changed.

#include <vector>

#include "strings/PlatformString.h"
#include "zot-string.h"

/** Class methods only; there is nothing to construct. */
class XWAddition
{
public:
    using Str = platform::PlatformStringRef;

    XWAddition() = delete;

    // Scheme prefixes: the short form is the scheme with its colon, the long
    // form the same followed by "//".
    static constexpr const char* filePrefix = "file:";
    static constexpr const char* fullFilePrefix = "file://";
    static constexpr const char* finderPrefix = "file://";
    static constexpr const char* ftpPrefix = "ftp:";
    static constexpr const char* ftpPrefixLong = "ftp://";
    static constexpr const char* ftpsPrefix = "ftps:";
    static constexpr const char* ftpsPrefixLong = "ftps://";
    static constexpr const char* sftpPrefix = "sftp:";
    static constexpr const char* sftpPrefixLong = "sftp://";
    static constexpr const char* webDavPrefix1 = "http:";
    static constexpr const char* webDavPrefix1Long = "http://";
    static constexpr const char* webDavPrefix2 = "https:";
    static constexpr const char* webDavPrefix2Long = "https://";
    static constexpr const char* webDavPrefix3 = "webdav:";
    static constexpr const char* smbPrefix = "smb:";
    static constexpr const char* smbPrefixLong = "smb://";
    static constexpr const char* afpPrefix = "afp:";
    static constexpr const char* afpPrefixLong = "afp://";
    static constexpr const char* xwtpPrefix = "xwtp:";
    static constexpr const char* xwtpsPrefix = "xwtps:";
    static constexpr const char* dropboxPrefixLong = "dropbox://";
    static constexpr const char* s3Prefix = "s3:";
    static constexpr const char* s3sPrefix = "s3s:";
    static constexpr const char* gdocsPrefix = "gdocs:";
    static constexpr const char* acdPrefix = "acds:";
    static constexpr const char* azurePrefix = "azure:";
    static constexpr const char* azureSecPrefix = "azures:";
    static constexpr const char* sdPrefix = "sd:";
    static constexpr const char* sdsPrefix = "sds:";
    static constexpr const char* adobePrefix = "accs:";
    static constexpr const char* oneDrivePrefix = "onedrive:";
    static constexpr const char* sharePointPrefix = "spfile:";
    static constexpr const char* office365Prefix = "office365:";
    /** The address of the platform maker's former online disk (a WebDAV
     *  server). The final "/" keeps look-alike host names out. */
    static constexpr const char* mobileMePrefix = "http://idisk.me.com/";

    // ---- Predicates ----

    /** Exactly "/". */
    static bool isSlash(const Str& s);
    static bool hasSlashPrefix(const Str& s);
    static bool hasSlashSuffix(const Str& s);
    /** Both texts lower-cased, then compared as a prefix. A null or empty
     *  prefix is no prefix, as with the platform's own prefix test. */
    static bool hasPrefixCaseInsensitive(const Str& s, const Str& prefix);
    static bool hasPrefixCaseInsensitive(const Str& s, const char* prefix);
    /** Contains "@" anywhere. */
    static bool isEmailAddress(const Str& s);

    // Case-insensitive prefix tests.
    static bool isFileLocalHost(const Str& s); // "file:"
    static bool isFinderPath(const Str& s);    // "file://"
    static bool isFTPPath(const Str& s);       // "ftp:"
    static bool isFTPSPath(const Str& s);      // "ftps:"
    static bool isSFTPPath(const Str& s);      // "sftp:"
    static bool isWebDavPath(const Str& s);    // "http:", "https:", "webdav:"
    static bool isAmazonPath(const Str& s);    // "s3s:", "s3:"
    static bool isSMBPath(const Str& s);       // "smb:"
    static bool isAFPPath(const Str& s);       // "afp:"
    static bool isSMBPathLong(const Str& s);   // "smb://"
    static bool isAFPPathLong(const Str& s);   // "afp://"
    static bool isXWTPPath(const Str& s);      // "xwtp:"
    static bool isXWTPSPath(const Str& s);     // "xwtps:"
    static bool isMobileMePath(const Str& s);  // mobileMePrefix
    /** isSMBPath or isAFPPath. */
    static bool isAppleSupportedNetworkPath(const Str& s);

    // Case-sensitive prefix tests.
    static bool isGooglePath(const Str& s);     // "gdocs:"
    static bool isACDPath(const Str& s);        // "acds:"
    static bool isOneDrivePath(const Str& s);   // "onedrive:"
    static bool isSharePointPath(const Str& s); // "spfile:"
    static bool isOffice365Path(const Str& s);  // "office365:"
    static bool isAdobePath(const Str& s);      // "accs:"
    static bool isDropBoxPath(const Str& s);    // "dropbox://"
    static bool isSkyDrivePath(const Str& s);   // "sd:", "sds:"
    static bool isAzurePath(const Str& s);      // "azure:", "azures:"

    /** Has a scheme (getScheme not empty) and more than its scheme. */
    static bool isFullUrl(const Str& s);
    /** Always false. */
    static bool isLastPathComponentPrefix(const Str& s);

    // ---- Constants and simple transforms (null receiver: null) ----

    static Str getSlash();        // "/"
    static Str getBackSlash();    // "\"
    static Str getAfpPrefixLong(); // "afp://"

    /** The text up to and including the first "://"; "" without one. */
    static Str getScheme(const Str& s);
    /** Without the case-insensitive prefix "afp:" / "smb:" (the slashes
     *  after it stay); unchanged when absent. */
    static Str removeAfpPrefix(const Str& s);
    static Str removeSmbPrefix(const Str& s);
    /** Without "http:", else without "https:" (case-insensitive). */
    static Str removeHttpOrHttpsPrefix(const Str& s);
    /** Without "ftp:", else without "ftps:" (case-insensitive). */
    static Str removeFtpOrFtpsPrefix(const Str& s);
    /** Without "xwtp:", else without "xwtps:" (case-insensitive). */
    static Str removeXwtpOrXwtpsPrefix(const Str& s);
    /** Without "s3:", else without "s3s:" (case-insensitive). */
    static Str removeS3OrS3SPrefix(const Str& s);
    /** Without "sd:", else without "sds:" (case-sensitive). */
    static Str removeSkyDriveOrSecureSkyDrivePrefix(const Str& s);
    /** Without "azure:", else without "azures:" (case-sensitive). */
    static Str removeAzureOrSecureAzurePrefix(const Str& s);
    /** Without "ftp:" / "ftps:" when it has that case-insensitive prefix. */
    static Str removeFtpPrefix(const Str& s);
    static Str removeFtpsPrefix(const Str& s);
    /** Without "file://" when present (any case), else without "file:". */
    static Str removeFileLocalHostPrefix(const Str& s);
    /** Without its first character when that is "/" or "\" (one only). */
    static Str removeSlashPrefix(const Str& s);
    /** "/" unchanged; else a "/" appended unless already there ("" gives "/"). */
    static Str addFinalSlash(const Str& s);
    /** "/" unchanged; else one trailing "/" removed when there is one. */
    static Str removeFinalSlash(const Str& s);
    /** The pieces between line feeds, empty pieces kept (a text without a
     *  line feed gives one piece; "" gives one empty piece). A null
     *  receiver gives no pieces. */
    static std::vector<Str> separateByLines(const Str& s);
    /** Every occurrence of target replaced (literal, left to right, not
     *  overlapping). An empty or null target leaves the text as it is. */
    static Str stringByReplacingOccurrencesOfStringTigerComp(const Str& s, const Str& target,
                                                             const Str& replacement);
    /** The receiver, "/" unless it ends in "/", then the component; nothing
     *  else is normalised, so the "//" after a scheme survives. */
    static Str stringByAppendingPathComponentNoPrefix(const Str& s, const Str& component);
    /** The text after the last "/"; the whole text when that is empty. */
    static Str lastPathComponentNoPrefix(const Str& s);
    /** Always null: passwords are never taken out of an address. */
    static Str passwordFromUrl(const Str& s);

    // ---- Address operations ----

    /** The address without its last component; the scheme when only "/"
     *  follows it; the scheme's slashes stay. */
    static Str urlByDeletingLastPathComponent(const Str& s);
    /** The last component of the address ("/" when only "/" follows the
     *  scheme). */
    static Str lastUrlComponent(const Str& s);
    /** The user name before the "@" of the server part (cut at ":" or, when
     *  there is none, at ";"); null without ":/" or without "@" there. */
    static Str usernameFromUrl(const Str& s);
    /** The address without "user:password@"; unchanged without "@"; null
     *  without "://" or ":/". */
    static Str removeUserNameAndPasswordFromUrl(const Str& s);
    /** "smb:/x" or "afp:/x" (exact-case short prefix, no "//") completed to
     *  "smb://x" / "afp://x"; null for anything else. */
    static Str prepareCorrectNetworkPath(const Str& s);
    /** The address with its "afp:" or "smb:" prefix and up to two leading
     *  slashes removed, then "smb://" (SMB addresses) or "afp://" (anything
     *  else) put in front. */
    static Str networkPathWithUsersCorrection(const Str& s);
    /** scheme + server + share: "smb://server/share/dir" gives
     *  "smb://server/share"; "afp://" when there are no components. */
    static Str networkServerConnectAddressFromFullUrl(const Str& s);
    /** "/" + the components after scheme, server and share; "/" alone when
     *  there are none. */
    static Str networkInsidePathFromUrl(const Str& s);
    /** Where the share is mounted locally: "afp://server/share/dir/sub/file"
     *  gives "/Volumes/share/dir/sub" (the last piece is never used). */
    static Str localAddressFromUrl(const Str& s);
    /**
     * The address with credentials put in after the scheme: "user:password@"
     * (or "user;password@" with comma) in front of the escaped remainder.
     * Recognised schemes (any case): afp, smb, http, https, ftp, sftp, ftps,
     * written back in their lower-case long form; otherwise no scheme.
     * User name and password go in unescaped (null counts as empty); the
     * remainder is escaped as MacAddPercentEscapes does with nothing extra.
     */
    static Str networkWithUserName(const Str& s, const Str& userName, const Str& password, bool comma);
    /** The server of an "afp://" address (up to the first "/"); null when
     *  not an "afp://" address or nothing follows the prefix. */
    static Str serverNameFromAFPPath(const Str& s);
    /**
     * The part of path below the receiver, starting with its "/" ("/a/b"
     * and "/a/b/c/d" give "/c/d"); the whole path when the receiver is "/".
     * Null unless both begin with "/", when they are equal, and when path
     * is not below the receiver (a path through "/a/bc" is not below
     * "/a/b").
     */
    static Str subPathOfPath(const Str& s, const Str& path);
};

/** The same slash tests for mutable strings. */
class XWMutableAddition
{
public:
    XWMutableAddition() = delete;
    static bool isSlash(const platform::PlatformStringRef& s) { return XWAddition::isSlash(s); }
    static bool hasSlashPrefix(const platform::PlatformStringRef& s) { return XWAddition::hasSlashPrefix(s); }
    static bool hasSlashSuffix(const platform::PlatformStringRef& s) { return XWAddition::hasSlashSuffix(s); }
};

/**
 * The index of the last "/" of path, with flag set to 1; 0 with flag 0 when
 * the path has none.
 */
int GetSeparatorRevPos(const CStringW& path, int& flag);

/**
 * Cuts the tail off path: returns the text after the last "/" (the whole
 * path when it has none) and leaves in path the text before that "/"
 * (empty when there is none); the "/" itself goes to neither.
 */
CStringW XwBiteOffPathTail(CStringW& path);
