#include "MacLocalizations.h"

#include <cstdlib>

#include "zot-error.h"
#include "zot-fileio.h"
#include "zot-json.h"
#include "zot-utf.h"

namespace {

struct LanguageRow
{
    const char16_t* code;
    const char16_t* file;
};

// The files' two-letter prefixes are the product's own language codes, which
// differ from the system's in several rows ("jp" for "ja", "se" for "sv" ...).
const LanguageRow kLanguages[] = {
    {u"ar", u"ar-Arabic.qvi"},
    {u"pt-BR", u"br-Brasilian.qvi"},
    {u"be", u"by-Belarussian.qvi"},
    {u"zh-Hans", u"cn-Chinese.qvi"},
    {u"cs", u"cz-Czech.qvi"},
    {u"de", u"de-German.qvi"},
    {u"da", u"dk-Danish.qvi"},
    {u"es", u"es-Spanish.qvi"},
    {u"fa", u"fa-Persian.qvi"},
    {u"fi", u"fi-Finnish.qvi"},
    {u"fr", u"fr-French.qvi"},
    {u"he", u"he-Hebrew.qvi"},
    {u"hi", u"hi-hindi.qvi"},
    {u"hr", u"hr-Croatian.qvi"},
    {u"hu", u"hu-Hungarian.qvi"},
    {u"id", u"id-Indonesian.qvi"},
    {u"it", u"it-Italian.qvi"},
    {u"ja", u"jp-Japanese.qvi"},
    {u"ko", u"kr-Korean.qvi"},
    {u"lt", u"lt-Lithuanian.qvi"},
    {u"nl", u"nl-Dutch.qvi"},
    {u"nb", u"no-Norwegian.qvi"},
    {u"pl", u"pl-Polish.qvi"},
    {u"ru", u"ru-Russian.qvi"},
    {u"sr", u"sc-Serbian.qvi"},
    {u"sv", u"se-Swedish.qvi"},
    {u"sk", u"sk-Slovak.qvi"},
    {u"sl", u"sl-Slovenian.qvi"},
    {u"tr", u"tr-Turkish.qvi"},
    {u"uk", u"ua-Ukrainian.qvi"},
    {u"zh-Hant", u"zh-Chinese.qvi"},
};

bool IsSeparator(char16_t c)
{
    return c == u'_' || c == u'-';
}

// language[_region][.codeset][@modifier]: end is where the codeset or
// modifier starts, split where the region's separator is (end without one).
void SplitLocale(const CStringW& locale, int& split, int& end)
{
    end = 0;
    while (end < locale.GetLength() && locale[end] != u'.' && locale[end] != u'@')
        ++end;
    split = 0;
    while (split < end && !IsSeparator(locale[split]))
        ++split;
}

// The environment value as text; empty when unset.
CStringW EnvironmentText(const char* name)
{
    const char* value = std::getenv(name);
    return value ? QvUtf8ToUnicode(value) : CStringW();
}

} // namespace

MacLanguageMap GetProgramLocalizations()
{
    MacLanguageMap map;
    for (const auto& row : kLanguages)
        map.SetAt(CStringW(row.code), CStringW(row.file));
    return map;
}

CStringW MacLanguageCodeFromLocale(const CStringW& locale)
{
    int split = 0, end = 0;
    SplitLocale(locale, split, end);
    CStringW language = locale.Left(split);
    language.MakeLower();
    int regionEnd = split < end ? split + 1 : end;
    while (regionEnd < end && !IsSeparator(locale[regionEnd]))
        ++regionEnd;
    CStringW region = split < end ? locale.Mid(split + 1, regionEnd - split - 1) : CStringW();
    region.MakeUpper();

    if (language.IsEmpty() || language == u"c" || language == u"posix")
        return CStringW();
    if (language == u"no")
        return CStringW(u"nb");
    if (language == u"pt" && region == u"BR")
        return CStringW(u"pt-BR");
    if (language == u"zh") {
        if (region == u"CN" || region == u"SG" || region == u"HANS")
            return CStringW(u"zh-Hans");
        if (region == u"TW" || region == u"HK" || region == u"MO" || region == u"HANT")
            return CStringW(u"zh-Hant");
    }
    return language;
}

CStringW MacPreferredSystemLanguage()
{
    const CStringW list = EnvironmentText("LANGUAGE");
    for (int start = 0; start < list.GetLength();) {
        int colon = list.Find(u':', start);
        if (colon < 0)
            colon = list.GetLength();
        if (colon > start)
            return MacLanguageCodeFromLocale(list.Mid(start, colon - start));
        start = colon + 1;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const CStringW value = EnvironmentText(name);
        if (!value.IsEmpty())
            return MacLanguageCodeFromLocale(value);
    }
    return CStringW();
}

CStringW MacTerritoryFromLocale(const CStringW& locale)
{
    int split = 0, end = 0;
    SplitLocale(locale, split, end);
    if (split == 0 || end - split != 3)
        return CStringW();
    CStringW territory = locale.Mid(split + 1, 2);
    for (int i = 0; i < territory.GetLength(); ++i)
        if (!((territory[i] >= u'A' && territory[i] <= u'Z') || (territory[i] >= u'a' && territory[i] <= u'z')))
            return CStringW();
    territory.MakeUpper();
    return territory;
}

CStringW MacCountryNameOfTerritory(const CStringW& territory, const CStringW& countryFile)
{
    // The list is about 100 kB; anything much larger is not it.
    constexpr int kMaxListBytes = 4 * 1024 * 1024;
    if (territory.IsEmpty())
        return CStringW();
    CStringA bytes;
    ZotTermErr err;
    CStringW errText;
    ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
    if (!XwReadFileIntoString(countryFile, kMaxListBytes, bytes, err, errText) ||
        !JSONParseUtf8(bytes, root, err, errText) || !root || !root->IsObject())
        return CStringW();
    const CJSONDocument::CObjProp* list = root->GetProp(u"3166-1");
    if (list == nullptr || list->GetValue() == nullptr || !list->GetValue()->IsArray())
        return CStringW();
    const CJSONDocument::CValue& rows = *list->GetValue();
    for (int i = 0; i < rows.GetCount(); ++i) {
        const CJSONDocument::CValue* row = rows.GetAt(i);
        CStringW code, name;
        if (row == nullptr || !row->GetStr(u"alpha_2", code) || code != territory)
            continue;
        if (row->GetStr(u"common_name", name) || row->GetStr(u"name", name))
            return name;
        return CStringW();
    }
    return CStringW();
}

CStringW MacCurrentCountryName(const CStringW& countryFile)
{
    for (const char* name : {"LC_ALL", "LANG"}) {
        const CStringW value = EnvironmentText(name);
        if (!value.IsEmpty())
            return MacCountryNameOfTerritory(MacTerritoryFromLocale(value), countryFile);
    }
    return CStringW();
}

MacLanguagesSupport::MacLanguagesSupport() : languageDictionary(GetProgramLocalizations()) {}

MacLanguagesSupport& MacLanguagesSupport::getInstance()
{
    static MacLanguagesSupport instance;
    return instance;
}

CStringW MacLanguagesSupport::programLanguageForSystemLanguage() const
{
    const CStringW code = MacPreferredSystemLanguage();
    CStringW file;
    if (!code.IsEmpty() && languageDictionary.Lookup(code, file))
        return file;
    return CStringW(kMacDefaultLanguageFile);
}
