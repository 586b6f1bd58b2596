// The first-run screen in the headless realisation, loaded from its
// interface file: a scripted user answers its prompts and alerts; the data
// folder, the session, the hub and the bus are real. The online cases run
// against the scripted account service (with apache2 as the account's
// storage) and, for an existing account, a real menu-bar program child.

#include "QVInitialScreen.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "MacInterfaceFile.h"
#include "MacSharedMemory.h"
#include "QVMacSettings.h"
#include "QVSettings.h"
#include "QvSharedData.h"
#include "qv-service-lib/AccountService_fixture.h"
#include "QvStringTable.h"
#include "bus/NamedService.h"
#include "paths/UserFolders.h"
#include "support/Peer.h"
#include "support/SettingsHub.h"
#include "support/ScriptedWindows.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "zot-path.h"
#include "zot-utf.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::ui;
using namespace std::chrono_literals;
using kvaccount::U8;
using kvaccount::W;

const CStringW kA = u"Alpha-pass-1";
const CStringW kB = u"Bravo-pass-2";

/** The scripted user: alerts are recorded and answered with their first button; modal windows in order. */
struct ScreenUser : kvtest::StepUser
{
    std::vector<std::string> alerts;
    std::vector<std::string> modalTitles;
    // The title is noted before a step is taken, so a prompt is listed even if its step cancels
    // it.
    std::optional<long> ModalWindow(Window& w) override
    {
        modalTitles.push_back(w.Title());
        return StepUser::ModalWindow(w);
    }
    int AlertButton(const Alert& a) override
    {
        // Records the informative text, the explanation below the headline, which is the part that
        // the tests compare with the string table.
        alerts.push_back(a.InformativeText());
        return 0;
    }
};

// Searches depth first, the view itself before its children, and returns the first match or null.
// Callers put the result through dynamic_cast, which turns null into null, so one check covers
// both a missing view and one of another class.
View* ScreenView(View& root, const std::string& id)
{
    if (root.Identifier() == id)
        return &root;
    for (const auto& sub : root.Subviews())
        if (View* found = ScreenView(*sub, id))
            return found;
    return nullptr;
}

/** A prompt step: types password (and its repetition when the prompt has one) and presses OK. */
ScreenUser::Step TypeInPrompt(const std::string& password)
{
    // The password is captured by value, because the step runs later, when the prompt is up, and
    // the argument of TypeInPrompt is gone by then.
    return [password](Window& w) -> std::optional<long> {
        if (auto* f = dynamic_cast<TextField*>(ScreenView(*w.ContentView(), "password")))
            f->SetStringValue(password);
        if (auto* r = dynamic_cast<TextField*>(ScreenView(*w.ContentView(), "repeat")))
            r->SetStringValue(password);
        if (auto* ok = dynamic_cast<Button*>(ScreenView(*w.ContentView(), "ok")))
            ok->PerformClick();
        // If the prompt is still open after OK, it refused the password. Cancel is pressed then,
        // since no further step would end this prompt and its modal session would keep waiting.
        if (!w.IsClosed())
            if (auto* cancel = dynamic_cast<Button*>(ScreenView(*w.ContentView(), "cancel")))
                cancel->PerformClick();
        return std::nullopt;
    };
}

