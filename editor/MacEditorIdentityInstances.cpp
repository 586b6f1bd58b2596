// The identity editor's group instances: creating, cloning, deleting,
// renaming and clearing the named instances of a field group, and copying
// one instance's values to the pasteboard as a record that another
// instance of the same group can take back.
//
// The record itself is written and read in MacEditorIdentityRecord.cpp.

#include "EditorFrame.h"
#include "MacClipboard.h"
#include "MacEditorIdentityPane.h"
#include "QvPrompts.h"
#include "zot-localize.h"
#include "zot-trace.h"

namespace idinst {

constexpr int kHintData = 4;
constexpr int kHintSelection = 0x100;

/** The localised text of id, or the English text when the table lacks it;
 *  "%1" and "%2" are replaced by the arguments. */
CStringW Text(unsigned id, const char16_t* english, const CStringW& a1 = CStringW(), const CStringW& a2 = CStringW())
{
    if (CLocalizedString::IsLoadedString(id))
        return CLocalizedString(id, a1, a2);
    CStringW text(english);
    text.Replace(u"%1", a1);
    text.Replace(u"%2", a2);
    return text;
}

CStringW NoInstanceText()
{
    return QvGetInstanceCommandError(CIdentityFieldSet::retNoInstance);
}

/** The proposal, or the proposal and the first counter from 1 that no instance has. */
CStringW FirstFreeName(const CIdentityFieldSet::CGroupInstances* instances, const CStringW& proposal)
{
    if (!instances || !instances->HasInstance(proposal))
        return proposal;
    for (int counter = 1;; ++counter) {
        CStringW name;
        name.Format(u"%s %i", proposal.GetString(), counter);
        if (!instances->HasInstance(name))
            return name;
    }
}

} // namespace idinst

// ---- the record -----------------------------------------------------------------------------

bool CQvIdentityViewPane::CopyInstanceDataToClipboard(const CStringW& group, const InstanceValues& values)
{
    ZOT::CZotArray<uint8_t> bytes;
    if (!WriteInstanceRecord(group, values, bytes))
        return false;
    return QvSetDataToClipboard(GetEditorHWND(), kInstanceRecordType, bytes.GetData(), unsigned(bytes.GetCount()));
}

bool CQvIdentityViewPane::GetInstanceDataFromClipboard(const CStringW& group, bool readValues, InstanceValues& values)
{
    ZOT::CZotArray<uint8_t> bytes;
    if (!QvGetDataFromClipboard(GetEditorHWND(), kInstanceRecordType, bytes) || bytes.IsEmpty())
        return false;
    return ReadInstanceRecord(bytes.GetData(), bytes.GetCount(), group, readValues, values);
}

bool CQvIdentityViewPane::IsPasteInstance()
{
    CStringW group, instance;
    if (!AddressedInstance(group, instance))
        return false;
    InstanceValues ignored;
    return GetInstanceDataFromClipboard(group, false, ignored);
}

// ---- addressing -----------------------------------------------------------------------------

bool CQvIdentityViewPane::AddressedInstance(CStringW& group, CStringW& instance)
{
    bool summary = false, instanceShown = false;
    if (!GetCurrentGroupInstance(group, instance, summary, instanceShown) || summary || !QVIsInstanceGroup(group))
        return false;
    if (instanceShown)
        return true;
    // A group node stands for its instance only while it has just the default one.
    if (InstanceCount(m_Identity.m_FieldSet.GetGroupInstances(group)) >= 2)
        return false;
    instance.Empty();
    return true;
}

bool CQvIdentityViewPane::SelectedInstance(CStringW& group, CStringW& instance)
{
    bool summary = false, instanceShown = false;
    return GetCurrentGroupInstance(group, instance, summary, instanceShown) && !summary && instanceShown &&
           QVIsInstanceGroup(group);
}

CStringW CQvIdentityViewPane::InstanceDisplayName(const CStringW& group, const CStringW& instance) const
{
    if (!instance.IsEmpty())
        return instance;
    CStringW defaultName;
    m_Identity.m_FieldSet.GetDefaultInstanceName(group, defaultName);
    return QvFormatDefaultInstanceName(defaultName);
}

