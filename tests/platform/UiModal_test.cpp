/*
 * Tests the loops the application can run: modal runs and sessions, sheets, alerts, waits for one
 * event, and Run itself, then the named handlers and delayed performs of a Responder. The tests
 * share the fixture's app(), clock and RunReady(). The usual order is to queue work, advance the
 * clock so that it is due, and then enter a loop in one mode to see what fires there and what
 * stays back. Script plays the user, and an answer left empty makes a run or sheet wait for
 * events. Callbacks write to locals of the test by reference, so those locals must outlive the
 * queued work.
 */
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Menu.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "UiFixture.h"

using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

// A view that counts the presses it gets.
class Counter : public View
{
public:
    // The count belongs to the test, so that int has to live as long as presses can still reach
    // the view.
    Counter(Rect r, int& n) : View(r), n_(n) {}
    void MouseDown(const Event&) override { ++n_; }

private:
    int& n_;
};

// Notes the question in seen before answering, so an empty answer leaves an entry too. The fields
// are read at the moment of the question, so a test may set them after SetScript.
struct Script : ScriptedResponder
{
    std::optional<long> modal;
    std::optional<long> sheet;
    // Counts from zero: 1 presses the second button.
    int button = 0;
    std::vector<std::string> seen;

    std::optional<long> ModalWindow(Window& w) override
    {
        seen.push_back("modal " + w.Title());
        return modal;
    }
    std::optional<long> Sheet(Window& w) override
    {
        seen.push_back("sheet " + w.Title());
        return sheet;
    }
    int AlertButton(const Alert& a) override
    {
        seen.push_back("alert " + a.MessageText());
        return button;
    }
};

} // namespace

TEST_F(UiTest, ModalRunReturnsTheScriptedCode)
{
    // 42 is no named response, which shows that the code passes through the run unchanged.
    for (long code : {long(kModalResponseOK), long(kModalResponseCancel), long(kModalResponseAbort), 42L})
    {
        SCOPED_TRACE(code);
        // A new script for each code keeps seen at one entry per run.
        auto script = std::make_shared<Script>();
        script->modal = code;
        app().SetScript(script);
        Window w(Rect(0, 0, 200, 100), kWindowTitled);
        w.SetTitle("Ask");
        EXPECT_EQ(app().RunModalForWindow(w), code);
        // One entry means that the first answer ended the run and the user was not asked again.
        EXPECT_EQ(script->seen, std::vector<std::string>{"modal Ask"});
        EXPECT_EQ(app().ModalWindow(), nullptr);
        // The test never ordered the window front, so the run itself made it key, and it stays so
        // afterwards.
        EXPECT_TRUE(w.IsKeyWindow());
    }
}

TEST_F(UiTest, ModalRunEndsFromAModalModeTimerAndDropsClicksOnOtherWindows)
{
    auto script = std::make_shared<Script>(); // answers nothing: the run waits for events
    app().SetScript(script);
    Window other(Rect(300, 0, 100, 100), kWindowTitled);
    Window dialog(Rect(0, 0, 200, 100), kWindowTitled);
    // Shown before the run, so that it is the modal run and not a hidden window that keeps the
    // click away.
    other.OrderFront();
    int otherClicks = 0, dialogClicks = 0;
    other.ContentView()->AddSubview(std::make_shared<Counter>(Rect(0, 0, 100, 100), otherClicks));
    dialog.ContentView()->AddSubview(std::make_shared<Counter>(Rect(0, 0, 200, 100), dialogClicks));

    bool defaultRan = false;
    // Has the same delay as the next perform but names no mode, so the modal run must leave it
    // queued.
    app().PerformAfterDelay([&] { defaultRan = true; }, 1s);
    app().PerformAfterDelay([&] {
        // What the user does while the dialog is up.
        app().PostEvent(Event::Mouse(EventType::LeftMouseDown, &other, {50, 50}));
        // The point {50, 50} lies inside the Counter of both windows, so a missing press cannot be
        // a near miss.
        app().PostEvent(Event::Mouse(EventType::LeftMouseDown, &dialog, {50, 50}));
        // Stopping takes effect once the loop looks again, after those clicks.
        app().Async([&] { app().StopModalWithCode(7); });
    }, 1s, {kModalPanelRunLoopMode});
    // Both delays of 1 s are over before the run starts, which leaves the mode alone to decide
    // what fires.
    clock.Advance(3s);
    dialog.Center();
    EXPECT_EQ(app().RunModalForWindow(dialog), 7);
    EXPECT_EQ(otherClicks, 0);
    EXPECT_EQ(dialogClicks, 1);
    EXPECT_FALSE(defaultRan);
    // The perform held back by the modal run was kept, not dropped, and fires once the default
    // mode runs.
    RunReady();
    EXPECT_TRUE(defaultRan);
}

