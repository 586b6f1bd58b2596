/*
 * Keeps the window's outline of categories, folders and items in step with a provider whose nodes
 * the outline holds as plain pointers. SetRootItem builds a fresh provider and copies expansion
 * and selection from the old one, so a node pointer must not be kept across a reload; code that
 * needs one later copies the node and looks it up again by its attributes or name. Selection
 * changes reach the editor unless m_nQuiet is raised. Renames, drops, pastes, new items and
 * deletions first change the disk, then reload through the editor, then focus the affected row.
 */
#include "MacEditorNavigator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "EditorFrame.h"
#include "EditorStrings.h"
#include "FFIdentity.h"
#include "MacSharedMemory.h"
#include "MacUserDefaults.h"
#include "NavigatorStrings.h"
#include "PasswordRequestController.h"
#include "QVCommonCommands.h"
#include "QvEditorMenuDelegate.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QvPrompts.h"
#include "QvSharedData.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Pasteboard.h"
#include "ui/Window.h"
#include "zot-fileinfo.h"
#include "zot-fileops.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-ui-menu.h"
#include "zot-ui-splitter.h"
#include "zot-utf.h"

using platform::ui::Pasteboard;

namespace {

// Both bits live in a node's state. They, and not the outline's rows, are what SaveTreeState and
// RestoreTreeStateFromDataProvider read, so code that expands or selects a row by hand sets the
// matching bit as well.
constexpr uint32_t kSelected = CQvDataProviderItem::TreeItemState_Selected;
constexpr uint32_t kExpanded = CQvDataProviderItem::TreeItemState_Expanded;
/** The outline's row height with the fixed metrics, the lowest a row gets. */
constexpr double kMinimumRowHeight = 17;
/** What the image-and-text cell keeps above and below its text. */
constexpr double kRowTextInsets = 4;

/** The keys of the category rows' saved states. */
const char16_t* CategoryStateKey(int32_t type)
{
    // Three types have a key; any other gives null. Callers therefore restrict the type before
    // they hand the result to the user defaults, as CollapseAll does with its fixed list and
    // ExpandRootChild with its test of type and mode.
    switch (type) {
    case QVTYPE_PASSCARD:
        return u"QVEditor_TreeState_Passcards";
    case QVTYPE_IDENTITY:
        return u"QVEditor_TreeState_Identities";
    case QVTYPE_SAFENOTE:
        return u"QVEditor_TreeState_Safenotes";
    default:
        return nullptr;
    }
}

// The outline hands its items back as untyped pointers. Each is a node of the current provider, so
// the result is good until that node's parent unloads its children or the provider is replaced.
CQvDataProviderItem* NavNode(void* item)
{
    return static_cast<CQvDataProviderItem*>(item);
}

std::string Utf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

CStringW Wide(const std::string& text)
{
    return QvUtf8ToUnicode(text.c_str());
}

/** The category of a name among the five sets of used names. */
int CategoryIndex(const CQvObjectName& name)
{
    // The result indexes the two five-element arrays in ImportFiles, so it has to stay within 0 to
    // 4. A login gives 0, a bookmark 1, an identity 2, a contact 3, and whatever is neither
    // passcard nor identity, such as a safenote, 4.
    if (name.m_Type == QVTYPE_PASSCARD)
        return name.m_Mode == QV_OBJ_MODE_BOOKMARK ? 1 : 0;
    if (name.m_Type == QVTYPE_IDENTITY)
        return name.m_Mode == QV_OBJ_MODE_CONTACT ? 3 : 2;
    return 4;
}

/**
 * A name from another program must stay one plain component inside the
 * target folder: not empty, ".", "..", and without "/" or NUL.
 */
bool IsPlainName(const CStringW& name)
{
    // "Mail" and "..Mail" pass, while "a/b" and ".." do not. The dots matter only when they are
    // the whole name, which is why they are compared as a whole and not searched for.
    if (name.IsEmpty() || name == u"." || name == u"..")
        return false;
    // Runs to GetLength and not to the first NUL, since the string can carry a NUL in its middle,
    // where a C path call would cut the name short.
    for (int i = 0; i < name.GetLength(); ++i)
        if (name[i] == u'/' || name[i] == u'\0')
            return false;
    return true;
}

/** Whether path lies strictly inside folder, by its text after normalising both. */
bool StaysInside(const CStringW& folder, const CStringW& path)
{
    // Works on text alone, so it can judge a destination that does not exist yet, which RealPath
    // cannot. For the folder "/d/a", the path "/d/a/x" gives "x" and passes, while "/d/b" gives
    // "../b" and fails. The folder itself, with an empty relative path, fails too.
    CStringW relative;
    if (!ZotGetRelativePath(folder, path, relative) || relative.IsEmpty())
        return false;
    return relative != u".." && relative.Left(3) != u"../" && !XwIsAbsPath(relative);
}

/** Where a path really leads, every link followed; empty when it leads nowhere. */
CStringW RealPath(const CStringW& path)
{
    // With a null buffer realpath allocates the result, which is freed here once it has been
    // converted. It fails when a component of the path does not exist, so a path not yet created
    // gives an empty string.
    char* real = ::realpath(XwPathUnicodeToUtf8(path).GetString(), nullptr);
    if (!real)
        return CStringW();
    const CStringW result = XwPathUtf8ToUnicode(real);
    std::free(real);
    return result;
}

/** Whether path, links followed, is folder or lies inside it (folder links followed too). */
bool LeadsInto(const CStringW& folder, const CStringW& path)
{
    // Both sides are resolved, or a data folder that is itself reached through a link would never
    // match its own files. A path that cannot be resolved counts as not inside. Unlike
    // StaysInside, the folder itself is accepted, because an import may go straight into the data
    // folder.
    const CStringW realFolder = RealPath(folder), realPath = RealPath(path);
    return !realFolder.IsEmpty() && !realPath.IsEmpty() &&
           (realPath == realFolder || ZotIsSubPath(realFolder, realPath));
}

/** Names from outside arrive as paths: the tree's own check that the path names a file. */
bool IsItemFile(const std::string& path)
{
    return ZotIsFile(Wide(path));
}

} // namespace

CQvNavigatorPane::CQvNavigatorPane(CEditor* editor) : CQvViewBase(editor) {}

// Order matters: the alive flag and the null editor come first, so that a queued refresh or a
// selection event raised while the tree is taken apart finds nothing to call. The provider goes
// last, after the outline has let go of its data source and delegate, because the outline's items
// point into the provider's nodes.
CQvNavigatorPane::~CQvNavigatorPane()
{
    // The tree may outlive the pane in the window's element tree: it keeps no
    // way back to the provider or to the window that is going.
    *m_pAlive = false;
    ++m_nQuiet;
    m_pEditor = nullptr;
    if (m_pTreeView) {
        m_pTreeView->ClearCache();
        m_pTreeView->DataSource().setDelegate(nullptr);
        m_pTreeView->DataSource().setParentTree(nullptr);
        // Emptied now, while the run loop's services still exist: the window's
        // element tree may let the tree go only at the thread's end.
        if (ZotOutlineView* outline = m_pTreeView->OutlineView()) {
            // A field still being edited is dropped without a commit. Ending it the normal way
            // would run the rename handlers on a pane that is half gone.
            outline->AbortEditing();
            outline->SetOutlineDataSource(nullptr);
            outline->SetOutlineDelegate(nullptr);
        }
    }
    m_dataProvider.reset();
}

// ---- layout ---------------------------------------------------------------------------------

