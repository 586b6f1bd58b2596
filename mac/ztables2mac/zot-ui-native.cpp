#include "zot-ui-native.h"

#include "MacUtil.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Window.h"
#include "zot-trace.h"

using platform::ui::Args;
using platform::ui::Color;
using platform::ui::Event;
using platform::ui::EventType;
using platform::ui::Gradient;
using platform::ui::GraphicsContext;
using platform::ui::Rect;
using platform::ui::Responder;
using platform::ui::View;

namespace {

constexpr unsigned kNoColor = 0x00FFFFFFu;

void Report(const char* file, int line, const char16_t* expression)
{
    ZotAssertFailedLine(file, line, 0, expression, 0);
}

bool Fire(IZotUIElement* element, int type, bool bubbles, int kind = 0, int button = 0, bool pressed = false)
{
    if (!element)
        return false;
    CZotUIEvent event(type, bubbles, kind, button, pressed);
    return element->FireEvent(&event);
}

// A colour property, else the system colour of its companion index.
ZotNSColor StyleColor(CZotUIElementBase& element, int colorId, int sysColorId)
{
    ZotNSColor color = COLORREF2NSColor(unsigned(element.GetStyleProp(colorId).GetInt()));
    if (!color) {
        const unsigned index = unsigned(element.GetStyleProp(sysColorId).GetInt());
        if (index != kNoColor)
            color = Color::FromRgb(GetSysColor(int(index)).rgb);
    }
    return color;
}

// Views take a font through the layer's setters or, for custom views, the "setFont:" message.
bool ViewTakesFont(View& view)
{
    return dynamic_cast<platform::ui::Control*>(&view) || dynamic_cast<platform::ui::TextView*>(&view) ||
           view.RespondsTo("setFont:");
}

void ViewSetFont(View& view, const platform::ui::Font& font)
{
    if (auto* control = dynamic_cast<platform::ui::Control*>(&view))
        control->SetFont(font);
    else if (auto* text = dynamic_cast<platform::ui::TextView*>(&view))
        text->SetFont(font);
    else
        view.Perform("setFont:", {font});
}

} // namespace

// ---- ZotView --------------------------------------------------------------------------

ZotView::ZotView(Rect frame) : View(frame)
{
    SetClassName("ZotView");
    SetHandler("onLayoutChanged", [this](const Args&) {
        OnLayoutChanged();
        return std::intptr_t(0);
    });
}

void ZotView::DrawRect(const Rect& dirtyRect)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (m_bgColor && ctx) {
        ctx->SaveState();
        ctx->SetColor(*m_bgColor);
        platform::ui::BezierPath::FillRect(dirtyRect);
        ctx->RestoreState();
    }
    if (m_bgGradient)
        m_bgGradient->DrawInRect(Bounds(), m_bgGradientAngle);
    if (m_bgImage)
        m_bgImage->DrawInRect(Bounds(), Rect(), platform::ui::kCompositeSourceOver, 1.0);
}

void ZotView::ResetCursorRects()
{
    View::ResetCursorRects();
    if (m_viewCursor)
        AddCursorRect(Bounds(), m_viewCursor);
}

void ZotView::SetBackgroundImage(const ZotNSImage& image)
{
    if (image == m_bgImage)
        return;
    m_bgImage = image;
    if (m_bgImage)
        m_bgImage->SetFlipped(IsFlipped());
}

void ZotView::SetBackgroundColor(const ZotNSColor& color)
{
    if (color != m_bgColor)
        m_bgColor = color;
}

void ZotView::SetBackgroundGradient(const ZotNSGradient& gradient, double angle)
{
    if (gradient == m_bgGradient)
        return;
    m_bgGradient = gradient;
    m_bgGradientAngle = angle;
}

void ZotView::SetViewCursor(const ZotNSCursor& cursor)
{
    if (cursor != m_viewCursor)
        m_viewCursor = cursor;
}

void ZotView::OnLayoutChanged()
{
    if (m_pZotUIElement)
        m_pZotUIElement->Update(false);
}

// ---- routing ----------------------------------------------------------------------------

