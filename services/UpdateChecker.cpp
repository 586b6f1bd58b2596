#include "UpdateChecker.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "MacUserDefaults.h"
#include "QVMacSettings.h"
#include "QVSettings.h"
#include "QvAgentInstall.h"
#include "QvProductUrls.h"
#include "QvPrompts.h"
#include "process/Spawn.h"
#include "zot-fileops.h"
#include "zot-trace.h"
#include "zot-url.h"
#include "zot-utf.h"

namespace {

constexpr const char16_t* kIntervalKey = u"UpdateCheckInterval";
constexpr const char16_t* kLastCheckKey = u"LastUpdateCheckTS";
constexpr std::int64_t kSecondsPerDay = 86400;

std::string U8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

CMacUserDefaults& LoadDefaults(CMacUserDefaults& defaults)
{
    ZotTermErr err;
    CStringW text;
    if (!defaults.Load(err, text))
        ZotTraceW(u"UpdateChecker: %s", text.GetString());
    return defaults;
}

void SaveDefaults(CMacUserDefaults& defaults)
{
    ZotTermErr err;
    CStringW text;
    if (!defaults.Synchronize(err, text))
        ZotTraceW(u"UpdateChecker: %s", text.GetString());
}

platform::RunLoop& MainLoop()
{
    platform::RunLoop* loop = platform::RunLoop::Main();
    return loop != nullptr ? *loop : platform::RunLoop::Current();
}

} // namespace

// The shared instances are never destroyed: at the process's end the run
// loop they use, the main thread's own, goes before static objects do, and
// a destructor cancelling its timer there would reach a freed loop.
std::shared_ptr<UpdateChecker> UpdateChecker::sharedChecker()
{
    static const auto* checker = new std::shared_ptr<UpdateChecker>([] {
        auto made = std::make_shared<UpdateChecker>(MainLoop(), kQvTrayDefaultsId);
        made->initWithCheckVersionTimer();
        return made;
    }());
    return *checker;
}

std::shared_ptr<UpdateChecker> UpdateChecker::sharedUpdater()
{
    static const auto* updater =
        new std::shared_ptr<UpdateChecker>(std::make_shared<UpdateChecker>(MainLoop(), kQvMainDefaultsId));
    return *updater;
}

UpdateChecker::UpdateChecker(platform::RunLoop& loop, const CStringW& defaultsId)
    : m_loop(loop), m_defaultsId(defaultsId)
{
    m_imageUrl = CStringW(u"https://") + kQvSiteMainWebHost + u"/dist/kelvanor-mac.dmg";
    m_imageHost = QvUnicodeToUtf8(kQvSiteMainWebHost);
}

UpdateChecker::~UpdateChecker()
{
    if (m_wake)
        m_wake->Stop();
    if (m_checkVersionTimer != 0)
        m_loop.CancelTimer(m_checkVersionTimer);
}

void UpdateChecker::initWithCheckVersionTimer()
{
    chargeTimer();
    std::weak_ptr<UpdateChecker> self = weak_from_this();
    m_wake = std::make_unique<platform::SessionMonitor>();
    m_wake->Start(m_loop, [self](platform::SessionEvent event) {
        if (event != platform::SessionEvent::SystemWoke)
            return;
        if (auto checker = self.lock())
            checker->makeWake();
    });
    m_loop.PostDelayed(
        [self] {
            if (auto checker = self.lock())
                checker->checkNewVersion();
        },
        kFirstCheckDelay);
}

void UpdateChecker::ArmTimer(std::chrono::seconds interval)
{
    std::weak_ptr<UpdateChecker> self = weak_from_this();
    m_timerInterval = interval;
    m_checkVersionTimer = m_loop.AddTimer(
        interval,
        [self] {
            if (auto checker = self.lock())
                checker->checkNewVersion();
        },
        interval);
}