// Runs the first-run screen against a real data folder, hub and shared segment, and keeps the
// screen in m_screen so that a test can destroy it at a chosen moment. SetUp moves bus, segment
// and data to places that a child program works out for itself from its environment.
class InitialScreenTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        Application::ResetShared();
        App().SetScript(m_user);
        ASSERT_NO_FATAL_FAILURE(SettingsHubTest::SetUp());
        // A runtime folder a child program finds through XDG_RUNTIME_DIR:
        // the bus and the shared segment move there.
        StopHub();
        // The base fixture has already opened the bus and the shared segment in its own runtime
        // folder. Both are let go before the folder changes and opened again afterwards, or this
        // process and its children would talk through different ones.
        m_bus->Close();
        MacSharedMemory::sharedInstance().disconnectSharedData();
        fs::create_directories(Path("run/kelvanor"));
        // The mode is set explicitly because create_directories leaves it to the umask, while a
        // runtime folder has to be private to its user.
        ASSERT_EQ(chmod(Path("run").c_str(), 0700), 0);
        ASSERT_EQ(chmod(Path("run/kelvanor").c_str(), 0700), 0);
        // This process is told the folder directly and a child derives it from XDG_RUNTIME_DIR, so
        // the two settings must name the same place: the variable holds the parent, run, and the
        // folder is its subfolder.
        platform::SetRuntimeFolderForTest(Path("run/kelvanor"));
        m_env.Set("XDG_RUNTIME_DIR", Path("run").c_str());
        // Children inherit these. They run without a display, as this process does.
        m_env.Set("KELVANOR_UI", "headless");
        m_env.Set("DISPLAY", "");
        m_bus = std::make_shared<platform::DistributedBus>();
        int e = 0;
        ASSERT_TRUE(m_bus->Open(e)) << e;
        // The hub is built on the new bus, so it comes after Open. The shared instance is replaced
        // as well, because the screen reaches the hub through it.
        m_hub = std::make_unique<QVNotification>(m_bus, platform::RunLoop::Current());
        QVNotification::SetSharedInstanceForTest(m_hub.get());
        MacSharedMemory::sharedInstance().connectSharedData();
        // The data folder every program of the user finds.
        m_data = platform::UserDataFolder();
        fs::create_directories(m_data);
        ASSERT_EQ(chmod(m_data.c_str(), 0700), 0);
        CStringW err;
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(W(m_data), err));
        // WriteItem stores through m_folder and Local reads through m_data, so both have to name
        // the folder that g_Settings was just given.
        m_folder = W(m_data);
        Refresh();
        QvSetSyncBusy(0);
        QvInitStringTable();
    }
    void TearDown() override
    {
        // The screen goes first, while the hub, the session and the application that it uses still
        // exist.
        m_screen.reset();
        QvSetSyncBusy(0);
        g_Settings.Logoff(1, 1);
        QVMacSettings::sharedInstance().setupAutoLogoffTimer();
        StopHub();
        Application::ResetShared();
        SettingsHubTest::TearDown();
    }

    // Loads a screen on the given page: 0 is the choice, 1 the account page for storing an
    // account, 2 the master password page. A second call builds the new screen before the
    // assignment destroys the former one, so a reference from an earlier call must not be used
    // after it.
    QVInitialScreen& Open(unsigned page)
    {
        Refresh();
        m_screen = std::make_unique<QVInitialScreen>(page);
        ZotTermErr err;
        CStringW text;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a reference.
        EXPECT_TRUE(m_screen->load(MacInterfaceFolder(), err, text)) << U8(text);
        // Set by hand, as the tests press buttons without running the screen's own modal session.
        // A finished action clears it, and the tests read it to tell whether the screen would have
        // closed.
        m_screen->isRunning = true;
        FinishAnimation();
        return *m_screen;
    }
    void Type(const std::string& field, const CStringW& value) { m_screen->text(field)->SetStringValue(U8(value)); }
    /** Runs the loop until the row animation ended. */
    void FinishAnimation()
    {
        // Bounded: at most 200 turns of up to 10 ms each, about two seconds, so an animation that
        // does not end cannot hang the test. No animation at all ends the loop at once.
        for (int i = 0; i < 200 && m_screen->animation() && m_screen->animation()->IsAnimating(); ++i)
            platform::RunLoop::Current().RunInMode(platform::kDefaultMode,
                                                   platform::RunLoop::Current().GetClock().Now() + 10ms);
    }
    /** Turns the loop until pred holds (real time). */
    bool Until(const std::function<bool()>& pred, std::chrono::seconds limit = 120s)
    {
        // The limit is measured with steady_clock and not with the loop's clock, which a test may
        // replace by one that stands still. pred is asked before the first turn, so a condition
        // that already holds returns at once. With a pred that is always false the call simply
        // turns the loop for the whole limit.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            platform::RunLoop::Current().RunInMode(platform::kDefaultMode,
                                                   platform::RunLoop::Current().GetClock().Now() + 50ms);
        }
        return true;
    }
    void WriteItem(const CStringW& name, const CStringW& password)
    {
        CPasscard pc;
        pc.m_sMatchURL = u"https://example.com/" + name;
        pc.m_sGotoURL = pc.m_sMatchURL;
        pc.AddField(u"user", u"alice", QvFieldText, 0);
        pc.AddField(u"pass", u"secret", QvFieldPassword, 0);
        // An empty password leaves the item unprotected, which is how the batch tests make a local
        // Contact Info that does not set a master password.
        if (!password.IsEmpty()) {
            pc.SetEncrypted(1);
            pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
            pc.SetPassword(password);
        }
        CStringW err;
        ASSERT_TRUE(pc.StorePasscard(ZotConcatFilePath(m_folder, name + u".qvp"), 0, err)) << U8(err);
        Refresh();
    }
    /** The stored account's login and password, read with masterPassword; "" when it cannot be read. */
    std::string StoredAccount(const CStringW& masterPassword)
    {
        // Refresh first, because the account may have been stored by the screen a moment ago. A
        // readable account comes back as login and password joined by a colon, such as joe:s3cret,
        // so one comparison covers both.
        Refresh();
        CStringW login, password, error;
        if (!QVMacSettings::QVOAccountWithMasterPassword(masterPassword, &login, &password, &error))
            return "";
        return U8(login) + ":" + U8(password);
    }
    std::string LastAlert() const { return m_user->alerts.empty() ? "" : m_user->alerts.back(); }

    std::shared_ptr<ScreenUser> m_user = std::make_shared<ScreenUser>();
    std::unique_ptr<QVInitialScreen> m_screen;
    std::string m_data;
};

std::string Text(unsigned id, const CStringW& a1 = CStringW())
{
    // An empty a1 means no argument: the text is taken as it stands. Otherwise a1 is put into the
    // text, as for 1816, whose argument is the reason for the refusal.
    return U8(a1.IsEmpty() ? CStringW(CLocalizedString(id)) : CStringW(CLocalizedString(id, a1)));
}

TEST_F(InitialScreenTest, OpensOnTheChoiceWithEveryControlAndTheRowsAsTheDataAsks)
{
    QVInitialScreen& s = Open(0);
    EXPECT_EQ(s.tabContol->IndexOfSelectedTabViewItem(), 0);
    EXPECT_EQ(s.window()->FirstResponder(), s.buttonOmnia.get());
    EXPECT_FALSE(s.buttonBackQVO->IsHidden());
    EXPECT_EQ(s.text("labelTitle")->StringValue(), Text(26901));
    ASSERT_TRUE(s.buttonOmnia->stateImages()[2] && s.imgOmnia->image()) << "the pictures are installed";
    // Nothing protected yet: the new account's own master-password rows are shown.
    EXPECT_TRUE(s.mode0_createMP);
    EXPECT_TRUE(s.mode0_useMP);
    EXPECT_FALSE(s.text("textQVOCreateMasterPassword")->IsHidden());
    EXPECT_EQ(s.checkQVOCreateMasterPasswordDiff->State(), kOnState);

    // The buttons lead to their pages and back, with the keyboard in the first field.
    s.buttonOmnia->PerformClick();
    EXPECT_EQ(s.tabContol->IndexOfSelectedTabViewItem(), 1);
    EXPECT_EQ(s.window()->FirstResponder(), s.text("textQVOCreateUserId"));
    s.radioQVOExisting->PerformClick();
    EXPECT_EQ(s.tabQVOCreate->IndexOfSelectedTabViewItem(), 1);
    EXPECT_EQ(s.radioQVOCreateNew->State(), kOffState);
    EXPECT_EQ(s.window()->FirstResponder(), s.text("textQVOExistingUserId"));
    s.buttonBackQVO->PerformClick();
    EXPECT_EQ(s.tabContol->IndexOfSelectedTabViewItem(), 0);
    s.buttonDesktop->PerformClick();
    EXPECT_EQ(s.tabContol->IndexOfSelectedTabViewItem(), 2);
    EXPECT_EQ(s.window()->FirstResponder(), s.text("textMPCreateMasterPassword"));

    // With a protected item the box is hidden and the rows are folded away.
    WriteItem(u"Bank", kA);
    QVInitialScreen& t = Open(0);
    EXPECT_FALSE(t.mode0_createMP);
    EXPECT_TRUE(t.checkQVOCreateMasterPasswordDiff->IsHidden());
    EXPECT_TRUE(t.text("textQVOCreateMasterPassword")->IsHidden());
}

