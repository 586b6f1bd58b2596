#include "FFRecognition.h"

#include <cstdlib>
#include <limits>

#include "BinFile.h"
#include "FFPageField.h"
#include "zot-base.h"
#include "zot-trace.h"

#define RECOGNITION_REPORT(text) ZotAssertFailedLine(__FILE__, __LINE__, 0, text, 0)

namespace {

constexpr char16_t kBlackStar = 0x2605;

CStringW WithoutSpaces(const CStringW& text)
{
    CStringW out;
    for (int i = 0; i < text.GetLength(); ++i)
        if (!IsWCharSpace(text[i]))
            out.AppendChar(text[i]);
    return out;
}

/** Position of pattern in text from start; an empty pattern is found at
 *  start itself. */
int FindFrom(const CStringW& text, const CStringW& pattern, int start)
{
    if (start < 0 || start > text.GetLength())
        return -1;
    if (pattern.IsEmpty())
        return start;
    return text.Find(pattern.GetString(), start);
}

/** Whether the length characters at pos stand as whole words: the
 *  characters on either side (where there are any) are separators. */
bool AtWordBoundaries(const CStringW& text, int pos, int length)
{
    if (pos > 0 && QvIsWordChar(text[pos - 1]))
        return false;
    const int end = pos + length;
    return end >= text.GetLength() || !QvIsWordChar(text[end]);
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsCurrencySign(char16_t c)
{
    return c == u'$' || c == 0x00A2 || c == 0x00A3 || c == 0x00A5;
}

/** The compared form of a title: all its words when the value form has
 *  brackets, else only the words outside brackets. */
const CStringW& ComparedText(const CTitleStringData& title, bool withBrackets)
{
    return withBrackets ? title.m_sWords : title.m_sOuterWords;
}

/** Reads up to ten numbers from an option text. */
int ReadNumbers(const CStringW& text, int64_t numbers[10])
{
    int count = 0;
    int pos = 0;
    while (count < 10) {
        while (pos < text.GetLength() && !IsDigit(text[pos]))
            ++pos;
        if (pos >= text.GetLength())
            break;
        int64_t value = 0;
        int consumed = 0;
        if (QvReadNumber(text.Mid(pos), value, consumed))
            numbers[count++] = value;
        pos += consumed > 0 ? consumed : 1;
    }
    return count;
}

int64_t Distance(int64_t a, int64_t b)
{
    // Both come from QvReadNumber and are at most 64-bit; a difference that
    // does not fit is as far as any distance gets.
    if ((a >= 0) == (b >= 0))
        return a > b ? a - b : b - a;
    const uint64_t d = a > b ? uint64_t(a) - uint64_t(b) : uint64_t(b) - uint64_t(a);
    return d > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(d);
}

} // namespace

// ---- reading numbers ----------------------------------------------------------------------

bool QvReadNumber(const CStringW& text, int64_t& value, int& consumed)
{
    value = 0;
    consumed = 0;

    // Collect digits and the separators that follow digits; remember where
    // each collected character stood so that a separator can be given back.
    CStringW collected;
    int lastCollectedPos = -1;
    const int length = text.GetLength();
    int pos = 0;
    for (; pos < length; ++pos) {
        const char16_t c = text[pos];
        if (IsDigit(c)) {
            collected.AppendChar(c);
            lastCollectedPos = pos;
        } else if (IsCurrencySign(c)) {
            continue;
        } else if (c == u',' || c == u'.') {
            if (!collected.IsEmpty() && IsDigit(collected[collected.GetLength() - 1])) {
                collected.AppendChar(c);
                lastCollectedPos = pos;
                continue;
            }
            if (!collected.IsEmpty()) {
                // Two separators in a row: the first one was no part of the
                // number either.
                collected.Delete(collected.GetLength() - 1, 1);
                pos = lastCollectedPos;
            }
            break;
        } else {
            break;
        }
    }
    consumed = pos;

    // Decide what each separator is.
    int lastSeparator = -1;
    for (int i = 0; i < collected.GetLength(); ++i)
        if (!IsDigit(collected[i]))
            lastSeparator = i;
    CStringW digits;
    bool sawComma = false;
    bool sawPoint = false;
    for (int i = 0; i < collected.GetLength(); ++i) {
        const char16_t c = collected[i];
        if (IsDigit(c)) {
            digits.AppendChar(c);
            continue;
        }
        const bool comma = c == u',';
        const bool otherBefore = comma ? sawPoint : sawComma;
        if (i != lastSeparator) {
            if (otherBefore)
                return false;
            (comma ? sawComma : sawPoint) = true;
            continue;
        }
        const bool anyBefore = sawComma || sawPoint;
        if (otherBefore || (!anyBefore && collected.GetLength() - i - 1 == 2))
            break; // the decimal point: the fraction is dropped
    }
    if (digits.IsEmpty())
        return false;

    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t number = 0;
    for (int i = 0; i < digits.GetLength(); ++i) {
        const int d = digits[i] - u'0';
        if (number > (kMax - d) / 10)
            return false;
        number = number * 10 + d;
    }
    if (consumed < length && (text[consumed] == u'k' || text[consumed] == u'K')) {
        ++consumed;
        if (number > kMax / 1000)
            return false;
        number *= 1000;
    }
    value = number;
    return true;
}

// ---- matching -----------------------------------------------------------------------------

int CStringMatch::StringCorresponds(const CStringW& ruleText, const CStringW& captionText, int32_t precision,
                                    bool bSkipBoundaries)
{
    if (ruleText.IsEmpty() || ruleText[0] == u'$' || captionText.IsEmpty())
        return -1;
    CStringW rule = ruleText;
    CStringW caption = captionText;
    const bool cjk = QvIsCJKText(rule);
    if (cjk) {
        // Such scripts do not separate words by blanks.
        rule = WithoutSpaces(rule);
        caption = WithoutSpaces(caption);
    }

    if (precision == CFieldRule::precisionExact) {
        if (rule != caption)
            return -1;
        if (cjk)
            m_nWeight = rule.GetLength();
        return 0;
    }
    if (precision != CFieldRule::precisionSubstring) {
        RECOGNITION_REPORT(u"FALSE");
        return -1;
    }

    const int gap = rule.Find(kBlackStar);
    if (gap >= 0 && gap < rule.GetLength() - 1) {
        // Two pieces in order with anything between them.
        const CStringW lead = rule.Left(gap);
        const CStringW tail = rule.Mid(gap + 1);
        const int p1 = FindFrom(caption, lead, 0);
        if (p1 < 0)
            return -1;
        const int p2 = FindFrom(caption, tail, p1 + lead.GetLength());
        if (p2 < 0)
            return -1;
        if (cjk)
            m_nWeight = p2 - p1 + tail.GetLength();
        return caption.GetLength() - p2;
    }

    const bool skip = cjk || bSkipBoundaries;
    int result = -1;
    for (int p = caption.Find(rule.GetString()); p >= 0; p = caption.Find(rule.GetString(), p + 1)) {
        if (!skip && !AtWordBoundaries(caption, p, rule.GetLength()))
            continue;
        result = caption.GetLength() - p - rule.GetLength();
        if (cjk)
            m_nWeight = rule.GetLength();
    }
    return result;
}

void CStringMatch::Init(const CQVList<CMatchStringData>& strings, const CMatchStringData& caption, int32_t precision,
                        bool bIsName, bool bNameOnly, int32_t weight)
{
    m_bMatched = 1;
    m_nWeight = weight;
    m_nDistance = -1;
    for (POSITION pos = strings.GetHeadPosition(); pos;) {
        const CMatchStringData& match = strings.GetNext(pos);
        int result;
        if (!bIsName) {
            const bool brackets = match.m_Title.m_bHasBrackets != 0;
            result = StringCorresponds(ComparedText(match.m_Title, brackets), ComparedText(caption.m_Title, brackets),
                                       precision, false);
        } else if (bool(match.m_bNameOnly) != bNameOnly) {
            result = -1;
        } else {
            result = StringCorresponds(match.m_sCompact, caption.m_sCompact, precision, true);
        }
        if (result < 0) {
            m_bMatched = 0;
            return;
        }
        if (m_nDistance < 0 || result < m_nDistance)
            m_nDistance = result;
    }
}

void CStringMatch::InitNonReduced(const CMatchStringData& match, const CMatchStringData& caption, bool bIsName,
                                  bool bNameOnly)
{
    if (bool(match.m_bNameOnly) != (bIsName && bNameOnly)) {
        m_bMatched = 0;
        return;
    }
    CQVList<CMatchStringData> one;
    one.AddTail(match);
    Init(one, caption, match.m_bExact ? CFieldRule::precisionExact : CFieldRule::precisionSubstring, bIsName,
         bNameOnly, match.m_Title.m_nWordsCount);
}

CStringMatch::CStringMatch(const CFieldRule& rule, const CMatchStringData& caption, bool bIsName, bool bNameOnly)
{
    Init(rule.GetSubstringsReduced(), caption, rule.m_Precision, bIsName, bNameOnly, rule.GetWordsCount());
}

CStringMatch::CStringMatch(const CIdentityField& field, const CMatchStringData& caption, bool bIsName,
                           bool bNameOnly)
{
    if (bNameOnly && !bIsName)
        RECOGNITION_REPORT(u"!bNameOnly || bIsName");
    const CFieldFormat& format = field.m_Format;
    auto consider = [&](const CMatchStringData& match) {
        CStringMatch attempt;
        attempt.InitNonReduced(match, caption, bIsName, bNameOnly);
        if (attempt > *this)
            *this = attempt;
    };
    if (format.m_bIsCustom)
        consider(format.m_Caption);
    for (POSITION pos = format.m_lsMatches.GetHeadPosition(); pos;)
        consider(format.m_lsMatches.GetNext(pos));
}

CStringMatch::CStringMatch(CIdentityField& field, const ZOT::CZotArray<CStringW>& options, const CIdentity& identity)
{
    const CStringW value = field.GetValue(identity.m_FieldSet, field.GetCurrentInstanceName(identity.m_FieldSet));
    CQVList<CStringW> alternatives;
    if (field.m_Format.m_VType == CFieldFormat::valueSelect) {
        for (POSITION pos = field.m_Format.m_lsSelOptions.GetHeadPosition(); pos;) {
            const CFieldFormat::CSelOption& option = field.m_Format.m_lsSelOptions.GetNext(pos);
            alternatives.AddTail(option.m_sValue);
            alternatives.AddTailList(option.m_lsTexts);
        }
    }
    m_bMatched = ChooseSelectOption(value, CStringW(), &alternatives, options, false, true) >= 0;
}

bool CStringMatch::operator>(const CStringMatch& other) const
{
    if (!m_bMatched)
        return false;
    if (!other.m_bMatched || m_nWeight > other.m_nWeight)
        return true;
    return m_nWeight == other.m_nWeight && m_nDistance < other.m_nDistance;
}

// ---- choosing an option -------------------------------------------------------------------

int CStringMatch::ChooseSelectOption(const CStringW& value, const CStringW& value2,
                                     const CQVList<CStringW>* alternatives, const ZOT::CZotArray<CStringW>& options,
                                     bool bSkipBoundaries, bool bSubstringMode)
{
    ZOT::CZotArray<CTitleStringData> optionTitles;
    for (size_t i = 0; i < options.GetCount(); ++i)
        QvNormalizeSelectValue(options[i], &optionTitles, nullptr);
    ZOT::CZotArray<CTitleStringData> valueTitles;
    QvNormalizeSelectValue(value, &valueTitles, nullptr);
    if (!value2.IsEmpty())
        QvNormalizeSelectValue(value2, &valueTitles, nullptr);
    if (alternatives)
        for (POSITION pos = alternatives->GetHeadPosition(); pos;)
            QvNormalizeSelectValue(alternatives->GetNext(pos), &valueTitles, nullptr);

    int64_t number = 0;
    int consumed = 0;
    const bool numeric = QvReadNumber(value, number, consumed) && consumed == value.GetLength();

    const int optionCount = int(optionTitles.GetCount());
    int fullHits = 0;
    int partialHits = 0;
    int textCandidate = -1;
    int textPos = 0;
    int textSlack = 0;
    bool textEqual = false;
    int numericCandidate = -1;
    int bestScore = 0;
    int64_t bestDistance = -1;

    for (int i = 0; i < optionCount; ++i) {
        const CTitleStringData& option = optionTitles[size_t(i)];
        const bool skip = bSkipBoundaries || QvIsCJKText(options[size_t(i)]);
        for (size_t j = 0; j < valueTitles.GetCount(); ++j) {
            const CTitleStringData& form = valueTitles[j];
            const bool brackets = form.m_bHasBrackets != 0;
            const CStringW& v = ComparedText(form, brackets);
            const CStringW& o = ComparedText(option, brackets);
            if (bSubstringMode) {
                const int p = FindFrom(o, v, 0);
                if (p < 0 || (!skip && !AtWordBoundaries(o, p, v.GetLength())))
                    continue;
                // A short value such as "m" counts only as the whole option.
                if (v.GetLength() <= 2 && v.GetLength() != o.GetLength())
                    continue;
                (v.GetLength() == o.GetLength() ? fullHits : partialHits)++;
                const int hits = fullHits + partialHits;
                if ((fullHits >= 2 || hits >= 3) && 5 * hits >= optionCount)
                    return i;
                continue;
            }
            if (option.m_sWords.IsEmpty() && form.m_sWords.IsEmpty())
                return i; // an empty value picks the first empty option
            if (v.IsEmpty())
                continue;
            const int p = FindFrom(o, v, 0);
            if (p < 0 || (!skip && !AtWordBoundaries(o, p, v.GetLength())))
                continue;
            const int slack = o.GetLength() - v.GetLength();
            if (textCandidate < 0 || p < textPos || (p == textPos && slack < textSlack)) {
                textCandidate = i;
                textPos = p;
                textSlack = slack;
                textEqual = o == v;
            }
        }

        if (!numeric)
            continue;
        int64_t numbers[10];
        const int count = ReadNumbers(options[size_t(i)], numbers);
        if (count == 0)
            continue;
        int score = 0;
        if (count == 2 && numbers[0] <= number && number <= numbers[1])
            score = 2; // a range such as "18-25"
        else if (count == 1 && ((i == 0 && number <= numbers[0]) || (i >= optionCount - 2 && number >= numbers[0])))
            score = 1; // "under 18" first or "over 65" last
        int64_t distance = Distance(numbers[0], number);
        for (int k = 1; k < count; ++k)
            if (Distance(numbers[k], number) < distance)
                distance = Distance(numbers[k], number);
        if (score == 0 && distance < 2)
            score = 1;
        if (score > bestScore || (score == bestScore && (bestDistance < 0 || distance < bestDistance))) {
            numericCandidate = i;
            bestScore = score;
            bestDistance = distance;
        }
    }

    if (numeric && numericCandidate >= 0 && !textEqual)
        return numericCandidate;
    return textCandidate;
}

// ---- page-field formats -------------------------------------------------------------------

bool CFieldFormat::Satisfies(CInputFieldInfo& pageField, const CStringW& fieldName) const
{
    const int kind = pageField.m_eType;
    const bool choice = kind == QvFieldCheckbox || kind == QvFieldRadio || kind == QvFieldSelect;
    if (m_bTextOnly && choice)
        return false;
    if (m_bSelectOnly && !choice)
        return false;

    if (kind == QvFieldSelect && (fieldName.Find(u"Date Of Birth") >= 0 || fieldName.Find(u"Card Expires") >= 0)) {
        // A month select has about 12 options and a day select about 31;
        // a page select far from that count is another part of the date.
        const size_t ours = m_lsSelOptions.GetCount();
        const size_t theirs = pageField.GetSelectOptions().GetCount();
        if (ours >= 12 && ours <= 14 && (theirs < 12 || theirs > 16))
            return false;
        if (ours >= 31 && ours <= 32 && (theirs < 30 || theirs > 36))
            return false;
    }

    if (!m_bNumberOnly)
        return true;
    if (kind == QvFieldCheckbox)
        return false;
    if (kind != QvFieldRadio && kind != QvFieldSelect)
        return true;
    ZOT::CZotArray<CStringW> radioTitles;
    if (kind == QvFieldRadio)
        pageField.GetRadioTitles(radioTitles);
    const ZOT::CZotArray<CStringW>& texts = kind == QvFieldRadio ? radioTitles : pageField.GetSelectOptions();
    int notNumbers = 0;
    for (size_t i = 0; i < texts.GetCount(); ++i) {
        unsigned int n = 0;
        if (!ToNumber(texts[i], n))
            ++notNumbers;
    }
    return notNumbers <= 1;
}
