#pragma once
// Global hot keys on X11: each combination is a passive key grab on the
// root window, taken for every state of Num Lock (and of Caps Lock unless
// the combination holds it), so the key reaches this program whatever has
// the focus. Releasing the key (its modifiers may be let go first) runs the
// registration's handler, posted to the run loop so that it never runs
// inside the display's event filter.

#include <functional>
#include <optional>
#include <string>

#include "ui/HotKey.h"

typedef struct _GdkDisplay GdkDisplay;

namespace platform::ui::gtk {

class HotKeyGrabs final : public HotKeyBackend
{
public:
    /** Installs itself as the layer's hot-key backend; post runs a task on the main loop. */
    HotKeyGrabs(GdkDisplay* display, std::function<void(std::function<void()>)> post);
    ~HotKeyGrabs() override;
    HotKeyGrabs(const HotKeyGrabs&) = delete;
    HotKeyGrabs& operator=(const HotKeyGrabs&) = delete;

    bool Grab(unsigned short keyCode, ModifierFlags modifiers, std::string& error) override;
    void Ungrab(unsigned short keyCode, ModifierFlags modifiers) override;

    /** A key press of the root window (only grabbed keys come there): remembers the combination. */
    bool KeyPressed(unsigned int xKeyCode, unsigned int xState);
    /** A key release of the root window: the release of the pressed key fires its combination. */
    bool KeyReleased(unsigned int xKeyCode);

private:
    struct Pending
    {
        unsigned int xKeyCode = 0;
        unsigned short keyCode = 0;
        ModifierFlags flags = 0;
    };
    std::optional<Pending> pending_;
    GdkDisplay* display_;
    std::function<void(std::function<void()>)> post_;
    bool filtering_ = false;
};

} // namespace platform::ui::gtk
