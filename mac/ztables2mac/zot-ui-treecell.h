#pragma once
// The cells of the tree view's rows. ZotImageAndTextCell draws a small image
// at the left of a row and its text beside it (group rows without an image
// as vertically centred text) and puts the field editor beside the image
// when the row is renamed in place. ZotTextCell centres its text vertically.
//
// Geometry is in the control view's flipped coordinates (y grows downwards).

#include "ui/Cell.h"

/** One row of the tree view: an optional image, then the text. */
class ZotImageAndTextCell : public platform::ui::TextFieldCell
{
public:
    /** The gap left of the image, and of the title when there is no image. */
    static constexpr double kImageInset = 3;
    /** The side of the image slot when the image does not follow the row height. */
    static constexpr double kImageSide = 16;

    std::shared_ptr<platform::ui::TextFieldCell> Copy() const override
    {
        return std::make_shared<ZotImageAndTextCell>(*this);
    }

    /** The image is drawn at the left of the text; shared with copies of the cell. */
    std::shared_ptr<platform::ui::Image> image() const { return GetImage(); }
    void setImage(std::shared_ptr<platform::ui::Image> i) { SetImage(std::move(i)); }
    bool fitImageToCellBounds() const { return m_bFitImage; }
    void setFitImageToCellBounds(bool fit) { m_bFitImage = fit; }
    bool isGroup() const { return IsGroup(); }
    void setIsGroup(bool g) { SetIsGroup(g); }

    /** The image slot's side: the frame's height when the image fits the cell, else 16. */
    double ImageSide(const platform::ui::Rect& frame) const { return m_bFitImage ? frame.Height() : kImageSide; }
    /** Gives the image its bitmap's size, then no more than the slot's side in either direction. */
    void AdjustImageSizeForCellFrame(const platform::ui::Rect& frame) const;
    /** Where the image goes; empty without an image. */
    platform::ui::Rect ImageFrameForCellFrame(const platform::ui::Rect& frame) const;
    /** Where the text (and the field editor) goes: after the image and a 3-point gap. */
    platform::ui::Rect TitleRectForBounds(const platform::ui::Rect& bounds) const override;
    platform::ui::Size CellSizeForBounds(const platform::ui::Rect& bounds) const override;
    void DrawWithFrame(const platform::ui::Rect& frame, platform::ui::View& inView) override;
    /**
     * Where the full text of a truncated row shows, to the right of the
     * image; empty when the text fits or there is none.
     */
    platform::ui::Rect ExpansionFrameWithFrame(const platform::ui::Rect& frame, platform::ui::View& inView) const;

private:
    /** The text's frame in a row frame, as drawing places it. */
    platform::ui::Rect TextFrameForDrawing(const platform::ui::Rect& frame) const;

    bool m_bFitImage = false;
    // While the base draws the text, the title goes exactly into the text frame.
    bool m_bDrawingText = false;
};

/** A text cell whose text is centred vertically when it is lower than the cell. */
class ZotTextCell : public platform::ui::TextFieldCell
{
public:
    std::shared_ptr<platform::ui::TextFieldCell> Copy() const override { return std::make_shared<ZotTextCell>(*this); }

    platform::ui::Rect DrawingRectForBounds(const platform::ui::Rect& bounds) const override;
    /** The editor goes where the centred text is, laid out by the base in that rectangle. */
    platform::ui::Rect EditingFrameForCellFrame(const platform::ui::Rect& frame) override;
    bool IsEditingOrSelecting() const { return mIsEditingOrSelecting; }

private:
    bool mIsEditingOrSelecting = false;
    // Measuring asks the base for its margins, which must not centre again.
    mutable bool m_bMeasuring = false;
};
