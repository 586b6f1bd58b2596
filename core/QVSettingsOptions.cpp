// The settings object's option machinery: initialising, reading, updating
// and storing the option members, and the few values derived from them. The
// members themselves, their updaters, getters and setters and the refresh
// that updates them all are generated from data/options/options.txt.

#include "QVSettings.h"

#include "MacSharedMemory.h"
#include "QvSharedData.h"
#include "zot-string.h"

namespace {

// The shared block's own user-data-missing byte (not the policy that also
// counts as missing data): while it is set, option changes stay in memory.
bool IsUserDataMissingFlagSet()
{
    CQvSingleLock lock(&g_SharedDataMutex, "QvGetUserDataMissing");
    if (!lock.Lock())
        return false;
    return g_pSharedData && g_pSharedData->m_bUserDataMissing != 0;
}

// The row of an option the hand-written members read; the table is generated
// from the one list of options, so a missing row is a build fault.
const QvOptionInfo& OptionInfo(const char* name)
{
    const QvOptionInfo* info = QvFindOptionInfo(name);
    if (!info) {
        QvSettingsAssert(__LINE__, u"info != NULL");
        static const QvOptionInfo empty{"", "", EnQvOptionKind::Int, EnQvOptionSource::Policy, 0, u"", false,
                                        nullptr, nullptr, nullptr};
        return empty;
    }
    return *info;
}

template <class TOption, class T>
void InitOption(TOption& option, const char* name, const char* section, const T& defaultValue, bool storedInFile)
{
    if (!option.IsInit())
        option.Init(name, section, defaultValue, storedInFile);
}

} // namespace

// ---- updaters ----------------------------------------------------------------------------

bool CQVSettings::UpdateOption(CBoolOption& option, const CQvDataOptions* options, const CSafeRegKey* userKey,
                               const CQvOptionOverrideMap* overrides, const CSafeRegKey* policyKey,
                               const CQvDataOptions* policyOptions, const char* name, const char* section,
                               signed char defaultValue, bool storedInFile)
{
    InitOption(option, name, section, defaultValue, storedInFile);
    return option.Update(options, userKey, overrides, policyKey, policyOptions, defaultValue);
}

bool CQVSettings::UpdateOption(CIntOption& option, const CQvDataOptions* options, const CSafeRegKey* userKey,
                               const CQvOptionOverrideMap* overrides, const CSafeRegKey* policyKey,
                               const CQvDataOptions* policyOptions, const char* name, const char* section,
                               int defaultValue, bool storedInFile)
{
    InitOption(option, name, section, defaultValue, storedInFile);
    return option.Update(options, userKey, overrides, policyKey, policyOptions, defaultValue);
}

bool CQVSettings::UpdateOption(CStrOption& option, const CQvDataOptions* options, const CSafeRegKey* userKey,
                               const CQvOptionOverrideMap* overrides, const CSafeRegKey* policyKey,
                               const CQvDataOptions* policyOptions, const char* name, const char* section,
                               const char16_t* defaultValue, bool storedInFile)
{
    const CStringW value(defaultValue);
    InitOption(option, name, section, value, storedInFile);
    return option.Update(options, userKey, overrides, policyKey, policyOptions, value);
}

// ---- getters -----------------------------------------------------------------------------

signed char CQVSettings::GetOption(CBoolOption& option, const char* name, const char* section,
                                   signed char defaultValue, bool storedInFile) const
{
    CQvSingleLock lock(&g_csLocalDataAccess, "GetOption");
    lock.Lock();
    InitOption(option, name, section, defaultValue, storedInFile);
    return option.Get();
}

int CQVSettings::GetOption(CIntOption& option, const char* name, const char* section, int defaultValue,
                           bool storedInFile) const
{
    CQvSingleLock lock(&g_csLocalDataAccess, "GetOption");
    lock.Lock();
    InitOption(option, name, section, defaultValue, storedInFile);
    return option.Get();
}

