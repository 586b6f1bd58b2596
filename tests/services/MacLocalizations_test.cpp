/*
 * Checks how locale settings lead to a language file and to a country name. A locale name is
 * reduced to a language code, the code selects a .qvi file, and a code without an entry ends at
 * en-english.qvi; the territory in the name leads separately to a country in the system's ISO
 * list. The environment belongs to the whole process, so the tests that change it use a fixture
 * that saves, clears and restores it.
 */
#include "MacLocalizations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/ZotPrint.h"

namespace {

// Strongest first: the first of these with a value decides. The loops below, m_saved and the
// columns of the language cases all rely on this order and on there being four.
const char* const kLanguageVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Every case starts with no language set and gets the process's own
// settings back at the end.
class MacLocalizationsEnv : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 4; ++i) {
            const char* value = std::getenv(kLanguageVariables[i]);
            // Copied into a string before the variable is removed, because the pointer from getenv
            // may not survive a change to the environment.
            m_saved[i] = value ? std::optional<std::string>(value) : std::nullopt;
            ::unsetenv(kLanguageVariables[i]);
        }
    }
    void TearDown() override
    {
        // A variable that was unset at the start is removed again, not set to an empty string.
        for (int i = 0; i < 4; ++i) {
            if (m_saved[i])
                ::setenv(kLanguageVariables[i], m_saved[i]->c_str(), 1);
            else
                ::unsetenv(kLanguageVariables[i]);
        }
    }

    // Parallel to kLanguageVariables; nullopt means unset, which differs from a saved empty value.
    std::optional<std::string> m_saved[4];
};

TEST(MacLocalizations, LanguageTableHasEveryTranslationButEnglish)
{
    const MacLanguageMap map = GetProgramLocalizations();
    EXPECT_EQ(map.GetCount(), 31u);
    struct Case { const char16_t* code; const char16_t* file; };
    // The letters that open a file name are often not the language code: uk has ua-, ja has jp-
    // and pt-BR has br-. Neither can be worked out from the other, so the pairs are spelled out.
    const Case cases[] = {
        {u"ar", u"ar-Arabic.qvi"},      {u"pt-BR", u"br-Brasilian.qvi"}, {u"be", u"by-Belarussian.qvi"},
        {u"zh-Hans", u"cn-Chinese.qvi"}, {u"zh-Hant", u"zh-Chinese.qvi"}, {u"de", u"de-German.qvi"},
        {u"hi", u"hi-hindi.qvi"},       {u"ja", u"jp-Japanese.qvi"},     {u"nb", u"no-Norwegian.qvi"},
        {u"sr", u"sc-Serbian.qvi"},     {u"sv", u"se-Swedish.qvi"},      {u"uk", u"ua-Ukrainian.qvi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.code)));
        CStringW file;
        EXPECT_TRUE(map.Lookup(c.code, file));
        EXPECT_EQ(file, c.file);
    }
    // Lookup is exact: "DE" misses although "de" is there, "pt" does not find "pt-BR", and
    // Norwegian is listed only under "nb".
    for (const char16_t* absent : {u"en", u"en-US", u"pt", u"zh", u"DE", u"no"}) {
        SCOPED_TRACE(kvtest::Printable(CStringW(absent)));
        EXPECT_EQ(map.Lookup(absent), nullptr);
    }

    // The programs take the language code from a file name's first two
    // characters when its third is "-": every file must allow that.
    for (POSITION pos = map.GetStartPosition(); pos;) {
        // Read before GetNext moves pos on; after the last entry pos is null and the loop ends.
        const CStringW file = map.GetValueAt(pos);
        map.GetNext(pos);
        SCOPED_TRACE(kvtest::Printable(file));
        EXPECT_GE(file.GetLength(), 4);
        EXPECT_EQ(file[2], u'-');
        EXPECT_EQ(file.Right(4), u".qvi");
    }
}

TEST(MacLocalizations, EveryCallBuildsANewTable)
{
    MacLanguageMap first = GetProgramLocalizations();
    // If the calls shared one table, emptying this copy would make the next count 0 instead of 31.
    first.RemoveAll();
    EXPECT_EQ(GetProgramLocalizations().GetCount(), 31u);
}

TEST(MacLocalizations, LocaleNamesBecomeLanguageCodes)
{
    struct Case { const char16_t* locale; const char16_t* code; };
    // Encoding and modifier are dropped and the language is put in lower case, so
    // de_AT.ISO-8859-1@euro gives de. The territory counts only where it picks a variant: BR for
    // pt, and for zh CN or SG against TW, HK or MO. A bare zh stays zh, which has no file. C,
    // POSIX and names without a language part give an empty code.
    const Case cases[] = {
        {u"de", u"de"},
        {u"de_DE", u"de"},
        {u"de_DE.UTF-8", u"de"},
        {u"de_AT.ISO-8859-1@euro", u"de"},
        {u"DE_de", u"de"},
        {u"pt_BR.UTF-8", u"pt-BR"},
        {u"pt_br", u"pt-BR"},
        {u"pt-BR", u"pt-BR"},
        {u"pt_PT", u"pt"},
        {u"pt", u"pt"},
        {u"zh_CN.UTF-8", u"zh-Hans"},
        {u"zh_SG", u"zh-Hans"},
        {u"zh_TW.UTF-8", u"zh-Hant"},
        {u"zh_HK", u"zh-Hant"},
        {u"zh_MO", u"zh-Hant"},
        {u"zh-Hans", u"zh-Hans"},
        {u"zh-Hant-TW", u"zh-Hant"},
        {u"zh", u"zh"},
        {u"sr_RS@latin", u"sr"},
        {u"nb_NO.UTF-8", u"nb"},
        {u"no_NO", u"nb"},
        {u"nn_NO", u"nn"},
        {u"en_US.UTF-8", u"en"},
        {u"C", u""},
        {u"C.UTF-8", u""},
        {u"POSIX", u""},
        {u"", u""},
        {u".UTF-8", u""},
        {u"_DE", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.locale)));
        EXPECT_EQ(MacLanguageCodeFromLocale(c.locale), c.code);
    }
}

