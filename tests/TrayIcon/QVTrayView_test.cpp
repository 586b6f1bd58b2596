// The status item's view, headless: what it draws for each status, its
// animation, its menus, and what a click asks of the user in each state
// (prompts answered by a script).

#include <gtest/gtest.h>

#include <chrono>

#include "QVSettings.h"
#include "QVPasscardsMenu.h"
#include "QVTrayView.h"
#include "QvStringTable.h"
#include "zot-localize.h"
#include "zot-utf.h"
#include "ui/Menu.h"

using namespace std::chrono_literals;
using Icon = QVTrayView::Icon;
using Badge = QVTrayView::Badge;

namespace {

class IdleContext final : public QVSyncContext
{
public:
    void SetDelegate(SyncTimerController*) override {}
    void SetOneTimeCode(const CStringW& code) override { codes.push_back(code); }
    void Run(EnSyncCommand command, const CStringW& login, const CStringW&, bool overrideLocks) override
    {
        runs.push_back({command, overrideLocks});
        (void)login;
    }
    void ResolveConflicts(int method) override { resolved.push_back(method); }
    void StartSync() override {}
    bool WorkerAlive() override { return false; }
    SyncOutcome Outcome() override { return outcome; }

    std::vector<std::pair<EnSyncCommand, bool>> runs;
    std::vector<CStringW> codes;
    std::vector<int> resolved;
    SyncOutcome outcome;
};

class QVTrayViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CLocalizedString::InitLocalization(g_aQvStringTable, g_nQvStringTableCount);
        loop.SetClock(clock);
        platform::RunLoop::SetMain(&loop);
        auto context = std::make_unique<IdleContext>();
        ctx = context.get();
        SyncControllerServices s;
        s.masterPassword = [this] { return mp; };
        s.accountCredentials = [this](const CStringW& password, CStringW& login, CStringW& pw) {
            if (password != accountOpener)
                return false;
            login = u"user@example.com";
            pw = u"secret";
            return true;
        };
        s.syncBusy = [this] { return busy; };
        s.setSyncBusy = [this](bool b) { busy = b; };
        s.syncComplete = [this](int result, const CStringW&, uint64_t, uint64_t, const CStringW&) {
            completions.push_back(result);
        };
        auto controller = std::make_unique<QVSyncTimerController>(std::move(context), std::move(s), &loop);
        ctl = controller.get();
        QVSyncTimerController::SetInstance(std::move(controller));

        TrayViewServices v;
        v.syncSettings = [this] { return haveSettings; };
        v.passwordHeld = [this] { return !mp.IsEmpty(); };
        v.masterPassword = [this] { return mp; };
        v.currentPassword = [this] { return current; };
        v.askPassword = [this](unsigned mode, const CQvObjectName* item, const CStringW*, CStringW& typed) {
            asked.push_back("password" + std::to_string(mode));
            if (item != nullptr)
                askedItems.push_back(*item);
            typed = typedAnswer;
            return !typedAnswer.IsEmpty();
        };
        v.askYesNo = [this](const CStringW&) {
            asked.push_back("yesno");
            return yes;
        };
        v.askRetry = [this](const CStringW&, const CStringW&) {
            asked.push_back("retry");
            return yes;
        };
        v.solveConflicts = [this](int& choice) {
            asked.push_back("conflicts");
            choice = conflictChoice;
            return yes;
        };
        v.checkMasterPassword = [](const CStringW&) { return 2; };
        v.addCachedPassword = [this](const CStringW& p) { cached.push_back(p); };
        v.showOptions = [this](int page) {
            asked.push_back("options" + std::to_string(page));
            return true;
        };
        v.notify = [this](const CStringW& message, const CStringW&, bool) { notes.push_back(message); };
        v.protectedDataExists = [this] { return protectedData; };
        v.loadLocalization = [this](bool force) {
            loads.push_back(force);
            return languageChanged;
        };
        v.announceSettingsChanged = [this](const std::string& reason) { announced.push_back(reason); };
        v.applySyncSettingsForced = [this] { asked.push_back("rearm"); };
        // The login menu's list of popular logins, as long as the data holds one, with its clear entry.
        listTarget.SetHandler(kQVClearPopularAction, [this](const platform::ui::Args&) -> std::intptr_t {
            popularListed = false;
            return 0;
        });
        v.loginMenu = [this](std::shared_ptr<platform::ui::Menu> menu, platform::ui::Responder*) {
            if (!popularListed)
                return;
            auto clear = std::make_shared<platform::ui::MenuItem>("(Clear List)", kQVClearPopularAction, "");
            clear->SetTarget(&listTarget);
            menu->InsertItem(platform::ui::MenuItem::Separator(), 0);
            menu->InsertItem(clear, 0);
        };
        view = std::make_unique<QVTrayView>(platform::ui::Rect(0, 0, 22, 22), *ctl, std::move(v));
    }

    void TearDown() override
    {
        view.reset();
        QVSyncTimerController::SetInstance(nullptr);
        platform::RunLoop::SetMain(nullptr);
    }

    std::vector<std::string> Titles(platform::ui::Menu& m)
    {
        std::vector<std::string> out;
        for (const auto& item : m.Items())
            out.push_back(item->IsSeparatorItem() ? "-" : item->Title());
        return out;
    }

    platform::ManualClock clock;
    platform::RunLoop loop;
    IdleContext* ctx = nullptr;
    QVSyncTimerController* ctl = nullptr;
    std::unique_ptr<QVTrayView> view;
    CStringW mp = u"master";
    CStringW current;
    CStringW accountOpener = u"master";
    bool haveSettings = true;
    bool busy = false;
    bool yes = true;
    int conflictChoice = 0;
    CStringW typedAnswer = u"typed";
    std::vector<std::string> asked;
    std::vector<CQvObjectName> askedItems;
    std::vector<CStringW> notes;
    std::vector<int> completions;
    std::vector<CStringW> cached;
    bool protectedData = true;
    bool languageChanged = false;
    std::vector<bool> loads;
    std::vector<std::string> announced;
    platform::ui::Responder listTarget;
    bool popularListed = false;
};

