#pragma once
// The login menu: the folder tree of logins (or bookmarks) in the main
// panel and the "(Recently Used)" and "(Most Popular)" sections, followed by
// a program's own commands, in the left panel, shown and tracked by the
// hand-drawn menu; also the toolbar's search menu. The entries are platform
// menu items whose represented object is an item node (MQVObject) or a
// search entry (QVSearchItem); choosing one calls its target's
// "runPasscard:" 0.25 s after the menu closed, and an instance of this class
// as target runs the entry in its window.
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "MQVObject.h"
#include "QVMenu.h"
#include "QvRecentItems.h"

class QVSearchItem;

/** The selector the entries call on their target. */
inline constexpr const char* kQVRunPasscardAction = "runPasscard:";
inline constexpr const char* kQVClearRecentPasscardsAction = "clearRecentPasscards:";
inline constexpr const char* kQVClearPopularAction = "ClearPopular:";
/** The main menu's one entry when there is nothing to list. */
inline constexpr const char* kQVNoSavedLoginsFound = "No saved logins found";
/** The mode bit of logins and bookmarks shown together. */
inline constexpr int32_t kQVModeTogetherBit = 0x1000;

class QVPasscardsMenu : public platform::ui::Responder,
                        public QVMenuDelegate,
                        public std::enable_shared_from_this<QVPasscardsMenu>
{
public:
    using SearchResults = std::vector<std::shared_ptr<QVSearchItem>>;

    /** An instance running entries in window (null: none) through executeDelegate (null: itself). */
    static std::shared_ptr<QVPasscardsMenu> createInstance(platform::ui::Window* window,
                                                           platform::ui::Responder* executeDelegate,
                                                           std::shared_ptr<QVMenu> runInMenu);
    QVPasscardsMenu(platform::ui::Window* window, platform::ui::Responder* executeDelegate,
                    std::shared_ptr<QVMenu> runInMenu);
    ~QVPasscardsMenu() override;

    // ---- building menus ----

    /** The mode of callers that give none: logins and bookmarks together when the option says so, else logins. */
    static int32_t defaultMode();
    /** One entry per node, in order; a node with children gets a submenu of them. */
    static std::shared_ptr<platform::ui::Menu> menuWithArray(const MQVObject::List& nodes,
                                                             platform::ui::Responder* target);
    static std::shared_ptr<platform::ui::Menu> menuWithArray(const SearchResults& results,
                                                             platform::ui::Responder* target);
    /** The folder tree of the mode's items; "No saved logins found" (disabled) when empty. */
    static std::shared_ptr<platform::ui::Menu> menuWithPasscards(platform::ui::Responder* target,
                                                                 int32_t mode = QV_OBJ_MODE_FILTER_ALL);
    /**
     * Puts a section at the top of menu: its disabled title, the names from
     * last to first, "(Clear List)" with clearAction (on the class target),
     * and a separator when the menu had entries. Nothing for an empty list.
     * The index is not used.
     */
    static void addList(const CQvObjectNameList& names, platform::ui::Menu& menu, std::size_t index,
                        platform::ui::Responder* target, const std::string& title,
                        const platform::ui::Selector& clearAction);
    /** The left menu: the recent and popular sections above the commands (null: none). */
    static std::shared_ptr<platform::ui::Menu> menuWithCommands(std::shared_ptr<platform::ui::Menu> commands,
                                                                platform::ui::Responder* target);
    static std::shared_ptr<platform::ui::Menu> menuWithCommands(std::shared_ptr<platform::ui::Menu> commands,
                                                                platform::ui::Responder* target, int32_t mode);

    // ---- showing (each returns once the menu closed) ----

    static void showPasscardsMenu(platform::ui::Point point, platform::ui::Window* window,
                                  std::shared_ptr<QVPasscardsMenu> delegate);
    static void showPasscardsMenu(platform::ui::Point point, platform::ui::Window* window,
                                  std::shared_ptr<QVPasscardsMenu> delegate, int32_t mode);
    static void showPasscardsMenuRect(const platform::ui::Rect& rect, platform::ui::Window* window,
                                      std::shared_ptr<QVPasscardsMenu> delegate, int32_t mode);
    static void showPasscardsMenuWithView(platform::ui::View* view);
    static void showPasscardsMenuWithView(platform::ui::View* view, int32_t mode);
    /** From the status item's screen rectangle, with the program's commands and the delegate that runs entries. */
    static void showPasscardsMenuInTray(const platform::ui::Rect& statusItem,
                                        std::shared_ptr<platform::ui::Menu> commands,
                                        platform::ui::Responder* delegate);

    // ---- the toolbar's search menu ----

    /** An instance holding the results menu for text, not yet shown. */
    static std::shared_ptr<QVPasscardsMenu> menuWithSearchResults(
        platform::ui::View* anchor, const CStringW& text, std::shared_ptr<QVMenuTrackingDelegate> trackingDelegate);
    void menuWithSearchTrack(platform::ui::View* anchor);
    void menuWithSearchUpdateWithText(const CStringW& text);
    void menuWithSearchClose();
    std::shared_ptr<platform::ui::Menu> getMenuForSearchString(const std::string& text) override;

    // ---- the clear entries (the class is their target) ----

    static void clearRecentPasscards();
    static void ClearPopular();
    static platform::ui::Responder& classTarget();

    /** Runs a chosen entry: the hand-drawn menu's action argument. */
    void runPasscard(const QVMenuActionInfo& info);

    platform::ui::Window* runInWindow() const { return m_runInWindow; }
    platform::ui::Responder* executeDelegate() const { return m_executeDelegate; }
    const std::shared_ptr<QVMenu>& menu() const { return m_menu; }
    void setMenu(std::shared_ptr<QVMenu> menu) { m_menu = std::move(menu); }

private:
    platform::ui::Window* m_runInWindow = nullptr;
    platform::ui::Responder* m_executeDelegate = nullptr;
    std::shared_ptr<QVMenu> m_menu;
    SearchResults m_searchResults;
};

/** Runs a web-search entry in the window through the embedding object; other entries do nothing. */
void QVSearchItemExecute(const QVSearchItem& item, platform::ui::Window* window);
