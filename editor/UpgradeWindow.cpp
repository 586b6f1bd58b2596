// The update installer window: its two modes, the private event loop, the
// waiting for the other programs, and the replacement of the program folder.

#include "UpgradeWindow.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <openssl/evp.h>

#include "MacResourceManager.h"
#include "MacInterfaceFile.h"
#include "MacUserDefaults.h"
#include "PermissionsManager.h"
#include "QVBrowserTable.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettingsInternal.h"
#include "QvAgentInstall.h"
#include "UpdateChecker.h"
#include "process/Spawn.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "zot-autoupdate.h"
#include "zot-path.h"
#include "zot-trace.h"
#include "zot-utf.h"

using namespace platform::ui;
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kWaitOnlyPeriod{300};
constexpr std::chrono::milliseconds kInstallWaitPeriod{1000};
constexpr ModifierFlags kOptionKey = kAlternateKeyMask; // 0x80000
/** What a manifest may weigh: far more than the lines of any program folder. */
constexpr std::uintmax_t kMaxManifestBytes = 4u << 20;
// This bounds the recursion of WalkFolder. The root is depth 0, so folders down to level 64 are
// walked and one at level 65 is refused.
constexpr int kMaxFolderDepth = 64;
constexpr char kInstallationFailed[] = "Installation failed";

// These three replace the defaults for the whole process. While they are empty or null, the window
// uses MacInterfaceFolder, the shared browser table and the shared updater. The table is only
// borrowed and must outlive its use here.
CStringW g_interfaceFolder;
const QVBrowserTable* g_browserTable = nullptr;
std::shared_ptr<ZotUpdateChecker> g_updater;

platform::PlatformStringRef Str(const std::string& text)
{
    return std::make_shared<platform::PlatformString>(text);
}

std::string Utf8(const platform::PlatformStringRef& text)
{
    return text ? text->Utf8String() : std::string();
}

std::string Utf8(const CStringW& text)
{
    const CStringA a = QvUnicodeToUtf8(text);
    return std::string(a.GetString(), size_t(a.GetLength()));
}

// The conversion goes through a zero-terminated string, so text behind an embedded zero is cut
// off.
CStringW Wide(const std::string& utf8)
{
    return QvUtf8ToUnicode(CStringA(utf8.c_str()));
}

std::string Text(unsigned id, const char16_t* english, const CStringW& a1 = CStringW(),
                 const CStringW& a2 = CStringW())
{
    return Utf8(QvSettingsText(id, english, a1, a2));
}

const char16_t kUpdateFilesText[] = u"Kelvanor is about to update files.\n\nTo proceed with the installation, this "
                                    u"update will need to close Kelvanor, Safari, Firefox and Chrome.";
const char16_t kProceedText[] =
    u"To proceed with the installation, this update will need to close Kelvanor, Safari, Firefox and Chrome.";

