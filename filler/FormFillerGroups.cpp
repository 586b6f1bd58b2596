// Caption choice and field grouping for identity filling. Pages label their
// fields one prevailing way (left, above, right or below) and split one value
// over several fields on a line (phone, date, card number) or stack address
// lines under one label. The stages here turn the four side captions of each
// record into the one caption the matcher uses, cut the records into lists of
// fields that carry one value, and hand each list to the matcher.
#include <cstdlib>

#include "FFMatchString.h"
#include "FormFiller.h"

namespace {

bool IsCheckOrRadio(const CInputFieldInfo& info)
{
    return info.m_eType == QvFieldCheckbox || info.m_eType == QvFieldRadio;
}

bool IsCheckRadioOrArea(const CInputFieldInfo& info)
{
    return IsCheckOrRadio(info) || info.m_eType == QvFieldTextArea;
}

bool HasText(const QvFieldCaption& caption)
{
    return !caption.m_sText.IsEmpty();
}

/** caption, or caption + " ( " + text + " )" when caption is not empty. */
void AddInBrackets(CStringW& caption, const CStringW& text)
{
    if (caption.IsEmpty())
        caption = text;
    else
        caption += u" ( " + text + u" )";
}

std::vector<CInputFieldInfo*> Records(CQVList<CInputFieldInfo>& fields)
{
    std::vector<CInputFieldInfo*> records;
    records.reserve(fields.GetCount());
    for (POSITION pos = fields.GetHeadPosition(); pos;)
        records.push_back(&fields.GetNext(pos));
    return records;
}

/** The two records' tops brought to one reference; false when that fails. */
bool Tops(const CInputFieldInfo& a, const CInputFieldInfo& b, QvPosition& pa, QvPosition& pb)
{
    pa = a.m_FieldPosition;
    pb = b.m_FieldPosition;
    return QvNormalizePosns(pa, pb);
}

bool OnOneLine(const QvPosition& a, const QvPosition& b)
{
    return a.m_nTop >= 0 && b.m_nTop >= 0 && std::llabs(a.m_nTop - b.m_nTop) <= 9;
}

/** The first word of a text: up to the first blank, or all of a text that
 *  begins with "(". */
CStringW FirstWord(const CStringW& text)
{
    if (text.GetLength() > 0 && text[0] == u'(')
        return text;
    const int blank = text.Find(u' ');
    return blank < 0 ? text : text.Left(blank);
}

/** The first word of a bracketed text's normalised form, past its "(". */
CStringW FirstTitleWord(const CStringW& text)
{
    const CTitleStringData title(text);
    CStringW words = title.m_sWords;
    words.Trim();
    while (words.GetLength() > 0 && (words[0] == u'(' || words[0] == u' '))
        words = words.Mid(1);
    int end = 0;
    while (end < words.GetLength() && words[end] != u' ' && words[end] != u')')
        ++end;
    return words.Left(end);
}

/** Takes a caption for a field: true (with the node marked used) when it is free and not empty. */
bool Take(QvFieldCaption& caption, CQvCaptionUsedMap& used)
{
    return QvMakeCaptionUsed(caption, used);
}

} // namespace

QvCaptionSide QvDominantSide(size_t left, size_t upper, size_t right, size_t lower)
{
    if (upper > left && upper >= right && upper >= lower)
        return QvSideUpper;
    if (right > left && right > upper && right > lower)
        return QvSideRight;
    if (lower > left && lower > upper && lower > right)
        return QvSideLower;
    return QvSideLeft;
}

CStringW QvGetPlaceholder(const CInputFieldInfo& info)
{
    if (info.m_eType != QvFieldText && info.m_eType != QvFieldPassword)
        return CStringW();
    if (CQvComQIPtr<IHTMLElement4> element(static_cast<IHTMLElement*>(info.m_pFieldElem)); element) {
        CComVariant attribute;
        if (QvSucceeded(element->getAttributeNode(u"placeholder", &attribute)) && attribute.IsText() &&
            !attribute.Text().IsEmpty())
            return attribute.Text();
    }
    CStringW text;
    if (info.m_pInputElem && QvSucceeded(info.m_pInputElem->get_placeholder(&text)))
        return text;
    return CStringW();
}

