#pragma once
// Table and outline views. Rows come from a data source that is asked
// lazily: the number of rows (an outline: the children of the root and of
// expanded items) when the view is loaded, values only for the rows it
// draws or edits. An outline keeps the very objects its data source gives
// for items, so an item is the same object for as long as the data source
// gives it; expansion and selection follow the objects across reloads.
// A delegate may shape the selection, the cells and the editing. Rows are
// dragged out through the data source and drops are validated and accepted
// by it.

#include <any>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/Cell.h"
#include "ui/Control.h"
#include "ui/Pasteboard.h"

namespace platform::ui {

class TableView;
class OutlineView;

/** Drag operations, a bit each. */
enum : unsigned
{
    kDragOperationNone = 0,
    kDragOperationCopy = 1,
    kDragOperationLink = 2,
    kDragOperationGeneric = 4,
    kDragOperationPrivate = 8,
    kDragOperationMove = 16,
    kDragOperationDelete = 32,
    kDragOperationEvery = ~0u,
};

/** The name of the pasteboard drags travel on. */
inline constexpr const char* kDragPboard = "Apple CFPasteboard drag";

/** What a drop target learns of a drag. */
struct DraggingInfo
{
    Pasteboard* pasteboard = nullptr;
    /** The operations the source allows for this destination. */
    unsigned sourceOperationMask = kDragOperationNone;
    /** The view the drag came from (null: another program). */
    View* source = nullptr;
    /** Where the drag is, in the destination window's base coordinates. */
    Point location;
};

/** Where a table drop goes: onto a row, or above it. */
enum class DropOperation { On, Above };

class TableColumn
{
public:
    explicit TableColumn(std::string identifier);
    const std::string& Identifier() const { return identifier_; }
    /** The header's title. */
    const std::string& Title() const { return title_; }
    void SetTitle(std::string t) { title_ = std::move(t); }
    double Width() const { return width_; }
    void SetWidth(double w);
    double MinWidth() const { return minWidth_; }
    double MaxWidth() const { return maxWidth_; }
    void SetMinWidth(double w) { minWidth_ = w; SetWidth(width_); }
    void SetMaxWidth(double w) { maxWidth_ = w; SetWidth(width_); }
    bool IsEditable() const { return editable_; }
    void SetEditable(bool e) { editable_ = e; }
    bool IsHidden() const { return hidden_; }
    void SetHidden(bool h);
    /** The cell the column draws its values with (a text cell at first). */
    std::shared_ptr<TextFieldCell> DataCell() const { return cell_; }
    void SetDataCell(std::shared_ptr<TextFieldCell> c) { cell_ = c ? std::move(c) : std::make_shared<TextFieldCell>(); }
    TableView* GetTableView() const { return table_; }

private:
    friend class TableView;
    std::string identifier_;
    std::string title_;
    double width_ = 100;
    double minWidth_ = 10;
    double maxWidth_ = 1e6;
    bool editable_ = true;
    bool hidden_ = false;
    std::shared_ptr<TextFieldCell> cell_ = std::make_shared<TextFieldCell>();
    TableView* table_ = nullptr;
};

class TableDataSource
{
public:
    virtual ~TableDataSource() = default;
    virtual long NumberOfRows(TableView&) = 0;
    virtual std::any ObjectValue(TableView&, TableColumn*, long row) = 0;
    virtual void SetObjectValue(TableView&, const std::any& /*value*/, TableColumn*, long /*row*/) {}
    /** Declares types on and writes the rows to the drag pasteboard; false refuses the drag. */
    virtual bool WriteRows(TableView&, const std::vector<long>& /*rows*/, Pasteboard&) { return false; }
    /** The operation a drop at row would do (none refuses); the data source may retarget it. */
    virtual unsigned ValidateDrop(TableView&, const DraggingInfo&, long& /*row*/, DropOperation& /*op*/)
    {
        return kDragOperationNone;
    }
    virtual bool AcceptDrop(TableView&, const DraggingInfo&, long /*row*/, DropOperation) { return false; }
};

class TableDelegate
{
public:
    virtual ~TableDelegate() = default;
    virtual bool ShouldSelectRow(TableView&, long /*row*/) { return true; }
    /** The selection to take for a proposed one (current: the one now). */
    virtual std::set<long> SelectionForProposedSelection(TableView&, const std::set<long>& /*current*/,
                                                         const std::set<long>& proposed)
    {
        return proposed;
    }
    virtual void SelectionDidChange(TableView&) {}
    virtual bool ShouldEditTableColumn(TableView&, TableColumn*, long /*row*/) { return true; }
    virtual void WillDisplayCell(TableView&, TextFieldCell&, TableColumn*, long /*row*/) {}
    virtual bool IsGroupRow(TableView&, long /*row*/) { return false; }
    /** Asked before editing ends with a text; false keeps the editor open. */
    virtual bool TextShouldEndEditing(TableView&, const std::string& /*text*/) { return true; }
    /** A command the field editor passes while editing ("complete:" for Escape); true when handled. */
    virtual bool DoCommandBySelector(TableView&, const Selector&) { return false; }
    /** Editing ended; the text is the editor's (empty when cancelled). */
    virtual void TextDidEndEditing(TableView&, TableColumn*, long /*row*/, TextMovement, const std::string&) {}
};

class TableView : public Control
{
public:
    explicit TableView(Rect frame = {});
    ~TableView() override;
    bool IsFlipped() const override { return true; }
    /**
     * Its accessibility label (the caption a window gives it); without one
     * the title of its first shown column that has one, so a list is never
     * read out nameless.
     */
    std::string AccessibleName() const override;

