/*
 * Merges style property sets and turns sets, property ids and selectors into readable text.
 * AddOverwrite passes each pair of the other set to SetProperty. For text, ToString names its keys
 * through PropIdToString, which asks ZotUITranslatePropIDToString and falls back to the bare
 * number. Names are looked up by position in the table, so its order has to follow the property
 * numbers.
 */
#include "zot-ui-style.h"

namespace {

// Debugging names by property number; null for the numbers without one.
const char16_t* const kPropNames[ZotUIStyle_Last + 1] = {
    nullptr,
    u"Visible", u"Enabled", u"Border", u"Focusable", u"DefaultFocus", nullptr, u"MinWidth", u"PreferredWidth",
    u"MinHeight", u"PreferredHeight", u"NoPreferredWidth", u"NoPreferredHeight", u"PaddingLeft", u"PaddingTop",
    u"PaddingRight", u"PaddingBottom", u"EnlargeWidthBy", u"EnlargeHeightBy", u"InsetLeft", u"InsetTop",
    u"InsetRight", u"InsetBottom", u"FontName", u"FontSize", u"FontWeight", u"FontStyle", u"FontCodepage",
    u"BackgroundColor", u"BackgroundSysColor", u"BackgroundImageFile", u"BackgroundImageId",
    u"BackgroundImageWidth", u"BackgroundImageHeight", u"BackgroundRepeat", u"BackgroundGradient_Start",
    u"BackgroundGradient_Middle", u"BackgroundGradient_End", u"BackgroundGradient_Vertical", u"ForegroundColor",
    u"ForegroundSysColor", u"VScroll", u"HScroll", nullptr, nullptr, u"Multiline", u"WordWrap", u"CharWrap",
    u"EndEllipsis", u"PathEllipsis", u"WordEllipsis", u"DrawPrefix", u"AlignRight", u"MinWidthChars",
    u"PrefWidthChars", u"MinHeightChars", u"PrefHeightChars", u"TextSelectionStart", u"TextSelectionEnd",
    u"ReadOnly", u"Protected", u"NoHideSel", u"Number", u"MaxTextLength", u"AutoVScrollBar", u"AutoHScrollBar",
    u"NeedUpdateAfterChange", u"SelectAllOnFocus", u"Overwrite", u"Default", u"ClosesWindow", u"WantArrows",
    u"ClickOnSpaceAndReturn", u"AccName", u"AccRole", u"DefaultColours", u"HandleChildWindows", nullptr,
    u"RowGap", u"ColumnGap", nullptr, nullptr, u"CellWidthLengthMode", u"CellWidthLengthValue",
    u"CellHeightLengthMode", u"CellHeightLengthValue", u"CellHorizontalFill", u"CellVerticalFill",
    u"CellHorizontalAlign", u"CellVerticalAlign", u"CellPaddingLeft", u"CellPaddingTop", u"CellPaddingRight",
    u"CellPaddingBottom", u"CellNextInRow", u"CellNextInColumn", u"CellSameRow", u"CellSameCol",
    u"CellRelativeColumns", u"CellRelativeRows", u"CellColumn", u"CellRow", u"CellColSpan", u"CellRowSpan",
    u"CellLastInRow", u"CellLastInColumn", u"CellResetPosition", u"IsColumnSplitter", u"IsRowSplitter",
    u"SplitterControlsNextColRow", u"SplitterControlsPrevColRow", u"LimitSplitterByMinSizeOfPrevColRow",
    u"LimitSplitterByMinSizeOfNextColRow", u"ProportionalSplitter", u"LimitSplitterByParentSize", u"HoldPlace",
};

} // namespace

void CZotUIStylePropertySet::AddOverwrite(const CZotUIStylePropertySet& other)
{
    // Merging a set into itself has nothing to add, and the loop would call SetProperty on the
    // very map it is walking.
    if (&other == this)
        return;
    for (POSITION pos = other.m_props.GetStartPosition(); pos;) {
        const CMap::CPair* pair = other.m_props.GetNext(pos);
        SetProperty(pair->m_key, pair->m_value);
    }
}

CStringW CZotUIStylePropertySet::ToString() const
{
    CStringW text;
    for (POSITION pos = m_props.GetStartPosition(); pos;) {
        const CMap::CPair* pair = m_props.GetNext(pos);
        if (!text.IsEmpty())
            text += u"; ";
        // Both temporary strings live until the call ends, so their GetString pointers stay valid.
        // Id 7 with a value that prints as 120 gives MinWidth(7)=120.
        text.AppendFormat(u"%s=%s", PropIdToString(pair->m_key).GetString(), pair->m_value.ToString().GetString());
    }
    return text;
}

CStringW CZotUIStylePropertySet::PropIdToString(int id)
{
    CStringW text = ZotUITranslatePropIDToString(id);
    // Empty text means that the id has no name: 7 becomes MinWidth(7), while 6, whose table slot
    // is null, becomes just 6.
    if (text.IsEmpty())
        text.Format(u"%d", id);
    return text;
}

CStringW ZotUITranslatePropIDToString(int id)
{
    CStringW text;
    // The range is tested before the table is read, so negative and too large ids never index it.
    // ZotUIStyle_Last itself is valid because the table has one slot more than that number.
    if (id > 0 && id <= ZotUIStyle_Last && kPropNames[id])
        text.Format(u"%s(%d)", kPropNames[id], id);
    return text;
}

CStringW ZotUIStyleSelectorToString(const CZotUIStyleSelector& selector)
{
    CStringW text;
    // Names follow one another in the selector's order, as in [a][b], and an empty selector gives
    // empty text. They are narrow strings, hence %S in the wide format.
    for (const CStringA& name : selector)
        text.AppendFormat(u"[%S]", name.GetString());
    return text;
}
