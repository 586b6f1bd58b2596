#pragma once
// Clickable elements: push buttons (those whose id is a standard dialog
// result close their window when clicked), image buttons with a second image
// while checked, and the button frame, which turns a picture or a label into
// such a button and passes every element operation on to it.
//
// A click travels from the layer's button to the element's action receiver,
// which calls OnButtonClick; the click listeners run directly, without
// bubbling. A click nobody handled goes on to the receiver's own target.
//
// Main thread only.

#include "ui/Button.h"
#include "zot-ui-text.h"

/** An element with a check state. */
class IZotUICheckable
{
public:
    virtual void SetCheck(bool checked) = 0;
    virtual bool GetCheck() = 0;

protected:
    ~IZotUICheckable() = default;
};

/** The layer's bezel style and button type for the numbers the toolkit stores. */
platform::ui::BezelStyle ZotUIBezelStyle(unsigned long long style);
platform::ui::ButtonType ZotUIButtonType(unsigned long long type);

/** What push and image buttons share: the button, the click path, the check state and the default option. */
template <class T>
class CZotUIButtonBase : public CZotUIGenericTextElement,
                         public CZotUIGenericTextElementSettingsT<T>,
                         public IZotUICheckable,
                         public IActionDelegate
{
public:
    explicit CZotUIButtonBase(const CStringW& text)
        : CZotUIGenericTextElement(text, false, false), m_pActionReceiver(std::make_shared<ActionReciever>(this))
    {
    }
    explicit CZotUIButtonBase(unsigned textId)
        : CZotUIGenericTextElement(textId, false, false), m_pActionReceiver(std::make_shared<ActionReciever>(this))
    {
    }
    /** The button may stay in a window: its clicks must not reach the receiver that goes with the element. */
    ~CZotUIButtonBase() override
    {
        if (m_pButton && m_pButton->Target() == m_pActionReceiver.get())
            m_pButton->SetTarget(nullptr);
    }

    using CZotUIGenericTextElementSettingsT<T>::Tooltip;
    /** Appends a click listener calling owner->fn. */
    template <class Owner>
    T& OnClick(Owner* owner, bool (Owner::*fn)())
    {
        AddSimpleEventListener(ZotUIEvent_Click, new CZotSimpleEventHandlerT<Owner>(owner, fn));
        return static_cast<T&>(*this);
    }

    /** Stores the state and shows it in the button at once when there is one. */
    void SetCheck(bool checked) override
    {
        m_bCheck = checked;
        if (m_pButton)
            m_pButton->SetState(checked ? platform::ui::kOnState : platform::ui::kOffState);
    }
    bool GetCheck() override { return m_bCheck; }
    void SetEnabled(bool enabled) override
    {
        CZotUIElementBase::SetEnabled(enabled);
        if (m_pButton)
            m_pButton->SetEnabled(enabled);
    }
    void SetFocus() override
    {
        if (platform::ui::Window* window = m_pButton ? m_pButton->GetWindow() : nullptr)
            window->MakeFirstResponder(m_pButton.get());
    }
    bool IsFocusable() override { return true; }
    ZotNSCell* GetControlCell() override { return m_pButton.get(); }
    ZotNSView GetView() override { return m_pButton; }
    /** Runs every click listener; true when one of them handled the click. */
    bool OnButtonClick() override { return m_sinkClick.Invoke(); }

    using CZotUIGenericTextElement::UpdateStyle;
    void UpdateStyle() override
    {
        CZotUIGenericTextElement::UpdateStyle();
        if (m_pButton)
            m_pButton->SetBezelStyle(ZotUIBezelStyle(m_nBezelStyle));
    }

    const std::shared_ptr<platform::ui::Button>& Button() const { return m_pButton; }
    ActionReciever& ActionReceiver() const { return *m_pActionReceiver; }
    bool IsDefault() const { return m_bDefault; }

protected:
    bool CreateViews(const ZotNSView& parent) override
    {
        const CStringW text = m_sText;
        if (!m_pButton)
            m_pButton = MakeButton();
        if (!text.IsEmpty())
            m_pButton->SetTitle(ZotUIToUtf8(text));
        m_pButton->SetTarget(m_pActionReceiver.get());
        m_pButton->SetAction("onClick:");
        m_pButton->SetControlSize(platform::ui::ControlSize(m_nControlSize <= 2 ? int(m_nControlSize) : 0));
        m_pButton->SetEnabled(GetStyleProp(ZotUIStyle_Enabled).GetBool());
        ApplyDefault();
        if (!CZotUIGenericTextElement::CreateViews(parent))
            return false;
        UpdateStyle();
        ZotUIFillBackground(m_pBackgroundView, m_pButton);
        return true;
    }
    /** The Return key for a default button, no key otherwise. */
    void ApplyDefault()
    {
        if (m_pButton)
            m_pButton->SetKeyEquivalent(m_bDefault ? "\r" : "");
    }
    virtual std::shared_ptr<platform::ui::Button> MakeButton() { return std::make_shared<platform::ui::Button>(); }

    void DoUpdateLayout(const ZotRect& rect, bool visible) override
    {
        const bool show = visible && GetStyleProp(ZotUIStyle_Visible).GetBool();
        SetBackgroundFrame(rect, show);
        if (m_pButton) {
            m_pButton->SetHidden(!show);
            m_pButton->SetNeedsDisplay(true);
        }
    }

    std::shared_ptr<platform::ui::Button> m_pButton;
    std::shared_ptr<ActionReciever> m_pActionReceiver;
    bool m_bCheck = false;
    bool m_bDefault = false;
};

