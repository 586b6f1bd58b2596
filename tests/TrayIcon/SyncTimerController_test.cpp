// The synchronisation controller against a scripted context and view: when
// runs start, how requests merge and wait, how the status follows the
// callbacks, and what the batch mode waits for.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "SyncTimerController.h"
#include "zot-localize.h"

using namespace std::chrono_literals;

namespace {

// The tests play the synchronisation by hand: ScriptedContext records a Run and returns, and a
// test then sends SyncStart, SyncStop and a result callback through ctx->controller, normally in
// that order. Time stands still between steps, because controller, view and timers share one run
// loop on a manual clock: Turn handles what is due, Advance moves the clock first. The services
// are lambdas over fixture fields, which a test changes to play another process or a logged-off
// user. Batch tests put the callbacks into onRun instead, because runSyncBatchModeWithLogin
// returns only when its run is over.
struct RunCall
{
    EnSyncCommand command;
    CStringW login;
    bool overrideLocks;
    CStringW otp;
};

class ScriptedContext final : public QVSyncContext
{
public:
    void SetDelegate(SyncTimerController* c) override { controller = c; }
    void SetOneTimeCode(const CStringW& code) override { pendingCode = code; }
    void Run(EnSyncCommand command, const CStringW& login, const CStringW&, bool overrideLocks) override
    {
        // The code is stored with this run and then emptied, so a later run records an empty one
        // unless SetOneTimeCode is called again.
        runs.push_back({command, login, overrideLocks, pendingCode});
        pendingCode.Empty();
        // Only this field is rewritten; errors, conflicts and the lock flag keep what the test
        // set, from one run to the next.
        outcome.automatic = command == SYNC_CMD_AUTOMATIC;
        if (onRun)
            onRun();
    }
    void ResolveConflicts(int method) override { resolved.push_back(method); }
    void StartSync() override { ++startSyncs; }
    // Run starts no thread, so no worker is ever alive, not even after a script that sends
    // SyncStart and no SyncStop.
    bool WorkerAlive() override { return false; }
    SyncOutcome Outcome() override { return outcome; }

    // Filled in by the controller through SetDelegate; the tests send their callbacks through it.
    SyncTimerController* controller = nullptr;
    CStringW pendingCode;
    std::vector<RunCall> runs;
    std::vector<int> resolved;
    int startSyncs = 0;
    SyncOutcome outcome;
    // Called last in Run, when the call is already recorded and outcome.automatic is set, so a
    // script can send the callbacks of a whole run from here.
    std::function<void()> onRun;
};

class RecordingView final : public QVTrayIconView
{
public:
    explicit RecordingView(platform::RunLoop& loop) : loop_(loop) {}
    void startTrayAnimation() override { calls.push_back("start"); }
    void stopTrayAnimation() override { calls.push_back("stop"); }
    void showGrowlNotification(int kind, const CStringW* text) override
    {
        // The kind becomes part of the name: kind 1 is counted as "notify1".
        calls.push_back("notify" + std::to_string(kind));
        lastText = text != nullptr ? *text : CStringW();
    }
    void showGrowlProgress(double) override {}
    void updateSyncStatus(uint32_t) override { calls.push_back("update"); }
    // The delay is the view's part of the work: it posts a task that hands the request back to the
    // controller. The task holds its own copy of params, since the reference may be gone when it
    // runs. A delay of 0.1 becomes 100 ms on the manual clock.
    void scheduleSyncWithParameters(const SyncParameters& params, double delay) override
    {
        calls.push_back("reschedule");
        loop_.PostDelayed([params] { QVSyncTimerController::getInstance().scheduleSyncWithParameters(params); },
                          std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(delay)));
    }
    void notificationClicked() override { calls.push_back("clicked"); }

    int Count(const std::string& what) const { return int(std::count(calls.begin(), calls.end(), what)); }

    std::vector<std::string> calls;
    CStringW lastText;

private:
    platform::RunLoop& loop_;
};

class SyncTimerControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The loop gets the manual clock before the controller is built on it, so no timer is ever
        // measured in real time.
        loop.SetClock(clock);
        auto context = std::make_unique<ScriptedContext>();
        // The controller takes ownership of the context below; this plain pointer stays valid
        // until TearDown drops the instance.
        ctx = context.get();
        SyncControllerServices s;
        s.masterPassword = [this] { return masterPassword; };
        // Runs started by the timer carry no request, so their login comes from here. An empty
        // accountLogin makes the call fail, as for a missing account.
        s.accountCredentials = [this](const CStringW&, CStringW& login, CStringW& password) {
            login = accountLogin;
            password = u"secret";
            return !accountLogin.IsEmpty();
        };
        s.checkMasterPassword = [this](const CStringW&) { return passwordFit; };
        s.syncComplete = [this](int result, const CStringW& error, uint64_t, uint64_t, const CStringW&) {
            completions.push_back(result);
            lastError = error;
        };
        s.rebuildItemCache = [this] { ++cacheRebuilds; };
        s.syncBusy = [this] { return busy; };
        s.setSyncBusy = [this](bool b) { busy = b; };
        s.runLockHeld = [this] { return runLockHeld; };
        QVSyncTimerController::SetInstance(
            std::make_unique<QVSyncTimerController>(std::move(context), std::move(s), &loop));
        QvRegisterTrayIconView(&view);
    }

    void TearDown() override
    {
        // The view is a member of the fixture and dies after TearDown, so it is unregistered
        // first; otherwise the registered pointer would outlive it into the next test.
        QvRegisterTrayIconView(nullptr);
        QVSyncTimerController::SetInstance(nullptr);
    }

    QVSyncTimerController& controller() { return QVSyncTimerController::getInstance(); }
    // The time limit is the present moment, so the loop handles what is due and returns instead of
    // waiting.
    void Turn() { loop.RunInMode(platform::kDefaultMode, clock.Now()); }
    void Advance(platform::Clock::Duration d)
    {
        clock.Advance(d);
        Turn();
    }
    /** Ends the scripted run as the context would. */
    void Stop()
    {
        ctx->controller->SyncStop();
        Turn();
    }
    SyncParameters Request(const char16_t* login, bool byUser = false, bool overrideLocks = false)
    {
        SyncParameters p;
        p.login = login;
        p.password = u"pw";
        p.byUser = byUser;
        p.overrideLocks = overrideLocks;
        return p;
    }

    platform::ManualClock clock;
    platform::RunLoop loop;
    ScriptedContext* ctx = nullptr;
    // Declared after loop because members are initialised in this order and the view keeps a
    // reference to it.
    RecordingView view{loop};
    CStringW masterPassword = u"master";
    CStringW accountLogin = u"user@example.com";
    // With 2 the status stays as it is; the results test shows that 1 and 3 change it.
    int passwordFit = 2;
    std::vector<int> completions;
    CStringW lastError;
    int cacheRebuilds = 0;
    // Stands for the flag shared between processes. The controller sets it for its own runs too,
    // so a test that sets it by hand plays a run elsewhere.
    bool busy = false;
    // Tells a live run from a dead one: busy with this lock held is a run elsewhere, busy with the
    // lock free is a leftover flag.
    bool runLockHeld = false;
};

TEST_F(SyncTimerControllerTest, RequestsBeforeARunStartsMergeForTheSameAccount)
{
    busy = true; // another process runs: requests wait
    controller().scheduleSyncWithParameters(Request(u"a", false, true));
    // The first request brings only the lock override and the second only the user flag. Both
    // being set afterwards shows that merging adds flags and that the later request does not clear
    // the earlier one's.
    controller().scheduleSyncWithParameters(Request(u"a", true, false));
    ASSERT_TRUE(controller().scheduledParams());
    EXPECT_TRUE(controller().scheduledParams()->byUser);
    EXPECT_TRUE(controller().scheduledParams()->overrideLocks);
    EXPECT_TRUE(controller().runNextSyncOnStop());
    EXPECT_TRUE(ctx->runs.empty());

    // Another account's request replaces the waiting one.
    controller().scheduleSyncWithParameters(Request(u"b"));
    EXPECT_FALSE(controller().scheduledParams()->byUser);
    EXPECT_FALSE(controller().scheduledParams()->overrideLocks);

    busy = false;
    // Clearing the field tells the controller nothing, so it has to be asked to look at the
    // waiting request again.
    controller().runScheduledSync();
    ASSERT_EQ(ctx->runs.size(), 1u);
    EXPECT_EQ(ctx->runs[0].login, CStringW(u"b"));
    // The replaced request of "a" had the user flag; the automatic command shows that none of it
    // reached this run.
    EXPECT_EQ(ctx->runs[0].command, SYNC_CMD_AUTOMATIC);
    EXPECT_FALSE(controller().scheduledParams());
}