TEST_F(QVTrayViewTest, IconAndBadgeFollowTheLogOnStateAndTheStatus)
{
    struct Case
    {
        uint32_t status;
        Badge badge;
    };
    const Case cases[] = {{2, Badge::None},        {0x10002, Badge::Error}, {0x112, Badge::Error},
                          {0x12, Badge::Error},    {0x1012, Badge::Warning}, {0x22, Badge::Warning},
                          {0x20012, Badge::Error}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ctl->setSyncStatus(c.status);
        view->chooseIconAndBadge();
        EXPECT_EQ(view->currentIcon(), Icon::LoggedIn);
        EXPECT_EQ(view->currentBadge(), c.badge);
    }
    // Logged off: the hollow icon, the badge as it was.
    mp.Empty();
    ctl->setSyncStatus(2);
    view->chooseIconAndBadge();
    EXPECT_EQ(view->currentIcon(), Icon::LoggedOut);
    EXPECT_EQ(view->currentBadge(), Badge::Error);

    // What is drawn: a hollow ring logged off, a filled disc logged on, and
    // the badge's colour in the corner.
    auto ops = [&] { return view->CacheDisplayInRect(view->Bounds())->Picture()->ops; };
    auto kinds = ops();
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0].kind, platform::ui::DrawOp::Kind::Stroke);
    EXPECT_EQ(kinds[1].color, platform::ui::Color::FromRgb(0xE02020));
    mp = u"master";
    ctl->setSyncStatus(0x22);
    view->chooseIconAndBadge();
    kinds = ops();
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0].kind, platform::ui::DrawOp::Kind::Fill);
    EXPECT_EQ(kinds[1].color, platform::ui::Color::FromRgb(0xF0A000));
    ctl->setSyncStatus(2);
    view->chooseIconAndBadge();
    EXPECT_EQ(ops().size(), 1u);
}

TEST_F(QVTrayViewTest, TheAnimationStepsThroughItsFiveFramesUntilStopped)
{
    busy = true;
    view->startTrayAnimation();
    const Icon frames[] = {Icon::Frame1, Icon::Frame2, Icon::Frame3, Icon::Frame4, Icon::Frame5, Icon::Frame1};
    for (Icon f : frames) {
        clock.Advance(400ms);
        loop.RunInMode(platform::kDefaultMode, clock.Now());
        EXPECT_EQ(view->currentIcon(), f);
        // The run's frame stays while the run goes on.
        view->chooseIconAndBadge();
        EXPECT_EQ(view->currentIcon(), f);
    }
    busy = false;
    view->stopTrayAnimation();
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(view->currentIcon(), Icon::LoggedIn);
}

