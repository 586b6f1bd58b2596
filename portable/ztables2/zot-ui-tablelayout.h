#pragma once
// The toolkit's grid layout. Each child states its own cell (position,
// spans, lengths of its column and row, fill, alignment, padding) as style
// properties; the container states the gaps. The layout places the children
// on a grid, sizes the columns, then the children's heights for those
// widths, then the rows, and gives each child its rectangle. Pins left by
// splitters keep column and row lengths across calculations.
//
// Nothing is cached between calls but the grid: every size question runs a
// whole calculation over all children.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "zot-ui-element.h"

enum EnZotUILengthMode : int
{
    ZotUILength_Pixels = 0,
    ZotUILength_Percents = 1,
    ZotUILength_Flexible = 2,
    ZotUILength_ByContent = 3,
};

enum EnZotUIHorizAlignment
{
    ZotUIHAlign_Center = 0,
    ZotUIHAlign_Left = 1,
    ZotUIHAlign_Right = 2,
};

enum EnZotUIVertAlignment
{
    ZotUIVAlign_Center = 0,
    ZotUIVAlign_Top = 1,
    ZotUIVAlign_Bottom = 2,
};

/** A column, row or cell length: pixels, percent of a basis, flexible or by content. */
class CZotUILength
{
public:
    CZotUILength() = default;
    explicit CZotUILength(EnZotUILengthMode mode, int value = 0) : m_nValue(value), m_eMode(mode) {}

    bool IsFixed() const { return m_eMode == ZotUILength_Pixels || m_eMode == ZotUILength_Percents; }
    bool IsPercents() const { return m_eMode == ZotUILength_Percents; }
    bool IsFlexible() const { return m_eMode == ZotUILength_Flexible; }
    bool IsByContent() const { return m_eMode == ZotUILength_ByContent; }
    /** Percents of basis (truncated), else the value. */
    int GetPixels(int basis) const;
    void SetPixels(int n)
    {
        m_eMode = ZotUILength_Pixels;
        m_nValue = n;
    }
    CStringW ToString() const;

    int m_nValue = 0;
    EnZotUILengthMode m_eMode = ZotUILength_ByContent;
};

/** One child's cell, read from its style. */
class CZotUITableParams
{
public:
    void FromElement(IZotUIElement* element);

    CZotUILength m_WidthLength;
    CZotUILength m_HeightLength;
    bool m_bHorizontalFill = true;
    bool m_bVerticalFill = true;
    int m_nPaddingLeft = 0, m_nPaddingTop = 0, m_nPaddingRight = 0, m_nPaddingBottom = 0;
    int m_nHorizontalAlign = ZotUIHAlign_Center;
    int m_nVerticalAlign = ZotUIVAlign_Center;
    bool m_bNextInRow = true;
    bool m_bNextInColumn = false;
    bool m_bSameRow = true;
    bool m_bSameCol = false;
    int m_nRelativeColumns = 0;
    int m_nRelativeRows = 0;
    int m_nColumn = 0;
    int m_nRow = 0;
    int m_nColSpan = 1;
    int m_nRowSpan = 1;
    bool m_bLastInRow = false;
    bool m_bLastInColumn = false;
    bool m_bResetPosition = false;
    bool m_bColumnSplitter = false;
    bool m_bRowSplitter = false;
    bool m_bControlsNext = false;
    bool m_bControlsPrev = true;
    bool m_bLimitByPrevMin = true;
    bool m_bLimitByNextMin = true;
    bool m_bProportional = false;
    bool m_bLimitByParent = true;
    bool m_bHoldPlace = false;
};

class CZotUITableLayout : public IZotUILayoutManager
{
public:
    enum EnCalcMode
    {
        calcMin = 0,
        calcPreferred = 1,
        calcAdjust = 2,
        calcFinal = 4,
    };
    enum EnSplitterNotifyCode
    {
        splitterMoved = 0,
        splitterStarted = 1,
        splitterEnded = 2,
    };

    struct CElementInfo
    {
        CZotUITableParams m_Params;
        int m_nActualColumn = -1;
        int m_nActualRow = -1;
        int m_nColSpan = 1;
        int m_nRowSpan = 1;
    };
    /** One column or row during one calculation. */
    struct CColRowState
    {
        bool m_bVisible = false;
        int m_nCount = 0;
        CZotUILength m_Length{ZotUILength_Flexible};
        bool m_bSet = false;
        int m_nPreferred = 0;
        int m_nMinimum = 0;
        /** Columns only: the least a by-content column may shrink to, the
         *  minimums of its children, those spanning it included. */
        int m_nLeast = 0;
        int m_nPercent = 0;
        bool m_bPinned = false;
        IZotUIElement* m_pElement = nullptr;
    };
    /** One column or row across calculations: its last size and its pin. */
    struct CColRowActualState
    {
        int m_nSize = 0;
        IZotUIElement* m_pElement = nullptr;
        bool m_bPinRequested = false;
        bool m_bPinValid = false;
        int m_nPinnedSize = 0;
        bool m_bProportional = false;
        int m_nReference = 0;

        void SetAndPin(int size, bool proportional, int reference)
        {
            m_bPinRequested = m_bPinValid = true;
            m_nPinnedSize = size;
            m_bProportional = proportional;
            m_nReference = reference;
        }
    };
    using CStates = std::vector<CColRowState>;

    // ---- IZotUILayoutManager
    bool GetPreferredSize(IZotUIContainer* container, ZotSize& size) override;
    ZotSize GetMinSize(IZotUIContainer* container) override;
    bool AdjustSize(IZotUIContainer* container, ZotSize& size) override;
    void UpdateLayout(IZotUIContainer* container, const ZotRect& rect, bool show, bool mirror) override;
    bool NeedsViewAreaChangeNotications() override { return false; }
    void OnChangeViewArea(IZotUIContainer*, const ZotRect&, const ZotRect&, const ZotRect&) override {}
    void Reset() override { m_bGridValid = false; }
    CStringW ToString(IZotUIContainer* container) override;

