#include "QvChromeHost.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "QVChromeEmbed.h"
#include "QVBrowserConnection.h"
#include "QVChromeToolbarPanel.h"
#include "QVMacSettings.h"
#include "FrameManager.h"
#include "QVNotification.h"
#include "QvPageSeams.h"
#include "QvPrompts.h"
#include "zot-trace.h"

namespace {

int g_termPipe[2] = {-1, -1};

void OnTerminateSignal(int)
{
    const char byte = 1;
    const int saved = errno;
    (void)!::write(g_termPipe[1], &byte, 1);
    errno = saved;
}

/** SIGTERM and SIGINT quit the host through the run loop, as a quit request would. */
void WatchTerminateSignals(platform::ui::Application& app)
{
    if (::pipe2(g_termPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    app.Loop().AddFdSource(
        g_termPipe[0], [&app](int fd) {
            char buffer[16];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
            app.Terminate();
        },
        platform::ui::CommonModes());
    struct sigaction action = {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

QvAppDelegate::QvAppDelegate() = default;

QvAppDelegate::~QvAppDelegate()
{
    port.reset();
    proxy.reset();
}

void QvAppDelegate::ApplicationNotification(const std::string& name)
{
    if (name == platform::ui::kApplicationDidFinishLaunchingNotification)
        applicationDidFinishLaunching();
    else if (name == platform::ui::kApplicationWillTerminateNotification)
        applicationWillTerminate();
}

void QvAppDelegate::applicationDidFinishLaunching()
{
    QVNotification::SharedInstance().LockPostScheduled(kQVLockUntilKelvanorInited);
    QvInstallChromeToolbars();
    initQvChromeEmbed();
    port = std::make_unique<CQvChromeNativeMessagingPort>();
    port->SetOnEnd([] { platform::ui::Application::Shared().Terminate(); });
    if (port->Connect()) {
        proxy = std::make_unique<CQvProxy>(port.get());
        if (!proxy->LoadQV())
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        return;
    }
    ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
    QvErrorBox(QVB_ERROR, nullptr,
               u"Can not start Kelvanor Native Messaging Host process.\n\nPlease try to reinstall Kelvanor");
    platform::ui::Application::Shared().Terminate();
}

void QvAppDelegate::applicationWillTerminate()
{
    if (port)
        port->Close();
    if (proxy)
        proxy->Uninitialize();
}

int QvChromeHostMain(int argc, char** argv)
{
    (void)argc, (void)argv;
    // A write to a pipe the browser has closed must answer false, not end the host.
    std::signal(SIGPIPE, SIG_IGN);
    if (platform::RunLoop::Main() == nullptr)
        platform::RunLoop::SetMain(&platform::RunLoop::Current());
    platform::ui::Application& app = platform::ui::Application::Shared();
    QvInitMacModule();
    QvSetConnectorKind(QV_CONNECTOR_CHROME);
    // The hub and the page model reach the browser side through the
    // connector's window side: without it no save bar or login tip is
    // ever shown over a tab, and the hub cannot open an item's address.
    QVBrowserConnection::installConnectorWindowSide();
    QvAppDelegate delegate;
    app.SetDelegate(&delegate);
    WatchTerminateSignals(app);
    app.Run();
    app.SetDelegate(nullptr);
    // The tabs still registered release their frame sets with the embed,
    // then the main thread's registry goes.
    releaseQvChromeEmbed();
    QvRemoveThreadFrameSets();
    QVBrowserConnection::uninstallConnectorWindowSide();
    return 0;
}
