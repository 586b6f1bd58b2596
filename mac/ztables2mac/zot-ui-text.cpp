/*
 * Measures and shows single texts and images through the layer's controls. A text element keeps
 * its own copy of the text and mirrors it into its control cell; measuring asks the cell, then
 * applies the element's limits and any width given in characters. A text given by id is translated
 * when the views are created and again on UpdateTextId. Labels and pictures build their control in
 * the constructor and place it in the background view once that exists, after which it resizes
 * with the background.
 */
#include "zot-ui-text.h"

#include <algorithm>
#include <limits>

#include "MacStringUtil.h"
#include "ui/Button.h"
#include "ui/DragSession.h"
#include "zot-trace.h"

using platform::ui::Button;
using platform::ui::Font;
using platform::ui::LineBreakMode;
using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::TextAlignment;
using platform::ui::TextField;

namespace {

constexpr float kLargestFloat = std::numeric_limits<float>::max();

// Only a text field takes the bounds into account; a button answers with its own size, and any
// other control with the extent of its string in its font.
Size CellSizeForBounds(ZotNSCell& cell, const Rect& bounds)
{
    if (auto* field = dynamic_cast<TextField*>(&cell))
        return field->CellSizeForBounds(bounds);
    if (auto* button = dynamic_cast<Button*>(&cell))
        return button->CellSize();
    return cell.GetFont().SizeOfText(cell.StringValue());
}

} // namespace

CStringW ZotUIFromUtf8(const std::string& utf8)
{
    return toCString(platform::PlatformString::WithUtf8String(utf8.c_str()));
}

std::string ZotUIToUtf8(const CStringW& text)
{
    return toNSString(text)->Utf8String();
}

CStringW ZotUICellTitle(ZotNSCell* cell)
{
    if (!cell)
        return CStringW();
    if (auto* button = dynamic_cast<Button*>(cell))
        return ZotUIFromUtf8(button->Title());
    return ZotUIFromUtf8(cell->StringValue());
}

void ZotUISetCellTitle(ZotNSCell* cell, const CStringW& text)
{
    if (!cell)
        return;
    if (auto* button = dynamic_cast<Button*>(cell))
        button->SetTitle(ZotUIToUtf8(text));
    else
        cell->SetStringValue(ZotUIToUtf8(text));
}

void ZotUIFillBackground(const ZotNSView& background, const ZotNSView& view)
{
    if (!background || !view)
        return;
    // The background's bounds, not its frame: a subview is positioned in its parent's own
    // coordinates.
    view->SetFrame(background->Bounds());
    view->SetAutoresizingMask(platform::ui::kViewWidthSizable | platform::ui::kViewHeightSizable);
    background->SetAutoresizesSubviews(true);
    background->AddSubview(view);
}

ZotSize ZotUIComputeSizeToFitText(ZotNSCell* cell, float width)
{
    if (!cell)
        return ZotSize();
    Size s = CellSizeForBounds(*cell, Rect(0, 0, width, kLargestFloat));
    s.width += 2;
    return ZotSize(s);
}

ZotSize ZotUIGetTextSize(const ZotNSFont& font, const CStringW& text, bool, bool)
{
    const Font f = font ? *font : Font::SystemFont(kZotUIDefaultFontSize);
    // An empty text would otherwise measure lower than a line, and a field would change height
    // when its first character is typed.
    const double lineHeight = f.SizeOfText("W").height;
    Size s = f.SizeOfText(ZotUIToUtf8(text));
    if (s.height < lineHeight)
        s.height = lineHeight;
    return ZotSize(s);
}

double ZotUIGetCharWidth(const ZotNSFont& font)
{
    const Font f = font ? *font : Font::SystemFont(kZotUIDefaultFontSize);
    // Ten digits measuring 70 give 7 each and 26 letters measuring 156 give 6, so a character
    // counts as 7.
    const double digits = f.SizeOfText("0123456789").width / 10;
    const double letters = f.SizeOfText("abcdefghijklmnopqrstuvwxyz").width / 26;
    return std::max(digits, letters);
}

// ---- CZotUIGenericTextElement ----------------------------------------------------------

CZotUIGenericTextElement::CZotUIGenericTextElement(const CStringW& text, bool multiline, bool wordWrap)
    : m_bMultiline(multiline), m_bWordWrap(wordWrap), m_sText(text)
{
}

