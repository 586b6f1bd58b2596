// A select field's editable value list as a screen-reader user meets it:
// the pull-down is opened from the keyboard, and a python3 AT-SPI client
// reads the open list while the menu's own loop runs. The list is a table
// named by its field with one row per value, the Add and Remove buttons are
// named and pressed through their actions, and the row Add makes is edited
// in place through an editable text the client can reach.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "../gtk/IdentityWindowFixture.h"
#include "MacEditorIdentityPane.h"
#include "MacEditorSelectPulldown.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "ui/Application.h"

namespace {

using namespace kvtest::editor;
using Found = kvtest::AtspiFound;
using Pane = CQvIdentityViewPane;
using Clock = std::chrono::steady_clock;
namespace ui = platform::ui;

class SelectPulldownAccessibilityTest : public IdentityWindowTest
{
protected:
    SelectPulldownAccessibilityTest() : IdentityWindowTest(u"Anne Park") {}

    void SetUp() override
    {
        IdentityWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
    }

    /** The person's Title field, taking values of the user's own and holding "Sir", on show. */
    CZotUISelect* ShowTitleWithOwnValues(Pane& pane)
    {
        CIdentityField* title = nullptr;
        EXPECT_TRUE(pane.Identity().m_FieldSet.LookupStandard(u"Title", title) && title);
        if (title == nullptr)
            return nullptr;
        CFieldFormat::CSelOption marker;
        marker.m_sValue = u"{UserDefined}";
        title->m_Format.m_lsSelOptions.AddTail(marker);
        pane.Identity().m_FieldSet.AddUnlistedValue(u"Title_-UserDef-_Sir");
        title->SetFieldValue(CStringW(), u"Sir", false);
        pane.SelectGroupInstance(false, u"Person", false, CStringW());
        pane.Update(nullptr, 0x100, nullptr);
        Settle();
        for (const auto& info : pane.FieldInfos())
            if (info->m_sFieldName == u"Title")
                return info->m_lsCtrl[0]->m_pSelect;
        return nullptr;
    }

    /**
     * Opens the pull-down with the keyboard (Space on the focused pop-up)
     * and, once its list is up, lets the client work it through the steps;
     * the pull-down is closed without a choice when the client is done, or
     * by after (which runs while it is still open). @return the report
     */
    std::vector<Found> ReadOpenPulldown(CZotUISelect& select, const std::string& steps,
                                        const std::function<void()>& after = {})
    {
        auto* pulldown = dynamic_cast<MacEditorSelectPulldown*>(select.PopUp()->GetMenu().Delegate());
        EXPECT_NE(pulldown, nullptr);
        if (pulldown == nullptr)
            return {};
        EXPECT_TRUE(Win().SelectKeyView(select.PopUp().get()));
        Settle();
        std::string out, error;
        platform::ChildProcess user;
        platform::ChildProcess keys;
        bool started = false, ended = false, closed = false;
        // The client's own limit ends it first; the deadline only catches one that cannot end.
        const auto deadline = Clock::now() + std::chrono::seconds(kvtest::AtspiLimitSeconds() + 20);
        const auto timer = app().Loop().AddTimer(
            std::chrono::milliseconds(50),
            [&] {
                MacEditorSelectPulldownTable& table = *pulldown->Table();
                if (!started) {
                    // The client reads the list once its window is on the screen, painted.
                    if (table.GetWindow() == nullptr || table.GetWindow()->FirstResponder() != &table ||
                        realiser().PaintCount(*table.GetWindow()) == 0)
                        return;
                    started = true;
                    // The list's window is named after its pop-up.
                    EXPECT_TRUE(kvtest::StartAtspiUser(m_python, R"("frame", "window")", steps, user, error, "Title"))
                        << error;
                    fcntl(user.StdoutFd(), F_SETFL, fcntl(user.StdoutFd(), F_GETFL) | O_NONBLOCK);
                    return;
                }
                if (!ended) {
                    char buf[4096];
                    ssize_t n;
                    while ((n = read(user.StdoutFd(), buf, sizeof buf)) > 0)
                        out.append(buf, static_cast<std::size_t>(n));
                    platform::ExitStatus status;
                    if (user.WaitFor(std::chrono::milliseconds(0), Clock::now() > deadline, status, error) &&
                        status.timedOut)
                        return;
                    while ((n = read(user.StdoutFd(), buf, sizeof buf)) > 0)
                        out.append(buf, static_cast<std::size_t>(n));
                    kvtest::NoteAtspiUserEnd(status, Clock::now() > deadline, out);
                    ended = true;
                    if (after)
                        after();
                }
                if (!closed && select.PopUp()->GetMenu().IsOpen()) {
                    closed = true;
                    pulldown->ClosePulldown();
                }
            },
            std::chrono::milliseconds(50), CommonModes());
        // Space opens the pull-down once the window has the keyboard.
        EXPECT_TRUE(kvtest::GiveKeyboard(Xid(Win()), [this] { RunFor(std::chrono::milliseconds(20)); }));
        keys = StartXdotool({"key", "space"});
        EXPECT_TRUE(RunUntil([&] { return ended && !select.PopUp()->GetMenu().IsOpen(); },
                             std::chrono::seconds(kvtest::AtspiLimitSeconds() + 30)))
            << "the pull-down opened by Space was " << (started ? "" : "not ") << "read, the client "
            << (ended ? "ended" : "still runs") << ", the pull-down is "
            << (select.PopUp()->GetMenu().IsOpen() ? "open" : "closed");
        app().Loop().CancelTimer(timer);
        platform::ExitStatus status;
        EXPECT_TRUE(keys.WaitFor(std::chrono::seconds(10), true, status, error)) << error;
        EXPECT_FALSE(status.timedOut) << "xdotool did not send Space within 10 s";
        EXPECT_TRUE(started) << "the pull-down did not open from the keyboard";
        EXPECT_TRUE(ended) << "the AT-SPI client did not end";
        std::vector<Found> report = kvtest::ParseAtspiReport(out);
        for (const Found& f : report)
            EXPECT_NE(f.kind, "error") << f.text;
        return report;
    }