/** A push button; ids 1 to 7 (the standard dialog results) close its window when clicked. */
class CZotUIButton : public CZotUIButtonBase<CZotUIButton>
{
public:
    explicit CZotUIButton(const CStringW& text);
    explicit CZotUIButton(unsigned textId);

    /** The button answers the Return key. */
    CZotUIButton& Default(bool on);
    /** Adds a click listener that closes the button's window. */
    CZotUIButton& ClosesWindow();
    /**
     * In the application's modal window: ends the modal run with the
     * button's id and hides the window; elsewhere asks the window to close.
     * @return false when the button has no window
     */
    bool OnCloseWindow();
    void SetClosesWindow(int) override { ClosesWindow(); }
    bool OnButtonClick() override;

protected:
    bool CreateViews(const ZotNSView& parent) override;
};

/** A borderless button showing an image, and a second image while checked when it has one. */
class CZotUIImageButton : public CZotUIButtonBase<CZotUIImageButton>
{
public:
    /** Images loaded from resource ids (above 0) at size when the views are made. */
    CZotUIImageButton(int normalImageId, int pressedImageId, const ZotSize& size);
    /** Takes ownership of both images (either may be null). */
    CZotUIImageButton(CZotUIImage* normalImage, CZotUIImage* pressedImage, const ZotSize& size);
    ~CZotUIImageButton() override;

    void SetCheck(bool checked) override;
    /** Shows the pressed image while checked (when there is one), else the normal image. */
    void SetButtonImage();
    ZotSize ComputeSize() override;
    /** The button's kind in the system's numbering (ZotUIButtonType): 5, the default, or 7 to push in while pressed. */
    void SetButtonType(unsigned long long type);
    unsigned long long GetButtonType() const { return m_nButtonType; }

    CZotUIImage* NormalImage() const { return m_pNormalImage; }
    CZotUIImage* PressedImage() const { return m_pPressedImage; }

protected:
    bool CreateViews(const ZotNSView& parent) override;
    bool DoAdjustSize(ZotSize& size) override;

private:
    int m_nNormalImageId;
    int m_nPressedImageId;
    CZotUIImage* m_pNormalImage;
    CZotUIImage* m_pPressedImage;
    unsigned long long m_nGradientType = 0;
    unsigned long long m_nButtonType = 5;
    bool m_bBordered = false;
    ZotSize m_ImageSize;
};

/**
 * Stands in for a picture or a label and shows it as a button: an image
 * button with a copy of the picture's image, or a push button with the
 * label's text (or text id). The wrapped element is dropped; every element
 * operation goes to the button, except that the frame keeps its own
 * reference count and never takes part in the focus chain.
 *
 * A frame around anything else has no button; then every operation answers
 * neutrally (nothing done; false, 0, an empty size, no element).
 */
class CZotUIButtonFrame : public CZotReferenceCountingT<CZotUIButtonFrame, IZotUIElement>
{
public:
    explicit CZotUIButtonFrame(IZotUIElement* element);
    ~CZotUIButtonFrame() override;

    CZotUIButtonFrame& Tooltip(const CStringW& text);
    CZotUIButtonFrame& TooltipTextID(unsigned id);
    CZotUIButtonFrame& Visible(bool visible);
    CZotUIButtonFrame& Checked(bool checked);
    CZotUIButtonFrame& Size(int width, int height);
    template <class Owner>
    CZotUIButtonFrame& OnClick(Owner* owner, bool (Owner::*fn)())
    {
        WithButton([&](auto& b) { b.OnClick(owner, fn); });
        return *this;
    }

