#pragma once
// The toolbar that the browser connectors attach to a browser window: the
// product icon with its menu, the match button (the best-matching login),
// the logins, identities, save, generate, editor, bookmarks, synchronise
// and start-page buttons, and a search box. Its view comes from the
// interface file "QVBrowserToolbar" (or "QVBrowserToolbar-vertical"); a
// layout string picks and orders the buttons, which are placed in up to
// three groups, collapsing to icon width from the right when room is short.
//
// A toolbar is in the process's registry exactly while its view sits in a
// live window; closing that window removes the entry.
//
// Main thread only; every delay runs on the current run loop's clock.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QVBrowserConnection.h"
#include "QVMenu.h"
#include "QVNotification.h"
#include "QvObjectName.h"
#include "QvPasscardMatch.h"
#include "notify/LocalNotifications.h"
#include "runloop/RunLoop.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/Interface.h"

class QVBrowserToolbar;
class QVPasscardsMenu;

/** The toolbar's view; its class name is how a toolbar is found inside a window. */
class QVBrowserToolbarView : public platform::ui::View
{
public:
    static constexpr long kTag = 43947;
    static constexpr const char* kClassName = "QVBrowserToolbarView";

    QVBrowserToolbarView();
    ~QVBrowserToolbarView() override;

    QVBrowserToolbar* ownerToolbar() const { return m_owner; }
    void setOwnerToolbar(QVBrowserToolbar* owner) { m_owner = owner; }
    /** Stores the flag and passes it to every control of the view. */
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    void ResizeWithOldSuperviewSize(platform::ui::Size oldSize) override;
    void ViewDidMoveToWindow() override;

private:
    QVBrowserToolbar* m_owner = nullptr;
    bool m_enabled = true;
};

/** A button of the toolbar; it draws as a plain button. */
class QVToolbarButton : public platform::ui::Button
{
};

/** A toolbar button that tells its target when the mouse enters and leaves it. */
class NSTrackButton : public QVToolbarButton
{
public:
    /** 0: the logins pop-up, 1: the identities pop-up. */
    int32_t trackButtonType() const { return m_buttonType; }
    void setTrackButtonType(int32_t type) { m_buttonType = type; }

    void UpdateTrackingAreas() override;
    void MouseEntered(const platform::ui::Event& e) override;
    void MouseExited(const platform::ui::Event& e) override;

private:
    int32_t m_buttonType = 0;
    std::shared_ptr<platform::ui::TrackingArea> m_areaWholeView;
};

/** The flexible-space marker of a button list. */
inline constexpr const char* kQVToolbarFlexibleSpace = "NSToolbarFlexibleSpaceItem";
/** The standard layout string. */
inline constexpr const char* kQVToolbarStandardLayout =
    "kelvanor,match,logins,identities,save,generate,edit,bookmarks,sync,home,,search";
/** Local notifications around a navigation: the toolbar is disabled in between. */
inline constexpr const char* kQVBeforeNavigateUpdate = "BeforeNavigateUpdate";
inline constexpr const char* kQVAfterNavigateUpdate = "AfterNavigateUpdate";

