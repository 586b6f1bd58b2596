#pragma once
// The window through which the main program replaces itself with a new
// version, and through which the component installation waits until the
// programs it must replace have quit.
//
// Installation mode asks the user, downloads the new version's image, asks
// the other programs and the browsers to quit, waits until they have,
// mounts the image and replaces the installed program folder with the one
// in the image. The folder in the image comes with a manifest (the SHA-256
// and relative path of every file, in the form sha256sum writes) and the
// manifest's detached signature, made with the update signing key:
//
//   <mount>/<folder name>/...             the new program folder
//   <mount>/<folder name>.manifest        "<hex sha-256>  <path>" per file
//   <mount>/<folder name>.manifest.sig    RSA-PSS/SHA-256 signature
//
// The new folder is copied into a staging folder beside the installed one,
// checked there against the signed manifest (every file listed, nothing
// more, no links or special files), and only then exchanged with the
// installed folder in one rename; the old folder is removed last. Whatever
// fails before the exchange leaves the installed program as it was.
//
// Wait-only mode asks the user, asks the same programs to quit and waits.
//
// Each mode runs a private event loop of its own (no modal session) until
// stopModal. Main thread only.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UpdateController.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/Interface.h"
#include "ui/Window.h"
#include "zot-error.h"
#include "zot-string.h"

class QVBrowserTable;

class UpgradeWindow : public UpdateController, public platform::ui::InterfaceOwner
{
public:
    /** What a run answers. */
    enum : int
    {
        kResultFailed = 0,    ///< cancelled, closed or failed
        kResultDone = 1,      ///< installed, or the programs have quit
        kResultPostponed = -1 ///< Later
    };

    /**
     * Runs installation mode for the image at dmgPath (downloaded there on
     * Install) and the version being installed (may be null).
     * @return kResultDone once the new program was put in place and
     *         started; kResultFailed when cancelled, closed or failed (an
     *         alert said why); kResultPostponed for Later, which stores the
     *         version in "IgnoreNewVer"
     */
    static int DoModalWithDMG(const platform::PlatformStringRef& dmgPath,
                              const platform::PlatformStringRef& version);
    /**
     * Runs wait-only mode: kResultDone at once, without a window, when none
     * of the programs runs; otherwise the window's result.
     */
    static int DoModalWaitForAppsOnly();
    /** The same, waiting for the menu-bar program and only these programs of the user. */
    static int DoModalWaitForAppsOnly(std::vector<std::string> bundleIds);
    /** The menu-bar program runs, or a user's process of one of the
     *  identifiers (compared without regard to case). */
    static bool isApplicationsRunning(const std::vector<std::string>& bundleIds);
    /** The desktop here shows no application icon that a program could
     *  change: nothing to do. */
    static void setApplicationIconInstall() {}

    /** The folder the interface file is read from (empty: the installed one). */
    static void setInterfaceFolder(const CStringW& folder);
    /** The browsers come from table instead of the system's (null restores it). For tests. */
    static void setBrowserTableForTesting(const QVBrowserTable* table);
    /** Installation mode's updater instead of the main program's (null restores it). For tests. */
    static void setUpdaterForTesting(std::shared_ptr<ZotUpdateChecker> updater);

    UpgradeWindow();
    ~UpgradeWindow() override;
    UpgradeWindow(const UpgradeWindow&) = delete;
    UpgradeWindow& operator=(const UpgradeWindow&) = delete;

    /** Loads "UpgradeWindow" (localised); false when a control is missing. */
    bool loadWindow(ZotTermErr& err, CStringW& errText);
    /**
     * The window in front as key window, the private event loop until
     * stopModal, then the window ordered out.
     * @return the result
     */
    int runModal();

    void awakeFromNib();
    /** Sets the message and the buttons for the mode. */
    void windowDidBecomeKey();
    /** Closing ends the run as Cancel does, in either mode. */
    void windowWillClose();
    /** Wait-only mode shows Later while Option is held. */
    void flagsChanged(const platform::ui::Event& e);
    void onInstall();
    void onCancel();
    void onLater();
    /** The download ended: wait for the programs, or say why it failed. */
    void onDownloadComplete(bool ok);
    /** One turn of the waiting timer: once none of the programs runs, the
     *  installation (installation mode) and the end of the run. */
    void checkApplicationsRunning(const std::vector<std::string>& bundleIds);
    /**
     * Mounts the image and puts the checked new program folder in the
     * installed one's place, then starts the new program.
     * @return false with the reason in error() (empty when the image's
     *         folder did not check out); the installed folder is then as it was
     */
    bool doInstall();
    /** Ends the private loop (and the waiting timer). */
    void stopModal();

    bool isRunning() const { return m_isRunning; }
    void setIsRunning(bool running) { m_isRunning = running; }
    int result() const { return m_result; }
    void setResult(int result) { m_result = result; }
    platform::PlatformStringRef version() const { return m_version; }
    void setVersion(platform::PlatformStringRef version) { m_version = std::move(version); }
    bool waitForAppsExitOnly() const { return m_waitForAppsExitOnly; }
    void setWaitForAppsExitOnly(bool only) { m_waitForAppsExitOnly = only; }

    platform::ui::Window* window() const { return m_objects.window.get(); }

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;
    void FlagsChanged(const platform::ui::Event& e) override { flagsChanged(e); }

    // Outlets.
    std::shared_ptr<platform::ui::TextField> labelMessage;
    std::shared_ptr<platform::ui::TextField> labelWaiting;
    std::shared_ptr<platform::ui::ProgressIndicator> progressWaiting;
    std::shared_ptr<platform::ui::Button> buttonInstall;
    std::shared_ptr<platform::ui::Button> buttonCancel;
    std::shared_ptr<platform::ui::Button> buttonLater;

private:
    class WindowWatcher;
    /** The browsers the run asks to quit. */
    static const QVBrowserTable& Browsers();
    static std::vector<std::string> DependentApplications();
    /** The programs this run waits for: those it was given, else the dependent applications. */
    std::vector<std::string> Programs() const { return m_programs ? *m_programs : DependentApplications(); }
    /** Force-quit notice to the system's programs, SIGTERM to the browsers. */
    static void QuitEverything(const std::vector<std::string>& bundleIds);
    void StartWaiting(std::chrono::milliseconds period);
    void ShowError(const CStringW& title, const CStringW& message, bool critical);

    bool m_isRunning = false;
    int m_result = kResultFailed;
    platform::PlatformStringRef m_version;
    bool m_waitForAppsExitOnly = false;
    std::optional<std::vector<std::string>> m_programs;
    platform::TimerId m_waitTimer = 0;
    platform::ui::InterfaceObjects m_objects;
    std::unique_ptr<WindowWatcher> m_watcher;
};

/**
 * Checks the program folder at folder against a manifest: every regular
 * file below it is listed with its SHA-256, every listed file is there,
 * and nothing else (no links, devices or pipes) is inside.
 * @return false with the reason
 */
bool QvCheckFolderManifest(const std::string& folder, const std::string& manifest, std::string& reason);
