/*
 * Arranges the children of a container on a grid of columns and rows and gives each its rectangle.
 * UpdateGrid turns the children's style properties into cell positions and keeps them until the
 * grid is marked invalid. Every measurement or layout then runs CalculateLayout, which settles the
 * column widths first, lets the children adjust their heights to those widths, and settles the row
 * heights last. The measuring calls return the summed size, while UpdateLayout goes on to place
 * the children. Splitter moves pin sizes in m_aColumns and m_aRows, which outlive a calculation
 * and are applied by the next ones.
 */
#include "zot-ui-tablelayout.h"

#include <algorithm>
#include <tuple>

#include "zot-trace.h"

// ---- lengths and cell parameters -----------------------------------------------------

int CZotUILength::GetPixels(int basis) const
{
    // Percentages are taken of the basis and cut to whole pixels, so 25% of 150 gives 37; the
    // product is formed in 64 bits so that a large basis cannot overflow it. In the other modes
    // the stored value is returned whatever the basis.
    if (m_eMode == ZotUILength_Percents)
        return int((long long)basis * m_nValue / 100);
    return m_nValue;
}

CStringW CZotUILength::ToString() const
{
    CStringW s;
    switch (m_eMode) {
    case ZotUILength_Pixels:
        s.Format(u"%d Pixels", m_nValue);
        break;
    case ZotUILength_Percents:
        s.Format(u"%d%%", m_nValue);
        break;
    case ZotUILength_Flexible:
        s = u"Flexible";
        break;
    default:
        s = u"By Content";
        break;
    }
    return s;
}

namespace {

CZotUILength ReadLength(IZotUIElement* e, int modeId, int valueId)
{
    CZotUILength length;
    length.m_eMode = EnZotUILengthMode(e->GetStyleProp(modeId).GetInt());
    // A percentage is a share of something already scaled, so it is read raw; any other length
    // goes through the element's scaling.
    length.m_nValue = length.IsPercents() ? e->GetStyleProp(valueId).GetInt() : e->GetScaledStyleProp(valueId).GetInt();
    return length;
}

} // namespace

void CZotUITableParams::FromElement(IZotUIElement* e)
{
    // Flags, counts, positions and alignments are read as they are, and paddings are scaled like
    // lengths. The values are a snapshot: a property changed later has no effect on the layout
    // until the grid is built again.
    const auto flag = [e](int id) { return e->GetStyleProp(id).GetBool(); };
    const auto raw = [e](int id) { return e->GetStyleProp(id).GetInt(); };
    const auto scaled = [e](int id) { return e->GetScaledStyleProp(id).GetInt(); };
    m_WidthLength = ReadLength(e, ZotUIStyle_CellWidthLengthMode, ZotUIStyle_CellWidthLengthValue);
    m_HeightLength = ReadLength(e, ZotUIStyle_CellHeightLengthMode, ZotUIStyle_CellHeightLengthValue);
    m_bHorizontalFill = flag(ZotUIStyle_CellHorizontalFill);
    m_bVerticalFill = flag(ZotUIStyle_CellVerticalFill);
    m_nPaddingLeft = scaled(ZotUIStyle_CellPaddingLeft);
    m_nPaddingTop = scaled(ZotUIStyle_CellPaddingTop);
    m_nPaddingRight = scaled(ZotUIStyle_CellPaddingRight);
    m_nPaddingBottom = scaled(ZotUIStyle_CellPaddingBottom);
    m_nHorizontalAlign = raw(ZotUIStyle_CellHorizontalAlign);
    m_nVerticalAlign = raw(ZotUIStyle_CellVerticalAlign);
    m_bNextInRow = flag(ZotUIStyle_CellNextInRow);
    m_bNextInColumn = flag(ZotUIStyle_CellNextInColumn);
    m_bSameRow = flag(ZotUIStyle_CellSameRow);
    m_bSameCol = flag(ZotUIStyle_CellSameCol);
    m_nRelativeColumns = raw(ZotUIStyle_CellRelativeColumns);
    m_nRelativeRows = raw(ZotUIStyle_CellRelativeRows);
    m_nColumn = raw(ZotUIStyle_CellColumn);
    m_nRow = raw(ZotUIStyle_CellRow);
    m_nColSpan = raw(ZotUIStyle_CellColSpan);
    m_nRowSpan = raw(ZotUIStyle_CellRowSpan);
    m_bLastInRow = flag(ZotUIStyle_CellLastInRow);
    m_bLastInColumn = flag(ZotUIStyle_CellLastInColumn);
    m_bResetPosition = flag(ZotUIStyle_CellResetPosition);
    m_bColumnSplitter = flag(ZotUIStyle_IsColumnSplitter);
    m_bRowSplitter = flag(ZotUIStyle_IsRowSplitter);
    m_bControlsNext = flag(ZotUIStyle_SplitterControlsNextColRow);
    m_bControlsPrev = flag(ZotUIStyle_SplitterControlsPrevColRow);
    m_bLimitByPrevMin = flag(ZotUIStyle_LimitSplitterByMinSizeOfPrevColRow);
    m_bLimitByNextMin = flag(ZotUIStyle_LimitSplitterByMinSizeOfNextColRow);
    m_bProportional = flag(ZotUIStyle_ProportionalSplitter);
    m_bLimitByParent = flag(ZotUIStyle_LimitSplitterByParentSize);
    m_bHoldPlace = flag(ZotUIStyle_HoldPlace);
}

// ---- the grid ---------------------------------------------------------------------------

void CZotUITableLayout::RemoveAll()
{
    // Emptying the column and row records also forgets the sizes pinned by splitters, which
    // RemoveElement keeps.
    m_elements_info.clear();
    m_ordered_info.clear();
    m_aColumns.clear();
    m_aRows.clear();
    m_bGridValid = false;
    ResetAddPosition();
}

// The ordered copies are dropped as a whole, since they would still hold the removed child's
// pointer and a shifted order. The next UpdateGrid makes them again.
void CZotUITableLayout::RemoveElement(IZotUIElement* element)
{
    m_elements_info.erase(element);
    m_ordered_info.clear();
    m_bGridValid = false;
}

// The caller's cursor next has to start at 0 for each walk and moves on only when the expected
// child is met. A null child or one without a record gives null. The result points into the
// layout's own storage, so it must not be kept across a rebuild of the grid.
CZotUITableLayout::CElementInfo* CZotUITableLayout::FindInfo(IZotUIElement* child, size_t& next)
{
    if (!child)
        return nullptr;
    // The child list is usually walked in the order the records were copied;
    // any other child is looked up.
    if (next < m_ordered_info.size() && m_ordered_info[next].first == child)
        return &m_ordered_info[next++].second;
    const auto it = m_elements_info.find(child);
    return it == m_elements_info.end() ? nullptr : &it->second;
}

const CZotUITableLayout::CElementInfo* CZotUITableLayout::GetElementInfo(IZotUIElement* element) const
{
    const auto it = m_elements_info.find(element);
    return it == m_elements_info.end() ? nullptr : &it->second;
}

namespace {

// One axis of the next cell: the next one, the same one, a relative step,
// an absolute position, or else the next one; never before the first.
int NextPosition(bool next, bool same, int relative, int absolute, int current)
{
    // A negative absolute position counts as not given here and falls through to the next cell.
    // CalculatePosSpan replaces the result once the size of the grid is known.
    int position;
    if (next)
        position = current + 1;
    else if (same)
        position = current;
    else if (relative != 0)
        position = current + relative;
    else if (absolute >= 0)
        position = absolute;
    else
        position = current + 1;
    return std::max(position, 0);
}

} // namespace

