// A key held down before the program opens its display counts from the start,
// before any key event reaches a window.

#include <gtest/gtest.h>

#include "GtkFixture.h"
#include "ui/Event.h"

using namespace platform::ui;

namespace {

class GtkModifiersAtStartTest : public kvtest::GtkTest
{
};

TEST_F(GtkModifiersAtStartTest, AKeyHeldBeforeTheApplicationStartsIsItsCurrentModifier)
{
    Xdotool({"keyup", "ctrl", "shift", "alt"});
    Application::ResetShared();
    (void)App();
    EXPECT_EQ(Event::CurrentModifierFlags() & kCommandKeyMask, 0U) << "nothing is held";

    Xdotool({"keydown", "ctrl"});
    Event::SetCurrentModifierFlags(0);
    Application::ResetShared();
    (void)App();
    const ModifierFlags held = Event::CurrentModifierFlags();
    Xdotool({"keyup", "ctrl"});
    EXPECT_NE(held & kCommandKeyMask, 0U) << "Ctrl held at start plays the command key";
    EXPECT_EQ(held & kShiftKeyMask, 0U);
}

} // namespace
