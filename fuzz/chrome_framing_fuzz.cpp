// Feeds arbitrary bytes to the native-messaging port's reader, as the
// browser's side of standard input. What the reader delivers must be
// exactly the complete messages before the first end marker, short length
// word, cut text or length above the cap, in order, and the reader must
// then end.
#include "QvChromeNativeMessagingPort.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/np-browsers/chrome/NativeMessagingPipes.h"
#include "runloop/RunLoop.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

std::vector<std::string> Expected(const uint8_t* data, size_t size)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (size - pos >= 4) {
        const uint32_t n = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8 | uint32_t(data[pos + 2]) << 16 |
                           uint32_t(data[pos + 3]) << 24;
        pos += 4;
        if (n == CQvChromeNativeMessagingPort::kEndMarker || n > CQvChromeNativeMessagingPort::kMaxIncomingLength ||
            size - pos < n)
            break;
        out.emplace_back(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A file in memory stands for the pipe: it is always readable and ends
    // where the input ends.
    const int in = ::memfd_create("chrome-framing-in", MFD_CLOEXEC);
    const int out = ::memfd_create("chrome-framing-out", MFD_CLOEXEC);
    Check(in >= 0 && out >= 0);
    Check(size == 0 || ::write(in, data, size) == ssize_t(size));
    Check(::lseek(in, 0, SEEK_SET) == 0);

    platform::RunLoop loop;
    kvtest::MessageRecorder recorder;
    bool ended = false;
    {
        CQvChromeNativeMessagingPort port(in, out, loop);
        port.SetOnEnd([&ended] { ended = true; });
        port.SetCallback(&recorder);
        Check(port.Connect());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ended && std::chrono::steady_clock::now() < until)
            loop.RunInMode(platform::kDefaultMode, loop.GetClock().Now() + std::chrono::milliseconds(5));
        Check(ended);
        loop.RunInMode(platform::kDefaultMode, loop.GetClock().Now());
    }
    Check(recorder.texts == Expected(data, size));
    ::close(in);
    ::close(out);
    return 0;
}
