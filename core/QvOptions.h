#pragma once
// One option of the settings object: its key, section, default, where its
// stored value lives, its current value and whether an administrator policy
// set it.
//
// Sources of a value, by precedence: a user-group override (only while a
// policy key is given), the administrator's policy key, the policy options;
// then the stored value (the options file for options stored in the file,
// the per-user settings key for the others); then the default. An update
// starts afresh every time: a policy that is removed stops applying at the
// next update, and an option with no source falls back to its default, never
// to its previous value.
//
// Option objects take no lock themselves; the settings object serialises
// them with the process-wide data lock (and the shared-data lock around
// writes), except SetAndSave, which takes both itself.

#include <cstdint>
#include <type_traits>

#include "qv-options-common.h"
#include "zot-map.h"
#include "zot-string.h"

class CSafeRegKey;

/** Whether an option's current value came from an administrator policy. */
enum EnKelvanorPolicy : int32_t
{
    QV_POLICY_NONE = 0, // the option is not under a policy
    QV_POLICY_SET = 1,  // a policy source set the current value
};

/** The user-group overrides of policies: lower-cased option name to value
 *  text. Nothing in the system fills one; it is kept as a source that is
 *  always empty or absent. */
using CQvOptionOverrideMap = ZOT::CZotMap<CStringW, CStringW>;

/** The name of the options file in the data folder. */
inline constexpr char16_t kQvOptionsFileName[] = u"options.qvo";

/** Reports a consistency check of the settings layer ("QVSettings"). */
void QvSettingsAssert(int line, const char16_t* expression);

/** The value part of an option. */
template <class T>
class CSettingsValue
{
public:
    CSettingsValue() : m_value(), m_default() {}

    /** The current value; an option that was never initialised is reported
     *  ("m_bInit") and gives its empty value. */
    const T& Get() const
    {
        if (!m_bInit)
            QvSettingsAssert(__LINE__, u"m_bInit");
        return m_value;
    }
    /** The default given at initialisation (checked like Get). */
    T GetDefault() const
    {
        if (!m_bInit)
            QvSettingsAssert(__LINE__, u"m_bInit");
        return m_default;
    }
    EnKelvanorPolicy GetPolicy() const { return m_ePolicy; }
    bool IsInit() const { return m_bInit; }

protected:
    T m_value;
    T m_default;
    EnKelvanorPolicy m_ePolicy = QV_POLICY_NONE;
    bool m_bInit = false;
};

/**
 * An option with its name and storage place. T is the value type, TStore the
 * form in which stored values are read (a 32-bit number for boolean and
 * integer options, the text for string options).
 */
template <class T, class TStore>
class COptionValue : public CSettingsValue<T>
{
public:
    COptionValue() = default;
    virtual ~COptionValue() = default;
    COptionValue(const COptionValue&) = delete;
    COptionValue& operator=(const COptionValue&) = delete;

    /**
     * Gives the option its name (the key in the options file, the policy key
     * and the per-user key), section (with brackets, or empty), default and
     * storage place (true: the options file; false: the per-user key). Only
     * the first call counts; later calls change nothing.
     */
    void Init(const char* name, const char* section, const T& defaultValue, bool storedInFile);

    /**
     * Recomputes the value from the sources (any may be null): overrides and
     * the policy key, else the policy options; else the options file (stored
     * in the file) or the per-user key (stored there); else defaultValue.
     * @return true when a policy or stored value was found
     */
    bool Update(const CQvDataOptions* options, const CSafeRegKey* userKey, const CQvOptionOverrideMap* overrides,
                const CSafeRegKey* policyKey, const CQvDataOptions* policyOptions, const T& defaultValue);

    /**
     * Sets the value and stores it, under the process-wide and the shared-data
     * lock. An option set by a policy is left alone (false). An option stored
     * in the per-user key is written there (SaveToRegistry). Otherwise, with
     * mayWriteFile, the options file of dataFolder is read, given the value
     * and written back; without, the value changes in memory only (true).
     * An options file that exists but cannot be read is not replaced; one
     * whose content does not parse is set aside (QvLoadOptionsForUpdate) and
     * written anew.
     * @return false when nothing was set or the store failed; in the latter
     *         case the value in memory stays changed and storeError (when
     *         given) receives why; it is left empty for a policy's option
     */
    bool SetAndSave(const T& value, const CStringW& dataFolder, bool mayWriteFile, CStringW* storeError = nullptr);