    std::string m_python;
};

TEST_F(SelectPulldownAccessibilityTest, TheOpenListIsATableOfTheValuesAndAddOpensAnEditorTheClientTypesIn)
{
    Pane& pane = OpenIdentity();
    CZotUISelect* select = ShowTitleWithOwnValues(pane);
    ASSERT_NE(select, nullptr);
    auto* pulldown = dynamic_cast<MacEditorSelectPulldown*>(select->PopUp()->GetMenu().Delegate());
    ASSERT_NE(pulldown, nullptr);
    std::string typed;
    const std::vector<Found> report = ReadOpenPulldown(
        *select,
        R"({"do": "click", "role": "push button", "name": "Add a value"}, {"do": "walk", "wait": 0.8},)"
        R"({"do": "set", "role": "text", "name": "Title", "text": "Cousin"})",
        [&] {
            if (ui::FieldEditor* editor = pulldown->Table()->CurrentEditor())
                typed = editor->Text();
        });
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.front().kind, "window");

    // The list is a table named by its field, a row per value, the current one selected.
    const Found* table = kvtest::FindAtspiNode(report, "node", "table", "Title");
    ASSERT_NE(table, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_TRUE(table->Has("showing"));
    for (const char* value : {"Mr", "Mrs", "Dr", "Sir"}) {
        SCOPED_TRACE(value);
        const Found* row = kvtest::FindAtspiNode(report, "node", "table cell", value);
        ASSERT_NE(row, nullptr) << kvtest::DumpAtspiReport(report);
        EXPECT_TRUE(row->Has("showing"));
        EXPECT_EQ(row->Has("selected"), std::string(value) == "Sir") << "the field's value is the selected row";
    }
    // Both buttons are named; Remove works on the selected value of the user's own.
    for (const char* name : {"Add a value", "Remove the selected value"}) {
        SCOPED_TRACE(name);
        const Found* button = kvtest::FindAtspiNode(report, "node", "push button", name);
        ASSERT_NE(button, nullptr) << kvtest::DumpAtspiReport(report);
        EXPECT_TRUE(button->CanDo("click"));
        EXPECT_TRUE(button->Has("enabled"));
    }

    // Add made a row, "New value", and its in-place editor is named after the list and takes text.
    const Found* added = kvtest::FindAtspiNode(report, "again", "table cell", "New value");
    ASSERT_NE(added, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_TRUE(added->Has("selected"));
    const Found* editor = kvtest::FindAtspiNode(report, "again", "text", "Title");
    ASSERT_NE(editor, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_TRUE(editor->Has("editable"));
    EXPECT_EQ(editor->text, "New value");
    const Found* set = nullptr;
    for (const Found& f : report)
        if (f.kind == "step")
            set = &f;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->text, "Cousin");
    EXPECT_EQ(typed, "Cousin") << "the text set through the accessible editor is the editor's";
}

TEST_F(SelectPulldownAccessibilityTest, RemovePressedThroughItsActionTakesTheCurrentValueAndIsOffOnABuiltInRow)
{
    Pane& pane = OpenIdentity();
    CZotUISelect* select = ShowTitleWithOwnValues(pane);
    ASSERT_NE(select, nullptr);
    pane.SetModified(false);
    const std::vector<Found> report = ReadOpenPulldown(
        *select, R"({"do": "click", "role": "push button", "name": "Remove the selected value"}, {"do": "walk", "wait": 0.8})");
    ASSERT_FALSE(report.empty());
    ASSERT_NE(kvtest::FindAtspiNode(report, "node", "table cell", "Sir"), nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_EQ(kvtest::FindAtspiNode(report, "again", "table cell", "Sir"), nullptr)
        << "the removed value is still a row";
    // The newly selected row is a built-in one, which cannot be removed.
    const Found* remove = kvtest::FindAtspiNode(report, "again", "push button", "Remove the selected value");
    ASSERT_NE(remove, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_FALSE(remove->Has("enabled"));
    EXPECT_EQ(select->FindItem(u"Sir", true), -1);
    EXPECT_TRUE(pane.IsModified());
    CStringW entry;
    bool stored = false;
    for (POSITION pos = pane.Identity().m_FieldSet.m_lsUserDefNames.GetHeadPosition(); pos;)
        stored = stored || pane.Identity().m_FieldSet.m_lsUserDefNames.GetNext(pos) == u"Title_-UserDef-_Sir";
    EXPECT_FALSE(stored) << "the identity still lists the removed value";
}

} // namespace
