#include "zot-ui-tree.h"

#include <algorithm>

#include "MacStringUtil.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "ui/Window.h"
#include "zot-json.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

/** An index set of a selection as the toolkit reads it. */
ZotIndexSet IndexSetOf(const std::set<long>& rows)
{
    return ZotIndexSet(rows.begin(), rows.end());
}

/** Strings of a property list on the pasteboard, as a JSON array. */
std::vector<std::uint8_t> PropertyListData(const ZotPropertyList& list)
{
    CStringW json(u"[");
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        if (i != 0)
            json += u",";
        json += u"\"";
        json += JSONEscapeStr(QvUtf8ToUnicode(list[i].c_str()));
        json += u"\"";
    }
    json += u"]";
    const CStringA utf8 = QvUnicodeToUtf8(json);
    return std::vector<std::uint8_t>(utf8.GetString(), utf8.GetString() + utf8.GetLength());
}

/** Shift+F10 or the Menu key: the keys that open the desktop's context menus. */
bool IsContextMenuKey(const Event& e)
{
    const ModifierFlags held = e.modifierFlags & (kCommandKeyMask | kControlKeyMask | kAlternateKeyMask | kShiftKeyMask);
    const char32_t c = FirstCodePoint(e.characters);
    return (c == kF1FunctionKey + 9 && held == kShiftKeyMask) || (c == kMenuFunctionKey && held == 0);
}

} // namespace

// ---- ZotTreeHandle ----

std::int64_t ZotTreeHandle::hash() const
{
    // Wrapping 64-bit arithmetic; right shifts keep the sign.
    const std::uint64_t v = static_cast<std::uint64_t>(longValue);
    std::uint64_t x = ~v + (v << 18);
    const auto sar = [](std::uint64_t u, int n) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(u) >> n);
    };
    x = x ^ sar(x, 31);
    x = x * 21;
    x = x ^ sar(x, 11);
    x = x + (x << 6);
    x = x ^ sar(x, 22);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(x));
}

// ---- TreeDataSource ----

std::shared_ptr<ZotTreeHandle> TreeDataSource::itemId2object(void* item)
{
    return ZotTreeHandle::createWithLong(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(item)));
}

void* TreeDataSource::object2itemId(const OutlineItem& object)
{
    if (!object)
        return nullptr;
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(static_cast<const ZotTreeHandle*>(object.get())->longValue));
}

std::shared_ptr<ZotTreeHandle> TreeDataSource::addCacheItem(void* item)
{
    return *arrItems.insert(itemId2object(item)).first;
}

std::shared_ptr<ZotTreeHandle> TreeDataSource::getCacheItem(void* item) const
{
    const auto it = arrItems.find(itemId2object(item));
    return it != arrItems.end() ? *it : nullptr;
}

long TreeDataSource::NumberOfChildren(OutlineView&, const OutlineItem& item)
{
    return m_pDelegate != nullptr ? m_pDelegate->GetNumberOfChildrenOfItem(object2itemId(item)) : 0;
}

OutlineItem TreeDataSource::Child(OutlineView&, long index, const OutlineItem& item)
{
    if (m_pDelegate == nullptr)
        return nullptr;
    return addCacheItem(m_pDelegate->GetChildOfItem(static_cast<int>(index), object2itemId(item)));
}

bool TreeDataSource::IsItemExpandable(OutlineView&, const OutlineItem& item)
{
    return m_pDelegate != nullptr && m_pDelegate->IsItemExpandable(object2itemId(item));
}

std::any TreeDataSource::ObjectValue(OutlineView&, TableColumn*, const OutlineItem& item)
{
    if (m_pDelegate == nullptr)
        return {};
    return std::string(toNSString(m_pDelegate->GetValueForItem(object2itemId(item)))->Utf8String());
}

bool TreeDataSource::ShouldSelectItem(OutlineView&, const OutlineItem& item)
{
    return m_pDelegate != nullptr && m_pDelegate->IsItemSelectable(object2itemId(item));
}

