/*
 * Splits a pasted text in two passes: the first decides whether it still counts as a phone number,
 * the second cuts it with the character test that this decision selects.
 */
#include "QvInsertedString.h"

namespace {

bool IsPartSeparator(char16_t c)
{
    for (const char16_t* s = u":-) /,.;("; *s; ++s)
        if (*s == c)
            return true;
    return false;
}

bool IsPhoneCharacter(char16_t c)
{
    return c == u'+' || (c >= u'0' && c <= u'9');
}

} // namespace

void QvParseInsertedString(const CStringW& text, ZOT::CZotArray<CParsedStringPart>& parts, bool phone,
                           bool& isPhone)
{
    const int length = text.GetLength();
    if (phone && isPhone) {
        int others = 0;
        for (int i = 0; i < length; ++i) {
            const char16_t c = text[i];
            if (IsPartSeparator(c) || IsPhoneCharacter(c)) {
                // Only an unbroken run counts: "ext" between two numbers makes three and ends the
                // phone reading, while "ab 12 cd" never gets past two.
                others = 0;
            } else if (++others == 3) {
                isPhone = false;
                break;
            }
        }
    } else {
        isPhone = false;
    }

    const auto inPart = [&isPhone](char16_t c) { return isPhone ? IsPhoneCharacter(c) : !IsPartSeparator(c); };
    for (int i = 0; i < length;) {
        if (!inPart(text[i])) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < length && inPart(text[i]))
            ++i;
        // The scan gets here only from a character that belongs to a part, so no empty part is
        // added.
        parts.Add(CParsedStringPart{text.Mid(start, i - start), start});
    }
}