    // ---- Columns ----
    void AddTableColumn(std::shared_ptr<TableColumn> c);
    void RemoveTableColumn(const TableColumn* c);
    const std::vector<std::shared_ptr<TableColumn>>& TableColumns() const { return columns_; }
    long NumberOfColumns() const { return static_cast<long>(columns_.size()); }
    TableColumn* ColumnAt(long i) const;
    TableColumn* TableColumnWithIdentifier(const std::string& id) const;
    long ColumnWithIdentifier(const std::string& id) const;
    /** Fits the view's width to its columns and its height to its rows. */
    void Tile();

    // ---- Content ----
    TableDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TableDataSource* d) { dataSource_ = d; ReloadData(); }
    TableDelegate* Delegate() const { return delegate_; }
    void SetDelegate(TableDelegate* d) { delegate_ = d; }
    /** Asks the data source again for the rows; values are asked for when shown. */
    virtual void ReloadData();
    long NumberOfRows() const { return rows_; }
    /** The value of a cell, asked of the data source now. */
    virtual std::any ObjectValue(TableColumn* column, long row);
    /** The column's cell set up for the row as it is drawn. */
    TextFieldCell& PreparedCell(long column, long row);

    // ---- Geometry ----
    double RowHeight() const { return rowHeight_; }
    void SetRowHeight(double h) { rowHeight_ = std::max(1.0, h); Tile(); }
    /** The height of the column titles' strip that a scroll view shows above the rows. */
    static constexpr double kHeaderHeight = 24;
    /** Whether the column titles show above the rows (the scroll view around the table makes room). */
    bool HasHeader() const { return header_; }
    void SetHasHeader(bool h);
    double HeaderHeight() const { return header_ ? kHeaderHeight : 0; }
    Size IntercellSpacing() const { return spacing_; }
    void SetIntercellSpacing(Size s) { spacing_ = s; Tile(); }
    Rect RectOfRow(long row) const;
    Rect RectOfColumn(long column) const;
    /** The frame of one cell; an outline's outline column is indented by the level. */
    virtual Rect FrameOfCell(long column, long row) const;
    long RowAtPoint(Point p) const;
    long ColumnAtPoint(Point p) const;
    /** The rows that meet r: [first, first + count). */
    std::pair<long, long> RowsInRect(const Rect& r) const;
    /** The rows shown now (meeting the visible rectangle). */
    std::pair<long, long> VisibleRows() const { return RowsInRect(VisibleRect()); }
    void ScrollRowToVisible(long row);

