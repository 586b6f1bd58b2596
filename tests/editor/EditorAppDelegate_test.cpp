// The main program's application delegate in the headless realisation, over
// a data folder of the test's own with the hub on a private bus and a
// scripted user: the start with and without data, open-file requests before
// and after the start, the other programs' notifications, quitting through
// the save question, the update mode's single installation, and the
// per-run defaults. Go-fill is recorded instead of opening a browser; the
// menu-bar program is a script under the test's home that notes its start.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "EditorFrame.h"
#include "MacKelvanorEditorAppDelegate.h"
#include "MacResources.h"
#include "MacUserDefaults.h"
#include "QVCommonCommands.h"
#include "QVEditorIdleTimer.h"
#include "QVBrowserTable.h"
#include "QVExternalAppController.h"
#include "QVMacSettings.h"
#include "QVSettings.h"
#include "QvPrompts.h"
#include "QvSharedData.h"
#include "QvStringTable.h"
#include "bus/NamedService.h"
#include "support/SettingsHub.h"
#include "ui/Application.h"
#include "ui/Menu.h"
#include "ui/Toolbar.h"
#include "zot-path.h"
#include "zot-utf.h"

// A namespace of its own: the sources of the suite are built together.
namespace editor_app_delegate_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ui::App;
using platform::ui::Application;
using Delegate = MacKelvanorEditorAppDelegate;
using Item = CQvEditorItem;

const CStringW kMaster = u"Master-pass-7";

std::string U8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

std::vector<std::string> g_runs;

bool RecordRun(IWebBrowserApp*, bool, bool, int, void*, const CQvObjectName& name, const CStringW&, bool, CStringW&)
{
    g_runs.push_back(U8(name.m_sName));
    return true;
}

/** An item editor that can be modified by hand and counts its unloads (a reload unloads it). */
class CountingPane : public CQvEmptyDocumentPane
{
public:
    using CQvEmptyDocumentPane::CQvEmptyDocumentPane;
    void Unload() override
    {
        ++m_nUnloads;
        CQvEmptyDocumentPane::Unload();
    }
    bool Store(CStringW&) override
    {
        ++m_nStores;
        return true;
    }
    int m_nUnloads = 0;
    int m_nStores = 0;
};

/** The programs of the system, the running editor's name one of this test's own. */
struct EditorDirectory : QVProgramDirectory
{
    std::vector<std::string> BrowserCommand(const std::string&) const override { return {}; }
    std::string BundleIdForExecutable(const std::string&) const override { return {}; }
    bool IsBundleRunning(const std::string&) const override { return false; }
    std::string BrowserName(const std::string&) const override { return {}; }
    std::string TrayAppPath() const override { return QvTrayAppPath(); }
    std::string ServiceNameForApp(const std::string& appName) const override
    {
        return appName == kQVEditor ? editor : std::string();
    }
    std::string editor = "kv-test-editor-" + std::to_string(::getpid());
};

class EditorAppDelegateTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        m_env.Set("KELVANOR_UI", "headless");
        Application::ResetShared();
        ASSERT_NO_FATAL_FAILURE(SettingsHubTest::SetUp());
        QvInitStringTable();
        // The program's defaults belong to this case's home.
        ZotTermErr err;
        CStringW errText;
        QvEditorUserDefaults().Load(err, errText);
        g_runs.clear();
        m_goFill = QvSetGoFillFunction(&RecordRun);
        m_panes = CEditor::SetDocumentPaneMaker(
            [](CEditor* editor, CEditor::EnDocumentKind) { return std::make_unique<CountingPane>(editor); });
        QVExternalAppController::ResetProcessState();
        CEditor::SetEditorStarted(false);
        g_pSharedData->SetMasterPassword(kMaster);
        m_directoryBefore = QvProgramDirectory();
        QvSetProgramDirectory(&m_directory);
        // The menu-bar program: a script that notes that it was started.
        fs::create_directories(Path(".local/lib/kelvanor"));
        std::ofstream(Path(".local/lib/kelvanor/kelvanor-tray"))
            << "#!/bin/sh\ntouch '" << Path("tray-started") << "'\n";
        ::chmod(Path(".local/lib/kelvanor/kelvanor-tray").c_str(), 0755);
        ::mkdir(Path("outside").c_str(), 0700);
        // Addresses the program opens in the browser are noted instead.
        fs::create_directories(Path("bin"));
        std::ofstream(Path("bin/xdg-open")) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << Path("opened") << "'\n";
        ::chmod(Path("bin/xdg-open").c_str(), 0755);
        const char* path = std::getenv("PATH");
        m_env.Set("PATH", (Path("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str());
    }
    void TearDown() override
    {
        m_delegate.reset();
        QvSetProgramDirectory(m_directoryBefore);
        Delegate::SetUpgradeRunnerForTesting({});
        Delegate::SetInitialScreenRunnerForTesting({});
        CEditor::SetDocumentPaneMaker(m_panes);
        QvSetGoFillFunction(m_goFill);
        QVExternalAppController::ResetProcessState();
        CEditor::SetEditorStarted(false);
        g_pSharedData->SetMasterPassword(CStringW());
        StopHub();
        Application::ResetShared();
        SettingsHubTest::TearDown();
    }

    void Login(const CStringW& name, bool bookmark = false, const CStringW& folder = CStringW())
    {
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewPasscard(
            CQvObjectName(name, QVTYPE_PASSCARD, bookmark ? QV_OBJ_MODE_BOOKMARK : QV_OBJ_MODE_DEF),
            folder.IsEmpty() ? m_folder : folder, u"https://example.org/", u"me", u"pw", CStringW(), bookmark, false,
            CStringW(), err))
            << U8(err);
        Refresh();
    }
    /** A login written outside the data folder: made inside, then moved out. */
    std::string LoginOutside(const CStringW& name)
    {
        Login(name);
        const std::string inside = U8(g_Settings.GetFullPathWExt(CQvObjectName(name, QVTYPE_PASSCARD, 0x100)));
        const std::string outside = Path("outside/" + U8(name) + ".qvp");
        fs::rename(inside, outside);
        Refresh();
        return outside;
    }
    std::string DataPath(const std::string& file) { return Path("data/" + file); }

    /** The delegate launched with args after the program path, and its main start run. */
    Delegate& Start(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), "kelvanor");
        m_delegate = std::make_unique<Delegate>(args);
        App().SetDelegate(m_delegate.get());
        if (m_delegate->applicationWillFinishLaunching()) {
            for (const std::string& path : Delegate::OpenFileArguments(args))
                m_delegate->applicationOpenFile(path);
            EXPECT_TRUE(Until([&] { return m_delegate->mainRan(); })) << "the main start did not come";
            Turn(20ms);
        }
        return *m_delegate;
    }
    /** Runs the loop in the default mode for a while (real time). */
    static void Turn(std::chrono::milliseconds span)
    {
        platform::RunLoop& loop = platform::RunLoop::Current();
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until)
            loop.RunInMode(platform::kDefaultMode, loop.GetClock().Now() + 10ms);
    }
    /** Turns the loop until pred holds or the time is over. */
    static bool Until(const std::function<bool()>& pred, std::chrono::seconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Turn(20ms);
        }
        return true;
    }
    CEditor& Editor() { return *m_delegate->mainWindow(); }
    std::string Current()
    {
        Item item;
        if (!Editor().Navigator().GetCurrentItem(item, nullptr))
            return "";
        return U8(item.GetName());
    }
    std::vector<std::string> Selected()
    {
        std::vector<std::string> names;
        CQvNavigatorPane& navigator = Editor().Navigator();
        for (int i = 0; i < navigator.GetSelectedItemsCount(); ++i) {
            Item item;
            if (navigator.GetSelectedItem(i, item, nullptr))
                names.push_back(U8(item.GetName()));
        }
        return names;
    }
    bool Shown() { return m_delegate->mainWindow() && Editor().GetWindow() && Editor().GetWindow()->IsVisible(); }
    bool PreferencesEnabled()
    {
        platform::ui::MenuItem item("Preferences...", "showPreferences:");
        return m_delegate->ValidateMenuItem(item).value_or(true);
    }
    CountingPane& Logins() { return *static_cast<CountingPane*>(Editor().LoginEditor()); }
    int FilesEndingWith(const std::string& extension)
    {
        int n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(Path("data")))
            n += entry.path().extension() == extension;
        return n;
    }

    /** The addresses given to the browser so far, one a line. */
    std::string Opened()
    {
        std::ifstream in(Path("opened"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::unique_ptr<Delegate> m_delegate;
    EditorDirectory m_directory;
    const QVProgramDirectory* m_directoryBefore = nullptr;
    QvGoFillFunction m_goFill = nullptr;
    CEditor::DocumentPaneMaker m_panes;
};

// ---- the start ------------------------------------------------------------------------------------------

TEST_F(EditorAppDelegateTest, WithDataTheStartShowsTheMainWindowOnTheHomeItemAndStartsTheMenuBarProgram)
{
    Login(u"Bank");
    // Category states of the last run, and a window state that lasts.
    CMacUserDefaults& defaults = QvEditorUserDefaults();
    for (const char16_t* key : Delegate::TreeStateDefaults())
        defaults.SetString(key, u"collapsed");
    defaults.SetString(u"QVEditor_TreeState", u"kept");
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(defaults.Synchronize(err, errText)) << U8(errText);
    // The entry point stores its keys through an object of its own after the program's copy was read.
    {
        CMacUserDefaults entry(u"com.tandrel.kelvanor");
        ASSERT_TRUE(entry.Load(err, errText)) << U8(errText);
        entry.SetBool(u"LicenseAgreed", true);
        ASSERT_TRUE(entry.Synchronize(err, errText)) << U8(errText);
    }

    m_delegate = std::make_unique<Delegate>(std::vector<std::string>{"kelvanor"});
    App().SetDelegate(m_delegate.get());
    ASSERT_TRUE(m_delegate->applicationWillFinishLaunching());
    EXPECT_EQ(m_delegate->mainWindow(), nullptr) << "the window comes a moment after the launch";
    EXPECT_FALSE(PreferencesEnabled());
    ASSERT_TRUE(Until([&] { return m_delegate->mainRan(); }));

    ASSERT_TRUE(m_delegate->mainFinished());
    EXPECT_TRUE(m_delegate->editorStarted());
    EXPECT_TRUE(CEditor::IsEditorStarted());
    ASSERT_TRUE(Shown());
    platform::ui::Window& w = *Editor().GetWindow();
    EXPECT_EQ(w.Title(), "Kelvanor");
    EXPECT_EQ(w.FrameAutosaveName(), "Kelvanor Editor");
    // No frame stored before: the middle of the screen, not its corner, and that frame is kept.
    const platform::ui::Rect screen = App().ScreenForRect(w.Frame()).visibleFrame;
    EXPECT_NEAR(w.Frame().MinX() - screen.MinX(), screen.MaxX() - w.Frame().MaxX(), 1.0);
    EXPECT_GT(w.Frame().MinY(), screen.MinY());
    EXPECT_EQ(U8(defaults.GetString(u"NSWindow Frame Kelvanor Editor", CStringW())), w.FrameDescriptor());
    const platform::ui::Size content = platform::ui::Window::ContentRectForFrameRect(
        platform::ui::Rect(platform::ui::Point(), w.MinSize()), w.StyleMask()).size;
    EXPECT_GE(content.width, 600);
    EXPECT_GE(content.height, 400);
    EXPECT_EQ(Editor().GetRootItem().GetType(), Item::enType_Home);
    EXPECT_TRUE(PreferencesEnabled());
    EXPECT_TRUE(QVMacSettings::sharedInstance().isKelvanorTuned());
    EXPECT_TRUE(Until([&] { return fs::exists(Path("tray-started")); })) << "the menu-bar program was not started";
    EXPECT_TRUE(m_delegate->holdsEditorService());
    EXPECT_TRUE(platform::NamedService::IsRegistered(m_directory.editor)) << "the other programs find it running";

    // The category states are gone, in memory and on disk; the window state stays.
    CMacUserDefaults reread(u"com.tandrel.kelvanor");
    ASSERT_TRUE(reread.Load(err, errText)) << U8(errText);
    for (const char16_t* key : Delegate::TreeStateDefaults()) {
        EXPECT_FALSE(defaults.HasKey(key)) << U8(key);
        EXPECT_FALSE(reread.HasKey(key)) << U8(key);
    }
    EXPECT_EQ(U8(reread.GetString(u"QVEditor_TreeState", CStringW())), "kept");
    EXPECT_TRUE(reread.GetBool(u"LicenseAgreed", false)) << "the agreement would be asked again";

    // The program's own entries in its menu, aimed at the delegate.
    platform::ui::Menu* main = App().MainMenu();
    ASSERT_NE(main, nullptr);
    const std::shared_ptr<platform::ui::Menu> program = main->ItemAt(0)->Submenu();
    ASSERT_NE(program, nullptr);
    for (long tag : {70000L, 70001L, 70015L}) {
        platform::ui::MenuItem* item = program->ItemWithTag(tag);
        ASSERT_NE(item, nullptr) << tag;
        EXPECT_FALSE(item->Title().empty()) << tag;
        EXPECT_EQ(item->Target(), m_delegate.get()) << tag;
    }
    program->Update();
    EXPECT_TRUE(program->ItemWithTag(70001)->IsEnabled());

    // A second editor started meanwhile runs without the name; the name goes with the first.
    Delegate second({"kelvanor"});
    ASSERT_TRUE(second.applicationWillFinishLaunching());
    EXPECT_FALSE(second.holdsEditorService());
    m_delegate.reset();
    EXPECT_FALSE(platform::NamedService::IsRegistered(m_directory.editor));
}

// Marking the folder set up stores the option and makes every program read
// the data folder again: the first start with data does it, a start on a
// folder set up before leaves the options file and the data stamp alone.
TEST_F(EditorAppDelegateTest, TheOneTimeSetUpRunsOnlyOnAFolderNotSetUpYet)
{
    Login(u"Bank");
    QVMacSettings& settings = QVMacSettings::sharedInstance();
    ASSERT_FALSE(settings.isKelvanorTuned());
    auto optionsFile = [&] {
        struct stat st = {};
        ::stat(DataPath("options.qvo").c_str(), &st);
        return std::make_pair(st.st_ino, st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1000000000LL);
    };
    struct Case
    {
        const char* what;
        bool setUpBefore;
    };
    const Case cases[] = {{"a folder with data, never set up", false}, {"the same folder at the next start", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(settings.isKelvanorTuned(), c.setUpBefore);
        Application::ResetShared();
        const uint32_t stamp = QvReadDataTimeStamp();
        const auto options = optionsFile();
        Start();
        ASSERT_TRUE(m_delegate->mainFinished());
        EXPECT_TRUE(settings.isKelvanorTuned());
        if (c.setUpBefore) {
            EXPECT_EQ(QvReadDataTimeStamp(), stamp) << "the other programs were made to read the folder again";
            EXPECT_EQ(optionsFile(), options) << "the options file was written";
        } else {
            EXPECT_NE(QvReadDataTimeStamp(), stamp) << "the set-up was not announced";
            EXPECT_NE(optionsFile(), options) << "the set-up was not stored";
        }
        m_delegate.reset();
    }
}

TEST_F(EditorAppDelegateTest, WithoutDataTheFirstRunScreenDecidesWhetherTheProgramGoesOn)
{
    struct Case
    {
        const char* what;
        bool answer;
        bool makesData;
        bool goesOn;
    };
    const Case cases[] = {
        {"closed with nothing set up", false, false, false},
        {"a master password only, no item yet", true, false, true},
        {"closed after another program brought data", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Path("tray-started"));
        for (const auto& entry : fs::directory_iterator(Path("data")))
            fs::remove_all(entry.path());
        Refresh();
        Application::ResetShared();
        platform::ui::Window screen(platform::ui::Rect(0, 0, 300, 200), platform::ui::kWindowTitled);
        bool preferencesWhileShowing = true;
        bool shownWhileShowing = true;
        Delegate::SetInitialScreenRunnerForTesting([&](int page, platform::ui::Window* parent,
                                                      QVInitialScreenDelegate* delegate) {
            EXPECT_EQ(page, 0);
            EXPECT_EQ(parent, nullptr);
            preferencesWhileShowing = PreferencesEnabled();
            shownWhileShowing = Shown();
            screen.MakeKeyAndOrderFront();
            if (c.makesData)
                Login(u"Synced");
            // The screen tells the delegate as it closes, as the real one does.
            delegate->windowWillClose(&screen, c.answer);
            return c.answer;
        });
        Start();
        EXPECT_FALSE(preferencesWhileShowing) << "Preferences while the first-run screen shows";
        EXPECT_FALSE(shownWhileShowing);
        EXPECT_EQ(m_delegate->editorStarted(), c.goesOn);
        EXPECT_EQ(App().IsTerminated(), !c.goesOn);
        EXPECT_EQ(Shown(), c.goesOn);
        if (c.goesOn) {
            EXPECT_EQ(Editor().GetWindow()->Title(), "Kelvanor");
            EXPECT_TRUE(Until([&] { return fs::exists(Path("tray-started")); }));
            EXPECT_TRUE(PreferencesEnabled());
            Until([&] { return !screen.IsVisible(); }, 3s);
            EXPECT_FALSE(screen.IsVisible()) << "the screen gives way to the main window";
        } else {
            Turn(300ms);
            EXPECT_FALSE(fs::exists(Path("tray-started"))) << "no menu-bar program without data";
        }
        m_delegate.reset();
    }
}

// ---- open-file requests ----------------------------------------------------------------------------------

TEST_F(EditorAppDelegateTest, ABookmarkOpenedBeforeTheStartRunsAndTheProgramQuitsWithoutItsWindow)
{
    Login(u"News", true);
    Login(u"Bank");
    struct Case
    {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> runs;
        bool quits;
        /** Sorted; nullopt: not looked at. */
        std::optional<std::vector<std::string>> selected;
    };
    const Case cases[] = {
        {"the bookmark alone", {DataPath("News.qvb")}, {"News"}, true, std::nullopt},
        {"with a login: both are selected", {DataPath("News.qvb"), DataPath("Bank.qvp")}, {}, false,
         std::vector<std::string>{"Bank", "News"}},
        {"no item file: an ordinary start", {Path("outside"), DataPath("nothing.txt")}, {}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_runs.clear();
        Application::ResetShared();
        QVExternalAppController::ResetProcessState();
        Delegate& d = Start(c.files);
        EXPECT_EQ(g_runs, c.runs);
        EXPECT_EQ(App().IsTerminated(), c.quits);
        EXPECT_EQ(d.editorStarted(), !c.quits);
        EXPECT_EQ(Shown(), !c.quits) << "the window shows only when the program goes on";
        EXPECT_TRUE(d.selectOnStart().empty());
        if (c.selected) {
            std::vector<std::string> selected = Selected();
            std::sort(selected.begin(), selected.end());
            EXPECT_EQ(selected, *c.selected);
        }
        m_delegate.reset();
    }
}

TEST_F(EditorAppDelegateTest, WhileRunningALoginIsSelectedABookmarkRunsAndAFileFromElsewhereIsMovedInAndSelected)
{
    Login(u"Bank");
    Login(u"Shop");
    Login(u"News", true);
    const std::string outside = LoginOutside(u"Travel");
    Delegate& d = Start();
    ASSERT_TRUE(d.editorStarted());

    EXPECT_TRUE(d.applicationOpenFile(DataPath("Shop.qvp")));
    EXPECT_EQ(Current(), "Shop");

    EXPECT_TRUE(d.applicationOpenFile(DataPath("News.qvb")));
    EXPECT_EQ(g_runs, std::vector<std::string>{"News"});
    EXPECT_EQ(Current(), "Shop") << "a bookmark runs without being selected";
    EXPECT_FALSE(App().IsTerminated());

    EXPECT_FALSE(d.applicationOpenFile(outside)) << "answered no: it was imported, not opened";
    EXPECT_FALSE(fs::exists(outside)) << "the file moved into the data folder";
    EXPECT_TRUE(fs::exists(DataPath("Travel.qvp")));
    EXPECT_EQ(Current(), "Travel");
    EXPECT_TRUE(d.selectOnStart().empty());

    EXPECT_FALSE(d.applicationOpenFile(Path("outside/notes.txt")));
    EXPECT_FALSE(d.applicationOpenFile(Path("missing/Ghost.qvp"))) << "nothing to import";
    EXPECT_TRUE(Shown());
    EXPECT_FALSE(App().IsTerminated());
}

// ---- notifications ---------------------------------------------------------------------------------------

TEST_F(EditorAppDelegateTest, OnlyTheReasonsThatChangeStoredDataReloadTheWindow)
{
    Login(u"Bank");
    Delegate& d = Start();
    Editor().ShowItem(Item(CQvObjectName(u"Bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)));
    // The language as this process has loaded it: the same one is announced below.
    QVMacSettings::sharedInstance().loadLocalizationStrings(false);
    struct Case
    {
        const char* reason;
        bool reloads;
    };
    const Case cases[] = {
        {kQVSettingsChangedLogonStatus, true},     {kQVSettingsChangedFileAdded, true},
        {kQVSettingsChangedFileDeleted, true},     {kQVSettingsChangedFolderAdded, true},
        {kQVSettingsChangedFolderDeleted, true},   {kQVSettingsChangedItemChanged, true},
        {kQVSettingsChangedSyncCredentials, true}, {kQVSettingsChangedLocalizationChanged, false},
        {kQVSettingsChangedGeneralSettings, false}, {kQVSettingsChangedSyncStatus, false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const int before = Logins().m_nUnloads;
        d.SettingsChanged(c.reason);
        EXPECT_EQ(Logins().m_nUnloads > before, c.reloads);
    }

    // The same through the bus from another program (the settings object
    // subscribes the program's hub; here the case's own); none once the program ends.
    m_hub->SubscribeToSettingsChanged();
    int before = Logins().m_nUnloads;
    m_hub->NotifySettingsChanged(kQVSettingsChangedFileAdded);
    EXPECT_TRUE(Until([&] { return Logins().m_nUnloads > before; }));
    d.applicationWillTerminate();
    before = Logins().m_nUnloads;
    m_hub->NotifySettingsChanged(kQVSettingsChangedFileAdded);
    m_hub->NotifySyncComplete(0, "", 3, 0);
    Turn(300ms);
    EXPECT_EQ(Logins().m_nUnloads, before) << "the listeners went at the end";
}

TEST_F(EditorAppDelegateTest, ANewDisplayLanguageRenamesTheToolbarAndReloadsTheWindow)
{
    Login(u"Bank");
    // A German text file of one entry, in a resources folder of the case's own.
    fs::create_directories(Path("resources"));
    std::ofstream(Path("resources/de-German.qvi")) << "Tray_Logoff \"&Abmelden\"\n";
    m_env.Set("LANGUAGE", "en");
    QVMacSettings::sharedInstance().loadLocalizationStrings(false);
    // English again for the cases after this one, however this one ends.
    struct EnglishAgain
    {
        kvtest::ScopedEnv& env;
        ~EnglishAgain()
        {
            MacSetResourcesFolder(CStringW());
            env.Set("LANGUAGE", "en");
            QVMacSettings::sharedInstance().loadLocalizationStrings(false);
        }
    } englishAgain{m_env};
    Delegate& d = Start();
    auto labels = [&] {
        std::vector<std::string> names;
        if (const std::shared_ptr<platform::ui::Toolbar> toolbar = Editor().GetWindow()->GetToolbar())
            for (const auto& item : toolbar->Items())
                names.push_back(item->Label());
        return names;
    };
    auto has = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    ASSERT_TRUE(has(labels(), "Logoff")) << ::testing::PrintToString(labels());

    // German: the home item's toolbar speaks it.
    MacSetResourcesFolder(WPath("resources"));
    m_env.Set("LANGUAGE", "de_DE");
    d.SettingsChanged(kQVSettingsChangedLocalizationChanged);
    EXPECT_TRUE(has(labels(), "Abmelden")) << ::testing::PrintToString(labels());

    // Back to English with a login shown: the window reloads, once.
    Editor().ShowItem(Item(CQvObjectName(u"Bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)));
    m_env.Set("LANGUAGE", "en");
    int before = Logins().m_nUnloads;
    d.SettingsChanged(kQVSettingsChangedLocalizationChanged);
    EXPECT_GT(Logins().m_nUnloads, before);
    before = Logins().m_nUnloads;
    d.SettingsChanged(kQVSettingsChangedLocalizationChanged);
    EXPECT_EQ(Logins().m_nUnloads, before) << "the same language again";
}

TEST_F(EditorAppDelegateTest, ASynchronisationReloadsOnlyWhenItChangedLocalDataWithoutAnError)
{
    Login(u"Bank");
    Delegate& d = Start();
    Editor().ShowItem(Item(CQvObjectName(u"Bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)));
    struct Case
    {
        int result;
        std::uint64_t local;
        std::uint64_t remote;
        bool reloads;
    };
    const Case cases[] = {
        {0, 2, 0, true},      // local changes came down
        {0, 0, 5, false},     // remote changes only
        {0, 0, 0, false},     // nothing changed
        {0x10, 3, 0, false},  // an error: what came down is not shown
        {0x80, 1, 1, false},
        {0x102, 1, 0, true},  // bits above the low byte are no error
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        const int before = Logins().m_nUnloads;
        d.SyncComplete(c.result, "", c.local, c.remote, {});
        EXPECT_EQ(Logins().m_nUnloads > before, c.reloads) << c.local << " " << c.remote;
    }
    // From the menu-bar program over the bus.
    int before = Logins().m_nUnloads;
    m_hub->NotifySyncComplete(0, "", 0, 7);
    Turn(300ms);
    EXPECT_EQ(Logins().m_nUnloads, before) << "remote changes only";
    m_hub->NotifySyncComplete(0, "", 1, 0);
    EXPECT_TRUE(Until([&] { return Logins().m_nUnloads > before; }));
}

TEST_F(EditorAppDelegateTest, ASelectRequestFocusesTheItemOrCreatesASafenoteOrIdentity)
{
    Login(u"Bank");
    Login(u"Shop");
    Delegate& d = Start();

    d.SelectObject({"Shop", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF}, false);
    EXPECT_EQ(Current(), "Shop");
    d.SelectObject({"Bank", QVTYPE_NONE, 0}, false);
    EXPECT_EQ(Current(), "Shop") << "a name of no type is ignored";

    const int notes = FilesEndingWith(".qvn");
    d.SelectObject({"", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF}, true);
    EXPECT_EQ(FilesEndingWith(".qvn"), notes + 1);
    const int identities = FilesEndingWith(".qvt");
    d.SelectObject({"", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF}, true);
    EXPECT_EQ(FilesEndingWith(".qvt"), identities + 1);

    // From another program over the bus.
    QVDistributedNotification n;
    n.name = kQVSelectObject;
    n.object = kQVObjectName;
    n.userInfo[kQVObjectFullNameKey] = std::string("Bank");
    n.userInfo[kQVObjectTypeKey] = std::int64_t(QVTYPE_PASSCARD);
    n.userInfo[kQVObjectModeKey] = std::int64_t(QV_OBJ_MODE_DEF);
    ASSERT_TRUE(m_hub->Post(n));
    EXPECT_TRUE(Until([&] { return Current() == "Bank"; }));

    // As the browser's windows ask: through a controller, which finds the
    // running editor by its name instead of starting another one.
    const std::string bundleBefore = QvBundleIdentifier();
    QvSetBundleIdentifier(kQVEditorBundleId);
    std::ofstream(Path("second-editor")) << "#!/bin/sh\ntouch '" << Path("second-editor-started") << "'\n";
    ::chmod(Path("second-editor").c_str(), 0755);
    auto controller = QVExternalAppController::Create(*m_hub);
    controller->SetAppName(kQVEditor);
    controller->SetAppPath(Path("second-editor"));
    controller->SetNotificationName(kQVSelectObject);
    controller->SetNotificationType(kQVObjectName);
    controller->SetNotificationParams({{kQVObjectFullNameKey, std::string("Shop")},
                                       {kQVObjectTypeKey, std::int64_t(QVTYPE_PASSCARD)},
                                       {kQVObjectModeKey, std::int64_t(QV_OBJ_MODE_DEF)}});
    controller->SendNotification();
    controller.reset();
    EXPECT_TRUE(Until([&] { return Current() == "Shop"; }));
    EXPECT_FALSE(fs::exists(Path("second-editor-started"))) << "a second editor was started";
    QvSetBundleIdentifier(bundleBefore);
}

// ---- closing and quitting --------------------------------------------------------------------------------

TEST_F(EditorAppDelegateTest, QuittingWithAModifiedDocumentWhoseSaveQuestionIsCancelledKeepsTheProgramRunning)
{
    Login(u"Bank");
    Delegate& d = Start();
    Editor().ShowItem(Item(CQvObjectName(u"Bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)));
    ASSERT_NE(Editor().GetCurrentDocument(), nullptr);
    Editor().GetCurrentDocument()->SetModified(true);

    m_prompts.QueueBox(QV_IDCANCEL);
    App().Terminate();
    EXPECT_FALSE(App().IsTerminated());
    m_prompts.QueueBox(QV_IDCANCEL);
    Editor().GetWindow()->PerformClose();
    EXPECT_TRUE(Shown()) << "the window stays with its edits";
    EXPECT_TRUE(Editor().GetCurrentDocument()->IsModified());
    EXPECT_EQ(Logins().m_nStores, 0);

    // Another part of the program (the crash reports, the updater) stores a key of its own meanwhile.
    ZotTermErr err;
    CStringW errText;
    {
        CMacUserDefaults other(u"com.tandrel.kelvanor");
        ASSERT_TRUE(other.Load(err, errText)) << U8(errText);
        other.SetString(u"IgnoreNewVer", u"2.4.0");
        ASSERT_TRUE(other.Synchronize(err, errText)) << U8(errText);
    }

    // Yes stores and closes; the closed window ends the program, which saves its state.
    m_prompts.QueueBox(QV_IDYES);
    Editor().GetWindow()->PerformClose();
    EXPECT_EQ(Logins().m_nStores, 1);
    EXPECT_TRUE(Until([] { return App().IsTerminated(); }));
    CMacUserDefaults reread(u"com.tandrel.kelvanor");
    ASSERT_TRUE(reread.Load(err, errText)) << U8(errText);
    EXPECT_TRUE(reread.HasKey(u"QVEditor_MainSplitterPos"));
    EXPECT_TRUE(reread.HasKey(u"NSWindow Frame Kelvanor Editor"));
    EXPECT_EQ(U8(reread.GetString(u"IgnoreNewVer", CStringW())), "2.4.0") << "the window state wrote over it";
    (void)d;
}

TEST_F(EditorAppDelegateTest, ATerminationSignalEndsTheRunningProgramAsQuitDoesAndSavesItsWindowState)
{
    Login(u"Bank");
    platform::RunLoop& loop = platform::RunLoop::Current();
    bool sent = false;
    const platform::TimerId poke = loop.AddTimer(
        50ms,
        [&] {
            auto* running = dynamic_cast<Delegate*>(App().Delegate());
            if (sent || running == nullptr || !running->editorStarted())
                return;
            sent = true;
            ::kill(::getpid(), SIGTERM); // as a stop by pid or the session's end sends it
        },
        50ms);
    const platform::TimerId watchdog = loop.AddTimer(30s, [] {
        ADD_FAILURE() << "still running half a minute after the signal";
        App().Stop();
    });
    EXPECT_EQ(QvRunEditorApplication({"kelvanor"}), 0);
    loop.CancelTimer(poke);
    loop.CancelTimer(watchdog);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(App().IsTerminated());
    ZotTermErr err;
    CStringW errText;
    CMacUserDefaults reread(u"com.tandrel.kelvanor");
    ASSERT_TRUE(reread.Load(err, errText)) << U8(errText);
    EXPECT_TRUE(reread.HasKey(u"QVEditor_MainSplitterPos")) << "the window state was saved";
    EXPECT_TRUE(reread.HasKey(u"NSWindow Frame Kelvanor Editor"));
    struct sigaction now = {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_TRUE(now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN) << "the program's own handler went with it";
}

// ---- the update mode ------------------------------------------------------------------------------------

TEST_F(EditorAppDelegateTest, AnUpdateRunsTheInstallerOnceAndASecondOneWhileTheNameIsHeldEndsAtOnce)
{
    std::vector<std::pair<std::string, std::string>> runs;
    bool heldWhileRunning = false;
    Delegate::SetUpgradeRunnerForTesting(
        [&](const platform::PlatformStringRef& dmg, const platform::PlatformStringRef& version) {
            runs.emplace_back(dmg ? dmg->Utf8String() : "", version ? version->Utf8String() : "(none)");
            heldWhileRunning = platform::NamedService::IsRegistered(Delegate::kUpgradeService);
            return 1;
        });
    struct Case
    {
        std::vector<std::string> args;
        std::string dmg;
        std::string version;
    };
    const Case cases[] = {
        {{"--upgrade", "\"/tmp/kelvanor 2.2.dmg\"", "2.2.0"}, "/tmp/kelvanor 2.2.dmg", "2.2.0"},
        {{"--forceupgrade", "/tmp/k.dmg"}, "/tmp/k.dmg", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        runs.clear();
        Application::ResetShared();
        Delegate& d = Start(c.args);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].first, c.dmg);
        EXPECT_EQ(runs[0].second, c.version);
        EXPECT_TRUE(heldWhileRunning) << "the installing process holds the name";
        EXPECT_TRUE(App().IsTerminated());
        EXPECT_EQ(d.mainWindow(), nullptr);
        m_delegate.reset();
        EXPECT_FALSE(platform::NamedService::IsRegistered(Delegate::kUpgradeService)) << "released at the end";
    }

    // Another process installs: nothing runs, no window, the end at once.
    platform::NamedService other;
    int e = 0;
    ASSERT_TRUE(other.Register(Delegate::kUpgradeService, e)) << e;
    runs.clear();
    Application::ResetShared();
    Delegate& d = Start({"--upgrade", "/tmp/k.dmg", "2.3.0"});
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(App().IsTerminated());
    EXPECT_EQ(d.mainWindow(), nullptr);
    EXPECT_TRUE(App().Windows().empty());
}

TEST_F(EditorAppDelegateTest, TheUninstallationIsRecordedAndItsPageOpenedWithoutAWindow)
{
    Login(u"Bank");
    Delegate& d = Start({"--uninstall"});
    EXPECT_TRUE(App().IsTerminated());
    EXPECT_EQ(d.mainWindow(), nullptr);
    EXPECT_TRUE(App().Windows().empty());
    const std::string version = QVMacSettings::qvVersion();
    ZotTermErr err;
    CStringW errText;
    CMacUserDefaults reread(u"com.tandrel.kelvanor");
    ASSERT_TRUE(reread.Load(err, errText)) << U8(errText);
    EXPECT_EQ(U8(reread.GetString(u"QVVersion", CStringW())), "Uninstalled (" + version + ")");
    EXPECT_EQ(U8(reread.GetString(u"QVPreviousVersion", CStringW())), version);
    EXPECT_TRUE(Until([&] { return Opened().find("uninstall.html") != std::string::npos; })) << Opened();
    EXPECT_TRUE(g_runs.empty());
}

TEST_F(EditorAppDelegateTest, TheManualActionReachesTheDelegateAlongTheResponderChainAndOpensTheHelpPage)
{
    Login(u"Bank");
    Start();
    ASSERT_TRUE(App().SendAction("showManual:", nullptr, nullptr));
    EXPECT_TRUE(Until([&] { return !Opened().empty(); }));
    EXPECT_EQ(Opened().rfind("https://", 0), 0u) << Opened();
}

TEST_F(EditorAppDelegateTest, OnlyAnOrdinaryStartTakesItsArgumentsAsFilesToOpen)
{
    struct Case
    {
        std::vector<std::string> args;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {{"kelvanor"}, {}},
        {{"kelvanor", "/d/a.qvp", "--verbose", "b.qvn"}, {"/d/a.qvp", "b.qvn"}},
        {{"kelvanor", "--unknown", "/d/a.qvp"}, {"/d/a.qvp"}},
        {{"kelvanor", "--upgrade", "/tmp/k.dmg", "2.0.0"}, {}},
        {{"kelvanor", "--upgrade"}, {}},
        {{"kelvanor", "--objectrun", "/d/a.qvp"}, {}},
        {{"kelvanor", "--uninstall"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Delegate::OpenFileArguments(c.args), c.files) << c.args.size() << " " << c.args.back();
}

// ---- the idle timer -------------------------------------------------------------------------------------

TEST_F(EditorAppDelegateTest, TheIdleProcessingRunsAtOnceThenEveryHalfSecondInTheDefaultModeOnly)
{
    Login(u"Bank");
    CEditor editor(false);
    editor.Init(Item::Home(), false, CStringW());
    platform::ManualClock clock;
    platform::RunLoop& loop = platform::RunLoop::Current();
    loop.SetClock(clock);
    auto shownState = [&] { return editor.UIGetState(35362) & kZotUIStateShown; };
    ASSERT_EQ(shownState(), 0u);
    QVEditorIdleTimer timer(&editor);
    timer.startIdleTimer(nullptr);
    EXPECT_NE(shownState(), 0u) << "the first processing does not wait";
    EXPECT_TRUE(timer.IsRunning());

    // Another program sets up synchronisation: the next tick shows its command, not a modal loop's turn.
    CStringW error;
    ASSERT_TRUE(g_Settings.CreateQVOPasscard(u"alice", CStringW(), u"pw", error)) << U8(error);
    Refresh();
    clock.Advance(500ms);
    loop.RunInMode(platform::ui::kModalPanelRunLoopMode, clock.Now());
    EXPECT_EQ(editor.UIGetState(33020) & kZotUIStateShown, 0u);
    loop.RunInMode(platform::kDefaultMode, clock.Now());
    EXPECT_NE(editor.UIGetState(33020) & kZotUIStateShown, 0u);
    timer.stopIdleTimer();
    EXPECT_FALSE(timer.IsRunning());
    loop.SetClock(platform::SteadyClock::Instance());
}

} // namespace editor_app_delegate_test