// lstat looks at the name itself, so a link that points to a folder does not count as one.
bool IsRealFolder(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A link whose target is gone exists too, since lstat does not follow it. Any failure of lstat
// counts as absent.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// "/opt/x" gives "/opt", while "/x" and a path without a slash both give "/". A trailing slash is
// not stripped: "/opt/x/" gives "/opt/x", and LastComponent gives an empty string for it.
std::string Parent(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string LastComponent(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/** The lower-case hex SHA-256 of the file, empty when it cannot be read. */
std::string FileSha256(const std::string& path)
{
    // O_NOFOLLOW makes the open fail when the path's last component is a link. The empty result
    // can never equal a manifest hash, which has 64 digits, so a file that cannot be read counts
    // as different.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    unsigned char buffer[64 * 1024];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and leaves ok true; a negative count is a read error and
        // clears it.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = EVP_DigestUpdate(ctx, buffer, size_t(n)) == 1;
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, digest, &length) == 1;
    // The context may be null here if it could not be made; EVP_MD_CTX_free accepts that.
    EVP_MD_CTX_free(ctx);
    if (!ok)
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0x3f gives "3", then "f". The 32 bytes of a
        // SHA-256 thus become the 64 digits a manifest line holds.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

/** A relative path of a manifest line that stays inside its folder. */
bool SafeRelativePath(const std::string& path)
{
    if (path.empty() || path.front() == '/' || path.back() == '/' || path.find('\0') != std::string::npos)
        return false;
    // Each part between slashes is tested on its own: "a/b" passes as "a" and "b", "a//b" fails on
    // the empty part and "a/../b" on "..". For "a/b" start goes 0, 2, 4, and 4 is past the size of
    // 3, which ends the loop.
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

/** Reads "<64 hex> <space or *><path>" lines into path → hash. */
bool ParseManifest(const std::string& text, std::map<std::string, std::string>& files, std::string& reason)
{
    std::size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (line.empty())
            continue;
        const std::string where = "manifest line " + std::to_string(lineNumber) + ": ";
        // sha256sum marks a name it had to escape with a leading backslash;
        // no file of a program folder needs one.
        if (line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) {
            // An escaped line fails here because its leading backslash shifts the hash by one, so
            // position 64 holds a digit instead of the space.
            reason = where + "not a checksum line";
            return false;
        }
        std::string hash = line.substr(0, 64);
        // FileSha256 writes lower case and WalkFolder compares the strings exactly, so upper-case
        // digits are converted before they are stored.
        for (char& c : hash) {
            if (c >= 'A' && c <= 'F')
                c = char(c - 'A' + 'a');
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
                reason = where + "not a checksum line";
                return false;
            }
        }
        // The path starts at 66, behind 64 hash digits, the space and the mark; the least length
        // of 67 leaves it at least one character.
        std::string path = line.substr(66);
        // WalkFolder builds its paths without "./", so a line for "./bin/x" has to be stored as
        // "bin/x" to be found.
        while (path.compare(0, 2, "./") == 0)
            path.erase(0, 2);
        if (!SafeRelativePath(path)) {
            reason = where + "the path leaves the folder";
            return false;
        }
        // emplace leaves an entry that is already there alone and reports it. As the prefix is
        // gone by now, "./a" and "a" count as the same file.
        if (!files.emplace(path, hash).second) {
            reason = where + "the file " + path + " is listed twice";
            return false;
        }
    }
    // An empty folder would match a manifest without entries, so such a manifest is refused.
    if (files.empty()) {
        reason = "the manifest lists no file";
        return false;
    }
    return true;
}

// Checks one direction of the match: each file on disk must be listed, with the right hash. The
// paths found go into seen, from which QvCheckFolderManifest checks the other direction. relative
// is empty for the root and otherwise joined with "/", the form the manifest's paths have. Folders
// are only walked, not looked up. The first mismatch ends the walk, with reason filled in.
bool WalkFolder(const std::string& root, const std::string& relative, int depth,
                const std::map<std::string, std::string>& files, std::set<std::string>& seen, std::string& reason)
{
    if (depth > kMaxFolderDepth) {
        reason = "folders nested too deep below " + root;
        return false;
    }
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        reason = "cannot read " + folder + ": " + ec.message();
        return false;
    }
    // A failing increment sets ec and makes the iterator equal to the end, so an error half-way
    // leaves the loop normally and is caught by the test behind it.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        if (::lstat((root + "/" + path).c_str(), &st) != 0) {
            reason = "cannot read " + path;
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!WalkFolder(root, path, depth + 1, files, seen, reason))
                return false;
            continue;
        }
        // Since lstat does not follow links, a link ends here as well, even one that points to a
        // listed file.
        if (!S_ISREG(st.st_mode)) {
            reason = "the folder holds " + path + ", which is not a plain file";
            return false;
        }
        const auto listed = files.find(path);
        if (listed == files.end()) {
            reason = "the file " + path + " is not in the manifest";
            return false;
        }
        if (FileSha256(root + "/" + path) != listed->second) {
            reason = "the file " + path + " differs from the manifest";
            return false;
        }
        seen.insert(path);
    }
    if (ec) {
        reason = "cannot read " + folder + ": " + ec.message();
        return false;
    }
    return true;
}

