// The identity editor's values: how the texts of a field's controls become
// the field's value for the instance on show, and how a value is written
// back into the controls (sections, pop-up choices, custom fields), which
// changes mark the document modified, and the read-only summary table.

#include "MacEditorIdentityPane.h"

#include <algorithm>
#include <vector>

#include "EditorFrame.h"
#include "QvInsertedString.h"
#include "zot-localize.h"
#include "zot-string-util.h"
#include "zot-trace.h"
#include "zot-ui-tablebuilder.h"

using CFieldCtrl = CQvIdentityViewPane::CFieldCtrl;
using CIdentityFieldInfo = CQvIdentityViewPane::CIdentityFieldInfo;

namespace {

constexpr unsigned kPseudoEntries[] = {1007, 1006, 1005, 1004, 906};
constexpr unsigned IDS_Delete_Item_V = 1004;
constexpr unsigned IDS_ChangeCountry_Item_V = 906;

const char16_t* const kPhoneIds[] = {u"__id_phone__", u"__id_home__", u"__id_work__", u"__id_cell__",
                                     u"__id_fax__"};

CStringW Trimmed(CStringW text)
{
    text.Trim();
    return text;
}

CStringW TrimRightOf(CStringW text, const char16_t* chars)
{
    text.TrimRight(chars);
    return text;
}

} // namespace

// ---- joining and splitting ---------------------------------------------------------------------

CStringW CQvIdentityViewPane::GetValueText(const CIdentityFieldInfo* info, char16_t separator)
{
    CStringW text;
    if (!info)
        return text;
    if (!info->m_pIdentityField) {
        ZOTASSERT(!"a field info with its field");
        return text;
    }
    const bool sectional = info->m_pIdentityField->m_Format.m_VType == CFieldFormat::valueSectional;
    for (size_t i = 0; i < info->m_lsCtrl.size(); ++i) {
        const CFieldCtrl& control = *info->m_lsCtrl[i];
        CStringW part = control.GetControlText();
        if (!part.IsEmpty() && sectional && control.m_nSectionLength != -1 &&
            control.m_nSectionLength > part.GetLength())
            while (part.GetLength() < control.m_nSectionLength)
                part += u' ';
        text += part;
        if (separator != 0 && i + 1 < info->m_lsCtrl.size())
            text += separator;
    }
    return text;
}

void CQvIdentityViewPane::SetTextToField(CIdentityFieldInfo* info, const CStringW& text, bool parse)
{
    if (!info || !info->m_pIdentityField) {
        ZOTASSERT(!"a field info with its field");
        return;
    }
    ++m_nSelfChange;
    const CFieldFormat& format = info->m_pIdentityField->m_Format;
    switch (format.m_VType) {
    case CFieldFormat::valueText:
    case CFieldFormat::valueMultiline:
        for (auto& control : info->m_lsCtrl)
            if (control->m_nSectionLength != 0 && control->m_pEdit) {
                control->m_pEdit->SetText(text);
                break;
            }
        break;
    case CFieldFormat::valueSelect:
        for (auto& control : info->m_lsCtrl)
            if (control->m_nSectionLength != 0 && control->m_pSelect) {
                control->SelectItem(text);
                break;
            }
        break;
    case CFieldFormat::valueSectional: {
        bool phone = format.GetFormula().Left(1) == u"#";
        ZOT::CZotArray<CParsedStringPart> parts;
        if (parse) {
            QvParseInsertedString(text, parts, true, phone);
        } else {
            int start = 0;
            for (;;) {
                const int end = text.Find(u'\n', start);
                CParsedStringPart part;
                part.m_sText = end < 0 ? text.Mid(start) : text.Mid(start, end - start);
                part.m_sText.TrimRight();
                part.m_nStart = start;
                parts.Add(part);
                if (end < 0)
                    break;
                start = end + 1;
            }
        }
        size_t next = 0;
        if (phone && parts.GetCount() > 0) {
            CStringW national = m_sPhonePrefixNational;
            national.TrimRight(u"-");
            const CStringW& first = parts[0].m_sText;
            if ((first.GetLength() && first[0] == u'+') || (!national.IsEmpty() && first == national))
                next = 1;
        }
        CStringW current;
        int currentStart = 0;
        for (size_t i = 0; i < info->m_lsCtrl.size(); ++i) {
            CFieldCtrl& control = *info->m_lsCtrl[i];
            if ((!control.m_pEdit && !control.m_pSelect) || control.m_nSectionLength == 0)
                continue;
            if (current.IsEmpty() && next < parts.GetCount()) {
                current = parts[next].m_sText;
                currentStart = parts[next].m_nStart;
                ++next;
            }
            if (control.m_pSelect) {
                SetTextToSelect(control.m_pSelect, current);
                current.Empty();
                continue;
            }
            if (current.IsEmpty()) {
                control.m_pEdit->SetText(CStringW());
                continue;
            }
            const bool last = i + 1 == info->m_lsCtrl.size();
            if (last && !phone) {
                control.m_pEdit->SetText(text.Mid(currentStart));
                current.Empty();
                continue;
            }
            const int length = control.m_nSectionLength;
            if (length == -1 || current.GetLength() <= length) {
                control.m_pEdit->SetText(current);
                current.Empty();
            } else {
                control.m_pEdit->SetText(current.Left(length));
                current = current.Mid(length);
                currentStart += length;
            }
        }
        break;
    }
    default:
        ZOTASSERT(!"a field of a known value type");
        break;
    }
    --m_nSelfChange;
}

