#pragma once
// The back end's base of every element shown on screen, and the bridge from
// the UI layer's input to toolkit events.
//
// An element gets its views when its parent initialises it (or, deferred,
// at its first layout pass): a flipped background view (ZotView) under the
// parent's view, which draws the element's background colour, gradient and
// image, and whatever own view the concrete element adds inside it. Style
// properties become colours, fonts and cursors of those views. Input views
// forward their input to a ZotEventHandler, whose routing functions build
// toolkit events and fire them at the owning element.
//
// Views may outlive their element (a pane released while its views are still
// in a window): the element's destruction clears the back-pointer of its
// background view and the owner of every handler bound to it, so late input
// and layout requests do nothing.
//
// Main thread only.

#include <memory>

#include "ui/Event.h"
#include "ui/View.h"
#include "zot-ui-element.h"
#include "zot-ui-image.h"

using ZotNSView = std::shared_ptr<platform::ui::View>;

class CZotUIElementNativeBase;

/** The back end's second interface of an element: its views. */
class IZotUINativeElement
{
public:
    virtual bool Initialize(const ZotNSView& parent, bool enabled) = 0;
    virtual ZotNSView BackgroundView() = 0;
    /** The element's own view (a text field, a button, a pane's content view ...); may be null. */
    virtual ZotNSView GetView() = 0;
    /**
     * The rectangle of the element's own view on the screen: its frame taken
     * into its window's coordinates, then the whole rectangle to the screen.
     * Empty without a view; without a window, the window-coordinate rectangle.
     */
    virtual ZotRect GetScreenPosition();

protected:
    ~IZotUINativeElement() = default;
};
using IZotUIElementNativeInterface = IZotUINativeElement;

/** The flipped background view of an element. */
class ZotView : public platform::ui::View
{
public:
    explicit ZotView(platform::ui::Rect frame = {});

    bool IsFlipped() const override { return true; }
    /** Fills the dirty part with the colour, then the gradient, then the image over the bounds. */
    void DrawRect(const platform::ui::Rect& dirtyRect) override;
    void ResetCursorRects() override;

    /** Keeps a new image, turned to the view's flipped state. */
    void SetBackgroundImage(const ZotNSImage& image);
    void SetBackgroundColor(const ZotNSColor& color);
    /** Keeps a new gradient object with its angle; the same object with another angle changes nothing. */
    void SetBackgroundGradient(const ZotNSGradient& gradient, double angle);
    void SetViewCursor(const ZotNSCursor& cursor);

    const ZotNSImage& BackgroundImage() const { return m_bgImage; }
    const ZotNSColor& BackgroundColor() const { return m_bgColor; }
    const ZotNSGradient& BackgroundGradient() const { return m_bgGradient; }
    double BackgroundGradientAngle() const { return m_bgGradientAngle; }
    const ZotNSCursor& ViewCursor() const { return m_viewCursor; }

    void SetZotUIElement(CZotUIElementNativeBase* element) { m_pZotUIElement = element; }
    CZotUIElementNativeBase* ZotUIElement() const { return m_pZotUIElement; }
    /** Asks the element, when there is one, to lay itself out again (also as "onLayoutChanged"). */
    void OnLayoutChanged();

private:
    ZotNSImage m_bgImage;
    ZotNSColor m_bgColor;
    ZotNSGradient m_bgGradient;
    double m_bgGradientAngle = 0;
    ZotNSCursor m_viewCursor;
    CZotUIElementNativeBase* m_pZotUIElement = nullptr;
};

// ---- event routing -------------------------------------------------------------------
// Each builds one event and fires it at the element; a null element fires nothing.

void HandleLeftMouseDown(IZotUIElement* element);
void HandleLeftMouseUp(IZotUIElement* element);
void HandleMiddleMouseDown(IZotUIElement* element);
void HandleMiddleMouseUp(IZotUIElement* element);
void HandleRightMouseDown(IZotUIElement* element);
void HandleRightMouseUp(IZotUIElement* element);
void HandleMouseEntered(IZotUIElement* element);
void HandleMouseExited(IZotUIElement* element);
void HandleMouseDragged(IZotUIElement* element);
void HandleClick(IZotUIElement* element);
void HandleBecomeFirstResponder(IZotUIElement* element);
/** Raises the focus event (type 2): blur comes only from the end of editing. */
void HandleTextFieldResignFirstResponder(IZotUIElement* element);
void HandleTextDidEndEditing(IZotUIElement* element);
void HandleTextDidChange(IZotUIElement* element);
/** Also sets the event's point: the input's window location in the element's own view, truncated. */
void HandleOnContextMenu(IZotUIElement* element, const platform::ui::Event& input);

/**
 * The input object of one view of an element: the view forwards its input
 * here and the handler fires toolkit events at its owner. A handler bound to
 * a back-end element loses its owner when the element is destroyed.
 */
class ZotEventHandler
{
public:
    void SetOwner(IZotUIElement* owner);
    /** The owner; null when none was set or the element is gone. */
    IZotUIElement* Owner() const;

