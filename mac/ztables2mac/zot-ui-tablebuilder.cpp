/*
 * Collects elements and their cell settings through chained calls and hands them to a pane and its
 * table layout. An added element stays pending while the calls after it gather its properties; the
 * next Add, EndRow or EndTable commits both together. Settings must therefore follow the Add they
 * belong to. Column and row skips work the other way round: they are recorded first and take
 * effect on the next element added. EndTable commits the last element before it has the grid
 * updated.
 */
#include "zot-ui-tablebuilder.h"

#include "zot-trace.h"
#include "zot-ui-button.h"
#include "zot-ui-image.h"
#include "zot-ui-pane.h"
#include "zot-ui-splitter.h"

namespace {

/** The resize cursor every builder-made splitter shows; lives as long as the program. */
CZotUIImage* VerticalResizeCursor()
{
    static CZotUIImage* const s_cursor = new CZotUIImage(CStringW(u"vertical"));
    return s_cursor;
}

} // namespace

CZotUITableLayoutBuilder::CZotUITableLayoutBuilder(CZotUIPane* pane, CZotUITableLayout* layout,
                                                   IZotUIElement* owner)
    : m_pPane(pane), m_pLayout(layout), m_pOwnerElement(owner)
{
}

void CZotUITableLayoutBuilder::SetProperty(int id, const CZotUIVariant& value)
{
    // Gaps belong to the whole table, so they go straight to the owner. Cell properties wait for
    // the pending element.
    if (id == ZotUIStyle_RowGap || id == ZotUIStyle_ColumnGap) {
        if (!m_pOwnerElement) {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_pOwnerElement", 0);
            return;
        }
        m_pOwnerElement->SetProperty(id, value);
    } else if (id >= ZotUIStyle_CellWidthLengthMode && id <= ZotUIStyle_HoldPlace) {
        m_PendingProperties.SetProperty(id, value);
    } else {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
    }
}

CZotUITableLayoutBuilder& CZotUITableLayoutBuilder::Add(IZotUIElement* element)
{
    // The previous element must be committed first, because that empties the pending properties. A
    // skip applied before this would land on the previous element.
    AddPendingElement();
    m_pCurrentElement = element;
    ApplyColRowSkip();
    return *this;
}

CZotUITableLayoutBuilder& CZotUITableLayoutBuilder::Add(CZotUIElementNativeBase* element)
{
    // The cast selects the other overload; without it this method would call itself.
    return Add(static_cast<IZotUIElement*>(element));
}

CZotUITableLayoutBuilder& CZotUITableLayoutBuilder::AddButtonFrame(IZotUIElement* element, CZotUIButtonFrame** out)
{
    CZotUIButtonFrame* frame = new CZotUIButtonFrame(element);
    if (out)
        *out = frame;
    return Add(static_cast<IZotUIElement*>(frame));
}

CZotUITableLayoutBuilder& CZotUITableLayoutBuilder::AddSpace(CZotUISpace** out)
{
    CZotUISpace* space = new CZotUISpace;
    if (out)
        *out = space;
    return Add(space);
}

CZotUITableLayoutBuilder& CZotUITableLayoutBuilder::AddFlexySpace(CZotUISpace** out)
{
    // Flexy is called after the space has become the pending element, so it applies to that space.
    return AddSpace(out).Flexy();
}

CZotUITableLayoutBuilder& CZotUITableLayoutBuilder::AddVertSplitter(CZotUISplitter** out)
{
    CZotUISplitter* splitter = new CZotUISplitter(true);
    splitter->SetCursor(VerticalResizeCursor());
    if (out)
        *out = splitter;
    return AddVertSplitter(splitter);
}

CZotUITableLayoutBuilder& CZotUITableLayoutBuilder::AddVertSplitter(CZotUISplitter* splitter)
{
    // The typed null selects the overload that makes a splitter; a bare nullptr would be ambiguous
    // between the two. That overload comes back here with a real splitter.
    if (!splitter)
        return AddVertSplitter(static_cast<CZotUISplitter**>(nullptr));
    // The mouse handler hears the press, steps and release that the splitter's tracking loop
    // fires. Keyboard events get a handler object of their own.
    splitter->AddEventListener(ZotUIEvent_Mouse, new CZotUITableLayout::CSplitterHandler(m_pLayout, splitter));
    splitter->AddEventListener(ZotUIEvent_Keyboard, new CZotUITableLayout::CSplitterHandler(m_pLayout, splitter));
    Add(splitter);
    // Must come after Add, which clears the pending properties. The cell is 4 wide, while the bar
    // inside keeps its own thickness of 2.
    ColumnRemainder().FlexyHeight().Width(4).ColumnSplitter();
    return ControlPrevColumn(true).ControlNextColumn(false).LimitByNextMinSize(true);
}

