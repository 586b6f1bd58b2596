#pragma once
// A fixture for the option tests: a per-user settings store and a policy
// file of the case's own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "MacSettingsStore.h"
#include "qv-options-common.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"

namespace kvtest {

inline constexpr char16_t kPolicyKey[] = u"Software\\Tandrel Systems\\Kelvanor\\Policies";

/**
 * Every case gets an empty per-user store (registry.json in the scratch
 * folder, registered as the programs do) and a policy file of its own,
 * accepted from the test's user; the process's store is put back afterwards.
 */
class OptionSourcesTest : public ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        ResetStores("");
    }
    void TearDown() override
    {
        GetSafeRegData().Clear();
        GetSafeRegData().SetPolicyFile(kSafeRegPolicyFile, 0);
        ScratchDirTest::TearDown();
    }

    /** A fresh per-user store and a policy file whose policy key holds the
     *  given JSON members (none: no policy key at all). */
    void ResetStores(const std::string& policyMembers, bool withPolicyKey = true)
    {
        GetSafeRegData().Clear();
        WriteFile("registry.json", "{}");
        CStringW err;
        ASSERT_TRUE(QvAddRegistryFileForKey(WPath("registry.json"), u"", err)) << Printable(err);
        const std::string policies =
            withPolicyKey ? "{\"HKEY_LOCAL_MACHINE\": {\"Software\": {\"Tandrel Systems\": {\"Kelvanor\": "
                            "{\"Policies\": {" +
                                policyMembers + "}}}}}}"
                          : "{\"HKEY_LOCAL_MACHINE\": {}}";
        WriteFile("policies.json", policies);
        ASSERT_EQ(::chmod(Path("policies.json").c_str(), 0644), 0);
        GetSafeRegData().SetPolicyFile(WPath("policies.json"), uint32_t(::geteuid()));
        ASSERT_TRUE(GetSafeRegData().GetPolicyReport().IsEmpty()) << Printable(GetSafeRegData().GetPolicyReport());
    }
    bool OpenPolicyKey(CSafeRegKey& key)
    {
        CStringW err;
        return key.Open(kSafeRegPolicyRoot, kPolicyKey, err, kSafeRegAccessRead);
    }
    bool OpenUserKey(CSafeRegKey& key)
    {
        CStringW err;
        return QvGetKelvanorKey(key, err);
    }
    static CQvDataOptions Parse(const char* text)
    {
        CQvDataOptions options;
        CQvErrorInfo error;
        EXPECT_TRUE(CQvDataOptions::ParseOptionsFile(CStringA(text), options, error))
            << Printable(error.m_sMessage);
        return options;
    }
};

} // namespace kvtest
