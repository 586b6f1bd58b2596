/*
 * Turns chained calls into SetProperty calls on the object itself. Property setters end in Set,
 * which casts the mix-in back to T, stores one id with its value and returns T, so that a setter
 * of a different mix-in can follow. Shorthands for lengths, alignment, padding or placement write
 * several related properties in sequence. The event binders store no property: they hand listeners
 * to T and return it in the same way.
 */
#pragma once
// Fluent settings: mix-ins whose setters store style properties on the
// object they are mixed into and return it, so that a window's layout reads
// as one chained description:
//
//   label->Padding(4, 2).Border().CellAlignLeft();
//
// T supplies SetProperty (id, value): an element stores the property on
// itself, a style sheet adds it to the rule being built, a style keeps it in
// its own set.

#include "zot-ui-element.h"
#include "zot-ui-tablelayout.h"

/** Storing one property through T, for the mix-in M of T. */
template <class T, class M>
class CZotUIStyleSettingsT
{
protected:
    // M gives each mix-in a base type of its own, so that T can combine several mix-ins without an
    // ambiguous base. The cast compiles only when T really derives from M.
    T& Self() { return static_cast<T&>(static_cast<M&>(*this)); }
    T& Set(int id, const CZotUIVariant& value)
    {
        // The variant is often a temporary made from an int or bool argument and is gone once the
        // calling expression ends, so SetProperty has to copy what it keeps.
        Self().SetProperty(id, value);
        return Self();
    }
};

