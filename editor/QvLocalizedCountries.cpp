#include "QvLocalizedCountries.h"

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <cwctype>
#include <string>
#include <wctype.h>

#include "FFCountries.h"
#include "FFIdentity.h"
#include "MacLocalizations.h"

namespace {

/**
 * The collation and character classes of the user's locale, as the
 * environment names them. The programs keep the process's own collation at
 * "C", so the list asks for the user's one itself.
 */
class CUserCollation
{
public:
    CUserCollation()
    {
        const int mask = LC_COLLATE_MASK | LC_CTYPE_MASK;
        m_locale = ::newlocale(mask, "", locale_t(0));
        if (!m_locale)
            m_locale = ::newlocale(mask, "C.UTF-8", locale_t(0));
    }
    ~CUserCollation()
    {
        if (m_locale)
            ::freelocale(m_locale);
    }
    CUserCollation(const CUserCollation&) = delete;
    CUserCollation& operator=(const CUserCollation&) = delete;

    /** Collation order of a and b ignoring case. */
    int Compare(const CStringW& a, const CStringW& b) const
    {
        const std::wstring x = Folded(a), y = Folded(b);
        return m_locale ? ::wcscoll_l(x.c_str(), y.c_str(), m_locale) : std::wcscmp(x.c_str(), y.c_str());
    }

private:
    /** The text as wide characters of the C library, in lower case. */
    std::wstring Folded(const CStringW& text) const
    {
        std::wstring out;
        out.reserve(size_t(text.GetLength()));
        const int length = text.GetLength();
        for (int i = 0; i < length; ++i) {
            char32_t c = text[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
                c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            const wint_t lower = m_locale ? ::towlower_l(wint_t(c), m_locale) : std::towlower(wint_t(c));
            out.push_back(wchar_t(lower));
        }
        return out;
    }

    locale_t m_locale = locale_t(0);
};

int CompareCountries(const CLocalizedCountryInfo& a, const CLocalizedCountryInfo& b, const CUserCollation& collation)
{
    if (a.m_nWeight != b.m_nWeight)
        return a.m_nWeight > b.m_nWeight ? -1 : 1;
    return collation.Compare(a.m_sLocalizedName, b.m_sLocalizedName);
}

/**
 * Whether the user's first preferred language is English itself. A language
 * the programs have no translation for is not English: its user gets no
 * country put first. With no language set at all (the "C" locale) the
 * programs speak English, and so does the list.
 */
bool InterfaceIsEnglish()
{
    const CStringW language = MacPreferredSystemLanguage();
    return language.IsEmpty() || language == u"en";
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
    const CUserCollation collation;
    return CompareCountries(a, b, collation);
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
    const CUserCollation collation;
    std::sort(list.GetData(), list.GetData() + list.GetCount(),
              [&collation](const CLocalizedCountryInfo& a, const CLocalizedCountryInfo& b) {
                  return CompareCountries(a, b, collation) < 0;
              });
}
