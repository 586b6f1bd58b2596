/*
 * Shows rows of values in columns with selection, in-place editing and row dragging, for a flat
 * table and for an outline built on it. Clicks and keys go through ProposeSelection, which asks
 * the delegate before TakeSelection stores the rows; the program's own changes go straight to
 * TakeSelection. Editing borrows the window's field editor, and a finished text goes to the data
 * source through FinishEditing. An outline flattens its expanded items into rowItems_, so that the
 * table code can go on working with row numbers; Rebuild() must run whenever that list is to
 * change.
 */
#include "ui/TableView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/Application.h"
#include "ui/Menu.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

namespace platform::ui {

namespace {

// An outline deeper than this is taken as a data source that loops.
constexpr long kMaxOutlineDepth = 256;

// Return and Enter have separate key codes, and an event may be known only by its character, so
// any one of the three is enough.
bool IsReturnKey(const Event& e)
{
    return e.keyCode == kKeyCodeReturn || e.keyCode == kKeyCodeEnter || e.characters == "\r";
}

// The character 0x19 is the back tab, which Shift+Tab can send in place of a tab; EditorKey tells
// the two directions apart.
bool IsTabKey(const Event& e)
{
    return e.keyCode == kKeyCodeTab || e.characters == "\t" || e.characters == "\x19";
}

bool IsEscapeKey(const Event& e)
{
    return e.keyCode == kKeyCodeEscape || e.characters == "\x1b";
}

/** The value an edited text stands for: through the column's formatter, else the text itself. */
std::any ValueOfEditedText(const TableColumn& column, const std::string& text)
{
    // A text the formatter rejects is not lost: the error is dropped and the plain string is
    // returned. A data source must therefore be ready for a std::string even in a column that has
    // a formatter.
    if (auto f = column.DataCell()->GetFormatter())
    {
        std::string error;
        std::any parsed;
        if (f->GetObjectValue(text, parsed, error))
            return parsed;
    }
    return text;
}

} // namespace

// ---- TableColumn ----

TableColumn::TableColumn(std::string identifier) : identifier_(std::move(identifier))
{
}

void TableColumn::SetWidth(double w)
{
    // std::clamp needs its lower bound not to exceed the upper one. With a minimum of 50 and a
    // maximum of 20 the upper bound becomes 50, so the minimum wins.
    width_ = std::clamp(w, minWidth_, std::max(minWidth_, maxWidth_));
    if (table_ != nullptr)
        table_->Tile();
}

void TableColumn::SetHidden(bool h)
{
    hidden_ = h;
    if (table_ != nullptr)
        table_->Tile();
}

// ---- TableView: columns and content ----

TableView::TableView(Rect frame) : Control(frame)
{
    SetClassName("NSTableView");
    // The result passes on whether EditorKey used the key: 1 for Return, Tab and Escape, 0 for a
    // key that stays with the editor.
    SetHandler("fieldEditorKeyDown:", [this](const Args& args) -> std::intptr_t {
        return EditorKey(Arg<Event>(args, 0)) ? 1 : 0;
    });
    SetHandler("textDidChange:", [this](const Args&) -> std::intptr_t {
        NotifyRealisation(*this, "editing");
        return 1;
    });
    SetHandler("textViewDidChangeSelection:", [](const Args&) -> std::intptr_t { return 1; });
}

TableView::~TableView()
{
    // The field editor belongs to the window and columns are shared, so both can outlive the
    // table. The editor must let go of its client, and the columns of table_, or a later
    // SetWidth() would call Tile() on a table that is gone.
    AbortEditing();
    for (const auto& c : columns_)
        c->table_ = nullptr;
}

void TableView::AddTableColumn(std::shared_ptr<TableColumn> c)
{
    // A column belongs to one table at a time. One that already has a table, this one included, is
    // left where it is, so adding it twice changes nothing.
    if (!c || c->table_ != nullptr)
        return;
    c->table_ = this;
    columns_.push_back(std::move(c));
    Tile();
    Changed("columns");
}

void TableView::RemoveTableColumn(const TableColumn* c)
{
    auto it = std::find_if(columns_.begin(), columns_.end(), [&](const auto& x) { return x.get() == c; });
    if (it == columns_.end())
        return;
    if (editedColumn_ == it - columns_.begin())
        AbortEditing();
    (*it)->table_ = nullptr;
    columns_.erase(it);
    Tile();
    Changed("columns");
}

std::string TableView::AccessibleName() const
{
    // An explicit label wins; after it comes the title of the first visible column that has one,
    // and the name is empty when there is neither.
    if (!AccessibilityLabel().empty())
        return AccessibilityLabel();
    for (const auto& c : columns_)
        if (!c->IsHidden() && !c->Title().empty())
            return c->Title();
    return std::string();
}

TableColumn* TableView::ColumnAt(long i) const
{
    return i >= 0 && i < NumberOfColumns() ? columns_[static_cast<std::size_t>(i)].get() : nullptr;
}

TableColumn* TableView::TableColumnWithIdentifier(const std::string& id) const
{
    return ColumnAt(ColumnWithIdentifier(id));
}

long TableView::ColumnWithIdentifier(const std::string& id) const
{
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i]->Identifier() == id)
            return static_cast<long>(i);
    return -1;
}

void TableView::SetHasHeader(bool h)
{
    if (header_ == h)
        return;
    header_ = h;
    // In a scroll view the table's superview is the clip view and the scroll view is one step
    // further up. It has to lay out again because the header came or went.
    if (Superview() != nullptr)
        if (auto* scroll = dynamic_cast<ScrollView*>(Superview()->Superview()))
            scroll->Tile();
    SetNeedsDisplay(true);
}

void TableView::Tile()
{
    // The frame follows from the content. Visible columns of 100 and 60 with a spacing of 3 give a
    // width of 166; ten rows of 17 with a spacing of 2 give a height of 190. Without rows the
    // height is 0, so points below must be found through the scroll view.
    double width = 0;
    for (const auto& c : columns_)
        if (!c->IsHidden())
            width += c->Width() + spacing_.width;
    SetFrameSize({width, static_cast<double>(rows_) * (rowHeight_ + spacing_.height)});
    SetNeedsDisplay(true);
}

long TableView::CountRows()
{
    // No data source counts as no rows, and a negative answer is raised to 0, so that rows_ can
    // serve as an upper bound everywhere.
    return dataSource_ != nullptr ? std::max(0L, dataSource_->NumberOfRows(*this)) : 0;
}

void TableView::ReloadData()
{
    // The edit is dropped without storing its text, because its row number may mean another row
    // after the reload.
    AbortEditing();
    SetRowCount(CountRows());
}

void TableView::SetRowCount(long n)
{
    // rows_ is set first because TakeSelection checks against it. Rows past the new end leave the
    // selection: {1, 4} with three rows becomes {1}.
    rows_ = std::max(0L, n);
    std::set<long> kept;
    for (long r : selection_)
        if (r < rows_)
            kept.insert(r);
    if (kept != selection_)
        TakeSelection(kept);
    Tile();
    Changed("rows");
}