class QVBrowserToolbar : public platform::ui::InterfaceOwner,
                         public QVMenuTrackingDelegate,
                         public QVNotificationDelegate,
                         public QVBrowserToolbarRef,
                         public std::enable_shared_from_this<QVBrowserToolbar>
{
public:
    /** A view of a button list, or the flexible-space marker (null view). */
    struct Entry
    {
        platform::ui::View* view = nullptr;
        bool isFlexibleSpace() const { return view == nullptr; }
    };
    using EntryList = std::vector<Entry>;

    /**
     * Creates the toolbar in the window's content view; null when the
     * interface file cannot be read (then the window is left as it was).
     */
    static std::shared_ptr<QVBrowserToolbar> create(platform::ui::Window* parent, bool needsLayout = false,
                                                    bool popup = false, bool vertical = false);
    QVBrowserToolbar(bool needsLayout, bool popup, bool vertical);
    ~QVBrowserToolbar() override;

    // ---- finding toolbars ----

    /** The registry: the toolbar of each window, by the window's number. */
    static const std::map<int, std::shared_ptr<QVBrowserToolbar>>& sharedToolbarsForWindows();
    /** The toolbar whose view lies in the window (a live window of the layer), or null. */
    static QVBrowserToolbar* toolbarWithWindow(platform::ui::Window* window);
    /** How the Firefox connector maps a browser window to the child window that carries its toolbar. */
    using ChildWindowFinder = std::function<platform::ui::Window*(platform::ui::Window*)>;
    static void setChildWindowFinder(ChildWindowFinder finder);

    // ---- layout ----

    /** The views a layout string names; an unknown token is reported and skipped. */
    EntryList buttonsForString(const std::string& layout) const;
    void showButtons(const EntryList& list);
    void showButtonsHorizontal(const EntryList& list);
    void showButtonsVertical(const EntryList& list);
    /** The visible set from the standard layout and the current state, placed. */
    void fixLayout();
    void scheduleRepaint();

    // ---- the window ----

    void setSafariParentWindow(platform::ui::Window* window);
    platform::ui::Window* safariParentWindow() const { return m_parentWindow; }
    void onWindowWillClose();
    void unsubscribeNotifications();
    void detachViews();
    /** The browser window the page model knows this toolbar's window by (set by the connector). */
    void setBrowserWindow(QvBrowserWindow* window) { m_browserWindow = window; }
    QvBrowserWindow* browserWindow() const { return m_browserWindow; }

    QVBrowserToolbarView* toolbarView() const { return m_toolbarView.get(); }
    bool isVertical() const override { return m_isVertical; }
    bool isPopup() const { return m_isPopup; }

    // ---- commands (each takes the sender) ----

    void searchButton();
    void loginButton();
    void bookmarksButton();
    void passcard();
    void save();
    void generate();
    void editor();
    void identities();
    void sync();
    void logoffKelvanor();
    void gotoStartPage();
    void showPreferences();
    void toggleTrayIcon();
    void feedback();
    void about();
    /** Rebuilds the product icon's menu; runs each time it is about to open. */
    void kelvanorMenu();
    void exitToolbar() override {}

    // ---- search box ----

    void searchNow();
    void controlTextDidChange(platform::ui::Responder* control);
    bool doCommandBySelector(platform::ui::Responder* control, const platform::ui::Selector& command);
    void trackShouldBeFinished(QVMenu& menu) override;
    /** Ends the search: empties the search box, closes the search menu and forgets it. */
    void trackShouldBeFinished();
    void focusSearchField();
    const std::shared_ptr<QVPasscardsMenu>& searchMenu() const { return m_searchMenu; }

    // ---- hover pop-ups ----

    void startMiniDialogTimer(int32_t kind);
    void stopMiniDialogTimer();
    bool hasMiniDialogTimer() const { return m_popupWindowTimer != 0; }
    void showMiniDialog(int32_t kind);
    void closeMiniDialog();
    /** The kinds of the pop-ups asked for, in order (each is shown when its interface file exists). */
    const std::vector<int32_t>& miniDialogRequests() const { return m_miniDialogRequests; }

    // ---- matching display ----

    void updateWithMatchPasscards(const CPasscardMatchList& list) override;
    void updateWithPasscardName(const CQvObjectName& name) override;
    void updateSelectedMatching(const CQvObjectName& name) override { updateWithPasscardName(name); }
    void updateSelectedIdentity(const CQvObjectName* identity) override;
    void updateMatchingIdentity() override;
    CPasscardMatchList& matchingPasscardsList() { return m_matches; }
    const CQvObjectName& blockingPasscardName() const { return m_blockingPasscardName; }
    const CQvObjectName& currentPasscardName() const { return m_currentPasscardName; }
    const CQvObjectName& currentIdentityName() const { return m_currentIdentityName; }

    // ---- state ----

    void SettingsChanged(const std::string& reason) override;
    void SyncProgress(double) override {}
    void showSyncProgress(bool running);
    void rotateProgress();
    int64_t currentIcon() const { return m_currentIcon; }
    bool isAnimating() const { return m_progressTimer != 0; }
    void checkKelvanorTuned();
    void beforeNavigateUpdate();
    void afterNavigateUpdate();

    // ---- outlets ----

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;
    void AwakeFromInterface() override;

    platform::ui::SearchField* searchField() const { return m_searchField.get(); }
    platform::ui::PopUpButton* qvIcon() const { return m_qvIcon.get(); }
    NSTrackButton* passcardsButton() const { return m_passcardsButton.get(); }
    NSTrackButton* identitiesButton() const { return m_identitiesButton.get(); }
    platform::ui::Button* button(const std::string& outlet) const;

    /** The images, from the interface folder ("tb-progress0" … "tb-progress8" are the animation). */
    std::shared_ptr<platform::ui::Image> iconLoggedIn, iconLoggedOut, iconPasscard, iconSync;
    std::array<std::shared_ptr<platform::ui::Image>, 9> iconProgress;

private:
    void loadImages();
    void observeLocal();
    void registerActions();
    platform::ui::Window* runWindow() const;
    void activateProcess();

    std::shared_ptr<QVBrowserToolbarView> m_toolbarView;
    std::shared_ptr<platform::ui::SearchField> m_searchField;
    std::shared_ptr<platform::ui::PopUpButton> m_qvIcon;
    std::shared_ptr<NSTrackButton> m_passcardsButton, m_identitiesButton;
    std::map<std::string, std::shared_ptr<platform::ui::Button>> m_buttons; // the other buttons by outlet
    platform::ui::InterfaceObjects m_objects;

    platform::ui::Window* m_parentWindow = nullptr;
    int m_parentNumber = 0;
    platform::ObserverToken m_closeToken = 0;
    QvBrowserWindow* m_browserWindow = nullptr;

    CPasscardMatchList m_matches;
    CQvObjectName m_blockingPasscardName;
    CQvObjectName m_currentPasscardName;
    CQvObjectName m_currentIdentityName;
    std::shared_ptr<QVPasscardsMenu> m_searchMenu;

    platform::TimerId m_popupWindowTimer = 0;
    platform::TimerId m_progressTimer = 0;
    platform::TimerId m_searchTimer = 0;
    platform::TimerId m_tunedTimer = 0;
    int64_t m_currentIcon = 0;
    std::vector<int32_t> m_miniDialogRequests;

    std::vector<platform::ObserverToken> m_localTokens;
    bool m_subscribed = false;
    bool m_isAwoken = false;
    bool m_isPopup = false;
    bool m_needsLayout = false;
    bool m_isVertical = false;
};

/**
 * Installs the toolbars as the connector's: the window side finds them
 * through the directory, and the page model's sink reaches them. Uninstall
 * restores what was there (tests).
 */
void QVInstallBrowserToolbars();
void QVUninstallBrowserToolbars();