TEST_F(InitialScreenTest, TickingTheBoxTwiceReturnsRowsAndButtonToTheirPlacesInAThirdOfASecond)
{
    QVInitialScreen& s = Open(0);
    // With this clock the loop's time stands still until the test advances it, so the slide can be
    // examined at exact moments whatever the speed of the machine.
    platform::ManualClock clock;
    platform::RunLoop& loop = platform::RunLoop::Current();
    platform::Clock& before = loop.GetClock();
    loop.SetClock(clock);
    const Rect buttonShown = s.buttonQVOSync->Frame();
    const Rect fieldShownTop = s.text("textQVOExistingPassword")->Frame();
    // Loaded folded: the button raised to the row's top.
    const Rect raised = buttonShown;
    // Ticking the box unfolds the row, and the button has to move down to make room for it.
    s.checkQVOExistingMasterPasswordDiff->PerformClick();
    ASSERT_TRUE(s.animation() && s.animation()->IsAnimating());
    // At 150 ms the slide must be under way, and after 160 ms more, at 310 ms in all, it must have
    // ended.
    clock.Advance(150ms);
    loop.RunInMode(platform::kDefaultMode, clock.Now());
    const Rect half = s.buttonQVOSync->Frame();
    EXPECT_NE(half.MinY(), raised.MinY()) << "moving";
    clock.Advance(160ms);
    loop.RunInMode(platform::kDefaultMode, clock.Now());
    // A second turn at the same clock time gives the loop another pass for work that the last step
    // of the animation queued.
    loop.RunInMode(platform::kDefaultMode, clock.Now());
    EXPECT_FALSE(s.animation()->IsAnimating());
    const Rect lowered = s.buttonQVOSync->Frame();
    // The vertical axis points upwards here, so a lower button has the smaller MinY.
    EXPECT_LT(lowered.MinY(), raised.MinY());
    EXPECT_FALSE(s.text("textQVOExistingMasterPassword")->IsHidden());
    EXPECT_GT(s.text("textQVOExistingMasterPassword")->Frame().Height(), 0);
    EXPECT_EQ(s.text("textQVOExistingPassword")->Frame(), fieldShownTop);

    s.text("labelQVOExistingMasterPasswordDiff")->MouseDown(Event{}); // the label ticks its box
    EXPECT_FALSE(s.mode1_useMP);
    clock.Advance(310ms);
    loop.RunInMode(platform::kDefaultMode, clock.Now());
    loop.RunInMode(platform::kDefaultMode, clock.Now());
    // Compared as a whole rectangle: two slides have to bring the button back exactly, without a
    // rest from the interpolation.
    EXPECT_EQ(s.buttonQVOSync->Frame(), raised);
    EXPECT_TRUE(s.text("textQVOExistingMasterPassword")->IsHidden());
    // The manual clock is a local of this test and the loop belongs to the thread, so the former
    // clock has to be back before the test returns.
    loop.SetClock(before);
}

TEST_F(InitialScreenTest, ClosedWhileItsRowsMoveOrAnAnswerIsQueuedLeavesNothingBehind)
{
    // The rows in the middle of their slide.
    QVInitialScreen& s = Open(0);
    s.checkQVOExistingMasterPasswordDiff->PerformClick();
    ASSERT_TRUE(s.animation() && s.animation()->IsAnimating());
    // A copy of the button's accessible content, with its press action, is kept beyond the life of
    // the screen. Calling it after the reset must find nothing to act on.
    std::optional<AccessibleElement> press = s.buttonOmnia->AccessibleContent();
    ASSERT_TRUE(press && press->press);
    m_screen.reset();
    // Turns the loop for a second of real time, so that a timer or a posted call left behind by
    // the destroyed screen would get its turn and show itself.
    Until([] { return false; }, 1s);
    press->press(); // an assistive technology's press that arrives after the end

    // An error sheet on the shown window, its scripted answer still queued.
    QVInitialScreen& t = Open(2);
    // On a shown window the error appears as a sheet whose answer comes through the loop, so
    // nothing is recorded right after the click. The master password test does not order its
    // window to the front and can read the alert straight away.
    t.window()->MakeKeyAndOrderFront();
    t.buttonMPCreate->PerformClick();
    EXPECT_EQ(LastAlert(), "") << "the answer is still queued";
    m_screen.reset();
    Until([] { return false; }, 1s);
    EXPECT_EQ(LastAlert(), "") << "the sheet went with the screen: nothing answers it";

    // Two sheets in a row: the first replaced while its answer is queued.
    QVInitialScreen& u = Open(2);
    u.window()->MakeKeyAndOrderFront();
    u.buttonMPCreate->PerformClick();
    // The second click brings up a new sheet before the loop has turned, so the answer queued for
    // the first one finds its sheet already replaced.
    u.buttonMPCreate->PerformClick();
    Until([] { return false; }, 1s);
    m_screen.reset();
    Until([] { return false; }, 1s);
}

