// The main program's start: the command-line modes, the installation of the
// components after the end-user agreement, and the hand-over to the
// application.

#include "EditorMain.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits>

#include "FFIdentity.h"
#include "FFTemplate.h"
#include "LicenseAgreement.h"
#include "MacKelvanorEditorAppDelegate.h"
#include "MacLocalizations.h"
#include "MacResources.h"
#include "MacUserDefaults.h"
#include "QVBrowserController.h"
#include "QVCommonCommands.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QVSettingsInternal.h"
#include "QVWipeout.h"
#include "QvAfx.h"
#include "QvAgentInstall.h"
#include "QvPrompts.h"
#include "QvStringTable.h"
#include "UpdateChecker.h"
#include "UpgradeWindow.h"
#include "bus/NamedService.h"
#include "runloop/RunLoop.h"
#include "runloop/TerminationSignals.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "zot-path.h"
#include "zot-trace.h"
#include "zot-utf-norm.h"
#include "zot-utf.h"

namespace {

constexpr char kUninstallStatistic[] = "--uninstall-statistic";
constexpr char kUninstall[] = "--uninstall";
constexpr char kUpgrade[] = "--upgrade";
constexpr char kForceUpgrade[] = "--forceupgrade";
constexpr char kObjectRun[] = "--objectrun";
constexpr char kWipeout[] = "--wipeout";
constexpr char kUpdateFiles[] = "--updatefiles";
constexpr char kUpdateFilesAndStart[] = "--updatefilesandstart";
constexpr char kVerbose[] = "--verbose";
constexpr char kHelp[] = "--help";

constexpr char kUsage[] =
    "Usage: kelvanor [MODE] [--verbose] [FILE...]\n"
    "The editor of the Kelvanor data folder. Without a mode it installs what is\n"
    "missing (after the end-user agreement) and shows the main window; the\n"
    "FILEs (item files) are opened in it.\n"
    "\n"
    "Modes:\n"
    "  --uninstall-statistic              print the address of the uninstallation page\n"
    "  --uninstall                        remove the installed components\n"
    "  --upgrade IMAGE [VERSION]          install an update unless that version is skipped\n"
    "  --forceupgrade IMAGE [VERSION]     install an update\n"
    "  --objectrun ITEM                   run one item of the data folder, no window\n"
    "  --wipeout                          erase all data after a confirmation\n"
    "  --updatefiles                      install the components and exit\n"
    "  --updatefilesandstart              install the components and start\n"
    "  --verbose                          tell what is installed\n"
    "  --help                             show this text and exit\n";

constexpr const char16_t* kIgnoreNewVerKey = u"IgnoreNewVer";

struct LicenseRow
{
    const char16_t* language;
    const char16_t* file;
};

// The files keep the product's own language letters ("kr", "jp", "se" ...).
const LicenseRow kLicenseFiles[] = {
    {u"en", u"License-en.txt"},    {u"ar", u"license-ar.txt"},      {u"ko", u"License-kr.txt"},
    {u"ru", u"License-ru.txt"},    {u"pt-BR", u"License-br.txt"},   {u"lt", u"License-lt.txt"},
    {u"de", u"License-de.txt"},    {u"zh-Hans", u"License-cn.txt"}, {u"pl", u"License-pl.txt"},
    {u"es", u"License-es.txt"},    {u"cs", u"License-cz.txt"},      {u"sr", u"License-sc.txt"},
    {u"fr", u"License-fr.txt"},    {u"da", u"License-dk.txt"},      {u"sv", u"License-se.txt"},
    {u"it", u"License-it.txt"},    {u"fi", u"License-fi.txt"},      {u"sl", u"License-sl.txt"},
    {u"ja", u"License-jp.txt"},    {u"he", u"License-he.txt"},      {u"uk", u"License-ua.txt"},
    {u"nl", u"License-nl.txt"},    {u"hr", u"License-hr.txt"},      {u"zh-Hant", u"License-zh.txt"},
    {u"tr", u"License-tr.txt"},
};

QvEditorApplicationRunner& Runner()
{
    static QvEditorApplicationRunner runner;
    return runner;
}

int RunApplication(const std::vector<std::string>& args)
{
    return Runner() ? Runner()(args) : QvRunEditorApplication(args);
}

CStringW Wide(const std::string& utf8)
{
    return QvUtf8ToUnicode(CStringA(utf8.c_str()));
}

std::string Utf8(const CStringW& text)
{
    const CStringA a = QvUnicodeToUtf8(text);
    return std::string(a.GetString(), size_t(a.GetLength()));
}

/** The main program's defaults as stored now: every step reads them afresh, since the
 *  agreement, the update window and the installer store their own keys in between. */
class MainDefaults
{
public:
    MainDefaults() : m_defaults(kQvMainDefaultsId)
    {
        ZotTermErr err;
        CStringW errText;
        if (!m_defaults.Load(err, errText))
            ZotTraceW(u"main: %s", errText.GetString());
    }
    CMacUserDefaults* operator->() { return &m_defaults; }
    CMacUserDefaults& operator*() { return m_defaults; }
    void Write()
    {
        ZotTermErr err;
        CStringW errText;
        if (!m_defaults.Synchronize(err, errText))
            ZotTraceW(u"main: %s", errText.GetString());
    }

private:
    CMacUserDefaults m_defaults;
};

/**
 * The string table, the texts' lookup for the item formats, and the texts of
 * the user's language.
 * @return whether the language of the loaded texts changed
 */
bool StartLocalization()
{
    QvInitStringTable();
    QvSetStringIdToLocalizedCB(&QvStringIdToLocalizedCallback);
    const bool changed = QVMacSettings::sharedInstance().loadLocalizationStrings(false);
    // The rest of every program's start (prompts, images, menu texts); the
    // texts it loads again are the same language's, so it announces nothing.
    QvInitMacModule();
    return changed;
}

/** Leading decimal digits as a number (0 without any; the largest value when too long). */
unsigned long long PartValue(const CStringW& part)
{
    unsigned long long value = 0;
    for (int i = 0; i < part.GetLength() && part[i] >= u'0' && part[i] <= u'9'; ++i) {
        const unsigned digit = unsigned(part[i] - u'0');
        if (value > (std::numeric_limits<unsigned long long>::max() - digit) / 10)
            return std::numeric_limits<unsigned long long>::max();
        value = value * 10 + digit;
    }
    return value;
}

bool SplitVersion(const CStringW& version, unsigned long long parts[3])
{
    int start = 0;
    for (int i = 0; i < 3; ++i) {
        int dot = version.Find(u'.', start);
        if (i < 2 && dot < 0)
            return false;
        if (i == 2) {
            if (dot >= 0)
                return false;
            dot = version.GetLength();
        }
        parts[i] = PartValue(version.Mid(start, dot - start));
        start = dot + 1;
    }
    return true;
}

CStringW ListText(const char16_t* heading, const std::vector<std::string>& items)
{
    CStringW text(heading);
    for (const std::string& item : items)
        text += Wide(item) + u"\n";
    return text;
}

/**
 * Answers --help and refuses options the program does not know, before
 * anything is read or written: the ordinary start would otherwise open the
 * data folder (and, without a display, wait for ever).
 * @return whether the program ends here, with status
 */
bool AnswerCommandLine(const std::vector<std::string>& args, int& status)
{
    const std::string mode = args.size() > 1 ? args[1] : std::string();
    // The arguments a mode takes as its values are no options.
    std::size_t values = 0;
    if (mode == kUpgrade || mode == kForceUpgrade)
        values = 2;
    else if (mode == kObjectRun)
        values = 1;
    const char* const known[] = {kUninstallStatistic, kUninstall, kUpgrade,     kForceUpgrade,        kObjectRun,
                                 kWipeout,            kUpdateFiles, kUpdateFilesAndStart, kVerbose};
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (i >= 2 && i < 2 + values)
            continue;
        if (arg == kHelp || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fflush(stdout);
            status = 0;
            return true;
        }
        if (arg.empty() || arg[0] != '-')
            continue;
        bool isKnown = false;
        for (const char* option : known)
            isKnown = isKnown || (arg == option && (i == 1 || arg == kVerbose));
        if (!isKnown) {
            std::fprintf(stderr, "kelvanor: unknown option '%s'\nTry 'kelvanor --help' for the options.\n",
                         arg.c_str());
            status = 2;
            return true;
        }
    }
    return false;
}

