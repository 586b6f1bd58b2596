#include "QVBrowserToolbar.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>

#include "FFIdentity.h"
#include "PasswordRequestController.h"
#include "QVPasscardsMenu.h"
#include "QvStringTable.h"
#include "SafariMatchingPasscardsWindow.h"
#include "support/AssertCapture.h"
#include "support/RecordingEmbed.h"
#include "support/SettingsHub.h"
#include "support/ZotPrint.h"
#include "support/ScriptedWindows.h"
#include "ui/Application.h"
#include "ui/Realisation.h"
#include "process/Spawn.h"
#include "zot-path.h"
#include "zot-utf.h"

using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

using kvtest::FindView;

/** Answers each modal window with the next step (a cancel when none is left). */
struct PromptUser : ScriptedResponder
{
    std::deque<std::function<void(Window&)>> steps;
    int prompts = 0;
    // With a step at hand the result is left to the button that the step presses; only an empty
    // queue answers the window directly.
    std::optional<long> ModalWindow(Window& w) override
    {
        ++prompts;
        if (steps.empty())
            return kModalResponseAbort;
        // The step leaves the queue before it runs, so a step that opens another modal window is
        // answered by the one after it.
        auto step = std::move(steps.front());
        steps.pop_front();
        step(w);
        return std::nullopt;
    }
};

// The ASSERT leaves only this helper; the calling test goes on after a missing button.
void Press(Window& w, const char* id)
{
    auto* b = dynamic_cast<Button*>(FindView(*w.ContentView(), id));
    ASSERT_NE(b, nullptr) << id;
    b->PerformClick();
}

/** The titles a search menu shows: its first entries, or the results of a later search. */
std::vector<std::string> Titles(QVMenu& menu)
{
    // Once a search has produced results they stand in a menu of their own, and until then the
    // entries are in the native one.
    const QVMenuSplitView& view = menu.splitView();
    const Menu& shown = view.showingSearchResults() && view.searchResults() ? *view.searchResults() : view.nativeMenu();
    std::vector<std::string> out;
    for (const auto& item : shown.Items())
        out.push_back(item->Title());
    return out;
}

/**
 * A scratch data folder and a headless application on a manual run-loop
 * clock, with the toolbars installed as the connector's and one test
 * window (a browser window of the page model) that carries a toolbar.
 */
