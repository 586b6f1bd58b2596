#include "xwprofile.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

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
        candidate = XwPathUtf8ToUnicode(home) + u"/.haldro";
    }
    ZotTermErr err;
    if (!XwCreateFolderPath(candidate, kProfileFolderPerms, err, errText))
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