// Each call moves the running position m_nAddColumn and m_nAddRow, so it has to be made once per
// child, in child order, after ResetAddPosition. An additional call would shift all the cells that
// are placed relative to the previous one.
void CZotUITableLayout::CalculateNextColRow(const CZotUITableParams& p, int& column, int& colSpan, int& row,
                                            int& rowSpan)
{
    column = NextPosition(p.m_bNextInRow, p.m_bSameCol, p.m_nRelativeColumns, p.m_nColumn, m_nAddColumn);
    row = NextPosition(p.m_bNextInColumn, p.m_bSameRow, p.m_nRelativeRows, p.m_nRow, m_nAddRow);

    // A span of 0 reaches to the end of the grid, but the end is unknown on the first walk, so it
    // counts as 1 until CalculatePosSpan widens it.
    colSpan = p.m_nColSpan == 0 ? 1 : p.m_nColSpan;
    rowSpan = p.m_nRowSpan == 0 ? 1 : p.m_nRowSpan;

    if (p.m_bLastInRow) {
        // Column -1 makes a following child that asks for the next column land in column 0, and
        // the row is already the one below for a child that asks for the same row.
        m_nAddColumn = -1;
        m_nAddRow = row + 1;
    } else {
        // The running position is the last column covered, not the first: a cell at column 2 with
        // a span of 3 leaves 4, so the next one starts at 5.
        m_nAddColumn = column + colSpan - 1;
        m_nAddRow = row;
    }
}

// Settles what depends on the size of the grid and leaves other cells untouched. In a grid of 5,
// position -2 becomes 3, and a span of 0 or 5 there is cut to 2. Position 1 with a span of 0 gets
// a span of 4.
void CZotUITableLayout::CalculatePosSpan(int& position, int& span, int askedPosition, int askedSpan, int count)
{
    if (askedPosition < 0) {
        position = count + askedPosition;
        int end = askedSpan == 0 ? count : position + askedSpan;
        end = std::min(end, count);
        span = end - position;
    } else if (askedSpan == 0) {
        span = count - position;
    }
}

// Walks the children twice, because positions counted from the end and spans that reach to the end
// need the grid's size. The first walk finds that size and the second resolves each cell against
// it.
void CZotUITableLayout::UpdateGrid(IZotUIContainer* container)
{
    if (m_bGridValid)
        return;
    const int n = container ? container->GetCount() : 0;
    int columns = 0, rows = 0;
    // The running position is shared by both walks and has to be reset before each, or the second
    // would carry on where the first ended.
    ResetAddPosition();
    for (int i = 0; i < n; ++i) {
        IZotUIElement* child = container->GetItem(i);
        if (!child)
            continue;
        CElementInfo& info = m_elements_info[child];
        info.m_Params.FromElement(child);
        int column, colSpan, row, rowSpan;
        CalculateNextColRow(info.m_Params, column, colSpan, row, rowSpan);
        info.m_nActualColumn = column;
        info.m_nColSpan = colSpan;
        info.m_nActualRow = row;
        info.m_nRowSpan = rowSpan;
        // A position counted from the end cannot enlarge the grid, since it has a meaning only
        // once the size is fixed. The row test below follows the same rule.
        if (info.m_Params.m_nColumn >= 0)
            columns = std::max(columns, column + colSpan);
        if (info.m_Params.m_nRow >= 0)
            rows = std::max(rows, row + rowSpan);
        if (info.m_Params.m_bResetPosition)
            ResetAddPosition();
    }
    ResetAddPosition();
    for (int i = 0; i < n; ++i) {
        IZotUIElement* child = container->GetItem(i);
        if (!child)
            continue;
        CElementInfo& info = m_elements_info[child];
        const CZotUITableParams& p = info.m_Params;
        int column, colSpan, row, rowSpan;
        CalculateNextColRow(p, column, colSpan, row, rowSpan);
        CalculatePosSpan(column, colSpan, p.m_nColumn, p.m_nColSpan, columns);
        CalculatePosSpan(row, rowSpan, p.m_nRow, p.m_nRowSpan, rows);
        // A negative position larger than the grid counts from before its
        // start: the cell is kept inside the grid instead, and reported.
        const auto clampIntoGrid = [](int& pos, int& span, int count) {
            // The position is settled before the span is cut, because the cut depends on it. With
            // 4 columns, position 6 and span 2 become position 3 and span 1. In an empty grid
            // there is no upper edge to test against, so position and span are just kept at 0 and
            // 1 or above.
            bool bad = false;
            if (pos < 0) {
                pos = 0;
                bad = true;
            }
            if (count > 0 && pos >= count) {
                pos = count - 1;
                bad = true;
            }
            if (span < 1) {
                span = 1;
                bad = true;
            }
            if (count > 0 && pos + span > count) {
                span = count - pos;
                bad = true;
            }
            return bad;
        };
        const bool badColumn = clampIntoGrid(column, colSpan, columns);
        const bool badRow = clampIntoGrid(row, rowSpan, rows);
        if (badColumn)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"info.m_nActualColumn >= 0", column);
        if (badRow)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"info.m_nActualRow >= 0", row);
        info.m_nActualColumn = column;
        info.m_nColSpan = colSpan;
        info.m_nActualRow = row;
        info.m_nRowSpan = rowSpan;
        if (p.m_bResetPosition)
            ResetAddPosition();
    }
    m_ordered_info.clear();
    m_ordered_info.reserve(size_t(n));
    // The copies are taken after the second walk, so that they carry the final positions. Walks
    // over the children in this order then need no lookup.
    for (int i = 0; i < n; ++i) {
        IZotUIElement* child = container->GetItem(i);
        if (child)
            m_ordered_info.emplace_back(child, m_elements_info[child]);
    }
    m_nColumnsCount = columns;
    m_nRowsCount = rows;
    // These records are grown but not shrunk here, so that pins and the last sizes survive a
    // rebuild, including pins set for columns that the grid does not have yet.
    if (m_aColumns.size() < size_t(columns))
        m_aColumns.resize(size_t(columns));
    if (m_aRows.size() < size_t(rows))
        m_aRows.resize(size_t(rows));
    m_bGridValid = true;
}

// ---- one calculation --------------------------------------------------------------------

namespace {

// How many children ahead a walk asks for the memory it reads next. A walk
// spends long enough on each child for a fetch started this far ahead to
// arrive in time, and few enough fetches are in flight at once for the
// processor to take them all.
constexpr size_t kPrefetchDistance = 8;

} // namespace

void CZotUITableLayout::CountVisibleRowCols(std::vector<CWorking>& children, CStates& columns, CStates& rows)
{
    // The first walk of a calculation is the one that meets each child's
    // memory first; the later walks find it in the cache.
    for (size_t i = 0; i < children.size(); ++i) {
        if (i + kPrefetchDistance < children.size())
            ZotUIPrefetchLayoutState(children[i + kPrefetchDistance].m_pElement);
        CWorking& w = children[i];
        const CElementInfo& info = *w.m_pInfo;
        // A hidden child takes no part unless it holds its place. A column that no child makes
        // visible gets neither a length nor a gap, and its count later tells whether a second walk
        // is needed.
        if (!info.m_Params.m_bHoldPlace && !w.m_pElement->IsVisible())
            continue;
        for (int c = info.m_nActualColumn; c < info.m_nActualColumn + info.m_nColSpan && c < int(columns.size()); ++c) {
            columns[size_t(c)].m_bVisible = true;
            ++columns[size_t(c)].m_nCount;
        }
        for (int r = info.m_nActualRow; r < info.m_nActualRow + info.m_nRowSpan && r < int(rows.size()); ++r) {
            rows[size_t(r)].m_bVisible = true;
            ++rows[size_t(r)].m_nCount;
        }
    }
}

namespace {

int VisibleCount(const CZotUITableLayout::CStates& states)
{
    int n = 0;
    for (const auto& s : states)
        n += s.m_bVisible;
    return n;
}

// Axis and SetAxis let one routine serve both widths and heights.
int Axis(const ZotSize& s, bool columns)
{
    return columns ? s.Width() : s.Height();
}

void SetAxis(ZotSize& s, bool columns, int v)
{
    if (columns)
        s.SetWidth(v);
    else
        s.SetHeight(v);
}

} // namespace

