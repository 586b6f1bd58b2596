// A second program of the user for the tests of the notification hub, on the
// bus of the runtime folder named by KV_HUB_PEER_FOLDER. It writes what it
// sees, one line each, to the file KV_HUB_PEER_OUT. KV_HUB_PEER_ROLE:
//   "tray"     plays the menu-bar application: first takes in for a while
//              whatever arrives, then answers its broadcast and announces
//              itself ("alive"), and ends after the first common
//              notification, written with the type of every value;
//   "settings" writes "ready", then the reason of every settings change,
//              and ends after KV_HUB_PEER_COUNT of them;
//   "logon"    makes the settings object (on the data folder and D-Bus
//              buses of its environment), sets the options named in
//              KV_HUB_PEER_OPTIONS ("keychain", "no-saver", "no-switch"),
//              logs on and writes "ready", then "logged off" and ends once
//              the log-on is gone; when the file KV_HUB_PEER_STOP appears
//              it writes "still on" and ends;
//   "forcequit" follows the force-quit notification, writes "ready", and
//              on the notification writes "quit" and ends;
//   "editor"   plays the main application: holds the named service
//              KV_HUB_PEER_SERVICE, announces itself, writes "ready", then
//              "select" with the name, type and mode of the first item it
//              is asked to select, or "activate" when it is asked to come
//              to the front, and ends;
//   "sync"     attaches the shared segment, sets the synchronisation-running
//              flag when KV_HUB_PEER_OPTIONS is "set", writes "busy=" and the
//              flag's value, and ends.
// Ends by itself after 30 seconds whatever happens.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "MacSharedMemory.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QvSharedData.h"
#include "bus/DistributedBus.h"
#include "bus/NamedService.h"
#include "runloop/RunLoop.h"

namespace {

std::string Typed(const QVValue& value)
{
    struct Writer
    {
        std::string operator()(const std::string& v) const { return "s:" + v; }
        std::string operator()(std::int64_t v) const { return "i:" + std::to_string(v); }
        std::string operator()(std::uint64_t v) const { return "u:" + std::to_string(v); }
        std::string operator()(double v) const
        {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%a", v);
            return std::string("d:") + buffer;
        }
        std::string operator()(bool v) const { return v ? "b:1" : "b:0"; }
    };
    return std::visit(Writer{}, value);
}

class SelectWriter : public QVNotificationDelegate
{
public:
    explicit SelectWriter(std::ofstream& out) : m_out(out) {}
    void SelectObject(const QVItemName& name, bool) override
    {
        m_out << "select " << name.fullName << " " << name.type << " " << name.mode << "\n" << std::flush;
        done = true;
    }
    bool done = false;

private:
    std::ofstream& m_out;
};

class SettingsWriter : public QVNotificationDelegate
{
public:
    SettingsWriter(std::ofstream& out, int& seen) : m_out(out), m_seen(seen) {}
    void SettingsChanged(const std::string& reason) override
    {
        m_out << reason << "\n" << std::flush;
        ++m_seen;
    }

private:
    std::ofstream& m_out;
    int& m_seen;
};

void Pump(platform::RunLoop& loop, std::chrono::milliseconds span)
{
    loop.RunInMode(platform::kDefaultMode, loop.GetClock().Now() + span);
}

} // namespace

