#pragma once
// Cutting a text pasted into an identity field into the parts that go into
// consecutive fields: the words of a name, the digit groups of a phone
// number.

#include <type_traits>

#include "zot-list.h"
#include "zot-string.h"

/** One part of a pasted text and where it starts in that text. */
struct CParsedStringPart
{
    using ZotRelocatable = std::true_type;
    CStringW m_sText;
    int m_nStart = 0;
};

/**
 * Appends the parts of text to parts, in text order.
 *
 * With phone set and isPhone coming in true, the text still counts as a
 * phone number unless it holds three characters in a row that are neither
 * separators (":-) /,.;(") nor phone characters ("+" and digits); in every
 * other case isPhone becomes false. A phone number is cut into its runs of
 * phone characters, any other text into its runs of non-separators.
 */
void QvParseInsertedString(const CStringW& text, ZOT::CZotArray<CParsedStringPart>& parts, bool phone,
                           bool& isPhone);
