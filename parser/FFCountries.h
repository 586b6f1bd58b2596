#pragma once
// The built-in country table of the rule base: each country's name, its
// three-letter code and a one-digit class, as the page script receives them.

struct QvCountryRow
{
    const char* name;
    const char* code;
    const char* countryClass;
};

extern const QvCountryRow QVB_COUNTRIES[];
extern const int QVB_COUNTRIES_SIZE;
