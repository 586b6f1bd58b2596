#pragma once
// The cell a menu draws one item with, for menus that draw their items
// themselves: the item's widths after CalcSize (state image, image, title,
// key equivalent), the rectangles each part takes in the item's bounds,
// and the drawing of each part. Texts measure through the installed text
// measurer, so the metrics are fixed without a display and the display's
// own under a toolkit.

#include <memory>
#include <string>

#include "ui/Menu.h"

namespace platform::ui {

class MenuItemCell
{
public:
    /** The room kept left of every item for its state mark. */
    static constexpr double kStateColumnWidth = 16;
    /** The gap between the image and the title. */
    static constexpr double kImageTitleGap = 4;
    /** The gap between the title and the key equivalent. */
    static constexpr double kTitleKeyGap = 12;
    /** The room kept right of the key equivalent. */
    static constexpr double kRightMargin = 11;
    /** The width a submenu's arrow takes in the key-equivalent place. */
    static constexpr double kSubmenuArrowWidth = 10;
    /** Points added to the taller of the text line and the image. */
    static constexpr double kVerticalPadding = 4;
    /** The height of a separator row. */
    static constexpr double kSeparatorHeight = 12;

    MenuItemCell() = default;
    virtual ~MenuItemCell() = default;

    /** The font menus draw their items in: the menu font of the standard size. */
    static Font MenuFont() { return Font::SystemFont(14); }

    MenuItem* GetMenuItem() const { return item_.get(); }
    const std::shared_ptr<MenuItem>& MenuItemPtr() const { return item_; }
    void SetMenuItem(std::shared_ptr<MenuItem> item) { item_ = std::move(item); sized_ = false; }
    const std::string& Title() const { return title_; }
    void SetTitle(std::string t) { title_ = std::move(t); sized_ = false; }

    /** Measures the item's parts; the widths and the cell size below read what it found. */
    void CalcSize();
    double StateImageWidth() const { return stateWidth_; }
    double ImageWidth() const { return imageWidth_; }
    double TitleWidth() const { return titleWidth_; }
    double KeyEquivalentWidth() const { return keyWidth_; }
    /** The whole item's size (a separator is a short row). */
    Size CellSize() const { return cellSize_; }
    /** Whether the item is a separator; subclasses may have their own test. */
    virtual bool IsSeparator() const { return item_ != nullptr && item_->IsSeparatorItem(); }
    /** The indentation before the image and title; none here. */
    virtual double IndentationWidth() const { return 0; }
    virtual bool IsHighlighted() const { return false; }

    virtual Rect StateImageRectForBounds(const Rect& bounds) const;
    virtual Rect ImageRectForBounds(const Rect& bounds) const;
    virtual Rect TitleRectForBounds(const Rect& bounds) const;
    virtual Rect KeyEquivalentRectForBounds(const Rect& bounds) const;

    /** Background, then the interior. */
    void DrawWithFrame(const Rect& frame, View& inView);
    virtual void DrawBorderAndBackgroundWithFrame(const Rect& frame, View& inView);
    virtual void DrawInteriorWithFrame(const Rect& frame, View& inView);
    virtual void DrawSeparatorItemWithFrame(const Rect& frame, View& inView);
    virtual void DrawStateImageWithFrame(const Rect& frame, View& inView);
    virtual void DrawImageWithFrame(const Rect& frame, View& inView);
    virtual void DrawTitleWithFrame(const Rect& frame, View& inView);
    virtual void DrawKeyEquivalentWithFrame(const Rect& frame, View& inView);

protected:
    bool Sized() const { return sized_; }

private:
    std::shared_ptr<MenuItem> item_;
    std::string title_;
    bool sized_ = false;
    double stateWidth_ = 0;
    double imageWidth_ = 0;
    double titleWidth_ = 0;
    double keyWidth_ = 0;
    Size cellSize_;
};

} // namespace platform::ui