std::any TableView::ObjectValue(TableColumn* column, long row)
{
    if (dataSource_ == nullptr || row < 0 || row >= rows_)
        return {};
    return dataSource_->ObjectValue(*this, column, row);
}

// Loads the column's own cell with the state of one row. The rows of a column share that cell, so
// the reference describes this row only until the next call for the same column. The column index
// must be valid, since it is not checked here.
TextFieldCell& TableView::PreparedCell(long column, long row)
{
    TableColumn* col = ColumnAt(column);
    TextFieldCell& cell = *col->DataCell();
    cell.SetObjectValue(ObjectValue(col, row));
    cell.SetHighlighted(IsRowSelected(row));
    cell.SetIsGroup(IsGroup(row));
    cell.SetEditable(col->IsEditable());
    // The delegate comes last, so what it changes in the cell overrides the value and states set
    // above.
    WillDisplay(cell, col, row);
    return cell;
}

// ---- Geometry ----

Rect TableView::RectOfRow(long row) const
{
    if (row < 0 || row >= rows_)
        return {};
    // A row's rectangle includes its spacing, so rows touch without gaps. With a height of 17 and
    // a spacing of 2, row 2 begins at y 38 and is 19 high.
    const double pitch = rowHeight_ + spacing_.height;
    return {0, static_cast<double>(row) * pitch, Bounds().Width(), pitch};
}

Rect TableView::RectOfColumn(long column) const
{
    // A hidden column has an empty rectangle and takes no room, so callers can test IsEmpty()
    // instead of asking whether it is hidden.
    if (ColumnAt(column) == nullptr || ColumnAt(column)->IsHidden())
        return {};
    double x = 0;
    for (long i = 0; i < column; ++i)
        if (!columns_[static_cast<std::size_t>(i)]->IsHidden())
            x += columns_[static_cast<std::size_t>(i)]->Width() + spacing_.width;
    return {x, 0, ColumnAt(column)->Width() + spacing_.width, Bounds().Height()};
}

Rect TableView::FrameOfCell(long column, long row) const
{
    const Rect c = RectOfColumn(column), r = RectOfRow(row);
    if (c.IsEmpty() || r.IsEmpty())
        return {};
    // Half the spacing is taken off on each side. A column of 100 with a spacing of 3 spans 103,
    // and its cell is 100 wide again, 1.5 from the column's edge.
    return Rect(c.MinX(), r.MinY(), c.Width(), r.Height()).Inset(spacing_.width / 2, spacing_.height / 2);
}

long TableView::RowAtPoint(Point p) const
{
    const double pitch = rowHeight_ + spacing_.height;
    if (p.y < 0 || p.x < 0 || p.x >= Bounds().Width())
        return -1;
    // With a pitch of 19, y 40 falls in row 2. A point below the last row gives -1, just like one
    // outside the table's width.
    const long r = static_cast<long>(std::floor(p.y / pitch));
    return r < rows_ ? r : -1;
}

long TableView::ColumnAtPoint(Point p) const
{
    for (long i = 0; i < NumberOfColumns(); ++i)
    {
        const Rect c = RectOfColumn(i);
        // The left edge counts and the right one does not, so a point on the border of two columns
        // belongs to the second only.
        if (!c.IsEmpty() && p.x >= c.MinX() && p.x < c.MaxX())
            return i;
    }
    return -1;
}

std::pair<long, long> TableView::RowsInRect(const Rect& r) const
{
    if (r.IsEmpty() || rows_ == 0)
        return {0, 0};
    const double pitch = rowHeight_ + spacing_.height;
    // The answer is the first row and a count, partly covered rows included. At a pitch of 19, y
    // 30 to 60 gives first 1 and end 4, thus three rows. An area below the last row would give a
    // negative count, which becomes 0.
    const long first = std::max(0L, static_cast<long>(std::floor(r.MinY() / pitch)));
    const long end = std::min(rows_, static_cast<long>(std::ceil(r.MaxY() / pitch)));
    return {first, std::max(0L, end - first)};
}

void TableView::ScrollRowToVisible(long row)
{
    const Rect r = RectOfRow(row);
    if (r.IsEmpty())
        return;
    // The clip view's bounds are the visible part: move them so the row shows.
    View* clip = Superview();
    if (clip == nullptr)
        return;
    // The row's rectangle is in the table's coordinates; adding the frame's origin puts it into
    // those of the clip view. Nothing scrolls when the table is not itself the document view.
    if (auto* scroll = dynamic_cast<ScrollView*>(clip->Superview()); scroll != nullptr && scroll->DocumentView() == this)
        scroll->ScrollRectToVisible(r.Offset(Frame().origin.x, Frame().origin.y));
}

// ---- Selection ----

void TableView::TakeSelection(const std::set<long>& rows, long lead, bool notify)
{
    // Rows that do not exist are dropped silently, so callers may pass row numbers that a reload
    // has made stale.
    std::set<long> valid;
    for (long r : rows)
        if (r >= 0 && r < rows_)
            valid.insert(r);
    // The lead row is the one asked for if it is selected. If none was asked for (negative), the
    // old lead stays while it is still selected; otherwise the highest row leads. With rows {2,
    // 5}, a lead of 9 gives 5, while -1 with an old lead of 2 keeps 2.
    const long newLead = valid.empty() ? -1 : valid.count(lead) ? lead : valid.count(selectedRow_) && lead < 0 ? selectedRow_ : *valid.rbegin();
    if (valid == selection_ && newLead == selectedRow_)
        return;
    // Compared before valid is moved away. When only the lead moves, Changed() is sent but the
    // delegate is not told, since the set of rows is the same.
    const bool changed = valid != selection_;
    selection_ = std::move(valid);
    selectedRow_ = newLead;
    Changed("selection");
    if (changed && notify)
        SelectionChanged();
}

void TableView::SelectRowIndexes(const std::set<long>& rows, bool extend)
{
    // This is the program's way to select: neither ShouldSelect, FilterProposal nor multiple_ has
    // a say, unlike in ProposeSelection. The highest of the new rows becomes the lead.
    std::set<long> all = extend ? selection_ : std::set<long>{};
    all.insert(rows.begin(), rows.end());
    const long lead = rows.empty() ? -1 : *rows.rbegin();
    TakeSelection(all, lead);
}

void TableView::DeselectAll()
{
    TakeSelection({});
}

