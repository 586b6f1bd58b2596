#pragma once
// Input events, numbered and flagged as the windowing code expects them
// (mouse, key, scroll wheel, application-defined), and the modifier keys and
// mouse position as they are now.

#include <cstdint>
#include <memory>
#include <string>

#include "ui/Geometry.h"

namespace platform::ui {

class Window;
class TrackingArea;

enum class EventType : int
{
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    RightMouseDown = 3,
    RightMouseUp = 4,
    MouseMoved = 5,
    LeftMouseDragged = 6,
    RightMouseDragged = 7,
    MouseEntered = 8,
    MouseExited = 9,
    KeyDown = 10,
    KeyUp = 11,
    FlagsChanged = 12,
    AppKitDefined = 13,
    SystemDefined = 14,
    ApplicationDefined = 15,
    Periodic = 16,
    CursorUpdate = 17,
    ScrollWheel = 22,
    OtherMouseDown = 25,
    OtherMouseUp = 26,
    OtherMouseDragged = 27,
};

using EventMask = std::uint64_t;
inline constexpr EventMask EventMaskFor(EventType t) { return EventMask{1} << static_cast<int>(t); }
inline constexpr EventMask kAnyEventMask = ~EventMask{0};

/** Subtypes of AppKitDefined events. */
enum : short
{
    kAppKitWindowExposed = 0,
    kAppKitApplicationActivated = 1,
    kAppKitApplicationDeactivated = 2,
    kAppKitWindowMoved = 4,
    kAppKitScreenChanged = 8,
};

using ModifierFlags = std::uint64_t;
inline constexpr ModifierFlags kCapsLockKeyMask = 1u << 16;
inline constexpr ModifierFlags kShiftKeyMask = 1u << 17;
inline constexpr ModifierFlags kControlKeyMask = 1u << 18;
inline constexpr ModifierFlags kAlternateKeyMask = 1u << 19;
inline constexpr ModifierFlags kCommandKeyMask = 1u << 20;
inline constexpr ModifierFlags kNumericPadKeyMask = 1u << 21;
inline constexpr ModifierFlags kFunctionKeyMask = 1u << 23;
inline constexpr ModifierFlags kDeviceIndependentModifierFlagsMask = 0xffff0000u;

/** Key codes of the keys the programs test for (hardware-independent here). */
enum : unsigned short
{
    kKeyCodeReturn = 36,
    kKeyCodeTab = 48,
    kKeyCodeSpace = 49,
    kKeyCodeDelete = 51,
    kKeyCodeEscape = 53,
    kKeyCodeEnter = 76,
    kKeyCodeLeftArrow = 123,
    kKeyCodeRightArrow = 124,
    kKeyCodeDownArrow = 125,
    kKeyCodeUpArrow = 126,
    kKeyCodeHome = 115,
    kKeyCodePageUp = 116,
    kKeyCodeForwardDelete = 117,
    kKeyCodeEnd = 119,
    kKeyCodePageDown = 121,
};

/**
 * The characters of keys that type none (arrows, function and editing keys):
 * code points of the private use area, which key bindings read and text never
 * receives.
 */
enum : char32_t
{
    kUpArrowFunctionKey = 0xF700,
    kDownArrowFunctionKey = 0xF701,
    kLeftArrowFunctionKey = 0xF702,
    kRightArrowFunctionKey = 0xF703,
    kF1FunctionKey = 0xF704,
    kInsertFunctionKey = 0xF727,
    kDeleteFunctionKey = 0xF728,
    kHomeFunctionKey = 0xF729,
    kEndFunctionKey = 0xF72B,
    kPageUpFunctionKey = 0xF72C,
    kPageDownFunctionKey = 0xF72D,
    kMenuFunctionKey = 0xF735,
    kLastFunctionKey = 0xF8FF,
};

/** Key events that carry text from an input method instead of a key. */
enum : short
{
    kKeyEventTyped = 0,
    /** characters: the committed text, inserted as it is. */
    kKeyEventCommittedText = 1,
    /** characters: the pre-edit text (empty: none), data1 its caret in characters. */
    kKeyEventMarkedText = 2,
};

/** The first code point of UTF-8 text (0 when empty or malformed). */
char32_t FirstCodePoint(const std::string& utf8);
/** UTF-8 of one code point. */
std::string Utf8OfCodePoint(char32_t c);

/** One input event. Plain data: copied freely, compared field by field in tests. */
struct Event
{
    EventType type = EventType::ApplicationDefined;
    /** In the window's base coordinates (screen coordinates when window is null). */
    Point locationInWindow;
    Window* window = nullptr;
    double timestamp = 0; // seconds on the run loop's clock
    ModifierFlags modifierFlags = 0;
    int clickCount = 0;
    int buttonNumber = 0; // 0 left, 1 right, 2 middle
    std::string characters;
    std::string charactersIgnoringModifiers;
    unsigned short keyCode = 0;
    bool isARepeat = false;
    double deltaX = 0;
    double deltaY = 0;
    short subtype = 0;
    long data1 = 0;
    long data2 = 0;
    /** For entered and exited events: the tracking area crossed. */
    TrackingArea* trackingArea = nullptr;

    bool IsMouseDown() const
    {
        return type == EventType::LeftMouseDown || type == EventType::RightMouseDown ||
               type == EventType::OtherMouseDown;
    }
    bool IsMouseUp() const
    {
        return type == EventType::LeftMouseUp || type == EventType::RightMouseUp ||
               type == EventType::OtherMouseUp;
    }
    bool IsMouseDrag() const
    {
        return type == EventType::LeftMouseDragged || type == EventType::RightMouseDragged ||
               type == EventType::OtherMouseDragged;
    }
    bool IsKey() const { return type == EventType::KeyDown || type == EventType::KeyUp; }

    /** The same event addressed to another window: the location is moved
     *  through the screen into that window's base coordinates. */
    Event ReaddressedTo(Window* other) const;

    /** The button event numbers for a button (0 left, 1 right, else other). */
    static EventType MouseDownType(int button);
    static EventType MouseUpType(int button);
    static EventType MouseDraggedType(int button);

    static Event Mouse(EventType type, Window* window, Point inWindow, int clickCount = 1,
                       ModifierFlags flags = 0);
    static Event Key(EventType type, Window* window, std::string characters, unsigned short keyCode = 0,
                     ModifierFlags flags = 0);
    static Event Scroll(Window* window, Point inWindow, double deltaX, double deltaY, ModifierFlags flags = 0);
    static Event Other(EventType type, short subtype, long data1 = 0, long data2 = 0, Window* window = nullptr);

    /** The modifier keys held now (the last input seen sets them; tests may too). */
    static ModifierFlags CurrentModifierFlags();
    static void SetCurrentModifierFlags(ModifierFlags flags);
    /** The mouse position now, in screen coordinates. */
    static Point MouseLocation();
    static void SetMouseLocation(Point screen);
    /** The mouse buttons held now, bit 0 the left one. */
    static unsigned PressedMouseButtons();
    static void SetPressedMouseButtons(unsigned buttons);
};

} // namespace platform::ui
