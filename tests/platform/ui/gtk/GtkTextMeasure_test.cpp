// Texts measured through the layer while GTK shows them: a label given the
// size the layer measured shows its whole text (one line, or wrapped at its
// width), because the layer asks Pango with the font the label is drawn in.

#include <gtk/gtk.h>

#include <cmath>
#include <optional>
#include <string>

#include "GtkFixture.h"
#include "ui/Control.h"
#include "ui/Window.h"
#include "ui/gtk/GtkControls.h"
#include "ui/gtk/PangoMeasure.h"

using namespace platform;
using namespace platform::ui;

namespace {

class GtkTextMeasureTest : public kvtest::GtkTest
{
protected:
    GtkLabel* LabelOf(const View& v)
    {
        GtkWidget* w = gtk::ControlWidget(realiser(), v);
        return w != nullptr && GTK_IS_LABEL(w) ? GTK_LABEL(w) : nullptr;
    }

    static std::shared_ptr<TextField> NewLabel(const std::string& text, const Font& font)
    {
        auto label = std::make_shared<TextField>(Rect(0, 0, 10, 10));
        label->SetEditable(false);
        label->SetBezeled(false);
        label->SetBordered(false);
        label->SetFont(font);
        label->SetStringValue(text);
        return label;
    }
};

TEST_F(GtkTextMeasureTest, MeasuresAreThoseOfTheDrawnFontNotTheFixedOnes)
{
    EXPECT_NE(&GetTextMeasurer(), &FixedTextMeasurer());
    const std::string text = "Iiii WWWW mmmm";
    for (const Font& font : {Font::SystemFont(13), Font::BoldSystemFont(11), Font{"Courier", 12, false, true}})
    {
        SCOPED_TRACE(font.family + " " + std::to_string(font.size));
        const Size model = font.SizeOfText(text);
        EXPECT_EQ(model.width, kvtest::PangoTextSize(text, font).width);
        EXPECT_EQ(model.height, kvtest::PangoTextSize(text, font).height);
        EXPECT_EQ(font.LineHeight(), kvtest::PangoTextSize("", font).height);
        EXPECT_EQ(font.SizeOfText("a\nb\nc").height, kvtest::PangoTextSize("a\nb\nc", font).height);
        EXPECT_GT(font.SizeOfText("a\nb\nc").height, 2 * font.LineHeight());
    }
    // A proportional face: narrow and wide letters differ, which fixed metrics cannot show.
    const Font f = Font::SystemFont(13);
    EXPECT_LT(f.SizeOfText("iiii").width, f.SizeOfText("WWWW").width);
    EXPECT_NE(f.SizeOfText(text).width, FixedTextMeasurer().SizeOfText(f, text).width);
}

TEST_F(GtkTextMeasureTest, ALabelSizedByTheLayerShowsItsWholeText)
{
    Window w(Rect(200, 200, 520, 200), kWindowTitled);
    const std::string text = "Enter the master password of \u201cWork\u201d to unlock it";
    const Font fonts[] = {Font::SystemFont(13), Font::BoldSystemFont(13), Font::SystemFont(11)};
    std::vector<std::shared_ptr<TextField>> labels;
    double y = 10;
    for (const Font& font : fonts)
    {
        auto label = NewLabel(text, font);
        const Size s = label->CellSizeForBounds(Rect(0, 0, 10000, 10000));
        label->SetFrame(Rect(10, y, s.width, s.height));
        y += s.height + 10;
        w.ContentView()->AddSubview(label);
        labels.push_back(label);
    }
    ShowAndWait(w);
    for (std::size_t i = 0; i < labels.size(); ++i)
    {
        SCOPED_TRACE(i);
        GtkLabel* label = LabelOf(*labels[i]);
        ASSERT_NE(label, nullptr);
        EXPECT_STREQ(gtk_label_get_text(label), text.c_str());
        PangoLayout* layout = gtk_label_get_layout(label);
        EXPECT_FALSE(pango_layout_is_ellipsized(layout));
        EXPECT_EQ(pango_layout_get_line_count(layout), 1);
        // The label lays its text out as the layer measured it.
        PangoRectangle logical{};
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        const Size model = fonts[i].SizeOfText(text);
        EXPECT_EQ(logical.width, model.width);
        EXPECT_EQ(logical.height, model.height);
        EXPECT_GE(gtk_widget_get_allocated_width(GTK_WIDGET(label)), logical.width);
    }
    TakeScreenshot(w, "labels");
}

TEST_F(GtkTextMeasureTest, ALabelShowsItsOwnTextColourOrTheThemes)
{
    Window w(Rect(200, 200, 300, 100), kWindowTitled);
    auto plain = NewLabel("Plain", Font::SystemFont(13));
    auto light = NewLabel("Light", Font::SystemFont(13));
    plain->SetFrame(Rect(10, 10, 120, 20));
    light->SetFrame(Rect(10, 40, 120, 20));
    light->SetTextColor(Color::White());
    w.ContentView()->AddSubview(plain);
    w.ContentView()->AddSubview(light);
    ShowAndWait(w);

    // The foreground colour the label's attributes give, or none.
    const auto foreground = [](GtkLabel* label) -> std::optional<PangoColor> {
        PangoAttrList* attrs = gtk_label_get_attributes(label);
        if (attrs == nullptr)
            return std::nullopt;
        PangoAttrIterator* it = pango_attr_list_get_iterator(attrs);
        std::optional<PangoColor> found;
        if (PangoAttribute* a = pango_attr_iterator_get(it, PANGO_ATTR_FOREGROUND))
            found = reinterpret_cast<PangoAttrColor*>(a)->color;
        pango_attr_iterator_destroy(it);
        return found;
    };
    EXPECT_FALSE(foreground(LabelOf(*plain)));
    std::optional<PangoColor> c = foreground(LabelOf(*light));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->red, 65535);
    EXPECT_EQ(c->green, 65535);
    EXPECT_EQ(c->blue, 65535);

