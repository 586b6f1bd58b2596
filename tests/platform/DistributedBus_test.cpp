#include "bus/DistributedBus.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::BusNotification;

std::string U32(std::uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

std::string Str(const std::string& s)
{
    return U32(static_cast<std::uint32_t>(s.size())) + s;
}

// Runs body in a forked child that ends within ten seconds whatever happens.
// @return the child's exit status, or -1 when it did not exit normally
int RunChild(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(10);
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Sends raw bytes to a socket file, as a foreign or broken peer would.
bool SendRaw(const std::string& path, const std::string& bytes)
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const ssize_t sent =
        ::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    ::close(fd);
    return sent == static_cast<ssize_t>(bytes.size());
}

// A private runtime folder per test.
class PlatformBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kv-bus-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        platform::SetRuntimeFolderForTest(m_folder);
    }
    void TearDown() override
    {
        platform::SetRuntimeFolderForTest("");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string m_folder;
};

TEST(PlatformBusCodec, RoundTripsNotifications)
{
    const BusNotification cases[] = {
        {"Locked", {}},
        {"kv.item.changed", {{"id", "42"}, {"", ""}, {"name", "caf\xC3\xA9"}}},
        {"binary", {{std::string("k\0y", 3), std::string("\xFF\0\x01", 3)}}},
        {"big", {{"blob", std::string(platform::kMaxBusMessage - 40, 'x')}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        int err = -1;
        ASSERT_TRUE(platform::EncodeBusMessage(c, bytes, err));
        EXPECT_EQ(err, 0);
        BusNotification back;
        ASSERT_TRUE(platform::DecodeBusMessage(bytes, back));
        EXPECT_EQ(back.name, c.name);
        EXPECT_EQ(back.userInfo, c.userInfo);
    }
}

TEST(PlatformBusCodec, RefusesWhatCannotBeSent)
{
    struct Case { const char* what; BusNotification n; int err; };
    const Case cases[] = {
        {"empty name", {"", {{"a", "b"}}}, EINVAL},
        {"over the limit", {"big", {{"blob", std::string(platform::kMaxBusMessage, 'x')}}}, EMSGSIZE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes;
        int err = 0;
        EXPECT_FALSE(platform::EncodeBusMessage(c.n, bytes, err));
        EXPECT_EQ(err, c.err);
    }
}

std::vector<std::pair<const char*, std::string>> MalformedMessages()
{
    const std::string head = "KVB1" + Str("n");
    return {
        {"empty", ""},
        {"short magic", "KVB"},
        {"wrong magic", "KVB2" + Str("n") + U32(0)},
        {"no count", head},
        {"empty name", "KVB1" + Str("") + U32(0)},
        {"name past end", "KVB1" + U32(100) + "n" + U32(0)},
        {"huge name length", "KVB1" + U32(0xFFFFFFFF) + "n"},
        {"count past end", head + U32(1)},
        {"huge count", head + U32(0x7FFFFFFF) + Str("a") + Str("b")},
        {"value missing", head + U32(1) + Str("a")},
        {"value past end", head + U32(1) + Str("a") + U32(5) + "ab"},
        {"repeated key", head + U32(2) + Str("a") + Str("1") + Str("a") + Str("2")},
        {"trailing bytes", head + U32(0) + "x"},
        {"over the limit", head + U32(1) + Str("a") + Str(std::string(platform::kMaxBusMessage, 'x'))},
    };
}

TEST(PlatformBusCodec, RefusesMalformedMessages)
{
    for (const auto& [what, bytes] : MalformedMessages()) {
        SCOPED_TRACE(what);
        BusNotification n{"stale", {{"k", "v"}}};
        EXPECT_FALSE(platform::DecodeBusMessage(bytes, n));
        EXPECT_TRUE(n.name.empty());
        EXPECT_TRUE(n.userInfo.empty());
    }
}

TEST(PlatformBusInProcess, DeliversToOtherPeersByName)
{
    auto hub = platform::InProcessBus::NewHub();
    platform::InProcessBus poster(hub), listener(hub), other(hub);
    std::vector<std::string> seenAll, seenLocked, seenByPoster;
    listener.AddObserver("", [&](const BusNotification& n) { seenAll.push_back(n.name); });
    const int token = listener.AddObserver("Locked", [&](const BusNotification& n) {
        seenLocked.push_back(n.userInfo.at("why"));
    });
    poster.AddObserver("", [&](const BusNotification& n) { seenByPoster.push_back(n.name); });

    int err = 0;
    std::size_t reached = 0;
    ASSERT_TRUE(poster.Post({"Locked", {{"why", "idle"}}}, err, &reached));
    ASSERT_TRUE(poster.Post({"Unlocked", {}}, err));
    EXPECT_EQ(reached, 2u);
    EXPECT_TRUE(seenAll.empty()) << "delivered before Receive";
    EXPECT_EQ(listener.Receive(0ms), 2u);
    EXPECT_EQ(seenAll, (std::vector<std::string>{"Locked", "Unlocked"}));
    EXPECT_EQ(seenLocked, (std::vector<std::string>{"idle"}));
    EXPECT_EQ(poster.Receive(0ms), 0u);
    EXPECT_TRUE(seenByPoster.empty());

    listener.RemoveObserver(token);
    ASSERT_TRUE(other.Post({"Locked", {{"why", "sleep"}}}, err));
    EXPECT_EQ(listener.Receive(0ms), 1u);
    EXPECT_EQ(seenLocked.size(), 1u);
    EXPECT_EQ(seenAll.size(), 3u);
    EXPECT_EQ(poster.Receive(0ms), 1u);
    EXPECT_FALSE(poster.Post({"", {}}, err));
    EXPECT_EQ(err, EINVAL);
}

TEST_F(PlatformBus, TwoProcessesTalk)
{
    platform::DistributedBus parent;
    int err = 0;
    ASSERT_TRUE(parent.Open(err)) << err;
    EXPECT_EQ(parent.SocketPath().rfind(m_folder + "/bus-", 0), 0u) << parent.SocketPath();
    std::vector<BusNotification> seen;
    parent.AddObserver("kv.test", [&](const BusNotification& n) { seen.push_back(n); });

    const int status = RunChild([] {
        platform::DistributedBus child;
        int e = 0;
        std::size_t reached = 0;
        if (!child.Open(e) || !child.Post({"kv.test.other", {}}, e) ||
            !child.Post({"kv.test", {{"pid", std::to_string(::getpid())}, {"x", "y"}}}, e, &reached))
            return 2;
        return reached == 1 ? 0 : 3;
    });
    ASSERT_EQ(status, 0);
    for (int i = 0; i < 50 && seen.empty(); ++i)
        parent.Receive(100ms);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "kv.test");
    EXPECT_EQ(seen[0].userInfo.size(), 2u);
    EXPECT_EQ(seen[0].userInfo.at("x"), "y");
    EXPECT_EQ(parent.DroppedCount(), 0u);
    // The child's socket file left with it.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
        files += entry.path() != parent.SocketPath();
    EXPECT_EQ(files, 0u);
}

TEST_F(PlatformBus, RefusesPeerOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a child as user nobody (65534); run the tests as root to cover this";
    platform::DistributedBus parent;
    int err = 0;
    ASSERT_TRUE(parent.Open(err)) << err;
    std::size_t delivered = 0;
    parent.AddObserver("", [&](const BusNotification&) { ++delivered; });
    // Open the folder and socket to the other user so that its datagram
    // reaches the receiver's own check.
    ASSERT_EQ(::chmod(m_folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(parent.SocketPath().c_str(), 0777), 0);

    const int status = RunChild([] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 2;
        platform::DistributedBus child;
        int e = 0;
        std::size_t reached = 0;
        if (!child.Open(e) || !child.Post({"kv.test", {{"from", "nobody"}}}, e, &reached))
            return 3;
        return reached == 1 ? 0 : 4;
    });
    ASSERT_EQ(status, 0);
    for (int i = 0; i < 50 && parent.DroppedCount() == 0; ++i)
        parent.Receive(100ms);
    EXPECT_EQ(parent.DroppedCount(), 1u);
    EXPECT_EQ(delivered, 0u);
}

TEST_F(PlatformBus, DropsMalformedAndOversizedDatagrams)
{
    platform::DistributedBus bus;
    int err = 0;
    ASSERT_TRUE(bus.Open(err)) << err;
    std::vector<BusNotification> seen;
    bus.AddObserver("", [&](const BusNotification& n) { seen.push_back(n); });

    auto bad = MalformedMessages();
    // Larger than the receive buffer: must not pass as its first 64 KiB.
    std::string good;
    ASSERT_TRUE(platform::EncodeBusMessage({"after", {{"k", "v"}}}, good, err));
    bad.push_back({"truncated by the receiver", good + std::string(platform::kMaxBusMessage, 'x')});
    // One at a time: the kernel queues only a few datagrams per socket.
    std::size_t dropped = 0;
    for (const auto& [what, bytes] : bad) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(SendRaw(bus.SocketPath(), bytes));
        EXPECT_EQ(bus.Receive(1000ms), 0u);
        EXPECT_EQ(bus.DroppedCount(), ++dropped);
    }
    ASSERT_TRUE(SendRaw(bus.SocketPath(), good));
    EXPECT_EQ(bus.Receive(1000ms), 1u);
    EXPECT_EQ(bus.DroppedCount(), bad.size());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "after");

    int postErr = 0;
    EXPECT_FALSE(bus.Post({"big", {{"blob", std::string(platform::kMaxBusMessage, 'x')}}}, postErr));
    EXPECT_EQ(postErr, EMSGSIZE);
}