    // ---- Selection ----
    bool AllowsMultipleSelection() const { return multiple_; }
    void SetAllowsMultipleSelection(bool m) { multiple_ = m; }
    bool AllowsEmptySelection() const { return allowsEmpty_; }
    void SetAllowsEmptySelection(bool e) { allowsEmpty_ = e; }
    const std::set<long>& SelectedRowIndexes() const { return selection_; }
    /** The last selected row, -1 when none. */
    long SelectedRow() const { return selectedRow_; }
    long NumberOfSelectedRows() const { return static_cast<long>(selection_.size()); }
    bool IsRowSelected(long row) const { return selection_.count(row) != 0; }
    /** Sets the selection as a program does (no proposals); the delegate hears of a change. */
    void SelectRowIndexes(const std::set<long>& rows, bool extend);
    void DeselectAll();
    /** The selection a user's click or key proposes: through the delegate, then taken. @return whether it changed */
    bool ProposeSelection(const std::set<long>& proposed);
    long ClickedRow() const { return clickedRow_; }
    long ClickedColumn() const { return clickedColumn_; }
    const Selector& DoubleAction() const { return doubleAction_; }
    void SetDoubleAction(Selector s) { doubleAction_ = std::move(s); }

    // ---- Editing ----
    /** Starts editing a cell in the window's field editor (the text selected when select). */
    bool EditColumn(long column, long row, bool select);
    long EditedRow() const { return editedRow_; }
    long EditedColumn() const { return editedColumn_; }
    FieldEditor* CurrentEditor() const;
    /** Where the editor sits while editing (view coordinates). */
    Rect EditingFrame() const { return editingFrame_; }
    /**
     * Ends editing with a movement: Return, Tab, Backtab and Other keep the
     * text (the data source gets it), Cancel drops it. @return false when the
     * delegate keeps the editor open
     */
    bool EndEditing(TextMovement movement);
    /** Ends editing without telling anyone (the delegate's cancel). */
    void AbortEditing();
    TextMovement LastTextMovement() const { return lastMovement_; }

    // ---- Drag and drop ----
    void RegisterForDraggedTypes(std::vector<std::string> types) { draggedTypes_ = std::move(types); }
    const std::vector<std::string>& RegisteredDraggedTypes() const { return draggedTypes_; }
    void SetDraggingSourceOperationMask(unsigned mask, bool local) { (local ? localMask_ : otherMask_) = mask; }
    unsigned DraggingSourceOperationMask(bool local) const { return local ? localMask_ : otherMask_; }
    /**
     * Starts dragging rows: the data source writes them to the pasteboard.
     * @return false when it refused (the pasteboard then holds nothing of them)
     */
    bool WriteRowsForDrag(const std::vector<long>& rows, Pasteboard& pb);
    /** The operation a drop at the point would do, asking the data source. */
    unsigned DraggingUpdated(const DraggingInfo& info);
    /** Drops: validates again, then the data source accepts or not. */
    bool PerformDragOperation(const DraggingInfo& info);
    /** The row and kind of drop the point proposes (view coordinates). */
    void ProposedDrop(Point p, long& row, DropOperation& op) const;

    /** How far (points) the pointer moves from a press on a row before a drag starts. */
    static constexpr double kDragThreshold = 4;
    /** Whether a drag of rows started by the pointer is under way. */
    bool IsDraggingRows() const { return dragging_; }
    /** The rows of the drag under way, or of the last one. */
    const std::vector<long>& DraggedRows() const { return dragRows_; }
    /** The operation the destination under the pointer offers now (none: no destination). */
    unsigned DragOperationNow() const { return dragOperation_; }
    /** The operation the last drag ended with (none: refused, dropped on nothing, or cancelled). */
    unsigned LastDragResult() const { return lastDragResult_; }

