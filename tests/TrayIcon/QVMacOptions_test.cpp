// The options window run modally with a scripted user over a scratch data
// folder: the master-password pane in front of the panes, what Save stores
// (read back from the options file), failures to store, a policy's option,
// the panes' own rules, and the domain-equivalence table.

#include "QVMacOptions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <functional>
#include <sstream>

#include "IconAppDelegate.h"
#include "MacInterfaceFile.h"
#include "MacSettingsStore.h"
#include "MacUserDefaults.h"
#include "QVDomainEquivalenceTable.h"
#include "QVExternalAppController.h"
#include "QVMacOptionsPanes.h"
#include "QvAgentInstall.h"
#include "QvDomainMatch.h"
#include "QvOptions.h"
#include "QvPrompts.h"
#include "QVNotification.h"
#include "QvSharedData.h"
#include "TrayData_fixture.h"
#include "qv-options.h"
#include "ui/Application.h"
#include "ui/ShortcutRecorder.h"
#include "runloop/RunLoop.h"
#include "ui/Window.h"
#include "zot-path.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

// ProtectWithMaster encrypts a login with this text and LogOn caches it, so typing the same text
// into a password field is the right answer throughout these cases.
constexpr const char16_t* kMaster = u"correct horse 7";

// Plays the user for modal windows: a window that starts running takes the next step from the
// front of the queue. A window opened from inside a step takes the step after it, which is why
// nested prompts are scripted with push_front. With no step left the run is aborted, so an
// unexpected window ends instead of waiting for input.
struct OptionsUser : ScriptedResponder
{
    using Step = std::function<std::optional<long>(Window&)>;
    std::deque<Step> steps;
    std::optional<long> ModalWindow(Window& w) override
    {
        if (steps.empty())
            return kModalResponseAbort;
        // The step is moved out and popped before it runs, because it may push further steps or
        // open another modal window that enters this method again. Popping afterwards would remove
        // a step pushed to the front in the meantime.
        Step step = std::move(steps.front());
        steps.pop_front();
        return step(w);
    }
};

// Searches depth first and returns the first view with the identifier, or null. Besides the
// subviews it goes through the view of every tab item, so a control can be found and changed while
// its pane is not the one showing.
View* OptionsFindView(View& root, const std::string& id)
{
    if (root.Identifier() == id)
        return &root;
    for (const auto& sub : root.Subviews())
        if (View* found = OptionsFindView(*sub, id))
            return found;
    if (auto* tabs = dynamic_cast<TabView*>(&root))
        for (std::size_t i = 0; i < tabs->NumberOfTabViewItems(); ++i)
            if (auto v = tabs->TabViewItemAt(i)->GetView())
                if (View* found = OptionsFindView(*v, id))
                    return found;
    return nullptr;
}

// Finds a control by identifier and type. A missing view and a view of another type both end in
// the exception, so a step can use the reference without a null check.
template <typename T>
T& OptFind(Window& w, const char* id)
{
    auto* v = dynamic_cast<T*>(OptionsFindView(*w.ContentView(), id));
    if (v == nullptr)
        throw std::runtime_error(std::string("no view ") + id);
    return *v;
}

// Sets the state directly. Steps that depend on what the button's action does, such as enabling
// other controls, use PerformClick instead.
void Tick(Window& w, const char* id, bool on)
{
    OptFind<Button>(w, id).SetState(on ? kOnState : kOffState);
}

// Runs the options window over the scratch data folder. m_user answers modal windows, m_prompts
// records message boxes while m_scope is alive, and m_timerCharges counts calls of the second
// update hook. Application, hooks and prompts are shared by the process, so SetUp installs them
// for a case and TearDown takes them down again.
class MacOptionsTest : public kvtest::TrayDataTest
{
protected:
    void SetUp() override
    {
        kvtest::TrayDataTest::SetUp();
        Application::ResetShared();
        App().SetScript(m_user);
        m_scope = std::make_unique<CQvPromptScope>(&m_prompts, nullptr);
        // The first hook answers false and leaves its text alone; the second counts how often
        // saving recharges the update timer. It captures this fixture, so it has to be removed
        // before the fixture goes away.
        QVMacOptions::setUpdateHooks([](bool, CStringW&) { return false; }, [this] { ++m_timerCharges; });
    }
    // Takes things down in the reverse direction of SetUp: first the hooks that may point into
    // this case, then the prompt scope and the application, and last the base fixture with the
    // data folder that the others work on.
    void TearDown() override
    {
        QVMacOptions::setUpdateHooks(nullptr, nullptr);
        QVMacOptions::setCreateAccountHook(nullptr);
        // A call to the menu-bar program still waiting for its answer watches
        // the hub, which ends with the case.
        QVExternalAppController::ResetProcessState();
        m_scope.reset();
        Application::ResetShared();
        kvtest::TrayDataTest::TearDown();
    }

    /** A protected login, so that the master password can be checked. */
    void ProtectWithMaster()
    {
        CPasscard pc;
        pc.m_sMatchURL = pc.m_sGotoURL = u"https://example.com/";
        pc.AddField(u"user", u"alice", QvFieldText, 0);
        pc.SetEncrypted(1);
        pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
        pc.SetPassword(kMaster);
        CStringW err;
        ASSERT_TRUE(pc.StorePasscard(ZotConcatFilePath(m_folder, u"Protected.qvp"), 0, err)) << kvtest::Printable(err);
        Refresh();
    }
    // Starts a case with the master password already in the session, so the window opens directly
    // on the wanted pane. ThePasswordPaneComesFirst uses ProtectWithMaster alone and gets the
    // password pane instead.
    void LogOn()
    {
        ProtectWithMaster();
        g_Settings.AddCachedPassword(kMaster);
    }
    // Loads the file from disk again, so a case sees what was really stored and not what
    // g_Settings holds in memory. A failed load is reported as a non-fatal failure and the options
    // object is returned all the same.
    CQvDataOptions ReadOptions()
    {
        CQvDataOptions options;
        CStringW err;
        EXPECT_TRUE(QvLoadOptionFromFile(ZotConcatFilePath(m_folder, u"options.qvo"), options, err)) << kvtest::Printable(err);
        return options;
    }
    // Counts the message boxes among the recorded calls; calls of another kind add 0. Saves that
    // should be silent expect 0.
    std::size_t Boxes() const
    {
        std::size_t n = 0;
        for (const auto& c : m_prompts.m_calls)
            n += c.kind == CQvScriptedPrompts::Call::kBox;
        return n;
    }

