// The identity title's buttons and the identity editor's menus as a
// screen-reader user meets them: a python3 AT-SPI client presses the
// phone-prefix button through its action, a second one reads the menu it
// opens (each mode by its text, the current one checked) and picks a mode,
// which is stored; the country pop-up is named and a country chosen through
// its selection is stored; the Instances menu of a group row reads its
// commands by their texts and its New adds an instance.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "../gtk/IdentityWindowFixture.h"
#include "MacEditorIdentityPane.h"
#include "MacEditorNavigator.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "ui/Application.h"
#include "ui/TableView.h"
#include "zot-localize.h"

namespace {

using namespace kvtest::editor;
using Found = kvtest::AtspiFound;
using Pane = CQvIdentityViewPane;
using Clock = std::chrono::steady_clock;

/** A client started on a plan whose report is read while the loop turns, also in a menu's loop. */
struct Reader
{
    platform::ChildProcess child;
    std::string out;
    bool started = false;
    bool ended = false;

    bool Start(const std::string& python, const std::string& roles, const std::string& steps, const std::string& title)
    {
        std::string error;
        started = kvtest::StartAtspiUser(python, roles, steps, child, error, title);
        EXPECT_TRUE(started) << error;
        ended = !started;
        return started;
    }
    /** Reads what is there; @return whether the client has ended (stopped past the deadline). */
    bool Pump(Clock::time_point deadline)
    {
        if (ended)
            return true;
        char buf[4096];
        ssize_t n;
        while ((n = read(child.StdoutFd(), buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        platform::ExitStatus status;
        std::string error;
        if (child.WaitFor(std::chrono::milliseconds(0), Clock::now() > deadline, status, error) && status.timedOut &&
            Clock::now() <= deadline)
            return false;
        while ((n = read(child.StdoutFd(), buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        kvtest::NoteAtspiUserEnd(status, Clock::now() > deadline, out);
        ended = true;
        return true;
    }
    std::vector<Found> Report() const
    {
        std::vector<Found> report = kvtest::ParseAtspiReport(out);
        for (const Found& f : report)
            EXPECT_NE(f.kind, "error") << f.text;
        return report;
    }
};

class IdentityTitleAccessibilityTest : public IdentityWindowTest
{
protected:
    IdentityTitleAccessibilityTest() : IdentityWindowTest(u"Anne Park") {}

    void SetUp() override
    {
        IdentityWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
    }
    Pane& PaneNow() { return *dynamic_cast<Pane*>(m_editor->IdentityEditor()); }

    /**
     * Opens a menu (open runs first; then, when frameSteps is not empty, a
     * client works the main window through them), and once a menu is
     * tracked a second client works it through menuSteps; Escape closes a
     * menu still open when that client is done. @return both reports
     */
    std::pair<std::vector<Found>, std::vector<Found>> WorkMenu(const std::function<void()>& open,
                                                               const std::string& frameSteps,
                                                               const std::string& menuSteps)
    {
        Reader frame, menu;
        bool opened = false, done = false;
        // The clients' own limit ends them first; the deadline only catches one that cannot end.
        const auto deadline = Clock::now() + std::chrono::seconds(kvtest::AtspiLimitSeconds() + 20);
        const platform::TimerId watch = app().Loop().AddTimer(
            std::chrono::milliseconds(50),
            [&] {
                if (done)
                    return;
                if (frame.started && !frame.Pump(deadline))
                    return;
                const bool tracked = realiser().TrackedMenuXWindow() != 0;
                if (!opened) {
                    if (!tracked) {
                        if (Clock::now() > deadline)
                            done = true;
                        return;
                    }
                    opened = true;
                    menu.Start(m_python, R"("window", "menu", "popup menu")", menuSteps, "");
                    return;
                }
                if (!menu.Pump(deadline))
                    return;
                if (tracked)
                    Xdotool({"key", "Escape"});
                else
                    done = true;
            },
            std::chrono::milliseconds(50), platform::ui::CommonModes());
        open();
        if (!frameSteps.empty())
            frame.Start(m_python, R"("frame")", frameSteps, "");
        EXPECT_TRUE(RunUntil([&] { return done; }, std::chrono::seconds(kvtest::AtspiLimitSeconds() + 40)))
            << "the menu was " << (opened ? "" : "not ") << "opened and its client "
            << (menu.ended ? "ended" : "did not end");
        app().Loop().CancelTimer(watch);
        if (frame.started && !frame.ended)
            frame.Pump(Clock::now());
        EXPECT_TRUE(opened) << "no menu opened";
        return {frame.Report(), menu.Report()};
    }
    static const Found* Named(const std::vector<Found>& report, const std::string& name)
    {
        for (const Found& f : report)
            if (f.kind == "node" && f.name == name)
                return &f;
        return nullptr;
    }
    CIdentity ReadBack()
    {
        CIdentity back;
        CStringW err;
        EXPECT_TRUE(back.InitIdentityStruct(err));
        EXPECT_TRUE(back.Load(g_Settings.GetFullPathWExt(m_name), true, CStringW(), CStringW(), CStringW(), err))
            << Utf8Of(err);
        return back;
    }

    std::string m_python;
};

TEST_F(IdentityTitleAccessibilityTest, ThePhonePrefixButtonsActionOpensItsModesReadWithTheCurrentCheckedAndOneIsStored)
{
    Pane& pane = OpenIdentity();
    ASSERT_EQ(int(pane.Identity().GetPhonePrefixMode()), 0);
    const std::string button = Utf8Of(CLocalizedString(946));
    const auto [frame, menu] = WorkMenu(
        [] {}, R"({"do": "click", "role": "push button", "name": ")" + button + R"("})",
        R"({"do": "click", "name": "Country Code"})");

    const Found* pressed = kvtest::FindAtspiNode(frame, "node", "push button", button);
    ASSERT_NE(pressed, nullptr) << kvtest::DumpAtspiReport(frame);
    EXPECT_TRUE(pressed->CanDo("click"));
    EXPECT_TRUE(pressed->Has("showing"));
    ASSERT_FALSE(menu.empty());
    struct Case
    {
        const char* name;
        bool checked;
    };
    for (const Case& c : {Case{"None", true}, Case{"National Prefix", false}, Case{"Country Code", false}}) {
        SCOPED_TRACE(c.name);
        const Found* item = Named(menu, c.name);
        ASSERT_NE(item, nullptr) << kvtest::DumpAtspiReport(menu);
        EXPECT_NE(item->role.find("menu item"), std::string::npos) << item->role;
        EXPECT_TRUE(item->CanDo("click"));
        EXPECT_EQ(item->Has("checked"), c.checked) << "the identity's mode is the checked one";
    }
    EXPECT_EQ(Named(menu, "(Phone Prefix)"), nullptr) << "the menu's title entry is hidden";
    ASSERT_TRUE(RunUntil([&] { return PaneNow().Identity().GetPhonePrefixMode() == 2; }, std::chrono::seconds(5)))
        << "the mode picked through the menu's item was not taken";
    EXPECT_TRUE(PaneNow().IsModified());
    ASSERT_TRUE(m_editor->StoreDocument());
    EXPECT_EQ(int(ReadBack().GetPhonePrefixMode()), 2);
}

TEST_F(IdentityTitleAccessibilityTest, TheCountryPopUpIsNamedAndACountryChosenThroughItsSelectionIsStored)
{
    OpenIdentity();
    const ZOT::CZotArray<CLocalizedCountryInfo>& countries = m_editor->GetCountries();
    ASSERT_GT(countries.GetCount(), 3u);
    const CStringW chosen = countries[3].m_sName;
    ASSERT_NE(chosen, CStringW(u"United States"));
    std::string error;
    platform::ChildProcess user;
    ASSERT_TRUE(kvtest::StartAtspiUser(
        m_python, R"("frame")", R"({"do": "select", "role": "combo box", "name": "Change Country", "child": 3, "wait": 0.8})",
        user, error))
        << error;
    bool ended = true;
    const std::string out = kvtest::FinishAtspiUser(user, [this] { RunFor(std::chrono::milliseconds(20)); }, ended);
    EXPECT_TRUE(ended);
    const std::vector<Found> report = kvtest::ParseAtspiReport(out);
    for (const Found& f : report)
        EXPECT_NE(f.kind, "error") << f.text;
    const Found* country = kvtest::FindAtspiNode(report, "node", "combo box", "Change Country");
    ASSERT_NE(country, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_TRUE(country->Has("showing"));
    EXPECT_TRUE(country->Has("enabled"));
    ASSERT_TRUE(RunUntil([&] { return PaneNow().Identity().GetCountry() == chosen && !PaneNow().IsModified(); },
                         std::chrono::seconds(10)))
        << "the country chosen through the pop-up's selection was not taken: "
        << Utf8Of(PaneNow().Identity().GetCountry());
    EXPECT_EQ(Utf8Of(ReadBack().GetCountry()), Utf8Of(chosen));
}

TEST_F(IdentityTitleAccessibilityTest, TheInstancesMenuOfAGroupRowReadsItsCommandsByTheirTextsAndItsNewAddsAnInstance)
{
    OpenIdentity();
    CQvNavigatorPane& nav = m_editor->Navigator();
    ASSERT_TRUE(nav.FocusItem(Item(Item::enType_IdentityGroup, QV_OBJ_MODE_DEF, m_name.m_sName, u"Car"), false, -1, -1));
    platform::ui::OutlineView& outline = *nav.TreeView()->OutlineView();
    Win().MakeFirstResponder(&outline);
    Settle();
    ASSERT_TRUE(kvtest::GiveKeyboard(Xid(Win()), [this] { RunFor(std::chrono::milliseconds(20)); }));
    const auto [frame, menu] =
        WorkMenu([&] { Keys({"shift+F10"}); }, "", R"({"do": "click", "name": "New..."})");
    ASSERT_FALSE(menu.empty());
    for (const char* name : {"New...", "Clone", "Delete", "Rename...", "Clear", "Copy", "Paste"}) {
        SCOPED_TRACE(name);
        const Found* item = Named(menu, name);
        ASSERT_NE(item, nullptr) << kvtest::DumpAtspiReport(menu);
        EXPECT_EQ(item->role, "menu item");
        EXPECT_TRUE(item->Has("showing"));
        EXPECT_EQ(item->Has("enabled"), item->CanDo("click")) << "only an enabled command can be pressed";
    }
    // The only, default instance cannot be deleted, and nothing was copied to paste;
    // a new instance can always be made.
    EXPECT_TRUE(Named(menu, "New...")->Has("enabled"));
    EXPECT_FALSE(Named(menu, "Delete")->Has("enabled"));
    EXPECT_FALSE(Named(menu, "Paste")->Has("enabled"));
    ASSERT_TRUE(RunUntil(
        [&] {
            const auto* instances = PaneNow().Identity().m_FieldSet.GetGroupInstances(u"Car");
            return instances != nullptr && instances->HasInstance(u"New Car");
        },
        std::chrono::seconds(5)))
        << "New picked through its menu item added no instance";
    outline.AbortEditing();
}

} // namespace