bool TreeDataSource::IsGroupItem(OutlineView&, const OutlineItem& item)
{
    return m_pDelegate != nullptr && m_pDelegate->ItemIsGroup(object2itemId(item));
}

bool TreeDataSource::ShouldEditTableColumn(OutlineView&, TableColumn*, const OutlineItem& item)
{
    // The row's cell is editable only as the content source says.
    return m_pDelegate != nullptr && m_pDelegate->ItemIsEditable(object2itemId(item));
}

void TreeDataSource::WillDisplayCell(OutlineView& view, TextFieldCell& cell, TableColumn*, const OutlineItem& object)
{
    if (m_pDelegate == nullptr)
        return;
    void* item = object2itemId(object);
    CZotUIImage* image = m_pDelegate->GetImageForItem(item);
    if (view.IsRowSelected(view.RowForItem(object)))
        if (CZotUIImage* alt = m_pDelegate->GetAltImageForItem(item))
            image = alt;
    cell.SetImage(image != nullptr ? image->GetImage() : nullptr);
    cell.SetIsGroup(m_pDelegate->ItemIsGroup(item));
    cell.SetEditable(m_pDelegate->ItemIsEditable(item));
    cell.SetEnabled(!m_pDelegate->IsItemDimmed(item));
}

std::set<long> TreeDataSource::SelectionForProposedSelection(OutlineView&, const std::set<long>& current,
                                                             const std::set<long>& proposed)
{
    if (m_pTree != nullptr && m_pTree->OnModifySelection(IndexSetOf(current), IndexSetOf(proposed)))
        return proposed;
    return current;
}

void TreeDataSource::SelectionDidChange(OutlineView&)
{
    if (m_pTree != nullptr)
        m_pTree->OnSelChanged();
}

void TreeDataSource::ItemDidExpand(OutlineView&, const OutlineItem& item)
{
    if (m_pTree != nullptr)
        m_pTree->OnItemExpanding(object2itemId(item));
}

void TreeDataSource::ItemWillCollapse(OutlineView&, const OutlineItem& item)
{
    if (m_pTree != nullptr)
        m_pTree->OnItemCollapsing(object2itemId(item));
}

bool TreeDataSource::TextShouldEndEditing(OutlineView& view, const std::string& text)
{
    if (m_pTree == nullptr)
        return false;
    return m_pTree->OnTextShouldEndEditing(object2itemId(view.ItemAtRow(view.SelectedRow())),
                                           QvUtf8ToUnicode(text.c_str()));
}

bool TreeDataSource::DoCommandBySelector(OutlineView& view, const Selector& sel)
{
    if (sel != "complete:")
        return false;
    view.AbortEditing();
    if (Window* w = view.GetWindow())
        w->MakeFirstResponder(&view);
    return true;
}

void TreeDataSource::TextDidEndEditing(OutlineView& view, TableColumn*, const OutlineItem&, TextMovement movement,
                                       const std::string& text)
{
    std::shared_ptr<CStringW> newText;
    switch (movement)
    {
    case TextMovement::Return:
    case TextMovement::Tab:
    case TextMovement::Backtab:
    case TextMovement::Other:
        newText = std::make_shared<CStringW>(QvUtf8ToUnicode(text.c_str()));
        break;
    default:
        break; // cancelled: no text
    }
    void* item = object2itemId(view.ItemAtRow(view.SelectedRow()));
    if (m_pTree == nullptr)
        return;
    // After the current event; the tree may be gone by then, and the item
    // may have left the cache.
    std::weak_ptr<TreeDataSource> self = weak_from_this();
    App().Async([self, item, newText] {
        const std::shared_ptr<TreeDataSource> source = self.lock();
        if (!source || source->m_pTree == nullptr || !source->getCacheItem(item))
            return;
        const CRefCountingPtr<CZotUITreeView> tree(source->m_pTree);
        tree->OnTextDidEndEditing(item, newText.get());
    });
}