CStringW CQVSettings::GetOption(CStrOption& option, const char* name, const char* section,
                                const char16_t* defaultValue, bool storedInFile) const
{
    CQvSingleLock lock(&g_csLocalDataAccess, "GetOption");
    lock.Lock();
    if (!option.IsInit())
        option.Init(name, section, CStringW(defaultValue), storedInFile);
    return option.Get();
}

EnKelvanorPolicy CQVSettings::GetOptionPolicy(CBoolOption& option, const char* name, const char* section,
                                              signed char defaultValue, bool storedInFile) const
{
    CQvSingleLock lock(&g_csLocalDataAccess, "GetOptionPolicy");
    lock.Lock();
    InitOption(option, name, section, defaultValue, storedInFile);
    return option.GetPolicy();
}

CStringW CQVSettings::GetOptionDefault(CStrOption& option, const char* name, const char* section,
                                       const char16_t* defaultValue, bool storedInFile) const
{
    CQvSingleLock lock(&g_csLocalDataAccess, "GetOptionDefault");
    lock.Lock();
    if (!option.IsInit())
        option.Init(name, section, CStringW(defaultValue), storedInFile);
    return option.GetDefault();
}

// ---- setters -----------------------------------------------------------------------------

namespace {

/** Why this thread's last option write failed to store; empty when it stored or a policy held the option. */
CStringW& LastOptionStoreError()
{
    thread_local CStringW text;
    return text;
}

} // namespace

bool CQVSettings::GetLastOptionStoreError(CStringW& errText)
{
    errText = LastOptionStoreError();
    return !errText.IsEmpty();
}

bool CQVSettings::SetAndSaveOption(CBoolOption& option, signed char value, const char* name, const char* section,
                                   signed char defaultValue, bool storedInFile)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "SetAndSaveOption");
    lock.Lock();
    InitOption(option, name, section, defaultValue, storedInFile);
    LastOptionStoreError().Empty();
    return option.SetAndSave(value, GetWritableRootUserDataDir(), !IsUserDataMissingFlagSet(), &LastOptionStoreError());
}

bool CQVSettings::SetAndSaveOption(CIntOption& option, int value, const char* name, const char* section,
                                   int defaultValue, bool storedInFile)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "SetAndSaveOption");
    lock.Lock();
    InitOption(option, name, section, defaultValue, storedInFile);
    LastOptionStoreError().Empty();
    return option.SetAndSave(value, GetWritableRootUserDataDir(), !IsUserDataMissingFlagSet(), &LastOptionStoreError());
}

bool CQVSettings::SetAndSaveOption(CStrOption& option, const CStringW& value, const char* name,
                                   const char* section, const char16_t* defaultValue, bool storedInFile)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "SetAndSaveOption");
    lock.Lock();
    if (!option.IsInit())
        option.Init(name, section, CStringW(defaultValue), storedInFile);
    LastOptionStoreError().Empty();
    return option.SetAndSave(value, GetWritableRootUserDataDir(), !IsUserDataMissingFlagSet(), &LastOptionStoreError());
}

// ---- getters that transform the value -----------------------------------------------------

int CQVSettings::GetEncryptAlg() const
{
    static const QvOptionInfo& info = OptionInfo("EncryptAlg");
    // The stored number counts the ciphers from 1 with two single-DES forms
    // (1 and 2); numbers beyond the known ones mean the default cipher, AES.
    const int n = GetOption(m_optEncryptAlg, info.name, info.section, info.intDefault,
                            info.source == EnQvOptionSource::File);
    if (n < 3)
        return 0;
    if (n - 1 <= 5)
        return n - 1;
    return 3;
}

EnKelvanorPolicy CQVSettings::GetPolicyFillingFromPasscardChecksDomain() const
{
    static const QvOptionInfo& info = OptionInfo("FillingFromPasscardChecksDomain");
    return GetOptionPolicy(m_optFillingFromPasscardChecksDomain, info.name, info.section,
                           static_cast<signed char>(info.intDefault), info.source == EnQvOptionSource::File);
}