IZotUIElement* CQvNavigatorPane::CreateLayout()
{
    // Builds the tree above and a bar of buttons below it. The tree is still without content here;
    // SetRootItem gives it a provider. The element pointers stay in members because later methods
    // enable, name or anchor menus on them.
    auto* pane = new CZotUITablePane();
    pane->SetClass("TreeAndList");
    pane->OnFocusHandler(new CZotSimpleEventHandlerT<CQvViewBase>(this, &CQvViewBase::OnFocus));

    m_pTreeView = new CZotUITreeView();
    m_pTreeView->RegisterForDraggingTypes({platform::ui::kFilenamesPboardType});
    // The second argument tells drags within the program from drags to others. Inside, a drag
    // moves the item, in line with OnAcceptDrop, which imports with move set; to another program
    // it offers a copy, so the data folder keeps its file.
    m_pTreeView->SetDragSourceMask(platform::ui::kDragOperationMove, true)
        .SetDragSourceMask(platform::ui::kDragOperationCopy, false);
    m_pTreeView->OnSelChanged(this, &CQvNavigatorPane::OnSelChanged)
        .OnModifySelection(this, &CQvNavigatorPane::OnModifySelection)
        .OnTextShouldEndEditing(this, &CQvNavigatorPane::OnTextShouldEndEditing)
        .OnTextDidEndEditing(this, &CQvNavigatorPane::OnTextDidEndEditing)
        .OnItemCollapsing(this, &CQvNavigatorPane::OnItemCollapsing)
        .OnItemExpanding(this, &CQvNavigatorPane::OnItemExpanding)
        .OnDeclarePasteboardTypes(this, &CQvNavigatorPane::OnDeclarePasteboardTypes)
        .OnWriteItemToPropListForType(this, &CQvNavigatorPane::OnWriteItemToPropList)
        .OnValidateDrop(this, &CQvNavigatorPane::OnValidateDrop)
        .OnAcceptDrop(this, &CQvNavigatorPane::OnAcceptDrop)
        .OnValidateMenuItem(this, &CQvNavigatorPane::OnValidateMenuItem)
        .OnCommand(this, &CQvNavigatorPane::OnTreeCommand);
    m_pTreeView->OnContextMenuHandler(
        new CZot1ArgEventHandlerT<CQvNavigatorPane, CZotUIEvent*>(this, &CQvNavigatorPane::OnContextMenu));
    m_pTreeView->OnFocusHandler(new CZotSimpleEventHandlerT<CQvViewBase>(this, &CQvViewBase::OnFocus));

    const ZotSize buttonSize(24, 22);
    m_pAddButton = new CZotUIImageButton(int(kTreeButtonAdd), 0, buttonSize);
    m_pAddButton->SetID(kTreeButtonAdd);
    m_pAddButton->OnClick(this, &CQvNavigatorPane::OnAddItem);
    m_pRemoveButton = new CZotUIImageButton(int(kTreeButtonRemove), 0, buttonSize);
    m_pRemoveButton->SetID(kTreeButtonRemove);
    m_pRemoveButton->OnClick(this, &CQvNavigatorPane::OnRemoveItem);
    m_pActionButton = new CZotUIImageButton(int(kTreeButtonAction), 0, buttonSize);
    m_pActionButton->SetID(kTreeButtonAction);
    m_pActionButton->OnClick(this, &CQvNavigatorPane::OnNavigatorActionMenu);
    // The bar's buttons have no pressed image: they push in while pressed.
    for (CZotUIImageButton* button : {m_pAddButton, m_pRemoveButton, m_pActionButton})
        button->SetButtonType(7);
    m_pBarSpace = new CZotUIPicture();
    m_pBarSpace->SetID(kTreeBottomSpace);
    m_pThumb = new CZotUIPicture();
    m_pThumb->SetID(kTreeBottomThumb);
    // The element keeps a pointer only: the cursor lives as long as the program.
    static CZotUIImage s_resizeCursor{unsigned(kZotUICursorResizeLeftRight)};
    m_pThumb->SetCursor(&s_resizeCursor);
    m_pThumb->OnMouseEventHandler(
        new CZot1ArgEventHandlerT<CQvNavigatorPane, CZotUIEvent*>(this, &CQvNavigatorPane::OnThumbMouse));

    m_pBar = new CZotUITablePane();
    m_pBar->SetClass("TreeBottomBar");
    // The space between the action button and the thumb takes up all the spare width, which holds
    // the three buttons at one end and the 16 wide thumb at the other, however wide the pane is.
    m_pBar->Builder()
        .Add(m_pAddButton).Size(buttonSize.Width(), buttonSize.Height())
        .Add(m_pRemoveButton).Size(buttonSize.Width(), buttonSize.Height())
        .Add(m_pActionButton).Size(buttonSize.Width(), buttonSize.Height())
        .Add(m_pBarSpace).FlexyWidth()
        .Add(m_pThumb).Size(16, buttonSize.Height())
        .EndRow()
        .EndLayout();
    pane->Builder().Add(static_cast<CZotUITreeView*>(m_pTreeView)).Flexy().EndRow().Add(m_pBar).FlexyWidth().EndRow().EndLayout();
    m_pLayout = pane;
    return pane;
}

// Can be called again at any time. Update calls it with hint bit 0x02 and SetFocus when the pane
// gets the keyboard, because a button whose native view does not exist yet is skipped and has to
// be named on a later call.
void CQvNavigatorPane::NameControls()
{
    // The bar's buttons show only images: screen readers need their names, and the tree's.
    auto name = [](platform::ui::View* view, int id) {
        if (auto* control = dynamic_cast<platform::ui::Control*>(view))
            control->SetAccessibilityLabel(QvUnicodeToUtf8(CLocalizedString(id)).GetString());
    };
    if (m_pTreeView)
        name(m_pTreeView->OutlineView(), IDS_Navigator_Tree_Name);
    const std::pair<CZotUIImageButton*, int> buttons[] = {{m_pAddButton, IDS_Navigator_Add_Name},
                                                          {m_pRemoveButton, IDS_Navigator_Remove_Name},
                                                          {m_pActionButton, IDS_Navigator_Action_Name}};
    for (const auto& [button, id] : buttons)
        if (button && button->GetNativeInterface())
            name(button->GetNativeInterface()->GetView().get(), id);
}

void CQvNavigatorPane::SetFocus()
{
    // The pane's views are realised by the time it takes the focus, when the window opens.
    NameControls();
    // Without an outline or a window there is nothing to take the keyboard, and the call ends
    // quietly after the naming.
    ZotOutlineView* outline = m_pTreeView ? m_pTreeView->OutlineView() : nullptr;
    if (!outline)
        return;
    if (platform::ui::Window* window = outline->GetWindow())
        window->MakeFirstResponder(outline);
}

// The hint is a set of bits, each handled on its own: 0x40 the bar's buttons, 0x02 the spoken
// names, any of 0x02, 0x04 and 0x10 a forced rebuild of the tree, 0x100 one item's subtree.
void CQvNavigatorPane::Update(CQvView*, int hint, void* data)
{
    // 0x266 holds 0x200, 0x40, 0x20, 0x04 and 0x02. A plain update thus refreshes buttons and
    // names and rebuilds the tree, but leaves out 0x100, which needs an item in data.
    if (hint == 0)
        hint = 0x266;
    if (hint & 0x40) {
        // Sets the property only when it differs from the present value, so frequent updates of
        // the button states leave unchanged buttons alone.
        auto enable = [](CZotUIImageButton* button, bool on) {
            if (button && button->GetStyleProp(ZotUIStyle_Enabled).GetBool() != on)
                button->SetProperty(ZotUIStyle_Enabled, on);
        };
        enable(m_pAddButton, true);
        // The remove button follows the window's own state for the command: it must be both shown
        // and not disabled. Without an editor the state is 0, which lacks the shown bit, so the
        // button is off.
        const unsigned del = m_pEditor ? m_pEditor->UIGetState(33027) : 0;
        enable(m_pRemoveButton, (del & kZotUIStateShown) != 0 && (del & kZotUIStateDisabled) == 0);
        enable(m_pActionButton, m_pTreeView && m_pTreeView->GetSelection() != nullptr);
    }
    if (hint & 0x02)
        NameControls();
    // Forced, because the root is usually the same as before and SetRootItem would otherwise
    // return early without reading the folder again.
    if (hint & (0x02 | 0x04 | 0x10))
        SetRootItem(m_RootItem, true);
    // With this bit data must point to a CQvEditorItem; the cast has no way to check it.
    if ((hint & 0x100) && data)
        UpdateItem(*static_cast<const CQvEditorItem*>(data), 2);
}

// Copy and Paste are passed to the editor, which decides where they apply. A false return says the
// id was not handled here, as it is for Cut (35350), which OnValidateMenuItem knows but this
// method does not.
bool CQvNavigatorPane::OnCommand(int id)
{
    if (!m_pEditor)
        return false;
    if (id == 35352) {
        m_pEditor->OnPaste();
        return true;
    }
    if (id == 35351) {
        m_pEditor->OnCopy();
        return true;
    }
    return false;
}

// ---- selection ------------------------------------------------------------------------------

CQvEditorItem CQvNavigatorPane::toEditorItem(const CQvDataProviderItem* node) const
{
    if (!node) {
        ZOTASSERT(!"pItem != NULL");
        return CQvEditorItem();
    }
    // The tests run from special to general. A category row stands for no file and becomes the
    // home item. The two identity group kinds keep the object name and change only the item type,
    // and a node whose type is none is turned into a folder item by its name.
    if (node->IsNavigatorGroup())
        return CQvEditorItem::Home();
    CQvEditorItem item(node->m_ObjectName);
    if (node->IsIdentityGroup())
        item.m_enType = CQvEditorItem::enType_IdentityGroup;
    else if (node->IsIdentityGroupInstance())
        item.m_enType = CQvEditorItem::enType_GroupInstance;
    else if (node->m_ObjectName.m_Type == QVTYPE_NONE)
        item = CQvEditorItem::Folder(node->m_ObjectName.m_sName);
    return item;
}

// Gives the nodes in the order of the selected row indexes. The pointers are meant for immediate
// use: a reload of the tree leaves them dangling.
std::vector<CQvDataProviderItem*> CQvNavigatorPane::SelectedNodes() const
{
    std::vector<CQvDataProviderItem*> nodes;
    ZotOutlineView* outline = m_pTreeView ? m_pTreeView->OutlineView() : nullptr;
    if (!outline)
        return nodes;
    for (long row : outline->SelectedRowIndexes())
        if (void* item = m_pTreeView->GetItemAtRow(int(row)))
            nodes.push_back(NavNode(item));
    return nodes;
}

// With no selected row the answer is the root item, so the caller gets an item in either case and
// the result is true both times.
bool CQvNavigatorPane::GetCurrentItem(CQvEditorItem& item, CQvItemDisplayInfo*)
{
    void* selected = m_pTreeView ? m_pTreeView->GetSelection() : nullptr;
    item = selected ? toEditorItem(NavNode(selected)) : m_RootItem;
    return true;
}

int CQvNavigatorPane::GetSelectedItemsCount()
{
    ZotOutlineView* outline = m_pTreeView ? m_pTreeView->OutlineView() : nullptr;
    return outline ? int(outline->NumberOfSelectedRows()) : 0;
}

bool CQvNavigatorPane::GetSelectedItem(int index, CQvEditorItem& item, CQvItemDisplayInfo*)
{
    ZotOutlineView* outline = m_pTreeView ? m_pTreeView->OutlineView() : nullptr;
    if (!outline || index < 0 || index >= int(outline->NumberOfSelectedRows()))
        return false;
    // The index counts selected rows, not outline rows. With rows 2, 5 and 7 selected, index 1
    // yields row 5. The range test above keeps the advance from running past the end.
    auto it = outline->SelectedRowIndexes().begin();
    std::advance(it, index);
    void* node = m_pTreeView->GetItemAtRow(int(*it));
    if (!node)
        return false;
    item = toEditorItem(NavNode(node));
    return true;
}

