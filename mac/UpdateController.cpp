/*
 * Runs an update download to its end and attaches or detaches the resulting disk image.
 * StartDownload starts the updater and a repeating timer whose ticks go to checkDownloadComplete,
 * which removes the timer and reports the result once the updater is idle. mount() checks the
 * target folder, then the signature, then runs the external tool through RunDiskImageTool, and
 * stops at the first failure with a text in m_error. unmount() uses the mount point that mount()
 * left behind.
 */
#include "UpdateController.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include <openssl/rand.h>

#include "MacSettingsStore.h"
#include "process/Spawn.h"
#include "zot-autoupdate.h"
#include "zot-path.h"
#include "zot-utf.h"

const char* const UpdateController::kNoDiskImageTool =
    "/usr/bin/hdiutil: disk images cannot be attached on this system";

namespace {

constexpr char16_t kKelvanorSubKey[] = u"Software\\Tandrel Systems\\Kelvanor";
constexpr std::chrono::milliseconds kWatchPeriod{100};

// Guards g_toolPrefix; RunDiskImageTool copies the prefix under it and runs the tool after
// releasing it.
std::mutex g_toolMutex;
std::vector<std::string> g_toolPrefix; // empty: no disk-image tool

bool Exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // missing.
    return lstat(path.c_str(), &st) == 0;
}

std::string Utf8(const platform::PlatformStringRef& text)
{
    return text ? text->Utf8String() : std::string();
}

platform::PlatformStringRef Str(const std::string& text)
{
    return std::make_shared<platform::PlatformString>(text);
}

/** A fresh unique string in the form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX". */
std::string UniqueString()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return std::string();
    // Sets the version 4 and variant bits of a random UUID: 0xAB becomes 0x4B here, and 0xFF
    // becomes 0xBF in byte 8.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    std::string text;
    char hex[3];
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        text += hex;
    }
    return text;
}

} // namespace

std::shared_ptr<UpdateController> UpdateController::createWithNibName(const platform::PlatformStringRef& nibName)
{
    auto controller = std::make_shared<UpdateController>();
    controller->m_nibName = nibName;
    return controller;
}

UpdateController::~UpdateController()
{
    // The timer callbacks hold a plain this pointer, so none may fire after the controller is
    // gone.
    for (const auto& [loop, timer] : m_watchTimers)
        loop->CancelTimer(timer);
}

// ---- download watch
// --------------------------------------------------------------------

bool UpdateController::StartDownload(DownloadWatch watch)
{
    if (!m_updateChecker || m_updateChecker->inProgress())
        return false;
    m_updateChecker->downloadNewVersion(m_dmgPath);

    auto info = std::make_shared<DownloadWatch>(std::move(watch));
    // The callback needs its own timer id, which is known only after AddTimer returns; the shared
    // cell is captured first and filled in afterwards.
    auto id = std::make_shared<platform::TimerId>(0);
    platform::RunLoop& loop = platform::RunLoop::Current();
    *id = loop.AddTimer(
        kWatchPeriod, [this, id, info] { checkDownloadComplete(*id, info); }, kWatchPeriod);
    m_watchTimers.emplace_back(&loop, *id);
    return true;
}

void UpdateController::checkDownloadComplete(platform::TimerId timer, const std::shared_ptr<DownloadWatch>& userInfo)
{
    // Still busy: the timer stays and the next tick asks again. Without an updater the watch ends
    // and reports false.
    if (m_updateChecker && m_updateChecker->inProgress())
        return;
    for (auto it = m_watchTimers.begin(); it != m_watchTimers.end(); ++it) {
        if (it->second == timer) {
            it->first->CancelTimer(timer);
            m_watchTimers.erase(it);
            break;
        }
    }
    // Taken out before the call: the target may start another download.
    const DownloadWatch watch = *userInfo;
    const bool ok = m_updateChecker && m_updateChecker->result();
    if (watch.action)
        watch.action(ok);
}

// ---- mounting
// ---------------------------------------------------------------------------

