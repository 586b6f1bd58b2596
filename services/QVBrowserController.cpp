#include "QVBrowserController.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "QvBrowserProfiles.h"
#include "QvGoFill.h"
#include "QVBrowserTable.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "zot-fileio.h"
#include "zot-json.h"
#include "zot-path.h"
#include "zot-utf.h"
#include "process/Spawn.h"

namespace {

/** The largest browser file read here: a well-used profile's "Preferences"
 *  runs to a few megabytes. */
constexpr int kMaxProfileFileBytes = 64 * 1024 * 1024;

CStringW ProfilePath(const std::string& path)
{
    return XwPathUtf8ToUnicode(path.c_str());
}

bool IsFolderAt(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFileAt(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/** Reads a file of at most maxBytes; false when it cannot be read or is larger. */
bool ReadBoundedFile(const std::string& path, int maxBytes, std::string& content)
{
    CStringA bytes;
    ZotTermErr err;
    CStringW errText;
    if (!XwReadFileIntoString(ProfilePath(path), maxBytes + 1, bytes, err, errText) || bytes.GetLength() > maxBytes)
        return false;
    content.assign(bytes.GetString(), static_cast<std::size_t>(bytes.GetLength()));
    return true;
}

bool ReadProfileFile(const std::string& path, std::string& content)
{
    return ReadBoundedFile(path, kMaxProfileFileBytes, content);
}

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/** Replaces every occurrence of from (ASCII letters in any case) by to. */
std::string ReplaceNoCase(const std::string& text, const std::string& from, const std::string& to)
{
    const std::string lowerText = LowerAscii(text);
    const std::string lowerFrom = LowerAscii(from);
    std::string out;
    std::size_t start = 0;
    for (std::size_t at; (at = lowerText.find(lowerFrom, start)) != std::string::npos; start = at + from.size())
        out.append(text, start, at - start).append(to);
    out.append(text, start, std::string::npos);
    return out;
}

std::string PluginStateLine(int value)
{
    return "user_pref(\"plugin.state.qv-firefox-plugin\", " + std::to_string(value) + ");";
}

/** The largest desktop file list read here; real ones hold a few kilobytes. */
constexpr int kMaxMimeAppsBytes = 1024 * 1024;

constexpr std::string_view kDesktopSuffix = ".desktop";

/** A desktop-file id as a handler list names it: a plain "*.desktop" name, no
 *  folder and nothing that could read as an option. */
bool IsPlainDesktopId(const std::string& id)
{
    return id.size() > kDesktopSuffix.size() && id.ends_with(kDesktopSuffix) &&
           id.find('/') == std::string::npos && id[0] != '-' && id[0] != '.';
}

std::string TrimBlanks(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

/** The handlers that the "[Default Applications]" group of a mimeapps.list
 *  text gives for mimeType, in its order. */
std::vector<std::string> DefaultHandlers(const std::string& text, const std::string& mimeType)
{
    std::vector<std::string> handlers;
    bool inDefaults = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = TrimBlanks(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inDefaults = line == "[Default Applications]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inDefaults || equals == std::string::npos || TrimBlanks(line.substr(0, equals)) != mimeType)
            continue;
        const std::string list = line.substr(equals + 1);
        for (std::size_t at = 0; at <= list.size();) {
            const std::size_t semicolon = std::min(list.find(';', at), list.size());
            const std::string id = TrimBlanks(list.substr(at, semicolon - at));
            if (!id.empty())
                handlers.push_back(id);
            at = semicolon + 1;
        }
    }
    return handlers;
}

/** The desktops of $XDG_CURRENT_DESKTOP, in letters of lower case. */
std::vector<std::string> CurrentDesktops()
{
    std::vector<std::string> desktops;
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string list = value != nullptr ? value : "";
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t colon = std::min(list.find(':', at), list.size());
        const std::string name = LowerAscii(list.substr(at, colon - at));
        // The name is joined into a file name: a folder or a hidden name is no desktop's.
        if (!name.empty() && name.find('/') == std::string::npos && name[0] != '.')
            desktops.push_back(name);
        at = colon + 1;
    }
    return desktops;
}

/** The first installed handler of the mime type by the XDG lists, read in
 *  their order of precedence (the user's configuration, the system's, then
 *  the application folders'; in each a desktop's own list before the
 *  common one); empty when no list names one. */
std::string MimeAppsDefault(const std::string& mimeType)
{
    std::vector<std::string> lists;
    const std::vector<std::string> desktops = CurrentDesktops();
    const auto addFolder = [&](const std::string& folder) {
        for (const std::string& desktop : desktops)
            lists.push_back(folder + "/" + desktop + "-mimeapps.list");
        lists.push_back(folder + "/mimeapps.list");
    };
    for (const std::string& folder : QvXdgFolders("XDG_CONFIG_HOME", ".config", "XDG_CONFIG_DIRS", "/etc/xdg"))
        addFolder(folder);
    for (const std::string& folder :
         QvXdgFolders("XDG_DATA_HOME", ".local/share", "XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        addFolder(folder + "/applications");
    for (const std::string& path : lists) {
        std::string text;
        if (!IsFileAt(path) || !ReadBoundedFile(path, kMaxMimeAppsBytes, text))
            continue;
        for (const std::string& id : DefaultHandlers(text, mimeType))
            if (IsPlainDesktopId(id) && !QvFindDesktopFile(id).empty())
                return id;
    }
    return {};
}

} // namespace

// ---- Safari ----

const QVSafariController& QVSafariController::Shared()
{
    static const QVSafariController controller;
    return controller;
}

std::string QVSafariController::currentBrowserId() const
{
    return kQVSafariBundleId;
}

// ---- Firefox ----

const QVFirefoxController& QVFirefoxController::Shared()
{
    static const QVFirefoxController controller;
    return controller;
}

std::string QVFirefoxController::currentBrowserId() const
{
    return kQVFirefoxBundleId;
}

bool QVFirefoxController::isBrowserInstalled() const
{
    return QVBrowserTable::Shared().InstalledProgram(currentBrowserId()) != nullptr &&
           !QVMacSettings::firefoxDefaultProfilePath().empty();
}

bool QVFirefoxController::isKelvanorExtensionInstalled() const
{
    return IsFolderAt(QVMacSettings::firefoxAddonPath());
}

bool QVFirefoxController::setHomePage(const std::string& page) const
{
    ZOT::CZotArray<CStringW> replaced;
    QvSetFFHomePage(QvUtf8ToUnicode(page.c_str()), replaced);
    return true;
}

bool QVFirefoxController::enableKelvanorPlugin()
{
    const std::string profile = QVMacSettings::firefoxDefaultProfilePath();
    if (profile.empty())
        return false;
    const std::string path = profile + "/prefs.js";
    std::string text;
    if (!ReadProfileFile(path, text))
        return false;
    const std::string enabled = PluginStateLine(2);
    std::string changed = ReplaceNoCase(text, PluginStateLine(1), enabled);
    changed = ReplaceNoCase(changed, PluginStateLine(0), enabled);
    if (LowerAscii(changed).find(LowerAscii(enabled)) == std::string::npos)
        changed += "\n" + enabled + "\n";
    if (changed == text)
        return true;
    ZotTermErr err;
    CStringW errText;
    return XwWriteFileAtomic(ProfilePath(path), changed.data(), changed.size(), ZOT_NEW_FILE_MODE, err, errText);
}

const QVFirefoxAuroraController& QVFirefoxAuroraController::Shared()
{
    static const QVFirefoxAuroraController controller;
    return controller;
}

std::string QVFirefoxAuroraController::currentBrowserId() const
{
    return kQVFirefoxAuroraBundleId;
}

// ---- Chrome ----

const QVChromeController& QVChromeController::Shared()
{
    static const QVChromeController controller;
    return controller;
}

std::string QVChromeController::currentBrowserId() const
{
    return kQVChromeBundleId;
}

bool QVChromeController::isBrowserInstalled() const
{
    return QVBrowserTable::Shared().InstalledProgram(currentBrowserId()) != nullptr;
}

bool QVChromeController::HasExtensionState(int state) const
{
    std::string bytes;
    if (!ReadProfileFile(QVMacSettings::chromePreferencesPathForBrowser(currentBrowserId()), bytes) || bytes.empty())
        return false;
    ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
    ZotTermErr err;
    CStringW errText;
    if (!JSONParseUtf8(CStringA(bytes.data(), static_cast<int>(bytes.size())), root, err, errText) || !root ||
        !root->IsObject())
        return false;
    int value = 0;
    const CStringW id = QvUtf8ToUnicode(QVMacSettings::chromeMacExtensionId().c_str());
    return root->GetInt(u"extensions.settings." + id + u".state", value) && value == state;
}

bool QVChromeController::isKelvanorExtensionEnabled() const
{
    return HasExtensionState(1);
}

bool QVChromeController::isKelvanorExtensionManuallyUninstalled() const
{
    return HasExtensionState(2);
}

bool QVChromeController::isKelvanorExtensionInstalled() const
{
    return IsFileAt(externalExtensionPath()) && !isKelvanorExtensionManuallyUninstalled();
}

std::string QVChromeController::externalExtensionPath() const
{
    return QVMacSettings::chromeExternalExtensionPathForBrowser(currentBrowserId());
}

bool QVChromeController::setHomePage(const std::string& page) const
{
    ZOT::CZotArray<CStringW> replaced;
    QvSetChromeHomePage(ProfilePath(QVMacSettings::chromeDataPathForBrowser(currentBrowserId())),
                        QvUtf8ToUnicode(page.c_str()), replaced);
    return true;
}

const QVChromeCanaryController& QVChromeCanaryController::Shared()
{
    static const QVChromeCanaryController controller;
    return controller;
}

std::string QVChromeCanaryController::currentBrowserId() const
{
    return kQVChromeCanaryBundleId;
}

// ---- the front ----

const QVBrowserControllerProtocol* QVBrowserController::browserControllerForBrowser(const std::string& bundleId)
{
    const QVBrowserControllerProtocol* controllers[] = {&QVSafariController::Shared(), &QVFirefoxController::Shared(),
                                                        &QVFirefoxAuroraController::Shared(),
                                                        &QVChromeController::Shared(),
                                                        &QVChromeCanaryController::Shared()};
    for (const QVBrowserControllerProtocol* controller : controllers)
        if (QvSameId(controller->currentBrowserId(), bundleId))
            return controller;
    return nullptr;
}

const QVBrowserControllerProtocol* QVBrowserController::currentBrowserController()
{
    const std::string option = QvUnicodeToUtf8(g_Settings.GetLoginBrowser()).GetString();
    // At its default the option sends logins to the desktop's default browser (through the desktop's
    // opener), so that browser's controller answers for it; the exact values are those that opening takes
    // for the default.
    if (option.empty() || option == kQVSafariBundleId)
        if (const std::string desktop = desktopDefaultBrowserId(); !desktop.empty())
            return browserControllerForBrowser(desktop);
    return browserControllerForBrowser(option);
}

std::string QVBrowserController::desktopDefaultBrowserFile()
{
    if (!QvFindCommand("xdg-settings").empty()) {
        platform::SpawnOptions query;
        query.argv = {"xdg-settings", "get", "default-web-browser"};
        query.stderrMode = platform::StreamMode::Null;
        platform::CaptureResult result;
        std::string error;
        if (platform::RunAndCapture(query, std::string(), 4096, std::chrono::seconds(5), result, error) &&
            result.status.Succeeded()) {
            const std::string id = TrimBlanks(result.output.substr(0, result.output.find('\n')));
            if (IsPlainDesktopId(id))
                return id;
        }
    }
    // Without an answer of xdg-settings the lists it would read are read here.
    return MimeAppsDefault("x-scheme-handler/https");
}

std::string QVBrowserController::browserIdForDesktopFile(const std::string& desktopFile)
{
    if (!IsPlainDesktopId(desktopFile))
        return {};
    // The browsers' packages name their desktop files after their commands ("chromium.desktop",
    // "google-chrome.desktop", "firefox-esr.desktop", "firefox.desktop").
    const std::string name = desktopFile.substr(0, desktopFile.size() - kDesktopSuffix.size());
    for (const std::string& id : supportedBrowserIds())
        for (const QVBrowserProgram* program : QVBrowserTable::Shared().Programs(id))
            if (program->command == name ||
                std::find(program->executables.begin(), program->executables.end(), name) != program->executables.end())
                return id;
    return {};
}

std::string QVBrowserController::desktopDefaultBrowserId()
{
    return browserIdForDesktopFile(desktopDefaultBrowserFile());
}

bool QVBrowserController::isBrowserInstalled()
{
    const QVBrowserControllerProtocol* controller = currentBrowserController();
    return controller != nullptr && controller->isBrowserInstalled();
}

bool QVBrowserController::isKelvanorExtensionEnabled()
{
    const QVBrowserControllerProtocol* controller = currentBrowserController();
    return controller != nullptr && controller->isKelvanorExtensionEnabled();
}

bool QVBrowserController::isKelvanorExtensionInstalled()
{
    const QVBrowserControllerProtocol* controller = currentBrowserController();
    return controller != nullptr && controller->isKelvanorExtensionInstalled();
}

bool QVBrowserController::setHomePage(const std::string& page)
{
    const QVBrowserControllerProtocol* controller = currentBrowserController();
    return controller != nullptr && controller->setHomePage(page);
}

bool QVBrowserController::autoFillPasswordsEnabled()
{
    const QVBrowserControllerProtocol* controller = currentBrowserController();
    return controller != nullptr && controller->autoFillPasswordsEnabled();
}

bool QVBrowserController::disableAutoFillPasswords()
{
    const QVBrowserControllerProtocol* controller = currentBrowserController();
    return controller != nullptr && controller->disableAutoFillPasswords();
}

std::string QVBrowserController::currentBrowserId()
{
    const QVBrowserControllerProtocol* controller = currentBrowserController();
    return controller != nullptr ? controller->currentBrowserId() : std::string();
}

bool QVBrowserController::setHomePage(const std::string& page, const std::string& bundleId)
{
    const QVBrowserControllerProtocol* controller = browserControllerForBrowser(bundleId);
    return controller != nullptr && controller->setHomePage(page);
}

std::vector<std::string> QVBrowserController::supportedBrowserIds()
{
    return {kQVSafariBundleId, kQVFirefoxBundleId, kQVFirefoxAuroraBundleId, kQVChromeBundleId,
            kQVChromeCanaryBundleId};
}

std::vector<std::string> QVBrowserController::installedBrowserIds()
{
    std::vector<std::string> ids;
    for (const std::string& id : supportedBrowserIds())
        if (browserControllerForBrowser(id)->isBrowserInstalled())
            ids.push_back(id);
    return ids;
}

const QVBrowserProgram* QVBrowserController::browserInfoByBundleId(const std::string& bundleId)
{
    return QVBrowserTable::Shared().InstalledProgram(bundleId);
}

std::string QVBrowserController::browserNameForId(const std::string& bundleId)
{
    const QVBrowserProgram* program = browserInfoByBundleId(bundleId);
    if (program == nullptr)
        return {};
    if (bundleId == kQVFirefoxAuroraBundleId)
        return "Firefox Aurora";
    if (bundleId == kQVChromeCanaryBundleId)
        return "Chrome Canary";
    return program->name;
}
