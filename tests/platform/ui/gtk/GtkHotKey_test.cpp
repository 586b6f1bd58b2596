// Global hot keys on the X server: a key pressed through the server (by
// xdotool, as from the keyboard) reaches the registration's handler, an
// ended registration hears nothing, and a combination that another client
// grabbed first cannot be registered.

#include <gtest/gtest.h>

#include "GtkFixture.h"
#include "ui/HotKey.h"

// After the layer's headers: the X11 macros clash with its names.
#include <X11/Xlib.h>

namespace {

using namespace platform::ui;
using namespace std::chrono_literals;

constexpr unsigned short kKeyK = 40;
constexpr unsigned short kKeyJ = 38;
constexpr unsigned short kKeyF7 = 98;

class GtkHotKeyTest : public kvtest::GtkTest
{
};

TEST_F(GtkHotKeyTest, TheKeysReachTheHandlerWhereverTheFocusIsUntilUnregistered)
{
    ASSERT_NE(GetHotKeyBackend(), nullptr) << "the realisation installs its grabs";
    // A window of ours with the keyboard: the hot key still goes to the handler, not to it.
    platform::ui::Window w(Rect(200, 200, 240, 120), kWindowTitled);
    ShowAndWait(w);
    int fired = 0, firedF7 = 0;
    std::string error;
    const long id = RegisterHotKey(kKeyK, kControlKeyMask | kAlternateKeyMask, [&] { ++fired; }, error);
    ASSERT_GT(id, 0) << error;
    const long idF7 = RegisterHotKey(kKeyF7, kCommandKeyMask | kShiftKeyMask, [&] { ++firedF7; }, error);
    ASSERT_GT(idF7, 0) << error;

    Xdotool({"key", "ctrl+alt+k"});
    ASSERT_TRUE(RunUntil([&] { return fired == 1; }));
    Xdotool({"key", "super+shift+F7"});
    ASSERT_TRUE(RunUntil([&] { return firedF7 == 1; }));
    // Num Lock on does not hide the combination.
    Xdotool({"key", "Num_Lock"});
    Xdotool({"key", "ctrl+alt+k"});
    ASSERT_TRUE(RunUntil([&] { return fired == 2; }));
    Xdotool({"key", "Num_Lock"});
    // Other combinations of the key are not ours.
    Xdotool({"key", "ctrl+k", "alt+k", "ctrl+alt+shift+k"});
    RunFor(300ms);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(firedF7, 1);

    ASSERT_TRUE(UnregisterHotKey(id));
    Xdotool({"key", "ctrl+alt+k"});
    RunFor(500ms);
    EXPECT_EQ(fired, 2);
    EXPECT_TRUE(UnregisterHotKey(idF7));
}

TEST_F(GtkHotKeyTest, ACombinationAnotherClientGrabbedReportsFailure)
{
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const ::Window root = DefaultRootWindow(other);
    const KeyCode j = XKeysymToKeycode(other, XStringToKeysym("j"));
    ASSERT_NE(j, 0);
    XGrabKey(other, j, ControlMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    int fired = 0;
    std::string error;
    EXPECT_EQ(RegisterHotKey(kKeyJ, kControlKeyMask | kAlternateKeyMask, [&] { ++fired; }, error), 0);
    EXPECT_EQ(error, "another program holds the key combination");
    // Nothing of the failed attempt stays grabbed: once the other client
    // lets go, the combination registers.
    XUngrabKey(other, j, ControlMask | Mod1Mask, root);
    XSync(other, False);
    const long id = RegisterHotKey(kKeyJ, kControlKeyMask | kAlternateKeyMask, [&] { ++fired; }, error);
    ASSERT_GT(id, 0) << error;
    Xdotool({"key", "ctrl+alt+j"});
    ASSERT_TRUE(RunUntil([&] { return fired == 1; }));
    EXPECT_TRUE(UnregisterHotKey(id));
    XCloseDisplay(other);
}

} // namespace
