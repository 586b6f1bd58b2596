#pragma once
// The menu-bar program's start and lifetime: one instance per user (the
// named service "Kelvanor_TrayIcon"), the batch synchronisation that the
// first-run screen starts ("--syncQVO <login>", the password and one-time
// code on standard input), the status item with its view, the
// synchronisation timer, the uninstall check, and the orderly end.

#include <memory>
#include <string>
#include <vector>

#include "QVTrayNotifier.h"
#include "QVTrayView.h"
#include "bus/NamedService.h"
#include "ui/Application.h"
#include "ui/Menu.h"


/** What the command line asks for. */
struct TrayCommandLine
{
    bool batch = false;
    bool overrideLocks = false;
    std::string login;
};

/** "--syncQVO…" (its first nine characters) or "--syncQVOovrLocks" with a login after it. */
TrayCommandLine QvParseTrayCommandLine(const std::vector<std::string>& args);

class IconAppDelegate final : public platform::ui::ApplicationDelegate
{
public:
    static constexpr double kUninstallCheckSeconds = 3;

    explicit IconAppDelegate(std::vector<std::string> args);
    ~IconAppDelegate() override;

    /** The start of the program; the exit status when it ends at once
     *  (a second instance, a batch run), else -1 and the application runs. */
    int applicationDidFinishLaunching();
    /** true when another instance runs; claims the name when it is free. */
    bool isAppRunning();
    /** (Re)starts the synchronisation timer: 0.01 s with force, else 15 s;
     *  stops it without synchronisation settings. */
    static void applySyncSettingsWithForceSync(bool force);
    void applicationWillTerminate();
    /**
     * The uninstall check: once the main program is gone (its link at
     * kelvanorPath dangles, or it was there at an earlier check), the
     * connectors and the program's traces are removed, the uninstall page
     * opens and the program ends; the browsers are left running.
     */
    void uninstallCheckerTimer();
    bool uninstallCheckArmed() const { return m_uninstallChecker != 0; }
    /** (Re)registers the global hot key that opens the menu, as the
     *  program's defaults set it; nothing when it is switched off. */
    void setupMenuHotKey();
    /** The update check asked for by the user ("QVCheckUpdate"): a box tells
     *  the outcome unless the checker reports a new version itself. */
    static void checkUpdate();
    /** The about panel ("About..."), modal until closed. */
    static void about();
    /**
     * The main application ("Editor"): started when it does not run, and
     * asked to come forward either way (a select request without an item,
     * delivered once it has announced itself). A running one is not started
     * a second time.
     */
    static void launchEditor();
    /** The options window at a pane (menu entry, "QVShowPreferences"): only
     *  activates while a modal window shows, and ignores the event that
     *  closed the window last. @return the window's result, or 0 */
    long showPreferences(int tab);
    long menuHotKey() const { return m_menuHotKey; }
    QVTrayView* statusView() const { return m_view.get(); }
    std::shared_ptr<platform::ui::StatusItem> statusItem() const { return m_statusItem; }

private:
    int runBatch(const TrayCommandLine& cl);
    TrayViewServices viewServices();

    std::vector<std::string> m_args;
    platform::NamedService m_trayIconConnection;
    std::shared_ptr<platform::ui::StatusItem> m_statusItem;
    std::unique_ptr<QVTrayView> m_view;
    std::unique_ptr<QVTrayNotifier> m_notifier;
    platform::TimerId m_uninstallChecker = 0;
    int m_forceQuitObserver = 0;
    long m_menuHotKey = 0;
    int m_checkUpdateObserver = 0;
    int m_showPreferencesObserver = 0;
    /** Events not later than this (the run loop's clock, seconds) do not open the options. */
    double m_suppressTimestamp = 0;
    bool m_terminated = false;
    bool m_mainProgramSeen = false;
};
