/*
 * Runs display tests against a real X server: it shows the model's windows, turns the
 * application's event loop while a test waits, and sends keys, clipboard data and screenshot
 * requests through outside programs such as xdotool, xclip and import. SetUp must succeed before
 * the other helpers are used, as they rely on a fresh application and its realiser. Waits are
 * bounded at two levels: a Waiting object cancels prompts or modal windows that opened inside it
 * and outlast its limit, while a watchdog thread ends the whole process when even that brings no
 * return. Most helpers take the caller's source location, so that a failure points at the test's
 * line.
 */
#include "GtkFixture.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "runloop/RunLoop.h"
#include "ui/Graphics.h"
#include "ui/gtk/GtkFileChooser.h"
#include "ui/gtk/PangoMeasure.h"

// Last: X11's macros clash with the model's names.
#include <gdk/gdkx.h>

using namespace platform;
using namespace platform::ui;

namespace kvtest {

// Found before X11's Window of the same name.
using platform::ui::Window;

namespace {

using Clock = std::chrono::steady_clock;

std::string Where(const std::source_location& where)
{
    std::string file = where.file_name();
    if (const auto slash = file.rfind("/tests/"); slash != std::string::npos)
        file = file.substr(slash + 1);
    // A path that was cut starts at "tests/", without the leading slash, because substr began one
    // past it.
    return file + ":" + std::to_string(where.line());
}

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the limit for one test grows from 240 to 480 s and the bound set in SetUp
// from 120 to 240 s. The limit for the whole program is not scaled.
constexpr int kSlowdown = 2;
#else
constexpr int kSlowdown = 1;
#endif

/**
 * Ends the program when one test runs far longer than any should, or when the
 * program nears CTest's limit (600 s), saying which test and which wait: a
 * wait that cannot return (a loop that never gives control back) must not
 * hold the program until CTest kills it without a word.
 */
class Watchdog
{
public:
    static Watchdog& Instance()
    {
        static Watchdog* dog = new Watchdog; // never destroyed: its thread may outlive static destruction
        return *dog;
    }
    // Restarts the clock for one test and forgets any waits still listed, so that a report names
    // nothing from an earlier test.
    void TestStarted(std::string name)
    {
        std::lock_guard lock(mutex_);
        test_ = std::move(name);
        testStart_ = Clock::now();
        waits_.clear();
    }
    // With an empty name the limit for one test no longer applies, but the program's limit goes on
    // counting between tests.
    void TestEnded()
    {
        std::lock_guard lock(mutex_);
        test_.clear();
        waits_.clear();
    }
    // Waits are pushed and popped as Waiting objects come and go, so the last entry is the
    // innermost one as long as those objects nest.
    void Push(const std::string& wait)
    {
        std::lock_guard lock(mutex_);
        waits_.push_back(wait);
    }
    void Pop()
    {
        // The list may have been cleared between a push and its pop by TestStarted or TestEnded,
        // so an empty list is accepted here.
        std::lock_guard lock(mutex_);
        if (!waits_.empty())
            waits_.pop_back();
    }

private:
    static constexpr auto kTestLimit = std::chrono::seconds(240 * kSlowdown);
    // Leaves 30 s before CTest's own limit, time enough to print which wait was stuck.
    static constexpr auto kProgramLimit = std::chrono::seconds(570);

