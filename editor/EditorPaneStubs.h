#pragma once
// The panes of the main window whose own behaviour comes later: the three
// item editors, each an empty view pane that keeps what the window tells
// it; and the toolbar delegate, which makes the toolbar's items from the
// identifiers the window hands it. They let the window show, switch, store
// and close while those panes are built. The info page is its own pane.

#include <memory>
#include <string>
#include <vector>

#include "CQvViewPane.h"
#include "MacEditorInfoPane.h"
#include "ui/Toolbar.h"

/** An item editor that loads an item and shows nothing of it. */
class CQvEmptyDocumentPane : public CQvDocumentViewPane
{
public:
    using CQvDocumentViewPane::CQvDocumentViewPane;

    bool Apply() override { return true; }
    bool Store(CStringW&) override { return true; }
    bool IsLoaded() override { return !m_DocumentItem.IsEmpty(); }
    void Unload() override
    {
        CQvDocumentViewPane::Unload();
        m_DocumentItem = CQvEditorItem();
    }
    bool SetData(CQvDocumentData*) override { return true; }
    bool GetData(CQvDocumentData** data) override
    {
        if (*data)
            (*data)->Destroy();
        *data = new CQvDocumentData();
        return true;
    }
    bool IsUptodate() override { return true; }
    void SetProtection(bool) override {}
    bool GetProtection() override { return false; }
    void SetDualPasswordMode(bool) override {}
    bool GetDualPasswordMode() override { return false; }
    bool CanCopyHome() override { return false; }
    bool CopyHome(const CQvEditorItem&, CStringW&) override { return false; }
    void OnBeforeFillForms() override {}
    void OnDeleteSubItem(const CQvEditorItem&) override {}
    bool OnLoad(const CQvEditorItem&, CStringW&, bool&, bool&) override { return true; }
    /** The groups of an identity, the instances of a group: none yet. */
    bool OnGetChildren(const CQvEditorItem&, std::vector<CQvEditorItemData>&) { return true; }
};
