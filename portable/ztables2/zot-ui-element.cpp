/*
 * Supplies the shared behaviour of a tree of UI elements: cached size and layout state, keyboard
 * focus, event dispatch, tooltips and cascaded styles, plus a container that holds an ordered
 * child list. A parent measures with GetMinSize, GetPreferredSize and AdjustSize, then places the
 * element with UpdateLayout; ResetCache drops those results and climbs through the parents until
 * it meets one that is already invalid. An element's effective style is built from the sheet, then
 * its own properties, then inherited parent values, and later changes are compared with it to
 * decide whether a new layout is needed. Focus and bubbling events also travel along the parent
 * chain, so the parent pointer must be correct before these calls and cleared before destruction.
 */
#include "zot-ui-element.h"

#include <algorithm>
#include <atomic>
#include <typeinfo>

#include "zot-trace.h"
#include "zot-ui-stylesheet.h"

namespace {

// The hooks are atomic because they are process-wide and may be replaced while another thread
// reads them. Readers load the pointer into a local first, so that the null test and the call use
// the same value.
std::atomic<PFZotUIGetResourceManager> g_pfGetResourceManager{nullptr};
std::atomic<PFZotUIInitImage> g_pfInitImage{nullptr};
// Whether a text id was asked for since the translator was last set while
// there was none; a missing translator is reported once, not per text.
std::atomic<bool> g_bMissingTranslatorReported{false};

// The range test relies on the font ids being contiguous from ZotUIStyle_FontName to
// ZotUIStyle_FontCodepage. GetDefaultStyle repeats the same test to make these properties inherit,
// so a font id added outside the range has to be handled in both places.
bool IsFontProperty(int id)
{
    return id == ZotUIStyle_Scale || (id >= ZotUIStyle_FontName && id <= ZotUIStyle_FontCodepage);
}

void Report(const char* file, int line, const char16_t* expression)
{
    ZotAssertFailedLine(file, line, 0, expression, 0);
}

} // namespace

void ZotUISetResourceManagerHook(PFZotUIGetResourceManager hook)
{
    g_pfGetResourceManager.store(hook);
}

void ZotUISetImageInitHook(PFZotUIInitImage hook)
{
    g_pfInitImage.store(hook);
}

// Walks up until an element has no parent. An element without a parent is its own top, and null
// gives null.
IZotUIElement* ZotUIGetTopParentElement(IZotUIElement* element)
{
    if (!element)
        return nullptr;
    while (IZotUIElement* parent = element->GetParentElement())
        element = parent;
    return element;
}

// ---- undo tag ----------------------------------------------------------------------

CZotUIUndoTag::CZotUIUndoTag() = default;
CZotUIUndoTag::CZotUIUndoTag(const CStringW& name) : m_eType(typeName), m_sName(name) {}
CZotUIUndoTag::CZotUIUndoTag(EnType type) : m_eType(type) {}
CZotUIUndoTag::CZotUIUndoTag(const CZotUIUndoTag& other) = default;
CZotUIUndoTag& CZotUIUndoTag::operator=(const CZotUIUndoTag& other) = default;
CZotUIUndoTag::~CZotUIUndoTag() = default;

// ---- texts -------------------------------------------------------------------------

const CStringW& CZotUIStringOrID::GetString() const
{
    // The text for an id is looked up on first use and then kept, so a text already resolved does
    // not follow a later change of translator. If the translator fails or yields an empty text,
    // m_sText stays empty and the next call asks again.
    if (m_nID != 0 && m_sText.IsEmpty()) {
        const PFZotUITextIdTranslator translator = CZotUIElementBase::m_pfTextIdTranslator;
        if (translator) {
            CStringW text;
            // The translator writes to a local, so whatever it leaves there on failure does not
            // reach m_sText.
            if (translator(m_nID, text))
                m_sText = text;
        } else if (!g_bMissingTranslatorReported.exchange(true)) {
            Report(__FILE__, __LINE__, u"CZotUIElementBase::m_pfTextIdTranslator != NULL");
        }
    }
    return m_sText;
}

// The comparison has to come before the copy, since afterwards both sides would be equal. Id and
// text are copied even when the strings compare equal; the result tells the caller whether the
// visible text differs.
bool CZotUIStringOrID::Assign(const CZotUIStringOrID& other)
{
    const bool changed = !IsEqualString(other);
    m_nID = other.m_nID;
    m_sText = other.m_sText;
    return changed;
}

// ---- process-wide values ----------------------------------------------------------

PFZotUITextIdTranslator CZotUIElementBase::m_pfTextIdTranslator = nullptr;
// Read by GetEffectiveLayoutDirection for elements with no direction of their own. Changing it
// notifies no element, so existing layouts stay as they are until something else invalidates them.
bool CZotUIElementBase::m_bDefaultLayoutIsRTL = false;

// GetGlobalDefaultStyle hands these out by reference, which is why they are static members and not
// temporaries: callers may hold the reference after the call returns.
const CZotUIVariant CZotUIElementBase::s_variantTrue(true);
const CZotUIVariant CZotUIElementBase::s_variantFalse(false);
const CZotUIVariant CZotUIElementBase::s_variant0(0);
const CZotUIVariant CZotUIElementBase::s_variant1(1);
const CZotUIVariant CZotUIElementBase::s_variantDefaultTextSelectionEnd(-1);
const CZotUIVariant CZotUIElementBase::s_variantDefaultInvalidColor(0xFFFFFF);
const CZotUIVariant CZotUIElementBase::s_variantDefaultLenghtMode(3);
const CZotUIVariant CZotUIElementBase::s_variantDefaultCellHorizontalAlign(0);
const CZotUIVariant CZotUIElementBase::s_variantDefaultCellVerticalAlign(0);

// A null translator is reported but still stored, after which ids without a cached text give empty
// strings. Clearing the flag lets a missing translator be reported once more after this call.
void CZotUIElementBase::SetTextIDTranslator(PFZotUITextIdTranslator translator)
{
    if (!translator)
        Report(__FILE__, __LINE__, u"pfIdTranslator != NULL");
    m_pfTextIdTranslator = translator;
    g_bMissingTranslatorReported.store(false);
}

PFZotUITextIdTranslator CZotUIElementBase::GetTextIDTranslator()
{
    return m_pfTextIdTranslator;
}

void CZotUIElementBase::SetDefaultRTLLayout(bool rightToLeft)
{
    m_bDefaultLayoutIsRTL = rightToLeft;
}

bool CZotUIElementBase::IsDefaultRTLLayout()
{
    return m_bDefaultLayoutIsRTL;
}

// The last fallback of a style lookup, used when neither the element's set nor GetDefaultStyle
// supplies a value. The cases are bare property ids, so renumbering the style constants would
// silently move these defaults to other properties. Ids not listed give varUndefined.
const CZotUIVariant& CZotUIElementBase::GetGlobalDefaultStyle(int id)
{
    switch (id) {
    case 1: case 2: case 43: case 44: case 45: case 51: case 72: case 86: case 87: case 94: case 96:
    case 110: case 111: case 112: case 114:
        return s_variantTrue;
    case 76: case 95: case 97: case 104: case 105: case 106: case 107: case 108: case 109: case 113: case 115:
        return s_variantFalse;
    case 28: case 29: case 35: case 36: case 37: case 39: case 40:
        return s_variantDefaultInvalidColor;
    case 58:
        return s_variantDefaultTextSelectionEnd;
    case 82: case 84:
        return s_variantDefaultLenghtMode;
    case 88:
        return s_variantDefaultCellHorizontalAlign;
    case 89:
        return s_variantDefaultCellVerticalAlign;
    case 83: case 85: case 90: case 91: case 92: case 93: case 98: case 99: case 100: case 101:
        return s_variant0;
    case 102: case 103:
        return s_variant1;
    default:
        return CZotUIVariant::varUndefined;
    }
}