    // ---- Input and drawing ----
    bool AcceptsFirstResponder() override { return true; }
    /** Ends editing first; false (keeping the focus) when the delegate keeps the editor open. */
    bool ResignFirstResponder() override { return EndEditing(TextMovement::Other); }
    void MouseDown(const Event& e) override;
    /** Arrows move the selection a row, Home and End to the first and last row, and typed text
     *  selects the next row whose text starts with it (type-ahead; a pause of a second starts anew). */
    void KeyDown(const Event& e) override;
    /** How long (seconds) type-ahead keeps adding typed text to its search. */
    static constexpr double kTypeSelectPause = 1.0;
    void MouseDragged(const Event& e) override;
    void MouseUp(const Event& e) override;
    void RightMouseDown(const Event& e) override;
    Menu* MenuForEvent(const Event& e) override;
    void DrawRect(const Rect& dirtyRect) override;

protected:
    /** After a press on a row: a drag of these rows starts once the pointer leaves the threshold. */
    void ArmDrag(const Event& press, long row);
    // The row model, which an outline view supplies from its items.
    virtual long CountRows();
    virtual bool ShouldSelect(long row);
    virtual std::set<long> FilterProposal(const std::set<long>& current, const std::set<long>& proposed);
    virtual void SelectionChanged();
    virtual bool ShouldEdit(TableColumn* column, long row);
    virtual void WillDisplay(TextFieldCell& cell, TableColumn* column, long row);
    virtual bool IsGroup(long row);
    virtual bool ShouldEndEditing(const std::string& text);
    virtual bool DoCommand(const Selector& sel);
    /** Editing ended: the data source gets the text when kept, then the delegate hears of it. */
    virtual void FinishEditing(TableColumn* column, long row, TextMovement m, const std::string& text, bool keep);
    virtual bool WriteRows(const std::vector<long>& rows, Pasteboard& pb);
    virtual unsigned ValidateDropAt(const DraggingInfo& info, Point p);
    virtual bool AcceptDropAt(const DraggingInfo& info, Point p);
    /** Takes the count and refits the frame, keeping the selection within the rows. */
    void SetRowCount(long n);
    /** Sets the selection without asking anyone; tells the delegate when it changed (and notify). */
    void TakeSelection(const std::set<long>& rows, long lead = -1, bool notify = true);
    bool EditorKey(const Event& e);
    /** Type-ahead for a key with text; false when the key carries none to search for. */
    bool TypeSelect(const Event& e);

private:
    std::vector<std::shared_ptr<TableColumn>> columns_;
    TableDataSource* dataSource_ = nullptr;
    TableDelegate* delegate_ = nullptr;
    long rows_ = 0;
    double rowHeight_ = 17;
    Size spacing_{3, 2};
    bool multiple_ = false;
    bool allowsEmpty_ = true;
    bool header_ = false;
    std::set<long> selection_;
    long selectedRow_ = -1;
    long clickedRow_ = -1;
    long clickedColumn_ = -1;
    Selector doubleAction_;
    long editedRow_ = -1;
    long editedColumn_ = -1;
    Rect editingFrame_;
    TextMovement lastMovement_ = TextMovement::Other;
    std::vector<std::string> draggedTypes_;
    unsigned localMask_ = kDragOperationEvery;
    unsigned otherMask_ = kDragOperationNone;
    // The drag gesture: armed by a press on a row, started past the threshold.
    bool dragArmed_ = false;
    bool dragging_ = false;
    bool narrowOnRelease_ = false; // a press in a multiple selection waits for the release
    Point dragOrigin_;   // the press, in screen coordinates
    long dragPressRow_ = -1;
    std::vector<long> dragRows_;
    unsigned dragOperation_ = kDragOperationNone;
    unsigned lastDragResult_ = kDragOperationNone;
    std::string typeSelect_;      // the text type-ahead searches for
    double typeSelectTime_ = 0;   // when its last key came
};

