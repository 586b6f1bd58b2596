#pragma once
// The update check: one GET of the maker's version file, which says whether
// a newer release applies to the running product and version, and where to
// download it; and the safe download and signature check of that release's
// disk image.
//
// What protects the user and the machine:
// - the version file and the image are fetched only over https, with the
//   server's certificate checked and without following redirects, so the
//   user's details in the check's query never travel in clear text;
// - a download address must be https on the expected host (and port);
// - an image is accepted only with a valid RSA-PSS/SHA-256 signature (salt
//   of 32 bytes) in a detached file beside it, made with the maker's key;
//   the public key is a setting whose default is kZotUpdateDefaultPublicKey.
//
// A CAutoUpdate belongs to one thread at a time and takes no lock.

#include <cstdint>

#include "zot-copyprogress.h"
#include "zot-error.h"
#include "zot-string.h"

/** What the update check reports about the product and its user. */
class ZotProductInfo
{
public:
    int m_nCurrVerMajor = 0;
    int m_nCurrVerMinor = 0;
    int m_nCurrVerRev = 0;
    CStringW m_sUniqUserId;
    CStringW m_sUserName;
    CStringW m_sUserEmail;
    CStringW m_sReferer;
    /** Not sent: the language comes from the current language file. */
    CStringW m_sLang;
    /** Not sent: the executable's name comes from the system information. */
    CStringW m_sExePath;
    CStringW m_sInstAffId;
    CStringW m_sStorAffId;
    /** Bit 0 of the flags number; reserved, nothing sets it yet. */
    bool m_bReserved0 = false;
    bool m_bPortable = false;
    bool m_bNewUser = false;
    /** Bit 3 of the flags number; reserved, nothing sets it yet. */
    bool m_bReserved3 = false;
    int m_nDaysInstalled = 0;
    /** Three item counts as "%d:%d:%d". */
    CStringW m_sObjectCounts;
};

/** Longest release date and download address kept from a version line. */
constexpr int kZotUpdateMaxReleaseDate = 30;
constexpr int kZotUpdateMaxDownloadUrl = 120;
/** Largest image and signature file a download accepts. */
constexpr int64_t kZotUpdateMaxImageBytes = int64_t(1) << 30;
constexpr int64_t kZotUpdateMaxSignatureBytes = 64 * 1024;
/** Smallest RSA key accepted for update signatures, in bits. */
constexpr int kZotUpdateMinKeyBits = 2048;

/** The built-in public key (PEM) that update images are checked against
 *  when the setting kZotUpdatePublicKeyValue holds none. */
extern const char* const kZotUpdateDefaultPublicKey;
/** The name of the setting that holds the update signing key (PEM). */
extern const char16_t* const kZotUpdatePublicKeyValue;
/** What ends the image's path to name its detached signature. */
extern const char16_t* const kZotUpdateSignatureSuffix;

/** One version check and its results. */
class CAutoUpdate
{
public:
    /** Product name as the update server knows it ("qvmac64"). */
    CStringA m_sProductNameA;
    /** Address of the version file; must be https. */
    CStringW m_sCheckVersionUrl;
    ZotProductInfo m_prod_info;
    /** A newer version applies (result of the last check). */
    bool m_bDoUpdate = false;
    int m_nNewVerMajor = 0;
    int m_nNewVerMinor = 0;
    int m_nNewVerRev = 0;
    /** At most kZotUpdateMaxReleaseDate characters. */
    CStringA m_sReleaseDateA;
    /** At most kZotUpdateMaxDownloadUrl characters; before a check the
     *  product's download page. */
    CStringA m_sDownloadUrlA;
    int m_nInsistLevel = 0;
    /** "host" or "host:port" that download addresses must name; empty means
     *  the host and port of m_sCheckVersionUrl. */
    CStringA m_sDownloadHostA;

    /**
     * Runs one check: GET of the version file with the garbled query, then
     * ParseVersionFile.
     * @return true when the reply holds at least one version line
     *         (m_bDoUpdate tells whether a newer version applies); false with
     *         "GetVersion failed: " and the transport's text, or the parse
     *         error of ParseVersionFile
     */
    bool GetVersionFromSite(bool bAnyLevel, CStringW& errText);

    /**
     * Reads a version file's body and fills the results as a check does
     * (m_bDoUpdate is set to false first). A matching line whose download
     * address is not https on the expected host offers nothing.
     * @return false with "AutoUpdate URL file did not parse: " and the
     *         current download address when no version line is seen, or with
     *         "AutoUpdate download address refused: " and the reason
     */
    bool ParseVersionFile(const CStringA& body, bool bAnyLevel, CStringW& errText);

    /** m_sDownloadHostA, or the host:port of m_sCheckVersionUrl. */
    CStringA ExpectedDownloadHost() const;
};

/** Writes the check's query text (values unescaped, as they are). */
void ZotFillArgsFromProductInfo(const ZotProductInfo& info, CStringW& args);

/** Writes baseUrl + "?aaa=" + args with each UTF-16 unit's complemented low
 *  byte as two letters "A".."P", low half first ("abc" gives "OJNJMJ"). */
void ZotGarbleUrlArgs(const CStringW& baseUrl, const CStringW& args, CStringW& url);

/**
 * Whether url may be fetched for an update: https, no user or password in
 * it, and the host (ASCII case ignored) and port of expectedHost ("host" for
 * port 443, or "host:port").
 * @return false with the reason in errText
 */
bool ZotIsUpdateUrlAllowed(const CStringW& url, const CStringA& expectedHost, CStringW& errText);

/**
 * Downloads url to destPath (replacing an existing file only when the whole
 * body arrived; nothing partial is left). The address must pass
 * ZotIsUpdateUrlAllowed; redirects are not followed; only status 200 is
 * taken; a body over maxBytes fails.
 * @return false with kind and text (refused addresses: kind 2)
 */
bool ZotDownloadUpdateFile(const CStringW& url, const CStringA& expectedHost, const CStringW& destPath,
                           int64_t maxBytes, ICopyProgress* progress, ZotTermErr& err, CStringW& errText);

/**
 * Downloads an update image and its detached signature (url and destPath
 * each followed by kZotUpdateSignatureSuffix). Whatever was fetched is
 * removed again when either part fails.
 */
bool ZotDownloadUpdateImage(const CStringW& url, const CStringA& expectedHost, const CStringW& destPath,
                            ICopyProgress* progress, ZotTermErr& err, CStringW& errText);

/**
 * Checks the image at imagePath against the signature at signaturePath
 * with the RSA public key in publicKeyPem (RSA-PSS, SHA-256, 32-byte salt;
 * at least kZotUpdateMinKeyBits).
 * @return true only for a valid signature; false with kind 2 and "update
 *         image signature is not valid", or the reason the key or files
 *         could not be used
 */
bool ZotVerifyUpdateImage(const CStringW& imagePath, const CStringW& signaturePath, const CStringA& publicKeyPem,
                          ZotTermErr& err, CStringW& errText);
