#include "xwprofile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "MacVolumeUtil.h"
#include "zot-fileops.h"
#include "zot-filefind.h"
#include "zot-path.h"
#include "zot-sysinfo.h"

namespace {

std::mutex g_lock;
CStringW g_sProfileFolder;
std::atomic<bool (*)(const CStringA&)> g_removableCheck{nullptr};

// Owner-only: the mirror folders and logs under it name synchronised items.
constexpr uint32_t kProfileFolderPerms = 0x80000000u | 0700;

CStringW SystemText(int errorNumber)
{
    return XwPathUtf8ToUnicode(std::strerror(errorNumber));
}

/**
 * The folder at path must be a folder itself (no link to one, no file) and
 * belong to the user; its mode becomes 0700 when it is anything else, so a
 * folder left open to others, or closed to its owner, is put right.
 */
bool CheckProfileFolder(const CStringW& path, CStringW& errText)
{
    const CStringA path8 = XwPathUnicodeToUtf8(path);
    const int fd = ::open(path8.GetString(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOTDIR || e == ELOOP)
            errText = u"The profile folder is not a folder (a file or a link stands in its place): " + path;
        else
            errText = u"Cannot open the profile folder " + path + u": " + SystemText(e);
        return false;
    }
    struct stat st {};
    bool ok = true;
    if (::fstat(fd, &st) != 0) {
        errText = u"Cannot open the profile folder " + path + u": " + SystemText(errno);
        ok = false;
    } else if (st.st_uid != ::geteuid()) {
        errText = u"The profile folder belongs to another user: " + path;
        ok = false;
    } else if ((st.st_mode & 07777) != 0700) {
        // Through the open folder, so the mode lands on the folder checked
        // above even if its name was swapped for a link meanwhile.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::chmod(self.c_str(), 0700) != 0 &&
            (errno != ENOENT || ::fchmodat(AT_FDCWD, path8.GetString(), 0700, AT_SYMLINK_NOFOLLOW) != 0)) {
            errText = u"Cannot make the profile folder private (mode 0700): " + path + u": " + SystemText(errno);
            ok = false;
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

bool XwGetProfileFolder(CStringW& folder, CStringW& errText)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_sProfileFolder.IsEmpty()) {
        folder = g_sProfileFolder;
        return true;
    }
    const CStringW base = XwGetFolderOfExe();
    auto* check = g_removableCheck.load();
    g_bPortableApp = (check ? check : &isRemovable)(XwPathUnicodeToUtf8(base));
    CStringW candidate;
    if (g_bPortableApp) {
        candidate = base + u"/.haldro";
    } else {
        const char* home = std::getenv("HOME");
        if (!home) {
            errText = u"Please set $HOME variable";
            return false;
        }
        // An empty HOME would put the folder at "/.haldro".
        if (!*home) {
            errText = u"Please set $HOME variable: it is empty";
            return false;
        }
        candidate = XwPathUtf8ToUnicode(home) + u"/.haldro";
    }
    ZotTermErr err;
    if (!XwCreateFolderPath(candidate, kProfileFolderPerms, err, errText) || !CheckProfileFolder(candidate, errText))
        return false;
    folder = candidate;
    g_sProfileFolder = candidate;
    return true;
}

void XwResetProfileFolderForTest()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_sProfileFolder.Empty();
    g_bPortableApp = false;
}

void XwSetRemovableCheckForTest(bool (*isRemovableFn)(const CStringA&))
{
    g_removableCheck.store(isRemovableFn);
}