class ToolbarTest : public kvtest::SettingsHubTest
{
protected:
    // Clock, measurer, screens and settings are in place before the toolbar is created, since its
    // creation already measures and lays out against them.
    void SetUp() override
    {
        SettingsHubTest::SetUp();
        // A failed ASSERT in the base only returns from the base's own function, so it has to be
        // asked for here.
        if (HasFatalFailure())
            return;
        platform::RunLoop::Current().SetClock(clock);
        QvInitStringTable();
        Application::ResetShared();
        measurerBefore_ = &GetTextMeasurer();
        // Fixed metrics make button widths independent of the fonts on the machine.
        SetTextMeasurer(&FixedTextMeasurer());
        App().SetScreens({{Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 878), 1}});
        g_Settings.SetAndSaveKelvanorTuned(true);
        QVInstallBrowserToolbars();
        QVBrowserConnection::installConnectorWindowSide();
        // Programs that the toolbar would start are only recorded, each as its argument list.
        openerBefore_ = QVBrowserConnection::setOpener([this](const std::vector<std::string>& argv) { opened.push_back(argv); });
        window = std::make_unique<Window>(Rect(100, 100, 900, 300), kWindowTitled);
        window->SetContentView(std::make_shared<View>(Rect(0, 0, 900, 300)));
        toolbar = QVBrowserToolbar::create(window.get());
        ASSERT_NE(toolbar, nullptr);
        toolbar->setBrowserWindow(&browser);
    }
    void TearDown() override
    {
        // A test's embed double is gone by now: nothing may reach it while the window goes.
        QvSetBrowserEmbedProxy(nullptr);
        // The toolbar lets go of its window before the window is destroyed, and both are gone
        // before the globals they were built on are put back.
        toolbar.reset();
        window.reset();
        QVBrowserConnection::setOpener(openerBefore_);
        QVBrowserConnection::uninstallConnectorWindowSide();
        QVUninstallBrowserToolbars();
        SetTextMeasurer(measurerBefore_);
        Application::ResetShared();
        // The manual clock is a member of this fixture, so the run loop must not keep it beyond
        // the test.
        platform::RunLoop::Current().SetClock(platform::SteadyClock::Instance());
        SettingsHubTest::TearDown();
    }

    // Moves the manual clock and then runs the loop up to that moment, so due timers fire without
    // real waiting. A timer registered for other modes than the given one stays silent.
    void Advance(std::chrono::milliseconds d, const std::string& mode = platform::kDefaultMode)
    {
        clock.Advance(d);
        platform::RunLoop::Current().RunInMode(mode, clock.Now());
    }
    /** Writes logins for the page as another program would, then refreshes the data model. */
    void WriteLogins(std::initializer_list<const char16_t*> names)
    {
        for (const char16_t* name : names) {
            CPasscard login;
            login.m_sMatchURL = login.m_sGotoURL = u"https://example.com/";
            login.AddField(u"user", u"alice", QvFieldText, 0);
            login.AddField(u"pass", u"secret", QvFieldPassword, 0);
            Store(CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), login);
        }
        Refresh();
    }
    /** A login that forbids filling on its page (its only field is the blocking marker). */
    void WriteBlockingLogin(const char16_t* name)
    {
        CPasscard login;
        login.m_sMatchURL = login.m_sGotoURL = u"https://blocked.example/";
        login.AddField(u"-NoAutoFill-", u"1", QvFieldText, 0);
        Store(CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), login);
        Refresh();
    }
    /** An identity of the United States template with its first name set. */
    void WriteIdentity(const char16_t* name)
    {
        CStringW err;
        ASSERT_TRUE(CIdentity::InitIntellect(err)) << kvtest::Printable(err);
        CQVSettings::CQVIdentity identity;
        identity.SetName(CQvObjectName(name, QVTYPE_IDENTITY, QV_OBJ_MODE_DEF), m_folder);
        identity.SetCountry(u"United States");
        ASSERT_TRUE(identity.LoadIntellectFromResources(true, err)) << kvtest::Printable(err);
        CIdentityField* first = nullptr;
        ASSERT_TRUE(identity.m_FieldSet.LookupStandard(u"First Name", first) && first);
        first->SetFieldValue(u"", u"Alice", false);
        ASSERT_TRUE(identity.StoreIdentity(false, err)) << kvtest::Printable(err);
        Refresh();
    }
    // The name may contain folders, so the path is cut at its last slash and that folder is
    // created first: "Work/Mail" needs "Work" under the data folder.
    void Store(const CQvObjectName& name, const CPasscard& item)
    {
        const CStringW path = ZotConcatFilePath(m_folder, name.m_sName + QvGetFileExt(name));
        std::filesystem::create_directories(kvtest::Printable(path.Left(path.ReverseFind(u'/'))));
        CStringW err;
        ASSERT_TRUE(item.StorePasscard(path, 0, err)) << kvtest::Printable(err);
    }
    Button& ButtonOf(const char* outlet) { return *toolbar->button(outlet); }
    /** The names of the visible views of the toolbar, left to right. */
    std::string Visible()
    {
        std::vector<View*> views;
        for (const auto& v : toolbar->toolbarView()->Subviews())
            if (!v->IsHidden())
                views.push_back(v.get());
        std::sort(views.begin(), views.end(), [](View* a, View* b) { return a->Frame().origin.x < b->Frame().origin.x; });
        std::string out;
        for (View* v : views)
            out += (out.empty() ? "" : ",") + v->Identifier();
        return out;
    }
    // Scores fall from 100 in the order given, so {"Bank", "Mail"} get 100 and 99 and the first
    // name is the best match.
    static CPasscardMatchList Matches(std::initializer_list<const char16_t*> names)
    {
        CPasscardMatchList list;
        int score = 100;
        for (const char16_t* name : names) {
            CPasscardMatch match;
            match.m_Name = CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
            match.m_nScore = score--;
            list.AddMatch(match);
        }
        return list;
    }

    /** Turns the loop (on the manual clock) while real time passes, until pred holds or 15 s went by. */
    bool PumpUntil(const std::function<bool()>& pred)
    {
        // The deadline uses the real clock because the manual one stands still here; measured by
        // that, the wait would never end.
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            platform::RunLoop::Current().RunInMode(platform::kDefaultMode, clock.Now());
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    /** Starts the program standing in for the menu-bar program; it holds its name once "ready" is written. */
    void StartTrayStandIn()
    {
        std::filesystem::remove(Path("standin.txt"));
        platform::SpawnOptions options;
        options.argv = {KV_TRAY_STANDIN};
        options.extraEnvironment = {"KV_TRAY_STANDIN_FOLDER=" + m_root, "KV_TRAY_STANDIN_OUT=" + Path("standin.txt")};
        std::string error;
        ASSERT_TRUE(platform::Spawn(options, standIn_, error)) << error;
        platform::ExitStatus status;
        ASSERT_TRUE(PumpUntil([&] {
            return StandInSaw() == "ready\n" || (standIn_.WaitFor(0ms, false, status, error) && !status.timedOut);
        }));
        ASSERT_EQ(StandInSaw(), "ready\n") << "the stand-in ended with " << status.code;
        ASSERT_TRUE(QVMacSettings::isTrayAppRunning());
    }
    std::string StandInSaw() const { return ReadFile("standin.txt"); }
    /** Waits for the stand-in's end: true when it ended by itself. */
    bool StandInEnded()
    {
        platform::ExitStatus status;
        std::string error;
        const bool waited = PumpUntil([&] {
            return standIn_.WaitFor(0ms, false, status, error) && !status.timedOut;
        });
        if (!waited)
            standIn_.WaitFor(0ms, true, status, error);
        return waited;
    }

    platform::ManualClock clock;
    std::unique_ptr<Window> window;
    std::shared_ptr<QVBrowserToolbar> toolbar;
    QvBrowserWindow browser;
    std::vector<std::vector<std::string>> opened;

private:
    platform::ChildProcess standIn_;
    const TextMeasurer* measurerBefore_ = nullptr;
    QVBrowserConnection::Opener openerBefore_;
};

