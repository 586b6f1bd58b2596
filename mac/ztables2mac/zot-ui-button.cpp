#include "zot-ui-button.h"

#include "ui/Application.h"
#include "zot-trace.h"

using platform::ui::BezelStyle;
using platform::ui::ButtonType;

BezelStyle ZotUIBezelStyle(unsigned long long style)
{
    switch (style) {
    case 2: return BezelStyle::RegularSquare;
    case 6: return BezelStyle::ShadowlessSquare;
    case 10: return BezelStyle::SmallSquare;
    case 11: return BezelStyle::TexturedRounded;
    case 12: return BezelStyle::RoundRect;
    case 13: return BezelStyle::Recessed;
    case 15: return BezelStyle::Inline;
    default: return BezelStyle::Rounded;
    }
}

ButtonType ZotUIButtonType(unsigned long long type)
{
    switch (type) {
    case 1: return ButtonType::PushOnPushOff;
    case 2: return ButtonType::Toggle;
    case 3: return ButtonType::Switch;
    case 4: return ButtonType::Radio;
    case 5: return ButtonType::MomentaryChange;
    default: return ButtonType::MomentaryPushIn;
    }
}

// ---- CZotUIButton ----------------------------------------------------------------------------

CZotUIButton::CZotUIButton(const CStringW& text) : CZotUIButtonBase<CZotUIButton>(text)
{
    m_nBezelStyle = 1;
}

CZotUIButton::CZotUIButton(unsigned textId) : CZotUIButtonBase<CZotUIButton>(textId)
{
    m_nBezelStyle = 1;
}

CZotUIButton& CZotUIButton::Default(bool on)
{
    m_bDefault = on;
    ApplyDefault();
    return *this;
}

CZotUIButton& CZotUIButton::ClosesWindow()
{
    return OnClick(this, &CZotUIButton::OnCloseWindow);
}

bool CZotUIButton::OnCloseWindow()
{
    platform::ui::Window* window = m_pButton ? m_pButton->GetWindow() : nullptr;
    if (!window)
        return false;
    platform::ui::Application& app = platform::ui::App();
    if (app.ModalWindow() == window) {
        app.StopModalWithCode(GetID());
        window->OrderOut();
    } else {
        window->PerformClose();
    }
    return true;
}

bool CZotUIButton::OnButtonClick()
{
    // The listeners may drop the last other reference to the button.
    const CRefCountingPtr<CZotUIButton> hold(this);
    bool handled = CZotUIButtonBase<CZotUIButton>::OnButtonClick();
    const int id = GetID();
    if (id >= 1 && id <= 7)
        handled = OnCloseWindow() || handled;
    return handled;
}

bool CZotUIButton::CreateViews(const ZotNSView& parent)
{
    if (!CZotUIButtonBase<CZotUIButton>::CreateViews(parent))
        return false;
    // The element adds its insets to the fitted title.
    SetProperty(ZotUIStyle_InsetLeft, CZotUIVariant(16));
    SetProperty(ZotUIStyle_InsetRight, CZotUIVariant(16));
    ApplyDefault();
    return true;
}

// ---- CZotUIImageButton -----------------------------------------------------------------------

CZotUIImageButton::CZotUIImageButton(int normalImageId, int pressedImageId, const ZotSize& size)
    : CZotUIButtonBase<CZotUIImageButton>(CStringW()), m_nNormalImageId(normalImageId),
      m_nPressedImageId(pressedImageId), m_pNormalImage(nullptr), m_pPressedImage(nullptr), m_ImageSize(size)
{
    m_nBezelStyle = 2;
}

CZotUIImageButton::CZotUIImageButton(CZotUIImage* normalImage, CZotUIImage* pressedImage, const ZotSize& size)
    : CZotUIButtonBase<CZotUIImageButton>(CStringW()), m_nNormalImageId(-1), m_nPressedImageId(-1),
      m_pNormalImage(normalImage), m_pPressedImage(pressedImage), m_ImageSize(size)
{
    m_nBezelStyle = 2;
}

CZotUIImageButton::~CZotUIImageButton()
{
    delete m_pNormalImage;
    delete m_pPressedImage;
}

void CZotUIImageButton::SetCheck(bool checked)
{
    CZotUIButtonBase<CZotUIImageButton>::SetCheck(checked);
    SetButtonImage();
}

void CZotUIImageButton::SetButtonImage()
{
    CZotUIImage* image = m_bCheck && m_pPressedImage ? m_pPressedImage : m_pNormalImage;
    if (m_pButton)
        m_pButton->SetImage(image ? image->GetImage() : ZotNSImage());
}