// Reports the category the selected row stands under, which for a folder can't be told from its
// object name. Unlike GetCurrentItem it fails when nothing is selected and leaves both outputs
// untouched.
bool CQvNavigatorPane::GetCurrentItemContentType(int& contentType, int& contentMode)
{
    void* selected = m_pTreeView ? m_pTreeView->GetSelection() : nullptr;
    if (!selected)
        return false;
    contentType = NavNode(selected)->m_nContentType;
    contentMode = NavNode(selected)->m_nContentMode;
    return true;
}

// ---- provider delegate -------------------------------------------------------------------

bool CQvNavigatorPane::OnLoadChildren(CQvDataProviderItem* node)
{
    // The provider calls this when a node's children have been loaded on behalf of the pane.
    // Opening the row here is what makes a lookup such as the one in FocusItem unfold the folders
    // on its way to the item.
    if (m_pTreeView && node) {
        m_pTreeView->ExpandItem(node);
        node->SetState(kExpanded, true);
    }
    return true;
}

// The provider asks the pane for a node's entries and the pane passes the question to the editor.
// Without an editor, as during destruction, it reports failure and not an empty folder.
bool CQvNavigatorPane::OnGetChildren(CQvDataProviderItem* node, std::vector<CQvEditorItemData>& entries)
{
    return m_pEditor && node && m_pEditor->OnGetChildren(toEditorItem(node), entries);
}

bool CQvNavigatorPane::IsCutNode(const CQvDataProviderItem* node)
{
    return m_pEditor && node && m_pEditor->IsCutItem(toEditorItem(node));
}

// Repaints the rows without touching nodes or selection, which is enough when only the look of a
// row has changed, as with the cut state that IsCutNode reports.
void CQvNavigatorPane::RedrawRows()
{
    if (ZotOutlineView* outline = m_pTreeView ? m_pTreeView->OutlineView() : nullptr)
        outline->SetNeedsDisplay(true);
}

void CQvNavigatorPane::OnAddChild(CQvDataProviderItem* node)
{
    // Enters a new node in the data source's cache as the provider creates it. ClearCache is the
    // counterpart, called before nodes are replaced so that the cache does not keep pointers to
    // deleted ones.
    if (m_pTreeView)
        m_pTreeView->DataSource().addCacheItem(node);
}

// ---- building -------------------------------------------------------------------------------

void CQvNavigatorPane::LoadTwoLevels(CQvDataProviderItem* node)
{
    if (node && !node->IsLoaded())
        node->LoadChildren(2, this);
}

// Replaces the provider and carries over what the user sees: open rows, selected rows and a name
// being typed. Without force, a call with the root already shown does nothing.
void CQvNavigatorPane::SetRootItem(const CQvEditorItem& root, bool force)
{
    if (!force && m_dataProvider && root == m_RootItem)
        return;
    // The home item, an empty item and any item within the user data folder all lead to the same
    // home tree with its category rows. For such a root m_RootItem is normalised to Home, so the
    // comparison above compares like with like next time.
    if (root.GetType() == CQvEditorItem::enType_Home || root.IsEmpty() ||
        g_Settings.IsInUserDataDir(root.GetObjectName())) {
        m_RootItem = CQvEditorItem::Home();
        m_bHomeTree = true;
    } else {
        // Outside the data folder the tree shows the root itself as its one top row.
        m_RootItem = root;
        m_bHomeTree = false;
    }
    if (!m_pTreeView)
        m_pTreeView = new CZotUITreeView();
    // A name being edited (a new item's, which the program's own change
    // notice reloads the tree for a moment later) is edited on afterwards,
    // with what was typed so far, instead of ending with the old tree.
    std::optional<CQvEditorItem> renaming;
    std::string typed;
    if (ZotOutlineView* outline = m_pTreeView->OutlineView(); outline && outline->EditedRow() >= 0) {
        if (void* item = m_pTreeView->GetItemAtRow(int(outline->EditedRow())))
            renaming = toEditorItem(NavNode(item));
        if (platform::ui::FieldEditor* editor = outline->CurrentEditor())
            typed = editor->Text();
    }
    m_pTreeView->ClearCache();
    // The old provider is kept alive after the new one takes its place, because its nodes are the
    // record of what was expanded and selected. It is released below as soon as that has been
    // copied.
    std::unique_ptr<CQvDataProvider> old = std::move(m_dataProvider);
    m_dataProvider = std::make_unique<CQvDataProvider>(m_RootItem.GetObjectName(), !m_bHomeTree, m_bHomeTree, this);
    m_dataProvider->SetFilter(m_sFilter);
    if (ZotOutlineView* outline = m_pTreeView->OutlineView()) {
        if (platform::ui::TableColumn* column = outline->ColumnAt(0)) {
            const platform::ui::Font font = platform::ui::Font::SystemFont(11);
            column->DataCell()->SetFont(font);
            column->DataCell()->SetLineBreakMode(platform::ui::LineBreakMode::TruncatingTail);
            // The rows are as tall as a line of that font needs with the cell's insets (the
            // desktop's text scale grows it), and never lower than the outline's own rows.
            const double rowHeight = std::max(kMinimumRowHeight, std::ceil(font.LineHeight()) + kRowTextInsets);
            // With a line height of 12.5 the row gets 13 + 4 = 17, the minimum; at 15.2 it gets 16
            // + 4 = 20. The comparison spares the outline a new layout when nothing changed.
            if (outline->RowHeight() != rowHeight)
                outline->SetRowHeight(rowHeight);
        }
    }
    // From here to the decrement at the end, the rebuild causes selection changes that are not the
    // user's. The counter is a number and not a flag because quiet sections nest, for instance
    // when the editor reloads from within another one.
    ++m_nQuiet;
    m_pTreeView->UpdateContent(m_dataProvider.get());
    if (m_bHomeTree) {
        m_dataProvider->GetChildOfItem(0, nullptr);
        if (CQvDataProviderItem* logins = m_dataProvider->GetRootChild(QVTYPE_PASSCARD, QV_OBJ_MODE_DEF))
            LoadTwoLevels(logins);
    }
    // The new outline's own selection is cleared first, since the restore adds each selected row
    // to what is already selected.
    if (old) {
        m_pTreeView->DeselectAll();
        RestoreTreeStateFromDataProvider(old.get(), &old->Root());
        old.reset();
    }
    // The edited item is found again by name, as its old node no longer exists. If it can be
    // focused and its editor opens, the typed text is put back, but only when it differs from the
    // name the editor starts with.
    if (renaming && FocusItem(*renaming, false, -1, -1) && RenameItem(*renaming))
        if (ZotOutlineView* outline = m_pTreeView->OutlineView())
            if (platform::ui::FieldEditor* editor = outline->CurrentEditor(); editor && editor->Text() != typed) {
                editor->SetText(typed);
                editor->SelectAll();
            }
    --m_nQuiet;
}

// Walks the old tree from the given node and repeats its state on matching nodes of the new tree.
// A node that was neither expanded nor selected is skipped along with everything below it, and so
// is one that no longer exists.
void CQvNavigatorPane::RestoreTreeStateFromDataProvider(CQvDataProvider* old, CQvDataProviderItem* oldNode)
{
    if (!old || !oldNode || !oldNode->IsLoaded())
        return;
    for (int i = 0; i < oldNode->GetChildCount(); ++i) {
        CQvDataProviderItem* child = oldNode->GetChild(i);
        if (child->State() == 0)
            continue;
        CQvDataProviderItem* found = m_dataProvider->GetItemByItemAttributes(child, nullptr);
        if (!found)
            continue;
        // Expanding comes before the descent and before selecting: a child has to have a row in
        // the outline before it can be selected or scrolled to. CanItemExpand guards the case
        // where the new tree no longer lets the node open.
        if (child->GetState(kExpanded) && m_dataProvider->CanItemExpand(found)) {
            LoadTwoLevels(found);
            m_pTreeView->ExpandItem(found);
            found->SetState(kExpanded, true);
        }
        RestoreTreeStateFromDataProvider(old, child);
        if (child->GetState(kSelected)) {
            m_pTreeView->SelectItem(found, true);
            m_pTreeView->EnsureVisibleItem(found);
            found->SetState(kSelected, true);
        }
    }
}

// ---- focus ------------------------------------------------------------------------------------

bool CQvNavigatorPane::FocusItem(CQvDataProviderItem* node, bool extend)
{
    if (!node || !m_pTreeView)
        return false;
    if (node->IsNavigatorGroup()) {
        ZotOutlineView* outline = m_pTreeView->OutlineView();
        if (!outline)
            return false;
        // The loop has no upper bound of its own. It ends at the first row without an item or with
        // level -1, which is how the end of the outline shows, and then reports that the category
        // has no row.
        for (int row = 0;; ++row) {
            void* item = m_pTreeView->GetItemAtRow(row);
            if (!item || outline->LevelForRow(row) == -1)
                return false;
            CQvDataProviderItem* at = NavNode(item);
            if (at->IsNavigatorGroup() && at->m_nContentType == node->m_nContentType &&
                at->m_nContentMode == node->m_nContentMode) {
                m_pTreeView->SelectItem(item, false);
                m_pTreeView->EnsureVisibleItem(item);
                return true;
            }
        }
    }
    if (!m_pTreeView->SelectItem(node, extend))
        return false;
    m_pTreeView->EnsureVisibleItem(node);
    return true;
}