bool TreeDataSource::WriteItems(OutlineView&, const std::vector<OutlineItem>& objects, Pasteboard& pb)
{
    if (m_pTree == nullptr)
        return false;
    ZotTreeItemArray items;
    for (const OutlineItem& o : objects)
        items.push_back(object2itemId(o));
    return m_pTree->OnWriteItemsToPasteboard(items, pb);
}

unsigned TreeDataSource::ValidateDrop(OutlineView&, const DraggingInfo& info, const OutlineItem& item, long index)
{
    return m_pTree != nullptr ? m_pTree->OnValidateDrop(object2itemId(item), index, info) : kDragOperationNone;
}

bool TreeDataSource::AcceptDrop(OutlineView&, const DraggingInfo& info, const OutlineItem& item, long index)
{
    return m_pTree != nullptr && m_pTree->OnAcceptDrop(object2itemId(item), index, info);
}

// ---- ZotOutlineView ----

ZotOutlineView::ZotOutlineView()
{
    // Only menu items reach the pane's copy and paste: their tag is the command.
    for (const char* sel : {"copy:", "paste:"})
        SetAction(sel, [this](Responder* sender) {
            if (auto* item = dynamic_cast<MenuItem*>(sender); item != nullptr && m_pTree != nullptr)
                m_pTree->OnCommand(static_cast<int>(item->Tag()));
        });
}

Menu* ZotOutlineView::MenuForEvent(const Event& e)
{
    EndEditing(TextMovement::Other);
    if (e.type == EventType::RightMouseDown)
    {
        m_pHandler.OnContextMenu(e);
        return nullptr;
    }
    return OutlineView::MenuForEvent(e);
}

void ZotOutlineView::MouseDown(const Event& e)
{
    if ((e.modifierFlags & kControlKeyMask) != 0)
    {
        if (Menu* menu = MenuForEvent(e))
            Menu::PopUpContextMenu(*menu, e, this);
        return;
    }
    OutlineView::MouseDown(e);
}

void ZotOutlineView::KeyDown(const Event& e)
{
    const bool plain = (e.modifierFlags & (kCommandKeyMask | kControlKeyMask | kAlternateKeyMask | kShiftKeyMask)) == 0;
    if (plain && FirstCodePoint(e.characters) == kF1FunctionKey + 1 && CurrentEditor() == nullptr && m_pTree != nullptr)
    {
        if (NumberOfSelectedRows() == 1)
        {
            const OutlineItem item = ItemAtRow(SelectedRow());
            if (m_pTree->DataSource().ShouldEditTableColumn(*this, OutlineTableColumn(), item))
                EditItem(item, true);
        }
        return;
    }
    if (IsContextMenuKey(e) && CurrentEditor() == nullptr)
    {
        ShowContextMenuAtSelectedRow();
        return;
    }
    OutlineView::KeyDown(e);
}

void ZotOutlineView::ShowContextMenuAtSelectedRow()
{
    const long row = SelectedRow();
    if (row < 0 || row >= NumberOfRows() || !IsRowSelected(row) || GetWindow() == nullptr)
        return;
    ScrollRowToVisible(row);
    // The point the right click would have: on the row's text, at its lower
    // edge, so the menu opens under the row and the row stays the one it is for.
    const Rect rowRect = RectOfRow(row);
    const Rect cell = FrameOfCell(0, row);
    const Point at{std::min(cell.MinX() + 8, cell.MaxX()), std::max(rowRect.MinY(), rowRect.MaxY() - 1)};
    const Event press =
        Event::Mouse(EventType::RightMouseDown, GetWindow(), ConvertPointToView(at, nullptr), 1, 0);
    MenuForEvent(press);
}

bool ZotOutlineView::BecomeFirstResponder()
{
    m_pHandler.BecomeFirstResponder();
    return OutlineView::BecomeFirstResponder();
}

std::optional<bool> ZotOutlineView::ValidateMenuItem(MenuItem& item)
{
    if (m_pTree == nullptr)
        return OutlineView::ValidateMenuItem(item);
    return m_pTree->ValidateMenuItem(&item);
}