std::string UpdateController::updatePublicKey()
{
    // The results of the reads are ignored; an empty key is what leads to the next source.
    CStringW key;
    QvGetKeyValueSilent(key, kSafeRegPolicyRoot, kKelvanorSubKey, kZotUpdatePublicKeyValue);
    if (key.IsEmpty())
        QvGetKeyValueSilent(key, u"HKEY_CURRENT_USER", kKelvanorSubKey, kZotUpdatePublicKeyValue);
    if (key.IsEmpty())
        return kZotUpdateDefaultPublicKey;
    return QvUnicodeToUtf8(key).GetString();
}

void UpdateController::setDiskImageToolForTesting(std::vector<std::string> argvPrefix)
{
    std::lock_guard<std::mutex> lock(g_toolMutex);
    g_toolPrefix = std::move(argvPrefix);
}

bool UpdateController::RunDiskImageTool(const std::vector<std::string>& args, std::string* errorOutput)
{
    platform::SpawnOptions options;
    {
        std::lock_guard<std::mutex> lock(g_toolMutex);
        options.argv = g_toolPrefix;
    }
    if (options.argv.empty()) {
        if (errorOutput)
            *errorOutput = kNoDiskImageTool;
        return false;
    }
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    // Error output is piped only when the caller wants it, and discarded otherwise.
    options.stderrMode = errorOutput ? platform::StreamMode::Pipe : platform::StreamMode::Null;
    platform::CaptureResult result;
    std::string spawnError;
    if (!platform::RunAndCapture(options, "", 64 * 1024, std::chrono::milliseconds(0), result, spawnError)) {
        if (errorOutput)
            *errorOutput = spawnError;
        return false;
    }
    // Filled in on success too, so text here does not by itself mean failure.
    if (errorOutput)
        *errorOutput = result.errorOutput;
    return result.status.Succeeded();
}

bool UpdateController::mount()
{
    // The generated path is stored, so unmount() can find it and a later mount() uses it again;
    // that call fails while the folder still exists.
    if (!m_mountPoint || m_mountPoint->Length() == 0)
        m_mountPoint = Str("/tmp/ZotInstaller-" + UniqueString());
    const std::string image = Utf8(m_dmgPath);
    const std::string folder = Utf8(m_mountPoint);

    const std::string unable = "Error: unable to mount image " + image + " to folder " + folder + ".\n\n";
    if (Exists(folder)) {
        m_error = Str(unable + "Folder already exists.");
        return false;
    }

    // Nothing from the download is opened by the system before its
    // signature checks out against the maker's key.
    const std::string key = m_signingKey && m_signingKey->Length() ? Utf8(m_signingKey) : updatePublicKey();
    const CStringW imagePath = XwPathUtf8ToUnicode(image.c_str());
    ZotTermErr err;
    CStringW errText;
    // An empty image path is refused without calling the verifier, and the message then ends
    // without a reason.
    if (image.empty() ||
        !ZotVerifyUpdateImage(imagePath, imagePath + kZotUpdateSignatureSuffix, CStringA(key.c_str()), err, errText)) {
        m_error = Str(unable + "The update image was refused: " + QvUnicodeToUtf8(errText).GetString());
        return false;
    }

    std::string toolErrors;
    const bool ran = RunDiskImageTool({"attach", image, "-noautoopen", "-mountpoint", folder}, &toolErrors);
    // A zero exit status is not enough; the folder must exist as well. On success m_error is left
    // as it was, so error() tells something only after a false return.
    if (!ran || !Exists(folder)) {
        m_error = Str("Error: failed to mount image " + image + " to folder " + folder + ".\n\n" + toolErrors);
        return false;
    }
    return true;
}

bool UpdateController::unmount()
{
    const std::string folder = Utf8(m_mountPoint);
    if (folder.empty() || !Exists(folder))
        return false;
    // The tool's result is ignored: what counts is whether the folder is gone. A failure here
    // leaves m_error unchanged.
    RunDiskImageTool({"detach", folder}, nullptr);
    return !Exists(folder);
}
