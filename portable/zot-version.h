#pragma once
// Four-part version numbers a.b.c.d, as servers report them after their
// product token and as the update check compares release ranges.

#include <cstdint>

#include "zot-string.h"

/**
 * A version a.b.c.d of four 8-bit parts, with the free text that followed it
 * in the text it was read from. Ordered by its parts, first to last; the
 * text takes no part in the order.
 */
class ZotVerVector
{
public:
    uint8_t a = 0;
    uint8_t b = 0;
    uint8_t c = 0;
    uint8_t d = 0;
    /** What followed the version after the first space; empty when none. */
    CStringA m_sText;

    /** 0.0.0.0 with an empty text. */
    ZotVerVector() = default;

    /**
     * The version a.b.c.d with an empty text. A part outside 0..255 cannot
     * be held; such a version is 0.0.0.0 rather than a different, wrapped one.
     */
    ZotVerVector(int first, int second, int third, int fourth);

    /**
     * Reads a version from text such as "5.1.2.7 beta": the text after the
     * first space becomes m_sText, the part before it is read as up to four
     * decimal numbers joined by "." (leading white space and a sign are
     * accepted before each, anything after the fourth is ignored). Parts not
     * given are 0, so "2.1.1" is 2.1.1.0. Text that does not start with a
     * number, or a part outside 0..255, gives 0.0.0.0 (the text is kept).
     * Never fails otherwise.
     */
    explicit ZotVerVector(const CStringA& text);
    explicit ZotVerVector(const char* text) : ZotVerVector(CStringA(text)) {}

    /** Sets the four parts to 0 and leaves the text. */
    void Empty() noexcept { a = b = c = d = 0; }
    /** True for 0.0.0.0 (a version that was not given or did not read). */
    bool IsEmpty() const noexcept { return (a | b | c | d) == 0; }

    /** True when the first differing part is larger, or all four are equal. */
    bool operator>=(const ZotVerVector& other) const noexcept;
    bool operator<(const ZotVerVector& other) const noexcept { return !(*this >= other); }
};
