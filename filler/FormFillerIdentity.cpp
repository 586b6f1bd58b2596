// Matching field lists to identity fields: which identity field a run of page
// fields asks for (the record's name, its caption and their translations,
// against the identity's own fields and then the built-in rule base), and how
// the field's value is spread over the run (lines of an address, parts of a
// phone number or a card number).
#include "FFIdentity.h"
#include "FFRecognition.h"
#include "FormFiller.h"

namespace {

void Report(const char16_t* expression)
{
    ZotAssertFailedLine(__FILE__, __LINE__, 0, expression, 0);
}

const char16_t kLineBreak[] = u"\r\n";

/** A list holding a copy of one record. */
CQVList<CInputFieldInfo> OneRecord(const CInputFieldInfo& info)
{
    CQVList<CInputFieldInfo> list(10);
    list.AddTail(info);
    return list;
}

} // namespace

// ---- which identity field ------------------------------------------------------------------

bool CIdentity::Filling(CInputFieldInfo& info, CQVList<CInputFieldInfo>& list, CIdentityField*& field,
                        CStringW& name)
{
    if (!info.m_bNameComputed)
        info.ComputeName();
    const CStringW& computedName = info.m_sComputedName;
    const CMatchStringData byName(computedName);
    if (Filling(true, true, byName, true, list, field, name))
        return true;
    if (m_FieldSet.m_aCustomFields.GetCount() > 0) {
        if (Filling(false, true, CMatchStringData(info.m_sFieldCaption), false, list, field, name))
            return true;
        if (Filling(false, true, byName, true, list, field, name))
            return true;
    }
    // The untranslated caption was only for the identity's own fields; the
    // rule base speaks its own vocabulary.
    CStringW caption = info.m_sFieldCaption;
    QvTranslateWords(caption);
    if (Filling(false, false, CMatchStringData(caption), false, list, field, name))
        return true;
    // "billing.address/zip" asks for "zip".
    CStringW lastPart = computedName;
    const int slash = lastPart.ReverseFind(u'/');
    if (slash >= 0)
        lastPart = lastPart.Mid(slash + 1);
    const int dot = lastPart.ReverseFind(u'.');
    if (dot >= 0)
        lastPart = lastPart.Mid(dot + 1);
    QvTranslateWords(lastPart);
    return Filling(false, false, CMatchStringData(lastPart), true, list, field, name);
}

bool CIdentity::Filling(bool nameOnly, bool fromFieldSet, const CMatchStringData& text, bool isName,
                        CQVList<CInputFieldInfo>& list, CIdentityField*& field, CStringW& name)
{
    if (nameOnly && !isName)
        Report(u"bNameOnly?bIsName:TRUE");
    // Scoring options or checking formats needs the list's first record: an
    // empty list matches nothing.
    if (list.IsEmpty()) {
        Report(u"!lList.IsEmpty()");
        return false;
    }
    CStringMatch best;
    bool found = false;
    auto takeOver = [&](const CStringMatch& match, CIdentityField* candidate, const CStringW& candidateName) {
        best = match;
        field = candidate;
        name = candidateName;
        found = true;
    };

    if (fromFieldSet) {
        for (size_t i = 0; i < m_FieldSet.m_aCustomFields.GetCount(); ++i) {
            CIdentityField& custom = m_FieldSet.m_aCustomFields[i];
            if (!custom.m_Format.m_bIsCustom)
                Report(u"m_bIsCustom");
            const CStringW representation = custom.m_Format.m_Caption.GetStringRepresentation();
            if (representation.IsEmpty())
                continue;
            const CStringMatch match(custom, text, isName, nameOnly);
            if (match > best)
                takeOver(match, &custom, representation);
        }
        for (POSITION g = m_FieldSet.m_lsStandardGroups.GetHeadPosition(); g;) {
            const CIdentityFieldSet::CStandardGroup& group = m_FieldSet.m_lsStandardGroups.GetNext(g);
            for (POSITION f = group.m_lsFields.GetHeadPosition(); f;) {
                const CStringW& fieldName = group.m_lsFields.GetNext(f);
                CIdentityField* standard = nullptr;
                if (!m_FieldSet.LookupStandard(fieldName, standard) || !standard)
                    continue;
                const CStringMatch match(*standard, text, isName, nameOnly);
                if (match > best && Correspond(standard, standard->m_sName, list))
                    takeOver(match, standard, standard->m_sName);
            }
        }
        return found;
    }

    if (!IsFormFillingLoaded())
        Report(u"IsFormFillingLoaded()");
    CInputFieldInfo& first = list.GetHead();
    for (POSITION pos = m_lsFormFillerRules.GetHeadPosition(); pos;) {
        const CFieldNameRules* entry = m_lsFormFillerRules.GetNext(pos);
        if (!entry)
            continue;
        const CStringW& entryName = entry->m_Key.m_sFieldName;
        CIdentityField* entryField = nullptr;
        if (!m_FieldSet.LookupStandard(entryName, entryField))
            entryField = nullptr;
        auto consider = [&](const CStringMatch& match) {
            if (!match.m_bMatched || !(match > best))
                return;
            if (entryField && !Correspond(entryField, entryName, list))
                return;
            takeOver(match, entryField, entryName);
        };
        if (entry->m_bByOptions && !isName && entryField) {
            ZOT::CZotArray<CStringW> options;
            if (first.m_eType == QvFieldRadio)
                first.GetRadioTitles(options);
            else if (first.m_eType == QvFieldSelect)
                options = first.GetSelectOptions();
            consider(CStringMatch(*entryField, options, *this));
        }
        for (POSITION r = entry->m_lsRules.GetHeadPosition(); r;)
            consider(CStringMatch(entry->m_lsRules.GetNext(r), text, isName, nameOnly));
    }
    return found;
}