// Walks the children once and collects into states what each column (or row) asks for. The sizes
// kept in the working records carry over from call to call: a child sized in the column pass comes
// to the row pass with the height AdjustHeights gave it. Columns therefore have to be done before
// rows.
void CZotUITableLayout::CalculateRowsOrCols(std::vector<CWorking>& children, bool forward, bool columns,
                                            int available, EnCalcMode mode, CStates& states)
{
    const int gap = columns ? m_nColumnGap : m_nRowGap;
    const int count = int(children.size());
    for (int k = 0; k < count; ++k) {
        CWorking& w = children[size_t(forward ? k : count - 1 - k)];
        IZotUIElement* child = w.m_pElement;
        const CElementInfo& info = *w.m_pInfo;
        const CZotUITableParams& p = info.m_Params;
        if (!p.m_bHoldPlace && !child->IsVisible())
            continue;

        // The child's own mode is kept apart, because length may be changed to by-content below
        // while the percentage still has to be recorded.
        const CZotUILength own = columns ? p.m_WidthLength : p.m_HeightLength;
        CZotUILength length = own;
        const int pos = columns ? info.m_nActualColumn : info.m_nActualRow;
        const int span = columns ? info.m_nColSpan : info.m_nRowSpan;
        ZotSize minSize = child->GetMinSize();
        // Lengths of columns and rows include the cell padding from here on. AdjustHeights and
        // LayoutElements take it off again before they deal with the child itself.
        minSize.AddWidth(p.m_nPaddingLeft + p.m_nPaddingRight);
        minSize.AddHeight(p.m_nPaddingTop + p.m_nPaddingBottom);
        ZotSize prefSize;
        if (child->GetPreferredSize(prefSize)) {
            prefSize.AddWidth(p.m_nPaddingLeft + p.m_nPaddingRight);
            prefSize.AddHeight(p.m_nPaddingTop + p.m_nPaddingBottom);
        } else {
            // A child without a preferred size is content with its minimum in every mode.
            prefSize = minSize;
        }
        const int minLength = Axis(minSize, columns);
        const int prefLength = Axis(prefSize, columns);
        const ZotSize& natural = mode == calcMin ? minSize : prefSize;

        int size;
        if (length.IsPercents() && (mode == calcMin || mode == calcPreferred)) {
            // Sized by content here; the percent itself grows the basis below.
            w.m_Size = natural;
            w.m_bHasSize = true;
            size = Axis(natural, columns);
            length = CZotUILength(ZotUILength_ByContent, size);
        } else if (length.IsFixed()) {
            // Percentages get here only when the room is known, in the adjusting and final modes:
            // 25% of an available 400 is 100. The other axis of the size keeps its value.
            size = length.GetPixels(available);
            if (!w.m_bHasSize) {
                w.m_Size = natural;
                w.m_bHasSize = true;
            }
            SetAxis(w.m_Size, columns, size);
        } else {
            if (!w.m_bHasSize) {
                w.m_Size = natural;
                w.m_bHasSize = true;
            }
            size = Axis(w.m_Size, columns);
        }

        if (pos < 0 || pos >= int(states.size()))
            continue;
        if (span <= 1) {
            CColRowState& s = states[size_t(pos)];
            // The maxima are collected even for a pinned column, as they limit the sizes given out
            // later. Padding is part of them.
            s.m_nPreferred = std::max(s.m_nPreferred, prefLength);
            s.m_nMinimum = std::max(s.m_nMinimum, minLength);
            s.m_nLeast = std::max(s.m_nLeast, minLength);
            // Among several percentages in one column the largest counts, whatever the order of
            // the children.
            if ((mode == calcMin || mode == calcPreferred) && own.IsPercents() && own.m_nValue > s.m_nPercent) {
                s.m_Length.m_eMode = ZotUILength_Percents;
                s.m_nPercent = own.m_nValue;
            }
            // On the second walk a pinned column already has its length, and no child may change
            // it.
            if (s.m_bPinned)
                continue;
            if (s.m_bSet) {
                // Between equal kinds, or two fixed ones, the larger size wins. Otherwise flexible
                // gives way to any other kind and by-content gives way to fixed, even if that is
                // smaller: a by-content 80 meeting a fixed 50 ends as 50, and so it does when the
                // fixed child comes first.
                if (s.m_Length.m_eMode == length.m_eMode || (s.m_Length.IsFixed() && length.IsFixed())) {
                    if (size > s.m_Length.m_nValue) {
                        s.m_Length.m_nValue = size;
                        s.m_pElement = child;
                    }
                } else if (s.m_Length.IsFlexible() || (s.m_Length.IsByContent() && length.IsFixed())) {
                    s.m_Length = CZotUILength(length.m_eMode, size);
                    s.m_pElement = child;
                }
            } else {
                if (s.m_Length.IsPercents()) {
                    // A percent column asked for in this calculation keeps its
                    // kind, so that its percent can grow the basis.
                    s.m_Length.m_nValue = size;
                } else if (length.IsFixed()) {
                    s.m_Length.SetPixels(size);
                } else if (s.m_Length.IsByContent() || length.IsByContent()) {
                    if (length.IsByContent())
                        s.m_Length = CZotUILength(ZotUILength_ByContent, size);
                } else {
                    s.m_Length.m_nValue = size;
                }
                s.m_bSet = true;
                // The child that determines the length is remembered, since a splitter later takes
                // its minimum as the limit for this column.
                s.m_pElement = child;
            }
            continue;
        }

        // A spanning child gives its whole size to its first column and 0 to the others, as far as
        // these are still unset, and the surplus is then taken back. The columns are not marked as
        // set, so a child that occupies just one of them, or the second walk, can still replace
        // the value.
        const int end = std::min(pos + span, int(states.size()));
        long long sum = 0;
        int first = -1;
        for (int i = pos; i < end; ++i) {
            CColRowState& s = states[size_t(i)];
            const int offered = i == pos ? size : 0;
            if (!s.m_bSet) {
                if (length.IsFixed() || (length.IsByContent() && (s.m_Length.IsByContent() || s.m_Length.IsFlexible())))
                    s.m_Length = CZotUILength(length.m_eMode, offered);
                else if (length.IsFlexible() && s.m_Length.IsFlexible())
                    s.m_Length.m_nValue = offered;
                if (s.m_Length.m_nValue == offered && first < 0)
                    first = i;
            }
            sum += s.m_Length.m_nValue;
        }
        // With no unset column to take up a difference, the spanning child leaves the lengths as
        // they are.
        if (first < 0)
            continue;
        // Example with size 100, gap 10 and a second column already set to 30: the first is
        // offered 100, the sum is 130, the excess 40, and the first ends at 60, so that 60 + 10 +
        // 30 = 100. Had the first been set to 30 instead, the second would be offered 0, the
        // excess would be -60 and it would end at 60.
        const long long excess = sum + (long long)(span - 1) * gap - size;
        CColRowState& s = states[size_t(first)];
        const int offered = first == pos ? size : 0;
        s.m_Length.m_nValue = int(std::max<long long>(0, offered - excess));
    }
}

