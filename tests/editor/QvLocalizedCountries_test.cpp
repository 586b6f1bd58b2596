// The identity editor's country list: localised names from the string
// table, the order in English and in German (compared with python3's
// locale.strxfrm in a German locale compiled into the test's folder), the
// alternative names, and the page script's country record, which the
// calling-code column must leave as it was.

#include "QvLocalizedCountries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "FFCountries.h"
#include "FFIdentity.h"
#include "FFTemplate.h"
#include "QvPageScriptJSON.h"
#include "QvStringTable.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-localize.h"
#include "zot-utf.h"

namespace {

using kvtest::Printable;

std::string Utf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/** The string table and its lookup by identity text name, as the programs
 *  install them; the user's language settings put back afterwards. */
class LocalizedCountriesTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        QvInitStringTable();
        CLocalizedString::SetDefaultLanguage();
        QvSetStringIdToLocalizedCB(&QvStringIdToLocalizedCallback);
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_COLLATE", "LANG"})
            m_env.Set(name, nullptr);
    }
    void TearDown() override
    {
        QvSetStringIdToLocalizedCB(nullptr);
        CLocalizedString::SetDefaultLanguage();
        ScratchDirTest::TearDown();
    }

    static std::vector<std::string> Names(const ZOT::CZotArray<CLocalizedCountryInfo>& list)
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < list.GetCount(); ++i)
            names.push_back(Utf8(list[i].m_sLocalizedName));
        return names;
    }
    static const CLocalizedCountryInfo* Find(const ZOT::CZotArray<CLocalizedCountryInfo>& list, const char* name)
    {
        for (size_t i = 0; i < list.GetCount(); ++i)
            if (list[i].m_sName == CStringW(name))
                return &list[i];
        return nullptr;
    }

    kvtest::ScopedEnv m_env;
};

TEST_F(LocalizedCountriesTest, EnglishListLeadsWithUnitedStatesAndEndsWithOther)
{
    m_env.Set("LANGUAGE", "en_US");
    m_env.Set("LANG", "C.UTF-8");
    ZOT::CZotArray<CLocalizedCountryInfo> list;
    list.Add(CLocalizedCountryInfo());
    CLocalizedCountryInfo::GetLocalizedCountries(list);
    ASSERT_EQ(list.GetCount(), 91u);

    const std::vector<std::string> names = Names(list);
    EXPECT_EQ(names.front(), "United States");
    EXPECT_EQ(list[0].m_nWeight, CLocalizedCountryInfo::weightFirst);
    EXPECT_EQ(names.back(), "Other");
    EXPECT_EQ(list[90].m_nWeight, CLocalizedCountryInfo::weightLast);

    std::string middle;
    for (size_t i = 1; i + 1 < names.size(); ++i)
        middle += names[i] + "\n";
    std::string sorted;
    ASSERT_EQ(kvtest::RunPython("import sys\n"
                                "names = sys.stdin.read().splitlines()\n"
                                "print('\\n'.join(sorted(names, key=str.lower)))\n",
                                middle, sorted),
              0);
    EXPECT_EQ(middle, sorted);

    // Every row keeps its key name, code, mode and calling code.
    const CLocalizedCountryInfo* germany = Find(list, "Germany");
    ASSERT_NE(germany, nullptr);
    EXPECT_EQ(Printable(germany->m_sCode), "DEU");
    EXPECT_EQ(Printable(germany->m_sPhonePrefixMode), "1");
    EXPECT_EQ(Printable(germany->m_sCallingCode), "49");
    EXPECT_EQ(germany->m_aAlternativeNames.GetCount(), 0u);
    const CLocalizedCountryInfo* afghanistan = Find(list, "Afganistan");
    ASSERT_NE(afghanistan, nullptr);
    EXPECT_EQ(Printable(afghanistan->m_sLocalizedName), "Afghanistan");
    const CLocalizedCountryInfo* uk = Find(list, "United Kingdom");
    ASSERT_NE(uk, nullptr);
    ASSERT_GE(uk->m_aAlternativeNames.GetCount(), 2u);
    EXPECT_EQ(Printable(uk->m_aAlternativeNames[0]), "UK");
    EXPECT_EQ(Printable(uk->m_aAlternativeNames[1]), "Great Britain");
    for (int i = 0; i < QVB_COUNTRIES_SIZE; ++i) {
        const CLocalizedCountryInfo* info = Find(list, QVB_COUNTRIES[i].name);
        ASSERT_NE(info, nullptr) << QVB_COUNTRIES[i].name;
        EXPECT_EQ(Utf8(info->m_sCode), QVB_COUNTRIES[i].code);
        EXPECT_EQ(Utf8(info->m_sPhonePrefixMode), QVB_COUNTRIES[i].countryClass);
        EXPECT_EQ(Utf8(info->m_sCallingCode), QVB_COUNTRIES[i].callingCode);
    }
}

