#pragma once
// The interface languages the programs have translation files for, and the
// one that fits the user's preferred language.
//
// The user's preferred languages are the POSIX language settings: the
// LANGUAGE list, else LC_ALL, LC_MESSAGES or LANG, whichever is set first.
// Locale names ("de_DE.UTF-8", "pt_BR", "zh_TW", "sr_RS@latin") are reduced
// to the language codes the table below is keyed by ("de", "pt-BR",
// "zh-Hant", "sr").
//
// Concurrency: called on the main thread only.

#include "zot-map.h"
#include "zot-string.h"

/** Language code -> translation file name. */
using MacLanguageMap = ZOT::CZotMap<CStringW, CStringW>;

/** The translation file of English, the default language; its texts are the
 *  compiled-in ones. */
inline constexpr const char16_t* kMacDefaultLanguageFile = u"en-english.qvi";

/**
 * The 31 interface languages other than English: language code ("de",
 * "pt-BR", "zh-Hans" ...) -> translation file name ("de-German.qvi"). Built
 * anew on every call.
 */
MacLanguageMap GetProgramLocalizations();

/**
 * The language code of a POSIX locale name: the codeset (".UTF-8") and
 * modifier ("@latin") are dropped, the language is taken in lower case, and
 * the region is kept only where the table tells languages apart by it
 * ("pt_BR" -> "pt-BR"; "zh_CN", "zh_SG" -> "zh-Hans"; "zh_TW", "zh_HK",
 * "zh_MO" -> "zh-Hant"); "no" becomes "nb". "-" separates like "_"
 * ("zh-Hant" stays). "C", "POSIX" and an empty name give an empty code.
 */
CStringW MacLanguageCodeFromLocale(const CStringW& locale);

/**
 * The language code of the user's first preferred language: the first
 * non-empty entry of LANGUAGE (a colon-separated list), else the first of
 * LC_ALL, LC_MESSAGES and LANG that is set and not empty. Only that one
 * entry is taken. Empty when nothing is set or it names the "C" locale.
 */
CStringW MacPreferredSystemLanguage();

/**
 * The territory of a POSIX locale name in upper case ("de_DE.UTF-8" -> "DE",
 * "sr_RS@latin" -> "RS"); empty when the name has no two-letter territory.
 */
CStringW MacTerritoryFromLocale(const CStringW& locale);

/** Debian's list of the ISO 3166 country names, in English. */
inline constexpr const char16_t* kMacCountryNamesFile = u"/usr/share/iso-codes/json/iso_3166-1.json";

/**
 * The English name of a two-letter territory as the country list gives it:
 * its common name where it has one ("South Korea"), else its name
 * ("Germany"). Empty when the list cannot be read or lacks the territory.
 */
CStringW MacCountryNameOfTerritory(const CStringW& territory, const CStringW& countryFile = kMacCountryNamesFile);

/**
 * The English name of the territory of the user's locale (LC_ALL, else
 * LANG); empty when neither names one that the country list knows.
 */
CStringW MacCurrentCountryName(const CStringW& countryFile = kMacCountryNamesFile);

/** The list of interface languages, one per process. */
class MacLanguagesSupport
{
public:
    /** The one instance, created on the first call and kept until exit. */
    static MacLanguagesSupport& getInstance();

    /** Language code -> translation file name, 31 rows, no English row. */
    const MacLanguageMap& languageList() const noexcept { return languageDictionary; }

    /**
     * The translation file for the user's first preferred language, matched
     * whole and case-sensitive against the language codes; "en-english.qvi"
     * when no language is set or it has no file.
     */
    CStringW programLanguageForSystemLanguage() const;

    MacLanguagesSupport(const MacLanguagesSupport&) = delete;
    MacLanguagesSupport& operator=(const MacLanguagesSupport&) = delete;

private:
    MacLanguagesSupport();

    MacLanguageMap languageDictionary;
};