/** Stores values in the main program's defaults. */
void StoreMainDefaults(const std::vector<std::pair<const char16_t*, CStringW>>& values)
{
    CMacUserDefaults defaults(kQvMainDefaultsId);
    ZotTermErr err;
    CStringW errText;
    // A failed load is only traced: the values are still set and written, and the caller learns of
    // neither failure.
    if (!defaults.Load(err, errText))
        ZotTraceW(u"upgrade: %s", errText.GetString());
    for (const auto& [key, value] : values)
        defaults.SetString(key, value);
    if (!defaults.Synchronize(err, errText))
        ZotTraceW(u"upgrade: %s", errText.GetString());
}

} // namespace

// ---- manifest ----------------------------------------------------------------------------------

bool QvCheckFolderManifest(const std::string& folder, const std::string& manifest, std::string& reason)
{
    std::map<std::string, std::string> files;
    if (!ParseManifest(manifest, files, reason))
        return false;
    if (!IsRealFolder(folder)) {
        reason = folder + " is not a folder";
        return false;
    }
    std::set<std::string> seen;
    if (!WalkFolder(folder, std::string(), 0, files, seen, reason))
        return false;
    // The walk has shown that each file found is listed; this loop shows that each listed file was
    // found.
    for (const auto& entry : files) {
        if (seen.count(entry.first) == 0) {
            reason = "the file " + entry.first + " of the manifest is missing";
            return false;
        }
    }
    return true;
}

// ---- the window's notices ----------------------------------------------------------------------

class UpgradeWindow::WindowWatcher final : public WindowDelegate
{
public:
    // The owner holds the watcher, and its destructor takes the watcher off the window, so the
    // plain reference stays valid while notices can come.
    explicit WindowWatcher(UpgradeWindow& owner) : m_owner(owner) {}
    void WindowNotification(const std::string& name, Window&) override
    {
        if (name == kWindowDidBecomeKeyNotification)
            m_owner.windowDidBecomeKey();
        else if (name == kWindowWillCloseNotification)
            m_owner.windowWillClose();
    }

private:
    UpgradeWindow& m_owner;
};

// ---- set-up ------------------------------------------------------------------------------------

void UpgradeWindow::setInterfaceFolder(const CStringW& folder)
{
    g_interfaceFolder = folder;
}

void UpgradeWindow::setBrowserTableForTesting(const QVBrowserTable* table)
{
    g_browserTable = table;
}

void UpgradeWindow::setUpdaterForTesting(std::shared_ptr<ZotUpdateChecker> updater)
{
    g_updater = std::move(updater);
}

const QVBrowserTable& UpgradeWindow::Browsers()
{
    return g_browserTable ? *g_browserTable : QVBrowserTable::Shared();
}

std::vector<std::string> UpgradeWindow::DependentApplications()
{
    return g_browserTable ? g_browserTable->InstalledBrowserIds() : QVMacSettings::dependentApplications();
}

UpgradeWindow::UpgradeWindow() : m_watcher(std::make_unique<WindowWatcher>(*this))
{
    SetAction("onInstall:", [this](Responder*) { onInstall(); });
    SetAction("onCancel:", [this](Responder*) { onCancel(); });
    SetAction("onLater:", [this](Responder*) { onLater(); });
}

UpgradeWindow::~UpgradeWindow()
{
    // The timer's callback holds a plain pointer to this object, so it must not fire after this
    // point.
    if (m_waitTimer != 0)
        platform::RunLoop::Current().CancelTimer(m_waitTimer);
    if (m_objects.window) {
        // Should anything else still hold the window, it must not keep pointers to this object or
        // its watcher.
        m_objects.window->SetDelegate(nullptr);
        m_objects.window->SetNextResponder(nullptr);
    }
}