// Runs after the first walk, because a pin is held to the minimum that walk has collected, and
// before the second, which must leave pinned lengths alone.
void CZotUITableLayout::ApplyPinning(EnCalcMode mode, CStates& states, int containerLength,
                                     const std::vector<CColRowActualState>& actual)
{
    for (size_t i = 0; i < states.size() && i < actual.size(); ++i) {
        CColRowState& s = states[i];
        const CColRowActualState& a = actual[i];
        if (!s.m_bVisible || !a.m_bPinRequested || !a.m_bPinValid)
            continue;
        // A flexible column can give up its pinned size when room is short, so the pin does not
        // count towards the minimum size.
        if (s.m_Length.IsFlexible() && mode == calcMin)
            continue;
        s.m_bSet = true;
        long long value = a.m_nPinnedSize;
        // A proportional pin grows with the container, rounded to the nearest pixel: 200 pinned at
        // a reference of 300 becomes 267 in a container of 400. Measuring uses the pinned size
        // itself, and a reference of 0 is excluded because it is the divisor.
        if (mode == calcFinal && a.m_bProportional && a.m_nReference != 0)
            value = ((long long)a.m_nPinnedSize * containerLength + a.m_nReference / 2) / a.m_nReference;
        value = std::max<long long>(value, s.m_nMinimum);
        // The pin replaces a percentage: the column turns into a pixel column and its percentage
        // is cleared, so that it no longer enlarges the basis in CalculateLengths.
        if (s.m_Length.IsPercents())
            s.m_Length.m_eMode = ZotUILength_Pixels;
        s.m_Length.m_nValue = int(value);
        s.m_nPercent = 0;
        s.m_bPinned = true;
    }
}

// The first walk may meet a spanning child before the children that set its columns. The backward
// walk evens this out, and it is needed only if there are at least two columns and one of them is
// covered by more than one child.
bool CZotUITableLayout::CheckSecondPass(const CStates& states)
{
    if (states.size() <= 1)
        return false;
    for (const auto& s : states)
        if (s.m_nCount > 1)
            return true;
    return false;
}

namespace {

/** The lengths of the pinned by-content columns, which keep what the user gave them. */
long long ByContentPinned(const CZotUITableLayout::CStates& states)
{
    long long pinned = 0;
    for (const auto& s : states)
        if (s.m_bVisible && s.m_Length.IsByContent() && s.m_bPinned)
            pinned += s.m_Length.m_nValue;
    return pinned;
}

} // namespace

// Needs 0 < cut <= room, where room is the sum of what the unpinned by-content columns have above
// their least; room is also the divisor. The caller ensures both by limiting cut to room and
// calling for a positive cut.
void CZotUITableLayout::ShrinkByContent(CStates& states, long long cut, long long room)
{
    // Shares rounded down, the remainder taken from the first columns that
    // still have some to give, so that exactly cut pixels go.
    long long left = cut;
    for (auto& s : states) {
        if (!s.m_bVisible || !s.m_Length.IsByContent() || s.m_bPinned)
            continue;
        const long long spare = std::max(0, s.m_Length.m_nValue - s.m_nLeast);
        // With 30 and 15 to spare and a cut of 10, the shares are 300 / 45 = 6 and 150 / 45 = 3,
        // and the pixel left over comes from the first column below.
        const long long share = spare * cut / room;
        s.m_Length.m_nValue -= int(share);
        left -= share;
    }
    // One round is enough: rounding leaves fewer pixels than there are columns whose share was
    // rounded down, and each of those still has something to give.
    for (auto& s : states) {
        if (left <= 0)
            break;
        if (!s.m_bVisible || !s.m_Length.IsByContent() || s.m_bPinned || s.m_Length.m_nValue <= s.m_nLeast)
            continue;
        --s.m_Length.m_nValue;
        --left;
    }
}

// Makes sure that shrinking by-content columns does not squeeze a child that spans several of
// them. It has to run between the walks, which collect the single columns' least lengths, and
// CalculateLengths, which relies on them.
void CZotUITableLayout::SpreadSpannedLeast(const std::vector<CWorking>& children, CStates& columns) const
{
    for (const CWorking& w : children) {
        const CElementInfo& info = *w.m_pInfo;
        if (info.m_nColSpan <= 1 || (!info.m_Params.m_bHoldPlace && !w.m_pElement->IsVisible()))
            continue;
        const CZotUITableParams& p = info.m_Params;
        const int minimum = w.m_pElement->GetMinSize().Width() + p.m_nPaddingLeft + p.m_nPaddingRight;
        long long covered = 0;
        int visible = 0;
        CColRowState* first = nullptr;
        const int end = std::min(info.m_nActualColumn + info.m_nColSpan, int(columns.size()));
        for (int c = std::max(info.m_nActualColumn, 0); c < end; ++c) {
            CColRowState& s = columns[size_t(c)];
            if (!s.m_bVisible)
                continue;
            covered += s.m_nLeast;
            ++visible;
            if (!first && s.m_Length.IsByContent())
                first = &s;
        }
        // Gaps inside the span belong to the child too, but hidden columns bring none.
        if (visible > 1)
            covered += (long long)(visible - 1) * m_nColumnGap;
        // The first by-content column takes the whole shortfall: a minimum of 100 over columns
        // with least lengths of 30 and 40 and a gap of 10 lacks 20, so the first of them gets 20
        // more. Without a by-content column nothing in the span can shrink this way, and nothing
        // is raised.
        if (first && covered < minimum)
            first->m_nLeast += int(minimum - covered);
    }
}

