#pragma once
// What the programs know about the system, the running program and the
// machine: the system version as text and numbers, the executable's path,
// name and folder (filled once at start by XwGetOsInfo and read by every
// subsystem afterwards), the machine's stable 16-byte identifiers, and the
// affiliate id that a download of the installer carries in its file name.
//
// The identifiers are the MD5 digest of the machine identifier of the
// platform (/etc/machine-id here); the user-account identifier is computed
// the same way, so the two are equal on one machine, and the device id the
// programs build from them rests on this derivation.
//
// No lock: XwGetOsInfo writes the record once at start, before other threads
// read it; everything else reads only its arguments, the record or the system.

#include <cstdint>

#include "zot-list.h"
#include "zot-string-num.h"
#include "zot-string.h"

// ---- the system information record --------------------------------------------

/** The system's name and version text, as "Debian GNU/Linux 12.0.0". */
extern CStringW g_sOSversion;
/** The first three numbers of the version text, and 3. */
extern int32_t g_osver[4];
/** The installed Safari's version numbers: there is none here, so they stay 0. */
extern int32_t g_IE_VerMajor;
extern int32_t g_IE_VerMinor;
extern int32_t g_IE_BuildMajor;
extern int32_t g_IE_BuildMinor;
/** Set by XwGetOsInfo. */
extern bool g_bInteractiveDesktop;
/** The executable's full path, its last component in lower case, and its
 *  folder without a trailing "/". */
extern CStringW g_sExePath;
extern CStringW g_sExeName;
extern CStringW g_sExeDir;
/** The same path, and its folder with a trailing "/". */
extern CStringW g_sModulePath;
extern CStringW g_sModuleDir;
/** The program runs from a removable volume; set by the synchronisation
 *  engine when it locates its profile folder. */
extern bool g_bPortableApp;

/**
 * Fills the system version, g_bInteractiveDesktop and the executable's
 * values; call once at start.
 * @return the result of ZotGetExePath(errText): the system values are filled
 *         even when the executable's path cannot be had
 */
bool XwGetOsInfo(CStringW& errText);

/**
 * Sets g_sOSversion to systemName + " " + versionText, and the first three
 * numbers of g_osver from the first three dot-separated pieces of
 * versionText (white space skipped, then the digits up to the first other
 * character; 0 without digits); a piece that is missing leaves its number
 * as it was. The fourth number becomes 3.
 */
void XwSetOsVersion(const CStringW& systemName, const CStringW& versionText);

/**
 * Fills g_sExePath and the values derived from it from the path of the
 * running executable.
 * @return false with "Could not get path of executable"; nothing changes then
 */
bool ZotGetExePath(CStringW& errText);
/** Fills g_sExePath, g_sExeName, g_sExeDir, g_sModulePath and g_sModuleDir
 *  from path. */
void XwSetExePath(const CStringW& path);

/** Whether the system is a macOS release too old for the programs: never
 *  on this platform. */
bool isDeprecatedMacOS();

/** g_bPortableApp. */
bool XwIsAppPortable();

// ---- machine identifiers ------------------------------------------------------

/**
 * The machine's serial-number text: the platform's machine identifier (32
 * hexadecimal digits). Confidential: it is only ever hashed.
 * @return false, with serial empty, when it cannot be had
 */
bool GetMacSerialNumber(CStringA& serial);

/**
 * The machine identifier: the MD5 digest of the serial-number text, its 16
 * bytes stored in order. guid is all zero on failure.
 * @return false with "cannot get serial number", or the digest's error text
 */
bool XwGetComputerGUID(_GUID& guid, CStringW& errText);
/** The user-account identifier: the same as XwGetComputerGUID. */
bool XwGetUserAccountID(_GUID& guid, CStringW& errText);
/** The user-account identifier as text ("{XXXXXXXX-...}", 38 characters);
 *  empty (reported to the assertion routine) when it cannot be had. */
CStringW XwGetUserAccountID();

// ---- the installer's affiliate id ---------------------------------------------

/** Appends the folders where browsers put the user's downloads: ~/Downloads. */
void XwGetBrowserDownloadFolders(ZOT::CZotList<CStringW>& folders);

/**
 * Finds the newest download of the installer in the folders and gives the
 * affiliate id in its name. Every folder is logged to g_lf; a folder that
 * cannot be listed has its error text appended to errText and is passed by.
 * @param installerFileName the installer's name, as "kelvanor-mac.dmg"
 * @return false with "cannot find affid in browser download dirs: " before
 *         the text collected so far when there is no download, or the newest
 *         one carries no valid id (even when an older one does)
 */
bool AffIDFromBrowsersDownload(const CStringW& installerFileName, const ZOT::CZotList<CStringW>& folders,
                               CStringW& affId, CStringW& errText);

/**
 * Whether fileName is a download of the product (it begins with baseName and
 * has the extension ext, both compared ignoring case) and the affiliate id it
 * carries: the text after a "-" that directly follows the base name, up to
 * the next blank, "(" or "-" ("kelvanor-mac-ab1_2 (1).dmg" gives "ab1_2").
 * @return true also when the name carries no valid id; affId is then empty
 */
bool AffIDFromFileName(const CStringW& fileName, const CStringW& baseName, const CStringW& ext, CStringW& affId);

/** Exactly five characters, each an ASCII letter, digit or "_". */
bool IsAffIDValid(const CStringW& id);

/** The text after the last ch; the whole text when ch does not occur. */
CStringW StrRightToChar(const CStringW& text, char16_t ch);
/** The text before the last ch; the whole text when ch does not occur. */
CStringW StrSepToRight(const CStringW& text, char16_t ch);
