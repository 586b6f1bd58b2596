#pragma once
// The main program's application delegate: the launch in its modes, the main
// window's start, open-file requests, the notifications it listens to, and
// the orderly end.
//
// The launch finishes the two command-line modes that the entry point hands
// on (the record of an uninstallation, the installation of an update) or
// builds the main window a hundredth of a second after the start: on the
// home item when there is data, else after the first-run screen. Item files
// asked to be opened before that are queued and opened then; a single
// bookmark of the data folder is run and the program quits without showing
// a window. While it runs, the delegate follows the other programs'
// settings changes, synchronisations and "select this item" requests, and
// decides, through the main window's save question, whether the window may
// close and the program end.
//
// Main thread only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVInitialScreen.h"
#include "QVNotification.h"
#include "QvObjectName.h"
#include "bus/NamedService.h"
#include "strings/PlatformString.h"
#include "ui/Application.h"
#include "ui/Window.h"

class CEditor;

class MacKelvanorEditorAppDelegate final : public platform::ui::ApplicationDelegate,
                                          public QVNotificationDelegate,
                                          public QVInitialScreenDelegate
{
public:
    /** Held by the process that installs an update, for as long as it runs. */
    static constexpr const char* kUpgradeService = "KelvanorUpgrade";
    /** The main window's frame is kept in the program's defaults under this name. */
    static constexpr const char* kFrameAutosaveName = "Kelvanor Editor";
    static constexpr std::chrono::milliseconds kMainDelay{10};
    static constexpr int kMinWidth = 600;
    static constexpr int kMinHeight = 400;
    /** The navigator's category states, kept for one run only. */
    static const std::vector<const char16_t*>& TreeStateDefaults();

    /** The update installer (tests put their own in): the image path and the version, or null. */
    using UpgradeRunner = std::function<int(const platform::PlatformStringRef& dmg,
                                            const platform::PlatformStringRef& version)>;
    /** The first-run screen (tests put their own in): page, parent, delegate → whether something was set up. */
    using InitialScreenRunner = std::function<bool(int page, platform::ui::Window* parent, QVInitialScreenDelegate*)>;
    static void SetUpgradeRunnerForTesting(UpgradeRunner runner);
    static void SetInitialScreenRunnerForTesting(InitialScreenRunner runner);

    /** The arguments an ordinary start takes as item files to open (as a file manager passes them). */
    static std::vector<std::string> OpenFileArguments(const std::vector<std::string>& args);

    /** @param args the whole command line, the program path first */
    explicit MacKelvanorEditorAppDelegate(std::vector<std::string> args);
    ~MacKelvanorEditorAppDelegate() override;
    MacKelvanorEditorAppDelegate(const MacKelvanorEditorAppDelegate&) = delete;
    MacKelvanorEditorAppDelegate& operator=(const MacKelvanorEditorAppDelegate&) = delete;

    // ---- launch ----

    /**
     * The launch: the uninstallation record or the update installation,
     * each terminating the application; otherwise the settings brought up
     * to date, the subscriptions, and the main start queued on the run loop.
     * @return true when the main start is queued (the application runs)
     */
    bool applicationWillFinishLaunching();
    /** The main start; runs once. */
    void applicationMain();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    /** The main window's answer once the editor has started; yes before. */
    bool ShouldTerminate() override;
    void ApplicationNotification(const std::string& name) override;
    /** Saves the window state and stops listening; once. */
    void applicationWillTerminate();
    /**
     * A request to open an item file.
     * @return true when the file was handled at once; false when it was
     *         queued, imported, or is no item file
     */
    bool applicationOpenFile(const std::string& path);

    // ---- windows ----

    /** The main window may close: its save question once the editor has started. */
    bool windowShouldClose();
    /** The first-run screen closes: the main window starts on the home item. */
    void windowWillClose(platform::ui::Window* window, bool result) override;

    // ---- notifications ----

    void SettingsChanged(const std::string& reason) override;
    void SyncComplete(int result, const std::string& error, std::uint64_t local, std::uint64_t remote,
                      const QVUserInfo& extra) override;
    void SelectObject(const QVItemName& name, bool create) override;

    /**
     * Opens the queued items: a lone bookmark of the data folder is run (and
     * with canQuit the program quits); otherwise the items from elsewhere
     * are imported and every item is selected.
     * @return false when the program is quitting because of it
     */
    bool processStartupObjectsCanQuit(bool canQuit);
    /** Another process installs an update; takes the name when it is free. */
    bool isUpgradeInProgress();
    bool editorStarted() const { return m_editorStarted; }
    /** Whether this process holds the editor's name, by which the other programs find it. */
    bool holdsEditorService() const { return m_editorService.IsHeld(); }

    // ---- menu actions ----

    void showAboutPanel();
    void showManual();
    void showPreferences();
    /** Preferences only once the editor has started; everything else always. */
    std::optional<bool> ValidateMenuItem(platform::ui::MenuItem& item) override;

    CEditor* mainWindow() const { return m_mainWindow.get(); }
    const std::vector<CQvObjectName>& selectOnStart() const { return m_selectOnStart; }
    /** Whether the main start has run (to its end or not). */
    bool mainRan() const { return m_mainRan; }
    /** Whether the main start ran to its end (false: it stopped, or has not run). */
    bool mainFinished() const { return m_mainFinished; }

private:
    class MainWindowDelegate;

    void reload();
    void bringToFront();
    void listen(bool on);
    void addApplicationMenuItems();
    static bool IsBookmark(const CQvObjectName& name);
    void runBookmark(const CQvObjectName& name);

    std::vector<std::string> m_args;
    std::unique_ptr<CEditor> m_mainWindow;
    std::unique_ptr<MainWindowDelegate> m_windowDelegate;
    std::shared_ptr<platform::ui::FrameStore> m_frameStore;
    std::vector<CQvObjectName> m_selectOnStart;
    platform::NamedService m_upgradeService;
    /** The running editor's name for the other programs. */
    platform::NamedService m_editorService;
    platform::TimerId m_mainPerform = 0;
    /** The hub's observation of the requests to come to the front; 0 while there is none. */
    int m_activateObserver = 0;
    bool m_editorStarted = false;
    bool m_mainRan = false;
    bool m_mainFinished = false;
    /** Set when the main start has just laid the main window out on the data
     *  as the item state stamp below gives it, until the queued items are
     *  opened. */
    bool m_mainWindowFresh = false;
    uint64_t m_nFreshListChanges = 0;
    uint64_t m_nFreshCacheEdits = 0;
    bool m_listening = false;
    bool m_terminated = false;
};

/**
 * Runs the application with the editor's delegate until it ends: the
 * ordinary start, the update modes and the end of an uninstallation.
 * @param args the whole command line, the program path first
 * @return the process's exit status
 */
int QvRunEditorApplication(const std::vector<std::string>& args);