void HandleLeftMouseDown(IZotUIElement* e) { Fire(e, ZotUIEvent_Mouse, false, 4, 1, true); }
void HandleLeftMouseUp(IZotUIElement* e) { Fire(e, ZotUIEvent_Mouse, false, 4, 1, false); }
void HandleMiddleMouseDown(IZotUIElement* e) { Fire(e, ZotUIEvent_Mouse, false, 4, 2, true); }
void HandleMiddleMouseUp(IZotUIElement* e) { Fire(e, ZotUIEvent_Mouse, false, 4, 2, false); }
void HandleRightMouseDown(IZotUIElement* e) { Fire(e, ZotUIEvent_Mouse, false, 4, 3, true); }
void HandleRightMouseUp(IZotUIElement* e) { Fire(e, ZotUIEvent_Mouse, false, 4, 3, false); }
void HandleMouseEntered(IZotUIElement* e) { Fire(e, ZotUIEvent_Mouse, false, 1, 0, false); }
void HandleMouseExited(IZotUIElement* e) { Fire(e, ZotUIEvent_Mouse, false, 3, 0, false); }
void HandleMouseDragged(IZotUIElement* e) { Fire(e, ZotUIEvent_Mouse, false, 5, 1, true); }
void HandleClick(IZotUIElement* e) { Fire(e, ZotUIEvent_Click, true); }
void HandleBecomeFirstResponder(IZotUIElement* e) { Fire(e, ZotUIEvent_Focus, true); }
void HandleTextFieldResignFirstResponder(IZotUIElement* e) { Fire(e, ZotUIEvent_Focus, true); }
void HandleTextDidEndEditing(IZotUIElement* e) { Fire(e, ZotUIEvent_Blur, true); }
void HandleTextDidChange(IZotUIElement* e) { Fire(e, ZotUIEvent_Change, true); }

void HandleOnContextMenu(IZotUIElement* element, const Event& input)
{
    if (!element)
        return;
    CZotUIEvent event(ZotUIEvent_ContextMenu, true);
    platform::ui::Point at;
    if (IZotUINativeElement* native = element->GetNativeInterface())
        if (const ZotNSView view = native->GetView())
            at = view->ConvertPointFromView(input.locationInWindow, nullptr);
    event.m_nX = ZotTruncate(at.x);
    event.m_nY = ZotTruncate(at.y);
    element->FireEvent(&event);
}

// ---- ZotEventHandler ------------------------------------------------------------------------

void ZotEventHandler::SetOwner(IZotUIElement* owner)
{
    m_pOwner = owner;
    m_ownerAlive.reset();
    m_bOwnerTracked = false;
    if (auto* native = dynamic_cast<CZotUIElementNativeBase*>(owner)) {
        m_ownerAlive = native->LifeToken();
        m_bOwnerTracked = true;
    }
}

IZotUIElement* ZotEventHandler::Owner() const
{
    if (m_bOwnerTracked && m_ownerAlive.expired())
        return nullptr;
    return m_pOwner;
}

void ZotEventHandler::MouseDown(const Event& e)
{
    switch (e.type) {
    case EventType::LeftMouseDown:
        m_bNextLeftMouseUpForClick = true;
        HandleLeftMouseDown(Owner());
        break;
    case EventType::RightMouseDown:
        HandleRightMouseDown(Owner());
        break;
    case EventType::OtherMouseDown:
        HandleMiddleMouseDown(Owner());
        break;
    default:
        break;
    }
}

void ZotEventHandler::MouseUp(const Event& e)
{
    switch (e.type) {
    case EventType::LeftMouseUp:
        HandleLeftMouseUp(Owner());
        // Asked again: a listener of the release may have ended the element.
        if (m_bNextLeftMouseUpForClick)
            HandleClick(Owner());
        break;
    case EventType::RightMouseUp:
        HandleRightMouseUp(Owner());
        break;
    case EventType::OtherMouseUp:
        HandleMiddleMouseUp(Owner());
        break;
    default:
        break;
    }
}

void ZotEventHandler::MouseEntered(const Event&) { HandleMouseEntered(Owner()); }
void ZotEventHandler::MouseExited(const Event&) { HandleMouseExited(Owner()); }
// The same event as HandleMouseDragged: the view asks whether its owner took it.
bool ZotEventHandler::MouseDragged(const Event&) { return Fire(Owner(), ZotUIEvent_Mouse, false, 5, 1, true); }
void ZotEventHandler::TextDidChange() { HandleTextDidChange(Owner()); }
void ZotEventHandler::BecomeFirstResponder() { HandleBecomeFirstResponder(Owner()); }
void ZotEventHandler::ResignFirstResponder() { HandleTextFieldResignFirstResponder(Owner()); }
void ZotEventHandler::TextDidEndEditing() { HandleTextDidEndEditing(Owner()); }

void ZotEventHandler::OnContextMenu(const Event& e)
{
    if (e.type == EventType::RightMouseDown || e.type == EventType::RightMouseUp)
        HandleOnContextMenu(Owner(), e);
}

// ---- ActionReciever ----------------------------------------------------------------------

