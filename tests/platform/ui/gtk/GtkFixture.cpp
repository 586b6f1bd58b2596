#include "GtkFixture.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>

#include "runloop/RunLoop.h"
#include "ui/Graphics.h"
#include "ui/gtk/PangoMeasure.h"

using namespace platform;
using namespace platform::ui;

namespace kvtest {

platform::ui::Size PangoTextSize(const std::string& text, const platform::ui::Font& font)
{
    PangoContext* context = gdk_pango_context_get_for_screen(gdk_screen_get_default());
    PangoLayout* layout = pango_layout_new(context);
    g_object_unref(context);
    PangoFontDescription* d = platform::ui::gtk::NewPangoFont(font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, text.c_str(), -1);
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return {std::ceil(logical.width / double(PANGO_SCALE)), std::ceil(logical.height / double(PANGO_SCALE))};
}

std::uint32_t Screenshot::At(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0xFFFFFFFF;
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return (std::uint32_t(rgba[i]) << 16) | (std::uint32_t(rgba[i + 1]) << 8) | rgba[i + 2];
}

std::size_t Screenshot::Colours() const
{
    std::set<std::uint32_t> seen;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            seen.insert(At(x, y));
    return seen.size();
}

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
                    break;
                }
        }
    return n;
}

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

void GtkTest::SetUp()
{
    RunLoop::Current().SetClock(SteadyClock::Instance());
    Application::ResetShared();
    ASSERT_EQ(app().GetRealisation(), Realisation::Gtk)
        << "the GTK tests need an X display: run them through ctest (xvfb-run), DISPLAY="
        << (std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "(unset)");
    realiser_ = gtk::RealiserOf(app());
    ASSERT_NE(realiser_, nullptr);
}

void GtkTest::TearDown()
{
    Application::ResetShared();
}

bool GtkTest::RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit, const std::string& mode)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred())
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            ADD_FAILURE() << "the condition did not come true within " << limit.count() << " ms";
            return false;
        }
        Turn(std::chrono::steady_clock::now() + std::chrono::milliseconds(20), mode);
    }
    return true;
}

void GtkTest::Turn(std::chrono::steady_clock::time_point until, const std::string& mode)
{
    if (auto e = app().NextEvent(kAnyEventMask, until, mode))
        app().SendEvent(*e);
    app().UpdateWindows();
}

void GtkTest::RunFor(std::chrono::milliseconds d, const std::string& mode)
{
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until)
        Turn(until, mode);
}

void GtkTest::ShowAndWait(Window& w)
{
    const int before = realiser().PaintCount(w);
    w.MakeKeyAndOrderFront();
    realiser().Sync();
    RunUntil([&] { return realiser().PaintCount(w) > before; });
    realiser().Sync();
}

std::string GtkTest::Xid(const Window& w)
{
    realiser().Sync();
    const std::uint64_t id = realiser().XWindowOf(w);
    EXPECT_NE(id, 0u) << "window " << w.WindowNumber() << " is not shown";
    return std::to_string(id);
}