void CZotUIImageButton::SetButtonType(unsigned long long type)
{
    m_nButtonType = type;
    if (m_pButton)
        m_pButton->SetButtonType(ZotUIButtonType(m_nButtonType));
}

bool CZotUIImageButton::CreateViews(const ZotNSView& parent)
{
    if (!CZotUIButtonBase<CZotUIImageButton>::CreateViews(parent))
        return false;
    m_pButton->SetButtonType(ZotUIButtonType(m_nButtonType));
    m_pButton->SetBordered(m_bBordered);
    m_pButton->SetImagePosition(platform::ui::ImagePosition::ImageOnly);
    const int width = m_ImageSize.Width(), height = m_ImageSize.Height();
    if (m_nNormalImageId > 0) {
        delete m_pNormalImage;
        m_pNormalImage = new CZotUIImage(unsigned(m_nNormalImageId), width, height, false);
    }
    if (m_nPressedImageId > 0) {
        delete m_pPressedImage;
        m_pPressedImage = new CZotUIImage(unsigned(m_nPressedImageId), width, height, false);
    }
    SetButtonImage();
    return true;
}

ZotSize CZotUIImageButton::ComputeSize()
{
    ZotSize size = m_pButton ? ZotSize(m_pButton->CellSize()) : ZotSize();
    ApplyMinLimits(size);
    return size;
}

bool CZotUIImageButton::DoAdjustSize(ZotSize& size)
{
    size = m_pButton ? ZotSize(m_pButton->CellSize()) : ZotSize();
    return true;
}

// ---- CZotUIButtonFrame -----------------------------------------------------------------------

CZotUIButtonFrame::CZotUIButtonFrame(IZotUIElement* element) : m_pElement(element)
{
    if (element)
        Initialize();
}

CZotUIButtonFrame::~CZotUIButtonFrame() = default;

void CZotUIButtonFrame::Initialize()
{
    if (auto* picture = dynamic_cast<CZotUIPicture*>(static_cast<IZotUIElement*>(m_pElement))) {
        if (CZotUIImage* img = picture->GetImage())
            m_pSelf = new CZotUIImageButton(new CZotUIImage(*img), nullptr, ZotSize());
        else
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"img != NULL", 0);
    } else if (auto* label = dynamic_cast<CZotUIStatic*>(static_cast<IZotUIElement*>(m_pElement))) {
        if (label->GetTextId() != 0)
            m_pSelf = new CZotUIButton(label->GetTextId());
        else if (label->IsInitialized())
            m_pSelf = new CZotUIButton(label->GetText());
        else
            // Until its views are made a label's field is empty: its text is the stored one.
            m_pSelf = new CZotUIButton(label->GetInitialText());
    }
    m_pElement = nullptr;
    if (!m_pSelf)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_pSelf != NULL", 0);
}

CZotUIButtonFrame& CZotUIButtonFrame::Tooltip(const CStringW& text)
{
    WithButton([&](auto& b) { b.SetTooltipText(text); });
    return *this;
}

CZotUIButtonFrame& CZotUIButtonFrame::TooltipTextID(unsigned id)
{
    WithButton([&](auto& b) { b.SetTooltip(CZotUIStringOrID(int(id))); });
    return *this;
}

CZotUIButtonFrame& CZotUIButtonFrame::Visible(bool visible)
{
    WithButton([&](auto& b) { b.SetVisible(visible); });
    return *this;
}

CZotUIButtonFrame& CZotUIButtonFrame::Checked(bool checked)
{
    WithButton([&](auto& b) { b.SetCheck(checked); });
    return *this;
}

CZotUIButtonFrame& CZotUIButtonFrame::Size(int width, int height)
{
    WithButton([&](auto& b) {
        b.Width(width);
        b.Height(height);
    });
    return *this;
}

// Every other operation is the button's; without one the frame answers neutrally.
#define ZOT_FRAME_DO(call)                                                                                             \
    do {                                                                                                               \
        if (IZotUIElement* self = m_pSelf)                                                                             \
            self->call;                                                                                                \
    } while (0)
#define ZOT_FRAME_RETURN(call, neutral)                                                                                \
    do {                                                                                                               \
        if (IZotUIElement* self = m_pSelf)                                                                             \
            return self->call;                                                                                         \
        return neutral;                                                                                                \
    } while (0)

namespace {
const CZotUIVariant s_undefined;
const CZotUIStyleSelector s_noSelector;
} // namespace