void CQvIdentityViewPane::ShowInstanceError(int code, const CStringW& title)
{
    QvErrorBox(4, GetEditorHWND(), QvGetInstanceCommandError(code), title.IsEmpty() ? nullptr : title.GetString());
}

void CQvIdentityViewPane::ShowNewInstance(const CStringW& group, const CStringW& instance, bool refreshTree)
{
    SetModified(true);
    if (refreshTree && m_pEditor)
        m_pEditor->OnSubTreeChange(m_DocumentItem);
    SelectGroupInstance(false, group, true, instance);
    Update(nullptr, idinst::kHintSelection, nullptr);
    if (m_pEditor)
        m_pEditor->OnRename();
}

// ---- commands -------------------------------------------------------------------------------

void CQvIdentityViewPane::OnInstNew()
{
    CStringW group, instance;
    bool summary = false, instanceShown = false;
    if (!GetCurrentGroupInstance(group, instance, summary, instanceShown) || summary || !QVIsInstanceGroup(group)) {
        ZOTASSERT(!"New needs a group of instances");
        return;
    }
    const CStringW caption = GroupCaption(group);
    const CStringW title = idinst::Text(933, u"New %1", caption);
    CIdentityFieldSet& set = m_Identity.m_FieldSet;
    const CStringW name = idinst::FirstFreeName(set.GetGroupInstances(group), title);
    int code = set.AddGroupInstance(group, name);
    if (code == CIdentityFieldSet::retOK)
        code = set.SetCurrentInstanceName(group, name);
    if (code != CIdentityFieldSet::retOK) {
        ShowInstanceError(code, title);
        return;
    }
    // The navigator lists the new instance before its row is selected and
    // renamed: a group that had one instance had no rows under it.
    ShowNewInstance(group, name, true);
}

void CQvIdentityViewPane::OnInstClone()
{
    const CStringW title = idinst::Text(921, u"Clone Instance");
    CStringW group, instance;
    if (!AddressedInstance(group, instance)) {
        QvErrorBox(4, GetEditorHWND(), idinst::NoInstanceText(), title);
        return;
    }
    CStringW base = InstanceDisplayName(group, instance);
    base.TrimLeft(u"[]");
    base.TrimRight(u"[]");
    CStringW proposal = base + idinst::Text(859, u" Copy ");
    proposal.TrimRight();
    CIdentityFieldSet& set = m_Identity.m_FieldSet;
    const CStringW name = idinst::FirstFreeName(set.GetGroupInstances(group), proposal);
    int code = set.CloneGroupInstance(group, instance, name);
    if (code != CIdentityFieldSet::retOK) {
        ShowInstanceError(code, title);
        return;
    }
    code = set.SetCurrentInstanceName(group, name);
    if (code != CIdentityFieldSet::retOK)
        ShowInstanceError(code, title);
    ShowNewInstance(group, name, true);
}

void CQvIdentityViewPane::OnInstDeleteCurrent()
{
    CStringW group, instance;
    if (!SelectedInstance(group, instance)) {
        QvErrorBox(4, GetEditorHWND(), idinst::NoInstanceText(), idinst::Text(930, u"Delete Instance"));
        return;
    }
    OnInstDelete(group, instance);
}

void CQvIdentityViewPane::OnDeleteSubItem(const CQvEditorItem& item)
{
    // Only the node the pane shows: another one would take the wrong instance with it.
    if (item == m_CurrentItem)
        OnInstDeleteCurrent();
}

