/*
 * Turns the model's fonts into Pango font descriptions and measures text with them. PangoFamilyFor
 * supplies the family, and the font's own size, the caller's scale and DesktopTextScale supply the
 * size. ShowLabelInFont and PangoMeasurer both start from that one description, which keeps
 * measured sizes in line with the labels on the screen. The default screen is asked anew for each
 * description, so a changed desktop font or resolution shows in the next one made.
 */
#include "ui/gtk/PangoMeasure.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace platform::ui::gtk {

namespace {

/** The family of the desktop's font (gtk-font-name); empty when there is no screen or no such setting. */
std::string DesktopFamily()
{
    GdkScreen* screen = gdk_screen_get_default();
    GtkSettings* settings = screen != nullptr ? gtk_settings_get_for_screen(screen) : nullptr;
    if (settings == nullptr)
        return {};
    gchar* name = nullptr;
    // The property arrives as a copy owned by the caller, hence the g_free below.
    g_object_get(settings, "gtk-font-name", &name, nullptr);
    std::string family;
    if (name != nullptr)
    {
        PangoFontDescription* d = pango_font_description_from_string(name);
        // The setting names a whole font: of "Sans Bold 11" only "Sans" is kept. The string
        // belongs to d, so it is copied before d is freed.
        if (const char* f = pango_font_description_get_family(d); f != nullptr)
            family = f;
        pango_font_description_free(d);
        g_free(name);
    }
    return family;
}

} // namespace

std::string PangoFamilyFor(const std::string& family)
{
    if (family == "System" || family == "Lucida Grande" || family == "Helvetica" || family == "Helvetica Neue" ||
        family == "Arial" || family == "Sans")
    {
        std::string desktop = DesktopFamily();
        // Without a screen (pictures drawn headless) the face is a fixed
        // one, so they come out the same everywhere.
        return desktop.empty() ? "DejaVu Sans" : desktop;
    }
    if (family == "Courier" || family == "Monaco" || family == "Menlo" || family == "Monospace")
        return "DejaVu Sans Mono";
    if (family == "Times" || family == "Serif")
        return "DejaVu Serif";
    return family;
}

double DesktopTextScale()
{
    GdkScreen* screen = gdk_screen_get_default();
    const double dpi = screen != nullptr ? gdk_screen_get_resolution(screen) : -1;
    // A screen with no resolution set reports -1 and counts as unscaled. 120 dpi gives 1.25.
    return dpi > 0 ? dpi / 96 : 1;
}

// A 13 pixel font at scale 1 and 120 dpi becomes 16.25 pixels, stored as 16640 units of 1/1024
// pixel. Sizes under one pixel are raised to one.
PangoFontDescription* NewPangoFont(const Font& font, double scale)
{
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, PangoFamilyFor(font.family).c_str());
    // The model's sizes are pixels at 96 dpi. An absolute size keeps the
    // measurer, the widgets and the cairo drawing (each with its own Pango
    // context and resolution) at one size, which the desktop's scale grows.
    pango_font_description_set_absolute_size(d, std::max(1.0, font.size * scale * DesktopTextScale()) * PANGO_SCALE);
    pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

void ShowLabelInFont(GtkWidget* label, const Font& font, const std::optional<Color>& color)
{
    PangoFontDescription* d = NewPangoFont(font);
    char* name = pango_font_description_to_string(d);
    std::string key = name;
    g_free(name);
    // Rounds to the nearest 16-bit channel value, so 0.5 gives 32768; clamping first keeps the
    // cast in range.
    const auto channel = [](double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535 + 0.5); };
    if (color)
        key += " #" + std::to_string(channel(color->red)) + "," + std::to_string(channel(color->green)) + "," +
               std::to_string(channel(color->blue)) + "," + std::to_string(channel(color->alpha));
    const auto* now = static_cast<const char*>(g_object_get_data(G_OBJECT(label), "kv-font"));
    // The key last applied is kept on the label. Setting equal attributes again would only make
    // GTK lay the label out once more.
    if (now == nullptr || key != now)
    {
        PangoAttrList* attrs = pango_attr_list_new();
        // The list takes over the attribute, which holds its own copy of d; d is still freed at
        // the end.
        pango_attr_list_insert(attrs, pango_attr_font_desc_new(d));
        if (color)
        {
            pango_attr_list_insert(attrs,
                                   pango_attr_foreground_new(channel(color->red), channel(color->green), channel(color->blue)));
            pango_attr_list_insert(attrs, pango_attr_foreground_alpha_new(channel(color->alpha)));
        }
        gtk_label_set_attributes(GTK_LABEL(label), attrs);
        pango_attr_list_unref(attrs);
        // GLib frees the stored key when a new one replaces it or the label goes away.
        g_object_set_data_full(G_OBJECT(label), "kv-font", g_strdup(key.c_str()), g_free);
    }
    pango_font_description_free(d);
}

PangoMeasurer::PangoMeasurer()
{
    // The screen's context: its font options (hinting, antialiasing) are the
    // ones the widgets lay their labels out with.
    context_ = gdk_pango_context_get_for_screen(gdk_screen_get_default());
}

PangoMeasurer::~PangoMeasurer()
{
    if (context_ != nullptr)
        g_object_unref(context_);
}

Size PangoMeasurer::Measure(const Font& font, const std::string& utf8, double width) const
{
    PangoLayout* layout = pango_layout_new(context_);
    PangoFontDescription* d = NewPangoFont(font);
    pango_layout_set_font_description(layout, d);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    if (width > 0)
    {
        // Rounded down so that the layout is not wider than asked.
        pango_layout_set_width(layout, static_cast<int>(std::floor(width * PANGO_SCALE)));
        pango_layout_set_wrap(layout, kLabelWrap);
    }
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    pango_font_description_free(d);
    g_object_unref(layout);
    // The logical box counts spacing that the ink box would miss. Rounding up keeps text from
    // being clipped: 1025 units become 2 pixels.
    return {std::ceil(static_cast<double>(logical.width) / PANGO_SCALE),
            std::ceil(static_cast<double>(logical.height) / PANGO_SCALE)};
}

Size PangoMeasurer::SizeOfText(const Font& font, const std::string& utf8) const
{
    return Measure(font, utf8, 0);
}

double PangoMeasurer::LineHeight(const Font& font) const
{
    // An empty layout still has one line, as high as the font.
    return Measure(font, std::string(), 0).height;
}

Size PangoMeasurer::SizeOfWrappedText(const Font& font, const std::string& utf8, double width) const
{
    return Measure(font, utf8, width);
}

} // namespace platform::ui::gtk
