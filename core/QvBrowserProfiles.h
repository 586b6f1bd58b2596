#pragma once
// The user's Firefox and Chrome profiles on disk, and making the start page
// their home page by rewriting each browser's own preference files: the
// Firefox "prefs.js" (or "user.js") of every profile, and the Chrome
// "Preferences" of the last used profile.
//
// On this system the browsers keep their files in the desktop's layout:
// Firefox under "~/.mozilla/firefox", or "$XDG_CONFIG_HOME/mozilla/firefox"
// when that is where its "profiles.ini" is; Google Chrome under
// "$XDG_CONFIG_HOME/google-chrome" and Chromium under
// "$XDG_CONFIG_HOME/chromium". The functions that take a base folder work on
// any of them.
//
// An address written into "prefs.js" is escaped as a JavaScript string, so a
// quote or backslash cannot end the value or add preferences; both browsers'
// files are replaced atomically and keep their permissions.

#include <type_traits>

#include "zot-list.h"
#include "zot-string.h"

/** One browser profile. */
class CQvBrowserProfileData
{
public:
    // Two owning strings and a flag: safe to move by its bytes.
    using ZotRelocatable = std::true_type;

    CQvBrowserProfileData() = default;
    CQvBrowserProfileData(const CStringW& path, const CStringW& name, bool isDefault)
        : m_sPath(path), m_sName(name), m_bDefault(isDefault)
    {
    }

    CStringW m_sPath;
    CStringW m_sName;
    bool m_bDefault = false;
};

using CQvBrowserProfileArray = ZOT::CZotArray<CQvBrowserProfileData>;

/** The Firefox folder that holds "profiles.ini" (the first of the two places
 *  that has one; the first place when neither has). */
CStringW QvFirefoxBaseFolder();
/** "$XDG_CONFIG_HOME/google-chrome". */
CStringW QvChromeBaseFolder();
/** "$XDG_CONFIG_HOME/chromium". */
CStringW QvChromiumBaseFolder();

/**
 * The Firefox profiles listed in base/"profiles.ini", the default one first.
 * @param defaultIndex when given, receives 0 when there is a profile
 * @return false when there is none
 */
bool QvGetFirefoxProfiles(const CStringW& base, CQvBrowserProfileArray& profiles, int* defaultIndex = nullptr);
bool QvGetFirefoxProfiles(CQvBrowserProfileArray& profiles, int* defaultIndex = nullptr);

/** The Chrome profiles of base/"Local State" that have a "Preferences" file,
 *  the last used one first; else base/"Default" when it has one. @return true */
bool QvGetChromeProfiles(const CStringW& base, CQvBrowserProfileArray& profiles, CStringW& errText);
bool QvGetChromeProfiles(CQvBrowserProfileArray& profiles, CStringW& errText);

/** The "Preferences" file of the first Chrome profile; false with text 1210 when there is no profile. */
bool QvGetChromePreferencesFilePath(const CStringW& base, CStringW& path, CStringW& errText);
bool QvGetChromePreferencesFilePath(CStringW& path, CStringW& errText);

/** Whether two addresses name the same page: one trailing "/", a leading
 *  "http://" or "https://" and letter case do not count. */
bool QvStartPageUrlEq(const CStringW& a, const CStringW& b);

/** The address as the text of a JavaScript string: backslash, quote, every
 *  control character and every non-ASCII unit escaped. */
CStringW QvEscapeJSString(const CStringW& text);

/** Makes url the home page and start-up page of every Firefox profile; the
 *  home pages it replaces are appended to replaced. */
void QvSetFFHomePage(const CStringW& base, const CStringW& url, ZOT::CZotArray<CStringW>& replaced);
void QvSetFFHomePage(const CStringW& url, ZOT::CZotArray<CStringW>& replaced);

/** Makes url the home page and a start-up page of the first Chrome profile. */
void QvSetChromeHomePage(const CStringW& base, const CStringW& url, ZOT::CZotArray<CStringW>& replaced);
void QvSetChromeHomePage(const CStringW& url, ZOT::CZotArray<CStringW>& replaced);
