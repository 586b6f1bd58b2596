// The process's hot-key registrations and the key-code table they share
// with the display realisation.

#include "ui/HotKey.h"

#include <map>
#include <utility>

namespace platform::ui {

namespace {

// The combination as given to the backend, with modifiers already reduced to kHotKeyModifierMask.
// grabbed is true once the current backend has accepted the combination, and Ungrab is called for
// those entries alone.
struct Registration
{
    unsigned short keyCode = 0;
    ModifierFlags modifiers = 0;
    HotKeyHandler handler;
    bool grabbed = false;
};

struct Registry
{
    std::map<long, Registration> byId;
    // Ids start at 1 because RegisterHotKey returns 0 for failure; they count up and are not
    // reused after UnregisterHotKey.
    long nextId = 1;
    HotKeyBackend* backend = nullptr;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

/** The keys by their place (the layer's key codes) and their X11 names. */
const std::pair<unsigned short, const char*> kKeyNames[] = {
    {0, "a"}, {1, "s"}, {2, "d"}, {3, "f"}, {4, "h"}, {5, "g"}, {6, "z"}, {7, "x"}, {8, "c"}, {9, "v"},
    {11, "b"}, {12, "q"}, {13, "w"}, {14, "e"}, {15, "r"}, {16, "y"}, {17, "t"}, {18, "1"}, {19, "2"},
    {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {24, "equal"}, {25, "9"}, {26, "7"}, {27, "minus"},
    {28, "8"}, {29, "0"}, {30, "bracketright"}, {31, "o"}, {32, "u"}, {33, "bracketleft"}, {34, "i"},
    {35, "p"}, {36, "Return"}, {37, "l"}, {38, "j"}, {39, "apostrophe"}, {40, "k"}, {41, "semicolon"},
    {42, "backslash"}, {43, "comma"}, {44, "slash"}, {45, "n"}, {46, "m"}, {47, "period"}, {48, "Tab"},
    {49, "space"}, {50, "grave"}, {51, "BackSpace"}, {53, "Escape"}, {96, "F5"}, {97, "F6"}, {98, "F7"},
    {99, "F3"}, {100, "F8"}, {101, "F9"}, {103, "F11"}, {105, "F13"}, {107, "F14"}, {109, "F10"},
    {111, "F12"}, {113, "F15"}, {115, "Home"}, {116, "Prior"}, {117, "Delete"}, {118, "F4"}, {119, "End"},
    {120, "F2"}, {121, "Next"}, {122, "F1"}, {123, "Left"}, {124, "Right"}, {125, "Down"}, {126, "Up"},
};

} // namespace

// Moves the registrations from the old backend to the new one. The old backend must still exist
// during the call, since Ungrab runs on it. With null, each entry ends with grabbed false and
// waits for the next backend.
void SetHotKeyBackend(HotKeyBackend* backend)
{
    Registry& r = TheRegistry();
    // Without this return, installing the same backend again would release and retake each grab,
    // and a retake could fail.
    if (r.backend == backend)
        return;
    for (auto& [id, reg] : r.byId) {
        if (r.backend != nullptr && reg.grabbed)
            r.backend->Ungrab(reg.keyCode, reg.modifiers);
        std::string error;
        reg.grabbed = backend != nullptr && backend->Grab(reg.keyCode, reg.modifiers, error);
    }
    r.backend = backend;
}

HotKeyBackend* GetHotKeyBackend()
{
    return TheRegistry().backend;
}

long RegisterHotKey(unsigned short keyCode, ModifierFlags modifiers, HotKeyHandler handler, std::string& error)
{
    Registry& r = TheRegistry();
    // Masked before the duplicate check, so flags outside the mask cannot make one combination
    // look like two.
    modifiers &= kHotKeyModifierMask;
    if (!handler) {
        error = "a hot key needs a handler";
        return 0;
    }
    for (const auto& [id, reg] : r.byId)
        if (reg.keyCode == keyCode && reg.modifiers == modifiers) {
            error = "the key combination is already registered";
            return 0;
        }
    Registration reg{keyCode, modifiers, std::move(handler), false};
    // The grab comes before the entry is stored: a refusal leaves the registry as it was and uses
    // up no id.
    if (r.backend != nullptr) {
        if (!r.backend->Grab(keyCode, modifiers, error))
            return 0;
        reg.grabbed = true;
    }
    const long id = r.nextId++;
    r.byId.emplace(id, std::move(reg));
    return id;
}

bool UnregisterHotKey(long id)
{
    Registry& r = TheRegistry();
    auto it = r.byId.find(id);
    if (it == r.byId.end())
        return false;
    if (r.backend != nullptr && it->second.grabbed)
        r.backend->Ungrab(it->second.keyCode, it->second.modifiers);
    r.byId.erase(it);
    return true;
}

// Runs at most one handler, as RegisterHotKey refuses duplicates, and does not ask whether the
// entry is grabbed. The loop ends right after the handler, because an unregistration inside it may
// have erased the current entry.
bool FireHotKey(unsigned short keyCode, ModifierFlags modifiers)
{
    modifiers &= kHotKeyModifierMask;
    for (const auto& [id, reg] : TheRegistry().byId)
        if (reg.keyCode == keyCode && reg.modifiers == modifiers) {
            // A copy: the handler may unregister itself.
            const HotKeyHandler handler = reg.handler;
            handler();
            return true;
        }
    return false;
}

// The match is exact, case included: "Return" gives 36, "return" gives -1. "a" gives 0, so a
// caller must compare with -1, not with zero.
int HotKeyCodeForName(const std::string& name)
{
    for (const auto& [code, keyName] : kKeyNames)
        if (name == keyName)
            return code;
    return -1;
}

std::string HotKeyNameForCode(unsigned short keyCode)
{
    for (const auto& [code, keyName] : kKeyNames)
        if (code == keyCode)
            return keyName;
    return std::string();
}

} // namespace platform::ui