// An empty token stands for a flexible space, so ",,search" gives two spaces and the search box.
TEST_F(ToolbarTest, LayoutStringsNameViewsAndMarkers)
{
    QVBrowserToolbar::EntryList list = toolbar->buttonsForString(",,search");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].isFlexibleSpace());
    EXPECT_TRUE(list[1].isFlexibleSpace());
    EXPECT_EQ(list[2].view, toolbar->searchField());
    toolbar->showButtons(list);
    // The search box alone forms the right group: its margin ends 2 points short of the edge.
    const Rect field = toolbar->searchField()->Frame();
    // With a toolbar 900 wide the right side is trunc(896) + 2 = 898: the box ends at 894 and its
    // margin of 4 fills the rest.
    EXPECT_DOUBLE_EQ(field.origin.x + field.Width() + 4, std::trunc(toolbar->toolbarView()->Bounds().Width() - 4) + 2);

    // Tokens are trimmed and matched without regard to case.
    list = toolbar->buttonsForString(" KELVANOR, Match ");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].view, toolbar->qvIcon());
    EXPECT_EQ(list[1].view, toolbar->passcardsButton());

    // The unknown token raises an assertion, which is captured here so that it can be counted.
    kvtest::AssertCapture asserts;
    list = toolbar->buttonsForString("logins;frobnicate\u3001home");
    ASSERT_EQ(list.size(), 2u) << "the unknown token is skipped; an ideographic comma cuts too";
    EXPECT_EQ(list[1].view, &ButtonOf("homeButton"));
    EXPECT_EQ(asserts.Count(), 1);
}

// Each optional button depends on its own condition: the match button on a match, the bookmarks
// button on logins and bookmarks being shown apart.
TEST_F(ToolbarTest, VisibleSetFollowsMatchesBookmarksAndOnlineSettings)
{
    ASSERT_TRUE(g_Settings.SetAndSaveShowBookmarksAndLoginsTogether(false));
    toolbar->fixLayout();
    EXPECT_EQ(Visible(), "icon,logins,identities,save,generate,edit,bookmarks,home,search")
        << "no match and no online account: no match and no sync button";
    ASSERT_TRUE(g_Settings.SetAndSaveShowBookmarksAndLoginsTogether(true));
    // The login has to exist as a file, because a match without one is skipped.
    WriteLogins({u"Bank"});
    toolbar->updateWithMatchPasscards(Matches({u"Bank"}));
    EXPECT_EQ(Visible(), "icon,match,logins,identities,save,generate,edit,home,search");
}