/** The session's one editor: the name claimed by QvEditorMain while it runs; null when none is. */
platform::NamedService* g_editorInstance = nullptr;

/**
 * Claims the editor's name for the session.
 * @return false when another editor of the session holds it; a name that
 *         cannot be claimed for another reason lets the start go on
 */
bool ClaimEditorInstance(platform::NamedService& instance)
{
    const QVProgramDirectory* directory = QvProgramDirectory();
    const std::string service =
        directory != nullptr ? directory->ServiceNameForApp(kQVEditor) : QvServiceNameForApp(kQVEditor);
    int errorNumber = 0;
    if (service.empty() || instance.Register(service, errorNumber)) {
        g_editorInstance = &instance;
        return true;
    }
    if (errorNumber == EADDRINUSE)
        return false;
    ZotTraceW(u"main: the editor's name cannot be claimed (%d)", errorNumber);
    return true;
}

bool HasArgument(const std::vector<std::string>& args, const char* option)
{
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i] == option)
            return true;
    return false;
}

/** A caution notice with one button, which stays until the user presses it. */
void ShowNotice(const std::string& header, const std::string& message, const std::string& button)
{
    platform::ui::Alert alert;
    alert.SetStyle(platform::ui::AlertStyle::Warning);
    alert.SetMessageText(header);
    alert.SetInformativeText(message);
    alert.AddButton(button);
    alert.SetButtonKeyEquivalent(0, "\r");
    alert.RunModal();
}

