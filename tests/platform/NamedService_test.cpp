#include "bus/NamedService.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

#include "bus/DistributedBus.h"

namespace {

// Names unique to this test run, so parallel runs do not meet.
std::string ServiceName(const char* what)
{
    return std::string("test-") + what + "-" + std::to_string(::getpid());
}

// A forked child that ends within ten seconds; reports its exit status or -1.
template <typename Body>
int RunChild(Body body)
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

TEST(PlatformNamedService, RefusesBadNames)
{
    struct Case { const char* what; std::string name; int err; };
    const Case cases[] = {
        {"empty", "", EINVAL},
        {"NUL inside", std::string("a\0b", 3), EINVAL},
        {"too long", std::string(120, 'n'), ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::NamedService service;
        int err = 0;
        EXPECT_FALSE(service.Register(c.name, err));
        EXPECT_EQ(err, c.err);
        EXPECT_FALSE(service.IsHeld());
        EXPECT_FALSE(platform::NamedService::IsRegistered(c.name));
    }
}

TEST(PlatformNamedService, ExclusiveAcrossProcessesAndReleased)
{
    const std::string name = ServiceName("excl");
    platform::NamedService owner;
    int err = 0;
    EXPECT_FALSE(platform::NamedService::IsRegistered(name));
    ASSERT_TRUE(owner.Register(name, err)) << err;
    EXPECT_TRUE(owner.IsHeld());
    EXPECT_FALSE(owner.Register(ServiceName("second"), err));
    EXPECT_EQ(err, EBUSY);

    // Another process sees the claim and cannot take it.
    EXPECT_EQ(RunChild([&] {
                  platform::NamedService rival;
                  int e = 0;
                  if (!platform::NamedService::IsRegistered(name))
                      return 2;
                  return !rival.Register(name, e) && e == EADDRINUSE ? 0 : 3;
              }),
              0);
    // Many probes fill the owner's queue; the name still reads as held.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(platform::NamedService::IsRegistered(name)) << i;

    owner.Release();
    EXPECT_FALSE(platform::NamedService::IsRegistered(name));
    EXPECT_EQ(RunChild([&] {
                  platform::NamedService taker;
                  int e = 0;
                  return taker.Register(name, e) ? 0 : 2;
              }),
              0);
    // The child exited holding it: the kernel has released it.
    EXPECT_FALSE(platform::NamedService::IsRegistered(name));
    ASSERT_TRUE(owner.Register(name, err)) << err;
}

// Two sessions of one user (two runtime folders: a second desktop session,
// or a test's private home beside the user's own programs) never see each
// other's names, while the programs of one session do.
TEST(PlatformNamedService, ANameBelongsToTheSessionOfItsRuntimeFolder)
{
    char pattern[] = "/tmp/kv-named-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string first = root + "/first", second = root + "/second";
    ASSERT_EQ(::mkdir(first.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(second.c_str(), 0700), 0);
    const std::string name = ServiceName("session");

    std::string firstAddress, secondAddress;
    int err = 0;
    platform::SetRuntimeFolderForTest(first);
    ASSERT_TRUE(platform::NamedServiceAddress(name, firstAddress, err)) << err;
    platform::SetRuntimeFolderForTest(second);
    ASSERT_TRUE(platform::NamedServiceAddress(name, secondAddress, err)) << err;
    EXPECT_NE(firstAddress, secondAddress);

    platform::SetRuntimeFolderForTest(first);
    platform::NamedService owner;
    ASSERT_TRUE(owner.Register(name, err)) << err;
    struct Case { const char* what; std::string folder; int expected; };
    const Case cases[] = {{"the same session sees the claim and cannot take it", first, 0},
                          {"another session neither sees the claim nor is kept from its own", second, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunChild([&] {
                      platform::SetRuntimeFolderForTest(c.folder);
                      platform::NamedService rival;
                      int e = 0;
                      const bool seen = platform::NamedService::IsRegistered(name);
                      const bool taken = rival.Register(name, e);
                      if (seen && !taken && e == EADDRINUSE)
                          return 0;
                      return !seen && taken ? 1 : 2;
                  }),
                  c.expected);
    }
    owner.Release();
    platform::SetRuntimeFolderForTest("");
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

TEST(PlatformNamedService, ReleasedWhenOwnerIsKilled)
{
    const std::string name = ServiceName("killed");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(10);
        platform::NamedService service;
        int e = 0;
        const char flag = service.Register(name, e) ? 'y' : 'n';
        if (::write(ready[1], &flag, 1) != 1)
            ::_exit(2);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    ::close(ready[1]);
    char flag = 0;
    ASSERT_EQ(::read(ready[0], &flag, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(flag, 'y');
    EXPECT_TRUE(platform::NamedService::IsRegistered(name));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(platform::NamedService::IsRegistered(name));
    platform::NamedService after;
    int err = 0;
    EXPECT_TRUE(after.Register(name, err)) << err;
}

TEST(PlatformNamedService, HolderOfAnotherUserDoesNotCount)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a child as user nobody (65534); run the tests as root to cover this";
    // Abstract names are not private to a user: nobody binds the address
    // our name maps to, as a squatter would.
    const std::string name = ServiceName("squat");
    std::string address;
    int addressError = 0;
    ASSERT_TRUE(platform::NamedServiceAddress(name, address, addressError)) << addressError;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(10);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::memcpy(sa.sun_path + 1, address.data(), address.size());
        const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.size());
        const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), length) == 0 && ::listen(fd, 4) == 0;
        const char flag = ok ? 'y' : 'n';
        if (::write(ready[1], &flag, 1) != 1)
            ::_exit(2);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    ::close(ready[1]);
    char flag = 0;
    ASSERT_EQ(::read(ready[0], &flag, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(flag, 'y');
    // Held, but not by this user: not reported as our service running, also
    // once the probes have filled the holder's queue (backlog 4) and a probe
    // can no longer connect to ask the peer's uid.
    for (int i = 0; i < 20; ++i)
        ASSERT_FALSE(platform::NamedService::IsRegistered(name)) << "probe " << i;
    platform::NamedService mine;
    int err = 0;
    EXPECT_FALSE(mine.Register(name, err));
    EXPECT_EQ(err, EADDRINUSE);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

} // namespace