    std::shared_ptr<OptionsUser> m_user = std::make_shared<OptionsUser>();
    CQvScriptedPrompts m_prompts;
    std::unique_ptr<CQvPromptScope> m_scope;
    int m_timerCharges = 0;
};

TEST_F(MacOptionsTest, ThePasswordPaneComesFirstAndOpensTheWantedPane)
{
    ProtectWithMaster();
    // Starts as true, so that nothing but the refused inner call can make it false.
    bool second = true;
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        QVMacOptions* options = QVMacOptions::running();
        EXPECT_NE(options, nullptr);
        // Six items, five rows; the list already points at the Sync pane.
        EXPECT_EQ(options->tabView->NumberOfTabViewItems(), 6u);
        EXPECT_EQ(options->tableView->NumberOfRows(), 5);
        EXPECT_EQ(options->tableView->SelectedRow(), 2);
        EXPECT_EQ(options->tabView->IndexOfSelectedTabViewItem(), QVMacOptions_PasswordPane);
        EXPECT_FALSE(options->buttonSave->IsEnabled());
        EXPECT_EQ(w.FirstResponder(), &OptFind<TextField>(w, "passwordText"));
        EXPECT_EQ(std::any_cast<std::string>(options->ObjectValue(*options->tableView, nullptr, 3)), "Updates");
        // A second window is refused while this one runs.
        second = QVMacOptions::showModal(0, false) != 0;

        OptFind<TextField>(w, "passwordText").SetStringValue("wrong one");
        // A wrong password keeps the window on the password pane and shows the error text. The
        // right one below must hide that text again, enable Save and move on to the pane asked for
        // in showModal.
        OptFind<Button>(w, "unlock").PerformClick();
        EXPECT_FALSE(OptFind<TextField>(w, "errorText").IsHidden());
        EXPECT_EQ(OptFind<TextField>(w, "errorText").StringValue(),
                  "You entered password that is different from your current Master Password. Please enter your "
                  "current Master Password");
        EXPECT_EQ(options->tabView->IndexOfSelectedTabViewItem(), QVMacOptions_PasswordPane);

        OptFind<TextField>(w, "passwordText").SetStringValue(QvUnicodeToUtf8(kMaster).GetString());
        OptFind<Button>(w, "unlock").PerformClick();
        EXPECT_EQ(options->tabView->IndexOfSelectedTabViewItem(), QVMacOptions_Sync);
        EXPECT_TRUE(options->buttonSave->IsEnabled());
        EXPECT_TRUE(OptFind<TextField>(w, "errorText").IsHidden());
        OptFind<Button>(w, "cancel").PerformClick();
        return std::nullopt;
    });
    // The result is 0 because the step ends with Cancel. The unlocking outlives the window all the
    // same: the last check finds the master password entered.
    EXPECT_EQ(QVMacOptions::showModal(QVMacOptions_Sync, false), 0);
    EXPECT_FALSE(second);
    EXPECT_FALSE(QVMacOptions::isModalRunning());
    EXPECT_TRUE(QVMacSettings::sharedInstance().isMasterPasswordEntered());
}

TEST_F(MacOptionsTest, SaveStoresEveryPaneAsTheOptionsFileReadsBack)
{
    LogOn();
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        // Only the General pane is looked at; the others' controls are changed all the same.
        Tick(w, "checkOpenInSameWindow", false);
        Tick(w, "checkAutoSaveEnabled", false);
        Tick(w, "checkBookmarksAndLoginsTogether", false);
        Tick(w, "checkAutoLogoff", true);
        OptFind<TextField>(w, "textAutoLogoff").SetStringValue("15");
        Tick(w, "checkScreensaverLogoff", false);
        Tick(w, "checkScreenLockedLogoff", false);
        Tick(w, "checkDualPassword", true);
        Tick(w, "checkAutoUpdate", true);
        OptFind<Button>(w, "checkAutoUpdate").PerformClick(); // the action copies the box
        // Two clicks leave the box as Tick set it: on, then off, then on. That runs the button's
        // action and still gives AutoUpdateWelcome the value "1".
        OptFind<Button>(w, "checkAutoUpdate").PerformClick();
        OptFind<TextField>(w, "textInterval").SetStringValue("7");
        OptFind<Button>(w, "save").PerformClick();
        return std::nullopt;
    });
    EXPECT_EQ(QVMacOptions::showModal(QVMacOptions_General, false), 1);
    EXPECT_EQ(Boxes(), 0u);

    const CQvDataOptions options = ReadOptions();
    struct Case
    {
        const char* name;
        const char* value;
    };
    // Some options are stored the other way round or under a different idea: unticking "open in
    // same window" gives ToolbarOpensNewWindow "1", and ticking the dual password gives
    // EncryptionKeyScheme "1". The minutes typed as 15 arrive as AutoForgetTime "15".
    const Case cases[] = {
        {"ToolbarOpensNewWindow", "1"},  {"AutoSaveEnable", "0"},     {"ShowBookmarksAndLoginsTogether", "0"},
        {"AutoForgetTime", "15"},        {"AutoLogoffScreensaverStart2", "0"}, {"AutoLogoffOnUserSwitch2", "0"},
        {"EncryptionKeyScheme", "1"},    {"AutoUpdateWelcome", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStringA value;
        EXPECT_TRUE(options.GetValue("[OPTIONS]", c.name, value));
        EXPECT_STREQ(value.GetString(), c.value);
    }
    // No browser is installed here, so none was chosen; the domain section is written.
    uint32_t count = 7;
    EXPECT_TRUE(options.GetValue("[DOMAINS EQUIV]", "DomEqCount", count));
    EXPECT_EQ(count, 0u);
    CMacUserDefaults defaults(kQvTrayDefaultsId);
    ZotTermErr err;
    CStringW errText;
    // The update interval is kept in the tray program's defaults and not in options.qvo, so it is
    // loaded from there through a new object. The save must also have recharged the timer once.
    defaults.Load(err, errText);
    EXPECT_EQ(defaults.GetInteger(u"UpdateCheckInterval", 0), 7);
    EXPECT_EQ(m_timerCharges, 1);
}

