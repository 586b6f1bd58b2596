#pragma once
// The two forms of a synchronisation side's address. The display form is what
// a person types or reads (a local path, a network share, a web address);
// the official form is what the engine and the file-system factory work with
// ("file://" + path, "https://...", "onefile://..."). The conversions are
// pure text rules: they neither look at the disk nor need a file system.

#include "zot-string.h"

/**
 * Display form to official address; the first rule that applies:
 * a drive letter ("X:...") or a leading "=" or "~" gains "file:///";
 * "\\=" (any case) gains "file:"; "\\" + rest becomes "smb://" + rest;
 * "wm:" not followed by "/" or "\" becomes "wm://" + rest; a leading "/"
 * gains "file://"; "sd://" becomes "sds://"; anything else stays. The hosts
 * of outside storage services have no rule here (none is supported).
 */
CStringW XwConvertDisplayUrlToOffical(const CStringW& text);

/** Official address to display form (prefixes compared ignoring case):
 *  "file:///=" -> "=" + rest, "file://=" -> "//=" + rest, "file://" -> rest,
 *  anything else unchanged. */
CStringW XwConvertOfficalUrlToDisplay(const CStringW& address);

/** "file://" + rest -> rest; "smb://" + rest -> "//" + rest; else empty. */
CStringW XwConvertFileUrlToFilePath(const CStringW& address);
