#pragma once
// Normalisation of captions and rule texts for field recognition.
//
// A caption ("First Name (as in passport):") or a rule string is reduced to
// lower-case, accent-folded words, with round and square brackets kept as
// "(" and ")" tokens, so that captions and rules can be compared word by word
// and bracketed remarks can be told apart from the words that name a field.
// CMatchStringData adds the compact form (the words run together, used for
// page-field names) and the two markers a rule text may begin with: "@"
// (meant for page-field names only) and "=" (must equal the whole caption).
//
// Everything here works on the caller's objects and keeps no state.

#include <cstdint>

#include "zot-list.h"
#include "zot-string.h"

/** True for the characters that make up words: the library's alphanumerics
 *  and "#", "&", "@" and U+2605 (black star, the gap marker of rules). */
bool QvIsWordChar(char16_t c);

/** True when the text holds a unit in U+3000..U+DFFF (scripts written
 *  without blanks between words). */
bool QvIsCJKText(const CStringW& text);

/** The normalised form of one text. */
class CTitleStringData
{
public:
    CTitleStringData() = default;
    explicit CTitleStringData(const CStringW& text) { Build(text); }
    CTitleStringData& operator=(const CStringW& text)
    {
        Build(text);
        return *this;
    }

    /** Back to the default state: no words, balanced, no brackets. */
    void Clear();

    /** All words with "(" and ")" tokens, single blanks between tokens; a
     *  blank leads when the text begins with a separator other than a
     *  bracket and ends it when the text ends with a separator. */
    CStringW m_sWords;
    /** Words outside brackets, single blanks, no blank at either end. */
    CStringW m_sOuterWords;
    /** Words inside brackets, likewise. */
    CStringW m_sInnerWords;
    /** 0 when a bracket closed with none open or brackets were left open. */
    int8_t m_bBalanced = 1;
    /** 1 when the text held any of ( [ ) ]. */
    int8_t m_bHasBrackets = 0;
    /** Number of words, inside and outside brackets. */
    int16_t m_nWordsCount = 0;

private:
    void Build(const CStringW& text);
};

/** One caption or rule string prepared for matching. */
class CMatchStringData
{
public:
    CMatchStringData() = default;
    /** Builds from a caption or rule text: trims it, takes a leading "@"
     *  (only when the text is longer than one character) and then "=" as
     *  markers, and normalises the rest. */
    explicit CMatchStringData(CStringW text);

    /** "@" when name-only, then "=" when exact, then the words. */
    CStringW GetStringRepresentation() const;

    CTitleStringData m_Title;
    /** The words with every non-word character removed. */
    CStringW m_sCompact;
    int8_t m_bNameOnly = 0;
    int8_t m_bExact = 0;
};

/**
 * Rewrites text in place into the rule vocabulary: lower-cases it and
 * replaces every whole word found in the built-in word table (foreign and
 * abbreviated words); separators are copied unchanged.
 */
void QvTranslateWords(CStringW& text);

/**
 * Normalises one option or value text (trimmed; for CJK texts the blanks are
 * removed from its word strings) and appends its normalised form to titles
 * and its words to words, each only when given.
 */
void QvNormalizeSelectValue(const CStringW& value, ZOT::CZotArray<CTitleStringData>* titles,
                            ZOT::CZotArray<CStringW>* words);

// The normalised forms hold only strings and plain numbers.
ZOT_DECLARE_RELOCATABLE(CTitleStringData);
ZOT_DECLARE_RELOCATABLE(CMatchStringData);