    void MouseDown(const platform::ui::Event& e);
    /** A left release clicks once this handler saw a left press; the flag is never cleared. */
    void MouseUp(const platform::ui::Event& e);
    void MouseEntered(const platform::ui::Event& e);
    void MouseExited(const platform::ui::Event& e);
    /** @return whether the owner handled the drag */
    bool MouseDragged(const platform::ui::Event& e);
    void TextDidChange();
    void BecomeFirstResponder();
    void ResignFirstResponder();
    void TextDidEndEditing();
    void TextViewDidChangeSelection() {}
    /** Right-button presses and releases only. */
    void OnContextMenu(const platform::ui::Event& e);

    bool NextLeftMouseUpForClick() const { return m_bNextLeftMouseUpForClick; }

private:
    IZotUIElement* m_pOwner = nullptr;
    // Set for owners that are back-end elements: expires with the element.
    std::weak_ptr<const void> m_ownerAlive;
    bool m_bOwnerTracked = false;
    bool m_bNextLeftMouseUpForClick = false;
};

/** What buttons and split views report to their element. */
class IActionDelegate
{
public:
    /** @return true when the click was handled */
    virtual bool OnButtonClick() { return false; }
    virtual void OnSplitterResized() {}
    virtual void OnLButtonDown(const ZotPoint&) {}

protected:
    ~IActionDelegate() = default;
};

/**
 * The target of a button's or split view's action ("onClick:",
 * "splitViewDidResizeSubviews:"): tells its delegate, and passes a click
 * nobody handled on to its own target and action.
 */
class ActionReciever : public platform::ui::Responder
{
public:
    /** A null delegate is reported and kept. */
    explicit ActionReciever(IActionDelegate* delegate);

    platform::ui::Responder* Target() const { return m_target; }
    void SetTarget(platform::ui::Responder* target) { m_target = target; }
    const platform::ui::Selector& GetAction() const { return m_action; }
    void SetAction(const platform::ui::Selector& action) { m_action = action; }

    void OnClick(platform::ui::Responder* sender);
    void SplitViewDidResizeSubviews();

private:
    IActionDelegate* m_pDelegate;
    platform::ui::Responder* m_target = nullptr;
    platform::ui::Selector m_action;
};

/** The back end's base of every on-screen element. */
class CZotUIElementNativeBase : public CZotUIElementBase, public IZotUINativeElement
{
public:
    CZotUIElementNativeBase();
    ~CZotUIElementNativeBase() override;

    using CZotUIElementBase::UpdateStyle;
    /** Applies the effective style to the views: background image, colour, gradient, text colour, font, cursor. */
    virtual void UpdateStyle();
    /** Stores the flag and marks the last laid-out rectangle for redrawing. */
    virtual void SetChecked(bool checked);
    virtual bool GetChecked() { return m_bChecked; }
    /**
     * Creates the views under parent, once; an element with delayed
     * initialisation that is invisible only remembers the parent.
     * @return false when its views could not be made (a later
     *         EnsureInitialized tries again)
     */
    bool Initialize(const ZotNSView& parent, bool enabled) override;
    virtual void SetBackgroundImage(const ZotNSImage& image);
    virtual void SetBackgroundColor(const ZotNSColor& color);
    virtual void SetBackgroundGradient(const ZotNSGradient& gradient, double angle);
    /** Hides or shows the background view and gives it the rectangle. */
    virtual void SetBackgroundFrame(const ZotRect& rect, bool show);
    /** Gives the own view the text colour when it takes one; none changes nothing. */
    virtual void SetForegroundColor(const ZotNSColor& color);
    ZotNSView BackgroundView() override { return m_pBackgroundView; }
    /** Asks the processor to fetch what laying out the background view reads; only a hint. */
    void PrefetchViewPointers() const override { __builtin_prefetch(&m_pBackgroundView); }
    void PrefetchViewsForLayout() const override
    {
        if (const platform::ui::View* view = m_pBackgroundView.get())
            view->PrefetchFrameState();
    }
    /** Sets MinWidth, MinHeight, PreferredWidth and PreferredHeight. */
    virtual void SetSize(const ZotSize& size);
    virtual void SetClosesWindow(int) {}

    void SetFocus() override {}
    bool IsFocusable() override { return false; }
    IZotUINativeElement* GetNativeInterface() override { return this; }

    const ZotNSView& ParentView() const { return m_pParentView; }
    bool IsInitializeCalled() const { return m_bInitializeCalled; }
    /** Expires when the element is destroyed; handlers bound to it watch it. */
    std::weak_ptr<const void> LifeToken() const { return m_pAlive; }

protected:
    /** Makes the background view under parent (replacing an earlier one). */
    virtual bool CreateViews(const ZotNSView& parent);
    /** Applies the style; panes initialise their children here. */
    virtual bool CreateElements(const ZotNSView& parent);

    void DoUpdateLayout(const ZotRect& rect, bool visible) override;
    bool EnsureInitialized() override;
    void OnLayoutChanged() override;
    /** The effective style, or the own properties while no style was applied. */
    const CZotUIStylePropertySet* StyleInForce();

    ZotNSView m_pParentView;
    ZotNSView m_pBackgroundView;
    bool m_bChecked = false;
    bool m_bInitializeCalled = false;

private:
    std::shared_ptr<const int> m_pAlive = std::make_shared<const int>(0);
};
