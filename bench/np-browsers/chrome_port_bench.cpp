// Round trips through the Chrome host's port over pipes: the proxy sends a
// message (chunked from 1 MiB on), a peer thread playing the browser echoes
// every frame back, and the port's reader hands each one to the main run
// loop. Beside it, the bound: the same frames echoed over the same kind of
// pipes with plain reads and writes and a reader thread, without the run
// loop, the UTF-8 conversion or the chunking.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "QvChromeNativeMessagingPort.h"
#include "QvChromeProxy.h"
#include "runloop/RunLoop.h"

namespace {

bool ReadFully(int fd, char* p, size_t n)
{
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

bool WriteFully(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t done = ::write(fd, p, n);
        if (done <= 0)
            return false;
        p += done;
        n -= size_t(done);
    }
    return true;
}

/** Reads frames from one descriptor and writes them to another until end of input. */
void Echo(int from, int to)
{
    std::string buffer;
    for (;;) {
        unsigned char word[4];
        if (!ReadFully(from, reinterpret_cast<char*>(word), 4))
            return;
        const uint32_t n = uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
        if (n == 0xFFFFFFFFu)
            return;
        buffer.resize(n);
        if (!ReadFully(from, buffer.data(), n) || !WriteFully(to, reinterpret_cast<char*>(word), 4) ||
            !WriteFully(to, buffer.data(), n))
            return;
    }
}

CStringW Message(int64_t size)
{
    CStringW text;
    char16_t* p = text.GetBuffer(int(size));
    for (int64_t i = 0; i < size; ++i)
        p[i] = char16_t('a' + i % 26);
    p[0] = u'"';
    p[size - 1] = u'"';
    text.ReleaseBufferSetLength(int(size));
    return text;
}

class Counter : public CQvChromeNativeMessagingPort::ICallback
{
public:
    bool OnMessage(const CStringA&) override
    {
        ++count;
        return true;
    }
    int64_t count = 0;
};

void BM_PortRoundTrip(benchmark::State& state)
{
    std::signal(SIGPIPE, SIG_IGN);
    int toHost[2], fromHost[2];
    if (::pipe2(toHost, O_CLOEXEC) != 0 || ::pipe2(fromHost, O_CLOEXEC) != 0) {
        state.SkipWithError("no pipes");
        return;
    }
    platform::RunLoop loop;
    Counter counter;
    int64_t expected = 0;
    {
        CQvChromeNativeMessagingPort port(toHost[0], fromHost[1], loop);
        CQvProxy proxy(&port);
        port.SetCallback(&counter); // count the echoes instead of dispatching them
        port.Connect();
        std::thread peer(Echo, fromHost[0], toHost[1]);
        const CStringW message = Message(state.range(0));
        const int64_t pieces = state.range(0) >= CQvChromeNativeMessagingPort::kMaxOutgoingLength
                                   ? int64_t(CQvProxy::ChunkPieces(message).size())
                                   : 1;
        for (auto _ : state) {
            proxy.PostMessageToJS(message);
            expected += pieces;
            while (counter.count < expected)
                loop.RunInMode(platform::kDefaultMode, loop.GetClock().Now() + std::chrono::milliseconds(50), true);
        }
        port.Close(); // the end marker stops the peer
        peer.join();
    }
    for (int fd : {toHost[0], toHost[1], fromHost[0], fromHost[1]})
        ::close(fd);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_PlainEcho(benchmark::State& state)
{
    std::signal(SIGPIPE, SIG_IGN);
    int toPeer[2], fromPeer[2];
    if (::pipe2(toPeer, O_CLOEXEC) != 0 || ::pipe2(fromPeer, O_CLOEXEC) != 0) {
        state.SkipWithError("no pipes");
        return;
    }
    std::thread peer(Echo, toPeer[0], fromPeer[1]);
    std::mutex mutex;
    std::condition_variable arrived;
    int64_t received = 0;
    std::thread reader([&] {
        std::string buffer;
        for (;;) {
            unsigned char word[4];
            if (!ReadFully(fromPeer[0], reinterpret_cast<char*>(word), 4))
                return;
            const uint32_t n = uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
            buffer.resize(n);
            if (!ReadFully(fromPeer[0], buffer.data(), n))
                return;
            std::lock_guard<std::mutex> lock(mutex);
            ++received;
            arrived.notify_one();
        }
    });
    const size_t size = size_t(state.range(0));
    std::string frame(4 + size, 'a');
    frame[0] = char(size & 0xFF);
    frame[1] = char((size >> 8) & 0xFF);
    frame[2] = char((size >> 16) & 0xFF);
    frame[3] = char((size >> 24) & 0xFF);
    int64_t sent = 0;
    for (auto _ : state) {
        WriteFully(toPeer[1], frame.data(), frame.size());
        ++sent;
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait(lock, [&] { return received >= sent; });
    }
    ::close(toPeer[1]);
    peer.join();
    ::close(fromPeer[1]);
    reader.join();
    for (int fd : {toPeer[0], fromPeer[0]})
        ::close(fd);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_PortRoundTrip)->Arg(100)->Arg(100 * 1000)->Arg(1024 * 1024)->UseRealTime();
BENCHMARK(BM_PlainEcho)->Arg(100)->Arg(100 * 1000)->Arg(1024 * 1024)->UseRealTime();