// Finds the node for an item and selects it. A content type of -1 leaves the category open; with
// the home item it means no category at all, so that the selection is cleared instead.
bool CQvNavigatorPane::FocusItem(const CQvEditorItem& item, bool extend, int contentType, int contentMode)
{
    if (!m_dataProvider)
        return false;
    CQvDataProviderItem* node = nullptr;
    if (item.GetType() == CQvEditorItem::enType_Home && m_bHomeTree)
        node = contentType == -1 ? nullptr : m_dataProvider->GetRootChild(contentType, contentMode);
    else
        node = m_dataProvider->GetItemByObjectName(item.GetObjectName(), this, contentType, contentMode);
    if (!node && item.GetType() == CQvEditorItem::enType_Home) {
        // The home item with no category: nothing selected, the window shows the home page.
        if (m_pTreeView)
            m_pTreeView->DeselectAll();
        // False here means that no row has the focus, although the selection did change. Callers
        // that show a pane depending on the result have to expect this for the home item.
        return false;
    }
    return FocusItem(node, extend);
}

// For callers that already know what the window shows: the selection moves, the node states
// follow, but the editor is not told and so does not open the item again.
bool CQvNavigatorPane::FocusItemQuietly(const CQvEditorItem& item, int contentType, int contentMode)
{
    ++m_nQuiet;
    const bool focused = FocusItem(item, false, contentType, contentMode);
    --m_nQuiet;
    return focused;
}

// Takes a detached copy of a node and finds its counterpart in the present tree. This is the way
// back to a row after a reload, used for new folders, renamed folders and the neighbour of a
// deleted item. A copy with no counterpart leads to false.
bool CQvNavigatorPane::FocusItemWithAttributes(const CQvDataProviderItem& node)
{
    if (!m_dataProvider) {
        ZOTASSERT(!"m_dataProvider != NULL");
        return false;
    }
    return FocusItem(m_dataProvider->GetItemByItemAttributes(&node, this), false);
}

// Reads one node's children again while keeping what is expanded and selected. The state below the
// node is saved as text before its children are deleted, since the nodes that held it are gone
// afterwards.
void CQvNavigatorPane::UpdateItem(const CQvEditorItem& item, int refreshChildren)
{
    if (!m_dataProvider)
        return;
    CQvDataProviderItem* node = m_dataProvider->GetItemByObjectName(item.GetObjectName(), this, -1, -1);
    if (!node)
        return;
    CStringW state;
    SaveTreeState(state, node);
    // Restoring the subtree's state starts from an empty selection: the
    // selected rows outside the subtree (the refreshed row itself among them)
    // are selected again afterwards, or the window's current item would be
    // lost whenever an identity's instances change under it.
    std::vector<CQvDataProviderItem*> outside;
    for (CQvDataProviderItem* selected : SelectedNodes()) {
        // The walk starts at the parent, so the refreshed node itself counts as outside its
        // subtree. Pointers to outside nodes stay valid across UnloadChildren; those inside do not
        // and are left out, as the saved text covers them.
        const CQvDataProviderItem* up = selected->Parent();
        while (up && up != node)
            up = up->Parent();
        if (!up)
            outside.push_back(selected);
    }
    // The rows come back selected as they were: the window keeps what it
    // shows (an empty selection on the way would unload its document).
    ++m_nQuiet;
    // Deletes the child nodes. From this line on, pointers to anything below node must not be
    // used, and the outline has to be told before it draws again, which the two branches below do.
    node->UnloadChildren();
    if (node == &m_dataProvider->Root()) {
        // The root is no row of the outline, which would keep drawing the
        // rows of the nodes just deleted: the whole outline is read again.
        m_pTreeView->ClearCache();
        m_pTreeView->UpdateContent(m_dataProvider.get());
        m_dataProvider->Root().SetStateWithChildren(kExpanded, false);
    } else {
        m_pTreeView->RefreshItem(node, refreshChildren != 0);
    }
    RestoreTreeState(state);
    // Runs after RestoreTreeState, which may clear the selection as its first act. Each row is
    // added to the selection and not put in its place, so the rows restored inside the subtree
    // stay selected.
    for (CQvDataProviderItem* selected : outside) {
        selected->SetState(kSelected, true);
        m_pTreeView->SelectItem(selected, true);
    }
    --m_nQuiet;
}

void CQvNavigatorPane::EnsureCurrentItemVisible()
{
    if (void* selected = m_pTreeView ? m_pTreeView->GetSelection() : nullptr)
        m_pTreeView->EnsureVisibleItem(selected);
}

// Opens the selected row. It asks for two levels of children directly and leaves it to the node
// what to do when they are loaded, unlike LoadTwoLevels, which tests first.
void CQvNavigatorPane::ExpandCurrentItem()
{
    if (void* selected = m_pTreeView ? m_pTreeView->GetSelection() : nullptr) {
        NavNode(selected)->LoadChildren(2, this);
        m_pTreeView->ExpandItem(selected);
    }
}

// ---- tree state ---------------------------------------------------------------------------

void CQvNavigatorPane::SaveTreeState(CStringW& text, CQvDataProviderItem* node)
{
    if (!node) {
        if (!m_dataProvider)
            return;
        node = &m_dataProvider->Root();
    }
    if (!node->IsLoaded())
        return;
    for (int i = 0; i < node->GetChildCount(); ++i) {
        CQvDataProviderItem* child = node->GetChild(i);
        // A collapsed node ends the descent. Nothing below it can be visible, and OnItemCollapsing
        // has cleared the selected bits there.
        if (!child->GetState(kExpanded) && !child->GetState(kSelected))
            continue;
        if (!text.IsEmpty())
            text += u"\n";
        text += child->toString();
        if (child->GetState(kExpanded))
            SaveTreeState(text, child);
    }
}

// Reads the lines SaveTreeState wrote and applies them from top to bottom. It replaces the current
// selection but collapses nothing. An empty text returns before the selection is cleared, so it
// changes nothing at all.
void CQvNavigatorPane::RestoreTreeState(const CStringW& text)
{
    if (text.IsEmpty() || !m_dataProvider)
        return;
    LoadTwoLevels(&m_dataProvider->Root());
    if (m_pTreeView)
        m_pTreeView->DeselectAll();
    int start = 0;
    while (start < text.GetLength()) {
        int end = text.Find(u'\n', start);
        if (end < 0)
            end = text.GetLength();
        const CStringW line = text.Mid(start, end - start);
        start = end + 1;
        // Six fields separated by ":" from the right: a path may hold ":" itself.
        int seps[5];
        // The scan goes backwards from the end and fills seps from 4 down to 0. For
        // "a:b:1:2:3:4:5" it finds the five colons before 5, 4, 3, 2 and 1, and the rest, "a:b",
        // is the name. Fewer than five colons mark the line as damaged.
        int at = line.GetLength();
        bool damaged = false;
        for (int k = 4; k >= 0; --k) {
            do
                --at;
            while (at >= 0 && line[at] != u':');
            if (at < 0) {
                damaged = true;
                break;
            }
            seps[k] = at;
        }
        if (damaged) {
            // The text comes from a file on disk: a damaged line is reported and skipped.
            ZOTASSERT(!"nItemSepStart != -1");
            continue;
        }
        int values[5];
        bool numbers = true;
        // Each of the five fields must be a number from start to end. stol throws on an empty
        // field or a value out of range, and "12x" is caught by comparing the characters used, 2,
        // with the length, 3. One bad field rejects the whole line.
        for (int k = 0; k < 5; ++k) {
            const int from = seps[k] + 1;
            const int to = k < 4 ? seps[k + 1] : line.GetLength();
            const CStringW field = line.Mid(from, to - from);
            long value = 0;
            try {
                std::size_t used = 0;
                value = std::stol(Utf8(field), &used, 10);
                numbers = numbers && used == std::size_t(Utf8(field).size());
            } catch (...) {
                numbers = false;
            }
            values[k] = int(value);
        }
        if (!numbers) {
            ZOTASSERT(!"nItemSepEnd != -1");
            continue;
        }
        const uint32_t state = uint32_t(values[4]);
        if (state == 0)
            continue;
        // A node without parent or provider, made only to carry the attributes for the lookup: the
        // name, then type and mode, then content type and content mode. The same path can appear
        // under several categories, so the name alone would not pick the row.
        CQvDataProviderItem wanted(CQvObjectName(line.Left(seps[0]), values[0], values[1]), values[2], values[3],
                                   nullptr, nullptr, CStringW());
        CQvDataProviderItem* node = m_dataProvider->GetItemByItemAttributes(&wanted, nullptr);
        if (!node)
            continue;
        if ((state & kExpanded) && m_dataProvider->CanItemExpand(node)) {
            LoadTwoLevels(node);
            m_pTreeView->ExpandItem(node);
            node->SetState(kExpanded, true);
        }
        if (state & kSelected) {
            m_pTreeView->SelectItem(node, true);
            m_pTreeView->EnsureVisibleItem(node);
            node->SetState(kSelected, true);
        }
    }
}

// Closes every category of the home tree after storing the state of the three that have a key.
// ExpandRootChild reads these texts when a category is opened again.
void CQvNavigatorPane::CollapseAll()
{
    if (!m_dataProvider || !m_bHomeTree)
        return;
    CMacUserDefaults& defaults = QvEditorUserDefaults();
    for (int32_t type : {QVTYPE_PASSCARD, QVTYPE_IDENTITY, QVTYPE_SAFENOTE}) {
        CQvDataProviderItem* row = m_dataProvider->GetRootChild(type, QV_OBJ_MODE_DEF);
        if (!row || !row->GetState(kExpanded))
            continue;
        // Has to happen before the selection is cleared and the rows collapse, because both steps
        // reset the very bits being saved. The category row itself is not in the text;
        // ExpandRootChild opens it by its own means.
        CStringW text;
        SaveTreeState(text, row);
        if (!text.IsEmpty())
            defaults.SetString(CategoryStateKey(type), text);
    }
    m_pTreeView->DeselectAll();
    CQvDataProviderItem& root = m_dataProvider->Root();
    for (int i = 0; i < root.GetChildCount(); ++i) {
        m_pTreeView->CollapseItem(root.GetChild(i));
        // The bit is cleared by hand as well, so that the state is right even for a row the
        // outline already showed as closed and sends no event for.
        root.GetChild(i)->SetState(kExpanded, false);
    }
}