bool QvApplyPlaceholders(CQVList<CInputFieldInfo>& fields, const std::vector<CStringW>& placeholders)
{
    const std::vector<CInputFieldInfo*> records = Records(fields);
    size_t withPlaceholder = 0;
    for (size_t i = 0; i < records.size() && i < placeholders.size(); ++i)
        if (!placeholders[i].IsEmpty())
            ++withPlaceholder;
    if (withPlaceholder <= records.size() / 2)
        return false;
    int64_t number = 0;
    for (size_t i = 0; i < records.size() && i < placeholders.size(); ++i) {
        if (placeholders[i].IsEmpty())
            continue;
        CInputFieldInfo& info = *records[i];
        info.m_UpperCaption = QvFieldCaption();
        info.m_RightCaption = QvFieldCaption();
        info.m_LowerCaption = QvFieldCaption();
        info.m_LeftCaption.m_sText = placeholders[i];
        info.m_LeftCaption.m_nNodeSI = ++number;
    }
    return true;
}

QvCaptionSide QvChooseUpperOrLower(CQVList<CInputFieldInfo>& fields, QvCaptionSide side, size_t upperCount,
                                   size_t lowerCount)
{
    if (side != QvSideUpper && side != QvSideLower)
        return side;
    const size_t larger = std::max(upperCount, lowerCount);
    const size_t difference = upperCount > lowerCount ? upperCount - lowerCount : lowerCount - upperCount;
    if (difference * 5 >= larger)
        return side;
    int upperSum = 0, lowerSum = 0, overlapping = 0;
    for (CInputFieldInfo* info : Records(fields)) {
        if (IsCheckOrRadio(*info))
            continue;
        if (!info->m_bNameComputed)
            info->ComputeName();
        const int a = QvMaxIntersect(info->m_sComputedName, info->m_UpperCaption.m_sText);
        const int b = QvMaxIntersect(info->m_sComputedName, info->m_LowerCaption.m_sText);
        upperSum += a > 0 ? a : 0;
        lowerSum += b > 0 ? b : 0;
        overlapping += (a > 0 || b > 0) ? 1 : 0;
    }
    return lowerSum > upperSum && overlapping > 2 ? QvSideLower : QvSideUpper;
}

void QvChooseCaptions(CQVList<CInputFieldInfo>& fields, QvCaptionSide side, CQvCaptionUsedMap& used)
{
    for (CInputFieldInfo* record : Records(fields)) {
        CInputFieldInfo& info = *record;
        if (IsCheckOrRadio(info))
            continue;
        CStringW& caption = info.m_sFieldCaption;
        // Left and upper labels: the one side gives the caption, the other
        // adds a generic word ("date" with "month" above it).
        auto mainAndGeneric = [&](QvFieldCaption& main, QvFieldCaption& second) {
            if (Take(main, used))
                caption = main.m_sText;
            if (Take(second, used)) {
                if (caption.IsEmpty())
                    caption = second.m_sText;
                else if (QvIsGenericCaption(second.m_sText))
                    caption += u" " + second.m_sText;
            }
        };
        switch (side) {
        case QvSideLeft:
            mainAndGeneric(info.m_LeftCaption, info.m_UpperCaption);
            break;
        case QvSideUpper:
            mainAndGeneric(info.m_UpperCaption, info.m_LeftCaption);
            break;
        case QvSideRight:
            if (Take(info.m_RightCaption, used))
                caption = info.m_RightCaption.m_sText;
            info.m_LowerCaption = QvFieldCaption();
            info.m_UpperCaption = QvFieldCaption();
            break;
        case QvSideLower:
            if (Take(info.m_LowerCaption, used))
                caption = info.m_LowerCaption.m_sText;
            info.m_UpperCaption = QvFieldCaption();
            if (Take(info.m_LeftCaption, used)) {
                if (caption.IsEmpty())
                    caption = info.m_LeftCaption.m_sText;
                else
                    caption = info.m_LeftCaption.m_sText + u" ( " + caption + u" )";
            }
            if (caption.IsEmpty() && Take(info.m_RightCaption, used))
                caption = info.m_RightCaption.m_sText;
            break;
        }
    }
}