// Lists the properties whose change leaves the layout alone. An id not listed counts as needing a
// new layout, so a newly added property costs an extra layout at worst and does not leave a stale
// one.
bool CZotUIElementBase::DoesPropertyChangingRequireUpdate(int id)
{
    switch (id) {
    case 2: case 5: case 57: case 58: case 59: case 60: case 61: case 62: case 63:
    case 66: case 67: case 68: case 69: case 70: case 75:
        return false;
    default:
        return true;
    }
}

// ---- life ---------------------------------------------------------------------------

CZotUIElementBase::CZotUIElementBase(IZotUIElement* parent) : m_pParentElement(parent) {}

// An element has to be detached with SetParentElement(nullptr) before its last reference goes. A
// parent pointer that is still set is reported, but destruction continues.
CZotUIElementBase::~CZotUIElementBase()
{
    if (m_pParentElement != nullptr)
        Report(__FILE__, __LINE__, u"m_pParentElement==NULL");
}

void CZotUIElementBase::SetParentElement(IZotUIElement* parent)
{
    if (parent == m_pParentElement)
        return;
    // The reset runs while the old parent is still linked, so that the old parent learns that its
    // content changed. The new parent is told separately once the pointer has moved.
    ResetCache(0);
    m_pParentElement = parent;
    if (parent)
        parent->ResetCache(0);
}

// Gives null as long as no hook is installed, so callers have to be ready for an element without a
// resource manager.
CZotUIResourceManager* CZotUIElementBase::GetResourceManager()
{
    const PFZotUIGetResourceManager hook = g_pfGetResourceManager.load();
    return hook ? hook() : nullptr;
}

// When no cursor is set the output argument is left untouched, so the result must be checked
// before the pointer is used.
bool CZotUIElementBase::GetCursor(CZotUIImage*& cursor)
{
    if (!m_pCursor)
        return false;
    cursor = m_pCursor;
    return true;
}

// The init hook runs on every call with a non-null cursor, even when the same image is set again.
// A cursor set before the hook was installed is not passed to it later.
void CZotUIElementBase::SetCursor(CZotUIImage* cursor)
{
    m_pCursor = cursor;
    const PFZotUIInitImage hook = g_pfInitImage.load();
    if (cursor && hook)
        hook(cursor);
}

// The right and bottom edges are outside: with Left 0 and Right 10, x = 9 hits and x = 10 does
// not. Adjacent elements therefore do not both claim their common edge. The test uses the
// rectangle from the last layout.
IZotUIElement* CZotUIElementBase::FindElementByPoint(int x, int y)
{
    const ZotRect& r = m_rcPosition;
    if (r.Left() <= x && x < r.Right() && r.Top() <= y && y < r.Bottom() && IsVisible())
        return this;
    return nullptr;
}

// A class that needs initialization has to override this. Reaching the base version is reported,
// yet it returns true, so the caller carries on.
bool CZotUIElementBase::EnsureInitialized()
{
    Report(__FILE__, __LINE__, u"FALSE");
    return true;
}

// Returns the element to its state before layout. The event goes first, while layout and focus
// state are still intact for listeners, and fires only for an initialized element, so a repeated
// call stays silent. It has no sink of its own and reaches the any-event sink.
void CZotUIElementBase::Uninitialize(bool)
{
    if (m_bInitialized)
        FireSimpleEvent(ZotUIEvent_Uninitialize, false);
    // Must come before m_bLayoutDone is cleared below: ResetCache uses that flag to decide whether
    // the parent still has to hear about the change.
    ResetCache(0);
    // The false argument takes focus away without Blur events, since the element is being torn
    // down.
    ResetFocusState(false);
    m_bInitialized = false;
    m_bLaidOutVisible = false;
    m_bLayoutDone = false;
    m_bPositionValid = false;
    m_bPreferredSizeValid = false;
    m_bMinSizeValid = false;
    m_bAppearanceCurrent = false;
    m_eEffectiveDirection = dirNotSet;
}

void CZotUIElementBase::UndoRedo(bool, const IZotUIUndoData*)
{
    Report(__FILE__, __LINE__, u"FALSE");
}

CZotUIVariant CZotUIElementBase::GetValue()
{
    ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE: Getting value from element that can not have value", 0);
    return CZotUIVariant::varUndefined;
}

void CZotUIElementBase::SetValue(const CZotUIVariant&)
{
    Report(__FILE__, __LINE__, u"FALSE");
}

// ---- sizes --------------------------------------------------------------------------

void CZotUIElementBase::AddInsets(ZotSize& size)
{
    // Insets are taken as they are, while paddings and enlargement follow the scale; the
    // enlargement applies to both sides and so counts twice. With insets 1 and 1, paddings 2 and
    // 2, enlargement 3 and scale 512 (twofold), the width grows by 2 + 8 + 12 = 22.
    size.AddWidth(GetStyleProp(ZotUIStyle_InsetLeft).GetInt() + GetStyleProp(ZotUIStyle_InsetRight).GetInt() +
                  GetScaledStyleProp(ZotUIStyle_PaddingLeft).GetInt() +
                  GetScaledStyleProp(ZotUIStyle_PaddingRight).GetInt() +
                  2 * GetScaledStyleProp(ZotUIStyle_EnlargeWidthBy).GetInt());
    size.AddHeight(GetStyleProp(ZotUIStyle_InsetTop).GetInt() + GetStyleProp(ZotUIStyle_InsetBottom).GetInt() +
                   GetScaledStyleProp(ZotUIStyle_PaddingTop).GetInt() +
                   GetScaledStyleProp(ZotUIStyle_PaddingBottom).GetInt() +
                   2 * GetScaledStyleProp(ZotUIStyle_EnlargeHeightBy).GetInt());
}

// Runs AddInsets on an empty size to get the totals, so both directions stay consistent. A size
// smaller than its insets ends at zero: width 10 with insets of 14 gives -4, which becomes 0.
void CZotUIElementBase::RemoveInsets(ZotSize& size)
{
    ZotSize insets;
    AddInsets(insets);
    size -= insets;
    if (size.Native().width < 0)
        size.SetWidth(0);
    if (size.Native().height < 0)
        size.SetHeight(0);
}

