// The identity editor's field controls: the objects that tie an edit or a
// pop-up to the identity field it edits, route its events to the pane,
// move the focus through the sections of a sectional field, and give each
// control the undo tag its changes are recorded under.

#include "MacEditorIdentityPane.h"
#include "zot-trace.h"

using CFieldCtrl = CQvIdentityViewPane::CFieldCtrl;
using CIdentityFieldInfo = CQvIdentityViewPane::CIdentityFieldInfo;

namespace {
// The undo tag kind of a control that takes no part in undo.
constexpr int kUnnamedTagKind = 4;
} // namespace

// ---- CIdentityFieldInfo ----------------------------------------------------------------------

CFieldCtrl* CIdentityFieldInfo::AddFieldCtrl(CZotUIEdit* edit, int sectionLength, int, bool)
{
    m_lsCtrl.push_back(std::make_unique<CFieldCtrl>(this, edit, sectionLength));
    CFieldCtrl* control = m_lsCtrl.back().get();
    edit->OnKeyboardEventHandler(new CZot1ArgEventHandlerT<CFieldCtrl, CZotUIEvent*>(control, &CFieldCtrl::OnKeyboardEvent));
    edit->OnChangeHandler(new CZotSimpleEventHandlerT<CFieldCtrl>(control, &CFieldCtrl::OnEditChange));
    edit->OnFocusHandler(new CZotSimpleEventHandlerT<CFieldCtrl>(control, &CFieldCtrl::OnEditFocus));
    RegCtrlForUndo(edit);
    return control;
}

CFieldCtrl* CIdentityFieldInfo::AddFieldCtrl(CZotUISelect* select)
{
    m_lsCtrl.push_back(std::make_unique<CFieldCtrl>(this, select));
    CFieldCtrl* control = m_lsCtrl.back().get();
    select->OnKeyboardEventHandler(new CZot1ArgEventHandlerT<CFieldCtrl, CZotUIEvent*>(control, &CFieldCtrl::OnKeyboardEvent));
    select->OnChangeHandler(new CZotSimpleEventHandlerT<CFieldCtrl>(control, &CFieldCtrl::OnComboBoxChange));
    select->OnFocusHandler(new CZotSimpleEventHandlerT<CFieldCtrl>(control, &CFieldCtrl::OnComboBoxFocus));
    select->OnDropDownHandler(new CZotSimpleEventHandlerT<CFieldCtrl>(control, &CFieldCtrl::OnComboBoxFocus));
    RegCtrlForUndo(select);
    return control;
}

bool CIdentityFieldInfo::RegCtrlForUndo(CZotUIEdit* edit)
{
    if (!RegCtrlForUndo(static_cast<IZotUIElement*>(edit)))
        return false;
    CFieldCtrl* control = m_lsCtrl.back().get();
    edit->OnUndoRedoHandler(new CZot1ArgEventHandlerT<CFieldCtrl, bool>(control, &CFieldCtrl::OnEditUndoRedo));
    return true;
}

bool CIdentityFieldInfo::RegCtrlForUndo(CZotUISelect* select)
{
    if (!RegCtrlForUndo(static_cast<IZotUIElement*>(select)))
        return false;
    CFieldCtrl* control = m_lsCtrl.back().get();
    select->OnUndoRedoHandler(new CZot1ArgEventHandlerT<CFieldCtrl, bool>(control, &CFieldCtrl::OnComboBoxUndoRedo));
    return true;
}

bool CIdentityFieldInfo::RegCtrlForUndo(IZotUIElement* element)
{
    if (!m_pIdentityField || !element)
        return false;
    const CFieldFormat& format = m_pIdentityField->m_Format;
    const int section = int(m_lsCtrl.size()) - 1;
    CStringW name;
    if (format.m_bIsCustom) {
        CStringW position;
        position.Format(u"%d", section);
        name = CQvIdentityViewPane::GetFieldId(u"Custom", m_sFieldName, position);
    } else if (m_pIdentityField->IsComputed() || format.IsInfoField(m_pIdentityField->m_sName)) {
        element->SetUndoTag(CZotUIUndoTag(CZotUIUndoTag::EnType(kUnnamedTagKind)));
        return false;
    } else {
        const CStringW instance = m_pPane->CurrentInstance();
        if (format.m_VType == CFieldFormat::valueSectional) {
            ZOTASSERT(section >= 0);
            name = CQvIdentityViewPane::GetFieldId(m_pIdentityField->m_sGroupName, instance,
                                                   m_pIdentityField->m_sName, section);
        } else {
            name = CQvIdentityViewPane::GetFieldId(m_pIdentityField->m_sGroupName, instance,
                                                   m_pIdentityField->m_sName);
        }
    }
    element->SetUndoTag(CZotUIUndoTag(name));
    m_lsCtrl.back()->m_sUndoName = name;
    // Replaces (and so releases) an element registered under that name before.
    m_pPane->m_mFieldCtrls[name] = element;
    return true;
}

// ---- CFieldCtrl ------------------------------------------------------------------------------

IZotUIElement* CFieldCtrl::GetControl() const
{
    ZOTASSERT(!(m_pEdit && m_pSelect));
    if (m_pEdit)
        return static_cast<CZotUIEdit*>(m_pEdit);
    return static_cast<CZotUISelect*>(m_pSelect);
}

CStringW CFieldCtrl::GetControlText() const
{
    if (m_pEdit)
        return const_cast<CZotUIEdit*>(static_cast<const CZotUIEdit*>(m_pEdit))->GetText();
    if (m_pSelect) {
        CZotUISelect* select = m_pSelect;
        // Before its views exist a pop-up knows only the text it selects.
        const int selected = select->PopUp() ? select->GetSelectedItem() : select->FindItem(select->GetText(), true);
        const auto it = m_mItemValues.find(selected);
        return it != m_mItemValues.end() ? it->second : select->GetText();
    }
    ZOTASSERT(!"an edit or a pop-up");
    return CStringW();
}

