#pragma once
// The browsers the system supports, each known by its bundle identifier:
// whether it is installed, whether the system's extension is installed and
// enabled in it, and setting its home page. One controller per browser
// answers these questions; QVBrowserController picks the controller for an
// identifier or for the browser that opens logins (at the option's default,
// the desktop's default browser).
//
// On this system "com.google.Chrome" is Google Chrome or Chromium and
// "org.mozilla.Firefox" is Firefox ESR or Firefox (QVBrowserTable). Safari
// and the preview channels are never installed: the Safari controller
// answers false to every query and change, and the Aurora and Canary
// controllers find no program.

#include <string>
#include <vector>

struct QVBrowserProgram;

/** What every browser's controller answers. */
class QVBrowserControllerProtocol
{
public:
    virtual ~QVBrowserControllerProtocol() = default;

    virtual bool isBrowserInstalled() const = 0;
    virtual bool isKelvanorExtensionEnabled() const = 0;
    virtual bool isKelvanorExtensionInstalled() const = 0;
    /** Makes page the browser's home page. @return success */
    virtual bool setHomePage(const std::string& page) const = 0;
    virtual bool autoFillPasswordsEnabled() const = 0;
    /** @return success */
    virtual bool disableAutoFillPasswords() const = 0;
    /** The bundle identifier of the controller's browser. */
    virtual std::string currentBrowserId() const = 0;
};

/** Safari: never installed here, so every answer is false. */
class QVSafariController : public QVBrowserControllerProtocol
{
public:
    static const QVSafariController& Shared();

    bool isBrowserInstalled() const override { return false; }
    bool isKelvanorExtensionEnabled() const override { return false; }
    bool isKelvanorExtensionInstalled() const override { return false; }
    bool setHomePage(const std::string&) const override { return false; }
    bool autoFillPasswordsEnabled() const override { return false; }
    bool disableAutoFillPasswords() const override { return false; }
    std::string currentBrowserId() const override;
};

/** Firefox: the default profile, its add-on folder and its "prefs.js". */
class QVFirefoxController : public QVBrowserControllerProtocol
{
public:
    static const QVFirefoxController& Shared();

    /** The program is installed and a default profile exists. */
    bool isBrowserInstalled() const override;
    bool isKelvanorExtensionEnabled() const override { return true; }
    /** The add-on's folder exists in the default profile. */
    bool isKelvanorExtensionInstalled() const override;
    /** Every Firefox profile's home page; always true. */
    bool setHomePage(const std::string& page) const override;
    bool autoFillPasswordsEnabled() const override { return false; }
    bool disableAutoFillPasswords() const override { return false; }
    std::string currentBrowserId() const override;

    /**
     * Sets the connector's plug-in state to 2 in the default profile's
     * "prefs.js": lines with 1 or 0 become the line with 2, and the line is
     * appended when the file has none. The file is rewritten (atomically,
     * keeping its mode) only when that changed it.
     * @return false without a profile, or when "prefs.js" cannot be read or
     *         written
     */
    static bool enableKelvanorPlugin();
};

class QVFirefoxAuroraController : public QVFirefoxController
{
public:
    static const QVFirefoxAuroraController& Shared();
    std::string currentBrowserId() const override;
};

/**
 * Chrome: the "Preferences" of the last used profile (the extension's
 * "extensions.settings.<id>.state": 1 enabled, 2 removed by the user) and
 * the external-extension file.
 */
class QVChromeController : public QVBrowserControllerProtocol
{
public:
    static const QVChromeController& Shared();

    bool isBrowserInstalled() const override;
    /** The extension's state is 1. */
    bool isKelvanorExtensionEnabled() const override;
    /** The external-extension file exists and the user did not remove the
     *  extension (state 2). */
    bool isKelvanorExtensionInstalled() const override;
    /** The last used profile's home and start-up page; always true. */
    bool setHomePage(const std::string& page) const override;
    bool autoFillPasswordsEnabled() const override { return false; }
    bool disableAutoFillPasswords() const override { return false; }
    std::string currentBrowserId() const override;

    /** The extension's state is 2: the user removed it. */
    bool isKelvanorExtensionManuallyUninstalled() const;
    /** The external-extension file of the controller's browser. */
    std::string externalExtensionPath() const;

private:
    bool HasExtensionState(int state) const;
};

class QVChromeCanaryController : public QVChromeController
{
public:
    static const QVChromeCanaryController& Shared();
    std::string currentBrowserId() const override;
};

/** Picks the controller for a browser; the queries go to the browser that opens logins. */
class QVBrowserController
{
public:
    /** The controller for a bundle identifier (letter case aside); null for any other. */
    static const QVBrowserControllerProtocol* browserControllerForBrowser(const std::string& bundleId);
    /**
     * The controller of the option "LoginBrowser"; null when it names an
     * unsupported browser. At the option's default (empty or
     * "com.apple.Safari"), where logins open in the desktop's default
     * browser, the controller of that browser when the table knows it; else
     * as the option says (Safari's controller, or null for empty).
     */
    static const QVBrowserControllerProtocol* currentBrowserController();
    /**
     * The desktop-file id of the desktop's default web browser, as the
     * desktop resolves it: `xdg-settings get default-web-browser` (at most
     * 5 seconds), else the XDG mimeapps.list lists' first installed handler
     * of https addresses. Empty when nothing is set.
     */
    static std::string desktopDefaultBrowserFile();
    /** The supported identifier whose program installs the desktop file
     *  ("chromium.desktop" is "com.google.Chrome"); empty for any other. */
    static std::string browserIdForDesktopFile(const std::string& desktopFile);
    /** browserIdForDesktopFile of desktopDefaultBrowserFile. */
    static std::string desktopDefaultBrowserId();

    // The current controller's answers; false (empty) without one.
    static bool isBrowserInstalled();
    static bool isKelvanorExtensionEnabled();
    static bool isKelvanorExtensionInstalled();
    static bool setHomePage(const std::string& page);
    static bool autoFillPasswordsEnabled();
    static bool disableAutoFillPasswords();
    static std::string currentBrowserId();

    /** setHomePage of the identifier's controller; false without one. */
    static bool setHomePage(const std::string& page, const std::string& bundleId);
    /** The five supported identifiers, Safari first. */
    static std::vector<std::string> supportedBrowserIds();
    /** The supported identifiers whose controller finds the browser installed, in the same order. */
    static std::vector<std::string> installedBrowserIds();
    /** The installed program that stands for the identifier; null when none. */
    static const QVBrowserProgram* browserInfoByBundleId(const std::string& bundleId);
    /** Empty when no program stands for the identifier; "Firefox Aurora" and
     *  "Chrome Canary" for exactly their identifiers; else the program's name. */
    static std::string browserNameForId(const std::string& bundleId);
};