// Only English itself puts United States first: a language with a translation
// of the programs but none of the countries (French), or with no translation
// at all (Irish), still sorts it among the others.
TEST_F(LocalizedCountriesTest, OnlyAnEnglishUserGetsUnitedStatesFirst)
{
    struct Case { const char* language; bool first; };
    const Case cases[] = {{"en_US", true}, {"en_GB.UTF-8", true}, {"fr_FR", false}, {"fr_CA.UTF-8", false},
                          {"ga_IE", false}, {"de", false}, {"", true} /* none set: the untranslated programs */};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        m_env.Set("LANGUAGE", c.language);
        ZOT::CZotArray<CLocalizedCountryInfo> list;
        CLocalizedCountryInfo::GetLocalizedCountries(list);
        ASSERT_EQ(list.GetCount(), 91u);
        const CLocalizedCountryInfo* us = Find(list, "United States");
        ASSERT_NE(us, nullptr);
        EXPECT_EQ(us->m_nWeight, c.first ? CLocalizedCountryInfo::weightFirst : CLocalizedCountryInfo::weightOrdinary);
        EXPECT_EQ(Utf8(list[0].m_sName) == "United States", c.first) << "first: " << Utf8(list[0].m_sName);
        EXPECT_EQ(Utf8(list[90].m_sName), "Other");
    }
}

// German names (iso-codes' own translations), a German interface and German
// collation: United States stands among the others by its German name.
TEST_F(LocalizedCountriesTest, GermanListFollowsGermanCollation)
{
    KV_REQUIRE_PEER(localedef, "localedef");
    KV_REQUIRE_PYTHON_MODULE(python, "gettext");
    const std::string localeDir = Path("locales");
    std::filesystem::create_directory(localeDir);
    std::string out;
    ASSERT_EQ(kvtest::RunPeer({localedef, "-i", "de_DE", "-f", "UTF-8", localeDir + "/de_DE.UTF-8"}, "", out), 0);

    // One line per row: the string name and the German text.
    std::string rows;
    for (int i = 0; i < QVB_COUNTRIES_SIZE; ++i)
        rows += std::string(QVB_COUNTRIES[i].name) + "\t" + QVB_COUNTRIES[i].code + "\n";
    std::string german;
    ASSERT_EQ(kvtest::RunPeer({python, "-c", R"(
import gettext, json, sys
iso = {c['alpha_3']: c for c in json.load(open('/usr/share/iso-codes/json/iso_3166-1.json'))['3166-1']}
de = gettext.translation('iso_3166-1', localedir='/usr/share/locale', languages=['de'])
for line in sys.stdin.read().splitlines():
    name, code = line.split('\t')
    code = {'ROM': 'ROU'}.get(code, code)
    text = de.gettext(iso[code]['name']) if code in iso else 'Sonstige'
    print('RI_Country_' + name.replace(' ', '_') + ' "' + text + '"')
)"},
                              rows, german),
              0);
    WriteFile("de-German.qvi", "QVS_CODEPAGE \"1252\"\n" + german);
    CStringW err;
    ASSERT_TRUE(CLocalizedString::LoadLocalizedStrings(u"de-German.qvi", WPath(""), false, CStringW(), false, err))
        << Printable(err);

    m_env.Set("LOCPATH", localeDir.c_str());
    m_env.Set("LANGUAGE", "de_DE");
    // Only the environment names the locale: the process's own collation
    // stays "C", as in the programs.
    m_env.Set("LC_ALL", "de_DE.UTF-8");

    ZOT::CZotArray<CLocalizedCountryInfo> list;
    CLocalizedCountryInfo::GetLocalizedCountries(list);
    ASSERT_EQ(list.GetCount(), 91u);
    const std::vector<std::string> names = Names(list);
    EXPECT_EQ(names.back(), "Sonstige");

    std::string ours;
    for (size_t i = 0; i + 1 < names.size(); ++i)
        ours += names[i] + "\n";
    std::string theirs;
    ASSERT_EQ(kvtest::RunPeer({python, "-c",
                               "import locale, sys\n"
                               "locale.setlocale(locale.LC_ALL, '')\n"
                               "names = sys.stdin.buffer.read().decode('utf-8').splitlines()\n"
                               "names.sort(key=lambda n: locale.strxfrm(n.lower()))\n"
                               "sys.stdout.buffer.write(''.join(n + '\\n' for n in names).encode('utf-8'))\n"},
                              ours, theirs),
              0);
    EXPECT_EQ(ours, theirs);
    // The umlauts sort with their base letters, not after "Z".
    const std::vector<std::string> sorted = Lines(ours);
    EXPECT_NE(sorted.front(), "Vereinigte Staaten");
    EXPECT_EQ(sorted.front(), "Afghanistan");
    const CLocalizedCountryInfo* us = Find(list, "United States");
    ASSERT_NE(us, nullptr);
    EXPECT_EQ(us->m_nWeight, CLocalizedCountryInfo::weightOrdinary);
    EXPECT_EQ(Utf8(us->m_sLocalizedName), "Vereinigte Staaten");
}