// Turns the collected requests into final lengths. Fixed and by-content columns are totalled
// first, and what they leave of the room A goes to the flexible ones. Gaps are not part of any
// total here, as the caller has taken them off.
void CZotUITableLayout::CalculateLengths(EnCalcMode mode, CStates& states, int available, bool shrinkByContent)
{
    // F sums the fixed lengths, percent columns included, and P and PL are the percentages and
    // lengths of the latter. B sums the by-content lengths, PS and PM the sizes and minimums of
    // pinned flexible columns, and FM the minimums of the N other flexible ones. T is the sum of
    // all visible lengths.
    long long F = 0, P = 0, PL = 0, B = 0, PS = 0, PM = 0, FM = 0, T = 0;
    int N = 0;
    const auto isPinnedFlexible = [](const CColRowState& s) { return s.m_bPinned && s.m_Length.IsFlexible(); };
    for (const auto& s : states) {
        if (!s.m_bVisible)
            continue;
        T += s.m_Length.m_nValue;
        if (s.m_Length.IsFixed()) {
            F += s.m_Length.m_nValue;
            if (s.m_Length.IsPercents()) {
                P += s.m_nPercent;
                PL += s.m_Length.m_nValue;
            }
        } else if (s.m_Length.IsByContent()) {
            B += s.m_Length.m_nValue;
        } else if (isPinnedFlexible(s)) {
            PS += s.m_Length.m_nValue;
            PM += s.m_nMinimum;
        } else {
            FM += s.m_nMinimum;
            ++N;
        }
    }

    long long A = available;
    if (mode == calcMin || mode == calcPreferred) {
        // Percentages may add up to more than 100. The basis then equals their sum and nothing
        // remains for other columns, so the step below is skipped, which also keeps remaining from
        // being a zero divisor. Without percentages need is simply T.
        const long long basis = std::max<long long>(100, P);
        const long long remaining = basis - P;
        if (remaining > 0) {
            long long need = (T - PL) * basis / remaining;
            if (P != 0)
                need = std::max(need, T * basis / P);
            if (need > 0) {
                int chosen = -1;
                long long chosenOld = 0, chosenNew = 0, largest = 0;
                for (size_t i = 0; i < states.size(); ++i) {
                    CColRowState& s = states[i];
                    if (!s.m_bVisible || s.m_nPercent <= 0)
                        continue;
                    const long long old = s.m_Length.m_nValue;
                    const long long now = s.m_nPercent * need / basis;
                    s.m_Length.m_nValue = int(now);
                    // A percent column can come out shorter than its content asked for. The one
                    // that loses most is remembered with its length before and after.
                    if (old - now > largest) {
                        largest = old - now;
                        chosen = int(i);
                        chosenOld = old;
                        chosenNew = now;
                    }
                }
                // All percent columns are enlarged by the factor that gives the chosen one its old
                // length back, so their proportions hold. If two came out at 64 and 16 and the
                // second had 60 before, they become 240 and 60.
                if (chosen >= 0 && chosenNew > 0) {
                    for (auto& s : states)
                        if (s.m_bVisible && s.m_nPercent > 0)
                            s.m_Length.m_nValue = int(s.m_Length.m_nValue * chosenOld / chosenNew);
                }
            }
            A = need;
        }
    } else if (shrinkByContent && (mode == calcAdjust || mode == calcFinal)) {
        // A by-content column asks its preferred length but holds on only to
        // its least: where the room is short it gives way before a flexible
        // column falls below its minimum, so that no child is squeezed under
        // its own minimum while another keeps more than it needs.
        long long least = 0;
        for (const auto& s : states)
            if (s.m_bVisible && s.m_Length.IsByContent() && !s.m_bPinned)
                least += std::min(s.m_Length.m_nValue, s.m_nLeast);
        // Pinned by-content columns count at their full length, so room holds just what the
        // unpinned ones have above their least.
        const long long room = B - least - ByContentPinned(states);
        // When adjusting, the room may still grow to the smallest extent that respects every
        // minimum. In the final mode it is given and stays.
        if (mode == calcAdjust)
            A = std::max(A, F + B - room + FM + PM);
        // The cut is the shortfall, but no more than the columns can spare. With 300 available, F
        // 100, B 180 with 50 to spare and flexible minimums of 60, the shortfall is 40: B drops to
        // 140 and the flexible columns keep their 60.
        const long long cut = std::min(F + B + FM + PM - A, room);
        if (cut > 0) {
            ShrinkByContent(states, cut, room);
            // The totals have to follow the lengths, as the choice between the cases below
            // compares them with A.
            B -= cut;
            T -= cut;
        }
    } else if (mode == calcAdjust) {
        A = std::max(A, F + B + FM + PM);
    }

    const auto each = [&states](auto&& fn) {
        for (size_t i = 0; i < states.size(); ++i)
            if (states[i].m_bVisible && states[i].m_Length.IsFlexible())
                fn(states[i], i);
    };
    // Four cases from the tightest to the widest follow, and each changes flexible columns only.
    // Here the others already use up the room, so flexible columns get nothing.
    if (F >= A || F + B >= A) {
        each([](CColRowState& s, size_t) { s.m_Length.m_nValue = 0; });
    } else if (F + B + FM + PM >= A) {
        // There is room for part of the minimums, which is shared out in proportion to them:
        // minimums of 30 and 60 with 60 left give 20 and 40. The divisor cannot be zero here,
        // since the minimums are what carries the sum from below A to A or above.
        const long long rest = A - F - B, mins = FM + PM;
        each([&](CColRowState& s, size_t) { s.m_Length.m_nValue = int((s.m_nMinimum * rest + mins / 2) / mins); });
    } else if (F + B + FM + PS >= A) {
        // All minimums fit but the pinned sizes do not, so pinned columns share what is left above
        // the minimums in proportion to what they want beyond theirs. A column pinned at 200 with
        // a minimum of 50 and 75 extra pixels gets 125. Here room is above zero because the
        // previous test failed and this one held.
        const long long extra = A - F - B - FM - PM, room = PS - PM;
        each([&](CColRowState& s, size_t) {
            if (isPinnedFlexible(s))
                s.m_Length.m_nValue =
                    int(s.m_nMinimum + ((s.m_Length.m_nValue - s.m_nMinimum) * extra + room / 2) / room);
            else
                s.m_Length.m_nValue = s.m_nMinimum;
        });
    } else {
        // Pinned columns keep their sizes and the others share the rest evenly. A column whose
        // minimum exceeds the even share keeps that minimum, and the remaining ones divide what is
        // left. With 300 for minimums of 150, 20 and 20, the share is 100, so the first keeps 150
        // and the others get 75 each.
        long long rest = A - F - B - PS;
        const long long share = N > 0 ? (rest + N / 2) / N : rest;
        int large = 0;
        each([&](CColRowState& s, size_t) {
            if (!isPinnedFlexible(s) && s.m_nMinimum > share) {
                rest -= s.m_nMinimum;
                ++large;
            }
        });
        const int n = N - large;
        long long share2 = n > 0 ? (rest + n / 2) / n : 0;
        // With no columns at all this wraps around, but then the walk below has nothing to visit
        // and the value is not used.
        const size_t last = states.size() - 1;
        each([&](CColRowState& s, size_t i) {
            if (isPinnedFlexible(s))
                return;
            if (s.m_nMinimum > share) {
                s.m_Length.m_nValue = s.m_nMinimum;
                return;
            }
            // A flexible column at the very end of the grid takes the whole remainder, so that no
            // pixel is lost to rounding: 100 over three columns gives 33, 33 and 34.
            s.m_Length.m_nValue = int(i == last ? rest : share2);
            if (rest > share2)
                rest -= share2;
            // Shares that were rounded up can use up the rest early, so the share is lowered to
            // what is left: 101 over three columns gives 34, 34 and 33.
            if (rest < share2)
                share2 = rest;
        });
    }
}

void CZotUITableLayout::UpdateActualColRowState(EnCalcMode mode, const CStates& states,
                                                std::vector<CColRowActualState>& actual)
{
    // Measuring tries out sizes that are not shown, and recording those would give splitter moves
    // a wrong starting point. Hidden columns keep their last recorded size.
    if (mode != calcFinal)
        return;
    for (size_t i = 0; i < states.size() && i < actual.size(); ++i) {
        if (!states[i].m_bVisible)
            continue;
        actual[i].m_nSize = states[i].m_Length.m_nValue;
        actual[i].m_pElement = states[i].m_pElement;
    }
}

// Offers each child the width of its columns and lets it answer with the height it needs for that.
// It has to run after the column lengths are final and before the row walk, which reads the
// heights stored here.
void CZotUITableLayout::AdjustHeights(std::vector<CWorking>& children, const CStates& columns)
{
    // The loop below asks for memory eight children ahead, so the first eight have to be asked for
    // beforehand.
    for (size_t i = 0; i < kPrefetchDistance && i < children.size(); ++i)
        ZotUIPrefetchAdjustCache(children[i].m_pElement);
    for (size_t i = 0; i < children.size(); ++i) {
        if (i + kPrefetchDistance < children.size())
            ZotUIPrefetchAdjustCache(children[i + kPrefetchDistance].m_pElement);
        CWorking& w = children[i];
        // Children left out by the column walk because they are hidden have no size and do not
        // take part.
        if (!w.m_bHasSize)
            continue;
        if (!w.m_pElement) {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pElement!=NULL", 0);
            continue;
        }
        const CElementInfo& info = *w.m_pInfo;
        const CZotUITableParams& p = info.m_Params;
        int width = 0, visible = 0;
        for (int c = info.m_nActualColumn; c < info.m_nActualColumn + info.m_nColSpan && c < int(columns.size()); ++c) {
            if (c >= 0 && columns[size_t(c)].m_bVisible) {
                width += columns[size_t(c)].m_Length.m_nValue;
                ++visible;
            }
        }
        if (visible > 1)
            width += (visible - 1) * m_nColumnGap;
        // The child is asked about its own area, without the cell padding, which is added back to
        // its answer.
        ZotSize proposed(width - p.m_nPaddingLeft - p.m_nPaddingRight,
                         w.m_Size.Height() - p.m_nPaddingTop - p.m_nPaddingBottom);
        if (w.m_pElement->AdjustSize(proposed)) {
            proposed.AddWidth(p.m_nPaddingLeft + p.m_nPaddingRight);
            proposed.AddHeight(p.m_nPaddingTop + p.m_nPaddingBottom);
            w.m_Size.SetWidth(width);
            // The height can grow but not shrink here, so a child that would need less keeps the
            // height it had.
            w.m_Size.SetHeight(std::max(w.m_Size.Height(), proposed.Height()));
        }
    }
}