void CZotUIElementBase::RemoveInsets(ZotRect& rect)
{
    int left = rect.Left() + GetStyleProp(ZotUIStyle_InsetLeft).GetInt() +
               GetScaledStyleProp(ZotUIStyle_PaddingLeft).GetInt() +
               GetScaledStyleProp(ZotUIStyle_EnlargeWidthBy).GetInt();
    int right = rect.Right() - GetStyleProp(ZotUIStyle_InsetRight).GetInt() -
                GetScaledStyleProp(ZotUIStyle_PaddingRight).GetInt() -
                GetScaledStyleProp(ZotUIStyle_EnlargeWidthBy).GetInt();
    // When the insets exceed the available width, both edges meet at the middle of the overlap, so
    // the rectangle becomes empty instead of inverted. Edges 0 and 10 with 8 taken on the left and
    // 6 on the right give left 8 and right 4, and both become (8 + 4 + 1) / 2 = 6.
    if (right < left)
        left = right = (left + right + 1) / 2;
    int top = rect.Top() + GetStyleProp(ZotUIStyle_InsetTop).GetInt() +
              GetScaledStyleProp(ZotUIStyle_PaddingTop).GetInt() +
              GetScaledStyleProp(ZotUIStyle_EnlargeHeightBy).GetInt();
    int bottom = rect.Bottom() - GetStyleProp(ZotUIStyle_InsetBottom).GetInt() -
                 GetScaledStyleProp(ZotUIStyle_PaddingBottom).GetInt() -
                 GetScaledStyleProp(ZotUIStyle_EnlargeHeightBy).GetInt();
    if (bottom < top)
        top = bottom = (top + bottom + 1) / 2;
    rect.SetRect(left, top, right, bottom);
}

// The preferred size from the style acts as an upper limit here. Zero or a negative value sets no
// limit, whereas GetPreferredSize does accept zero as a size. The result tells whether the size
// was reduced.
bool CZotUIElementBase::ApplyMaxLimits(ZotSize& size)
{
    bool changed = false;
    const int pw = GetScaledStyleProp(ZotUIStyle_PreferredWidth).GetInt();
    if (pw > 0 && pw < size.Native().width) {
        size.SetWidth(pw);
        changed = true;
    }
    const int ph = GetScaledStyleProp(ZotUIStyle_PreferredHeight).GetInt();
    if (ph > 0 && ph < size.Native().height) {
        size.SetHeight(ph);
        changed = true;
    }
    return changed;
}

// Raises the size to the style's minimum. GetPreferredSize calls this after ApplyMaxLimits, so
// where the two conflict the minimum wins there.
bool CZotUIElementBase::ApplyMinLimits(ZotSize& size)
{
    bool changed = false;
    const int mw = GetScaledStyleProp(ZotUIStyle_MinWidth).GetInt();
    if (size.Native().width < mw) {
        size.SetWidth(mw);
        changed = true;
    }
    const int mh = GetScaledStyleProp(ZotUIStyle_MinHeight).GetInt();
    if (size.Native().height < mh) {
        size.SetHeight(mh);
        changed = true;
    }
    return changed;
}

ZotSize CZotUIElementBase::GetMinSize()
{
    if (m_bMinSizeValid)
        return m_szMin;
    const CZotUIVariant w = GetScaledStyleProp(ZotUIStyle_MinWidth);
    const CZotUIVariant h = GetScaledStyleProp(ZotUIStyle_MinHeight);
    ZotSize s;
    // With both minimums given by the style, the content need not be measured at all. Style
    // minimums are outer sizes: no insets are added to them.
    if (w.IsDefined() && h.IsDefined()) {
        s = ZotSize(w.GetInt(), h.GetInt());
    } else {
        // At least one dimension comes from the content. Insets are added before the style value
        // replaces its dimension, so a style width of 50 stays 50 while the measured height
        // includes its insets.
        s = DoGetMinSize();
        AddInsets(s);
        if (w.IsDefined())
            s.SetWidth(w.GetInt());
        if (h.IsDefined())
            s.SetHeight(h.GetInt());
    }
    ApplyMaxLimits(s);
    m_szMin = s;
    m_bMinSizeValid = true;
    return s;
}

// Returns false, leaving size untouched, when the element has no preference. That outcome is not
// cached, so the content is asked again on the next call; a successful result is kept until
// ResetCache drops it.
bool CZotUIElementBase::GetPreferredSize(ZotSize& size)
{
    const bool noW = GetStyleProp(ZotUIStyle_NoPreferredWidth).GetBool();
    const bool noH = GetStyleProp(ZotUIStyle_NoPreferredHeight).GetBool();
    if (noW && noH)
        return false;
    if (m_bPreferredSizeValid) {
        size = m_szPreferred;
        return true;
    }
    ZotSize s;
    // A measured content size takes precedence and gets the insets added. The style's preferred
    // width and height are outer sizes and are used as the size itself only if the content gives
    // none.
    if (DoGetPreferredSize(s)) {
        AddInsets(s);
    } else {
        bool taken = false;
        const int pw = GetScaledStyleProp(ZotUIStyle_PreferredWidth).GetInt();
        if (!noW && pw >= 0) {
            s.SetWidth(pw);
            taken = true;
        }
        const int ph = GetScaledStyleProp(ZotUIStyle_PreferredHeight).GetInt();
        if (!noH && ph >= 0) {
            s.SetHeight(ph);
            taken = true;
        }
        if (!taken)
            return false;
    }
    ApplyMaxLimits(s);
    ApplyMinLimits(s);
    // A dimension marked as having no preference falls back to the minimum size, while the other
    // keeps its computed value. This follows the limits because GetMinSize has already applied its
    // own.
    if (noW || noH) {
        const ZotSize m = GetMinSize();
        if (noW)
            s.SetWidth(m.Native().width);
        if (noH)
            s.SetHeight(m.Native().height);
    }
    m_szPreferred = s;
    m_bPreferredSizeValid = true;
    size = s;
    return true;
}

// Fits a proposed size to what the element can take and remembers the answers, because a layout
// tends to ask for the same sizes repeatedly. The cache depends on the minimum and preferred
// sizes, so ResetCache clears it together with them.
bool CZotUIElementBase::AdjustSize(ZotSize& size)
{
    for (const auto& entry : m_AdjustCache) {
        if (entry.first == size) {
            size = entry.second;
            return true;
        }
    }
    ZotSize result = size;
    if (!DoAdjustSize(result))
        return false;
    // Two entries are dropped because up to two are added below. With 10 entries the cache goes to
    // 8 and back to at most 10; from 9 it can reach 11 before the next trim.
    if (m_AdjustCache.size() >= 10)
        m_AdjustCache.DropOldest(2);
    m_AdjustCache.Add(size, result);
    // The adjusted size is recorded as its own answer, so that passing the result back in, as a
    // second layout pass would, hits the cache and comes out unchanged.
    if (result != size)
        m_AdjustCache.Add(result, result);
    size = result;
    return true;
}

// Raises both dimensions to the minimum, then limits the width, but not the height, to the
// preferred size. With minimum 20x10 and preferred 100x30, a proposal of 150x5 becomes 100x10. The
// return value tells whether anything was altered; the element is expected to be initialized by
// now.
bool CZotUIElementBase::DoAdjustSize(ZotSize& size)
{
    if (!IsInitialized())
        Report(__FILE__, __LINE__, u"IsInitialized()");
    bool changed = false;
    const ZotSize m = GetMinSize();
    if (size.Native().width < m.Native().width) {
        size.SetWidth(m.Native().width);
        changed = true;
    }
    if (size.Native().height < m.Native().height) {
        size.SetHeight(m.Native().height);
        changed = true;
    }
    ZotSize p;
    if (GetPreferredSize(p) && size.Native().width > p.Native().width) {
        size.SetWidth(p.Native().width);
        changed = true;
    }
    // Runs last, so an explicit preferred width or height from the style has the final word over
    // the steps above.
    if (ApplyMaxLimits(size))
        changed = true;
    return changed;
}

