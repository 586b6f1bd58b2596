/*
 * Lends keysyms to keycodes whose whole row in the server's keyboard map is empty, and remembers
 * the codes so that destruction clears just those. Both ends use GDK's default display, so it must
 * be open throughout.
 */
#include "ExtraKeys.h"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>

namespace kvtest {

namespace {

::Display* XDisplay()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

} // namespace

ExtraKeys::ExtraKeys(const std::vector<std::string>& keysyms)
{
    ::Display* d = XDisplay();
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(d, &min, &max);
    // The map holds per keysyms for each code, starting at min: with min 8 and per 7, code 10's
    // row starts at index 14.
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
    std::size_t next = 0;
    // Spare keys from the top, where no keyboard has any.
    for (int code = max; code >= min && next < keysyms.size(); --code)
    {
        bool empty = true;
        for (int i = 0; i < per; ++i)
            empty = empty && map[(code - min) * per + i] == NoSymbol;
        if (!empty)
            continue;
        KeySym sym = XStringToKeysym(keysyms[next++].c_str());
        XChangeKeyboardMapping(d, code, 1, &sym, 1);
        codes_.push_back(code);
    }
    XFree(map);
    XSync(d, False);
}

ExtraKeys::~ExtraKeys()
{
    ::Display* d = XDisplay();
    KeySym none = NoSymbol;
    for (int code : codes_)
        XChangeKeyboardMapping(d, code, 1, &none, 1);
    XSync(d, False);
}

} // namespace kvtest
