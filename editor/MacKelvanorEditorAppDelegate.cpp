#include "MacKelvanorEditorAppDelegate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "EditorFrame.h"
#include "EditorMain.h"
#include "EditorStrings.h"
#include "MacResourceManager.h"
#include "MacResources.h"
#include "MacSystemImageLoader.h"
#include "MacUserDefaults.h"
#include "MacUtil.h"
#include "NSWindowFlipper.h"
#include "QVCommonCommands.h"
#include "QVCrashReporter.h"
#include "QVExternalAppController.h"
#include "QVMacSettings.h"
#include "QVSettings.h"
#include "QvGoFill.h"
#include "QvProductUrls.h"
#include "UpdateChecker.h"
#include "UpgradeWindow.h"
#include "ui/Menu.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-trace.h"
#include "zot-ui-image.h"
#include "zot-ui-style.h"
#include "zot-utf-norm.h"
#include "zot-utf.h"

using platform::ui::App;
using platform::ui::Window;

namespace {

constexpr const char* kActionShowAbout = "showAboutPanel:";
constexpr const char* kActionShowManual = "showManual:";
constexpr const char* kActionShowPreferences = "showPreferences:";

MacKelvanorEditorAppDelegate::UpgradeRunner& DelegateUpgradeRunner()
{
    static MacKelvanorEditorAppDelegate::UpgradeRunner runner;
    return runner;
}

MacKelvanorEditorAppDelegate::InitialScreenRunner& DelegateInitialScreen()
{
    static MacKelvanorEditorAppDelegate::InitialScreenRunner runner;
    return runner;
}

CStringW DelegateWide(const std::string& utf8)
{
    return QvUtf8ToUnicode(CStringA(utf8.c_str()));
}

std::string DelegateUtf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

/** The image path of an update request: a leading and then a trailing double quote go. */
std::string DelegateUnquoted(std::string path)
{
    if (!path.empty() && path.front() == '"')
        path.erase(0, 1);
    if (!path.empty() && path.back() == '"')
        path.pop_back();
    return path;
}

/** The program's defaults as the file holds them now. */
CMacUserDefaults& ReloadedEditorDefaults()
{
    CMacUserDefaults& defaults = QvEditorUserDefaults();
    ZotTermErr err;
    CStringW errText;
    if (!defaults.Load(err, errText))
        ZotTraceW(u"editor: %s\n", errText.GetString());
    return defaults;
}

bool DelegateIsUpdateMode(const std::string& mode)
{
    return mode == "--upgrade" || mode == "--forceupgrade";
}

} // namespace

/** The main window's delegate: its close goes through the save question, and closing it ends the program. */
class MacKelvanorEditorAppDelegate::MainWindowDelegate final : public platform::ui::WindowDelegate
{
public:
    explicit MainWindowDelegate(MacKelvanorEditorAppDelegate& owner) : m_owner(owner) {}
    bool WindowShouldClose(Window&) override { return m_owner.windowShouldClose(); }
    void WindowNotification(const std::string& name, Window&) override
    {
        if (name != platform::ui::kWindowWillCloseNotification || !m_owner.editorStarted() ||
            !m_owner.applicationShouldTerminateAfterLastWindowClosed())
            return;
        // The last window closed: the program ends once the close is over.
        App().Async([] { QvTerminateApplication(); });
    }

private:
    MacKelvanorEditorAppDelegate& m_owner;
};

const std::vector<const char16_t*>& MacKelvanorEditorAppDelegate::TreeStateDefaults()
{
    static const std::vector<const char16_t*> keys = {
        u"QVEditor_TreeState_Passcards", u"QVEditor_TreeState_Bookmarks", u"QVEditor_TreeState_Identities",
        u"QVEditor_TreeState_Contacts", u"QVEditor_TreeState_Safenotes"};
    return keys;
}

void MacKelvanorEditorAppDelegate::SetUpgradeRunnerForTesting(UpgradeRunner runner)
{
    DelegateUpgradeRunner() = std::move(runner);
}

void MacKelvanorEditorAppDelegate::SetInitialScreenRunnerForTesting(InitialScreenRunner runner)
{
    DelegateInitialScreen() = std::move(runner);
}