/** An item of an outline view: the data source's own object (null: the root). */
using OutlineItem = std::shared_ptr<void>;

class OutlineDataSource
{
public:
    virtual ~OutlineDataSource() = default;
    virtual long NumberOfChildren(OutlineView&, const OutlineItem& item) = 0;
    virtual OutlineItem Child(OutlineView&, long index, const OutlineItem& item) = 0;
    virtual bool IsItemExpandable(OutlineView&, const OutlineItem& item) = 0;
    virtual std::any ObjectValue(OutlineView&, TableColumn*, const OutlineItem& item) = 0;
    virtual void SetObjectValue(OutlineView&, const std::any& /*value*/, TableColumn*, const OutlineItem&) {}
    virtual bool WriteItems(OutlineView&, const std::vector<OutlineItem>& /*items*/, Pasteboard&) { return false; }
    /** A drop into item at child index (-1: onto item itself); the operation or none. */
    virtual unsigned ValidateDrop(OutlineView&, const DraggingInfo&, const OutlineItem& /*item*/, long /*index*/)
    {
        return kDragOperationNone;
    }
    virtual bool AcceptDrop(OutlineView&, const DraggingInfo&, const OutlineItem& /*item*/, long /*index*/)
    {
        return false;
    }
};

class OutlineDelegate
{
public:
    virtual ~OutlineDelegate() = default;
    virtual bool ShouldSelectItem(OutlineView&, const OutlineItem&) { return true; }
    virtual std::set<long> SelectionForProposedSelection(OutlineView&, const std::set<long>& /*current*/,
                                                         const std::set<long>& proposed)
    {
        return proposed;
    }
    virtual void SelectionDidChange(OutlineView&) {}
    virtual bool ShouldEditTableColumn(OutlineView&, TableColumn*, const OutlineItem&) { return true; }
    virtual void WillDisplayCell(OutlineView&, TextFieldCell&, TableColumn*, const OutlineItem&) {}
    virtual bool IsGroupItem(OutlineView&, const OutlineItem&) { return false; }
    virtual bool ShouldExpandItem(OutlineView&, const OutlineItem&) { return true; }
    virtual bool ShouldCollapseItem(OutlineView&, const OutlineItem&) { return true; }
    virtual void ItemWillExpand(OutlineView&, const OutlineItem&) {}
    virtual void ItemDidExpand(OutlineView&, const OutlineItem&) {}
    virtual void ItemWillCollapse(OutlineView&, const OutlineItem&) {}
    virtual void ItemDidCollapse(OutlineView&, const OutlineItem&) {}
    virtual bool TextShouldEndEditing(OutlineView&, const std::string& /*text*/) { return true; }
    virtual bool DoCommandBySelector(OutlineView&, const Selector&) { return false; }
    virtual void TextDidEndEditing(OutlineView&, TableColumn*, const OutlineItem&, TextMovement, const std::string&) {}
};

class OutlineView : public TableView
{
public:
    /** The width of a row's disclosure triangle, before its cell. */
    static constexpr double kDisclosureWidth = 14;

    explicit OutlineView(Rect frame = {});

    OutlineDataSource* OutlineSource() const { return source_; }
    void SetOutlineDataSource(OutlineDataSource* d) { source_ = d; ReloadData(); }
    OutlineDelegate* OutlineDelegatePtr() const { return odelegate_; }
    void SetOutlineDelegate(OutlineDelegate* d) { odelegate_ = d; }
    /** Asks again for the children of the root and of the expanded items; the selection follows its items. */
    void ReloadData() override;
    /** Asks again for one item's children (and its value when shown). */
    void ReloadItem(const OutlineItem& item, bool children);
    std::any ObjectValue(TableColumn* column, long row) override;