TEST_F(UiTest, AbortModalFromAnotherThreadEndsTheRun)
{
    Window dialog(Rect(0, 0, 200, 100), kWindowTitled);
    // Nothing in this test advances the fixture's clock while the main thread blocks in the run,
    // so the loop is given real time.
    platform::RunLoop::Current().SetClock(platform::SteadyClock::Instance());
    std::thread t([&] {
        // An abort sent too early would find no run to end, so the thread polls until the modal
        // window is set.
        while (app().ModalWindow() == nullptr)
            std::this_thread::sleep_for(1ms);
        app().AbortModal();
    });
    EXPECT_EQ(app().RunModalForWindow(dialog), kModalResponseAbort);
    // Destroying a std::thread that is still joinable terminates the program, and the lambda
    // refers to locals of this test.
    t.join();
}

TEST_F(UiTest, CommonModePerformsFireInModalSessionsAndTrackingLoopsDefaultOnesWait)
{
    Window dialog(Rect(0, 0, 200, 100), kWindowTitled);
    std::vector<std::string> fired;
    // The three performs share one delay and differ in their modes alone.
    app().PerformAfterDelay([&] { fired.push_back("common"); }, 1s, CommonModes());
    app().PerformAfterDelay([&] { fired.push_back("default"); }, 1s);
    app().PerformAfterDelay([&] { fired.push_back("modal"); }, 1s, {kModalPanelRunLoopMode});
    app().Async([&] { fired.push_back("main queue"); });
    clock.Advance(2s);

    auto session = app().BeginModalSession(dialog);
    // One call does the work that is due and returns; kModalResponseContinue says that nothing has
    // stopped the session yet.
    EXPECT_EQ(app().RunModalSession(session), kModalResponseContinue);
    // The task from Async comes first although it was queued last, and "default" is missing
    // because its mode did not run.
    EXPECT_EQ(fired, (std::vector<std::string>{"main queue", "common", "modal"}));
    // The stop arrives between two calls, and the next RunModalSession hands its code back.
    app().StopModalWithCode(3);
    EXPECT_EQ(app().RunModalSession(session), 3);
    // Getting the stop code does not close the session; the caller pairs BeginModalSession with
    // this call.
    app().EndModalSession(session);

    // A tracking loop: the caller's own loop in the event-tracking mode.
    fired.clear();
    app().PerformAfterDelay([&] {
        fired.push_back("tracking");
        app().PostEvent(Event::Mouse(EventType::LeftMouseUp, &dialog, {5, 5}));
    }, 1s, CommonModes());
    app().PerformAfterDelay([&] { fired.push_back("default 2"); }, 1s);
    // Posted ahead of the mouse-up that the wait below asks for, so the wait has to pass over it
    // without losing it.
    app().PostEvent(Event::Mouse(EventType::MouseMoved, &dialog, {1, 1}));
    clock.Advance(1s);
    // Written as the callers' loops are: a wait may end without an event.
    std::optional<Event> up;
    // With no deadline, what ends this loop is the mouse-up posted by the "tracking" perform. Were
    // that perform not to fire in the tracking mode, the test would hang here.
    while (!up)
        up = app().NextEvent(EventMaskFor(EventType::LeftMouseUp), platform::RunLoop::TimePoint::max(),
                             kEventTrackingRunLoopMode, true);
    EXPECT_EQ(up->type, EventType::LeftMouseUp);
    // An event handed out by NextEvent becomes the current one, although it never went through
    // SendEvent.
    EXPECT_EQ(app().CurrentEvent()->type, EventType::LeftMouseUp);
    EXPECT_EQ(fired, (std::vector<std::string>{"tracking"}));
    // The moved event is still queued; a look without dequeuing leaves it there.
    EXPECT_EQ(app().NextEvent(kAnyEventMask, clock.Now(), kEventTrackingRunLoopMode, false)->type, EventType::MouseMoved);
    // The mouse-up was taken out of the queue by the last argument of true; the moved event is
    // what remains.
    EXPECT_EQ(app().QueuedEvents(), 1u);
    app().DiscardEvents(kAnyEventMask);
    // A deadline of now makes this a poll: with the queue empty it returns nothing instead of
    // waiting.
    EXPECT_FALSE(app().NextEvent(kAnyEventMask, clock.Now(), kEventTrackingRunLoopMode, true));
    RunReady();
    // The "default" perform of the first half is still pending and due earlier, so it fires first.
    // That is why the last entry is compared and not the whole list.
    EXPECT_EQ(fired.back(), "default 2");
}

