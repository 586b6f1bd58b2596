// The locations, versions and running programs of the settings object.

#include "QVMacSettings.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "MacUserDefaults.h"
#include "QVBrowserTable.h"
#include "QVNotification.h"
#include "bus/NamedService.h"
#include "paths/UserFolders.h"
#include "process/ProgramLayout.h"
#include "process/Spawn.h"
#include "QVSettings.h"
#include "QvObjectName.h"
#include "QvSharedData.h"
#include "zot-fileio.h"
#include "zot-json.h"
#include "zot-string-num.h"
#include "zot-sysinfo.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

constexpr const char* kVersion = "2.1.1";
/** The largest browser or installer file read here. */
constexpr std::size_t kMaxReadBytes = 4 * 1024 * 1024;

std::string Home()
{
    return platform::UserHomeFolder();
}

/** $XDG_CONFIG_HOME when it is an absolute path, else ~/.config: where the
 *  browsers and the desktop keep their settings. */
std::string ConfigHome()
{
    const std::string settings = platform::UserSettingsFolderFor(Home());
    const auto slash = settings.rfind('/');
    return slash == std::string::npos ? std::string() : settings.substr(0, slash);
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

/** A regular file of at most kMaxReadBytes read whole; a pipe or a device in its place is never waited on. */
bool ReadSmallFile(const std::string& path, std::string& content)
{
    ZOT::CZotArray<uint8_t> bytes;
    bool tooLarge = false;
    ZotTermErr err;
    CStringW errText;
    if (!XwReadWholeFile(QvUtf8ToUnicode(path.c_str()), false, int64_t(kMaxReadBytes), bytes, tooLarge, err, errText))
        return false;
    content.assign(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetCount());
    return true;
}

/** A number as the profile files write it: non-zero when it reads as a non-zero integer. */
bool NonZero(const std::string& value)
{
    return std::atol(value.c_str()) != 0;
}

std::string Dirname(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

std::string ResolvedPath(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

std::vector<long> VersionParts(const std::string& version)
{
    std::vector<long> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = version.find('.', start);
        parts.push_back(std::atol(version.substr(start, dot - start).c_str()));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

bool g_newerVersionStarted = false;

} // namespace

std::string QVMacSettings::appSupportPath()
{
    return QvProgramsFolder();
}

std::string QVMacSettings::kelvanorPath()
{
    return appSupportPath() + "/kelvanor";
}

std::string QVMacSettings::editorPath()
{
    return kelvanorPath();
}

std::string QVMacSettings::trayAppPath()
{
    return QvTrayAppPath();
}

std::string QVMacSettings::oldTrayAppPath()
{
    return appSupportPath() + "/kelvanor-icon";
}

std::string QVMacSettings::chromeNmHostAppPath()
{
    return platform::LayoutCompanionPath(platform::LayoutPrefixOf(ResolvedPath(kelvanorPath())),
                                         "kelvanor-chrome-host");
}

std::string QVMacSettings::userAppDataPath()
{
    return platform::UserSettingsFolder();
}

namespace {

/**
 * True when folder holds nothing but plain files that are not items: the
 * shared folder that earlier versions made in the data folder (they left it
 * empty). A subfolder, a link or an item file makes it a folder of the
 * user's own items with that name.
 */
bool HoldsNoItems(const std::string& folder, const std::string& dataFolder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    const CStringW data = QvUtf8ToUnicode(dataFolder.c_str());
    bool none = true;
    while (none) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        CQvObjectName item;
        none = ::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
               !QvParseFilePath(QvUtf8ToUnicode((folder + "/" + name).c_str()), data, item);
    }
    ::closedir(dir);
    return none;
}

/**
 * Takes the shared folder of earlier versions out of the data folder, where
 * the navigator showed it as a folder of items and a new user never got the
 * first-run screen. A user's own folder of that name is left alone.
 */
void MoveSharedFolderOutOfTheData(const std::string& shared)
{
    const std::string data = platform::UserDataFolder();
    if (data.empty())
        return;
    const std::string old = data + "/shared";
    struct stat st;
    if (::lstat(old.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        !HoldsNoItems(old, data))
        return;
    std::string report;
    if (platform::MoveFolderOnce(old, shared, report))
        return;
    if (!report.empty())
        ZotTraceW(u"QMS: %s", QvUtf8ToUnicode(report.c_str()).GetString());
    // Not moved (the new one exists already, or the move failed): an empty
    // old one has nothing to keep.
    ::rmdir(old.c_str());
}

} // namespace

std::string QVMacSettings::sharedAppDataPath()
{
    const std::string settings = platform::UserSettingsFolder();
    if (settings.empty())
        return {};
    const std::string shared = settings + "/shared";
    MoveSharedFolderOutOfTheData(shared);
    std::string error;
    if (!platform::MakeFolders(shared, error)) {
        ZotTraceW(u"QMS: Unable to locate Shared folder path: %s", QvUtf8ToUnicode(error.c_str()).GetString());
        return {};
    }
    return shared;
}

std::string QVMacSettings::defaultProfilePath()
{
    return platform::UserDataFolder();
}

// ---- Firefox ----

std::string QVMacSettings::firefoxAddonFileName()
{
    return "qv-firefox-addon.xpi";
}

std::string QVMacSettings::firefoxAddonFolderName()
{
    return "toolbar@kelvanor.org";
}

std::string QVMacSettings::firefoxAddonLiteFolderName()
{
    return "toolbar-lite@kelvanor.org";
}

std::string QVMacSettings::firefoxAddonLiteFileName()
{
    return firefoxAddonLiteFolderName() + ".xpi";
}

std::string QVMacSettings::firefoxProfileFromIni(const std::string& text, const std::string& folder)
{
    std::string defaultMarked, namedDefault, first;
    std::string header;
    std::vector<std::pair<std::string, std::string>> keys;
    auto value = [&](const char* key) -> const std::string* {
        const std::string* found = nullptr;
        for (const auto& kv : keys)
            if (kv.first == key)
                found = &kv.second;
        return found;
    };
    auto evaluate = [&] {
        const std::string* path = value("PATH");
        if (path == nullptr)
            return;
        const std::string* relative = value("ISRELATIVE");
        const std::string resolved = relative != nullptr && NonZero(*relative) ? folder + "/" + *path : *path;
        const std::string* name = value("NAME");
        if (name != nullptr && Upper(*name) == "DEFAULT")
            namedDefault = resolved;
        const std::string* isDefault = value("DEFAULT");
        if (isDefault != nullptr && NonZero(*isDefault))
            defaultMarked = resolved;
        if (first.empty())
            first = resolved;
    };

    std::istringstream lines(text + "\r\n[]");
    std::string line;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            if (header.rfind("[PROFILE", 0) == 0)
                evaluate();
            header = Upper(line);
            keys.clear();
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        keys.emplace_back(Upper(line.substr(0, equals)), line.substr(equals + 1));
    }
    if (!defaultMarked.empty())
        return defaultMarked;
    if (!namedDefault.empty())
        return namedDefault;
    return first;
}

std::string QVMacSettings::firefoxDefaultProfilePath()
{
    const std::string home = Home();
    if (home.empty())
        return {};
    // Firefox keeps its profiles under the configuration home unless the
    // user still has the older ~/.mozilla.
    for (const std::string& base : {home + "/.mozilla/firefox", ConfigHome() + "/mozilla/firefox"}) {
        std::string text;
        if (ReadSmallFile(base + "/profiles.ini", text))
            return firefoxProfileFromIni(text, base);
    }
    return {};
}

std::string QVMacSettings::firefoxAddonPath()
{
    const std::string profile = firefoxDefaultProfilePath();
    return profile.empty() ? std::string() : profile + "/extensions/" + firefoxAddonFolderName();
}

// ---- Chrome ----

namespace {

std::mutex g_extensionIdLock;
std::string g_extensionId; // empty: the built-in one

} // namespace

std::string QVMacSettings::chromeMacExtensionId()
{
    std::lock_guard<std::mutex> lock(g_extensionIdLock);
    return g_extensionId.empty() ? std::string("nkiipmjcaoamldpipafadlddkaokpama") : g_extensionId;
}

void QVMacSettings::setChromeMacExtensionId(const std::string& id)
{
    std::lock_guard<std::mutex> lock(g_extensionIdLock);
    g_extensionId = id;
}

std::string QVMacSettings::chromeExtensionId()
{
    return chromeMacExtensionId();
}

std::string QVMacSettings::chromeWinExtensionId()
{
    return "mbaaaolaiogjgpfmjacmhcbkjojhbfpp";
}

std::string QVMacSettings::chromeLiteExtensionId()
{
    return "mceejnakmjnagampemgichfhildocbpj";
}

std::string QVMacSettings::chromeDataPathForBrowser(const std::string& browser)
{
    if (QvSameId(browser, kQVChromeCanaryBundleId))
        return ConfigHome() + "/google-chrome-unstable";
    const QVBrowserProgram* program = QVBrowserTable::Shared().PreferredProgram(kQVChromeBundleId);
    return ConfigHome() + "/" + (program != nullptr ? program->dataFolder : std::string("google-chrome"));
}

std::vector<std::string> QVMacSettings::chromeDataPathsForBrowser(const std::string& browser, bool allPrograms)
{
    std::vector<std::string> paths;
    if (QvSameId(browser, kQVChromeCanaryBundleId))
        return {chromeDataPathForBrowser(browser)};
    for (const QVBrowserProgram* program : QVBrowserTable::Shared().Programs(kQVChromeBundleId))
        if (allPrograms || !QvFindCommand(program->command).empty())
            paths.push_back(ConfigHome() + "/" + program->dataFolder);
    if (paths.empty())
        paths.push_back(chromeDataPathForBrowser(browser));
    return paths;
}

std::string QVMacSettings::chromeProfileNameForBrowser(const std::string& browser)
{
    const std::string fallback = "Default";
    std::string bytes;
    if (!ReadSmallFile(chromeDataPathForBrowser(browser) + "/Local State", bytes))
        return fallback;
    ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
    ZotTermErr err;
    CStringW errText;
    if (!JSONParseUtf8(CStringA(bytes.data(), static_cast<int>(bytes.size())), root, err, errText) || !root ||
        !root->IsObject())
        return fallback;
    CJSONDocument::CObjProp* profile = root->GetProp(u"profile");
    if (profile == nullptr || profile->GetValue() == nullptr)
        return fallback;
    CJSONDocument::CObjProp* lastUsed = profile->GetValue()->GetProp(u"last_used");
    CStringW name;
    if (lastUsed == nullptr || lastUsed->GetValue() == nullptr || !lastUsed->GetValue()->GetString(name))
        return fallback;
    // The browser writes this file, and the name is joined into paths that
    // the installer rewrites: only a plain folder name is taken.
    for (int i = 0; i < name.GetLength(); ++i)
        if (name[i] == u'\0' || name[i] == u'/')
            return fallback;
    const std::string utf8 = QvUnicodeToUtf8(name).GetString();
    if (utf8.empty() || utf8 == "." || utf8 == "..")
        return fallback;
    return utf8;
}

std::string QVMacSettings::chromeProfilePathForBrowser(const std::string& browser)
{
    return chromeDataPathForBrowser(browser) + "/" + chromeProfileNameForBrowser(browser);
}

std::string QVMacSettings::chromePreferencesPathForBrowser(const std::string& browser)
{
    return chromeProfilePathForBrowser(browser) + "/Preferences";
}

std::string QVMacSettings::chromeExternalExtensionPathForBrowser(const std::string& browser)
{
    return chromeExternalExtensionPathForBrowser(browser, chromeExtensionId());
}

std::string QVMacSettings::chromeExternalExtensionPathForBrowser(const std::string& browser,
                                                                 const std::string& extensionId)
{
    return chromeDataPathForBrowser(browser) + "/External Extensions/" + extensionId + ".json";
}

// ---- starting at log-in ----

namespace {

/**
 * The Exec value that runs program with no arguments: the path quoted
 * whole, with the characters the quoting rule escapes, then the backslashes
 * doubled once more for the string value. False for a path that no Exec
 * value holds faithfully: a control character would end or break the
 * entry's line, and "%" starts a field code.
 */
bool DesktopExecValue(const std::string& program, std::string& value)
{
    std::string quoted = "\"";
    for (const char c : program) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '%')
            return false;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    value.clear();
    for (const char c : quoted) {
        if (c == '\\')
            value += '\\';
        value += c;
    }
    return true;
}

/** The value of key in the entry's "[Desktop Entry]" group; false when it has none. */
bool DesktopEntryValue(const std::string& text, const std::string& key, std::string& value)
{
    std::istringstream lines(text);
    std::string line;
    bool inEntry = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inEntry || equals == std::string::npos || Trim(line.substr(0, equals)) != key)
            continue;
        value = Trim(line.substr(equals + 1));
        return true;
    }
    return false;
}

} // namespace