ActionReciever::ActionReciever(IActionDelegate* delegate) : m_pDelegate(delegate)
{
    if (!delegate)
        Report(__FILE__, __LINE__, u"delegate");
    Responder::SetAction("onClick:", [this](Responder* sender) { OnClick(sender); });
    Responder::SetAction("splitViewDidResizeSubviews:", [this](Responder*) { SplitViewDidResizeSubviews(); });
}

void ActionReciever::OnClick(Responder* sender)
{
    if (m_pDelegate && m_pDelegate->OnButtonClick())
        return;
    if (!m_action.empty())
        platform::ui::App().SendAction(m_action, m_target, sender);
}

void ActionReciever::SplitViewDidResizeSubviews()
{
    if (m_pDelegate)
        m_pDelegate->OnSplitterResized();
}

// ---- IZotUINativeElement ------------------------------------------------------------------------

ZotRect IZotUINativeElement::GetScreenPosition()
{
    const ZotNSView view = GetView();
    if (!view)
        return ZotRect();
    Rect r = view->ConvertRectToView(view->Frame(), nullptr);
    if (platform::ui::Window* window = view->GetWindow())
        r = window->ConvertRectToScreen(r);
    return ZotRect(r);
}

// ---- CZotUIElementNativeBase ----------------------------------------------------------------------

CZotUIElementNativeBase::CZotUIElementNativeBase() : CZotUIElementBase(nullptr)
{
    ZotUIInstallImageHooks();
}

CZotUIElementNativeBase::~CZotUIElementNativeBase()
{
    // Views and handlers may stay in a window after the element is gone:
    // they must stop reaching it.
    m_pAlive.reset();
    if (auto* view = dynamic_cast<ZotView*>(m_pBackgroundView.get()); view && view->ZotUIElement() == this)
        view->SetZotUIElement(nullptr);
    m_pBackgroundView.reset();
    m_pParentView.reset();
}

bool CZotUIElementNativeBase::Initialize(const ZotNSView& parent, bool enabled)
{
    if (m_bInitialized)
        return true;
    m_bInitializeCalled = true;
    m_pParentView = parent;
    if (m_bDelayInit && !GetStyleProp(ZotUIStyle_Visible).GetBool())
        return true;
    if (!enabled)
        SetEnabled(false);
    m_bLaidOutVisible = false;
    if (!CreateViews(parent))
        return false;
    if (!CreateElements(parent))
        return false;
    m_bInitialized = true;
    return true;
}

bool CZotUIElementNativeBase::EnsureInitialized()
{
    if (m_bInitialized)
        return true;
    if (!m_bInitializeCalled)
        Report(__FILE__, __LINE__, u"m_bInitializeCalled");
    Initialize(m_pParentView, GetStyleProp(ZotUIStyle_Enabled).GetBool());
    return m_bInitialized;
}

bool CZotUIElementNativeBase::CreateViews(const ZotNSView& parent)
{
    if (auto* old = dynamic_cast<ZotView*>(m_pBackgroundView.get()); old && old->ZotUIElement() == this)
        old->SetZotUIElement(nullptr);
    auto view = std::make_shared<ZotView>(Rect());
    view->SetZotUIElement(this);
    m_pBackgroundView = view;
    if (parent)
        parent->AddSubview(view);
    return true;
}

bool CZotUIElementNativeBase::CreateElements(const ZotNSView&)
{
    UpdateStyle();
    return true;
}

const CZotUIStylePropertySet* CZotUIElementNativeBase::StyleInForce()
{
    // Before the style sheet was applied the element's own properties are its style.
    return m_bEffectiveStyleInitialized ? &m_EffectiveStyle : &m_OwnProperties;
}

