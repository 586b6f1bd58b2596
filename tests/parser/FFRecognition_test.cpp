/*
 * Tests how a caption, a page field name or a list of options is matched to an identity field. The
 * first tests cover the parts: comparing one rule string with one caption, weighing a whole rule,
 * ranking two matches, reading numbers, choosing a select option and checking a page field against
 * a format. The fixture then loads the built-in rules once and searches them, keeping the highest
 * ranking match. The ranking ties the two halves together: a match beats a non-match, then the
 * larger weight wins, then the smaller distance to the end of the caption.
 */
#include "FFRecognition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FFPageField.h"
#include "FFTemplate.h"
#include "support/AssertCapture.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

CStringW Wide(const std::string& s)
{
    return QvUtf8ToUnicode(s.c_str());
}

ZOT::CZotArray<CStringW> Texts(const std::vector<const char16_t*>& texts)
{
    ZOT::CZotArray<CStringW> out;
    for (const char16_t* t : texts)
        out.Add(t);
    return out;
}

// Rule strings and alternative values are passed as linked lists while option texts are passed as
// arrays, hence a second builder.
CQVList<CStringW> List(const std::vector<const char16_t*>& texts)
{
    CQVList<CStringW> out;
    for (const char16_t* t : texts)
        out.AddTail(t);
    return out;
}

// ---- one rule text against one caption text -----------------------------------------------