std::string QVMacSettings::autoStartFilePath()
{
    const std::string config = ConfigHome();
    return config.empty() ? std::string() : config + "/autostart/kelvanor-tray.desktop";
}

bool QVMacSettings::autoStartEnabled()
{
    std::string text, exec, expected, flag;
    if (!ReadSmallFile(autoStartFilePath(), text) || !DesktopExecValue(ResolvedPath(trayAppPath()), expected) ||
        !DesktopEntryValue(text, "Exec", exec) || exec != expected)
        return false;
    // The desktop's session settings switch an entry off without removing it.
    if (DesktopEntryValue(text, "Hidden", flag) && flag == "true")
        return false;
    return !(DesktopEntryValue(text, "X-GNOME-Autostart-enabled", flag) && flag == "false");
}

bool QVMacSettings::setAutoStartEnabled(bool enabled, ZotTermErr& err, CStringW& errText)
{
    const std::string path = autoStartFilePath();
    if (path.empty()) {
        errText = u"Cannot find the autostart folder: the home folder is unknown";
        return false;
    }
    if (!enabled) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            const CStringW reason = GetSysErr(static_cast<unsigned>(errno), err);
            errText.Format(u"Cannot remove '%s': %s", QvUtf8ToUnicode(path.c_str()).GetString(), reason.GetString());
            return false;
        }
        return true;
    }
    const std::string program = ResolvedPath(trayAppPath());
    std::string exec;
    if (!DesktopExecValue(program, exec)) {
        errText.Format(u"Cannot start '%s' at log-in: the path holds a control character or '%%'",
                       QvUtf8ToUnicode(program.c_str()).GetString());
        return false;
    }
    std::string error;
    if (!platform::MakeFolders(Dirname(path), error)) {
        errText = QvUtf8ToUnicode(error.c_str());
        return false;
    }
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Kelvanor\nExec=" + exec + "\n";
    return XwWriteFileAtomic(QvUtf8ToUnicode(path.c_str()), entry.data(), entry.size(), ZOT_NEW_FILE_MODE, err,
                             errText);
}

