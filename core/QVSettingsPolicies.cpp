// The settings object's answers to the administrator's address policies.

#include "QVSettings.h"

#include "QvLock.h"

void CQVSettings::AddDomainActionPermissionsToMap(const CStringW& list, uint32_t bit)
{
    m_UrlActionPermissions.AddDomainList(list, bit);
}

void CQVSettings::AddUrlActionPermissionsToMap(const CStringW& list, uint32_t bit)
{
    m_UrlActionPermissions.AddUrlList(list, bit);
}

bool CQVSettings::HaveUrlActionPermissionsLists()
{
    CQvSingleLock local(&g_csLocalDataAccess, "HaveUrlActionPermissionsLists");
    local.Lock();
    if (m_bUrlActionPermissionsBuilt)
        return !m_UrlActionPermissions.IsEmpty();

    // Built once per process from the policies of that moment: the lists
    // change only with the administrator's file, and a program started after
    // a change reads the new lists.
    CQvDoubleLock lock("UpdateUrlActionPermissionsLists - Update", g_csLocalDataAccess, g_SharedDataMutex);
    m_UrlActionPermissions.Clear();
    AddDomainActionPermissionsToMap(GetOnlyDomains(), enActionPermission_AutoSaveOnly);
    AddDomainActionPermissionsToMap(GetAutoSaveOnlyInDomains(), enActionPermission_AutoSaveOnly);
    AddUrlActionPermissionsToMap(GetAutoSaveOnlyOnURLs(), enActionPermission_AutoSaveOnly);
    AddDomainActionPermissionsToMap(GetNoAutoSaveInDomains(), enActionPermission_NoAutoSave);
    AddUrlActionPermissionsToMap(GetNoAutoSaveOnURLs(), enActionPermission_NoAutoSave);
    AddDomainActionPermissionsToMap(GetSaveFormsOnlyInDomains(), enActionPermission_SaveFormsOnly);
    AddUrlActionPermissionsToMap(GetSaveFormsOnlyOnURLs(), enActionPermission_SaveFormsOnly);
    AddDomainActionPermissionsToMap(GetNoSaveFormsInDomains(), enActionPermission_NoSaveForms);
    AddUrlActionPermissionsToMap(GetNoSaveFormsOnURLs(), enActionPermission_NoSaveForms);
    AddDomainActionPermissionsToMap(GetAutoFillOnlyInDomains(), enActionPermission_AutoFillOnly);
    AddUrlActionPermissionsToMap(GetAutoFillOnlyOnURLs(), enActionPermission_AutoFillOnly);
    AddDomainActionPermissionsToMap(GetNoAutoFillInDomains(), enActionPermission_NoAutoFill);
    AddUrlActionPermissionsToMap(GetNoAutoFillOnURLs(), enActionPermission_NoAutoFill);
    AddDomainActionPermissionsToMap(GetFillFormsFromPasscardsOnlyInDomains(), enActionPermission_FillFromPasscardsOnly);
    AddUrlActionPermissionsToMap(GetFillFormsFromPasscardsOnlyOnURLs(), enActionPermission_FillFromPasscardsOnly);
    AddDomainActionPermissionsToMap(GetNoFillFormsFromPasscardsInDomains(), enActionPermission_NoFillFromPasscards);
    AddUrlActionPermissionsToMap(GetNoFillFormsFromPasscardsOnURLs(), enActionPermission_NoFillFromPasscards);
    AddDomainActionPermissionsToMap(GetFillFormsFromIdentitiesOnlyInDomains(),
                                    enActionPermission_FillFromIdentitiesOnly);
    AddUrlActionPermissionsToMap(GetFillFormsFromIdentitiesOnlyOnURLs(), enActionPermission_FillFromIdentitiesOnly);
    AddDomainActionPermissionsToMap(GetNoFillFormsFromIdentitiesInDomains(), enActionPermission_NoFillFromIdentities);
    AddUrlActionPermissionsToMap(GetNoFillFormsFromIdentitiesOnURLs(), enActionPermission_NoFillFromIdentities);
    AddUrlActionPermissionsToMap(GetFillWithoutAskingOnURLs(), enActionPermission_FillWithoutAsking);
    AddUrlActionPermissionsToMap(GetFillSubmitWithoutAskingOnURLs(), enActionPermission_FillSubmitWithoutAsking);
    AddUrlActionPermissionsToMap(GetFillFirstPasswordFieldOnlyOnURLs(), enActionPermission_FillFirstPasswordFieldOnly);
    AddUrlActionPermissionsToMap(GetAutoSaveWithoutAskingOnURLs(), enActionPermission_AutoSaveWithoutAsking);
    m_bUrlActionPermissionsBuilt = true;
    return !m_UrlActionPermissions.IsEmpty();
}

uint32_t CQVSettings::GetActionPermissions(const CStringW& pageUrl, const CStringW& referrer) const
{
    return m_UrlActionPermissions.GetActionPermissions(pageUrl, referrer);
}

bool CQVSettings::IsActionAllowedByPolicies(const CStringW& pageUrl, const CStringW& referrer, uint32_t action,
                                            int32_t checkingFlag)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "IsActionAllowedByPolicies");
    lock.Lock();
    CQvActionPolicySwitches switches;
    switches.m_bDisableFillWithoutSubmit = GetDisableFillWithoutSubmit();
    switches.m_bDisableForceNonOnlyDomains = GetDisableForceNonOnlyDomains();
    // An action number beyond the known ones is reported and allowed by the
    // decision itself; it must not reach the table as a negative number.
    const int32_t mode = action > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(action);
    const bool haveLists = mode > enActionChecking_FillFirstPasswordFieldOnly ? false : HaveUrlActionPermissionsLists();
    return QvIsActionAllowed(m_UrlActionPermissions, haveLists, pageUrl, referrer, mode, checkingFlag, switches);
}

bool CQVSettings::MustBeFilledWithoutAsking(const CStringW& pageUrl, const CStringW& referrer, bool* submit)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "MustBeFilledWithoutAsking");
    lock.Lock();
    return QvMustBeFilledWithoutAsking(m_UrlActionPermissions, HaveUrlActionPermissionsLists(), pageUrl, referrer,
                                       submit);
}