TEST_F(UiTest, AWaitForAnEventEndsAtItsDeadlineWhileOtherWorkKeepsTheLoopBusy)
{
    // Work on every pass (a chain of tasks, as the display's own events or an
    // animation may be), each moving the clock by 10 ms: the wait must still
    // give control back once its 100 ms are over.
    int passes = 0;
    // The lambda refers to busy itself, so busy must live until the last queued task has run. The
    // limit of 1000 ends the chain, so that a wait which overruns fails on the pass count and does
    // not spin on.
    std::function<void()> busy = [&] {
        clock.Advance(10ms);
        if (++passes < 1000)
            platform::RunLoop::Current().Post(busy, {platform::kAnyMode});
    };
    platform::RunLoop::Current().Post(busy, {platform::kAnyMode});
    const auto until = clock.Now() + 100ms;
    EXPECT_FALSE(app().NextEvent(kAnyEventMask, until, kModalPanelRunLoopMode, false));
    // 100 ms in steps of 10 ms makes 10 passes, with one more allowed.
    EXPECT_LE(passes, 11);
    // The task still queued counts to 1001, which is not below 1000, so it does not post itself
    // again.
    passes = 1000; // the chain ends
    RunReady();
}

TEST_F(UiTest, SheetHandlerGetsItsCodeAndSheetsQueuePerWindow)
{
    auto script = std::make_shared<Script>();
    // The script has no answer for sheets yet, so the first one stays up until EndSheet.
    app().SetScript(script);
    Window parent(Rect(100, 100, 400, 300), kWindowTitled);
    Window first(Rect(0, 0, 200, 100), kWindowTitled);
    Window second(Rect(0, 0, 200, 100), kWindowTitled);
    first.SetTitle("first");
    second.SetTitle("second");
    parent.MakeKeyAndOrderFront();

    std::vector<long> codes;
    // The parent tells of each sheet's end once the sheet is out, before its handler runs.
    std::vector<std::string> ends;
    // Each entry holds the number of codes received so far: "after 0" proves that the first
    // sheet's handler had not run yet, and no ", shown" proves that both sheets were out of sight.
    const platform::ObserverToken endToken = platform::NotificationCenter::Default().AddObserver(
        kWindowDidEndSheetNotification, platform::kAnyObject, [&](const platform::Notification& n) {
            ends.push_back(std::string(n.object == &parent ? "parent" : "another") + " after " +
                           std::to_string(codes.size()) + (first.IsVisible() || second.IsVisible() ? ", shown" : ""));
        });
    // Removes the observer on every way out of the test. Being declared after the windows, codes
    // and ends, it is destroyed before them, so the callback cannot run on dead captures.
    struct RemoveOnExit
    {
        platform::ObserverToken token;
        ~RemoveOnExit() { platform::NotificationCenter::Default().RemoveObserver(token); }
    } removeEnd{endToken};
    app().BeginSheet(first, parent, [&](long code) { codes.push_back(code); });
    Responder delegate;
    // The selector form passes the sheet, the code and the context pointer, in that order. Adding
    // 100 tells this handler's codes from those of the first sheet.
    delegate.SetHandler("sheetDidEnd:returnCode:contextInfo:", [&](const Args& args) -> std::intptr_t {
        EXPECT_EQ(Arg<Window*>(args, 0), &second);
        EXPECT_EQ(Arg<void*>(args, 2), &codes);
        codes.push_back(100 + Arg<long>(args, 1));
        return 0;
    });
    // The parent already has a sheet, so this one waits its turn.
    app().BeginSheet(second, parent, &delegate, "sheetDidEnd:returnCode:contextInfo:", &codes);
    // The first sheet hangs from the parent's content top, centred, and takes the key.
    EXPECT_EQ(parent.AttachedSheet(), &first);
    EXPECT_FALSE(second.IsVisible());
    // Centred: x = 100 + (400 - 200) / 2 = 200. The parent's content top is at 100 + 300 = 400,
    // and the sheet's frame of 122 hangs down from there to 278.
    EXPECT_EQ(first.Frame(), Rect(200, 400 - 122, 200, 122));
    EXPECT_TRUE(first.IsKeyWindow());
    // The parent takes no clicks while the sheet is up.
    int clicks = 0;
    // The view covers {10, 10}, so the same click that is lost here must count once the sheets are
    // gone.
    parent.ContentView()->AddSubview(std::make_shared<Counter>(Rect(0, 0, 400, 50), clicks));
    app().SendEvent(Event::Mouse(EventType::LeftMouseDown, &parent, {10, 10}));
    EXPECT_EQ(clicks, 0);

    // Runs the handler and attaches the waiting sheet before it returns; no loop pass is needed.
    app().EndSheet(first, kModalResponseOK);
    EXPECT_EQ(codes, (std::vector<long>{1}));
    EXPECT_FALSE(first.IsVisible());
    EXPECT_EQ(parent.AttachedSheet(), &second);
    // The scripted user answers the second sheet from the loop.
    script->sheet = 5;
    // The answer 5 reaches the selector handler, which stores 100 + 5 = 105.
    RunReady();
    EXPECT_EQ(codes, (std::vector<long>{1, 105}));
    EXPECT_EQ(parent.AttachedSheet(), nullptr);
    EXPECT_TRUE(parent.IsKeyWindow());
    // The first sheet ended before the scripted user looked at it.
    EXPECT_EQ(script->seen, (std::vector<std::string>{"sheet second"}));
    EXPECT_EQ(ends, (std::vector<std::string>{"parent after 0", "parent after 1"}));
    app().SendEvent(Event::Mouse(EventType::LeftMouseDown, &parent, {10, 10}));
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiTest, AlertsReturnTheButtonPressedModallyOrAsASheet)
{
    auto script = std::make_shared<Script>();
    app().SetScript(script);
    struct Case { int pressed; int buttons; long code; };
    // A button index past the end counts as the last button: 5 of 2 gives the second. An alert
    // given no buttons still returns the first button's code.
    const Case cases[] = {{0, 2, kAlertFirstButtonReturn}, {1, 2, kAlertSecondButtonReturn},
                          {2, 3, kAlertThirdButtonReturn}, {5, 2, kAlertSecondButtonReturn}, {0, 0, kAlertFirstButtonReturn}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pressed);
        Alert alert;
        alert.SetMessageText("Delete the item?");
        alert.SetInformativeText("You cannot undo this.");
        for (int i = 0; i < c.buttons; ++i)
            alert.AddButton("B" + std::to_string(i));
        script->button = c.pressed;
        EXPECT_EQ(alert.RunModal(), c.code);
        EXPECT_FALSE(alert.GetWindow().IsVisible());
    }
    Window parent(Rect(0, 0, 400, 300), kWindowTitled);
    parent.MakeKeyAndOrderFront();
    Alert alert;
    alert.SetMessageText("Sheet");
    alert.AddButton("OK");
    alert.AddButton("Cancel");
    script->button = 1;
    long got = 0;
    // Returns while the sheet is up; the code arrives in got during RunReady.
    alert.BeginSheetModalForWindow(parent, [&](long code) { got = code; });
    EXPECT_EQ(parent.AttachedSheet(), &alert.GetWindow());
    RunReady();
    EXPECT_EQ(got, kAlertSecondButtonReturn);
    EXPECT_EQ(script->seen.back(), "alert Sheet");
}

