// The window's undo manager: steps grouped and taken back newest first, the
// inverse each action registers becoming the redo step, targets forgotten,
// the step limit; and Undo reaching it from the keyboard and the Edit menu
// once the field being edited has no text change of its own left.

#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Menu.h"
#include "ui/UndoManager.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "UiFixture.h"

using namespace platform::ui;

namespace {

/** A value whose every change registers the change back. */
struct Value
{
    UndoManager& undo;
    std::string text;
    void Set(const std::string& t)
    {
        const std::string before = text;
        undo.RegisterUndo(this, [this, before] { Set(before); });
        text = t;
    }
};

TEST(UndoManager, GroupsStepsAndReplaysTheirInverses)
{
    UndoManager undo;
    Value a{undo, "a0"}, b{undo, "b0"};
    a.Set("a1");
    undo.BeginUndoGrouping();
    a.Set("a2");
    undo.BeginUndoGrouping(); // nested: still the same step
    b.Set("b1");
    EXPECT_TRUE(undo.EndUndoGrouping());
    undo.SetActionName("Typing");
    EXPECT_TRUE(undo.EndUndoGrouping());
    EXPECT_FALSE(undo.EndUndoGrouping());
    EXPECT_EQ(undo.UndoCount(), 2u);
    EXPECT_EQ(undo.UndoActionName(), "Typing");

    ASSERT_TRUE(undo.Undo()); // the group, newest action first
    EXPECT_EQ(a.text, "a1");
    EXPECT_EQ(b.text, "b0");
    EXPECT_EQ(undo.RedoActionName(), "Typing");
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(a.text, "a0");
    EXPECT_FALSE(undo.Undo());
    EXPECT_FALSE(undo.CanUndo());

    ASSERT_TRUE(undo.Redo());
    EXPECT_EQ(a.text, "a1");
    ASSERT_TRUE(undo.Redo());
    EXPECT_EQ(a.text, "a2");
    EXPECT_EQ(b.text, "b1");
    EXPECT_FALSE(undo.CanRedo());
    EXPECT_EQ(undo.UndoCount(), 2u); // redoing gave the steps back to undo

    ASSERT_TRUE(undo.Undo());
    b.Set("b9"); // a fresh change: what was undone is out of reach
    EXPECT_FALSE(undo.CanRedo());
}

TEST(UndoManager, ForgetsTargetsLimitsStepsAndHonoursDisabling)
{
    UndoManager undo;
    Value a{undo, "a0"}, b{undo, "b0"};
    undo.BeginUndoGrouping();
    a.Set("a1");
    b.Set("b1");
    undo.EndUndoGrouping();
    b.Set("b2");
    undo.RemoveAllActionsWithTarget(&b);
    EXPECT_EQ(undo.UndoCount(), 1u); // b's own step went, the shared one kept a's action
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(a.text, "a0");
    EXPECT_EQ(b.text, "b2");

    undo.RemoveAllActions();
    undo.SetLevelsOfUndo(2);
    a.Set("x");
    a.Set("y");
    a.Set("z");
    EXPECT_EQ(undo.UndoCount(), 2u);
    undo.Undo();
    undo.Undo();
    EXPECT_EQ(a.text, "x"); // the oldest step was forgotten

    undo.RemoveAllActions();
    undo.DisableUndoRegistration();
    a.Set("quiet");
    undo.EnableUndoRegistration();
    EXPECT_FALSE(undo.CanUndo());
    // An open group counts as the newest step and Undo closes it first.
    undo.BeginUndoGrouping();
    a.Set("open");
    EXPECT_TRUE(undo.CanUndo());
    EXPECT_TRUE(undo.Undo());
    EXPECT_EQ(a.text, "quiet");
    EXPECT_EQ(undo.GroupingLevel(), 0);
}

class WindowUndoTest : public UiTest
{
};

TEST_F(WindowUndoTest, CtrlZTakesTheFieldsTypingFirstThenTheWindowsSteps)
{
    Window w(Rect(100, 100, 300, 120), kWindowTitled);
    auto field = std::make_shared<TextField>(Rect(10, 10, 200, 22));
    w.ContentView()->AddSubview(field);
    w.MakeKeyAndOrderFront();
    ASSERT_EQ(w.FirstResponder(), field.get());
    Value doc{w.GetUndoManager(), "saved"};
    doc.Set("edited");

    app().TypeText("ab");
    EXPECT_EQ(field->StringValue(), "ab");
    app().SendKey("z", 0, kCommandKeyMask);
    EXPECT_EQ(field->StringValue(), ""); // the typing went back first
    EXPECT_EQ(doc.text, "edited");
    app().SendKey("z", 0, kCommandKeyMask);
    EXPECT_EQ(doc.text, "saved"); // then the window's step
    app().SendKey("Z", 0, kCommandKeyMask | kShiftKeyMask);
    EXPECT_EQ(field->StringValue(), "ab"); // the field's own redo first
    EXPECT_EQ(doc.text, "saved");
    app().SendKey("Z", 0, kCommandKeyMask | kShiftKeyMask);
    EXPECT_EQ(doc.text, "edited");

    // With no field editing, the keys reach the window directly.
    ASSERT_TRUE(w.MakeFirstResponder(nullptr));
    app().SendKey("z", 0, kCommandKeyMask);
    EXPECT_EQ(doc.text, "saved");
    EXPECT_EQ(field->StringValue(), "ab");
}

TEST_F(WindowUndoTest, EditMenuUndoIsEnabledAndActsOnlyWhileThereIsAStep)
{
    auto menu = std::make_shared<Menu>("Main");
    auto edit = std::make_shared<Menu>("Edit");
    auto undoItem = edit->AddItem("Undo", "undo:", "z");
    auto redoItem = edit->AddItem("Redo", "redo:", "Z");
    auto editItem = std::make_shared<MenuItem>("Edit");
    editItem->SetSubmenu(edit);
    menu->AddItem(editItem);
    app().SetMainMenu(menu);

    Window w(Rect(100, 100, 300, 120), kWindowTitled);
    w.MakeKeyAndOrderFront();
    edit->Update();
    EXPECT_FALSE(undoItem->IsEnabled());
    Value doc{w.GetUndoManager(), "saved"};
    doc.Set("edited");
    edit->Update();
    EXPECT_TRUE(undoItem->IsEnabled());
    EXPECT_FALSE(redoItem->IsEnabled());
    app().SendKey("z", 0, kCommandKeyMask); // the menu's key equivalent
    EXPECT_EQ(doc.text, "saved");
    edit->Update();
    EXPECT_FALSE(undoItem->IsEnabled());
    EXPECT_TRUE(redoItem->IsEnabled());
    EXPECT_TRUE(App().SendAction("redo:", nullptr, redoItem.get()));
    EXPECT_EQ(doc.text, "edited");
}

} // namespace
