#pragma once
// The modal dialog in which the user chooses how unresolved
// synchronisation conflicts are settled: the data folder's version wins,
// the account's version wins, or the newer version wins (in that order in
// its pop-up). Built from the interface file "ConflictSolver". Main thread
// only.

#include <memory>
#include <string>

#include "ui/Button.h"
#include "ui/Interface.h"
#include "zot-error.h"
#include "zot-string.h"

/** The pop-up's choices, by index. */
enum EnQvConflictChoice : int
{
    QV_CONFLICT_LOCAL_WINS = 0,
    QV_CONFLICT_REMOTE_WINS = 1,
    QV_CONFLICT_NEWER_WINS = 2,
};

class QVConflictSolver : public platform::ui::InterfaceOwner
{
public:
    QVConflictSolver();
    ~QVConflictSolver() override;
    QVConflictSolver(const QVConflictSolver&) = delete;
    QVConflictSolver& operator=(const QVConflictSolver&) = delete;

    /**
     * Shows the dialog modally and waits for the user. choice (may be null)
     * receives the pop-up's selected index however the dialog ended.
     * @return true when the user confirmed with OK; false on Cancel, on
     *         closing the window, when another conflict dialog is already
     *         showing, or when the interface cannot be loaded
     */
    static bool doModal(int* choice);

    /** Loads the dialog from folder (localised); false with the load's error. */
    bool load(const CStringW& folder, ZotTermErr& err, CStringW& errText);
    /** The index of the pop-up's selected item. */
    int result() const;
    /** Both buttons' action: ends the modal run with 1 for OK, else 0. */
    void closeWindow(platform::ui::Responder* sender);
    /** The window is closing: ends its modal run with 0. */
    void windowWillClose();

    platform::ui::Window* window() const { return m_objects.window.get(); }

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

    std::shared_ptr<platform::ui::PopUpButton> actionPopup;
    std::shared_ptr<platform::ui::Button> okButton;
    std::shared_ptr<platform::ui::Button> cancelButton;

private:
    class CloseWatcher;
    platform::ui::InterfaceObjects m_objects;
    std::unique_ptr<CloseWatcher> m_closeWatcher;
};