EnKelvanorPolicy CQVSettings::GetPolicyShowPasswordsAsStarsInEditor() const
{
    static const QvOptionInfo& info = OptionInfo("ShowPasswordsAsStarsInEditor");
    return GetOptionPolicy(m_optShowPasswordsAsStarsInEditor, info.name, info.section,
                           static_cast<signed char>(info.intDefault), info.source == EnQvOptionSource::File);
}

ZOT::CZotList<CStringW> CQVSettings::GetProfiles() const
{
    return ZOT::CZotList<CStringW>();
}

CStringW CQVSettings::GetDefaultStartPageUrl() const
{
    static const QvOptionInfo& info = OptionInfo("StartPageUrl");
    return GetOptionDefault(m_optStartPageUrl, info.name, info.section, info.strDefault,
                            info.source == EnQvOptionSource::File);
}

const QvOptionInfo* QvFindOptionInfo(const char* name)
{
    for (int i = 0; i < g_nQvOptionTable; ++i) {
        if (CStringA(g_aQvOptionTable[i].name).CompareNoCase(name) == 0)
            return &g_aQvOptionTable[i];
    }
    return nullptr;
}

// ---- effective values --------------------------------------------------------------------

bool CQVSettings::GetEffectiveAutoFill(bool dialog) const
{
    CQvDoubleLock lock("GetEffectiveAutoFill", g_csLocalDataAccess, g_SharedDataMutex);
    if (GetKelvanorDisable())
        return false;
    return dialog ? GetAutoFillWinDialogsEnable() : GetAutoFillEnable();
}

bool CQVSettings::GetEffectiveAutoSave(bool dialog) const
{
    CQvDoubleLock lock("GetEffectiveAutoSave", g_csLocalDataAccess, g_SharedDataMutex);
    if (GetKelvanorDisable() || QvGetUserDataMissing())
        return false;
    return dialog ? GetAutoSaveWinDialogsEnable() : GetAutoSaveEnable();
}

// ---- option summary ----------------------------------------------------------------------

CStringW QvGetOptionVector(const CQVSettings& settings)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "QvGetOptionVector");
    lock.Lock();
    auto d = [](bool b) { return b ? 1 : 0; };
    CStringW text;
    text.Format(u"af=%d%d%d as=%d%d%d%d tis=%d%d%d fef=%d%d enc=%d%d%d afx=%d%d%d%d%d fs=%d%d go=%d%d%s",
                d(settings.GetConfirmAutoFillEnable()), d(settings.GetAutoFillEnable()),
                d(settings.GetAutoFillWinDialogsEnable()), d(settings.GetEffectiveAutoSave(false)),
                d(settings.GetAutoSaveEnable()), d(settings.GetAutoSaveWinDialogsEnable()),
                d(settings.GetShowWin32Toolbar()), 0, 0, 0, d(settings.GetFillEmptyFieldsOnlyPasscard()),
                d(settings.GetFillEmptyFieldsOnlyIdentity()), d(settings.GetEncryptNewIdentity()),
                d(settings.GetEncryptNewPasscard()), d(settings.GetEncryptNewSafenote()),
                settings.GetAutoFillThreshold(), settings.GetAutoFillFromIdentityOrPasscard(),
                d(settings.GetAutoFillOnlyIfPasswords()), d(settings.GetAutoFillSubmitDefaultPC()),
                d(settings.GetAutoFillSubmitDefaultID()), d(settings.GetMyIdentitiesCausesSubmit()),
                d(settings.GetMatchingPasscardsCausesSubmit()), d(settings.GetToolbarOpensNewWindow()),
                settings.GetTaskbarOpensBrowser(), settings.GetUserDefinedWB().GetString());
    return text;
}

CStringW QvGetOptionVector()
{
    return QvGetOptionVector(g_Settings);
}
