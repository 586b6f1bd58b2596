/*
 * Gives a container element its views, styles, sizes and layout, with the children's views living
 * either in a content view inside a scroll view or in a titled box. Children present when the
 * views are made are initialised by CreateElements, later ones by AddElement. UpdateLayout drives
 * a layout pass: it makes sure the views exist, sizes the pane's own views, then has
 * DoUpdateLayout hand the children to the layout manager and place the background view. Size
 * queries also go to the layout manager, with allowances for the box frame added around its
 * answer; CreateViews sets these, so they are zero until the box exists.
 */
#include "zot-ui-pane.h"

#include <algorithm>

#include "MacStringUtil.h"
#include "zot-trace.h"

using platform::ui::Event;
using platform::ui::Rect;

namespace {

// Callers pass their own __FILE__ and __LINE__, so a report points at the loop that met the null
// child and not at this helper.
void Report(const char* file, int line, const char16_t* expression)
{
    ZotAssertFailedLine(file, line, 0, expression, 0);
}

/** The box frame's share of a group box's width and height. */
constexpr int kGroupBoxFrameAllowance = 14;

} // namespace

// ---- ZotScrollView, ZotBox ----------------------------------------------------------------

ZotScrollView::ZotScrollView(Rect frame) : ScrollView(frame)
{
    SetClassName("ZotScrollView");
}

void ZotScrollView::ScrollWheel(const Event& e)
{
    const platform::ui::Scroller* scroller = nullptr;
    // One axis decides: with deltaY 1 and deltaX 5 only the vertical scroller is looked at. With
    // both zero the scroller stays null and the event is passed on.
    if (e.deltaY != 0)
        scroller = VerticalScroller();
    else if (e.deltaX != 0)
        scroller = HorizontalScroller();
    // A knob proportion of 1 means the whole content is visible, so there is nothing to scroll;
    // 0.5 means that half of it fits.
    if (scroller && !scroller->IsHidden() && scroller->KnobProportion() < 1) {
        ScrollView::ScrollWheel(e);
        return;
    }
    if (platform::ui::Responder* next = NextResponder())
        next->ScrollWheel(e);
}

ZotBox::ZotBox(Rect frame) : Box(frame)
{
    SetClassName("ZotBox");
}

// ---- CZotUIPane ----------------------------------------------------------------------------

CZotUIPane::CZotUIPane(const char16_t* title, IZotUIElement*, IZotUILayoutManager* layoutManager)
    : m_bGroupBox(title != nullptr), m_sTitle(title ? title : u""), m_pLayoutManager(layoutManager)
{
}

CZotUIPane::~CZotUIPane()
{
    // Children can outlive the pane through other references, so they are told before the list
    // goes. From a destructor the virtual call runs this class's version, even for a derived pane.
    DisconnectChildren();
}

ZotNSView CZotUIPane::GetView()
{
    // Null until CreateViews has run, in either form.
    if (m_bGroupBox)
        return m_pGroupBox;
    return m_pContentView;
}

int CZotUIPane::AddElement(IZotUIElement* child)
{
    const int index = CZotUIContainer::AddElement(child);
    if (!child)
        return index;
    child->SetParentElement(this);
    child->ResetCache(0);
    if (m_bInitialized) {
        child->ResetCache(0);
        // The style has to be in place before Initialize, because making the views can read it: a
        // nested group box takes its insets, padding and minimum sizes from there.
        CZotUIStyleSelector selector;
        ComputeEffectiveStyleSelector(nullptr, selector);
        child->InitializeStyle(m_pStyleSheet, &selector, &m_EffectiveStyle);
        if (IZotUINativeElement* native = child->GetNativeInterface())
            native->Initialize(GetView(), GetStyleProp(ZotUIStyle_Enabled).GetBool());
    }
    return index;
}

void CZotUIPane::RemoveElement(IZotUIElement* child)
{
    // Another pane's child keeps its views and its parent.
    if (!child || IndexOf(child) < 0)
        return;
    // Held until the end: dropping it from the list may release it.
    const CRefCountingPtr<IZotUIElement> keep(child);
    // The view is detached while the child is still listed and referenced; a view left in the
    // superview would stay on screen without its element.
    if (IZotUINativeElement* native = child->GetNativeInterface())
        if (const ZotNSView view = native->BackgroundView())
            view->RemoveFromSuperview();
    child->OnRemovedFromParent();
    CZotUIContainer::RemoveElement(child);
    ResetCache();
}