TEST_F(InitialScreenTest, MasterPasswordOnlyChecksPolicyAndRepetitionThenEntersTheSession)
{
    struct Case
    {
        const char* label;
        std::string password, verify;
        bool created;
        std::string alert;
    };
    CStringW lengthText;
    // The policy check itself is asked for its reason. The expected alert is then built from the
    // same text, and the case does not depend on the limit's wording.
    g_Settings.IsNewMasterPasswordCorrect(nullptr, CStringW(std::string(50, 'a').c_str()), lengthText);
    // The successful case has to come last: it creates protected data and enters the session,
    // while the refused cases expect an empty master password in the shared data.
    const Case cases[] = {
        {"too long for the built limit", std::string(50, 'a'), std::string(50, 'a'), false, Text(1816, lengthText)},
        {"repetition differs", U8(kA), U8(kB), false, Text(1816, CLocalizedString(1818))},
        {"created", U8(kA), U8(kA), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_user->alerts.clear();
        QVInitialScreen& s = Open(2);
        EXPECT_TRUE(s.buttonBackMP->IsHidden()) << "opened on its page: no way back";
        Type("textMPCreateMasterPassword", W(c.password));
        Type("textMPCreateVerifyMasterPassword", W(c.verify));
        s.buttonMPCreate->PerformClick();
        EXPECT_EQ(s.result, c.created);
        // A refusal leaves the screen running for another attempt, and success ends it, so the
        // flag is the opposite of created.
        EXPECT_EQ(s.isRunning, !c.created);
        EXPECT_EQ(LastAlert(), c.alert);
        EXPECT_EQ(U8(g_pSharedData->GetMasterPassword()), c.created ? c.password : "");
    }
    // The new master password protects the new "Contact Info".
    Refresh();
    EXPECT_EQ(g_Settings.IsThisMasterPassword(kA), eMasterPasswordCorrect);
}

TEST_F(InitialScreenTest, StoringAnAccountFromTheOptionsNeedsACheckedMasterPassword)
{
    // Nothing protected: the typed password becomes the master password.
    QVInitialScreen& s = Open(1);
    EXPECT_TRUE(s.mode1_noBatchSync);
    EXPECT_TRUE(s.mode1_askMP);
    EXPECT_FALSE(s.text("textQVOExistingMasterPassword")->IsHidden()) << "the row is shown to type it";
    s.radioQVOExisting->PerformClick();
    Type("textQVOExistingUserId", u"joe");
    Type("textQVOExistingPassword", u"s3cret");
    // Pressed with the master password field still empty. The refusal wraps 1823 into 1816, and
    // the second press, with kA typed, goes through on the same screen.
    s.buttonQVOSync->PerformClick();
    EXPECT_FALSE(s.result) << "never under an empty master password";
    EXPECT_EQ(LastAlert(), Text(1816, CLocalizedString(1823)));
    Type("textQVOExistingMasterPassword", kA);
    s.buttonQVOSync->PerformClick();
    EXPECT_TRUE(s.result) << LastAlert();
    EXPECT_EQ(StoredAccount(kA), "joe:s3cret");
    EXPECT_EQ(g_pSharedData->GetMasterPassword(), kA);

    // Protected items exist: a wrong password is refused, the right one stores.
    g_Settings.Logoff(1, 1);
    // Leaves the session without a master password, so the screen has to check the typed one
    // against the protected items instead of taking it from the session.
    g_pSharedData->SetMasterPassword(CStringW());
    QVInitialScreen& t = Open(1);
    Type("textQVOExistingUserId", u"ann");
    Type("textQVOExistingPassword", u"other");
    Type("textQVOExistingMasterPassword", kB);
    t.buttonQVOSync->PerformClick();
    EXPECT_FALSE(t.result);
    EXPECT_EQ(LastAlert(), Text(1826));
    // The refused attempt must not have touched the stored account: it still reads joe and not
    // ann.
    EXPECT_EQ(StoredAccount(kA), "joe:s3cret");
    Type("textQVOExistingMasterPassword", kA);
    t.buttonQVOSync->PerformClick();
    EXPECT_TRUE(t.result);
    EXPECT_EQ(StoredAccount(kA), "ann:other");
}

// ---- against the account service ----

class InitialScreenServiceTest : public InitialScreenTest
{
protected:
    // The certificates are made once for the suite and not for each test. GoogleTest calls this
    // inherited function for a derived fixture's suite too, which then gets a folder of its own in
    // s_pki and removes it at its end.
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/kv-first-run-pki-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        s_pki = pattern;
        ASSERT_TRUE(kvaccount::AccountService::MakePki(s_pki));
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(s_pki, ignored);
    }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(InitialScreenTest::SetUp());
        // SetUp runs after construction, so this virtual call reaches the override of a derived
        // fixture.
        if (WithStorage()) {
            char pattern[] = "/tmp/kv-first-run-dav-XXXXXX";
            ASSERT_NE(::mkdtemp(pattern), nullptr);
            m_davRoot = pattern;
            // The storage server reads its certificate and key from its own root, so both are
            // copied there before it starts.
            for (const char* name : {"leaf.pem", "leaf.key"})
                fs::copy_file(s_pki + "/" + name, m_davRoot + "/" + name);
            m_dav = std::make_unique<kvtest::DavServer>(kvtest::DavServerKind::Apache, m_davRoot);
            ASSERT_TRUE(m_dav->Start());
            const std::string accounts = m_dav->DavDir() + "/accounts";
            mkdir(accounts.c_str(), 0777);
            // mkdir applies the umask to its mode, so the mode is set again. The storage server
            // must be able to write here under whichever user it runs.
            chmod(accounts.c_str(), 0777);
            m_service.SetStorage(m_dav->Base(false) + "/dav/accounts", accounts);
        }
        ASSERT_TRUE(m_service.Start(Path("service"), s_pki));
        ASSERT_TRUE(m_service.Trust());
        m_service.Script(R"({"accounts": {"joe": "s3cret"}})");
        const std::string policies = Path("policies.json");
        // The policy file names the local service as the service location. In this way the screen,
        // and a child that reads the same file, are led to it without any change to their own
        // settings.
        std::ofstream(policies) << "{\"HKEY_LOCAL_MACHINE\": {\"Software\": {\"Tandrel Systems\": {\"Kelvanor\": "
                                   "{\"Policies\": {\"CustomOmniaServiceLocation\": \""
                                << m_service.Host() << "\"}}}}}}";
        ASSERT_EQ(chmod(policies.c_str(), 0644), 0);
        // The second argument is the user who must own the file. Here that is the user running the
        // test, while TearDown restores the regular file together with owner 0.
        GetSafeRegData().SetPolicyFile(W(policies), uint32_t(::geteuid()));
        RefreshPolicies();
        // Stops the test before any request is made if the policy did not take effect, so nothing
        // is sent to another host.
        ASSERT_EQ(U8(QvOmniaDomain()), m_service.Host());
        // A child starts with neither the certificate authority nor the policy file of this
        // process, so both are handed over through the environment.
        m_env.Set("KV_TEST_CA", (Path("service") + "/ca.pem").c_str());
        m_env.Set("KV_TEST_POLICIES", policies.c_str());
    }
    void TearDown() override
    {
        m_service.Stop();
        // The options were computed from the test's policies, so restoring the file is not enough;
        // RefreshPolicies has to compute them again.
        GetSafeRegData().SetPolicyFile(kSafeRegPolicyFile, 0);
        RefreshPolicies();
        InitialScreenTest::TearDown();
        if (m_dav)
            m_dav->Stop();
        std::error_code ignored;
        if (!m_davRoot.empty())
            fs::remove_all(m_davRoot, ignored);
    }
    virtual bool WithStorage() const { return false; }
    static void RefreshPolicies()
    {
        CSafeRegKey policyKey;
        CStringW err;
        const bool open = policyKey.Open(kSafeRegPolicyRoot, u"Software\\Tandrel Systems\\Kelvanor\\Policies", err,
                                         kSafeRegAccessRead);
        CQvDataOptions options;
        // A key that cannot be opened is passed as null, so the same function serves both while
        // the test's policies exist and after they are gone.
        g_Settings.DoUpdateOptions(options, nullptr, nullptr, open ? &policyKey : nullptr, nullptr);
    }

    static inline std::string s_pki;
    kvaccount::AccountService m_service;
    std::string m_davRoot;
    std::unique_ptr<kvtest::DavServer> m_dav;
};

