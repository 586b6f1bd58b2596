/*
 * Sizes a table pane's scroll and content views, lays out the children over the content, and
 * scrolls a child into view. UpdateSimpleView settles the frames and the scroller allowances;
 * DoUpdateLayout reads those frames to choose the area it hands to the layout manager, so its
 * result depends on the frames set last.
 */
#include "zot-ui-tablepane.h"

using platform::ui::BorderType;
using platform::ui::Rect;
using platform::ui::ScrollView;
using platform::ui::Size;

void CZotUITablePane::UpdateSimpleView(const ZotRect& rect, bool visible)
{
    if (!m_pScrollView || !m_pContentView)
        return;
    const bool show = IsShown(visible);
    m_pContentView->SetHidden(!show);
    m_pScrollView->SetHidden(!show);

    const bool hScroll = GetStyleProp(ZotUIStyle_HScroll).GetBool();
    const bool vScroll = GetStyleProp(ZotUIStyle_VScroll).GetBool();
    m_pScrollView->SetHasVerticalScroller(vScroll);
    m_pScrollView->SetHasHorizontalScroller(hScroll);
    m_pScrollView->SetAutohidesScrollers(true);

    if (!hScroll && !vScroll) {
        m_pContentView->SetFrame(Rect(0, 0, rect.Width(), rect.Height()));
    } else {
        // Cleared before measuring, so that an allowance from an earlier pass does not linger once
        // its scroller is gone.
        m_nLeftAllowance = 0;
        m_nTopAllowance = 0;
        ZotSize need = rect.Size();
        AdjustSize(need);
        const bool needsH = hScroll && need.Width() > rect.Width();
        const bool needsV = vScroll && need.Height() > rect.Height();
        const Size shown = ScrollView::ContentSizeForFrameSize(Size{double(rect.Width()), double(rect.Height())}, needsH, needsV,
                                                               BorderType::NoBorder);
        const int scroller = int(platform::ui::kScrollerWidth);
        // The allowance keeps the children out from under the one scroller
        // shown. The layer's scrollers take their room out of the content
        // size already, so the content view is the frame less the scroller
        // (taking it off the content size too would cut a scroller's width
        // off the children's area).
        if (needsH && !needsV && need.Height() > int(shown.height)) {
            // With a 300 by 200 frame, children needing 500 by 190 and a 15-wide scroller, only
            // the horizontal one shows and leaves 185 in height. 190 exceeds that, so the
            // allowance becomes 15 and the content height 185.
            m_nTopAllowance = scroller;
            need.SetHeight(rect.Height() - scroller);
        }
        if (needsV && !needsH && need.Width() > int(shown.width)) {
            m_nLeftAllowance = scroller;
            need.SetWidth(rect.Width() - scroller);
        }
        m_pContentView->SetFrame(Rect(0, 0, need.Width(), need.Height()));
    }
    m_pScrollView->SetFrame(Rect(0, 0, rect.Width(), rect.Height()));
    m_pContentView->SetNeedsDisplay(true);
    m_pScrollView->SetNeedsDisplay(true);
}

void CZotUITablePane::DoUpdateLayout(const ZotRect& rect, bool visible)
{
    ZotRect area = ChildArea(rect);
    if (m_pScrollView && m_pContentView) {
        // Content larger than the scroll view enlarges the area, so the children scroll instead of
        // being squeezed: 500-wide content in a 300-wide scroll view is laid out over 500.
        const Rect scroll = m_pScrollView->Frame(), content = m_pContentView->Frame();
        if (scroll.size.width < content.size.width)
            area.SetWidth(content.size.width);
        if (scroll.size.height < content.size.height)
            area.SetHeight(content.size.height);
    }
    const bool show = IsShown(visible);
    if (m_pLayoutManager)
        m_pLayoutManager->UpdateLayout(this, area, show, GetEffectiveLayoutDirection() == dirRTL);
    // The background keeps the visible rectangle, not the enlarged area.
    SetBackgroundFrame(rect, show);
}

void CZotUITablePane::EnsureVisible(IZotUIElement* element)
{
    if (!element || !m_pScrollView || !m_pContentView)
        return;
    IZotUINativeElement* native = element->GetNativeInterface();
    const ZotNSView view = native ? native->BackgroundView() : nullptr;
    // The conversion below is meaningful only for a view inside this pane's content.
    if (!view || !view->IsDescendantOf(m_pContentView.get()))
        return;
    m_pScrollView->ScrollRectToVisible(view->ConvertRectToView(view->Bounds(), m_pContentView.get()));
}
