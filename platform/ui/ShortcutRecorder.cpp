/*
 * Records a key combination in a text field that cannot be edited: KeyDown turns a key press into
 * a key code and modifiers, stores them through SetShortcut and sends the action. The value is the
 * pair keyCode_ and flags_, with -1 and 0 for none; the field's text is derived from it by Show,
 * which must run after each change to the pair or to recording_. Gaining or losing first responder
 * status sets recording_, which only chooses the placeholder. Calling SetShortcut from code sends
 * no action.
 */
#include "ui/ShortcutRecorder.h"

#include <cctype>
#include <cstdio>

#include "ui/HotKey.h"
#include "ui/Interface.h"
#include "ui/Window.h"

namespace platform::ui {

namespace {

/** The modifiers a recorded shortcut keeps: the hot key's, without caps lock. */
constexpr ModifierFlags kRecordedModifiers = kShiftKeyMask | kControlKeyMask | kAlternateKeyMask | kCommandKeyMask;
/** One of these must be held, except for a function key. */
constexpr ModifierFlags kRequiredModifiers = kControlKeyMask | kAlternateKeyMask | kCommandKeyMask;

// One localizer serves all recorders; as a function-local static it is constructed at first use,
// whatever the order of static initialisation.
ShortcutRecorder::Localizer& TheLocalizer()
{
    static ShortcutRecorder::Localizer localizer;
    return localizer;
}

std::string Localized(const std::string& english)
{
    if (TheLocalizer())
    {
        std::string text = TheLocalizer()(english);
        // An empty translation counts as none, so the English text is used.
        if (!text.empty())
            return text;
    }
    return english;
}

/** Punctuation keys by the character they type unshifted. */
const char* PunctuationName(char c)
{
    switch (c)
    {
    case '=': return "equal";
    case '-': return "minus";
    case ']': return "bracketright";
    case '[': return "bracketleft";
    case '\'': return "apostrophe";
    case ';': return "semicolon";
    case '\\': return "backslash";
    case ',': return "comma";
    case '/': return "slash";
    case '.': return "period";
    case '`': return "grave";
    case ' ': return "space";
    default: return nullptr;
    }
}

// The digit is what decides: "F5" qualifies, while a one-letter name, or a longer one that merely
// begins with F, does not. The code must already be in the range of unsigned short.
bool IsFunctionKeyCode(long code)
{
    const std::string name = HotKeyNameForCode(static_cast<unsigned short>(code));
    return name.size() > 1 && name[0] == 'F' && std::isdigit(static_cast<unsigned char>(name[1]));
}

} // namespace

void ShortcutRecorder::RegisterInterfaceClass()
{
    // Repeated calls are harmless, and a class already registered under this name is kept.
    if (IsInterfaceViewClassRegistered("SRRecorderControl"))
        return;
    RegisterInterfaceViewClass("SRRecorderControl", [](const InterfaceView& d) -> std::shared_ptr<View> {
        return std::make_shared<ShortcutRecorder>(d.frame);
    });
}

void ShortcutRecorder::SetLocalizer(Localizer localizer)
{
    // Recorders that already exist keep their texts until their next Show.
    TheLocalizer() = std::move(localizer);
}

ShortcutRecorder::ShortcutRecorder(Rect frame) : TextField(frame)
{
    SetEditable(false);
    SetSelectable(false);
    SetBezeled(true);
    Show();
}

void ShortcutRecorder::SetShortcut(long keyCode, ModifierFlags flags)
{
    // The range is tested before the cast, which would otherwise cut 0x10000 down to 0 and take it
    // for another key. A code without a name clears the shortcut, modifiers included.
    if (keyCode < 0 || keyCode > 0xFFFF || HotKeyNameForCode(static_cast<unsigned short>(keyCode)).empty())
    {
        keyCode_ = -1;
        flags_ = 0;
    }
    else
    {
        keyCode_ = keyCode;
        flags_ = flags & kRecordedModifiers;
    }
    Show();
}

// Builds the modifiers in a fixed order, then the key: the key named "equal" with Shift and
// Command reads "Shift+Ctrl+=". Names without a special form, such as "F5", are shown as they are;
// an unknown code gives an empty text.
std::string ShortcutRecorder::Describe(long keyCode, ModifierFlags flags)
{
    if (keyCode < 0 || keyCode > 0xFFFF)
        return std::string();
    std::string name = HotKeyNameForCode(static_cast<unsigned short>(keyCode));
    if (name.empty())
        return std::string();
    if (name.size() == 1)
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    else if (name == "space")
        name = Localized("Space");
    else if (name == "Prior")
        name = "Page Up";
    else if (name == "Next")
        name = "Page Down";
    else
    {
        static const std::pair<const char*, const char*> kShown[] = {
            {"equal", "="}, {"minus", "-"}, {"bracketright", "]"}, {"bracketleft", "["}, {"apostrophe", "'"},
            {"semicolon", ";"}, {"backslash", "\\"}, {"comma", ","}, {"slash", "/"}, {"period", "."}, {"grave", "`"}};
        for (const auto& [n, shown] : kShown)
            if (name == n)
                name = shown;
    }
    // The names the keys carry on a PC keyboard, as the layer maps them.
    std::string text;
    if (flags & kShiftKeyMask)
        text += "Shift+";
    if (flags & kCommandKeyMask)
        text += "Ctrl+";
    if (flags & kAlternateKeyMask)
        text += "Alt+";
    if (flags & kControlKeyMask)
        text += "Super+";
    return text + name;
}

// Works from the typed character first, preferring the one without modifiers so that held keys do
// not change which key is found, and falls back on the event's key code. A keyCode of 0 is taken
// as absent.
long ShortcutRecorder::KeyCodeOfEvent(const Event& e)
{
    const std::string& plain = e.charactersIgnoringModifiers.empty() ? e.characters : e.charactersIgnoringModifiers;
    const char32_t c = FirstCodePoint(plain);
    // Covers F1 to F15: kF1FunctionKey + 4 becomes "F5".
    if (c >= kF1FunctionKey && c < kF1FunctionKey + 15)
    {
        char name[8];
        std::snprintf(name, sizeof name, "F%u", static_cast<unsigned>(c - kF1FunctionKey + 1));
        return HotKeyCodeForName(name);
    }
    // The range test comes first because isalnum is defined only for unsigned char values and EOF.
    if (c > 0x20 && c < 0x7f && std::isalnum(static_cast<int>(c)))
        return HotKeyCodeForName(std::string(1, static_cast<char>(std::tolower(static_cast<int>(c)))));
    // Characters without an entry, such as '!', go on to the key code below.
    if (c >= 0x20 && c < 0x7f)
        if (const char* name = PunctuationName(static_cast<char>(c)))
            return HotKeyCodeForName(name);
    // Keys that type none carry the layer's key code.
    if (e.keyCode != 0 && !HotKeyNameForCode(e.keyCode).empty())
        return e.keyCode;
    return -1;
}

bool ShortcutRecorder::BecomeFirstResponder()
{
    // Recording needs no text editor: the keys themselves are the value.
    recording_ = true;
    Show();
    return true;
}

bool ShortcutRecorder::ResignFirstResponder()
{
    recording_ = false;
    Show();
    return true;
}

void ShortcutRecorder::MouseDown(const Event& e)
{
    Window* w = GetWindow();
    // Without a window there is no first responder to become, and a disabled recorder must not
    // start recording; both leave the click to Control.
    if (w == nullptr || !IsEnabled())
    {
        Control::MouseDown(e);
        return;
    }
    if (w->FirstResponder() != this)
        w->MakeFirstResponder(this);
}

void ShortcutRecorder::KeyDown(const Event& e)
{
    if (!IsEnabled())
    {
        Control::KeyDown(e);
        return;
    }
    const ModifierFlags mods = e.modifierFlags & kRecordedModifiers;
    // Shift alone still counts as plain, so Shift+Tab is passed on like Tab, while Tab or Return
    // with Control, Alternate or Command can be recorded if the key has a code.
    const bool plain = (mods & ~kShiftKeyMask) == 0;
    const bool tab = e.keyCode == kKeyCodeTab || e.characters == "\t" || e.characters == "\x19";
    const bool ends = e.keyCode == kKeyCodeReturn || e.keyCode == kKeyCodeEnter || e.keyCode == kKeyCodeEscape ||
                      e.characters == "\r" || e.characters == "\x1b";
    if (plain && (tab || ends))
    {
        Control::KeyDown(e); // the window's: the next control, the default button, Cancel
        return;
    }
    // Only an unmodified delete key clears the shortcut, and the action is sent so that the target
    // learns of it.
    if (mods == 0 && (e.keyCode == kKeyCodeDelete || e.keyCode == kKeyCodeForwardDelete || e.characters == "\x7f"))
    {
        SetShortcut(-1, 0);
        SendAction();
        return;
    }
    const long code = KeyCodeOfEvent(e);
    // F5 alone or Command+K is accepted, Shift+K is not. A refused key stops here and is not
    // passed to the next responder.
    if (code < 0 || ((mods & kRequiredModifiers) == 0 && !IsFunctionKeyCode(code)))
        return; // not a shortcut: a plain key would take the letter from every program
    // The value is stored before the action goes out, so the target reads the new shortcut. Typing
    // the same one again sends the action again.
    SetShortcut(code, mods);
    SendAction();
}

std::string ShortcutRecorder::AccessibleName() const
{
    if (!AccessibilityLabel().empty())
        return AccessibilityLabel();
    // Without a label the shortcut's text is the name, and with nothing recorded the prompt takes
    // its place.
    return StringValue().empty() ? PlaceholderString() : StringValue();
}

void ShortcutRecorder::Show()
{
    // With no shortcut Describe(-1, 0) gives an empty text, which is what AccessibleName tests
    // for.
    SetStringValue(Describe(keyCode_, flags_));
    SetPlaceholderString(Localized(recording_ ? "Type shortcut" : "Click to record shortcut"));
}

} // namespace platform::ui