std::vector<std::string> MacKelvanorEditorAppDelegate::OpenFileArguments(const std::vector<std::string>& args)
{
    std::vector<std::string> files;
    if (args.size() < 2)
        return files;
    // The modes hand their arguments to their own handling; an ordinary
    // start takes every argument that is no option as a file to open.
    const std::string& mode = args[1];
    if (mode == "--uninstall" || mode == "--uninstall-statistic" || mode == "--objectrun" ||
        (DelegateIsUpdateMode(mode) && args.size() >= 3))
        return files;
    for (std::size_t i = 1; i < args.size(); ++i)
        if (!args[i].empty() && args[i][0] != '-')
            files.push_back(args[i]);
    return files;
}

MacKelvanorEditorAppDelegate::MacKelvanorEditorAppDelegate(std::vector<std::string> args)
    : m_args(std::move(args)), m_windowDelegate(std::make_unique<MainWindowDelegate>(*this))
{
    SetAction(kActionShowAbout, [this](platform::ui::Responder*) { showAboutPanel(); });
    SetAction(kActionShowManual, [this](platform::ui::Responder*) { showManual(); });
    SetAction(kActionShowPreferences, [this](platform::ui::Responder*) { showPreferences(); });
}

MacKelvanorEditorAppDelegate::~MacKelvanorEditorAppDelegate()
{
    if (m_mainPerform != 0)
        App().CancelPerform(m_mainPerform);
    applicationWillTerminate();
    if (m_mainWindow && m_mainWindow->GetWindow())
        m_mainWindow->GetWindow()->SetDelegate(nullptr);
    m_mainWindow.reset();
    if (App().Delegate() == this)
        App().SetDelegate(nullptr);
    if (m_frameStore && App().GetFrameStore() == m_frameStore.get())
        App().SetFrameStore(nullptr);
}

// ---- launch --------------------------------------------------------------------------------------

bool MacKelvanorEditorAppDelegate::applicationWillFinishLaunching()
{
    const std::string mode = m_args.size() >= 2 ? m_args[1] : std::string();
    if (mode == "--uninstall") {
        // The components went in the entry point; what is left is the record.
        const CStringW version = DelegateWide(QVMacSettings::qvVersion());
        CMacUserDefaults& defaults = ReloadedEditorDefaults();
        defaults.SetString(u"QVVersion", u"Uninstalled (" + version + u")");
        defaults.SetString(u"QVPreviousVersion", version);
        ZotTermErr err;
        CStringW errText;
        if (!defaults.Synchronize(err, errText))
            ZotTraceW(u"uninstall: %s\n", errText.GetString());
        if (auto updater = UpdateChecker::sharedUpdater())
            updater->uninstallSync(true);
        QvTerminateApplication();
        return false;
    }
    if (DelegateIsUpdateMode(mode) && m_args.size() >= 3) {
        // A second installation while one runs ends at once, silently.
        if (!isUpgradeInProgress()) {
            const std::string image = DelegateUnquoted(m_args[2]);
            const platform::PlatformStringRef dmg = platform::PlatformString::WithUtf8String(image.c_str());
            const platform::PlatformStringRef version =
                m_args.size() >= 4 ? platform::PlatformString::WithUtf8String(m_args[3].c_str()) : nullptr;
            m_mainWindow.reset();
            if (DelegateUpgradeRunner())
                DelegateUpgradeRunner()(dmg, version);
            else
                UpgradeWindow::DoModalWithDMG(dmg, version);
        }
        QvTerminateApplication();
        return false;
    }

    // The other programs find the running editor by its name instead of
    // starting another one for their requests (a second editor leaves it alone).
    const QVProgramDirectory* directory = QvProgramDirectory();
    const std::string service =
        directory != nullptr ? directory->ServiceNameForApp(kQVEditor) : QvServiceNameForApp(kQVEditor);
    int errorNumber = 0;
    // The main program's start holds it already when it runs this delegate.
    if (!service.empty() && !QvEditorInstanceClaimed() && !m_editorService.Register(service, errorNumber))
        ZotTraceW(u"editor: the name %s is held (%d)\n", DelegateWide(service).GetString(), errorNumber);

    QVMacSettings::sharedInstance().ensureUptodate(true);
    QVNotification& hub = QVNotification::SharedInstance();
    hub.SubscribeToForceQuitNotification();
    hub.SubscribeToSyncNotifications();
    hub.SubscribeToSyncCompleteNotification();
    CZotUIResourceManager* resources = CZotUIResourceManager::GetResourceManager();
    resources->SetImageIDTranslator(&MakeMacResource);
    resources->SetResourcesBundle(MacGetResourcesFolder());
    CZotUIImage::SetLoadSysImageFn(&MacLoadSystemImage);
    m_mainPerform = App().PerformAfterDelay(
        [this] {
            m_mainPerform = 0;
            applicationMain();
        },
        kMainDelay);
    return true;
}