void RunItem(const std::string& utf8Path)
{
    const CStringW path = ComposeUnicode(Wide(utf8Path));
    CQvObjectName name;
    bool inDataFolder = false;
    if (!g_Settings.ParseFilePath(path, name, inDataFolder) || !inDataFolder) {
        ZotTraceW(u"main: %s is no item of the data folder", path.GetString());
        return;
    }
    CStringW tempPath;
    QvDoGoFillCommand(nullptr, true, false, true, name, nullptr, tempPath);
}

void InstallComponents()
{
    QvAgentInstall::stopAndRemoveDemonAndPreviousPlugin();
    QvAgentInstall::prepareFolders();
    QvAgentInstall::deleteUninstallScript();
    // The menu-bar program is replaced with its autostart entry; a user (or
    // the first run) who has it start at log-in keeps that, now for the
    // program just installed.
    const bool autoStart = QVMacSettings::autoStartEnabled();
    QvAgentInstall::uninstallTrayIcon();
    QvAgentInstall::installPlacesItem();
    QvAgentInstall::installLinkToMainBundle();
    QvAgentInstall::installTrayIcon();
    if (autoStart && QvAgentInstall::isFilesInstalled()) {
        ZotTermErr err;
        CStringW errText;
        if (!QVMacSettings::setAutoStartEnabled(true, err, errText))
            ZotTraceW(u"main: cannot start the menu-bar program at log-in: %s", errText.GetString());
    }
    if (QVFirefoxController::Shared().isBrowserInstalled())
        QvAgentInstall::installFirefoxPlugin();
    const bool chrome = QVChromeController::Shared().isBrowserInstalled();
    const bool canary = QVChromeCanaryController::Shared().isBrowserInstalled();
    if (chrome || canary)
        QvAgentInstall::registerChromeNMHost();
    if (chrome)
        QvAgentInstall::installChromePluginForBrowser(kQVChromeBundleId);
    if (canary)
        QvAgentInstall::installChromePluginForBrowser(kQVChromeCanaryBundleId);
    QvAgentInstall::installSafariPlugin();
}

