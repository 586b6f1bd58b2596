#include <gtest/gtest.h>

#include "QVSettingsPolicies_fixture.h"
#include "support/AssertCapture.h"

using PoliciesTest = kvtest::SettingsWithPoliciesTest;

TEST_F(PoliciesTest, NoPoliciesAllowOrdinaryActions)
{
    RefreshOptions();
    EXPECT_FALSE(m_settings->HaveUrlActionPermissionsLists());
    for (uint32_t action = 0; action <= 6; ++action) {
        SCOPED_TRACE(action);
        EXPECT_EQ(m_settings->IsActionAllowedByPolicies(u"https://a.com/", u"", action, 0), action <= 4);
    }
    bool submit = true;
    EXPECT_FALSE(m_settings->MustBeFilledWithoutAsking(u"https://a.com/", u"", &submit));
    EXPECT_TRUE(submit);
}

TEST_F(PoliciesTest, ListsComeFromThePolicyFileAndAreReadOnce)
{
    SetPolicies("\"AutoFillOnlyInDomains\": \"login.example.com;example.org\", "
                "\"NoSaveFormsOnURLs\": \"https://example.com/private/\\nhttps://example.com/other\", "
                "\"FillSubmitWithoutAskingOnURLs\": \"https://example.com/login\", "
                "\"OnlyDomains\": \"example.com\", "
                "\"DisableForceNonOnlyDomains\": 0, "
                "\"DisableFillWithoutSubmit\": 1");
    RefreshOptions();
    struct Case { const char16_t* address; uint32_t action; int32_t flag; bool allowed; };
    const Case cases[] = {
        {u"https://www.example.com/", 2, 0, true},
        {u"https://example.net/", 2, 0, false},
        {u"https://example.org/x", 2, 0, true},
        {u"https://example.com/private", 1, 0, false},
        {u"https://example.com/other/", 1, 0, false},
        {u"https://example.com/public", 1, 0, true},
        {u"https://example.net/", 0, 0, false},
        {u"https://example.net/", 0, 1, true}, // forcing is not disabled by this policy
        {u"https://example.com/", 3, 0, false},
        {u"https://example.com/", 3, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(c.address, int(std::char_traits<char16_t>::length(c.address))));
        EXPECT_EQ(m_settings->IsActionAllowedByPolicies(c.address, u"", c.action, c.flag), c.allowed);
    }
    bool submit = false;
    EXPECT_TRUE(m_settings->MustBeFilledWithoutAsking(u"https://example.com/login/", u"", &submit));
    EXPECT_TRUE(submit);
    EXPECT_EQ(m_settings->GetActionPermissions(u"https://example.com/login", u""), 0x811u); // and its domain's 0x10

    // A policy changed later applies to programs started afterwards.
    SetPolicies("");
    RefreshOptions();
    EXPECT_TRUE(m_settings->HaveUrlActionPermissionsLists());
    EXPECT_FALSE(m_settings->IsActionAllowedByPolicies(u"https://example.net/", u"", 2, 0));
}

TEST_F(PoliciesTest, UnknownActionIsReportedAndAllowed)
{
    SetPolicies("\"NoAutoFillInDomains\": \"*\"");
    RefreshOptions();
    kvtest::AssertCapture capture;
    EXPECT_TRUE(m_settings->IsActionAllowedByPolicies(u"https://a.com/", u"", 9, 0));
    EXPECT_EQ(capture.Count(), 1);
}