TEST_F(InitialScreenServiceTest, NewAccountIsCreatedByTheServiceAndStoredUnderTheMasterPassword)
{
    // Refused: the service's own text, and the screen stays open.
    m_service.Reply("POST /qv-api?createaccount",
                    R"({"response": {"status": "error", "description": "Signups are closed"}})");
    QVInitialScreen& s = Open(0);
    s.buttonOmnia->PerformClick();
    s.checkQVOCreateMasterPasswordDiff->PerformClick(); // the account password becomes the master password
    FinishAnimation();
    Type("textQVOCreateUserId", u"joe");
    Type("textQVOCreateEmail", u"joe@example.org");
    Type("textQVOCreatePassword", kA);
    Type("textQVOCreateVerifyPassword", kA);
    s.buttonQVOCreate->PerformClick();
    EXPECT_EQ(LastAlert(), "Signups are closed");
    EXPECT_FALSE(s.result);
    EXPECT_TRUE(s.isRunning);
    // The master password is set although the service refused the account, so a second attempt
    // starts from a session that already has it.
    EXPECT_EQ(g_pSharedData->GetMasterPassword(), kA) << "no protected item: the account password is the master password";

    // The request carried the password's digest, never the password.
    const std::vector<kvaccount::Request> requests = m_service.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().path, "/qv-api?createaccount");
    EXPECT_NE(requests.back().body.find("\"login\":\"joe\""), std::string::npos) << requests.back().body;
    // Searching the whole body also catches the password in a field where nobody would look for
    // it.
    EXPECT_EQ(requests.back().body.find(U8(kA)), std::string::npos) << requests.back().body;

    // Created: the account's login item, protected with the master password, and a synchronisation asked.
    // The menu-bar program runs (its service name is held) and answers that it is alive; then the request comes.
    platform::NamedService tray;
    int errorNumber = 0;
    ASSERT_TRUE(tray.Register(QvServiceNameForApp(kQVTrayIcon), errorNumber)) << errorNumber;
    std::vector<std::string> asked;
    m_hub->AddObserver(kQVBroadcast, kQVTrayIcon,
                       [&](const QVDistributedNotification&) { m_hub->Post({kQVIamAlive, kQVTrayIcon, {}}); });
    m_hub->AddObserver(kQVCommonNotifications, kQVStartSync,
                       [&](const QVDistributedNotification& n) { asked.push_back(n.object); });
    m_service.Reply("POST /qv-api?createaccount", R"({"response": {"status": "ok"}})");
    // A repetition that differs is refused with 1817 around 1818. The reply for success is already
    // in place, so a request sent in spite of the mismatch would end in success and not in this
    // alert.
    Type("textQVOCreateVerifyPassword", kB);
    s.buttonQVOCreate->PerformClick();
    EXPECT_EQ(LastAlert(), Text(1817, CLocalizedString(1818)));
    Type("textQVOCreateVerifyPassword", kA);
    s.buttonQVOCreate->PerformClick();
    EXPECT_TRUE(s.result) << LastAlert();
    EXPECT_FALSE(s.isRunning);
    // The box was unticked, so the account password and the master password are the same kA: it
    // opens the item and is also the password inside.
    EXPECT_EQ(StoredAccount(kA), "joe:" + U8(kA));
    EXPECT_TRUE(Until([&] { return !asked.empty(); }, 10s)) << "a synchronisation is asked for";
}

TEST_F(InitialScreenServiceTest, NewAccountWithASeparateMasterPasswordAsksForItWhenTheSessionHasNone)
{
    // The item is protected with kB and the account will get kA, so a mix-up of the two shows in
    // StoredAccount. LogOn has no counterpart here: the session does not know kB, hence the
    // prompt.
    WriteItem(u"Bank", kB);
    m_service.Reply("POST /qv-api?createaccount", R"({"response": {"status": "ok"}})");
    QVInitialScreen& s = Open(0);
    EXPECT_FALSE(s.mode0_createMP);
    Type("textQVOCreateUserId", u"joe");
    Type("textQVOCreateEmail", u"joe@example.org");
    Type("textQVOCreatePassword", kA);
    Type("textQVOCreateVerifyPassword", kA);
    // The prompt cancelled: 1817 with 1823, nothing created.
    m_user->steps.push_back([](Window&) -> std::optional<long> { return kModalResponseAbort; });
    s.buttonQVOCreate->PerformClick();
    EXPECT_EQ(LastAlert(), Text(1817, CLocalizedString(1823)));
    // The master password is asked for before the service is contacted. A cancelled prompt
    // therefore leaves no account on the service that could not be stored locally.
    EXPECT_TRUE(m_service.Requests().empty());
    // The master password typed: the item is protected with it.
    m_user->steps.push_back(TypeInPrompt(U8(kB)));
    s.buttonQVOCreate->PerformClick();
    EXPECT_TRUE(s.result) << LastAlert();
    EXPECT_EQ(StoredAccount(kB), "joe:" + U8(kA));
}

