// The conflict dialog on the X server: drawn where its controls are, OK
// holding the keyboard when it opens, Tab walking every control, Return
// confirming and Escape cancelling.

#include <gtest/gtest.h>

#include <map>

#include "GtkFixture.h"
#include "QVConflictSolver.h"
#include "QvStringTable.h"
#include "support/ScriptedWindows.h"
#include "ui/Application.h"
#include "ui/Button.h"

namespace {

using kvtest::FindView;

using namespace platform::ui;
using namespace std::chrono_literals;

// Runs the dialog twice through its modal entry point, with the hook acting from inside the modal
// session. The first run measures a screenshot, walks the focus with Tab, picks a pop-up entry and
// confirms; the second only cancels. Each hook waits for a first paint before it sends keys and
// hands back no result, so the key press has to end the dialog.
class ConflictSolverGtkTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        QvInitStringTable();
        app().SetScript(m_hook);
    }
    // Pumps the loop in the modal panel mode, since the callers run while the dialog's own session
    // is in progress. It gives up after 20 seconds.
    bool Modal(const std::function<bool()>& pred)
    {
        return RunUntil(pred, std::chrono::seconds(20), kModalPanelRunLoopMode);
    }
    View* Focused(Window& w) { return dynamic_cast<View*>(w.FirstResponder()); }

    std::shared_ptr<kvtest::WindowHook> m_hook = std::make_shared<kvtest::WindowHook>();
};

TEST_F(ConflictSolverGtkTest, DrawsItsControlsAndAnswersTheKeyboard)
{
    std::vector<std::string> walked;
    m_hook->fn = [&](Window& w) -> std::optional<long> {
        Modal([&] { return realiser().PaintCount(w) > 0; });
        realiser().Sync();
        const kvtest::Screenshot shot = TakeScreenshot(w, "conflict-dialog");
        EXPECT_EQ(shot.width, int(w.ContentRect().Width()));
        EXPECT_EQ(shot.height, int(w.ContentRect().Height()));
        const std::uint32_t ground = shot.At(2, 2);
        for (const char* id : {"stopped", "question", "action", "cancel", "ok"}) {
            SCOPED_TRACE(id);
            View* v = FindView(*w.ContentView(), id);
            if (v == nullptr) {
                ADD_FAILURE() << "no view";
                continue;
            }
            const Rect r = v->ConvertRectToView(v->Bounds(), nullptr);
            const int x0 = int(r.MinX()), x1 = int(r.MaxX());
            // View rectangles count y from the bottom and the screenshot from the top, so the
            // edges swap: at height 200, a control spanning 10 to 34 lies in pixel rows 166 to
            // 190.
            const int y0 = shot.height - int(r.MaxY()), y1 = shot.height - int(r.MinY());
            EXPECT_GT(shot.CountUnlike(ground, x0, y0, x1, y1, 40), 20u) << "nothing drawn where the control is";
        }
        // Nothing is drawn in the gap between the question and the buttons' row but the pop-up.
        EXPECT_LT(shot.CountUnlike(ground, 20, shot.height - 56, 420, shot.height - 48, 40), 10u);

        EXPECT_EQ(Focused(w), FindView(*w.ContentView(), "ok")) << "OK holds the keyboard when the dialog opens";
        for (int i = 0; i < 3; ++i) {
            View* before = Focused(w);
            Xdotool({"key", "Tab"});
            // The key travels through the X server, so the focus moves some time after xdotool
            // returns; reading it at once could record the old control.
            Modal([&] { return Focused(w) != before; });
            walked.push_back(Focused(w) ? Focused(w)->Identifier() : "");
        }
        dynamic_cast<PopUpButton*>(FindView(*w.ContentView(), "action"))->SelectItemAtIndex(2);
        Xdotool({"key", "Return"});
        return std::nullopt;
    };
    int choice = -1;
    EXPECT_TRUE(QVConflictSolver::doModal(&choice));
    EXPECT_EQ(choice, 2);
    EXPECT_EQ(walked, (std::vector<std::string>{"action", "cancel", "ok"}));

    m_hook->fn = [&](Window& w) -> std::optional<long> {
        Modal([&] { return realiser().PaintCount(w) > 0; });
        Xdotool({"key", "Escape"});
        return std::nullopt;
    };
    EXPECT_FALSE(QVConflictSolver::doModal(&choice));
    // Cancelling overwrites the 2 left by the first run.
    EXPECT_EQ(choice, 0);
}

} // namespace