// The user's way to select. Rows already selected stay without asking; each new one needs
// ShouldSelect. The delegate may then replace the whole set, and only after that is it stored.
bool TableView::ProposeSelection(const std::set<long>& proposed)
{
    std::set<long> filtered;
    long lead = -1;
    for (long r : proposed)
        if (r >= 0 && r < rows_ && (selection_.count(r) != 0 || ShouldSelect(r)))
        {
            filtered.insert(r);
            lead = r;
        }
    // The set is walked in ascending order, so lead is the highest row accepted. Without multiple
    // selection {2, 5} is cut to {5}.
    if (!multiple_ && filtered.size() > 1)
        filtered = {lead};
    // Where an empty selection is not allowed, a proposal with nothing left in it keeps the old
    // one. A table that has no selection yet may stay without.
    if (filtered.empty() && !allowsEmpty_ && !selection_.empty())
        return false;
    // The delegate may change the proposal, so only a comparison with a copy tells whether
    // anything happened. A move of the lead alone returns false.
    const std::set<long> before = selection_;
    TakeSelection(FilterProposal(selection_, filtered), lead);
    return selection_ != before;
}

bool TableView::ShouldSelect(long row)
{
    return delegate_ == nullptr || delegate_->ShouldSelectRow(*this, row);
}

std::set<long> TableView::FilterProposal(const std::set<long>& current, const std::set<long>& proposed)
{
    return delegate_ != nullptr ? delegate_->SelectionForProposedSelection(*this, current, proposed) : proposed;
}

void TableView::SelectionChanged()
{
    if (delegate_ != nullptr)
        delegate_->SelectionDidChange(*this);
}

bool TableView::ShouldEdit(TableColumn* column, long row)
{
    return delegate_ == nullptr || delegate_->ShouldEditTableColumn(*this, column, row);
}

void TableView::WillDisplay(TextFieldCell& cell, TableColumn* column, long row)
{
    if (delegate_ != nullptr)
        delegate_->WillDisplayCell(*this, cell, column, row);
}

bool TableView::IsGroup(long row)
{
    return delegate_ != nullptr && delegate_->IsGroupRow(*this, row);
}

// ---- Editing ----

FieldEditor* TableView::CurrentEditor() const
{
    // The table is being edited only while the window's field editor has it as its client. When
    // another control takes the editor over, this returns null although editedRow_ may still hold
    // a row.
    Window* w = GetWindow();
    FieldEditor* editor = w != nullptr ? w->GetFieldEditor(false) : nullptr;
    return editor != nullptr && editor->Client() == this ? editor : nullptr;
}

bool TableView::EditColumn(long column, long row, bool select)
{
    Window* w = GetWindow();
    if (w == nullptr || ColumnAt(column) == nullptr || row < 0 || row >= rows_)
        return false;
    // An edit already open here must finish first, and the delegate may refuse that; the old edit
    // then stays open and the new one does not begin.
    if (!EndEditing(TextMovement::Other))
        return false;
    if (w->FirstResponder() != this && !w->MakeFirstResponder(this))
        return false;
    TextFieldCell& cell = PreparedCell(column, row);
    FieldEditor* editor = w->GetFieldEditor(true);
    // The editor may still be serving a text field in the same window. That field has to end its
    // edit now, while the editor still holds its text.
    if (auto* field = dynamic_cast<TextField*>(editor->Client()))
        field->EndEditing(TextMovement::Other);
    // The editor has no client while it is being set up. The table becomes its client only when
    // text and frame are in place, and until then CurrentEditor() finds no edit here.
    editor->SetClient(nullptr);
    editor->SetFieldEditor(true);
    editor->SetSecure(false);
    editor->SetEditable(true);
    editor->SetText(cell.StringValue());
    if (select)
        editor->SelectAll();
    editingFrame_ = cell.EditingFrameForCellFrame(FrameOfCell(column, row));
    editor->SetFrame(editingFrame_);
    editor->SetNextResponder(NextResponder());
    editor->SetClient(this);
    editedColumn_ = column;
    editedRow_ = row;
    ScrollRowToVisible(row);
    Changed("editing");
    return true;
}

bool TableView::ShouldEndEditing(const std::string& text)
{
    return delegate_ == nullptr || delegate_->TextShouldEndEditing(*this, text);
}

bool TableView::DoCommand(const Selector& sel)
{
    return delegate_ != nullptr && delegate_->DoCommandBySelector(*this, sel);
}

// Returns false only when the delegate refuses the text; the editor then stays open and callers
// such as MouseDown stop. With no edit open it returns true, so it can be called at any time
// before an action.
bool TableView::EndEditing(TextMovement movement)
{
    FieldEditor* editor = CurrentEditor();
    if (editor == nullptr)
        return true;
    // The text, and below it the column and row, are copied first because AbortEditing() empties
    // the editor and resets both indexes to -1.
    const std::string text = editor->Text();
    // A cancelled edit is not put to the delegate for approval, so it cannot be refused.
    const bool keep = movement == TextMovement::Return || movement == TextMovement::Tab ||
                      movement == TextMovement::Backtab || movement == TextMovement::Other;
    if (keep && !ShouldEndEditing(text))
        return false;
    TableColumn* column = ColumnAt(editedColumn_);
    const long row = editedRow_;
    // The edit is closed before the data source and delegate are called. A callback that reloads
    // the table or starts the next edit thus finds no edit open and does not end this one twice.
    AbortEditing();
    lastMovement_ = movement;
    SetNeedsDisplayInRect(RectOfRow(row));
    FinishEditing(column, row, movement, keep ? text : std::string(), keep);
    return true;
}

void TableView::FinishEditing(TableColumn* column, long row, TextMovement m, const std::string& text, bool keep)
{
    // A cancelled edit stores nothing, but the delegate is still told that it ended, with an empty
    // text and the movement.
    if (keep && dataSource_ != nullptr && column != nullptr)
        dataSource_->SetObjectValue(*this, ValueOfEditedText(*column, text), column, row);
    if (delegate_ != nullptr)
        delegate_->TextDidEndEditing(*this, column, row, m, text);
}

void TableView::AbortEditing()
{
    FieldEditor* editor = CurrentEditor();
    if (editor == nullptr)
        return;
    // Letting go of the client comes before clearing the text, so the clearing is no longer done
    // in the table's name. Neither delegate nor data source is asked, and a second call does
    // nothing.
    editor->SetClient(nullptr);
    editor->SetText({});
    editedColumn_ = editedRow_ = -1;
    editingFrame_ = {};
    Changed("editing");
}

bool TableView::EditorKey(const Event& e)
{
    // The key counts as used even when the delegate refuses to end the edit. The editor then stays
    // open and does not take the Return as text.
    if (IsReturnKey(e))
        return EndEditing(TextMovement::Return), true;
    if (IsTabKey(e))
    {
        const bool back = (e.modifierFlags & kShiftKeyMask) != 0 || e.characters == "\x19";
        EndEditing(back ? TextMovement::Backtab : TextMovement::Tab);
        return true;
    }
    if (IsEscapeKey(e))
    {
        // Escape is the completion command; unless the delegate takes it, it cancels.
        if (!DoCommand("complete:"))
            EndEditing(TextMovement::Cancel);
        return true;
    }
    return false;
}

// ---- Drag and drop ----

