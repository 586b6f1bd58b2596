#pragma once
// A settings object of its own for each case, with an empty per-user store,
// the scratch folder as data folder and a policy file the case writes (read
// from the test's user); the process's store is put back afterwards.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "MacSettingsStore.h"
#include "QVSettings.h"
#include "qv-options-common.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"

namespace kvtest {

class SettingsWithPoliciesTest : public ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        GetSafeRegData().Clear();
        WriteFile("registry.json", "{}");
        CStringW err;
        ASSERT_TRUE(QvAddRegistryFileForKey(WPath("registry.json"), u"", err)) << Printable(err);
        SetPolicies("");
        m_settings = std::make_unique<CQVSettings>();
        ASSERT_TRUE(m_settings->SetRootUserDataDir(WPath(""), err));
    }
    void TearDown() override
    {
        m_settings.reset();
        GetSafeRegData().Clear();
        GetSafeRegData().SetPolicyFile(kSafeRegPolicyFile, 0);
        ScratchDirTest::TearDown();
    }

    /** The policy key holds these JSON members ("\"OnlyDomains\": \"a.com\""). */
    void SetPolicies(const std::string& members)
    {
        WriteFile("policies.json", "{\"HKEY_LOCAL_MACHINE\": {\"Software\": {\"Tandrel Systems\": {\"Kelvanor\": "
                                   "{\"Policies\": {" + members + "}}}}}}");
        ASSERT_EQ(::chmod(Path("policies.json").c_str(), 0644), 0);
        GetSafeRegData().SetPolicyFile(WPath("policies.json"), uint32_t(::geteuid()));
        ASSERT_TRUE(GetSafeRegData().GetPolicyReport().IsEmpty()) << Printable(GetSafeRegData().GetPolicyReport());
    }

    /** Re-reads the options as the refresh does: no options file, the policies. */
    void RefreshOptions()
    {
        CSafeRegKey policyKey;
        CStringW err;
        const bool open = policyKey.Open(kSafeRegPolicyRoot, u"Software\\Tandrel Systems\\Kelvanor\\Policies", err,
                                         kSafeRegAccessRead);
        CQvDataOptions options;
        m_settings->DoUpdateOptions(options, nullptr, nullptr, open ? &policyKey : nullptr, nullptr);
    }

    std::unique_ptr<CQVSettings> m_settings;
};

} // namespace kvtest