// The standard layout has one flexible space: the buttons form the left group,
// the search box the middle one, and the right group is empty.
TEST_F(ToolbarTest, ButtonsCollapseRightToLeftAndTheGapsFollowTheGroups)
{
    WriteLogins({u"A very long name of a login that goes on and on"});
    toolbar->updateWithMatchPasscards(Matches({u"A very long name of a login that goes on and on"}));
    EXPECT_EQ(toolbar->passcardsButton()->Frame().Width(), 200) << "the match title is capped";

    Rect frame = toolbar->toolbarView()->Frame();
    auto layOut = [&](double width) {
        frame.size.width = width;
        toolbar->toolbarView()->SetFrame(frame);
        toolbar->fixLayout();
    };
    auto width = [&](const char* outlet) { return ButtonOf(outlet).Frame().Width(); };
    // At 1400 nothing has collapsed, so the widths read here serve as the full widths for the rest
    // of the test.
    layOut(1400);
    const double iconWidth = toolbar->qvIcon()->Frame().Width();
    const double fieldWidth = toolbar->searchField()->Frame().Width();
    const double homeWidth = width("homeButton"), editWidth = width("editorButton");
    // A button barely wider than the collapsed 31 could not show whether it had collapsed.
    ASSERT_GT(editWidth, 32);
    double left = 0;
    for (const auto& v : toolbar->toolbarView()->Subviews())
        if (!v->IsHidden() && v.get() != toolbar->searchField())
            left += v->Frame().Width();
    // The search box has a margin of 4 on either side.
    const double middle = fieldWidth + 8;
    {
        // Left group wider than the (empty) right one: the whole difference, up
        // to the free space, goes before the middle group, the rest is halved.
        const double free = std::trunc(1400 - 4) - left - middle;
        // With left = 500 and middle = 200, free is 1396 - 700 = 696. Then a = 500 and h = 98, and
        // the box starts at 2 + 1098 + 4 = 1104.
        const double a = std::min(left, free), h = (free - a) / 2;
        EXPECT_DOUBLE_EQ(toolbar->searchField()->Frame().origin.x, 2 + std::round(a + h + left) + 4);
    }

    // Room for all but the start-page and editor buttons' titles.
    layOut(std::ceil(left - (homeWidth - 31) - (editWidth - 31) + middle) + 4);
    EXPECT_EQ(width("homeButton"), 31) << "the start-page button collapses first";
    EXPECT_EQ(width("editorButton"), 31);
    EXPECT_GT(width("generateButton"), 31) << "only as many as needed, from the right";
    EXPECT_GT(width("saveButton"), 31);
    EXPECT_EQ(toolbar->qvIcon()->Frame().Width(), iconWidth);
    EXPECT_EQ(toolbar->searchField()->Frame().Width(), fieldWidth);

    // Every button collapses, the match button too: the icon and the search box
    // keep their widths, and the free space left lies after the middle group.
    layOut(560);
    for (const char* outlet : {"passcardsButton", "loginButton", "identitiesButton", "saveButton", "generateButton",
                               "editorButton", "homeButton"})
        EXPECT_EQ(width(outlet), 31) << outlet;
    EXPECT_EQ(toolbar->qvIcon()->Frame().Width(), iconWidth);
    EXPECT_EQ(toolbar->searchField()->Frame().Width(), fieldWidth);
    // Taking the box's margin of 4 from its left edge must give exactly the right edge of the last
    // button.
    const Rect home = ButtonOf("homeButton").Frame();
    EXPECT_EQ(toolbar->searchField()->Frame().origin.x - 4, home.origin.x + home.Width())
        << "the search box's margin follows the left group without overlapping it";

    // Collapsing must not overwrite the full width, or the button could not grow back.
    layOut(1400);
    EXPECT_EQ(width("homeButton"), homeWidth) << "room regained, width regained";
}

// The last argument of create selects the vertical form, in which the views fill the width and are
// stacked.
TEST_F(ToolbarTest, VerticalToolbarStacksFromTheSearchBoxDown)
{
    auto side = std::make_unique<Window>(Rect(0, 0, 220, 600), 0);
    side->SetContentView(std::make_shared<View>(Rect(0, 0, 220, 600)));
    std::shared_ptr<QVBrowserToolbar> vertical = QVBrowserToolbar::create(side.get(), false, false, true);
    ASSERT_NE(vertical, nullptr);
    std::vector<View*> shown;
    double heights = 0;
    for (const auto& v : vertical->toolbarView()->Subviews())
        if (!v->IsHidden()) {
            shown.push_back(v.get());
            heights += v->Frame().Height();
            EXPECT_EQ(v->Frame().Width(), vertical->toolbarView()->Bounds().Width() - 4);
        }
    // Each visible view adds its height and a gap of 4, so three views of 30 would need 102.
    EXPECT_EQ(vertical->toolbarView()->Frame().Height(), heights + 4 * shown.size());
    for (View* v : shown)
        EXPECT_LE(v->Frame().origin.y, vertical->searchField()->Frame().origin.y) << v->Identifier();
    vertical.reset();
}

TEST_F(ToolbarTest, ClosingTheWindowEmptiesTheRegistry)
{
    EXPECT_EQ(QVBrowserToolbar::toolbarWithWindow(window.get()), toolbar.get());
    EXPECT_EQ(QVBrowserToolbar::sharedToolbarsForWindows().count(window->WindowNumber()), 1u);
    EXPECT_EQ(QVBrowserConnection::toolbarDirectory()->browserWindowForWindow(window.get()), &browser);
    // A weak pointer watches the toolbar without keeping it alive, so after the reset below the
    // registry is the only owner left.
    std::weak_ptr<QVBrowserToolbar> weak = toolbar;
    toolbar.reset(); // the registry holds it while the window is open
    EXPECT_FALSE(weak.expired());
    // Closing the window, not destroying it, takes the toolbar out of the registry.
    window->Close();
    EXPECT_TRUE(QVBrowserToolbar::sharedToolbarsForWindows().empty());
    EXPECT_TRUE(weak.expired()) << "the registry no longer keeps the toolbar of a closed window";
    Window other(Rect(0, 0, 10, 10), 0);
    EXPECT_EQ(QVBrowserToolbar::toolbarWithWindow(&other), nullptr);
}

