// The main window's Logoff button as a screen reader meets it: offered but
// not enabled while no password is held, so that choosing it promises
// nothing; enabled once the master password is entered, and pressed through
// its action it makes every program forget the password, after which it is
// disabled again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../gtk/EditorWindowFixture.h"
#include "QVMacSettings.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"

namespace {

using namespace kvtest::editor;
using Found = kvtest::AtspiFound;

class LogoffAccessibilityTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
    }

    std::vector<Found> RunWithUser(const std::string& steps)
    {
        std::string error;
        platform::ChildProcess user;
        EXPECT_TRUE(kvtest::StartAtspiUser(m_python, R"("frame")", steps, user, error)) << error;
        bool ended = true;
        const std::string out = kvtest::FinishAtspiUser(user, [this] { RunFor(std::chrono::milliseconds(20)); }, ended);
        EXPECT_TRUE(ended) << "the AT-SPI client did not end";
        const std::vector<Found> report = kvtest::ParseAtspiReport(out);
        for (const Found& f : report)
            EXPECT_NE(f.kind, "error") << f.text;
        return report;
    }
    /** The toolbar's Logoff button as the client read it last; fails the case when it is not there. */
    static Found LogoffButton(const std::vector<Found>& report)
    {
        const Found* last = nullptr;
        for (const Found& f : report)
            if (f.kind == "node" && f.role == "push button" && f.name == "Logoff")
                last = &f;
        EXPECT_NE(last, nullptr) << "no Logoff button: " << kvtest::DumpAtspiReport(report);
        return last ? *last : Found();
    }

    std::string m_python;
};

TEST_F(LogoffAccessibilityTest, IsDisabledWithoutASessionAndForgetsTheEnteredMasterPassword)
{
    Open();
    Settle();
    {
        SCOPED_TRACE("no password held");
        EXPECT_FALSE(g_Settings.HasCachedPasswords());
        EXPECT_NE(m_editor->UIGetState(32824) & kZotUIStateDisabled, 0u) << "the window offers Logoff";
        const Found button = LogoffButton(RunWithUser(R"({"do": "walk", "wait": 0.3})"));
        EXPECT_TRUE(button.Has("showing")) << button.states;
        EXPECT_FALSE(button.Has("enabled") || button.Has("sensitive")) << button.states;
    }

    // The master password is entered: the window, told so as the other programs tell it, offers Logoff.
    g_pSharedData->SetMasterPassword(u"Alpha-pass-1");
    ASSERT_TRUE(QVMacSettings::sharedInstance().isMasterPasswordEntered());
    m_editor->OnRefresh();
    ASSERT_TRUE(RunUntil("Logoff enabled in the window's command states", [&] {
        return (m_editor->UIGetState(32824) & kZotUIStateDisabled) == 0;
    }));
    Settle();
    const std::vector<Found> report = RunWithUser(
        R"({"do": "click", "role": "push button", "name": "Logoff", "state": "enabled"}, {"do": "walk", "wait": 0.5})");
    for (const Found& f : report)
        if (f.kind == "step") {
            EXPECT_EQ(f.states, "ok") << kvtest::DumpAtspiReport(report);
        }
    EXPECT_TRUE(RunUntil("the master password forgotten", [] {
        return !QVMacSettings::sharedInstance().isMasterPasswordEntered();
    }));
    EXPECT_TRUE(RunUntil("Logoff disabled again", [&] {
        return (m_editor->UIGetState(32824) & kZotUIStateDisabled) != 0;
    }));
}

} // namespace