void CZotUITableLayout::CalculateLayout(IZotUIContainer* container, const ZotRect& rect, EnCalcMode mode,
                                        CStates& columns, CStates& rows)
{
    ++s_nCalculations;
    UpdateGrid(container);
    // Starting from fresh states makes each calculation independent of the last; what has to
    // persist between them is in m_aColumns and m_aRows.
    columns.assign(size_t(m_nColumnsCount), CColRowState());
    rows.assign(size_t(m_nRowsCount), CColRowState());
    std::vector<CWorking> children;
    const int n = container ? container->GetCount() : 0;
    children.reserve(size_t(n));
    size_t next = 0;
    for (int i = 0; i < n; ++i) {
        IZotUIElement* child = container->GetItem(i);
        CElementInfo* info = FindInfo(child, next);
        if (!info)
            continue;
        // The first walk fetches the children further on as it goes.
        if (children.size() < kPrefetchDistance)
            ZotUIPrefetchLayoutState(child);
        CWorking w;
        w.m_pElement = child;
        // The working record points into the grid's records, so the grid must not be rebuilt until
        // this calculation is over.
        w.m_pInfo = info;
        children.push_back(w);
    }
    CountVisibleRowCols(children, columns, rows);
    const int visibleColumns = VisibleCount(columns), visibleRows = VisibleCount(rows);
    // Gaps between visible columns are taken off in advance: a width of 320 with three columns and
    // a gap of 10 leaves 300 for the columns. CalculateSize adds the gaps again. An empty
    // rectangle would give a negative room, hence the lower bound of 0.
    int availableWidth = rect.Width(), availableHeight = rect.Height();
    if (visibleColumns > 1)
        availableWidth -= (visibleColumns - 1) * m_nColumnGap;
    if (visibleRows > 1)
        availableHeight -= (visibleRows - 1) * m_nRowGap;
    availableWidth = std::max(availableWidth, 0);
    availableHeight = std::max(availableHeight, 0);

    CalculateRowsOrCols(children, true, true, availableWidth, mode, columns);
    // The pin is scaled by the full width including gaps, because OnSplitterNotify records the
    // parent's full width as its reference.
    ApplyPinning(mode, columns, rect.Width(), m_aColumns);
    if (CheckSecondPass(columns))
        CalculateRowsOrCols(children, false, true, availableWidth, mode, columns);
    SpreadSpannedLeast(children, columns);
    CalculateLengths(mode, columns, availableWidth, true);
    UpdateActualColRowState(mode, columns, m_aColumns);

    // The minimum size is computed from the children's own minimum heights, without asking them to
    // adapt to a width.
    if (mode != calcMin)
        AdjustHeights(children, columns);

    CalculateRowsOrCols(children, true, false, availableHeight, mode, rows);
    ApplyPinning(mode, rows, rect.Height(), m_aRows);
    if (CheckSecondPass(rows))
        CalculateRowsOrCols(children, false, false, availableHeight, mode, rows);
    // Rows are not shrunk to their least, so by-content rows keep the heights that AdjustHeights
    // found for the final widths.
    CalculateLengths(mode, rows, availableHeight, false);
    UpdateActualColRowState(mode, rows, m_aRows);
}

ZotSize CZotUITableLayout::CalculateSize(const CStates& columns, const CStates& rows) const
{
    const auto sum = [](const CStates& states, int gap) {
        int total = 0, visible = 0;
        for (const auto& s : states) {
            if (s.m_bVisible) {
                total += s.m_Length.m_nValue;
                ++visible;
            }
        }
        // Three visible columns of 100 with a gap of 10 give 320. Without the test, a container
        // with nothing visible would get a size of minus one gap.
        if (visible > 0)
            total += gap * (visible - 1);
        return total;
    };
    return ZotSize(sum(columns, m_nColumnGap), sum(rows, m_nRowGap));
}

ZotSize CZotUITableLayout::Calculate(IZotUIContainer* container, const ZotRect& rect, EnCalcMode mode)
{
    CStates columns, rows;
    CalculateLayout(container, rect, mode, columns, rows);
    return CalculateSize(columns, rows);
}

bool CZotUITableLayout::GetPreferredSize(IZotUIContainer* container, ZotSize& size)
{
    // The empty rectangle does no harm, as in this mode percentages are sized by content and the
    // room is derived from the columns. The same holds for the minimum size below.
    size = Calculate(container, ZotRect(0, 0, 0, 0), calcPreferred);
    return true;
}

ZotSize CZotUITableLayout::GetMinSize(IZotUIContainer* container)
{
    return Calculate(container, ZotRect(0, 0, 0, 0), calcMin);
}

bool CZotUITableLayout::AdjustSize(IZotUIContainer* container, ZotSize& size)
{
    const ZotSize summed = Calculate(container, ZotRect(0, 0, size.Width(), size.Height()), calcAdjust);
    // False means that the offered size fits exactly, and size is left as it was. Otherwise it is
    // replaced by what the grid comes to, which can be smaller or larger than the offer.
    if (summed == size)
        return false;
    size = summed;
    return true;
}

void CZotUITableLayout::UpdateLayout(IZotUIContainer* container, const ZotRect& rect, bool show, bool mirror)
{
    CStates columns, rows;
    // The mode has to be the final one, since that is what records the sizes from which splitter
    // moves start.
    CalculateLayout(container, rect, calcFinal, columns, rows);
    LayoutElements(container, rect, columns, rows, show, mirror);
}

// ---- placing ------------------------------------------------------------------------------

std::vector<int> CZotUITableLayout::CalculateOffsets(const CStates& states, int gap)
{
    // There is one entry more than columns, so that a cell's end can be read at the index after
    // its last column. Each step includes the gap: lengths 50, hidden and 30 with a gap of 5 give
    // 0, 55, 55 and 90, and the last column ends at 90 - 5 = 85.
    std::vector<int> offsets(states.size() + 1, 0);
    for (size_t i = 0; i < states.size(); ++i)
        offsets[i + 1] = offsets[i] + (states[i].m_bVisible ? states[i].m_Length.m_nValue + gap : 0);
    return offsets;
}

namespace {

// Places a length on one axis: 0 centred on the base, 1 from the cell's
// start (only the end moves), 2 against the base's end (only the start
// moves); any other value keeps the cell's extent.
void AlignAxis(int align, int baseCentre, int baseEnd, int cellStart, int length, int& start, int& end)
{
    // The odd pixel goes to the far side, so the length is kept exactly: 25 centred on 100 runs
    // from 88 to 113.
    const int half = length / 2;
    switch (align) {
    case 0:
        start = baseCentre - half;
        end = baseCentre + (length - half);
        break;
    case 1:
        end = cellStart + length;
        break;
    case 2:
        start = baseEnd - length;
        break;
    default:
        break;
    }
}

} // namespace