// ---- the referral tag ----

CStringW QVMacSettings::affIdFromFile()
{
    ZOT::CZotList<CStringW> folders;
    XwGetBrowserDownloadFolders(folders);
    CStringW affId, errText;
    if (!AffIDFromBrowsersDownload(u"kelvanor-mac.dmg", folders, affId, errText)) {
        syslog(LOG_USER | LOG_NOTICE, "Cannot find affilate id, error %s", QvUnicodeToUtf8(errText).GetString());
        affId.Empty();
    }
    return affId.IsEmpty() ? CStringW(u"[s-f]") : affId;
}

void QVMacSettings::stickAffId()
{
    CStringW stored, userId;
    g_Settings.GetAffIDAndUserID(stored, userId);
    if (!m_noAffId && stored != u"[s-f]")
        return;
    {
        CQvDoubleLock lock("stickAffId", g_csLocalDataAccess, g_SharedDataMutex);
        g_Settings.SetAffIDAndUserID(affIdFromFile(), userId);
    }
    g_Settings.SetKelvanorTimeStamp();
}

// ---- versions and programs ----

std::vector<std::string> QVMacSettings::dependentApplications()
{
    return QVBrowserTable::Shared().InstalledBrowserIds();
}

bool QVMacSettings::menuShortcutCode(const CMacUserDefaults& defaults, std::int64_t& code, std::int64_t& flags)
{
    code = defaults.GetInteger(u"QVMenu_HotKeyCode", 0);
    if (code == 0)
        code = -1;
    flags = defaults.GetInteger(u"QVMenu_HotKeyFlags", 0);
    return defaults.GetBool(u"QVMenu_HotKeyEnabled", false);
}

