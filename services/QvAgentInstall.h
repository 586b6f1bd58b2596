#pragma once
// Installing the system on the user's account and removing it again: the
// browser connectors (the Firefox add-on in the default profile, the Chrome
// extension announced through the browser's external-extension file, the
// native-messaging host's manifest), the links to the main program and to
// the menu-bar program, the data folder's entry among the file manager's
// favourite places, and the mark of the main program that installed. A
// completeness check lists in words whatever is missing.
//
// Everything lies in the user's own folders and is written with the user's
// own rights. Files are replaced through a temporary file beside them and a
// rename; modes are set by a walk that never follows a symbolic link.
//
// The installation that the link kelvanorPath resolves into holds what is
// linked or named (platform/process/ProgramLayout.h): the menu-bar program
// "kelvanor-tray" and the Chrome host "kelvanor-chrome-host" among its
// companion programs, the Firefox add-on "qv-firefox-addon.xpi" and the
// Chrome extension package "qv-chrome-extension.crx" among its resources.
// What an installation does not ship is not installed: a manifest, link or
// entry is written only when what it names exists, and "installed" means
// the file is right and what it names exists.
//
// Failures are not reported by the install and removal steps: every step is
// attempted, and the checks (listOfNotInstalled, isFilesInstalled,
// isChromeNMHostProperlyRegistered) tell what is still missing.

#include <cstdint>
#include <string>
#include <vector>

#include "zot-string.h"

class CMacUserDefaults;

/** The defaults of the main program and of the menu-bar program (MacUserDefaults). */
inline constexpr const char16_t* kQvMainDefaultsId = u"com.tandrel.kelvanor";
inline constexpr const char16_t* kQvTrayDefaultsId = u"com.tandrel.kelvanor.icon";

class QvAgentInstall
{
public:
    // ---- places ----

    /** The folder the link to the main program resolves into. */
    static std::string mainProgramFolder();
    /** The prefix of the installation (or build folder) the link resolves into. */
    static std::string installedPrefix();
    /** The menu-bar program of that installation, which trayAppPath links to. */
    static std::string trayProgramSourcePath();
    static std::string firefoxAddonArchivePath();
    static std::string chromeExtensionPackagePath();
    /** The Firefox plug-in of earlier versions, only ever removed. */
    static std::string firefoxPluginPath();
    /** The native-messaging manifest in the data folder of each Chrome-family
     *  program: the installed ones, or every one with allPrograms. */
    static std::vector<std::string> chromeNMHostManifestPaths(bool allPrograms);

    // ---- Safari: not on this system; nothing is installed or removed ----

    static void installSafariPlugin() {}
    static void uninstallSafariPlugin() {}
    static bool isSafariPluginInstalled() { return false; }

    // ---- Firefox ----

    /** Unpacks the add-on into the default profile's "extensions" folder
     *  and gives it the modes u+w,go-w,a+rX, never through a link. */
    static void installFirefoxPlugin();
    static void uninstallFirefoxPlugin();

    // ---- Chrome ----

    /** Withdraws what may be there, then writes the external-extension file. */
    static void installChromePluginForBrowser(const std::string& browser);
    static void uninstallChromePluginForBrowser(const std::string& browser);
    /**
     * Removes "extensions.settings.<extensionId>" from the browser's
     * "Preferences": the new text goes into a temporary file beside it, the
     * old file is copied to "Preferences.bak", then the temporary file is
     * renamed over it (keeping its mode).
     * @return false when the file cannot be read or written; with text 1211
     *         in errText when its root is not an object
     */
    static bool unregisterChromeExtensionWithId(const std::string& extensionId, const std::string& browser,
                                                CStringW* errText = nullptr);
    /** The external-extension file's text for package and version. */
    static std::string externalExtensionText(const std::string& package, const std::string& version);
    /** The installation holds the extension package (this build makes none). */
    static bool hasChromeExtensionPackage();
    /** The browser's external-extension file names the installation's package
     *  at this version, and the package is there. */
    static bool isChromeExtensionAnnounced(const std::string& browser);