// ---- layout ---------------------------------------------------------------------------

void CZotUIElementBase::UpdateLayout(const ZotRect& rect, bool visible)
{
    if (IsPosUptodate(rect, visible))
        return;
    // Set before the layout runs, and not again in FinishUpdate: if DoUpdateLayout causes a
    // ResetCache on this element, the flag is cleared again and the next UpdateLayout does the
    // work anew instead of returning early.
    m_bLayoutDone = true;
    DoUpdateLayout(rect, visible);
    FinishUpdate(rect, visible);
}

// Records what was laid out, which is what IsPosUptodate compares with next time. A class that
// replaces UpdateLayout has to get here as well, or its layout will not count as current.
void CZotUIElementBase::FinishUpdate(const ZotRect& rect, bool visible)
{
    m_bPositionValid = true;
    m_rcPosition = rect;
    m_bLaidOutVisible = visible && IsVisible();
    m_bAppearanceCurrent = true;
}

bool CZotUIElementBase::IsPosUptodate(const ZotRect& rect, bool visible)
{
    // The visibility compared is the passed flag combined with the element's own, as FinishUpdate
    // stored it. Hiding an element thus forces a new layout even if its rectangle stays the same.
    return m_bLayoutDone && m_bPositionValid && rect.EqualRect(m_rcPosition) &&
           (visible && IsVisible()) == m_bLaidOutVisible && m_bAppearanceCurrent;
}

void CZotUIElementBase::Update(bool b)
{
    // Without a valid layout the element cannot know its own rectangle, so the request climbs to
    // the first ancestor that has one, or to the root, and the layout comes down from there.
    if ((!m_bLayoutDone || !m_bPositionValid) && m_pParentElement) {
        m_pParentElement->Update(b);
        return;
    }
    UpdateLayout(GetPosition(), GetEffectiveVisible());
}

// An element can be visible by itself and still not be shown, since one hidden ancestor is enough
// to hide it.
bool CZotUIElementBase::GetEffectiveVisible()
{
    if (!IsVisible())
        return false;
    for (IZotUIElement* p = m_pParentElement; p; p = p->GetParentElement())
        if (!p->IsVisible())
            return false;
    return true;
}

// Bit 1 drops the position and bit 2 drops sizes, adjust cache and position; with neither set,
// both are assumed, so 0 means 3. Bit 0x100 keeps the reset local, and 0x200 passes it on even if
// nothing new became invalid. At the root, OnLayoutChanged takes the place of the parent call.
void CZotUIElementBase::ResetCache(int flags)
{
    if (!(flags & 3))
        flags |= 3;
    const int requested = flags & 3;
    // Has to be worked out before the flags are cleared below, otherwise this call's own resets
    // would look like old ones and the parent would not be told.
    int alreadyInvalid = 0;
    if (!m_bPreferredSizeValid && !m_bMinSizeValid && m_AdjustCache.empty() && !m_bPositionValid)
        alreadyInvalid = 3;
    else if (!m_bPositionValid)
        alreadyInvalid = 1;
    if (flags & 2) {
        m_bPreferredSizeValid = false;
        m_bMinSizeValid = false;
        m_AdjustCache.clear();
        m_bPositionValid = false;
    }
    if (flags & 1)
        m_bPositionValid = false;
    if (flags & 0x100)
        return;
    // Stops the climb when an earlier reset has already passed through here. After a layout, a
    // first ResetCache(0) goes on to the parent; a second finds everything invalid, 3 equal to 3,
    // and ends here. This keeps a series of property changes from walking the whole parent chain
    // each time.
    if (!(flags & 0x200) && !m_bLayoutDone && requested == alreadyInvalid)
        return;
    m_bLayoutDone = false;
    // The parent gets the full reset even when just the position was dropped here, because its own
    // sizes may depend on this child.
    if (m_pParentElement)
        m_pParentElement->ResetCache(3);
    else
        OnLayoutChanged();
}

IZotUIElement::EnLayoutDirection CZotUIElementBase::GetEffectiveLayoutDirection() const
{
    if (m_eLayoutDirection != dirNotSet)
        return m_eLayoutDirection;
    return IsDefaultRTLLayout() ? dirRTL : dirLTR;
}

// Compares effective directions, so naming explicitly the direction already in force causes no new
// layout. Before the first call, and after Uninitialize, the stored direction is not a real one,
// and the first call therefore resets the cache.
void CZotUIElementBase::SetLayoutDirection(EnLayoutDirection dir)
{
    m_eLayoutDirection = dir;
    const EnLayoutDirection effective = GetEffectiveLayoutDirection();
    if (effective != m_eEffectiveDirection)
        ResetCache(0);
    m_eEffectiveDirection = effective;
}

// ---- focus ------------------------------------------------------------------------------

bool CZotUIElementBase::IsFocusable()
{
    if (!GetStyleProp(ZotUIStyle_Focusable).GetBool() || !IsVisible() || !IsEnabled())
        return false;
    // Laid out visible with an empty rectangle: shown nowhere.
    if (m_bLaidOutVisible && m_bPositionValid && m_rcPosition.IsRectEmpty())
        return false;
    return true;
}

// Here an element can offer nothing but itself, and only while it is focusable; other kinds of
// request give null. UpdateFocusState uses these answers to find a substitute for an element that
// cannot take the focus.
IZotUIElement* CZotUIElementBase::GetUIElement(EnUIElement which)
{
    switch (which) {
    case uieFocusable:
    case uieFocusable2:
        return IsFocusable() ? this : nullptr;
    case uieDefaultFocus:
        return GetStyleProp(ZotUIStyle_DefaultFocus).GetBool() && IsFocusable() ? this : nullptr;
    default:
        return nullptr;
    }
}

// Gives the focus to this element, or to a replacement if it is not focusable: an ancestor when
// toParent is set, otherwise an element offered by GetUIElement. Returns the element that took the
// focus, or null if none could. An element that already has it returns at once, without events,
// unless force is set.
IZotUIElement* CZotUIElementBase::UpdateFocusState(bool fire, bool toParent, bool force)
{
    if (m_bFocused && !force)
        return this;
    if (IsFocusable()) {
        m_bFocused = true;
        // Keeps the element alive through the notifications below, as listeners may release it
        // before the Focus event is fired.
        const CRefCountingPtr<IZotUIElement> self(this);
        // The focus moves from a descendant to this element itself, so the old chain below is
        // cleared first.
        if (IZotUIElement* child = GetFocusedChild())
            child->ResetFocusState(fire);
        // The ancestors are updated before this element's own Focus event, so a listener already
        // finds the whole chain in its new state.
        if (m_pParentElement)
            m_pParentElement->OnChildElementFocus(this, this, fire);
        else
            NotifyParentAboutFocusChange(this, fire);
        if (fire)
            FireSimpleEvent(ZotUIEvent_Focus, false);
        return this;
    }
    if (toParent)
        return m_pParentElement ? m_pParentElement->UpdateFocusState(fire, toParent, force) : nullptr;
    IZotUIElement* substitute = GetUIElement(uieDefaultFocus);
    if (!substitute)
        substitute = GetUIElement(uieFocusable);
    if (!substitute)
        return nullptr;
    // A push button gives way to the element it names as its alternative, if there is one.
    if (substitute->IsPushButton())
        if (IZotUIElement* alternative = substitute->GetUIElement(uieButtonAlternative))
            substitute = alternative;
    return substitute->UpdateFocusState(fire, toParent, force);
}