void QVMacSettings::setMenuShortcutCode(CMacUserDefaults& defaults, std::int64_t code, std::int64_t flags,
                                        bool active)
{
    defaults.SetInteger(u"QVMenu_HotKeyCode", code);
    defaults.SetInteger(u"QVMenu_HotKeyFlags", flags);
    defaults.SetBool(u"QVMenu_HotKeyEnabled", active);
}

std::string QVMacSettings::qvVersion()
{
    return kVersion;
}

std::string QVMacSettings::qvEditorVersion()
{
    std::string text;
    if (!ReadSmallFile(Dirname(ResolvedPath(editorPath())) + "/VERSION", text))
        return {};
    return Trim(text);
}

bool QVMacSettings::isSafariVersion(const std::string& version)
{
    if (version.find('.') == std::string::npos)
        return false;
    const std::vector<long> parts = VersionParts(version);
    return parts[0] > 5 || (parts[0] == 5 && parts[1] > 0);
}

bool QVMacSettings::isSafariVersionSupported()
{
    return false;
}

bool QVMacSettings::checkRunningInstalledVersion()
{
    if (g_newerVersionStarted)
        return false;
    const std::string installed = qvEditorVersion();
    if (installed.empty())
        return true;
    const std::vector<long> own = VersionParts(qvVersion());
    const std::vector<long> other = VersionParts(installed);
    if (own.size() != other.size())
        return true;
    bool newer = false;
    for (std::size_t i = 0; i < own.size(); ++i) {
        if (other[i] > own[i]) {
            newer = true;
            break;
        }
        if (other[i] < own[i])
            break;
    }
    if (!newer)
        return true;
    platform::SpawnOptions options;
    options.argv = {editorPath(), "--updatefiles"};
    platform::ChildProcess child;
    std::string error;
    g_newerVersionStarted = platform::Spawn(options, child, error);
    if (g_newerVersionStarted)
        child.Detach();
    else
        ZotTraceW(u"QMS: cannot start the installed version: %s", QvUtf8ToUnicode(error.c_str()).GetString());
    return !g_newerVersionStarted;
}

bool QVMacSettings::startTrayAppDeactivateSelf(bool)
{
    platform::SpawnOptions options;
    options.argv = {trayAppPath()};
    platform::ChildProcess child;
    std::string error;
    if (!platform::Spawn(options, child, error))
        return false;
    child.Detach();
    return true;
}

bool QVMacSettings::isTrayAppRunning()
{
    return platform::NamedService::IsRegistered(QvServiceNameForApp(kQVTrayIcon));
}

void QVMacSettings::quitApplications(const std::vector<std::string>& bundleIds)
{
    quitApplications(bundleIds, QVBrowserTable::Shared());
}

void QVMacSettings::quitApplications(const std::vector<std::string>& bundleIds, const QVBrowserTable& table)
{
    std::vector<std::string> remaining = bundleIds;
    for (std::size_t i = 0; i < remaining.size(); ++i) {
        // An identifier listed twice is still sent one request.
        bool earlier = false;
        for (std::size_t j = 0; j < i; ++j)
            earlier = earlier || QvSameId(remaining[j], remaining[i]);
        if (earlier)
            continue;
        const std::vector<int> pids = table.RunningProcesses(remaining[i]);
        if (!pids.empty())
            ::kill(pids.front(), SIGTERM);
    }
}