TEST_F(UiTest, RunDispatchesUntilTerminateAndTheDelegateMayRefuse)
{
    struct Delegate : ApplicationDelegate
    {
        // Starts as a refusal, so the first Terminate below must leave Run going.
        bool allow = false;
        std::vector<std::string> heard;
        bool ShouldTerminate() override { return allow; }
        void ApplicationNotification(const std::string& n) override { heard.push_back(n); }
    } delegate;
    app().SetDelegate(&delegate);
    Window w(Rect(0, 0, 100, 100), kWindowTitled);
    w.MakeKeyAndOrderFront();
    std::vector<std::string> keys;
    class KeyView : public View
    {
    public:
        KeyView(std::vector<std::string>& k) : View(Rect(0, 0, 10, 10)), k_(k) {}
        // Without this the view could not become first responder and no key would reach it.
        bool AcceptsFirstResponder() override { return true; }
        void KeyDown(const Event& e) override { k_.push_back(e.characters); }
    private:
        std::vector<std::string>& k_;
    };
    auto v = std::make_shared<KeyView>(keys);
    w.ContentView()->AddSubview(v);
    w.MakeFirstResponder(v.get());

    // Names no window, yet it arrives at the first responder of the key window.
    app().PostEvent(Event::Key(EventType::KeyDown, nullptr, "a"));
    app().Async([&] {
        app().Terminate(); // refused
        app().PostEvent(Event::Key(EventType::KeyDown, nullptr, "b"));
        // Queued after "b" is posted, so that key is still dispatched before the termination that
        // succeeds.
        app().Async([&] {
            delegate.allow = true;
            app().Terminate();
        });
    });
    app().Run();
    EXPECT_TRUE(app().IsTerminated());
    EXPECT_FALSE(app().IsRunning());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
    // One will-terminate entry for two requests: a refused one sends no notification.
    EXPECT_EQ(delegate.heard, (std::vector<std::string>{kApplicationDidFinishLaunchingNotification,
                                                        kApplicationWillTerminateNotification}));
    // The delegate is a local that app() knows by pointer, so it is detached before it goes out of
    // scope.
    app().SetDelegate(nullptr);
}

