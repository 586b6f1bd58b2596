#include "QVBrowserController.h"

#include <sys/stat.h>

#include <cctype>

#include "QvBrowserProfiles.h"
#include "QVBrowserTable.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "zot-fileio.h"
#include "zot-json.h"
#include "zot-path.h"
#include "zot-utf.h"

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

bool ReadProfileFile(const std::string& path, std::string& content)
{
    CStringA bytes;
    ZotTermErr err;
    CStringW errText;
    if (!XwReadFileIntoString(ProfilePath(path), kMaxProfileFileBytes + 1, bytes, err, errText) ||
        bytes.GetLength() > kMaxProfileFileBytes)
        return false;
    content.assign(bytes.GetString(), static_cast<std::size_t>(bytes.GetLength()));
    return true;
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
    return browserControllerForBrowser(QvUnicodeToUtf8(g_Settings.GetLoginBrowser()).GetString());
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