    /** Writes the current value under the option's name into the product's
     *  per-user key. @return whether the write succeeded */
    bool SaveToRegistry();

    const CStringA& GetName() const { return m_sName; }
    const CStringA& GetSection() const { return m_sSection; }
    bool IsStoredInFile() const { return m_bStoredInFile; }

protected:
    /** Clears a stored-form value before a read. */
    virtual void NullifyStoreValue(TStore& stored) const = 0;
    /** The option's value for a stored-form value. */
    virtual T StoreToValue(const TStore& stored) const = 0;

private:
    bool ReadPolicy(const CQvOptionOverrideMap* overrides, const CSafeRegKey* policyKey,
                    const CQvDataOptions* policyOptions, TStore& stored) const;
    bool ReadStored(const CQvDataOptions* options, const CSafeRegKey* userKey, TStore& stored) const;

    CStringA m_sName;
    CStringA m_sSection;
    bool m_bStoredInFile = false;
};

/** A yes/no option: 1 when the stored number is not 0. */
class CBoolOption final : public COptionValue<signed char, uint32_t>
{
protected:
    void NullifyStoreValue(uint32_t& stored) const override { stored = 0; }
    signed char StoreToValue(const uint32_t& stored) const override { return stored != 0 ? 1 : 0; }
};

/** A signed 32-bit option: the stored 32 bits read as signed (4294967295
 *  is -1). */
class CIntOption final : public COptionValue<int, uint32_t>
{
protected:
    void NullifyStoreValue(uint32_t& stored) const override { stored = 0; }
    int StoreToValue(const uint32_t& stored) const override { return static_cast<int>(stored); }
};

/** A text option (UTF-16), stored unchanged. */
class CStrOption final : public COptionValue<CStringW, CStringW>
{
protected:
    void NullifyStoreValue(CStringW& stored) const override { stored.Empty(); }
    CStringW StoreToValue(const CStringW& stored) const override { return stored; }
};

extern template class COptionValue<signed char, uint32_t>;
extern template class COptionValue<int, uint32_t>;
extern template class COptionValue<CStringW, CStringW>;

// ---- the option table -------------------------------------------------------------

class CQVSettings;

/** Where an option's value can come from. */
enum class EnQvOptionSource : int32_t
{
    Policy, // an administrator policy only
    File,   // the options file, which a policy overrides
    Key,    // the per-user settings key (not read by a refresh)
};

enum class EnQvOptionKind : int32_t
{
    Bool,
    Int,
    Str,
};

/** One row of the option table (generated from data/options/options.txt).
 *  Exactly one getter matches the kind. */
struct QvOptionInfo
{
    const char* name;
    const char* section; // with brackets, or empty
    EnQvOptionKind kind;
    EnQvOptionSource source;
    int intDefault;            // boolean and integer options
    const char16_t* strDefault; // string options, else null
    bool hasSetter;            // a SetAndSave<name> exists
    bool (CQVSettings::*getBool)() const;
    int (CQVSettings::*getInt)() const;
    CStringW (CQVSettings::*getStr)() const;
};

/** Every option of the settings object, in the order of the table. */
extern const QvOptionInfo g_aQvOptionTable[];
extern const int g_nQvOptionTable;

/** The row of the option named name (compared without case), or null. */
const QvOptionInfo* QvFindOptionInfo(const char* name);

/**
 * The compact option summary of the version report: "af=", "as=", "tis=",
 * "fef=", "enc=", "afx=", "fs=" and "go=" groups of option values in decimal,
 * the last group ending in UserDefinedWB. Under the process-wide lock.
 */
CStringW QvGetOptionVector(const CQVSettings& settings);
/** The summary of g_Settings. */
CStringW QvGetOptionVector();