TEST_F(QVTrayViewTest, TheMenuHoldsSyncAndLogoffOnlyWhenTheyApply)
{
    const std::vector<std::string> full = {"Editor", "Sync", "Logoff", "-", "Kelvanor Start Page", "-",
                                           "Preferences...", "-", "About...", "-", "Hide from menu bar"};
    EXPECT_EQ(Titles(*view->commandMenu()), full);
    haveSettings = false;
    mp.Empty();
    EXPECT_EQ(Titles(*view->commandMenu()),
              (std::vector<std::string>{"Editor", "-", "Kelvanor Start Page", "-", "Preferences...", "-", "About...",
                                        "-", "Hide from menu bar"}));
    // While the status asks for action the exported menu starts with the action.
    haveSettings = true;
    mp = u"master";
    ctl->setSyncStatus(0x22);
    auto menu = view->statusMenu();
    EXPECT_EQ(menu->Items()[0]->Action(), "notificationClicked:");
    EXPECT_TRUE(menu->Items()[1]->IsSeparatorItem());
    ctl->setSyncStatus(2);
    EXPECT_EQ(Titles(*view->statusMenu()), full);
}

TEST_F(QVTrayViewTest, AListClearedFromItsEntryLeavesThePanelsMenuAtOnce)
{
    popularListed = true;
    auto item = platform::ui::StatusBar::System().StatusItemWithLength(22);
    view->attach(item);
    std::shared_ptr<platform::ui::Menu> menu = item->GetMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(Titles(*menu).front(), "(Clear List)");
    EXPECT_TRUE(menu->PerformActionForItemAt(0));
    EXPECT_FALSE(popularListed) << "the list was not cleared";
    ASSERT_TRUE(item->GetMenu());
    EXPECT_EQ(Titles(*item->GetMenu()).front(), "Editor") << "the panel still shows the cleared list";
    platform::ui::StatusBar::System().RemoveStatusItem(item.get());
}

TEST_F(QVTrayViewTest, TheActionEntryNamesWhatTheStateAsksInTheProgramsOwnTexts)
{
    struct Case
    {
        uint32_t status;
        unsigned text;
        const char* english;
    };
    const Case cases[] = {
        {0x10002, 2669, "Enter the password of your Kelvanor Omnia account..."},
        {0x102, 2668, "Kelvanor Master Password was changed from another computer..."},
        {0x22, 2670, "Resolve synchronization conflicts..."},
        {0x32, 2671, "Show synchronization problem..."},
        {0x12, 2671, "Show synchronization problem..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ctl->setSyncStatus(c.status);
        auto menu = view->statusMenu();
        EXPECT_EQ(menu->Items()[0]->Title(), c.english);
        std::string fromTable = QvUnicodeToUtf8(CLocalizedString(c.text)).GetString();
        if (c.text == 2668)
            fromTable += "..."; // the message, made an entry
        EXPECT_EQ(menu->Items()[0]->Title(), fromTable) << "from the string table";
    }
}

TEST_F(QVTrayViewTest, AClickReloadsTheLanguageAndTellsTheOtherProgramsWhenItChanged)
{
    view->mouseUp();
    EXPECT_EQ(loads, std::vector<bool>{false});
    EXPECT_TRUE(announced.empty()) << "the language did not change";

    languageChanged = true;
    view->mouseUp();
    EXPECT_EQ(loads, (std::vector<bool>{false, false}));
    EXPECT_EQ(announced, std::vector<std::string>{kQVSettingsChangedLocalizationChanged});

    // Another program's announcement reloads the texts here and re-arms nothing.
    loads.clear();
    asked.clear();
    view->SettingsChanged(kQVSettingsChangedLocalizationChanged);
    EXPECT_EQ(loads, std::vector<bool>{false});
    EXPECT_TRUE(asked.empty());
    view->SettingsChanged(kQVSettingsChangedSyncCredentials);
    EXPECT_EQ(asked, std::vector<std::string>{"rearm"});
    EXPECT_EQ(loads.size(), 1u);

    // While the status asks for action the click acts and builds no menu.
    loads.clear();
    ctl->setSyncStatus(0x22);
    yes = false;
    view->mouseUp();
    EXPECT_TRUE(loads.empty());
}

TEST_F(QVTrayViewTest, SyncNowAsksForANewMasterPasswordWhenNoProtectedDataExists)
{
    mp.Empty();
    typedAnswer.Empty(); // cancelled: nothing runs
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists);
        protectedData = exists;
        asked.clear();
        view->onSyncNow();
        EXPECT_EQ(asked, std::vector<std::string>{exists ? "password1" : "password2"});
        EXPECT_TRUE(ctx->runs.empty());
    }
}