bool CIdentity::Correspond(const CIdentityField* field, const CStringW& name, CQVList<CInputFieldInfo>& list) const
{
    if (!field || list.IsEmpty())
        return false;
    const CFieldFormat& format = field->m_Format;
    switch (format.m_VType) {
    case CFieldFormat::valueSectional: {
        const CQVList<CFieldFormat::CPart>* partitioning = format.GetBestPartitioning(int(list.GetCount()));
        if (!partitioning)
            return format.Satisfies(list.GetHead(), name);
        POSITION record = list.GetHeadPosition();
        for (POSITION pos = partitioning->GetHeadPosition(); pos && record;) {
            const CFieldFormat::CPart& part = partitioning->GetNext(pos);
            CInputFieldInfo& info = list.GetNext(record);
            if (part.m_nKind == 0) {
                if (info.m_eType == QvFieldTextArea || !format.Satisfies(info, name))
                    return false;
            } else if (part.m_nKind == 1) {
                CIdentityField* named = nullptr;
                if (!m_FieldSet.LookupStandard(part.m_sText, named) || !named)
                    return false;
                if (info.m_eType == QvFieldTextArea || !named->m_Format.Satisfies(info, part.m_sText))
                    return false;
            } else {
                Report(u"FALSE");
            }
        }
        return true;
    }
    case CFieldFormat::valueMultiline:
        for (POSITION pos = list.GetHeadPosition(); pos;)
            if (!format.Satisfies(list.GetNext(pos), name))
                return false;
        return true;
    case CFieldFormat::valueText:
    case CFieldFormat::valueSelect:
        return format.Satisfies(list.GetHead(), name);
    default:
        return true;
    }
}

// ---- filling a list --------------------------------------------------------------------------

void CFormFiller::FillFieldList(CQVList<CInputFieldInfo>& list, bool actuallyFill, bool& restart)
{
    if (list.IsEmpty() || !m_pIdentity)
        return;
    CInputFieldInfo first = list.GetHead();
    CIdentityField* field = nullptr;
    CStringW name;
    const bool found = m_pIdentity->Filling(first, list, field, name);
    // The copy may have computed its name: the list keeps it.
    if (first.m_bNameComputed && !list.GetHead().m_bNameComputed) {
        list.GetHead().m_sComputedName = first.m_sComputedName;
        list.GetHead().m_bNameComputed = 1;
    }
    auto tell = [&](const CInputFieldInfo& info, const CStringW& text) {
        if (m_pfnFieldMatched)
            m_pfnFieldMatched(info, text, m_pArgs);
    };

    if (found && field) {
        const int type = field->m_Format.m_VType;
        if (type == CFieldFormat::valueMultiline || type == CFieldFormat::valueSectional) {
            const CStringW named = field->m_sName.IsEmpty() ? name : field->m_sName;
            bool leading = true;
            for (POSITION pos = list.GetHeadPosition(); pos;) {
                tell(list.GetNext(pos), leading ? named : CStringW(u"======"));
                leading = false;
            }
            DoFillFieldList(list, field, name, actuallyFill, restart);
            return;
        }
        tell(list.GetHead(), name);
        CQVList<CInputFieldInfo> single = OneRecord(list.GetHead());
        DoFillFieldList(single, field, name, actuallyFill, restart);
        if (m_bFillingStopped || restart)
            return;
    } else {
        m_sLastFieldName.Empty();
        tell(list.GetHead(), CStringW());
    }

    if (list.GetCount() < 2)
        return;
    POSITION pos = list.GetHeadPosition();
    list.GetNext(pos);
    while (pos) {
        CQVList<CInputFieldInfo> single = OneRecord(list.GetNext(pos));
        FillFieldList(single, actuallyFill, restart);
        if (m_bFillingStopped || restart)
            return;
    }
}

