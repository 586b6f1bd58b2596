#include "fsmonitor/FsMonitor.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

} // namespace

int FsTreeWatch::Open(const std::string& root)
{
    Close();
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return errno;
    m_bRootGone = false;
    if (int e = AddTree(root, nullptr)) {
        Close();
        return e;
    }
    return 0;
}

void FsTreeWatch::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_rootWd = -1;
    m_folders.clear();
}

int FsTreeWatch::AddTree(const std::string& folder, const std::function<void(const Event&)>* sink)
{
    // Folders are walked with an explicit list so deep trees need no deep stack.
    std::vector<std::string> pending{folder};
    bool first = true;
    while (!pending.empty()) {
        const std::string dir = pending.back();
        pending.pop_back();
        const int wd = inotify_add_watch(m_fd, dir.c_str(), kMask);
        if (wd < 0) {
            if (first)
                return errno;
            continue; // gone again, or not a folder after all
        }
        if (first && !sink)
            m_rootWd = wd;
        first = false;
        m_folders[wd] = dir;
        DIR* d = opendir(dir.c_str());
        if (!d)
            continue;
        while (dirent* entry = readdir(d)) {
            if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
                continue;
            const std::string path = dir + "/" + entry->d_name;
            struct stat st {};
            const bool isDir = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            if (sink)
                (*sink)({path, Created, isDir});
            if (isDir)
                pending.push_back(path);
        }
        closedir(d);
    }
    return 0;
}

int FsTreeWatch::Poll(int timeoutMs, const std::function<void(const Event&)>& sink)
{
    if (m_fd < 0)
        return EBADF;
    struct pollfd pfd = {m_fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? 0 : errno;
    if (ready == 0)
        return 0;
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR ? 0 : errno;
        if (n == 0)
            return 0;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                sink({std::string(), Lost, false});
                continue;
            }
            if ((ev->mask & IN_UNMOUNT) && ev->wd == m_rootWd) {
                m_bRootGone = true;
                continue;
            }
            if ((ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && ev->wd == m_rootWd) {
                m_bRootGone = true;
                continue;
            }
            if (ev->mask & IN_IGNORED) {
                m_folders.erase(ev->wd);
                continue;
            }
            auto folder = m_folders.find(ev->wd);
            if (folder == m_folders.end() || ev->len == 0)
                continue;
            const std::string path = folder->second + "/" + ev->name;
            const bool isDir = ev->mask & IN_ISDIR;
            Kind kind;
            if (ev->mask & IN_CREATE)
                kind = Created;
            else if (ev->mask & IN_DELETE)
                kind = Removed;
            else if (ev->mask & IN_MOVED_FROM)
                kind = RenamedAway;
            else if (ev->mask & IN_MOVED_TO)
                kind = RenamedHere;
            else if (ev->mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB))
                kind = Modified;
            else
                continue;
            sink({path, kind, isDir});
            if (isDir && (kind == Created || kind == RenamedHere))
                AddTree(path, &sink);
            if (isDir && kind == RenamedAway) {
                // Its watches would go on reporting the old paths; a move
                // back into the tree watches it again.
                const std::string prefix = path + "/";
                for (auto it = m_folders.begin(); it != m_folders.end();) {
                    if (it->second == path || it->second.compare(0, prefix.size(), prefix) == 0) {
                        inotify_rm_watch(m_fd, it->first);
                        it = m_folders.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
        }
    }
}

} // namespace platform
