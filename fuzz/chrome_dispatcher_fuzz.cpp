// Feeds arbitrary texts to the Chrome host's command dispatcher, with the
// embed and the page model's registry behind it, as requests from the
// extension. Every message the host writes in answer must be within the
// browser's limit and pure ASCII. The first byte of the input picks a
// request shape around the rest, so commands and their arguments are
// reached often.
#include "QVChromeEmbed.h"
#include "QvChromeProxy.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "runloop/RunLoop.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

const char* const kNames[] = {"showOptions", "setCurrentBrowser", "setUIItemsInfo", "initUI", "Initialize",
                              "Uninitialize", "updateToolbarPosition", "onWindowRemoved", "addBrowser",
                              "removeBrowser", "updateFrame", "addFrame", "removeFrame", "onMessage",
                              "setToolbarForPopupVisible", "setToolbarVisible", "setPopupToolbar", "onUIEvent",
                              "getProp", "getUIItems", "ensureUptodate", "onFocusChanged", "updateNativeToolbar",
                              "ping", "onAuthRequired"};

int g_out = -1;
CQvChromeNativeMessagingPort* g_port = nullptr;
CQvProxy* g_proxy = nullptr;

/** Every message written: within the limit and ASCII. */
void CheckOutput()
{
    struct stat st;
    Check(::fstat(g_out, &st) == 0);
    std::string bytes(size_t(st.st_size), '\0');
    Check(::pread(g_out, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()));
    size_t pos = 0;
    while (pos < bytes.size()) {
        Check(bytes.size() - pos >= 4);
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
        const uint32_t n = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        pos += 4;
        Check(n <= uint32_t(CQvChromeNativeMessagingPort::kMaxOutgoingLength) && bytes.size() - pos >= n);
        for (uint32_t i = 0; i < n; ++i)
            Check(static_cast<unsigned char>(bytes[pos + i]) < 128);
        pos += n;
    }
    Check(::ftruncate(g_out, 0) == 0);
    Check(::lseek(g_out, 0, SEEK_SET) == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The module's files go to a folder of the fuzzer's own.
    char pattern[] = "/tmp/kv-chrome-fuzz-XXXXXX";
    Check(::mkdtemp(pattern) != nullptr);
    const std::string root = pattern;
    ::mkdir((root + "/run").c_str(), 0700);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/.local/share").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    ::setenv("KELVANOR_UI", "headless", 1);
    g_out = ::memfd_create("chrome-dispatcher-out", MFD_CLOEXEC);
    Check(g_out >= 0);
    static platform::RunLoop loop;
    g_port = new CQvChromeNativeMessagingPort(-1, g_out, loop);
    g_proxy = new CQvProxy(g_port);
    Check(initQvChromeEmbed());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    if (size > 0 && data[0] < 2 * std::size(kNames)) {
        // A request of a known command around the rest: as "args" (array or
        // object text), with or without a callback id.
        const char* name = kNames[data[0] % std::size(kNames)];
        const bool withId = data[0] >= std::size(kNames);
        text = std::string("{\"name\":\"") + name + "\"" + (withId ? ",\"callbackId\":7" : "") + ",\"args\":" +
               text.substr(1) + "}";
    }
    CQvProxy::CNativeMessagingHandler handler(g_proxy);
    handler.OnMessage(CStringA(text.data(), int(text.size())));
    CheckOutput();
    return 0;
}
