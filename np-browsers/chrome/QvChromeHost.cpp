#include "QvChromeHost.h"

#include <csignal>
#include <string>

#include "QVChromeEmbed.h"
#include "QVBrowserConnection.h"
#include "QVChromeToolbarPanel.h"
#include "QVMacSettings.h"
#include "FrameManager.h"
#include "QVNotification.h"
#include "QvPageSeams.h"
#include "QvPrompts.h"
#include "zot-trace.h"
#include "zot-utf.h"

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
    // The browser gone, nobody answers a prompt any more: whatever is open is cancelled.
    port->SetOnEnd([] { platform::ui::Application::Shared().TerminateNow(); });
    if (port->Connect()) {
        proxy = std::make_unique<CQvProxy>(port.get());
        if (!proxy->LoadQV())
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        return;
    }
    ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
    QvErrorBox(QVB_ERROR, nullptr,
               u"Can not start Kelvanor Native Messaging Host process.\n\nPlease try to reinstall Kelvanor");
    platform::ui::Application::Shared().TerminateNow();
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
    // SIGTERM and SIGINT end the host as the end of its input does, whatever window is open.
    if (std::string error; !app.TerminateOnSignals(error))
        ZotTraceW(u"host: %s", QvUtf8ToUnicode(error.c_str()).GetString());
    app.Run();
    app.StopTerminatingOnSignals();
    app.SetDelegate(nullptr);
    // The tabs still registered release their frame sets with the embed,
    // then the main thread's registry goes.
    releaseQvChromeEmbed();
    QvRemoveThreadFrameSets();
    QVBrowserConnection::uninstallConnectorWindowSide();
    return 0;
}
