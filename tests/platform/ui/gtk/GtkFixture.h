#pragma once
// A fresh application on the GTK realisation for each test, and the helpers
// that drive the X server from outside: xdotool at model coordinates,
// xwininfo and xprop reads, screenshots with `import`, and peers that must
// talk to this process while they run (xclip, gdbus), run with the loop
// turning. The test program runs under xvfb-run; without a display the
// tests fail rather than skip.
//
// Every wait is bounded and names what it waits for: a failure says what was
// awaited and where the test asked for it. A prompt (file chooser, alert,
// menu) or modal window that a wait's events opened, and that is still open
// when the wait's limit has passed, is cancelled, so the wait returns and
// fails instead of holding the program in the prompt's own loop; and a
// watchdog ends the program, naming the test and its innermost wait, when one
// test runs far longer than any should (or the program nears CTest's limit).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "process/Spawn.h"
#include "ui/Application.h"
#include "ui/Graphics.h"
#include "ui/gtk/GtkRealiser.h"

typedef struct _GtkWidget GtkWidget;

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
public:
    /**
     * A wait in progress, from construction to destruction: the watchdog names
     * the innermost one, and prompts and modal windows opened while it lasts
     * are cancelled once limit (and a second's grace) has passed, each turn of
     * the loop in a common mode until the wait's own frame runs again.
     */
    class Waiting
    {
    public:
        Waiting(GtkTest& test, std::string what, std::chrono::milliseconds limit,
                std::source_location where = std::source_location::current());
        ~Waiting();
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
        /** "<what> (file:line)". */
        const std::string& Describe() const { return described_; }
        /** What was cancelled because the limit passed ("" when nothing). */
        const std::string& Cancelled() const { return cancelled_; }
        /** Whether the limit has passed. */
        bool Expired() const { return std::chrono::steady_clock::now() >= deadline_; }

    private:
        void CancelNested();

        GtkTest& test_;
        std::string described_;
        std::chrono::steady_clock::time_point deadline_;
        std::size_t promptsBefore_ = 0;
        platform::ui::Window* modalBefore_ = nullptr;
        platform::RunLoop* loop_ = nullptr;
        platform::TimerId guard_ = 0;
        std::string cancelled_;
    };

