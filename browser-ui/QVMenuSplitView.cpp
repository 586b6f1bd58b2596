// The split view's construction, column layout, sizing and background.
// Selection and everything the user does are in QVMenuSplitView-actions.cpp.

#include "QVMenuSplitView.h"

#include <algorithm>
#include <cmath>

#include "QVMenu.h"
#include "ui/Application.h"

using namespace platform::ui;

namespace {

// The panels draw no background because the split view's DrawRect paints behind them.
// calcFrameSizeAtPoint turns the horizontal scroller on when the right panel is too wide.
std::shared_ptr<ScrollView> MakePanel()
{
    auto panel = std::make_shared<ScrollView>();
    panel->SetBorderType(BorderType::NoBorder);
    panel->SetAutohidesScrollers(true);
    panel->SetHasVerticalScroller(false);
    panel->SetHasHorizontalScroller(false);
    panel->SetDrawsBackground(false);
    return panel;
}

} // namespace

QVMenuSplitView::QVMenuSplitView(const Menu* menu, const Menu* commandsMenu, bool showSearch) : View(Rect())
{
    SetFlipped(true);
    SetClassName("QVMenuSplitView");
    SetAutoresizesSubviews(false);
    m_searchVisible = showSearch;
    if (showSearch)
    {
        m_searchView = std::make_shared<QVMenuSearchView>(
            Rect(0, 0, QVMenuSearchView::kFieldWidth, QVMenuSearchView::kFieldHeight));
        // The field reports to this view through the handlers set below, which are found by
        // selector name; the destructor takes the delegate away again.
        m_searchView->searchControl()->SetDelegate(this);
        m_searchView->SetAutoresizingMask(kViewMinXMargin | kViewWidthSizable | kViewMaxXMargin);
        AddSubview(m_searchView);
        SetHandler("controlTextDidChange:", [this](const platform::ui::Args&) -> std::intptr_t {
            controlTextDidChange();
            return 0;
        });
        SetHandler("controlTextDidBeginEditing:", [](const platform::ui::Args&) -> std::intptr_t { return 0; });
        SetHandler("controlTextDidEndEditing:", [this](const platform::ui::Args&) -> std::intptr_t {
            controlTextDidEndEditing();
            return 0;
        });
        // Argument 0 is the field and argument 1 the command's selector. Returning 1 tells the
        // field that the command was used.
        SetHandler("control:textView:doCommandBySelector:", [this](const platform::ui::Args& args) -> std::intptr_t {
            return doCommandBySelector(platform::ui::Arg<Selector>(args, 1)) ? 1 : 0;
        });
    }
    m_leftView = MakePanel();
    m_rightView = MakePanel();
    m_commandsMenuView = std::make_shared<QVMenuView>();
    m_nativeMenuView = std::make_shared<QVMenuView>();
    AddSubview(m_leftView);
    m_commandsMenuView->setParentView(this);
    AddSubview(m_rightView);
    m_nativeMenuView->setParentView(this);
    m_leftView->SetDocumentView(m_commandsMenuView);
    m_rightView->SetDocumentView(m_nativeMenuView);

    // The panel views must exist by now, since each copied item is bound to one. A null menu gives
    // an empty copy, so neither menu member is null afterwards.
    m_commandsMenu = copyMenu(commandsMenu, "Commands", m_commandsMenuView.get());
    m_commandsMenuView->setViewMenu(m_commandsMenu.get());
    m_nativeMenu = copyMenu(menu, "Native", m_nativeMenuView.get());
    m_nativeMenuView->setViewMenu(m_nativeMenu.get());
}

// The search view is held by shared pointer and may outlive this view, so its field must not keep
// pointing here.
QVMenuSplitView::~QVMenuSplitView()
{
    if (m_searchView)
        m_searchView->searchControl()->SetDelegate(nullptr);
}

std::shared_ptr<Menu> QVMenuSplitView::copyMenu(const Menu* menu, const char* title, QVMenuView* view) const
{
    auto copy = std::make_shared<Menu>(title);
    // With automatic enabling off, the enabled state copied from each item stands.
    copy->SetAutoenablesItems(false);
    if (menu != nullptr)
        for (const auto& item : menu->Items())
            copy->AddItem(QVMenuItem::createWithNSMenuItem(*item, view));
    return copy;
}

QVMenuSearchField* QVMenuSplitView::searchControl() const
{
    return m_searchVisible && m_searchView ? m_searchView->searchControl() : nullptr;
}

// Layout, drawing and the arrow keys ask here which menu the right panel shows. Do not keep the
// reference across updateWithMenu, which replaces the results.
Menu& QVMenuSplitView::rightMenu() const
{
    return m_showSearchResults && m_searchResults ? *m_searchResults : *m_nativeMenu;
}