TEST_F(ToolbarTest, MatchingDisplayCountsListsAndBlocks)
{
    WriteLogins({u"Mail", u"Work/Mail", u"Shop"});
    toolbar->updateWithMatchPasscards(Matches({u"Mail", u"Work/Mail", u"Shop"}));
    toolbar->updateWithPasscardName(CQvObjectName(u"Work/Mail", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    // The title shows the name without its folder, then the number of other matches: 3 - 1 = 2.
    EXPECT_EQ(toolbar->passcardsButton()->Title(), "Mail (+2)");
    // Shop now has the best score, so a toolbar that simply took the first match would switch away
    // from Work/Mail.
    toolbar->updateWithMatchPasscards(Matches({u"Shop", u"Work/Mail", u"Mail"}));
    EXPECT_EQ(toolbar->currentPasscardName().m_sName, u"Work/Mail") << "the current login stays";

    // Logins that forbid filling leave the list; the last one is remembered.
    WriteBlockingLogin(u"Blocked");
    // With its only match removed the button goes back to its default title and is hidden, as if
    // nothing had matched.
    toolbar->updateWithMatchPasscards(Matches({u"Blocked"}));
    EXPECT_EQ(toolbar->matchingPasscardsList().GetCount(), 0u);
    EXPECT_EQ(toolbar->passcardsButton()->Title(), "(logins)");
    EXPECT_TRUE(toolbar->passcardsButton()->IsHidden());
    EXPECT_EQ(toolbar->blockingPasscardName().m_sName, u"Blocked");
    // A match whose file is gone is skipped.
    toolbar->updateWithMatchPasscards(Matches({u"Gone"}));
    EXPECT_EQ(toolbar->matchingPasscardsList().GetCount(), 0u);
}

TEST_F(ToolbarTest, ADeletedCurrentIdentityIsCleared)
{
    WriteIdentity(u"Me");
    // The identities are one shared object, so it is reset before and after to keep this test's
    // choice away from others.
    KelvanorIdentities::sharedInstance().resetForTest();
    // The toolbar is not told directly; its title follows the change of the shared identity.
    KelvanorIdentities::sharedInstance().setCurrentIdentity(u"Me");
    EXPECT_EQ(toolbar->identitiesButton()->Title(), "Me");
    // The file is removed without refreshing the data model, so the update has to notice the
    // missing file by itself.
    ASSERT_EQ(::unlink(kvtest::Printable(g_Settings.GetFullPathWExt(toolbar->currentIdentityName())).c_str()), 0);
    toolbar->updateMatchingIdentity();
    EXPECT_EQ(toolbar->identitiesButton()->Title(), "Identities");
    EXPECT_TRUE(toolbar->currentIdentityName().m_sName.IsEmpty());
    KelvanorIdentities::sharedInstance().resetForTest();
}

TEST_F(ToolbarTest, HoverShowsThePopUpAfterThreeTenthsOnlyInTheKeyWindow)
{
    window->MakeKeyAndOrderFront();
    toolbar->startMiniDialogTimer(0);
    Advance(299ms);
    // The two steps add up to 309 ms, past the 300 ms limit, so a timer that was not really
    // stopped would have fired.
    toolbar->stopMiniDialogTimer(); // the mouse left early
    Advance(10ms);
    EXPECT_TRUE(toolbar->miniDialogRequests().empty());
    toolbar->startMiniDialogTimer(1);
    // The pop-up runs until it closes; here the toolbar closes it at once, as the page model may.
    SafariMatchingPasscardsWindow::setShownHookForTest(
        [this](SafariMatchingPasscardsWindow&) { toolbar->closeMiniDialog(); });
    Advance(300ms);
    // The hook captures this fixture and is not part of it, so it is taken out before the test
    // ends.
    SafariMatchingPasscardsWindow::setShownHookForTest(nullptr);
    EXPECT_EQ(toolbar->miniDialogRequests(), std::vector<int32_t>{1});

    Window other(Rect(500, 500, 100, 100), kWindowTitled);
    // The second window takes the key state away, and the request count therefore has to stay at
    // 1.
    other.MakeKeyAndOrderFront();
    toolbar->startMiniDialogTimer(0);
    Advance(300ms);
    EXPECT_EQ(toolbar->miniDialogRequests().size(), 1u) << "not shown while the browser window is not key";
}

// Return and Down are consumed even with no menu to act on. Other commands, and the same command
// from another view, are left to the default handling.
TEST_F(ToolbarTest, ReturnWithoutASearchMenuIsConsumed)
{
    EXPECT_TRUE(toolbar->doCommandBySelector(toolbar->searchField(), "insertNewline:"));
    EXPECT_TRUE(toolbar->doCommandBySelector(toolbar->searchField(), "moveDown:"));
    EXPECT_FALSE(toolbar->doCommandBySelector(toolbar->searchField(), "deleteBackward:"));
    EXPECT_FALSE(toolbar->doCommandBySelector(toolbar->qvIcon(), "insertNewline:"));
}

TEST_F(ToolbarTest, SyncAnimationTurnsNineFramesAndNavigationDisables)
{
    toolbar->showSyncProgress(true);
    // The animation shows frame 2 at once, before any time has passed.
    EXPECT_EQ(toolbar->currentIcon(), 2);
    EXPECT_EQ(ButtonOf("syncButton").GetImage(), toolbar->iconProgress[2]);
    Advance(100ms);
    EXPECT_EQ(toolbar->currentIcon(), 3);
    // Seven more frames from 3 run 4, 5, 6, 7, 8, 0, 1. They are turned in the modal mode, where a
    // timer of the default mode alone would stand still.
    for (int i = 0; i < 7; ++i)
        Advance(100ms, kModalPanelRunLoopMode);
    EXPECT_EQ(toolbar->currentIcon(), 1) << "wraps after frame 8, in the common modes too";
    toolbar->showSyncProgress(false);
    EXPECT_FALSE(toolbar->isAnimating());
    EXPECT_EQ(ButtonOf("syncButton").GetImage(), toolbar->iconSync);

    platform::NotificationCenter::Default().Post(kQVBeforeNavigateUpdate);
    EXPECT_FALSE(toolbar->toolbarView()->isEnabled());
    EXPECT_FALSE(ButtonOf("saveButton").IsEnabled());
    platform::NotificationCenter::Default().Post(kQVAfterNavigateUpdate);
    EXPECT_TRUE(toolbar->toolbarView()->isEnabled());

    // Disabled by hand first, so that the settings notice has something to undo.
    toolbar->toolbarView()->setEnabled(false);
    toolbar->SettingsChanged(kQVSettingsChangedInitialized);
    EXPECT_TRUE(toolbar->toolbarView()->isEnabled());
}

// Nobody is logged on here, so the exact list also proves that no logoff entry is offered.
TEST_F(ToolbarTest, ProductMenuOffersLogoffOnlyWhileLoggedOn)
{
    // The menu is filled by this call, so the items are read after it.
    toolbar->kelvanorMenu();
    std::vector<std::string> titles;
    for (const auto& item : toolbar->qvIcon()->GetMenu().Items())
        titles.push_back(item->IsSeparatorItem() ? "-" : item->Title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Kelvanor", "Kelvanor Start Page", "-", "Preferences...",
                                                "Show Kelvanor in menu bar", "-", "Feedback", "About..."}));
}

