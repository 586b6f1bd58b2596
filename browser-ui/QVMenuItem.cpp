#include "QVMenuItem.h"

#include <algorithm>
#include <cmath>

#include "QVMenu.h"
#include "QVMenuSplitView.h"
#include "ui/Application.h"

using namespace platform::ui;

namespace {

/** The settings of a platform item, the custom view left out. */
void CopyItemSettings(const MenuItem& from, MenuItem& to)
{
    to.SetAction(from.Action());
    to.SetEnabled(from.IsEnabled());
    to.SetHidden(from.IsHidden());
    to.SetImage(from.GetImage());
    to.SetIndentationLevel(from.IndentationLevel());
    to.SetKeyEquivalent(from.KeyEquivalent());
    to.SetKeyEquivalentModifierMask(from.KeyEquivalentModifierMask());
    to.SetRepresentedObject(from.RepresentedObject());
    to.SetState(from.State());
    if (from.Submenu())
        to.SetSubmenu(QVCopyMenu(*from.Submenu()));
    to.SetTag(from.Tag());
    to.SetTarget(from.Target());
    to.SetTitle(from.Title());
    to.SetToolTip(from.ToolTip());
}

/** The text cut in the middle with an ellipsis so that it fits width. */
std::string TruncateMiddle(const std::string& text, const Font& font, double width)
{
    if (font.SizeOfText(text).width <= width)
        return text;
    // Code points, so that a cut never splits a character.
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < text.size();)
    {
        std::size_t n = 1;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        chars.push_back(text.substr(i, n));
        i += n;
    }
    std::size_t keep = chars.size();
    while (keep > 0)
    {
        --keep;
        const std::size_t head = (keep + 1) / 2, tail = keep / 2;
        std::string s;
        for (std::size_t i = 0; i < head; ++i)
            s += chars[i];
        s += "\u2026";
        for (std::size_t i = chars.size() - tail; i < chars.size(); ++i)
            s += chars[i];
        if (font.SizeOfText(s).width <= width || keep == 0)
            return s;
    }
    return "\u2026";
}

} // namespace

// ---- QVMenuItem ----

std::shared_ptr<QVMenuItem> QVMenuItem::createWithMenuView(QVMenuView* view)
{
    auto item = std::make_shared<QVMenuItem>();
    item->setMenuView(view);
    return item;
}

std::shared_ptr<QVMenuItem> QVMenuItem::separatorWithMenuView(QVMenuView* view)
{
    auto item = createWithMenuView(view);
    item->setIsSeparatorItem(true);
    return item;
}

std::shared_ptr<QVMenuItem> QVMenuItem::createWithNSMenuItem(const MenuItem& from, QVMenuView* view)
{
    if (from.IsSeparatorItem())
        return separatorWithMenuView(view);
    auto item = createWithMenuView(view);
    CopyItemSettings(from, *item);
    return item;
}

QVMenuItem::~QVMenuItem()
{
    if (m_submenuWindow)
        m_submenuWindow->close();
}

void QVMenuItem::setSubmenuWindow(std::shared_ptr<QVMenu> w)
{
    if (m_submenuWindow && m_submenuWindow != w)
        m_submenuWindow->close();
    m_submenuWindow = std::move(w);
}

void QVMenuItem::setView(std::shared_ptr<View> view)
{
    if (const auto old = GetView())
        old->RemoveFromSuperview();
    SetView(view);
    if (view && m_menuView != nullptr)
        m_menuView->AddSubview(view);
}

bool QVMenuItem::isHighlighted() const
{
    return m_menuView != nullptr && m_menuView->parentView() != nullptr &&
           m_menuView->parentView()->activeItem().get() == this;
}

std::shared_ptr<Menu> QVCopyMenu(const Menu& menu)
{
    auto copy = std::make_shared<Menu>(menu.Title());
    copy->SetAutoenablesItems(menu.AutoenablesItems());
    for (const auto& item : menu.Items())
    {
        if (item->IsSeparatorItem())
        {
            copy->AddItem(MenuItem::Separator());
            continue;
        }
        auto c = std::make_shared<MenuItem>();
        CopyItemSettings(*item, *c);
        copy->AddItem(c);
    }
    return copy;
}

// ---- QVMenuItemCell ----

std::shared_ptr<QVMenuItemCell> QVMenuItemCell::createWithMenuItem(const std::shared_ptr<QVMenuItem>& item)
{
    auto cell = std::make_shared<QVMenuItemCell>();
    if (item)
    {
        cell->SetMenuItem(item);
        cell->SetTitle(item->Title());
    }
    return cell;
}