    void RemoveAll();
    void ResetAddPosition() { m_nAddColumn = m_nAddRow = -1; }
    void RemoveElement(IZotUIElement* element);
    void UpdateGrid(IZotUIContainer* container);
    void SetGaps(int columnGap, int rowGap)
    {
        m_nColumnGap = columnGap;
        m_nRowGap = rowGap;
    }

    /** Pins a column (row) at size; a negative index is ignored. */
    void SetColumnWidth(int index, int size, bool proportional, int reference);
    void SetRowHeight(int index, int size, bool proportional, int reference);
    /** The column's size in the last final layout; 0 past the known columns. */
    int GetColumnWidth(int index) const;
    /**
     * Applies one move of a splitter child (the event's x or y against the
     * centre of the splitter's rectangle) to its neighbours and pins them.
     * @return false always
     */
    bool OnSplitterNotify(IZotUIElement* splitter, CZotUIEvent* event);

    /**
     * The listener a splitter element's mouse and keyboard events go to: a
     * left-button press accepts a drag (the event's reply), moves while
     * tracked and arrow keys move the splitter.
     */
    class CSplitterHandler : public CZotReferenceCountingT<CSplitterHandler, IZotUIEventDelegate>
    {
    public:
        CSplitterHandler(CZotUITableLayout* layout, IZotUIElement* splitter) : m_pLayout(layout), m_pSplitter(splitter)
        {
        }
        bool Invoke(CZotUIEvent* event) override;

    private:
        CZotUITableLayout* m_pLayout;
        IZotUIElement* m_pSplitter;
        int m_nRepeat = 0;
    };

    int GetColumnsCount() const { return m_nColumnsCount; }
    int GetRowsCount() const { return m_nRowsCount; }
    /** The child's record, or null. */
    const CElementInfo* GetElementInfo(IZotUIElement* element) const;

    /** Calculations run by every table layout of the process (for measurements). */
    static inline std::uint64_t s_nCalculations = 0;

    /** One calculation; the states receive the settled lengths. */
    void CalculateLayout(IZotUIContainer* container, const ZotRect& rect, EnCalcMode mode, CStates& columns,
                         CStates& rows);
    /** Per axis: the visible lengths plus the gaps between them. */
    ZotSize CalculateSize(const CStates& columns, const CStates& rows) const;

protected:
    struct CWorking
    {
        IZotUIElement* m_pElement = nullptr;
        CElementInfo* m_pInfo = nullptr;
        bool m_bHasSize = false;
        ZotSize m_Size;
    };

    /** The record of the child met at a walk's position next (advanced past
     *  it when it is the next in child order), or null. */
    CElementInfo* FindInfo(IZotUIElement* child, size_t& next);
    void CalculateNextColRow(const CZotUITableParams& params, int& column, int& colSpan, int& row, int& rowSpan);
    static void CalculatePosSpan(int& position, int& span, int askedPosition, int askedSpan, int count);
    void CountVisibleRowCols(std::vector<CWorking>& children, CStates& columns, CStates& rows);
    void CalculateRowsOrCols(std::vector<CWorking>& children, bool forward, bool columns, int available,
                             EnCalcMode mode, CStates& states);
    void ApplyPinning(EnCalcMode mode, CStates& states, int containerLength,
                      const std::vector<CColRowActualState>& actual);
    static bool CheckSecondPass(const CStates& states);
    /** shrinkByContent: by-content lengths give way down to their least
     *  before the flexible ones go below their minimums (columns). */
    static void CalculateLengths(EnCalcMode mode, CStates& states, int available, bool shrinkByContent);
    /** Raises the least of the columns a spanning child covers to its minimum. */
    void SpreadSpannedLeast(const std::vector<CWorking>& children, CStates& columns) const;
    /** Takes cut pixels off the by-content columns, each in proportion to
     *  what it holds above its least. */
    static void ShrinkByContent(CStates& states, long long cut, long long room);
    static void UpdateActualColRowState(EnCalcMode mode, const CStates& states,
                                        std::vector<CColRowActualState>& actual);
    void AdjustHeights(std::vector<CWorking>& children, const CStates& columns);
    static std::vector<int> CalculateOffsets(const CStates& states, int gap);
    void LayoutElements(IZotUIContainer* container, const ZotRect& rect, const CStates& columns,
                        const CStates& rows, bool show, bool mirror);
    ZotSize Calculate(IZotUIContainer* container, const ZotRect& rect, EnCalcMode mode);
    void ProcessSplitterMovement(bool columns, int delta, int position, const CZotUITableParams& params, bool hasParent,
                                 const ZotRect& parentRect, bool& changed);
    bool CalculateSplitterMovement(int delta, bool columns, int index, bool limit, int& change, int& newSize);

    int m_nColumnGap = 0;
    int m_nRowGap = 0;
    std::unordered_map<IZotUIElement*, CElementInfo> m_elements_info;
    // The children's records in child order, copied from the map when the
    // grid is built: a calculation walks them side by side with the child
    // list instead of looking each child up, so that a large tree is read
    // from contiguous memory.
    std::vector<std::pair<IZotUIElement*, CElementInfo>> m_ordered_info;
    bool m_bGridValid = false;
    int m_nColumnsCount = 0;
    int m_nRowsCount = 0;
    int m_nAddColumn = -1;
    int m_nAddRow = -1;
    std::vector<CColRowActualState> m_aColumns;
    std::vector<CColRowActualState> m_aRows;
};
