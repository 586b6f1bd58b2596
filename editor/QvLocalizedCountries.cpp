#include "QvLocalizedCountries.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>

#include "FFCountries.h"
#include "FFIdentity.h"
#include "MacLocalizations.h"

namespace {

/** The text as wide characters of the C library, case folded for collation. */
std::wstring FoldedForCollation(const CStringW& text)
{
    std::wstring out;
    out.reserve(size_t(text.GetLength()));
    const int length = text.GetLength();
    for (int i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        out.push_back(wchar_t(std::towlower(wint_t(c))));
    }
    return out;
}

/** The interface language is English when the resource loader chose no
 *  translation for the user's first preferred language. */
bool InterfaceIsEnglish()
{
    return MacLanguagesSupport::getInstance().programLanguageForSystemLanguage() == kMacDefaultLanguageFile;
}

} // namespace

CLocalizedCountryInfo::CLocalizedCountryInfo(const CStringW& name, const CStringW& code,
                                             const CStringW& phonePrefixMode, const CStringW& callingCode,
                                             CWeight weight)
    : m_sName(name), m_sCode(code), m_sPhonePrefixMode(phonePrefixMode), m_sCallingCode(callingCode),
      m_nWeight(weight)
{
    m_sLocalizedName = QvStringIdToLocalized(CStringW(), u"Country", name);
    bool found = false;
    const CStringW alternatives = QvStringIdToLocalized(CStringW(), u"CountryAlt", name, &found);
    // Without a text of its own the lookup answers the key name, which is
    // no alternative.
    if (found)
        SplitAlternativeNames(alternatives, m_aAlternativeNames);
}

void CLocalizedCountryInfo::SplitAlternativeNames(const CStringW& text, ZOT::CZotArray<CStringW>& names)
{
    if (text.IsEmpty())
        return;
    if (text.Find(u';') < 0) {
        CStringW one = text;
        names.Add(one.Trim());
        return;
    }
    int start = 0;
    for (;;) {
        const int end = text.Find(u';', start);
        CStringW part = text.Mid(start, (end < 0 ? text.GetLength() : end) - start);
        if (!part.Trim().IsEmpty())
            names.Add(part);
        if (end < 0)
            break;
        start = end + 1;
    }
}

int CLocalizedCountryInfo::CompareLocalizedCountryItem(const CLocalizedCountryInfo& a, const CLocalizedCountryInfo& b)
{
    if (a.m_nWeight != b.m_nWeight)
        return a.m_nWeight > b.m_nWeight ? -1 : 1;
    return std::wcscoll(FoldedForCollation(a.m_sLocalizedName).c_str(), FoldedForCollation(b.m_sLocalizedName).c_str());
}

void CLocalizedCountryInfo::GetLocalizedCountries(ZOT::CZotArray<CLocalizedCountryInfo>& list)
{
    const bool english = InterfaceIsEnglish();
    list.RemoveAll();
    for (int i = 0; i < QVB_COUNTRIES_SIZE; ++i) {
        const QvCountryRow& row = QVB_COUNTRIES[i];
        const CStringW name(row.name);
        CWeight weight = weightOrdinary;
        if (name.CompareNoCase(u"Other") == 0)
            weight = weightLast;
        else if (english && name.CompareNoCase(u"United States") == 0)
            weight = weightFirst;
        list.Add(CLocalizedCountryInfo(name, CStringW(row.code), CStringW(row.countryClass),
                                       CStringW(row.callingCode), weight));
    }
    std::sort(list.GetData(), list.GetData() + list.GetCount(), [](const CLocalizedCountryInfo& a, const CLocalizedCountryInfo& b) {
        return CompareLocalizedCountryItem(a, b) < 0;
    });
}