void UpdateChecker::chargeTimer()
{
    if (m_checkVersionTimer != 0)
        m_loop.CancelTimer(m_checkVersionTimer);
    m_checkVersionTimer = 0;
    m_timerInterval = std::chrono::seconds(0);
    if (!g_Settings.GetAutoUpdateWelcome())
        return;

    CMacUserDefaults defaults(m_defaultsId);
    LoadDefaults(defaults);
    const std::int64_t days = defaults.GetInteger(kIntervalKey, 0);
    const std::int64_t interval = days > 0 && days < 36500 ? days * kSecondsPerDay : kSecondsPerDay;
    const std::int64_t now = QvClock().Now();
    std::int64_t last = std::int64_t(defaults.GetDouble(kLastCheckKey, 0));
    if (last == 0) {
        defaults.SetDouble(kLastCheckKey, double(now));
        SaveDefaults(defaults);
        last = now;
    }
    // A clock set back must not push the next check beyond one interval.
    const std::int64_t elapsed = now > last ? now - last : 0;
    const std::int64_t seconds = interval > elapsed ? interval - elapsed % interval : kOverdueInterval.count();
    ArmTimer(std::chrono::seconds(seconds));
}

void UpdateChecker::makeWake()
{
    chargeTimer();
}

void UpdateChecker::checkNewVersion()
{
    // The timer may come due while a background check still waits for the
    // server: that check stands for this one.
    CStringW ignored;
    checkNewVersionAsync(false, ignored);
}

void UpdateChecker::StampAndRearm()
{
    CMacUserDefaults defaults(m_defaultsId);
    LoadDefaults(defaults);
    defaults.SetDouble(kLastCheckKey, double(QvClock().Now()));
    SaveDefaults(defaults);
    chargeTimer();
}

void UpdateChecker::PrepareRequest(CAutoUpdate& request) const
{
    QvFillupAutoUpdate(request);
    if (!m_checkVersionUrl.IsEmpty())
        request.m_sCheckVersionUrl = m_checkVersionUrl;
}

bool UpdateChecker::checkNewVersionAsync(bool background, CStringW& error)
{
    if (m_inProgress.exchange(true))
        return false;
    if (!background)
        return checkNewVersionWithError(error);

    // The stamp, the timer and the request's product data belong to the
    // loop; only the server's answer is awaited on the worker.
    StampAndRearm();
    auto request = std::make_shared<CAutoUpdate>();
    PrepareRequest(*request);
    std::shared_ptr<UpdateChecker> self = shared_from_this();
    try {
        std::thread([self, request] {
            CStringW text;
            const bool answered = request->GetVersionFromSite(true, text);
            self->m_loop.Post([self, request, answered, text] {
                CStringW error = text;
                self->FinishCheck(answered, *request, error);
            });
        }).detach();
    } catch (const std::system_error&) {
        m_inProgress = false;
        error = u"Can not start update check";
        return false;
    }
    return true;
}

bool UpdateChecker::checkNewVersionWithError(CStringW& error)
{
    m_inProgress = true;
    StampAndRearm();
    CAutoUpdate request;
    PrepareRequest(request);
    const bool answered = request.GetVersionFromSite(true, error);
    return FinishCheck(answered, request, error);
}

bool UpdateChecker::FinishCheck(bool answered, const CAutoUpdate& answer, CStringW& error)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_autoUpdate = answer;
    }
    if (answered) {
        error.Empty();
        if (answer.m_bDoUpdate) {
            const bool handed = updateNowWithError(error);
            m_inProgress = false;
            return handed;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_autoUpdate.m_nNewVerMajor = kOwnVersion[0];
        m_autoUpdate.m_nNewVerMinor = kOwnVersion[1];
        m_autoUpdate.m_nNewVerRev = kOwnVersion[2];
    }
    m_inProgress = false;
    return false;
}

