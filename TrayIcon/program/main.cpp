// kelvanor-tray: the menu-bar program. Without arguments it shows the status
// item and synchronises on its timer; "--syncQVO <login>" runs one
// synchronisation of the online account (password and one-time code on
// standard input) and exits with 0 only when it succeeded.

#include <csignal>
#include <string>
#include <vector>

#include "IconAppDelegate.h"
#include "QVMacSettings.h"
#include "xwprofile.h"
#include "zot-trace.h"

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv, argv + argc);
    const bool batch = QvParseTrayCommandLine(args).batch;
    if (!QVMacSettings::checkRunningInstalledVersion())
        return 0;
    if (platform::RunLoop::Main() == nullptr)
        platform::RunLoop::SetMain(&platform::RunLoop::Current());
    platform::ui::Application& app = platform::ui::Application::Shared();
    QvInitMacModule();
    CStringW profile, errText;
    if (!XwGetProfileFolder(profile, errText)) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        return batch ? 1 : 0;
    }
    int status;
    {
        IconAppDelegate delegate(args);
        app.SetDelegate(&delegate);
        status = delegate.applicationDidFinishLaunching();
        if (status < 0) {
            app.Run();
            status = 0;
        }
        delegate.applicationWillTerminate();
        app.SetDelegate(nullptr);
    }
    return status;
}
