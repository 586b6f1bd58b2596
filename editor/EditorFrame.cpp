#include "EditorFrame.h"

CEditor::CEditor(bool) {}

CEditor::~CEditor()
{
    // The snapshots belong to the panes' documents: let them go while the panes exist.
    m_pUndoQueue.reset();
}

void CEditor::OnActivatePane(CQvViewPane* pane)
{
    m_pActivePane = pane;
}

void CEditor::FillUpCommandBar(CZotUICommandSet* set, int menuId)
{
    m_pCommandBarSet = set;
    m_nCommandBarMenuId = menuId;
}

IZotUIUndoQueue& CEditor::GetUndoQueue()
{
    platform::ui::UndoManager& manager = GetWindow() ? GetWindow()->GetUndoManager() : m_PendingUndo;
    if (!m_pUndoQueue || &m_pUndoQueue->Manager() != &manager)
        m_pUndoQueue = std::make_unique<CZotUIUndoQueue>(manager);
    return *m_pUndoQueue;
}
