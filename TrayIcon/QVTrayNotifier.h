#pragma once
// The status item's result notifications on the desktop's notification
// server. A click on a notification that reflects clicks (the server's
// default action) comes back to the program's main loop and reaches the
// status view as a click on the status item would.

#include <functional>
#include <memory>

#include "zot-string.h"

namespace platform {
class RunLoop;
}
class DesktopNotificationCenter;
class TrayNotificationController;

class QVTrayNotifier final
{
public:
    /** onClick runs on loop's thread; the server is reached at the first show. */
    QVTrayNotifier(platform::RunLoop& loop, std::function<void()> onClick);
    ~QVTrayNotifier();
    QVTrayNotifier(const QVTrayNotifier&) = delete;
    QVTrayNotifier& operator=(const QVTrayNotifier&) = delete;

    /** Replaces the last notification; reflectOnClick gives it the default action. */
    void show(const CStringW& message, const CStringW& title, bool reflectOnClick);

private:
    class Clicks;
    platform::RunLoop& m_loop;
    std::shared_ptr<Clicks> m_clicks;
    std::shared_ptr<DesktopNotificationCenter> m_center;
    std::unique_ptr<TrayNotificationController> m_controller;
};
