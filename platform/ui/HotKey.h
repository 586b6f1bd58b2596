#pragma once
// Global hot keys: a key combination that reaches the program whatever
// window or program has the keyboard. The combination is a key code of the
// layer (the key's place, numbered as Event::keyCode) and the modifier
// flags shift, control, option (Alt), command (Super) and caps lock.
//
// The display realisation grabs the combination on the whole screen (on
// X11 a passive key grab on the root window, whatever the state of Num
// Lock, and of Caps Lock unless it is part of the combination) and runs the
// handler when the key is released. Without a display realisation a
// registration is only recorded and tests fire it (FireHotKey). A desktop
// without X11 (pure Wayland) offers no such grab: registering fails there.
//
// Main thread only.

#include <functional>
#include <string>

#include "ui/Event.h"

namespace platform::ui {

using HotKeyHandler = std::function<void()>;

/** The modifiers a hot key can carry; other flags are dropped. */
inline constexpr ModifierFlags kHotKeyModifierMask =
    kShiftKeyMask | kControlKeyMask | kAlternateKeyMask | kCommandKeyMask | kCapsLockKeyMask;

/** What a display realisation does to make a combination global. */
class HotKeyBackend
{
public:
    virtual ~HotKeyBackend() = default;
    /** Grabs the combination; false with a reason when it cannot (another
     *  client holds it, the key has no place on this keyboard). */
    virtual bool Grab(unsigned short keyCode, ModifierFlags modifiers, std::string& error) = 0;
    virtual void Ungrab(unsigned short keyCode, ModifierFlags modifiers) = 0;
};

/** Installs (null: removes) the realisation's backend; the registrations
 *  that exist are grabbed by the new one (those it cannot grab stay
 *  recorded but silent). */
void SetHotKeyBackend(HotKeyBackend* backend);
HotKeyBackend* GetHotKeyBackend();

/**
 * Registers the combination. A combination registered twice in this
 * process fails, as one that another program holds does.
 * @return the registration's id (> 0), or 0 with error set
 */
long RegisterHotKey(unsigned short keyCode, ModifierFlags modifiers, HotKeyHandler handler, std::string& error);
/** Ends a registration; false for an unknown id. */
bool UnregisterHotKey(long id);

/**
 * Runs the handler registered for the combination, as releasing the keys
 * does (the backend calls it; headless tests call it).
 * @return false when no registration has that combination
 */
bool FireHotKey(unsigned short keyCode, ModifierFlags modifiers);

/** The layer's key code of a key named as X11 names keysyms ("a", "F5",
 *  "space", "Return"); -1 for a name without one. */
int HotKeyCodeForName(const std::string& name);
/** The X11 keysym name of a layer key code; empty when it has none. */
std::string HotKeyNameForCode(unsigned short keyCode);

} // namespace platform::ui