/** A table cell's placement, lengths, alignment, padding and splitter role. */
template <class T>
class CZotUIStyleTableCellLayoutSettingsT : public CZotUIStyleSettingsT<T, CZotUIStyleTableCellLayoutSettingsT<T>>
{
    using B = CZotUIStyleSettingsT<T, CZotUIStyleTableCellLayoutSettingsT<T>>;

public:
    // The setters that take a variant write exactly one id and leave related ones alone. A length
    // set this way therefore needs two calls, one for its mode and one for its value; CellWidth
    // and CellHeight make both.
    T& CellWidthLengthMode(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellWidthLengthMode, v); }
    T& CellWidthLengthValue(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellWidthLengthValue, v); }
    T& CellHeightLengthMode(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellHeightLengthMode, v); }
    T& CellHeightLengthValue(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellHeightLengthValue, v); }
    T& CellHorizontalFill(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellHorizontalFill, v); }
    T& CellVerticalFill(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellVerticalFill, v); }
    T& CellHorizontalAlign(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellHorizontalAlign, v); }
    // The enumerator is stored as a plain int. The fill flag is not touched here, unlike in
    // CellHorizAlign and CellAlign.
    T& CellHorizontalAlign(EnZotUIHorizAlignment a) { return B::Set(ZotUIStyle_CellHorizontalAlign, int(a)); }
    T& CellVerticalAlign(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellVerticalAlign, v); }
    T& CellVerticalAlign(EnZotUIVertAlignment a) { return B::Set(ZotUIStyle_CellVerticalAlign, int(a)); }
    T& CellPaddingLeft(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellPaddingLeft, v); }
    T& CellPaddingTop(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellPaddingTop, v); }
    T& CellPaddingRight(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellPaddingRight, v); }
    T& CellPaddingBottom(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellPaddingBottom, v); }
    T& CellNextInRow(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellNextInRow, v); }
    T& CellNextInColumn(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellNextInColumn, v); }
    T& CellSameRow(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellSameRow, v); }
    T& CellSameCol(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellSameCol, v); }
    T& CellRelativeColumns(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellRelativeColumns, v); }
    T& CellRelativeRows(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellRelativeRows, v); }
    T& CellColSpan(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellColSpan, v); }
    T& CellRowSpan(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellRowSpan, v); }
    T& CellLastInRow(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellLastInRow, v); }
    T& CellLastInColumn(const CZotUIVariant& v) { return B::Set(ZotUIStyle_CellLastInColumn, v); }
    T& IsColumnSplitter(const CZotUIVariant& v) { return B::Set(ZotUIStyle_IsColumnSplitter, v); }
    T& SplitterControlsNextColRow(const CZotUIVariant& v) { return B::Set(ZotUIStyle_SplitterControlsNextColRow, v); }
    T& SplitterControlsPrevColRow(const CZotUIVariant& v) { return B::Set(ZotUIStyle_SplitterControlsPrevColRow, v); }
    T& LimitSplitterByMinSizeOfNextColRow(const CZotUIVariant& v)
    {
        return B::Set(ZotUIStyle_LimitSplitterByMinSizeOfNextColRow, v);
    }

    // A bare number means pixels: CellWidth(120) stores the mode ZotUILength_Pixels and the value
    // 120.
    T& CellWidth(int w) { return CellWidth(CZotUILength(ZotUILength_Pixels, w)); }
    T& CellHeight(int h) { return CellHeight(CZotUILength(ZotUILength_Pixels, h)); }
    // Writes mode and value together, whatever the mode, so that the amount of an earlier length
    // is not left beside a new mode.
    T& CellWidth(const CZotUILength& l)
    {
        CellWidthLengthMode(int(l.m_eMode));
        return CellWidthLengthValue(l.m_nValue);
    }
    T& CellHeight(const CZotUILength& l)
    {
        CellHeightLengthMode(int(l.m_eMode));
        return CellHeightLengthValue(l.m_nValue);
    }
    T& CellSize(int w, int h)
    {
        CellWidth(w);
        return CellHeight(h);
    }
    // No amount is given, so the stored value is whatever CZotUILength holds when it is built from
    // a mode alone.
    T& CellFlexyWidth() { return CellWidth(CZotUILength(ZotUILength_Flexible)); }
    T& CellFlexyHeight() { return CellHeight(CZotUILength(ZotUILength_Flexible)); }
    T& CellFlexy()
    {
        CellFlexyWidth();
        return CellFlexyHeight();
    }
    // Stores fill as false on both axes along with the alignment, so that a fill requested earlier
    // does not stay next to it. To leave one axis as it was, use CellHorizAlign or CellVertAlign.
    T& CellAlign(EnZotUIHorizAlignment h, EnZotUIVertAlignment v)
    {
        CellHorizontalFill(false);
        CellVerticalFill(false);
        CellHorizontalAlign(h);
        return CellVerticalAlign(v);
    }
    // Writes the horizontal axis only, so calls for the two axes add up:
    // CellAlignLeft().CellAlignTop() stores left and top, with fill off in both directions.
    T& CellHorizAlign(EnZotUIHorizAlignment h)
    {
        CellHorizontalFill(false);
        return CellHorizontalAlign(h);
    }
    T& CellVertAlign(EnZotUIVertAlignment v)
    {
        CellVerticalFill(false);
        return CellVerticalAlign(v);
    }
    T& CellCenter() { return CellAlign(ZotUIHAlign_Center, ZotUIVAlign_Center); }
    T& CellCenterHoriz() { return CellHorizAlign(ZotUIHAlign_Center); }
    T& CellCenterVert() { return CellVertAlign(ZotUIVAlign_Center); }
    T& CellAlignLeft() { return CellHorizAlign(ZotUIHAlign_Left); }
    T& CellAlignRight() { return CellHorizAlign(ZotUIHAlign_Right); }
    T& CellAlignTop() { return CellVertAlign(ZotUIVAlign_Top); }
    T& CellAlignBottom() { return CellVertAlign(ZotUIVAlign_Bottom); }
    T& CellPadding(int l, int t, int r, int b)
    {
        CellPaddingLeft(l);
        CellPaddingTop(t);
        CellPaddingRight(r);
        return CellPaddingBottom(b);
    }
    // The first number serves left and right, the second top and bottom: CellPadding(4, 2) stores
    // left 4, top 2, right 4 and bottom 2.
    T& CellPadding(int h, int v) { return CellPadding(h, v, h, v); }
    /** Spans to the last column and ends the row. */
    T& RowRemainder()
    {
        // A span of 0 stands for all columns up to the last one, not for an empty cell.
        CellColSpan(0);
        return CellLastInRow(true);
    }
    /** Spans to the last row and ends the column. */
    T& ColumnRemainder()
    {
        CellRowSpan(0);
        return CellLastInColumn(true);
    }
    // Places the cell in row r by number. The settings that place a row relative to the previous
    // element are reset first, so that none of them stays beside the number. Column settings and
    // CellNextInRow are left as they were.
    T& Row(int r)
    {
        CellNextInColumn(false);
        CellSameRow(false);
        CellRelativeRows(0);
        return B::Set(ZotUIStyle_CellRow, r);
    }
    /** Below the previous element, in its column. */
    T& NextInColumn()
    {
        // All four flags are written, the false ones too. An element described earlier as next in
        // its row would otherwise carry both directions at once.
        CellNextInColumn(true);
        CellNextInRow(false);
        CellSameCol(true);
        return CellSameRow(false);
    }
    // Passing 0 reaches the last column as RowRemainder does, but does not mark the cell as the
    // last in its row.
    T& ColumnSpan(int n) { return CellColSpan(n); }
};