void MacKelvanorEditorAppDelegate::applicationMain()
{
    if (m_mainRan)
        return;
    m_mainRan = true;
    if (m_mainPerform != 0)
        App().CancelPerform(m_mainPerform);
    m_mainPerform = 0;
    QVMacSettings& settings = QVMacSettings::sharedInstance();

    // The check of the browser's version is left out: no browser here
    // answers it, and the warning would show at every start.
    const bool empty = settings.isEmptyData();
    if (!empty) {
        // Marking the folder set up saves the item cache and makes every
        // program read the folder again: done once, not at every start.
        if (!settings.isKelvanorTuned())
            settings.setKelvanorTuned(true);
        QVMacSettings::startTrayAppDeactivateSelf(false);
    }

    // Read afresh: the start before (the agreement, the installer) stored
    // keys of its own through other objects, which writing an older copy
    // would undo.
    CMacUserDefaults& defaults = ReloadedEditorDefaults();
    for (const char16_t* key : TreeStateDefaults())
        defaults.Remove(key);
    {
        ZotTermErr err;
        CStringW errText;
        if (!defaults.Synchronize(err, errText))
            ZotTraceW(u"editor: %s\n", errText.GetString());
    }

    m_mainWindow = std::make_unique<CEditor>(false);
    if (IZotUIElement* layout = m_mainWindow->element()) {
        layout->SetProperty(ZotUIStyle_MinWidth, CZotUIVariant(kMinWidth));
        layout->SetProperty(ZotUIStyle_MinHeight, CZotUIVariant(kMinHeight));
    }
    // The main window's frame lasts from one run to the next in the program's defaults.
    if (App().GetFrameStore() == nullptr) {
        m_frameStore = std::make_shared<CMacDefaultsFrameStore>(defaults);
        App().SetFrameStore(m_frameStore);
    }
    m_mainWindow->Create(nullptr);
    if (Window* window = m_mainWindow->GetWindow()) {
        window->SetDelegate(m_windowDelegate.get());
        // The first start has no frame stored yet: the window comes up in the
        // middle of the screen instead of its corner, and that place is kept.
        platform::ui::FrameStore* store = App().GetFrameStore();
        if (store != nullptr && !store->LoadFrame(kFrameAutosaveName))
            window->Center();
        window->SetFrameAutosaveName(kFrameAutosaveName);
    }
    addApplicationMenuItems();

    if (empty) {
        settings.setKelvanorTuned(false);
        const bool setUp = DelegateInitialScreen() ? DelegateInitialScreen()(kQVInitialPageChoice, nullptr, this)
                                               : QVInitialScreen::DoModalSelectPage(kQVInitialPageChoice, nullptr, this);
        if (!setUp && settings.isEmptyData()) {
            QvTerminateApplication();
            return;
        }
        settings.setKelvanorTuned(true);
        settings.ensureUptodate(false);
        QVMacSettings::startTrayAppDeactivateSelf(false);
    } else {
        m_mainWindow->Init(CQvEditorItem::Home(), false, CStringW());
        if (Window* window = m_mainWindow->GetWindow())
            window->SetTitle("Kelvanor");
        CQVSettings::CItemStateStamp stamp;
        m_mainWindowFresh = g_Settings.GetItemStateStamp(stamp);
        m_nFreshListChanges = stamp.m_nListChanges;
        m_nFreshCacheEdits = stamp.m_nCacheEdits;
    }

    if (!processStartupObjectsCanQuit(true))
        return;

    listen(true);
    m_mainWindow->ShowWindow();
    m_editorStarted = true;
    CEditor::SetEditorStarted(true);

    // Choosing the editor from the menu-bar program while it runs brings its window forward, as a start of a
    // program that runs already does through the desktop; observed before the editor announces itself.
    m_activateObserver = QVNotification::SharedInstance().AddObserver(
        kQVActivateApp, kQVEditor, [this](const QVDistributedNotification&) { bringToFront(); });
    QVNotification::SharedInstance().SubscribeToEditorNotifications();
    QVNotification::SharedInstance().AddListener(this, kQVSelectObject);

    QVCrashLogs logs;
    const std::shared_ptr<QVCrashReporter> reporter = QVCrashReporter::sharedInstance();
    if (reporter && reporter->checkNewCrashLogsAvailable(&logs))
        reporter->sendBugReportWithParentWindow(m_mainWindow->GetWindow(), QVCrashReporter::kCrashTicket, &logs);
    m_mainFinished = true;
}