TEST_F(ToolbarTest, CommandsReachTheEmbedAndThePrograms)
{
    kvtest::RecordingEmbed embed;
    // The double lives only in this test body; TearDown clears the proxy before the window goes.
    QvSetBrowserEmbedProxy(&embed);
    WriteLogins({u"Bank"});
    WriteIdentity(u"Me");
    toolbar->updateWithMatchPasscards(Matches({u"Bank"}));
    // Fills the page from the current match and asks for the form to be submitted as well.
    toolbar->passcard();
    ASSERT_EQ(embed.calls.size(), 1u);
    EXPECT_EQ(embed.calls[0].method, "runForm");
    EXPECT_TRUE(QvEmbedBool(embed.calls[0].request, kQvEmbedSubmit));
    EXPECT_EQ(QvEmbedString(embed.calls[0].request, kQvEmbedObjectFullName), u"Bank");
    EXPECT_EQ(QvEmbedWindow(embed.calls[0].request, kQvEmbedBrowserWindow), &browser);

    KelvanorIdentities::sharedInstance().resetForTest();
    KelvanorIdentities::sharedInstance().setCurrentIdentity(u"Me");
    toolbar->identities();
    ASSERT_EQ(embed.calls.size(), 2u);
    EXPECT_EQ(embed.calls[1].method, "runIdentity");
    // Running an identity leaves fields alone that the page already has text in.
    EXPECT_FALSE(QvEmbedBool(embed.calls[1].request, kQvEmbedFillNonEmptyFields));
    KelvanorIdentities::sharedInstance().resetForTest();

    toolbar->editor();
    toolbar->toggleTrayIcon(); // the menu-bar program does not run here
    // The embed took the first two commands, so only the editor and the menu-bar program are
    // started.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], std::vector<std::string>{QVMacSettings::editorPath()});
    EXPECT_EQ(opened[1], std::vector<std::string>{QVMacSettings::trayAppPath()});
}

