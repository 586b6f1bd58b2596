// Installing the main program's link, the menu-bar program, the folders and
// the favourite place, and the completeness check.

#include "QvAgentInstall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <mutex>

#include "MacPlaces.h"
#include "MacUserDefaults.h"
#include "PermissionsManager.h"
#include "QVBrowserController.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "ZotDaemonsController.h"
#include "paths/UserFolders.h"
#include "zot-fileio.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-path.h"
#include "zot-utf.h"

namespace {

constexpr unsigned kUninstallPrompt = 455;
constexpr unsigned kUpdateFilesPrompt = 1799;
constexpr const char* kLaunchPlistName = "tandrelsystem.QVAgent.plist";

std::mutex g_runningLock;
std::string g_runningProgram; // empty: the process's own executable

platform::PlatformStringRef Ref(const std::string& text)
{
    return platform::PlatformString::WithUtf8String(text.c_str());
}

platform::PlatformStringRef PromptText(unsigned id)
{
    return Ref(QvUnicodeToUtf8(CLocalizedString(id)).GetString());
}

bool ItemAt(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool FolderAt(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void RemoveItem(const std::string& path, unsigned promptText)
{
    if (ItemAt(path))
        PermissionsManager::getInstance().removeItemAtPath(Ref(path), PromptText(promptText));
}

/** A folder of the user's own that nobody else may enter, made with its parents. */
void MakePrivateFolder(const std::string& path)
{
    std::string error;
    if (!path.empty() && !platform::MakeFolders(path, error))
        ZotTraceW(u"QAI: cannot make folder: %s", QvUtf8ToUnicode(error.c_str()).GetString());
}

std::string SelfExecutable()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

void QvAgentInstall::setRunningProgramForTest(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_runningLock);
    g_runningProgram = path;
}

std::string QvAgentInstall::runningProgramPath()
{
    {
        std::lock_guard<std::mutex> lock(g_runningLock);
        if (!g_runningProgram.empty())
            return g_runningProgram;
    }
    return SelfExecutable();
}

// ---- the data folder ----

std::string QvAgentInstall::pathToOldLogins()
{
    return QVMacSettings::appSupportPath() + "/Default Profile";
}

bool QvAgentInstall::needMoveLogins()
{
    return !ItemAt(QVMacSettings::defaultProfilePath()) && FolderAt(pathToOldLogins());
}

void QvAgentInstall::moveLogins()
{
    if (!needMoveLogins())
        return;
    const std::string data = QVMacSettings::defaultProfilePath();
    MakePrivateFolder(std::filesystem::path(data).parent_path().string());
    PermissionsManager::getInstance().moveItemAtPath(Ref(pathToOldLogins()), Ref(data),
                                                     PromptText(kUpdateFilesPrompt));
    // The data folder is the user's alone, whatever mode the old one had.
    if (FolderAt(data))
        ::chmod(data.c_str(), 0700);
}

void QvAgentInstall::prepareFolders()
{
    moveLogins();
    PermissionsManager::getInstance().createDirectoryWithFixedPermisions(Ref(QVMacSettings::appSupportPath()),
                                                                         Ref(""));
    const std::string data = QVMacSettings::defaultProfilePath();
    MakePrivateFolder(data);
    MakePrivateFolder(data.empty() ? std::string() : data + "/.mac");
    MakePrivateFolder(QVMacSettings::userAppDataPath());
    // Made by asking for it, after the one in the data folder is moved out.
    (void)QVMacSettings::sharedAppDataPath();
}

// ---- the link to the main program and the menu-bar program ----

void QvAgentInstall::installLinkToMainBundle()
{
    const std::string link = QVMacSettings::kelvanorPath();
    const std::string program = runningProgramPath();
    if (program.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(link, ignored);
    std::filesystem::create_directories(std::filesystem::path(link).parent_path(), ignored);
    if (::symlink(program.c_str(), link.c_str()) != 0)
        ZotTraceW(u"QAI: cannot link the main program: errno %d", errno);
}

/** The programs' folder goes with the last link in it; anything else of the
 *  user's there keeps it. */
static void RemoveProgramsFolderWhenEmpty()
{
    ::rmdir(QVMacSettings::appSupportPath().c_str());
}

void QvAgentInstall::uninstallLinkToMainBundle()
{
    RemoveItem(QVMacSettings::kelvanorPath(), kUninstallPrompt);
    RemoveProgramsFolderWhenEmpty();
}

void QvAgentInstall::installTrayIcon()
{
    const std::string target = QVMacSettings::trayAppPath();
    const std::string source = trayProgramSourcePath();
    struct stat st;
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        ZotTraceW(u"QAI: no menu-bar program at %s", QvUtf8ToUnicode(source.c_str()).GetString());
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(target, ignored);
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ignored);
    if (::symlink(source.c_str(), target.c_str()) != 0)
        ZotTraceW(u"QAI: cannot link the menu-bar program: errno %d", errno);
}

void QvAgentInstall::uninstallTrayIcon()
{
    RemoveItem(QVMacSettings::oldTrayAppPath(), kUninstallPrompt);
    RemoveItem(QVMacSettings::trayAppPath(), kUninstallPrompt);
    ZotTermErr err;
    CStringW errText;
    QVMacSettings::setAutoStartEnabled(false, err, errText);
    RemoveProgramsFolderWhenEmpty();
}

// ---- the favourite place ----

void QvAgentInstall::installPlacesItem()
{
    MacAddItemToPlaces(QvUtf8ToUnicode(QVMacSettings::defaultProfilePath().c_str()), u"Logins", CStringW());
}

void QvAgentInstall::uninstallPlacesItem()
{
    int removed = 0;
    MacRemoveItemFromPlaces(QvUtf8ToUnicode(QVMacSettings::defaultProfilePath().c_str()), removed);
}

// ---- preferences and earlier versions ----

void QvAgentInstall::uninstallPreferences()
{
    for (const char16_t* id : {kQvMainDefaultsId, kQvTrayDefaultsId}) {
        const CStringW path = CMacUserDefaults(id).GetFilePath();
        if (!path.IsEmpty())
            RemoveItem(XwPathUnicodeToUtf8(path).GetString(), kUninstallPrompt);
    }
}

std::string QvAgentInstall::pathToQvAgent()
{
    return QVMacSettings::appSupportPath() + "/QVAgent.app";
}

void QvAgentInstall::stopAndRemoveDemonAndPreviousPlugin()
{
    ZotDaemonsController::stopDaemon(Ref(kLaunchPlistName), ZotDaemonsController::pathToUserLaunchAgents(),
                                     Ref("Aqua"));
    const std::string support = QVMacSettings::appSupportPath();
    std::error_code ignored;
    for (const std::string& old : {pathToQvAgent(), support + "/Kelvanor.bundle"})
        if (ItemAt(old))
            std::filesystem::remove_all(old, ignored);
}

// ---- the installation mark ----

std::int64_t QvAgentInstall::executableFileNumber()
{
    struct stat st;
    const std::string program = runningProgramPath();
    if (program.empty() || ::stat(program.c_str(), &st) != 0)
        return 0;
    // Device and inode together name the file; a copy put in its place has
    // another inode.
    const auto number = (static_cast<std::uint64_t>(st.st_dev) << 40) ^ static_cast<std::uint64_t>(st.st_ino);
    return static_cast<std::int64_t>(number & 0x7fffffffffffffffULL);
}

bool QvAgentInstall::markMainBundle(CMacUserDefaults& defaults)
{
    defaults.SetInteger(u"QVFileNumber", executableFileNumber());
    ZotTermErr err;
    CStringW errText;
    defaults.Synchronize(err, errText);
    return true;
}

bool QvAgentInstall::isMainBundleMarked(const CMacUserDefaults& defaults)
{
    const std::int64_t number = executableFileNumber();
    return number != 0 && defaults.HasKey(u"QVFileNumber") && defaults.GetInteger(u"QVFileNumber", 0) == number;
}

bool QvAgentInstall::isFilesInstalled()
{
    struct stat st;
    return ::stat(QVMacSettings::kelvanorPath().c_str(), &st) == 0 &&
           ::stat(QVMacSettings::trayAppPath().c_str(), &st) == 0;
}

std::vector<std::string> QvAgentInstall::listOfNotInstalled(const CMacUserDefaults& defaults)
{
    std::vector<std::string> missing;
    missing.reserve(16);
    const CStringW version = QvUtf8ToUnicode(QVMacSettings::qvVersion().c_str());
    if (defaults.HasKey(u"QVVersion") && defaults.GetString(u"QVVersion", CStringW()) != version)
        missing.push_back("Stored version differs from current");
    if (!defaults.HasKey(u"QVVersion"))
        missing.push_back("No stored version information");
    if (!defaults.HasKey(u"QVConfiguration"))
        missing.push_back("No stored configuration information");
    if (defaults.HasKey(u"QVConfiguration") && defaults.GetString(u"QVConfiguration", CStringW()) != u"Release")
        missing.push_back("Stored configuration differs from current");
    // What the installation lacks is named only once the link leads into one.
    struct stat st;
    const bool linked = ::stat(QVMacSettings::kelvanorPath().c_str(), &st) == 0;
    if (!linked)
        missing.push_back("Kelvanor extras (link to main bundle) are not installed");
    if (::stat(QVMacSettings::trayAppPath().c_str(), &st) != 0)
        missing.push_back(linked && ::stat(trayProgramSourcePath().c_str(), &st) != 0
                              ? "Kelvanor extras (TrayIcon) are not installed: no kelvanor-tray at " +
                                    trayProgramSourcePath()
                              : std::string("Kelvanor extras (TrayIcon) are not installed"));
    // Safari is never installed here: its two rows would ask for a
    // reinstallation at every start.
    // Nor is an add-on asked for that the installation does not hold.
    const QVFirefoxController& firefox = QVFirefoxController::Shared();
    if (firefox.isBrowserInstalled() && ::stat(firefoxAddonArchivePath().c_str(), &st) == 0 &&
        !firefox.isKelvanorExtensionInstalled())
        missing.push_back("Firefox extension is not installed");
    // An installation that ships no extension package has none to install:
    // the user loads the extension into the browser.
    const bool package = hasChromeExtensionPackage();
    const std::string noHost =
        !linked || isChromeNMHostPresent() ? std::string()
                                           : ": no kelvanor-chrome-host at " + QVMacSettings::chromeNmHostAppPath();
    const QVChromeController& chrome = QVChromeController::Shared();
    if (chrome.isBrowserInstalled() && package &&
        (!chrome.isKelvanorExtensionInstalled() || !isChromeExtensionAnnounced(kQVChromeBundleId)))
        missing.push_back("Chrome extension is not installed");
    if (chrome.isBrowserInstalled() && !isChromeNMHostProperlyRegistered())
        missing.push_back("Chrome native messaging host is not registered" + noHost);
    const QVChromeCanaryController& canary = QVChromeCanaryController::Shared();
    if (canary.isBrowserInstalled() && package &&
        (!canary.isKelvanorExtensionInstalled() || !isChromeExtensionAnnounced(kQVChromeCanaryBundleId)))
        missing.push_back("Chrome Canary extension is not installed");
    if (canary.isBrowserInstalled() && !isChromeNMHostProperlyRegistered())
        missing.push_back("Chrome (Canary) native messaging host is not registered" + noHost);
    if (needMoveLogins())
        missing.push_back("Kelvanor needs to move Logins from outdated version");
    if (!isMainBundleMarked(defaults))
        missing.push_back("This Kelvanor instance is not marked as installed");
    return missing;
}