bool CZotUIButtonFrame::GetPreferredSize(ZotSize& size) { ZOT_FRAME_RETURN(GetPreferredSize(size), false); }
ZotSize CZotUIButtonFrame::GetMinSize() { ZOT_FRAME_RETURN(GetMinSize(), ZotSize()); }
bool CZotUIButtonFrame::AdjustSize(ZotSize& size) { ZOT_FRAME_RETURN(AdjustSize(size), false); }
ZotRect CZotUIButtonFrame::GetPosition() { ZOT_FRAME_RETURN(GetPosition(), ZotRect()); }
void CZotUIButtonFrame::UpdateLayout(const ZotRect& rect, bool visible) { ZOT_FRAME_DO(UpdateLayout(rect, visible)); }
void CZotUIButtonFrame::Update(bool b) { ZOT_FRAME_DO(Update(b)); }
void CZotUIButtonFrame::UpdateTextId() { ZOT_FRAME_DO(UpdateTextId()); }
void CZotUIButtonFrame::Offset(int dx, int dy) { ZOT_FRAME_DO(Offset(dx, dy)); }
void CZotUIButtonFrame::ResetCache(int flags) { ZOT_FRAME_DO(ResetCache(flags)); }
bool CZotUIButtonFrame::IsUptodate() { ZOT_FRAME_RETURN(IsUptodate(), false); }
void CZotUIButtonFrame::SetVisible(bool visible) { ZOT_FRAME_DO(SetVisible(visible)); }
bool CZotUIButtonFrame::IsVisible() { ZOT_FRAME_RETURN(IsVisible(), false); }
void CZotUIButtonFrame::SetEnabled(bool enabled) { ZOT_FRAME_DO(SetEnabled(enabled)); }
bool CZotUIButtonFrame::IsEnabled() { ZOT_FRAME_RETURN(IsEnabled(), false); }
void CZotUIButtonFrame::SetFocus() { ZOT_FRAME_DO(SetFocus()); }
IZotUIElement* CZotUIButtonFrame::GetUIElement(EnUIElement which) { ZOT_FRAME_RETURN(GetUIElement(which), nullptr); }
CZotUIResourceManager* CZotUIButtonFrame::GetResourceManager() { ZOT_FRAME_RETURN(GetResourceManager(), nullptr); }
void CZotUIButtonFrame::SetProperty(int id, const CZotUIVariant& value) { ZOT_FRAME_DO(SetProperty(id, value)); }
const CZotUIVariant& CZotUIButtonFrame::GetStyleProp(int id) { ZOT_FRAME_RETURN(GetStyleProp(id), s_undefined); }
const CZotUIStylePropertySet* CZotUIButtonFrame::GetEffectiveStyle() { ZOT_FRAME_RETURN(GetEffectiveStyle(), nullptr); }
CZotUIVariant CZotUIButtonFrame::GetScaledStyleProp(int id) { ZOT_FRAME_RETURN(GetScaledStyleProp(id), CZotUIVariant()); }
void CZotUIButtonFrame::InitializeStyle(const CZotUIStyleSheetBase* sheet, const CZotUIStyleSelector* parentSelector,
                                        const CZotUIStylePropertySet* parentStyle)
{
    ZOT_FRAME_DO(InitializeStyle(sheet, parentSelector, parentStyle));
}
void CZotUIButtonFrame::UpdateStylePropFromParent(int id, const CZotUIVariant& value)
{
    ZOT_FRAME_DO(UpdateStylePropFromParent(id, value));
}
void CZotUIButtonFrame::UpdateStyle(const CZotUIStyleSelector* parentSelector, const CZotUIStylePropertySet* parentStyle)
{
    ZOT_FRAME_DO(UpdateStyle(parentSelector, parentStyle));
}
void CZotUIButtonFrame::SetClass(const char* name) { ZOT_FRAME_DO(SetClass(name)); }
void CZotUIButtonFrame::ReplaceClasses(const CZotUIStyleSelector* add, const CZotUIStyleSelector* remove)
{
    ZOT_FRAME_DO(ReplaceClasses(add, remove));
}
const CZotUIStyleSelector& CZotUIButtonFrame::GetStyleSelector() { ZOT_FRAME_RETURN(GetStyleSelector(), s_noSelector); }
void CZotUIButtonFrame::RenewFont() { ZOT_FRAME_DO(RenewFont()); }
int CZotUIButtonFrame::GetID() { ZOT_FRAME_RETURN(GetID(), 0); }
bool CZotUIButtonFrame::GetCursor(CZotUIImage*& cursor) { ZOT_FRAME_RETURN(GetCursor(cursor), false); }
void CZotUIButtonFrame::SetCursor(CZotUIImage* cursor) { ZOT_FRAME_DO(SetCursor(cursor)); }
void CZotUIButtonFrame::SetWindowFlags(int flags) { ZOT_FRAME_DO(SetWindowFlags(flags)); }
int CZotUIButtonFrame::GetWindowFlags() { ZOT_FRAME_RETURN(GetWindowFlags(), 0); }
void CZotUIButtonFrame::SetLayoutDirection(EnLayoutDirection dir) { ZOT_FRAME_DO(SetLayoutDirection(dir)); }
IZotUIElement::EnLayoutDirection CZotUIButtonFrame::GetLayoutDirection() { ZOT_FRAME_RETURN(GetLayoutDirection(), dirNotSet); }
void CZotUIButtonFrame::SetParentElement(IZotUIElement* parent) { ZOT_FRAME_DO(SetParentElement(parent)); }
void CZotUIButtonFrame::OnRemovedFromParent() { ZOT_FRAME_DO(OnRemovedFromParent()); }
IZotUIElement* CZotUIButtonFrame::GetParentElement() { ZOT_FRAME_RETURN(GetParentElement(), nullptr); }
IZotUIElement* CZotUIButtonFrame::FindElementByPoint(int x, int y) { ZOT_FRAME_RETURN(FindElementByPoint(x, y), nullptr); }
bool CZotUIButtonFrame::GetTooltip(const ZotPoint& pt, CStringW& text, IZotUIElement** element)
{
    ZOT_FRAME_RETURN(GetTooltip(pt, text, element), false);
}
void CZotUIButtonFrame::SetTooltipText(const CStringW& text) { ZOT_FRAME_DO(SetTooltipText(text)); }
bool CZotUIButtonFrame::GetHelpText(CStringW& text) { ZOT_FRAME_RETURN(GetHelpText(text), false); }
unsigned CZotUIButtonFrame::GetHelpTextID() { ZOT_FRAME_RETURN(GetHelpTextID(), 0u); }
bool CZotUIButtonFrame::FireEvent(CZotUIEvent* event) { ZOT_FRAME_RETURN(FireEvent(event), false); }
void CZotUIButtonFrame::AddEventListener(int type, IZotUIEventDelegate* listener)
{
    // Without a button a new listener is held once and let go, so it does not leak.
    const CRefCountingPtr<IZotUIEventDelegate> hold(listener);
    ZOT_FRAME_DO(AddEventListener(type, listener));
}
void CZotUIButtonFrame::AddSimpleEventListener(int type, IZotUISimpleEventDelegate* listener)
{
    const CRefCountingPtr<IZotUISimpleEventDelegate> hold(listener);
    ZOT_FRAME_DO(AddSimpleEventListener(type, listener));
}
void CZotUIButtonFrame::DetachAllEventListeners(int type) { ZOT_FRAME_DO(DetachAllEventListeners(type)); }
void CZotUIButtonFrame::DetachAllCallbacks() { ZOT_FRAME_DO(DetachAllCallbacks()); }
CStringW CZotUIButtonFrame::GetTag() { ZOT_FRAME_RETURN(GetTag(), CStringW()); }
CStringW CZotUIButtonFrame::ToString() { ZOT_FRAME_RETURN(ToString(), CStringW()); }
IZotUINativeElement* CZotUIButtonFrame::GetNativeInterface() { ZOT_FRAME_RETURN(GetNativeInterface(), nullptr); }
void CZotUIButtonFrame::Uninitialize(bool b) { ZOT_FRAME_DO(Uninitialize(b)); }
bool CZotUIButtonFrame::IsInitialized() { ZOT_FRAME_RETURN(IsInitialized(), false); }
void CZotUIButtonFrame::SetUndoTag(const CZotUIUndoTag& tag) { ZOT_FRAME_DO(SetUndoTag(tag)); }
void CZotUIButtonFrame::SetUndoQueue(IZotUIUndoQueue* queue) { ZOT_FRAME_DO(SetUndoQueue(queue)); }
void CZotUIButtonFrame::UndoRedo(bool undo, const IZotUIUndoData* data) { ZOT_FRAME_DO(UndoRedo(undo, data)); }
CZotUIVariant CZotUIButtonFrame::GetValue() { ZOT_FRAME_RETURN(GetValue(), CZotUIVariant()); }
void CZotUIButtonFrame::SetValue(const CZotUIVariant& value) { ZOT_FRAME_DO(SetValue(value)); }
