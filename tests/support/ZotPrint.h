#pragma once
// Lets GoogleTest print the library's strings readably in failure messages:
// ASCII as it is, other units as \uXXXX (wide) or \xXX (narrow).

#include <cstdio>
#include <ostream>
#include <string>

#include "zot-string.h"

namespace kvtest {

inline std::string Printable(const char16_t* s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            out += char(c);
        } else {
            char item[8];
            std::snprintf(item, sizeof item, "\\u%04X", unsigned(c));
            out += item;
        }
    }
    return out;
}

inline std::string Printable(const CStringW& s)
{
    return Printable(s.GetString(), s.GetLength());
}

inline std::string Printable(const CStringA& s)
{
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s.GetString()[i]);
        if (c < 0x80) {
            out += char(c);
        } else {
            char item[8];
            std::snprintf(item, sizeof item, "\\x%02X", unsigned(c));
            out += item;
        }
    }
    return out;
}

} // namespace kvtest

namespace ZOT {

inline void PrintTo(const CStringW& s, std::ostream* os)
{
    *os << "u\"" << kvtest::Printable(s) << "\"";
}

inline void PrintTo(const CStringA& s, std::ostream* os)
{
    *os << "\"" << kvtest::Printable(s) << "\"";
}

} // namespace ZOT
