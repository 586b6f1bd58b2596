#pragma once
// A fresh data folder for g_Settings per test case: the per-user run-time
// folder and keychain kept inside the scratch folder, scripted prompts and a
// manual clock, and no master password before or after.

#include "QVSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

#include "MacSharedMemory.h"
#include "QvPrompts.h"
#include "QvSharedData.h"
#include "bus/DistributedBus.h"
#include "keychain/Keychain.h"
#include "support/ScratchDir.h"

namespace kvtest {

class QVSettingsFolderTest : public ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        ASSERT_EQ(::chmod(m_root.c_str(), 0700), 0);
        platform::SetRuntimeFolderForTest(m_root);
        platform::SetKeychainBackend(platform::KeychainBackend::Memory);
        m_scope = std::make_unique<CQvPromptScope>(&m_prompts, &m_clock);
        ForgetSession();
        ::mkdir(Path("data").c_str(), 0700);
        m_folder = WPath("data");
        CStringW err;
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(m_folder, err));
        // A new folder: forget the cached items and summaries of the last one.
        QvBumpLogoffCounter();
        g_Settings.GetObjectDataCache().Clear(false);
        Refresh();
    }
    void TearDown() override
    {
        ForgetSession();
        m_scope.reset();
        platform::SetRuntimeFolderForTest("");
        ScratchDirTest::TearDown();
    }

    /** What another program does after changing the data folder. */
    static void Refresh()
    {
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }

    CStringW m_folder;
    CQvScriptedPrompts m_prompts;
    CQvManualClock m_clock;
    std::unique_ptr<CQvPromptScope> m_scope;

private:
    static void ForgetSession()
    {
        g_pSharedData->SetMasterPassword(CStringW());
        g_pSharedData->SetCurrentPassword(CStringW());
        g_pSharedData->m_bUserDataMissing = 0;
    }
};

} // namespace kvtest