void MacKelvanorEditorAppDelegate::addApplicationMenuItems()
{
    // The program's own entries go to the end of the main menu's first
    // (program) menu, aimed at this delegate, which enables them.
    platform::ui::Menu* main = App().MainMenu();
    if (main == nullptr || main->NumberOfItems() == 0 || !main->ItemAt(0)->HasSubmenu())
        return;
    const std::shared_ptr<platform::ui::Menu> menu = main->ItemAt(0)->Submenu();
    if (menu->ItemWithTag(70001) != nullptr)
        return;
    struct Entry
    {
        long tag;
        const char* action;
    };
    const Entry entries[] = {{70000, kActionShowAbout}, {70001, kActionShowPreferences}, {70015, kActionShowManual}};
    menu->AddItem(platform::ui::MenuItem::Separator());
    for (const Entry& entry : entries) {
        CStringW title;
        if (!MacGetLocalizedString(unsigned(entry.tag), title) || title.IsEmpty()) {
            // The string table has no text of its own for the manual: the Help menu's.
            title = CLocalizedString(IDS_Cmd_Help_Key);
            title.Remove(u'&');
        }
        if (title.Find(u'\t') >= 0)
            title = title.Left(title.Find(u'\t'));
        const std::shared_ptr<platform::ui::MenuItem> item = menu->AddItem(DelegateUtf8(title), entry.action);
        item->SetTag(entry.tag);
        item->SetTarget(this);
        // The desktop's usual key for a program's preferences.
        if (entry.tag == 70001)
            item->SetKeyEquivalent(",");
    }
}

bool MacKelvanorEditorAppDelegate::ShouldTerminate()
{
    if (!m_editorStarted || !m_mainWindow)
        return true;
    return m_mainWindow->OnClose();
}

void MacKelvanorEditorAppDelegate::ApplicationNotification(const std::string& name)
{
    if (name == platform::ui::kApplicationWillTerminateNotification)
        applicationWillTerminate();
}

void MacKelvanorEditorAppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    if (m_editorStarted && m_mainWindow) {
        // What others stored during the run (the crash reports offered, the
        // updater's choices) is read in first, so that writing the window
        // state keeps it; the frame goes with the window state.
        ReloadedEditorDefaults();
        if (Window* window = m_mainWindow->GetWindow())
            window->SaveFrameUsingName(kFrameAutosaveName);
        m_mainWindow->SaveWindowState();
    }
    QVNotification& hub = QVNotification::SharedInstance();
    hub.RemoveListener(this, kQVSettingsChanged);
    hub.RemoveListener(this, QVCommon_SyncComplete);
    hub.RemoveListener(this, kQVSelectObject);
    if (m_activateObserver != 0)
        hub.RemoveObserver(m_activateObserver);
    m_activateObserver = 0;
    m_listening = false;
}

// ---- open-file requests ------------------------------------------------------------------------

bool MacKelvanorEditorAppDelegate::IsBookmark(const CQvObjectName& name)
{
    return name.m_Type == QVTYPE_PASSCARD && name.m_Mode == QV_OBJ_MODE_BOOKMARK;
}

void MacKelvanorEditorAppDelegate::runBookmark(const CQvObjectName& name)
{
    CStringW tempPath;
    QvDoGoFillCommand(nullptr, true, false, true, name, nullptr, tempPath);
}