void CZotUITableLayout::LayoutElements(IZotUIContainer* container, const ZotRect& rect, const CStates& columns,
                                       const CStates& rows, bool show, bool mirror)
{
    const std::vector<int> colOffsets = CalculateOffsets(columns, m_nColumnGap);
    const std::vector<int> rowOffsets = CalculateOffsets(rows, m_nRowGap);
    const bool singleColumn = columns.size() == 1, singleRow = rows.size() == 1;
    const int n = container ? container->GetCount() : 0;
    // Placing a child reads its adjust cache and moves its views. Each is
    // asked for a few children ahead, in the order the memory is found: the
    // element first, then the pointers to its views (which need the
    // element's first line), then the views themselves (which need the
    // pointers).
    const int step = int(kPrefetchDistance) / 2;
    const auto prefetchAhead = [container, n, step](int i) {
        if (i + 3 * step < n) {
            const IZotUIElement* later = container->GetItem(i + 3 * step);
            ZotUIPrefetchLayoutState(later);
            ZotUIPrefetchAdjustCache(later);
        }
        if (i + 2 * step >= 0 && i + 2 * step < n)
            if (const IZotUIElement* later = container->GetItem(i + 2 * step))
                later->PrefetchViewPointers();
        if (i + step >= 0 && i + step < n)
            if (const IZotUIElement* later = container->GetItem(i + step))
                later->PrefetchViewsForLayout();
    };
    // These rounds before the first child do the early fetches for the children at the start,
    // which no earlier child could trigger. With a step of 4 they begin at -12, where the longest
    // reach just hits child 0.
    for (int i = -3 * step; i < 0; ++i)
        prefetchAhead(i);
    size_t next = 0;
    for (int i = 0; i < n; ++i) {
        prefetchAhead(i);
        IZotUIElement* child = container->GetItem(i);
        const CElementInfo* found = FindInfo(child, next);
        if (!found)
            continue;
        const CElementInfo& info = *found;
        const CZotUITableParams& p = info.m_Params;
        const bool visible = p.m_bHoldPlace || child->IsVisible();
        if (!show || !visible) {
            // A child that is not shown keeps its old rectangle but is still told, so that it can
            // react to the show flag.
            child->UpdateLayout(child->GetPosition(), show);
            continue;
        }
        // The end index is limited to the number of columns or rows, which is the last valid entry
        // of the offsets.
        const size_t c0 = size_t(info.m_nActualColumn), c1 = std::min(c0 + size_t(info.m_nColSpan), columns.size());
        const size_t r0 = size_t(info.m_nActualRow), r1 = std::min(r0 + size_t(info.m_nRowSpan), rows.size());
        if (c0 >= colOffsets.size() || r0 >= rowOffsets.size())
            continue;
        // The offset after the last column includes a gap that lies outside the cell, so it is
        // taken off the right and bottom edges together with the padding.
        const ZotRect cell(colOffsets[c0] + rect.Left() + p.m_nPaddingLeft,
                           rowOffsets[r0] + rect.Top() + p.m_nPaddingTop,
                           colOffsets[c1] + rect.Left() - m_nColumnGap - p.m_nPaddingRight,
                           rowOffsets[r1] + rect.Top() - m_nRowGap - p.m_nPaddingBottom);
        int left = cell.Left(), top = cell.Top(), right = cell.Right(), bottom = cell.Bottom();
        // A child that fills its cell both ways gets the cell as it is and need not be asked for
        // its size.
        if (!p.m_bHorizontalFill || !p.m_bVerticalFill) {
            ZotSize size = cell.Size();
            const bool changed = child->AdjustSize(size);
            const int w = size.Width(), h = size.Height();
            // A child that accepts the cell's size has nothing to align. In a grid with a single
            // column it is aligned all the same, because there the base is the whole container and
            // may be wider than the cell.
            if ((changed || singleColumn) && !p.m_bHorizontalFill) {
                const ZotRect& base = singleColumn ? rect : cell;
                AlignAxis(p.m_nHorizontalAlign, base.CenterPoint().X(), base.Right(), cell.Left(), w, left, right);
            }
            if ((changed || singleRow) && !p.m_bVerticalFill) {
                const ZotRect& base = singleRow ? rect : cell;
                AlignAxis(p.m_nVerticalAlign, base.CenterPoint().Y(), base.Bottom(), cell.Top(), h, top, bottom);
            }
        }
        if (mirror) {
            // Mirroring swaps the roles of the two edges, so the new left is held aside until the
            // old one has been used. In a container from 0 to 300, a child from 20 to 120 moves to
            // 180 to 280.
            const int l = rect.Left() + rect.Right() - right;
            right = rect.Left() + rect.Right() - left;
            left = l;
        }
        child->UpdateLayout(ZotRect(left, top, right, bottom), show);
    }
}

// ---- splitter pins --------------------------------------------------------------------------

void CZotUITableLayout::SetColumnWidth(int index, int size, bool proportional, int reference)
{
    if (index < 0)
        return;
    // Room is made for an index beyond the records, so a width can be pinned before the grid is
    // built. The pin shows at the next calculation, when ApplyPinning reads it. Rows work the same
    // way.
    if (m_aColumns.size() < size_t(index) + 1)
        m_aColumns.resize(size_t(index) + 1);
    m_aColumns[size_t(index)].SetAndPin(size, proportional, reference);
}

void CZotUITableLayout::SetRowHeight(int index, int size, bool proportional, int reference)
{
    if (index < 0)
        return;
    if (m_aRows.size() < size_t(index) + 1)
        m_aRows.resize(size_t(index) + 1);
    m_aRows[size_t(index)].SetAndPin(size, proportional, reference);
}

int CZotUITableLayout::GetColumnWidth(int index) const
{
    if (index < 0 || size_t(index) >= m_aColumns.size())
        return 0;
    return m_aColumns[size_t(index)].m_nSize;
}

// ---- debugging ------------------------------------------------------------------------------

CStringW CZotUITableLayout::ToString(IZotUIContainer* container)
{
    // The grid may be out of date, and the positions printed below come from its records.
    UpdateGrid(container);
    CStringW s;
    s.Format(u"<table width=100%% BORDER=1 BGCOLOR='Cyan' BORDERCOLOR='Black'><tr><td>columns %d, rows %d</td></tr>",
             m_nColumnsCount, m_nRowsCount);
    const int n = container ? container->GetCount() : 0;
    for (int i = 0; i < n; ++i) {
        IZotUIElement* child = container->GetItem(i);
        const auto it = child ? m_elements_info.find(child) : m_elements_info.end();
        if (it == m_elements_info.end()) {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_elements_info.Lookup(pContainer->GetItem(i), info)", i);
            continue;
        }
        const CElementInfo& info = it->second;
        const CZotUITableParams& p = info.m_Params;
        ZOTASSERT(info.m_nActualColumn < m_nColumnsCount);
        ZOTASSERT(info.m_nActualRow < m_nRowsCount);
        s.AppendFormat(u"<tr><td VALIGN=top  ROWSPAN=%d COLSPAN=%d><table BORDER=1 BGCOLOR='DarkTurquoise'>",
                       info.m_nRowSpan, info.m_nColSpan);
        const auto row = [&s](const char16_t* name, const CStringW& value) { ZotUIAppendDebugRow(s, name, value); };
        const auto num = ZotUIDebugNumber;
        row(u"column", num(info.m_nActualColumn));
        row(u"row", num(info.m_nActualRow));
        row(u"column span", num(info.m_nColSpan));
        row(u"row span", num(info.m_nRowSpan));
        row(u"width", p.m_WidthLength.ToString());
        row(u"height", p.m_HeightLength.ToString());
        row(u"same column", num(p.m_bSameCol));
        row(u"relative column", num(p.m_nRelativeColumns));
        row(u"abs column", num(p.m_nColumn));
        row(u"next row", num(p.m_bNextInColumn));
        row(u"same row", num(p.m_bSameRow));
        row(u"relative row", num(p.m_nRelativeRows));
        row(u"abs row", num(p.m_nRow));
        row(u"last in row", num(p.m_bLastInRow));
        row(u"last in column", num(p.m_bLastInColumn));
        row(u"hold place", num(p.m_bHoldPlace));
        s += u"</table></td></tr>";
    }
    s += u"</table>";
    return s;
}

// ---- splitters --------------------------------------------------------------------------------

bool CZotUITableLayout::CalculateSplitterMovement(int delta, bool columns, int index, bool limit, int& change,
                                                  int& newSize)
{
    // The index is used unchecked, so the caller has to make sure that it exists. The movement
    // starts from the recorded size, and change returns what was really applied, which can differ
    // from delta.
    const CColRowActualState& side = (columns ? m_aColumns : m_aRows)[size_t(index)];
    const int size = side.m_nSize;
    if (delta < 0 && limit) {
        int minimum = 0;
        if (IZotUIElement* child = side.m_pElement) {
            const ZotSize m = child->GetMinSize();
            // The limit is the minimum of the child that determined the column's length, padding
            // included. Without such a child it is 0.
            minimum = columns ? m.Width() : m.Height();
            if (const CElementInfo* info = GetElementInfo(child)) {
                const CZotUITableParams& p = info->m_Params;
                minimum += columns ? p.m_nPaddingLeft + p.m_nPaddingRight : p.m_nPaddingTop + p.m_nPaddingBottom;
            }
        }
        // Already below its minimum, the side jumps back to it.
        if (size + delta < minimum)
            delta = minimum - size;
    }
    if (delta == 0) {
        change = 0;
        newSize = size;
        return false;
    }
    // Without a limit a side can shrink to nothing but not below: size 10 and delta -25 give 0 and
    // a change of -10.
    newSize = std::max(size + delta, 0);
    change = newSize - size;
    return true;
}