    /** The column that shows the tree (the first one unless set). */
    TableColumn* OutlineTableColumn() const;
    void SetOutlineTableColumn(TableColumn* c) { outlineColumn_ = c; }
    double IndentationPerLevel() const { return indentation_; }
    void SetIndentationPerLevel(double i) { indentation_ = i; Tile(); }
    Rect FrameOfCell(long column, long row) const override;

    OutlineItem ItemAtRow(long row) const;
    /** The item's row, -1 when it is not shown. */
    long RowForItem(const OutlineItem& item) const;
    long LevelForRow(long row) const;
    long LevelForItem(const OutlineItem& item) const { return LevelForRow(RowForItem(item)); }
    OutlineItem ParentForItem(const OutlineItem& item) const;
    bool IsExpandable(const OutlineItem& item);
    bool IsItemExpanded(const OutlineItem& item) const;
    /** Expands a shown item (and its descendants when children); the delegate may refuse. @return whether expanded now */
    bool ExpandItem(const OutlineItem& item, bool children = false);
    bool CollapseItem(const OutlineItem& item, bool children = false);
    /** Starts editing an item's cell in the outline column. */
    bool EditItem(const OutlineItem& item, bool select);
    bool WriteItemsForDrag(const std::vector<OutlineItem>& items, Pasteboard& pb);
    /** Where a drop at a point goes: the parent item and the child index (-1: onto the item). */
    void ProposedDropItem(Point p, OutlineItem& item, long& index) const;

    void MouseDown(const Event& e) override;
    void KeyDown(const Event& e) override;
    void DrawRect(const Rect& dirtyRect) override;

protected:
    long CountRows() override;
    bool ShouldSelect(long row) override;
    std::set<long> FilterProposal(const std::set<long>& current, const std::set<long>& proposed) override;
    void SelectionChanged() override;
    bool ShouldEdit(TableColumn* column, long row) override;
    void WillDisplay(TextFieldCell& cell, TableColumn* column, long row) override;
    bool IsGroup(long row) override;
    bool ShouldEndEditing(const std::string& text) override;
    bool DoCommand(const Selector& sel) override;
    void FinishEditing(TableColumn* column, long row, TextMovement m, const std::string& text, bool keep) override;
    bool WriteRows(const std::vector<long>& rows, Pasteboard& pb) override;
    unsigned ValidateDropAt(const DraggingInfo& info, Point p) override;
    bool AcceptDropAt(const DraggingInfo& info, Point p) override;

private:
    struct Row
    {
        OutlineItem item;
        OutlineItem parent;
        long level = 0;
        long index = 0; // among the parent's children
    };
    void AddChildren(const OutlineItem& parent, long level, std::vector<Row>& out);
    /** Rebuilds the rows from the data source, keeping the selected items selected. */
    void Rebuild();
    /** The disclosure triangle of a row, in view coordinates. */
    Rect DisclosureFrame(long row) const;

    OutlineDataSource* source_ = nullptr;
    OutlineDelegate* odelegate_ = nullptr;
    std::vector<Row> rowItems_;
    std::set<OutlineItem> expanded_;
    TableColumn* outlineColumn_ = nullptr;
    double indentation_ = 16;
};

/**
 * Drags rows of source onto dest at a point of dest's window, as a drag
 * inside the program: the source writes them to the drag pasteboard, the
 * destination validates the drop and accepts it. @return the operation
 * done, none when the source, the validation or the acceptance refused
 */
unsigned DragRowsBetween(TableView& source, const std::vector<long>& rows, TableView& dest, Point inDestWindow);

/**
 * The table or outline view that takes drops of the drag pasteboard's types
 * at a screen point: the frontmost window there, the deepest view under the
 * point and its superviews; null when none is registered for a type there.
 */
TableView* DropTableAtScreenPoint(Point screen);

} // namespace platform::ui