TEST_F(MacOptionsTest, AnOptionsFileThatCannotBeWrittenKeepsTheWindowOpenWithTheWritersText)
{
    LogOn();
    // A folder where the file should be: neither read nor replaced, even
    // for a process that permissions do not stop.
    ASSERT_EQ(::mkdir(Path("data/options.qvo").c_str(), 0700), 0);
    int saves = 0;
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        Tick(w, "checkAutoSaveEnabled", false);
        OptFind<Button>(w, "save").PerformClick();
        // Counted after the click returns, which shows that the failed save came back to this
        // step. The window is then closed with Cancel, and that is why showModal answers 0.
        ++saves;
        // Still running: the user sees why and may cancel.
        EXPECT_EQ(App().ModalWindow(), &w);
        OptFind<Button>(w, "cancel").PerformClick();
        return std::nullopt;
    });
    EXPECT_EQ(QVMacOptions::showModal(QVMacOptions_General, false), 0);
    EXPECT_EQ(saves, 1);
    // The domain table says its own failure; the window's box says the options'.
    ASSERT_EQ(Boxes(), 2u);
    EXPECT_NE(m_prompts.m_calls.back().text.Find(u"options.qvo"), -1) << kvtest::Printable(m_prompts.m_calls.back().text);
}

TEST_F(MacOptionsTest, AnOptionHeldByAPolicyStaysWithoutAMessage)
{
    LogOn();
    const std::string policies = Path("policies.json");
    std::ofstream(policies) << "{\"HKEY_LOCAL_MACHINE\": {\"Software\": {\"Tandrel Systems\": {\"Kelvanor\": "
                               "{\"Policies\": {\"AutoSaveEnable\": 1}}}}}}";
    ASSERT_EQ(::chmod(policies.c_str(), 0644), 0);
    // This process created the policy file, so its own effective user id goes along with the path.
    // The setting lives in a process-wide object; the default file and id 0 are put back below so
    // that later cases do not run under this policy.
    GetSafeRegData().SetPolicyFile(QvUtf8ToUnicode(policies.c_str()), uint32_t(::geteuid()));
    Refresh();
    // Makes sure the policy is in force before the window opens. Without it the later checks could
    // pass although no option was held.
    ASSERT_TRUE(g_Settings.GetAutoSaveEnable());
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        Tick(w, "checkAutoSaveEnabled", false);
        OptFind<Button>(w, "save").PerformClick();
        return std::nullopt;
    });
    EXPECT_EQ(QVMacOptions::showModal(QVMacOptions_General, false), 1);
    GetSafeRegData().SetPolicyFile(kSafeRegPolicyFile, 0);
    EXPECT_EQ(Boxes(), 0u);
    EXPECT_TRUE(g_Settings.GetAutoSaveEnable());
    CStringA value;
    // The save succeeds and the box was unticked, yet the options file gets no AutoSaveEnable
    // entry: an option held by a policy is left out and not stored as "0".
    EXPECT_FALSE(ReadOptions().GetValue("[OPTIONS]", "AutoSaveEnable", value));
}