// Moves the border at position by making one neighbour smaller and the other larger by the same
// amount. Both new sizes are worked out before either is pinned, so a limit on the shrinking side
// can also restrain the growing one.
void CZotUITableLayout::ProcessSplitterMovement(bool columns, int delta, int position, const CZotUITableParams& p,
                                                bool hasParent, const ZotRect& parentRect, bool& changed)
{
    const int count = int((columns ? m_aColumns : m_aRows).size());
    const int prev = position - 1;
    const int next = prev + 2;
    const bool towardNext = delta > 0;
    const int shrink = towardNext ? next : prev, grow = towardNext ? prev : next;
    const bool shrinkControlled = towardNext ? p.m_bControlsNext : p.m_bControlsPrev;
    const bool shrinkLimit = towardNext ? p.m_bLimitByNextMin : p.m_bLimitByPrevMin;
    const bool growControlled = towardNext ? p.m_bControlsPrev : p.m_bControlsNext;
    const bool growLimit = towardNext ? p.m_bLimitByPrevMin : p.m_bLimitByNextMin;
    const auto exists = [count](int i) { return i >= 0 && i < count; };
    // A splitter at the edge of the grid has a neighbour missing on one side:
    // that side cannot give or take, so the move is reported and dropped.
    if (!exists(shrink) || (growControlled && !exists(grow))) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"splitter neighbour inside the grid", shrink);
        return;
    }
    // Whatever the direction, delta1 is the negative share of the shrinking side and delta2 the
    // positive one of the growing side.
    const int delta1 = towardNext ? -delta : delta;
    int delta2 = -delta1;
    int change = 0, shrinkSize = 0, growSize = 0;
    bool pinShrink = false, pinGrow = false, growMay = true;
    if (CalculateSplitterMovement(delta1, columns, shrink, shrinkLimit, change, shrinkSize)) {
        pinShrink = shrinkControlled;
        // The growing side gets what the other really gave: with a move of 30 and a limit that
        // allows just 20, delta2 drops from 30 to 20 and the sum of the two sides is unchanged.
        delta2 -= change - delta1;
    } else if (shrinkControlled) {
        // A controlled side that cannot give anything also stops the other, which would otherwise
        // grow without a counterpart.
        growMay = false;
    }
    if (growMay && growControlled && CalculateSplitterMovement(delta2, columns, grow, growLimit, change, growSize))
        pinGrow = true;
    // A proportional pin needs the parent's extent as its reference; without a parent the size is
    // pinned as plain pixels.
    const bool proportional = hasParent && p.m_bProportional;
    const int reference = columns ? parentRect.Width() : parentRect.Height();
    for (const auto& [pin, index, size] : {std::tuple{pinShrink, shrink, shrinkSize}, std::tuple{pinGrow, grow, growSize}}) {
        if (!pin)
            continue;
        if (columns)
            SetColumnWidth(index, size, proportional, reference);
        else
            SetRowHeight(index, size, proportional, reference);
        changed = true;
    }
}

bool CZotUITableLayout::OnSplitterNotify(IZotUIElement* splitter, CZotUIEvent* event)
{
    if (!splitter || !event)
        return false;
    const ZotRect pos = splitter->GetPosition();
    const int halfX = pos.CenterPoint().X() - pos.Left(), halfY = pos.CenterPoint().Y() - pos.Top();
    // Coordinates arrive relative to the splitter's corner, and the move is their distance from
    // its centre. For a splitter 6 wide, an x of 13 is a move of 10 to the right.
    const int dx = event->m_nX - halfX, dy = event->m_nY - halfY;
    const CElementInfo* info = GetElementInfo(splitter);
    if (!info)
        return false;
    IZotUIElement* parent = splitter->GetParentElement();
    const ZotRect parentRect = parent ? parent->GetPosition() : ZotRect(0, 0, 0, 0);
    const CZotUITableParams& p = info->m_Params;
    if (!p.m_bColumnSplitter && !p.m_bRowSplitter) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        return false;
    }
    bool changed = false;
    if (p.m_bColumnSplitter)
        ProcessSplitterMovement(true, dx, info->m_nActualColumn, p, parent != nullptr, parentRect, changed);
    if (p.m_bRowSplitter)
        ProcessSplitterMovement(false, dy, info->m_nActualRow, p, parent != nullptr, parentRect, changed);
    if (changed) {
        // The reference keeps the splitter alive until the update it starts has returned.
        const CRefCountingPtr<IZotUIElement> hold(splitter);
        splitter->ResetCache(1);
        splitter->Update(true);
    }
    return false;
}

bool CZotUITableLayout::CSplitterHandler::Invoke(CZotUIEvent* event)
{
    if (!event)
        return false;
    if (event->m_nType == ZotUIEvent_Mouse) {
        if (event->m_nKind == 4 && event->m_nButton == 1 && event->m_nPayload4 == 0) {
            // The reply takes over the pressed state, and the branch below moves the splitter only
            // for events that come with the reply set.
            event->m_bReply = event->m_bPressed;
            return false;
        }
        if (event->m_nKind == 2 && event->m_bReply) {
            // The splitter reports the pointer's offset from its bar, while a
            // move is measured against the centre of the splitter's cell (as
            // the arrow keys give it): without the half cell added, every
            // step would fall short by it and a still pointer would let the
            // bar creep back.
            const ZotRect pos = m_pSplitter->GetPosition();
            // The shift is made on a copy, so the caller's event keeps its coordinates; just the
            // reply is handed back.
            CZotUIEvent move(*event);
            move.m_nX += pos.CenterPoint().X() - pos.Left();
            move.m_nY += pos.CenterPoint().Y() - pos.Top();
            const bool result = m_pLayout->OnSplitterNotify(m_pSplitter, &move);
            event->m_bReply = move.m_bReply;
            return result;
        }
        return false;
    }
    if (event->m_nType != ZotUIEvent_Keyboard)
        return false;
    if (!event->m_bPressed)
        m_nRepeat = 0;
    // The step grows with the number of repeats: 0 gives 1 pixel, 1 to 9 give none, 25 gives 2,
    // and the cap of 500 set below gives 50.
    const int step = m_nRepeat == 0 ? 1 : m_nRepeat / 10;
    const CElementInfo* info = m_pLayout->GetElementInfo(m_pSplitter);
    if (!info)
        return false;
    const ZotRect pos = m_pSplitter->GetPosition();
    CZotUIEvent move;
    // OnSplitterNotify subtracts the same half extents again, so the step added below is exactly
    // the move that results.
    move.m_nX = pos.CenterPoint().X() - pos.Left();
    move.m_nY = pos.CenterPoint().Y() - pos.Top();
    const int key = event->m_nKeyCode;
    // A splitter flagged for both directions answers to the column keys here. Any key that does
    // not fit the direction leaves before the repeat count is raised.
    if (info->m_Params.m_bColumnSplitter) {
        if (key == 37)
            move.m_nX -= step;
        else if (key == 39)
            move.m_nX += step;
        else
            return true;
    } else {
        if (key == 38)
            move.m_nY -= step;
        else if (key == 40)
            move.m_nY += step;
        else
            return true;
    }
    m_nRepeat = std::min(m_nRepeat + 1, 500);
    m_pLayout->OnSplitterNotify(m_pSplitter, &move);
    return true;
}
