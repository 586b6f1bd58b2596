#pragma once
// Where the system's programs, connectors, data and settings live, where each
// browser keeps its profile, which version is installed, and how to find,
// start and quit other programs. Paths are UTF-8 byte strings as the kernel
// takes them.
//
// The places on this system: the programs are links in ~/.local/lib/kelvanor
// ("kelvanor" the main application, "kelvanor-tray" the menu-bar
// application); settings under $XDG_CONFIG_HOME/kelvanor; data under
// $XDG_DATA_HOME/kelvanor. Nothing is shared between users.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <memory>

#include "runloop/RunLoop.h"
#include "session/SessionEvents.h"
#include "zot-string.h"

class CMacUserDefaults;
class QVBrowserTable;

/**
 * The settings object of the programs: one per process, made by the first
 * sharedInstance(), which also starts the data model for the process. It
 * keeps the process's view of the shared state up to date, logs the user off
 * (by hand, after inactivity, when the screen saver starts or the screen
 * locks) and tells every program about it.
 */
class QVMacSettings
{
public:
    /** Seconds between two checks of the automatic log-off. */
    static constexpr std::chrono::seconds kAutoLogoffCheckInterval{20};

    static QVMacSettings& sharedInstance();
    QVMacSettings(const QVMacSettings&) = delete;
    QVMacSettings& operator=(const QVMacSettings&) = delete;

    // ---- keeping up to date (true: it already was) ----

    /** With userActivity, records now as the last user activity first. */
    bool ensureUptodate(bool userActivity);
    /** false and nothing done without stamp; else refreshes and writes the stamp. */
    bool ensureUptodateGetTimeStamp(std::uint32_t* stamp);
    /** false when automatic log-off is off; else checks the inactivity, then refreshes. */
    bool ensureUptodateAutoLogoff();
    /** Tells the other programs that stored data changed. */
    void settingsChanged();

    // ---- log-on state ----

    bool isMasterPasswordEntered() const;
    void logoffKelvanor();
    void performAutoLogoff();
    bool isAutoLogoffEnabled() const;
    /** Starts the repeating check when log-off is enabled and a master password is entered; else stops it. */
    void setupAutoLogoffTimer();
    bool hasAutoLogoffTimer() const { return m_autoLogoffTimer != 0; }
    void checkAutoLogoff();
    void screenSaverStarted();
    void screenLocked();

    // ---- other state ----

    bool isKelvanorTuned() const;
    void setKelvanorTuned(bool tuned);
    /** No protected item, no online-account item and no item at all: a first run. */
    bool isEmptyData();
    const CStringW& currentCountry() const { return m_sCurrentCountry; }

    // ---- the keychain copy of the master password ----

    /** true and the password when the item is found; else false and the error text (when asked). */
    bool readPasswordFromKeychain(CStringW& password, CStringW* error);
    /**
     * Creates the item. Refused, with the platform's text, when the
     * menu-bar application is not installed at trayAppPath (the programs
     * that may read the copy must all be there) or when an item exists.
     */
    bool writePasswordToKeychain(const CStringW& password, CStringW* error);
    /** true when the item was found and deleted. */
    bool removePasswordFromKeychain(CStringW* error);
    /** Whether the main application last ran for another version ("QVVersion" of its defaults). */
    static bool isQVNeedUpdate(const CMacUserDefaults& defaults);
    std::uint32_t localTimeStamp() const { return m_localTimeStamp; }

    // ---- the system's programs and folders ----

    static std::string appSupportPath();
    static std::string kelvanorPath();
    static std::string editorPath();
    static std::string trayAppPath();
    /** The menu-bar application of earlier versions, only ever removed. */
    static std::string oldTrayAppPath();
    /** The Chrome connector: beside the main program the link resolves to. */
    static std::string chromeNmHostAppPath();
    static std::string userAppDataPath();
    /** $XDG_DATA_HOME/kelvanor/shared, made (0700) when missing; empty when it cannot be. */
    static std::string sharedAppDataPath();
    static std::string defaultProfilePath();

    // ---- Firefox ----

    static std::string firefoxAddonFileName();
    static std::string firefoxAddonFolderName();
    static std::string firefoxAddonLiteFolderName();
    static std::string firefoxAddonLiteFileName();
    /** The profile in use: profiles.ini under ~/.mozilla/firefox, else
     *  ~/.config/mozilla/firefox; empty when none is found. */
    static std::string firefoxDefaultProfilePath();
    /** The profile chosen by a profiles.ini text; relative paths are taken under folder. */
    static std::string firefoxProfileFromIni(const std::string& text, const std::string& folder);
    /** The add-on's folder in the profile in use; empty without a profile. */
    static std::string firefoxAddonPath();

    // ---- Chrome ----

    static std::string chromeMacExtensionId();
    static std::string chromeExtensionId();
    static std::string chromeWinExtensionId();
    static std::string chromeLiteExtensionId();
    /** The browser's data folder; Chrome's when browser is empty. */
    static std::string chromeDataPathForBrowser(const std::string& browser);
    /** The last used profile's folder name from "Local State"; "Default"
     *  when it is missing, unreadable, or no safe folder name. */
    static std::string chromeProfileNameForBrowser(const std::string& browser);
    static std::string chromeProfilePathForBrowser(const std::string& browser);
    static std::string chromePreferencesPathForBrowser(const std::string& browser);
    static std::string chromeExternalExtensionPathForBrowser(const std::string& browser);
    static std::string chromeExternalExtensionPathForBrowser(const std::string& browser, const std::string& extensionId);

    // ---- versions and programs ----

    /** The identifiers of the installed browsers. */
    static std::vector<std::string> dependentApplications();
    /** Reads the menu hot key: a stored code of 0 is -1 (no key). @return the enabled flag */
    static bool menuShortcutCode(const CMacUserDefaults& defaults, std::int64_t& code, std::int64_t& flags);
    static void setMenuShortcutCode(CMacUserDefaults& defaults, std::int64_t code, std::int64_t flags, bool active);
    static std::string qvVersion();
    /** The file VERSION beside the main program; empty when it is missing. */
    static std::string qvEditorVersion();
    /** Safari 5.1 and later. */
    static bool isSafariVersion(const std::string& version);
    /** No Safari here: NO. */
    static bool isSafariVersionSupported();
    /**
     * NO when the installed main application is newer than this program and
     * was started ("--updatefiles") to bring the installation up to date;
     * once that happened every later call answers NO.
     */
    static bool checkRunningInstalledVersion();
    /** Starts the menu-bar application. */
    static bool startTrayAppDeactivateSelf(bool deactivate);
    /** Whether the menu-bar application holds its named service. */
    static bool isTrayAppRunning();
    /** SIGTERM to the first of the user's own processes of each identifier. */
    static void quitApplications(const std::vector<std::string>& bundleIds);
    static void quitApplications(const std::vector<std::string>& bundleIds, const QVBrowserTable& table);

private:
    QVMacSettings();
    void Initialise();

    std::uint32_t m_localTimeStamp = 0;
    platform::TimerId m_autoLogoffTimer = 0;
    platform::RunLoop* m_timerLoop = nullptr;
    CStringW m_sCurrentCountry;
    bool m_noAffId = false;
    platform::SessionMonitor m_sessionMonitor;
};

namespace platform {
struct GenericPasswordKey;
}
/** The keychain item of the master password's copy. */
platform::GenericPasswordKey QvMasterPasswordKeychainKey();

/** The first call of every program's start: starts the data layer and the settings object. */
void QvInitMacModule();

/** The name proposed for a new login made from a page title. */
CStringW QvMakePasscardNameFromTitle(const CStringW& title);