// The names must agree with the branches of SetOutlet, which silently ignores a name it does not
// know; the control then stays null and loadWindow refuses the window.
bool UpgradeWindow::HasOutlet(const std::string& name) const
{
    static const char* const kNames[] = {"labelMessage",  "labelWaiting", "progressWaiting",
                                         "buttonInstall", "buttonCancel", "buttonLater"};
    for (const char* known : kNames)
        if (name == known)
            return true;
    return false;
}

// The casts give null for an object of another type, so a control of the wrong type looks to
// loadWindow like a missing one.
void UpgradeWindow::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    auto field = [&] { return std::dynamic_pointer_cast<TextField>(object.view); };
    auto button = [&] { return std::dynamic_pointer_cast<Button>(object.view); };
    if (name == "labelMessage")
        labelMessage = field();
    else if (name == "labelWaiting")
        labelWaiting = field();
    else if (name == "progressWaiting")
        progressWaiting = std::dynamic_pointer_cast<ProgressIndicator>(object.view);
    else if (name == "buttonInstall")
        buttonInstall = button();
    else if (name == "buttonCancel")
        buttonCancel = button();
    else if (name == "buttonLater")
        buttonLater = button();
}

bool UpgradeWindow::loadWindow(ZotTermErr& err, CStringW& errText)
{
    const CStringW folder = g_interfaceFolder.IsEmpty() ? MacInterfaceFolder() : g_interfaceFolder;
    if (!MacLoadLocalizedInterface(folder, u"UpgradeWindow", this, m_objects, err, errText))
        return false;
    // The button and timer handlers use the controls without testing them, so the window is
    // refused here unless every one is present.
    if (!m_objects.window || !labelMessage || !labelWaiting || !progressWaiting || !buttonInstall || !buttonCancel ||
        !buttonLater) {
        err = ZotErrGeneral;
        errText = u"UpgradeWindow: the window or one of its controls is missing";
        return false;
    }
    // Modifier changes that no control takes come to the window's owner.
    m_objects.window->SetNextResponder(this);
    m_objects.window->SetDelegate(m_watcher.get());
    return true;
}

void UpgradeWindow::awakeFromNib()
{
    if (window())
        window()->SetTitle(Text(1787, u"Kelvanor Update"));
    // The spinner shows no text: a screen reader names it from the table.
    if (progressWaiting)
        progressWaiting->SetAccessibilityLabel(Text(1802, u"Update progress"));
}

// Runs each time the window becomes key, so everything here has to bear repeating. It leaves the
// waiting label and the enabled state of the buttons alone, because onInstall changes those once
// the work has begun.
void UpgradeWindow::windowDidBecomeKey()
{
    if (m_waitForAppsExitOnly) {
        labelMessage->SetStringValue(Text(1789, kUpdateFilesText));
        // Cancel stays: it is the one way out of a wait for programs that
        // the user keeps open, and it ends the run with nothing installed.
        buttonCancel->SetHidden(false);
        buttonLater->SetHidden(true);
        buttonInstall->SetTitle(Text(1796, u"Update"));
        return;
    }
    const std::string running = QVMacSettings::qvVersion();
    const std::string installing = Utf8(m_version);
    // The versions are compared as text and for equality only; any difference is presented as an
    // available version.
    if (installing == running) {
        labelMessage->SetStringValue(Text(1771,
                                          u"You have version %1 installed.\nYour version is up to date. Do you want "
                                          u"to reinstall the same version?",
                                          Wide(running)) +
                                     "\n\n" + Text(1801, kProceedText));
        // Later would store the running version as the one to ignore.
        buttonLater->SetHidden(true);
    } else {
        labelMessage->SetStringValue(Text(1800,
                                          u"Version %1 is available. You are using version %2. Do you want to "
                                          u"install new version?\n\nTo proceed with the installation, this update "
                                          u"will need to close Kelvanor, Safari, Firefox and Chrome.",
                                          Wide(installing), Wide(running)));
    }
}

// stopModal clears m_isRunning, so a close that follows another ending does not overwrite its
// result.
void UpgradeWindow::windowWillClose()
{
    // In either mode a closed window ends the run as a refusal; in
    // installation mode nothing would end it otherwise.
    if (!m_isRunning)
        return;
    m_result = kResultFailed;
    stopModal();
}

