// The tree's row cells: where the image, the text and the field editor go.

#include <gtest/gtest.h>

#include <cmath>

#include "ui/Graphics.h"
#include "ui/View.h"
#include "zot-ui-treecell.h"

using namespace platform::ui;

namespace {

std::shared_ptr<Image> Bitmap(int side)
{
    return std::make_shared<Image>(side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 4, 0xFF));
}

/** What drawing the cell in frame records: the image's rectangle (empty: none) and the text's box. */
struct Drawn
{
    Rect image;
    Rect text;
};

Drawn Draw(TextFieldCell& cell, const Rect& frame)
{
    DisplayList list;
    GraphicsContext ctx(list, {}, true);
    View view;
    GraphicsContext::Push(ctx);
    cell.DrawWithFrame(frame, view);
    GraphicsContext::Pop();
    Drawn d;
    for (const DrawOp& op : list.ops)
    {
        if (op.kind == DrawOp::Kind::Image)
            d.image = op.rect;
        if (op.kind == DrawOp::Kind::Text)
            d.text = op.rect;
    }
    return d;
}

/** Where the base's drawing puts text it is given a text frame for. */
Rect BaseText(const Rect& textFrame)
{
    return TextFieldCell().DrawingRectForBounds(textFrame);
}

} // namespace

TEST(ZotImageAndTextCell, PlacesImageTextAndEditorByTheRowsGeometry)
{
    const Rect row(10, 40, 200, 20);
    const double lineHeight = Font::SystemFont(13).SizeOfText("Logins").height;
    struct Case
    {
        const char* what;
        int imageSide; // 0: no image
        bool fit;
        bool group;
        Rect image;    // drawn
        Rect textFrame;
        Rect title;    // the field editor's place
    };
    const double d = std::floor((20 - lineHeight) / 2);
    const Case cases[] = {
        // A 32-point image is brought down to the 16-point slot, or to the row's 20 points when it fits the cell.
        {"image", 32, false, false, {13, 41, 16, 16}, {31, 42, 181, 16}, {31, 42, 181, 16}},
        {"fitted image", 32, true, false, {13, 39, 20, 20}, {35, 42, 177, 16}, {35, 42, 177, 16}},
        // Without an image the slot stays free when drawn; the editor starts after 3 points only.
        {"no image", 0, false, false, {}, {31, 42, 181, 16}, {15, 42, 197, 16}},
        {"no image, fitted", 0, true, false, {}, {35, 42, 177, 16}, {15, 42, 197, 16}},
        // A group row without an image is centred text over the whole row; with one it is any row.
        {"group", 0, false, true, {}, {10, 40 + d, 200, 20 - 2 * d}, {15, 42, 197, 16}},
        {"group with image", 32, false, true, {13, 41, 16, 16}, {31, 42, 181, 16}, {31, 42, 181, 16}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ZotImageAndTextCell cell;
        cell.SetStringValue("Logins");
        cell.setFitImageToCellBounds(c.fit);
        cell.setIsGroup(c.group);
        if (c.imageSide != 0)
            cell.setImage(Bitmap(c.imageSide));
        const Drawn drawn = Draw(cell, row);
        EXPECT_EQ(drawn.image, c.image);
        EXPECT_EQ(drawn.text, BaseText(c.textFrame));
        EXPECT_EQ(cell.TitleRectForBounds(row), c.title);
        EXPECT_EQ(cell.EditingFrameForCellFrame(row), c.title);
    }
}

TEST(ZotImageAndTextCell, ImageFrameSizeAndCopiesShareTheImage)
{
    ZotImageAndTextCell cell;
    EXPECT_EQ(cell.ImageFrameForCellFrame(Rect(0, 0, 100, 20)), Rect());
    const double textWidth = cell.CellSizeForBounds(Rect(0, 0, 100, 20)).width;
    cell.setImage(Bitmap(12)); // smaller than the slot: kept at its own size, centred
    EXPECT_EQ(cell.ImageFrameForCellFrame(Rect(0, 0, 100, 21)), Rect(3, 5, 12, 12));
    EXPECT_EQ(cell.CellSizeForBounds(Rect(0, 0, 100, 20)).width, textWidth + 12);
    const auto copy = std::static_pointer_cast<ZotImageAndTextCell>(cell.Copy());
    EXPECT_EQ(copy->image(), cell.image());
}

TEST(ZotImageAndTextCell, ExpansionFrameOnlyForTruncatedText)
{
    View view;
    ZotImageAndTextCell cell;
    cell.setImage(Bitmap(16));
    cell.SetStringValue("a rather long folder name");
    const double textWidth = cell.GetFont().SizeOfText("a rather long folder name").width;
    EXPECT_EQ(cell.ExpansionFrameWithFrame(Rect(5, 30, textWidth, 18), view), Rect(5 + 22, 30, textWidth, 18));
    EXPECT_EQ(cell.ExpansionFrameWithFrame(Rect(5, 30, textWidth + 22, 18), view), Rect());
    cell.setImage(nullptr);
    EXPECT_EQ(cell.ExpansionFrameWithFrame(Rect(5, 30, textWidth - 1, 18), view), Rect(5, 30, textWidth, 18));
    cell.SetStringValue("");
    EXPECT_EQ(cell.ExpansionFrameWithFrame(Rect(5, 30, 1, 18), view), Rect());
}

TEST(ZotTextCell, CentresShortTextAndEditsWhereItIsDrawn)
{
    ZotTextCell cell;
    cell.SetStringValue("Name");
    const double h = cell.GetFont().SizeOfText("Name").height;
    const Rect base = TextFieldCell().DrawingRectForBounds(Rect(0, 0, 100, 40));
    const double delta = 40 - h;
    const Rect centred(base.MinX(), delta / 2, base.Width(), h);
    EXPECT_EQ(cell.DrawingRectForBounds(Rect(0, 0, 100, 40)), centred);
    // Text taller than the cell keeps the base's rectangle.
    EXPECT_EQ(cell.DrawingRectForBounds(Rect(0, 0, 100, h / 2)), TextFieldCell().DrawingRectForBounds(Rect(0, 0, 100, h / 2)));
    // The editor is placed at the centred text, without centring it a second time.
    EXPECT_EQ(cell.EditingFrameForCellFrame(Rect(0, 0, 100, 40)), TextFieldCell().DrawingRectForBounds(centred));
    EXPECT_FALSE(cell.IsEditingOrSelecting());
}