/** A container's gaps between columns and rows. */
template <class T>
class CZotUIStyleTableLayoutSettingsT : public CZotUIStyleSettingsT<T, CZotUIStyleTableLayoutSettingsT<T>>
{
    using B = CZotUIStyleSettingsT<T, CZotUIStyleTableLayoutSettingsT<T>>;

public:
    // One number for both directions: Gaps(6) stores 6 as the column gap and 6 as the row gap.
    T& Gaps(int n) { return ColRowGaps(n, n); }
    T& ColRowGaps(int columns, int rows)
    {
        B::Set(ZotUIStyle_ColumnGap, columns);
        return B::Set(ZotUIStyle_RowGap, rows);
    }
};

/** An element's sizes, padding and look. */
template <class T>
class CZotUIStyleElementSettingsT : public CZotUIStyleSettingsT<T, CZotUIStyleElementSettingsT<T>>
{
    using B = CZotUIStyleSettingsT<T, CZotUIStyleElementSettingsT<T>>;

public:
    T& MinWidth(const CZotUIVariant& v) { return B::Set(ZotUIStyle_MinWidth, v); }
    T& PreferredWidth(const CZotUIVariant& v) { return B::Set(ZotUIStyle_PreferredWidth, v); }
    T& MinHeight(const CZotUIVariant& v) { return B::Set(ZotUIStyle_MinHeight, v); }
    T& PreferredHeight(const CZotUIVariant& v) { return B::Set(ZotUIStyle_PreferredHeight, v); }
    // Stores w as minimum and preferred width alike; no upper limit is stored. A MinWidth call
    // placed after this one changes the minimum and keeps the preferred width.
    T& Width(int w)
    {
        MinWidth(w);
        return PreferredWidth(w);
    }
    T& Height(int h)
    {
        MinHeight(h);
        return PreferredHeight(h);
    }
    // Sets the minimum only; preferred sizes stored earlier stay as they were.
    T& MinSize(int w, int h)
    {
        MinWidth(w);
        return MinHeight(h);
    }
    // ZotSize reads its doubles truncated toward zero, so a size of 100.7 by 20.2 is stored as 100
    // by 20, each number as both minimum and preferred.
    T& SetFixedSize(const ZotSize& s)
    {
        Width(s.Width());
        return Height(s.Height());
    }
    T& NoPreferredWidth(const CZotUIVariant& v) { return B::Set(ZotUIStyle_NoPreferredWidth, v); }
    // Without an argument the flag is switched on; pass false to the overload above to switch it
    // off again.
    T& NoPreferredWidth() { return NoPreferredWidth(true); }
    T& NoPreferredSize(bool b)
    {
        NoPreferredWidth(b);
        return B::Set(ZotUIStyle_NoPreferredHeight, b);
    }
    // These ids are separate from those of CellPadding. One element can carry both paddings, and
    // setting one does not change the other.
    T& Padding(int l, int t, int r, int b)
    {
        B::Set(ZotUIStyle_PaddingLeft, l);
        B::Set(ZotUIStyle_PaddingTop, t);
        B::Set(ZotUIStyle_PaddingRight, r);
        return B::Set(ZotUIStyle_PaddingBottom, b);
    }
    T& Padding(int h, int v) { return Padding(h, v, h, v); }
    T& Padding(int p) { return Padding(p, p, p, p); }
    T& Border() { return B::Set(ZotUIStyle_Border, true); }
    T& FontWeightBold() { return B::Set(ZotUIStyle_FontWeight, 9); }
    /** The font size code of the largest size. */
    T& FontSizeLargest() { return B::Set(ZotUIStyle_FontSize, 5005); }
    T& BackgroundGradient_Vertical() { return B::Set(ZotUIStyle_BackgroundGradient_Vertical, true); }
};

/** Line breaking of text elements. */
template <class T>
class CZotUIStyleTextElementSettingsT : public CZotUIStyleSettingsT<T, CZotUIStyleTextElementSettingsT<T>>
{
    using B = CZotUIStyleSettingsT<T, CZotUIStyleTextElementSettingsT<T>>;

public:
    // Writes the Multiline flag alone. Word wrapping is a property of its own, so a description
    // that wants both off also calls NoWordWrap.
    T& SingleLine() { return B::Set(ZotUIStyle_Multiline, false); }
    T& Multiline() { return B::Set(ZotUIStyle_Multiline, true); }
    T& NoWordWrap() { return B::Set(ZotUIStyle_WordWrap, false); }
    // Switching wrapping on also switches the three ellipsis styles off. NoWordWrap does not bring
    // them back, so the two calls are not exact opposites.
    T& WordWrap()
    {
        B::Set(ZotUIStyle_WordWrap, true);
        B::Set(ZotUIStyle_EndEllipsis, false);
        B::Set(ZotUIStyle_PathEllipsis, false);
        return B::Set(ZotUIStyle_WordEllipsis, false);
    }
};