    // A later change reaches the shown label, and the label keeps its font.
    light->SetTextColor(Color::FromRgb(0x3875D7));
    ASSERT_TRUE(RunUntil([&] {
        std::optional<PangoColor> now = foreground(LabelOf(*light));
        return now && now->blue == 0xD7D7;
    }));
    PangoAttrIterator* it = pango_attr_list_get_iterator(gtk_label_get_attributes(LabelOf(*light)));
    EXPECT_NE(pango_attr_iterator_get(it, PANGO_ATTR_FONT_DESC), nullptr);
    pango_attr_iterator_destroy(it);
}

TEST_F(GtkTextMeasureTest, AWrappedLabelsHeightHoldsItsLines)
{
    Window w(Rect(200, 200, 360, 320), kWindowTitled);
    const std::string text =
        "The data folder is locked by another program; enter the master password to open it anyway, "
        "or choose a different folder.";
    struct Case
    {
        double width;
        LineBreakMode mode;
    };
    const Case cases[] = {{150, LineBreakMode::WordWrapping}, {230, LineBreakMode::WordWrapping},
                          {90, LineBreakMode::CharWrapping}};
    std::vector<std::shared_ptr<TextField>> labels;
    double x = 5;
    for (const Case& c : cases)
    {
        auto label = NewLabel(text, Font::SystemFont(12));
        label->SetLineBreakMode(c.mode);
        const Size s = label->CellSizeForBounds(Rect(0, 0, c.width, 10000));
        EXPECT_LE(s.width, c.width);
        label->SetFrame(Rect(x, 5, c.width, s.height));
        x += c.width / 2;
        labels.push_back(label);
    }
    // One at a time: the window is too narrow for them side by side.
    for (std::size_t i = 0; i < labels.size(); ++i)
    {
        SCOPED_TRACE(cases[i].width);
        labels[i]->SetFrameOrigin({5, 5});
        w.ContentView()->AddSubview(labels[i]);
        ShowAndWait(w);
        GtkLabel* label = LabelOf(*labels[i]);
        ASSERT_NE(label, nullptr);
        PangoLayout* layout = gtk_label_get_layout(label);
        EXPECT_FALSE(pango_layout_is_ellipsized(layout));
        // The label wraps at its whole width, the layer at the width less the
        // insets: the label never needs more lines than the layer gave room for.
        const Font f = Font::SystemFont(12);
        const double inner = cases[i].width - 4;
        const Size wrapped = f.SizeOfWrappedText(text, inner);
        EXPECT_GT(pango_layout_get_line_count(layout), 1);
        PangoRectangle logical{};
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        EXPECT_LE(logical.height, wrapped.height);
        EXPECT_LE(wrapped.height + 2, labels[i]->Frame().Height());
        EXPECT_LE(logical.width, gtk_widget_get_allocated_width(GTK_WIDGET(label)));
        EXPECT_LE(logical.height, gtk_widget_get_allocated_height(GTK_WIDGET(label)));
        // Pango's own layout of the label's text at the inner width is the layer's.
        PangoLayout* atInner = pango_layout_copy(layout);
        pango_layout_set_width(atInner, static_cast<int>(std::floor(inner * PANGO_SCALE)));
        pango_layout_get_pixel_extents(atInner, nullptr, &logical);
        EXPECT_EQ(logical.height, wrapped.height);
        EXPECT_EQ(logical.width, wrapped.width);
        g_object_unref(atInner);
        // Every character is laid out: nothing cut at the end.
        EXPECT_EQ(pango_layout_get_character_count(layout), static_cast<int>(CountCharacters(text)));
        TakeScreenshot(w, "wrapped-" + std::to_string(i));
        labels[i]->RemoveFromSuperview();
    }
}

} // namespace
