#pragma once
// The table layout builder: a table pane's owner adds children one after the
// other and describes each one's cell with chained setters that apply to the
// child added last:
//
//   builder.Add(label).Width(250).CenterVert().EndRow()
//          .SkipColumns(1).Add(edit).FlexyWidth()
//          .EndLayout();
//
// A child stays pending until the next Add (or EndRow, EndTable); only then
// is it given to the pane with the cell properties collected for it. Setters
// called while nothing is pending are dropped by the next Add.
//
// Main thread only.

#include "zot-ui-native.h"
#include "zot-ui-settings.h"
#include "zot-ui-tablelayout.h"

class CZotUIPane;
class CZotUISplitter;
class CZotUIButtonFrame;

/** A child that only takes room: no view, the element base's sizes. */
class CZotUISpace : public CZotUIElementNativeBase, public CZotUIElementBaseSettingsT<CZotUISpace>
{
public:
    CZotUISpace() = default;
    ZotNSView GetView() override { return nullptr; }
};

class CZotUITableLayoutBuilder : public CZotUIStyleTableCellLayoutSettingsT<CZotUITableLayoutBuilder>,
                                 public CZotUIStyleTableLayoutSettingsT<CZotUITableLayoutBuilder>
{
public:
    /** Adds to pane, whose layout is layout; owner takes the gaps. None is owned. */
    CZotUITableLayoutBuilder(CZotUIPane* pane, CZotUITableLayout* layout, IZotUIElement* owner);
    CZotUITableLayoutBuilder(const CZotUITableLayoutBuilder&) = delete;
    CZotUITableLayoutBuilder& operator=(const CZotUITableLayoutBuilder&) = delete;

    /**
     * The gaps (78, 79) go to the owner element; cell properties (82-115)
     * wait for the pending element's commit; any other id is reported and
     * dropped.
     */
    void SetProperty(int id, const CZotUIVariant& value);

    /** Commits the pending element and makes this one pending. */
    CZotUITableLayoutBuilder& Add(IZotUIElement* element);
    CZotUITableLayoutBuilder& Add(CZotUIElementNativeBase* element);
    /** Adds a button frame around element; out, when given, receives it. */
    CZotUITableLayoutBuilder& AddButtonFrame(IZotUIElement* element, CZotUIButtonFrame** out = nullptr);
    CZotUITableLayoutBuilder& AddSpace(CZotUISpace** out = nullptr);
    CZotUITableLayoutBuilder& AddFlexySpace(CZotUISpace** out = nullptr);
    /** Creates a vertical splitter (out, when given, receives it) and adds it as below. */
    CZotUITableLayoutBuilder& AddVertSplitter(CZotUISplitter** out = nullptr);
    /**
     * Adds splitter (a new one when null) in a column of its own, spanning
     * the remaining rows, 4 wide, moving the previous column's width, with
     * the table layout listening to its mouse and keyboard events.
     */
    CZotUITableLayoutBuilder& AddVertSplitter(CZotUISplitter* splitter);

    CZotUITableLayoutBuilder& Flexy() { return CellFlexy(); }
    CZotUITableLayoutBuilder& FlexyWidth() { return CellFlexyWidth(); }
    CZotUITableLayoutBuilder& FlexyHeight() { return CellFlexyHeight(); }
    CZotUITableLayoutBuilder& Width(int w) { return CellWidth(w); }
    CZotUITableLayoutBuilder& Height(int h) { return CellHeight(h); }
    CZotUITableLayoutBuilder& Size(int w, int h) { return CellSize(w, h); }
    CZotUITableLayoutBuilder& Width(const CZotUILength& l) { return CellWidth(l); }
    CZotUITableLayoutBuilder& Height(const CZotUILength& l) { return CellHeight(l); }
    CZotUITableLayoutBuilder& VertAlign(EnZotUIVertAlignment a) { return CellVertAlign(a); }
    CZotUITableLayoutBuilder& Center() { return CellCenter(); }
    CZotUITableLayoutBuilder& CenterHoriz() { return CellCenterHoriz(); }
    CZotUITableLayoutBuilder& CenterVert() { return CellCenterVert(); }
    CZotUITableLayoutBuilder& AlignLeft() { return CellAlignLeft(); }
    CZotUITableLayoutBuilder& AlignRight() { return CellAlignRight(); }
    CZotUITableLayoutBuilder& AlignTop() { return CellAlignTop(); }
    CZotUITableLayoutBuilder& AlignBottom() { return CellAlignBottom(); }
    CZotUITableLayoutBuilder& Padding(int l, int t, int r, int b) { return CellPadding(l, t, r, b); }
    CZotUITableLayoutBuilder& Padding(int h, int v) { return CellPadding(h, v); }
    CZotUITableLayoutBuilder& LeftPadding(int l) { return CellPaddingLeft(l); }
    CZotUITableLayoutBuilder& ColumnSplitter();
    CZotUITableLayoutBuilder& ControlPrevColumn(bool b);
    CZotUITableLayoutBuilder& ControlNextColumn(bool b);
    CZotUITableLayoutBuilder& LimitByNextMinSize(bool b);
    /** Leaves n empty columns before the next added element. */
    CZotUITableLayoutBuilder& SkipColumns(int n);
    /** Shows or hides the pending element; reported when there is none. */
    CZotUITableLayoutBuilder& ElementVisible(bool visible);
    /** The pending element ends its row, and is committed. */
    CZotUITableLayoutBuilder& EndRow();
    /** Commits the pending element and rebuilds the grid. */
    CZotUITableLayoutBuilder& EndTable();
    /** EndTable when an element is pending; then forgets the added elements. @return the owner */
    IZotUIElement* EndLayout();
    CZotUITableLayoutBuilder& ClearAddedElementsList();

    /** The elements committed since the list was last cleared. */
    const std::vector<CRefCountingPtr<IZotUIElement>>& AddedElements() const { return m_aAddedElements; }
    IZotUIElement* PendingElement() const { return m_pCurrentElement; }

private:
    void AddPendingElement();
    void ApplyColRowSkip();

    CZotUIPane* m_pPane;
    CZotUITableLayout* m_pLayout;
    IZotUIElement* m_pOwnerElement;
    CZotUIStylePropertySet m_PendingProperties;
    CRefCountingPtr<IZotUIElement> m_pCurrentElement;
    bool m_bSkipColumns = false;
    int m_nSkipColumns = 0;
    // A row skip is handled like the column skip; nothing sets it yet.
    bool m_bSkipRows = false;
    int m_nSkipRows = 0;
    std::vector<CRefCountingPtr<IZotUIElement>> m_aAddedElements;
};
