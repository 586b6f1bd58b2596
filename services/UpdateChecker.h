#pragma once
// Finding and handing over a new version of the system. The menu-bar
// program's checker asks the update server on a timer (and once, 5 seconds
// after it starts); when a newer version exists it creates an empty image
// file in the user's private temporary folder and starts the main program
// as "kelvanor --forceupgrade <image> <version>". The main program's updater
// downloads the signed image into that file and opens the maker's pages
// after an installation and a removal.
//
// Threads: everything runs on the loop given at creation (the main loop),
// except the server request of a background check, which runs on a thread
// of its own on a copy of the request; its answer comes back to the loop,
// which stamps nothing more, hands over and clears inProgress there. The
// download also runs on a thread of its own and ends on the loop. The
// flags are atomic so that a second check is refused from any thread.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "UpdateController.h"
#include "runloop/RunLoop.h"
#include "session/SessionEvents.h"
#include "zot-autoupdate.h"
#include "zot-string.h"

class UpdateChecker : public ZotUpdateChecker, public std::enable_shared_from_this<UpdateChecker>
{
public:
    /** The system's own version, which a check that found nothing reports. */
    static constexpr int kOwnVersion[3] = {2, 1, 1};
    /** The timer of a check that is already due. */
    static constexpr std::chrono::seconds kOverdueInterval{120};
    /** The first check after the checker is made. */
    static constexpr std::chrono::seconds kFirstCheckDelay{5};

    /** The menu-bar program's checker on the main loop (made by the first call). */
    static std::shared_ptr<UpdateChecker> sharedChecker();
    /** The main program's updater on the main loop, which arms no timer. */
    static std::shared_ptr<UpdateChecker> sharedUpdater();

    /** An updater on loop (init: nothing in progress, no timer); defaultsId
     *  names the program whose defaults hold the check's interval and time. */
    UpdateChecker(platform::RunLoop& loop, const CStringW& defaultsId);
    ~UpdateChecker() override;
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    /** Arms the timer, follows the computer's waking, and checks once after kFirstCheckDelay. */
    void initWithCheckVersionTimer();

    /**
     * (Re)arms the repeating check from "UpdateCheckInterval" (days; 0 or
     * missing: 1) and "LastUpdateCheckTS" (stored as now when missing):
     * the rest of the current interval, or kOverdueInterval when it has
     * passed. No timer when the option "AutoUpdateWelcome" is off.
     */
    void chargeTimer();
    /** The computer woke: re-arms the timer. */
    void makeWake();
    /** One direct check with a throw-away error text. */
    void checkNewVersion();
    /**
     * Starts a check: in the background (the server request on a thread of
     * its own, the answer handled on the loop), or directly.
     * @return false when a check or download is already in progress; true
     *         when a background check started; a direct check's outcome
     */
    bool checkNewVersionAsync(bool background, CStringW& error);
    /** Stamps, re-arms, asks the server, and hands a newer version over.
     *  @return true only when an update was handed over */
    bool checkNewVersionWithError(CStringW& error);
    /**
     * Hands the found version to the main program: an empty image file
     * "kelvanor<unique>.dmg" in the private temporary folder and
     * updateNow. Only an https address on the update host is handed over.
     * @return false with the reason in error
     */
    bool updateNowWithError(CStringW& error);
    /** Starts "<editorPath> --forceupgrade <imagePath> <version>" without waiting. */
    bool updateNow(const std::string& imagePath, const std::string& version);

    // ZotUpdateChecker
    bool inProgress() const override { return m_inProgress.load(); }
    bool result() const override { return m_result.load(); }
    /** Downloads the image (and its signature beside it) to path; when it
     *  ends, result and error tell how, and nothing partial is left. */
    void downloadNewVersion(const platform::PlatformStringRef& path) override;

    CStringW error() const;
    /** Opens the page shown after an installation in the default browser. */
    bool postInstall(bool flag);
    /** The page shown after a removal, opened when open is set. */
    CStringW uninstallSync(bool open);

    /** The new version as "major.minor.revision" (after a check). */
    std::string newVersion() const;
    /** The armed timer's interval; zero without a timer. */
    std::chrono::seconds timerInterval() const { return m_timerInterval; }

    // ---- settings ----

    /** The version file's address instead of the product's. */
    void setCheckVersionUrl(const CStringW& url) { m_checkVersionUrl = url; }
    /** The image's address and the host ("host" or "host:port") it must name. */
    void setImageUrl(const CStringW& url, const CStringA& host);
    CStringW imageUrl() const { return m_imageUrl; }

private:
    void ArmTimer(std::chrono::seconds interval);
    void StampAndRearm();
    /** The answer of a check, on the loop. */
    bool FinishCheck(bool answered, const CAutoUpdate& answer, CStringW& error);
    void FinishDownload(bool ok, const CStringW& error);
    void PrepareRequest(CAutoUpdate& request) const;

    platform::RunLoop& m_loop;
    const CStringW m_defaultsId;
    platform::TimerId m_checkVersionTimer = 0;
    std::chrono::seconds m_timerInterval{0};
    std::unique_ptr<platform::SessionMonitor> m_wake;

    std::atomic<bool> m_inProgress{false};
    std::atomic<bool> m_result{false};
    mutable std::mutex m_lock; // the texts below, set on the loop, read anywhere
    CStringW m_error;
    CAutoUpdate m_autoUpdate;
    std::string m_dmgPath;

    CStringW m_checkVersionUrl;
    CStringW m_imageUrl;
    CStringA m_imageHost;
};
