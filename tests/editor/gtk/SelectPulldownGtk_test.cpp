// A select field's editable value list on the X server: the pull-down is
// opened with the pointer, its list is on screen (a screenshot measured for
// the rows' text), a value is added with its button, typed over with the
// keys and confirmed with Return, a click on the selected row closes it, and
// the identity file read back through the data model holds the value; a
// double click on a built-in row chooses it and closes the pull-down.

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "IdentityWindowFixture.h"
#include "MacEditorIdentityPane.h"
#include "MacEditorSelectPulldown.h"

namespace {

using namespace kvtest::editor;
using Pane = CQvIdentityViewPane;
using Clock = std::chrono::steady_clock;

// Drives a real pull-down with xdotool and checks the outcome in the widgets, in screenshots and
// in the stored identity. Drive is the hub: its timer runs a test's steps one at a time, and holds
// them back while a child in m_children is still running. ClickAt and the steps only start such
// children and return, so the program's own loop stays free to handle the input they send. Middle
// supplies click points, and StoredUnlisted reads the file back after the document has been
// stored.
class SelectPulldownGtkTest : public IdentityWindowTest
{
protected:
    SelectPulldownGtkTest() : IdentityWindowTest(u"Anne Park") {}

    /** Runs the steps in turn on a 50 ms timer (also while a menu is open); each says when it is done. */
    bool Drive(std::vector<std::function<bool()>> steps, const std::function<void()>& start)
    {
        // Moves on only when a step returns true; a step that returns false is called again on the
        // next tick, so steps must tolerate being repeated.
        std::size_t next = 0;
        // After this moment the timer runs no further step; a sequence that is stuck then makes
        // Drive return false instead of hanging.
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        const auto timer = app().Loop().AddTimer(
            std::chrono::milliseconds(50),
            [&] {
                // Polls without blocking, as a zero wait lets the loop go on. A child leaves the
                // list only when its wait succeeded and did not time out.
                std::erase_if(m_children, [](platform::ChildProcess& child) {
                    platform::ExitStatus status;
                    std::string error;
                    return child.WaitFor(std::chrono::milliseconds(0), false, status, error) && !status.timedOut;
                });
                // No step runs while input is still being sent, so each step looks at the state
                // after the previous xdotool run has ended.
                if (!m_children.empty() || next >= steps.size() || Clock::now() > deadline)
                    return;
                if (steps[next]())
                    ++next;
            },
            std::chrono::milliseconds(50), CommonModes());
        // The timer is in place before the opening click is sent, so the steps are already being
        // polled when the menu opens.
        start();
        // Waits for the children too, because the last step to act may have left one running.
        RunUntil([&] { return next >= steps.size() && m_children.empty(); }, std::chrono::seconds(60));
        // The timer's lambda holds references to next, deadline and steps, so it must be gone
        // before this function returns.
        app().Loop().CancelTimer(timer);
        // Children are left here only when the wait above ran out; they are waited for so that
        // none outlives the test.
        for (platform::ChildProcess& child : m_children) {
            platform::ExitStatus status;
            std::string error;
            EXPECT_TRUE(child.Wait(status, error)) << error;
        }
        m_children.clear();
        return next >= steps.size();
    }
    // Moves, pauses and clicks in one xdotool run, so the pointer rests on the spot for 0.2 s
    // before the button goes down. It returns at once; the caller learns of the effect in a later
    // step.
    void ClickAt(const Window& w, Point inWindow)
    {
        std::vector<std::string> args{"mousemove"};
        for (const std::string& a : XPoint(w, inWindow))
            args.push_back(a);
        args.insert(args.end(), {"sleep", "0.2", "click", "1"});
        m_children.push_back(StartXdotool(args));
    }
    // Takes r in v's own coordinates and gives its centre in window coordinates, the form ClickAt
    // expects.
    static Point Middle(const View& v, Rect r)
    {
        const Rect in = v.ConvertRectToView(r, nullptr);
        return {in.MidX(), in.MidY()};
    }
    // Loads a fresh CIdentity from disk, so the result shows what was written and not what the
    // pane holds in memory. Call it after StoreDocument. The names come in the list's own order,
    // which the test compares as well.
    std::vector<std::string> StoredUnlisted()
    {
        CIdentity identity;
        CStringW err;
        EXPECT_TRUE(identity.InitIdentityStruct(err));
        EXPECT_TRUE(identity.Load(g_Settings.GetFullPathWExt(m_name), true, CStringW(), CStringW(), CStringW(), err));
        std::vector<std::string> out;
        for (POSITION pos = identity.m_FieldSet.m_lsUserDefNames.GetHeadPosition(); pos;)
            out.push_back(Utf8Of(identity.m_FieldSet.m_lsUserDefNames.GetNext(pos)));
        return out;
    }

