#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "QVSettingsPolicies_fixture.h"
#include "QvLongVersion.h"
#include "QvUrlParts.h"
#include "support/ScopedEnv.h"
#include "zot-localize.h"

using VersionTest = kvtest::SettingsWithPoliciesTest;

TEST_F(VersionTest, ReportOfAnEmptyDataFolder)
{
    RefreshOptions();
    const CStringW report = m_settings->GetVersionString(u"from the ticket");
    EXPECT_TRUE(StrLeftEq(report, u"Kelvanor for Mac Version 2.1.1 (")) << kvtest::Printable(report);
    EXPECT_NE(report.Find(u"\naf="), -1) << kvtest::Printable(report);
    EXPECT_NE(report.Find(u"\nAccount: [missing]\n"), -1) << kvtest::Printable(report);
    EXPECT_NE(report.Find(u"\nfrom the ticket\nMP: not set\n"), -1) << kvtest::Printable(report);
    EXPECT_EQ(report.Right(12), CStringW(u"MP: not set\n"));

    SetPolicies("\"StoreMPInSystemProtectedStorage\": 1");
    RefreshOptions();
    EXPECT_EQ(m_settings->GetVersionString(u"").Right(22), CStringW(u"\nMP: not set, use SPS\n"));
}

using kvtest::ScopedEnv;

TEST_F(VersionTest, FirstLineNamesLanguageAndPreferredLanguage)
{
    struct Case { const char* language; const char* lcAll; const char* lang; const char16_t* locale; };
    const Case cases[] = {
        {"de_AT:de:en", "fr_FR.UTF-8", "en_US.UTF-8", u"de_AT"},
        {nullptr, "de_CH.UTF-8", "en_US.UTF-8", u"de_CH"},
        {"", "", "fr_FR.UTF-8@euro", u"fr_FR"},
        {nullptr, nullptr, nullptr, u""},
    };
    const CStringW savedLanguage = g_sLanguage;
    g_sLanguage = u"de-german";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lcAll ? c.lcAll : "(unset)");
        ScopedEnv env;
        env.Set("LANGUAGE", c.language);
        env.Set("LC_ALL", c.lcAll);
        env.Set("LC_MESSAGES", nullptr);
        env.Set("LANG", c.lang);
        EXPECT_EQ(QvGetUserLocale(), CStringW(c.locale));
        EXPECT_EQ(QvGetLongVersion(u"af=101\nline one", u"", 3, 4, u"[s-f]", u"U-1", u"en0", u"*", true),
                  CStringW(u"Kelvanor for Mac Version 2.1.1 (de-german, ") + c.locale +
                      u")\nIds: [s-f], U-1\naf=101\nline one");
    }
    ScopedEnv env;
    env.Set("LANGUAGE", "nb_NO");
    // With an extra text, it stands on its own line before the identifiers.
    EXPECT_EQ(QvGetLongVersion(u"tail", u"from the ticket", 0, 0, u"a", u"b", u"", u"", true),
              CStringW(u"Kelvanor for Mac Version 2.1.1 (de-german, nb_NO)\nfrom the ticket\nIds: a, b\ntail"));
    EXPECT_EQ(QvGetLongVersion(u"tail", u"x", 0, 0, u"a", u"b", u"", u"", false),
              CStringW(u"V 2.1.1 (de-german, nb_NO) x\nIds: a, b\ntail"));
    g_sLanguage = savedLanguage;
}

TEST_F(VersionTest, OptionsValueIsReadFromTheFileEveryTime)
{
    CStringW err;
    uint32_t value = 0;
    EXPECT_FALSE(m_settings->GetOptionsValue(value, "[CHECKED RUN MESSAGES]", "MsgVerifyCustomFields", err));
    EXPECT_FALSE(err.IsEmpty());

    struct Case { const char* file; bool found; uint32_t value; };
    const Case cases[] = {
        {"[CHECKED RUN MESSAGES]\r\nMsgVerifyCustomFields = 7\r\n", true, 7},
        {"[CHECKED RUN MESSAGES]\r\nmsgverifycustomfields = 4294967295\r\n", true, 4294967295u},
        {"[OPTIONS]\r\nMsgVerifyCustomFields = 3\r\n", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile("options.qvo", c.file);
        value = 0;
        err.Empty();
        EXPECT_EQ(m_settings->GetOptionsValue(value, "[CHECKED RUN MESSAGES]", "MsgVerifyCustomFields", err), c.found)
            << kvtest::Printable(err);
        EXPECT_EQ(value, c.value);
    }

    WriteFile("options.qvo", "[CHECKED RUN MESSAGES]\r\nthis line has no equals sign\r\n");
    EXPECT_FALSE(m_settings->GetOptionsValue(value, "[CHECKED RUN MESSAGES]", "MsgVerifyCustomFields", err));
    EXPECT_NE(err.Find(u"Wrong format"), -1) << kvtest::Printable(err);
}