TEST_F(MacOptionsTest, GeneralPaneShortcutAndLaunchAtLogin)
{
    LogOn();
    {
        CMacUserDefaults defaults(kQvTrayDefaultsId);
        // Key code 40 with Command and Alternate is the shortcut that the recorder shows below as
        // "Ctrl+Alt+K".
        QVMacSettings::setMenuShortcutCode(defaults, 40, kCommandKeyMask | kAlternateKeyMask, true);
        ZotTermErr err;
        CStringW errText;
        ASSERT_TRUE(defaults.Synchronize(err, errText)) << kvtest::Printable(errText);
    }
    int hotKeyChanges = 0;
    // The hook refers to a local counter, and TearDown does not clear this hook, so the case
    // removes it itself as soon as the window has closed.
    QVMacOptions::setMenuHotKeyHook([&] { ++hotKeyChanges; });
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        auto& recorder = OptFind<ShortcutRecorder>(w, "srShortcut");
        EXPECT_EQ(recorder.KeyCode(), 40);
        EXPECT_EQ(recorder.StringValue(), "Ctrl+Alt+K");
        EXPECT_TRUE(OptFind<Button>(w, "checkUseShortcut").State() == kOnState);
        // Backspace empties the recorder: the shortcut goes off though the box stays ticked.
        w.MakeFirstResponder(&recorder);
        recorder.KeyDown(Event::Key(EventType::KeyDown, &w, "\x7f", kKeyCodeDelete, 0));
        // A key code of -1 stands for an empty recorder.
        EXPECT_EQ(recorder.KeyCode(), -1);
        Tick(w, "checkAutoStart", true);
        OptFind<Button>(w, "save").PerformClick();
        return std::nullopt;
    });
    EXPECT_EQ(QVMacOptions::showModal(QVMacOptions_General, false), 1);
    QVMacOptions::setMenuHotKeyHook(nullptr);
    EXPECT_EQ(hotKeyChanges, 1);
    CMacUserDefaults defaults(kQvTrayDefaultsId);
    ZotTermErr err;
    CStringW errText;
    defaults.Load(err, errText);
    std::int64_t code = 0, flags = 0;
    // An empty recorder wins over the ticked box: after the save, menuShortcutCode reports no
    // shortcut in use. The hook was called once for that change.
    EXPECT_FALSE(QVMacSettings::menuShortcutCode(defaults, code, flags));
    EXPECT_TRUE(QVMacSettings::autoStartEnabled());

    // The second run proves both directions: the box opens ticked because the first save switched
    // automatic start on, and saving it unticked switches it off.
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        EXPECT_TRUE(OptFind<Button>(w, "checkAutoStart").State() == kOnState);
        Tick(w, "checkAutoStart", false);
        OptFind<Button>(w, "save").PerformClick();
        return std::nullopt;
    });
    EXPECT_EQ(QVMacOptions::showModal(QVMacOptions_General, false), 1);
    EXPECT_FALSE(QVMacSettings::autoStartEnabled());
}

TEST_F(MacOptionsTest, SecurityPaneKeyringBoxDisablesLogOffAndACancelledPromptUnticksIt)
{
    LogOn();
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        // Clicked rather than set, because the button's action is what disables the log-off
        // controls. The second click turns the box off and must make them usable again; the run is
        // then cancelled.
        OptFind<Button>(w, "checkStoreKeychain").PerformClick();
        for (const char* id : {"checkAutoLogoff", "textAutoLogoff", "stepAutoLogoff", "labelAutoLogoff",
                               "checkScreensaverLogoff", "checkScreenLockedLogoff"}) {
            SCOPED_TRACE(id);
            EXPECT_FALSE(OptFind<Control>(w, id).IsEnabled());
        }
        OptFind<Button>(w, "checkStoreKeychain").PerformClick();
        EXPECT_TRUE(OptFind<Control>(w, "checkAutoLogoff").IsEnabled());
        OptFind<Button>(w, "cancel").PerformClick();
        return std::nullopt;
    });
    EXPECT_EQ(QVMacOptions::showModal(QVMacOptions_Security, false), 0);

    // Logged on with the password pane, then logged off before Save: the
    // keyring copy asks for the master password, and a cancel unticks the box.
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        OptFind<Button>(w, "checkStoreKeychain").PerformClick();
        // Logging off here, with the window already open, leaves the session without the password
        // that the keyring copy needs, so Save has to ask for it.
        g_Settings.Logoff(1, 0);
        // The prompt opens while the Save click below is still being handled, so its step must be
        // at the front of the queue before that click. Without it the prompt would find no step
        // and be aborted.
        m_user->steps.push_front([](Window& prompt) -> std::optional<long> {
            prompt.PerformClose();
            return kModalResponseCancel;
        });
        OptFind<Button>(w, "save").PerformClick();
        EXPECT_FALSE(OptFind<Button>(w, "checkStoreKeychain").State() == kOnState);
        return std::nullopt;
    });
    QVMacOptions::showModal(QVMacOptions_Security, false);
    EXPECT_FALSE(g_Settings.GetStoreMPInSystemProtectedStorage());
}

TEST_F(MacOptionsTest, UpdatePaneShowsOneDayForAStoredZero)
{
    LogOn();
    {
        CMacUserDefaults defaults(kQvTrayDefaultsId);
        // A stored interval of 0 days is not shown as it is: the field opens with "1".
        defaults.SetInteger(u"UpdateCheckInterval", 0);
        ZotTermErr err;
        CStringW errText;
        ASSERT_TRUE(defaults.Synchronize(err, errText));
    }
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        EXPECT_EQ(OptFind<TextField>(w, "textInterval").StringValue(), "1");
        OptFind<Button>(w, "cancel").PerformClick();
        return std::nullopt;
    });
    EXPECT_EQ(QVMacOptions::showModal(QVMacOptions_Update, false), 0);
}

TEST_F(MacOptionsTest, SyncWithoutAnAccountCallsTheCreateAccountHook)
{
    LogOn();
    int calls = 0;
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        OptFind<Button>(w, "createNewAccount").PerformClick(); // no hook: nothing opens
        EXPECT_EQ(App().ModalWindow(), &w);
        // Installed between two clicks so that the same button is tried without and with a hook.
        // It receives the options window as parent. Answering true ends that window: this step
        // returns nullopt without clicking Cancel, and showModal still gives 0.
        QVMacOptions::setCreateAccountHook([&](Window* parent) {
            ++calls;
            EXPECT_EQ(parent, &w);
            return true;
        });
        OptFind<Button>(w, "createNewAccount").PerformClick();
        return std::nullopt;
    });
    EXPECT_EQ(QVMacOptions::showModal(QVMacOptions_Sync, false), 0);
    EXPECT_EQ(calls, 1);
}

// ---- the Sync pane's account ---------------------------------------------------------------

constexpr const char16_t* kItemPassword = u"item pass 9";

/** The online account as stored, read with key; "" when it cannot be read. */
std::string StoredAccount(const CStringW& key)
{
    CStringW login, password, error;
    // A failed read and a successful read with an empty login both give "". A readable account
    // comes back as one text such as "joe:s3cret", which lets a case compare login and password
    // together.
    if (!QVMacSettings::QVOAccountWithMasterPassword(key, &login, &password, &error) || login.IsEmpty())
        return "";
    return std::string(QvUnicodeToUtf8(login).GetString()) + ":" + QvUnicodeToUtf8(password).GetString();
}