TEST_F(SyncTimerControllerTest, ARequestDuringARunRunsATenthOfASecondAfterTheStop)
{
    controller().scheduleSyncWithParameters(Request(u"a"));
    ASSERT_EQ(ctx->runs.size(), 1u);
    ctx->controller->SyncStart();
    Turn();
    EXPECT_EQ(controller().syncStatus(), kSyncStatusRunning);
    EXPECT_TRUE(busy);

    SyncParameters second = Request(u"a", true);
    second.otp = u"123456";
    // The first run has started, so this request can no longer merge into it and has to wait for
    // the stop.
    controller().scheduleSyncWithParameters(second);
    EXPECT_EQ(ctx->runs.size(), 1u);
    EXPECT_TRUE(controller().runNextSyncOnStop());

    Stop();
    EXPECT_FALSE(busy);
    EXPECT_EQ(view.Count("reschedule"), 1);
    // The stop passed the request to the view with a delay of 0.1 s: after 99 ms it is still
    // pending, and the next millisecond makes it due.
    Advance(99ms);
    EXPECT_EQ(ctx->runs.size(), 1u);
    Advance(1ms);
    ASSERT_EQ(ctx->runs.size(), 2u);
    EXPECT_EQ(ctx->runs[1].command, SYNC_CMD_BY_USER);
    // The code went with that run only.
    EXPECT_EQ(ctx->runs[1].otp, CStringW(u"123456"));
    EXPECT_TRUE(ctx->pendingCode.IsEmpty());
}

