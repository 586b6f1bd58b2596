#pragma once
// The session's "system events" service, which owns the user's login items
// and the file manager's favourite places. Programs reach the login items
// only through events (class "core": "getd" to list, "crel" to add, "delo"
// to delete) sent to this service, which must be started before it answers.
//
// Here the service lives in-process. The login-item list is kept per user in
// "login-items" of the settings folder (UserSettingsFolder; rewritten whole
// through a temporary file, fsync and rename), read anew for every event so
// that every program of the user sees the same list. The favourite places are the desktop's bookmarks file
// ($XDG_CONFIG_HOME/gtk-3.0/bookmarks, else ~/.config/gtk-3.0/bookmarks),
// which the file managers show in their sidebar. Nothing here starts a
// program at login: the list is kept, not acted upon.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "sysevents/AppleEvents.h"
#include "sysevents/FileURL.h"

namespace platform {

// Codes of the login-item events.
inline constexpr OSType kCoreEventClass = FourCharCode("core");
inline constexpr OSType kAEGetData = FourCharCode("getd");
inline constexpr OSType kAECreateElement = FourCharCode("crel");
inline constexpr OSType kAEDelete = FourCharCode("delo");
inline constexpr AEKeyword keyDirectObject = FourCharCode("----");
inline constexpr AEKeyword keyErrorNumber = FourCharCode("errn");
inline constexpr OSType cLoginItem = FourCharCode("logi");
inline constexpr OSType pAllProperties = FourCharCode("pALL");
inline constexpr OSType cProperty = FourCharCode("prop");
inline constexpr OSType formPropertyID = FourCharCode("prop");
inline constexpr OSType formAbsolutePosition = FourCharCode("indx");
inline constexpr OSType kAEAll = FourCharCode("all ");
inline constexpr OSType propPath = FourCharCode("ppth");
inline constexpr OSType propHidden = FourCharCode("hidn");
inline constexpr AEKeyword keyAEObjectClass = FourCharCode("kocl");
inline constexpr AEKeyword keyAEPropData = FourCharCode("prdt");
inline constexpr AEKeyword keyAEInsertHere = FourCharCode("insh");
inline constexpr AEKeyword keyAEObject = FourCharCode("kobj");
inline constexpr AEKeyword keyAEPosition = FourCharCode("kpos");
inline constexpr OSType kAEEnd = FourCharCode("end ");
/** The service's signature. */
inline constexpr OSType kSystemEventsSignature = FourCharCode("sevs");

/** One login item as the service keeps it. */
struct StoredLoginItem
{
    std::string path;   // as it was given (UTF-8, absolute)
    bool hidden = false;
};

/** One favourite place. */
struct FavoriteItem
{
    std::string name;   // display name
    FileURL url;
};

class SystemEvents
{
public:
    /** The service of this process. */
    static SystemEvents& Instance();

    /**
     * Finds the running service among the session's processes.
     * @return kStatusProcessNotFound when it is not running
     */
    OSStatus FindProcess(ProcessSerialNumber& psn) const;
    /** Finds the service's application by its signature and starts it. */
    OSStatus Launch(ProcessSerialNumber& psn);

    /**
     * Delivers an event to the service and waits at most timeoutTicks
     * (sixtieths of a second) for its reply. The reply holds "errn" (as a
     * "shor") when the service could not carry the event out, and the
     * result under "----" when there is one.
     * @return kStatusProcessNotFound when the address is not the running
     *         service; the delivery's own failure otherwise
     */
    OSStatus Send(const AppleEvent& event, AEDesc& reply, long timeoutTicks);

    /** The login items in order (the stored list as the service reads it).
     *  @return false with error when the list cannot be read */
    bool ReadLoginItems(std::vector<StoredLoginItem>& items, std::string& error) const;
    bool WriteLoginItems(const std::vector<StoredLoginItem>& items, std::string& error) const;

    /**
     * The favourite places in order. Lines that do not name a file place
     * ("sftp://..." and the like) are kept in the file but not listed.
     * @return false with error when the bookmarks cannot be read (a missing
     *         file is an empty list)
     */
    bool ReadFavorites(std::vector<FavoriteItem>& items, std::string& error) const;
    /** Appends a favourite place; every other line of the file stays as it
     *  was. */
    bool AppendFavorite(const FavoriteItem& item, std::string& error) const;
    /**
     * Removes every favourite place for which remove answers true; every
     * other line of the file stays as it was. The file is rewritten only
     * when something was removed.
     * @return false with error when the bookmarks cannot be read or written
     */
    bool RemoveFavorites(const std::function<bool(const FavoriteItem&)>& remove, std::size_t& removed,
                         std::string& error) const;

    /**
     * Runs the launch-agent loader with argv. This system has no such
     * loader: the call fails with "launchctl is not available on this
     * system" unless a test installed a loader.
     */
    bool RunLaunchAgentLoader(const std::vector<std::string>& argv, std::string& error);

    // ---- For tests ----
    /** Keeps the login-item list in folder (empty restores the settings
     *  folder). */
    void SetLoginItemsFolderForTest(const std::string& folder);
    /** Uses file as the bookmarks file (empty restores the desktop's). */
    void SetFavoritesFileForTest(const std::string& file);
    /** Ends the running service, as if it had quit. */
    void QuitForTest() { m_running = false; }
    /** How often the service was started. */
    int LaunchCountForTest() const { return m_launches; }
    /** Keeps every event delivered and every loader call from now on (off
     *  at start, so a long-running program keeps nothing). */
    void SetRecordingForTest(bool on) { m_recording = on; }
    /** The events delivered while recording, in order. */
    const std::vector<AppleEvent>& SentEventsForTest() const { return m_sent; }
    void ClearSentEventsForTest() { m_sent.clear(); }
    /** Replaces the launch-agent loader (null restores "not available"). */
    using LoaderForTest = bool (*)(const std::vector<std::string>& argv, std::string& error);
    void SetLaunchAgentLoaderForTest(LoaderForTest loader) { m_loader = loader; }
    const std::vector<std::vector<std::string>>& LoaderCallsForTest() const { return m_loaderCalls; }
    void ClearLoaderCallsForTest() { m_loaderCalls.clear(); }

private:
    SystemEvents() = default;

    std::string LoginItemsFile() const;
    std::string FavoritesFile() const;
    void Handle(const AppleEvent& event, AEDesc& reply);
    OSStatus HandleGetData(const AppleEvent& event, AEDesc& reply);
    OSStatus HandleCreate(const AppleEvent& event);
    OSStatus HandleDelete(const AppleEvent& event);

    bool m_running = false;
    bool m_recording = false;
    int m_launches = 0;
    std::uint32_t m_serial = 0;
    std::string m_loginItemsFolder;
    std::string m_favoritesFile;
    std::vector<AppleEvent> m_sent;
    LoaderForTest m_loader = nullptr;
    std::vector<std::vector<std::string>> m_loaderCalls;
};

/** The text RunLaunchAgentLoader fails with. */
inline constexpr const char* kLaunchAgentLoaderMissing = "launchctl is not available on this system";

} // namespace platform
