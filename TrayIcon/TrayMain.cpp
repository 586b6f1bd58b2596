#include "TrayMain.h"

#include <csignal>
#include <string>
#include <vector>

#include "IconAppDelegate.h"
#include "QVMacSettings.h"
#include "xwprofile.h"
#include "zot-trace.h"
#include "zot-utf.h"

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
    // SIGTERM and SIGINT end the program as its Quit does, whatever window
    // is open: the status item, its icon folder, the bus socket and the
    // shared segment go with it. They are caught before the module attaches
    // the shared segment, so that a signal that comes during the start is
    // taken by the run loop and still ends in that clean-up. A batch run
    // catches them once its secrets are read (see runBatch).
    if (std::string error; !batch && !app.TerminateOnSignals(error))
        ZotTraceW(u"Tray: %s\n", QvUtf8ToUnicode(error.c_str()).GetString());
    QvInitMacModule();
    CStringW profile, errText;
    if (!XwGetProfileFolder(profile, errText)) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        app.StopTerminatingOnSignals();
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
        app.StopTerminatingOnSignals();
        app.SetDelegate(nullptr);
    }
    QVSyncTimerController::SetInstance(nullptr);
    return status;
}