// ---- an existing account: the batch run of a real menu-bar program ----

class InitialScreenBatchTest : public InitialScreenServiceTest
{
protected:
    bool WithStorage() const override { return true; }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(InitialScreenServiceTest::SetUp());
        m_storage = m_service.AccountFolder("joe");
        fs::create_directories(m_storage);
        m_programs = Path(".local/lib/kelvanor");
        fs::create_directories(m_programs);
        // Confirms that the screen will look for the program in m_programs, so what a test places
        // there is what gets started.
        ASSERT_EQ(QVMacSettings::trayAppPath(), m_programs + "/kelvanor-tray");
    }
    void UseRealProgram() { fs::create_symlink(KV_TRAY_PEER, m_programs + "/kelvanor-tray"); }
    /** A stand-in that records its arguments and input, then ends as mode says. */
    void UseStandIn(const std::string& mode)
    {
        const std::string path = m_programs + "/kelvanor-tray";
        // Removes the program of a previous case first. Through a link, writing would change the
        // link's target instead of this path.
        fs::remove(path);
        // The script writes its arguments joined by zero bytes and then reads its input to the
        // end, so it finishes when the screen closes its side of the pipe. The mode kill makes it
        // end by a signal, exit0 gives code 0, and any other mode gives code 1.
        std::ofstream(path) << "#!" << kvaccount::AccountService::Python() << "\n"
                            << "import os, signal, sys\n"
                            << "open('" << Path("argv") << "', 'w').write('\\0'.join(sys.argv[1:]))\n"
                            << "open('" << Path("stdin") << "', 'w').write(sys.stdin.read())\n"
                            << (mode == "kill" ? "os.kill(os.getpid(), signal.SIGKILL)\n" : "")
                            << "sys.exit(" << (mode == "exit0" ? 0 : 1) << ")\n";
        fs::permissions(path, fs::perms::owner_all);
    }
    void PutRemote(const std::string& name, const std::string& body)
    {
        std::ofstream(m_storage + "/" + name, std::ios::binary) << body;
        // The files are written by the test's user and served by the storage server, so the whole
        // tree is opened to everyone after each write, including folders made since the last call.
        chmod(m_storage.c_str(), 0777);
        for (const auto& e : fs::recursive_directory_iterator(m_storage))
            chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
    }
    std::string Local(const std::string& name)
    {
        std::ifstream in(m_data + "/" + name, std::ios::binary);
        if (!in)
            return "<missing>";
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    /** Starts the run on the existing-account tab. */
    void Sync(QVInitialScreen& s, const CStringW& password)
    {
        // Type works on m_screen, so s has to be the screen of the latest Open.
        s.buttonOmnia->PerformClick();
        s.radioQVOExisting->PerformClick();
        Type("textQVOExistingUserId", u"joe");
        Type("textQVOExistingPassword", password);
        s.buttonQVOSync->PerformClick();
    }
    // False means that the time limit of Until ran out with the run still going. It says nothing
    // about success, which is in result.
    bool Ended(QVInitialScreen& s) { return Until([&] { return !s.inSync; }); }

    std::string m_storage, m_programs;
};

TEST_F(InitialScreenBatchTest, ExistingAccountComesDownThroughTheMenuBarProgram)
{
    UseRealProgram();
    // A remote item and the account's own "Contact Info", protected with the account password.
    WriteItem(u"Contact Info", u"");
    // The exact bytes are kept, because the item must come back unchanged and not merely under the
    // same name.
    const std::string localContact = Local("Contact Info.qvp");
    {
        CPasscard pc;
        pc.m_sMatchURL = u"https://example.com/bank";
        pc.AddField(u"pass", u"secret", QvFieldPassword, 0);
        pc.SetEncrypted(1);
        pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
        pc.SetPassword(u"s3cret");
        CStringW err;
        // Stored outside the data folder and then copied to the remote account as bytes, so that
        // its arrival in the data folder can only come from the run.
        ASSERT_TRUE(pc.StorePasscard(W(Path("remote-bank.qvp")), 0, err));
    }
    std::ifstream bank(Path("remote-bank.qvp"), std::ios::binary);
    std::stringstream bankBytes;
    bankBytes << bank.rdbuf();
    PutRemote("Bank.qvp", bankBytes.str());

    QVInitialScreen& s = Open(0);
    double bestProgress = 0;
    Sync(s, u"s3cret");
    ASSERT_TRUE(s.inSync) << LastAlert();
    EXPECT_FALSE(s.progressQVOExistingSync->IsHidden());
    EXPECT_FALSE(s.buttonQVOSync->IsEnabled());
    // The command line holds the mode and the login only.
    std::ifstream cmdline("/proc/" + std::to_string(s.lastSyncPid) + "/cmdline", std::ios::binary);
    std::stringstream argv;
    argv << cmdline.rdbuf();
    if (!argv.str().empty()) { // not yet ended
        // The arguments are separated by zero bytes, so the length is given explicitly: 1 + 9 + 1
        // + 3 + 1 = 15 characters for the closing zero of the path, the mode, a zero, the login
        // and a zero.
        EXPECT_EQ(argv.str(), QVMacSettings::trayAppPath() + std::string("\0--syncQVO\0joe\0", 15));
    }
    EXPECT_EQ(Local("Contact Info.qvp"), "<missing>") << "set aside while the run goes";
    ASSERT_TRUE(Until([&] {
        // The highest value is gathered while waiting, since the bar may be reset when the run
        // ends. An indeterminate bar has no value of its own and counts as 0.
        bestProgress = std::max(bestProgress, s.progressQVOExistingSync->IsIndeterminate()
                                                  ? 0.0
                                                  : s.progressQVOExistingSync->DoubleValue());
        return !s.inSync;
    })) << "the run ends";
    EXPECT_TRUE(m_user->alerts.empty()) << LastAlert();
    EXPECT_EQ(Local("Bank.qvp"), bankBytes.str());
    EXPECT_EQ(Local("Contact Info.qvp"), localContact) << "no Contact Info came down: the local one is back";
    EXPECT_EQ(Local(U8(kQvContactInfoAsideName)), "<missing>");
    EXPECT_GT(bestProgress, 0.0) << "progress reached the bar";
    EXPECT_TRUE(s.result);
    EXPECT_FALSE(s.isRunning);
    // The account password opens the data: the account is stored under it.
    EXPECT_EQ(StoredAccount(u"s3cret"), "joe:s3cret");
    EXPECT_EQ(g_pSharedData->GetMasterPassword(), CStringW(u"s3cret"));
}

