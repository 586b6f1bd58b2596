#pragma once
// Text-bearing elements and pictures: the common base of every element whose
// content is one text (labels, edit fields, buttons, pop-up selects), the two
// text-measuring functions, the label and its text field, and the picture and
// its image view.
//
// The layer's controls stand in for the text cells: a control measures its
// text (CellSizeForBounds for fields, CellSize for buttons), carries the title
// and the line-break mode. Sizes come from the layer's font metrics, which are
// the same in every realisation, so a layout computed headless is the layout
// on the screen.
//
// Main thread only.

#include "ui/Controls.h"
#include "zot-ui-native.h"
#include "zot-ui-settings.h"

/** The layer's control that shows a text element's text; it plays the text cell. */
using ZotNSCell = platform::ui::Control;

/**
 * The size a cell needs for its text within width (the height unbounded),
 * 2 points wider than the cell's answer. A null cell measures nothing.
 */
ZotSize ZotUIComputeSizeToFitText(ZotNSCell* cell, float width);
/**
 * The size of text in font (the system font when none); an empty text is
 * one line high (the height of "W"). The flags are accepted and not used.
 */
ZotSize ZotUIGetTextSize(const ZotNSFont& font, const CStringW& text, bool, bool);
/**
 * The width one character of a field's length takes in font: the larger of
 * the mean advance of the digits and of the lower-case letters, as a text
 * entry counts its width in characters. A field sized in characters by the
 * widest glyph would be half as wide again as its text needs.
 */
double ZotUIGetCharWidth(const ZotNSFont& font);

/** UTF-8 to a wide string and back, as texts cross into the layer. */
CStringW ZotUIFromUtf8(const std::string& utf8);
std::string ZotUIToUtf8(const CStringW& text);
/** A cell's title: a button's title, else the control's string value; empty for none. */
CStringW ZotUICellTitle(ZotNSCell* cell);
/** Sets a cell's title; a null cell changes nothing. */
void ZotUISetCellTitle(ZotNSCell* cell, const CStringW& text);
/** Puts an element's own view into its background view, filling it and resizing with it. */
void ZotUIFillBackground(const ZotNSView& background, const ZotNSView& view);

template <class T>
class CZotUIGenericTextElementSettingsT;

/** The base of every element whose content is one text, given as a string or a text id. */
class CZotUIGenericTextElement : public CZotUIElementNativeBase
{
public:
    CZotUIGenericTextElement(const CStringW& text, bool multiline, bool wordWrap);
    CZotUIGenericTextElement(unsigned textId, bool multiline, bool wordWrap);

    /** The control's title once the element's own view exists, else the stored text. */
    virtual CStringW GetText();
    /** Stores the text, shows it in the cell (when there is one) and resets the layout cache. */
    virtual void SetText(const CStringW& text);
    /**
     * Translates id through the installed translator and shows the result,
     * then remembers id. Without a translator it reports and changes nothing.
     */
    virtual void SetText(unsigned textId);
    /** The cell fitted to its text on one unbounded line, within the element's size limits. */
    virtual ZotSize ComputeSize();
    /** The control that shows the text; null before it exists. */
    virtual ZotNSCell* GetControlCell() = 0;

    /** Translates the text id again (after a change of language). */
    void UpdateTextId() override;
    using CZotUIElementNativeBase::UpdateStyle;
    /** The native style, then the cell's line-break mode. */
    void UpdateStyle() override;

    const CStringW& GetInitialText() const { return m_sText; }
    unsigned GetTextId() const { return m_nTextId; }
    /** The font the element's effective style describes. */
    ZotNSFont GetNSFont();
    /** The line-break mode the flags choose: 0 word wrapping, 4 truncating tail, 2 clipping. */
    platform::ui::LineBreakMode LineBreakModeOfFlags() const;

    bool IsMultiline() const { return m_bMultiline; }
    bool IsWordWrap() const { return m_bWordWrap; }
    int MinWidthInChars() const { return m_nCharCounts[1]; }
    int PrefWidthInChars() const { return m_nPrefWidthChars; }

protected:
    template <class T>
    friend class CZotUIGenericTextElementSettingsT;

