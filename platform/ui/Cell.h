#pragma once
// Cells: the objects a table or outline view draws each value with. A
// column keeps one data cell and the view sets it up for each row it shows
// (value, highlight, the delegate's last word) before it draws or edits.

#include <any>
#include <memory>
#include <string>

#include "ui/Control.h"

namespace platform::ui {

class TextFieldCell
{
public:
    TextFieldCell() = default;
    virtual ~TextFieldCell() = default;
    /** A copy of the cell with its settings (subclasses copy theirs). */
    virtual std::shared_ptr<TextFieldCell> Copy() const { return std::make_shared<TextFieldCell>(*this); }

    const std::any& ObjectValue() const { return value_; }
    void SetObjectValue(std::any v) { value_ = std::move(v); }
    /** The value's text, through the formatter when there is one. */
    std::string StringValue() const;
    void SetStringValue(std::string s) { value_ = std::move(s); }
    std::shared_ptr<Formatter> GetFormatter() const { return formatter_; }
    void SetFormatter(std::shared_ptr<Formatter> f) { formatter_ = std::move(f); }
    Font GetFont() const { return font_; }
    void SetFont(const Font& f) { font_ = f; }
    TextAlignment Alignment() const { return alignment_; }
    void SetAlignment(TextAlignment a) { alignment_ = a; }
    LineBreakMode GetLineBreakMode() const { return lineBreak_; }
    void SetLineBreakMode(LineBreakMode m) { lineBreak_ = m; }
    Color TextColor() const { return textColor_; }
    void SetTextColor(const Color& c) { textColor_ = c; }
    bool IsEditable() const { return editable_; }
    void SetEditable(bool e) { editable_ = e; }
    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool e) { enabled_ = e; }
    bool IsHighlighted() const { return highlighted_; }
    void SetHighlighted(bool h) { highlighted_ = h; }
    /** Group rows draw their cells as headings. */
    bool IsGroup() const { return group_; }
    void SetIsGroup(bool g) { group_ = g; }
    std::shared_ptr<Image> GetImage() const { return image_; }
    void SetImage(std::shared_ptr<Image> i) { image_ = std::move(i); }

    /** The part of the bounds drawing uses (inside a small margin). */
    virtual Rect DrawingRectForBounds(const Rect& bounds) const { return bounds.Inset(2, 0); }
    /** Where the text goes within the bounds. */
    virtual Rect TitleRectForBounds(const Rect& bounds) const { return DrawingRectForBounds(bounds); }
    /** Where the field editor goes when the cell in frame is edited or selected. */
    virtual Rect EditingFrameForCellFrame(const Rect& frame) { return TitleRectForBounds(frame); }
    /** The size the value needs (bounded by the width when the text wraps). */
    virtual Size CellSizeForBounds(const Rect& bounds) const;
    /**
     * Whether the cell draws more than its text and image (an icon beside two
     * texts, say): a display then shows the cell as its drawing, not as a
     * text of its own.
     */
    virtual bool DrawsItself() const { return false; }
    /** Draws the whole cell; the default draws the interior. */
    virtual void DrawWithFrame(const Rect& frame, View& inView) { DrawInteriorWithFrame(frame, inView); }
    virtual void DrawInteriorWithFrame(const Rect& frame, View& inView);

private:
    std::any value_;
    std::shared_ptr<Formatter> formatter_;
    Font font_ = Font::SystemFont(13);
    TextAlignment alignment_ = TextAlignment::Natural;
    LineBreakMode lineBreak_ = LineBreakMode::TruncatingTail;
    Color textColor_ = Color::Black();
    bool editable_ = false;
    bool enabled_ = true;
    bool highlighted_ = false;
    bool group_ = false;
    std::shared_ptr<Image> image_;
};

/** A cell that draws an image at its left and the text beside it. */
class ImageTextCell : public TextFieldCell
{
public:
    std::shared_ptr<TextFieldCell> Copy() const override { return std::make_shared<ImageTextCell>(*this); }
    /** The gap left of the image and between the image and the text. */
    static constexpr double kImageGap = 3;
    /** Where the image goes: at the left, centred in height, at most as high as the frame. */
    virtual Rect ImageFrameForCellFrame(const Rect& frame) const;
    Rect TitleRectForBounds(const Rect& bounds) const override;
    Size CellSizeForBounds(const Rect& bounds) const override;
    void DrawWithFrame(const Rect& frame, View& inView) override;
};

} // namespace platform::ui