TEST_F(MacLocalizationsEnv, FirstPreferredLanguageChoosesTheFile)
{
    // LANGUAGE, LC_ALL, LC_MESSAGES, LANG; null leaves a variable unset.
    struct Case
    {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char16_t* file;
    };
    // The first choice is final even when it has no file: LANGUAGE "C" yields English although
    // LANG names German.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, u"en-english.qvi"},
        {"pt_BR:en", nullptr, nullptr, nullptr, u"br-Brasilian.qvi"},
        {"pt:pt_BR", nullptr, nullptr, nullptr, u"en-english.qvi"}, // only the first entry is tried
        {nullptr, nullptr, nullptr, "en_US.UTF-8", u"en-english.qvi"},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", u"de-German.qvi"},
        {"ja_JP", "fr_FR.UTF-8", "de_DE", "ru_RU", u"jp-Japanese.qvi"},
        {nullptr, "fr_FR.UTF-8", "de_DE", "ru_RU", u"fr-French.qvi"},
        {nullptr, nullptr, "de_DE", "ru_RU", u"de-German.qvi"},
        {"", "", "", "ru_RU.UTF-8", u"ru-Russian.qvi"},             // empty values count as unset
        {"::sv_SE:de", nullptr, nullptr, nullptr, u"se-Swedish.qvi"}, // empty list entries are skipped
        {"zh_TW", nullptr, nullptr, nullptr, u"zh-Chinese.qvi"},
        {nullptr, nullptr, nullptr, "zh_CN.UTF-8", u"cn-Chinese.qvi"},
        {nullptr, nullptr, nullptr, "sr_RS@latin", u"sc-Serbian.qvi"},
        {nullptr, nullptr, nullptr, "C.UTF-8", u"en-english.qvi"},
        {"C", nullptr, nullptr, "de_DE", u"en-english.qvi"},
    };
    // One object serves all the rows, so it must read the environment at each call and not keep an
    // earlier answer.
    const MacLanguagesSupport& languages = MacLanguagesSupport::getInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.file)));
        const char* values[] = {c.language, c.lcAll, c.lcMessages, c.lang};
        // Each row sets or clears all four variables, so nothing carries over from the row before.
        for (int i = 0; i < 4; ++i) {
            if (values[i])
                ::setenv(kLanguageVariables[i], values[i], 1);
            else
                ::unsetenv(kLanguageVariables[i]);
        }
        EXPECT_EQ(languages.programLanguageForSystemLanguage(), c.file);
    }
}

TEST(MacLocalizations, OneInstanceListsTheLanguages)
{
    MacLanguagesSupport& first = MacLanguagesSupport::getInstance();
    EXPECT_EQ(&first, &MacLanguagesSupport::getInstance());
    EXPECT_EQ(first.languageList().GetCount(), 31u);
    // English is absent from the list although its file is the fallback.
    EXPECT_EQ(first.languageList().Lookup(u"en"), nullptr);
}

} // namespace

namespace {

TEST(MacLocalizations, TerritoryOfALocaleName)
{
    struct Case
    {
        const char16_t* locale;
        const char16_t* territory;
    };
    // A territory is exactly two letters after a language, returned in upper case: pt_br gives BR.
    // The four letters of Hant are a script, U1 has a digit and _US has no language, so these give
    // an empty string.
    const Case cases[] = {
        {u"de_DE.UTF-8", u"DE"}, {u"sr_RS@latin", u"RS"}, {u"pt_br", u"BR"}, {u"en-GB", u"GB"},
        {u"de", u""},            {u"C.UTF-8", u""},       {u"zh_Hant", u""}, {u"_US", u""},
        {u"en_U1", u""},         {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.locale)));
        EXPECT_EQ(MacTerritoryFromLocale(c.locale), CStringW(c.territory));
    }
}

TEST_F(MacLocalizationsEnv, CountryNamesComeFromTheSystemsIsoList)
{
    // The system's own list (Debian's iso-codes), as the programs read it.
    EXPECT_EQ(MacCountryNameOfTerritory(u"DE"), CStringW(u"Germany"));
    EXPECT_EQ(MacCountryNameOfTerritory(u"KR"), CStringW(u"South Korea")) << "the common name when there is one";
    // ISO 3166 leaves QQ to private use, so no country has it.
    EXPECT_EQ(MacCountryNameOfTerritory(u"QQ"), CStringW());
    // A list that can't be opened gives an empty name, even for a known code.
    EXPECT_EQ(MacCountryNameOfTerritory(u"DE", u"/nonexistent/iso_3166-1.json"), CStringW());

    ::setenv("LANG", "fr_CA.UTF-8", 1);
    // The fixture has cleared LC_ALL, so LANG decides and CA is looked up.
    EXPECT_EQ(MacCurrentCountryName(), CStringW(u"Canada"));
    ::setenv("LC_ALL", "de_CH.UTF-8", 1);
    EXPECT_EQ(MacCurrentCountryName(), CStringW(u"Switzerland")) << "LC_ALL rules";
    ::setenv("LC_ALL", "C", 1);
    // LC_ALL still wins with "C", which has no territory; the search does not go on to fr_CA in
    // LANG.
    EXPECT_EQ(MacCurrentCountryName(), CStringW());
}

} // namespace
