// The update installer window in the headless layer, run through its own
// event loop: a scripted user answers the alerts, steps posted on the run
// loop press the buttons once the window shows what they wait for, and a
// watchdog closes a window that would otherwise wait for ever. Browsers are
// real child processes under a test table; images are "mounted" by a shell
// stand-in for the disk-image tool from a prepared folder whose manifest is
// written by sha256sum and signed by openssl with the test keys. An update
// too large for its folder is installed by a forked child onto a small
// tmpfs of its own mount namespace, or under a file size limit.

#include "UpgradeWindow.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "MacSettingsStore.h"
#include "MacUserDefaults.h"
#include "QVBrowserTable.h"
#include "QVMacSettings.h"
#include "QvAgentInstall.h"
#include "QvStringTable.h"
#include "UpdateChecker.h"
#include "portable/zot-autoupdate_test.h"
#include "process/Spawn.h"
#include "support/Peer.h"
#include "support/ScriptedWindows.h"
#include "support/SettingsHub.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "zot-autoupdate.h"
#include "zot-utf.h"

namespace kvupgradetest {

namespace fs = std::filesystem;
using namespace platform::ui;
using namespace std::chrono_literals;
using kvtest::Find;

// The length is passed on explicitly, so a zero character inside the text does not cut the result
// short.
std::string U8(const CStringW& text)
{
    const CStringA a = QvUnicodeToUtf8(text);
    return std::string(a.GetString(), size_t(a.GetLength()));
}

platform::PlatformStringRef S(const std::string& text)
{
    return std::make_shared<platform::PlatformString>(text);
}

/** Alerts are recorded (title and message) and answered with their first button. */
struct AlertUser : ScriptedResponder
{
    // Each pair holds the title first and the informative text second; styles has its entry at the
    // same index.
    std::vector<std::pair<std::string, std::string>> alerts;
    std::vector<AlertStyle> styles;
    int AlertButton(const Alert& a) override
    {
        alerts.emplace_back(a.MessageText(), a.InformativeText());
        styles.push_back(a.Style());
        return 0;
    }
};

/** An updater whose download has already put the image in place. */
struct ReadyUpdater : ZotUpdateChecker
{
    // The window learns about the download through inProgress() and result(), so a test sets busy
    // and ok to choose what it sees. downloadNewVersion() does nothing but note the path, which
    // makes paths the proof of whether, and for which file, a download was requested.
    bool inProgress() const override { return busy; }
    bool result() const override { return ok; }
    void downloadNewVersion(const platform::PlatformStringRef& path) override { paths.push_back(path->Utf8String()); }
    bool busy = false;
    bool ok = true;
    std::vector<std::string> paths;
};

/**
 * Steps run on the run loop while the window's own loop turns: each step's
 * action runs once its condition holds (checked every 10 ms), in order.
 */
class Steps
{
public:
    using Check = std::function<bool()>;
    using Action = std::function<void()>;
    // The timer repeats until it is cancelled, and its callback holds this. The object therefore
    // has to stay in scope for as long as the window's loop runs.
    Steps()
    {
        m_timer = App().Loop().AddTimer(10ms, [this] { Tick(); }, 10ms);
    }
    // Without this the loop would go on calling Tick() on a destroyed object.
    ~Steps() { App().Loop().CancelTimer(m_timer); }
    // Only appends to the queue and returns the object, so that a test can chain its script before
    // it opens the window.
    Steps& When(Check check, Action action)
    {
        m_steps.emplace_back(std::move(check), std::move(action));
        return *this;
    }
    // The condition is met at once, yet the action still waits for a later tick than the step
    // before it. That gap lets the loop handle events which the previous action posted.
    Steps& Then(Action action) { return When([] { return true; }, std::move(action)); }
    // True as soon as the last step has been taken off the queue. Tests check it after the modal
    // call to prove that the window did not end before the script was through.
    bool Done() const { return m_steps.empty(); }

private:
    // Runs at most one step per tick. A step whose condition does not hold blocks those behind it,
    // so steps cannot overtake each other.
    void Tick()
    {
        if (m_steps.empty() || !m_steps.front().first())
            return;
        // The step leaves the queue before its action runs. An action that turned the loop itself
        // would otherwise meet the same step again and run it twice.
        Action action = std::move(m_steps.front().second);
        m_steps.pop_front();
        action();
    }
    std::deque<std::pair<Check, Action>> m_steps;
    platform::TimerId m_timer = 0;
};

/** The upgrade window in front, or null. */
Window* Shown()
{
    // Visibility and title are checked too, so an alert or a window that is already closed does
    // not count. Passed to Steps::When() as it stands, the pointer serves as the condition "the
    // window is up".
    Window* w = App().KeyWindow();
    return w != nullptr && w->IsVisible() && w->Title() == "Kelvanor Update" ? w : nullptr;
}

// Dereferences Shown() unchecked, as does FieldOf(). Call both only from a step that runs while
// the window is up.
Button& ButtonOf(const char* id)
{
    return Find<Button>(*Shown(), id);
}

TextField& FieldOf(const char* id)
{
    return Find<TextField>(*Shown(), id);
}

// The event is posted, not delivered, so its effect on the buttons shows only after the loop has
// handled it. Read the result in a later step, not right after this call.
void SendFlags(ModifierFlags flags)
{
    Event e;
    e.type = EventType::FlagsChanged;
    e.window = Shown();
    e.modifierFlags = flags;
    App().PostEvent(e);
}

/** Every file and folder below root: relative path → kind, mode and content. */
std::map<std::string, std::string> Tree(const std::string& root)
{
    // The recorded mode includes the file type bits: a regular file with permissions 0755 has
    // st_mode 0100755, so its entry starts with "33261:" and its content follows. Two equal trees
    // thus agree in names, types, permissions and file contents.
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), root).string();
        // lstat looks at a link itself, so a link is recorded as a link and not as the file it
        // points to.
        struct stat st;
        ::lstat(it->path().c_str(), &st);
        std::string entry = std::to_string(st.st_mode) + ":";
        if (S_ISREG(st.st_mode))
            entry += kvupdate::ReadAll(it->path().string());
        tree[rel] = entry;
    }
    return tree;
}

