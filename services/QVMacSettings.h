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
#include "zot-error.h"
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
    /**
     * First run, when the data folder holds no options file yet: the
     * menu-bar application is set to start at log-in and the welcome after
     * the first update check is switched on.
     * @return whether it was a first run
     */
    bool registerFirstRun();
    /**
     * Chooses the interface language that fits the user's preferred one and,
     * when it changed or force is set, loads its texts from the resources
     * folder. A change also sets the current country.
     * @return true only when the language changed and its texts were loaded
     */
    bool loadLocalizationStrings(bool force);
    /** Opens the start page in the default browser. @return false with the reason */
    static bool openStartPage(CStringW& errText);
    /** The program's defaults record whether an import was made. */
    static void setImportWasDone(CMacUserDefaults& defaults);
    static bool isImportWasDone(const CMacUserDefaults& defaults);
    static bool shouldShowImport() { return false; }

    // ---- the referral tag of the installer ----

    /** The tag in the name of the newest installer in ~/Downloads; "[s-f]" when none. */
    static CStringW affIdFromFile();
    /** Takes the tag from the installer when none is stored or noAffId is set, and stores it. */
    void stickAffId();
    bool noAffId() const { return m_noAffId; }
    void setNoAffId(bool value) { m_noAffId = value; }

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
    // ---- the online account's credentials ----

    /**
     * The online account's login and password, read from its login item with
     * the master password. Each out-parameter may be null.
     * @return false with no error text when no item name is set; false with
     *         the data model's text when the item cannot be opened, or
     *         "Unable to parse Kelvanor Online Account login info" when a
     *         field is missing
     */
    static bool QVOAccountWithMasterPassword(const CStringW& masterPassword, CStringW* login, CStringW* password,
                                             CStringW* error);
    /** Creates or replaces the online account's login item; tells the other programs. */
    static bool setQVOAccountWithMasterPassword(const CStringW& masterPassword, const CStringW& login,
                                                const CStringW& password, CStringW* error = nullptr);
    /** Resets the synchronisation settings; tells the other programs. */
    static bool resetQVOAccount(CStringW* error = nullptr);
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
    /** The Chrome connector: a companion program of the installation the
     *  link to the main program resolves into. */
    static std::string chromeNmHostAppPath();
    static std::string userAppDataPath();
    /**
     * The shared settings folder, "shared" in the settings folder, made
     * (0700) when missing; empty when it cannot be. Never in the data
     * folder, which holds items only. The folder that earlier versions made
     * as "<data folder>/shared" is moved here once, when it holds no items.
     */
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

    /** The extension's identifier: the built-in one unless an installation set its own. */
    static std::string chromeMacExtensionId();
    /** Sets the installation's extension identifier (the tests' own extension); empty restores the built-in one. */
    static void setChromeMacExtensionId(const std::string& id);
    static std::string chromeExtensionId();
    static std::string chromeWinExtensionId();
    static std::string chromeLiteExtensionId();
    /** The browser's data folder; Chrome's when browser is empty. */
    static std::string chromeDataPathForBrowser(const std::string& browser);
    /** The data folders of the browser's programs (Google Chrome and
     *  Chromium): the installed ones, or every one when allPrograms is set;
     *  the preferred program's when none is installed. */
    static std::vector<std::string> chromeDataPathsForBrowser(const std::string& browser, bool allPrograms);
    /** The last used profile's folder name from "Local State"; "Default"
     *  when it is missing, unreadable, or no safe folder name. */
    static std::string chromeProfileNameForBrowser(const std::string& browser);
    static std::string chromeProfilePathForBrowser(const std::string& browser);
    static std::string chromePreferencesPathForBrowser(const std::string& browser);
    static std::string chromeExternalExtensionPathForBrowser(const std::string& browser);
    static std::string chromeExternalExtensionPathForBrowser(const std::string& browser, const std::string& extensionId);

    // ---- starting at log-in ----

    /** The desktop's autostart entry of the menu-bar application:
     *  "kelvanor-tray.desktop" in the autostart folder of the configuration home. */
    static std::string autoStartFilePath();
    /** Whether the entry starts the menu-bar application (links resolved) and is not switched off. */
    static bool autoStartEnabled();
    /**
     * Writes the entry (atomically) or removes it.
     * @return false with the reason; a program path that an entry cannot
     *         hold (a control character or "%") is refused
     */
    static bool setAutoStartEnabled(bool enabled, ZotTermErr& err, CStringW& errText);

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

/** The first call of every program's start: starts the data layer and the settings object. */
void QvInitMacModule();

/** The name proposed for a new login made from an address: its site, capitalised, without suffix. */
CStringW QvMakePasscardNameFromUrl(const CStringW& address);

/** Re-protects the online account's login item with a new master password.
 *  @return whether it was stored */
bool QvProtectQVOWithNewMasterPassword(const CStringW& newPassword);

/** The name proposed for a new login made from a page title. */
CStringW QvMakePasscardNameFromTitle(const CStringW& title);