    ZotSize DoGetMinSize() override;
    bool DoGetPreferredSize(ZotSize& size) override;
    bool DoAdjustSize(ZotSize& size) override;
    bool CreateViews(const ZotNSView& parent) override;
    bool CreateElements(const ZotNSView& parent) override;

    bool m_bMultiline;
    bool m_bWordWrap;
    bool m_bEndEllipsis = false;
    bool m_bPathEllipsis = false;
    bool m_bWordEllipsis = false;
    /** The second is the minimum width in widths of "W" (0: none); the others are kept for settings. */
    int m_nCharCounts[4] = {0, 0, 0, 0};
    /** The width asked where there is room, in characters (0: the text's
     *  own); a table may give the element less, down to its minimum. */
    int m_nPrefWidthChars = 0;
    CStringW m_sText;
    unsigned m_nTextId = 0;
    /** Push and image buttons: the layer's control size (0 regular) and bezel style (1 rounded). */
    unsigned long long m_nControlSize = 0;
    unsigned long long m_nBezelStyle = 1;
};

/** Fluent settings of text elements: line breaking and the minimum width in characters. */
template <class T>
class CZotUIGenericTextElementSettingsT : public CZotUIElementBaseSettingsT<T>
{
    T& Me() { return static_cast<T&>(*this); }

public:
    T& Multiline(bool on)
    {
        Me().m_bMultiline = on;
        return Me();
    }
    /** Word wrap on switches every ellipsis off. */
    T& WordWrap(bool on)
    {
        T& t = Me();
        t.m_bWordWrap = on;
        if (on)
            t.m_bEndEllipsis = t.m_bPathEllipsis = t.m_bWordEllipsis = false;
        return t;
    }
    /** Multiline with word wrap, every ellipsis off. */
    T& MultilineWordWrap()
    {
        Multiline(true);
        return WordWrap(true);
    }
    T& EndEllipsis(bool on)
    {
        Me().m_bEndEllipsis = on;
        return Me();
    }
    T& PathEllipsis(bool on)
    {
        Me().m_bPathEllipsis = on;
        return Me();
    }
    T& WordEllipsis(bool on)
    {
        Me().m_bWordEllipsis = on;
        return Me();
    }
    T& MinWidthChars(int n)
    {
        Me().m_nCharCounts[1] = n;
        return Me();
    }
    T& PrefWidthChars(int n)
    {
        Me().m_nPrefWidthChars = n;
        return Me();
    }
};

/** The element settings of a native element that shows no text. */
template <class T>
class CZotUIElementNativeSettingsT : public CZotUIElementBaseSettingsT<T>
{
};

/**
 * The text field of labels and single-line edits. Mouse input and the
 * editing notices go to its handler. A selectable field starts editing when
 * it becomes first responder, which is where the handler hears the focus
 * (the field keeps the first responder while its window's field editor
 * works); the end of editing is the blur.
 */
class ZotTextField : public platform::ui::TextField
{
public:
    explicit ZotTextField(platform::ui::Rect frame = {});
    void SetOwner(IZotUIElement* owner) { m_handler.SetOwner(owner); }
    ZotEventHandler& Handler() { return m_handler; }

    bool AcceptsFirstResponder() override { return true; }
    bool BecomeFirstResponder() override;
    void MouseDown(const platform::ui::Event& e) override { m_handler.MouseDown(e); }
    void MouseUp(const platform::ui::Event& e) override { m_handler.MouseUp(e); }
    /**
     * The owner hears the drag first. Unless it began a drag of its own,
     * the field drags the text it has selected while it edits, as a text
     * control does (a secret field drags nothing).
     */
    void MouseDragged(const platform::ui::Event& e) override;

protected:
    void EditorTextChanged(platform::ui::FieldEditor& editor) override;
    void EditingEnded(platform::ui::TextMovement movement) override;

private:
    ZotEventHandler m_handler;
};

/** The label: read-only text that starts at the top of its frame. */
class CZotUIStatic : public CZotUIGenericTextElement, public CZotUIGenericTextElementSettingsT<CZotUIStatic>
{
public:
    explicit CZotUIStatic(const CStringW& text);
    explicit CZotUIStatic(unsigned textId);