    // ---- the native-messaging host ----

    /** The user default of the main program that names the id of an
     *  extension the user loads unpacked, allowed beside the shipped one. */
    static constexpr const char16_t* kLoadedExtensionIdKey = u"QVChrome_LoadedExtensionId";
    /** The extensions the host answers: the shipped id, then the id stored
     *  under kLoadedExtensionIdKey when it is a well-formed extension id
     *  (32 letters a to p) other than the shipped one. */
    static std::vector<std::string> chromeAllowedExtensionIds();
    /** The manifest's text: every value JSON-escaped, line feeds, the last line too. */
    static std::string jsonChromeNMHost();
    /** The host the manifest names is an executable file. */
    static bool isChromeNMHostPresent();
    /** The host is present and every manifest place holds exactly jsonChromeNMHost. */
    static bool isChromeNMHostProperlyRegistered();
    /** Writes the manifest where it is not exactly right; nothing while the host is not present. */
    static void registerChromeNMHost();
    /** Removes the manifest of every Chrome-family program. */
    static void unregisterChromeNMHost();

    /** Runs a tool (its path, arguments) in folder and waits for it; true once it ran. */
    static bool execute(const std::string& tool, const std::vector<std::string>& args, const std::string& folder);

    /**
     * Gives path and everything below it the modes u+w,go-w,a+rX. A
     * symbolic link, at the top or inside, is left as it is and never
     * followed. @return false when an item could not be changed
     */
    static bool setAddonModes(const std::string& path);

    // ---- the main program, the menu-bar program, links and folders ----

    /** The data folder of an earlier layout: appSupportPath + "Default Profile". */
    static std::string pathToOldLogins();
    /** The data folder is missing while the old one is a folder. */
    static bool needMoveLogins();
    static void moveLogins();
    /** moveLogins, then the system folder, the data folder (0700) with its
     *  ".mac" folder, the settings folder and the shared data folder. */
    static void prepareFolders();
    /** Replaces whatever is at kelvanorPath by a link to the running program. */
    static void installLinkToMainBundle();
    static void uninstallLinkToMainBundle();
    /** Replaces whatever is at trayAppPath by a link to trayProgramSourcePath;
     *  nothing when that program is missing. A link, not a copy: the program
     *  finds its resources and companions from where it really lies. */
    static void installTrayIcon();
    /** Removes both copies of the menu-bar program and its autostart entry. */
    static void uninstallTrayIcon();
    /** Adds the data folder to the favourite places as "Logins". */
    static void installPlacesItem();
    /** Removes every favourite place that resolves to the data folder. */
    static void uninstallPlacesItem();
    /** Removes the defaults files of the main and the menu-bar program. */
    static void uninstallPreferences();
    /** The agent program of earlier versions, only ever removed: appSupportPath + "QVAgent.app". */
    static std::string pathToQvAgent();
    /** Stops the old agent's launch agent and removes the old agent's files. */
    static void stopAndRemoveDemonAndPreviousPlugin();
    /** The old removal script had no place on this system: nothing to remove. */
    static void deleteUninstallScript() {}

    /** The running program's executable: its device and inode in one number; 0 when unknown. */
    static std::int64_t executableFileNumber();
    /** Stores executableFileNumber under "QVFileNumber" (written at once). @return true */
    static bool markMainBundle(CMacUserDefaults& defaults);
    static bool isMainBundleMarked(const CMacUserDefaults& defaults);
    /** Both the link to the main program and the menu-bar program lead to a file. */
    static bool isFilesInstalled();
    /** One text per missing or outdated component, naming a program that
     *  the installation lacks; empty when all is in place. */
    static std::vector<std::string> listOfNotInstalled(const CMacUserDefaults& defaults);

    // ---- for tests ----

    /** Takes path as the running program (empty: the process's own executable). */
    static void setRunningProgramForTest(const std::string& path);
    static std::string runningProgramPath();
};
