#include "ui/Event.h"

#include "ui/Window.h"

#include <atomic>
#include <mutex>

namespace platform::ui {

namespace {
std::atomic<ModifierFlags> g_flags{0};
std::atomic<unsigned> g_buttons{0};
std::mutex g_mouseMutex;
Point g_mouse;
} // namespace

EventType Event::MouseDownType(int button)
{
    return button == 0 ? EventType::LeftMouseDown : button == 1 ? EventType::RightMouseDown : EventType::OtherMouseDown;
}

EventType Event::MouseUpType(int button)
{
    return button == 0 ? EventType::LeftMouseUp : button == 1 ? EventType::RightMouseUp : EventType::OtherMouseUp;
}

EventType Event::MouseDraggedType(int button)
{
    return button == 0 ? EventType::LeftMouseDragged
                       : button == 1 ? EventType::RightMouseDragged : EventType::OtherMouseDragged;
}

Event Event::ReaddressedTo(Window* other) const
{
    Event e = *this;
    const Point screen = window != nullptr ? window->ConvertPointToScreen(locationInWindow) : locationInWindow;
    e.window = other;
    e.locationInWindow = other != nullptr ? other->ConvertPointFromScreen(screen) : screen;
    return e;
}

Event Event::Mouse(EventType type, Window* window, Point inWindow, int clickCount, ModifierFlags flags)
{
    Event e;
    e.type = type;
    e.window = window;
    e.locationInWindow = inWindow;
    e.clickCount = clickCount;
    e.modifierFlags = flags;
    switch (type)
    {
    case EventType::RightMouseDown:
    case EventType::RightMouseUp:
    case EventType::RightMouseDragged: e.buttonNumber = 1; break;
    case EventType::OtherMouseDown:
    case EventType::OtherMouseUp:
    case EventType::OtherMouseDragged: e.buttonNumber = 2; break;
    default: break;
    }
    return e;
}

Event Event::Key(EventType type, Window* window, std::string characters, unsigned short keyCode, ModifierFlags flags)
{
    Event e;
    e.type = type;
    e.window = window;
    e.charactersIgnoringModifiers = characters;
    e.characters = std::move(characters);
    e.keyCode = keyCode;
    e.modifierFlags = flags;
    return e;
}

Event Event::Scroll(Window* window, Point inWindow, double deltaX, double deltaY, ModifierFlags flags)
{
    Event e;
    e.type = EventType::ScrollWheel;
    e.window = window;
    e.locationInWindow = inWindow;
    e.deltaX = deltaX;
    e.deltaY = deltaY;
    e.modifierFlags = flags;
    return e;
}

Event Event::Other(EventType type, short subtype, long data1, long data2, Window* window)
{
    Event e;
    e.type = type;
    e.subtype = subtype;
    e.data1 = data1;
    e.data2 = data2;
    e.window = window;
    return e;
}

ModifierFlags Event::CurrentModifierFlags()
{
    return g_flags.load();
}

void Event::SetCurrentModifierFlags(ModifierFlags flags)
{
    g_flags.store(flags);
}

Point Event::MouseLocation()
{
    std::lock_guard lock(g_mouseMutex);
    return g_mouse;
}

void Event::SetMouseLocation(Point screen)
{
    std::lock_guard lock(g_mouseMutex);
    g_mouse = screen;
}

unsigned Event::PressedMouseButtons()
{
    return g_buttons.load();
}

void Event::SetPressedMouseButtons(unsigned buttons)
{
    g_buttons.store(buttons);
}

char32_t FirstCodePoint(const std::string& utf8)
{
    if (utf8.empty())
        return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    const unsigned char c = b(0);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || utf8.size() < n)
        return 0;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t i = 1; i < n; ++i)
    {
        if ((b(i) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    return cp;
}

std::string Utf8OfCodePoint(char32_t c)
{
    std::string out;
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace platform::ui
