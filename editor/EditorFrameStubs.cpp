// The main window's handlers whose behaviour belongs to the item commands,
// the menu and context-menu states, the toolbar and the run, print, mail and
// application commands. Until those land each does the least that keeps the
// window sound: commands that leave the current document settle it first
// (a document that cannot be stored keeps them from acting).

#include "EditorFrame.h"
#include "MacClipboard.h"
#include "QVSettings.h"
#include "ui/Application.h"
#include "ui/Pasteboard.h"
#include "ui/Toolbar.h"

// ---- item commands -----------------------------------------------------------------------

void CEditor::OnNewPasscard() {}

void CEditor::OnSave()
{
    if (m_pDocument && m_pDocument->IsModified())
        StoreDocument();
    UpdateEditorFrame();
}

void CEditor::OnCopyHome() {}

void CEditor::OnJumpHome()
{
    if (!StoreIfChanged())
        return;
    SetRootItem(CQvEditorItem::Home());
    ShowItem(m_RootItem);
}

void CEditor::OnClone() {}

void CEditor::OnDropChanges()
{
    if (m_pDocument && m_pDocument->IsModified()) {
        m_pDocument->SetModified(false);
        Reload();
    }
}

void CEditor::OnSaveClose()
{
    if (StoreIfChanged())
        if (platform::ui::Window* window = GetWindow())
            window->PerformClose();
}

void CEditor::OnProtectAll() {}
void CEditor::OnUnprotectAll() {}
void CEditor::OnProtect() {}
void CEditor::OnUnprotect() {}

bool CEditor::IsProtectionPossible(bool)
{
    return false;
}

bool CEditor::AreSameTypeItemsSelected(CQvItemSelection* selection)
{
    if (!selection)
        return false;
    int32_t type = -1;
    for (int i = 0; i < selection->GetSelectedItemsCount(); ++i) {
        CQvEditorItem item;
        if (!selection->GetSelectedItem(i, item, nullptr))
            return false;
        if (type != -1 && item.GetObjectType() != type)
            return false;
        type = item.GetObjectType();
    }
    return true;
}

// ---- run, print, mail and application commands ------------------------------------------

void CEditor::OnResetMasterPassword() {}
void CEditor::OnCheckUpdate() {}
void CEditor::OnFeedback() {}
void CEditor::OnWipeout() {}
void CEditor::OnReinstallPlugins() {}
void CEditor::OnPrintListPC() {}
void CEditor::OnPrintListID() {}
void CEditor::OnPrintListSN() {}

bool CEditor::AddProfilesMenuItemsCB(CZotUICommandEvent&)
{
    return false;
}

void CEditor::OnToggleToolbar()
{
    if (platform::ui::Window* window = GetWindow())
        if (const std::shared_ptr<platform::ui::Toolbar> toolbar = window->GetToolbar())
            toolbar->SetVisible(!toolbar->IsVisible());
}

void CEditor::OnEmail() {}

bool CEditor::AddHelpMenuItemsCB(CZotUICommandEvent&)
{
    return false;
}

void CEditor::OnLogoff()
{
    if (!StoreIfChanged())
        return;
    g_Settings.Logoff(1, 1);
    Reload();
}

void CEditor::OnToggleViewFlag(int id)
{
    SetFlag(id, !GetFlag(id));
}

void CEditor::OnOpenNewWindow() {}

// ---- menu state and item display ----------------------------------------------------------

bool CEditor::AddDocViewSpecificItemsCB(CZotUICommandEvent&)
{
    return false;
}

bool CEditor::UpdateClipboardCommandsCB(CZotUICommandEvent&)
{
    return false;
}

void CEditor::UpdateEditorFrame()
{
    if (m_nUpdateLock > 0)
        return;
    UpdateSelectionCommands();
    if (m_pDocumentPane)
        m_pDocumentPane->OnUpdateUI(true);
}

void CEditor::AddCurrentToMRUList()
{
    CQvEditorItem item;
    if (GetCurrentDocumentItem(item))
        SetEditorMRUFile(item);
}

bool CEditor::IsCutItem(const CQvEditorItem& item) const
{
    for (const CQvEditorItem& cut : m_CutItems)
        if (cut == item)
            return true;
    return false;
}

bool CEditor::IsPasteableDataInClipboard()
{
    return !platform::ui::Pasteboard::General().Types().empty();
}

bool CEditor::CanPasteHere(const CQvEditorItem&)
{
    return false;
}

// ---- toolbar ----------------------------------------------------------------------------------

void CEditor::AddCommonCommands(CZotUICommandSet& set)
{
    CZotUICommandSet::CUICommand& splitter = set.UIAddCommand(61001);
    splitter.m_nTextID = -1;
    splitter.m_nTipTextID = -1;
    splitter.m_nActivation = set.m_nDefaultActivation;
    splitter.m_nDeactivation = set.m_nDefaultDeactivation;
    splitter.m_nParent = set.m_nCurrentPopup;
}
