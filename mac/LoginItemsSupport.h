#pragma once
// The user's login items by path and by file URL, over LoginItemsAE. Class
// operations only. Every non-zero status becomes false (or null).

#include "LoginItemsAE.h"
#include "strings/PlatformString.h"

class LoginItemsSupport
{
public:
    LoginItemsSupport() = delete;

    /** The login items; null when they cannot be listed. */
    static LoginItemArrayRef allLoginItems();
    static bool addLoginItemWithURL(const platform::FileURL& url, bool hideIt);
    /** Adds the file URL of path (a folder URL when a folder is there). */
    static bool addLoginItemWithPath(const platform::PlatformStringRef& path, bool hideIt);
    static bool removeLoginItemAtIndex(long itemIndex);
    /** The index of the first item whose URL equals url; -1 when none does
     *  or the list cannot be had. */
    static long indexForLoginItemWithURL(const platform::FileURL& url);
    static long indexForLoginItemWithPath(const platform::PlatformStringRef& path);
    /** Removes the first item with that URL; false (and no delete sent)
     *  when there is none. */
    static bool removeLoginItemWithURL(const platform::FileURL& url);
    static bool removeLoginItemWithPath(const platform::PlatformStringRef& path);
};
