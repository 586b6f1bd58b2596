// Installing and removing the browser connectors and the native-messaging host.

#include "QvAgentInstall.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "PermissionsManager.h"
#include "QVBrowserTable.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "MacUserDefaults.h"
#include "paths/UserFolders.h"
#include "process/ProgramLayout.h"
#include "process/Spawn.h"
#include "zot-fileio.h"
#include "zot-json.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-textstream.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

constexpr const char* kNMHostName = "com.tandrel.kelvanor";
/** The largest browser file read here: a well-used profile's "Preferences"
 *  runs to a few megabytes. */
constexpr int kMaxBrowserFileBytes = 64 * 1024 * 1024;
/** Deeper than any add-on archive we ship. */
constexpr int kMaxAddonDepth = 64;
constexpr unsigned kUninstallText = 455;
constexpr unsigned kRegisterExtensionError = 1211;

CStringW WPath(const std::string& path)
{
    return XwPathUtf8ToUnicode(path.c_str());
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

std::string Resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

/** A regular file, links followed. */
bool IsFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Present(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

/** Removal with the user's rights first, then (where the platform can) with an administrator's. */
void RemoveWithPrompt(const std::string& path, unsigned promptText)
{
    if (!Present(path))
        return;
    const std::string prompt = QvUnicodeToUtf8(CLocalizedString(promptText)).GetString();
    PermissionsManager::getInstance().removeItemAtPath(platform::PlatformString::WithUtf8String(path.c_str()),
                                                       platform::PlatformString::WithUtf8String(prompt.c_str()));
}

/** Removal with the user's rights; a link is removed, not followed. */
void RemovePlain(const std::string& path)
{
    std::error_code ignored;
    if (Present(path))
        std::filesystem::remove_all(path, ignored);
}

bool ReadBrowserFile(const std::string& path, std::string& content)
{
    CStringA bytes;
    ZotTermErr err;
    CStringW errText;
    if (!XwReadFileIntoString(WPath(path), kMaxBrowserFileBytes + 1, bytes, err, errText) ||
        bytes.GetLength() > kMaxBrowserFileBytes)
        return false;
    content.assign(bytes.GetString(), static_cast<std::size_t>(bytes.GetLength()));
    return true;
}

bool WriteFile(const std::string& path, const std::string& text, std::uint32_t mode)
{
    ZotTermErr err;
    CStringW errText;
    return XwWriteFileAtomic(WPath(path), text.data(), text.size(), mode, err, errText);
}

/** A JSON string's inside: every character the JSON writer escapes, escaped. */
std::string Escaped(const std::string& text)
{
    return QvUnicodeToUtf8(JSONEscapeStr(XwPathUtf8ToUnicode(text.c_str()))).GetString();
}

/** Collects what the JSON writer writes. */
class TextCollector : public CZotStringWriter
{
public:
    bool WriteString(const CStringW& text, CStringW&) override
    {
        m_text += text;
        return true;
    }
    bool WriteLine(const CStringW& text, CStringW&) override
    {
        m_text += text;
        if (m_text.IsEmpty() || m_text[m_text.GetLength() - 1] != u'\n')
            m_text += u"\n";
        return true;
    }
    CStringW GetFilePath() const override { return {}; }
    const CStringW& Text() const { return m_text; }

private:
    CStringW m_text;
};

/** u+w,go-w,a+rX of a mode: execute for all on folders and on what any may execute. */
mode_t AddonMode(const struct stat& st)
{
    mode_t mode = st.st_mode & 07777;
    mode |= S_IWUSR | S_IRUSR | S_IRGRP | S_IROTH;
    mode &= ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
    if (S_ISDIR(st.st_mode) || (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        mode |= S_IXUSR | S_IXGRP | S_IXOTH;
    return mode;
}

/**
 * Sets the add-on modes of name in folder and below it. Each item is opened
 * as a path descriptor without following a link, so what is changed is the
 * item that was looked at: a link put in its place meanwhile is not followed.
 */
bool SetModesBelow(int folder, const char* name, int depth)
{
    const int item = ::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (item < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(item, &st) == 0;
    if (ok && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
        // A path descriptor cannot be changed directly; its /proc name
        // reaches the very item it was opened on.
        const std::string self = "/proc/self/fd/" + std::to_string(item);
        ok = ::chmod(self.c_str(), AddonMode(st)) == 0;
        if (ok && S_ISDIR(st.st_mode)) {
            const int listing = depth < kMaxAddonDepth ? ::openat(item, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
            if (dir == nullptr) {
                if (listing >= 0)
                    ::close(listing);
                ok = false;
            } else {
                while (const struct dirent* entry = ::readdir(dir)) {
                    const std::string child = entry->d_name;
                    if (child != "." && child != "..")
                        ok = SetModesBelow(::dirfd(dir), child.c_str(), depth + 1) && ok;
                }
                ::closedir(dir);
            }
        }
    }
    ::close(item);
    return ok;
}

} // namespace

// ---- places ----

std::string QvAgentInstall::mainProgramFolder()
{
    return FolderOf(Resolved(QVMacSettings::kelvanorPath()));
}

std::string QvAgentInstall::installedPrefix()
{
    return platform::LayoutPrefixOf(Resolved(QVMacSettings::kelvanorPath()));
}

std::string QvAgentInstall::trayProgramSourcePath()
{
    return platform::LayoutCompanionPath(installedPrefix(), "kelvanor-tray");
}

std::string QvAgentInstall::firefoxAddonArchivePath()
{
    return platform::LayoutResourcesFolder(installedPrefix()) + "/" + QVMacSettings::firefoxAddonFileName();
}

std::string QvAgentInstall::chromeExtensionPackagePath()
{
    return platform::LayoutResourcesFolder(installedPrefix()) + "/qv-chrome-extension.crx";
}

std::string QvAgentInstall::firefoxPluginPath()
{
    const std::string home = platform::UserHomeFolder();
    return home.empty() ? std::string() : home + "/.mozilla/plugins/libkelvanor-firefox.so";
}

std::vector<std::string> QvAgentInstall::chromeNMHostManifestPaths(bool allPrograms)
{
    std::vector<std::string> paths;
    for (const std::string& data : QVMacSettings::chromeDataPathsForBrowser(kQVChromeBundleId, allPrograms))
        paths.push_back(data + "/NativeMessagingHosts/" + kNMHostName + ".json");
    return paths;
}

// ---- tools ----

bool QvAgentInstall::execute(const std::string& tool, const std::vector<std::string>& args, const std::string& folder)
{
    platform::SpawnOptions options;
    options.argv.push_back(tool);
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.workingFolder = folder;
    options.stdoutMode = platform::StreamMode::Null;
    platform::ChildProcess child;
    platform::ExitStatus status;
    std::string error;
    return platform::Spawn(options, child, error) && child.Wait(status, error);
}

bool QvAgentInstall::setAddonModes(const std::string& path)
{
    return !path.empty() && SetModesBelow(AT_FDCWD, path.c_str(), 0);
}

// ---- Firefox ----

void QvAgentInstall::installFirefoxPlugin()
{
    RemovePlain(firefoxPluginPath());
    const std::string profile = QVMacSettings::firefoxDefaultProfilePath();
    if (profile.empty() || !IsFile(firefoxAddonArchivePath()))
        return;
    const std::string extensions = profile + "/extensions";
    std::string error;
    if (!platform::MakeFolders(extensions, error))
        return;
    RemoveWithPrompt(extensions + "/" + QVMacSettings::firefoxAddonLiteFileName(), kUninstallText);
    RemoveWithPrompt(extensions + "/" + QVMacSettings::firefoxAddonLiteFolderName(), kUninstallText);
    std::string unzip = QvFindCommand("unzip");
    if (unzip.empty())
        unzip = "/usr/bin/unzip";
    const std::string folder = QVMacSettings::firefoxAddonFolderName();
    execute(unzip, {"-o", "-q", firefoxAddonArchivePath(), "-d", folder}, extensions);
    // The user's own files: no change of owner. The modes are set by our own
    // walk, which never follows a link that the archive held.
    setAddonModes(extensions + "/" + folder);
}

void QvAgentInstall::uninstallFirefoxPlugin()
{
    RemovePlain(firefoxPluginPath());
    const std::string addon = QVMacSettings::firefoxAddonPath();
    if (!addon.empty())
        RemoveWithPrompt(addon, kUninstallText);
}

// ---- Chrome ----

std::string QvAgentInstall::externalExtensionText(const std::string& package, const std::string& version)
{
    return "{\n\t\"external_crx\": \"" + Escaped(package) + "\",\n\t\"external_version\": \"" + Escaped(version) +
           "\"\n}\n";
}

bool QvAgentInstall::hasChromeExtensionPackage()
{
    return IsFile(chromeExtensionPackagePath());
}

bool QvAgentInstall::isChromeExtensionAnnounced(const std::string& browser)
{
    std::string text;
    return hasChromeExtensionPackage() &&
           ReadBrowserFile(QVMacSettings::chromeExternalExtensionPathForBrowser(browser), text) &&
           text == externalExtensionText(chromeExtensionPackagePath(), QVMacSettings::qvVersion());
}

void QvAgentInstall::installChromePluginForBrowser(const std::string& browser)
{
    uninstallChromePluginForBrowser(browser);
    unregisterChromeExtensionWithId(QVMacSettings::chromeLiteExtensionId(), browser);
    // The file makes the browser install the package it names: without the
    // package (an installation that ships none) it is not written.
    if (!hasChromeExtensionPackage())
        return;
    const std::string package = chromeExtensionPackagePath();
    const std::string path = QVMacSettings::chromeExternalExtensionPathForBrowser(browser);
    std::string error;
    if (!platform::MakeFolders(FolderOf(path), error))
        return;
    WriteFile(path, externalExtensionText(package, QVMacSettings::qvVersion()), 0644);
}

void QvAgentInstall::uninstallChromePluginForBrowser(const std::string& browser)
{
    const std::string ids[] = {QVMacSettings::chromeMacExtensionId(), QVMacSettings::chromeWinExtensionId()};
    for (const std::string& id : ids)
        RemoveWithPrompt(QVMacSettings::chromeExternalExtensionPathForBrowser(browser, id), kUninstallText);
    for (const std::string& id : ids)
        unregisterChromeExtensionWithId(id, browser);
}

bool QvAgentInstall::unregisterChromeExtensionWithId(const std::string& extensionId, const std::string& browser,
                                                     CStringW* errText)
{
    const std::string path = QVMacSettings::chromePreferencesPathForBrowser(browser);
    std::string original;
    if (!ReadBrowserFile(path, original))
        return false;
    ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
    ZotTermErr err;
    CStringW error;
    if (!JSONParseUtf8(CStringA(original.data(), static_cast<int>(original.size())), root, err, error) || !root)
        return false;
    if (!root->IsObject()) {
        if (errText != nullptr)
            *errText = CLocalizedString(kRegisterExtensionError);
        return false;
    }
    root->RemoveValue(u"extensions.settings." + QvUtf8ToUnicode(extensionId.c_str()));
    TextCollector collector;
    if (!root->Write(collector, 0, error))
        return false;
    const std::string text = std::string(QvUnicodeToUtf8(collector.Text()).GetString()) + "\n";

    // The new text waits beside the file until the old one is kept as
    // ".bak"; the rename then keeps the file's mode.
    CZotAtomicFile replacement;
    if (!replacement.Create(WPath(path), ZOT_NEW_FILE_MODE, err, error) ||
        !replacement.Write(text.data(), text.size(), err, error))
        return false;
    if (!WriteFile(path + ".bak", original, ZOT_NEW_FILE_MODE))
        return false;
    return replacement.Commit(err, error);
}

// ---- the native-messaging host ----

std::vector<std::string> QvAgentInstall::chromeAllowedExtensionIds()
{
    std::vector<std::string> ids = {QVMacSettings::chromeMacExtensionId()};
    CMacUserDefaults defaults(kQvMainDefaultsId);
    ZotTermErr err;
    CStringW errText;
    defaults.Load(err, errText);
    const CStringW stored = defaults.GetString(kLoadedExtensionIdKey, CStringW());
    if (stored.IsEmpty())
        return ids;
    // The value is the user's, and it becomes an origin the host answers:
    // only a well-formed extension id is taken.
    const std::string id = QvUnicodeToUtf8(stored).GetString();
    bool wellFormed = id.size() == 32;
    for (const char c : id)
        wellFormed = wellFormed && c >= 'a' && c <= 'p';
    if (!wellFormed)
        ZotTraceW(u"QAI: %s is no extension id: 32 letters a to p", stored.GetString());
    else if (id != ids.front())
        ids.push_back(id);
    return ids;
}

std::string QvAgentInstall::jsonChromeNMHost()
{
    const std::string host = QVMacSettings::chromeNmHostAppPath();
    std::string origins;
    for (const std::string& id : chromeAllowedExtensionIds())
        origins += std::string(origins.empty() ? "" : ",\n") + "    \"" + Escaped("chrome-extension://" + id + "/") + "\"";
    return std::string("{\n") +                                       //
           "  \"name\": \"" + Escaped(kNMHostName) + "\",\n" +          //
           "  \"description\": \"Kelvanor Native Messaging Host\",\n" + //
           "  \"path\": \"" + Escaped(host) + "\",\n" +                 //
           "  \"type\": \"stdio\",\n" +                                 //
           "  \"allowed_origins\": [\n" +                               //
           origins + "\n" +                                            //
           "  ]\n" +                                                    //
           "}\n";
}

bool QvAgentInstall::isChromeNMHostPresent()
{
    const std::string host = QVMacSettings::chromeNmHostAppPath();
    return IsFile(host) && ::access(host.c_str(), X_OK) == 0;
}

bool QvAgentInstall::isChromeNMHostProperlyRegistered()
{
    if (!isChromeNMHostPresent())
        return false;
    const std::string expected = jsonChromeNMHost();
    for (const std::string& path : chromeNMHostManifestPaths(false)) {
        std::string text;
        if (!ReadBrowserFile(path, text) || text != expected)
            return false;
    }
    return true;
}

void QvAgentInstall::registerChromeNMHost()
{
    // A manifest that names no program makes the browser refuse the
    // extension's connection with "not found": none is written then, and the
    // completeness check names the missing host.
    if (!isChromeNMHostPresent()) {
        ZotTraceW(u"QAI: no native-messaging host at %s",
                  QvUtf8ToUnicode(QVMacSettings::chromeNmHostAppPath().c_str()).GetString());
        return;
    }
    const std::string expected = jsonChromeNMHost();
    for (const std::string& path : chromeNMHostManifestPaths(false)) {
        std::string text;
        if (ReadBrowserFile(path, text) && text == expected)
            continue;
        std::string error;
        if (platform::MakeFolders(FolderOf(path), error))
            WriteFile(path, expected, 0644);
    }
}

void QvAgentInstall::unregisterChromeNMHost()
{
    for (const std::string& path : chromeNMHostManifestPaths(true))
        RemoveWithPrompt(path, kUninstallText);
}
