// Global hot keys as X11 key grabs on the root window.

#include "ui/gtk/GtkHotKey.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <vector>

namespace platform::ui::gtk {

namespace {

// Translates the model's modifier flags into X11's: command with shift gives Mod4Mask | ShiftMask,
// 0x40 | 0x01 = 0x41. KeyPressed holds the reverse table, so a pair changed here must change there
// too, or a combination is grabbed but then looked up under other flags.
unsigned int XModifiers(ModifierFlags flags)
{
    unsigned int mods = 0;
    if (flags & kShiftKeyMask)
        mods |= ShiftMask;
    if (flags & kControlKeyMask)
        mods |= ControlMask;
    if (flags & kAlternateKeyMask)
        mods |= Mod1Mask;
    if (flags & kCommandKeyMask)
        mods |= Mod4Mask;
    if (flags & kCapsLockKeyMask)
        mods |= LockMask;
    return mods;
}

/** The modifier bit Num Lock sets on this server (usually Mod2). */
unsigned int NumLockMask(Display* dpy)
{
    unsigned int mask = 0;
    XModifierKeymap* map = XGetModifierMapping(dpy);
    if (map == nullptr)
        return Mod2Mask;
    const KeyCode numLock = XKeysymToKeycode(dpy, XK_Num_Lock);
    // The map is eight rows of max_keypermod key codes, one row per modifier bit. With four codes
    // a row, a match at index 16 is row 4 and gives 1 << 4, Mod2Mask. Unused slots hold 0, so a
    // keyboard without Num Lock (numLock 0) must skip the search or it would match them.
    for (int m = 0; m < 8 && numLock != 0; ++m)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[m * map->max_keypermod + k] == numLock)
                mask = 1u << m;
    XFreeModifiermap(map);
    return mask != 0 ? mask : Mod2Mask;
}

/** The modifier states one combination is grabbed in. */
std::vector<unsigned int> GrabStates(Display* dpy, ModifierFlags flags)
{
    const unsigned int base = XModifiers(flags);
    const unsigned int numLock = NumLockMask(dpy);
    // A passive grab matches one exact modifier state, so each lock state needs its own. For
    // control alone with Num Lock on Mod2 the list is 0x04, 0x14, 0x06 and 0x16; if the flags hold
    // Caps Lock, base already has LockMask and two states are enough.
    std::vector<unsigned int> states{base, base | numLock};
    if ((flags & kCapsLockKeyMask) == 0) {
        states.push_back(base | LockMask);
        states.push_back(base | LockMask | numLock);
    }
    return states;
}

KeyCode XKeyCodeOf(Display* dpy, unsigned short keyCode)
{
    // The key goes through its name to a keysym and then to this keyboard's key code. X key codes
    // start at 8, so 0 is free to mean that a step failed.
    const std::string name = HotKeyNameForCode(keyCode);
    if (name.empty())
        return 0;
    const KeySym sym = XStringToKeysym(name.c_str());
    return sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
}

GdkFilterReturn RootKeyFilter(GdkXEvent* xevent, GdkEvent*, gpointer data)
{
    auto* e = static_cast<XEvent*>(xevent);
    if (e->type != KeyPress && e->type != KeyRelease)
        return GDK_FILTER_CONTINUE;
    // Grabs made with owner_events False report their events on the grab window, here the root.
    // Key events of other windows go on to GDK.
    if (e->xkey.window != e->xkey.root)
        return GDK_FILTER_CONTINUE;
    auto* grabs = static_cast<HotKeyGrabs*>(data);
    const bool ours = e->type == KeyPress ? grabs->KeyPressed(e->xkey.keycode, e->xkey.state)
                                          : grabs->KeyReleased(e->xkey.keycode);
    return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

} // namespace

HotKeyGrabs::HotKeyGrabs(GdkDisplay* display, std::function<void(std::function<void()>)> post)
    : display_(display), post_(std::move(post))
{
    if (GDK_IS_X11_DISPLAY(display_)) {
        // A null window makes the filter see the events of all windows. It holds a bare pointer to
        // this object, so the destructor has to remove it with the same function and data.
        gdk_window_add_filter(nullptr, RootKeyFilter, this);
        filtering_ = true;
    }
    SetHotKeyBackend(this);
}

HotKeyGrabs::~HotKeyGrabs()
{
    // A backend installed after this one stays in place.
    if (GetHotKeyBackend() == this)
        SetHotKeyBackend(nullptr);
    if (filtering_)
        gdk_window_remove_filter(nullptr, RootKeyFilter, this);
}

bool HotKeyGrabs::Grab(unsigned short keyCode, ModifierFlags modifiers, std::string& error)
{
    if (!GDK_IS_X11_DISPLAY(display_)) {
        error = "global hot keys need an X11 display";
        return false;
    }
    Display* dpy = GDK_DISPLAY_XDISPLAY(display_);
    const KeyCode key = XKeyCodeOf(dpy, keyCode);
    if (key == 0) {
        error = "the key has no place on this keyboard";
        return false;
    }
    const ::Window root = DefaultRootWindow(dpy);
    const std::vector<unsigned int> states = GrabStates(dpy, modifiers);
    // XGrabKey returns before the server has answered; popping the trap waits for the replies and
    // yields the error code. Untrapped, a refused grab would end the program.
    gdk_x11_display_error_trap_push(display_);
    for (const unsigned int state : states)
        XGrabKey(dpy, key, state, root, False, GrabModeAsync, GrabModeAsync);
    // The server answers a grab that another client holds with BadAccess.
    const int failure = gdk_x11_display_error_trap_pop(display_);
    if (failure == 0)
        return true;
    // Some of the states may have been granted before one was refused. All are released, so a
    // combination is held in every lock state or in none.
    gdk_x11_display_error_trap_push(display_);
    for (const unsigned int state : states)
        XUngrabKey(dpy, key, state, root);
    gdk_x11_display_error_trap_pop_ignored(display_);
    error = failure == BadAccess ? "another program holds the key combination" : "the display refused the key grab";
    return false;
}

void HotKeyGrabs::Ungrab(unsigned short keyCode, ModifierFlags modifiers)
{
    if (!GDK_IS_X11_DISPLAY(display_))
        return;
    Display* dpy = GDK_DISPLAY_XDISPLAY(display_);
    const KeyCode key = XKeyCodeOf(dpy, keyCode);
    if (key == 0)
        return;
    gdk_x11_display_error_trap_push(display_);
    // Nothing is remembered from Grab: the states are worked out again, so the caller must pass
    // the same key and modifiers.
    for (const unsigned int state : GrabStates(dpy, modifiers))
        XUngrabKey(dpy, key, state, DefaultRootWindow(dpy));
    gdk_x11_display_error_trap_pop_ignored(display_);
}

bool HotKeyGrabs::KeyPressed(unsigned int xKeyCode, unsigned int xState)
{
    Display* dpy = GDK_DISPLAY_XDISPLAY(display_);
    // Group 0, level 0 is the key's unshifted symbol, so shift with the A key is looked up as "a";
    // shift itself is carried in the flags.
    const KeySym sym = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(xKeyCode), 0, 0);
    const char* name = sym == NoSymbol ? nullptr : XKeysymToString(sym);
    const int code = name != nullptr ? HotKeyCodeForName(name) : -1;
    if (code < 0)
        return false;
    // Num Lock's bit is not carried over, so the same combination results whether it is on or off.
    ModifierFlags flags = 0;
    if (xState & ShiftMask)
        flags |= kShiftKeyMask;
    if (xState & ControlMask)
        flags |= kControlKeyMask;
    if (xState & Mod1Mask)
        flags |= kAlternateKeyMask;
    if (xState & Mod4Mask)
        flags |= kCommandKeyMask;
    if (xState & LockMask)
        flags |= kCapsLockKeyMask;
    // Nothing fires yet. A further press replaces the one remembered.
    pending_ = Pending{xKeyCode, static_cast<unsigned short>(code), flags};
    return true;
}

bool HotKeyGrabs::KeyReleased(unsigned int xKeyCode)
{
    // The modifiers may be let go first: the combination is the one the
    // key was pressed with.
    if (!pending_ || pending_->xKeyCode != xKeyCode)
        return pending_.has_value(); // modifiers released while our grab holds the keyboard
    const Pending pressed = *pending_;
    pending_.reset();
    // The task captures a copy and not this object, so it doesn't depend on pending_ or on the
    // object's lifetime. With Caps Lock on, control and K is first tried as control + Caps Lock +
    // K; if that fires nothing, it is tried as control + K.
    post_([pressed] {
        // Caps Lock counts only for a combination that holds it.
        if (!FireHotKey(pressed.keyCode, pressed.flags) && (pressed.flags & kCapsLockKeyMask) != 0)
            FireHotKey(pressed.keyCode, pressed.flags & ~kCapsLockKeyMask);
    });
    return true;
}

} // namespace platform::ui::gtk
