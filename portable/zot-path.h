#pragma once
// Path texts: the gate between the system's wide paths and the bytes the
// kernel takes, separators, joining, the name, folder and extension parts,
// normalisation, valid and shortened file names, %NAME% variables and shell
// wildcards.
//
// A path is a wide string with "/" separators. By convention the root "/"
// without its trailing separator is the empty string. Apart from the few
// functions that ask the system (home folder, host name, environment,
// clock), these are pure string functions; all may be called from any
// thread.

#include "strings/PlatformString.h"
#include "zot-error.h"
#include "zot-string.h"

// ---- the gate to the kernel ---------------------------------------------------

/**
 * A name or path as the kernel gave it, to the wide form. Linux names are
 * bytes, not text: valid UTF-8 is decoded as such, and every byte that is
 * not part of a valid UTF-8 sequence becomes the unit U+DC00 + byte, so
 * XwPathUnicodeToUtf8 gives back exactly the bytes of the name.
 */
CStringW XwPathUtf8ToUnicode(const char* path8);
CStringW XwPathUtf8ToUnicode(const CStringA& path8);
/** A wide path to the bytes the kernel takes; the reverse of the above. */
CStringA XwPathUnicodeToUtf8(const CStringW& path);

/** The platform string of a path (through XwPathUnicodeToUtf8). */
platform::PlatformStringRef PathWithCString(const CStringW& path);
/** The wide path of a platform string; empty for null and for "". */
CStringW CStringWithPath(const platform::PlatformStringRef& path);
CStringW CStringWithPath(const platform::PlatformString* path);

// ---- separators ---------------------------------------------------------------

/** Every backslash becomes "/"; with verify, finding one is reported to the
 *  assertion routine. */
void XwConvertToSlash(CStringW& path, bool verify);
/** Every "/" becomes a backslash (a backslash already present is reported). */
void XwConvertToBackslash(CStringW& path);
/** Separator conversions of the Windows build; no effect here. */
void XwConvertToSlashWinOnly(CStringW& path);
void XwConvertToBackslashWinOnly(CStringW& path);

/** The path as shown to users: unchanged. */
CStringW ZotGetPathDisplayStr(const CStringW& path);

/** Remove one trailing "/" ("/" becomes empty). */
void XwRemoveTailSlash(CStringW& path);
void XwRemoveTailSep(CStringW& path);
/** As XwRemoveTailSep, but a text ending in "://" or ":///" stays. */
void XwRemoveTailOfficalUrlSep(CStringW& path);
/** Appends "/" unless the path already ends with one; "" becomes "/". */
void XwAddTailSlash(CStringW& path);
/** Appends "/" to a non-empty path that does not end with one. */
void ZotAddTailDirSeparator(CStringW& path);
void QvAddTailForwSlash(CStringW& path);

// ---- joining and tests --------------------------------------------------------

/**
 * folder + "/" + relative with exactly one separator between them and no
 * trailing one: ("/a", "b/") gives "/a/b", ("/a/", "/b") "/a/b", ("", "b")
 * "b", ("/a", "") "/a". Nothing in relative is checked: for names from
 * outside use ZotConcatFilePathChecked.
 */
CStringW ZotConcatFilePath(const CStringW& folder, const CStringW& relative);

/**
 * Whether a name that came from outside (a remote listing, a state file, a
 * message, an import) may be used as one component of a path: not empty,
 * not "." or "..", and without "/" or a zero unit.
 */
bool ZotIsSafePathName(const CStringW& name);
/** Whether text is a relative path of one or more safe names joined by
 *  single "/" (no leading, trailing or doubled separator). */
bool ZotIsSafeRelativePath(const CStringW& relative);

/**
 * Joins root and a relative path from outside, refusing anything that could
 * leave root: the relative path must pass ZotIsSafeRelativePath, the joined
 * path must lie in root, and no existing item below root on the way to it
 * may be a symbolic link (root itself may be one).
 * @return false with kind 6 and "unsafe path name: <name>" otherwise; out
 *         is then unchanged
 */
bool ZotConcatFilePathChecked(const CStringW& root, const CStringW& relative, CStringW& out, ZotTermErr& err,
                              CStringW& errText);

/** The path is not empty and begins with "/". */
bool XwIsAbsPath(const CStringW& path);

/**
 * Whether path is folder or lies below it. Both are first reduced to their
 * components with "." and ".." resolved and empty components dropped
 * ("/a/../b" is "/b", not under "/a"); then folder's components must begin
 * path's, whole and case-sensitive ("/ab" is not under "/a"). An absolute and
 * a relative path never contain one another; an empty folder contains
 * every path.
 */
bool ZotIsSubPath(const CStringW& folder, const CStringW& path);

/**
 * The path of an item relative to base, under the rules of ZotIsSubPath (so
 * names compare case-sensitively, as the file system does, and "." and ".."
 * are resolved first).
 * @return false, relative unchanged, when path does not lie in base; else
 *         true with path itself for an empty base, an empty text when path
 *         is base, otherwise path's components below base joined with "/"
 */