    using CZotUIGenericTextElementSettingsT<CZotUIStatic>::Tooltip;
    /** Stored for the settings; the label's text always starts at the top. */
    CZotUIStatic& CenterVert(bool on);
    CZotUIStatic& CenterHoriz(bool on);

    /** Moves the element's rectangle only. */
    void Offset(int dx, int dy) override { CZotUIElementBase::Offset(dx, dy); }
    ZotNSCell* GetControlCell() override { return m_pTextField.get(); }
    ZotNSView GetView() override { return m_pTextField; }
    const std::shared_ptr<ZotTextField>& TextField() const { return m_pTextField; }
    /** The background view's state, then the field's, which moves with it; only a hint. */
    void PrefetchViewPointers() const override
    {
        CZotUIGenericTextElement::PrefetchViewPointers();
        __builtin_prefetch(&m_pTextField);
    }
    void PrefetchViewsForLayout() const override
    {
        CZotUIGenericTextElement::PrefetchViewsForLayout();
        if (m_pTextField)
            m_pTextField->PrefetchFrameState();
    }
    using CZotUIGenericTextElement::UpdateStyle;
    /** The text element's style, then the alignment: centred or left. */
    void UpdateStyle() override;

protected:
    void DoUpdateLayout(const ZotRect& rect, bool visible) override;
    bool CreateViews(const ZotNSView& parent) override;

    bool m_bCenterHoriz = false;
    bool m_bCenterVert = false;
    std::shared_ptr<ZotTextField> m_pTextField;
};

/** The picture's image view: mouse input goes to its handler, and it tracks the mouse over its image. */
class ZotImageView : public platform::ui::ImageView
{
public:
    explicit ZotImageView(platform::ui::Rect frame = {});
    void SetOwner(IZotUIElement* owner) { m_handler.SetOwner(owner); }
    ZotEventHandler& Handler() { return m_handler; }
    /** Shows image and replaces the tracking rectangle (none for no image). */
    void SetViewImage(const ZotNSImage& image);
    /** The current tracking rectangle, null when none. */
    const std::shared_ptr<platform::ui::TrackingArea>& TrackingRect() const { return m_lastTrackingRect; }

    void MouseDown(const platform::ui::Event& e) override { m_handler.MouseDown(e); }
    void MouseUp(const platform::ui::Event& e) override { m_handler.MouseUp(e); }
    void MouseEntered(const platform::ui::Event& e) override { m_handler.MouseEntered(e); }
    void MouseExited(const platform::ui::Event& e) override { m_handler.MouseExited(e); }
    void MouseDragged(const platform::ui::Event& e) override { m_handler.MouseDragged(e); }

private:
    std::shared_ptr<platform::ui::TrackingArea> m_lastTrackingRect;
    ZotEventHandler m_handler;
};

/** An element that shows one image, owned or shared, at the image's size. */
class CZotUIPicture : public CZotUIElementNativeBase, public CZotUIElementNativeSettingsT<CZotUIPicture>
{
public:
    CZotUIPicture();
    ~CZotUIPicture() override;

    using CZotUIElementNativeSettingsT<CZotUIPicture>::Tooltip;
    /** Shows an image the picture owns from now on. */
    CZotUIPicture& SetImage(CZotUIImage* image);
    /** Shows an image that stays the caller's. */
    CZotUIPicture& SetSharedImage(CZotUIImage* image);
    /** Shows (and owns) the image of a numeric resource id. */
    CZotUIPicture& SetResourceId(int id);

    CZotUIImage* GetImage() const { return m_pImage; }
    bool OwnsImage() const { return m_bOwnsImage; }
    ZotNSView GetView() override { return m_pImageView; }
    const std::shared_ptr<ZotImageView>& ImageView() const { return m_pImageView; }

protected:
    void DoUpdateLayout(const ZotRect& rect, bool visible) override;
    bool CreateViews(const ZotNSView& parent) override;

private:
    void SetImage(CZotUIImage* image, bool owned);
    void Dispose();

    CZotUIImage* m_pImage = nullptr;
    bool m_bOwnsImage = false;
    std::shared_ptr<ZotImageView> m_pImageView;
};
