// The upgrade window's controller: the download watch on a run loop with a
// manual clock, and mounting: the checks before the disk-image tool, the
// signature check, the missing tool, and a scripted stand-in for the tool.

#include "UpdateController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "MacSettingsStore.h"
#include "portable/zot-autoupdate_test.h"
#include "support/ZotPrint.h"
#include "zot-autoupdate.h"
#include "zot-utf.h"

using namespace std::chrono_literals;
using kvupdate::ReadAll;
using kvupdate::WriteAll;

namespace {

platform::PlatformStringRef S(const std::string& text)
{
    return std::make_shared<platform::PlatformString>(text);
}
std::string T(const platform::PlatformStringRef& text)
{
    return text ? text->Utf8String() : "<unset>";
}

class FakeChecker : public ZotUpdateChecker
{
public:
    bool inProgress() const override { return m_busy; }
    bool result() const override { return m_result; }
    void downloadNewVersion(const platform::PlatformStringRef& path) override
    {
        m_paths.push_back(T(path));
        m_busy = m_busyAfterStart;
        m_result = m_resultAfterStart;
    }
    bool m_busy = false;
    bool m_result = false;
    bool m_busyAfterStart = false;
    bool m_resultAfterStart = false;
    std::vector<std::string> m_paths;
};

struct Target
{
    void downloadDone(bool ok) { m_calls.push_back(ok); }
    std::vector<bool> m_calls;
};

class UpdateControllerWatch : public testing::Test
{
protected:
    void SetUp() override { platform::RunLoop::Current().SetClock(Clock()); }
    void TearDown() override { platform::RunLoop::Current().SetClock(platform::SteadyClock::Instance()); }
    static platform::ManualClock& Clock()
    {
        static platform::ManualClock clock; // outlives the thread's loop
        return clock;
    }
    static void Tick(std::chrono::milliseconds by = 100ms)
    {
        Clock().Advance(by);
        platform::RunLoop::Current().RunInMode(platform::kDefaultMode, Clock().Now());
    }
};

} // namespace

TEST_F(UpdateControllerWatch, BusyUpdaterRefusesTheStart)
{
    auto controller = UpdateController::createWithNibName(S("Upgrade"));
    EXPECT_EQ(T(controller->nibName()), "Upgrade");
    auto checker = std::make_shared<FakeChecker>();
    checker->m_busy = true;
    controller->setUpdateChecker(checker);
    auto target = std::make_shared<Target>();
    EXPECT_FALSE(controller->startDownloadNewVersion(target, &Target::downloadDone));
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_TRUE(checker->m_paths.empty());
    EXPECT_TRUE(target->m_calls.empty());

    UpdateController lone;
    EXPECT_FALSE(lone.startDownloadNewVersion(target, &Target::downloadDone)); // no updater
}

