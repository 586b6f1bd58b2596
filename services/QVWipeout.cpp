#include "QVWipeout.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "QVBrowserController.h"
#include "QVBrowserTable.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QvAgentInstall.h"
#include "QvPrompts.h"
#include "UpdateChecker.h"
#include "process/Spawn.h"
#include "ui/Application.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

constexpr unsigned kWipeoutTextId = 454;
constexpr unsigned kQuestionCaptionId = 1854;
constexpr unsigned kYesButtonId = 10202;
constexpr unsigned kNoButtonId = 10203;
/** Deeper folders than this are left in place rather than walked. */
constexpr int kMaxRemoveDepth = 256;

std::atomic<const QVBrowserTable*> g_testTable{nullptr};

const QVBrowserTable& Browsers()
{
    const QVBrowserTable* table = g_testTable.load();
    return table != nullptr ? *table : QVBrowserTable::Shared();
}

bool RemoveAt(int parentFd, const std::string& name, uid_t uid, int depth)
{
    struct stat st;
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (st.st_uid != uid)
        return false;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT;
    if (depth > kMaxRemoveDepth)
        return false;
    const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..")
            names.push_back(child);
    }
    bool all = true;
    for (const std::string& child : names)
        all = RemoveAt(::dirfd(dir), child, uid, depth + 1) && all;
    ::closedir(dir);
    if (!all)
        return false;
    return ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

/** The loaded text, or the English one while no language is loaded. */
CStringW Text(unsigned id, const char16_t* english)
{
    const CLocalizedString loaded(id);
    return loaded.IsEmpty() ? CStringW(english) : CStringW(loaded);
}

std::string Utf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

void RemoveConnectors()
{
    QvAgentInstall::uninstallSafariPlugin();
    QvAgentInstall::uninstallFirefoxPlugin();
    QvAgentInstall::uninstallChromePluginForBrowser(kQVChromeBundleId);
    QvAgentInstall::uninstallChromePluginForBrowser(kQVChromeCanaryBundleId);
}

} // namespace

void QVWipeout::setBrowserTableForTest(const QVBrowserTable* table)
{
    g_testTable = table;
}

std::vector<std::string> QVWipeout::wipeoutPlaces()
{
    // The shared folders are named, not made: sharedAppDataPath would create
    // one. Earlier versions kept it in the data folder.
    const std::string settings = QVMacSettings::userAppDataPath();
    const std::string data = QVMacSettings::defaultProfilePath();
    std::vector<std::string> places;
    if (!settings.empty())
        places.push_back(settings + "/shared");
    places.push_back(settings);
    if (!data.empty())
        places.push_back(data + "/shared");
    places.push_back(data);
    places.push_back(QVMacSettings::appSupportPath());
    return places;
}

bool QVWipeout::removeOwnTree(const std::string& path)
{
    if (path.empty() || path == "/")
        return false;
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : trimmed.substr(0, slash));
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return false;
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return errno == ENOENT;
    const bool removed = RemoveAt(parentFd, name, ::getuid(), 0);
    ::close(parentFd);
    return removed;
}

void QVWipeout::QuitEverything()
{
    QVNotification& hub = QVNotification::SharedInstance();
    hub.SetReflectOnForceQuit(false);
    hub.NotifyForceQuit();
    const QVBrowserTable& table = Browsers();
    QVMacSettings::quitApplications(table.InstalledBrowserIds(), table);
}

bool QVWipeout::runWipeout()
{
    const CStringW text = Text(kWipeoutTextId, u"Are you sure you want to completely remove Kelvanor from your Mac?");
    const CStringW caption = Text(kQuestionCaptionId, u"Kelvanor Question");
    const CStringW no = Text(kNoButtonId, u"&No"), yes = Text(kYesButtonId, u"&Yes");
    platform::ui::Window* mainWindow = platform::ui::Application::Shared().MainWindow();
    const int answer = QvErrorBox(QVB_QUESTION, mainWindow, text.GetString(), caption.GetString(),
                                  QV_MB_OWNBUTTONS | QV_MB_DEFBUTTON2, no.GetString(), yes.GetString());
    if (answer != QV_IDYES)
        return false;

    const CStringW uninstallPage = UpdateChecker::sharedUpdater()->uninstallSync(false);
    QuitEverything();
    if (mainWindow != nullptr)
        mainWindow->OrderOut();

    RemoveConnectors();
    QvAgentInstall::unregisterChromeNMHost();
    QvAgentInstall::uninstallPlacesItem();
    QvAgentInstall::uninstallTrayIcon();

    for (const std::string& place : wipeoutPlaces())
        if (!removeOwnTree(place))
            ZotTraceW(u"Wipeout: cannot remove %s", QvUtf8ToUnicode(place.c_str()).GetString());
    QvAgentInstall::deleteUninstallScript();
    QvAgentInstall::uninstallPreferences();

    std::string error;
    if (!platform::OpenUrl(Utf8(uninstallPage), error))
        ZotTraceW(u"Wipeout: %s", QvUtf8ToUnicode(error.c_str()).GetString());
    QvTerminateApplication();
    return true;
}

bool QVWipeout::reinstallPlugins()
{
    QuitEverything();
    RemoveConnectors();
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
    return true;
}
