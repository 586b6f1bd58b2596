// The conflict dialog of the menu-bar program.

#include "QVConflictSolver.h"

#include <set>

#include "MacInterfaceFile.h"
#include "MacResourceManager.h"
#include "ui/Application.h"
#include "ui/Controls.h"

using namespace platform::ui;

namespace {

/** The windows of the conflict dialogs alive now. */
std::set<const Window*>& SolverWindows()
{
    static std::set<const Window*> windows;
    return windows;
}

} // namespace

class QVConflictSolver::CloseWatcher : public WindowDelegate
{
public:
    explicit CloseWatcher(QVConflictSolver& owner) : m_owner(owner) {}
    void WindowNotification(const std::string& name, Window&) override
    {
        if (name == kWindowWillCloseNotification)
            m_owner.windowWillClose();
    }

private:
    QVConflictSolver& m_owner;
};

QVConflictSolver::QVConflictSolver() : m_closeWatcher(std::make_unique<CloseWatcher>(*this))
{
    SetAction("closeWindow:", [this](Responder* sender) { closeWindow(sender); });
}

QVConflictSolver::~QVConflictSolver()
{
    if (m_objects.window) {
        SolverWindows().erase(m_objects.window.get());
        m_objects.window->SetDelegate(nullptr);
    }
}

bool QVConflictSolver::HasOutlet(const std::string& name) const
{
    return name == "actionPopup" || name == "okButton" || name == "cancelButton";
}

void QVConflictSolver::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    if (name == "actionPopup")
        actionPopup = std::dynamic_pointer_cast<PopUpButton>(object.view);
    else if (name == "okButton")
        okButton = std::dynamic_pointer_cast<Button>(object.view);
    else if (name == "cancelButton")
        cancelButton = std::dynamic_pointer_cast<Button>(object.view);
}

bool QVConflictSolver::load(const CStringW& folder, ZotTermErr& err, CStringW& errText)
{
    if (!MacLoadLocalizedInterface(folder, u"ConflictSolver", this, m_objects, err, errText))
        return false;
    if (!m_objects.window || !actionPopup || !okButton || !cancelButton) {
        err = ZotErrGeneral;
        errText = u"ConflictSolver: the interface lacks its window, pop-up or buttons";
        return false;
    }
    // A screen reader names the choice by the question it answers, not by
    // whichever answer is selected.
    if (auto it = m_objects.byId.find("question"); it != m_objects.byId.end())
        if (auto* question = dynamic_cast<TextField*>(it->second.get()))
            actionPopup->SetAccessibilityLabel(question->StringValue());
    m_objects.window->SetDelegate(m_closeWatcher.get());
    SolverWindows().insert(m_objects.window.get());
    return true;
}

int QVConflictSolver::result() const
{
    return actionPopup ? static_cast<int>(actionPopup->IndexOfSelectedItem()) : -1;
}

void QVConflictSolver::closeWindow(Responder* sender)
{
    if (window() == nullptr || App().ModalWindow() != window())
        return;
    const bool ok = sender != nullptr && sender == okButton.get();
    App().StopModalWithCode(ok ? kModalResponseOK : kModalResponseCancel);
}

void QVConflictSolver::windowWillClose()
{
    if (window() != nullptr && App().ModalWindow() == window())
        App().StopModalWithCode(kModalResponseCancel);
}

bool QVConflictSolver::doModal(int* choice)
{
    // One dialog at a time: a second request while one is up is a cancel.
    if (const Window* modal = App().ModalWindow(); modal != nullptr && SolverWindows().count(modal) != 0)
        return false;
    QVConflictSolver solver;
    ZotTermErr err;
    CStringW errText;
    if (!solver.load(MacInterfaceFolder(), err, errText))
        return false;
    App().Activate(true);
    solver.window()->Center();
    const long code = App().RunModalForWindow(*solver.window());
    if (choice)
        *choice = solver.result();
    solver.window()->OrderOut();
    return code == kModalResponseOK;
}
