/*
 * Delivers one notification to another program, starting that program first when it does not run.
 * A controller listens for the program's sign of life, broadcasts a request for it and starts the
 * program if needed; the answer triggers the real notification and ends the controller. For
 * browsers a timer runs alongside, and its expiry shows a message that the extension is disabled.
 * The controllers at work are kept in one process-wide list, which also decides when a requested
 * quit may go ahead. All of it relies on the hub's loop for timers and on the hub to announce its
 * own end.
 */
#include "QVExternalAppController.h"

#include <algorithm>
#include <vector>

#include "bus/NamedService.h"
#include "process/Spawn.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-utf.h"
#include "zot-string.h"

namespace {

struct ProcessState
{
    // These are the owning references. Observer and timer callbacks hold weak ones, so taking a
    // controller off this list lets it go unless a caller still keeps it.
    std::vector<std::shared_ptr<QVExternalAppController>> live;
    bool quitWhenEmpty = false;
    /** Empty: the distant past. */
    std::optional<platform::Clock::TimePoint> lastErrorBox;
};

ProcessState& State()
{
    // Never destroyed: the controllers still waiting at exit belong to a hub
    // that outlives main, and their loop (a thread's own) is gone before
    // static objects are destroyed.
    static ProcessState* state = new ProcessState;
    return *state;
}

bool SpawnDetached(const std::vector<std::string>& argv)
{
    platform::SpawnOptions options;
    options.argv = argv;
    platform::ChildProcess child;
    std::string error;
    if (!platform::Spawn(options, child, error)) {
        ZotTraceW(u"EAC: cannot start %s", QvUtf8ToUnicode(error.c_str()).GetString());
        return false;
    }
    child.Detach();
    return true;
}

} // namespace

// The caller need not keep the result: the list holds it until End, HubEnded or ResetProcessState.
// A controller that is created but never sent also stays listed and holds back a waiting quit.
std::shared_ptr<QVExternalAppController> QVExternalAppController::Create(QVNotification& hub)
{
    std::shared_ptr<QVExternalAppController> controller(new QVExternalAppController(hub));
    State().live.push_back(controller);
    return controller;
}

QVExternalAppController::QVExternalAppController(QVNotification& hub) : m_hub(&hub) {}

QVExternalAppController::~QVExternalAppController()
{
    StopObserving();
    CancelTimeout();
}

void QVExternalAppController::StopObserving()
{
    if (m_observer != 0 && m_hub != nullptr)
        m_hub->RemoveObserver(m_observer);
    m_observer = 0;
}

void QVExternalAppController::CancelTimeout()
{
    if (m_timeout != 0 && m_hub != nullptr)
        m_hub->Loop().CancelTimer(m_timeout);
    m_timeout = 0;
}

void QVExternalAppController::SendNotification()
{
    if (m_hub == nullptr)
        return; // its hub ended: nothing could carry the command
    std::weak_ptr<QVExternalAppController> weak = weak_from_this();
    StopObserving();
    // Listening starts before the broadcast and before the program is started, so that a quick
    // answer is not missed. An earlier observer was removed just above, which keeps a repeated
    // call from delivering twice.
    m_observer = m_hub->AddObserver(kQVIamAlive, m_appName, [weak](const QVDistributedNotification& n) {
        if (auto self = weak.lock())
            self->AppIsAlive(n);
    });

    QVUserInfo broadcastInfo;
    // Only a browser gets a time limit; any other program is waited for without one.
    if (!m_appBundle.empty()) {
        broadcastInfo[kQVBundleIdKey] = m_appBundle;
        CancelTimeout();
        m_timeout = m_hub->Loop().PostDelayed(
            [weak] {
                if (auto self = weak.lock()) {
                    // The timer has fired, so its id is dropped before anything could try to
                    // cancel it. The controller is not ended here: it stays listed and listening,
                    // and a late answer still delivers the notification.
                    self->m_timeout = 0;
                    self->AppIsDead();
                }
            },
            kAliveTimeout);
    }
    m_hub->Post({kQVBroadcast, m_appName, std::move(broadcastInfo)});

    if (!StartProgram()) {
        // Nothing will ever answer: the controller ends here rather than
        // keeping a waiting quit request from ever being granted.
        StopObserving();
        CancelTimeout();
        End();
    }
}

// True means that an answer can still come, because the program runs already or was started now.
// False makes SendNotification end the controller at once.
bool QVExternalAppController::StartProgram()
{
    const QVProgramDirectory* directory = QvProgramDirectory();
    if (!m_appBundle.empty()) {
        // A browser that runs is not started again: a second start would
        // open another window of it.
        if (directory != nullptr && directory->IsBundleRunning(m_appBundle))
            return true;
        const std::vector<std::string> argv =
            directory != nullptr ? directory->BrowserCommand(m_appBundle) : std::vector<std::string>();
        if (argv.empty()) {
            ZotTraceW(u"EAC: no program for %s", QvUtf8ToUnicode(m_appBundle.c_str()).GetString());
            return false;
        }
        return SpawnDetached(argv);
    }
    if (m_appPath.empty())
        return false;
    const std::string service = directory != nullptr ? directory->ServiceNameForApp(m_appName)
                                                     : QvServiceNameForApp(m_appName);
    // An empty service name cannot be checked, so the program is then started regardless.
    if (!service.empty() && platform::NamedService::IsRegistered(service))
        return true;
    return SpawnDetached({m_appPath});
}

