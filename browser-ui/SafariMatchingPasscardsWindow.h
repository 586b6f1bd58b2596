#pragma once
// The pop-up under the toolbar's match button: the stored logins that match
// the page, with buttons to fill the selected one, fill and submit it, or
// open it in the main application, a check box to fill empty fields only,
// and, for a blocked site, a message with a button that unblocks it. It
// runs in the floating modal loop and never takes the keyboard from the
// browser: keys reach it through the loop. The identities pop-up builds on
// it. Its controls come from the interface file "PasscardsMiniDialog".
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVFloatModalLoop.h"
#include "QvObjectName.h"
#include "QvPasscardMatch.h"
#include "notify/LocalNotifications.h"
#include "ui/Button.h"
#include "ui/Interface.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"

/** Stands where the list is when nothing matches: "No matching logins", centred and greyed. */
class SafariMatchingPasscardsPlaceholderView : public platform::ui::View
{
public:
    explicit SafariMatchingPasscardsPlaceholderView(platform::ui::Rect frame = {});
    /** The text drawn. */
    std::string text() const;
    void DrawRect(const platform::ui::Rect& dirtyRect) override;
};

class SafariMatchingPasscardsWindow : public platform::ui::InterfaceOwner,
                                      public QVFloatModalLoopDelegate,
                                      public platform::ui::TableDataSource,
                                      public platform::ui::TableDelegate,
                                      public std::enable_shared_from_this<SafariMatchingPasscardsWindow>
{
public:
    SafariMatchingPasscardsWindow();
    ~SafariMatchingPasscardsWindow() override;

    /** Loads the pop-up from its interface file (folder empty: the installed one); null with the reason. */
    static std::shared_ptr<SafariMatchingPasscardsWindow> load(const CStringW& folder, ZotTermErr& err,
                                                               CStringW& errText);

    /**
     * Shows the pop-up at the button with a copy of the list, the blocked-site
     * item (empty name: none) and the login to preselect, and returns once
     * it has closed.
     */
    static void showPasscardsMiniDialog(SafariMatchingPasscardsWindow& popup, platform::ui::View* position,
                                        const CPasscardMatchList* matchList, const CQvObjectName* blockingPasscard,
                                        const CQvObjectName* selectedMatching);
    /** Loads the pop-up and shows it as above. @return false when it cannot be loaded */
    static bool showPasscardsMiniDialog(platform::ui::View* position, const CPasscardMatchList* matchList,
                                        const CQvObjectName* blockingPasscard,
                                        const CQvObjectName* selectedMatching);
    /** Registers the interface-file classes of the pop-ups (once). */
    static void registerInterfaceClasses();
    /** Closes every pop-up of this kind (and the identities pop-up) that is open. */
    static void closeOpenPopups();

    /** Called with each pop-up once it is shown, before its loop runs (tests; null: none). */
    static void setShownHookForTest(std::function<void(SafariMatchingPasscardsWindow&)> hook);

    /** The first half of showing: fills, places and orders the pop-up in (no loop). */
    void open(platform::ui::View* position, const CPasscardMatchList* matchList,
              const CQvObjectName* blockingPasscard, const CQvObjectName* selectedMatching);
    /** Runs the floating modal loop until the pop-up closes. */
    void track();
    /** Tells the toolbar the selected login, ends the loop and closes. */
    virtual void closeNow();
    bool isOpen() const { return m_opened && !m_closed; }

    virtual void setMatchesList(const CPasscardMatchList* list);
    void setBlockingPasscard(const CQvObjectName* name, bool animate);
    virtual void selectPasscard(const CQvObjectName* name);
    /** The item at a row, or none outside the list. */
    virtual std::optional<CQvObjectName> getPasscardAtIndex(long index);
    virtual void fillForms(const CQvObjectName* name, bool submit, bool fillNonEmptyFields);

    // ---- actions ----
    void onFillForms();
    void onFillSubmit();
    void onEdit();
    void toggleFillEmpty();
    void onUnblock();
    void onNewIdentity();
    void onDoubleClick();

    /** The keys of the pop-up (Return, Escape, the arrows, Command-Q; Tab and Space for its controls). */
    bool onKeyDown(const platform::ui::Event& e) override;

    // ---- the list ----
    long NumberOfRows(platform::ui::TableView&) override;
    std::any ObjectValue(platform::ui::TableView&, platform::ui::TableColumn*, long row) override;
    void SelectionDidChange(platform::ui::TableView&) override;

    // ---- outlets ----
    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

    platform::ui::Window* window() const { return m_objects.window.get(); }
    platform::ui::View* positionView() const { return m_positionView.get(); }
    const CQvObjectName& blockingPasscard() const { return m_blockingPasscard; }

    std::shared_ptr<platform::ui::Button> btnFill, btnFillSubmit, btnEdit, btnFillEmptyOnly;
    std::shared_ptr<platform::ui::TableView> tableMatching;
    std::shared_ptr<platform::ui::View> placeholder;
    std::shared_ptr<platform::ui::View> blockedMessageView;
    CPasscardMatchList matchesList;
    bool keepOn = false;

protected:
    /** Hands a pop-up just shown to the hook of the tests. */
    static void runShownHook(SafariMatchingPasscardsWindow& popup);
    /** Loads the pop-up's interface file into it and wakes it; false with the reason. */
    static bool loadInterface(SafariMatchingPasscardsWindow& popup, const CStringW& folder, ZotTermErr& err,
                              CStringW& errText);
    /** The interface file of the pop-up. */
    virtual const char16_t* interfaceName() const { return u"PasscardsMiniDialog"; }
    /** What runs once the file is loaded and localised. */
    virtual void awakeFromNib();
    /** Enables the fill and edit controls exactly when there is something to fill. */
    void enableControls(bool on);
    /** Detaches and closes the window, ends the loop. */
    void closeWindow();

    platform::ui::InterfaceObjects m_objects;
    std::shared_ptr<platform::ui::View> m_positionView;
    CQvObjectName m_blockingPasscard;
    bool m_opened = false;
    bool m_closed = false;

private:
    void stepSelection(int by);
    std::vector<platform::ObserverToken> m_tokens;
};