TEST_F(SyncTimerControllerTest, TheTimerRunsAfterItsIntervalAndRearmsAfterEachRun)
{
    struct Case
    {
        double first;
        platform::Clock::Duration before, at;
    };
    // Each interval is split one millisecond before its end: 14,999 + 1 ms is 15 s, and 9 + 1 ms
    // is 10 ms.
    const Case cases[] = {{QVSyncTimerController::kFirstInterval, 14999ms, 1ms},
                          {QVSyncTimerController::kForcedInterval, 9ms, 1ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ctx->runs.clear();
        // In the second case the timer re-armed after the first run is still pending, so starting
        // has to replace it with the shorter interval.
        controller().startRepeatingTimerWithFirstTimeInterval(c.first);
        Advance(c.before);
        EXPECT_TRUE(ctx->runs.empty());
        Advance(c.at);
        ASSERT_EQ(ctx->runs.size(), 1u);
        EXPECT_EQ(ctx->runs[0].login, accountLogin);
        ctx->controller->SyncStart();
        Stop();
        EXPECT_TRUE(controller().hasTimer());
    }
    // 900 s after the stop the next automatic run starts.
    Advance(899s);
    // The one run is that of the last case, as the list was cleared when the case began.
    EXPECT_EQ(ctx->runs.size(), 1u);
    Advance(1s);
    EXPECT_EQ(ctx->runs.size(), 2u);

    // Logged off: the firing does nothing and nothing re-arms the timer.
    ctx->runs.clear();
    masterPassword.Empty();
    controller().startRepeatingTimerWithFirstTimeInterval(15);
    Advance(15s);
    EXPECT_TRUE(ctx->runs.empty());
    EXPECT_FALSE(controller().hasTimer());

    // A run of another process: the firing waits for that run's stop.
    masterPassword = u"master";
    busy = true;
    controller().startRepeatingTimerWithFirstTimeInterval(15);
    Advance(15s);
    EXPECT_TRUE(ctx->runs.empty());
}

TEST_F(SyncTimerControllerTest, LockStopsOfAutomaticRunsAreSilentTwiceThenReported)
{
    ctx->outcome.lockedByOther = true;
    ctx->outcome.errorTitle = u"Sync failed";
    ctx->outcome.errorText = u"locked";
    // Four automatic runs in a row meet the lock: the first two end as plain stops, the third and
    // fourth report 0x1012. That is why two notifications are counted below.
    const uint32_t expected[] = {kSyncStatusStopped, kSyncStatusStopped, 0x1012, 0x1012};
    for (uint32_t want : expected) {
        controller().scheduleSyncWithParameters(Request(u"a"));
        ctx->controller->SyncStart();
        Stop();
        // The error follows the stop, and the lock stop is judged here, so the status is read only
        // after this callback and its turn of the loop.
        ctx->controller->SyncError();
        Turn();
        EXPECT_EQ(controller().syncStatus(), want);
    }
    EXPECT_EQ(view.Count("notify1"), 2);
    EXPECT_EQ(view.lastText, CStringW(u"Sync failed. \nlocked"));
    EXPECT_EQ(completions.back(), 0x1012);

    // A run the user started resets the count and reports at once.
    controller().scheduleSyncWithParameters(Request(u"a", true));
    ctx->controller->SyncStart();
    EXPECT_EQ(controller().locksCounter(), 0u);
    Stop();
    ctx->controller->SyncError();
    Turn();
    // The count is only 1 here, where an automatic run would have stayed silent; a user's run gets
    // no silent stops.
    EXPECT_EQ(controller().syncStatus(), 0x1012);
    EXPECT_EQ(controller().locksCounter(), 1u);
}

TEST_F(SyncTimerControllerTest, ARunThatNeedsACodeAsksForItWithoutANotification)
{
    controller().scheduleSyncWithParameters(Request(u"a", true));
    // Run has already returned, so the outcome can still be changed here, before the callbacks
    // make the controller read it.
    ctx->outcome.needsCode = true;
    ctx->controller->SyncStart();
    Stop();
    ctx->controller->SyncError();
    Turn();
    EXPECT_EQ(controller().syncStatus(), kSyncStatusStoppedWithError | kSyncStatusNeedsCode);
    EXPECT_EQ(view.Count("notify1"), 0);
    // The controller calls the view as if the user had clicked a notification, which leads to the
    // question for the code without showing one.
    EXPECT_EQ(view.Count("clicked"), 1);
}

TEST_F(SyncTimerControllerTest, ResultsAddTheMasterPasswordBitAndRebuildTheCacheOnlyAfterChanges)
{
    struct Case
    {
        int fit;
        int changed;
        uint32_t status;
        int rebuilds;
    };
    // Fits 1 and 3 both give 0x112, with or without changes, and four changed items rebuild the
    // cache whatever the fit. The last case returns to status 2 after two runs with the bit, so
    // the bit belongs to one run and does not stick.
    const Case cases[] = {{2, 0, kSyncStatusStopped, 0}, {1, 0, 0x112, 0}, {3, 4, 0x112, 1}, {2, 4, 2, 1}};
    for (const auto& c : cases) {
        // Shows both inputs in one number: 34 is fit 3 with 4 changed items.
        SCOPED_TRACE(c.fit * 10 + c.changed);
        cacheRebuilds = 0;
        passwordFit = c.fit;
        ctx->outcome.changed = c.changed;
        SyncParameters p = Request(u"a", true);
        p.masterPassword = u"master";
        controller().scheduleSyncWithParameters(p);
        ctx->controller->SyncStart();
        Stop();
        ctx->controller->ShowSyncResults(u"");
        Turn();
        EXPECT_EQ(controller().syncStatus(), c.status);
        EXPECT_EQ(cacheRebuilds, c.rebuilds);
        EXPECT_EQ(completions.back(), int(c.status));
    }
}

TEST_F(SyncTimerControllerTest, ConflictsStopTheRunAndAResolvingRunSynchronisesTheAnalysis)
{
    controller().scheduleSyncWithParameters(Request(u"a", true));
    ctx->outcome.conflicts = 2;
    ctx->controller->SyncStart();
    Stop();
    ctx->controller->ShowAnalysisResults(u"");
    Turn();
    EXPECT_EQ(controller().syncStatus(), kSyncStatusStopped | kSyncStatusConflicts);
    EXPECT_GE(view.Count("notify1"), 1);

    SyncParameters resolve = Request(u"a", true);
    resolve.autoResolveConflicts = 1;
    controller().scheduleSyncWithParameters(resolve);
    // The value of autoResolveConflicts is passed on as the method. StartSync then continues from
    // the analysis already made, so the number of Run calls stays at 1.
    EXPECT_EQ(ctx->resolved, std::vector<int>{1});
    EXPECT_EQ(ctx->startSyncs, 1);
    EXPECT_EQ(ctx->runs.size(), 1u);
    // The conflicts the resolving run counted are not reported again.
    ctx->controller->SyncStart();
    Stop();
    // outcome.conflicts is still 2, so reading it again at this stop would bring the conflict bit
    // back.
    EXPECT_EQ(controller().syncStatus(), kSyncStatusStopped);
}

TEST_F(SyncTimerControllerTest, BatchRunWaitsForAnotherProcessAndClearsADeadOnesFlag)
{
    // A live run elsewhere: its flag and its run lock; the batch starts once both are gone.
    busy = true;
    runLockHeld = true;
    int looks = 0;
    ctx->onRun = [&] {
        ctx->controller->SyncStart();
        ctx->controller->SyncStop();
        ctx->controller->ShowSyncResults(u"");
    };
    std::thread other([&] {
        std::this_thread::sleep_for(50ms);
        runLockHeld = false;
        busy = false;
    });
    // The manual clock does not pass by itself: advance it while the batch waits.
    std::atomic<bool> done{false};
    std::thread ticker([&] {
        while (!done) {
            // Each 5 ms of real sleep moves the manual clock by 100 ms, so the waits of the batch
            // pass about twenty times faster.
            clock.Advance(100ms);
            ++looks;
            std::this_thread::sleep_for(5ms);
        }
    });
    const bool ok = controller().runSyncBatchModeWithLogin(u"a", u"pw", u"", false);
    // Has to come before the join, as the ticker loops until it sees this.
    done = true;
    ticker.join();
    other.join();
    EXPECT_TRUE(ok);
    ASSERT_EQ(ctx->runs.size(), 1u);
    EXPECT_FALSE(busy);
    // Nothing reached the view in batch mode, the outcome went to the other programs.
    EXPECT_EQ(view.Count("start"), 0);
    ASSERT_FALSE(completions.empty());
    EXPECT_EQ(completions.back(), int(kSyncStatusStopped));

    // A flag left by a dead process (its run lock free) is cleared.
    ctx->runs.clear();
    busy = true;
    runLockHeld = false;
    // Set back before the second ticker starts; it would otherwise end at once and leave the clock
    // standing while the batch waits.
    done = false;
    std::thread ticker2([&] {
        while (!done) {
            clock.Advance(100ms);
            std::this_thread::sleep_for(5ms);
        }
    });
    // No other thread touches the flag this time, so the run can start only if the batch clears it
    // itself.
    EXPECT_TRUE(controller().runSyncBatchModeWithLogin(u"a", u"pw", u"", false));
    done = true;
    ticker2.join();
    EXPECT_EQ(ctx->runs.size(), 1u);

    // A failed run is not a success.
    ctx->onRun = [&] {
        ctx->controller->SyncStart();
        ctx->controller->SyncStop();
        ctx->controller->SyncError();
    };
    // No ticker is needed: the flag is down after the run before, so there is nothing to wait for.
    EXPECT_FALSE(controller().runSyncBatchModeWithLogin(u"a", u"", u"", false));
    EXPECT_EQ(completions.back(), int(kSyncStatusStoppedWithError));
}

TEST_F(SyncTimerControllerTest, ABatchRunStoppedByALockFailsAtItsFirstStop)
{
    ctx->outcome.lockedByOther = true;
    ctx->outcome.errorTitle = u"Sync failed";
    ctx->outcome.errorText = u"locked";
    ctx->onRun = [&] {
        ctx->controller->SyncStart();
        ctx->controller->SyncStop();
        ctx->controller->SyncError();
    };
    // A batch run is a process of its own, counted as automatic: each one is
    // its first lock stop, and each one fails with the lock bit.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_FALSE(controller().runSyncBatchModeWithLogin(u"a", u"pw", u"", false));
        EXPECT_EQ(ctx->runs.back().command, SYNC_CMD_AUTOMATIC);
        // The same lock gives an automatic run of the timer a plain stop the first two times; a
        // batch run reports it at once, because its caller has only this one result.
        EXPECT_EQ(controller().syncStatus(), 0x1012u);
        ASSERT_FALSE(completions.empty());
        EXPECT_EQ(completions.back(), 0x1012);
        EXPECT_EQ(lastError, CStringW(u"Sync failed. \nlocked"));
    }
    EXPECT_EQ(view.Count("notify1"), 0) << "a batch run shows nothing itself";

    // The timer's own automatic runs still stay quiet about a first lock stop.
    ctx->onRun = nullptr;
    controller().scheduleSyncWithParameters(Request(u"a"));
    ctx->controller->SyncStart();
    Stop();
    ctx->controller->SyncError();
    Turn();
    // Two lock stops came before this one, both in batch runs. Had they been counted, this would
    // be the third and end as 0x1012.
    EXPECT_EQ(controller().syncStatus(), kSyncStatusStopped);
}