void CZotUIPane::RemoveAll()
{
    for (auto& child : m_aChildren)
        if (child)
            if (IZotUINativeElement* native = child->GetNativeInterface())
                if (const ZotNSView view = native->BackgroundView())
                    view->RemoveFromSuperview();
    // Has to come before the container empties its list, since it walks that list to reach the
    // children.
    DisconnectChildren();
    CZotUIContainer::RemoveAll();
    ResetCache();
}

void CZotUIPane::DisconnectChildren()
{
    for (auto& child : m_aChildren) {
        if (!child) {
            Report(__FILE__, __LINE__, u"pElement != NULL");
            continue;
        }
        child->OnRemovedFromParent();
    }
}

void CZotUIPane::SetEnabled(bool enabled)
{
    CZotUIElementBase::SetEnabled(enabled);
    // The pane's flag is passed to each child whatever that child was set to before.
    for (auto& child : m_aChildren)
        if (child)
            child->SetEnabled(enabled);
}

void CZotUIPane::SetFocus()
{
    // The target may lie deeper than the child itself, as GetUIElement can answer with a nested
    // element. List order decides, and without a focusable child nothing happens.
    for (auto& child : m_aChildren)
        if (child)
            if (IZotUIElement* target = child->GetUIElement(uieFocusable)) {
                target->SetFocus();
                return;
            }
}

bool CZotUIPane::IsFocusable()
{
    for (auto& child : m_aChildren)
        if (child && child->GetUIElement(uieFocusable))
            return true;
    return false;
}

IZotUIElement* CZotUIPane::FindElementByPoint(int x, int y)
{
    if (!CZotUIElementBase::FindElementByPoint(x, y))
        return nullptr;
    // Where visible siblings overlap, the one earlier in the list wins.
    for (auto& child : m_aChildren)
        if (child && child->IsVisible())
            if (IZotUIElement* found = child->FindElementByPoint(x, y))
                return found;
    return this;
}

void CZotUIPane::Offset(int dx, int dy)
{
    CZotUIElementBase::Offset(dx, dy);
    for (auto& child : m_aChildren)
        if (child && child->IsVisible())
            child->Offset(dx, dy);
}

void CZotUIPane::UpdateTextId()
{
    for (auto& child : m_aChildren)
        if (child)
            child->UpdateTextId();
}

void CZotUIPane::InitializeChildrenStyle(const CZotUIStyleSelector& selector)
{
    for (auto& child : m_aChildren) {
        if (!child) {
            Report(__FILE__, __LINE__, u"pElement != NULL");
            continue;
        }
        // Children inherit from m_EffectiveStyle, so the pane's own effective style must be up to
        // date before this runs.
        child->InitializeStyle(m_pStyleSheet, &selector, &m_EffectiveStyle);
    }
}

void CZotUIPane::UpdateChildrenStyle(int id, const CZotUIVariant& value)
{
    for (auto& child : m_aChildren) {
        if (!child) {
            Report(__FILE__, __LINE__, u"pElement != NULL");
            continue;
        }
        child->UpdateStylePropFromParent(id, value);
    }
}

void CZotUIPane::UpdateChildrenStyle(const CZotUIStyleSelector& selector, const CZotUIStylePropertySet& style)
{
    for (auto& child : m_aChildren) {
        if (!child) {
            Report(__FILE__, __LINE__, u"pElement != NULL");
            continue;
        }
        child->UpdateStyle(&selector, &style);
    }
}

ZotSize CZotUIPane::DoGetMinSize()
{
    // Without a layout manager the minimum is the allowances alone. In an untitled group box a
    // layout minimum of 100 by 50 becomes 114 by 64.
    ZotSize size = m_pLayoutManager ? m_pLayoutManager->GetMinSize(this) : ZotSize();
    size.AddWidth(m_nLeftAllowance + m_nRightAllowance);
    size.AddHeight(m_nTopAllowance + m_nBottomAllowance);
    return size;
}

