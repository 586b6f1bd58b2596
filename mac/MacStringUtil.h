#pragma once
// Ordinary text between the library's wide strings and the platform's string
// objects, which windows, menus, notifications and settings take. Text
// crosses as UTF-8. File-system paths have their own pair with the path
// functions.

#include "strings/PlatformString.h"
#include "zot-string.h"

/**
 * A new platform string holding the text; an empty text gives an empty
 * object, never null. Invalid surrogate units arrive as U+FFFD, and the
 * object ends at an embedded zero unit.
 */
platform::PlatformStringRef toNSString(const CStringW& s);

/** The text of a platform string; null gives an empty string. */
CStringW toCString(const platform::PlatformStringRef& s);
CStringW toCString(const platform::PlatformString* s);
