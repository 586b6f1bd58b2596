#pragma once
// The navigator: the main window's left pane, a tree of the data folder in
// which the user picks what the document pane shows. It keeps expansion and
// selection across rebuilds and runs, renames in place, copies item files
// to the pasteboard, imports item files by paste and by drag and drop,
// creates folders, identities, contacts and safenotes, deletes, and narrows
// the tree to the names that hold a search text.
//
// Main thread only.

#include <memory>
#include <vector>

#include "CQvViewPane.h"
#include "QVDataProvider.h"
#include "zot-ui-button.h"
#include "zot-ui-tablepane.h"
#include "zot-ui-text.h"
#include "zot-ui-tree.h"

namespace platform::ui {
class Pasteboard;
}
class QvEditorMenuDelegate;

class CQvNavigatorPane : public CQvViewBase, public CQvItemSelection, public IQvDataProviderDelegate
{
public:
    /** The bar's controls. */
    enum : int
    {
        kTreeBottomSpace = 61002,
        kTreeBottomThumb = 61003,
        kTreeButtonRemove = 61004,
        kTreeButtonAction = 61005,
        kTreeButtonAdd = 61006,
    };

    explicit CQvNavigatorPane(CEditor* editor);
    ~CQvNavigatorPane() override;

    // ---- view pane
    void Update(CQvView* sender, int hint, void* data) override;
    bool Apply() override { return true; }
    IZotUIElement* CreateLayout() override;
    bool OnCommand(int id) override;
    CQvItemSelection* GetSelection() override { return this; }
    /** The tree takes the keyboard focus. */
    void SetFocus() override;

    // ---- selection
    /** The selected row's item, else the root item; always true. */
    bool GetCurrentItem(CQvEditorItem& item, CQvItemDisplayInfo* info) override;
    int GetSelectedItemsCount() override;
    bool GetSelectedItem(int index, CQvEditorItem& item, CQvItemDisplayInfo* info) override;

    // ---- provider delegate
    bool OnLoadChildren(CQvDataProviderItem* node) override;
    bool OnGetChildren(CQvDataProviderItem* node, std::vector<CQvEditorItemData>& entries) override;
    void OnAddChild(CQvDataProviderItem* node) override;
    bool IsCutNode(const CQvDataProviderItem* node) override;
    /** Draws the rows shown again, as the window's marks of cut items now say. */
    void RedrawRows();

    // ---- the tree
    void SetRootItem(const CQvEditorItem& root, bool force);
    const CQvEditorItem& GetRootItem() const { return m_RootItem; }
    void RestoreTreeStateFromDataProvider(CQvDataProvider* old, CQvDataProviderItem* oldNode);
    bool FocusItem(CQvDataProviderItem* node, bool extend);
    /** -1: any content type or mode. */
    bool FocusItem(const CQvEditorItem& item, bool extend, int contentType, int contentMode);
    /** As FocusItem, without telling the main window (it is the caller). */
    bool FocusItemQuietly(const CQvEditorItem& item, int contentType, int contentMode);
    bool FocusItemWithAttributes(const CQvDataProviderItem& node);
    void UpdateItem(const CQvEditorItem& item, int refreshChildren);
    /** Appends the state lines of the node's subtree (null: the whole tree). */
    void SaveTreeState(CStringW& text, CQvDataProviderItem* node);
    void RestoreTreeState(const CStringW& text);
    bool RenameItem(const CQvEditorItem& item);
    bool RenameSelectedItem();
    bool GetCanLooseFocus() const { return true; }
    bool GetCurrentItemContentType(int& contentType, int& contentMode);
    void CollapseAll();
    CQvDataProviderItem* ExpandRootChild(int32_t type, int32_t mode);
    void ExpandCurrentItem();
    void EnsureCurrentItemVisible();
    void SetFilter(const CStringW& text);
    const CStringW& GetFilter() const { return m_sFilter; }