// ---- CZotUITreeView ----

CZotUITreeView::CZotUITreeView() : m_pDataSource(std::make_shared<TreeDataSource>())
{
}

CZotUITreeView::~CZotUITreeView()
{
    // The data source outlives the tree in the outline view and in a queued
    // end of editing: neither may reach the tree or its content source now.
    m_pDataSource->setParentTree(nullptr);
    m_pDataSource->setDelegate(nullptr);
    if (m_pOutlineView)
    {
        m_pOutlineView->AbortEditing();
        m_pOutlineView->setTree(nullptr);
        m_pOutlineView->SetOutlineDelegate(nullptr);
        m_pOutlineView->SetOutlineDataSource(nullptr);
    }
    m_aDraggedTypes.clear();
    m_sinkItemExpanding.RemoveAll();
    m_sinkItemCollapsing.RemoveAll();
    m_sinkSelChanged.RemoveAll();
    m_sinkModifySelection.RemoveAll();
    m_sinkTextDidEndEditing.RemoveAll();
    m_sinkTextShouldEndEditing.RemoveAll();
    m_sinkDeclareTypes.RemoveAll();
    m_sinkWriteItem.RemoveAll();
    m_sinkValidateDrop.RemoveAll();
    m_sinkAcceptDrop.RemoveAll();
    m_sinkValidateMenuItem.RemoveAll();
    m_sinkCommand.RemoveAll();
    m_lastReportedSelection.clear();
    if (m_pScrollView)
        m_pScrollView->RemoveFromSuperview();
    m_pScrollView.reset();
    m_pOutlineView.reset();
    m_pDataSource.reset();
}

bool CZotUITreeView::CreateViews(const ZotNSView& parent)
{
    if (!CZotUIElementNativeBase::CreateViews(parent))
        return false;
    if (!m_pOutlineView)
    {
        m_pOutlineView = std::make_shared<ZotOutlineView>();
        m_pOutlineView->setOwner(this);
        m_pOutlineView->setTree(this);
        auto column = std::make_shared<TableColumn>("");
        m_pOutlineView->AddTableColumn(column);
        m_pOutlineView->SetOutlineTableColumn(column.get());
        column->SetEditable(true);
        auto cell = std::make_shared<ZotImageAndTextCell>();
        column->SetDataCell(cell);
        cell->SetEditable(true);
        m_pOutlineView->SetOutlineDelegate(m_pDataSource.get());
        m_pOutlineView->SetOutlineDataSource(m_pDataSource.get());
        // No grid, the first column takes the width, several rows may be selected, no header.
        m_pOutlineView->SetAllowsMultipleSelection(true);
        m_pScrollView = std::make_shared<platform::ui::ScrollView>();
        m_pScrollView->SetHasVerticalScroller(true);
        m_pScrollView->SetHasHorizontalScroller(true);
        m_pScrollView->SetAutohidesScrollers(true);
        m_pScrollView->SetDocumentView(m_pOutlineView);
        m_pOutlineView->RegisterForDraggedTypes(m_aDraggedTypes);
        m_pOutlineView->SetDraggingSourceOperationMask(static_cast<unsigned>(m_nNonLocalDragMask), false);
        m_pOutlineView->SetDraggingSourceOperationMask(static_cast<unsigned>(m_nLocalDragMask), true);
    }
    m_pScrollView->SetFrame(m_pBackgroundView ? m_pBackgroundView->Bounds() : Rect());
    m_pScrollView->SetAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
    if (m_pBackgroundView)
    {
        m_pBackgroundView->SetAutoresizesSubviews(true);
        m_pBackgroundView->AddSubview(m_pScrollView);
    }
    return true;
}