// Opens a category, brings back its stored state and makes sure something is selected. It returns
// the category's node, or null when the tree has no such row, as in a tree that is not the home
// tree.
CQvDataProviderItem* CQvNavigatorPane::ExpandRootChild(int32_t type, int32_t mode)
{
    CQvDataProviderItem* row = m_dataProvider ? m_dataProvider->GetRootChild(type, mode) : nullptr;
    if (!row)
        return nullptr;
    LoadTwoLevels(row);
    m_pTreeView->ExpandItem(row);
    row->SetState(kExpanded, true);
    // Bookmarks and contacts share their types with logins and identities and differ in mode. The
    // test on the default mode keeps them from reading a state stored for the other category.
    if (mode == QV_OBJ_MODE_DEF && (type == QVTYPE_IDENTITY || type == QVTYPE_PASSCARD || type == QVTYPE_SAFENOTE)) {
        CMacUserDefaults& defaults = QvEditorUserDefaults();
        if (defaults.HasKey(CategoryStateKey(type)))
            RestoreTreeState(defaults.GetString(CategoryStateKey(type), CStringW()));
    }
    // A restored state may have selected an item already, and that choice is kept. Otherwise the
    // category row gets the selection.
    if (!m_pTreeView->GetSelection()) {
        FocusItem(row, false);
    }
    return row;
}

// ---- the tree's events ------------------------------------------------------------------------

bool CQvNavigatorPane::OnSelChanged(const ZotIndexSet& previous, const ZotIndexSet& now)
{
    if (!previous.empty() && m_dataProvider)
        m_dataProvider->Root().SetStateWithChildren(kSelected, false);
    for (long row : now)
        if (void* item = m_pTreeView->GetItemAtRow(int(row)))
            NavNode(item)->SetState(kSelected, true);
    if (m_pEditor && m_nQuiet == 0)
        m_pEditor->OnSelectionChange(this);
    return true;
}

// A single row may always be selected. A selection of two or more is refused as soon as it
// contains an identity group or one of its instances, so these can only be selected alone.
bool CQvNavigatorPane::OnModifySelection(const ZotIndexSet&, const ZotIndexSet& proposed)
{
    if (proposed.size() < 2)
        return true;
    for (long row : proposed)
        if (void* item = m_pTreeView->GetItemAtRow(int(row)))
            if (NavNode(item)->IsIdentityGroup() || NavNode(item)->IsIdentityGroupInstance())
                return false;
    return true;
}

// Records the expansion before the outline carries it out. True lets it go ahead.
bool CQvNavigatorPane::OnItemExpanding(void* item)
{
    if (item)
        NavNode(item)->SetState(kExpanded, true);
    return true;
}

bool CQvNavigatorPane::OnItemCollapsing(void* item)
{
    if (!item)
        return true;
    // Rows inside a closing node disappear, so their selected bits are cleared first. Otherwise a
    // saved state would list a selected item in a folder shown as closed.
    NavNode(item)->ClearSelectedStateForChildren(static_cast<CZotUITreeView*>(m_pTreeView));
    NavNode(item)->SetState(kExpanded, false);
    return true;
}

// Decides whether the typed name may be accepted; false keeps the editor open. It renames nothing,
// which is left to OnTextDidEndEditing. An empty text passes because that method treats it as a
// cancelled edit.
bool CQvNavigatorPane::OnTextShouldEndEditing(void* item, void* textPtr)
{
    const CStringW& typed = *static_cast<const CStringW*>(textPtr);
    if (typed.IsEmpty())
        return true;
    if (!item) {
        ZOTASSERT(!"pItem != NULL");
        return false;
    }
    CStringW text = typed;
    // Quotation mark and backslash are refused in addition to what ZotNormalizeFileName rejects.
    // They are looked for in the text as typed, because text may have been changed by the call.
    if (!ZotNormalizeFileName(text, 255, false) || typed.Find(u'"') >= 0 || typed.Find(u'\\') >= 0)
        return false;
    CQvDataProviderItem* node = NavNode(item);
    // An identity group or instance is a name inside an identity and not a file of its own, so it
    // has its own rule for names and skips the checks of the disk below.
    if (node->IsIdentityGroup() || node->IsIdentityGroupInstance())
        return QvIsInstanceNameCorrect(text);
    CStringW folder;
    node->m_ObjectName.GetItemDir(folder);
    const CStringW name = node->GetItemName();
    if (text == name)
        return true;
    // The new path keeps the folder and changes the last part: "Work/Mail" renamed to "Post"
    // becomes "Work/Post", while "Mail" at the top becomes just "Post" without a slash.
    const CQvObjectName renamed(folder.IsEmpty() ? text : folder + u"/" + text, node->m_ObjectName.m_Type,
                                node->m_ObjectName.m_Mode);
    // A folder must not meet another folder of that name. An item is tested with its extension,
    // against files and folders alike, so a login and a safenote with different extensions can
    // share a name.
    if (node->IsFolder())
        return !ZotIsFolder(g_Settings.GetFullPath(renamed));
    return !ZotIsFile(g_Settings.GetFullPathWExt(renamed)) && !ZotIsFolder(g_Settings.GetFullPathWExt(renamed));
}

// Performs the rename through the editor, rebuilds the tree and focuses the item under its new
// name. An empty or unchanged name ends the edit with nothing done. False is returned only when
// the editor refuses the rename.
bool CQvNavigatorPane::OnTextDidEndEditing(void* item, void* textPtr)
{
    if (!textPtr || !item || !m_pEditor)
        return true;
    const CStringW typed = *static_cast<const CStringW*>(textPtr);
    CQvDataProviderItem* node = NavNode(item);
    CStringW folder;
    node->m_ObjectName.GetItemDir(folder);
    if (typed.IsEmpty() || typed == node->GetItemName())
        return true;
    const CQvEditorItem editorItem = toEditorItem(node);
    // The item and a copy of the node are taken before the rename, because Reload deletes the
    // node. Below this point the copy alone may be used, with its name brought up to date.
    CQvDataProviderItem copy(*node);
    CStringW finalName, errText;
    if (!m_pEditor->OnItemRename(this, editorItem, finalName, typed, errText))
        return false;
    // The filter goes first, since the new name may not match it and the row could then not be
    // focused. The frame is locked until the focus is settled, and each path from here reaches the
    // unlock at the end.
    m_pEditor->ResetFilter();
    m_pEditor->Reload();
    m_pEditor->LockUpdateEditorFrame();
    // Uses the name the editor returned and not the typed one, as the two can differ.
    copy.m_ObjectName.m_sName = folder.IsEmpty() ? finalName : folder + u"/" + finalName;
    bool focused = false;
    if (copy.IsFolder()) {
        focused = FocusItemWithAttributes(copy);
    } else if (copy.IsIdentityGroupInstance() && finalName.IsEmpty()) {
        // The default instance keeps its empty name, which no path reaches:
        // its row is the one of that name under its group's row.
        CQvDataProviderItem* group = m_dataProvider->GetItemByObjectName(
            CQvObjectName(folder, copy.m_ObjectName.m_Type, copy.m_ObjectName.m_Mode), this, -1, -1);
        if (group) {
            group->LoadChildren(2, this);
            OnLoadChildren(group);
        }
        CQvDataProviderItem* row = group ? group->GetChildByName(CStringW()) : nullptr;
        focused = row && FocusItem(row, false);
    } else {
        CQvEditorItem renamed = toEditorItem(&copy);
        focused = FocusItem(renamed, false, -1, -1);
    }
    // If the row cannot be found, the right pane is emptied; it would otherwise go on showing the
    // item under its old name.
    if (!focused)
        m_pEditor->SetRightPane(nullptr, true);
    m_pEditor->UnlockUpdateEditorFrame();
    return true;
}

// A drag is refused as a whole if one of its rows is a category, which has no file to offer.
// Otherwise file names are the one type declared, and OnWriteItemToPropList supplies one path per
// item.
bool CQvNavigatorPane::OnDeclarePasteboardTypes(void*, const ZotTreeItemArray& items, ZotTypeArray& types)
{
    for (void* item : items)
        if (!item || NavNode(item)->IsNavigatorGroup())
            return false;
    types = {platform::ui::kFilenamesPboardType};
    return true;
}

bool CQvNavigatorPane::OnWriteItemToPropList(void* item, ZotPropertyList& list, const std::string& type)
{
    if (!item || NavNode(item)->IsNavigatorGroup() || type != platform::ui::kFilenamesPboardType)
        return false;
    // The full path with its extension, as UTF-8, so that a drop in this tree or in another
    // program receives the real file.
    list.push_back(Utf8(g_Settings.GetFullPathWExt(NavNode(item)->m_ObjectName)));
    return true;
}

CQvDataProviderItem* CQvNavigatorPane::TargetForDrop(void* item, long)
{
    return item ? NavNode(item) : nullptr;
}