// Compared as a whole with the message field, so a change to the wording in the window has to be
// made here as well.
const std::string kWaitOnlyText = "Kelvanor is about to update files.\n\nTo proceed with the installation, this update "
                                  "will need to close Kelvanor, Safari, Firefox and Chrome.";

class UpgradeWindowTest : public kvtest::SettingsHubTest
{
protected:
    // The keys are made once per suite, not once per test. UpgradeInstallTest inherits both static
    // functions, so its suite makes a set of its own, and the null left by the teardown marks the
    // time between them.
    static void SetUpTestSuite() { s_pki = new kvupdate::TestPki(); }
    static void TearDownTestSuite()
    {
        delete s_pki;
        s_pki = nullptr;
    }

    void SetUp() override
    {
        SettingsHubTest::SetUp();
        // A fatal assertion in the base SetUp() only returns from that function. It has to be
        // asked for here, or the rest would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // The script, the watchdog and the steps are all attached to App(), so the reset has to
        // come before them.
        Application::ResetShared();
        App().SetScript(m_user);
        QvInitStringTable();
        m_env.Set("KV_STARTED", Path("started").c_str());
        // The window gets the address of m_table. StartBrowser() assigns a new table to the same
        // object, so the window sees the new entry without being told, and TearDown() must take
        // the pointer back before the fixture dies.
        UpgradeWindow::setBrowserTableForTesting(&m_table);
        // No test may wait for ever: a window still up after 30 s is closed,
        // which ends either mode.
        m_watchdog = App().Loop().AddTimer(
            30s,
            [] {
                // Closing ends the modal call with 0, so a test that expected 1 or -1 fails with a
                // wrong result and does not hang.
                if (Window* w = Shown())
                    w->PerformClose();
            },
            30s);
    }
    void TearDown() override
    {
        // Cancelled while the application that owns the loop still exists; ResetShared() follows
        // below.
        App().Loop().CancelTimer(m_watchdog);
        UpgradeWindow::setBrowserTableForTesting(nullptr);
        UpgradeWindow::setUpdaterForTesting(nullptr);
        UpdateController::setDiskImageToolForTesting({});
        Application::ResetShared();
        SettingsHubTest::TearDown();
    }