bool UpdateChecker::updateNowWithError(CStringW& error)
{
    CStringW url;
    CStringA expectedHost;
    char version[48];
    {
        std::lock_guard<std::mutex> lock(m_lock);
        url = QvUtf8ToUnicode(m_autoUpdate.m_sDownloadUrlA.GetString());
        expectedHost = m_autoUpdate.ExpectedDownloadHost();
        std::snprintf(version, sizeof version, "%i.%i.%i", m_autoUpdate.m_nNewVerMajor, m_autoUpdate.m_nNewVerMinor,
                      m_autoUpdate.m_nNewVerRev);
    }
    CUrl cracked;
    if (!cracked.CrackUrl(url.GetString())) {
        error = u"Cannot crack URL " + url;
        m_inProgress = false;
        return false;
    }
    // Nothing but an https address on the update host is handed over: an
    // answer of "done" for any other scheme would report an update that
    // never happens.
    CStringW why;
    if (!ZotIsUpdateUrlAllowed(url, expectedHost, why)) {
        error = u"Update address refused: " + why;
        m_inProgress = false;
        return false;
    }

    CStringW folder;
    ZotTermErr err;
    if (!XwGetTempFolderPath(u"", folder, err, error))
        return false;
    std::string pattern = U8(folder) + "/kelvanorXXXXXX.dmg";
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0)
        return false;
    ::close(fd);
    if (!updateNow(pattern, version)) {
        ::unlink(pattern.c_str());
        error = u"Cannot start " + QvUtf8ToUnicode(QVMacSettings::editorPath().c_str());
        return false;
    }
    return true;
}

bool UpdateChecker::updateNow(const std::string& imagePath, const std::string& version)
{
    platform::SpawnOptions options;
    options.argv = {QVMacSettings::editorPath(), "--forceupgrade", imagePath, version};
    options.stdoutMode = platform::StreamMode::Null;
    options.stderrMode = platform::StreamMode::Null;
    platform::ChildProcess child;
    std::string error;
    if (!platform::Spawn(options, child, error)) {
        ZotTraceW(u"UpdateChecker: %s", QvUtf8ToUnicode(error.c_str()).GetString());
        return false;
    }
    child.Detach();
    return true;
}

void UpdateChecker::setImageUrl(const CStringW& url, const CStringA& host)
{
    m_imageUrl = url;
    m_imageHost = host;
}

void UpdateChecker::downloadNewVersion(const platform::PlatformStringRef& path)
{
    if (!path || m_inProgress.exchange(true))
        return;
    const std::string dest = path->Utf8String();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_dmgPath = dest;
    }
    m_result = false;
    std::shared_ptr<UpdateChecker> self = shared_from_this();
    const CStringW url = m_imageUrl;
    const CStringA host = m_imageHost;
    try {
        std::thread([self, url, host, dest] {
            ZotTermErr err;
            CStringW text;
            const bool ok =
                ZotDownloadUpdateImage(url, host, QvUtf8ToUnicode(dest.c_str()), nullptr, err, text);
            self->m_loop.Post([self, ok, text, url] { self->FinishDownload(ok, ok ? CStringW() : text + u" " + url); });
        }).detach();
    } catch (const std::system_error&) {
        FinishDownload(false, u"Can not start download");
    }
}

void UpdateChecker::FinishDownload(bool ok, const CStringW& error)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_error = error;
    }
    m_result = ok;
    m_inProgress = false;
}

CStringW UpdateChecker::error() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_error;
}

std::string UpdateChecker::newVersion() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    char text[48];
    std::snprintf(text, sizeof text, "%i.%i.%i", m_autoUpdate.m_nNewVerMajor, m_autoUpdate.m_nNewVerMinor,
                  m_autoUpdate.m_nNewVerRev);
    return text;
}

bool UpdateChecker::postInstall(bool flag)
{
    const CStringW url = QvPostInstallUrl(flag, QVMacSettings::affIdFromFile());
    std::string error;
    if (platform::OpenUrl(U8(url), error))
        return true;
    ZotTraceW(u"UpdateChecker: %s", QvUtf8ToUnicode(error.c_str()).GetString());
    return false;
}

CStringW UpdateChecker::uninstallSync(bool open)
{
    const CStringW url = QvImprintUrl(u"uninstall.html", QvGetProdInfo(false, u"-----"), false);
    if (open) {
        std::string error;
        if (!platform::OpenUrl(U8(url), error))
            ZotTraceW(u"UpdateChecker: %s", QvUtf8ToUnicode(error.c_str()).GetString());
    }
    return url;
}