// Tests the Sync pane mostly without a modal run: Load builds the panes, the case calls
// updateControls itself, and AnswerPrompts scripts the password prompts that may follow.
// m_promptCount tells how many prompts really opened.
class SyncPaneTest : public MacOptionsTest
{
protected:
    /** The window's panes as loaded, without running it. */
    std::unique_ptr<QVMacOptions> Load()
    {
        auto options = std::make_unique<QVMacOptions>();
        ZotTermErr err;
        CStringW text;
        EXPECT_TRUE(options->load(MacInterfaceFolder(), err, text)) << kvtest::Printable(text);
        return options;
    }
    static std::string Field(QVMacOptions& options, const char* id)
    {
        auto* field = options.tabViewSync->control<TextField>(id);
        return field != nullptr ? field->StringValue() : "<none>";
    }
    /** The prompts the scripted user saw; each is answered by answer (empty: cancelled). */
    void AnswerPrompts(const std::string& answer)
    {
        // The answer is captured by value because the step runs after this call has returned. One
        // call serves one prompt, so a second prompt in the same refresh would need a second call.
        m_user->steps.push_back([this, answer](Window& prompt) -> std::optional<long> {
            ++m_promptCount;
            if (answer.empty()) {
                prompt.PerformClose();
                return kModalResponseCancel;
            }
            OptFind<TextField>(prompt, "password").SetStringValue(answer);
            OptFind<Button>(prompt, "ok").PerformClick();
            return std::nullopt;
        });
    }
    int m_promptCount = 0;
};

TEST_F(SyncPaneTest, TheAccountIsLookedForWithTheMasterThenTheItemPasswordWithoutAsking)
{
    ProtectWithMaster();
    struct Case
    {
        const char* label;
        const char16_t* storedUnder;
        const char16_t* master;
        const char16_t* current;
        bool filled;
    };
    // The account opens with the master password if that fits, and otherwise with the session's
    // item password. In the third row it is stored under kItemPassword: kMaster fails, the current
    // password opens it, and both fields are filled. In the fifth row neither fits, so the fields
    // stay empty.
    const Case cases[] = {
        {"the master password opens it", kMaster, kMaster, u"", true},
        {"the master password first, whatever the item password", kMaster, kMaster, u"unrelated", true},
        {"the item password after a master password that cannot", kItemPassword, kMaster, kItemPassword, true},
        {"the item password alone", kItemPassword, u"", kItemPassword, true},
        {"neither opens it: nothing is asked while loading", kItemPassword, kMaster, u"unrelated", false},
        {"no password in the session", kMaster, u"", u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(QVMacSettings::setQVOAccountWithMasterPassword(c.storedUnder, u"joe", u"s3cret"));
        Refresh();
        // Both session passwords must be in place before Load, since loading the pane is what
        // tries them.
        g_pSharedData->SetMasterPassword(c.master);
        g_pSharedData->SetCurrentPassword(c.current);
        std::unique_ptr<QVMacOptions> options = Load();
        EXPECT_EQ(options->tabViewSync->credentialsWasFilled(), c.filled);
        EXPECT_EQ(Field(*options, "textQVOLogin"), c.filled ? "joe" : "");
        EXPECT_EQ(Field(*options, "textQVOPassword"), c.filled ? "s3cret" : "");
        // The box is ticked in the unreadable rows too: it tells that an account is stored, not
        // that it could be opened.
        EXPECT_TRUE(options->tabViewSync->ticked("checkSync"));
    }
    EXPECT_EQ(m_user->steps.size(), 0u);
}

TEST_F(SyncPaneTest, ARefreshThatMayAskPromptsForTheAccountItemOnceAndTheAnswerFindsItNextTime)
{
    ProtectWithMaster();
    ASSERT_TRUE(QVMacSettings::setQVOAccountWithMasterPassword(kItemPassword, u"joe", u"s3cret"));
    Refresh();
    std::unique_ptr<QVMacOptions> options = Load();
    QVMacOptionsSync& sync = *options->tabViewSync;
    ASSERT_FALSE(sync.credentialsWasFilled());

    // A cancelled prompt: nothing filled, and the next refresh asks again.
    AnswerPrompts("");
    // The argument true allows the refresh to ask for a password; Load above tried the account
    // without asking.
    sync.updateControls(true);
    EXPECT_EQ(m_promptCount, 1);
    EXPECT_FALSE(sync.credentialsWasFilled());

    // An answered prompt ends this refresh's tries; its answer is now the
    // session's item password, which the next refresh opens the account with.
    AnswerPrompts(QvUnicodeToUtf8(kItemPassword).GetString());
    sync.updateControls(true);
    EXPECT_EQ(m_promptCount, 2);
    EXPECT_EQ(g_pSharedData->GetCurrentPassword(), kItemPassword);
    EXPECT_FALSE(sync.credentialsWasFilled());
    EXPECT_EQ(Field(*options, "textQVOLogin"), "");
    // No step is queued for this refresh. The account opens with the item password remembered from
    // the answered prompt, so the count stays at 2.
    sync.updateControls(true);
    EXPECT_EQ(m_promptCount, 2) << "found without asking";
    EXPECT_TRUE(sync.credentialsWasFilled());
    EXPECT_EQ(Field(*options, "textQVOLogin"), "joe");
    EXPECT_EQ(Field(*options, "textQVOPassword"), "s3cret");
}

TEST_F(SyncPaneTest, WithoutAnAccountNothingIsAskedAndNoMoreTriesAreMade)
{
    LogOn();
    std::unique_ptr<QVMacOptions> options = Load();
    QVMacOptionsSync& sync = *options->tabViewSync;
    EXPECT_FALSE(sync.ticked("checkSync"));
    sync.updateControls(true);
    EXPECT_EQ(m_promptCount, 0);
    // The flag is true although there is no text to fill in. It means that no further tries are
    // needed, which also holds when no account is stored.
    EXPECT_TRUE(sync.credentialsWasFilled());
    for (const char* id : {"textQVOLogin", "textQVOPassword"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(sync.control<TextField>(id)->IsEnabled());
    }
}

TEST_F(SyncPaneTest, AnEditedPasswordIsStoredAndUntickingForgetsTheAccount)
{
    LogOn();
    ASSERT_TRUE(QVMacSettings::setQVOAccountWithMasterPassword(kMaster, u"joe", u"s3cret"));
    Refresh();
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        EXPECT_EQ(OptFind<TextField>(w, "textQVOLogin").StringValue(), "joe");
        OptFind<TextField>(w, "textQVOPassword").SetStringValue("n3w");
        OptFind<Button>(w, "save").PerformClick();
        return std::nullopt;
    });
    EXPECT_EQ(QVMacOptions::showModal(QVMacOptions_Sync, false), 1);
    // The settings are refreshed after the window has closed, so the comparison uses the stored
    // account and not text left in the pane.
    Refresh();
    EXPECT_EQ(StoredAccount(kMaster), "joe:n3w");

    // Unticked: the account is forgotten (its item keeps no check code), and
    // the pane opens unticked next time.
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        // The click runs the button's action, which disables the login field at once; the account
        // itself is forgotten with Save.
        OptFind<Button>(w, "checkSync").PerformClick();
        EXPECT_FALSE(OptFind<TextField>(w, "textQVOLogin").IsEnabled());
        OptFind<Button>(w, "save").PerformClick();
        return std::nullopt;
    });
    EXPECT_EQ(QVMacOptions::showModal(QVMacOptions_Sync, false), 1);
    Refresh();
    EXPECT_EQ(Boxes(), 0u);
    EXPECT_FALSE(g_Settings.HaveSyncSettings());
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        EXPECT_FALSE(OptFind<Button>(w, "checkSync").State() == kOnState);
        OptFind<Button>(w, "cancel").PerformClick();
        return std::nullopt;
    });
    EXPECT_EQ(QVMacOptions::showModal(QVMacOptions_Sync, false), 0);
}

