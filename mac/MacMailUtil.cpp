#include "MacMailUtil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "XWAddition.h"
#include "process/Spawn.h"
#include "strings/PlatformString.h"
#include "zot-error.h"
#include "zot-string-num.h"
#include "zot-string-util.h"
#include "zot-utf.h"

namespace {

/** More standard output than this is read and dropped. */
constexpr std::size_t kMaxOutput = 16 * 1024 * 1024;

std::string Utf8(const CStringW& text)
{
    const CStringA bytes = QvUnicodeToUtf8(text.GetString());
    return std::string(bytes.GetString(), size_t(bytes.GetLength()));
}

CStringW Wide(const std::string& text) { return QvUtf8ToUnicode(CStringA(text.data(), int(text.size()))); }

CStringW WithoutFilePrefix(const CStringW& path)
{
    const auto str = platform::PlatformString::WithUtf8String(Utf8(path).c_str());
    if (!XWAddition::isFileLocalHost(str))
        return path;
    const auto rest = XWAddition::removeFileLocalHostPrefix(str);
    return rest ? QvUtf8ToUnicode(rest->Utf8String()) : CStringW();
}

// The executable inside a bundle folder, by the bundle's default layout.
bool BundleExecutable(const CStringW& bundle, CStringW& executable, CStringW& errText)
{
    struct stat info{};
    if (stat(Utf8(bundle).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        errText = u"Specified app not found";
        return false;
    }
    CStringW name = bundle;
    name.TrimRight(u'/');
    const int slash = name.ReverseFind(u'/');
    name = name.Mid(slash + 1);
    name = name.Left(name.GetLength() - 4); // ".app"
    CStringW folder = bundle;
    folder.TrimRight(u'/');
    executable = folder + u"/Contents/MacOS/" + name;
    if (access(Utf8(executable).c_str(), X_OK) != 0) {
        ZotTermErr err;
        const CStringW reason = GetSysErr(unsigned(errno), err);
        errText.Format(u"Cannot execute specified app: %s", reason.GetString());
        return false;
    }
    return true;
}

} // namespace

bool sendEmailMessage(const CStringA& /*recipients*/, const CStringA& /*body*/, const CStringA& /*subject*/,
                      const ZOT::CZotArray<CStringW>& /*attachments*/, CStringW& errText)
{
    errText = u"There is no valid Mail.app account, please specify one, or use Haldro smtp account setting in "
              u"Preferences";
    return false;
}

std::optional<std::vector<CStringW>> parseArgs(const CStringW& text)
{
    if (text.IsEmpty())
        return std::nullopt;
    std::vector<CStringW> args;
    const int n = text.GetLength();
    int i = 0;
    while (i < n) {
        if (text[i] == u' ') {
            ++i;
            continue;
        }
        CStringW arg;
        while (i < n && text[i] != u' ' && text[i] != u'"')
            arg += text[i++];
        if (i < n && text[i] == u'"') {
            const int close = text.Find(u'"', i + 1);
            if (close < 0) {
                arg += text.Mid(i + 1);
                i = n;
            } else {
                arg += text.Mid(i + 1, close - i - 1);
                i = close + 1;
            }
        }
        if (!arg.IsEmpty())
            args.push_back(arg);
    }
    return args;
}

bool runScriptOrProgram(const CStringW& pathIn, const CStringW& arguments, CStringW& output, bool wait,
                        CStringW& errText)
{
    std::vector<CStringW> args;
    if (auto parsed = parseArgs(arguments))
        args = std::move(*parsed);
    return runScriptOrProgram(pathIn, args, output, wait, errText);
}

bool runScriptOrProgram(const CStringW& pathIn, const std::vector<CStringW>& arguments, CStringW& output, bool wait,
                        CStringW& errText)
{
    CStringW path = pathIn;
    if (path.GetLength() >= 2 && path[0] == u'"' && path[path.GetLength() - 1] == u'"')
        path = path.Mid(1, path.GetLength() - 2);
    path = WithoutFilePrefix(path);

    platform::SpawnOptions options;
    if (StrRightEq(path, u".app")) {
        CStringW executable;
        if (!BundleExecutable(path, executable, errText))
            return false;
        options.argv.push_back(Utf8(executable));
    } else if (StrRightEq(path, u".scpt") || StrRightEq(path, u".scptd")) {
        options.argv.push_back("osascript");
        options.argv.push_back(Utf8(path));
    } else {
        options.argv.push_back(Utf8(path));
    }
    for (const CStringW& arg : arguments)
        options.argv.push_back(Utf8(arg));
    options.stdinMode = platform::StreamMode::Null;
    options.stderrMode = platform::StreamMode::Inherit;

    std::string error;
    if (!wait) {
        options.stdoutMode = platform::StreamMode::Null;
        platform::ChildProcess child;
        if (!platform::Spawn(options, child, error)) {
            errText = Wide(error);
            return false;
        }
        child.Detach();
        return true;
    }

    platform::CaptureResult result;
    if (!platform::RunAndCapture(options, std::string(), kMaxOutput, std::chrono::milliseconds(0), result, error)) {
        errText = Wide(error);
        return false;
    }
    if (!result.output.empty())
        output = Wide(result.output);
    if (result.status.signaled) {
        errText.Format(u"failed with termination status: %d", result.status.signal);
        if (!output.IsEmpty())
            errText += u" " + output;
        return false;
    }
    return true;
}