// The answer is given in operation, while the return value is true throughout. It starts as none
// and becomes a move once every check has passed, so each early return refuses the drop.
bool CQvNavigatorPane::OnValidateDrop(void* item, long index, const platform::ui::DraggingInfo* info,
                                      unsigned* operation)
{
    *operation = platform::ui::kDragOperationNone;
    if (!info || !info->pasteboard)
        return true;
    const std::optional<std::vector<std::string>> paths = info->pasteboard->Filenames();
    CQvDataProviderItem* target = TargetForDrop(item, index);
    if (!paths || !target)
        return true;
    // An index of -1 means a drop on the row itself, which needs a node that can hold children. A
    // category row is exempt from the test and stands for the top of the data folder.
    if (!target->IsNavigatorGroup() && index == -1 && !m_dataProvider->CanItemExpand(target))
        return true;
    // One path that is no known item refuses the whole drop. ImportFilesFromPasteboard is more
    // lenient and skips such paths one by one, which matters for a paste, where this check is not
    // made.
    for (const std::string& path : *paths) {
        CQvObjectName name;
        bool inside = false;
        if (!g_Settings.ParseFilePath(Wide(path), name, inside))
            return true;
    }
    *operation = platform::ui::kDragOperationMove;
    return true;
}

bool CQvNavigatorPane::OnAcceptDrop(void* item, long index, const platform::ui::DraggingInfo* info)
{
    if (!info || !info->pasteboard)
        return false;
    return ImportFilesFromPasteboard(TargetForDrop(item, index), *info->pasteboard, true);
}

// Tags below 1 belong to no command and are disabled. Copy, Cut and Paste have rules of their own,
// and any other command is enabled as far as the tree is concerned.
bool CQvNavigatorPane::OnValidateMenuItem(platform::ui::MenuItem* item)
{
    if (!item || item->Tag() < 1)
        return false;
    // Paste goes into the selected folder (or the folder of the selected
    // item), so a folder row takes it; the window knows whether the
    // clipboard holds items for it.
    if (item->Tag() == 35352)
        return m_pEditor && m_pEditor->CanPasteIntoNavigator();
    // Cut moves items and folders, never a category row.
    if (item->Tag() == 35350) {
        for (CQvDataProviderItem* node : SelectedNodes()) {
            const CQvEditorItem editorItem = toEditorItem(node);
            if (editorItem.GetType() != CQvEditorItem::enType_File && editorItem.GetType() != CQvEditorItem::enType_Folder)
                return false;
        }
        return true;
    }
    if (item->Tag() != 35351)
        return true;
    // Copy takes items and identity instances, but neither folders nor category rows, whereas Cut
    // above takes folders and no instances. One unsuitable row disables the entry for the whole
    // selection.
    for (CQvDataProviderItem* node : SelectedNodes()) {
        const CQvEditorItem editorItem = toEditorItem(node);
        if (editorItem.GetType() != CQvEditorItem::enType_File &&
            editorItem.GetType() != CQvEditorItem::enType_GroupInstance)
            return false;
    }
    return true;
}

bool CQvNavigatorPane::OnTreeCommand(int id)
{
    return OnCommand(id);
}

// Shows the editor's item menu for the row under the pointer. A press below the last row counts as
// handled and shows no menu.
bool CQvNavigatorPane::OnContextMenu(CZotUIEvent* event)
{
    ZotOutlineView* outline = m_pTreeView ? m_pTreeView->OutlineView() : nullptr;
    if (!outline || !event || !m_pEditor)
        return false;
    const platform::ui::Point at{double(event->m_nX), double(event->m_nY)};
    const long row = outline->RowAtPoint(at);
    if (row < 0)
        return true;
    // A row outside the selection replaces it, so that the menu acts on what was pressed. A row
    // already selected leaves the selection as it is, which lets the menu act on several items.
    if (!outline->IsRowSelected(row))
        outline->SelectRowIndexes({row}, false);
    TakeKeyboardForItemMenu();
    // The row was found with the outline's coordinates, but the editor places the menu in the
    // window's. The null view asks for that conversion.
    const platform::ui::Point inWindow = outline->ConvertPointToView(at, nullptr);
    m_pEditor->ShowItemContextMenu(ZotPoint(int(inWindow.x), int(inWindow.y)));
    return true;
}

void CQvNavigatorPane::TakeKeyboardForItemMenu()
{
    // The item menus act on the selected rows, and their Copy and Paste go
    // to whatever holds the keyboard: the tree takes it first, as a list
    // does on any press of a button.
    ZotOutlineView* outline = m_pTreeView ? m_pTreeView->OutlineView() : nullptr;
    // Skipped when the outline has the keyboard already, so an existing focus is not given up and
    // taken again.
    if (outline && outline->GetWindow() && outline->GetWindow()->FirstResponder() != outline)
        outline->GetWindow()->MakeFirstResponder(outline);
}

// The thumb in the bar acts as a handle for the window's splitter: the press starts the splitter's
// own tracking, which follows the mouse from there. Other events are left unhandled.
bool CQvNavigatorPane::OnThumbMouse(CZotUIEvent* event)
{
    // A press (kind 4) of the left button (1).
    if (!event || event->m_nKind != 4 || !event->m_bPressed || event->m_nButton != 1 || !m_pEditor ||
        !m_pEditor->GetSplitter())
        return false;
    m_pEditor->GetSplitter()->StartTracking(ZotPoint(event->m_nX, event->m_nY));
    return true;
}

// Shows the menu of new items under the add button. The delegate is kept in a member because the
// menu is given a bare pointer to it, which must stay valid while the menu is up.
bool CQvNavigatorPane::OnAddItem()
{
    if (!m_pEditor)
        return false;
    CZotUIMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(0, 32815, CLocalizedString(IDS_Identities_Cmd_New_Title));
    menu.AppendMenu(0, 33038, CLocalizedString(IDS_Identities_Cmd_New_Contact_Title));
    menu.AppendMenu(0, 32791, CLocalizedString(IDS_SafeNotes_Cmd_New_Title));
    // The window's menu delegate enables the entries from its command states,
    // as it does File > New, and runs the chosen one as the window's command.
    m_pAddMenuDelegate = std::make_unique<QvEditorMenuDelegate>(m_pEditor, menu.GetMenu());
    menu.GetMenu()->SetDelegate(m_pAddMenuDelegate.get());
    m_pAddMenuDelegate->ApplyCommandSetToMenu(*menu.GetMenu());
    m_pEditor->TrackPopupUnder(menu, m_pAddButton);
    return true;
}

bool CQvNavigatorPane::OnRemoveItem()
{
    OnDelete();
    return true;
}

// Shows the same menu as a right press on the row, placed under the action button. The keyboard
// goes to the tree before the editor is asked for the focused item, so the answer concerns the
// tree.
bool CQvNavigatorPane::OnNavigatorActionMenu()
{
    if (!m_pEditor || !m_pTreeView || !m_pTreeView->GetSelection())
        return false;
    TakeKeyboardForItemMenu();
    CQvEditorItem item;
    if (!m_pEditor->GetFocusedItem(item))
        return false;
    CZotUIMenu menu;
    menu.CreatePopupMenu();
    m_pEditor->GetContextMenuForItem(item, menu);
    m_pEditor->TrackPopupUnder(menu, m_pActionButton);
    return true;
}

// ---- renaming and filtering -------------------------------------------------------------------

bool CQvNavigatorPane::RenameItem(const CQvEditorItem& item)
{
    if (!m_dataProvider || !m_pTreeView)
        return false;
    CQvDataProviderItem* node = m_dataProvider->GetItemByObjectName(item.GetObjectName(), this, -1, -1);
    if (!node) {
        ZOTASSERT(!"pItem != NULL");
        return false;
    }
    return m_pTreeView->EditItem(node);
}

bool CQvNavigatorPane::RenameSelectedItem()
{
    void* selected = m_pTreeView ? m_pTreeView->GetSelection() : nullptr;
    return selected && m_pTreeView->EditItem(selected);
}

// Applies a filter in lower case and rebuilds the outline, then selects the previous item again if
// it is still there. The final loop reads the number of rows anew on each pass, because every row
// opened adds its children below, and these must be opened as well.
void CQvNavigatorPane::SetFilter(const CStringW& text)
{
    CStringW lower = text;
    lower.MakeLower();
    if (text == m_sFilter || !m_dataProvider)
        return;
    void* selected = m_pTreeView->GetSelection();
    // A copy and not the pointer, so that the search after the rebuild does not depend on the old
    // node still existing.
    std::unique_ptr<CQvDataProviderItem> before =
        selected ? std::make_unique<CQvDataProviderItem>(*NavNode(selected)) : nullptr;
    const bool wasEmpty = m_sFilter.IsEmpty();
    m_sFilter = lower;
    m_dataProvider->SetFilter(m_sFilter);
    // Only the rebuild and the clearing are quiet. The selection made afterwards is not, so the
    // editor hears once of the outcome and not of the empty selection on the way.
    ++m_nQuiet;
    m_pTreeView->ClearCache();
    m_pTreeView->UpdateContent(m_dataProvider.get());
    // The reloaded outline stands collapsed: the nodes' bits say so too, or a
    // stored tree state would hold every row that the filter opened.
    m_dataProvider->Root().SetStateWithChildren(kExpanded, false);
    --m_nQuiet;
    if (before) {
        // Found through the tree, which opens every row on the way, so the
        // row is there to be selected (the filter cleared: the item shows in
        // its folder again).
        CQvDataProviderItem* again = m_dataProvider->GetItemByItemAttributes(before.get(), this);
        ++m_nQuiet;
        m_pTreeView->DeselectAll();
        --m_nQuiet;
        // When the item is filtered out, no selection event follows the quiet clearing. The editor
        // is then told directly, or it would keep showing an item that is no longer selected.
        if (!again || !FocusItem(again, false))
            if (m_pEditor)
                m_pEditor->OnSelectionChange(this);
    }
    // The rebuilt tree stands collapsed: open every row so that the matches show.
    // (The outline has no row for its root, so each row is opened in turn.)
    if (wasEmpty || !m_sFilter.IsEmpty())
        if (ZotOutlineView* outline = m_pTreeView->OutlineView())
            for (long row = 0; row < outline->NumberOfRows(); ++row)
                outline->ExpandItem(outline->ItemAtRow(row), false);
}