// Stacks the entries from first to first + count - 1 in one column and leaves y below the last
// one. Heights lose their fraction, so 18.6 moves y by 18.
void QVMenuSplitView::setMenuItemsRect(const std::vector<std::shared_ptr<MenuItem>>& items, std::size_t first,
                                       std::size_t count, const std::vector<double>& heights, long width,
                                       long colNumber, long x, long* y)
{
    for (std::size_t i = first; i < first + count; ++i)
    {
        const long height = static_cast<long>(heights[i]);
        if (auto* item = dynamic_cast<QVMenuItem*>(items[i].get()))
        {
            item->setPositionRect(Rect(x, *y, width, height));
            item->setColNumber(colNumber);
        }
        *y += height;
    }
}

// Breaks the menu into columns no taller than maxHeight and returns the size of them all. A
// column's width is known only when its last item has been measured, so rectangles are handed out
// a column at a time, when the column closes. maxHeight 0 means no limit, minItemWidth widens the
// first column only, and maxColWidth, which the caller must initialise, is only ever raised. An
// empty menu measures minItemWidth by topMargin.
Size QVMenuSplitView::calcMenuSize(Menu& menu, long maxHeight, long* maxColWidth, long topMargin, long minItemWidth)
{
    long y = topMargin, colWidth = minItemWidth, colHeight = 0, x = 0, colNumber = 0;
    std::size_t first = 0;
    double totalWidth = 0, tallest = 0;
    const auto& items = menu.Items();
    std::vector<double> heights;
    heights.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        auto cell = QVMenuItemCell::createWithMenuItem(std::dynamic_pointer_cast<QVMenuItem>(items[i]));
        cell->CalcSize();
        const Size size = cell->CellSize();
        heights.push_back(size.height);
        // kScrollerWidth is held back so that a horizontal scroller still fits. If that leaves 60
        // points, three items of 20 fill a column, and the fourth starts the next one with y back
        // at topMargin.
        if (maxHeight != 0 && colHeight + size.height > maxHeight - kScrollerWidth)
        {
            tallest = std::max(tallest, double(topMargin + colHeight));
            if (maxColWidth != nullptr)
                *maxColWidth = std::max(*maxColWidth, colWidth);
            setMenuItemsRect(items, first, i - first, heights, colWidth, colNumber, x, &y);
            ++colNumber;
            x += colWidth + long(kColumnGap);
            totalWidth += colWidth + kColumnGap;
            y = topMargin;
            colHeight = 0;
            first = i;
            colWidth = 0;
        }
        colWidth = static_cast<long>(std::max(size.width, double(colWidth)));
        colHeight = static_cast<long>(colHeight + size.height);
    }
    if (maxColWidth != nullptr)
        *maxColWidth = std::max(*maxColWidth, colWidth);
    // The last column is still open after the loop and is closed here, which also leaves y at its
    // bottom for the height returned below.
    setMenuItemsRect(items, first, items.size() - first, heights, colWidth, colNumber, x, &y);
    totalWidth += colWidth;
    // Adds to the count, because both panels are measured in turn; calcFrameSizeAtPoint resets it
    // first.
    if (!items.empty())
        m_columnCount += colNumber + 1;
    return {totalWidth, std::max(double(y), tallest)};
}