bool TableView::WriteRows(const std::vector<long>& rows, Pasteboard& pb)
{
    return dataSource_ != nullptr && dataSource_->WriteRows(*this, rows, pb);
}

bool TableView::WriteRowsForDrag(const std::vector<long>& rows, Pasteboard& pb)
{
    // Every row is checked before the data source is asked, so one bad row refuses the whole drag.
    for (long r : rows)
        if (r < 0 || r >= rows_)
            return false;
    if (rows.empty() || !WriteRows(rows, pb))
    {
        // The pasteboard has a fixed name and may still hold an earlier drag's rows. It is emptied
        // so that a refused drag leaves nothing to drop.
        pb.ClearContents();
        return false;
    }
    return true;
}

void TableView::ProposedDrop(Point p, long& row, DropOperation& op) const
{
    // The upper quarter of a row means above it, the lower quarter above the next one, and the
    // half between means on it. For row 3 from y 60 to 80, y 63 gives above 3, y 70 on 3 and y 77
    // above 4. Below all rows the drop goes after the last.
    const long r = RowAtPoint(p);
    if (r < 0)
    {
        row = rows_;
        op = DropOperation::Above;
        return;
    }
    const Rect rect = RectOfRow(r);
    const double f = (p.y - rect.MinY()) / rect.Height();
    if (f < 0.25)
        row = r, op = DropOperation::Above;
    else if (f > 0.75)
        row = r + 1, op = DropOperation::Above;
    else
        row = r, op = DropOperation::On;
}

unsigned TableView::ValidateDropAt(const DraggingInfo& info, Point p)
{
    if (dataSource_ == nullptr)
        return kDragOperationNone;
    // ProposedDrop sets row and op on every path, so they need no initial value.
    long row;
    DropOperation op;
    ProposedDrop(p, row, op);
    return dataSource_->ValidateDrop(*this, info, row, op);
}

bool TableView::AcceptDropAt(const DraggingInfo& info, Point p)
{
    if (dataSource_ == nullptr)
        return false;
    long row;
    DropOperation op;
    ProposedDrop(p, row, op);
    // The data source may have moved the target while validating: use its answer.
    if (dataSource_->ValidateDrop(*this, info, row, op) == kDragOperationNone)
        return false;
    return dataSource_->AcceptDrop(*this, info, row, op);
}

unsigned TableView::DraggingUpdated(const DraggingInfo& info)
{
    if (info.pasteboard == nullptr || !info.pasteboard->AvailableTypeFromArray(draggedTypes_))
        return kDragOperationNone;
    // Only operations that both the data source and the drag's source permit remain; if they have
    // none in common, the result is none. A null view in the conversion stands for the window's
    // coordinates.
    return ValidateDropAt(info, ConvertPointFromView(info.location, nullptr)) & info.sourceOperationMask;
}

bool TableView::PerformDragOperation(const DraggingInfo& info)
{
    // The drop is validated again here, so it does not depend on an earlier DraggingUpdated call
    // or on its answer still holding.
    if (DraggingUpdated(info) == kDragOperationNone)
        return false;
    return AcceptDropAt(info, ConvertPointFromView(info.location, nullptr));
}

namespace {

Point ScreenPointOf(const Event& e)
{
    // Without a window the event's location is taken as a screen point as it is.
    return e.window != nullptr ? e.window->ConvertPointToScreen(e.locationInWindow) : e.locationInWindow;
}

/** What the destination learns of a drag of source's rows inside the program. */
DraggingInfo LocalDrag(TableView& source, Pasteboard& pb, Point inDestWindow)
{
    DraggingInfo info;
    info.pasteboard = &pb;
    info.sourceOperationMask = source.DraggingSourceOperationMask(true);
    info.source = &source;
    info.location = inDestWindow;
    return info;
}

/** Validates and performs a drop; the operation done, or none. */
unsigned DropOn(TableView& dest, const DraggingInfo& info)
{
    // One drop can ask a table's ValidateDrop three times: here, in PerformDragOperation and in
    // AcceptDropAt. An implementation must therefore answer without acting on the drop.
    const unsigned op = dest.DraggingUpdated(info);
    if (op == kDragOperationNone || !dest.PerformDragOperation(info))
        return kDragOperationNone;
    return op;
}

} // namespace

// Does a whole drag in one call, without mouse events, through the same pasteboard and checks as
// the gesture. The point is in the coordinates of the destination's window.
unsigned DragRowsBetween(TableView& source, const std::vector<long>& rows, TableView& dest, Point inDestWindow)
{
    Pasteboard& pb = Pasteboard::WithName(kDragPboard);
    if (!source.WriteRowsForDrag(rows, pb))
        return kDragOperationNone;
    return DropOn(dest, LocalDrag(source, pb, inDestWindow));
}

TableView* DropTableAtScreenPoint(Point screen)
{
    Window* w = App().WindowAtScreenPoint(screen);
    View* hit = w != nullptr && w->ContentView() != nullptr
                    ? w->ContentView()->HitTest(w->ConvertPointFromScreen(screen))
                    : nullptr;
    const Pasteboard& pb = Pasteboard::WithName(kDragPboard);
    // Walks up from the deepest view under the point. The first table found decides: if it does
    // not accept the types on the pasteboard, the result is null, and a table further out is not
    // tried.
    for (View* v = hit; v != nullptr; v = v->Superview())
    {
        auto* table = dynamic_cast<TableView*>(v);
        // The empty part of a scroll view below the rows is still its table's.
        if (auto* scroll = dynamic_cast<ScrollView*>(v); table == nullptr && scroll != nullptr)
            table = dynamic_cast<TableView*>(scroll->DocumentView());
        if (table != nullptr)
            return pb.AvailableTypeFromArray(table->RegisteredDraggedTypes()) ? table : nullptr;
    }
    return nullptr;
}

// ---- The drag gesture ----

void TableView::ArmDrag(const Event& press, long row)
{
    // A press only prepares a drag; MouseDragged starts it once the pointer has moved far enough.
    // The origin is kept in screen coordinates, because the drag may end over another window.
    dragArmed_ = true;
    dragging_ = false;
    dragPressRow_ = row;
    dragOrigin_ = ScreenPointOf(press);
    dragOperation_ = kDragOperationNone;
}

