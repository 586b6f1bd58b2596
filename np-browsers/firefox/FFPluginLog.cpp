#include "FFPluginLog.h"

#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "QVMacSettings.h"
#include "ui/Application.h"
#include "ui/Description.h"
#include "ui/View.h"
#include "ui/Window.h"
#include "zot-fileio.h"
#include "zot-string.h"
#include "zot-utf.h"

using platform::ui::Rect;
using platform::ui::View;
using platform::ui::Window;

namespace {

constexpr auto kOldLogAge = std::chrono::seconds(86400);

FFLogClock& Clock()
{
    static auto* clock = new FFLogClock;
    return *clock;
}

std::string& PathOverride()
{
    static auto* path = new std::string;
    return *path;
}

std::chrono::system_clock::time_point Now()
{
    return Clock() ? Clock()() : std::chrono::system_clock::now();
}

/** "%H:%M:%S.%F " of the local time, %F being the milliseconds. */
std::string EntryTime()
{
    const auto now = Now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min, local.tm_sec,
                  int(millis < 0 ? millis + 1000 : millis));
    return text;
}

void DumpView(const View& view, const std::string& indentation)
{
    writeLog(indentation + (view.IsHidden() ? "#" : "") + platform::ui::Description(view) + " " +
             platform::ui::StringFromRect(view.Frame()) + " / " +
             platform::ui::StringFromRect(getViewScreenRect(&view)) + "\n");
    for (const std::shared_ptr<View>& subview : view.Subviews())
        if (subview)
            DumpView(*subview, "  " + indentation);
}

void DumpWindow(const Window& window, const std::string& indentation)
{
    writeLog(indentation + (window.IsVisible() ? "" : "#") + platform::ui::Description(window) + " " +
             platform::ui::StringFromRect(window.Frame()) + "\n");
    for (const Window* child : window.ChildWindows())
        if (child != nullptr)
            DumpWindow(*child, indentation + "  ");
}

} // namespace

void FFPluginLogSetClock(FFLogClock clock)
{
    Clock() = std::move(clock);
}

void FFPluginLogSetPath(const std::string& path)
{
    PathOverride() = path;
}

std::string FFPluginLogPath()
{
    if (!PathOverride().empty())
        return PathOverride();
    return QVMacSettings::userAppDataPath() + "/ff_plugin.log";
}

bool appendToFile(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno != ENOENT)
            return false;
        ZotTermErr err;
        CStringW errText;
        return XwWriteFileAtomic(QvUtf8ToUnicode(path.c_str()), text.data(), text.size(), 0600, err, errText);
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    const bool closed = ::close(fd) == 0;
    return done == text.size() && closed;
}

bool writeLog(const std::string& text)
{
    return appendToFile(FFPluginLogPath(), EntryTime() + text);
}

bool writeLogf(const char16_t* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    CStringW text;
    text.FormatV(pattern, args);
    va_end(args);
    return writeLog(QvUnicodeToUtf8(text).GetString());
}

bool FFPluginLogCreationTime(const std::string& path, std::chrono::system_clock::time_point& created)
{
    struct statx sx{};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &sx) != 0)
        return false;
    const statx_timestamp& t = (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime : sx.stx_ctime;
    created = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
    return true;
}

bool removeOldLog()
{
    std::chrono::system_clock::time_point created;
    if (FFPluginLogCreationTime(FFPluginLogPath(), created) && Now() - created > kOldLogAge)
        return removeLog();
    return true;
}

bool removeLog()
{
    return ::unlink(FFPluginLogPath().c_str()) == 0;
}

Rect getViewScreenRect(const View* view)
{
    if (view == nullptr)
        return Rect();
    Rect rect = view->ConvertRectToView(view->Bounds(), nullptr);
    if (const Window* window = view->GetWindow())
        rect.origin = window->ConvertPointToScreen(rect.origin);
    return rect;
}

std::optional<std::vector<std::string>> stackTrace()
{
    void* frames[128];
    const int count = ::backtrace(frames, 128);
    if (count <= 0)
        return std::nullopt;
    std::vector<std::string> out;
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    for (int i = 0; i < count; ++i) {
        if (symbols) {
            out.emplace_back(symbols.get()[i]);
        } else {
            char address[32];
            std::snprintf(address, sizeof address, "%p", frames[i]);
            out.emplace_back(address);
        }
    }
    return out;
}

extern "C" void dumpAllWindows()
{
    platform::ui::Application* app = platform::ui::Application::SharedIfExists();
    if (app == nullptr)
        return;
    for (const Window* window : app->Windows()) {
        if (window == nullptr || !window->IsVisible())
            continue;
        DumpWindow(*window, "");
        if (const View* content = window->ContentView())
            DumpView(*content, " >");
    }
}
