#pragma once
// Texts measured as GTK shows them: the model's fonts become Pango font
// descriptions (the same ones the widgets and the cairo drawing use), laid
// out in the default screen's Pango context.

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "ui/Graphics.h"
#include "ui/Realisation.h"

namespace platform::ui::gtk {

/**
 * A new description of the model's font drawn at scale (free with
 * pango_font_description_free): in the desktop's family for the model's
 * system and sans families, and grown by the desktop's text scale.
 */
PangoFontDescription* NewPangoFont(const Font& font, double scale = 1);

/** The Pango family a model family is drawn with ("System" is the desktop's font, gtk-font-name). */
std::string PangoFamilyFor(const std::string& family);

/**
 * How much the desktop grows text: the default screen's resolution over
 * 96 dpi (gtk-xft-dpi, times GDK_DPI_SCALE); 1 without a screen.
 */
double DesktopTextScale();

/**
 * Makes a GtkLabel show its text in the model's font, and in color when one
 * is given (else the theme's); nothing is done when it already does.
 */
void ShowLabelInFont(GtkWidget* label, const Font& font, const std::optional<Color>& color = std::nullopt);

/** How a label wraps: whole words first, a word longer than the line by characters. */
constexpr PangoWrapMode kLabelWrap = PANGO_WRAP_WORD_CHAR;

class PangoMeasurer final : public TextMeasurer
{
public:
    PangoMeasurer();
    ~PangoMeasurer() override;
    PangoMeasurer(const PangoMeasurer&) = delete;
    PangoMeasurer& operator=(const PangoMeasurer&) = delete;

    Size SizeOfText(const Font& font, const std::string& utf8) const override;
    double LineHeight(const Font& font) const override;
    Size SizeOfWrappedText(const Font& font, const std::string& utf8, double width) const override;

private:
    /** The logical size, whole pixels rounded up, of text laid out at width (<= 0: unwrapped). */
    Size Measure(const Font& font, const std::string& utf8, double width) const;

    PangoContext* context_ = nullptr;
};

} // namespace platform::ui::gtk