bool MacKelvanorEditorAppDelegate::applicationOpenFile(const std::string& path)
{
    CQvObjectName name;
    bool inDataFolder = false;
    if (!g_Settings.ParseFilePath(ComposeUnicode(DelegateWide(path)), name, inDataFolder))
        return false;
    if (!m_editorStarted) {
        m_selectOnStart.push_back(name);
        return false;
    }
    if (inDataFolder) {
        if (IsBookmark(name)) {
            runBookmark(name);
            return true;
        }
        m_mainWindow->ResetFilter();
        m_mainWindow->SetNavigatorToItem(CQvEditorItem(name), -1, -1);
        bringToFront();
        return true;
    }
    m_selectOnStart.push_back(name);
    processStartupObjectsCanQuit(false);
    bringToFront();
    return false;
}

bool MacKelvanorEditorAppDelegate::processStartupObjectsCanQuit(bool canQuit)
{
    std::vector<CQvObjectName> inside, outside;
    const CStringW root = g_Settings.GetRootUserDataDir();
    for (const CQvObjectName& name : m_selectOnStart) {
        if (name.m_Type == QVTYPE_NONE || name.m_Type == QVTYPE_FOLDER)
            continue;
        if (XwIsAbsPath(name.m_sName) && !ZotIsSubPath(root, name.m_sName))
            outside.push_back(name);
        else
            inside.push_back(name);
    }
    m_selectOnStart.clear();

    if (inside.size() == 1 && outside.empty() && IsBookmark(inside.front())) {
        runBookmark(inside.front());
        if (canQuit) {
            QVExternalAppController::WaitControllersAndQuit();
            return false;
        }
        return true;
    }
    if (!m_mainWindow)
        return true;
    std::vector<CQvObjectName> select = inside;
    if (!outside.empty())
        m_mainWindow->ImportFiles(outside, select);
    // A main window laid out a moment ago on data that has not changed since shows what a reload would
    // show: with nothing queued, the start does not build its tree a second time (a second pass over every
    // item of the folder).
    CQVSettings::CItemStateStamp stamp;
    const bool fresh = m_mainWindowFresh && select.empty() && outside.empty() && g_Settings.GetItemStateStamp(stamp) &&
                       stamp.m_nListChanges == m_nFreshListChanges && stamp.m_nCacheEdits == m_nFreshCacheEdits;
    m_mainWindowFresh = false;
    if (!fresh)
        m_mainWindow->Reload();
    bool first = true;
    for (const CQvObjectName& name : select) {
        if (name.m_Type == QVTYPE_NONE)
            continue;
        m_mainWindow->FocusItem(CQvEditorItem(name), !first, -1, -1);
        first = false;
    }
    return true;
}

bool MacKelvanorEditorAppDelegate::isUpgradeInProgress()
{
    if (m_upgradeService.IsHeld())
        return false;
    int errorNumber = 0;
    return !m_upgradeService.Register(kUpgradeService, errorNumber);
}

// ---- windows -------------------------------------------------------------------------------------

bool MacKelvanorEditorAppDelegate::windowShouldClose()
{
    if (!m_editorStarted || !m_mainWindow)
        return true;
    return m_mainWindow->OnClose();
}

void MacKelvanorEditorAppDelegate::windowWillClose(Window* window, bool result)
{
    if (!m_mainWindow)
        return;
    m_mainWindow->Init(CQvEditorItem::Home(), false, CStringW());
    Window* main = m_mainWindow->GetWindow();
    if (main)
        main->SetTitle("Kelvanor");
    if (window == nullptr)
        return;
    if (result && main)
        NSWindowFlipToWindow(*window, *main, 0.5, true);
    else
        window->OrderOut();
}

// ---- notifications -------------------------------------------------------------------------------

void MacKelvanorEditorAppDelegate::listen(bool on)
{
    QVNotification& hub = QVNotification::SharedInstance();
    if (on && !m_listening) {
        hub.AddListener(this, kQVSettingsChanged);
        hub.AddListener(this, QVCommon_SyncComplete);
    } else if (!on && m_listening) {
        hub.RemoveListener(this, kQVSettingsChanged);
        hub.RemoveListener(this, QVCommon_SyncComplete);
    }
    m_listening = on;
}

void MacKelvanorEditorAppDelegate::reload()
{
    if (!m_mainWindow)
        return;
    m_mainWindow->Reload();
    m_mainWindow->UpdateEditorFrame();
    for (Window* window : App().Windows())
        if (platform::ui::View* content = window->ContentView())
            content->SetNeedsDisplay(true);
}