bool CZotUIPane::DoGetPreferredSize(ZotSize& size)
{
    const bool known = m_pLayoutManager && m_pLayoutManager->GetPreferredSize(this, size);
    size.AddWidth(m_nLeftAllowance + m_nRightAllowance);
    size.AddHeight(m_nTopAllowance + m_nBottomAllowance);
    return known;
}

bool CZotUIPane::AdjustSize(ZotSize& size)
{
    // Works on a copy, so size is unchanged when false is returned. Allowances and insets are
    // taken off from the outside in and put back in reverse order; the limits come last because
    // they apply to the outer size. For an untitled group box, 200 by 100 is 186 by 86 before the
    // insets come off.
    ZotSize inner = size;
    inner.AddWidth(-(m_nLeftAllowance + m_nRightAllowance));
    inner.AddHeight(-(m_nTopAllowance + m_nBottomAllowance));
    RemoveInsets(inner);
    if (!m_pLayoutManager || !m_pLayoutManager->AdjustSize(this, inner))
        return false;
    AddInsets(inner);
    inner.AddWidth(m_nLeftAllowance + m_nRightAllowance);
    inner.AddHeight(m_nTopAllowance + m_nBottomAllowance);
    ApplyMinLimits(inner);
    ApplyMaxLimits(inner);
    size = inner;
    return true;
}

void CZotUIPane::UpdateLayout(const ZotRect& rect, bool visible)
{
    if (IsPosUptodate(rect, visible))
        return;
    // Cleared before the views are ensured, so a pane whose views could not be made is not left
    // marked as laid out.
    m_bPositionValid = false;
    m_bPreferredSizeValid = false;
    m_bMinSizeValid = false;
    if (!EnsureInitialized())
        return;
    m_bLayoutDone = true;
    if (m_bGroupBox) {
        if (m_pGroupBox) {
            m_pGroupBox->SetHidden(!IsShown(visible));
            // The origin is 0,0 because the box fills the background view, which itself receives
            // the pane's rectangle in DoUpdateLayout.
            m_pGroupBox->SetFrame(Rect(0, 0, rect.Width(), rect.Height()));
            m_pGroupBox->SetNeedsDisplay(true);
        }
    } else {
        UpdateSimpleView(rect, visible);
    }
    DoUpdateLayout(rect, visible);
    FinishUpdate(rect, visible);
    if (m_pGroupBox)
        m_pGroupBox->SetNeedsDisplay(true);
}

void CZotUIPane::UpdateSimpleView(const ZotRect& rect, bool visible)
{
    const bool show = IsShown(visible);
    const Rect frame(0, 0, rect.Width(), rect.Height());
    // Both views get the same frame, so the content is exactly as large as the scroll view showing
    // it. Before CreateViews, and in a group box, both are null and skipped.
    for (const ZotNSView& view : {ZotNSView(m_pContentView), ZotNSView(m_pScrollView)}) {
        if (!view)
            continue;
        view->SetHidden(!show);
        view->SetFrame(frame);
        view->SetNeedsDisplay(true);
    }
}

ZotRect CZotUIPane::ChildArea(const ZotRect& rect)
{
    // Relative to the pane's own view, hence the origin 0,0 whatever the position of rect. An
    // untitled group box of 300 by 200 leaves 286 by 186 before insets.
    ZotRect area(0, 0, rect.Width() - m_nLeftAllowance - m_nRightAllowance,
                 rect.Height() - m_nTopAllowance - m_nBottomAllowance);
    RemoveInsets(area);
    return area;
}

void CZotUIPane::DoUpdateLayout(const ZotRect& rect, bool visible)
{
    const bool show = IsShown(visible);
    if (m_pLayoutManager)
        m_pLayoutManager->UpdateLayout(this, ChildArea(rect), show, GetEffectiveLayoutDirection() == dirRTL);
    // Takes the full rectangle, not the child area, because the background view encloses
    // everything else in the pane.
    SetBackgroundFrame(rect, show);
}