bool ZotGetRelativePath(const CStringW& base, const CStringW& path, CStringW& relative);
/** ZotGetRelativePath's answer, or path unchanged when it is not in base. */
CStringW ZotTryGetRelativePath(const CStringW& base, const CStringW& path);
/**
 * Orders two paths: ignoring case first; paths equal that way by their
 * units, so that only identical paths compare equal and paths that differ
 * in case alone sit next to each other.
 * @return negative, 0 or positive
 */
int ZotCompareFilePaths(const CStringW& a, const CStringW& b);

// ---- parts of a path ----------------------------------------------------------
// The extension is searched in the last component only, from the end; the
// dot belongs to it, and a leading dot counts (".profile" is all extension).

/** From the last dot of the last component to the end; empty without one. */
CStringW XwGetFileExt(const CStringW& path);
/** The path before that dot; the whole path without one. */
CStringW XwRemoveFileExt(const CStringW& path);
/** Both at once. */
void ZotSplitFilePathExt(const CStringW& path, CStringW& base, CStringW& ext);
/** XwRemoveFileExt(path) + suffix (the caller supplies the dot). */
CStringW XwFileChangeSuffix(const CStringW& path, const CStringW& suffix);
/** The text after the last "/"; the whole path without one. */
CStringW XwGetFileNameOfIntFilePath(const CStringW& path);
CStringA XwGetFileNameOfIntFilePathA(const CStringA& path);
/** The text before the last "/" ("/a" gives ""); empty without one. */
CStringW XwGetFolderPathOfIntFilePath(const CStringW& path);

// ---- normalisation ------------------------------------------------------------

/**
 * The standardised path: a leading "~" or "~user" replaced by the home
 * folder, empty and "." components removed, ".." removed with the component
 * before it ("/.." is "/"; leading ".." of a relative path stay), no
 * trailing "/" except for "/" itself; a relative path that reduces to
 * nothing gives ".". Purely textual: links are not followed.
 */
CStringW ZotGetRealFilePath(const CStringW& path);
/** ZotNormalizeDirSeps, then ZotNormalizePath(path, '/', 1). */
CStringW ZotGetNormalizedPath(const CStringW& path);
/** Collapses doubled "/" in a path of more than two characters. */
void ZotNormalizeDirSeps(CStringW& path);
/**
 * Resolves "." and ".." segments from index start on and removes one
 * trailing separator: "/a/b/../c" gives "/a/c", "/a/./b/" "/a/b", "/a/.."
 * "" (the root). A ".." with no segment before it, or an empty segment
 * (doubled separator), ends the walk there: "/.." stays "/..".
 */
CStringW ZotNormalizePath(const CStringW& path, char16_t sep, int start);

// ---- file names ---------------------------------------------------------------

/** Replaces \ / : * ? " < > | CR LF TAB and NUL by "_"; with collapse, runs
 *  of "_" shrink (three passes of "__" to "_"). */
void ZotReplaceInvalidFileNameChars(CStringW& name, bool collapse);

/**
 * Trims leading white space and trailing dots and blanks, then checks the
 * name; an acceptable name longer than maxUtf8 UTF-8 bytes (when maxUtf8 > 0)
 * is shortened with ZotShorterFileNameByUtf8Length.
 * @return false when the trimmed name is empty, begins with "." or holds
 *         \ / : * ? " < > | CR LF or TAB (the name stays trimmed)
 */
bool ZotNormalizeFileName(CStringW& name, int maxUtf8, bool keepExt);
/** ZotReplaceInvalidFileNameChars(name, true), then
 *  ZotNormalizeFileName(name, maxUtf8, false). */
bool ZotMakeValidFileName(CStringW& name, int maxUtf8);

/**
 * Cuts a name whose UTF-8 form is longer than maxUtf8 bytes so that it fits
 * in maxUtf8 - reserve bytes, never inside a character. With addHash the MD5
 * of the whole original name (32 hexadecimal digits) follows the cut part,
 * so different long names stay different. With keepExt the extension is
 * kept after the cut base (and the tag); when the extension alone leaves no
 * room, the whole name is cut instead.
 * @return true when the name was cut
 */
bool ZotShorterFileNameByUtf8Length(CStringW& name, int maxUtf8, int reserve, bool keepExt, bool addHash);

// ---- variables and wildcards --------------------------------------------------

/**
 * Expands, in place: "%COMPUTERNAME%"; "%USERNAME%" (the variable USER);
 * any %NAME% set in the environment (case as written); and from the local
 * clock "%YYYY%", "%MM%", "%DD%", "%DOW%" (0 = Sunday), "%WOM%" (week of the
 * month 1-5), "%HH%" and "%II%" (minute). Unknown tokens stay.
 * @return true
 */
bool XwExpandPath(CStringW& path);

/** The computer name: the kernel's host name; empty when it cannot be read. */
CStringW XwGetComputerName();

/** Shell wildcard match of a name: "*" and "?" never match "/", a leading
 *  dot must be matched literally, and backslash is an ordinary character. */
bool XwPathMatchSpec(const CStringW& name, const CStringW& pattern);