TEST_F(PlatformBus, RemovesStaleSocketsAndIgnoresOtherFiles)
{
    // A peer that died without cleaning up leaves its socket file behind.
    const std::string stale = m_folder + "/bus-1-dead.sock";
    {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, stale.c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    // Not sockets: left alone and not written to.
    const std::string plain = m_folder + "/bus-2-file.sock";
    { FILE* f = std::fopen(plain.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    ASSERT_EQ(::symlink(stale.c_str(), (m_folder + "/bus-3-link.sock").c_str()), 0);

    platform::DistributedBus poster, listener;
    int err = 0;
    ASSERT_TRUE(poster.Open(err));
    ASSERT_TRUE(listener.Open(err));
    std::size_t reached = 0;
    ASSERT_TRUE(poster.Post({"kv.test", {}}, err, &reached));
    EXPECT_EQ(reached, 1u);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(stale)));
    EXPECT_EQ(std::filesystem::file_size(plain), 0u);
    EXPECT_EQ(listener.Receive(1000ms), 1u);
    EXPECT_EQ(poster.Receive(0ms), 0u);

    const std::string listenerPath = listener.SocketPath();
    listener.Close();
    EXPECT_FALSE(std::filesystem::exists(listenerPath));
    EXPECT_EQ(listener.Receive(0ms), 0u);
    EXPECT_EQ(listener.Descriptor(), -1);
}

TEST_F(PlatformBus, RuntimeFolderIsChecked)
{
    struct Case { const char* what; std::function<void(const std::string&)> make; bool ok; };
    const Case cases[] = {
        {"private folder", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, true},
        {"group can enter", [](const std::string& p) { ::mkdir(p.c_str(), 0700); ::chmod(p.c_str(), 0750); }, false},
        {"a file", [](const std::string& p) { std::fclose(std::fopen(p.c_str(), "w")); ::chmod(p.c_str(), 0700); }, false},
        {"a link to a private folder", [this](const std::string& p) {
             ::mkdir((m_folder + "/real").c_str(), 0700);
             ::symlink((m_folder + "/real").c_str(), p.c_str());
         }, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_folder + "/f" + std::to_string(n++);
        c.make(path);
        int err = 0;
        EXPECT_EQ(platform::CheckPrivateFolder(path, err), c.ok);
        EXPECT_EQ(err, c.ok ? 0 : EPERM);
    }
    int err = 0;
    EXPECT_FALSE(platform::CheckPrivateFolder(m_folder + "/missing", err));
    EXPECT_EQ(err, ENOENT);
}

TEST_F(PlatformBus, RuntimeFolderUnderXdgRuntimeDir)
{
    platform::SetRuntimeFolderForTest("");
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
    const mode_t oldMask = ::umask(077);

    std::string path;
    int err = 0;
    EXPECT_TRUE(platform::GetRuntimeFolder(path, err)) << err;
    EXPECT_EQ(path, m_folder + "/kelvanor");
    EXPECT_TRUE(platform::CheckPrivateFolder(path, err));
    // A folder someone widened is refused, not silently used.
    ::chmod(path.c_str(), 0755);
    EXPECT_FALSE(platform::GetRuntimeFolder(path, err));
    EXPECT_EQ(err, EPERM);

    ::umask(oldMask);
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
