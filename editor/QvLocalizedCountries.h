#pragma once
// The countries an identity can be set to, with their names in the user's
// interface language, in the order the identity editor offers them.

#include <cstdint>
#include <type_traits>

#include "zot-list.h"
#include "zot-string.h"

/** One country of the built-in table, localised. */
class CLocalizedCountryInfo
{
public:
    using ZotRelocatable = std::true_type;
    /** Place in the list: 2 first, 1 by name, 0 last. */
    enum CWeight : int32_t {
        weightLast = 0,
        weightOrdinary = 1,
        weightFirst = 2,
    };

    CLocalizedCountryInfo() = default;
    /**
     * A country by its English key name; the localised name and the
     * alternative names are looked up in the groups "Country" and
     * "CountryAlt" of the string table.
     */
    CLocalizedCountryInfo(const CStringW& name, const CStringW& code, const CStringW& phonePrefixMode,
                          const CStringW& callingCode, CWeight weight);

    /**
     * Empties list and fills it with every country of the table, ordered:
     * in English "United States" first, "Other" always last, the rest by
     * localised name in the collation of the user's locale (from the
     * environment), ignoring case.
     */
    static void GetLocalizedCountries(ZOT::CZotArray<CLocalizedCountryInfo>& list);
    /** Larger weight first, then by localised name (locale collation,
     *  ignoring case). @return negative, zero or positive */
    static int CompareLocalizedCountryItem(const CLocalizedCountryInfo& a, const CLocalizedCountryInfo& b);
    /**
     * The alternative names in text: its parts between ";", trimmed, empty
     * parts dropped. A text without ";" is one name, so blanks alone give
     * one empty name; an empty text gives none.
     */
    static void SplitAlternativeNames(const CStringW& text, ZOT::CZotArray<CStringW>& names);

    CStringW m_sName;
    CStringW m_sLocalizedName;
    ZOT::CZotArray<CStringW> m_aAlternativeNames;
    CStringW m_sCode;
    CStringW m_sPhonePrefixMode;
    CStringW m_sCallingCode;
    CWeight m_nWeight = weightOrdinary;
};