    /** A program standing for a browser: a copy of sleep under a name of its own. */
    void StartBrowser()
    {
        // The process id in the name keeps test runs side by side from taking each other's
        // browser, or an ordinary sleep, for their own.
        const std::string name = "kv-upgrade-" + std::to_string(::getpid());
        const std::string program = Path(name);
        fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        // The id is written with a capital B here and looked up in lower case below, so the check
        // at the end also relies on a lookup that ignores case.
        m_table = QVBrowserTable({{"com.example.Browser", {{program, {name}, ".config/browser", "Browser"}}}});
        platform::SpawnOptions options;
        // Sixty seconds outlast the 30 s watchdog, so the browser does not end by itself while a
        // window waits for it.
        options.argv = {program, "60"};
        std::string error;
        ASSERT_TRUE(platform::Spawn(options, m_browser, error)) << error;
        // A spawned program may take a moment to appear under its own name. The poll allows 500 ×
        // 10 ms = 5 s, and the assertion after it reports a browser that never showed up.
        for (int i = 0; i < 500 && m_table.RunningProcesses("com.example.browser").empty(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(m_table.RunningProcesses("com.example.browser").empty());
    }
    /** The browser ended (reaped here, as its parent); how is kept in m_browserEnd. */
    bool BrowserEnded()
    {
        // After the child has been reaped, further calls stop here and leave m_browserEnd as it
        // was first recorded.
        if (!m_browser.Running())
            return true;
        std::string error;
        platform::ExitStatus status;
        // The wait lasts 1 ms, so this can be called from a step without holding up the window's
        // loop. A timeout means that the browser is still running.
        if (!m_browser.WaitFor(1ms, false, status, error) || status.timedOut)
            return false;
        m_browserEnd = status;
        return true;
    }

    std::string MainDefault(const char16_t* key)
    {
        // A new object is loaded on each call, so the answer comes from what the window stored and
        // not from an earlier copy. The fallback "<unset>" tells a missing key from an empty
        // value.
        CMacUserDefaults defaults(kQvMainDefaultsId);
        ZotTermErr err;
        CStringW text;
        defaults.Load(err, text);
        return U8(defaults.GetString(key, u"<unset>"));
    }

    static kvupdate::TestPki* s_pki;
    std::shared_ptr<AlertUser> m_user = std::make_shared<AlertUser>();
    // Empty until a test fills it, so no real browser on the machine can hold up a window.
    QVBrowserTable m_table{std::vector<QVBrowserEntry>{}};
    platform::ChildProcess m_browser;
    platform::ExitStatus m_browserEnd;
    platform::TimerId m_watchdog = 0;
};
kvupdate::TestPki* UpgradeWindowTest::s_pki = nullptr;

// ---- wait-only mode ----------------------------------------------------------------------------

TEST_F(UpgradeWindowTest, WaitOnlyWithNothingRunningAnswersAtOnceWithoutAWindow)
{
    // A browser that is installed but not running.
    fs::copy_file("/bin/sleep", Path("kv-idle-browser"));
    ::chmod(Path("kv-idle-browser").c_str(), 0755);
    m_table = QVBrowserTable({{"com.example.Idle", {{Path("kv-idle-browser"), {"kv-idle-browser"}, ".x", "Idle"}}}});
    // Makes sure that the table does see the program as installed. Otherwise the answer below
    // could come from an unknown browser and not from one that is not running.
    ASSERT_EQ(m_table.InstalledBrowserIds(), std::vector<std::string>{"com.example.Idle"});
    // The flag is shared with the posted callback, because that callback is expected to be still
    // queued when the test body ends; a reference to a local would dangle.
    auto loopTurned = std::make_shared<bool>(false);
    App().Loop().Post([loopTurned] { *loopTurned = true; });
    EXPECT_EQ(UpgradeWindow::DoModalWaitForAppsOnly(), 1);
    EXPECT_FALSE(*loopTurned) << "no window ran its loop";
    EXPECT_TRUE(App().Windows().empty());
}

TEST_F(UpgradeWindowTest, WaitOnlyAsksTheBrowserToQuitAndEndsOnceItIsGone)
{
    // Another program of the system, which follows the force-quit notice.
    platform::SpawnOptions peerOptions;
    // The peer is given the same settings folder as this process, so a notice posted by the window
    // can reach it.
    peerOptions.argv = {KV_HUB_PEER};
    peerOptions.extraEnvironment = {"KV_HUB_PEER_FOLDER=" + m_root, "KV_HUB_PEER_OUT=" + Path("peer-out"),
                                    "KV_HUB_PEER_ROLE=forcequit"};
    platform::ChildProcess peer;
    std::string error;
    ASSERT_TRUE(platform::Spawn(peerOptions, peer, error)) << error;
    // The peer says "ready" once it has started, and the test waits up to 10 s for that word, so
    // the notice is not sent before someone listens.
    for (int i = 0; i < 1000 && ReadFile("peer-out").empty(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(ReadFile("peer-out"), "ready\n");
    StartBrowser();
    bool waitingShown = false;
    Steps steps;
    // The first step checks the window and presses Update. The second has no action: its condition
    // reaps the browser while the window waits, since a child that has ended stays in the process
    // list until its parent collects it.
    steps.When(Shown, [&] {
             EXPECT_EQ(Shown()->FirstResponder(), &ButtonOf("install"));
             EXPECT_EQ(FieldOf("message").StringValue(), kWaitOnlyText);
             EXPECT_EQ(ButtonOf("install").Title(), "Update");
             EXPECT_FALSE(ButtonOf("cancel").IsHidden());
             EXPECT_TRUE(ButtonOf("later").IsHidden());
             EXPECT_TRUE(FieldOf("waiting").IsHidden());
             ButtonOf("install").PerformClick();
             // Read in the same step as the click, before the loop turns again, so these are the
             // changes made by the click itself.
             waitingShown = !FieldOf("waiting").IsHidden() && !ButtonOf("install").IsEnabled() &&
                            Find<ProgressIndicator>(*Shown(), "progress").IsAnimating() &&
                            !ButtonOf("cancel").IsHidden() && ButtonOf("cancel").IsEnabled();
         })
        .When([&] { return BrowserEnded(); }, [] {});
    EXPECT_EQ(UpgradeWindow::DoModalWaitForAppsOnly(), 1);
    EXPECT_TRUE(steps.Done());
    EXPECT_TRUE(waitingShown);
    // sleep does not handle SIGTERM, so the signal that ended it shows how it was asked: politely,
    // not with SIGKILL.
    EXPECT_TRUE(m_browserEnd.signaled);
    EXPECT_EQ(m_browserEnd.signal, SIGTERM);
    EXPECT_TRUE(m_user->alerts.empty());
    platform::ExitStatus peerEnd;
    // The peer ends by itself after the notice; its full output is read only once it has exited.
    ASSERT_TRUE(peer.WaitFor(20s, true, peerEnd, error)) << error;
    EXPECT_EQ(ReadFile("peer-out"), "ready\nquit\n");
    EXPECT_TRUE(peerEnd.Succeeded());
}

TEST_F(UpgradeWindowTest, WaitOnlyShowsLaterOnlyWhileOptionIsHeld)
{
    // Wait-only mode opens no window when nothing is running, so a browser is needed here.
    StartBrowser();
    std::vector<bool> laterHidden;
    Steps steps;
    // Each step records the effect of the flags sent by the step before it. Nothing held gives
    // hidden, Option gives shown, Shift alone gives hidden, and Option with Shift gives shown
    // again, after which Later can be pressed.
    auto record = [&] { laterHidden.push_back(ButtonOf("later").IsHidden()); };
    steps.When(Shown, [&] {
             record();
             SendFlags(kAlternateKeyMask);
         })
        .Then([&] {
            record();
            SendFlags(kShiftKeyMask);
        })
        .Then([&] {
            record();
            SendFlags(kAlternateKeyMask | kShiftKeyMask);
        })
        .Then([&] {
            record();
            ButtonOf("later").PerformClick();
        });
    EXPECT_EQ(UpgradeWindow::DoModalWaitForAppsOnly(), -1);
    EXPECT_EQ(laterHidden, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(MainDefault(u"IgnoreNewVer"), "<unset>") << "wait-only mode postpones nothing";
    EXPECT_FALSE(BrowserEnded()) << "Later asks nobody to quit";
}

TEST_F(UpgradeWindowTest, ClosingOrCancellingEndsEitherModeAsARefusal)
{
    auto updater = std::make_shared<ReadyUpdater>();
    updater->busy = true; // a download that never ends
    UpgradeWindow::setUpdaterForTesting(updater);
    StartBrowser();
    // The six cases run in order against one fixture, and pressInstallFirst is what separates
    // ending the question from ending the wait.
    struct Case
    {
        const char* name;
        bool waitOnly;
        bool pressInstallFirst;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"wait-only, closed", true, false, [] { Shown()->PerformClose(); }},
        {"wait-only, Cancel", true, false, [] { ButtonOf("cancel").PerformClick(); }},
        {"wait-only, Cancel while waiting", true, true, [] { ButtonOf("cancel").PerformClick(); }},
        {"wait-only, closed while waiting", true, true, [] { Shown()->PerformClose(); }},
        {"installation, Cancel", false, false, [] { ButtonOf("cancel").PerformClick(); }},
        {"installation, closed", false, false, [] { Shown()->PerformClose(); }},
    };
    // Carried from one case to the next. The third case presses Install, so the fourth starts a
    // fresh browser first; the fourth does so too, but the fifth is an installation case and needs
    // none.
    bool askedToQuit = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Install in wait-only mode asked the browser to quit; the next wait needs one running.
        if (c.waitOnly && askedToQuit) {
            // The old browser has to be gone before its successor starts, because both use the
            // same program file and the same m_browser.
            for (int i = 0; i < 500 && !BrowserEnded(); ++i)
                std::this_thread::sleep_for(10ms);
            ASSERT_TRUE(BrowserEnded()) << "the browser asked to quit has ended";
            StartBrowser();
            askedToQuit = false;
        }
        askedToQuit = c.waitOnly && c.pressInstallFirst;
        // Made anew for each case, so its timer is cancelled before the next window opens.
        Steps steps;
        steps.When(Shown, [&] {
            if (c.pressInstallFirst)
                ButtonOf("install").PerformClick();
            // Follows the click within the same step, so the refusal comes before the wait timer
            // could find that the browser has gone.
            c.end();
        });
        const int result = c.waitOnly ? UpgradeWindow::DoModalWaitForAppsOnly()
                                      : UpgradeWindow::DoModalWithDMG(S(Path("new.dmg")), S("9.0.0"));
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(steps.Done());
    }
    EXPECT_TRUE(m_user->alerts.empty());
}

// ---- the timers, on a manual clock -------------------------------------------------------------

TEST_F(UpgradeWindowTest, WaitingChecksEveryThirdOfASecondAndAfterADownloadEverySecond)
{
    static platform::ManualClock clock; // outlives the thread's loop
    platform::RunLoop& loop = platform::RunLoop::Current();
    // Puts the earlier clock back however the test is left, including the early return of a failed
    // ASSERT. The clock is read into the object before the manual one is set.
    struct ClockScope
    {
        platform::RunLoop& loop;
        platform::Clock& before;
        ~ClockScope() { loop.SetClock(before); }
    } restore{loop, loop.GetClock()};
    loop.SetClock(clock);
    // Moves the clock and then runs the loop up to the new present, so timers that are now due
    // fire and nothing waits in real time.
    auto tick = [&](std::chrono::milliseconds by) {
        clock.Advance(by);
        loop.RunInMode(platform::kDefaultMode, clock.Now());
    };
    StartBrowser();

    {
        // No modal loop runs here. The test makes the calls that prepare the window itself and
        // then drives its timers with tick().
        auto w = std::make_shared<UpgradeWindow>();
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(w->loadWindow(err, text)) << U8(text);
        w->setWaitForAppsExitOnly(true);
        w->setIsRunning(true);
        w->windowDidBecomeKey();
        w->onInstall();
        // Real time passes here while the loop's clock stands still, so no check can fire before
        // the ticks below.
        for (int i = 0; i < 500 && !BrowserEnded(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(BrowserEnded());
        // 299 ms must not trigger the check and one more must, which fixes the interval at exactly
        // 300 ms.
        tick(299ms);
        EXPECT_TRUE(w->isRunning());
        tick(1ms);
        EXPECT_FALSE(w->isRunning());
        EXPECT_EQ(w->result(), 1);
    }
    {
        // Installation mode: the download is reported after 0.1 s, then the
        // programs are checked every second; this image cannot be mounted.
        auto updater = std::make_shared<ReadyUpdater>();
        // The browser ended in the block above, so the first check of the programs finds nothing
        // to wait for and goes straight on to mounting.
        auto w = std::make_shared<UpgradeWindow>();
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(w->loadWindow(err, text)) << U8(text);
        w->setUpdateChecker(updater);
        w->setDmgPath(S(Path("none.dmg")));
        w->setVersion(S("9.0.0"));
        w->setIsRunning(true);
        w->windowDidBecomeKey();
        w->onInstall();
        EXPECT_EQ(w->labelWaiting->StringValue(), "Downloading new version...");
        EXPECT_FALSE(w->buttonLater->IsEnabled());
        // The click has already requested the download, although no timer has fired yet.
        EXPECT_EQ(updater->paths, std::vector<std::string>{Path("none.dmg")});
        // ReadyUpdater reports that it is finished, so the first poll after 100 ms moves the
        // window from downloading to waiting.
        tick(100ms);
        EXPECT_EQ(w->labelWaiting->StringValue(), "Waiting for Kelvanor, Safari, Firefox and Chrome to quit...");
        // 999 ms and then 1 ms, counted from the end of the download: the first check of the
        // programs comes after exactly one second.
        tick(999ms);
        EXPECT_TRUE(w->isRunning());
        EXPECT_TRUE(m_user->alerts.empty());
        tick(1ms);
        EXPECT_FALSE(w->isRunning());
        // A failed installation ends with 0, the same value as a refusal; only the alert tells the
        // two apart.
        EXPECT_EQ(w->result(), 0);
        ASSERT_EQ(m_user->alerts.size(), 1u);
        EXPECT_EQ(m_user->alerts[0].first, "Upgrade error");
        EXPECT_NE(m_user->alerts[0].second.find("Error: unable to mount image " + Path("none.dmg")),
                  std::string::npos)
            << m_user->alerts[0].second;
    }
}

// ---- installation mode -------------------------------------------------------------------------

class UpgradeInstallTest : public UpgradeWindowTest
{
protected:
    // Builds the signed image, the installed folder and the image tool. The tool is a shell
    // command whose word after the script becomes $0, so the arguments added by the caller start
    // at $1: the verb comes first, and the mount point is $5 for attach and $2 for detach.
    void SetUp() override
    {
        UpgradeWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_openssl = kvtest::FindPeer("openssl");
        ASSERT_FALSE(m_openssl.empty()) << "scripts/setup installs openssl";
        ASSERT_FALSE(kvtest::FindPeer("sha256sum").empty());
        ASSERT_TRUE(s_pki->Ok()) << "the test keys could not be made";
        // The update key the window checks against is the user's setting.
        kvupdate::WriteAll(Path("registry.json"), "{}");
        CStringW err;
        // The file has to be registered for the key before a value can be stored under it.
        ASSERT_TRUE(QvAddRegistryFileForKey(QvUtf8ToUnicode(Path("registry.json").c_str()), u"HKEY_CURRENT_USER", err));
        QvSetKeyValueSilent(QvUtf8ToUnicode(s_pki->Read("sign.pub").c_str()), u"HKEY_CURRENT_USER",
                            u"Software\\Tandrel Systems\\Kelvanor", kZotUpdatePublicKeyValue);
        // The signed (if empty) image the updater "downloaded".
        kvupdate::WriteAll(Path("new.dmg"), s_pki->Read("image.dmg"));
        kvupdate::WriteAll(Path("new.dmg.sig"), s_pki->Read("image.dmg.sig"));
        UpgradeWindow::setUpdaterForTesting(m_updater);

        // The installed program folder.
        m_installed = Path(".local/lib/kelvanor");
        fs::create_directories(m_installed + "/share");
        WriteProgram(m_installed + "/kelvanor", "old");
        kvupdate::WriteAll(m_installed + "/share/readme", "version one\n");
        // The code under test must find the installed program inside the test's own folder. If it
        // resolved to another place, the installation would replace files there.
        ASSERT_EQ(QVMacSettings::kelvanorPath(), m_installed + "/kelvanor");
        // Taken after the last file is written, so tests can compare against it to show that
        // nothing was touched.
        m_before = Tree(m_installed);

        // The new one, as the image holds it.
        fs::create_directories(Path("image/kelvanor/share/doc"));
        WriteProgram(Path("image/kelvanor/kelvanor"), "new");
        kvupdate::WriteAll(Path("image/kelvanor/share/readme"), "version two\n");
        kvupdate::WriteAll(Path("image/kelvanor/share/doc/notes"), "what changed\n");
        // The order matters: the manifest lists the files as they are now, and the signature
        // covers the bytes of that manifest. A test that changes either has to repeat the steps
        // that follow from it.
        WriteManifest();
        Sign("sign.key");

        // Attaching copies the image folder to the mount point; detaching removes it.
        UpdateController::setDiskImageToolForTesting(
            {"/bin/sh", "-c",
             "case \"$1\" in attach) cp -R '" + Path("image") + "' \"$5\" ;; detach) rm -rf \"$2\" ;; esac",
             "hdiutil"});
    }

    /** A program that writes its name and argument count to $KV_STARTED. */
    static void WriteProgram(const std::string& path, const std::string& which)
    {
        // The program writes one line when started, for example "new 0" for the new version
        // without arguments, so the file shows which version ran and how.
        kvupdate::WriteAll(path, "#!/bin/sh\necho " + which + " $# >\"$KV_STARTED\"\n");
        ::chmod(path.c_str(), 0755);
    }
    void WriteManifest()
    {
        // The manifest is written beside the folder, not into it, so it does not list itself. find
        // runs from inside the folder, which gives relative names such as "./share/readme".
        std::string out;
        ASSERT_EQ(kvtest::RunPeer({"/bin/sh", "-c",
                                   "cd '" + Path("image/kelvanor") +
                                       "' && find . -type f | sort | xargs sha256sum >../kelvanor.manifest"},
                                  "", out),
                  0)
            << out;
    }
    void Sign(const std::string& key)
    {
        // Signs the manifest as it stands, with RSA-PSS over SHA-256 and a salt of 32 bytes, the
        // length of the digest. An earlier signature is overwritten. Keys other than sign.key give
        // a well-formed signature that does not match the public key stored in SetUp().
        std::string out;
        ASSERT_EQ(kvtest::RunPeer({m_openssl, "dgst", "-sha256", "-sigopt", "rsa_padding_mode:pss", "-sigopt",
                                   "rsa_pss_saltlen:32", "-sign", s_pki->Path(key), "-out",
                                   Path("image/kelvanor.manifest.sig"), Path("image/kelvanor.manifest")},
                                  "", out),
                  0)
            << out;
    }

    /** Runs installation mode and presses Install once the window is up. */
    int Install(const std::string& version = "9.0.0")
    {
        // The steps live until the modal call returns, and the click is their only action.
        Steps steps;
        steps.When(Shown, [] { ButtonOf("install").PerformClick(); });
        return UpgradeWindow::DoModalWithDMG(S(Path("new.dmg")), S(version));
    }
    /** What the folder beside the installed one holds. */
    std::vector<std::string> Beside() const
    {
        // A staging folder or a set-aside old one would appear here next to "kelvanor". The order
        // of a directory listing is not defined, so compare the result directly only when a single
        // name is expected.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Path(".local/lib")))
            names.push_back(e.path().filename().string());
        return names;
    }

    std::string m_openssl;
    // Ready by default: not busy and successful, so Install() gets past the download.
    std::shared_ptr<ReadyUpdater> m_updater = std::make_shared<ReadyUpdater>();
    std::string m_installed;
    std::map<std::string, std::string> m_before;
};

TEST_F(UpgradeInstallTest, SignedFolderReplacesTheInstalledOneAndStartsTheNewProgram)
{
    bool askedNew = false;
    // These steps are made before those inside Install(), so their timer is due first and reads
    // the question before the click changes the window.
    Steps steps;
    steps.When(Shown, [&] {
        const std::string running = QVMacSettings::qvVersion();
        askedNew = FieldOf("message").StringValue() ==
                       "Version 9.0.0 is available. You are using version " + running +
                           ". Do you want to install new version?\n\nTo proceed with the installation, this update "
                           "will need to close Kelvanor, Safari, Firefox and Chrome." &&
                   !ButtonOf("later").IsHidden() && ButtonOf("install").Title() == "Install";
    });
    EXPECT_EQ(Install(), 1);
    EXPECT_TRUE(askedNew);
    // The text after << is evaluated only when the check fails, and then alerts[0] exists.
    EXPECT_TRUE(m_user->alerts.empty()) << m_user->alerts[0].second;
    EXPECT_EQ(m_updater->paths, std::vector<std::string>{Path("new.dmg")});
    // The comparison includes the modes, so a program that lost its executable bit on the way
    // would fail here.
    EXPECT_EQ(Tree(m_installed), Tree(Path("image/kelvanor")));
    EXPECT_EQ(Beside(), std::vector<std::string>{"kelvanor"}) << "the old folder and the staging are gone";
    // The new program runs on its own after the window has ended, so its output may come later;
    // the poll allows 5 s.
    for (int i = 0; i < 500 && ReadFile("started").empty(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ReadFile("started"), "new 0\n");
    const std::string running = QVMacSettings::qvVersion();
    // Both values name the version that carried out the upgrade, not the 9.0.0 that was installed.
    EXPECT_EQ(MainDefault(u"QVVersion"), "Upgraded (" + running + ")");
    EXPECT_EQ(MainDefault(u"QVPreviousVersion"), running);
    EXPECT_TRUE(fs::exists(Path("image/kelvanor/kelvanor"))) << "the image's folder was copied, not moved";
}

TEST_F(UpgradeInstallTest, FolderThatDoesNotMatchItsSignedManifestLeavesTheInstallationAlone)
{
    struct Case
    {
        const char* name;
        std::function<void()> spoil;
    };
    // Each case spoils one thing in a valid image. Those that rewrite the manifest sign it again,
    // so that the refusal comes from the content and not from the signature.
    const Case cases[] = {
        {"unsigned", [&] { fs::remove(Path("image/kelvanor.manifest.sig")); }},
        {"signed with another key", [&] { Sign("other.key"); }},
        {"a file changed after signing",
         [&] { kvupdate::WriteAll(Path("image/kelvanor/share/readme"), "version two, changed\n"); }},
        {"a file added after signing", [&] { kvupdate::WriteAll(Path("image/kelvanor/share/extra"), "x"); }},
        {"a listed file missing", [&] { fs::remove(Path("image/kelvanor/share/doc/notes")); }},
        {"a link inside", [&] { fs::create_symlink("/etc/passwd", Path("image/kelvanor/share/link")); }},
        {"a manifest entry leaving the folder",
         [&] {
             // The added entry has a hash of the right length and form, which leaves its path as
             // the thing to refuse.
             kvupdate::WriteAll(Path("image/kelvanor.manifest"),
                                kvupdate::ReadAll(Path("image/kelvanor.manifest")) +
                                    std::string(64, '0') + "  ../../outside\n");
             Sign("sign.key");
         }},
        {"no program in the folder",
         [&] {
             // The manifest is made again without the program, so folder, manifest and signature
             // agree and only the missing program is left as a reason.
             fs::remove(Path("image/kelvanor/kelvanor"));
             WriteManifest();
             Sign("sign.key");
         }},
    };
    const std::string pristine = Path("pristine");
    fs::copy(Path("image"), pristine, fs::copy_options::recursive);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is removed first because copying would not delete what an earlier case had
        // added, such as share/extra, and throws when a file already exists.
        fs::remove_all(Path("image"));
        fs::copy(pristine, Path("image"), fs::copy_options::recursive);
        c.spoil();
        // Cleared so that the count below belongs to this case alone.
        m_user->alerts.clear();
        EXPECT_EQ(Install(), 0);
        ASSERT_EQ(m_user->alerts.size(), 1u);
        EXPECT_EQ(m_user->alerts[0].first, "Upgrade error");
        EXPECT_EQ(m_user->alerts[0].second, "Installation failed");
        EXPECT_EQ(Tree(m_installed), m_before);
        EXPECT_EQ(Beside(), std::vector<std::string>{"kelvanor"}) << "no staging folder is left";
        // Neither the old program nor the new one may be started after a refusal, and the stored
        // version must stay unset.
        EXPECT_FALSE(fs::exists(Path("started")));
        EXPECT_EQ(MainDefault(u"QVVersion"), "<unset>");
    }
}

// ---- an installation folder with no room for the update ---------------------------------------

/**
 * Runs body in a forked child whose installation folder cannot take the
 * update, and answers what the child reported. The folder the installed
 * program sits in becomes a tmpfs of kSmallFolderBytes in a mount namespace
 * of the child's own (a user namespace mapping the user to root, the
 * installed program copied in from before); where user namespaces are not
 * permitted, the child's file size limit is that small instead, so that
 * writing the update's large file fails with EFBIG rather than ENOSPC.
 * KV_FULL_FOLDER=filesize chooses the second way on a machine that has both.
 */
constexpr long kSmallFolderBytes = 256 * 1024;

// The text goes out in one write() call, because the kernel accepts an id map only as a single
// write. A short write therefore counts as a failure.
bool WriteProcFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

/** The child's side: the folder at lib made too small, or the file size limit; "" when neither worked. */
std::string MakeNoRoom(const std::string& lib, const std::string& before, std::string& why)
{
    const char* forced = std::getenv("KV_FULL_FOLDER");
    if (forced == nullptr || std::string(forced) != "filesize") {
        // Read before unshare(): in the new user namespace the ids have no mapping yet, and
        // getuid() would answer with the overflow id.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        // The user namespace grants the right to mount inside the new mount namespace. setgroups
        // has to be denied before an unprivileged process may write gid_map. For user 1000 the uid
        // map reads "0 1000 1": one id, seen as root inside. The mounts are made private before
        // the tmpfs goes on top, so it does not show up outside the child.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            why = std::string("no user namespace: ") + std::strerror(errno);
        } else if (!WriteProcFile("/proc/self/setgroups", "deny") ||
                   !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                   !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            why = std::string("no identity map in the user namespace: ") + std::strerror(errno);
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                   ::mount("tmpfs", lib.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           ("size=" + std::to_string(kSmallFolderBytes) + ",mode=0755").c_str()) != 0) {
            why = std::string("no tmpfs in the mount namespace: ") + std::strerror(errno);
        } else {
            std::string out;
            // The tmpfs hides what the folder held, so the installed program is put back from the
            // copy, which lies outside lib. The -a option keeps modes and times.
            if (kvtest::RunPeer({"/bin/cp", "-a", before, lib + "/kelvanor"}, "", out) != 0) {
                why = "the installed program could not be copied onto the tmpfs";
                // The folder is already covered by the tmpfs at this point, so the file size limit
                // is not tried as a substitute.
                return "";
            }
            return "tmpfs";
        }
    } else {
        why = "KV_FULL_FOLDER=filesize";
    }
    // Children inherit the limit; with the signal ignored a write past it fails with EFBIG.
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return "";
    // Only the soft limit is lowered. The hard one stays, so the image tool can lift the limit for
    // its own shell.
    limit.rlim_cur = rlim_t(kSmallFolderBytes);
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "file size limit" : "";
}

TEST_F(UpgradeInstallTest, AnUpdateTooLargeForTheInstallationFolderFailsAndLeavesItAsItWas)
{
    // The new version carries a file four times as large as the folder's room.
    std::string large(4 * kSmallFolderBytes, '\0');
    // The bytes depend only on their position, so each run produces the same file.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = char((i * 2654435761u) >> 13);
    // The manifest and signature are renewed after the file is added. Without that the
    // installation would fail on the manifest, with the same alert, and the test would say nothing
    // about room.
    kvupdate::WriteAll(Path("image/kelvanor/share/data.bin"), large);
    WriteManifest();
    Sign("sign.key");
    // The image tool attaches the image wherever the kernel puts it: no limit of the
    // installer's process applies to it.
    UpdateController::setDiskImageToolForTesting(
        {"/bin/sh", "-c",
         "ulimit -S -f unlimited; case \"$1\" in attach) cp -R '" + Path("image") + "' \"$5\" ;; detach) rm -rf \"$2\" ;; esac",
         "hdiutil"});
    // This copy has two uses: MakeNoRoom() fills the tmpfs from it, and the child compares the
    // installed folder with it afterwards.
    const std::string before = Path("before");
    std::string out;
    ASSERT_EQ(kvtest::RunPeer({"/bin/cp", "-a", m_installed, before}, "", out), 0);
    const std::string lib = Path(".local/lib");
    const std::string report = Path("full-report");

    // Namespaces and limits belong to a process, so they are changed in a child and the test
    // runner keeps its own.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        // The child reports in a file of lines "key value"; no gtest assertion reaches the parent from here.
        std::string text;
        // Line breaks inside a value become '|', so that a value such as an alert text stays on
        // the one line that belongs to its key.
        auto put = [&](const std::string& key, std::string value) {
            for (char& c : value)
                if (c == '\n')
                    c = '|';
            text += key + " " + value + "\n";
        };
        std::string why;
        const std::string way = MakeNoRoom(lib, before, why);
        put("way", way);
        put("why", why);
        if (!way.empty()) {
            struct statvfs vfs;
            struct rlimit limit;
            // With blocks of 4096 bytes the tmpfs reports 64 × 4096 = 262144. The parent uses this
            // number to make sure that the update could not have fitted.
            if (way == "tmpfs" && ::statvfs(lib.c_str(), &vfs) == 0)
                put("room", std::to_string(std::uint64_t(vfs.f_blocks) * vfs.f_frsize));
            else if (::getrlimit(RLIMIT_FSIZE, &limit) == 0)
                put("room", std::to_string(std::uint64_t(limit.rlim_cur)));
            put("result", std::to_string(Install()));
            for (const auto& [title, message] : m_user->alerts)
                put("alert", title + ": " + message);
            std::string diff;
            // Compared here and not in the parent, because the tmpfs can be seen only inside the
            // child's mount namespace. The same holds for Beside() further down.
            const int differs = kvtest::RunPeer({"/usr/bin/diff", "-r", before, m_installed}, "", diff);
            put("diff", std::to_string(differs) + " " + diff);
            std::string beside;
            for (const std::string& name : Beside())
                beside += name + ",";
            put("beside", beside);
            put("started", fs::exists(Path("started")) ? "yes" : "no");
            put("version", MainDefault(u"QVVersion"));
        }
        // A few lines, far below the file size limit.
        const int fd = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // The report lies outside the small folder, where the parent can read it. The child then
        // leaves through _exit(), without running the rest of the test or its cleanup, and status
        // 3 says that the report is incomplete.
        const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        if (fd >= 0)
            ::close(fd);
        ::_exit(written ? 0 : 3);
    }
    int status = 0;
    pid_t ended = 0;
    // waitpid() answers 0 while the child is running; 1200 × 50 ms gives it 60 s. An error also
    // ends the loop.
    for (int i = 0; i < 1200 && (ended = ::waitpid(pid, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(50ms);
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the installing child did not end within a minute";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    // A multimap, because a key may come more than once: each alert has its own line, and the test
    // counts them.
    std::multimap<std::string, std::string> found;
    std::istringstream lines(ReadFile("full-report"));
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first space only, so a value keeps its own spaces. The line "diff 0 "
        // becomes the key "diff" with the value "0 ", which means exit status 0 and no output.
        const std::size_t space = line.find(' ');
        found.emplace(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
    }
    auto one = [&](const std::string& key) {
        auto it = found.find(key);
        return it == found.end() ? std::string("<none>") : it->second;
    };
    const std::string way = one("way");
    // If neither way worked, the child installed nothing and reported no result. The test fails at
    // this point with the reason.
    ASSERT_TRUE(way == "tmpfs" || way == "file size limit") << "the folder could not be made too small: " << way << " ("
                                                            << one("why") << ")";
    std::cout << "[ no room  ] made by " << way << (way == "tmpfs" ? "" : " (" + one("why") + ")") << "\n";
    RecordProperty("no_room_by", way);
    // 262144 against 1048576 in the usual case. If the update could fit, the checks below would
    // prove nothing.
    ASSERT_LT(std::stoull(one("room")), large.size()) << "the update would fit";

    EXPECT_EQ(one("result"), "0");
    EXPECT_EQ(found.count("alert"), 1u);
    EXPECT_EQ(one("alert"), "Upgrade error: Installation failed");
    EXPECT_EQ(one("diff"), "0 ") << "the installed folder changed";
    EXPECT_EQ(one("beside"), "kelvanor,") << "a staging folder is left beside the installation";
    EXPECT_EQ(one("started"), "no");
    EXPECT_EQ(one("version"), "<unset>");
}

TEST_F(UpgradeInstallTest, LaterStoresTheVersionAndTheSameVersionOffersOnlyAReinstall)
{
    // These steps stay alive during the second window as well, but their queue is empty by then,
    // so their ticks do nothing.
    Steps later;
    later.When(Shown, [] { ButtonOf("later").PerformClick(); });
    EXPECT_EQ(UpgradeWindow::DoModalWithDMG(S(Path("new.dmg")), S("9.0.0")), -1);
    // The postponed version is stored as given, under the same key that wait-only mode leaves
    // unset.
    EXPECT_EQ(MainDefault(u"IgnoreNewVer"), "9.0.0");
    EXPECT_TRUE(m_updater->paths.empty()) << "nothing downloaded";

    const std::string running = QVMacSettings::qvVersion();
    std::string message;
    bool laterHidden = false;
    Steps same;
    same.When(Shown, [&] {
        message = FieldOf("message").StringValue();
        laterHidden = ButtonOf("later").IsHidden();
        // Cancels the offer, so the comparison with m_before at the end can expect an untouched
        // folder.
        ButtonOf("cancel").PerformClick();
    });
    EXPECT_EQ(UpgradeWindow::DoModalWithDMG(S(Path("new.dmg")), S(running)), 0);
    EXPECT_EQ(message, "You have version " + running +
                           " installed.\nYour version is up to date. Do you want to reinstall the same version?\n\n"
                           "To proceed with the installation, this update will need to close Kelvanor, Safari, "
                           "Firefox and Chrome.");
    EXPECT_TRUE(laterHidden);
    EXPECT_EQ(Tree(m_installed), m_before);
}

TEST_F(UpgradeInstallTest, DownloadThatFailsOrCannotStartEndsWithTheUpdatersReason)
{
    // A real updater refused by its address.
    auto refused = std::make_shared<UpdateChecker>(platform::RunLoop::Current(), kQvMainDefaultsId);
    // Port 1 on the loopback address is expected to have no listener, so the download fails
    // quickly and without a network.
    refused->setImageUrl(u"http://127.0.0.1:1/kelvanor.dmg", "127.0.0.1:1");
    UpgradeWindow::setUpdaterForTesting(refused);
    EXPECT_EQ(Install(), 0);
    ASSERT_EQ(m_user->alerts.size(), 1u);
    EXPECT_EQ(m_user->alerts[0].first, "Upgrade error");
    // The window's own sentence comes first and the updater's error text follows on the next line.
    // The check after it makes sure that this text is not empty.
    EXPECT_EQ(m_user->alerts[0].second,
              "Error occured while downloading new version.\n" + U8(refused->error()));
    EXPECT_FALSE(refused->error().IsEmpty());
    EXPECT_EQ(m_user->styles[0], AlertStyle::Critical);

    // An updater busy with another download never reports back.
    auto busy = std::make_shared<ReadyUpdater>();
    // The updater reports a download in progress that this window did not start, and the window
    // answers with a fixed text of its own.
    busy->busy = true;
    UpgradeWindow::setUpdaterForTesting(busy);
    m_user->alerts.clear();
    EXPECT_EQ(Install(), 0);
    ASSERT_EQ(m_user->alerts.size(), 1u);
    EXPECT_EQ(m_user->alerts[0].second,
              "Error occured while downloading new version.\nAnother download of the update is in progress.");
    EXPECT_EQ(Tree(m_installed), m_before);
}

// ---- the manifest on its own ------------------------------------------------------------------

TEST(UpgradeManifest, RefusesMalformedLines)
{
    // mkdtemp() replaces the X characters in place, so this has to be a writable array, and root
    // may be copied from it only after the call.
    char pattern[] = "/tmp/kv-manifest-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    // The folder holds this one file, so a manifest is accepted here only if it lists exactly "a"
    // with the right hash.
    kvupdate::WriteAll(root + "/a", "a\n");
    const std::string hashA = "87428fc522803d31065e7bce3cf03fe475096631e5e07bbd7a0fde60c4cf25c7"; // "a\n"
    struct Case
    {
        const char* name;
        std::string manifest;
        bool ok;
    };
    // An accepted line has 64 hex digits, a space, a second space or '*', and a relative name.
    // "x/../a" would lead back to a file that exists, yet it is refused for the dot-dot itself.
    // "a" and "./a" name the same file and so count as listed twice. A leading backslash is how
    // sha256sum marks an escaped name.
    const Case cases[] = {
        {"plain", hashA + "  a\n", true},
        {"find's ./ and upper-case hex", "8742" + std::string("8FC522803D31065E7BCE3CF03FE475096631E5E07BBD7A0FDE60C4CF25C7") + " *./a", true},
        {"empty", "", false},
        {"short hash", hashA.substr(1) + "  a\n", false},
        {"no separator", hashA + "a\n", false},
        {"absolute", hashA + "  /a\n", false},
        {"dot-dot", hashA + "  x/../a\n", false},
        {"listed twice", hashA + "  a\n" + hashA + "  ./a\n", false},
        {"escaped name", "\\" + hashA + "  a\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_EQ(QvCheckFolderManifest(root, c.manifest, reason), c.ok) << reason;
    }
    // The overload with an error code does not throw, so a failed cleanup cannot fail the test.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace kvupgradetest