CZotUIGenericTextElement::CZotUIGenericTextElement(unsigned textId, bool multiline, bool wordWrap)
    : m_bMultiline(multiline), m_bWordWrap(wordWrap), m_nTextId(textId)
{
}

CStringW CZotUIGenericTextElement::GetText()
{
    if (GetView())
        return ZotUICellTitle(GetControlCell());
    return m_sText;
}

void CZotUIGenericTextElement::SetText(const CStringW& text)
{
    // The stored copy is updated even when there is no cell yet, so CreateViews can show it later.
    // The cache is reset last because sizes computed from the old text no longer hold.
    m_sText = text;
    ZotUISetCellTitle(GetControlCell(), text);
    ResetCache(0);
}

void CZotUIGenericTextElement::SetText(unsigned textId)
{
    const PFZotUITextIdTranslator idToText = GetTextIDTranslator();
    if (!idToText) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"idToText != NULL", 0);
        return;
    }
    CStringW text;
    // A failed translation is reported but does not stop the call: the text as the translator left
    // it is shown, and the id is kept for the next UpdateTextId.
    if (!idToText(textId, text))
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"idToText(nTextId, sText)", 0);
    SetText(text);
    m_nTextId = textId;
}

void CZotUIGenericTextElement::UpdateTextId()
{
    // Zero means the element was given a plain text, which has nothing to translate.
    if (m_nTextId != 0)
        SetText(m_nTextId);
}

ZotNSFont CZotUIGenericTextElement::GetNSFont()
{
    return CZotUIResourceManager::GetResourceManager()->GetFontHandle(StyleInForce());
}

ZotSize CZotUIGenericTextElement::ComputeSize()
{
    ZotSize size = ZotUIComputeSizeToFitText(GetControlCell(), kLargestFloat);
    ApplyMinLimits(size);
    ApplyMaxLimits(size);
    return size;
}

bool CZotUIGenericTextElement::DoGetPreferredSize(ZotSize& size)
{
    size = ComputeSize();
    if (m_nPrefWidthChars > 0) {
        // Counted as the minimum is, and never less than it.
        const ZotNSFont font = GetNSFont();
        const double text = ZotUIGetTextSize(font, GetText(), false, false).Native().width;
        const double computed = size.Native().width;
        // The difference between computed and text is what the cell needs besides its text, and it
        // is added to the characters asked for. With 20 characters of 7, a computed width of 50
        // and a text of 46, the result is 140 + 4 = 144, unless the minimum is larger.
        const double wanted = m_nPrefWidthChars * ZotUIGetCharWidth(font) + (computed - text);
        size.SetWidth(std::max({computed, wanted, double(DoGetMinSize().Width())}));
    }
    return true;
}

bool CZotUIGenericTextElement::DoAdjustSize(ZotSize& size)
{
    // The offered width goes in as the bound, so a wrapping field answers with the height its
    // lines need at that width.
    size = ZotUIComputeSizeToFitText(GetControlCell(), float(size.Width()));
    ApplyMinLimits(size);
    ApplyMaxLimits(size);
    return true;
}

ZotSize CZotUIGenericTextElement::DoGetMinSize()
{
    const ZotNSFont font = GetNSFont();
    const int minChars = m_nCharCounts[1];
    // A text that may wrap or be shortened does not dictate its minimum width: the minimum is one
    // line high and 10 wide, or the minimum character count if one is set. Other texts must fit
    // whole, so they start from the computed size.
    if (m_bWordWrap || m_bEndEllipsis || m_bPathEllipsis || m_bWordEllipsis) {
        const Font f = font ? *font : Font::SystemFont(kZotUIDefaultFontSize);
        const double width = minChars < 1 ? 10 : minChars * ZotUIGetCharWidth(font);
        return ZotSize(platform::ui::Size{width, f.LineHeight()});
    }
    ZotSize size = ComputeSize();
    if (minChars > 0) {
        const double text = ZotUIGetTextSize(font, GetText(), false, false).Native().width;
        const double w = ZotUIGetCharWidth(font);
        const double computed = size.Native().width;
        const double wanted = minChars * w + (computed - text);
        // The character count can only widen the minimum, never cut the text: 10 characters of 7
        // plus 4 give 74, which replaces a computed 50 but not a computed 90.
        if (wanted > computed)
            size.SetWidth(wanted);
    }
    return size;
}