bool QVMenuItemCell::IsSeparator() const
{
    return menuItem() != nullptr && menuItem()->isSeparatorItem();
}

bool QVMenuItemCell::IsHighlighted() const
{
    return menuItem() != nullptr && menuItem()->isHighlighted();
}

double QVMenuItemCell::IndentationWidth() const
{
    return menuItem() != nullptr ? menuItem()->IndentationLevel() * 10.0 : 0;
}

Color QVMenuItemCell::textColor() const
{
    if (IsHighlighted())
        return *Color::Named("selectedMenuItemTextColor");
    const bool enabled = menuItem() == nullptr || menuItem()->IsEnabled();
    return *Color::Named(enabled ? "controlTextColor" : "disabledControlTextColor");
}

Rect QVMenuItemCell::ImageRectForBounds(const Rect& bounds) const
{
    return MenuItemCell::ImageRectForBounds(bounds).Offset(IndentationWidth(), 0);
}

Rect QVMenuItemCell::TitleRectForBounds(const Rect& bounds) const
{
    Rect r = MenuItemCell::TitleRectForBounds(bounds).Offset(IndentationWidth(), 0);
    r.size.width = std::min(r.Width(), bounds.MaxX() - r.MinX() - KeyEquivalentWidth() - kRightMargin);
    return r;
}

Rect QVMenuItemCell::KeyEquivalentRectForBounds(const Rect& bounds) const
{
    Rect r = MenuItemCell::KeyEquivalentRectForBounds(bounds);
    r.origin.x = bounds.MaxX() - kRightMargin - r.Width();
    return r;
}

void QVMenuItemCell::DrawBorderAndBackgroundWithFrame(const Rect& frame, View&)
{
    if (IsHighlighted())
        DrawMenuItemGradient(frame);
}

void QVMenuItemCell::DrawInteriorWithFrame(const Rect& frame, View& inView)
{
    CalcSize();
    DrawBorderAndBackgroundWithFrame(frame, inView);
    if (IsSeparator())
    {
        DrawSeparatorItemWithFrame(frame, inView);
        return;
    }
    if (ImageWidth() > 0)
        DrawImageWithFrame(frame, inView);
    if (TitleWidth() > 0)
        DrawTitleWithFrame(frame, inView);
    if (StateImageWidth() > 0)
        DrawStateImageWithFrame(frame, inView);
    if (KeyEquivalentWidth() > 0)
        DrawKeyEquivalentWithFrame(frame, inView);
}

void QVMenuItemCell::DrawImageWithFrame(const Rect& frame, View&)
{
    const auto image = menuItem() != nullptr ? menuItem()->GetImage() : nullptr;
    if (!image)
        return;
    const Rect r = ImageRectForBounds(frame);
    const Size s = image->GetSize();
    // The image rectangle is moved down by half of what it is taller than the
    // image. It keeps its width, but not its height: here it spans the whole
    // row, and drawing into it at that height would stretch the image and let
    // the clip to the row cut off its lower part. Drawn over what is there.
    image->DrawInRect(Rect(r.MinX(), r.MinY() + (r.Height() - s.height) / 2, r.Width(), s.height), {},
                      kCompositeSourceOver, 1.0);
}

void QVMenuItemCell::DrawTitleWithFrame(const Rect& frame, View&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    const Font font = MenuFont();
    const Rect r = TitleRectForBounds(frame);
    const std::string title = Title().empty() ? " " : Title();
    const double h = font.SizeOfText(title).height;
    ctx->DrawText(TruncateMiddle(title, font, r.Width()), Rect(r.MinX(), r.MinY() + (r.Height() - h) / 2, r.Width(), h),
                  font, textColor());
}

void QVMenuItemCell::DrawKeyEquivalentWithFrame(const Rect& frame, View&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr || menuItem() == nullptr)
        return;
    const Rect r = KeyEquivalentRectForBounds(frame);
    if (menuItem()->HasSubmenu())
    {
        const double R = r.MaxX(), T = r.MinY(), H = r.Height();
        BezierPath triangle;
        triangle.MoveTo({R - 8, T + (H - 9) / 2});
        triangle.LineTo({R - 2, T + H / 2});
        triangle.LineTo({R - 8, T + (H + 9) / 2});
        triangle.Close();
        ctx->SetFillColor(*Color::Named("controlDarkShadowColor"));
        triangle.Fill();
        return;
    }
    const Font font = MenuFont();
    const Size s = font.SizeOfText(menuItem()->KeyEquivalent());
    ctx->DrawText(menuItem()->KeyEquivalent(),
                  Rect(r.MaxX() - s.width, r.MinY() + (r.Height() - s.height) / 2, s.width, s.height), font,
                  textColor());
}