void CFormFiller::DoFillFieldList(CQVList<CInputFieldInfo>& list, CIdentityField* field, const CStringW& name,
                                  bool actuallyFill, bool& restart)
{
    // Nothing to fill the value into: the first record must exist.
    if (list.IsEmpty()) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"lList.GetCount()>0", 0);
        return;
    }
    if (m_bFillingStopped)
        Report(u"!m_bFillingStopped");
    if (!field)
        return;

    CStringW value, value2;
    const CQVList<CStringW>* alternatives = nullptr;
    int8_t computed = 0;
    GetValueWithAlts(value, value2, alternatives, computed, field, name, nullptr);
    const CFieldType kind = computed ? FieldIdentityComputed : FieldIdentity;
    const CFieldFormat& format = field->m_Format;
    const int parts = int(list.GetCount());

    switch (format.m_VType) {
    case CFieldFormat::valueText:
    case CFieldFormat::valueSelect:
        FillField(list.GetHead(), value, value2, alternatives, kind, name, 0, 0, actuallyFill, restart);
        return;
    case CFieldFormat::valueMultiline: {
        int position = 0;
        int index = 0;
        for (POSITION pos = list.GetHeadPosition(); pos && !m_bFillingStopped; ++index) {
            CInputFieldInfo& info = list.GetNext(pos);
            const int next = value.Find(kLineBreak, position);
            CStringW line;
            // The last record takes all the rest, line breaks included.
            if (!pos || next < 0) {
                line = value.Mid(position);
                position = value.GetLength();
            } else {
                line = value.Mid(position, next - position);
                position = next + 2;
            }
            FillField(info, line, CStringW(), nullptr, parts > 1 ? FieldIdentityPart : kind, name, index, 0,
                      actuallyFill, restart);
            if (restart)
                return;
        }
        return;
    }
    case CFieldFormat::valueSectional: {
        const CQVList<CFieldFormat::CPart>* partitioning = format.GetBestPartitioning(parts);
        if (!partitioning) {
            CStringW formatted = format.FormatValue(value, &list.GetHead());
            AddPhonePrefix(field, name, formatted);
            FillField(list.GetHead(), formatted, CStringW(), nullptr, kind, name, 0, 0, actuallyFill, restart);
            return;
        }
        CStringW rest = value;
        int index = 0;
        POSITION record = list.GetHeadPosition();
        for (POSITION pos = partitioning->GetHeadPosition(); pos && record && !m_bFillingStopped; ++index) {
            const CFieldFormat::CPart& part = partitioning->GetNext(pos);
            CInputFieldInfo& info = list.GetNext(record);
            if (part.m_nKind == 0) {
                const int length = part.m_nLength < 0 ? 0 : part.m_nLength;
                CStringW text = rest.Left(length);
                text.TrimRight();
                if (index == 0)
                    AddPhonePrefix(field, name, text);
                FillField(info, text, CStringW(), nullptr, FieldIdentityPart, name, index, parts, actuallyFill,
                          restart);
                rest = length < rest.GetLength() ? rest.Mid(length) : CStringW();
            } else if (part.m_nKind == 1) {
                CIdentityField* named = nullptr;
                if (m_pIdentity && m_pIdentity->m_FieldSet.LookupStandard(part.m_sText, named) && named) {
                    CQVList<CInputFieldInfo> single = OneRecord(info);
                    DoFillFieldList(single, named, part.m_sText, actuallyFill, restart);
                }
            } else {
                Report(u"FALSE");
            }
            if (restart)
                return;
        }
        return;
    }
    default:
        Report(u"FALSE");
    }
}

void CFormFiller::GetValueWithAlts(CStringW& value, CStringW& value2, const CQVList<CStringW>*& alternatives,
                                   int8_t& computed, CIdentityField* field, const CStringW& name,
                                   const CInputFieldInfo* info)
{
    alternatives = nullptr;
    computed = 0;
    value.Empty();
    if (!field || !m_pIdentity)
        return;
    const CIdentityFieldSet& fieldSet = m_pIdentity->m_FieldSet;
    const CStringW instance = field->GetCurrentInstanceName(fieldSet);
    signed char isComputed = 0;
    value = field->GetValue(fieldSet, instance, &isComputed, nullptr, info);
    computed = isComputed ? 1 : 0;
    const bool select = field->m_Format.m_VType == CFieldFormat::valueSelect;
    if (!m_bUseEnglishSelectValues) {
        value2 = value;
        if (select)
            value = QvStringIdToLocalized(u"lang-ignored", name, value);
        if (value == value2)
            value2.Empty();
    }
    if (select)
        if (const CFieldFormat::CSelOption* option = field->GetSelectedOption(instance))
            alternatives = &option->m_lsTexts;
}
