// The identity operations that only the editor uses: group instances and
// their values, unlisted select values, nameless custom fields, instance
// names and the computed-value cache.

#include <vector>

#include "FFIdentity.h"
#include "zot-base.h"
#include "zot-trace.h"

#define IDE_REPORT(text) ZotAssertFailedLine(__FILE__, __LINE__, 0, text, 0)

// ---- group instances ----------------------------------------------------------------

bool CIdentityFieldSet::CGroupInstances::HasInstance(const CStringW& name) const
{
    return m_mapInstances.Lookup(name) != nullptr || name == m_sDefaultName;
}

CIdentityFieldSet::EnRetCode CIdentityFieldSet::CGroupInstances::AddInstance(const CStringW& name)
{
    if (HasInstance(name))
        return retNameInUse;
    m_mapInstances.SetAt(name, 0);
    return retOK;
}

CIdentityFieldSet::EnRetCode CIdentityFieldSet::CGroupInstances::DeleteInstance(const CStringW& name,
                                                                                CStringW& deletedKey)
{
    if (m_mapInstances.GetCount() < 2)
        return retSingleInstance;
    auto* entry = m_mapInstances.Lookup(name);
    if (!entry)
        return retNoInstance;
    deletedKey = name;
    if (name.IsEmpty() || entry->m_value) {
        ZOT::CZotArray<CStringW> names;
        GetInstancesList(names);
        size_t at = names.GetCount();
        for (size_t i = 0; i < names.GetCount(); ++i)
            if (names[i] == name) {
                at = i;
                break;
            }
        if (names.GetCount() < 2 || at == names.GetCount()) {
            IDE_REPORT(u"the instance list holds the deleted instance and another");
        } else {
            const CStringW neighbour = at + 1 < names.GetCount() ? names[at + 1] : names[at - 1];
            auto* next = m_mapInstances.Lookup(neighbour);
            if (entry->m_value)
                next->m_value = 1;
            if (name.IsEmpty()) {
                entry->m_value = next->m_value;
                m_sDefaultName = neighbour;
                deletedKey = neighbour;
            }
        }
    }
    return m_mapInstances.RemoveKey(deletedKey) ? retOK : retNoInstance;
}

CIdentityFieldSet::EnRetCode CIdentityFieldSet::CGroupInstances::RenameInstance(const CStringW& oldName,
                                                                                const CStringW& newName)
{
    const auto* entry = m_mapInstances.Lookup(oldName);
    if (!entry)
        return retNoInstance;
    if (m_mapInstances.Lookup(newName) || newName == m_sDefaultName)
        return retNameInUse;
    if (oldName.IsEmpty()) {
        m_sDefaultName = newName;
        return retOK;
    }
    const signed char current = entry->m_value;
    m_mapInstances.RemoveKey(oldName);
    m_mapInstances.SetAt(newName, current);
    return retOK;
}

// ---- field set --------------------------------------------------------------------------

CIdentityFieldSet::EnRetCode CIdentityFieldSet::AddGroupInstance(const CStringW& group, const CStringW& name)
{
    CGroupInstances* instances = GetGroupInstances(group);
    if (!instances)
        return retNoGroup;
    return instances->AddInstance(name);
}

CIdentityFieldSet::EnRetCode CIdentityFieldSet::DeleteGroupInstance(const CStringW& group, const CStringW& name)
{
    CGroupInstances* instances = GetGroupInstances(group);
    if (!instances)
        return retNoGroup;
    CStringW key;
    const EnRetCode result = instances->DeleteInstance(name, key);
    if (result == retOK)
        ReplaceGroupInstanceFieldValues(group, key, CStringW(), name.IsEmpty() ? replaceMove : replaceDelete);
    return result;
}

CIdentityFieldSet::EnRetCode CIdentityFieldSet::RenameGroupInstance(const CStringW& group, const CStringW& oldName,
                                                                    const CStringW& newName)
{
    CGroupInstances* instances = GetGroupInstances(group);
    if (!instances)
        return retNoGroup;
    const EnRetCode result = instances->RenameInstance(oldName, newName);
    if (result != retOK)
        return result;
    // The unnamed instance keeps its values under the empty name.
    if (!oldName.IsEmpty())
        ReplaceGroupInstanceFieldValues(group, oldName, newName, replaceMove);
    return retOK;
}

CIdentityFieldSet::EnRetCode CIdentityFieldSet::CloneGroupInstance(const CStringW& group, const CStringW& source,
                                                                   const CStringW& newName)
{
    CGroupInstances* instances = GetGroupInstances(group);
    if (!instances)
        return retNoGroup;
    const EnRetCode result = instances->AddInstance(newName);
    if (result != retOK)
        return result;
    ReplaceGroupInstanceFieldValues(group, source, newName, replaceCopy);
    return retOK;
}

bool CIdentityFieldSet::ClearGroupInstanceFieldValues(const CStringW& group, const CStringW& name)
{
    return ReplaceGroupInstanceFieldValues(group, name, CStringW(), replaceClear);
}