// The menu opens 0.05 s after the first character; it runs its own loop, in
// which the typing goes on.
TEST_F(ToolbarTest, SearchBoxOpensItsMenuAfterAFiftiethUpdatesItAndClosesWhenEmptied)
{
    WriteLogins({u"Bank", u"Bar", u"Mail"});
    window->MakeKeyAndOrderFront();
    toolbar->focusSearchField();
    App().TypeText("b");
    EXPECT_EQ(toolbar->searchField()->StringValue(), "b");
    // One millisecond short of the delay, so the next advance of 1 ms opens the menu.
    Advance(49ms);
    EXPECT_EQ(toolbar->searchMenu(), nullptr) << "not before 0.05 s";

    std::vector<std::string> first, typed, emptied;
    bool stillOpenAfterTyping = false, closedWhenEmpty = false;
    double menuTop = 0;
    // Registered only for the modal mode, the timer cannot fire before the menu's own loop runs.
    // The rest of the scenario has to happen in this callback, because the advance that opens the
    // menu does not return until the menu has closed.
    const platform::TimerId driver = App().Loop().AddTimer(
        1ms,
        [&] {
            std::shared_ptr<QVPasscardsMenu> search = toolbar->searchMenu();
            if (!search || !search->menu()->isMenuVisible()) {
                ADD_FAILURE() << "no search menu in its loop";
                return;
            }
            std::shared_ptr<QVMenu> menu = search->menu();
            first = Titles(*menu);
            menuTop = menu->Frame().MaxY();
            App().TypeText("an");
            // The same search object still tracking means that the open menu was updated, not
            // closed and opened anew.
            stillOpenAfterTyping = toolbar->searchMenu() == search && menu->keepTracking();
            typed = Titles(*menu);
            // Three deletions take "ban" back to an empty box.
            for (int i = 0; i < 3; ++i)
                App().SendKey("\x7f", kKeyCodeDelete);
            closedWhenEmpty = toolbar->searchMenu() == nullptr && !menu->keepTracking();
            // If the menu failed to close by itself it is closed here, so the test fails instead
            // of hanging in the menu's loop.
            if (menu->keepTracking())
                menu->hideMenuAndParent(true);
            // An event wakes the loop so that it notices that tracking has ended.
            App().PostEvent(Event::Other(EventType::ApplicationDefined, 0));
        },
        {}, platform::ModeSet{kModalPanelRunLoopMode});
    Advance(1ms); // the menu's loop runs inside and ends when the box is empty
    // The callback refers to local variables, so it must not be able to run again.
    App().Loop().CancelTimer(driver);

    const View* field = toolbar->searchField();
    const Rect box = window->ConvertRectToScreen(field->ConvertRectToView(field->Bounds(), nullptr));
    // With y pointing up, the menu's top edge meets the bottom edge of the box.
    EXPECT_EQ(menuTop, box.MinY()) << "the menu opens below the box, leaving the typing in sight";
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], "Bank");
    EXPECT_EQ(first[1], "Bar");
    EXPECT_TRUE(stillOpenAfterTyping) << "later characters update the open menu";
    ASSERT_FALSE(typed.empty());
    EXPECT_EQ(typed[0], "Bank");
    EXPECT_NE(typed[1], "Bar") << "\"ban\" no longer finds Bar";
    EXPECT_TRUE(closedWhenEmpty) << "deleting the last character closes the menu";
    EXPECT_EQ(toolbar->searchField()->StringValue(), "");
    // Twice the opening delay passes, so a timer left over from the typing would show itself.
    Advance(100ms);
    EXPECT_EQ(toolbar->searchMenu(), nullptr) << "no menu opens for an empty box";
}