// ---- the program's ways to the window ------------------------------------------------------

/** The menu-bar program started in this process, over the test's bus and data folder. */
class OptionsProgramTest : public MacOptionsTest
{
protected:
    void SetUp() override
    {
        MacOptionsTest::SetUp();
        // A fatal failure in the base SetUp ends that function only, not this one. Going on would
        // start the program on a fixture that is not complete.
        if (HasFatalFailure())
            return;
        m_delegate = std::make_unique<IconAppDelegate>(std::vector<std::string>{"kelvanor-tray"});
        ASSERT_EQ(m_delegate->applicationDidFinishLaunching(), -1);
    }
    void TearDown() override
    {
        // The delegate is null when SetUp returned early. Otherwise it is told to terminate and
        // destroyed first, while the application and data folder that the base fixtures take down
        // still exist.
        if (m_delegate)
            m_delegate->applicationWillTerminate();
        m_delegate.reset();
        MacOptionsTest::TearDown();
    }
    /** Turns the loop until every scripted step was taken. */
    bool StepsTaken()
    {
        // The limit of 20 seconds is measured in real time and the loop's slices of 20 ms on the
        // loop's own clock. A window that does not open therefore makes this return false instead
        // of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        platform::RunLoop& loop = platform::RunLoop::Current();
        while (!m_user->steps.empty()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            loop.RunInMode(platform::kDefaultMode, loop.GetClock().Now() + std::chrono::milliseconds(20));
        }
        return true;
    }
    /** Records the pane the window opened at (list row, tab shown) and cancels. */
    void LookAndCancel(std::vector<std::pair<long, long>>& seen)
    {
        // The step keeps a reference to seen, so the vector must outlive the run. Row and tab are
        // recorded together because the list and the shown pane could disagree.
        m_user->steps.push_back([&seen](Window& w) -> std::optional<long> {
            QVMacOptions* options = QVMacOptions::running();
            seen.emplace_back(options->tableView->SelectedRow(), options->tabView->IndexOfSelectedTabViewItem());
            OptFind<Button>(w, "cancel").PerformClick();
            return std::nullopt;
        });
    }

    std::unique_ptr<IconAppDelegate> m_delegate;
};

TEST_F(OptionsProgramTest, QVShowPreferencesOpensThePaneItsTabNumberNames)
{
    LogOn();
    std::vector<std::pair<long, long>> seen;
    // As the main program asks for it, through the program's own hub.
    LookAndCancel(seen);
    QVNotification::SharedInstance().NotifyShowPreferences(QVMacOptions_Update);
    ASSERT_TRUE(StepsTaken());
    // A signed number, and none at all (the General pane).
    LookAndCancel(seen);
    ASSERT_TRUE(m_hub->Post({kQVCommonNotifications, kQVShowPreferences, {{kQVTabNumberKey, std::int64_t(4)}}}));
    ASSERT_TRUE(StepsTaken());
    LookAndCancel(seen);
    ASSERT_TRUE(m_hub->Post({kQVCommonNotifications, kQVShowPreferences, {}}));
    ASSERT_TRUE(StepsTaken());
    // The pairs follow the three requests: QVMacOptions_Update, the posted number 4, and no number
    // at all. Row and tab have the same index for these panes.
    const std::vector<std::pair<long, long>> want = {{3, 3}, {4, 4}, {0, 0}};
    EXPECT_EQ(seen, want);
    EXPECT_FALSE(QVMacOptions::isModalRunning());
}