bool CZotUIPane::CreateViews(const ZotNSView& parent)
{
    // Must come first: it makes m_pBackgroundView, to which both branches add their views.
    if (!CZotUIElementNativeBase::CreateViews(parent))
        return false;
    if (!m_bGroupBox) {
        m_pContentView = std::make_shared<ZotView>(Rect());
        m_pScrollView = std::make_shared<ZotScrollView>(Rect());
        m_pScrollView->SetDocumentView(m_pContentView);
        // Lets the background view's colour, gradient and image show through from behind.
        m_pScrollView->SetDrawsBackground(false);
        m_pScrollView->SetBorderType(platform::ui::BorderType::NoBorder);
        m_pScrollView->SetHasHorizontalScroller(false);
        m_pScrollView->SetHasVerticalScroller(false);
        m_pScrollView->SetAutohidesScrollers(true);
        m_pBackgroundView->AddSubview(m_pScrollView);
    } else if (!m_pGroupBox) {
        m_pGroupBox = std::make_shared<ZotBox>(Rect());
        m_pGroupBox->SetTitle(toNSString(m_sTitle)->Utf8String());
        m_pGroupBox->SetTitlePosition(m_sTitle.IsEmpty() ? platform::ui::TitlePosition::NoTitle
                                                         : platform::ui::TitlePosition::AboveTop);
        const auto prop = [this](int id) { return GetStyleProp(id).GetInt(); };
        const int horizontal = prop(ZotUIStyle_InsetLeft) + prop(ZotUIStyle_InsetRight) +
                               prop(ZotUIStyle_PaddingLeft) + prop(ZotUIStyle_PaddingRight);
        const int vertical = prop(ZotUIStyle_InsetTop) + prop(ZotUIStyle_InsetBottom) + prop(ZotUIStyle_PaddingTop) +
                             prop(ZotUIStyle_PaddingBottom);
        const int minWidth = prop(ZotUIStyle_MinWidth);
        // Raises the minimum so that insets and padding always fit: with insets of 10 and padding
        // of 5 on each side the sum is 30, so a MinWidth of 20 becomes 30 while 50 stays. The
        // height below follows the same rule.
        SetProperty(ZotUIStyle_MinWidth, CZotUIVariant(minWidth < horizontal ? horizontal : minWidth));
        const int minHeight = prop(ZotUIStyle_MinHeight);
        SetProperty(ZotUIStyle_MinHeight, CZotUIVariant(minHeight < vertical ? vertical : minHeight));
        m_nRightAllowance = kGroupBoxFrameAllowance;
        m_nBottomAllowance = kGroupBoxFrameAllowance;
        // A title above the box takes one more line of the default font: a line height of 16 makes
        // the bottom allowance 30.
        if (!m_sTitle.IsEmpty())
            m_nBottomAllowance = ZotTruncate(m_nBottomAllowance + platform::ui::Font().LineHeight());
        m_pBackgroundView->AddSubview(m_pGroupBox);
    }
    return true;
}

bool CZotUIPane::CreateElements(const ZotNSView& parent)
{
    // The base applies the pane's style before any child view is made.
    if (!CZotUIElementNativeBase::CreateElements(parent))
        return false;
    const ZotNSView view = GetView();
    const bool enabled = GetStyleProp(ZotUIStyle_Enabled).GetBool();
    for (auto& child : m_aChildren) {
        if (!child) {
            Report(__FILE__, __LINE__, u"pElement != NULL");
            continue;
        }
        IZotUINativeElement* native = child->GetNativeInterface();
        // The first child that fails ends the loop and fails the pane, leaving later children
        // uninitialised. Children without a native interface are passed over.
        if (native && !native->Initialize(view, enabled))
            return false;
    }
    return true;
}

CStringW CZotUIPane::ToString()
{
    // Builds HTML for debugging: the pane's own table, then the base element's text, then the
    // layout manager's when there is one.
    CStringW s = u"<table width=\"100%\" bgcolor=\"PaleTurquoise\">";
    ZotUIAppendDebugRow(s, u"element", CStringW(u"CZotUIPane"));
    if (m_bGroupBox)
        ZotUIAppendDebugRow(s, u"group", m_sTitle);
    s += u"</table>";
    s += CZotUIElementBase::ToString();
    if (m_pLayoutManager)
        s += m_pLayoutManager->ToString(this);
    return s;
}
