#pragma once
// The view of the menu-bar program's status item: the product icon with a
// badge for the synchronisation status, the animation while a run is in
// progress, the menu of commands below the login menu, the result
// notifications, and what a click does while the status asks the user to act
// (a password, a one-time code, the new master password, overriding another
// computer's lock, retrying, resolving conflicts).
//
// On this system the status item is a StatusNotifier item whose host may open
// the exported menu itself on a click; so while the status asks for action
// the menu starts with one entry doing what the click would do.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "QVNotification.h"
#include "QVTrayNotification.h"
#include "SyncTimerController.h"
#include "TrayNotificationController.h"
#include "ui/Menu.h"
#include "ui/View.h"

/** Status bits that make a click act instead of opening the menu. */
inline constexpr uint32_t kSyncStatusAsksForAction =
    kSyncStatusNoCredentials | kSyncStatusMasterPasswordChanged | kSyncStatusConflicts | kSyncStatusErrors;

/** What the view asks of the user and of the rest of the program. Each may
 *  be left empty (then nothing is asked: a prompt counts as cancelled). */
struct TrayViewServices
{
    bool haveSyncSettings = false;
    std::function<bool()> syncSettings;
    /** Whether a password (master or current) is held. */
    std::function<bool()> passwordHeld;
    std::function<CStringW()> masterPassword;
    std::function<CStringW()> currentPassword;
    /** The password prompt: mode 0 (the password of item, the account's
     *  login item), 1 (master password), 2 (a master password for data
     *  without protected items), 3 (one-time code). item and message may
     *  be null. */
    std::function<bool(unsigned mode, const CQvObjectName* item, const CStringW* message, CStringW& typed)>
        askPassword;
    /** A question with Yes and No: true for Yes. */
    std::function<bool(const CStringW& text)> askYesNo;
    /** An error box with Retry and Cancel: true for Retry. */
    std::function<bool(const CStringW& text, const CStringW& title)> askRetry;
    /** The conflict dialog: true when confirmed, with the choice (0, 1, 2). */
    std::function<bool(int& choice)> solveConflicts;
    /** 2 (fits), 3 (fits some): the master password opens protected items. */
    std::function<int(const CStringW& password)> checkMasterPassword;
    std::function<void(const CStringW& password)> addCachedPassword;
    /** Opens the options window at a page; false when one is already open. */
    std::function<bool(int page)> showOptions;
    std::function<bool()> optionsShowing;
    /** Shows a notification: message, title, whether a click acts on it. */
    std::function<void(const CStringW& message, const CStringW& title, bool reflectOnClick)> notify;
    /** Re-arms the synchronisation timer at once (a settings change). */
    std::function<void()> applySyncSettingsForced;
    std::function<void(const std::string& command)> runCommand;
    /** Reloads the localised texts; true when the language changed (force: reload all the same). */
    std::function<bool(bool force)> loadLocalization;
    /** Announces a settings change to the other programs, with its reason. */
    std::function<void(const std::string& reason)> announceSettingsChanged;
    /** Whether the data folder holds protected items (the master password prompt's mode). */
    std::function<bool()> protectedDataExists;
    /** Puts the login menu's sections above the commands; their entries
     *  aim at the given delegate. */
    std::function<void(std::shared_ptr<platform::ui::Menu> commands, platform::ui::Responder* delegate)> loginMenu;
};

class QVTrayView final : public platform::ui::View, public QVTrayIconView, public QVNotificationDelegate
{
public:
    enum class Icon { LoggedIn, LoggedOut, Frame1, Frame2, Frame3, Frame4, Frame5 };
    enum class Badge { None, Warning, Error };

    QVTrayView(platform::ui::Rect frame, QVSyncTimerController& controller, TrayViewServices services);
    ~QVTrayView() override;

    /** The process's view, made by the program at launch; null before. */
    static QVTrayView* sharedInstance();

    /** Binds the view to the status item: its picture and its exported menu. */
    void attach(std::shared_ptr<platform::ui::StatusItem> item);
    /** Draws the icon into the status item and exports the current menu. */
    void refreshStatusItem();

    // ---- drawing ----

    void DrawRect(const platform::ui::Rect& dirty) override;
    /** Picks icon and badge from the log-on state and the status (drawing's first step). */
    void chooseIconAndBadge();
    Icon currentIcon() const { return m_icon; }
    Badge currentBadge() const { return m_badge; }
    bool isAnimating() const { return m_animTimer != 0; }

    // ---- QVTrayIconView ----

    void startTrayAnimation() override;
    void stopTrayAnimation() override;
    void showGrowlNotification(int kind, const CStringW* text) override;
    void showGrowlProgress(double percent) override;
    void updateSyncStatus(uint32_t status) override;
    void scheduleSyncWithParameters(const SyncParameters& params, double delay) override;
    void notificationClicked() override;

    // ---- clicks and menus ----

    /** The click: acts while the status asks for action, else opens the menu. */
    void mouseUp();
    /** The commands below the login menu. */
    std::shared_ptr<platform::ui::Menu> commandMenu();
    /** The menu the status item exports: the action entry when the status
     *  asks for one, then the login menu with the commands. */
    std::shared_ptr<platform::ui::Menu> statusMenu();
    bool isMenuActive() const { return m_menuActive; }

    // ---- synchronisation on request ----

    void onSyncNow();
    bool syncNowInSeparateThread(bool byUser, std::optional<int> autoResolveConflicts, const CStringW& otp);
    void startSync(bool ask);
    void SettingsChanged(const std::string& reason) override;
    void StartSync(bool byUser) override { startSync(byUser); }
    void setOverrideLocks(bool v) { m_overrideLocks = v; }
    const platform::UserInfo& lastNotification() const { return m_lastNotification; }

private:
    void setStatusAndRedraw(uint32_t status);
    void redraw();
    void runMenuCommand(const std::string& command);
    void addCommands(platform::ui::Menu& menu);

    QVSyncTimerController& m_controller;
    TrayViewServices m_services;
    std::weak_ptr<platform::ui::StatusItem> m_item;
    Icon m_icon = Icon::LoggedOut;
    Badge m_badge = Badge::None;
    platform::TimerId m_animTimer = 0;
    int m_animFrame = 0;
    bool m_overrideLocks = false;
    bool m_loggedIn = false;
    bool m_menuActive = false;
    platform::UserInfo m_lastNotification;
    platform::ui::Responder m_commands;
    QVTrayNotification m_notify;
};