// Wrapping needs both multiline and word wrap, and a truncated tail needs a single line. Every
// other combination clips, including a multiline text with an end ellipsis and the path and word
// ellipses.
LineBreakMode CZotUIGenericTextElement::LineBreakModeOfFlags() const
{
    if (m_bMultiline && m_bWordWrap)
        return LineBreakMode::WordWrapping;
    if (!m_bMultiline && m_bEndEllipsis)
        return LineBreakMode::TruncatingTail;
    return LineBreakMode::Clipping;
}

void CZotUIGenericTextElement::UpdateStyle()
{
    // The native style comes first and the break mode after it. The cell may still be null here,
    // in which case the mode is set by a later call.
    CZotUIElementNativeBase::UpdateStyle();
    if (ZotNSCell* cell = GetControlCell())
        cell->SetLineBreakMode(LineBreakModeOfFlags());
}

bool CZotUIGenericTextElement::CreateViews(const ZotNSView& parent)
{
    const bool made = CZotUIElementNativeBase::CreateViews(parent);
    // Translation waits for the views, so an element can be constructed with an id before a
    // translator is installed.
    if (made)
        UpdateTextId();
    return made;
}

bool CZotUIGenericTextElement::CreateElements(const ZotNSView& parent)
{
    return CZotUIElementNativeBase::CreateElements(parent);
}

// ---- ZotTextField ------------------------------------------------------------------------

ZotTextField::ZotTextField(Rect frame) : TextField(frame)
{
    SetClassName("ZotTextField");
}

bool ZotTextField::BecomeFirstResponder()
{
    // A field that cannot be selected accepts the focus without starting an edit, and its handler
    // is not told.
    if (!IsSelectable())
        return true;
    const bool became = TextField::BecomeFirstResponder();
    if (became)
        m_handler.BecomeFirstResponder();
    return became;
}

void ZotTextField::MouseDragged(const platform::ui::Event& e)
{
    // The layer's drag counter shows whether the handler began a drag: if it is unchanged after
    // the call, the field drags its own selection. Without the comparison one gesture could start
    // two drags.
    const int drags = platform::ui::DragCount();
    m_handler.MouseDragged(e);
    if (platform::ui::DragCount() == drags)
        DragSelectedText(e);
}

void ZotTextField::EditorTextChanged(platform::ui::FieldEditor& editor)
{
    // The field deals with the change first, and the owner is notified afterwards.
    TextField::EditorTextChanged(editor);
    m_handler.TextDidChange();
}

void ZotTextField::EditingEnded(platform::ui::TextMovement)
{
    m_handler.TextDidEndEditing();
}

// ---- CZotUIStatic ------------------------------------------------------------------------

CZotUIStatic::CZotUIStatic(const CStringW& text)
    : CZotUIGenericTextElement(text, true, true), m_pTextField(std::make_shared<ZotTextField>())
{
    // Called here and not in the base constructor, because the style needs the cell and
    // GetControlCell is still pure virtual there; by now the field exists.
    UpdateStyle();
}

CZotUIStatic::CZotUIStatic(unsigned textId)
    : CZotUIGenericTextElement(textId, true, true), m_pTextField(std::make_shared<ZotTextField>())
{
    UpdateStyle();
}

CZotUIStatic& CZotUIStatic::CenterVert(bool on)
{
    m_bCenterVert = on;
    UpdateStyle();
    return *this;
}

CZotUIStatic& CZotUIStatic::CenterHoriz(bool on)
{
    m_bCenterHoriz = on;
    UpdateStyle();
    return *this;
}

void CZotUIStatic::UpdateStyle()
{
    CZotUIGenericTextElement::UpdateStyle();
    m_pTextField->SetAlignment(m_bCenterHoriz ? TextAlignment::Center : TextAlignment::Left);
}

bool CZotUIStatic::CreateViews(const ZotNSView& parent)
{
    // For a label made from an id the stored text is normally still empty at this point; the base
    // CreateViews below translates the id and replaces the string.
    m_pTextField->SetStringValue(ZotUIToUtf8(m_sText));
    m_pTextField->SetEditable(false);
    m_pTextField->SetSelectable(false);
    m_pTextField->SetBezeled(false);
    m_pTextField->SetBordered(false);
    m_pTextField->SetDrawsBackground(false);
    const bool made = CZotUIGenericTextElement::CreateViews(parent);
    if (made) {
        UpdateStyle();
        // Must follow the base call, which is what provides the background view; with a null
        // background nothing would be attached.
        ZotUIFillBackground(m_pBackgroundView, m_pTextField);
        m_pTextField->SetOwner(this);
    }
    return made;
}