TEST_F(InitialScreenBatchTest, AWrongPasswordFailsAndAWrongMasterPasswordIsAskedAgain)
{
    UseRealProgram();
    // Protected with kB, so the account password s3cret does not open the local data and the
    // screen has to ask before it can store the account.
    WriteItem(u"Contact Info", kB);
    const std::string localContact = Local("Contact Info.qvp");
    QVInitialScreen& s = Open(0);
    // The storage refuses the password: the run's own error, the local item back.
    Sync(s, u"wrong");
    ASSERT_TRUE(Ended(s));
    EXPECT_FALSE(s.result);
    EXPECT_TRUE(s.isRunning) << "open for another attempt";
    EXPECT_FALSE(LastAlert().empty());
    // The item was set aside for the run, so a failed run has to put it back before another
    // attempt can start.
    EXPECT_EQ(Local("Contact Info.qvp"), localContact);

    // The right password, but the data is protected with another master password: asked, then stored.
    m_user->alerts.clear();
    m_user->steps.push_back(TypeInPrompt(U8(kA))); // wrong: the prompt refuses, cancelled
    Type("textQVOExistingPassword", u"s3cret");
    s.buttonQVOSync->PerformClick();
    ASSERT_TRUE(Ended(s));
    // The run and the storing of the account are judged apart: the data came down, so the result
    // is true although the cancelled prompt left the account unstored.
    EXPECT_TRUE(s.result) << LastAlert();
    EXPECT_EQ(StoredAccount(kB), "") << "cancelled: not stored";
    ASSERT_GE(m_user->modalTitles.size(), 1u);

    QVInitialScreen& t = Open(0);
    m_user->steps.push_back(TypeInPrompt(U8(kB)));
    Sync(t, u"s3cret");
    ASSERT_TRUE(Ended(t));
    EXPECT_TRUE(t.result) << LastAlert();
    EXPECT_EQ(StoredAccount(kB), "joe:s3cret");
}

TEST_F(InitialScreenBatchTest, OneTimeCodeIsAskedAndSentOnceWithTheNextAttempt)
{
    UseRealProgram();
    m_service.Script(R"({"accounts": {"joe": "s3cret"}, "otp": {"joe": "424242"}})");
    PutRemote("Bank.qvp", "bank\n");
    QVInitialScreen& s = Open(0);
    // Unlike TypeInPrompt this step does not press Cancel after OK, as the code is not judged by
    // the prompt but by the service during the next run.
    m_user->steps.push_back([](Window& w) -> std::optional<long> {
        if (auto* f = dynamic_cast<TextField*>(ScreenView(*w.ContentView(), "password")))
            f->SetStringValue("424242");
        if (auto* ok = dynamic_cast<Button*>(ScreenView(*w.ContentView(), "ok")))
            ok->PerformClick();
        return std::nullopt;
    });
    Sync(s, u"s3cret");
    // The first run asks for the code; the second brings the data.
    ASSERT_TRUE(Until([&] { return !s.inSync && s.trayAppSync == nullptr && (s.result || !s.lastError.IsEmpty()); }));
    EXPECT_TRUE(s.result) << U8(s.lastError);
    EXPECT_TRUE(s.qvoOTP.IsEmpty()) << "used for one attempt only";
    EXPECT_EQ(Local("Bank.qvp"), "bank\n");
    int withCode = 0;
    for (const auto& r : m_service.Requests())
        if (r.headers.count("x-zot-auth-alt-otp") != 0)
            ++withCode;
    EXPECT_GE(withCode, 1);
}

TEST_F(InitialScreenBatchTest, TheStandInShowsInputArgumentsAndEveryWayARunEnds)
{
    WriteItem(u"Contact Info", u"");
    const std::string localContact = Local("Contact Info.qvp");
    struct Case
    {
        const char* mode;
        std::string alert;
    };
    const Case cases[] = {
        {"missing", Text(1822)},
        {"kill", Text(1824)},
        {"exit1", Text(1824)},
        {"exit0", ""}, // a normal end without a notification: a success
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        m_user->alerts.clear();
        // Removes the input recorded by the previous case, so that the comparison below cannot be
        // met by an old file.
        fs::remove(Path("stdin"));
        if (std::string(c.mode) == "missing")
            fs::remove(m_programs + "/kelvanor-tray");
        else
            UseStandIn(c.mode);
        QVInitialScreen& s = Open(0);
        Sync(s, u"s3cret");
        const bool started = std::string(c.mode) != "missing";
        // The run's flag in the shared segment, as a run that ended without clearing it leaves it.
        if (started)
            QvSetSyncBusy(1);
        ASSERT_TRUE(Ended(s));
        EXPECT_EQ(LastAlert(), c.alert);
        EXPECT_EQ(s.result, c.alert.empty());
        EXPECT_EQ(Local("Contact Info.qvp"), localContact) << "back: none came down";
        EXPECT_EQ(Local(U8(kQvContactInfoAsideName)), "<missing>");
        if (started) {
            EXPECT_EQ(QvGetSyncBusy(), 0) << "the ended run's flag is cleared";
            std::ifstream in(Path("stdin"));
            std::stringstream input;
            input << in.rdbuf();
            // The password travels through the pipe and not as an argument. Each value ends with a
            // newline, so an empty code still gives a line of its own.
            EXPECT_EQ(input.str(), "s3cret\n\n") << "the password, then an empty code";
            std::ifstream args(Path("argv"));
            std::stringstream argv;
            argv << args.rdbuf();
            // Here the script leaves out its own path and no zero follows the last argument, so
            // the length is 9 + 1 + 3 = 13.
            EXPECT_EQ(argv.str(), std::string("--syncQVO\0joe", 13));
        }
    }
}

