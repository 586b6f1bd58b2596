// Text in the desktop's font and at its text scale: a label's text and the
// titles of a button and a check box take the family gtk-font-name names and
// grow with the screen's resolution (GDK_DPI_SCALE), as the text the layer
// measures does. GTK reads both once per process, so the test runs this
// program again as a child under each setting, and the child reports the
// ink of each title on its screenshot.

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "GtkFixture.h"
#include "process/Spawn.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/Window.h"
#include "ui/gtk/PangoMeasure.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Capitals, descenders and narrow letters: the height shows the size, the
// width the family (a monospaced face gives an "i" the width of an "m").
constexpr const char* kTitle = "Hgjp iiiiiiii";
constexpr double kTitleSize = 13;

struct Ink
{
    int width = 0;
    int height = 0;
};

/** The size of the box around the dark pixels of [x0, x1) x [y0, y1). */
Ink InkIn(const kvtest::Screenshot& shot, int x0, int y0, int x1, int y1)
{
    int left = x1, right = x0 - 1, top = y1, bottom = y0 - 1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (shot.CountDark(x, y, x + 1, y + 1) != 0)
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < left ? Ink{} : Ink{right - left + 1, bottom - top + 1};
}

/** Pango's ink size of the title in a font description, in the screen's context (its hinting). */
Ink PangoInk(PangoFontDescription* font)
{
    PangoContext* context = gdk_pango_context_get_for_screen(gdk_screen_get_default());
    PangoLayout* layout = pango_layout_new(context);
    g_object_unref(context);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, kTitle, -1);
    PangoRectangle ink{};
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    g_object_unref(layout);
    return {ink.width, ink.height};
}

class GtkDesktopFontTest : public kvtest::GtkTest
{
};

// Runs in every run of the program, and as the child of the test below:
// each title's ink on the screen is what Pango gives for the title in the
// font the layer measures with (the desktop's, at its scale). With
// KV_FONT_REPORT set it writes the inks there, one "name width height" a
// line, and KV_FONT_SETTING names its screenshot.
TEST_F(GtkDesktopFontTest, TitlesShowInTheFontTheLayerMeasures)
{
    Window w(Rect(100, 100, 440, 180), kWindowTitled);
    w.SetBackgroundColor(Color::White());
    auto label = std::make_shared<TextField>(Rect(10, 120, 420, 50));
    label->SetEditable(false);
    label->SetBezeled(false);
    label->SetBordered(false);
    label->SetStringValue(kTitle);
    auto button = Button::Push(kTitle);
    auto check = Button::CheckBox(kTitle);
    button->SetFrame(Rect(10, 65, 420, 50));
    check->SetFrame(Rect(10, 10, 420, 50));
    const std::pair<const char*, std::shared_ptr<Control>> controls[] = {
        {"label", label}, {"button", button}, {"check", check}};
    for (const auto& [name, control] : controls)
    {
        control->SetFont(Font::SystemFont(kTitleSize));
        w.ContentView()->AddSubview(control);
    }
    ShowAndWait(w);

    const char* setting = std::getenv("KV_FONT_SETTING");
    const kvtest::Screenshot shot = TakeScreenshot(w, std::string("titles") + (setting != nullptr ? setting : ""));
    ASSERT_EQ(shot.height, 180);
    PangoFontDescription* font = gtk::NewPangoFont(Font::SystemFont(kTitleSize));
    const Ink expected = PangoInk(font);
    pango_font_description_free(font);
    std::ostringstream report;
    for (const auto& [name, control] : controls)
    {
        SCOPED_TRACE(name);
        const Rect f = control->Frame();
        const Ink ink = InkIn(shot, static_cast<int>(f.MinX()), static_cast<int>(180 - f.MaxY()),
                              static_cast<int>(f.MaxX()), static_cast<int>(180 - f.MinY()));
        EXPECT_NEAR(ink.width, expected.width, 3);
        EXPECT_NEAR(ink.height, expected.height, 2);
        report << name << ' ' << ink.width << ' ' << ink.height << '\n';
    }
    if (const char* path = std::getenv("KV_FONT_REPORT"))
        std::ofstream(path) << report.str();
}

TEST_F(GtkDesktopFontTest, TitlesTakeTheDesktopsFamilyAndTextScale)
{
    char exe[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    char pattern[] = "/tmp/kv-desktop-font-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;

    struct Setting { const char* name; const char* family; const char* scale; };
    const Setting settings[] = {{"sans", "DejaVu Sans", "1"}, {"sans-larger", "DejaVu Sans", "1.5"},
                                {"mono", "DejaVu Sans Mono", "1"}};
    std::vector<Ink> expected;
    for (const Setting& s : settings)
    {
        SCOPED_TRACE(s.name);
        // The child's desktop: its own settings.ini and screen resolution.
        const std::string config = folder + "/" + s.name;
        std::filesystem::create_directories(config + "/gtk-3.0");
        std::ofstream(config + "/gtk-3.0/settings.ini") << "[Settings]\ngtk-font-name=" << s.family << " 10\n";
        const std::string report = config + "/report";
        SpawnOptions options;
        options.argv = {exe, "--gtest_filter=GtkDesktopFontTest.TitlesShowInTheFontTheLayerMeasures"};
        options.extraEnvironment = {"XDG_CONFIG_HOME=" + config, "GDK_DPI_SCALE=" + std::string(s.scale),
                                    "KV_FONT_REPORT=" + report,
                                    "KV_FONT_SETTING=-" + std::string(s.name)};
        CaptureResult result;
        std::string error;
        ASSERT_TRUE(RunAndCapture(options, "", 1 << 20, std::chrono::seconds(60), result, error)) << error;
        EXPECT_TRUE(result.status.Succeeded()) << result.output;

        // What that family's metrics give for the title at the scaled size.
        PangoFontDescription* font = pango_font_description_new();
        pango_font_description_set_family(font, s.family);
        pango_font_description_set_absolute_size(font, kTitleSize * std::stod(s.scale) * PANGO_SCALE);
        expected.push_back(PangoInk(font));
        pango_font_description_free(font);

        std::ifstream in(report);
        std::map<std::string, Ink> inks;
        std::string name;
        Ink ink;
        while (in >> name >> ink.width >> ink.height)
            inks[name] = ink;
        ASSERT_EQ(inks.size(), 3u) << "the child reported no inks";
        for (const auto& [control, shown] : inks)
        {
            SCOPED_TRACE(control);
            EXPECT_NEAR(shown.width, expected.back().width, 3);
            EXPECT_NEAR(shown.height, expected.back().height, 2);
        }
    }
    // The settings are told apart by their metrics, so the checks above say which one showed.
    EXPECT_GT(expected[1].height - expected[0].height, 4);
    EXPECT_GT(expected[2].width - expected[0].width, 20);
    std::filesystem::remove_all(folder);
}

} // namespace