TEST_F(OptionsProgramTest, ARunningWindowOrTheClickThatClosedItOpensNoOther)
{
    LogOn();
    platform::ManualClock clock;
    platform::RunLoop& loop = platform::RunLoop::Current();
    // Remembered so that the loop can get its clock back at the end. The manual clock is a local
    // variable, and TearDown runs after it is gone.
    platform::Clock& before = loop.GetClock();
    loop.SetClock(clock);
    clock.Advance(std::chrono::seconds(100));
    int opened = 0;
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        ++opened;
        // Asked again while it runs (a notification, the menu): the
        // program comes to the front and no second window opens.
        App().SetActive(false);
        EXPECT_EQ(m_delegate->showPreferences(QVMacOptions_Security), 0);
        EXPECT_TRUE(App().IsActive());
        m_hub->Post({kQVCommonNotifications, kQVShowPreferences, {{kQVTabNumberKey, std::uint64_t(1)}}});
        // The end time is already reached, so a turn handles what is ready without waiting. After
        // the posted request the same window must still be the modal one.
        loop.RunInMode(platform::kDefaultMode, clock.Now());
        loop.RunInMode(platform::kDefaultMode, clock.Now());
        EXPECT_EQ(App().ModalWindow(), &w);
        OptFind<Button>(w, "cancel").PerformClick();
        return std::nullopt;
    });
    EXPECT_EQ(m_delegate->showPreferences(QVMacOptions_General), 0);
    EXPECT_EQ(opened, 1);
    // The click that closed it arrives no later than the close: ignored.
    EXPECT_EQ(m_delegate->showPreferences(QVMacOptions_General), 0);
    EXPECT_EQ(opened, 1);
    // A later one opens it again.
    clock.Advance(std::chrono::milliseconds(1));
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        ++opened;
        OptFind<Button>(w, "save").PerformClick();
        return std::nullopt;
    });
    EXPECT_EQ(m_delegate->showPreferences(QVMacOptions_General), 1);
    EXPECT_EQ(opened, 2);
    loop.SetClock(before);
}

TEST_F(OptionsProgramTest, CreatingAnAccountOpensTheFirstRunScreenOnItsAccountPage)
{
    LogOn();
    ASSERT_FALSE(g_Settings.HaveSyncSettings());
    int screens = 0;
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        QVMacOptions* options = QVMacOptions::running();
        // Given up: the options window comes back as it was.
        m_user->steps.push_front([&](Window& screen) -> std::optional<long> {
            ++screens;
            EXPECT_FALSE(w.IsVisible()) << "the options window is hidden under the screen";
            EXPECT_EQ(OptFind<TabView>(screen, "tabContol").IndexOfSelectedTabViewItem(), 1);
            screen.PerformClose();
            return kModalResponseCancel;
        });
        OptFind<Button>(w, "createNewAccount").PerformClick();
        EXPECT_EQ(screens, 1);
        EXPECT_TRUE(w.IsVisible());
        EXPECT_EQ(App().ModalWindow(), &w);
        // Giving up the screen changes nothing in the pane. Only the second try, which stores an
        // account, sets this flag.
        EXPECT_FALSE(options->tabViewSync->forceSyncOnSave);

        // An existing account stored from the screen: the pane shows it and
        // the options window closes as by Cancel.
        m_user->steps.push_front([&](Window& screen) -> std::optional<long> {
            ++screens;
            OptFind<Button>(screen, "radioQVOExisting").PerformClick();
            OptFind<TextField>(screen, "textQVOExistingUserId").SetStringValue("joe");
            OptFind<TextField>(screen, "textQVOExistingPassword").SetStringValue("s3cret");
            OptFind<TextField>(screen, "textQVOExistingMasterPassword").SetStringValue(QvUnicodeToUtf8(kMaster).GetString());
            OptFind<Button>(screen, "buttonQVOSync").PerformClick();
            return std::nullopt;
        });
        OptFind<Button>(w, "createNewAccount").PerformClick();
        EXPECT_EQ(screens, 2);
        EXPECT_TRUE(options->tabViewSync->forceSyncOnSave);
        EXPECT_TRUE(options->tabViewSync->credentialsWasFilled());
        EXPECT_EQ(OptFind<TextField>(w, "textQVOLogin").StringValue(), "joe");
        // Cancel is not clicked here. The window was ended by the stored account, and showModal
        // gives 0 just as after a Cancel.
        return std::nullopt;
    });
    EXPECT_EQ(m_delegate->showPreferences(QVMacOptions_Sync), 0);
    EXPECT_TRUE(m_user->steps.empty());
    // The options window did not save, so the account found after this refresh was stored by the
    // first-run screen itself.
    Refresh();
    EXPECT_TRUE(g_Settings.HaveSyncSettings());
    EXPECT_EQ(StoredAccount(kMaster), "joe:s3cret");
}

// ---- the domain-equivalence table ------------------------------------------------------------

class DomainEquivalenceTest : public MacOptionsTest
{
protected:
    void SetLines(std::vector<CStringW> lines)
    {
        // The options object filled here is discarded when the method returns. The lines stay in
        // g_Settings, and a case that wants them in options.qvo has to call saveChanges.
        CQvDataOptions options;
        ZOT::CZotArray<CStringW> array;
        for (const auto& l : lines)
            array.Add(l);
        g_Settings.SetUserDomainEquiv(options, array);
    }
};