TEST_F(InitialScreenBatchTest, ClosedWhileTheRunGoesPutsTheContactInfoBack)
{
    UseStandIn("exit1");
    WriteItem(u"Contact Info", u"");
    const std::string localContact = Local("Contact Info.qvp");
    QVInitialScreen& s = Open(0);
    Sync(s, u"s3cret");
    ASSERT_TRUE(s.inSync);
    EXPECT_EQ(Local("Contact Info.qvp"), "<missing>");
    // The loop has not turned since the run was started, so the screen has not yet noticed any
    // end. It is its destruction that must put the item back.
    m_screen.reset();
    EXPECT_EQ(Local("Contact Info.qvp"), localContact);
    EXPECT_EQ(Local(U8(kQvContactInfoAsideName)), "<missing>");
    Until([] { return false; }, 2s); // the one-second check would have come
}

TEST_F(InitialScreenBatchTest, TheAccountsOwnContactInfoComesDownAndTheLocalCopyGoes)
{
    UseRealProgram();
    WriteItem(u"Contact Info", u"");
    {
        CPasscard pc;
        pc.m_sMatchURL = u"https://example.com/identity";
        pc.AddField(u"name", u"Joe Account", QvFieldText, 0);
        pc.SetEncrypted(1);
        pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
        // Protected with the account password, so after the download the same password opens the
        // data and the account is stored without a prompt.
        pc.SetPassword(u"s3cret");
        CStringW err;
        ASSERT_TRUE(pc.StorePasscard(W(Path("remote-contact.qvp")), 0, err));
    }
    std::ifstream in(Path("remote-contact.qvp"), std::ios::binary);
    std::stringstream remote;
    remote << in.rdbuf();
    PutRemote("Contact Info.qvp", remote.str());
    // Makes sure the two versions differ, because otherwise the comparison after the run could not
    // tell the account's item from the local one.
    ASSERT_NE(Local("Contact Info.qvp"), remote.str());

    QVInitialScreen& s = Open(0);
    Sync(s, u"s3cret");
    ASSERT_TRUE(s.inSync) << LastAlert();
    ASSERT_TRUE(Ended(s));
    EXPECT_TRUE(s.result) << LastAlert();
    EXPECT_EQ(Local("Contact Info.qvp"), remote.str()) << "the account's own";
    EXPECT_EQ(Local(U8(kQvContactInfoAsideName)), "<missing>") << "the local copy is deleted after the success";
    EXPECT_EQ(QvGetSyncBusy(), 0);
    EXPECT_EQ(StoredAccount(u"s3cret"), "joe:s3cret");
}

// A real batch run against an account that another computer holds locked:
// the run fails with the lock, the screen asks whether to override it, and
// Yes starts the run again overriding the lock, which then brings the data.
TEST_F(InitialScreenBatchTest, AnotherComputersLockOffersToOverrideIt)
{
    UseRealProgram();
    {
        CPasscard pc;
        pc.m_sMatchURL = u"https://example.com/bank";
        pc.AddField(u"pass", u"secret", QvFieldPassword, 0);
        pc.SetEncrypted(1);
        pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
        pc.SetPassword(u"s3cret");
        CStringW err;
        ASSERT_TRUE(pc.StorePasscard(W(Path("remote-bank.qvp")), 0, err));
    }
    std::ifstream bank(Path("remote-bank.qvp"), std::ios::binary);
    std::stringstream bankBytes;
    bankBytes << bank.rdbuf();
    PutRemote("Bank.qvp", bankBytes.str());
    // PutRemote creates files but no folders, so the folder of the lock file is made first; the
    // call then opens its permissions too.
    fs::create_directories(m_storage + "/_xwdata_");
    PutRemote("_xwdata_/lock.xwl", "By: Kelvanor Online.other@elsewhere at: 2020.01.02 03:04:05 +0100\n/far/away");
    std::vector<std::string> runs;
    // Notes the result code of each run in the order of arrival, which tells the run that met the
    // lock from the one that overrode it.
    const auto token = m_hub->AddObserver(kQVCommonNotifications, QVCommon_SyncComplete,
                                         [&](const QVDistributedNotification& n) {
                                             runs.push_back(std::to_string(QvInfoInt(n.userInfo, kQVResultKey)));
                                         });
    // The answer is queued before the run starts, since the question comes up while Until turns
    // the loop and nothing could answer it then.
    m_prompts.QueueBox(QV_IDYES);
    QVInitialScreen& s = Open(0);
    Sync(s, u"s3cret");
    ASSERT_TRUE(s.inSync) << LastAlert();
    // Waits for the result and not for Ended, because the first run also ends, without success,
    // when it meets the lock.
    ASSERT_TRUE(Until([&] { return s.result; })) << "the second run ends: " << LastAlert();
    m_hub->RemoveObserver(token);
    ASSERT_EQ(m_prompts.m_calls.size(), 1u) << "the question was asked";
    EXPECT_EQ(U8(m_prompts.m_calls[0].text), Text(2743));
    ASSERT_GE(runs.size(), 2u);
    // The observer stores decimal text, so 0x1012 is compared as 4114.
    EXPECT_EQ(runs[0], std::to_string(0x1012)) << "the first run stopped at the lock";
    EXPECT_EQ(runs.back(), "2");
    EXPECT_TRUE(m_user->alerts.empty()) << LastAlert();
    EXPECT_EQ(Local("Bank.qvp"), bankBytes.str());
    EXPECT_EQ(StoredAccount(u"s3cret"), "joe:s3cret");
}

} // namespace