// Called up the parent chain after a descendant took the focus. Here focused is that descendant
// and child is the direct child leading to it. The old branch is blurred where the paths part, and
// the recursion precedes the event, so outer containers fire Focus before inner ones.
void CZotUIElementBase::OnChildElementFocus(IZotUIElement* focused, IZotUIElement* child, bool fire)
{
    const CRefCountingPtr<IZotUIElement> self(this), holdFocused(focused), holdChild(child);
    IZotUIElement* previous = GetFocusedChild();
    bool entered = false;
    // A container fires Focus only when the focus enters it from outside. Moving between two of
    // its children blurs the previous one but is no new entry for the container.
    if (previous != child) {
        if (previous)
            previous->ResetFocusState(fire);
        else
            entered = true;
    }
    m_bFocused = false;
    SetFocusedChild(child);
    if (m_pParentElement)
        m_pParentElement->OnChildElementFocus(focused, this, fire);
    else
        NotifyParentAboutFocusChange(focused, fire);
    if (fire && entered)
        FireSimpleEvent(ZotUIEvent_Focus, false);
}

// Clears the focus from the bottom up, so the deepest element on the chain fires Blur first. The
// parent is not told; callers that keep a focused child have to update that themselves, as the
// loop-like descent here does with SetFocusedChild(nullptr).
void CZotUIElementBase::ResetFocusState(bool fire)
{
    if (IZotUIElement* child = GetFocusedChild()) {
        child->ResetFocusState(fire);
        SetFocusedChild(nullptr);
    }
    m_bFocused = false;
    if (fire)
        FireSimpleEvent(ZotUIEvent_Blur, false);
}

// With no starting element the search goes on from this one in the parent, and ends with null at
// the root. With a starting element given, this element itself is the one candidate.
IZotUIElement* CZotUIElementBase::GetNextFocusable(IZotUIElement* from, bool a, bool b)
{
    if (!from)
        return m_pParentElement ? m_pParentElement->GetNextFocusable(this, a, b) : nullptr;
    return IsFocusable() ? this : nullptr;
}

// ---- texts ---------------------------------------------------------------------------------

bool CZotUIElementBase::GetHelpText(CStringW& text)
{
    const CStringW& help = m_HelpText.GetString();
    if (help.IsEmpty())
        return false;
    text = help;
    return true;
}

bool CZotUIElementBase::GetTooltip(const ZotPoint& pt, CStringW& text, IZotUIElement** element)
{
    const ZotRect& r = m_rcPosition;
    if (pt.X() < r.Left() || pt.X() >= r.Right() || pt.Y() < r.Top() || pt.Y() >= r.Bottom())
        return false;
    const CRefCountingPtr<IZotUIElement> self(this);
    // Listeners come before the fixed text, and a custom tooltip before a textual one. If the
    // custom sink answers, the result is true with text left unchanged, so the caller has to look
    // at element as well.
    if (m_sinkCustomTooltip.Invoke(element))
        return true;
    if (m_sinkTooltip.Invoke(text))
        return true;
    const CStringW& tip = m_Tooltip.GetString();
    if (tip.IsEmpty())
        return false;
    text = tip;
    return true;
}

// ---- events --------------------------------------------------------------------------------

CZotUIEventSink* CZotUIElementBase::GetEventSink(int type)
{
    switch (type) {
    case ZotUIEvent_Mouse:
        return &m_sinkMouse;
    case ZotUIEvent_Keyboard:
        return &m_sinkKeyboard;
    case ZotUIEvent_ContextMenu:
        return &m_sinkContextMenu;
    case ZotUIEvent_Command:
        return &m_sinkCommand;
    default:
        return nullptr;
    }
}

CZotUISimpleEventSink* CZotUIElementBase::GetSimpleEventSink(int type)
{
    switch (type) {
    case ZotUIEvent_Click:
        return &m_sinkClick;
    case ZotUIEvent_Focus:
        return &m_sinkFocus;
    case ZotUIEvent_Blur:
        return &m_sinkBlur;
    case ZotUIEvent_Change:
        return &m_sinkChange;
    default:
        return nullptr;
    }
}

void CZotUIElementBase::AddEventListener(int type, IZotUIEventDelegate* listener)
{
    // The type must match the kind of listener: a click listener, for instance, has to be added
    // through AddSimpleEventListener and is refused here.
    CZotUIEventSink* sink = GetEventSink(type);
    if (!sink) {
        Report(__FILE__, __LINE__, u"pSink!=NULL");
        // A listener nobody keeps would never be released.
        const CRefCountingPtr<IZotUIEventDelegate> drop(listener);
        return;
    }
    sink->AddListener(listener);
}

void CZotUIElementBase::AddSimpleEventListener(int type, IZotUISimpleEventDelegate* listener)
{
    CZotUISimpleEventSink* sink = GetSimpleEventSink(type);
    if (!sink) {
        Report(__FILE__, __LINE__, u"pSink!=NULL");
        const CRefCountingPtr<IZotUISimpleEventDelegate> drop(listener);
        return;
    }
    sink->AddListener(listener);
}

void CZotUIElementBase::DetachAllEventListeners(int type)
{
    if (CZotUIEventSink* sink = GetEventSink(type))
        sink->RemoveAll();
    else if (CZotUISimpleEventSink* simple = GetSimpleEventSink(type))
        simple->RemoveAll();
    else
        Report(__FILE__, __LINE__, u"FALSE");
}

// Empties the typed sinks and also those that DetachAllEventListeners cannot reach by type: undo,
// tooltip and any-event. A new sink member has to be added here too.
void CZotUIElementBase::DetachAllCallbacks()
{
    m_sinkClick.RemoveAll();
    m_sinkFocus.RemoveAll();
    m_sinkBlur.RemoveAll();
    m_sinkMouse.RemoveAll();
    m_sinkKeyboard.RemoveAll();
    m_sinkChange.RemoveAll();
    m_sinkContextMenu.RemoveAll();
    m_sinkCommand.RemoveAll();
    m_sinkUndoneRedone.RemoveAll();
    m_sinkTooltip.RemoveAll();
    m_sinkCustomTooltip.RemoveAll();
    m_sinkAnyEvent.RemoveAll();
}

bool CZotUIElementBase::FireSimpleEvent(int type, bool bubble)
{
    CZotUIEvent event(type, bubble);
    return FireEvent(&event);
}