void CZotUITreeView::DoUpdateLayout(const ZotRect& rect, bool visible)
{
    const bool shown = GetStyleProp(ZotUIStyle_Visible).GetBool() && visible;
    SetBackgroundFrame(rect, shown);
    if (m_pScrollView)
    {
        m_pScrollView->SetHidden(!shown);
        m_pScrollView->SetNeedsDisplay(true);
        // The one column takes the width the scroll view shows, as the
        // outline view's first-column autoresizing does.
        if (TableColumn* column = m_pOutlineView->ColumnAt(0))
            column->SetWidth(m_pScrollView->ContentSize().width - m_pOutlineView->IntercellSpacing().width);
    }
}

void CZotUITreeView::UpdateContent(IZotUITreeViewDelegate* source)
{
    m_pDataSource->setDelegate(source);
    m_pDataSource->setParentTree(this);
    if (m_pOutlineView)
        m_pOutlineView->ReloadData();
}

void CZotUITreeView::ClearCache()
{
    if (m_pOutlineView)
        m_pOutlineView->AbortEditing();
    m_pDataSource->removeAllItems();
}

bool CZotUITreeView::SelectItem(void* item, bool extend)
{
    const std::shared_ptr<ZotTreeHandle> object = m_pDataSource->getCacheItem(item);
    const long row = object && m_pOutlineView ? m_pOutlineView->RowForItem(object) : -1;
    if (row < 0)
        return false;
    m_pOutlineView->SelectRowIndexes({row}, extend);
    m_pOutlineView->ScrollRowToVisible(row);
    return true;
}

bool CZotUITreeView::DeselectItem(void* item)
{
    const std::shared_ptr<ZotTreeHandle> object = m_pDataSource->getCacheItem(item);
    const long row = object && m_pOutlineView ? m_pOutlineView->RowForItem(object) : -1;
    if (row < 0)
        return false;
    std::set<long> rest = m_pOutlineView->SelectedRowIndexes();
    if (rest.erase(row) != 0)
        m_pOutlineView->SelectRowIndexes(rest, false);
    return true;
}

bool CZotUITreeView::RefreshItem(void* item, bool children)
{
    const std::shared_ptr<ZotTreeHandle> object = m_pDataSource->getCacheItem(item);
    if (!object || !m_pOutlineView)
        return false;
    m_pOutlineView->ReloadItem(object, children);
    return true;
}

bool CZotUITreeView::ExpandItem(void* item)
{
    const std::shared_ptr<ZotTreeHandle> object = m_pDataSource->getCacheItem(item);
    return object && m_pOutlineView && m_pOutlineView->ExpandItem(object);
}

bool CZotUITreeView::CollapseItem(void* item)
{
    const std::shared_ptr<ZotTreeHandle> object = m_pDataSource->getCacheItem(item);
    return object && m_pOutlineView && m_pOutlineView->CollapseItem(object);
}

bool CZotUITreeView::EditItem(void* item)
{
    const std::shared_ptr<ZotTreeHandle> object = m_pDataSource->getCacheItem(item);
    const long row = object && m_pOutlineView ? m_pOutlineView->RowForItem(object) : -1;
    if (row < 0)
        return false;
    m_pOutlineView->SelectRowIndexes({row}, false);
    return m_pOutlineView->EditItem(object, true);
}

bool CZotUITreeView::EnsureVisibleItem(void* item)
{
    const std::shared_ptr<ZotTreeHandle> object = m_pDataSource->getCacheItem(item);
    const long row = object && m_pOutlineView ? m_pOutlineView->RowForItem(object) : -1;
    if (row < 0)
        return false;
    m_pOutlineView->ScrollRowToVisible(row);
    return true;
}

void* CZotUITreeView::GetSelection() const
{
    if (!m_pOutlineView || m_pOutlineView->SelectedRow() < 0)
        return nullptr;
    return TreeDataSource::object2itemId(m_pOutlineView->ItemAtRow(m_pOutlineView->SelectedRow()));
}

void* CZotUITreeView::GetItemAtRow(int row) const
{
    return m_pOutlineView ? TreeDataSource::object2itemId(m_pOutlineView->ItemAtRow(row)) : nullptr;
}

void CZotUITreeView::DeselectAll()
{
    if (m_pOutlineView)
        m_pOutlineView->DeselectAll();
}