std::string GtkTest::RunPumping(const std::vector<std::string>& argv, const std::string& input, int* exitCode)
{
    SpawnOptions options;
    options.argv = argv;
    options.stdinMode = input.empty() ? StreamMode::Null : StreamMode::Pipe;
    options.stdoutMode = StreamMode::Pipe;
    ChildProcess child;
    std::string error;
    if (!Spawn(options, child, error))
    {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << error;
        return {};
    }
    if (!input.empty())
    {
        if (write(child.StdinFd(), input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            ADD_FAILURE() << "cannot write to " << argv[0];
        child.CloseStdin();
    }
    fcntl(child.StdoutFd(), F_SETFL, fcntl(child.StdoutFd(), F_GETFL) | O_NONBLOCK);
    std::string out;
    auto drain = [&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(child.StdoutFd(), buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    ExitStatus status;
    for (;;)
    {
        Turn(std::chrono::steady_clock::now() + std::chrono::milliseconds(10), kDefaultMode);
        drain();
        if (!child.WaitFor(std::chrono::milliseconds(0), false, status, error))
        {
            ADD_FAILURE() << "cannot wait for " << argv[0] << ": " << error;
            break;
        }
        if (!status.timedOut)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            child.WaitFor(std::chrono::milliseconds(0), true, status, error);
            ADD_FAILURE() << argv[0] << " did not end within 20 s";
            break;
        }
    }
    drain();
    if (exitCode != nullptr)
        *exitCode = status.exited ? status.code : -1;
    return out;
}

std::string GtkTest::XclipOut(const std::string& target)
{
    int code = -1;
    std::string out = RunPumping({"xclip", "-o", "-selection", "clipboard", "-t", target}, {}, &code);
    EXPECT_EQ(code, 0) << "xclip -t " << target;
    return out;
}

std::optional<std::string> GtkTest::XclipProbe(const std::string& target)
{
    int code = -1;
    std::string out = RunPumping({"xclip", "-o", "-selection", "clipboard", "-t", target}, {}, &code);
    if (code != 0)
        return std::nullopt;
    return out;
}

void GtkTest::XclipIn(const std::string& bytes, const std::string& target)
{
    SpawnOptions options;
    options.argv = {"xclip", "-i", "-selection", "clipboard", "-t", target};
    options.stdinMode = StreamMode::Pipe;
    options.stdoutMode = StreamMode::Null;
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(Spawn(options, child, error)) << error;
    ASSERT_EQ(write(child.StdinFd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    child.CloseStdin();
    ExitStatus status;
    ASSERT_TRUE(child.Wait(status, error)) << error;
    ASSERT_TRUE(status.Succeeded());
    // xclip ends before the copy it leaves behind has taken the selection: until that copy answers, the
    // clipboard is still its former owner's (this program's, or an earlier xclip's with other bytes).
    RunUntil([&] { return XclipProbe(target) == bytes; });
}

void GtkTest::Xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    SpawnOptions options;
    options.argv = argv;
    CaptureResult result;
    std::string error;
    ASSERT_TRUE(RunAndCapture(options, "", 1 << 16, std::chrono::seconds(20), result, error)) << error;
    ASSERT_TRUE(result.status.Succeeded()) << "xdotool failed";
}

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

GtkTest::WinInfo GtkTest::XWinInfo(const std::string& xid)
{
    SpawnOptions options;
    options.argv = {"xwininfo", "-id", xid};
    CaptureResult result;
    std::string error;
    EXPECT_TRUE(RunAndCapture(options, "", 1 << 16, std::chrono::seconds(20), result, error)) << error;
    WinInfo info;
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
    return TakeScreenshot("root", name, std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) +
                                            "+" + std::to_string(y));
}

Screenshot GtkTest::ScreenshotWhen(const std::function<Screenshot()>& take,
                                   const std::function<bool(const Screenshot&)>& holds, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        realiser().Sync();
        Screenshot shot = take();
        if (shot.rgba.empty() || holds(shot) || std::chrono::steady_clock::now() >= deadline)
            return shot;
        RunFor(std::chrono::milliseconds(50));
    }
}

Screenshot GtkTest::ScreenshotWhen(const std::string& xid, const std::string& name,
                                   const std::function<bool(const Screenshot&)>& holds, std::chrono::milliseconds limit)
{
    return ScreenshotWhen([&] { return TakeScreenshot(xid, name); }, holds, limit);
}

Screenshot GtkTest::ScreenAreaWhen(int x, int y, int width, int height, const std::string& name,
                                   const std::function<bool(const Screenshot&)>& holds, std::chrono::milliseconds limit)
{
    return ScreenshotWhen([&] { return TakeScreenArea(x, y, width, height, name); }, holds, limit);
}

Screenshot GtkTest::TakeScreenshot(const std::string& xid, const std::string& name)
{
    return TakeScreenshot(xid, name, "");
}

Screenshot GtkTest::TakeScreenshot(const std::string& xid, const std::string& name, const std::string& crop)
{
    Screenshot shot;
    const std::string folder = KV_SCREENSHOT_DIR;
    mkdir(folder.c_str(), 0755);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    shot.path = folder + "/" + test->test_suite_name() + "." + test->name() + "-" + name + ".png";
    SpawnOptions options;
    options.argv = {"import", "-window", xid};
    if (!crop.empty())
        options.argv.insert(options.argv.end(), {"-crop", crop, "+repage"});
    options.argv.push_back(shot.path);
    CaptureResult result;
    std::string error;
    EXPECT_TRUE(RunAndCapture(options, "", 1 << 16, std::chrono::seconds(30), result, error)) << error;
    EXPECT_TRUE(result.status.Succeeded()) << "import failed for " << shot.path;
    std::shared_ptr<Image> image = Image::FromFile(shot.path, error);
    if (!image)
    {
        ADD_FAILURE() << "cannot read " << shot.path << ": " << error;
        return shot;
    }
    shot.width = image->PixelWidth();
    shot.height = image->PixelHeight();
    shot.rgba = image->Rgba();
    return shot;
}

} // namespace kvtest
