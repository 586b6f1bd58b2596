#pragma once
// The settings object of the programs on a data folder of the test's own,
// with a home and XDG folders inside the scratch folder, and this program's
// hub posting on a bus in the test's runtime folder, installed as the
// process's hub.
//
// Each case attaches the process's shared segment in its own runtime folder
// and detaches it (removing it) at the end.
//
// A test that needs more around the hub (a scripted user, a clock of its
// own on the run loop) sets it up before calling SetUp and takes it down
// after StopHub, before calling TearDown.

#include <gtest/gtest.h>

#include <memory>

#include "MacSharedMemory.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "bus/DistributedBus.h"
#include "core/QVSettingsFolder_fixture.h"
#include "runloop/RunLoop.h"
#include "support/ScopedEnv.h"

namespace kvtest {

class SettingsHubTest : public QVSettingsFolderTest
{
protected:
    void SetUp() override
    {
        QVSettingsFolderTest::SetUp();
        if (HasFatalFailure())
            return;
        m_env.Set("HOME", m_root.c_str());
        m_env.Set("XDG_DATA_HOME", Path("xdg").c_str());
        m_env.Set("XDG_CONFIG_HOME", Path("config").c_str());
        int errorNumber = 0;
        ASSERT_TRUE(m_bus->Open(errorNumber)) << errorNumber;
        m_hub = std::make_unique<QVNotification>(m_bus, platform::RunLoop::Current());
        QVNotification::SetSharedInstanceForTest(m_hub.get());
        // The process's shared segment belongs to the case's runtime folder,
        // not to whichever case made the settings object.
        MacSharedMemory::sharedInstance().connectSharedData();
        m_settings = &QVMacSettings::sharedInstance();
        CStringW err;
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(m_folder, err));
        Refresh();
    }
    void TearDown() override
    {
        StopHub();
        // Detached while its key file is still there, so that the segment
        // goes with the case instead of staying on the machine.
        MacSharedMemory::sharedInstance().disconnectSharedData();
        QVSettingsFolderTest::TearDown();
    }

    /** Uninstalls and ends the hub; does nothing the second time. */
    void StopHub()
    {
        if (!m_hub)
            return;
        QVNotification::SetSharedInstanceForTest(nullptr);
        m_hub.reset();
    }

    ScopedEnv m_env;
    std::shared_ptr<platform::DistributedBus> m_bus = std::make_shared<platform::DistributedBus>();
    std::unique_ptr<QVNotification> m_hub;
    QVMacSettings* m_settings = nullptr;
};

} // namespace kvtest