CZotUITableLayoutBuilder& CZotUITableLayoutBuilder::ColumnSplitter()
{
    SetProperty(ZotUIStyle_IsColumnSplitter, CZotUIVariant(true));
    return *this;
}

CZotUITableLayoutBuilder& CZotUITableLayoutBuilder::ControlPrevColumn(bool b)
{
    SetProperty(ZotUIStyle_SplitterControlsPrevColRow, CZotUIVariant(b));
    return *this;
}

CZotUITableLayoutBuilder& CZotUITableLayoutBuilder::ControlNextColumn(bool b)
{
    SetProperty(ZotUIStyle_SplitterControlsNextColRow, CZotUIVariant(b));
    return *this;
}

CZotUITableLayoutBuilder& CZotUITableLayoutBuilder::LimitByNextMinSize(bool b)
{
    SetProperty(ZotUIStyle_LimitSplitterByMinSizeOfNextColRow, CZotUIVariant(b));
    return *this;
}

CZotUITableLayoutBuilder& CZotUITableLayoutBuilder::SkipColumns(int n)
{
    // Only recorded here. A second call before the next Add replaces the count, it does not add to
    // it.
    m_bSkipColumns = true;
    m_nSkipColumns = n;
    return *this;
}

CZotUITableLayoutBuilder& CZotUITableLayoutBuilder::ElementVisible(bool visible)
{
    // Visibility goes directly to the element and is not kept as a pending property, so this needs
    // an element that is not yet committed.
    if (!m_pCurrentElement) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_pCurrentElement", 0);
        return *this;
    }
    m_pCurrentElement->SetVisible(visible);
    return *this;
}

CZotUITableLayoutBuilder& CZotUITableLayoutBuilder::EndRow()
{
    // Set before the commit, which copies the pending properties to the element and then clears
    // them.
    CellLastInRow(true);
    AddPendingElement();
    return *this;
}

CZotUITableLayoutBuilder& CZotUITableLayoutBuilder::EndTable()
{
    AddPendingElement();
    if (m_pLayout && m_pPane)
        m_pLayout->UpdateGrid(m_pPane);
    return *this;
}

IZotUIElement* CZotUITableLayoutBuilder::EndLayout()
{
    // Runs only while an element is pending, so after an explicit EndTable the grid is not updated
    // a second time.
    if (m_pCurrentElement)
        EndTable();
    ClearAddedElementsList();
    return m_pOwnerElement;
}

CZotUITableLayoutBuilder& CZotUITableLayoutBuilder::ClearAddedElementsList()
{
    m_aAddedElements.clear();
    return *this;
}

void CZotUITableLayoutBuilder::AddPendingElement()
{
    if (m_pCurrentElement) {
        // Holds a reference of its own through the commit.
        const CRefCountingPtr<IZotUIElement> element = m_pCurrentElement;
        if (m_pPane)
            m_pPane->AddElement(element);
        const CZotUIStylePropertySet::CMap& props = m_PendingProperties.GetProperties();
        // GetNext returns the pair at pos and moves pos on; pos becomes null after the last pair,
        // which ends the loop.
        for (POSITION pos = props.GetStartPosition(); pos;) {
            const CZotUIStylePropertySet::CMap::CPair* pair = props.GetNext(pos);
            element->SetProperty(pair->m_key, pair->m_value);
        }
        if (m_pLayout)
            m_pLayout->Reset();
        m_aAddedElements.push_back(element);
        m_pCurrentElement = nullptr;
    }
    // Cleared even when no element was pending, so cell properties set before the first Add are
    // dropped and do not reach it.
    m_PendingProperties.Reset();
}

void CZotUITableLayoutBuilder::ApplyColRowSkip()
{
    if (m_bSkipColumns) {
        // A skip of zero raises the assertion and then places the element as the next one in the
        // row.
        if (m_nSkipColumns == 0) {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!m_bSkipColumns", 0);
            CellNextInRow(true);
        } else {
            CellNextInRow(false);
            CellSameCol(false);
            // The offset counts the target cell too, so it is one further from zero than the skip:
            // skipping 2 gives 3, and skipping -2 gives -3.
            CellRelativeColumns(m_nSkipColumns < 0 ? m_nSkipColumns - 1 : m_nSkipColumns + 1);
        }
        // Cleared so that the skip affects this element only.
        m_bSkipColumns = false;
    }
    // Rows follow the same rule: skipping 1 gives an offset of 2, and skipping -1 gives -2. Both
    // skips can apply to the same element.
    if (m_bSkipRows) {
        if (m_nSkipRows == 0) {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!m_bSkipRows", 0);
            CellNextInColumn(true);
        } else {
            CellNextInColumn(false);
            CellSameRow(false);
            CellRelativeRows(m_nSkipRows < 0 ? m_nSkipRows - 1 : m_nSkipRows + 1);
        }
        m_bSkipRows = false;
    }
}
