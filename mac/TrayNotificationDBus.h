#pragma once
// The desktop's notification centre: the notification server that owns
// "org.freedesktop.Notifications" on the session bus, spoken to through GDBus.
// Without a server nothing is shown and a trace line says why.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "TrayNotificationController.h"

namespace platform {
class RunLoop;
}

class DesktopNotificationCenter final : public TrayNotificationCenter
{
public:
    /**
     * Connects to the session bus; activations are handed to loop (the
     * caller's thread) while this object lives.
     */
    DesktopNotificationCenter(std::string applicationName, platform::RunLoop& loop);
    ~DesktopNotificationCenter() override;
    DesktopNotificationCenter(const DesktopNotificationCenter&) = delete;
    DesktopNotificationCenter& operator=(const DesktopNotificationCenter&) = delete;

    /** Closes the last notification delivered, if any. */
    void RemoveAllDelivered() override;
    /** Sends it with "Notify"; nothing happens without a server. */
    void Deliver(const TrayUserNotification& n) override;
    void SetActivationHandler(std::function<void()> onActivated) override;

    /** Whether the session bus was reached. */
    bool Connected() const;
    /** The server's id of the last notification delivered (0: none). */
    std::uint32_t LastId() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};