void CQvIdentityViewPane::SetTextToSelect(CZotUISelect* select, const CStringW& text)
{
    const int count = select ? select->GetItemCount() : 0;
    if (count <= 0)
        return;
    CStringW wanted = text;
    wanted.MakeLower();
    int longest = 0;
    std::vector<CStringW> entries;
    for (int i = 0; i < count; ++i) {
        CStringW entry;
        select->GetItemText(i, entry);
        entry.MakeLower();
        if (entry == wanted) {
            select->SelectItem(i);
            return;
        }
        longest = std::max(longest, entry.GetLength());
        entries.push_back(entry);
    }
    const int base = wanted.GetLength() + longest;
    int best = -1;
    long bestScore = 0;
    for (int i = 0; i < count; ++i) {
        const CStringW& entry = entries[size_t(i)];
        long score = 0;
        int c = base;
        int p = 0;
        for (int k = 0; k < entry.GetLength(); ++k, --c) {
            const int m = wanted.Find(entry[k], p);
            if (m >= 0) {
                score += c - m;
                p = m + 1;
            }
        }
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    if (best >= 0 && bestScore > 0)
        select->SelectItem(best);
}

// ---- committing -------------------------------------------------------------------------------

void CQvIdentityViewPane::UpdateValue(CFieldCtrl* control, bool setModified)
{
    if (!control || !control->m_pFieldInfo || !control->m_pFieldInfo->m_pIdentityField)
        return;
    CIdentityFieldInfo* info = control->m_pFieldInfo;
    CIdentityField* field = info->m_pIdentityField;
    const CFieldFormat& format = field->m_Format;
    const bool sectional = format.m_VType == CFieldFormat::valueSectional;
    const bool select = format.m_VType == CFieldFormat::valueSelect;
    CStringW shown, normal;
    bool changed = false;
    if (!format.m_bIsCustom) {
        if (field->IsComputed() || format.IsInfoField(field->m_sName))
            return;
        const CStringW instance = CurrentInstance();
        const CStringW stored = Trimmed(field->GetValue(m_Identity.m_FieldSet, instance));
        CStringW typed = GetValueText(info, 0);
        shown = sectional ? GetValueText(info, u'\n') : typed;
        typed.Trim();
        normal = sectional ? Trimmed(shown) : typed;
        if (typed != stored) {
            if (select)
                for (unsigned id : kPseudoEntries)
                    if (CLocalizedString::IsLoadedString(id) && typed == CStringW(CLocalizedString(id))) {
                        ZOTASSERT(!"a pseudo entry stored as a value");
                        return;
                    }
            field->SetFieldValue(instance, typed, false);
            changed = true;
        }
    } else {
        if (info->m_lsCtrl.size() != 3) {
            ZOTASSERT(!"a custom field of three controls");
            return;
        }
        CFieldFormat& customFormat = field->m_Format;
        const CStringW name = info->m_lsCtrl[0]->GetControlText();
        if (name != customFormat.m_Caption.GetStringRepresentation()) {
            customFormat.SetMainMatchString(CMatchStringData(name));
            changed = true;
        }
        CStringW typed = info->m_lsCtrl[1]->GetControlText();
        shown = typed;
        typed.Trim();
        normal = typed;
        const CStringW* storedValue = nullptr;
        CStringW stored;
        if (const CIdentityField::CFieldValue* value = field->GetFieldValue(CStringW()))
            stored = Trimmed(value->m_sValue);
        (void)storedValue;
        if (typed != stored) {
            field->SetFieldValue(CStringW(), typed, false);
            changed = true;
        }
        const CStringW others = info->m_lsCtrl[2]->GetControlText();
        if (others != GetCustomFieldOtherMatches(field)) {
            customFormat.m_lsMatches.RemoveAll();
            int start = 0;
            for (;;) {
                const int end = others.Find(u"\r\n", start);
                customFormat.AddMatch(end < 0 ? others.Mid(start) : others.Mid(start, end - start));
                if (end < 0)
                    break;
                start = end + 2;
            }
            changed = true;
        }
    }
    if (!select && shown != normal) {
        if (!format.m_bIsCustom)
            SetTextToField(info, normal, false);
        else if (info->m_lsCtrl[1]->m_pEdit) {
            ++m_nSelfChange;
            info->m_lsCtrl[1]->m_pEdit->SetText(normal);
            --m_nSelfChange;
        }
        if (sectional && GetValueText(info, u'\n') == shown)
            return;
        changed = true;
    }
    if (changed && setModified)
        SetModified(true);
}

void CQvIdentityViewPane::OnControlFocus(CFieldCtrl* control)
{
    CFieldCtrl* previous = m_pCurrentCtrl;
    m_pCurrentCtrl = control;
    if (!previous || previous == control || !control || !control->m_pFieldInfo)
        return;
    // Moving between the sections of one field commits nothing.
    if (previous->m_pFieldInfo == control->m_pFieldInfo)
        return;
    UpdateValue(previous, true);
}

void CQvIdentityViewPane::OnDataChanged(CFieldCtrl* control)
{
    if (m_nSelfChange > 0)
        return;
    if (m_enCurrentGroup == enCG_Summary)
        return;
    if (m_enCurrentGroup == enCG_Standard && !m_mSelectedIntances.count(m_sCurrentStandardGroup))
        return;
    if (WhatChanged(control) & (1 | 2 | 8)) {
        RegisterUndo(control);
        SetModified(true);
    }
}

void CQvIdentityViewPane::RegisterUndo(CFieldCtrl* control)
{
    if (!control || !m_pEditor || control->m_sUndoName.IsEmpty())
        return;
    // The snapshot is taken before the typed text is committed, so the
    // identity it holds is the state before the change; it remembers the
    // field so that undo puts the focus back there.
    auto* snapshot = new CQvIdentityDocData(control->m_sUndoName, m_Identity);
    m_pEditor->GetUndoQueue().AddChange(CZotUIUndoTag(control->m_sUndoName), &m_UndoSource, snapshot);
}

int CQvIdentityViewPane::WhatChanged(CFieldCtrl* control)
{
    if (!control || !control->m_pFieldInfo || !control->m_pFieldInfo->m_pIdentityField)
        return 0;
    CIdentityField* field = control->m_pFieldInfo->m_pIdentityField;
    const CFieldFormat& format = field->m_Format;
    if (format.m_bIsCustom)
        return 2;
    if (field->IsComputed() || format.IsInfoField(field->m_sName))
        return 0;
    if (format.m_VType != CFieldFormat::valueSelect)
        return 1;
    const CStringW instance = CurrentInstance();
    const CStringW joined = Trimmed(GetValueText(control->m_pFieldInfo, 0));
    if (joined == Trimmed(field->GetValue(m_Identity.m_FieldSet, instance)))
        return 0;
    if (joined == CStringW(CLocalizedString(IDS_Delete_Item_V))) {
        ResetUnlistedValue(control->m_pFieldInfo);
        return 0;
    }
    if (joined == CStringW(CLocalizedString(IDS_ChangeCountry_Item_V)))
        return 4;
    return 1;
}

int CQvIdentityViewPane::SetUnlistedValue(CIdentityFieldInfo* info)
{
    ZOTASSERT(info && info->m_pIdentityField &&
              info->m_pIdentityField->m_Format.m_VType == CFieldFormat::valueSelect);
    return 0;
}

int CQvIdentityViewPane::ResetUnlistedValue(CIdentityFieldInfo* info)
{
    ZOTASSERT(info && info->m_pIdentityField &&
              info->m_pIdentityField->m_Format.m_VType == CFieldFormat::valueSelect);
    return 0;
}

CStringW CQvIdentityViewPane::GetCustomFieldOtherMatches(const CIdentityField* field)
{
    CStringW text;
    if (!field)
        return text;
    bool first = true;
    for (POSITION pos = field->m_Format.m_lsMatches.GetHeadPosition(); pos;) {
        if (!first)
            text += u"\r\n";
        text += field->m_Format.m_lsMatches.GetNext(pos).GetStringRepresentation();
        first = false;
    }
    return text;
}

void CQvIdentityViewPane::NormalizeCustomValues()
{
    m_Identity.m_FieldSet.DeleteAllNamelessCustom();
    for (int i = 0; i < 5; ++i)
        m_Identity.m_FieldSet.AddCustom(CStringW(), CStringW(), CStringW(), true);
}

// ---- summary text ------------------------------------------------------------------------------

CZotUITablePane* CQvIdentityViewPane::CreateSummaryFieldTable(const CStringW& summary, const CStringW& phonePrefix,
                                                              CStringW& plainText)
{
    auto* table = new CZotUITablePane();
    table->SetClass("DocumentField");
    table->SetProperty(ZotUIStyle_ColumnGap, 5);
    table->SetProperty(ZotUIStyle_RowGap, 0);
    CZotUITableLayoutBuilder& b = table->Builder();
    bool phoneNext = false;
    auto addValue = [&](CStringW value, bool restOfRow) {
        if (phoneNext) {
            CStringW lead = value;
            lead.TrimLeft();
            if (lead.GetLength() && lead[0] == u'#')
                value = phonePrefix + lead.Mid(1);
            phoneNext = false;
        }
        auto* edit = new CZotUIEdit();
        edit->Text(value);
        edit->ReadOnly(true);
        edit->SetClass("DocumentBase");
        b.Add(edit);
        if (restOfRow)
            b.FlexyWidth().RowRemainder();
        plainText += value;
    };
    int start = 0;
    int tagStart = -1;
    bool captionSeen = false;
    const int length = summary.GetLength();
    for (int i = 0; i <= length; ++i) {
        const bool atEnd = i == length;
        const char16_t ch = atEnd ? 0 : summary[i];
        if (!atEnd && ch == u'<' && tagStart < 0) {
            tagStart = i;
            continue;
        }
        if (!atEnd && ch == u'>' && tagStart >= 0) {
            const CStringW id = summary.Mid(tagStart + 1, i - tagStart - 1);
            bool known = false;
            const CStringW caption = QvStringIdToLocalized(id, u"Summary", id, &known);
            if (known) {
                const CStringW before = summary.Mid(start, tagStart - start);
                const CStringW value = TrimRightOf(before, u"\r\n\t");
                if (!value.IsEmpty()) {
                    const bool lineBreak = before.GetLength() && (before[before.GetLength() - 1] == u'\n' ||
                                                                 before[before.GetLength() - 1] == u'\r');
                    addValue(value, lineBreak);
                    if (lineBreak) {
                        b.EndRow();
                        plainText += u"\n";
                    }
                }
                for (const char16_t* phoneId : kPhoneIds)
                    if (id == phoneId)
                        phoneNext = true;
                const CStringW label = TrimRightOf(caption, u"\t:") + u":";
                auto* labelElement = new CZotUIStatic(label);
                labelElement->SetClass("DocumentFieldCaption");
                b.Add(labelElement);
                plainText += label;
                start = i + 1;
                captionSeen = true;
            }
            tagStart = -1;
            continue;
        }
        if (atEnd || (ch == u'\n' && captionSeen)) {
            if (start < i) {
                const CStringW value = TrimRightOf(summary.Mid(start, i - start), u"\r\n\t");
                addValue(value, true);
                b.EndRow();
                if (!atEnd)
                    plainText += u"\n";
            }
            start = i + 1;
            captionSeen = false;
        }
    }
    b.EndLayout();
    return table;
}