TEST_F(ToolbarTest, SyncWhileLoggedOffAsksForTheMasterPasswordThenReachesTheMenuBarProgram)
{
    struct Case
    {
        const char* what;
        bool protectedData; // a protected login exists: the prompt asks for the password, else creates it
    };
    // The order matters: the first round needs a folder without protected data, and the second
    // writes a protected login that stays.
    for (const Case& c : {Case{"create", false}, Case{"ask", true}}) {
        SCOPED_TRACE(c.what);
        if (c.protectedData) {
            CPasscard login;
            login.m_sMatchURL = login.m_sGotoURL = u"https://example.com/";
            login.AddField(u"pass", u"secret", QvFieldPassword, 0);
            login.SetEncrypted(1);
            login.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
            login.SetPassword(u"Alpha-pass-1");
            Store(CQvObjectName(u"Safe", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), login);
            Refresh();
        }
        // Checks the starting point, since the kind of prompt depends on it.
        ASSERT_EQ(g_Settings.DoesProtectedDataExist() != 0, c.protectedData);
        ASSERT_NO_FATAL_FAILURE(StartTrayStandIn());
        auto user = std::make_shared<PromptUser>();
        App().SetScript(user);
        bool asksRepeat = false;
        // Two steps are queued for two prompts: the first sync is cancelled and the second is
        // answered.
        user->steps.push_back([&](Window& w) { Press(w, "cancel"); });
        user->steps.push_back([&](Window& w) {
            View* repeat = FindView(*w.ContentView(), "repeat");
            // The repeat field is looked at while the prompt is open, as its views may not exist
            // afterwards.
            asksRepeat = repeat != nullptr && !repeat->IsHidden();
            dynamic_cast<TextField&>(*FindView(*w.ContentView(), "password")).SetStringValue("Alpha-pass-1");
            if (asksRepeat)
                dynamic_cast<TextField&>(*repeat).SetStringValue("Alpha-pass-1");
            Press(w, "ok");
        });

        toolbar->sync(); // cancelled: nothing is asked of the menu-bar program
        EXPECT_EQ(user->prompts, 1);
        // Gives a request sent by mistake 40 times 5 ms, about 200 ms of real time, to reach the
        // other process.
        for (int i = 0; i < 40; ++i) {
            platform::RunLoop::Current().RunInMode(platform::kDefaultMode, clock.Now());
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(StandInSaw(), "ready\n");

        toolbar->sync();
        EXPECT_EQ(user->prompts, 2);
        EXPECT_EQ(asksRepeat, !c.protectedData) << "a new master password is typed twice";
        EXPECT_TRUE(QVMacSettings::sharedInstance().isMasterPasswordEntered());
        EXPECT_TRUE(StandInEnded());
        EXPECT_EQ(StandInSaw(), "ready\nQVStartSync byUser=1\n");

        // Logged on, the request goes at once.
        ASSERT_NO_FATAL_FAILURE(StartTrayStandIn());
        toolbar->sync();
        // Still two prompts: the queue is empty by now, and a third prompt would have been counted
        // and cancelled.
        EXPECT_EQ(user->prompts, 2);
        EXPECT_TRUE(StandInEnded());
        EXPECT_EQ(StandInSaw(), "ready\nQVStartSync byUser=1\n");

        App().SetScript(nullptr);
        // Logs off so that the second round starts without a master password, as the first one
        // did.
        g_Settings.Logoff(1, 1);
        QVMacSettings::sharedInstance().setupAutoLogoffTimer();
    }
}

TEST_F(ToolbarTest, TrayToggleAsksTheRunningMenuBarProgramToQuitElseStartsIt)
{
    ASSERT_NO_FATAL_FAILURE(StartTrayStandIn());
    toolbar->kelvanorMenu();
    MenuItem* toggle = nullptr;
    // Found by its action instead of its title, so a change of wording does not matter here.
    for (const auto& item : toolbar->qvIcon()->GetMenu().Items())
        if (item->Action() == "toggleTrayIcon:")
            toggle = item.get();
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->State(), 1) << "ticked while the menu-bar program runs";

    toolbar->toggleTrayIcon();
    EXPECT_TRUE(StandInEnded());
    EXPECT_EQ(StandInSaw(), "ready\nQVTrayIcon_ForceQuit\n");
    EXPECT_TRUE(opened.empty()) << "a running program is not started again";

    // The end of the process and the release of its name are separate events, and the toggle goes
    // by the name.
    ASSERT_TRUE(PumpUntil([] { return !QVMacSettings::isTrayAppRunning(); }));
    // The menu is built again because the tick reflects the moment at which it was filled.
    toolbar->kelvanorMenu();
    for (const auto& item : toolbar->qvIcon()->GetMenu().Items()) {
        if (item->Action() == "toggleTrayIcon:") {
            EXPECT_EQ(item->State(), 0);
        }
    }
    toolbar->toggleTrayIcon();
    // The whole list is compared, so exactly one start was asked for.
    EXPECT_EQ(opened, std::vector<std::vector<std::string>>{{QVMacSettings::trayAppPath()}});
}

// The page model tells the sink which browser window changed; only that
// window's toolbar follows.
TEST_F(ToolbarTest, TheSinkReachesTheToolbarOfTheBrowserWindowItNames)
{
    auto second = std::make_unique<Window>(Rect(100, 500, 900, 300), kWindowTitled);
    second->SetContentView(std::make_shared<View>(Rect(0, 0, 900, 300)));
    std::shared_ptr<QVBrowserToolbar> other = QVBrowserToolbar::create(second.get());
    ASSERT_NE(other, nullptr);
    // The sink finds a toolbar by the address of its browser window, so each toolbar needs an
    // object of its own.
    QvBrowserWindow otherBrowser;
    other->setBrowserWindow(&otherBrowser);

    WriteLogins({u"Bank", u"Mail"});
    toolbar->updateWithMatchPasscards(Matches({u"Bank"}));
    other->updateWithMatchPasscards(Matches({u"Mail"}));

    // No page in the second window matches any more: its toolbar empties, the first keeps Bank.
    QvGetBrowserUISink().UpdateMatchBar(&otherBrowser);
    EXPECT_EQ(other->matchingPasscardsList().GetCount(), 0u);
    EXPECT_EQ(other->passcardsButton()->Title(), "(logins)");
    EXPECT_EQ(toolbar->passcardsButton()->Title(), "Bank");

    // The second toolbar gets its match back, so that the opposite direction can be tested: now
    // the first is emptied and the second must keep its title.
    other->updateWithMatchPasscards(Matches({u"Mail"}));
    QvGetBrowserUISink().ToolbarShowNoMatches(&browser);
    EXPECT_EQ(toolbar->matchingPasscardsList().GetCount(), 0u);
    EXPECT_EQ(other->passcardsButton()->Title(), "Mail");

    // A browser window without a toolbar reaches none.
    QvBrowserWindow stray;
    QvGetBrowserUISink().ToolbarShowNoMatches(&stray);
    EXPECT_EQ(other->passcardsButton()->Title(), "Mail");
    // Released by hand because the locals would otherwise go in reverse order, with otherBrowser
    // destroyed while the toolbar still refers to it.
    other.reset();
    second.reset();
}

} // namespace
