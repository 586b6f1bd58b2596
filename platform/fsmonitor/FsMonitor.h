#pragma once
// Watches a folder tree for changes through inotify: one watch per folder,
// folders made after the start are watched as they appear. Events come back
// with the item's absolute path (UTF-8) and the change kind the engine's
// folder monitor records.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace platform {

class FsTreeWatch
{
public:
    enum Kind : int {
        Created = 0,
        Removed = 1,
        Modified = 2,
        RenamedAway = 3, // moved from this path
        RenamedHere = 4, // moved to this path
        Lost = 9,        // the kernel's queue overflowed: rescan everything
    };
    struct Event
    {
        std::string path;
        Kind kind;
        bool folder;
    };

    FsTreeWatch() = default;
    FsTreeWatch(const FsTreeWatch&) = delete;
    FsTreeWatch& operator=(const FsTreeWatch&) = delete;
    ~FsTreeWatch() { Close(); }

    /** Starts watching root and every folder below it.
     *  @return 0 or the system error number */
    int Open(const std::string& root);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    /**
     * Waits up to timeoutMs for events and hands each to sink, in the
     * kernel's order. A folder that appears is watched at once, with its
     * contents (reported as created, since they may have been made before
     * the watch was in place).
     * @return 0 (also on time-out), or the system error number
     */
    int Poll(int timeoutMs, const std::function<void(const Event&)>& sink);

    /** The root's file system was unmounted or the root itself went away. */
    bool RootGone() const { return m_bRootGone; }

private:
    int AddTree(const std::string& folder, const std::function<void(const Event&)>* sink);

    int m_fd = -1;
    int m_rootWd = -1;
    std::map<int, std::string> m_folders; // watch descriptor -> folder path
    bool m_bRootGone = false;
};

} // namespace platform