// In wait-only mode Later is visible only while the Option key is held, which makes
// kResultPostponed reachable there although windowDidBecomeKey hides the button.
void UpgradeWindow::flagsChanged(const Event& e)
{
    if (m_waitForAppsExitOnly && buttonLater)
        buttonLater->SetHidden((e.modifierFlags & kOptionKey) == 0);
}

// ---- the buttons -------------------------------------------------------------------------------

void UpgradeWindow::QuitEverything(const std::vector<std::string>& bundleIds)
{
    // Callers follow this with StartWaiting, because a program that has been told to quit may take
    // a while to end.
    QVNotification::SharedInstance().NotifyForceQuit();
    QVMacSettings::quitApplications(bundleIds, Browsers());
}

// The list of ids is copied into the timer's callback and so stays fixed for the whole wait. A
// timer still running is cancelled first, which keeps it to one at a time. The period is also the
// delay before the first check, so even with nothing left to wait for, one period passes.
void UpgradeWindow::StartWaiting(std::chrono::milliseconds period)
{
    const std::vector<std::string> ids = Programs();
    if (m_waitTimer != 0)
        platform::RunLoop::Current().CancelTimer(m_waitTimer);
    m_waitTimer = platform::RunLoop::Current().AddTimer(
        period, [this, ids] { checkApplicationsRunning(ids); }, period, {platform::kDefaultMode});
}

void UpgradeWindow::onInstall()
{
    // A disabled button marks a run that has already started, so a repeated action cannot begin a
    // second wait or download.
    if (!buttonInstall->IsEnabled())
        return;
    if (m_waitForAppsExitOnly) {
        QuitEverything(Programs());
        progressWaiting->StartAnimation();
        labelWaiting->SetHidden(false);
        buttonInstall->SetEnabled(false);
        StartWaiting(kWaitOnlyPeriod);
        return;
    }
    // In installation mode the programs are told to quit only once the download has succeeded, so
    // a failed one leaves them running.
    progressWaiting->StartAnimation();
    labelWaiting->SetStringValue(Text(1793, u"Downloading new version..."));
    labelWaiting->SetHidden(false);
    buttonInstall->SetEnabled(false);
    buttonLater->SetEnabled(false);
    // shared_from_this needs a controller that a shared_ptr owns, as the DoModal functions create
    // it. The download is given a reference of its own to call back on.
    auto self = std::static_pointer_cast<UpgradeWindow>(shared_from_this());
    // A download that cannot start would never report back: it ends the run
    // as a failed download instead of leaving the window waiting.
    if (!startDownloadNewVersion(self, &UpgradeWindow::onDownloadComplete))
        onDownloadComplete(false);
}

void UpgradeWindow::onDownloadComplete(bool ok)
{
    progressWaiting->StopAnimation();
    if (ok) {
        labelWaiting->SetStringValue(Text(1790, u"Waiting for Kelvanor, Safari, Firefox and Chrome to quit..."));
        QuitEverything(DependentApplications());
        StartWaiting(kInstallWaitPeriod);
        return;
    }
    // The most specific reason wins: the updater's own error text, then a download already in
    // progress, then no updater at all. If none applies, the message appears without a reason.
    CStringW reason;
    if (auto updater = std::dynamic_pointer_cast<UpdateChecker>(updateChecker()))
        reason = updater->error();
    if (reason.IsEmpty() && updateChecker() && updateChecker()->inProgress())
        reason = u"Another download of the update is in progress.";
    if (reason.IsEmpty() && !updateChecker())
        reason = u"No updater is available.";
    window()->OrderOut();
    ShowError(QvSettingsText(1797, u"Upgrade error"),
              QvSettingsText(1798, u"Error occured while downloading new version.\n%1", reason), true);
    stopModal();
}