bool CQvIdentityViewPane::OnInstDelete(const CStringW& group, const CStringW& instance)
{
    const CIdentityFieldSet::CGroupInstances* instances = m_Identity.m_FieldSet.GetGroupInstances(group);
    if (!instances) {
        ZOTASSERT(!"a group with instances");
        return false;
    }
    ZOT::CZotArray<CStringW> names;
    instances->GetInstancesList(names);
    CStringW next;
    if (names.GetCount() > 2) {
        for (size_t i = 0; i < names.GetCount(); ++i) {
            if (names[i] != instance)
                continue;
            next = i + 1 < names.GetCount() ? names[i + 1] : names[i - 1];
            break;
        }
    }
    if (!DeleteInstance(group, instance))
        return false;
    if (m_pEditor)
        m_pEditor->OnSubTreeChange(m_DocumentItem);
    // Deleting the default instance hands its slot to a neighbour, which
    // then goes by the empty name.
    CStringW defaultName;
    if (m_Identity.m_FieldSet.GetDefaultInstanceName(group, defaultName) == CIdentityFieldSet::retOK &&
        next == defaultName)
        next.Empty();
    SelectGroupInstance(false, group, true, next);
    Update(nullptr, idinst::kHintSelection, nullptr);
    return true;
}

bool CQvIdentityViewPane::DeleteInstance(const CStringW& group, const CStringW& instance)
{
    const CStringW question =
        idinst::Text(961, u"Do you want to delete '%1' of '%2'?", InstanceDisplayName(group, instance), GroupCaption(group));
    if (QvErrorBox(2, GetEditorHWND(), question, nullptr, QV_MB_OKCANCEL) != QV_IDOK)
        return false;
    const int code = m_Identity.m_FieldSet.DeleteGroupInstance(group, instance);
    if (code != CIdentityFieldSet::retOK) {
        ShowInstanceError(code, idinst::Text(930, u"Delete Instance"));
        return false;
    }
    SetModified(true);
    return true;
}

void CQvIdentityViewPane::OnInstRename()
{
    CStringW group, instance;
    if (!SelectedInstance(group, instance)) {
        QvErrorBox(4, GetEditorHWND(), idinst::NoInstanceText(), idinst::Text(937, u"Rename Instance"));
        return;
    }
    if (m_pEditor)
        m_pEditor->OnRename();
}

bool CQvIdentityViewPane::RenameItem(const CQvEditorItem& item, const CStringW& newName, CStringW& name,
                                     CStringW& display)
{
    if (!(item == m_CurrentItem)) {
        ZOTASSERT(!"the item renamed is the one on show");
        return false;
    }
    if (item.GetType() != CQvEditorItem::enType_GroupInstance)
        return false;
    if (!QvIsInstanceNameCorrect(newName)) {
        QvErrorBox(4, GetEditorHWND(),
                   idinst::Text(965, u"Instance name can contain only letters, digits, characters '_' and '-'"));
        return false;
    }
    CStringW group, instance;
    bool summary = false, instanceShown = false;
    if (!GetCurrentGroupInstance(group, instance, summary, instanceShown) || summary || !instanceShown) {
        ZOTASSERT(!"an instance on show");
        return false;
    }
    return RenameInstance(group, instance, newName, name, display);
}

bool CQvIdentityViewPane::RenameInstance(const CStringW& group, const CStringW& instance, const CStringW& newName,
                                         CStringW& name, CStringW& display)
{
    CIdentityFieldSet& set = m_Identity.m_FieldSet;
    name = newName;
    display = newName;
    if (!instance.IsEmpty()) {
        CStringW defaultName;
        if (set.GetDefaultInstanceName(group, defaultName) == CIdentityFieldSet::retOK &&
            (newName == defaultName || newName == QvFormatDefaultInstanceName(defaultName))) {
            QvErrorBox(4, GetEditorHWND(), QvGetInstanceCommandError(CIdentityFieldSet::retNameInUse));
            return false;
        }
    } else {
        // The default instance keeps its empty name; only what it is shown as changes.
        name.Empty();
        display = QvFormatDefaultInstanceName(newName);
    }
    const int code = set.RenameGroupInstance(group, instance, newName);
    if (code != CIdentityFieldSet::retOK) {
        ShowInstanceError(code, CStringW());
        return false;
    }
    if (!instance.IsEmpty()) {
        const auto it = m_mSelectedIntances.find(group);
        if (it != m_mSelectedIntances.end())
            it->second = newName;
    }
    SetModified(true);
    return true;
}

