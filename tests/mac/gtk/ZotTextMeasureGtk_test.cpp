// The toolkit's text measures on the GTK realisation: the "W" measure and a
// label's preferred size come from Pango in the font the label is drawn in,
// so a label laid out at its preferred size shows its whole text.

#include <gtest/gtest.h>
#include <gtk/gtk.h>


#include "GtkFixture.h"
#include "ui/Window.h"
#include "ui/gtk/GtkControls.h"
#include "ui/gtk/PangoMeasure.h"
#include "zot-ui-text.h"

using namespace platform::ui;

namespace {

class ZotTextMeasureGtkTest : public kvtest::GtkTest
{
};

TEST_F(ZotTextMeasureGtkTest, TheWMeasureIsPangos)
{
    for (const Font& font : {Font::SystemFont(kZotUIDefaultFontSize), Font::BoldSystemFont(11), Font::SystemFont(20)})
    {
        SCOPED_TRACE(font.size);
        const platform::ui::Size w = ZotUIGetTextSize(ZotNSFont(font), CStringW(u"W"), false, false).Native();
        EXPECT_EQ(w.width, kvtest::PangoTextSize("W", font).width);
        EXPECT_EQ(w.height, font.LineHeight());
        // Not the fixed advance of 0.6 x size.
        EXPECT_NE(w.width, font.size * 0.6);
    }
    // An empty text is still one line high.
    EXPECT_EQ(ZotUIGetTextSize(ZotNSFont(), CStringW(), false, false).Native().height,
              Font::SystemFont(kZotUIDefaultFontSize).LineHeight());
}

TEST_F(ZotTextMeasureGtkTest, ALabelAtItsPreferredSizeShowsItsWholeText)
{
    Window w(Rect(150, 150, 420, 100), kWindowTitled);
    const std::string text = "Master password for \u201cPersonal\u201d: WWW iii mmm";
    CRefCountingPtr<CZotUIStatic> label(new CZotUIStatic(ZotUIFromUtf8(text)));
    ASSERT_TRUE(label->GetNativeInterface()->Initialize(w.ContentViewPtr(), true));
    ZotSize size;
    ASSERT_TRUE(label->GetPreferredSize(size));
    label->UpdateLayout(ZotRect(10, 10, 10 + size.Width(), 10 + size.Height()), true);
    ShowAndWait(w);
    GtkWidget* widget = gtk::ControlWidget(realiser(), *label->TextField());
    ASSERT_TRUE(widget != nullptr && GTK_IS_LABEL(widget));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget)), text.c_str());
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(widget));
    EXPECT_FALSE(pango_layout_is_ellipsized(layout));
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    EXPECT_EQ(logical.width, label->TextField()->GetFont().SizeOfText(text).width);
    EXPECT_LE(logical.width, gtk_widget_get_allocated_width(widget));
    TakeScreenshot(w, "label");
}

} // namespace