CZotUITreeView& CZotUITreeView::SetDragSourceMask(unsigned long mask, bool local)
{
    (local ? m_nLocalDragMask : m_nNonLocalDragMask) = mask;
    if (m_pOutlineView)
        m_pOutlineView->SetDraggingSourceOperationMask(static_cast<unsigned>(mask), local);
    return *this;
}

CZotUITreeView& CZotUITreeView::RegisterForDraggingTypes(const ZotTypeArray& types)
{
    m_aDraggedTypes = types;
    if (m_pOutlineView)
        m_pOutlineView->RegisterForDraggedTypes(types);
    return *this;
}

// ---- Events ----

void CZotUITreeView::OnSelChanged()
{
    if (!m_pOutlineView)
        return;
    const ZotIndexSet now = IndexSetOf(m_pOutlineView->SelectedRowIndexes());
    const long row = m_pOutlineView->SelectedRow();
    if (now == m_lastReportedSelection && row == m_nLastReportedRow)
        return;
    const ZotIndexSet previous = m_lastReportedSelection;
    m_sinkSelChanged.Invoke(previous, now);
    m_lastReportedSelection = now;
    m_nLastReportedRow = row;
    const OutlineItem object = m_pOutlineView->ItemAtRow(row);
    if (object && m_pDataSource->delegate() != nullptr &&
        m_pDataSource->IsGroupItem(*m_pOutlineView, object))
        m_pOutlineView->ExpandItem(object);
}

bool CZotUITreeView::OnModifySelection(const ZotIndexSet& current, const ZotIndexSet& proposed)
{
    return m_sinkModifySelection.Invoke(current, proposed);
}

void CZotUITreeView::OnItemExpanding(void* item)
{
    m_sinkItemExpanding.Invoke(item);
}

void CZotUITreeView::OnItemCollapsing(void* item)
{
    m_sinkItemCollapsing.Invoke(item);
}

bool CZotUITreeView::OnTextShouldEndEditing(void* item, const CStringW& text)
{
    CStringW copy(text);
    return m_sinkTextShouldEndEditing.Invoke(item, static_cast<void*>(&copy));
}

void CZotUITreeView::OnTextDidEndEditing(void* item, const CStringW* text)
{
    CStringW copy;
    if (text != nullptr)
        copy = *text;
    m_sinkTextDidEndEditing.Invoke(item, text != nullptr ? static_cast<void*>(&copy) : nullptr);
}

bool CZotUITreeView::OnDeclarePasteboardTypes(const ZotTreeItemArray& items, ZotTypeArray& types)
{
    return m_sinkDeclareTypes.Invoke(static_cast<void*>(nullptr), items, types);
}

bool CZotUITreeView::OnWriteItemsToPasteboard(const ZotTreeItemArray& items, Pasteboard& pb)
{
    ZotTypeArray types;
    if (!OnDeclarePasteboardTypes(items, types) || types.empty())
        return false;
    pb.DeclareTypes(types);
    for (const std::string& type : types)
    {
        ZotPropertyList list;
        for (void* item : items)
            if (!m_sinkWriteItem.Invoke(item, list, type))
                return false;
        if (type == kFilenamesPboardType)
            pb.SetFilenames(list);
        else
            pb.SetData(PropertyListData(list), type);
    }
    return true;
}

unsigned CZotUITreeView::OnValidateDrop(void* item, long index, const DraggingInfo& info)
{
    unsigned operation = kDragOperationNone;
    if (!m_sinkValidateDrop.Invoke(item, index, &info, &operation))
        return kDragOperationNone;
    return operation;
}

bool CZotUITreeView::OnAcceptDrop(void* item, long index, const DraggingInfo& info)
{
    return m_sinkAcceptDrop.Invoke(item, index, &info);
}

bool CZotUITreeView::ValidateMenuItem(MenuItem* item)
{
    return m_sinkValidateMenuItem.Invoke(item);
}

void CZotUITreeView::OnCommand(int command)
{
    m_sinkCommand.Invoke(command);
}