TEST(LocalizedCountryInfo, AlternativeNamesSplitAtSemicolons)
{
    struct Case
    {
        const char16_t* text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {u"", {}},
        {u"A; B;;C ", {"A", "B", "C"}},
        {u"   ", {""}}, // blanks alone: one empty name
        {u" Holland ", {"Holland"}},
        {u";;", {}},
        {u" ; x", {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(CStringW(c.text)));
        ZOT::CZotArray<CStringW> names;
        CLocalizedCountryInfo::SplitAlternativeNames(c.text, names);
        std::vector<std::string> got;
        for (size_t i = 0; i < names.GetCount(); ++i)
            got.push_back(Printable(names[i]));
        EXPECT_EQ(got, c.names);
    }
}

TEST(LocalizedCountryInfo, DefaultRecordIsEmptyAndOrdinary)
{
    const CLocalizedCountryInfo info;
    EXPECT_TRUE(info.m_sName.IsEmpty());
    EXPECT_TRUE(info.m_sLocalizedName.IsEmpty());
    EXPECT_EQ(info.m_aAlternativeNames.GetCount(), 0u);
    EXPECT_TRUE(info.m_sCallingCode.IsEmpty());
    EXPECT_EQ(info.m_nWeight, CLocalizedCountryInfo::weightOrdinary);
}

// The page script still receives name, code and class for every row, and
// nothing more, in table order.
TEST(LocalizedCountryInfo, PageScriptCountryRecordIsUnchanged)
{
    std::string expected;
    for (int i = 0; i < QVB_COUNTRIES_SIZE; ++i)
        expected += std::string("[\"") + QVB_COUNTRIES[i].name + "\", \"" + QVB_COUNTRIES[i].code + "\", \"" +
                    QVB_COUNTRIES[i].countryClass + "\"]\n";
    std::string out;
    ASSERT_EQ(kvtest::RunPython("import json, sys\n"
                                "for row in json.loads(sys.stdin.read())['QVB_COUNTRIES']:\n"
                                "    print(json.dumps(row))\n",
                                Utf8(QvGetFillerRulesJS()), out),
              0);
    EXPECT_EQ(out, expected);
}

} // namespace

// glibc's newlocale keeps the search path it builds from LOCPATH (set by the
// German test above) and never frees it: a leak of the C library, not ours.
// The leak checker of the sanitizer build asks this hook what to overlook.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:__argz_add_sep\nleak:__argz_create_sep\n";
}
