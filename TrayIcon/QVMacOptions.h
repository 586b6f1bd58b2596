#pragma once
// The options window of the menu-bar program: a list of the five panes
// (General, Security, Sync, Update, Advanced) on the left, the chosen pane
// on the right, Save and Cancel below. One window per process, run
// application-modally. Without the master password in the session every
// pane request shows a sixth, unlisted pane that asks for it first.
// Built anew each time from the interface file "QVMacOptions".
//
// Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MacOptionsView.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/Interface.h"
#include "ui/TableView.h"
#include "zot-error.h"
#include "zot-string.h"

class QVMacOptionsGeneral;
class QVMacOptionsSecurity;
class QVMacOptionsSync;
class QVMacOptionsUpdate;
class QVMacOptionsAdvanced;
class QVMacOptionsPasswordPane;

/** Pane indexes. */
enum : int
{
    QVMacOptions_General = 0,
    QVMacOptions_Security = 1,
    QVMacOptions_Sync = 2,
    QVMacOptions_Update = 3,
    QVMacOptions_Advanced = 4,
    QVMacOptions_PasswordPane = 5,
};

class QVMacOptions : public platform::ui::InterfaceOwner,
                     public platform::ui::TableDataSource,
                     public platform::ui::TableDelegate
{
public:
    /** The first-run screen on its account page over parent; true when it created or joined an account. */
    using CreateAccountHook = std::function<bool(platform::ui::Window* parent)>;
    /** The program's way to the first-run screen; unset, nothing opens and the answer is failure. */
    static void setCreateAccountHook(CreateAccountHook hook);
    static bool runCreateAccount(platform::ui::Window* parent);
    /** The program re-registers its menu hot key after the shortcut changed. */
    static void setMenuHotKeyHook(std::function<void()> hook);
    static void menuHotKeyChanged();
    /**
     * How the Update pane reaches the update checker (tests replace it):
     * a check (updateNow false) or handing a found version over (true);
     * and the re-arming of its timer.
     */
    static void setUpdateHooks(std::function<bool(bool updateNow, CStringW& error)> check,
                               std::function<void()> chargeTimer);
    static bool checkForUpdate(bool updateNow, CStringW& error);
    static void chargeUpdateTimer();

    /**
     * Opens the window at a pane and waits for it to close.
     * @return 1 when closed by Save; 0 when cancelled, when the window
     *         cannot be loaded, or when an options window is already running
     */
    static long showModal(int index, bool forceSyncOnSave);
    static bool isModalRunning();
    /** The running window's controller (tests); null when none runs. */
    static QVMacOptions* running();

    QVMacOptions();
    ~QVMacOptions() override;
    QVMacOptions(const QVMacOptions&) = delete;
    QVMacOptions& operator=(const QVMacOptions&) = delete;

    /** Loads the interface file from folder (localised). */
    bool load(const CStringW& folder, ZotTermErr& err, CStringW& errText);
    /** Builds the tab items and runs the window modally at index. @return the code that ended the run */
    long doModal(int index);
    void addTabItem(const std::shared_ptr<platform::ui::View>& pane);
    void selectTabItem(int index);
    void unlockSettings();
    /** Save (the Save button) stores every pane and closes unless one refuses; anything else cancels. */
    void closeWindow(platform::ui::Responder* sender);

    platform::ui::Window* window() const { return m_objects.window.get(); }
    bool forceSyncOnSave = false;

    // InterfaceOwner
    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;
    void AwakeFromInterface() override;

    // The list of panes.
    long NumberOfRows(platform::ui::TableView&) override;
    std::any ObjectValue(platform::ui::TableView&, platform::ui::TableColumn*, long row) override;
    void WillDisplayCell(platform::ui::TableView&, platform::ui::TextFieldCell& cell, platform::ui::TableColumn*,
                         long row) override;
    void SelectionDidChange(platform::ui::TableView& table) override;

    // Outlets.
    std::shared_ptr<platform::ui::TableView> tableView;
    std::shared_ptr<platform::ui::TabView> tabView;
    std::shared_ptr<platform::ui::Button> buttonSave;
    std::shared_ptr<platform::ui::Button> buttonCancel;
    std::shared_ptr<QVMacOptionsGeneral> tabViewGeneral;
    std::shared_ptr<QVMacOptionsSecurity> tabViewSecurity;
    std::shared_ptr<QVMacOptionsSync> tabViewSync;
    std::shared_ptr<QVMacOptionsUpdate> tabViewUpdate;
    std::shared_ptr<QVMacOptionsAdvanced> tabViewAdvanced;
    std::shared_ptr<QVMacOptionsPasswordPane> tabViewPasswordPane;

    struct TabParameters
    {
        std::shared_ptr<platform::ui::Image> tabIcon;
        std::string tabLabel;
        std::string tabDescription;
    };
    std::vector<TabParameters> tabsParameters;

private:
    class CloseWatcher;
    MacOptionsView* paneAt(long index) const;
    MacOptionsView* paneNamed(const std::string& outlet) const;
    void endModal(long code);

    platform::ui::InterfaceObjects m_objects;
    std::unique_ptr<CloseWatcher> m_closeWatcher;
    bool m_selecting = false;
    /** Control outlets of the panes, handed over once the panes exist. */
    std::vector<std::pair<std::string, platform::ui::InterfaceObject>> m_paneOutlets;
};
