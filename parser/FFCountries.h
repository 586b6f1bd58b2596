#pragma once
// The built-in country table of the rule base: each country's name, its
// three-letter code and a one-digit class, as the page script receives them,
// and its international calling code, which the identity editor offers.
// The names and codes are the ones stored in identities, kept as they are
// even where the standard lists now spell them otherwise.

struct QvCountryRow
{
    const char* name;
    const char* code;
    /** The phone-prefix mode of an identity of this country: "0", "1" or "2". */
    const char* countryClass;
    /** International calling code, digits only ("0" for "Other"). */
    const char* callingCode;
};

extern const QvCountryRow QVB_COUNTRIES[];
extern const int QVB_COUNTRIES_SIZE;