void QVExternalAppController::AppIsAlive(const QVDistributedNotification& notification)
{
    const QVUserInfo& info = notification.userInfo;
    // Every browser's connector answers under the same application name, so the bundle identifier
    // in the answer tells them apart. A foreign answer leaves the observer and the timer as they
    // are.
    if (m_appName == kQVBrowserPlugin && !QvSameId(QvInfoString(info, kQVBrowserPluginKey), m_appBundle))
        return; // another browser's connector
    CancelTimeout();
    StopObserving();

    QVUserInfo params = m_notificationParams;
    if (m_appName == kQVBrowserPlugin)
        params[kQVBrowserPluginKey] = m_appBundle;
    if (m_notificationType == kQVObjectName) {
        params[kQVOpenNewWindowKey] = QvInfoBool(info, kQVOpenNewWindowKey);
        params[kQVBrowserPluginKey] = m_appBundle.empty() ? m_appName : m_appBundle;
    }
    // A missing ready flag counts as ready: only an answer that carries the flag as false leads to
    // the message instead of the notification. The controller ends in both cases.
    if (!QvInfoHas(info, kQVExtensionReadyKey) || QvInfoBool(info, kQVExtensionReadyKey))
        m_hub->Post({m_notificationName, m_notificationType, std::move(params)});
    else
        AppIsDead();
    ReleaseObjects();
    End();
}

void QVExternalAppController::AppIsDead()
{
    if (m_appBundle.empty())
        return;
    ProcessState& state = State();
    const platform::Clock::TimePoint now = m_hub->Loop().GetClock().Now();
    // The limit is shared by all controllers of the process, so several failing together show one
    // message. A gap exactly equal to the interval is still held back, and a held-back message
    // does not move the mark.
    if (state.lastErrorBox && now - *state.lastErrorBox <= kErrorBoxInterval)
        return;
    state.lastErrorBox = now;
    const QVProgramDirectory* directory = QvProgramDirectory();
    std::string browser = directory != nullptr ? directory->BrowserName(m_appBundle) : std::string();
    if (browser.empty())
        browser = "Browser";
    const CStringW text(CLocalizedString(
        u"Browser_Kelvanor_Disabled",
        u"%1 extension \"Kelvanor\" is disabled. Please, enable it manually to make Kelvanor work properly.",
        QvUtf8ToUnicode(browser.c_str())));
    const auto& errorBox = QvHubServices().errorBox;
    if (errorBox)
        errorBox(1, "Kelvanor", std::string(QvUnicodeToUtf8(text).GetString()));
    else
        ZotTraceW(u"EAC: %s", text.GetString());
}

void QVExternalAppController::ReleaseObjects()
{
    m_notificationType.clear();
    m_notificationParams.clear();
}

void QVExternalAppController::End()
{
    ProcessState& state = State();
    // Erasing may drop the last other reference, and m_hub is still read afterwards.
    auto self = shared_from_this(); // lives to the end of this call
    state.live.erase(std::remove(state.live.begin(), state.live.end(), self), state.live.end());
    // The quit is posted rather than called, so that the callback that led here can return first.
    if (state.live.empty() && state.quitWhenEmpty)
        m_hub->Loop().PostDelayed([] { QvTerminateApplication(); }, std::chrono::milliseconds(10));
}

void QVExternalAppController::HubEnded(QVNotification& hub)
{
    ProcessState& state = State();
    std::vector<std::shared_ptr<QVExternalAppController>> ended;
    // The ended controllers are collected first because erasing them from the list could destroy
    // them while their timers and hub pointers still need handling.
    for (const auto& controller : state.live)
        if (controller->m_hub == &hub)
            ended.push_back(controller);
    state.live.erase(std::remove_if(state.live.begin(), state.live.end(),
                                    [&hub](const auto& controller) { return controller->m_hub == &hub; }),
                     state.live.end());
    // The hub's observations go with it; its loop is still there for the timer.
    for (const auto& controller : ended) {
        // Must come before m_hub is cleared, since CancelTimeout does nothing without a hub. The
        // observer id is simply zeroed, so the destructor will not turn to the hub again.
        controller->CancelTimeout();
        controller->m_observer = 0;
        controller->m_hub = nullptr;
    }
}

void QVExternalAppController::WaitControllersAndQuit()
{
    ProcessState& state = State();
    // The flag stays set: with controllers still at work, the End of the last one brings the quit.
    state.quitWhenEmpty = true;
    if (state.live.empty())
        QvTerminateApplication();
}

std::size_t QVExternalAppController::LiveCount()
{
    return State().live.size();
}

void QVExternalAppController::ResetProcessState()
{
    ProcessState& state = State();
    // Moved out first: a controller's destructor runs with the list in order.
    auto live = std::move(state.live);
    // A moved-from vector is not guaranteed to be empty, so it is cleared explicitly. The
    // controllers themselves go when the local list leaves scope, after the other fields are
    // reset.
    state.live.clear();
    state.quitWhenEmpty = false;
    state.lastErrorBox.reset();
}