void QvMergeSplitRuns(CQVList<CInputFieldInfo>& fields, CQvCaptionUsedMap& used)
{
    const std::vector<CInputFieldInfo*> records = Records(fields);
    size_t i = 0;
    while (i < records.size()) {
        CInputFieldInfo& first = *records[i];
        if (IsCheckRadioOrArea(first)) {
            ++i;
            continue;
        }
        size_t members = 0;
        const QvFieldCaption* previousRight = nullptr;
        bool abandoned = false;
        bool forbidden = false;
        for (size_t j = i; j < records.size(); ++j) {
            CInputFieldInfo& record = *records[j];
            QvPosition a, b;
            if (IsCheckRadioOrArea(record) || !Tops(first, record, a, b) || !OnOneLine(a, b))
                break;
            if (previousRight && record.m_LeftCaption.m_nNodeSI != previousRight->m_nNodeSI)
                break;
            if (!HasText(record.m_LeftCaption) || !HasText(record.m_RightCaption)) {
                abandoned = true;
                break;
            }
            if (members > 0) {
                // Between split fields stand only separators and short words.
                const CStringW& left = record.m_LeftCaption.m_sText;
                const bool leftWide = QvIsCJKText(left);
                if ((!leftWide && left.GetLength() > 5) || (leftWide && FirstWord(left).GetLength() > 2)) {
                    abandoned = true;
                    break;
                }
                const CStringW& right = record.m_RightCaption.m_sText;
                if (!QvIsCJKText(right)) {
                    if (right.GetLength() > 7) {
                        abandoned = true;
                        break;
                    }
                } else {
                    const CStringW word =
                        right.GetLength() > 0 && right[0] == u'(' ? FirstTitleWord(right) : FirstWord(right);
                    if (word.GetLength() > 1) {
                        forbidden = true;
                        break;
                    }
                }
            }
            ++members;
            previousRight = &record.m_RightCaption;
        }
        if (abandoned || forbidden || members == 0) {
            ++i;
            continue;
        }

        QvFieldCaption& firstRight = first.m_RightCaption;
        if (members <= 2 && (firstRight.m_sText == u"@" || first.m_LeftCaption.m_sText == u"@")) {
            // "name @ domain": the "@" is part of the value, not a caption.
            firstRight.m_sText.Empty();
        } else {
            const CStringW& right = firstRight.m_sText;
            const int length = right.GetLength();
            if (length >= 2 && right[0] == u'(' && right[length - 1] == u')')
                first.m_LeftCaption.m_sText += u" " + right;
            else
                first.m_LeftCaption.m_sText += u" ( " + right + u" )";
            for (size_t k = i; k < i + members; ++k) {
                CInputFieldInfo& member = *records[k];
                if (k > i)
                    member.m_LeftCaption.m_sText = member.m_RightCaption.m_sText;
                if (HasText(member.m_RightCaption)) {
                    QvMakeCaptionUsed(member.m_RightCaption, used);
                    member.m_RightCaption.m_sText.Empty();
                }
                member.m_sFieldCaption = member.m_LeftCaption.m_sText;
            }
        }
        i += members;
    }
}

void QvCleanUpSides(CQVList<CInputFieldInfo>& fields, QvCaptionSide side, CQvCaptionUsedMap& used)
{
    for (CInputFieldInfo* record : Records(fields)) {
        CInputFieldInfo& info = *record;
        if (IsCheckOrRadio(info))
            continue;
        switch (side) {
        case QvSideRight:
            info.m_LeftCaption = QvFieldCaption();
            break;
        case QvSideUpper:
            if (Take(info.m_RightCaption, used))
                AddInBrackets(info.m_sFieldCaption, info.m_RightCaption.m_sText);
            info.m_LowerCaption = QvFieldCaption();
            break;
        case QvSideLeft:
            if (Take(info.m_LowerCaption, used))
                AddInBrackets(info.m_sFieldCaption, info.m_LowerCaption.m_sText);
            info.m_RightCaption = QvFieldCaption();
            break;
        case QvSideLower:
            break;
        }
    }
}