    /** The button the frame built; null when it has none. */
    IZotUIElement* GetButton() const { return m_pSelf; }
    IZotUIElement* GetDefaultElement() { return nullptr; }

    // ---- IZotUIElement
    bool GetPreferredSize(ZotSize& size) override;
    ZotSize GetMinSize() override;
    bool AdjustSize(ZotSize& size) override;
    ZotRect GetPosition() override;
    void UpdateLayout(const ZotRect& rect, bool visible) override;
    void Update(bool b) override;
    void UpdateTextId() override;
    void Offset(int dx, int dy) override;
    void ResetCache(int flags) override;
    bool IsUptodate() override;
    void SetVisible(bool visible) override;
    bool IsVisible() override;
    void SetEnabled(bool enabled) override;
    bool IsEnabled() override;
    void SetFocus() override;
    IZotUIElement* UpdateFocusState(bool, bool, bool) override { return nullptr; }
    bool IsFocused() override { return false; }
    bool IsFocusable() override { return false; }
    bool IsPushButton() override { return false; }
    IZotUIElement* GetUIElement(EnUIElement which) override;
    IZotUIElement* GetNextFocusable(IZotUIElement*, bool, bool) override { return nullptr; }
    IZotUIElement* GetFocusedChild() override { return nullptr; }
    void OnChildElementFocus(IZotUIElement*, IZotUIElement*, bool) override {}
    void ResetFocusState(bool) override {}
    CZotUIResourceManager* GetResourceManager() override;
    void SetProperty(int id, const CZotUIVariant& value) override;
    const CZotUIVariant& GetStyleProp(int id) override;
    const CZotUIStylePropertySet* GetEffectiveStyle() override;
    CZotUIVariant GetScaledStyleProp(int id) override;
    void InitializeStyle(const CZotUIStyleSheetBase* sheet, const CZotUIStyleSelector* parentSelector,
                         const CZotUIStylePropertySet* parentStyle) override;
    void UpdateStylePropFromParent(int id, const CZotUIVariant& value) override;
    void UpdateStyle(const CZotUIStyleSelector* parentSelector, const CZotUIStylePropertySet* parentStyle) override;
    void SetClass(const char* name) override;
    void ReplaceClasses(const CZotUIStyleSelector* add, const CZotUIStyleSelector* remove) override;
    const CZotUIStyleSelector& GetStyleSelector() override;
    void RenewFont() override;
    int GetID() override;
    bool GetCursor(CZotUIImage*& cursor) override;
    void SetCursor(CZotUIImage* cursor) override;
    void SetWindowFlags(int flags) override;
    int GetWindowFlags() override;
    void SetLayoutDirection(EnLayoutDirection dir) override;
    EnLayoutDirection GetLayoutDirection() override;
    void SetParentElement(IZotUIElement* parent) override;
    void OnRemovedFromParent() override;
    IZotUIElement* GetParentElement() override;
    IZotUIElement* FindElementByPoint(int x, int y) override;
    bool GetTooltip(const ZotPoint& pt, CStringW& text, IZotUIElement** element) override;
    void SetTooltipText(const CStringW& text) override;
    bool GetHelpText(CStringW& text) override;
    unsigned GetHelpTextID() override;
    bool FireEvent(CZotUIEvent* event) override;
    void AddEventListener(int type, IZotUIEventDelegate* listener) override;
    void AddSimpleEventListener(int type, IZotUISimpleEventDelegate* listener) override;
    void DetachAllEventListeners(int type) override;
    void DetachAllCallbacks() override;
    CStringW GetTag() override;
    CStringW ToString() override;
    IZotUINativeElement* GetNativeInterface() override;
    void Uninitialize(bool b) override;
    bool IsInitialized() override;
    void SetUndoTag(const CZotUIUndoTag& tag) override;
    void SetUndoQueue(IZotUIUndoQueue* queue) override;
    void UndoRedo(bool undo, const IZotUIUndoData* data) override;
    CZotUIVariant GetValue() override;
    void SetValue(const CZotUIVariant& value) override;

private:
    void Initialize();
    /** Calls f with the button as an image button, else as a push button; nothing for neither. */
    template <class F>
    void WithButton(F f)
    {
        IZotUIElement* self = m_pSelf;
        if (auto* image = dynamic_cast<CZotUIImageButton*>(self))
            f(*image);
        else if (auto* push = dynamic_cast<CZotUIButton*>(self))
            f(*push);
    }

    CRefCountingPtr<IZotUIElement> m_pElement;
    CRefCountingPtr<IZotUIElement> m_pSelf;
};