void TableView::MouseDragged(const Event& e)
{
    if (!dragArmed_ && !dragging_)
    {
        Control::MouseDragged(e);
        return;
    }
    const Point at = ScreenPointOf(e);
    if (!dragging_)
    {
        // The distance is measured in a straight line: 3 across and 4 down count as 5. Smaller
        // moves leave the drag armed, so a slightly shaky click remains a click.
        if (std::hypot(at.x - dragOrigin_.x, at.y - dragOrigin_.y) < kDragThreshold)
            return;
        // Disarmed before the rows are written, so that a refusal is final: later moves of the
        // same press go to Control and the data source is not asked again.
        dragArmed_ = false;
        // A press on a selected row drags the whole selection, else that row alone.
        std::vector<long> rows{dragPressRow_};
        if (IsRowSelected(dragPressRow_))
            rows.assign(selection_.begin(), selection_.end());
        lastDragResult_ = kDragOperationNone;
        if (!WriteRowsForDrag(rows, Pasteboard::WithName(kDragPboard)))
            return;
        dragRows_ = std::move(rows);
        dragging_ = true;
        Changed("dragging");
    }
    dragOperation_ = kDragOperationNone;
    // Worked out afresh at each move, so it returns to none as soon as the pointer leaves a table
    // that accepts the rows. The point is converted for the destination's window, which need not
    // be this one.
    if (TableView* dest = DropTableAtScreenPoint(at))
        dragOperation_ =
            dest->DraggingUpdated(LocalDrag(*this, Pasteboard::WithName(kDragPboard), dest->GetWindow()->ConvertPointFromScreen(at)));
}

void TableView::MouseUp(const Event& e)
{
    dragArmed_ = false;
    if (!dragging_)
    {
        // Reading the flag also clears it, so it works for one release only. Here a plain click
        // inside a larger selection finally narrows it to the pressed row.
        if (std::exchange(narrowOnRelease_, false))
            ProposeSelection({dragPressRow_});
        Control::MouseUp(e);
        return;
    }
    narrowOnRelease_ = false;
    // The drag is over before the drop runs, so callbacks of the data sources no longer find the
    // table dragging. The result is stored before Changed(), for whoever reads it on that notice.
    dragging_ = false;
    dragOperation_ = kDragOperationNone;
    const Point at = ScreenPointOf(e);
    unsigned result = kDragOperationNone;
    if (TableView* dest = DropTableAtScreenPoint(at))
        result = DropOn(*dest, LocalDrag(*this, Pasteboard::WithName(kDragPboard), dest->GetWindow()->ConvertPointFromScreen(at)));
    lastDragResult_ = result;
    Changed("dragging");
}

// ---- Input and drawing ----

void TableView::MouseDown(const Event& e)
{
    Window* w = GetWindow();
    if (w != nullptr && w->FirstResponder() != this)
        w->MakeFirstResponder(this);
    // If the delegate refuses the edited text, the click ends here: selection, clicked row and
    // action stay untouched.
    if (!EndEditing(TextMovement::Other))
        return;
    const Point p = ConvertPointFromView(e.locationInWindow, nullptr);
    const long row = RowAtPoint(p), column = ColumnAtPoint(p);
    clickedRow_ = row;
    clickedColumn_ = column;
    // A press below the rows can only clear the selection. It arms no drag and sends no action.
    if (row < 0)
    {
        if (allowsEmpty_)
            ProposeSelection({});
        return;
    }
    // Command toggles the row in the present selection; Shift selects from the lead to the row.
    // With lead 2, Shift and a press on row 5 propose {2, 3, 4, 5}. Without multiple selection
    // both keys are ignored.
    std::set<long> proposed{row};
    if (multiple_ && (e.modifierFlags & kCommandKeyMask))
    {
        proposed = selection_;
        if (!proposed.erase(row))
            proposed.insert(row);
    }
    else if (multiple_ && (e.modifierFlags & kShiftKeyMask) && selectedRow_ >= 0)
    {
        proposed.clear();
        for (long r = std::min(row, selectedRow_); r <= std::max(row, selectedRow_); ++r)
            proposed.insert(r);
    }
    // A plain press in a selection of several rows may start dragging them
    // all: the selection narrows to the row only when the button comes up
    // without a drag.
    const bool deferred = e.clickCount == 1 && proposed.size() == 1 && selection_.size() > 1 && IsRowSelected(row) &&
                          (e.modifierFlags & (kCommandKeyMask | kShiftKeyMask)) == 0;
    if (!deferred)
        ProposeSelection(proposed);
    // Only the first press of a series arms a drag, so a double click cannot start one.
    if (e.clickCount == 1)
        ArmDrag(e, row);
    narrowOnRelease_ = deferred;
    if (e.clickCount == 2)
    {
        TableColumn* col = ColumnAt(column);
        // The selection is checked again because the delegate may have refused the row just above.
        // A press outside any column gives a null column and falls through to the double action.
        if (col != nullptr && col->IsEditable() && IsRowSelected(row) && ShouldEdit(col, row))
            EditColumn(column, row, true);
        else if (!doubleAction_.empty())
            App().SendAction(doubleAction_, Target(), this);
        return;
    }
    SendAction();
}

void TableView::KeyDown(const Event& e)
{
    // The table stays first responder during an edit, so keys arrive here and must be handed on;
    // otherwise arrows and letters would move the selection instead of changing the text.
    if (FieldEditor* editor = CurrentEditor())
    {
        editor->KeyDown(e);
        return;
    }
    if ((e.keyCode == kKeyCodeDownArrow || e.keyCode == kKeyCodeUpArrow) && rows_ > 0)
    {
        // With nothing selected, Down starts from -1 and reaches row 0, while Up starts from rows_
        // and reaches the last row. The clamp stops at both ends, so Down on the last row stays
        // there.
        const long from = selectedRow_ < 0 ? (e.keyCode == kKeyCodeDownArrow ? -1 : rows_) : selectedRow_;
        const long to = std::clamp(from + (e.keyCode == kKeyCodeDownArrow ? 1 : -1), 0L, rows_ - 1);
        ProposeSelection({to});
        ScrollRowToVisible(to);
        return;
    }
    const char32_t first = FirstCodePoint(e.characters);
    // Shift is left out on purpose of the test, so capital letters still reach TypeSelect.
    const bool commandless = (e.modifierFlags & (kCommandKeyMask | kControlKeyMask | kAlternateKeyMask)) == 0;
    if (commandless && (e.keyCode == kKeyCodeHome || e.keyCode == kKeyCodeEnd || first == kHomeFunctionKey ||
                        first == kEndFunctionKey))
    {
        if (rows_ > 0)
        {
            const long to = e.keyCode == kKeyCodeHome || first == kHomeFunctionKey ? 0 : rows_ - 1;
            ProposeSelection({to});
            ScrollRowToVisible(to);
        }
        return;
    }
    if (commandless && TypeSelect(e))
        return;
    Control::KeyDown(e);
}