// Lays out both panels and the search strip for a menu opening at a screen point, and returns the
// size the split view needs; setting that size is left to the caller. It can be run again whenever
// the right menu changes.
Size QVMenuSplitView::calcFrameSizeAtPoint(Point point, unsigned align)
{
    const auto& screens = App().Screens();
    Rect area = screens.empty() ? Rect() : screens.front().visibleFrame;
    // Keeps only the part of the screen on the side the menu opens to. With a visible frame from x
    // 0 to 1440, opening right from 1000 leaves 440, before the inset takes kScreenInset from each
    // side.
    switch (align & kQVMenuAlignHorizontal)
    {
    case kQVMenuAlignLeft: area.size.width = point.x - area.MinX(); break;
    case kQVMenuAlignRight:
        area.size.width = area.MaxX() - point.x;
        area.origin.x = point.x;
        break;
    default: break;
    }
    switch (align & kQVMenuAlignVertical)
    {
    case kQVMenuAlignBelow: area.size.height = point.y - area.MinY(); break;
    case kQVMenuAlignAbove:
        area.size.height = area.MaxY() - point.y;
        area.origin.y = point.y;
        break;
    default: break;
    }
    area = area.Inset(kScreenInset, kScreenInset);

    m_columnCount = 0;
    const double top = m_searchVisible ? kSearchStripHeight : kTopWithoutSearch;
    const long heightLimit = static_cast<long>(area.Height() - top - kBottomMargin);
    const long topMargin = m_searchVisible ? long(kPanelTopMarginWithSearch) : 0;

    Size left;
    // While results show, left stays zero, which collapses the commands panel.
    if (!m_showSearchResults)
    {
        const Size content = calcMenuSize(*m_commandsMenu, heightLimit, nullptr, topMargin, 0);
        m_commandsMenuView->SetFrameSize(content);
        left = ScrollView::FrameSizeForContentSize(content, false, false, BorderType::NoBorder);
    }
    m_leftView->SetFrame(Rect(Point{0, top}, left));

    long widest = 0;
    Menu& right = rightMenu();
    Size content = calcMenuSize(right, heightLimit, &widest, topMargin, m_showSearchResults ? long(kMinSearchWidth) : 0);
    m_nativeMenuView->SetFrameSize(content);
    // With 1000 points available, a left panel of 200 and content of 900, the overflow is 100 plus
    // kColumnGap. The visible width shrinks by that much only if it stays above the widest column.
    // The panel view got its full size earlier, so the hidden part can be scrolled to.
    const double overflow = content.width + left.width + kColumnGap - area.Width();
    bool scroller = false;
    if (overflow > 0)
    {
        scroller = true;
        if (content.width - overflow > widest)
            content.width -= overflow;
    }
    m_rightView->SetHasHorizontalScroller(scroller);
    const Size rightFrame = ScrollView::FrameSizeForContentSize(content, scroller, false, BorderType::NoBorder);
    m_rightView->SetFrame(Rect(Point{left.width + kColumnGap, top}, rightFrame));

    Size size;
    if (right.NumberOfItems() > 0)
    {
        size = {left.width + kColumnGap + rightFrame.width, std::max(left.height, rightFrame.height)};
        m_rightView->SetFrameSize({rightFrame.width, size.height});
    }
    else
    {
        m_rightView->SetFrameSize({0, 0});
        size = {left.width + kColumnGap, left.height};
    }
    // Both panels get the height of the taller one.
    m_leftView->SetFrameSize({left.width, size.height});

    size.height += m_searchVisible ? kSearchStripHeight + kBottomMargin : kTopWithoutSearch + kBottomMargin;
    if (m_searchVisible)
    {
        size.width = std::max(size.width, kMinSearchWidth);
        m_searchView->SetFrame(Rect(0, 0, size.width, kSearchStripHeight));
        // Has to follow SetFrame, since the field is placed within the strip's new frame.
        m_searchView->frameChanged();
    }
    return size;
}

void QVMenuSplitView::DrawRect(const Rect& dirtyRect)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    ctx->SaveState();
    ctx->ClipToRect(dirtyRect);
    // Copying clear colour erases old pixels to transparent, which painting over them would not
    // do; the corners outside the rounded shapes stay see-through.
    ctx->SetFillColor(Color::Clear());
    ctx->SetCompositeOperation(kCompositeCopy);
    BezierPath::FillRect(dirtyRect);
    ctx->SetCompositeOperation(kCompositeSourceOver);

    const Rect F = Frame();
    const double leftWidth = m_leftView->Frame().Width();
    const double rightWidth = m_rightView->Frame().Width();
    const bool rightHasItems = rightMenu().NumberOfItems() > 0;
    const double r = kCornerRadius;
    if (m_commandsMenu->NumberOfItems() > 0 && rightHasItems)
    {
        // D is the x of the divider. Each panel is square along it and rounded only on its outer
        // side, so the two shapes together look like one rounded box.
        const double D = F.MinX() + leftWidth;
        BezierPath leftPanel;
        leftPanel.MoveTo({D, F.MaxY()});
        leftPanel.AppendArc({F.MinX() + r, F.MaxY() - r}, r, 90, 180);
        leftPanel.AppendArc({F.MinX() + r, F.MinY() + r}, r, 180, 270);
        leftPanel.LineTo({D, F.MinY()});
        leftPanel.Close();
        ctx->SetFillColor(Color::White());
        leftPanel.Fill();

        const Color rightColour = Color::Rgba(0.95, 0.95, 0.95, 1);
        const double arcX = D + kColumnGap + rightWidth - r;
        BezierPath rightPanel;
        rightPanel.MoveTo({D + kColumnGap, F.MinY()});
        rightPanel.AppendArc({arcX, F.MinY() + r}, r, 270, 360);
        rightPanel.AppendArc({arcX, F.MaxY() - r}, r, 0, 90);
        rightPanel.LineTo({D + kColumnGap, F.MaxY()});
        rightPanel.Close();
        ctx->SetFillColor(rightColour);
        rightPanel.Fill();
        // The strip takes the right panel's colour, still set, and covers the tops of both panels;
        // the divider therefore starts below it.
        if (m_searchView)
            BezierPath::FillRect(m_searchView->Frame());

        const double dividerTop = F.MinY() + (m_searchView ? kSearchStripHeight : 0);
        ctx->SetFillColor(*Color::Named("windowFrameColor"));
        BezierPath::FillRect(Rect(D, dividerTop, kColumnGap, F.MaxY() - dividerTop));
    }
    else
    {
        // With items on one side at most, a single rounded box is drawn, with no divider.
        ctx->SetFillColor(rightHasItems ? Color::White() : *Color::Named("controlBackgroundColor"));
        BezierPath::WithRoundedRect(F, r, r).Fill();
    }
    ctx->RestoreState();
}
