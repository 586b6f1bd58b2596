#pragma once
// Hands a command to another program of the system in one step: starts (or
// wakes) it, waits until it announces that it is alive, and only then posts
// the notification that carries the command. A controller lives in the
// process-wide list of live controllers until it has delivered its command
// or its hub ends.

#include <memory>
#include <optional>
#include <string>

#include "QVNotification.h"
#include "runloop/RunLoop.h"

class QVExternalAppController : public std::enable_shared_from_this<QVExternalAppController>
{
public:
    /** Seconds a program started by bundle identifier has to announce itself. */
    static constexpr std::chrono::seconds kAliveTimeout{10};
    /** At most one error box in this time. */
    static constexpr std::chrono::seconds kErrorBoxInterval{60};

    /** A controller on hub, already in the list of live controllers. */
    static std::shared_ptr<QVExternalAppController> Create(QVNotification& hub = QVNotification::SharedInstance());
    ~QVExternalAppController();

    const std::string& AppName() const { return m_appName; }
    void SetAppName(std::string name) { m_appName = std::move(name); }
    const std::string& AppBundle() const { return m_appBundle; }
    void SetAppBundle(std::string bundle) { m_appBundle = std::move(bundle); }
    const std::string& AppPath() const { return m_appPath; }
    void SetAppPath(std::string path) { m_appPath = std::move(path); }
    const std::string& NotificationName() const { return m_notificationName; }
    void SetNotificationName(std::string name) { m_notificationName = std::move(name); }
    const std::string& NotificationType() const { return m_notificationType; }
    void SetNotificationType(std::string type) { m_notificationType = std::move(type); }
    const QVUserInfo& NotificationParams() const { return m_notificationParams; }
    void SetNotificationParams(QVUserInfo params) { m_notificationParams = std::move(params); }
    bool NoActivateApp() const { return m_noActivateApp; }
    void SetNoActivateApp(bool noActivate) { m_noActivateApp = noActivate; }

    /**
     * Broadcasts the call to appName, starts the program (by bundle
     * identifier through the browser table, else the program at appPath;
     * a system program whose named service is held is not started again),
     * and waits for its alive notice. A failed start ends the controller.
     */
    void SendNotification();
    /** The alive notice arrived. */
    void AppIsAlive(const QVDistributedNotification& notification);
    /** The program did not answer in time, or its extension is off. */
    void AppIsDead();
    /** Forgets the command's object and user information. */
    void ReleaseObjects();

    /** The process ends (the application terminates) once the last live controller is gone. */
    static void WaitControllersAndQuit();
    /**
     * The hub is being destroyed: its controllers leave the list of live
     * controllers, their time-outs are cancelled, and none touches the hub
     * again (a controller still held elsewhere stays inert).
     */
    static void HubEnded(QVNotification& hub);
    /** The number of live controllers. */
    static std::size_t LiveCount();
    /** Empties the list and forgets the quit request and the last error box (tests). */
    static void ResetProcessState();

private:
    explicit QVExternalAppController(QVNotification& hub);
    bool StartProgram();
    void StopObserving();
    void CancelTimeout();
    void End();

    /** Null once the hub ended (see HubEnded). */
    QVNotification* m_hub;
    std::string m_appName;
    std::string m_appBundle;
    std::string m_appPath;
    std::string m_notificationName;
    std::string m_notificationType;
    QVUserInfo m_notificationParams;
    bool m_noActivateApp = false;
    int m_observer = 0;
    platform::TimerId m_timeout = 0;
};