int main()
{
    ::alarm(30);
    const char* folder = std::getenv("KV_HUB_PEER_FOLDER");
    const char* outPath = std::getenv("KV_HUB_PEER_OUT");
    const char* roleText = std::getenv("KV_HUB_PEER_ROLE");
    if (folder == nullptr || outPath == nullptr || roleText == nullptr)
        return 2;
    const std::string role = roleText;
    platform::SetRuntimeFolderForTest(folder);
    std::ofstream out(outPath, std::ios::app);

    if (role == "sync") {
        MacSharedMemory::sharedInstance().connectSharedData();
        if (!QvIsSharedDataAttached())
            return 4;
        const char* optionsText = std::getenv("KV_HUB_PEER_OPTIONS");
        if (optionsText != nullptr && std::string(optionsText) == "set")
            QvSetSyncBusy(1);
        out << "busy=" << int(QvGetSyncBusy()) << "\n" << std::flush;
        MacSharedMemory::sharedInstance().disconnectSharedData();
        return 0;
    }

    if (role == "logon") {
        const char* optionsText = std::getenv("KV_HUB_PEER_OPTIONS");
        const std::string options = optionsText != nullptr ? optionsText : "";
        const char* stopText = std::getenv("KV_HUB_PEER_STOP");
        const std::string stop = stopText != nullptr ? stopText : "";
        QVMacSettings& settings = QVMacSettings::sharedInstance();
        if (!g_Settings.SetAndSaveStoreMPInSystemProtectedStorage(options.find("keychain") != std::string::npos) ||
            !g_Settings.SetAndSaveAutoLogoffScreensaverStart2(options.find("no-saver") == std::string::npos) ||
            !g_Settings.SetAndSaveAutoLogoffOnUserSwitch2(options.find("no-switch") == std::string::npos))
            return 5;
        g_pSharedData->SetMasterPassword(u"Alpha-pass-1");
        out << "ready\n" << std::flush;
        platform::RunLoop& loop = platform::RunLoop::Current();
        while (settings.isMasterPasswordEntered() && ::access(stop.c_str(), F_OK) != 0)
            Pump(loop, std::chrono::milliseconds(20));
        out << (settings.isMasterPasswordEntered() ? "still on\n" : "logged off\n") << std::flush;
        return 0;
    }

    platform::RunLoop loop;
    auto bus = std::make_shared<platform::DistributedBus>();
    int errorNumber = 0;
    if (!bus->Open(errorNumber))
        return 3;
    QVNotification hub(bus, loop);

    if (role == "tray") {
        bool done = false;
        hub.AddObserver(kQVCommonNotifications, "", [&](const QVDistributedNotification& n) {
            out << n.object;
            for (const auto& [key, value] : n.userInfo)
                out << " " << key << "=" << Typed(value);
            out << "\n" << std::flush;
            done = true;
        });
        // A command posted before the announcement would arrive here, and be
        // written before "alive".
        Pump(loop, std::chrono::milliseconds(300));
        hub.SubscribeToTrayIconNotifications();
        out << "alive\n" << std::flush;
        while (!done)
            Pump(loop, std::chrono::milliseconds(50));
        return 0;
    }
    if (role == "forcequit") {
        QvHubServices().terminate = [&out] {
            out << "quit\n" << std::flush;
            std::_Exit(0);
        };
        hub.SubscribeToForceQuitNotification();
        out << "ready\n" << std::flush;
        for (;;)
            Pump(loop, std::chrono::milliseconds(50));
    }
    if (role == "editor") {
        const char* service = std::getenv("KV_HUB_PEER_SERVICE");
        platform::NamedService held;
        int error = 0;
        if (service == nullptr || !held.Register(service, error))
            return 5;
        // Commands for the main application are addressed by its identifier.
        QvSetBundleIdentifier(kQVEditorBundleId);
        SelectWriter writer(out);
        hub.AddListener(&writer, kQVSelectObject);
        const int activate = hub.AddObserver(kQVActivateApp, kQVEditor, [&](const QVDistributedNotification&) {
            out << "activate\n" << std::flush;
            writer.done = true;
        });
        hub.SubscribeToEditorNotifications();
        out << "ready\n" << std::flush;
        while (!writer.done)
            Pump(loop, std::chrono::milliseconds(50));
        hub.RemoveListener(&writer, kQVSelectObject);
        hub.RemoveObserver(activate);
        return 0;
    }
    if (role == "settings") {
        const char* countText = std::getenv("KV_HUB_PEER_COUNT");
        const int wanted = countText != nullptr ? std::atoi(countText) : 1;
        int seen = 0;
        SettingsWriter writer(out, seen);
        hub.AddListener(&writer, kQVSettingsChanged);
        hub.SubscribeToSettingsChanged();
        out << "ready\n" << std::flush;
        while (seen < wanted)
            Pump(loop, std::chrono::milliseconds(50));
        hub.RemoveListener(&writer, kQVSettingsChanged);
        return 0;
    }
    return 4;
}
