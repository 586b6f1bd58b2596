#pragma once
// Numbered style properties and the set that holds them. Everything about
// an element's look and layout that is not its content is one of these
// properties; values come from the element, the window's style sheet, the
// parent (for inherited ones) and finally the defaults.

#include <cstdint>
#include <map>
#include <vector>

#include "zot-map.h"
#include "zot-ui-values.h"

enum EnZotUIStyleId
{
    ZotUIStyle_Visible = 1,
    ZotUIStyle_Enabled = 2,
    ZotUIStyle_Border = 3,
    ZotUIStyle_Focusable = 4,
    ZotUIStyle_DefaultFocus = 5,
    /** 8.8 fixed point, 256 = 1.0; has no name of its own. */
    ZotUIStyle_Scale = 6,
    ZotUIStyle_MinWidth = 7,
    ZotUIStyle_PreferredWidth = 8,
    ZotUIStyle_MinHeight = 9,
    ZotUIStyle_PreferredHeight = 10,
    ZotUIStyle_NoPreferredWidth = 11,
    ZotUIStyle_NoPreferredHeight = 12,
    ZotUIStyle_PaddingLeft = 13,
    ZotUIStyle_PaddingTop = 14,
    ZotUIStyle_PaddingRight = 15,
    ZotUIStyle_PaddingBottom = 16,
    ZotUIStyle_EnlargeWidthBy = 17,
    ZotUIStyle_EnlargeHeightBy = 18,
    ZotUIStyle_InsetLeft = 19,
    ZotUIStyle_InsetTop = 20,
    ZotUIStyle_InsetRight = 21,
    ZotUIStyle_InsetBottom = 22,
    ZotUIStyle_FontName = 23,
    ZotUIStyle_FontSize = 24,
    ZotUIStyle_FontWeight = 25,
    ZotUIStyle_FontStyle = 26,
    ZotUIStyle_FontCodepage = 27,
    ZotUIStyle_BackgroundColor = 28,
    ZotUIStyle_BackgroundSysColor = 29,
    ZotUIStyle_BackgroundImageFile = 30,
    ZotUIStyle_BackgroundImageId = 31,
    ZotUIStyle_BackgroundImageWidth = 32,
    ZotUIStyle_BackgroundImageHeight = 33,
    ZotUIStyle_BackgroundRepeat = 34,
    ZotUIStyle_BackgroundGradient_Start = 35,
    ZotUIStyle_BackgroundGradient_Middle = 36,
    ZotUIStyle_BackgroundGradient_End = 37,
    ZotUIStyle_BackgroundGradient_Vertical = 38,
    ZotUIStyle_ForegroundColor = 39,
    ZotUIStyle_ForegroundSysColor = 40,
    ZotUIStyle_VScroll = 41,
    ZotUIStyle_HScroll = 42,
    ZotUIStyle_Multiline = 45,
    ZotUIStyle_WordWrap = 46,
    ZotUIStyle_CharWrap = 47,
    ZotUIStyle_EndEllipsis = 48,
    ZotUIStyle_PathEllipsis = 49,
    ZotUIStyle_WordEllipsis = 50,
    ZotUIStyle_DrawPrefix = 51,
    ZotUIStyle_AlignRight = 52,
    ZotUIStyle_MinWidthChars = 53,
    ZotUIStyle_PrefWidthChars = 54,
    ZotUIStyle_MinHeightChars = 55,
    ZotUIStyle_PrefHeightChars = 56,
    ZotUIStyle_TextSelectionStart = 57,
    ZotUIStyle_TextSelectionEnd = 58,
    ZotUIStyle_ReadOnly = 59,
    ZotUIStyle_Protected = 60,
    ZotUIStyle_NoHideSel = 61,
    ZotUIStyle_Number = 62,
    ZotUIStyle_MaxTextLength = 63,
    ZotUIStyle_AutoVScrollBar = 64,
    ZotUIStyle_AutoHScrollBar = 65,
    ZotUIStyle_NeedUpdateAfterChange = 66,
    ZotUIStyle_SelectAllOnFocus = 67,
    ZotUIStyle_Overwrite = 68,
    ZotUIStyle_Default = 69,
    ZotUIStyle_ClosesWindow = 70,
    ZotUIStyle_WantArrows = 71,
    ZotUIStyle_ClickOnSpaceAndReturn = 72,
    ZotUIStyle_AccName = 73,
    ZotUIStyle_AccRole = 74,
    ZotUIStyle_DefaultColours = 75,
    ZotUIStyle_HandleChildWindows = 76,
    ZotUIStyle_RowGap = 78,
    ZotUIStyle_ColumnGap = 79,
    ZotUIStyle_CellWidthLengthMode = 82,
    ZotUIStyle_CellWidthLengthValue = 83,
    ZotUIStyle_CellHeightLengthMode = 84,
    ZotUIStyle_CellHeightLengthValue = 85,
    ZotUIStyle_CellHorizontalFill = 86,
    ZotUIStyle_CellVerticalFill = 87,
    ZotUIStyle_CellHorizontalAlign = 88,
    ZotUIStyle_CellVerticalAlign = 89,
    ZotUIStyle_CellPaddingLeft = 90,
    ZotUIStyle_CellPaddingTop = 91,
    ZotUIStyle_CellPaddingRight = 92,
    ZotUIStyle_CellPaddingBottom = 93,
    ZotUIStyle_CellNextInRow = 94,
    ZotUIStyle_CellNextInColumn = 95,
    ZotUIStyle_CellSameRow = 96,
    ZotUIStyle_CellSameCol = 97,
    ZotUIStyle_CellRelativeColumns = 98,
    ZotUIStyle_CellRelativeRows = 99,
    ZotUIStyle_CellColumn = 100,
    ZotUIStyle_CellRow = 101,
    ZotUIStyle_CellColSpan = 102,
    ZotUIStyle_CellRowSpan = 103,
    ZotUIStyle_CellLastInRow = 104,
    ZotUIStyle_CellLastInColumn = 105,
    ZotUIStyle_CellResetPosition = 106,
    ZotUIStyle_IsColumnSplitter = 107,
    ZotUIStyle_IsRowSplitter = 108,
    ZotUIStyle_SplitterControlsNextColRow = 109,
    ZotUIStyle_SplitterControlsPrevColRow = 110,
    ZotUIStyle_LimitSplitterByMinSizeOfPrevColRow = 111,
    ZotUIStyle_LimitSplitterByMinSizeOfNextColRow = 112,
    ZotUIStyle_ProportionalSplitter = 113,
    ZotUIStyle_LimitSplitterByParentSize = 114,
    ZotUIStyle_HoldPlace = 115,
    ZotUIStyle_Last = 115,
};