void CZotUIStatic::DoUpdateLayout(const ZotRect& rect, bool visible)
{
    CZotUIGenericTextElement::DoUpdateLayout(rect, visible);
    // The field's frame is not set here, since it resizes with the background; only its visibility
    // and redrawing are left to do.
    m_pTextField->SetHidden(!(visible && GetStyleProp(ZotUIStyle_Visible).GetBool()));
    m_pTextField->SetNeedsDisplay(true);
}

// ---- ZotImageView ------------------------------------------------------------------------

ZotImageView::ZotImageView(Rect frame) : ImageView(frame)
{
    SetClassName("ZotImageView");
}

void ZotImageView::SetViewImage(const ZotNSImage& image)
{
    ImageView::SetImage(image);
    // The old area goes first, or the view would keep reporting enter and exit for the previous
    // image's extent as well.
    if (m_lastTrackingRect) {
        RemoveTrackingArea(m_lastTrackingRect.get());
        m_lastTrackingRect.reset();
    }
    if (image) {
        const Size s = image->GetSize();
        m_lastTrackingRect = std::make_shared<platform::ui::TrackingArea>(
            Rect(-2, -2, s.width + 2, s.height + 2),
            platform::ui::kTrackingMouseEnteredAndExited | platform::ui::kTrackingActiveAlways, this);
        AddTrackingArea(m_lastTrackingRect);
    }
}

// ---- CZotUIPicture ------------------------------------------------------------------------

CZotUIPicture::CZotUIPicture() : m_pImageView(std::make_shared<ZotImageView>())
{
    // Each axis is scaled on its own, so the image fills the frame even when that changes its
    // proportions.
    m_pImageView->SetImageScaling(platform::ui::ImageScaling::AxesIndependently);
    m_pImageView->SetOwner(this);
}

CZotUIPicture::~CZotUIPicture()
{
    // Deletes the image only if the picture owns it; a shared one stays with its caller.
    Dispose();
}

CZotUIPicture& CZotUIPicture::SetImage(CZotUIImage* image)
{
    SetImage(image, true);
    return *this;
}

CZotUIPicture& CZotUIPicture::SetSharedImage(CZotUIImage* image)
{
    SetImage(image, false);
    return *this;
}

CZotUIPicture& CZotUIPicture::SetResourceId(int id)
{
    SetImage(new CZotUIImage(unsigned(id), 0, 0, false), true);
    return *this;
}

void CZotUIPicture::SetImage(CZotUIImage* image, bool owned)
{
    // Ownership still follows the latest call: after SetImage(p), SetSharedImage(p) deletes
    // nothing and hands p back to the caller.
    if (image == m_pImage)
        m_pImage = nullptr; // the same image again must not be deleted under the caller
    Dispose();
    m_pImage = image;
    m_bOwnsImage = owned;
    m_pImageView->SetViewImage(image ? image->GetImage() : ZotNSImage());
    // The element takes the image's size, or an empty size when the image is null, and the cached
    // layout is dropped because it was computed for the previous one.
    SetFixedSize(image ? image->GetSize() : ZotSize());
    ResetCache(0);
}

void CZotUIPicture::Dispose()
{
    if (m_bOwnsImage)
        delete m_pImage;
    // Both fields are cleared so that a second Dispose, such as the destructor's, finds nothing to
    // delete.
    m_pImage = nullptr;
    m_bOwnsImage = false;
}

bool CZotUIPicture::CreateViews(const ZotNSView& parent)
{
    const bool made = CZotUIElementNativeBase::CreateViews(parent);
    if (made)
        ZotUIFillBackground(m_pBackgroundView, m_pImageView);
    return made;
}

void CZotUIPicture::DoUpdateLayout(const ZotRect& rect, bool visible)
{
    const bool show = visible && GetStyleProp(ZotUIStyle_Visible).GetBool();
    // Moving the background is enough, as the image view was set to resize with it in CreateViews.
    SetBackgroundFrame(rect, show);
    m_pImageView->SetHidden(!show);
}
