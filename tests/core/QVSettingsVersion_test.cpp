#include <gtest/gtest.h>

#include <cstdlib>

#include "QVSettingsPolicies_fixture.h"
#include "QvLongVersion.h"
#include "QvUrlParts.h"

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

TEST_F(VersionTest, FirstLineNamesLanguageAndLocale)
{
    struct Case { const char* lcAll; const char* lang; const char16_t* locale; };
    const Case cases[] = {
        {"de_CH.UTF-8", "en_US.UTF-8", u"de_CH"},
        {"", "fr_FR.UTF-8@euro", u"fr_FR"},
        {"", "", u"C"},
    };
    const char* oldAll = std::getenv("LC_ALL");
    const char* oldMessages = std::getenv("LC_MESSAGES");
    const char* oldLang = std::getenv("LANG");
    const std::string savedAll = oldAll ? oldAll : "", savedMessages = oldMessages ? oldMessages : "",
                      savedLang = oldLang ? oldLang : "";
    ::unsetenv("LC_MESSAGES");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lcAll);
        ::setenv("LC_ALL", c.lcAll, 1);
        ::setenv("LANG", c.lang, 1);
        ZOT::CZotArray<CStringW> texts;
        texts.Add(u"line one");
        EXPECT_EQ(QvGetLongVersion(u"af=101", texts, u"me@example.com", u"", false, false),
                  CStringW(u"Kelvanor for Mac Version 2.1.1 (en, ") + c.locale +
                      u")\naf=101\nAccount: me@example.com\nline one");
    }
    auto restore = [](const char* name, const char* old, const std::string& saved) {
        if (old)
            ::setenv(name, saved.c_str(), 1);
        else
            ::unsetenv(name);
    };
    restore("LC_ALL", oldAll, savedAll);
    restore("LC_MESSAGES", oldMessages, savedMessages);
    restore("LANG", oldLang, savedLang);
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