// ---- QVMenuView ----

QVMenuView::QVMenuView(Rect frame) : View(frame)
{
    SetFlipped(true);
    SetClassName("QVMenuView");
}

void QVMenuView::DrawRect(const Rect& dirtyRect)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr || m_viewMenu == nullptr)
        return;
    ctx->SaveState();
    drawMenu(*m_viewMenu, dirtyRect);
    ctx->RestoreState();
}

void QVMenuView::drawMenu(Menu& menu, const Rect& dirtyRect)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    const auto& items = menu.Items();
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const auto item = std::dynamic_pointer_cast<QVMenuItem>(items[i]);
        if (!item || item->GetView())
            continue;
        ctx->SaveState();
        ctx->ClipToRect(item->positionRect());
        drawItem(item, dirtyRect);
        ctx->RestoreState();
        // The divider is filled whatever the dirty rectangle: an item outside
        // it may still start a column whose divider is inside.
        if (i == 0)
            continue;
        const auto prev = std::dynamic_pointer_cast<QVMenuItem>(items[i - 1]);
        if (prev && prev->colNumber() != item->colNumber())
        {
            const Rect f = Frame();
            ctx->SetFillColor(*Color::Named("windowFrameColor"));
            BezierPath::FillRect(Rect(prev->positionRect().MaxX(), f.MinY(),
                                      item->positionRect().MinX() - prev->positionRect().MaxX(),
                                      f.Height() + f.MinY()));
        }
    }
}

void QVMenuView::drawItem(const std::shared_ptr<QVMenuItem>& item, const Rect& dirtyRect)
{
    if (!item->positionRect().Intersects(dirtyRect))
        return;
    QVMenuItemCell::createWithMenuItem(item)->DrawInteriorWithFrame(item->positionRect(), *this);
}

std::shared_ptr<QVMenuItem> QVMenuView::menuHitTest(Point p) const
{
    if (m_viewMenu == nullptr)
        return nullptr;
    for (const auto& entry : m_viewMenu->Items())
    {
        auto item = std::dynamic_pointer_cast<QVMenuItem>(entry);
        if (item && item->positionRect().Contains(p))
            return item;
    }
    return nullptr;
}

namespace {

/** The items of a submenu below an item of the panel, each pressed through the split view by its path. */
void AddSubmenuElements(AccessibleElement& into, const Menu& submenu, const std::weak_ptr<QVMenuItem>& top,
                        std::vector<std::size_t> path, const std::weak_ptr<View>& split)
{
    const auto& items = submenu.Items();
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const MenuItem& item = *items[i];
        AccessibleElement e;
        path.push_back(i);
        if (item.IsSeparatorItem())
            e.role = AccessibleRole::Separator;
        else
        {
            e.role = AccessibleRole::MenuItem;
            e.name = item.Title();
            e.enabled = item.IsEnabled();
            e.hasSubmenu = item.HasSubmenu();
            if (e.enabled)
                e.press = [top, path, split] {
                    auto view = std::dynamic_pointer_cast<QVMenuSplitView>(split.lock());
                    if (auto owner = top.lock(); view && owner)
                        view->pressSubmenuItem(owner, path);
                };
            if (item.HasSubmenu())
                AddSubmenuElements(e, *item.Submenu(), top, path, split);
        }
        path.pop_back();
        into.children.push_back(std::move(e));
    }
}

} // namespace