// This is the timer's tick. While a program still runs it only returns, and the next tick tries
// again. The wait has no time limit, so the user ends it early with Cancel or by closing the
// window.
void UpgradeWindow::checkApplicationsRunning(const std::vector<std::string>& bundleIds)
{
    if (isApplicationsRunning(bundleIds))
        return;
    // The timer goes before the work below, because the installation and the alert can take longer
    // than a period and another tick would start a second installation.
    if (m_waitTimer != 0) {
        platform::RunLoop::Current().CancelTimer(m_waitTimer);
        m_waitTimer = 0;
    }
    m_result = kResultDone;
    if (!m_waitForAppsExitOnly) {
        const bool installed = doInstall();
        m_result = installed ? kResultDone : kResultFailed;
        if (!installed) {
            // doInstall sends the causes it finds itself only to the trace, so unless an error
            // text was set the user sees the general one.
            if (!error() || error()->Length() == 0)
                setError(Str(kInstallationFailed));
            ShowError(QvSettingsText(1797, u"Upgrade error"), Wide(Utf8(error())), false);
        }
    }
    stopModal();
}

void UpgradeWindow::onCancel()
{
    m_result = kResultFailed;
    stopModal();
}

void UpgradeWindow::onLater()
{
    // Only DoModalWithDMG sets a version, so in wait-only mode there is none to remember.
    if (!m_waitForAppsExitOnly)
        StoreMainDefaults({{u"IgnoreNewVer", Wide(Utf8(m_version))}});
    m_result = kResultPostponed;
    stopModal();
}

void UpgradeWindow::ShowError(const CStringW& title, const CStringW& message, bool critical)
{
    Alert alert;
    alert.SetStyle(critical ? AlertStyle::Critical : AlertStyle::Warning);
    alert.SetMessageText(Utf8(title));
    alert.SetInformativeText(Utf8(message));
    alert.AddButton(Text(10198, u"&OK"));
    alert.RunModal();
}

// ---- the run -----------------------------------------------------------------------------------

bool UpgradeWindow::isApplicationsRunning(const std::vector<std::string>& bundleIds)
{
    // The tray program counts whatever the list holds, so even an empty list can mean waiting.
    if (QVMacSettings::isTrayAppRunning())
        return true;
    const QVBrowserTable& table = Browsers();
    for (const std::string& id : bundleIds)
        if (!table.RunningProcesses(id).empty())
            return true;
    return false;
}

// Only marks the run as over: runModal leaves its loop when it next tests the flag and returns
// m_result, so a result has to be set before control goes back to the loop.
void UpgradeWindow::stopModal()
{
    m_isRunning = false;
    if (m_waitTimer != 0) {
        platform::RunLoop::Current().CancelTimer(m_waitTimer);
        m_waitTimer = 0;
    }
    // The loop may be waiting in the run loop (a timer called us): wake it
    // so that it sees the end.
    App().InterruptWait();
}

// m_isRunning must already be true, which is why both DoModal functions set it first; otherwise
// the loop is skipped and the window goes away at once.
int UpgradeWindow::runModal()
{
    Window& w = *window();
    w.Center();
    w.MakeKeyAndOrderFront();
    setApplicationIconInstall();
    App().Activate(true);
    // The program ending (a termination signal) ends the wait as a cancel would.
    while (m_isRunning && !App().IsEnding()) {
        // Waits without limit, in the same run loop mode as the timer of StartWaiting, so its
        // ticks are served during this call. An interrupted wait can come back without an event,
        // hence the test below.
        std::optional<Event> e =
            App().NextEvent(kAnyEventMask, platform::RunLoop::TimePoint::max(), platform::kDefaultMode, true);
        if (e)
            App().SendEvent(*e);
    }
    w.OrderOut();
    return m_result;
}

