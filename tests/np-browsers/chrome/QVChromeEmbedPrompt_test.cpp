// A tab switch while a new-master-password prompt is open: the embed aborts
// and closes the modal window, and the prompt still clears the shared
// synchronisation flag it had set. The data folder, the session and the
// hub are real; a scripted user stands in front of the prompt.
#include "QVChromeEmbed.h"

#include <gtest/gtest.h>

#include "FrameManager.h"
#include "PasswordRequestController.h"
#include "QVMacSettings.h"
#include "QvSharedData.h"
#include "support/RecordingScript.h"
#include "support/SettingsHub.h"
#include "ui/Application.h"
#include "ui/Window.h"

namespace {

using namespace platform::ui;

/** Switches the tab of window "1" once the prompt is up, as a message arriving in its modal loop would. */
struct SwitchingUser : ScriptedResponder
{
    std::function<void()> onPrompt;
    int prompts = 0;
    std::optional<long> ModalWindow(Window&) override
    {
        ++prompts;
        if (prompts > 1)
            return kModalResponseCancel; // never reached unless the abort failed
        flagDuringPrompt = QvGetSyncBusy();
        onPrompt();
        return std::nullopt; // the prompt waits; the switch has ended its run
    }
    signed char flagDuringPrompt = 0;
};

class ChromeEmbedPromptTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        Application::ResetShared();
        Application::Shared().SetScript(m_user);
        ASSERT_NO_FATAL_FAILURE(SettingsHubTest::SetUp());
        QvSetSyncBusy(0);
        QvSetConnectorKind(QV_CONNECTOR_CHROME);
    }
    void TearDown() override
    {
        m_embed.reset();
        QvRemoveThreadFrameSets();
        QvSetConnectorKind(QV_CONNECTOR_NONE);
        QvSetSyncBusy(0);
        StopHub();
        Application::ResetShared();
        SettingsHubTest::TearDown();
    }

    std::shared_ptr<SwitchingUser> m_user = std::make_shared<SwitchingUser>();
    std::unique_ptr<QVChromeEmbed> m_embed = std::make_unique<QVChromeEmbed>();
    CRefCountingPtr<kvtest::RecordingScript> m_js{new kvtest::RecordingScript};
};

TEST_F(ChromeEmbedPromptTest, ATabSwitchDuringANewMasterPasswordPromptLeavesTheSyncFlagClear)
{
    for (const char16_t* tab : {u"t1", u"t2"})
        ASSERT_TRUE(m_embed->addBrowser(tab, u"1", m_js));
    m_embed->setActiveBrowserId(u"t1", u"1");
    Window* prompt = nullptr;
    m_user->onPrompt = [&] {
        prompt = Application::Shared().ModalWindow();
        m_embed->setActiveBrowserId(u"t2", u"1");
    };
    CStringW typed;
    EXPECT_FALSE(PasswordRequestController::doModalWithParent(nullptr, kPasswordRequestNewMaster, nullptr, typed));
    EXPECT_EQ(m_user->prompts, 1);
    EXPECT_EQ(m_user->flagDuringPrompt, 1) << "the prompt holds the flag while it is open";
    EXPECT_EQ(QvGetSyncBusy(), 0);
    EXPECT_NE(prompt, nullptr);
    EXPECT_EQ(Application::Shared().ModalWindow(), nullptr);
    EXPECT_EQ(m_embed->activeBrowserIdForWindowId(u"1"), CStringW(u"t2"));
}

} // namespace
