#include "TrayMain.h"

#include <csignal>
#include <string>
#include <vector>

#include "IconAppDelegate.h"
#include "QVMacSettings.h"
#include "xwprofile.h"
#include "zot-trace.h"

int QvTrayMain(int argc, char** argv, const std::function<void()>& afterStart)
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
        // A batch run that cannot start is a failed one.
        return batch ? 1 : 0;
    }
    QVSyncTimerController::getInstance();
    if (afterStart)
        afterStart();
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
    QVSyncTimerController::SetInstance(nullptr);
    return status;
}
