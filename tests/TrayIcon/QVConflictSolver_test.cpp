// The conflict dialog run modally with a scripted user: what each way of
// ending it answers, the choice it hands back, its texts and its refusal to
// stack.

#include "QVConflictSolver.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "QvStringTable.h"
#include "support/ScriptedWindows.h"
#include "ui/Application.h"
#include "ui/Window.h"

using namespace platform::ui;

namespace {

using kvtest::Find;
using kvtest::FindView;

// Gives each case a fresh shared Application whose modal windows are played by m_user. A step that
// returns nullopt leaves the result to what it did to the dialog, such as the button it clicked or
// the close it performed.
class ConflictSolverTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QvInitStringTable(); }
    void SetUp() override
    {
        Application::ResetShared();
        App().SetScript(m_user);
    }
    void TearDown() override { Application::ResetShared(); }

    std::shared_ptr<kvtest::StepUser> m_user = std::make_shared<kvtest::StepUser>();
};

TEST_F(ConflictSolverTest, AnswersByHowTheDialogEndsAndAlwaysHandsBackTheChoice)
{
    struct Case
    {
        const char* name;
        // A negative index leaves the pop-up as it opened, and the expected choice is then 0.
        long select;
        std::function<void(Window&)> end;
        bool confirmed;
    };
    const Case cases[] = {
        {"OK", 2, [](Window& w) { Find<Button>(w, "ok").PerformClick(); }, true},
        {"OK keeps the first choice", -2, [](Window& w) { Find<Button>(w, "ok").PerformClick(); }, true},
        {"Cancel", 1, [](Window& w) { Find<Button>(w, "cancel").PerformClick(); }, false},
        {"closing the window", 2, [](Window& w) { w.PerformClose(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_user->steps.push_back([&c](Window& w) -> std::optional<long> {
            if (c.select >= 0)
                Find<PopUpButton>(w, "action").SelectItemAtIndex(c.select);
            c.end(w);
            return std::nullopt;
        });
        // Begins at a value no row expects, which shows that doModal wrote it. Cancel with entry 1
        // selected returns false and still hands back 1.
        int choice = -1;
        EXPECT_EQ(QVConflictSolver::doModal(&choice), c.confirmed);
        EXPECT_EQ(choice, c.select >= 0 ? c.select : 0);
        EXPECT_EQ(App().ModalWindow(), nullptr);
        // The window is taken off the screen once the run ends.
        for (Window* w : App().OrderedWindows())
            EXPECT_NE(w->Title(), "Kelvanor");
    }
    // Without a place for the choice the answer still comes.
    m_user->steps.push_back([](Window& w) -> std::optional<long> {
        Find<Button>(w, "ok").PerformClick();
        return std::nullopt;
    });
    EXPECT_TRUE(QVConflictSolver::doModal(nullptr));
}

TEST_F(ConflictSolverTest, ShowsItsTextsInOrderWithOKReadyForTheKeyboard)
{
    m_user->steps.push_back([](Window& w) -> std::optional<long> {
        auto& popUp = Find<PopUpButton>(w, "action");
        // The order matters, because the choice handed back is the index: 1 stands for the
        // server's files.
        EXPECT_EQ(popUp.ItemTitles(),
                  (std::vector<std::string>{"Files from this computer win", "Files from server win", "Newer files win"}));
        EXPECT_EQ(popUp.IndexOfSelectedItem(), 0);
        EXPECT_EQ(Find<TextField>(w, "stopped").StringValue(), "Kelvanor can not decide how to sync conflicting items.");
        EXPECT_EQ(Find<TextField>(w, "question").StringValue(), "What to do with conflicting files:");
        EXPECT_EQ(Find<Button>(w, "ok").Title(), "OK");
        EXPECT_EQ(Find<Button>(w, "cancel").Title(), "Cancel");
        EXPECT_EQ(w.FirstResponder(), &Find<Button>(w, "ok"));
        // "\r" is the Return key and "\x1b" is Escape, so the two keys answer the dialog without
        // the mouse.
        EXPECT_EQ(Find<Button>(w, "ok").KeyEquivalent(), "\r");
        EXPECT_EQ(Find<Button>(w, "cancel").KeyEquivalent(), "\x1b");
        Find<Button>(w, "cancel").PerformClick();
        return std::nullopt;
    });
    EXPECT_FALSE(QVConflictSolver::doModal(nullptr));
    // An empty queue proves the step ran; otherwise the expectations inside it would have been
    // passed over unnoticed.
    EXPECT_TRUE(m_user->steps.empty());
}

TEST_F(ConflictSolverTest, ASecondDialogWhileOneIsUpIsACancel)
{
    // Both variables start at values that tell a refusal apart: second has to turn false, and
    // secondChoice must stay -7 because a refused call writes no choice, unlike a cancelled
    // dialog.
    bool second = true;
    int secondChoice = -7;
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        // Would be answered by the next step if it ever ran modally.
        m_user->steps.push_back([](Window&) -> std::optional<long> { return kModalResponseOK; });
        second = QVConflictSolver::doModal(&secondChoice);
        // The first dialog still works after the refusal and delivers its own choice.
        Find<PopUpButton>(w, "action").SelectItemAtIndex(1);
        Find<Button>(w, "ok").PerformClick();
        return std::nullopt;
    });
    int choice = -1;
    EXPECT_TRUE(QVConflictSolver::doModal(&choice));
    EXPECT_EQ(choice, 1);
    EXPECT_FALSE(second);
    EXPECT_EQ(secondChoice, -7);
    // The step meant for a second dialog is still queued, so no second modal run took it.
    EXPECT_EQ(m_user->steps.size(), 1u);
}

} // namespace
