// A click on the status view's result notification, through a real desktop
// notification server: dunst owns org.freedesktop.Notifications on the
// test's private session bus, and invoking a notification's default action
// (as a click does) leads the user through what the status asks for.

#include <gtest/gtest.h>

#include "GtkFixture.h"
#include "QVTrayNotifier.h"
#include "QVTrayView.h"
#include "QvStringTable.h"
#include "zot-localize.h"
#include "zot-utf.h"

using namespace platform;

namespace {

// Of the calls the controller makes on this context only Run leaves a trace: it bumps runs, which
// is how the test sees that a retry really reached the synchronisation. WorkerAlive reports false,
// so no earlier run appears to be in progress.
class CountingContext final : public QVSyncContext
{
public:
    void SetDelegate(SyncTimerController*) override {}
    void SetOneTimeCode(const CStringW&) override {}
    void Run(EnSyncCommand, const CStringW&, const CStringW&, bool) override { ++runs; }
    void ResolveConflicts(int) override {}
    void StartSync() override {}
    bool WorkerAlive() override { return false; }
    SyncOutcome Outcome() override
    {
        SyncOutcome o;
        o.automatic = false; // the user's run: its results are shown
        return o;
    }
    int runs = 0;
};

class TrayNotificationClickTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        kvtest::GtkTest::SetUp();
        CLocalizedString::InitLocalization(g_aQvStringTable, g_nQvStringTableCount);
        std::string error;
        SpawnOptions server;
        server.argv = {"dunst"};
        server.stdoutMode = server.stderrMode = StreamMode::Null;
        ASSERT_TRUE(Spawn(server, dunst_, error)) << error;
        // Spawn returns before dunst has claimed its bus name, so the name is polled until the
        // printed reply contains "true". A notification sent earlier could find no server.
        ASSERT_TRUE(RunUntil([&] {
            return RunPumping({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                               "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                               "org.freedesktop.Notifications"})
                       .find("true") != std::string::npos;
        }));
    }
    void TearDown() override
    {
        std::string error;
        // The server is told to end and is waited for up to five seconds before the base class
        // tears down what it set up.
        dunst_.Kill(SIGTERM, error);
        ExitStatus status;
        dunst_.WaitFor(std::chrono::seconds(5), true, status, error);
        kvtest::GtkTest::TearDown();
    }
    // atoi turns output that is not a number into 0, so a failed query reads as nothing displayed
    // and RunUntil simply polls again.
    int Displayed() { return std::atoi(RunPumping({"dunstctl", "count", "displayed"}).c_str()); }

    ChildProcess dunst_;
};

TEST_F(TrayNotificationClickTest, ClickingAReportedProblemOffersARetryAndAPlainResultDoesNothing)
{
    SyncControllerServices cs;
    cs.masterPassword = [] { return CStringW(u"master"); };
    cs.accountCredentials = [](const CStringW&, CStringW& login, CStringW& password) {
        login = u"user@example.com";
        password = u"secret";
        return true;
    };
    auto context = std::make_unique<CountingContext>();
    // Taken before the move, because the controller owns the context from then on; the pointer is
    // good while the controller lives.
    CountingContext* ctx = context.get();
    QVSyncTimerController controller(std::move(context), cs, &app().Loop());

    std::vector<std::string> retries;
    std::unique_ptr<QVTrayView> view;
    // View and notifier need each other: the view shows through vs.notify, and a click comes back
    // through this lambda. It captures the still empty view by reference, which works because
    // nothing is shown, and so nothing can be clicked, before the view is made.
    QVTrayNotifier notifier(app().Loop(), [&] { view->notificationClicked(); });
    TrayViewServices vs;
    vs.syncSettings = [] { return true; };
    vs.passwordHeld = [] { return true; };
    vs.masterPassword = [] { return CStringW(u"master"); };
    vs.askRetry = [&](const CStringW& text, const CStringW& title) {
        // Title and text are joined so that one comparison checks both; returning true plays the
        // user who accepts the retry.
        retries.push_back(QvUnicodeToUtf8(title + u": " + text).GetString());
        return true;
    };
    vs.notify = [&](const CStringW& message, const CStringW& title, bool reflect) {
        notifier.show(message, title, reflect);
    };
    view = std::make_unique<QVTrayView>(ui::Rect(0, 0, 22, 22), controller, vs);

    // A failed run: its report asks for a click.
    controller.setSyncStatus(kSyncStatusStopped | kSyncStatusErrors);
    const CStringW report = u"2 items could not be synchronized";
    view->showGrowlNotification(1, &report);
    ASSERT_TRUE(RunUntil([&] { return Displayed() == 1; }));
    RunPumping({"dunstctl", "action", "0"});
    ASSERT_TRUE(RunUntil([&] { return !retries.empty(); }));
    EXPECT_EQ(retries, std::vector<std::string>{"Kelvanor: 2 items could not be synchronized"});
    // Accepting the retry has also cleared the error bit, which is why the second half sets the
    // status again.
    EXPECT_EQ(controller.syncStatus() & kSyncStatusErrors, 0u);
    EXPECT_TRUE(RunUntil([&] { return ctx->runs == 1; })) << "Retry runs the synchronisation again";

    // A plain result carries no action: a click asks nothing.
    controller.setSyncStatus(kSyncStatusStopped | kSyncStatusErrors);
    const CStringW done = u"Sync completed successfully";
    view->showGrowlNotification(0, &done);
    ASSERT_TRUE(RunUntil([&] { return Displayed() == 1; }));
    RunPumping({"dunstctl", "action", "0"});
    // There is no event to wait for when nothing should happen, so the loop runs for half a second
    // to let an unwanted question arrive. The count must stay at the 1 left by the first half.
    RunFor(std::chrono::milliseconds(500));
    EXPECT_EQ(retries.size(), 1u);
    // The view goes first because its services capture the notifier by reference, and locals
    // declared later than the view would otherwise be destroyed before it.
    view.reset();
}

} // namespace