TEST(CStringMatch, StringCorrespondsFindsWholeWordsAndMeasuresTheDistanceToTheEnd)
{
    struct Case
    {
        const char* what;
        const char16_t* rule;
        const char16_t* caption;
        // 1 asks for the whole caption to be equal and 0 for the rule to occur somewhere in it.
        // Other values raise an assertion, as the end of this test shows.
        int32_t precision;
        // When true, the rule may begin or end in the middle of a word, so "name" is found in
        // "username".
        bool skip;
        // -1 means no match; otherwise it is the number of characters left after the last
        // occurrence. Zero is therefore the best match and must not be read as false.
        int result;
        int weight; // m_nWeight afterwards (it starts at 7)
    };
    // In "name of the name holder" the second "name" decides, and " holder" leaves 7. With a gap
    // marker the count runs from the start of the last piece: "nam" starts at 15 of 19 characters,
    // which gives 4. For CJK text blanks are dropped on both sides, and the weight becomes the
    // length of the rule without blanks, with a gap marker counted, so three units give 3.
    const Case cases[] = {
        {"empty rule", u"", u"name", 0, false, -1, 7},
        {"empty caption", u"name", u"", 0, false, -1, 7},
        {"rule beginning with $", u"$name", u"$name", 1, false, -1, 7},
        {"exact, equal", u"first name", u"first name", 1, false, 0, 7},
        {"exact, longer caption", u"first name", u"your first name", 1, false, -1, 7},
        {"inside another word", u"name", u"username", 0, false, -1, 7},
        {"whole word", u"name", u"user name ", 0, false, 1, 7},
        {"boundaries skipped", u"name", u"username", 0, true, 0, 7},
        {"the last occurrence decides", u"name", u"name of the name holder", 0, false, 7, 7},
        {"several occurrences", u"aa", u"aa aa", 0, false, 0, 7},
        {"gap marker", u"first\u2605name", u"first and last name", 0, false, 4, 7},
        {"gap marker needs no boundaries", u"irst\u2605nam", u"first and last name", 0, false, 4, 7},
        {"gap marker, pieces out of order", u"name\u2605first", u"first and last name", 0, false, -1, 7},
        {"gap marker last is a plain character", u"name\u2605", u"a name\u2605", 0, false, 0, 7},
        {"CJK across blanks", u"\u4F4F\u6240", u"\u4F4F \u6240 1", 0, false, 1, 2},
        {"CJK inside a run", u"\u540D\u524D", u"\u304A\u540D\u524D\u3092", 0, false, 1, 2},
        {"CJK exact", u"\u6C0F \u540D", u"\u6C0F\u540D", 1, false, 0, 2},
        {"CJK gap", u"\u59D3\u2605\u540D", u"\u59D3 \u3068 \u540D", 0, false, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CStringMatch m;
        // A value that no row produces by itself, so it shows that the weight is written for CJK
        // rules and left alone for the others.
        m.m_nWeight = 7;
        EXPECT_EQ(m.StringCorresponds(c.rule, c.caption, c.precision, c.skip), c.result);
        EXPECT_EQ(m.m_nWeight, c.weight);
    }

    // Made just before the bad call so that the assertion for precision 2 is recorded and can be
    // checked. The call must still return -1.
    kvtest::AssertCapture capture;
    CStringMatch m;
    EXPECT_EQ(m.StringCorresponds(u"name", u"name", 2, false), -1);
    EXPECT_TRUE(capture.Mentions(u"FALSE"));
}

// ---- rules, fields and ordering ---------------------------------------------------------

TEST(CStringMatch, RuleIsAConjunctionWeighedByItsLongestString)
{
    struct Case
    {
        const char* what;
        std::vector<const char16_t*> strings;
        // Applies to the rule as a whole; 1 makes it compare complete captions, so "first" does
        // not match "First name".
        int32_t precision;
        const char16_t* caption;
        bool isName;
        bool nameOnly;
        bool matched;
        // The word count of the longest string in the rule. It is filled in even when the rule
        // does not match, so a weight alone does not prove a match.
        int weight;
        // The smallest distance among the strings. -1 on a matching row means that no string had
        // words to measure.
        int distance;
    };
    // For "Zip / City" both strings are found, and "city" at the very end makes the distance 0.
    // "Your last name:" also gets 0, because a rule without brackets is held against the trimmed
    // outer words. In the page name "billing_zipcode1" the compact "zipcode" is found with one
    // character after it, so the distance is 1, while the weight stays at the 2 words of "zip
    // code".
    const Case cases[] = {
        {"one string", {u"last name"}, 0, u"Your last name:", false, false, true, 2, 0},
        {"nearer to the end", {u"name"}, 0, u"Name of the name holder", false, false, true, 1, 7},
        {"all strings, smallest distance", {u"zip", u"city"}, 0, u"Zip / City", false, false, true, 1, 0},
        {"one string missing", {u"zip", u"city"}, 0, u"Zip code", false, false, false, 1, -1},
        {"exact rule", {u"= first"}, 1, u"First:", false, false, true, 1, 0},
        {"exact rule, more words", {u"first"}, 1, u"First name", false, false, false, 1, -1},
        {"strings without words", {u"", u"  "}, 0, u"Anything", false, false, true, 0, -1},
        // Remarks in brackets do not name the field...
        {"bracketed caption words ignored", {u"passport"}, 0, u"Name (as in passport)", false, false, false, 1,
         -1},
        // ... unless the rule itself has brackets.
        {"bracketed rule", {u"name (passport)"}, 0, u"Name (passport)", false, false, true, 2, 0},
        // A CJK rule weighs its characters, not its one word.
        {"CJK rule", {u"\u90F5\u4FBF\u756A\u53F7"}, 0, u"\u90F5\u4FBF \u756A\u53F7:", false, false, true, 4, 0},
        {"name: compact, anywhere", {u"zip code"}, 0, u"billing_zipcode1", true, false, true, 2, 1},
        {"name-only string outside the name-only pass", {u"@zip"}, 0, u"zip", true, false, false, 1, -1},
        {"name-only string in the name-only pass", {u"@zip"}, 0, u"zip", true, true, true, 1, 0},
        {"plain string in the name-only pass", {u"zip"}, 0, u"zip", true, true, false, 1, -1},
        {"name-only string for a visible caption", {u"@zip"}, 0, u"zip", false, false, true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CFieldRule rule(List(c.strings), c.precision);
        const CStringMatch m(rule, CMatchStringData(c.caption), c.isName, c.nameOnly);
        EXPECT_EQ(m.m_bMatched != 0, c.matched);
        EXPECT_EQ(m.m_nWeight, c.weight);
        // Rows that do not match hold -1 as a filler, and their distance is not part of what is
        // promised.
        if (c.matched) {
            EXPECT_EQ(m.m_nDistance, c.distance);
        }
        // A match built from a bare rule has no field behind it, so callers must not follow this
        // pointer without a check.
        EXPECT_EQ(m.m_pField, nullptr);
    }
}

TEST(CStringMatch, RanksByWeightThenNearnessToTheEnd)
{
    // Sets the members directly, so the ranking is tested apart from the matching that normally
    // fills them.
    auto make = [](bool matched, int weight, int distance) {
        CStringMatch m;
        m.m_bMatched = matched;
        m.m_nWeight = weight;
        m.m_nDistance = distance;
        return m;
    };
    struct Case
    {
        const char* what;
        CStringMatch a;
        CStringMatch b;
        bool above;
    };
    // Weight comes before distance: 2 words at distance 30 beat 1 word at distance 0. A match
    // without words, with weight 0 and distance -1, still beats a non-match of weight 9. Equal
    // matches are not above each other, which lets a search with this operator keep the first one
    // it met.
    const Case cases[] = {
        {"more words at any distance", make(true, 2, 30), make(true, 1, 0), true},
        {"fewer words", make(true, 1, 0), make(true, 2, 30), false},
        {"equal words, nearer", make(true, 1, 0), make(true, 1, 5), true},
        {"equal words, farther", make(true, 1, 5), make(true, 1, 0), false},
        {"equal", make(true, 1, 5), make(true, 1, 5), false},
        {"matched above unmatched", make(true, 0, -1), make(false, 9, 0), true},
        {"unmatched never above", make(false, 9, 0), make(true, 0, -1), false},
        {"two unmatched", make(false, 2, 0), make(false, 1, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a > c.b, c.above);
    }
}

TEST(CStringMatch, FieldKeepsItsBestMatchString)
{
    CIdentityField field;
    field.m_sName = u"Phone";
    // Four alternatives separated by semicolons, of which one needs the whole caption and one is
    // for page field names. Unlike the strings of a rule, a single one is enough.
    field.m_Format.SetMatchesString(u"phone; = telephone; home phone number; @tel");

    struct Case
    {
        const char* what;
        const char16_t* caption;
        bool isName;
        bool nameOnly;
        bool matched;
        int weight;
        int distance;
    };
    // "Home phone number" contains "phone" as well, but the string with 3 words outranks it.
    // "Telephone" is found through the exact string, since "phone" does not start at a word
    // boundary there; with more words after it the exact string fails too.
    const Case cases[] = {
        {"longest string wins", u"Home phone number", false, false, true, 3, 0},
        {"one word", u"Phone (daytime)", false, false, true, 1, 0},
        {"exact string needs the whole caption", u"Telephone", false, false, true, 1, 0},
        {"exact string, other words", u"Telephone of the office", false, false, false, 0, 0},
        {"no string", u"Fax", false, false, false, 0, 0},
        {"name-only string in the name-only pass", u"tel", true, true, true, 1, 0},
        {"name pass without the name-only strings", u"billingphone", true, false, true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CStringMatch m(field, CMatchStringData(c.caption), c.isName, c.nameOnly);
        EXPECT_EQ(m.m_bMatched != 0, c.matched);
        // The zeros in rows without a match are fillers and are not compared.
        if (c.matched) {
            EXPECT_EQ(m.m_nWeight, c.weight);
            EXPECT_EQ(m.m_nDistance, c.distance);
        }
    }

    // A custom field's caption recognises it too.
    CIdentityField custom;
    custom.m_Format.SetCustom(u"Loyalty card", u"member number");
    EXPECT_TRUE(CStringMatch(custom, CMatchStringData(CStringW(u"Your loyalty card")), false, false).m_bMatched);
    EXPECT_TRUE(CStringMatch(custom, CMatchStringData(CStringW(u"Member number")), false, false).m_bMatched);

    // A name-only search of a visible caption is a caller error.
    kvtest::AssertCapture capture;
    // The text would fit the @tel string, so the missing match comes from the refused combination
    // of arguments and not from the words.
    const CStringMatch wrong(field, CMatchStringData(CStringW(u"tel")), false, true);
    EXPECT_TRUE(capture.Mentions(u"!bNameOnly || bIsName"));
    EXPECT_FALSE(wrong.m_bMatched);
}

// ---- numbers and options --------------------------------------------------------------------

TEST(QvReadNumber, ReadsGroupedAndDecimalNumbers)
{
    struct Case
    {
        const char16_t* text;
        bool ok;
        int64_t value;
        // Characters used up from the start, reported on failure as well. The end of a number is
        // found through this, as with "18-25", where 2 leaves the dash to the caller.
        int consumed;
    };
    // Two digits after the last separator are decimals and are cut off, not rounded: "1,234.56"
    // gives 1234. Three digits are a group, so "1.234" gives 1234. A k directly after the digits
    // multiplies by 1000, and a blank before it ends the number. The limit applies after
    // multiplying: 9223372036854775k still fits in 64 bits and 9223372036854776k does not.
    const Case cases[] = {
        {u"1,234.56", true, 1234, 8},
        {u"1.234,56", true, 1234, 8},
        {u"12.50", true, 12, 5},
        {u"1.234", true, 1234, 5},
        {u"1.5", true, 15, 3},
        {u"$5k", true, 5000, 3},
        {u"25k", true, 25000, 3},
        {u"25 k", true, 25, 2},
        {u"1,000,000", true, 1000000, 9},
        {u"1,234.567.8", false, 0, 11},
        {u".5", false, 0, 0},
        {u"", false, 0, 0},
        {u"abc", false, 0, 0},
        {u"\u00A3 1", false, 0, 1},
        {u"18-25", true, 18, 2},
        {u"12,,5", true, 12, 2},      // a second separator gives back the first
        {u"$1\u00A52\u00A23", true, 123, 6}, // currency signs are skipped wherever they stand
        {u"99 years", true, 99, 2},
        {u"9223372036854775807", true, 9223372036854775807LL, 19},
        {u"9223372036854775808", false, 0, 19}, // does not fit
        {u"9223372036854775k", true, 9223372036854775000LL, 17},
        {u"9223372036854776k", false, 0, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.text)));
        // Both start at -1, which no row expects, so an output that was not written shows up as a
        // failure.
        int64_t value = -1;
        int consumed = -1;
        EXPECT_EQ(QvReadNumber(c.text, value, consumed), c.ok);
        // On failure the value is left open, and callers should go by the return value.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(consumed, c.consumed);
    }
}

TEST(CStringMatch, ChooseSelectOptionPicksByWordsOrByNumber)
{
    struct Case
    {
        const char* what;
        const char16_t* value;
        const char16_t* value2;
        std::vector<const char16_t*> alternatives;
        std::vector<const char16_t*> options;
        // Allows hits inside words: "Man" then picks "Woman", which it must not do otherwise.
        bool skip;
        // Position in the options, or -1 when nothing fits; an empty option list gives -1 too.
        int index;
    };
    // The edges matter here: 18 must go to "18-25" and not to "Under 18", while 12 and 70 fall to
    // the open ranges at either end.
    const std::vector<const char16_t*> ages = {u"Under 18", u"18-25", u"26-35", u"Over 35"};
    const std::vector<const char16_t*> states = {u"New York (NY)", u"NY"};
    // "York" takes "York City", where it stands at position 0, over "Old New York", where it
    // stands at 8. Among options with the same position the one with the least extra text wins.
    // For numbers an equal text comes first, then a range holding the number, then a number at
    // most one away: 5 picks "4 items" from 1, 4, 10 and 20.
    const Case cases[] = {
        {"number in a range", u"30", u"", {}, ages, false, 2},
        {"number below the first", u"12", u"", {}, ages, false, 0},
        {"number above the last", u"70", u"", {}, ages, false, 3},
        {"number on a range's edge", u"18", u"", {}, ages, false, 1},
        {"bracketed part not looked at", u"NY", u"", {}, states, false, 1},
        {"value with brackets looks at all words", u"(NY)", u"", {}, states, false, 0},
        {"earliest position wins", u"York", u"", {}, {u"Old New York", u"York City"}, false, 1},
        {"tightest at the same position", u"Visa", u"", {}, {u"Visa Electron", u"Visa", u"Visa Debit"}, false, 1},
        {"whole words only", u"Man", u"", {}, {u"Isle of Mann", u"Woman", u"Man"}, false, 2},
        {"boundaries skipped", u"Man", u"", {}, {u"Woman", u"Other"}, true, 0},
        {"second value", u"Deutschland", u"Germany", {}, {u"France", u"Germany"}, false, 1},
        {"alternatives", u"MasterCard", u"", {u"master card", u"mc"}, {u"Visa", u"MC"}, false, 1},
        {"empty value picks the first empty option", u"", u"", {}, {u"Choose", u"", u" "}, false, 1},
        {"nothing fits", u"Spain", u"", {}, {u"France", u"Germany"}, false, -1},
        {"no options", u"Spain", u"", {}, {}, false, -1},
        {"equal text beats a range", u"2", u"", {}, {u"1-5", u"2"}, false, 1},
        {"a range beats an unequal text", u"2", u"", {}, {u"1-5", u"2 items"}, false, 0},
        {"a number within one counts", u"5", u"", {}, {u"1 item", u"4 items", u"10 items", u"20 items"}, false, 1},
        {"accents folded", u"Zurich", u"", {}, {u"Z\u00FCrich", u"Bern"}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Passed by address, so it needs a name and has to live through the call.
        const CQVList<CStringW> alternatives = List(c.alternatives);
        EXPECT_EQ(CStringMatch::ChooseSelectOption(c.value, c.value2, &alternatives, Texts(c.options), c.skip, false),
                  c.index);
    }
    // The alternatives may also be null. The result is the same as with an empty list, namely the
    // option whose text is "NY" outside brackets.
    EXPECT_EQ(CStringMatch::ChooseSelectOption(u"NY", CStringW(), nullptr, Texts(states), false, false), 1);
}

TEST(CStringMatch, ChooseSelectOptionInSubstringModeCountsHits)
{
    struct Case
    {
        const char* what;
        std::vector<const char16_t*> values; // value, then alternatives
        std::vector<const char16_t*> options;
        // In the rows that succeed this is the last option that was hit, not the one for the first
        // value. The mode tells whether the list as a whole fits, and callers may not take the
        // index as the place of the value.
        int index;
    };
    // Two options equal to a value are enough, one is not, and three are shown to be enough when
    // the values are just part of the options. The same two hits fail among 11 options. One- and
    // two-letter values need a whole option: "Mr" does not count for "Mr Smith", or the index
    // would be 3 and not 1.
    const Case cases[] = {
        {"two full hits", {u"Visa", u"MasterCard", u"Discover"}, {u"Visa", u"MasterCard", u"Amex"}, 1},
        {"one full hit is not enough", {u"Visa", u"MasterCard"}, {u"Visa", u"Amex", u"Discover"}, -1},
        {"three partial hits", {u"Visa", u"Amex", u"Discover"},
         {u"Visa card", u"Amex card", u"Discover card", u"Other"}, 2},
        {"too few hits for many options", {u"Male", u"Female"},
         {u"Male", u"Female", u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i"}, -1},
        {"short values only as whole options", {u"M", u"F", u"Mr"}, {u"M", u"F", u"Mrs Smith", u"Mr Smith"}, 1},
        {"whole words only", {u"man", u"woman"}, {u"Mankind", u"Womanhood", u"Other"}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CQVList<CStringW> alternatives;
        // Starts at 1 because the first value is passed on its own as the main value.
        for (size_t i = 1; i < c.values.size(); ++i)
            alternatives.AddTail(c.values[i]);
        EXPECT_EQ(CStringMatch::ChooseSelectOption(c.values[0], CStringW(), &alternatives, Texts(c.options), false,
                                                   true),
                  c.index);
    }
}

// ---- page-field formats -----------------------------------------------------------------

CInputFieldInfo PageField(QvFieldType kind, const std::vector<const char16_t*>& options = {})
{
    CInputFieldInfo field;
    // InitRadioGroup asserts that the field has no kind yet, so this branch must come before
    // m_eType is assigned and return without reaching that line.
    if (kind == QvFieldRadio) {
        field.InitRadioGroup();
        for (const char16_t* t : options) {
            CRadioOption option;
            option.m_sTitle = t;
            field.AddRadioOption(option);
        }
        return field;
    }
    field.m_eType = kind;
    if (kind == QvFieldSelect) {
        field.m_aSelectOptions = Texts(options);
        // The options are put in by hand, as no page stands behind this field, and the flag has to
        // be set along with the array.
        field.m_bSelectOptionsComputed = 1;
    }
    return field;
}

std::vector<const char16_t*> Numbers(int from, int to)
{
    // Static, so the returned pointers stay valid after the call. The index is not checked, and
    // both limits must lie within 0 to 40.
    static const char16_t* const digits[] = {u"0",  u"1",  u"2",  u"3",  u"4",  u"5",  u"6",  u"7",  u"8",
                                             u"9",  u"10", u"11", u"12", u"13", u"14", u"15", u"16", u"17",
                                             u"18", u"19", u"20", u"21", u"22", u"23", u"24", u"25", u"26",
                                             u"27", u"28", u"29", u"30", u"31", u"32", u"33", u"34", u"35",
                                             u"36", u"37", u"38", u"39", u"40"};
    std::vector<const char16_t*> out;
    // Includes the upper limit: Numbers(1, 31) gives 31 texts and Numbers(0, 36) gives 37.
    for (int i = from; i <= to; ++i)
        out.push_back(digits[i]);
    return out;
}

TEST(CFieldFormat, SatisfiesChecksKindFlagsAndDateSelectSizes)
{
    struct Case
    {
        const char* what;
        const char16_t* fieldName;
        int flags; // 1 text only, 2 select only, 4 number only
        // Number of select options in the identity field's own format; 0 makes it a text format.
        // For the date fields this number tells a day list from a month list.
        int formatOptions;
        QvFieldType kind;
        std::vector<const char16_t*> pageOptions;
        bool satisfies;
    };
    std::vector<const char16_t*> days = Numbers(1, 31);
    std::vector<const char16_t*> months = Numbers(1, 12);
    std::vector<const char16_t*> monthsWithPrompt = months;
    monthsWithPrompt.insert(monthsWithPrompt.begin(), u"Month");
    std::vector<const char16_t*> words = {u"one", u"two", u"3"};
    // A day format of 31 or 32 entries accepts page lists of 31 and 36 but refuses 29 and 37,
    // which leaves room for prompts. A month format of 12 or 14 accepts 12 entries plus a prompt
    // and refuses 11 and 31. Sizes count just for certain fields: "Birth Day" takes a list of 3. A
    // number-only format puts up with one option that is not a plain number, such as "Code" or
    // "+49", but not with two.
    const Case cases[] = {
        {"plain text field", u"City", 0, 0, QvFieldText, {}, true},
        {"text only, text area", u"City", 1, 0, QvFieldTextArea, {}, true},
        {"text only, select", u"City", 1, 0, QvFieldSelect, {u"a"}, false},
        {"text only, check box", u"City", 1, 0, QvFieldCheckbox, {}, false},
        {"text only, radio group", u"City", 1, 0, QvFieldRadio, {u"a"}, false},
        {"select only, text", u"State Or Province", 2, 0, QvFieldText, {}, false},
        {"select only, password", u"State Or Province", 2, 0, QvFieldPassword, {}, false},
        {"select only, radio check", u"State Or Province", 2, 0, QvFieldRadioCheckbox, {}, false},
        {"select only, select", u"State Or Province", 2, 0, QvFieldSelect, {u"NY"}, true},
        {"day select of 31", u"Date Of Birth", 0, 31, QvFieldSelect, days, true},
        {"day select of 29", u"Date Of Birth", 0, 31, QvFieldSelect, Numbers(1, 29), false},
        {"day select of 36", u"Card Expires Day", 0, 32, QvFieldSelect, Numbers(1, 36), true},
        {"day select of 37", u"Card Expires Day", 0, 32, QvFieldSelect, Numbers(0, 36), false},
        {"month select of 13", u"Date Of Birth", 0, 12, QvFieldSelect, monthsWithPrompt, true},
        {"month select of 31", u"Date Of Birth", 0, 14, QvFieldSelect, days, false},
        {"month select of 11", u"Card Expires", 0, 12, QvFieldSelect, Numbers(1, 11), false},
        {"other date format, any size", u"Date Of Birth", 0, 20, QvFieldSelect, Numbers(1, 3), true},
        {"other field, any size", u"Birth Day", 0, 31, QvFieldSelect, Numbers(1, 3), true},
        {"count not looked at for text", u"Date Of Birth", 0, 31, QvFieldText, {}, true},
        {"number only, text", u"Zip Or PostCode", 4, 0, QvFieldText, {}, true},
        {"number only, check box", u"Zip Or PostCode", 4, 0, QvFieldCheckbox, {}, false},
        {"number only, numbers", u"Country Code", 4, 0, QvFieldSelect, {u"Code", u"1", u"44", u" 49 "}, true},
        {"number only, two words", u"Country Code", 4, 0, QvFieldSelect, words, false},
        {"number only, radio", u"Country Code", 4, 0, QvFieldRadio, {u"1", u"44", u"+49"}, true},
        {"number only, radio of words", u"Country Code", 4, 0, QvFieldRadio, {u"+1", u"+44"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CFieldFormat format;
        format.m_bTextOnly = (c.flags & 1) != 0;
        format.m_bSelectOnly = (c.flags & 2) != 0;
        format.m_bNumberOnly = (c.flags & 4) != 0;
        format.m_VType = c.formatOptions ? CFieldFormat::valueSelect : CFieldFormat::valueText;
        // Empty options will do, since the rows vary just how many the format has.
        for (int i = 0; i < c.formatOptions; ++i)
            format.m_lsSelOptions.AddTail(CFieldFormat::CSelOption());
        CInputFieldInfo page = PageField(c.kind, c.pageOptions);
        kvtest::AssertCapture capture;
        EXPECT_EQ(format.Satisfies(page, c.fieldName), c.satisfies);
        // Asking a page field for radio titles or select options of the wrong kind raises an
        // assertion. A count of 0 shows that Satisfies looks at the kind before it asks.
        EXPECT_EQ(capture.Count(), 0);
    }
}

TEST(CInputFieldInfo, RadioTitlesOnlyForRadioGroups)
{
    CInputFieldInfo radio = PageField(QvFieldRadio, {u"Mr", u"Mrs"});
    // Begins with an old entry, so the count of 2 below proves that the array is emptied before it
    // is filled.
    ZOT::CZotArray<CStringW> titles = Texts({u"stale"});
    radio.GetRadioTitles(titles);
    ASSERT_EQ(titles.GetCount(), 2u);
    EXPECT_EQ(titles[0], u"Mr");
    EXPECT_EQ(titles[1], u"Mrs");

    // A copy keeps the buttons.
    const CInputFieldInfo copy = radio;
    copy.GetRadioTitles(titles);
    EXPECT_EQ(titles.GetCount(), 2u);

    // From here on the calls do not suit the kind of field. Each one must be reported, and the
    // titles already in the array must survive.
    kvtest::AssertCapture capture;
    CInputFieldInfo text = PageField(QvFieldText);
    text.GetRadioTitles(titles);
    EXPECT_TRUE(capture.Mentions(u"FALSE"));
    EXPECT_EQ(titles.GetCount(), 2u); // left alone
    text.GetSelectOptions();
    EXPECT_TRUE(capture.Mentions(u"m_eType==QvFieldSelect"));
    // The field is a text field by now, and a radio group may be set up only on a field that has
    // no kind yet.
    text.InitRadioGroup();
    EXPECT_TRUE(capture.Mentions(u"m_eType==QvField_None"));
}

// ---- the built-in rules -------------------------------------------------------------------

class FFRecognition : public ::testing::Test
{
protected:
    // Runs once for all tests of the fixture, which share the loaded options and rules. They are
    // loaded here because identities can be given their rules only afterwards.
    static void SetUpTestSuite()
    {
        CStringW error;
        ASSERT_TRUE(QvLoadStaticOptions(error)) << kvtest::Printable(error);
        ASSERT_TRUE(CIdentity::InitIntellect(error)) << kvtest::Printable(error);
    }

    // The country is set before the rules are built, because it decides which rule sets the
    // identity receives.
    static CIdentity Identity(const char16_t* country)
    {
        CIdentity identity;
        identity.SetCountry(country);
        CStringW error;
        // An ASSERT macro cannot be used in a function that returns a value, so a failure is
        // recorded and the identity is returned all the same.
        EXPECT_TRUE(identity.InitFormFillerRules(error)) << kvtest::Printable(error);
        return identity;
    }

    /** The field whose rule ranks best for a caption, as the form filler
     *  searches: captions translated into the rule vocabulary, the first
     *  of equal results kept. */
    static CStringW Recognise(const CIdentity& identity, const CStringW& caption, bool isName = false,
                              bool nameOnly = false)
    {
        // The translation changes the text in place, and the caller's caption must stay as it is.
        CStringW text = caption;
        // Page field names are compared in compact form and skip the translation, which replaces
        // whole words of visible text.
        if (!isName)
            QvTranslateWords(text);
        const CMatchStringData match(text);
        // Begins as no match. Since a non-match does not rank above anything, the field name stays
        // empty when no rule fits.
        CStringMatch best;
        CStringW field;
        for (POSITION pos = identity.m_lsFormFillerRules.GetHeadPosition(); pos;) {
            const CFieldNameRules* rules = identity.m_lsFormFillerRules.GetNext(pos);
            for (POSITION r = rules->m_lsRules.GetHeadPosition(); r;) {
                const CStringMatch m(rules->m_lsRules.GetNext(r), match, isName, nameOnly);
                // A strict comparison, so a later rule of equal rank does not replace an earlier
                // one. The order of the rule list thus decides ties, and moving a rule can change
                // the field that is found.
                if (m > best) {
                    best = m;
                    field = rules->m_Key.m_sFieldName;
                }
            }
        }
        return field;
    }
};

TEST_F(FFRecognition, EnglishCaptionsNameTheirFields)
{
    // One identity serves all rows, as the search does not change it.
    const CIdentity identity = Identity(u"United States");
    struct Case
    {
        const char* caption;
        const char16_t* field;
    };
    // Many rows guard a specific field against a general one: "Month" alone names Month, but
    // "Expiry month" must give Card Expires Month, and "Name on card" must not end up as Name.
    // Remarks in brackets, such as a date pattern, must not disturb the result. The last row has
    // no rule and gives an empty name.
    const Case cases[] = {
        {"Title", u"Title"},
        {"First Name:", u"First Name"},
        {"Given name *", u"First Name"},
        {"Middle initial", u"Middle Initial"},
        {"Last name *", u"Last Name"},
        {"Your name", u"Name"},
        {"Full name", u"Full Name"},
        {"Gender", u"Sex"},
        {"Date of birth", u"Date Of Birth"},
        {"Date of Birth (MM/DD/YYYY)", u"Date Of Birth"},
        {"Birth year", u"Birth Year"},
        {"Month", u"Month"},
        {"Day", u"Day"},
        {"E-mail address", u"Email"},
        {"Email:", u"Email"},
        {"Phone number", u"Phone"},
        {"Telephone", u"Phone"},
        {"Mobile phone", u"Cell Phone"},
        {"Work phone", u"Work Phone"},
        {"Daytime phone", u"Work Phone"},
        {"Fax", u"Fax Phone"},
        {"Area code", u"Phone Area"},
        {"Ext.", u"Phone Ext"},
        {"Address Line 1", u"Address Line 1"},
        {"Street address", u"Address Line 1"},
        {"Address line 2 (optional)", u"Address Line 2"},
        {"Apt / Suite", u"Address Line 2"},
        {"Town/City", u"City"},
        {"City:", u"City"},
        {"State / Province", u"State Or Province"},
        {"ZIP / Postal code", u"Zip Or PostCode"},
        {"Postcode", u"Zip Or PostCode"},
        {"Country", u"Country"},
        {"Company name", u"Company"},
        {"Organisation", u"Company"},
        {"Job title", u"Position"},
        {"Name on card", u"CardHolder Name"},
        {"Card number", u"Card Number"},
        {"Credit card number", u"Card Number"},
        {"Card type", u"Card Type"},
        {"Expiration date (MM/YY)", u"Card Expires"},
        {"Expiry month", u"Card Expires Month"},
        {"Expiry year", u"Card Expires Year"},
        {"Security code (CVV)", u"Card Validation Code"},
        {"CVV2", u"Card Validation Code"},
        {"Social Security Number", u"Social Security Number"},
        {"Username", u"User ID"},
        {"Password", u"Password"},
        {"Re-enter password", u"Confirmation"},
        {"Bank account number", u"Bank Account Number"},
        {"Routing number", u"Bank Routing Number"},
        {"Website", u"Company Website"},
        {"Favourite colour", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        // The captions are narrow strings in UTF-8, so they are converted before the search.
        EXPECT_EQ(Recognise(identity, Wide(c.caption)), c.field);
    }
}

TEST_F(FFRecognition, ForeignWordsAndRegionsOfTheRules)
{
    struct Case
    {
        const char16_t* country;
        const char* caption;
        const char16_t* field;
    };
    // The street caption is split in two literals because the e after \x9F would otherwise be read
    // as another hex digit. The bank captions come in pairs, once with a country that has the rule
    // and once with one that does not, where the result must be empty.
    const Case cases[] = {
        {u"Germany", "Telefon", u"Phone"},
        {u"Germany", "Postleitzahl", u"Zip Or PostCode"},
        {u"Germany", "Stra\xC3\x9F" "e", u"Street Name"},
        {u"Netherlands", "Voornaam", u"First Name"},
        {u"Netherlands", "Achternaam", u"Last Name"},
        {u"France", "Adresse", u"Address Line 1"}, // "= address", the first of equals
        // The sort code belongs to British and Irish identities only.
        {u"United Kingdom", "Sort code", u"Bank Sort Code"},
        {u"United States", "Sort code", u""},
        {u"United States", "IBAN", u""},
        {u"Germany", "IBAN", u"Bank IBAN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        // Built anew for each row, since the rules of an identity follow its country.
        EXPECT_EQ(Recognise(Identity(c.country), Wide(c.caption)), c.field);
    }
}

TEST_F(FFRecognition, PageFieldNamesInTheNamePasses)
{
    const CIdentity identity = Identity(u"United States");
    struct Case
    {
        const char16_t* name;
        // Chooses between two passes over different strings: true looks at those marked with @,
        // false at the unmarked ones. A name found in one pass need not be found in the other.
        bool nameOnly;
        const char16_t* field;
    };
    // The rows with false rely on words found anywhere in the compact name, so prefixes such as
    // "ctl00$" or "shipping_" do no harm. A name as short as "q" must not match anything.
    const Case cases[] = {
        {u"fname", true, u"First Name"},
        {u"lastname", true, u"Last Name"},
        {u"billing_zipcode", true, u"Zip Or PostCode"},
        {u"cc-number", true, u"Card Number"},
        {u"email", true, u"Email"},
        {u"ctl00$firstName", false, u"First Name"}, // compact words anywhere
        {u"shipping_city", false, u"City"},
        {u"q", true, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.name)));
        EXPECT_EQ(Recognise(identity, c.name, true, c.nameOnly), c.field);
    }
}

TEST_F(FFRecognition, SelectFieldsRecognisedByTheirOptions)
{
    CIdentity identity = Identity(u"United States");
    CIdentityField* cardType = nullptr;
    ASSERT_TRUE(identity.m_FieldSet.LookupStandard(u"Card Type", cardType));
    CIdentityField* city = nullptr;
    ASSERT_TRUE(identity.m_FieldSet.LookupStandard(u"City", city));
    // Both fields get the same value, so a different result below comes from the formats: the card
    // type has a list of select values to try, the city has none.
    cardType->SetFieldValue(CStringW(), u"Visa", false);
    city->SetFieldValue(CStringW(), u"Visa", false);

    struct Case
    {
        const char* what;
        std::vector<const char16_t*> options;
        bool cardTypeMatched;
    };
    // The abbreviations fit because the select values of the card type are tried against the
    // options too, and not just the value that was set. Month numbers and country names hit none
    // of them.
    const Case cases[] = {
        {"card brands", {u"Select", u"Visa", u"MasterCard", u"American Express", u"Discover"}, true},
        {"abbreviations", {u"VISA", u"MC", u"AMEX"}, true},
        {"months", Numbers(1, 12), false},
        {"countries", {u"United States", u"Canada", u"Mexico"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ZOT::CZotArray<CStringW> options = Texts(c.options);
        // This constructor works on the option texts alone, without a caption, and takes the
        // identity as a third argument.
        const CStringMatch m(*cardType, options, identity);
        EXPECT_EQ(m.m_bMatched != 0, c.cardTypeMatched);
        // A match by options has weight 0, so a caption match with at least one word ranks above
        // it.
        EXPECT_EQ(m.m_nWeight, 0);
        EXPECT_EQ(m.m_nDistance, 0);
        // A text field has no select values: its one value is not enough.
        EXPECT_FALSE(CStringMatch(*city, options, identity).m_bMatched);
    }
}

TEST_F(FFRecognition, RulesSelectedByTheIdentityOptions)
{
    CIdentity identity = Identity(u"United States");
    const size_t us = identity.m_lsFormFillerRules.GetCount();
    // A loose lower limit that shows the rules were loaded, without tying the test to their exact
    // number.
    EXPECT_GT(us, 100u);
    // Checks first that the rules are absent by default; without this the final search would not
    // prove that the option brought them in.
    bool appRules = false;
    for (POSITION pos = identity.m_lsFormFillerRules.GetHeadPosition(); pos;)
        appRules |= identity.m_lsFormFillerRules.GetNext(pos)->m_Key.m_sFieldName == u"App Name";
    EXPECT_FALSE(appRules);

    // A yes/no option adds the rule sets that require it.
    identity.SetOptionValue(u"App Upload", u"+");
    CStringW error;
    ASSERT_TRUE(identity.InitFormFillerRules(error)) << kvtest::Printable(error);
    EXPECT_GT(identity.m_lsFormFillerRules.GetCount(), us);
    // A larger count could come from other rule sets, so the search confirms that the added ones
    // include this field and that it wins.
    EXPECT_EQ(Recognise(identity, u"Application name"), u"App Name");
}

} // namespace