TEST_F(QVTrayViewTest, AClickInEachReportedStateAsksWhatTheStateNeeds)
{
    struct Case
    {
        uint32_t status;
        const char* asked;
        size_t runs;
        uint32_t after;
    };
    const Case cases[] = {
        {0x10002, "password0", 1, 2}, // the account's password, then a run
        {0x20012, "password3", 1, 2}, // the one-time code, then a user run with it
        {0x112, "password1", 0, 2},   // the new master password
        {0x1012, "yesno", 1, 2},      // override the other computer's lock
        {0x12, "retry", 1, 2},        // retry
        {0x22, "conflicts", 0, 2},    // conflicts: a resolving run
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        asked.clear();
        ctx->runs.clear();
        ctl->setSyncStatus(c.status);
        view->mouseUp();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], c.asked);
        EXPECT_EQ(ctx->runs.size(), c.runs);
        EXPECT_EQ(ctl->syncStatus(), c.after);
    }
    EXPECT_EQ(ctx->codes.back(), CStringW(u"typed"));
    EXPECT_EQ(cached, std::vector<CStringW>{u"typed"});
    // Only the account's prompt names an item: the account's login.
    ASSERT_EQ(askedItems.size(), 1u);
    EXPECT_TRUE(askedItems[0] ==
                CQvObjectName(g_Settings.GetRemoteStoragePasscardName(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    // The conflict dialog's first choice: the data folder's version wins.
    EXPECT_EQ(ctx->resolved, std::vector<int>{1});

    // The lock question's Yes overrides the locks of that one run.
    ctx->runs.clear();
    ctl->setSyncStatus(0x1012);
    view->notificationClicked();
    ASSERT_EQ(ctx->runs.size(), 1u);
    EXPECT_TRUE(ctx->runs[0].second);
    EXPECT_EQ(ctx->runs[0].first, SYNC_CMD_BY_USER);

    // Cancelled conflicts only clear the state.
    yes = false;
    asked.clear();
    ctl->setSyncStatus(0x22);
    view->mouseUp();
    EXPECT_EQ(asked, std::vector<std::string>{"conflicts"});
    EXPECT_EQ(ctl->syncStatus(), 2u);
}

TEST_F(QVTrayViewTest, SyncRequestsNeedSettingsAndCredentials)
{
    // No settings: the options window's synchronisation page.
    haveSettings = false;
    view->onSyncNow();
    EXPECT_EQ(asked, std::vector<std::string>{"options2"});
    EXPECT_TRUE(ctx->runs.empty());

    // Logged off: announced as not entered.
    haveSettings = true;
    mp.Empty();
    EXPECT_FALSE(view->syncNowInSeparateThread(false, std::nullopt, CStringW()));
    EXPECT_EQ(completions, std::vector<int>{-1});

    // The master password opens nothing, the current item password opens
    // the account: the run goes with it and no master password.
    mp = u"master";
    accountOpener = u"item";
    current = u"item";
    EXPECT_TRUE(view->syncNowInSeparateThread(false, std::nullopt, CStringW()));
    EXPECT_EQ(ctx->runs.size(), 1u);

    // Neither: no credentials.
    current.Empty();
    ctl->setSyncStatus(2);
    EXPECT_FALSE(view->syncNowInSeparateThread(false, std::nullopt, CStringW()));
    EXPECT_EQ(ctl->syncStatus(), 0x10002u);
}

TEST_F(QVTrayViewTest, ResultNotificationsSayWhatTheRunDid)
{
    ctx->outcome.automatic = false;
    view->showGrowlNotification(1, nullptr);
    view->showGrowlNotification(0, nullptr);
    ctx->outcome.changed = 3;
    view->showGrowlNotification(1, nullptr);
    ctx->outcome.lockedByOther = true;
    view->showGrowlNotification(1, nullptr);
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0], CStringW(u"There have been no changes since your last synchronization"));
    EXPECT_EQ(notes[1], CStringW(u"Sync completed successfully"));
    EXPECT_EQ(notes[2], CStringW(u"Kelvanor has successfully synced 3 items with your Kelvanor Omnia account"));
    EXPECT_EQ(notes[3], CStringW(u"Synchronization aborted. Probably sync is now running by your another computer."));
    EXPECT_EQ(view->lastNotification().at("reflectOnClick"), "1");

    // Automatic runs without anything to report show nothing.
    notes.clear();
    ctx->outcome = SyncOutcome{};
    view->showGrowlNotification(0, nullptr);
    view->showGrowlNotification(1, nullptr);
    EXPECT_TRUE(notes.empty());
}

} // namespace