void MacKelvanorEditorAppDelegate::SettingsChanged(const std::string& reason)
{
    if (reason == kQVSettingsChangedLocalizationChanged) {
        if (!QVMacSettings::sharedInstance().loadLocalizationStrings(false))
            return;
        if (m_mainWindow) {
            m_mainWindow->LocalizeToolbars();
            m_mainWindow->OnRefresh();
        }
        reload();
        return;
    }
    static const char* const reloading[] = {kQVSettingsChangedLogonStatus,   kQVSettingsChangedFileAdded,
                                            kQVSettingsChangedFileDeleted,   kQVSettingsChangedFolderAdded,
                                            kQVSettingsChangedFolderDeleted, kQVSettingsChangedItemChanged,
                                            kQVSettingsChangedSyncCredentials};
    for (const char* r : reloading)
        if (reason == r) {
            reload();
            return;
        }
}

void MacKelvanorEditorAppDelegate::SyncComplete(int result, const std::string&, std::uint64_t local,
                                                std::uint64_t, const QVUserInfo&)
{
    if ((result & 0xF0) == 0 && local != 0)
        reload();
}

void MacKelvanorEditorAppDelegate::SelectObject(const QVItemName& item, bool create)
{
    if (item.type == QVTYPE_NONE)
        return;
    const CQvObjectName name(DelegateWide(item.fullName), item.type, item.mode);
    if (m_mainWindow) {
        if (!create)
            m_mainWindow->FocusItem(CQvEditorItem(name), false, -1, -1);
        else if (name.m_Type == QVTYPE_SAFENOTE)
            m_mainWindow->InvokeCommand(32791);
        else if (name.m_Type == QVTYPE_IDENTITY)
            m_mainWindow->InvokeCommand(32815);
        else
            ZOTASSERT(!"an item type that cannot be created from outside");
    }
    bringToFront();
}

void MacKelvanorEditorAppDelegate::bringToFront()
{
    if (!m_mainWindow)
        return;
    Window* window = m_mainWindow->GetWindow();
    if (window && window->IsMiniaturized())
        window->Deminiaturize();
    App().Activate(true);
    // Activating the program does not raise a window on this desktop: the main window comes forward itself.
    if (window && m_editorStarted)
        window->MakeKeyAndOrderFront();
}

// ---- menu actions --------------------------------------------------------------------------------

void MacKelvanorEditorAppDelegate::showAboutPanel()
{
    ZotTermErr err;
    CStringW errText;
    if (!QVAboutController::doModal(err, errText))
        ZotTraceW(u"editor: no about panel: %s\n", errText.GetString());
}

void MacKelvanorEditorAppDelegate::showManual()
{
    QvOpenUrl(QvHelpUrl(0, CStringW()));
}

void MacKelvanorEditorAppDelegate::showPreferences()
{
    if (m_editorStarted)
        QVNotification::SharedInstance().NotifyShowPreferences(0);
}

std::optional<bool> MacKelvanorEditorAppDelegate::ValidateMenuItem(platform::ui::MenuItem& item)
{
    if (item.Action() == kActionShowPreferences)
        return m_editorStarted;
    return true;
}

// ---- running -------------------------------------------------------------------------------------

int QvRunEditorApplication(const std::vector<std::string>& args)
{
    if (platform::RunLoop::Main() == nullptr)
        platform::RunLoop::SetMain(&platform::RunLoop::Current());
    if (QvBundleIdentifier().empty())
        QvSetBundleIdentifier(kQVEditorBundleId);
    platform::ui::Application& app = App();
    {
        MacKelvanorEditorAppDelegate delegate(args);
        app.SetDelegate(&delegate);
        if (delegate.applicationWillFinishLaunching()) {
            // Queued: the main start opens them.
            for (const std::string& path : MacKelvanorEditorAppDelegate::OpenFileArguments(args))
                delegate.applicationOpenFile(path);
            // SIGTERM and SIGINT end the program in any window, modal or
            // not: the questions open are cancelled and no new one is asked
            // (unsaved edits stay unsaved), the window state is saved.
            std::string error;
            if (!app.TerminateOnSignals(error))
                ZotTraceW(u"editor: %s\n", DelegateWide(error).GetString());
            app.Run();
            app.StopTerminatingOnSignals();
        }
        delegate.applicationWillTerminate();
        app.SetDelegate(nullptr);
    }
    return 0;
}