bool CIdentityFieldSet::ReplaceGroupInstanceFieldValues(const CStringW& group, const CStringW& from,
                                                        const CStringW& to, EReplaceGroupInstanceFieldValues mode)
{
    const bool setsTarget = mode == replaceMove || mode == replaceCopy;
    const bool dropsSource = mode != replaceCopy;
    bool found = false;
    for (POSITION pos = m_lsStandardGroups.GetHeadPosition(); pos;) {
        const CStandardGroup& standard = m_lsStandardGroups.GetNext(pos);
        if (standard.m_sName != group)
            continue;
        found = true;
        for (POSITION fieldPos = standard.m_lsFields.GetHeadPosition(); fieldPos;) {
            const CStringW& fieldName = standard.m_lsFields.GetNext(fieldPos);
            CIdentityField* field = nullptr;
            if (!LookupStandard(fieldName, field) || !field) {
                IDE_REPORT(u"a group field is among the standard fields");
                continue;
            }
            if (setsTarget) {
                if (field->IsComputed())
                    field->ClearComputed();
                else
                    field->SetFieldValue(to, field->GetValue(*this, from), false);
            }
            if (dropsSource)
                field->DeleteFieldValue(from);
        }
    }
    return found;
}

void CIdentityFieldSet::GetGroupSlice(ZOT::CZotMap<CStringW, CStringW>& slice) const
{
    for (POSITION pos = m_lsStandardGroups.GetHeadPosition(); pos;) {
        const CStandardGroup& standard = m_lsStandardGroups.GetNext(pos);
        if (const CGroupInstances* instances = GetGroupInstances(standard.m_sName))
            slice.SetAt(standard.m_sName, instances->GetCurrentInstanceName());
    }
}

void CIdentityFieldSet::AddUnlistedValue(const CStringW& entry) { m_lsUserDefNames.AddTail(entry); }

void CIdentityFieldSet::DeleteUnlistedValue(const CStringW& entry)
{
    if (POSITION pos = m_lsUserDefNames.Find(entry))
        m_lsUserDefNames.RemoveAt(pos);
}

bool CIdentityFieldSet::DeleteAllNamelessCustom()
{
    bool removed = false;
    for (size_t i = m_aCustomFields.GetCount(); i-- > 0;) {
        const CIdentityField& field = m_aCustomFields[i];
        if (!field.m_Format.m_bIsCustom)
            IDE_REPORT(u"field.m_Format.m_bIsCustom");
        if (field.m_Format.m_Caption.m_Title.m_sWords.IsEmpty()) {
            m_aCustomFields.RemoveAt(i);
            removed = true;
        }
    }
    return removed;
}

// ---- one field -------------------------------------------------------------------------

namespace {

/** IsNonComputableEmpty with the computed fields being tested on path, so
 *  that formulas referring to each other in a circle still end. */
bool IsEmptyOnPath(const CIdentityField& field, const CIdentityFieldSet& fieldSet, const CStringW& instance,
                   std::vector<const CIdentityField*>& path)
{
    if (!field.IsComputed()) {
        const CIdentityField::CFieldValue* value = field.GetFieldValue(instance);
        return !value || value->m_bEmpty;
    }
    for (const CIdentityField* onPath : path)
        if (onPath == &field)
            return true;
    path.push_back(&field);
    bool empty = true;
    for (POSITION pos = field.m_Format.m_lsEntries.GetHeadPosition(); pos && empty;) {
        const CFieldFormat::CEntry& entry = field.m_Format.m_lsEntries.GetNext(pos);
        if (entry.m_nKind == CFieldFormat::CEntry::entryLiteral)
            continue;
        if (entry.m_nKind != CFieldFormat::CEntry::entryField) {
            IDE_REPORT(u"a formula part is a literal or a field reference");
            continue;
        }
        CIdentityField* ref = nullptr;
        if (fieldSet.LookupStandard(entry.m_sText, ref) && ref)
            empty = IsEmptyOnPath(*ref, fieldSet, instance, path);
    }
    path.pop_back();
    return empty;
}

} // namespace

bool CIdentityField::IsNonComputableEmpty(const CIdentityFieldSet& fieldSet, const CStringW& instance) const
{
    std::vector<const CIdentityField*> path;
    return IsEmptyOnPath(*this, fieldSet, instance, path);
}

void CIdentityField::ClearComputed()
{
    if (!IsComputed())
        return;
    // GetValue reads the flag under this lock on other threads.
    CAutoLockT<CZotCriticalSection> lock(g_csAccessToStaticFillerData);
    for (POSITION pos = m_Values.GetStartPosition(); pos;) {
        auto* pair = m_Values.GetNext(pos);
        if (pair->m_value)
            pair->m_value->m_bSet = 0;
    }
}

void CIdentityField::DeleteFieldValue(const CStringW& instance) { m_Values.RemoveKey(instance); }

void CFieldFormat::SetMainMatchString(const CMatchStringData& match)
{
    if (!m_bIsCustom)
        IDE_REPORT(u"m_bIsCustom");
    m_Caption = match;
}

// ---- identity --------------------------------------------------------------------------

void CIdentity::ClearComputedValues()
{
    for (POSITION pos = m_FieldSet.m_lsStandardGroups.GetHeadPosition(); pos;) {
        const CIdentityFieldSet::CStandardGroup& standard = m_FieldSet.m_lsStandardGroups.GetNext(pos);
        for (POSITION fieldPos = standard.m_lsFields.GetHeadPosition(); fieldPos;) {
            CIdentityField* field = nullptr;
            if (m_FieldSet.LookupStandard(standard.m_lsFields.GetNext(fieldPos), field) && field)
                field->ClearComputed();
        }
    }
}

bool QvIsInstanceNameCorrect(const CStringW& name)
{
    for (int i = 0; i < name.GetLength(); ++i) {
        const char16_t c = name[i];
        if (!IsWCharAlphaNumeric(c) && c != u'-' && c != u'_' && !IsWCharSpace(c))
            return false;
    }
    return true;
}
