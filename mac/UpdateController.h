#pragma once
// The controller under the upgrade window: it has the updater download the
// new version's disk image, tells a target when the download ended, and
// mounts and detaches the image.
//
// An image is mounted only after its detached signature (the image's path
// followed by ".sig") checks out against the update signing key: the
// administrator's policy value "UpdatePublicKey", else the user's setting of
// that name, else the built-in key (kZotUpdateDefaultPublicKey). This system
// has no disk-image tool: mounting fails at that step with the tool's error
// output saying so; the steps before it run as everywhere.
//
// Everything runs on the thread that owns the run loop the download watch is
// scheduled on (the main thread in the programs). No lock.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runloop/RunLoop.h"
#include "strings/PlatformString.h"

/** What the controller uses of the updater. */
class ZotUpdateChecker
{
public:
    virtual ~ZotUpdateChecker() = default;
    /** A version check or a download is running. */
    virtual bool inProgress() const = 0;
    /** The last download finished successfully. */
    virtual bool result() const = 0;
    /** Starts downloading the new version's image to path; does nothing
     *  while something is in progress. */
    virtual void downloadNewVersion(const platform::PlatformStringRef& path) = 0;
};

class UpdateController : public std::enable_shared_from_this<UpdateController>
{
public:
    /** What the download watch carries from start to end: the target and
     *  its action, called with the updater's result. */
    struct DownloadWatch
    {
        std::shared_ptr<void> target;
        std::function<void(bool)> action;
    };

    /** A new controller for the named interface file (the window layer
     *  loads it; here only the name is kept). */
    static std::shared_ptr<UpdateController> createWithNibName(const platform::PlatformStringRef& nibName);

    UpdateController() = default;
    ~UpdateController();
    UpdateController(const UpdateController&) = delete;
    UpdateController& operator=(const UpdateController&) = delete;

    /** The window controller's own; nothing added. */
    void initWithWindow() {}
    void windowDidLoad() {}

    /**
     * Asks the updater to download to dmgPath and watches it every 0.1 s on
     * the current run loop; when the updater is no longer busy, calls
     * (target->*action)(result) exactly once.
     * @return false, and nothing done, while the updater is busy (or none
     *         is set)
     */
    template <class Target>
    bool startDownloadNewVersion(const std::shared_ptr<Target>& target, void (Target::*action)(bool))
    {
        Target* raw = target.get();
        return StartDownload(
            DownloadWatch{std::shared_ptr<void>(target), [raw, action](bool ok) { (raw->*action)(ok); }});
    }
    /** The same with the target type erased. */
    bool StartDownload(DownloadWatch watch);
    /** One tick of the watch timer. */
    void checkDownloadComplete(platform::TimerId timer, const std::shared_ptr<DownloadWatch>& userInfo);

    /**
     * Mounts dmgPath at mountPoint (made as "/tmp/ZotInstaller-" and a fresh
     * unique string when unset), after the image's signature checked out.
     * @return false with the reason in error()
     */
    bool mount();
    /** Detaches the image at mountPoint; true when nothing is there any more.
     *  false without running anything when nothing was there. */
    bool unmount();

    std::shared_ptr<ZotUpdateChecker> updateChecker() const { return m_updateChecker; }
    void setUpdateChecker(std::shared_ptr<ZotUpdateChecker> checker) { m_updateChecker = std::move(checker); }
    platform::PlatformStringRef dmgPath() const { return m_dmgPath; }
    void setDmgPath(platform::PlatformStringRef path) { m_dmgPath = std::move(path); }
    platform::PlatformStringRef mountPoint() const { return m_mountPoint; }
    void setMountPoint(platform::PlatformStringRef path) { m_mountPoint = std::move(path); }
    platform::PlatformStringRef error() const { return m_error; }
    void setError(platform::PlatformStringRef text) { m_error = std::move(text); }
    platform::PlatformStringRef nibName() const { return m_nibName; }

    /** The signing key images are checked against; when unset, the key of
     *  updatePublicKey() at the time of mounting. */
    platform::PlatformStringRef signingKey() const { return m_signingKey; }
    void setSigningKey(platform::PlatformStringRef pem) { m_signingKey = std::move(pem); }
    /** The policy value, else the user's setting, else the built-in key. */
    static std::string updatePublicKey();

    /** The disk-image tool: the argument vector that stands before the
     *  tool's arguments. Empty (the default) means there is none: a run
     *  fails with the text of kNoDiskImageTool. For tests. */
    static void setDiskImageToolForTesting(std::vector<std::string> argvPrefix);
    static const char* const kNoDiskImageTool;

private:
    /** Runs the tool; false when it did not end with status 0. */
    static bool RunDiskImageTool(const std::vector<std::string>& args, std::string* errorOutput);

    std::shared_ptr<ZotUpdateChecker> m_updateChecker;
    platform::PlatformStringRef m_dmgPath;
    platform::PlatformStringRef m_mountPoint;
    platform::PlatformStringRef m_error;
    platform::PlatformStringRef m_nibName;
    platform::PlatformStringRef m_signingKey;
    /** Watch timers still running, with their loop (cancelled when the
     *  controller ends first). */
    std::vector<std::pair<platform::RunLoop*, platform::TimerId>> m_watchTimers;
};