// ---- copy, paste and import --------------------------------------------------------------------

bool CQvNavigatorPane::CopySelectionToPasteboard(Pasteboard& pasteboard)
{
    const std::vector<CQvDataProviderItem*> nodes = SelectedNodes();
    if (nodes.empty())
        return false;
    pasteboard.DeclareTypes({platform::ui::kFilenamesPboardType});
    std::vector<std::string> paths;
    for (CQvDataProviderItem* node : nodes) {
        if (node->IsNavigatorGroup())
            return false;
        paths.push_back(Utf8(g_Settings.GetFullPathWExt(node->m_ObjectName)));
    }
    return pasteboard.SetFilenames(paths);
}

// Works out the folder for a paste from the selection, then imports. A null target means the top
// of the data folder, which is the case with no selection or when the current folder is home.
bool CQvNavigatorPane::PasteFromPasteboard(Pasteboard& pasteboard, bool move)
{
    CQvDataProviderItem* target = nullptr;
    const std::vector<CQvDataProviderItem*> nodes = SelectedNodes();
    if (!nodes.empty()) {
        void* current = m_pTreeView->GetSelection();
        target = current ? NavNode(current) : nodes.front();
        for (CQvDataProviderItem* node : nodes)
            if (!node->IsNavigatorGroup() && !node->IsFolder()) {
                CQvEditorItem folder;
                if (!m_pEditor || !m_pEditor->GetCurrentFolder(folder))
                    return false;
                // The folder may appear under several categories, and the paste should land in the
                // row beside the item. The item's content type and mode choose it; where the
                // content type is 0, its own type and mode are used instead.
                target = folder.GetType() == CQvEditorItem::enType_Home
                             ? nullptr
                             : m_dataProvider->GetItemByObjectName(folder.GetObjectName(), this, node->m_nContentType == 0 ? node->m_ObjectName.m_Type : node->m_nContentType,
                                                                   node->m_nContentType == 0 ? node->m_ObjectName.m_Mode : node->m_nContentMode);
                if (!target && folder.GetType() != CQvEditorItem::enType_Home)
                    return false;
                break;
            }
    }
    return ImportFilesFromPasteboard(target, pasteboard, move);
}

// Sorts the paths into those within the data folder and those from elsewhere, since ImportFiles
// treats the two differently, and imports each group. Paths that are no file or no known item are
// passed over. False means that nothing came in.
bool CQvNavigatorPane::ImportFilesFromPasteboard(CQvDataProviderItem* target, Pasteboard& pasteboard, bool move)
{
    const std::optional<std::vector<std::string>> paths = pasteboard.Filenames();
    if (!paths)
        return false;
    std::vector<CQvObjectName> inside, outside;
    for (const std::string& path : *paths) {
        if (!IsItemFile(path))
            continue;
        CQvObjectName name;
        bool inData = false;
        if (!g_Settings.ParseFilePath(Wide(path), name, inData))
            continue;
        (inData ? inside : outside).push_back(name);
    }
    std::vector<CQvObjectName> imported;
    ImportFiles(target, outside, false, move, imported);
    ImportFiles(target, inside, true, move, imported);
    if (imported.empty())
        return false;
    // The refresh is queued and not run here, because it rebuilds the tree while the caller may
    // still be inside a drop on one of its nodes. The counter tells how many refreshes are
    // outstanding.
    ++m_nPendingRefreshes;
    std::weak_ptr<bool> alive = m_pAlive;
    platform::ui::App().Async([this, alive, imported] {
        // The pane may be gone when the block runs. The weak pointer and the flag are checked
        // before any member is touched, and the list of names was captured by value, so it
        // outlives the caller.
        const std::shared_ptr<bool> still = alive.lock();
        if (!still || !*still)
            return;
        --m_nPendingRefreshes;
        RefreshAfterImport(imported);
    });
    return true;
}

// The filter is lifted before the reload so that imported items show even if they do not match it.
// The first item replaces the selection and each later one extends it, which leaves all of them
// selected.
void CQvNavigatorPane::RefreshAfterImport(const std::vector<CQvObjectName>& imported)
{
    if (m_pTreeView)
        m_pTreeView->DeselectAll();
    if (m_pEditor) {
        m_pEditor->ResetFilter();
        m_pEditor->Reload();
    }
    bool first = true;
    for (const CQvObjectName& name : imported) {
        FocusItem(CQvEditorItem(name), !first, -1, -1);
        first = false;
    }
    QVNotification::SharedInstance().NotifySyncNow(false);
}

// Copies the files into the target folder, has each copy rewritten with the master password and
// appends the finished ones to imported. True means only that the import ran; whether something
// came in is seen from the list, which is what the caller checks.
bool CQvNavigatorPane::ImportFiles(CQvDataProviderItem* target, const std::vector<CQvObjectName>& names, bool inside,
                                   bool move, std::vector<CQvObjectName>& imported)
{
    if (names.empty())
        return false;
    platform::ui::Window* window = GetEditorHWND();
    CStringW master = g_pSharedData->GetMasterPassword();
    // Asked for once, before the first file is copied, so that a cancelled prompt leaves the disk
    // untouched. The text typed serves as the password if the shared data still holds none
    // afterwards.
    if (master.IsEmpty()) {
        CStringW typed;
        if (!PasswordRequestController::doModalWithParent(window, kPasswordRequestMaster, nullptr, typed))
            return false;
        master = g_pSharedData->GetMasterPassword();
        if (master.IsEmpty())
            master = typed;
        if (master.IsEmpty())
            return false;
    }
    const CQvObjectName targetName = target ? target->m_ObjectName : m_RootItem.GetObjectName();
    const CStringW targetPath = target && !target->IsNavigatorGroup() ? targetName.m_sName : CStringW();
    const CStringW targetFull =
        targetPath.IsEmpty() ? g_Settings.GetRootUserDataDir() : g_Settings.GetFullPath(targetName);
    CQvNameSet used[5] = {CQvNameSet(17), CQvNameSet(17), CQvNameSet(17), CQvNameSet(17), CQvNameSet(17)};
    bool filled[5] = {};
    const CStringW suffix = CLocalizedString(IDS_Editor_Navigator_Mac_Copy_Suffix);
    const size_t before = imported.size();
    // Copies are written only where the data folder really is: a target
    // folder that is a link to elsewhere takes nothing.
    const CStringW dataFolder = g_Settings.GetWritableRootUserDataDir();
    const bool targetInside = LeadsInto(dataFolder, targetFull);
    for (const CQvObjectName& name : names) {
        const int category = CategoryIndex(name);
        // The names in use are gathered once per category and only when a file of it turns up.
        // Names given to imported items are added below, so two files of one name in the same
        // import do not collide.
        if (!filled[category]) {
            QvFillUniquePasscardsList(used[category], &suffix, nullptr, name.m_Type, name.m_Mode);
            filled[category] = true;
        }
        const CStringW own = name.GetItemName();
        if (!IsPlainName(own) || !targetInside) {
            // A path from another program whose own part could leave the folder: skipped like one of no item type.
            continue;
        }
        const CStringW ext = CQVSettings::GetFileExt(name);
        const CStringW source = g_Settings.GetFullPathWExt(name);
        // A name said to be of the data folder must really be there: one that
        // leads out ("..", a link to elsewhere) would be taken in unprotected
        // and, when moved, its outside file deleted.
        if (inside && !LeadsInto(g_Settings.GetRootUserDataDir(), source))
            continue;
        CStringW destination = targetFull + u"/" + own + ext;
        if (!StaysInside(targetFull, destination))
            continue;
        // Moving an item into the folder it is already in would otherwise make a renamed copy and
        // delete the original. A plain copy goes on and gets a new name.
        if (move && source == destination)
            continue;
        CStringW unique = own;
        // Any entry takes the name, a link too (even one to nothing, which the
        // data model does not list): a copy never writes through a link.
        bool named = true;
        // Each pass asks for a fresh name. If that is taken on disk as well, the next pass first
        // adds it to the used names so that a different one comes back. The attempt numbered 64
        // clears named, which ends the loop and skips the file, so a name that never becomes free
        // cannot hang the import.
        for (int tries = 0; named && ZotDoesItemExist(destination); ++tries) {
            if (tries > 0)
                QvAddUniquePasscardToList(unique, used[category], &suffix, nullptr);
            unique = QvMakeGloballyUniquePasscardName(own, &suffix, nullptr, &suffix, 0, nullptr, 0, used[category]);
            destination = ZotConcatFilePath(g_Settings.GetWritableRootUserDataDir(),
                                            (targetPath.IsEmpty() ? unique : targetPath + u"/" + unique) + ext);
            named = tries < 64 && IsPlainName(unique) && StaysInside(targetFull, destination);
        }
        if (!named)
            continue;
        ZotTermErr err;
        CStringW errText;
        // A failed copy is reported and the next file is tried. Nothing has been added to the list
        // or deleted at this point.
        if (!QvCopyFile(source, destination, false, false, false, false, err, errText)) {
            QvErrorBox(4, window, errText.GetString());
            continue;
        }
        CQvObjectName copied;
        bool inData = false;
        if (!g_Settings.ParseFilePath(destination, copied, inData))
            continue;
        // The settings are brought up to date before the rewrite, since the item just copied is
        // new to them.
        QVMacSettings& settings = QVMacSettings::sharedInstance();
        settings.settingsChanged();
        settings.ensureUptodate(true);
        // An open item of the data folder stays open; one from outside is protected on its way in.
        const bool rewritten =
            name.m_Type == QVTYPE_IDENTITY
                ? QvUpdateObject<CQVSettings::CQVIdentity>(window, copied, master, true, true, !inside, errText)
                : QvUpdateObject<CQVSettings::CQVPasscard>(window, copied, master, true, true, !inside, errText);
        // The original of a move is deleted only after its copy has been rewritten, so a failure
        // at any earlier step leaves the source in place.
        if (rewritten) {
            imported.push_back(copied);
            QvAddUniquePasscardToList(copied.GetItemName(), used[category], &suffix, nullptr);
            if (move)
                XwDeleteFile(source, err, errText);
        } else {
            // A copy that could not be rewritten is removed again and the loop stops, leaving the
            // remaining files alone. Those already imported stay and are still announced below.
            XwDeleteFile(destination, err, errText);
            settings.settingsChanged();
            settings.ensureUptodate(true);
            break;
        }
    }
    // One notice for the whole batch, sent only if this call added something. The size from before
    // the loop is compared because the list may already hold names from the previous call.
    if (imported.size() > before) {
        QVMacSettings& settings = QVMacSettings::sharedInstance();
        settings.settingsChanged();
        settings.ensureUptodate(true);
        QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedFileAdded);
    }
    return true;
}