// Tries the sink for the event's type, then the any-event sink, then the parent if the event
// bubbles. The first to handle it ends the dispatch with true. Types without a sink of their own,
// such as Uninitialize, go straight to the any-event sink.
bool CZotUIElementBase::FireEvent(CZotUIEvent* event)
{
    if (!event)
        return false;
    // Held until the dispatch ends: a listener may drop the element's last
    // other reference.
    const CRefCountingPtr<IZotUIElement> self(this);
    bool handled = false;
    switch (event->m_nType) {
    case ZotUIEvent_Click:
    case ZotUIEvent_Focus:
    case ZotUIEvent_Blur:
    case ZotUIEvent_Change:
        // The lookup cannot give null here, because these four cases are the ones
        // GetSimpleEventSink knows. A type added to this group needs a sink there as well.
        handled = GetSimpleEventSink(event->m_nType)->Invoke();
        break;
    case ZotUIEvent_Mouse:
    case ZotUIEvent_Keyboard:
    case ZotUIEvent_ContextMenu:
        handled = GetEventSink(event->m_nType)->Invoke(event);
        break;
    case ZotUIEvent_Command:
        handled = m_sinkCommand.InvokeUntilHandled(event);
        break;
    case ZotUIEvent_Undone:
        handled = m_sinkUndoneRedone.Invoke(true);
        break;
    case ZotUIEvent_Redone:
        handled = m_sinkUndoneRedone.Invoke(false);
        break;
    default:
        break;
    }
    if (handled)
        return true;
    if (m_sinkAnyEvent.Invoke(event))
        return true;
    if (event->m_nType == ZotUIEvent_Mouse) {
        // Mouse events stay with the element they happened to.
        if (event->m_bBubble)
            Report(__FILE__, __LINE__, u"!pEvent->m_bBubble");
        return false;
    }
    if (event->m_bBubble && m_pParentElement) {
        // Marks the event before it leaves, so that listeners further up can tell it came from a
        // descendant.
        event->m_bBubbled = true;
        return m_pParentElement->FireEvent(event);
    }
    return false;
}

// ---- styles ---------------------------------------------------------------------------------

bool CZotUIElementBase::SheetIsEmpty() const
{
    return !m_pStyleSheet || m_pStyleSheet->IsEmpty();
}

const CZotUIVariant& CZotUIElementBase::GetDefaultStyle(int id)
{
    if (id == ZotUIStyle_Scale || (id >= ZotUIStyle_FontName && id <= ZotUIStyle_FontCodepage) ||
        id == ZotUIStyle_DefaultColours)
        return CZotUIVariant::varInherit;
    return CZotUIVariant::varUndefined;
}

// Reads the own properties until the effective style has been built, and the effective set from
// then on. A missing value, or one still marked as inherited, falls back to the class default and
// then to the global one. The reference may point into the set, so it should not be kept across a
// style change.
const CZotUIVariant& CZotUIElementBase::GetStyleProp(int id)
{
    const CZotUIStylePropertySet& set = m_bEffectiveStyleInitialized ? m_EffectiveStyle : m_OwnProperties;
    const CZotUIVariant* value = set.GetProperty(id);
    if (value && !value->IsInherited())
        return *value;
    const CZotUIVariant& def = GetDefaultStyle(id);
    if (def.IsDefined())
        return def;
    return GetGlobalDefaultStyle(id);
}

CZotUIVariant CZotUIElementBase::GetScaledStyleProp(int id)
{
    const CZotUIVariant& value = GetStyleProp(id);
    // Undefined and zero values are returned as they are, since scaling would not change zero and
    // an undefined value has to stay recognizable to callers that test IsDefined.
    if (!value.IsDefined() || value.GetInt() == 0)
        return value;
    const CZotUIVariant& scale = GetStyleProp(ZotUIStyle_Scale);
    if (!scale.IsDefined())
        return value;
    // An arithmetic shift: rounds down, negative values too.
    const long long scaled = ((long long)value.GetInt() * scale.GetInt()) >> 8;
    return CZotUIVariant(int(scaled));
}

// An undefined value removes the own property, so that other sources can take effect again. Before
// initialization only the own set changes, as the effective style is built from it later.
void CZotUIElementBase::SetProperty(int id, const CZotUIVariant& value)
{
    if (value.IsUndefined())
        m_OwnProperties.RemoveProperty(id);
    else
        m_OwnProperties.SetProperty(id, value);
    if (m_bInitialized)
        UpdateStyleProperty(id, value);
}

// The order matters: the effective style needs the selector, and the children need the finished
// style of this element to inherit from.
void CZotUIElementBase::InitializeStyle(const CZotUIStyleSheetBase* sheet, const CZotUIStyleSelector* parentSelector,
                                        const CZotUIStylePropertySet* parentStyle)
{
    m_pStyleSheet = sheet;
    CZotUIStyleSelector selector;
    ComputeEffectiveStyleSelector(parentSelector, selector);
    InitializeEffectiveStyle(selector, parentStyle);
    InitializeChildrenStyle(selector);
}

void CZotUIElementBase::ComputeEffectiveStyleSelector(const CZotUIStyleSelector* parentSelector,
                                                      CZotUIStyleSelector& out)
{
    out.clear();
    if (SheetIsEmpty())
        return;
    // The parent's selector, when given, saves the walk up the tree, and both ways build the same
    // list. For classes dialog, row and btn from the root down, the result is top mark, dialog,
    // level, row, level, btn.
    if (parentSelector) {
        out = *parentSelector;
        out.push_back(kZotUIClassLevel);
    } else {
        // Built top down: the ancestors' levels, each followed by a level mark.
        std::vector<IZotUIElement*> ancestors;
        for (IZotUIElement* p = m_pParentElement; p; p = p->GetParentElement())
            ancestors.push_back(p);
        out.push_back(kZotUIClassTop);
        // The ancestors were collected from the nearest upwards, so they are read backwards to put
        // the root first.
        for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
            const CZotUIStyleSelector& classes = (*it)->GetStyleSelector();
            out.insert(out.end(), classes.begin(), classes.end());
            out.push_back(kZotUIClassLevel);
        }
    }
    out.insert(out.end(), m_StyleSelector.begin(), m_StyleSelector.end());
}

void CZotUIElementBase::InitializeEffectiveStyle(const CZotUIStyleSelector& selector,
                                                 const CZotUIStylePropertySet* parentStyle)
{
    // Later sources overwrite earlier ones: sheet, own properties, then parent values. The last
    // step does not simply override the element, because GetInherited picks out just those parent
    // values that the element is meant to take over.
    m_EffectiveStyle.Reset();
    if (!SheetIsEmpty())
        m_pStyleSheet->GetStyle(selector, &m_EffectiveStyle);
    if (!m_OwnProperties.IsEmpty())
        m_EffectiveStyle.AddOverwrite(m_OwnProperties);
    if (parentStyle) {
        CZotUIStylePropertySet inherited;
        GetInherited(m_EffectiveStyle, *parentStyle, inherited);
        m_EffectiveStyle.AddOverwrite(inherited);
    }
    m_bEffectiveStyleInitialized = true;
}

void CZotUIElementBase::InitializeChildrenStyle(const CZotUIStyleSelector&) {}

void CZotUIElementBase::UpdateChildrenStyle(int, const CZotUIVariant&) {}

void CZotUIElementBase::UpdateChildrenStyle(const CZotUIStyleSelector&, const CZotUIStylePropertySet&) {}

// Decides whether a parent's value passes down to the element. The enabled state does so even over
// a value in the set. Otherwise a value in the set blocks the parent unless it says inherit, and
// with no value at all the class default decides, which is how font properties pass down.
bool CZotUIElementBase::GetInherited(const CZotUIStylePropertySet& set, int id, const CZotUIVariant& value)
{
    if (id == ZotUIStyle_Enabled)
        return true;
    // A parent value that is itself an unresolved inherit mark carries nothing to take over.
    if (value.IsInherited())
        return false;
    const CZotUIVariant* own = set.GetProperty(id);
    if (own)
        return own->IsInherited();
    return GetDefaultStyle(id).IsInherited();
}