bool CFieldCtrl::SelectItem(const CStringW& text)
{
    if (!m_pSelect) {
        ZOTASSERT(!"a pop-up");
        return false;
    }
    for (const auto& entry : m_mItemValues)
        if (entry.second == text) {
            m_pSelect->SelectItem(entry.first);
            return true;
        }
    const int found = m_pSelect->FindItem(text, true);
    if (found < 0)
        return false;
    m_pSelect->SelectItem(found);
    return true;
}

bool CFieldCtrl::OnKeyboardEvent(CZotUIEvent*)
{
    return false;
}

bool CFieldCtrl::OnEditChange()
{
    CQvIdentityViewPane* pane = m_pFieldInfo->m_pPane;
    pane->OnDataChanged(this);
    int section = -1;
    CQvIdentityViewPane::EnSelectionPosition position = CQvIdentityViewPane::enSP_Elsewhere;
    if (pane->GetSectionalInputSelection(this, section, &position) && position == CQvIdentityViewPane::enSP_End)
        pane->SetFocusSectionalInput(m_pFieldInfo, section, true, true, false);
    return true;
}

bool CFieldCtrl::OnEditUndoRedo(bool)
{
    return OnEditChange();
}

bool CFieldCtrl::OnEditFocus()
{
    m_pFieldInfo->m_pPane->OnControlFocus(this);
    return false;
}

bool CFieldCtrl::OnAutoUpdate()
{
    m_pFieldInfo->m_pPane->UpdateEditorClient();
    return false;
}

bool CFieldCtrl::OnComboBoxChange()
{
    m_pFieldInfo->m_pPane->OnDataChanged(this);
    return true;
}

bool CFieldCtrl::OnComboBoxUndoRedo(bool)
{
    m_pFieldInfo->m_pPane->OnDataChanged(this);
    m_pFieldInfo->m_pPane->UpdateValue(this, false);
    return true;
}

bool CFieldCtrl::OnComboBoxFocus()
{
    m_pFieldInfo->m_pPane->OnControlFocus(this);
    return false;
}

// ---- sections ------------------------------------------------------------------------------

bool CQvIdentityViewPane::GetSectionalInputSelection(CFieldCtrl* control, int& section,
                                                     EnSelectionPosition* position)
{
    if (!control || !control->m_pFieldInfo || !control->m_pFieldInfo->m_pIdentityField)
        return false;
    CIdentityFieldInfo* info = control->m_pFieldInfo;
    if (info->m_pIdentityField->m_Format.m_VType != CFieldFormat::valueSectional)
        return false;
    IZotUIElement* element = control->GetControl();
    for (size_t i = 0; i < info->m_lsCtrl.size(); ++i) {
        CFieldCtrl* candidate = info->m_lsCtrl[i].get();
        if (candidate->GetControl() != element)
            continue;
        section = int(i);
        if (position) {
            *position = enSP_Elsewhere;
            if (candidate->m_nSectionLength > 0) {
                if (!candidate->m_pEdit) {
                    ZOTASSERT(!"an edit for a section with a length");
                    return true;
                }
                int start = 0, end = 0;
                candidate->m_pEdit->GetSelection(start, end);
                if (start == end) {
                    if (start == 0)
                        *position = enSP_Start;
                    else if (start >= candidate->m_nSectionLength)
                        *position = enSP_End;
                }
            }
        }
        return true;
    }
    return false;
}

void CQvIdentityViewPane::SetFocusSectionalInput(CIdentityFieldInfo* info, int section, bool forward,
                                                 bool selectAll, bool deleteLast)
{
    if (!info || (!forward && section == 0))
        return;
    const int target = forward ? section + 1 : section - 1;
    if (target < 0 || target >= int(info->m_lsCtrl.size()))
        return;
    CFieldCtrl* control = info->m_lsCtrl[size_t(target)].get();
    if (!control->m_pEdit)
        return;
    CZotUIEdit* edit = control->m_pEdit;
    edit->SetFocus();
    m_pCurrentCtrl = control;
    const int length = edit->GetText().GetLength();
    if (selectAll) {
        edit->SetSelection(0, length, false);
    } else if (!forward) {
        if (deleteLast && length > 0) {
            edit->SetSelection(length - 1, length, false);
            edit->ReplaceSelection(CStringW());
        } else {
            edit->SetSelection(length, length, false);
        }
    } else {
        edit->SetSelection(0, 0, false);
    }
}

// ---- caption-row buttons ---------------------------------------------------------------------

CQvIdentityViewPane::CGroupInstanceButton::CGroupInstanceButton(CQvIdentityViewPane* pane, EnAction action,
                                                                const CStringW& group, const CStringW& instance)
    : CZotUIButtonFrame([&] {
          auto* picture = new CZotUIPicture();
          picture->SetSharedImage(action == enEdit ? pane->m_pImageEdit : pane->m_pImageDelete);
          return picture;
      }()),
      m_pPane(pane), m_enAction(action), m_sGroup(group), m_sInstance(instance)
{
    Size(24, 24);
    if (action == enEdit)
        OnClick(this, &CGroupInstanceButton::OnEdit);
    else
        OnClick(this, &CGroupInstanceButton::OnDelete);
}

bool CQvIdentityViewPane::CGroupInstanceButton::OnEdit()
{
    m_pPane->OnButtonEdit(m_sGroup, m_sInstance);
    return true;
}

bool CQvIdentityViewPane::CGroupInstanceButton::OnDelete()
{
    m_pPane->OnButtonDelete(m_sGroup, m_sInstance);
    return true;
}