    // The xdotool runs not yet reaped. Steps and ClickAt add to it; Drive empties it.
    std::vector<platform::ChildProcess> m_children;
};

TEST_F(SelectPulldownGtkTest, AValueAddedTypedAndReturnedInTheOpenPulldownIsStored)
{
    Open();
    m_editor->ShowItem(Item(m_name));
    auto* pane = dynamic_cast<Pane*>(m_editor->IdentityEditor());
    ASSERT_NE(pane, nullptr);
    CIdentityField* title = nullptr;
    ASSERT_TRUE(pane->Identity().m_FieldSet.LookupStandard(u"Title", title) && title);
    // The options, the unlisted value and the field's value are all put in place before
    // SelectGroupInstance and Update, so the pane works from the finished field.
    CFieldFormat::CSelOption marker;
    marker.m_sValue = u"{UserDefined}";
    title->m_Format.m_lsSelOptions.AddTail(marker);
    // An unlisted value is kept as field name, "_-UserDef-_" and value in one string; the typed
    // "Cousin" is expected in the same form at the end.
    pane->Identity().m_FieldSet.AddUnlistedValue(u"Title_-UserDef-_Sir");
    title->SetFieldValue(CStringW(), u"Sir", false);
    pane->SelectGroupInstance(false, u"Person", false, CStringW());
    pane->Update(nullptr, 0x100, nullptr);
    Settle();
    // Looked up after Update and Settle, so that it points at the control the pane is showing now.
    CZotUISelect* select = nullptr;
    for (const auto& info : pane->FieldInfos())
        if (info->m_sFieldName == u"Title")
            select = info->m_lsCtrl[0]->m_pSelect;
    ASSERT_NE(select, nullptr);
    auto* pulldown = dynamic_cast<MacEditorSelectPulldown*>(select->PopUp()->GetMenu().Delegate());
    ASSERT_NE(pulldown, nullptr);
    MacEditorSelectPulldownTable& table = *pulldown->Table();

    // Kept outside the steps so they can be checked after the pull-down has closed and its window
    // can no longer be shot.
    kvtest::Screenshot shot, typed;
    std::array<int, 4> typedRow{};
    // Shared by both steps that wait for paint. If the first uses all its tries it goes on at 40,
    // which leaves the second 39 repeats before it goes on at 80. Giving up moves forward, so the
    // checks after Drive report the missing ink.
    int tries = 0;
    Window* shown = nullptr;
    const bool done = Drive(
        {
            [&] {
                // The pull-down is open once its list is in a window on the server and has the keys.
                shown = table.GetWindow();
                // All three are needed: a window object may exist before its X window does, and
                // keys would go elsewhere until the table is first responder.
                return shown != nullptr && realiser().XWindowOf(*shown) != 0 && shown->FirstResponder() == &table;
            },
            [&] {
                shot = TakeScreenshot(*shown, "pulldown-open");
                // The rows' texts are ink on the list; shoot again until they are painted.
                if (shot.CountDark(0, 0, shot.width, shot.height) < 60 && ++tries < 40)
                    return false;
                ClickAt(*shown, Middle(*pulldown->AddButton(), pulldown->AddButton()->Bounds()));
                return true;
            },
            [&] {
                // A negative row means nothing is being edited; typing waits until the new row has
                // its editor.
                if (table.EditedRow() < 0)
                    return false;
                m_children.push_back(StartXdotool({"type", "--delay", "60", "Cousin"}));
                return true;
            },
            [&] {
                // xdotool having ended does not mean that the keys have been handled. Return waits
                // for the whole word, or it could confirm only a part of it.
                if (table.CurrentEditor() == nullptr || table.CurrentEditor()->Text() != "Cousin")
                    return false;
                m_children.push_back(StartXdotool({"key", "Return"}));
                return true;
            },
            [&] {
                if (table.EditedRow() >= 0)
                    return false;
                // The confirmed value is drawn in its row, which the list scrolled to.
                const Rect r = table.ConvertRectToView(table.RectOfRow(table.SelectedRow()), nullptr);
                typed = TakeScreenshot(*shown, "pulldown-value-typed");
                // Left, top, right and bottom in the image. View coordinates grow upwards and
                // image rows downwards, hence the flip: with a height of 200, a row from 150 to
                // 170 covers image rows 30 to 50.
                typedRow = {int(r.MinX()) + 2, typed.height - int(r.MaxY()), int(r.MaxX()) - 20,
                            typed.height - int(r.MinY())};
                // The reference colour is taken inside the row, one pixel below its top, so the
                // background of a selected row is not counted as ink.
                if (typed.CountUnlike(typed.At(typedRow[0], typedRow[1] + 1), typedRow[0], typedRow[1], typedRow[2],
                                      typedRow[3], 60) < 20 &&
                    ++tries < 80)
                    return false;
                // A click on the selected row closes the pull-down.
                ClickAt(*shown, Middle(table, table.RectOfRow(table.SelectedRow())));
                return true;
            },
            [&] { return !select->PopUp()->GetMenu().IsOpen(); },
        },
        [&] {
            ClickAt(Win(), Middle(*select->PopUp(), select->PopUp()->Bounds()));
        });
    // Must come first: if a step was never reached, the screenshots and typedRow still hold their
    // initial values.
    ASSERT_TRUE(done) << "the pull-down did not go through every step";
    ASSERT_GT(shot.width, 0);
    EXPECT_GE(shot.width, 150) << shot.path;
    EXPECT_GE(shot.height, 150) << shot.path;
    EXPECT_GT(shot.Colours(), 4u) << shot.path;
    // The list's rows hold text: ink in its upper part, where "Mr", "Mrs"... stand.
    EXPECT_GT(shot.CountDark(0, 0, shot.width, shot.height / 2), 60u) << shot.path;

    ASSERT_GT(typed.width, 0);
    // A negative top would mean that the row reaches above the upper edge of the window, so the
    // scroll had not brought it fully into view.
    EXPECT_GE(typedRow[1], 0) << "the row is inside the list's window";
    EXPECT_GE(typed.CountUnlike(typed.At(typedRow[0], typedRow[1] + 1), typedRow[0], typedRow[1], typedRow[2],
                                typedRow[3], 60),
              20u)
        << typed.path;
    EXPECT_EQ(Utf8Of(select->GetText()), "Cousin");
    EXPECT_TRUE(pane->IsModified());
    ASSERT_TRUE(m_editor->StoreDocument());
    // "Sir" must survive although the field no longer uses it, and "Cousin" must follow it.
    EXPECT_EQ(StoredUnlisted(), (std::vector<std::string>{"Title_-UserDef-_Sir", "Title_-UserDef-_Cousin"}));
}

// Takes the short way through the list, choosing without editing. It needs only two steps: one
// that sends the double click once the list is ready, and one that waits for the menu to close.
TEST_F(SelectPulldownGtkTest, ADoubleClickOnABuiltInRowChoosesItAndClosesThePulldown)
{
    Open();
    m_editor->ShowItem(Item(m_name));
    auto* pane = dynamic_cast<Pane*>(m_editor->IdentityEditor());
    ASSERT_NE(pane, nullptr);
    CIdentityField* title = nullptr;
    ASSERT_TRUE(pane->Identity().m_FieldSet.LookupStandard(u"Title", title) && title);
    CFieldFormat::CSelOption marker;
    marker.m_sValue = u"{UserDefined}";
    title->m_Format.m_lsSelOptions.AddTail(marker);
    pane->SelectGroupInstance(false, u"Person", false, CStringW());
    pane->Update(nullptr, 0x100, nullptr);
    // Clears the flag after the setup, so that IsModified at the end reflects the choice made in
    // the pull-down.
    pane->SetModified(false);
    Settle();
    CZotUISelect* select = nullptr;
    for (const auto& info : pane->FieldInfos())
        if (info->m_sFieldName == u"Title")
            select = info->m_lsCtrl[0]->m_pSelect;
    ASSERT_NE(select, nullptr);
    auto* pulldown = dynamic_cast<MacEditorSelectPulldown*>(select->PopUp()->GetMenu().Delegate());
    ASSERT_NE(pulldown, nullptr);
    MacEditorSelectPulldownTable& table = *pulldown->Table();
    Window* shown = nullptr;
    const bool done = Drive(
        {
            [&] {
                shown = table.GetWindow();
                if (shown == nullptr || realiser().XWindowOf(*shown) == 0 || shown->FirstResponder() != &table)
                    return false;
                // "Mrs", a built-in option: double-clicked, not edited.
                std::vector<std::string> args{"mousemove"};
                // The row number relies on the order of the Title options; if options are put
                // before "Mrs", this index has to change with them.
                for (const std::string& a : XPoint(*shown, Middle(table, table.RectOfRow(2))))
                    args.push_back(a);
                // Both clicks belong to one run, 80 ms apart. Two separate ClickAt calls would
                // each add a move and a 0.2 s pause between them.
                args.insert(args.end(), {"sleep", "0.2", "click", "--repeat", "2", "--delay", "80", "1"});
                m_children.push_back(StartXdotool(args));
                return true;
            },
            [&] { return !select->PopUp()->GetMenu().IsOpen(); },
        },
        [&] { ClickAt(Win(), Middle(*select->PopUp(), select->PopUp()->Bounds())); });
    ASSERT_TRUE(done) << "the pull-down did not close";
    // Shows that the double click was taken as a choice and did not open the row's editor.
    EXPECT_EQ(table.EditedRow(), -1);
    // The select's value and the title its button shows are read separately, so both must have
    // followed the choice.
    EXPECT_EQ(Utf8Of(select->GetText()), "Mrs");
    EXPECT_EQ(select->PopUp()->DisplayedTitle(), "Mrs");
    EXPECT_TRUE(pane->IsModified());
}

} // namespace