void CZotUIElementBase::GetInherited(const CZotUIStylePropertySet& set, const CZotUIStylePropertySet& parentStyle,
                                     CZotUIStylePropertySet& out)
{
    for (POSITION pos = parentStyle.GetProperties().GetStartPosition(); pos;) {
        const auto* pair = parentStyle.GetProperties().GetNext(pos);
        if (GetInherited(set, pair->m_key, pair->m_value))
            out.SetProperty(pair->m_key, pair->m_value);
    }
}

// Gives 0 if the stored value is identical, 1 for a real change, and -1 if the value is equal but
// not identical or merely equals the default. With -1 the caller still stores the value, but no
// layout follows, as ApplyStyleChanges skips such entries.
int CZotUIElementBase::CompareStyleProp(int id, const CZotUIVariant& value)
{
    const CZotUIVariant* current = m_EffectiveStyle.GetProperty(id);
    if (current && !current->IsInherited()) {
        if (current->IsIdentical(value))
            return 0;
        return current->IsEqual(value) ? -1 : 1;
    }
    const CZotUIVariant* def = &GetDefaultStyle(id);
    if (!def->IsDefined())
        def = &GetGlobalDefaultStyle(id);
    return *def != value ? 1 : -1;
}

// Returns whether a new layout is needed and leaves the reset to the caller, so several changed
// properties lead to a single ResetCache(3). A font change is handled once, however many font
// properties changed.
bool CZotUIElementBase::ApplyStyleChanges(const CZotUIStyleChanges& changes)
{
    if (changes.empty())
        return false;
    bool fontChanged = false, needsLayout = false;
    for (const auto& [id, real] : changes) {
        if (!real)
            continue;
        if (IsFontProperty(id))
            fontChanged = true;
        if (DoesPropertyChangingRequireUpdate(id))
            needsLayout = true;
    }
    if (fontChanged)
        FontChanged();
    return needsLayout;
}

void CZotUIElementBase::FontChanged()
{
    ResetCache(2);
    // Makes IsPosUptodate fail, so the next UpdateLayout runs even if the element ends up in the
    // same rectangle.
    m_bAppearanceCurrent = false;
}

// Carries a changed own property into the effective style, then to the children, and resets the
// layout last. The comparison runs first, while the effective set still holds the old value.
void CZotUIElementBase::UpdateStyleProperty(int id, const CZotUIVariant& value)
{
    const int c = CompareStyleProp(id, value);
    if (c == 0)
        return;
    CZotUIStyleChanges changes{{id, c == 1}};
    if (value.IsInherited()) {
        if (m_pParentElement)
            m_EffectiveStyle.SetProperty(id, m_pParentElement->GetStyleProp(id));
        else
            m_EffectiveStyle.RemoveProperty(id);
    } else if (value.IsDefined()) {
        m_EffectiveStyle.SetProperty(id, value);
    } else if (m_EffectiveStyle.GetProperty(id)) {
        // The own value went: the sheet's value, if any, is in force again.
        if (SheetIsEmpty()) {
            m_EffectiveStyle.RemoveProperty(id);
        } else {
            // The sheet is asked again because the effective set holds just the winning value, not
            // the sheet value it had covered. Passing null makes the selector be rebuilt from the
            // parent chain.
            CZotUIStyleSelector selector;
            ComputeEffectiveStyleSelector(nullptr, selector);
            CZotUIStylePropertySet sheetStyle;
            m_pStyleSheet->GetStyle(selector, &sheetStyle);
            if (const CZotUIVariant* v = sheetStyle.GetProperty(id))
                m_EffectiveStyle.SetProperty(id, *v);
            else
                m_EffectiveStyle.RemoveProperty(id);
        }
    }
    UpdateChildrenStyle(id, GetStyleProp(id));
    if (ApplyStyleChanges(changes))
        ResetCache(3);
}

// Takes over a property changed in the parent and hands it on to the children. An own value that
// does not say inherit stops the change here, except for the enabled state, and the children are
// then not visited.
void CZotUIElementBase::UpdateStylePropFromParent(int id, const CZotUIVariant& value)
{
    if (!GetInherited(m_OwnProperties, id, value))
        return;
    const int c = CompareStyleProp(id, value);
    if (c == 0)
        return;
    CZotUIStyleChanges changes{{id, c == 1}};
    m_EffectiveStyle.SetProperty(id, value);
    UpdateChildrenStyle(id, value);
    if (ApplyStyleChanges(changes))
        ResetCache(3);
}

void CZotUIElementBase::UpdateStyle(const CZotUIStyleSelector* parentSelector,
                                    const CZotUIStylePropertySet* parentStyle)
{
    // The copy is needed since the rebuild below empties the effective set, and the changes are
    // found by comparing old and new.
    const CZotUIStylePropertySet old(m_EffectiveStyle);
    CZotUIStyleSelector selector;
    ComputeEffectiveStyleSelector(parentSelector, selector);
    InitializeEffectiveStyle(selector, parentStyle);
    CZotUIStyleChanges changes;
    for (POSITION pos = old.GetProperties().GetStartPosition(); pos;) {
        const auto* pair = old.GetProperties().GetNext(pos);
        // Now the effective style is the new one, so this asks how each old value differs from it.
        // A property that vanished is compared with its default: a value equal to the default
        // counts as no real change.
        const int c = CompareStyleProp(pair->m_key, pair->m_value);
        if (c != 0)
            changes[pair->m_key] = c == 1;
    }
    // Properties the element did not have before are real changes; those it
    // kept unchanged are not.
    for (POSITION pos = m_EffectiveStyle.GetProperties().GetStartPosition(); pos;) {
        const auto* pair = m_EffectiveStyle.GetProperties().GetNext(pos);
        if (!old.GetProperty(pair->m_key))
            changes[pair->m_key] = true;
    }
    // The children inherit from the rebuilt style, so they follow it and not the old copy.
    UpdateChildrenStyle(selector, m_EffectiveStyle);
    if (ApplyStyleChanges(changes))
        ResetCache(3);
}

// Adds a class to those already present, without looking for duplicates; a null name is stored as
// an empty one. For an initialized element the whole style is rebuilt, so ReplaceClasses is
// cheaper for several classes at once.
void CZotUIElementBase::SetClass(const char* name)
{
    m_StyleSelector.push_back(name ? name : "");
    if (m_bInitialized)
        UpdateStyle(nullptr, m_pParentElement ? m_pParentElement->GetEffectiveStyle() : nullptr);
}

