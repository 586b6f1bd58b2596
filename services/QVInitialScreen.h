#pragma once
// The first-run screen: a new user starts with a master password only (data
// kept on this computer), with a new online account, or with an existing
// online account whose data a first synchronisation brings down. The main
// application shows it on its first start (page 0); the options window's
// Sync pane shows it on the online-account page (page 1), where an existing
// account is only stored, never synchronised from the screen.
//
// The first synchronisation runs in the menu-bar program's batch mode: the
// login on its command line, the password and the one-time code on its
// standard input. Its outcome comes by "QVSyncComplete" or, when the
// process ends first, from its exit status (0 only after a successful run).
//
// While that run is going, the local "Contact Info" login is set aside under
// a name the synchronisation does not take, so that the account's own comes
// down; it is put back when the run fails or brought no "Contact Info", and
// removed only after a successful run that brought one.
//
// Main thread only.

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "QVInitialScreenViews.h"
#include "QVNotification.h"
#include "process/Spawn.h"
#include "runloop/RunLoop.h"
#include "ui/Alert.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/Interface.h"
#include "zot-error.h"
#include "zot-string.h"

/** Told when a screen run without a parent window ends. */
class QVInitialScreenDelegate
{
public:
    virtual ~QVInitialScreenDelegate() = default;
    virtual void windowWillClose(platform::ui::Window* window, bool result) = 0;
};

/** The pages of the screen. */
enum : unsigned
{
    kQVInitialPageChoice = 0,
    kQVInitialPageOnline = 1,
    kQVInitialPageMasterPassword = 2,
};

/** The name the local "Contact Info" login has while a first synchronisation runs. */
inline constexpr const char16_t* kQvContactInfoAsideName = u"Contact Info.first-run-aside";

class QVInitialScreen : public platform::ui::InterfaceOwner, public QVNotificationDelegate
{
public:
    /**
     * Shows the screen on page (0 choice, 1 online account, 2 master password
     * only): modally over parent when given, else in a loop of its own, after
     * which delegate (when given) is told. @return whether something was set
     * up (a master password, a new account, a connected or stored account)
     */
    static bool DoModalSelectPage(int page, platform::ui::Window* parent, QVInitialScreenDelegate* delegate);

    explicit QVInitialScreen(unsigned startPage);
    ~QVInitialScreen() override;
    QVInitialScreen(const QVInitialScreen&) = delete;
    QVInitialScreen& operator=(const QVInitialScreen&) = delete;

    /** Loads the window from folder's "QVInitialScreen" and sets it up. */
    bool load(const CStringW& folder, ZotTermErr& err, CStringW& errText);
    platform::ui::Window* window() const { return m_objects.window.get(); }

    // ---- actions ----
    void onChooseQVO();
    void onChooseMP();
    void onChooseQVOCreateNew();
    void onChooseQVOExisting();
    /** Either back button: page 0, unless a synchronisation runs. */
    void performClick();
    void onChooseQVOCreateMasterPassword();
    void onChooseQVOExistingMasterPassword();
    void onCreateMP();
    void onCreateQVO();
    /** withSender: a normal attempt; without: one that overrides other computers' locks. */
    void onSyncQVO(bool withSender);

    /** Checks and creates the master password; reports what is wrong. */
    bool createMasterPassword(const CStringW& password, const CStringW& verify);
    /** The one-second check of the batch run's end. */
    void waitForSyncComplete();
    void reportError(const CStringW& text);
    void windowWillClose();
    /** The text of the last error reported (tests read it). */
    CStringW lastError;

    // QVNotificationDelegate
    void SyncComplete(int result, const std::string& error, std::uint64_t local, std::uint64_t remote,
                      const QVUserInfo& extra) override;
    void SyncProgress(double percent) override;

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

    // ---- state ----
    unsigned startPage;
    bool isRunning = false;
    bool result = false;
    platform::ui::Window* parent = nullptr;
    bool inSync = false;
    bool mode0_createMP = false;
    bool mode0_useMP = false;
    bool mode1_askMP = false;
    bool mode1_useMP = false;
    bool mode1_noBatchSync = false;
    CStringW qvoOTP;
    std::unique_ptr<platform::ChildProcess> trayAppSync;
    platform::TimerId syncCompleteTimer = 0;
    /** The pid of the last batch run started (kept after it ended). */
    pid_t lastSyncPid = -1;
    /** The local "Contact Info" was set aside for the running batch. */
    bool contactInfoAside = false;

    // ---- outlets ----
    std::shared_ptr<platform::ui::TabView> tabContol;
    std::shared_ptr<platform::ui::TabView> tabQVOCreate;
    std::shared_ptr<QVInitialScreenContainerButton> buttonOmnia, buttonDesktop, buttonBackQVO, buttonBackMP;
    std::shared_ptr<QVInitialScreenClickableImage> imgOmnia, imgDesktop;
    std::shared_ptr<platform::ui::Button> radioQVOCreateNew, radioQVOExisting;
    std::shared_ptr<platform::ui::Button> checkQVOCreateMasterPasswordDiff, checkQVOExistingMasterPasswordDiff;
    std::shared_ptr<platform::ui::Button> buttonQVOCreate, buttonQVOSync, buttonMPCreate;
    std::shared_ptr<platform::ui::ProgressIndicator> progressQVOExistingSync;
    /** Every text field of the interface (labels and entry fields) by outlet name. */
    platform::ui::TextField* text(const std::string& name) const;

    /** The running row animation, if any (tests advance its clock). */
    platform::ui::ViewAnimation* animation() const { return m_animation.get(); }

private:
    class WindowWatcher;
    void setUp();
    /** Gives the keyboard to the shown page's first control. */
    void focusPage();
    /** The master password to store an account under when only storing; false (reported) when there is none. */
    bool checkedMasterPassword(CStringW& masterPassword);
    void setInSync(bool on);
    void showControls(bool existingTab, bool show);
    void completeSync(int status, const CStringW& error, const QVUserInfo& extra);
    void stopModal();
    /** Moves the local "Contact Info" aside; false with the error text. */
    bool setContactInfoAside(CStringW& errText);
    /** After a run: puts the copy back (failed, or none came down) or removes it. */
    void settleContactInfo(bool succeeded);

    platform::ui::InterfaceObjects m_objects;
    std::map<std::string, std::shared_ptr<platform::ui::TextField>> m_texts;
    std::unique_ptr<WindowWatcher> m_watcher;
    std::unique_ptr<platform::ui::ViewAnimation> m_animation;
    /** Each tab's rows: shown frames, collapsed frames, the button's lowered and raised places. */
    struct Rows
    {
        std::vector<std::shared_ptr<platform::ui::View>> views; // button first
        std::vector<platform::ui::Rect> shown;
        std::vector<platform::ui::Rect> collapsed;
    };
    std::array<Rows, 2> m_rows;
    std::shared_ptr<platform::ui::Alert> m_errorPanel;
    std::string m_folder;
    int m_progressToken = 0;
    int m_completeToken = 0;
    bool m_exitSeen = false;
    platform::ExitStatus m_exitStatus;
};
