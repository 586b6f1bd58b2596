#include "QvOptions.h"

#include "MacSettingsStore.h"
#include "QvLock.h"
#include "qv-options.h"
#include "zot-base.h"
#include "zot-path.h"
#include "zot-trace.h"
#include "zot-utf.h"

void QvSettingsAssert(int line, const char16_t* expression)
{
    ZotAssertFailedLine("QVSettings", line, 0, expression, 0);
}

namespace {

// The value name in the policy key, the per-user key and the override map.
CStringW WideName(const CStringA& name)
{
    return QvUtf8ToUnicode(name);
}

bool ReadKey(const CSafeRegKey& key, const CStringA& name, uint32_t& stored)
{
    CStringW err;
    return key.GetValue(stored, WideName(name).GetString(), err);
}

bool ReadKey(const CSafeRegKey& key, const CStringA& name, CStringW& stored)
{
    CStringW err;
    return key.GetValue(stored, WideName(name).GetString(), err);
}

bool ReadOptions(const CQvDataOptions& options, const CStringA& section, const CStringA& name, uint32_t& stored)
{
    return options.GetValue(section, name, stored);
}

bool ReadOptions(const CQvDataOptions& options, const CStringA& section, const CStringA& name, CStringW& stored)
{
    return options.GetValue(section, name, stored);
}

void FromOverride(const CStringW& text, uint32_t& stored)
{
    stored = static_cast<uint32_t>(zot_wcstoi(text.GetString(), nullptr, 10));
}

void FromOverride(const CStringW& text, CStringW& stored)
{
    stored = text;
}

bool WriteKey(CSafeRegKey& key, const CStringA& name, signed char value, CStringW& err)
{
    return key.SetValue(static_cast<uint32_t>(static_cast<int32_t>(value)), WideName(name).GetString(), err);
}

bool WriteKey(CSafeRegKey& key, const CStringA& name, int value, CStringW& err)
{
    return key.SetValue(static_cast<uint32_t>(value), WideName(name).GetString(), err);
}

bool WriteKey(CSafeRegKey& key, const CStringA& name, const CStringW& value, CStringW& err)
{
    return key.SetValue(value, WideName(name).GetString(), err);
}

bool WriteOptions(CQvDataOptions& options, const CStringA& section, const CStringA& name, signed char value)
{
    return options.SetValue(section, name, static_cast<int>(value), CQvDataOptions::enTypeDefault, true);
}

bool WriteOptions(CQvDataOptions& options, const CStringA& section, const CStringA& name, int value)
{
    return options.SetValue(section, name, value, CQvDataOptions::enTypeDefault, true);
}

bool WriteOptions(CQvDataOptions& options, const CStringA& section, const CStringA& name, const CStringW& value)
{
    return options.SetValue(section, name, QvUnicodeToUtf8(value), CQvDataOptions::enTypeDefault, true);
}

} // namespace

template <class T, class TStore>
void COptionValue<T, TStore>::Init(const char* name, const char* section, const T& defaultValue, bool storedInFile)
{
    if (this->m_bInit)
        return;
    this->m_value = defaultValue;
    this->m_default = defaultValue;
    m_sName = name;
    m_sSection = section;
    m_bStoredInFile = storedInFile;
    this->m_bInit = true;
}

template <class T, class TStore>
bool COptionValue<T, TStore>::ReadPolicy(const CQvOptionOverrideMap* overrides, const CSafeRegKey* policyKey,
                                         const CQvDataOptions* policyOptions, TStore& stored) const
{
    if (policyKey) {
        if (overrides) {
            CStringW key = WideName(m_sName);
            key.MakeLower();
            CStringW text;
            if (overrides->Lookup(key, text)) {
                FromOverride(text, stored);
                return true;
            }
        }
        return *policyKey && ReadKey(*policyKey, m_sName, stored);
    }
    return policyOptions && ReadOptions(*policyOptions, m_sSection, m_sName, stored);
}

template <class T, class TStore>
bool COptionValue<T, TStore>::ReadStored(const CQvDataOptions* options, const CSafeRegKey* userKey,
                                         TStore& stored) const
{
    if (m_bStoredInFile)
        return options && ReadOptions(*options, m_sSection, m_sName, stored);
    return userKey && *userKey && ReadKey(*userKey, m_sName, stored);
}

template <class T, class TStore>
bool COptionValue<T, TStore>::Update(const CQvDataOptions* options, const CSafeRegKey* userKey,
                                     const CQvOptionOverrideMap* overrides, const CSafeRegKey* policyKey,
                                     const CQvDataOptions* policyOptions, const T& defaultValue)
{
    if (!this->m_bInit)
        QvSettingsAssert(__LINE__, u"m_bInit");
    TStore stored;
    NullifyStoreValue(stored);
    this->m_ePolicy = QV_POLICY_NONE;

    bool found = ReadPolicy(overrides, policyKey, policyOptions, stored);
    if (found)
        this->m_ePolicy = QV_POLICY_SET;
    else
        found = ReadStored(options, userKey, stored);

    this->m_value = found ? StoreToValue(stored) : defaultValue;
    return found;
}

template <class T, class TStore>
bool COptionValue<T, TStore>::SetAndSave(const T& value, const CStringW& dataFolder, bool mayWriteFile,
                                         CStringW* storeError)
{
    if (!this->m_bInit)
        QvSettingsAssert(__LINE__, u"m_bInit");
    CQvDoubleLock lock("SetAndSaveOption", g_csLocalDataAccess, g_SharedDataMutex);

    if (this->m_ePolicy != QV_POLICY_NONE)
        return false;
    this->m_value = value;
    CStringW err;
    auto failed = [&] {
        if (storeError)
            *storeError = err;
        return false;
    };
    if (!m_bStoredInFile) {
        if (SaveToRegistry())
            return true;
        err.Format(u"The option %s could not be stored in the settings store", QvUtf8ToUnicode(m_sName).GetString());
        return failed();
    }
    if (!mayWriteFile)
        return true;

    // Read-modify-write under both locks, so that no other program's change
    // of another option is lost. A file that is there but cannot be read is
    // never replaced; one whose content is damaged is set aside once and the
    // options are written anew, keeping the values read before the damage.
    const CStringW path = ZotConcatFilePath(dataFolder, kQvOptionsFileName);
    CQvDataOptions options;
    if (!QvLoadOptionsForUpdate(path, options, err))
        return failed();
    if (!WriteOptions(options, m_sSection, m_sName, value)) {
        err.Format(u"The value of the option %s cannot be stored in the options file",
                   QvUtf8ToUnicode(m_sName).GetString());
        return failed();
    }
    if (!QvStoreOptionsToFile(path, options, err))
        return failed();
    return true;
}

template <class T, class TStore>
bool COptionValue<T, TStore>::SaveToRegistry()
{
    CQvSingleLock lock(&g_SharedDataMutex, "QvGetKelvanorKey");
    lock.Lock();
    CSafeRegKey key;
    CStringW err;
    // A key that cannot be opened makes the write below fail, and that
    // failure is the result.
    QvGetKelvanorKey(key, err);
    return WriteKey(key, m_sName, this->m_value, err);
}

template class COptionValue<signed char, uint32_t>;
template class COptionValue<int, uint32_t>;
template class COptionValue<CStringW, CStringW>;

