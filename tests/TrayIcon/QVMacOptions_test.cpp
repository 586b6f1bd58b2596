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

#include "MacSettingsStore.h"
#include "MacUserDefaults.h"
#include "QVDomainEquivalenceTable.h"
#include "QVMacOptionsPanes.h"
#include "QvAgentInstall.h"
#include "QvDomainMatch.h"
#include "QvOptions.h"
#include "QvPrompts.h"
#include "QvSharedData.h"
#include "TrayData_fixture.h"
#include "qv-options.h"
#include "ui/Application.h"
#include "ui/ShortcutRecorder.h"
#include "ui/Window.h"
#include "zot-path.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

constexpr const char16_t* kMaster = u"correct horse 7";

struct OptionsUser : ScriptedResponder
{
    using Step = std::function<std::optional<long>(Window&)>;
    std::deque<Step> steps;
    std::optional<long> ModalWindow(Window& w) override
    {
        if (steps.empty())
            return kModalResponseAbort;
        Step step = std::move(steps.front());
        steps.pop_front();
        return step(w);
    }
};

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

template <typename T>
T& OptFind(Window& w, const char* id)
{
    auto* v = dynamic_cast<T*>(OptionsFindView(*w.ContentView(), id));
    if (v == nullptr)
        throw std::runtime_error(std::string("no view ") + id);
    return *v;
}

void Tick(Window& w, const char* id, bool on)
{
    OptFind<Button>(w, id).SetState(on ? kOnState : kOffState);
}

class MacOptionsTest : public kvtest::TrayDataTest
{
protected:
    void SetUp() override
    {
        kvtest::TrayDataTest::SetUp();
        Application::ResetShared();
        App().SetScript(m_user);
        m_scope = std::make_unique<CQvPromptScope>(&m_prompts, nullptr);
        QVMacOptions::setUpdateHooks([](bool, CStringW&) { return false; }, [this] { ++m_timerCharges; });
    }
    void TearDown() override
    {
        QVMacOptions::setUpdateHooks(nullptr, nullptr);
        QVMacOptions::setCreateAccountHook(nullptr);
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
    void LogOn()
    {
        ProtectWithMaster();
        g_Settings.AddCachedPassword(kMaster);
    }
    CQvDataOptions ReadOptions()
    {
        CQvDataOptions options;
        CStringW err;
        EXPECT_TRUE(QvLoadOptionFromFile(ZotConcatFilePath(m_folder, u"options.qvo"), options, err)) << kvtest::Printable(err);
        return options;
    }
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
    GetSafeRegData().SetPolicyFile(QvUtf8ToUnicode(policies.c_str()), uint32_t(::geteuid()));
    Refresh();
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
    EXPECT_FALSE(ReadOptions().GetValue("[OPTIONS]", "AutoSaveEnable", value));
}

TEST_F(MacOptionsTest, GeneralPaneShortcutAndLaunchAtLogin)
{
    LogOn();
    {
        CMacUserDefaults defaults(kQvTrayDefaultsId);
        QVMacSettings::setMenuShortcutCode(defaults, 40, kCommandKeyMask | kAlternateKeyMask, true);
        ZotTermErr err;
        CStringW errText;
        ASSERT_TRUE(defaults.Synchronize(err, errText)) << kvtest::Printable(errText);
    }
    int hotKeyChanges = 0;
    QVMacOptions::setMenuHotKeyHook([&] { ++hotKeyChanges; });
    m_user->steps.push_back([&](Window& w) -> std::optional<long> {
        auto& recorder = OptFind<ShortcutRecorder>(w, "srShortcut");
        EXPECT_EQ(recorder.KeyCode(), 40);
        EXPECT_EQ(recorder.StringValue(), "Ctrl+Alt+K");
        EXPECT_TRUE(OptFind<Button>(w, "checkUseShortcut").State() == kOnState);
        // Backspace empties the recorder: the shortcut goes off though the box stays ticked.
        w.MakeFirstResponder(&recorder);
        recorder.KeyDown(Event::Key(EventType::KeyDown, &w, "\x7f", kKeyCodeDelete, 0));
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
    EXPECT_FALSE(QVMacSettings::menuShortcutCode(defaults, code, flags));
    EXPECT_TRUE(QVMacSettings::autoStartEnabled());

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
        g_Settings.Logoff(1, 0);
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

// ---- the domain-equivalence table ------------------------------------------------------------

class DomainEquivalenceTest : public MacOptionsTest
{
protected:
    void SetLines(std::vector<CStringW> lines)
    {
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
    source.addRowAtIndex(1);
    ASSERT_EQ(source.domainsLeft().size(), 2u);
    EXPECT_EQ(source.domainsLeft()[1], "");
}

TEST_F(DomainEquivalenceTest, DomainsOfDifferentGroupsAreRefusedWith1660)
{
    QVDomainEquivalenceDataSource source;
    QVDomainEquivalenceTable table;
    source.addRowAtIndex(0);
    TableColumn left("left"), right("right");
    source.SetObjectValue(table, std::string("gmail.com"), &left, 0);
    source.SetObjectValue(table, std::string("norton.com"), &right, 0);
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
    std::ofstream(Path("rule.py")) << script;
    const std::string out = Path("rule.out");
    ASSERT_EQ(std::system(("python3 " + Path("rule.py") + " > " + out).c_str()), 0);
    std::ifstream expectedIn(out, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(expectedIn)), {});
    std::ifstream fileIn(Path("data/options.qvo"), std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(fileIn)), {});
    const std::string wantValue = expected.substr(expected.find("0=") + 2);
    EXPECT_NE(file.find("\r\n0=" + wantValue + "\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("DomEqVer=1\r\n"), std::string::npos);
    EXPECT_NE(file.find("DomEqCount=1\r\n"), std::string::npos);
}

} // namespace
