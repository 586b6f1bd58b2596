#pragma once
// The native-messaging host program: Chromium starts it when the extension
// opens its native port, and it lives as long as that port stays open. The
// application delegate takes the hub's start-up lock, creates the embed,
// connects the port and sets the proxy on it; the reader's end (end of
// input or the end marker), SIGTERM and SIGINT end the application at once
// whatever window is open (an authentication prompt is cancelled), which
// closes the port.

#include <memory>

#include "QvChromeNativeMessagingPort.h"
#include "QvChromeProxy.h"
#include "ui/Application.h"

class QvAppDelegate : public platform::ui::ApplicationDelegate
{
public:
    QvAppDelegate();
    /** Destroys the port (end marker, reader ended) and the proxy. */
    ~QvAppDelegate() override;

    void ApplicationNotification(const std::string& name) override;

    CQvChromeNativeMessagingPort* qvChromeNativeMessagingPort() const { return port.get(); }
    /** Null when the port did not connect. */
    CQvProxy* qvProxy() const { return proxy.get(); }

private:
    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    std::unique_ptr<CQvChromeNativeMessagingPort> port;
    std::unique_ptr<CQvProxy> proxy;
};

/** The program: module start, then the application's run until the port ends. */
int QvChromeHostMain(int argc, char** argv);
