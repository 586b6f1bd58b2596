#pragma once
// The main window of the editor, as far as its panes reach it: the window
// part, the localised command set, the command update-state map and the
// pop-up menu map; which pane is active; the command bar a pane hands in;
// and the window's undo queue, which the document panes record their
// snapshots in.

#include <memory>

#include "CQvViewPane.h"
#include "zot-ui-command.h"
#include "zot-ui-menu.h"
#include "zot-ui-undoqueue.h"
#include "zot-ui-window.h"

class CEditor : public CZotUIWindowT<CEditor>,
                public CQvLocalizedUICommandSet,
                public CZotUpdateUI,
                public CZotUIPopupMenuMap
{
public:
    explicit CEditor(bool);
    ~CEditor() override;

    /** The pane becomes the active one (the one whose commands and selection count). */
    void OnActivatePane(CQvViewPane* pane);
    CQvViewPane* GetActivePane() const { return m_pActivePane; }

    /** Takes a pane's command-bar set and the id of its toolbar pop-up. */
    void FillUpCommandBar(CZotUICommandSet* set, int menuId);
    CZotUICommandSet* GetCommandBarSet() const { return m_pCommandBarSet; }
    int GetCommandBarMenuId() const { return m_nCommandBarMenuId; }

    /**
     * The window's undo queue: over the platform window's undo manager once
     * the window exists, so that the Edit menu and Ctrl+Z reach it.
     */
    IZotUIUndoQueue& GetUndoQueue();

private:
    CQvViewPane* m_pActivePane = nullptr;
    CZotUICommandSet* m_pCommandBarSet = nullptr;
    int m_nCommandBarMenuId = 0;
    /** Holds the steps until the platform window exists. */
    platform::ui::UndoManager m_PendingUndo;
    std::unique_ptr<CZotUIUndoQueue> m_pUndoQueue;
};