namespace
{

/** Text compared without regard to case (the ASCII letters; other characters as they are). */
std::string FoldedCase(std::string text)
{
    // Only bytes from A to Z are changed. The bytes of longer UTF-8 characters lie outside that
    // range, so such characters stay intact.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

// Selects the next row whose text begins with what has been typed. True means the key was used as
// text, even if no row matched; false lets KeyDown pass it on.
bool TableView::TypeSelect(const Event& e)
{
    const char32_t c = FirstCodePoint(e.characters);
    // Text only: no control character, no function key, no blank to begin a search.
    if (e.characters.empty() || c < 0x20 || c == 0x7f || (c >= kUpArrowFunctionKey && c <= kLastFunctionKey) ||
        (c == ' ' && typeSelect_.empty()))
        return false;
    if (rows_ <= 0 || NumberOfColumns() == 0)
        return true;
    // A pause of a second starts a new search.
    if (typeSelect_.empty() || e.timestamp - typeSelectTime_ > kTypeSelectPause || e.timestamp < typeSelectTime_)
        typeSelect_.clear();
    // The pause is counted from the latest key, not from the first, so a long name can be typed as
    // long as no single gap is too great.
    typeSelectTime_ = e.timestamp;
    typeSelect_ += e.characters;
    // The same letter again and again steps through the rows that start with it.
    const std::string letter = Utf8OfCodePoint(c);
    // The text is compared piece by piece with its last character. "bb" therefore searches for "b"
    // again, while "be" is searched as it stands.
    bool repeated = typeSelect_.size() > letter.size();
    for (std::size_t at = 0; repeated && at < typeSelect_.size(); at += letter.size())
        repeated = typeSelect_.compare(at, letter.size(), letter) == 0;
    const std::string wanted = FoldedCase(repeated ? letter : typeSelect_);
    // A longer text may still fit the row it found; a new search looks past it.
    const bool fresh = typeSelect_.size() == e.characters.size() || repeated;
    // With the rows Bach, Berg and Brahms and Bach selected, "b" starts at row 1 and finds Berg. A
    // following "e" starts at Berg itself and stays there, whereas a second "b" goes on to Brahms.
    const long start = selectedRow_ < 0 ? 0 : (fresh ? selectedRow_ + 1 : selectedRow_);
    long column = 0;
    if (auto* outline = dynamic_cast<OutlineView*>(this))
        for (long i = 0; i < NumberOfColumns(); ++i)
            if (ColumnAt(i) == outline->OutlineTableColumn())
                column = i;
    // Goes round all rows once, wrapping at the end, so a fresh search comes to the selected row
    // last. The remainder also brings a start just past the last row back to 0.
    for (long n = 0; n < rows_; ++n)
    {
        const long row = (start + n) % rows_;
        // rfind with position 0 tests the beginning of the text only. Preparing the cell also
        // calls the delegate's WillDisplayCell, so it can be asked about rows that are not on
        // screen.
        if (FoldedCase(PreparedCell(column, row).StringValue()).rfind(wanted, 0) == 0)
        {
            if (row != selectedRow_ || NumberOfSelectedRows() != 1)
                ProposeSelection({row});
            ScrollRowToVisible(row);
            break;
        }
    }
    return true;
}

void TableView::RightMouseDown(const Event& e)
{
    EndEditing(TextMovement::Other);
    // The clicked row and column are set before the base class handles the press, so a menu opened
    // from there can ask which row it is for. The selection does not follow the click.
    const Point p = ConvertPointFromView(e.locationInWindow, nullptr);
    clickedRow_ = RowAtPoint(p);
    clickedColumn_ = ColumnAtPoint(p);
    View::RightMouseDown(e);
}

Menu* TableView::MenuForEvent(const Event& e)
{
    return View::MenuForEvent(e);
}

void TableView::DrawRect(const Rect& dirtyRect)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    // Only the rows that show are asked for their values.
    const Rect area = dirtyRect.Intersection(VisibleRect());
    // Dirty and visible areas are intersected first, so a long table costs only as much as the
    // rows on screen.
    const auto [first, count] = RowsInRect(area);
    for (long row = first; row < first + count; ++row)
    {
        if (IsRowSelected(row))
        {
            ctx->SetFillColor(Color::Rgba(0.2, 0.4, 0.9));
            BezierPath::FillRect(RectOfRow(row));
        }
        for (long column = 0; column < NumberOfColumns(); ++column)
        {
            // The cell being edited is left out because the editor's text is drawn in its place
            // below; drawing both would lay the stored value under the typed one.
            if (ColumnAt(column)->IsHidden() || (row == editedRow_ && column == editedColumn_))
                continue;
            const Rect frame = FrameOfCell(column, row);
            if (!frame.Intersects(area))
                continue;
            PreparedCell(column, row).DrawWithFrame(frame, *this);
        }
    }
    if (editedRow_ >= 0)
        if (FieldEditor* editor = CurrentEditor())
            ctx->DrawText(editor->Text(), editingFrame_, Font::SystemFont(13), Color::Black());
}

// ---- OutlineView ----

OutlineView::OutlineView(Rect frame) : TableView(frame)
{
    SetClassName("NSOutlineView");
}

TableColumn* OutlineView::OutlineTableColumn() const
{
    // The stored pointer is only compared, not used, until it is found among the present columns.
    // If its column has been removed, the first column takes over.
    for (const auto& c : TableColumns())
        if (c.get() == outlineColumn_)
            return outlineColumn_;
    return ColumnAt(0);
}

// Adds rows depth first, each parent directly before its children. With A open over A1, followed
// by B, the rows are A (level 0, index 0), A1 (level 1, index 0) and B (level 0, index 1).
// ExpandItem and CollapseItem rely on this order to find descendants.
void OutlineView::AddChildren(const OutlineItem& parent, long level, std::vector<Row>& out)
{
    if (level >= kMaxOutlineDepth)
        return;
    const long n = source_->NumberOfChildren(*this, parent);
    for (long i = 0; i < n; ++i)
    {
        OutlineItem item = source_->Child(*this, i, parent);
        if (!item)
            continue;
        out.push_back({item, parent, level, i});
        // expanded_ can hold items that have no row now. A child left open under a closed parent
        // shows its own children again when the parent is reopened.
        if (expanded_.count(item) != 0)
            AddChildren(item, level + 1, out);
    }
}

void OutlineView::Rebuild()
{
    // The selection is noted as items, because row numbers lose their meaning with the new list.
    // This must happen while rowItems_ is still the old one.
    std::vector<OutlineItem> selected;
    for (long r : SelectedRowIndexes())
        selected.push_back(ItemAtRow(r));
    const OutlineItem lead = ItemAtRow(SelectedRow());
    std::vector<Row> rows;
    if (source_ != nullptr)
        AddChildren(nullptr, 0, rows);
    // The rows are the source's items as they are now before anything hears
    // of the emptied selection: the items of the old rows may be gone with
    // the source's change, and the realisation reads the rows' states (its
    // accessible cells ask whether a row opens) while it takes the change.
    rowItems_ = std::move(rows);
    TakeSelection({}, -1, false);
    SetRowCount(static_cast<long>(rowItems_.size()));
    // The selection follows its items to their new rows; the delegate hears
    // of it only when items left it.
    std::set<long> now;
    for (const OutlineItem& item : selected)
        if (long r = RowForItem(item); r >= 0)
            now.insert(r);
    TakeSelection(now, RowForItem(lead), false);
    if (now.size() != selected.size())
        SelectionChanged();
}

long OutlineView::CountRows()
{
    // Counts the flattened list, not the source, so a change in the source shows only after the
    // next Rebuild().
    return static_cast<long>(rowItems_.size());
}

void OutlineView::ReloadData()
{
    AbortEditing();
    Rebuild();
}

void OutlineView::ReloadItem(const OutlineItem& item, bool children)
{
    // A null item stands for the root, so everything is reloaded. A single item without its
    // children needs only a redraw, since values are asked for anew when drawn.
    if (children || !item)
    {
        AbortEditing();
        Rebuild();
    }
    const long row = RowForItem(item);
    if (row >= 0)
        SetNeedsDisplayInRect(RectOfRow(row));
}

std::any OutlineView::ObjectValue(TableColumn* column, long row)
{
    if (source_ == nullptr || row < 0 || row >= NumberOfRows())
        return {};
    return source_->ObjectValue(*this, column, rowItems_[static_cast<std::size_t>(row)].item);
}

OutlineItem OutlineView::ItemAtRow(long row) const
{
    return row >= 0 && row < static_cast<long>(rowItems_.size()) ? rowItems_[static_cast<std::size_t>(row)].item
                                                                 : nullptr;
}

long OutlineView::RowForItem(const OutlineItem& item) const
{
    if (!item)
        return -1;
    // Searches from the top, at a cost that grows with the number of rows. If an item appears more
    // than once, its first row is the answer.
    for (std::size_t i = 0; i < rowItems_.size(); ++i)
        if (rowItems_[i].item == item)
            return static_cast<long>(i);
    return -1;
}

long OutlineView::LevelForRow(long row) const
{
    return row >= 0 && row < static_cast<long>(rowItems_.size()) ? rowItems_[static_cast<std::size_t>(row)].level : -1;
}

OutlineItem OutlineView::ParentForItem(const OutlineItem& item) const
{
    const long row = RowForItem(item);
    return row >= 0 ? rowItems_[static_cast<std::size_t>(row)].parent : nullptr;
}

bool OutlineView::IsExpandable(const OutlineItem& item)
{
    return source_ != nullptr && item && source_->IsItemExpandable(*this, item);
}

bool OutlineView::IsItemExpanded(const OutlineItem& item) const
{
    // Being in expanded_ is not enough: an item inside a closed parent has no row and counts as
    // not expanded.
    return item && expanded_.count(item) != 0 && (RowForItem(item) >= 0);
}

bool OutlineView::ExpandItem(const OutlineItem& item, bool children)
{
    if (RowForItem(item) < 0 || !IsExpandable(item))
        return false;
    if (!IsItemExpanded(item))
    {
        if (odelegate_ != nullptr && !odelegate_->ShouldExpandItem(*this, item))
            return false;
        if (odelegate_ != nullptr)
            odelegate_->ItemWillExpand(*this, item);
        // Must come before Rebuild(), which adds children only for items in this set.
        expanded_.insert(item);
        Rebuild();
        if (odelegate_ != nullptr)
            odelegate_->ItemDidExpand(*this, item);
    }
    if (children)
    {
        // The direct children are collected first because each ExpandItem rebuilds the rows and
        // shifts the numbers below. For an item at level 1 followed by levels 2, 3, 2, 1, the two
        // rows at level 2 are taken and the last row ends the search.
        std::vector<OutlineItem> kids;
        const long row = RowForItem(item);
        for (long r = row + 1; r < NumberOfRows() && LevelForRow(r) > LevelForRow(row); ++r)
            if (LevelForRow(r) == LevelForRow(row) + 1)
                kids.push_back(ItemAtRow(r));
        for (const OutlineItem& k : kids)
            ExpandItem(k, true);
    }
    return true;
}

bool OutlineView::CollapseItem(const OutlineItem& item, bool children)
{
    const long row = RowForItem(item);
    if (row < 0 || !IsItemExpanded(item))
        return false;
    if (odelegate_ != nullptr && !odelegate_->ShouldCollapseItem(*this, item))
        return false;
    if (odelegate_ != nullptr)
        odelegate_->ItemWillCollapse(*this, item);
    // Runs before Rebuild(), while the descendants still have rows. Without this step they stay in
    // expanded_ and come back open with their parent.
    if (children)
        for (long r = row + 1; r < NumberOfRows() && LevelForRow(r) > LevelForRow(row); ++r)
            expanded_.erase(ItemAtRow(r));
    // Rows below the collapsed item move or vanish, so an edit there cannot keep its row number.
    // An edit at or above the item goes on.
    if (EditedRow() > row)
        AbortEditing();
    expanded_.erase(item);
    Rebuild();
    if (odelegate_ != nullptr)
        odelegate_->ItemDidCollapse(*this, item);
    return true;
}

bool OutlineView::EditItem(const OutlineItem& item, bool select)
{
    const long row = RowForItem(item);
    TableColumn* col = OutlineTableColumn();
    if (row < 0 || col == nullptr)
        return false;
    // The column is found again by its identifier and the first match counts, so the outline
    // column's identifier should not be used by a column before it.
    return EditColumn(ColumnWithIdentifier(col->Identifier()), row, select);
}

Rect OutlineView::DisclosureFrame(long row) const
{
    TableColumn* col = OutlineTableColumn();
    if (col == nullptr || row < 0 || row >= NumberOfRows())
        return {};
    const Rect c = RectOfColumn(ColumnWithIdentifier(col->Identifier()));
    const Rect r = RectOfRow(row);
    // At level 2 with an indentation of 16 the triangle's area starts 32 from the column's left
    // edge. FrameOfCell adds the same indent plus kDisclosureWidth, so the text begins where this
    // area ends.
    return {c.MinX() + static_cast<double>(LevelForRow(row)) * indentation_, r.MinY(), kDisclosureWidth, r.Height()};
}

Rect OutlineView::FrameOfCell(long column, long row) const
{
    Rect f = TableView::FrameOfCell(column, row);
    TableColumn* col = OutlineTableColumn();
    if (f.IsEmpty() || col == nullptr || ColumnAt(column) != col)
        return f;
    const double indent = static_cast<double>(LevelForRow(row)) * indentation_ + kDisclosureWidth;
    f.origin.x += indent;
    // Deep levels in a narrow column may leave no room; the width then stops at 0 instead of
    // turning negative.
    f.size.width = std::max(0.0, f.size.width - indent);
    return f;
}

bool OutlineView::ShouldSelect(long row)
{
    // The outline's delegate thinks in items, so here and in the methods below the row is turned
    // into its item. SelectionForProposedSelection is the exception and gets row numbers.
    return odelegate_ == nullptr || odelegate_->ShouldSelectItem(*this, ItemAtRow(row));
}

std::set<long> OutlineView::FilterProposal(const std::set<long>& current, const std::set<long>& proposed)
{
    return odelegate_ != nullptr ? odelegate_->SelectionForProposedSelection(*this, current, proposed) : proposed;
}

void OutlineView::SelectionChanged()
{
    if (odelegate_ != nullptr)
        odelegate_->SelectionDidChange(*this);
}

bool OutlineView::ShouldEdit(TableColumn* column, long row)
{
    return odelegate_ == nullptr || odelegate_->ShouldEditTableColumn(*this, column, ItemAtRow(row));
}

void OutlineView::WillDisplay(TextFieldCell& cell, TableColumn* column, long row)
{
    if (odelegate_ != nullptr)
        odelegate_->WillDisplayCell(*this, cell, column, ItemAtRow(row));
}

bool OutlineView::IsGroup(long row)
{
    return odelegate_ != nullptr && odelegate_->IsGroupItem(*this, ItemAtRow(row));
}

bool OutlineView::ShouldEndEditing(const std::string& text)
{
    return odelegate_ == nullptr || odelegate_->TextShouldEndEditing(*this, text);
}

bool OutlineView::DoCommand(const Selector& sel)
{
    return odelegate_ != nullptr && odelegate_->DoCommandBySelector(*this, sel);
}

void OutlineView::FinishEditing(TableColumn* column, long row, TextMovement m, const std::string& text, bool keep)
{
    // The item is null if the row no longer exists; then nothing is stored, though the delegate
    // still hears that the edit ended.
    const OutlineItem item = ItemAtRow(row);
    if (keep && source_ != nullptr && column != nullptr && item)
        source_->SetObjectValue(*this, ValueOfEditedText(*column, text), column, item);
    if (odelegate_ != nullptr)
        odelegate_->TextDidEndEditing(*this, column, item, m, text);
}

bool OutlineView::WriteRows(const std::vector<long>& rows, Pasteboard& pb)
{
    if (source_ == nullptr)
        return false;
    std::vector<OutlineItem> items;
    for (long r : rows)
        items.push_back(ItemAtRow(r));
    return source_->WriteItems(*this, items, pb);
}

bool OutlineView::WriteItemsForDrag(const std::vector<OutlineItem>& items, Pasteboard& pb)
{
    std::vector<long> rows;
    for (const OutlineItem& item : items)
    {
        const long r = RowForItem(item);
        // An item inside a closed parent has no row. One such item refuses the whole drag before
        // the pasteboard is touched.
        if (r < 0)
            return false;
        rows.push_back(r);
    }
    return WriteRowsForDrag(rows, pb);
}

void OutlineView::ProposedDropItem(Point p, OutlineItem& item, long& index) const
{
    const long r = RowAtPoint(p);
    if (r < 0)
    {
        // Below all rows the drop goes to the root, after its last item; the rows at level 0 are
        // counted to get that index.
        item = nullptr;
        index = 0;
        for (const Row& row : rowItems_)
            index += row.level == 0;
        return;
    }
    const Row& row = rowItems_[static_cast<std::size_t>(r)];
    const Rect rect = RectOfRow(r);
    const double f = (p.y - rect.MinY()) / rect.Height();
    // An index of -1 means on the item itself. With A open over A1, followed by B, the lower
    // quarter of A gives A at index 0, since that gap lies above A1. The lower quarter of B gives
    // the root at index 2, and the middle of B gives B at -1.
    if (f < 0.25)
        item = row.parent, index = row.index;
    else if (f > 0.75 && !IsItemExpanded(row.item))
        item = row.parent, index = row.index + 1;
    else if (f > 0.75)
        item = row.item, index = 0;
    else
        item = row.item, index = -1;
}

unsigned OutlineView::ValidateDropAt(const DraggingInfo& info, Point p)
{
    if (source_ == nullptr)
        return kDragOperationNone;
    OutlineItem item;
    long index;
    ProposedDropItem(p, item, index);
    return source_->ValidateDrop(*this, info, item, index);
}

bool OutlineView::AcceptDropAt(const DraggingInfo& info, Point p)
{
    if (source_ == nullptr)
        return false;
    OutlineItem item;
    long index;
    ProposedDropItem(p, item, index);
    return source_->AcceptDrop(*this, info, item, index);
}

void OutlineView::MouseDown(const Event& e)
{
    const Point p = ConvertPointFromView(e.locationInWindow, nullptr);
    const long row = RowAtPoint(p);
    // Tested before the table sees the press, so opening or closing an item neither selects its
    // row nor arms a drag. Option applies it to the descendants too.
    if (row >= 0 && DisclosureFrame(row).Contains(p))
    {
        const OutlineItem item = ItemAtRow(row);
        if (IsItemExpanded(item))
            CollapseItem(item, (e.modifierFlags & kAlternateKeyMask) != 0);
        else
            ExpandItem(item, (e.modifierFlags & kAlternateKeyMask) != 0);
        return;
    }
    TableView::MouseDown(e);
}

void OutlineView::KeyDown(const Event& e)
{
    // During an edit the arrows belong to the text, so they go to the table, which hands them to
    // the editor.
    if (CurrentEditor() == nullptr && SelectedRow() >= 0 &&
        (e.keyCode == kKeyCodeRightArrow || e.keyCode == kKeyCodeLeftArrow))
    {
        const OutlineItem item = ItemAtRow(SelectedRow());
        // Right only opens an item. Left closes it or, if that did not happen, proposes its
        // parent; an item at the top has no parent row, so nothing moves.
        if (e.keyCode == kKeyCodeRightArrow)
            ExpandItem(item);
        else if (!CollapseItem(item))
            if (long parent = RowForItem(ParentForItem(item)); parent >= 0)
                ProposeSelection({parent});
        return;
    }
    TableView::KeyDown(e);
}

void OutlineView::DrawRect(const Rect& dirtyRect)
{
    // The cells and selection colours are drawn first, so that the triangles lie on top of them.
    TableView::DrawRect(dirtyRect);
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    const auto [first, count] = RowsInRect(dirtyRect.Intersection(VisibleRect()));
    for (long row = first; row < first + count; ++row)
    {
        const OutlineItem item = ItemAtRow(row);
        if (!IsExpandable(item))
            continue;
        const Rect d = DisclosureFrame(row);
        BezierPath path;
        // The y axis runs downwards here, as the rows do, so the first shape points down for an
        // open item and the other one points right for a closed one.
        if (IsItemExpanded(item))
        {
            path.MoveTo({d.MinX() + 2, d.MidY() - 3});
            path.LineTo({d.MaxX() - 2, d.MidY() - 3});
            path.LineTo({d.MidX(), d.MidY() + 3});
        }
        else
        {
            path.MoveTo({d.MinX() + 4, d.MidY() - 5});
            path.LineTo({d.MinX() + 4, d.MidY() + 5});
            path.LineTo({d.MaxX() - 3, d.MidY()});
        }
        path.Close();
        ctx->SetFillColor(Color::Rgba(0.4, 0.4, 0.4));
        path.Fill();
    }
}

} // namespace platform::ui