void Uninstall()
{
    QvAgentInstall::uninstallSafariPlugin();
    QvAgentInstall::uninstallFirefoxPlugin();
    QvAgentInstall::uninstallChromePluginForBrowser(kQVChromeBundleId);
    QvAgentInstall::uninstallChromePluginForBrowser(kQVChromeCanaryBundleId);
    QvAgentInstall::unregisterChromeNMHost();
    QvAgentInstall::uninstallTrayIcon();
    QvAgentInstall::uninstallLinkToMainBundle();
    QvAgentInstall::uninstallPlacesItem();
}

} // namespace

bool QvIsUpdateVersionSkipped(const CStringW& ignored, const CStringW& version)
{
    unsigned long long skip[3], given[3];
    if (ignored.IsEmpty() || version.IsEmpty() || !SplitVersion(ignored, skip) || !SplitVersion(version, given))
        return false;
    for (int i = 0; i < 3; ++i)
        if (given[i] != skip[i])
            return given[i] < skip[i];
    return true;
}

CStringW QvLicenseFileForLanguage(const CStringW& language)
{
    for (const LicenseRow& row : kLicenseFiles)
        if (language == row.language)
            return row.file;
    return kLicenseFiles[0].file;
}

std::string QvInBundleMarkerPath(const std::string& programPath)
{
    const CStringW programFolder = XwGetFolderPathOfIntFilePath(Wide(programPath));
    const CStringW installation = XwGetFolderPathOfIntFilePath(programFolder);
    return Utf8(ZotConcatFilePath(installation, u".inbundle"));
}

void QvSetEditorApplicationRunnerForTest(QvEditorApplicationRunner runner)
{
    Runner() = std::move(runner);
}

bool QvEditorInstanceClaimed()
{
    return g_editorInstance != nullptr && g_editorInstance->IsHeld();
}