void CZotUIElementNativeBase::UpdateStyle()
{
    CZotUIResourceManager* resources = CZotUIResourceManager::GetResourceManager();

    const CZotUIVariant& file = GetStyleProp(ZotUIStyle_BackgroundImageFile);
    if (file.GetType() == CZotUIVariant::typeString && !file.GetString().IsEmpty())
        SetBackgroundImage(resources->GetImage(file.GetString()));
    else
        SetBackgroundImage(resources->GetImage(StyleInForce()));

    SetBackgroundColor(StyleColor(*this, ZotUIStyle_BackgroundColor, ZotUIStyle_BackgroundSysColor));

    const unsigned start = unsigned(GetStyleProp(ZotUIStyle_BackgroundGradient_Start).GetInt());
    const unsigned middle = unsigned(GetStyleProp(ZotUIStyle_BackgroundGradient_Middle).GetInt());
    const unsigned end = unsigned(GetStyleProp(ZotUIStyle_BackgroundGradient_End).GetInt());
    ZotNSGradient gradient;
    double angle = 0;
    if (start != kNoColor && end != kNoColor) {
        std::vector<Color> colors{*COLORREF2NSColor(start).Get()};
        if (middle != kNoColor)
            colors.push_back(*COLORREF2NSColor(middle).Get());
        colors.push_back(*COLORREF2NSColor(end).Get());
        gradient = std::make_shared<const Gradient>(std::move(colors));
        angle = GetStyleProp(ZotUIStyle_BackgroundGradient_Vertical).GetBool() ? 90 : 0;
    }
    SetBackgroundGradient(gradient, angle);

    SetForegroundColor(StyleColor(*this, ZotUIStyle_ForegroundColor, ZotUIStyle_ForegroundSysColor));

    const ZotNSView view = GetView();
    if (view && ViewTakesFont(*view))
        if (const ZotNSFont font = resources->GetFontHandle(StyleInForce()))
            ViewSetFont(*view, *font);

    CZotUIImage* cursor = nullptr;
    if (view && GetCursor(cursor) && cursor) {
        if (auto* zotView = dynamic_cast<ZotView*>(view.get()))
            zotView->SetViewCursor(cursor->GetCursor());
        else if (view->RespondsTo("setCursor:"))
            view->Perform("setCursor:", {cursor->GetCursor()});
    }
}

void CZotUIElementNativeBase::SetChecked(bool checked)
{
    m_bChecked = checked;
    if (m_pBackgroundView)
        m_pBackgroundView->SetNeedsDisplayInRect(m_rcPosition.Native());
}

void CZotUIElementNativeBase::SetBackgroundImage(const ZotNSImage& image)
{
    if (auto* view = dynamic_cast<ZotView*>(m_pBackgroundView.get())) {
        view->SetBackgroundImage(image);
        view->SetNeedsDisplay(true);
    }
}

void CZotUIElementNativeBase::SetBackgroundColor(const ZotNSColor& color)
{
    if (auto* view = dynamic_cast<ZotView*>(m_pBackgroundView.get())) {
        view->SetBackgroundColor(color);
        view->SetNeedsDisplay(true);
    }
}

void CZotUIElementNativeBase::SetBackgroundGradient(const ZotNSGradient& gradient, double angle)
{
    if (auto* view = dynamic_cast<ZotView*>(m_pBackgroundView.get())) {
        view->SetBackgroundGradient(gradient, angle);
        view->SetNeedsDisplay(true);
    }
}

void CZotUIElementNativeBase::SetBackgroundFrame(const ZotRect& rect, bool show)
{
    if (!m_pBackgroundView)
        return;
    m_pBackgroundView->SetHidden(!show);
    m_pBackgroundView->SetFrame(rect.Native());
    m_pBackgroundView->SetNeedsDisplay(true);
}

void CZotUIElementNativeBase::SetForegroundColor(const ZotNSColor& color)
{
    if (!color)
        return;
    const ZotNSView view = GetView();
    // The layer's text fields take their colour through their setter, as they take their font.
    if (auto* field = dynamic_cast<platform::ui::TextField*>(view.get())) {
        if (field->TextColor() != color)
            field->SetTextColor(color);
        return;
    }
    if (view && view->RespondsTo("setTextColor:")) {
        view->Perform("setTextColor:", {*color});
        view->SetNeedsDisplay(true);
    }
}

void CZotUIElementNativeBase::SetSize(const ZotSize& size)
{
    SetProperty(ZotUIStyle_MinWidth, CZotUIVariant(size.Width()));
    SetProperty(ZotUIStyle_MinHeight, CZotUIVariant(size.Height()));
    SetProperty(ZotUIStyle_PreferredWidth, CZotUIVariant(size.Width()));
    SetProperty(ZotUIStyle_PreferredHeight, CZotUIVariant(size.Height()));
}

void CZotUIElementNativeBase::DoUpdateLayout(const ZotRect& rect, bool visible)
{
    SetBackgroundFrame(rect, GetStyleProp(ZotUIStyle_Visible).GetBool() && visible);
}

void CZotUIElementNativeBase::OnLayoutChanged()
{
    if (m_pParentElement)
        Report(__FILE__, __LINE__, u"m_pParentElement==NULL");
    if (!m_bInitialized || !m_pParentView)
        return;
    // The hosting view of a window answers the same message.
    if (auto* view = dynamic_cast<ZotView*>(m_pParentView.get()))
        view->OnLayoutChanged();
    else
        platform::ui::Send(m_pParentView.get(), "onLayoutChanged");
}