TEST_F(UpdateControllerWatch, TargetHearsTheResultOnceAtTheNextTick)
{
    struct Case
    {
        const char* name;
        bool busyAfterStart;
        bool result;
        int ticksBusy;
    };
    const Case cases[] = {{"fails at once", false, false, 0},
                          {"succeeds after three ticks", true, true, 3},
                          {"fails after one tick", true, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = UpdateController::createWithNibName(S("Upgrade"));
        auto checker = std::make_shared<FakeChecker>();
        checker->m_busyAfterStart = c.busyAfterStart;
        checker->m_resultAfterStart = c.result;
        controller->setUpdateChecker(checker);
        controller->setDmgPath(S("/tmp/new.dmg"));
        auto target = std::make_shared<Target>();
        ASSERT_TRUE(controller->startDownloadNewVersion(target, &Target::downloadDone));
        EXPECT_EQ(checker->m_paths, std::vector<std::string>{"/tmp/new.dmg"});

        Tick(99ms);
        EXPECT_TRUE(target->m_calls.empty());
        Tick(1ms);
        for (int i = 0; i < c.ticksBusy; ++i) {
            EXPECT_TRUE(target->m_calls.empty());
            if (i == c.ticksBusy - 1)
                checker->m_busy = false;
            Tick();
        }
        for (int i = 0; i < 3; ++i)
            Tick();
        EXPECT_EQ(target->m_calls, std::vector<bool>{c.result});
    }
}

TEST_F(UpdateControllerWatch, ControllerGoneStopsItsWatch)
{
    auto checker = std::make_shared<FakeChecker>();
    checker->m_busyAfterStart = true;
    auto target = std::make_shared<Target>();
    {
        auto controller = UpdateController::createWithNibName(S("Upgrade"));
        controller->setUpdateChecker(checker);
        ASSERT_TRUE(controller->startDownloadNewVersion(target, &Target::downloadDone));
        Tick();
    }
    checker->m_busy = false;
    Tick();
    Tick();
    EXPECT_TRUE(target->m_calls.empty());
}

// ---- mounting
// --------------------------------------------------------------------------------

class UpdateControllerMount : public testing::Test
{
protected:
    static void SetUpTestSuite() { s_pki = new kvupdate::TestPki(); }
    static void TearDownTestSuite()
    {
        delete s_pki;
        s_pki = nullptr;
    }
    void SetUp() override
    {
        KV_REQUIRE_PEER(openssl, "openssl");
        ASSERT_TRUE(s_pki->Ok()) << "the test keys could not be made";
        char pattern[] = "/tmp/kv-update-mount-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        WriteAll(Path("new.dmg"), s_pki->Read("image.dmg"));
        WriteAll(Path("new.dmg.sig"), s_pki->Read("image.dmg.sig"));
        m_controller.setDmgPath(S(Path("new.dmg")));
        m_controller.setSigningKey(S(s_pki->Read("sign.pub")));
    }
    void TearDown() override
    {
        UpdateController::setDiskImageToolForTesting({});
        std::error_code ignored;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ignored);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    /** A stand-in for the disk-image tool: logs its arguments to tool.log,
     *  then runs the given shell lines ($1 the verb, $5 the attach mount
     *  point, $2 the detach folder). */
    void UseTool(const std::string& lines)
    {
        UpdateController::setDiskImageToolForTesting(
            {"/bin/sh", "-c", "echo \"$@\" >>'" + Path("tool.log") + "'\n" + lines, "hdiutil"});
    }
    std::string ToolLog() const { return ReadAll(Path("tool.log")); }

    static kvupdate::TestPki* s_pki;
    std::string m_dir;
    UpdateController m_controller;
};
kvupdate::TestPki* UpdateControllerMount::s_pki = nullptr;

TEST_F(UpdateControllerMount, RefusalsBeforeTheToolRuns)
{
    UseTool("mkdir \"$5\"");
    std::filesystem::create_directory(Path("taken"));
    std::string tampered = s_pki->Read("image.dmg");
    tampered[100] ^= 0x20;
    WriteAll(Path("tampered.dmg"), tampered);
    WriteAll(Path("tampered.dmg.sig"), s_pki->Read("image.dmg.sig"));
    WriteAll(Path("nosig.dmg"), s_pki->Read("image.dmg"));
    struct Case
    {
        const char* name;
        std::string image, key, mountPoint, reason;
    };
    const std::string sign = s_pki->Read("sign.pub");
    const Case cases[] = {
        {"folder exists", "new.dmg", sign, Path("taken"), "Folder already exists."},
        {"tampered image", "tampered.dmg", sign, Path("mnt"),
         "The update image was refused: update image signature is not valid"},
        {"wrong key", "new.dmg", s_pki->Read("other.pub"), Path("mnt"),
         "The update image was refused: update image signature is not valid"},
        {"no signature", "nosig.dmg", sign, Path("mnt"), "The update image was refused: update image signature: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_controller.setDmgPath(S(Path(c.image)));
        m_controller.setSigningKey(S(c.key));
        m_controller.setMountPoint(S(c.mountPoint));
        EXPECT_FALSE(m_controller.mount());
        const std::string head =
            "Error: unable to mount image " + Path(c.image) + " to folder " + c.mountPoint + ".\n\n";
        EXPECT_EQ(T(m_controller.error()).substr(0, head.size() + c.reason.size()), head + c.reason);
        EXPECT_EQ(T(m_controller.mountPoint()), c.mountPoint);
    }
    EXPECT_EQ(ToolLog(), "");
    EXPECT_FALSE(std::filesystem::exists(Path("mnt")));
}

TEST_F(UpdateControllerMount, WithoutTheToolMountingFailsWithItsMessage)
{
    EXPECT_TRUE(m_controller.mount() == false);
    const std::string point = T(m_controller.mountPoint());
    EXPECT_TRUE(std::regex_match(point, std::regex("/tmp/ZotInstaller-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-"
                                                   "[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << point;
    EXPECT_EQ(T(m_controller.error()), "Error: failed to mount image " + Path("new.dmg") + " to folder " + point +
                                           ".\n\n" + UpdateController::kNoDiskImageTool);
    EXPECT_FALSE(std::filesystem::exists(point));
    EXPECT_FALSE(m_controller.unmount());

    UpdateController other;
    other.setDmgPath(m_controller.dmgPath());
    other.setSigningKey(m_controller.signingKey());
    EXPECT_FALSE(other.mount());
    EXPECT_NE(T(other.mountPoint()), point); // a fresh folder name each time
}

TEST_F(UpdateControllerMount, ToolOutcomes)
{
    struct Case
    {
        const char* name;
        std::string tool;
        bool ok;
        std::string errorTail;
    };
    const Case cases[] = {
        {"damaged image", "echo 'hdiutil: attach failed - image not recognized' >&2; exit 1", false,
         "hdiutil: attach failed - image not recognized\n"},
        {"status 0 but no folder", "exit 0", false, ""},
        {"folder made but status 1", "mkdir \"$5\"; exit 1", false, ""},
        {"attached", "mkdir \"$5\"", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Path("mnt"));
        std::filesystem::remove(Path("tool.log"));
        UseTool(c.tool);
        m_controller.setMountPoint(S(Path("mnt")));
        m_controller.setError(nullptr);
        EXPECT_EQ(m_controller.mount(), c.ok);
        EXPECT_EQ(ToolLog(), "attach " + Path("new.dmg") + " -noautoopen -mountpoint " + Path("mnt") + "\n");
        if (!c.ok) {
            EXPECT_EQ(T(m_controller.error()), "Error: failed to mount image " + Path("new.dmg") + " to folder " +
                                                   Path("mnt") + ".\n\n" + c.errorTail);
        } else {
            EXPECT_EQ(m_controller.error(), nullptr);
        }
    }

    // Attached: a second mount finds the folder; detaching removes it.
    EXPECT_FALSE(m_controller.mount());
    EXPECT_NE(T(m_controller.error()).find("Folder already exists."), std::string::npos);
    std::filesystem::remove(Path("tool.log"));
    UseTool("[ \"$1\" = detach ] && rmdir \"$2\"");
    EXPECT_TRUE(m_controller.unmount());
    EXPECT_EQ(ToolLog(), "detach " + Path("mnt") + "\n");
    EXPECT_EQ(T(m_controller.mountPoint()), Path("mnt"));

    // Nothing there: no tool runs.
    std::filesystem::remove(Path("tool.log"));
    EXPECT_FALSE(m_controller.unmount());
    UpdateController fresh;
    EXPECT_FALSE(fresh.unmount());
    EXPECT_EQ(ToolLog(), "");

    // A detach that leaves the folder answers NO.
    std::filesystem::create_directory(Path("mnt"));
    UseTool("exit 0");
    EXPECT_FALSE(m_controller.unmount());
}

TEST_F(UpdateControllerMount, SigningKeyComesFromTheSettings)
{
    const std::string registry = Path("registry.json");
    WriteAll(registry, "{}");
    CStringW err;
    ASSERT_TRUE(QvAddRegistryFileForKey(QvUtf8ToUnicode(registry.c_str()), u"HKEY_CURRENT_USER", err))
        << kvtest::Printable(err);
    EXPECT_EQ(UpdateController::updatePublicKey(), kZotUpdateDefaultPublicKey);

    QvSetKeyValueSilent(QvUtf8ToUnicode(s_pki->Read("sign.pub").c_str()), u"HKEY_CURRENT_USER",
                        u"Software\\Tandrel Systems\\Kelvanor", kZotUpdatePublicKeyValue);
    EXPECT_EQ(UpdateController::updatePublicKey(), s_pki->Read("sign.pub"));

    // Unset on the controller: the setting decides, so the test image mounts
    // as far as the (missing) tool.
    m_controller.setSigningKey(nullptr);
    EXPECT_FALSE(m_controller.mount());
    EXPECT_NE(T(m_controller.error()).find(UpdateController::kNoDiskImageTool), std::string::npos)
        << T(m_controller.error());
}