void CQvIdentityViewPane::OnInstClear()
{
    CStringW group, instance;
    if (!AddressedInstance(group, instance)) {
        QvErrorBox(4, GetEditorHWND(), idinst::NoInstanceText(), idinst::Text(918, u"Clear Instance"));
        return;
    }
    if (m_pCurrentCtrl)
        UpdateValue(m_pCurrentCtrl, false);
    m_Identity.m_FieldSet.ClearGroupInstanceFieldValues(group, instance);
    SetModified(true);
    Update(nullptr, idinst::kHintData, nullptr);
    ActivateUI(true);
}

void CQvIdentityViewPane::OnInstCopy()
{
    CStringW group, instance;
    if (!AddressedInstance(group, instance)) {
        QvErrorBox(4, GetEditorHWND(), idinst::NoInstanceText(), idinst::Text(924, u"Copy Instance"));
        return;
    }
    for (auto& handler : m_lsDNDHandlers)
        if (handler->m_nKind == 1) {
            handler->CopyToClipboard();
            break;
        }
    const CIdentityFieldSet& set = m_Identity.m_FieldSet;
    InstanceValues values;
    for (POSITION pos = set.m_lsStandardGroups.GetHeadPosition(); pos;) {
        const CIdentityFieldSet::CStandardGroup& standard = set.m_lsStandardGroups.GetNext(pos);
        if (standard.m_sName != group)
            continue;
        for (POSITION fpos = standard.m_lsFields.GetHeadPosition(); fpos;) {
            const CStringW& fieldName = standard.m_lsFields.GetNext(fpos);
            CIdentityField* field = nullptr;
            if (!set.LookupStandard(fieldName, field) || !field) {
                ZOTASSERT(!"a standard field of the group");
                continue;
            }
            if (field->IsComputed())
                continue;
            values.emplace_back(fieldName,
                                CIdentityField::GetValueScriptRepresentation(field->GetValue(set, instance)));
        }
        break;
    }
    if (values.empty())
        return;
    CopyInstanceDataToClipboard(group, values);
    ActivateUI(true);
}

void CQvIdentityViewPane::OnInstPaste()
{
    CStringW group, instance;
    if (!AddressedInstance(group, instance)) {
        QvErrorBox(4, GetEditorHWND(), idinst::NoInstanceText(), idinst::Text(927, u"Paste Instance"));
        return;
    }
    InstanceValues values;
    GetInstanceDataFromClipboard(group, true, values);
    CIdentityFieldSet& set = m_Identity.m_FieldSet;
    for (const auto& [fieldName, value] : values) {
        CIdentityField* field = nullptr;
        if (set.LookupStandard(fieldName, field) && field && !field->IsComputed())
            field->SetFieldValue(instance, value, true);
    }
    // The field being edited keeps what its control shows.
    if (m_pCurrentCtrl)
        UpdateValue(m_pCurrentCtrl, false);
    SetModified(true);
    Update(nullptr, idinst::kHintData, nullptr);
    ActivateUI(true);
}

// ---- the buttons of an instance row ---------------------------------------------------------

void CQvIdentityViewPane::OnButtonDelete(const CStringW& group, const CStringW& instance)
{
    bool fewInstances = false;
    if (m_enCurrentGroup == enCG_Standard) {
        const CIdentityFieldSet::CGroupInstances* instances = m_Identity.m_FieldSet.GetGroupInstances(group);
        if (!instances)
            ZOTASSERT(!"a group with instances");
        fewInstances = InstanceCount(instances) < 3;
    }
    if (!DeleteInstance(group, instance))
        return;
    if (fewInstances) {
        // One instance is left: the group shows it alone.
        const CStringW empty;
        if (SetCurrentGroupInstance(&group, &empty))
            Update(nullptr, idinst::kHintData, nullptr);
        NotifyCurrentInstanceChanged();
    } else {
        if (m_pEditor)
            m_pEditor->UpdateNavigator();
        Update(nullptr, idinst::kHintData, nullptr);
    }
}