TEST_F(SyncTimerControllerTest, ABatchRunStoppedAfterItsAnalysisFailsAndAnnouncesIt)
{
    struct Case { const char* name; int errors; int conflicts; uint32_t status; };
    // Both counts are set in each case, so the error of the first does not linger in the second. A
    // conflict gives 0x22, the stopped status 2 with the conflict bit, and an item error gives
    // 0x12.
    const Case cases[] = {{"an item error", 1, 0, 0x12}, {"a conflict", 0, 1, 0x22}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx->outcome.errors = c.errors;
        ctx->outcome.conflicts = c.conflicts;
        ctx->onRun = [&] {
            ctx->controller->SyncStart();
            ctx->controller->SyncStop();
            ctx->controller->ShowAnalysisResults(u"Sync has finished with Errors or Unresolved Conflicts\n/Folder");
        };
        completions.clear();
        EXPECT_FALSE(controller().runSyncBatchModeWithLogin(u"a", u"pw", u"", false));
        // Exactly one announcement: the stop and the analysis that follows it do not each send
        // their own.
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(completions.back(), int(c.status));
        // The text given to ShowAnalysisResults reaches the other programs unchanged, with the
        // folder on its second line.
        EXPECT_EQ(lastError, CStringW(u"Sync has finished with Errors or Unresolved Conflicts\n/Folder"));
    }
    // The timer's runs show their analysis in the menu bar and announce nothing.
    ctx->onRun = nullptr;
    completions.clear();
    controller().scheduleSyncWithParameters(Request(u"a", true));
    ctx->controller->SyncStart();
    Stop();
    ctx->controller->ShowAnalysisResults(u"");
    Turn();
    // The outcome still holds the conflict of the last case, so the silence comes from the kind of
    // run and not from a run without problems.
    EXPECT_TRUE(completions.empty());
}

// A batch run whose end told no outcome failed: it is announced as ended
// unexpectedly, with the error status its callers take for a failure.
TEST_F(SyncTimerControllerTest, ABatchRunEndingWithoutItsOutcomeIsAnnouncedAsTerminated)
{
    struct Case { const char* name; std::function<void()> run; };
    // Neither script sends a result callback: the first never stops, the second stops without
    // having started.
    const Case cases[] = {
        {"the worker ended while running", [&] { ctx->controller->SyncStart(); }},
        {"stopped before it began", [&] { ctx->controller->SyncStop(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx->onRun = c.run;
        completions.clear();
        EXPECT_FALSE(controller().runSyncBatchModeWithLogin(u"a", u"pw", u"", false));
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(completions.back(), int(kSyncStatusStoppedWithError));
        EXPECT_EQ(lastError, CLocalizedString(1824));
        // The flag is down even in the first case, where no SyncStop arrived; left set, it would
        // hold up the next run.
        EXPECT_FALSE(busy);
    }
}

} // namespace
