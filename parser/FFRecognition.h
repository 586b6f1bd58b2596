#pragma once
// Recognising which identity field a page field asks for.
//
// What a page shows about a field (its caption, its name attribute, the
// texts of its options) is compared with the recognition rules of the
// template identity: every string of a rule must be found in the caption,
// and among the rules that match, the one with more words wins, then the one
// found nearer to the end of the caption (where a label names its field).
// CStringMatch holds the outcome of one such comparison; the form filler
// keeps the best one. ChooseSelectOption picks the option of a select list
// or radio group that fits a value, by its words or, for a number, by the
// ranges the option texts name.
//
// Captions and rules reach this code normalised (CMatchStringData), so all
// texts compared here are lower-case and compared unit by unit.

#include <cstdint>

#include "FFIdentity.h"
#include "FFMatchString.h"
#include "zot-list.h"
#include "zot-string.h"

/** The result of matching a caption against a rule or a field's format. */
class CStringMatch
{
public:
    /** Unmatched, weight and distance 0, no field. */
    CStringMatch() = default;
    /** Matches one rule against a caption; the weight is the rule's word
     *  count. */
    CStringMatch(const CFieldRule& rule, const CMatchStringData& caption, bool bIsName, bool bNameOnly);
    /** Matches the match strings of a field's format (and a custom field's
     *  caption) against a caption and keeps the best. bNameOnly without
     *  bIsName is a caller error (reported; matching goes on). */
    CStringMatch(const CIdentityField& field, const CMatchStringData& caption, bool bIsName, bool bNameOnly);
    /** Matched when a page field's option texts (radio captions or select
     *  options) look like the field's select values: the field's current
     *  value, and for a select-type format every option's value and texts,
     *  found among the options in substring mode. */
    CStringMatch(CIdentityField& field, const ZOT::CZotArray<CStringW>& options, const CIdentity& identity);

    /**
     * Matches a list of match strings against a caption: all must be found
     * (an empty list matches). The distance becomes the smallest of theirs.
     * With bIsName the strings are compared run together and must belong to
     * the pass (name-only strings only in the name-only pass).
     */
    void Init(const CQVList<CMatchStringData>& strings, const CMatchStringData& caption, int32_t precision,
              bool bIsName, bool bNameOnly, int32_t weight);
    /** Matches one match string, exact when it is marked so; its word count
     *  is the weight. Stays unmatched when it does not belong to the pass. */
    void InitNonReduced(const CMatchStringData& match, const CMatchStringData& caption, bool bIsName,
                        bool bNameOnly);

    /**
     * Compares one rule text with one caption text.
     * @return -1 when the rule is not found (an empty text and a rule text
     *         beginning with "$" never match), else the number of characters
     *         between the last counting occurrence and the end of the caption
     *         (precision 1: 0 when the texts are equal). A CJK rule sets
     *         m_nWeight to the number of characters it matched.
     */
    int StringCorresponds(const CStringW& rule, const CStringW& caption, int32_t precision, bool bSkipBoundaries);

    /** True when this result ranks strictly above other: matched, and other
     *  unmatched, or a larger weight, or an equal weight at a smaller
     *  distance. */
    bool operator>(const CStringMatch& other) const;

    /**
     * Chooses the option text that fits a value.
     * @param value2       a second form of the value (ignored when empty)
     * @param alternatives further forms (may be null)
     * @param bSubstringMode decide by how many value forms occur among the
     *        options (for telling whether a field is this kind of select);
     *        otherwise pick the option where the value is found first and
     *        tightest, or for a number the option whose range holds it
     * @return the option's index, or -1 when none fits
     */
    static int ChooseSelectOption(const CStringW& value, const CStringW& value2,
                                  const CQVList<CStringW>* alternatives, const ZOT::CZotArray<CStringW>& options,
                                  bool bSkipBoundaries, bool bSubstringMode);

    int8_t m_bMatched = 0;
    int32_t m_nWeight = 0;
    /** Characters between the match and the end of the caption; -1 when no
     *  string produced one. */
    int32_t m_nDistance = 0;
    /** The identity field the result stands for; set by the form filler. */
    CIdentityField* m_pField = nullptr;
};

/**
 * Reads a number at the start of text: digits with group separators ("," or
 * "."; a last separator followed by exactly two digits, or of the other kind
 * than an earlier one, is the decimal point and what follows is dropped),
 * currency signs skipped, a "k" or "K" after it multiplying by 1000.
 * @param consumed set to the number of characters taken
 * @return false when no digit was read, when points and commas alternate as
 *         group separators, or when the number does not fit in 64 bits
 */
bool QvReadNumber(const CStringW& text, int64_t& value, int& consumed);