/**
 * A colour written the way people write them, 0xAARRGGBB, as a colour value
 * of the style properties, which hold red in the low byte and blue in the
 * third (0xAABBGGRR). The two forms differ only in where red and blue sit.
 */
constexpr unsigned ZotUIColorFromArgb(unsigned argb)
{
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

/** A map from property number to value (17 initial bins). */
class CZotUIStylePropertySet
{
public:
    using CMap = ZOT::CZotMap<int, CZotUIVariant>;

    CZotUIStylePropertySet() : m_props(17) {}
    CZotUIStylePropertySet(const CZotUIStylePropertySet& other) : m_props(17) { AddOverwrite(other); }
    CZotUIStylePropertySet& operator=(const CZotUIStylePropertySet& other)
    {
        if (this != &other) {
            Reset();
            AddOverwrite(other);
        }
        return *this;
    }
    virtual ~CZotUIStylePropertySet() = default;

    void Reset()
    {
        m_props.RemoveAll();
        m_present[0] = m_present[1] = 0;
    }
    bool IsEmpty() const { return m_props.IsEmpty(); }
    const CMap& GetProperties() const { return m_props; }
    /** The stored value, or null when absent. */
    const CZotUIVariant* GetProperty(int id) const
    {
        // Most questions are for properties a set does not hold; the mask
        // answers those without reading the map's bins and nodes.
        if (InMask(id) && !(m_present[unsigned(id) / 64] & Bit(id)))
            return nullptr;
        const CMap::CPair* pair = m_props.Lookup(id);
        return pair ? &pair->m_value : nullptr;
    }
    void SetProperty(int id, const CZotUIVariant& value)
    {
        m_props.SetAt(id, value);
        if (InMask(id))
            m_present[unsigned(id) / 64] |= Bit(id);
    }
    void RemoveProperty(int id)
    {
        m_props.RemoveKey(id);
        if (InMask(id))
            m_present[unsigned(id) / 64] &= ~Bit(id);
    }
    /** Copies every entry of other in, replacing equal ids. */
    void AddOverwrite(const CZotUIStylePropertySet& other);
    /** "name=value" of each entry joined with "; ", in the map's order. */
    CStringW ToString() const;
    /** The property's debugging name, or its number when it has none. */
    static CStringW PropIdToString(int id);

private:
    static bool InMask(int id) { return id >= 0 && id < 128; }
    static uint64_t Bit(int id) { return uint64_t(1) << (unsigned(id) % 64); }

    /** Which ids below 128 the map holds (ids beyond are always looked up). */
    uint64_t m_present[2] = {0, 0};
    CMap m_props;
};

/** "Name(number)" of a property with a name, else the empty string. */
CStringW ZotUITranslatePropIDToString(int id);

/** An element's own classes, or an effective selector (levels split by "."). */
using CZotUIStyleSelector = std::vector<CStringA>;

/** Each class name of a selector in square brackets. */
CStringW ZotUIStyleSelectorToString(const CZotUIStyleSelector& selector);

/** Property id to whether it really changed (true) or only its form did. */
using CZotUIStyleChanges = std::map<int, bool>;