TEST_F(UiTest, DeactivationHidesPanelsAndQueuesTheActivationEvent)
{
    // The last argument makes this window a panel, the kind that hides on deactivation.
    Window panel(Rect(0, 0, 100, 100), kWindowTitled, true);
    Window window(Rect(0, 0, 100, 100), kWindowTitled);
    panel.OrderFront();
    window.OrderFront();
    app().SetActive(false);
    EXPECT_FALSE(panel.IsVisible());
    EXPECT_TRUE(window.IsVisible());
    std::optional<Event> e = app().NextEvent(kAnyEventMask, clock.Now(), platform::kDefaultMode, true);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, EventType::AppKitDefined);
    EXPECT_EQ(e->subtype, kAppKitApplicationDeactivated);
}

TEST_F(UiTest, AResponderWithoutHandlersAnswersNothingUntilGivenOne)
{
    Responder r;
    MenuItem item("Cut", "cut:");
    EXPECT_FALSE(r.RespondsTo("a"));
    // A name without a handler gives 0, whatever the arguments are.
    EXPECT_EQ(r.Perform("a", {1}), 0);
    EXPECT_FALSE(r.ValidateMenuItem(item).has_value());
    EXPECT_EQ(r.PendingPerforms(), 0u);
    r.CancelPerforms();
    // Setting an empty function means removing, and where there is nothing to remove it changes
    // nothing.
    r.SetHandler("a", {});
    r.SetAction("a", {});
    r.SetValidator({});
    EXPECT_FALSE(r.RespondsTo("a"));

    r.SetHandler("a", [](const Args& args) { return std::intptr_t(Arg<int>(args, 0) * 2); });
    r.SetValidator([](MenuItem& m) { return m.Action() != "cut:"; });
    EXPECT_TRUE(r.RespondsTo("a"));
    EXPECT_EQ(r.Perform("a", {21}), 42);
    // A validator that says no gives an optional holding false, which differs from the empty
    // optional of a responder without a validator.
    EXPECT_EQ(r.ValidateMenuItem(item), std::optional<bool>(false));

    r.SetHandler("a", {});
    r.SetValidator({});
    EXPECT_FALSE(r.RespondsTo("a"));
    EXPECT_EQ(r.Perform("a", {21}), 0);
    EXPECT_FALSE(r.ValidateMenuItem(item).has_value());
}

TEST_F(UiTest, DelayedPerformsAreCancelledBySelectorAndWithTheirObject)
{
    int a = 0, b = 0;
    {
        Responder r;
        // Adds its argument, so the total tells which performs ran: 5 and 7 must be missing and 1
        // present.
        r.SetHandler("a", [&](const Args& args) { a += Arg<int>(args, 0); return 0; });
        r.SetHandler("b", [&](const Args&) { ++b; return 0; });
        r.PerformAfterDelay("a", {5}, 1s);
        r.PerformAfterDelay("a", {7}, 2s);
        r.PerformAfterDelay("b", {}, 1s);
        // Takes back both pending performs of "a", whatever their delay, but not "b" nor the "a"
        // queued next.
        r.CancelPerforms("a");
        r.PerformAfterDelay("a", {1}, 1s);
        clock.Advance(1s);
        RunReady();
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 1);
        r.PerformAfterDelay("b", {}, 1s);
        // Performs that fired or were cancelled no longer count.
        EXPECT_EQ(r.PendingPerforms(), 1u);
    }
    clock.Advance(5s);
    RunReady();
    EXPECT_EQ(b, 1); // the object went away with its perform
}
