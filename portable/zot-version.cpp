#include "zot-version.h"

namespace {

bool IsScanSpace(char ch) noexcept
{
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

bool FitsPart(int value) noexcept
{
    return value >= 0 && value <= 255;
}

} // namespace

ZotVerVector::ZotVerVector(int first, int second, int third, int fourth)
{
    if (FitsPart(first) && FitsPart(second) && FitsPart(third) && FitsPart(fourth)) {
        a = static_cast<uint8_t>(first);
        b = static_cast<uint8_t>(second);
        c = static_cast<uint8_t>(third);
        d = static_cast<uint8_t>(fourth);
    }
}

ZotVerVector::ZotVerVector(const CStringA& text)
{
    CStringA version = text;
    const int space = text.Find(' ');
    if (space >= 0) {
        m_sText = text.Mid(space + 1);
        version = text.Left(space);
    }

    // Numbers are read the way "%d" reads them (white space, then a sign,
    // then digits), but bounded: a part above 255 makes the whole text
    // "not a version" instead of wrapping into a smaller, wrong one.
    const char* p = version.GetString();
    int parts[4] = {0, 0, 0, 0};
    int count = 0;
    bool fits = true;
    while (count < 4) {
        while (IsScanSpace(*p))
            ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') {
            negative = *p == '-';
            ++p;
        }
        if (*p < '0' || *p > '9')
            break;
        int value = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            if (value <= 255)
                value = value * 10 + (*p - '0');
        }
        if (negative && value != 0)
            fits = false;
        if (value > 255)
            fits = false;
        parts[count++] = value;
        if (*p != '.')
            break;
        ++p;
    }
    if (count == 0 || !fits)
        return;
    a = static_cast<uint8_t>(parts[0]);
    b = static_cast<uint8_t>(parts[1]);
    c = static_cast<uint8_t>(parts[2]);
    d = static_cast<uint8_t>(parts[3]);
}

bool ZotVerVector::operator>=(const ZotVerVector& other) const noexcept
{
    if (a != other.a)
        return a > other.a;
    if (b != other.b)
        return b > other.b;
    if (c != other.c)
        return c > other.c;
    return d >= other.d;
}