std::optional<AccessibleElement> QVMenuView::AccessibleContent() const
{
    if (m_viewMenu == nullptr || m_parentView == nullptr)
        return std::nullopt;
    AccessibleElement panel;
    panel.role = AccessibleRole::Menu;
    panel.frame = Bounds();
    if (m_parentView->showingSearchResults() && m_viewMenu == m_parentView->searchResults().get())
        panel.name = "Search results";
    const std::weak_ptr<View> split = const_cast<QVMenuSplitView*>(m_parentView)->weak_from_this();
    for (const auto& entry : m_viewMenu->Items())
    {
        auto item = std::dynamic_pointer_cast<QVMenuItem>(entry);
        // An item shown by a view of its own is read through that view.
        if (!item || item->GetView())
            continue;
        AccessibleElement e;
        e.frame = item->positionRect();
        if (item->isSeparatorItem())
            e.role = AccessibleRole::Separator;
        else
        {
            e.role = AccessibleRole::MenuItem;
            e.name = item->Title();
            e.enabled = item->IsEnabled();
            e.selected = item->isHighlighted();
            e.hasSubmenu = item->HasSubmenu();
            e.expanded = item->submenuWindow() && item->submenuWindow()->isMenuVisible();
            const std::weak_ptr<QVMenuItem> weak = item;
            if (e.enabled)
                e.press = [weak, split] {
                    auto view = std::dynamic_pointer_cast<QVMenuSplitView>(split.lock());
                    if (auto pressed = weak.lock(); view && pressed)
                        view->pressItem(pressed);
                };
            if (item->HasSubmenu())
                AddSubmenuElements(e, *item->Submenu(), weak, {}, split);
        }
        panel.children.push_back(std::move(e));
    }
    return panel;
}

// ---- QVMenuSearchField ----

QVMenuSearchField::QVMenuSearchField(Rect frame) : SearchField(frame)
{
    SetClassName("QVMenuSearchField");
    SetAccessibilityLabel(kAccessibleName);
}

bool QVMenuSearchField::OfferCommand(const Selector& sel)
{
    return Send(Delegate(), "control:textView:doCommandBySelector:", {static_cast<Responder*>(this), sel}) != 0;
}

bool QVMenuSearchField::EditorKey(const Event& e)
{
    if (e.keyCode == kKeyCodeReturn || e.keyCode == kKeyCodeEnter || e.characters == "\r")
    {
        if (OfferCommand("insertNewline:"))
            return true;
    }
    else if (e.keyCode == kKeyCodeEscape || e.characters == "\x1b")
    {
        if (OfferCommand("complete:"))
            return true;
    }
    return SearchField::EditorKey(e);
}

bool QVMenuSearchField::EditorCommand(const Selector& sel)
{
    return OfferCommand(sel) || SearchField::EditorCommand(sel);
}

// ---- QVMenuSearchView ----

QVMenuSearchView::QVMenuSearchView(Rect frame) : View(frame)
{
    SetFlipped(true);
    SetClassName("QVMenuSearchView");
    m_searchControl = std::make_shared<QVMenuSearchField>(Rect(0, 0, kFieldWidth, kFieldHeight));
    m_searchControl->SetHidden(true);
    m_searchControl->SetAutoresizingMask(kViewMinXMargin | kViewMaxXMargin);
    AddSubview(m_searchControl);
    SetPostsFrameChangedNotifications(true);
    m_frameToken = platform::NotificationCenter::Default().AddObserver(
        kViewFrameDidChangeNotification, this, [this](const platform::Notification&) { frameChanged(); });
}

QVMenuSearchView::~QVMenuSearchView()
{
    platform::NotificationCenter::Default().RemoveObserver(m_frameToken);
}

void QVMenuSearchView::DrawRect(const Rect&)
{
    DrawMenuItemGradient(Rect(0, 0, Frame().Width(), Frame().Height()));
}

void QVMenuSearchView::frameChanged()
{
    Application& app = App();
    app.DisableScreenUpdates();
    const Size field = m_searchControl->Frame().size;
    const auto* menu = dynamic_cast<const QVMenu*>(GetWindow());
    const unsigned align = menu != nullptr ? menu->menuAlign() : 0;
    const double y = (Frame().Height() - field.height) / 2;
    if (align & kQVMenuAlignRight)
        m_searchControl->SetFrameOrigin({4, y});
    else
        m_searchControl->SetFrameOrigin({Frame().Width() - kFieldWidth - 4, y});
    m_searchControl->SetHidden(false);
    app.EnableScreenUpdates();
}

// ---- The highlight ----

Color QVMenuHighlightColor()
{
    return Color::Rgba(43 / 255.0, 81 / 255.0, 244 / 255.0, 1.0);
}

void DrawMenuItemGradient(const Rect& rect)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    const Color c = QVMenuHighlightColor();
    Gradient({c, c.WithAlpha(204 / 255.0)}).DrawInRect(rect, 270);
    ctx->SetColor(c);
    BezierPath::StrokeRect(rect.Inset(0.5, 0.5));
}