// Adds no setters, but gives panes a settings base to build on. A scrollable pane inherits Set
// both through this class and through its own base, which is why its setters name B::Set.
template <class T>
class CZotUIPaneSettingsT : public CZotUIStyleSettingsT<T, CZotUIPaneSettingsT<T>>
{
};

/** Scroll bars of a scrollable pane. */
template <class T>
class CZotUIScrollablePaneSettingsT : public CZotUIPaneSettingsT<T>,
                                      public CZotUIStyleSettingsT<T, CZotUIScrollablePaneSettingsT<T>>
{
    using B = CZotUIStyleSettingsT<T, CZotUIScrollablePaneSettingsT<T>>;

public:
    T& Scroll()
    {
        B::Set(ZotUIStyle_HScroll, true);
        return B::Set(ZotUIStyle_VScroll, true);
    }
};

/**
 * The settings of every element, and the binders of its event listeners.
 * T is an element; each binder keeps one reference to what it adds.
 */
template <class T>
class CZotUIElementBaseSettingsT : public CZotUIStyleElementSettingsT<T>,
                                   public CZotUIStyleTableCellLayoutSettingsT<T>,
                                   public CZotUIStyleSettingsT<T, CZotUIElementBaseSettingsT<T>>
{
    using B = CZotUIStyleSettingsT<T, CZotUIElementBaseSettingsT<T>>;

public:
    /** Appends a listener calling owner->fn to the click listeners. */
    template <class Owner>
    T& OnClick(Owner* owner, bool (Owner::*fn)())
    {
        // The new handler has no other holder here, so the reference kept by the listener list is
        // what keeps it alive. A member function without arguments fits because a click is
        // delivered as a simple event.
        B::Self().AddSimpleEventListener(ZotUIEvent_Click, new CZotSimpleEventHandlerT<Owner>(owner, fn));
        return B::Self();
    }
    // Mouse, keyboard and context menu listeners receive the CZotUIEvent and can read its
    // coordinates or key. Click, focus and change listeners get no argument and are registered
    // through AddSimpleEventListener instead.
    T& OnMouseEventHandler(IZotUIEventDelegate* d) { return AddEvent(ZotUIEvent_Mouse, d); }
    T& OnKeyboardEventHandler(IZotUIEventDelegate* d) { return AddEvent(ZotUIEvent_Keyboard, d); }
    T& OnContextMenuHandler(IZotUIEventDelegate* d) { return AddEvent(ZotUIEvent_ContextMenu, d); }
    T& OnFocusHandler(IZotUISimpleEventDelegate* d)
    {
        B::Self().AddSimpleEventListener(ZotUIEvent_Focus, d);
        return B::Self();
    }
    T& OnChangeHandler(IZotUISimpleEventDelegate* d)
    {
        B::Self().AddSimpleEventListener(ZotUIEvent_Change, d);
        return B::Self();
    }
    /** Puts the listener before every other undo-redo listener. */
    T& OnUndoRedoHandler(IZotUIUndoRedoDelegate* d)
    {
        // Inserting at the head reverses the order of binding: after binding A and then B, the
        // sink calls B first. With InvokeUntilHandled, a true result from B would keep A from
        // being called.
        B::Self().GetUndoRedoSink().AddListenerAtHead(d);
        return B::Self();
    }
    /** The tooltip, as a text (not a text id). */
    T& Tooltip(const CStringW& text)
    {
        B::Self().SetTooltipText(text);
        return B::Self();
    }

private:
    T& AddEvent(int type, IZotUIEventDelegate* d)
    {
        B::Self().AddEventListener(type, d);
        return B::Self();
    }
};

/** Every property setter, for styles and style sheets. */
template <class T>
class CZotUIStyleAllSettingsT : public CZotUIStyleElementSettingsT<T>,
                                public CZotUIStyleTextElementSettingsT<T>,
                                public CZotUIStyleTableLayoutSettingsT<T>,
                                public CZotUIStyleTableCellLayoutSettingsT<T>,
                                public CZotUIScrollablePaneSettingsT<T>
{
};

/** A set of properties described with the fluent setters. */
class CZotUIStyle : public CZotUIStylePropertySet, public CZotUIStyleAllSettingsT<CZotUIStyle>
{
};
