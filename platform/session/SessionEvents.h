#pragma once
// The session's events that end a log-on: the screen saver started, the
// session locked, the user switched away, and the system woke from sleep.
// They come from D-Bus: the screen savers' ActiveChanged on the session bus
// (org.freedesktop.ScreenSaver, org.gnome.ScreenSaver), and logind on the
// system bus (the session's Lock, its Active property turning false, the
// manager's PrepareForSleep(false)). Only signals sent by the owner of those
// names count. Without a bus there are simply no events.

#include <functional>
#include <memory>
#include <string>

namespace platform {

class RunLoop;

enum class SessionEvent { ScreenSaverStarted, SessionLocked, UserSwitchedAway, SystemWoke };

class SessionMonitor
{
public:
    using Handler = std::function<void(SessionEvent)>;

    SessionMonitor();
    ~SessionMonitor();
    SessionMonitor(const SessionMonitor&) = delete;
    SessionMonitor& operator=(const SessionMonitor&) = delete;

    /**
     * Listens on the buses it can reach; handler runs on loop (which must
     * outlive the monitor or Stop). A bus that cannot be reached is left out.
     * @return the number of buses listened to (0, 1 or 2)
     */
    int Start(RunLoop& loop, Handler handler);
    /** Stops listening; no handler runs after it returns. */
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