    // ---- item commands
    bool CopySelectionToPasteboard(platform::ui::Pasteboard& pasteboard);
    /** Imports the item files named on the pasteboard into the selection's folder: copied, or moved when move. */
    bool PasteFromPasteboard(platform::ui::Pasteboard& pasteboard, bool move = false);
    bool ImportFilesFromPasteboard(CQvDataProviderItem* target, platform::ui::Pasteboard& pasteboard, bool move);
    /**
     * Copies or moves item files into the target's folder (null: the root
     * item), rewriting each under the master password. A name whose own
     * part could leave the target folder is skipped.
     */
    bool ImportFiles(CQvDataProviderItem* target, const std::vector<CQvObjectName>& names, bool inside, bool move,
                     std::vector<CQvObjectName>& imported);
    void OnNewFolder();
    void OnNewItem(int32_t type, int32_t mode);
    void OnDelete();

    // ---- handlers of the tree and the bar
    bool OnSelChanged(const ZotIndexSet& previous, const ZotIndexSet& now);
    bool OnModifySelection(const ZotIndexSet& current, const ZotIndexSet& proposed);
    bool OnItemExpanding(void* item);
    bool OnItemCollapsing(void* item);
    bool OnTextShouldEndEditing(void* item, void* text);
    bool OnTextDidEndEditing(void* item, void* text);
    bool OnDeclarePasteboardTypes(void* unused, const ZotTreeItemArray& items, ZotTypeArray& types);
    bool OnWriteItemToPropList(void* item, ZotPropertyList& list, const std::string& type);
    bool OnValidateDrop(void* item, long index, const platform::ui::DraggingInfo* info, unsigned* operation);
    bool OnAcceptDrop(void* item, long index, const platform::ui::DraggingInfo* info);
    bool OnValidateMenuItem(platform::ui::MenuItem* item);
    bool OnTreeCommand(int id);
    bool OnContextMenu(CZotUIEvent* event);
    bool OnThumbMouse(CZotUIEvent* event);
    bool OnAddItem();
    bool OnRemoveItem();
    bool OnNavigatorActionMenu();
    /** The delegate of the Add button's last menu (null before it first opened). */
    QvEditorMenuDelegate* AddMenuDelegate() const { return m_pAddMenuDelegate.get(); }
    /** The tree takes the keyboard before an item menu opens over its rows. */
    void TakeKeyboardForItemMenu();

    /** The editor item a node stands for (the home item for a category row). */
    CQvEditorItem toEditorItem(const CQvDataProviderItem* node) const;
    CZotUITreeView* TreeView() const { return m_pTreeView; }
    CQvDataProvider* DataProvider() const { return m_dataProvider.get(); }
    CZotUIImageButton* AddButton() const { return m_pAddButton; }
    CZotUIImageButton* RemoveButton() const { return m_pRemoveButton; }
    CZotUIImageButton* ActionButton() const { return m_pActionButton; }
    /** The bar's thumb, which drags the window's splitter. */
    CZotUIPicture* Thumb() const { return m_pThumb; }
    /** The nodes of the selected rows, in ascending row order. */
    std::vector<CQvDataProviderItem*> SelectedNodes() const;
    /** Ends on the next turn of the run loop after an import: the refresh queued by paste and drop. */
    int PendingRefreshes() const { return m_nPendingRefreshes; }

private:
    bool IsHomeTree() const { return m_bHomeTree; }
    /** Gives the tree and the bar's buttons the names screen readers say. */
    void NameControls();
    void LoadTwoLevels(CQvDataProviderItem* node);
    CQvDataProviderItem* TargetForDrop(void* item, long index);
    void RefreshAfterImport(const std::vector<CQvObjectName>& imported);

    CQvEditorItem m_RootItem;
    CRefCountingPtr<CZotUITreeView> m_pTreeView;
    std::unique_ptr<CQvDataProvider> m_dataProvider;
    CStringW m_sFilter;
    CZotUITablePane* m_pBar = nullptr;
    CZotUIImageButton* m_pAddButton = nullptr;
    CZotUIImageButton* m_pRemoveButton = nullptr;
    CZotUIImageButton* m_pActionButton = nullptr;
    CZotUIPicture* m_pBarSpace = nullptr;
    CZotUIPicture* m_pThumb = nullptr;
    /** The Add button's menu's delegate, kept from one opening to the next. */
    std::unique_ptr<QvEditorMenuDelegate> m_pAddMenuDelegate;
    bool m_bHomeTree = true;
    int m_nQuiet = 0;
    int m_nPendingRefreshes = 0;
    std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};