// Adding wins over removing. With classes a and b, add b and c, remove a and b, the result is b
// and c: a is dropped, b is kept in place because it is in add, and c is appended. If nothing
// changes, the style is not rebuilt.
void CZotUIElementBase::ReplaceClasses(const CZotUIStyleSelector* add, const CZotUIStyleSelector* remove)
{
    if (!add && !remove)
        return;
    CZotUIStyleSelector toAdd = add ? *add : CZotUIStyleSelector();
    CZotUIStyleSelector result;
    bool changed = false;
    for (const CStringA& name : m_StyleSelector) {
        const auto inAdd = std::find_if(toAdd.begin(), toAdd.end(), [&](const CStringA& n) { return n.Compare(name) == 0; });
        if (inAdd != toAdd.end()) {
            // Names found in the element leave the working copy, so what remains after the loop is
            // exactly what has to be appended.
            toAdd.erase(inAdd);
            result.push_back(name);
            continue;
        }
        const bool inRemove = remove && std::any_of(remove->begin(), remove->end(),
                                                    [&](const CStringA& n) { return n.Compare(name) == 0; });
        if (inRemove) {
            changed = true;
            continue;
        }
        result.push_back(name);
    }
    for (const CStringA& name : toAdd) {
        result.push_back(name);
        changed = true;
    }
    if (!changed)
        return;
    m_StyleSelector.swap(result);
    if (m_bInitialized)
        UpdateStyle(nullptr, m_pParentElement ? m_pParentElement->GetEffectiveStyle() : nullptr);
}

// ---- debugging -------------------------------------------------------------------------

void ZotUIAppendDebugRow(CStringW& html, const char16_t* name, const CStringW& value)
{
    html.AppendFormat(u"<tr><td>%s</td><td>%s</td></tr>", name, value.GetString());
}

CStringW ZotUIDebugNumber(int n)
{
    CStringW t;
    t.Format(u"%d", n);
    return t;
}

// Builds an HTML table for debugging. It is not a pure read: GetMinSize and GetPreferredSize may
// measure the content and fill their caches, and the texts may call the translator.
CStringW CZotUIElementBase::ToString()
{
    CStringW s;
    const auto row = [&s](const char16_t* name, const CStringW& value) { ZotUIAppendDebugRow(s, name, value); };
    const auto num = ZotUIDebugNumber;
    s = u"<table width=\"100%\" bgcolor=\"LightCyan\">";
    row(u"Class", CStringW(typeid(*this).name()));
    row(u"Tag", m_sTag);
    row(u"ID", num(m_nID));
    if (m_nCommandID > 0)
        row(u"Command ID", num(m_nCommandID));
    row(u"X", num(m_rcPosition.Left()));
    row(u"Y", num(m_rcPosition.Top()));
    row(u"Width", num(m_rcPosition.Width()));
    row(u"Height", num(m_rcPosition.Height()));
    const ZotSize minSize = GetMinSize();
    row(u"Min Width", num(minSize.Width()));
    row(u"Min Height", num(minSize.Height()));
    ZotSize pref;
    if (GetPreferredSize(pref)) {
        row(u"Preferred Width", num(pref.Width()));
        row(u"Preferred Height", num(pref.Height()));
    }
    if (m_bDelayInit)
        row(u"delay init", u"true");
    row(u"Style selector", ZotUIStyleSelectorToString(m_StyleSelector));
    row(u"Own style", m_OwnProperties.ToString());
    row(u"Effective style", m_EffectiveStyle.ToString());
    if (m_pNonStyleBackgroundImage)
        row(u"Background image", u"set");
    CStringW sinks;
    // Sinks without listeners are left out, and the row is omitted when no sink has one.
    const auto sink = [&sinks](const char16_t* name, int count) {
        if (count > 0)
            sinks.AppendFormat(u"%s='%d' ", name, count);
    };
    sink(u"OnClick", m_sinkClick.GetCount());
    sink(u"OnFocus", m_sinkFocus.GetCount());
    sink(u"OnBlur", m_sinkBlur.GetCount());
    sink(u"OnMouseEvent", m_sinkMouse.GetCount());
    sink(u"OnKeyboardEvent", m_sinkKeyboard.GetCount());
    sink(u"OnChange", m_sinkChange.GetCount());
    sink(u"OnContextMenu", m_sinkContextMenu.GetCount());
    sink(u"OnCommand", m_sinkCommand.GetCount());
    sink(u"OnTooltip", m_sinkTooltip.GetCount());
    sink(u"OnCustomTooltip", m_sinkCustomTooltip.GetCount());
    sink(u"OnUndoneRedone", m_sinkUndoneRedone.GetCount());
    sink(u"OnEvent", m_sinkAnyEvent.GetCount());
    if (!sinks.IsEmpty())
        row(u"Listeners", sinks);
    row(u"Tooltip", m_Tooltip.GetString());
    row(u"Help", m_HelpText.GetString());
    s += u"</table>";
    return s;
}

// ---- container ----------------------------------------------------------------------------

int CZotUIContainer::IndexOf(IZotUIElement* element) const
{
    for (size_t i = 0; i < m_aChildren.size(); ++i)
        if (m_aChildren[i] == element)
            return int(i);
    return -1;
}

IZotUIElement* CZotUIContainer::GetItem(int index)
{
    if (index < 0 || size_t(index) >= m_aChildren.size())
        return nullptr;
    return m_aChildren[size_t(index)];
}

// Stores a reference and returns the new index. Here and in the other list methods, parent
// pointers and layout caches are not touched, so the caller has to set the child's parent and
// reset the layout.
int CZotUIContainer::AddElement(IZotUIElement* element)
{
    m_aChildren.emplace_back(element);
    return int(m_aChildren.size()) - 1;
}

int CZotUIContainer::InsertBefore(IZotUIElement* element, IZotUIElement* before)
{
    const int index = IndexOf(before);
    // Null for before is the normal way to append. An element that is not in the list is reported,
    // but the new one is still appended, so it is not lost.
    if (index < 0) {
        if (before)
            Report(__FILE__, __LINE__, u"FALSE");
        return AddElement(element);
    }
    m_aChildren.insert(m_aChildren.begin() + index, CRefCountingPtr<IZotUIElement>(element));
    return index;
}

void CZotUIContainer::RemoveElement(IZotUIElement* element)
{
    const int index = IndexOf(element);
    if (index < 0)
        return;
    // Taken out of the list before the reference drops: the child's
    // destructor may look at its container.
    CRefCountingPtr<IZotUIElement> removed = m_aChildren[size_t(index)];
    m_aChildren.erase(m_aChildren.begin() + index);
}

void CZotUIContainer::RemoveAll()
{
    // Swapping empties the member before the references drop at the end of the scope, so a child's
    // destructor that looks at the container finds it empty and not half cleared.
    std::vector<CRefCountingPtr<IZotUIElement>> old;
    old.swap(m_aChildren);
}

void CZotUIContainer::ExchangeElements(IZotUIElement* a, IZotUIElement* b)
{
    const int ia = IndexOf(a), ib = IndexOf(b);
    if (!a || !b || a == b || ia < 0 || ib < 0) {
        Report(__FILE__, __LINE__, u"FALSE");
        return;
    }
    std::swap(m_aChildren[size_t(ia)], m_aChildren[size_t(ib)]);
}

// The target is the index the element has afterwards. Moving from 0 to 2 in A, B, C, D first gives
// B, C, D and then B, C, A, D. A bad source index is ignored, while a target out of range is moved
// to the nearest end.
void CZotUIContainer::MoveElement(int from, int to)
{
    const int n = int(m_aChildren.size());
    if (from == to || from < 0 || from >= n)
        return;
    // Holds the child while it is out of the list, as erasing the entry could otherwise release
    // its last reference.
    CRefCountingPtr<IZotUIElement> moved = m_aChildren[size_t(from)];
    m_aChildren.erase(m_aChildren.begin() + from);
    to = std::clamp(to, 0, n - 1);
    m_aChildren.insert(m_aChildren.begin() + to, moved);
}
