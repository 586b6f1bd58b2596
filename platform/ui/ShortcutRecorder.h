#pragma once
// A control that records one keyboard shortcut: a key code of the layer (as
// global hot keys take it, HotKey.h) with modifier flags, or no shortcut
// (key code -1). While it has the keyboard, the next key pressed with
// Control, Alt or Super (a function key needs none) becomes its shortcut and
// its action is sent; Backspace or Delete empties it; Tab, Return and Escape
// keep their usual meaning in the window. It shows as a read-only entry with
// the combination ("Ctrl+Alt+K"), or an invitation to record one.
//
// Interface files name it "SRRecorderControl" (RegisterInterfaceClass).
// Main thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "ui/Control.h"

namespace platform::ui {

class ShortcutRecorder : public TextField
{
public:
    /** The texts it shows, from their English form (null: the English text). */
    using Localizer = std::function<std::string(const std::string& english)>;
    static void SetLocalizer(Localizer localizer);
    /** Lets interface files name the class "SRRecorderControl". */
    static void RegisterInterfaceClass();

    explicit ShortcutRecorder(Rect frame = {});

    /** The recorded key code; -1 when empty. */
    long KeyCode() const { return keyCode_; }
    /** The recorded modifiers (shift, control, option, command only). */
    ModifierFlags Flags() const { return flags_; }
    /** Sets the shortcut shown; a code outside the layer's keys empties it. No action is sent. */
    void SetShortcut(long keyCode, ModifierFlags flags);
    bool IsRecording() const { return recording_; }

    /** The text of a combination as the recorder shows it; empty for none. */
    static std::string Describe(long keyCode, ModifierFlags flags);
    /**
     * The layer key code a key event names (from its unmodified character,
     * else its key code); -1 for a key that cannot be a shortcut.
     */
    static long KeyCodeOfEvent(const Event& e);

    bool AcceptsFirstResponder() override { return IsEnabled(); }
    bool BecomeFirstResponder() override;
    bool ResignFirstResponder() override;
    void MouseDown(const Event& e) override;
    void KeyDown(const Event& e) override;
    std::string AccessibleName() const override;

private:
    void Show();

    long keyCode_ = -1;
    ModifierFlags flags_ = 0;
    bool recording_ = false;
};

} // namespace platform::ui