TEST_F(DomainEquivalenceTest, RowsAreLinesOfTwoDomainsAndEditingEndsOnlyOnADomain)
{
    SetLines({u"one.example=two.example", u"a.example=b.example=c.example", u"x.example=y.example"});
    QVDomainEquivalenceDataSource source;
    // Three lines give two rows, because the middle one names three domains and does not fit a
    // left and a right column. Row 1 is therefore the x.example line.
    ASSERT_EQ(source.domainsLeft().size(), 2u);
    EXPECT_EQ(source.domainsLeft()[1], "x.example");
    EXPECT_EQ(source.domainsRight()[1], "y.example");

    QVDomainEquivalenceTable table;
    struct Case
    {
        const char* typed;
        bool ends;
        const char* becomes;
    };
    const Case cases[] = {{"", false, ""},
                          {"https://site.example/", false, ""},
                          {"a:b", false, ""},
                          {"www.mail.example.co.uk", true, "example.co.uk"},
                          {"shop.example", true, "shop.example"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(source.TextShouldEndEditing(table, c.typed), c.ends);
        CStringW domain;
        if (c.ends) {
            ASSERT_TRUE(QVDomainEquivalenceDataSource::DomainOfTypedText(QvUtf8ToUnicode(c.typed), domain));
            EXPECT_STREQ(QvUnicodeToUtf8(domain).GetString(), c.becomes);
        }
    }
    // Saving drops the three-domain line and writes the rest again.
    EXPECT_TRUE(source.saveChanges());
    ZOT::CZotArray<CStringW> lines;
    CQvDataOptions options;
    CStringW err;
    ASSERT_TRUE(QvLoadOptionFromFile(ZotConcatFilePath(m_folder, u"options.qvo"), options, err));
    CQVSettingsDomainMatch::LoadUserDomainEquiv(options, lines);
    ASSERT_EQ(lines.GetCount(), 2u);
    EXPECT_EQ(lines[1], u"x.example=y.example");
    // The same rows again: no change, but the section is written.
    EXPECT_FALSE(source.saveChanges());

    // Removing a row and adding one.
    source.removeRowAtIndex(0);
    // Removing row 0 moves the x.example row up to 0, so the new row goes in at index 1 and starts
    // out empty. The size is 2 again.
    source.addRowAtIndex(1);
    ASSERT_EQ(source.domainsLeft().size(), 2u);
    EXPECT_EQ(source.domainsLeft()[1], "");
}

TEST_F(DomainEquivalenceTest, DomainsOfDifferentGroupsAreRefusedWith1660)
{
    QVDomainEquivalenceDataSource source;
    QVDomainEquivalenceTable table;
    source.addRowAtIndex(0);
    // The source tells the two cells of a row apart by the column's identifier, "left" or "right".
    TableColumn left("left"), right("right");
    source.SetObjectValue(table, std::string("gmail.com"), &left, 0);
    source.SetObjectValue(table, std::string("norton.com"), &right, 0);
    // False also stands for a save without changes, so the message box checked next is what shows
    // that this pair was refused.
    EXPECT_FALSE(source.saveChanges());
    ASSERT_EQ(Boxes(), 1u);
    EXPECT_EQ(m_prompts.m_calls.back().text,
              u"There are domains from different equivalences in the string 'gmail.com=norton.com'");
}

TEST_F(DomainEquivalenceTest, NonAsciiLinesAreStoredDoublyEncodedAndReadBackUnchanged)
{
    const CStringW line = u"b\u00fccher.example=\u043f\u0440\u0438\u043c\u0435\u0440.example";
    SetLines({line});
    QVDomainEquivalenceDataSource source;
    // The row equals the line already in the settings, so no change is reported; the section is
    // written all the same, and the reads below depend on that.
    EXPECT_FALSE(source.saveChanges());
    // Read back as the matching reads it.
    CQvDataOptions options;
    CStringW err;
    ASSERT_TRUE(QvLoadOptionFromFile(ZotConcatFilePath(m_folder, u"options.qvo"), options, err));
    ZOT::CZotArray<CStringW> lines;
    CQVSettingsDomainMatch::LoadUserDomainEquiv(options, lines);
    ASSERT_EQ(lines.GetCount(), 1u);
    EXPECT_EQ(lines[0], line);

    // The bytes of the file, worked out independently.
    const std::string script =
        "import sys\n"
        "line = 'b\\u00fccher.example=\\u043f\\u0440\\u0438\\u043c\\u0435\\u0440.example'\n"
        "value = line.encode('utf-8').decode('latin-1').encode('utf-8')\n"
        "sys.stdout.buffer.write(b'[DOMAINS EQUIV]\\r\\n' + b'0=' + value)\n";
    // The script encodes the line as UTF-8, takes those bytes as Latin-1 characters and encodes
    // them again. For example u with diaeresis is C3 BC after the first step and C3 83 C2 BC after
    // the second. Working it out in Python keeps the expected bytes independent of the code under
    // test.
    std::ofstream(Path("rule.py")) << script;
    const std::string out = Path("rule.out");
    ASSERT_EQ(std::system(("python3 " + Path("rule.py") + " > " + out).c_str()), 0);
    std::ifstream expectedIn(out, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(expectedIn)), {});
    // Opened in binary so that the CRLF line ends and the encoded bytes are compared exactly as
    // they are in the file.
    std::ifstream fileIn(Path("data/options.qvo"), std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(fileIn)), {});
    const std::string wantValue = expected.substr(expected.find("0=") + 2);
    // The value is compared with a line end on both sides, so the key must be exactly 0 and
    // nothing may follow the value on its line.
    EXPECT_NE(file.find("\r\n0=" + wantValue + "\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("DomEqVer=1\r\n"), std::string::npos);
    EXPECT_NE(file.find("DomEqCount=1\r\n"), std::string::npos);
}

} // namespace