int UpgradeWindow::DoModalWithDMG(const platform::PlatformStringRef& dmgPath,
                                  const platform::PlatformStringRef& version)
{
    auto controller = std::make_shared<UpgradeWindow>();
    ZotTermErr err;
    CStringW errText;
    if (!controller->loadWindow(err, errText)) {
        ZotTraceW(u"upgrade: %s", errText.GetString());
        return kResultFailed;
    }
    controller->awakeFromNib();
    controller->setIsRunning(true);
    controller->setDmgPath(dmgPath);
    controller->setVersion(version);
    controller->setWaitForAppsExitOnly(false);
    controller->setUpdateChecker(g_updater ? g_updater
                                           : std::static_pointer_cast<ZotUpdateChecker>(UpdateChecker::sharedUpdater()));
    return controller->runModal();
}

int UpgradeWindow::DoModalWaitForAppsOnly()
{
    return DoModalWaitForAppsOnly(DependentApplications());
}

int UpgradeWindow::DoModalWaitForAppsOnly(std::vector<std::string> bundleIds)
{
    // Tested before the window is loaded and before the list is moved from; with nothing running,
    // the caller goes on without a window ever appearing.
    if (!isApplicationsRunning(bundleIds))
        return kResultDone;
    auto controller = std::make_shared<UpgradeWindow>();
    controller->m_programs = std::move(bundleIds);
    ZotTermErr err;
    CStringW errText;
    if (!controller->loadWindow(err, errText)) {
        ZotTraceW(u"upgrade: %s", errText.GetString());
        return kResultFailed;
    }
    controller->awakeFromNib();
    controller->setIsRunning(true);
    controller->setWaitForAppsExitOnly(true);
    return controller->runModal();
}

// ---- replacing the program ---------------------------------------------------------------------