bool QvTakeFieldList(CQVList<CInputFieldInfo>& fields, QvCaptionSide side, CQVList<CInputFieldInfo>& list)
{
    list.RemoveAll();
    while (!fields.IsEmpty()) {
        CInputFieldInfo first = fields.RemoveHead();
        if (first.m_eType == QvFieldRadio)
            continue;
        list.AddTail(first);
        while (!fields.IsEmpty()) {
            CInputFieldInfo& next = fields.GetHead();
            QvPosition a, b;
            if (IsCheckRadioOrArea(first) || IsCheckRadioOrArea(next) || !Tops(first, next, a, b))
                break;
            const bool oneLine = OnOneLine(a, b);
            const bool nextHasLeftOrUpper = HasText(next.m_LeftCaption) || HasText(next.m_UpperCaption);
            const bool nextHasRightOrLower = HasText(next.m_RightCaption) || HasText(next.m_LowerCaption);
            if (oneLine && !nextHasLeftOrUpper && !nextHasRightOrLower &&
                (next.m_eType == QvFieldText || list.GetCount() <= 2)) {
                list.AddTail(fields.RemoveHead());
                continue;
            }
            if (oneLine && !HasText(first.m_RightCaption) && !HasText(first.m_LowerCaption) && !nextHasLeftOrUpper &&
                nextHasRightOrLower) {
                // A label after the run names the whole run.
                const CStringW& trailing =
                    HasText(next.m_RightCaption) ? next.m_RightCaption.m_sText : next.m_LowerCaption.m_sText;
                AddInBrackets(list.GetHead().m_sFieldCaption, trailing);
                CInputFieldInfo joined = fields.RemoveHead();
                joined.m_sFieldCaption.Empty();
                joined.m_RightCaption.m_sText.Empty();
                list.AddTail(joined);
                continue;
            }
            if ((side == QvSideLeft || side == QvSideUpper) &&
                (HasText(first.m_LeftCaption) || HasText(first.m_UpperCaption)) && a.m_nTop >= 0 &&
                b.m_nTop >= 0 && std::llabs(a.m_nTop - b.m_nTop) >= 13 && a.m_nLeft >= 0 && b.m_nLeft >= 0 &&
                std::llabs(a.m_nLeft - b.m_nLeft) <= 11 && !nextHasLeftOrUpper) {
                // Address lines stacked under one label.
                CInputFieldInfo joined = fields.RemoveHead();
                joined.m_sFieldCaption.Empty();
                joined.m_RightCaption.m_sText.Empty();
                list.AddTail(joined);
                continue;
            }
            break;
        }
        return true;
    }
    return false;
}

void QvShiftRadioTitles(CRadioGroup& group)
{
    CQVList<CRadioOption>& options = group.m_lOptions;
    if (group.m_sCaption.IsEmpty() || options.GetCount() < 2)
        return;
    size_t index = 0;
    const size_t last = options.GetCount() - 1;
    for (POSITION pos = options.GetHeadPosition(); pos; ++index) {
        const bool titled = !options.GetNext(pos).m_sTitle.IsEmpty();
        if (titled != (index != last))
            return;
    }
    // The captions of such a page stand before their buttons.
    CStringW carried = QvLastWord(group.m_sCaption);
    for (POSITION pos = options.GetHeadPosition(); pos;) {
        CRadioOption& option = options.GetNext(pos);
        std::swap(option.m_sTitle, carried);
    }
}

bool CFormFiller::FillCollectedFields(CQVList<CInputFieldInfo>& fields, const CQvCaptionNodeList (&counts)[4],
                                      std::vector<std::pair<CStringW, CRadioGroup>>& radioGroups, bool actuallyFill,
                                      bool& restart)
{
    QvCaptionSide side = QvDominantSide(counts[0].GetCount(), counts[1].GetCount(), counts[2].GetCount(),
                                        counts[3].GetCount());
    std::vector<CStringW> placeholders;
    placeholders.reserve(fields.GetCount());
    for (POSITION pos = fields.GetHeadPosition(); pos;)
        placeholders.push_back(QvGetPlaceholder(fields.GetNext(pos)));
    if (QvApplyPlaceholders(fields, placeholders))
        side = QvSideLeft;
    side = QvChooseUpperOrLower(fields, side, counts[1].GetCount(), counts[3].GetCount());

    CQvCaptionUsedMap used;
    QvChooseCaptions(fields, side, used);
    QvMergeSplitRuns(fields, used);
    QvCleanUpSides(fields, side, used);

    CQVList<CInputFieldInfo> list(10);
    while (QvTakeFieldList(fields, side, list)) {
        FillFieldList(list, actuallyFill, restart);
        if (m_bFillingStopped || restart)
            return false;
    }

    for (auto& [key, group] : radioGroups) {
        if (m_bFillingStopped)
            return false;
        if (group.m_lOptions.IsEmpty())
            continue;
        QvShiftRadioTitles(group);
        CInputFieldInfo record;
        record.InitRadioGroup();
        record.m_sNameAttr = key;
        record.m_sComputedName = key;
        record.m_bNameComputed = 1;
        record.m_sFieldCaption = group.m_sCaption;
        record.SetRadioOptions(group.m_lOptions);
        CQVList<CInputFieldInfo> single(10);
        single.AddTail(record);
        FillFieldList(single, actuallyFill, restart);
        if (m_bFillingStopped || restart)
            return false;
    }
    return true;
}
