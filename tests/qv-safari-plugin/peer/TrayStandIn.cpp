// A second program of the user playing the menu-bar program for the
// toolbar's tests, on the bus of the runtime folder named by
// KV_TRAY_STANDIN_FOLDER: it holds the menu-bar program's single-instance
// name, answers the hub's broadcast for it ("alive"), writes "ready" to the
// file KV_TRAY_STANDIN_OUT, then writes the first synchronise, update check
// or force-quit request that reaches it ("QVStartSync byUser=1",
// "QVCheckUpdate", "QVTrayIcon_ForceQuit", or "QVForceQuit" for the one
// every program of the user hears) and ends. Ends by itself after 30
// seconds.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "QVNotification.h"
#include "bus/DistributedBus.h"
#include "bus/NamedService.h"
#include "runloop/RunLoop.h"

int main()
{
    ::alarm(30);
    const char* folder = std::getenv("KV_TRAY_STANDIN_FOLDER");
    const char* outPath = std::getenv("KV_TRAY_STANDIN_OUT");
    if (folder == nullptr || outPath == nullptr)
        return 2;
    platform::SetRuntimeFolderForTest(folder);
    std::ofstream out(outPath, std::ios::app);

    platform::NamedService instance;
    int errorNumber = 0;
    if (!instance.Register(QvServiceNameForApp(kQVTrayIcon), errorNumber))
        return 3;
    platform::RunLoop loop;
    auto bus = std::make_shared<platform::DistributedBus>();
    if (!bus->Open(errorNumber))
        return 4;
    QVNotification hub(bus, loop);
    bool done = false;
    hub.AddObserver(kQVCommonNotifications, kQVStartSync, [&](const QVDistributedNotification& n) {
        out << n.object << " byUser=" << (QvInfoBool(n.userInfo, kQVByUserKey) ? 1 : 0) << "\n" << std::flush;
        done = true;
    });
    for (const char* request : {kQVCheckUpdate, kQVForceQuit})
        hub.AddObserver(kQVCommonNotifications, request, [&](const QVDistributedNotification& n) {
            out << n.object << "\n" << std::flush;
            done = true;
        });
    hub.AddObserver(kQVTrayIconNotifications, kQVTrayIconForceQuit, [&](const QVDistributedNotification& n) {
        out << n.object << "\n" << std::flush;
        done = true;
    });
    hub.SubscribeToTrayIconNotifications();
    out << "ready\n" << std::flush;
    while (!done)
        loop.RunInMode(platform::kDefaultMode, loop.GetClock().Now() + std::chrono::milliseconds(50));
    return 0;
}