// ---- new items and delete ------------------------------------------------------------------------

void CQvNavigatorPane::OnNewFolder()
{
    CQvEditorItem folder;
    if (!m_pEditor || !m_pEditor->GetCurrentFolder(folder))
        return;
    CStringW name = CLocalizedString(IDS_FolderTree_NewItem);
    CStringW errText;
    const CStringW base = folder.GetType() == CQvEditorItem::enType_Home ? g_Settings.GetRootUserDataDir()
                                                                         : g_Settings.GetFullPath(folder.GetObjectName());
    if (!MacQvCreateNewFolder(base, name, errText)) {
        QvErrorBox(4, GetEditorHWND(), errText.GetString());
        return;
    }
    QVMacSettings::sharedInstance().ensureUptodate(true);
    const CStringW path = folder.GetType() == CQvEditorItem::enType_Home ? name : folder.GetName() + u"/" + name;
    // Decides under which category the new folder's row is to be focused. A folder or category row
    // passes on its content type, an item its own type. Taken before the reload, which deletes the
    // selected node; logins are used if nothing is selected.
    int32_t contentType = QVTYPE_PASSCARD, contentMode = QV_OBJ_MODE_DEF;
    if (void* selected = m_pTreeView ? m_pTreeView->GetSelection() : nullptr) {
        CQvDataProviderItem* node = NavNode(selected);
        if (node->IsFolder() || node->IsNavigatorGroup()) {
            contentType = node->m_nContentType;
            contentMode = node->m_nContentMode;
        } else {
            contentType = node->m_ObjectName.m_Type;
            contentMode = node->m_ObjectName.m_Mode;
        }
    }
    const CQvDataProviderItem made(CQvObjectName(path, QVTYPE_FOLDER, QV_OBJ_MODE_DEF), contentType, contentMode,
                                   nullptr, nullptr, CStringW());
    m_pTreeView->DeselectAll();
    m_pEditor->ResetFilter();
    m_pEditor->Reload();
    // Renaming starts only when the new row could be focused, as RenameSelectedItem edits whatever
    // row is selected.
    if (FocusItemWithAttributes(made))
        RenameSelectedItem();
}

// Creates an identity, contact or safenote in the current folder and opens its name for editing.
// Contacts are identities with the contact mode. Logins and bookmarks are not made here and end in
// the assertion.
void CQvNavigatorPane::OnNewItem(int32_t type, int32_t mode)
{
    if (type != QVTYPE_IDENTITY && type != QVTYPE_SAFENOTE) {
        ZOTASSERT(!"FALSE");
        return;
    }
    CQvEditorItem folder;
    if (!m_pEditor || !m_pEditor->GetCurrentFolder(folder))
        return;
    const int baseId = type == QVTYPE_SAFENOTE          ? IDS_SafeNotes_Cmd_New_Title
                       : mode == QV_OBJ_MODE_CONTACT ? IDS_Identities_Cmd_New_Contact_Title
                                                      : IDS_Identities_Cmd_New_Title;
    platform::ui::Window* window = GetEditorHWND();
    QVMacSettings& settings = QVMacSettings::sharedInstance();
    // The password is needed before the item is written. When no protected data exists yet, the
    // prompt asks the user to choose a master password, otherwise to enter the present one.
    // Cancelling creates nothing.
    if (!settings.isMasterPasswordEntered()) {
        CStringW typed;
        const unsigned requestMode = g_Settings.DoesProtectedDataExist() ? kPasswordRequestMaster : kPasswordRequestNewMaster;
        if (!PasswordRequestController::doModalWithParent(window, requestMode, nullptr, typed, nullptr, nullptr))
            return;
    }
    const CStringW unique = MacQvMakeGloballyUniqueName(type, mode, CLocalizedString(unsigned(baseId)), u" - ");
    const CStringW path = folder.GetType() == CQvEditorItem::enType_Home ? unique : folder.GetName() + u"/" + unique;
    const CQvObjectName name(path, type, mode);
    CStringW errText;
    const bool made = type == QVTYPE_IDENTITY
                          ? g_Settings.CreateNewIdentity(name, CStringW(), settings.currentCountry(), CStringW(), true,
                                                         true, window, errText)
                          : g_Settings.CreateNewSafenote(name, g_Settings.GetRootUserDataDir(), CStringW(),
                                                         g_pSharedData->GetMasterPassword(), errText);
    // An empty error text means there is nothing to tell the user, so no box appears. For
    // identities the text is set into a sentence, for safenotes it is shown as it is.
    if (!made) {
        if (!errText.IsEmpty())
            QvErrorBox(4, window,
                       (type == QVTYPE_IDENTITY ? CLocalizedString(IDS_CreatingPerson_Error, errText) : errText)
                           .GetString());
        return;
    }
    // The settings are refreshed and the notice sent before the tree reloads, so that the reload
    // finds the new item and its row can be focused and renamed.
    settings.settingsChanged();
    settings.ensureUptodate(true);
    QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedFileAdded);
    m_pEditor->ResetFilter();
    m_pEditor->Reload();
    const CQvEditorItem item(name);
    if (FocusItem(item, false, -1, -1))
        RenameItem(item);
}

// Deletes the selection through the editor and then moves the focus to a neighbour: the following
// row if it is on the same level, otherwise the parent.
void CQvNavigatorPane::OnDelete()
{
    ZotOutlineView* outline = m_pTreeView ? m_pTreeView->OutlineView() : nullptr;
    if (!outline || outline->NumberOfSelectedRows() == 0 || !m_pEditor)
        return;
    const long selectedCount = outline->NumberOfSelectedRows();
    const long row = outline->SelectedRow();
    // Decided before the deletion, while the rows still stand. With row 3 selected and row 4 on
    // the same level, row 4 is next. If row 4 is on a higher level or missing, the item was the
    // last of its folder and the parent takes over.
    const bool nextIsSibling =
        row + 1 < outline->NumberOfRows() && outline->LevelForRow(row + 1) == outline->LevelForRow(row);
    std::unique_ptr<CQvDataProviderItem> parent;
    if (!nextIsSibling) {
        const platform::ui::OutlineItem parentObject = outline->ParentForItem(outline->ItemAtRow(row));
        // Copied, as the node does not survive the reload. A top row has no parent item, so parent
        // stays null and no row is focused afterwards.
        if (void* parentItem = TreeDataSource::object2itemId(parentObject))
            parent = std::make_unique<CQvDataProviderItem>(*NavNode(parentItem));
    }
    std::vector<CQvEditorItem> deleted;
    m_pEditor->DeleteSelection(this, deleted);
    // An empty list means that nothing was deleted, for instance after the user said no. Neither
    // notice nor reload is needed.
    if (deleted.empty())
        return;
    std::unique_ptr<CQvDataProviderItem> next;
    if (nextIsSibling)
        if (void* item = m_pTreeView->GetItemAtRow(int(row + 1)))
            next = std::make_unique<CQvDataProviderItem>(*NavNode(item));
    QVMacSettings& settings = QVMacSettings::sharedInstance();
    settings.settingsChanged();
    settings.ensureUptodate(true);
    QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedFileDeleted);
    QVNotification::SharedInstance().NotifySyncNow(false);
    m_pEditor->Reload();
    // If fewer items were deleted than were selected, some of the selection is left, and the focus
    // is not moved away from it.
    if (long(deleted.size()) < selectedCount)
        return;
    // Stays true when every object reported as deleted can still be found. The neighbour is then
    // not focused, as no row has gone.
    bool allExist = true;
    for (const CQvEditorItem& item : deleted)
        allExist = allExist && g_Settings.DoesObjectExist(item.GetObjectName());
    CQvDataProviderItem* focus = next ? next.get() : parent.get();
    if (allExist || !focus)
        return;
    // The right pane is emptied and the neighbour focused within one lock of the frame. Folders
    // and category rows are found by attributes, because their names alone do not tell the
    // category; items are found by name.
    m_pEditor->LockUpdateEditorFrame();
    m_pEditor->SetRightPane(nullptr, true);
    if (focus->IsFolder() || focus->IsNavigatorGroup())
        FocusItemWithAttributes(*focus);
    else
        FocusItem(toEditorItem(focus), false, -1, -1);
    m_pEditor->UnlockUpdateEditorFrame();
}