bool UpgradeWindow::doInstall()
{
    // Once the mount has succeeded, each way out has to unmount the image: directly before fail
    // exists, through fail up to the rename, and directly again after it.
    if (!mount())
        return false;
    labelWaiting->SetStringValue(Text(1791, u"Cleaning up old version..."));
    QvAgentInstall::deleteUninstallScript();
    labelWaiting->SetStringValue(Text(1792, u"Updating Kelvanor..."));

    // The installed program folder, by the program's resolved path.
    std::string program = QVMacSettings::kelvanorPath();
    // The program may have been reached through a link, and the folder to replace is the one that
    // holds the real file. Given a null buffer, realpath allocates the result, hence the free. If
    // it fails, the path is used unresolved.
    if (char* resolved = ::realpath(program.c_str(), nullptr)) {
        program = resolved;
        ::free(resolved);
    }
    // For a program "/opt/app/prog", installed is "/opt/app" and name is "app". The image must
    // then hold a folder "app", and the staging folder is "/opt/.app-update-" with six generated
    // characters behind it.
    const std::string installed = Parent(program);
    const std::string name = LastComponent(installed);
    const std::string mounted = Utf8(mountPoint()) + "/" + name;
    const std::string authMessage = Text(1799, u"Kelvanor is about to update files.");
    PermissionsManager& files = PermissionsManager::getInstance();

    // Nothing below touches the installed folder until the new one has been
    // copied beside it and checked there.
    std::string staging = Parent(installed) + "/." + name + "-update-XXXXXX";
    // mkdtemp replaces the six X in the string itself and creates the folder for this user alone.
    // It lies beside the installed folder because the rename below cannot cross from one file
    // system to another.
    if (::mkdtemp(staging.data()) == nullptr) {
        ZotTraceW(u"upgrade: no staging folder beside %s", Wide(installed).GetString());
        unmount();
        return false;
    }
    const std::string staged = staging + "/" + name;
    auto fail = [&](const std::string& why) {
        ZotTraceW(u"upgrade: %s", Wide(why).GetString());
        // Removes the staging folder with whatever was copied so far. Each refusal from here up to
        // the rename goes through this, so that none leaves a partial copy behind.
        files.removeItemAtPath(Str(staging), Str(authMessage));
        unmount();
        return false;
    };

    // The manifest and its signature are copied out of the image first. The signature check and
    // the parsing both use these copies, so a change to the mounted image cannot come between the
    // two.
    const std::string manifest = staging + "/manifest";
    const std::string signature = manifest + Utf8(CStringW(kZotUpdateSignatureSuffix));
    std::error_code ec;
    if (!IsRealFolder(mounted) || !fs::copy_file(mounted + ".manifest", manifest, ec) ||
        !fs::copy_file(mounted + ".manifest" + Utf8(CStringW(kZotUpdateSignatureSuffix)), signature, ec))
        return fail("the image holds no signed program folder " + name);
    // A key set on the window wins; an empty one counts as not set, and updatePublicKey then
    // supplies it.
    const std::string key = signingKey() && signingKey()->Length() ? Utf8(signingKey()) : updatePublicKey();
    ZotTermErr err;
    CStringW errText;
    // The signature covers the manifest alone. The program files are covered through the hashes in
    // it, so this check has to pass before any of those hashes is relied on.
    if (!ZotVerifyUpdateImage(Wide(manifest), Wide(signature), CStringA(key.c_str()), err, errText))
        return fail("the manifest was refused: " + Utf8(errText));
    // The size is tested before the whole file is read into memory. The limit is 4 times 1048576,
    // or 4194304 bytes, and a manifest of exactly that size still passes.
    const std::uintmax_t size = fs::file_size(manifest, ec);
    if (ec || size > kMaxManifestBytes)
        return fail("the manifest is too large");
    std::string text;
    {
        std::ifstream in(manifest, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A stream that could not be opened is neither good nor at its end, so it is refused here
        // instead of passing as an empty text.
        if (!in.good() && !in.eof())
            return fail("the manifest cannot be read");
    }

    if (!files.copyItemAtPath(Str(mounted), Str(staged), Str(authMessage)))
        return fail("cannot copy " + mounted + " to " + staged);
    std::string reason;
    // The copy is checked and not the mounted folder, since the copy is what will be installed;
    // this also catches a file damaged while copying.
    if (!QvCheckFolderManifest(staged, text, reason))
        return fail("the new program folder does not match its manifest: " + reason);
    const std::string stagedProgram = staged + "/" + LastComponent(program);
    // The manifest shows that the files are the listed ones, not that the program is among them
    // under its present name. Without that file the start below would find nothing to run.
    struct stat st;
    if (::lstat(stagedProgram.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("the new program folder has no " + LastComponent(program));

    // One rename puts the new folder in place and the old one in staging.
    const int flags = Exists(installed) ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    // RENAME_EXCHANGE swaps the two names in one step, so the installed path is not missing at any
    // moment. RENAME_NOREPLACE serves when no folder is installed, and fails instead of replacing
    // one that has appeared in the meantime. If the call fails, both folders are still where they
    // were.
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, installed.c_str(), flags) != 0)
        return fail("cannot put the new program folder in place: " + std::string(std::strerror(errno)));

    unmount();
    // The stored version says "upgraded" only once the new folder is in place:
    // written before, any refusal above would leave the old program recorded
    // as replaced, and its next start would reinstall its components after the
    // agreement for an update that never happened.
    const CStringW running = Wide(QVMacSettings::qvVersion());
    // This process is still the old program, so running is the version just replaced: "1.2" is
    // stored as "Upgraded (1.2)" and as the previous version "1.2".
    StoreMainDefaults({{u"QVVersion", u"Upgraded (" + running + u")"}, {u"QVPreviousVersion", running}});

    platform::SpawnOptions options;
    // The path is the same as before, but since the exchange it leads to the new file. A failed
    // start is only traced, because the installation itself is complete.
    options.argv = {program};
    platform::ChildProcess child;
    std::string spawnError;
    if (platform::Spawn(options, child, spawnError))
        child.Detach();
    else
        ZotTraceW(u"upgrade: cannot start %s: %s", Wide(program).GetString(), Wide(spawnError).GetString());

    // The old folder goes last.
    if (!files.removeItemAtPath(Str(staging), Str(authMessage)))
        ZotTraceW(u"upgrade: the old program folder stays in %s", Wide(staging).GetString());
    // A leftover staging folder does not change the result, as the new program is already in
    // place.
    return true;
}