int QvEditorMain(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv, argv + argc);
    if (int status = 0; AnswerCommandLine(args, status))
        return status;
    const std::string mode = args.size() > 1 ? args[1] : std::string();

    // SIGTERM and SIGINT end every step cleanly (status 0): before the
    // application runs they are looked at between the steps, then its loop
    // ends whatever window is open.
    if (platform::RunLoop::Main() == nullptr)
        platform::RunLoop::SetMain(&platform::RunLoop::Current());
    std::string signalError;
    const bool signalsCaught = platform::CatchTerminationSignals(signalError);
    if (!signalsCaught)
        ZotTraceW(u"main: %s", Wide(signalError).GetString());
    struct SignalScope
    {
        bool caught;
        platform::SourceId watch;
        ~SignalScope()
        {
            if (watch != 0)
                platform::RunLoop::Main()->RemoveFdSource(watch);
            if (caught)
                platform::ReleaseTerminationSignals();
        }
    } signalScope{signalsCaught, platform::WatchTerminationSignals(*platform::RunLoop::Main(), [](int) {
                      // Before the application is made the steps look at the signal themselves.
                      if (platform::ui::Application* app = platform::ui::Application::SharedIfExists())
                          app->TerminateNow();
                  })};
    const auto signalled = [] { return platform::TerminationSignalReceived() != 0; };

    QvInitModuleMin(nullptr, true);

    if (mode == kUninstallStatistic || mode == kUninstall) {
        StartLocalization();
        if (mode == kUninstallStatistic) {
            const std::string address = Utf8(UpdateChecker::sharedUpdater()->uninstallSync(false));
            std::fputs((address + "\n").c_str(), stdout);
            std::fflush(stdout);
            return 0;
        }
        Uninstall();
        return RunApplication(args);
    }

    if ((mode == kUpgrade || mode == kForceUpgrade) && args.size() >= 3) {
        const CStringW ignored = MainDefaults()->GetString(kIgnoreNewVerKey, CStringW());
        const CStringW version = args.size() > 3 ? Wide(args[3]) : CStringW();
        StartLocalization();
        QvAgentInstall::prepareFolders();
        if (mode == kUpgrade && QvIsUpdateVersionSkipped(ignored, version))
            return 0;
        return RunApplication(args);
    }

    // The ordinary start.
    const bool languageChanged = StartLocalization();
    QvAgentInstall::prepareFolders();

    if (mode == kObjectRun && args.size() >= 3) {
        RunItem(args[2]);
        return 0;
    }
    if (signalled())
        return 0;
    // One editor per session: a second start (two at once among them) leaves
    // the first alone and ends.
    platform::NamedService instance;
    if (!ClaimEditorInstance(instance)) {
        std::fputs("kelvanor: the editor of this session runs already\n", stderr);
        return 0;
    }
    struct InstanceScope
    {
        ~InstanceScope() { g_editorInstance = nullptr; }
    } instanceScope;
    if (mode == kWipeout && QVWipeout::runWipeout())
        return 0;
    if (signalled())
        return 0;
    // The display is opened first, so that a key held at launch is known.
    platform::ui::Application& app = platform::ui::Application::Shared();
    if (signalled())
        return 0;
    if ((platform::ui::Event::CurrentModifierFlags() & platform::ui::kCommandKeyMask) != 0 &&
        QVWipeout::runWipeout())
        return 0;

    struct stat marker{};
    if (::stat(QvInBundleMarkerPath(QvAgentInstall::runningProgramPath()).c_str(), &marker) == 0) {
        ShowNotice("Please install kelvanor",
                   "Please move kelvanor to application folder and afterwards run kelvanor from there.", "Ok");
        return 0;
    }

    const bool updateOnly = mode == kUpdateFiles;
    const bool updateRequest = updateOnly || mode == kUpdateFilesAndStart;
    const bool verbose = HasArgument(args, kVerbose);

    const std::vector<std::string> missing = QvAgentInstall::listOfNotInstalled(*MainDefaults());
    if (!missing.empty() || updateRequest) {
        if (verbose)
            QvErrorBox(QVB_INFO, nullptr,
                       ListText(u"Kelvanor needs to install/update components:\n\n", missing).GetString());
        {
            MainDefaults defaults;
            defaults->SetString(u"QVVersion", Wide(QVMacSettings::qvVersion()));
            defaults->SetString(u"QVConfiguration", u"Release");
            defaults.Write();
        }
        const CStringW file = QvLicenseFileForLanguage(MacPreferredSystemLanguage());
        if (!LicenseAgreement::ensureLicenseAgreed(ZotConcatFilePath(MacGetResourcesFolder(), file),
                                                   kLicenseEncodingUtf8,
                                                   QvSettingsText(11251, u"Licence Agreement"),
                                                   QvSettingsText(11249, u"Accept"),
                                                   QvSettingsText(11250, u"Decline")))
            return 0;

        // What the components' install writes here (the browsers' native-messaging
        // manifests, the links, the autostart and desktop entries) a browser
        // reads when it connects; none is loaded into a running browser, so no
        // browser of the user has to quit for it. Only the menu-bar program,
        // whose link is replaced, is waited for.
        const int waited =
            app.IsEnding() ? int(UpgradeWindow::kResultFailed) : UpgradeWindow::DoModalWaitForAppsOnly({});
        // A wait ended by a termination signal is no failure: the program ends as asked.
        if (app.IsEnding())
            return 0;
        if (waited == UpgradeWindow::kResultFailed)
            return -1;
        if (waited == UpgradeWindow::kResultDone) {
            InstallComponents();
            if (verbose)
                QvErrorBox(QVB_INFO, nullptr, u"Kelvanor components installation finished.");
            QVMacSettings::sharedInstance().loadLocalizationStrings(true);
            if (!updateRequest)
                UpdateChecker::sharedUpdater()->postInstall(QVMacSettings::sharedInstance().isEmptyData());
            MainDefaults defaults;
            QvAgentInstall::markMainBundle(*defaults);

            const std::vector<std::string> still = QvAgentInstall::listOfNotInstalled(*MainDefaults());
            if (!still.empty())
                QvErrorBox(QVB_ERROR, nullptr,
                           ListText(u"Kelvanor failed to install or update some components:\n\n", still).GetString());
        }
        if (updateOnly)
            return 0;
    }

    if (app.IsEnding())
        return 0;
    if (languageChanged)
        QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedLocalizationChanged);
    return RunApplication(args);
}