    Watchdog() : programStart_(Clock::now())
    {
        // The thread starts in the constructor's body, when all members, including those declared
        // below, are initialised. It is detached, so nothing has to join it at exit.
        std::thread([this] { Watch(); }).detach();
    }
    // Runs on its own thread, so it still gets its turn when the main thread is stuck in a loop
    // that never returns.
    void Watch()
    {
        std::unique_lock lock(mutex_);
        for (;;)
        {
            // Gives up the mutex while it sleeps, so tests can push and pop waits in between. It
            // serves as a tick of about a second; an early wake does no harm, since both limits
            // are checked against the clock again.
            wake_.wait_for(lock, std::chrono::seconds(1));
            const auto now = Clock::now();
            // The name is checked first because testStart_ has no meaningful value before the
            // first test. When both limits are passed, the report speaks of the test.
            const bool testTooLong = !test_.empty() && now - testStart_ > kTestLimit;
            if (!testTooLong && now - programStart_ <= kProgramLimit)
                continue;
            std::ostringstream out;
            out << "\n*** watchdog: " << (test_.empty() ? std::string("the program") : test_) << " ran "
                << std::chrono::duration_cast<std::chrono::seconds>(now - (testTooLong ? testStart_ : programStart_)).count()
                << " s, beyond the " << (testTooLong ? kTestLimit : kProgramLimit).count() << " s any "
                << (testTooLong ? "test" : "display test program") << " may take\n";
            if (waits_.empty())
                out << "*** no wait of the fixture was in progress\n";
            // Prints from the innermost wait outwards: with A pushed before B, it says "waiting
            // for B" and then "inside the wait for A".
            for (auto it = waits_.rbegin(); it != waits_.rend(); ++it)
                out << (it == waits_.rbegin() ? "*** waiting for " : "***   inside the wait for ") << *it << "\n";
            const std::string text = out.str();
            // Written to both streams, so the report is seen even where just one of them is kept.
            std::fputs(text.c_str(), stderr);
            std::fputs(text.c_str(), stdout);
            std::fflush(stderr);
            std::fflush(stdout);
            // Leaves without running static destructors or exit handlers, which could block on the
            // very state that hangs; that is why the streams are flushed by hand above. The
            // nonzero code makes the run count as failed.
            std::_Exit(3);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    const Clock::time_point programStart_;
    std::string test_;
    Clock::time_point testStart_;
    std::vector<std::string> waits_; // the innermost last
};

// Started with the program, so its limit counts from the program's start.
[[maybe_unused]] Watchdog& g_watchdog = Watchdog::Instance();

// Null when there is no shared application. It does not keep the result, because SetUp and
// TearDown replace the application.
gtk::GtkRealiser* CurrentRealiser()
{
    Application* app = Application::SharedIfExists();
    return app != nullptr ? gtk::RealiserOf(*app) : nullptr;
}

// Finds the GTK widget behind an X window id given as text. Only windows that GDK knows in this
// process can be found; another program's window gives null.
GtkWidget* WidgetOfXid(const std::string& xid)
{
    char* end = nullptr;
    // Base 0 accepts both forms in which ids are written: "4194307" and "0x400003" are the same
    // window. Text without a number, such as "root", leaves end at the start and gives null.
    const unsigned long id = std::strtoul(xid.c_str(), &end, 0);
    if (end == xid.c_str() || id == 0)
        return nullptr;
    GdkWindow* window = gdk_x11_window_lookup_for_display(gdk_display_get_default(), id);
    if (window == nullptr)
        return nullptr;
    // GDK keeps the owning widget as the window's user data; it can be null, so it is checked
    // before the cast.
    gpointer widget = nullptr;
    gdk_window_get_user_data(window, &widget);
    return widget != nullptr && GTK_IS_WIDGET(widget) ? GTK_WIDGET(widget) : nullptr;
}

} // namespace

GtkTest::Waiting::Waiting(GtkTest& test, std::string what, std::chrono::milliseconds limit, std::source_location where)
    : test_(test), described_(std::move(what) + " (" + Where(where) + ")"), deadline_(Clock::now() + limit)
{
    // Pushed before the early return below, because the destructor pops in every case and the two
    // must balance.
    Watchdog::Instance().Push(described_ + ", limit " + std::to_string(limit.count()) + " ms");
    // The realiser is asked for afresh: a test may replace the application.
    gtk::GtkRealiser* realiser = CurrentRealiser();
    if (realiser == nullptr)
        return;
    // What is already open now is the baseline, and just what comes on top of it may be cancelled.
    // A wait that runs while a chooser is being driven therefore leaves that chooser alone.
    promptsBefore_ = realiser->OpenPrompts();
    modalBefore_ = test_.app().ModalWindow();
    // The guard fires only in a loop that turns inside this wait's frame once
    // the frame itself could have seen its limit: a nested loop holds it.
    loop_ = &test_.app().Loop();
    // With a limit of 2 s the guard first fires after 3 s, by when a polling loop in the wait's
    // own frame has noticed the expiry and ended it. It then repeats every 200 ms, so a prompt
    // that opens after the first was cancelled is caught too. The common modes let it run in
    // nested loops as well.
    guard_ = loop_->AddTimer(
        limit + std::chrono::seconds(1), [this] { CancelNested(); }, std::chrono::milliseconds(200), CommonModes());
}

GtkTest::Waiting::~Waiting()
{
    // The timer's callback holds this object's address, so it must be gone before the object is.
    if (guard_ != 0)
        loop_->CancelTimer(guard_);
    Watchdog::Instance().Pop();
}

// Closes what was opened inside this wait and notes it in cancelled_, whose text callers put in
// their failure message. An empty text means nothing had to be cancelled.
void GtkTest::Waiting::CancelNested()
{
    std::string what;
    gtk::GtkRealiser* realiser = CurrentRealiser();
    Application* app = Application::SharedIfExists();
    if (realiser == nullptr || app == nullptr)
        return;
    const std::size_t prompts = realiser->OpenPrompts();
    // Prompts go first; a modal window is looked at on a tick that finds no new prompt. With 1
    // prompt open before and 3 now, the note says 2.
    if (prompts > promptsBefore_)
    {
        what = std::to_string(prompts - promptsBefore_) + " prompt(s) (file chooser, alert or menu)";
        realiser->CancelPrompts(promptsBefore_);
    }
    else if (Window* modal = app->ModalWindow(); modal != nullptr && modal != modalBefore_)
    {
        // A modal window that was already running when the wait began is not touched.
        what = "the modal window \"" + modal->Title() + "\"";
        app->AbortModal();
    }
    if (what.empty())
        return;
    // Several ticks may each cancel something, so the notes are joined in order as "..., then
    // ...".
    if (!cancelled_.empty())
        cancelled_ += ", then ";
    cancelled_ += what;
}

// Measures text with Pango directly, to give tests a size to compare the model's own against. It
// uses the logical extents, which include the line's spacing, not just the inked pixels.
platform::ui::Size PangoTextSize(const std::string& text, const platform::ui::Font& font)
{
    PangoContext* context = gdk_pango_context_get_for_screen(gdk_screen_get_default());
    PangoLayout* layout = pango_layout_new(context);
    // The layout holds its own reference to the context, so this one can be given back at once.
    g_object_unref(context);
    PangoFontDescription* d = platform::ui::gtk::NewPangoFont(font);
    pango_layout_set_font_description(layout, d);
    // The layout took a copy of the description, so the caller still owns this one and frees it.
    pango_font_description_free(d);
    pango_layout_set_text(layout, text.c_str(), -1);
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    // Extents come in units of 1/PANGO_SCALE (1024) pixel and are rounded up, so that the text
    // fits: 50000 units are 48.83 pixels and give 49.
    return {std::ceil(logical.width / double(PANGO_SCALE)), std::ceil(logical.height / double(PANGO_SCALE))};
}

std::uint32_t Screenshot::At(int x, int y) const
{
    // Outside the picture the result has its top byte set, so it equals no 0xRRGGBB colour and a
    // comparison with an expected one fails without reading out of bounds.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0xFFFFFFFF;
    // Pixels lie row by row, four bytes each: at width 200 the pixel (3, 2) starts at byte (2 *
    // 200 + 3) * 4 = 1612. The alpha byte is left out of the result.
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return (std::uint32_t(rgba[i]) << 16) | (std::uint32_t(rgba[i + 1]) << 8) | rgba[i + 2];
}

// Tells a drawn window from a blank one: a plain fill gives 1, an empty picture 0. Colours that
// differ in a single step of one channel count as two.
std::size_t Screenshot::Colours() const
{
    std::set<std::uint32_t> seen;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            seen.insert(At(x, y));
    return seen.size();
}

// Counts in the half-open box [x0, x1) x [y0, y1), clipped to the picture. A pixel counts when any
// channel is off by more than the tolerance: against 0xFF0000 with tolerance 8, 0xF80000 is off by
// 7 and passes, while 0xF00000 is off by 15 and counts.
std::size_t Screenshot::CountUnlike(std::uint32_t colour, int x0, int y0, int x1, int y1, int tolerance) const
{
    std::size_t n = 0;
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
        {
            const std::uint32_t c = At(x, y);
            for (int shift : {0, 8, 16})
                if (std::abs(int((c >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) > tolerance)
                {
                    ++n;
                    // One channel is enough; going on would count the same pixel up to three
                    // times.
                    break;
                }
        }
    return n;
}

// A pixel is dark when all three channels are below 110, so 0x6D6D6D counts and 0x6E6E6E does not.
// Strong red, green or blue is not dark, which lets a test find black text beside coloured shapes.
// The box is half-open and clipped.
std::size_t Screenshot::CountDark(int x0, int y0, int x1, int y1) const
{
    std::size_t n = 0;
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
        {
            const std::uint32_t c = At(x, y);
            if (((c >> 16) & 0xFF) < 110 && ((c >> 8) & 0xFF) < 110 && (c & 0xFF) < 110)
                ++n;
        }
    return n;
}

namespace {

/**
 * Waits until the font library has read its configuration. The toolkit has it
 * read on a thread of its own, which reads the environment as it goes; the
 * tests change the environment (their home and folders) once the toolkit is
 * up, and a change made while that thread reads would crash it. Listing the
 * font families waits for the reading to end, and it happens once a process.
 */
void WaitForFontLoading()
{
    // A static initialised by a call runs that call the first time through and skips it in later
    // tests of the same process.
    static const bool loaded = [] {
        PangoFontFamily** families = nullptr;
        int count = 0;
        pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &count);
        // Just the array is the caller's to free; the families in it belong to the font map.
        g_free(families);
        return true;
    }();
    (void)loaded;
}

} // namespace

// The watchdog is told first, so that a hang in the rest of the setup is already charged to this
// test. The application is then replaced, so each test starts without windows left over from
// another.
void GtkTest::SetUp()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    Watchdog::Instance().TestStarted(test != nullptr ? std::string(test->test_suite_name()) + "." + test->name()
                                                     : std::string("a display test"));
    // Limits here are measured on the steady clock, while the guards are timers of the run loop; a
    // loop clock that follows real time keeps the two in step.
    RunLoop::Current().SetClock(SteadyClock::Instance());
    Application::ResetShared();
    ASSERT_EQ(app().GetRealisation(), Realisation::Gtk)
        << "the GTK tests need an X display: run them through ctest (xvfb-run), DISPLAY="
        << (std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "(unset)");
    realiser_ = gtk::RealiserOf(app());
    ASSERT_NE(realiser_, nullptr);
    WaitForFontLoading();
    // Comes last because a Waiting needs the realiser to arm its guard. As the outermost wait it
    // catches what no inner wait covers, such as a modal loop the test body entered itself, at
    // half the watchdog's limit for one test.
    testBound_ = std::make_unique<Waiting>(*this, "the prompts and modal windows the test opened to end",
                                           std::chrono::seconds(120 * kSlowdown));
}

void GtkTest::TearDown()
{
    // The pointer is null when SetUp stopped at one of its assertions, since TearDown runs even
    // then.
    if (testBound_ && !testBound_->Cancelled().empty())
        ADD_FAILURE() << "the test ran past " << 120 * kSlowdown << " s with " << testBound_->Cancelled()
                      << " open; it was cancelled";
    // Must go before the application is reset, because its destructor cancels a timer on that
    // application's loop.
    testBound_.reset();
    realiser_ = nullptr;
    Application::ResetShared();
    // Told last, so that a hang while the application is being destroyed is still reported under
    // this test's name.
    Watchdog::Instance().TestEnded();
}

bool GtkTest::RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit, const std::string& mode,
                       std::source_location where)
{
    return RunUntil("the condition", pred, limit, mode, where);
}

// The condition is tested before the clock, so one that already holds returns true without a turn,
// and one that comes true in the last turn still counts. Running out adds a failure and returns
// false but does not stop the test; callers that depend on the result must check it.
bool GtkTest::RunUntil(const std::string& what, const std::function<bool()>& pred, std::chrono::milliseconds limit,
                       const std::string& mode, std::source_location where)
{
    Waiting wait(*this, what, limit, where);
    while (!pred())
    {
        if (wait.Expired())
        {
            ADD_FAILURE_AT(where.file_name(), where.line())
                << "waited " << limit.count() << " ms for " << what << " in vain"
                << (wait.Cancelled().empty() ? std::string()
                                             : "; meanwhile " + wait.Cancelled() +
                                                   " opened inside the wait stayed open, and was cancelled");
            return false;
        }
        // Waits at most 20 ms for an event, so a condition that no event announces, such as the
        // state of another process, is still looked at regularly.
        Turn(std::chrono::steady_clock::now() + std::chrono::milliseconds(20), mode);
    }
    return true;
}

// Handles at most one event, waiting for it until the given time. The windows are updated even
// when none came, so that views marked for display are drawn in a quiet loop too. The mode has to
// be that of the loop in progress, such as the modal panel's while a chooser is up.
void GtkTest::Turn(std::chrono::steady_clock::time_point until, const std::string& mode)
{
    if (auto e = app().NextEvent(kAnyEventMask, until, mode))
        app().SendEvent(*e);
    app().UpdateWindows();
}

void GtkTest::RunFor(std::chrono::milliseconds d, const std::string& mode)
{
    const auto until = std::chrono::steady_clock::now() + d;
    // Each turn gets the final time as its limit, so a quiet loop sleeps through in one turn
    // instead of polling.
    while (std::chrono::steady_clock::now() < until)
        Turn(until, mode);
}

void GtkTest::ShowAndWait(Window& w, std::source_location where)
{
    // Read before the window is shown. Taken afterwards, the count could already include the first
    // paint, and the wait would look for a second one that need not come.
    const int before = realiser().PaintCount(w);
    w.MakeKeyAndOrderFront();
    realiser().Sync();
    RunUntil("window \"" + w.Title() + "\" to be mapped and painted", [&] { return realiser().PaintCount(w) > before; },
             std::chrono::seconds(20), kDefaultMode, where);
    // Paint requests just issued may still be on their way to the server, and a screenshot taken
    // by another program sees what has arrived there.
    realiser().Sync();
}

// Says whether keys sent now would reach the window. The cheap checks on GTK's own state come
// first, and a process is started just when GTK has not yet noted the focus.
bool GtkTest::HasKeyboard(const std::string& xid)
{
    GtkWidget* widget = WidgetOfXid(xid);
    if (widget == nullptr || !GTK_IS_WINDOW(widget) || !gtk_widget_get_realized(widget) ||
        !gtk_widget_get_mapped(widget))
        return false;
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!gdk_window_is_viewable(window) || (gdk_window_get_state(window) & GDK_WINDOW_STATE_WITHDRAWN) != 0)
        return false;
    if (gtk_window_has_toplevel_focus(GTK_WINDOW(widget)))
        return true;
    // The server sends keys to its focus window, and GTK takes the FocusIn
    // before any key that follows it, whether or not it has taken it yet.
    SpawnOptions options;
    // With -f xdotool reports the window that has the focus itself, rather than looking for a
    // suitable parent of it.
    options.argv = {"xdotool", "getwindowfocus", "-f"};
    CaptureResult result;
    std::string error;
    if (!RunAndCapture(options, "", 1 << 12, std::chrono::seconds(20), result, error) || !result.status.Succeeded())
        return false;
    // xdotool prints a decimal number, while the id passed in may also be hexadecimal, hence the
    // different bases.
    return std::strtoull(result.output.c_str(), nullptr, 10) == std::strtoull(xid.c_str(), nullptr, 0);
}

// Goes in three steps: mapped on the server, focus requested, focus confirmed. Both polls get the
// full limit, so the call can last longer than the limit itself. The mode must be that of the loop
// now running.
bool GtkTest::FocusAndWait(const std::string& xid, std::chrono::milliseconds limit, const std::string& mode,
                           std::source_location where)
{
    Waiting wait(*this, "window " + xid + " to take the keyboard", limit, where);
    // Until the server has mapped the window it refuses it the focus (GDK
    // counts it shown before that); xdotool's --sync then waits for the focus
    // itself, which a busy server gives late.
    if (!RunUntil("the X server to map window " + xid, [&] { return XWinInfo(xid).mapState == "IsViewable"; }, limit,
                  mode, where))
        return false;
    Xdotool({"windowfocus", "--sync", xid}, where);
    return RunUntil("window " + xid + " to have the keyboard focus", [&] { return HasKeyboard(xid); }, limit, mode,
                    where);
}

bool GtkTest::FocusAndWait(const Window& w, std::chrono::milliseconds limit, const std::string& mode,
                           std::source_location where)
{
    return FocusAndWait(Xid(w), limit, mode, where);
}

std::string GtkTest::Xid(const Window& w)
{
    // The window's latest state must have reached the server before its id is handed to another
    // program.
    realiser().Sync();
    const std::uint64_t id = realiser().XWindowOf(w);
    // For a window that is not shown this adds a failure and the caller gets "0", not an id it can
    // use.
    EXPECT_NE(id, 0u) << "window " << w.WindowNumber() << " is not shown";
    return std::to_string(id);
}

// Runs a program while turning this one's event loop. xclip may ask for a clipboard that this very
// program owns, and the answer is given by the loop; a blocking wait would leave both waiting for
// each other.
std::string GtkTest::RunPumping(const std::vector<std::string>& argv, const std::string& input, int* exitCode,
                                std::source_location where)
{
    Waiting wait(*this, argv[0] + " to end", std::chrono::seconds(20), where);
    SpawnOptions options;
    options.argv = argv;
    options.stdinMode = input.empty() ? StreamMode::Null : StreamMode::Pipe;
    options.stdoutMode = StreamMode::Pipe;
    ChildProcess child;
    std::string error;
    if (!Spawn(options, child, error))
    {
        ADD_FAILURE_AT(where.file_name(), where.line()) << "cannot start " << argv[0] << ": " << error;
        return {};
    }
    if (!input.empty())
    {
        if (write(child.StdinFd(), input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            ADD_FAILURE_AT(where.file_name(), where.line()) << "cannot write to " << argv[0];
        // Closing the pipe is the end of input, for which a program reading its stdin to the end
        // waits.
        child.CloseStdin();
    }
    // Reads must not block, or the loop would stop turning whenever the child has nothing to say.
    fcntl(child.StdoutFd(), F_SETFL, fcntl(child.StdoutFd(), F_GETFL) | O_NONBLOCK);
    std::string out;
    auto drain = [&] {
        char buf[4096];
        ssize_t n;
        // Stops at 0, when the child has closed its end, as well as at -1, when nothing is there
        // at the moment; it is called again after the next turn.
        while ((n = read(child.StdoutFd(), buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    ExitStatus status;
    for (;;)
    {
        Turn(std::chrono::steady_clock::now() + std::chrono::milliseconds(10), kDefaultMode);
        drain();
        // A limit of 0 ms makes this a poll. A status that timed out means the child still runs;
        // any other ends the loop.
        if (!child.WaitFor(std::chrono::milliseconds(0), false, status, error))
        {
            ADD_FAILURE_AT(where.file_name(), where.line()) << "cannot wait for " << argv[0] << ": " << error;
            break;
        }
        if (!status.timedOut)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            child.WaitFor(std::chrono::milliseconds(0), true, status, error);
            ADD_FAILURE_AT(where.file_name(), where.line()) << "waited 20 s in vain for " << argv[0] << " to end";
            break;
        }
    }
    // The child may have written more between the last read and its end; that output still sits in
    // the pipe.
    drain();
    // A child that did not end by an exit of its own, for instance one stopped by a signal, is
    // reported as -1, which differs from any real exit code.
    if (exitCode != nullptr)
        *exitCode = status.exited ? status.code : -1;
    return out;
}

std::string GtkTest::XclipOut(const std::string& target, std::source_location where)
{
    int code = -1;
    std::string out = RunPumping({"xclip", "-o", "-selection", "clipboard", "-t", target}, {}, &code, where);
    // A failure here is noted without stopping the test; the caller then gets whatever was
    // printed.
    EXPECT_EQ(code, 0) << "xclip -t " << target << " (" << Where(where) << ")";
    return out;
}

// Unlike XclipOut it takes a failing xclip as an answer, not as an error, so it can be polled. No
// value means the target could not be had, which differs from a target that holds no bytes.
std::optional<std::string> GtkTest::XclipProbe(const std::string& target)
{
    int code = -1;
    std::string out = RunPumping({"xclip", "-o", "-selection", "clipboard", "-t", target}, {}, &code);
    if (code != 0)
        return std::nullopt;
    return out;
}

void GtkTest::XclipIn(const std::string& bytes, const std::string& target, std::source_location where)
{
    SpawnOptions options;
    options.argv = {"xclip", "-i", "-selection", "clipboard", "-t", target};
    options.stdinMode = StreamMode::Pipe;
    // The copy of xclip that stays behind inherits its output; a pipe would be held open by it
    // after the first process ended.
    options.stdoutMode = StreamMode::Null;
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(Spawn(options, child, error)) << error;
    ASSERT_EQ(write(child.StdinFd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // xclip reads its input to the end before it offers the selection, so the pipe must be closed
    // before the wait below.
    child.CloseStdin();
    ExitStatus status;
    ASSERT_TRUE(child.Wait(status, error)) << error;
    ASSERT_TRUE(status.Succeeded());
    // xclip ends before the copy it leaves behind has taken the selection: until that copy answers, the
    // clipboard is still its former owner's (this program's, or an earlier xclip's with other bytes).
    RunUntil("the copy of xclip to serve the bytes under " + target, [&] { return XclipProbe(target) == bytes; },
             std::chrono::seconds(20), kDefaultMode, where);
}

void GtkTest::Xdotool(const std::vector<std::string>& args, std::source_location where)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    SpawnOptions options;
    options.argv = argv;
    CaptureResult result;
    std::string error;
    std::string line;
    for (const std::string& a : args)
        line += " " + a;
    // Names the command for the watchdog while the call below runs.
    Waiting wait(*this, "xdotool" + line + " to end", std::chrono::seconds(20), where);
    // A failed assertion leaves this function, not the caller's. Callers notice it at the wait
    // that follows, which then runs out.
    ASSERT_TRUE(RunAndCapture(options, "", 1 << 16, std::chrono::seconds(20), result, error))
        << "xdotool" << line << " (" << Where(where) << "): " << error;
    ASSERT_TRUE(result.status.Succeeded()) << "xdotool" << line << " failed (" << Where(where) << ")";
}

// Does not wait for the end, so the caller can turn the event loop while the input arrives. The
// caller owns the child and has to see it through.
ChildProcess GtkTest::StartXdotool(const std::vector<std::string>& args)
{
    SpawnOptions options;
    options.argv = {"xdotool"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.stdoutMode = StreamMode::Null;
    ChildProcess child;
    std::string error;
    EXPECT_TRUE(Spawn(options, child, error)) << error;
    return child;
}

// Model coordinates grow upwards and X's downwards, so y is turned over at the top of the first
// screen: with that at 768, a point at y 700 becomes 68. Both values are rounded to whole pixels
// and returned as text for xdotool's arguments.
std::vector<std::string> GtkTest::XPoint(Point screen) const
{
    const Rect main = platform::ui::App().Screens().front().frame;
    return {std::to_string(static_cast<long>(std::lround(screen.x))),
            std::to_string(static_cast<long>(std::lround(main.MaxY() - screen.y)))};
}

std::vector<std::string> GtkTest::XPoint(const Window& w, Point inWindow) const
{
    return XPoint(w.ConvertPointToScreen(inWindow));
}

std::string GtkTest::XProp(const std::string& xid, const std::string& property)
{
    SpawnOptions options;
    options.argv = {"xprop", "-id", xid, property};
    CaptureResult result;
    std::string error;
    EXPECT_TRUE(RunAndCapture(options, "", 1 << 16, std::chrono::seconds(20), result, error)) << error;
    return result.output;
}

// Asks the X server's side of the story through xwininfo instead of the toolkit, which may count a
// window as shown earlier. Each call starts a process.
GtkTest::WinInfo GtkTest::XWinInfo(const std::string& xid)
{
    SpawnOptions options;
    options.argv = {"xwininfo", "-id", xid};
    CaptureResult result;
    std::string error;
    EXPECT_TRUE(RunAndCapture(options, "", 1 << 16, std::chrono::seconds(20), result, error)) << error;
    WinInfo info;
    // Reads the whole number after "label:", so "Width: 200" gives 200. A label that is not found
    // gives -1, which for a position can also be a real value. Labels are matched with their case.
    auto number = [&](const char* label) {
        std::smatch m;
        const std::regex re(std::string(label) + R"(:\s*(-?\d+))");
        return std::regex_search(result.output, m, re) ? std::stoi(m[1]) : -1;
    };
    info.x = number("Absolute upper-left X");
    info.y = number("Absolute upper-left Y");
    info.width = number("Width");
    info.height = number("Height");
    std::smatch m;
    // Stays empty when the line is not found, so it compares unequal to "IsViewable" and a poll on
    // it goes on.
    if (std::regex_search(result.output, m, std::regex(R"(Map State:\s*(\w+))")))
        info.mapState = m[1];
    return info;
}

Screenshot GtkTest::TakeScreenshot(const Window& w, const std::string& name)
{
    return TakeScreenshot(Xid(w), name);
}

Screenshot GtkTest::TakeScreenArea(int x, int y, int width, int height, const std::string& name)
{
    // Builds the geometry as WIDTHxHEIGHT+X+Y: 200 by 100 at (30, 40) becomes "200x100+30+40". The
    // position is in X's coordinates, from the top-left of the screen.
    return TakeScreenshot("root", name, std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) +
                                            "+" + std::to_string(y));
}

// Takes pictures until one satisfies the check, for drawing whose end no event announces. When
// time runs out it returns the last picture without a failure, so the caller has to check the
// result again. At least one picture is taken, however short the limit.
Screenshot GtkTest::ScreenshotWhen(const std::function<Screenshot()>& take,
                                   const std::function<bool(const Screenshot&)>& holds, std::chrono::milliseconds limit,
                                   std::source_location where)
{
    Waiting wait(*this, "a picture that holds", limit, where);
    for (;;)
    {
        realiser().Sync();
        Screenshot shot = take();
        // An empty picture means that taking it already failed and was reported; trying again
        // would just repeat the failure.
        if (shot.rgba.empty() || holds(shot))
            return shot;
        if (wait.Expired())
        {
            // The caller's checks fail on the picture; this says which wait gave it.
            std::fprintf(stderr, "%s: waited %lld ms in vain for a picture that holds; checking the last one (%s)\n",
                         Where(where).c_str(), static_cast<long long>(limit.count()), shot.path.c_str());
            return shot;
        }
        // The loop has to turn between pictures, or what is being waited for would never be drawn.
        RunFor(std::chrono::milliseconds(50));
    }
}

Screenshot GtkTest::ScreenshotWhen(const std::string& xid, const std::string& name,
                                   const std::function<bool(const Screenshot&)>& holds, std::chrono::milliseconds limit,
                                   std::source_location where)
{
    return ScreenshotWhen([&] { return TakeScreenshot(xid, name); }, holds, limit, where);
}

Screenshot GtkTest::ScreenAreaWhen(int x, int y, int width, int height, const std::string& name,
                                   const std::function<bool(const Screenshot&)>& holds, std::chrono::milliseconds limit,
                                   std::source_location where)
{
    return ScreenshotWhen([&] { return TakeScreenArea(x, y, width, height, name); }, holds, limit, where);
}

Screenshot GtkTest::TakeScreenshot(const std::string& xid, const std::string& name)
{
    return TakeScreenshot(xid, name, "");
}

Screenshot GtkTest::TakeScreenshot(const std::string& xid, const std::string& name, const std::string& crop)
{
    Screenshot shot;
    const std::string folder = KV_SCREENSHOT_DIR;
    // The result is not looked at, since the folder usually exists already; if it cannot be made,
    // import fails and is reported below.
    mkdir(folder.c_str(), 0755);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The running test is part of the name, so this works just inside a test. Two pictures with
    // the same name in one test share a file, and the later one replaces the earlier.
    shot.path = folder + "/" + test->test_suite_name() + "." + test->name() + "-" + name + ".png";
    SpawnOptions options;
    options.argv = {"import", "-window", xid};
    // Without +repage the file would keep its offset on the screen; with it the cropped picture
    // starts at its own (0, 0).
    if (!crop.empty())
        options.argv.insert(options.argv.end(), {"-crop", crop, "+repage"});
    // Taken under a name of this process's own and then renamed, so that two
    // runs of one program (two build trees, a repeated run) never read each
    // other's half-written shot.
    const std::string taking = shot.path + "." + std::to_string(::getpid()) + ".png";
    options.argv.push_back(taking);
    CaptureResult result;
    std::string error;
    EXPECT_TRUE(RunAndCapture(options, "", 1 << 16, std::chrono::seconds(30), result, error)) << error;
    EXPECT_TRUE(result.status.Succeeded()) << "import failed for " << shot.path;
    // Read before the rename, while the file still has the name that belongs to this process.
    std::shared_ptr<Image> image = Image::FromFile(taking, error);
    if (std::rename(taking.c_str(), shot.path.c_str()) != 0)
        std::remove(taking.c_str());
    if (!image)
    {
        ADD_FAILURE() << "cannot read " << shot.path << ": " << error;
        // Callers recognise the failure by the empty pixels and zero size; the path is set all the
        // same.
        return shot;
    }
    shot.width = image->PixelWidth();
    shot.height = image->PixelHeight();
    shot.rgba = image->Rgba();
    return shot;
}

// Looked up anew at each use instead of being kept, because the chooser can close during any turn
// of the loop.
GtkWidget* GtkTest::OpenFileChooser()
{
    const std::uint64_t xid = gtk::FileChooserXWindow();
    return xid != 0 ? WidgetOfXid(std::to_string(xid)) : nullptr;
}

namespace {

/** The chooser's focused text entry, once it is realised, mapped and has the focus; null before. */
GtkEntry* FocusedEntry(GtkWidget* chooser)
{
    if (chooser == nullptr || !GTK_IS_WINDOW(chooser))
        return nullptr;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(chooser));
    // A window remembers its focus widget even while another window has the keyboard;
    // gtk_widget_has_focus adds that keys really arrive here now.
    if (focus == nullptr || !GTK_IS_ENTRY(focus) || !gtk_widget_get_realized(focus) || !gtk_widget_get_mapped(focus) ||
        !gtk_widget_has_focus(focus))
        return nullptr;
    return GTK_ENTRY(focus);
}

} // namespace

// Each step runs only if the ones before it worked, and any failure ends in the cancel at the
// bottom, without which the chooser's loop would go on holding the test. True means that the
// chooser answered Return, not that the control accepted the file. Must be called from inside the
// chooser's own loop, as the waits use its mode.
bool GtkTest::ChooseInFileChooser(const std::string& name, std::chrono::milliseconds limit, std::source_location where)
{
    const std::string chooserXid = std::to_string(gtk::FileChooserXWindow());
    bool ok = chooserXid != "0";
    if (!ok)
        ADD_FAILURE_AT(where.file_name(), where.line()) << "no file chooser is open to type " << name << " into";
    ok = ok && FocusAndWait(chooserXid, limit, kModalPanelRunLoopMode, where);
    if (ok)
    {
        // Ctrl+L brings up the entry for a typed location; the entry may appear a few turns later,
        // so it is waited for.
        Xdotool({"key", "ctrl+l"}, where);
        ok = RunUntil("the chooser's location entry to be realised, mapped and focused after Ctrl+L",
                      [] { return FocusedEntry(OpenFileChooser()) != nullptr; }, limit, kModalPanelRunLoopMode, where);
    }
    // The whole name at once, once the entry is up: each part of a path typed
    // on its own makes the entry load that folder, and a Return that comes
    // while it loads is not answered.
    const std::string& typed = name;
    if (ok)
    {
        Xdotool({"type", "--delay", "20", typed}, where);
        ok = RunUntil("the location entry to show \"" + typed + "\"",
                      [&] {
                          GtkEntry* entry = FocusedEntry(OpenFileChooser());
                          if (entry == nullptr)
                              return false;
                          // A completion the entry offers follows the typed part, selected.
                          const std::string text = gtk_entry_get_text(entry);
                          gint start = 0, end = 0;
                          // With a completion selected, the typed part ends where the selection
                          // starts; otherwise it ends at the cursor. After typing "other", an
                          // entry showing "other.csv" has 5 to 9 selected, and the caret counts as
                          // 5.
                          const gint caret = gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end)
                                                 ? std::min(start, end)
                                                 : gtk_editable_get_position(GTK_EDITABLE(entry));
                          // The text is compared in bytes but GTK's positions count characters,
                          // hence g_utf8_strlen: "é.txt" has 6 bytes and 5 characters.
                          return text.compare(0, typed.size(), typed) == 0 &&
                                 caret == static_cast<gint>(g_utf8_strlen(typed.c_str(), -1));
                      },
                      limit, kModalPanelRunLoopMode, where);
    }
    if (ok)
    {
        // A completion that is still selected goes, so that Return opens what was typed.
        if (GtkEntry* entry = FocusedEntry(OpenFileChooser()); entry != nullptr && gtk_entry_get_text(entry) != typed)
        {
            // With a selection, Delete removes just that, so the typed part stays.
            Xdotool({"key", "Delete"}, where);
            ok = RunUntil("the location entry to hold only \"" + typed + "\"",
                          [&] {
                              GtkEntry* e = FocusedEntry(OpenFileChooser());
                              return e != nullptr && gtk_entry_get_text(e) == typed;
                          },
                          limit, kModalPanelRunLoopMode, where);
        }
    }
    if (ok)
        ok = PressUntilAnswered("Return", limit, where);
    if (ok)
        return true;
    // Looked up again, since the chooser may have closed during the steps above; then there is
    // nothing left to cancel.
    if (GtkWidget* chooser = OpenFileChooser())
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    return false;
}

// Learns of the answer by counting the dialog's "response" signals, so it does not depend on what
// the dialog does with its window afterwards.
bool GtkTest::PressUntilAnswered(const std::string& key, std::chrono::milliseconds limit, std::source_location where)
{
    GtkWidget* chooser = OpenFileChooser();
    if (chooser == nullptr)
        return false;
    int responses = 0;
    // The plus turns the lambda into a plain function pointer, which GTK's C interface needs. The
    // counter is a local, so the handler has to be disconnected before this function returns.
    const gulong handler = g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer count) {
        ++*static_cast<int*>(count);
    }), &responses);
    // The location entry passes over a Return that comes while it still
    // works out the typed path (it completes and loads folders as the keys
    // come, out of sight): a key the chooser did not answer is pressed again,
    // a few times at most.
    Waiting wait(*this, "the chooser to answer " + key, limit, where);
    bool answered = false;
    // Each press gets 5 s to be answered, so three take about 15 s at most, less if the limit ends
    // first.
    for (int press = 0; press < 3 && !answered && !wait.Expired(); ++press)
    {
        Xdotool({"key", key}, where);
        const auto until = Clock::now() + std::chrono::seconds(5);
        // Leaves as soon as a response is counted, so the key is not pressed again into a dialog
        // that has already answered.
        while (responses == 0 && Clock::now() < until && !wait.Expired())
            Turn(Clock::now() + std::chrono::milliseconds(20), kModalPanelRunLoopMode);
        answered = responses != 0;
    }
    g_signal_handler_disconnect(chooser, handler);
    if (!answered)
        ADD_FAILURE_AT(where.file_name(), where.line()) << "the chooser did not answer " << key << ", pressed 3 times";
    return answered;
}

// Returns true when the chooser answered Escape itself. Otherwise it is cancelled from here and
// the result is false, so the test fails but is not held.
bool GtkTest::EscapeFileChooser(std::chrono::milliseconds limit, std::source_location where)
{
    const std::string chooserXid = std::to_string(gtk::FileChooserXWindow());
    if (chooserXid != "0" && FocusAndWait(chooserXid, limit, kModalPanelRunLoopMode, where) &&
        PressUntilAnswered("Escape", limit, where))
        return true;
    // The other ways to fail have already reported themselves in the calls above.
    if (chooserXid == "0")
        ADD_FAILURE_AT(where.file_name(), where.line()) << "no file chooser is open to press Escape in";
    if (GtkWidget* chooser = OpenFileChooser())
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    return false;
}

// Opening the chooser blocks the caller in a nested loop, so what should happen inside it is set
// up beforehand and started by a timer. The returned handle owns that timer: it must be kept until
// the chooser has been answered, as dropping it cancels the watch. The bool behind ran must live
// as long.
std::shared_ptr<void> GtkTest::WhenFileChooserOpens(std::function<void()> drive, bool* ran)
{
    struct Watch
    {
        RunLoop* loop = nullptr;
        TimerId timer = 0;
        bool done = false;
        std::function<void()> drive;
        ~Watch()
        {
            if (timer != 0)
                loop->CancelTimer(timer);
        }
    };
    auto watch = std::make_shared<Watch>();
    watch->loop = &app().Loop();
    watch->drive = std::move(drive);
    if (ran != nullptr)
        *ran = false;
    // The timer gets a plain pointer. A shared one held by the loop would keep the watch alive
    // after the caller let go, and its destructor would not cancel the timer.
    Watch* w = watch.get();
    watch->timer = app().Loop().AddTimer(
        std::chrono::milliseconds(50),
        [w, ran] {
            if (w->done || gtk::FileChooserXWindow() == 0)
                return;
            // Once only: the driving turns the chooser's loop itself, and this timer with it.
            w->done = true;
            // Set before the driving starts, so it says that the chooser opened, not that it was
            // answered.
            if (ran != nullptr)
                *ran = true;
            w->drive();
        },
        std::chrono::milliseconds(50), {kModalPanelRunLoopMode});
    // The timer is registered for the modal panel mode alone, so it does not fire in the ordinary
    // loop before a panel runs.
    return watch;
}

} // namespace kvtest