protected:
    void SetUp() override;
    void TearDown() override;

    platform::ui::Application& app() { return platform::ui::App(); }
    platform::ui::gtk::GtkRealiser& realiser() { return *realiser_; }

    /** Takes and dispatches the next event as the application's loop does, waiting
     *  in mode until `until` at most; then updates the windows. */
    void Turn(std::chrono::steady_clock::time_point until, const std::string& mode = platform::kDefaultMode);
    /** Turns the loop in mode until pred holds; false (and a test failure naming the caller's line) when limit
     *  passes first. */
    bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(20),
                  const std::string& mode = platform::kDefaultMode,
                  std::source_location where = std::source_location::current());
    /** The same, with what it waits for in words for the failure ("the chooser closes"). */
    bool RunUntil(const std::string& what, const std::function<bool()>& pred,
                  std::chrono::milliseconds limit = std::chrono::seconds(20),
                  const std::string& mode = platform::kDefaultMode,
                  std::source_location where = std::source_location::current());
    /** Turns the loop for a while (for checks that something does not happen). */
    void RunFor(std::chrono::milliseconds d, const std::string& mode = platform::kDefaultMode);
    /** Shows the window and waits until it is mapped and painted. */
    void ShowAndWait(platform::ui::Window& w, std::source_location where = std::source_location::current());
    /**
     * Gives the X window the keyboard (xdotool windowfocus --sync) and turns the
     * loop in mode until GTK has taken it in: the window is viewable and has the
     * toplevel focus, so keys sent next reach it. false (and a failure) when it
     * does not within limit.
     */
    bool FocusAndWait(const std::string& xid, std::chrono::milliseconds limit = std::chrono::seconds(20),
                      const std::string& mode = platform::kDefaultMode,
                      std::source_location where = std::source_location::current());
    /** The same for a shown model window. */
    bool FocusAndWait(const platform::ui::Window& w, std::chrono::milliseconds limit = std::chrono::seconds(20),
                      const std::string& mode = platform::kDefaultMode,
                      std::source_location where = std::source_location::current());
    /** Whether GTK has the X window of this process viewable and holding the keyboard focus. */
    static bool HasKeyboard(const std::string& xid);
    /** The X window of a model window (shown). */
    std::string Xid(const platform::ui::Window& w);

    /** Runs a program to its end while the loop turns (the peer talks to us); its standard output. */
    std::string RunPumping(const std::vector<std::string>& argv, const std::string& input = {},
                           int* exitCode = nullptr, std::source_location where = std::source_location::current());
    /** What xclip reads from the X clipboard under target (the loop turns meanwhile). */
    std::string XclipOut(const std::string& target, std::source_location where = std::source_location::current());
    /** The same read for polling: nothing while no owner offers target yet, and no failure. */
    std::optional<std::string> XclipProbe(const std::string& target);
    /** Puts bytes on the X clipboard under target with xclip, which stays behind to serve them; returns once
     *  it does (the loop turns meanwhile). */
    void XclipIn(const std::string& bytes, const std::string& target,
                 std::source_location where = std::source_location::current());
    /** Runs xdotool with the arguments and waits for it (it needs nothing from us). */
    void Xdotool(const std::vector<std::string>& args, std::source_location where = std::source_location::current());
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
     * paint may come long after. @return the last picture, for the caller's checks (no failure of its own;
     *         a picture that never held is noted on the error output with the caller's line)
     */
    Screenshot ScreenshotWhen(const std::string& xid, const std::string& name,
                              const std::function<bool(const Screenshot&)>& holds,
                              std::chrono::milliseconds limit = std::chrono::seconds(20),
                              std::source_location where = std::source_location::current());
    /** The same for a rectangle of X root coordinates. */
    Screenshot ScreenAreaWhen(int x, int y, int width, int height, const std::string& name,
                              const std::function<bool(const Screenshot&)>& holds,
                              std::chrono::milliseconds limit = std::chrono::seconds(20),
                              std::source_location where = std::source_location::current());

    /** The open file chooser dialog as GTK holds it; null when none is open. */
    static GtkWidget* OpenFileChooser();
    /**
     * Types name into the open file chooser's location entry and presses Return
     * as a user does. Each key goes only once the chooser has taken the one
     * before: the chooser viewable and holding the keyboard, the location entry
     * realised, mapped and focused after Ctrl+L, each character in the entry
     * before the next. Called inside the chooser's loop (a timer of the
     * modal-panel mode). false (and a failure) when a step does not take within
     * limit; the chooser is then cancelled.
     */
    bool ChooseInFileChooser(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(30),
                             std::source_location where = std::source_location::current());
    /** Presses Escape in the open chooser once it holds the keyboard; the same failure when it does not. */
    bool EscapeFileChooser(std::chrono::milliseconds limit = std::chrono::seconds(30),
                           std::source_location where = std::source_location::current());
    /**
     * Runs drive() once, inside the chooser's loop, as soon as a file chooser is
     * open; the returned guard stops watching when it goes. Whether drive ran
     * is in *ran when given.
     */
    [[nodiscard]] std::shared_ptr<void> WhenFileChooserOpens(std::function<void()> drive, bool* ran = nullptr);

private:
    /** Presses key in the open chooser until it answers (its response), a few times at most. */
    bool PressUntilAnswered(const std::string& key, std::chrono::milliseconds limit, std::source_location where);
    Screenshot TakeScreenshot(const std::string& xid, const std::string& name, const std::string& crop);
    Screenshot ScreenshotWhen(const std::function<Screenshot()>& take, const std::function<bool(const Screenshot&)>& holds,
                              std::chrono::milliseconds limit, std::source_location where);

    platform::ui::gtk::GtkRealiser* realiser_ = nullptr;
    // Bounds the prompts and modal windows the test body opens itself, outside any wait.
    std::unique_ptr<Waiting> testBound_;
};

} // namespace kvtest
