#pragma once
// A fresh application on the GTK realisation for each test, and the helpers
// that drive the X server from outside: xdotool at model coordinates,
// xwininfo and xprop reads, screenshots with `import`, and peers that must
// talk to this process while they run (xclip, gdbus), run with the loop
// turning. The test program runs under xvfb-run; without a display the
// tests fail rather than skip.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process/Spawn.h"
#include "ui/Application.h"
#include "ui/Graphics.h"
#include "ui/gtk/GtkRealiser.h"

namespace kvtest {

/** A screenshot of a window: its pixels, upright RGBA. */
struct Screenshot
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    std::string path;

    /** The pixel at (x, y) from the top-left, as 0xRRGGBB. */
    std::uint32_t At(int x, int y) const;
    /** The number of distinct colours. */
    std::size_t Colours() const;
    /** How many pixels of the rectangle [x0, x1) x [y0, y1) differ from colour by more than tolerance in a channel. */
    std::size_t CountUnlike(std::uint32_t colour, int x0, int y0, int x1, int y1, int tolerance = 0) const;
    /** How many pixels of the rectangle are dark (every channel below 110): text ink on a light ground. */
    std::size_t CountDark(int x0, int y0, int x1, int y1) const;
};

/** Pango's own logical size of a text in the model's font, whole pixels rounded up. */
platform::ui::Size PangoTextSize(const std::string& text, const platform::ui::Font& font);

class GtkTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    platform::ui::Application& app() { return platform::ui::App(); }
    platform::ui::gtk::GtkRealiser& realiser() { return *realiser_; }

    /** Takes and dispatches the next event as the application's loop does, waiting
     *  in mode until `until` at most; then updates the windows. */
    void Turn(std::chrono::steady_clock::time_point until, const std::string& mode = platform::kDefaultMode);
    /** Turns the loop in mode until pred holds; false (and a test failure) when limit passes first. */
    bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(20),
                  const std::string& mode = platform::kDefaultMode);
    /** Turns the loop for a while (for checks that something does not happen). */
    void RunFor(std::chrono::milliseconds d, const std::string& mode = platform::kDefaultMode);
    /** Shows the window and waits until it is mapped and painted. */
    void ShowAndWait(platform::ui::Window& w);
    /** The X window of a model window (shown). */
    std::string Xid(const platform::ui::Window& w);

    /** Runs a program to its end while the loop turns (the peer talks to us); its standard output. */
    std::string RunPumping(const std::vector<std::string>& argv, const std::string& input = {},
                           int* exitCode = nullptr);
    /** What xclip reads from the X clipboard under target (the loop turns meanwhile). */
    std::string XclipOut(const std::string& target);
    /** The same read for polling: nothing while no owner offers target yet, and no failure. */
    std::optional<std::string> XclipProbe(const std::string& target);
    /** Puts bytes on the X clipboard under target with xclip, which stays behind to serve them; returns once
     *  it does (the loop turns meanwhile). */
    void XclipIn(const std::string& bytes, const std::string& target);
    /** Runs xdotool with the arguments and waits for it (it needs nothing from us). */
    void Xdotool(const std::vector<std::string>& args);
    /** Starts xdotool without waiting: a script of pointer moves that a nested loop takes. */
    platform::ChildProcess StartXdotool(const std::vector<std::string>& args);
    /** X root coordinates of a model screen point, as xdotool arguments. */
    std::vector<std::string> XPoint(platform::ui::Point screen) const;
    /** The same for a point in a window's base coordinates. */
    std::vector<std::string> XPoint(const platform::ui::Window& w, platform::ui::Point inWindow) const;

    /** A property value as xprop prints it ("" when absent). */
    std::string XProp(const std::string& xid, const std::string& property);
    /** xwininfo's geometry of the window: absolute x, y, width, height and map state. */
    struct WinInfo
    {
        int x = -1, y = -1, width = -1, height = -1;
        std::string mapState;
    };
    WinInfo XWinInfo(const std::string& xid);

    /** Saves a picture of the window as <build>/screenshots/<suite>.<test>-<name>.png and reads it back. */
    Screenshot TakeScreenshot(const platform::ui::Window& w, const std::string& name);
    /** The same for any X window of this process (a menu, a dialog). */
    Screenshot TakeScreenshot(const std::string& xid, const std::string& name);
    /** A picture of what the screen shows in a rectangle of X root coordinates (whichever windows are on top). */
    Screenshot TakeScreenArea(int x, int y, int width, int height, const std::string& name);
    /**
     * Pictures of a window that was just shown or changed, taken until holds(shot) is true or limit passes,
     * the loop turning between them: a window or menu laid out is not yet painted, and on a busy machine the
     * paint may come long after. @return the last picture, for the caller's checks (no failure of its own)
     */
    Screenshot ScreenshotWhen(const std::string& xid, const std::string& name,
                              const std::function<bool(const Screenshot&)>& holds,
                              std::chrono::milliseconds limit = std::chrono::seconds(20));
    /** The same for a rectangle of X root coordinates. */
    Screenshot ScreenAreaWhen(int x, int y, int width, int height, const std::string& name,
                              const std::function<bool(const Screenshot&)>& holds,
                              std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    Screenshot TakeScreenshot(const std::string& xid, const std::string& name, const std::string& crop);
    Screenshot ScreenshotWhen(const std::function<Screenshot()>& take, const std::function<bool(const Screenshot&)>& holds,
                              std::chrono::milliseconds limit);

    platform::ui::gtk::GtkRealiser* realiser_ = nullptr;
};

} // namespace kvtest
